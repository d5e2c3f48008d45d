// The VS unit state of generations 4 and 5, read back from its buffer after
// a draw, against the compiled program's data and the URB and constant
// layouts the draw chose.
#include <algorithm>

#include "dri/hx40/brw_vs.h"
#include "unit_state_fixture.h"

namespace brw_test {
namespace {

using VS = PKT_VS_UNIT_STATE;

// Each test draws or calls brw_upload_vs_unit itself, then reads whatever buffer brw->vs_unit_bo
// names at that moment. unit() returns a copy, so it has to be called again after every upload.
class VsUnitState : public UnitStateDraw {
 protected:
  void SetUp() override {
    UnitStateDraw::SetUp();
    // A skip raised in SetUp also keeps the test body from running.
    if (gen() >= 6)
      GTEST_SKIP() << "generation 6 programs the VS with a command";
  }
  std::vector<uint32_t> unit() { return bo_words(brw->vs_unit_bo, 7); }
  // The field holds the thread count less one, at two entries per thread: 8 entries give min(4,
  // limit, 64) - 1 = 3 when the limit is at least 4. Counts 0 and 1 return early because 0 - 1
  // would wrap around in unsigned arithmetic.
  uint32_t expected_threads(uint32_t entries) const {
    return entries <= 1 ? 0 : std::min({entries / 2, brw->vs_thread_limit, 64u}) - 1;
  }
};
INSTANTIATE_TEST_SUITE_P(Chips, VsUnitState, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(VsUnitState, FieldsFollowTheProgramData) {
  struct Case {
    const char *name;
    const char *program;  // null: fixed function
  } cases[] = {{"fixed function", nullptr}, {"vertex program", kVertexProgram}};
  // Fixed function has to come first, since nothing in the loop unbinds a vertex program once a
  // case has bound it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.program)
      use_program(GL_VERTEX_PROGRAM_ARB, c.program);
    const std::vector<uint32_t> batch = draw();
    EXPECT_EQ(decode(batch), 0);
    if (c.program) {
      EXPECT_EQ(ctx->VertexProgram._Current, programs.back());
    }
    ASSERT_NE(brw->vs_program_data, nullptr);
    ASSERT_NE(brw->vs_program_bo, nullptr);
    const brw_vs_program_data &data = *brw->vs_program_data;
    const std::vector<uint32_t> vs = unit();
    // Registers are counted in blocks of 16, less one: 16 registers give 0 and 17 give 1.
    EXPECT_EQ(get(vs, VS::grf_reg_count), (data.grf_count + 15) / 16 - 1);
    EXPECT_EQ(get(vs, VS::single_program_flow), gen() == 5 ? 1u : 0u);
    EXPECT_EQ(get(vs, VS::binding_table_entry_count), gen() == 5 ? 0u : brw->vs_surface_count);
    EXPECT_EQ(get(vs, VS::floating_point_mode), 1u);
    EXPECT_EQ(vs[2], 0u) << "no scratch";
    EXPECT_EQ(get(vs, VS::const_urb_entry_read_length), data.const_read_regs);
    EXPECT_EQ(get(vs, VS::const_urb_entry_read_offset), brw->curbe.vp_base);
    EXPECT_EQ(get(vs, VS::urb_entry_read_length), data.vue_read_regs);
    EXPECT_EQ(get(vs, VS::urb_entry_read_offset), 0u);
    EXPECT_EQ(get(vs, VS::dispatch_grf_start_reg), 1u);
    EXPECT_EQ(get(vs, VS::max_threads), expected_threads(brw->urb.nr_vs_entries));
    EXPECT_EQ(get(vs, VS::urb_entry_allocation_size), brw->urb.vs_entry_size - 1);
    if (gen() == 4) {
      EXPECT_EQ(get(vs, VS::nr_urb_entries), brw->urb.nr_vs_entries);
    }
    EXPECT_EQ(get(vs, VS::statistics_enable), 0u);
    EXPECT_EQ(get(vs, VS::sampler_count), 0u);
    EXPECT_EQ(get(vs, VS::vs_enable), 1u);
    // The mask drops the other fields of dword 0, so the two are equal only if the program's
    // address fits in the kernel field's bits.
    EXPECT_EQ(vs[0] & intel_field_bits(VS::kernel_start), uint32_t(brw->vs_program_bo->offset64));
    EXPECT_TRUE(drm_intel_bo_references(brw->vs_unit_bo, brw->vs_program_bo));
  }
}

TEST_P(VsUnitState, UserClipPlanesMoveTheConstantOffset) {
  draw();
  const uint32_t without = get(unit(), VS::const_urb_entry_read_offset);
  EXPECT_EQ(without, brw->curbe.vp_base);
  ctx->Transform.ClipPlanesEnabled = 0x1;
  draw();
  EXPECT_EQ(get(unit(), VS::const_urb_entry_read_offset), brw->curbe.plane_base);
  EXPECT_NE(brw->curbe.plane_base, brw->curbe.vp_base);
  ctx->Transform.ClipPlanesEnabled = 0;
}

TEST_P(VsUnitState, UrbEntryCountsAndThreads) {
  draw();
  // Generation 4 writes the count itself (at most 127 fit); Ironlake a
  // code for the counts it has one for, else 0.
  constexpr uint32_t kNoGen4 = ~0u;
  struct Case {
    // Where Ironlake has a code it is a quarter of the count, as 168 gives 42. Divisibility is not
    // enough: 100 and 200 are multiples of four and still expect 0.
    uint32_t entries, gen4_field, gen5_field;
  } cases[] = {
      {0, 0, 0},          {1, 1, 0},          {8, 8, 2},         {100, 100, 0},      {127, 127, 0},
      {128, kNoGen4, 32}, {168, kNoGen4, 42}, {200, kNoGen4, 0}, {256, kNoGen4, 64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entries);
    if (gen() == 4 && c.gen4_field == kNoGen4)
      continue;
    brw->urb.nr_vs_entries = c.entries;
    brw_upload_vs_unit(brw);
    const std::vector<uint32_t> vs = unit();
    EXPECT_EQ(get(vs, VS::nr_urb_entries), gen() == 5 ? c.gen5_field : c.gen4_field);
    EXPECT_EQ(get(vs, VS::max_threads), expected_threads(c.entries));
  }
  // A literal checks the cap without going through expected_threads: 128 entries allow 64 threads,
  // and 64 is also the field's ceiling here.
  if (gen() == 5) {
    brw->urb.nr_vs_entries = 128;
    brw_upload_vs_unit(brw);
    EXPECT_EQ(get(unit(), VS::max_threads), 63u) << "min(64, 72) - 1";
  }
}

TEST_P(VsUnitState, ReturningToAStateFindsItsBlock) {
  draw();
  drm_intel_bo *first = brw->vs_unit_bo;
  // The extra reference keeps the first buffer alive, so its address cannot be reused and the
  // pointer comparisons below stay meaningful.
  drm_intel_bo_reference(first);
  brw->vs_surface_count = 1;
  brw_upload_vs_unit(brw);
  // Generation 5 writes a binding table count of 0 either way and must still get a new block, so
  // blocks are told apart by the state they were built from, not by their contents.
  EXPECT_NE(brw->vs_unit_bo, first);
  brw->vs_surface_count = 0;
  brw_upload_vs_unit(brw);
  EXPECT_EQ(brw->vs_unit_bo, first);
  drm_intel_bo_unreference(first);
  // A new block under "stats" counts the unit's threads.
  INTEL_DEBUG = DEBUG_STATS;
  // A count this test has not used yet forces a new block; those for 0 and 1 were built with
  // statistics off.
  brw->vs_surface_count = 2;
  brw_upload_vs_unit(brw);
  EXPECT_EQ(get(unit(), VS::statistics_enable), 1u);
  EXPECT_EQ(get(unit(), VS::binding_table_entry_count), gen() == 5 ? 0u : 2u);
  INTEL_DEBUG = 0;
}

}  // namespace
}  // namespace brw_test

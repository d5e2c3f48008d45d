// The URB split and the constant URB, read back from the commands they put
// in the batch.
#include <cstring>
#include <vector>

#include "brw_fixture.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_decode.h"
#include "dri/intel/intel_reg.h"

namespace brw_test {
namespace {

using fence = PKT_URB_FENCE;
using cb = PKT_CONSTANT_BUFFER;
// Every unit's region moves at each fence.
uint32_t realloc_all() {
  // The caller compares the fence's whole first dword with these six flags plus the header, so a
  // missing or extra flag fails the test.
  return intel_flag(fence::cs_realloc) | intel_flag(fence::vfe_realloc) | intel_flag(fence::sf_realloc) |
         intel_flag(fence::clip_realloc) | intel_flag(fence::gs_realloc) | intel_flag(fence::vs_realloc);
}

class BrwUrb : public BrwTest {
 protected:
  // `from` is a byte offset taken from used() before the commands are emitted. The result is a
  // copy in dwords, so later writes to the batch do not change it.
  std::vector<uint32_t> words_since(uint32_t from) const {
    const intel_batch *b = brw->intel.batch;
    std::vector<uint32_t> words((intel_batch_used(b) - from) / 4);
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!words.empty())
      std::memcpy(words.data(), b->map + from, words.size() * 4);
    return words;
  }
  uint32_t used() const { return intel_batch_used(brw->intel.batch); }
};

INSTANTIATE_TEST_SUITE_P(Chips, BrwUrb, ::testing::ValuesIn(kBrwChips), brw_chip_name);

struct fence_case {
  // Entry sizes in URB rows. Zero stands for a unit that asked for nothing and is laid out as one
  // row.
  uint32_t vs, sf, cs;
};

// The fences the rules give for one configuration, worked out afresh here.
struct expected_fences {
  // Both arrays run VS, GS, clip, SF, CS. A base is the row where that unit's region begins, so
  // each one is also the end of the unit before it.
  uint32_t counts[5];
  uint32_t bases[5];
  bool constrained;
};

// Tries the largest split for the chip first and steps down until one fits in `cap` rows. With
// sizes 1, 1, 1 on generation 5, the SF region ends at 128 + 8 + 10 + 48 = 194 and four CS entries
// end at 198, so the first split is taken.
expected_fences expect(int gen, bool g4x, uint32_t cap, fence_case c) {
  const uint32_t vs = c.vs ? c.vs : 1, sf = c.sf ? c.sf : 1, cs = c.cs ? c.cs : 1;
  // GS and clip entries are multiplied by the VS size because they hold the same vertices; they
  // have no size of their own.
  auto lay = [&](uint32_t nvs, uint32_t ngs, uint32_t nclip, uint32_t nsf, uint32_t ncs, bool con) {
    expected_fences e{{nvs, ngs, nclip, nsf, ncs}, {}, con};
    e.bases[0] = 0;
    e.bases[1] = nvs * vs;
    e.bases[2] = e.bases[1] + ngs * vs;
    e.bases[3] = e.bases[2] + nclip * vs;
    e.bases[4] = e.bases[3] + nsf * sf;
    return e;
  };
  // The CS region may end exactly at the capacity.
  auto fits = [&](const expected_fences &e) { return e.bases[4] + e.counts[4] * cs <= cap; };
  bool con = false;
  if (gen == 5) {
    auto e = lay(128, 8, 10, 48, 4, false);
    if (fits(e))
      return e;
    // Set as soon as the preferred split fails, even if the next one fits. Sizes 8, 4, 16 with
    // 1024 rows: 146 * 8 is already 1168, so the split at 32 VS entries is used, ending at 400 +
    // 32 + 64 = 496, and it still counts as constrained.
    con = true;
  } else if (g4x) {
    auto e = lay(64, 8, 10, 8, 4, false);
    if (fits(e))
      return e;
    con = true;
  }
  auto e = lay(32, 8, 10, 8, 4, con);
  if (fits(e))
    return e;
  // The smallest split is returned without a check, as there is nothing left to fall back to.
  return lay(16, 4, 5, 1, 1, true);
}

TEST_P(BrwUrb, FencesFollowTheEntrySizes) {
  if (gen() >= 6)
    GTEST_SKIP() << "generation 6 has its own URB state";
  const fence_case cases[] = {{1, 1, 1}, {0, 0, 0}, {2, 2, 4}, {4, 2, 8}, {8, 4, 16}, {5, 3, 32}, {8, 5, 32}};
  for (const fence_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "vs " << c.vs << " sf " << c.sf << " cs " << c.cs);
    // An empty layout makes each case compute afresh; otherwise a larger layout from the case
    // before could be kept.
    brw->urb = {};
    brw->vs_vue_entry_size = c.vs;
    brw->sf_urb_entry_size = c.sf;
    brw->curbe.total_rows = c.cs;
    brw->brw_dirty = 0;
    brw_compute_urb_fence(brw);
    EXPECT_TRUE(brw->brw_dirty & BRW_NEW_URB_FENCE);
    const expected_fences e = expect(gen(), brw->intel.is_g4x, brw->urb_capacity, c);
    EXPECT_EQ(brw->urb.nr_vs_entries, e.counts[0]);
    EXPECT_EQ(brw->urb.nr_sf_entries, e.counts[3]);
    EXPECT_EQ(brw->urb.nr_cs_entries, e.counts[4]);
    EXPECT_EQ(brw->urb.constrained, e.constrained);

    const uint32_t from = used();
    brw_emit_urb_fence(brw);
    brw_upload_cs_urb_state(brw);
    const std::vector<uint32_t> w = words_since(from);
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[0], intel_header<fence>() | realloc_all());
    EXPECT_EQ(intel_get(fence::vs_fence, w.data()), e.bases[1]);
    EXPECT_EQ(intel_get(fence::gs_fence, w.data()), e.bases[2]);
    EXPECT_EQ(intel_get(fence::clip_fence, w.data()), e.bases[3]);
    EXPECT_EQ(intel_get(fence::sf_fence, w.data()), e.bases[4]);
    EXPECT_EQ(intel_get(fence::vfe_fence, w.data()), 0u);
    // The last fence is the capacity, not the end of the CS entries, so the CS region also takes
    // the rows left over.
    EXPECT_EQ(intel_get(fence::cs_fence, w.data()), brw->urb_capacity);
    // The fence takes three dwords, so a CS URB state of two dwords starts at w[3].
    if (w.size() == 5) {
      using cs = PKT_CS_URB_STATE;
      EXPECT_EQ(w[3], intel_header<cs>());
      // The size is stored less one: 4 rows are written as 3, and a request for 0 counts as 1 row
      // and is written as 0.
      EXPECT_EQ(intel_get(cs::entry_size, &w[3]), (c.cs ? c.cs : 1) - 1);
      EXPECT_EQ(intel_get(cs::entry_count, &w[3]), e.counts[4]);
    }
    EXPECT_EQ(intel_batch_decode(w.data(), uint32_t(w.size()), 0, GetParam().id, true), 0);
  }
}

// Literal fences that do not depend on expect(): 128, then 8 GS, 10 clip and 48 SF entries of one
// row give 136, 146 and 194.
TEST_P(BrwUrb, Ironlake1x1x1Layout) {
  if (gen() != 5)
    GTEST_SKIP();
  brw->urb = {};
  brw->vs_vue_entry_size = brw->sf_urb_entry_size = 1;
  brw->curbe.total_rows = 1;
  brw_compute_urb_fence(brw);
  const uint32_t from = used();
  brw_emit_urb_fence(brw);
  const std::vector<uint32_t> w = words_since(from);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(intel_get(fence::vs_fence, w.data()), 128u);
  EXPECT_EQ(intel_get(fence::gs_fence, w.data()), 136u);
  EXPECT_EQ(intel_get(fence::clip_fence, w.data()), 146u);
  EXPECT_EQ(intel_get(fence::sf_fence, w.data()), 194u);
  EXPECT_EQ(intel_get(fence::cs_fence, w.data()), 1024u);
}

TEST_P(BrwUrb, LayoutIsKeptWhileItCoversTheNeeds) {
  if (gen() >= 6)
    GTEST_SKIP();
  brw->urb = {};
  brw->vs_vue_entry_size = 4;
  brw->sf_urb_entry_size = 2;
  brw->curbe.total_rows = 4;
  brw_compute_urb_fence(brw);
  const brw_urb_layout before = brw->urb;
  // A smaller VS entry still fits in the 4-row entries laid out above, so an unconstrained layout
  // stays and no dirty flag is raised.
  brw->vs_vue_entry_size = 2;
  brw->brw_dirty = 0;
  brw_compute_urb_fence(brw);
  if (!before.constrained) {
    EXPECT_EQ(brw->urb.vs_entry_size, 4u);
    EXPECT_FALSE(brw->brw_dirty & BRW_NEW_URB_FENCE);
  }
  // Six rows no longer fit in a 4-row entry, so the layout has to be computed again.
  brw->vs_vue_entry_size = 6;
  brw_compute_urb_fence(brw);
  EXPECT_EQ(brw->urb.vs_entry_size, 6u);
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_URB_FENCE);
}

TEST_P(BrwUrb, CurbeRegionsGrowAndShrinkOnlyWhenFourTimesTooLarge) {
  brw->curbe = {};
  brw->curbe.fp_rows = 20;
  brw->curbe.total_rows = 20;
  brw->intel.ctx.Transform.ClipPlanesEnabled = 0;
  brw->vs_const_floats = 0;
  // A row holds 16 floats, so this asks for 5 rows. Four times 5 is 20, which is not below the 20
  // rows held, so the regions stay.
  brw->wm_push_param_count = 5 * 16;
  brw->brw_dirty = 0;
  calculate_curbe_offsets(brw);
  EXPECT_EQ(brw->curbe.total_rows, 20u);
  EXPECT_FALSE(brw->brw_dirty & BRW_NEW_CURBE_OFFSETS);
  // Now 4 rows are needed, and four times 4 is 16, below 20, so the regions shrink.
  brw->wm_push_param_count = 4 * 16;
  calculate_curbe_offsets(brw);
  EXPECT_EQ(brw->curbe.total_rows, 4u);
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_CURBE_OFFSETS);
  brw->wm_push_param_count = 0;
}

TEST_P(BrwUrb, ConstantBufferCarriesTheClipPlanes) {
  gl_context *ctx = &brw->intel.ctx;
  brw->curbe = {};
  brw->wm_push_param_count = brw->vs_const_floats = 0;
  ctx->Transform.ClipPlanesEnabled = 0;
  calculate_curbe_offsets(brw);
  prepare_constant_buffer(brw);
  uint32_t from = used();
  brw_emit_constant_buffer(brw);
  std::vector<uint32_t> w = words_since(from);
  // With no constants the command is still emitted, but without its valid flag and with a zero
  // address dword.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], intel_header<cb>());
  EXPECT_EQ(w[1], 0u);

  const float p0[4] = {1, 2, 3, 4}, p2[4] = {5, 6, 7, 8};
  std::memcpy(ctx->Transform._ClipUserPlane[0], p0, sizeof(p0));
  std::memcpy(ctx->Transform._ClipUserPlane[2], p2, sizeof(p2));
  // Bits 0 and 2 enable planes 0 and 2. With the six fixed planes that makes 8 planes of 4 floats,
  // 32 floats or 2 rows.
  ctx->Transform.ClipPlanesEnabled = 0x5;
  calculate_curbe_offsets(brw);
  EXPECT_EQ(brw->curbe.plane_rows, 2u);
  EXPECT_EQ(brw->curbe.total_rows, 2u);
  prepare_constant_buffer(brw);
  ASSERT_NE(brw->curbe_bo, nullptr);
  const float *planes =
      reinterpret_cast<const float *>(static_cast<uint8_t *>(brw->curbe_bo->virt) + brw->curbe_offset);
  EXPECT_EQ(planes[0 * 4 + 2], -1.0f);
  EXPECT_EQ(planes[5 * 4 + 0], 1.0f);
  // Enabled user planes are packed behind the six fixed ones without gaps, so plane 2 lands at
  // index 7, not 8.
  EXPECT_EQ(std::memcmp(planes + 6 * 4, p0, sizeof(p0)), 0);
  EXPECT_EQ(std::memcmp(planes + 7 * 4, p2, sizeof(p2)), 0);
  from = used();
  brw_emit_constant_buffer(brw);
  w = words_since(from);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], intel_header<cb>() | intel_flag(cb::valid));
  // The address and the length share this dword. Packing the extracted address field again drops
  // the length bits before the comparison.
  EXPECT_EQ(intel_pack(cb::buffer_address, intel_get(cb::buffer_address, w.data())),
            uint32_t(brw->curbe_bo->offset64) + brw->curbe_offset);
  EXPECT_EQ(intel_get(cb::buffer_length, w.data()), 1u);  // two rows

  // Unchanged constants keep their slot; changed ones take the next.
  const uint32_t slot = brw->curbe_offset;
  prepare_constant_buffer(brw);
  EXPECT_EQ(brw->curbe_offset, slot);
  ctx->Transform._ClipUserPlane[2][0] = 9;
  prepare_constant_buffer(brw);
  // Two rows of 64 bytes make a slot of 128 bytes.
  EXPECT_EQ(brw->curbe_offset, slot + 128);
  ctx->Transform.ClipPlanesEnabled = 0;
}

}  // namespace
}  // namespace brw_test

// The pipeline-wide commands, read back from the batch and checked field by
// field against the GL state that produced them.
#include <cstring>
#include <vector>

#include "brw_fixture.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_decode.h"
#include "dri/intel/intel_reg.h"

namespace brw_test {
namespace {

// Puts a 300x100 framebuffer owned by the fixture in place of the context's own, so tests know the
// size and may change its name and height freely.
class BrwMiscState : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
    saved_fb = ctx->DrawBuffer;
    fb.Width = 300;
    fb.Height = 100;
    ctx->DrawBuffer = &fb;
  }
  void TearDown() override {
    // Put back before the base class tears the context down, since `fb` is a member of this
    // fixture and must not stay reachable from the context.
    ctx->DrawBuffer = saved_fb;
    ctx->Polygon.StippleFlag = 0;
    ctx->Line.StippleFlag = 0;
    BrwTest::TearDown();
  }
  // The words `emit` writes.
  template <typename F>
  std::vector<uint32_t> emitted(F emit) {
    const intel_batch *b = brw->intel.batch;
    // What was written is the difference between two used offsets, so `emit` must stay within the
    // current batch; a batch restarted midway would make the subtraction wrap. Offsets are in
    // bytes, hence the division by 4.
    const uint32_t from = intel_batch_used(b);
    emit(brw);
    std::vector<uint32_t> words((intel_batch_used(b) - from) / 4);
    if (!words.empty())
      std::memcpy(words.data(), b->map + from, words.size() * 4);
    if (!words.empty()) {
      EXPECT_EQ(intel_batch_decode(words.data(), uint32_t(words.size()), 0, GetParam().id, true), 0);
    }
    return words;
  }
  gl_context *ctx = nullptr;
  gl_framebuffer_record fb{};
  gl_framebuffer_record *saved_fb = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Chips, BrwMiscState, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(BrwMiscState, InvariantStateAndBaseAddress) {
  std::vector<uint32_t> w = emitted(brw_emit_invariant_state);
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[0], gen4_cmd(brw->pipeline_select_cmd, 1));  // the 3D pipeline
  const size_t expected = gen() >= 6 ? 1 + 5 + 16 + 2 + 1 : 1 + 2 + 2 + 1;
  ASSERT_EQ(w.size(), expected);
  using stats = PKT_3DSTATE_VF_STATISTICS;
  // The statistics command is the last dword and STATE_SIP takes the two before it, so its header
  // sits third from the end on each generation.
  EXPECT_EQ(w[w.size() - 3], intel_header<PKT_STATE_SIP>());
  EXPECT_EQ(gen4_opcode(w.back()), brw->vf_statistics_cmd);
  EXPECT_EQ(intel_unpack(stats::statistics_enable, w.back()), (INTEL_DEBUG & DEBUG_STATS) ? 1u : 0u);
  // The flag is global, so it is put back right after the emission and before the check.
  const uint32_t saved = INTEL_DEBUG;
  INTEL_DEBUG |= DEBUG_STATS;
  w = emitted(brw_emit_invariant_state);
  INTEL_DEBUG = saved;
  EXPECT_EQ(intel_unpack(stats::statistics_enable, w.back()), 1u);

  w = emitted(brw_emit_state_base_address);
  const uint32_t length = gen() == 4 ? 6 : gen() == 5 ? 8 : 10;
  ASSERT_EQ(w.size(), length);
  // Every base and bound: address 0 with its modify bit, but the surface
  // state base, which is the batch.
  using sba = PKT_STATE_BASE_ADDRESS;
  const uint32_t modify = intel_flag(sba::general_base_modify);
  EXPECT_EQ(w[0], intel_header<sba>(length));
  EXPECT_EQ(w[sba::surface_base_address.word], uint32_t(brw->intel.batch->bo->offset64) | modify);
  for (size_t i = 1; i < length; i++) {
    if (i != sba::surface_base_address.word) {
      EXPECT_EQ(w[i], modify) << i;
    }
  }
}

TEST_P(BrwMiscState, NullDepthBuffer) {
  intel_region_record *saved = brw->depth_region;
  brw->depth_region = nullptr;
  const std::vector<uint32_t> w = emitted(brw_emit_depthbuffer);
  // Restored before the first ASSERT, which could leave the test early with the region still null.
  brw->depth_region = saved;
  const uint32_t length = gen() >= 6 ? 7 : (gen() == 5 || brw->intel.is_g4x) ? 6 : 5;
  ASSERT_EQ(w.size(), length + (gen() >= 6 ? 2 : 0));
  using db = PKT_3DSTATE_DEPTH_BUFFER;
  EXPECT_EQ(w[0], intel_header<db>(length));
  EXPECT_EQ(intel_get(db::surface_type, w.data()), 7u);  // null
  EXPECT_EQ(intel_get(db::format, w.data()), 1u);
  // Comparing the whole dword also shows that its other fields are zero, which the two field reads
  // above cannot.
  EXPECT_EQ(w[1], intel_pack(db::surface_type, 7) | intel_pack(db::format, 1));
  for (uint32_t i = 2; i < length; i++)
    EXPECT_EQ(w[i], 0u);
  if (gen() >= 6) {
    EXPECT_EQ(w[length], intel_header<PKT_3DSTATE_CLEAR_PARAMS>());
  }
}

TEST_P(BrwMiscState, StipplesFollowTheFramebuffer) {
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  ASSERT_NE(fb, nullptr);
  const uint32_t saved_name = fb->Name, saved_height = fb->Height;
  // Gives each row its own value, row 5 being 0x05050505, so that a reversed order shows.
  for (uint32_t i = 0; i < 32; i++)
    ctx->PolygonStipple[i] = 0x01010101u * i;
  ctx->Polygon.StippleFlag = 1;
  // Name 0 is the window-system framebuffer, whose rows run the other way: its first pattern dword
  // is row 31, 0x1f1f1f1f. A named one keeps the order.
  for (uint32_t name : {0u, 7u}) {
    SCOPED_TRACE(name);
    fb->Name = name;
    fb->Height = 100;
    std::vector<uint32_t> w = emitted(brw_emit_polygon_stipple);
    ASSERT_EQ(w.size(), 33u);
    EXPECT_EQ(w[0], intel_header<PKT_3DSTATE_POLY_STIPPLE_PATTERN>());
    for (uint32_t i = 0; i < 32; i++)
      EXPECT_EQ(w[1 + i], ctx->PolygonStipple[name ? i : 31 - i]);
    w = emitted(brw_emit_polygon_stipple_offset);
    ASSERT_EQ(w.size(), 2u);
    // 100 % 32 is 4, so the flipped pattern starts at 32 - 4 = 28. A height that is a multiple of
    // 32 would give 0 for both names, and the second pass would then find no change to write.
    EXPECT_EQ(intel_get(PKT_3DSTATE_POLY_STIPPLE_OFFSET::y_offset, w.data()), name ? 0u : 28u);
    EXPECT_EQ(intel_get(PKT_3DSTATE_POLY_STIPPLE_OFFSET::x_offset, w.data()), 0u);
    // Unchanged: not written again.
    EXPECT_TRUE(emitted(brw_emit_polygon_stipple_offset).empty());
  }
  fb->Name = saved_name;
  fb->Height = saved_height;
  ctx->Polygon.StippleFlag = 0;
  EXPECT_TRUE(emitted(brw_emit_polygon_stipple).empty());

  ctx->Line.StippleFlag = 1;
  ctx->Line.StipplePattern = 0xf0f0;
  ctx->Line.StippleFactor = 3;
  const std::vector<uint32_t> w = emitted(brw_emit_line_stipple);
  ASSERT_EQ(w.size(), 3u);
  using ls = PKT_3DSTATE_LINE_STIPPLE;
  EXPECT_EQ(w[0], intel_header<ls>());
  EXPECT_EQ(intel_get(ls::pattern, w.data()), 0xf0f0u);
  // The inverse is fixed point with 13 fraction bits: 8192 / 3 = 2730.67, cut to 2730.
  EXPECT_EQ(intel_get(ls::inverse_repeat_count, w.data()), 2730u);
  EXPECT_EQ(intel_get(ls::repeat_count, w.data()), 3u);
}

TEST_P(BrwMiscState, DrawingRectangle) {
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  ASSERT_NE(fb, nullptr);
  const std::vector<uint32_t> w = emitted(brw_emit_drawing_rectangle);
  ASSERT_EQ(w.size(), 4u);
  using rect = PKT_3DSTATE_DRAWING_RECTANGLE;
  EXPECT_EQ(w[0], intel_header<rect>());
  EXPECT_EQ(w[1], 0u);
  // The maxima are inclusive: 299 and 99 for the 300x100 framebuffer.
  EXPECT_EQ(intel_get(rect::max_x, w.data()), fb->Width - 1);
  EXPECT_EQ(intel_get(rect::max_y, w.data()), fb->Height - 1);
  EXPECT_EQ(w[3], 0u);
}

TEST_P(BrwMiscState, PipelinedPointersThenUrbFences) {
  if (gen() >= 6)
    GTEST_SKIP() << "generation 6 has no pipelined pointers";
  // Starts from an empty layout and computes the fences first, as the emission under test writes
  // them too.
  brw->urb = {};
  brw_compute_urb_fence(brw);
  const std::vector<uint32_t> w = emitted(brw_emit_pipelined_pointers);
  size_t i = 0;
  // Generation 5 puts a flush in front, so later offsets count from `i`, not from 0.
  if (gen() == 5) {
    EXPECT_EQ(w[i++], MI_FLUSH);
  }
  using psp = PKT_3DSTATE_PIPELINED_POINTERS;
  // A lower bound, since just these two packets are checked and more may follow them.
  ASSERT_GE(w.size(), i + psp::most + PKT_URB_FENCE::most);
  EXPECT_EQ(w[i], intel_header<psp>());
  EXPECT_EQ(w[i + psp::gs_state.word], 0u);  // no GS program: the unit is off
  using fence = PKT_URB_FENCE;
  EXPECT_EQ(w[i + psp::most], intel_header<fence>() | intel_flag(fence::cs_realloc) | intel_flag(fence::vfe_realloc) |
                                  intel_flag(fence::sf_realloc) | intel_flag(fence::clip_realloc) |
                                  intel_flag(fence::gs_realloc) | intel_flag(fence::vs_realloc));
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_PSP);
}

}  // namespace
}  // namespace brw_test

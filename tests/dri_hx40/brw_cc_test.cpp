// The colour-calculator unit state, read back from the batch where it is
// written, for the GL state that produced it.
#include <cstring>

#include "brw_fixture.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_state.h"

namespace brw_test {
namespace {

using U = PKT_CC_UNIT_STATE;

// The tests change the GL state in place and call the driver's upload functions directly, so each
// run starts by copying the colour, depth and stencil state and ends by putting it back. Viewport
// and Transform are not among the copies: a test that changes those has to reset them itself, as
// the depth clamp test does at its end.
class BrwCc : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
    saved_color = ctx->Color;
    saved_depth = ctx->Depth;
    saved_stencil = ctx->Stencil;
  }
  // ctx points into brw->intel, so the state goes back before the base class tears down.
  void TearDown() override {
    ctx->Color = saved_color;
    ctx->Depth = saved_depth;
    ctx->Stencil = saved_stencil;
    BrwTest::TearDown();
  }
  // The 8 dwords of a freshly written CC unit state.
  void cc_words(uint32_t out[8]) {
    brw_upload_cc_unit(brw);
    // The offset counts from the start of the buffer that holds the state, so it may only be
    // applied to the batch's map when both are the same buffer. ASSERT_EQ needs a function
    // returning void, hence the output array.
    ASSERT_EQ(brw->cc_unit_bo, brw->intel.batch->bo);
    std::memcpy(out, brw->intel.batch->map + brw->cc_unit_offset, 32);
  }
  // Sets every factor and both equations, so no row inherits a value from the row before. Blending
  // stays enabled afterwards.
  void blend(GLenum src_rgb, GLenum dst_rgb, GLenum src_a, GLenum dst_a, GLenum eq_rgb, GLenum eq_a) {
    ctx->Color.BlendEnabled = 1;
    ctx->Color.BlendSrcRGB = src_rgb;
    ctx->Color.BlendDstRGB = dst_rgb;
    ctx->Color.BlendSrcA = src_a;
    ctx->Color.BlendDstA = dst_a;
    ctx->Color.BlendEquationRGB = eq_rgb;
    ctx->Color.BlendEquationA = eq_a;
  }

  gl_context *ctx = nullptr;
  gl_colorbuffer_state saved_color{};
  gl_depthbuffer_state saved_depth{};
  gl_stencil_state saved_stencil{};
};

INSTANTIATE_TEST_SUITE_P(Chips, BrwCc, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(BrwCc, BlendFactorsAndEquations) {
  if (gen() >= 6)
    GTEST_SKIP() << "generation 6 has blend state instead";
  // The code expected for GL_ONE_MINUS_DST_ALPHA depends on the draw buffer: without alpha bits GL
  // takes destination alpha as one, which makes the factor zero. A missing draw buffer counts as
  // having no alpha.
  const bool has_alpha = ctx->DrawBuffer && ctx->DrawBuffer->Visual.alphaBits > 0;
  struct row {
    GLenum src_rgb, dst_rgb, src_a, dst_a, eq_rgb, eq_a;
    uint32_t src_rgb_code, dst_rgb_code, src_a_code, dst_a_code, eq_rgb_code, eq_a_code;
    bool independent;
  };
  const uint32_t one_minus_dst_alpha = has_alpha ? 0x14 : 0x11;
  // Six GL values for blend(), then the six field values expected from them in the same order. The
  // last flag is true where the alpha codes differ from the RGB codes. In the last row GL_MAX
  // turns the alpha factors GL_ZERO and GL_ONE both into 0x01.
  const row rows[] = {
      {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_FUNC_ADD, 0x03, 0x13,
       0x03, 0x13, 0, 0, false},
      {GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_FUNC_SUBTRACT, GL_FUNC_SUBTRACT, 0x01,
       one_minus_dst_alpha, 0x01, one_minus_dst_alpha, 1, 1, false},
      // GL_MIN ignores the factors: both become GL_ONE, alpha stays apart.
      {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA, GL_MIN, GL_FUNC_ADD, 0x01, 0x01, 0x03, 0x03, 3, 0, true},
      {GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_ALPHA, GL_ZERO, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, GL_MAX, 0x07, 0x18,
       0x01, 0x01, 2, 4, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.src_rgb << " " << r.dst_rgb << " " << r.eq_rgb);
    blend(r.src_rgb, r.dst_rgb, r.src_a, r.dst_a, r.eq_rgb, r.eq_a);
    uint32_t cc[8];
    cc_words(cc);
    EXPECT_EQ(intel_get(U::blend_enable, cc), 1u);
    EXPECT_EQ(intel_get(U::independent_alpha_blend_enable, cc), uint32_t(r.independent));
    EXPECT_EQ(intel_get(U::blend_func, cc), r.eq_rgb_code);
    EXPECT_EQ(intel_get(U::src_blend_factor, cc), r.src_rgb_code);
    EXPECT_EQ(intel_get(U::dst_blend_factor, cc), r.dst_rgb_code);
    EXPECT_EQ(intel_get(U::alpha_blend_func, cc), r.eq_a_code);
    EXPECT_EQ(intel_get(U::alpha_src_blend_factor, cc), r.src_a_code);
    EXPECT_EQ(intel_get(U::alpha_dst_blend_factor, cc), r.dst_a_code);
    EXPECT_EQ(intel_get(U::logic_op_enable, cc), 0u);
  }
  // A logic op other than GL_COPY replaces blending.
  ctx->Color.ColorLogicOpEnabled = 1;
  ctx->Color.LogicOp = GL_XOR;
  uint32_t cc[8];
  cc_words(cc);
  EXPECT_EQ(intel_get(U::logic_op_enable, cc), 1u);
  EXPECT_EQ(intel_get(U::logic_op_func, cc), uint32_t(intel_logic_op_to_hw(GL_XOR)));
  // BlendEnabled is still 1 from the last row, so only the logic op can have cleared this bit.
  EXPECT_EQ(intel_get(U::blend_enable, cc), 0u);
  EXPECT_EQ(cc[6], 0u);
}

TEST_P(BrwCc, AlphaReferenceAndDepthTest) {
  if (gen() >= 6)
    GTEST_SKIP();
  // The reference is clamped to 0..1 and rounded to the nearest of 255 steps: 0.5 gives 127.5 and
  // so 128, 0.25 gives 63.75 and so 64, while 2.0 ends at 255 and -0.1 at 0.
  const struct {
    float ref;
    uint32_t code;
  } refs[] = {{0.5f, 128}, {0.25f, 64}, {1.0f, 255}, {-0.1f, 0}, {0.0f, 0}, {2.0f, 255}};
  ctx->Color.AlphaEnabled = 1;
  ctx->Color.AlphaFunc = GL_GEQUAL;
  for (const auto &r : refs) {
    ctx->Color.AlphaRef = r.ref;
    uint32_t cc[8];
    cc_words(cc);
    // Compares the whole word, so stray bits above the reference byte fail too.
    EXPECT_EQ(cc[7], r.code) << r.ref;
    EXPECT_EQ(intel_get(U::alpha_test_enable, cc), 1u);
    EXPECT_EQ(intel_get(U::alpha_test_func, cc), uint32_t(intel_translate_compare_func(GL_GEQUAL)));
  }
  ctx->Depth.Test = 1;
  ctx->Depth.Func = GL_LEQUAL;
  // The depth test stays on for both masks; only the write enable follows the mask.
  for (uint8_t mask : {0, 1}) {
    ctx->Depth.Mask = mask;
    uint32_t cc[8];
    cc_words(cc);
    EXPECT_EQ(intel_get(U::depth_test_enable, cc), 1u);
    EXPECT_EQ(intel_get(U::depth_func, cc), uint32_t(intel_translate_compare_func(GL_LEQUAL)));
    EXPECT_EQ(intel_get(U::depth_write_enable, cc), uint32_t(mask));
    EXPECT_EQ(cc[4], intel_pack_address(U::cc_viewport, uint32_t(brw->cc_viewport_bo->offset64)));
  }
}

TEST_P(BrwCc, TwoSidedStencil) {
  if (gen() >= 6)
    GTEST_SKIP();
  gl_stencil_state &s = ctx->Stencil;
  s.EnabledInEffect = 1;
  s.TwoSideInEffect = 1;
  s.BackFace = 1;
  s.Function[0] = GL_LESS;
  s.FailFunc[0] = GL_KEEP;
  s.ZFailFunc[0] = GL_INCR;
  s.ZPassFunc[0] = GL_REPLACE;
  // Wider than eight bits on purpose, to show the truncation: 0x1a5 & 0xff is 0xa5.
  s.Ref[0] = 0x1a5;
  s.ValueMask[0] = 0xf0;
  // The front face writes nothing, so the single write enable can only come from the back face's
  // mask 0x3c.
  s.WriteMask[0] = 0;
  s.Function[1] = GL_ALWAYS;
  s.FailFunc[1] = GL_ZERO;
  s.ZFailFunc[1] = GL_DECR;
  s.ZPassFunc[1] = GL_INVERT;
  s.Ref[1] = 3;
  s.ValueMask[1] = 0x0f;
  s.WriteMask[1] = 0x3c;
  uint32_t cc[8];
  cc_words(cc);
  auto cmp = [](GLenum f) { return uint32_t(intel_translate_compare_func(f)); };
  auto op = [](GLenum o) { return uint32_t(intel_stencil_op_to_hw(o)); };
  // Each entry is used twice: read back alone, then packed into the expected words.
  const struct {
    intel_field field;
    uint32_t value;
  } fields[] = {
      {U::stencil_enable, 1},
      {U::stencil_func, cmp(GL_LESS)},
      {U::stencil_fail_op, op(GL_KEEP)},
      {U::stencil_depth_fail_op, op(GL_INCR)},
      {U::stencil_pass_op, op(GL_REPLACE)},
      {U::stencil_write_enable, 1},  // the back face writes
      {U::two_sided_stencil_enable, 1},
      {U::back_stencil_func, cmp(GL_ALWAYS)},
      {U::back_stencil_fail_op, op(GL_ZERO)},
      {U::back_stencil_depth_fail_op, op(GL_DECR)},
      {U::back_stencil_pass_op, op(GL_INVERT)},
      {U::stencil_ref, 0xa5},  // the low 8 bits
      {U::stencil_test_mask, 0xf0},
      {U::stencil_write_mask, 0},
      {U::back_stencil_ref, 3},
      {U::back_stencil_test_mask, 0x0f},
      {U::back_stencil_write_mask, 0x3c},
  };
  // Indexed by the field's word, so the table may only name fields of words 0 to 2.
  uint32_t expected[3] = {};
  for (const auto &f : fields) {
    EXPECT_EQ(intel_get(f.field, cc), f.value) << int(f.field.word) << ":" << int(f.field.lo);
    expected[f.field.word] |= intel_pack(f.field, f.value);
  }
  // Nothing else is set in the stencil words.
  EXPECT_EQ(cc[0], expected[0]);
  EXPECT_EQ(cc[1], expected[1]);
  // Only the upper half of word 2 is compared, so no table entry may put bits in the lower half.
  EXPECT_EQ(cc[2] & 0xffff0000u, expected[2]);
}

TEST_P(BrwCc, DepthClampViewportAndBlendColour) {
  if (gen() >= 6)
    GTEST_SKIP();
  // Near above far, so that the range read back shows the two sorted: 0.25 first, then 0.75.
  ctx->Viewport.Near = 0.75f;
  ctx->Viewport.Far = 0.25f;
  ctx->Transform.DepthClamp = 0;
  brw_depth_clamp_enable_hook(ctx, GL_DEPTH_CLAMP, GL_FALSE);
  drm_intel_bo *unclamped = brw->cc_viewport_bo;
  ASSERT_NE(unclamped, nullptr);
  ctx->Transform.DepthClamp = 1;
  // Cleared so that the flag checked below can only come from the next call.
  brw->cache_dirty = 0;
  brw_depth_clamp_enable_hook(ctx, GL_DEPTH_CLAMP, GL_TRUE);
  EXPECT_NE(brw->cc_viewport_bo, unclamped);
  EXPECT_TRUE(brw->cache_dirty & CACHE_NEW_CC_VP);
  ASSERT_EQ(drm_intel_bo_map(brw->cc_viewport_bo, 0), 0);
  float range[2];
  // virt is read between map and unmap, so the range is copied out before the buffer is released.
  std::memcpy(range, brw->cc_viewport_bo->virt, sizeof(range));
  drm_intel_bo_unmap(brw->cc_viewport_bo);
  EXPECT_EQ(range[0], 0.25f);
  EXPECT_EQ(range[1], 0.75f);
  // Other capabilities and depth ranges without clamping leave it.
  drm_intel_bo *clamped = brw->cc_viewport_bo;
  brw_depth_clamp_enable_hook(ctx, GL_BLEND, GL_TRUE);
  ctx->Transform.DepthClamp = 0;
  // With clamping off, neither the new near value nor the hook may replace the buffer; it stays
  // the clamped one until the GL_DEPTH_CLAMP hook runs again.
  ctx->Viewport.Near = 0.5f;
  brw_depth_range_hook(ctx, 0.5, 0.25);
  EXPECT_EQ(brw->cc_viewport_bo, clamped);
  // Resets the range by hand, then lets the hook rebuild the viewport from it.
  ctx->Viewport.Near = 0;
  ctx->Viewport.Far = 1;
  brw_depth_clamp_enable_hook(ctx, GL_DEPTH_CLAMP, GL_FALSE);

  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::memcpy(ctx->Color.BlendColor, colour, sizeof(colour));
  const intel_batch *b = brw->intel.batch;
  uint32_t from = intel_batch_used(b);
  brw_emit_blend_constant_color(brw);
  // Five dwords: the header and four floats, 4 + 16 = 20 bytes.
  ASSERT_EQ(intel_batch_used(b) - from, 20u);
  uint32_t words[5];
  std::memcpy(words, b->map + from, 20);
  EXPECT_EQ(words[0], intel_header<PKT_3DSTATE_CONSTANT_COLOR>());
  EXPECT_EQ(std::memcmp(&words[1], colour, 16), 0);
  // The same colour a second time must add nothing to the batch.
  from = intel_batch_used(b);
  brw_emit_blend_constant_color(brw);
  EXPECT_EQ(intel_batch_used(b), from);
}

}  // namespace
}  // namespace brw_test

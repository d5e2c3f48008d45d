// The colour-calculator unit of generations 4 and 5: stencil, depth and
// alpha tests, blending and logic ops, its depth-clamp viewport and the
// blend constant colour.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_state.h"

namespace {

constexpr uint32_t DOMAIN_INSTRUCTION = 0x10;

struct factor_code {
  GLenum factor;
  uint32_t code;
};
constexpr factor_code kBlendFactors[] = {
    {GL_ONE, 0x01},
    {GL_SRC_COLOR, 0x02},
    {GL_SRC_ALPHA, 0x03},
    {GL_DST_ALPHA, 0x04},
    {GL_DST_COLOR, 0x05},
    {GL_SRC_ALPHA_SATURATE, 0x06},
    {GL_CONSTANT_COLOR, 0x07},
    {GL_CONSTANT_ALPHA, 0x08},
    {GL_ZERO, 0x11},
    {GL_ONE_MINUS_SRC_COLOR, 0x12},
    {GL_ONE_MINUS_SRC_ALPHA, 0x13},
    {GL_ONE_MINUS_DST_ALPHA, 0x14},
    {GL_ONE_MINUS_DST_COLOR, 0x15},
    {GL_ONE_MINUS_CONSTANT_COLOR, 0x17},
    {GL_ONE_MINUS_CONSTANT_ALPHA, 0x18},
};
constexpr factor_code kBlendEquations[] = {
    {GL_FUNC_ADD, 0}, {GL_FUNC_SUBTRACT, 1}, {GL_FUNC_REVERSE_SUBTRACT, 2}, {GL_MIN, 3}, {GL_MAX, 4},
};

template <size_t N>
uint32_t lookup(const factor_code (&table)[N], GLenum value) {
  for (const factor_code &row : table)
    if (row.factor == value)
      return row.code;
  assert(!"0");
  return table[0].code;
}

// Without destination alpha the destination alpha reads as 1.
GLenum without_dst_alpha(GLenum factor) {
  switch (factor) {
  case GL_DST_ALPHA: return GL_ONE;
  case GL_ONE_MINUS_DST_ALPHA:
  case GL_SRC_ALPHA_SATURATE: return GL_ZERO;
  default: return factor;
  }
}

bool is_min_max(GLenum mode) { return mode == GL_MIN || mode == GL_MAX; }

uint32_t alpha_ref_ubyte(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  if (bits & 0x80000000u)
    return 0;
  if (bits >= 0x3f7f0000u)
    return 255;
  const float biased = value * 0.99609375f + 32768.0f;
  std::memcpy(&bits, &biased, 4);
  return bits & 0xff;
}

uint32_t stencil_face_bits(const gl_stencil_state &s, unsigned face) {
  return uint32_t(intel_translate_compare_func(s.Function[face])) << 12 |
         uint32_t(intel_stencil_op_to_hw(s.FailFunc[face])) << 9 |
         uint32_t(intel_stencil_op_to_hw(s.ZFailFunc[face])) << 6 |
         uint32_t(intel_stencil_op_to_hw(s.ZPassFunc[face])) << 3;
}

void fill_cc_unit(const brw_context_record *brw, uint32_t cc[8]) {
  const gl_context *ctx = &brw->intel.ctx;
  const gl_stencil_state &st = ctx->Stencil;
  const gl_colorbuffer_state &col = ctx->Color;
  if (st.EnabledInEffect) {
    const unsigned back = st.BackFace;
    cc[0] |= 1u << 31 | stencil_face_bits(st, 0) << 16;
    if (st.WriteMask[0] & 0xff || (st.TwoSideInEffect && st.WriteMask[back] & 0xff))
      cc[0] |= 1u << 18;
    cc[1] |= (uint32_t(st.Ref[0]) & 0xff) << 24 | (st.ValueMask[0] & 0xff) << 16 | (st.WriteMask[0] & 0xff) << 8;
    if (st.TwoSideInEffect) {
      cc[0] |= 1u << 15 | stencil_face_bits(st, back);
      cc[1] |= uint32_t(st.Ref[back]) & 0xff;
      cc[2] |= (st.ValueMask[back] & 0xff) << 24 | (st.WriteMask[back] & 0xff) << 16;
    }
  }
  if (col.ColorLogicOpEnabled && col.LogicOp != GL_COPY) {
    cc[2] |= 1;
    cc[5] |= (uint32_t(intel_logic_op_to_hw(col.LogicOp)) & 0xf) << 16;
  } else if (col.BlendEnabled) {
    GLenum src_rgb = col.BlendSrcRGB, dst_rgb = col.BlendDstRGB;
    GLenum src_a = col.BlendSrcA, dst_a = col.BlendDstA;
    const GLenum eq_rgb = col.BlendEquationRGB, eq_a = col.BlendEquationA;
    const gl_framebuffer_record *fb = ctx->DrawBuffer;
    if (!fb || fb->Visual.alphaBits == 0) {
      src_rgb = without_dst_alpha(src_rgb);
      dst_rgb = without_dst_alpha(dst_rgb);
      src_a = without_dst_alpha(src_a);
      dst_a = without_dst_alpha(dst_a);
    }
    if (is_min_max(eq_rgb))
      src_rgb = dst_rgb = GL_ONE;
    if (is_min_max(eq_a))
      src_a = dst_a = GL_ONE;
    cc[6] |= brw_translate_blend_equation(eq_rgb) << 29 | brw_translate_blend_factor(src_rgb) << 24 |
             brw_translate_blend_factor(dst_rgb) << 19;
    cc[5] |= brw_translate_blend_equation(eq_a) << 12 | brw_translate_blend_factor(src_a) << 7 |
             brw_translate_blend_factor(dst_a) << 2;
    cc[3] |= 1u << 12;
    if (src_a != src_rgb || dst_a != dst_rgb || eq_a != eq_rgb)
      cc[3] |= 1u << 13;
  }
  if (col.AlphaEnabled) {
    cc[3] |= 1u << 11 | uint32_t(intel_translate_compare_func(col.AlphaFunc)) << 8;
    cc[7] |= alpha_ref_ubyte(col.AlphaRef);
  }
  if (col.DitherFlag)
    cc[5] |= 1u << 31;
  if (ctx->Depth.Test) {
    cc[2] |= 1u << 15 | uint32_t(intel_translate_compare_func(ctx->Depth.Func)) << 12;
    if (ctx->Depth.Mask)
      cc[2] |= 1u << 11;
  }
  if (INTEL_DEBUG & DEBUG_STATS)
    cc[5] |= 1u << 15;
  if (brw->cc_viewport_bo)
    cc[4] = uint32_t(brw->cc_viewport_bo->offset64) & ~0x1fu;
}

}  // namespace

uint32_t brw_translate_blend_factor(GLenum factor) { return lookup(kBlendFactors, factor); }
uint32_t brw_translate_blend_equation(GLenum mode) { return lookup(kBlendEquations, mode); }

void brw_upload_cc_viewport(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  float range[2] = {0.0f, 1.0f};
  if (ctx->Transform.DepthClamp) {
    range[0] = std::min(ctx->Viewport.Near, ctx->Viewport.Far);
    range[1] = std::max(ctx->Viewport.Near, ctx->Viewport.Far);
  }
  drm_intel_bo *old = brw->cc_viewport_bo;
  drm_intel_bo *bo = brw_state_cache_upload_struct(&brw->state_cache, BRW_CC_VP, range, sizeof(range));
  if (bo != old)
    brw->cache_dirty |= CACHE_NEW_CC_VP;
  brw_release_bo(&brw->cc_viewport_bo);
  brw->cc_viewport_bo = bo;
}

void brw_depth_range_hook(gl_context *ctx, GLclampd, GLclampd) {
  if (ctx->Transform.DepthClamp)
    brw_upload_cc_viewport(brw_context(ctx));
}

void brw_depth_clamp_enable_hook(gl_context *ctx, GLenum cap, GLboolean) {
  if (cap == GL_DEPTH_CLAMP)
    brw_upload_cc_viewport(brw_context(ctx));
}

void brw_prepare_cc_unit(brw_context_record *brw);
void brw_prepare_cc_unit(brw_context_record *brw) { brw_add_validated_bo(brw, brw->cc_viewport_bo); }

void brw_upload_cc_unit(brw_context_record *brw);
void brw_upload_cc_unit(brw_context_record *brw) {
  uint32_t cc[8] = {};
  fill_cc_unit(brw, cc);
  void *state = brw_alloc_indirect_state(brw, sizeof(cc), 64, &brw->cc_unit_bo, &brw->cc_unit_offset);
  if (!state)
    return;
  std::memcpy(state, cc, sizeof(cc));
  brw->cache_dirty |= CACHE_NEW_CC_UNIT;
  if (brw->cc_viewport_bo)
    drm_intel_bo_emit_reloc(brw->cc_unit_bo, brw->cc_unit_offset + 16, brw->cc_viewport_bo, 0, DOMAIN_INSTRUCTION, 0);
}

void brw_emit_blend_constant_color(brw_context_record *brw);
void brw_emit_blend_constant_color(brw_context_record *brw) {
  uint32_t words[5] = {0x79010003u};
  std::memcpy(&words[1], brw->intel.ctx.Color.BlendColor, 4 * sizeof(float));
  brw_emit_if_changed(brw, words, sizeof(words));
}

const brw_state_atom brw_cc_unit = {_NEW_COLOR | _NEW_DEPTH | _NEW_STENCIL, BRW_NEW_BATCH, CACHE_NEW_CC_VP,
                                    brw_prepare_cc_unit, brw_upload_cc_unit};
const brw_state_atom brw_blend_constant_color = {_NEW_COLOR, BRW_NEW_CONTEXT, 0, nullptr,
                                                 brw_emit_blend_constant_color};

// The colour-calculator unit of generations 4 and 5: stencil, depth and
// alpha tests, blending and logic ops, its depth-clamp viewport and the
// blend constant colour.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_state.h"

namespace {

// Packs GL's per-fragment state into the eight words of the unit and hands the finished words to
// the batch. brw_upload_cc_viewport keeps the depth range in its own buffer, held in
// brw->cc_viewport_bo, and the unit points at that buffer. When the buffer changes,
// CACHE_NEW_CC_VP is raised, which is in the cache mask of the brw_cc_unit atom, so a new viewport
// address leads to a new unit. The blend constant travels separately, as a packet with its own
// atom.
constexpr uint32_t DOMAIN_INSTRUCTION = 0x10;

// Row type of both tables below, so in kBlendEquations the factor member holds an equation.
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

// A value missing from the table asserts; with NDEBUG it yields the first row instead, GL_ONE for
// factors and GL_FUNC_ADD for equations.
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
  // With destination alpha at 1, one minus it is 0, and the saturate factor min(As, 1 - Ad) is 0
  // for colour as well.
  switch (factor) {
  case GL_DST_ALPHA: return GL_ONE;
  case GL_ONE_MINUS_DST_ALPHA:
  case GL_SRC_ALPHA_SATURATE: return GL_ZERO;
  default: return factor;
  }
}

bool is_min_max(GLenum mode) { return mode == GL_MIN || mode == GL_MAX; }

using cc_unit = PKT_CC_UNIT_STATE;

// One face's stencil function and operations, into their fields.
struct stencil_face_fields {
  intel_field func, fail, depth_fail, pass;
};
constexpr stencil_face_fields kFrontStencil = {cc_unit::stencil_func, cc_unit::stencil_fail_op,
                                               cc_unit::stencil_depth_fail_op, cc_unit::stencil_pass_op};
constexpr stencil_face_fields kBackStencil = {cc_unit::back_stencil_func, cc_unit::back_stencil_fail_op,
                                              cc_unit::back_stencil_depth_fail_op, cc_unit::back_stencil_pass_op};

// The face index picks the GL state while f picks the destination fields. The result is ORed into
// cc[0], so the fields of both faces must lie in that word.
uint32_t stencil_face_bits(const gl_stencil_state &s, unsigned face, const stencil_face_fields &f) {
  return intel_pack(f.func, uint32_t(intel_translate_compare_func(s.Function[face]))) |
         intel_pack(f.fail, uint32_t(intel_stencil_op_to_hw(s.FailFunc[face]))) |
         intel_pack(f.depth_fail, uint32_t(intel_stencil_op_to_hw(s.ZFailFunc[face]))) |
         intel_pack(f.pass, uint32_t(intel_stencil_op_to_hw(s.ZPassFunc[face])));
}

// Fields are ORed in, so cc must arrive zeroed.
void fill_cc_unit(const brw_context_record *brw, uint32_t cc[8]) {
  const gl_context *ctx = &brw->intel.ctx;
  const gl_stencil_state &st = ctx->Stencil;
  const gl_colorbuffer_state &col = ctx->Color;
  if (st.EnabledInEffect) {
    const unsigned back = st.BackFace;
    cc[0] |= intel_flag(cc_unit::stencil_enable) | stencil_face_bits(st, 0, kFrontStencil);
    // Only the low eight mask bits count: a mask of 0x100 alone enables no writes. The back mask
    // matters only while two-sided stencil is in effect.
    if (st.WriteMask[0] & 0xff || (st.TwoSideInEffect && st.WriteMask[back] & 0xff))
      cc[0] |= intel_flag(cc_unit::stencil_write_enable);
    cc[1] |= intel_pack(cc_unit::stencil_ref, uint32_t(st.Ref[0])) |
             intel_pack(cc_unit::stencil_test_mask, st.ValueMask[0]) |
             intel_pack(cc_unit::stencil_write_mask, st.WriteMask[0]);
    if (st.TwoSideInEffect) {
      cc[0] |= intel_flag(cc_unit::two_sided_stencil_enable) | stencil_face_bits(st, back, kBackStencil);
      cc[1] |= intel_pack(cc_unit::back_stencil_ref, uint32_t(st.Ref[back]));
      cc[2] |= intel_pack(cc_unit::back_stencil_test_mask, st.ValueMask[back]) |
               intel_pack(cc_unit::back_stencil_write_mask, st.WriteMask[back]);
    }
  }
  // A logic op other than GL_COPY shuts out the blend branch, so the unit never has both enabled.
  // GL_COPY passes the source through and needs no logic op here.
  if (col.ColorLogicOpEnabled && col.LogicOp != GL_COPY) {
    cc[2] |= intel_flag(cc_unit::logic_op_enable);
    cc[5] |= intel_pack(cc_unit::logic_op_func, uint32_t(intel_logic_op_to_hw(col.LogicOp)));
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
    // GL's min and max compare unweighted colours, so the application's factors are dropped. This
    // comes after the alpha substitution and overrides it.
    if (is_min_max(eq_rgb))
      src_rgb = dst_rgb = GL_ONE;
    if (is_min_max(eq_a))
      src_a = dst_a = GL_ONE;
    cc[6] |= intel_pack(cc_unit::blend_func, brw_translate_blend_equation(eq_rgb)) |
             intel_pack(cc_unit::src_blend_factor, brw_translate_blend_factor(src_rgb)) |
             intel_pack(cc_unit::dst_blend_factor, brw_translate_blend_factor(dst_rgb));
    cc[5] |= intel_pack(cc_unit::alpha_blend_func, brw_translate_blend_equation(eq_a)) |
             intel_pack(cc_unit::alpha_src_blend_factor, brw_translate_blend_factor(src_a)) |
             intel_pack(cc_unit::alpha_dst_blend_factor, brw_translate_blend_factor(dst_a));
    cc[3] |= intel_flag(cc_unit::blend_enable);
    // The comparison uses the rewritten factors: without destination alpha, GL_DST_ALPHA for
    // colour and GL_ONE for alpha are both GL_ONE and need no separate alpha blending.
    if (src_a != src_rgb || dst_a != dst_rgb || eq_a != eq_rgb)
      cc[3] |= intel_flag(cc_unit::independent_alpha_blend_enable);
  }
  // The test belongs either to the fragment program or to this unit, so it is left off here when
  // the program does it.
  if (col.AlphaEnabled && !brw_alpha_test_in_program(brw)) {
    cc[3] |= intel_flag(cc_unit::alpha_test_enable) |
             intel_pack(cc_unit::alpha_test_func, uint32_t(intel_translate_compare_func(col.AlphaFunc)));
    cc[7] |= intel_pack(cc_unit::alpha_ref, brw_float_to_ubyte(col.AlphaRef));
  }
  if (col.DitherFlag)
    cc[5] |= intel_flag(cc_unit::dither_enable);
  if (ctx->Depth.Test) {
    cc[2] |= intel_flag(cc_unit::depth_test_enable) |
             intel_pack(cc_unit::depth_func, uint32_t(intel_translate_compare_func(ctx->Depth.Func)));
    // Nested under the test because GL leaves the depth buffer untouched while depth testing is
    // disabled.
    if (ctx->Depth.Mask)
      cc[2] |= intel_flag(cc_unit::depth_write_enable);
  }
  if ((INTEL_DEBUG & DEBUG_STATS) || brw->intel.active_occlusion_queries)
    cc[5] |= intel_flag(cc_unit::statistics_enable);
  // This is the buffer's last known address; the relocation recorded in brw_upload_cc_unit lets
  // the kernel correct it if the buffer moves.
  if (brw->cc_viewport_bo)
    cc[4] = intel_pack_address(cc_unit::cc_viewport, uint32_t(brw->cc_viewport_bo->offset64));
}

}  // namespace

uint32_t brw_translate_blend_factor(GLenum factor) { return lookup(kBlendFactors, factor); }
uint32_t brw_translate_blend_equation(GLenum mode) { return lookup(kBlendEquations, mode); }

void brw_upload_cc_viewport(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  using vp = PKT_CC_VIEWPORT;
  float range[vp::least] = {};
  // GL allows a reversed depth range, so the ends are sorted: near 0.8 and far 0.2 give a minimum
  // of 0.2 and a maximum of 0.8.
  range[vp::min_depth.word] = ctx->Transform.DepthClamp ? std::min(ctx->Viewport.Near, ctx->Viewport.Far) : 0.0f;
  range[vp::max_depth.word] = ctx->Transform.DepthClamp ? std::max(ctx->Viewport.Near, ctx->Viewport.Far) : 1.0f;
  drm_intel_bo *old = brw->cc_viewport_bo;
  drm_intel_bo *bo = brw_state_cache_upload_struct(&brw->state_cache, BRW_CC_VP, range, sizeof(range));
  if (!bo)
    brw_upload_failed(brw, "uploading state");
  // Compared before the old reference is released. That release happens even when both pointers
  // are equal, so it counts on the upload returning a reference of its own.
  if (bo != old)
    brw->cache_dirty |= CACHE_NEW_CC_VP;
  brw_release_bo(&brw->cc_viewport_bo);
  brw->cc_viewport_bo = bo;
}

// The new range is read from the context, not from the arguments. Without depth clamp the viewport
// is fixed at 0 to 1, so a range change has no effect on it.
void brw_depth_range_hook(gl_context *ctx, GLclampd, GLclampd) {
  if (ctx->Transform.DepthClamp)
    brw_upload_cc_viewport(brw_context(ctx));
}

void brw_depth_clamp_enable_hook(gl_context *ctx, GLenum cap, GLboolean) {
  if (cap == GL_DEPTH_CLAMP)
    brw_upload_cc_viewport(brw_context(ctx));
}

static void brw_prepare_cc_unit(brw_context_record *brw) { brw_add_validated_bo(brw, brw->cc_viewport_bo); }

void brw_upload_cc_unit(brw_context_record *brw) {
  // Assembled locally so that the OR steps never read back from the state memory, which is written
  // once by the copy below.
  uint32_t cc[8] = {};
  fill_cc_unit(brw, cc);
  void *state = brw_alloc_indirect_state(brw, sizeof(cc), 64, &brw->cc_unit_bo, &brw->cc_unit_offset);
  if (!state)
    return;
  std::memcpy(state, cc, sizeof(cc));
  brw->cache_dirty |= CACHE_NEW_CC_UNIT;
  // The relocation names the byte position of the address word: with the unit at offset 128 and
  // the address in word 4, that is 144.
  if (brw->cc_viewport_bo)
    drm_intel_bo_emit_reloc(brw->cc_unit_bo, brw->cc_unit_offset + 4 * cc_unit::cc_viewport.word, brw->cc_viewport_bo,
                            0, DOMAIN_INSTRUCTION, 0);
}

void brw_emit_blend_constant_color(brw_context_record *brw) {
  uint32_t words[5] = {intel_header<PKT_3DSTATE_CONSTANT_COLOR>()};
  // Copies the float bits unchanged; assigning the floats to the words would convert them to
  // integers.
  std::memcpy(&words[1], brw->intel.ctx.Color.BlendColor, 4 * sizeof(float));
  brw_emit_if_changed(brw, words, sizeof(words));
}

// The framebuffer decides whether the stencil test is in effect and
// whether the destination has alpha.
const brw_state_atom brw_cc_unit = {
    .core_mask = _NEW_COLOR | _NEW_DEPTH | _NEW_STENCIL | _NEW_BUFFERS,
    .brw_mask = BRW_NEW_BATCH,
    .cache_mask = CACHE_NEW_CC_VP,
    .prepare = brw_prepare_cc_unit,
    .emit = brw_upload_cc_unit,
};
const brw_state_atom brw_blend_constant_color = {
    .core_mask = _NEW_COLOR,
    .brw_mask = BRW_NEW_CONTEXT,
    .emit = brw_emit_blend_constant_color,
};

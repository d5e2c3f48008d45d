// Generation 6's blend, depth-stencil and colour-calculator state blocks
// and the command that points at them.
#include <bit>
#include <algorithm>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_state.h"
#include "main/errors.h"

namespace {

// Used as raw bytes to find a cached colour-calculator block. It holds just the values packed into
// that block, so unrelated colour or stencil changes can reuse an earlier one.
struct gen6_color_calc_key {
  float blend_color[4];
  float alpha_ref;
  uint8_t front_ref, back_ref;
  uint8_t pad[2];
};
// Five floats, two reference bytes and two of padding make 24 bytes, with none hidden.
static_assert(sizeof(gen6_color_calc_key) == 6 * 4);

// Raw-byte key for the blend block of all draw buffers. The masks are stored per buffer, while one
// set of equations and factors serves every buffer that blends.
struct gen6_blend_key {
  uint8_t blend_enabled, alpha_enabled, dither;
  uint8_t color_mask[BRW_MAX_DRAW_BUFFERS][4];
  uint8_t pad;
  GLenum logic_op, eq_rgb, eq_a, src_rgb, src_a, dst_rgb, dst_a, alpha_func;
};
// Three flags, 32 mask bytes for eight draw buffers, one byte of padding and eight enums make 68
// bytes. A different `BRW_MAX_DRAW_BUFFERS` would fail here, and `blend_enabled` would need
// another look too, as it has eight bits.
static_assert(sizeof(gen6_blend_key) == 17 * 4);

// In the paired arrays, entry 0 is the front face and entry 1 the back face. The back entries stay
// zero unless the stencil test is two-sided.
struct gen6_depth_stencil_key {
  GLenum depth_func;
  uint8_t depth_test, depth_mask, stencil, two_sided;
  GLenum func[2], fail[2], depth_fail[2], pass[2];
  uint8_t write_mask[2], test_mask[2];
};
// One enum, four flags, eight enums and four mask bytes make 44 bytes.
static_assert(sizeof(gen6_depth_stencil_key) == 11 * 4);

// GL ignores the blend factors for these two equations, and the blend upload uses this test to
// replace them.
bool is_min_max(GLenum mode) { return mode == GL_MIN || mode == GL_MAX; }

uint32_t compare(GLenum func) { return uint32_t(intel_translate_compare_func(func)); }
uint32_t stencil_op(GLenum op) { return uint32_t(intel_stencil_op_to_hw(op)); }

}  // namespace

// Collects the blend colour and the alpha and stencil reference values, packs them into six dwords
// and passes both key and dwords to the state cache. The resulting buffer is kept in
// `color_calc_state_bo`.
void gen6_upload_color_calc_state(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const gl_stencil_state &st = ctx->Stencil;
  gen6_color_calc_key key;
  std::memset(&key, 0, sizeof key);
  std::memcpy(key.blend_color, ctx->Color.BlendColor, sizeof key.blend_color);
  // The reference stays zero while the alpha test is off, so changing an unused value does not
  // create another block. The stencil references below follow the same rule.
  if (ctx->Color.AlphaEnabled)
    key.alpha_ref = ctx->Color.AlphaRef;
  if (st.EnabledInEffect) {
    key.front_ref = uint8_t(st.Ref[0]);
    // `BackFace` gives the index of the stencil state used for back faces, so it must be looked up
    // rather than assumed to be 1.
    if (st.TwoSideInEffect)
      key.back_ref = uint8_t(st.Ref[st.BackFace]);
  }

  using cc = PKT_COLOR_CALC_STATE;
  uint32_t state[6] = {};
  state[0] = intel_pack(cc::stencil_ref, key.front_ref) | intel_pack(cc::back_stencil_ref, key.back_ref);
  state[1] = intel_pack(cc::alpha_ref, brw_float_to_ubyte(key.alpha_ref));
  // The blend colour is stored as raw float bits, one channel per dword, not converted to bytes as
  // the alpha reference is.
  state[cc::constant_red.word] = std::bit_cast<uint32_t>(key.blend_color[0]);
  state[cc::constant_green.word] = std::bit_cast<uint32_t>(key.blend_color[1]);
  state[cc::constant_blue.word] = std::bit_cast<uint32_t>(key.blend_color[2]);
  state[cc::constant_alpha.word] = std::bit_cast<uint32_t>(key.blend_color[3]);
  gen6_cache_state(brw, BRW_COLOR_CALC_STATE, &key, sizeof key, state, sizeof state, &brw->color_calc_state_bo);
}

// Builds two dwords for each draw buffer from one key. The choice per buffer is a logic op,
// blending or neither; the alpha test, dithering and channel masks are then added in all three
// cases.
void gen6_upload_blend_state(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const gl_colorbuffer_state &col = ctx->Color;
  gen6_blend_key key;
  std::memset(&key, 0, sizeof key);
  key.blend_enabled = uint8_t(col.BlendEnabled);
  // When the fragment program performs the alpha test itself, the fixed-function one is left off
  // so that it does not run twice.
  key.alpha_enabled = col.AlphaEnabled && !brw_alpha_test_in_program(brw);
  key.dither = col.DitherFlag;
  std::memcpy(key.color_mask, col.ColorMask, sizeof key.color_mask);
  // GL_COPY stands for having no logic op, since it passes the source through unchanged; the loop
  // below tests for it.
  key.logic_op = col.LogicOpInEffect ? col.LogicOp : GL_COPY;
  // Equations and factors stay zero when no buffer blends, so states that differ only in unused
  // blend settings share a key.
  if (key.blend_enabled) {
    key.eq_rgb = col.BlendEquationRGB;
    key.eq_a = col.BlendEquationA;
    key.src_rgb = col.BlendSrcRGB;
    key.src_a = col.BlendSrcA;
    key.dst_rgb = col.BlendDstRGB;
    key.dst_a = col.BlendDstA;
  }
  if (key.alpha_enabled)
    key.alpha_func = col.AlphaFunc;

  using blend = PKT_BLEND_STATE;
  uint32_t state[BRW_MAX_DRAW_BUFFERS][2] = {};
  for (unsigned k = 0; k < BRW_MAX_DRAW_BUFFERS; k++) {
    uint32_t *w = state[k];
    // A logic op takes precedence: blending is not programmed for a buffer that uses one.
    if (key.logic_op != GL_COPY) {
      w[1] |= intel_flag(blend::logic_op_enable) |
              intel_pack(blend::logic_op_func, uint32_t(intel_logic_op_to_hw(key.logic_op)));
    } else if (key.blend_enabled >> k & 1) {
      GLenum src_rgb = key.src_rgb, dst_rgb = key.dst_rgb, src_a = key.src_a, dst_a = key.dst_a;
      // Factors are replaced by GL_ONE for min and max, for colour and alpha separately. With
      // GL_MAX and a source factor of GL_SRC_ALPHA, the block gets GL_ONE.
      if (is_min_max(key.eq_rgb))
        src_rgb = dst_rgb = GL_ONE;
      if (is_min_max(key.eq_a))
        src_a = dst_a = GL_ONE;
      w[0] |= intel_flag(blend::blend_enable) |
              intel_pack(blend::blend_func, brw_translate_blend_equation(key.eq_rgb)) |
              intel_pack(blend::src_blend_factor, brw_translate_blend_factor(src_rgb)) |
              intel_pack(blend::dst_blend_factor, brw_translate_blend_factor(dst_rgb)) |
              intel_pack(blend::alpha_blend_func, brw_translate_blend_equation(key.eq_a)) |
              intel_pack(blend::alpha_src_blend_factor, brw_translate_blend_factor(src_a)) |
              intel_pack(blend::alpha_dst_blend_factor, brw_translate_blend_factor(dst_a));
      // The comparison uses the replaced factors. If both equations are GL_MIN, differing factors
      // in the GL state no longer matter and the separate alpha path stays off.
      if (src_a != src_rgb || dst_a != dst_rgb || key.eq_a != key.eq_rgb)
        w[0] |= intel_flag(blend::independent_alpha_blend_enable);
    }
    if (key.alpha_enabled)
      w[1] |= intel_flag(blend::alpha_test_enable) | intel_pack(blend::alpha_test_func, compare(key.alpha_func));
    if (key.dither)
      w[1] |= intel_flag(blend::dither_enable);
    const uint8_t *mask = key.color_mask[k];
    // The GL mask says which channels may be written and the hardware bits say which may not, so
    // each one is inverted.
    w[1] |= intel_pack(blend::write_disable_red, !mask[0]) | intel_pack(blend::write_disable_green, !mask[1]) |
            intel_pack(blend::write_disable_blue, !mask[2]) | intel_pack(blend::write_disable_alpha, !mask[3]);
  }
  gen6_cache_state(brw, BRW_BLEND_STATE, &key, sizeof key, state, sizeof state, &brw->blend_state_bo);
}

// Packs three dwords: stencil operations, stencil masks and depth test. Dwords belonging to a
// disabled test stay zero, in both the key and the block.
void gen6_upload_depth_stencil_state(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const gl_stencil_state &st = ctx->Stencil;
  gen6_depth_stencil_key key;
  std::memset(&key, 0, sizeof key);
  key.depth_test = ctx->Depth.Test;
  // GL writes no depth while the depth test is off, so the write mask is taken only with the test
  // on.
  if (key.depth_test) {
    key.depth_func = ctx->Depth.Func;
    key.depth_mask = ctx->Depth.Mask;
  }
  key.stencil = st.EnabledInEffect;
  if (key.stencil) {
    key.two_sided = st.TwoSideInEffect;
    // Maps the key's front and back entries to the GL stencil arrays; the front is index 0 and the
    // back is whichever index `BackFace` selects.
    const unsigned faces[2] = {0, st.BackFace};
    for (unsigned i = 0; i < (key.two_sided ? 2u : 1u); i++) {
      const unsigned f = faces[i];
      key.func[i] = st.Function[f];
      key.fail[i] = st.FailFunc[f];
      key.depth_fail[i] = st.ZFailFunc[f];
      key.pass[i] = st.ZPassFunc[f];
      key.write_mask[i] = uint8_t(st.WriteMask[f]);
      key.test_mask[i] = uint8_t(st.ValueMask[f]);
    }
  }

  using ds = PKT_DEPTH_STENCIL_STATE;
  uint32_t state[3] = {};
  if (key.stencil) {
    // One write enable serves both faces, so it is set if either face has a nonzero write mask.
    // The back mask counts only when the test is two-sided.
    state[0] = intel_flag(ds::stencil_enable) | intel_pack(ds::stencil_func, compare(key.func[0])) |
               intel_pack(ds::stencil_fail_op, stencil_op(key.fail[0])) |
               intel_pack(ds::stencil_depth_fail_op, stencil_op(key.depth_fail[0])) |
               intel_pack(ds::stencil_pass_op, stencil_op(key.pass[0])) |
               intel_pack(ds::stencil_write_enable, key.write_mask[0] || (key.two_sided && key.write_mask[1]));
    state[1] =
        intel_pack(ds::stencil_test_mask, key.test_mask[0]) | intel_pack(ds::stencil_write_mask, key.write_mask[0]);
    if (key.two_sided) {
      state[0] |= intel_flag(ds::two_sided_stencil_enable) | intel_pack(ds::back_stencil_func, compare(key.func[1])) |
                  intel_pack(ds::back_stencil_fail_op, stencil_op(key.fail[1])) |
                  intel_pack(ds::back_stencil_depth_fail_op, stencil_op(key.depth_fail[1])) |
                  intel_pack(ds::back_stencil_pass_op, stencil_op(key.pass[1]));
      state[1] |= intel_pack(ds::back_stencil_test_mask, key.test_mask[1]) |
                  intel_pack(ds::back_stencil_write_mask, key.write_mask[1]);
    }
  }
  if (key.depth_test)
    state[2] = intel_flag(ds::depth_test_enable) | intel_pack(ds::depth_func, compare(key.depth_func)) |
               intel_pack(ds::depth_write_enable, key.depth_mask);
  gen6_cache_state(brw, BRW_DEPTH_STENCIL_STATE, &key, sizeof key, state, sizeof state, &brw->depth_stencil_state_bo);
}

// Lists the three blocks for validation before the command that points at them is emitted. The
// three upload functions must run first, or the buffers listed here would be out of date.
void gen6_prepare_cc_state_pointers(brw_context_record *brw) {
  brw_add_validated_bo(brw, brw->blend_state_bo);
  brw_add_validated_bo(brw, brw->depth_stencil_state_bo);
  brw_add_validated_bo(brw, brw->color_calc_state_bo);
}

// Emits one command with a pointer to each of the three blocks. The pointers must follow the
// packet's dword order: blend, depth-stencil, then colour calculator. Each carries its own valid
// bit, packed with the address.
void gen6_emit_cc_state_pointers(brw_context_record *brw) {
  using ptrs = PKT_3DSTATE_CC_STATE_POINTERS;
  intel_batch *batch = brw->intel.batch;
  intel_batch_begin(batch, ptrs::most, false);
  intel_batch_emit(batch, intel_header<ptrs>());
  gen6_emit_pointer(batch, brw->blend_state_bo, intel_flag(ptrs::blend_state_valid));
  gen6_emit_pointer(batch, brw->depth_stencil_state_bo, intel_flag(ptrs::depth_stencil_state_valid));
  gen6_emit_pointer(batch, brw->color_calc_state_bo, intel_flag(ptrs::color_calc_state_valid));
  intel_batch_advance(batch);
}

// The draw buffers decide who runs the alpha test.
const brw_state_atom brw_gen6_blend_state = {.core_mask = _NEW_COLOR | _NEW_BUFFERS,
                                             .prepare = gen6_upload_blend_state};
// The framebuffer's stencil bits decide whether the stencil test is in
// effect.
const brw_state_atom brw_gen6_color_calc_state = {
    .core_mask = _NEW_COLOR | _NEW_STENCIL | _NEW_BUFFERS,
    .prepare = gen6_upload_color_calc_state,
};
// The framebuffer is a dependency because its depth and stencil bits can change which tests are in
// effect.
const brw_state_atom brw_gen6_depth_stencil_state = {
    .core_mask = _NEW_DEPTH | _NEW_STENCIL | _NEW_BUFFERS,
    .prepare = gen6_upload_depth_stencil_state,
};
// Runs again when one of the three cached blocks changes, and in each new batch because the
// command is part of the batch. It has to follow the three block atoms so that it sees their
// current buffers.
const brw_state_atom brw_gen6_cc_state_pointers = {
    .brw_mask = BRW_NEW_BATCH,
    .cache_mask = CACHE_NEW_BLEND_STATE | CACHE_NEW_DEPTH_STENCIL_STATE | CACHE_NEW_COLOR_CALC_STATE,
    .prepare = gen6_prepare_cc_state_pointers,
    .emit = gen6_emit_cc_state_pointers,
};

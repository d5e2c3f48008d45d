// ATI fragment shaders over spans: each live fragment runs the current
// shader's passes with its registers on the stack, and register 0 becomes
// the fragment's colour.
#include <algorithm>
#include <cstring>

#include "main/mtypes.h"
#include "program/atifragshader.h"
#include "swrast/swrast.h"

namespace {

using vec4 = float[4];

// Both ends are inclusive.
bool in_range(GLuint value, GLuint first, GLuint last) { return value >= first && value <= last; }

// Needed for the alpha part only; a colour dot product reaches dot_product through the default
// case of component_op, which yields the same value for all three channels.
bool is_dot(GLenum op) { return op == GL_DOT2_ADD_ATI || op == GL_DOT3_ATI || op == GL_DOT4_ATI; }

// The inputs an arithmetic argument can name, for one fragment.
struct fragment_inputs {
  // Points at the registers being written, so an instruction sees the results of those before it.
  const vec4 *regs;
  const vec4 *constants;
  const float *primary;
  const float *secondary;
};

// Fetches one argument in three steps: select the source, replicate a channel, apply the
// modifiers. An index that matches no source reads as zeros. optype is 0 for the colour part and 1
// for the alpha part.
void fetch_argument(const fragment_inputs &in, const ati_fs_source &src, unsigned optype, float out[4]) {
  static constexpr float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f}, one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float *value = zero;
  if (in_range(src.Index, GL_REG_0_ATI, GL_REG_5_ATI))
    value = in.regs[src.Index - GL_REG_0_ATI];
  else if (in_range(src.Index, GL_CON_0_ATI, GL_CON_7_ATI))
    value = in.constants[src.Index - GL_CON_0_ATI];
  else if (src.Index == GL_ONE)
    value = one;
  else if (src.Index == GL_PRIMARY_COLOR_ARB)
    value = in.primary;
  else if (src.Index == GL_SECONDARY_INTERPOLATOR_ATI)
    value = in.secondary;
  memcpy(out, value, 4 * sizeof(float));

  int component = -1;
  switch (src.ArgRep) {
  case GL_RED: component = 0; break;
  case GL_GREEN: component = 1; break;
  case GL_BLUE: component = 2; break;
  case GL_ALPHA: component = 3; break;
  default: break;
  }
  // With GL_BLUE, a source of (0.1, 0.2, 0.3, 0.4) becomes 0.3 in all channels for colour. The
  // alpha part changes only channel 3, the one its component operations read.
  if (component >= 0) {
    const float v = value[component];
    if (optype == 0)
      out[0] = out[1] = out[2] = out[3] = v;
    else
      out[3] = v;
  }
  // The modifiers do not commute, so their order matters: 0.25 with all four set goes to 0.75,
  // 0.25, 0.5 and finally -0.5.
  for (int c = 0; c < 4; c++) {
    float x = out[c];
    if (src.ArgMod & GL_COMP_BIT_ATI)
      x = 1.0f - x;
    if (src.ArgMod & GL_BIAS_BIT_ATI)
      x = x - 0.5f;
    if (src.ArgMod & GL_2X_BIT_ATI)
      x = 2.0f * x;
    if (src.ArgMod & GL_NEGATE_BIT_ATI)
      x = -x;
    out[c] = x;
  }
}

// The two-component form adds the blue channel of the third argument to the product of red and
// green.
float dot_product(GLenum op, const vec4 *a) {
  switch (op) {
  case GL_DOT3_ATI: return a[0][0] * a[1][0] + a[0][1] * a[1][1] + a[0][2] * a[1][2];
  case GL_DOT4_ATI: return a[0][0] * a[1][0] + a[0][1] * a[1][1] + a[0][2] * a[1][2] + a[0][3] * a[1][3];
  default: return a[0][0] * a[1][0] + a[0][1] * a[1][1] + a[2][2];  // GL_DOT2_ADD_ATI
  }
}

float component_op(GLenum op, const vec4 *a, int c) {
  switch (op) {
  case GL_MOV_ATI: return a[0][c];
  case GL_ADD_ATI: return a[0][c] + a[1][c];
  case GL_SUB_ATI: return a[0][c] - a[1][c];
  case GL_MUL_ATI: return a[0][c] * a[1][c];
  case GL_MAD_ATI: return a[0][c] * a[1][c] + a[2][c];
  case GL_LERP_ATI: return a[0][c] * a[1][c] + (1.0f - a[0][c]) * a[2][c];
  // The comparisons differ at the threshold: exactly 0.5 picks the second argument here, while
  // exactly 0 picks the first in GL_CND0_ATI.
  case GL_CND_ATI: return a[2][c] > 0.5f ? a[0][c] : a[1][c];
  case GL_CND0_ATI: return a[2][c] >= 0.0f ? a[0][c] : a[1][c];
  default: return dot_product(op, a);
  }
}

// Loads registers before a pass's arithmetic, either with the swizzled coordinates themselves or
// with a texel fetched at level 0 from unit r. A register without a valid setup operation keeps
// its value, so results of the first pass carry over into the second.
void run_setup(gl_context *ctx, const ati_fs_setup *setup, const vec4 *first_pass, const vec4 *texcoords, vec4 *regs) {
  for (unsigned r = 0; r < ATI_MAX_REGISTERS; r++) {
    const ati_fs_setup &s = setup[r];
    if (s.Opcode != ATI_FRAGMENT_SHADER_PASS_OP && s.Opcode != ATI_FRAGMENT_SHADER_SAMPLE_OP)
      continue;
    const float *source;
    // Register sources come from the snapshot, not from regs, because earlier turns of this loop
    // may already have overwritten them.
    if (in_range(s.Src, GL_REG_0_ATI, GL_REG_5_ATI))
      source = first_pass[s.Src - GL_REG_0_ATI];
    else if (s.Src >= GL_TEXTURE0_ARB && s.Src - GL_TEXTURE0_ARB < ATI_MAX_TEXCOORDS)
      source = texcoords[s.Src - GL_TEXTURE0_ARB];
    else
      continue;
    float coords[4];
    _swrast_ati_apply_swizzle(source, s.Swizzle, coords);
    if (s.Opcode == ATI_FRAGMENT_SHADER_PASS_OP)
      memcpy(regs[r], coords, sizeof(coords));
    else
      _swrast_program_texel_at_lod(ctx, coords, 0.0f, r, regs[r]);
  }
}

// Runs the colour and alpha halves of one instruction as a pair; an opcode of 0 means that half is
// absent.
void run_instruction(const ati_fs_instruction &insn, const fragment_inputs &in, vec4 *regs) {
  // Zeroed so that arguments beyond ArgCount read as 0.
  float args[2][3][4] = {};
  float result[2][4] = {};
  for (unsigned optype = 0; optype < 2; optype++) {
    if (!insn.Opcode[optype])
      continue;
    const GLuint count = std::min<GLuint>(insn.ArgCount[optype], 3);
    for (GLuint k = 0; k < count; k++)
      fetch_argument(in, insn.SrcReg[optype][k], optype, args[optype][k]);
  }
  if (insn.Opcode[0])
    for (int c = 0; c < 3; c++)
      result[0][c] = component_op(insn.Opcode[0], args[0], c);
  // An alpha dot product works on the colour arguments, since it needs their red, green and blue.
  // Without a colour opcode those are still zero, and so is the result.
  const bool alpha_dot = is_dot(insn.Opcode[1]);
  if (insn.Opcode[1])
    result[1][3] = alpha_dot ? dot_product(insn.Opcode[1], args[0]) : component_op(insn.Opcode[1], args[1], 3);

  // Both parts read their arguments before either writes.
  const ati_fs_dest &colour = insn.DstReg[0];
  const ati_fs_dest &alpha = insn.DstReg[1];
  if (insn.Opcode[0] && in_range(colour.Index, GL_REG_0_ATI, GL_REG_5_ATI))
    _swrast_ati_apply_dst_mod(false, colour.DstMod, colour.DstMask, result[0], regs[colour.Index - GL_REG_0_ATI]);
  // An alpha dot product also takes its scale and saturation from the colour destination. A
  // destination outside the six registers discards the result.
  if (insn.Opcode[1] && in_range(alpha.Index, GL_REG_0_ATI, GL_REG_5_ATI))
    _swrast_ati_apply_dst_mod(true, alpha_dot ? colour.DstMod : alpha.DstMod, 0, result[1],
                              regs[alpha.Index - GL_REG_0_ATI]);
}

}  // namespace

void _swrast_ati_apply_swizzle(const float coords[4], GLenum swizzle, float out[4]) {
  const float s = coords[0], t = coords[1], r = coords[2];
  // A zero q is replaced by a tiny value so the projective forms do not divide by zero. With
  // GL_SWIZZLE_STQ_DQ_ATI, (2, 4, 0, 2) gives (1, 2, 0.5, 0).
  const float q = coords[3] == 0.0f ? 1e-9f : coords[3];
  switch (swizzle) {
  case GL_SWIZZLE_STQ_ATI: out[0] = s, out[1] = t, out[2] = coords[3], out[3] = 0.0f; break;
  case GL_SWIZZLE_STR_DR_ATI: out[0] = s / r, out[1] = t / r, out[2] = 1.0f / r, out[3] = 0.0f; break;
  case GL_SWIZZLE_STQ_DQ_ATI: out[0] = s / q, out[1] = t / q, out[2] = 1.0f / q, out[3] = 0.0f; break;
  case GL_SWIZZLE_STRQ_ATI: memcpy(out, coords, 4 * sizeof(float)); break;
  case GL_SWIZZLE_STRQ_DQ_ATI: out[0] = s / q, out[1] = t / q, out[2] = r / q, out[3] = 1.0f; break;
  default: out[0] = s, out[1] = t, out[2] = r, out[3] = 0.0f; break;  // GL_SWIZZLE_STR_ATI
  }
}

// Scales, clamps and writes a result. The alpha part touches only dst[3] and ignores the mask; the
// colour part leaves dst[3] and the masked-out channels as they were.
void _swrast_ati_apply_dst_mod(bool alpha_part, GLuint mod, GLuint mask, const float value[4], float dst[4]) {
  float scale = 1.0f;
  // The saturate bit is removed first, as it can be combined with a scale and would keep the cases
  // from matching.
  switch (mod & ~GLuint(GL_SATURATE_BIT_ATI)) {
  case GL_2X_BIT_ATI: scale = 2.0f; break;
  case GL_4X_BIT_ATI: scale = 4.0f; break;
  case GL_8X_BIT_ATI: scale = 8.0f; break;
  case GL_HALF_BIT_ATI: scale = 0.5f; break;
  case GL_QUARTER_BIT_ATI: scale = 0.25f; break;
  case GL_EIGHTH_BIT_ATI: scale = 0.125f; break;
  default: break;
  }
  const bool saturate = mod & GL_SATURATE_BIT_ATI;
  // Scaling comes before clamping: 0.6 doubled is 1.2, which saturates to 1 but is otherwise kept,
  // the plain limit being 8 either way.
  const auto finish = [&](float x) {
    return saturate ? std::clamp(x * scale, 0.0f, 1.0f) : std::clamp(x * scale, -8.0f, 8.0f);
  };
  if (alpha_part) {
    dst[3] = finish(value[3]);
    return;
  }
  // An empty mask means that all three colour channels are written.
  if (!mask)
    mask = GL_RED_BIT_ATI | GL_GREEN_BIT_ATI | GL_BLUE_BIT_ATI;
  static constexpr GLuint bits[3] = {GL_RED_BIT_ATI, GL_GREEN_BIT_ATI, GL_BLUE_BIT_ATI};
  for (int c = 0; c < 3; c++)
    if (mask & bits[c])
      dst[c] = finish(value[c]);
}

// Resolves the constants once for the span, then runs setup and arithmetic pass by pass for each
// live fragment. Without a shader that has a first pass, the span is left untouched.
void _swrast_run_ati_fragment_shader_span(gl_context *ctx, sw_span *span) {
  const gl_ati_fragment_shader_state &state = ctx->ATIFragmentShader;
  const ati_fragment_shader_object *shader = state.Current;
  if (!shader || !shader->Instructions[0] || !shader->SetupInst[0])
    return;
  sw_span_arrays *a = span->arrays;

  float constants[ATI_MAX_CONSTANTS][4];
  // A constant defined in the shader takes precedence over the global one of the same index.
  for (unsigned i = 0; i < ATI_MAX_CONSTANTS; i++)
    memcpy(constants[i], (shader->LocalConstDef & (1u << i)) ? shader->Constants[i] : state.GlobalConstants[i],
           sizeof(constants[i]));
  const unsigned passes = std::min<unsigned>(std::max<unsigned>(shader->NumPasses, 1), ATI_MAX_PASSES);

  for (GLuint j = 0; j < span->end; j++) {
    if (!a->live[j])
      continue;
    // Fresh zeroed registers keep one fragment's values from leaking into the next.
    float regs[ATI_MAX_REGISTERS][4] = {};
    float first_pass[ATI_MAX_REGISTERS][4] = {};
    vec4 texcoords[ATI_MAX_TEXCOORDS];
    for (unsigned u = 0; u < ATI_MAX_TEXCOORDS; u++)
      memcpy(texcoords[u], a->attribs[FRAG_ATTRIB_TEX0 + u][j], sizeof(texcoords[u]));
    const fragment_inputs in{regs, constants, a->attribs[FRAG_ATTRIB_COL0][j], a->attribs[FRAG_ATTRIB_COL1][j]};
    for (unsigned pass = 0; pass < passes; pass++) {
      if (!shader->Instructions[pass] || !shader->SetupInst[pass])
        break;
      // The snapshot has to be taken before the second setup, which reads first-pass results while
      // replacing registers.
      if (pass == 1)
        memcpy(first_pass, regs, sizeof(regs));
      run_setup(ctx, shader->SetupInst[pass], first_pass, texcoords, regs);
      const unsigned count = std::min<unsigned>(shader->NumArithInstr[pass], ATI_MAX_INSTRUCTIONS);
      for (unsigned i = 0; i < count; i++)
        run_instruction(shader->Instructions[pass][i], in, regs);
    }
    // Written only after the last pass, because the primary colour input points at this same
    // storage.
    memcpy(a->attribs[FRAG_ATTRIB_COL0][j], regs[0], sizeof(regs[0]));
  }
  // The colours are final: interpolating the primary colour again would
  // overwrite them.
  span->interp_flags &= ~SW_RGBA;
  // Later stages such as the alpha test now read the per-fragment colours instead of the
  // interpolants.
  span->array_flags |= SW_RGBA;
}

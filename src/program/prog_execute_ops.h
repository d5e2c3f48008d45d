// What the per-element and the batch interpreter share besides the
// opcodes' arithmetic (program/prog_opcode_compute.h): condition codes,
// conversions and texel fetches, so that both give the same bits.
#ifndef VORN_PROGRAM_PROG_EXECUTE_OPS_H
#define VORN_PROGRAM_PROG_EXECUTE_OPS_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "program/prog_execute.h"
#include "program/prog_instruction.h"

namespace prog_ops {

// Whether a condition code passes the test an instruction names.
inline bool condition_code_matches(uint32_t mask, uint32_t code) {
  switch (mask) {
  case COND_GT: return code == COND_GT;
  case COND_EQ: return code == COND_EQ;
  case COND_LT: return code == COND_LT;
  case COND_GE: return code == COND_GT || code == COND_EQ;
  case COND_LE: return code == COND_EQ || code == COND_LT;
  case COND_NE: return code != COND_EQ;
  case COND_FL: return false;
  default: return true;  // TR, and values without a test
  }
}

// Clamp that maps NaN to the lower bound, so conversions that follow stay
// in range.
inline float clampf(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

inline uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }
inline float float_of(uint32_t u) { return std::bit_cast<float>(u); }

inline float saturate(float v) { return std::max(std::min(v, 1.0f), 0.0f); }

// A texture instruction other than TXD: its unit, and whether it samples
// with the span's derivatives.
struct texel_path {
  unsigned unit;
  bool derivs;
};

// Any interpolated input has derivatives; the window position (input 0)
// has none of x and y.
inline texel_path texel_path_of(const prog_exec_machine *m, const prog_insn &insn) {
  const uint32_t field = insn.TexSrcUnit;
  const unsigned unit = field < PROG_EXEC_SAMPLERS && m->sampler_units ? m->sampler_units[field] : field;
  const prog_src_register &src = insn.SrcReg[0];
  const bool has_derivs = m->derivative_count != 0 && (m->element_inputs || m->fragment_inputs) &&
                          src.File == PROGRAM_INPUT && !src.RelAddr && src.Index > 0 &&
                          uint32_t(src.Index) < m->derivative_count;
  return {unit, insn.Opcode != OPCODE_TXL && has_derivs && m->fetch_texel_derivs && m->x_derivs && m->y_derivs};
}

inline bool texel_projects(const prog_insn &insn) {
  return insn.Opcode == OPCODE_TXP || (insn.Opcode == OPCODE_TXP_NV && insn.TexSrcTarget != 2);
}

// Whether the projection divides by q: a quotient by 1 is the dividend (a
// signalling NaN stays signalling, which no sampler tells from a quiet one).
inline bool texel_divides(float q) { return q != 0.0f && q != 1.0f; }

// The coordinate as the sampler takes it (projected), and the bias.
inline float texel_coord(const prog_insn &insn, float coord[4]) {
  float bias = 0.0f;
  if (insn.Opcode == OPCODE_TXB)
    bias = coord[3];
  if (texel_projects(insn) && texel_divides(coord[3])) {
    // The three quotients in one vector division (the fourth is dropped).
    using v4f = float __attribute__((vector_size(16)));
    const float q = coord[3];
    v4f v;
    memcpy(&v, coord, sizeof(v));
    v = v / v4f{q, q, q, q};
    memcpy(coord, &v, 3 * sizeof(float));
  }
  return bias;
}

// The derivative of an interpolated input in x or y: the span steps each
// component times w by d and w by dw, so one pixel on the input is
// (in * w + d) / (w + dw), (d - in * dw) / (w + dw) more than here. Where
// the stepped w is 0 it has none.
inline void input_derivative(const float in[4], const float d[4], float w, float dw, float out[4]) {
  const float next_w = w + dw;
  const float k = next_w != 0.0f ? 1.0f / next_w : 0.0f;
  for (uint32_t c = 0; c < 4; c++)
    out[c] = (d[c] - in[c] * dw) * k;
}

// The element's fragment input register `index` as the machine holds it.
inline const float *element_input(const prog_exec_machine *m, uint32_t index) {
  static constexpr float kNoInput[4] = {};
  if (m->element_inputs)
    return m->element_inputs[index];
  if (!m->fragment_inputs || m->element < 0 || uint32_t(m->element) >= PROG_EXEC_MAX_ELEMENTS)
    return kNoInput;
  return m->fragment_inputs[index][m->element];
}

// The x or y derivatives of a texture instruction's coordinate as the
// sampler takes it, from those of its input register, d: through the
// source's swizzle and negation, then of the quotients by q where the
// instruction projects. `value` is the coordinate as fetched, before any
// projection. The sampler then reads a final coordinate, of q = 1.
inline void texel_coord_derivs(const prog_insn &insn, const float value[4], const float d[4], float out[4]) {
  const prog_src_register &src = insn.SrcReg[0];
  float dv[4];
  for (uint32_t c = 0; c < 4; c++) {
    const uint32_t s = GET_SWZ(src.Swizzle, c);
    dv[c] = s < 4 ? d[s] : 0.0f;
    if (src.NegateMask >> c & 1)
      dv[c] = -dv[c];
  }
  const bool divides = texel_projects(insn) && texel_divides(value[3]);
  for (uint32_t c = 0; c < 3; c++)
    out[c] = divides ? (value[c] + dv[c]) / (value[3] + dv[3]) - value[c] / value[3] : dv[c];
  out[3] = 0.0f;
}

// Both derivatives of the coordinate `value` of a texture instruction whose
// source is an input with derivatives, at the element whose input register
// that is `in` and whose w is `w`.
inline void texel_input_derivs(const prog_exec_machine *m, const prog_insn &insn, const float value[4],
                               const float in[4], float w, float ddx[4], float ddy[4]) {
  const uint32_t index = uint32_t(insn.SrcReg[0].Index);
  float d[4];
  input_derivative(in, m->x_derivs[index], w, m->x_derivs[0][3], d);
  texel_coord_derivs(insn, value, d, ddx);
  input_derivative(in, m->y_derivs[index], w, m->y_derivs[0][3], d);
  texel_coord_derivs(insn, value, d, ddy);
}

// The texel of a texture instruction other than TXD at coord (modified).
inline void texel(gl_context *ctx, const prog_exec_machine *m, const prog_insn &insn, float coord[4], float color[4]) {
  static constexpr float kNoTexture[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const texel_path path = texel_path_of(m, insn);
  memcpy(color, kNoTexture, sizeof(kNoTexture));
  if (insn.Opcode == OPCODE_TXL) {
    if (m->fetch_texel_lod)
      m->fetch_texel_lod(ctx, coord, coord[3], path.unit, color);
    return;
  }
  float value[4];
  memcpy(value, coord, sizeof(value));
  const float bias = texel_coord(insn, coord);
  const prog_src_register &src = insn.SrcReg[0];
  if (path.derivs) {
    float ddx[4], ddy[4];
    texel_input_derivs(m, insn, value, element_input(m, uint32_t(src.Index)), element_input(m, 0)[3], ddx, ddy);
    m->fetch_texel_derivs(ctx, coord, ddx, ddy, bias, path.unit, color);
  } else if (m->fetch_texel_lod)
    m->fetch_texel_lod(ctx, coord, bias, path.unit, color);
}

}  // namespace prog_ops

#endif

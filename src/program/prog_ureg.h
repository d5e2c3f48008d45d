// The packed register the program generators pass around while they build
// instructions, and the parameter-list entries they refer to.
#ifndef VORN_PROGRAM_PROG_UREG_H
#define VORN_PROGRAM_PROG_UREG_H

#include <cstdint>

#include "program/prog_instruction.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"

namespace prog_gen {

constexpr int32_t UREG_MAX_INDEX = 255;

struct ureg {
  uint32_t file : 4;
  int32_t idx : 9;
  uint32_t negate : 1;
  uint32_t swz : 12;
};

constexpr ureg make_ureg(prog_reg_file file, int32_t idx) {
  return ureg{static_cast<uint32_t>(file), idx, 0, SWIZZLE_NOOP};
}
constexpr ureg undef = make_ureg(PROGRAM_UNDEFINED, 0);

inline bool is_undef(ureg r) { return r.file == PROGRAM_UNDEFINED; }

inline bool same_reg(ureg a, ureg b) {
  return a.file == b.file && a.idx == b.idx && a.negate == b.negate && a.swz == b.swz;
}

inline ureg negate(ureg r) {
  r.negate ^= 1;
  return r;
}

// Components x, y, z, w of r's current swizzle, in that order.
inline ureg swizzle(ureg r, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  r.swz = MAKE_SWIZZLE4(GET_SWZ(r.swz, x), GET_SWZ(r.swz, y), GET_SWZ(r.swz, z), GET_SWZ(r.swz, w));
  return r;
}

inline ureg swizzle1(ureg r, uint32_t c) { return swizzle(r, c, c, c, c); }

inline void set_src_register(prog_src_register &src, ureg r) {
  src.File = r.file;
  src.Index = r.idx;
  src.Swizzle = r.swz;
  src.NegateMask = r.negate ? 0xF : 0;
}

inline void set_dst_register(prog_dest_register &dst, ureg r, uint32_t mask) {
  dst.File = r.file;
  dst.Index = static_cast<uint32_t>(r.idx);
  dst.WriteMask = mask ? mask : uint32_t{WRITEMASK_XYZW};  // 0 is shorthand for all four
}

// The program's state parameter for the tokens; out_of_memory is set when
// the list cannot take it (or its index does not fit a register).
inline ureg state_param(gl_program *prog, const int32_t tokens[STATE_LENGTH], bool &out_of_memory) {
  const int32_t idx = _vorn_add_state_parameter(prog->Parameters, tokens);
  if (idx < 0 || idx > UREG_MAX_INDEX) {
    out_of_memory = true;
    return make_ureg(PROGRAM_STATE_VAR, 0);
  }
  return make_ureg(PROGRAM_STATE_VAR, idx);
}

// A four-component constant, possibly an existing one read through a
// swizzle.
inline ureg const4f(gl_program *prog, float x, float y, float z, float w, bool &out_of_memory) {
  const float values[4] = {x, y, z, w};
  uint32_t swz = SWIZZLE_NOOP;
  const int32_t idx = _vorn_add_anonymous_constant(prog->Parameters, values, 4, &swz);
  if (idx < 0 || idx > UREG_MAX_INDEX) {
    out_of_memory = true;
    return make_ureg(PROGRAM_CONST, 0);
  }
  ureg r = make_ureg(PROGRAM_CONST, idx);
  r.swz = swz;
  return r;
}

}  // namespace prog_gen

#endif

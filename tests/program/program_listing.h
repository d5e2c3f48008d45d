// A compact, readable listing of a program's instructions for tests: one
// line per instruction, state parameters by their state text and constants
// by their values, e.g.
//   MAD_SAT OUT[1].xyz, TEMP[0].yyyy, {lightprod[0].front.diffuse}, TEMP[1]
#ifndef VORN_TESTS_PROGRAM_PROGRAM_LISTING_H
#define VORN_TESTS_PROGRAM_PROGRAM_LISTING_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program/prog_instruction.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"

namespace program_test {

// Covers the register files that carry an index but no value worth printing. listing_src sends
// state variables and constants to listing_param instead, so a source operand reaches the "FILE"
// fallback only for some other kind of file.
inline const char *listing_file_name(uint32_t file) {
  switch (file) {
  case PROGRAM_TEMPORARY: return "TEMP";
  case PROGRAM_INPUT: return "IN";
  case PROGRAM_OUTPUT: return "OUT";
  case PROGRAM_UNDEFINED: return "UNDEF";
  default: return "FILE";
  }
}

// The identity swizzle prints nothing, which keeps plain operands short; any other prints all four
// selectors, so replicating y gives ".yyyy".
inline std::string listing_swizzle(uint32_t swizzle) {
  if (swizzle == SWIZZLE_NOOP)
    return "";
  std::string s = ".";
  // Selectors 4 and 5 print as the constants 0 and 1. The remainder keeps the index inside the
  // six-letter string: a selector of 7 would print as y.
  for (uint32_t c = 0; c < 4; ++c)
    s += "xyzw01"[GET_SWZ(swizzle, c) % 6];
  return s;
}

// A full mask prints nothing. A mask of 0x5 has bits 0 and 2 set and prints ".xz"; an empty mask
// leaves a lone ".".
inline std::string listing_mask(uint32_t mask) {
  if (mask == WRITEMASK_XYZW)
    return "";
  std::string s = ".";
  for (uint32_t c = 0; c < 4; ++c)
    if (mask & (1u << c))
      s += "xyzw"[c];
  return s;
}

inline std::string listing_param(const gl_program *prog, int32_t index) {
  const prog_param_list *list = prog->Parameters;
  // The null test must come before NumParameters is read. A bad index becomes visible text in the
  // listing, so a test fails on a readable difference instead of an out-of-range read.
  if (!list || index < 0 || static_cast<uint32_t>(index) >= list->NumParameters)
    return "{bad parameter " + std::to_string(index) + "}";
  const prog_param_entry &entry = list->Parameters[index];
  if (entry.File == PROGRAM_STATE_VAR) {
    // The returned text is the caller's to free, so it is copied into s first. A null result
    // prints as "?", and free accepts null.
    char *text = _vorn_state_token_string(entry.StateTokens);
    std::string s = text ? text : "?";
    std::free(text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "state." is dropped there and nowhere else.
    if (s.rfind("state.", 0) == 0)
      s.erase(0, 6);
    return "{" + s + "}";
  }
  std::string s = "{";
  // %g drops trailing zeros, so the values 1, 0.5, 0, 1 print as "{1,0.5,0,1}".
  for (uint32_t c = 0; c < 4; ++c) {
    char value[32];
    std::snprintf(value, sizeof value, "%s%g", c ? "," : "", list->ParameterValues[index][c]);
    s += value;
  }
  return s + "}";
}

inline std::string listing_src(const gl_program *prog, const prog_src_register &src) {
  // Negating all four components prints "-"; a partial mask is spelled out as its number, so 3
  // gives "(negate 3)".
  std::string s =
      src.NegateMask == 0xF ? "-" : (src.NegateMask ? "(negate " + std::to_string(src.NegateMask) + ")" : "");
  if (src.File == PROGRAM_STATE_VAR || src.File == PROGRAM_CONST)
    s += listing_param(prog, src.Index);
  else
    s += std::string(listing_file_name(src.File)) + "[" + std::to_string(src.Index) + "]";
  return s + listing_swizzle(src.Swizzle);
}

inline const char *listing_target(uint32_t index) {
  static const char *names[] = {"2D_ARRAY", "1D_ARRAY", "CUBE", "3D", "RECT", "2D", "1D", "?"};
  // Masking keeps the index within the eight names, so 8 wraps round to the first one.
  return names[index & 7];
}

inline std::string listing_line(const gl_program *prog, const prog_insn &inst) {
  std::string s = _vorn_opcode_name(inst.Opcode);
  if (inst.Saturate)
    s += "_SAT";
  if (inst.Opcode == OPCODE_END)
    return s;
  std::vector<std::string> operands;
  if (_vorn_opcode_dest_count(inst.Opcode))
    operands.push_back(std::string(listing_file_name(inst.DstReg.File)) + "[" + std::to_string(inst.DstReg.Index) +
                       "]" + listing_mask(inst.DstReg.WriteMask));
  for (uint32_t i = 0; i < _vorn_opcode_source_count(inst.Opcode); ++i)
    operands.push_back(listing_src(prog, inst.SrcReg[i]));
  // OPCODE_TXP_NV is tested by name so that it gets the texture operand whatever the predicate
  // answers for it.
  if (_vorn_is_texture_opcode(inst.Opcode) || inst.Opcode == OPCODE_TXP_NV)
    operands.push_back("texture[" + std::to_string(inst.TexSrcUnit) + "]" + (inst.TexShadow ? " SHADOW" : "") + " " +
                       listing_target(inst.TexSrcTarget));
  // A space follows the opcode and a comma parts the later operands.
  for (size_t i = 0; i < operands.size(); ++i)
    s += (i ? ", " : " ") + operands[i];
  return s;
}

// Every instruction, one per line.
inline std::string listing(const gl_program *prog) {
  std::string s;
  for (uint32_t i = 0; i < prog->NumInstructions; ++i)
    s += listing_line(prog, prog->Instructions[i]) + "\n";
  return s;
}

}  // namespace program_test

#endif

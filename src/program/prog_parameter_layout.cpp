// Parameter layout of parsed ARB programs.
#include "program/prog_parameter_layout.h"

#include <cassert>
#include <cstring>

#include "program/prog_parameter.h"
#include "program/program.h"
#include "program/program_parser.h"

// The suffix is applied to what base produces. With base zzzz and suffix x, y, z, ONE the result
// is z, z, z, ONE. Selectors take three bits each, and those above SWIZZLE_W pass through.
uint32_t _vorn_compose_swizzles(uint32_t base, uint32_t suffix) {
  uint32_t result = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t s = GET_SWZ(suffix, i);
    result |= (s > SWIZZLE_W ? s : GET_SWZ(base, s)) << (3 * i);
  }
  return result;
}

namespace {

// The signed range of a source register's Index field.
constexpr int32_t kIndexMin = -(1 << 11), kIndexMax = (1 << 11) - 1;

bool same_tokens(const prog_param_entry &a, const prog_param_entry &b) {
  return std::memcmp(a.StateTokens, b.StateTokens, sizeof a.StateTokens) == 0;
}

// Copies the array's entries to the end of dst; false when a state entry is
// already there.
bool place_array(prog_param_list *dst, prog_param_list *src, arb_symbol *array) {
  const uint32_t first = dst->NumParameters;
  for (uint32_t k = 0; k < array->binding_count; ++k) {
    const uint32_t j = static_cast<uint32_t>(array->binding_first) + k;
    assert(j < src->NumParameters);
    if (j >= src->NumParameters)
      return false;
    prog_param_entry &entry = src->Parameters[j];
    // Constants may appear twice, but a state entry already in dst cannot be shared: the array
    // needs its elements side by side, so the whole layout is refused.
    if (entry.File != PROGRAM_CONST)
      for (uint32_t n = 0; n < dst->NumParameters; ++n)
        if (same_tokens(dst->Parameters[n], entry))
          return false;
    [[maybe_unused]] const uint32_t count = dst->NumParameters;
    // The name is passed as null because ownership moves over below. Clearing the old pointer
    // keeps the later destruction of src from freeing a string dst now holds.
    const int32_t index = _vorn_add_parameter(dst, entry.File, nullptr, entry.Size ? entry.Size : 4, entry.DataType,
                                              src->ParameterValues[j], entry.StateTokens, entry.Flags);
    if (index < 0)
      return false;
    assert(static_cast<uint32_t>(index) == count && "j == dst->NumParameters");
    prog_param_entry &copy = dst->Parameters[index];
    copy.Size = entry.Size;
    copy.Initialized = entry.Initialized;
    copy.Name = entry.Name;  // moves: the old entry no longer owns it
    entry.Name = nullptr;
    if (entry.File == PROGRAM_STATE_VAR)
      dst->StateFlags |= make_state_flags(entry.StateTokens);
  }
  // Set only after all elements are in place. Later operands on the same array see the flag and
  // use the new start without copying again.
  array->binding_first = static_cast<int32_t>(first);
  array->flags |= ARB_SYMBOL_PLACED;
  return true;
}

// Relies on the enum keeping the parameter files contiguous from PROGRAM_LOCAL to PROGRAM_UNIFORM.
bool is_parameter_file(uint32_t file) { return file >= PROGRAM_LOCAL && file <= PROGRAM_UNIFORM; }

// Pass 1: the relatively addressed arrays, as blocks.
bool place_relative_operands(arb_parse_state *state, prog_param_list *dst, prog_param_list *src) {
  for (arb_instruction_node *node = state->first_node; node; node = node->next) {
    for (int i = 0; i < 3; ++i) {
      arb_src_operand &operand = node->Src[i];
      if (!operand.Base.RelAddr)
        continue;
      arb_symbol *array = operand.array_symbol;
      if (!(array->flags & ARB_SYMBOL_PLACED) && !place_array(dst, src, array))
        return false;
      // An array starting at 10 with offset -3 gives index 7. The sum is 64-bit so it cannot
      // overflow before the check against -2048 to 2047.
      const int64_t index = int64_t{operand.full_index} + array->binding_first;
      if (index < kIndexMin || index > kIndexMax)
        return false;
      operand.Base.Index = static_cast<int32_t>(index);
      node->Base.SrcReg[i] = operand.Base;
    }
  }
  return true;
}

// Pass 2: every other parameter read, merged with equal ones.
bool place_other_operands(arb_parse_state *state, prog_param_list *dst, const prog_param_list *src) {
  for (arb_instruction_node *node = state->first_node; node; node = node->next) {
    for (int i = 0; i < 3; ++i) {
      arb_src_operand &operand = node->Src[i];
      prog_src_register &reg = operand.Base;
      if (reg.RelAddr || !is_parameter_file(reg.File))
        continue;
      // For these operands full_index is a position in the old list, so it is checked against src
      // before use.
      const int32_t old = operand.full_index;
      if (old < 0 || static_cast<uint32_t>(old) >= src->NumParameters)
        return false;
      const prog_param_entry &entry = src->Parameters[old];
      int32_t index = old;
      if (entry.File == PROGRAM_STATE_VAR) {
        index = _vorn_add_state_parameter(dst, entry.StateTokens);
      } else if (entry.File == PROGRAM_CONST) {
        uint32_t swizzle = SWIZZLE_NOOP;
        const uint32_t size = entry.Size >= 1 && entry.Size <= 4 ? entry.Size : 4;
        index = _vorn_add_anonymous_constant(dst, src->ParameterValues[old], size, &swizzle);
        // The constant may now sit in other components. If a scalar was packed into y, swizzle is
        // yyyy and an operand reading xxxx must become yyyy.
        reg.Swizzle = _vorn_compose_swizzles(swizzle, reg.Swizzle);
      }
      if (index < 0 || index > kIndexMax)
        return false;
      reg.Index = index;
      reg.File = entry.File;
      // The operand and the instruction each hold a copy of the register, so both have to be
      // updated.
      node->Base.SrcReg[i] = reg;
    }
  }
  return true;
}

}  // namespace

// Builds the new list beside the old one and swaps them only when both passes succeed. On failure
// the new list is destroyed and the program keeps its old pointer. Starting with the old entry
// count as capacity avoids growth while entries map one to one.
bool _vorn_arrange_program_parameters(arb_parse_state *state) {
  gl_program *prog = state->program;
  prog_param_list *src = prog->Parameters;
  prog_param_list *dst = _vorn_create_parameter_list_with_capacity(src->NumParameters);
  if (!dst)
    return false;
  if (!place_relative_operands(state, dst, src) || !place_other_operands(state, dst, src)) {
    _vorn_destroy_parameter_list(dst);
    return false;
  }
  _vorn_destroy_parameter_list(src);
  prog->Parameters = dst;
  return true;
}

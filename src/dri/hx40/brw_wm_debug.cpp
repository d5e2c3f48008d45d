// Listings of the pass-instruction list under INTEL_DEBUG "wm": values by
// where they live until pass 2 is done, hardware registers afterwards.
#include <cstdio>

#include "dri/hx40/brw_wm.h"
#include "program/prog_instruction.h"

namespace {

// Turns a pointer into its index within a fixed array, so that a value can be named by the array
// that holds it. An element outside the array returns false and leaves index untouched; the end
// bound is exclusive.
template <typename T, size_t N>
bool index_in(const T (&array)[N], const T *element, long *index) {
  if (element < array || element >= array + N)
    return false;
  *index = long(element - array);
  return true;
}

}  // namespace

// The name depends on the stage: once pass2_done is set the register is final and is printed
// directly, otherwise the pointer is matched against each storage area in turn.
void brw_wm_dump_value(brw_wm_compile_state *c, const brw_wm_pass_value *value) {
  if (c->pass2_done) {
    brw_eu_print_reg(value->reg);
    return;
  }
  long index = 0;
  // The prefix tells the area: r for computed values, c for constants, i for attributes and d for
  // the depth payload. A pointer found in none of them prints as a question mark.
  if (value == &c->undef_value)
    std::fprintf(stderr, "undef");
  else if (value >= c->values && value < c->values + 4 * BRW_WM_MAX_INSN)
    std::fprintf(stderr, "r%ld", long(value - c->values));
  else if (index_in(c->const_values, value, &index))
    std::fprintf(stderr, "c%ld", index);
  else if (index_in(c->payload_attrib, value, &index))
    std::fprintf(stderr, "i%ld", index);
  else if (index_in(c->payload_depth, value, &index))
    std::fprintf(stderr, "d%ld", index);
  else
    std::fprintf(stderr, "?");
}

void brw_wm_dump_ref(brw_wm_compile_state *c, const brw_wm_pass_ref *ref) {
  const brw_reg reg = ref->reg;
  // This prefix is printed at both stages, ahead of the early return below, and gives the scratch
  // offset in hexadecimal.
  if (ref->unspill_grf)
    std::fprintf(stderr, "UNSPILL(%x)/", unsigned(ref->value->spill_offset));
  if (c->pass2_done) {
    brw_eu_print_reg(ref->reg);
    return;
  }
  if (reg.negate)
    std::fprintf(stderr, "-");
  if (reg.abs)
    std::fprintf(stderr, "abs/");
  brw_wm_dump_value(c, ref->value);
  // Before pass 2 the reference's register holds only a position relative to its value: the low
  // bit of nr picks the register of the pair and subnr the place inside it. With nr 1 and subnr 4
  // the suffix is "->1.4"; with both zero it is left out.
  if ((reg.nr & 1) || reg.subnr)
    std::fprintf(stderr, "->%d.%d", int(reg.nr & 1), int(reg.subnr));
}

// Prints one line such as "[r4,#,#,#].x = NAME [r0,%,%,%]", where # marks a destination channel
// without a value and % a source channel without a reference.
void brw_wm_dump_instruction(brw_wm_compile_state *c, const brw_wm_pass_instruction *inst) {
  std::fprintf(stderr, "[");
  for (unsigned i = 0; i < 4; i++) {
    if (inst->dst[i]) {
      brw_wm_dump_value(c, inst->dst[i]);
      if (inst->dst[i]->spill_offset)
        std::fprintf(stderr, "/SPILL(%x)", unsigned(inst->dst[i]->spill_offset));
    } else {
      std::fprintf(stderr, "#");
    }
    if (i < 3)
      std::fprintf(stderr, ",");
  }
  std::fprintf(stderr, "]");
  if (inst->writemask != WRITEMASK_XYZW)
    std::fprintf(stderr, ".%s%s%s%s", (inst->writemask & WRITEMASK_X) ? "x" : "",
                 (inst->writemask & WRITEMASK_Y) ? "y" : "", (inst->writemask & WRITEMASK_Z) ? "z" : "",
                 (inst->writemask & WRITEMASK_W) ? "w" : "");
  // The pass-specific opcodes are looked up first; a null name means an ordinary program opcode,
  // which the shared table names.
  if (const char *name = brw_wm_opcode_name(inst->opcode))
    std::fprintf(stderr, " = %s", name);
  else
    std::fprintf(stderr, " = %s", _vorn_opcode_name(inst->opcode));
  if (inst->saturate)
    std::fprintf(stderr, "_SAT");
  const unsigned sources = brw_wm_opcode_source_count(inst->opcode);
  // The cap of three matches the rows of src, whatever count the opcode reports.
  for (unsigned s = 0; s < sources && s < 3; s++) {
    std::fprintf(stderr, " [");
    for (unsigned ch = 0; ch < 4; ch++) {
      if (inst->src[s][ch])
        brw_wm_dump_ref(c, inst->src[s][ch]);
      else
        std::fprintf(stderr, "%%");
      std::fprintf(stderr, ch < 3 ? "," : "]");
    }
  }
  std::fprintf(stderr, "\n");
}

void brw_wm_dump_program(brw_wm_compile_state *c, const char *title) {
  std::fprintf(stderr, "%s:\n", title);
  for (uint32_t i = 0; i < c->insn_count; i++)
    brw_wm_dump_instruction(c, &c->insns[i]);
  std::fprintf(stderr, "\n");
}

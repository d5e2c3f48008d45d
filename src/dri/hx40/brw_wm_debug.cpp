// Listings of the pass-instruction list under INTEL_DEBUG "wm": values by
// where they live until pass 2 is done, hardware registers afterwards.
#include <cstdio>

#include "dri/hx40/brw_wm.h"
#include "program/prog_instruction.h"

namespace {

template <typename T, size_t N>
bool index_in(const T (&array)[N], const T *element, long *index) {
  if (element < array || element >= array + N)
    return false;
  *index = long(element - array);
  return true;
}

}  // namespace

void brw_wm_dump_value(brw_wm_compile_state *c, const brw_wm_pass_value *value) {
  if (c->pass2_done) {
    brw_eu_print_reg(value->reg);
    return;
  }
  long index = 0;
  if (value == &c->undef_value)
    std::printf("undef");
  else if (value >= c->values && value < c->values + 4 * BRW_WM_MAX_INSN)
    std::printf("r%ld", long(value - c->values));
  else if (index_in(c->const_values, value, &index))
    std::printf("c%ld", index);
  else if (index_in(c->payload_attrib, value, &index))
    std::printf("i%ld", index);
  else if (index_in(c->payload_depth, value, &index))
    std::printf("d%ld", index);
  else
    std::printf("?");
}

void brw_wm_dump_ref(brw_wm_compile_state *c, const brw_wm_pass_ref *ref) {
  const brw_reg reg = ref->reg;
  if (ref->unspill_grf)
    std::printf("UNSPILL(%x)/", unsigned(ref->value->spill_offset));
  if (c->pass2_done) {
    brw_eu_print_reg(ref->reg);
    return;
  }
  if (reg.negate)
    std::printf("-");
  if (reg.abs)
    std::printf("abs/");
  brw_wm_dump_value(c, ref->value);
  if ((reg.nr & 1) || reg.subnr)
    std::printf("->%d.%d", int(reg.nr & 1), int(reg.subnr));
}

void brw_wm_dump_instruction(brw_wm_compile_state *c, const brw_wm_pass_instruction *inst) {
  std::printf("[");
  for (unsigned i = 0; i < 4; i++) {
    if (inst->dst[i]) {
      brw_wm_dump_value(c, inst->dst[i]);
      if (inst->dst[i]->spill_offset)
        std::printf("/SPILL(%x)", unsigned(inst->dst[i]->spill_offset));
    } else {
      std::printf("#");
    }
    if (i < 3)
      std::printf(",");
  }
  std::printf("]");
  if (inst->writemask != WRITEMASK_XYZW)
    std::printf(".%s%s%s%s", (inst->writemask & WRITEMASK_X) ? "x" : "", (inst->writemask & WRITEMASK_Y) ? "y" : "",
                (inst->writemask & WRITEMASK_Z) ? "z" : "", (inst->writemask & WRITEMASK_W) ? "w" : "");
  if (const char *name = brw_wm_opcode_name(inst->opcode))
    std::printf(" = %s", name);
  else
    std::printf(" = %s", _vorn_opcode_name(inst->opcode));
  if (inst->saturate)
    std::printf("_SAT");
  const unsigned sources = brw_wm_opcode_source_count(inst->opcode);
  for (unsigned s = 0; s < sources && s < 3; s++) {
    std::printf(" [");
    for (unsigned ch = 0; ch < 4; ch++) {
      if (inst->src[s][ch])
        brw_wm_dump_ref(c, inst->src[s][ch]);
      else
        std::printf("%%");
      std::printf(ch < 3 ? "," : "]");
    }
  }
  std::printf("\n");
}

void brw_wm_dump_program(brw_wm_compile_state *c, const char *title) {
  std::printf("%s:\n", title);
  for (uint32_t i = 0; i < c->insn_count; i++)
    brw_wm_dump_instruction(c, &c->insns[i]);
  std::printf("\n");
}

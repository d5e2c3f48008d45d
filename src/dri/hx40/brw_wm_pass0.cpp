// Pass 0 of the fragment-program compiler: every channel of every
// instruction becomes a value, and every read a reference to the value
// that last wrote the channel. Unsaturated moves and swizzles emit nothing:
// their destination simply names the source's values.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dri/hx40/brw_wm.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// A push parameter reading the value of source; the slot keeps the source
// so that it can follow the value when the parameter list moves.
brw_wm_pass_ref *get_param_ref(brw_wm_compile_state *c, brw_wm_param_source source) {
  // n is the next free slot. Sixteen parameters fill one register pair, so slot 27 lands in
  // const_values[1], register 1 of the pair, float 3, and makes const_value_count 2.
  const uint32_t n = c->prog_data.push_param_count;
  if (n >= BRW_WM_MAX_PARAM) {
    // Reported once per compile, not once per read.
    if (!c->prog_data.compile_error)
      std::fprintf(stderr, "%s: out of params\n", "get_param_ref");
    // Compilation goes on after this: brw_wm_get_src_ref turns the null return into undef_ref, and
    // compile_error records the failure.
    c->prog_data.compile_error = 1;
    return nullptr;
  }
  c->prog_data.push_params[n] = brw_wm_param_value(c->fp, c->env_params, source);
  c->prog_data.push_param_sources[n] = source;
  c->prog_data.push_param_kinds[n] = 0;
  c->prog_data.push_param_count = n + 1;
  c->const_value_count = n / 16 + 1;
  brw_wm_pass_ref *ref = brw_wm_new_ref(c);
  ref->value = &c->const_values[n / 16];
  // The register number is relative to the pair, 0 or 1; pass 2 adds the position of the pair
  // itself.
  ref->reg = brw_vec1_grf((n & 8) ? 1 : 0, n % 8);
  return ref;
}

// Looks a constant up by its current value, so a second read of 1.0, even through a different list
// entry, returns the first one's ref and costs no push parameter.
brw_wm_pass_ref *get_const_ref(brw_wm_compile_state *c, brw_wm_param_source source) {
  const float *value = brw_wm_param_value(c->fp, c->env_params, source);
  if (!value)
    return nullptr;
  const float constant = *value;
  for (uint32_t i = 0; i < c->const_ref_count; i++) {
    const float v = c->const_refs[i].value;
    if (v == constant || std::isunordered(v, constant))
      return c->const_refs[i].ref;
  }
  if (c->const_ref_count >= BRW_WM_MAX_CONST) {
    if (!c->prog_data.compile_error)
      std::fprintf(stderr, "%s: out of constrefs\n", "get_const_ref");
    c->prog_data.compile_error = 1;
    return nullptr;
  }
  brw_wm_const_ref &entry = c->const_refs[c->const_ref_count];
  // The count goes up after the parameter has been obtained, so an entry that failed stays outside
  // the range the search above covers.
  entry.ref = get_param_ref(c, source);
  if (!entry.ref)
    return nullptr;
  entry.value = constant;
  c->const_ref_count++;
  return entry.ref;
}

// The definition of (file, index, channel) when the program reads it
// before anything wrote it: a constant or parameter, or none.
brw_wm_pass_ref *initial_ref(brw_wm_compile_state *c, unsigned file, int index, unsigned sel) {
  const gl_program *fp = c->fp;
  switch (file) {
  case PROGRAM_LOCAL: return get_param_ref(c, brw_wm_param_source_of(BRW_WM_PARAM_LOCAL, uint32_t(index), sel));
  case PROGRAM_ENV:
    return c->env_params ? get_param_ref(c, brw_wm_param_source_of(BRW_WM_PARAM_ENV, uint32_t(index), sel)) : nullptr;
  case PROGRAM_STATE_VAR:
  case PROGRAM_NAMED:
  case PROGRAM_CONST:
  case PROGRAM_UNIFORM: {
    const prog_param_list *list = fp->Parameters;
    if (!list || index >= int(list->NumParameters))
      return nullptr;
    const brw_wm_param_source entry = brw_wm_param_source_of(BRW_WM_PARAM_LIST, uint32_t(index), sel);
    // The list entry's own file decides here, not the register's. State variables and uniforms
    // take a parameter without comparing values, as these can change after the compile; constants
    // can be merged by value.
    switch (list->Parameters[index].File) {
    case PROGRAM_STATE_VAR:
    case PROGRAM_UNIFORM: return get_param_ref(c, entry);
    case PROGRAM_NAMED:
    case PROGRAM_CONST: return get_const_ref(c, entry);
    default: return nullptr;
    }
  }
  default: return nullptr;
  }
}

// Resolves one channel of a source operand to the value that defines it at this point. An
// insn_index of -1 is for moves, which emit nothing: their read gets a ref but is not entered as a
// use. The result is never null, as unknown registers and failed parameters fall back to
// undef_ref.
brw_wm_pass_ref *brw_wm_get_src_ref(brw_wm_compile_state *c, const prog_src_register &src, unsigned ch,
                                    int insn_index) {
  const unsigned sel = GET_SWZ(src.Swizzle, ch);
  brw_wm_pass_ref *found;
  if (sel == SWIZZLE_ZERO || sel == SWIZZLE_ONE) {
    found = get_const_ref(c, brw_wm_param_source_of(BRW_WM_PARAM_LITERAL, sel - SWIZZLE_ZERO, 0));
  } else if (sel > SWIZZLE_W || src.File >= BRW_WM_FILE_COUNT || src.Index < 0 || src.Index >= 256) {
    found = nullptr;
  } else {
    // The first read of an unwritten channel stores its definition in the map, undef_ref included,
    // so later reads of that channel reuse the same push parameter.
    brw_wm_pass_ref *&slot = c->fp_reg_map[src.File][src.Index][sel];
    if (!slot) {
      slot = initial_ref(c, src.File, src.Index, sel);
      if (!slot)
        slot = &c->undef_ref;
    }
    found = slot;
  }
  if (!found)
    found = &c->undef_ref;

  // Each read gets its own copy, because the modifiers, the use link and the register number pass
  // 2 adjusts belong to one read; changing found would alter the map.
  brw_wm_pass_ref *ref = brw_wm_new_ref(c);
  ref->reg = found->reg;
  ref->value = found->value;
  if (insn_index >= 0) {
    ref->insn_index = uint32_t(insn_index);
    // Uses are pushed at the head and instructions arrive in program order, so a chain runs from
    // the latest use to the earliest. Pass 2 depends on that order to find the next use.
    ref->older_use = ref->value->newest_use;
    ref->value->newest_use = ref;
  }
  // Bit ch counts channels after the swizzle. It toggles because the copied ref may carry a negate
  // from an earlier move: after MOV a, -b, a read of -a is plain b.
  if (src.NegateMask >> ch & 1)
    ref->reg.negate ^= 1;
  if (src.Abs) {
    ref->reg.abs = 1;
    ref->reg.negate = 0;
  }
  return ref;
}

void brw_wm_set_fpreg_value(brw_wm_compile_state *c, unsigned file, unsigned index, unsigned ch,
                            brw_wm_pass_value *value) {
  if (file >= BRW_WM_FILE_COUNT || index >= 256)
    return;
  // The map entry is replaced and the old ref left alone, so instructions already translated keep
  // the value they read.
  brw_wm_pass_ref *ref = brw_wm_new_ref(c);
  ref->reg = brw_vec8_grf(0, 0);
  ref->value = value;
  c->fp_reg_map[file][index][ch] = ref;
}

brw_wm_pass_value *new_value(brw_wm_compile_state *c) {
  if (c->value_count >= 4 * BRW_WM_MAX_INSN)
    std::abort();
  brw_wm_pass_value *v = &c->values[c->value_count++];
  *v = brw_wm_pass_value{};
  return v;
}

void brw_wm_translate_insn(brw_wm_compile_state *c, const prog_insn *fp_inst) {
  if (c->insn_count >= BRW_WM_MAX_INSN)
    std::abort();
  const int index = int(c->insn_count);
  brw_wm_pass_instruction *inst = &c->insns[c->insn_count++];
  *inst = brw_wm_pass_instruction{};
  inst->opcode = fp_inst->Opcode;
  inst->saturate = fp_inst->Saturate != 0;
  inst->tex_unit = fp_inst->TexSrcUnit & 0xF;
  inst->tex_target = fp_inst->TexSrcTarget;
  inst->tex_shadow = fp_inst->TexShadow;
  inst->eot = fp_inst->Aux & 1;
  // Aux packs two things: 5 means end of thread with target 2.
  inst->target = uint32_t(fp_inst->Aux) >> 1;
  // Sources are resolved before the destination is mapped, so ADD r0, r0, r1 reads the old r0.
  const unsigned sources = brw_wm_opcode_source_count(fp_inst->Opcode);
  for (unsigned s = 0; s < sources && s < 3; s++)
    for (unsigned ch = 0; ch < 4; ch++)
      inst->src[s][ch] = brw_wm_get_src_ref(c, fp_inst->SrcReg[s], ch, index);
  const prog_dest_register &dst = fp_inst->DstReg;
  for (unsigned ch = 0; ch < 4; ch++) {
    if (!(dst.WriteMask >> ch & 1))
      continue;
    inst->dst[ch] = new_value(c);
    brw_wm_set_fpreg_value(c, dst.File, dst.Index, ch, inst->dst[ch]);
  }
  inst->writemask = dst.WriteMask;
}

}  // namespace

brw_wm_pass_ref *brw_wm_new_ref(brw_wm_compile_state *c) {
  // A translated instruction takes at most 12 source refs and 4 destination refs, hence 16;
  // payload, constant and move refs come out of the same pool.
  if (c->ref_count >= 16 * BRW_WM_MAX_INSN)
    std::abort();
  brw_wm_pass_ref *ref = &c->refs[c->ref_count++];
  *ref = brw_wm_pass_ref{};
  return ref;
}

void brw_wm_build_value_refs(brw_wm_compile_state *c) {
  c->undef_ref = brw_wm_pass_ref{};
  c->undef_ref.value = &c->undef_value;
  c->undef_ref.reg = brw_vec8_grf(0, 0);
  c->value_count = 0;
  c->insn_count = 0;

  const unsigned payload_pairs = (c->payload_grf_count + 1) / 2;
  // Payload pairs are addressed four to a register after the attributes: pair 5 is index
  // FRAG_ATTRIB_MAX + 1, channel 1. Pairs beyond the thread's payload name pair 0.
  for (unsigned i = 0; i < BRW_WM_PAYLOAD_PAIRS; i++)
    brw_wm_set_fpreg_value(c, WM_PAYLOAD, FRAG_ATTRIB_MAX + i / 4, i % 4,
                           i < payload_pairs ? &c->payload_depth[i] : &c->payload_depth[0]);
  for (unsigned a = 0; a < FRAG_ATTRIB_MAX; a++)
    brw_wm_set_fpreg_value(c, WM_PAYLOAD, a, 0, &c->payload_attrib[a]);

  for (uint32_t i = 0; i < c->nr_fp_insns; i++) {
    const prog_insn *inst = &c->fp_insns[i];
    // A saturating move has to clamp, which a ref cannot express, so it is translated like other
    // instructions.
    const bool plain_move = (inst->Opcode == OPCODE_MOV || inst->Opcode == OPCODE_SWZ) && !inst->Saturate;
    if (!plain_move) {
      brw_wm_translate_insn(c, inst);
      continue;
    }
    brw_wm_pass_ref *refs[4];
    // All four channels are read before the map changes; otherwise SWZ r0, r0.yxzw would read its
    // own new x when it gets to y.
    for (unsigned ch = 0; ch < 4; ch++)
      refs[ch] = brw_wm_get_src_ref(c, inst->SrcReg[0], ch, -1);
    const prog_dest_register &dst = inst->DstReg;
    if (dst.File >= BRW_WM_FILE_COUNT || dst.Index >= 256)
      continue;
    for (unsigned ch = 0; ch < 4; ch++)
      if (dst.WriteMask >> ch & 1)
        c->fp_reg_map[dst.File][dst.Index][ch] = refs[ch];
  }

  if (INTEL_DEBUG & DEBUG_WM)
    brw_wm_dump_program(c, "pass0");
}

// Program rewrites: fog blend, position-invariant transform, pass-through
// programs, output reads into temporaries, texture instruction and
// indirection counts.
#include "program/programopt.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "main/mtypes.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"

namespace {

// Rewrites programs in place by building or widening the instruction array and then bringing the
// program's length, register count and input or output masks into line where the rewrite affects
// them. Fog code replaces a fragment program's END, the position transform goes in front of a
// vertex program, and the pass-through programs discard the old code altogether, the vertex one
// then reusing the position transform. Rewrites that need a new array allocate it before releasing
// the old one, so running out of memory leaves the old code in place. The two tallies just scan
// the code and store a count; no rewrite here calls them.
constexpr uint32_t FRAG_IN_COL0 = 1, FRAG_IN_FOGC = 3, FRAG_IN_TEX0 = 4;
constexpr uint32_t VERT_IN_POS = 0, VERT_IN_COL0 = 3, VERT_IN_TEX0 = 8;
constexpr uint32_t VERT_OUT_POS = 0, VERT_OUT_COL0 = 1;

// Touches just the file, index and mask, so Opcode and Saturate may be set before or after it.
void set_dst(prog_insn &inst, prog_reg_file file, uint32_t index, uint32_t mask) {
  inst.DstReg.File = file;
  inst.DstReg.Index = index;
  inst.DstReg.WriteMask = mask;
}

// NegateMask is left as it was, so an operand that needs negating sets it separately, as the EX2
// of the fog code does.
void set_src(prog_insn &inst, unsigned slot, prog_reg_file file, int32_t index, uint32_t swizzle = SWIZZLE_NOOP) {
  inst.SrcReg[slot].File = file;
  inst.SrcReg[slot].Index = index;
  inst.SrcReg[slot].Swizzle = swizzle;
}

// The parameter index of a state reference, or -1 when out of memory.
int32_t add_state(gl_program *prog, int32_t t0, int32_t t1 = 0, int32_t t2 = 0, int32_t t3 = 0, int32_t t4 = 0) {
  // The list is made on first use, so a program that has declared no parameters can still take
  // state references.
  if (!prog->Parameters)
    prog->Parameters = _vorn_create_parameter_list();
  if (!prog->Parameters)
    return -1;
  const int32_t tokens[STATE_LENGTH] = {t0, t1, t2, t3, t4};
  return _vorn_add_state_parameter(prog->Parameters, tokens);
}

// Replaces prog's code by count fresh instructions; false (program
// unchanged) when out of memory.
prog_insn *replace_instructions(gl_program *prog, uint32_t count) {
  // The new array must exist before the old one goes: a failed allocation then returns with the
  // program's array and count still matching.
  prog_insn *insns = _vorn_calloc_instruction_array(count);
  if (!insns)
    return nullptr;
  _vorn_reset_instructions(insns, count);
  _vorn_free_instruction_array(prog->Instructions, prog->NumInstructions);
  prog->Instructions = insns;
  prog->NumInstructions = count;
  return insns;
}

}  // namespace

// Works on a copy of the code and installs it at the very end. Colour writes are diverted to one
// new temporary, a second one receives the fog factor, and the blend that takes the place of END
// writes the real colour output.
void _vorn_append_fog_code(gl_context *ctx, gl_program *fprog) {
  auto *fp = reinterpret_cast<fragment_program_record *>(fprog);
  const GLenum mode = fp->FogOption;
  if (mode == GL_NONE) {
    _vorn_report_internal_problem(ctx, "_vorn_append_fog_code() called for fragment program with FogOption == GL_NONE");
    return;
  }
  const uint32_t orig_len = fprog->NumInstructions;
  // The longest blend, for GL_EXP2, is six instructions including its END, and its first one lands
  // on the old END, so five extra slots suffice. With 10 instructions and END at 9, the blend
  // fills 9 to 14, which is 15 entries.
  prog_insn *insns = _vorn_calloc_instruction_array(orig_len + 5);
  if (!insns) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glProgramString(inserting fog_option code)");
    return;
  }
  _vorn_copy_instruction_array(insns, fprog->Instructions, orig_len);

  // Both references are added before any register is claimed. If either fails, the copy is dropped
  // and the program keeps its old instructions.
  const int32_t fog_params = add_state(fprog, STATE_INTERNAL, STATE_FOG_PARAMS_OPTIMIZED);
  const int32_t fog_color = add_state(fprog, STATE_FOG_COLOR);
  if (fog_params < 0 || fog_color < 0) {
    _vorn_free_instruction_array(insns, orig_len);
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glProgramString(inserting fog_option code)");
    return;
  }
  // The new registers are numbered from the current count, above those it covers: with 3
  // temporaries, colour gets 3, the factor gets 4 and the count becomes 5.
  const uint32_t color_temp = fprog->NumTemporaries;
  const uint32_t factor_temp = color_temp + 1;
  fprog->NumTemporaries += 2;

  // Colour writes go to a temporary, clamped as the fixed-function
  // colour is before fog.
  uint32_t end = 0;
  // The search stops at the first END, so end is also where the blend goes. Write masks are kept,
  // so partial colour writes build up in the temporary just as they did in the output.
  for (; end < orig_len && insns[end].Opcode != OPCODE_END; ++end) {
    prog_dest_register &dst = insns[end].DstReg;
    if (dst.File == PROGRAM_OUTPUT && dst.Index == FRAG_RESULT_COLOR) {
      dst.File = PROGRAM_TEMPORARY;
      dst.Index = color_temp;
      insns[end].Saturate = 1;
    }
  }
  assert(end < orig_len && "inst->Opcode == OPCODE_END");
  if (end >= orig_len) {
    _vorn_report_internal_problem(ctx, "%s: %s", "program/programopt", "inst->Opcode == OPCODE_END");
    _vorn_free_instruction_array(insns, orig_len + 5);
    return;
  }
  // Whatever the blend overwrites drops its texts.
  for (uint32_t i = end; i < orig_len && i < end + 5; ++i) {
    std::free(insns[i].Comment);
    std::free(insns[i].Data);
  }
  _vorn_reset_instructions(insns + end, 5);

  prog_insn *inst = insns + end;
  if (mode == GL_LINEAR) {
    // f = z * -1/(end - start) + end/(end - start)
    set_dst(*inst, PROGRAM_TEMPORARY, factor_temp, WRITEMASK_X);
    // With start 10 and end 20, x holds -0.1 and y holds 2, so a fog coordinate of 15 gives 0.5.
    // Coordinates outside 10 to 20 would leave the range 0 to 1, hence the saturate.
    inst->Opcode = OPCODE_MAD;
    set_src(*inst, 0, PROGRAM_INPUT, FRAG_IN_FOGC, SWIZZLE_XXXX);
    set_src(*inst, 1, PROGRAM_STATE_VAR, fog_params, SWIZZLE_XXXX);
    set_src(*inst, 2, PROGRAM_STATE_VAR, fog_params, SWIZZLE_YYYY);
    inst->Saturate = 1;
    ++inst;
  } else {
    // f = 2^-(z * density / ln 2) or 2^-((z * density / sqrt(ln 2))^2)
    inst->Opcode = OPCODE_MUL;
    set_dst(*inst, PROGRAM_TEMPORARY, factor_temp, WRITEMASK_X);
    set_src(*inst, 0, PROGRAM_STATE_VAR, fog_params, mode == GL_EXP ? SWIZZLE_ZZZZ : SWIZZLE_WWWW);
    set_src(*inst, 1, PROGRAM_INPUT, FRAG_IN_FOGC, SWIZZLE_XXXX);
    ++inst;
    // The square is taken by multiplying the factor register by itself, which must come before the
    // EX2 negates it; negating first would lose the sign in the square.
    if (mode == GL_EXP2) {
      inst->Opcode = OPCODE_MUL;
      set_dst(*inst, PROGRAM_TEMPORARY, factor_temp, WRITEMASK_X);
      set_src(*inst, 0, PROGRAM_TEMPORARY, static_cast<int32_t>(factor_temp), SWIZZLE_XXXX);
      set_src(*inst, 1, PROGRAM_TEMPORARY, static_cast<int32_t>(factor_temp), SWIZZLE_XXXX);
      ++inst;
    }
    inst->Opcode = OPCODE_EX2;
    set_dst(*inst, PROGRAM_TEMPORARY, factor_temp, WRITEMASK_X);
    set_src(*inst, 0, PROGRAM_TEMPORARY, static_cast<int32_t>(factor_temp), SWIZZLE_XXXX);
    // EX2 needs the negative exponent, and the sign is applied to the operand here rather than by
    // another instruction. A negative fog coordinate would give a result above 1, so the result is
    // saturated too.
    inst->SrcReg[0].NegateMask = 0xF;
    inst->Saturate = 1;
    ++inst;
  }
  // LRP weights its second operand by the factor and its third by one minus the factor: 1 keeps
  // the program's colour, 0 gives pure fog colour, and 0.25 gives a quarter colour and three
  // quarters fog.
  inst->Opcode = OPCODE_LRP;
  set_dst(*inst, PROGRAM_OUTPUT, FRAG_RESULT_COLOR, WRITEMASK_XYZ);
  set_src(*inst, 0, PROGRAM_TEMPORARY, static_cast<int32_t>(factor_temp), SWIZZLE_XXXX);
  set_src(*inst, 1, PROGRAM_TEMPORARY, static_cast<int32_t>(color_temp));
  set_src(*inst, 2, PROGRAM_STATE_VAR, fog_color);
  ++inst;
  // Alpha bypasses the blend, so fog changes only the red, green and blue that LRP wrote.
  inst->Opcode = OPCODE_MOV;
  set_dst(*inst, PROGRAM_OUTPUT, FRAG_RESULT_COLOR, WRITEMASK_W);
  set_src(*inst, 0, PROGRAM_TEMPORARY, static_cast<int32_t>(color_temp));
  ++inst;
  inst->Opcode = OPCODE_END;
  ++inst;

  fprog->InputsRead |= 1u << FRAG_IN_FOGC;
  // The instructions after the old END are dropped with the old array.
  _vorn_free_instruction_array(fprog->Instructions, orig_len);
  // NumInstructions will end at the new END, so nothing that goes by that count would reach the
  // texts of entries beyond it.
  for (uint32_t i = static_cast<uint32_t>(inst - insns); i < orig_len; ++i) {
    std::free(insns[i].Comment);
    std::free(insns[i].Data);
    insns[i].Comment = insns[i].Data = nullptr;
  }
  fprog->Instructions = insns;
  fprog->NumInstructions = static_cast<uint32_t>(inst - insns);
}

// Emits four instructions in one of two forms. With MvpWithDp4 each one computes a position
// component as a dot product with a matrix row; otherwise the matrix is requested transposed and
// its columns are scaled by x, y, z and w and summed.
void _vorn_prepend_position_transform(gl_context *ctx, gl_program *vprog) {
  const bool dp4 = ctx->MvpWithDp4;
  int32_t rows[4];
  bool params_ok = true;
  for (int32_t i = 0; i < 4; ++i) {
    rows[i] = add_state(vprog, STATE_MATRIX_MVP, 0, i, i, dp4 ? 0 : STATE_TRANSPOSE);
    params_ok = params_ok && rows[i] >= 0;
  }

  const uint32_t orig_len = vprog->NumInstructions;
  prog_insn *insns = params_ok ? _vorn_calloc_instruction_array(orig_len + 4) : nullptr;
  if (!insns) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glProgramString(inserting position_invariant code)");
    return;
  }
  _vorn_reset_instructions(insns, 4);
  if (dp4) {
    for (uint32_t i = 0; i < 4; ++i) {
      insns[i].Opcode = OPCODE_DP4;
      // The mask moves with the row, so row 0 writes x and row 3 writes w.
      set_dst(insns[i], PROGRAM_OUTPUT, VERT_OUT_POS, WRITEMASK_X << i);
      set_src(insns[i], 0, PROGRAM_STATE_VAR, rows[i]);
      set_src(insns[i], 1, PROGRAM_INPUT, VERT_IN_POS);
    }
  } else {
    // Claimed only once the allocation has succeeded, so a failure uses up no register.
    const int32_t t = static_cast<int32_t>(vprog->NumTemporaries++);
    static constexpr uint32_t components[4] = {SWIZZLE_XXXX, SWIZZLE_YYYY, SWIZZLE_ZZZZ, SWIZZLE_WWWW};
    for (uint32_t i = 0; i < 4; ++i) {
      insns[i].Opcode = i == 0 ? OPCODE_MUL : OPCODE_MAD;
      // The partial sums must be read back by the next MAD, so they stay in the temporary; only
      // the last sum goes to the output, which is therefore never read.
      if (i == 3)
        set_dst(insns[i], PROGRAM_OUTPUT, VERT_OUT_POS, WRITEMASK_XYZW);
      else
        set_dst(insns[i], PROGRAM_TEMPORARY, static_cast<uint32_t>(t), WRITEMASK_XYZW);
      set_src(insns[i], 0, PROGRAM_INPUT, VERT_IN_POS, components[i]);
      set_src(insns[i], 1, PROGRAM_STATE_VAR, rows[i]);
      if (i > 0)
        set_src(insns[i], 2, PROGRAM_TEMPORARY, t);
    }
  }
  // The old instructions follow unchanged, with the texts they own.
  if (orig_len)
    std::memcpy(insns + 4, vprog->Instructions, orig_len * sizeof(prog_insn));
  // A plain free of the array alone: the copied entries still point to the same texts, so
  // releasing those here would leave the new array with dangling pointers.
  std::free(vprog->Instructions);
  vprog->Instructions = insns;
  vprog->NumInstructions = orig_len + 4;
  vprog->InputsRead |= 1u << VERT_IN_POS;
  vprog->OutputsWritten |= uint64_t{1} << VERT_OUT_POS;
}

namespace {

// Replaces the code by MOV out[output], in[input]; END. False (program
// unchanged, GL_OUT_OF_MEMORY raised) when out of memory.
bool replace_with_passthrough(gl_context *ctx, gl_program *prog, uint32_t output, uint32_t input, const char *caller) {
  prog_insn *insns = replace_instructions(prog, 2);
  if (!insns) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s", caller);
    return false;
  }
  insns[0].Opcode = OPCODE_MOV;
  set_dst(insns[0], PROGRAM_OUTPUT, output, WRITEMASK_XYZW);
  set_src(insns[0], 0, PROGRAM_INPUT, static_cast<int32_t>(input));
  insns[1].Opcode = OPCODE_END;
  // The masks are assigned, not merged, because none of the old code's reads or writes remain.
  prog->InputsRead = 1u << input;
  prog->OutputsWritten = uint64_t{1} << output;
  return true;
}

}  // namespace

void _vorn_nop_fragment_program(gl_context *ctx, gl_program *fprog) {
  // InputsRead has to be examined before the replacement, which overwrites it. Texture coordinate
  // 0 stands in when the old code did not read the colour.
  const uint32_t input = (fprog->InputsRead & (1u << FRAG_IN_COL0)) ? FRAG_IN_COL0 : FRAG_IN_TEX0;
  replace_with_passthrough(ctx, fprog, FRAG_RESULT_COLOR, input, "_vorn_nop_fragment_program");
}

void _vorn_nop_vertex_program(gl_context *ctx, gl_program *vprog) {
  const uint32_t input = (vprog->InputsRead & (1u << VERT_IN_COL0)) ? VERT_IN_COL0 : VERT_IN_TEX0;
  // The transform must come second: it adds the position bits to masks that the pass-through has
  // just assigned, and in the other order both its code and its bits would be lost.
  if (replace_with_passthrough(ctx, vprog, VERT_OUT_COL0, input, "_vorn_nop_vertex_program"))
    _vorn_prepend_position_transform(ctx, vprog);
}

// Gives each output that is read a temporary, turns its reads and writes into uses of that
// temporary, and copies the final value out before END. If output 1 is read and temporary 3 is
// free, a write to output 1 goes to temporary 3 and MOV output 1, temporary 3 is added.
void _vorn_remove_output_reads(gl_program *prog, prog_reg_file file) {
  assert((file == PROGRAM_VARYING || file == PROGRAM_OUTPUT) && "type == PROGRAM_VARYING || type == PROGRAM_OUTPUT");
  assert((prog->Target == 0x8620 || file != PROGRAM_VARYING) && "prog->Target == 0x8620 || type != PROGRAM_VARYING");
  constexpr uint32_t MAX_TEMPS = 256, MAX_OUTPUTS = 32;
  uint8_t used[MAX_TEMPS];
  _vorn_mark_register_file_usage(prog, PROGRAM_TEMPORARY, used, MAX_TEMPS);
  int32_t map[MAX_OUTPUTS];
  for (int32_t &m : map)
    m = -1;

  // Decide every output's temporary first, so that nothing is rewritten
  // when there is no room for the copies. An output past the map or
  // without a free temporary keeps its reads.
  uint32_t next = 0, mapped = 0;
  for (uint32_t i = 0; i < prog->NumInstructions; ++i) {
    const prog_insn &inst = prog->Instructions[i];
    for (uint32_t s = 0; s < _vorn_opcode_source_count(inst.Opcode); ++s) {
      const prog_src_register &src = inst.SrcReg[s];
      if (src.File != file || src.Index < 0 || static_cast<uint32_t>(src.Index) >= MAX_OUTPUTS || map[src.Index] >= 0 ||
          next >= MAX_TEMPS)
        continue;
      const int32_t temp = _vorn_find_free_register(used, MAX_TEMPS, next);
      if (temp < 0) {
        // Pushing next to the limit makes later outputs skip the search, while those already
        // mapped are still rewritten.
        next = MAX_TEMPS;
        continue;
      }
      map[src.Index] = temp;
      // The used table is not updated with registers chosen here, so the search must resume past
      // the last choice or two outputs would share a temporary.
      next = static_cast<uint32_t>(temp) + 1;
      ++mapped;
    }
  }
  if (mapped == 0)
    return;

  uint32_t end = 0;
  while (end < prog->NumInstructions && prog->Instructions[end].Opcode != OPCODE_END)
    ++end;
  assert(end < prog->NumInstructions && "endPos >= 0");
  // The gap opens at END, which moves down behind it. It must succeed before the first operand
  // changes, since redirected writes without their copies would lose the outputs.
  if (end >= prog->NumInstructions || !_vorn_make_room_for_instructions(prog, end, mapped))
    return;

  for (uint32_t i = 0; i < prog->NumInstructions; ++i) {
    // The gap holds no program code yet; the loop after this one fills it.
    if (i >= end && i < end + mapped)
      continue;
    prog_insn &inst = prog->Instructions[i];
    for (uint32_t s = 0; s < _vorn_opcode_source_count(inst.Opcode); ++s) {
      prog_src_register &src = inst.SrcReg[s];
      if (src.File == file && src.Index >= 0 && static_cast<uint32_t>(src.Index) < MAX_OUTPUTS && map[src.Index] >= 0) {
        src.File = PROGRAM_TEMPORARY;
        src.Index = map[src.Index];
      }
    }
    // Writes have to follow the reads into the temporary, or later reads would miss the value
    // written.
    if (inst.DstReg.File == file && inst.DstReg.Index < MAX_OUTPUTS && map[inst.DstReg.Index] >= 0) {
      inst.DstReg.File = PROGRAM_TEMPORARY;
      inst.DstReg.Index = static_cast<uint32_t>(map[inst.DstReg.Index]);
    }
  }
  prog_insn *copy = prog->Instructions + end;
  // Exactly mapped entries are non-negative, so the MOVs fill the gap completely and stop just
  // before END.
  for (uint32_t index = 0; index < MAX_OUTPUTS; ++index) {
    if (map[index] < 0)
      continue;
    copy->Opcode = OPCODE_MOV;
    set_dst(*copy, file, index, WRITEMASK_XYZW);
    set_src(*copy, 0, PROGRAM_TEMPORARY, map[index]);
    ++copy;
  }
}

void _vorn_tally_tex_instructions(gl_program *prog) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < prog->NumInstructions; ++i)
    count += _vorn_opcode_samples_texture(prog->Instructions[i].Opcode);
  prog->NumTexInstructions = count;
}

// Counts phases of dependent texture reads, starting at one. For MOV t0; TEX t1 from t0; TEX t2
// from t1, the first TEX uses a register written in its phase and opens phase 2, and the second
// opens phase 3 in the same way.
void _vorn_tally_tex_indirections(gl_program *prog) {
  uint32_t phases = 1, outputs = 0, alu = 0;
  // The modulo keeps the shift within 32 bits; registers 32 apart, such as 1 and 33, share a bit.
  const auto bit = [](int32_t index) { return 1u << (static_cast<uint32_t>(index) % 32); };
  for (uint32_t i = 0; i < prog->NumInstructions; ++i) {
    const prog_insn &inst = prog->Instructions[i];
    const bool temp_dst = inst.DstReg.File == PROGRAM_TEMPORARY;
    if (_vorn_opcode_samples_texture(inst.Opcode)) {
      const prog_src_register &coord = inst.SrcReg[0];
      // A fetch opens a new phase when its coordinate was written in the current one, or when its
      // destination was already read or written there by a non-texture instruction.
      if ((coord.File == PROGRAM_TEMPORARY && (outputs & bit(coord.Index))) ||
          (temp_dst && (alu & bit(static_cast<int32_t>(inst.DstReg.Index))))) {
        ++phases;
        // Both sets describe the current phase only. The fetch itself belongs to the new phase, so
        // its destination is recorded below, after the reset.
        outputs = alu = 0;
      }
    } else {
      for (uint32_t s = 0; s < _vorn_opcode_source_count(inst.Opcode); ++s)
        if (inst.SrcReg[s].File == PROGRAM_TEMPORARY)
          alu |= bit(inst.SrcReg[s].Index);
      if (temp_dst)
        alu |= bit(static_cast<int32_t>(inst.DstReg.Index));
      if (inst.Opcode == OPCODE_KIL)
        continue;
    }
    if (temp_dst)
      outputs |= bit(static_cast<int32_t>(inst.DstReg.Index));
  }
  prog->NumTexIndirections = phases;
}

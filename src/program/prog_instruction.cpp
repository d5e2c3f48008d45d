// Instruction arrays and the opcode table.
#include "program/prog_instruction.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/imports.h"

// Answers questions about opcodes from one constant table and manages the heap arrays that hold
// instructions. The table expands the same list as the opcode enum, so a row sits at its opcode's
// own number and a look-up is a plain index. Apart from the name look-up, the opcode queries index
// without a range check, so callers must pass a value below MAX_OPCODE. Instructions own their two
// strings: copying duplicates them and freeing the array releases them.
const prog_opcode_desc prog_opcode_table[MAX_OPCODE] = {
#define VORN_OPCODE(name, mnemonic, srcs, dsts, reads, kind, form, batched) \
  {OPCODE_##name, mnemonic, srcs, dsts, prog_reads::reads, prog_opcode_kind::kind},
#include "program/prog_opcodes.def"
#undef VORN_OPCODE
};

uint32_t _vorn_opcode_source_count(prog_opcode opcode) { return prog_opcode_table[opcode].NumSrcRegs; }

uint32_t _vorn_opcode_dest_count(prog_opcode opcode) { return prog_opcode_table[opcode].NumDstRegs; }

uint32_t _vorn_opcode_channels_read(prog_opcode opcode, uint32_t source, uint32_t written) {
  const prog_opcode_desc &desc = prog_opcode_table[opcode];
  written &= WRITEMASK_XYZW;
  if (source >= desc.NumSrcRegs || !written)
    return 0;
  switch (desc.Reads) {
  case prog_reads::none: return 0;
  case prog_reads::each: return written;
  case prog_reads::x: return WRITEMASK_X;
  case prog_reads::xy: return WRITEMASK_XY;
  case prog_reads::xyz: return WRITEMASK_XYZ;
  case prog_reads::xyzw: return WRITEMASK_XYZW;
  case prog_reads::dp2a: return source == 2 ? WRITEMASK_X : WRITEMASK_XY;
  case prog_reads::dph: return source == 0 ? WRITEMASK_XYZ : WRITEMASK_XYZW;
  case prog_reads::lit: return WRITEMASK_XYW;
  // DST's x is the constant 1, so it appears in neither mask. With only w written (8), the first
  // source gives 8 & 6 = 0 and the second 8 & 10 = 8.
  case prog_reads::dst: return written & (source == 0 ? WRITEMASK_YZ : WRITEMASK_YW);
  case prog_reads::cross:
    // A cross product component needs the two other channels. Writing x and y gives yz | xz = xyz;
    // writing w alone needs nothing.
    return (written & WRITEMASK_X ? WRITEMASK_YZ : 0) | (written & WRITEMASK_Y ? WRITEMASK_XZ : 0) |
           (written & WRITEMASK_Z ? WRITEMASK_XY : 0);
  case prog_reads::xyz_of_xyz: return written & WRITEMASK_XYZ ? WRITEMASK_XYZ : 0;
  }
  return WRITEMASK_XYZW;
}

bool _vorn_opcode_is_per_channel(prog_opcode opcode) { return prog_opcode_table[opcode].Reads == prog_reads::each; }

bool _vorn_opcode_samples_texture(prog_opcode opcode) {
  return prog_opcode_table[opcode].Kind == prog_opcode_kind::texture;
}

// TXP_NV, which only NV fragment programs use, is left out.
bool _vorn_is_texture_opcode(prog_opcode opcode) {
  return _vorn_opcode_samples_texture(opcode) && opcode != OPCODE_TXP_NV;
}

bool _vorn_opcode_opens_block(prog_opcode opcode) {
  const prog_opcode_kind kind = prog_opcode_table[opcode].Kind;
  return kind == prog_opcode_kind::opens || kind == prog_opcode_kind::reopens;
}

bool _vorn_opcode_closes_block(prog_opcode opcode) {
  const prog_opcode_kind kind = prog_opcode_table[opcode].Kind;
  return kind == prog_opcode_kind::closes || kind == prog_opcode_kind::reopens;
}

const char *_vorn_opcode_name(uint32_t opcode) {
  if (opcode < MAX_OPCODE)
    return prog_opcode_table[opcode].Name;
  // The buffer is per thread, so the returned name holds only until the same thread asks for
  // another unknown opcode.
  thread_local char unknown[20];
  std::snprintf(unknown, sizeof unknown, "OP%u", opcode);
  return unknown;
}

// Walks the components from x to w as if each were stored before the next is read, and reports a
// read of one already stored. With mask xy and a source of the same register swizzled yxzw, x
// reads y first, then y reads the overwritten x: true.
bool _vorn_check_write_before_read(const prog_insn *insn) {
  const uint32_t mask = insn->DstReg.WriteMask;
  if ((mask & (mask - 1)) == 0)
    return false;  // at most one component written
  for (const prog_src_register &src : insn->SrcReg) {
    if (src.File != insn->DstReg.File || src.Index != static_cast<int32_t>(insn->DstReg.Index))
      continue;
    uint32_t written = 0;
    for (uint32_t c = 0; c < 4; ++c) {
      if (!(mask & (1u << c)))
        continue;
      const uint32_t s = GET_SWZ(src.Swizzle, c);
      // The constant selectors ZERO and ONE read no register, so they cannot conflict.
      if (s <= SWIZZLE_W && (written & (1u << s)))
        return true;
      written |= 1u << c;
    }
  }
  return false;
}

prog_insn *_vorn_calloc_instruction_array(uint32_t count) {
  // calloc may return null for zero bytes; asking for at least one element keeps an empty array
  // distinct from a failed allocation.
  return static_cast<prog_insn *>(std::calloc(count ? count : 1, sizeof(prog_insn)));
}

void _vorn_reset_instructions(prog_insn *insns, uint32_t count) {
  if (count == 0)
    return;
  // This overwrites the string pointers without freeing them, so the instructions must not own
  // strings at this point.
  std::memset(insns, 0, count * sizeof(prog_insn));
  for (uint32_t i = 0; i < count; ++i) {
    prog_insn &insn = insns[i];
    for (prog_src_register &src : insn.SrcReg) {
      src.File = PROGRAM_UNDEFINED;
      // A zero swizzle would select x four times, and a zero file would name a temporary, so
      // neither can stay zero.
      src.Swizzle = SWIZZLE_NOOP;
    }
    insn.DstReg.File = PROGRAM_UNDEFINED;
    insn.DstReg.WriteMask = WRITEMASK_XYZW;
    insn.DstReg.CondMask = COND_TR;
    insn.DstReg.CondSwizzle = SWIZZLE_NOOP;
    insn.Precision = 1;
  }
}

prog_insn *_vorn_resize_instruction_array(prog_insn *insns, uint32_t old_count, uint32_t new_count) {
  return static_cast<prog_insn *>(
      _vorn_resize_block(insns, old_count * sizeof(prog_insn), new_count * sizeof(prog_insn)));
}

prog_insn *_vorn_copy_instruction_array(prog_insn *dst, const prog_insn *src, uint32_t count) {
  if (count == 0)
    return dst;
  // The regions must not overlap. This copies the string pointers too, so the loop replaces them
  // with duplicates; otherwise both arrays would free the same strings.
  std::memcpy(dst, src, count * sizeof(prog_insn));
  for (uint32_t i = 0; i < count; ++i) {
    dst[i].Comment = _vorn_duplicate_string(src[i].Comment);
    dst[i].Data = _vorn_duplicate_string(src[i].Data);
  }
  return dst;
}

void _vorn_free_instruction_array(prog_insn *insns, uint32_t count) {
  if (!insns)
    return;
  // The strings go first because their pointers live in the array; free accepts null for
  // instructions without any.
  for (uint32_t i = 0; i < count; ++i) {
    std::free(insns[i].Comment);
    std::free(insns[i].Data);
  }
  std::free(insns);
}

// The instruction representation shared by every program: register files,
// swizzles, condition codes, operands, instructions and the opcode table.
#ifndef VORN_PROGRAM_PROG_INSTRUCTION_H
#define VORN_PROGRAM_PROG_INSTRUCTION_H

#include <cstdint>

enum prog_reg_file : uint32_t {
  PROGRAM_TEMPORARY,
  PROGRAM_INPUT,
  PROGRAM_OUTPUT,
  PROGRAM_VARYING,
  PROGRAM_LOCAL,
  PROGRAM_ENV,
  PROGRAM_STATE_VAR,
  PROGRAM_NAMED,
  PROGRAM_CONST,
  PROGRAM_UNIFORM,
  PROGRAM_WRITE_ONLY,
  PROGRAM_ADDR,
  PROGRAM_SAMPLER,
  PROGRAM_UNDEFINED,
  PROGRAM_FILE_MAX
};

enum {
  SWIZZLE_X = 0,
  SWIZZLE_Y = 1,
  SWIZZLE_Z = 2,
  SWIZZLE_W = 3,
  SWIZZLE_ZERO = 4,
  SWIZZLE_ONE = 5,
};

constexpr uint32_t MAKE_SWIZZLE4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a | (b << 3) | (c << 6) | (d << 9);
}
// The selector of component c (0 = x .. 3 = w).
constexpr uint32_t GET_SWZ(uint32_t swizzle, uint32_t component) { return (swizzle >> (component * 3)) & 0x7; }
// Selector s in all four components.
constexpr uint32_t SWIZZLE_REPLICATE(uint32_t s) { return MAKE_SWIZZLE4(s, s, s, s); }
constexpr uint32_t SWIZZLE_NOOP = MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_Y, SWIZZLE_Z, SWIZZLE_W);
constexpr uint32_t SWIZZLE_XXXX = SWIZZLE_REPLICATE(SWIZZLE_X);
constexpr uint32_t SWIZZLE_YYYY = SWIZZLE_REPLICATE(SWIZZLE_Y);
constexpr uint32_t SWIZZLE_ZZZZ = SWIZZLE_REPLICATE(SWIZZLE_Z);
constexpr uint32_t SWIZZLE_WWWW = SWIZZLE_REPLICATE(SWIZZLE_W);
static_assert(SWIZZLE_NOOP == 0x688, "identity swizzle");
static_assert(SWIZZLE_WWWW == 0x6DB, "replicated swizzle");

// Write masks: bit c writes component c.
enum {
  WRITEMASK_X = 0x1,
  WRITEMASK_Y = 0x2,
  WRITEMASK_XY = 0x3,
  WRITEMASK_Z = 0x4,
  WRITEMASK_XZ = 0x5,
  WRITEMASK_YZ = 0x6,
  WRITEMASK_XYZ = 0x7,
  WRITEMASK_W = 0x8,
  WRITEMASK_XW = 0x9,
  WRITEMASK_YW = 0xA,
  WRITEMASK_XYW = 0xB,
  WRITEMASK_ZW = 0xC,
  WRITEMASK_XZW = 0xD,
  WRITEMASK_YZW = 0xE,
  WRITEMASK_XYZW = 0xF,
};

enum {
  COND_GT = 1,
  COND_EQ = 2,
  COND_LT = 3,
  COND_UN = 4,
  COND_GE = 5,
  COND_LE = 6,
  COND_NE = 7,
  COND_TR = 8,
  COND_FL = 9,
};

// TexSrcTarget holds a texture target index (TEXTURE_*_INDEX, main/mtypes.h).

enum prog_opcode : uint32_t {
#define VORN_OPCODE(name, mnemonic, srcs, dsts, reads, kind, form, batched) OPCODE_##name,
#include "program/prog_opcodes.def"
#undef VORN_OPCODE
  MAX_OPCODE
};
static_assert(MAX_OPCODE == 95 && OPCODE_END == 26, "opcode numbering");

// The channels of each source (before its swizzle) that an opcode's written
// channels depend on.
enum class prog_reads : uint8_t {
  none,
  each,  // written channel c: channel c of every source
  // x .. xyzw: those channels of every source, whatever is written
  x,
  xy,
  xyz,
  xyzw,
  dp2a,        // x and y of the first two sources, x of the third
  dph,         // x, y and z of the first source, all of the second
  lit,         // x, y and w
  dst,         // y written: y of both sources; z: z of the first; w: w of the second
  cross,       // x written: y and z of both; y: x and z; z: x and y
  xyz_of_xyz,  // any of x, y and z written: x, y and z of every source
};

enum class prog_opcode_kind : uint8_t {
  plain,
  texture,  // samples the unit the instruction names
  opens,    // begins a block
  reopens,  // ELSE: ends its IF's block and begins its own
  closes,   // ends the innermost block
};

struct prog_opcode_desc {
  prog_opcode Opcode;
  const char *Name;
  uint32_t NumSrcRegs;
  uint32_t NumDstRegs;
  prog_reads Reads;
  prog_opcode_kind Kind;
};

extern const prog_opcode_desc prog_opcode_table[MAX_OPCODE];

struct prog_src_register {
  uint32_t File : 4;
  int32_t Index : 12;  // signed: a relative offset may be negative
  uint32_t Swizzle : 12;
  uint32_t RelAddr : 1;
  uint32_t Abs : 1;
  uint32_t : 0;
  uint32_t NegateMask : 4;
  uint32_t HasSecondIndex : 1;
  uint32_t SecondRelAddr : 1;
  int32_t SecondIndex : 12;
};
static_assert(sizeof(prog_src_register) == 8, "two words");

struct prog_dest_register {
  uint32_t File : 4;
  uint32_t Index : 11;
  uint32_t WriteMask : 4;
  uint32_t RelAddr : 1;
  uint32_t CondMask : 4;
  uint32_t : 0;
  uint32_t CondSwizzle : 12;
  uint32_t CondSel : 1;
};
static_assert(sizeof(prog_dest_register) == 8, "two words");

struct prog_insn {
  prog_opcode Opcode;
  prog_src_register SrcReg[3];
  prog_dest_register DstReg;
  uint32_t CondUpdate : 1;
  uint32_t CondUpdateSel : 1;
  uint32_t Saturate : 2;
  uint32_t Precision : 3;
  uint32_t TexSrcUnit : 5;
  uint32_t TexSrcTarget : 3;
  uint32_t TexShadow : 1;
  int32_t BranchTarget;
  char *Comment;  // owned
  char *Data;     // owned, PRINT only
  int32_t Aux;    // reserved to drivers
};

uint32_t _vorn_opcode_source_count(prog_opcode opcode);
uint32_t _vorn_opcode_dest_count(prog_opcode opcode);
// The channels of source `source` that the results in the written channels
// depend on; none for a source the opcode does not have.
uint32_t _vorn_opcode_channels_read(prog_opcode opcode, uint32_t source, uint32_t written);
// Result channel c depends on channel c of each source alone.
bool _vorn_opcode_is_per_channel(prog_opcode opcode);
bool _vorn_opcode_samples_texture(prog_opcode opcode);
bool _vorn_is_texture_opcode(prog_opcode opcode);
bool _vorn_opcode_opens_block(prog_opcode opcode);
bool _vorn_opcode_closes_block(prog_opcode opcode);
const char *_vorn_opcode_name(uint32_t opcode);
bool _vorn_check_write_before_read(const prog_insn *insn);

prog_insn *_vorn_calloc_instruction_array(uint32_t count);
void _vorn_reset_instructions(prog_insn *insns, uint32_t count);
prog_insn *_vorn_resize_instruction_array(prog_insn *insns, uint32_t old_count, uint32_t new_count);
prog_insn *_vorn_copy_instruction_array(prog_insn *dst, const prog_insn *src, uint32_t count);
void _vorn_free_instruction_array(prog_insn *insns, uint32_t count);

#endif

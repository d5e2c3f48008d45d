// Named values of the generation 4-6 EU instruction fields and message
// descriptors. Bit positions live with the instruction layout in brw_eu.h.
#pragma once

#include <cstdint>

// Opcodes: enum value, mnemonic, source count, destination count. The
// assembler takes the values, the disassembler the rest. Opcodes 10 and 11
// can be emitted through brw_eu_emit_alu2 but have no name, so they are
// not listed and the disassembler reports them as invalid.
#define BRW_EU_OPCODES(X)        \
  X(MOV, 1, "mov", 1, 1)         \
  X(SEL, 2, "sel", 2, 1)         \
  X(NOT, 4, "not", 1, 1)         \
  X(AND, 5, "and", 2, 1)         \
  X(OR, 6, "or", 2, 1)           \
  X(XOR, 7, "xor", 2, 1)         \
  X(SHR, 8, "shr", 2, 1)         \
  X(SHL, 9, "shl", 2, 1)         \
  X(ASR, 12, "asr", 2, 1)        \
  X(CMP, 16, "cmp", 2, 1)        \
  X(CMPN, 17, "cmpn", 2, 1)      \
  X(JMPI, 32, "jmpi", 1, 0)      \
  X(IF, 34, "if", 2, 0)          \
  X(IFF, 35, "iff", 2, 1)        \
  X(ELSE, 36, "else", 2, 0)      \
  X(ENDIF, 37, "endif", 2, 0)    \
  X(DO, 38, "do", 0, 0)          \
  X(WHILE, 39, "while", 2, 0)    \
  X(BREAK, 40, "break", 2, 0)    \
  X(CONTINUE, 41, "cont", 1, 0)  \
  X(HALT, 42, "halt", 1, 0)      \
  X(MSAVE, 44, "msave", 1, 1)    \
  X(MRESTORE, 45, "mrest", 1, 1) \
  X(PUSH, 46, "push", 1, 1)      \
  X(POP, 47, "pop", 2, 0)        \
  X(WAIT, 48, "wait", 1, 0)      \
  X(SEND, 49, "send", 1, 1)      \
  X(SENDC, 50, "sendc", 1, 1)    \
  X(MATH, 56, "math", 2, 1)      \
  X(ADD, 64, "add", 2, 1)        \
  X(MUL, 65, "mul", 2, 1)        \
  X(AVG, 66, "avg", 2, 1)        \
  X(FRC, 67, "frc", 1, 1)        \
  X(RNDU, 68, "rndu", 1, 1)      \
  X(RNDD, 69, "rndd", 1, 1)      \
  X(RNDE, 70, "rnde", 1, 1)      \
  X(RNDZ, 71, "rndz", 1, 1)      \
  X(MAC, 72, "mac", 2, 1)        \
  X(MACH, 73, "mach", 2, 1)      \
  X(LZD, 74, "lzd", 1, 1)        \
  X(SAD2, 80, "sad2", 2, 1)      \
  X(SADA2, 81, "sada2", 2, 1)    \
  X(DP4, 84, "dp4", 2, 1)        \
  X(DPH, 85, "dph", 2, 1)        \
  X(DP3, 86, "dp3", 2, 1)        \
  X(DP2, 87, "dp2", 2, 1)        \
  X(LINE, 89, "line", 2, 1)      \
  X(PLN, 90, "pln", 2, 1)        \
  X(NOP, 126, "nop", 0, 0)

// Turns the opcode list into constants and gives names to the values that instruction fields and
// message descriptors hold. The disassembler expands the same list into its table of names and
// operand counts, so a new row reaches both. That table has 128 rows, so a larger opcode value
// fails to compile there, while a repeated value compiles and the later row wins. The enums are
// unscoped with an unsigned base, so their constants compare with raw field values without casts.
enum brw_opcode : unsigned {
#define BRW_EU_OPCODE_ENUM(name, value, text, srcs, dsts) BRW_OPCODE_##name = value,
  BRW_EU_OPCODES(BRW_EU_OPCODE_ENUM)
#undef BRW_EU_OPCODE_ENUM
};

// Register files (2 bits).
enum : unsigned {
  BRW_ARCHITECTURE_REGISTER_FILE = 0,
  BRW_GENERAL_REGISTER_FILE = 1,
  BRW_MESSAGE_REGISTER_FILE = 2,
  // Not a register file: the disassembler tests for this value before it decodes a source's
  // modifiers, register number or region.
  BRW_IMMEDIATE_VALUE = 3,
};

// Register types; the immediate-only types share values 5 and 6.
enum : unsigned {
  BRW_REGISTER_TYPE_UD = 0,
  BRW_REGISTER_TYPE_D = 1,
  BRW_REGISTER_TYPE_UW = 2,
  BRW_REGISTER_TYPE_W = 3,
  BRW_REGISTER_TYPE_UB = 4,
  BRW_REGISTER_TYPE_B = 5,
  BRW_REGISTER_TYPE_F = 7,
  // Shares 5 with BRW_REGISTER_TYPE_B, so the type alone is ambiguous; the operand's file must be
  // checked first to know which meaning applies.
  BRW_IMMEDIATE_TYPE_VF = 5,
  BRW_IMMEDIATE_TYPE_V = 6,
};

// Architecture registers: high nibble the register, low nibble its index.
enum : unsigned {
  // Number 0x31 splits into 0x30, the flag register, and index 1, and is printed as f1.
  BRW_ARF_NULL = 0x00,
  BRW_ARF_ADDRESS = 0x10,
  BRW_ARF_ACCUMULATOR = 0x20,
  BRW_ARF_FLAG = 0x30,
  BRW_ARF_MASK = 0x40,
  BRW_ARF_MASK_STACK_DEPTH = 0x50,
  BRW_ARF_STATE = 0x70,
  BRW_ARF_CONTROL = 0x80,
  BRW_ARF_NOTIFICATION_COUNT = 0x90,
  BRW_ARF_IP = 0xA0,
};

// Region encodings.
enum : unsigned {
  BRW_VERTICAL_STRIDE_0 = 0,
  // Nonzero strides are stored as log2 plus one, so 8 becomes 3 + 1 = 4. Code 0 is left for a
  // stride of zero.
  BRW_VERTICAL_STRIDE_1 = 1,
  BRW_VERTICAL_STRIDE_2 = 2,
  BRW_VERTICAL_STRIDE_4 = 3,
  BRW_VERTICAL_STRIDE_8 = 4,
  BRW_VERTICAL_STRIDE_16 = 5,
  BRW_VERTICAL_STRIDE_32 = 6,
  BRW_VERTICAL_STRIDE_ONE_DIMENSIONAL = 15,

  // Widths are stored as plain log2, so 8 becomes 3. The same code therefore means different
  // numbers in a width and in a stride: 3 is width 8 but stride 4.
  BRW_WIDTH_1 = 0,
  BRW_WIDTH_2 = 1,
  BRW_WIDTH_4 = 2,
  BRW_WIDTH_8 = 3,
  BRW_WIDTH_16 = 4,

  BRW_HORIZONTAL_STRIDE_0 = 0,
  BRW_HORIZONTAL_STRIDE_1 = 1,
  BRW_HORIZONTAL_STRIDE_2 = 2,
  BRW_HORIZONTAL_STRIDE_4 = 3,

  // Also plain log2 of the channel count: 16 channels are stored as 4.
  BRW_EXECUTE_1 = 0,
  BRW_EXECUTE_2 = 1,
  BRW_EXECUTE_4 = 2,
  BRW_EXECUTE_8 = 3,
  BRW_EXECUTE_16 = 4,
  BRW_EXECUTE_32 = 5,
};

// Swizzles: two bits per result channel, x in the low bits.
constexpr unsigned BRW_SWIZZLE4(unsigned x, unsigned y, unsigned z, unsigned w) {
  // The identity is 0 + 4 + 32 + 192 = 0xE4. Arguments must be 0 to 3, because they are not masked
  // and a larger one would spill into the next channel's bits.
  return x | (y << 2) | (z << 4) | (w << 6);
}
// Channel 2 of 0xE4 is (0xE4 >> 4) & 3 = 2, which is z. The channel itself must be 0 to 3.
constexpr unsigned BRW_GET_SWZ(unsigned swizzle, unsigned channel) { return (swizzle >> (channel * 2)) & 3; }
enum : unsigned {
  BRW_SWIZZLE_XYZW = BRW_SWIZZLE4(0, 1, 2, 3),
  BRW_SWIZZLE_XXXX = BRW_SWIZZLE4(0, 0, 0, 0),
  BRW_SWIZZLE_NOOP = BRW_SWIZZLE_XYZW,
};

enum : unsigned {
  // One bit per channel, unlike a swizzle, so masks combine with a bitwise or: X | Z is 5 and
  // prints as .xz.
  BRW_WRITEMASK_X = 1,
  BRW_WRITEMASK_Y = 2,
  BRW_WRITEMASK_Z = 4,
  BRW_WRITEMASK_W = 8,
  BRW_WRITEMASK_XYZW = 0xF,
};

// Header fields.
enum : unsigned {
  BRW_ALIGN_1 = 0,
  BRW_ALIGN_16 = 1,

  BRW_MASK_ENABLE = 0,
  BRW_MASK_DISABLE = 1,

  // On generation 6 the disassembler reads these same bits as a quarter or half number, so 2 on a
  // 16-wide instruction means the second half and not compression.
  BRW_COMPRESSION_NONE = 0,
  BRW_COMPRESSION_2NDHALF = 1,
  BRW_COMPRESSION_COMPRESSED = 2,

  BRW_THREAD_NORMAL = 0,
  BRW_THREAD_SWITCH = 2,

  BRW_PREDICATE_NONE = 0,
  BRW_PREDICATE_NORMAL = 1,

  BRW_ADDRESS_DIRECT = 0,
  BRW_ADDRESS_REGISTER_INDIRECT_REGISTER = 1,
};

// Conditional modifiers.
enum : unsigned {
  // The field that holds these is reused: on generation 6 it carries the math function of MATH and
  // the message target of SEND and SENDC.
  BRW_CONDITIONAL_NONE = 0,
  BRW_CONDITIONAL_Z = 1,
  BRW_CONDITIONAL_NZ = 2,
  BRW_CONDITIONAL_G = 3,
  BRW_CONDITIONAL_GE = 4,
  BRW_CONDITIONAL_L = 5,
  BRW_CONDITIONAL_LE = 6,
  BRW_CONDITIONAL_R = 7,
  BRW_CONDITIONAL_O = 8,
  BRW_CONDITIONAL_U = 9,
};

// Shared-function ids (message targets).
enum : unsigned {
  // The ids are the same on each generation handled here, but the disassembler reads them from a
  // different field for each of generations 4, 5 and 6.
  BRW_SFID_NULL = 0,
  BRW_SFID_MATH = 1,
  BRW_SFID_SAMPLER = 2,
  BRW_SFID_MESSAGE_GATEWAY = 3,
  BRW_SFID_DATAPORT_READ = 4,
  BRW_SFID_DATAPORT_WRITE = 5,
  BRW_SFID_URB = 6,
  BRW_SFID_THREAD_SPAWNER = 7,
};

// Math functions (math message on generations 4/5, MATH on generation 6).
enum : unsigned {
  BRW_MATH_FUNCTION_INV = 1,
  BRW_MATH_FUNCTION_LOG = 2,
  BRW_MATH_FUNCTION_EXP = 3,
  BRW_MATH_FUNCTION_SQRT = 4,
  BRW_MATH_FUNCTION_RSQ = 5,
  BRW_MATH_FUNCTION_SIN = 6,
  BRW_MATH_FUNCTION_COS = 7,
  BRW_MATH_FUNCTION_SINCOS = 8,
  BRW_MATH_FUNCTION_TAN = 9,
  BRW_MATH_FUNCTION_POW = 10,
  BRW_MATH_FUNCTION_INT_DIV_QUOTIENT_AND_REMAINDER = 11,
  BRW_MATH_FUNCTION_INT_DIV_REMAINDER = 12,
  BRW_MATH_FUNCTION_INT_DIV_QUOTIENT = 13,

  BRW_MATH_SATURATE_NONE = 0,
  BRW_MATH_SATURATE_SATURATE = 1,
  BRW_MATH_PRECISION_FULL = 0,
  BRW_MATH_PRECISION_PARTIAL = 1,
  BRW_MATH_DATA_VECTOR = 0,
  BRW_MATH_DATA_SCALAR = 1,
};

// URB messages.
enum : unsigned {
  BRW_URB_OPCODE_WRITE = 0,
  BRW_URB_OPCODE_FF_SYNC = 1,

  BRW_URB_SWIZZLE_NONE = 0,
  BRW_URB_SWIZZLE_INTERLEAVE = 1,
  BRW_URB_SWIZZLE_TRANSPOSE = 2,
};

// Data-port messages.
enum : unsigned {
  BRW_SCRATCH_BINDING_TABLE_INDEX = 255,

  BRW_DATAPORT_READ_TARGET_DATA_CACHE = 0,
  BRW_DATAPORT_READ_TARGET_RENDER_CACHE = 1,

  // These are codes and not counts: two owords are stored as 2 but four owords as 3.
  BRW_DATAPORT_OWORD_BLOCK_1_OWORDLOW = 0,
  BRW_DATAPORT_OWORD_BLOCK_2_OWORDS = 2,
  BRW_DATAPORT_OWORD_BLOCK_4_OWORDS = 3,
  // Has the same value as the two-oword code above, so a control value can be read only together
  // with its message type.
  BRW_DATAPORT_DWORD_SCATTERED_BLOCK_8DWORDS = 2,

  BRW_DATAPORT_READ_MESSAGE_OWORD_BLOCK_READ = 0,
  // The dual block read has two codes, and its 965 code differs from the 2 used otherwise; the
  // choice must match the descriptor layout being written.
  BRW_DATAPORT_READ_MESSAGE_OWORD_DUAL_BLOCK_READ_965 = 1,
  BRW_DATAPORT_READ_MESSAGE_OWORD_DUAL_BLOCK_READ = 2,
  BRW_DATAPORT_READ_MESSAGE_DWORD_SCATTERED_READ = 3,

  BRW_DATAPORT_WRITE_MESSAGE_OWORD_BLOCK_WRITE = 0,
  BRW_DATAPORT_WRITE_MESSAGE_RENDER_TARGET_WRITE = 4,
  // Generation 6 has its own code for the render target write, 12 where the earlier one is 4.
  GEN6_DATAPORT_WRITE_MESSAGE_RENDER_TARGET_WRITE = 12,

  BRW_DATAPORT_RENDER_TARGET_WRITE_SIMD16_SINGLE_SOURCE = 0,
  BRW_DATAPORT_RENDER_TARGET_WRITE_SIMD8_SINGLE_SOURCE_SUBSPAN01 = 4,
};

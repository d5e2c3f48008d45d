// The generation 4-6 EU instruction word and its fields, as data: the
// assembler packs them, the disassembler prints them and the simulated
// device's EU executor decodes them. Nothing here needs the driver.
//
// An instruction is 128 bits: four little-endian dwords, addressed here by
// absolute bit number (dword 0 holds bits 0-31, dword 3 bits 96-127).
#pragma once

#include <cstdint>

#include "dri/hx40/brw_defines.h"

// Element size in bytes of a register type, for sub-register arithmetic.
// Type 6 only exists as the packed-integer immediate (two bytes a lane).
constexpr unsigned brw_type_size(unsigned type) {
  constexpr unsigned sizes[8] = {4, 4, 2, 2, 1, 1, 2, 4};
  return sizes[type & 7];
}

// ---------------------------------------------------------------------------
// Instruction.
// ---------------------------------------------------------------------------

// One field of an instruction: absolute bit numbers, inclusive, within one
// dword.
struct brw_eu_field {
  uint8_t lo, hi;
};

struct brw_eu_insn {
  uint32_t dw[4];

  static constexpr uint32_t mask(brw_eu_field f) { return f.hi - f.lo >= 31 ? ~0u : (1u << (f.hi - f.lo + 1)) - 1; }
  constexpr uint32_t get(brw_eu_field f) const { return (dw[f.lo / 32] >> (f.lo % 32)) & mask(f); }
  constexpr int32_t get_signed(brw_eu_field f) const {
    const unsigned unused = 31 - (f.hi - f.lo);
    return int32_t(get(f) << unused) >> unused;
  }
  constexpr void set(brw_eu_field f, uint32_t v) {
    const uint32_t m = mask(f) << (f.lo % 32);
    dw[f.lo / 32] = (dw[f.lo / 32] & ~m) | ((v << (f.lo % 32)) & m);
  }
};
static_assert(sizeof(brw_eu_insn) == 16);

// Dword 0, the header. The conditional-modifier field also holds the
// implied message register of SEND below generation 6, the shared-function
// id of SEND/SENDC on generation 6 and the function of generation-6 MATH.
inline constexpr brw_eu_field BRW_INSN_OPCODE{0, 6};
inline constexpr brw_eu_field BRW_INSN_ACCESS_MODE{8, 8};
inline constexpr brw_eu_field BRW_INSN_MASK_CONTROL{9, 9};
inline constexpr brw_eu_field BRW_INSN_DEP_CONTROL{10, 11};
inline constexpr brw_eu_field BRW_INSN_COMPRESSION{12, 13};
inline constexpr brw_eu_field BRW_INSN_THREAD_CONTROL{14, 15};
inline constexpr brw_eu_field BRW_INSN_PRED_CONTROL{16, 19};
inline constexpr brw_eu_field BRW_INSN_PRED_INVERSE{20, 20};
inline constexpr brw_eu_field BRW_INSN_EXEC_SIZE{21, 23};
inline constexpr brw_eu_field BRW_INSN_COND_MOD{24, 27};
inline constexpr brw_eu_field BRW_INSN_ACC_WR_CONTROL{28, 28};  // generation 6
inline constexpr brw_eu_field BRW_INSN_DEBUG_CONTROL{30, 30};
inline constexpr brw_eu_field BRW_INSN_SATURATE{31, 31};

// Dword 1: operand kinds and the destination.
inline constexpr brw_eu_field BRW_INSN_DST_FILE{32, 33};
inline constexpr brw_eu_field BRW_INSN_DST_TYPE{34, 36};
inline constexpr brw_eu_field BRW_INSN_DST_SUBNR{48, 52};       // align1 direct
inline constexpr brw_eu_field BRW_INSN_DST_WRITEMASK{48, 51};   // align16 direct
inline constexpr brw_eu_field BRW_INSN_DST_SUBNR_HIGH{52, 52};  // align16 direct
inline constexpr brw_eu_field BRW_INSN_DST_IND_OFFSET{48, 57};  // align1 indirect
inline constexpr brw_eu_field BRW_INSN_DST_IND_OFFSET16{52, 57};
inline constexpr brw_eu_field BRW_INSN_DST_ADDR_SUBNR{58, 60};
inline constexpr brw_eu_field BRW_INSN_DST_NR{53, 60};
inline constexpr brw_eu_field BRW_INSN_DST_HSTRIDE{61, 62};
inline constexpr brw_eu_field BRW_INSN_DST_ADDR_MODE{63, 63};
// Generation-6 IF, ELSE, ENDIF and WHILE keep their jump count here.
inline constexpr brw_eu_field BRW_INSN_GEN6_JIP{48, 63};

// Dword 1 bits 37-46 give the kinds of the two sources; dwords 2 and 3
// hold source 0 and source 1, in the same layout 32 bits apart. Source 1
// is always direct. An immediate source takes the whole of dword 3.
struct brw_eu_src_fields {
  brw_eu_field file, type;
  // align1, direct
  brw_eu_field subnr, nr, abs, negate, address_mode, hstride, width, vstride;
  // align16: the swizzle replaces the low sub-register bits, width and
  // horizontal stride
  brw_eu_field swz_x, swz_y, subnr_high, swz_z, swz_w;
  // indirect
  brw_eu_field ind_offset, ind_offset16, addr_subnr;
};

constexpr brw_eu_src_fields brw_eu_src_layout(unsigned kind, unsigned base) {
  auto f = [base](unsigned lo, unsigned hi) { return brw_eu_field{uint8_t(base + lo), uint8_t(base + hi)}; };
  return {
      {uint8_t(kind), uint8_t(kind + 1)},
      {uint8_t(kind + 2), uint8_t(kind + 4)},
      f(0, 4),
      f(5, 12),
      f(13, 13),
      f(14, 14),
      f(15, 15),
      f(16, 17),
      f(18, 20),
      f(21, 24),
      f(0, 1),
      f(2, 3),
      f(4, 4),
      f(16, 17),
      f(18, 19),
      f(0, 9),
      f(4, 9),
      f(10, 12),
  };
}
inline constexpr brw_eu_src_fields BRW_INSN_SRC[2] = {brw_eu_src_layout(37, 64), brw_eu_src_layout(42, 96)};

// Bits 89-95 after source 0.
inline constexpr brw_eu_field BRW_INSN_FLAG_SUBREG{89, 89};
inline constexpr brw_eu_field BRW_INSN_GEN5_SEND_EOT{90, 90};  // copy of bit 127
inline constexpr brw_eu_field BRW_INSN_GEN5_SEND_SFID{92, 95};

// Dword 3.
inline constexpr brw_eu_field BRW_INSN_IMM{96, 127};
inline constexpr brw_eu_field BRW_INSN_JUMP_COUNT{96, 111};  // generations 4 and 5
inline constexpr brw_eu_field BRW_INSN_POP_COUNT{112, 115};
inline constexpr brw_eu_field BRW_INSN_BRANCH_JIP{96, 111};  // generation-6 BREAK, CONT
inline constexpr brw_eu_field BRW_INSN_BRANCH_UIP{112, 127};

// Message descriptors of SEND and SENDC (dword 3). Before it is filled,
// source 1 is set to an immediate dword 0 so that its kind bits read
// "immediate". The target shared function is named
//   on generation 4 in the descriptor, bits 120-123;
//   on generation 5 in bits 92-95, with a copy of end of thread in bit 90;
//   on generation 6 in the conditional-modifier field.
// Generation 4 packs the lengths higher; generations 5 and 6 add a
// header-present bit.
inline constexpr brw_eu_field BRW_MSG_EOT{127, 127};
inline constexpr brw_eu_field BRW_MSG_GEN4_RLEN{112, 115};
inline constexpr brw_eu_field BRW_MSG_GEN4_MLEN{116, 119};
inline constexpr brw_eu_field BRW_MSG_GEN4_SFID{120, 123};
inline constexpr brw_eu_field BRW_MSG_GEN5_HEADER_PRESENT{115, 115};
inline constexpr brw_eu_field BRW_MSG_GEN5_RLEN{116, 120};
inline constexpr brw_eu_field BRW_MSG_GEN5_MLEN{121, 124};

inline constexpr brw_eu_field BRW_MSG_MATH_FUNCTION{96, 99};
inline constexpr brw_eu_field BRW_MSG_MATH_SIGNED{100, 100};
inline constexpr brw_eu_field BRW_MSG_MATH_PRECISION{101, 101};
inline constexpr brw_eu_field BRW_MSG_MATH_SATURATE{102, 102};
inline constexpr brw_eu_field BRW_MSG_MATH_DATA_TYPE{103, 103};

inline constexpr brw_eu_field BRW_MSG_BINDING_TABLE{96, 103};  // sampler, data port
inline constexpr brw_eu_field BRW_MSG_SAMPLER{104, 107};
inline constexpr brw_eu_field BRW_MSG_SAMPLER_965_RETURN_FORMAT{108, 109};
inline constexpr brw_eu_field BRW_MSG_SAMPLER_965_TYPE{110, 111};
inline constexpr brw_eu_field BRW_MSG_SAMPLER_TYPE{108, 111};  // G4x and later
inline constexpr brw_eu_field BRW_MSG_SAMPLER_SIMD_MODE{112, 113};

// Data-port reads by chip; generation 6 does not encode the target cache.
struct brw_dp_read_layout {
  brw_eu_field control, type, target_cache;
  bool has_target_cache;
};
inline constexpr brw_dp_read_layout BRW_DP_READ_965{{104, 107}, {108, 109}, {110, 111}, true};
inline constexpr brw_dp_read_layout BRW_DP_READ_G4X{{104, 106}, {107, 109}, {110, 111}, true};
inline constexpr brw_dp_read_layout BRW_DP_READ_GEN6{{104, 106}, {109, 112}, {0, 0}, false};

struct brw_dp_write_layout {
  brw_eu_field control, last_render_target, type, send_commit;
};
inline constexpr brw_dp_write_layout BRW_DP_WRITE_GEN4{{104, 106}, {107, 107}, {108, 110}, {111, 111}};
inline constexpr brw_dp_write_layout BRW_DP_WRITE_GEN6{{104, 106}, {108, 108}, {109, 112}, {113, 113}};
inline constexpr brw_eu_field BRW_MSG_GEN6_SEND_COMMIT{113, 113};

inline constexpr brw_eu_field BRW_MSG_URB_OPCODE{96, 99};
inline constexpr brw_eu_field BRW_MSG_URB_OFFSET{100, 105};
inline constexpr brw_eu_field BRW_MSG_URB_SWIZZLE{106, 107};
inline constexpr brw_eu_field BRW_MSG_URB_ALLOCATE{109, 109};
inline constexpr brw_eu_field BRW_MSG_URB_USED{110, 110};
inline constexpr brw_eu_field BRW_MSG_URB_COMPLETE{111, 111};

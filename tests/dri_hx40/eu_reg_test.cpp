// The packed register operand: its bit layout, constructors, refusals and
// derived operations.
#include <gtest/gtest.h>

#include "dri/hx40/brw_eu.h"
#include "eu_test_util.h"

namespace {

using namespace eu_test;

// The packed value from the documented layout.
struct packed {
  // Starts at zero, so a field that a test doesn't set is expected to be zero in the operand too.
  uint64_t v = 0;
  // Writes x into bits lo to hi, both included, and clears them first, so a later put replaces an
  // earlier one. put(19, 20, 3) has mask 3 and sets 0x180000. The field must be narrower than 64
  // bits, or the shift for the mask is undefined.
  packed &put(unsigned lo, unsigned hi, uint64_t x) {
    const uint64_t mask = (uint64_t(1) << (hi - lo + 1)) - 1;
    // A value too wide for its field fails the test here instead of spilling into its neighbours.
    // It can't be an ASSERT, which needs a function returning void.
    EXPECT_EQ(x & ~mask, 0u);
    v = (v & ~(mask << lo)) | (x << lo);
    return *this;
  }
  // The sub-register is given in bytes, not elements: float 2 is passed as 8.
  packed &reg(uint64_t file, uint64_t type, uint64_t nr, uint64_t subnr_bytes) {
    return put(0, 3, type).put(4, 5, file).put(6, 13, nr).put(14, 18, subnr_bytes);
  }
  // Takes the encoded values, not the element counts: region(4, 3, 1) stands for <8,8,1>.
  packed &region(uint64_t vs, uint64_t w, uint64_t hs) { return put(21, 24, vs).put(25, 27, w).put(28, 29, hs); }
  // These fields lie in the high half, the same bits that hold the value of an immediate.
  packed &swz_mask(uint64_t swizzle, uint64_t mask) { return put(32, 39, swizzle).put(40, 43, mask); }
};

TEST(EuReg, IsOnePacked64BitValue) {
  EXPECT_EQ(sizeof(brw_reg), 8u);
  const brw_reg r(BRW_GENERAL_REGISTER_FILE, 5, 2, BRW_REGISTER_TYPE_F, BRW_VERTICAL_STRIDE_8, BRW_WIDTH_8,
                  BRW_HORIZONTAL_STRIDE_1, 0xE4, 0xF);
  // Sub-register 2 of a float is byte 8.
  EXPECT_EQ(r.bits(), packed().reg(GRF, F, 5, 8).region(4, 3, 1).swz_mask(0xE4, 0xF).v);
  EXPECT_EQ(brw_reg::from_bits(r.bits()).bits(), r.bits());

  brw_reg flags = r;
  flags.negate = 1;
  flags.abs = 1;
  flags.address_mode = 1;
  flags.dw1.bits.indirect_offset = -4;
  // The XOR leaves just the bits the five assignments changed. Negate and abs are neighbours and
  // read as 3, and -4 in ten bits is 0x3FC, so the sign must not leak past bit 53.
  EXPECT_EQ(flags.bits() ^ r.bits(), packed().put(19, 20, 3).put(30, 30, 1).put(44, 53, 0x3FC).v);
}

TEST(EuReg, SubRegisterIsStoredInBytesWithinTheRegister) {
  struct row {
    unsigned type, subnr, bytes;
  } rows[] = {
      {BRW_REGISTER_TYPE_UD, 7, 28},
      {BRW_REGISTER_TYPE_W, 15, 30},
      {BRW_REGISTER_TYPE_UB, 31, 31},
      {BRW_REGISTER_TYPE_F, 9, 4},  // 36 bytes wraps to 4
  };
  // The stored byte is the element number times the type's size, modulo the 32 bytes of a
  // register: word 15 gives 30.
  for (const row &r : rows) {
    const brw_reg reg(BRW_GENERAL_REGISTER_FILE, 1, r.subnr, r.type, 0, 0, 0, 0, 0);
    EXPECT_EQ(reg.subnr, r.bytes) << "type " << r.type << " subnr " << r.subnr;
  }
}

TEST(EuReg, ImmediatesHoldTheirValueInTheHighHalf) {
  struct row {
    const char *name;
    brw_reg reg;
    uint64_t type, value;
  } rows[] = {
      {"f 1.0", brw_eu_imm_f(1.0f), F, 0x3F800000},
      {"f -2.5", brw_eu_imm_f(-2.5f), F, 0xC0200000},
      {"d -1", brw_eu_imm_d(-1), D, 0xFFFFFFFF},
      {"ud", brw_eu_imm_ud(0xDEADBEEF), UD, 0xDEADBEEF},
      {"uw replicated", brw_eu_imm_uw(0x1234), UW, 0x12341234},
      {"w replicated", brw_eu_imm_w(-2), W, 0xFFFEFFFE},
      {"w 0 (generation-6 branch destination)", brw_eu_imm_w(0), W, 0},
  };
  // The value column is 64 bits wide so that the shift into the high half keeps it. A word
  // immediate fills both halves of the dword: -2 becomes 0xFFFEFFFE.
  for (const row &r : rows)
    EXPECT_EQ(r.reg.bits(), packed().reg(IMM, r.type, 0, 0).v | r.value << 32) << r.name;
}

TEST(EuReg, FixedOperands) {
  // The scalar operands (f0.0, n0.1, g7.3) carry swizzle 0 and write only x, while the wider ones
  // and ip carry the identity swizzle 0xE4 and the full mask. n0.1 is dword 1, hence byte 4.
  struct row {
    const char *name;
    brw_reg reg;
    uint64_t want;
  } rows[] = {
      {"null", brw_null_reg(), packed().reg(ARF, F, 0, 0).region(4, 3, 1).swz_mask(0xE4, 0xF).v},
      {"ip", brw_ip_reg(), packed().reg(ARF, UD, 0xA0, 0).region(3, 0, 0).swz_mask(0xE4, 0xF).v},
      {"f0.0", brw_flag_reg(), packed().reg(ARF, UW, 0x30, 0).region(0, 0, 0).swz_mask(0, 1).v},
      {"n0.1", brw_notification_reg(), packed().reg(ARF, UD, 0x90, 4).region(0, 0, 0).swz_mask(0, 1).v},
      {"m3", brw_message_reg(3), packed().reg(MRF, F, 3, 0).region(4, 3, 1).swz_mask(0xE4, 0xF).v},
      {"g7 4-wide", brw_vec4_grf(7, 0), packed().reg(GRF, F, 7, 0).region(3, 2, 1).swz_mask(0xE4, 0xF).v},
      {"g7.3 scalar", brw_vec1_grf(7, 3), packed().reg(GRF, F, 7, 12).swz_mask(0, 1).v},
  };
  for (const row &r : rows)
    EXPECT_EQ(r.reg.bits(), r.want) << r.name;
}

TEST(EuReg, NumbersAtTheTopOfEachFileAreAccepted) {
  EXPECT_EQ(brw_vec8_grf(127, 0).nr, 127u);
  EXPECT_EQ(brw_message_reg(15).nr, 15u);
  EXPECT_EQ(brw_message_reg(15 | 128).nr, 143u);  // compr4 pair
  EXPECT_EQ(brw_vec1_reg(BRW_ARCHITECTURE_REGISTER_FILE, 0xA0, 0).nr, 0xA0u);
}

// Each refusal names the header, its line and the function, as an assertion.
TEST(EuRegDeathTest, OutOfRangeNumbersStop) {
  // The threadsafe style runs the test binary again for each death check instead of going on from
  // a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The patterns pin where each assert stands in brw_eu.h, so an edit that moves the asserts there
  // needs these patterns changed as well.
  EXPECT_DEATH(brw_vec8_grf(128, 0), "brw_eu\\.h:177: brw_reg: Assertion `nr < 128' failed");
  // Bit 7 is masked off before the limit is checked, so 16 fails while 15 | 128 passes.
  EXPECT_DEATH(brw_vec8_reg(BRW_MESSAGE_REGISTER_FILE, 16, 0),
               "brw_eu\\.h:179: brw_reg: Assertion `\\(nr & ~\\(1 << 7\\)\\) < 16' failed");
  EXPECT_DEATH(brw_vec1_reg(BRW_ARCHITECTURE_REGISTER_FILE, 0xA1, 0),
               "brw_eu\\.h:181: brw_reg: Assertion `nr <= 0xA0' failed");
  EXPECT_DEATH(brw_message_reg(16),
               "brw_eu\\.h:558: brw_message_reg: Assertion `\\(nr & ~\\(1 << 7\\)\\) < 16' failed");
  // Swizzle and write mask share their bits with an immediate's value, so setting either on an
  // immediate would alter the number.
  EXPECT_DEATH(brw_swizzle(brw_eu_imm_f(1.0f), 0, 0, 0, 0),
               "brw_eu\\.h:639: brw_swizzle: Assertion `reg\\.file != 3' failed");
  EXPECT_DEATH(brw_writemask(brw_eu_imm_d(1), 1), "brw_eu\\.h:658: brw_writemask: Assertion `reg\\.file != 3' failed");
}

TEST(EuReg, DerivedOperations) {
  const brw_reg g3 = brw_vec8_grf(3, 0);
  // A word-typed copy shows which helpers scale by the operand's own type: suboffset 5 moves 10
  // bytes, while scalar_ud counts dwords whatever the type, so element 3 is byte 12.
  const brw_reg g3_w = brw_retype(g3, BRW_REGISTER_TYPE_W);
  const uint64_t g3_bits = g3.bits();
  // Negate toggles its bit, abs only sets it. Byte offsets may cross registers: g3 float 6 is byte
  // 24, and 12 more makes 36, which is g4 byte 4. The address of g3 float 2 is 3*32 + 8 = 104 =
  // 0x68, repeated in both halves as a word immediate.
  struct row {
    const char *name;
    brw_reg got;
    uint64_t want;
  } rows[] = {
      {"retype", brw_retype(g3, BRW_REGISTER_TYPE_D), (g3_bits & ~0xFull) | D},
      {"negate", brw_negate(g3), g3_bits | 1u << 19},
      {"negate twice", brw_negate(brw_negate(g3)), g3_bits},
      {"abs", brw_abs(brw_abs(g3)), g3_bits | 1u << 20},
      // Scalar element 9 of a float register wraps to byte 4, same register.
      {"scalar wraps", brw_scalar(g3, 9), packed().reg(GRF, F, 3, 4).swz_mask(0xE4, 0xF).v},
      // Dword 3 of a word-typed register.
      {"scalar ud", brw_scalar_ud(g3_w, 3), packed().reg(GRF, UD, 3, 12).swz_mask(0xE4, 0xF).v},
      {"suboffset keeps the region", brw_suboffset(g3_w, 5),
       packed().reg(GRF, W, 3, 10).region(4, 3, 1).swz_mask(0xE4, 0xF).v},
      {"byte offset carries", brw_byte_offset(brw_vec8_grf(3, 6), 12),
       packed().reg(GRF, F, 4, 4).region(4, 3, 1).swz_mask(0xE4, 0xF).v},
      {"register offset", brw_reg_offset(g3, 2), packed().reg(GRF, F, 5, 0).region(4, 3, 1).swz_mask(0xE4, 0xF).v},
      {"address", brw_address(brw_vec1_grf(3, 2)), packed().reg(IMM, UW, 0, 0).v | 0x00680068ull << 32},
  };
  for (const row &r : rows)
    EXPECT_EQ(r.got.bits(), r.want) << r.name;
}

TEST(EuReg, WidthHelpersSetTheRegionEncodings) {
  // The wider helpers start from a scalar and brw_vec1 from an 8-wide operand, so a helper that
  // left one of the three fields alone would show.
  const brw_reg g = brw_vec1_grf(2, 0);
  struct row {
    brw_reg got;
    unsigned vs, w, hs;
  } rows[] = {
      {brw_vec1(brw_vec8_grf(2, 0)), 0, 0, 0},
      {brw_vec2(g), 2, 1, 1},
      {brw_vec4(g), 3, 2, 1},
      {brw_vec8(g), 4, 3, 1},
      {brw_vec16(g), 5, 4, 1},
  };
  for (const row &r : rows) {
    EXPECT_EQ(r.got.vstride, r.vs);
    EXPECT_EQ(r.got.width, r.w);
    EXPECT_EQ(r.got.hstride, r.hs);
  }
}

TEST(EuReg, IndirectOperandsFromAnAddressPointer) {
  const brw_indirect ptr = brw_make_indirect(2, 30);
  // For an indirect operand the sub-register field holds the address sub-register's number as it
  // is, 2 and not a byte count, and the register number stays zero.
  const packed base = packed().put(0, 3, F).put(4, 5, GRF).put(14, 18, 2).put(30, 30, 1).swz_mask(0xE4, 0xF);
  // The pointer's own offset and the argument add up: 30 + 40 = 70. packed(base) is a copy, so
  // base is unchanged for the lines after.
  EXPECT_EQ(brw_indirect_vec4(ptr, 40).bits(), packed(base).region(3, 2, 1).put(44, 53, 70).v);
  EXPECT_EQ(brw_indirect_vec1(ptr, 0).bits(), packed(base).put(44, 53, 30).v);
  EXPECT_EQ(brw_indirect_uw1(ptr, 0).bits(), packed(base).put(0, 3, UW).put(44, 53, 30).v);
  // A negative total keeps its 10-bit two's complement.
  EXPECT_EQ(brw_indirect_vec1(brw_indirect_offset(ptr, -46), 0).bits(), packed(base).put(44, 53, 0x3F0).v);
  EXPECT_EQ(brw_indirect_vec1(ptr, 0).dw1.bits.indirect_offset, 30);
  // The ends of the field's range.
  EXPECT_EQ(brw_indirect_vec1(ptr, 481).dw1.bits.indirect_offset, 511);
  // 30 - 542 = -512, the lowest value ten signed bits can hold.
  EXPECT_EQ(brw_indirect_vec1(ptr, -542).dw1.bits.indirect_offset, -512);
}

// An offset past the instruction's 10 signed bits stops, rather than wrap
// into an address of other registers.
TEST(EuRegDeathTest, IndirectOffsetsPastTheFieldStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const brw_indirect ptr = brw_make_indirect(2, 30);
  // 30 + 482 = 512 and 30 - 543 = -513, each one past the range. The check is on the total, so
  // neither part has to be out of range by itself.
  EXPECT_DEATH(brw_indirect_vec4(ptr, 482), "Assertion `total >= -512 && total <= 511' failed");
  EXPECT_DEATH(brw_indirect_uw1(ptr, -543), "Assertion `total >= -512 && total <= 511' failed");
  // The pointer helpers check their offset as well, so a bad one stops before any operand is built
  // from it.
  EXPECT_DEATH(brw_make_indirect(0, 512), "Assertion `offset >= -512 && offset <= 511' failed");
  EXPECT_DEATH(brw_indirect_offset(ptr, 482), "Assertion `offset >= -512 && offset <= 511' failed");
}

TEST(EuReg, SwizzlesComposeAndWriteMasksIntersect) {
  const brw_reg g = brw_vec8_grf(1, 0);
  // The second swizzle looks up the first: with (1, 2, 3, 0) in place, asking for (1, 1, 0, 0)
  // gives entries 1, 1, 0, 0 of it, which are (2, 2, 1, 1).
  const brw_reg yzwx = brw_swizzle(g, 1, 2, 3, 0);
  EXPECT_EQ(yzwx.dw1.bits.swizzle, BRW_SWIZZLE4(1, 2, 3, 0));
  // Result channel i takes the operand's channel named by argument i.
  EXPECT_EQ(brw_swizzle(yzwx, 1, 1, 0, 0).dw1.bits.swizzle, BRW_SWIZZLE4(2, 2, 1, 1));
  EXPECT_EQ(brw_swizzle(g, 0, 1, 2, 3).bits(), g.bits());

  EXPECT_EQ(brw_writemask(g, BRW_WRITEMASK_X | BRW_WRITEMASK_Z).dw1.bits.writemask, 5u);
  // The masks are ANDed, 5 & 6 = 4, so a second mask can only take channels away.
  EXPECT_EQ(brw_writemask(brw_writemask(g, 5), 6).dw1.bits.writemask, 4u);
}

}  // namespace

// Instruction records, the opcode table and instruction-array handling.
#include "program/prog_instruction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the answers given by the opcode queries, the swizzle and write-mask helpers, and the
// functions that allocate, reset, copy, resize and free instruction arrays. The ProgOpcodes tests
// pass opcodes and channel masks straight to the queries and need no instruction. The
// ProgInstruction tests work on real records: allocation gives zeroed fields, so a test that wants
// defaults resets the array first, and an array is freed with its current length. No state passes
// from one test to another.
TEST(ProgOpcodes, NamesAndCounts) {
  EXPECT_STREQ(_vorn_opcode_name(OPCODE_XPD), "XPD");
  EXPECT_STREQ(_vorn_opcode_name(OPCODE_ARL_7), "ARL");
  EXPECT_STREQ(_vorn_opcode_name(OPCODE_END), "END");
  // A number without a name of its own is printed after "OP". The large value shows that it is
  // printed as unsigned: as a signed 32-bit number it would come out negative.
  EXPECT_STREQ(_vorn_opcode_name(95), "OP95");
  EXPECT_STREQ(_vorn_opcode_name(4000000000u), "OP4000000000");
  // The table is indexed directly by opcode, so a row added or moved out of enum order would give
  // wrong answers for every opcode after it.
  for (uint32_t op = 0; op < MAX_OPCODE; ++op)
    EXPECT_EQ(prog_opcode_table[op].Opcode, op);
  struct {
    prog_opcode op;
    uint32_t srcs, dsts;
  } const counts[] = {{OPCODE_NOP, 0, 0},   {OPCODE_CMP, 3, 1}, {OPCODE_IF, 1, 0},  {OPCODE_KIL, 1, 0},
                      {OPCODE_PRINT, 1, 0}, {OPCODE_STR, 0, 1}, {OPCODE_TXD, 3, 1}, {OPCODE_X2D, 3, 1}};
  for (const auto &c : counts) {
    EXPECT_EQ(_vorn_opcode_source_count(c.op), c.srcs) << _vorn_opcode_name(c.op);
    EXPECT_EQ(_vorn_opcode_dest_count(c.op), c.dsts) << _vorn_opcode_name(c.op);
  }
}

TEST(ProgOpcodes, TextureOpcodes) {
  for (uint32_t op = 0; op < MAX_OPCODE; ++op) {
    // The texture test is a range check in enum order, so OPCODE_TXP_NV, which lies outside TEX to
    // TXP, does not count even though it samples.
    const bool expected = op >= OPCODE_TEX && op <= OPCODE_TXP;
    EXPECT_EQ(_vorn_is_texture_opcode(static_cast<prog_opcode>(op)), expected) << _vorn_opcode_name(op);
  }
  EXPECT_FALSE(_vorn_is_texture_opcode(OPCODE_TXP_NV));
}

TEST(ProgOpcodes, SamplingOpcodesIncludeTheNvProjection) {
  EXPECT_TRUE(_vorn_opcode_samples_texture(OPCODE_TXP_NV));
  EXPECT_TRUE(_vorn_opcode_samples_texture(OPCODE_TXD));
  EXPECT_FALSE(_vorn_opcode_samples_texture(OPCODE_TRUNC));
  EXPECT_FALSE(_vorn_opcode_samples_texture(OPCODE_SWZ));
}

// Which source channels the written channels' results use, worked from each
// opcode's formula.
TEST(ProgOpcodes, ChannelsRead) {
  // For XPD, result x is a.y*b.z - a.z*b.y, so writing x reads yz of source 0. Writing xz adds the
  // xy that z needs, which makes xyz. A source the opcode lacks, such as source 1 of MOV, reads
  // nothing, and KIL reads all four channels although it writes none.
  struct {
    prog_opcode op;
    uint32_t source, written, read;
  } const cases[] = {
      {OPCODE_ADD, 1, WRITEMASK_XZ, WRITEMASK_XZ},
      {OPCODE_MAD, 2, WRITEMASK_W, WRITEMASK_W},
      {OPCODE_MOV, 1, WRITEMASK_XYZW, 0},
      {OPCODE_RCP, 0, WRITEMASK_YZ, WRITEMASK_X},
      {OPCODE_POW, 1, WRITEMASK_W, WRITEMASK_X},
      {OPCODE_DP2, 1, WRITEMASK_Z, WRITEMASK_XY},
      {OPCODE_DP2A, 2, WRITEMASK_Y, WRITEMASK_X},
      {OPCODE_DP2A, 0, WRITEMASK_Y, WRITEMASK_XY},
      {OPCODE_DPH, 0, WRITEMASK_X, WRITEMASK_XYZ},
      {OPCODE_DPH, 1, WRITEMASK_X, WRITEMASK_XYZW},
      {OPCODE_DST, 0, WRITEMASK_XYZW, WRITEMASK_YZ},
      {OPCODE_DST, 1, WRITEMASK_XYZW, WRITEMASK_YW},
      {OPCODE_DST, 0, WRITEMASK_XW, 0},
      {OPCODE_DST, 1, WRITEMASK_Z, 0},
      {OPCODE_XPD, 0, WRITEMASK_X, WRITEMASK_YZ},
      {OPCODE_XPD, 1, WRITEMASK_Y, WRITEMASK_XZ},
      {OPCODE_XPD, 0, WRITEMASK_XZ, WRITEMASK_XYZ},
      {OPCODE_XPD, 1, WRITEMASK_W, 0},
      {OPCODE_NRM3, 0, WRITEMASK_Y, WRITEMASK_XYZ},
      {OPCODE_NRM3, 0, WRITEMASK_W, 0},
      {OPCODE_LIT, 0, WRITEMASK_X, WRITEMASK_XYW},
      {OPCODE_KIL, 0, WRITEMASK_XYZW, WRITEMASK_XYZW},
      {OPCODE_SFL, 0, WRITEMASK_XYZW, 0},
      {OPCODE_ADD, 0, 0, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_opcode_channels_read(c.op, c.source, c.written), c.read)
        << _vorn_opcode_name(c.op) << " source " << c.source << " written " << c.written;
  EXPECT_TRUE(_vorn_opcode_is_per_channel(OPCODE_CMP));
  EXPECT_TRUE(_vorn_opcode_is_per_channel(OPCODE_SWZ));
  EXPECT_FALSE(_vorn_opcode_is_per_channel(OPCODE_DP3));
  EXPECT_FALSE(_vorn_opcode_is_per_channel(OPCODE_XPD));
}

TEST(ProgInstruction, FreshInstructionDefaults) {
  prog_insn *insns = _vorn_calloc_instruction_array(2);
  ASSERT_NE(insns, nullptr);
  EXPECT_EQ(insns[1].DstReg.WriteMask, 0u);  // zeroed, not defaulted
  _vorn_reset_instructions(insns, 2);
  for (int i = 0; i < 2; ++i) {
    for (const prog_src_register &src : insns[i].SrcReg) {
      EXPECT_EQ(src.File, PROGRAM_UNDEFINED);
      // Each selector takes three bits, x lowest. 0x688 is 0 + (1 << 3) + (2 << 6) + (3 << 9) =
      // 1672, the selectors 0, 1, 2, 3 in order, so each channel reads itself.
      EXPECT_EQ(src.Swizzle, 0x688u);
      EXPECT_EQ(src.Index, 0);
      EXPECT_EQ(src.NegateMask, 0u);
    }
    EXPECT_EQ(insns[i].DstReg.File, 13u);
    EXPECT_EQ(insns[i].DstReg.WriteMask, 0xFu);
    EXPECT_EQ(insns[i].DstReg.CondMask, 8u);
    EXPECT_EQ(insns[i].DstReg.CondSwizzle, 0x688u);
    EXPECT_EQ(insns[i].Precision, 1u);
    EXPECT_EQ(insns[i].Opcode, OPCODE_NOP);
    EXPECT_EQ(insns[i].Comment, nullptr);
  }
  _vorn_free_instruction_array(insns, 2);
}

TEST(ProgInstruction, SwizzleHelpers) {
  const uint32_t yzwx = MAKE_SWIZZLE4(SWIZZLE_Y, SWIZZLE_Z, SWIZZLE_W, SWIZZLE_X);
  const uint32_t expected[4] = {SWIZZLE_Y, SWIZZLE_Z, SWIZZLE_W, SWIZZLE_X};
  for (uint32_t c = 0; c < 4; ++c)
    EXPECT_EQ(GET_SWZ(yzwx, c), expected[c]);
  // The loop runs past w to the constant selectors, which must replicate in the same way. Selector
  // 1 gives 1 + 8 + 64 + 512 = 585.
  for (uint32_t s = SWIZZLE_X; s <= SWIZZLE_ONE; ++s)
    EXPECT_EQ(SWIZZLE_REPLICATE(s), s | s << 3 | s << 6 | s << 9);
  EXPECT_EQ(SWIZZLE_XXXX, 0u);
  EXPECT_EQ(WRITEMASK_XZW, WRITEMASK_X | WRITEMASK_Z | WRITEMASK_W);
}

TEST(ProgInstruction, SignedIndexFieldsKeepTheirRange) {
  prog_src_register src{};
  // These are the ends of a signed 12-bit field. With one bit less, -2048 would read back as 0 and
  // 2047 as -1.
  src.Index = -2048;
  EXPECT_EQ(src.Index, -2048);
  src.Index = 2047;
  EXPECT_EQ(src.Index, 2047);
  src.SecondIndex = -1;
  EXPECT_EQ(src.SecondIndex, -1);
  prog_dest_register dst{};
  dst.Index = 2047;
  EXPECT_EQ(dst.Index, 2047u);
}

// The local record starts uninitialised, so the reset must come before the assignments; it also
// sets the fields not assigned here. The destination is always temporary 0, which makes the
// default source the same register.
prog_insn mov(uint32_t mask, uint32_t swizzle, prog_reg_file src_file = PROGRAM_TEMPORARY, int src_index = 0) {
  prog_insn insn;
  _vorn_reset_instructions(&insn, 1);
  insn.Opcode = OPCODE_MOV;
  insn.DstReg.File = PROGRAM_TEMPORARY;
  insn.DstReg.Index = 0;
  insn.DstReg.WriteMask = mask;
  insn.SrcReg[0].File = src_file;
  insn.SrcReg[0].Index = src_index;
  insn.SrcReg[0].Swizzle = swizzle;
  return insn;
}

// Channels are taken as written one at a time, from x to w. In "xy <- yx", x is overwritten before
// y reads it, which is a hazard; "x <- y" writes nothing that is read later. In "xy <- 0 1" the y
// channel selects x, already set to zero, so it is a hazard too.
TEST(ProgInstruction, WriteBeforeReadHazard) {
  struct {
    const char *what;
    prog_insn insn;
    bool hazard;
  } const cases[] = {
      {"xy <- yx", mov(WRITEMASK_XY, MAKE_SWIZZLE4(SWIZZLE_Y, SWIZZLE_X, SWIZZLE_Z, SWIZZLE_W)), true},
      {"xy <- xy", mov(WRITEMASK_XY, SWIZZLE_NOOP), false},
      {"x <- y", mov(WRITEMASK_X, MAKE_SWIZZLE4(SWIZZLE_Y, SWIZZLE_X, SWIZZLE_Z, SWIZZLE_W)), false},
      {"xyzw <- wzyx", mov(WRITEMASK_XYZW, MAKE_SWIZZLE4(SWIZZLE_W, SWIZZLE_Z, SWIZZLE_Y, SWIZZLE_X)), true},
      {"xy <- 0 1", mov(WRITEMASK_XY, MAKE_SWIZZLE4(SWIZZLE_ZERO, SWIZZLE_X, SWIZZLE_ONE, SWIZZLE_W)), true},
      {"zw <- 1 x", mov(WRITEMASK_Z | WRITEMASK_W, MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_X, SWIZZLE_ONE, SWIZZLE_X)), false},
      {"other register",
       mov(WRITEMASK_XY, MAKE_SWIZZLE4(SWIZZLE_Y, SWIZZLE_X, SWIZZLE_Z, SWIZZLE_W), PROGRAM_TEMPORARY, 1), false},
      {"other file", mov(WRITEMASK_XY, MAKE_SWIZZLE4(SWIZZLE_Y, SWIZZLE_X, SWIZZLE_Z, SWIZZLE_W), PROGRAM_INPUT),
       false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_check_write_before_read(&c.insn), c.hazard) << c.what;
}

TEST(ProgInstruction, CopyOwnsItsTexts) {
  prog_insn *src = _vorn_calloc_instruction_array(3);
  _vorn_reset_instructions(src, 3);
  // The test never frees these strings itself; they are left to the call that frees the array.
  src[0].Comment = strdup("first");
  src[1].Data = strdup("print me");
  src[2].SrcReg[1].Index = -2048;
  src[2].SrcReg[1].RelAddr = 1;
  prog_insn *dst = _vorn_calloc_instruction_array(3);
  EXPECT_EQ(_vorn_copy_instruction_array(dst, src, 3), dst);
  ASSERT_NE(dst[0].Comment, nullptr);
  EXPECT_NE(dst[0].Comment, src[0].Comment);
  EXPECT_STREQ(dst[0].Comment, "first");
  EXPECT_STREQ(dst[1].Data, "print me");
  EXPECT_EQ(dst[1].Comment, nullptr);
  EXPECT_EQ(dst[2].SrcReg[1].Index, -2048);
  // Freeing the source first makes the next check meaningful: a copy that shared the pointer would
  // be reading released memory.
  _vorn_free_instruction_array(src, 3);
  EXPECT_STREQ(dst[0].Comment, "first");  // still owned by the copy
  _vorn_free_instruction_array(dst, 3);
}

TEST(ProgInstruction, ResizeKeepsLeadingInstructions) {
  prog_insn *insns = _vorn_calloc_instruction_array(2);
  _vorn_reset_instructions(insns, 2);
  insns[1].Opcode = OPCODE_MAD;
  // The result replaces the old pointer, since a resize may move the array. Entries 2 to 7 are new
  // and are reset before the free, which takes the new length of 8.
  insns = _vorn_resize_instruction_array(insns, 2, 8);
  ASSERT_NE(insns, nullptr);
  EXPECT_EQ(insns[1].Opcode, OPCODE_MAD);
  _vorn_reset_instructions(insns + 2, 6);
  _vorn_free_instruction_array(insns, 8);
}

}  // namespace

// The disassembler on hand-built instructions: exact column layout, every
// field's text, and the markers for values without a name.
#include <gtest/gtest.h>

#include "eu_test_util.h"

namespace {

using namespace eu_test;

// Copies the four dwords unchanged, so a test can describe an instruction by bit positions and
// hand the disassembler its own type.
brw_eu_insn insn_of(const bits &b) {
  brw_eu_insn insn;
  for (int i = 0; i < 4; i++)
    insn.dw[i] = b.dw[i];
  return insn;
}

// Disassembles one instruction for the given generation. `err` may be left out when only the text
// matters.
std::string print(const bits &b, int gen, int *err = nullptr) {
  const brw_eu_insn insn = insn_of(b);
  return disasm(&insn, 1, gen, err);
}

// The base instruction of most tests here. The second argument of op() is the encoded execution
// size, a power of two, so 3 means 8 channels. It is const, so each row edits a copy.
const bits mov8 = bits().op(1, 3).dst(GRF, F, 4).src8(0, 2);

// Pins the columns: the destination starts at 16, the first source at 32 and the options at 64. A
// sub-register byte is divided by the size of the type, so byte 8 of a 4-byte float prints as
// g4.2.
TEST(EuDisasm, ColumnsOfAPlainMove) {
  EXPECT_EQ(print(mov8, 4), "mov(8)          g4<1>F          g2<8,8,1>F                      { align1 };\n");
  // The destination sub-register is printed in elements: byte 8 of a float.
  EXPECT_EQ(print(bits(mov8).put(48, 52, 8), 4),
            "mov(8)          g4.2<1>F        g2<8,8,1>F                      { align1 };\n");
}

TEST(EuDisasm, InvalidOpcode) {
  int err = 0;
  const std::string text = print(bits().op(3, 3), 5, &err);
  // The text must begin with the marker, and the execution size still follows it: an unknown
  // opcode does not stop the printing.
  EXPECT_EQ(text.rfind("*** invalid opcode value 3 (8)", 0), 0u) << text;
  EXPECT_NE(err, 0);
}

// Each row sets one field to a value and expects a piece of the text.
struct field_case {
  // `text` needs to appear somewhere in the output, not to be all of it. `error` is whether the
  // disassembler must also report an error.
  const char *name;
  bits insn;
  int gen;
  const char *text;
  bool error;
};

// Bit positions run over the whole 128-bit instruction. A send names its target in bits 24 to 27
// on generation 6 and in bits 120 to 123 before, so the generation of a row matters. Generation-6
// jumps are signed 16-bit values: 0xFFFA prints as -6 and 0xFFF2 as -14. Bit 7 of a message
// register number asks for compr4 and is not part of the number, so 0x83 prints as m3. In align16
// the destination has one bit for its upper 16 bytes, which is element 8 for words, hence g7.8.
const field_case kFields[] = {
    {"predicate inverse and flag sub-register", bits(mov8).put(16, 19, 1).put(20, 20, 1).put(89, 89, 1), 4,
     "(-f0.1) mov(8)", false},
    {"align1 any/all predicate", bits(mov8).put(16, 19, 10), 4, "(+f0.any16h) mov(8)", false},
    {"align16 channel predicate", bits(mov8).put(8, 8, 1).put(16, 19, 3).put(48, 51, 0xF), 4, "(+f0.y) mov(8)", false},
    {"align16 predicate without a name", bits(mov8).put(8, 8, 1).put(16, 19, 9).put(48, 51, 0xF), 4,
     "*** invalid predicate control align16 value 9 ", true},
    {"saturate and breakpoint", bits(mov8).put(30, 31, 3), 4, "mov.sat.breakpoint(8)", false},
    {"conditional modifiers", bits(mov8).put(24, 27, 9), 4, "mov.u(8)", false},
    {"conditional modifier without a name", bits(mov8).put(24, 27, 12), 4, "*** invalid conditional modifier value 12 ",
     true},
    {"execution size without a name", bits(mov8).put(21, 23, 7), 4, "mov(*** invalid execution size value 7 )", true},
    {"dependency control", bits(mov8).put(10, 11, 3), 4, "{ align1 NoDDClr,NoDDChk }", false},
    {"thread control without a name", bits(mov8).put(14, 15, 1), 4, "*** invalid thread control value 1 ", true},
    {"quarter 4 of an 8-wide instruction", bits(mov8).put(12, 13, 3), 6, "{ align1 WE_normal 4Q }", false},
    {"second half of a 16-wide instruction", bits(mov8).put(21, 23, 4).put(12, 13, 2), 6, "{ align1 WE_normal 2H }",
     false},
    {"compression 3 below generation 6", bits(mov8).put(12, 13, 3), 5, "{ align1 compr4 }", false},
    {"vertical stride without a name", bits(mov8).put(85, 88, 7), 4, "g2<*** invalid vert stride value 7 ,8,1>F", true},
    {"one-dimensional indirect region", bits(mov8).put(85, 88, 15), 4, "g2<VxH,8,1>F", false},
    {"width without a name", bits(mov8).put(82, 84, 6), 4, "*** invalid width value 6 ", true},
    {"register type 6 in a register", bits(mov8).put(39, 41, 6).put(64, 68, 3), 4,
     "g2.3<8,8,1>*** invalid src reg encoding value 6 ", true},
    {"address register", bits(mov8).src(0, ARF, UW, 0x11, 0, 0, 0, 0), 4, "a1<0,1,0>UW", false},
    {"accumulator", bits(mov8).dst(ARF, F, 0x20), 4, "acc0<1>F", false},
    {"mask, stack depth, state, control, notification",
     bits().op(2, 3).dst(ARF, UD, 0x41).src(0, ARF, UD, 0x52, 0, 0, 0, 0).src(1, ARF, UD, 0x73, 0, 0, 0, 0), 4,
     "mask1<1>UD      msd2<0,1,0>UD   sr3<0,1,0>UD", false},
    {"control and notification registers",
     bits().op(2, 3).dst(ARF, UD, 0x80).src(0, ARF, UD, 0x92, 0, 0, 0, 0).src(1, ARF, UD, 0x60, 0, 0, 0, 0), 4,
     "cr0<1>UD        n2<0,1,0>UD     ARF96<0,1,0>UD", false},
    {"immediate UB", bits().op(1, 3).dst(GRF, UB, 4).imm(0, UB, 0x1FF), 4, "0xffUB", false},
    {"immediate packed floats", bits().op(1, 3).dst(GRF, F, 4).imm(0, 5, 0x30201000), 4, "Vector Float", false},
    {"immediate packed integers", bits().op(1, 3).dst(GRF, W, 4).imm(0, 6, 0x76543210), 4, "0x76543210V", false},
    {"align16 indirect source", bits(mov8).put(8, 8, 1).put(48, 51, 0xF).put(79, 79, 1), 4,
     "Indirect align16 address mode not supported", true},
    {"align16 indirect destination", bits(mov8).put(8, 8, 1).put(63, 63, 1), 4,
     "mov(8)          Indirect align16 address mode not supported", false},
    {"align16 destination upper half of a word register",
     bits()
         .op(1, 3)
         .put(8, 8, 1)
         .put(32, 33, GRF)
         .put(34, 36, UW)
         .put(48, 51, 3)
         .put(52, 52, 1)
         .put(53, 60, 7)
         .put(61, 62, 1)
         .src8(0, 2),
     4, "g7.8<1>.xyUW", false},
    {"compr4 message destination", bits().op(1, 4).put(12, 13, 2).dst(MRF, F, 0x83).src8(0, 2), 4,
     "mov(16)         m3<1>F          g2<8,8,1>F                      { align1 compr4 }", false},
    {"generation-6 ELSE prints its jump", bits().op(36, 3).put(48, 63, 0xFFFA), 6, "else(8) -6", false},
    {"generation-6 WHILE prints its jump", bits().op(39, 3).put(48, 63, 0xFFF2), 6, "while(8) -14", false},
    {"send target without a name", bits().op(49, 3).put(24, 27, 9), 6, "*** invalid target function value 9 ", true},
    {"math function without a name", bits().op(56, 3).dst(GRF, F, 4).src8(0, 2), 6,
     "math *** invalid function value 0 (8)", true},
    // The text follows the target name without a space.
    {"gateway target is not decoded", bits().op(49, 3).put(24, 27, 3), 6, "gatewayunsupported target 3", false},
    {"thread spawner target", bits().op(49, 3).put(120, 123, 7).put(116, 119, 1), 4,
     "                thread_spawner mlen 1 rlen 0", false},
    {"end of thread", bits().op(49, 3).put(120, 123, 6).put(127, 127, 1), 4, "{ align1 EOT }", false},
};

TEST(EuDisasm, FieldTexts) {
  for (const field_case &c : kFields) {
    // Starts at zero for each row, so an error from one row cannot count for the next.
    int err = 0;
    const std::string text = print(c.insn, c.gen, &err);
    EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ":\n" << text;
    // Checked apart from the text because the two do not always go together: the align16 indirect
    // destination prints that it is unsupported, yet its row expects no error.
    EXPECT_EQ(err != 0, c.error) << c.name;
  }
}

// The invalid-value marker goes straight to the file: it does not count
// towards the column, so padding still adds the full width after it.
TEST(EuDisasm, InvalidMarkersDoNotMoveTheColumn) {
  // Execution size 6 has no name, so the marker is printed between the parentheses of the opcode
  // column.
  const std::string text = print(bits(mov8).put(21, 23, 6), 4);
  const std::string marker = "mov(*** invalid execution size value 6 )";
  // An assertion rather than an expectation, since the substr below needs the text to be at least
  // as long as the marker.
  ASSERT_EQ(text.rfind(marker, 0), 0u) << text;
  // "mov(" and ")" are 5 columns: 11 spaces reach column 16.
  EXPECT_EQ(text.substr(marker.size(), 12), std::string(11, ' ') + "g");
}

// Only a newline at the end of an instruction resets the column: the next
// instruction lines up from column 0 again.
TEST(EuDisasm, EveryInstructionStartsAtColumnZero) {
  // A send followed by a plain move, disassembled in one call so that the column state could carry
  // over from one to the other.
  const brw_eu_insn two[2] = {insn_of(bits().op(49, 3).put(120, 123, 6)), insn_of(mov8)};
  const std::string text = disasm(two, 2, 5);
  // The match starts at the semicolon and newline that end the send. The move's columns must then
  // equal those it has when printed alone; a column left over from the send would shorten the
  // padding.
  EXPECT_NE(text.find(";\nmov(8)          g4<1>F          g2<8,8,1>F                      { align1 };\n"),
            std::string::npos)
      << text;
}

}  // namespace

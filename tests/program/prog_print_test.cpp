// Program listings in ARB, NV and debug syntax, parameter lists and the
// shader dump file.
#include "program/prog_print.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "main/mtypes.h"
#include "main/shaderobj.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// Pins the exact text the program printer writes in its ARB, NV and debug modes, from single
// registers up to whole listings and dump files. Small builders start from a reset instruction and
// fill in operands, `capture` turns the printer's `FILE` output into a string, and the tests
// compare that string with a literal. Spacing and punctuation therefore count as part of the
// expected behaviour. The dump tests change the working directory of the whole process and restore
// it afterwards, while the tests for messages capture stderr.
constexpr int ARB = PROG_PRINT_ARB, NV = PROG_PRINT_NV, DBG = PROG_PRINT_DEBUG;

// Runs `print` against a memory stream and returns what it wrote.
template <typename F>
std::string capture(F print) {
  char *data = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&data, &size);
  print(f);
  // The stream has to be closed before `data` and `size` are read, because `open_memstream`
  // updates them only on a flush or close. The buffer then belongs to the caller, hence the
  // `free`.
  fclose(f);
  std::string text(data, size);
  std::free(data);
  return text;
}

// Resetting first gives unset fields the defaults the expected texts rely on, such as undefined
// registers and a condition that prints as `TR`.
prog_insn insn(prog_opcode op) {
  prog_insn i;
  _vorn_reset_instructions(&i, 1);
  i.Opcode = op;
  return i;
}
void dst(prog_insn &i, prog_reg_file file, uint32_t index, uint32_t mask = WRITEMASK_XYZW) {
  i.DstReg.File = file;
  i.DstReg.Index = index;
  i.DstReg.WriteMask = mask;
}
// Bit k of `neg` negates component k. The call overwrites file, index, swizzle and negation
// together, so an operand can be set again for a later case, but it leaves `Abs` as it was.
void src(prog_insn &i, int n, prog_reg_file file, int32_t index, uint32_t swizzle = SWIZZLE_NOOP, uint32_t neg = 0) {
  i.SrcReg[n].File = file;
  i.SrcReg[n].Index = index;
  i.SrcReg[n].Swizzle = swizzle;
  i.SrcReg[n].NegateMask = neg;
}
void cond(prog_insn &i, uint32_t mask, uint32_t swizzle) {
  i.DstReg.CondMask = mask;
  i.DstReg.CondSwizzle = swizzle;
}

// A program whose instructions and parameters the test owns.
struct test_program {
  gl_program prog{};
  std::vector<prog_insn> insns;
  // `Instructions` points into `insns`, so the vector must not be resized while the program is in
  // use. The rest of `prog` starts zeroed, so `Parameters` stays null until a test assigns a list.
  explicit test_program(GLenum target, std::vector<prog_insn> list = {}) : insns(std::move(list)) {
    prog.Target = target;
    prog.Instructions = insns.data();
    prog.NumInstructions = static_cast<uint32_t>(insns.size());
  }
  // Takes ownership of a list assigned to `prog.Parameters`; a test must not destroy that list
  // itself.
  ~test_program() { _vorn_destroy_parameter_list(prog.Parameters); }
};

std::string print(const prog_insn &i, int mode, const gl_program *prog = nullptr) {
  return capture([&](FILE *f) { _vorn_print_instruction_with_mode(f, &i, 0, mode, prog); });
}

TEST(ProgPrint, TextHelpers) {
  EXPECT_STREQ(_vorn_swizzle_text(SWIZZLE_NOOP, 0, false), "");
  // The identity swizzle prints as nothing only while no component is negated; any sign forces the
  // full form. The extended form on the next assertion is written out even for the identity.
  EXPECT_STREQ(_vorn_swizzle_text(SWIZZLE_NOOP, 0xF, false), ".-x-y-z-w");
  EXPECT_STREQ(_vorn_swizzle_text(SWIZZLE_NOOP, 0, true), "x,y,z,w");
  // Selectors 6 and 7 print as `!` and `?`. Negation mask 0x2 has just bit 1 set, so the minus
  // lands on the second component.
  EXPECT_STREQ(_vorn_swizzle_text(MAKE_SWIZZLE4(SWIZZLE_ZERO, SWIZZLE_ONE, 6, 7), 0x2, false), ".0-1!?");
  EXPECT_STREQ(_vorn_writemask_text(WRITEMASK_XYZW), "");
  EXPECT_STREQ(_vorn_writemask_text(WRITEMASK_YW), ".yw");
  EXPECT_STREQ(_vorn_writemask_text(0), ".");
  EXPECT_STREQ(_vorn_condition_name(COND_GT), "GT");
  EXPECT_STREQ(_vorn_condition_name(COND_FL), "FL");
  // Zero and 10 are both outside the named conditions and give the placeholder text.
  EXPECT_STREQ(_vorn_condition_name(0), "cond???");
  EXPECT_STREQ(_vorn_condition_name(10), "cond???");
  EXPECT_STREQ(_vorn_binary_text(0), "0");
  // Leading zeros are dropped and a comma separates groups of eight digits counted from the right,
  // so the nine digits of 0x100 become a lone 1 and eight zeros.
  EXPECT_STREQ(_vorn_binary_text(0x100), "1,00000000");
  EXPECT_STREQ(_vorn_binary_text(0x5), "101");
  // Bit 63 and bit 0 together give the longest text: 64 digits and seven commas.
  EXPECT_STREQ(_vorn_binary_text(0x8000000000000001ull),
               "10000000,00000000,00000000,00000000,00000000,00000000,00000000,00000001");
  EXPECT_STREQ(_vorn_reg_file_label(PROGRAM_STATE_VAR), "STATE");
  EXPECT_STREQ(_vorn_reg_file_label(PROGRAM_UNDEFINED), "UNDEFINED");
  EXPECT_STREQ(_vorn_reg_file_label(14), "FILE14");
  // This value does not fit a signed 32-bit integer, so the fallback label must format the number
  // as unsigned.
  EXPECT_STREQ(_vorn_reg_file_label(4000000000u), "FILE4000000000");
  EXPECT_STREQ(arb_input_attrib_string(8, GL_VERTEX_PROGRAM_ARB), "vertex.texcoord[0]");
  // Generic attributes are numbered after the fixed ones: vertex input 31 is 31 - 16 = 15, and
  // fragment input 19 is 19 - 12 = 7.
  EXPECT_STREQ(arb_input_attrib_string(31, GL_VERTEX_PROGRAM_ARB), "vertex.attrib[15]");
  EXPECT_STREQ(arb_input_attrib_string(19, GL_FRAGMENT_PROGRAM_ARB), "fragment.varying[7]");
}

TEST(ProgPrint, RegistersPerMode) {
  test_program vp(GL_VERTEX_PROGRAM_ARB), fp(GL_FRAGMENT_PROGRAM_ARB);
  // The program matters for inputs and outputs, whose names depend on its target: input 3 in NV
  // mode is `v[3]` for a vertex program and `f[3]` for a fragment program. With `rel` set, the
  // index is printed as an offset from ADDR and keeps its sign, so -1 gives `ADDR+-1`.
  struct {
    uint32_t file;
    int32_t index;
    int mode;
    bool rel;
    const gl_program *prog;
    const char *text;
  } const cases[] = {
      {PROGRAM_TEMPORARY, 3, ARB, false, &vp.prog, "temp3"},
      {PROGRAM_INPUT, 2, ARB, false, &vp.prog, "vertex.normal"},
      {PROGRAM_INPUT, 1, ARB, false, &fp.prog, "fragment.color.primary"},
      {PROGRAM_OUTPUT, 0, ARB, false, &vp.prog, "result.position"},
      {PROGRAM_OUTPUT, 2, ARB, false, &fp.prog, "result.depth"},
      {PROGRAM_VARYING, 1, ARB, true, &vp.prog, "varying[ADDR+1]"},
      {PROGRAM_LOCAL, 2, ARB, true, &vp.prog, "program.local[ADDR+2]"},
      {PROGRAM_ENV, -1, ARB, true, &vp.prog, "program.env[ADDR+-1]"},
      {PROGRAM_CONST, 4, ARB, false, &vp.prog, "constant[4]"},
      {PROGRAM_UNIFORM, 0, ARB, false, &vp.prog, "uniform[0]"},
      {PROGRAM_ADDR, 0, ARB, false, &vp.prog, "A0"},
      {PROGRAM_TEMPORARY, 3, NV, false, &vp.prog, "R3"},
      {PROGRAM_INPUT, 3, NV, false, &vp.prog, "v[3]"},
      {PROGRAM_INPUT, 3, NV, false, &fp.prog, "f[3]"},
      {PROGRAM_OUTPUT, 1, NV, false, &vp.prog, "o[1]"},
      {PROGRAM_ENV, 5, NV, false, &vp.prog, "c[5]"},
      {PROGRAM_STATE_VAR, 2, NV, true, &vp.prog, "state[ADDR+2]"},
      {PROGRAM_CONST, 2, NV, false, &vp.prog, "constant[2]"},
      {PROGRAM_UNIFORM, 2, NV, false, &vp.prog, "uniform[2]"},
      {PROGRAM_TEMPORARY, 3, DBG, false, nullptr, "TEMP[3]"},
      {PROGRAM_CONST, 2, DBG, true, nullptr, "CONST[ADDR+2]"},
      {PROGRAM_SAMPLER, 0, DBG, false, nullptr, "SAMPLER[0]"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(reg_string(c.file, c.index, c.mode, c.rel, c.prog, false, false, 0), c.text) << c.text;
  // The last three arguments describe a second index: whether there is one, whether it is
  // relative, and its value.
  EXPECT_STREQ(reg_string(PROGRAM_UNIFORM, 1, DBG, false, nullptr, true, true, 3), "UNIFORM[1][ADDR+3]");
  EXPECT_STREQ(reg_string(PROGRAM_UNIFORM, 1, DBG, false, nullptr, true, false, -2), "UNIFORM[1][-2]");
}

TEST(ProgPrint, UnknownFilesAndModesPrintNothingAndComplain) {
  struct {
    uint32_t file;
    int mode;
    const char *message;
  } const cases[] = {
      {PROGRAM_SAMPLER, ARB, "bad file in reg_string()"}, {PROGRAM_LOCAL, NV, "bad file in reg_string()"},
      {PROGRAM_NAMED, NV, "bad file in reg_string()"},    {PROGRAM_ADDR, NV, "bad file in reg_string()"},
      {PROGRAM_TEMPORARY, 3, "bad mode in reg_string()"}, {PROGRAM_TEMPORARY, -1, "bad mode in reg_string()"}};
  // Which files are accepted depends on the mode: a sampler is rejected here in ARB mode but has a
  // label in debug mode. Stderr is captured afresh for each case so that one message cannot
  // satisfy another.
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_STREQ(reg_string(c.file, 0, c.mode, false, nullptr, false, false, 0), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.file << " " << c.mode;
  }
}

TEST(ProgPrint, StateReferencesUseTheParameterText) {
  test_program vp(GL_VERTEX_PROGRAM_ARB);
  vp.prog.Parameters = _vorn_create_parameter_list();
  const int32_t range[STATE_LENGTH] = {STATE_DEPTH_RANGE};
  const int32_t row[STATE_LENGTH] = {STATE_MATRIX_PROGRAM, 0, 1, 1, 0};
  // The two slots matter, because the instruction below refers to the matrix row by index 1.
  ASSERT_EQ(_vorn_add_state_parameter(vp.prog.Parameters, range), 0);
  ASSERT_EQ(_vorn_add_state_parameter(vp.prog.Parameters, row), 1);
  prog_insn dp4 = insn(OPCODE_DP4);
  dst(dp4, PROGRAM_OUTPUT, 0, WRITEMASK_X);
  src(dp4, 0, PROGRAM_INPUT, 0);
  src(dp4, 1, PROGRAM_STATE_VAR, 1);
  // Only ARB mode replaces the state register with the name stored in the parameter list; NV and
  // debug print the bare slot index.
  EXPECT_EQ(print(dp4, ARB, &vp.prog), "DP4 result.position.x, vertex.position, state.matrix.program[0].row[1];\n");
  EXPECT_EQ(print(dp4, NV, &vp.prog), "DP4 o[0].x, v[0], state[1];\n");
  EXPECT_EQ(print(dp4, DBG, &vp.prog), "DP4 OUTPUT[0].x, INPUT[0], STATE[1];\n");
  // An entry the list does not hold falls back to its index.
  src(dp4, 1, PROGRAM_STATE_VAR, 7);
  EXPECT_EQ(print(dp4, ARB, &vp.prog), "DP4 result.position.x, vertex.position, state[7];\n");
}

TEST(ProgPrint, InstructionForms) {
  struct named {
    prog_insn i;
    int mode;
    const char *text;
  };
  std::vector<named> cases;
  // Takes the instruction by value, so one variable can be changed and added again without
  // altering earlier cases. `Comment` and `Data` are copied as pointers, so the character arrays
  // they refer to must live until the loop at the end has printed everything.
  auto add = [&](prog_insn i, int mode, const char *text) { cases.push_back({i, mode, text}); };

  prog_insn mov = insn(OPCODE_MOV);
  dst(mov, PROGRAM_TEMPORARY, 0);
  src(mov, 0, PROGRAM_TEMPORARY, 3);
  add(mov, ARB, "MOV temp0, temp3;\n");
  add(mov, NV, "MOV R0, R3;\n");
  add(mov, DBG, "MOV TEMP[0], TEMP[3];\n");
  src(mov, 0, PROGRAM_TEMPORARY, 3, SWIZZLE_NOOP, 0xF);
  add(mov, ARB, "MOV temp0, temp3.-x-y-z-w;\n");
  src(mov, 0, PROGRAM_TEMPORARY, 3, SWIZZLE_XXXX);
  // `Abs` wraps the operand, swizzle included, in bars, and a condition other than the default
  // follows the destination in parentheses.
  mov.SrcReg[0].Abs = 1;
  dst(mov, PROGRAM_TEMPORARY, 0, WRITEMASK_XZ);
  cond(mov, COND_GT, SWIZZLE_XXXX);
  add(mov, ARB, "MOV temp0.xz (GT.xxxx), |temp3.xxxx|;\n");

  prog_insn add3 = insn(OPCODE_ADD);
  dst(add3, PROGRAM_TEMPORARY, 1, WRITEMASK_XY);
  src(add3, 0, PROGRAM_INPUT, 0);
  src(add3, 1, PROGRAM_CONST, 2, SWIZZLE_YYYY);
  // Fixes the order of the suffixes: the condition update `.C` comes before `_SAT`.
  add3.CondUpdate = 1;
  add3.Saturate = 1;
  char hi[] = "hi";
  add3.Comment = hi;
  add(add3, DBG, "ADD.C_SAT TEMP[1].xy, INPUT[0], CONST[2].yyyy;  # hi\n");

  prog_insn nodst = insn(OPCODE_MAD);
  add(nodst, DBG, "MAD  ???, UNDEFINED[0], UNDEFINED[0], UNDEFINED[0];\n");

  prog_insn tex = insn(OPCODE_TEX);
  dst(tex, PROGRAM_OUTPUT, 0);
  src(tex, 0, PROGRAM_INPUT, 4);
  tex.Saturate = 1;
  tex.TexSrcUnit = 2;
  tex.TexSrcTarget = TEXTURE_2D_INDEX;
  // The shadow flag adds a word after the target name rather than choosing another name.
  tex.TexShadow = 1;
  add(tex, DBG, "TEX_SAT OUTPUT[0], INPUT[4], texture[2], 2D SHADOW;\n");
  prog_insn txp = insn(OPCODE_TXP);
  dst(txp, PROGRAM_TEMPORARY, 0);
  src(txp, 0, PROGRAM_INPUT, 4);
  txp.TexSrcUnit = 1;
  txp.TexSrcTarget = TEXTURE_CUBE_INDEX;
  add(txp, ARB, "TXP temp0, fragment.texcoord[0], texture[1], CUBE;\n");

  prog_insn swz = insn(OPCODE_SWZ);
  dst(swz, PROGRAM_TEMPORARY, 0);
  // SWZ writes the extended, comma-separated swizzle and names its source in the `INPUT[1]` form
  // even in ARB mode. Mask 0x2 negates the second component, which turns the constant 0 into `-0`.
  src(swz, 0, PROGRAM_INPUT, 1, MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_ZERO, SWIZZLE_ONE, SWIZZLE_W), 0x2);
  add(swz, ARB, "SWZ temp0, INPUT[1], x,-0,1,w;\n");

  prog_insn arl = insn(OPCODE_ARL);
  dst(arl, PROGRAM_ADDR, 0, WRITEMASK_X);
  src(arl, 0, PROGRAM_TEMPORARY, 0, SWIZZLE_XXXX);
  add(arl, ARB, "ARL A0.x, temp0.xxxx;\n");
  add(arl, DBG, "ARL ADDR[0].x, TEMP[0].xxxx;\n");

  prog_insn bra = insn(OPCODE_BRA);
  bra.BranchTarget = 7;
  cond(bra, COND_GT, SWIZZLE_XXXX);
  add(bra, NV, "BRA 7 (GT.xxxx);\n");
  // The condition was never set, so the default prints as `(TR)`. For BRK the target is shown in a
  // trailing comment, whereas BRA has it as an operand.
  prog_insn brk = insn(OPCODE_BRK);
  brk.BranchTarget = 9;
  add(brk, DBG, "BRK (TR); # (goto 9);\n");
  prog_insn cont = insn(OPCODE_CONT);
  cont.BranchTarget = 2;
  cond(cont, COND_NE, SWIZZLE_YYYY);
  add(cont, DBG, "CONT (NE.yyyy); # (goto 2);\n");
  prog_insn ret = insn(OPCODE_RET);
  add(ret, NV, "RET (TR);\n");

  prog_insn cal = insn(OPCODE_CAL);
  cal.BranchTarget = 4;
  char sub[] = "sub";
  add(cal, ARB, "CAL 4;\n");
  // With a comment present, CAL uses it as the subroutine name and moves the numeric target into
  // the trailing comment.
  cal.Comment = sub;
  add(cal, NV, "CAL sub;  # (goto 4)\n");
  prog_insn bgnsub = insn(OPCODE_BGNSUB);
  bgnsub.Comment = sub;
  // In NV mode the start of a subroutine is a label, so the comment text replaces the mnemonic;
  // debug mode keeps the mnemonic and shows the name as a comment.
  add(bgnsub, NV, "sub:\n");
  add(bgnsub, DBG, "BGNSUB;  # sub\n");

  prog_insn kil = insn(OPCODE_KIL);
  src(kil, 0, PROGRAM_TEMPORARY, 2);
  add(kil, ARB, "KIL temp2;\n");
  prog_insn kilnv = insn(OPCODE_KIL_NV);
  // KIL_NV tests a condition instead of a source register, and prints it without parentheses.
  cond(kilnv, COND_LT, SWIZZLE_XXXX);
  add(kilnv, NV, "KIL_NV LT.xxxx;\n");

  prog_insn prt = insn(OPCODE_PRINT);
  char data[] = "v=";
  prt.Data = data;
  add(prt, DBG, "PRINT 'v=';\n");
  // A source is optional for PRINT. Once set, it follows the string, and its negated x component
  // shows as `.-xxxx`.
  src(prt, 0, PROGRAM_TEMPORARY, 1, SWIZZLE_XXXX, 0x1);
  add(prt, DBG, "PRINT 'v=', TEMP[1].-xxxx;\n");

  prog_insn nop = insn(OPCODE_NOP);
  add(nop, DBG, "NOP;\n");
  // ARB mode leaves out a bare NOP. With a comment attached, just the comment line is written.
  add(nop, ARB, "");
  char note[] = "note";
  nop.Comment = note;
  add(nop, ARB, "# note\n");
  add(nop, DBG, "NOP;  # note\n");

  add(insn(OPCODE_END), ARB, "END\n");
  add(insn(OPCODE_EMIT_VERTEX), DBG, "EMIT_VERTEX\n");
  add(insn(OPCODE_END_PRIMITIVE), DBG, "END_PRIMITIVE\n");
  // In NV mode ENDSUB writes nothing at all, while debug mode still shows it.
  add(insn(OPCODE_ENDSUB), NV, "");
  add(insn(OPCODE_ENDSUB), DBG, "ENDSUB;\n");

  prog_insn iff = insn(OPCODE_IF);
  iff.BranchTarget = 3;
  // This IF has no source register, so it prints its condition. The one built by `if_else_program`
  // has a source and prints that register instead.
  cond(iff, COND_EQ, SWIZZLE_WWWW);
  add(iff, NV, "IF (EQ.wwww); # (if false, goto 3);\n");

  for (const auto &c : cases)
    EXPECT_EQ(print(c.i, c.mode), c.text) << c.text;
}

TEST(ProgPrint, EveryOpcodePrintsItsMnemonic) {
  // A text search from position 0 that returns 0 means the line begins with the mnemonic. The
  // second check rules out the numbered `OP` fallback, which would show that an opcode has no name
  // in the table.
  for (uint32_t op = 0; op < MAX_OPCODE; ++op) {
    prog_insn i = insn(static_cast<prog_opcode>(op));
    const std::string text = print(i, DBG);
    EXPECT_EQ(text.rfind(_vorn_opcode_name(op), 0), 0u) << text;
    EXPECT_EQ(text.find("OP" + std::to_string(op)), std::string::npos) << text;
  }
  prog_insn unknown = insn(OPCODE_NOP);
  // A value without a mnemonic prints as `OP` plus the number, with a destination and three
  // sources as though it used them all.
  unknown.Opcode = static_cast<prog_opcode>(120);
  EXPECT_EQ(print(unknown, DBG), "OP120  ???, UNDEFINED[0], UNDEFINED[0], UNDEFINED[0];\n");
}

// IF temp0.x / MOV / ELSE / MOV / ENDIF / END.
std::vector<prog_insn> if_else_program() {
  prog_insn iff = insn(OPCODE_IF), els = insn(OPCODE_ELSE), a = insn(OPCODE_MOV), b = insn(OPCODE_MOV);
  src(iff, 0, PROGRAM_TEMPORARY, 0, SWIZZLE_XXXX);
  // Targets are positions in the returned vector: 2 is the ELSE and 4 is the ENDIF, so inserting
  // an instruction means renumbering both.
  iff.BranchTarget = 2;
  els.BranchTarget = 4;
  dst(a, PROGRAM_OUTPUT, 0);
  src(a, 0, PROGRAM_TEMPORARY, 0);
  dst(b, PROGRAM_OUTPUT, 0);
  src(b, 0, PROGRAM_TEMPORARY, 1);
  return {iff, a, els, b, insn(OPCODE_ENDIF), insn(OPCODE_END)};
}

TEST(ProgPrint, ProgramsInEachMode) {
  test_program vp(GL_VERTEX_PROGRAM_ARB, if_else_program());
  vp.prog.Id = 3;
  // Besides collecting the text, checks that the printer returns 0 for each program listed.
  auto listing = [](const gl_program &p, int mode, bool numbers) {
    return capture([&](FILE *f) { EXPECT_EQ(_vorn_print_program_with_mode(f, &p, mode, numbers), 0); });
  };
  // Bodies are indented by three spaces per open block. ELSE steps back to the level of its IF and
  // then indents again, and line numbers are padded to three columns.
  EXPECT_EQ(listing(vp.prog, DBG, true),
            "# Vertex Program/Shader 3\n"
            "  0: IF TEMP[0].xxxx;  # (if false, goto 2);\n"
            "  1:    MOV OUTPUT[0], TEMP[0];\n"
            "  2: ELSE; # (goto 4)\n"
            "  3:    MOV OUTPUT[0], TEMP[1];\n"
            "  4: ENDIF;\n"
            "  5: END\n");
  EXPECT_EQ(listing(vp.prog, ARB, false),
            "!!ARBvp1.0\n"
            "IF temp0.xxxx;  # (if false, goto 2);\n"
            "   MOV result.position, temp0;\n"
            "ELSE; # (goto 4)\n"
            "   MOV result.position, temp1;\n"
            "ENDIF;\n"
            "END\n");
  // Compares only the first 21 characters: eight for the header line with its newline and thirteen
  // for the start of the IF.
  EXPECT_EQ(listing(vp.prog, NV, false).substr(0, 21), "!!VP1.0\nIF R0.xxxx;  ");

  prog_insn loop = insn(OPCODE_BGNLOOP), brk = insn(OPCODE_BRK), end = insn(OPCODE_ENDLOOP);
  // BGNLOOP is at 0, BRK at 1 and ENDLOOP at 2, so the loop start and the break both point at 2
  // and the end points back to 0.
  loop.BranchTarget = 2;
  brk.BranchTarget = 2;
  cond(brk, COND_GT, SWIZZLE_XXXX);
  end.BranchTarget = 0;
  test_program fp(GL_FRAGMENT_PROGRAM_NV, {loop, brk, end});
  fp.prog.Id = 5;
  EXPECT_EQ(listing(fp.prog, NV, false),
            "!!FP1.0\n"
            "BGNLOOP; # (end at 2)\n"
            "   BRK (GT.xxxx); # (goto 2);\n"
            "ENDLOOP; # (goto 0)\n");
  // The same instructions are listed under another target, which shows that the header follows
  // from the target and the mode. The debug header also carries the Id.
  fp.prog.Target = GL_FRAGMENT_PROGRAM_ARB;
  EXPECT_EQ(listing(fp.prog, ARB, false).substr(0, 11), "!!ARBfp1.0\n");
  EXPECT_EQ(listing(fp.prog, DBG, false).substr(0, 29), "# Fragment Program/Shader 5\nB");

  test_program gp(GL_GEOMETRY_PROGRAM_NV, {insn(OPCODE_EMIT_VERTEX)});
  // Geometry programs have no ARB or NV header, so the three modes all start with the same comment
  // line.
  for (int mode : {ARB, NV, DBG})
    EXPECT_EQ(listing(gp.prog, mode, false), "# Geometry Shader\nEMIT_VERTEX\n");
  // A target that is not a program type gets no header, but its instructions are still listed and
  // numbered.
  test_program other(GL_TEXTURE_2D, {insn(OPCODE_END)});
  EXPECT_EQ(listing(other.prog, ARB, true), "  0: END\n");
}

TEST(ProgPrint, UnbalancedBlocksStayFlushLeft) {
  prog_insn endif = insn(OPCODE_ENDIF);
  // Starting from -1 makes the check below prove that the call returned 0: an ENDIF at indentation
  // 0 must not push the level below zero.
  int next = -1;
  EXPECT_EQ(capture([&](FILE *f) { next = _vorn_print_instruction_with_mode(f, &endif, 0, DBG, nullptr); }),
            "ENDIF;\n");
  EXPECT_EQ(next, 0);
}

TEST(ProgPrint, ParameterLists) {
  EXPECT_EQ(capture([](FILE *f) { _vorn_print_parameter_list_to(f, nullptr); }), "");
  prog_param_list *list = _vorn_create_parameter_list();
  const float tint[4] = {1.0f, 0.5f, -2.0f, 1000.0f};
  const float zero[4] = {0, 0, 0, 0};
  _vorn_add_parameter(list, PROGRAM_UNIFORM, "tint", 4, GL_FLOAT_VEC4, tint, nullptr, 0x5);
  // The null name prints as `(unnamed)`. Flags 0x5 on the previous entry and 0xA on this one share
  // no bits, so together the two lines cover four different flag words.
  _vorn_add_parameter(list, PROGRAM_CONST, nullptr, 4, GL_FLOAT_VEC4, zero, nullptr, 0xA);
  const int32_t range[STATE_LENGTH] = {STATE_DEPTH_RANGE};
  _vorn_add_state_parameter(list, range);
  // Writes the state value straight into slot 2, so the listing shows it is reading the stored
  // values.
  list->ParameterValues[2][0] = 0.25f;
  char flags[40];
  // The flag value and the state name are taken from the list instead of being spelled out, so
  // this test checks the layout and not how those two are formed.
  snprintf(flags, sizeof flags, "dirty state flags: 0x%x\n", list->StateFlags);
  EXPECT_NE(list->StateFlags, 0u);
  EXPECT_EQ(capture([&](FILE *f) { _vorn_print_parameter_list_to(f, list); }),
            std::string(flags) +
                "param[0] sz=4 UNIFORM tint = {1, 0.5, -2, 1e+03} Centroid Flat\n"
                "param[1] sz=4 CONST (unnamed) = {0, 0, 0, 0} Invariant Linear\n"
                "param[2] sz=4 STATE " +
                list->Parameters[2].Name + " = {0.25, 0, 0, 0}\n");
  _vorn_destroy_parameter_list(list);
}

// Runs each test inside its own temporary directory, because the dump functions write to names
// relative to the current directory, such as `shader_7.frag`. The old directory is remembered so
// that later tests in the same process are not affected.
class ShaderDump : public testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array, since `mkdtemp` replaces the X characters in place; the final
    // name is copied to `dir_` after that.
    char templ[] = "/tmp/vorn_dump_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Leaves the directory before removing it, so the process does not end up with a deleted
    // working directory.
    EXPECT_EQ(chdir(old_), 0);
    EXPECT_EQ(system(("rm -rf " + dir_).c_str()), 0);
  }
  // A file that cannot be opened reads as an empty string, so a missing dump shows up as a failed
  // comparison.
  static std::string read(const char *path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
  char old_[4096];
};

TEST_F(ShaderDump, WritesSourceLogProgramAndParameters) {
  test_program fp(GL_FRAGMENT_PROGRAM_ARB, {insn(OPCODE_END)});
  fp.prog.Parameters = _vorn_create_parameter_list();
  gl_shader shader{};
  shader.Type = GL_FRAGMENT_SHADER;
  shader.Name = 7;
  // The source has no final newline and the log has one, yet the expected file shows exactly one
  // line break after each.
  char source[] = "void main() {}";
  char log[] = "all fine\n";
  shader.Source = source;
  shader.InfoLog = log;
  shader.CompileStatus = 1;
  shader.Program = &fp.prog;
  _vorn_dump_shader_to_file(&shader);
  // The fragment type selects the `.frag` extension. The checksum is 0 because the shader was
  // zeroed and the test leaves it unset, and the program is listed in debug form with line
  // numbers.
  EXPECT_EQ(read("shader_7.frag"),
            "/* Shader 7 source, checksum 0 */\n"
            "void main() {}\n"
            "/* Compile status: ok */\n"
            "/* Log Info: */\n"
            "all fine\n"
            "/* GPU code */\n"
            "/*\n"
            "# Fragment Program/Shader 0\n"
            "  0: END\n"
            "*/\n"
            "/* Parameters / constants */\n"
            "/*\n"
            "dirty state flags: 0x0\n"
            "*/\n");
  _vorn_append_first_draw_constants(&shader, &fp.prog);
  EXPECT_NE(read("shader_7.frag").find("*/\n/* First-draw parameters / constants */\n/*\ndirty state flags: 0x0\n*/\n"),
            std::string::npos);

  // With a failed compile the dump stops after the log heading, although `Program` is still set.
  // The geometry type also changes the extension, so this goes to a new file.
  shader.CompileStatus = 0;
  shader.Type = GL_GEOMETRY_SHADER_ARB;
  shader.InfoLog = nullptr;
  _vorn_dump_shader_to_file(&shader);
  EXPECT_EQ(read("shader_7.geom"),
            "/* Shader 7 source, checksum 0 */\nvoid main() {}\n/* Compile status: fail */\n/* Log Info: */\n");
}

TEST_F(ShaderDump, UnwritablePathIsReported) {
  // A directory with the dump's own name makes opening it fail for writing and for appending, even
  // when the tests run as root, where permission bits would not help.
  ASSERT_EQ(mkdir("shader_8.vert", 0700), 0);
  gl_shader shader{};
  shader.Type = GL_VERTEX_SHADER;
  shader.Name = 8;
  testing::internal::CaptureStderr();
  _vorn_dump_shader_to_file(&shader);
  _vorn_append_first_draw_constants(&shader, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to open shader_8.vert for writing\nUnable to open shader_8.vert for appending\n");
}

TEST(ProgPrint, DebugHelpersWriteToStderrOnly) {
  test_program vp(GL_VERTEX_PROGRAM_ARB, {insn(OPCODE_END)});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  _vorn_print_program(&vp.prog);
  _vorn_print_swizzle(SWIZZLE_NOOP);
  // The masks are read bit by bit: 0x101 has bits 0 and 8 set and lists those two vertex inputs,
  // and 0x2 lists fragment input 1. The swizzle printed before them appears in full as `.xyzw`,
  // unlike the empty text that `_vorn_swizzle_text` gives for the identity.
  _vorn_print_vertex_inputs(0x101);
  _vorn_print_fragment_inputs(0x2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(err,
            "# Vertex Program/Shader 0\n  0: END\n"
            ".xyzw\n"
            "VP Inputs 0x101: \n  0: vertex.position\n  8: vertex.texcoord[0]\n"
            "FP Inputs 0x2: \n  1: fragment.color.primary\n");
}

}  // namespace

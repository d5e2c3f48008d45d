// NV fragment programs through the parser: instructions with their
// suffixes, constants, texture units, and the first error of a refused
// text with its position.
#include "program/nvfragparse.h"

#include <gtest/gtest.h>

#include <string>

#include "main/state_test_context.h"
#include "program/prog_instruction.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// Feeds NV fragment program texts to the parser and inspects the program and the error state they
// leave. SetUp creates one program that all parses of a test load into: an accepted text replaces
// its contents, a refused one must leave them alone. run() makes the bare call, parse() returns
// its GL error, and load() wraps a body in header and END and expects success; insn(), named() and
// constant() then read the result. The parser's message and position are in ctx->Program and
// describe the latest parse, so they have to be checked before the next one.
class NvFragmentParse : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    prog = ctx->Driver.NewProgram(ctx, GL_FRAGMENT_PROGRAM_NV, 1);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use prog
    // without checking it.
    ASSERT_NE(prog, nullptr);
  }
  void TearDown() override {
    // Drops the reference while the context still exists, hence before the base class tears down.
    _vorn_reference_program(ctx, &prog, nullptr);
    StateTestContext::TearDown();
  }

  // Leaves the GL error in the context, which is what expect_error needs. The size excludes the
  // terminating zero, so the parser must keep within the given length.
  void run(const std::string &text, GLenum target = GL_FRAGMENT_PROGRAM_NV) {
    _vorn_parse_nv_fragment_program(ctx, target, reinterpret_cast<const GLubyte *>(text.data()),
                                    static_cast<GLsizei>(text.size()), prog);
  }
  GLenum parse(const std::string &text, GLenum target = GL_FRAGMENT_PROGRAM_NV) {
    // GL keeps the first error until it is read, so an older one would hide the result of this
    // parse. It is cleared again afterwards to give later checks a fresh start.
    ctx->ErrorValue = GL_NO_ERROR;
    run(text, target);
    const GLenum error = ctx->ErrorValue;
    ctx->ErrorValue = GL_NO_ERROR;
    return error;
  }
  // Loads "!!FP1.0 <body> END"; false with the error string otherwise.
  void load(const std::string &body) {
    const std::string text = "!!FP1.0\n" + body + "\nEND";
    EXPECT_EQ(parse(text), GLenum(GL_NO_ERROR)) << text << ": " << ctx->Program.ErrorString;
    // Position -1 stands for a text without a parse error.
    EXPECT_EQ(ctx->Program.ErrorPos, -1) << text;
  }
  // The reference points into the program's instruction array, so do not hold it across another
  // load.
  const prog_insn &insn(unsigned i) { return prog->Instructions[i]; }
  const float *named(const char *name) { return _vorn_find_parameter_values(prog->Parameters, -1, name); }
  // Named and inline constants share the PROGRAM_NAMED file; the source's index picks the row of
  // values.
  const float *constant(const prog_src_register &src) {
    EXPECT_EQ(src.File, PROGRAM_NAMED);
    return prog->Parameters->ParameterValues[src.Index];
  }

  gl_program *prog = nullptr;
};

// The null check is fatal and leaves this helper before a component is read, so a missing constant
// fails the test without a crash.
void expect_values(const float *v, float x, float y, float z, float w) {
  ASSERT_NE(v, nullptr);
  EXPECT_FLOAT_EQ(v[0], x);
  EXPECT_FLOAT_EQ(v[1], y);
  EXPECT_FLOAT_EQ(v[2], z);
  EXPECT_FLOAT_EQ(v[3], w);
}

TEST_F(NvFragmentParse, SmallestProgramLoads) {
  const std::string text = "!!FP1.0 MOV o[COLR], f[COL0]; END";
  EXPECT_EQ(parse(text), GLenum(GL_NO_ERROR));
  // The program keeps its source text, header and END included.
  EXPECT_STREQ(prog->String, text.c_str());
  EXPECT_EQ(prog->Target, GLenum(GL_FRAGMENT_PROGRAM_NV));
  // END is stored as an instruction of its own and counts.
  ASSERT_EQ(prog->NumInstructions, 2u);
  EXPECT_EQ(insn(0).Opcode, OPCODE_MOV);
  EXPECT_EQ(insn(0).Precision, 0u);
  EXPECT_EQ(insn(0).DstReg.File, PROGRAM_OUTPUT);
  // COLR is output 2, which is also the bit expected in OutputsWritten below: 1 << 2.
  EXPECT_EQ(insn(0).DstReg.Index, 2u);
  // Without a condition in the text the write mask applies always, which is stored as COND_TR.
  EXPECT_EQ(insn(0).DstReg.CondMask, unsigned(COND_TR));
  EXPECT_EQ(insn(1).Opcode, OPCODE_END);
  // COL0 is input 1, after WPOS at 0.
  EXPECT_EQ(prog->InputsRead, 1u << 1);
  EXPECT_EQ(prog->OutputsWritten, 1u << 2);
}

TEST_F(NvFragmentParse, MnemonicSuffixes) {
  // The suffixes come in a fixed order: precision letter, then C, then _SAT. The fourth statement
  // leaves out the letter and the fifth has nothing but the letter.
  load(
      "MOVR_SAT o[COLR], f[TEX0];\n"
      "MOVHC R0, f[TEX1];\n"
      "ADDX_SAT H3.xz, R0, f[FOGC];\n"
      "MULC_SAT RC.w (NE.xyzw), R0, R0;\n"
      "MOVH HC, R0;");
  // The letter is stored as a bit: R as 1, H as 2, X as 4, and 0 when there is none.
  EXPECT_EQ(insn(0).Precision, 1u);
  EXPECT_EQ(insn(0).Saturate, 1u);
  EXPECT_EQ(insn(0).CondUpdate, 0u);
  EXPECT_EQ(insn(1).Precision, 2u);
  EXPECT_EQ(insn(1).CondUpdate, 1u);
  EXPECT_EQ(insn(1).Saturate, 0u);
  EXPECT_EQ(insn(2).Opcode, OPCODE_ADD);
  EXPECT_EQ(insn(2).Precision, 4u);
  // The H registers follow the 32 places before them in the index, so H3 is 32 + 3 = 35.
  EXPECT_EQ(insn(2).DstReg.Index, 35u);  // H3
  EXPECT_EQ(insn(2).DstReg.WriteMask, unsigned(WRITEMASK_XZ));
  EXPECT_EQ(insn(3).Precision, 0u);
  EXPECT_EQ(insn(3).CondUpdate, 1u);
  EXPECT_EQ(insn(3).Saturate, 1u);
  // RC and HC are destinations that cannot be read back; they share one file, as index 0 and 1.
  EXPECT_EQ(insn(3).DstReg.File, PROGRAM_WRITE_ONLY);
  EXPECT_EQ(insn(3).DstReg.Index, 0u);
  // The condition in brackets guards the write and is separate from CondUpdate, which the C suffix
  // sets.
  EXPECT_EQ(insn(3).DstReg.CondMask, unsigned(COND_NE));
  EXPECT_EQ(insn(4).DstReg.File, PROGRAM_WRITE_ONLY);
  EXPECT_EQ(insn(4).DstReg.Index, 1u);
}

TEST_F(NvFragmentParse, EveryMnemonicSelectsItsOpcode) {
  // The operands fit each opcode's form: scalar sources name one component, and the texture rows
  // use different units. KIL and TXP select the NV variants of their opcodes.
  const struct {
    const char *statement;
    prog_opcode opcode;
  } cases[] = {
      {"PK2H R0.x, R1;", OPCODE_PK2H},
      {"PK2US R0.x, R1;", OPCODE_PK2US},
      {"PK4B R0.x, R1;", OPCODE_PK4B},
      {"PK4UB R0.x, R1;", OPCODE_PK4UB},
      {"UP2H R0, R1.x;", OPCODE_UP2H},
      {"UP2US R0, R1.x;", OPCODE_UP2US},
      {"UP4B R0, R1.x;", OPCODE_UP4B},
      {"UP4UB R0, R1.x;", OPCODE_UP4UB},
      {"DST R0, R1, R2;", OPCODE_DST},
      {"EX2 R0, R1.y;", OPCODE_EX2},
      {"COS R0, R1.x;", OPCODE_COS},
      {"SIN R0, R1.x;", OPCODE_SIN},
      {"DDX R0, R1;", OPCODE_DDX},
      {"DDY R0, R1;", OPCODE_DDY},
      {"DP3 R0, R1, R2;", OPCODE_DP3},
      {"DP4 R0, R1, R2;", OPCODE_DP4},
      {"FLR R0, R1;", OPCODE_FLR},
      {"FRC R0, R1;", OPCODE_FRC},
      {"LG2 R0, R1.x;", OPCODE_LG2},
      {"LIT R0, R1;", OPCODE_LIT},
      {"LRP R0, R1, R2, R3;", OPCODE_LRP},
      {"MAD R0, R1, R2, R3;", OPCODE_MAD},
      {"MAX R0, R1, R2;", OPCODE_MAX},
      {"MIN R0, R1, R2;", OPCODE_MIN},
      {"POW R0, R1.x, R2.y;", OPCODE_POW},
      {"RCP R0, R1.x;", OPCODE_RCP},
      {"RFL R0, R1, R2;", OPCODE_RFL},
      {"RSQ R0, R1.x;", OPCODE_RSQ},
      {"SEQ R0, R1, R2;", OPCODE_SEQ},
      {"SFL R0, R1, R2;", OPCODE_SFL},
      {"SGE R0, R1, R2;", OPCODE_SGE},
      {"SGT R0, R1, R2;", OPCODE_SGT},
      {"SLE R0, R1, R2;", OPCODE_SLE},
      {"SLT R0, R1, R2;", OPCODE_SLT},
      {"SNE R0, R1, R2;", OPCODE_SNE},
      {"STR R0, R1, R2;", OPCODE_STR},
      {"SUB R0, R1, R2;", OPCODE_SUB},
      {"X2D R0, R1, R2, R3;", OPCODE_X2D},
      {"KIL GT.x;", OPCODE_KIL_NV},
      {"TEX R0, f[TEX0], TEX0, 2D;", OPCODE_TEX},
      {"TXP R0, f[TEX0], TEX1, 3D;", OPCODE_TXP_NV},
      {"TXD R0, f[TEX0], R1, R2, TEX2, RECT;", OPCODE_TXD},
  };
  for (const auto &c : cases) {
    // The added MOV writes an output, because a program that writes none is refused. It comes
    // second, so the statement under test is instruction 0.
    load(std::string(c.statement) + "\nMOV o[COLR], R0;");
    EXPECT_EQ(insn(0).Opcode, c.opcode) << c.statement;
  }
}

TEST_F(NvFragmentParse, SourcesSignsAndSwizzles) {
  load(
      "MOV R0, |-f[COL0]|;\n"
      "MOV R1, -|f[COL1].wzyx|;\n"
      "MOV R2, +f[WPOS].y;\n"
      "MOV R3, p[63];\n"
      "MUL R4, R95, H63;\n"
      "RCP R5, |-R1.z|;\n"
      "KIL LE.y;\n"
      "MOV o[DEPR].z, R0;");
  EXPECT_TRUE(insn(0).SrcReg[0].Abs);
  // A minus inside the bars has no effect on an absolute value and is dropped.
  EXPECT_EQ(insn(0).SrcReg[0].NegateMask, 0u);
  EXPECT_TRUE(insn(1).SrcReg[0].Abs);
  // A minus outside the bars applies after the absolute value and negates all four components.
  EXPECT_EQ(insn(1).SrcReg[0].NegateMask, 0xFu);
  EXPECT_EQ(insn(1).SrcReg[0].Swizzle, MAKE_SWIZZLE4(SWIZZLE_W, SWIZZLE_Z, SWIZZLE_Y, SWIZZLE_X));
  EXPECT_EQ(insn(2).SrcReg[0].NegateMask, 0u);
  EXPECT_EQ(insn(2).SrcReg[0].Swizzle, SWIZZLE_YYYY);
  EXPECT_EQ(insn(3).SrcReg[0].File, PROGRAM_LOCAL);
  // The highest local parameter; p[64] is among the refused texts below.
  EXPECT_EQ(insn(3).SrcReg[0].Index, 63);
  EXPECT_EQ(insn(4).SrcReg[0].Index, 95);
  // H63 is 32 + 63 = 95, the same index as R95.
  EXPECT_EQ(insn(4).SrcReg[1].Index, 95);
  EXPECT_TRUE(insn(5).SrcReg[0].Abs);
  // A scalar source keeps its component in the first place; the other three are filled with X.
  EXPECT_EQ(insn(5).SrcReg[0].Swizzle, MAKE_SWIZZLE4(SWIZZLE_Z, SWIZZLE_X, SWIZZLE_X, SWIZZLE_X));
  // KIL has no destination, so its condition is kept in the condition fields of DstReg.
  EXPECT_EQ(insn(6).DstReg.CondMask, unsigned(COND_LE));
  EXPECT_EQ(insn(6).DstReg.CondSwizzle, SWIZZLE_YYYY);
  EXPECT_EQ(insn(7).DstReg.Index, 0u);
  EXPECT_EQ(insn(7).DstReg.WriteMask, unsigned(WRITEMASK_Z));
  // Bits 0, 1 and 2 for WPOS, COL0 and COL1.
  EXPECT_EQ(prog->InputsRead, 0x7u);
  EXPECT_EQ(prog->OutputsWritten, 1u);
}

TEST_F(NvFragmentParse, NamedAndInlineConstants) {
  load(
      "DEFINE c = {1, 2};\n"
      "DEFINE d = 3;\n"
      "DEFINE e = {-1.5e1, d, .25, 4};\n"
      "DECLARE k;\n"
      "DECLARE m = {5, 6, 7};\n"
      "DEFINE $u_2 = 8;\n"
      "MAD R0, c, {0.5, 1}, 2.5;\n"
      "RCP R1, 4;\n"
      "MOV o[COLR], $u_2;");
  // Missing components come from 0, 0, 0, 1, so {1, 2} becomes 1, 2, 0, 1, whereas a single number
  // is copied to all four.
  expect_values(named("c"), 1, 2, 0, 1);
  expect_values(named("d"), 3, 3, 3, 3);
  // A constant defined earlier may stand inside a vector: d supplies the 3.
  expect_values(named("e"), -15, 3, 0.25f, 4);
  // A DECLARE without a value starts as zeros.
  expect_values(named("k"), 0, 0, 0, 0);
  expect_values(named("m"), 5, 6, 7, 1);
  expect_values(named("$u_2"), 8, 8, 8, 8);
  expect_values(constant(insn(0).SrcReg[0]), 1, 2, 0, 1);
  expect_values(constant(insn(0).SrcReg[1]), 0.5f, 1, 0, 1);
  expect_values(constant(insn(0).SrcReg[2]), 2.5f, 2.5f, 2.5f, 2.5f);
  expect_values(constant(insn(1).SrcReg[0]), 4, 4, 4, 4);
  // The stored vector holds 4 in all places, so the scalar is read as x.
  EXPECT_EQ(insn(1).SrcReg[0].Swizzle, SWIZZLE_XXXX);
}

TEST_F(NvFragmentParse, TextureUnitsAndTargets) {
  // The third and fourth statements use unit 3 with the same target, which is allowed; a second
  // target on one unit is refused.
  load(
      "TEX R0, f[TEX0], TEX0, 2D;\n"
      "TXP R1, f[TEX1], TEX15, CUBE;\n"
      "TEX R2, f[TEX2], TEX3, 1D;\n"
      "TEX R2, f[TEX2], TEX3, 1D;\n"
      "TXD R3, f[TEX2], R1, R2, TEX4, RECT;\n"
      "TEX R4, f[TEX3], TEX5, 3D;\n"
      "MOV o[COLR], R0;");
  EXPECT_EQ(insn(0).TexSrcUnit, 0u);
  EXPECT_EQ(insn(0).TexSrcTarget, TEXTURE_2D_INDEX);
  EXPECT_EQ(insn(1).TexSrcUnit, 15u);
  EXPECT_EQ(insn(1).TexSrcTarget, TEXTURE_CUBE_INDEX);
  EXPECT_EQ(insn(2).TexSrcTarget, TEXTURE_1D_INDEX);
  EXPECT_EQ(insn(4).TexSrcTarget, TEXTURE_RECT_INDEX);
  EXPECT_EQ(insn(5).TexSrcTarget, TEXTURE_3D_INDEX);
  // One mask per unit with one bit per target: bit 5 for 2D, bit 2 for CUBE, bit 6 for 1D, bit 4
  // for RECT and bit 3 for 3D.
  EXPECT_EQ(prog->TexturesUsed[0], 0x20u);
  EXPECT_EQ(prog->TexturesUsed[15], 0x04u);
  EXPECT_EQ(prog->TexturesUsed[3], 0x40u);
  EXPECT_EQ(prog->TexturesUsed[4], 0x10u);
  EXPECT_EQ(prog->TexturesUsed[5], 0x08u);
  // f[TEX1] names a coordinate set, not a unit; no statement samples from unit 1.
  EXPECT_EQ(prog->TexturesUsed[1], 0u);
}

TEST_F(NvFragmentParse, PrintStatements) {
  load("PRINT 'plain';\nPRINT 'out', o[COLR];\nPRINT 'src', -f[COL0].x;");
  EXPECT_EQ(insn(0).Opcode, OPCODE_PRINT);
  // The text is kept without its quotes.
  EXPECT_STREQ(insn(0).Data, "plain");
  // A PRINT with just a text has no source register.
  EXPECT_EQ(insn(0).SrcReg[0].File, PROGRAM_UNDEFINED);
  EXPECT_EQ(insn(1).SrcReg[0].File, PROGRAM_OUTPUT);
  EXPECT_EQ(insn(2).SrcReg[0].File, PROGRAM_INPUT);
  EXPECT_EQ(insn(2).SrcReg[0].NegateMask, 0u);
  EXPECT_EQ(insn(2).SrcReg[0].Swizzle, SWIZZLE_NOOP);
}

TEST_F(NvFragmentParse, LongestProgram) {
  std::string text = "!!FP1.0\n";
  // 1023 moves and the END make exactly 1024 instructions, the most a program may have.
  for (int i = 0; i < 1023; i++)
    text += "MOV o[COLR], R0;\n";
  EXPECT_EQ(parse(text + "END"), GLenum(GL_NO_ERROR));
  EXPECT_EQ(prog->NumInstructions, 1024u);
  const std::string too_long = text + "MOV o[COLR], R0;\n";
  EXPECT_EQ(parse(too_long + "END"), GLenum(GL_INVALID_OPERATION));
  EXPECT_STREQ(ctx->Program.ErrorString, "Program too long");
  // The error is placed right after the semicolon of the move that was one too many, which is the
  // index of the final newline.
  EXPECT_EQ(ctx->Program.ErrorPos, static_cast<GLint>(too_long.size() - 1));
  // The count is still that of the accepted program loaded before.
  EXPECT_EQ(prog->NumInstructions, 1024u);
}

// Refused bodies: GL_INVALID_OPERATION "glLoadProgramNV", the message kept
// with the position of the "@" (removed before parsing).
struct refused_body {
  // Holds one "@" where the parser stands when it gives up: mostly just behind the bad token, or
  // in front of it when the token was looked at but not consumed.
  const char *body;
  const char *message;
};

TEST_F(NvFragmentParse, ParseErrorsKeepTheFirstMessage) {
  const refused_body cases[] = {
      {"TEX R0, f[TEX0], TEX0, 2D; TEX R1, f[TEX0], TEX0, CUBE@;",
       "Only one texture target can be used per texture unit."},
      {"TEX R0, f[TEX0], TEX16@, 2D;", "Invalied TEX# source index"},
      {"TEX R0, f[TEX0], TEX@, 2D;", "Invalied TEX# source index"},
      {"TEX R0, f[TEX0], TEX00@, 2D;", "Invalied TEX# source index"},
      {"TEX R0, f[TEX0], FOO@, 2D;", "Expected TEX# source"},
      {"TEX R0, f[TEX0], TEX1, @2E;", "Invalid texture target token"},
      {"DEFINE c = 1; DEFINE c@ = 2;", "c already defined"},
      {"DECLARE c; DECLARE c@;", "c already declared"},
      {"DEFINE c @1;", "Expected ="},
      {"DEFINE c = 1 @MOV", "Expected ;"},
      {"DEFINE 5@ = 1;", "Expected an identfier"},
      {"DEFINE c = {1 @2};", "Expected comma in vector constant"},
      {"DEFINE c = {1, 2, 3, 4 @5};", "Expected closing brace in vector constant"},
      {"DEFINE c = zz@;", "Undefined symbol"},
      {"MOV R0, f[COL0].xy@;", "Invalid swizzle suffix"},
      {"MOV R0, f[COL0].xyzwx@;", "Invalid swizzle suffix"},
      {"MOV R0, nothing@;", "Undefined constant or parameter:  nothing"},
      {"MOV R0, @*;", "Invalid source register name *"},
      {"RCP R0, @*;", "Invalid scalar source argument *"},
      {"RCP R0, f[COL0]@;", "Expected ."},
      {"RCP R0, f[COL0].xy@;", "Invalid scalar source suffix"},
      {"MOV R0, |f[COL0]@;", "Expected |"},
      {"MOV R0, p[64@];", "Invalid constant program number"},
      {"MOV R0, f[TEX8@];", "Invalid register name TEX8"},
      {"MOV R0, g@[TEX0];", "Undefined constant or parameter:  g"},
      {"MOV R96@, f[COL0];", "Invalid temporary register name"},
      {"MOV H64@, f[COL0];", "Invalid temporary register name"},
      {"MOV o[@COLX], f[COL0];", "Invalid output register name"},
      {"MOV @x, f[COL0];", "Invalid destination register name"},
      {"MOV R0.q@, f[COL0];", "Invalid writemask character"},
      {"MOV R0 (@XX), f[COL0];", "Invalid condition code mask"},
      {"MOV R0 (EQ@, f[COL0];", "Expected )"},
      {"MOV R0 @f[COL0];", "Expected ,"},
      {"MOV R0, f[COL0] @MOV", "Expected ;"},
      {"FOO@ R0, R1;", "Unexpected token:  FOO"},
      {"PRINT @x;", "Expected '"},
      {"PRINT '@never closed", "Unterminated PRINT string"},
      {"MOV o[COLR], f[COL0];@", "Missing END instruction."},
  };
  // An accepted program goes in first, so that there is something the refused texts could damage.
  ASSERT_EQ(parse("!!FP1.0 MOV o[COLR], f[COL0]; END"), GLenum(GL_NO_ERROR));
  prog_insn *const loaded = prog->Instructions;
  prog_param_list *const loaded_params = prog->Parameters;
  for (const refused_body &c : cases) {
    std::string body = c.body;
    const size_t at = body.find('@');
    // Without a marker the erase below would throw, so a faulty row ends the test here instead.
    ASSERT_NE(at, std::string::npos) << body;
    body.erase(at, 1);
    const std::string head = "!!FP1.0\n";
    // The missing-END case must end right where its marker was.
    const std::string tail = body.find("END") == std::string::npos &&
                                     std::string(c.message) != "Missing END instruction." &&
                                     std::string(c.message) != "Unterminated PRINT string"
                                 ? "\nEND"
                                 : "";
    // The GL error text is the same for all rows; the detailed message is found in ErrorString.
    expect_error(GL_INVALID_OPERATION, "glLoadProgramNV", [&] {
      const std::string text = head + body + tail;
      _vorn_parse_nv_fragment_program(ctx, GL_FRAGMENT_PROGRAM_NV, reinterpret_cast<const GLubyte *>(text.data()),
                                      static_cast<GLsizei>(text.size()), prog);
    });
    EXPECT_STREQ(ctx->Program.ErrorString, c.message) << body;
    // The marker's index counts from the body, so the 8 characters of the header line are added:
    // for "DEFINE 5@ = 1;" the position is 8 + 8 = 16.
    EXPECT_EQ(ctx->Program.ErrorPos, static_cast<GLint>(head.size() + at)) << body;
    // The pointers themselves are compared: a refused text must not have swapped in new arrays.
    EXPECT_EQ(prog->Instructions, loaded) << body;
    EXPECT_EQ(prog->Parameters, loaded_params) << body;
  }
}

TEST_F(NvFragmentParse, CodeAfterEnd) {
  EXPECT_EQ(parse("!!FP1.0 MOV o[COLR], R0; END MOV"), GLenum(GL_INVALID_OPERATION));
  EXPECT_STREQ(ctx->Program.ErrorString, "Code after END opcode.");
  // Offset 28 is the place just after END: 8 characters of header, 17 for the MOV statement with
  // its space, and 3 for END.
  EXPECT_EQ(ctx->Program.ErrorPos, 28);
}

TEST_F(NvFragmentParse, HeaderTargetAndOutputs) {
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV(bad header)", [&] { run("!!FP2.0 END"); });
  EXPECT_EQ(ctx->Program.ErrorPos, 0);
  EXPECT_STREQ(ctx->Program.ErrorString, "Invalid fragment program header");
  // The message gives the program's own target first, GL_FRAGMENT_PROGRAM_NV, then the one asked
  // for, GL_FRAGMENT_PROGRAM_ARB.
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV(target mismatch 0x8870 != 0x8804)",
               [&] { run("!!FP1.0 MOV o[COLR], R0; END", GL_FRAGMENT_PROGRAM_ARB); });
  // This refusal concerns no place in the text, so the 0 left by the bad header must be back at
  // -1.
  EXPECT_EQ(ctx->Program.ErrorPos, -1);
  expect_error(GL_INVALID_OPERATION, "Invalid fragment program - no outputs written.", [&] { run("!!FP1.0 END"); });
  // Writing a temporary does not count as an output.
  expect_error(GL_INVALID_OPERATION, "Invalid fragment program - no outputs written.",
               [&] { run("!!FP1.0 MOV R0, f[COL0]; END"); });
  // No text was accepted in this test, so the new program still has neither instructions nor
  // source text.
  EXPECT_EQ(prog->NumInstructions, 0u);
  EXPECT_EQ(prog->String, nullptr);
  EXPECT_STREQ(nvfp_input_name(0), "WPOS");
  // The inputs run from 0 to 11 and end with the eight TEX sets; 12 is the first index without a
  // name.
  EXPECT_STREQ(nvfp_input_name(11), "TEX7");
  EXPECT_EQ(nvfp_input_name(12), nullptr);
}

}  // namespace

// NV vertex and vertex state programs through the parser: what a loaded
// program holds, and where the first error of a refused text is reported.
#include "program/nvvertparse.h"

#include <gtest/gtest.h>

#include <string>

#include "main/state_test_context.h"
#include "program/prog_instruction.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// Feeds NV vertex and vertex state program texts to the parser and checks what ends up in the
// gl_program and in the context. The fixture makes one program per test and parses into it
// repeatedly, so a refused text can be checked against what an accepted one left there.
// Instructions, masks and counts are read from prog; the GL error, its position and its string
// from ctx. Tests use parse() for the bare error code, expect_loaded() for a text that must be
// accepted, and call the parser inside expect_error() where the message matters.
class NvVertexParse : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    prog = ctx->Driver.NewProgram(ctx, GL_VERTEX_PROGRAM_NV, 1);
    ASSERT_NE(prog, nullptr);
  }
  void TearDown() override {
    _vorn_reference_program(ctx, &prog, nullptr);
    StateTestContext::TearDown();
  }

  // Parses text for target; the GL error it recorded.
  GLenum parse(const std::string &text, GLenum target = GL_VERTEX_PROGRAM_NV) {
    // GL keeps the first error recorded until it is read, so an old one would hide what this parse
    // records. Clearing it again below keeps an expected refusal out of later checks.
    ctx->ErrorValue = GL_NO_ERROR;
    _vorn_parse_nv_vertex_program(ctx, target, reinterpret_cast<const GLubyte *>(text.data()),
                                  static_cast<GLsizei>(text.size()), prog);
    const GLenum error = ctx->ErrorValue;
    ctx->ErrorValue = GL_NO_ERROR;
    return error;
  }
  // Checks the position as well as the GL error, since the parser reports the two separately. The
  // position alone proves little: a target mismatch leaves it at -1 too.
  void expect_loaded(const std::string &text, GLenum target = GL_VERTEX_PROGRAM_NV) {
    EXPECT_EQ(parse(text, target), GLenum(GL_NO_ERROR)) << text;
    EXPECT_EQ(ctx->Program.ErrorPos, -1) << text << " at " << ctx->Program.ErrorPos;
  }
  const prog_insn &insn(unsigned i) { return prog->Instructions[i]; }
  vertex_program_record *vp() { return reinterpret_cast<vertex_program_record *>(prog); }

  gl_program *prog = nullptr;
};

TEST_F(NvVertexParse, SmallestProgramLoads) {
  const std::string text = "!!VP1.0 MOV o[HPOS], v[OPOS]; END";
  expect_loaded(text);
  EXPECT_STREQ(prog->String, text.c_str());
  EXPECT_EQ(prog->Target, GLenum(GL_VERTEX_PROGRAM_NV));
  EXPECT_EQ(prog->Format, GLenum(GL_PROGRAM_FORMAT_ASCII_ARB));
  ASSERT_EQ(prog->NumInstructions, 2u);
  EXPECT_EQ(insn(0).Opcode, OPCODE_MOV);
  EXPECT_EQ(insn(0).DstReg.File, PROGRAM_OUTPUT);
  EXPECT_EQ(insn(0).DstReg.Index, 0u);
  EXPECT_EQ(insn(0).DstReg.WriteMask, unsigned(WRITEMASK_XYZW));
  EXPECT_EQ(insn(0).SrcReg[0].File, PROGRAM_INPUT);
  EXPECT_EQ(insn(0).SrcReg[0].Swizzle, SWIZZLE_NOOP);
  EXPECT_EQ(insn(1).Opcode, OPCODE_END);
  EXPECT_EQ(prog->InputsRead, 1u);
  EXPECT_EQ(prog->OutputsWritten, 1u);
  EXPECT_TRUE(vp()->NvSyntax);
  EXPECT_FALSE(vp()->PositionInvariant);
  EXPECT_EQ(ctx->Program.ErrorString, std::string());

  // The 96 program parameter registers come from the environment, in order.
  ASSERT_NE(prog->Parameters, nullptr);
  ASSERT_EQ(prog->NumParameters, 96u);
  // Steps of 19 sample registers 0, 19, 38, 57, 76 and 95, which takes in both ends of the range.
  for (int i = 0; i < 96; i += 19) {
    const prog_param_entry &entry = prog->Parameters->Parameters[i];
    EXPECT_EQ(entry.File, PROGRAM_STATE_VAR);
    EXPECT_EQ(entry.StateTokens[0], STATE_VERTEX_PROGRAM);
    EXPECT_EQ(entry.StateTokens[1], STATE_ENV);
    EXPECT_EQ(entry.StateTokens[2], i);
  }
}

TEST_F(NvVertexParse, InstructionsOperandsAndMasks) {
  expect_loaded(
      "!!VP1.1\n"
      "# a comment line\n"
      "DP4 o[HPOS].x, c[0], v[0];   # trailing comment\n"
      "MAD R1.xw, -v[NRML].yzxw, c[A0.x-64], R11.z;\n"
      "ARL A0.x, v[3].w;\n"
      "RCP o[COL0].y, -R1.w;\n"
      "SUB R2, R1.xy, c[A0.x+63];\n"
      "MOV o[TEX7], v[TEX7];\n"
      "MOV o[BFC1], v[15];\n"
      "PRINT 'value', R2;\n"
      "PRINT 'no operand';\n"
      "END\n");
  // Nine statements and END; the comments add nothing.
  ASSERT_EQ(prog->NumInstructions, 10u);
  EXPECT_EQ(insn(0).Opcode, OPCODE_DP4);
  EXPECT_EQ(insn(0).DstReg.WriteMask, unsigned(WRITEMASK_X));
  EXPECT_EQ(insn(0).SrcReg[0].File, PROGRAM_ENV);

  const prog_insn &mad = insn(1);
  EXPECT_EQ(mad.Opcode, OPCODE_MAD);
  EXPECT_EQ(mad.DstReg.File, PROGRAM_TEMPORARY);
  EXPECT_EQ(mad.DstReg.Index, 1u);
  EXPECT_EQ(mad.DstReg.WriteMask, unsigned(WRITEMASK_XW));
  EXPECT_EQ(mad.SrcReg[0].NegateMask, 0xFu);
  EXPECT_EQ(mad.SrcReg[0].Index, 2);
  EXPECT_EQ(mad.SrcReg[0].Swizzle, MAKE_SWIZZLE4(SWIZZLE_Y, SWIZZLE_Z, SWIZZLE_X, SWIZZLE_W));
  EXPECT_EQ(mad.SrcReg[1].File, PROGRAM_ENV);
  EXPECT_TRUE(mad.SrcReg[1].RelAddr);
  // With RelAddr set, Index holds the signed offset from A0.x, not a register number, so it can be
  // negative.
  EXPECT_EQ(mad.SrcReg[1].Index, -64);
  // A single letter on a vector operand is spread over the four components, unlike on the scalar
  // operands of ARL and RCP below.
  EXPECT_EQ(mad.SrcReg[2].Swizzle, SWIZZLE_ZZZZ);
  EXPECT_EQ(mad.SrcReg[2].Index, 11);

  const prog_insn &arl = insn(2);
  EXPECT_EQ(arl.Opcode, OPCODE_ARL);
  EXPECT_EQ(arl.DstReg.File, PROGRAM_ADDR);
  EXPECT_EQ(arl.DstReg.WriteMask, unsigned(WRITEMASK_X));
  // A scalar operand puts its letter in the first component and leaves the others at x: .w becomes
  // w, x, x, x.
  EXPECT_EQ(arl.SrcReg[0].Swizzle, MAKE_SWIZZLE4(SWIZZLE_W, SWIZZLE_X, SWIZZLE_X, SWIZZLE_X));

  EXPECT_EQ(insn(3).Opcode, OPCODE_RCP);
  EXPECT_EQ(insn(3).SrcReg[0].Swizzle, MAKE_SWIZZLE4(SWIZZLE_W, SWIZZLE_X, SWIZZLE_X, SWIZZLE_X));
  // A short swizzle leaves the missing components at x.
  EXPECT_EQ(insn(4).SrcReg[0].Swizzle, MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_Y, SWIZZLE_X, SWIZZLE_X));
  EXPECT_EQ(insn(4).SrcReg[1].Index, 63);

  EXPECT_EQ(insn(7).Opcode, OPCODE_PRINT);
  EXPECT_STREQ(insn(7).Data, "value");
  EXPECT_EQ(insn(7).SrcReg[0].File, PROGRAM_TEMPORARY);
  EXPECT_STREQ(insn(8).Data, "no operand");
  EXPECT_EQ(insn(8).SrcReg[0].File, PROGRAM_UNDEFINED);

  // v[0] gives bit 0, NRML bit 2 and v[3] bit 3; TEX7 and v[15] name the same register and share
  // bit 15.
  EXPECT_EQ(prog->InputsRead, (1u << 0) | (1u << 2) | (1u << 3) | (1u << 15));
  EXPECT_EQ(prog->OutputsWritten, (1u << 0) | (1u << 1) | (1u << 11) | (1u << 14));
  EXPECT_EQ(prog->IndirectRegisterFiles, 1u << PROGRAM_ENV);
  // The count is the highest register number plus one, 11 + 1 from R11, though R1, R2 and R11 are
  // the ones used.
  EXPECT_EQ(prog->NumTemporaries, 12u);
}

TEST_F(NvVertexParse, PositionInvariantOption) {
  expect_loaded("!!VP1.1 OPTION NV_position_invariant; END");
  EXPECT_TRUE(vp()->PositionInvariant);
  // No instruction reads v[0], yet its bit is set, because the invariant position is worked out
  // from the incoming one.
  EXPECT_EQ(prog->InputsRead, 1u);
  // END alone passes here, whereas without the option a program that does not write HPOS is
  // refused.
  EXPECT_EQ(prog->NumInstructions, 1u);
  // The invariant position cannot be written.
  EXPECT_EQ(parse("!!VP1.1 OPTION NV_position_invariant; MOV o[HPOS], v[0]; END"), GLenum(GL_INVALID_OPERATION));
}

TEST_F(NvVertexParse, StateProgramWritesParameters) {
  expect_loaded("!!VSP1.0 MOV c[95], v[0]; ADD c[0].xz, c[95], v[0]; END", GL_VERTEX_STATE_PROGRAM_NV);
  // The program was made with the vertex program target; a successful load replaces it with the
  // one given to the parser.
  EXPECT_EQ(prog->Target, GLenum(GL_VERTEX_STATE_PROGRAM_NV));
  EXPECT_EQ(insn(0).DstReg.File, PROGRAM_ENV);
  EXPECT_EQ(insn(0).DstReg.Index, 95u);
  EXPECT_EQ(insn(1).DstReg.WriteMask, unsigned(WRITEMASK_XZ));
}

TEST_F(NvVertexParse, LongestProgram) {
  std::string text = "!!VP1.0\n";
  for (int i = 0; i < 127; i++)
    text += "MOV o[HPOS], v[0];\n";
  expect_loaded(text + "END");
  EXPECT_EQ(prog->NumInstructions, 128u);

  const std::string too_long = text + "MOV o[HPOS], v[0];\n";
  EXPECT_EQ(parse(too_long + "END"), GLenum(GL_INVALID_OPERATION));
  // The limit of 128 includes END, so 127 MOVs fit and 128 do not. The position is just past the
  // last semicolon, on the line break: 8 + 128 * 19 = 2440 characters, so 2439.
  EXPECT_EQ(ctx->Program.ErrorPos, static_cast<GLint>(too_long.size() - 1));
  EXPECT_EQ(prog->NumInstructions, 128u);  // the loaded one stays
}

// Refused texts: the error is GL_INVALID_OPERATION "glLoadProgramNV", the
// position is that of the first problem (marked by "@", which is removed),
// the error string is empty and the program is unchanged.
struct refused_text {
  const char *text;
  GLenum target;
};

TEST_F(NvVertexParse, ParseErrorsKeepTheFirstPosition) {
  // The mark shows how far the parser had read when it gave up. An opcode that VP1.0 lacks is
  // refused after its name, an unknown one before it. Two different c[] or two different v[]
  // registers in one instruction are noticed once the semicolon has been read. Numbers are refused
  // behind their last digit: c[] goes to 95, R to 11, v to 15 and the offset from A0.x from -64 to
  // 63. Scalar operands need exactly one component letter, and state programs read v[0] alone.
  const refused_text cases[] = {
      {"!!VP1.0 ABS@ R0, v[0]; MOV o[HPOS], v[0]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 DPH@ R0, v[0], v[0]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 SUB@ R0, v[0], v[0]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 RCC@ R0, v[0].x; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MAD R0, c[1], c[2], v[0];@ END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MAD R0, v[1], c[2], v[2];@ END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 ADD R0, c[1], c[2];@ END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 ADD R0, v[1], v[2];@ END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0, c[A0.x+64@]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0, c[A0.x-65@]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0, c[96@]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0, c[99999999999999999999@]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R12@, v[0]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R@, v[0]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV o[XYZW@]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV @q[0], v[0]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0.q@, v[0]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0, v[16@]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0, v[POS@]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0, @x[0]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0, v[0].q@; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0, v[0].xyzwx@; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 RCP R0, v[0]@; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 RCP R0, v[0].xy@; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0 @v[0]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV R0, v[0] @END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 @FOO R0, v[0]; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV o[HPOS], v[0];@", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 MOV o[HPOS], v[0]; END@ MOV", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 PRINT '@never closed", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 PRINT 'x', @q; END", GL_VERTEX_PROGRAM_NV},
      // PRINT takes a bare register: no sign, no swizzle.
      {"!!VP1.0 PRINT 'x', @-R2; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.0 PRINT 'x', R2@.x; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.1 OPTION @foo; END", GL_VERTEX_PROGRAM_NV},
      {"!!VP1.1 OPTION NV_position_invariant @END", GL_VERTEX_PROGRAM_NV},
      {"!!VSP1.0 MOV c[0], v[1@]; END", GL_VERTEX_STATE_PROGRAM_NV},
      {"!!VSP1.0 MOV @o[HPOS], v[0]; END", GL_VERTEX_STATE_PROGRAM_NV},
      {"!!VP1.0 MOV @c[0], v[0]; END", GL_VERTEX_PROGRAM_NV},
  };
  expect_loaded("!!VP1.0 MOV o[HPOS], v[0]; END");
  // The pointers are kept, not copies, so replacing the arrays would show even if the new contents
  // were equal.
  prog_insn *const loaded = prog->Instructions;
  char *const loaded_text = prog->String;
  for (const refused_text &c : cases) {
    std::string text = c.text;
    const size_t at = text.find('@');
    // Has to be an assertion, as erase throws when given npos.
    ASSERT_NE(at, std::string::npos);
    // Taking the mark out moves only what follows it, so its index is the expected position: 11
    // for the first case, right after ABS.
    text.erase(at, 1);
    EXPECT_EQ(parse(text, c.target), GLenum(GL_INVALID_OPERATION)) << text;
    EXPECT_EQ(ctx->Program.ErrorPos, static_cast<GLint>(at)) << text;
    EXPECT_STREQ(ctx->Program.ErrorString, "") << text;
    EXPECT_EQ(prog->Instructions, loaded) << text;
    EXPECT_EQ(prog->String, loaded_text) << text;
    // Holds for the state program cases too, which pass another target: a refusal does not touch
    // Target.
    EXPECT_EQ(prog->Target, GLenum(GL_VERTEX_PROGRAM_NV)) << text;
  }
}

TEST_F(NvVertexParse, HeaderTargetAndOutputChecks) {
  struct check {
    const char *text;
    GLenum target;
    const char *message;
    // 0 for a header that does not match, -1 for a text with a good header that fails a check not
    // tied to one place.
    GLint position;
  };
  const check cases[] = {
      {"!!VP2.0 END", GL_VERTEX_PROGRAM_NV, "glLoadProgramNV(bad header)", 0},
      {"", GL_VERTEX_PROGRAM_NV, "glLoadProgramNV(bad header)", 0},
      {" !!VP1.0 END", GL_VERTEX_PROGRAM_NV, "glLoadProgramNV(bad header)", 0},
      {"!!VSP1.0 MOV c[0], v[0]; END", GL_VERTEX_PROGRAM_NV, "glLoadProgramNV(target mismatch)", -1},
      {"!!VP1.0 MOV o[HPOS], v[0]; END", GL_VERTEX_STATE_PROGRAM_NV, "glLoadProgramNV(target mismatch)", -1},
      {"!!VP1.0 END", GL_VERTEX_PROGRAM_NV, "glLoadProgramNV(HPOS not written)", -1},
      {"!!VP1.0 MOV o[COL0], v[0]; END", GL_VERTEX_PROGRAM_NV, "glLoadProgramNV(HPOS not written)", -1},
      {"!!VSP1.0 MOV R0, v[0]; END", GL_VERTEX_STATE_PROGRAM_NV, "glLoadProgramNV(c[#] not written)", -1},
  };
  for (const check &c : cases) {
    expect_error(GL_INVALID_OPERATION, c.message, [&] {
      _vorn_parse_nv_vertex_program(ctx, c.target, reinterpret_cast<const GLubyte *>(c.text),
                                    static_cast<GLsizei>(strlen(c.text)), prog);
    });
    EXPECT_EQ(ctx->Program.ErrorPos, c.position) << c.text;
    // This test has loaded nothing before, so a refused text must leave the program as empty as it
    // was made.
    EXPECT_EQ(prog->NumInstructions, 0u) << c.text;
    EXPECT_EQ(prog->String, nullptr) << c.text;
  }
  // A null text or a negative length reads nothing.
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV(bad header)",
               [&] { _vorn_parse_nv_vertex_program(ctx, GL_VERTEX_PROGRAM_NV, nullptr, 100, prog); });
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV(bad header)", [&] {
    _vorn_parse_nv_vertex_program(ctx, GL_VERTEX_PROGRAM_NV, reinterpret_cast<const GLubyte *>("!!VP1.0 END"), -1,
                                  prog);
  });
}

TEST_F(NvVertexParse, LengthBoundsTheText) {
  // Only the first length bytes count, whatever follows in memory.
  const std::string text = "!!VP1.0 MOV o[HPOS], v[0]; ENDjunk";
  EXPECT_EQ(parse(text.substr(0, text.size() - 4)), GLenum(GL_NO_ERROR));
  EXPECT_STREQ(prog->String, "!!VP1.0 MOV o[HPOS], v[0]; END");
}

TEST_F(NvVertexParse, TemporariesAreCountedAndClearedWhereAsked) {
  const std::string text = "!!VP1.0 MOV R3, v[0]; ADD R1, R3, R0; MOV R2, R1; MOV o[HPOS], R2; END";
  expect_loaded(text);
  EXPECT_EQ(prog->NumTemporaries, 4u);
  EXPECT_EQ(prog->NumInstructions, 5u);

  // The setting stays on for the rest of the test and takes effect at the next parse, not on the
  // program already loaded.
  ctx->Shader.Options[PROGRAM_STAGE_VERTEX].zero_temporaries = 1;
  expect_loaded(text);
  EXPECT_EQ(prog->NumTemporaries, 4u);
  // Four SWZ clears and one ARL go in front of the five instructions of the text.
  ASSERT_EQ(prog->NumInstructions, 10u);
  for (unsigned i = 0; i < 4; i++) {
    EXPECT_EQ(insn(i).Opcode, OPCODE_SWZ);
    EXPECT_EQ(insn(i).DstReg.File, PROGRAM_TEMPORARY);
    EXPECT_EQ(insn(i).DstReg.Index, i);
    EXPECT_EQ(insn(i).SrcReg[0].Swizzle, SWIZZLE_REPLICATE(SWIZZLE_ZERO));
  }
  EXPECT_EQ(insn(4).Opcode, OPCODE_ARL);
  EXPECT_EQ(insn(4).DstReg.File, PROGRAM_ADDR);
  EXPECT_EQ(insn(4).SrcReg[0].Swizzle, SWIZZLE_XXXX);
  EXPECT_EQ(insn(5).Opcode, OPCODE_MOV);
  EXPECT_EQ(prog->NumAddressRegs, 1u);

  // Without temporaries one is still cleared; state programs get no clears.
  expect_loaded("!!VP1.0 MOV o[HPOS], v[0]; END");
  EXPECT_EQ(prog->NumTemporaries, 1u);
  // One SWZ, one ARL, the MOV and END.
  EXPECT_EQ(prog->NumInstructions, 4u);
  expect_loaded("!!VSP1.0 MOV c[0], v[0]; END", GL_VERTEX_STATE_PROGRAM_NV);
  EXPECT_EQ(prog->NumInstructions, 2u);
}

TEST_F(NvVertexParse, RegisterNameTables) {
  EXPECT_STREQ(nvvp_input_register_name(0), "OPOS");
  EXPECT_STREQ(nvvp_input_register_name(15), "TEX7");
  // Inputs run from 0 to 15 and outputs from 0 to 14; the first number past either end gives null,
  // so a caller has to test the result before printing it.
  EXPECT_EQ(nvvp_input_register_name(16), nullptr);
  EXPECT_STREQ(nvvp_output_register_name(12), "PSIZ");
  EXPECT_STREQ(nvvp_output_register_name(14), "BFC1");
  EXPECT_EQ(nvvp_output_register_name(15), nullptr);
}

}  // namespace

// ARB program texts through the entry points: what the counts, the text
// query and the program error say after the ARB assembly parser ran.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main/arbprogram.h"
#include "main/arbprogram_fixture.h"
#include "main/get.h"
#include "main/nvprogram.h"

namespace {

using ArbProgramText = ProgramApi;
using hooks = std::vector<std::string>;

constexpr const char *kVertexText = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
constexpr const char *kFragmentText = "!!ARBfp1.0\nTEMP t;\nMOV t, fragment.color;\nMOV result.color, t;\nEND\n";

// The start value is one no query here should give, so a query that writes nothing fails the
// comparison and doesn't pass for a count of zero.
GLint program_iv(GLenum target, GLenum pname) {
  GLint value = -12345;
  _vorn_GetProgramivARB(target, pname, &value);
  return value;
}

GLint error_position() {
  GLint position = -12345;
  _vorn_GetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  return position;
}

std::string error_string() { return reinterpret_cast<const char *>(_vorn_GetString(GL_PROGRAM_ERROR_STRING_ARB)); }

TEST_F(ArbProgramText, VertexProgramCounts) {
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 1);
  // The result is thrown away: it empties the record, so the next take_hooks() shows just what
  // program_string() caused and not what the bind did.
  take_hooks();
  program_string(GL_VERTEX_PROGRAM_ARB, kVertexText);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  // 0x8620 is GL_VERTEX_PROGRAM_ARB and 1 the bound program name. The whole list is compared, so a
  // second notification would fail too.
  EXPECT_EQ(take_hooks(), hooks{"ProgramStringNotify 0x8620 1"});
  EXPECT_EQ(error_position(), -1);
  EXPECT_EQ(error_string(), "");
  const struct {
    GLenum pname;
    GLint value;
  } rows[] = {
      {GL_PROGRAM_LENGTH_ARB, static_cast<GLint>(strlen(kVertexText))},
      {GL_PROGRAM_INSTRUCTIONS_ARB, 2},  // MOV and END
      {GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 2},
      {GL_PROGRAM_TEMPORARIES_ARB, 0},
      {GL_PROGRAM_PARAMETERS_ARB, 0},
      {GL_PROGRAM_ATTRIBS_ARB, 1},
      {GL_PROGRAM_NATIVE_ATTRIBS_ARB, 1},
      {GL_PROGRAM_ADDRESS_REGISTERS_ARB, 0},
      {GL_PROGRAM_BINDING_ARB, 1},
  };
  // On a failure the pname is printed in hex, which tells which row broke.
  for (const auto &row : rows)
    EXPECT_EQ(program_iv(GL_VERTEX_PROGRAM_ARB, row.pname), row.value) << std::hex << row.pname;

  char buffer[128];
  // The filler shows where the query stops writing. The text is 53 bytes long, so buffer[53] must
  // still hold 0x55: no terminating zero is added, and a caller has to get the size from
  // GL_PROGRAM_LENGTH_ARB.
  std::memset(buffer, 0x55, sizeof buffer);
  _vorn_GetProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, buffer);
  EXPECT_EQ(std::string(buffer, strlen(kVertexText)), kVertexText);
  EXPECT_EQ(buffer[strlen(kVertexText)], 0x55);

  // The smallest program.
  program_string(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0 END");
  // END counts as an instruction by itself, and with no vertex input read the attribute count
  // falls back from 1 to 0.
  EXPECT_EQ(program_iv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB), 1);
  EXPECT_EQ(program_iv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_ATTRIBS_ARB), 0);
}

TEST_F(ArbProgramText, FragmentProgramCounts) {
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 2);
  take_hooks();
  program_string(GL_FRAGMENT_PROGRAM_ARB, kFragmentText);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  EXPECT_EQ(take_hooks(), hooks{"ProgramStringNotify 0x8804 2"});
  // Two MOVs and END make 3, while the ALU count below leaves END out and gives 2.
  EXPECT_EQ(program_iv(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB), 3);
  EXPECT_EQ(program_iv(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEMPORARIES_ARB), 1);
  EXPECT_EQ(program_iv(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_ALU_INSTRUCTIONS_ARB), 2);
  EXPECT_EQ(program_iv(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB), 2);
  EXPECT_EQ(program_iv(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEX_INSTRUCTIONS_ARB), 0);
  EXPECT_EQ(program_iv(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEX_INDIRECTIONS_ARB), 0);
  EXPECT_EQ(program_iv(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB), static_cast<GLint>(strlen(kFragmentText)));
}

TEST_F(ArbProgramText, RefusedTextKeepsTheProgramAndReportsWhere) {
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 3);
  program_string(GL_VERTEX_PROGRAM_ARB, kVertexText);
  take_hooks();
  // "bogus" is at line 2, column 22; the position is the scanner's running
  // count (the first token at 1, a newline counting two, each token adding
  // its length), 29 once "bogus" is read.
  const std::string bad = "!!ARBvp1.0\nMOV result.position, bogus;\nEND\n";
  // GL keeps the first error until it is read. This test looks at the field directly, so it has to
  // clear it by hand before and after the refused text.
  ctx->ErrorValue = GL_NO_ERROR;
  program_string(GL_VERTEX_PROGRAM_ARB, bad);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_INVALID_OPERATION));
  ctx->ErrorValue = GL_NO_ERROR;
  // A refused text never reaches the driver, so no ProgramStringNotify is recorded.
  EXPECT_TRUE(take_hooks().empty());
  // Worked through, with a blank counting one: 1 for the header, 2 for the newline, then MOV 3,
  // blank 1, "result.position" 15, comma 1, blank 1 and "bogus" 5, which makes 29.
  EXPECT_EQ(error_position(), 29);
  // rfind() with position 0 can match only at the start, so this checks the prefix and leaves the
  // wording after "error: " open.
  EXPECT_EQ(error_string().rfind("line 2, char 22: error: ", 0), 0u) << error_string();
  // Both values still describe the text loaded before the refused one.
  EXPECT_EQ(program_iv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB), 2);
  EXPECT_EQ(program_iv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB), static_cast<GLint>(strlen(kVertexText)));

  // The next good text clears the error.
  program_string(GL_VERTEX_PROGRAM_ARB, kVertexText);
  EXPECT_EQ(error_position(), -1);
  EXPECT_EQ(error_string(), "");
}

TEST_F(ArbProgramText, ArbTextWinsOverTheNvParser) {
  // With GL_NV_vertex_program on, "!!ARB" text still goes to the ARB parser.
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 4);
  program_string(GL_VERTEX_PROGRAM_ARB, kVertexText);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  // NvSyntax is a field of the larger record, so the cast relies on that record starting with the
  // part vertex() points to.
  EXPECT_FALSE(reinterpret_cast<vertex_program_record *>(vertex())->NvSyntax);
  EXPECT_EQ(vertex()->NumParameters, 0u);  // an NV program would have 96

  // And so it does through glLoadProgramNV.
  load_nv(GL_VERTEX_PROGRAM_NV, 5, kVertexText);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  GLint length = 0;
  // The NV query takes a program name where the ARB one takes a target, so program 5 needs no bind
  // first.
  _vorn_GetProgramivNV(5, GL_PROGRAM_LENGTH_NV, &length);
  EXPECT_EQ(length, static_cast<GLint>(strlen(kVertexText)));
  EXPECT_EQ(lookup(5)->NumInstructions, 2u);

  load_nv(GL_FRAGMENT_PROGRAM_ARB, 6, kFragmentText);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  EXPECT_EQ(lookup(6)->NumInstructions, 3u);
}

}  // namespace

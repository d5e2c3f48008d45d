// Refused ARB program texts: the program error string (line, column and
// message) and position, the GL error, and the program left as it was.
#include <gtest/gtest.h>

#include <string>

#include "arb_parse_fixture.h"
#include "main/errors.h"

namespace {

using arb_test::ArbParseTest;

// One refused text with the outcome it must have. The rows run through ReportsMessageAndPosition
// one at a time, and each is compared exactly, so a change of wording or of the token blamed fails
// its row. Nothing ties a row to the others, so new ones can go anywhere in the table.
struct error_case {
  // The kind of program the caller asks for. It may disagree with the header inside the text, and
  // some rows rely on that: a vertex target with a fragment header and nothing else wrong reports
  // the header, while the same mismatch followed by FOO reports FOO, the later error.
  GLenum target;
  // A complete program text, NUL-terminated. The header and the line feeds matter, as they shift
  // the expected line, column and position; adding a statement ahead of the faulty one changes all
  // of these but the message.
  const char *text;
  const char *error;  // the program error string
  GLint position;
};

// Several rows sit right at a limit and belong together. The offset 4096 is refused where it is
// written, with a line and column, while 4095 passes the grammar and fails in the layout. The env
// index 4294967296 is 2 to the power 32, which would turn into the valid index 0 if it were cut to
// 32 bits, so it must be refused like 100000.
constexpr GLenum VP = GL_VERTEX_PROGRAM_ARB, FP = GL_FRAGMENT_PROGRAM_ARB;

// clang-format off
const error_case error_cases[] = {
  {VP, "!!ARBvp1.0 END x",
   "line 1, char 16: error: syntax error, unexpected IDENTIFIER, expecting $end\n", 7},
  {FP, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND",
   "line 1, char 1: error: invalid fragment program header\n", 1},
  {VP, "!!ARBfp1.0\nEND",
   "line 1, char 1: error: invalid vertex program header\n", 1},
  {VP, "!!ARBfp1.0\nFOO;\nEND",
   "line 2, char 1: error: unexpected IDENTIFIER\n", 6},
  {VP, "!!ARBvp1.0\nOPTION ARB_fog_exp;\nEND",
   "line 2, char 8: error: invalid ARB vertex program option\n", 21},
  {FP, "!!ARBfp1.0\nOPTION ARB_fog_exp;\nOPTION ARB_fog_exp;\nEND",
   "line 3, char 8: error: invalid ARB fragment program option\n", 42},
  {FP, "!!ARBfp1.0\nOPTION ARB_precision_hint_nicest;\nOPTION ARB_precision_hint_fastest;\nEND",
   "line 3, char 8: error: invalid ARB fragment program option\n", 71},
  {VP, "!!ARBvp1.0\nTEMP a;\nTEMP a;\nEND",
   "line 3, char 6: error: syntax error, unexpected USED_IDENTIFIER, expecting IDENTIFIER\n", 18},
  {VP, "!!ARBvp1.0\nALIAS b = c;\nEND",
   "line 2, char 11: error: syntax error, unexpected IDENTIFIER, expecting USED_IDENTIFIER\n", 14},
  {VP, "!!ARBvp1.0\nTEMP a;\nALIAS a = a;\nEND",
   "line 3, char 7: error: syntax error, unexpected USED_IDENTIFIER, expecting IDENTIFIER\n", 19},
  {VP, "!!ARBvp1.0\nMOV result.position, vertex.attrib[0];\nMOV result.color, vertex.position;\nEND",
   "line 3, char 19: error: illegal use of generic attribute and name attribute\n", 67},
  {VP, "!!ARBvp1.0\nATTRIB p = vertex.position;\nMOV result.position, vertex.attrib[0];\nEND",
   "line 3, char 22: error: illegal use of generic attribute and name attribute\n", 59},
  {VP, "!!ARBvp1.0\nMOV result.position, vertex.attrib[16];\nEND",
   "line 2, char 36: error: invalid vertex attribute reference\n", 40},
  {VP, "!!ARBvp1.0\nMOV result.position, vertex.texcoord[8];\nEND",
   "line 2, char 38: error: invalid texture coordinate unit selector\n", 41},
  {VP, "!!ARBvp1.0\nMOV result.position, vertex.matrixindex[0];\nEND",
   "line 2, char 28: error: GL_ARB_matrix_palette not supported\n", 42},
  {FP, "!!ARBfp1.0\nTEX result.color, fragment.texcoord, texture[16], 2D;\nEND",
   "line 2, char 46: error: invalid texture image unit selector\n", 50},
  {FP, "!!ARBfp1.0\nMOV result.position, fragment.color;\nEND",
   "line 2, char 5: error: invalid program result name\n", 13},
  {VP, "!!ARBvp1.0\nMOV result.depth, vertex.color;\nEND",
   "line 2, char 11: error: syntax error, unexpected DOT\n", 14},
  {FP, "!!ARBfp1.0\nMOV result.color.front, fragment.color;\nEND",
   "line 2, char 5: error: invalid program result name\n", 13},
  {VP, "!!ARBvp1.0\nMOV result.color[0], vertex.color;\nEND",
   "line 2, char 17: error: invalid program result name\n", 20},
  {FP, "!!ARBfp1.0\nMOV result.color[0], fragment.color;\nEND",
   "line 2, char 17: error: result.color[] used without `OPTION ARB_draw_buffers' or `OPTION ATI_draw_buffers'\n", 20},
  {FP, "!!ARBfp1.0\nOPTION ARB_draw_buffers;\nMOV result.color[8], fragment.color;\nEND",
   "line 3, char 17: error: result.color[] exceeds MAX_DRAW_BUFFERS_ARB\n", 46},
  {VP, "!!ARBvp1.0\nMOV result.position, x;\nEND",
   "line 2, char 22: error: syntax error, unexpected IDENTIFIER\n", 25},
  {VP, "!!ARBvp1.0\nADDRESS A;\nMOV result.position, A;\nEND",
   "line 3, char 22: error: invalid operand variable\n", 37},
  {VP, "!!ARBvp1.0\nPARAM a[] = { {1}, {2} };\nMOV result.position, a;\nEND",
   "line 3, char 22: error: non-array access to array PARAM\n", 52},
  {VP, "!!ARBvp1.0\nTEMP t;\nMOV result.position, t[0];\nEND",
   "line 3, char 22: error: array access to non-PARAM variable\n", 34},
  {VP, "!!ARBvp1.0\nPARAM a[] = { {1}, {2} };\nMOV result.position, a[2];\nEND",
   "line 3, char 24: error: out of bounds array access\n", 54},
  {VP, "!!ARBvp1.0\nTEMP t;\nPARAM a[] = { {1}, {2} };\nMOV result.position, a[t.x];\nEND",
   "line 4, char 24: error: invalid variable for indexed array access\n", 63},
  {VP, "!!ARBvp1.0\nADDRESS A;\nPARAM a[] = { {1}, {2} };\nMOV result.position, a[A.y];\nEND",
   "line 4, char 25: error: invalid address component selector\n", 68},
  {VP, "!!ARBvp1.0\nADDRESS A;\nARL A.y, vertex.position.x;\nEND",
   "line 3, char 6: error: address register write mask must be \".x\"\n", 22},
  {VP, "!!ARBvp1.0\nADDRESS A;\nPARAM a[] = { {1}, {2} };\nMOV result.position, a[A.x + 4096];\nEND",
   "line 4, char 30: error: relative address offset too large (4096)\n", 75},
  {VP, "!!ARBvp1.0\nADDRESS A;\nPARAM a[] = { {1}, {2} };\nMOV result.position, a[A.x - 4097];\nEND",
   "line 4, char 30: error: relative address offset too large (4097)\n", 75},
  {VP, "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.position, vertex.position;\nEND",
   "line 3, char 5: error: position-invariant programs cannot write position\n", 45},
  {FP, "!!ARBfp1.0\nMOV result.color, |fragment.color|;\nEND",
   "line 2, char 19: error: unexpected character '|'\n", 22},
  {FP, "!!ARBfp1.0\nRCP result.color, 2.0;\nEND",
   "line 2, char 19: error: expected scalar suffix\n", 24},
  {FP, "!!ARBfp1.0\nSHORT TEMP t;\nEND",
   "line 2, char 1: error: unexpected IDENTIFIER\n", 8},
  {FP, "!!ARBfp1.0\nOPTION NV_fragment_program;\nHALF TEMP t;\nEND",
   "line 3, char 1: error: invalid storage size specifier \"HALF\"\n", 36},
  {FP, "!!ARBfp1.0\nOPTION NV_fragment_program;\nTEMP t;\nMOV t (XX), t;\nEND",
   "line 4, char 8: error: invalid condition code \"XX\"\n", 50},
  {VP, "!!ARBvp1.0\nSWZ result.position, vertex.position, 0, x, g, 1;\nEND",
   "line 2, char 38: error: cannot combine RGBA and XYZW swizzle components\n", 78},
  {VP, "!!ARBvp1.0\nSWZ result.position, vertex.position, 2, x, y, z;\nEND",
   "line 2, char 39: error: invalid extended swizzle selector\n", 42},
  {VP, "!!ARBvp1.0\nSWZ result.position, vertex.position, xy, x, y, z;\nEND",
   "line 2, char 39: error: invalid extended swizzle selector\n", 43},
  {FP, "!!ARBfp1.0\nOPTION ARB_fragment_program_shadow;\nTEX result.color, fragment.texcoord, texture[0], 2D;\nTEX result.color, fragment.texcoord, texture[0], SHADOW2D;\nEND",
   "line 4, char 50: error: multiple targets used on one texture image unit\n", 151},
  {FP, "!!ARBfp1.0\nTEX result.color, fragment.texcoord, texture[0], 2D;\nTEX result.color, fragment.texcoord, texture[0], 3D;\nEND",
   "line 3, char 50: error: multiple targets used on one texture image unit\n", 108},
  {VP, "!!ARBvp1.0\nMOV result.position, vertex.position.xy;\nEND",
   "line 2, char 37: error: syntax error, unexpected MASK2, expecting ';'\n", 42},
  {FP, "!!ARBfp1.0\nOPTION NV_fragment_program;\nMOV result.color, -|fragment.color|.x;\nEND",
   "line 3, char 36: error: syntax error, unexpected MASK1, expecting ';'\n", 69},
  {VP, "!!ARBvp1.0\nMOV result.position, vertex.position\nEND",
   "line 3, char 1: error: syntax error, unexpected END, expecting ';'\n", 44},
  {VP, "!!ARBvp1.0\nMOV result.position, vertex.position; # no line feed",
   "line 2, char 39: error: syntax error, unexpected $undefined, expecting OUTPUT or TEMP\n", 42},
  {VP, "!!ARBvp1.0\nMOV result.position, state.light[8].diffuse;\nEND",
   "line 2, char 34: error: invalid light selector\n", 37},
  {VP, "!!ARBvp1.0\nMOV result.position, state.texgen[8].eye.s;\nEND",
   "line 2, char 35: error: invalid texture coordinate unit selector\n", 38},
  {FP, "!!ARBfp1.0\nMOV result.color, state.texenv[8].color;\nEND",
   "line 2, char 32: error: invalid texture unit selector\n", 35},
  {VP, "!!ARBvp1.0\nMOV result.position, state.clip[6].plane;\nEND",
   "line 2, char 33: error: invalid clip plane selector\n", 36},
  {VP, "!!ARBvp1.0\nMOV result.position, state.matrix.mvp.row[4];\nEND",
   "line 2, char 43: error: invalid matrix row reference\n", 46},
  {VP, "!!ARBvp1.0\nPARAM m[] = { state.matrix.mvp.row[3..1] };\nEND",
   "line 2, char 36: error: invalid matrix row range\n", 39},
  {VP, "!!ARBvp1.0\nMOV result.position, state.matrix.modelview[1].row[0];\nEND",
   "line 2, char 45: error: invalid modelview matrix index\n", 48},
  {VP, "!!ARBvp1.0\nMOV result.position, state.matrix.palette[0].row[0];\nEND",
   "line 2, char 34: error: GL_ARB_matrix_palette not supported\n", 44},
  {VP, "!!ARBvp1.0\nMOV result.position, state.matrix.program[8].row[0];\nEND",
   "line 2, char 43: error: invalid program matrix selector\n", 46},
  {VP, "!!ARBvp1.0\nMOV result.position, program.env[100000];\nEND",
   "line 2, char 34: error: invalid environment parameter reference\n", 42},
  {VP, "!!ARBvp1.0\nMOV result.position, program.local[100000];\nEND",
   "line 2, char 36: error: invalid local parameter reference\n", 44},
  {VP, "!!ARBvp1.0\nPARAM a[0] = { {1} };\nEND",
   "line 2, char 9: error: invalid parameter array size\n", 12},
  {VP, "!!ARBvp1.0\nPARAM m[4] = { state.matrix.mvp.row[1..2] };\nEND",
   "line 2, char 9: error: parameter array size and number of bindings must match\n", 12},
  {VP, "!!ARBvp1.0\nPARAM r = state.matrix.mvp;\nEND",
   "line 2, char 27: error: syntax error, unexpected ';', expecting ROW\n", 30},
  {VP, "!!ARBvp1.0\nPARAM a[] = { program.env[0..3] };\nPARAM b[] = { program.env[2..5] };\nADDRESS A;\nARL A.x, vertex.position.x;\nMOV result.position, a[A.x];\nMOV result.color, b[A.x];\nEND",
   "line 0, char 0: error: invalid PARAM usage\n", 178},
  {VP, "!!ARBvp1.0\nADDRESS A;\nPARAM a[] = { {1}, {2} };\nMOV result.position, a[A.x + 4095];\nEND",
   "line 0, char 0: error: invalid PARAM usage\n", 87},
  {VP, "!!ARBvp1.0\nPARAM e[] = { program.env[5..3] };\nEND",
   "line 2, char 7: error: invalid parameter array size\n", 10},
  {VP, "!!ARBvp1.0\nMOV result.position, program.env[4294967296];\nEND",
   "line 2, char 34: error: invalid environment parameter reference\n", 46},
};
// clang-format on

class ArbErrors : public ArbParseTest, public ::testing::WithParamInterface<error_case> {};

// Parses one row's text for its target and checks three things: the program error string and
// position, the GL error, and the program object. The object is returned even though the parse
// fails, which lets the test look at what was left in it.
TEST_P(ArbErrors, ReportsMessageAndPosition) {
  const error_case &c = GetParam();
  gl_program *prog = parse(c.target, c.text);
  // The text is added to the failure output because the test's name holds only the row's number.
  EXPECT_EQ(error_string(), c.error) << c.text;
  EXPECT_EQ(error_position(), c.position) << c.text;
  // Syntax errors, bad options, mismatched headers and layout failures all raise the same GL
  // error; only the program error string tells them apart.
  EXPECT_EQ(ctx()->ErrorValue, static_cast<GLenum>(GL_INVALID_OPERATION));
  // Left as it was: no string, no instructions, no parameters.
  EXPECT_EQ(prog->String, nullptr);
  // Holds also for rows that fail late. A text with an invalid PARAM usage has been read to its
  // END, with its instructions and parameters already collected, and still none of them may reach
  // the program.
  EXPECT_EQ(prog->NumInstructions, 0u);
  EXPECT_EQ(prog->Parameters, nullptr);
}

// Makes one test per row, numbered by its place in the table from 0. A row inserted in the middle
// renumbers those after it, which matters to anyone filtering by test name. The rows are copied,
// but they hold only numbers and pointers to string literals, which live as long as the program.
INSTANTIATE_TEST_SUITE_P(Arb, ArbErrors, ::testing::ValuesIn(error_cases));

}  // namespace

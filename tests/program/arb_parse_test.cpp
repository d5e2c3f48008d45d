// ARB vertex and fragment program texts parsed into instructions and
// parameter lists; refused texts with their error position and message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arb_parse_fixture.h"

namespace {

using arb_test::ArbParseTest;

// The printer's ARB listing names fragment result 2 (result.color)
// "result.depth" and vertex result 14 (back secondary colour)
// "result.varying[2]", and leaves out the "ADDR+" of a relative operand
// whose entry has a name; the expectations below are its output.
struct listing_case {
  // Becomes the test's suffix through case_name, so it has to be unique within its table and hold
  // just letters, digits and underscores, as GoogleTest demands. The two tables feed separate
  // suites and could share a name.
  const char *name;
  // parse() takes this as a std::string, so the length handed to the parser stops before the
  // terminating zero. Some texts end right at END, others with a newline or a comment after it.
  const char *text;
  // Without the printer's header line, which printed() cuts off. The END instruction is listed
  // too, so even the empty program of the Minimal case yields "END\n".
  const char *instructions;  // as the program printer lists them
  // In list order, and empty when the program has no entries. A short vector is filled up from 0,
  // 0, 0, 1, so {1, 2, 3} is listed as CONST 4 {1, 2, 3, 1}.
  const char *parameters;    // one "FILE name-or-values" line per entry
};

// clang-format off
const listing_case vertex_cases[] = {
  {"Minimal", "!!ARBvp1.0 END", "END\n", ""},
  {"Transform",
   "!!ARBvp1.0\nPARAM mvp[4] = { state.matrix.mvp };\n"
   "DP4 result.position.x, mvp[0], vertex.position;\nDP4 result.position.y, mvp[1], vertex.position;\n"
   "DP4 result.position.z, mvp[2], vertex.position;\nDP4 result.position.w, mvp[3], vertex.position;\n"
   "MOV result.color, vertex.color;\nEND\n",
   "DP4 result.position.x, state.matrix.mvp.row[0], vertex.position;\n"
   "DP4 result.position.y, state.matrix.mvp.row[1], vertex.position;\n"
   "DP4 result.position.z, state.matrix.mvp.row[2], vertex.position;\n"
   "DP4 result.position.w, state.matrix.mvp.row[3], vertex.position;\n"
   "MOV result.color.primary, vertex.color.primary;\nEND\n",
   "STATE state.matrix.mvp.row[0]\nSTATE state.matrix.mvp.row[1]\nSTATE state.matrix.mvp.row[2]\nSTATE state.matrix.mvp.row[3]\n"},
  {"InlineState",
   "!!ARBvp1.0\nATTRIB n = vertex.normal;\nOUTPUT c = result.color.back.secondary;\nTEMP t;\n"
   "DP3 t.x, n, state.light[1].position;\nMUL c.xyz, t.x, state.lightprod[1].back.diffuse;\n"
   "MAD result.texcoord[2], -t.yzxw, program.env[3], program.local[7];\nEND",
   "DP3 temp0.x, vertex.normal, state.light[1].position;\n"
   "MUL result.varying[2].xyz, temp0.xxxx, state.lightprod[1].back.diffuse;\n"
   "MAD result.texcoord[2], temp0.-y-z-x-w, state.env[3], state.local[7];\nEND\n",
   "STATE state.light[1].position\nSTATE state.lightprod[1].back.diffuse\nSTATE state.env[3]\nSTATE state.local[7]\n"},
  {"ScalarsAndSuffixes",
   "!!ARBvp1.0\nTEMP a, b;\nRCP a.x, vertex.attrib[3].w;\nPOW b, a.x, -vertex.attrib[3].y;\nEXP a, b.z;\n"
   "LOG a.yw, b.x;\nSWZ result.fogcoord, a, -1, 0, x, -w;\nEND",
   "RCP temp0.x, vertex.attrib[3].wwww;\nPOW temp1, temp0.xxxx, vertex.attrib[3].-y-y-y-y;\n"
   "EXP temp0, temp1.zzzz;\nLOG temp0.yw, temp1.xxxx;\nSWZ result.fogcoord, TEMP[0], -1,0,x,-w;\nEND\n",
   ""},
  {"Relative",
   "!!ARBvp1.0\nADDRESS A;\nPARAM arr[] = { program.env[0..3], {1, 2, 3} };\nARL A.x, vertex.attrib[1].x;\n"
   "MOV result.position, arr[A.x + 2];\nMOV result.color, arr[A.x - 1];\nMOV result.texcoord, arr[1];\nEND",
   "ARL A0.x, vertex.attrib[1].xxxx;\nMOV result.position, state.env[2];\n"
   "MOV result.color.primary, state[ADDR+-1];\nMOV result.texcoord[0], state.env[1];\nEND\n",
   "STATE state.env[0]\nSTATE state.env[1]\nSTATE state.env[2]\nSTATE state.env[3]\nCONST 4 {1, 2, 3, 1}\n"},
  {"PositionInvariant", "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND", "MOV result.color.primary, vertex.color.primary;\nEND\n",
   ""},
  {"Alias", "!!ARBvp1.0\nTEMP a;\nALIAS b = a;\nMOV b, vertex.position;\nMOV result.position, a;\nEND", "MOV temp0, vertex.position;\nMOV result.position, temp0;\nEND\n",
   ""},
  {"CommentsAndBlanks", "!!ARBvp1.0 # header\r\n\tMOV result.position,\tvertex.position ; # done\nEND # tail\n", "MOV result.position, vertex.position;\nEND\n",
   ""},
};

// In KillAndCmp the scalar 0.5 is stored as four copies with size 1 and read as constant[0].xxxx,
// while {1, 0.5} becomes 1, 0.5, 0, 1. In NvOption temporaries are numbered in order of
// declaration, h as temp0 and r as temp1; the precision letters R, H and X leave no trace in the
// listing, but the C suffix prints as ".C".
const listing_case fragment_cases[] = {
  {"Texture",
   "!!ARBfp1.0\nTEMP t;\nTEX t, fragment.texcoord[1], texture[2], 2D;\nTXP_SAT t.xy, t, texture, CUBE;\n"
   "MUL result.color, t, fragment.color;\nEND",
   "TEX temp0, fragment.texcoord[1], texture[2], 2D;\nTXP_SAT temp0.xy, temp0, texture[0], CUBE;\n"
   "MUL result.depth, temp0, fragment.color.primary;\nEND\n",
   ""},
  {"KillAndCmp",
   "!!ARBfp1.0\nTEMP t;\nKIL -fragment.texcoord;\nCMP result.color, fragment.color.x, 0.5, {1, 0.5};\n"
   "SCS_SAT t.xy, fragment.position.w;\nEND",
   "KIL fragment.texcoord[0].-x-y-z-w;\n"
   "CMP result.depth, fragment.color.primary.xxxx, constant[0].xxxx, constant[1];\n"
   "SCS_SAT temp0.xy, fragment.position.wwww;\nEND\n",
   "CONST 1 {0.5, 0.5, 0.5, 0.5}\nCONST 4 {1, 0.5, 0, 1}\n"},
  {"Options",
   "!!ARBfp1.0\nOPTION ARB_precision_hint_fastest;\nOPTION ARB_draw_buffers;\nOPTION ARB_fragment_program_shadow;\n"
   "MOV result.color[1], fragment.color.rgba;\nTEX result.color, fragment.texcoord, texture[1], SHADOW2D;\nEND",
   "MOV result.color[1], fragment.color.primary;\n"
   "TEX result.depth, fragment.texcoord[0], texture[1], 2D SHADOW;\nEND\n",
   ""},
  {"NvOption",
   "!!ARBfp1.0\nOPTION NV_fragment_program;\nSHORT TEMP h;\nTEMP r;\nMOVRC r, -|fragment.color.x|;\n"
   "MOVH_SAT h (GT.x), r;\nADDX r, 2.0, |r|;\nKIL NE.xyzw;\nEND",
   "MOV.C temp1, |fragment.color.primary.-x-x-x-x|;\nMOV_SAT temp0 (GT.xxxx), temp1;\n"
   "ADD temp1, constant[0].xxxx, |temp1|;\nKIL_NV NE;\nEND\n",
   "CONST 1 {2, 2, 2, 2}\n"},
};
// clang-format on

class VertexListing : public ArbParseTest, public ::testing::WithParamInterface<listing_case> {};
// A class of its own, because GoogleTest ties a parameter table to the fixture class; with one
// shared class both tables would run through both tests.
class FragmentListing : public ArbParseTest, public ::testing::WithParamInterface<listing_case> {};

// parse() records the program in the fixture, whose TearDown drops the reference, so the test must
// not release it itself.
TEST_P(VertexListing, PrintsAsExpected) {
  const listing_case &c = GetParam();
  gl_program *prog = parse(GL_VERTEX_PROGRAM_ARB, c.text);
  // Position -1 stands for an accepted text. A refused one ends the test here with the parser's
  // message, before a program that may hold nothing is listed.
  ASSERT_EQ(error_position(), -1) << error_string();
  // The whole listing is compared, so a change in register numbering, swizzles, write masks or
  // instruction order shows up here.
  EXPECT_EQ(arb_test::printed(prog), c.instructions);
  // Order counts as well: in the Relative case env[0..3] fills entries 0 to 3 and the literal
  // vector comes fifth, which keeps arr[1] at state.env[1].
  EXPECT_EQ(arb_test::parameters(prog), c.parameters);
}

TEST_P(FragmentListing, PrintsAsExpected) {
  const listing_case &c = GetParam();
  // The parser is picked in parse_into by the program's own Target; the target given here is also
  // passed on to that parser.
  gl_program *prog = parse(GL_FRAGMENT_PROGRAM_ARB, c.text);
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(arb_test::printed(prog), c.instructions);
  // Inline literals land in the same list as named parameters, in the order the text uses them.
  EXPECT_EQ(arb_test::parameters(prog), c.parameters);
}

// GoogleTest calls this for each table entry; without it the tests would be numbered, and
// inserting a case would rename the ones after it.
std::string case_name(const ::testing::TestParamInfo<listing_case> &info) { return info.param.name; }

// ValuesIn copies the entries, which is fine because they hold just pointers to string literals
// that live as long as the program.
INSTANTIATE_TEST_SUITE_P(Arb, VertexListing, ::testing::ValuesIn(vertex_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Arb, FragmentListing, ::testing::ValuesIn(fragment_cases), case_name);

}  // namespace

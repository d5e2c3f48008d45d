// The scanner's token boundaries, the program fields a parse fills in, and
// the parameter layout of PARAM arrays, state and constants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arb_parse_fixture.h"
#include "program/prog_parameter_layout.h"
#include "program/program_parser.h"
#include "program/symbol_table.h"
#include "program_parse.h"

namespace {

using arb_test::ArbParseTest;

// A scanner over text for a program of the given kind and options.
class scan {
 public:
  // Opens the scanner last, once the kind, options and symbol table are in state_, because the
  // scanner is handed a pointer to that state and decides from it which words are keywords. The
  // length comes from strlen, so the text must be NUL-terminated, and an embedded zero byte would
  // cut it short.
  scan(const char *text, uint32_t kind, uint32_t options = 0) {
    state_.program_kind = kind;
    state_.options = options;
    state_.symbols = _vorn_symbol_table_create();
    arb_scanner_open_string(&scanner_, &state_, text, static_cast<GLsizei>(std::strlen(text)));
  }
  // Releases in the reverse of the order of creation: the scanner was opened on a state that
  // points at the symbol table, so the table goes only after the scanner is closed.
  ~scan() {
    arb_scanner_close(scanner_);
    _vorn_symbol_table_destroy(state_.symbols);
  }
  // A copy would hold the same scanner and symbol table pointers, and the two destructors would
  // release both twice.
  scan(const scan &) = delete;
  scan &operator=(const scan &) = delete;

  // Scans one token and returns its code, 0 at the end of the text. The two identifier tokens
  // carry an allocated string that the caller owns, so it is freed here and only the code
  // survives. The token's place is left in loc_.
  int next() {
    arb_token_value value{};
    const int t = arb_program_scan_token(&value, &loc_, scanner_);
    if (t == IDENTIFIER || t == USED_IDENTIFIER)
      std::free(value.string);
    return t;
  }
  // Collects codes until the terminating 0, which is not stored. A text with nothing but a
  // finished comment therefore gives an empty vector.
  std::vector<int> all() {
    std::vector<int> out;
    for (int t = next(); t != 0; t = next())
      out.push_back(t);
    return out;
  }
  // Describes the token last returned by next(); before the first call it is just the starting
  // value of loc_.
  const arb_location &location() const { return loc_; }

 private:
  arb_parse_state state_{};
  void *scanner_ = nullptr;
  // One object is passed to the scanner for the whole text, so a test can read the line, column
  // and running position after any token.
  arb_location loc_{1, 1, 1, 1, 0};
};

// Each call builds its own scanner and symbol table, so a name scanned in one check cannot change
// how the next one is read.
std::vector<int> tokens(const char *text, uint32_t kind, uint32_t options = 0) {
  return scan(text, kind, options).all();
}

constexpr uint32_t V = ARB_PROGRAM_VERTEX, F = ARB_PROGRAM_FRAGMENT;

// Each check scans a short text and compares the whole token list, so a token split or joined in
// the wrong place shows up as a different list. Lists of several tokens stand in an extra pair of
// parentheses because the preprocessor does not treat braces as grouping and would split the macro
// argument at the commas.
TEST(ArbScanner, TokenBoundaries) {
  using T = std::vector<int>;
  // The _SAT suffix belongs to fragment opcodes. For a vertex program the whole word, not just its
  // MOV part, becomes an identifier.
  EXPECT_EQ(tokens("MOV_SAT", F), T{VECTOR_OP});
  EXPECT_EQ(tokens("MOV_SAT", V), T{IDENTIFIER});
  EXPECT_EQ(tokens("MOVR", F), T{IDENTIFIER});
  EXPECT_EQ(tokens("MOVR", F, ARB_OPT_NV_FRAGMENT), T{VECTOR_OP});
  // Suffix order matters: C has to come before _SAT, as in the ADDHC_SAT that NvSuffixFields
  // parses. With the letters after _SAT the word is no opcode.
  EXPECT_EQ(tokens("MOV_SATC", F, ARB_OPT_NV_FRAGMENT), T{IDENTIFIER});
  // The X suffix is not open to every opcode, even with the NV option: MULX is one, EX2X is a
  // plain identifier.
  EXPECT_EQ(tokens("EX2X", F, ARB_OPT_NV_FRAGMENT), T{IDENTIFIER});
  EXPECT_EQ(tokens("COS EXP", V), (T{IDENTIFIER, SCALAR_OP}));
  EXPECT_EQ(tokens("COS EXP", F), (T{SCALAR_OP, IDENTIFIER}));
  // The longest word wins, so MOVE is not MOV followed by E, and texture1 is not a keyword
  // followed by a number.
  EXPECT_EQ(tokens("ADDRESSES MOVE texture1", F), (T{IDENTIFIER, IDENTIFIER, IDENTIFIER}));
  EXPECT_EQ(tokens("ADDRESS TEMP", F), (T{IDENTIFIER, TEMP}));
  EXPECT_EQ(tokens("1.;", V), (T{REAL, ';'}));
  // The range operator must win over a real such as "1." or ".5"; otherwise bindings like
  // program.env[0..3] could not be scanned.
  EXPECT_EQ(tokens("1..5", V), (T{INTEGER, DOT_DOT, INTEGER}));
  // An exponent letter with no digits after it is left out of the number and starts an identifier.
  EXPECT_EQ(tokens("1.5e", V), (T{REAL, IDENTIFIER}));
  EXPECT_EQ(tokens(".5 2e3 1.e-2", V), (T{REAL, REAL, REAL}));
  EXPECT_EQ(tokens("0x10", V), (T{INTEGER, IDENTIFIER}));
  // The dot and the word after it make one token, with blanks allowed on either side. A line feed
  // between them breaks the match, and then matrix alone is just an identifier.
  EXPECT_EQ(tokens("state. matrix", V), (T{STATE, MATRIX}));
  EXPECT_EQ(tokens("state .matrix", V), (T{STATE, MATRIX}));
  EXPECT_EQ(tokens("state.\nmatrix", V), (T{STATE, DOT, IDENTIFIER}));
  EXPECT_EQ(tokens("result.clip", F), (T{RESULT, DOT, IDENTIFIER}));
  EXPECT_EQ(tokens("result.clip", V), (T{RESULT, CLIP}));
  // A mask takes components in xyzw order only. In .yx the match stops after .y, giving MASK1 and
  // the identifier x; .xyx gives MASK2 for .xy and then x. Four components out of order, as in
  // .wzyx, are a SWIZZLE.
  EXPECT_EQ(tokens(".yx .xyx .xyzw .wzyx", V), (T{MASK1, IDENTIFIER, MASK2, IDENTIFIER, MASK4, SWIZZLE}));
  // In a vertex program .r is a texgen coordinate and .g means nothing, so it falls apart into a
  // dot and a name. Fragment programs read both as colour masks.
  EXPECT_EQ(tokens(".r .g", V), (T{TEXGEN_R, DOT, IDENTIFIER}));
  EXPECT_EQ(tokens(".r .g .rgba .abgr", F), (T{MASK1, MASK1, MASK4, SWIZZLE}));
  // A comment is recognised only together with its line feed. Without one the '#' comes back as a
  // character of its own and the words after it are scanned as program text.
  EXPECT_EQ(tokens("# comment", V), (T{'#', IDENTIFIER}));
  EXPECT_EQ(tokens("# comment\n", V), T{});
  // Texture targets are fragment keywords. In a vertex program 1D still comes back as one
  // identifier despite its leading digit, unlike 0x10 above, which splits.
  EXPECT_EQ(tokens("1D texture", V), (T{IDENTIFIER, IDENTIFIER}));
  EXPECT_EQ(tokens("1D texture", F), (T{TEX_1D, TEXTURE_UNIT}));
  EXPECT_EQ(tokens("RECT SHADOW2D", F), (T{IDENTIFIER, IDENTIFIER}));
  EXPECT_EQ(tokens("RECT SHADOW2D", F, ARB_OPT_TEXTURE_RECT | ARB_OPT_SHADOW), (T{TEX_RECT, TEX_SHADOW2D}));
  // The byte must come back as 255; passed through a signed char it would be negative.
  EXPECT_EQ(tokens("\xff", V), T{0xff});
}

// Position is a running count of its own, not a byte offset: the header counts 1, the line feed 2
// and MOV 3, which makes 6 after MOV. Lines and columns start from 1.
TEST(ArbScanner, LocationsAndPositions) {
  scan s("!!ARBvp1.0\nMOV x", V);
  EXPECT_EQ(s.next(), ARBvp_10);
  EXPECT_EQ(s.location().position, 1u);
  EXPECT_EQ(s.next(), VECTOR_OP);
  EXPECT_EQ(s.location().first_line, 2u);
  EXPECT_EQ(s.location().first_column, 1u);
  // The last column is one past the token: MOV fills columns 1 to 3.
  EXPECT_EQ(s.location().last_column, 4u);
  EXPECT_EQ(s.location().position, 6u);  // the newline advances the position by 2
  EXPECT_EQ(s.next(), IDENTIFIER);
  // The end is reported again on every further call here, so asking once too often does no harm.
  EXPECT_EQ(s.next(), 0);
  EXPECT_EQ(s.next(), 0);
}

// The second swizzle picks from the result of the first. With wzyx applied first, xxyy takes its x
// twice and its y twice, which are W, W, Z, Z.
TEST(ArbLayout, ComposeSwizzles) {
  const uint32_t wzyx = MAKE_SWIZZLE4(SWIZZLE_W, SWIZZLE_Z, SWIZZLE_Y, SWIZZLE_X);
  const uint32_t xxyy = MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_X, SWIZZLE_Y, SWIZZLE_Y);
  EXPECT_EQ(_vorn_compose_swizzles(wzyx, xxyy), MAKE_SWIZZLE4(SWIZZLE_W, SWIZZLE_W, SWIZZLE_Z, SWIZZLE_Z));
  // Constant selectors do not look into the first swizzle: ZERO and ONE stay as they are, while Y
  // becomes Z and X becomes W.
  const uint32_t zero_one = MAKE_SWIZZLE4(SWIZZLE_ZERO, SWIZZLE_Y, SWIZZLE_ONE, SWIZZLE_X);
  EXPECT_EQ(_vorn_compose_swizzles(wzyx, zero_one), MAKE_SWIZZLE4(SWIZZLE_ZERO, SWIZZLE_Z, SWIZZLE_ONE, SWIZZLE_W));
}

// Checks the counters and masks that a vertex parse derives from the text, next to the
// instructions themselves.
TEST_F(ArbParseTest, VertexProgramFields) {
  const char text[] =
      "!!ARBvp1.0\nOPTION ARB_position_invariant;\nADDRESS A;\nTEMP a, b;\n"
      "ARL A.x, vertex.attrib[1].x;\nMOV result.color.back, vertex.texcoord[2];\n"
      "MOV result.pointsize, program.env[0];\nEND";
  gl_program *prog = parse(GL_VERTEX_PROGRAM_ARB, text);
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_STREQ(prog->String, text);
  // ARL, two MOVs and the END, which counts as an instruction.
  EXPECT_EQ(prog->NumInstructions, 4u);
  EXPECT_EQ(prog->NumTemporaries, 2u);
  EXPECT_EQ(prog->NumAddressRegs, 1u);
  EXPECT_EQ(prog->NumAttributes, 2u);
  EXPECT_EQ(prog->NumParameters, 1u);
  EXPECT_EQ(prog->NumNativeInstructions, 4u);
  EXPECT_EQ(prog->NumNativeTemporaries, 2u);
  // One bit for each input read: vertex.attrib[1] and vertex.texcoord[2].
  EXPECT_EQ(prog->InputsRead, (1u << 17) | (1u << 10));
  EXPECT_EQ(prog->OutputsWritten, (uint64_t{1} << 13) | (uint64_t{1} << 12));
  EXPECT_EQ(reinterpret_cast<vertex_program_record *>(prog)->PositionInvariant, 1);
  EXPECT_EQ(prog->Instructions[0].Opcode, OPCODE_ARL);
  EXPECT_EQ(prog->Instructions[0].DstReg.File, PROGRAM_ADDR);
  EXPECT_EQ(prog->Instructions[3].Opcode, OPCODE_END);
}

TEST_F(ArbParseTest, FragmentProgramFields) {
  // The header is left out so that the same body can be parsed with and without the extra option
  // line, which has to stand ahead of the statements.
  const std::string body =
      "OPTION ARB_fragment_program_shadow;\nOPTION ARB_draw_buffers;\n"
      "OPTION ARB_fragment_coord_origin_upper_left;\nTEMP t;\n"
      "TEX t, fragment.texcoord, texture[0], 2D;\nTEX t, t, texture[0], 2D;\n"
      "TXB t, t, texture[3], ARRAYSHADOW2D;\nKIL t;\nMOV result.color, t;\nMOV result.color[0], t;\nEND";
  // The array targets need the texture-array option.
  parse(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\n" + body);
  EXPECT_NE(error_position(), -1);
  gl_program *prog = parse(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nOPTION VORN_texture_array;\n" + body);
  ASSERT_EQ(error_position(), -1) << error_string();
  auto *fprog = reinterpret_cast<fragment_program_record *>(prog);
  // The two MOVs are the ALU instructions. The texture count of 4 is two TEX, one TXB and also the
  // KIL; END is in neither count.
  EXPECT_EQ(prog->NumAluInstructions, 2u);
  EXPECT_EQ(prog->NumTexInstructions, 4u);
  EXPECT_EQ(prog->NumNativeTexInstructions, 4u);
  // TexturesUsed is indexed by texture unit and holds one bit per target. Unit 0 is sampled twice
  // with the same target, which is allowed and sets one bit.
  EXPECT_EQ(prog->TexturesUsed[0], 1u << TEXTURE_2D_INDEX);
  EXPECT_EQ(prog->TexturesUsed[3], 1u << TEXTURE_2D_ARRAY_INDEX);
  EXPECT_EQ(prog->SamplersUsed, (1u << 0) | (1u << 3));
  // Only unit 3 is read through a shadow target, so unit 0 stays out although the shadow option is
  // on.
  EXPECT_EQ(prog->ShadowSamplers, 1u << 3);
  // result.color and result.color[0] are different slots.
  EXPECT_EQ(prog->OutputsWritten, (uint64_t{1} << 2) | (uint64_t{1} << 3));
  EXPECT_EQ(prog->InputsRead, 1u << 4);
  EXPECT_EQ(fprog->UsesKill, 1);
  EXPECT_EQ(fprog->OriginUpperLeft, 1);
  EXPECT_EQ(fprog->PixelCenterInteger, 0);
  EXPECT_EQ(fprog->FogOption, static_cast<GLenum>(GL_NONE));
}

// The text holds two instructions, MOV and END. The fog option adds more, yet END must still be
// the last one. FogOption reads GL_NONE afterwards, since the fog is now carried out by the
// program's own instructions.
TEST_F(ArbParseTest, FogOptionAppendsFogCode) {
  gl_program *prog =
      parse(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_TRUE(prog->InputsRead & (1u << 3));
  EXPECT_GT(prog->NumInstructions, 2u);
  EXPECT_EQ(prog->Instructions[prog->NumInstructions - 1].Opcode, OPCODE_END);
  EXPECT_EQ(reinterpret_cast<fragment_program_record *>(prog)->FogOption, static_cast<GLenum>(GL_NONE));
}

// ADDHC_SAT is taken apart into ADD, the precision H (2), the condition update C and the
// saturation; the X of MULX is precision 4.
TEST_F(ArbParseTest, NvSuffixFields) {
  gl_program *prog = parse(GL_FRAGMENT_PROGRAM_ARB,
                           "!!ARBfp1.0\nOPTION NV_fragment_program;\nTEMP r;\n"
                           "ADDHC_SAT r, r, r;\nMULX r, r, r;\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(prog->Instructions[0].Precision, 2u);
  EXPECT_EQ(prog->Instructions[0].CondUpdate, 1u);
  EXPECT_EQ(prog->Instructions[0].Saturate, 1u);
  EXPECT_EQ(prog->Instructions[1].Precision, 4u);
}

// Declares exactly as many temporaries as the context allows, which must pass, and then one more.
// Only part of the message is compared, because its line number depends on the limit.
TEST_F(ArbParseTest, TemporaryLimit) {
  std::string text = "!!ARBvp1.0\n";
  const uint32_t limit = ctx()->Const.VertexProgram.MaxTemps;
  for (uint32_t i = 0; i < limit; ++i)
    text += "TEMP t" + std::to_string(i) + ";\n";
  parse(GL_VERTEX_PROGRAM_ARB, text + "END");
  EXPECT_EQ(error_position(), -1) << error_string();
  parse(GL_VERTEX_PROGRAM_ARB, text + "TEMP extra;\nEND");
  EXPECT_NE(error_string().find("error: too many temporaries declared\n"), std::string::npos) << error_string();
}

// A header of the wrong kind records an error but does not stop the parse. The vertex names in the
// first text raise no further error although the target is a fragment program, so the header's
// message is the one left at the end.
TEST_F(ArbParseTest, HeaderMismatchKeepsParsing) {
  parse(GL_FRAGMENT_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND");
  EXPECT_EQ(error_string(), "line 1, char 1: error: invalid fragment program header\n");
  // A later error replaces the header's.
  parse(GL_FRAGMENT_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, nothing;\nEND");
  EXPECT_EQ(error_string(), "line 2, char 22: error: syntax error, unexpected IDENTIFIER\n");
}

// Parses a good text, then refused ones into the same program object, and compares its printed
// form and its string. A parse may therefore change the program only once it has succeeded.
TEST_F(ArbParseTest, FailedParseKeepsPreviousProgram) {
  const char good[] = "!!ARBvp1.0\nMOV result.position, state.fog.color;\nEND";
  gl_program *prog = parse(GL_VERTEX_PROGRAM_ARB, good);
  ASSERT_EQ(error_position(), -1);
  const std::string before = arb_test::printed(prog);
  parse_into(prog, GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, nothing;\nEND");
  EXPECT_NE(error_position(), -1);
  EXPECT_EQ(ctx()->ErrorValue, static_cast<GLenum>(GL_INVALID_OPERATION));
  EXPECT_EQ(arb_test::printed(prog), before);
  EXPECT_STREQ(prog->String, good);
  // Empty, null and negative-length texts are refused the same way.
  parse_into(prog, GL_VERTEX_PROGRAM_ARB, "");
  // A null text is refused even though its length claims five bytes.
  _vorn_parse_arb_vertex_program_text(ctx(), GL_VERTEX_PROGRAM_ARB, nullptr, 5, prog);
  _vorn_parse_arb_vertex_program_text(ctx(), GL_VERTEX_PROGRAM_ARB, reinterpret_cast<const GLubyte *>("!!"), -1, prog);
  // INT32_MIN has no positive counterpart in 32 bits, so it catches code that negates or subtracts
  // from the length before checking it.
  _vorn_parse_arb_vertex_program_text(ctx(), GL_VERTEX_PROGRAM_ARB, reinterpret_cast<const GLubyte *>("!!"), INT32_MIN,
                                      prog);
  EXPECT_EQ(arb_test::printed(prog), before);
  EXPECT_STREQ(prog->String, good);
}

// The length passed in ends the text, not a zero byte. Reading on would turn END into the
// identifier ENDgarbage and fail the parse, and the stored string has to stop at the same place.
TEST_F(ArbParseTest, TextNeedNotBeTerminated) {
  const std::string text = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND";
  const std::string padded = text + "garbage";
  gl_program *prog = make(GL_VERTEX_PROGRAM_ARB);
  programs_.push_back(prog);
  _vorn_parse_arb_vertex_program_text(ctx(), GL_VERTEX_PROGRAM_ARB, reinterpret_cast<const GLubyte *>(padded.data()),
                                      static_cast<GLsizei>(text.size()), prog);
  EXPECT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(std::string(prog->String), text);
}

// Offsets are not checked against the two elements of the array, as the address register is
// unknown while parsing. Two other limits apply: the language takes -4096 to 4095, and the layout
// needs the final index to fit the operand.
TEST_F(ArbParseTest, RelativeOffsetsAtTheLimits) {
  const std::string head = "!!ARBvp1.0\nADDRESS A;\nPARAM a[] = { {1}, {2} };\nMOV result.position, a[A.x ";
  parse(GL_VERTEX_PROGRAM_ARB, head + "- 2048];\nEND");
  EXPECT_EQ(error_position(), -1) << error_string();
  parse(GL_VERTEX_PROGRAM_ARB, head + "+ 2047];\nEND");
  EXPECT_EQ(error_position(), -1) << error_string();
  // Accepted by the language, but past what an operand's index holds: the
  // layout refuses the program rather than wrap the offset.
  parse(GL_VERTEX_PROGRAM_ARB, head + "+ 4095];\nEND");
  EXPECT_EQ(error_string(), "line 0, char 0: error: invalid PARAM usage\n");
  parse(GL_VERTEX_PROGRAM_ARB, head + "- 4096];\nEND");
  EXPECT_EQ(error_string(), "line 0, char 0: error: invalid PARAM usage\n");
}

TEST_F(ArbParseTest, ExtendedSwizzleOfPackedConstant) {
  // The inline 2.0 packs into the slot of 1.0 and is read through .y; the
  // extended swizzle then selects within it.
  gl_program *prog =
      parse(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, 1.0;\nSWZ result.color, 2.0, x, 0, -x, 1;\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(arb_test::parameters(prog), "CONST 2 {1, 2, 1, 1}\n");
  const prog_src_register &src = prog->Instructions[1].SrcReg[0];
  // The constant 2.0 sits in the second component, so x reads Y. The selectors x, 0, -x, 1 become
  // Y, ZERO, Y, ONE, and the minus on the third sets bit 2 of the negate mask, which is 4.
  EXPECT_EQ(src.Swizzle, MAKE_SWIZZLE4(SWIZZLE_Y, SWIZZLE_ZERO, SWIZZLE_Y, SWIZZLE_ONE));
  EXPECT_EQ(src.NegateMask, 4u);
}

// ---- parameter layout ----

TEST_F(ArbParseTest, EqualStateIsMerged) {
  // The same state reached through a PARAM and written inline, even twice in one instruction, ends
  // up in a single slot with index 0.
  gl_program *prog = parse(GL_VERTEX_PROGRAM_ARB,
                           "!!ARBvp1.0\nPARAM f = state.fog.color;\nMOV result.position, f;\n"
                           "MOV result.color, state.fog.color;\nADD result.texcoord, state.fog.color, f;\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(arb_test::parameters(prog), "STATE state.fog.color\n");
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(prog->Instructions[i].SrcReg[0].File, PROGRAM_STATE_VAR);
    EXPECT_EQ(prog->Instructions[i].SrcReg[0].Index, 0);
  }
  EXPECT_EQ(prog->Parameters->StateFlags, static_cast<uint32_t>(_NEW_FOG));
}

// Entries have to be merged before indices are stored in the operands, or the later ones would not
// fit. After 1500 ADDs only two entries remain, and the last ADD still reads index 1.
TEST_F(ArbParseTest, RepeatsBeyondTheIndexFieldAreMerged) {
  // 3000 parse-time entries, more than an operand's index field holds.
  std::string text = "!!ARBvp1.0\nTEMP t;\n";
  for (int i = 0; i < 1500; ++i)
    text += "ADD t, state.fog.color, state.fog.params;\n";
  gl_program *prog = parse(GL_VERTEX_PROGRAM_ARB, text + "MOV result.position, t;\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(arb_test::parameters(prog), "STATE state.fog.color\nSTATE state.fog.params\n");
  EXPECT_EQ(prog->Instructions[1499].SrcReg[1].Index, 1);
}

// Both scalars share one slot: 1.0 is read through .xxxx and 2.0 through .yyyy. The entry has size
// 2.
TEST_F(ArbParseTest, InlineScalarsSharePackedConstant) {
  gl_program *prog = parse(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nADD result.color, 1.0, 2.0;\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(arb_test::parameters(prog), "CONST 2 {1, 2, 1, 1}\n");
  const prog_insn &add = prog->Instructions[0];
  EXPECT_EQ(add.SrcReg[0].File, PROGRAM_CONST);
  EXPECT_EQ(add.SrcReg[0].Index, add.SrcReg[1].Index);
  EXPECT_EQ(add.SrcReg[0].Swizzle, SWIZZLE_XXXX);
  EXPECT_EQ(add.SrcReg[1].Swizzle, SWIZZLE_YYYY);
}

// Unlike an inline scalar, a declared one fills all four components, sign included, and so has
// size 4.
TEST_F(ArbParseTest, DeclaredScalarIsReplicated) {
  gl_program *prog = parse(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nPARAM c = -2.0;\nMOV result.position, c;\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(arb_test::parameters(prog), "CONST 4 {-2, -2, -2, -2}\n");
}

// The address register picks an element by its distance from the start, so equal elements of such
// an array must keep their own slots.
TEST_F(ArbParseTest, ArrayConstantsAreNotReused) {
  gl_program *prog = parse(GL_VERTEX_PROGRAM_ARB,
                           "!!ARBvp1.0\nADDRESS A;\nPARAM a[] = { {1,2,3,4}, {1,2,3,4} };\n"
                           "ARL A.x, vertex.position.x;\nMOV result.position, a[A.x];\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(arb_test::parameters(prog), "CONST 4 {1, 2, 3, 4}\nCONST 4 {1, 2, 3, 4}\n");
}

// With constant indices only the elements read get a slot, in order of first use: a[3] is env[3]
// in slot 0 and a[1] is env[1] in slot 1. The MOV of program.env[3] then finds slot 0 again.
TEST_F(ArbParseTest, ArrayReadOnlyByConstantIndexIsNotABlock) {
  gl_program *prog = parse(GL_VERTEX_PROGRAM_ARB,
                           "!!ARBvp1.0\nPARAM a[] = { program.env[0..3] };\n"
                           "ADD result.position, a[3], a[1];\nMOV result.color, program.env[3];\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(arb_test::parameters(prog), "STATE state.env[3]\nSTATE state.env[1]\n");
  EXPECT_EQ(prog->Instructions[1].SrcReg[0].Index, 0);
}

// The four rows of m take slots 0 to 3 because any of them may be reached at run time. Then lone
// gets slot 4 and c[1], which is env[1], slot 5; the unread c[0] gets none.
TEST_F(ArbParseTest, RelativeArraysAreBlocksAndOthersFollow) {
  gl_program *prog = parse(GL_VERTEX_PROGRAM_ARB,
                           "!!ARBvp1.0\nADDRESS A;\nPARAM lone = program.local[9];\n"
                           "PARAM c[] = { program.env[0..1] };\nPARAM m[] = { state.matrix.mvp };\n"
                           "ARL A.x, vertex.position.x;\nMOV result.position, lone;\n"
                           "DP4 result.color, m[A.x + 1], c[1];\nMOV result.texcoord, m[A.x];\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  // m (addressed relatively) first, then what is read directly.
  EXPECT_EQ(arb_test::parameters(prog),
            "STATE state.matrix.mvp.row[0]\nSTATE state.matrix.mvp.row[1]\nSTATE state.matrix.mvp.row[2]\n"
            "STATE state.matrix.mvp.row[3]\nSTATE state.local[9]\nSTATE state.env[1]\n");
  const prog_insn &dp4 = prog->Instructions[2];
  EXPECT_EQ(dp4.SrcReg[0].RelAddr, 1u);
  EXPECT_EQ(dp4.SrcReg[0].File, PROGRAM_STATE_VAR);
  // For a relative operand the index is the start of the block plus the written offset, here 0 +
  // 1; the address register is added at run time.
  EXPECT_EQ(dp4.SrcReg[0].Index, 1);
  EXPECT_EQ(dp4.SrcReg[1].RelAddr, 0u);
  EXPECT_EQ(dp4.SrcReg[1].Index, 5);
  EXPECT_EQ(prog->Instructions[1].SrcReg[0].Index, 4);
  EXPECT_EQ(prog->Instructions[3].SrcReg[0].Index, 0);
  EXPECT_EQ(prog->IndirectRegisterFiles, 1u << PROGRAM_STATE_VAR);
}

// Both arrays contain env[2] and env[3]. That is fine while b is read by a constant index, as b[1]
// is env[3], but two relative blocks that share entries are refused.
TEST_F(ArbParseTest, OverlappingArraysFailOnlyWhenBothRelative) {
  const std::string head =
      "!!ARBvp1.0\nADDRESS A;\nPARAM a[] = { program.env[0..3] };\nPARAM b[] = { program.env[2..5] };\n"
      "ARL A.x, vertex.position.x;\n";
  parse(GL_VERTEX_PROGRAM_ARB, head + "MOV result.position, a[A.x];\nMOV result.color, b[1];\nEND");
  EXPECT_EQ(error_position(), -1) << error_string();
  const std::string both = head + "MOV result.position, a[A.x];\nMOV result.color, b[A.x];\nEND";
  parse(GL_VERTEX_PROGRAM_ARB, both);
  EXPECT_EQ(error_string(), "line 0, char 0: error: invalid PARAM usage\n");
  EXPECT_EQ(error_position(), static_cast<GLint>(both.size()));
}

// m is read relatively, so its three rows stay together in declaration order, although they come
// from two matrices. Of n only row 2 is read and kept. The index of modelview[0] is dropped in the
// printed name, while texture and program matrices keep theirs.
TEST_F(ArbParseTest, MatrixBindings) {
  gl_program *prog = parse(GL_VERTEX_PROGRAM_ARB,
                           "!!ARBvp1.0\nADDRESS A;\n"
                           "PARAM m[] = { state.matrix.modelview[0].inverse.row[1..2], "
                           "state.matrix.texture[1].transpose.row[3] };\n"
                           "PARAM n[3] = { state.matrix.program[0].row[0..2] };\nARL A.x, vertex.position.x;\n"
                           "MOV result.position, m[A.x];\nMOV result.color, n[2];\nEND");
  ASSERT_EQ(error_position(), -1) << error_string();
  EXPECT_EQ(arb_test::parameters(prog),
            "STATE state.matrix.modelview.inverse.row[1]\nSTATE state.matrix.modelview.inverse.row[2]\n"
            "STATE state.matrix.texture[1].transpose.row[3]\nSTATE state.matrix.program[0].row[2]\n");
}

}  // namespace

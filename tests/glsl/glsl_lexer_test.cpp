/*
 * Checks how GLSL source text is split into tokens, together with the locations, values and error
 * log that go with them. The fixture's lex() builds a fresh parse state, sets the language on it,
 * runs the scanner to the end of the text and returns the tokens in comparable form, leaving the
 * state behind for its log and failure flag. A table of sources drives most of the checks through
 * one parameterised test. The remaining tests cover what a table row cannot show: symbol lookup,
 * line and column counting, a version that changes between two words, and the scanner's fatal
 * errors.
 */
#include "glsl/glsl_lexer.h"
#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/parse_state_fixture.h"
#include "glsl_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

/* The scanner's own entry points, which the compile never calls. */
int _vorn_glsl_lex_init(void **scanner);
int _vorn_glsl_lex_destroy(void *scanner);
void _vorn_glsl_set_lineno(int line, void *scanner);
void _vorn_glsl_set_column(int column, void *scanner);

namespace {

/* A token as the tests compare it: kind and the value it carries. */
struct token {
  int kind;
  // Stays empty for tokens that carry no value, so a table row can name such a token by its kind
  // alone, as in {FLAT} or {';'}.
  std::string value = "";

  bool operator==(const token &) const = default;
};

std::ostream &operator<<(std::ostream &os, const token &t) { return os << "{" << t.kind << ", \"" << t.value << "\"}"; }

// The kind decides which field of the scanner's value is read, and the result is turned into text
// so that one comparison serves names, integers and floats. Kinds not listed, ERROR_TOK among
// them, compare by kind only.
token read_value(int kind, const glsl_token_value &v) {
  switch (kind) {
  case IDENTIFIER:
  case TYPE_IDENTIFIER:
  case NEW_IDENTIFIER: return {kind, v.text};
  case INTCONSTANT:
  case BOOLCONSTANT: return {kind, std::to_string(v.number)};
  // The number is held as a signed value, so 4294967295u would print as -1 without the cast.
  case UINTCONSTANT: return {kind, std::to_string(static_cast<uint32_t>(v.number))};
  case FLOATCONSTANT: {
    char text[32];
    // %g drops trailing zeros, which is why the rows expect "100000" for 1e5 and "0.015" for
    // 1.5e-2F.
    snprintf(text, sizeof text, "%g", v.fnumber);
    return {kind, text};
  }
  default: return {kind};
  }
}

/* The language a table row lexes in. */
struct language {
  unsigned version;
  bool es = false;
  // Turns the word "layout" into LAYOUT_TOK. With it off the word comes back as IDENTIFIER and not
  // as NEW_IDENTIFIER, even though nothing declared it.
  bool explicit_location = false;
};

class GlslLexer : public ParseStateTest {
 protected:
  // Replaces `state` on every call, so the log and failure flag read afterwards belong to the
  // latest source. The language fields are set before the types are populated and before the first
  // token is read, since both depend on the version.
  std::vector<token> lex(const char *source, language lang, std::vector<YYLTYPE> *locs = nullptr) {
    state = make_state();
    state->glsl_version = lang.version;
    state->is_es = lang.es;
    state->explicit_location_on = lang.explicit_location;
    _vorn_glsl_populate_types(state);
    // Gives the rows one known type name. Only the lookup of "S" matters, so void serves as its
    // type.
    state->symtab->declare_type("S", glsl_type::void_type);

    std::vector<token> tokens;
    _vorn_glsl_lexer_setup(state, source);
    // Kind 0 is the end of the text and is not stored. ERROR_TOK does not end the loop, so a row
    // can list the tokens that follow a bad character.
    for (;;) {
      glsl_token_value v;
      YYLTYPE loc = {};
      const int kind = _vorn_glsl_lex(&v, &loc, state->lexer);
      if (kind == 0)
        break;
      tokens.push_back(read_value(kind, v));
      if (locs != nullptr)
        locs->push_back(loc);
    }
    _vorn_glsl_lexer_teardown(state);
    return tokens;
  }

  // Set by lex() or directly by a test, and still readable after the scanner is torn down.
  _vorn_glsl_parse_state *state = nullptr;
};

struct lex_case {
  const char *name;
  const char *source;
  language lang;
  std::vector<token> tokens;
  // The complete expected log. An empty string also means that the state must not be marked as
  // failed.
  const char *log = "";
};

// Makes the test framework print the row's name in place of the raw contents of the struct.
std::ostream &operator<<(std::ostream &os, const lex_case &c) { return os << c.name; }

class LexTable : public GlslLexer, public ::testing::WithParamInterface<lex_case> {};

TEST_P(LexTable, Tokens) {
  ::testing::internal::CaptureStdout();
  const std::vector<token> tokens = lex(GetParam().source, GetParam().lang);
  // The default rule of a flex scanner copies unmatched characters to standard output, so an empty
  // capture shows that every character was taken by a rule of the lexer.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing reaches standard output";
  EXPECT_EQ(tokens, GetParam().tokens);
  EXPECT_EQ(std::string(state->log_text), GetParam().log);
  // The flag must agree with the log: the messages in this table are all errors, so any text means
  // failure and no text means success.
  EXPECT_EQ(state->failed, *GetParam().log != '\0');
}

// One word can have three readings, depending on the version. "lowp" is a plain name at 1.10, a
// reserved word that yields ERROR_TOK at 1.20, and the keyword LOWP at 1.30 and in ES 1.00. The
// rows below test such words on both sides of the change.
const language v100_es = {100, true};
const language v110 = {110};
const language v120 = {120};
const language v130 = {130};

// Numbers take the longest valid form and leave the rest for the next token: 08 is no octal number
// and splits into 0 and 8, 0x without digits gives 0 and the name x, and 1e gives 1 and e.
// Integers too large for 32 bits keep their low bits, so 4294967298, which is 2^32 + 2, becomes 2,
// and 0xFFFFFFFFFF becomes -1. Error columns count from 1, so the @ in "a@" is reported at 0:1(2).
const lex_case lex_cases[] = {
    {"uint_before_130", "uint x;", v120, {{NEW_IDENTIFIER, "uint"}, {NEW_IDENTIFIER, "x"}, {';'}}},
    {"uint_at_130", "uint x;", v130, {{UINT_TOK}, {NEW_IDENTIFIER, "x"}, {';'}}},
    {"flat_reserved_in_es", "flat", v100_es, {{ERROR_TOK}}, "0:1(1): error: Illegal use of reserved word `flat'\n"},
    {"flat_name_at_120", "flat", v120, {{NEW_IDENTIFIER, "flat"}}},
    {"flat_at_130", "flat", v130, {{FLAT}}},
    {"lowp_name_at_110", "lowp", v110, {{NEW_IDENTIFIER, "lowp"}}},
    {"lowp_reserved_at_120", "lowp", v120, {{ERROR_TOK}}, "0:1(1): error: Illegal use of reserved word `lowp'\n"},
    {"lowp_at_130", "lowp", v130, {{LOWP}}},
    {"lowp_in_es", "lowp precision", v100_es, {{LOWP}, {PRECISION}}},
    {"switch_reserved_at_110", "switch", v110, {{ERROR_TOK}}, "0:1(1): error: Illegal use of reserved word `switch'\n"},
    {"switch_at_130", "switch case default", v130, {{SWITCH}, {CASE}, {DEFAULT}}},
    {"case_name_before_130", "case", v120, {{NEW_IDENTIFIER, "case"}}},
    {"layout_name_at_120", "layout", v120, {{IDENTIFIER, "layout"}}},
    {"layout_with_explicit_location", "layout", {120, false, true}, {{LAYOUT_TOK}}},
    {"matrix_names_at_110",
     "mat2x3 centroid invariant",
     v110,
     {{NEW_IDENTIFIER, "mat2x3"}, {NEW_IDENTIFIER, "centroid"}, {NEW_IDENTIFIER, "invariant"}}},
    {"matrix_words_at_120",
     "mat2 mat2x2 mat4x3 centroid invariant",
     v120,
     {{MAT2X2}, {MAT2X2}, {MAT4X3}, {CENTROID}, {INVARIANT}}},
    {"invariant_in_es", "invariant", v100_es, {{INVARIANT}}},
    {"double_reserved", "double", v110, {{ERROR_TOK}}, "0:1(1): error: Illegal use of reserved word `double'\n"},
    {"image_name_before_130",
     "image2D samplerBuffer superp",
     v120,
     {{NEW_IDENTIFIER, "image2D"}, {NEW_IDENTIFIER, "samplerBuffer"}, {NEW_IDENTIFIER, "superp"}}},
    {"reserved_words_at_130",
     "image2D samplerBuffer",
     v130,
     {{ERROR_TOK}, {ERROR_TOK}},
     "0:1(1): error: Illegal use of reserved word `image2D'\n"
     "0:1(9): error: Illegal use of reserved word `samplerBuffer'\n"},
    {"superp_in_es", "superp", v100_es, {{ERROR_TOK}}, "0:1(1): error: Illegal use of reserved word `superp'\n"},
    {"whole_words_only",
     "int2 truex format S Sx",
     v110,
     {{NEW_IDENTIFIER, "int2"},
      {NEW_IDENTIFIER, "truex"},
      {NEW_IDENTIFIER, "format"},
      {TYPE_IDENTIFIER, "S"},
      {NEW_IDENTIFIER, "Sx"}}},
    {"built_in_type_name", "uvec4", v120, {{NEW_IDENTIFIER, "uvec4"}}},
    {"booleans", "true false", v110, {{BOOLCONSTANT, "1"}, {BOOLCONSTANT, "0"}}},
    {"integers",
     "4294967295u 08 0x 0x1Fu 017 42",
     v110,
     {{UINTCONSTANT, "4294967295"},
      {INTCONSTANT, "0"},
      {INTCONSTANT, "8"},
      {INTCONSTANT, "0"},
      {NEW_IDENTIFIER, "x"},
      {UINTCONSTANT, "31"},
      {INTCONSTANT, "15"},
      {INTCONSTANT, "42"}}},
    {"integer_low_bits", "4294967298 0xFFFFFFFFFF", v110, {{INTCONSTANT, "2"}, {INTCONSTANT, "-1"}}},
    {"floats",
     "1e5 1. .5f 2f 1.5e-2F 1e",
     v110,
     {{FLOATCONSTANT, "100000"},
      {FLOATCONSTANT, "1"},
      {FLOATCONSTANT, "0.5"},
      {FLOATCONSTANT, "2"},
      {FLOATCONSTANT, "0.015"},
      {INTCONSTANT, "1"},
      {NEW_IDENTIFIER, "e"}}},
    {"operators",
     "++ -- <= >= == != && || ^^ << >> *= /= += %= <<= >>= &= ^= |= -=",
     v110,
     {{INC_OP},     {DEC_OP},      {LE_OP},        {GE_OP},      {EQ_OP},      {NE_OP},      {AND_OP},
      {OR_OP},      {XOR_OP},      {LEFT_OP},      {RIGHT_OP},   {MUL_ASSIGN}, {DIV_ASSIGN}, {ADD_ASSIGN},
      {MOD_ASSIGN}, {LEFT_ASSIGN}, {RIGHT_ASSIGN}, {AND_ASSIGN}, {XOR_ASSIGN}, {OR_ASSIGN},  {SUB_ASSIGN}}},
    {"single_characters",
     "a.b[0]?:;{}(),+-!~*/%<>&^| =",
     v110,
     {{NEW_IDENTIFIER, "a"},
      {'.'},
      {NEW_IDENTIFIER, "b"},
      {'['},
      {INTCONSTANT, "0"},
      {']'},
      {'?'},
      {':'},
      {';'},
      {'{'},
      {'}'},
      {'('},
      {')'},
      {','},
      {'+'},
      {'-'},
      {'!'},
      {'~'},
      {'*'},
      {'/'},
      {'%'},
      {'<'},
      {'>'},
      {'&'},
      {'^'},
      {'|'},
      {'='}}},
    {"stray_characters",
     "a@\n $ \xff\\\"b'#",
     v110,
     {{NEW_IDENTIFIER, "a"},
      {ERROR_TOK},
      {ERROR_TOK},
      {ERROR_TOK},
      {ERROR_TOK},
      {ERROR_TOK},
      {NEW_IDENTIFIER, "b"},
      {ERROR_TOK},
      {ERROR_TOK}},
     "0:1(2): error: Illegal character `@'\n"
     "0:2(2): error: Illegal character `$'\n"
     "0:2(4): error: Illegal character `\\xff'\n"
     "0:2(5): error: Illegal character `\\'\n"
     "0:2(6): error: Illegal character `\"'\n"
     "0:2(8): error: Illegal character `''\n"
     "0:2(9): error: Illegal character `#'\n"},
    {"control_characters",
     "a\x01\x7f",
     v110,
     {{NEW_IDENTIFIER, "a"}, {ERROR_TOK}, {ERROR_TOK}},
     "0:1(2): error: Illegal character `\\x01'\n"
     "0:1(3): error: Illegal character `\\x7f'\n"},
    {"carriage_return_vertical_tab_form_feed_are_blanks",
     "a\r\nb\v\fc\r",
     v110,
     {{NEW_IDENTIFIER, "a"}, {NEW_IDENTIFIER, "b"}, {NEW_IDENTIFIER, "c"}}},
    {"crlf_directives",
     "#version 130\r\n#pragma optimize(on)\r\n#extension all : warn\r\n",
     v110,
     {{VERSION},
      {INTCONSTANT, "130"},
      {EOL},
      {PRAGMA_OPTIMIZE_ON},
      {EOL},
      {EXTENSION},
      {IDENTIFIER, "all"},
      {COLON},
      {IDENTIFIER, "warn"},
      {EOL}}},
    {"version_line", "#version 130\n", v110, {{VERSION}, {INTCONSTANT, "130"}, {EOL}}},
    {"extension_line",
     "  #  extension all : warn // why\n",
     v110,
     {{EXTENSION}, {IDENTIFIER, "all"}, {COLON}, {IDENTIFIER, "warn"}, {EOL}}},
    {"directive_mid_line_is_no_directive",
     "x #version",
     v110,
     {{NEW_IDENTIFIER, "x"}, {ERROR_TOK}, {NEW_IDENTIFIER, "version"}},
     "0:1(3): error: Illegal character `#'\n"},
    {"stray_characters_in_directive",
     "#version 0 ;\n#extension all : warn ##\n",
     v110,
     {{VERSION},
      {ERROR_TOK},
      {ERROR_TOK},
      {EOL},
      {EXTENSION},
      {IDENTIFIER, "all"},
      {COLON},
      {IDENTIFIER, "warn"},
      {ERROR_TOK},
      {ERROR_TOK},
      {EOL}},
     "0:1(10): error: Illegal character `0'\n"
     "0:1(12): error: Illegal character `;'\n"
     "0:2(23): error: Illegal character `#'\n"
     "0:2(24): error: Illegal character `#'\n"},
    {"pragma_optimize", "#pragma optimize(off)\n", v110, {{PRAGMA_OPTIMIZE_OFF}, {EOL}}},
    {"pragmas",
     "#pragma debug ( on )\n#pragma STDGL invariant(all)\n",
     v110,
     {{PRAGMA_DEBUG_ON}, {EOL}, {PRAGMA_INVARIANT_ALL}, {EOL}}},
    {"other_pragma", "#pragma foo(bar)\nx", v110, {{NEW_IDENTIFIER, "x"}}},
    {"empty_directive", "#\n# \t\nx", v110, {{NEW_IDENTIFIER, "x"}}},
    {"end_in_directive", "#version", v110, {{VERSION}}},
    {"placeholders_classify", "S", v110, {{TYPE_IDENTIFIER, "S"}}},
};

// The row name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(GlslLexer, LexTable, ::testing::ValuesIn(lex_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GlslLexer, KnownVariablesAndFunctionsAreIdentifiers) {
  state = make_state();
  state->symtab->add_variable(new (state) ir_variable(nullptr, "v", ir_var_auto));
  state->symtab->declare_function(new (state) ir_function("f"));
  state->symtab->declare_type("T", glsl_type::float_type);
  // Calls the classifier directly, without a scanner. Variables and functions share one kind,
  // types have their own, and the undeclared "w" is a new name.
  EXPECT_EQ(_vorn_glsl_classify_identifier(state, "v"), IDENTIFIER);
  EXPECT_EQ(_vorn_glsl_classify_identifier(state, "f"), IDENTIFIER);
  EXPECT_EQ(_vorn_glsl_classify_identifier(state, "T"), TYPE_IDENTIFIER);
  EXPECT_EQ(_vorn_glsl_classify_identifier(state, "w"), NEW_IDENTIFIER);
}

TEST_F(GlslLexer, Locations) {
  std::vector<YYLTYPE> locs;
  lex("a\n  bb\tc\r\n#pragma x\nd", v110, &locs);
  const unsigned expected[][3] = {{1, 1, 1}, {2, 3, 4}, {2, 6, 6}, {4, 1, 1}};
  ASSERT_EQ(locs.size(), 4u);
  for (unsigned i = 0; i < 4; i++) {
    EXPECT_EQ(locs[i].first_line, expected[i][0]) << i;
    EXPECT_EQ(locs[i].first_column, expected[i][1]) << i;
    EXPECT_EQ(locs[i].last_column, expected[i][2]) << i;
    EXPECT_EQ(locs[i].source, 0u) << i;
  }
}

/* "#line N" names the line after the directive's own: N + 1. */
TEST_F(GlslLexer, LineDirective) {
  std::vector<YYLTYPE> locs;
  lex("#line 10\nx\n#line 020 3\ny", v110, &locs);
  ASSERT_EQ(locs.size(), 2u);
  EXPECT_EQ(locs[0].first_line, 11u);
  EXPECT_EQ(locs[1].first_line, 17u); /* octal */

  locs.clear();
  // 4294967295 + 1 wraps to 0 in an unsigned 32-bit line number, and the next newline counts on
  // from there to 1.
  lex("#line 4294967295\nx\ny", v110, &locs);
  ASSERT_EQ(locs.size(), 2u);
  EXPECT_EQ(locs[0].first_line, 0u); /* wrapped, not overflowed */
  EXPECT_EQ(locs[1].first_line, 1u);
}

/* The version in force when a word is read decides, not the one at set-up. */
TEST_F(GlslLexer, KeywordsFollowTheVersionWhileLexing) {
  state = make_state();
  // Both words are in the buffer before either version is set, so a lexer that chose its keywords
  // at set-up would give the same kind twice.
  _vorn_glsl_lexer_setup(state, "uint uint");
  glsl_token_value v;
  YYLTYPE loc;
  state->glsl_version = 120;
  EXPECT_EQ(_vorn_glsl_lex(&v, &loc, state->lexer), NEW_IDENTIFIER);
  state->glsl_version = 130;
  EXPECT_EQ(_vorn_glsl_lex(&v, &loc, state->lexer), UINT_TOK);
  _vorn_glsl_lexer_teardown(state);
  // Teardown clears the pointer, so a stale scanner cannot be reached through the state.
  EXPECT_EQ(state->lexer, nullptr);
}

/* The scanner's own failures end the process with status 2, naming its
 * functions by their prefixed names. */
TEST(GlslLexerDeathTest, CountersNeedABuffer) {
  // The threadsafe style runs the death statement in a freshly started copy of the test program
  // and not in a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  void *scanner = nullptr;
  // Creates a scanner but gives it no text, which is the condition that both setters refuse.
  ASSERT_EQ(_vorn_glsl_lex_init(&scanner), 0);
  EXPECT_EXIT(_vorn_glsl_set_lineno(1, scanner), ::testing::ExitedWithCode(2),
              "^_vorn_glsl_set_lineno called with no buffer\n$");
  EXPECT_EXIT(_vorn_glsl_set_column(1, scanner), ::testing::ExitedWithCode(2),
              "^_vorn_glsl_set_column called with no buffer\n$");
  // The exits happen in child processes, so this process still owns the scanner and has to free
  // it.
  _vorn_glsl_lex_destroy(scanner);
}

TEST(GlslLexerTokens, NumbersAreTheGrammars) {
  // Pins token numbers at several places in the grammar's list. Adding or removing a token shifts
  // the ones after it, so these fail when the numbering moves. The first is 258 because lower
  // values are taken by single characters and the parser generator's own tokens.
  EXPECT_EQ(ATTRIBUTE, 258);
  EXPECT_EQ(IDENTIFIER, 331);
  EXPECT_EQ(TYPE_IDENTIFIER, 332);
  EXPECT_EQ(NEW_IDENTIFIER, 333);
  EXPECT_EQ(ROW_MAJOR, 450);
}

}  // namespace

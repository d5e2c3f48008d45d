/*
 * Runs the GLSL preprocessor on source strings and compares the resulting text, the message log
 * and the failure flag. The preprocess() helper makes one run in a memory context of its own and
 * copies the results out, so cases share no macros or log. Tables of cases drive the parameterised
 * tests for clean output, #if expressions, messages, predefined macros, versions and oversized
 * input. Separate tests cover a log that already has text, macro bodies across expansions, and the
 * lexer's own behaviour.
 */
#include <gtest/gtest.h>

#include <string>

#include "glsl/glcpp/glcpp.h"

namespace {

// Holds std::string copies, because the text and log it is built from are freed with their memory
// context.
struct pp_result {
  int failed;
  std::string out;
  std::string log;
};

// Makes one run with its own ralloc context. The preprocessor takes the text and log by address:
// it replaces text with the output and may move the log as it grows, so both are read again after
// the call. Both strings must be copied before the context is released. The source is passed as a
// C string and so ends at its first NUL.
pp_result preprocess(const std::string &source, const gl_extensions *ext = nullptr, unsigned api = GLCPP_API_OPENGL) {
  void *ctx = ralloc_new_context(nullptr);
  // The log has to start as a ralloc string, even when empty, because messages are appended to it.
  char *log = ralloc_copy_string(ctx, "");
  const char *text = source.c_str();
  const int failed = glcpp_preprocess_source(ctx, &text, &log, ext, api);
  EXPECT_EQ(ralloc_parent(text), ctx) << "output must live under the caller's context";
  pp_result r{failed, text, log};
  ralloc_release(ctx);
  return r;
}

struct output_case {
  const char *name;
  const char *source;
  const char *output;
};

/* Sources that preprocess cleanly, with their exact output. */
const output_case output_cases[] = {
    {"plain_line", "a b\n", "a b\n\n"},
    {"no_final_newline", "a", "a\n"},
    {"blank_runs_become_one_space", "a  \t b   \n", "a b\n\n"},
    {"line_comment", "a // c\nb\n", "a\nb\n\n"},
    {"block_comment_is_space", "a/**/b\n", "a b\n\n"},
    {"block_comment_keeps_line_count", "a /* x\ny */ b\nc\n", "a\n  b\nc\n\n"},
    {"operators_and_other", "x<<=1.5e3;\n", "x<<=1.5e3;\n\n"},
    {"carriage_return_vertical_tab_form_feed_are_blanks", "a\v\f\rb\r\n", "a b\n\n"},
    {"crlf_directives", "#define A 1\r\n#ifdef A\r\nA\r\n#endif\r\n", "\n\n1 \n\n\n"},
    {"object_macro", "#define A 1 + 2\nA\n", "\n1 + 2\n\n"},
    {"self_reference", "#define A A\nA\n", "\nA\n\n"},
    {"mutual_reference", "#define A B\n#define B A\nA\n", "\n\nA\n\n"},
    {"empty_object_macro", "#define E\na E b\n", "\na   b\n\n"},
    {"function_name_without_call", "#define F(x) x\nF;\n", "\nF;\n\n"},
    {"function_call_with_blank", "#define F(x) x\nF (1)\n", "\n1\n\n"},
    {"no_parameters", "#define G() 1\nG()\n", "\n1\n\n"},
    {"empty_argument", "#define F(x) [x]\nF()\n", "\n[]\n\n"},
    {"nested_parentheses", "#define F(x) x\nF((1,2))\n", "\n(1,2)\n\n"},
    {"rescanned_comma_does_not_split", "#define F(x) x\n#define G(a) [a]\nG(F((1,2)))\n", "\n\n[(1,2)]\n\n"},
    {"arguments_expanded_first", "#define A 7\n#define F(x) (x)\nF(A)\n", "\n\n(7)\n\n"},
    {"paste_identifiers", "#define C(a,b) a##b\nC(x,1)\n", "\nx1\n\n"},
    {"paste_operator", "#define C(a,b) a##b\nC(<,=)\n", "\n<=\n\n"},
    {"paste_integer_first", "#define C(a,b) a##b\nC(1,x)\n", "\n1x\n\n"},
    {"paste_placeholder", "#define C(a,b) a##b\nC(,y) C(x,)\n", "\ny x\n\n"},
    {"paste_chain", "#define J(x) x##y##z\nJ(1)\n", "\n1yz\n\n"},
    {"paste_chain_with_blanks", "#define J(x) x ## y ## z\nJ(1)\n", "\n1yz\n\n"},
    {"paste_chain_with_placeholder", "#define J(x) a ## x ## b\nJ()\n", "\nab\n\n"},
    {"paste_in_object_macro", "#define INT i##n##t\nINT x;\n", "\nint x;\n\n"},
    {"paste_in_object_macro_with_blanks", "#define LE < ## =\nLE\n", "\n<=\n\n"},
    {"pasted_name_is_rescanned", "#define AB 7\n#define P A ## B\nP\n", "\n\n7\n\n"},
    {"paste_in_object_macro_condition", "#define N 1 ## 2\n#if N == 12\nyes\n#endif\n", "\n\nyes\n\n\n"},
    {"call_spans_lines", "#define F(x) x\nF\n(1)\n", "\n1\n\n"},
    {"possible_call_joins_line", "#define F(x) x\na F\nx\n", "\na F x\n\n"},
    {"name_before_closing_parenthesis", "#define F(x) x\nf(F)\n#define A 1\nA\n", "\nf(F)\n\n1\n\n"},
    {"leading_blanks_after_endif", "#if 1\n#endif\n  x\n", "\n\nx\n\n"},
    {"leading_blanks_after_define", "#define A 1\n  x\n", "\n x\n\n"},
    {"undef", "#define A 1\n#undef A\nA\n", "\n\nA\n\n"},
    {"undef_unknown", "#undef X\n", "\n\n"},
    {"undef_reveals_older", "#define X 1\n#undef X\n#ifdef X\nyes\n#endif\n", "\n\n\n\n\n\n"},
    {"if_else", "#if 0\na\n#else\nb\n#endif\n", "\n\n\nb\n\n\n"},
    {"elif_taken", "#if 0\na\n#elif 1\nb\n#else\nc\n#endif\n", "\n\n\nb\n\n\n\n\n"},
    {"ifdef_ifndef", "#define A\n#ifdef A\na\n#endif\n#ifndef A\nb\n#endif\n", "\n\na\n\n\n\n\n\n"},
    {"nested_skip_not_evaluated", "#if 0\n#if FOO\n#elif BAR\n#endif\n#endif\n", "\n\n\n\n\n\n"},
    {"defined_in_skipped_section", "#if 0\n#if defined FOO\n#endif\n#endif\n", "\n\n\n\n\n"},
    {"comment_not_recognised_when_skipping", "#if 0\n/*\n#endif\nx\n", "\n\n\nx\n\n"},
    {"second_else_skips", "#if 1\na\n#else\nb\n#else\nc\n#endif\n", "\na\n\n\n\n\n\n\n"},
    {"extension_passes_through", "#extension GL_foo : enable\n", "#extension GL_foo : enable\n\n"},
    {"pragma_passes_through", "#pragma optimize(on)\n", "#pragma optimize(on)\n\n"},
    {"empty_directive", "#\nx\n", "\nx\n\n"},
    {"version_line", "#version 120\n", "#version 120\n\n"},
    {"line_directive_removed", "#line 5\nx\n", "\nx\n\n"},
    {"joined_directive", "#define A 1 \\\n+ 2\nA\n", "\n\n1 + 2\n\n"},
    {"joined_directive_crlf", "#define A 1 \\\r\n+ 2\nA\n", "\n\n1 + 2\n\n"},
    {"continuation_outside_directive", "x = 1 \\\ny\n", "x = 1 \\\ny\n\n"},
    {"double_backslash_not_continuation", "#define B 1 \\\\\nB\n", "\n1 \\\\\n\n"},
    {"source_ends_inside_join", "#define A 1 \\\n2", "\n"},
    {"ifx_is_not_if", "#define ifx 1\n#if(1)\nk\n#endif\n", "\n\nk\n\n\n"},
    {"define_object_with_parenthesis", "#define F (x)\nF\n", "\n(x)\n\n"},
    {"octal_and_hex_numbers", "010 0x1fU 08 0x\n", "010 0x1fU 08 0x\n\n"},
};

class GlcppOutput : public testing::TestWithParam<output_case> {};

// The log has to be empty as well as the flag clear, so a case that only draws a warning fails
// here and belongs in the message table instead.
TEST_P(GlcppOutput, Preprocesses) {
  const output_case &c = GetParam();
  const pp_result r = preprocess(c.source);
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.out, c.output);
}

// The name function gives readable test names. googletest accepts only letters, digits and
// underscores there, and names must be unique within the table.
INSTANTIATE_TEST_SUITE_P(Cases, GlcppOutput, testing::ValuesIn(output_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* #if expressions: each is checked on '#if EXPR / yes / #else / no'. */
struct expression_case {
  // The text after "#if ", written without a newline; the test adds the directive and both
  // branches around it.
  const char *expr;
  bool value;
};

// Arithmetic is signed 64-bit and wraps: the largest value plus 1 is negative, and the smallest
// divided by -1 stays negative instead of trapping. A literal too large for the type becomes the
// largest value. Shift counts use their low six bits, so 1 << 65 is 1 << 1 = 2, and right shift
// keeps the sign. Division truncates toward zero, so -9 / 2 is -4 with remainder -1.
const expression_case expression_cases[] = {
    {"2 + 3 * 4 == 14", true},
    {"1 - 2 - 3 == -4", true},
    {"-1 >> 1 == -1", true},
    {"0x10 == 16", true},
    {"0X10 == 16", true},
    {"010 == 8", true},
    {"10u == 10", true},
    {"1 << 65 == 2", true},
    {"(1 || 0) && !0", true},
    {"~0 == -1", true},
    {"-9 / 2 == -4 && -9 % 2 == -1", true},
    {"3 > 2 && 2 >= 2 && 1 < 2 && 2 <= 2 && 1 != 2", true},
    {"(6 & 3) == 2 && (6 | 1) == 7 && (6 ^ 3) == 5", true},
    {"+1", true},
    {"0", false},
    {"defined FOO", false},
    {"defined(FOO)", false},
    {"defined GL_ARB_draw_buffers && GL_ARB_texture_rectangle", true},
    {"__VERSION__ == 110", true},
    {"9223372036854775807 + 1 < 0", true},
    {"99999999999999999999 == 9223372036854775807", true},
    {"(-9223372036854775807 - 1) / -1 < 0", true},
};

class GlcppExpression : public testing::TestWithParam<expression_case> {};

TEST_P(GlcppExpression, Evaluates) {
  const expression_case &c = GetParam();
  const pp_result r = preprocess(std::string("#if ") + c.expr + "\nyes\n#else\nno\n#endif\n");
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.out, c.value ? "\nyes\n\n\n\n\n" : "\n\n\nno\n\n\n") << c.expr;
}

// No name function here, because expressions contain characters that test names may not have;
// googletest numbers the cases instead.
INSTANTIATE_TEST_SUITE_P(Cases, GlcppExpression, testing::ValuesIn(expression_cases));

// N is replaced by 3 inside the call, giving (3 * 2) == 6, so the condition needs object and
// function macros expanded before it is evaluated. This plain test can share the suite name
// because the parameterised cases are registered with the "Cases/" prefix.
TEST(GlcppExpression, MacrosExpandInConditions) {
  const pp_result r = preprocess("#define N 3\n#define F(x) (x * 2)\n#if F(N) == 6\nyes\n#endif\n");
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.out, "\n\n\nyes\n\n\n");
}

struct message_case {
  const char *name;
  // Null stands for a source too long to write in the table; the test body then builds it.
  const char *source;
  const char *log;
  // Warnings leave this at 0, errors set it to 1.
  int failed;
};

/* Sources with errors or warnings, with the exact message log. */
const message_case message_cases[] = {
    {"error_directive", "#error  stop here\n", "0:1(1): preprocessor error: #error  stop here\n", 1},
    {"unterminated_if", "#ifdef X\n", "0:1(1): preprocessor error: Unterminated #if\n\n", 1},
    {"unterminated_if_expression", "#if 1\n", "0:1(6): preprocessor error: Unterminated #if\n\n", 1},
    {"if_without_expression", "#if\n#endif\n", "0:1(1): preprocessor error: #if with no expression\n", 1},
    {"elif_without_expression_after_false", "#if 0\n#elif\n#endif\n",
     "0:2(1): preprocessor error: #elif with no expression\n", 1},
    {"elif_without_expression_after_true", "#if 1\n#elif\n#endif\n",
     "0:2(1): preprocessor warning: ignoring illegal #elif without expression\n", 0},
    {"else_without_if", "#else\n", "0:1(1): preprocessor error: else without #if\n\n", 1},
    {"elif_without_if", "#elif 1\n", "0:1(1): preprocessor error: elif without #if\n\n", 1},
    {"endif_without_if", "#endif\n", "0:1(1): preprocessor error: #endif without #if\n\n", 1},
    {"invalid_tokens_after_hash", "#pragma\n", "0:1(2): preprocessor error: Invalid tokens after #\n", 1},
    {"extra_tokens", "#ifdef X junk\n#endif\n", "0:1(10): preprocessor warning: extra tokens at end of directive\n", 0},
    {"division_by_zero_still_evaluates", "#if 1 || 1/0\n#endif\n",
     "0:1(13): preprocessor error: division by 0 in preprocessor directive\n", 1},
    {"zero_modulus", "#if 1 % 0\n#endif\n", "0:1(10): preprocessor error: zero modulus in preprocessor directive\n", 1},
    {"undefined_identifier_in_if", "#if FOO\n#endif\n",
     "0:1(8): preprocessor error: syntax error, unexpected IDENTIFIER\n", 1},
    {"else_with_junk", "#if 1\n#else junk\n#endif\n",
     "0:2(7): preprocessor error: syntax error, unexpected IDENTIFIER, expecting NEWLINE\n"
     "0:1(6): preprocessor error: Unterminated #if\n\n",
     1},
    {"version_without_number", "#version\n",
     "0:1(9): preprocessor error: syntax error, unexpected NEWLINE, expecting INTEGER or "
     "INTEGER_STRING\n",
     1},
    {"undef_without_name", "#undef\n",
     "0:1(7): preprocessor error: syntax error, unexpected NEWLINE, expecting IDENTIFIER\n", 1},
    {"open_call_at_end", "#define F(x) x\nF(\n", "0:2(3): preprocessor error: syntax error, unexpected $end\n", 1},
    {"defined_outside_if", "defined\n", "0:1(1): preprocessor error: syntax error, unexpected DEFINED\n", 1},
    {"unbalanced_call_in_if", "#define F(x) x\n#if F(1\n#endif\n",
     "0:2(5): preprocessor error: Macro F call has unbalanced parentheses\n\n"
     "0:2(8): preprocessor error: syntax error, unexpected IDENTIFIER\n",
     1},
    {"wrong_argument_count", "#define F(x,y) x+y\nF(1)\n",
     "0:2(1): preprocessor error: Error: macro F invoked with 1 arguments (expected 2)\n\n", 1},
    {"paste_invalid", "#define C(a,b) a##b\nC(+,-)\n",
     "0:2(3): preprocessor error: \nPasting \"+\" and \"-\" does not give a valid preprocessing "
     "token.\n",
     1},
    {"paste_invalid_in_object_macro", "#define P + ## -\nP\n",
     "0:1(11): preprocessor error: \nPasting \"+\" and \"-\" does not give a valid preprocessing "
     "token.\n",
     1},
    {"paste_at_end", "#define P(a) a ##\nP(1)\n",
     "0:2(3): preprocessor error: '##' cannot appear at either end of a macro expansion\n\n", 1},
    {"paste_at_start", "#define P(a) ## a\nP(1)\n",
     "0:1(14): preprocessor error: '##' cannot appear at either end of a macro expansion\n\n", 1},
    {"paste_at_end_of_object_macro", "#define P 1 ##\nP\n",
     "0:1(11): preprocessor error: '##' cannot appear at either end of a macro expansion\n\n", 1},
    {"hash_mid_line", "a # b\n", "0:1(3): preprocessor error: Illegal character `#'\n\n", 1},
    {"no_stringizing", "#define S(x) #x\n", "0:1(14): preprocessor error: Illegal character `#'\n\n", 1},
    {"redefinition", "#define X 1\n#define X 1\n#define X 2\nX\n",
     "0:3(9): preprocessor error: Redefinition of macro X\n\n", 1},
    {"redefinition_trailing_blank", "#define X 1\n#define X 1 \n",
     "0:2(9): preprocessor error: Redefinition of macro X\n\n", 1},
    {"redefinition_function", "#define F(a) a\n#define F(b) b\n",
     "0:2(9): preprocessor error: Redefinition of macro F\n\n", 1},
    {"reserved_double_underscore", "#define __A 1\n",
     "0:1(9): preprocessor error: Macro names starting with \"__\" are reserved.\n\n", 1},
    {"reserved_gl_prefix", "#define GL_B(x) x\n",
     "0:1(9): preprocessor error: Macro names starting with \"GL_\" are reserved.\n\n", 1},
    {"version_replaces_user_definition_silently", "#define GL_FRAGMENT_PRECISION_HIGH 2\n#version 100\n",
     "0:1(9): preprocessor error: Macro names starting with \"GL_\" are reserved.\n\n", 1},
    {"line_sets_line_and_source", "#line 10 3\n#error x\n#line 20\n#error y\n",
     "3:10(1): preprocessor error: #error x\n3:20(1): preprocessor error: #error y\n", 1},
    {"line_with_comment_is_not_line", "#line 10 // c\n", "0:1(2): preprocessor error: Invalid tokens after #\n", 1},
    {"unterminated_comment", "x\n/* never closed", "0:2(1): preprocessor error: Unterminated comment\n\n", 1},
    {"expression_nesting_exhausts_stack", nullptr, "0:1(40006): preprocessor error: memory exhausted\n", 1},
};

class GlcppMessages : public testing::TestWithParam<message_case> {};

// Compares the complete log, so an additional or missing follow-up message fails the case as well.
TEST_P(GlcppMessages, Reports) {
  const message_case &c = GetParam();
  // With a null source this builds "#if " followed by 20,000 opening parentheses, a 1 and 20,000
  // closing ones. That is 4 + 40,001 = 40,005 characters, so the expected column 40006 is the
  // newline after them. The parser has to report exhausted memory here instead of running out of
  // stack.
  const std::string source =
      c.source ? c.source : "#if " + std::string(20000, '(') + "1" + std::string(20000, ')') + "\n";
  const pp_result r = preprocess(source);
  EXPECT_EQ(r.log, c.log);
  EXPECT_EQ(r.failed, c.failed);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlcppMessages, testing::ValuesIn(message_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Calls the preprocessor directly, since the helper begins with an empty log. New messages go
// after the text already there, and the return value is the failure flag.
TEST(GlcppMessages, AppendedToCallersLog) {
  void *ctx = ralloc_new_context(nullptr);
  char *log = ralloc_copy_string(ctx, "earlier\n");
  const char *text = "#error x\n";
  EXPECT_EQ(glcpp_preprocess_source(ctx, &text, &log, nullptr, GLCPP_API_OPENGL), 1);
  EXPECT_STREQ(log, "earlier\n0:1(1): preprocessor error: #error x\n");
  ralloc_release(ctx);
}

/* A comma taken from a macro body must not turn into a final comma inside
 * the macro: later calls and redefinitions see the body as written. */
TEST(GlcppMacros, BodyStaysIntactAcrossExpansions) {
  // The first F(1) runs before G exists and leaves G(1,2) in the output. Once G is defined, the
  // same body has to give a call with two arguments and so 1+2. The last line defines F again with
  // the same text, which is accepted only if the stored body still equals what was written;
  // otherwise a redefinition error would appear in the log.
  const pp_result r = preprocess(
      "#define F(x) G(x,2)\nF(1)\n#define G(a,b) a+b\nF(1)\n"
      "#define F(x) G(x,2)\n");
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.out, "\nG(1,2)\n\n1+2\n\n\n");
}

// A call with too few arguments is reported and stays in the output as text, and expansion goes on
// with the rest of the line: F(1) remains while F(1,2) becomes 1+2.
TEST(GlcppMacros, FailedCallLeavesTextInPlace) {
  const pp_result r = preprocess("#define F(x,y) x+y\nF(1) F(1,2)\n");
  EXPECT_EQ(r.out, "\nF(1) 1+2\n\n");
}

// One combination of extension flags and API for the probe line.
struct predefined_case {
  const char *name;
  gl_extensions ext;
  // Selects between passing ext and passing a null pointer. When false, ext is ignored.
  bool with_ext;
  unsigned api;
  const char *output;
};

// Lists the names under test on one line. A defined name is replaced by its value and an undefined
// one comes out unchanged, so a single comparison shows both what is defined and what is not.
const char predefined_probe[] =
    "GL_ARB_draw_buffers GL_ARB_texture_rectangle GL_ES "
    "GL_EXT_texture_array GL_ARB_fragment_coord_conventions "
    "GL_ARB_explicit_attrib_location __VERSION__ "
    "GL_FRAGMENT_PRECISION_HIGH\n";

// The flags are given by position, so they depend on the member order of gl_extensions. The two
// flag sets are complements: one defines texture_array, fragment_coord_conventions and
// explicit_attrib_location, the other none of them. draw_buffers and texture_rectangle are 1 in
// every case, whatever the flags. The es2 case differs from desktop only in defining GL_ES.
const predefined_case predefined_cases[] = {
    {"desktop",
     {},
     false,
     GLCPP_API_OPENGL,
     "1 1 GL_ES GL_EXT_texture_array GL_ARB_fragment_coord_conventions "
     "GL_ARB_explicit_attrib_location 110 GL_FRAGMENT_PRECISION_HIGH\n\n"},
    {"es2",
     {},
     false,
     GLCPP_API_OPENGLES2,
     "1 1 1 GL_EXT_texture_array GL_ARB_fragment_coord_conventions "
     "GL_ARB_explicit_attrib_location 110 GL_FRAGMENT_PRECISION_HIGH\n\n"},
    {"extensions", {0, 1, 1, 0, 1}, true, GLCPP_API_OPENGL, "1 1 GL_ES 1 1 1 110 GL_FRAGMENT_PRECISION_HIGH\n\n"},
    {"extensions_off",
     {1, 0, 0, 1, 0},
     true,
     GLCPP_API_OPENGL,
     "1 1 GL_ES GL_EXT_texture_array GL_ARB_fragment_coord_conventions "
     "GL_ARB_explicit_attrib_location 110 GL_FRAGMENT_PRECISION_HIGH\n\n"},
};

class GlcppPredefined : public testing::TestWithParam<predefined_case> {};

// Without a #version line in the probe, __VERSION__ is the default 110 for either API.
TEST_P(GlcppPredefined, Defines) {
  const predefined_case &c = GetParam();
  const pp_result r = preprocess(predefined_probe, c.with_ext ? &c.ext : nullptr, c.api);
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.out, c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlcppPredefined, testing::ValuesIn(predefined_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The version is kept as text so that a case can spell it in another number base.
struct version_case {
  const char *version;
  const char *output;
};

// Version 100 defines both GL_ES and GL_FRAGMENT_PRECISION_HIGH, 120 neither, and 130 only the
// second. The number is written back in decimal: 0x82 is 8 * 16 + 2 = 130, so its output is the
// same as for 130.
const version_case version_cases[] = {
    {"100", "#version 100\n1 1 100\n\n"},
    {"120", "#version 120\nGL_ES GL_FRAGMENT_PRECISION_HIGH 120\n\n"},
    {"130", "#version 130\nGL_ES 1 130\n\n"},
    {"0x82", "#version 130\nGL_ES 1 130\n\n"},
};

class GlcppVersion : public testing::TestWithParam<version_case> {};

// Runs with the desktop API and no extension flags, so GL_ES in the version 100 case comes from
// the #version line alone.
TEST_P(GlcppVersion, DefinesPerVersion) {
  const version_case &c = GetParam();
  const pp_result r =
      preprocess(std::string("#version ") + c.version + "\nGL_ES GL_FRAGMENT_PRECISION_HIGH __VERSION__\n");
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.out, c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlcppVersion, testing::ValuesIn(version_cases));

/* Whatever the text, the preprocessor writes nothing to standard output. */
TEST(GlcppLexer, NothingReachesStandardOutput) {
  // A flex scanner's default rule copies any character that no rule matches to standard output.
  // These texts put odd blanks, stray hashes and control bytes into normal text, directives,
  // comments and skipped sections, where a missing rule would show up as output.
  static const char *const sources[] = {
      "a\v\f\rb\n",
      "a # b ## c\n",
      "#define S(x) #x\nS(1)\n",
      "x\r",
      "#if 0\n#\r\v\n#endif\r\n",
      "/* \r\f */ # \x01\x7f\xff\n",
  };
  for (const char *source : sources) {
    // Capture surrounds just this one run. The result of preprocess() is dropped, because some of
    // these texts are errors and only standard output matters here.
    testing::internal::CaptureStdout();
    preprocess(source);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << source;
  }
}

TEST(GlcppLexer, TextEndsAtNul) {
  // The explicit length 15 keeps the NUL and the #endif after it in the string: 2 characters for
  // the first line, 5 for "#if 1", 1 for the NUL and 7 for the rest. The preprocessor stops at the
  // NUL, so it does not see the #endif and reports the #if as unterminated.
  const std::string source("a\n#if 1\0#endif\n", 15);
  const pp_result r = preprocess(source);
  EXPECT_EQ(r.out, "a\n\n");
  EXPECT_EQ(r.log, "0:2(5): preprocessor error: Unterminated #if\n\n");
}

// A large or deeply nested input that has to end in success or in a reported error, not in a crash
// or a run without end.
struct hostile_case {
  const char *name;
  // A function instead of a string, so a text of up to several megabytes is built only when its
  // own test runs.
  std::string (*source)();
  const char *log_part; /* null: the run must succeed */
};

// Joins n copies of s. The full size is reserved up front, which avoids repeated copying for the
// very long sources.
std::string repeat(const std::string &s, size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (size_t i = 0; i < n; i++)
    r += s;
  return r;
}

const hostile_case hostile_cases[] = {
    {"object_macro_bomb",
     [] {
       // Each macro names the previous one twice and A0 holds two x, so A39 stands for 2^40 of
       // them. Expansion has to stop at its limit of 1,048,576 tokens long before that.
       std::string s = "#define A0 x x\n";
       for (int i = 1; i < 40; i++)
         s += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
       return s + "A39\n";
     },
     "Macro expansion exceeds 1048576 tokens"},
    {"function_macro_bomb",
     [] {
       // F0 makes four copies of its argument and each later macro applies the previous one twice:
       // F1 gives 4 * 4 = 16 copies and F2 gives 256. The count is squared at every level, so F19
       // cannot be expanded in full.
       std::string s = "#define F0(x) x x x x\n";
       for (int i = 1; i < 20; i++)
         s += "#define F" + std::to_string(i) + "(x) F" + std::to_string(i - 1) + "(F" + std::to_string(i - 1) +
              "(x))\n";
       return s + "F19(1)\n";
     },
     "Macro expansion exceeds"},
    {"bomb_repeated_over_lines",
     [] {
       // A8 holds 4^9 = 262,144 x, which one line may expand to without reaching the limit of the
       // first case. Repeated on 200 lines it passes the higher limit of 4,194,304, which shows
       // that tokens are also added up over the lines.
       std::string s = "#define A0 x x x x\n";
       for (int i = 1; i < 9; i++)
         s += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + " A" +
              std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
       return s + repeat("A8\n", 200);
     },
     "Macro expansion exceeds 4194304 tokens"},
    {"deeply_nested_calls", [] { return "#define F(x) x\n" + repeat("F(", 300) + "1" + repeat(")", 300) + "\n"; },
     "Macro calls nested deeper than 256 levels"},
    {"deeply_nested_long_calls",
     [] { return "#define F(x) x\n" + repeat("F(", 3000) + "1" + repeat(")", 3000) + "\n"; },
     "Macro expansion exceeds 1048576 tokens"},
    {"deeply_nested_conditionals", [] { return repeat("#if 1\n", 100000); }, "Unterminated #if"},
    {"skipped_nested_conditionals", [] { return "#if 0\n" + repeat("#ifdef X\n", 50000) + repeat("#endif\n", 50001); },
     nullptr},
    {"unterminated_comment_after_text", [] { return std::string("x = 1; /* ") + repeat("y", 100000); },
     "Unterminated comment"},
    {"long_macro_chain",
     [] {
       // Every macro is a single name, so M19999 passes through 19,999 others and ends as one x.
       // The text does not grow and there are no nested calls, so this long chain has to succeed
       // without meeting either limit.
       std::string s = "#define M0 x\n";
       for (int i = 1; i < 20000; i++)
         s += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "\n";
       return s + "M19999\n";
     },
     nullptr},
    {"very_long_line", [] { return repeat("abc ", 500000) + "\n"; }, nullptr},
    {"very_long_token", [] { return repeat("q", 1 << 21) + "\n"; }, nullptr},
    {"very_long_directive_line", [] { return "#define F(x) " + repeat("x ", 200000) + "\nF(1)\n"; }, nullptr},
    {"long_joined_directive", [] { return "#define A 1" + repeat(" \\\n", 100000) + "\nA\n"; }, nullptr},
    {"many_errors", [] { return repeat("#endif\n", 100000); }, "#endif without #if"},
    {"unary_chain", [] { return "#if " + repeat("- ", 20000) + "1\n#endif\n"; }, "memory exhausted"},
    {"open_call_swallows_rest", [] { return "#define F(x) x\nF(" + repeat("a\n", 100000); }, "unexpected $end"},
    {"huge_line_number", [] { return std::string("#line 4294967295 4294967295\n\n#error x\n"); },
     "4294967295:0(1): preprocessor error: #error x"},
};

class GlcppHostile : public testing::TestWithParam<hostile_case> {};

// Checks the failure flag and, for errors, that the expected message occurs somewhere in the log.
// A partial match is enough because a case can report many messages. The output text is not
// compared.
TEST_P(GlcppHostile, EndsCleanly) {
  const hostile_case &c = GetParam();
  const pp_result r = preprocess(c.source());
  if (c.log_part) {
    EXPECT_EQ(r.failed, 1);
    // Only the first 500 characters are shown on failure, since a case such as the 100,000 stray
    // #endif lines produces a huge log.
    EXPECT_NE(r.log.find(c.log_part), std::string::npos) << r.log.substr(0, 500);
  } else {
    EXPECT_EQ(r.failed, 0) << r.log.substr(0, 500);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GlcppHostile, testing::ValuesIn(hostile_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Initialising the lexer does not give it an input buffer, and the line and column setters need
// one. They end the process with status 2 and a message on standard error.
TEST(GlcppLexerDeathTest, LineAndColumnNeedAnInputBuffer) {
  void *lexer = nullptr;
  ASSERT_EQ(glcpp_lex_init_extra(nullptr, &lexer), 0);
  // EXPECT_EXIT runs the call in a child process, so the exit does not stop this test and the
  // lexer remains valid here for the second check and for its release.
  EXPECT_EXIT(glcpp_set_lineno(1, lexer), testing::ExitedWithCode(2), "glcpp_set_lineno called with no buffer");
  EXPECT_EXIT(glcpp_set_column(1, lexer), testing::ExitedWithCode(2), "glcpp_set_column called with no buffer");
  glcpp_lex_destroy(lexer);
}

}  // namespace

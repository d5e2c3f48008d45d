/*
 * Parses whole shaders and checks the parser's result, the failure flag, the exact log and the
 * syntax tree. Three tables cover valid sources with their printed trees, names that share or hide
 * a structure's name, and sources that must fail with given messages. The tests on GlslParserTree
 * then walk the nodes themselves, for what the printed form leaves out: grouping, qualifier bits,
 * layout values and node locations. Each of these parses through the shared fixture, which makes a
 * new state for every source, so nodes and symbols must be read before the next parse.
 */
#include "glsl/glsl_parse_fixture.h"
#include "glsl/glsl_symbol_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct valid_case {
  const char *name;
  glsl_test_context context;
  const char *source;
  // The exact text printed for all unit nodes in order, spaces and line breaks included, so a
  // change to any node's print shows up here.
  const char *tree;
};

std::ostream &operator<<(std::ostream &os, const valid_case &c) { return os << c.name; }

class ValidShaders : public GlslParseTest, public ::testing::WithParamInterface<valid_case> {};

// A valid source must also leave the log empty, so a stray warning fails the row even when the
// tree is right.
TEST_P(ValidShaders, ParseToTheirTree) {
  use_context(GetParam().context);
  const glsl_parse_result r = parse(GetParam().source);
  EXPECT_EQ(r.result, 0);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.tree, GetParam().tree);
}

const valid_case valid_cases[] = {
    {"glsl110_vertex", glsl_test_context::desktop130,
     "attribute vec4 position;\n"
     "attribute vec3 normal;\n"
     "uniform mat4 mvp;\n"
     "uniform mat3 normal_matrix;\n"
     "uniform vec3 light_dir[2];\n"
     "varying vec3 color;\n"
     "struct light { vec3 dir; float power; };\n"
     "float lambert(vec3 n, const in vec3 l) { return max(dot(n, l), 0.0); }\n"
     "void main() {\n"
     "  vec3 n = normalize(normal_matrix * normal);\n"
     "  color = vec3(0.0);\n"
     "  for (int i = 0; i < 2; i++) {\n"
     "    if (i == 1 && n.x > .5) continue; else color += lambert(n, light_dir[i]) * "
     "vec3(1.0, 0.5, 2e1);\n"
     "  }\n"
     "  while (false) { break; }\n"
     "  do color.xy *= 2.0; while (color.x < 0.1);\n"
     "  gl_Position = mvp * position;\n"
     "}\n",
     "attribute vec4 position ; attribute vec3 normal ; uniform mat4 mvp ; uniform mat3 "
     "normal_matrix ; uniform vec3 light_dir [ 2 ] ; varying vec3 color ; struct light { vec3 "
     "dir ; float power ; } ; float  lambert (vec3 n const in vec3 l ){\n"
     "return max ( dot ( n , l ) , 0.000000 ) ; }\n"
     "void  main (){\n"
     "vec3 n = normalize ( normal_matrix * normal ) ; color = vec3 ( 0.000000 ) ; for( int i = 0 "
     "; ; i < 2 ; i ++ ) {\n"
     "if ( i == 1 && n . x > 0.500000 ) continue; else color += lambert ( n , light_dir [ i ] ) "
     "* vec3 ( 1.000000 , 0.500000 , 20.000000 ) ; }\n"
     "while ( false ) {\n"
     "break; }\n"
     "do color . xy *= 2.000000 ; while ( color . x < 0.100000 ); gl_Position = mvp * position ; "
     "}\n"},
    {"glsl120_fragment", glsl_test_context::desktop130,
     "#version 120\n"
     "const float weights[] = float[](0.25, 0.5, 0.25);\n"
     "centroid varying vec2 uv;\n"
     "invariant varying vec4 c;\n"
     "uniform sampler2D tex;\n"
     "uniform mat2x3 m;\n"
     "mat4x2 t;\n"
     "float sum(in vec3 v, out float o, inout float io) { o = v.x; io++; return v.x + v.y + v.z; "
     "}\n"
     "void main() {\n"
     "  vec4 s = texture2D(tex, uv) * weights.length();\n"
     "  float a, b = 1.0, c[2];\n"
     "  gl_FragColor = !(s.x >= 1.0) ? s : -s;\n"
     "  b = a ^^ b ? ~1 : 017 % 0x1F;\n"
     "  discard;\n"
     "}\n",
     "const float weights [ ] = float [ ] ( 0.250000 , 0.500000 , 0.250000 ) ; varying centroid "
     "vec2 uv ; invariant varying vec4 c ; uniform sampler2D tex ; uniform mat2x3 m ; mat4x2 t ; "
     "float  sum (in vec3 v out float o inout float io ){\n"
     "o = v . x ; io ++ ; return v . x + v . y + v . z ; }\n"
     "void  main (){\n"
     "vec4 s = texture2D ( tex , uv ) * weights . length ( ) ; float a , b = 1.000000 , c [ 2 ] ; "
     "gl_FragColor = ! s . x >= 1.000000 ? s : - s ; b = a ^^ b ? ~ 1 : 15 % 31 ; discard; }\n"},
    {"glsl130_fragment", glsl_test_context::desktop130,
     "#version 130\n"
     "flat in int index;\n"
     "smooth out vec4 result;\n"
     "noperspective in float depth;\n"
     "uniform usampler2D lut;\n"
     "void main() {\n"
     "  uint mask = 0xFFu << 2u;\n"
     "  uvec4 v = uvec4(mask) >> 1 | uvec4(3u) & uvec4(mask) ^ uvec4(1u);\n"
     "  int k = index;\n"
     "  k <<= 1; k >>= 1; k &= 7; k |= 8; k ^= 2; k %= 5; k /= 2; k -= 1;\n"
     "  result = vec4(float(k), depth, 0.0, 1.0);\n"
     "  return;\n"
     "}\n",
     "in flat int index ; out smooth vec4 result ; in noperspective float depth ; uniform "
     "usampler2D lut ; void  main (){\n"
     "uint mask = 255 << 2 ; uvec4 v = uvec4 ( mask ) >> 1 | uvec4 ( 3 ) & uvec4 ( mask ) ^ uvec4 "
     "( 1 ) ; int k = index ; k <<= 1 ; k >>= 1 ; k &= 7 ; k |= 8 ; k ^= 2 ; k %= 5 ; k /= 2 ; k "
     "-= 1 ; result = vec4 ( float ( k ) , depth , 0.000000 , 1.000000 ) ; return ; }\n"},
    {"glsl_es100_fragment", glsl_test_context::es2,
     "#version 100\n"
     "precision mediump float;\n"
     "uniform lowp vec4 tint;\n"
     "varying highp vec2 coord;\n"
     "void main() { gl_FragColor = tint * vec4(coord, 0.0, 1.0); }\n",
     "float uniform vec4 tint ; varying vec2 coord ; void  main (){\n"
     "gl_FragColor = tint * vec4 ( coord , 0.000000 , 1.000000 ) ; }\n"},
    {"layouts_by_extension", glsl_test_context::desktop130,
     "#extension GL_ARB_explicit_attrib_location : enable\n"
     "#extension GL_ARB_fragment_coord_conventions : enable\n"
     "layout(location = 2) attribute vec4 p;\n"
     "layout(origin_upper_left, pixel_center_integer) varying vec4 q;\n"
     "void main() { gl_Position = p; }\n",
     "attribute vec4 p ; varying vec4 q ; void  main (){\n"
     "gl_Position = p ; }\n"},
    /* Structure names and declared functions steer the lexer's names. */
    {"declared_names", glsl_test_context::desktop130,
     "struct S { float x; };\n"
     "S s;\n"
     "float f(float a);\n"
     "void main() { S t = S(1.0); float b = f(t.x); }\n",
     "struct S { float x ; } ; S s ; float  f (float a )void  main (){\n"
     "S t = S ( 1.000000 ) ; float b = f ( t . x ) ; }\n"},
    {"pragmas_between_declarations", glsl_test_context::desktop130,
     "#version 120\n"
     "#pragma STDGL invariant(all)\n"
     "#pragma debug(on)\n"
     "void main() { }\n"
     "#pragma optimize(off)\n"
     "#pragma unknown stuff here\n",
     "void  main (){\n"
     "}\n"},
};

// Row names end up in the test names, so they must be unique within the table and free of spaces
// and punctuation other than underscores.
INSTANTIATE_TEST_SUITE_P(GlslParser, ValidShaders, ::testing::ValuesIn(valid_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* Names and scopes: a variable, parameter or member may share a structure
 * type's name; a variable hides the type for the rest of its scope. */
struct scoped_name_case {
  const char *name;
  const char *source;
};

std::ostream &operator<<(std::ostream &os, const scoped_name_case &c) { return os << c.name; }

// Checks acceptance only. The lexer tells type names from other names by asking the symbol table,
// so a wrong scope shows up as a syntax error or a log message, and no expected tree is needed.
class ScopedNames : public GlslParseTest, public ::testing::WithParamInterface<scoped_name_case> {};

TEST_P(ScopedNames, Accepted) {
  use_context(glsl_test_context::desktop130);
  const glsl_parse_result r = parse(GetParam().source);
  EXPECT_EQ(r.result, 0);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.log, "");
}

// A name starts to hide the type only after its own initializer: in "S S = S(1.0);" the last S is
// still the constructor, while S.x on the next line is the variable. Members never hide a type, so
// "struct B { float A; ... }" leaves A usable in "A a;". A parameter hides it up to the end of its
// function or prototype, which is why "P p;" works afterwards.
const scoped_name_case scoped_name_cases[] = {
    {"first_declarator_named_like_structure",
     "struct Name { float x; };\n"
     "void main() { vec4 Name = vec4(1.0); }\n"},
    {"first_declarator_hides_structure",
     "struct Name { float x; };\n"
     "void main() {\n"
     "  vec4 Name = vec4(1.0);\n"
     "  gl_FragColor = Name;\n"
     "}\n"},
    {"later_declarator_hides_structure",
     "struct Name { float x; };\n"
     "void main() {\n"
     "  vec4 b, Name = vec4(1.0);\n"
     "  gl_FragColor = Name + b;\n"
     "}\n"},
    {"array_declarator_hides_structure",
     "struct Name { float x; };\n"
     "void main() {\n"
     "  vec4 Name[2];\n"
     "  gl_FragColor = Name[1];\n"
     "}\n"},
    {"initializer_still_sees_the_type",
     "struct S { float x; };\n"
     "void main() {\n"
     "  S S = S(1.0);\n"
     "  float y = S.x;\n"
     "}\n"},
    {"hiding_ends_with_the_scope",
     "struct T { float x; };\n"
     "void main() {\n"
     "  { float T = 1.0; T += 1.0; }\n"
     "  T t;\n"
     "}\n"},
    {"member_shares_structure_name",
     "struct S { float S; };\n"
     "S s;\n"
     "void main() { s.S = 1.0; }\n"},
    {"member_named_like_another_structure",
     "struct A { float x; };\n"
     "struct B { float A; float y[2]; };\n"
     "A a;\n"
     "B y;\n"},
    {"parameter_hides_structure",
     "struct P { float x; };\n"
     "float f(float P) { return P; }\n"
     "float g(float P);\n"
     "P p;\n"},
    {"condition_declaration_hides_structure",
     "struct C { float x; };\n"
     "void main() { while (bool C = true) { C = false; } }\n"},
};

INSTANTIATE_TEST_SUITE_P(GlslParser, ScopedNames, ::testing::ValuesIn(scoped_name_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct invalid_case {
  const char *name;
  glsl_test_context context;
  const char *source;
  // The parser's return value, which is separate from the failure flag: 0 when the parse reached
  // the end in spite of a reported error, 1 when it stopped.
  int result;
  // The complete log, so follow-up messages count too. An illegal character, for example, gives
  // the lexer's message and then the parser's syntax error at the same place.
  const char *log;
};

std::ostream &operator<<(std::ostream &os, const invalid_case &c) { return os << c.name; }

class InvalidShaders : public GlslParseTest, public ::testing::WithParamInterface<invalid_case> {};

// The failure flag must be set in all rows, including those whose result is 0. A caller that
// looked at the result alone would take an unsupported version for a success.
TEST_P(InvalidShaders, FailWithTheirMessages) {
  use_context(GetParam().context);
  const glsl_parse_result r = parse(GetParam().source);
  EXPECT_EQ(r.result, GetParam().result);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.log, GetParam().log);
}

// Positions are source, line and column, with columns from 1: in "void main() { int x = 1;
// switch", the switch is at column 26. The value 4294967295 is reported as location -1, because it
// is kept in a signed 32-bit number. In the row "location_without_extension" another extension
// makes "layout" a keyword, yet the identifier "location" still needs its own. In
// "variable_hiding_ends_with_scope" the T before "= 1.0" is a type again, so the statement reads
// as a declaration that names nothing.
const invalid_case invalid_cases[] = {
    /* The parse goes on after an unsupported version. */
    {"unsupported_version", glsl_test_context::desktop130, "#version 140\nvoid main() {}\n", 0,
     "0:1(10): error: GLSL 1.40 is not supported. Supported versions are: 1.10, 1.20, and "
     "1.30\n\n"},
    {"desktop_version_in_es", glsl_test_context::es2, "#version 110\nvoid main() {}\n", 0,
     "0:1(10): error: GLSL ES 1.10 is not supported. Supported versions are: 1.00 ES\n\n"},
    {"empty_declaration_list", glsl_test_context::desktop130, "uniform float;\n", 1,
     "0:1(1): error: empty declaration list\n\n"},
    {"reserved_word", glsl_test_context::desktop130, "void main() { int a = goto; }\n", 1,
     "0:1(23): error: Illegal use of reserved word `goto'\n"
     "0:1(23): error: syntax error, unexpected ERROR_TOK\n"},
    {"negative_location", glsl_test_context::desktop130,
     "#extension GL_ARB_explicit_attrib_location : enable\n"
     "layout(location = 4294967295) in vec4 p;\n",
     1, "0:2(19): error: invalid location -1 specified\n\n"},
    {"location_without_value", glsl_test_context::desktop130,
     "#extension GL_ARB_explicit_attrib_location : enable\n"
     "layout(location) in vec4 p;\n",
     1, "0:2(8): error: unrecognized layout identifier `location'\n\n"},
    {"location_without_extension", glsl_test_context::desktop130,
     "#extension GL_ARB_fragment_coord_conventions : enable\n"
     "layout(location = 1) in vec4 p;\n",
     1, "0:2(8): error: unrecognized layout identifier `location'\n\n"},
    {"duplicate_layout", glsl_test_context::desktop130,
     "#extension GL_ARB_fragment_coord_conventions : enable\n"
     "layout(origin_upper_left, origin_upper_left) in vec4 gl_FragCoord;\n",
     1, "0:2(27): error: duplicate layout qualifiers used\n\n"},
    {"unknown_layout_after_warning", glsl_test_context::desktop130,
     "#extension GL_ARB_fragment_coord_conventions : warn\n"
     "layout(pixel_center_integer, upside_down) in vec4 gl_FragCoord;\n",
     1,
     "0:2(8): warning: GL_ARB_fragment_coord_conventions layout identifier "
     "`pixel_center_integer' used\n\n"
     "0:2(30): error: unrecognized layout identifier `upside_down'\n\n"},
    /* Without the extension "layout" is a plain name. */
    {"layout_without_extension", glsl_test_context::desktop130, "layout(origin_upper_left) in vec4 gl_FragCoord;\n", 1,
     "0:1(1): error: syntax error, unexpected IDENTIFIER\n"},
    {"extension_after_declaration", glsl_test_context::desktop130,
     "void main() { int a; }\n#extension GL_ARB_draw_buffers : enable\n", 1,
     "0:2(1): error: syntax error, unexpected EXTENSION, expecting $end\n"},
    {"no_declaration", glsl_test_context::desktop130, "", 1, "0:1(1): error: syntax error, unexpected $end\n"},
    /* The end of the text is where the last token was. */
    {"only_directives", glsl_test_context::desktop130, "#version 120\n#extension GL_ARB_texture_rectangle : enable\n",
     1, "0:2(45): error: syntax error, unexpected $end\n"},
    {"unknown_behavior", glsl_test_context::desktop130, "#extension GL_ARB_draw_buffers : maybe\nvoid main() {}\n", 1,
     "0:1(34): error: Unknown extension behavior `maybe'\n"},
    {"enable_all", glsl_test_context::desktop130, "#extension all : enable\nvoid main() {}\n", 1,
     "0:1(12): error: Cannot enable all extensions\n"},
    /* Switch statements build no node: the list reports each gap and goes on. */
    {"switch_in_list", glsl_test_context::desktop130,
     "#version 130\nvoid main() { int x = 1; switch (x) { } x = 2; }\n", 0, "0:2(26): error: <nil> statement\n\n"},
    {"case_label_in_switch", glsl_test_context::desktop130,
     "#version 130\nvoid main() { switch (1) { case 1: break; } }\n", 0,
     "0:2(28): error: <nil> statement\n\n"
     "0:2(15): error: <nil> statement\n\n"},
    {"switch_as_loop_body", glsl_test_context::desktop130,
     "#version 130\nvoid main() { while (true) switch (1) { } }\n", 0, "0:2(28): error: <nil> statement\n\n"},
    {"switch_as_if_body", glsl_test_context::desktop130,
     "#version 130\nvoid main() { if (true) switch (1) { } else return; }\n", 0, "0:2(25): error: <nil> statement\n\n"},
    {"switch_as_do_body", glsl_test_context::desktop130,
     "#version 130\nvoid main() { do switch (1) { } while (false); }\n", 0, "0:2(18): error: <nil> statement\n\n"},
    {"switch_reserved_in_120", glsl_test_context::desktop130, "#version 120\nvoid main() { switch (1) { } }\n", 1,
     "0:2(15): error: Illegal use of reserved word `switch'\n"
     "0:2(15): error: syntax error, unexpected ERROR_TOK\n"},
    /* A character that starts no token stops the parse where it stands. */
    {"undefined_character", glsl_test_context::desktop130, "void main() { x = @; }\n", 1,
     "0:1(19): error: Illegal character `@'\n"
     "0:1(19): error: syntax error, unexpected ERROR_TOK\n"},
    {"non_ascii_character", glsl_test_context::desktop130, "void main() { x = \xc3\xa9; }\n", 1,
     "0:1(19): error: Illegal character `\\xc3'\n"
     "0:1(19): error: syntax error, unexpected ERROR_TOK\n"},
    {"stray_paste", glsl_test_context::desktop130, "void main() { float x ## y; }\n", 1,
     "0:1(23): error: Illegal character `#'\n"
     "0:1(23): error: syntax error, unexpected ERROR_TOK, expecting ',' or ';'\n"},
    {"stray_semicolon_after_version", glsl_test_context::desktop130, "#version 120 ;\nvoid main() {}\n", 1,
     "0:1(14): error: Illegal character `;'\n"
     "0:1(14): error: syntax error, unexpected ERROR_TOK, expecting EOL\n"},
    {"stray_paste_after_extension", glsl_test_context::desktop130,
     "#extension GL_ARB_draw_buffers : enable ##\nvoid main() {}\n", 1,
     "0:1(41): error: Illegal character `#'\n"
     "0:1(41): error: syntax error, unexpected ERROR_TOK, expecting EOL\n"},
    {"stray_character_after_pragma", glsl_test_context::desktop130, "#pragma optimize(on) @\nvoid main() {}\n", 1,
     "0:1(22): error: Illegal character `@'\n"
     "0:1(22): error: syntax error, unexpected ERROR_TOK, expecting EOL\n"},
    {"missing_semicolon", glsl_test_context::desktop130, "void main() { x = 1 }\n", 1,
     "0:1(21): error: syntax error, unexpected '}', expecting ',' or ';'\n"},
    /* A structure name ends with its scope. */
    {"structure_out_of_scope", glsl_test_context::desktop130, "void main() { struct T { float x; } t; }\nT u;\n", 1,
     "0:2(1): error: syntax error, unexpected NEW_IDENTIFIER, expecting $end\n"},
    /* Outside the variable's scope the name is the type again. */
    {"variable_hiding_ends_with_scope", glsl_test_context::desktop130,
     "struct T { float x; };\nvoid main() { { float T; } T = 1.0; }\n", 1,
     "0:2(28): error: empty declaration list\n\n"},
    {"pragma_inside_function", glsl_test_context::desktop130, "void main() {\n#pragma debug(off)\n}\n", 1,
     "0:2(1): error: syntax error, unexpected PRAGMA_DEBUG_OFF\n"},
    {"invariant_all_before_120", glsl_test_context::desktop130, "#pragma STDGL invariant(all)\nvoid main() { x = }\n",
     1,
     "0:1(1): warning: pragma `invariant(all)' not supported in GLSL 1.10\n"
     "0:2(19): error: syntax error, unexpected '}'\n"},
};

INSTANTIATE_TEST_SUITE_P(GlslParser, InvalidShaders, ::testing::ValuesIn(invalid_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Helpers that parse a source and hand back one node of its tree. The nodes belong to the latest
// parse, so a test must finish with them before it parses again.
class GlslParserTree : public GlslParseTest {
 protected:
  void SetUp() override {
    GlslParseTest::SetUp();
    // Selects the desktop context for all tests of this class; those for ES call use_context()
    // again before they parse. A source without a #version line is read as GLSL 1.10 here.
    use_context(glsl_test_context::desktop130);
  }

  /* The statements of the body of the unit's only function. */
  const exec_list &body(const char *source) {
    // The first node of the unit must be a function definition, because the cast below is not
    // checked. The list returned lives in the state's tree and outlasts this local result.
    const glsl_parse_result r = parse(source);
    EXPECT_EQ(r.result, 0) << r.log;
    auto *def = static_cast<ast_function_definition *>(ast_node::from_link(state->unit_nodes.get_head()));
    return def->body_block->stmt_list;
  }

  ast_expression *first_expression(const char *source) {
    // The first statement of the body must be an expression statement, such as "a, b, c;". A
    // declaration there would be a different node type.
    auto *stmt = static_cast<ast_expression_statement *>(ast_node::from_link(body(source).get_head()));
    return stmt->expr;
  }

  ast_fully_specified_type *first_declared_type(const char *source) {
    const glsl_parse_result r = parse(source);
    EXPECT_EQ(r.result, 0) << r.log;
    // Takes the last node of the unit, so a source may put other declarations first, but the
    // declaration under test has to come last.
    return static_cast<ast_declarator_list *>(ast_node::from_link(state->unit_nodes.get_tail()))->decl_type;
  }
};

TEST_F(GlslParserTree, CommaExpressionIsOneSequence) {
  ast_expression *e = first_expression("void main() { a, b, c; }\n");
  ASSERT_EQ(e->oper, ast_sequence);
  // One list of three members, not a pair (a, b) nested in a second pair with c. The loop below
  // also checks that source order is kept.
  ASSERT_EQ(e->expr_list.length(), 3u);
  const char *names[] = {"a", "b", "c"};
  unsigned i = 0;
  for (ast_expression *member : ast_nodes<ast_expression>(e->expr_list)) {
    EXPECT_EQ(member->oper, ast_identifier);
    EXPECT_STREQ(member->primary.ident, names[i++]);
  }
}

TEST_F(GlslParserTree, ElseBelongsToTheNearestIf) {
  const exec_list &stmts = body("void main() { if (a) if (b) x = 1; else x = 2; }\n");
  auto *outer = static_cast<ast_selection_statement *>(ast_node::from_link(stmts.get_head()));
  // The outer statement has no else of its own; its then branch is the whole inner if with both of
  // its branches.
  EXPECT_EQ(outer->else_stmt, nullptr);
  auto *inner = static_cast<ast_selection_statement *>(outer->then_stmt);
  EXPECT_NE(inner->else_stmt, nullptr);
  EXPECT_STREQ(inner->cond->primary.ident, "b");
}

TEST_F(GlslParserTree, NegativeLiteralIsUnaryMinus) {
  ast_expression *e = first_expression("void main() { -1; }\n");
  // The lexer gives the minus and the 1 as separate tokens, so the tree holds a negation whose
  // only operand is the positive constant 1.
  EXPECT_EQ(e->oper, ast_neg);
  ASSERT_NE(e->operand[0], nullptr);
  EXPECT_EQ(e->operand[0]->oper, ast_int_constant);
  EXPECT_EQ(e->operand[0]->primary.int_val, 1);
}

TEST_F(GlslParserTree, OperatorsBindByTheirLevel) {
  /* a = b || c && d | e ^ f & g == h < i << j + k * -l++ */
  ast_expression *e = first_expression("void main() { a = b || c && d | e ^ f & g == h < i << j + k * -l++; }\n");
  // Listed from the loosest operator to the tightest, in the order in which the walk meets them.
  // The source gives every binary operator a plain name on its left, so all the nesting is on the
  // right.
  const ast_operators chain[] = {ast_assign,  ast_logic_or, ast_logic_and, ast_bit_or,    ast_bit_xor,
                                 ast_bit_and, ast_equal,    ast_less,      ast_lshift,    ast_add,
                                 ast_mul,     ast_neg,      ast_post_inc,  ast_identifier};
  // For a binary node the step goes to operand[1]: from the assignment to the || node, from there
  // to the && node, and so on. The minus and the ++ have only operand[0], so the walk takes that
  // and ends at the name l. The ++ below the minus shows that postfix binds tighter than prefix.
  for (ast_operators op : chain) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->oper, op);
    /* The tighter operator is always the last operand. */
    e = e->operand[1] != nullptr ? e->operand[1] : e->operand[0];
  }
}

TEST_F(GlslParserTree, AssignmentIsRightAssociative) {
  ast_expression *e = first_expression("void main() { a = b += c; }\n");
  EXPECT_EQ(e->oper, ast_assign);
  // The right-hand side of the = is the whole "b += c". Grouping to the left would put +=
  // somewhere other than operand[1].
  EXPECT_EQ(e->operand[1]->oper, ast_add_assign);
}

TEST_F(GlslParserTree, ExplicitLocation) {
  ast_fully_specified_type *t = first_declared_type(
      "#extension GL_ARB_explicit_attrib_location : enable\n"
      "layout(location = 3) in vec4 p;\n");
  EXPECT_TRUE(t->quals.has(ast_qual_explicit_location | ast_qual_in));
  // The number from the layout is stored beside the flags, and the flag is what tells a written
  // location from an absent one.
  EXPECT_EQ(t->quals.location, 3);
}

TEST_F(GlslParserTree, ExplicitLocationWarning) {
  first_declared_type(
      "#extension GL_ARB_explicit_attrib_location : warn\n"
      "layout(location = 0) in vec4 p;\n");
  // With "warn" the identifier is accepted and reported once, at column 8, where "location" begins
  // after "layout(". The log then has text without the state being marked as failed.
  EXPECT_EQ(std::string(state->log_text),
            "0:2(8): warning: GL_ARB_explicit_attrib_location layout identifier `location' "
            "used\n\n");
  EXPECT_FALSE(state->failed);
}

TEST_F(GlslParserTree, LayoutIdentifiersUnite) {
  ast_fully_specified_type *t = first_declared_type(
      "#extension GL_ARB_fragment_coord_conventions : enable\n"
      "#extension GL_ARB_explicit_attrib_location : enable\n"
      "layout(origin_upper_left, location = 5, pixel_center_integer) in vec4 gl_FragCoord;\n");
  // The flags of the separate identifiers and of the "in" that follows the layout end up in one
  // set. The location stands between the two flag-only identifiers, so its value has to survive
  // being merged from both sides.
  EXPECT_TRUE(t->quals.has(ast_qual_origin_upper_left | ast_qual_pixel_center_integer | ast_qual_explicit_location |
                           ast_qual_in));
  EXPECT_EQ(t->quals.location, 5);
}

TEST_F(GlslParserTree, QualifierSets) {
  struct {
    const char *source;
    uint32_t flags;
  } cases[] = {
      {"#version 130\ninvariant flat centroid out vec4 a;\n",
       ast_qual_invariant | ast_qual_flat | ast_qual_centroid | ast_qual_out},
      {"#version 120\ninvariant varying vec4 a;\n", ast_qual_invariant | ast_qual_varying},
      {"#version 120\ninvariant vec4 a;\n", ast_qual_invariant},
      {"#version 120\ncentroid in vec4 a;\n", ast_qual_centroid | ast_qual_in},
      {"const vec4 a = vec4(1.0);\n", ast_qual_const},
  };
  for (const auto &c : cases) {
    ast_fully_specified_type *t = first_declared_type(c.source);
    // Compares the whole set for equality, so a qualifier that wrongly brings another one along
    // fails here: "centroid in" must not add varying, and "invariant" alone must add nothing.
    EXPECT_EQ(t->quals.flags, c.flags) << c.source;
  }
}

TEST_F(GlslParserTree, InvariantRedeclaration) {
  parse("#version 120\nvarying vec4 v;\ninvariant v;\n");
  // "invariant v;" is the last node, after the declaration of v itself. It names no type, so the
  // list has a null decl_type, and code that walks declarations has to check invariant_decl before
  // using the type.
  auto *list = static_cast<ast_declarator_list *>(ast_node::from_link(state->unit_nodes.get_tail()));
  EXPECT_EQ(list->decl_type, nullptr);
  EXPECT_TRUE(list->invariant_decl);
}

TEST_F(GlslParserTree, PrecisionStatementIsItsTypeSpecifier) {
  // Replaces the desktop context chosen in SetUp(), so that the source is read as ES 1.00 without
  // a #version line.
  use_context(glsl_test_context::es2);
  parse("precision highp int;\nvoid main() {}\n");
  // The statement has no node type of its own: its type specifier is linked straight into the
  // unit, marked by is_prec_stmt. Code that walks the unit's nodes must therefore expect a
  // specifier among the declarations.
  auto *spec = static_cast<ast_type_specifier *>(ast_node::from_link(state->unit_nodes.get_head()));
  EXPECT_TRUE(spec->is_prec_stmt);
  EXPECT_EQ(spec->prec, ast_precision_high);
  EXPECT_EQ(spec->spec_kind, ast_int);
}

TEST_F(GlslParserTree, ParameterQualifiers) {
  parse("void f(const in float a, out vec2 b[3], inout int, const float);\n");
  auto *f = static_cast<ast_function *>(ast_node::from_link(state->unit_nodes.get_head()));
  struct {
    const char *ident;
    uint32_t flags;
    int32_t array_flag;
  } expected[] = {{"a", ast_qual_const | ast_qual_in, 0},
                  {"b", ast_qual_out, 1},
                  {nullptr, ast_qual_in | ast_qual_out, 0},
                  {nullptr, ast_qual_const, 0}};
  unsigned i = 0;
  ASSERT_EQ(f->param_list.length(), 4u);
  for (ast_parameter_declarator *p : ast_nodes<ast_parameter_declarator>(f->param_list)) {
    if (expected[i].ident != nullptr)
      EXPECT_STREQ(p->ident, expected[i].ident);
    else
      EXPECT_EQ(p->ident, nullptr);
    // Compared for equality, so a missing bit and an extra bit both fail. The index is printed
    // because two of the parameters have no name.
    EXPECT_EQ(p->param_type->quals.flags, expected[i].flags) << i;
    EXPECT_EQ(p->array_flag, expected[i].array_flag) << i;
    i++;
  }
}

/* A node takes the location of the token read last, usually the one after
 * the construct; messages take the construct's own. */
TEST_F(GlslParserTree, NodeLocationsFollowTheLastToken) {
  const exec_list &stmts = body("void main() {\n  x = a +\n    b;\n}\n");
  auto *stmt = static_cast<ast_expression_statement *>(ast_node::from_link(stmts.get_head()));
  const YYLTYPE sum = stmt->expr->operand[1]->get_location();
  EXPECT_EQ(sum.first_line, 3u);
  EXPECT_EQ(sum.first_column, 6u); /* the ';' */
}

/* Struct names, function names and variables were only there for the lexer:
 * the conversion starts from the built-in types of the version. */
TEST_F(GlslParserTree, SymbolTableHoldsOnlyBuiltinTypesAfterTheUnit) {
  // Puts a structure, a function and two variables into the table during the parse, and all of
  // them must be gone after it. Version 1.30 is set so that finding uvec4, which older versions
  // lack, shows that the table was refilled for the version of the shader.
  parse("#version 130\nstruct S { float x; };\nfloat f();\nS s, t;\nvoid main() {}\n");
  EXPECT_EQ(state->symtab->find_type("S"), nullptr);
  EXPECT_EQ(state->symtab->find_function("f"), nullptr);
  EXPECT_EQ(state->symtab->find_variable("t"), nullptr);
  EXPECT_NE(state->symtab->find_type("uvec4"), nullptr);
}

TEST_F(GlslParserTree, RefusedUnitLeavesNoPlaceholders) {
  // The error comes in the last line, after S, f, s and t have all been entered, so the clean-up
  // has to work on the failing path as well. There is no #version here, so the built-in looked for
  // is vec4, which 1.10 already has.
  const glsl_parse_result r = parse("struct S { float x; };\nfloat f();\nS s, t;\nvoid main() { int a = }\n");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(state->symtab->find_type("S"), nullptr);
  EXPECT_EQ(state->symtab->find_function("f"), nullptr);
  EXPECT_EQ(state->symtab->find_variable("t"), nullptr);
  EXPECT_NE(state->symtab->find_type("vec4"), nullptr);
}

TEST_F(GlslParserTree, PragmaInvariantAll) {
  parse("#version 120\n#pragma STDGL invariant(all)\nvoid main() {}\n");
  EXPECT_TRUE(state->invariant_all);
  parse("#pragma STDGL invariant(all)\nvoid main() {}\n");
  EXPECT_FALSE(state->invariant_all);
}

TEST_F(GlslParserTree, VersionDirectiveSetsTheLanguage) {
  use_context(glsl_test_context::es2);
  parse("#version 100\nvoid main() {}\n");
  EXPECT_TRUE(state->is_es);
  EXPECT_EQ(state->glsl_version, 100u);
  // The text names the language as well as the number, so ES 1.00 cannot be mistaken for a desktop
  // version in messages.
  EXPECT_STREQ(state->version_text, "GLSL ES 1.00");
}

/* The stacks grow to 10000 entries; beyond them the parse stops cleanly. */
TEST_F(GlslParserTree, DeepNestingWithinTheStackLimit) {
  // The space after each minus matters: two in a row would be read as one DEC_OP, and the tree
  // would hold decrements in place of negations.
  std::string negations;
  for (int i = 0; i < 4000; i++)
    negations += "- ";
  // The two deep parts stand side by side in a sum. The 4000 parentheses are closed again before
  // the 4000 negations start, so the stack holds about 4000 entries at a time and not 8000.
  const std::string deep =
      "void main() { x = " + std::string(4000, '(') + "y" + std::string(4000, ')') + " + " + negations + "z; }\n";
  const glsl_parse_result r = parse(deep);
  EXPECT_EQ(r.result, 0) << r.log;
  // Walks from the first statement to the assignment, then to its right side, the sum, and then to
  // the right side of the sum, where the negations begin.
  ast_expression *e =
      static_cast<ast_expression_statement *>(
          ast_node::from_link(static_cast<ast_function_definition *>(ast_node::from_link(state->unit_nodes.get_head()))
                                  ->body_block->stmt_list.get_head()))
          ->expr->operand[1]
          ->operand[1];
  unsigned depth = 0;
  // Each negation keeps its operand in operand[0], so the loop goes down one level at a time and
  // stops at the name z. A count of 4000 shows that none were lost while the stack grew.
  for (; e->oper == ast_neg; e = e->operand[0])
    depth++;
  EXPECT_EQ(depth, 4000u);
}

TEST_F(GlslParserTree, DeepNestingBeyondTheStackLimit) {
  // Covers parentheses, prefix operators and blocks, so the limit is met in expressions and in
  // statements. The minus signs have no spaces between them and are read in pairs, giving 10000
  // DEC_OP tokens; together with the entries for the statement around them that is still more than
  // the stack can hold.
  const std::string sources[] = {
      "void main() { x = " + std::string(20000, '(') + "y" + std::string(20000, ')') + "; }\n",
      "void main() { x = " + std::string(20000, '-') + "y; }\n",
      "void main() " + std::string(20000, '{') + std::string(20000, '}') + "\n",
  };
  for (const std::string &source : sources) {
    const glsl_parse_result r = parse(source);
    // 2 is the parser's result for running out of stack, as distinct from 1 for a syntax error.
    // The failure flag has to be set as well.
    EXPECT_EQ(r.result, 2);
    EXPECT_TRUE(r.failed);
    // Searches for the message and leaves out the position, which differs between the three
    // sources.
    EXPECT_NE(r.log.find("error: memory exhausted\n"), std::string::npos) << r.log;
  }
}

TEST_F(GlslParserTree, PostfixChainsPastTheLimitAreRefusedOnce) {
  // A postfix chain is reduced after each member, so it does not fill the parser's stack however
  // long it is. The tree still gets one level deeper with every ".xyzw", which is why the depth of
  // such chains has a limit of its own.
  std::string chain = "u";
  for (int i = 0; i < 20000; i++)
    chain += ".xyzw";
  const glsl_parse_result r = parse("uniform vec4 u; void main() { gl_FragColor = " + chain + "; }\n");
  EXPECT_TRUE(r.failed);
  const std::string message = "error: postfix expression nested deeper than 1000 levels\n";
  // The chain goes 19000 levels past the limit. The second search starts just after the first
  // match, so a message repeated for each further level would be found.
  const size_t at = r.log.find(message);
  EXPECT_NE(at, std::string::npos) << r.log;
  EXPECT_EQ(r.log.find(message, at + 1), std::string::npos) << "reported once";
  std::string ok = "u";
  // The limit itself is allowed: exactly 1000 members on u must parse, and only a deeper chain is
  // refused.
  for (int i = 0; i < 1000; i++)
    ok += ".wzyx";
  EXPECT_FALSE(parse("uniform vec4 u; void main() { gl_FragColor = " + ok + "; }\n").failed);
}

}  // namespace

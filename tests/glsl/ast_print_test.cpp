/*
 * Checks the syntax tree nodes from glsl/ast.h: the text that print() writes for them, their
 * initial field values, the sibling rings that hold statements and struct members, and the names
 * given to unnamed structures. Printing is table driven. Each PrintCase holds a function that
 * builds a tree through AstBuilder, and the AstPrint test captures what that tree writes to stderr
 * and compares it with the expected text. The AstNodes tests look at nodes directly, each with its
 * own parse state. Nodes are allocated with the parse state as their ralloc parent, so nothing
 * here deletes them one by one.
 */
#include "glsl/ast.h"

#include "glsl/parse_state_fixture.h"
#include "util/ralloc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

/* Builds nodes under one parse state. */
class AstBuilder {
 public:
  // The pointer is handed to placement new for each node, which makes it the ralloc parent. The
  // trees are therefore usable only as long as this state lives.
  explicit AstBuilder(void *state) : state(state) {}

  ast_expression *id(const char *name) { return new (state) ast_expression(name); }

  // Makes a node with an operator and no operands. The caller then fills the member of primary
  // that belongs to that operator, or hangs items on expr_list as the Sequence case does.
  ast_expression *literal(ast_operators oper) { return new (state) ast_expression(oper, nullptr, nullptr, nullptr); }
  ast_expression *int_lit(int v) {
    ast_expression *e = literal(ast_int_constant);
    e->primary.int_val = v;
    return e;
  }
  ast_expression *uint_lit(unsigned v) {
    ast_expression *e = literal(ast_uint_constant);
    // Kept apart from int_val because the sign matters: the UintLiteral case uses 4000000000,
    // above the int maximum of 2147483647, and expects it back unchanged.
    e->primary.uint_val = v;
    return e;
  }
  ast_expression *float_lit(float v) {
    ast_expression *e = literal(ast_float_constant);
    e->primary.float_val = v;
    return e;
  }
  ast_expression *bool_lit(bool v) {
    ast_expression *e = literal(ast_bool_constant);
    e->primary.bool_val = v;
    return e;
  }

  ast_expression *unary(ast_operators oper, ast_expression *a) {
    return new (state) ast_expression(oper, a, nullptr, nullptr);
  }
  // The general form for operators that bin() must not be given, such as assignments, the
  // conditional with its third operand, and subscripts.
  ast_expression *expr(ast_operators oper, ast_expression *a, ast_expression *b, ast_expression *c = nullptr) {
    return new (state) ast_expression(oper, a, b, c);
  }
  // Goes through ast_expression_bin, whose constructor asserts the operator's range in debug
  // builds. Passing ast_assign or ast_mul_assign here would abort, as RangesAreAsserted shows.
  ast_expression *bin(ast_operators oper, ast_expression *a, ast_expression *b) {
    return new (state) ast_expression_bin(oper, a, b);
  }
  // The field name lives in primary.ident while the object is the sole operand. A method call such
  // as a.length() is built differently, with expr() and the call as second operand.
  ast_expression *field(ast_expression *a, const char *name) {
    ast_expression *e = unary(ast_field_selection, a);
    e->primary.ident = name;
    return e;
  }

  /* Arguments or sequence members go into expr_list. */
  template <typename... Args>
  ast_expression *with_items(ast_expression *e, Args *...items) {
    (e->expr_list.push_tail(&items->node_link), ...);
    // The fold appends from left to right, so the list keeps argument order, and without items it
    // stays empty. An item is linked through its own node_link, so one node must not be put in two
    // lists.
    return e;
  }
  template <typename... Args>
  ast_expression *call(const char *name, Args *...args) {
    // An identifier expression as callee selects the constructor that leaves is_ctor false;
    // construct() passes a type specifier instead and gets is_ctor true.
    return with_items(new (state) ast_function_expression(id(name)), args...);
  }
  template <typename... Args>
  ast_expression *construct(ast_type_kind kind, Args *...args) {
    return with_items(new (state) ast_function_expression(type(kind)), args...);
  }

  ast_type_specifier *type(ast_type_kind kind) { return new (state) ast_type_specifier(kind); }
  // A null size means an array without a length: ast_float with nullptr prints "float [ ] ", while
  // a literal 3 prints between the brackets.
  ast_type_specifier *array_type(ast_type_kind kind, ast_expression *size) {
    ast_type_specifier *t = type(kind);
    t->array_flag = 1;
    t->array_len_expr = size;
    return t;
  }

  // The qualifiers are bits combined with |, and the default of 0 prints the bare type.
  ast_fully_specified_type *full(ast_type_specifier *spec, uint32_t quals = 0) {
    ast_fully_specified_type *t = new (state) ast_fully_specified_type;
    t->quals.flags = quals;
    t->spec = spec;
    return t;
  }

  // The first declaration is required, as it is dereferenced unchecked; the second may be null. A
  // null type is allowed too and turns the list into an invariant redeclaration when printed.
  ast_declarator_list *decls(ast_fully_specified_type *type, ast_declaration *first,
                             ast_declaration *second = nullptr) {
    ast_declarator_list *list = new (state) ast_declarator_list(type);
    list->decl_list.push_tail(&first->node_link);
    if (second != nullptr)
      list->decl_list.push_tail(&second->node_link);
    return list;
  }
  // Builds plain variables only, with the array flag 0 and no length. Cases that need an array
  // declaration construct ast_declaration themselves.
  ast_declaration *decl(const char *name, ast_expression *init = nullptr) {
    return new (state) ast_declaration(name, 0, nullptr, init);
  }

  // The specifier takes its members as a ring, so even a single member has to be closed into one
  // before the constructor sees it. A null name makes the specifier generate one.
  ast_struct_specifier *struct_of(const char *name, ast_declarator_list *member) {
    ast_ring_start(member);
    return new (state) ast_struct_specifier(name, member);
  }

  // A null name gives an unnamed parameter, which prints as its type alone. The array fields are
  // left untouched, so a case wanting an array sets them afterwards.
  ast_parameter_declarator *param(ast_fully_specified_type *type, const char *name) {
    ast_parameter_declarator *p = new (state) ast_parameter_declarator;
    p->param_type = type;
    p->ident = name;
    return p;
  }

  // Parameters are appended in the order a, b, and null ones are skipped, so leaving both out
  // gives an empty parameter list.
  ast_function *function(ast_type_kind ret, const char *name, ast_parameter_declarator *a = nullptr,
                         ast_parameter_declarator *b = nullptr) {
    ast_function *f = new (state) ast_function;
    f->ret_type = full(type(ret));
    f->ident = name;
    for (ast_parameter_declarator *p : {a, b})
      if (p != nullptr)
        f->param_list.push_tail(&p->node_link);
    return f;
  }

  ast_expression_statement *stmt(ast_expression *e) { return new (state) ast_expression_statement(e); }
  template <typename... Rest>
  ast_compound_statement *block(ast_node *first = nullptr, Rest *...rest) {
    // Without a first statement no ring is made and null goes to the constructor, which prints as
    // an empty block. The other arguments are used only when the first is not null.
    if (first != nullptr) {
      // The first node must form a ring of its own before others are appended to it. It then
      // stands for the whole ring when passed to the constructor below.
      ast_ring_start(first);
      (ast_ring_append(first, rest), ...);
    }
    return new (state) ast_compound_statement(1, first);
  }
  ast_jump_statement *jump(ast_jump_statement::kind kind, ast_expression *value = nullptr) {
    return new (state) ast_jump_statement(kind, value);
  }
  // init and cond are plain nodes rather than expressions, so a declaration list can serve as
  // init. Parts that a kind of loop lacks are passed as null.
  ast_iteration_statement *loop(ast_iteration_statement::kind kind, ast_node *init, ast_node *cond,
                                ast_expression *step, ast_node *body) {
    return new (state) ast_iteration_statement(kind, init, cond, step, body);
  }

  // Public so that the cases can allocate node types that have no helper here.
  void *state;
};

// print() writes to stderr, so the text is fetched through GoogleTest's capture. Only one stderr
// capture can be active at a time, so this must not be called while another is open.
std::string printed(const ast_node *node) {
  ::testing::internal::CaptureStderr();
  node->print();
  // Pushes out any text still buffered by stdio before the capture ends, so that none of it is
  // missing from the result.
  fflush(stderr);
  return ::testing::internal::GetCapturedStderr();
}

// The tree is built by a function, not stored, because the cases are set up before any test runs
// and a parse state exists only inside a test. The name becomes part of the test name, so it must
// be unique and use only letters, digits and underscores.
struct PrintCase {
  const char *name;
  std::function<ast_node *(AstBuilder &)> build;
  const char *text;
};

// GoogleTest finds this by argument lookup and shows the case name in failure messages instead of
// a dump of the struct's bytes.
void PrintTo(const PrintCase &c, std::ostream *os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that already has its base in ParseStateTest,
// which supplies make_state().
class AstPrint : public ParseStateTest, public ::testing::WithParamInterface<PrintCase> {};

// The comparison is exact, spaces and newlines included, so the trailing space in the expected
// texts is significant.
TEST_P(AstPrint, PrintsTheTextForm) {
  AstBuilder b(make_state());
  EXPECT_EQ(printed(GetParam().build(b)), GetParam().text);
}

using B = AstBuilder;
using J = ast_jump_statement;
using L = ast_iteration_statement;

INSTANTIATE_TEST_SUITE_P(
    Ast, AstPrint,
    ::testing::Values(
        /* Expressions. */
        PrintCase{"UnhandledNode", [](B &b) { return new (b.state) ast_node; }, "unhandled node "},
        PrintCase{"Name", [](B &b) { return b.id("color"); }, "color "},
        PrintCase{"IntLiteral", [](B &b) { return b.int_lit(-12); }, "-12 "},
        PrintCase{"UintLiteral", [](B &b) { return b.uint_lit(4000000000u); }, "4000000000 "},
        PrintCase{"FloatLiteral", [](B &b) { return b.float_lit(1.5f); }, "1.500000 "},
        PrintCase{"BoolLiterals", [](B &b) { return b.expr(ast_assign, b.bool_lit(true), b.bool_lit(false)); },
                  "true = false "},
        /* The nesting comes from the tree, never from parentheses. */
        PrintCase{"NestedBinary", [](B &b) { return b.bin(ast_add, b.id("a"), b.bin(ast_mul, b.id("b"), b.id("c"))); },
                  "a + b * c "},
        PrintCase{"BinaryForms",
                  [](B &b) {
                    // The root is ||, with a shift on its left and | on its right. The text does
                    // not show this grouping: GLSL precedence would read the right side as (c != d
                    // | e) ^^ f, whereas the tree has | above ^^.
                    return b.bin(ast_logic_or, b.bin(ast_lshift, b.id("a"), b.id("b")),
                                 b.bin(ast_bit_or, b.bin(ast_nequal, b.id("c"), b.id("d")),
                                       b.bin(ast_logic_xor, b.id("e"), b.id("f"))));
                  },
                  "a << b || c != d | e ^^ f "},
        PrintCase{"Assignments",
                  [](B &b) {
                    return b.expr(ast_add_assign, b.id("a"),
                                  b.expr(ast_ls_assign, b.id("b"), b.expr(ast_or_assign, b.id("c"), b.id("d"))));
                  },
                  "a += b <<= c |= d "},
        PrintCase{"Prefix",
                  [](B &b) {
                    // The outermost operator prints first, so the text lists the operators in the
                    // order of these calls. The spaces keep + and ++ apart.
                    return b.unary(ast_neg,
                                   b.unary(ast_logic_not,
                                           b.unary(ast_bit_not, b.unary(ast_plus, b.unary(ast_pre_inc, b.id("a"))))));
                  },
                  "- ! ~ + ++ a "},
        PrintCase{"Postfix", [](B &b) { return b.unary(ast_post_dec, b.unary(ast_post_inc, b.id("a"))); }, "a ++ -- "},
        PrintCase{"PreDecrement", [](B &b) { return b.unary(ast_pre_dec, b.id("i")); }, "-- i "},
        PrintCase{"Conditional", [](B &b) { return b.expr(ast_conditional, b.id("a"), b.id("b"), b.id("c")); },
                  "a ? b : c "},
        PrintCase{"FieldSelection", [](B &b) { return b.field(b.id("v"), "xyz"); }, "v . xyz "},
        PrintCase{"MethodCall", [](B &b) { return b.expr(ast_field_selection, b.id("a"), b.call("length")); },
                  "a . length ( ) "},
        PrintCase{"Subscript", [](B &b) { return b.expr(ast_array_index, b.id("a"), b.int_lit(1)); }, "a [ 1 ] "},
        PrintCase{"Call", [](B &b) { return b.call("max", b.id("a"), b.int_lit(0)); }, "max ( a , 0 ) "},
        PrintCase{"Constructor", [](B &b) { return b.construct(ast_vec2, b.float_lit(1.0f), b.id("y")); },
                  "vec2 ( 1.000000 , y ) "},
        PrintCase{"Sequence", [](B &b) { return b.with_items(b.literal(ast_sequence), b.id("a"), b.id("b")); },
                  "( a , b ) "},

        /* Types and declarations. */
        PrintCase{"TypeSpecifier", [](B &b) { return b.type(ast_sampler2DRectShadow); }, "sampler2DRectShadow "},
        PrintCase{"SizedArrayType", [](B &b) { return b.array_type(ast_mat3x4, b.int_lit(3)); }, "mat3x4 [ 3 ] "},
        PrintCase{"UnsizedArrayType", [](B &b) { return b.array_type(ast_float, nullptr); }, "float [ ] "},
        PrintCase{"NamedType", [](B &b) { return new (b.state) ast_type_specifier("Light"); }, "Light "},
        PrintCase{"StructType",
                  [](B &b) {
                    // The member is a whole declaration list, which prints with its own semicolon
                    // inside the braces.
                    ast_struct_specifier *s = b.struct_of("S", b.decls(b.full(b.type(ast_float)), b.decl("x")));
                    return new (b.state) ast_type_specifier(s);
                  },
                  "struct S { float x ; } "},
        PrintCase{"EveryQualifierInOrder",
                  [](B &b) {
                    // The flags are given in another order than they print, which shows that the
                    // printer fixes the order. in and out together become "inout", and the last
                    // two flags, origin_upper_left and pixel_center_integer, add no text.
                    return b.full(b.type(ast_vec4), ast_qual_noperspective | ast_qual_flat | ast_qual_smooth |
                                                        ast_qual_uniform | ast_qual_centroid | ast_qual_out |
                                                        ast_qual_in | ast_qual_varying | ast_qual_attribute |
                                                        ast_qual_invariant | ast_qual_const |
                                                        ast_qual_origin_upper_left | ast_qual_pixel_center_integer);
                  },
                  "const invariant attribute varying inout centroid uniform smooth flat "
                  "noperspective vec4 "},
        PrintCase{"InOnly", [](B &b) { return b.full(b.type(ast_int), ast_qual_in); }, "in int "},
        PrintCase{"OutOnly", [](B &b) { return b.full(b.type(ast_int), ast_qual_out); }, "out int "},
        PrintCase{"DeclarationWithArrayAndInitialiser",
                  [](B &b) {
                    ast_declaration *d = new (b.state) ast_declaration("v", 1, b.int_lit(4), b.id("x"));
                    return b.decls(b.full(b.type(ast_vec4)), d);
                  },
                  "vec4 v [ 4 ] = x ; "},
        PrintCase{"TwoDeclarations",
                  [](B &b) {
                    // The qualifier and type belong to the list and print once, while each
                    // initialiser belongs to its own declaration: here only b has one.
                    return b.decls(b.full(b.type(ast_int), ast_qual_const), b.decl("a"), b.decl("b", b.int_lit(1)));
                  },
                  "const int a , b = 1 ; "},
        PrintCase{"InvariantRedeclaration", [](B &b) { return b.decls(nullptr, b.decl("gl_Position")); },
                  "invariant gl_Position ; "},
        PrintCase{"UnsizedArrayDeclaration",
                  [](B &b) { return new (b.state) ast_declaration("a", 1, nullptr, nullptr); }, "a [ ] "},
        /* inout is one word, not "in out". */
        PrintCase{"InoutParameter",
                  [](B &b) { return b.param(b.full(b.type(ast_float), ast_qual_in | ast_qual_out), "x"); },
                  "inout float x "},
        PrintCase{"UnnamedParameter", [](B &b) { return b.param(b.full(b.type(ast_bvec3)), nullptr); }, "bvec3 "},
        PrintCase{"ArrayParameter",
                  [](B &b) {
                    ast_parameter_declarator *p = b.param(b.full(b.type(ast_float)), "w");
                    p->array_flag = 1;
                    p->array_len_expr = b.int_lit(2);
                    return p;
                  },
                  "float w [ 2 ] "},
        PrintCase{"Prototype", [](B &b) { return b.function(ast_void, "main"); }, "void  main ()"},
        PrintCase{"PrototypeWithParameters",
                  [](B &b) {
                    return b.function(ast_float, "f", b.param(b.full(b.type(ast_float), ast_qual_in), "x"),
                                      b.param(b.full(b.type(ast_float)), "y"));
                  },
                  "float  f (in float x float y )"},
        PrintCase{"FunctionDefinition",
                  [](B &b) {
                    // The definition has no helper: the prototype and the body are built
                    // separately and attached through its fields.
                    ast_function_definition *d = new (b.state) ast_function_definition;
                    d->proto = b.function(ast_void, "main");
                    d->body_block = b.block(b.jump(J::ast_return));
                    return d;
                  },
                  "void  main (){\nreturn ; }\n"},

        /* Statements. */
        PrintCase{"ExpressionStatement", [](B &b) { return b.stmt(b.expr(ast_assign, b.id("a"), b.id("b"))); },
                  "a = b ; "},
        PrintCase{"EmptyStatement", [](B &b) { return b.stmt(nullptr); }, "; "},
        PrintCase{"EmptyBlock", [](B &b) { return b.block(); }, "{\n}\n"},
        PrintCase{"BlockInRingOrder",
                  [](B &b) { return b.block(b.stmt(b.id("a")), b.jump(J::ast_continue), b.jump(J::ast_break)); },
                  "{\na ; continue; break; }\n"},
        PrintCase{"If",
                  [](B &b) { return new (b.state) ast_selection_statement(b.id("a"), b.stmt(b.id("b")), nullptr); },
                  "if ( a ) b ; "},
        PrintCase{"IfElse",
                  [](B &b) {
                    return new (b.state) ast_selection_statement(b.id("a"), b.stmt(b.id("b")), b.jump(J::ast_discard));
                  },
                  "if ( a ) b ; else discard; "},
        PrintCase{"For",
                  [](B &b) {
                    // A declaration list ends its own text with a semicolon, giving "int i = 0 ;
                    // ", and the loop header then adds its separator. That is why two semicolons
                    // stand before the condition.
                    return b.loop(L::ast_for, b.decls(b.full(b.type(ast_int)), b.decl("i", b.int_lit(0))),
                                  b.bin(ast_less, b.id("i"), b.int_lit(4)), b.unary(ast_pre_inc, b.id("i")), b.block());
                  },
                  "for( int i = 0 ; ; i < 4 ; ++ i ) {\n}\n"},
        PrintCase{"ForWithoutParts",
                  [](B &b) { return b.loop(L::ast_for, nullptr, nullptr, nullptr, b.stmt(nullptr)); }, "for( ; ; ) ; "},
        PrintCase{"While", [](B &b) { return b.loop(L::ast_while, nullptr, b.id("a"), nullptr, b.stmt(b.id("b"))); },
                  "while ( a ) b ; "},
        PrintCase{"DoWhile",
                  [](B &b) { return b.loop(L::ast_do_while, nullptr, b.id("a"), nullptr, b.stmt(b.id("b"))); },
                  "do b ; while ( a ); "},
        PrintCase{"ReturnValue", [](B &b) { return b.jump(J::ast_return, b.id("x")); }, "return x ; "},
        /* Only a return keeps its value. */
        PrintCase{"BreakDropsValue", [](B &b) { return b.jump(J::ast_break, b.id("x")); }, "break; "},
        /* A switch leaves an empty body slot; printing must not trip on it. */
        PrintCase{"NullBodies",
                  [](B &b) {
                    return new (b.state) ast_selection_statement(
                        b.id("a"), b.loop(L::ast_while, nullptr, b.id("b"), nullptr, nullptr), nullptr);
                  },
                  "if ( a ) while ( b ) "}),
    [](const ::testing::TestParamInfo<PrintCase> &info) { return info.param.name; });

class AstNodes : public ParseStateTest {
 protected:
  void SetUp() override {
    // The base class is set up first, so that whatever it prepares is in place when make_state()
    // runs.
    ParseStateTest::SetUp();
    state = make_state();
  }
  _vorn_glsl_parse_state *state = nullptr;
};

TEST_F(AstNodes, AreZeroFilledUnderTheParseStateWithAnEmptyLocation) {
  ast_node *node = new (state) ast_node;
  EXPECT_EQ(ralloc_parent(node), state);
  EXPECT_EQ(node->src_location.source_no, 0u);
  EXPECT_EQ(node->src_location.line_no, 0u);
  EXPECT_EQ(node->src_location.column_no, 0u);
  // Null links mark a node that is in no list and no ring yet.
  EXPECT_EQ(node->node_link.next, nullptr);
  EXPECT_EQ(node->node_link.prev, nullptr);
  EXPECT_EQ(node->hir(nullptr, state), nullptr);
}

TEST_F(AstNodes, KeepTheFirstLineAndColumnOfTheirLocation) {
  ast_node *node = new (state) ast_node;
  node->set_location(YYLTYPE{4, 9, 5, 2, 3});
  EXPECT_EQ(node->src_location.source_no, 3u);
  EXPECT_EQ(node->src_location.line_no, 4u);
  EXPECT_EQ(node->src_location.column_no, 9u);
  const YYLTYPE loc = node->get_location();
  EXPECT_EQ(loc.source, 3u);
  EXPECT_EQ(loc.first_line, 4u);
  EXPECT_EQ(loc.first_column, 9u);
}

TEST_F(AstNodes, ConstructorsSetTheirFields) {
  AstBuilder b(state);
  ast_expression *a = b.id("a");
  EXPECT_EQ(a->oper, ast_identifier);
  EXPECT_STREQ(a->primary.ident, "a");
  EXPECT_EQ(a->operand[0], nullptr);
  EXPECT_TRUE(a->expr_list.is_empty());

  ast_type_specifier *t = b.type(ast_usampler2DArray);
  EXPECT_STREQ(t->spec_name, "usampler2DArray");
  EXPECT_EQ(t->struct_spec, nullptr);
  EXPECT_EQ(t->array_flag, 0);
  EXPECT_EQ(t->prec, unsigned(ast_precision_none));
  EXPECT_FALSE(t->is_prec_stmt);
  EXPECT_STREQ(ast_type_specifier::type_name(ast_void), "void");
  EXPECT_STREQ(ast_type_specifier::type_name(ast_sampler2DRect), "sampler2DRect");
  // Pins the position in the enumeration, so adding or removing a kind ahead of this one without
  // adjusting the rest fails here.
  EXPECT_EQ(unsigned(ast_usampler2DArray), 50u);

  ast_function_expression *call = new (state) ast_function_expression(a);
  EXPECT_FALSE(call->is_ctor);
  EXPECT_EQ(call->callee(), a);
  ast_function_expression *ctor = new (state) ast_function_expression(t);
  EXPECT_TRUE(ctor->is_ctor);
  EXPECT_EQ(ctor->constructor_type(), t);

  ast_function *f = new (state) ast_function;
  EXPECT_TRUE(f->param_list.is_empty());
  EXPECT_FALSE(f->is_defined);
  EXPECT_EQ(f->sig, nullptr);

  ast_declarator_list *list = new (state) ast_declarator_list(nullptr);
  EXPECT_TRUE(list->decl_list.is_empty());
  EXPECT_EQ(list->invariant_decl, 0);
}

TEST_F(AstNodes, OwnerTakesARingInRingOrder) {
  AstBuilder b(state);
  ast_declarator_list *members[3];
  for (ast_declarator_list *&m : members)
    m = b.decls(b.full(b.type(ast_float)), b.decl("m"));
  // Both appends name members[0], so they must add at the end of the ring. Inserting right behind
  // the named node would give the order 0, 2, 1.
  ast_ring_start(members[0]);
  ast_ring_append(members[0], members[1]);
  ast_ring_append(members[0], members[2]);
  ast_struct_specifier *s = new (state) ast_struct_specifier("S", members[0]);

  unsigned i = 0;
  for (ast_declarator_list *m : ast_nodes<ast_declarator_list>(s->member_list))
    EXPECT_EQ(m, members[i++]);
  // The loop alone would also pass on an empty or shortened list, so the count is checked as well.
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(s->member_list.get_tail(), &members[2]->node_link);
}

// Other tests in the same process may already have used numbers, so the test reads the first
// number it gets and checks the later ones relative to it.
TEST_F(AstNodes, AnonymousStructuresAreNumberedInHex) {
  const auto anonymous = [this] {
    AstBuilder b(state);
    return b.struct_of(nullptr, b.decls(b.full(b.type(ast_int)), b.decl("x")));
  };
  ast_struct_specifier *first = anonymous();
  // The generated name is allocated under the specifier itself and so is freed along with it.
  EXPECT_EQ(ralloc_parent(first->struct_name), first);
  unsigned n = 0;
  // An assertion that stops the test, because without n the names expected below would mean
  // nothing.
  ASSERT_EQ(sscanf(first->struct_name, "#anon_struct_%04x", &n), 1);
  char expected[32];
  // Twenty numbers in a row pass through all sixteen final hex digits from any start, so a decimal
  // format could not pass.
  for (unsigned i = 1; i <= 20; ++i) {
    snprintf(expected, sizeof expected, "#anon_struct_%04x", n + i);
    EXPECT_STREQ(anonymous()->struct_name, expected);
  }
  /* A named structure does not use a number. */
  AstBuilder b(state);
  EXPECT_STREQ(b.struct_of("T", b.decls(b.full(b.type(ast_int)), b.decl("x")))->struct_name, "T");
  // The loop used the numbers up to n + 20. The structure named T took none, so the next unnamed
  // one gets n + 21.
  snprintf(expected, sizeof expected, "#anon_struct_%04x", n + 21);
  EXPECT_STREQ(anonymous()->struct_name, expected);
}

/* The counter is process-wide: its first names show in a fresh process. */
TEST_F(AstNodes, FirstAnonymousStructureOfAProcess) {
  // In this style the child runs the test binary anew, up to this test alone, so the counter
  // starts fresh. A plain fork would inherit whatever count the parent had reached. The first and
  // tenth names are then 0001 and 000a. The child releases mem_ctx by hand because exit() skips
  // the fixture's TearDown.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        AstBuilder b(state);
        const char *names[10];
        for (const char *&name : names)
          name = b.struct_of(nullptr, b.decls(b.full(b.type(ast_int)), b.decl("x")))->struct_name;
        fprintf(stderr, "%s %s", names[0], names[9]);
        ralloc_release(mem_ctx);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "#anon_struct_0001 #anon_struct_000a");
}

TEST(AstOperators, WrittenForms) {
  EXPECT_STREQ(ast_expression::operator_string(ast_assign), "=");
  EXPECT_STREQ(ast_expression::operator_string(ast_mod), "%");
  EXPECT_STREQ(ast_expression::operator_string(ast_bit_or), "|");
  EXPECT_STREQ(ast_expression::operator_string(ast_logic_or), "||");
  EXPECT_STREQ(ast_expression::operator_string(ast_or_assign), "|=");
  // The conditional has a single string for both of its signs, although print() puts them on
  // either side of the second operand.
  EXPECT_STREQ(ast_expression::operator_string(ast_conditional), "?:");
  EXPECT_STREQ(ast_expression::operator_string(ast_field_selection), ".");
  // These three numbers pin places in the operator enumeration, so an insertion before any of them
  // shows up here.
  EXPECT_EQ(unsigned(ast_field_selection), 39u);
  EXPECT_EQ(unsigned(ast_function_call), 41u);
  EXPECT_EQ(unsigned(ast_sequence), 47u);
}

TEST(AstOperatorsDeathTest, RangesAreAsserted) {
  // The pattern is matched against the assertion's message, so it depends on the enumerator names
  // in the asserted condition. With NDEBUG defined, no death is expected and the statement simply
  // runs in this process.
  EXPECT_DEBUG_DEATH(ast_expression::operator_string(ast_array_index), "ast_array_index");
  // This test has no fixture, so it needs its own context. Where assertions are off, the two nodes
  // below really are allocated in this process, and the release at the end frees them.
  void *ctx = ralloc_new_context(nullptr);
  // The operators come from either side of the permitted range: ast_assign is tried against the
  // bound ast_plus, ast_mul_assign against ast_logic_not.
  EXPECT_DEBUG_DEATH(new (ctx) ast_expression_bin(ast_assign, nullptr, nullptr), "ast_plus");
  EXPECT_DEBUG_DEATH(new (ctx) ast_expression_bin(ast_mul_assign, nullptr, nullptr), "ast_logic_not");
  ralloc_release(ctx);
}

}  // namespace

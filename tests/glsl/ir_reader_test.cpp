/*
 * Feeds text to the IR reader and checks the result at two levels: first the bare S-expressions,
 * then the instructions, symbols and log messages built from them. The S-expression tests call
 * read_expression directly, while the instruction tests go through the fixture's read(), which
 * captures stdout and returns the parse state to inspect. A read without a preset state gets a new
 * one, so its symbols and errors are its own. Tests that need a second read to see earlier symbols
 * store a state in the fixture first. The round-trip text is shared by two tests, one comparing
 * printed text and one looking into the nodes.
 */
#include "glsl/glsl_parser_extras.h"
#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_print_visitor.h"
#include "glsl/ir_reader.h"
#include "glsl/s_expression.h"
#include "parse_state_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

namespace {

// Leaving state null gives each read() its own symbol table and log. Setting it before the first
// read makes later reads add to the same ones, which the prototype tests depend on.
class IrReader : public ParseStateTest {
 protected:
  /* A state with the 1.30 types, rectangle and array samplers. */
  _vorn_glsl_parse_state *fresh_state() {
    // The version goes into both the state and its symbol table. These fields are set before the
    // types are populated, because that call is given only the state and can act only on what is
    // already there.
    _vorn_glsl_parse_state *st = make_state(GL_VERTEX_SHADER);
    st->glsl_version = 130;
    st->symtab->lang_version = 130;
    st->texture_rectangle_on = true;
    st->texture_array_on = true;
    _vorn_glsl_populate_types(st);
    return st;
  }

  /* Reads `text` into `list` (prototype scan on), swallowing what the
    * reader prints. */
  _vorn_glsl_parse_state *read(const char *text, exec_list *list, bool scan = true) {
    // A state made here is not stored in the member, so a test that left the member null has to
    // use the returned pointer to reach the log and the symbols.
    _vorn_glsl_parse_state *st = state != nullptr ? state : fresh_state();
    // Google Test allows one stdout capture at a time, so read() must not be called while a test
    // has its own stdout capture open.
    testing::internal::CaptureStdout();
    read_ir_from_text(st, list, text, scan);
    stdout_text = testing::internal::GetCapturedStdout();
    return st;
  }

  // The log pointer is null while nothing has been logged, and a std::string must not be built
  // from null. The empty string lets callers search and stream the result either way.
  std::string log_of(_vorn_glsl_parse_state *st) { return st->log_text != nullptr ? st->log_text : ""; }

  // read() uses this when it is set and never changes it.
  _vorn_glsl_parse_state *state = nullptr;
  // Holds the output of the latest read() only. Tests that expect errors compare it with the empty
  // string, since messages belong in the log.
  std::string stdout_text;
};

// read_expression takes its source pointer by reference and moves it past what it read. The local
// copy keeps the caller's pointer where it was, and rest receives the place where reading stopped,
// also when the result is null.
s_expression *read_one(void *ctx, const char *text, const char **rest = nullptr) {
  const char *src = text;
  s_expression *e = s_expression::read_expression(ctx, src);
  if (rest != nullptr)
    *rest = src;
  return e;
}

// The value is a double so that one column serves ints and floats; it is converted to the type
// under test before the comparison. Symbols are compared by their text and leave it 0.
struct atom_case {
  const char *text;
  char kind; /* i int, f float, s symbol */
  double value;
};

TEST_F(IrReader, AtomsAreIntsFloatsOrSymbols) {
  // A number needs no decimal point to become a float: 1e3 and 0x10 do as well. Trailing letters
  // after a number are swallowed, so 1.5x reads as 1.5 with nothing left over. An int keeps 32
  // bits: 4294967297 is 2^32 + 1 and comes out as 1.
  static const atom_case cases[] = {
      {"-5", 'i', -5}, {"5.", 'f', 5},     {"1e3", 'f', 1000}, {"0x10", 'f', 16},      {"inf", 'f', INFINITY},
      {"abc", 's', 0}, {"1.5x", 'f', 1.5}, {"x1", 's', 0},     {"4294967297", 'i', 1}, {"+", 's', 0},
  };
  for (const atom_case &c : cases) {
    SCOPED_TRACE(c.text);
    const char *rest;
    s_expression *e = read_one(mem_ctx, c.text, &rest);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*rest, '\0') << "the whole atom is consumed";
    switch (c.kind) {
    case 'i':
      ASSERT_TRUE(e->is_int());
      EXPECT_EQ(SX_AS_INT(e)->value, int32_t(c.value));
      break;
    case 'f':
      ASSERT_TRUE(e->is_number());
      // The int check is what separates the two kinds here: "5." must not turn into the int 5,
      // although the value would compare equal.
      EXPECT_FALSE(e->is_int());
      EXPECT_EQ(SX_AS_NUMBER(e)->float_value(), float(c.value));
      break;
    default: ASSERT_TRUE(e->is_symbol()); EXPECT_STREQ(SX_AS_SYMBOL(e)->str, c.text);
    }
  }
  // NaN is unequal to itself, so it would fail the table's equality check and is tested with isnan
  // instead.
  s_expression *nan_atom = read_one(mem_ctx, "nan");
  ASSERT_TRUE(nan_atom->is_number());
  EXPECT_TRUE(std::isnan(SX_AS_NUMBER(nan_atom)->float_value()));
}

TEST_F(IrReader, ListsNestAndPrint) {
  const char *rest;
  // The leading blank and tab are skipped. Reading ends right after the parenthesis that closes
  // the outer list, so the blank before tail stays in rest. The three elements are a, the inner
  // list and the empty list.
  s_expression *e = read_one(mem_ctx, " \t(a (b 1\n 2.5) ()) tail", &rest);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->is_list());
  EXPECT_EQ(SX_AS_LIST(e)->length(), 3u);
  EXPECT_STREQ(rest, " tail");
  testing::internal::CaptureStderr();
  // This form of print() writes to stderr. Line breaks in the source are lost, since elements are
  // joined by one blank, and floats get six decimals: 2.5 becomes 2.500000.
  e->print();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "(a (b 1 2.500000) ())");

  // Text without an expression gives null: blanks alone, or a closing parenthesis that nothing
  // opened.
  EXPECT_EQ(read_one(mem_ctx, "   "), nullptr);
  EXPECT_EQ(read_one(mem_ctx, ") x"), nullptr);
}

// Puts inner inside depth pairs of parentheses: nested(3, "x") is (((x))). With no inner text the
// innermost list is empty, and it still counts as a level.
std::string nested(unsigned depth, const std::string &inner = "") {
  return std::string(depth, '(') + inner + std::string(depth, ')');
}

/* Malformed text yields nothing and says why, on no output stream. */
TEST_F(IrReader, RefusedTextGivesItsReason) {
  // The text is a std::string because several cases are built at run time from the depth limit.
  struct refused_case {
    std::string text;
    const char *reason;
  };
  const char unclosed[] = "Unclosed expression (check your parenthesis).";
  // The limit is written out as 1000 here, while the cases are built from S_EXPRESSION_MAX_DEPTH,
  // so the two have to agree.
  const char too_deep[] = "S-expression nested deeper than 1000 levels.";
  // Depth counts open lists. The case with only opening parentheses is also unclosed, but the
  // limit is met before the end of the text and decides the reason. In the last case the outer (a
  // ...) adds one level to a nest that would be accepted alone. The million-level case shows that
  // reading stops at the limit and does not recurse on.
  const refused_case cases[] = {
      {"(a (b c)", unclosed},
      {"((a", unclosed},
      {nested(S_EXPRESSION_MAX_DEPTH + 1), too_deep},
      {std::string(S_EXPRESSION_MAX_DEPTH + 1, '('), too_deep},
      {nested(1000000, "x"), too_deep},
      {"(a " + nested(S_EXPRESSION_MAX_DEPTH) + ")", too_deep},
  };
  for (const refused_case &c : cases) {
    // Only the start is traced, since the longest case has two million parentheses.
    SCOPED_TRACE(c.text.substr(0, 40));
    const char *src = c.text.c_str();
    const char *reason = nullptr;
    testing::internal::CaptureStdout();
    // Passing a reason pointer hands the explanation to the caller, and the stdout check below
    // confirms that it is not printed as well.
    s_expression *e = s_expression::read_expression(mem_ctx, src, &reason);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(e, nullptr);
    EXPECT_STREQ(reason, c.reason);
  }

  // Exactly the limit is still accepted, and the atom in the middle adds no level of its own.
  const std::string deepest = nested(S_EXPRESSION_MAX_DEPTH, "x");
  const char *src = deepest.c_str();
  // Starting from a non-null value proves that a successful read sets the reason to null and does
  // not merely leave it alone.
  const char *reason = "unset";
  EXPECT_NE(s_expression::read_expression(mem_ctx, src, &reason), nullptr);
  EXPECT_EQ(reason, nullptr);
  EXPECT_EQ(*src, '\0');
}

/* Printing into a string stops at a length and at the reader's depth. */
TEST_F(IrReader, BoundedPrinting) {
  s_expression *e = read_one(mem_ctx, "(abc (1 2.5) def)");
  char *text = ralloc_copy_string(mem_ctx, "> ");
  // print() appends to the string it is given, so the "> " stays in front. The string is passed by
  // address because growing it may move it.
  e->print(&text, 100);
  EXPECT_STREQ(text, "> (abc (1 2.500000) def)");
  text = ralloc_copy_string(mem_ctx, "");
  // Seven characters of the expression are kept, "(abc (1", and the dots come on top of that
  // limit. No closing parentheses are added after a cut.
  e->print(&text, 7);
  EXPECT_STREQ(text, "(abc (1...");

  /* Built by hand: deeper than any text the reader accepts. */
  s_list *outer = new (mem_ctx) s_list;
  s_list *inner = outer;
  // Each turn hangs a new list into the one before and steps into it. Together with outer that
  // makes S_EXPRESSION_MAX_DEPTH + 11 nested lists.
  for (unsigned i = 0; i < S_EXPRESSION_MAX_DEPTH + 10; i++) {
    s_list *next = new (mem_ctx) s_list;
    inner->subexpressions.push_tail(next);
    inner = next;
  }
  text = ralloc_copy_string(mem_ctx, "");
  // With SIZE_MAX the length never stops the printing, so the cut seen here comes from the depth
  // alone: one opening parenthesis for each permitted level, then the dots.
  outer->print(&text, SIZE_MAX);
  EXPECT_EQ(std::string(text), std::string(S_EXPRESSION_MAX_DEPTH, '(') + "...");
}

/* Printer output with node addresses taken out reads back. */
std::string strip_addresses(const std::string &text) {
  // Addresses differ from run to run, so without this two prints of equal IR would not compare
  // equal. The second alternative matches the way glibc prints a null pointer. A name such as
  // v@0x5581 becomes plain v.
  return std::regex_replace(text, std::regex("@0x[0-9a-f]+|@\\(nil\\)"), "");
}

// print_ir_list writes to stderr, so the text is collected there and cleaned before it is
// returned.
std::string printed_list(exec_list *list) {
  testing::internal::CaptureStderr();
  print_ir_list(list, nullptr);
  return strip_addresses(testing::internal::GetCapturedStderr());
}

// FormsFillTheirFields also reads this text and relies on its layout: the first assignment in main
// writes xw, the lookups tex, txb, txl and txd stand directly on a right-hand side in that order,
// and txf is wrapped in an i2f expression. Changing the order or nesting here means changing the
// indexes there.
const char round_trip_text[] = R"(
((declare (uniform) mat4 m)
 (declare (in) vec4 v)
 (declare (out centroid flat) vec2 o)
 (declare (uniform) sampler2D s)
 (declare (uniform) sampler2DShadow ss)
 (declare (uniform) isampler2DArray ia)
 (declare () (array float 3) a)
 (function helper
   (signature float (parameters (declare (in) float x)) ((return (var_ref x)))))
 (function main
   (signature void (parameters)
     ((declare () vec4 t)
      (declare (inout) float q)
      (assign (constant bool (1)) (xw) (var_ref t) (swiz xw (var_ref v)))
      (assign (expression bool < (swiz x (var_ref v)) (constant float (0.5))) (x)
              (array_ref (var_ref a) (constant int (1)))
              (call helper ((constant float (2)))))
      (if (expression bool ! (constant bool (0)))
        ((assign (constant bool (1)) (xy) (var_ref o) (swiz xy (var_ref t))))
        ())
      (loop () () () ()
        ((if (constant bool (1)) (break) (continue))))
      (assign (constant bool (1)) (xyzw) (var_ref t)
        (tex (var_ref s) (swiz xy (var_ref v)) (0 0 0) 1 ()))
      (assign (constant bool (1)) (xyzw) (var_ref t)
        (txb (var_ref s) (swiz xy (var_ref v)) (1 -2 0) (swiz w (var_ref v)) () (constant float (0.5))))
      (assign (constant bool (1)) (xyzw) (var_ref t)
        (txl (var_ref ss) (swiz xy (var_ref v)) (0 0 0) 1 (swiz z (var_ref v)) (constant float (2))))
      (assign (constant bool (1)) (xyzw) (var_ref t)
        (txd (var_ref s) (swiz xy (var_ref v)) (0 0 0) 1 ()
             ((swiz xy (var_ref v)) (swiz zw (var_ref v)))))
      (assign (constant bool (1)) (xyzw) (var_ref t)
        (expression vec4 i2f (txf (var_ref ia) (constant ivec3 (1 2 3)) (0 0 0) (constant int (0)))))
      (assign (constant bool (1)) (xyzw) (var_ref t)
        (expression vec4 * (var_ref m) (expression vec4 neg (var_ref v))))
      (assign (constant bool (1)) (x) (var_ref q)
        (expression float dot (var_ref t) (constant vec4 (1 2 3 4))))
      (assign (constant bool (1)) () (var_ref a)
        (constant (array float 3) ((constant float (1)) (constant float (2)) (constant float (3)))))
      (call helper ((constant float (1))))))))
)";

// The first print is the reference, not the source text, because spacing and number format differ
// between the two. Reading the printed text again has to give the same IR.
TEST_F(IrReader, ReadPrintRoundTripIsStable) {
  exec_list first;
  _vorn_glsl_parse_state *st = read(round_trip_text, &first);
  ASSERT_FALSE(st->failed) << log_of(st);
  const std::string once = printed_list(&first);

  /* Top-level declarations are read to the head, so each pass reverses
    * their order: two passes restore it. */
  std::string again = once;
  // The first print starts with a, the last variable declared. After one pass the list starts with
  // m, and after the second with a again, which is why the full comparison waits until the loop
  // has ended.
  for (int pass = 0; pass < 2; pass++) {
    exec_list list;
    state = nullptr;
    _vorn_glsl_parse_state *next = read(again.c_str(), &list);
    ASSERT_FALSE(next->failed) << log_of(next) << again;
    again = printed_list(&list);
    // From the first function onward the order does not flip, so this part of the text must match
    // after each pass.
    const size_t functions = again.find("(function");
    EXPECT_EQ(again.substr(functions), once.substr(once.find("(function")));
  }
  EXPECT_EQ(again, once);
}

// A stable round trip could still hide a field that the reader and the printer both treat wrongly,
// so this test looks at the nodes themselves.
TEST_F(IrReader, FormsFillTheirFields) {
  exec_list list;
  _vorn_glsl_parse_state *st = read(round_trip_text, &list);
  ASSERT_FALSE(st->failed) << log_of(st);

  /* Declarations come before the functions. */
  auto *head = static_cast<ir_instruction *>(list.get_head());
  EXPECT_NE(head->as_variable(), nullptr);
  // Declared as (out centroid flat): one qualifier sets the mode, one a flag and one the
  // interpolation.
  ir_variable *o = st->symtab->find_variable("o");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->mode, unsigned(ir_var_out));
  EXPECT_TRUE(o->centroid);
  EXPECT_EQ(o->interpolation, unsigned(ir_var_flat));

  ir_function *main_fn = st->symtab->find_function("main");
  ASSERT_NE(main_fn, nullptr);
  auto *sig = static_cast<ir_function_signature *>(main_fn->signatures.get_head());
  // The text has no word for builtin: the reader sets this flag itself. The signature counts as
  // defined because its body holds instructions.
  EXPECT_TRUE(sig->builtin);
  EXPECT_TRUE(sig->defined);

  ir_assignment *xw = nullptr;
  std::vector<ir_texture *> lookups;
  ir_loop *loop = nullptr;
  // Only the top level of main is walked, and only the right-hand side itself is tested for a
  // texture. The txf inside the i2f expression is therefore not collected, which leaves four
  // lookups.
  for (ir_instruction *ir : sig->body.items<ir_instruction>()) {
    if (ir_assignment *a = ir->as_assignment()) {
      if (xw == nullptr)
        xw = a;
      if (a->rhs->class_tag == ir_type_texture)
        lookups.push_back(static_cast<ir_texture *>(a->rhs));
    }
    if (ir->as_loop() != nullptr)
      loop = ir->as_loop();
  }
  ASSERT_NE(xw, nullptr);
  // Bit 0 stands for x and bit 3 for w, so (xw) gives 1 + 8 = 9.
  EXPECT_EQ(xw->write_mask, 0x9u);
  ASSERT_NE(xw->condition, nullptr);

  ASSERT_EQ(lookups.size(), 4u);
  // In tex the projector 1 means that there is none, and () means no shadow comparitor. Both are
  // stored as null, not as a constant or an empty node.
  EXPECT_EQ(lookups[0]->proj_divisor, nullptr);
  EXPECT_EQ(lookups[0]->shadow_comparitor, nullptr);
  EXPECT_EQ(lookups[0]->type, glsl_type::vec4_type);
  // The txb form has (swiz w ...) where tex has 1, so here a divisor is kept. Its offsets are (1
  // -2 0), which shows that negative ones survive.
  EXPECT_NE(lookups[1]->proj_divisor, nullptr);
  EXPECT_EQ(lookups[1]->offsets[1], -2);
  EXPECT_NE(lookups[1]->bias, nullptr);
  EXPECT_NE(lookups[2]->shadow_comparitor, nullptr);
  // The last element of txd is a pair, dPdx then dPdy. Checking the second shows that the reader
  // went through the whole pair.
  EXPECT_NE(lookups[3]->dPdy, nullptr);

  ASSERT_NE(loop, nullptr);
  // The if in the loop has break as its then list and continue as its else list. Each becomes a
  // jump node that differs only in its mode.
  auto *iff = static_cast<ir_instruction *>(loop->body.get_head())->as_if();
  ASSERT_NE(iff, nullptr);
  EXPECT_EQ(static_cast<ir_loop_jump *>(iff->then_list.get_head())->mode, ir_loop_jump_break);
  EXPECT_EQ(static_cast<ir_loop_jump *>(iff->else_list.get_head())->mode, ir_loop_jump_continue);
}

// The message is looked for anywhere in the log, because one fault can be reported at several
// levels, from the innermost form to the instruction around it.
struct error_case {
  const char *text;
  const char *message; /* expected in the log */
};

/* Wraps a body in a function so that variables are declared. */
#define BODY(stmts)                                                                     \
  "((declare (uniform) vec4 v) (declare (uniform) sampler2D s) (function f (signature " \
  "void (parameters) (" stmts "))))"

// BODY puts the statements into a void function f without parameters, after declaring v and s.
// This is why calling f with an argument finds no matching signature. The macro joins string
// literals, so its argument has to be a literal too.
TEST_F(IrReader, MalformedFormsAreReported) {
  // Each entry gets one form wrong and names the message it must cause. The body (frob) appears
  // three times to check three parts of the same log: the unknown tag, the instruction around it
  // and the line naming the function. The last entries give one signature twice, with another
  // return type, other qualifiers or a second body.
  static const error_case cases[] = {
      {"(a (b c)", "error: couldn't parse S-Expression.\n"},
      {"atom", "Expected (<instruction> ...); found an atom."},
      {"(break)", "error: Invalid instruction.\n"},
      {"(())", "Invalid instruction."},
      {"((1 2))", "expected instruction tag"},
      {"((declare (foo) float x))", "unknown qualifier: foo"},
      {"((declare ((in)) float x))", "qualifier list must contain only symbols"},
      {"((declare (in) flot x))", "invalid type: flot"},
      {"((declare in float x))", "expected a list of variable qualifiers"},
      {"((declare (in) float 3))", "expected variable name, found non-symbol"},
      {"((declare (in) float))", "expected (declare (<qualifiers>) <type> <name>)"},
      {"((declare () (array float x) a))", "found non-integer array size"},
      {"((declare () (array float) a))", "expected type (array <type> <int>)"},
      {"((declare () (array flot 2) a))", "when reading base type of array"},
      {"((declare () (foo float 2) a))", "expected (array ...) or (struct ...); found (foo ...)"},
      {"((declare () (struct x) a))", "structure types have no text form"},
      {"((declare () ((x)) a))", "expected type (array ...) or (struct ...)"},
      {"((declare () 3 a))", "expected <type> (symbol or list)"},
      {BODY("(assign (constant bool (1)) (xyzwx) (var_ref v) (var_ref v))"), "invalid write mask: xyzwx"},
      {BODY("(assign (constant bool (1)) (xq) (var_ref v) (var_ref v))"), "write mask contains invalid character: q"},
      {BODY("(assign (constant bool (1)) (1) (var_ref v) (var_ref v))"), "expected a write mask; found non-symbol"},
      {BODY("(assign (constant bool (1)) (x y) (var_ref v) (var_ref v))"), "expected () or (<write mask>)"},
      {BODY("(assign (constant bool (1)) () (var_ref v) (var_ref v))"), "non-zero write mask required."},
      {BODY("(assign (constant bool (1)) (x) (var_ref v))"),
       "expected (assign <condition> (<write mask>) <lhs> <rhs>)"},
      {BODY("(assign (frob) (x) (var_ref v) (var_ref v))"), "when reading condition of assignment"},
      {BODY("(assign (constant bool (1)) (x) (constant float (1)) (var_ref v))"),
       "when reading left-hand side of assignment"},
      {BODY("(assign (constant bool (1)) (x) ((1) 2) (var_ref v))"), "when reading left-hand side of assignment"},
      {BODY("(assign (constant bool (1)) (x) (var_ref v) (frob))"), "when reading right-hand side of assignment"},
      {BODY("(if (constant bool (1)) ())"), "expected (if <condition> (<then> ...) (<else> ...))"},
      {BODY("(if (frob) () ())"), "when reading condition of (if ...)"},
      {BODY("(loop () () () ())"), "expected (loop <counter> <from> <to> <increment> <body>)"},
      {BODY("(return)"), "expected (return <rvalue>)"},
      {BODY("(return (frob))"), "when reading return value"},
      {BODY("(frob)"), "unrecognized rvalue tag: frob"},
      {BODY("(frob)"), "error: when reading instruction\n"},
      {BODY("(var_ref nope)"), "undeclared variable: nope"},
      {BODY("(var_ref)"), "expected (var_ref <variable name>)"},
      {BODY("(array_ref (var_ref v))"), "expected (array_ref <rvalue> <index>)"},
      {BODY("(array_ref (frob) (constant int (0)))"), "when reading the subject of an array_ref"},
      {BODY("(record_ref (var_ref v))"), "expected (record_ref <rvalue> <field>)"},
      {BODY("(record_ref (frob) x)"), "when reading the subject of a record_ref"},
      {BODY("(record_ref (var_ref v) 1)"), "expected (record_ref ... <field name>)"},
      {BODY("(swiz x)"), "expected (swiz <swizzle> <rvalue>)"},
      {BODY("(swiz 1 (var_ref v))"), "expected a valid swizzle; found non-symbol"},
      {BODY("(swiz xyzwx (var_ref v))"), "expected a valid swizzle; found xyzwx"},
      {BODY("(swiz xa (var_ref v))"), "invalid swizzle"},
      {BODY("(expression float +)"), "expected (expression <type> <operator> <operand> [<operand>])"},
      {BODY("(expression float + (var_ref v))"), "expected (expression <type> + <operand>  <operand>)"},
      {BODY("(expression float neg (var_ref v) (var_ref v))"), "expected (expression <type> neg <operand>)"},
      {BODY("(expression float 3 (var_ref v))"), "expected operator, found non-symbol"},
      {BODY("(expression float frob (var_ref v))"), "invalid operator: frob"},
      {BODY("(expression float neg (frob))"), "when reading first operand of neg"},
      {BODY("(expression float + (var_ref v) (frob))"), "when reading second operand of +"},
      {BODY("(call f)"), "expected (call <name> (<param> ...))"},
      {BODY("(call nope ())"), "found call to undefined function nope"},
      {BODY("(call f ((frob)))"), "when reading parameter to function call"},
      {BODY("(call f ((var_ref v)))"), "couldn't find matching signature for function f"},
      {BODY("(constant float)"), "expected (constant <type> (...))"},
      {BODY("(constant float (a))"), "expected numbers"},
      {BODY("(constant int (1.5))"), "expected integers"},
      {BODY("(constant sampler2D (1))"), "unsupported constant type"},
      {BODY("(constant vec4 (1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17))"), "expected at most 16 numbers"},
      {BODY("(constant (array float 2) ((constant float (1))))"), "expected exactly 2 array elements, given 1"},
      {BODY("(constant (array float 1) (1))"), "expected (constant ...) array element"},
      {BODY("(tex (var_ref s))"), "invalid list size in (tex ...)"},
      {BODY("(txf (var_ref s) (var_ref v) (0 0 0) 1 2)"), "invalid list size in (txf ...)"},
      {BODY("(tex (frob) (var_ref v) (0 0 0) 1 ())"), "when reading sampler in (tex ...)"},
      {BODY("(tex (var_ref s) (frob) (0 0 0) 1 ())"), "when reading coordinate in (tex ...)"},
      {BODY("(tex (var_ref s) (var_ref v) (0 0) 1 ())"), "expected (<int> <int> <int>)"},
      {BODY("(tex (var_ref s) (var_ref v) (0 0 0.5) 1 ())"), "expected (<int> <int> <int>)"},
      {BODY("(tex (var_ref s) (var_ref v) (0 0 0) 2 ())"), "when reading projective divide in (tex ..)"},
      {BODY("(tex (var_ref s) (var_ref v) (0 0 0) 1 x)"), "shadow comparitor must be a list"},
      {BODY("(tex (var_ref s) (var_ref v) (0 0 0) 1 (frob))"), "when reading shadow comparitor in (tex ..)"},
      {BODY("(txb (var_ref s) (var_ref v) (0 0 0) 1 () (frob))"), "when reading LOD bias in (txb ...)"},
      {BODY("(txl (var_ref s) (var_ref v) (0 0 0) 1 () (frob))"), "when reading LOD in (txl ...)"},
      {BODY("(txf (var_ref s) (var_ref v) (0 0 0) (frob))"), "when reading LOD in (txf ...)"},
      {BODY("(txd (var_ref s) (var_ref v) (0 0 0) 1 () ((var_ref v)))"), "expected (dPdx dPdy) in (txd ...)"},
      {BODY("(txd (var_ref s) (var_ref v) (0 0 0) 1 () ((frob) (var_ref v)))"), "when reading dPdx in (txd ...)"},
      {BODY("(txd (var_ref s) (var_ref v) (0 0 0) 1 () ((var_ref v) (frob)))"), "when reading dPdy in (txd ...)"},
      {BODY("(frob)"), "In function f:\nerror: unrecognized rvalue tag: frob\n"},
      {"((function f))", "Expected (function <name> (signature ...) ...)"},
      {"((function 1 (signature void (parameters) ())))", "Expected (function <name> ...)"},
      {"((function f x))", "Expected (function (signature ...) ...)"},
      {"((function f (sig)))", "Expected (signature ...)"},
      {"((function f (signature void (parameters))))",
       "Expected (signature <type> (parameters ...) (<instruction> ...))"},
      {"((function f (signature void x ())))", "Expected (signature <type> (parameters ...) (<instruction> ...))"},
      {"((function f (signature void (params) ())))", "Expected (parameters ...)"},
      {"((function f (signature void (parameters) ()) (signature float (parameters) ())))",
       "function `f' return type doesn't match prototype"},
      {"((function f (signature void (parameters (declare (in) float x)) ())"
       " (signature void (parameters (declare (out) float x)) ())))",
       "function `f' parameter `x' qualifiers don't match prototype"},
      {"((function f (signature void (parameters) ((return (constant float (1)))))"
       " (signature void (parameters) ((return (constant float (1)))))))",
       "function f redefined"},
  };
  for (const error_case &c : cases) {
    SCOPED_TRACE(c.text);
    // Most cases declare the same names, so they must not share a symbol table. A fresh log also
    // keeps a message of an earlier case from satisfying a later one.
    state = nullptr;
    exec_list list;
    _vorn_glsl_parse_state *st = read(c.text, &list);
    EXPECT_TRUE(st->failed);
    EXPECT_NE(log_of(st).find(c.message), std::string::npos) << log_of(st);
  }
}

TEST_F(IrReader, ErrorsQuoteTheirContext) {
  exec_list list;
  _vorn_glsl_parse_state *st = read("((declare (bogus) float x))", &list);
  // The quoted context is the offending symbol, not the whole declaration, indented by three
  // blanks and followed by an empty line.
  EXPECT_EQ(log_of(st), "error: unknown qualifier: bogus\n...in this context:\n   bogus\n\n");
  EXPECT_EQ(stdout_text, "");
  EXPECT_TRUE(list.is_empty());

  /* A long context is quoted in part. */
  std::string text = "((assign";
  // Adds 10000 characters, far more than the log may hold according to the size check below.
  for (int i = 0; i < 5000; i++)
    text += " x";
  text += "))";
  state = nullptr;
  st = read(text.c_str(), &list);
  const std::string log = log_of(st);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the log begins with this text.
  EXPECT_EQ(log.rfind("error: expected (assign <condition> (<write mask>) <lhs> <rhs>)\n"
                      "...in this context:\n   (assign x x x",
                      0),
            0u)
      << log.substr(0, 200);
  EXPECT_LT(log.size(), 1200u);
  // The last five characters are the three dots of the cut and the two line breaks that end a
  // context.
  EXPECT_EQ(log.substr(log.size() - 5), "...\n\n");
  EXPECT_EQ(stdout_text, "");
}

/* The reader refuses text nested past the limit with a message and reads
 * anything up to it, however the forms nest. */
TEST_F(IrReader, NestingLimit) {
  /* The instruction list, the assignment and the constant's value list
    * take four levels around the chain of negations. */
  auto chain = [](unsigned negations) {
    // The declaration gives the assignment a variable to write to, so that only the depth can make
    // the text fail.
    std::string text = "((declare (out) float o) (assign (constant bool (1)) (x) (var_ref o) ";
    for (unsigned i = 0; i < negations; i++)
      text += "(expression float neg ";
    text += "(constant float (1))";
    // Closes the negations only. The two parentheses added in the return close the assignment and
    // the instruction list.
    text += std::string(negations, ')');
    return text + "))";
  };
  exec_list list;
  // The list and the assignment are levels 1 and 2, n negations follow, then the constant at n + 3
  // and its value list at n + 4. With n four below the limit, the deepest list sits exactly on it.
  _vorn_glsl_parse_state *st = read(chain(S_EXPRESSION_MAX_DEPTH - 4).c_str(), &list);
  EXPECT_FALSE(st->failed) << log_of(st).substr(0, 200);
  EXPECT_EQ(list.length(), 2u);

  // The reason from the S-expression layer is logged first, then the general message of the IR
  // reader. The log is compared as a whole, so nothing else may be added.
  const char refused[] =
      "error: S-expression nested deeper than 1000 levels.\n"
      "error: couldn't parse S-Expression.\n";
  // The first count is one level too many, the second far beyond the limit. The u suffix is needed
  // because a braced list in a range-based for must have elements of one type.
  for (unsigned negations : {S_EXPRESSION_MAX_DEPTH - 3, 200000u}) {
    SCOPED_TRACE(negations);
    state = nullptr;
    exec_list refused_list;
    st = read(chain(negations).c_str(), &refused_list);
    EXPECT_TRUE(st->failed);
    EXPECT_EQ(log_of(st), refused);
    EXPECT_TRUE(refused_list.is_empty());
    EXPECT_EQ(stdout_text, "");
  }
}

// Items one and three fail. The error sets the failed flag for good, but the two declarations are
// still entered in the symbol table and the list.
TEST_F(IrReader, FailingItemsAreSkippedAndReadingGoesOn) {
  exec_list list;
  _vorn_glsl_parse_state *st = read(
      "((frob) (declare (in) float a) (if (frob) () ()) "
      "(declare (in) float b))",
      &list);
  EXPECT_TRUE(st->failed);
  EXPECT_NE(st->symtab->find_variable("a"), nullptr);
  EXPECT_NE(st->symtab->find_variable("b"), nullptr);
  EXPECT_EQ(list.length(), 2u);
}

TEST_F(IrReader, BreakOutsideALoopIsInvalid) {
  exec_list list;
  // The body becomes the list (break), the same text that the round trip uses as the then list of
  // an if inside a loop. Here no loop surrounds it, so it is refused.
  _vorn_glsl_parse_state *st = read(BODY("break"), &list);
  EXPECT_NE(log_of(st).find("Invalid instruction."), std::string::npos);
}

TEST_F(IrReader, BodiesWithoutPrototypeAreIgnoredUnlessScanning) {
  exec_list list;
  // Stored in the member so that both reads work on one symbol table and the second finds g.
  state = fresh_state();
  // An empty body only declares the signature. The second read can still supply a body without the
  // error for a redefined function.
  read("((function g (signature float (parameters) ())))", &list, true);
  ASSERT_FALSE(state->failed) << log_of(state);
  ASSERT_EQ(list.length(), 1u);
  // Fetched before the second read on purpose: the checks below show that this same function
  // object receives the body.
  ir_function *g = state->symtab->find_function("g");

  /* A body for the declared signature fills it; one for an unknown
    * overload is dropped; the function is not listed again. */
  exec_list more;
  // With scanning off, only signatures that are already known can take a body. The overload with a
  // float parameter is new, so it is passed over, and that is not an error.
  read(
      "((function g (signature float (parameters) ((return (constant float (1)))))"
      " (signature float (parameters (declare (in) float x)) ((return (var_ref x))))))",
      &more, false);
  ASSERT_FALSE(state->failed) << log_of(state);
  EXPECT_TRUE(more.is_empty());
  ASSERT_EQ(g->signatures.length(), 1u);
  auto *sig = static_cast<ir_function_signature *>(g->signatures.get_head());
  EXPECT_TRUE(sig->defined);
  EXPECT_EQ(sig->body.length(), 1u);
}

// The scan adds prototypes function by function. Meeting a function that already exists ends it
// after that function's signatures have been added.
TEST_F(IrReader, PrototypeScanEndsAtAFunctionThatExists) {
  exec_list list;
  state = fresh_state();
  read("((function g (signature float (parameters) ())))", &list, true);
  exec_list more;
  // The same kind of overload that was dropped without scanning is given to g here, followed by a
  // function h that is new to the symbol table.
  read(
      "((function g (signature float (parameters (declare (in) float x)) ()))"
      " (function h (signature float (parameters) ())))",
      &more, true);
  EXPECT_FALSE(state->failed);
  /* g gains the new overload, then the scan stops before h. */
  ir_function *g = state->symtab->find_function("g");
  EXPECT_EQ(g->signatures.length(), 2u);
  /* The instruction pass after the scan creates h but drops its body. */
  ir_function *h = state->symtab->find_function("h");
  ASSERT_NE(h, nullptr);
  // The body of h has no prototype to attach to, since the scan never got that far, so h is left
  // without signatures.
  EXPECT_TRUE(h->signatures.is_empty());
  // Only h is new to the program. g is already listed from the first read and must not appear in a
  // second list.
  ASSERT_EQ(more.length(), 1u);
  EXPECT_EQ(more.get_head(), h);
}

}  // namespace

/* Overload matching and expression flattening. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_expression_flattening.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// Fixture for choosing among the overloads of one function. A test adds signatures to f, builds an
// argument list and compares the pointer returned by the lookup with the one it got when adding
// the overload.
class SignatureMatching : public IrTest {
 protected:
  using param = std::pair<const glsl_type *, ir_variable_mode>;

  /* Adds an overload with the given parameters. */
  ir_function_signature *overload(std::initializer_list<param> params) {
    auto *sig = new (ctx) ir_function_signature(glsl_type::void_type);
    for (const param &p : params)
      sig->parameters.push_tail(var(p.first, "p", p.second));
    // The link is set in both directions: the signature names its function, and the function lists
    // the signature. Appending at the tail makes the order of the calls the order in which the
    // lookup meets the overloads.
    sig->function = f;
    f->signatures.push_tail(sig);
    return sig;
  }
  ir_function_signature *overload_in(std::initializer_list<const glsl_type *> types) {
    // The signature is already in f's list at this point with no parameters. They are appended
    // through the pointer afterwards, so no lookup may run in between.
    auto *sig = overload({});
    for (const glsl_type *t : types)
      sig->parameters.push_tail(var(t, "p", ir_var_in));
    return sig;
  }
  /* Actual arguments: dereferences of variables of these types. */
  exec_list *actuals(std::initializer_list<const glsl_type *> types) {
    // Each call makes a new list and new nodes, because a node can be linked into only one list at
    // a time.
    auto *list = new (ctx) exec_list;
    for (const glsl_type *t : types)
      list->push_tail(deref(var(t, "a")));
    return list;
  }

  void SetUp() override {
    // The base set-up runs before anything here is allocated from ctx.
    IrTest::SetUp();
    f = new (ctx) ir_function("f");
  }

  // The function that overload() adds to. A test may replace it to start again with an empty
  // overload set.
  ir_function *f = nullptr;
};

const glsl_type *const float_t = glsl_type::float_type;
const glsl_type *const int_t = glsl_type::int_type;
const glsl_type *const uint_t = glsl_type::uint_type;
const glsl_type *const bool_t = glsl_type::bool_type;
const glsl_type *const vec2_t = glsl_type::vec2_type;

TEST_F(SignatureMatching, ExactBeatsConvertibleAndTwoConvertiblesAreAmbiguous) {
  ir_function_signature *by_float = overload_in({float_t});
  ir_function_signature *by_int = overload_in({int_t});

  EXPECT_EQ(f->best_signature(actuals({int_t})), by_int);
  EXPECT_EQ(f->best_signature(actuals({float_t})), by_float);
  // The int overload does not compete, since uint has no conversion to int. That leaves a single
  // candidate and no ambiguity.
  EXPECT_EQ(f->best_signature(actuals({uint_t})), by_float) << "uint converts to float only";
  EXPECT_EQ(f->best_signature(actuals({bool_t})), nullptr) << "bool converts to nothing";
  EXPECT_EQ(f->best_signature(actuals({vec2_t})), nullptr);
  EXPECT_EQ(f->best_signature(actuals({})), nullptr);
  // The argument count must match exactly: neither zero nor two arguments fit these one-parameter
  // overloads.
  EXPECT_EQ(f->best_signature(actuals({int_t, int_t})), nullptr);
}

TEST_F(SignatureMatching, ALaterExactMatchWinsOverEarlierConvertibleOnes) {
  overload_in({float_t, float_t});
  overload_in({float_t, int_t});
  // For (int, int) the first overload needs two conversions and the second needs one, so both are
  // usable. The search must therefore not stop at the first usable overload but go on to the end
  // of the list.
  ir_function_signature *exact = overload_in({int_t, int_t});
  EXPECT_EQ(f->best_signature(actuals({int_t, int_t})), exact);
}

TEST_F(SignatureMatching, EquallyGoodConversionsAreAmbiguous) {
  overload_in({float_t, int_t});
  overload_in({int_t, float_t});
  // Each overload needs exactly one conversion, so neither is better. A tie gives null, the same
  // result as no match at all, and the caller cannot tell the two apart from the pointer.
  EXPECT_EQ(f->best_signature(actuals({int_t, int_t})), nullptr);
  // Adding an exact match settles the earlier tie, because an exact match outranks convertible
  // ones however many there are.
  ir_function_signature *better = overload_in({int_t, int_t});
  EXPECT_EQ(f->best_signature(actuals({int_t, int_t})), better);
}

TEST_F(SignatureMatching, FloatParametersTakeIntegersOfTheirShape) {
  ir_function_signature *scalar = overload_in({float_t});
  ir_function_signature *vector = overload_in({vec2_t});
  EXPECT_EQ(f->best_signature(actuals({int_t})), scalar);
  EXPECT_EQ(f->best_signature(actuals({bool_t})), nullptr);
  // The conversion changes only the base type, never the number of components: ivec2 and uvec2
  // reach the vec2 overload, while a vec3 or mat2 finds nothing.
  EXPECT_EQ(f->best_signature(actuals({type_named("ivec2")})), vector);
  EXPECT_EQ(f->best_signature(actuals({type_named("uvec2")})), vector);
  EXPECT_EQ(f->best_signature(actuals({type_named("bvec2")})), nullptr);
  EXPECT_EQ(f->best_signature(actuals({glsl_type::vec3_type})), nullptr);
  EXPECT_EQ(f->best_signature(actuals({glsl_type::mat2_type})), nullptr);
}

TEST_F(SignatureMatching, ConversionsPerParameterKind) {
  struct Row {
    const char *what;
    const glsl_type *parameter;
    ir_variable_mode mode;
    const glsl_type *argument;
    bool binds;
  };
  const glsl_type *floats3 = glsl_type::array_of(float_t, 3);
  const glsl_type *ints3 = glsl_type::array_of(int_t, 3);
  const glsl_type *floats4 = glsl_type::array_of(float_t, 4);
  static const glsl_record_field fields[] = {{glsl_type::float_type, "x"}};
  // The two records have identical fields and differ only in name. The table expects them not to
  // match, so structures are matched by type identity and not by layout.
  const glsl_type *s1 = glsl_type::record_of(fields, 1, "S1");
  const glsl_type *s2 = glsl_type::record_of(fields, 1, "S2");
  // The only conversion is from int or uint to float, and the direction follows the data. An in
  // argument is converted to the parameter's type, while an out parameter is converted to the
  // argument's type on return. So an out int can go to a float variable, but an out float cannot
  // go to an int. An inout parameter would need both directions at once, so it requires equal
  // types. Arrays, samplers and structures are never converted.
  const Row rows[] = {
      {"in int from uint", int_t, ir_var_in, uint_t, false},
      {"in uint from int", uint_t, ir_var_in, int_t, false},
      {"in float from uint", float_t, ir_var_in, uint_t, true},
      {"in int from float", int_t, ir_var_in, float_t, false},
      {"in int from bool", int_t, ir_var_in, bool_t, false},
      {"in bool from int", bool_t, ir_var_in, int_t, false},
      {"in bvec2 from bvec2", type_named("bvec2"), ir_var_in, type_named("bvec2"), true},
      {"in ivec2 from uvec2", type_named("ivec2"), ir_var_in, type_named("uvec2"), false},
      {"in ivec2 from ivec3", type_named("ivec2"), ir_var_in, type_named("ivec3"), false},
      {"in mat2 from mat2", glsl_type::mat2_type, ir_var_in, glsl_type::mat2_type, true},
      {"in mat2 from vec4", glsl_type::mat2_type, ir_var_in, glsl_type::vec4_type, false},
      {"out float to an int variable", float_t, ir_var_out, int_t, false},
      {"out int to a float variable", int_t, ir_var_out, float_t, true},
      {"inout the same type", float_t, ir_var_inout, float_t, true},
      {"inout float from int", float_t, ir_var_inout, int_t, false},
      {"inout int from float", int_t, ir_var_inout, float_t, false},
      {"in array of the same type", floats3, ir_var_in, floats3, true},
      {"in array of another element type", floats3, ir_var_in, ints3, false},
      {"in array of another length", floats3, ir_var_in, floats4, false},
      {"in array from a scalar", floats3, ir_var_in, float_t, false},
      {"in sampler from the same sampler", type_named("sampler2D"), ir_var_in, type_named("sampler2D"), true},
      {"in sampler from another sampler", type_named("sampler2D"), ir_var_in, type_named("sampler3D"), false},
      {"in structure from the same structure", s1, ir_var_in, s1, true},
      {"in structure from another structure", s1, ir_var_in, s2, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // A new function per row leaves exactly one candidate. Without it, overloads from earlier rows
    // could bind the argument or make it ambiguous.
    f = new (ctx) ir_function("f");
    ir_function_signature *sig = overload({{r.parameter, r.mode}});
    EXPECT_EQ(f->best_signature(actuals({r.argument})), r.binds ? sig : nullptr);
  }
}

TEST_F(SignatureMatching, ScoresAddUpOverParameters) {
  ir_function_signature *ff = overload_in({float_t, float_t});
  ir_function_signature *fi = overload_in({float_t, int_t});
  EXPECT_EQ(f->best_signature(actuals({float_t, int_t})), fi);
  EXPECT_EQ(f->best_signature(actuals({float_t, float_t})), ff);
  // Conversions are counted over the whole list: (int, int) costs ff two conversions and fi only
  // one, because its second parameter is exact.
  EXPECT_EQ(f->best_signature(actuals({int_t, int_t})), fi) << "one conversion beats two";
  // Here fi would have to turn a float into an int, which rules it out however well its first
  // parameter fits, so ff wins with one conversion.
  EXPECT_EQ(f->best_signature(actuals({int_t, float_t})), ff);
  // One argument that cannot be converted rejects an overload, even though the first argument
  // matches exactly.
  EXPECT_EQ(f->best_signature(actuals({float_t, bool_t})), nullptr);
}

TEST_F(SignatureMatching, ParameterOfANonParameterModeIsABug) {
  // The threadsafe style starts the test program again for the death check instead of only forking
  // the running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  overload({{float_t, ir_var_auto}});
  // The pattern is the signature of the matching function as it appears in the assertion message,
  // so changing that function's name or parameters breaks this test. In builds with NDEBUG the
  // macro just runs the statement and expects no death.
  EXPECT_DEBUG_DEATH(f->best_signature(actuals({float_t})),
                     "int parameter_lists_match\\(const exec_list\\*, const exec_list\\*\\)");
}

TEST_F(SignatureMatching, ExactSignatureComparesTypeObjects) {
  ir_function_signature *fi = overload_in({float_t, int_t});
  ir_function_signature *ff = overload_in({float_t, float_t});
  ir_function_signature *none = overload_in({});

  // fi was added first and also starts with a float, so a comparison that stopped after the first
  // parameter would return the wrong overload.
  EXPECT_EQ(f->exact_signature(actuals({float_t, float_t})), ff) << "skips the first";
  EXPECT_EQ(f->exact_signature(actuals({float_t, int_t})), fi);
  // A uint would convert to float, but no conversion is considered here, and int and uint are
  // different type objects.
  EXPECT_EQ(f->exact_signature(actuals({float_t, uint_t})), nullptr);
  EXPECT_EQ(f->exact_signature(actuals({float_t})), nullptr);
  // An empty argument list matches the overload without parameters, so null still means that
  // nothing was found.
  EXPECT_EQ(f->exact_signature(actuals({})), none);

  // This list holds variables where the others hold dereferences, so the lookup can rely only on
  // what both kinds of node share, their type. The mode is ignored too: y is an out parameter and
  // still matches an in parameter.
  exec_list params;
  params.push_tail(var(float_t, "x", ir_var_in));
  params.push_tail(var(float_t, "y", ir_var_out));
  EXPECT_EQ(f->exact_signature(&params), ff) << "a list of parameter declarations";
}

/* ---- flattening ---- */

bool is_product(ir_rvalue *ir) {
  ir_expression *e = ir->as_expression();
  return e != nullptr && e->operation == ir_binop_mul;
}

// Fixture for the pass that moves chosen subexpressions into temporaries. Tests put statements
// into a function inside program, run the pass on program and then inspect the function's body.
class Flattening : public IrTest {
 protected:
  ir_expression *mul(ir_rvalue *a, ir_rvalue *b) { return new (ctx) ir_expression(ir_binop_mul, a, b); }
  ir_expression *add(ir_rvalue *a, ir_rvalue *b) { return new (ctx) ir_expression(ir_binop_add, a, b); }

  /* A function "main" holding the statements; returns its body. */
  exec_list *in_function(std::initializer_list<ir_instruction *> statements) {
    auto *f = new (ctx) ir_function("main");
    auto *sig = new (ctx) ir_function_signature(glsl_type::void_type);
    sig->function = f;
    f->signatures.push_tail(sig);
    for (ir_instruction *ir : statements)
      sig->body.push_tail(ir);
    // The pass is given program, so the function must be linked in here for its body to be
    // reached.
    program.push_tail(f);
    return &sig->body;
  }

  // Copies the list into a vector so that tests can index statements by position. It is a snapshot
  // and has to be taken after the pass has run.
  static std::vector<ir_instruction *> items(exec_list *list) {
    std::vector<ir_instruction *> out;
    for (ir_instruction *ir : list->items<ir_instruction>())
      out.push_back(ir);
    return out;
  }

  /* The statement at `i` is `flattening_tmp = <an expression>`; returns the
    * temporary, which must be declared just before. */
  static ir_variable *temporary_assigned_at(const std::vector<ir_instruction *> &body, size_t i) {
    // The index must be at least 1. For 0 the subtraction wraps to a huge value, and at() throws
    // instead of reading outside the vector.
    auto *decl = body.at(i - 1)->as_variable();
    auto *assign = body.at(i)->as_assignment();
    EXPECT_NE(decl, nullptr);
    EXPECT_NE(assign, nullptr);
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // pointer. The failures are recorded above, and this return keeps the checks below from
    // dereferencing null.
    if (decl == nullptr || assign == nullptr)
      return nullptr;
    EXPECT_STREQ(decl->name, "flattening_tmp");
    EXPECT_EQ(decl->mode, unsigned(ir_var_temporary));
    EXPECT_EQ(assign->lhs->as_dereference_variable()->variable, decl);
    EXPECT_EQ(assign->condition, nullptr);
    // The mask has one bit per component and must cover them all: a vec2 gives (1 << 2) - 1 = 3, a
    // float gives 1.
    EXPECT_EQ(assign->write_mask, (1u << decl->type->vector_elements) - 1);
    return decl;
  }

  exec_list program;
};

TEST_F(Flattening, OperandsAreAssignedBeforeTheStatementInOrder) {
  ir_variable *a = var(glsl_type::vec2_type, "a");
  ir_variable *b = var(glsl_type::vec2_type, "b");
  ir_variable *x = var(glsl_type::vec2_type, "x");
  ir_expression *left = mul(deref(a), deref(b));
  ir_expression *right = mul(deref(b), deref(a));
  auto *stmt = new (ctx) ir_assignment(deref(x), add(left, right), nullptr);
  exec_list *body = in_function({stmt});

  do_expression_flatten(&program, is_product);

  const std::vector<ir_instruction *> got = items(body);
  // Each of the two products adds a declaration and an assignment in front of the original
  // statement, so 2 * 2 + 1 = 5. The assignments land at indices 1 and 3.
  ASSERT_EQ(got.size(), 5u);
  ir_variable *t0 = temporary_assigned_at(got, 1);
  ir_variable *t1 = temporary_assigned_at(got, 3);
  ASSERT_NE(t0, nullptr);
  ASSERT_NE(t1, nullptr);
  EXPECT_NE(t0, t1);
  // The product node itself becomes the right-hand side of the new assignment. It is moved, not
  // cloned, so pointers held to it stay meaningful.
  EXPECT_EQ(got[1]->as_assignment()->rhs, left);
  EXPECT_EQ(got[3]->as_assignment()->rhs, right);
  EXPECT_EQ(t0->type, glsl_type::vec2_type);
  // The temporary is allocated in the same ralloc context as the expression it replaces and so
  // lives as long as that expression.
  EXPECT_EQ(ralloc_parent(t0), ralloc_parent(left));
  EXPECT_EQ(got[4], stmt);
  ir_expression *sum = stmt->rhs->as_expression();
  EXPECT_EQ(sum->operands[0]->as_dereference_variable()->variable, t0);
  EXPECT_EQ(sum->operands[1]->as_dereference_variable()->variable, t1);
  EXPECT_NE(sum->operands[0], got[1]->as_assignment()->lhs) << "a dereference of its own";
}

TEST_F(Flattening, InnerValuesComeFirst) {
  ir_variable *a = var(glsl_type::float_type, "a");
  ir_variable *x = var(glsl_type::float_type, "x");
  ir_expression *inner = mul(deref(a), deref(a));
  // Both nodes satisfy the predicate and one is an operand of the other, so the order in which
  // they are extracted matters.
  ir_expression *outer = mul(inner, deref(a));
  auto *stmt = new (ctx) ir_assignment(deref(x), outer, nullptr);
  exec_list *body = in_function({stmt});

  do_expression_flatten(&program, is_product);

  const std::vector<ir_instruction *> got = items(body);
  ASSERT_EQ(got.size(), 5u);
  ir_variable *t_inner = temporary_assigned_at(got, 1);
  ir_variable *t_outer = temporary_assigned_at(got, 3);
  ASSERT_NE(t_outer, nullptr);
  EXPECT_EQ(got[1]->as_assignment()->rhs, inner);
  EXPECT_EQ(got[3]->as_assignment()->rhs, outer);
  // The outer product is assigned after the inner one and reads its temporary. The opposite order
  // would use t_inner before it had a value.
  EXPECT_EQ(outer->operands[0]->as_dereference_variable()->variable, t_inner);
  EXPECT_EQ(stmt->rhs->as_dereference_variable()->variable, t_outer);
}

TEST_F(Flattening, NestedListsInsertBeforeTheirOwnStatement) {
  ir_variable *a = var(glsl_type::float_type, "a");
  ir_variable *x = var(glsl_type::float_type, "x");
  // The bool type is passed explicitly because the type derived for a less-than would be float,
  // that of its operands, and not a condition type.
  auto *branch =
      new (ctx) ir_if(new (ctx) ir_expression(ir_binop_less, glsl_type::bool_type, mul(deref(a), deref(a)), deref(x)));
  auto *inside = new (ctx) ir_assignment(deref(x), mul(deref(x), deref(a)), nullptr);
  branch->then_list.push_tail(inside);
  exec_list *body = in_function({branch});

  do_expression_flatten(&program, is_product);

  const std::vector<ir_instruction *> got = items(body);
  ASSERT_EQ(got.size(), 3u) << "the condition's temporary goes before the if";
  temporary_assigned_at(got, 1);
  EXPECT_EQ(got[2], branch);
  const std::vector<ir_instruction *> then = items(&branch->then_list);
  ASSERT_EQ(then.size(), 3u);
  // The product inside the branch stays inside it. Placed before the if, it would be evaluated
  // even when the branch is not taken.
  temporary_assigned_at(then, 1);
  EXPECT_EQ(then[2], inside);
}

TEST_F(Flattening, TopLevelStatementsAndOtherValuesStay) {
  ir_variable *a = var(glsl_type::float_type, "a");
  ir_expression *product = mul(deref(a), deref(a));
  auto *top = new (ctx) ir_assignment(deref(a), product, nullptr);
  // This assignment sits directly in the program list, next to the function and outside any body.
  // It satisfies the predicate but must be left alone.
  program.push_tail(top);
  ir_expression *sum = add(deref(a), deref(a));
  auto *stmt = new (ctx) ir_assignment(deref(a), sum, nullptr);
  exec_list *body = in_function({stmt});

  do_expression_flatten(&program, is_product);

  EXPECT_EQ(top->rhs, product) << "no statement to insert before";
  // The two entries are the top-level assignment and the function, so no temporary was added at
  // this level either.
  EXPECT_EQ(program.length(), 2u);
  EXPECT_EQ(body->length(), 1u);
  // An addition is not accepted by is_product, so the statement keeps the same expression node.
  EXPECT_EQ(stmt->rhs, sum);
}

}  // namespace

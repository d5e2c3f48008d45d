/*
 * Checks which IR nodes fold to constants and to what values, through evaluate_constant on
 * expressions, swizzles, dereferences and calls to built-in functions. Most tests are tables of
 * operands and a wanted constant: a `run` method builds one node per row, folds it and compares
 * the outcome with same_constant, a null result meaning that the node does not fold.
 * ConstantFolding selects the operation by opcode, BuiltinFolding by function name. The other
 * tests build their nodes by hand, because they look at ownership, at the identity of the returned
 * constant, or at operands that are not constant.
 */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "ir_value_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The constant helpers take doubles for every base type. A double holds each 32-bit signed or
// unsigned integer exactly, so these limits reach the integer constants without rounding.
constexpr double int_min = -2147483648.0;
constexpr double int_max = 2147483647.0;
constexpr double uint_max = 4294967295.0;

class ConstantFolding : public IrValueTest {
 protected:
  // One row of a table. The expression needs a type even when no result is wanted, so a row with a
  // null `want` must name one in `type`.
  struct Case {
    const char *what;
    int op;
    ir_constant *a;
    ir_constant *b;                  /* null: unary */
    ir_constant *want;               /* null: not constant; its type is the expression's */
    const glsl_type *type = nullptr; /* when `want` is null */
  };

  // Builds and folds one expression per row. The type is taken from the wanted constant, so a row
  // also fixes the result's shape: two bools wanted means a bvec2 expression. A row with neither
  // `want` nor `type` stops the table at that point.
  void run(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const glsl_type *type = c.want ? c.want->type : c.type;
      ASSERT_NE(type, nullptr);
      auto *e = new (ctx) ir_expression(c.op, type, c.a, c.b);
      EXPECT_TRUE(same_constant(e->evaluate_constant(), c.want));
    }
  }
};

// Operations apply per component, except for `any`, which reduces to one bool. Negating the most
// negative int gives 2147483648, which does not fit and wraps back to the same value; abs keeps it
// for the same reason. An integer reciprocal truncates, so 1/2 is 0 and 1/-1 is -1, and a zero
// operand gives 0 even for floats. By contrast, rsq of 0 is infinite.
TEST_F(ConstantFolding, UnaryOperations) {
  // u2f of 4294967295 gives 4294967296 because a float has 24 significant bits and rounds up.
  // fract subtracts the floor, so -1.25 gives -1.25 + 2 = 0.75. NaN is not equal to zero and so
  // converts to true, while f2i and sign turn it into 0. Derivatives of a constant are 0. In the
  // last rows nothing folds, either because of the operation itself (round_even, noise) or because
  // of the operand's base type.
  run({
      {"~ int", ir_unop_bit_not, I({5, -1}), nullptr, I({-6, 0})},
      {"~ uint", ir_unop_bit_not, U({0}), nullptr, U({uint_max})},
      {"! bvec2", ir_unop_logic_not, B({1, 0}), nullptr, B({0, 1})},
      {"neg int, the most negative wraps to itself", ir_unop_neg, I({3, int_min}), nullptr, I({-3, int_min})},
      {"neg uint wraps", ir_unop_neg, U({1}), nullptr, U({uint_max})},
      {"neg float", ir_unop_neg, F({2, 0}), nullptr, F({-2, -0.0})},
      {"abs int, the most negative stays", ir_unop_abs, I({-3, int_min}), nullptr, I({3, int_min})},
      {"abs float", ir_unop_abs, F({-0.5, -0.0}), nullptr, F({0.5, 0})},
      {"abs uint unchanged", ir_unop_abs, U({uint_max}), nullptr, U({uint_max})},
      {"sign int", ir_unop_sign, I({-5, 0, 9}), nullptr, I({-1, 0, 1})},
      {"sign float, NaN gives 0", ir_unop_sign, F({-2, 0, 3, nan}), nullptr, F({-1, 0, 1, 0})},
      {"sign uint", ir_unop_sign, U({0, 4}), nullptr, U({0, 1})},
      {"rcp int of 0 is 0", ir_unop_rcp, I({0, 2, -1, int_min}), nullptr, I({0, 0, -1, 0})},
      {"rcp uint", ir_unop_rcp, U({0, 1}), nullptr, U({0, 1})},
      {"rcp float of 0 is 0", ir_unop_rcp, F({4, 0, -0.0}), nullptr, F({0.25, 0, 0})},
      {"rsq", ir_unop_rsq, F({4, 0}), nullptr, F({0.5, inf})},
      {"sqrt", ir_unop_sqrt, F({9, -1}), nullptr, F({3, nan})},
      {"exp", ir_unop_exp, F({0}), nullptr, F({1})},
      {"log", ir_unop_log, F({1, 0}), nullptr, F({0, -inf})},
      {"exp2", ir_unop_exp2, F({3}), nullptr, F({8})},
      {"log2", ir_unop_log2, F({8}), nullptr, F({3})},
      {"f2i truncates", ir_unop_f2i, F({2.7, -2.7}), nullptr, I({2, -2})},
      {"f2i saturates, NaN gives 0", ir_unop_f2i, F({3e9, -3e9, nan}), nullptr, I({int_max, int_min, 0})},
      {"i2f", ir_unop_i2f, I({-3}), nullptr, F({-3})},
      {"u2f", ir_unop_u2f, U({uint_max}), nullptr, F({4294967296.0})},
      {"f2b", ir_unop_f2b, F({0, -0.0, 0.5, nan}), nullptr, B({0, 0, 1, 1})},
      {"b2f", ir_unop_b2f, B({1, 0}), nullptr, F({1, 0})},
      {"i2b", ir_unop_i2b, I({0, -7}), nullptr, B({0, 1})},
      {"b2i", ir_unop_b2i, B({1, 0}), nullptr, I({1, 0})},
      {"any true", ir_unop_any, B({0, 1, 0}), nullptr, B({1})},
      {"any false", ir_unop_any, B({0, 0}), nullptr, B({0})},
      {"trunc", ir_unop_trunc, F({-1.5, 1.5}), nullptr, F({-1, 1})},
      {"ceil", ir_unop_ceil, F({-1.5, 1.5}), nullptr, F({-1, 2})},
      {"floor", ir_unop_floor, F({-1.5, 1.5}), nullptr, F({-2, 1})},
      {"fract float", ir_unop_fract, F({-1.25, 2.5}), nullptr, F({0.75, 0.5})},
      {"fract int is 0", ir_unop_fract, I({7}), nullptr, I({0})},
      {"sin", ir_unop_sin, F({0, 1}), nullptr, F({0, std::sin(1.0f)})},
      {"cos", ir_unop_cos, F({0, 1}), nullptr, F({1, std::cos(1.0f)})},
      {"sin_reduced folds as sin", ir_unop_sin_reduced, F({1}), nullptr, F({std::sin(1.0f)})},
      {"cos_reduced folds as cos", ir_unop_cos_reduced, F({1}), nullptr, F({std::cos(1.0f)})},
      {"dFdx", ir_unop_dFdx, F({3, 4}), nullptr, F({0, 0})},
      {"dFdy", ir_unop_dFdy, F({3}), nullptr, F({0})},
      {"round_even does not fold", ir_unop_round_even, F({1.5}), nullptr, nullptr, glsl_type::float_type},
      {"noise does not fold", ir_unop_noise, F({1.5}), nullptr, nullptr, glsl_type::float_type},
      {"neg of a bool does not fold", ir_unop_neg, B({1}), nullptr, nullptr, glsl_type::bool_type},
      {"sqrt of an int does not fold", ir_unop_sqrt, I({4}), nullptr, nullptr, glsl_type::int_type},
      {"f2i of an int does not fold", ir_unop_f2i, I({4}), nullptr, nullptr, glsl_type::int_type},
  });
}

// Integer results keep the low 32 bits: 65536 * 65536 is 2^32 and leaves 0, and -65536 * 32768 is
// -2^31, the most negative int. Integer division and remainder by zero give 0, while float
// division follows IEEE with infinities and NaN. The quotient of the most negative int and -1 does
// not fit, so that pair needs its own care in both division and remainder.
TEST_F(ConstantFolding, ArithmeticWrapsAndDivisionByZeroIsZero) {
  // A scalar on either side is paired with each component of the other operand. The two remainders
  // differ in sign: int -7 % 3 is -1, following the dividend, while float -7 % 3 is -7 - 3 *
  // floor(-7 / 3) = -7 + 9 = 2. Operands of different base types do not fold.
  run({
      {"int + wraps", ir_binop_add, I({int_max}), I({1}), I({int_min})},
      {"vec2 + float broadcasts", ir_binop_add, F({1, 2}), F({10}), F({11, 12})},
      {"float + vec2 broadcasts", ir_binop_add, F({10}), F({1, 2}), F({11, 12})},
      {"uint - wraps", ir_binop_sub, U({0}), U({1}), U({uint_max})},
      {"int - wraps", ir_binop_sub, I({int_min}), I({1}), I({int_max})},
      {"int * wraps", ir_binop_mul, I({65536, -65536}), I({65536, 32768}), I({0, int_min})},
      {"vec2 * vec2 per component", ir_binop_mul, F({2, 3}), F({4, 5}), F({8, 15})},
      {"ivec2 * int", ir_binop_mul, I({2, 3}), I({-1}), I({-2, -3})},
      {"int / 0 is 0", ir_binop_div, I({7, -7}), I({0, 0}), I({0, 0})},
      {"int / truncates", ir_binop_div, I({-7, 7}), I({2, -2}), I({-3, -3})},
      {"most negative int / -1 wraps", ir_binop_div, I({int_min}), I({-1}), I({int_min})},
      {"uint / 0 is 0", ir_binop_div, U({7, 7}), U({0, 2}), U({0, 3})},
      {"float / 0 is infinite", ir_binop_div, F({1, -1, 0}), F({0}), F({inf, -inf, nan})},
      {"int % 0 is 0", ir_binop_mod, I({7}), I({0}), I({0})},
      {"int % takes the dividend's sign", ir_binop_mod, I({-7, 7}), I({3, -3}), I({-1, 1})},
      {"most negative int % -1 is 0", ir_binop_mod, I({int_min}), I({-1}), I({0})},
      {"uint %", ir_binop_mod, U({7, 7}), U({3, 0}), U({1, 0})},
      {"float % floors", ir_binop_mod, F({-7, 7}), F({3}), F({2, 1})},
      {"min int", ir_binop_min, I({-1, 5}), I({1}), I({-1, 1})},
      {"min uint is unsigned", ir_binop_min, U({uint_max, 0}), U({1, 1}), U({1, 0})},
      {"max float broadcast", ir_binop_max, F({0.5}), F({-1, 2}), F({0.5, 2})},
      {"max int", ir_binop_max, I({-1}), I({-2}), I({-1})},
      {"pow", ir_binop_pow, F({2, 9}), F({10, 0.5}), F({1024, 3})},
      {"pow of a vector by a scalar broadcasts", ir_binop_pow, F({2, 3}), F({2}), F({4, 9})},
      {"+ of bools does not fold", ir_binop_add, B({1}), B({1}), nullptr, glsl_type::bool_type},
      {"+ of int and float does not fold", ir_binop_add, I({1}), F({1}), nullptr, glsl_type::int_type},
  });
}

// One multiply opcode covers several products, and the operand shapes decide which is meant.
// Matrix with vector or matrix is the linear algebra product; with a scalar it works per
// component.
TEST_F(ConstantFolding, MatrixProducts) {
  /* Column-major: mat2(1, 2, 3, 4) has columns (1, 2) and (3, 4). */
  ir_constant *m = M(2, 2, {1, 2, 3, 4});
  // M takes columns, rows, then the values column by column. With `m`, the product m * (5, 6) is
  // (23, 34), but (5, 6) * m is (17, 39), so swapping the sides would be noticed. The 3-column,
  // 2-row matrix has columns (1, 2), (3, 4) and (5, 6), which sum to (9, 12). Sizes that are not
  // square show up rows and columns taken the wrong way round.
  run({
      {"mat2 * vec2", ir_binop_mul, m, F({5, 6}), F({1 * 5 + 3 * 6, 2 * 5 + 4 * 6})},
      {"vec2 * mat2 is a row vector product", ir_binop_mul, F({5, 6}), m, F({5 * 1 + 6 * 2, 5 * 3 + 6 * 4})},
      {"mat2 * mat2", ir_binop_mul, m, M(2, 2, {5, 6, 7, 8}),
       M(2, 2, {1 * 5 + 3 * 6, 2 * 5 + 4 * 6, 1 * 7 + 3 * 8, 2 * 7 + 4 * 8})},
      {"mat3x2 * vec3", ir_binop_mul, M(3, 2, {1, 2, 3, 4, 5, 6}), F({1, 1, 1}), F({9, 12})},
      {"mat2x3 * mat3x2 is a mat3", ir_binop_mul, M(2, 3, {1, 0, 0, 0, 1, 0}), M(3, 2, {1, 2, 3, 4, 5, 6}),
       M(3, 3, {1, 2, 0, 3, 4, 0, 5, 6, 0})},
      {"mat2 * float per component", ir_binop_mul, m, F({2}), M(2, 2, {2, 4, 6, 8})},
      {"float * mat2 per component", ir_binop_mul, F({2}), m, M(2, 2, {2, 4, 6, 8})},
  });
}

// Ordered comparisons and the plain == and != give one bool per component; all_equal and
// any_nequal reduce the whole operand to a single bool.
TEST_F(ConstantFolding, ComparisonsAndLogic) {
  ir_constant *v13 = F({1, 3});
  ir_constant *v22 = F({2, 2});
  // The same bits order differently by type: -1 < 1 holds for int, while 4294967295 < 1 fails for
  // uint. Zero equals negative zero, and NaN is not equal even to itself. The dot product is 4 +
  // 10 + 18 = 32. Ordering does not fold for bools, and the logical operations and dot do not fold
  // for ints.
  run({
      {"<", ir_binop_less, v13, v22, B({1, 0})},
      {">", ir_binop_greater, v13, v22, B({0, 1})},
      {"<=", ir_binop_lequal, F({1, 2, 3}), F({2, 2, 2}), B({1, 1, 0})},
      {">=", ir_binop_gequal, F({1, 2, 3}), F({2, 2, 2}), B({0, 1, 1})},
      {"< int is signed", ir_binop_less, I({-1}), I({1}), B({1})},
      {"< uint is unsigned", ir_binop_less, U({uint_max}), U({1}), B({0})},
      {"< of bools does not fold", ir_binop_less, B({0}), B({1}), nullptr, glsl_type::bool_type},
      {"== bvec2", ir_binop_equal, B({1, 0}), B({1, 0}), B({1, 1})},
      {"== float: 0 equals -0, NaN nothing", ir_binop_equal, F({0, nan}), F({-0.0, nan}), B({1, 0})},
      {"!= int", ir_binop_nequal, I({1, 2}), I({1, 3}), B({0, 1})},
      {"all_equal", ir_binop_all_equal, F({1, 2}), F({1, 2}), B({1})},
      {"all_equal differing", ir_binop_all_equal, F({1, 2}), F({1, 3}), B({0})},
      {"any_nequal", ir_binop_any_nequal, I({1, 2}), I({1, 3}), B({1})},
      {"&&", ir_binop_logic_and, B({1, 1, 0}), B({1, 0, 0}), B({1, 0, 0})},
      {"^^", ir_binop_logic_xor, B({1, 1, 0}), B({1, 0, 0}), B({0, 1, 0})},
      {"||", ir_binop_logic_or, B({1, 0, 0}), B({0, 0, 1}), B({1, 0, 1})},
      {"&& of ints does not fold", ir_binop_logic_and, I({1}), I({1}), nullptr, glsl_type::int_type},
      {"dot", ir_binop_dot, F({1, 2, 3}), F({4, 5, 6}), F({32})},
      {"dot of ints does not fold", ir_binop_dot, I({1}), I({1}), nullptr, glsl_type::int_type},
  });
}

// Only the low five bits of a shift count matter: 33 acts as 1, 32 as 0, 36 as 4 and -1 as 31. So
// 1 << -1 sets the sign bit, and uint_max >> 36 is uint_max >> 4 = 268435455. A right shift copies
// the sign for int (-8 >> 1 is -4, int_min >> 31 is -1) and brings in zeros for uint. The count
// may be an int for a uint value; the result has the value's type.
TEST_F(ConstantFolding, ShiftsAndBitwiseOperations) {
  run({
      {"<< count modulo 32", ir_binop_lshift, I({1, 1}), I({33, 32}), I({2, 1})},
      {"<< into the sign bit", ir_binop_lshift, I({-1, 1}), I({31, -1}), I({int_min, int_min})},
      {">> int is arithmetic", ir_binop_rshift, I({-8, int_min}), I({1, 31}), I({-4, -1})},
      {">> uint is logical", ir_binop_rshift, U({2147483648.0, uint_max}), U({31, 36}), U({1, 268435455})},
      {"uint << int count", ir_binop_lshift, U({1}), I({4}), U({16})},
      {"<< of floats does not fold", ir_binop_lshift, F({1}), I({1}), nullptr, glsl_type::float_type},
      {"& int", ir_binop_bit_and, I({12, -1}), I({10}), I({8, 10})},
      {"^ uint", ir_binop_bit_xor, U({12}), U({10}), U({6})},
      {"| int", ir_binop_bit_or, I({12}), I({3}), I({15})},
      {"& of floats does not fold", ir_binop_bit_and, F({1}), F({1}), nullptr, glsl_type::float_type},
  });
}

// Each operand supplies one component, in order, and the vector's size tells how many of the four
// are used; the rest are null and must not be read.
TEST_F(ConstantFolding, VectorFromScalars) {
  const glsl_type *bvec2 = type_named("bvec2");
  auto *b = new (ctx) ir_expression(ir_quadop_vector, bvec2, B({1}), B({0}), nullptr, nullptr);
  EXPECT_TRUE(same_constant(b->evaluate_constant(), B({1, 0})));
  auto *v = new (ctx) ir_expression(ir_quadop_vector, glsl_type::vec3_type, F({1}), F({-2}), F({0.5}), nullptr);
  EXPECT_TRUE(same_constant(v->evaluate_constant(), F({1, -2, 0.5})));
}

// One operand without a constant value is enough to stop folding, even though the other is a
// constant.
TEST_F(ConstantFolding, WhatIsNotConstant) {
  ir_variable *x = var(glsl_type::float_type, "x");
  auto *non_constant = new (ctx) ir_expression(ir_binop_add, glsl_type::float_type, F({1}), deref(x));
  EXPECT_EQ(non_constant->evaluate_constant(), nullptr);

  // The operand is constant and neg folds for floats, so the error type alone has to prevent a
  // result.
  auto *error = new (ctx) ir_expression(ir_unop_neg, glsl_type::error_type, F({1}));
  EXPECT_EQ(error->evaluate_constant(), nullptr);

  // An opcode past the last known one must give null, so the value cannot be trusted as an index
  // or assumed to match a case.
  auto *beyond = new (ctx) ir_expression(ir_last_opcode + 1, glsl_type::float_type, F({1}), F({1}));
  EXPECT_EQ(beyond->evaluate_constant(), nullptr);
}

// Arrays fold only as wholes in the two reducing comparisons, which give a single bool and not one
// per element. Addition, which folds for vectors of the same floats, gives null here.
TEST_F(ConstantFolding, ArraysCompareWholeAndFoldNothingElse) {
  const glsl_type *arr = glsl_type::array_of(glsl_type::float_type, 2);
  auto array_of = [&](double a, double b) {
    exec_list list;
    list.push_tail(F({a}));
    list.push_tail(F({b}));
    return new (ctx) ir_constant(arr, &list);
  };
  auto *eq = new (ctx) ir_expression(ir_binop_all_equal, glsl_type::bool_type, array_of(1, 2), array_of(1, 2));
  EXPECT_TRUE(same_constant(eq->evaluate_constant(), B({1})));
  auto *ne = new (ctx) ir_expression(ir_binop_any_nequal, glsl_type::bool_type, array_of(1, 2), array_of(1, 3));
  EXPECT_TRUE(same_constant(ne->evaluate_constant(), B({1})));
  auto *add = new (ctx) ir_expression(ir_binop_add, arr, array_of(1, 2), array_of(1, 2));
  EXPECT_EQ(add->evaluate_constant(), nullptr);
}

// The result is a sibling of the expression, not its child, so it stays valid when the expression
// alone is freed. The separate context makes the expression's parent distinguishable from `ctx`.
TEST_F(ConstantFolding, ResultLivesUnderTheExpressionsParent) {
  void *other = ralloc_new_context(ctx);
  auto *e = new (other) ir_expression(ir_unop_neg, glsl_type::float_type, F({1}));
  ir_constant *c = e->evaluate_constant();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ralloc_parent(c), other);
}

/* ---- swizzles and dereferences ---- */

TEST_F(ConstantFolding, SwizzlePicksSourceComponents) {
  // Selectors 3, 0, 0 with a count of 3 pick (4, 1, 1); the fourth selector is beyond the count
  // and plays no part. A component may be read more than once.
  auto *s = new (ctx) ir_swizzle(F({1, 2, 3, 4}), 3, 0, 0, 0, 3);
  EXPECT_TRUE(same_constant(s->evaluate_constant(), F({4, 1, 1})));
  auto *bs = new (ctx) ir_swizzle(B({1, 0}), 1, 0, 0, 0, 2);
  EXPECT_TRUE(same_constant(bs->evaluate_constant(), B({0, 1})));
  // The swizzle itself is valid, but the variable below it has no constant value, so there is
  // nothing to pick from.
  auto *of_variable = new (ctx) ir_swizzle(deref(var(glsl_type::vec2_type, "v")), 0, 0, 0, 0, 1);
  EXPECT_EQ(of_variable->evaluate_constant(), nullptr);
}

// Each evaluation of a dereference returns a new constant, so changing one result leaves both the
// variable's stored value and earlier results alone.
TEST_F(ConstantFolding, ConstVariablesYieldFreshCopiesUniformsNothing) {
  void *decl_ctx = ralloc_new_context(ctx);
  auto *k = new (decl_ctx) ir_variable(glsl_type::vec2_type, "k", ir_var_auto);
  k->const_value = F({1, 2});
  ir_dereference_variable *d = deref(k);
  ir_constant *first = d->evaluate_constant();
  ir_constant *second = d->evaluate_constant();
  EXPECT_TRUE(same_constant(first, k->const_value));
  EXPECT_NE(first, k->const_value);
  EXPECT_NE(first, second);
  // The copy goes under the variable's parent, not under that of the dereference; the variable was
  // given its own context so that the two can be told apart.
  EXPECT_EQ(ralloc_parent(first), decl_ctx);

  ir_variable *u = var(glsl_type::float_type, "u", ir_var_uniform);
  // A stored value is not enough: the uniform mode keeps the dereference from folding, as the
  // program must read the value supplied at run time.
  u->const_value = F({3});
  EXPECT_EQ(deref(u)->evaluate_constant(), nullptr);
  EXPECT_EQ(deref(var(glsl_type::float_type, "plain"))->evaluate_constant(), nullptr);
  // A dereference without a variable gives null instead of reading through the missing pointer.
  EXPECT_EQ(deref(nullptr)->evaluate_constant(), nullptr);
}

// Out-of-range indices are treated by type. For a matrix or a vector the dereference does not
// fold, while for an array the index is clamped to the nearest end: in {10, 20, 30}, index -3
// reads 10 and index 99 reads 30.
TEST_F(ConstantFolding, ArrayIndexing) {
  ir_variable *m = var(glsl_type::mat2_type, "m");
  m->const_value = M(2, 2, {1, 2, 3, 4});
  ir_variable *v = var(glsl_type::vec3_type, "v");
  v->const_value = F({5, 6, 7});
  const glsl_type *arr = glsl_type::array_of(glsl_type::int_type, 3);
  ir_variable *a = var(arr, "a");
  exec_list elements;
  for (double x : {10, 20, 30})
    elements.push_tail(I({x}));
  a->const_value = new (ctx) ir_constant(arr, &elements);

  // A null `want` stands for an index that must leave the dereference unfolded.
  struct Row {
    const char *what;
    ir_variable *of;
    int index;
    ir_constant *want;
  };
  const Row rows[] = {
      {"matrix column", m, 1, F({3, 4})},
      {"matrix column out of range", m, 2, nullptr},
      {"vector component", v, 2, F({7})},
      {"vector component out of range", v, 3, nullptr},
      {"vector component negative", v, -1, nullptr},
      {"array element", a, 1, I({20})},
      {"array index below reads the first", a, -3, I({10})},
      {"array index beyond reads the last", a, 99, I({30})},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    auto *d = new (ctx) ir_dereference_array(deref(r.of), I({double(r.index)}));
    ir_constant *c = d->evaluate_constant();
    EXPECT_TRUE(same_constant(c, r.want));
    // Of the three, only the array stores its elements as constants of their own, which could be
    // handed back directly. The check makes sure that the caller gets a copy, also for the clamped
    // indices.
    if (c != nullptr && r.of == a) {
      EXPECT_NE(c, a->const_value->array_element_at(r.index)) << "a copy of the element";
    }
  }
  // The vector is constant but the index is not, so the element cannot be chosen.
  ir_variable *i = var(glsl_type::int_type, "i");
  EXPECT_EQ((new (ctx) ir_dereference_array(deref(v), deref(i)))->evaluate_constant(), nullptr);
}

// Unlike an array element, a record field is returned as the very constant stored in the record. A
// caller therefore shares it with the record and must clone it before changing it.
TEST_F(ConstantFolding, RecordFieldIsTheFieldConstantItself) {
  static const glsl_record_field fields[] = {{glsl_type::float_type, "a"}, {glsl_type::vec2_type, "b"}};
  const glsl_type *s = glsl_type::record_of(fields, 2, "S");
  exec_list values;
  values.push_tail(F({1}));
  // Kept in a variable so that its address can be compared with the result. It is the second value
  // because "b" is the second field.
  ir_constant *b = F({2, 3});
  values.push_tail(b);
  auto *value = new (ctx) ir_constant(s, &values);
  auto *d = new (ctx) ir_dereference_record(value, "b");
  EXPECT_EQ(d->evaluate_constant(), b);
}

/* ---- built-in calls ---- */

class BuiltinFolding : public IrValueTest {
 protected:
  // One built-in call. `name` serves both as the label in failure output and, up to its first
  // space or comma, as the name of the called function.
  struct Case {
    const char *name; /* the function name, then what the case shows */
    std::vector<ir_constant *> args;
    ir_constant *want;               /* null: not constant */
    const glsl_type *type = nullptr; /* when `want` is null */
  };

  // Folds one call per row. The type is not checked first as in ConstantFolding, so a row with a
  // null `want` has to supply `type` itself.
  void run(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      ir_call *call = call_of(c);
      EXPECT_TRUE(same_constant(call->evaluate_constant(), c.want));
    }
  }

  // Makes a fresh function and signature for each call, with the return type taken from the wanted
  // constant. The signature gets no parameters and no body, so folding has only the name, the flag
  // and the actual arguments to go by.
  ir_call *call_of(const Case &c) {
    const std::string text = c.name;
    // "clamp with two arguments" becomes "clamp". A name without a space or comma is used whole,
    // since substr then runs to the end of the string.
    auto *f = new (ctx) ir_function(text.substr(0, text.find_first_of(" ,")).c_str());
    auto *sig = new (ctx) ir_function_signature(c.want ? c.want->type : c.type);
    // Required for folding: a call to a function of the same name without this flag does not fold.
    sig->builtin = true;
    sig->function = f;
    exec_list list;
    // The constants are linked into the list as they are, so one constant must not be listed twice
    // in a row's arguments.
    for (ir_constant *a : c.args)
      list.push_tail(a);
    return new (ctx) ir_call(sig, &list);
  }
};

// These names lead to the same results as the matching opcodes, including the scalar broadcast of
// max and min and the floored remainder, where mod(-7, 3) is 2. `all` and `any` reduce a bool
// vector to one bool.
TEST_F(BuiltinFolding, OperationsByName) {
  run({
      {"abs", {F({-2, 3})}, F({2, 3})},
      {"ceil", {F({1.25})}, F({2})},
      {"cos", {F({0})}, F({1})},
      {"exp", {F({0})}, F({1})},
      {"exp2", {F({4})}, F({16})},
      {"floor", {F({-0.5})}, F({-1})},
      {"fract", {F({1.75})}, F({0.75})},
      {"inversesqrt", {F({16})}, F({0.25})},
      {"log", {F({1})}, F({0})},
      {"log2", {F({0.5})}, F({-1})},
      {"not", {B({1, 0})}, B({0, 1})},
      {"sign", {I({-4})}, I({-1})},
      {"sin", {F({0})}, F({0})},
      {"sqrt", {F({2.25})}, F({1.5})},
      {"max", {F({1, 5}), F({3})}, F({3, 5})},
      {"min", {I({1, 5}), I({3})}, I({1, 3})},
      {"mod", {F({-7}), F({3})}, F({2})},
      {"pow", {F({3}), F({2})}, F({9})},
      {"all", {B({1, 1, 0})}, B({0})},
      {"all", {B({1, 1})}, B({1})},
      {"any", {B({0, 0, 1})}, B({1})},
  });
}

TEST_F(BuiltinFolding, LibraryFunctionsPerComponent) {
  /* Read at run time, so the expected values come from the same library
    * functions as the folder's rather than from the compiler's own. */
  volatile float input = 0.5f;
  const float x = input;
  // acosh needs an argument of at least 1, hence 2 * x + 1, which is 2 for x = 0.5. atan depends
  // on the argument count: with two it is atan2(y, x), and the signs pick the quadrant, so (1, -1)
  // gives 3/4 pi and (-1, -1) gives -3/4 pi. For degrees, the expected value first rounds pi to
  // float, multiplies in double and rounds once more, because the argument is stored as a float.
  run({
      {"acos", {F({x, 1})}, F({std::acos(x), 0})},
      {"acosh", {F({2 * x + 1})}, F({std::acosh(2 * x + 1)})},
      {"asin", {F({x})}, F({std::asin(x)})},
      {"asinh", {F({x})}, F({std::asinh(x)})},
      {"atanh", {F({x})}, F({std::atanh(x)})},
      {"cosh", {F({x})}, F({std::cosh(x)})},
      {"sinh", {F({x})}, F({std::sinh(x)})},
      {"tan", {F({x})}, F({std::tan(x)})},
      {"tanh", {F({x})}, F({std::tanh(x)})},
      {"atan", {F({x})}, F({std::atan(x)})},
      {"atan", {F({1, -1}), F({-1, -1})}, F({std::atan2(1.0f, -1.0f), std::atan2(-1.0f, -1.0f)})},
      {"dFdx", {F({1, 2})}, F({0, 0})},
      {"dFdy", {F({1})}, F({0})},
      {"fwidth", {F({1})}, F({0})},
      {"degrees", {F({3.14159265358979})}, F({float(double(float(3.14159265358979)) * 57.29577951308232)})},
      {"radians", {F({180})}, F({float(180.0 * 0.017453292519943295)})},
      {"acos of an int does not fold", {I({1})}, nullptr, glsl_type::int_type},
  });
}

// Scalars among the arguments apply to each component, as in clamp, mix and smoothstep.
// Zero-length and equal-edge inputs have fixed results, so a division by zero does not put NaN
// into the constant.
TEST_F(BuiltinFolding, GeometryAndComparisons) {
  // The weight 0.25 turns 0..10 into 2.5 and 10..20 into 12.5, while a true bool picks the second
  // value. outerProduct scales (1, 2) by 3, 4 and 5 to give the columns. reflect is (1, -1) + 2 *
  // (0, 1) = (1, 1). For the total reflection, 1 - 1.5² * (1 - 0.6²) = 1 - 1.44 is negative, so no
  // refracted ray exists. smoothstep at 0.5 is 0.25 * (3 - 1) = 0.5. step gives 1 when the value
  // equals the edge.
  run({
      {"clamp float", {F({-1, 0.5, 2}), F({0}), F({1})}, F({0, 0.5, 1})},
      {"clamp int vectors", {I({-5, 5}), I({-1, 0}), I({1, 3})}, I({-1, 3})},
      {"clamp uint", {U({uint_max}), U({1}), U({7})}, U({7})},
      {"cross", {F({1, 0, 0}), F({0, 1, 0})}, F({0, 0, 1})},
      {"cross", {F({1, 2, 3}), F({4, 5, 6})}, F({-3, 6, -3})},
      {"distance", {F({1, 1}), F({4, 5})}, F({5})},
      {"length", {F({3, 4})}, F({5})},
      {"dot", {F({1, 2}), F({3, 4})}, F({11})},
      {"equal", {F({1, 2}), F({1, 3})}, B({1, 0})},
      {"equal bools", {B({1, 0}), B({1, 1})}, B({1, 0})},
      {"notEqual", {I({1, 2}), I({1, 3})}, B({0, 1})},
      {"greaterThan", {U({uint_max}), U({1})}, B({1})},
      {"greaterThanEqual", {I({-1, 2}), I({1, 2})}, B({0, 1})},
      {"lessThan", {F({1, 3}), F({2, 2})}, B({1, 0})},
      {"lessThanEqual", {F({2, 3}), F({2, 2})}, B({1, 0})},
      {"lessThan of bools does not fold", {B({0}), B({1})}, nullptr, glsl_type::bool_type},
      {"matrixCompMult", {M(2, 2, {1, 2, 3, 4}), M(2, 2, {2, 2, 2, 2})}, M(2, 2, {2, 4, 6, 8})},
      {"mix float, scalar weight", {F({0, 10}), F({10, 20}), F({0.25})}, F({2.5, 12.5})},
      {"mix float, vector weight", {F({0, 10}), F({10, 20}), F({0, 1})}, F({0, 20})},
      {"mix by bools", {F({1, 2}), F({3, 4}), B({1, 0})}, F({3, 2})},
      {"normalize", {F({3, 4})}, F({0.6f, 0.8f})},
      {"normalize of zero is zero", {F({0, 0, 0})}, F({0, 0, 0})},
      {"outerProduct", {F({1, 2}), F({3, 4, 5})}, M(3, 2, {3, 6, 4, 8, 5, 10})},
      {"reflect", {F({1, -1}), F({0, 1})}, F({1, 1})},
      {"refract straight through", {F({0, -1}), F({0, 1}), F({1})}, F({0, -1})},
      {"refract with total internal reflection is zero", {F({0.8f, -0.6f}), F({0, 1}), F({1.5})}, F({0, 0})},
      {"smoothstep", {F({0}), F({1}), F({-1, 0.5, 2})}, F({0, 0.5, 1})},
      {"smoothstep with equal edges is 0", {F({1}), F({1}), F({0.5})}, F({0})},
      {"step", {F({0.5}), F({0, 0.5, 1})}, F({0, 1, 1})},
      {"step vector edge", {F({1, 0}), F({0.5, 0.5})}, F({0, 1})},
      {"transpose", {M(2, 3, {1, 2, 3, 4, 5, 6})}, M(3, 2, {1, 4, 2, 5, 3, 6})},
  });
}

// The dot product of the second and third arguments decides: below zero the first argument is
// returned as the same object, otherwise a negated constant is made. A caller that changes the
// result could thus change the call's argument.
TEST_F(BuiltinFolding, FaceforwardReturnsTheFirstArgumentItselfWhenFacing) {
  ir_constant *n = F({0, 1});
  // The dot product is -1 here. The last value in the braces is not a result to compare with; it
  // only gives call_of the return type.
  ir_call *facing = call_of({"faceforward", {n, F({0, -1}), F({0, 1})}, F({0, 0})});
  EXPECT_EQ(facing->evaluate_constant(), n);
  // The dot product is 1, so the first argument is negated, and its zero component becomes
  // negative zero.
  ir_call *away = call_of({"faceforward", {F({0, 1}), F({0, 1}), F({0, 1})}, F({0, 0})});
  EXPECT_TRUE(same_constant(away->evaluate_constant(), F({-0.0, -1})));
  // A NaN dot product is not less than zero, so this case takes the negating path.
  ir_call *nan_dot = call_of({"faceforward", {F({1, 1}), F({nan, 0}), F({1, 0})}, F({0, 0})});
  EXPECT_TRUE(same_constant(nan_dot->evaluate_constant(), F({-1, -1})));
}

// A call folds only when its name is known and its argument count fits; a known name with a
// missing or surplus argument gives null.
TEST_F(BuiltinFolding, WhatIsNotFolded) {
  run({
      {"unknown", {F({1})}, nullptr, glsl_type::float_type},
      {"texture2D", {F({1})}, nullptr, glsl_type::vec4_type},
      {"clamp with two arguments", {F({1}), F({0})}, nullptr, glsl_type::float_type},
      {"abs with two arguments", {F({1}), F({0})}, nullptr, glsl_type::float_type},
  });

  // The final `false` clears the builtin flag. A user's function may be called "abs" and do
  // something else, so the name alone must not be enough.
  ir_call *user = builtin_call("abs", glsl_type::float_type, {F({-1})}, false);
  EXPECT_EQ(user->evaluate_constant(), nullptr) << "only library functions fold";
  ir_call *non_constant = builtin_call("abs", glsl_type::float_type, {deref(var(glsl_type::float_type, "x"))});
  EXPECT_EQ(non_constant->evaluate_constant(), nullptr);
  // An error call has no callee, so this has to be noticed before the function's name is looked
  // up.
  EXPECT_EQ(ir_call::make_error_call(ctx)->evaluate_constant(), nullptr);
}

}  // namespace

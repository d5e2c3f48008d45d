/*
 * Checks expressions and constants by building nodes in the fixture's ralloc context and reading
 * back their public fields. The operation tests tie opcode numbers, spellings, operand counts and
 * derived result types together. The constant tests build values from scalars, raw data, one
 * component of another constant, or a list of constants. They then check the stored words, the
 * conversions, equality and the zero/one/minus-one predicates. Most tests are tables whose rows
 * are run by one loop, with a trace naming the row that failed.
 */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

/* ---- operations ---- */

TEST(IrExpressionOperations, SpellingsRoundTripAndAreUnique) {
  // The bound is inclusive because ir_last_opcode is itself a valid operation.
  for (int op = 0; op <= ir_last_opcode; op++) {
    const char *spelling = ir_expression::operator_string(op);
    SCOPED_TRACE(spelling);
    ASSERT_NE(spelling[0], '\0');
    // Going from number to spelling and back also proves uniqueness. If two opcodes shared a
    // spelling, the lookup could return only one of their numbers and the other would fail here.
    EXPECT_EQ(ir_expression::operation_from_spelling(spelling), op);
  }
  EXPECT_EQ(ir_expression::operation_from_spelling("nonsense"), -1);
  EXPECT_EQ(ir_expression::operation_from_spelling(""), -1);
  // Both "|" and "||" are real spellings, so this shows that the lookup compares the whole string
  // and does not accept a valid prefix.
  EXPECT_EQ(ir_expression::operation_from_spelling("|||"), -1);
  EXPECT_STREQ(ir_expression::operator_string(ir_last_opcode + 1), "");
}

TEST(IrExpressionOperations, NumbersAndSpellingsOthersRelyOn) {
  struct Row {
    int op;
    const char *spelling;
    unsigned operands;
  };
  // Several rows give the opcode as a bare number on purpose. Inserting or reordering an operation
  // shifts the numbers and fails here, even though code that uses the enumerators would still
  // compile.
  const Row rows[] = {
      {0, "~", 1},
      {ir_unop_neg, "neg", 1},
      {12, "f2i", 1},
      {19, "any", 1},
      {31, "noise", 1},
      {32, "+", 2},
      {ir_binop_mod, "%", 2},
      {37, "<", 2},
      {42, "!=", 2},
      {43, "all_equal", 2},
      {49, "|", 2},
      {51, "^^", 2},
      {52, "||", 2},
      {54, "min", 2},
      {55, "max", 2},
      {56, "pow", 2},
      {ir_quadop_vector, "vector", 4},
  };
  // The named opcodes used in the table are pinned too, because their rows alone would follow a
  // renumbering without noticing it.
  EXPECT_EQ(ir_unop_neg, 2);
  EXPECT_EQ(ir_binop_mod, 36);
  EXPECT_EQ(ir_quadop_vector, 57);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.op);
    EXPECT_STREQ(ir_expression::operator_string(r.op), r.spelling);
    EXPECT_EQ(ir_expression::get_num_operands(r.op), r.operands);
  }
  // 58 is one past ir_quadop_vector and -1 is what a failed spelling lookup returns. Both give
  // zero operands, so a caller can pass an unchecked lookup result and get an empty operand range.
  EXPECT_EQ(ir_expression::get_num_operands(58), 0u);
  EXPECT_EQ(ir_expression::get_num_operands(-1), 0u);
}

TEST_F(IrTest, VectorExpressionUsesItsTypesSize) {
  auto *e = new (ctx)
      ir_expression(ir_quadop_vector, glsl_type::vec3_type, constant(1.0f), constant(2.0f), constant(3.0f), nullptr);
  // There are two counts for the vector operation. The member function goes by the result type, so
  // a vec3 has 3 operands, while the static function knows only the opcode and reports the maximum
  // of 4. Code that walks the operands of a vec3 with the static count would reach the null fourth
  // slot.
  EXPECT_EQ(e->get_num_operands(), 3u);
  EXPECT_EQ(ir_expression::get_num_operands(ir_quadop_vector), 4u);
  EXPECT_STREQ(e->operator_string(), "vector");
  EXPECT_EQ(e->operands[3], nullptr);

  auto *neg = new (ctx) ir_expression(ir_unop_neg, glsl_type::float_type, constant(1.0f));
  EXPECT_EQ(neg->get_num_operands(), 1u);
  EXPECT_EQ(neg->operands[1], nullptr);
}

TEST_F(IrTest, DerivedResultTypes) {
  // Each call declares a new variable and returns a new dereference of it, so two operands of one
  // expression are distinct nodes even when their types match.
  auto of = [&](const glsl_type *t) { return deref(var(t, "v")); };
  const glsl_type *bvec2 = type_named("bvec2");
  struct Row {
    const char *what;
    int op;
    const glsl_type *a;
    const glsl_type *b; /* null: unary */
    const glsl_type *result;
  };
  // The arithmetic rows show that a scalar operand gives way to the other one: float + vec3 and
  // vec3 + float are both vec3. With no scalar the first operand's type is used, so mat2 * vec2 is
  // typed mat2, not vec2. The logic operations need a scalar on at least one side, and two bvec2
  // operands give error_type. all_equal and any_nequal reduce to bool, whereas less keeps its
  // operands' type, so a caller wanting a bool there must pass the type explicitly.
  const Row rows[] = {
      {"neg vec3", ir_unop_neg, glsl_type::vec3_type, nullptr, glsl_type::vec3_type},
      {"any bvec2", ir_unop_any, bvec2, nullptr, glsl_type::bool_type},
      {"f2i keeps the operand's type", ir_unop_f2i, glsl_type::vec2_type, nullptr, glsl_type::vec2_type},
      {"float + vec3", ir_binop_add, glsl_type::float_type, glsl_type::vec3_type, glsl_type::vec3_type},
      {"vec3 + float", ir_binop_add, glsl_type::vec3_type, glsl_type::float_type, glsl_type::vec3_type},
      {"mat2 * vec2", ir_binop_mul, glsl_type::mat2_type, glsl_type::vec2_type, glsl_type::mat2_type},
      {"int - ivec4", ir_binop_sub, glsl_type::int_type, glsl_type::ivec4_type, glsl_type::ivec4_type},
      {"min float vec2", ir_binop_min, glsl_type::float_type, glsl_type::vec2_type, glsl_type::vec2_type},
      {"max vec2 float", ir_binop_max, glsl_type::vec2_type, glsl_type::float_type, glsl_type::vec2_type},
      {"pow", ir_binop_pow, glsl_type::vec4_type, glsl_type::vec4_type, glsl_type::vec4_type},
      {"bvec2 && bool", ir_binop_logic_and, bvec2, glsl_type::bool_type, bvec2},
      {"bool || bvec2", ir_binop_logic_or, glsl_type::bool_type, bvec2, bvec2},
      {"bvec2 && bvec2", ir_binop_logic_and, bvec2, bvec2, glsl_type::error_type},
      {"all_equal", ir_binop_all_equal, glsl_type::vec4_type, glsl_type::vec4_type, glsl_type::bool_type},
      {"any_nequal", ir_binop_any_nequal, glsl_type::ivec4_type, glsl_type::ivec4_type, glsl_type::bool_type},
      {"float < float", ir_binop_less, glsl_type::float_type, glsl_type::float_type, glsl_type::float_type},
      {"dot", ir_binop_dot, glsl_type::vec3_type, glsl_type::vec3_type, glsl_type::float_type},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    ir_rvalue *a = of(r.a);
    ir_rvalue *b = r.b ? of(r.b) : nullptr;
    // The constructor is picked by operand count, so the unary form is called without a second
    // argument and has to fill the remaining slots with null itself.
    auto *e = b ? new (ctx) ir_expression(r.op, a, b) : new (ctx) ir_expression(r.op, a);
    EXPECT_EQ(e->type, r.result);
    EXPECT_EQ(e->operation, r.op);
    EXPECT_EQ(e->operands[0], a);
    // This also covers the unary rows, where b is null and the second slot must be null as well.
    EXPECT_EQ(e->operands[1], b);
    EXPECT_EQ(e->operands[2], nullptr);
  }
}

/* ---- constants ---- */

TEST_F(IrTest, ScalarConstants) {
  ir_constant *f = constant(2.5f);
  EXPECT_EQ(f->type, glsl_type::float_type);
  EXPECT_EQ(f->value.f[0], 2.5f);
  // Reading through the unsigned view checks the raw bits, so a stray -0.0 would be caught where a
  // float comparison would accept it. Slot 0 is skipped because it holds the value.
  for (unsigned i = 1; i < 16; i++)
    EXPECT_EQ(f->value.u[i], 0u);
  EXPECT_EQ(constant(-3)->type, glsl_type::int_type);
  EXPECT_EQ(constant(-3)->value.i[0], -3);
  auto *u = new (ctx) ir_constant(7u);
  EXPECT_EQ(u->type, glsl_type::uint_type);
  EXPECT_EQ(u->value.u[0], 7u);
  EXPECT_EQ(constant(true)->type, glsl_type::bool_type);
  EXPECT_TRUE(constant(true)->value.b[0]);
  // A constant evaluates to itself: the same node comes back, not a copy, so a caller must not
  // assume that it owns a fresh one.
  EXPECT_EQ(f->evaluate_constant(), f);
  EXPECT_EQ((new (ctx) ir_constant())->type, glsl_type::error_type);
}

TEST_F(IrTest, ComponentAndDataConstructors) {
  ir_constant_data data{};
  data.f[0] = 1.0f;
  data.f[2] = 3.0f;
  // Word 15 lies far outside a vec3. It is set to show that the data constructor copies the whole
  // block whatever the type's size is.
  data.u[15] = 99;
  auto *v = new (ctx) ir_constant(glsl_type::vec3_type, &data);
  EXPECT_EQ(v->type, glsl_type::vec3_type);
  EXPECT_EQ(v->value.f[2], 3.0f);
  EXPECT_EQ(v->value.u[15], 99u); /* all 16 words copied */

  // Picking a component moves it to slot 0 of a new scalar. Component 2 of v is 3.0, so z.f[0] is
  // 3.0, and unlike the data constructor nothing else is carried over.
  auto *z = new (ctx) ir_constant(v, 2);
  EXPECT_EQ(z->type, glsl_type::float_type);
  EXPECT_EQ(z->value.f[0], 3.0f);
  EXPECT_EQ(z->value.u[1], 0u);

  // Booleans are stored in their own array view, so the component constructor has to choose the
  // view by base type. Component 1 is false between two trues, which exposes an index that is off
  // by one.
  ir_constant_data bools{};
  bools.b[0] = true;
  bools.b[1] = false;
  bools.b[2] = true;
  auto *bv = new (ctx) ir_constant(type_named("bvec3"), &bools);
  auto *b2 = new (ctx) ir_constant(bv, 2);
  EXPECT_EQ(b2->type, glsl_type::bool_type);
  EXPECT_TRUE(b2->value.b[0]);
  EXPECT_FALSE((new (ctx) ir_constant(bv, 1))->value.b[0]);
}

/* The components of a numeric constant, formatted, for compact checks. */
std::string components(const ir_constant *c) {
  std::string s;
  // The product covers scalars (1 * 1), vectors (3 * 1) and matrices (2 * 3 = 6 for a mat2x3).
  // Matrix components come out column after column, in storage order.
  const unsigned n = c->type->vector_elements * c->type->matrix_cols;
  for (unsigned i = 0; i < n; i++) {
    if (i)
      s += ' ';
    switch (c->type->base_type) {
    case GLSL_TYPE_FLOAT: {
      char buf[32];
      // %g drops trailing zeros, so 2.0f prints as "2" and the expected strings stay short.
      snprintf(buf, sizeof(buf), "%g", c->value.f[i]);
      s += buf;
      break;
    }
    case GLSL_TYPE_BOOL: s += c->value.b[i] ? "true" : "false"; break;
    case GLSL_TYPE_INT: s += std::to_string(c->value.i[i]); break;
    default: s += std::to_string(c->value.u[i]) + "u"; break;
    }
  }
  return s;
}

// Adds two builders to the fixture: one passes a list of constants to the list constructor, the
// other makes float constants directly from numbers.
class ConstantFromList : public IrTest {
 protected:
  ir_constant *build(const glsl_type *type, std::initializer_list<ir_constant *> parts) {
    // The list exists only during this call. The finished constant therefore has to reach its
    // parts in another way: arrays keep pointers to the elements, and structures take the nodes
    // into their own field list.
    exec_list list;
    for (ir_constant *c : parts)
      list.push_tail(c);
    return new (ctx) ir_constant(type, &list);
  }
  // Fills the float view only, so the type must have float components, at most 16 of them.
  // Components without a number stay zero.
  ir_constant *vec(const glsl_type *type, std::initializer_list<float> fs) {
    ir_constant_data d{};
    unsigned i = 0;
    for (float f : fs)
      d.f[i++] = f;
    return new (ctx) ir_constant(type, &d);
  }
};

TEST_F(ConstantFromList, NumericShapes) {
  const glsl_type *bvec2 = type_named("bvec2");
  const glsl_type *ivec2 = type_named("ivec2");
  struct Row {
    const char *what;
    ir_constant *c;
    const char *expected;
  };
  // A lone scalar fills a vector but only the diagonal of a matrix: mat2x3 has two columns of
  // three, giving "2 0 0 0 2 0". A matrix made from a smaller one is completed from the identity,
  // so columns (1, 2) and (3, 4) become "1 2 0 3 4 0 0 0 1" as a mat3. Otherwise components are
  // consumed in order and converted singly. Conversion to int truncates toward zero (-2.7 gives
  // -2), and conversion to bool tests for nonzero, so 0.5 is true rather than being truncated to 0
  // first.
  const Row rows[] = {
      {"vec4 from one scalar", build(glsl_type::vec4_type, {constant(2.0f)}), "2 2 2 2"},
      {"mat2 from a scalar", build(glsl_type::mat2_type, {constant(2.0f)}), "2 0 0 2"},
      {"mat2x3 from a scalar", build(glsl_type::mat2x3_type, {constant(2.0f)}), "2 0 0 0 2 0"},
      {"mat3x2 from a scalar", build(glsl_type::mat3x2_type, {constant(2.0f)}), "2 0 0 2 0 0"},
      {"mat3 from mat2", build(glsl_type::mat3_type, {vec(glsl_type::mat2_type, {1, 2, 3, 4})}), "1 2 0 3 4 0 0 0 1"},
      {"mat2 from mat3", build(glsl_type::mat2_type, {vec(glsl_type::mat3_type, {1, 2, 3, 4, 5, 6, 7, 8, 9})}),
       "1 2 4 5"},
      {"vec4 from vec2, float, float",
       build(glsl_type::vec4_type, {vec(glsl_type::vec2_type, {1, 2}), constant(3.0f), constant(4.0f)}), "1 2 3 4"},
      {"vec2 from a vec3: extras ignored", build(glsl_type::vec2_type, {vec(glsl_type::vec3_type, {5, 6, 7})}), "5 6"},
      {"mat2 from four scalars",
       build(glsl_type::mat2_type, {constant(1.0f), constant(2.0f), constant(3), constant(true)}), "1 2 3 1"},
      {"bool from 0.5", build(glsl_type::bool_type, {constant(0.5f)}), "true"},
      {"bool from 0.0", build(glsl_type::bool_type, {constant(0.0f)}), "false"},
      {"bvec2 from 0.5, 0.0", build(bvec2, {constant(0.5f), constant(0.0f)}), "true false"},
      {"bvec2 from ints", build(bvec2, {constant(0), constant(-4)}), "false true"},
      {"int from 2.7", build(glsl_type::int_type, {constant(2.7f)}), "2"},
      {"ivec2 from -2.7, true", build(ivec2, {constant(-2.7f), constant(true)}), "-2 1"},
      {"float from int and bool", build(glsl_type::vec2_type, {constant(-3), constant(false)}), "-3 0"},
      {"uvec2 from a uint scalar", build(glsl_type::uvec2_type, {new (ctx) ir_constant(9u)}), "9u 9u"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(components(r.c), r.expected);
  }
  /* Nothing is written beyond the constant's own components. */
  ir_constant *m32 = rows[3].c;
  for (unsigned i = 6; i < 16; i++)
    EXPECT_EQ(m32->value.u[i], 0u) << i;
}

TEST_F(ConstantFromList, ArraysKeepTheirElementsWhereTheyAre) {
  exec_list list;
  ir_constant *parts[4];
  for (int i = 0; i < 4; i++) {
    parts[i] = constant(float(i));
    list.push_tail(parts[i]);
  }
  auto *a = new (ctx) ir_constant(glsl_type::array_of(glsl_type::float_type, 4), &list);
  // The length is still 4 after construction, so the array constructor only reads the list and
  // leaves the nodes linked in it.
  EXPECT_EQ(list.length(), 4u);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(a->array_element_at(i), parts[i]);
  // The pointer array is a ralloc child of the constant and is released along with it.
  EXPECT_EQ(ralloc_parent(a->elements), a);
  // An index outside the array is clamped to the nearest end, so -3 yields element 0 and 99 yields
  // element 3. Only a constant that is not an array gives null.
  EXPECT_EQ(a->array_element_at(-3), parts[0]);
  EXPECT_EQ(a->array_element_at(99), parts[3]);
  EXPECT_EQ(constant(1.0f)->array_element_at(0), nullptr);
}

TEST_F(ConstantFromList, StructuresTakeTheFieldNodes) {
  const glsl_record_field fields[] = {
      {glsl_type::float_type, "a"}, {glsl_type::int_type, "b"}, {glsl_type::bool_type, "c"}};
  const glsl_type *record = glsl_type::record_of(fields, 3, "abc");
  ir_constant *a = constant(1.0f);
  ir_constant *b = constant(2);
  // The list is matched to the record's fields by position: the first node becomes "a" and the
  // second "b". The nodes are moved, not cloned, which is why the lookups below return the very
  // same pointers.
  auto *s = build(record, {a, b});
  EXPECT_EQ(s->fields.length(), 2u);
  EXPECT_EQ(s->field_constant_named("a"), a);
  EXPECT_EQ(s->field_constant_named("b"), b);
  EXPECT_EQ(s->field_constant_named("c"), nullptr); /* list shorter than the fields */
  EXPECT_EQ(s->field_constant_named("d"), nullptr);
}

TEST_F(IrTest, MakeZero) {
  // A context separate from ctx shows that the node is allocated from the argument and not from
  // wherever the type or the test lives.
  void *other = ralloc_new_context(ctx);
  ir_constant *z = ir_constant::make_zero(other, glsl_type::mat4_type);
  EXPECT_EQ(ralloc_parent(z), other);
  EXPECT_EQ(z->type, glsl_type::mat4_type);
  for (unsigned i = 0; i < 16; i++)
    EXPECT_EQ(z->value.u[i], 0u);
  EXPECT_TRUE(z->fields.is_empty());
  EXPECT_EQ(z->elements, nullptr);
}

TEST_F(IrTest, ComponentConversions) {
  struct Row {
    const char *what;
    ir_constant *c;
    unsigned as_uint;
    int as_int;
    float as_float;
    bool as_bool;
  };
  auto *u = new (ctx) ir_constant(4000000000u);
  // Floats truncate toward zero, so -2.75 gives -2, and the unsigned result has the same bits as
  // that -2. The value 1e20 exceeds the unsigned range and saturates to 0xffffffff, which reads as
  // -1 when taken as an int. NaN converts to 0 but is true as a bool, because it does not compare
  // equal to zero. 4000000000 is exactly representable as a float, so that row needs no tolerance.
  const Row rows[] = {
      {"2.75", constant(2.75f), 2u, 2, 2.75f, true},
      {"-2.75", constant(-2.75f), unsigned(-2), -2, -2.75f, true},
      {"0.0", constant(0.0f), 0u, 0, 0.0f, false},
      {"-0.0", constant(-0.0f), 0u, 0, -0.0f, false},
      {"-7", constant(-7), unsigned(-7), -7, -7.0f, true},
      {"4000000000u", u, 4000000000u, int(4000000000u), 4000000000.0f, true},
      {"true", constant(true), 1u, 1, 1.0f, true},
      {"false", constant(false), 0u, 0, 0.0f, false},
      {"1e20 saturates", constant(1e20f), 0xffffffffu, -1, 1e20f, true},
      {"NaN", constant(std::numeric_limits<float>::quiet_NaN()), 0u, 0, 0.0f, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.c->component_as_uint(0), r.as_uint);
    EXPECT_EQ(r.c->component_as_int(0), r.as_int);
    // NaN compares unequal to itself and needs its own check, which leaves the 0.0f in that row
    // unused. The type test matters as well: the integer -7 is stored as 0xfffffff9, which read as
    // a float is also a NaN, yet its conversion must be compared normally.
    if (std::isnan(r.c->value.f[0]) && r.c->type == glsl_type::float_type)
      EXPECT_TRUE(std::isnan(r.c->component_as_float(0)));
    else
      EXPECT_EQ(r.c->component_as_float(0), r.as_float);
    EXPECT_EQ(r.c->component_as_bool(0), r.as_bool);
  }
  // A constant of error type has no usable base type, and its conversions fall back to zero and
  // false.
  ir_constant *error = new (ctx) ir_constant();
  EXPECT_EQ(error->component_as_uint(0), 0u);
  EXPECT_EQ(error->component_as_float(0), 0.0f);
  EXPECT_FALSE(error->component_as_bool(0));
}

TEST_F(ConstantFromList, SameValueAs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char *what;
    ir_constant *a;
    ir_constant *b;
    bool same;
  };
  const glsl_record_field fields[] = {{glsl_type::float_type, "x"}};
  const glsl_type *record = glsl_type::record_of(fields, 1, "one_float");
  const glsl_type *array = glsl_type::array_of(glsl_type::float_type, 2);
  // Float components are compared by value, so 0.0 equals -0.0 and NaN does not equal itself. The
  // types must match first: int 0 and float 0.0 have identical bits but differ, and a vec2 does
  // not match a vec3 that begins with the same numbers. Arrays and records compare their parts in
  // turn, and error constants are never the same value.
  const Row rows[] = {
      {"0.0 and -0.0", vec(glsl_type::vec2_type, {0.0f, 1.0f}), vec(glsl_type::vec2_type, {-0.0f, 1.0f}), true},
      {"NaN", constant(nan), constant(nan), false},
      {"different components", vec(glsl_type::vec2_type, {1, 2}), vec(glsl_type::vec2_type, {1, 3}), false},
      {"vec2 against vec3 prefix", vec(glsl_type::vec2_type, {1, 2}), vec(glsl_type::vec3_type, {1, 2, 0}), false},
      {"int against float bits", constant(0), constant(0.0f), false},
      {"int by bits", constant(-1), constant(-1), true},
      {"bools", constant(true), constant(true), true},
      {"arrays equal", build(array, {constant(1.0f), constant(2.0f)}), build(array, {constant(1.0f), constant(2.0f)}),
       true},
      {"arrays differ", build(array, {constant(1.0f), constant(2.0f)}), build(array, {constant(1.0f), constant(5.0f)}),
       false},
      {"records equal", build(record, {constant(4.0f)}), build(record, {constant(4.0f)}), true},
      {"records differ", build(record, {constant(4.0f)}), build(record, {constant(-4.0f)}), false},
      {"error type", new (ctx) ir_constant(), new (ctx) ir_constant(), false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.a->same_value_as(r.b), r.same);
    // The comparison is repeated with the sides swapped because the result must not depend on
    // which constant is asked.
    EXPECT_EQ(r.b->same_value_as(r.a), r.same);
  }
}

TEST_F(ConstantFromList, ZeroOneMinusOne) {
  const glsl_type *bvec2 = type_named("bvec2");
  struct Row {
    const char *what;
    ir_constant *c;
    bool zero, one, minus_one;
  };
  // Every word has all bits set, which is how -1 looks in a 32-bit integer. The uvec2 row uses it
  // to show that an unsigned constant can count as minus one.
  ir_constant_data all_ones{};
  for (unsigned &w : all_ones.u)
    w = 0xffffffffu;
  // A vector qualifies only if all its components do, so (1, 0) is neither zero nor one. Matrices
  // and arrays are excluded from all three predicates, even when filled with zeros, so a caller
  // must not read a false result as proof of a nonzero value.
  const Row rows[] = {
      {"0.0", constant(0.0f), true, false, false},
      {"-0.0", constant(-0.0f), true, false, false},
      {"vec3 ones", vec(glsl_type::vec3_type, {1, 1, 1}), false, true, false},
      {"vec2 mixed", vec(glsl_type::vec2_type, {1, 0}), false, false, false},
      {"-1.0", constant(-1.0f), false, false, true},
      {"int -1", constant(-1), false, false, true},
      {"uint all bits", new (ctx) ir_constant(glsl_type::uvec2_type, &all_ones), false, false, true},
      {"int 1", constant(1), false, true, false},
      {"bvec2(false, false)", build(bvec2, {constant(false), constant(false)}), true, false, false},
      {"bvec2(true, true)", build(bvec2, {constant(true), constant(true)}), false, true, false},
      {"mat2 of zeros", ir_constant::make_zero(ctx, glsl_type::mat2_type), false, false, false},
      {"mat2 identity", build(glsl_type::mat2_type, {constant(1.0f)}), false, false, false},
      {"array of zeros", ir_constant::make_zero(ctx, glsl_type::array_of(glsl_type::int_type, 2)), false, false, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.c->is_constant_zero(), r.zero);
    EXPECT_EQ(r.c->is_constant_one(), r.one);
    EXPECT_EQ(r.c->is_constant_minus_one(), r.minus_one);
  }
  /* Other rvalues never count. */
  EXPECT_FALSE(deref(var(glsl_type::float_type, "x"))->is_constant_zero());
}

}  // namespace

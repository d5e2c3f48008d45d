/* Constant-expression evaluation: a node is constant when all its operands
 * are. Expressions fold per component on the 16-word constant storage;
 * calls of built-in library functions fold by the function's name.
 *
 * Integer arithmetic wraps in two's complement (so negating or dividing the
 * most negative int gives itself instead of overflowing), division and
 * remainder by zero give 0, shift counts are taken modulo 32, and float to
 * int conversion saturates (NaN gives 0). Anything the rules do not cover
 * (an operand of an unexpected base type, an index outside a vector or
 * matrix, a wrong argument count) gives no constant. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "util/ralloc.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace {

using u32 = uint32_t;
using i32 = int32_t;

bool is_numeric_or_bool(const glsl_type *t) { return t->base_type <= GLSL_TYPE_BOOL; }

unsigned component_count(const glsl_type *t) { return is_numeric_or_bool(t) ? t->vector_elements * t->matrix_cols : 0; }

/* Two's complement wrap-around; well defined for every bit pattern. */
i32 wrap(u32 v) { return static_cast<i32>(v); }

u32 bits(i32 v) { return static_cast<u32>(v); }

i32 float_to_int(float f) {
  if (f != f)
    return 0;
  // 2147483647 has no exact float, so the test is against 2147483648. The next float below that is
  // 2147483520, which fits an int. Without the two range tests the cast would be undefined for
  // large values.
  if (f >= 2147483648.0f)
    return INT32_MAX;
  if (f <= -2147483648.0f)
    return INT32_MIN;
  return static_cast<i32>(f);
}

/* ---- per-component rules ---- */

/* Operations that keep operand 0's base type; a null entry means the
 * operation does not fold for that base type. */
struct unary_rule {
  int op;
  u32 (*u)(u32);
  i32 (*i)(i32);
  float (*f)(float);
  bool (*b)(bool);
};

// The lambdas capture nothing, so they convert to the plain function pointers of the struct.
// Signed negation goes through unsigned, which makes -2147483648 wrap to itself. The reciprocal of
// zero is 0 for floats as well as integers, and an integer reciprocal is 0 for values other than 1
// and -1. Results of the math functions are kept as they come, so the square root of -1.0 folds to
// NaN.
const unary_rule unary_rules[] = {
    {ir_unop_bit_not, [](u32 a) { return ~a; }, [](i32 a) { return ~a; }, nullptr, nullptr},
    {ir_unop_logic_not, nullptr, nullptr, nullptr, [](bool a) { return !a; }},
    {ir_unop_neg, [](u32 a) { return 0u - a; }, [](i32 a) { return wrap(0u - bits(a)); }, [](float a) { return -a; },
     nullptr},
    {ir_unop_abs, [](u32 a) { return a; }, [](i32 a) { return a < 0 ? wrap(0u - bits(a)) : a; },
     [](float a) { return fabsf(a); }, nullptr},
    {ir_unop_sign, [](u32 a) { return a > 0 ? 1u : 0u; }, [](i32 a) { return a > 0 ? 1 : (a < 0 ? -1 : 0); },
     [](float a) { return a > 0.0f ? 1.0f : (a < 0.0f ? -1.0f : 0.0f); }, nullptr},
    {ir_unop_rcp, [](u32 a) { return a != 0 ? 1u / a : 0u; }, [](i32 a) { return a != 0 ? 1 / a : 0; },
     [](float a) { return a != 0.0f ? 1.0f / a : 0.0f; }, nullptr},
    {ir_unop_rsq, nullptr, nullptr, [](float a) { return 1.0f / sqrtf(a); }, nullptr},
    {ir_unop_sqrt, nullptr, nullptr, [](float a) { return sqrtf(a); }, nullptr},
    {ir_unop_exp, nullptr, nullptr, [](float a) { return expf(a); }, nullptr},
    {ir_unop_log, nullptr, nullptr, [](float a) { return logf(a); }, nullptr},
    {ir_unop_exp2, nullptr, nullptr, [](float a) { return exp2f(a); }, nullptr},
    {ir_unop_log2, nullptr, nullptr, [](float a) { return log2f(a); }, nullptr},
    {ir_unop_trunc, nullptr, nullptr, [](float a) { return truncf(a); }, nullptr},
    {ir_unop_ceil, nullptr, nullptr, [](float a) { return ceilf(a); }, nullptr},
    {ir_unop_floor, nullptr, nullptr, [](float a) { return floorf(a); }, nullptr},
    {ir_unop_fract, [](u32) { return 0u; }, [](i32) { return 0; }, [](float a) { return a - floorf(a); }, nullptr},
    {ir_unop_sin, nullptr, nullptr, [](float a) { return sinf(a); }, nullptr},
    {ir_unop_cos, nullptr, nullptr, [](float a) { return cosf(a); }, nullptr},
    {ir_unop_sin_reduced, nullptr, nullptr, [](float a) { return sinf(a); }, nullptr},
    {ir_unop_cos_reduced, nullptr, nullptr, [](float a) { return cosf(a); }, nullptr},
};

/* Two operands of one base type (shifts: two integer operands), result of
 * that base type. */
struct binary_rule {
  int op;
  u32 (*u)(u32, u32);
  i32 (*i)(i32, i32);
  float (*f)(float, float);
  bool (*b)(bool, bool);
};

// Signed add, subtract and multiply work on the unsigned bit patterns, because signed overflow is
// undefined. Division by -1 is written as a negation, since -2147483648 / -1 would overflow, and
// the remainder by -1 is 0 for the same reason. A shift count of 33 shifts by 1. Float mod rounds
// the quotient down while integer mod truncates it: -1.0 mod 3.0 is 2.0, but -1 mod 3 is -1. Float
// division by zero is not intercepted and gives an infinity or NaN.
const binary_rule binary_rules[] = {
    {ir_binop_add, [](u32 a, u32 b) { return a + b; }, [](i32 a, i32 b) { return wrap(bits(a) + bits(b)); },
     [](float a, float b) { return a + b; }, nullptr},
    {ir_binop_sub, [](u32 a, u32 b) { return a - b; }, [](i32 a, i32 b) { return wrap(bits(a) - bits(b)); },
     [](float a, float b) { return a - b; }, nullptr},
    {ir_binop_mul, [](u32 a, u32 b) { return a * b; }, [](i32 a, i32 b) { return wrap(bits(a) * bits(b)); },
     [](float a, float b) { return a * b; }, nullptr},
    {ir_binop_div, [](u32 a, u32 b) { return b != 0 ? a / b : 0u; },
     [](i32 a, i32 b) { return b == 0 ? 0 : (b == -1 ? wrap(0u - bits(a)) : a / b); },
     [](float a, float b) { return a / b; }, nullptr},
    {ir_binop_mod, [](u32 a, u32 b) { return b != 0 ? a % b : 0u; },
     [](i32 a, i32 b) { return b == 0 || b == -1 ? 0 : a % b; }, [](float a, float b) { return a - b * floorf(a / b); },
     nullptr},
    {ir_binop_lshift, [](u32 a, u32 b) { return a << (b & 31); },
     [](i32 a, i32 b) { return wrap(bits(a) << (bits(b) & 31)); }, nullptr, nullptr},
    {ir_binop_rshift, [](u32 a, u32 b) { return a >> (b & 31); }, [](i32 a, i32 b) { return a >> (bits(b) & 31); },
     nullptr, nullptr},
    {ir_binop_bit_and, [](u32 a, u32 b) { return a & b; }, [](i32 a, i32 b) { return a & b; }, nullptr, nullptr},
    {ir_binop_bit_xor, [](u32 a, u32 b) { return a ^ b; }, [](i32 a, i32 b) { return a ^ b; }, nullptr, nullptr},
    {ir_binop_bit_or, [](u32 a, u32 b) { return a | b; }, [](i32 a, i32 b) { return a | b; }, nullptr, nullptr},
    {ir_binop_logic_and, nullptr, nullptr, nullptr, [](bool a, bool b) { return a && b; }},
    {ir_binop_logic_xor, nullptr, nullptr, nullptr, [](bool a, bool b) { return a != b; }},
    {ir_binop_logic_or, nullptr, nullptr, nullptr, [](bool a, bool b) { return a || b; }},
    {ir_binop_min, [](u32 a, u32 b) { return a < b ? a : b; }, [](i32 a, i32 b) { return a < b ? a : b; },
     [](float a, float b) { return a < b ? a : b; }, nullptr},
    {ir_binop_max, [](u32 a, u32 b) { return a > b ? a : b; }, [](i32 a, i32 b) { return a > b ? a : b; },
     [](float a, float b) { return a > b ? a : b; }, nullptr},
    {ir_binop_pow, nullptr, nullptr, [](float a, float b) { return powf(a, b); }, nullptr},
};

/* Per-component comparisons, bool results. */
struct comparison_rule {
  int op;
  bool (*u)(u32, u32);
  bool (*i)(i32, i32);
  bool (*f)(float, float);
  bool (*b)(bool, bool);
};

// Bools have a rule for equality and inequality alone, so an ordered comparison of bools does not
// fold.
const comparison_rule comparison_rules[] = {
    {ir_binop_less, [](u32 a, u32 b) { return a < b; }, [](i32 a, i32 b) { return a < b; },
     [](float a, float b) { return a < b; }, nullptr},
    {ir_binop_greater, [](u32 a, u32 b) { return a > b; }, [](i32 a, i32 b) { return a > b; },
     [](float a, float b) { return a > b; }, nullptr},
    {ir_binop_lequal, [](u32 a, u32 b) { return a <= b; }, [](i32 a, i32 b) { return a <= b; },
     [](float a, float b) { return a <= b; }, nullptr},
    {ir_binop_gequal, [](u32 a, u32 b) { return a >= b; }, [](i32 a, i32 b) { return a >= b; },
     [](float a, float b) { return a >= b; }, nullptr},
    {ir_binop_equal, [](u32 a, u32 b) { return a == b; }, [](i32 a, i32 b) { return a == b; },
     [](float a, float b) { return a == b; }, [](bool a, bool b) { return a == b; }},
    {ir_binop_nequal, [](u32 a, u32 b) { return a != b; }, [](i32 a, i32 b) { return a != b; },
     [](float a, float b) { return a != b; }, [](bool a, bool b) { return a != b; }},
};

// Serves the three operation tables, whose rule types share the op member; N is deduced, so the
// search follows a table's length when rows are added. Null tells the caller that the operation is
// of another kind, not that folding failed.
template <typename Rule, size_t N>
const Rule *find_rule(const Rule (&rules)[N], int op) {
  for (const Rule &rule : rules) {
    if (rule.op == op)
      return &rule;
  }
  return nullptr;
}

/* Component i of a constant, or component 0 when it is a broadcast scalar. */
unsigned at(const ir_constant *c, unsigned i) { return c->type->is_scalar() ? 0 : i; }

// The base type is the same for the whole operand, so a missing rule is found at component 0,
// before anything is written to out.
bool apply_unary(const unary_rule &rule, const ir_constant *a, unsigned n, ir_constant_data &out) {
  for (unsigned c = 0; c < n; c++) {
    switch (a->type->base_type) {
    case GLSL_TYPE_UINT:
      if (rule.u == nullptr)
        return false;
      out.u[c] = rule.u(a->value.u[c]);
      break;
    case GLSL_TYPE_INT:
      if (rule.i == nullptr)
        return false;
      out.i[c] = rule.i(a->value.i[c]);
      break;
    case GLSL_TYPE_FLOAT:
      if (rule.f == nullptr)
        return false;
      out.f[c] = rule.f(a->value.f[c]);
      break;
    case GLSL_TYPE_BOOL:
      if (rule.b == nullptr)
        return false;
      out.b[c] = rule.b(a->value.b[c]);
      break;
    default: return false;
    }
  }
  return true;
}

// The base type is taken from a alone and b is read through the same member, so the caller must
// first check that the types agree. Shifts may mix int and uint, because both views show the same
// bits and the count is masked. Storing through a callback lets arithmetic, which keeps the base
// type, and comparisons, which give bools, share this loop.
template <typename Rule, typename Store>
bool apply_binary(const Rule &rule, const ir_constant *a, const ir_constant *b, unsigned n, Store store) {
  const glsl_type_base base = a->type->base_type;
  for (unsigned c = 0; c < n; c++) {
    const unsigned ia = at(a, c);
    const unsigned ib = at(b, c);
    switch (base) {
    case GLSL_TYPE_UINT:
      if (rule.u == nullptr)
        return false;
      store(c, rule.u(a->value.u[ia], b->value.u[ib]));
      break;
    case GLSL_TYPE_INT:
      if (rule.i == nullptr)
        return false;
      store(c, rule.i(a->value.i[ia], b->value.i[ib]));
      break;
    case GLSL_TYPE_FLOAT:
      if (rule.f == nullptr)
        return false;
      store(c, rule.f(a->value.f[ia], b->value.f[ib]));
      break;
    case GLSL_TYPE_BOOL:
      if (rule.b == nullptr)
        return false;
      store(c, rule.b(a->value.b[ia], b->value.b[ib]));
      break;
    default: return false;
    }
  }
  return true;
}

/* "*" multiplies per component when the operands have one non-matrix type
 * or one of them is a scalar. */
bool is_matrix_product(const glsl_type *a, const glsl_type *b) {
  if (a->is_scalar() || b->is_scalar())
    return false;
  // Two different non-scalar types involve a matrix, as in mat3 times vec3. Two equal types mean a
  // matrix product just when they are matrices; vec3 times vec3 falls through to the per-component
  // rule.
  return a != b || a->is_matrix();
}

/* Operand 0 (r rows; a vector is one row) times operand 1 (k rows, c
 * columns; a vector is one column), column-major. */
void matrix_product(const ir_constant *a, const ir_constant *b, ir_constant_data &out) {
  // For a mat2 times a vec2, r is 2, k is 2 and cols is 1, so out.f[0] = a[0] * b[0] + a[2] *
  // b[1]. A vector on the left has r = 1, which turns the index i + m * r into plain m. The inner
  // sizes are not checked: a needs k columns, or k components if it is a vector.
  const unsigned r = a->type->is_vector() ? 1 : a->type->vector_elements;
  const unsigned k = b->type->vector_elements;
  const unsigned cols = b->type->matrix_cols;
  for (unsigned j = 0; j < cols; j++) {
    for (unsigned i = 0; i < r; i++) {
      float sum = 0.0f;
      for (unsigned m = 0; m < k; m++)
        sum += a->value.f[i + m * r] * b->value.f[m + j * k];
      out.f[j * r + i] = sum;
    }
  }
}

/* The conversions and reductions, which change the base type. False when
 * `op` is none of them or the operand has the wrong base type. */
bool apply_conversion(int op, const ir_constant *a, unsigned n, ir_constant_data &out) {
  const glsl_type_base base = a->type->base_type;
  const bool integer = a->type->is_integer();
  switch (op) {
  case ir_unop_f2i:
    if (base != GLSL_TYPE_FLOAT)
      return false;
    // This saturates to the int range, so 3000000000.0 gives 2147483647. The constant's own
    // component_as_int would wrap the same value to -1294967296.
    for (unsigned c = 0; c < n; c++)
      out.i[c] = float_to_int(a->value.f[c]);
    return true;
  // Both operations accept int and uint. The reader converts by the operand's actual type, so a
  // large uint does not turn negative.
  case ir_unop_i2f:
  case ir_unop_u2f:
    if (!integer)
      return false;
    for (unsigned c = 0; c < n; c++)
      out.f[c] = a->component_as_float(c);
    return true;
  case ir_unop_f2b:
    if (base != GLSL_TYPE_FLOAT)
      return false;
    // NaN compares unequal to zero and therefore converts to true.
    for (unsigned c = 0; c < n; c++)
      out.b[c] = a->value.f[c] != 0.0f;
    return true;
  case ir_unop_i2b:
    if (!integer)
      return false;
    for (unsigned c = 0; c < n; c++)
      out.b[c] = a->value.u[c] != 0;
    return true;
  case ir_unop_b2f:
  case ir_unop_b2i:
    if (base != GLSL_TYPE_BOOL)
      return false;
    for (unsigned c = 0; c < n; c++) {
      if (op == ir_unop_b2f)
        out.f[c] = a->value.b[c] ? 1.0f : 0.0f;
      else
        out.i[c] = a->value.b[c] ? 1 : 0;
    }
    return true;
  case ir_unop_any:
    if (base != GLSL_TYPE_BOOL)
      return false;
    // The reduction accumulates in component 0, so out must arrive zeroed.
    for (unsigned c = 0; c < n; c++)
      out.b[0] = out.b[0] || a->value.b[c];
    return true;
  default: return false;
  }
}

/* A constant, or a variable read through swizzles: evaluated in a step or
 * two. */
bool is_shallow(ir_rvalue *value) {
  // Swizzles are peeled off because they add no more than a step to the evaluation of what lies
  // beneath them.
  while (ir_swizzle *swizzle = value->as_swizzle())
    value = swizzle->value;
  return value->as_constant() != nullptr || value->as_dereference_variable() != nullptr;
}

}  // namespace

// Gathers the constant operands, chooses a rule by the operation and writes the components into a
// zeroed block, which becomes a new constant of this expression's type. Null means that the
// expression did not fold; the node itself is left unchanged. The order of the tests below matters
// for multiplication: the matrix product has to be tried before the binary table, whose mul row
// would multiply component by component.
ir_constant *ir_expression::evaluate_constant() {
  if (type == glsl_type::error_type)
    return nullptr;
  const unsigned count = get_num_operands();
  if (count == 0 || count > 4)
    return nullptr;

  ir_constant *op[4] = {nullptr, nullptr, nullptr, nullptr};
  /* The shallow operands first: when one of them is not constant, neither
    * is this, and the deep ones (a long chain of operations) need no walk. */
  for (unsigned i = 0; i < count; i++) {
    if (operands[i] == nullptr)
      return nullptr;
    if (is_shallow(operands[i]) && (op[i] = operands[i]->evaluate_constant()) == nullptr)
      return nullptr;
  }
  // Slots filled by the first loop are skipped, so a shallow operand is not evaluated twice.
  for (unsigned i = 0; i < count; i++) {
    if (op[i] == nullptr && (op[i] = operands[i]->evaluate_constant()) == nullptr)
      return nullptr;
  }
  void *mem_ctx = ralloc_parent(this);

  // Handled before the base type check because same_value_as also compares arrays and structures,
  // which the per-component rules cannot take. The result is a single bool for the whole operands.
  if (operation == ir_binop_all_equal || operation == ir_binop_any_nequal) {
    const bool same = op[0]->same_value_as(op[1]);
    return new (mem_ctx) ir_constant(operation == ir_binop_all_equal ? same : !same);
  }
  for (unsigned i = 0; i < count; i++) {
    if (!is_numeric_or_bool(op[i]->type))
      return nullptr;
  }

  const bool binary = count == 2;
  // A non-scalar operand sets the component count: vec3 times float and float times vec3 both give
  // 3, and at() then reads component 0 of the scalar throughout.
  const unsigned n = binary && !op[1]->type->is_scalar() ? component_count(op[1]->type) : component_count(op[0]->type);
  // Several branches rely on the zeroes: the derivatives return them as their result, and the dot
  // product and the any reduction accumulate into them.
  ir_constant_data data = {};
  bool folded = false;

  // Operand i supplies component i of the vector. Copying the word keeps int, uint and float bits
  // alike; bools need their own array.
  if (operation == ir_quadop_vector) {
    for (unsigned i = 0; i < count; i++) {
      if (op[i]->type->base_type == GLSL_TYPE_BOOL)
        data.b[i] = op[i]->value.b[0];
      else
        data.u[i] = op[i]->value.u[0];
    }
    folded = true;
  } else if (operation == ir_unop_dFdx || operation == ir_unop_dFdy) {
    // A constant does not vary across the screen, so its derivative is the zeroed data as it
    // stands.
    folded = true;
  } else if (const unary_rule *rule = find_rule(unary_rules, operation)) {
    folded = apply_unary(*rule, op[0], n, data);
  } else if (operation == ir_binop_dot) {
    if (op[0]->type->base_type == GLSL_TYPE_FLOAT && op[1]->type->base_type == GLSL_TYPE_FLOAT) {
      for (unsigned c = 0; c < component_count(op[0]->type); c++)
        data.f[0] += op[0]->value.f[c] * op[1]->value.f[c];
      folded = true;
    }
  } else if (operation == ir_binop_mul && is_matrix_product(op[0]->type, op[1]->type)) {
    if (op[0]->type->base_type == GLSL_TYPE_FLOAT && op[1]->type->base_type == GLSL_TYPE_FLOAT) {
      matrix_product(op[0], op[1], data);
      folded = true;
    }
  } else if (const binary_rule *rule = find_rule(binary_rules, operation)) {
    // A shift may combine an int with a uint, and its result follows the first operand. The other
    // binary operations need equal base types, because apply_binary reads both operands through
    // one member.
    const bool shift = operation == ir_binop_lshift || operation == ir_binop_rshift;
    const bool operands_agree = shift ? op[0]->type->is_integer() && op[1]->type->is_integer()
                                      : op[0]->type->base_type == op[1]->type->base_type;
    folded = operands_agree && apply_binary(*rule, op[0], op[1], n, [&](unsigned c, auto v) {
               // The rule's return type selects the storage. A bool goes to b, and the 32-bit
               // results are copied as raw bits, so a float is not converted to an integer on its
               // way into u.
               if constexpr (std::is_same_v<decltype(v), bool>)
                 data.b[c] = v;
               else
                 memcpy(&data.u[c], &v, sizeof(data.u[c]));
             });
  } else if (const comparison_rule *rule = find_rule(comparison_rules, operation)) {
    folded = op[0]->type->base_type == op[1]->type->base_type &&
             apply_binary(*rule, op[0], op[1], n, [&](unsigned c, bool v) { data.b[c] = v; });
  } else {
    folded = apply_conversion(operation, op[0], n, data);
  }

  return folded ? new (mem_ctx) ir_constant(type, &data) : nullptr;
}

ir_constant *ir_swizzle::evaluate_constant() {
  ir_constant *v = value->evaluate_constant();
  if (v == nullptr || !is_numeric_or_bool(v->type))
    return nullptr;
  ir_constant_data data = {};
  // The mask maps result component i to a source component. Repeats are fine: .xx reads component
  // 0 twice.
  for (unsigned i = 0; i < mask.count; i++) {
    if (v->type->base_type == GLSL_TYPE_BOOL)
      data.b[i] = v->value.b[component(i)];
    else
      data.u[i] = v->value.u[component(i)];
  }
  return new (ralloc_parent(this)) ir_constant(type, &data);
}

ir_constant *ir_dereference_variable::evaluate_constant() {
  /* A uniform's initialiser is only its value until the application sets
    * it. */
  if (variable == nullptr || variable->mode == ir_var_uniform || variable->const_value == nullptr)
    return nullptr;
  // Returns a copy, so the caller does not get the variable's own node. It is allocated beside the
  // variable, not beside this dereference. No table is needed, since cloning a constant has no
  // references to remap.
  return variable->const_value->clone(ralloc_parent(variable), nullptr);
}

ir_constant *ir_dereference_array::evaluate_constant() {
  /* The index is walked only for a constant array: a chain of indexings
   * (a[a[a[...]]]) is walked once, not once per level. */
  ir_constant *a = array->evaluate_constant();
  if (a == nullptr)
    return nullptr;
  ir_constant *index = array_index->evaluate_constant();
  if (index == nullptr || !is_numeric_or_bool(index->type))
    return nullptr;

  void *mem_ctx = ralloc_parent(this);
  const int i = index->component_as_int(0);
  const glsl_type *t = a->type;

  if (t->is_matrix()) {
    if (i < 0 || unsigned(i) >= t->matrix_cols)
      return nullptr;
    const unsigned rows = t->vector_elements;
    ir_constant_data column = {};
    // Column i starts at i * rows, so with three rows an index of 1 reads f[3] to f[5].
    for (unsigned r = 0; r < rows; r++)
      column.f[r] = a->value.f[unsigned(i) * rows + r];
    return new (mem_ctx) ir_constant(glsl_type::by_shape(GLSL_TYPE_FLOAT, rows, 1), &column);
  }
  if (t->is_vector()) {
    if (i < 0 || unsigned(i) >= t->vector_elements)
      return nullptr;
    return new (mem_ctx) ir_constant(a, unsigned(i));
  }
  // An array index out of range is clamped by array_element_at, whereas for the matrix and vector
  // above it gives no constant. The element is cloned because it belongs to the array constant.
  if (t->base_type == GLSL_TYPE_ARRAY_OF) {
    ir_constant *element = a->array_element_at(i);
    return element != nullptr ? element->clone(mem_ctx, nullptr) : nullptr;
  }
  return nullptr;
}

ir_constant *ir_dereference_record::evaluate_constant() {
  ir_constant *r = record->evaluate_constant();
  // The result is the field node itself, not a copy, and it stays linked in the record constant's
  // list.
  return r != nullptr ? r->field_constant_named(field) : nullptr;
}

/* ---- built-in function calls ---- */

namespace {

// Carries the evaluated arguments of one call to its fold function. Entries from count onwards are
// null, and the folds index a[] without a null test, relying on the argument count check made
// before they are called.
struct call_args {
  ir_constant *a[3];
  unsigned count;
  const glsl_type *type; /* of the call */
  void *mem_ctx;
};

// Declared ahead because the two types refer to each other: a rule holds a fold pointer, and the
// fold takes the rule so that one function can serve several names.
struct builtin_rule;
typedef ir_constant *(*builtin_fold)(const builtin_rule &rule, const call_args &args);

struct builtin_rule {
  const char *name;
  unsigned min_args;
  unsigned max_args;
  builtin_fold fold;
  // fold_comparison reads this too, as the operation to look up in comparison_rules. Rows whose
  // fold uses neither set it to 0.
  int op;            /* fold_as_expression */
  float (*f)(float); /* fold_each_float */
};

// Tests the arguments actually passed, so an optional one is checked when it is present.
bool all_float(const call_args &args) {
  for (unsigned i = 0; i < args.count; i++) {
    if (args.a[i]->type->base_type != GLSL_TYPE_FLOAT)
      return false;
  }
  return true;
}

// The component count of the first argument. Where that argument may be a scalar beside a vector
// result, as the edges of step and smoothstep may, the fold must loop over the call's type
// instead.
unsigned n0(const call_args &args) { return component_count(args.a[0]->type); }

// The call's type decides how the data is read back, so a fold has to fill the matching member: b
// for a bool result, the 32-bit words otherwise.
ir_constant *make(const call_args &args, const ir_constant_data &data) {
  return new (args.mem_ctx) ir_constant(args.type, &data);
}

float dot_of(const ir_constant *a, const ir_constant *b, unsigned n) {
  float sum = 0.0f;
  for (unsigned c = 0; c < n; c++)
    sum += a->value.f[c] * b->value.f[c];
  return sum;
}

/* The library functions that are expression operations. */
ir_constant *fold_as_expression(const builtin_rule &rule, const call_args &args) {
  // Builds a temporary expression over the argument constants and evaluates it, so a library call
  // and the operator follow the same rules, including scalar broadcast as in max(vec3, float). The
  // expression is allocated in args.mem_ctx, and evaluate_constant puts its result in the parent
  // of the expression, which is that same context. Null comes back when the operation has no rule
  // for the argument type, such as sqrt of an int.
  ir_expression *expr = args.count == 1 ? new (args.mem_ctx) ir_expression(rule.op, args.type, args.a[0])
                                        : new (args.mem_ctx) ir_expression(rule.op, args.type, args.a[0], args.a[1]);
  return expr->evaluate_constant();
}

ir_constant *fold_each_float(const builtin_rule &rule, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  ir_constant_data data = {};
  // The library's result is kept even outside the function's domain, so acos(2.0) folds to NaN.
  for (unsigned c = 0; c < n0(args); c++)
    data.f[c] = rule.f(args.a[0]->value.f[c]);
  return make(args, data);
}

ir_constant *fold_all_any(const builtin_rule &rule, const call_args &args) {
  const ir_constant *a = args.a[0];
  if (a->type->base_type != GLSL_TYPE_BOOL)
    return nullptr;
  // One fold serves both names and tells them apart by the string in the table row. The result
  // starts at the neutral value, true for "all" and false for "any".
  const bool want_all = strcmp(rule.name, "all") == 0;
  bool result = want_all;
  for (unsigned c = 0; c < n0(args); c++)
    result = want_all ? result && a->value.b[c] : result || a->value.b[c];
  return new (args.mem_ctx) ir_constant(result);
}

ir_constant *fold_atan(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  ir_constant_data data = {};
  for (unsigned c = 0; c < n0(args); c++) {
    const float y = args.a[0]->value.f[c];
    // The two-argument form takes the quadrant from both signs: atan(1.0, -1.0) is about 2.356,
    // while atan(-1.0) is about -0.785.
    data.f[c] = args.count == 1 ? atanf(y) : atan2f(y, args.a[1]->value.f[c]);
  }
  return make(args, data);
}

// Used for the derivative functions, which are zero for a constant argument whatever its value.
ir_constant *fold_zero(const builtin_rule &, const call_args &args) {
  return ir_constant::make_zero(args.mem_ctx, args.type);
}

/* Below `lo` gives `lo`, otherwise the smaller of `x` and `hi`. */
template <typename T>
T clamped(T x, T lo, T hi) {
  return x < lo ? lo : (x < hi ? x : hi);
}

ir_constant *fold_clamp(const builtin_rule &, const call_args &args) {
  const ir_constant *v = args.a[0];
  const ir_constant *lo = args.a[1];
  const ir_constant *hi = args.a[2];
  const glsl_type_base base = v->type->base_type;
  if (lo->type->base_type != base || hi->type->base_type != base)
    return nullptr;
  ir_constant_data data = {};
  for (unsigned c = 0; c < n0(args); c++) {
    // The limits may be scalars beside a vector value, so they are indexed through at(). For value
    // 5 with limits 0 and 3, clamped() finds 5 neither below 0 nor below 3 and returns 3. Bool
    // arguments end in the default case and do not fold.
    const unsigned l = at(lo, c);
    const unsigned h = at(hi, c);
    switch (base) {
    case GLSL_TYPE_UINT: data.u[c] = clamped(v->value.u[c], lo->value.u[l], hi->value.u[h]); break;
    case GLSL_TYPE_INT: data.i[c] = clamped(v->value.i[c], lo->value.i[l], hi->value.i[h]); break;
    case GLSL_TYPE_FLOAT: data.f[c] = clamped(v->value.f[c], lo->value.f[l], hi->value.f[h]); break;
    default: return nullptr;
    }
  }
  return make(args, data);
}

ir_constant *fold_cross(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  const float *a = args.a[0]->value.f;
  const float *b = args.a[1]->value.f;
  ir_constant_data data = {};
  // Components 0 to 2 of both arguments are read without a size test. The terms are ordered so
  // that (1, 0, 0) and (0, 1, 0) give (0, 0, 1).
  data.f[0] = a[1] * b[2] - b[1] * a[2];
  data.f[1] = a[2] * b[0] - b[2] * a[0];
  data.f[2] = a[0] * b[1] - b[0] * a[1];
  return make(args, data);
}

ir_constant *fold_scale(const builtin_rule &rule, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  const double factor = strcmp(rule.name, "degrees") == 0 ? 57.29577951308232 : 0.017453292519943295;
  ir_constant_data data = {};
  // The product is formed in double and rounded to float once, at the end, which avoids rounding
  // the factor first.
  for (unsigned c = 0; c < n0(args); c++)
    data.f[c] = float(double(args.a[0]->value.f[c]) * factor);
  return make(args, data);
}

ir_constant *fold_distance(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  float sum = 0.0f;
  for (unsigned c = 0; c < n0(args); c++) {
    const float d = args.a[0]->value.f[c] - args.a[1]->value.f[c];
    sum += d * d;
  }
  // The result is one float whatever the argument size: for (1, 2) and (4, 6) the sum is 9 + 16 =
  // 25 and the distance 5.
  return new (args.mem_ctx) ir_constant(sqrtf(sum));
}

ir_constant *fold_length(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  return new (args.mem_ctx) ir_constant(sqrtf(dot_of(args.a[0], args.a[0], n0(args))));
}

ir_constant *fold_dot(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  return new (args.mem_ctx) ir_constant(dot_of(args.a[0], args.a[1], n0(args)));
}

/* equal, notEqual and the ordered comparisons share the expression rules. */
ir_constant *fold_comparison(const builtin_rule &rule, const call_args &args) {
  // The lookup is not tested for null, because the table rows that use this fold carry operations
  // found in comparison_rules. A new row has to keep to that.
  const comparison_rule *cmp = find_rule(comparison_rules, rule.op);
  if (args.a[0]->type->base_type != args.a[1]->type->base_type)
    return nullptr;
  ir_constant_data data = {};
  // Fails when the base type has no rule, as with lessThan on bools, and the call is then not
  // constant.
  if (!apply_binary(*cmp, args.a[0], args.a[1], n0(args), [&](unsigned c, bool v) { data.b[c] = v; }))
    return nullptr;
  return make(args, data);
}

ir_constant *fold_faceforward(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  const float d = dot_of(args.a[2], args.a[1], component_count(args.a[2]->type));
  // A negative product returns the first argument node itself, not a copy. Zero counts as not
  // negative, so a perpendicular pair gives the negated vector.
  if (d < 0.0f)
    return args.a[0];
  ir_constant_data data = {};
  for (unsigned c = 0; c < n0(args); c++)
    data.f[c] = -args.a[0]->value.f[c];
  return make(args, data);
}

// Multiplies entries with the same index, unlike matrix_product, which sums rows against columns.
// Both arguments are read with the first one's component count.
ir_constant *fold_matrix_comp_mult(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  ir_constant_data data = {};
  for (unsigned c = 0; c < n0(args); c++)
    data.f[c] = args.a[0]->value.f[c] * args.a[1]->value.f[c];
  return make(args, data);
}

ir_constant *fold_mix(const builtin_rule &, const call_args &args) {
  const ir_constant *x = args.a[0];
  const ir_constant *y = args.a[1];
  const ir_constant *t = args.a[2];
  ir_constant_data data = {};

  // A bool selector picks whole components, y where it is true and x where it is false. Nothing is
  // computed, so ints and bools work as well as floats, and values are copied bit for bit.
  if (t->type->base_type == GLSL_TYPE_BOOL) {
    if (x->type->base_type != y->type->base_type)
      return nullptr;
    for (unsigned c = 0; c < n0(args); c++) {
      const ir_constant *from = t->value.b[at(t, c)] ? y : x;
      if (x->type->base_type == GLSL_TYPE_BOOL)
        data.b[c] = from->value.b[c];
      else
        data.u[c] = from->value.u[c];
    }
    return make(args, data);
  }
  if (!all_float(args))
    return nullptr;
  for (unsigned c = 0; c < n0(args); c++) {
    // The weight may be a scalar for the whole vector. With x = 2, y = 6 and s = 0.25 the result
    // is 1.5 + 1.5 = 3.
    const float s = t->value.f[at(t, c)];
    data.f[c] = x->value.f[c] * (1.0f - s) + y->value.f[c] * s;
  }
  return make(args, data);
}

ir_constant *fold_normalize(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  const float length = sqrtf(dot_of(args.a[0], args.a[0], n0(args)));
  // A zero vector has no direction. Returning zeroes avoids 0 / 0, which would fill the result
  // with NaN.
  if (length == 0.0f)
    return ir_constant::make_zero(args.mem_ctx, args.type);
  ir_constant_data data = {};
  for (unsigned c = 0; c < n0(args); c++)
    data.f[c] = args.a[0]->value.f[c] / length;
  return make(args, data);
}

ir_constant *fold_outer_product(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  const unsigned rows = n0(args);
  const unsigned cols = component_count(args.a[1]->type);
  // Four by four is the most that the 16-component storage holds. The first argument runs down the
  // columns: for two rows and three columns, f[4] is a[0] * b[2].
  if (rows > 4 || cols > 4)
    return nullptr;
  ir_constant_data data = {};
  for (unsigned j = 0; j < cols; j++) {
    for (unsigned i = 0; i < rows; i++)
      data.f[j * rows + i] = args.a[0]->value.f[i] * args.a[1]->value.f[j];
  }
  return make(args, data);
}

ir_constant *fold_reflect(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  // The first argument is the incident vector and the second the normal. For (1, -1) and (0, 1), d
  // is -1 and the result is (1, 1). The normal is used as given, without being normalised.
  const float d = dot_of(args.a[1], args.a[0], n0(args));
  ir_constant_data data = {};
  for (unsigned c = 0; c < n0(args); c++)
    data.f[c] = args.a[0]->value.f[c] - 2.0f * d * args.a[1]->value.f[c];
  return make(args, data);
}

ir_constant *fold_refract(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  const float eta = args.a[2]->value.f[0];
  const float d = dot_of(args.a[1], args.a[0], n0(args));
  // A negative k means total internal reflection, for which the result is the zero vector; the
  // test also keeps sqrtf below away from negative input. With eta = 1.5 and d = -0.5, k is 1 -
  // 2.25 * 0.75 = -0.6875. With eta = 1 and the same d, k is 0.25, the normal's factor is -0.5 +
  // 0.5 = 0, and the incident vector passes unchanged.
  const float k = 1.0f - eta * eta * (1.0f - d * d);
  if (k < 0.0f)
    return ir_constant::make_zero(args.mem_ctx, args.type);
  ir_constant_data data = {};
  for (unsigned c = 0; c < component_count(args.type); c++)
    data.f[c] = eta * args.a[0]->value.f[c] - (eta * d + sqrtf(k)) * args.a[1]->value.f[c];
  return make(args, data);
}

ir_constant *fold_smoothstep(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  const ir_constant *e0 = args.a[0];
  const ir_constant *e1 = args.a[1];
  ir_constant_data data = {};
  for (unsigned c = 0; c < component_count(args.type); c++) {
    const float lo = e0->value.f[at(e0, c)];
    const float hi = e1->value.f[at(e1, c)];
    // Equal edges would divide by zero; skipping the component leaves it at 0.
    if (lo == hi)
      continue;
    float t = (args.a[2]->value.f[c] - lo) / (hi - lo);
    // Clamping before the cubic keeps the result within 0 and 1. For edges 0 and 4 and a value of
    // 1, t is 0.25 and the result 0.0625 * 2.5 = 0.15625.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    data.f[c] = t * t * (3.0f - 2.0f * t);
  }
  return make(args, data);
}

ir_constant *fold_step(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  const ir_constant *edge = args.a[0];
  ir_constant_data data = {};
  // A value equal to the edge gives 1.0. The edge may be a scalar for the whole vector, so the
  // loop follows the call's type and the edge goes through at().
  for (unsigned c = 0; c < component_count(args.type); c++)
    data.f[c] = args.a[1]->value.f[c] < edge->value.f[at(edge, c)] ? 0.0f : 1.0f;
  return make(args, data);
}

ir_constant *fold_transpose(const builtin_rule &, const call_args &args) {
  if (!all_float(args))
    return nullptr;
  const unsigned rows = args.a[0]->type->vector_elements;
  const unsigned cols = args.a[0]->type->matrix_cols;
  ir_constant_data data = {};
  // The result has cols rows, hence the stride of cols on the left. For two rows and three
  // columns, row 0 column 2 moves from f[4] to f[2].
  for (unsigned i = 0; i < rows; i++) {
    for (unsigned j = 0; j < cols; j++)
      data.f[i * cols + j] = args.a[0]->value.f[j * rows + i];
  }
  return make(args, data);
}

// Maps library function names to folds. A name has one row, which must cover its overloads: atan
// accepts one or two arguments, and the fold looks at the count. The minimum is at least 1, so a
// fold can read a[0], and a maximum above 3 would not fit call_args. A function without a row is
// simply not folded.
const builtin_rule builtin_rules[] = {
    {"abs", 1, 1, fold_as_expression, ir_unop_abs, nullptr},
    {"ceil", 1, 1, fold_as_expression, ir_unop_ceil, nullptr},
    {"cos", 1, 1, fold_as_expression, ir_unop_cos, nullptr},
    {"exp", 1, 1, fold_as_expression, ir_unop_exp, nullptr},
    {"exp2", 1, 1, fold_as_expression, ir_unop_exp2, nullptr},
    {"floor", 1, 1, fold_as_expression, ir_unop_floor, nullptr},
    {"fract", 1, 1, fold_as_expression, ir_unop_fract, nullptr},
    {"inversesqrt", 1, 1, fold_as_expression, ir_unop_rsq, nullptr},
    {"log", 1, 1, fold_as_expression, ir_unop_log, nullptr},
    {"log2", 1, 1, fold_as_expression, ir_unop_log2, nullptr},
    {"not", 1, 1, fold_as_expression, ir_unop_logic_not, nullptr},
    {"sign", 1, 1, fold_as_expression, ir_unop_sign, nullptr},
    {"sin", 1, 1, fold_as_expression, ir_unop_sin, nullptr},
    {"sqrt", 1, 1, fold_as_expression, ir_unop_sqrt, nullptr},
    {"max", 2, 2, fold_as_expression, ir_binop_max, nullptr},
    {"min", 2, 2, fold_as_expression, ir_binop_min, nullptr},
    {"mod", 2, 2, fold_as_expression, ir_binop_mod, nullptr},
    {"pow", 2, 2, fold_as_expression, ir_binop_pow, nullptr},
    {"all", 1, 1, fold_all_any, 0, nullptr},
    {"any", 1, 1, fold_all_any, 0, nullptr},
    {"acos", 1, 1, fold_each_float, 0, acosf},
    {"acosh", 1, 1, fold_each_float, 0, acoshf},
    {"asin", 1, 1, fold_each_float, 0, asinf},
    {"asinh", 1, 1, fold_each_float, 0, asinhf},
    {"atanh", 1, 1, fold_each_float, 0, atanhf},
    {"cosh", 1, 1, fold_each_float, 0, coshf},
    {"sinh", 1, 1, fold_each_float, 0, sinhf},
    {"tan", 1, 1, fold_each_float, 0, tanf},
    {"tanh", 1, 1, fold_each_float, 0, tanhf},
    {"atan", 1, 2, fold_atan, 0, nullptr},
    {"dFdx", 1, 1, fold_zero, 0, nullptr},
    {"dFdy", 1, 1, fold_zero, 0, nullptr},
    {"fwidth", 1, 1, fold_zero, 0, nullptr},
    {"clamp", 3, 3, fold_clamp, 0, nullptr},
    {"cross", 2, 2, fold_cross, 0, nullptr},
    {"degrees", 1, 1, fold_scale, 0, nullptr},
    {"radians", 1, 1, fold_scale, 0, nullptr},
    {"distance", 2, 2, fold_distance, 0, nullptr},
    {"length", 1, 1, fold_length, 0, nullptr},
    {"dot", 2, 2, fold_dot, 0, nullptr},
    {"equal", 2, 2, fold_comparison, ir_binop_equal, nullptr},
    {"notEqual", 2, 2, fold_comparison, ir_binop_nequal, nullptr},
    {"greaterThan", 2, 2, fold_comparison, ir_binop_greater, nullptr},
    {"greaterThanEqual", 2, 2, fold_comparison, ir_binop_gequal, nullptr},
    {"lessThan", 2, 2, fold_comparison, ir_binop_less, nullptr},
    {"lessThanEqual", 2, 2, fold_comparison, ir_binop_lequal, nullptr},
    {"faceforward", 3, 3, fold_faceforward, 0, nullptr},
    {"matrixCompMult", 2, 2, fold_matrix_comp_mult, 0, nullptr},
    {"mix", 3, 3, fold_mix, 0, nullptr},
    {"normalize", 1, 1, fold_normalize, 0, nullptr},
    {"outerProduct", 2, 2, fold_outer_product, 0, nullptr},
    {"reflect", 2, 2, fold_reflect, 0, nullptr},
    {"refract", 3, 3, fold_refract, 0, nullptr},
    {"smoothstep", 3, 3, fold_smoothstep, 0, nullptr},
    {"step", 2, 2, fold_step, 0, nullptr},
    {"transpose", 1, 1, fold_transpose, 0, nullptr},
};

}  // namespace

// Evaluates the arguments and hands them to the fold whose name matches the callee. Just
// signatures marked builtin qualify, so a user function that shares a library name is not folded
// by mistake. Null means that the call has to stay in the program.
ir_constant *ir_call::evaluate_constant() {
  if (type == glsl_type::error_type || callee == nullptr || !callee->builtin || callee->function == nullptr)
    return nullptr;

  call_args args = {{nullptr, nullptr, nullptr}, 0, type, ralloc_parent(this)};
  for (ir_rvalue *arg : arguments.items<ir_rvalue>()) {
    // call_args has room for three arguments, so a fourth ends the attempt before it could be
    // written past the array.
    if (args.count == 3)
      return nullptr;
    ir_constant *c = arg->evaluate_constant();
    // Arrays and structures are turned away here, which lets the folds read the component storage
    // without checking for them.
    if (c == nullptr || !is_numeric_or_bool(c->type))
      return nullptr;
    args.a[args.count++] = c;
  }

  for (const builtin_rule &rule : builtin_rules) {
    if (strcmp(rule.name, callee->function->name) != 0)
      continue;
    // The search ends at the matching name: a wrong argument count gives no constant, and later
    // rows are not tried.
    if (args.count < rule.min_args || args.count > rule.max_args)
      return nullptr;
    return rule.fold(rule, args);
  }
  return nullptr;
}

/* Replaces four-operand vector constructors by assignments of their
 * channels to a temporary. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_rvalue_visitor.h"
#include "util/ralloc.h"

#include <assert.h>

namespace {

// Builds the value of an ir_quadop_vector in a temporary placed before the current statement and
// puts a reference to that temporary where the constructor stood. Literal constant channels are
// written by a single masked assignment, the remaining ones by one assignment each, so every
// channel is written exactly once. With keep_extended_swizzles set, constructors accepted by
// is_extended_swizzle are left as they are.
class lower_vector_visitor : public ir_rvalue_visitor {
 public:
  explicit lower_vector_visitor(bool keep_extended_swizzles) : keep_extended_swizzles(keep_extended_swizzles) {}

  void handle_rvalue(ir_rvalue **rvalue) override;

  bool keep_extended_swizzles;
  bool progress = false;
};

void lower_vector_visitor::handle_rvalue(ir_rvalue **rvalue) {
  ir_expression *expr = *rvalue != nullptr ? (*rvalue)->as_expression() : nullptr;
  if (expr == nullptr || expr->operation != ir_quadop_vector || base_ir == nullptr)
    return;
  if (keep_extended_swizzles && is_extended_swizzle(expr))
    return;

  void *mem_ctx = ralloc_parent(expr);
  const unsigned count = expr->type->vector_elements;
  assert(count == expr->get_num_operands());
  auto *temp = new (mem_ctx) ir_variable(expr->type, "vecop_tmp", ir_var_temporary);
  base_ir->insert_before(temp);

  /* The constant channels go in at once, packed. */
  ir_constant_data data = {};
  unsigned write_mask = 0;
  unsigned assigned = 0;
  // vec4(x, 0.0, y, 1.0) gives the packed constant (0.0, 1.0) and write mask 10, binary 1010: data
  // is filled without gaps while the mask records the channels.
  for (unsigned i = 0; i < count; i++) {
    ir_constant *c = expr->operands[i]->as_constant();
    if (c == nullptr)
      continue;
    switch (expr->type->base_type) {
    case GLSL_TYPE_UINT:
    case GLSL_TYPE_INT:
    // These types are copied as raw bits through the unsigned member, floats included.
    case GLSL_TYPE_FLOAT: data.u[assigned] = c->value.u[0]; break;
    case GLSL_TYPE_BOOL: data.b[assigned] = c->value.b[0]; break;
    default: assert(!"Should not get here."); break;
    }
    write_mask |= 1u << i;
    assigned++;
  }
  assert((write_mask == 0) == (assigned == 0));
  if (assigned > 0) {
    const glsl_type *type = glsl_type::by_shape(expr->type->base_type, assigned, 1);
    base_ir->insert_before(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(temp),
                                                       new (mem_ctx) ir_constant(type, &data), nullptr, write_mask));
  }
  // The mask holds one bit, so each operand lands in its own channel; assigned counts on towards
  // the vector size checked below.
  for (unsigned i = 0; i < count; i++) {
    if (expr->operands[i]->as_constant() != nullptr)
      continue;
    base_ir->insert_before(
        new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(temp), expr->operands[i], nullptr, 1u << i));
    assigned++;
  }
  assert(assigned == expr->type->vector_elements);

  *rvalue = new (mem_ctx) ir_dereference_variable(temp);
  progress = true;
}

}  // namespace

// True if the constructor only rearranges or negates channels of one variable and the constants 0,
// 1 and -1. (v.x, -v.y, 0, 1) qualifies; a channel from a second variable, a constant 0.5 or
// another kind of expression does not.
bool is_extended_swizzle(ir_expression *ir) {
  assert(ir->operation == ir_quadop_vector && "ir->operation == ir_quadop_vector");
  ir_variable *var = nullptr;
  for (unsigned i = 0; i < ir->get_num_operands(); i++) {
    ir_rvalue *op = ir->operands[i];
    // Peels swizzles and negations, in whatever order they are nested, until another kind of node
    // or null is left.
    for (;;) {
      if (op == nullptr)
        break;
      if (ir_swizzle *swz = op->as_swizzle()) {
        op = swz->value;
        continue;
      }
      ir_expression *neg = op->as_expression();
      if (neg != nullptr && neg->operation == ir_unop_neg) {
        op = neg->operands[0];
        continue;
      }
      break;
    }
    if (op == nullptr)
      continue;
    if (ir_constant *c = op->as_constant()) {
      if (!c->is_constant_zero() && !c->is_constant_one() && !c->is_constant_minus_one())
        return false;
      continue;
    }
    ir_dereference_variable *deref = op->as_dereference_variable();
    if (deref == nullptr || (var != nullptr && deref->variable != var))
      return false;
    var = deref->variable;
  }
  return true;
}

bool lower_vector_constructors(exec_list *instructions, bool keep_extended_swizzles) {
  lower_vector_visitor v(keep_extended_swizzles);
  v.run(instructions);
  return v.progress;
}

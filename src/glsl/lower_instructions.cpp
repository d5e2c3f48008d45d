/* Rewrites arithmetic operations a code generator may lack into others,
 * as the mask selects. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "util/ralloc.h"

namespace {

// Walks expression trees and, for each operation whose bit is set in the mask, rewrites the node
// in place, so that its parent keeps pointing at the same node. A table in the visitor pairs
// operation, bit and rewrite. Rewriting happens on leaving a node, when its operands are already
// done, so nodes that a rewrite creates are not visited in the same walk. The remainder rewrite
// therefore lowers its own division, and it also puts temporaries before the enclosing statement.
const glsl_type *float_shape_of(const glsl_type *t) {
  return glsl_type::by_shape(GLSL_TYPE_FLOAT, t->vector_elements, t->matrix_cols);
}

class lower_instructions_visitor : public ir_hierarchical_visitor {
 public:
  explicit lower_instructions_visitor(unsigned lower) : lower(lower) {}

  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_expression *ir) override;

  bool progress = false;

 private:
  void sub_to_add_neg(ir_expression *ir);
  void div_to_mul_rcp(ir_expression *ir);
  void exp_to_exp2(ir_expression *ir);
  void pow_to_exp2(ir_expression *ir);
  void log_to_log2(ir_expression *ir);
  void mod_to_fract(ir_expression *ir);
  ir_variable *to_temporary(ir_rvalue *value, const char *name);

  unsigned lower;
};

// The old right operand is wrapped in a negation: 5 - 3 becomes 5 + (-3).
void lower_instructions_visitor::sub_to_add_neg(ir_expression *ir) {
  ir->operation = ir_binop_add;
  ir->operands[1] = new (ralloc_parent(ir)) ir_expression(ir_unop_neg, ir->operands[1]->type, ir->operands[1]);
}

// Float a / b becomes a * rcp(b). For signed integers 7 / 2 becomes 7.0 * 0.5 = 3.5, which the
// conversion back cuts to 3.
void lower_instructions_visitor::div_to_mul_rcp(ir_expression *ir) {
  void *mem_ctx = ralloc_parent(ir);
  ir_rvalue *b = ir->operands[1];
  if (b->type->base_type == GLSL_TYPE_FLOAT) {
    ir->operation = ir_binop_mul;
    ir->operands[1] = new (mem_ctx) ir_expression(ir_unop_rcp, b->type, b);
    return;
  }
  /* Integers go through float and back. */
  ir_rvalue *a = ir->operands[0];
  const int to_float = b->type->base_type == GLSL_TYPE_UINT ? ir_unop_u2f : ir_unop_i2f;
  ir_rvalue *fb = new (mem_ctx) ir_expression(to_float, float_shape_of(b->type), b);
  ir_rvalue *rcp = new (mem_ctx) ir_expression(ir_unop_rcp, fb->type, fb);
  const int a_to_float = a->type->base_type == GLSL_TYPE_UINT ? ir_unop_u2f : ir_unop_i2f;
  ir_rvalue *fa = new (mem_ctx) ir_expression(a_to_float, float_shape_of(a->type), a);
  // The node turns from binary to unary, so the second operand has to be cleared below.
  ir->operation = ir_unop_f2i;
  ir->operands[0] = new (mem_ctx) ir_expression(ir_binop_mul, float_shape_of(ir->type), fa, rcp);
  ir->operands[1] = nullptr;
}

// Uses e^x = 2^(x * log2(e)): for x = 2 the product is about 2.885, and 2 to that power is about
// 7.389.
void lower_instructions_visitor::exp_to_exp2(ir_expression *ir) {
  ir_rvalue *x = ir->operands[0];
  void *mem_ctx = ralloc_parent(ir);
  ir->operation = ir_unop_exp2;
  ir->operands[0] = new (mem_ctx) ir_expression(ir_binop_mul, x->type, x, new (mem_ctx) ir_constant(1.442695f));
}

// Uses x^y = 2^(y * log2(x)): pow(8, 2) gives log2(8) = 3, then 2 * 3 = 6, then 2^6 = 64.
void lower_instructions_visitor::pow_to_exp2(ir_expression *ir) {
  void *mem_ctx = ralloc_parent(ir);
  ir_rvalue *x = ir->operands[0];
  ir_rvalue *y = ir->operands[1];
  ir_rvalue *log2_x = new (mem_ctx) ir_expression(ir_unop_log2, x->type, x);
  ir->operation = ir_unop_exp2;
  ir->operands[0] = new (mem_ctx) ir_expression(ir_binop_mul, y->type, y, log2_x);
  ir->operands[1] = nullptr;
}

// Uses ln(x) = log2(x) * ln(2): for x = 8 that is 3 * 0.6931472, about 2.079.
void lower_instructions_visitor::log_to_log2(ir_expression *ir) {
  void *mem_ctx = ralloc_parent(ir);
  ir_rvalue *x = ir->operands[0];
  ir->operation = ir_binop_mul;
  ir->operands[0] = new (mem_ctx) ir_expression(ir_unop_log2, x->type, x);
  ir->operands[1] = new (mem_ctx) ir_constant(0.6931472f);
}

/* The value in a temporary assigned just before the statement. */
ir_variable *lower_instructions_visitor::to_temporary(ir_rvalue *value, const char *name) {
  void *mem_ctx = ralloc_parent(value);
  ir_variable *temp = new (mem_ctx) ir_variable(value->type, name, ir_var_temporary);
  // The declaration has to precede the assignment that writes it, and both precede the statement
  // that reads the temporary.
  base_ir->insert_before(temp);
  base_ir->insert_before(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(temp), value, nullptr));
  return temp;
}

// Floats use b * fract(a / b): for 7 and 4, 7 / 4 = 1.75, the fraction is 0.75, and 4 * 0.75 = 3.
// Integers compute 7 - 4 * (7 / 4) = 7 - 4 * 1 = 3.
void lower_instructions_visitor::mod_to_fract(ir_expression *ir) {
  void *mem_ctx = ralloc_parent(ir);
  /* Integers have no fraction: a - b * (a / b), the quotient truncated. */
  const bool integer = ir->type->base_type != GLSL_TYPE_FLOAT;
  ir_variable *a_temp = integer ? to_temporary(ir->operands[0], "mod_a") : nullptr;
  // The divisor is needed twice in both forms, and an expression node may hang in only one place
  // in the tree. The temporary also has it computed once; the dividend needs one only in the
  // integer form.
  ir_variable *b = to_temporary(ir->operands[1], "mod_b");
  ir_rvalue *a = integer ? new (mem_ctx) ir_dereference_variable(a_temp) : ir->operands[0];

  ir_expression *div = new (mem_ctx) ir_expression(ir_binop_div, ir->type, a, new (mem_ctx) ir_dereference_variable(b));
  // The walk has already passed this point and will not see the new division, so it is lowered
  // here when the mask asks for it.
  if (lower & LOWER_DIV)
    div_to_mul_rcp(div);

  if (integer) {
    ir->operation = ir_binop_sub;
    ir->operands[0] = new (mem_ctx) ir_dereference_variable(a_temp);
    ir->operands[1] =
        new (mem_ctx) ir_expression(ir_binop_mul, ir->type, new (mem_ctx) ir_dereference_variable(b), div);
    return;
  }
  ir->operation = ir_binop_mul;
  ir->operands[0] = new (mem_ctx) ir_dereference_variable(b);
  ir->operands[1] = new (mem_ctx) ir_expression(ir_unop_fract, ir->type, div);
}

ir_visitor_status lower_instructions_visitor::visit_leave(ir_expression *ir) {
  static const struct {
    int operation;
    unsigned bit;
    void (lower_instructions_visitor::*rewrite)(ir_expression *);
  } rules[] = {
      {ir_binop_sub, LOWER_SUB, &lower_instructions_visitor::sub_to_add_neg},
      {ir_binop_div, LOWER_DIV, &lower_instructions_visitor::div_to_mul_rcp},
      {ir_unop_exp, LOWER_EXP, &lower_instructions_visitor::exp_to_exp2},
      {ir_binop_pow, LOWER_POW, &lower_instructions_visitor::pow_to_exp2},
      {ir_unop_log, LOWER_LOG, &lower_instructions_visitor::log_to_log2},
      {ir_binop_mod, LOWER_MOD, &lower_instructions_visitor::mod_to_fract},
  };
  // Each operation has one row, so the search stops at the first match; the rewrite has by then
  // changed the operation being compared.
  for (const auto &rule : rules) {
    if (ir->operation == rule.operation && (lower & rule.bit)) {
      (this->*rule.rewrite)(ir);
      progress = true;
      break;
    }
  }
  return visit_continue;
}

}  // namespace

bool lower_selected_instructions(exec_list *instructions, int what_to_lower) {
  lower_instructions_visitor v(static_cast<unsigned>(what_to_lower));
  v.run(instructions);
  return v.progress;
}

/* Identities with the constants 0 and 1, inverted comparisons, merged
 * reciprocals, and constants moved together for constant folding. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_rvalue_visitor.h"
#include "util/ralloc.h"

#include <cassert>
#include <utility>

namespace {

// Simplifies expressions one node at a time: handle_rvalue filters out what is not an expression,
// and handle_expression examines the operands and returns either a replacement or the same node.
// Operands are evaluated as constants only for operations whose rules need it. Replacements pass
// through changed, which records progress, and through widen_scalar_operand where dropping an
// operand could turn a vector result into a scalar. Additions and multiplications that match no
// identity may still be rearranged in place by sink_constant. Expressions with a matrix operand
// are returned untouched.
bool is_zero_constant(const ir_constant *c) { return c != nullptr && c->is_constant_zero(); }

bool is_one_constant(const ir_constant *c) { return c != nullptr && c->is_constant_one(); }

bool is_vector_of_basic(const glsl_type *t) {
  return t->is_vector() && (t->base_type == GLSL_TYPE_INT || t->base_type == GLSL_TYPE_UINT ||
                            t->base_type == GLSL_TYPE_FLOAT || t->base_type == GLSL_TYPE_BOOL);
}

// Matrix products do not follow the component-wise rules used here, so a matrix on either side
// rules the rewrite out.
bool has_matrix_operand(const ir_expression *ir) {
  const unsigned n = ir->get_num_operands();
  for (unsigned i = 0; i < n; i++) {
    if (ir->operands[i]->type->is_matrix())
      return true;
  }
  return false;
}

/* After two operands traded places the expression's type follows its
 * vector operand, if any. */
void retype_after_swap(ir_expression *ir) {
  ir->type = is_vector_of_basic(ir->operands[0]->type) ? ir->operands[0]->type : ir->operands[1]->type;
}

// Returns -1 for an operation that has no inverse listed here, which the caller tests for with >=
// 0.
int inverse_comparison(int op) {
  switch (op) {
  case ir_binop_less: return ir_binop_gequal;
  case ir_binop_greater: return ir_binop_lequal;
  case ir_binop_lequal: return ir_binop_greater;
  case ir_binop_gequal: return ir_binop_less;
  case ir_binop_equal: return ir_binop_nequal;
  case ir_binop_nequal: return ir_binop_equal;
  case ir_binop_all_equal: return ir_binop_any_nequal;
  case ir_binop_any_nequal: return ir_binop_all_equal;
  default: return -1;
  }
}

/* The operations whose rules below look at constant operands: the others
 * spare evaluating theirs. */
bool reads_constant_operands(int op) {
  switch (op) {
  case ir_binop_add:
  case ir_binop_mul:
  case ir_binop_sub:
  case ir_binop_div:
  case ir_binop_logic_and:
  case ir_binop_logic_xor:
  case ir_binop_logic_or: return true;
  default: return false;
  }
}

class ir_algebraic_visitor : public ir_rvalue_visitor {
 public:
  void handle_rvalue(ir_rvalue **rvalue) override;
  ir_rvalue *handle_expression(ir_expression *ir);

  // Taken from the first expression that gets past the matrix check and used for the new nodes of
  // the whole run.
  void *mem_ctx = nullptr;
  bool progress = false;

 private:
  ir_rvalue *widen_scalar_operand(ir_expression *ir, ir_rvalue *operand);
  bool sink_constant(ir_expression *ir1, unsigned k, ir_expression *ir2);
  ir_rvalue *changed(ir_rvalue *result) {
    progress = true;
    return result;
  }
};

void ir_algebraic_visitor::handle_rvalue(ir_rvalue **rvalue) {
  if (*rvalue == nullptr)
    return;
  ir_expression *expr = (*rvalue)->as_expression();
  // The vector constructor can have more than two operands, which handle_expression asserts
  // against.
  if (expr == nullptr || expr->operation == ir_quadop_vector)
    return;
  *rvalue = handle_expression(expr);
}

// Keeps the replacement's type equal to that of ir. In s + vec3(0.0) the result is a vec3, so the
// remaining scalar s becomes a three-component swizzle repeating its only channel.
ir_rvalue *ir_algebraic_visitor::widen_scalar_operand(ir_expression *ir, ir_rvalue *operand) {
  if (!is_vector_of_basic(ir->type) || !operand->type->is_scalar())
    return operand;
  return new (mem_ctx) ir_swizzle(operand, 0, 0, 0, 0, ir->type->vector_elements);
}

// Exchanges ir1's constant operand k with the non-constant partner of a constant in ir2 or deeper.
// For 2.0 + (x + 3.0), k is 0 and the swap gives x + (2.0 + 3.0). It descends only through nodes
// of the same operation, since the regrouping relies on that.
bool ir_algebraic_visitor::sink_constant(ir_expression *ir1, unsigned k, ir_expression *ir2) {
  if (ir2 == nullptr || ir2->operation != ir1->operation || has_matrix_operand(ir1) || has_matrix_operand(ir2))
    return false;

  const bool c0 = ir2->operands[0]->evaluate_constant() != nullptr;
  const bool c1 = ir2->operands[1]->evaluate_constant() != nullptr;
  // Two constants already sit together here, so a swap would gain nothing.
  if (c0 && c1)
    return false;
  if (c0 || c1) {
    std::swap(ir1->operands[k], ir2->operands[c0 ? 1 : 0]);
    retype_after_swap(ir2);
    progress = true;
    return true;
  }
  // Neither operand is constant, so look further down: 2.0 + ((x + 3.0) + y) becomes x + ((2.0 +
  // 3.0) + y). The types are refreshed on the way back up.
  for (unsigned i = 0; i < 2; i++) {
    if (sink_constant(ir1, k, ir2->operands[i]->as_expression())) {
      retype_after_swap(ir2);
      return true;
    }
  }
  return false;
}

ir_rvalue *ir_algebraic_visitor::handle_expression(ir_expression *ir) {
  assert(ir->get_num_operands() <= 2);
  if (has_matrix_operand(ir))
    return ir;
  if (mem_ctx == nullptr)
    mem_ctx = ralloc_parent(ir);

  const unsigned count = ir->get_num_operands();
  const bool wants_constants = reads_constant_operands(ir->operation);
  ir_constant *c[2] = {nullptr, nullptr};
  ir_expression *e[2] = {nullptr, nullptr};
  for (unsigned i = 0; i < count; i++) {
    if (wants_constants)
      c[i] = ir->operands[i]->evaluate_constant();
    e[i] = ir->operands[i]->as_expression();
  }
  ir_rvalue *op0 = ir->operands[0];
  ir_rvalue *op1 = count > 1 ? ir->operands[1] : nullptr;

  switch (ir->operation) {
  case ir_unop_logic_not:
    if (e[0] != nullptr && inverse_comparison(e[0]->operation) >= 0)
      return changed(new (mem_ctx) ir_expression(inverse_comparison(e[0]->operation), ir->type, e[0]->operands[0],
                                                 e[0]->operands[1]));
    break;
  case ir_unop_rcp:
    if (e[0] != nullptr && e[0]->operation == ir_unop_rcp)
      return changed(e[0]->operands[0]);
    if (e[0] != nullptr && e[0]->operation == ir_unop_sqrt) {
      ir_rvalue *x = e[0]->operands[0];
      // The reciprocal of sqrt(x) becomes a single inverse square root, typed after x and widened
      // if the reciprocal was a vector.
      return changed(widen_scalar_operand(ir, new (mem_ctx) ir_expression(ir_unop_rsq, x->type, x)));
    }
    break;
  case ir_binop_add:
  case ir_binop_mul:
    if (ir->operation == ir_binop_add) {
      if (is_zero_constant(c[0]))
        return changed(widen_scalar_operand(ir, op1));
      if (is_zero_constant(c[1]))
        return changed(widen_scalar_operand(ir, op0));
    } else {
      if (is_one_constant(c[0]))
        return changed(widen_scalar_operand(ir, op1));
      if (is_one_constant(c[1]))
        return changed(widen_scalar_operand(ir, op0));
      // The zero is made in the result type: 0.0 times a vec3 gives a vec3 of zeros.
      if (is_zero_constant(c[0]) || is_zero_constant(c[1]))
        return changed(ir_constant::make_zero(mem_ctx, ir->type));
    }
    /* Exactly one constant operand: move it next to a constant inside the
       * other, so that folding can combine the two. */
    if ((c[0] != nullptr) != (c[1] != nullptr)) {
      const unsigned k = c[0] != nullptr ? 0 : 1;
      // The return value is not needed: ir is changed in place and progress is already set. An
      // operand that is no expression arrives as null and is refused.
      sink_constant(ir, k, e[1 - k]);
    }
    break;
  case ir_binop_sub:
    if (is_zero_constant(c[0]))
      return changed(widen_scalar_operand(ir, new (mem_ctx) ir_expression(ir_unop_neg, op1->type, op1)));
    if (is_zero_constant(c[1]))
      return changed(widen_scalar_operand(ir, op0));
    break;
  case ir_binop_div:
    // Restricted to floats, because an integer 1 / x is a truncating division and not a
    // reciprocal.
    if (is_one_constant(c[0]) && ir->type->base_type == GLSL_TYPE_FLOAT)
      return changed(widen_scalar_operand(ir, new (mem_ctx) ir_expression(ir_unop_rcp, op1->type, op1)));
    if (is_one_constant(c[1]))
      return changed(widen_scalar_operand(ir, op0));
    break;
  case ir_binop_logic_and:
    if (is_one_constant(c[0]))
      return changed(op1);
    if (is_one_constant(c[1]))
      return changed(op0);
    if (is_zero_constant(c[0]) || is_zero_constant(c[1]))
      return changed(ir_constant::make_zero(mem_ctx, ir->type));
    break;
  case ir_binop_logic_xor:
    if (is_zero_constant(c[0]))
      return changed(op1);
    if (is_zero_constant(c[1]))
      return changed(op0);
    if (is_one_constant(c[0]))
      return changed(new (mem_ctx) ir_expression(ir_unop_logic_not, ir->type, op1));
    if (is_one_constant(c[1]))
      return changed(new (mem_ctx) ir_expression(ir_unop_logic_not, ir->type, op0));
    break;
  case ir_binop_logic_or:
    if (is_zero_constant(c[0]))
      return changed(op1);
    if (is_zero_constant(c[1]))
      return changed(op0);
    // A true on either side decides the result, so every component of the constant is set to true.
    if (is_one_constant(c[0]) || is_one_constant(c[1])) {
      ir_constant_data data = {};
      for (unsigned i = 0; i < ir->type->components(); i++)
        data.b[i] = true;
      return changed(new (mem_ctx) ir_constant(ir->type, &data));
    }
    break;
  default: break;
  }
  return ir;
}

}  // namespace

// Makes one walk; a true result may mean only that a constant was moved, leaving the sum or
// product itself for constant folding.
bool do_algebraic_simplify(exec_list *instructions) {
  ir_algebraic_visitor v;
  v.run(instructions);
  return v.progress;
}

/* Replaces expressions whose operands are all constants by their value,
 * folds arguments of in parameters and resolves constant assignment
 * conditions. */
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_rvalue_visitor.h"

namespace {

class ir_constant_folding_visitor : public ir_rvalue_visitor {
 public:
  using ir_rvalue_visitor::visit_enter;

  ir_visitor_status visit_enter(ir_assignment *ir) override;
  ir_visitor_status visit_enter(ir_call *ir) override;
  void handle_rvalue(ir_rvalue **rvalue) override;

  bool progress = false;
};

/* Whether every value the rvalue reads directly is a constant. The walk
 * folds the operands of a node before it leaves the node, so an operand
 * that is still no constant never becomes one: evaluating the node then
 * would only walk its subtree once more for nothing. */
bool operands_are_constants(ir_rvalue *rvalue) {
  auto constant = [](ir_rvalue *r) { return r != nullptr && r->as_constant() != nullptr; };
  if (ir_expression *expr = rvalue->as_expression()) {
    for (unsigned i = 0; i < expr->get_num_operands(); i++)
      if (!constant(expr->operands[i]))
        return false;
    return true;
  }
  if (ir_swizzle *swizzle = rvalue->as_swizzle())
    return constant(swizzle->value);
  if (ir_dereference_array *deref = rvalue->as_dereference_array())
    return constant(deref->array) && constant(deref->array_index);
  if (rvalue->class_tag == ir_type_dereference_record)
    return constant(static_cast<ir_dereference_record *>(rvalue)->record);
  if (ir_call *call = rvalue->as_call()) {
    for (ir_rvalue *arg : call->arguments.items<ir_rvalue>())
      if (!constant(arg))
        return false;
    return true;
  }
  return rvalue->as_dereference_variable() != nullptr;
}

/* The rvalue's own operands have been walked and folded already (by the
 * visitor on leaving it, or by the caller): only the rvalue itself is left
 * to fold. */
void ir_constant_folding_visitor::handle_rvalue(ir_rvalue **rvalue) {
  if (*rvalue == nullptr || (*rvalue)->as_constant() != nullptr || !operands_are_constants(*rvalue))
    return;
  if (ir_constant *constant = (*rvalue)->evaluate_constant()) {
    *rvalue = constant;
    progress = true;
  }
}

ir_visitor_status ir_constant_folding_visitor::visit_enter(ir_assignment *ir) {
  ir->rhs->accept(this);
  handle_rvalue(&ir->rhs);

  if (ir->condition != nullptr) {
    ir->condition->accept(this);
    handle_rvalue(&ir->condition);
    ir_constant *cond = ir->condition->as_constant();
    if (cond != nullptr) {
      if (cond->component_as_bool(0))
        ir->condition = nullptr;
      else
        ir->remove();
      progress = true;
    }
  }
  return visit_continue_with_parent;
}

ir_visitor_status ir_constant_folding_visitor::visit_enter(ir_call *ir) {
  exec_node *formal = ir->callee->parameters.get_head();
  for (exec_node *actual = ir->arguments.get_head(); !actual->is_tail_sentinel() && !formal->is_tail_sentinel();
       actual = actual->get_next(), formal = formal->get_next()) {
    ir_variable *param = static_cast<ir_instruction *>(formal)->as_variable();
    ir_rvalue *arg = static_cast<ir_instruction *>(actual)->as_rvalue();
    if (param->mode != ir_var_in)
      continue;
    ir_rvalue *folded = arg;
    folded->accept(this);
    handle_rvalue(&folded);
    if (folded != arg) {
      arg->replace_with(folded);
      actual = folded;
    }
  }
  return visit_continue_with_parent;
}

}  // namespace

bool do_constant_fold(exec_list *instructions) {
  ir_constant_folding_visitor v;
  v.run(instructions);
  return v.progress;
}

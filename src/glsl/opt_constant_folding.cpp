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

void ir_constant_folding_visitor::handle_rvalue(ir_rvalue **rvalue) {
  if (*rvalue == nullptr || (*rvalue)->as_constant() != nullptr)
    return;

  /* Operands were folded when their own parents were left: one that is
    * still not a constant never will be. */
  ir_expression *expr = (*rvalue)->as_expression();
  if (expr != nullptr) {
    for (unsigned i = 0; i < expr->get_num_operands(); i++) {
      if (expr->operands[i]->as_constant() == nullptr)
        return;
    }
  }

  ir_constant *constant = (*rvalue)->evaluate_constant();
  if (constant != nullptr) {
    *rvalue = constant;
    progress = true;
  } else {
    (*rvalue)->accept(this);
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

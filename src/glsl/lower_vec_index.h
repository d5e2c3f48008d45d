/* The walk both vector-index passes share: every rvalue operand of an
 * expression, a swizzle, a call, a return and an if condition is offered,
 * on entering its parent, to `convert`, which returns its replacement (or
 * the rvalue itself). Assignments are each pass's own. */
#ifndef VORN_GLSL_LOWER_VEC_INDEX_H
#define VORN_GLSL_LOWER_VEC_INDEX_H

#include "glsl/ir_hierarchical_visitor.h"

class vec_index_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_enter;

  virtual ir_rvalue *convert(ir_rvalue *ir) = 0;

  ir_visitor_status visit_enter(ir_expression *ir) override {
    for (unsigned i = 0; i < ir->get_num_operands(); i++)
      ir->operands[i] = convert(ir->operands[i]);
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_swizzle *ir) override {
    ir->value = convert(ir->value);
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_call *ir) override {
    for (ir_rvalue *param : ir->arguments.items<ir_rvalue>()) {
      ir_rvalue *replacement = convert(param);
      if (replacement != param)
        param->replace_with(replacement);
    }
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_return *ir) override {
    if (ir->value != nullptr)
      ir->value = convert(ir->value);
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_if *ir) override {
    ir->condition = convert(ir->condition);
    return visit_continue;
  }

  bool progress = false;
};

#endif

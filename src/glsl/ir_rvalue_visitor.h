/* A hierarchical visitor that, on leaving a node, offers each of its value
 * operands by address to `handle_rvalue`, so a pass can replace operands in
 * place. Children are left before their parent, so replacements run bottom
 * up. */
#ifndef VORN_GLSL_IR_RVALUE_VISITOR_H
#define VORN_GLSL_IR_RVALUE_VISITOR_H

#include "glsl/ir_hierarchical_visitor.h"

class ir_rvalue_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_expression *ir) override;
  ir_visitor_status visit_leave(ir_texture *ir) override;
  ir_visitor_status visit_leave(ir_swizzle *ir) override;
  ir_visitor_status visit_leave(ir_dereference_array *ir) override;
  ir_visitor_status visit_leave(ir_dereference_record *ir) override;
  ir_visitor_status visit_leave(ir_assignment *ir) override;
  ir_visitor_status visit_leave(ir_call *ir) override;
  ir_visitor_status visit_leave(ir_return *ir) override;
  ir_visitor_status visit_leave(ir_if *ir) override;

  /* Also offered null fields: return at once when *rvalue is null. */
  virtual void handle_rvalue(ir_rvalue **rvalue) = 0;
};

#endif

/* Double dispatch over the IR: a node's accept calls the visit of its own
 * class and nothing else; the visitor decides whether to recurse. */
#ifndef VORN_GLSL_IR_VISITOR_H
#define VORN_GLSL_IR_VISITOR_H

#include "glsl/ir.h"

class ir_visitor {
 public:
  virtual ~ir_visitor() = default;

#define IR_VISIT_DECLARATION(name) virtual void visit(name *) = 0;
  IR_NODE_CLASSES(IR_VISIT_DECLARATION)
#undef IR_VISIT_DECLARATION
};

/* For passes that only care about statements that change the flow of
 * control: the value and assignment nodes are visited without effect. */
class ir_control_flow_visitor : public ir_visitor {
 public:
  void visit(ir_variable *) override {}
  void visit(ir_expression *) override {}
  void visit(ir_texture *) override {}
  void visit(ir_swizzle *) override {}
  void visit(ir_dereference_variable *) override {}
  void visit(ir_dereference_array *) override {}
  void visit(ir_dereference_record *) override {}
  void visit(ir_assignment *) override {}
  void visit(ir_constant *) override {}
  void visit(ir_call *) override {}
};

#endif

/*
 * Supplies the default methods of the walk, stamped out once per node class by the macros, and two
 * ways to start it: run takes a whole list, visit_with_callback a single node. Both rely on accept
 * to drive the traversal.
 */
#include "glsl/ir_hierarchical_visitor.h"

#define IR_LEAF_DEFAULT(name)                                  \
  ir_visitor_status ir_hierarchical_visitor::visit(name *ir) { \
    call_callback(ir);                                         \
    return visit_continue;                                     \
  }
IR_LEAF_CLASSES(IR_LEAF_DEFAULT)
#undef IR_LEAF_DEFAULT

#define IR_ENTER_LEAVE_DEFAULT(name)                                 \
  ir_visitor_status ir_hierarchical_visitor::visit_enter(name *ir) { \
    call_callback(ir);                                               \
    return visit_continue;                                           \
  }                                                                  \
  ir_visitor_status ir_hierarchical_visitor::visit_leave(name *) { return visit_continue; }
IR_ENTER_LEAVE_CLASSES(IR_ENTER_LEAVE_DEFAULT)
#undef IR_ENTER_LEAVE_DEFAULT

ir_visitor_status ir_hierarchical_visitor::run(exec_list *instructions) {
  return walk_instruction_list(this, instructions);
}

ir_visitor_status walk_instruction_list(ir_hierarchical_visitor *v, exec_list *instructions) {
  ir_instruction *const saved_base_ir = v->base_ir;
  for (ir_instruction *ir : instructions->items<ir_instruction>()) {
    v->base_ir = ir;
    ir_visitor_status s = ir->accept(v);
    // visit_continue_with_parent ends the list as well; the accept method that owns the list
    // decides what that means for its node.
    if (s != visit_continue)
      return s;
  }
  // Nested lists overwrite base_ir, so it must point at the enclosing statement again before the
  // rest of that statement is walked.
  v->base_ir = saved_base_ir;
  return visit_continue;
}

void visit_with_callback(ir_instruction *ir, ir_walk_callback callback, void *data) {
  ir_hierarchical_visitor v;
  v.callback = callback;
  v.data = data;
  ir->accept(&v);
}

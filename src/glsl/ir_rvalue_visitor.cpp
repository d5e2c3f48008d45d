/*
 * Passes the addresses of a node's own operand fields to handle_rvalue, so a store through that
 * pointer changes the tree at once. Call arguments are list nodes rather than fields, so they go
 * through a local pointer and a list replacement.
 */
#include "glsl/ir_rvalue_visitor.h"

ir_visitor_status ir_rvalue_visitor::visit_leave(ir_expression *ir) {
  const unsigned count = ir->get_num_operands();
  for (unsigned i = 0; i < count; i++)
    handle_rvalue(&ir->operands[i]);
  return visit_continue;
}

ir_visitor_status ir_rvalue_visitor::visit_leave(ir_texture *ir) {
  handle_rvalue(&ir->coordinate);
  handle_rvalue(&ir->proj_divisor);
  handle_rvalue(&ir->shadow_comparitor);
  ir_rvalue **lod_slots[2];
  const unsigned lod_count = ir->lod_operands(lod_slots);
  for (unsigned i = 0; i < lod_count; i++)
    handle_rvalue(lod_slots[i]);
  return visit_continue;
}

ir_visitor_status ir_rvalue_visitor::visit_leave(ir_swizzle *ir) {
  handle_rvalue(&ir->value);
  return visit_continue;
}

ir_visitor_status ir_rvalue_visitor::visit_leave(ir_dereference_array *ir) {
  // The index is a value that is read even when the element is being written: in a[i] = x, i is
  // offered with walking_lhs false. The saved flag is back before the array itself is offered.
  const bool was_walking_lhs = walking_lhs;
  walking_lhs = false;
  handle_rvalue(&ir->array_index);
  walking_lhs = was_walking_lhs;
  handle_rvalue(&ir->array);
  return visit_continue;
}

ir_visitor_status ir_rvalue_visitor::visit_leave(ir_dereference_record *ir) {
  handle_rvalue(&ir->record);
  return visit_continue;
}

ir_visitor_status ir_rvalue_visitor::visit_leave(ir_assignment *ir) {
  handle_rvalue(&ir->rhs);
  handle_rvalue(&ir->condition);
  return visit_continue;
}

ir_visitor_status ir_rvalue_visitor::visit_leave(ir_call *ir) {
  for (ir_rvalue *arg : ir->arguments.items<ir_rvalue>()) {
    ir_rvalue *replacement = arg;
    handle_rvalue(&replacement);
    // Only the local pointer has changed at this point, so the new node still has to take the old
    // one's place in the argument list.
    if (replacement != arg)
      arg->replace_with(replacement);
  }
  return visit_continue;
}

ir_visitor_status ir_rvalue_visitor::visit_leave(ir_return *ir) {
  handle_rvalue(&ir->value);
  return visit_continue;
}

ir_visitor_status ir_rvalue_visitor::visit_leave(ir_if *ir) {
  handle_rvalue(&ir->condition);
  return visit_continue;
}

/* The hierarchical accept of every node class: enter, children in a fixed
 * order, leave. A visit_continue_with_parent from enter skips the children
 * and the leave; a visit_stop anywhere ends the walk. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"

#include <initializer_list>

namespace {

/* The node's own result when a status other than visit_continue ends it
 * early: skipping the rest of a node is no reason to stop its parent. */
ir_visitor_status after_enter(ir_visitor_status s) { return s == visit_continue_with_parent ? visit_continue : s; }

}  // namespace

// The status of a leaf goes back unchanged, so a visit_continue_with_parent from visit makes the
// parent skip its remaining children.
#define IR_LEAF_ACCEPT(name) \
  ir_visitor_status name::accept(ir_hierarchical_visitor *v) { return v->visit(this); }
IR_LEAF_CLASSES(IR_LEAF_ACCEPT)
#undef IR_LEAF_ACCEPT

/* Every enter/leave accept below begins so. */
#define ENTER_OR_RETURN(v)                            \
  do {                                                \
    ir_visitor_status entered = v->visit_enter(this); \
    if (entered != visit_continue)                    \
      return after_enter(entered);                    \
  } while (0)

ir_visitor_status ir_function::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  if (walk_instruction_list(v, &signatures) == visit_stop)
    return visit_stop;
  return v->visit_leave(this);
}

// Parameters come before the body, so declarations are met ahead of their uses. A
// visit_continue_with_parent among the parameters drops only the remaining parameters; the body is
// still walked.
ir_visitor_status ir_function_signature::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  if (walk_instruction_list(v, &parameters) == visit_stop)
    return visit_stop;
  if (walk_instruction_list(v, &body) == visit_stop)
    return visit_stop;
  return v->visit_leave(this);
}

// The body is walked before the controls, and counter is not walked at all, so a visitor that
// cares about it has to read it from the loop node.
ir_visitor_status ir_loop::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  ir_visitor_status s = walk_instruction_list(v, &body);
  if (s == visit_stop)
    return visit_stop;
  // A skip from the body passes over the controls but still runs the leave, while a skip from a
  // control below returns without it.
  if (s == visit_continue_with_parent)
    return v->visit_leave(this);
  for (ir_rvalue *control : {from, to, increment}) {
    if (control == nullptr)
      continue;
    s = control->accept(v);
    if (s != visit_continue)
      return after_enter(s);
  }
  return v->visit_leave(this);
}

ir_visitor_status ir_if::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  // The condition is no list of its own, so base_ir stays on the statement being walked and code
  // inserted there lands ahead of the if.
  ir_visitor_status s = condition->accept(v);
  if (s != visit_continue)
    return after_enter(s);
  s = walk_instruction_list(v, &then_list);
  if (s == visit_stop)
    return visit_stop;
  // A skip out of the then branch also skips the else branch, yet the leave still runs.
  if (s != visit_continue_with_parent && walk_instruction_list(v, &else_list) == visit_stop)
    return visit_stop;
  return v->visit_leave(this);
}

ir_visitor_status ir_assignment::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  v->walking_lhs = true;
  ir_visitor_status s = lhs->accept(v);
  // Cleared before the status is tested, so an early return can't leave the flag set for the nodes
  // walked next.
  v->walking_lhs = false;
  if (s != visit_continue)
    return after_enter(s);
  s = rhs->accept(v);
  if (s != visit_continue)
    return after_enter(s);
  if (condition != nullptr && condition->accept(v) == visit_stop)
    return visit_stop;
  return v->visit_leave(this);
}

ir_visitor_status ir_expression::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  const unsigned count = get_num_operands();
  for (unsigned i = 0; i < count; i++) {
    ir_visitor_status s = operands[i]->accept(v);
    if (s == visit_stop)
      return visit_stop;
    // A skip from operand 0 of a two-operand expression leaves operand 1 unvisited, but unlike in
    // an assignment the leave method is still called.
    if (s == visit_continue_with_parent)
      break;
  }
  return v->visit_leave(this);
}

ir_visitor_status ir_texture::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  // Four fixed children and up to two LOD operands. Slots not filled stay null and are passed
  // over: with lod_count 1, slot 4 is set and slot 5 is null.
  ir_rvalue *children[6] = {sampler, coordinate, proj_divisor, shadow_comparitor};
  ir_rvalue **lod_slots[2];
  const unsigned lod_count = lod_operands(lod_slots);
  for (unsigned i = 0; i < lod_count; i++)
    children[4 + i] = *lod_slots[i];
  for (ir_rvalue *child : children) {
    if (child == nullptr)
      continue;
    ir_visitor_status s = child->accept(v);
    if (s != visit_continue)
      return after_enter(s);
  }
  return v->visit_leave(this);
}

ir_visitor_status ir_swizzle::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  if (value->accept(v) == visit_stop)
    return visit_stop;
  return v->visit_leave(this);
}

ir_visitor_status ir_dereference_array::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  /* An index is read even when the array is being assigned to. */
  const bool was_walking_lhs = v->walking_lhs;
  v->walking_lhs = false;
  ir_visitor_status s = array_index->accept(v);
  // Put back before the array is walked: in a[i][j] = x, j is visited with the flag off, a[i] with
  // it on, and i with it off again.
  v->walking_lhs = was_walking_lhs;
  if (s != visit_continue)
    return after_enter(s);
  if (array->accept(v) == visit_stop)
    return visit_stop;
  return v->visit_leave(this);
}

ir_visitor_status ir_dereference_record::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  if (record->accept(v) == visit_stop)
    return visit_stop;
  return v->visit_leave(this);
}

ir_visitor_status ir_call::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  // Arguments form a list, so while one is walked base_ir is that argument and not the statement
  // holding the call.
  if (walk_instruction_list(v, &arguments) == visit_stop)
    return visit_stop;
  return v->visit_leave(this);
}

ir_visitor_status ir_return::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  if (value != nullptr) {
    ir_visitor_status s = value->accept(v);
    if (s != visit_continue)
      return after_enter(s);
  }
  return v->visit_leave(this);
}

ir_visitor_status ir_discard::accept(ir_hierarchical_visitor *v) {
  ENTER_OR_RETURN(v);
  if (condition != nullptr) {
    ir_visitor_status s = condition->accept(v);
    if (s != visit_continue)
      return after_enter(s);
  }
  return v->visit_leave(this);
}

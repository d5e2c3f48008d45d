/* Folds identical loop jumps ending both branches of an if, and drops a
 * continue that ends a loop body. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"

namespace {

// Works from the inside out, on leaving an if or a loop: a jump that ends both branches moves
// behind the if, and where that makes a continue the last statement of a loop body, leaving the
// loop drops it in the same walk.
ir_loop_jump *last_loop_jump(exec_list *list) {
  if (list->is_empty())
    return nullptr;
  ir_instruction *last = static_cast<ir_instruction *>(list->get_tail());
  return last->class_tag == ir_type_loop_jump ? static_cast<ir_loop_jump *>(last) : nullptr;
}

class redundant_jumps_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_if *ir) override {
    ir_loop_jump *then_jump = last_loop_jump(&ir->then_list);
    ir_loop_jump *else_jump = last_loop_jump(&ir->else_list);
    // A break facing a continue stays put, since the condition decides between them.
    if (then_jump == nullptr || else_jump == nullptr || then_jump->mode != else_jump->mode)
      return visit_continue;
    then_jump->remove();
    else_jump->remove();
    // Must come before the if is removed, as the if marks the position.
    ir->insert_after(then_jump);
    progress = true;
    if (ir->then_list.is_empty() && ir->else_list.is_empty())
      ir->remove();
    return visit_continue;
  }

  ir_visitor_status visit_leave(ir_loop *ir) override {
    ir_loop_jump *jump = last_loop_jump(&ir->body);
    // A trailing break stays, since without it the loop would run again.
    if (jump != nullptr && jump->mode == ir_loop_jump_continue) {
      jump->remove();
      progress = true;
    }
    return visit_continue;
  }

  bool progress = false;
};

}  // namespace

bool do_redundant_jump_removal(exec_list *instructions) {
  redundant_jumps_visitor v;
  v.run(instructions);
  return v.progress;
}

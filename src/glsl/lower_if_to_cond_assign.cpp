/* Flattens ifs nested deeper than a limit into conditional assignments,
 * for code generators with little or no flow control. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "util/ralloc.h"

namespace {

/* Nodes a conditional assignment cannot stand for. */
void check_control_flow(ir_instruction *ir, void *data) {
  switch (ir->class_tag) {
  case ir_type_call:
  case ir_type_discard:
  case ir_type_loop:
  case ir_type_loop_jump:
  case ir_type_return: *static_cast<bool *>(data) = true; break;
  default: break;
  }
}

bool has_control_flow(exec_list *list) {
  bool found = false;
  for (ir_instruction *ir : list->items<ir_instruction>())
    visit_with_callback(ir, check_control_flow, &found);
  return found;
}

// Counts nesting on the way in and flattens on the way out. Inner ifs are handled first, so an if
// that qualifies holds no other if by then: its inner ones lay deeper still, and control flow that
// kept one of them would keep this one too.
class ir_if_to_cond_assign_visitor : public ir_hierarchical_visitor {
 public:
  explicit ir_if_to_cond_assign_visitor(unsigned max_depth) : max_depth(max_depth) {}

  using ir_hierarchical_visitor::visit_enter;
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_enter(ir_if *) override {
    depth++;
    return visit_continue;
  }

  ir_visitor_status visit_leave(ir_if *ir) override;

  bool progress = false;
  unsigned max_depth;
  unsigned depth = 0;

 private:
  /* Moves the statements of `list` before the if, each assignment under
    * `condition` as well as its own. */
  void move_branch(ir_if *ir, exec_list *list, ir_variable *cond, bool negate);
};

void ir_if_to_cond_assign_visitor::move_branch(ir_if *ir, exec_list *list, ir_variable *cond, bool negate) {
  void *mem_ctx = ralloc_parent(ir);
  for (ir_instruction *node : list->items<ir_instruction>()) {
    // A node can be in one list at a time, so it is unlinked before it goes in front of the if.
    // Statements other than assignments, such as declarations of temporaries, move without a
    // condition.
    node->remove();
    if (ir_assignment *a = node->as_assignment()) {
      ir_rvalue *test = new (mem_ctx) ir_dereference_variable(cond);
      if (negate)
        test = new (mem_ctx) ir_expression(ir_unop_logic_not, glsl_type::bool_type, test);
      // An assignment that already has a condition must pass both tests, as those left by a
      // flattened inner if do.
      a->condition = a->condition == nullptr
                         ? test
                         : new (mem_ctx) ir_expression(ir_binop_logic_and, glsl_type::bool_type, test, a->condition);
    }
    ir->insert_before(node);
  }
}

ir_visitor_status ir_if_to_cond_assign_visitor::visit_leave(ir_if *ir) {
  // The outermost if has depth 1. With a limit of 1 it stays and an if inside it, at depth 2, is
  // flattened; with 0 every depth qualifies.
  const bool deep_enough = depth > max_depth;
  depth--;
  if (!deep_enough || has_control_flow(&ir->then_list) || has_control_flow(&ir->else_list))
    return visit_continue;

  void *mem_ctx = ralloc_parent(ir);
  auto *cond = new (mem_ctx) ir_variable(glsl_type::bool_type, "if_to_cond_assign_condition", ir_var_temporary);
  ir->insert_before(cond);
  // Evaluated once, ahead of both branches: the moved assignments may change variables the
  // condition reads, yet each must test the value it had on entry.
  ir->insert_before(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(cond), ir->condition, nullptr));
  move_branch(ir, &ir->then_list, cond, false);
  move_branch(ir, &ir->else_list, cond, true);
  ir->remove();
  progress = true;
  return visit_continue;
}

}  // namespace

bool lower_if_to_cond_assign(exec_list *instructions, int max_depth) {
  // A negative limit counts as 0; converted directly to unsigned it would become huge and nothing
  // would be flattened.
  ir_if_to_cond_assign_visitor v(max_depth > 0 ? static_cast<unsigned>(max_depth) : 0u);
  v.run(instructions);
  return v.progress;
}

/* Replaces an if with a constant condition by the branch it selects. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"

namespace {

// Acts on leaving an if, once the walk has been through both branches, and moves the statements of
// the branch that a constant condition selects to the if's own place.
class ir_if_simplification_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_if *ir) override {
    ir_constant *cond = ir->condition->evaluate_constant();
    if (cond == nullptr)
      return visit_continue;
    exec_list *taken = cond->component_as_bool(0) ? &ir->then_list : &ir->else_list;
    // Inserting each statement just before the if keeps their order; with an empty branch, the if
    // simply goes.
    for (ir_instruction *stmt : taken->items<ir_instruction>()) {
      stmt->remove();
      ir->insert_before(stmt);
    }
    ir->remove();
    progress = true;
    return visit_continue;
  }

  bool progress = false;
};

}  // namespace

bool do_if_simplify(exec_list *instructions) {
  ir_if_simplification_visitor v;
  v.run(instructions);
  return v.progress;
}

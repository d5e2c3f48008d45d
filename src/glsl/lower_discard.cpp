/* Turns discards inside an if into one conditional discard after it. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "util/ralloc.h"

#include <initializer_list>

namespace {

// Walks the ifs of an instruction list from the inside out. A discard standing directly in a
// branch is replaced by an assignment that records its condition in a boolean temporary, and a
// single discard placed after the if tests that temporary. The moved discard then belongs to the
// enclosing branch, where the outer if finds it in turn, so discards climb out one level at a
// time.
ir_discard *find_discard(exec_list *list) {
  for (ir_instruction *ir : list->items<ir_instruction>()) {
    if (ir_discard *d = ir->as_discard())
      return d;
  }
  return nullptr;
}

class lower_discard_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_leave;

  /* On leaving, so that the discards of inner ifs have reached this one's
    * branches. */
  ir_visitor_status visit_leave(ir_if *ir) override {
    ir_discard *then_discard = find_discard(&ir->then_list);
    ir_discard *else_discard = find_discard(&ir->else_list);
    if (then_discard == nullptr && else_discard == nullptr)
      return visit_continue;

    void *mem_ctx = ralloc_parent(ir);
    auto *temp = new (mem_ctx) ir_variable(glsl_type::bool_type, "discard_cond_temp", ir_var_temporary);
    ir->insert_before(temp);
    // Starts false because the branch that held the discard may not be taken; nothing else would
    // then set the temporary, and the discard after the if must not fire.
    ir->insert_before(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(temp),
                                                  new (mem_ctx) ir_constant(false), nullptr));
    for (ir_discard *d : {then_discard, else_discard}) {
      if (d == nullptr)
        continue;
      ir_rvalue *condition = d->condition != nullptr ? d->condition : new (mem_ctx) ir_constant(true);
      // The condition is evaluated where the discard stood, since later statements of the branch
      // may change the variables it reads.
      d->replace_with(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(temp), condition, nullptr));
    }
    ir_discard *kept = then_discard != nullptr ? then_discard : else_discard;
    kept->condition = new (mem_ctx) ir_dereference_variable(temp);
    ir->insert_after(kept);
    progress = true;
    return visit_continue;
  }

  bool progress = false;
};

}  // namespace

bool lower_discard_in_ifs(exec_list *instructions) {
  lower_discard_visitor v;
  v.run(instructions);
  return v.progress;
}

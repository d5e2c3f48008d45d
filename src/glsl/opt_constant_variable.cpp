/* A variable declared in the walked list and assigned exactly once, whole
 * and unconditionally, from a constant takes that constant as its value. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/pointer_set.h"
#include "util/ralloc.h"

#include <cassert>
#include <vector>

namespace {

struct assignment_tally {
  ir_variable *var = nullptr;
  ir_constant *constant = nullptr;
  int assignments = 0;
  bool declared_here = false;
};

class ir_constant_variable_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit(ir_variable *ir) override;
  ir_visitor_status visit_enter(ir_assignment *ir) override;
  ir_visitor_status visit_enter(ir_call *ir) override;

  /* Valid until the next variable is met. */
  assignment_tally *tally_of(ir_variable *var);

  /* In the order the variables were first met; one flat array and one flat
   * index, nothing allocated per variable. */
  std::vector<assignment_tally> tallies;

 private:
  pointer_map<ir_variable, unsigned> index_of; /* 1 + index in tallies */
};

assignment_tally *ir_constant_variable_visitor::tally_of(ir_variable *var) {
  unsigned &i = index_of[var];
  if (i == 0) {
    tallies.push_back({var});
    i = unsigned(tallies.size());
  }
  return &tallies[i - 1];
}

ir_visitor_status ir_constant_variable_visitor::visit(ir_variable *ir) {
  assignment_tally *t = tally_of(ir);
  t->declared_here = true;
  return visit_continue;
}

ir_visitor_status ir_constant_variable_visitor::visit_enter(ir_assignment *ir) {
  assignment_tally *entry = tally_of(ir->lhs->referenced_variable());
  entry->assignments++;

  if (entry->var->const_value != nullptr)
    return visit_continue;
  if (ir->condition != nullptr) {
    ir_constant *cond = ir->condition->evaluate_constant();
    if (cond == nullptr || !cond->component_as_bool(0))
      return visit_continue;
  }
  if (ir->fully_written_variable() != entry->var)
    return visit_continue;
  ir_constant *constant = ir->rhs->evaluate_constant();
  if (constant != nullptr)
    entry->constant = constant;
  return visit_continue;
}

ir_visitor_status ir_constant_variable_visitor::visit_enter(ir_call *ir) {
  exec_node *formal = ir->callee->parameters.get_head();
  for (exec_node *actual = ir->arguments.get_head(); !actual->is_tail_sentinel() && !formal->is_tail_sentinel();
       actual = actual->get_next(), formal = formal->get_next()) {
    ir_variable *param = static_cast<ir_instruction *>(formal)->as_variable();
    if (param->mode != ir_var_out && param->mode != ir_var_inout)
      continue;
    ir_variable *var = static_cast<ir_instruction *>(actual)->as_rvalue()->referenced_variable();
    assert(var);
    tally_of(var)->assignments++;
  }
  return visit_continue;
}

}  // namespace

bool do_constant_variable_replacement(exec_list *instructions) {
  ir_constant_variable_visitor v;
  v.run(instructions);

  bool progress = false;
  /* The last met first, as the values have always been made. */
  for (auto t = v.tallies.rbegin(); t != v.tallies.rend(); ++t) {
    if (t->assignments == 1 && t->constant != nullptr && t->declared_here) {
      /* A copy: the assigned node stays in the tree, open to other passes. */
      t->var->const_value = t->constant->clone(ralloc_parent(t->var), nullptr);
      progress = true;
    }
  }
  return progress;
}

bool do_constant_variable_replacement_per_function(exec_list *instructions) {
  return do_on_each_signature(instructions, do_constant_variable_replacement);
}

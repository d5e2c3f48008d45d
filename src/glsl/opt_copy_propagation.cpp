/* After a = b (whole variables), later reads of a in the same region become
 * reads of b. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/pointer_set.h"
#include <cassert>
#include <unordered_map>
#include <vector>

namespace {

/* The copies available at a point, each lhs with the one rhs it copies,
 * and for each rhs the lhs that copied it (some of them stale), so that a
 * write kills in time independent of how many copies are live. */
struct available_copies {
  std::unordered_map<ir_variable *, ir_variable *> rhs_of;
  std::unordered_map<ir_variable *, std::vector<ir_variable *>> copies_of;

  void add(ir_variable *lhs, ir_variable *rhs) {
    rhs_of[lhs] = rhs;
    copies_of[rhs].push_back(lhs);
  }
  void clear() {
    rhs_of.clear();
    copies_of.clear();
  }
  void kill(ir_variable *var) {
    if (rhs_of.empty() && copies_of.empty())
      return;
    rhs_of.erase(var);
    auto it = copies_of.find(var);
    if (it == copies_of.end())
      return;
    for (ir_variable *lhs : it->second) {
      auto c = rhs_of.find(lhs);
      if (c != rhs_of.end() && c->second == var)
        rhs_of.erase(c);
    }
    copies_of.erase(it);
  }
};

class ir_copy_propagation_visitor : public ir_hierarchical_visitor {
 public:
  ir_copy_propagation_visitor() : acp(new available_copies) {}
  ~ir_copy_propagation_visitor() {
    delete acp;
    delete kills;
  }
  ir_copy_propagation_visitor(const ir_copy_propagation_visitor &) = delete;
  ir_copy_propagation_visitor &operator=(const ir_copy_propagation_visitor &) = delete;

  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit(ir_dereference_variable *ir) override;
  ir_visitor_status visit_enter(ir_loop *ir) override;
  ir_visitor_status visit_enter(ir_function_signature *ir) override;
  ir_visitor_status visit_enter(ir_function *ir) override;
  ir_visitor_status visit_leave(ir_assignment *ir) override;
  ir_visitor_status visit_enter(ir_call *ir) override;
  ir_visitor_status visit_enter(ir_if *ir) override;

  void kill(ir_variable *var);

  available_copies *acp;
  /* Null where no one reads the kills: outside every region. */
  pointer_set<ir_variable> *kills = nullptr;
  bool progress = false;
  bool killed_all = false;

 private:
  void handle_region(exec_list *list, bool keep_available);
};

ir_visitor_status ir_copy_propagation_visitor::visit(ir_dereference_variable *ir) {
  if (walking_lhs || acp->rhs_of.empty())
    return visit_continue;
  auto it = acp->rhs_of.find(ir->variable);
  if (it != acp->rhs_of.end()) {
    ir->variable = it->second;
    progress = true;
  }
  return visit_continue;
}

void ir_copy_propagation_visitor::handle_region(exec_list *list, bool keep_available) {
  available_copies *outer_acp = acp;
  pointer_set<ir_variable> *outer_kills = kills;
  const bool outer_killed_all = killed_all;

  acp = keep_available ? new available_copies(*outer_acp) : new available_copies;
  kills = new pointer_set<ir_variable>;
  killed_all = false;

  walk_instruction_list(this, list);

  pointer_set<ir_variable> *region_kills = kills;
  delete acp;
  if (killed_all)
    outer_acp->clear();
  acp = outer_acp;
  kills = outer_kills;
  killed_all = killed_all || outer_killed_all;
  /* Each kill drops its own variable's copies: the order is free. */
  region_kills->for_each([this](const ir_variable *k) { kill(const_cast<ir_variable *>(k)); });
  delete region_kills;
}

ir_visitor_status ir_copy_propagation_visitor::visit_enter(ir_function_signature *ir) {
  available_copies *outer_acp = acp;
  pointer_set<ir_variable> *outer_kills = kills;
  const bool outer_killed_all = killed_all;

  acp = new available_copies;
  kills = nullptr;
  killed_all = false;
  walk_instruction_list(this, &ir->body);
  delete acp;

  acp = outer_acp;
  kills = outer_kills;
  killed_all = outer_killed_all;
  return visit_continue_with_parent;
}

ir_visitor_status ir_copy_propagation_visitor::visit_enter(ir_function *) { return visit_continue; }

ir_visitor_status ir_copy_propagation_visitor::visit_leave(ir_assignment *ir) {
  kill(ir->lhs->referenced_variable());

  ir_constant *cond = ir->condition != nullptr ? ir->condition->as_constant() : nullptr;
  if (ir->condition != nullptr && (cond == nullptr || !cond->component_as_bool(0)))
    return visit_continue;

  ir_variable *lhs = ir->fully_written_variable();
  ir_dereference_variable *rhs = ir->rhs->as_dereference_variable();
  if (lhs == nullptr || rhs == nullptr)
    return visit_continue;

  if (lhs == rhs->variable) {
    /* Leave the self-assignment for dead code to delete. */
    ir->condition = new (ralloc_parent(ir)) ir_constant(false);
    progress = true;
  } else {
    acp->add(lhs, rhs->variable);
  }
  return visit_continue;
}

ir_visitor_status ir_copy_propagation_visitor::visit_enter(ir_call *ir) {
  exec_node *formal = ir->callee->parameters.get_head();
  for (exec_node *actual = ir->arguments.get_head(); !actual->is_tail_sentinel() && !formal->is_tail_sentinel();
       actual = actual->get_next(), formal = formal->get_next()) {
    ir_variable *param = static_cast<ir_instruction *>(formal)->as_variable();
    if (param->mode != ir_var_out && param->mode != ir_var_inout)
      static_cast<ir_instruction *>(actual)->accept(this);
  }
  /* The callee's effects on variables are not tracked. */
  acp->clear();
  killed_all = true;
  return visit_continue_with_parent;
}

ir_visitor_status ir_copy_propagation_visitor::visit_enter(ir_if *ir) {
  ir->condition->accept(this);
  handle_region(&ir->then_list, true);
  handle_region(&ir->else_list, true);
  return visit_continue_with_parent;
}

ir_visitor_status ir_copy_propagation_visitor::visit_enter(ir_loop *ir) {
  handle_region(&ir->body, false);
  return visit_continue_with_parent;
}

void ir_copy_propagation_visitor::kill(ir_variable *var) {
  assert(var != nullptr);
  acp->kill(var);
  if (kills != nullptr)
    kills->insert(var);
}

}  // namespace

bool do_copy_propagate(exec_list *instructions) {
  ir_copy_propagation_visitor v;
  v.run(instructions);
  return v.progress;
}

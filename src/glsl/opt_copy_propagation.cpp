/* After a = b (whole variables), later reads of a in the same region become
 * reads of b. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ralloc.h"

#include <cassert>

namespace {

class acp_entry : public exec_node {
 public:
  acp_entry(ir_variable *lhs, ir_variable *rhs) : lhs(lhs), rhs(rhs) {}

  ir_variable *lhs;
  ir_variable *rhs;
};

class kill_entry : public exec_node {
 public:
  explicit kill_entry(ir_variable *var) : var(var) {}

  ir_variable *var;
};

class ir_copy_propagation_visitor : public ir_hierarchical_visitor {
 public:
  explicit ir_copy_propagation_visitor(void *mem_ctx)
      : mem_ctx(mem_ctx), acp(new (mem_ctx) exec_list), kills(new (mem_ctx) exec_list) {}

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

  void *mem_ctx;
  exec_list *acp;
  exec_list *kills;
  bool progress = false;
  bool killed_all = false;

 private:
  void handle_region(exec_list *list, bool keep_available);
};

ir_visitor_status ir_copy_propagation_visitor::visit(ir_dereference_variable *ir) {
  if (walking_lhs)
    return visit_continue;
  for (const acp_entry *entry : acp->items<acp_entry>()) {
    if (entry->lhs == ir->variable) {
      ir->variable = entry->rhs;
      progress = true;
      break;
    }
  }
  return visit_continue;
}

void ir_copy_propagation_visitor::handle_region(exec_list *list, bool keep_available) {
  exec_list *outer_acp = acp;
  exec_list *outer_kills = kills;
  const bool outer_killed_all = killed_all;

  acp = new (mem_ctx) exec_list;
  kills = new (mem_ctx) exec_list;
  killed_all = false;
  if (keep_available) {
    for (const acp_entry *e : outer_acp->items<acp_entry>())
      acp->push_tail(new (mem_ctx) acp_entry(e->lhs, e->rhs));
  }

  walk_instruction_list(this, list);

  exec_list *region_kills = kills;
  if (killed_all)
    outer_acp->make_empty();
  acp = outer_acp;
  kills = outer_kills;
  killed_all = killed_all || outer_killed_all;
  for (const kill_entry *k : region_kills->items<kill_entry>())
    kill(k->var);
}

ir_visitor_status ir_copy_propagation_visitor::visit_enter(ir_function_signature *ir) {
  exec_list *outer_acp = acp;
  exec_list *outer_kills = kills;
  const bool outer_killed_all = killed_all;

  acp = new (mem_ctx) exec_list;
  kills = new (mem_ctx) exec_list;
  killed_all = false;
  walk_instruction_list(this, &ir->body);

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
    acp->push_tail(new (mem_ctx) acp_entry(lhs, rhs->variable));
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
  acp->make_empty();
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
  for (acp_entry *entry : acp->items<acp_entry>()) {
    if (entry->lhs == var || entry->rhs == var)
      entry->remove();
  }
  kills->push_tail(new (mem_ctx) kill_entry(var));
}

}  // namespace

bool do_copy_propagate(exec_list *instructions) {
  void *mem_ctx = ralloc_new_context(nullptr);
  ir_copy_propagation_visitor v(mem_ctx);
  v.run(instructions);
  ralloc_release(mem_ctx);
  return v.progress;
}

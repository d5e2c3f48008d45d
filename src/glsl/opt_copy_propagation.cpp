/* After a = b (whole variables), later reads of a in the same region become
 * reads of b. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/pointer_set.h"
#include "glsl/propagation_regions.h"

#include <cassert>
#include <vector>

namespace {

/* The copies available at a point: each lhs with the one rhs it copies
 * (null once killed), and for each rhs a chain of the lhs that copied it
 * (some of them stale), all in flat tables: a copy or a kill allocates
 * nothing per variable, a kill takes time independent of how many copies
 * are live, and a region starts from a copy of a few arrays. */
class available_copies {
 public:
  ir_variable *rhs_for(const ir_variable *lhs) const {
    ir_variable *const *rhs = live != 0 ? rhs_of.find(lhs) : nullptr;
    return rhs != nullptr ? *rhs : nullptr;
  }
  void add(ir_variable *lhs, ir_variable *rhs) {
    ir_variable *&r = rhs_of[lhs];
    live += r == nullptr;
    r = rhs;
    unsigned &newest = newest_copy[rhs];
    copies.push_back({lhs, newest});
    newest = unsigned(copies.size());
  }
  void clear() { *this = available_copies(); }
  void kill(const ir_variable *var) {
    if (live == 0)
      return;
    forget(var, nullptr);
    unsigned *newest = newest_copy.find(var);
    if (newest == nullptr)
      return;
    for (unsigned i = *newest; i != 0; i = copies[i - 1].older)
      forget(copies[i - 1].lhs, var);
    *newest = 0;
  }

 private:
  struct copy {
    const ir_variable *lhs;
    unsigned older; /* 1 + index of the copy before it of the same rhs, 0: none */
  };
  /* Drops the copy into lhs (only if it copies `rhs`, when given). */
  void forget(const ir_variable *lhs, const ir_variable *rhs) {
    ir_variable **r = rhs_of.find(lhs);
    if (r != nullptr && *r != nullptr && (rhs == nullptr || *r == rhs)) {
      *r = nullptr;
      live--;
    }
  }

  pointer_map<ir_variable, ir_variable *> rhs_of;
  pointer_map<ir_variable, unsigned> newest_copy; /* 1 + index in copies, 0: none */
  std::vector<copy> copies;
  size_t live = 0; /* the non-null values of rhs_of */
};

class ir_copy_propagation_visitor : public ir_hierarchical_visitor,
                                    propagation_regions<available_copies, pointer_set<ir_variable>> {
 public:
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

  bool progress = false;

 private:
  void handle_region(exec_list *list, bool keep_available);
};

ir_visitor_status ir_copy_propagation_visitor::visit(ir_dereference_variable *ir) {
  if (walking_lhs)
    return visit_continue;
  if (ir_variable *rhs = acp->rhs_for(ir->variable)) {
    ir->variable = rhs;
    progress = true;
  }
  return visit_continue;
}

void ir_copy_propagation_visitor::handle_region(exec_list *list, bool keep_available) {
  region(
      keep_available, [&] { walk_instruction_list(this, list); },
      [this](const pointer_set<ir_variable> &region_kills) {
        /* Each kill drops its own variable's copies: the order is free. */
        region_kills.for_each([this](const ir_variable *k) { kill(const_cast<ir_variable *>(k)); });
      });
}

ir_visitor_status ir_copy_propagation_visitor::visit_enter(ir_function_signature *ir) {
  function_body([&] { walk_instruction_list(this, &ir->body); });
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

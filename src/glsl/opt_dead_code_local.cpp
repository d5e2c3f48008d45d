/* Removes assignments overwritten before any read within one basic block. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_variable_refcount.h"

#include <cassert>
#include <unordered_map>
#include <vector>

namespace {

/* The assignments of the block not yet read, by variable. */
using pending_assignments = std::unordered_map<const ir_variable *, std::vector<ir_assignment *>>;

/* A read of a variable keeps its pending assignments alive. */
class kill_for_derefs_visitor : public ir_hierarchical_visitor {
 public:
  explicit kill_for_derefs_visitor(pending_assignments *pending) : pending(pending) {}

  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    pending->erase(ir->variable);
    return visit_continue;
  }
  ir_visitor_status visit_enter(ir_call *) override {
    saw_call = true;
    return visit_continue;
  }

  pending_assignments *pending;
  bool saw_call = false;
};

/* On a left-hand side only array indices are reads. */
class array_index_visit : public ir_hierarchical_visitor {
 public:
  explicit array_index_visit(kill_for_derefs_visitor *kill) : kill(kill) {}

  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit_enter(ir_dereference_array *ir) override {
    ir->array_index->accept(kill);
    return visit_continue;
  }

  kill_for_derefs_visitor *kill;
};

bool process_assignment(ir_assignment *ir, pending_assignments *pending) {
  kill_for_derefs_visitor kill(pending);
  ir->rhs->accept(&kill);
  if (ir->condition != nullptr)
    ir->condition->accept(&kill);
  array_index_visit indices(&kill);
  ir->lhs->accept(&indices);

  ir_variable *var = ir->lhs->referenced_variable();
  assert(var);

  bool progress = false;
  ir_constant *cond = ir->condition != nullptr ? ir->condition->as_constant() : nullptr;
  const bool always = ir->condition == nullptr || (cond != nullptr && cond->component_as_bool(0));
  if (always && ir->fully_written_variable() == var) {
    auto dead = pending->find(var);
    if (dead != pending->end()) {
      for (ir_assignment *overwritten : dead->second)
        overwritten->remove();
      progress = !dead->second.empty();
      pending->erase(dead);
    }
  }
  /* A call sits in a value or an index: the walks above met any. */
  if (!kill.saw_call)
    (*pending)[var].push_back(ir);
  return progress;
}

void dead_code_in_block(ir_instruction *first, ir_instruction *last, void *data) {
  bool *progress = static_cast<bool *>(data);
  pending_assignments pending;
  kill_for_derefs_visitor kill(&pending);

  for (exec_node *node = first;; node = node->get_next()) {
    ir_instruction *ir = static_cast<ir_instruction *>(node);
    ir_assignment *assign = ir->as_assignment();
    if (assign != nullptr)
      *progress = process_assignment(assign, &pending) || *progress;
    else
      ir->accept(&kill);
    if (ir == last)
      break;
  }
}

}  // namespace

bool do_dead_code_in_blocks(exec_list *instructions) {
  bool progress = false;
  visit_basic_blocks(instructions, dead_code_in_block, &progress);
  return progress;
}

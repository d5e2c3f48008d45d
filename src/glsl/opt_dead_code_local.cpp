/* Removes assignments overwritten before any read within one basic block. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_variable_refcount.h"
#include "glsl/ralloc.h"

#include <cassert>

namespace {

class pending_assignment : public exec_node {
 public:
  pending_assignment(ir_variable *var, ir_assignment *ir) : var(var), ir(ir) {}

  ir_variable *var;
  ir_assignment *ir;
};

/* A read of a variable keeps its pending assignment alive. */
class kill_for_derefs_visitor : public ir_hierarchical_visitor {
 public:
  explicit kill_for_derefs_visitor(exec_list *pending) : pending(pending) {}

  using ir_hierarchical_visitor::visit;

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    for (pending_assignment *p : pending->items<pending_assignment>()) {
      if (p->var == ir->variable)
        p->remove();
    }
    return visit_continue;
  }

  exec_list *pending;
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

bool process_assignment(void *mem_ctx, ir_assignment *ir, exec_list *pending) {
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
    for (pending_assignment *p : pending->items<pending_assignment>()) {
      if (p->var == var) {
        p->ir->remove();
        p->remove();
        progress = true;
      }
    }
  }
  if (!tree_has_call(ir))
    pending->push_tail(new (mem_ctx) pending_assignment(var, ir));
  return progress;
}

void dead_code_in_block(ir_instruction *first, ir_instruction *last, void *data) {
  bool *progress = static_cast<bool *>(data);
  void *mem_ctx = ralloc_new_context(nullptr);
  exec_list pending;
  kill_for_derefs_visitor kill(&pending);

  for (exec_node *node = first;; node = node->get_next()) {
    ir_instruction *ir = static_cast<ir_instruction *>(node);
    ir_assignment *assign = ir->as_assignment();
    if (assign != nullptr)
      *progress = process_assignment(mem_ctx, assign, &pending) || *progress;
    else
      ir->accept(&kill);
    if (ir == last)
      break;
  }
  ralloc_release(mem_ctx);
}

}  // namespace

bool do_dead_code_in_blocks(exec_list *instructions) {
  bool progress = false;
  visit_basic_blocks(instructions, dead_code_in_block, &progress);
  return progress;
}

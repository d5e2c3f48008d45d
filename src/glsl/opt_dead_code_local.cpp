/* Removes assignments overwritten before any read within one basic block. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/pointer_set.h"

#include <cassert>
#include <vector>

namespace {

/* The assignments of the block not yet read, by variable: chains through
 * one array, their heads in a table of the variables pending, so a long
 * block allocates nothing per assignment. */
class pending_assignments {
 public:
  bool empty() const { return newest.empty(); }
  void read(const ir_variable *var) { newest.erase(var); }
  void add(const ir_variable *var, ir_assignment *ir) {
    unsigned &h = newest[var];
    links.push_back({ir, h});
    h = unsigned(links.size());
  }
  void clear() {
    newest = {};
    links.clear();
  }
  /* Removes var's pending assignments; false when it had none. */
  bool remove_all(const ir_variable *var) {
    unsigned *h = newest.find(var);
    if (h == nullptr)
      return false;
    for (unsigned i = *h; i != 0; i = links[i - 1].older)
      links[i - 1].assignment->remove();
    newest.erase(var);
    return true;
  }

 private:
  struct link {
    ir_assignment *assignment;
    unsigned older; /* 1 + index of the one before it, 0: none */
  };
  /* Removal keeps the table as small as the most variables pending at
   * once, not as large as the block. */
  pointer_map<ir_variable, unsigned> newest; /* 1 + index in links */
  std::vector<link> links;
};

/* A read of a variable keeps its pending assignments alive. */
class kill_for_derefs_visitor : public ir_hierarchical_visitor {
 public:
  explicit kill_for_derefs_visitor(pending_assignments *pending) : pending(pending) {}

  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    pending->read(ir->variable);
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

/* True when the assignment holds a call, which ends its block. */
bool process_assignment(ir_assignment *ir, pending_assignments *pending, bool *progress) {
  kill_for_derefs_visitor kill(pending);
  ir->rhs->accept(&kill);
  if (ir->condition != nullptr)
    ir->condition->accept(&kill);
  array_index_visit indices(&kill);
  ir->lhs->accept(&indices);

  ir_variable *var = ir->lhs->referenced_variable();
  assert(var);

  ir_constant *cond = ir->condition != nullptr ? ir->condition->as_constant() : nullptr;
  const bool always = ir->condition == nullptr || (cond != nullptr && cond->component_as_bool(0));
  if (always && ir->fully_written_variable() == var && pending->remove_all(var))
    *progress = true;
  /* A call sits in a value or an index: the walks above met any. */
  if (kill.saw_call)
    return true;
  pending->add(var, ir);
  return false;
}

/* The blocks of the list in one walk: ifs, loops, jumps, discards, calls
 * and assignments holding a call end one (what follows a jump in its list
 * is not what runs after it), the lists nested in ifs and loops hold their
 * own, and so do the bodies of definitions, met before the block reads
 * what is left of them. */
void dead_code_in_list(exec_list *list, bool *progress) {
  pending_assignments pending;
  kill_for_derefs_visitor kill(&pending);

  for (exec_node *node = list->get_head(); !node->is_tail_sentinel(); node = node->get_next()) {
    ir_instruction *ir = static_cast<ir_instruction *>(node);
    if (ir_assignment *assign = ir->as_assignment()) {
      if (process_assignment(assign, &pending, progress))
        pending.clear();
      continue;
    }
    /* Reads matter only while something is pending: a definition or a
     * branch is not walked twice for nothing. */
    if (ir_function *f = ir->as_function()) {
      /* Control does not enter a definition: the block goes on. */
      for (ir_function_signature *sig : f->signatures.items<ir_function_signature>())
        dead_code_in_list(&sig->body, progress);
      if (!pending.empty())
        ir->accept(&kill);
      continue;
    }
    if (!pending.empty())
      ir->accept(&kill);
    if (ir_if *if_ir = ir->as_if()) {
      dead_code_in_list(&if_ir->then_list, progress);
      dead_code_in_list(&if_ir->else_list, progress);
    } else if (ir_loop *loop = ir->as_loop()) {
      dead_code_in_list(&loop->body, progress);
    } else if (ir->as_return() == nullptr && ir->as_call() == nullptr && ir->as_discard() == nullptr &&
               ir->class_tag != ir_type_loop_jump) {
      continue;
    }
    pending.clear();
  }
}

}  // namespace

bool do_dead_code_in_blocks(exec_list *instructions) {
  bool progress = false;
  dead_code_in_list(instructions, &progress);
  return progress;
}

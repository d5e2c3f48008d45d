/* Classifies the variables of every loop and finds its exit tests. */
#include "glsl/loop_analysis.h"

#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "util/ralloc.h"
#include "util/hash_table.h"

#include <assert.h>

namespace {

// Keys compare by address, so two variables that share a name stay apart, and an entry is found
// only through the very IR node it was stored under.
hash_table *new_pointer_table() {
  return hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs);
}

// Called by ralloc when a summary is freed. The table is created without a ralloc context, so
// releasing the summary's memory alone would leave it allocated.
void destroy_summary_table(void *ptr) { hash_table_destroy(static_cast<loop_summary *>(ptr)->var_table); }

bool is_loop_terminator(ir_if *ir) {
  /* An if with nothing in it can be left by the passes of the same sweep. */
  if (!ir->else_list.is_empty() || ir->then_list.is_empty())
    return false;
  // The first instruction decides: anything after a break in the same list cannot run, so it does
  // not matter here.
  auto *inst = static_cast<ir_instruction *>(ir->then_list.get_head());
  return inst->class_tag == ir_type_loop_jump && static_cast<ir_loop_jump *>(inst)->mode == ir_loop_jump_break;
}

/* Whether every variable an rvalue reads is loop-constant in one loop. */
class examine_rhs : public ir_hierarchical_visitor {
 public:
  explicit examine_rhs(loop_summary *ls) : ls(ls) {}

  using ir_hierarchical_visitor::visit;

  // The walk ends at the first variable that is not loop-constant. A right-hand side that reads no
  // variable never gets here and keeps all_invariant true.
  ir_visitor_status visit(ir_dereference_variable *ir) override {
    loop_variable *lv = ls->get(ir->variable);
    assert(lv != nullptr && "lv != __null");
    if (lv == nullptr || !lv->is_loop_constant()) {
      all_invariant = false;
      return visit_stop;
    }
    return visit_continue;
  }

  loop_summary *ls;
  bool all_invariant = true;
};

class loop_analysis : public ir_hierarchical_visitor {
 public:
  explicit loop_analysis(loop_analysis_state *loops) : loops(loops) {}

  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit(ir_loop_jump *) override;
  ir_visitor_status visit(ir_dereference_variable *) override;
  ir_visitor_status visit_enter(ir_call *) override;
  ir_visitor_status visit_enter(ir_loop *) override;
  ir_visitor_status visit_leave(ir_loop *) override;
  ir_visitor_status visit_enter(ir_assignment *) override;
  ir_visitor_status visit_leave(ir_assignment *) override;
  ir_visitor_status visit_enter(ir_if *) override;
  ir_visitor_status visit_leave(ir_if *) override;

  /* Stack of the loops being walked, innermost at the head. */
  exec_list state;
  loop_analysis_state *loops;
  // Counts ifs from the outermost recorded loop inwards and is not reset at a nested loop, so a
  // write in a loop that stands inside another loop's if is conditional for both.
  int if_depth = 0;
  ir_assignment *current_assignment = nullptr;
  /* Loops too deep for their summaries to be allocated: not analysed. */
  unsigned unrecorded_depth = 0;

 private:
  loop_summary *innermost() { return static_cast<loop_summary *>(state.get_head()); }
  void record_write(loop_summary *ls, ir_variable *var, bool conditional);
  void find_exit_tests(ir_loop *ir, loop_summary *ls);
  void find_invariants(loop_summary *ls);
  void find_inductors(loop_summary *ls);
};

// The read flag matters only when the record is made: it fixes whether the first reference was a
// read, and later calls leave it alone.
loop_variable *get_or_insert(loop_summary *ls, ir_variable *var, bool read) {
  loop_variable *lv = ls->get(var);
  if (lv == nullptr) {
    lv = ls->insert_variable(var);
    lv->read_first = read;
  }
  return lv;
}

/* Records one write of `var` seen by every loop on the stack; only the
 * innermost loop sees it unconditionally, and only for a plain
 * assignment. */
void loop_analysis::record_write(loop_summary *ls, ir_variable *var, bool conditional) {
  loop_variable *lv = get_or_insert(ls, var, false);
  lv->assigned_conditionally = lv->assigned_conditionally || conditional;
  // A write through a call argument has no current assignment, so first_assignment stays null
  // while the count grows. Such writes are conditional, which is why the assert accepts a nonzero
  // count here: an out argument followed by x = 1.0 ends with two writes and x = 1.0 as
  // first_assignment.
  if (lv->first_assignment == nullptr && current_assignment != nullptr) {
    assert(lv->num_assignments == 0 || lv->assigned_conditionally);
    lv->first_assignment = current_assignment;
  }
  lv->num_assignments++;
}

ir_visitor_status loop_analysis::visit(ir_loop_jump *) {
  assert(!state.is_empty() && "!this->state.is_empty()");
  // A jump inside an unrecorded loop belongs to that loop; counting it at the head of the stack
  // would charge it to an outer one.
  if (!state.is_empty() && unrecorded_depth == 0)
    innermost()->num_loop_jumps++;
  return visit_continue;
}

ir_visitor_status loop_analysis::visit(ir_dereference_variable *ir) {
  if (state.is_empty())
    return visit_continue;

  /* A write inside a nested loop (or an if of it) may or may not happen in
    * a given iteration of an outer one. */
  bool nested = unrecorded_depth > 0;
  // Runs from the innermost loop outwards. For i = i + 1 directly in an inner loop's body, the
  // inner summary gets an unconditional write and the outer ones a conditional write, so i can be
  // an inductor of the inner loop only.
  for (loop_summary *ls : state.items<loop_summary>()) {
    if (walking_lhs) {
      assert(current_assignment != nullptr && "this->current_assignment != __null");
      record_write(ls, ir->variable, nested || if_depth > 0 || is_conditional(current_assignment));
    } else {
      loop_variable *lv = get_or_insert(ls, ir->variable, true);
      // In i = i + 1 the record may already exist from the left side when the i on the right is
      // visited. That read still takes the value from before the assignment, so the flag is set
      // afterwards.
      if (lv->first_assignment == current_assignment && current_assignment != nullptr)
        lv->read_first = true;
    }
    nested = true;
  }
  return visit_continue;
}

/* A call's out and inout arguments are written, and a function with a body
 * may write any global: a loop holding one is not classified. */
ir_visitor_status loop_analysis::visit_enter(ir_call *ir) {
  if (state.is_empty())
    return visit_continue;
  // The call runs as part of each loop on the stack, so all of them are flagged, not just the
  // innermost.
  if (ir->callee == nullptr || !ir->callee->builtin) {
    for (loop_summary *ls : state.items<loop_summary>())
      ls->contains_calls = true;
  }
  if (ir->callee == nullptr)
    return visit_continue;
  // Formals and actuals advance in step, and the sentinel check ends the walk if there are more
  // arguments than parameters. The writes are recorded as conditional, which keeps the variable
  // out of both invariants and inductors.
  exec_node *param = ir->callee->parameters.get_head();
  for (ir_rvalue *actual : ir->arguments.items<ir_rvalue>()) {
    if (param->is_tail_sentinel())
      break;
    auto *formal = static_cast<ir_variable *>(param);
    ir_variable *written = actual->referenced_variable();
    if (written != nullptr && (formal->mode == ir_var_out || formal->mode == ir_var_inout)) {
      for (loop_summary *ls : state.items<loop_summary>())
        record_write(ls, written, true);
    }
    param = param->get_next();
  }
  return visit_continue;
}

ir_visitor_status loop_analysis::visit_enter(ir_loop *ir) {
  // Nothing is pushed for these loops, so the depth tells visit_leave when there is no summary to
  // pop.
  if (unrecorded_depth > 0) {
    unrecorded_depth++;
    return visit_continue;
  }
  loop_summary *ls = loops->insert(ir);
  if (ls == nullptr) {
    /* Out of memory: this loop and those inside stay unanalysed, and the
       * loops around them see their writes as conditional. */
    unrecorded_depth = 1;
    return visit_continue;
  }
  state.push_head(ls);
  return visit_continue;
}

ir_visitor_status loop_analysis::visit_enter(ir_if *) {
  if (!state.is_empty())
    if_depth++;
  return visit_continue;
}

ir_visitor_status loop_analysis::visit_leave(ir_if *) {
  if (!state.is_empty())
    if_depth--;
  return visit_continue;
}

ir_visitor_status loop_analysis::visit_enter(ir_assignment *ir) {
  /* Assignments outside loops are not walked at all. */
  if (state.is_empty())
    return visit_continue_with_parent;
  current_assignment = ir;
  return visit_continue;
}

ir_visitor_status loop_analysis::visit_leave(ir_assignment *ir) {
  assert(!state.is_empty());
  assert(current_assignment == ir && "this->current_assignment == ir");
  (void)ir;
  // Without this, a later write through a call argument would be credited to this assignment, and
  // a later read in an if condition could pass for part of it.
  current_assignment = nullptr;
  return visit_continue;
}

void loop_analysis::find_exit_tests(ir_loop *ir, loop_summary *ls) {
  // Only declarations may stand between the tests. As no other work precedes them, leaving at a
  // test in iteration n, counted from 0, means that n full bodies have run; a test placed after
  // the counter's step would see a different value.
  for (ir_instruction *node : ir->body.items<ir_instruction>()) {
    if (node->as_variable() != nullptr)
      continue;
    ir_if *iff = node->as_if();
    if (iff == nullptr || !is_loop_terminator(iff))
      break;
    ls->add_exit_test(iff);
  }
}

void loop_analysis::find_invariants(loop_summary *ls) {
  for (loop_variable *lv : ls->candidates.items<loop_variable>()) {
    // No rhs_clean flag is set yet, so this picks just the variables without any assignment. They
    // are the base the sweeps below build on.
    if (lv->is_loop_constant()) {
      lv->remove();
      ls->invariants.push_tail(lv);
    }
  }

  /* A right-hand side made only of loop-constants makes its variable one,
    * which may clean other right-hand sides. */
  bool progress;
  do {
    progress = false;
    // For a = k; b = a * 2.0; with k never assigned, k has already moved, a follows because its
    // right side reads only k, and then b because a is now constant. Each success takes a variable
    // off the list, so the sweeps must end.
    for (loop_variable *lv : ls->candidates.items<loop_variable>()) {
      if (lv->assigned_conditionally || lv->num_assignments > 1 || lv->first_assignment == nullptr)
        continue;
      examine_rhs v(ls);
      lv->first_assignment->rhs->accept(&v);
      if (v.all_invariant)
        lv->rhs_clean = true;
      // A clean right side is not enough. In y = x; x = k; the first iteration reads the x from
      // before the loop, so x stays a candidate even when k is constant.
      if (lv->is_loop_constant()) {
        lv->remove();
        ls->invariants.push_tail(lv);
        progress = true;
      }
    }
  } while (progress);
}

void loop_analysis::find_inductors(loop_summary *ls) {
  for (loop_variable *lv : ls->candidates.items<loop_variable>()) {
    if (lv->num_assignments > 1 || lv->assigned_conditionally)
      continue;
    // Variables without assignments left the list in find_invariants, so after the check above
    // exactly one remains. This holds only if that method ran first.
    assert(lv->num_assignments == 1 && "lv->num_assignments == 1");
    assert(lv->first_assignment != nullptr && "lv->first_assignment != __null");
    if (lv->first_assignment == nullptr)
      continue;

    ir_assignment *a = lv->first_assignment;
    ir_expression *rhs = a->rhs->as_expression();
    if (rhs == nullptr || (rhs->operation != ir_binop_add && rhs->operation != ir_binop_sub))
      continue;

    ir_variable *var = a->lhs->referenced_variable();
    // Both i + 3 and 3 + i give the increment 3, and i - 3 gives 3 to be negated below. 3 - i
    // gives null, since it flips the value instead of stepping it. i + i offers i itself, which is
    // then refused as not loop-constant.
    const bool is_op0 = rhs->operands[0]->referenced_variable() == var;
    const bool is_op1 = rhs->operands[1]->referenced_variable() == var;
    ir_rvalue *inc;
    if (rhs->operation == ir_binop_sub)
      inc = is_op0 && !is_op1 ? rhs->operands[1] : nullptr;
    else
      inc = is_op0 ? rhs->operands[1] : is_op1 ? rhs->operands[0] : nullptr;
    if (inc == nullptr)
      continue;

    if (inc->as_constant() == nullptr) {
      ir_variable *inc_var = inc->referenced_variable();
      loop_variable *inc_lv = inc_var != nullptr ? ls->get(inc_var) : nullptr;
      if (inc_lv == nullptr || !inc_lv->is_loop_constant())
        continue;
    }

    if (rhs->operation == ir_binop_sub) {
      // The operand still belongs to the assignment, so the negation wraps a clone: i = i - 2
      // yields the step -(2). For an addition the step is the assignment's own operand, and
      // whoever stores it elsewhere in the IR must clone it.
      void *mem_ctx = ralloc_parent(a);
      inc = new (mem_ctx) ir_expression(ir_unop_neg, inc->type, inc->clone(mem_ctx, nullptr));
    }

    lv->step_scale = nullptr;
    lv->base_counter = lv->var;
    lv->step = inc;
    lv->remove();
    ls->inductors.push_tail(lv);
  }
}

ir_visitor_status loop_analysis::visit_leave(ir_loop *ir) {
  if (unrecorded_depth > 0) {
    unrecorded_depth--;
    return visit_continue;
  }
  auto *ls = static_cast<loop_summary *>(state.pop_head());
  assert(ls != nullptr);

  find_exit_tests(ir, ls);
  if (ls->contains_calls)
    return visit_continue;
  // The order matters: find_inductors accepts a variable step only if it is already known to be
  // loop-constant.
  find_invariants(ls);
  find_inductors(ls);
  return visit_continue;
}

}  // namespace

bool loop_variable::is_loop_constant() const {
  // An early read does not matter for a variable without assignments, since every iteration sees
  // the same value.
  const bool is_const =
      num_assignments == 0 || (num_assignments == 1 && !assigned_conditionally && !read_first && rhs_clean);
  assert((rhs_clean && num_assignments == 1) || !rhs_clean);
  return is_const;
}

loop_variable *loop_summary::get(const ir_variable *var) {
  return static_cast<loop_variable *>(hash_table_lookup(var_table, var));
}

loop_variable *loop_summary::insert_variable(ir_variable *var) {
  // The record shares the summary's ralloc context. Moving it between the lists leaves the table
  // entry in place, so get finds it whatever its class.
  auto *lv = new (ralloc_parent(this)) loop_variable();
  lv->var = var;
  hash_table_add(var_table, lv, var);
  candidates.push_tail(lv);
  return lv;
}

loop_terminator *loop_summary::add_exit_test(ir_if *ir) {
  auto *t = new (ralloc_parent(this)) loop_terminator();
  t->ir = ir;
  exit_tests.push_tail(t);
  return t;
}

loop_analysis_state::loop_analysis_state() : ht(new_pointer_table()), mem_ctx(ralloc_new_context(nullptr)) {}

loop_analysis_state::~loop_analysis_state() {
  if (ht != nullptr)
    hash_table_destroy(ht);
  // Frees all summaries and their records, and runs destroy_summary_table for each summary on the
  // way.
  ralloc_release(mem_ctx);
}

loop_summary *loop_analysis_state::get(const ir_loop *loop) {
  return ht != nullptr ? static_cast<loop_summary *>(hash_table_lookup(ht, loop)) : nullptr;
}

loop_summary *loop_analysis_state::insert(ir_loop *loop) {
  if (ht == nullptr || mem_ctx == nullptr)
    return nullptr;
  hash_table *var_table = new_pointer_table();
  if (var_table == nullptr)
    return nullptr;
  auto *ls = new (mem_ctx) loop_summary();
  ls->var_table = var_table;
  ls->iteration_bound = -1;
  ralloc_attach_destructor(ls, destroy_summary_table);
  hash_table_add(ht, ls, loop);
  return ls;
}

// The caller owns the result. Its records point into the instructions, so it must not be used for
// IR that has since been freed.
loop_analysis_state *do_loop_analysis(exec_list *instructions) {
  auto *loops = new loop_analysis_state;
  loop_analysis v(loops);
  v.run(instructions);
  return loops;
}

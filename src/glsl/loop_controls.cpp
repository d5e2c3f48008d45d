/* Proves iteration counts from the exit tests on induction variables and
 * records the tightest one on the loop. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_variable_refcount.h"
#include "glsl/loop_analysis.h"
#include "util/ralloc.h"

#include <assert.h>
#include <limits.h>
#include <stdint.h>

namespace {

// Swaps the sides of a comparison: 10 > i becomes i < 10. The default covers gequal, the one
// operator left after the caller's filter.
int mirrored(int op) {
  switch (op) {
  case ir_binop_less: return ir_binop_greater;
  case ir_binop_greater: return ir_binop_less;
  case ir_binop_lequal: return ir_binop_gequal;
  default: return ir_binop_lequal;
  }
}

/* An integer as a constant of the increment's base type. */
ir_constant *iteration_constant(void *mem_ctx, const glsl_type *increment_type, int64_t n) {
  switch (increment_type->base_type) {
  case GLSL_TYPE_INT: return new (mem_ctx) ir_constant(static_cast<int>(n));
  case GLSL_TYPE_UINT: return new (mem_ctx) ir_constant(static_cast<unsigned>(n));
  default: return new (mem_ctx) ir_constant(static_cast<float>(n));
  }
}

/* Whether counter `op` limit holds in the iteration `n` (counting from 0);
 * -1 when it does not evaluate. */
int holds_at(void *mem_ctx, ir_rvalue *from, ir_rvalue *to, ir_rvalue *increment, int op, int64_t n) {
  // The iteration number takes the increment's base type so that the product has operands of one
  // type. With from 0, increment 3 and n = 4 the counter is 12.
  ir_constant *k = iteration_constant(mem_ctx, increment->type, n);
  auto *mul = new (mem_ctx) ir_expression(ir_binop_mul, increment->type, k, increment);
  auto *add = new (mem_ctx) ir_expression(ir_binop_add, mul->type, mul, from);
  auto *cmp = new (mem_ctx) ir_expression(op, glsl_type::bool_type, add, to);
  ir_constant *result = cmp->evaluate_constant();
  return result != nullptr ? result->component_as_bool(0) : -1;
}

int count_iterations(void *mem_ctx, ir_rvalue *from, ir_rvalue *to, ir_rvalue *increment, int op) {
  // The quotient is only an estimate, as it ignores the operator and drops any fraction. For from
  // 0, to 10 and increment 3 it is 3, yet i >= 10 first holds at iteration 4.
  auto *sub = new (mem_ctx) ir_expression(ir_binop_sub, from->type, to, from);
  auto *div = new (mem_ctx) ir_expression(ir_binop_div, sub->type, sub, increment);
  ir_constant *quotient = div->evaluate_constant();
  if (quotient == nullptr)
    return -1;
  if (!quotient->type->is_integer()) {
    auto *f2i = new (mem_ctx)
        ir_expression(ir_unop_f2i, glsl_type::by_shape(GLSL_TYPE_INT, quotient->type->vector_elements, 1), quotient);
    quotient = f2i->evaluate_constant();
    if (quotient == nullptr)
      return -1;
  }
  const int64_t estimate = quotient->component_as_int(0);

  /* The exit condition is linear in the iteration: it holds from some
    * iteration on, or from the first one, or never. One that holds at once
    * ends the loop before its first iteration whichever way the counter
    * runs. */
  const int at_start = holds_at(mem_ctx, from, to, increment, op, 0);
  if (at_start != 0)
    return at_start > 0 ? 0 : -1;
  // Tries the estimate and its neighbours. In the example, 6 and 9 fail and 12 passes at n = 4.
  // With increment -1 the estimate is -10, so every n is skipped and the result is -1. INT_MAX is
  // excluded because the caller uses it for an unknown count.
  for (int bias = -1; bias <= 1; bias++) {
    const int64_t n = estimate + bias;
    if (n <= 0 || n >= INT_MAX)
      continue;
    const int now = holds_at(mem_ctx, from, to, increment, op, n);
    if (now < 0)
      return -1;
    // The count is exact only if the test fails one iteration earlier; otherwise the exit came
    // sooner than the estimate suggests and nothing is proven.
    if (now > 0)
      return holds_at(mem_ctx, from, to, increment, op, n - 1) == 0 ? static_cast<int>(n) : -1;
  }
  return -1;
}

class loop_control_visitor : public ir_hierarchical_visitor {
 public:
  explicit loop_control_visitor(loop_analysis_state *loops) : loops(loops) {}

  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_loop *ir) override;

  loop_analysis_state *loops;
  bool progress = false;
};

loop_variable *find_inductor(loop_summary *ls, ir_variable *var) {
  for (loop_variable *lv : ls->inductors.items<loop_variable>()) {
    if (lv->var == var)
      return lv;
  }
  return nullptr;
}

ir_visitor_status loop_control_visitor::visit_leave(ir_loop *ir) {
  loop_summary *ls = loops->get(ir);
  assert(ls != nullptr && "ls != __null");
  if (ls == nullptr)
    return visit_continue;

  // A test removed in an earlier sweep survives only as these fields, and a fresh summary starts
  // at -1, so the count is worked out from them again.
  int max_iterations = ir->from != nullptr && ir->to != nullptr && ir->increment != nullptr
                           ? calculate_iterations(ir->from, ir->to, ir->increment, ir->comparitor)
                           : ls->iteration_bound;
  if (max_iterations < 0)
    max_iterations = INT_MAX;

  for (loop_terminator *t : ls->exit_tests.items<loop_terminator>()) {
    ir_expression *cond = t->ir->condition->as_expression();
    if (cond == nullptr)
      continue;
    int op = cond->operation;
    if (op != ir_binop_less && op != ir_binop_greater && op != ir_binop_lequal && op != ir_binop_gequal)
      continue;

    ir_dereference_variable *counter = cond->operands[0]->as_dereference_variable();
    ir_constant *limit = cond->operands[1]->as_constant();
    // The limit may stand on either side. When it is on the left the operator is mirrored, so that
    // the code below can read the test as counter op limit.
    if (limit == nullptr) {
      counter = cond->operands[1]->as_dereference_variable();
      limit = cond->operands[0]->as_constant();
      op = mirrored(op);
    }
    if (counter == nullptr || limit == nullptr)
      continue;

    ir_variable *var = counter->variable;
    ir_rvalue *init = find_initial_value(ir, var);
    // The list is empty for a loop whose calls kept it from being classified, so its tests stay in
    // the body.
    loop_variable *lv = find_inductor(ls, var);
    if (lv == nullptr)
      continue;

    // A null init yields -1 here, so the clone of init below is reached only with a real value.
    const int iterations = calculate_iterations(init, limit, lv->step, op);
    if (iterations < 0)
      continue;
    // Only a strictly smaller count replaces the recorded one. Tests giving 10 and then 4 leave
    // the second test's counter and limit on the loop; on a tie the first stays. The values are
    // cloned because the originals belong to other instructions, one of them the if removed below.
    if (iterations < max_iterations) {
      void *mem_ctx = ralloc_parent(ir);
      ir->from = init->clone(mem_ctx, nullptr);
      ir->to = limit->clone(mem_ctx, nullptr);
      ir->increment = lv->step->clone(mem_ctx, nullptr);
      ir->counter = var;
      ir->comparitor = op;
      max_iterations = iterations;
    }
    /* The recorded count ends the loop no later than this test would. */
    t->ir->remove();
    // The removed if held one break of this loop. The unroller handles loops with no jump and with
    // one jump differently, so a stale count would send it looking for a break that is gone.
    assert(ls->num_loop_jumps > 0 && "ls->num_loop_jumps > 0");
    ls->num_loop_jumps--;
    progress = true;
  }

  // Zero means that a test holds on entry, before any work of the body. An unproven count is
  // stored as INT_MAX.
  if (max_iterations == 0)
    ir->remove();
  else
    ls->iteration_bound = max_iterations;
  return visit_continue;
}

}  // namespace

ir_rvalue *find_initial_value(ir_loop *loop, ir_variable *var) {
  // Walks backwards through the list that holds the loop and gives up at its head, so a value set
  // outside an enclosing if or loop is not found.
  for (exec_node *node = loop->prev; !node->is_head_sentinel(); node = node->prev) {
    auto *ir = static_cast<ir_instruction *>(node);
    switch (ir->class_tag) {
    case ir_type_call:
    case ir_type_if:
    case ir_type_loop:
    case ir_type_loop_jump:
    case ir_type_return: return nullptr;
    case ir_type_function:
    case ir_type_function_signature: assert(!"Should not get here."); return nullptr;
    case ir_type_assignment: {
      ir_assignment *a = ir->as_assignment();
      /* A call may write the counter through an out argument or as a
          * global. */
      if (tree_has_call(a))
        return nullptr;
      // A conditional assignment may leave an older value in place, so it ends the search without
      // a result.
      if (a->lhs->whole_variable() == var)
        return is_conditional(a) ? nullptr : a->rhs;
      break;
    }
    default: break;
    }
  }
  return nullptr;
}

int calculate_iterations(ir_rvalue *from, ir_rvalue *to, ir_rvalue *increment, int op) {
  if (from == nullptr || to == nullptr || increment == nullptr)
    return -1;
  // The trial expressions live in a scratch context and only borrow the operands. The result is a
  // plain int, so all of them can be released at once.
  void *mem_ctx = ralloc_new_context(nullptr);
  if (mem_ctx == nullptr)
    return -1;
  const int count = count_iterations(mem_ctx, from, to, increment, op);
  ralloc_release(mem_ctx);
  return count;
}

// Needs the state that do_loop_analysis built for these same instructions, and leaves each count
// in its summary for the unroller. The result tells whether an exit test was removed.
bool do_loop_controls(exec_list *instructions, loop_analysis_state *loops) {
  loop_control_visitor v(loops);
  v.run(instructions);
  return v.progress;
}

/* What loop analysis learns about each loop of an instruction list: the
 * variables its body touches (loop-constant, basic induction variables or
 * neither), the ifs at the head of the body that only leave the loop, and
 * how many break and continue statements belong to it. The loop controls
 * and the unroller read it; it is rebuilt for every sweep. */
#ifndef VORN_GLSL_LOOP_ANALYSIS_H
#define VORN_GLSL_LOOP_ANALYSIS_H

#include "glsl/ir.h"
#include "glsl/list.h"

/* Whether an assignment may not happen: a condition that is the constant
 * true (as the IR reader leaves it) is none. */
inline bool is_conditional(const ir_assignment *a) {
  if (a->condition == nullptr)
    return false;
  const ir_constant *c = a->condition->as_constant();
  return c == nullptr || !c->value.b[0];
}

class loop_variable : public exec_node {
 public:
  /* Never assigned in the loop, or assigned once, unconditionally, from
    * loop-constant values and not read before that. */
  bool is_loop_constant() const;

  ir_variable *var;
  /* The first reference seen in the loop was a read. */
  bool read_first;
  /* Every variable the right-hand side of its one assignment reads is
    * loop-constant. */
  bool rhs_clean;
  /* Some assignment has a condition, stands inside an if or a nested loop,
    * or is a call's out argument. */
  bool assigned_conditionally;
  ir_assignment *first_assignment;
  unsigned num_assignments;

  /* Basic induction variables: var = var + step each iteration. */
  ir_rvalue *step_scale; /* always null: a scale of 1 */
  ir_variable *base_counter;
  ir_rvalue *step;
};

/* An if at the head of a loop body that only breaks out of the loop. */
class loop_terminator : public exec_node {
 public:
  ir_if *ir;
};

class loop_summary : public exec_node {
 public:
  loop_variable *get(const ir_variable *var);
  /* A new zeroed record, in `var_table` and at the end of `candidates`. */
  loop_variable *insert_variable(ir_variable *var);
  loop_terminator *add_exit_test(ir_if *ir);

  exec_list candidates;
  exec_list invariants;
  exec_list inductors;
  exec_list exit_tests; /* of loop_terminator */
  hash_table *var_table;
  /* Iterations the body runs, -1 before the loop controls looked at it,
    * 2147483647 when no count could be proven. */
  int iteration_bound;
  /* Breaks and continues whose innermost loop is this one. */
  int num_loop_jumps;
  /* The body calls a function whose effects the analysis cannot see: no
    * variable of the loop is classified. */
  bool contains_calls;
};

class loop_analysis_state {
 public:
  loop_analysis_state();
  ~loop_analysis_state();
  loop_analysis_state(const loop_analysis_state &) = delete;
  loop_analysis_state &operator=(const loop_analysis_state &) = delete;

  /* Null when the loop was not analysed. */
  loop_summary *get(const ir_loop *loop);
  /* A new empty summary for the loop; null when out of memory. */
  loop_summary *insert(ir_loop *loop);

  hash_table *ht;
  /* Every summary, variable and exit-test record lives here. */
  void *mem_ctx;
};

/* The value `var` holds on entering the loop: the right-hand side of its
 * last unconditional whole assignment before it, when no call, if, loop or
 * jump stands between; else null. */
ir_rvalue *find_initial_value(ir_loop *loop, ir_variable *var);
/* How many iterations run before `counter op to` holds at the top of one,
 * counting from `from` by `increment`; -1 when that cannot be proven. */
int calculate_iterations(ir_rvalue *from, ir_rvalue *to, ir_rvalue *increment, int op);

#endif

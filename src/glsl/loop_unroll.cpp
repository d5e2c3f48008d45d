/* Replaces loops with a small known iteration count by copies of their
 * bodies. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/loop_analysis.h"
#include "util/ralloc.h"
#include "util/hash_table.h"

#include <assert.h>
#include <stdint.h>

namespace {

/* A copy of the loop body; the table maps only this copy's declarations. */
void clone_body(void *mem_ctx, hash_table *ht, exec_list *out, ir_loop *loop) {
  for (ir_instruction *ir : loop->body.items<ir_instruction>())
    out->push_tail(ir->clone(mem_ctx, ht));
  hash_table_clear(ht);
}

bool ends_in_break(exec_list *list) {
  if (list->is_empty())
    return false;
  auto *last = static_cast<ir_instruction *>(list->get_tail());
  return last->class_tag == ir_type_loop_jump && static_cast<ir_loop_jump *>(last)->mode == ir_loop_jump_break;
}

/* The most IR nodes one unrolled loop's copies may hold. */
constexpr uint64_t max_unrolled_nodes = 8192;

void count_node(ir_instruction *, void *data) { ++*static_cast<uint64_t *>(data); }

uint64_t node_count(exec_list *list) {
  uint64_t count = 0;
  for (ir_instruction *ir : list->items<ir_instruction>())
    visit_with_callback(ir, count_node, &count);
  return count;
}

class loop_unroll_visitor : public ir_hierarchical_visitor {
 public:
  loop_unroll_visitor(loop_analysis_state *loops, int max_iterations) : loops(loops), max_iterations(max_iterations) {}

  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_loop *ir) override;

  loop_analysis_state *loops;
  int max_iterations;
  bool progress = false;

 private:
  void unroll_through_if(ir_loop *ir, ir_if *exit_if, bool break_in_then, int iterations);
  void unroll(ir_loop *ir, loop_summary *ls, int iterations);

  /* Maps the body's declarations to their copies while one is made. */
  hash_table *ht = nullptr;
};

/* The loop's one break ends a branch of `exit_if`: every copy of the body
 * goes on in the other branch, where the next copy is nested. */
void loop_unroll_visitor::unroll_through_if(ir_loop *ir, ir_if *exit_if, bool break_in_then, int iterations) {
  exec_list *continuing = break_in_then ? &exit_if->else_list : &exit_if->then_list;
  exec_list *breaking = break_in_then ? &exit_if->then_list : &exit_if->else_list;
  while (!exit_if->get_next()->is_tail_sentinel()) {
    exec_node *after = exit_if->get_next();
    after->remove();
    continuing->push_tail(after);
  }
  breaking->get_tail()->remove();

  void *mem_ctx = ralloc_parent(ir);
  ir_instruction *to_replace = ir;
  for (int i = 0; i < iterations; i++) {
    exec_list copy;
    clone_body(mem_ctx, ht, &copy, ir);
    ir_if *last_if = static_cast<ir_instruction *>(copy.get_tail())->as_if();
    assert(last_if != nullptr && "ir_if != __null");
    to_replace->insert_before(&copy);
    to_replace->remove();
    auto *next = new (mem_ctx) ir_loop_jump(ir_loop_jump_continue);
    (break_in_then ? &last_if->else_list : &last_if->then_list)->push_tail(next);
    to_replace = next;
  }
  to_replace->remove();
}

ir_visitor_status loop_unroll_visitor::visit_leave(ir_loop *ir) {
  loop_summary *ls = loops->get(ir);
  assert(ls != nullptr && "ls != __null");
  if (ls == nullptr)
    return visit_continue;

  const int iterations = ls->iteration_bound;
  if (iterations < 0 || iterations > max_iterations || ls->num_loop_jumps > 1)
    return visit_continue;
  /* Unrolled nested loops multiply: without a bound on the copies' size, a
   * few nested loops grow a shader past what the passes can sweep. */
  if (node_count(&ir->body) * static_cast<uint64_t>(iterations) > max_unrolled_nodes)
    return visit_continue;
  ht = hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs);
  if (ht == nullptr)
    return visit_continue;
  unroll(ir, ls, iterations);
  hash_table_destroy(ht);
  ht = nullptr;
  return visit_continue;
}

void loop_unroll_visitor::unroll(ir_loop *ir, loop_summary *ls, int iterations) {
  if (ls->num_loop_jumps == 1) {
    assert(!ir->body.is_empty() && "last_ir != __null");
    if (ends_in_break(&ir->body)) {
      ir->body.get_tail()->remove();
      iterations = 1;
    } else {
      for (ir_instruction *node : ir->body.items<ir_instruction>()) {
        ir_if *iff = node->as_if();
        if (iff == nullptr)
          continue;
        const bool in_then = ends_in_break(&iff->then_list);
        if (in_then || ends_in_break(&iff->else_list)) {
          unroll_through_if(ir, iff, in_then, iterations);
          progress = true;
          return;
        }
      }
      return;
    }
  }

  void *mem_ctx = ralloc_parent(ir);
  for (int i = 0; i < iterations; i++) {
    exec_list copy;
    clone_body(mem_ctx, ht, &copy, ir);
    ir->insert_before(&copy);
  }
  ir->remove();
  progress = true;
}

}  // namespace

bool do_loop_unroll(exec_list *instructions, loop_analysis_state *loops, int max_iterations) {
  loop_unroll_visitor v(loops, max_iterations);
  v.run(instructions);
  return v.progress;
}

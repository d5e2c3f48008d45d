/* One sweep of the passes every shader goes through; callers repeat it
 * until it reports no progress. */
#include <cstring>

#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/loop_analysis.h"

namespace {

/* The same walk as the passes it stands for, so it meets every node they
 * would. */
class kinds_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit_enter(ir_if *) override { return seen(&kinds.ifs); }
  ir_visitor_status visit_enter(ir_loop *) override { return seen(&kinds.loops); }
  ir_visitor_status visit(ir_loop_jump *) override { return seen(&kinds.loop_jumps); }
  ir_visitor_status visit_enter(ir_return *) override { return seen(&kinds.returns); }
  ir_visitor_status visit_enter(ir_discard *) override { return seen(&kinds.discards); }
  ir_visitor_status visit_enter(ir_dereference_array *) override { return seen(&kinds.array_derefs); }
  ir_visitor_status visit_enter(ir_call *) override { return seen(&kinds.calls); }
  ir_visitor_status visit_enter(ir_function *ir) override {
    kinds.other_functions = kinds.other_functions || strcmp(ir->name, "main") != 0 || ir->signatures.is_empty();
    return visit_continue;
  }
  ir_visitor_status visit(ir_variable *ir) override {
    kinds.record_variables = kinds.record_variables || ir->type->is_record();
    kinds.vector_temporaries = kinds.vector_temporaries ||
                               (ir->type->is_vector() && (ir->mode == ir_var_auto || ir->mode == ir_var_temporary));
    return visit_continue;
  }
  ir_visitor_status visit_enter(ir_expression *ir) override {
    for (unsigned i = 0; i < ir->get_num_operands() && !kinds.vector_operations; i++)
      kinds.vector_operations = ir->operands[i] != nullptr && ir->operands[i]->type->is_vector();
    kinds.subtractions = kinds.subtractions || ir->operation == ir_binop_sub;
    kinds.noise = kinds.noise || ir->operation == ir_unop_noise;
    kinds.vector_constructors = kinds.vector_constructors || ir->operation == ir_quadop_vector;
    return visit_continue;
  }

  ir_kinds_present kinds;

 private:
  static ir_visitor_status seen(bool *kind) {
    *kind = true;
    return visit_continue;
  }
};

}  // namespace

bool do_on_each_signature(exec_list *instructions, bool (*pass)(exec_list *body)) {
  bool progress = false;
  for (ir_instruction *ir : instructions->items<ir_instruction>()) {
    ir_function *f = ir->as_function();
    if (f == nullptr)
      continue;
    for (ir_function_signature *sig : f->signatures.items<ir_function_signature>())
      progress = pass(&sig->body) || progress;
  }
  return progress;
}

ir_kinds_present find_ir_kinds(exec_list *ir) {
  kinds_visitor v;
  v.run(ir);
  return v.kinds;
}

bool run_common_optimizations(exec_list *ir, bool linked, int max_unroll_iterations, ir_kinds_present *kinds_out) {
  /* Every step runs whatever the earlier ones returned. The passes between
    * the skipped ones rewrite values and drop statements but make none of
    * the kinds below, except where the kinds are looked at again. */
  bool progress = false;
  ir_kinds_present kinds = find_ir_kinds(ir);
  if (kinds.subtractions)
    progress = lower_selected_instructions(ir, LOWER_SUB) || progress;
  if (linked) {
    /* Inlined bodies may hold anything, and the calls' arguments may have
      * moved into temporaries. */
    if (kinds.calls) {
      progress = do_function_inline(ir) || progress;
      kinds = find_ir_kinds(ir);
    }
    /* Without calls only main's signatures are kept. */
    if (kinds.calls || kinds.other_functions)
      progress = do_dead_function_removal(ir) || progress;
  }
  /* The fields become variables of their own. */
  if (kinds.record_variables && do_structure_split(ir)) {
    progress = true;
    kinds.vector_temporaries = kinds.array_derefs = true;
  }
  if (kinds.ifs)
    progress = do_if_simplify(ir) || progress;
  if (kinds.discards)
    progress = do_discard_simplify(ir) || progress;
  progress = do_copy_propagate(ir) || progress;
  progress = (linked ? do_dead_code(ir) : do_dead_code_per_function(ir)) || progress;
  progress = do_dead_code_in_blocks(ir) || progress;
  progress = do_tree_graft(ir) || progress;
  progress = do_constant_propagate(ir) || progress;
  progress =
      (linked ? do_constant_variable_replacement(ir) : do_constant_variable_replacement_per_function(ir)) || progress;
  progress = do_constant_fold(ir) || progress;
  progress = do_algebraic_simplify(ir) || progress;
  /* Never reports progress: it runs itself to the end. It makes ifs and
    * jumps out of jumps. */
  lower_jumps_to_flags(ir, true, true, false, false, false);
  if (kinds.returns || kinds.loop_jumps)
    kinds.ifs = kinds.loop_jumps = kinds.returns = kinds.vector_temporaries = true;
  if (kinds.array_derefs)
    progress = lower_constant_vector_index(ir) || progress;
  progress = do_swizzle_swizzle_merge(ir) || progress;
  progress = do_noop_swizzle_removal(ir) || progress;
  if (kinds.loop_jumps)
    progress = do_redundant_jump_removal(ir) || progress;

  if (kinds.loops) {
    /* The controls and the unroller read one analysis of the list as the
      * passes above left it. Unrolling copies what the loop held. */
    loop_analysis_state *loops = do_loop_analysis(ir);
    progress = do_loop_controls(ir, loops) || progress;
    progress = do_loop_unroll(ir, loops, max_unroll_iterations) || progress;
    delete loops;
  }
  if (kinds_out != nullptr)
    *kinds_out = kinds;
  return progress;
}

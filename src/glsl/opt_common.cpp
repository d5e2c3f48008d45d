/* One sweep of the passes every shader goes through; callers repeat it
 * until it reports no progress. */
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/loop_analysis.h"

bool run_common_optimizations(exec_list *ir, bool linked, int max_unroll_iterations) {
  /* Every step runs whatever the earlier ones returned. */
  bool progress = false;
  progress = lower_selected_instructions(ir, LOWER_SUB) || progress;
  if (linked) {
    progress = do_function_inline(ir) || progress;
    progress = do_dead_function_removal(ir) || progress;
  }
  progress = do_structure_split(ir) || progress;
  progress = do_if_simplify(ir) || progress;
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
  /* Never reports progress: it runs itself to the end. */
  lower_jumps_to_flags(ir, true, true, false, false, false);
  progress = lower_constant_vector_index(ir) || progress;
  progress = do_swizzle_swizzle_merge(ir) || progress;
  progress = do_noop_swizzle_removal(ir) || progress;
  progress = do_redundant_jump_removal(ir) || progress;

  /* The controls and the unroller read one analysis of the list as the
    * passes above left it. */
  loop_analysis_state *loops = do_loop_analysis(ir);
  progress = do_loop_controls(ir, loops) || progress;
  progress = do_loop_unroll(ir, loops, max_unroll_iterations) || progress;
  delete loops;
  return progress;
}

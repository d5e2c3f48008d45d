/* The IR optimisation passes. Each takes an instruction list and returns
 * true exactly when it changed the IR. */
#ifndef VORN_GLSL_IR_OPTIMIZATION_H
#define VORN_GLSL_IR_OPTIMIZATION_H

struct exec_list;

/* Operations lower_selected_instructions rewrites. */
enum lower_instructions_mask {
   LOWER_SUB = 0x01, /* a - b: a + neg(b) */
   LOWER_DIV = 0x02, /* a / b: a * rcp(b), integers through float */
   LOWER_EXP = 0x04, /* exp(x): exp2(x * log2(e)) */
   LOWER_POW = 0x08, /* pow(x, y): exp2(y * log2(x)) */
   LOWER_LOG = 0x10, /* log(x): log2(x) * ln(2) */
   LOWER_MOD = 0x20, /* a % b: b * fract(a / b) */
};

bool lower_selected_instructions(exec_list *instructions, int what_to_lower);

bool do_algebraic_simplify(exec_list *instructions);
bool do_constant_fold(exec_list *instructions);
bool do_constant_propagate(exec_list *instructions);
bool do_copy_propagate(exec_list *instructions);
bool do_constant_variable_replacement(exec_list *instructions);
/* The same on each function body separately. */
bool do_constant_variable_replacement_per_function(exec_list *instructions);
bool do_structure_split(exec_list *instructions);
bool do_tree_graft(exec_list *instructions);
bool do_function_inline(exec_list *instructions);
bool do_dead_code(exec_list *instructions);
/* The same on each function body separately. */
bool do_dead_code_per_function(exec_list *instructions);
bool do_dead_code_in_blocks(exec_list *instructions);
bool do_dead_function_removal(exec_list *instructions);
bool do_discard_simplify(exec_list *instructions);
bool do_if_simplify(exec_list *instructions);
bool do_redundant_jump_removal(exec_list *instructions);
bool do_noop_swizzle_removal(exec_list *instructions);
bool do_swizzle_swizzle_merge(exec_list *instructions);

/* One sweep of the common passes over `ir`; true when any of them changed
 * it. `linked`: the list is a whole linked stage, so functions may be
 * inlined and removed and variables replaced across functions. */
bool run_common_optimizations(exec_list *ir, bool linked, int max_unroll_iterations);

#endif

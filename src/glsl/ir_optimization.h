/* The IR optimisation passes. Each takes an instruction list and returns
 * true exactly when it changed the IR. */
#ifndef VORN_GLSL_IR_OPTIMIZATION_H
#define VORN_GLSL_IR_OPTIMIZATION_H

struct exec_list;
class ir_expression;
class loop_analysis_state;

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

/* Lowering of constructs a code generator may lack. */
bool lower_discard_in_ifs(exec_list *instructions);
/* Ifs nested deeper than `max_depth` (0: every if) become conditional
 * assignments where their branches allow it. */
bool lower_if_to_cond_assign(exec_list *instructions, int max_depth);
bool lower_noise_to_constant(exec_list *instructions);
bool lower_texture_projection(exec_list *instructions);
/* `keep_extended_swizzles`: leave constructors that are one swizzle of one
 * variable with 0, 1 and -1 channels. */
bool lower_vector_constructors(exec_list *instructions, bool keep_extended_swizzles);
bool is_extended_swizzle(ir_expression *ir);
/* Expressions with float matrix operands become column and scalar
 * operations. */
bool split_matrix_operations(exec_list *instructions);
/* Variable indices into arrays and matrices, for the variable modes
 * selected, become comparisons and conditional assignments. */
bool lower_variable_array_index(exec_list *instructions, bool lower_inputs, bool lower_outputs, bool lower_temporaries,
                                bool lower_uniforms);
bool lower_variable_vector_index(exec_list *instructions);
/* Vector indices that evaluate to constants become swizzles. */
bool lower_constant_vector_index(exec_list *instructions);
/* Rewrites the jumps the options select into flags and conditionals;
 * pulls jumps out of ifs when `hoist_jumps`. Always returns false: it
 * repeats itself until it is done. */
bool lower_jumps_to_flags(exec_list *instructions, bool hoist_jumps, bool lower_sub_returns, bool lower_main_returns,
                          bool lower_continues, bool lower_breaks);

/* Loop analysis for one sweep; the caller deletes the result. */
loop_analysis_state *do_loop_analysis(exec_list *instructions);
/* Records proven iteration counts on the loops, drops the exit tests they
 * make redundant and loops that never run. */
bool do_loop_controls(exec_list *instructions, loop_analysis_state *loops);
/* Replaces loops of at most `max_iterations` known iterations by copies of
 * their bodies. */
bool do_loop_unroll(exec_list *instructions, loop_analysis_state *loops, int max_iterations);

/* A pass run on the body of each function signature in the list; true
 * when it made progress on any. */
bool do_on_each_signature(exec_list *instructions, bool (*pass)(exec_list *body));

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

/* The kinds of node some passes work on alone, each true when the list may
 * hold one: a pass with none of its kind to work on is skipped, which saves
 * a walk of a long shader's whole tree. */
struct ir_kinds_present {
  bool ifs = false, loops = false, loop_jumps = false, returns = false, discards = false;
  bool array_derefs = false, record_variables = false, calls = false;
  bool other_functions = false; /* a function other than main, or one without signatures */
  bool subtractions = false, noise = false, vector_constructors = false;
  bool vector_operations = false;  /* an expression with a vector operand */
  bool vector_temporaries = false; /* a local variable of a vector type */
};
ir_kinds_present find_ir_kinds(exec_list *ir);

/* One sweep of the common passes over `ir`; true when any of them changed
 * it. `linked`: the list is a whole linked stage, so functions may be
 * inlined and removed and variables replaced across functions. `kinds`,
 * when given, receives what the list may hold after the sweep. */
bool run_common_optimizations(exec_list *ir, bool linked, int max_unroll_iterations, ir_kinds_present *kinds = nullptr);

#endif

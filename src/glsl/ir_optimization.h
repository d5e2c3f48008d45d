/* The IR optimisation passes. Each takes an instruction list and returns
 * true exactly when it changed the IR. */
#ifndef VORN_GLSL_IR_OPTIMIZATION_H
#define VORN_GLSL_IR_OPTIMIZATION_H

struct exec_list;

bool do_algebraic_simplify(exec_list *instructions);
bool do_constant_fold(exec_list *instructions);
bool do_constant_propagate(exec_list *instructions);
bool do_copy_propagate(exec_list *instructions);
bool do_constant_variable_replacement(exec_list *instructions);
/* The same on each function body separately. */
bool do_constant_variable_replacement_per_function(exec_list *instructions);

#endif

/* Declaration of the built-in variables, constants and uniforms of a
 * shader's stage and language version. */
#ifndef VORN_GLSL_IR_VARIABLE_H
#define VORN_GLSL_IR_VARIABLE_H

class exec_list;
struct _vorn_glsl_parse_state;

/* Appends every built-in of the state's stage and version to `instructions`
 * and enters it in the state's symbol table. */
void _vorn_glsl_declare_builtin_variables(exec_list *instructions, _vorn_glsl_parse_state *state);

#endif

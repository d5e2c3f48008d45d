/* The input slots a translated stage reads and the output slots it writes,
 * from the shader inputs and outputs its IR dereferences. */
#ifndef VORN_GLSL_IR_SET_PROGRAM_INOUTS_H
#define VORN_GLSL_IR_SET_PROGRAM_INOUTS_H

struct exec_list;
struct gl_program;

/* Recomputes InputsRead and OutputsWritten of `prog`. */
void set_program_inouts(exec_list *instructions, gl_program *prog);

#endif

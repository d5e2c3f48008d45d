// Rewrites of a program's instructions in place: the fixed-function fog
// blend, the position-invariant transform, pass-through programs, output
// reads made into temporaries, and the texture counts.
#ifndef VORN_PROGRAM_PROGRAMOPT_H
#define VORN_PROGRAM_PROGRAMOPT_H

#include "program/prog_instruction.h"

struct gl_context;
struct gl_program;

// Appends the fog blend that the fragment program's fog option names;
// the caller clears the option afterwards.
void _vorn_append_fog_code(gl_context *ctx, gl_program *fprog);
// Prepends out[0] = modelview-projection x in[0] to a vertex program.
void _vorn_prepend_position_transform(gl_context *ctx, gl_program *vprog);
void _vorn_nop_fragment_program(gl_context *ctx, gl_program *fprog);
void _vorn_nop_vertex_program(gl_context *ctx, gl_program *vprog);
// file is PROGRAM_OUTPUT, or PROGRAM_VARYING in a vertex program.
void _vorn_remove_output_reads(gl_program *prog, prog_reg_file file);
void _vorn_tally_tex_instructions(gl_program *prog);
void _vorn_tally_tex_indirections(gl_program *prog);

#endif

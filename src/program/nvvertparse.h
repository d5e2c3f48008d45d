// NV vertex program and vertex state program text ("!!VP1.0", "!!VP1.1",
// "!!VSP1.0") into a vertex program record.
#ifndef VORN_PROGRAM_NVVERTPARSE_H
#define VORN_PROGRAM_NVVERTPARSE_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_program;

constexpr unsigned NVVP_MAX_INSTRUCTIONS = 128;
constexpr unsigned NVVP_MAX_TEMPORARIES = 12;
constexpr unsigned NVVP_MAX_PARAMETERS = 96;
constexpr unsigned NVVP_MAX_ATTRIBUTES = 16;

// On failure the GL error and the program error position are recorded and
// the program is unchanged; on success its text, instructions and
// parameter list are replaced.
void _vorn_parse_nv_vertex_program(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length,
                                   gl_program *program);

// Register names of the input (v[]) and output (o[]) tables; null past them.
const char *nvvp_input_register_name(unsigned n);
const char *nvvp_output_register_name(unsigned n);

#endif

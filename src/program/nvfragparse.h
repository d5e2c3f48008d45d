// NV fragment program text ("!!FP1.0") into a fragment program record.
#ifndef VORN_PROGRAM_NVFRAGPARSE_H
#define VORN_PROGRAM_NVFRAGPARSE_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_program;

constexpr unsigned NVFP_MAX_INSTRUCTIONS = 1024;
constexpr unsigned NVFP_MAX_TEMPORARIES = 96;  // R0-R95; H0-H63 are 32-95
constexpr unsigned NVFP_MAX_LOCAL_PARAMETERS = 64;
constexpr unsigned NVFP_MAX_TEXTURE_UNITS = 16;

// On failure the GL error and the program error (first message and its
// position) are recorded and the program is unchanged.
void _vorn_parse_nv_fragment_program(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length,
                                     gl_program *program);

// The name of fragment input n (f[WPOS] is 0); null past the table.
const char *nvfp_input_name(unsigned n);

#endif

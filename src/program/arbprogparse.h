// ARB vertex and fragment program text into a program record.
#pragma once

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_program;

// Parses length bytes (not necessarily NUL-terminated). On failure the
// program is unchanged; the vertex form also reports GL_INVALID_OPERATION
// "glProgramString(bad program)".
void _vorn_parse_arb_vertex_program_text(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length,
                                         gl_program *program);
void _vorn_parse_arb_fragment_program_text(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length,
                                           gl_program *program);

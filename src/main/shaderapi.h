// The GL entry points of GLSL shader and program objects and the
// per-context current programs.
#ifndef VORN_MAIN_SHADERAPI_H
#define VORN_MAIN_SHADERAPI_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_dispatch_table;
struct gl_shader_program;

// The VORN_GLSL switches of a value (null: none).
uint32_t _vorn_glsl_debug_flags(const char *value);

// Copies at most max - 1 characters, terminated when max > 0; *length gets
// the number copied.
void _vorn_copy_string(char *dst, GLsizei max, GLsizei *length, const char *src);

void _vorn_init_shader_dispatch(gl_dispatch_table *table);

void _vorn_UseProgram(GLuint program);
// Makes prog (or nothing) current for one stage and tells the driver; the
// meta operations restore state through it.
void _vorn_use_shader_program_for_stage(gl_context *ctx, GLenum type, gl_shader_program *prog);
bool _vorn_set_stage_program(gl_context *ctx, GLenum type, gl_shader_program *prog);
void _vorn_set_active_program(gl_context *ctx, gl_shader_program *prog, const char *caller);

#endif

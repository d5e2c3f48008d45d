// GLSL uniform values: glUniform*, glUniformMatrix*, the read-back and
// name queries, and the GL type sizes the rest of the GLSL code shares.
// A location is the uniform-table index in bits 16-31 and an element
// offset, in registers from the uniform's first one, in bits 0-15.
#ifndef VORN_MAIN_UNIFORMS_H
#define VORN_MAIN_UNIFORMS_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_dispatch_table;
struct gl_program;
struct gl_shader_program;

// Floats a value of the GL type takes (4 per matrix column).
GLint _vorn_sizeof_glsl_type(GLenum type);

void _vorn_uniform(gl_context *ctx, gl_shader_program *prog, GLint location, GLsizei count, const GLvoid *values,
                   GLenum type);
void _vorn_uniform_matrix(gl_context *ctx, gl_shader_program *prog, GLuint columns, GLuint rows, GLint location,
                          GLsizei count, GLboolean transpose, const GLfloat *values);
GLint _vorn_get_uniform_location_body(gl_context *ctx, gl_shader_program *prog, const GLchar *name);

// Recomputes TexturesUsed from the sampler units and targets.
void _vorn_update_shader_textures_used(gl_program *prog);

void _vorn_init_uniform_dispatch(gl_dispatch_table *table);

#endif

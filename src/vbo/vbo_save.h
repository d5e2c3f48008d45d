// The display-list capture's internal steps, shared by its files.
#ifndef VORN_VBO_VBO_SAVE_H
#define VORN_VBO_VBO_SAVE_H

#include "main/dispatch.h"
#include "main/mtypes.h"

// One attribute call of the capture format: n floats into slot s; slot 0
// emits the vertex.
void vbo_save_attribute(gl_context *ctx, unsigned s, unsigned n, const float *v);
GLboolean vbo_save_begin_notify(gl_context *ctx, GLenum mode);
void vbo_save_end(gl_context *ctx);
// Stores what the open primitive has so far and records the rest of it as
// plain instructions.
void vbo_save_fall_back(gl_context *ctx);
void vbo_save_store_vertex_list(gl_context *ctx);
void vbo_save_init_capture_format(gl_vertex_format_table *vfmt);
// The draw members of the display-list vertex format.
void vbo_save_init_list_draws(gl_vertex_format_table *vfmt);

#endif

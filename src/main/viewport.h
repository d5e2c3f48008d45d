// Viewport rectangle, depth range and the window map built from them.
#ifndef VORN_MAIN_VIEWPORT_H
#define VORN_MAIN_VIEWPORT_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;

void _vorn_init_viewport_state(gl_context *ctx);
void _vorn_free_viewport_state(gl_context *ctx);
// Shared by glViewport, the first make-current and the meta operations; it
// neither checks for glBegin/glEnd nor flushes.
void _vorn_store_viewport(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height);
// Rebuilds the window map from the stored viewport and depth range.
void _vorn_update_window_map(gl_context *ctx, float depth_max);

void _vorn_Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
void _vorn_DepthRange(GLdouble nearval, GLdouble farval);
void _vorn_DepthRangef(GLfloat nearval, GLfloat farval);

#endif

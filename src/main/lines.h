// Line state: glLineWidth and glLineStipple.
#ifndef VORN_MAIN_LINES_H
#define VORN_MAIN_LINES_H

#include "vorn_gl/vorn_gl.h"

// Declares the initialiser for ctx->Line and the two entry points that change it.
struct gl_context;

void _vorn_init_line_state(gl_context *ctx);

void _vorn_LineWidth(GLfloat width);
void _vorn_LineStipple(GLint factor, GLushort pattern);

#endif

// The scissor box.
#ifndef VORN_MAIN_SCISSOR_H
#define VORN_MAIN_SCISSOR_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;

void _vorn_init_scissor_state(gl_context *ctx);
// Shared by glScissor and the first make-current (the drawable's size);
// it neither checks for glBegin/glEnd nor the signs of the size.
void _vorn_store_scissor(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height);

void _vorn_Scissor(GLint x, GLint y, GLsizei width, GLsizei height);

#endif

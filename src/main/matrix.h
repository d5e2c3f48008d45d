// Matrix stacks, the transform state group and the entry points that select
// a stack and change its top matrix.
#ifndef VORN_MAIN_MATRIX_H
#define VORN_MAIN_MATRIX_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

// Offers the life cycle of the matrix stacks, the update step and the GL transform calls. The init
// functions must have run before the GL calls, which act on the current context's selected stack.
// After a change, _vorn_update_derived_matrices has to run before kinds, inverses or the combined
// product are read.
struct gl_context;
struct gl_matrix_stack_record;

void _vorn_init_transform_state(gl_context *ctx);
// max_depth counts the bottom entry too; dirty_bit is what a change to this stack raises in
// NewState.
void _vorn_init_matrix_stack(gl_matrix_stack_record *stack, uint32_t max_depth, uint32_t dirty_bit);
void _vorn_free_matrix_stack(gl_matrix_stack_record *stack);
void _vorn_init_matrix_state(gl_context *ctx);
void _vorn_free_matrix_state(gl_context *ctx);
// Of new_state, only the modelview and projection bits are looked at.
void _vorn_update_derived_matrices(gl_context *ctx, uint32_t new_state);

void _vorn_MatrixMode(GLenum mode);
void _vorn_PushMatrix(void);
void _vorn_PopMatrix(void);
void _vorn_LoadIdentity(void);
void _vorn_LoadMatrixf(const GLfloat *m);
void _vorn_LoadMatrixd(const GLdouble *m);
void _vorn_LoadTransposeMatrixf(const GLfloat *m);
void _vorn_LoadTransposeMatrixd(const GLdouble *m);
void _vorn_MultMatrixf(const GLfloat *m);
void _vorn_MultMatrixd(const GLdouble *m);
void _vorn_MultTransposeMatrixf(const GLfloat *m);
void _vorn_MultTransposeMatrixd(const GLdouble *m);
void _vorn_Rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void _vorn_Rotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z);
void _vorn_Scalef(GLfloat x, GLfloat y, GLfloat z);
void _vorn_Scaled(GLdouble x, GLdouble y, GLdouble z);
void _vorn_Translatef(GLfloat x, GLfloat y, GLfloat z);
void _vorn_Translated(GLdouble x, GLdouble y, GLdouble z);
void _vorn_Ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearval, GLdouble farval);
void _vorn_Frustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearval, GLdouble farval);

#endif

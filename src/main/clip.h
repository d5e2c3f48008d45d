// User clip planes: glClipPlane and glGetClipPlane.
#ifndef VORN_MAIN_CLIP_H
#define VORN_MAIN_CLIP_H

#include "vorn_gl/vorn_gl.h"

struct gl_matrix_record;

// dst = src (a row vector) times the inverse of matrix, bringing the matrix
// up to date first; glClipPlane and glTexGen's eye planes share it.
void _vorn_transform_by_inverse(float dst[4], const float src[4], gl_matrix_record *matrix);

void _vorn_ClipPlane(GLenum plane, const GLdouble *equation);
void _vorn_GetClipPlane(GLenum plane, GLdouble *equation);

#endif

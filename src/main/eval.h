// Evaluator maps: the one- and two-dimensional maps of every target, their
// entry points and the control-point copies display lists make.
#ifndef VORN_MAIN_EVAL_H
#define VORN_MAIN_EVAL_H

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

constexpr GLint MAX_EVAL_ORDER = 30;
constexpr unsigned EVAL_TARGETS = 9;  // COLOR_4 .. VERTEX_4
constexpr unsigned EVAL_ATTRIB_MAPS = 16;

struct gl_1d_map {
  GLuint Order;
  GLfloat u1, u2, du;
  GLfloat *Points;  // Order x k values; null when a copy failed
};

struct gl_2d_map {
  GLuint Uorder, Vorder;
  GLfloat u1, u2, du, v1, v2, dv;
  GLfloat *Points;  // (i * Vorder + j) * k, then scratch room for the evaluator
};

// The context's maps (gl_eval_state::Maps).
struct gl_evaluator_map {
  gl_1d_map Map1[EVAL_TARGETS];
  gl_1d_map Map1Attrib[EVAL_ATTRIB_MAPS];
  gl_2d_map Map2[EVAL_TARGETS];
  gl_2d_map Map2Attrib[EVAL_ATTRIB_MAPS];
};

gl_1d_map *_vorn_get_map1_record(gl_context *ctx, GLenum target);
gl_2d_map *_vorn_get_map2_record(gl_context *ctx, GLenum target);

// New float arrays of the control points (packed by components, u-major),
// null for a target without components, null points, orders outside 1..30,
// strides below the component count or no memory.
GLfloat *_vorn_eval_copy_points1d_float(GLenum target, GLint stride, GLint order, const GLfloat *points);
GLfloat *_vorn_eval_copy_points1d_double(GLenum target, GLint stride, GLint order, const GLdouble *points);
GLfloat *_vorn_eval_copy_points2d_float(GLenum target, GLint ustride, GLint uorder, GLint vstride, GLint vorder,
                                        const GLfloat *points);
GLfloat *_vorn_eval_copy_points2d_double(GLenum target, GLint ustride, GLint uorder, GLint vstride, GLint vorder,
                                         const GLdouble *points);

void _vorn_Map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat *points);
void _vorn_Map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble *points);
void _vorn_Map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                 GLint vstride, GLint vorder, const GLfloat *points);
void _vorn_Map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2,
                 GLint vstride, GLint vorder, const GLdouble *points);
void _vorn_MapGrid1f(GLint un, GLfloat u1, GLfloat u2);
void _vorn_MapGrid1d(GLint un, GLdouble u1, GLdouble u2);
void _vorn_MapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2);
void _vorn_MapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2);
void _vorn_GetMapiv(GLenum target, GLenum query, GLint *v);
void _vorn_GetMapfv(GLenum target, GLenum query, GLfloat *v);
void _vorn_GetMapdv(GLenum target, GLenum query, GLdouble *v);

#endif

// Bezier curve and surface evaluation for the GL evaluators: Horner-form
// curves and surfaces, and de Casteljau surfaces with their partial
// derivatives (for GL_AUTO_NORMAL).
#ifndef VORN_VBO_EVAL_BEZIER_H
#define VORN_VBO_EVAL_BEZIER_H

#include "vorn_gl/vorn_gl.h"

// The largest order (the context's evaluator order limit).
constexpr GLuint TNL_MAX_EVAL_ORDER = 30;

// Entry i is 1 / i for i = 1 .. 29.
extern float tnl_eval_reciprocals[TNL_MAX_EVAL_ORDER];
void _tnl_init_eval_reciprocals();

// Control points: `order` points of `dim` floats; for surfaces
// uorder x vorder points, point (i, j) at (i * vorder + j) * dim. Orders
// above TNL_MAX_EVAL_ORDER, or dimensions above 4, give zeros.
void _tnl_eval_bezier_curve_horner(const GLfloat *cp, GLfloat *out, GLfloat t, GLuint dim, GLuint order);
void _tnl_eval_bezier_surface_horner(const GLfloat *cp, GLfloat *out, GLfloat u, GLfloat v, GLuint dim, GLuint uorder,
                                     GLuint vorder);
// du and dv are the partial derivatives divided by uorder - 1 and
// vorder - 1 (zero in a direction of order 1).
void _tnl_eval_bezier_surface_casteljau(const GLfloat *cp, GLfloat *out, GLfloat *du, GLfloat *dv, GLfloat u, GLfloat v,
                                        GLuint dim, GLuint uorder, GLuint vorder);

#endif

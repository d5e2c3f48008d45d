// Stencil state: functions, operations and write masks of the front, back
// and two-sided back faces, the clear value and the derived in-effect flags.
#ifndef VORN_MAIN_STENCIL_H
#define VORN_MAIN_STENCIL_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;

void _vorn_init_stencil_state(gl_context *ctx);
// Derived-state step: whether the test and its two-sided form are in effect.
void _vorn_update_stencil_derived(gl_context *ctx);

void _vorn_StencilFunc(GLenum func, GLint ref, GLuint mask);
void _vorn_StencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask);
void _vorn_StencilFuncSeparateATI(GLenum frontfunc, GLenum backfunc, GLint ref, GLuint mask);
void _vorn_StencilOp(GLenum fail, GLenum zfail, GLenum zpass);
void _vorn_StencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
void _vorn_StencilMask(GLuint mask);
void _vorn_StencilMaskSeparate(GLenum face, GLuint mask);
void _vorn_ActiveStencilFaceEXT(GLenum face);
void _vorn_ClearStencil(GLint s);

#endif

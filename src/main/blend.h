// Colour-group fragment state: write masks, logic op, alpha test, blending
// and colour clamping.
#ifndef VORN_MAIN_BLEND_H
#define VORN_MAIN_BLEND_H

#include "vorn_gl/vorn_gl.h"

// Fills and changes the colour state kept in a context. _vorn_init_color_state is given the
// context and has to run before the other functions, which are GL entry points: they find the
// current context themselves and compare new values with the stored ones.
struct gl_context;

void _vorn_init_color_state(gl_context *ctx);

void _vorn_ColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void _vorn_ColorMaskIndexed(GLuint buf, GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void _vorn_IndexMask(GLuint mask);
void _vorn_LogicOp(GLenum opcode);
void _vorn_AlphaFunc(GLenum func, GLclampf ref);
void _vorn_BlendEquation(GLenum mode);
void _vorn_BlendEquationSeparateEXT(GLenum mode_rgb, GLenum mode_a);
void _vorn_BlendFunc(GLenum sfactor, GLenum dfactor);
void _vorn_BlendFuncSeparateEXT(GLenum sfactor_rgb, GLenum dfactor_rgb, GLenum sfactor_a, GLenum dfactor_a);
void _vorn_BlendColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void _vorn_ClampColorARB(GLenum target, GLenum clamp);

#endif

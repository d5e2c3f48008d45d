// Depth-test state: function, write mask, clear value and depth bounds.
#ifndef VORN_MAIN_DEPTH_H
#define VORN_MAIN_DEPTH_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;

void _vorn_init_depth_state(gl_context *ctx);

void _vorn_DepthFunc(GLenum func);
void _vorn_DepthMask(GLboolean flag);
void _vorn_ClearDepth(GLclampd depth);
void _vorn_ClearDepthf(GLclampf depth);
void _vorn_DepthBoundsEXT(GLclampd zmin, GLclampd zmax);

#endif

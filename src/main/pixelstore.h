// Pixel-store state (glPixelStore): the pack and unpack records and the
// fixed default unpack record.
#ifndef VORN_MAIN_PIXELSTORE_H
#define VORN_MAIN_PIXELSTORE_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;

void _vorn_init_pixelstore_state(gl_context *ctx);

void _vorn_PixelStorei(GLenum pname, GLint param);
void _vorn_PixelStoref(GLenum pname, GLfloat param);

#endif

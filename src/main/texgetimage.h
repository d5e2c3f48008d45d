// glGetTexImage and glGetCompressedTexImage: argument checks, and the
// default hooks that convert stored texels back into client pixels.
#ifndef VORN_MAIN_TEXGETIMAGE_H
#define VORN_MAIN_TEXGETIMAGE_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_tex_image_record;

void _vorn_GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid *pixels);
void _vorn_GetCompressedTexImageARB(GLenum target, GLint level, GLvoid *img);

// The colour-index part of the default GetTexImage hook; dest is the client
// image (already mapped when it lies in a pack buffer).
void _vorn_get_tex_color_index(gl_context *ctx, GLuint dims, GLenum format, GLenum type, GLvoid *dest,
                               const gl_tex_image_record *image);

// The sRGB encoding of a linear value.
float _vorn_linear_to_srgb(float x);

#endif

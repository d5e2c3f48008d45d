// Software mipmap generation by box filtering, and two image rescalers.
#ifndef VORN_MAIN_MIPMAP_H
#define VORN_MAIN_MIPMAP_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_texture_record;

// Builds the levels above LevelBase of one target (a cube face, or the
// object's target) up to LevelMax, the level limit or 1x1x1.
void _vorn_generate_mipmap(gl_context *ctx, GLenum target, gl_texture_record *tex);

// Reduces one level; row strides are in texels, slices follow each other.
void _vorn_build_mipmap_level(GLenum target, GLenum datatype, GLuint comps, GLint border, GLint src_width,
                              GLint src_height, GLint src_depth, const GLvoid *src, GLint src_row_stride,
                              GLint dst_width, GLint dst_height, GLint dst_depth, GLvoid *dst, GLint dst_row_stride);

// Nearest-neighbour rescale of 1, 2 or 4 bytes per pixel.
void _vorn_rescale_teximage2d(GLuint bytes_per_pixel, GLuint src_row_stride, GLuint dst_row_stride, GLint src_width,
                              GLint src_height, GLint dst_width, GLint dst_height, const GLvoid *src, GLvoid *dst);
// Tiles the source over a larger destination (tightly packed rows).
void _vorn_upscale_teximage2d(GLsizei src_width, GLsizei src_height, GLsizei dst_width, GLsizei dst_height, GLint comps,
                              const GLubyte *src, GLint src_row_stride, GLubyte *dst);

#endif

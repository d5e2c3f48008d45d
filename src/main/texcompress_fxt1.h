// FXT1: 8 x 4 texel blocks of 128 bits in four modes (HI, CHROMA, ALPHA,
// MIXED), decoded texel by texel and encoded block by block.
#ifndef VORN_MAIN_TEXCOMPRESS_FXT1_H
#define VORN_MAIN_TEXCOMPRESS_FXT1_H

#include <cstdint>

#include "main/teximage.h"
#include "main/texstore.h"
#include "vorn_gl/vorn_gl.h"

// The RGBA bytes of texel (i, j) of an image whose rows are row_stride
// texels long.
void _vorn_fxt1_decode_texel(const GLubyte *data, GLint row_stride, GLint i, GLint j, GLubyte *rgba);

// Texel t (0-31) of one block.
void _vorn_fxt1_decode_hi(const GLubyte *block, GLint t, GLubyte *rgba);
void _vorn_fxt1_decode_chroma(const GLubyte *block, GLint t, GLubyte *rgba);
void _vorn_fxt1_decode_alpha(const GLubyte *block, GLint t, GLubyte *rgba);
void _vorn_fxt1_decode_mixed(const GLubyte *block, GLint t, GLubyte *rgba);

void _vorn_fxt1_fetch_rgb_2d(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, GLfloat *texel);
void _vorn_fxt1_fetch_rgba_2d(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, GLfloat *texel);

// Encodes an 8-bit image of comps (3 or 4) bytes per texel; sizes that are
// not whole blocks are filled up by repeating the image.
void fxt1_encode(GLint width, GLint height, GLint comps, const GLubyte *source, GLint src_row_stride, GLubyte *dest,
                 GLint dst_row_stride);
// One block from four source rows; each row pointer moves on by 8 texels.
void _vorn_fxt1_encode_block(GLubyte *dest, const GLubyte *rows[4], GLint comps);
// The colour channel (0-2) of largest variance over 16 RGBA texels.
GLint _vorn_fxt1_best_channel(const GLubyte texels[16][4]);

#endif

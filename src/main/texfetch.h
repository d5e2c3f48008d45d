// Texel fetch: one row per texel format with its fetch functions by
// dimension count, the hooks installed into an image, and the sRGB table.
#ifndef VORN_MAIN_TEXFETCH_H
#define VORN_MAIN_TEXFETCH_H

#include <array>
#include <cstdint>

#include "main/formats.h"
#include "main/teximage.h"
#include "vorn_gl/vorn_gl.h"

// Writes one texel at (i, j, k) from a value whose type is the format's
// (bytes, 16-bit channels, a float depth, floats, integers).
using gl_texel_store_func = void (*)(gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, const void *texel);

struct gl_texfetch_row {
  uint32_t Name;  // the gl_texel_format of the row
  gl_texel_fetch_float Fetch1D;
  gl_texel_fetch_float Fetch2D;
  gl_texel_fetch_float Fetch3D;
  gl_texel_store_func StoreTexel;
};

// In gl_texel_format order.
extern const std::array<gl_texfetch_row, VORN_FORMAT_COUNT> _vorn_texfetch_table;

// TexelFetchFloat from the table row of the image's format for dims 1-3;
// TexelFetchChan through the float fetch.
void _vorn_install_texel_fetchers(gl_tex_image_record *image, unsigned dims);
gl_texel_fetch_float _vorn_get_texel_fetch_func(gl_texel_format format, unsigned dims);
void _vorn_fetch_texel_chan_from_float(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k,
                                       GLubyte *texel);
// The float-to-byte conversion of the 8-bit fetch: 0 for a set sign bit,
// 255 from 0.99609375 up (with +inf and positive NaNs), else f x 255 rounded.
GLubyte _vorn_float_to_ubyte_texel(float f);

// Linear value of an sRGB-encoded byte; the table is built on first use.
float _vorn_srgb_byte_to_linear(GLubyte byte);

void _vorn_texel_fetch1d_ci8(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, GLfloat *texel);
void _vorn_texel_fetch2d_ci8(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, GLfloat *texel);
void _vorn_texel_fetch3d_ci8(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, GLfloat *texel);

#endif

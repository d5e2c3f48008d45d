// The per-texel writers of software rendering into textures, as one list:
// texstore_texel.cpp defines them from it, the texel fetch table takes its
// StoreTexel column from it.
#ifndef VORN_MAIN_TEXSTORE_TEXEL_H
#define VORN_MAIN_TEXSTORE_TEXEL_H

#include <cstdint>

#include "main/teximage.h"

// Format, writer suffix, value type, statement writing dst from c (the
// texel bytes come from formats.def).
#define VORN_TEXEL_PUTS(X)                                                                                    \
  X(RGBA8888, rgba8888, GLubyte, put<uint32_t>(dst, word(c[0], c[1], c[2], c[3])))                            \
  X(RGBA8888_REV, rgba8888_rev, GLubyte, put<uint32_t>(dst, word(c[3], c[2], c[1], c[0])))                    \
  X(ARGB8888, argb8888, GLubyte, put<uint32_t>(dst, word(c[3], c[0], c[1], c[2])))                            \
  X(ARGB8888_REV, argb8888_rev, GLubyte, put<uint32_t>(dst, word(c[2], c[1], c[0], c[3])))                    \
  X(XRGB8888, xrgb8888, GLubyte, put<uint32_t>(dst, word(0xFF, c[0], c[1], c[2])))                            \
  X(XRGB8888_REV, xrgb8888_rev, GLubyte, put<uint32_t>(dst, word(c[2], c[1], c[0], 0xFF)))                    \
  X(RGB888, rgb888, GLubyte, (dst[0] = c[2], dst[1] = c[1], dst[2] = c[0]))                                   \
  X(BGR888, bgr888, GLubyte, (dst[0] = c[0], dst[1] = c[1], dst[2] = c[2]))                                   \
  X(RGB565, rgb565, GLubyte, put<uint16_t>(dst, rgb565(c)))                                                   \
  X(RGB565_REV, rgb565_rev, GLubyte, put<uint16_t>(dst, swap16(rgb565(c))))                                   \
  X(ARGB4444, argb4444, GLubyte, put<uint16_t>(dst, argb4444(c)))                                             \
  X(ARGB4444_REV, argb4444_rev, GLubyte, put<uint16_t>(dst, swap16(argb4444(c))))                             \
  X(RGBA5551, rgba5551, GLubyte, put<uint16_t>(dst, vorn_texel::rgba5551(c[0], c[1], c[2], c[3])))            \
  X(ARGB1555, argb1555, GLubyte, put<uint16_t>(dst, argb1555(c)))                                             \
  X(ARGB1555_REV, argb1555_rev, GLubyte, put<uint16_t>(dst, swap16(argb1555(c))))                             \
  X(AL88, al88, GLubyte, put<uint16_t>(dst, uint16_t(c[3] << 8 | c[0])))                                      \
  X(AL88_REV, al88_rev, GLubyte, put<uint16_t>(dst, uint16_t(c[0] << 8 | c[3])))                              \
  X(AL1616, al1616, GLushort, put<uint32_t>(dst, uint32_t(c[3]) << 16 | c[0]))                                \
  X(AL1616_REV, al1616_rev, GLushort, put<uint32_t>(dst, uint32_t(c[0]) << 16 | c[3]))                        \
  X(RGB332, rgb332, GLubyte, dst[0] = vorn_texel::rgb332(c[0], c[1], c[2]))                                   \
  X(A8, a8, GLubyte, dst[0] = c[3])                                                                           \
  X(L8, l8, GLubyte, dst[0] = c[0])                                                                           \
  X(I8, i8, GLubyte, dst[0] = c[0])                                                                           \
  X(CI8, ci8, GLubyte, dst[0] = c[0])                                                                         \
  X(YCBCR, ycbcr, GLubyte, (void)dst)                                                                         \
  X(YCBCR_REV, ycbcr_rev, GLubyte, (void)dst)                                                                 \
  X(R8, r8, GLubyte, dst[0] = c[0])                                                                           \
  X(RG88, rg88, GLubyte, put<uint16_t>(dst, uint16_t(c[1] << 8 | c[0])))                                      \
  X(RG88_REV, rg88_rev, GLubyte, put<uint16_t>(dst, uint16_t(c[0] << 8 | c[1])))                              \
  X(R16, r16, GLushort, put<uint16_t>(dst, c[0]))                                                             \
  X(RG1616, rg1616, GLushort, put<uint32_t>(dst, uint32_t(c[1]) << 16 | c[0]))                                \
  X(RG1616_REV, rg1616_rev, GLushort, put<uint32_t>(dst, uint32_t(c[0]) << 16 | c[1]))                        \
  X(Z24_S8, z24_s8, GLfloat, put<uint32_t>(dst, (get<uint32_t>(dst) & 0xFF) | depth24(c[0]) << 8))            \
  X(S8_Z24, s8_z24, GLfloat, put<uint32_t>(dst, (get<uint32_t>(dst) & 0xFF000000) | depth24(c[0])))           \
  X(Z16, z16, GLushort, put<uint16_t>(dst, c[0]))                                                             \
  X(Z32, z32, GLuint, put<uint32_t>(dst, c[0]))                                                               \
  X(SRGB8, srgb8, GLubyte, (dst[0] = c[2], dst[1] = c[1], dst[2] = c[0]))                                     \
  X(SRGBA8, srgba8, GLubyte, put<uint32_t>(dst, word(c[0], c[1], c[2], c[3])))                                \
  X(SARGB8, sargb8, GLubyte, put<uint32_t>(dst, word(c[3], c[0], c[1], c[2])))                                \
  X(SL8, sl8, GLubyte, dst[0] = c[0])                                                                         \
  X(SLA8, sla8, GLubyte, put<uint16_t>(dst, uint16_t(c[3] << 8 | c[0])))                                      \
  X(RGBA_FLOAT32, rgba_float32, GLfloat, put_floats(dst, c, rgba_order))                                      \
  X(RGBA_FLOAT16, rgba_float16, GLfloat, put_halves(dst, c, rgba_order))                                      \
  X(RGB_FLOAT32, rgb_float32, GLfloat, put_floats(dst, c, rgb_order))                                         \
  X(RGB_FLOAT16, rgb_float16, GLfloat, put_halves(dst, c, rgb_order))                                         \
  X(ALPHA_FLOAT32, alpha_float32, GLfloat, put_floats(dst, c, a_order))                                       \
  X(ALPHA_FLOAT16, alpha_float16, GLfloat, put_halves(dst, c, a_order))                                       \
  X(LUMINANCE_FLOAT32, luminance_float32, GLfloat, put_floats(dst, c, r_order))                               \
  X(LUMINANCE_FLOAT16, luminance_float16, GLfloat, put_halves(dst, c, r_order))                               \
  X(LUMINANCE_ALPHA_FLOAT32, luminance_alpha_float32, GLfloat, put_floats(dst, c, la_order))                  \
  X(LUMINANCE_ALPHA_FLOAT16, luminance_alpha_float16, GLfloat, put_halves(dst, c, la_order))                  \
  X(INTENSITY_FLOAT32, intensity_float32, GLfloat, put_floats(dst, c, r_order))                               \
  X(INTENSITY_FLOAT16, intensity_float16, GLfloat, put_halves(dst, c, r_order))                               \
  X(RGBA_INT8, rgba_int8, GLbyte, (put_n<GLbyte, 4>(dst, c)))                                                 \
  X(RGBA_INT16, rgba_int16, GLshort, (put_n<GLshort, 4>(dst, c)))                                             \
  X(RGBA_INT32, rgba_int32, GLint, (put_n<GLint, 4>(dst, c)))                                                 \
  X(RGBA_UINT8, rgba_uint8, GLubyte, (put_n<GLubyte, 4>(dst, c)))                                             \
  X(RGBA_UINT16, rgba_uint16, GLushort, (put_n<GLushort, 4>(dst, c)))                                         \
  X(RGBA_UINT32, rgba_uint32, GLuint, (put_n<GLuint, 4>(dst, c)))                                             \
  X(SIGNED_R8, signed_r8, GLbyte, dst[0] = GLubyte(c[0]))                                                     \
  X(SIGNED_RG88, signed_rg88, GLbyte, put<uint16_t>(dst, uint16_t(word(0, 0, GLubyte(c[0]), GLubyte(c[1]))))) \
  X(SIGNED_RGBX8888, signed_rgbx8888, GLbyte,                                                                 \
    put<uint32_t>(dst, word(GLubyte(c[0]), GLubyte(c[1]), GLubyte(c[2]), 0xFF)))                              \
  X(SIGNED_RGBA8888, signed_rgba8888, GLbyte,                                                                 \
    put<uint32_t>(dst, word(GLubyte(c[0]), GLubyte(c[1]), GLubyte(c[2]), GLubyte(c[3]))))                     \
  X(SIGNED_RGBA8888_REV, signed_rgba8888_rev, GLbyte,                                                         \
    put<uint32_t>(dst, word(GLubyte(c[3]), GLubyte(c[2]), GLubyte(c[1]), GLubyte(c[0]))))                     \
  X(SIGNED_R_16, signed_r_16, GLshort, (put_n<GLshort, 1>(dst, c)))                                           \
  X(SIGNED_RG_16, signed_rg_16, GLshort, (put_n<GLshort, 2>(dst, c)))                                         \
  X(SIGNED_RGB_16, signed_rgb_16, GLshort, (put_n<GLshort, 3>(dst, c)))                                       \
  X(SIGNED_RGBA_16, signed_rgba_16, GLshort, (put_n<GLshort, 4>(dst, c)))                                     \
  X(RGBA_16, rgba_16, GLushort, (put_n<GLushort, 4>(dst, c)))

// Uses only the suffix of each row and drops the value type and the statement. The statements name
// helpers such as put_floats and rgba_order, which are local to texstore_texel.cpp. Since a macro
// argument that is dropped is never compiled, this header can be included without them. All
// writers get the same signature, with the value as a void pointer, so that they fit one column of
// function pointers whatever type a row reads.
#define VORN_DECLARE_TEXEL_PUT(UPPER, lower, type, statement) \
  void _vorn_texel_put_##lower(gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, const void *value);
// A new row in the list gets its declaration here and its definition in texstore_texel.cpp without
// further edits. Rows follow a common component order: colour in c[0] to c[2], alpha in c[3], and
// luminance, intensity, index or depth in c[0]. The two depth-stencil rows read the texel back
// first, so that the stencil byte survives a depth write: for Z24_S8, old word 0x12345678 and
// depth 1.0 give 0xFFFFFF78, and for S8_Z24 they give 0x12FFFFFF. Formats with an unused byte
// store 0xFF in it.
VORN_TEXEL_PUTS(VORN_DECLARE_TEXEL_PUT)
#undef VORN_DECLARE_TEXEL_PUT

void _vorn_store_texel_null(gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, const void *texel);

#endif

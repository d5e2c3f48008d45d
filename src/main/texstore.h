// Texel store: client pixels into the texels of one texel format, the store
// table by format, its shared building blocks (straight copy, component
// mapping, temporary images, 8-bit swizzle), unpack-buffer mapping for
// uploads, and the per-texel writers of software render-to-texture.
#ifndef VORN_MAIN_TEXSTORE_H
#define VORN_MAIN_TEXSTORE_H

#include <array>
#include <cstdint>

#include "main/texstore_texel.h"
#include "main/formats.h"
#include "main/mtypes.h"
#include "main/texfetch.h"
#include "vorn_gl/vorn_gl.h"

// Every store function takes exactly these arguments.
#define VORN_TEXSTORE_PARAMS                                                                                         \
  gl_context *ctx, GLuint dims, GLenum base_internal_format, gl_texel_format dst_format, GLvoid *dst_addr,           \
      GLint dst_x, GLint dst_y, GLint dst_z, GLint dst_row_stride, const GLuint *dst_slice_offsets, GLint src_width, \
      GLint src_height, GLint src_depth, GLenum src_format, GLenum src_type, const GLvoid *src_addr,                 \
      const gl_pixel_store_state *src_packing
#define VORN_TEXSTORE_ARGS                                                                                       \
  ctx, dims, base_internal_format, dst_format, dst_addr, dst_x, dst_y, dst_z, dst_row_stride, dst_slice_offsets, \
      src_width, src_height, src_depth, src_format, src_type, src_addr, src_packing

// True when stored, false when temporary memory could not be had (nothing is
// written then).
using gl_texstore_func = bool (*)(VORN_TEXSTORE_PARAMS);

struct gl_texstore_row {
  uint32_t Name;  // the gl_texel_format of the row
  gl_texstore_func Store;
};

// In gl_texel_format order.
extern const std::array<gl_texstore_row, VORN_FORMAT_COUNT> _vorn_texstore_table;

bool _vorn_texstore_by_format(VORN_TEXSTORE_PARAMS);
bool _vorn_texstore_null(VORN_TEXSTORE_PARAMS);

void _vorn_store_memcpy_path(gl_context *ctx, GLuint dims, gl_texel_format dst_format, GLvoid *dst_addr, GLint dst_x,
                             GLint dst_y, GLint dst_z, GLint dst_row_stride, const GLuint *dst_slice_offsets,
                             GLint src_width, GLint src_height, GLint src_depth, GLenum src_format, GLenum src_type,
                             const GLvoid *src_addr, const gl_pixel_store_state *src_packing);

// Component indices of the mapping machinery.
enum : GLubyte { VORN_CMP_R = 0, VORN_CMP_G = 1, VORN_CMP_B = 2, VORN_CMP_A = 3, VORN_CMP_ZERO = 4, VORN_CMP_ONE = 5 };

// The formats the component mapping (and the swizzle path) understands.
bool _vorn_format_is_swizzlable(GLenum format);
GLuint _vorn_base_format_map_index(GLenum format);
void _vorn_compute_component_mapping(GLenum in_format, GLenum out_format, GLubyte map[6]);

// Whole converted images in the texture base format, released with free.
GLfloat *_vorn_make_temp_float_image(gl_context *ctx, GLuint dims, GLenum logical_base, GLenum texture_base,
                                     GLint width, GLint height, GLint depth, GLenum src_format, GLenum src_type,
                                     const GLvoid *src_addr, const gl_pixel_store_state *src_packing,
                                     GLbitfield transfer_ops);
GLubyte *_vorn_make_temp_ubyte_image(gl_context *ctx, GLuint dims, GLenum logical_base, GLenum texture_base,
                                     GLint width, GLint height, GLint depth, GLenum src_format, GLenum src_type,
                                     const GLvoid *src_addr, const gl_pixel_store_state *src_packing);
GLuint *_vorn_make_temp_uint_image(gl_context *ctx, GLuint dims, GLenum logical_base, GLenum texture_base, GLint width,
                                   GLint height, GLint depth, GLenum src_format, GLenum src_type,
                                   const GLvoid *src_addr, const gl_pixel_store_state *src_packing);

void _vorn_store_ubyte_swizzle_path(gl_context *ctx, GLuint dims, GLenum src_format, GLenum src_type,
                                    GLenum base_internal_format, const GLubyte rgba_to_dst[4], GLint dst_components,
                                    GLvoid *dst_addr, GLint dst_x, GLint dst_y, GLint dst_z, GLint dst_row_stride,
                                    const GLuint *dst_slice_offsets, GLint src_width, GLint src_height, GLint src_depth,
                                    const GLvoid *src_addr, const gl_pixel_store_state *src_packing);
void _vorn_swizzle_ubyte_image(GLubyte *dst, GLuint dst_components, const GLubyte *src, GLuint src_components,
                               const GLubyte map[4], GLuint count);

// Upload sources: the client pointer, or the bound unpack buffer mapped
// (null after a GL error naming the caller).
const GLvoid *_vorn_map_texture_upload_pbo(gl_context *ctx, GLuint dims, GLsizei width, GLsizei height, GLsizei depth,
                                           GLenum format, GLenum type, const GLvoid *pixels,
                                           const gl_pixel_store_state *unpack, const char *caller);
const GLvoid *_vorn_map_compressed_upload_pbo(gl_context *ctx, GLsizei image_size, const GLvoid *pixels,
                                              const gl_pixel_store_state *unpack, const char *caller);
void _vorn_unmap_texture_upload_pbo(gl_context *ctx, const gl_pixel_store_state *unpack);

// Per-format stores, each the row function of its formats.
// clang-format off
#define VORN_TEXSTORE_FUNCTIONS(X)                                                                             \
  X(rgba8888) X(argb8888) X(rgb888) X(bgr888) X(rgb565) X(argb4444) X(rgba5551) X(argb1555) X(al88) X(al1616) \
  X(rgb332) X(one_byte_channel) X(ci8) X(ycbcr) X(r16) X(z24_s8) X(s8_z24) X(z16) X(x8_z24) X(z24_x8) X(z32) \
  X(s8) X(srgb8) X(srgba8) X(sargb8) X(sl8) X(sla8) X(float32) X(float16) X(rgba_int8) X(rgba_int16)          \
  X(rgba_int32) X(rgba_uint8) X(rgba_uint16) X(rgba_uint32) X(dudv8) X(signed_r8) X(signed_rg88)              \
  X(signed_rgbx8888) X(signed_rgba8888) X(signed16) X(rgba_16)
// clang-format on
#define VORN_DECLARE_TEXSTORE(name) bool _vorn_store_image_##name(VORN_TEXSTORE_PARAMS);
VORN_TEXSTORE_FUNCTIONS(VORN_DECLARE_TEXSTORE)
#undef VORN_DECLARE_TEXSTORE

// Compressed formats' stores (codec modules).
bool texstore_rgb_dxt1(VORN_TEXSTORE_PARAMS);
bool texstore_rgba_dxt1(VORN_TEXSTORE_PARAMS);
bool texstore_rgba_dxt3(VORN_TEXSTORE_PARAMS);
bool texstore_rgba_dxt5(VORN_TEXSTORE_PARAMS);
bool _vorn_texstore_rgb_fxt1(VORN_TEXSTORE_PARAMS);
bool _vorn_texstore_rgba_fxt1(VORN_TEXSTORE_PARAMS);
GLubyte *_vorn_compressed_texel_block_address(GLint column, GLint row, gl_texel_format format, GLsizei width,
                                              const GLubyte *data);

// ---- per-texel stores ----
// The StoreTexel entry of the texel fetch table: null for S8, DUDV8 and the
// compressed formats, which cannot be rendered to in software.
gl_texel_store_func _vorn_get_texel_store_func(gl_texel_format format);

#endif

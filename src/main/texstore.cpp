// The texel store framework: the store table, the straight copy, component
// mapping, temporary converted images, the 8-bit swizzle path, unpack-buffer
// mapping and the default texture-image hooks for images in ordinary memory.
#include "main/texstore.h"

#include <cstdlib>
#include <cstring>

#include "main/bufferobj.h"
#include "main/byte_swizzle.h"
#include "main/context.h"
#include "main/errors.h"
#include "main/image.h"
#include "main/pack.h"
#include "main/state_modules.h"
#include "main/teximage.h"

// ---- the store table ----

namespace {

// Moves client pixels into texture memory. An upload hook maps the unpack buffer if one is bound,
// calls the store function that the table holds for the image's texel format, and unmaps
// afterwards. The helpers in between offer store functions three routes: a plain copy when layouts
// already match, a byte swizzle driven by a component map, or a temporary converted image. The
// component maps share one convention, with 0 to 3 naming source components and 4 and 5 standing
// for the constants zero and one. Slice offsets are counted in texels, row strides in bytes.
struct format_store {
  gl_texel_format format;
  gl_texstore_func store;
};

// Which function stores which formats.
constexpr format_store store_rows[] = {
    {VORN_FORMAT_RGBA8888, _vorn_store_image_rgba8888},
    {VORN_FORMAT_RGBA8888_REV, _vorn_store_image_rgba8888},
    {VORN_FORMAT_ARGB8888, _vorn_store_image_argb8888},
    {VORN_FORMAT_ARGB8888_REV, _vorn_store_image_argb8888},
    {VORN_FORMAT_XRGB8888, _vorn_store_image_argb8888},
    {VORN_FORMAT_XRGB8888_REV, _vorn_store_image_argb8888},
    {VORN_FORMAT_RGB888, _vorn_store_image_rgb888},
    {VORN_FORMAT_BGR888, _vorn_store_image_bgr888},
    {VORN_FORMAT_RGB565, _vorn_store_image_rgb565},
    {VORN_FORMAT_RGB565_REV, _vorn_store_image_rgb565},
    {VORN_FORMAT_ARGB4444, _vorn_store_image_argb4444},
    {VORN_FORMAT_ARGB4444_REV, _vorn_store_image_argb4444},
    {VORN_FORMAT_RGBA5551, _vorn_store_image_rgba5551},
    {VORN_FORMAT_ARGB1555, _vorn_store_image_argb1555},
    {VORN_FORMAT_ARGB1555_REV, _vorn_store_image_argb1555},
    {VORN_FORMAT_AL88, _vorn_store_image_al88},
    {VORN_FORMAT_AL88_REV, _vorn_store_image_al88},
    {VORN_FORMAT_RG88, _vorn_store_image_al88},
    {VORN_FORMAT_RG88_REV, _vorn_store_image_al88},
    {VORN_FORMAT_AL1616, _vorn_store_image_al1616},
    {VORN_FORMAT_AL1616_REV, _vorn_store_image_al1616},
    {VORN_FORMAT_RG1616, _vorn_store_image_al1616},
    {VORN_FORMAT_RG1616_REV, _vorn_store_image_al1616},
    {VORN_FORMAT_RGB332, _vorn_store_image_rgb332},
    {VORN_FORMAT_A8, _vorn_store_image_one_byte_channel},
    {VORN_FORMAT_L8, _vorn_store_image_one_byte_channel},
    {VORN_FORMAT_I8, _vorn_store_image_one_byte_channel},
    {VORN_FORMAT_R8, _vorn_store_image_one_byte_channel},
    {VORN_FORMAT_CI8, _vorn_store_image_ci8},
    {VORN_FORMAT_YCBCR, _vorn_store_image_ycbcr},
    {VORN_FORMAT_YCBCR_REV, _vorn_store_image_ycbcr},
    {VORN_FORMAT_R16, _vorn_store_image_r16},
    {VORN_FORMAT_Z24_S8, _vorn_store_image_z24_s8},
    {VORN_FORMAT_S8_Z24, _vorn_store_image_s8_z24},
    {VORN_FORMAT_Z16, _vorn_store_image_z16},
    {VORN_FORMAT_X8_Z24, _vorn_store_image_x8_z24},
    {VORN_FORMAT_Z24_X8, _vorn_store_image_z24_x8},
    {VORN_FORMAT_Z32, _vorn_store_image_z32},
    {VORN_FORMAT_S8, _vorn_store_image_s8},
    {VORN_FORMAT_SRGB8, _vorn_store_image_srgb8},
    {VORN_FORMAT_SRGBA8, _vorn_store_image_srgba8},
    {VORN_FORMAT_SARGB8, _vorn_store_image_sargb8},
    {VORN_FORMAT_SL8, _vorn_store_image_sl8},
    {VORN_FORMAT_SLA8, _vorn_store_image_sla8},
    {VORN_FORMAT_SRGB_DXT1, texstore_rgb_dxt1},
    {VORN_FORMAT_RGB_DXT1, texstore_rgb_dxt1},
    {VORN_FORMAT_SRGBA_DXT1, texstore_rgba_dxt1},
    {VORN_FORMAT_RGBA_DXT1, texstore_rgba_dxt1},
    {VORN_FORMAT_SRGBA_DXT3, texstore_rgba_dxt3},
    {VORN_FORMAT_RGBA_DXT3, texstore_rgba_dxt3},
    {VORN_FORMAT_SRGBA_DXT5, texstore_rgba_dxt5},
    {VORN_FORMAT_RGBA_DXT5, texstore_rgba_dxt5},
    {VORN_FORMAT_RGB_FXT1, _vorn_texstore_rgb_fxt1},
    {VORN_FORMAT_RGBA_FXT1, _vorn_texstore_rgba_fxt1},
    {VORN_FORMAT_RGBA_FLOAT32, _vorn_store_image_float32},
    {VORN_FORMAT_RGB_FLOAT32, _vorn_store_image_float32},
    {VORN_FORMAT_ALPHA_FLOAT32, _vorn_store_image_float32},
    {VORN_FORMAT_LUMINANCE_FLOAT32, _vorn_store_image_float32},
    {VORN_FORMAT_LUMINANCE_ALPHA_FLOAT32, _vorn_store_image_float32},
    {VORN_FORMAT_INTENSITY_FLOAT32, _vorn_store_image_float32},
    {VORN_FORMAT_RGBA_FLOAT16, _vorn_store_image_float16},
    {VORN_FORMAT_RGB_FLOAT16, _vorn_store_image_float16},
    {VORN_FORMAT_ALPHA_FLOAT16, _vorn_store_image_float16},
    {VORN_FORMAT_LUMINANCE_FLOAT16, _vorn_store_image_float16},
    {VORN_FORMAT_LUMINANCE_ALPHA_FLOAT16, _vorn_store_image_float16},
    {VORN_FORMAT_INTENSITY_FLOAT16, _vorn_store_image_float16},
    {VORN_FORMAT_RGBA_INT8, _vorn_store_image_rgba_int8},
    {VORN_FORMAT_RGBA_INT16, _vorn_store_image_rgba_int16},
    {VORN_FORMAT_RGBA_INT32, _vorn_store_image_rgba_int32},
    {VORN_FORMAT_RGBA_UINT8, _vorn_store_image_rgba_uint8},
    {VORN_FORMAT_RGBA_UINT16, _vorn_store_image_rgba_uint16},
    {VORN_FORMAT_RGBA_UINT32, _vorn_store_image_rgba_uint32},
    {VORN_FORMAT_DUDV8, _vorn_store_image_dudv8},
    {VORN_FORMAT_SIGNED_R8, _vorn_store_image_signed_r8},
    {VORN_FORMAT_SIGNED_RG88, _vorn_store_image_signed_rg88},
    {VORN_FORMAT_SIGNED_RGBX8888, _vorn_store_image_signed_rgbx8888},
    {VORN_FORMAT_SIGNED_RGBA8888, _vorn_store_image_signed_rgba8888},
    {VORN_FORMAT_SIGNED_RGBA8888_REV, _vorn_store_image_signed_rgba8888},
    {VORN_FORMAT_SIGNED_R_16, _vorn_store_image_signed16},
    {VORN_FORMAT_SIGNED_RG_16, _vorn_store_image_signed16},
    {VORN_FORMAT_SIGNED_RGB_16, _vorn_store_image_signed16},
    {VORN_FORMAT_SIGNED_RGBA_16, _vorn_store_image_signed16},
    {VORN_FORMAT_RGBA_16, _vorn_store_image_rgba_16},
};

// Value-initialised, so a format without a row keeps a null Store, which _vorn_texstore_by_format
// relies on.
constexpr std::array<gl_texstore_row, VORN_FORMAT_COUNT> build_texstore_table() {
  std::array<gl_texstore_row, VORN_FORMAT_COUNT> t{};
  for (uint32_t i = 0; i < VORN_FORMAT_COUNT; ++i)
    t[i].Name = i;
  for (const format_store &r : store_rows)
    t[r.format].Store = r.store;
  return t;
}

}  // namespace

// Indexed directly by texel format and built at compile time, so it is ready before any run-time
// initialisation.
constexpr std::array<gl_texstore_row, VORN_FORMAT_COUNT> _vorn_texstore_table = build_texstore_table();

namespace {

// Every format of formats.def but NONE has exactly one store row.
constexpr bool every_format_stored_once() {
  std::array<unsigned, VORN_FORMAT_COUNT> rows{};
  // Counting catches both mistakes: a missing row leaves 0, and a duplicate, which would silently
  // overwrite the earlier store function in the table, gives 2.
  for (const format_store &r : store_rows)
    ++rows[r.format];
  for (uint32_t i = 0; i < VORN_FORMAT_COUNT; ++i)
    if (rows[i] != (i == VORN_FORMAT_NONE ? 0u : 1u))
      return false;
  return true;
}
// Adding a format without giving it a store row stops the build here.
static_assert(every_format_stored_once(), "texel store rows disagree with formats.def");

}  // namespace

// The format indexes the table unchecked, so it must be below VORN_FORMAT_COUNT. A null entry,
// which is the case for VORN_FORMAT_NONE, goes to the reporting stub instead of being called.
bool _vorn_texstore_by_format(VORN_TEXSTORE_PARAMS) {
  const gl_texstore_func store = _vorn_texstore_table[dst_format].Store;
  return (store ? store : _vorn_texstore_null)(VORN_TEXSTORE_ARGS);
}

// Reports the problem and returns false, which the upload hooks in turn raise as a GL error.
bool _vorn_texstore_null(gl_context *ctx, GLuint, GLenum, gl_texel_format, GLvoid *, GLint, GLint, GLint, GLint,
                         const GLuint *, GLint, GLint, GLint, GLenum, GLenum, const GLvoid *,
                         const gl_pixel_store_state *) {
  _vorn_report_internal_problem(ctx, "_vorn_texstore_null() is called");
  return false;
}

// ---- straight copy ----

void _vorn_store_memcpy_path(gl_context *ctx, GLuint dims, gl_texel_format dst_format, GLvoid *dst_addr, GLint dst_x,
                             GLint dst_y, GLint dst_z, GLint dst_row_stride, const GLuint *dst_slice_offsets,
                             GLint src_width, GLint src_height, GLint src_depth, GLenum src_format, GLenum src_type,
                             const GLvoid *src_addr, const gl_pixel_store_state *src_packing) {
  // Source strides follow the client's packing settings and may include padding, so they can
  // exceed the bytes actually copied per row.
  const GLintptr src_row_stride = _vorn_client_image_row_stride(src_packing, src_width, src_format, src_type);
  const GLintptr src_image_stride = _vorn_client_image_stride(src_packing, src_width, src_height, src_format, src_type);
  // Address of the first texel with the skip settings applied; later images are reached by adding
  // the image stride.
  auto src_image = static_cast<const GLubyte *>(
      _vorn_image_address(dims, src_packing, src_addr, src_width, src_height, src_format, src_type, 0, 0, 0));
  // The row length is computed from the destination format, so the caller must have made sure that
  // source texels have the same size and layout.
  const size_t texel = _vorn_format_bytes_per_block(dst_format);
  const size_t row_bytes = size_t(src_width) * texel;
  // A driver may supply its own copy routine for its texture memory; memcpy is the default.
  auto copy = ctx->Driver.CopyTextureBytes ? ctx->Driver.CopyTextureBytes : memcpy;
  // Rows that follow each other on both sides go in one copy: row-sized
  // copies between buffers at the same page offsets run far slower.
  const bool whole_images = src_row_stride == GLintptr(row_bytes) && dst_row_stride == GLint(row_bytes);
  for (GLint img = 0; img < src_depth; ++img) {
    // Slice offsets are in texels and so are scaled by the texel size, while the row stride is
    // already in bytes. With 4-byte texels, a stride of 64, slice offset 0, x = 2 and y = 3, the
    // start is 192 + 8 = byte 200.
    GLubyte *dst_row = static_cast<GLubyte *>(dst_addr) + size_t(dst_slice_offsets[dst_z + img]) * texel +
                       ptrdiff_t(dst_y) * dst_row_stride + size_t(dst_x) * texel;
    const GLubyte *src_row = src_image;
    // The height test keeps a negative height from turning into a huge size_t; the row loop below
    // then simply does nothing.
    if (whole_images && src_height > 0) {
      copy(dst_row, src_row, row_bytes * size_t(src_height));
      src_image += src_image_stride;
      continue;
    }
    for (GLint row = 0; row < src_height; ++row) {
      copy(dst_row, src_row, row_bytes);
      src_row += src_row_stride;
      dst_row += dst_row_stride;
    }
    src_image += src_image_stride;
  }
}

// ---- component mapping ----

namespace {

// Describes one base format in both directions. to_rgba[i] tells which of the format's components
// supplies R, G, B or A, and from_rgba[i] tells which RGBA component fills the format's component
// i. Values 4 and 5 mean zero and one, and slots 4 and 5 map to themselves so that constants
// survive when maps are chained.
struct mapping_row {
  GLenum format;
  GLubyte to_rgba[6];
  GLubyte from_rgba[6];
};

// In the luminance row, to_rgba {0, 0, 0, 5} spreads L over R, G and B with alpha one, and
// from_rgba {0, 4, 4, 4} takes L from red. The position of a row is the index that
// _vorn_base_format_map_index returns.
constexpr mapping_row mapping_rows[13] = {
    {GL_LUMINANCE, {0, 0, 0, 5, 4, 5}, {0, 4, 4, 4, 4, 5}},
    {GL_ALPHA, {4, 4, 4, 0, 4, 5}, {3, 4, 4, 4, 4, 5}},
    {GL_INTENSITY, {0, 0, 0, 0, 4, 5}, {0, 4, 4, 4, 4, 5}},
    {GL_LUMINANCE_ALPHA, {0, 0, 0, 1, 4, 5}, {0, 3, 4, 4, 4, 5}},
    {GL_RGB, {0, 1, 2, 5, 4, 5}, {0, 1, 2, 4, 4, 5}},
    {GL_RGBA, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
    {GL_RED, {0, 4, 4, 5, 4, 5}, {0, 4, 4, 4, 4, 5}},
    {GL_GREEN, {4, 0, 4, 5, 4, 5}, {1, 4, 4, 4, 4, 5}},
    {GL_BLUE, {4, 4, 0, 5, 4, 5}, {2, 4, 4, 4, 4, 5}},
    {GL_BGR, {2, 1, 0, 5, 4, 5}, {2, 1, 0, 4, 4, 5}},
    {GL_BGRA, {2, 1, 0, 3, 4, 5}, {2, 1, 0, 3, 4, 5}},
    {GL_ABGR_EXT, {3, 2, 1, 0, 4, 5}, {3, 2, 1, 0, 4, 5}},
    {GL_RG, {0, 1, 4, 5, 4, 5}, {0, 1, 4, 4, 4, 5}},
};

constexpr GLubyte identity_map[6] = {0, 1, 2, 3, 4, 5};
// Reverses the four bytes of a 32-bit texel and leaves the two constants in place.
constexpr GLubyte reverse_map[6] = {3, 2, 1, 0, 4, 5};

// Returns -1 for a format without a row; callers must test for it before indexing.
int mapping_row_of(GLenum format) {
  for (int i = 0; i < 13; ++i)
    if (mapping_rows[i].format == format)
      return i;
  return -1;
}

}  // namespace

// Callers can ask this first to avoid the problem report that _vorn_base_format_map_index raises
// for an unlisted format.
bool _vorn_format_is_swizzlable(GLenum format) { return mapping_row_of(format) >= 0; }

GLuint _vorn_base_format_map_index(GLenum format) {
  const int row = mapping_row_of(format);
  if (row < 0) {
    _vorn_report_internal_problem(nullptr, "Unexpected inFormat");
    // Falls back to the first row, so the result is a valid index even after the report.
    return 0;
  }
  return GLuint(row);
}

// Builds the map from in_format to out_format by going through RGBA. From GL_BGRA to GL_RGB,
// from_rgba is {0, 1, 2, 4} and to_rgba is {2, 1, 0, 3, 4, 5}, so the map begins {2, 1, 0, 4}: red
// is read from byte 2, and the unused fourth slot is zero.
void _vorn_compute_component_mapping(GLenum in_format, GLenum out_format, GLubyte map[6]) {
  const GLubyte *to_rgba = mapping_rows[_vorn_base_format_map_index(in_format)].to_rgba;
  const GLubyte *from_rgba = mapping_rows[_vorn_base_format_map_index(out_format)].from_rgba;
  for (int i = 0; i < 4; ++i)
    map[i] = to_rgba[from_rgba[i]];
  // The constant slots let the result be indexed by another map's output, as the swizzle path does
  // when it nests several maps.
  map[4] = VORN_CMP_ZERO;
  map[5] = VORN_CMP_ONE;
}

// ---- temporary images ----

namespace {

// One whole converted image: unpack every row into the logical base format,
// then, when the texture's base differs, rebuild it once in that base.
template <typename T, typename Unpack>
T *make_temp_image(GLuint dims, GLenum logical_base, GLenum texture_base, GLint width, GLint height, GLint depth,
                   GLenum src_format, GLenum src_type, const GLvoid *src_addr, const gl_pixel_store_state *src_packing,
                   T one, Unpack unpack_row) {
  const GLint n = _vorn_pixel_format_component_count(logical_base);
  // Widened before multiplying, so the product is formed in size_t and not in 32-bit int.
  const size_t texels = size_t(width) * size_t(height) * size_t(depth);
  auto *image = static_cast<T *>(malloc(texels * size_t(n) * sizeof(T)));
  if (!image)
    return nullptr;
  const GLintptr src_row_stride = _vorn_client_image_row_stride(src_packing, width, src_format, src_type);
  // The output is tightly packed: dst just moves on by one row of components, while src follows
  // the client's strides.
  T *dst = image;
  for (GLint img = 0; img < depth; ++img) {
    // Looked up afresh for each image, which takes care of the packing's image stride and skips.
    auto src = static_cast<const GLubyte *>(
        _vorn_image_address(dims, src_packing, src_addr, width, height, src_format, src_type, img, 0, 0));
    for (GLint row = 0; row < height; ++row) {
      unpack_row(dst, src);
      dst += size_t(width) * size_t(n);
      src += src_row_stride;
    }
  }
  // When the bases agree the first buffer is handed over as it is, and the caller frees it.
  if (texture_base == logical_base)
    return image;
  const GLint m = _vorn_pixel_format_component_count(texture_base);
  // A second buffer is needed because the texture base may have a different number of components
  // per texel.
  auto *converted = static_cast<T *>(malloc(texels * size_t(m) * sizeof(T)));
  if (converted) {
    GLubyte map[6];
    _vorn_compute_component_mapping(logical_base, texture_base, map);
    for (size_t t = 0; t < texels; ++t) {
      const T *in = image + t * size_t(n);
      T *out = converted + t * size_t(m);
      // Constants are tested before the map value is used as an index, since in[] has just n
      // components. From GL_RGB to GL_RGBA the map is {0, 1, 2, 5}, so three components are copied
      // and alpha gets "one".
      for (GLint c = 0; c < m; ++c)
        out[c] = map[c] == VORN_CMP_ZERO ? T(0) : map[c] == VORN_CMP_ONE ? one : in[map[c]];
    }
  }
  // Reached on success and on failure alike: the first buffer is released, and a failed second
  // allocation comes back as null.
  free(image);
  return converted;
}

}  // namespace

// Returns a malloc'd, tightly packed image that the caller must free, or null when memory runs
// out. The transfer operations come from the caller, so a store function can leave some out.
GLfloat *_vorn_make_temp_float_image(gl_context *ctx, GLuint dims, GLenum logical_base, GLenum texture_base,
                                     GLint width, GLint height, GLint depth, GLenum src_format, GLenum src_type,
                                     const GLvoid *src_addr, const gl_pixel_store_state *src_packing,
                                     GLbitfield transfer_ops) {
  return make_temp_image<GLfloat>(dims, logical_base, texture_base, width, height, depth, src_format, src_type,
                                  src_addr, src_packing, 1.0f, [&](GLfloat *dst, const GLubyte *src) {
                                    _vorn_unpack_color_span_float(ctx, GLuint(width), logical_base, dst, src_format,
                                                                  src_type, src, src_packing, transfer_ops);
                                  });
}

// Byte counterpart of the float version. It takes the transfer operations from the context, and a
// missing alpha becomes 255, the byte form of 1.0.
GLubyte *_vorn_make_temp_ubyte_image(gl_context *ctx, GLuint dims, GLenum logical_base, GLenum texture_base,
                                     GLint width, GLint height, GLint depth, GLenum src_format, GLenum src_type,
                                     const GLvoid *src_addr, const gl_pixel_store_state *src_packing) {
  return make_temp_image<GLubyte>(dims, logical_base, texture_base, width, height, depth, src_format, src_type,
                                  src_addr, src_packing, GLubyte(255), [&](GLubyte *dst, const GLubyte *src) {
                                    _vorn_unpack_color_span_chan(ctx, GLuint(width), logical_base, dst, src_format,
                                                                 src_type, src, src_packing, ctx->ImageTransferOps);
                                  });
}

// For integer textures: values are not normalised, so "one" is the integer 1, and no transfer
// operations are passed on.
GLuint *_vorn_make_temp_uint_image(gl_context *ctx, GLuint dims, GLenum logical_base, GLenum texture_base, GLint width,
                                   GLint height, GLint depth, GLenum src_format, GLenum src_type,
                                   const GLvoid *src_addr, const gl_pixel_store_state *src_packing) {
  return make_temp_image<GLuint>(dims, logical_base, texture_base, width, height, depth, src_format, src_type, src_addr,
                                 src_packing, GLuint(1), [&](GLuint *dst, const GLubyte *src) {
                                   _vorn_unpack_color_span_uint(ctx, GLuint(width), logical_base, dst, src_format,
                                                                src_type, src, src_packing);
                                 });
}

// ---- 8-bit swizzle ----

namespace {

// Component counts are template arguments, so the inner loops have constant bounds. Src must not
// exceed 4, otherwise a texel would overwrite the constants in scratch.
template <GLuint Src, GLuint Dst>
void swizzle_fixed(GLubyte *dst, const GLubyte *src, const GLubyte map[4], GLuint count, GLubyte one) {
  // Slots 0 to 3 receive the source texel, slot 4 stays zero and slot 5 holds "one", which lets a
  // map value index the array without special cases.
  GLubyte scratch[6] = {0, 0, 0, 0, 0, one};
  // A local copy: byte writes through dst could alias map, and the compiler would then have to
  // reload it for each texel.
  const GLubyte m[4] = {map[0], map[1], map[2], map[3]};
  GLuint p = 0;
  if constexpr (Dst == 4) {
    // Splits the map for the bulk routine: from gives the source byte of each output byte, or -1
    // where a constant from fill applies. For three source bytes and the map {0, 1, 2, 5}, from is
    // {0, 1, 2, -1} and fill[3] is "one".
    int8_t from[4];
    GLubyte fill[4];
    for (GLuint k = 0; k < 4; ++k) {
      from[k] = m[k] < Src ? int8_t(m[k]) : int8_t(-1);
      fill[k] = m[k] == VORN_CMP_ONE ? one : 0;
    }
    // The bulk routine returns how many texels it converted, which may be fewer than count. Both
    // pointers skip that many, and the loop below finishes the rest.
    p = GLuint(vorn_swizzle::to_4x8(dst, src, count, Src, from, fill));
    src += size_t(p) * Src;
    dst += size_t(p) * Dst;
  }
  // Continues from p, which is still 0 for widths that have no bulk step.
  for (; p < count; ++p) {
    for (GLuint c = 0; c < Src; ++c)
      scratch[c] = src[c];
    for (GLuint k = 0; k < Dst; ++k)
      dst[k] = scratch[m[k]];
    src += Src;
    dst += Dst;
  }
}

// "One" is 255 for unsigned bytes and 127 for signed ones.
void swizzle_pixels(GLubyte *dst, GLuint dst_components, const GLubyte *src, GLuint src_components,
                    const GLubyte map[4], GLuint count, GLubyte one) {
  // Whole-texel copies in and out for the common widths.
  if (src_components == 4 && dst_components == 4)
    return swizzle_fixed<4, 4>(dst, src, map, count, one);
  if (src_components == 3 && dst_components == 4)
    return swizzle_fixed<3, 4>(dst, src, map, count, one);
  // General route for the remaining widths, using the same slot layout as swizzle_fixed. A source
  // texel may have at most four components.
  GLubyte scratch[6] = {0, 0, 0, 0, 0, one};
  for (GLuint p = 0; p < count; ++p) {
    for (GLuint c = 0; c < src_components; ++c)
      scratch[c] = src[c];
    for (GLuint k = 0; k < dst_components; ++k)
      dst[k] = scratch[map[k]];
    src += src_components;
    dst += dst_components;
  }
}

}  // namespace

// For unsigned bytes, hence the fixed 255. The map may use 4 and 5 for the constants, and dst must
// have room for count * dst_components bytes.
void _vorn_swizzle_ubyte_image(GLubyte *dst, GLuint dst_components, const GLubyte *src, GLuint src_components,
                               const GLubyte map[4], GLuint count) {
  swizzle_pixels(dst, dst_components, src, src_components, map, count, 255);
}

void _vorn_store_ubyte_swizzle_path(gl_context *, GLuint dims, GLenum src_format, GLenum src_type,
                                    GLenum base_internal_format, const GLubyte rgba_to_dst[4], GLint dst_components,
                                    GLvoid *dst_addr, GLint dst_x, GLint dst_y, GLint dst_z, GLint dst_row_stride,
                                    const GLuint *dst_slice_offsets, GLint src_width, GLint src_height, GLint src_depth,
                                    const GLvoid *src_addr, const gl_pixel_store_state *src_packing) {
  const GLint src_components = _vorn_pixel_format_component_count(src_format);
  // Strides are computed as for unsigned bytes even with a packed 8-8-8-8 type; both take four
  // bytes per texel, so the result is the same.
  const GLintptr src_row_stride = _vorn_client_image_row_stride(src_packing, src_width, src_format, GL_UNSIGNED_BYTE);
  const GLintptr src_image_stride =
      _vorn_client_image_stride(src_packing, src_width, src_height, src_format, GL_UNSIGNED_BYTE);
  auto src_image = static_cast<const GLubyte *>(
      _vorn_image_address(dims, src_packing, src_addr, src_width, src_height, src_format, GL_UNSIGNED_BYTE, 0, 0, 0));

  GLubyte src_to_base[6], base_to_rgba[6];
  // The source goes through the texture's base format and back to RGBA, so components the base
  // lacks are lost on purpose. For an RGBA source and a GL_RGB base, alpha looks up 5 in
  // base_to_rgba and stays 5 in src_to_base, giving one in place of the source's alpha.
  _vorn_compute_component_mapping(src_format, base_internal_format, src_to_base);
  _vorn_compute_component_mapping(base_internal_format, GL_RGBA, base_to_rgba);
  // Byte swapping changes the component order just for the types that pack a texel into one 32-bit
  // word; single bytes have nothing to swap.
  const bool packed_word = src_type == GL_UNSIGNED_INT_8_8_8_8 || src_type == GL_UNSIGNED_INT_8_8_8_8_REV;
  const GLubyte *byte_order = src_packing->SwapBytes && packed_word ? reverse_map : identity_map;
  // In little-endian memory the first component of GL_UNSIGNED_INT_8_8_8_8 sits in the last byte
  // of the word, so the byte indices are reversed. The REV type already has it first.
  const GLubyte *type_map = src_type == GL_UNSIGNED_INT_8_8_8_8 ? reverse_map : identity_map;
  GLubyte map[4];
  // Read from the inside out: destination byte to RGBA, to base component, to source component, to
  // byte position. An RGBA source of type GL_UNSIGNED_INT_8_8_8_8 with an RGBA base and an
  // identity rgba_to_dst gives {3, 2, 1, 0}; with SwapBytes on, the two reversals cancel and it is
  // {0, 1, 2, 3}.
  for (int i = 0; i < 4; ++i)
    map[i] = type_map[byte_order[src_to_base[base_to_rgba[rgba_to_dst[i]]]]];
  const GLubyte one = src_type == GL_BYTE ? 127 : 255;

  auto dst = static_cast<GLubyte *>(dst_addr);
  const size_t comps = size_t(dst_components);
  // When both sides are free of row padding and texels have the same size, the image can be
  // converted as one long run. Three-dimensional uploads are left out because their slices have to
  // be placed through dst_slice_offsets. A one-dimensional upload that passes a row stride of 0
  // takes the loops below.
  if (src_components == dst_components && dst_row_stride == src_row_stride &&
      src_row_stride == src_width * src_components && dims <= 2) {
    swizzle_pixels(dst + ptrdiff_t(dst_y) * dst_row_stride + size_t(dst_x) * comps, GLuint(dst_components), src_image,
                   GLuint(src_components), map, GLuint(src_width) * GLuint(src_height), one);
    return;
  }
  for (GLint img = 0; img < src_depth; ++img) {
    // One component is one byte here, so comps is also the texel size that scales the slice offset
    // and dst_x.
    GLubyte *dst_row = dst + size_t(dst_slice_offsets[dst_z + img]) * comps + ptrdiff_t(dst_y) * dst_row_stride +
                       size_t(dst_x) * comps;
    const GLubyte *src_row = src_image;
    for (GLint row = 0; row < src_height; ++row) {
      swizzle_pixels(dst_row, GLuint(dst_components), src_row, GLuint(src_components), map, GLuint(src_width), one);
      dst_row += dst_row_stride;
      src_row += src_row_stride;
    }
    // Advances from the start of the image rather than from src_row, so padding between images is
    // skipped.
    src_image += src_image_stride;
  }
}

// ---- unpack buffers ----

namespace {

// A buffer object named 0 stands for no binding, in which case the pixel pointer is ordinary
// client memory.
bool unpack_buffer_bound(const gl_pixel_store_state *unpack) { return unpack->BufferObj && unpack->BufferObj->Name; }

// With a buffer bound, the application's pointer is a byte offset into it. The result is the
// mapped base plus that offset and stays valid until the buffer is unmapped.
const GLvoid *map_unpack_buffer(gl_context *ctx, const gl_pixel_store_state *unpack, const GLvoid *offset,
                                const char *caller) {
  auto *mapped =
      static_cast<const GLubyte *>(ctx->Driver.MapBuffer(ctx, GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY, unpack->BufferObj));
  // Nothing was mapped in this case, so a caller that gets null must not unmap.
  if (!mapped) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(PBO is mapped)", caller);
    return nullptr;
  }
  return mapped + reinterpret_cast<uintptr_t>(offset);
}

}  // namespace

// Returns a readable address or null. Null comes back after an error, but also without one when
// the application passed no pixels and no buffer is bound; callers stop in both cases and have
// nothing to unmap.
const GLvoid *_vorn_map_texture_upload_pbo(gl_context *ctx, GLuint dims, GLsizei width, GLsizei height, GLsizei depth,
                                           GLenum format, GLenum type, const GLvoid *pixels,
                                           const gl_pixel_store_state *unpack, const char *caller) {
  if (!unpack_buffer_bound(unpack))
    return pixels;
  // Checked before mapping, so a bad range is refused without leaving the buffer mapped. The
  // packing settings count, since strides and skips widen the range that will be read.
  if (!_vorn_pbo_access_in_bounds(dims, unpack, width, height, depth, format, type, pixels)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(invalid PBO access)", caller);
    return nullptr;
  }
  return map_unpack_buffer(ctx, unpack, pixels, caller);
}

// Compressed data is one block of image_size bytes, so the range check is a plain sum and ignores
// the row and skip settings.
const GLvoid *_vorn_map_compressed_upload_pbo(gl_context *ctx, GLsizei image_size, const GLvoid *pixels,
                                              const gl_pixel_store_state *unpack, const char *caller) {
  if (!unpack_buffer_bound(unpack))
    return pixels;
  // Wide enough that the sum cannot wrap.
  const uint64_t end = uint64_t(reinterpret_cast<uintptr_t>(pixels)) + uint64_t(uint32_t(image_size));
  // The negative test comes first because the cast would turn such a size into a huge one. With
  // offset 100 and image_size 64, a buffer of 128 bytes is refused, as 164 exceeds 128.
  if (unpack->BufferObj->Size < 0 || end > uint64_t(unpack->BufferObj->Size)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(invalid PBO access)", caller);
    return nullptr;
  }
  return map_unpack_buffer(ctx, unpack, pixels, caller);
}

// Pairs with a mapping call that returned non-null. For client memory it does nothing, so callers
// need not remember which kind they had.
void _vorn_unmap_texture_upload_pbo(gl_context *ctx, const gl_pixel_store_state *unpack) {
  if (unpack_buffer_bound(unpack))
    ctx->Driver.UnmapBuffer(ctx, GL_PIXEL_UNPACK_BUFFER, unpack->BufferObj);
}

// ---- default texture-image hooks ----

namespace {

// Shared body of the three full-image hooks: allocate, map, store, unmap. It sets image->Data
// outright, so an earlier block has to be released before the call.
void tex_image(gl_context *ctx, GLuint dims, GLint width, GLint height, GLint depth, GLenum format, GLenum type,
               const GLvoid *pixels, const gl_pixel_store_state *packing, gl_tex_image_record *image,
               const char *name) {
  // Sized from the image record rather than from the upload arguments, so the format and
  // dimensions must already be filled in.
  image->Data = _vorn_allocate_texture_memory(_vorn_format_image_size(image->TexelFormat, uint32_t(image->Width),
                                                                      uint32_t(image->Height), uint32_t(image->Depth)));
  if (!image->Data) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s", name);
    return;
  }
  pixels = _vorn_map_texture_upload_pbo(ctx, dims, width, height, depth, format, type, pixels, packing, name);
  // With no pixels the image keeps its new storage with nothing stored into it; this is how an
  // application reserves a texture to fill later.
  if (!pixels)
    return;
  // A one-dimensional image has a single row, so its stride goes unused and is passed as 0.
  const GLint row_stride = dims > 1 ? _vorn_format_bytes_per_row(image->TexelFormat, uint32_t(image->Width)) : 0;
  // A full image starts at offset 0 in each direction. False from the store function is reported
  // as out of memory, and the unmap below still runs.
  if (!_vorn_texstore_by_format(ctx, dims, image->_BaseFormat, image->TexelFormat, image->Data, 0, 0, 0, row_stride,
                                image->SliceOffsets, width, height, depth, format, type, pixels, packing))
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s", name);
  _vorn_unmap_texture_upload_pbo(ctx, packing);
}

// Shared body of the three partial-update hooks. It expects image->Data and SliceOffsets from an
// earlier full upload and allocates no image storage.
void tex_sub_image(gl_context *ctx, GLuint dims, GLint xoffset, GLint yoffset, GLint zoffset, GLint width, GLint height,
                   GLint depth, GLenum format, GLenum type, const GLvoid *pixels, const gl_pixel_store_state *packing,
                   gl_tex_image_record *image, const char *name) {
  pixels = _vorn_map_texture_upload_pbo(ctx, dims, width, height, depth, format, type, pixels, packing, name);
  // Without a source the existing texels stay as they were.
  if (!pixels)
    return;
  // The stride comes from the whole image's width, not from the width of the updated region,
  // because rows of the region lie one full image row apart.
  const GLint row_stride = dims > 1 ? _vorn_format_bytes_per_row(image->TexelFormat, uint32_t(image->Width)) : 0;
  // The offsets go to the store function in texels; it turns them into an address with the stride
  // and slice offsets.
  if (!_vorn_texstore_by_format(ctx, dims, image->_BaseFormat, image->TexelFormat, image->Data, xoffset, yoffset,
                                zoffset, row_stride, image->SliceOffsets, width, height, depth, format, type, pixels,
                                packing))
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s", name);
  _vorn_unmap_texture_upload_pbo(ctx, packing);
}

}  // namespace

void _vorn_default_tex_image_1d(gl_context *ctx, GLenum, GLint, GLint, GLint width, GLint, GLenum format, GLenum type,
                                const GLvoid *pixels, const gl_pixel_store_state *packing, gl_texture_record *,
                                gl_tex_image_record *image) {
  // Height and depth of 1 make the common code treat the line as a single row in a single slice.
  tex_image(ctx, 1, width, 1, 1, format, type, pixels, packing, image, "glTexImage1D");
}

void _vorn_default_tex_image_2d(gl_context *ctx, GLenum, GLint, GLint, GLint width, GLint height, GLint, GLenum format,
                                GLenum type, const GLvoid *pixels, const gl_pixel_store_state *packing,
                                gl_texture_record *, gl_tex_image_record *image) {
  tex_image(ctx, 2, width, height, 1, format, type, pixels, packing, image, "glTexImage2D");
}

void _vorn_default_tex_image_3d(gl_context *ctx, GLenum, GLint, GLint, GLint width, GLint height, GLint depth, GLint,
                                GLenum format, GLenum type, const GLvoid *pixels, const gl_pixel_store_state *packing,
                                gl_texture_record *, gl_tex_image_record *image) {
  // Here the depth is the real one, so the store function visits several entries of SliceOffsets.
  tex_image(ctx, 3, width, height, depth, format, type, pixels, packing, image, "glTexImage3D");
}

void _vorn_default_tex_sub_image_1d(gl_context *ctx, GLenum, GLint, GLint xoffset, GLsizei width, GLenum format,
                                    GLenum type, const GLvoid *pixels, const gl_pixel_store_state *packing,
                                    gl_texture_record *, gl_tex_image_record *image) {
  // The missing directions get offset 0 and size 1, so the common code handles a single row.
  tex_sub_image(ctx, 1, xoffset, 0, 0, width, 1, 1, format, type, pixels, packing, image, "glTexSubImage1D");
}

void _vorn_default_tex_sub_image_2d(gl_context *ctx, GLenum, GLint, GLint xoffset, GLint yoffset, GLsizei width,
                                    GLsizei height, GLenum format, GLenum type, const GLvoid *pixels,
                                    const gl_pixel_store_state *packing, gl_texture_record *,
                                    gl_tex_image_record *image) {
  tex_sub_image(ctx, 2, xoffset, yoffset, 0, width, height, 1, format, type, pixels, packing, image, "glTexSubImage2D");
}

void _vorn_default_tex_sub_image_3d(gl_context *ctx, GLenum, GLint, GLint xoffset, GLint yoffset, GLint zoffset,
                                    GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                    const GLvoid *pixels, const gl_pixel_store_state *packing, gl_texture_record *,
                                    gl_tex_image_record *image) {
  // zoffset selects the first slice: with zoffset 2 and depth 3, the straight copy and swizzle
  // paths write slices 2, 3 and 4.
  tex_sub_image(ctx, 3, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels, packing, image,
                "glTexSubImage3D");
}

// Keeps the compressed bytes as they arrive, without decoding. Allocation and copy use the same
// image_size, so the copy fits the block it fills.
void _vorn_default_compressed_tex_image_2d(gl_context *ctx, GLenum, GLint, GLint, GLsizei, GLsizei, GLint,
                                           GLsizei image_size, const GLvoid *data, gl_texture_record *,
                                           gl_tex_image_record *image) {
  image->Data = _vorn_allocate_texture_memory(size_t(uint32_t(image_size)));
  if (!image->Data) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glCompressedTexImage2DARB");
    return;
  }
  // The unpack state is read from the context because this hook is not handed a packing argument.
  // Null data leaves the storage allocated but unfilled, as in tex_image.
  data = _vorn_map_compressed_upload_pbo(ctx, image_size, data, &ctx->Unpack, "glCompressedTexImage2D");
  if (!data)
    return;
  memcpy(image->Data, data, size_t(uint32_t(image_size)));
  _vorn_unmap_texture_upload_pbo(ctx, &ctx->Unpack);
}

// Replaces a rectangle of whole blocks inside an existing image. Offsets are given in texels but
// have to fall on block boundaries, since blocks are copied undivided.
void _vorn_default_compressed_tex_sub_image_2d(gl_context *ctx, GLenum, GLint, GLint xoffset, GLint yoffset,
                                               GLsizei width, GLsizei height, GLenum, GLsizei image_size,
                                               const GLvoid *data, gl_texture_record *, gl_tex_image_record *image) {
  uint32_t block_w = 1, block_h = 1;
  _vorn_format_block_dimensions(image->TexelFormat, &block_w, &block_h);
  auto src = static_cast<const GLubyte *>(
      _vorn_map_compressed_upload_pbo(ctx, image_size, data, &ctx->Unpack, "glCompressedTexSubImage2D"));
  if (!src)
    return;
  // Source rows hold just the blocks of the region, packed tightly; destination rows span the full
  // image. For a DXT1 region 8 texels wide in a 64-texel image, that is 2 blocks or 16 bytes
  // against 16 blocks or 128 bytes.
  const GLint src_row_stride = _vorn_format_bytes_per_row(image->TexelFormat, uint32_t(width));
  const GLint dst_row_stride = _vorn_format_bytes_per_row(image->TexelFormat, uint32_t(image->Width));
  GLubyte *dst = _vorn_compressed_texel_block_address(xoffset, yoffset, image->TexelFormat, image->Width,
                                                      static_cast<const GLubyte *>(image->Data));
  const uint32_t rows = uint32_t(height) / block_h;
  // Each pass copies one row of blocks, so with 4x4 blocks a height of 16 takes 4 passes.
  for (uint32_t r = 0; r < rows; ++r) {
    memcpy(dst, src, size_t(src_row_stride));
    src += src_row_stride;
    dst += dst_row_stride;
  }
  // Reached only after a successful mapping, because the null case returned earlier.
  _vorn_unmap_texture_upload_pbo(ctx, &ctx->Unpack);
}

void _vorn_default_compressed_tex_image_1d(gl_context *, GLenum, GLint, GLint, GLsizei, GLint, GLsizei, const GLvoid *,
                                           gl_texture_record *, gl_tex_image_record *) {}
void _vorn_default_compressed_tex_image_3d(gl_context *, GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint,
                                           GLsizei, const GLvoid *, gl_texture_record *, gl_tex_image_record *) {}
void _vorn_default_compressed_tex_sub_image_1d(gl_context *, GLenum, GLint, GLint, GLsizei, GLenum, GLsizei,
                                               const GLvoid *, gl_texture_record *, gl_tex_image_record *) {}
void _vorn_default_compressed_tex_sub_image_3d(gl_context *, GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei,
                                               GLsizei, GLenum, GLsizei, const GLvoid *, gl_texture_record *,
                                               gl_tex_image_record *) {}

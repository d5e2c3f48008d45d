// Texel formats: the enumeration, the per-format descriptor rows and the
// queries the rest of the driver asks of them.
#ifndef VORN_MAIN_FORMATS_H
#define VORN_MAIN_FORMATS_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

// Numbers the texel formats and declares the row type and the queries that describe them. The
// enumerators are generated from main/formats.def, so the order of that list fixes each value, and
// the tables expanded from the same list can be indexed by it. VORN_FORMAT_COUNT follows the last
// row and so equals the table length.
enum gl_texel_format : uint32_t {
#define VORN_FORMAT_ROW(suffix, ...) VORN_FORMAT_##suffix,
#include "main/formats.def"
#undef VORN_FORMAT_ROW
  VORN_FORMAT_COUNT
};

// Adding or removing a row in main/formats.def stops the build here until the number is updated;
// VORN_FORMAT_NONE is counted too.
static_assert(VORN_FORMAT_COUNT == 84, "84 texel formats");

// Filled by position from the VORN_FORMAT_ROW expansion in formats.cpp, so the fields must keep
// the order of its columns.
struct gl_texel_format_info {
  uint32_t Name;
  const char *StrName;
  GLenum BaseFormat;
  GLenum DataType;
  uint8_t RedBits, GreenBits, BlueBits, AlphaBits;
  uint8_t LuminanceBits, IntensityBits, IndexBits;
  uint8_t DepthBits, StencilBits;
  // 1 by 1 for uncompressed formats, where BytesPerBlock is then the size of one texel.
  uint8_t BlockWidth, BlockHeight;
  uint8_t BytesPerBlock;
};

// Bytes per block (per texel for the uncompressed formats), for the tables
// that need it at compile time.
constexpr uint32_t _vorn_format_texel_bytes(gl_texel_format format) {
  constexpr uint8_t per_format[VORN_FORMAT_COUNT] = {
#define VORN_FORMAT_ROW(suffix, base, type, r, g, b, a, l, i, idx, z, s, bw, bh, bytes, mt, mc) bytes,
#include "main/formats.def"
#undef VORN_FORMAT_ROW
  };
  // There is no range check: format must be below VORN_FORMAT_COUNT. In a constant expression a
  // larger value fails to compile.
  return per_format[format];
}

const gl_texel_format_info *_vorn_get_format_info(gl_texel_format format);
const char *_vorn_format_name(gl_texel_format format);
GLenum _vorn_format_base_gl_format(gl_texel_format format);
GLenum _vorn_format_gl_datatype(gl_texel_format format);
uint32_t _vorn_format_bytes_per_block(gl_texel_format format);
void _vorn_format_block_dimensions(gl_texel_format format, uint32_t *width, uint32_t *height);
bool _vorn_format_is_block_compressed(gl_texel_format format);
bool _vorn_format_is_packed_depth_stencil(gl_texel_format format);
bool _vorn_format_is_integer_color(gl_texel_format format);
GLenum _vorn_format_color_encoding(gl_texel_format format);
int32_t _vorn_format_bytes_per_row(gl_texel_format format, uint32_t width);
uint32_t _vorn_format_image_size(gl_texel_format format, uint32_t width, uint32_t height, uint32_t depth);
uint64_t _vorn_format_image_size64(gl_texel_format format, int32_t width, int32_t height, int32_t depth);
GLint _vorn_get_format_bits(gl_texel_format format, GLenum pname);
void _vorn_format_to_type_and_comps(gl_texel_format format, GLenum *datatype, GLuint *comps);
void _vorn_test_formats(void);

#endif

// Client-image addressing, predicates over formats and types, clipping of
// pixel rectangles, and RGBA channel conversion.
#include "main/image.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <initializer_list>

#include "main/context.h"
#include "main/errors.h"

namespace {

// Locates pixels in client memory, classifies format and type enums, clips rectangles and converts
// four-channel pixels. Addressing runs from component count to pixel size to client_layout to
// pixel_offset, and the address and the access range both end in that last step, so a range check
// and the accesses it covers agree. The clips rewrite the caller's rectangle through pointers and
// return false when nothing may be drawn, after which the stored values are not to be used.
// Conversions pick a loop by source and destination type, with vector paths for float to byte.
bool is_plain_type(GLenum type) { return type >= GL_BYTE && type <= GL_FLOAT; }
// Relies on the GL values running without a gap from GL_BYTE to GL_UNSIGNED_INT, with GL_FLOAT
// right after; half floats and packed types lie outside both ranges.
bool is_integer_type(GLenum type) { return type >= GL_BYTE && type <= GL_UNSIGNED_INT; }

bool is_packed3_type(GLenum type) {
  switch (type) {
  case GL_UNSIGNED_BYTE_3_3_2:
  case GL_UNSIGNED_BYTE_2_3_3_REV:
  case GL_UNSIGNED_SHORT_5_6_5:
  case GL_UNSIGNED_SHORT_5_6_5_REV: return true;
  default: return false;
  }
}

bool is_packed4_16_type(GLenum type) {
  switch (type) {
  case GL_UNSIGNED_SHORT_4_4_4_4:
  case GL_UNSIGNED_SHORT_5_5_5_1:
  case GL_UNSIGNED_SHORT_4_4_4_4_REV:
  case GL_UNSIGNED_SHORT_1_5_5_5_REV: return true;
  default: return false;
  }
}

bool is_packed4_32_type(GLenum type) {
  switch (type) {
  case GL_UNSIGNED_INT_8_8_8_8:
  case GL_UNSIGNED_INT_10_10_10_2:
  case GL_UNSIGNED_INT_8_8_8_8_REV:
  case GL_UNSIGNED_INT_2_10_10_10_REV: return true;
  default: return false;
  }
}

bool is_packed4_type(GLenum type) { return is_packed4_16_type(type) || is_packed4_32_type(type); }

bool is_rgb_like(GLenum format) {
  return format == GL_RGB || format == GL_BGR || format == GL_RGB_INTEGER || format == GL_BGR_INTEGER;
}

bool is_rgba_like(GLenum format) {
  return format == GL_RGBA || format == GL_BGRA || format == GL_ABGR_EXT || format == GL_RGBA_INTEGER ||
         format == GL_BGRA_INTEGER;
}

// Both ends are included. A range stands for a set of formats only because their enum values are
// consecutive.
bool in_range(GLenum v, GLenum lo, GLenum hi) { return v >= lo && v <= hi; }

// Row bytes of a client image before the Invert sign; -1 without a size.
// Wide: a row length near 2^31 times a 16-byte pixel needs 35 bits.
int64_t row_bytes(const gl_pixel_store_state *packing, GLint width, GLenum format, GLenum type) {
  // A RowLength of 0 means that rows are as long as the image is wide.
  const int64_t pixels = packing->RowLength ? packing->RowLength : width;
  int64_t bytes;
  if (type == GL_BITMAP) {
    // One bit a pixel, rounded up to whole bytes: 10 pixels take 2 bytes, which an alignment of 4
    // then pads to 4.
    bytes = (pixels + 7) / 8;
  } else {
    const GLint pixel = _vorn_pixel_size_in_bytes(format, type);
    if (pixel <= 0)
      return -1;
    bytes = pixel * pixels;
  }
  // Pads to the next multiple of the alignment: five RGB byte pixels are 15 bytes, 15 % 4 is 3, so
  // 1 is added to make 16. The alignment must not be 0, as it divides here.
  const int64_t remainder = bytes % packing->Alignment;
  if (remainder > 0)
    bytes += packing->Alignment - remainder;
  return bytes;
}

// The layout of a client image, every size exact: rows and images are at
// most 2^35 and 2^66 bytes, so the image size needs more than 64 bits.
using wide_int = __int128;

struct client_layout {
  bool bitmap;
  int64_t pixel_bytes;  // 0 for bitmaps
  int64_t row_bytes;    // padded to the alignment
  wide_int image_bytes;
  // Stays 0 unless the image has three dimensions, so a SkipImages left in the pixel store does
  // not move 1D and 2D images.
  int64_t skip_images;
};

// False for a bitmap of a format without a component count.
bool client_layout_of(GLuint dimensions, const gl_pixel_store_state *packing, GLsizei width, GLsizei height,
                      GLenum format, GLenum type, client_layout *out) {
  const int64_t alignment = packing->Alignment;
  const int64_t pixels_per_row = packing->RowLength > 0 ? packing->RowLength : width;
  const int64_t rows_per_image = packing->ImageHeight > 0 ? packing->ImageHeight : height;
  out->skip_images = dimensions == 3 ? packing->SkipImages : 0;
  out->bitmap = type == GL_BITMAP;
  if (out->bitmap) {
    const GLint comps = _vorn_pixel_format_component_count(format);
    if (comps < 0)
      return false;
    out->pixel_bytes = 0;
    // Counts whole alignment units in bits, so the row is padded in the same step: 33 pixels of
    // one component at alignment 4 give (33 + 31) / 32 = 2 units, or 8 bytes.
    out->row_bytes = alignment * ((comps * pixels_per_row + 8 * alignment - 1) / (8 * alignment));
  } else {
    const GLint bytes_per_pixel = _vorn_pixel_size_in_bytes(format, type);
    // A pair without a pixel size ends the process here instead of returning false, so the format
    // and type must have been checked before an address is asked for.
    if (bytes_per_pixel <= 0) {
      std::fprintf(stderr, "main/image: _vorn_image_address: Assertion `bytes_per_pixel > 0' failed.\n");
      std::abort();
    }
    out->pixel_bytes = bytes_per_pixel;
    out->row_bytes = pixels_per_row * bytes_per_pixel;
    const int64_t remainder = out->row_bytes % alignment;
    if (remainder > 0)
      out->row_bytes += alignment - remainder;
  }
  // The cast comes before the product, because the product itself can pass 64 bits.
  out->image_bytes = static_cast<wide_int>(out->row_bytes) * rows_per_image;
  return true;
}

// Offset of pixel (img, row, column) from the image's base, exact.
wide_int pixel_offset(const client_layout &l, const gl_pixel_store_state *packing, GLsizei height, int64_t img,
                      int64_t row, int64_t column) {
  const wide_int image_part = (l.skip_images + img) * l.image_bytes;
  // The result for a bitmap names the byte that holds the pixel's bit: with SkipPixels 3 and
  // column 10, 13 / 8 gives byte 1, and the bit's place within that byte is not reported.
  if (l.bitmap)
    return image_part + static_cast<wide_int>(packing->SkipRows + row) * l.row_bytes +
           (packing->SkipPixels + column) / 8;
  wide_int top = 0, step = l.row_bytes;
  // Inverted images start at their last row and step back: with 4 rows of 16 bytes, row 0 is at 48
  // and row 1 at 32. SkipRows goes through the same step, so it moves toward the base as well.
  if (packing->Invert) {
    top = static_cast<wide_int>(l.row_bytes) * (height - int64_t{1});
    step = -step;
  }
  return image_part + top + (packing->SkipRows + row) * step +
         static_cast<wide_int>(packing->SkipPixels + column) * l.pixel_bytes;
}

}  // namespace

// Size of one channel. 0 means a bitmap, whose elements are smaller than a byte, and -1 an unknown
// type; packed types are unknown here, and _vorn_bytes_per_element covers them.
GLint _vorn_gl_type_size(GLenum type) {
  switch (type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE: return 1;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT: return 2;
  case GL_INT:
  case GL_UNSIGNED_INT:
  case GL_FLOAT:
  case GL_FIXED: return 4;
  case GL_DOUBLE: return 8;
  case GL_BITMAP: return 0;
  default: return -1;
  }
}

// Here a packed type counts as one element that holds the whole pixel, so GL_UNSIGNED_SHORT_5_6_5
// gives 2. Unlike _vorn_gl_type_size, it gives -1 for GL_FIXED and GL_DOUBLE.
GLint _vorn_bytes_per_element(GLenum type) {
  switch (type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE:
  case GL_UNSIGNED_BYTE_3_3_2:
  case GL_UNSIGNED_BYTE_2_3_3_REV: return 1;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT:
  case GL_UNSIGNED_SHORT_5_6_5:
  case GL_UNSIGNED_SHORT_5_6_5_REV:
  case GL_UNSIGNED_SHORT_8_8_VORN:
  case GL_UNSIGNED_SHORT_8_8_REV_VORN: return 2;
  case GL_INT:
  case GL_UNSIGNED_INT:
  case GL_FLOAT:
  case GL_UNSIGNED_INT_24_8: return 4;
  case GL_BITMAP: return 0;
  default:
    if (is_packed4_16_type(type))
      return 2;
    if (is_packed4_32_type(type))
      return 4;
    return -1;
  }
}

bool _vorn_type_is_packed(GLenum type) {
  return is_packed3_type(type) || is_packed4_type(type) || type == GL_UNSIGNED_INT_24_8 ||
         type == GL_UNSIGNED_SHORT_8_8_VORN || type == GL_UNSIGNED_SHORT_8_8_REV_VORN;
}

// Returns -1 for an unknown format, which the size and layout functions pass on as failure, so a
// new format has to be entered here before it can be addressed.
GLint _vorn_pixel_format_component_count(GLenum format) {
  switch (format) {
  case GL_COLOR_INDEX:
  case GL_STENCIL_INDEX:
  case GL_DEPTH_COMPONENT:
  case GL_RED:
  case GL_GREEN:
  case GL_BLUE:
  case GL_ALPHA:
  case GL_LUMINANCE:
  case GL_INTENSITY:
  case GL_RED_INTEGER:
  case GL_GREEN_INTEGER:
  case GL_BLUE_INTEGER:
  case GL_ALPHA_INTEGER:
  case GL_LUMINANCE_INTEGER_EXT: return 1;
  case GL_LUMINANCE_ALPHA:
  case GL_RG:
  case GL_YCBCR_VORN:
  case GL_DEPTH_STENCIL:
  case GL_DUDV_ATI:
  case GL_DU8DV8_ATI:
  case GL_LUMINANCE_ALPHA_INTEGER_EXT: return 2;
  case GL_RGB:
  case GL_BGR:
  case GL_RGB_INTEGER:
  case GL_BGR_INTEGER: return 3;
  case GL_RGBA:
  case GL_BGRA:
  case GL_ABGR_EXT:
  case GL_RGBA_INTEGER:
  case GL_BGRA_INTEGER: return 4;
  default: return in_range(format, GL_COLOR_INDEX1_EXT, GL_COLOR_INDEX16_EXT) ? 1 : -1;
  }
}

// Plain types multiply the channel size by the component count; packed types have a fixed size and
// need a format with matching components, so GL_RGB with 5_6_5 gives 2 and GL_RGBA with it gives
// -1. A positive size does not make the pair legal: GL_DEPTH_STENCIL with GL_FLOAT gives 8 here,
// yet _vorn_format_type_combination_is_legal refuses it.
GLint _vorn_pixel_size_in_bytes(GLenum format, GLenum type) {
  const GLint comps = _vorn_pixel_format_component_count(format);
  if (comps < 0)
    return -1;
  switch (type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE: return comps;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT: return 2 * comps;
  case GL_INT:
  case GL_UNSIGNED_INT:
  case GL_FLOAT: return 4 * comps;
  case GL_BITMAP: return 0;
  case GL_UNSIGNED_BYTE_3_3_2:
  case GL_UNSIGNED_BYTE_2_3_3_REV: return is_rgb_like(format) ? 1 : -1;
  case GL_UNSIGNED_SHORT_5_6_5:
  case GL_UNSIGNED_SHORT_5_6_5_REV: return is_rgb_like(format) ? 2 : -1;
  case GL_UNSIGNED_INT_24_8: return format == GL_DEPTH_STENCIL ? 4 : -1;
  case GL_UNSIGNED_SHORT_8_8_VORN:
  case GL_UNSIGNED_SHORT_8_8_REV_VORN: return format == GL_YCBCR_VORN ? 2 : -1;
  default:
    if (is_packed4_16_type(type))
      return is_rgba_like(format) ? 2 : -1;
    if (is_packed4_32_type(type))
      return is_rgba_like(format) ? 4 : -1;
    return -1;
  }
}

// Decides per format which types may go with it, with the extensions of the context taken into
// account. Packed types go only with formats of as many components, and not with all of those:
// GL_BGR takes none, though _vorn_pixel_size_in_bytes has a size for it. Integer formats refuse
// GL_FLOAT and half floats, and formats not listed are illegal.
bool _vorn_format_type_combination_is_legal(const gl_context *ctx, GLenum format, GLenum type) {
  const bool half = type == GL_HALF_FLOAT && ctx->Extensions.ARB_half_float_pixel;
  const bool plain_or_half = is_plain_type(type) || half;
  switch (format) {
  case GL_COLOR_INDEX:
  case GL_STENCIL_INDEX: return type == GL_BITMAP || plain_or_half;
  case GL_DEPTH_COMPONENT:
  case GL_RED:
  case GL_GREEN:
  case GL_BLUE:
  case GL_ALPHA:
  case GL_LUMINANCE:
  case GL_LUMINANCE_ALPHA:
  case GL_BGR: return plain_or_half;
  case GL_RG: return ctx->Extensions.ARB_texture_rg && plain_or_half;
  case GL_RGB: return plain_or_half || is_packed3_type(type);
  case GL_RGBA:
  case GL_BGRA:
  case GL_ABGR_EXT: return plain_or_half || is_packed4_type(type);
  case GL_YCBCR_VORN: return type == GL_UNSIGNED_SHORT_8_8_VORN || type == GL_UNSIGNED_SHORT_8_8_REV_VORN;
  case GL_DEPTH_STENCIL: return ctx->Extensions.EXT_packed_depth_stencil && type == GL_UNSIGNED_INT_24_8;
  case GL_DUDV_ATI:
  case GL_DU8DV8_ATI: return is_plain_type(type);
  case GL_RED_INTEGER:
  case GL_GREEN_INTEGER:
  case GL_BLUE_INTEGER:
  case GL_ALPHA_INTEGER:
  case GL_BGR_INTEGER:
  case GL_LUMINANCE_INTEGER_EXT:
  case GL_LUMINANCE_ALPHA_INTEGER_EXT: return ctx->Extensions.EXT_texture_integer && is_integer_type(type);
  case GL_RGB_INTEGER: return ctx->Extensions.EXT_texture_integer && (is_integer_type(type) || is_packed3_type(type));
  case GL_RGBA_INTEGER:
  case GL_BGRA_INTEGER: return ctx->Extensions.EXT_texture_integer && (is_integer_type(type) || is_packed4_type(type));
  default: return false;
  }
}

bool _vorn_is_color_internal_format(GLenum f) {
  switch (f) {
  // The bare numbers 1 to 4 are the old GL way to give an internal format as a component count.
  case 1:
  case 2:
  case 3:
  case 4:
  case GL_RED:
  case GL_GREEN:
  case GL_BLUE:
  case GL_ALPHA:
  case GL_RGB:
  case GL_RGBA:
  case GL_LUMINANCE:
  case GL_LUMINANCE_ALPHA:
  case GL_R3_G3_B2:
  case GL_ABGR_EXT:
  case GL_BGR:
  case GL_BGRA:
  case GL_COMPRESSED_RED:
  case GL_COMPRESSED_RG:
  case GL_RG:
  case GL_COMPRESSED_RGB_FXT1_3DFX:
  case GL_COMPRESSED_RGBA_FXT1_3DFX:
  case GL_RGBA_SNORM:
  case GL_RGBA8_SNORM: return true;
  default:
    // The range from 0x8D70 is the one _vorn_is_integer_pixel_format tests, so what that accepts
    // is a color format here too. Widen both together.
    return in_range(f, GL_ALPHA4, GL_INTENSITY16) || in_range(f, GL_RGB4, GL_RGBA16) || in_range(f, GL_R8, GL_RG32F) ||
           in_range(f, GL_RGB_S3TC, GL_RGBA4_S3TC) ||
           in_range(f, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) ||
           in_range(f, GL_COMPRESSED_ALPHA, GL_COMPRESSED_RGBA) || in_range(f, GL_RGBA32F_ARB, 0x881F) ||
           in_range(f, GL_SRGB, 0x8C4F) || in_range(f, 0x8D70, 0x8D9D) ||
           in_range(f, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RG_RGTC2);
  }
}

bool _vorn_is_color_index_internal_format(GLenum f) {
  return f == GL_COLOR_INDEX || in_range(f, GL_COLOR_INDEX1_EXT, GL_COLOR_INDEX16_EXT);
}

bool _vorn_is_depth_internal_format(GLenum f) {
  return f == GL_DEPTH_COMPONENT || f == GL_DEPTH_COMPONENT16 || f == GL_DEPTH_COMPONENT24 || f == GL_DEPTH_COMPONENT32;
}

// Takes just the two unsized formats; GL_DEPTH24_STENCIL8 and the sized stencil formats are left
// to the predicates below.
bool _vorn_is_stencil_bearing_format(GLenum f) { return f == GL_STENCIL_INDEX || f == GL_DEPTH_STENCIL; }

bool _vorn_is_depth_stencil_format(GLenum f) { return f == GL_DEPTH_STENCIL || f == GL_DEPTH24_STENCIL8; }

// Joins the depth and the combined predicates with the stencil formats, sized ones included, so a
// depth format added to _vorn_is_depth_internal_format is picked up here.
bool _vorn_is_depth_or_stencil_internal_format(GLenum f) {
  return f == GL_STENCIL_INDEX || _vorn_is_depth_internal_format(f) || _vorn_is_depth_stencil_format(f) ||
         in_range(f, GL_STENCIL_INDEX1, GL_STENCIL_INDEX16);
}

bool _vorn_is_ycbcr_format(GLenum f) { return f == GL_YCBCR_VORN; }

bool _vorn_is_dudv_format(GLenum f) { return f == GL_DUDV_ATI || f == GL_DU8DV8_ATI; }

bool _vorn_is_integer_pixel_format(GLenum f) { return in_range(f, 0x8D70, 0x8D9D); }

// The answer depends on the context: a format counts as compressed only while its extension is on.
// Generic requests such as GL_COMPRESSED_RGB match no range and give false, as they name no
// layout.
bool _vorn_is_compressed_format(const gl_context *ctx, GLenum f) {
  const gl_extension_flags &ext = ctx->Extensions;
  if (in_range(f, GL_RGB_S3TC, GL_RGBA4_S3TC))
    return ext.S3_s3tc;
  if (in_range(f, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT))
    return ext.EXT_texture_compression_s3tc;
  if (f == GL_COMPRESSED_RGB_FXT1_3DFX || f == GL_COMPRESSED_RGBA_FXT1_3DFX)
    return ext.TDFX_texture_compression_FXT1;
  // These need two extensions, one for the sRGB encoding and one for the block layout.
  if (in_range(f, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT))
    return ext.EXT_texture_sRGB && ext.EXT_texture_compression_s3tc;
  if (in_range(f, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RG_RGTC2))
    return ext.ARB_texture_compression_rgtc;
  return false;
}

// Turns image coordinates into a client address without reading memory. Null comes back for a
// bitmap whose format has no component count; the coordinates are not checked against the size,
// which is what _vorn_image_access_range is for.
const GLvoid *_vorn_image_address(GLuint dimensions, const gl_pixel_store_state *packing, const GLvoid *image,
                                  GLsizei width, GLsizei height, GLenum format, GLenum type, GLint img, GLint row,
                                  GLint column) {
  client_layout layout;
  if (!client_layout_of(dimensions, packing, width, height, format, type, &layout))
    return nullptr;
  // Exact offsets of accesses the bounds checks let through fit in 64
  // bits; anything else wraps (defined) instead of overflowing.
  const auto offset = static_cast<uint64_t>(pixel_offset(layout, packing, height, img, row, column));
  // Added as an integer and not as a pointer step, so the base may be null, where the result is
  // the bare offset, and a negative offset wraps round to an address below the base.
  return reinterpret_cast<const GLvoid *>(reinterpret_cast<uintptr_t>(image) + offset);
}

// Gives the bytes an image touches as [*first, *end), relative to its base. A 4 x 2 image of
// GL_RGBA bytes at alignment 4 has corner pixels at 0, 12, 16 and 28, so the range is 0 to 32. An
// empty image is a success with an empty range; false means that the layout is unknown or that the
// range does not fit in 64 bits.
bool _vorn_image_access_range(GLuint dimensions, const gl_pixel_store_state *packing, GLsizei width, GLsizei height,
                              GLsizei depth, GLenum format, GLenum type, int64_t *first, int64_t *end) {
  *first = *end = 0;
  if (width <= 0 || height <= 0 || depth <= 0)
    return true;
  client_layout layout;
  if (!client_layout_of(dimensions, packing, width, height, format, type, &layout))
    return false;
  // Each term of the offset is monotonic in its own coordinate, so the
  // extremes lie at the corners (Invert makes the row term decrease).
  wide_int lo = 0, hi = 0;
  bool have = false;
  for (int64_t img : {int64_t{0}, int64_t{depth} - 1}) {
    for (int64_t row : {int64_t{0}, int64_t{height} - 1}) {
      for (int64_t col : {int64_t{0}, int64_t{width} - 1}) {
        const wide_int at = pixel_offset(layout, packing, height, img, row, col);
        // The first corner replaces the initial zeros outright. Without that, an image moved by
        // SkipRows would wrongly seem to start at 0.
        lo = have && lo < at ? lo : at;
        hi = have && hi > at ? hi : at;
        have = true;
      }
    }
  }
  // So far hi is where the last pixel starts; its size makes the end exclusive. For a bitmap that
  // is the one byte holding the last bit.
  hi += layout.bitmap ? 1 : layout.pixel_bytes;
  if (lo < INT64_MIN || hi > INT64_MAX)
    return false;
  *first = static_cast<int64_t>(lo);
  *end = static_cast<int64_t>(hi);
  return true;
}

// Treated as a single row of an image one row high. SkipRows still applies, while SkipImages does
// not.
const GLvoid *_vorn_image_address_1d(const gl_pixel_store_state *packing, const GLvoid *image, GLsizei width,
                                     GLenum format, GLenum type, GLint column) {
  return _vorn_image_address(1, packing, image, width, 1, format, type, 0, 0, column);
}

const GLvoid *_vorn_image_address_2d(const gl_pixel_store_state *packing, const GLvoid *image, GLsizei width,
                                     GLsizei height, GLenum format, GLenum type, GLint row, GLint column) {
  return _vorn_image_address(2, packing, image, width, height, format, type, 0, row, column);
}

const GLvoid *_vorn_image_address_3d(const gl_pixel_store_state *packing, const GLvoid *image, GLsizei width,
                                     GLsizei height, GLenum format, GLenum type, GLint img, GLint row, GLint column) {
  return _vorn_image_address(3, packing, image, width, height, format, type, img, row, column);
}

GLintptr _vorn_client_image_row_stride(const gl_pixel_store_state *packing, GLint width, GLenum format, GLenum type) {
  const int64_t bytes = row_bytes(packing, width, format, type);
  if (bytes < 0)
    return -1;
  // Inverted rows get a negative stride, so stepping from the address of row 0, which lies at the
  // far end, moves toward the base.
  return packing->Invert ? -bytes : bytes;
}

GLintptr _vorn_client_image_stride(const gl_pixel_store_state *packing, GLsizei width, GLsizei height, GLenum format,
                                   GLenum type) {
  // Invert plays no part here: it turns the rows round within an image, and the images still
  // follow one another upwards.
  const int64_t bytes = row_bytes(packing, width, format, type);
  if (bytes < 0)
    return -1;
  int64_t stride;
  // No image can be that large; saturate rather than overflow.
  if (__builtin_mul_overflow(bytes, int64_t{packing->ImageHeight ? packing->ImageHeight : height}, &stride))
    return INT64_MAX;
  return stride;
}

// Swaps in place; n counts 16-bit elements, not bytes. 0x1234 becomes 0x3412, and the cast drops
// the bits the left shift pushes past 16.
void _vorn_swap_bytes_16(GLushort *p, GLuint n) {
  for (GLuint i = 0; i < n; ++i)
    p[i] = static_cast<GLushort>((p[i] >> 8) | (p[i] << 8));
}

void _vorn_swap_bytes_32(GLuint *p, GLuint n) {
  for (GLuint i = 0; i < n; ++i)
    p[i] = __builtin_bswap32(p[i]);
}

void _vorn_reverse_bits_in_bytes(GLubyte *p, GLuint n) {
  for (GLuint i = 0; i < n; ++i) {
    GLubyte b = p[i];
    // Swaps halves, then pairs, then single bits, so each byte is mirrored in three steps: 0x01
    // becomes 0x10, then 0x40, then 0x80.
    b = static_cast<GLubyte>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<GLubyte>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<GLubyte>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    p[i] = b;
  }
}

// Writes value where a bitmap bit is set and leaves the other bytes of dest alone, so the caller
// has to fill dest beforehand. dest_stride is in bytes and may differ from the width.
void _vorn_bitmap_to_byte_mask(GLsizei width, GLsizei height, const gl_pixel_store_state *unpack, const GLubyte *bitmap,
                               GLubyte *dest, GLint dest_stride, GLubyte value) {
  const GLubyte *src_row = static_cast<const GLubyte *>(
      _vorn_image_address_2d(unpack, bitmap, width, height, GL_COLOR_INDEX, GL_BITMAP, 0, 0));
  const GLintptr src_stride = _vorn_client_image_row_stride(unpack, width, GL_COLOR_INDEX, GL_BITMAP);
  for (GLsizei row = 0; row < height; ++row) {
    // A fresh reader for each row, since rows start on byte boundaries and the padding bits at the
    // end of one must not run into the next.
    bitmap_bit_reader bits(src_row, unpack->SkipPixels, unpack->LsbFirst);
    for (GLsizei col = 0; col < width; ++col)
      if (bits.next())
        dest[col] = value;
    src_row += src_stride;
    dest += dest_stride;
  }
}

namespace {

// The pixels the in-place buffer holds. At 16 bytes for four float channels, it takes 262144 bytes
// in each thread.
constexpr GLuint convert_temp_pixels = 16384;

GLubyte float_to_ubyte(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  // Read as a signed integer, a float with its sign bit set is negative, so this one test sends
  // all negative values, and -0.0, to 0.
  if (bits < 0)
    return 0;
  // 0x3F7F0000 is 255/256. Positive floats order like their bits, so larger values, infinity and
  // positive NaNs all give 255.
  if (bits >= 0x3F7F0000)
    return 255;
  // Near 32768 a float's steps are 1/256 wide, so the addition rounds f * 255 into the low eight
  // bits of the mantissa. For 0.25, 63.75/256 is rounded to 64/256, and the low byte is 64.
  const float biased = f * (255.0f / 256.0f) + 32768.0f;
  uint32_t out;
  std::memcpy(&out, &biased, sizeof out);
  return static_cast<GLubyte>(out);
}

GLushort float_to_ushort(float f) {
  // Written as a negated comparison so that NaN fails it and becomes 0 along with the negative
  // values.
  if (!(f >= 0.0f))
    return 0;
  // Adding 0.5 before the cut to an integer rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768,
  // and 1.0 still gives 65535.
  return static_cast<GLushort>(std::fmin(f, 1.0f) * 65535.0f + 0.5f);
}

template <typename From, typename To>
void convert_channels(const From *src, To *dst, GLuint count, const GLubyte mask[], To (*convert)(From)) {
  for (GLuint i = 0; i < count; ++i) {
    // The mask has one byte a pixel, and a null mask selects every pixel. A masked-out pixel is
    // not written to dst.
    if (mask && !mask[i])
      continue;
    for (int c = 0; c < 4; ++c)
      dst[i * 4 + c] = convert(src[i * 4 + c]);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The four-pixel loop below on eight pixels at a time, where the processor
// has AVX2: the same operations lane by lane. Returns the pixels done.
// Two pixels' channels as float_to_ubyte gives them, in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i ubyte_lanes_avx2(const GLfloat *p) {
  const __m256 v = _mm256_loadu_ps(p);
  const __m256i bits = _mm256_castps_si256(v), byte = _mm256_set1_epi32(0xFF);
  const __m256i low = _mm256_and_si256(
      _mm256_castps_si256(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f / 256.0f)), _mm256_set1_ps(32768.0f))),
      byte);
  // The compare is strictly greater, so the bound is one less than the limit in float_to_ubyte.
  // Lanes that are negative or full lose their computed byte, and the full ones then get 255.
  const __m256i full = _mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x3F7F0000 - 1));
  const __m256i clear = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), bits), full);
  return _mm256_or_si256(_mm256_andnot_si256(clear, low), _mm256_and_si256(full, byte));
}

__attribute__((target("avx2"))) GLuint floats_to_ubytes_avx2(const GLfloat *src, GLubyte *dst, GLuint count,
                                                             const GLubyte mask[]) {
  // packs interleave the 128-bit halves: pixels 0, 2, 4, 6 | 1, 3, 5, 7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  GLuint i = 0;
  // Takes only whole groups of eight, so up to seven pixels are left to the caller, which goes on
  // from the returned index.
  for (; i + 8 <= count; i += 8) {
    const GLfloat *p = src + size_t(i) * 4;
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(ubyte_lanes_avx2(p), ubyte_lanes_avx2(p + 8)),
                                               _mm256_packs_epi32(ubyte_lanes_avx2(p + 16), ubyte_lanes_avx2(p + 24)));
    const __m256i bytes = _mm256_permutevar8x32_epi32(packed, order);
    GLubyte *d = dst + size_t(i) * 4;
    bool all = !mask;
    if (mask) {
      uint64_t m8;
      memcpy(&m8, mask + i, 8);
      // Subtracting 1 from a zero byte sets its top bit, and ~m8 rules out bytes whose top bit was
      // set already. Any nonzero mask byte therefore selects its pixel, as in the scalar loop.
      all = ((m8 - 0x0101010101010101ull) & ~m8 & 0x8080808080808080ull) == 0;  // no zero byte
    }
    if (all) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), bytes);
      continue;
    }
    // Some pixels are masked out, so the group goes through a buffer and only the selected ones
    // are copied; a full store would overwrite the others.
    alignas(32) GLubyte tmp[32];
    _mm256_store_si256(reinterpret_cast<__m256i *>(tmp), bytes);
    for (int k = 0; k < 8; k++)
      if (mask[i + k])
        memcpy(d + 4 * k, tmp + 4 * k, 4);
  }
  return i;
}

bool have_avx2() {
  // The processor is asked once, on the first call, and the answer is kept for the later ones.
  static const bool supported = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return supported;
}
#endif

// float_to_ubyte over pixels of four channels, four pixels at a time.
void floats_to_ubytes(const GLfloat *src, GLubyte *dst, GLuint count, const GLubyte mask[]) {
  // The loops share i, each going on where the last one stopped: with AVX2, 23 pixels go as 16,
  // then 4, then 3. All of them must round alike, or a pixel's color would depend on its place in
  // the row.
  GLuint i = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (have_avx2())
    i = floats_to_ubytes_avx2(src, dst, count, mask);
#endif
#ifdef __SSE2__
  const __m128 scale = _mm_set1_ps(255.0f / 256.0f), bias = _mm_set1_ps(32768.0f);
  const __m128i byte = _mm_set1_epi32(0xFF), zero = _mm_setzero_si128(), top = _mm_set1_epi32(0x3F7F0000 - 1);
  auto pixel = [&](const GLfloat *p) {
    const __m128 v = _mm_loadu_ps(p);
    const __m128i bits = _mm_castps_si128(v);
    const __m128i low = _mm_and_si128(_mm_castps_si128(_mm_add_ps(_mm_mul_ps(v, scale), bias)), byte);
    const __m128i full = _mm_cmpgt_epi32(bits, top);
    const __m128i clear = _mm_or_si128(_mm_cmplt_epi32(bits, zero), full);
    return _mm_or_si128(_mm_andnot_si128(clear, low), _mm_and_si128(full, byte));
  };
  for (; i + 4 <= count; i += 4) {
    const GLfloat *p = src + size_t(i) * 4;
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(pixel(p), pixel(p + 4)), _mm_packs_epi32(pixel(p + 8), pixel(p + 12)));
    GLubyte *d = dst + size_t(i) * 4;
    if (!mask || (mask[i] && mask[i + 1] && mask[i + 2] && mask[i + 3])) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(d), bytes);
      continue;
    }
    alignas(16) GLubyte tmp[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(tmp), bytes);
    for (int k = 0; k < 4; k++)
      if (mask[i + k])
        memcpy(d + 4 * k, tmp + 4 * k, 4);
  }
#endif
  // Finishes what the vector loops left, and does the whole job where there are none.
  for (; i < count; ++i) {
    if (mask && !mask[i])
      continue;
    for (int c = 0; c < 4; ++c)
      dst[i * 4 + c] = float_to_ubyte(src[i * 4 + c]);
  }
}

// Any other type counts as four bytes, which holds for its caller because the destination type has
// been checked by then.
GLint channel_bytes(GLenum type) { return type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4; }

}  // namespace

// Converts count pixels of four channels between unsigned byte, unsigned short and float, where
// the two types must differ. A bad destination type is refused before anything is written, and a
// bad source type returns out of the switch, ahead of the copy back.
void _vorn_convert_colors(GLenum src_type, const GLvoid *src, GLenum dst_type, GLvoid *dst, GLuint count,
                          const GLubyte mask[]) {
  // In place, convert into a temporary first, then copy over the source.
  alignas(16) static thread_local GLubyte temp[convert_temp_pixels * 16];
  // Equal or unknown destination types would be written with a wider
  // channel than the caller allocated.
  const bool dst_ok = dst_type == GL_UNSIGNED_BYTE || dst_type == GL_UNSIGNED_SHORT || dst_type == GL_FLOAT;
  if (!dst_ok || dst_type == src_type) {
    _vorn_report_internal_problem(nullptr, "Invalid datatype in _vorn_convert_colors");
    return;
  }
  const bool in_place = src == dst;
  if (in_place && count > convert_temp_pixels)
    count = convert_temp_pixels;
  GLvoid *out = in_place ? static_cast<GLvoid *>(temp) : dst;

  switch (src_type) {
  case GL_UNSIGNED_BYTE: {
    const auto *s = static_cast<const GLubyte *>(src);
    // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 255 becomes
    // 65535 exactly, so both ends of the range are kept.
    if (dst_type == GL_UNSIGNED_SHORT)
      convert_channels<GLubyte, GLushort>(s, static_cast<GLushort *>(out), count, mask,
                                          [](GLubyte v) { return static_cast<GLushort>(v * 257); });
    else
      convert_channels<GLubyte, GLfloat>(s, static_cast<GLfloat *>(out), count, mask,
                                         [](GLubyte v) { return _vorn_ubyte_float_lut[v]; });
    break;
  }
  case GL_UNSIGNED_SHORT: {
    const auto *s = static_cast<const GLushort *>(src);
    // Keeps the high byte and so rounds down: 0x80FF gives 0x80. It is the exact inverse of the
    // widening by 257.
    if (dst_type == GL_UNSIGNED_BYTE)
      convert_channels<GLushort, GLubyte>(s, static_cast<GLubyte *>(out), count, mask,
                                          [](GLushort v) { return static_cast<GLubyte>(v >> 8); });
    else
      convert_channels<GLushort, GLfloat>(s, static_cast<GLfloat *>(out), count, mask,
                                          [](GLushort v) { return v * (1.0f / 65535.0f); });
    break;
  }
  case GL_FLOAT: {
    const auto *s = static_cast<const GLfloat *>(src);
    if (dst_type == GL_UNSIGNED_BYTE)
      floats_to_ubytes(s, static_cast<GLubyte *>(out), count, mask);
    else
      convert_channels<GLfloat, GLushort>(s, static_cast<GLushort *>(out), count, mask, float_to_ushort);
    break;
  }
  default: _vorn_report_internal_problem(nullptr, "Invalid datatype in _vorn_convert_colors"); return;
  }
  if (in_place && count)
    std::memcpy(dst, temp, static_cast<size_t>(count) * 4 * channel_bytes(dst_type));
}

namespace {

// The clips compute in 64 bits, so that no sum of int arguments wraps, and
// store back saturated (only values of refused rectangles can be out of
// range).
GLint narrow(int64_t v) { return static_cast<GLint>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

// Adds to a skip count; false when the sum no longer fits its field.
bool add_skip(GLint *skip, int64_t amount) {
  const int64_t sum = *skip + amount;
  *skip = narrow(sum);
  // Only the upper limit is tested, because the callers add positive amounts.
  return sum <= INT32_MAX;
}

// One axis of the draw/read/region clips: [*pos, *pos + *size) against
// [lo, hi); the skip (when given) grows by what is cut from the low side.
bool clip_span(int64_t lo, int64_t hi, GLint *pos, GLsizei *size, GLint *skip) {
  // Cuts the low side first, as the high side is then measured from the moved position. With
  // bounds 0 to 100, position -10 and size 50 become 0 and 40 with a skip of 10; position 80 and
  // size 50 keep 80 and shrink to 20.
  int64_t p = *pos, n = *size;
  bool skip_fits = true;
  if (p < lo) {
    if (skip)
      skip_fits = add_skip(skip, lo - p);
    n -= lo - p;
    p = lo;
  }
  if (p + n > hi)
    n = hi - p;
  *pos = narrow(p);
  *size = narrow(n);
  // A span wholly outside ends with a size of 0 or less. The values are stored even then, so the
  // result must be tested before they are used.
  return n > 0 && skip_fits;
}

}  // namespace

bool _vorn_clip_draw_pixels_rect(const gl_context *ctx, GLint *dest_x, GLint *dest_y, GLsizei *width, GLsizei *height,
                                 gl_pixel_store_state *unpack) {
  // Fixes the row length at the unclipped width. If it stayed 0, the addressing code would take
  // the clipped width as the row length and read the later rows from the wrong place.
  if (unpack->RowLength == 0)
    unpack->RowLength = *width;
  if (!clip_span(ctx->DrawBounds.XMin, ctx->DrawBounds.XMax, dest_x, width, &unpack->SkipPixels))
    return false;
  // Only a zoom of exactly 1 is clipped upwards; any other value is handled as an image drawn
  // downwards, one row for each source row.
  if (ctx->Pixel.ZoomY == 1.0f)
    return clip_span(ctx->DrawBounds.YMin, ctx->DrawBounds.YMax, dest_y, height, &unpack->SkipRows);
  // Drawn downwards from y: the rows are y, y - 1, ... y - height + 1.
  int64_t y = *dest_y, h = *height;
  bool skip_fits = true;
  // Here y acts as an exclusive upper edge, which is why 1 is taken off when it is stored. With
  // bounds 0 to 100, y 110 and height 50, SkipRows grows by 10 and the result is y 99 with height
  // 40, which covers rows 99 down to 60.
  if (y > ctx->DrawBounds.YMax) {
    skip_fits = add_skip(&unpack->SkipRows, y - ctx->DrawBounds.YMax);
    h -= y - ctx->DrawBounds.YMax;
    y = ctx->DrawBounds.YMax;
  }
  if (y - h < ctx->DrawBounds.YMin)
    h -= ctx->DrawBounds.YMin - (y - h);
  *dest_y = narrow(y - 1);
  *height = narrow(h);
  return h > 0 && skip_fits;
}

bool _vorn_clip_read_pixels_rect(const gl_context *ctx, GLint *src_x, GLint *src_y, GLsizei *width, GLsizei *height,
                                 gl_pixel_store_state *pack) {
  const gl_framebuffer_record *fb = ctx->ReadBuffer;
  // Must come before the clip for the same reason as when drawing: the rows in client memory keep
  // their full length. The skips then place the remaining pixels where they would have gone
  // without clipping.
  if (pack->RowLength == 0)
    pack->RowLength = *width;
  return clip_span(0, fb->Width, src_x, width, &pack->SkipPixels) &&
         clip_span(0, fb->Height, src_y, height, &pack->SkipRows);
}

// No skip counts are kept, so a caller that needs to know what was cut on the low side has to
// compare the positions, as _vorn_clip_copy_tex_source_rect does.
bool _vorn_clip_rect_to_bounds(GLint xmin, GLint ymin, GLint xmax, GLint ymax, GLint *x, GLint *y, GLsizei *width,
                               GLsizei *height) {
  return clip_span(xmin, xmax, x, width, nullptr) && clip_span(ymin, ymax, y, height, nullptr);
}

bool _vorn_clip_copy_tex_source_rect(const gl_context *ctx, GLint *dest_x, GLint *dest_y, GLint *src_x, GLint *src_y,
                                     GLsizei *width, GLsizei *height) {
  const gl_framebuffer_record *fb = ctx->ReadBuffer;
  // Saved because the clip overwrites them, and the distance moved is needed afterwards.
  const GLint x0 = *src_x, y0 = *src_y;
  if (!_vorn_clip_rect_to_bounds(0, 0, static_cast<GLint>(fb->Width), static_cast<GLint>(fb->Height), src_x, src_y,
                                 width, height))
    return false;
  // The destination moves as far as the source's low edge did: a source x of -5 clipped to 0 turns
  // a destination x of 10 into 15.
  const int64_t dx = int64_t{*dest_x} + (int64_t{*src_x} - x0);
  const int64_t dy = int64_t{*dest_y} + (int64_t{*src_y} - y0);
  *dest_x = narrow(dx);
  *dest_y = narrow(dy);
  // A difference means that narrow had to saturate, so the true destination does not fit an int
  // and the copy is refused.
  return dx == *dest_x && dy == *dest_y;
}

namespace {

// from + trunc(t x span + bias), all float as the clip asks, summed wide.
GLint blit_move(GLint from, float t, int64_t span, float bias) {
  const float delta = std::trunc(t * static_cast<float>(span) + bias);
  // An infinite ratio times a zero span is NaN, and converting NaN or an oversized float to an
  // integer is undefined. Hence this exit and the limit below.
  if (std::isnan(delta))
    return from;
  constexpr float limit = 8589934592.0f;  // 2^33: past any int difference
  return narrow(from + static_cast<int64_t>(delta < -limit ? -limit : delta > limit ? limit : delta));
}

// Takes 64-bit differences, as two ints can lie further apart than an int can hold.
float blit_ratio(int64_t num, int64_t den) { return static_cast<float>(num) / static_cast<float>(den); }

}  // namespace

// Clips the c pair to max and moves the matching end of the f pair by the same proportion. Either
// pair may run backwards, which is how mirrored blits keep their direction. At most one end is
// moved, so the other must already lie within max.
void _vorn_clip_blit_edge_max(GLint *f0, GLint *f1, GLint *c0, GLint *c1, GLint max) {
  const bool ascending = *f0 < *f1;
  if (*c1 > max) {
    // The kept share of the span: with c from 0 to 200, max 100 and f from 0 to 50, t is 0.5 and
    // the new f1 is trunc(25.5) = 25.
    const float t = blit_ratio(int64_t{max} - *c0, int64_t{*c1} - *c0);
    *c1 = max;
    *f1 = blit_move(*f0, t, int64_t{*f1} - *f0, ascending ? 0.5f : -0.5f);
  } else if (*c0 > max) {
    // Now c1 is the end that stays, so the move starts from f1. The span changes sign with it, and
    // the bias has to change sign too to keep rounding to nearest.
    const float t = blit_ratio(int64_t{max} - *c1, int64_t{*c0} - *c1);
    *c0 = max;
    *f0 = blit_move(*f1, t, int64_t{*f0} - *f1, ascending ? -0.5f : 0.5f);
  }
}

void _vorn_clip_blit_edge_min(GLint *f0, GLint *f1, GLint *c0, GLint *c1, GLint min) {
  const float bias = *f0 < *f1 ? 0.5f : -0.5f;
  if (*c0 < min) {
    // Here t is the share cut off, not the share kept: with c from -50 to 50, min 0 and f from 0
    // to 100, t is 0.5 and f0 moves to 50.
    const float t = blit_ratio(int64_t{min} - *c0, int64_t{*c1} - *c0);
    *c0 = min;
    *f0 = blit_move(*f0, t, int64_t{*f1} - *f0, bias);
  } else if (*c1 < min) {
    const float t = blit_ratio(int64_t{min} - *c1, int64_t{*c0} - *c1);
    *c1 = min;
    *f1 = blit_move(*f1, t, int64_t{*f0} - *f1, bias);
  }
}

bool _vorn_clip_blit_rects(const gl_context *ctx, GLint *src_x0, GLint *src_y0, GLint *src_x1, GLint *src_y1,
                           GLint *dst_x0, GLint *dst_y0, GLint *dst_x1, GLint *dst_y1) {
  const gl_framebuffer_record *read = ctx->ReadBuffer;
  const GLint xmin = ctx->DrawBounds.XMin, xmax = ctx->DrawBounds.XMax;
  const GLint ymin = ctx->DrawBounds.YMin, ymax = ctx->DrawBounds.YMax;
  const GLint width = static_cast<GLint>(read->Width), height = static_cast<GLint>(read->Height);

  // True for an empty span or one wholly on one side; merely touching a bound counts as outside.
  // It must run before the edge clips, which move one end at a time and divide by the length of
  // the span.
  auto outside = [](GLint a, GLint b, GLint lo, GLint hi) {
    return a == b || (a <= lo && b <= lo) || (a >= hi && b >= hi);
  };
  if (outside(*dst_x0, *dst_x1, xmin, xmax) || outside(*dst_y0, *dst_y1, ymin, ymax) ||
      outside(*src_x0, *src_x1, 0, width) || outside(*src_y0, *src_y1, 0, height))
    return false;

  // The destination is clipped to the draw bounds first with the source following, then the
  // arguments swap roles and the source is clipped to the read buffer. With source 0 to 50,
  // destination 0 to 200, xmax 100 and width 20, the first pass gives 0 to 25 and 0 to 100, the
  // second 0 to 20 and 0 to 80.
  _vorn_clip_blit_edge_max(src_x0, src_x1, dst_x0, dst_x1, xmax);
  _vorn_clip_blit_edge_max(src_y0, src_y1, dst_y0, dst_y1, ymax);
  _vorn_clip_blit_edge_min(src_x0, src_x1, dst_x0, dst_x1, xmin);
  _vorn_clip_blit_edge_min(src_y0, src_y1, dst_y0, dst_y1, ymin);
  _vorn_clip_blit_edge_max(dst_x0, dst_x1, src_x0, src_x1, width);
  _vorn_clip_blit_edge_max(dst_y0, dst_y1, src_y0, src_y1, height);
  _vorn_clip_blit_edge_min(dst_x0, dst_x1, src_x0, src_x1, 0);
  _vorn_clip_blit_edge_min(dst_y0, dst_y1, src_y0, src_y1, 0);
  // With rectangles far larger than the bounds the float steps can leave a
  // coordinate outside or an empty rectangle: nothing may be blitted then.
  auto inside = [](GLint a, GLint b, GLint lo, GLint hi) { return a != b && a >= lo && a <= hi && b >= lo && b <= hi; };
  return inside(*dst_x0, *dst_x1, xmin, xmax) && inside(*dst_y0, *dst_y1, ymin, ymax) &&
         inside(*src_x0, *src_x1, 0, width) && inside(*src_y0, *src_y1, 0, height);
}

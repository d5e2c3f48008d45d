// Per-format texel stores: each tries a straight copy, then a direct or 8-bit
// swizzle conversion, and last the general path through one temporary image.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "main/byte_swizzle.h"
#include "main/context.h"
#include "main/errors.h"
#include "main/image.h"
#include "util/imports.h"
#include "main/pack.h"
#include "main/texel_pack.h"
#include "main/texstore.h"

namespace {

// Short names for the entries of the swizzle lists below. Entry i of a list says which RGBA
// channel fills byte i of the texel, so {B, G, R, A} puts blue in the first byte.
constexpr GLubyte R = VORN_CMP_R, G = VORN_CMP_G, B = VORN_CMP_B, A = VORN_CMP_A;

// The store arguments, with the addressing every path shares.
struct store_args {
  // The ARGS macro fills these fields by position, so their order has to stay in step with its
  // initialiser list.
  gl_context *ctx;
  GLuint dims;
  // The base format asked for by the caller. It can differ from dst_base(), which is read from the
  // texel format itself.
  GLenum base;
  gl_texel_format dst_format;
  GLvoid *dst_addr;
  GLint dst_x, dst_y, dst_z;
  // In bytes and signed, unlike the slice offsets, which count texels.
  GLint dst_row_stride;
  // One entry per slice, indexed by dst_z plus the image number.
  const GLuint *dst_slice_offsets;
  GLint width, height, depth;
  GLenum src_format, src_type;
  const GLvoid *src_addr;
  const gl_pixel_store_state *packing;

  // The copy, swizzle and direct paths never apply pixel transfer operations, so most of them
  // require this to hold first.
  bool no_transfer() const { return ctx->ImageTransferOps == 0; }
  bool unswapped() const { return !packing->SwapBytes; }
  size_t texel_bytes() const { return _vorn_format_bytes_per_block(dst_format); }
  GLenum dst_base() const { return _vorn_format_base_gl_format(dst_format); }
  // Slice offset and dst_x are scaled by the texel size, while the row part uses the byte stride.
  // With 4-byte texels, slice offset 0, dst_x 3, dst_y 2 and a stride of 256, row 0 starts at byte
  // 2 * 256 + 3 * 4 = 524.
  GLubyte *dst_row(GLint img, GLint row) const {
    return static_cast<GLubyte *>(dst_addr) + size_t(dst_slice_offsets[dst_z + img]) * texel_bytes() +
           ptrdiff_t(dst_y + row) * dst_row_stride + size_t(dst_x) * texel_bytes();
  }
  const GLubyte *src_row(GLint img, GLint row) const {
    return static_cast<const GLubyte *>(
        _vorn_image_address(dims, packing, src_addr, width, height, src_format, src_type, img, row, 0));
  }
  // As src_row, but starting at a given column, which lets a wide row be unpacked in several
  // pieces.
  const GLubyte *src_pixel(GLint img, GLint row, GLint column) const {
    return static_cast<const GLubyte *>(
        _vorn_image_address(dims, packing, src_addr, width, height, src_format, src_type, img, row, column));
  }
  // In bytes. The direct conversion steps from row to row with it instead of asking for each row's
  // address.
  GLintptr src_row_stride() const { return _vorn_client_image_row_stride(packing, width, src_format, src_type); }

  // A straight copy moves whole pixels, so the client pixel must be exactly
  // one texel wide.
  void copy() const {
    _vorn_store_memcpy_path(ctx, dims, dst_format, dst_addr, dst_x, dst_y, dst_z, dst_row_stride, dst_slice_offsets,
                            width, height, depth, src_format, src_type, src_addr, packing);
  }
  // Compares sizes only. Whether the channels also lie in the same order is for the caller's
  // condition to settle.
  bool same_size() const { return size_t(_vorn_pixel_size_in_bytes(src_format, src_type)) == texel_bytes(); }
  // The condition is an ordinary argument and so is evaluated in full before the call; only the
  // size test is skipped when it is false.
  bool can_copy(bool condition) const { return condition && same_size(); }

  bool swizzlable() const { return _vorn_format_is_swizzlable(base) && _vorn_format_is_swizzlable(src_format); }
  // Accepts the packed 8888 types as well as plain bytes. Byte swapping is not tested here,
  // because the packing state goes along to the swizzle path.
  bool any_8bit_source() const {
    return no_transfer() && swizzlable() &&
           (src_type == GL_UNSIGNED_BYTE || src_type == GL_UNSIGNED_INT_8_8_8_8 ||
            src_type == GL_UNSIGNED_INT_8_8_8_8_REV);
  }
  bool ubyte_source() const { return no_transfer() && swizzlable() && src_type == GL_UNSIGNED_BYTE; }
  // The length of the list doubles as the number of bytes per texel: {R, G, B} writes three. The
  // map has room for four entries, so a list must not be longer.
  void swizzle(std::initializer_list<GLubyte> rgba_to_dst) const {
    GLubyte map[4] = {VORN_CMP_ZERO, VORN_CMP_ZERO, VORN_CMP_ZERO, VORN_CMP_ZERO};
    std::copy(rgba_to_dst.begin(), rgba_to_dst.end(), map);
    _vorn_store_ubyte_swizzle_path(ctx, dims, src_format, src_type, base, map, GLint(rgba_to_dst.size()), dst_addr,
                                   dst_x, dst_y, dst_z, dst_row_stride, dst_slice_offsets, width, height, depth,
                                   src_addr, packing);
  }

  // Walks the temporary image texel by texel beside the destination.
  template <typename T, typename Put>
  void each_texel(const T *temp, GLint comps, Put put) const {
    // The temporary image is packed without gaps, comps values per texel, in image, row, column
    // order.
    const size_t bytes = texel_bytes();
    for (GLint img = 0; img < depth; ++img)
      for (GLint row = 0; row < height; ++row) {
        // The destination is placed afresh for each row because its stride may include padding,
        // while temp simply runs on from the previous row.
        GLubyte *dst = dst_row(img, row);
        for (GLint col = 0; col < width; ++col) {
          put(dst, temp);
          dst += bytes;
          temp += comps;
        }
      }
  }
  template <typename Put>
  bool general_ubyte(GLenum temp_base, Put put) const {
    // temp_base decides how many components each texel of the temporary image has, and so how far
    // put may index into c: GL_RGB gives c[0] to c[2].
    GLubyte *temp = _vorn_make_temp_ubyte_image(ctx, dims, base, temp_base, width, height, depth, src_format, src_type,
                                                src_addr, packing);
    // A null image means the conversion failed. The destination has not been touched by then, and
    // the store function hands the false on to its caller.
    if (!temp)
      return false;
    each_texel(static_cast<const GLubyte *>(temp), _vorn_pixel_format_component_count(temp_base), put);
    free(temp);
    return true;
  }
  template <typename Put>
  bool general_float(GLenum temp_base, GLbitfield transfer_ops, Put put) const {
    // The transfer operations are a parameter so that the integer stores can pass 0 and keep their
    // values unscaled.
    GLfloat *temp = _vorn_make_temp_float_image(ctx, dims, base, temp_base, width, height, depth, src_format, src_type,
                                                src_addr, packing, transfer_ops);
    if (!temp)
      return false;
    each_texel(static_cast<const GLfloat *>(temp), _vorn_pixel_format_component_count(temp_base), put);
    free(temp);
    return true;
  }
  template <typename Put>
  bool general_float(Put put) const {
    // The usual case: as many components as the texel format's own base format has, with the
    // context's transfer operations applied.
    return general_float(dst_base(), ctx->ImageTransferOps, put);
  }
  template <typename Put>
  bool general_uint(Put put) const {
    // Integer data takes no transfer operations, so none are passed. Components follow dst_base(),
    // and put must not read beyond them.
    GLuint *temp = _vorn_make_temp_uint_image(ctx, dims, base, dst_base(), width, height, depth, src_format, src_type,
                                              src_addr, packing);
    if (!temp)
      return false;
    each_texel(static_cast<const GLuint *>(temp), _vorn_pixel_format_component_count(dst_base()), put);
    free(temp);
    return true;
  }
};

// Gathers the parameters of a store function into a local named a. It relies on the exact
// parameter names, so a function using it must declare them all.
#define ARGS                                                                                                       \
  store_args a {                                                                                                   \
    ctx, dims, base_internal_format, dst_format, dst_addr, dst_x, dst_y, dst_z, dst_row_stride, dst_slice_offsets, \
        src_width, src_height, src_depth, src_format, src_type, src_addr, src_packing                              \
  }

using vorn_texel::get;
using vorn_texel::put;
using vorn_texel::swap16;
using vorn_texel::word;

// ---- conversions of the general paths ----

GLushort unorm16(GLfloat x) {
  // Written as a negated comparison so that NaN, which fails every comparison, lands on 0 together
  // with the negatives.
  if (!(x >= 0.0f))
    return 0;
  // Adding 0.5 before truncating rounds to nearest: 0.5 becomes 32767.5 + 0.5 = 32768, and 1.0
  // becomes 65535.5, cut to 65535.
  return GLushort(std::min(x, 1.0f) * 65535.0f + 0.5f);
}
GLshort snorm16(GLfloat x) {
  // Catches NaN as well as values below -1. The range is symmetric, so -32768 is never produced.
  if (!(x >= -1.0f))
    return -32767;
  // lround takes halves away from zero: 0.5 gives 16383.5 and so 16384, and -0.5 gives -16384.
  return GLshort(std::lround(std::min(x, 1.0f) * 32767.0f));
}
// Truncation toward zero; values beyond the 32-bit range saturate there
// (and NaN gives 0) instead of being undefined.
int32_t to_int32(double x) {
  // Only NaN differs from itself.
  if (!(x == x))
    return 0;
  // Both limits are exact in a double. They must be tested before the cast, since converting an
  // out-of-range value to int32_t is undefined.
  if (x >= 2147483647.0)
    return INT32_MAX;
  if (x <= -2147483648.0)
    return INT32_MIN;
  return int32_t(x);
}
// Truncates instead of rounding and returns the two's complement byte: 0.5 gives 63.5 and so 63,
// and -1.0 gives -127, stored as 0x81.
GLubyte snorm8(GLfloat x) { return GLubyte(uint32_t(to_int32(double(x) * 127.0)) & 0xFF); }

// RGBA bytes into little-endian RGB565 words, eight pixels per step (the
// top bits of each channel, as vorn_texel::rgb565 keeps them); returns the pixels done.
size_t rgba8_to_rgb565_row(GLubyte *dst, const GLubyte *src, size_t n) {
  size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // In a pixel loaded as a little-endian word red is bits 0 to 7, green 8 to 15 and blue 16 to 23.
  // The masks keep the top five, six and five bits of these.
  const __m128i red = _mm_set1_epi32(0xF8), green = _mm_set1_epi32(0xFC00), blue = _mm_set1_epi32(0xF80000);
  auto four = [&](const GLubyte *p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Red moves up to bits 11 to 15, green down to 5 to 10, blue down to 0 to 4. The bytes FF 80
    // 08 give 0xF800 | 0x0400 | 0x0001 = 0xFC01.
    const __m128i w =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, red), 8), _mm_srli_epi32(_mm_and_si128(v, green), 5)),
                     _mm_srli_epi32(_mm_and_si128(v, blue), 19));
    // Sign-extended from 16 bits, so that the saturating pack keeps them.
    return _mm_srai_epi32(_mm_slli_epi32(w, 16), 16);
  };
  // Each step reads 32 bytes and writes 16. Stopping when fewer than eight pixels remain keeps the
  // loads and stores inside the row: for n = 21 it does 16 and leaves five.
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * i),
                     _mm_packs_epi32(four(src + 4 * i), four(src + 4 * i + 16)));
#else
  (void)dst, (void)src, (void)n;
#endif
  // Zero for short rows and for builds without the vector code; the caller then converts
  // everything itself.
  return i;
}

using row_kernel = size_t (*)(GLubyte *dst, const GLubyte *src, size_t n);

// Direct conversion from client rows of GL_UNSIGNED_BYTE pixels. Where the
// texel is a byte rearrangement of the pixel into four bytes (from, fill as
// vorn_swizzle::to_4x8 takes them), or a row kernel converts, the vector
// code does most of each row.
template <typename Put>
void direct_rows(const store_args &a, Put put_texel, const int8_t *from = nullptr, const GLubyte *fill = nullptr,
                 row_kernel kernel = nullptr) {
  // With one byte per component this is also the pixel size in bytes, which is why s can advance
  // by it.
  const GLint comps = _vorn_pixel_format_component_count(a.src_format);
  const size_t bytes = a.texel_bytes();
  const GLintptr src_stride = a.src_row_stride();
  for (GLint img = 0; img < a.depth; ++img) {
    // Looked up once per image; later rows are reached by adding the client stride.
    const GLubyte *src = a.src_row(img, 0);
    for (GLint row = 0; row < a.height; ++row) {
      GLubyte *dst = a.dst_row(img, row);
      const GLubyte *s = src;
      GLint col = 0;
      // Either vector route reports how many columns it finished. A byte map wins over a kernel if
      // both are given, and with neither the loop below does the whole row.
      if (from)
        col = GLint(vorn_swizzle::to_4x8(dst, s, size_t(a.width), unsigned(comps), from, fill));
      else if (kernel)
        col = GLint(kernel(dst, s, size_t(a.width)));
      // Both pointers skip the finished columns, so the scalar loop takes over exactly where the
      // vector code stopped.
      dst += size_t(col) * bytes;
      s += size_t(col) * size_t(comps);
      // put_texel has to produce the same bytes as the map or kernel given with it, or the last
      // columns of a row would differ from the rest.
      for (; col < a.width; ++col) {
        put_texel(dst, s);
        dst += bytes;
        s += comps;
      }
      src += src_stride;
    }
  }
}

}  // namespace

// ---- colour formats with 8-bit components ----

bool _vorn_store_image_rgba8888(VORN_TEXSTORE_PARAMS) {
  ARGS;
  const bool rev = dst_format == VORN_FORMAT_RGBA8888_REV;
  const GLenum f = src_format, t = src_type;
  // GL_UNSIGNED_INT_8_8_8_8 puts the first component in the top byte and the _REV type in the
  // lowest. On a little-endian machine RGBA bytes therefore equal RGBA with the _REV type, and
  // also ABGR with the plain type.
  const bool layout_match = rev ? (f == GL_RGBA && (t == GL_UNSIGNED_INT_8_8_8_8_REV || t == GL_UNSIGNED_BYTE)) ||
                                      (f == GL_ABGR_EXT && t == GL_UNSIGNED_INT_8_8_8_8)
                                : (f == GL_RGBA && t == GL_UNSIGNED_INT_8_8_8_8) ||
                                      (f == GL_ABGR_EXT && (t == GL_UNSIGNED_INT_8_8_8_8_REV || t == GL_UNSIGNED_BYTE));
  if (a.can_copy(a.no_transfer() && a.unswapped() && a.base == GL_RGBA && layout_match)) {
    a.copy();
    return true;
  }
  if (a.any_8bit_source()) {
    rev ? a.swizzle({R, G, B, A}) : a.swizzle({A, B, G, R});
    return true;
  }
  // word takes its bytes from the most significant down, so the plain format has red on top and
  // the reversed one has red in the lowest byte.
  return a.general_ubyte(GL_RGBA, [rev](GLubyte *dst, const GLubyte *c) {
    put<uint32_t>(dst, rev ? word(c[3], c[2], c[1], c[0]) : word(c[0], c[1], c[2], c[3]));
  });
}

// Serves the ARGB and XRGB layouts and their byte-reversed forms, falling from the copy to the
// direct rows, then the swizzle, then the temporary image.
bool _vorn_store_image_argb8888(VORN_TEXSTORE_PARAMS) {
  ARGS;
  const bool rev = dst_format == VORN_FORMAT_ARGB8888_REV || dst_format == VORN_FORMAT_XRGB8888_REV;
  // The X byte is written as 0xFF on the general path, whatever alpha the temporary image holds.
  const bool opaque = dst_format == VORN_FORMAT_XRGB8888;
  const bool copy_types = rev ? src_type == GL_UNSIGNED_INT_8_8_8_8
                              : src_type == GL_UNSIGNED_BYTE || src_type == GL_UNSIGNED_INT_8_8_8_8_REV;
  if (a.can_copy(a.no_transfer() && a.unswapped() && src_format == GL_BGRA && a.base == GL_RGBA && copy_types)) {
    a.copy();
    return true;
  }
  if (!rev && a.no_transfer() && a.unswapped() && src_type == GL_UNSIGNED_BYTE) {
    // An RGB source has no alpha of its own, so the texel's alpha is full under either base
    // format.
    if (src_format == GL_RGB && (a.base == GL_RGB || a.base == GL_RGBA)) {
      // Entry i names the source byte for texel byte i, and -1 takes the fill byte instead. The
      // pixel 11 22 33 becomes the bytes 33 22 11 FF, the same as word 0xFF112233 from the scalar
      // function.
      static constexpr int8_t from[4] = {2, 1, 0, -1};
      static constexpr GLubyte fill[4] = {0, 0, 0, 0xFF};
      direct_rows(
          a, [](GLubyte *dst, const GLubyte *s) { put<uint32_t>(dst, word(0xFF, s[0], s[1], s[2])); }, from, fill);
      return true;
    }
    // Source alpha is carried through here, so this is limited to the format that keeps alpha and
    // to a base format that has it.
    if (dst_format == VORN_FORMAT_ARGB8888 && src_format == GL_RGBA && a.base == GL_RGBA) {
      // Red and blue change places, while green and alpha stay. No entry is -1, so the fill bytes
      // are not used.
      static constexpr int8_t from[4] = {2, 1, 0, 3};
      static constexpr GLubyte fill[4] = {0, 0, 0, 0};
      direct_rows(
          a, [](GLubyte *dst, const GLubyte *s) { put<uint32_t>(dst, word(s[3], s[0], s[1], s[2])); }, from, fill);
      return true;
    }
  }
  if (a.any_8bit_source()) {
    rev ? a.swizzle({A, R, G, B}) : a.swizzle({B, G, R, A});
    return true;
  }
  // In the reversed layout blue is the top byte and alpha the lowest, which matches the {A, R, G,
  // B} byte list above.
  return a.general_ubyte(GL_RGBA, [rev, opaque](GLubyte *dst, const GLubyte *c) {
    put<uint32_t>(dst, rev ? word(c[2], c[1], c[0], c[3]) : word(opaque ? 0xFF : c[3], c[0], c[1], c[2]));
  });
}

namespace {

// RGB888 holds bytes B, G, R; BGR888 bytes R, G, B.
bool store_three_bytes(const store_args &a, bool bgr_bytes) {
  // The client format must name the channels in memory order, so a texel of bytes B, G, R is
  // copied from GL_BGR.
  if (a.can_copy(a.no_transfer() && a.unswapped() && a.base == GL_RGB &&
                 a.src_format == (bgr_bytes ? GL_BGR : GL_RGB) && a.src_type == GL_UNSIGNED_BYTE)) {
    a.copy();
    return true;
  }
  // Byte positions of red and blue within the texel; green is in the middle either way.
  const int r = bgr_bytes ? 2 : 0, b = bgr_bytes ? 0 : 2;
  if (a.no_transfer() && a.unswapped() && a.src_format == GL_RGBA && a.src_type == GL_UNSIGNED_BYTE) {
    // Drops the fourth source byte. No map is passed because the byte-map code writes four-byte
    // texels and these have three.
    direct_rows(a, [r, b](GLubyte *dst, const GLubyte *s) {
      dst[r] = s[0];
      dst[1] = s[1];
      dst[b] = s[2];
    });
    return true;
  }
  if (a.ubyte_source()) {
    bgr_bytes ? a.swizzle({B, G, R}) : a.swizzle({R, G, B});
    return true;
  }
  return a.general_ubyte(GL_RGB, [r, b](GLubyte *dst, const GLubyte *c) {
    dst[r] = c[0];
    dst[1] = c[1];
    dst[b] = c[2];
  });
}

}  // namespace

bool _vorn_store_image_rgb888(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_three_bytes(a, true);
}

bool _vorn_store_image_bgr888(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_three_bytes(a, false);
}

bool _vorn_store_image_rgb565(VORN_TEXSTORE_PARAMS) {
  ARGS;
  const bool rev = dst_format == VORN_FORMAT_RGB565_REV;
  if (a.can_copy(!rev && a.no_transfer() && a.unswapped() && src_format == GL_RGB && a.base == GL_RGB &&
                 src_type == GL_UNSIGNED_SHORT_5_6_5)) {
    a.copy();
    return true;
  }
  // Shared by the direct and the general path, so both give identical words. The reversed format
  // is the same word with its two bytes exchanged.
  auto pack = [rev](GLubyte *dst, const GLubyte *c) {
    const uint16_t w = vorn_texel::rgb565(c[0], c[1], c[2]);
    put<uint16_t>(dst, rev ? swap16(w) : w);
  };
  if (a.no_transfer() && a.unswapped() && a.base == GL_RGB && (src_format == GL_RGB || src_format == GL_RGBA) &&
      src_type == GL_UNSIGNED_BYTE && dims == 2) {
    // The kernel reads four-byte pixels and writes unreversed words, so it fits only an RGBA
    // source and the plain format. Every other case goes through pack one pixel at a time.
    direct_rows(a, pack, nullptr, nullptr, src_format == GL_RGBA && !rev ? rgba8_to_rgb565_row : nullptr);
    return true;
  }
  return a.general_ubyte(GL_RGB, pack);
}

bool _vorn_store_image_argb4444(VORN_TEXSTORE_PARAMS) {
  ARGS;
  const bool rev = dst_format == VORN_FORMAT_ARGB4444_REV;
  // With GL_BGRA the _REV type has blue in the lowest four bits and alpha in the highest, which is
  // the ARGB4444 layout.
  if (a.can_copy(!rev && a.no_transfer() && a.unswapped() && src_format == GL_BGRA && a.base == GL_RGBA &&
                 src_type == GL_UNSIGNED_SHORT_4_4_4_4_REV)) {
    a.copy();
    return true;
  }
  // Channels are whole half-bytes, so the reversed word comes from reordering the arguments:
  // exchanging the bytes of A R G B gives G B A R.
  return a.general_ubyte(GL_RGBA, [rev](GLubyte *dst, const GLubyte *c) {
    put<uint16_t>(dst,
                  rev ? vorn_texel::argb4444(c[1], c[2], c[3], c[0]) : vorn_texel::argb4444(c[3], c[0], c[1], c[2]));
  });
}

bool _vorn_store_image_rgba5551(VORN_TEXSTORE_PARAMS) {
  ARGS;
  if (a.can_copy(a.no_transfer() && a.unswapped() && src_format == GL_RGBA && a.base == GL_RGBA &&
                 src_type == GL_UNSIGNED_SHORT_5_5_5_1)) {
    a.copy();
    return true;
  }
  return a.general_ubyte(GL_RGBA, [](GLubyte *dst, const GLubyte *c) {
    put<uint16_t>(dst, vorn_texel::rgba5551(c[0], c[1], c[2], c[3]));
  });
}

bool _vorn_store_image_argb1555(VORN_TEXSTORE_PARAMS) {
  ARGS;
  const bool rev = dst_format == VORN_FORMAT_ARGB1555_REV;
  if (a.can_copy(!rev && a.no_transfer() && a.unswapped() && src_format == GL_BGRA && a.base == GL_RGBA &&
                 src_type == GL_UNSIGNED_SHORT_1_5_5_5_REV)) {
    a.copy();
    return true;
  }
  // Green lies across the byte boundary in a 1-5-5-5 word, so reordering the arguments cannot
  // reverse it. The word is packed first and its bytes are exchanged afterwards.
  return a.general_ubyte(GL_RGBA, [rev](GLubyte *dst, const GLubyte *c) {
    const uint16_t w = vorn_texel::argb1555(c[3], c[0], c[1], c[2]);
    put<uint16_t>(dst, rev ? swap16(w) : w);
  });
}

bool _vorn_store_image_rgb332(VORN_TEXSTORE_PARAMS) {
  ARGS;
  if (a.can_copy(a.no_transfer() && a.unswapped() && a.base == GL_RGB && src_format == GL_RGB &&
                 src_type == GL_UNSIGNED_BYTE_3_3_2)) {
    a.copy();
    return true;
  }
  return a.general_ubyte(GL_RGB, [](GLubyte *dst, const GLubyte *c) { dst[0] = vorn_texel::rgb332(c[0], c[1], c[2]); });
}

bool _vorn_store_image_al88(VORN_TEXSTORE_PARAMS) {
  ARGS;
  const bool rg = dst_format == VORN_FORMAT_RG88 || dst_format == VORN_FORMAT_RG88_REV;
  const bool rev = dst_format == VORN_FORMAT_AL88_REV || dst_format == VORN_FORMAT_RG88_REV;
  // The reversed formats never match, so they are always converted.
  const bool layout_match = dst_format == VORN_FORMAT_AL88
                                ? a.base == GL_LUMINANCE_ALPHA && src_format == GL_LUMINANCE_ALPHA
                                : dst_format == VORN_FORMAT_RG88 && a.base == src_format;
  if (a.can_copy(a.no_transfer() && a.unswapped() && src_type == GL_UNSIGNED_BYTE && layout_match)) {
    a.copy();
    return true;
  }
  if (a.ubyte_source()) {
    // Luminance is taken from the red channel, so both families share their first component and
    // differ only in the second.
    const GLubyte second = rg ? G : A;
    rev ? a.swizzle({second, R}) : a.swizzle({R, second});
    return true;
  }
  // The temporary image has the format's own two components, luminance and alpha or red and green,
  // so c[0] and c[1] serve both families.
  return a.general_ubyte(a.dst_base(), [rev](GLubyte *dst, const GLubyte *c) {
    dst[0] = rev ? c[1] : c[0];
    dst[1] = rev ? c[0] : c[1];
  });
}

namespace {

bool store_one_byte(const store_args &a) {
  if (a.can_copy(a.no_transfer() && a.unswapped() && a.base == a.src_format && a.src_type == GL_UNSIGNED_BYTE)) {
    a.copy();
    return true;
  }
  if (a.ubyte_source()) {
    // An alpha texel takes its byte from the alpha channel; the other one-byte formats take theirs
    // from red.
    a.swizzle({a.dst_format == VORN_FORMAT_A8 ? A : R});
    return true;
  }
  return a.general_ubyte(a.dst_base(), [](GLubyte *dst, const GLubyte *c) { dst[0] = c[0]; });
}

}  // namespace

bool _vorn_store_image_one_byte_channel(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_one_byte(a);
}

// sRGB texels are stored exactly as their linear twins store them.
bool _vorn_store_image_srgb8(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // Must be replaced before the store runs, because texel size and base format are both looked up
  // from this field.
  a.dst_format = VORN_FORMAT_RGB888;
  return store_three_bytes(a, true);
}
bool _vorn_store_image_srgba8(gl_context *ctx, GLuint dims, GLenum base_internal_format, gl_texel_format,
                              GLvoid *dst_addr, GLint dst_x, GLint dst_y, GLint dst_z, GLint dst_row_stride,
                              const GLuint *dst_slice_offsets, GLint src_width, GLint src_height, GLint src_depth,
                              GLenum src_format, GLenum src_type, const GLvoid *src_addr,
                              const gl_pixel_store_state *src_packing) {
  // The format argument is left unnamed and the linear format is passed instead, so the callee's
  // layout tests see a format they know.
  return _vorn_store_image_rgba8888(ctx, dims, base_internal_format, VORN_FORMAT_RGBA8888, dst_addr, dst_x, dst_y,
                                    dst_z, dst_row_stride, dst_slice_offsets, src_width, src_height, src_depth,
                                    src_format, src_type, src_addr, src_packing);
}
bool _vorn_store_image_sargb8(gl_context *ctx, GLuint dims, GLenum base_internal_format, gl_texel_format,
                              GLvoid *dst_addr, GLint dst_x, GLint dst_y, GLint dst_z, GLint dst_row_stride,
                              const GLuint *dst_slice_offsets, GLint src_width, GLint src_height, GLint src_depth,
                              GLenum src_format, GLenum src_type, const GLvoid *src_addr,
                              const gl_pixel_store_state *src_packing) {
  return _vorn_store_image_argb8888(ctx, dims, base_internal_format, VORN_FORMAT_ARGB8888, dst_addr, dst_x, dst_y,
                                    dst_z, dst_row_stride, dst_slice_offsets, src_width, src_height, src_depth,
                                    src_format, src_type, src_addr, src_packing);
}
bool _vorn_store_image_sl8(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // With the linear format in place, dst_base() and the swizzle choice follow the plain luminance
  // case.
  a.dst_format = VORN_FORMAT_L8;
  return store_one_byte(a);
}
bool _vorn_store_image_sla8(gl_context *ctx, GLuint dims, GLenum base_internal_format, gl_texel_format,
                            GLvoid *dst_addr, GLint dst_x, GLint dst_y, GLint dst_z, GLint dst_row_stride,
                            const GLuint *dst_slice_offsets, GLint src_width, GLint src_height, GLint src_depth,
                            GLenum src_format, GLenum src_type, const GLvoid *src_addr,
                            const gl_pixel_store_state *src_packing) {
  return _vorn_store_image_al88(ctx, dims, base_internal_format, VORN_FORMAT_AL88, dst_addr, dst_x, dst_y, dst_z,
                                dst_row_stride, dst_slice_offsets, src_width, src_height, src_depth, src_format,
                                src_type, src_addr, src_packing);
}

// ---- other colour formats ----

bool _vorn_store_image_al1616(VORN_TEXSTORE_PARAMS) {
  ARGS;
  const bool rev = dst_format == VORN_FORMAT_AL1616_REV || dst_format == VORN_FORMAT_RG1616_REV;
  const bool layout_match = dst_format == VORN_FORMAT_AL1616
                                ? a.base == GL_LUMINANCE_ALPHA && src_format == GL_LUMINANCE_ALPHA
                                : dst_format == VORN_FORMAT_RG1616 && a.base == src_format;
  if (a.can_copy(a.no_transfer() && a.unswapped() && src_type == GL_UNSIGNED_SHORT && layout_match)) {
    a.copy();
    return true;
  }
  return a.general_float([rev](GLubyte *dst, const GLfloat *c) {
    // The values are widened to 32 bits before the shift, since 0xFFFF << 16 does not fit a signed
    // int. Luminance 1.0 with alpha 0 gives 0x0000FFFF, or 0xFFFF0000 when reversed.
    const uint32_t first = unorm16(c[0]), second = unorm16(c[1]);
    put<uint32_t>(dst, rev ? first << 16 | second : second << 16 | first);
  });
}

namespace {

// Formats stored as n 16-bit components in memory order.
template <typename Convert>
bool store_16bit_components(const store_args &a, bool copy_ok, Convert convert) {
  if (a.can_copy(copy_ok)) {
    a.copy();
    return true;
  }
  // Derived from the texel size, so an 8-byte texel has four components. The format's base format
  // must supply at least that many values.
  const GLint n = GLint(a.texel_bytes() / 2);
  // The width of each write follows from what convert returns, which has to be a 16-bit type to
  // match the 2-byte step.
  return a.general_float([n, convert](GLubyte *dst, const GLfloat *c) {
    for (GLint i = 0; i < n; ++i)
      put(dst + 2 * i, convert(c[i]));
  });
}

}  // namespace

bool _vorn_store_image_r16(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_16bit_components(
      a, a.no_transfer() && a.unswapped() && src_format == GL_RED && a.base == GL_RED && src_type == GL_UNSIGNED_SHORT,
      unorm16);
}

bool _vorn_store_image_rgba_16(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_16bit_components(
      a,
      a.no_transfer() && a.unswapped() && src_format == GL_RGBA && a.base == GL_RGBA && src_type == GL_UNSIGNED_SHORT,
      unorm16);
}

bool _vorn_store_image_signed16(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // Only the four-component format may be copied; any other signed 16-bit format handled here is
  // converted through floats.
  return store_16bit_components(a,
                                dst_format == VORN_FORMAT_SIGNED_RGBA_16 && a.no_transfer() && a.unswapped() &&
                                    src_format == GL_RGBA && a.base == GL_RGBA && src_type == GL_SHORT,
                                snorm16);
}

bool _vorn_store_image_float32(VORN_TEXSTORE_PARAMS) {
  ARGS;
  if (a.can_copy(a.no_transfer() && a.unswapped() && a.base == src_format && src_type == GL_FLOAT)) {
    a.copy();
    return true;
  }
  const GLint n = _vorn_pixel_format_component_count(a.dst_base());
  // The floats are stored as they come from the temporary image, with no clamping at this point.
  return a.general_float([n](GLubyte *dst, const GLfloat *c) { memcpy(dst, c, size_t(n) * sizeof(GLfloat)); });
}

bool _vorn_store_image_float16(VORN_TEXSTORE_PARAMS) {
  ARGS;
  if (a.can_copy(a.no_transfer() && a.unswapped() && a.base == src_format && src_type == GL_HALF_FLOAT)) {
    a.copy();
    return true;
  }
  const GLint n = _vorn_pixel_format_component_count(a.dst_base());
  return a.general_float([n](GLubyte *dst, const GLfloat *c) {
    for (GLint i = 0; i < n; ++i)
      put<uint16_t>(dst + 2 * i, _vorn_half_from_float(c[i]));
  });
}

namespace {

// Signed integers from a float image without transfer operations.
template <typename T>
bool store_rgba_int(const store_args &a, GLenum copy_type) {
  // Transfer operations are not tested, because the conversion below passes 0 for them and so
  // ignores them too.
  if (a.can_copy(a.unswapped() && a.base == a.src_format && a.src_type == copy_type)) {
    a.copy();
    return true;
  }
  // The temporary image is always RGBA, whatever the base format, so four components can be read
  // for each texel.
  return a.general_float(GL_RGBA, 0, [](GLubyte *dst, const GLfloat *c) {
    for (int i = 0; i < 4; ++i)
      put<T>(dst + i * sizeof(T), T(to_int32(double(c[i]))));
  });
}

template <typename T>
bool store_rgba_uint(const store_args &a, GLenum copy_type) {
  if (a.can_copy(a.unswapped() && a.base == a.src_format && a.src_type == copy_type)) {
    a.copy();
    return true;
  }
  // Values too large for the component saturate: 300 becomes 255 in an 8-bit texel. The outer T
  // cast is needed because ~ works on a promoted int and would otherwise give -1 for the narrow
  // types.
  return a.general_uint([](GLubyte *dst, const GLuint *c) {
    for (int i = 0; i < 4; ++i)
      put<T>(dst + i * sizeof(T), T(std::min<GLuint>(c[i], T(~T(0)))));
  });
}

}  // namespace

bool _vorn_store_image_rgba_int8(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_rgba_int<int8_t>(a, GL_BYTE);
}
bool _vorn_store_image_rgba_int16(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_rgba_int<int16_t>(a, GL_SHORT);
}
bool _vorn_store_image_rgba_int32(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_rgba_int<int32_t>(a, GL_INT);
}
bool _vorn_store_image_rgba_uint8(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_rgba_uint<uint8_t>(a, GL_UNSIGNED_BYTE);
}
bool _vorn_store_image_rgba_uint16(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_rgba_uint<uint16_t>(a, GL_UNSIGNED_SHORT);
}
bool _vorn_store_image_rgba_uint32(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_rgba_uint<uint32_t>(a, GL_UNSIGNED_INT);
}

// ---- signed normalised formats ----

bool _vorn_store_image_signed_r8(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return a.general_float([](GLubyte *dst, const GLfloat *c) { dst[0] = snorm8(c[0]); });
}

bool _vorn_store_image_signed_rg88(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // Red goes into the high byte and green into the low one: red 1.0 with green 0 gives 0x7F00.
  return a.general_float(
      [](GLubyte *dst, const GLfloat *c) { put<uint16_t>(dst, uint16_t(snorm8(c[0]) << 8 | snorm8(c[1]))); });
}

bool _vorn_store_image_signed_rgbx8888(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // The unused channel is the lowest byte of the word and is filled with 0xFF.
  return a.general_float(
      [](GLubyte *dst, const GLfloat *c) { put<uint32_t>(dst, word(snorm8(c[0]), snorm8(c[1]), snorm8(c[2]), 0xFF)); });
}

bool _vorn_store_image_signed_rgba8888(VORN_TEXSTORE_PARAMS) {
  ARGS;
  const bool rev = dst_format == VORN_FORMAT_SIGNED_RGBA8888_REV;
  if (a.can_copy(a.no_transfer() && a.unswapped() && a.base == GL_RGBA && src_type == GL_BYTE &&
                 src_format == (rev ? GL_RGBA : GL_ABGR_EXT))) {
    a.copy();
    return true;
  }
  // The shared 8-bit tests accept unsigned types only, so GL_BYTE is checked here. The bytes are
  // only rearranged, which leaves signed values intact.
  if (a.no_transfer() && src_type == GL_BYTE && a.swizzlable()) {
    rev ? a.swizzle({R, G, B, A}) : a.swizzle({A, B, G, R});
    return true;
  }
  return a.general_float([rev](GLubyte *dst, const GLfloat *c) {
    const uint32_t r = snorm8(c[0]), g = snorm8(c[1]), b = snorm8(c[2]), al = snorm8(c[3]);
    put<uint32_t>(dst, rev ? word(al, b, g, r) : word(r, g, b, al));
  });
}

bool _vorn_store_image_dudv8(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // There is no size test, so this counts on a client pixel of exactly two bytes.
  if (src_type == GL_BYTE && a.unswapped()) {
    a.copy();
    return true;
  }
  if (src_type == GL_BYTE) {
    // Byte swapping does not change single bytes: the two pass as they are.
    store_args bytes = a;
    // Describes the pair as luminance and alpha so that the swizzle {R, A} picks the first and the
    // second byte in order. Changing a copy leaves the original arguments alone.
    bytes.src_format = GL_LUMINANCE_ALPHA;
    bytes.src_type = GL_UNSIGNED_BYTE;
    bytes.base = GL_LUMINANCE_ALPHA;
    bytes.swizzle({R, A});
    return true;
  }
  const GLint comps = _vorn_pixel_format_component_count(a.base);
  // Each factor is widened first so that the product is not computed in int.
  auto *temp =
      static_cast<GLbyte *>(malloc(size_t(src_width) * size_t(src_height) * size_t(src_depth) * size_t(comps)));
  if (!temp)
    return false;
  GLbyte *t = temp;
  for (GLint img = 0; img < src_depth; ++img)
    for (GLint row = 0; row < src_height; ++row) {
      // Every row is unpacked into its own stretch of the temporary buffer and copied out at once,
      // two bytes per texel, so the base format must have two components.
      _vorn_unpack_dudv_span_byte(ctx, GLuint(src_width), a.base, t, src_format, src_type, a.src_row(img, row),
                                  src_packing, 0);
      memcpy(a.dst_row(img, row), t, size_t(src_width) * 2);
      t += size_t(src_width) * size_t(comps);
    }
  free(temp);
  return true;
}

// ---- colour index and YCbCr ----

bool _vorn_store_image_ci8(VORN_TEXSTORE_PARAMS) {
  ARGS;
  if (a.can_copy(a.no_transfer() && src_format == GL_COLOR_INDEX && a.unswapped() && src_type == GL_UNSIGNED_BYTE)) {
    a.copy();
    return true;
  }
  // Indices are unpacked directly into the destination rows, with no temporary image and hence no
  // allocation that could fail.
  for (GLint img = 0; img < src_depth; ++img)
    for (GLint row = 0; row < src_height; ++row)
      _vorn_unpack_index_span(ctx, GLuint(src_width), GL_UNSIGNED_BYTE, a.dst_row(img, row), src_type,
                              a.src_row(img, row), src_packing, ctx->ImageTransferOps);
  return true;
}

bool _vorn_store_image_ycbcr(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // The copy is unconditional; any change of byte order is made afterwards in place.
  a.copy();
  const bool rev = dst_format == VORN_FORMAT_YCBCR_REV;
  // A reversed texel format, client byte swapping and the reversed client type each flip the order
  // once. The bytes are exchanged when an odd number of them hold, so a reversed format with
  // SwapBytes set needs nothing.
  if ((rev != bool(src_packing->SwapBytes)) != (src_type == GL_UNSIGNED_SHORT_8_8_REV_VORN)) {
    for (GLint img = 0; img < src_depth; ++img)
      for (GLint row = 0; row < src_height; ++row) {
        // This reads back what the copy just wrote, so the destination must be readable as well as
        // writable.
        GLubyte *dst = a.dst_row(img, row);
        for (GLint col = 0; col < src_width; ++col)
          put<uint16_t>(dst + 2 * col, swap16(get<uint16_t>(dst + 2 * col)));
      }
  }
  return true;
}

// ---- depth and stencil ----

namespace {

// Counted in texels. A buffer of this many GLuint takes 64 KiB of stack and one of bytes 16 KiB,
// so a larger value costs stack in each function that declares them.
constexpr GLint ROW_BUFFER = 16384;

// With scale 1 and bias 0 the depth values are unchanged, so a straight copy skips nothing.
bool default_depth_transfer(const store_args &a) {
  return a.ctx->Pixel.DepthScale == 1.0f && a.ctx->Pixel.DepthBias == 0.0f;
}

// Calls piece(img, row, first column, count, destination texels) over each
// row in pieces no wider than the row buffers.
template <typename Piece>
void each_row_piece(const store_args &a, Piece piece) {
  // A row of 40000 texels is handed over as 16384, 16384 and 7232. An empty dimension makes no
  // calls at all.
  for (GLint img = 0; img < a.depth; ++img)
    for (GLint row = 0; row < a.height; ++row)
      for (GLint col = 0; col < a.width; col += ROW_BUFFER)
        piece(a.src_pixel(img, row, col), GLuint(std::min(ROW_BUFFER, a.width - col)),
              a.dst_row(img, row) + size_t(col) * a.texel_bytes());
}

// max is the largest integer depth of the target format, for example 0xFFFFFF for 24 bits.
void unpack_depth(const store_args &a, GLuint n, GLenum dst_type, void *dst, GLuint max, const GLubyte *src) {
  _vorn_unpack_depth_span(a.ctx, n, dst_type, dst, max, a.src_type, src, a.packing);
}
// Always yields one byte per value and passes the context's transfer operations on to the
// unpacking.
void unpack_stencil(const store_args &a, GLuint n, GLubyte *dst, const GLubyte *src) {
  _vorn_unpack_stencil_span(a.ctx, n, GL_UNSIGNED_BYTE, dst, a.src_type, src, a.packing, a.ctx->ImageTransferOps);
}

// Depth into a 32-bit word kept partly: texel = (old & keep) | depth << shift.
void merge_depth(const store_args &a, uint32_t keep, unsigned shift) {
  // Depth needs a buffer of its own because the old texels must still be readable when the two are
  // combined.
  GLuint depth[ROW_BUFFER];
  // keep and the shifted depth must not overlap. With keep 0xFF and shift 8, old 0x11223344 and
  // depth 0xABCDEF give 0xABCDEF44.
  each_row_piece(a, [&](const GLubyte *src, GLuint n, GLubyte *dst) {
    unpack_depth(a, n, GL_UNSIGNED_INT, depth, 0xFFFFFF, src);
    for (GLuint i = 0; i < n; ++i)
      put<uint32_t>(dst + 4 * i, (get<uint32_t>(dst + 4 * i) & keep) | depth[i] << shift);
  });
}
void merge_stencil(const store_args &a, uint32_t keep, unsigned shift) {
  GLubyte stencil[ROW_BUFFER];
  // The stencil byte is widened before the shift, as 0x80 << 24 would not fit a signed int. With
  // keep 0xFFFFFF and shift 24, old 0xFF123456 and stencil 0x80 give 0x80123456.
  each_row_piece(a, [&](const GLubyte *src, GLuint n, GLubyte *dst) {
    unpack_stencil(a, n, stencil, src);
    for (GLuint i = 0; i < n; ++i)
      put<uint32_t>(dst + 4 * i, (get<uint32_t>(dst + 4 * i) & keep) | uint32_t(stencil[i]) << shift);
  });
}

bool store_depth(const store_args &a, GLenum copy_type, GLenum unpack_type, GLuint max, unsigned shift) {
  // A copy_type of 0 switches the copy off for formats that have no matching client type.
  if (a.can_copy(copy_type && default_depth_transfer(a) && a.base == GL_DEPTH_COMPONENT && a.unswapped() &&
                 a.src_type == copy_type && a.src_format == GL_DEPTH_COMPONENT)) {
    a.copy();
    return true;
  }
  // Unpacks straight into the destination and then shifts in place. A nonzero shift is only valid
  // for 32-bit texels, since the loop works on four-byte words.
  each_row_piece(a, [&](const GLubyte *src, GLuint n, GLubyte *dst) {
    unpack_depth(a, n, unpack_type, dst, max, src);
    if (shift)
      for (GLuint i = 0; i < n; ++i)
        put<uint32_t>(dst + 4 * i, get<uint32_t>(dst + 4 * i) << shift);
  });
  return true;
}

}  // namespace

bool _vorn_store_image_z32(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_depth(a, GL_UNSIGNED_INT, GL_UNSIGNED_INT, 0xFFFFFFFF, 0);
}
bool _vorn_store_image_z16(VORN_TEXSTORE_PARAMS) {
  ARGS;
  return store_depth(a, GL_UNSIGNED_SHORT, GL_UNSIGNED_SHORT, 0xFFFF, 0);
}
bool _vorn_store_image_x8_z24(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // A GL_UNSIGNED_INT client pixel has the right size but spreads depth over all 32 bits, so no
  // copy type is given.
  return store_depth(a, 0, GL_UNSIGNED_INT, 0xFFFFFF, 0);
}
bool _vorn_store_image_z24_x8(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // Depth ends up in the upper 24 bits: the largest value 0xFFFFFF becomes 0xFFFFFF00, leaving the
  // low byte zero.
  return store_depth(a, 0, GL_UNSIGNED_INT, 0xFFFFFF, 8);
}

bool _vorn_store_image_z24_s8(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // An upload of depth alone must leave the stencil in the low byte as it was, so it is merged
  // instead of stored.
  if (src_format == GL_DEPTH_COMPONENT) {
    merge_depth(a, 0xFF, 8);
    return true;
  }
  // The counterpart: only the low byte is replaced and the 24 depth bits survive.
  if (src_format == GL_STENCIL_INDEX) {
    merge_stencil(a, 0xFFFFFF00, 0);
    return true;
  }
  if (a.can_copy(default_depth_transfer(a) && a.unswapped())) {
    a.copy();
    return true;
  }
  GLuint depth[ROW_BUFFER];
  GLubyte stencil[ROW_BUFFER];
  // Both parts are at hand, so whole words are written without reading the old ones: depth
  // 0x123456 and stencil 0x78 give 0x12345678.
  each_row_piece(a, [&](const GLubyte *src, GLuint n, GLubyte *dst) {
    unpack_depth(a, n, GL_UNSIGNED_INT, depth, 0xFFFFFF, src);
    unpack_stencil(a, n, stencil, src);
    for (GLuint i = 0; i < n; ++i)
      put<uint32_t>(dst + 4 * i, depth[i] << 8 | stencil[i]);
  });
  return true;
}

bool _vorn_store_image_s8_z24(VORN_TEXSTORE_PARAMS) {
  ARGS;
  // Stencil is the top byte in this layout, so that is the part kept when only depth arrives.
  if (src_format == GL_DEPTH_COMPONENT) {
    merge_depth(a, 0xFF000000, 0);
    return true;
  }
  // Depth goes first because it overwrites the whole word. The stencil merge then keeps those 24
  // bits; in the reverse order the stencil would be lost.
  if (src_format != GL_STENCIL_INDEX)
    each_row_piece(a, [&](const GLubyte *src, GLuint n, GLubyte *dst) {
      unpack_depth(a, n, GL_UNSIGNED_INT, dst, 0xFFFFFF, src);
    });
  // Also the whole job for a stencil-only source, which skips the depth pass and so keeps the
  // depth already stored.
  merge_stencil(a, 0xFFFFFF, 24);
  return true;
}

bool _vorn_store_image_s8(VORN_TEXSTORE_PARAMS) {
  ARGS;
  if (a.can_copy(a.no_transfer() && a.base == src_format && a.unswapped() && src_type == GL_UNSIGNED_BYTE)) {
    a.copy();
    return true;
  }
  GLubyte stencil[ROW_BUFFER];
  // Values pass through the row buffer and are then copied out. The count n serves as the byte
  // count because a texel is one byte.
  each_row_piece(a, [&](const GLubyte *src, GLuint n, GLubyte *dst) {
    unpack_stencil(a, n, stencil, src);
    memcpy(dst, stencil, n);
  });
  return true;
}

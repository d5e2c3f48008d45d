// Unpacking and packing of client pixel spans.
//
// Client memory is read and written through memcpy-sized loads and stores:
// application pointers and pixel-buffer offsets carry no alignment promise.
#include "main/pack.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "main/byte_swizzle.h"
#include "main/context.h"
#include "main/enums.h"
#include "main/errors.h"
#include "util/imports.h"
#include "main/pixeltransfer.h"

namespace {

// ---- helpers ----

constexpr char kWhere[] = "main/pack";

// The array memory comes from malloc, so it has to go back through free rather than delete[]. The
// same holds for a pointer handed out with release(): whoever receives it must free it.
struct free_deleter {
  void operator()(void *p) const { std::free(p); }
};
template <typename T>
using buffer = std::unique_ptr<T[], free_deleter>;

// Null on failure or when the size does not fit.
template <typename T>
buffer<T> allocate(size_t count) {
  size_t bytes;
  // The byte count is checked while it is being computed. A product that wrapped would allocate a
  // small block that the callers' loops then overrun.
  if (__builtin_mul_overflow(count, sizeof(T), &bytes))
    return nullptr;
  // malloc may return null for zero bytes, and callers take null as out of memory. Asking for at
  // least one byte lets an empty span succeed with a pointer that is simply not read.
  return buffer<T>(static_cast<T *>(std::malloc(bytes ? bytes : 1)));
}

// Both shifts work on the value promoted to int, and the cast drops what rises above bit 15:
// 0x1234 gives 0x12 | 0x123400 = 0x123412, cut to 0x3412.
inline uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// Element i of a client array, byte-swapped first when asked (2- and 4-byte
// elements only).
template <typename T>
inline T load(const void *base, size_t i, bool swap = false) {
  // The index counts elements, not bytes, and is scaled in size_t. The pointer stays a byte
  // pointer because the address may be odd; turning it into a T pointer would promise an alignment
  // nobody gives.
  const auto *p = static_cast<const GLubyte *>(base) + i * sizeof(T);
  // A single byte has no byte order, so swap is ignored here. Callers can therefore pass the
  // SwapBytes state without looking at the element size.
  if constexpr (sizeof(T) == 1) {
    T v;
    std::memcpy(&v, p, 1);
    return v;
  } else if constexpr (sizeof(T) == 2) {
    uint16_t bits;
    std::memcpy(&bits, p, 2);
    // The swap is done on the integer image and the result is reinterpreted last. A float in
    // foreign byte order thus does not exist as a floating-point value, whose bits could change if
    // it happened to look like a NaN.
    return std::bit_cast<T>(swap ? swap16(bits) : bits);
  } else {
    // Eight-byte elements stop compilation here instead of being read as half a value.
    static_assert(sizeof(T) == 4);
    uint32_t bits;
    std::memcpy(&bits, p, 4);
    return std::bit_cast<T>(swap ? __builtin_bswap32(bits) : bits);
  }
}

// The writing twin of load. Callers name T explicitly, since T and not the width of the value they
// computed decides how many bytes are stored and how far apart the elements lie. The swap again
// works on the integer image just before the bytes are written.
template <typename T>
inline void put(void *base, size_t i, T v, bool swap = false) {
  auto *p = static_cast<GLubyte *>(base) + i * sizeof(T);
  if constexpr (sizeof(T) == 1) {
    std::memcpy(p, &v, 1);
  } else if constexpr (sizeof(T) == 2) {
    const uint16_t bits = std::bit_cast<uint16_t>(v);
    const uint16_t out = swap ? swap16(bits) : bits;
    std::memcpy(p, &out, 2);
  } else {
    static_assert(sizeof(T) == 4);
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    const uint32_t out = swap ? __builtin_bswap32(bits) : bits;
    std::memcpy(p, &out, 4);
  }
}

// Truncation toward zero. Values outside the target range saturate and NaN
// gives 0, where a bare conversion would be undefined.
inline int64_t trunc64(double v) {
  // Both tests are false for NaN, which then falls through to 0 below. The lower limit itself also
  // fails the strict test, but the fallback returns INT64_MIN, which is the same number.
  if (v > -9223372036854775808.0 && v < 9223372036854775808.0)
    return static_cast<int64_t>(v);
  return v > 0 ? INT64_MAX : (v < 0 ? INT64_MIN : 0);
}

inline int32_t trunc32(double v) {
  // The limits lie one beyond the int32_t range because truncation pulls values inwards:
  // -2147483648.5 still becomes -2147483648, a valid result. A double holds both limits exactly,
  // which a float would not.
  if (v > -2147483649.0 && v < 2147483648.0)
    return static_cast<int32_t>(v);
  return v > 0 ? INT32_MAX : (v < 0 ? INT32_MIN : 0);
}

// There is a test at the upper end only, so a negative value would wrap modulo 2^32. Both users
// check for v >= 0 before they truncate and call this.
inline GLuint saturate_u32(int64_t v) {
  return v > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<GLuint>(v);
}

// Adds 0.5 to a non-negative value (subtracts it from a negative one) and
// truncates.
inline int64_t round_half_away(GLfloat v) { return trunc64(v >= 0.0f ? v + 0.5f : v - 0.5f); }

// A NaN fails v > lo and comes out as lo. The order of the two comparisons carries that guarantee,
// which the depth, integer and byte stores rely on, so keep it when rewriting this with min and
// max.
inline GLfloat clamp_to(GLfloat v, GLfloat lo, GLfloat hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// f in [0, 1] to a byte, rounding to nearest with ties to even: the sum puts
// f x 255 in the low mantissa bits.
inline GLubyte float_to_chan(GLfloat f) {
  // Near 32768 neighbouring floats are 1/256 apart, so adding f x 255/256 rounds f x 255 to a
  // whole number of such steps, and the low byte is that number. For f = 1 it is 255; for f = 0.5
  // the 127.5 steps tie and go to the even 128. A value outside [0, 1] would wrap, so callers must
  // clamp first.
  const GLfloat biased = f * (255.0f / 256.0f) + 32768.0f;
  return static_cast<GLubyte>(std::bit_cast<uint32_t>(biased));
}

// ---- packed pixel layouts ----

// Fields c1 .. c4 of one packed element; a width of 0 marks the missing
// fourth field of the 3-component types (always 1).
struct packed_layout {
  GLenum type;
  uint8_t bytes;
  // Position of the field's lowest bit in the word once it is in host byte order. In
  // GL_UNSIGNED_SHORT_5_6_5 c1 has shift 11 and width 5, so (word >> 11) & 31 extracts it.
  uint8_t shift[4];
  uint8_t width[4];
};

// The plain types put c1 in the highest bits, the _REV types in the lowest. Which colour c1 is
// depends on the format, not on this table: GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV has blue as
// c1, in bits 0 to 7.
constexpr packed_layout packed_layouts[] = {
    {GL_UNSIGNED_BYTE_3_3_2, 1, {5, 2, 0, 0}, {3, 3, 2, 0}},
    {GL_UNSIGNED_BYTE_2_3_3_REV, 1, {0, 3, 6, 0}, {3, 3, 2, 0}},
    {GL_UNSIGNED_SHORT_5_6_5, 2, {11, 5, 0, 0}, {5, 6, 5, 0}},
    {GL_UNSIGNED_SHORT_5_6_5_REV, 2, {0, 5, 11, 0}, {5, 6, 5, 0}},
    {GL_UNSIGNED_SHORT_4_4_4_4, 2, {12, 8, 4, 0}, {4, 4, 4, 4}},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, {0, 4, 8, 12}, {4, 4, 4, 4}},
    {GL_UNSIGNED_SHORT_5_5_5_1, 2, {11, 6, 1, 0}, {5, 5, 5, 1}},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, {0, 5, 10, 15}, {5, 5, 5, 1}},
    {GL_UNSIGNED_INT_8_8_8_8, 4, {24, 16, 8, 0}, {8, 8, 8, 8}},
    {GL_UNSIGNED_INT_8_8_8_8_REV, 4, {0, 8, 16, 24}, {8, 8, 8, 8}},
    {GL_UNSIGNED_INT_10_10_10_2, 4, {22, 12, 2, 0}, {10, 10, 10, 2}},
    {GL_UNSIGNED_INT_2_10_10_10_REV, 4, {0, 10, 20, 30}, {10, 10, 10, 2}},
};

// Null doubles as the answer "not a packed type". The component readers ask after their switch
// over plain types has found nothing, while the colour packer asks first and takes the plain path
// on null.
const packed_layout *find_packed_layout(GLenum type) {
  for (const packed_layout &l : packed_layouts)
    if (l.type == type)
      return &l;
  return nullptr;
}

// A width of 0 gives 0, which makes a missing field contribute no bits. Widths in the table go up
// to 10, well below the 32 at which the shift would be undefined.
inline uint32_t field_max(uint8_t width) { return (1u << width) - 1u; }

// The swap covers the whole word, not single fields, so that afterwards the shifts of the layout
// table apply unchanged. One-byte types have nothing to swap.
inline uint32_t load_packed(const packed_layout &l, const void *src, size_t i, bool swap) {
  switch (l.bytes) {
  case 1: return load<GLubyte>(src, i);
  case 2: return load<GLushort>(src, i, swap);
  default: return load<GLuint>(src, i, swap);
  }
}

// ---- source reading ----

struct component_mapping {
  // element[c] is the place of channel c inside one client pixel, or -1 if the format has no such
  // channel. Several channels may share a place: in GL_LUMINANCE red, green and blue are all 0.
  GLint element[4];  // R, G, B, A
  // slot[k] is the channel that packed field k + 1 feeds. A negative slot[0] marks a format that
  // cannot be combined with a packed type, and the readers must test it before using the slots as
  // indexes.
  GLint slot[4];     // of c1 .. c4
  GLint comps;       // elements per pixel of a plain type
};

// The pixel stride is derived from the mapping: it is the highest element used plus one.
// GL_LUMINANCE_ALPHA, with elements 0, 0, 0, 1, gives 2 and GL_GREEN gives 1. On false *m holds no
// usable values.
bool lookup_mapping(GLenum format, component_mapping *m) {
  if (!get_component_mapping(format, &m->element[0], &m->element[1], &m->element[2], &m->element[3], &m->slot[0],
                             &m->slot[1], &m->slot[2], &m->slot[3]))
    return false;
  m->comps = 0;
  for (GLint e : m->element)
    if (e + 1 > m->comps)
      m->comps = e + 1;
  return true;
}

// Expands client pixels of any component count to four channels, converting what is present and
// filling in what is not. For GL_BGR pixel 1 starts at element 3, so red is read from element 5,
// green from 4 and blue from 3, and alpha becomes missing_alpha. The element type Elem fixes both
// the load width and the input of conv.
template <typename Value, typename Elem, typename Conv>
void read_plain(GLuint n, Value rgba[][4], const component_mapping &m, const void *src, bool swap, Conv conv,
                Value missing_alpha) {
  const Value fill[4] = {Value(0), Value(0), Value(0), missing_alpha};
  const GLint comps = m.comps;
  for (GLuint i = 0; i < n; ++i) {
    const size_t first = static_cast<size_t>(i) * comps;
    for (int c = 0; c < 4; ++c) {
      const GLint e = m.element[c];
      rgba[i][c] = e < 0 ? fill[c] : conv(load<Elem>(src, first + e, swap));
    }
  }
}

// Plain components as floats: integer formats keep the values (a missing
// alpha is the type's largest), the others are normalised.
template <typename Elem, typename Normalise>
bool read_float_plain(GLuint n, GLfloat rgba[][4], const component_mapping &m, const void *src, bool swap, bool integer,
                      GLfloat integer_alpha, Normalise normalise) {
  // The two branches differ in the conversion and in the value of a missing alpha, which must
  // match it in scale: full opacity is integer_alpha among raw values but 1.0 among normalised
  // ones.
  if (integer)
    read_plain<GLfloat, Elem>(
        n, rgba, m, src, swap, [](Elem v) { return static_cast<GLfloat>(v); }, integer_alpha);
  else
    read_plain<GLfloat, Elem>(n, rgba, m, src, swap, normalise, 1.0f);
  // There is nothing that can fail here; the constant lets the type switch of the caller return
  // this call directly.
  return true;
}

// Splits each word into its fields and scatters them by slot. The factor is where float and
// integer callers part: the reciprocal of the field's maximum normalises, 1 keeps the raw value.
// The slots must not be negative, which the callers check beforehand.
template <typename Value>
void read_packed(GLuint n, Value rgba[][4], const component_mapping &m, const packed_layout &l, const void *src,
                 bool swap, const Value factor[4]) {
  for (GLuint i = 0; i < n; ++i) {
    const uint32_t word = load_packed(l, src, i, swap);
    for (int k = 0; k < 4; ++k) {
      // A field of width 0 is the absent alpha of a three-field type and reads as 1, in the
      // integer case too. With GL_RGB and 5_6_5 the slots are 0, 1, 2, 3, so this 1 lands in
      // alpha.
      Value v;
      if (l.width[k] == 0)
        v = Value(1);
      else
        v = static_cast<Value>((word >> l.shift[k]) & field_max(l.width[k])) * factor[k];
      rgba[i][m.slot[k]] = v;
    }
  }
}

// The signed normalisations: 0 stays 0, otherwise (2v + 1) / (2^bits - 1).
inline GLfloat byte_to_float(GLbyte v) { return v == 0 ? 0.0f : (2.0f * v + 1.0f) * (1.0f / 255.0f); }
// At the ends of the range the numerator is -65535 for -32768 and 65535 for 32767, which spreads
// the values evenly over [-1, 1]. The formula alone would turn 0 into 1/65535, hence the separate
// test.
inline GLfloat short_to_float(GLshort v) { return v == 0 ? 0.0f : (2.0f * v + 1.0f) * (1.0f / 65535.0f); }
inline GLfloat ushort_to_float(GLushort v) { return v * (1.0f / 65535.0f); }
// The product is formed in double because a float has too few mantissa bits for a 32-bit integer.
// Rounding to float then happens once, at the end.
inline GLfloat uint_to_float(GLuint v) { return static_cast<GLfloat>(v * (1.0 / 4294967295.0)); }
// Here 0 is not set apart: it gives 1 / 4294967294, a tiny positive number. The sum 2v + 1 is
// formed in float, so for large v the 1 is lost in rounding; only the division is carried out in
// double.
inline GLfloat int_to_float(GLint v) {
  return static_cast<GLfloat>(static_cast<double>(2.0f * static_cast<GLfloat>(v) + 1.0f) * (1.0 / 4294967294.0));
}

// ---- destination writing ----

template <typename Value, typename Dst, typename Conv>
void write_dst_format(const char *function, GLuint n, GLenum dst_format, Dst *dest, const Value rgba[][4], Conv conv) {
  // The number of elements per destination pixel, and so the stride of the stores below. Channels
  // are written one at a time across the whole span, each at its own offset inside that stride.
  const GLint comps = _vorn_pixel_format_component_count(dst_format);
  VORN_CHECK(comps > 0, kWhere, 0, function, "dstComponents > 0");
  GLint pos[4], l_dst, i_dst;
  // Luminance and intensity come back apart from the four colour channels. For GL_LUMINANCE_ALPHA
  // the loop below finds alpha alone, at offset 1, and the luminance store further down supplies
  // offset 0.
  get_component_indexes(dst_format, &pos[0], &pos[1], &pos[2], &pos[3], &l_dst, &i_dst);
  for (int c = 0; c < 4; ++c) {
    if (pos[c] < 0)
      continue;
    for (GLuint i = 0; i < n; ++i)
      dest[static_cast<size_t>(i) * comps + pos[c]] = conv(rgba[i][c]);
  }
  // Intensity and luminance both take the red channel as it stands, with no sum over the channels.
  // Packing is different: _vorn_pack_rgba_span_float adds red, green and blue.
  if (i_dst >= 0) {
    VORN_CHECK(i_dst == 0, kWhere, 0, function, "iDst == 0");
    VORN_CHECK(comps == 1, kWhere, 0, function, "dstComponents == 1");
    for (GLuint i = 0; i < n; ++i)
      dest[i] = conv(rgba[i][0]);
  }
  if (l_dst >= 0) {
    VORN_CHECK(l_dst == 0, kWhere, 0, function, "lDst == 0");
    for (GLuint i = 0; i < n; ++i)
      dest[static_cast<size_t>(i) * comps] = conv(rgba[i][0]);
  }
}

// Steps shared by the float and 8-bit unpackers: fill the working RGBA, or,
// for a colour-index destination, the transferred indices.
enum class working_fill { failed, rgba, indexes };

// On indexes the result is in *indexes and has already been through its transfer operations; on
// rgba it is in rgba and the operations left in *transfer_ops are still to be applied. The caller
// must therefore go on with the changed *transfer_ops, not with a copy taken earlier. On failed an
// error has been reported and neither output may be read.
working_fill fill_working(gl_context *ctx, GLuint n, GLfloat rgba[][4], buffer<GLuint> *indexes, GLenum dst_format,
                          GLenum src_format, GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack,
                          GLbitfield *transfer_ops) {
  if (src_format != GL_COLOR_INDEX)
    return _vorn_read_float_rgba_components(n, rgba, src_format, src_type, source, unpack->SwapBytes)
               ? working_fill::rgba
               : working_fill::failed;
  *indexes = allocate<GLuint>(n);
  if (!*indexes) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "pixel unpacking");
    return working_fill::failed;
  }
  GLuint *idx = indexes->get();
  extract_uint_indexes(n, idx, src_format, src_type, source, unpack);
  // An index destination needs no colours, so the index operations are run here in full and the
  // colour steps of the caller are skipped.
  if (dst_format == GL_COLOR_INDEX) {
    _vorn_index_span_transfer_ops(ctx, *transfer_ops, n, idx);
    return working_fill::indexes;
  }
  // Shift and offset change which map entry is looked up, so they must come before the conversion
  // to colour.
  if (*transfer_ops & TRANSFER_SHIFT_OFFSET_BIT)
    _vorn_index_span_shift_offset(ctx, n, idx);
  // The index maps yield finished colours. Scale, bias and colour maps are then struck from the
  // caller's operations, or they would be applied on top of the lookup.
  _vorn_map_index_to_rgba_float(ctx, n, idx, rgba);
  *transfer_ops &= ~(TRANSFER_SCALE_BIAS_BIT | TRANSFER_MAP_COLOR_BIT);
  return working_fill::rgba;
}

// Byte sources of normalised formats without transfer operations: the float
// path would give back exactly the source bytes, so they are moved as bytes.
bool is_plain_color_format(GLenum format) {
  // Integer, DUDV and colour-index formats fall to the default and take the general path. Each
  // format accepted here must have a row in client_component_layouts, because swizzle_ubyte_span
  // looks it up without testing the result.
  switch (format) {
  case GL_RED:
  case GL_GREEN:
  case GL_BLUE:
  case GL_ALPHA:
  case GL_LUMINANCE:
  case GL_LUMINANCE_ALPHA:
  case GL_INTENSITY:
  case GL_RG:
  case GL_RGB:
  case GL_RGBA:
  case GL_BGR:
  case GL_BGRA:
  case GL_ABGR_EXT: return true;
  default: return false;
  }
}

// DstComps is a template argument so that the inner loop has a fixed length. A from entry of 0 or
// more names a byte of the source pixel; a negative one stores the fill byte instead.
template <int DstComps>
void swizzle_bytes(GLuint n, GLubyte *dest, const GLubyte *src, GLint src_comps, const GLint from_in[4],
                   const GLubyte fill_in[4]) {
  // Local copies: the byte stores below could otherwise alias them.
  GLint from[DstComps];
  GLubyte fill[DstComps];
  for (int k = 0; k < DstComps; ++k) {
    from[k] = from_in[k];
    fill[k] = fill_in[k];
  }
  const size_t stride = static_cast<size_t>(src_comps);
  GLuint i = 0;
  if constexpr (DstComps == 4) {
    const int8_t f[4] = {static_cast<int8_t>(from[0]), static_cast<int8_t>(from[1]), static_cast<int8_t>(from[2]),
                         static_cast<int8_t>(from[3])};
    // The helper returns how many leading pixels it has written. Both pointers advance by that
    // many, and the scalar loop below finishes the rest, or does the whole span if the count is 0.
    i = static_cast<GLuint>(vorn_swizzle::to_4x8(dest, src, n, static_cast<unsigned>(src_comps), f, fill));
    src += i * stride;
    dest += static_cast<size_t>(i) * DstComps;
  }
  for (; i < n; ++i, src += stride, dest += DstComps)
    for (int k = 0; k < DstComps; ++k)
      dest[k] = from[k] >= 0 ? src[from[k]] : fill[k];
}

void swizzle_ubyte_span(GLuint n, GLenum dst_format, GLubyte dest[], GLenum src_format, const GLubyte *src) {
  component_mapping m;
  // The result is not tested because callers let through only formats that is_plain_color_format
  // accepts, and those all have a row in the mapping table.
  lookup_mapping(src_format, &m);
  const GLint dst_comps = _vorn_pixel_format_component_count(dst_format);
  VORN_CHECK(dst_comps > 0, kWhere, 0, "_vorn_unpack_color_span_chan", "dstComponents > 0");
  GLint pos[6];
  get_component_indexes(dst_format, &pos[0], &pos[1], &pos[2], &pos[3], &pos[4], &pos[5]);
  // For each destination element: the source element it copies, or -1 and
  // the value of a channel the source lacks (luminance and intensity take
  // red, as the float path does).
  GLint from[4] = {-1, -1, -1, -1};
  GLubyte fill[4] = {0, 0, 0, 0};
  // Turns "channel to position" into "position to source byte". From GL_RGB to GL_BGRA the
  // positions are 2, 1, 0, 3, so from becomes 2, 1, 0, -1 and fill[3] is 255. Entries 4 and 5 are
  // luminance and intensity, which stand in for channel 0.
  for (int c = 0; c < 6; ++c) {
    if (pos[c] < 0)
      continue;
    const int channel = c < 4 ? c : 0;
    from[pos[c]] = m.element[channel];
    fill[pos[c]] = channel == 3 ? 255 : 0;
  }
  // Picks the instance whose inner loop matches the destination pixel size. The default is the
  // four-component one, the largest size that from and fill have room for.
  switch (dst_comps) {
  case 1: return swizzle_bytes<1>(n, dest, src, m.comps, from, fill);
  case 2: return swizzle_bytes<2>(n, dest, src, m.comps, from, fill);
  case 3: return swizzle_bytes<3>(n, dest, src, m.comps, from, fill);
  default: return swizzle_bytes<4>(n, dest, src, m.comps, from, fill);
  }
}

// Normalised bytes to floats exactly as the table gives them: i x (1/255)
// in single precision, which SSE2 computes the same way four at a time.
void bytes_to_unit_floats(size_t count, const GLubyte *src, GLfloat *dest) {
  size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  uint32_t recip_bits = 0x3B808081;  // the table's 1/255
  float recip;
  std::memcpy(&recip, &recip_bits, sizeof recip);
  const __m128 scale = _mm_set1_ps(recip);
  const __m128i zero = _mm_setzero_si128();
  // Sixteen bytes are widened to 16 and then 32 bits by interleaving them with zeros, which is
  // zero extension on this little-endian target, and come out as four groups of four floats. The
  // loads and stores are the unaligned kind, since neither pointer is promised to be aligned.
  for (; i + 16 <= count; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
    const __m128i w[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero), _mm_unpacklo_epi16(hi, zero),
                          _mm_unpackhi_epi16(hi, zero)};
    for (int k = 0; k < 4; ++k)
      _mm_storeu_ps(dest + i + 4 * k, _mm_mul_ps(_mm_cvtepi32_ps(w[k]), scale));
  }
#endif
  // Takes the last 0 to 15 values, or the whole span without SSE2. The table and the
  // multiplication must agree bit for bit, or the result for a byte would depend on its place in
  // the span.
  for (; i < count; ++i)
    dest[i] = _vorn_ubyte_float_lut[src[i]];
}

// Byte sources of normalised formats without transfer operations unpacked
// to floats: the byte swizzle gives the destination layout (missing alpha
// as 255, which the table turns into exactly 1.0), then each byte becomes
// its float. The clamp such spans may ask for never changes a value.
void unpack_ubyte_span_to_float(GLuint n, GLenum dst_format, GLfloat dest[], GLenum src_format, const GLubyte *src) {
  // Work goes in blocks of 512 pixels so that the intermediate bytes fit a fixed 2048-byte stack
  // array. The path therefore needs no heap memory and has no out-of-memory case.
  constexpr GLuint kChunk = 512;
  alignas(16) GLubyte bytes[kChunk * 4];
  const size_t src_comps = static_cast<size_t>(_vorn_pixel_format_component_count(src_format));
  const size_t dst_comps = static_cast<size_t>(_vorn_pixel_format_component_count(dst_format));
  for (GLuint done = 0; done < n;) {
    const GLuint count = std::min(kChunk, n - done);
    const GLubyte *from = src + done * src_comps;
    // With equal formats the bytes are already in destination order, so the swizzle into the stack
    // array is skipped and the floats are made straight from the client data.
    if (src_format == dst_format) {
      bytes_to_unit_floats(count * dst_comps, from, dest + done * dst_comps);
    } else {
      swizzle_ubyte_span(count, dst_format, bytes, src_format, from);
      bytes_to_unit_floats(count * dst_comps, bytes, dest + done * dst_comps);
    }
    done += count;
  }
}

}  // namespace

// ---- colour unpacking ----

namespace {

// Per client format: the position of red, green, blue and alpha in a client
// pixel (-1: absent), and the component slots of the four-channel swizzle
// (-1 when the format has none).
struct client_component_layout {
  GLenum format;
  GLint rgba[4];
  GLint slots[4];
};

// Formats with one channel, and luminance and intensity formats, have no slots, so a packed type
// is refused for them. Luminance repeats element 0 over red, green and blue, and intensity over
// alpha as well. A format needs a row here before any of the component readers can accept it.
constexpr client_component_layout client_component_layouts[] = {
    {GL_RED, {0, -1, -1, -1}, {-1, -1, -1, -1}},
    {GL_RED_INTEGER, {0, -1, -1, -1}, {-1, -1, -1, -1}},
    {GL_GREEN, {-1, 0, -1, -1}, {-1, -1, -1, -1}},
    {GL_GREEN_INTEGER, {-1, 0, -1, -1}, {-1, -1, -1, -1}},
    {GL_BLUE, {-1, -1, 0, -1}, {-1, -1, -1, -1}},
    {GL_BLUE_INTEGER, {-1, -1, 0, -1}, {-1, -1, -1, -1}},
    {GL_ALPHA, {-1, -1, -1, 0}, {-1, -1, -1, -1}},
    {GL_ALPHA_INTEGER, {-1, -1, -1, 0}, {-1, -1, -1, -1}},
    {GL_LUMINANCE, {0, 0, 0, -1}, {-1, -1, -1, -1}},
    {GL_LUMINANCE_INTEGER_EXT, {0, 0, 0, -1}, {-1, -1, -1, -1}},
    {GL_LUMINANCE_ALPHA, {0, 0, 0, 1}, {-1, -1, -1, -1}},
    {GL_LUMINANCE_ALPHA_INTEGER_EXT, {0, 0, 0, 1}, {-1, -1, -1, -1}},
    {GL_INTENSITY, {0, 0, 0, 0}, {-1, -1, -1, -1}},
    {GL_RG, {0, 1, -1, -1}, {0, 1, 2, 3}},
    {GL_RG_INTEGER, {0, 1, -1, -1}, {0, 1, 2, 3}},
    {GL_RGB, {0, 1, 2, -1}, {0, 1, 2, 3}},
    {GL_RGB_INTEGER, {0, 1, 2, -1}, {0, 1, 2, 3}},
    {GL_RGBA, {0, 1, 2, 3}, {0, 1, 2, 3}},
    {GL_RGBA_INTEGER, {0, 1, 2, 3}, {0, 1, 2, 3}},
    {GL_BGR, {2, 1, 0, -1}, {2, 1, 0, 3}},
    {GL_BGR_INTEGER, {2, 1, 0, -1}, {2, 1, 0, 3}},
    {GL_BGRA, {2, 1, 0, 3}, {2, 1, 0, 3}},
    {GL_BGRA_INTEGER, {2, 1, 0, 3}, {2, 1, 0, 3}},
    {GL_ABGR_EXT, {3, 2, 1, 0}, {3, 2, 1, 0}},
    {GL_DUDV_ATI, {0, 1, -1, -1}, {-1, -1, -1, -1}},
    {GL_DU8DV8_ATI, {0, 1, -1, -1}, {-1, -1, -1, -1}},
};

}  // namespace

// Describes how a format is read; get_component_indexes describes how one is written. The
// difference shows with luminance: here it feeds red, green and blue, there it has a position of
// its own.
bool get_component_mapping(GLenum format, GLint *r, GLint *g, GLint *b, GLint *a, GLint *c1, GLint *c2, GLint *c3,
                           GLint *c4) {
  for (const client_component_layout &m : client_component_layouts) {
    if (m.format != format)
      continue;
    *r = m.rgba[0];
    *g = m.rgba[1];
    *b = m.rgba[2];
    *a = m.rgba[3];
    *c1 = m.slots[0];
    *c2 = m.slots[1];
    *c3 = m.slots[2];
    *c4 = m.slots[3];
    return true;
  }
  // The eight outputs are not written on this path, so a caller has to test the result before it
  // uses them.
  _vorn_report_internal_problem(nullptr, "bad srcFormat %s in get_component_mapping", _vorn_enum_to_string(format));
  return false;
}

// For GL_LUMINANCE_ALPHA this gives a = 1 and l = 0 and leaves r, g, b and i at -1. A writer that
// finds -1 skips the channel. Several callers address pixels with these positions and the
// component count together, so the two have to agree for a format.
void get_component_indexes(GLenum format, GLint *r, GLint *g, GLint *b, GLint *a, GLint *l, GLint *i) {
  GLint p[6] = {-1, -1, -1, -1, -1, -1};  // R, G, B, A, L, I
  auto set = [&p](GLint pr, GLint pg, GLint pb, GLint pa) {
    p[0] = pr;
    p[1] = pg;
    p[2] = pb;
    p[3] = pa;
  };
  switch (format) {
  case GL_RED:
  case GL_RED_INTEGER: p[0] = 0; break;
  case GL_GREEN:
  case GL_GREEN_INTEGER: p[1] = 0; break;
  case GL_BLUE:
  case GL_BLUE_INTEGER: p[2] = 0; break;
  case GL_ALPHA:
  case GL_ALPHA_INTEGER: p[3] = 0; break;
  case GL_LUMINANCE:
  case GL_LUMINANCE_INTEGER_EXT: p[4] = 0; break;
  case GL_LUMINANCE_ALPHA:
  case GL_LUMINANCE_ALPHA_INTEGER_EXT:
    p[3] = 1;
    p[4] = 0;
    break;
  case GL_INTENSITY: p[5] = 0; break;
  case GL_RG:
  case GL_RG_INTEGER:
  case GL_DUDV_ATI:
  case GL_DU8DV8_ATI: set(0, 1, -1, -1); break;
  case GL_RGB:
  case GL_RGB_INTEGER: set(0, 1, 2, -1); break;
  case GL_BGR:
  case GL_BGR_INTEGER: set(2, 1, 0, -1); break;
  case GL_RGBA:
  case GL_RGBA_INTEGER: set(0, 1, 2, 3); break;
  case GL_BGRA:
  case GL_BGRA_INTEGER: set(2, 1, 0, 3); break;
  case GL_ABGR_EXT: set(3, 2, 1, 0); break;
  default: _vorn_check_failed(kWhere, 0, "get_component_indexes", "bad format in get_component_indexes()");
  }
  *r = p[0];
  *g = p[1];
  *b = p[2];
  *a = p[3];
  *l = p[4];
  *i = p[5];
}

GLuint _vorn_half_to_uint_rounded(GLhalf h) {
  const GLfloat v = _vorn_float_from_half(h);
  // Written as a negated comparison so that NaN takes this exit along with the negative values.
  // Past it v + 0.5 rounds halves up, 2.5 giving 3, and infinity saturates to the largest GLuint.
  if (!(v >= 0.0f))
    return 0;
  return saturate_u32(trunc64(v + 0.5f));
}

// Tries the plain element types first and the packed layouts afterwards. A false result means rgba
// must not be used; the problem has already been reported, either here or in the format lookup, so
// callers just return.
bool _vorn_read_float_rgba_components(GLuint n, GLfloat rgba[][4], GLenum src_format, GLenum src_type,
                                      const GLvoid *src, bool swap) {
  component_mapping m;
  if (!lookup_mapping(src_format, &m))
    return false;
  const bool integer = _vorn_is_integer_pixel_format(src_format);
  switch (src_type) {
  case GL_UNSIGNED_BYTE:
    return read_float_plain<GLubyte>(n, rgba, m, src, swap, integer, 255.0f,
                                     [](GLubyte v) { return _vorn_ubyte_float_lut[v]; });
  case GL_BYTE: return read_float_plain<GLbyte>(n, rgba, m, src, swap, integer, 127.0f, byte_to_float);
  case GL_UNSIGNED_SHORT: return read_float_plain<GLushort>(n, rgba, m, src, swap, integer, 65535.0f, ushort_to_float);
  case GL_SHORT: return read_float_plain<GLshort>(n, rgba, m, src, swap, integer, 32767.0f, short_to_float);
  // 4294967295 has no exact float; the literal is the nearest one, 2^32. The GL_INT case likewise
  // uses 2^31 as its largest value.
  case GL_UNSIGNED_INT: return read_float_plain<GLuint>(n, rgba, m, src, swap, integer, 4294967296.0f, uint_to_float);
  case GL_INT: return read_float_plain<GLint>(n, rgba, m, src, swap, integer, 2147483648.0f, int_to_float);
  // Floating-point sources are taken as they are whether or not the format is an integer one, so a
  // missing alpha is 1 in both cases.
  case GL_FLOAT:
    read_plain<GLfloat, GLfloat>(
        n, rgba, m, src, swap, [](GLfloat v) { return v; }, 1.0f);
    return true;
  case GL_HALF_FLOAT: read_plain<GLfloat, GLhalf>(n, rgba, m, src, swap, _vorn_float_from_half, 1.0f); return true;
  default: break;
  }
  const packed_layout *l = find_packed_layout(src_type);
  // A packed type needs a format that says which channel each field holds. GL_RED with 5_6_5, for
  // instance, has slot[0] = -1 and is refused here, before read_packed could index with it.
  if (!l || m.slot[0] < 0) {
    _vorn_report_internal_problem(nullptr, "bad srcType in extract float data");
    return false;
  }
  // The reciprocals are worked out once per span. A field of width 0 has a maximum of 0, so it is
  // given 1 to avoid the division; read_packed does not use the factor for such a field.
  GLfloat factor[4];
  for (int k = 0; k < 4; ++k)
    factor[k] = integer || l->width[k] == 0 ? 1.0f : 1.0f / static_cast<GLfloat>(field_max(l->width[k]));
  read_packed<GLfloat>(n, rgba, m, *l, src, swap, factor);
  return true;
}

// Same structure as the float reader, with raw values instead of normalised ones. A missing alpha
// is 1 here, not the type's largest value as in the float reader's integer case.
bool _vorn_read_uint_rgba_components(GLuint n, GLuint rgba[][4], GLenum src_format, GLenum src_type, const GLvoid *src,
                                     bool swap) {
  component_mapping m;
  if (!lookup_mapping(src_format, &m))
    return false;
  auto same = [](auto v) { return static_cast<GLuint>(v); };
  // Unsigned results cannot hold negative values, so those become 0. A plain conversion would turn
  // -5 into 4294967291.
  auto non_negative = [](auto v) { return v < 0 ? 0u : static_cast<GLuint>(v); };
  switch (src_type) {
  case GL_UNSIGNED_BYTE: read_plain<GLuint, GLubyte>(n, rgba, m, src, swap, same, 1u); return true;
  case GL_UNSIGNED_SHORT: read_plain<GLuint, GLushort>(n, rgba, m, src, swap, same, 1u); return true;
  case GL_UNSIGNED_INT: read_plain<GLuint, GLuint>(n, rgba, m, src, swap, same, 1u); return true;
  case GL_BYTE: read_plain<GLuint, GLbyte>(n, rgba, m, src, swap, non_negative, 1u); return true;
  case GL_SHORT: read_plain<GLuint, GLshort>(n, rgba, m, src, swap, non_negative, 1u); return true;
  case GL_INT: read_plain<GLuint, GLint>(n, rgba, m, src, swap, non_negative, 1u); return true;
  // Floats are rounded with halves going up and are limited to the GLuint range: 1.5 gives 2 and
  // 1e20 gives 4294967295. NaN fails v >= 0 and becomes 0.
  case GL_FLOAT:
    read_plain<GLuint, GLfloat>(
        n, rgba, m, src, swap, [](GLfloat v) { return v >= 0.0f ? saturate_u32(trunc64(v + 0.5f)) : 0u; }, 1u);
    return true;
  case GL_HALF_FLOAT: read_plain<GLuint, GLhalf>(n, rgba, m, src, swap, _vorn_half_to_uint_rounded, 1u); return true;
  default: break;
  }
  const packed_layout *l = find_packed_layout(src_type);
  if (!l || m.slot[0] < 0) {
    _vorn_report_internal_problem(nullptr, "bad srcType in extract uint data");
    return false;
  }
  // Factors of 1 make read_packed deliver the bare field values, so a 5-bit field yields 0 to 31.
  const GLuint factor[4] = {1, 1, 1, 1};
  read_packed<GLuint>(n, rgba, m, *l, src, swap, factor);
  return true;
}

namespace {

// The general path of the colour unpackers: the span read into the working
// colours, then its indexes, or its colours after the transfer operations
// (with `forced_ops` always among them), in the destination's format.
template <typename T, typename FromIndex, typename FromFloat>
void unpack_through_working(gl_context *ctx, const char *who, GLuint n, GLenum dst_format, T dest[], GLenum src_format,
                            GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack,
                            GLbitfield transfer_ops, GLbitfield forced_ops, FromIndex from_index,
                            FromFloat from_float) {
  // The working span has four floats per pixel whatever the two formats are, which lets each
  // source reader and each destination writer be written once rather than per pair.
  buffer<GLfloat[4]> rgba = allocate<GLfloat[4]>(n);
  if (!rgba) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "pixel unpacking");
    return;
  }
  buffer<GLuint> indexes;
  switch (fill_working(ctx, n, rgba.get(), &indexes, dst_format, src_format, src_type, source, unpack, &transfer_ops)) {
  case working_fill::failed: return;
  // The index operations were already run inside fill_working, so the values go straight to the
  // destination. rgba was not filled in this case.
  case working_fill::indexes:
    for (GLuint i = 0; i < n; ++i)
      dest[i] = from_index(indexes[i]);
    return;
  case working_fill::rgba: break;
  }
  // forced_ops lets the byte unpacker demand the clamp that float_to_chan depends on, even when
  // the caller asked for no operations. The float unpacker passes 0 and keeps values outside [0,
  // 1].
  if (transfer_ops | forced_ops)
    _vorn_rgba_span_transfer_ops(ctx, transfer_ops | forced_ops, n, rgba.get());
  write_dst_format(who, n, dst_format, dest, rgba.get(), from_float);
}

}  // namespace

void _vorn_unpack_color_span_float(gl_context *ctx, GLuint n, GLenum dst_format, GLfloat dest[], GLenum src_format,
                                   GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack,
                                   GLbitfield transfer_ops) {
  // The clamp bit is masked out of the test because a byte divided by 255 already lies in [0, 1].
  // Any other operation could change values and needs the general path.
  if ((transfer_ops & ~TRANSFER_CLAMP_BIT) == 0 && src_type == GL_UNSIGNED_BYTE && is_plain_color_format(src_format) &&
      is_plain_color_format(dst_format)) {
    unpack_ubyte_span_to_float(n, dst_format, dest, src_format, static_cast<const GLubyte *>(source));
    return;
  }
  // An index destination keeps the low 8 bits of the index, the same value the byte unpacker
  // stores: index 300 becomes 44.0 here and 44 there.
  unpack_through_working(
      ctx, "_vorn_unpack_color_span_float", n, dst_format, dest, src_format, src_type, source, unpack, transfer_ops, 0,
      [](GLuint index) { return static_cast<GLfloat>(index & 0xFF); }, [](GLfloat v) { return v; });
}

void _vorn_unpack_color_span_chan(gl_context *ctx, GLuint n, GLenum dst_format, GLubyte dest[], GLenum src_format,
                                  GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack,
                                  GLbitfield transfer_ops) {
  const auto *src = static_cast<const GLubyte *>(source);
  // Unlike the float version this asks for no operations at all, so a lone clamp bit leads to the
  // general path.
  if (transfer_ops == 0 && src_type == GL_UNSIGNED_BYTE) {
    // Equal formats mean an equal byte layout, so a copy is enough. This test comes first and also
    // serves the integer formats, which is_plain_color_format turns away further down.
    if (src_format == dst_format) {
      const GLint comps = _vorn_pixel_format_component_count(dst_format);
      VORN_CHECK(comps > 0, kWhere, 0, "_vorn_unpack_color_span_chan", "comps > 0");
      vorn_swizzle::copy_bytes(dest, src, static_cast<size_t>(n) * comps);
      return;
    }
    // Dropping alpha needs no mapping: three of every four source bytes are copied as they stand.
    if (src_format == GL_RGBA && dst_format == GL_RGB) {
      for (GLuint i = 0; i < n; ++i)
        std::memcpy(dest + 3 * static_cast<size_t>(i), src + 4 * static_cast<size_t>(i), 3);
      return;
    }
    if (is_plain_color_format(src_format) && is_plain_color_format(dst_format)) {
      swizzle_ubyte_span(n, dst_format, dest, src_format, src);
      return;
    }
  }

  unpack_through_working(
      ctx, "_vorn_unpack_color_span_chan", n, dst_format, dest, src_format, src_type, source, unpack, transfer_ops,
      TRANSFER_CLAMP_BIT, [](GLuint index) { return static_cast<GLubyte>(index); }, float_to_chan);
}

void _vorn_unpack_color_span_uint(gl_context *ctx, GLuint n, GLenum dst_format, GLuint dest[], GLenum src_format,
                                  GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack) {
  buffer<GLuint[4]> rgba = allocate<GLuint[4]>(n);
  if (!rgba) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "pixel unpacking");
    return;
  }
  // The reader has reported the problem by then, and dest is left as it was. No transfer
  // operations follow in this function; the values go from reader to writer unchanged.
  if (!_vorn_read_uint_rgba_components(n, rgba.get(), src_format, src_type, source, unpack->SwapBytes))
    return;
  // The working span is already laid out as tightly packed RGBA, so one block copy replaces four
  // strided passes.
  if (dst_format == GL_RGBA)
    std::memcpy(dest, rgba.get(), static_cast<size_t>(n) * sizeof(GLuint[4]));
  else
    write_dst_format("_vorn_unpack_color_span_uint", n, dst_format, dest, rgba.get(), [](GLuint v) { return v; });
}

void _vorn_unpack_dudv_span_byte(gl_context *ctx, GLuint n, GLenum dst_format, GLbyte dest[], GLenum src_format,
                                 GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack,
                                 GLbitfield) {
  buffer<GLfloat[4]> rgba = allocate<GLfloat[4]>(n);
  if (!rgba) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "pixel unpacking");
    return;
  }
  const GLint comps = _vorn_pixel_format_component_count(dst_format);
  VORN_CHECK(comps > 0, kWhere, 0, "_vorn_unpack_dudv_span_byte", "dstComponents > 0");
  if (!_vorn_read_float_rgba_components(n, rgba.get(), src_format, src_type, source, unpack->SwapBytes))
    return;
  for (GLuint i = 0; i < n; ++i) {
    // Only the first two channels are stored, and the unnamed transfer operations are ignored. The
    // formula maps [-1, 1] onto the signed byte: 1.0 gives (255 - 1) / 2 = 127, -1.0 gives (-255 -
    // 1) / 2 = -128, and 0 gives -1 / 2, which integer division cuts to 0.
    for (int c = 0; c < 2; ++c)
      dest[static_cast<size_t>(i) * comps + c] = static_cast<GLbyte>((trunc64(rgba[i][c] * 255.0f) - 1) / 2);
  }
}

// ---- colour packing ----

namespace {

// One past the last RGBA index, so it cannot be mistaken for a channel. It must be compared
// against before src[e] is used to index the four-element pixel.
constexpr int8_t LUM = 4;  // the luminance temporary, in place of a channel

// count is the number of elements per destination pixel and src[e] names the channel that element
// e takes. Entries from count onwards are zero-filled and not read.
struct dst_layout {
  GLenum format;
  int8_t count;
  int8_t src[4];
};

// Formats absent from this table are not stored by the plain path: _vorn_pack_rgba_span_float
// finds no layout and reports it. A new row that uses LUM must also be added to
// is_luminance_format.
constexpr dst_layout dst_layouts[] = {
    {GL_RED, 1, {0}},
    {GL_GREEN, 1, {1}},
    {GL_BLUE, 1, {2}},
    {GL_ALPHA, 1, {3}},
    {GL_LUMINANCE, 1, {LUM}},
    {GL_LUMINANCE_ALPHA, 2, {LUM, 3}},
    {GL_RG, 2, {0, 1}},
    {GL_DUDV_ATI, 2, {0, 1}},
    {GL_DU8DV8_ATI, 2, {0, 1}},
    {GL_RGB, 3, {0, 1, 2}},
    {GL_BGR, 3, {2, 1, 0}},
    {GL_RGBA, 4, {0, 1, 2, 3}},
    {GL_BGRA, 4, {2, 1, 0, 3}},
    {GL_ABGR_EXT, 4, {3, 2, 1, 0}},
    {GL_RED_INTEGER, 1, {0}},
    {GL_GREEN_INTEGER, 1, {1}},
    {GL_BLUE_INTEGER, 1, {2}},
    {GL_ALPHA_INTEGER, 1, {3}},
    {GL_RGB_INTEGER, 3, {0, 1, 2}},
    {GL_BGR_INTEGER, 3, {2, 1, 0}},
    {GL_RGBA_INTEGER, 4, {0, 1, 2, 3}},
    {GL_BGRA_INTEGER, 4, {2, 1, 0, 3}},
    {GL_LUMINANCE_INTEGER_EXT, 1, {LUM}},
    {GL_LUMINANCE_ALPHA_INTEGER_EXT, 2, {LUM, 3}},
};

const dst_layout *find_dst_layout(GLenum format) {
  for (const dst_layout &l : dst_layouts)
    if (l.format == format)
      return &l;
  return nullptr;
}

// Has to list exactly the formats whose layout uses LUM. The luminance values are allocated only
// when this is true, and store_layout_n would otherwise read them through a null pointer.
bool is_luminance_format(GLenum format) {
  return format == GL_LUMINANCE || format == GL_LUMINANCE_ALPHA || format == GL_LUMINANCE_INTEGER_EXT ||
         format == GL_LUMINANCE_ALPHA_INTEGER_EXT;
}

// conv(value, is_luminance) gives the stored element.
template <typename T, int Count, typename Conv>
void store_layout_n(GLuint n, const GLfloat rgba[][4], const GLfloat *lum, const dst_layout &l, void *dest, bool swap,
                    Conv conv) {
  // A local copy, as in swizzle_bytes: stores through dest are byte copies that might alias the
  // layout, which would force it to be reloaded for each element.
  int8_t src[Count];
  for (int e = 0; e < Count; ++e)
    src[e] = l.src[e];
  for (GLuint i = 0; i < n; ++i)
    for (int e = 0; e < Count; ++e) {
      // Elements are numbered through the whole span, not per pixel: with three components,
      // element 1 of pixel 2 is number 7. put scales that number by the size of T.
      const size_t k = static_cast<size_t>(i) * Count + e;
      put<T>(dest, k, src[e] == LUM ? conv(lum[i], true) : conv(rgba[i][src[e]], false), swap);
    }
}

// Turns the run-time component count into a template argument, so the inner loop of store_layout_n
// has a fixed length for each element type and conversion.
template <typename T, typename Conv>
void store_layout(GLuint n, const GLfloat rgba[][4], const GLfloat *lum, const dst_layout &l, void *dest, bool swap,
                  Conv conv) {
  switch (l.count) {
  case 1: return store_layout_n<T, 1>(n, rgba, lum, l, dest, swap, conv);
  case 2: return store_layout_n<T, 2>(n, rgba, lum, l, dest, swap, conv);
  case 3: return store_layout_n<T, 3>(n, rgba, lum, l, dest, swap, conv);
  default: return store_layout_n<T, 4>(n, rgba, lum, l, dest, swap, conv);
  }
}

// Destination formats of the packed types, each with its order of c1 .. c4.
const int8_t *packed_component_order(GLenum type, GLenum format) {
  static constexpr int8_t rgba[4] = {0, 1, 2, 3}, bgra[4] = {2, 1, 0, 3}, abgr[4] = {3, 2, 1, 0};
  // The three-field types pair with GL_RGB alone, and the four-field types with the three
  // four-component orders below. In the returned array entry k is the channel that goes into field
  // k + 1; null means the pairing is not supported.
  const bool three = type == GL_UNSIGNED_BYTE_3_3_2 || type == GL_UNSIGNED_BYTE_2_3_3_REV ||
                     type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_5_6_5_REV;
  if (three)
    return format == GL_RGB ? rgba : nullptr;
  switch (format) {
  case GL_RGBA: return rgba;
  case GL_BGRA: return bgra;
  case GL_ABGR_EXT: return abgr;
  default: return nullptr;
  }
}

void store_packed(GLuint n, const GLfloat rgba[][4], const packed_layout &l, const int8_t order[4], void *dest,
                  bool swap) {
  // The channels must already lie in [0, 1]. The colour packer sees to that by adding the clamp
  // for non-integer formats whenever the type is not GL_FLOAT.
  GLfloat scale[4];
  for (int k = 0; k < 4; ++k)
    scale[k] = static_cast<GLfloat>(field_max(l.width[k]));
  for (GLuint i = 0; i < n; ++i) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      if (l.width[k] == 0)
        continue;
      // Halves round away from zero. For 5_6_5 the colour (1, 0.5, 0) gives the fields 31, 32
      // (from 31.5) and 0, so the word is 31 << 11 | 32 << 5 = 0xFC00. The mask keeps a field from
      // spilling into its neighbours.
      const auto field = static_cast<uint32_t>(round_half_away(rgba[i][order[k]] * scale[k]));
      word |= (field & field_max(l.width[k])) << l.shift[k];
    }
    // The word is built in host order, and the swap is applied as it is stored, mirroring
    // load_packed.
    switch (l.bytes) {
    case 1: put<GLubyte>(dest, i, static_cast<GLubyte>(word)); break;
    case 2: put<GLushort>(dest, i, static_cast<GLushort>(word), swap); break;
    default: put<GLuint>(dest, i, word, swap); break;
    }
  }
}

// Channels clamped to [0, 1] (left in the span as the general path leaves
// them) and stored as bytes, red-green-blue(-alpha) or blue-green-red-alpha:
// the common glReadPixels case, in one pass. v x 255 lies in [0, 255] after
// clamping, so a 32-bit truncation gives the general path's bytes; max with
// zero first sends NaN to 0 as the scalar clamp does.
template <int Count, bool Bgr>
void store_clamped_ubyte_n(GLuint n, GLfloat rgba[][4], GLubyte *dest) {
  // order[e] is the channel written as destination byte e. The scalar tail uses it; the vector
  // path gets the same order from its shuffle.
  constexpr int order[4] = {Bgr ? 2 : 0, 1, Bgr ? 0 : 2, 3};
  GLuint i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  const __m128 scale = _mm_set1_ps(255.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  auto to_int = [&](GLuint p) {
    __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(rgba[p]), zero), one);
    // The clamped channels are written back before the shuffle, so the caller's span keeps its
    // RGBA order even when the bytes go out as BGRA.
    _mm_storeu_ps(rgba[p], v);
    if constexpr (Bgr)
      v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
    // The conversion truncates as the scalar cast does: 0.5 x 255 = 127.5 gives 127. A rounding
    // conversion here would make the result depend on whether a pixel fell into a block of four or
    // into the tail.
    return _mm_cvttps_epi32(_mm_mul_ps(v, scale));
  };
  for (; i + 4 <= n; i += 4) {
    // Four pixels of four 32-bit values are narrowed in two steps to sixteen bytes. Both steps
    // saturate, but the values are already within 0 to 255, so nothing is altered.
    const __m128i lo = _mm_packs_epi32(to_int(i), to_int(i + 1));
    const __m128i hi = _mm_packs_epi32(to_int(i + 2), to_int(i + 3));
    const __m128i bytes = _mm_packus_epi16(lo, hi);
    GLubyte *out = dest + static_cast<size_t>(i) * Count;
    if constexpr (Count == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
    } else {
      // Alpha dropped by moving pixel k down k bytes; the 16-byte store's
      // last four bytes belong to the next block, which overwrites them.
      const auto lane = [&](int k) {
        // _mm_set_epi32 takes the highest lane first, hence the descending calls. The mask keeps
        // the three colour bytes of pixel k and zeroes its alpha and the other pixels, so the
        // shifted lanes can be joined with a plain OR.
        const auto keep = [k](int j) { return j == k ? 0xFFFFFF : 0; };
        return _mm_and_si128(bytes, _mm_set_epi32(keep(3), keep(2), keep(1), keep(0)));
      };
      const __m128i packed = _mm_or_si128(_mm_or_si128(lane(0), _mm_srli_si128(lane(1), 1)),
                                          _mm_or_si128(_mm_srli_si128(lane(2), 2), _mm_srli_si128(lane(3), 3)));
      // Twelve bytes are meaningful but sixteen are stored. That is allowed only if four more
      // pixels follow, as their bytes cover the surplus.
      if (i + 8 <= n) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), packed);
      } else {
        // The last full block stores exactly 8 + 4 bytes, since a sixteen-byte store could write
        // past the end of the client's buffer.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), packed);
        const auto rest = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
        std::memcpy(out + 8, &rest, 4);
      }
    }
  }
#endif
  // Handles the last 0 to 3 pixels, or the whole span without SSE2. The channels are clamped in
  // place here too, so the span ends up the same on both paths.
  for (; i < n; ++i) {
    for (int c = 0; c < 4; ++c)
      rgba[i][c] = clamp_to(rgba[i][c], 0.0f, 1.0f);
    for (int e = 0; e < Count; ++e)
      dest[static_cast<size_t>(i) * Count + e] = static_cast<GLubyte>(static_cast<int32_t>(rgba[i][order[e]] * 255.0f));
  }
}

// Must stay in step with the switch in store_clamped_ubyte, whose default writes GL_BGR: a format
// added here but not there would be stored in that order.
bool has_clamped_ubyte_store(GLenum format) {
  return format == GL_RGBA || format == GL_BGRA || format == GL_RGB || format == GL_BGR;
}

void store_clamped_ubyte(GLuint n, GLfloat rgba[][4], GLenum format, void *dest) {
  auto *out = static_cast<GLubyte *>(dest);
  switch (format) {
  case GL_RGBA: return store_clamped_ubyte_n<4, false>(n, rgba, out);
  case GL_BGRA: return store_clamped_ubyte_n<4, true>(n, rgba, out);
  case GL_RGB: return store_clamped_ubyte_n<3, false>(n, rgba, out);
  default: return store_clamped_ubyte_n<3, true>(n, rgba, out);
  }
}

// Plain types (and half floats) of the non-integer formats.
bool store_normalized(GLuint n, const GLfloat rgba[][4], const GLfloat *lum, const dst_layout &l, GLenum type,
                      void *dest, bool swap, bool dudv) {
  switch (type) {
  // Bytes are truncated, so 0.5 gives 127, whereas GL_UNSIGNED_SHORT below rounds. The same
  // truncation appears in store_clamped_ubyte_n, and the two have to stay equal for the formats
  // that use that shortcut.
  case GL_UNSIGNED_BYTE:
    store_layout<GLubyte>(n, rgba, lum, l, dest, swap,
                          [](GLfloat v, bool) { return static_cast<GLubyte>(trunc64(v * 255.0f)); });
    return true;
  // The inverse of byte_to_float's formula: 1.0 gives (255 - 1) / 2 = 127, and 0 gives -1 / 2 = 0
  // because integer division truncates toward zero. GL_SHORT does the same with 65535.
  case GL_BYTE:
    store_layout<GLbyte>(n, rgba, lum, l, dest, swap,
                         [](GLfloat v, bool) { return static_cast<GLbyte>((trunc64(v * 255.0f) - 1) / 2); });
    return true;
  case GL_UNSIGNED_SHORT:
    // Three rules for one type: DUDV values are truncated, luminance is limited to [0, 1] and
    // rounded, and colour channels are rounded without a limit of their own. So 0.5 becomes 32767
    // for DUDV and 32768 for the others.
    store_layout<GLushort>(n, rgba, lum, l, dest, swap, [dudv](GLfloat v, bool is_lum) {
      if (dudv)
        return static_cast<GLushort>(trunc64(v * 65535.0f));
      if (is_lum)
        return static_cast<GLushort>(v < 0.0f ? 0 : round_half_away((v < 1.0f ? v : 1.0f) * 65535.0f));
      return static_cast<GLushort>(round_half_away(v * 65535.0f));
    });
    return true;
  case GL_SHORT:
    store_layout<GLshort>(n, rgba, lum, l, dest, swap,
                          [](GLfloat v, bool) { return static_cast<GLshort>((trunc64(v * 65535.0f) - 1) / 2); });
    return true;
  // The constant is a double on purpose. As a float it would round to 2^32, and the low 32 bits of
  // 1.0 x 2^32 are 0, so full intensity would be stored as zero.
  case GL_UNSIGNED_INT:
    store_layout<GLuint>(n, rgba, lum, l, dest, swap,
                         [](GLfloat v, bool) { return static_cast<GLuint>(trunc64(v * 4294967295.0)); });
    return true;
  case GL_INT:
    store_layout<GLint>(n, rgba, lum, l, dest, swap, [](GLfloat v, bool) { return trunc32(v * 2147483647.0); });
    return true;
  case GL_FLOAT: store_layout<GLfloat>(n, rgba, lum, l, dest, swap, [](GLfloat v, bool) { return v; }); return true;
  case GL_HALF_FLOAT:
    store_layout<GLhalf>(n, rgba, lum, l, dest, swap, [](GLfloat v, bool) { return _vorn_half_from_float(v); });
    return true;
  default: return false;
  }
}

// Plain types of the integer formats: values as they are, low bits kept.
bool store_integer(GLuint n, const GLfloat rgba[][4], const GLfloat *lum, const dst_layout &l, GLenum type, void *dest,
                   bool swap) {
  // The argument serves just to carry the type T; its value is unused. The conversion passes
  // through a 64-bit integer, so values beyond T lose their high bits in a defined way: -1 stored
  // as GLuint is 4294967295.
  auto low_bits = [](auto tag) {
    using T = decltype(tag);
    return [](GLfloat v, bool) { return static_cast<T>(trunc64(v)); };
  };
  switch (type) {
  case GL_UNSIGNED_BYTE: store_layout<GLubyte>(n, rgba, lum, l, dest, swap, low_bits(GLubyte{})); return true;
  case GL_BYTE: store_layout<GLbyte>(n, rgba, lum, l, dest, swap, low_bits(GLbyte{})); return true;
  case GL_UNSIGNED_SHORT: store_layout<GLushort>(n, rgba, lum, l, dest, swap, low_bits(GLushort{})); return true;
  case GL_SHORT: store_layout<GLshort>(n, rgba, lum, l, dest, swap, low_bits(GLshort{})); return true;
  case GL_UNSIGNED_INT: store_layout<GLuint>(n, rgba, lum, l, dest, swap, low_bits(GLuint{})); return true;
  // GL_INT saturates instead of keeping low bits, so 3e9 is stored as 2147483647.
  case GL_INT:
    store_layout<GLint>(n, rgba, lum, l, dest, swap, [](GLfloat v, bool) { return trunc32(v); });
    return true;
  default: return false;
  }
}

// Integer destinations: every channel clamped to the type's range (NaN to
// the lower limit); 32-bit types are not clamped.
void clamp_to_integer_type(GLuint n, GLfloat rgba[][4], GLenum type) {
  GLfloat lo, hi;
  switch (type) {
  case GL_BYTE: lo = -128.0f, hi = 127.0f; break;
  case GL_UNSIGNED_BYTE: lo = 0.0f, hi = 255.0f; break;
  case GL_SHORT: lo = -32768.0f, hi = 32767.0f; break;
  case GL_UNSIGNED_SHORT: lo = 0.0f, hi = 65535.0f; break;
  // Types without limits leave before lo and hi are read, as these have no value in that case. The
  // limits of the 32-bit types could not be given exactly anyway, because a float cannot represent
  // 2147483647.
  default: return;
  }
  for (GLuint i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c)
      rgba[i][c] = clamp_to(rgba[i][c], lo, hi);
}

}  // namespace

// Works on the caller's rgba in place: transfer operations and clamping change it, so it must not
// be reused as the original colours. The order is transfer operations, integer clamp, luminance
// sum, store, and each step takes the result of the one before.
void _vorn_pack_rgba_span_float(gl_context *ctx, GLuint n, GLfloat rgba[][4], GLenum dst_format, GLenum dst_type,
                                GLvoid *dest, const gl_pixel_store_state *pack, GLbitfield transfer_ops) {
  const bool integer = _vorn_is_integer_pixel_format(dst_format);
  const bool luminance = is_luminance_format(dst_format);
  buffer<GLfloat> lum;
  // The luminance values are allocated before anything is changed, so running out of memory leaves
  // both rgba and dest untouched.
  if (luminance) {
    lum = allocate<GLfloat>(n);
    if (!lum) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "pixel packing");
      return;
    }
  }
  // Types other than GL_FLOAT get clamped colours, since their stores scale from [0, 1]; GL_FLOAT
  // is clamped on request through ClampReadColor. Integer formats are left out and get the limits
  // of their type further down.
  if ((dst_type != GL_FLOAT || ctx->Color.ClampReadColor == GL_TRUE) && !integer)
    transfer_ops |= TRANSFER_CLAMP_BIT;
  // Bytes of the colour formats: the clamp goes with the store.
  if (!integer && dst_type == GL_UNSIGNED_BYTE && has_clamped_ubyte_store(dst_format)) {
    // The other operations must run before the clamp, because scale and bias can push a value out
    // of [0, 1]. The clamp bit is removed here since the store does that part in the same pass.
    if (transfer_ops & ~TRANSFER_CLAMP_BIT)
      _vorn_rgba_span_transfer_ops(ctx, transfer_ops & ~TRANSFER_CLAMP_BIT, n, rgba);
    store_clamped_ubyte(n, rgba, dst_format, dest);
    return;
  }
  if (transfer_ops)
    _vorn_rgba_span_transfer_ops(ctx, transfer_ops, n, rgba);

  if (integer)
    clamp_to_integer_type(n, rgba, dst_type);
  if (luminance) {
    // Channels that are clamped one by one can still add up to as much as 3, so the sum is clamped
    // again: 0.5 + 0.5 + 0.5 = 1.5 is stored as 1. With unclamped GL_FLOAT output the sum stays
    // 1.5.
    const bool clamp = !integer && (transfer_ops & TRANSFER_CLAMP_BIT);
    for (GLuint i = 0; i < n; ++i) {
      const GLfloat sum = (rgba[i][0] + rgba[i][1]) + rgba[i][2];
      lum[i] = clamp ? clamp_to(sum, 0.0f, 1.0f) : sum;
    }
  }

  const bool swap = pack->SwapBytes;
  // Packed types are settled here and do not reach the plain stores. If the format does not pair
  // with the type, or is an integer format, the function returns without writing to dest.
  if (const packed_layout *packed = find_packed_layout(dst_type)) {
    if (const int8_t *order = packed_component_order(dst_type, dst_format); order && !integer)
      store_packed(n, rgba, *packed, order, dest, swap);
    return;
  }
  // GL_BYTE to GL_FLOAT are consecutive enum values that take in the signed and unsigned 8, 16 and
  // 32-bit types. GL_HALF_FLOAT lies apart from that range and needs its own test.
  const bool plain = (dst_type >= GL_BYTE && dst_type <= GL_FLOAT) || dst_type == GL_HALF_FLOAT;
  if (!plain) {
    _vorn_report_internal_problem(ctx, "bad type in _vorn_pack_rgba_span_float");
    return;
  }
  const dst_layout *layout = find_dst_layout(dst_format);
  // lum.get() is null unless the format is a luminance one, which is fine because no other layout
  // refers to it. A missing layout and a type the chosen store refuses both end in the report
  // below.
  const bool stored = layout && (integer ? store_integer(n, rgba, lum.get(), *layout, dst_type, dest, swap)
                                         : store_normalized(n, rgba, lum.get(), *layout, dst_type, dest, swap,
                                                            _vorn_is_dudv_format(dst_format)));
  if (!stored)
    _vorn_report_internal_problem(ctx, "bad format in _vorn_pack_rgba_span\n");
}

// ---- index, stencil, depth, bitmap and image unpacking ----

namespace {

// One bitmap row realigned so that its first pixel is the most significant
// bit of dest[0]; each destination byte is cleared before its first bit.
void realign_bitmap_row(const GLubyte *src, GLubyte *dest, GLsizei width, GLint skip_pixels, bool lsb_first) {
  bitmap_bit_reader bits(src, skip_pixels, lsb_first);
  unsigned dst_mask = 128;
  for (GLsizei i = 0; i < width; ++i) {
    // Clearing on the first bit of each byte means the destination needs no preparation and unused
    // bits at the end are zero: a width of 10 fills two bytes and leaves the low six bits of the
    // second at 0.
    if (dst_mask == 128)
      *dest = 0;
    if (bits.next())
      *dest |= static_cast<GLubyte>(dst_mask);
    dst_mask >>= 1;
    if (dst_mask == 0) {
      dst_mask = 128;
      ++dest;
    }
  }
}

// Stores n values of an index or stencil span by destination type.
bool store_unpacked_indexes(GLuint n, GLenum dst_type, GLvoid *dest, const GLuint *values) {
  // The values are stored in host order and without limits: 8 and 16-bit destinations keep the low
  // bits, so 300 becomes 44 as a byte. No swap is needed, as extract_uint_indexes has already
  // undone the client's byte order.
  switch (dst_type) {
  case GL_UNSIGNED_BYTE:
    for (GLuint i = 0; i < n; ++i)
      static_cast<GLubyte *>(dest)[i] = static_cast<GLubyte>(values[i]);
    return true;
  case GL_UNSIGNED_SHORT:
    for (GLuint i = 0; i < n; ++i)
      put<GLushort>(dest, i, static_cast<GLushort>(values[i]));
    return true;
  case GL_UNSIGNED_INT: std::memcpy(dest, values, static_cast<size_t>(n) * sizeof(GLuint)); return true;
  default: return false;
  }
}

// The plain copies taken when no transfer operation applies.
bool copy_index_span(GLuint n, GLenum dst_type, GLvoid *dest, GLenum src_type, const GLvoid *source,
                     const gl_pixel_store_state *unpack) {
  if (src_type == GL_UNSIGNED_BYTE && dst_type == GL_UNSIGNED_BYTE) {
    std::memcpy(dest, source, n);
    return true;
  }
  // A swap request rules out the block copy for 32-bit values but not for bytes above. False means
  // nothing was copied and the caller must take the general path.
  if (src_type == GL_UNSIGNED_INT && dst_type == GL_UNSIGNED_INT && !unpack->SwapBytes) {
    std::memcpy(dest, source, static_cast<size_t>(n) * sizeof(GLuint));
    return true;
  }
  return false;
}

}  // namespace

// The format argument is unnamed because the result depends on the type alone, which is why index
// and stencil spans can share this. Signed and floating sources are reduced to 32 bits rather than
// clamped, so -1 becomes 0xFFFFFFFF.
void extract_uint_indexes(GLuint n, GLuint indexes[], GLenum, GLenum src_type, const GLvoid *src,
                          const gl_pixel_store_state *unpack) {
  const bool swap = unpack->SwapBytes;
  switch (src_type) {
  case GL_BITMAP: {
    const auto *s = static_cast<const GLubyte *>(src);
    // Bitmaps hold one bit per pixel, so the skip has to be given to the reader; the start of a
    // row need not fall on a byte boundary.
    bitmap_bit_reader bits(s, unpack->SkipPixels, unpack->LsbFirst);
    for (GLuint i = 0; i < n; ++i)
      indexes[i] = bits.next() ? 1 : 0;
    return;
  }
  case GL_UNSIGNED_BYTE:
    for (GLuint i = 0; i < n; ++i)
      indexes[i] = load<GLubyte>(src, i);
    return;
  case GL_BYTE:
    // Going through GLint extends the sign first, so the byte 0xFE becomes 0xFFFFFFFE, the same
    // index that -2 gives as a GLshort or GLint.
    for (GLuint i = 0; i < n; ++i)
      indexes[i] = static_cast<GLuint>(static_cast<GLint>(load<GLbyte>(src, i)));
    return;
  case GL_UNSIGNED_SHORT:
    for (GLuint i = 0; i < n; ++i)
      indexes[i] = load<GLushort>(src, i, swap);
    return;
  case GL_SHORT:
    for (GLuint i = 0; i < n; ++i)
      indexes[i] = static_cast<GLuint>(static_cast<GLint>(load<GLshort>(src, i, swap)));
    return;
  // The two types share a case because the stored bits are the same; reading a GLint as GLuint
  // gives the two's complement value that the narrower signed types produce by sign extension.
  case GL_UNSIGNED_INT:
  case GL_INT:
    for (GLuint i = 0; i < n; ++i)
      indexes[i] = load<GLuint>(src, i, swap);
    return;
  case GL_FLOAT:
    for (GLuint i = 0; i < n; ++i)
      indexes[i] = static_cast<GLuint>(trunc64(load<GLfloat>(src, i, swap)));
    return;
  case GL_HALF_FLOAT:
    for (GLuint i = 0; i < n; ++i)
      indexes[i] = static_cast<GLuint>(trunc64(_vorn_float_from_half(load<GLhalf>(src, i, swap))));
    return;
  // The low byte is the stencil part of a packed depth-stencil value, and the 24 depth bits above
  // it are discarded. The swap must happen first, or the wrong byte would be kept.
  case GL_UNSIGNED_INT_24_8:
    for (GLuint i = 0; i < n; ++i)
      indexes[i] = load<GLuint>(src, i, swap) & 0xFF;
    return;
  default: _vorn_report_internal_problem(nullptr, "bad srcType in extract_uint_indexes"); return;
  }
}

void _vorn_unpack_index_span(gl_context *ctx, GLuint n, GLenum dst_type, GLvoid *dest, GLenum src_type,
                             const GLvoid *source, const gl_pixel_store_state *unpack, GLbitfield transfer_ops) {
  // Operations that have no meaning for indexes are dropped first, so that a span with, say, only
  // scale and bias set still qualifies for the plain copy.
  transfer_ops &= TRANSFER_SHIFT_OFFSET_BIT | TRANSFER_MAP_COLOR_BIT;
  if (transfer_ops == 0 && copy_index_span(n, dst_type, dest, src_type, source, unpack))
    return;
  buffer<GLuint> indexes = allocate<GLuint>(n);
  if (!indexes) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "pixel unpacking");
    return;
  }
  extract_uint_indexes(n, indexes.get(), GL_COLOR_INDEX, src_type, source, unpack);
  if (transfer_ops)
    _vorn_index_span_transfer_ops(ctx, transfer_ops, n, indexes.get());
  if (!store_unpacked_indexes(n, dst_type, dest, indexes.get()))
    _vorn_report_internal_problem(ctx, "bad dstType in _vorn_unpack_index_span");
}

void _vorn_unpack_stencil_span(gl_context *ctx, GLuint n, GLenum dst_type, GLvoid *dest, GLenum src_type,
                               const GLvoid *source, const gl_pixel_store_state *unpack, GLbitfield transfer_ops) {
  // The colour-map bit is dropped as well: stencil values have a map of their own, switched by
  // MapStencilFlag, which is why that flag takes part in the shortcut test.
  transfer_ops &= TRANSFER_SHIFT_OFFSET_BIT;
  const bool map_stencil = ctx->Pixel.MapStencilFlag;
  if (transfer_ops == 0 && !map_stencil && copy_index_span(n, dst_type, dest, src_type, source, unpack))
    return;
  buffer<GLuint> values = allocate<GLuint>(n);
  if (!values) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "stencil unpacking");
    return;
  }
  extract_uint_indexes(n, values.get(), GL_STENCIL_INDEX, src_type, source, unpack);
  // Shift and offset come before the map, because the shifted value is the one that selects the
  // map entry.
  if (transfer_ops & TRANSFER_SHIFT_OFFSET_BIT)
    _vorn_index_span_shift_offset(ctx, n, values.get());
  if (map_stencil) {
    const gl_pixelmap &map = ctx->PixelMaps.StoS;
    const GLuint mask = _vorn_pixel_map_index_mask(&map);
    // The mask brings any 32-bit value into the index range of the map, so no separate bounds test
    // is made. Map entries are floats and are truncated to integers.
    for (GLuint i = 0; i < n; ++i)
      values[i] = static_cast<GLuint>(trunc64(map.Map[values[i] & mask]));
  }
  if (!store_unpacked_indexes(n, dst_type, dest, values.get()))
    _vorn_report_internal_problem(ctx, "bad dstType in _vorn_unpack_stencil_span");
}

void _vorn_unpack_depth_span(gl_context *ctx, GLuint n, GLenum dst_type, GLvoid *dest, GLuint depth_max,
                             GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack) {
  const GLfloat scale = ctx->Pixel.DepthScale, bias = ctx->Pixel.DepthBias;
  // The bit-level shortcuts and the skipped clamp below are valid only if scale and bias change
  // nothing, hence the exact comparison.
  const bool identity = scale == 1.0f && bias == 0.0f;
  const bool swap = unpack->SwapBytes;
  if (identity) {
    if (src_type == GL_UNSIGNED_INT && dst_type == GL_UNSIGNED_SHORT) {
      for (GLuint i = 0; i < n; ++i)
        put<GLushort>(dest, i, static_cast<GLushort>(load<GLuint>(source, i, swap) >> 16));
      return;
    }
    // Multiplying by 65537 repeats the 16 bits in both halves: 0x1234 becomes 0x12341234 and
    // 0xFFFF becomes 0xFFFFFFFF, so both ends of the range are hit exactly, without the rounding
    // of the float path.
    if (src_type == GL_UNSIGNED_SHORT && dst_type == GL_UNSIGNED_INT && depth_max == 0xFFFFFFFF) {
      for (GLuint i = 0; i < n; ++i)
        put<GLuint>(dest, i, load<GLushort>(source, i, swap) * 65537u);
      return;
    }
    // The depth sits in the upper 24 bits, so the shift drops the stencil byte and leaves a value
    // that already fits a depth_max of 0xFFFFFF.
    if (src_type == GL_UNSIGNED_INT_24_8 && dst_type == GL_UNSIGNED_INT && depth_max == 0xFFFFFF) {
      for (GLuint i = 0; i < n; ++i)
        put<GLuint>(dest, i, load<GLuint>(source, i, swap) >> 8);
      return;
    }
    // Depth stays where it is and the stencil byte of dest is written as 0, so stencil values have
    // to be merged in after this call, not before it.
    if (src_type == GL_UNSIGNED_INT_24_8 && dst_type == GL_UNSIGNED_INT_24_8 && depth_max == 0xFFFFFF) {
      for (GLuint i = 0; i < n; ++i)
        put<GLuint>(dest, i, load<GLuint>(source, i, swap) & 0xFFFFFF00u);
      return;
    }
  }

  buffer<GLfloat> temp;
  GLfloat *depth;
  // A float destination is itself the working array, which saves an allocation and the final
  // store. In this case dest is written through a plain GLfloat pointer and must be aligned for
  // it.
  if (dst_type == GL_FLOAT) {
    depth = static_cast<GLfloat *>(dest);
  } else {
    temp = allocate<GLfloat>(n);
    if (!temp) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "pixel unpacking");
      return;
    }
    depth = temp.get();
  }

  // Set for sources that can give values outside [0, 1], that is signed and floating types.
  // Unsigned sources are normalised into the range and are spared the clamp.
  bool may_leave_range = false;
  switch (src_type) {
  case GL_BYTE:
    for (GLuint i = 0; i < n; ++i)
      depth[i] = byte_to_float(load<GLbyte>(source, i));
    may_leave_range = true;
    break;
  case GL_UNSIGNED_BYTE:
    for (GLuint i = 0; i < n; ++i)
      depth[i] = _vorn_ubyte_float_lut[load<GLubyte>(source, i)];
    break;
  case GL_SHORT:
    for (GLuint i = 0; i < n; ++i)
      depth[i] = short_to_float(load<GLshort>(source, i, swap));
    may_leave_range = true;
    break;
  case GL_UNSIGNED_SHORT:
    for (GLuint i = 0; i < n; ++i)
      depth[i] = ushort_to_float(load<GLushort>(source, i, swap));
    break;
  case GL_INT:
    for (GLuint i = 0; i < n; ++i)
      depth[i] = int_to_float(load<GLint>(source, i, swap));
    may_leave_range = true;
    break;
  case GL_UNSIGNED_INT:
    for (GLuint i = 0; i < n; ++i)
      depth[i] = uint_to_float(load<GLuint>(source, i, swap));
    break;
  // The 24 depth bits fit a float's mantissa, so the conversion itself is exact and 0xFFFFFF is
  // divided by its own maximum, 16777215.
  case GL_UNSIGNED_INT_24_8:
    for (GLuint i = 0; i < n; ++i)
      depth[i] = static_cast<GLfloat>(load<GLuint>(source, i, swap) >> 8) * (1.0f / 16777215.0f);
    break;
  case GL_FLOAT:
    for (GLuint i = 0; i < n; ++i)
      depth[i] = load<GLfloat>(source, i, swap);
    may_leave_range = true;
    break;
  case GL_HALF_FLOAT:
    for (GLuint i = 0; i < n; ++i)
      depth[i] = _vorn_float_from_half(load<GLhalf>(source, i, swap));
    may_leave_range = true;
    break;
  default: _vorn_report_internal_problem(ctx, "bad type in _vorn_unpack_depth_span()"); return;
  }

  // Scale and bias can move any source out of range, so here the clamp does not depend on
  // may_leave_range. It also turns NaN into 0 before the integer conversions.
  if (!identity) {
    for (GLuint i = 0; i < n; ++i)
      depth[i] = clamp_to(depth[i] * scale + bias, 0.0f, 1.0f);
  } else if (may_leave_range) {
    for (GLuint i = 0; i < n; ++i)
      depth[i] = clamp_to(depth[i], 0.0f, 1.0f);
  }

  // A depth_max of 0xFFFFFF is exact as a float, but 0xFFFFFFFF rounds up to 4294967296. The
  // branch below treats the larger maxima separately for that reason.
  const GLfloat m = static_cast<GLfloat>(depth_max);
  switch (dst_type) {
  case GL_UNSIGNED_INT:
    if (depth_max <= 0xFFFFFF) {
      for (GLuint i = 0; i < n; ++i)
        put<GLuint>(dest, i, static_cast<GLuint>(trunc64(depth[i] * m)));
    } else {
      for (GLuint i = 0; i < n; ++i) {
        const double z = static_cast<double>(depth[i] * m);
        // With the rounded maximum a depth of 1.0 gives 4294967296, whose low 32 bits are 0: the
        // farthest depth would turn into the nearest. The comparison catches this and stores the
        // largest value.
        put<GLuint>(dest, i, z >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<GLuint>(trunc64(z)));
      }
    }
    break;
  case GL_UNSIGNED_SHORT:
    for (GLuint i = 0; i < n; ++i)
      put<GLushort>(dest, i, static_cast<GLushort>(trunc64(depth[i] * m)));
    break;
  default: break;
  }
}

// Returns tightly packed rows, most significant bit first, in memory that the caller must free.
// Null stands for null pixels, a negative size, failed allocation or a row without an address.
GLubyte *_vorn_unpack_bitmap_rows(GLsizei width, GLsizei height, const GLubyte *pixels,
                                  const gl_pixel_store_state *unpack) {
  if (!pixels || width < 0 || height < 0)
    return nullptr;
  // Rounds up to whole bytes, so each row starts on a byte boundary: a width of 10 takes 2 bytes.
  const size_t bytes_per_row = (static_cast<size_t>(width) + 7) / 8;
  buffer<GLubyte> out = allocate<GLubyte>(bytes_per_row * static_cast<size_t>(height));
  if (!out)
    return nullptr;
  const bool aligned = (unpack->SkipPixels & 7) == 0;
  GLubyte *dst = out.get();
  for (GLsizei row = 0; row < height; ++row, dst += bytes_per_row) {
    const auto *src = static_cast<const GLubyte *>(
        _vorn_image_address_2d(unpack, pixels, width, height, GL_COLOR_INDEX, GL_BITMAP, row, 0));
    // The partly filled buffer is still owned by out at this point and is freed on return.
    if (!src)
      return nullptr;
    // A skip by whole bytes leaves the bits in place, so the row can be copied and, for
    // least-significant-first data, reversed within its bytes. Padding bits at the end of a row
    // are copied along here, whereas realign_bitmap_row leaves them zero.
    if (aligned) {
      std::memcpy(dst, src, bytes_per_row);
      if (unpack->LsbFirst)
        _vorn_reverse_bits_in_bytes(dst, static_cast<GLuint>(bytes_per_row));
    } else {
      realign_bitmap_row(src, dst, width, unpack->SkipPixels, unpack->LsbFirst);
    }
  }
  return out.release();
}

void _vorn_unpack_polygon_stipple_image(const GLubyte *pattern, GLuint dest[32], const gl_pixel_store_state *unpack) {
  // The returned pointer is wrapped at once, so it is freed with the function whatever happens. On
  // null dest keeps its previous pattern.
  buffer<GLubyte> rows(_vorn_unpack_bitmap_rows(32, 32, pattern, unpack));
  if (!rows)
    return;
  for (int r = 0; r < 32; ++r) {
    const GLubyte *b = rows.get() + 4 * r;
    // The bytes are joined by shifts, not by a cast, so the leftmost pixel is bit 31 on any host.
    // _vorn_pack_polygon_stipple_image takes the words apart in the same order.
    dest[r] = static_cast<GLuint>(b[0]) << 24 | static_cast<GLuint>(b[1]) << 16 | static_cast<GLuint>(b[2]) << 8 | b[3];
  }
}

// Copies a client image into tightly packed host-order memory that the caller must free. Skips,
// row strides and byte order in unpack are resolved on the way, so the copy has to be read without
// applying them again. Null covers bad sizes, an unknown format or type and lack of memory alike.
GLvoid *_vorn_unpack_image(GLuint dimensions, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                           const GLvoid *pixels, const gl_pixel_store_state *unpack) {
  if (!pixels || width <= 0 || height <= 0 || depth <= 0)
    return nullptr;
  const bool bitmap = type == GL_BITMAP;
  size_t bytes_per_row;
  size_t components_per_row = 0;
  GLint bytes_per_component = 1;
  if (bitmap) {
    bytes_per_row = (static_cast<size_t>(width) + 7) / 8;
  } else {
    const GLint bytes_per_pixel = _vorn_pixel_size_in_bytes(format, type);
    if (bytes_per_pixel <= 0)
      return nullptr;
    // A packed pixel counts as one component, which makes bytes_per_component the unit that has to
    // be swapped. GL_RGB as 5_6_5 gives 2 / 1 = 2 bytes; GL_RGB as GL_FLOAT gives 12 / 3 = 4.
    const GLint comps = _vorn_type_is_packed(type) ? 1 : _vorn_pixel_format_component_count(format);
    if (comps <= 0)
      return nullptr;
    bytes_per_component = bytes_per_pixel / comps;
    components_per_row = static_cast<size_t>(comps) * width;
    bytes_per_row = static_cast<size_t>(bytes_per_pixel) * width;
  }
  size_t total;
  // The sizes come from the application, so both multiplications are checked. A wrapped total
  // would pass the allocation and then be overrun by the row copies.
  if (__builtin_mul_overflow(bytes_per_row, static_cast<size_t>(height), &total) ||
      __builtin_mul_overflow(total, static_cast<size_t>(depth), &total))
    return nullptr;
  buffer<GLubyte> out = allocate<GLubyte>(total);
  if (!out)
    return nullptr;

  const bool swap = unpack->SwapBytes;
  GLubyte *dst = out.get();
  for (GLsizei img = 0; img < depth; ++img) {
    for (GLsizei row = 0; row < height; ++row, dst += bytes_per_row) {
      const auto *src = static_cast<const GLubyte *>(
          _vorn_image_address(dimensions, unpack, pixels, width, height, format, type, img, row, 0));
      if (!src)
        return nullptr;
      // When the skip is not a multiple of 8, bits have to move between bytes. The realigning copy
      // also takes care of the bit order, so the steps below are skipped.
      if (bitmap && (unpack->SkipPixels & 7) != 0) {
        realign_bitmap_row(src, dst, width, unpack->SkipPixels, unpack->LsbFirst);
        continue;
      }
      std::memcpy(dst, src, bytes_per_row);
      if (bitmap) {
        if (unpack->LsbFirst)
          _vorn_reverse_bits_in_bytes(dst, static_cast<GLuint>(bytes_per_row));
      } else if (swap && bytes_per_component == 2) {
        // The swap runs on the copy, reading and rewriting the same element, so the client's
        // memory is not modified. One-byte components need nothing.
        for (size_t k = 0; k < components_per_row; ++k)
          put<GLushort>(dst, k, load<GLushort>(dst, k, true));
      } else if (swap && bytes_per_component == 4) {
        for (size_t k = 0; k < components_per_row; ++k)
          put<GLuint>(dst, k, load<GLuint>(dst, k, true));
      }
    }
  }
  return out.release();
}

// ---- index, stencil, depth and bitmap packing ----

namespace {

// The common store table for indices and stencil values; false for a type
// it does not take.
template <typename Value>
bool store_packed_integers(GLuint n, GLenum dst_type, GLvoid *dest, const Value *values, bool stencil, bool swap) {
  // Value is GLuint for indexes and GLubyte for stencil. Narrow types keep the low bits, and float
  // types hold the number itself without normalising it: 7 is stored as 7.0.
  switch (dst_type) {
  case GL_UNSIGNED_BYTE:
    for (GLuint i = 0; i < n; ++i)
      put<GLubyte>(dest, i, static_cast<GLubyte>(values[i]));
    return true;
  case GL_BYTE:
    // A stencil value is cut to 7 bits so that it stays non-negative in a signed byte: 0xFF is
    // stored as 127, not as -1.
    for (GLuint i = 0; i < n; ++i)
      put<GLbyte>(dest, i, static_cast<GLbyte>(stencil ? values[i] & 0x7F : values[i]));
    return true;
  case GL_UNSIGNED_SHORT:
    for (GLuint i = 0; i < n; ++i)
      put<GLushort>(dest, i, static_cast<GLushort>(values[i]), swap);
    return true;
  case GL_SHORT:
    for (GLuint i = 0; i < n; ++i)
      put<GLshort>(dest, i, static_cast<GLshort>(values[i]), swap);
    return true;
  case GL_UNSIGNED_INT:
    for (GLuint i = 0; i < n; ++i)
      put<GLuint>(dest, i, static_cast<GLuint>(values[i]), swap);
    return true;
  case GL_INT:
    for (GLuint i = 0; i < n; ++i)
      put<GLint>(dest, i, static_cast<GLint>(static_cast<GLuint>(values[i])), swap);
    return true;
  case GL_FLOAT:
    for (GLuint i = 0; i < n; ++i)
      put<GLfloat>(dest, i, static_cast<GLfloat>(values[i]), swap);
    return true;
  case GL_HALF_FLOAT:
    for (GLuint i = 0; i < n; ++i)
      put<GLhalf>(dest, i, _vorn_half_from_float(static_cast<GLfloat>(values[i])), swap);
    return true;
  default: return false;
  }
}

// A copy of the source when transfer operations must not touch it.
template <typename T>
buffer<T> copy_span(const T *source, GLuint n) {
  // Null means the allocation failed; reporting that is left to the caller, which knows whether it
  // was packing pixels or stencil.
  buffer<T> copy = allocate<T>(n);
  if (copy)
    std::memcpy(copy.get(), source, static_cast<size_t>(n) * sizeof(T));
  return copy;
}

}  // namespace

void _vorn_pack_index_span(gl_context *ctx, GLuint n, GLenum dst_type, GLvoid *dest, const GLuint *source,
                           const gl_pixel_store_state *pack, GLbitfield transfer_ops) {
  transfer_ops &= TRANSFER_SHIFT_OFFSET_BIT | TRANSFER_MAP_COLOR_BIT;
  buffer<GLuint> copy;
  // The source is const and belongs to the caller, so the operations work on a copy and source is
  // pointed at that. The copy is declared outside this block because it must live until the store
  // below.
  if (transfer_ops) {
    copy = copy_span(source, n);
    if (!copy) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "pixel packing");
      return;
    }
    _vorn_index_span_transfer_ops(ctx, transfer_ops, n, copy.get());
    source = copy.get();
  }
  if (!store_packed_integers(n, dst_type, dest, source, false, pack->SwapBytes))
    _vorn_report_internal_problem(ctx, "bad type in _vorn_pack_index_span");
}

void _vorn_pack_stencil_row(gl_context *ctx, GLuint n, GLenum dst_type, GLvoid *dest, const GLubyte *source,
                            const gl_pixel_store_state *pack) {
  buffer<GLubyte> copy;
  // The flags are tested here so that the usual case, with nothing to change, reads the source
  // directly and allocates no memory.
  if (ctx->Pixel.IndexShift || ctx->Pixel.IndexOffset || ctx->Pixel.MapStencilFlag) {
    copy = copy_span(source, n);
    if (!copy) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "stencil packing");
      return;
    }
    _vorn_stencil_span_transfer_ops(ctx, n, copy.get());
    source = copy.get();
  }
  if (dst_type == GL_BITMAP) {
    auto *d = static_cast<GLubyte *>(dest);
    const bool lsb_first = pack->LsbFirst;
    unsigned shift = lsb_first ? 0 : 7;
    for (GLuint i = 0; i < n; ++i) {
      // The byte is cleared when its first bit is due, so dest needs no preparation. Most
      // significant bit first, ten values fill bits 7 to 0 of the first byte and bits 7 and 6 of
      // the second.
      if (shift == (lsb_first ? 0u : 7u))
        *d = 0;
      // A bitmap has one bit per value, so any nonzero stencil value sets it; the other
      // destination types keep the number.
      if (source[i])
        *d |= static_cast<GLubyte>(1u << shift);
      if (lsb_first ? shift == 7 : shift == 0) {
        shift = lsb_first ? 0 : 7;
        ++d;
      } else {
        shift = lsb_first ? shift + 1 : shift - 1;
      }
    }
    return;
  }
  if (!store_packed_integers(n, dst_type, dest, source, true, pack->SwapBytes))
    _vorn_report_internal_problem(ctx, "bad type in _vorn_pack_stencil_row");
}

void _vorn_pack_depth_span(gl_context *ctx, GLuint n, GLvoid *dest, GLenum dst_type, const GLfloat *depth_span,
                           const gl_pixel_store_state *pack) {
  buffer<GLfloat> copy;
  // Tested exactly, so that the default scale and bias use the caller's span without a copy.
  if (ctx->Pixel.DepthScale != 1.0f || ctx->Pixel.DepthBias != 0.0f) {
    copy = copy_span(depth_span, n);
    if (!copy) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "pixel packing");
      return;
    }
    _vorn_depth_span_scale_bias(ctx, n, copy.get());
    depth_span = copy.get();
  }
  const bool swap = pack->SwapBytes;
  const GLfloat *z = depth_span;
  switch (dst_type) {
  case GL_UNSIGNED_BYTE:
    for (GLuint i = 0; i < n; ++i)
      put<GLubyte>(dest, i, static_cast<GLubyte>(trunc64(z[i] * 255.0f)));
    return;
  case GL_BYTE:
    for (GLuint i = 0; i < n; ++i)
      put<GLbyte>(dest, i, static_cast<GLbyte>((trunc64(z[i] * 255.0f) - 1) / 2));
    return;
  // This type is rounded, by adding 0.5 before truncation: 0.5 gives 32768. The other integer
  // types here truncate, so the same depth gives 127 as GL_UNSIGNED_BYTE.
  case GL_UNSIGNED_SHORT:
    for (GLuint i = 0; i < n; ++i)
      put<GLushort>(dest, i, static_cast<GLushort>(trunc64(z[i] * 65535.0f + 0.5f)), swap);
    return;
  case GL_SHORT:
    for (GLuint i = 0; i < n; ++i)
      put<GLshort>(dest, i, static_cast<GLshort>((trunc64(z[i] * 65535.0f) - 1) / 2), swap);
    return;
  // The factor is a double for the reason given in store_normalized: a float factor would be 2^32
  // and would store depth 1.0 as 0.
  case GL_UNSIGNED_INT:
    for (GLuint i = 0; i < n; ++i)
      put<GLuint>(dest, i, static_cast<GLuint>(trunc64(z[i] * 4294967295.0)), swap);
    return;
  case GL_INT:
    for (GLuint i = 0; i < n; ++i)
      put<GLint>(dest, i, trunc32(z[i] * 2147483647.0), swap);
    return;
  case GL_FLOAT:
    for (GLuint i = 0; i < n; ++i)
      put<GLfloat>(dest, i, z[i], swap);
    return;
  case GL_HALF_FLOAT:
    for (GLuint i = 0; i < n; ++i)
      put<GLhalf>(dest, i, _vorn_half_from_float(z[i]), swap);
    return;
  default: _vorn_report_internal_problem(ctx, "bad type in _vorn_pack_depth_span"); return;
  }
}

void _vorn_pack_depth_stencil_row(gl_context *ctx, GLuint n, GLuint *dest, const GLfloat *depth_vals,
                                  const GLubyte *stencil_vals, const gl_pixel_store_state *pack) {
  const gl_pixel_state &p = ctx->Pixel;
  buffer<GLfloat> depth_copy;
  buffer<GLubyte> stencil_copy;
  const bool scale_depth = p.DepthScale != 1.0f || p.DepthBias != 0.0f;
  const bool change_stencil = p.IndexShift || p.IndexOffset || p.MapStencilFlag;
  // Both copies are attempted before either is checked, which leaves a single error path. A copy
  // that was not needed stays null, and the test below must not take that for a failure.
  if (scale_depth)
    depth_copy = copy_span(depth_vals, n);
  if (change_stencil)
    stencil_copy = copy_span(stencil_vals, n);
  if ((scale_depth && !depth_copy) || (change_stencil && !stencil_copy)) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "pixel packing");
    return;
  }
  if (scale_depth) {
    _vorn_depth_span_scale_bias(ctx, n, depth_copy.get());
    depth_vals = depth_copy.get();
  }
  if (change_stencil) {
    _vorn_stencil_span_transfer_ops(ctx, n, stencil_copy.get());
    stencil_vals = stencil_copy.get();
  }
  for (GLuint i = 0; i < n; ++i) {
    // Depth becomes 24 bits and moves above the stencil byte: depth 1.0 with stencil 0x12 gives
    // 0xFFFFFF12. The swap is applied to the combined word, so both parts are placed correctly for
    // the client.
    const auto z = static_cast<uint64_t>(trunc64(depth_vals[i] * 16777215.0f));
    put<GLuint>(dest, i, static_cast<GLuint>(z << 8) | stencil_vals[i], pack->SwapBytes);
  }
}

// The counterpart of _vorn_unpack_bitmap_rows: source is tightly packed, most significant bit
// first, and dest is laid out by the pack state. A null source or a width of 0 or less writes
// nothing.
void _vorn_pack_bitmap_rows(GLsizei width, GLsizei height, const GLubyte *source, GLubyte *dest,
                            const gl_pixel_store_state *pack) {
  if (!source || width <= 0)
    return;
  const size_t bytes_per_row = (static_cast<size_t>(width) + 7) / 8;
  // The remainder of the skip is the bit position inside the first destination byte. At 0 source
  // and destination bytes line up and whole rows can be copied.
  const unsigned offset = pack->SkipPixels & 7;
  const bool lsb_first = pack->LsbFirst;
  for (GLsizei row = 0; row < height; ++row, source += bytes_per_row) {
    auto *dst = static_cast<GLubyte *>(
        const_cast<GLvoid *>(_vorn_image_address_2d(pack, dest, width, height, GL_COLOR_INDEX, GL_BITMAP, row, 0)));
    if (!dst)
      return;
    if (offset == 0) {
      std::memcpy(dst, source, bytes_per_row);
      if (lsb_first)
        _vorn_reverse_bits_in_bytes(dst, static_cast<GLuint>(bytes_per_row));
      continue;
    }
    // The source is most significant bit first; the destination bit walks
    // from the skip offset, clearing each byte before its first bit.
    unsigned bit = lsb_first ? offset : 7 - offset;
    // Clearing waits until a bit is really due for the byte. If the row ends on a byte boundary,
    // dst has already moved on, and the byte it points at then is left alone.
    bool fresh = true;
    for (GLsizei i = 0; i < width; ++i) {
      if (fresh) {
        *dst = 0;
        fresh = false;
      }
      if (source[i / 8] & (128u >> (i % 8)))
        *dst |= static_cast<GLubyte>(1u << bit);
      // After the last bit of a byte the walk starts again at the full byte, since the offset
      // matters only at the start of a row. With an offset of 3, most significant bit first, five
      // pixels go into bits 4 to 0 and the sixth into bit 7 of the next byte.
      if (lsb_first ? bit == 7 : bit == 0) {
        bit = lsb_first ? 0 : 7;
        ++dst;
        fresh = true;
      } else {
        bit = lsb_first ? bit + 1 : bit - 1;
      }
    }
  }
}

void _vorn_pack_polygon_stipple_image(const GLuint pattern[32], GLubyte *dest, const gl_pixel_store_state *pack) {
  GLubyte bytes[32 * 4];
  for (int r = 0; r < 32; ++r) {
    // Splitting by shifts puts the leftmost pixel, bit 31, first in memory on any host. The result
    // is the tightly packed, most-significant-first form that _vorn_pack_bitmap_rows expects as
    // its source.
    bytes[4 * r + 0] = static_cast<GLubyte>(pattern[r] >> 24);
    bytes[4 * r + 1] = static_cast<GLubyte>(pattern[r] >> 16);
    bytes[4 * r + 2] = static_cast<GLubyte>(pattern[r] >> 8);
    bytes[4 * r + 3] = static_cast<GLubyte>(pattern[r]);
  }
  _vorn_pack_bitmap_rows(32, 32, bytes, dest, pack);
}

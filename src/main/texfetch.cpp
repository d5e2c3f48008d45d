// Texel fetch functions of every uncompressed format, built from one
// descriptor per format, and their installation into image records.
#include "main/texfetch.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "main/colortab.h"
#include "main/context.h"
#include "main/errors.h"
#include "util/imports.h"
#include "main/texstore_texel.h"
#include "main/mtypes.h"
#include "main/texobj.h"
#include "main/texcompress_fxt1.h"
#include "main/texcompress_s3tc.h"

// Never defined: reached only while building a descriptor that disagrees
// with its format's texel size, which then fails to compile.
void vorn_texfetch_descriptor_exceeds_texel();

namespace {

// How a raw component becomes a float.
enum class conv : uint8_t {
  unorm,      // v x nearest 1/(2^bits - 1)
  lut,        // 8-bit through the byte table
  replicate,  // widened to 8 bits by bit replication, then the table
  srgb,       // 8-bit through the sRGB table
  snorm,      // two's complement of bits (8 or 16); the most negative value is -1
  dudv,       // signed byte v: (2v + 1) x nearest 1/255
  sint,       // signed integer, not normalised
  uint,       // unsigned integer, not normalised
  z32,        // unsigned 32-bit x 2^-32
  f32,
  f16,
};

// Where the decoded components go.
enum class layout : uint8_t { rgba, rgb, rg, red, alpha, luminance, luminance_alpha, intensity, depth, dudv };

// One component's bit range inside a texel word; shift counts from the least significant bit of
// the word as loaded. field, packed_desc and array_desc are passed as template arguments, so they
// must stay plain structures with public members that can be compared at compile time.
struct field {
  uint8_t shift, bits;
  conv c;
};

// A texel read as one word (1, 2 or 4 bytes, optionally byte-swapped) and
// split into fields.
struct packed_desc {
  uint8_t bytes;
  // Set for the formats whose 16-bit word is stored with its two bytes exchanged; the field shifts
  // then describe the word after the swap.
  bool swap;
  layout lay;
  uint8_t n;
  // Listed in component order, not bit order: ARGB8888 gives shifts 16, 8, 0, 24 so that red comes
  // first and alpha last. Entries from n on are unused.
  field f[4];
};

// A texel of n elements in memory order; order[c] is the element that
// feeds component c.
struct array_desc {
  // Must be 1, 2 or 4, the sizes read_word tells apart. The bit count handed to convert is eight
  // times this.
  uint8_t elem_bytes;
  conv c;
  layout lay;
  uint8_t n;
  // RGB888 uses {2, 1, 0}, so red comes from the third byte of the texel and blue from the first.
  uint8_t order[4];
};

// Needs bits below 32, since shifting 1u by 32 is undefined; full 32-bit values go through
// conv::z32 instead. For 5 bits the result is 1/31. The widest unorm field in the format list has
// 24 bits, which a float still holds exactly.
constexpr float unorm_scale(unsigned bits) { return 1.0f / float((1u << bits) - 1u); }

// Turns one raw component into a float. v arrives zero-extended from its field, so the signed
// cases must first cast to the narrow type to recover the sign. bits matters only to unorm,
// replicate, snorm and sint; the other cases fix the width themselves.
[[gnu::always_inline]] inline float convert(uint32_t v, unsigned bits, conv c) {
  switch (c) {
  case conv::unorm: return float(v) * unorm_scale(bits);
  case conv::lut: return _vorn_ubyte_float_lut[v & 0xFF];
  case conv::replicate: {
    uint32_t wide = 0;
    // Lays copies of v side by side from the top of the byte downwards, until a copy would fall
    // wholly below bit 0. For 5 bits and v = 22, the shifts are 3 and -2, giving 176 | 5 = 181.
    // For 1 bit the shifts run from 7 to 0, so 1 becomes 255 and full scale stays full scale.
    for (int shift = 8 - int(bits); shift > -int(bits); shift -= int(bits))
      wide |= shift >= 0 ? v << shift : v >> -shift;
    return _vorn_ubyte_float_lut[wide & 0xFF];
  }
  case conv::srgb: return _vorn_srgb_byte_to_linear(GLubyte(v));
  // Two's complement has one more negative value than positive ones. Dividing -128 by 127 would
  // give about -1.008, so the lowest value is pinned to -1 to keep the result within [-1, 1].
  case conv::snorm:
    if (bits == 8) {
      const auto s = int8_t(v);
      return s == -128 ? -1.0f : float(s) * (1.0f / 127.0f);
    } else {
      const auto s = int16_t(v);
      return s == -32768 ? -1.0f : float(s) * (1.0f / 32767.0f);
    }
  // Maps the 256 byte values symmetrically around zero without hitting it: -128 gives -255/255 =
  // -1, 0 gives 1/255 and 127 gives 255/255 = 1.
  case conv::dudv: return float(2 * int32_t(int8_t(v)) + 1) * (1.0f / 255.0f);
  case conv::sint:
    if (bits == 8)
      return float(int8_t(v));
    if (bits == 16)
      return float(int16_t(v));
    // A float has 24 bits of precision, so 32-bit integers of larger magnitude are rounded here
    // and in the uint case below.
    return float(int32_t(v));
  case conv::uint: return float(v);
  // The multiplier is a power of two, so only the conversion to float rounds. 0xFFFFFFFF rounds up
  // to 2^32 and gives exactly 1.0, while 0x80000000 gives 0.5.
  case conv::z32: return float(v) * 0x1p-32f;
  case conv::f32: return std::bit_cast<float>(v);
  case conv::f16: return _vorn_float_from_half(uint16_t(v));
  }
  // Not reached for the listed enumerators; a new conv value needs its own case above, or its
  // components would read as zero.
  return 0.0f;
}

// Spreads the decoded components over the output and fills in the ones the format lacks: missing
// colour becomes 0, and missing alpha becomes 1 except for dudv, which gets 0. It reads only as
// many entries of c as the layout has components, so a descriptor's n must match its layout.
[[gnu::always_inline]] inline void expand(layout lay, const float *c, GLfloat *out) {
  switch (lay) {
  // Depth writes a single float and leaves out[1] to out[3] untouched. Callers must not read them
  // as results, which is why the byte fetch converts one component for depth formats.
  case layout::depth: out[0] = c[0]; return;
  case layout::rgba: out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = c[3]; return;
  case layout::rgb: out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = 1.0f; return;
  case layout::rg: out[0] = c[0], out[1] = c[1], out[2] = 0.0f, out[3] = 1.0f; return;
  case layout::red: out[0] = c[0], out[1] = 0.0f, out[2] = 0.0f, out[3] = 1.0f; return;
  case layout::alpha: out[0] = out[1] = out[2] = 0.0f, out[3] = c[0]; return;
  case layout::luminance: out[0] = out[1] = out[2] = c[0], out[3] = 1.0f; return;
  case layout::luminance_alpha: out[0] = out[1] = out[2] = c[0], out[3] = c[1]; return;
  case layout::intensity: out[0] = out[1] = out[2] = out[3] = c[0]; return;
  case layout::dudv: out[0] = c[0], out[1] = c[1], out[2] = out[3] = 0.0f; return;
  }
}

// Loads the word in the machine's own byte order, zero-extended to 32 bits. Any size other than 1
// or 2 is read as 4 bytes. memcpy keeps the load valid for texels that are not aligned to the word
// size and avoids aliasing trouble.
[[gnu::always_inline]] inline uint32_t read_word(const uint8_t *p, unsigned bytes) {
  if (bytes == 1)
    return *p;
  if (bytes == 2) {
    uint16_t w;
    memcpy(&w, p, 2);
    return w;
  }
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}

template <packed_desc D>
[[gnu::always_inline]] inline void decode_packed(const gl_tex_image_record *, const uint8_t *texel, int32_t,
                                                 GLfloat *out) {
  // As an example, take RGB565_REV with a loaded word of 0x12F8. The swap makes it 0xF812, whose
  // fields are red 31, green 0 and blue 18. Bit replication widens blue to 144 | 4 = 148 and red
  // to 255 before the table lookup.
  uint32_t w = read_word(texel, D.bytes);
  // This exchanges two bytes only, so swap is meaningful just for 2-byte words; a 4-byte word
  // would need a different expression.
  if constexpr (D.swap)
    w = ((w & 0xFF) << 8) | (w >> 8);
  float c[4] = {};
#pragma GCC unroll 4
  // D is a template argument, so the field count, shifts and conversions are constants and each
  // fetcher can reduce to straight-line code without the switches.
  for (unsigned n = 0; n < D.n; ++n) {
    const field &f = D.f[n];
    // Shifting 1u by 32 is undefined, so a field spanning the entire word gets its mask written
    // out.
    const uint32_t mask = f.bits >= 32 ? 0xFFFFFFFFu : (1u << f.bits) - 1u;
    c[n] = convert((w >> f.shift) & mask, f.bits, f.c);
  }
  expand(D.lay, c, out);
}

template <array_desc D>
[[gnu::always_inline]] inline void decode_array(const gl_tex_image_record *, const uint8_t *texel, int32_t,
                                                GLfloat *out) {
  float c[4] = {};
#pragma GCC unroll 4
  for (unsigned n = 0; n < D.n; ++n)
    c[n] = convert(read_word(texel + D.order[n] * D.elem_bytes, D.elem_bytes), D.elem_bytes * 8u, D.c);
  expand(D.lay, c, out);
}

// Y of each texel with the chroma its pair shares.
template <bool Rev>
void decode_ycbcr(const gl_tex_image_record *, const uint8_t *texel, int32_t i, GLfloat *out) {
  // Two neighbouring texels share four bytes: two 16-bit words, each with its own Y, the first
  // carrying Cb and the second Cr. An odd column steps back one texel to reach the start of its
  // pair. The parity comes from the column i, not from the address, so pairing restarts at column
  // 0 of each row.
  const uint8_t *pair = texel - (i & 1) * 2;
  // Both words are read whichever texel is wanted, because each holds half of the chroma. The
  // storage must therefore contain complete pairs, even for a fetch of the even column.
  const uint32_t w0 = read_word(pair, 2), w1 = read_word(pair + 2, 2);
  const uint32_t y_word = (i & 1) ? w1 : w0;
  const uint32_t y = Rev ? (y_word & 0xFF) : (y_word >> 8);
  const uint32_t cb = Rev ? (w0 >> 8) : (w0 & 0xFF);
  const uint32_t cr = Rev ? (w1 >> 8) : (w1 & 0xFF);
  // Luma is taken relative to 16 and chroma relative to 128, and the sums stay in byte scale until
  // inv255 is applied. The subtraction is done on signed integers because y may be below 16. With
  // neutral chroma, y = 16 gives 0 and y = 235 gives 219 x 1.164 / 255, just under 1.
  const float yy = float(int32_t(y) - 16) * 1.164f;
  const float fcb = float(int32_t(cb) - 128);
  const float fcr = float(int32_t(cr) - 128);
  // Needed since legal byte values leave the range: y = 255 with neutral chroma gives 278.2 / 255,
  // about 1.09, and y = 0 gives a negative result.
  auto clamp = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
  constexpr float inv255 = 1.0f / 255.0f;
  out[0] = clamp((fcr * 1.596f + yy) * inv255);
  out[1] = clamp((fcr * -0.813f + fcb * -0.391f + yy) * inv255);
  out[2] = clamp((fcb * 2.018f + yy) * inv255);
  out[3] = 1.0f;
}

// Colour-index texels through the shared palette or the object's own.
void decode_ci8(const gl_tex_image_record *image, const uint8_t *texel, int32_t, GLfloat *out) {
  // The shared palette wins when a context is current and has it switched on; otherwise the
  // palette of the texture object that owns the image is used. The same texel bytes can therefore
  // decode differently as context state changes.
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  const gl_color_table_record *palette = nullptr;
  if (ctx && ctx->Texture.SharedPalette)
    palette = &ctx->Texture.Palette;
  else if (image->TexObject)
    palette = &image->TexObject->Palette;
  // With no usable palette the function returns without writing out, so the caller's previous
  // contents remain. The byte fetch starts from zeros and so yields zeros here. The size test must
  // come before the mask below, where Size - 1 would wrap for an empty palette.
  if (!palette || palette->Size == 0 || !palette->TableF)
    return;
  // The mask keeps the index inside the palette and relies on Size being a power of two: with 16
  // entries, index 0x23 wraps to entry 3.
  if (!_vorn_color_table_entry_rgba(palette, *texel & (palette->Size - 1), out))
    _vorn_report_internal_problem(ctx, "Bad palette format in fetch_texel_ci8");
}

using decoder = void (*)(const gl_tex_image_record *, const uint8_t *, int32_t, GLfloat *);

// The element index of (i, j, k) in 32-bit arithmetic, as texel bytes.
template <decoder Decode, unsigned Bytes, unsigned Dims>
void fetch(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, GLfloat *texel) {
  // Strides and slice offsets count texels, and the sum becomes bytes only at the end. In 2D, i =
  // 3, j = 2, a stride of 16 and 4-byte texels give index 35 and byte offset 140. Coordinates a
  // function's dimension count does not use are ignored. Nothing is checked against the image
  // size, so callers must pass coordinates that lie inside the image.
  uint32_t index = uint32_t(i);
  if constexpr (Dims >= 2)
    index += uint32_t(image->RowStride) * uint32_t(j);
  if constexpr (Dims == 3)
    index += image->SliceOffsets[k];
  // The index is widened before the multiplication, so the byte offset may exceed 32 bits where
  // size_t is wider. The column is passed on separately because the YCbCr decoders need its
  // parity.
  Decode(image, static_cast<const uint8_t *>(image->Data) + size_t(index) * Bytes, i, texel);
}

constexpr field F(uint8_t shift, uint8_t bits, conv c) { return {shift, bits, c}; }
// Builds a packed descriptor during compilation. Calling the non-constexpr function makes the
// constant evaluation fail, so a word size other than 1, 2 or 4, or a field reaching past the
// word, stops the build: F(16, 16) fits a 4-byte texel but is rejected for a 2-byte one. A fifth
// field would also fail, as it writes past the array.
constexpr packed_desc P(unsigned bytes, layout lay, std::initializer_list<field> fields, bool swap = false) {
  if (bytes != 1 && bytes != 2 && bytes != 4)
    vorn_texfetch_descriptor_exceeds_texel();
  packed_desc d{uint8_t(bytes), swap, lay, 0, {}};
  for (const field &f : fields) {
    if (f.shift + f.bits > 8 * bytes)
      vorn_texfetch_descriptor_exceeds_texel();
    d.f[d.n++] = f;
  }
  return d;
}
// Takes no texel size and so cannot compare the elements with it as P does. Whoever adds a row
// must see that the highest order entry, plus one, times elem_bytes stays within the format's
// texel size.
constexpr array_desc A(uint8_t elem_bytes, conv c, layout lay, std::initializer_list<uint8_t> order) {
  array_desc d{elem_bytes, c, lay, 0, {}};
  for (uint8_t o : order)
    d.order[d.n++] = o;
  return d;
}

using L = layout;
using C = conv;
constexpr field lut8(uint8_t shift) { return F(shift, 8, C::lut); }
constexpr field srgb8(uint8_t shift) { return F(shift, 8, C::srgb); }
constexpr field snorm8(uint8_t shift) { return F(shift, 8, C::snorm); }

// Fills the VORN_FORMAT_NONE row, so a fetch through an image with no format gives a defined zero
// texel and a warning instead of a call through a null pointer.
void fetch_null_texelf(const gl_tex_image_record *, int32_t, int32_t, int32_t, GLfloat *texel) {
  texel[0] = texel[1] = texel[2] = texel[3] = 0.0f;
  _vorn_report_warning(nullptr, "fetch_null_texelf() called!");
}

}  // namespace

// Every format with its own fetch functions: suffix and decoder. In the
// decoders, bytes is the format's texel size from formats.def.
#define VORN_TEXFETCH_FORMATS(X)                                                                                       \
  X(RGBA8888, rgba8888, (decode_packed<P(bytes, L::rgba, {lut8(24), lut8(16), lut8(8), lut8(0)})>))                    \
  X(RGBA8888_REV, rgba8888_rev, (decode_packed<P(bytes, L::rgba, {lut8(0), lut8(8), lut8(16), lut8(24)})>))            \
  X(ARGB8888, argb8888, (decode_packed<P(bytes, L::rgba, {lut8(16), lut8(8), lut8(0), lut8(24)})>))                    \
  X(ARGB8888_REV, argb8888_rev, (decode_packed<P(bytes, L::rgba, {lut8(8), lut8(16), lut8(24), lut8(0)})>))            \
  X(XRGB8888, xrgb8888, (decode_packed<P(bytes, L::rgb, {lut8(16), lut8(8), lut8(0)})>))                               \
  X(XRGB8888_REV, xrgb8888_rev, (decode_packed<P(bytes, L::rgb, {lut8(8), lut8(16), lut8(24)})>))                      \
  X(RGB888, rgb888, (decode_array<A(1, C::lut, L::rgb, {2, 1, 0})>))                                                   \
  X(BGR888, bgr888, (decode_array<A(1, C::lut, L::rgb, {0, 1, 2})>))                                                   \
  X(RGB565, rgb565, (decode_packed<P(bytes, L::rgb, {F(11, 5, C::unorm), F(5, 6, C::unorm), F(0, 5, C::unorm)})>))     \
  X(RGB565_REV, rgb565_rev,                                                                                            \
    (decode_packed<P(bytes, L::rgb, {F(11, 5, C::replicate), F(5, 6, C::replicate), F(0, 5, C::replicate)}, true)>))   \
  X(ARGB4444, argb4444,                                                                                                \
    (decode_packed<P(bytes, L::rgba, {F(8, 4, C::unorm), F(4, 4, C::unorm), F(0, 4, C::unorm), F(12, 4, C::unorm)})>)) \
  X(ARGB4444_REV, argb4444_rev,                                                                                        \
    (decode_packed<P(bytes, L::rgba, {F(8, 4, C::unorm), F(4, 4, C::unorm), F(0, 4, C::unorm), F(12, 4, C::unorm)},    \
                     true)>))                                                                                          \
  X(RGBA5551, rgba5551,                                                                                                \
    (decode_packed<P(bytes, L::rgba, {F(11, 5, C::unorm), F(6, 5, C::unorm), F(1, 5, C::unorm), F(0, 1, C::unorm)})>)) \
  X(ARGB1555, argb1555,                                                                                                \
    (decode_packed<P(bytes, L::rgba,                                                                                   \
                     {F(10, 5, C::unorm), F(5, 5, C::unorm), F(0, 5, C::unorm), F(15, 1, C::unorm)})>))                \
  X(ARGB1555_REV, argb1555_rev,                                                                                        \
    (decode_packed<P(bytes, L::rgba,                                                                                   \
                     {F(10, 5, C::replicate), F(5, 5, C::replicate), F(0, 5, C::replicate), F(15, 1, C::replicate)},   \
                     true)>))                                                                                          \
  X(AL88, al88, (decode_packed<P(bytes, L::luminance_alpha, {lut8(0), lut8(8)})>))                                     \
  X(AL88_REV, al88_rev, (decode_packed<P(bytes, L::luminance_alpha, {lut8(8), lut8(0)})>))                             \
  X(AL1616, al1616, (decode_packed<P(bytes, L::luminance_alpha, {F(0, 16, C::unorm), F(16, 16, C::unorm)})>))          \
  X(AL1616_REV, al1616_rev, (decode_packed<P(bytes, L::luminance_alpha, {F(16, 16, C::unorm), F(0, 16, C::unorm)})>))  \
  X(RGB332, rgb332, (decode_packed<P(bytes, L::rgb, {F(5, 3, C::unorm), F(2, 3, C::unorm), F(0, 2, C::unorm)})>))      \
  X(A8, a8, (decode_packed<P(bytes, L::alpha, {lut8(0)})>))                                                            \
  X(L8, l8, (decode_packed<P(bytes, L::luminance, {lut8(0)})>))                                                        \
  X(I8, i8, (decode_packed<P(bytes, L::intensity, {lut8(0)})>))                                                        \
  X(CI8, ci8, decode_ci8)                                                                                              \
  X(YCBCR, ycbcr, decode_ycbcr<false>)                                                                                 \
  X(YCBCR_REV, ycbcr_rev, decode_ycbcr<true>)                                                                          \
  X(R8, r8, (decode_packed<P(bytes, L::red, {lut8(0)})>))                                                              \
  X(RG88, rg88, (decode_packed<P(bytes, L::rg, {lut8(0), lut8(8)})>))                                                  \
  X(RG88_REV, rg88_rev, (decode_packed<P(bytes, L::rg, {lut8(8), lut8(0)})>))                                          \
  X(R16, r16, (decode_array<A(2, C::unorm, L::red, {0})>))                                                             \
  X(RG1616, rg1616, (decode_packed<P(bytes, L::rg, {F(0, 16, C::unorm), F(16, 16, C::unorm)})>))                       \
  X(RG1616_REV, rg1616_rev, (decode_packed<P(bytes, L::rg, {F(16, 16, C::unorm), F(0, 16, C::unorm)})>))               \
  X(Z24_S8, z24_s8, (decode_packed<P(bytes, L::depth, {F(8, 24, C::unorm)})>))                                         \
  X(S8_Z24, s8_z24, (decode_packed<P(bytes, L::depth, {F(0, 24, C::unorm)})>))                                         \
  X(Z16, z16, (decode_array<A(2, C::unorm, L::depth, {0})>))                                                           \
  X(Z32, z32, (decode_array<A(4, C::z32, L::depth, {0})>))                                                             \
  X(SRGB8, srgb8, (decode_array<A(1, C::srgb, L::rgb, {2, 1, 0})>))                                                    \
  X(SRGBA8, srgba8, (decode_packed<P(bytes, L::rgba, {srgb8(24), srgb8(16), srgb8(8), lut8(0)})>))                     \
  X(SARGB8, sargb8, (decode_packed<P(bytes, L::rgba, {srgb8(16), srgb8(8), srgb8(0), lut8(24)})>))                     \
  X(SL8, sl8, (decode_packed<P(bytes, L::luminance, {srgb8(0)})>))                                                     \
  X(SLA8, sla8, (decode_packed<P(bytes, L::luminance_alpha, {srgb8(0), lut8(8)})>))                                    \
  X(RGBA_FLOAT32, rgba_float32, (decode_array<A(4, C::f32, L::rgba, {0, 1, 2, 3})>))                                   \
  X(RGBA_FLOAT16, rgba_float16, (decode_array<A(2, C::f16, L::rgba, {0, 1, 2, 3})>))                                   \
  X(RGB_FLOAT32, rgb_float32, (decode_array<A(4, C::f32, L::rgb, {0, 1, 2})>))                                         \
  X(RGB_FLOAT16, rgb_float16, (decode_array<A(2, C::f16, L::rgb, {0, 1, 2})>))                                         \
  X(ALPHA_FLOAT32, alpha_float32, (decode_array<A(4, C::f32, L::alpha, {0})>))                                         \
  X(ALPHA_FLOAT16, alpha_float16, (decode_array<A(2, C::f16, L::alpha, {0})>))                                         \
  X(LUMINANCE_FLOAT32, luminance_float32, (decode_array<A(4, C::f32, L::luminance, {0})>))                             \
  X(LUMINANCE_FLOAT16, luminance_float16, (decode_array<A(2, C::f16, L::luminance, {0})>))                             \
  X(LUMINANCE_ALPHA_FLOAT32, luminance_alpha_float32, (decode_array<A(4, C::f32, L::luminance_alpha, {0, 1})>))        \
  X(LUMINANCE_ALPHA_FLOAT16, luminance_alpha_float16, (decode_array<A(2, C::f16, L::luminance_alpha, {0, 1})>))        \
  X(INTENSITY_FLOAT32, intensity_float32, (decode_array<A(4, C::f32, L::intensity, {0})>))                             \
  X(INTENSITY_FLOAT16, intensity_float16, (decode_array<A(2, C::f16, L::intensity, {0})>))                             \
  X(RGBA_INT8, rgba_int8, (decode_array<A(1, C::sint, L::rgba, {0, 1, 2, 3})>))                                        \
  X(RGBA_INT16, rgba_int16, (decode_array<A(2, C::sint, L::rgba, {0, 1, 2, 3})>))                                      \
  X(RGBA_INT32, rgba_int32, (decode_array<A(4, C::sint, L::rgba, {0, 1, 2, 3})>))                                      \
  X(RGBA_UINT8, rgba_uint8, (decode_array<A(1, C::uint, L::rgba, {0, 1, 2, 3})>))                                      \
  X(RGBA_UINT16, rgba_uint16, (decode_array<A(2, C::uint, L::rgba, {0, 1, 2, 3})>))                                    \
  X(RGBA_UINT32, rgba_uint32, (decode_array<A(4, C::uint, L::rgba, {0, 1, 2, 3})>))                                    \
  X(DUDV8, dudv8, (decode_array<A(1, C::dudv, L::dudv, {0, 1})>))                                                      \
  X(SIGNED_R8, signed_r8, (decode_packed<P(bytes, L::red, {snorm8(0)})>))                                              \
  X(SIGNED_RG88, signed_rg88, (decode_packed<P(bytes, L::rg, {snorm8(8), snorm8(0)})>))                                \
  X(SIGNED_RGBX8888, signed_rgbx8888, (decode_packed<P(bytes, L::rgb, {snorm8(24), snorm8(16), snorm8(8)})>))          \
  X(SIGNED_RGBA8888, signed_rgba8888,                                                                                  \
    (decode_packed<P(bytes, L::rgba, {snorm8(24), snorm8(16), snorm8(8), snorm8(0)})>))                                \
  X(SIGNED_RGBA8888_REV, signed_rgba8888_rev,                                                                          \
    (decode_packed<P(bytes, L::rgba, {snorm8(0), snorm8(8), snorm8(16), snorm8(24)})>))                                \
  X(SIGNED_R_16, signed_r_16, (decode_array<A(2, C::snorm, L::red, {0})>))                                             \
  X(SIGNED_RG_16, signed_rg_16, (decode_array<A(2, C::snorm, L::rg, {0, 1})>))                                         \
  X(SIGNED_RGB_16, signed_rgb_16, (decode_array<A(2, C::snorm, L::rgb, {0, 1, 2})>))                                   \
  X(SIGNED_RGBA_16, signed_rgba_16, (decode_array<A(2, C::snorm, L::rgba, {0, 1, 2, 3})>))                             \
  X(RGBA_16, rgba_16, (decode_array<A(2, C::unorm, L::rgba, {0, 1, 2, 3})>))

// Defines the 1D, 2D and 3D fetchers of one format. The local constant must be called bytes,
// because the decoder text in the format list refers to that name and is expanded inside these
// bodies. Decoders whose template arguments contain commas are wrapped in parentheses in the list,
// so that the preprocessor takes them as a single argument.
#define VORN_DEFINE_FETCHERS(UPPER, lower, decode)                                                    \
  void _vorn_texel_fetch1d_##lower(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, \
                                   GLfloat *texel) {                                                  \
    constexpr unsigned bytes = _vorn_format_texel_bytes(VORN_FORMAT_##UPPER);                         \
    fetch<decode, bytes, 1>(image, i, j, k, texel);                                                   \
  }                                                                                                   \
  void _vorn_texel_fetch2d_##lower(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, \
                                   GLfloat *texel) {                                                  \
    constexpr unsigned bytes = _vorn_format_texel_bytes(VORN_FORMAT_##UPPER);                         \
    fetch<decode, bytes, 2>(image, i, j, k, texel);                                                   \
  }                                                                                                   \
  void _vorn_texel_fetch3d_##lower(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, \
                                   GLfloat *texel) {                                                  \
    constexpr unsigned bytes = _vorn_format_texel_bytes(VORN_FORMAT_##UPPER);                         \
    fetch<decode, bytes, 3>(image, i, j, k, texel);                                                   \
  }
VORN_TEXFETCH_FORMATS(VORN_DEFINE_FETCHERS)
#undef VORN_DEFINE_FETCHERS

namespace {

// Fills the table in an order that matters. Names come first, then whole-row assignments, which
// also reset StoreTexel to null, then the single members of compressed rows, and the StoreTexel
// column last. Pointers that no step sets stay null.
constexpr std::array<gl_texfetch_row, VORN_FORMAT_COUNT> build_texfetch_table() {
  std::array<gl_texfetch_row, VORN_FORMAT_COUNT> t{};
  // Compressed formats later receive only a Fetch2D member, so their Name has to be set here for
  // the order check to hold.
  for (uint32_t i = 0; i < VORN_FORMAT_COUNT; ++i)
    t[i].Name = i;
  t[VORN_FORMAT_NONE] = {VORN_FORMAT_NONE, fetch_null_texelf, fetch_null_texelf, fetch_null_texelf, nullptr};
#define VORN_ROW(UPPER, lower, decode)                                                                     \
  t[VORN_FORMAT_##UPPER] = {VORN_FORMAT_##UPPER, _vorn_texel_fetch1d_##lower, _vorn_texel_fetch2d_##lower, \
                            _vorn_texel_fetch3d_##lower, nullptr};
  VORN_TEXFETCH_FORMATS(VORN_ROW)
#undef VORN_ROW
  // The depth-only twins read the depth bits of the packed depth-stencil words.
  t[VORN_FORMAT_Z24_X8] = {VORN_FORMAT_Z24_X8, _vorn_texel_fetch1d_z24_s8, _vorn_texel_fetch2d_z24_s8,
                           _vorn_texel_fetch3d_z24_s8, nullptr};
  // Sharing the S8_Z24 functions works because their decoder takes just the low 24 bits and
  // ignores the top byte, whatever it holds.
  t[VORN_FORMAT_X8_Z24] = {VORN_FORMAT_X8_Z24, _vorn_texel_fetch1d_s8_z24, _vorn_texel_fetch2d_s8_z24,
                           _vorn_texel_fetch3d_s8_z24, nullptr};
  // Compressed formats decode in 2D only.
  t[VORN_FORMAT_RGB_FXT1].Fetch2D = _vorn_fxt1_fetch_rgb_2d;
  t[VORN_FORMAT_RGBA_FXT1].Fetch2D = _vorn_fxt1_fetch_rgba_2d;
// clang-format off
#define VORN_DXT_ROW(UPPER, lower) t[VORN_FORMAT_##UPPER].Fetch2D = _vorn_texel_fetch2d_##lower;
  // The macro supplies its own semicolon, so the uses have none. Just Fetch2D is assigned, which
  // leaves the 1D and 3D pointers of these formats null.
  VORN_DXT_ROW(RGB_DXT1, rgb_dxt1) VORN_DXT_ROW(RGBA_DXT1, rgba_dxt1)
  VORN_DXT_ROW(RGBA_DXT3, rgba_dxt3) VORN_DXT_ROW(RGBA_DXT5, rgba_dxt5)
  VORN_DXT_ROW(SRGB_DXT1, srgb_dxt1) VORN_DXT_ROW(SRGBA_DXT1, srgba_dxt1)
  VORN_DXT_ROW(SRGBA_DXT3, srgba_dxt3) VORN_DXT_ROW(SRGBA_DXT5, srgba_dxt5)
#undef VORN_DXT_ROW
      // clang-format on
      // The StoreTexel column: each writer by its format, the twins sharing
      // theirs as they share their fetches.
      t[VORN_FORMAT_NONE]
          .StoreTexel = _vorn_store_texel_null;
// Uses the first two of the four arguments each list entry passes; the element type and the
// statement are ignored here.
#define VORN_PUT_ROW(UPPER, lower, type, statement) t[VORN_FORMAT_##UPPER].StoreTexel = _vorn_texel_put_##lower;
  // Has to follow the row assignments above, which would otherwise overwrite these pointers with
  // null.
  VORN_TEXEL_PUTS(VORN_PUT_ROW)
#undef VORN_PUT_ROW
  t[VORN_FORMAT_Z24_X8].StoreTexel = _vorn_texel_put_z24_s8;
  t[VORN_FORMAT_X8_Z24].StoreTexel = _vorn_texel_put_s8_z24;
  return t;
}

}  // namespace

// Evaluated at compile time, so the table is ready before any dynamic initialiser runs and can be
// tested by the static_assert below.
constexpr std::array<gl_texfetch_row, VORN_FORMAT_COUNT> _vorn_texfetch_table = build_texfetch_table();

namespace {

// Catches a row assigned under one format's index with another format's name. Lookup indexes the
// table directly by format and never consults Name at run time, so this is where such a mix-up
// shows.
constexpr bool rows_in_order() {
  for (uint32_t i = 0; i < VORN_FORMAT_COUNT; ++i)
    if (_vorn_texfetch_table[i].Name != i)
      return false;
  return true;
}
static_assert(rows_in_order(), "texel fetch rows follow gl_texel_format");

}  // namespace

// A caller passing a format or dimension count that does not exist is a
// driver bug: stop with the failed condition, in every build.
gl_texel_fetch_float _vorn_get_texel_fetch_func(gl_texel_format format, unsigned dims) {
  VORN_CHECK(format < VORN_FORMAT_COUNT, "main/texfetch", 0, __func__, "format < VORN_FORMAT_COUNT");
  // The result can be null: a compressed format has a 2D fetch only, so asking for 1 or 3
  // dimensions returns a null pointer rather than failing the check.
  const gl_texfetch_row &row = _vorn_texfetch_table[format];
  switch (dims) {
  case 1: return row.Fetch1D;
  case 2: return row.Fetch2D;
  case 3: return row.Fetch3D;
  default: _vorn_check_failed("main/texfetch", 0, __func__, "0 && \"bad dims in _vorn_get_texel_fetch_func\"");
  }
}

// TexelFormat must be set before this call, and the call repeated if the format or dimension count
// changes, since the chosen pointer depends on both. The byte fetcher is the same for all formats
// because it goes through TexelFetchFloat.
void _vorn_install_texel_fetchers(gl_tex_image_record *image, unsigned dims) {
  image->TexelFetchFloat = _vorn_get_texel_fetch_func(image->TexelFormat, dims);
  image->TexelFetchChan = _vorn_fetch_texel_chan_from_float;
}

// Converts to a byte by inspecting the float's bits, clamping to 0 through 255. A set sign bit,
// including that of -0.0, gives 0.
GLubyte _vorn_float_to_ubyte_texel(float f) {
  const auto bits = std::bit_cast<int32_t>(f);
  if (bits < 0)
    return 0;
  // 0x3F7F0000 is the bit pattern of 255/256. Non-negative floats order like their bit patterns,
  // so one integer comparison sends everything from there up, including infinity and positive
  // NaNs, to 255.
  if (bits >= 0x3F7F0000)
    return 255;
  // Between 32768 and 65536 adjacent floats are 1/256 apart, so adding 32768 makes the addition
  // round f x 255/256 to a multiple of 1/256. The low mantissa byte is then f x 255 rounded to
  // nearest: f = 0.25 gives 63.75 and so 64. The largest f that gets here yields 254, so the byte
  // cannot overflow.
  const float biased = f * 0.99609375f + 32768.0f;
  return GLubyte(std::bit_cast<uint32_t>(biased) & 0xFF);
}

void _vorn_fetch_texel_chan_from_float(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k,
                                       GLubyte *texel) {
  // Starts at zero because a decoder may write just one element, or none at all when a
  // colour-index image has no palette.
  GLfloat f[4] = {};
  image->TexelFetchFloat(image, i, j, k, f);
  const GLenum base = _vorn_format_base_gl_format(image->TexelFormat);
  // Depth formats write one byte and leave the rest of texel alone; other formats write four.
  // Values outside 0 to 1, as signed, integer and float formats can produce, are clamped by the
  // conversion.
  const unsigned count = base == GL_DEPTH_COMPONENT || base == GL_DEPTH_STENCIL ? 1 : 4;
  for (unsigned c = 0; c < count; ++c)
    texel[c] = _vorn_float_to_ubyte_texel(f[c]);
}

float _vorn_srgb_byte_to_linear(GLubyte byte) {
  // Built once, by the first caller of any thread.
  static const auto table = [] {
    std::array<float, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
      // The byte table's value, computed here so no context need exist yet.
      const float x = float(b) * (1.0f / 255.0f);
      // The standard sRGB curve: a straight line with slope 1/12.92 near black and a 2.4 power
      // above 0.04045. Byte 10 is about 0.0392 and takes the line, while byte 11, about 0.0431, is
      // the first to take the power. The test and the power are done in double, and only the
      // stored result is rounded to float.
      if (double(x) > 0.04045)
        t[b] = float(std::pow((double(x) + 0.055) * 0.9478672985781991, 2.4));
      else
        t[b] = x * 0.07739938f;
    }
    return t;
  }();
  // The table has 256 entries, so any byte is a valid index and no range check is needed.
  return table[byte];
}

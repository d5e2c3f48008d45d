// Texel store: store-then-fetch round trips over client formats and texel
// formats, the path choice, component mapping, depth and stencil, the
// per-texel writers and the default texture-image hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "main/bufferobj.h"
#include "main/formats.h"
#include "main/image.h"
#include "util/imports.h"
#include "main/state_test_context.h"
#include "main/teximage.h"
#include "main/texfetch.h"
#include "main/texstore.h"

namespace {

// A texture image in ordinary memory with tightly packed rows and slices.
struct TestImage {
  // Sizes the storage first and takes the raw pointers in rec last, because rec.Data and
  // rec.SliceOffsets point into the two vectors. Resizing either vector later would leave rec
  // dangling, and a copied TestImage would still point at the source's storage. Slice offsets
  // count texels, not bytes: a 4x2 image puts slice 1 at offset 8.
  TestImage(gl_texel_format format, GLint w, GLint h = 1, GLint d = 1, GLubyte fill = 0) {
    const size_t bytes = _vorn_format_bytes_per_block(format);
    data.assign(size_t(w) * size_t(h) * size_t(d) * bytes, fill);
    for (GLint z = 0; z < d; ++z)
      slices.push_back(GLuint(z * w * h));
    rec.TexelFormat = format;
    rec._BaseFormat = _vorn_format_base_gl_format(format);
    rec.Width = w;
    rec.Height = h;
    rec.Depth = d;
    // Stride in texels here; row_stride() turns it into bytes for the store call, so a 4-texel row
    // of a 2-byte format gives 8.
    rec.RowStride = w;
    rec.SliceOffsets = slices.data();
    rec.Data = data.data();
  }
  GLint row_stride() const { return GLint(rec.RowStride * _vorn_format_bytes_per_block(rec.TexelFormat)); }
  // Asks for the three-dimensional fetch function whatever the image's shape, so one accessor
  // serves flat images too, with j and k left at 0.
  std::array<float, 4> fetch(GLint i, GLint j = 0, GLint k = 0) const {
    // The reference texels lie in 0..1, so a component the fetch function fails to write stays at
    // -9 and cannot pass a comparison.
    std::array<float, 4> t{-9, -9, -9, -9};
    _vorn_get_texel_fetch_func(rec.TexelFormat, 3)(&rec, i, j, k, t.data());
    return t;
  }
  template <typename T>
  T word(size_t index) const {
    T v;
    memcpy(&v, data.data() + index * sizeof(T), sizeof v);
    return v;
  }
  std::vector<GLubyte> data;
  std::vector<GLuint> slices;
  gl_tex_image_record rec{};
};

class TexStoreTest : public StateTestContext {
 protected:
  bool store(TestImage &img, GLenum base, GLint w, GLint h, GLint d, GLenum format, GLenum type, const void *src,
             GLint x = 0, GLint y = 0, GLint z = 0, GLuint dims = 2) {
    // The row stride goes in as bytes while the slice offsets stay in texels. Offsets x, y and z
    // default to 0, so a plain call writes from the image's first texel, and the fixture's unpack
    // state describes the client memory.
    return _vorn_texstore_by_format(ctx, dims, base, img.rec.TexelFormat, img.rec.Data, x, y, z, img.row_stride(),
                                    img.rec.SliceOffsets, w, h, d, format, type, src, &unpack);
  }
  gl_pixel_store_state unpack = [] {
    gl_pixel_store_state p{};
    // Rows from encode() follow each other without padding, so the alignment must be 1: two rows
    // of four RGB byte texels start at bytes 0 and 12, where an alignment of 8 would look for the
    // second at 16. The value-initialised 0 is not a legal GL alignment either.
    p.Alignment = 1;
    return p;
  }();
};

// ---- round trips ----

// Reference texels: R, G, B, A as multiples of 1/255.
constexpr int W = 4, H = 2;
// Stored row by row, texel t being column t % W of row t / W. The four components of a texel all
// differ, so a swapped channel shows up. The first four texels use multiples of 17, which 4-bit
// fields hold exactly (51 is 3 * 17), while the later ones add values that narrow fields must
// round.
constexpr GLubyte truth_bytes[W * H][4] = {{0, 255, 17, 34},     {51, 68, 85, 102},   {119, 136, 153, 170},
                                           {187, 204, 221, 238}, {255, 0, 128, 64},   {1, 2, 3, 4},
                                           {250, 251, 252, 253}, {100, 150, 200, 255}};
float truth(int texel, int c) { return float(truth_bytes[texel][c]) / 255.0f; }

// Which RGBA component each client element holds.
std::vector<int> client_components(GLenum format) {
  switch (format) {
  case GL_RGBA: return {0, 1, 2, 3};
  case GL_BGRA: return {2, 1, 0, 3};
  case GL_ABGR_EXT: return {3, 2, 1, 0};
  case GL_RGB: return {0, 1, 2};
  case GL_BGR: return {2, 1, 0};
  // These one-element formats all take their value from red, which matches how as_base() spreads
  // component 0 when it builds the expected texel.
  case GL_LUMINANCE:
  case GL_RED:
  case GL_INTENSITY: return {0};
  case GL_LUMINANCE_ALPHA: return {0, 3};
  case GL_ALPHA: return {3};
  case GL_RG: return {0, 1};
  default: ADD_FAILURE() << "no layout for format"; return {};
  }
}

// Packed types: field widths from the most significant end; _REV types
// hold element 0 in the least significant bits.
struct packed_type {
  GLenum type;
  int bytes;
  // Widths follow the digits in the GL type name, also for the _REV types: 1_5_5_5_REV is {1, 5,
  // 5, 5} with the single bit on top. With GL_BGRA, blue then sits in the lowest five bits and
  // alpha in the top bit.
  std::vector<int> bits;
  bool rev;
};
const packed_type packed_types[] = {
    {GL_UNSIGNED_INT_8_8_8_8, 4, {8, 8, 8, 8}, false},      {GL_UNSIGNED_INT_8_8_8_8_REV, 4, {8, 8, 8, 8}, true},
    {GL_UNSIGNED_SHORT_5_6_5, 2, {5, 6, 5}, false},         {GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, {4, 4, 4, 4}, true},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, {1, 5, 5, 5}, true}, {GL_UNSIGNED_SHORT_5_5_5_1, 2, {5, 5, 5, 1}, false},
    {GL_UNSIGNED_BYTE_3_3_2, 1, {3, 3, 2}, false},
};

// The client image of the reference texels in (format, type).
std::vector<GLubyte> encode(GLenum format, GLenum type) {
  const std::vector<int> comps = client_components(format);
  std::vector<GLubyte> out;
  auto append = [&out](const void *p, size_t n) {
    out.insert(out.end(), static_cast<const GLubyte *>(p), static_cast<const GLubyte *>(p) + n);
  };
  for (int t = 0; t < W * H; ++t) {
    for (const packed_type &p : packed_types) {
      // A type that matches no table entry falls out of this loop and is written one component at
      // a time below.
      if (p.type != type)
        continue;
      uint32_t word = 0;
      int shift = 0;
      const size_t n = p.bits.size();
      // From the least significant field up.
      for (size_t pos = 0; pos < n; ++pos) {
        const int bits = p.bits[n - 1 - pos];
        // Maps a field, counted from the bottom, to a client element. For 5_6_5 pos 0 is element
        // 2, so blue takes bits 0-4, green 5-10 and red 11-15; for a _REV type pos 0 is element 0.
        const size_t element = p.rev ? pos : n - 1 - pos;
        // Scales to the field's maximum and rounds to nearest: 128/255 in five bits is 15.56,
        // stored as 16. In a one-bit field 170/255 becomes 1 and 64/255 becomes 0.
        word |= uint32_t(std::lround(truth(t, comps[element]) * float((1u << bits) - 1))) << shift;
        shift += bits;
      }
      // Copies from the start of the 32-bit word, which holds the low-order bytes on a
      // little-endian host; the 8-bit and 16-bit types depend on that.
      append(&word, size_t(p.bytes));
      // Leaves both the table loop and the per-component code below; a continue would merely try
      // the next table entry and then write the texel a second time.
      goto next;
    }
    for (int c : comps) {
      const float v = truth(t, c);
      switch (type) {
      case GL_UNSIGNED_BYTE: out.push_back(truth_bytes[t][c]); break;
      case GL_UNSIGNED_SHORT: {
        // Since 65535 is 255 * 257, every reference byte n maps exactly to n * 257: 17 becomes
        // 4369.
        const GLushort s = GLushort(std::lround(v * 65535.0f));
        append(&s, 2);
        break;
      }
      case GL_FLOAT: append(&v, 4); break;
      case GL_HALF_FLOAT: {
        const uint16_t h = _vorn_half_from_float(v);
        append(&h, 2);
        break;
      }
      case GL_BYTE: {
        // Reference values are never negative, so only the upper half of the signed range is used.
        // 128/255 becomes 64, which reads back as 64/127, about 0.002 off and well inside
        // snorm8_tol.
        const GLbyte b = GLbyte(std::lround(v * 127.0f));
        append(&b, 1);
        break;
      }
      case GL_SHORT: {
        const GLshort s = GLshort(std::lround(v * 32767.0f));
        append(&s, 2);
        break;
      }
      default: ADD_FAILURE() << "no encoder for type"; break;
      }
    }
  next:;
  }
  return out;
}

// What a texel of the given base format reads back as, from RGBA.
std::array<float, 4> as_base(std::array<float, 4> c, GLenum base) {
  // Colours the format lacks read as 0 and a missing alpha as 1, while luminance and intensity
  // repeat red. GL_RGBA takes the default branch unchanged.
  switch (base) {
  case GL_RGB: return {c[0], c[1], c[2], 1};
  case GL_LUMINANCE: return {c[0], c[0], c[0], 1};
  case GL_LUMINANCE_ALPHA: return {c[0], c[0], c[0], c[3]};
  case GL_ALPHA: return {0, 0, 0, c[3]};
  case GL_INTENSITY: return {c[0], c[0], c[0], c[0]};
  case GL_RED: return {c[0], 0, 0, 1};
  case GL_RG: return {c[0], c[1], 0, 1};
  default: return c;
  }
}

std::array<float, 4> expected_texel(int t, GLenum client_format, GLenum base) {
  const std::array<float, 4> rgba{truth(t, 0), truth(t, 1), truth(t, 2), truth(t, 3)};
  // Components are lost twice, first by the client format and then by the texel's base format.
  // Texel 1 (51, 68, 85, 102) sent as GL_LUMINANCE to an RGBA base must read 51, 51, 51, 255. The
  // reordered formats count as GL_RGBA or GL_RGB, because encode() has already dealt with element
  // order.
  return as_base(as_base(rgba, client_format == GL_BGRA || client_format == GL_ABGR_EXT ? GL_RGBA
                               : client_format == GL_BGR                                ? GL_RGB
                                                                                        : client_format),
                 base);
}

struct RoundTrip {
  GLenum format, type;
  gl_texel_format texel;
  float tolerance;  // 0: exact up to the byte table's rounding
  bool swap = false;
};

// Each table row runs with a fresh fixture, so SwapBytes set by one row does not carry over to the
// next.
class StoreFetch : public TexStoreTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(StoreFetch, FetchReturnsWhatWasStored) {
  const RoundTrip &c = GetParam();
  std::vector<GLubyte> client = encode(c.format, c.type);
  if (c.swap) {
    // Swaps by element size, not texel size. With one-byte elements neither branch runs although
    // SwapBytes is still set, so the GL_UNSIGNED_BYTE row with swap checks that the flag leaves
    // byte data alone.
    const GLint size = _vorn_bytes_per_element(c.type);
    if (size == 2)
      _vorn_swap_bytes_16(reinterpret_cast<GLushort *>(client.data()), GLuint(client.size() / 2));
    if (size == 4)
      _vorn_swap_bytes_32(reinterpret_cast<GLuint *>(client.data()), GLuint(client.size() / 4));
    // Asks the store to undo the swap just applied, which is why the expected texels are the same
    // with and without it.
    unpack.SwapBytes = 1;
  }
  TestImage img(c.texel, W, H);
  const GLenum base = img.rec._BaseFormat;
  ASSERT_TRUE(store(img, base, W, H, 1, c.format, c.type, client.data()));
  // A tolerance of 0 still allows 1e-6, since dividing by 255 and a stored table may differ in a
  // float's last bits.
  const float tol = c.tolerance > 0 ? c.tolerance : 1e-6f;
  for (int t = 0; t < W * H; ++t) {
    const auto got = img.fetch(t % W, t / W);
    const auto want = expected_texel(t, c.format, base);
    // Compares all four components, so the 0 and 1 a format must supply for channels it does not
    // store are checked too.
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(got[k], want[k], tol) << "texel " << t << " component " << k << " of " << _vorn_format_name(c.texel);
  }
}

// Narrow fields keep the top bits of 8-bit components: within one step.
constexpr float q6 = 1.0f / 63, q5 = 1.0f / 31, q4 = 1.0f / 15, q2 = 1.0f / 3, q1 = 1.0f, half_tol = 1e-3f,
                snorm8_tol = 1.0f / 127, u16_tol = 1e-5f;

const RoundTrip round_trips[] = {
    // The 32-bit RGBA family: straight copies, swizzles and the general path.
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA8888, 0},
    {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, VORN_FORMAT_RGBA8888, 0},
    {GL_ABGR_EXT, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA8888, 0},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA8888_REV, 0},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA8888_REV, 0, true},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, VORN_FORMAT_RGBA8888_REV, 0},
    {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, VORN_FORMAT_RGBA8888_REV, 0, true},
    {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA8888, 0},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA8888, 0},
    {GL_RGBA, GL_FLOAT, VORN_FORMAT_RGBA8888, 0},
    {GL_BGRA, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888, 0},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, VORN_FORMAT_ARGB8888, 0},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888, 0},
    {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888, 0},
    {GL_BGRA, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888_REV, 0},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, VORN_FORMAT_ARGB8888_REV, 0},
    {GL_RGBA, GL_UNSIGNED_SHORT, VORN_FORMAT_ARGB8888, 0},
    {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_XRGB8888, 0},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_XRGB8888, 0},
    {GL_RGB, GL_FLOAT, VORN_FORMAT_XRGB8888_REV, 0},
    // 24-bit.
    {GL_BGR, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB888, 0},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB888, 0},
    {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB888, 0},
    {GL_RGB, GL_FLOAT, VORN_FORMAT_RGB888, 0},
    {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_BGR888, 0},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_BGR888, 0},
    {GL_BGR, GL_UNSIGNED_BYTE, VORN_FORMAT_BGR888, 0},
    // 16-bit and smaller packed colours.
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, VORN_FORMAT_RGB565, q6},
    {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB565, q5},
    {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB565_REV, q5},
    {GL_RGBA, GL_FLOAT, VORN_FORMAT_RGB565, q5},
    {GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, VORN_FORMAT_ARGB4444, q4},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB4444, q4},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB4444_REV, q4},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, VORN_FORMAT_RGBA5551, q1},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA5551, q1},
    {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, VORN_FORMAT_ARGB1555, q1},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB1555_REV, q1},
    {GL_RGB, GL_UNSIGNED_BYTE_3_3_2, VORN_FORMAT_RGB332, q2},
    {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB332, q2},
    // One and two bytes per texel.
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, VORN_FORMAT_AL88, 0},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_AL88, 0},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, VORN_FORMAT_AL88_REV, 0},
    {GL_LUMINANCE_ALPHA, GL_FLOAT, VORN_FORMAT_AL88_REV, 0},
    {GL_RG, GL_UNSIGNED_BYTE, VORN_FORMAT_RG88, 0},
    {GL_RG, GL_UNSIGNED_BYTE, VORN_FORMAT_RG88_REV, 0},
    {GL_RGBA, GL_FLOAT, VORN_FORMAT_RG88, 0},
    {GL_ALPHA, GL_UNSIGNED_BYTE, VORN_FORMAT_A8, 0},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_A8, 0},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, VORN_FORMAT_L8, 0},
    {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_L8, 0},
    {GL_INTENSITY, GL_UNSIGNED_BYTE, VORN_FORMAT_I8, 0},
    {GL_RED, GL_UNSIGNED_BYTE, VORN_FORMAT_R8, 0},
    {GL_RED, GL_FLOAT, VORN_FORMAT_R8, 0},
    // 16 bits per component.
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, VORN_FORMAT_AL1616, u16_tol},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, VORN_FORMAT_AL1616_REV, u16_tol},
    {GL_RG, GL_UNSIGNED_SHORT, VORN_FORMAT_RG1616, u16_tol},
    {GL_RG, GL_FLOAT, VORN_FORMAT_RG1616_REV, u16_tol},
    {GL_RED, GL_UNSIGNED_SHORT, VORN_FORMAT_R16, u16_tol},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_R16, u16_tol},
    {GL_RGBA, GL_UNSIGNED_SHORT, VORN_FORMAT_RGBA_16, u16_tol},
    {GL_RGBA, GL_UNSIGNED_SHORT, VORN_FORMAT_RGBA_16, u16_tol, true},
    {GL_RGBA, GL_FLOAT, VORN_FORMAT_RGBA_16, u16_tol},
    // Floats.
    {GL_RGBA, GL_FLOAT, VORN_FORMAT_RGBA_FLOAT32, 0},
    {GL_RGBA, GL_FLOAT, VORN_FORMAT_RGBA_FLOAT32, 0, true},
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA_FLOAT32, 0},
    {GL_RGB, GL_FLOAT, VORN_FORMAT_RGB_FLOAT32, 0},
    {GL_ALPHA, GL_FLOAT, VORN_FORMAT_ALPHA_FLOAT32, 0},
    {GL_LUMINANCE_ALPHA, GL_FLOAT, VORN_FORMAT_LUMINANCE_ALPHA_FLOAT32, 0},
    {GL_RGBA, GL_FLOAT, VORN_FORMAT_INTENSITY_FLOAT32, 0},
    {GL_RGBA, GL_HALF_FLOAT, VORN_FORMAT_RGBA_FLOAT16, half_tol},
    {GL_RGBA, GL_FLOAT, VORN_FORMAT_RGBA_FLOAT16, half_tol},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, VORN_FORMAT_LUMINANCE_FLOAT16, half_tol},
    {GL_RGB, GL_HALF_FLOAT, VORN_FORMAT_RGB_FLOAT16, half_tol},
    // Signed normalised.
    {GL_RED, GL_FLOAT, VORN_FORMAT_SIGNED_R8, snorm8_tol},
    {GL_RG, GL_FLOAT, VORN_FORMAT_SIGNED_RG88, snorm8_tol},
    {GL_RGB, GL_FLOAT, VORN_FORMAT_SIGNED_RGBX8888, snorm8_tol},
    {GL_RGBA, GL_FLOAT, VORN_FORMAT_SIGNED_RGBA8888, snorm8_tol},
    {GL_ABGR_EXT, GL_BYTE, VORN_FORMAT_SIGNED_RGBA8888, snorm8_tol},
    {GL_RGBA, GL_BYTE, VORN_FORMAT_SIGNED_RGBA8888, snorm8_tol},
    {GL_RGBA, GL_BYTE, VORN_FORMAT_SIGNED_RGBA8888_REV, snorm8_tol},
    {GL_RGB, GL_BYTE, VORN_FORMAT_SIGNED_RGBA8888_REV, snorm8_tol},
    {GL_RGBA, GL_SHORT, VORN_FORMAT_SIGNED_RGBA_16, 1e-4f},
    {GL_RGBA, GL_FLOAT, VORN_FORMAT_SIGNED_RGB_16, 1e-4f},
    {GL_RG, GL_FLOAT, VORN_FORMAT_SIGNED_RG_16, 1e-4f},
    {GL_RED, GL_UNSIGNED_BYTE, VORN_FORMAT_SIGNED_R_16, 1e-4f},
};

std::string case_name(const ::testing::TestParamInfo<RoundTrip> &info) {
  // The index keeps names unique where several rows share a texel format, as gtest requires; row 4
  // gets the prefix 4_ and the suffix _swapped. Inserting a row renumbers the tests after it.
  return std::to_string(info.index) + "_" + _vorn_format_name(info.param.texel) + (info.param.swap ? "_swapped" : "");
}

INSTANTIATE_TEST_SUITE_P(Formats, StoreFetch, ::testing::ValuesIn(std::begin(round_trips), std::end(round_trips)),
                         case_name);

}  // namespace

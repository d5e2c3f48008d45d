// Texel fetch: a known texel of every format, written by the format's byte
// layout, fetched back as floats and as bytes through 1D, 2D and 3D
// addressing; the conversions, sRGB, YCbCr, colour-index and null fetches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "main/formats.h"
#include "main/texfetch.h"
#include "main/texstore.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "state_test_context.h"

namespace {

using bytes = std::vector<uint8_t>;

// Writes words low byte first, so 0x1234 becomes 34 12. Table entries can then state a packed
// texel as the word a little-endian host loads from memory.
bytes le16(std::initializer_list<uint16_t> words) {
  bytes out;
  for (uint16_t w : words)
    out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8)});
  return out;
}
bytes le32(std::initializer_list<uint32_t> words) {
  bytes out;
  for (uint32_t w : words)
    out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
  return out;
}
// Copies the bit pattern through memcpy, which avoids an aliasing violation, and stores it low
// byte first: 0.5f is 0x3F000000 and becomes 00 00 00 3F.
bytes floats(std::initializer_list<float> values) {
  bytes out;
  for (float v : values) {
    uint32_t w;
    memcpy(&w, &v, 4);
    out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
  }
  return out;
}

constexpr float u8(int v) { return float(v) / 255.0f; }
constexpr float u16(int v) { return float(v) / 65535.0f; }
// -128 / 127 would fall just below -1, so the most negative value is pinned. -128 and -127
// therefore both mean -1, which two signed_r8 rows of the table check.
constexpr float s8(int v) { return v == -128 ? -1.0f : float(v) / 127.0f; }
constexpr float s16(int v) { return v == -32768 ? -1.0f : float(v) / 32767.0f; }
// Byte 10 is 0.0392, below the sRGB threshold of 0.04045, so the linear segment applies and the
// value is a plain division by 12.92.
const float srgb10 = (10.0f / 255.0f) / 12.92f;
// It also marks depth rows: the fetch test treats a row whose second component expects Z as
// depth-only, so a colour row must not expect 42 there.
constexpr float Z = 42.0f;  // left untouched: depth formats write one component

struct fetch_case {
  const char *name;
  gl_texel_format format;
  // Bytes in memory order, at most one texel long.
  bytes texel;
  float expect[4];
};

// Channels mostly get different values so that a swapped order shows. Some layouts differ in
// precision too: rgb565 divides 10 by 31, while rgb565_rev first widens fields to 8 bits by
// repeating their top bits, so red 10 becomes 10 << 3 | 10 >> 2 = 82 and is expected as 82 / 255.
// Integer formats are not normalised, and 0xFFFFFFFF is expected as 4294967296 because a float
// cannot hold 4294967295.
const fetch_case fetch_cases[] = {
    {"rgba8888", VORN_FORMAT_RGBA8888, le32({0x11223344}), {u8(0x11), u8(0x22), u8(0x33), u8(0x44)}},
    {"rgba8888_rev", VORN_FORMAT_RGBA8888_REV, {0x11, 0x22, 0x33, 0x44}, {u8(0x11), u8(0x22), u8(0x33), u8(0x44)}},
    {"argb8888", VORN_FORMAT_ARGB8888, {0x33, 0x22, 0x11, 0x44}, {u8(0x11), u8(0x22), u8(0x33), u8(0x44)}},
    {"argb8888_word", VORN_FORMAT_ARGB8888, le32({0x80FF4000}), {1.0f, u8(0x40), 0.0f, u8(0x80)}},
    {"argb8888_rev", VORN_FORMAT_ARGB8888_REV, le32({0x33221144}), {u8(0x11), u8(0x22), u8(0x33), u8(0x44)}},
    {"xrgb8888", VORN_FORMAT_XRGB8888, le32({0xEE112233}), {u8(0x11), u8(0x22), u8(0x33), 1.0f}},
    {"xrgb8888_rev", VORN_FORMAT_XRGB8888_REV, le32({0x332211EE}), {u8(0x11), u8(0x22), u8(0x33), 1.0f}},
    {"rgb888", VORN_FORMAT_RGB888, {0x33, 0x22, 0x11}, {u8(0x11), u8(0x22), u8(0x33), 1.0f}},
    {"bgr888", VORN_FORMAT_BGR888, {0x11, 0x22, 0x33}, {u8(0x11), u8(0x22), u8(0x33), 1.0f}},
    {"rgb565", VORN_FORMAT_RGB565, le16({10 << 11 | 40 << 5 | 3}), {10 / 31.0f, 40 / 63.0f, 3 / 31.0f, 1.0f}},
    {"rgb565_red", VORN_FORMAT_RGB565, le16({0xF800}), {1.0f, 0.0f, 0.0f, 1.0f}},
    {"rgb565_rev", VORN_FORMAT_RGB565_REV, {0x55, 0x03}, {u8(82), u8(162), u8(24), 1.0f}},
    {"rgb565_rev_red", VORN_FORMAT_RGB565_REV, {0xF8, 0x00}, {1.0f, 0.0f, 0.0f, 1.0f}},
    {"argb4444", VORN_FORMAT_ARGB4444, le16({0xF183}), {1 / 15.0f, 8 / 15.0f, 3 / 15.0f, 1.0f}},
    {"argb4444_rev", VORN_FORMAT_ARGB4444_REV, {0xF1, 0x83}, {1 / 15.0f, 8 / 15.0f, 3 / 15.0f, 1.0f}},
    {"rgba5551", VORN_FORMAT_RGBA5551, le16({31 << 11 | 16 << 1 | 1}), {1.0f, 0.0f, 16 / 31.0f, 1.0f}},
    {"argb1555", VORN_FORMAT_ARGB1555, le16({1 << 10 | 31 << 5 | 8}), {1 / 31.0f, 1.0f, 8 / 31.0f, 0.0f}},
    {"argb1555_rev", VORN_FORMAT_ARGB1555_REV, {0x87, 0xE8}, {u8(8), 1.0f, u8(66), 1.0f}},
    {"al88", VORN_FORMAT_AL88, {0x11, 0x22}, {u8(0x11), u8(0x11), u8(0x11), u8(0x22)}},
    {"al88_rev", VORN_FORMAT_AL88_REV, {0x22, 0x11}, {u8(0x11), u8(0x11), u8(0x11), u8(0x22)}},
    {"al1616", VORN_FORMAT_AL1616, le32({0xFFFF1234}), {u16(0x1234), u16(0x1234), u16(0x1234), 1.0f}},
    {"al1616_rev", VORN_FORMAT_AL1616_REV, le32({0x1234FFFF}), {u16(0x1234), u16(0x1234), u16(0x1234), 1.0f}},
    {"rgb332", VORN_FORMAT_RGB332, {5 << 5 | 2 << 2 | 1}, {5 / 7.0f, 2 / 7.0f, 1 / 3.0f, 1.0f}},
    {"a8", VORN_FORMAT_A8, {0x80}, {0.0f, 0.0f, 0.0f, u8(0x80)}},
    {"l8", VORN_FORMAT_L8, {0x40}, {u8(0x40), u8(0x40), u8(0x40), 1.0f}},
    {"i8", VORN_FORMAT_I8, {0x40}, {u8(0x40), u8(0x40), u8(0x40), u8(0x40)}},
    {"r8", VORN_FORMAT_R8, {0x40}, {u8(0x40), 0.0f, 0.0f, 1.0f}},
    {"rg88", VORN_FORMAT_RG88, {0x11, 0x22}, {u8(0x11), u8(0x22), 0.0f, 1.0f}},
    {"rg88_rev", VORN_FORMAT_RG88_REV, {0x22, 0x11}, {u8(0x11), u8(0x22), 0.0f, 1.0f}},
    {"r16", VORN_FORMAT_R16, le16({0x8000}), {u16(0x8000), 0.0f, 0.0f, 1.0f}},
    {"rg1616", VORN_FORMAT_RG1616, le32({0xFFFF1234}), {u16(0x1234), 1.0f, 0.0f, 1.0f}},
    {"rg1616_rev", VORN_FORMAT_RG1616_REV, le32({0x1234FFFF}), {u16(0x1234), 1.0f, 0.0f, 1.0f}},
    {"z24_s8", VORN_FORMAT_Z24_S8, le32({0x80000005}), {0x800000 / 16777215.0f, Z, Z, Z}},
    {"z24_s8_full", VORN_FORMAT_Z24_S8, le32({0xFFFFFF05}), {1.0f, Z, Z, Z}},
    {"s8_z24", VORN_FORMAT_S8_Z24, le32({0x05800000}), {0x800000 / 16777215.0f, Z, Z, Z}},
    {"z16", VORN_FORMAT_Z16, le16({0x4000}), {u16(0x4000), Z, Z, Z}},
    {"x8_z24", VORN_FORMAT_X8_Z24, le32({0xEE800000}), {0x800000 / 16777215.0f, Z, Z, Z}},
    {"z24_x8", VORN_FORMAT_Z24_X8, le32({0x800000EE}), {0x800000 / 16777215.0f, Z, Z, Z}},
    {"z32", VORN_FORMAT_Z32, le32({0x80000000}), {0.5f, Z, Z, Z}},
    {"srgb8", VORN_FORMAT_SRGB8, {0x0A, 0xFF, 0x00}, {0.0f, 1.0f, srgb10, 1.0f}},
    {"srgba8", VORN_FORMAT_SRGBA8, le32({0xFF0A0080}), {1.0f, srgb10, 0.0f, u8(0x80)}},
    {"sargb8", VORN_FORMAT_SARGB8, {0x00, 0x0A, 0xFF, 0x80}, {1.0f, srgb10, 0.0f, u8(0x80)}},
    {"sl8", VORN_FORMAT_SL8, {0x0A}, {srgb10, srgb10, srgb10, 1.0f}},
    {"sla8", VORN_FORMAT_SLA8, {0xFF, 0x80}, {1.0f, 1.0f, 1.0f, u8(0x80)}},
    {"rgba_float32", VORN_FORMAT_RGBA_FLOAT32, floats({0.5f, -2.0f, 3.25f, 1e10f}), {0.5f, -2.0f, 3.25f, 1e10f}},
    {"rgba_float16", VORN_FORMAT_RGBA_FLOAT16, le16({0x3800, 0xC000, 0x4280, 0x3C00}), {0.5f, -2.0f, 3.25f, 1.0f}},
    {"rgb_float32", VORN_FORMAT_RGB_FLOAT32, floats({0.5f, -2.0f, 3.25f}), {0.5f, -2.0f, 3.25f, 1.0f}},
    {"rgb_float16", VORN_FORMAT_RGB_FLOAT16, le16({0x3800, 0xC000, 0x4280}), {0.5f, -2.0f, 3.25f, 1.0f}},
    {"alpha_float32", VORN_FORMAT_ALPHA_FLOAT32, floats({0.5f}), {0.0f, 0.0f, 0.0f, 0.5f}},
    {"alpha_float16", VORN_FORMAT_ALPHA_FLOAT16, le16({0x3800}), {0.0f, 0.0f, 0.0f, 0.5f}},
    {"luminance_float32", VORN_FORMAT_LUMINANCE_FLOAT32, floats({0.5f}), {0.5f, 0.5f, 0.5f, 1.0f}},
    {"luminance_float16", VORN_FORMAT_LUMINANCE_FLOAT16, le16({0x3800}), {0.5f, 0.5f, 0.5f, 1.0f}},
    {"luminance_alpha_float32", VORN_FORMAT_LUMINANCE_ALPHA_FLOAT32, floats({0.5f, -2.0f}), {0.5f, 0.5f, 0.5f, -2.0f}},
    {"luminance_alpha_float16", VORN_FORMAT_LUMINANCE_ALPHA_FLOAT16, le16({0x3800, 0xC000}), {0.5f, 0.5f, 0.5f, -2.0f}},
    {"intensity_float32", VORN_FORMAT_INTENSITY_FLOAT32, floats({0.5f}), {0.5f, 0.5f, 0.5f, 0.5f}},
    {"intensity_float16", VORN_FORMAT_INTENSITY_FLOAT16, le16({0x3800}), {0.5f, 0.5f, 0.5f, 0.5f}},
    {"rgba_int8", VORN_FORMAT_RGBA_INT8, {0x80, 0x7F, 0xFF, 0x05}, {-128.0f, 127.0f, -1.0f, 5.0f}},
    {"rgba_int16", VORN_FORMAT_RGBA_INT16, le16({0x8000, 0x7FFF, 0xFFFF, 300}), {-32768.0f, 32767.0f, -1.0f, 300.0f}},
    {"rgba_int32",
     VORN_FORMAT_RGBA_INT32,
     le32({0x80000000, 7, 0xFFFE7960, 65536}),
     {-2147483648.0f, 7.0f, -100000.0f, 65536.0f}},
    {"rgba_uint8", VORN_FORMAT_RGBA_UINT8, {0xFF, 0x00, 0x07, 0x80}, {255.0f, 0.0f, 7.0f, 128.0f}},
    {"rgba_uint16", VORN_FORMAT_RGBA_UINT16, le16({0xFFFF, 0, 7, 0x8000}), {65535.0f, 0.0f, 7.0f, 32768.0f}},
    {"rgba_uint32",
     VORN_FORMAT_RGBA_UINT32,
     le32({0xFFFFFFFF, 0, 7, 0x80000000}),
     {4294967296.0f, 0.0f, 7.0f, 2147483648.0f}},
    {"dudv8", VORN_FORMAT_DUDV8, {0x80, 0x7F}, {-1.0f, 1.0f, 0.0f, 0.0f}},
    {"signed_r8_most_negative", VORN_FORMAT_SIGNED_R8, {0x80}, {-1.0f, 0.0f, 0.0f, 1.0f}},
    {"signed_r8_minus_127", VORN_FORMAT_SIGNED_R8, {0x81}, {-1.0f, 0.0f, 0.0f, 1.0f}},
    {"signed_r8_127", VORN_FORMAT_SIGNED_R8, {0x7F}, {1.0f, 0.0f, 0.0f, 1.0f}},
    {"signed_rg88", VORN_FORMAT_SIGNED_RG88, le16({0x7FC0}), {1.0f, s8(-64), 0.0f, 1.0f}},
    {"signed_rgbx8888", VORN_FORMAT_SIGNED_RGBX8888, le32({0x80400012}), {-1.0f, s8(64), 0.0f, 1.0f}},
    {"signed_rgba8888", VORN_FORMAT_SIGNED_RGBA8888, le32({0x804000C0}), {-1.0f, s8(64), 0.0f, s8(-64)}},
    {"signed_rgba8888_rev", VORN_FORMAT_SIGNED_RGBA8888_REV, {0x80, 0x40, 0x00, 0xC0}, {-1.0f, s8(64), 0.0f, s8(-64)}},
    {"signed_r_16", VORN_FORMAT_SIGNED_R_16, le16({16384}), {s16(16384), 0.0f, 0.0f, 1.0f}},
    {"signed_rg_16", VORN_FORMAT_SIGNED_RG_16, le16({16384, 0x8000}), {s16(16384), -1.0f, 0.0f, 1.0f}},
    {"signed_rgb_16", VORN_FORMAT_SIGNED_RGB_16, le16({16384, 0x8000, 0x7FFF}), {s16(16384), -1.0f, 1.0f, 1.0f}},
    {"signed_rgba_16",
     VORN_FORMAT_SIGNED_RGBA_16,
     le16({16384, 0x8000, 0x7FFF, 0xC000}),
     {s16(16384), -1.0f, 1.0f, s16(-16384)}},
    {"rgba_16", VORN_FORMAT_RGBA_16, le16({0xFFFF, 0x8000, 0, 0x1234}), {1.0f, u16(0x8000), 0.0f, u16(0x1234)}},
};

// Independent of the driver's bit trick: f x 255 rounded, clamped.
GLubyte expected_byte(float f) {
  // Written as a negated comparison so that NaN returns 0 here as well and does not reach the
  // rounding.
  if (!(f > 0.0f))
    return 0;
  // The limit is 255 / 256. From there up the result is 255, although 0.997 * 255 would round to
  // 254.
  if (f >= 0.99609375f)
    return 255;
  // lround takes halves away from zero: 0.5 gives 127.5 and so 128.
  return GLubyte(std::lround(f * 255.0f));
}

GLenum target_of(unsigned dims) { return dims == 1 ? GL_TEXTURE_1D : dims == 2 ? GL_TEXTURE_2D : GL_TEXTURE_3D; }

class TexelFetch : public StateTestContext {
 protected:
  // A 4 x 2 x 2 image (4 x 2 in 2D, 4 in 1D) full of 0xA5 with the texel
  // at column 2 of row 1 of slice 1, as far as the dimensions go.
  void make_image(gl_texel_format format, unsigned dims, const bytes &texel) {
    const GLint height = dims >= 2 ? 2 : 1, depth = dims == 3 ? 2 : 1;
    // The image is created once and described afresh on later calls, so a test can loop over
    // formats and dimension counts.
    if (!image_)
      image_ = _vorn_default_new_tex_image(ctx);
    _vorn_init_tex_image_fields(ctx, target_of(dims), image_, 4, height, depth, 0, GL_RGBA, format);
    const uint32_t size = _vorn_format_bytes_per_block(format);
    // Refills the whole buffer, so nothing from an earlier format survives. The filler lets a test
    // recognise bytes that were written by mistake.
    data_.assign(size_t(4 * height * depth) * size, 0xA5);
    // Counted in texels: 2 in 1D, 2 + 4 = 6 in 2D, and 6 plus the offset of slice 1 in 3D. It
    // reads SliceOffsets, so the image fields must be set up first.
    const uint32_t index = 2 + (dims >= 2 ? 4 : 0) + (dims == 3 ? image_->SliceOffsets[1] : 0);
    // A failure returns from this helper alone; the calling test carries on.
    ASSERT_LE(texel.size(), size);
    // An empty texel leaves the filler in place, for tests that write the texel themselves.
    if (!texel.empty())
      memcpy(data_.data() + index * size, texel.data(), texel.size());
    // The image borrows the vector's storage. assign() may move it, so the pointer is set again on
    // each call.
    image_->Data = data_.data();
  }
  void TearDown() override {
    if (image_) {
      // The pixels belong to data_, so the image must let go of them before it is deleted, or the
      // delete could free memory it does not own. The base class tears the context down last
      // because the delete still needs it.
      image_->Data = nullptr;
      _vorn_delete_tex_image(ctx, image_);
    }
    StateTestContext::TearDown();
  }

  gl_tex_image_record *image_ = nullptr;
  bytes data_;
};

TEST_F(TexelFetch, EveryFormatFetchesItsKnownTexelInEachDimensionCount) {
  for (const fetch_case &c : fetch_cases) {
    for (unsigned dims = 1; dims <= 3; ++dims) {
      SCOPED_TRACE(std::string(c.name) + " dims " + std::to_string(dims));
      make_image(c.format, dims, c.texel);
      ASSERT_NE(image_->TexelFetchFloat, nullptr);
      // Prefilled with the marker, so components that a depth fetch leaves alone still compare
      // equal to Z.
      float got[4] = {Z, Z, Z, Z};
      // The same coordinates serve all three dimension counts. The 1D fetch has to ignore row and
      // slice and the 2D fetch the slice, otherwise they miss the texel that make_image() placed.
      image_->TexelFetchFloat(image_, 2, 1, 1, got);
      for (int n = 0; n < 4; ++n)
        EXPECT_FLOAT_EQ(got[n], c.expect[n]) << "component " << n;

      // Depth rows expect one component; in the byte fetch the other three must keep their filler
      // 7.
      const bool depth_only = c.expect[1] == Z;
      GLubyte chan[4] = {7, 7, 7, 7};
      image_->TexelFetchChan(image_, 2, 1, 1, chan);
      for (int n = 0; n < 4; ++n)
        EXPECT_EQ(chan[n], depth_only && n > 0 ? 7 : expected_byte(c.expect[n])) << "byte " << n;
    }
  }
}

TEST_F(TexelFetch, TheTableCoversEveryFormatInOrder) {
  std::vector<bool> tested(VORN_FORMAT_COUNT, false);
  for (const fetch_case &c : fetch_cases)
    tested[c.format] = true;
  for (uint32_t f = 0; f < VORN_FORMAT_COUNT; ++f) {
    const gl_texfetch_row &row = _vorn_texfetch_table[f];
    SCOPED_TRACE(_vorn_format_name(gl_texel_format(f)));
    // The table is indexed directly by format, so a row out of place would hand a format another
    // one's functions.
    EXPECT_EQ(row.Name, f);
    const bool compressed = _vorn_format_is_block_compressed(gl_texel_format(f));
    // These formats have no 1D or 3D fetch; Fetch2D is left unchecked for them.
    if (f == VORN_FORMAT_S8 || compressed) {
      EXPECT_EQ(row.Fetch1D, nullptr);
      EXPECT_EQ(row.Fetch3D, nullptr);
      continue;
    }
    EXPECT_NE(row.Fetch1D, nullptr);
    EXPECT_NE(row.Fetch2D, nullptr);
    EXPECT_NE(row.Fetch3D, nullptr);
    // Every fetching format is in the known-texel table, except the three
    // with tests of their own.
    const bool own_test =
        f == VORN_FORMAT_NONE || f == VORN_FORMAT_CI8 || f == VORN_FORMAT_YCBCR || f == VORN_FORMAT_YCBCR_REV;
    // Makes a new fetching format fail here until it gets a known texel in fetch_cases.
    EXPECT_TRUE(own_test || tested[f]);
  }
  // The formats differ only in whether the eight bits beside the depth carry stencil, which a
  // depth fetch ignores, so they share their functions.
  EXPECT_EQ(_vorn_texfetch_table[VORN_FORMAT_Z24_X8].Fetch2D, _vorn_texfetch_table[VORN_FORMAT_Z24_S8].Fetch2D);
  EXPECT_EQ(_vorn_texfetch_table[VORN_FORMAT_X8_Z24].Fetch3D, _vorn_texfetch_table[VORN_FORMAT_S8_Z24].Fetch3D);
}

// The StoreTexel column: every format software can render to has its
// writer in its row, and what it writes is what the row's fetch reads back
// (0 and 255 are exact in every 8-bit colour format).
TEST_F(TexelFetch, StoreTexelColumnWritesWhatTheFetchReadsBack) {
  for (uint32_t f = 0; f < VORN_FORMAT_COUNT; ++f) {
    const gl_texfetch_row &row = _vorn_texfetch_table[f];
    SCOPED_TRACE(_vorn_format_name(gl_texel_format(f)));
    // DUDV8 can be fetched but has no writer, unlike the other uncompressed colour formats.
    // VORN_FORMAT_NONE does have one, the null writer checked below.
    const bool none =
        f == VORN_FORMAT_S8 || f == VORN_FORMAT_DUDV8 || _vorn_format_is_block_compressed(gl_texel_format(f));
    EXPECT_EQ(row.StoreTexel == nullptr, none);
    EXPECT_EQ(_vorn_get_texel_store_func(gl_texel_format(f)), row.StoreTexel);
  }
  EXPECT_EQ(_vorn_texfetch_table[VORN_FORMAT_NONE].StoreTexel, _vorn_store_texel_null);
  EXPECT_EQ(_vorn_texfetch_table[VORN_FORMAT_Z24_X8].StoreTexel, _vorn_texfetch_table[VORN_FORMAT_Z24_S8].StoreTexel);
  EXPECT_EQ(_vorn_texfetch_table[VORN_FORMAT_X8_Z24].StoreTexel, _vorn_texfetch_table[VORN_FORMAT_S8_Z24].StoreTexel);

  const gl_texel_format byte_formats[] = {
      VORN_FORMAT_RGBA8888, VORN_FORMAT_RGBA8888_REV, VORN_FORMAT_ARGB8888,     VORN_FORMAT_ARGB8888_REV,
      VORN_FORMAT_XRGB8888, VORN_FORMAT_XRGB8888_REV, VORN_FORMAT_RGB888,       VORN_FORMAT_BGR888,
      VORN_FORMAT_RGB565,   VORN_FORMAT_RGB565_REV,   VORN_FORMAT_ARGB4444,     VORN_FORMAT_ARGB4444_REV,
      VORN_FORMAT_RGBA5551, VORN_FORMAT_ARGB1555,     VORN_FORMAT_ARGB1555_REV, VORN_FORMAT_AL88,
      VORN_FORMAT_AL88_REV, VORN_FORMAT_RGB332,       VORN_FORMAT_A8,           VORN_FORMAT_L8,
      VORN_FORMAT_I8,       VORN_FORMAT_R8,           VORN_FORMAT_RG88,         VORN_FORMAT_RG88_REV,
      VORN_FORMAT_SRGB8,    VORN_FORMAT_SRGBA8,       VORN_FORMAT_SARGB8,       VORN_FORMAT_SL8,
      VORN_FORMAT_SLA8,
  };
  // Between the two rows each channel takes both extremes, so a channel stuck at 0 or 255 fails in
  // one of them.
  const GLubyte values[2][4] = {{255, 0, 255, 0}, {0, 255, 0, 255}};
  for (gl_texel_format f : byte_formats) {
    for (unsigned dims = 2; dims <= 3; ++dims) {
      for (const GLubyte *v : values) {
        SCOPED_TRACE(std::string(_vorn_format_name(f)) + " dims " + std::to_string(dims) + " red " +
                     std::to_string(v[0]));
        // No texel is placed: the target starts as filler, so a writer that does nothing cannot
        // pass.
        make_image(f, dims, {});
        // A 2D image has slice 0 alone, while in 3D the write goes to slice 1 to exercise the
        // slice offset.
        const int32_t k = dims == 3 ? 1 : 0;
        _vorn_texfetch_table[f].StoreTexel(image_, 2, 1, k, v);
        float got[4] = {Z, Z, Z, Z};
        image_->TexelFetchFloat(image_, 2, 1, k, got);
        const float r = v[0] / 255.0f, g = v[1] / 255.0f, b = v[2] / 255.0f, a = v[3] / 255.0f;
        float want[4];
        // Channels the format does not store come back as GL's defaults, 0 for colour and 1 for
        // alpha. Luminance and intensity are taken from the red value, so green and blue of the
        // input are lost.
        switch (_vorn_format_base_gl_format(f)) {
        case GL_RGBA: want[0] = r, want[1] = g, want[2] = b, want[3] = a; break;
        case GL_RGB: want[0] = r, want[1] = g, want[2] = b, want[3] = 1.0f; break;
        case GL_ALPHA: want[0] = want[1] = want[2] = 0.0f, want[3] = a; break;
        case GL_LUMINANCE: want[0] = want[1] = want[2] = r, want[3] = 1.0f; break;
        case GL_INTENSITY: want[0] = want[1] = want[2] = want[3] = r; break;
        case GL_LUMINANCE_ALPHA: want[0] = want[1] = want[2] = r, want[3] = a; break;
        case GL_RED: want[0] = r, want[1] = want[2] = 0.0f, want[3] = 1.0f; break;
        default: want[0] = r, want[1] = g, want[2] = 0.0f, want[3] = 1.0f; break;  // GL_RG
        }
        for (int n = 0; n < 4; ++n)
          EXPECT_FLOAT_EQ(got[n], want[n]) << "component " << n;
        // The neighbours keep their bytes.
        const uint32_t size = _vorn_format_bytes_per_block(f);
        // The same position that make_image() computes: column 2, row 1 and, in 3D, slice 1.
        const uint32_t index = 2 + 4 + (dims == 3 ? image_->SliceOffsets[1] : 0);
        for (size_t byte = 0; byte < data_.size(); ++byte) {
          // Dividing by the texel size gives the texel a byte belongs to. In a 2-byte 2D format
          // texel 6 owns bytes 12 and 13, and the rest must still be filler.
          if (byte / size != index) {
            ASSERT_EQ(data_[byte], 0xA5) << "byte " << byte;
          }
        }
      }
    }
  }
}

TEST_F(TexelFetch, BordersAreTexelsOfTheRowAndCoordinatesAreNotClamped) {
  // 4 x 4 with a border of 1: the inner 2 x 2 sits at columns and rows 1-2.
  image_ = _vorn_default_new_tex_image(ctx);
  // Width and height include the border, so 4 with a border of 1 leaves 4 - 2 = 2 inner columns,
  // while the row stride remains 4.
  _vorn_init_tex_image_fields(ctx, GL_TEXTURE_2D, image_, 4, 4, 1, 1, GL_LUMINANCE, VORN_FORMAT_L8);
  EXPECT_EQ(image_->RowStride, 4);
  EXPECT_EQ(image_->InnerWidth, 2);
  data_.resize(16);
  // Each element holds 16 times its index, so a fetched value tells which element was read; the
  // largest is 15 * 16 = 240 and still fits a byte.
  for (size_t n = 0; n < data_.size(); ++n)
    data_[n] = uint8_t(n * 16);
  image_->Data = data_.data();
  // The element is j * 4 + i, counted from the border corner. Column -1 of row 1 is 4 - 1 = 3 and
  // column 4 of row 0 is 4, both inside the 16 bytes.
  const struct {
    int i, j;
    int element;
  } cases[] = {
      {0, 0, 0},   // border corner
      {1, 1, 5},   // first inner texel
      {3, 3, 15},  // far border corner
      {-1, 1, 3},  // not clamped: the last texel of row 0
      {4, 0, 4},   // not wrapped: the first texel of row 1
  };
  for (const auto &c : cases) {
    float got[4];
    image_->TexelFetchFloat(image_, c.i, c.j, 0, got);
    EXPECT_FLOAT_EQ(got[0], u8(c.element * 16)) << c.i << "," << c.j;
  }
}

TEST_F(TexelFetch, FormatNoneFetchesZerosWithAWarning) {
  make_image(VORN_FORMAT_NONE, 2, {});
  // Without pixels a fetch that did touch memory would crash instead of passing by luck.
  image_->Data = nullptr;  // never read
  float got[4] = {1, 1, 1, 1};
  ::testing::internal::CaptureStderr();
  image_->TexelFetchFloat(image_, 0, 0, 0, got);
  const std::string out = ::testing::internal::GetCapturedStderr();
  for (float v : got)
    EXPECT_EQ(v, 0.0f);
  // The warning may be switched off for the run, so its text is checked just when messages are
  // printed; the zeros are required either way.
  if (messages_printed()) {
    EXPECT_NE(out.find("fetch_null_texelf() called!"), std::string::npos) << out;
  }
}

TEST_F(TexelFetch, YCbCrTexelsShareTheChromaOfTheirPair) {
  struct ycbcr_case {
    const char *name;
    gl_texel_format format;
    // The two 16-bit words of one pair. Each has its own luma, in the high byte for YCBCR and the
    // low byte for YCBCR_REV; the other byte holds chroma, with 0x80 as neutral.
    uint16_t w0, w1;
    int column;
    float expect[3];
  };
  // Luma 235 less the offset 16, scaled: 219 * 1.164 = 254.916, slightly under 255. The last check
  // of the test confirms that it stays below 1 and so is not a clamped value.
  const float y235 = 219 * 1.164f / 255.0f;
  // An even column uses the luma of the first word and an odd column that of the second. In
  // odd_white (255 - 16) * 1.164 exceeds 255 and clamps to 1. In the last row luma is 128 - 16 =
  // 112 and the second word's chroma is 255 - 128 = 127, which lifts red past 1 and lowers green
  // but leaves blue alone.
  const ycbcr_case cases[] = {
      {"odd_white", VORN_FORMAT_YCBCR, 0x8080, 0xFF80, 3, {1.0f, 1.0f, 1.0f}},
      {"odd_235", VORN_FORMAT_YCBCR, 0x1080, 0xEB80, 3, {y235, y235, y235}},
      {"even_black", VORN_FORMAT_YCBCR, 0x1080, 0xEB80, 2, {0.0f, 0.0f, 0.0f}},
      {"rev_odd_235", VORN_FORMAT_YCBCR_REV, 0x8010, 0x80EB, 3, {y235, y235, y235}},
      {"red_chroma_clamps",
       VORN_FORMAT_YCBCR,
       0x8080,
       0x80FF,
       2,
       {1.0f, ((127 * -0.813f) + (0 * 1.164f) + 112 * 1.164f) / 255.0f, 112 * 1.164f / 255.0f}},
  };
  for (const ycbcr_case &c : cases) {
    SCOPED_TRACE(c.name);
    make_image(c.format, 2, {});
    // The pair at columns 2-3 of row 1.
    const bytes pair = le16({c.w0, c.w1});
    // Texel 4 + 2 = 6 at two bytes each is byte 12; the four bytes fill columns 2 and 3.
    memcpy(data_.data() + (4 + 2) * 2, pair.data(), 4);
    float got[4];
    image_->TexelFetchFloat(image_, c.column, 1, 0, got);
    // Compared with a tolerance because the fetch may order its float arithmetic differently from
    // the expected expression.
    EXPECT_NEAR(got[0], c.expect[0], 1e-6);
    EXPECT_NEAR(got[1], c.expect[1], 1e-6);
    EXPECT_NEAR(got[2], c.expect[2], 1e-6);
    EXPECT_EQ(got[3], 1.0f);
    EXPECT_LT(c.expect[0], 1.0f + 1e-6f);
  }
  EXPECT_LT(y235, 1.0f);
}

TEST_F(TexelFetch, ColourIndexTexelsGoThroughTheObjectsOrTheSharedPalette) {
  ctx->Extensions.EXT_paletted_texture = 1;
  gl_texture_record *tex = _vorn_default_new_texture_object(ctx, 0, GL_TEXTURE_2D);
  make_image(VORN_FORMAT_CI8, 2, {0x05});
  // The fetch finds the palette through the image's texture object, so the link is needed before
  // the first call.
  image_->TexObject = tex;
  float got[4] = {9, 9, 9, 9};
  image_->TexelFetchFloat(image_, 2, 1, 0, got);  // empty palette: untouched
  for (float v : got)
    EXPECT_EQ(v, 9.0f);

  // Four RGBA entries: index 5 & 3 = 1.
  static float own[16] = {0, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f};
  // Indices wrap to the palette size by masking. With four floats to an entry, entry 1 starts at
  // own[4], so red is 0.1 and alpha 0.4.
  tex->Palette = {GL_RGBA, GL_RGBA, 4, own, nullptr, 8, 8, 8, 8, 0, 0};
  image_->TexelFetchFloat(image_, 2, 1, 0, got);
  EXPECT_EQ(got[0], 0.1f);
  EXPECT_EQ(got[3], 0.4f);

  // Two floats to an entry here: entry 1 is shared[2] and shared[3], giving luminance 0 and alpha
  // 0.6.
  static float shared[8] = {0.0f, 0.9f, 0.0f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f};
  ctx->Texture.Palette = {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2, shared, nullptr, 0, 0, 0, 8, 8, 0};
  // The object's own palette is still set, so this also checks that the shared one takes
  // precedence.
  ctx->Texture.SharedPalette = 1;
  image_->TexelFetchFloat(image_, 2, 1, 0, got);  // 5 & 1 = 1
  EXPECT_EQ(got[0], 0.0f);
  EXPECT_EQ(got[2], 0.0f);
  EXPECT_EQ(got[3], 0.6f);
  // The index stays 1 while the base format changes how many floats an entry has. The
  // one-component formats read shared[1] = 0.9, and GL_RGB reads shared[3] to shared[5], which are
  // 0.6, 0 and 0.
  const struct {
    GLenum base;
    float expect[4];
  } bases[] = {
      {GL_ALPHA, {0, 0, 0, 0.9f}},
      {GL_LUMINANCE, {0.9f, 0.9f, 0.9f, 1}},
      {GL_INTENSITY, {0.9f, 0.9f, 0.9f, 0.9f}},
      {GL_RGB, {0.6f, 0, 0, 1}},
  };
  for (const auto &b : bases) {
    ctx->Texture.Palette.BaseFormat = b.base;
    image_->TexelFetchFloat(image_, 2, 1, 0, got);
    for (int n = 0; n < 4; ++n)
      EXPECT_EQ(got[n], b.expect[n]) << b.base << " " << n;
  }
  ctx->Texture.Palette.BaseFormat = GL_DEPTH_COMPONENT;
  // Restores the marker so the check below can tell that a bad base format writes nothing to red.
  got[0] = 9;
  ::testing::internal::CaptureStderr();
  image_->TexelFetchFloat(image_, 2, 1, 0, got);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Bad palette format in fetch_texel_ci8"), std::string::npos);
  EXPECT_EQ(got[0], 9.0f);
  // Both palettes point at static arrays, so they are emptied before the texture and the context
  // are destroyed and might release them.
  ctx->Texture.Palette = {};
  ctx->Texture.SharedPalette = 0;
  tex->Palette = {};
  _vorn_default_delete_texture(ctx, tex);
}

// The sign decides first, even for NaN: a positive one gives 255 and a negative one 0. Then comes
// the threshold 255 / 256, so 0.998 gives 255 although 0.998 * 255 = 254.49 would round to 254.
// Below it the product is rounded, as 0.25 * 255 = 63.75 gives 64.
TEST(TexelConversions, FloatToByteFollowsTheSignThresholdAndRounding) {
  const struct {
    float f;
    GLubyte b;
  } cases[] = {
      {-0.0f, 0},  {-1.0f, 0},  {0.0f, 0},       {0.5f, 128},        {0.998f, 255}, {0.99609375f, 255},
      {1.0f, 255}, {7.0f, 255}, {INFINITY, 255}, {1.0f / 255.0f, 1}, {0.25f, 64},   {std::nanf(""), 255},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_float_to_ubyte_texel(c.f), c.b) << c.f;
  EXPECT_EQ(_vorn_float_to_ubyte_texel(-std::nanf("")), 0);
}

TEST(TexelConversions, TheSrgbTableDecodesBytesOnce) {
  EXPECT_EQ(_vorn_srgb_byte_to_linear(255), 1.0f);
  EXPECT_EQ(_vorn_srgb_byte_to_linear(0), 0.0f);
  // Exact equality, so the expectation multiplies by the rounded reciprocal of 12.92; dividing
  // could differ in the last bit.
  EXPECT_EQ(_vorn_srgb_byte_to_linear(10), (10.0f / 255.0f) * 0.07739938f);
  // 11 is the first byte past the linear segment, since 11 / 255 = 0.0431 exceeds 0.04045; the
  // others sample the power curve further up.
  for (int b : {11, 64, 128, 200}) {
    const double x = double(float(b) / 255.0f);
    EXPECT_FLOAT_EQ(_vorn_srgb_byte_to_linear(GLubyte(b)), float(std::pow((x + 0.055) / 1.055, 2.4))) << b;
  }
  // Starts below the first entry, which is 0. Strict growth over the 256 bytes rules out repeated
  // entries and a step back where the two segments meet.
  float last = -1.0f;
  for (int b = 0; b < 256; ++b) {
    const float v = _vorn_srgb_byte_to_linear(GLubyte(b));
    EXPECT_GT(v, last) << b;
    last = v;
  }
}

TEST(TexelConversionsDeathTest, BadFormatsAndDimensionCountsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // VORN_FORMAT_COUNT is the first value past the table. The expected text is that of the
  // assertion, so this needs a build with assertions enabled.
  EXPECT_DEATH(_vorn_get_texel_fetch_func(VORN_FORMAT_COUNT, 2), "format < VORN_FORMAT_COUNT");
  // The format is valid here, so the stop comes from the dimension count alone.
  EXPECT_DEATH(_vorn_get_texel_fetch_func(VORN_FORMAT_RGB565, 4), "bad dims in _vorn_get_texel_fetch_func");
}

TEST(TexelConversions, FetchersAreChosenByDimensionCount) {
  const gl_texfetch_row &row = _vorn_texfetch_table[VORN_FORMAT_ARGB8888];
  EXPECT_EQ(_vorn_get_texel_fetch_func(VORN_FORMAT_ARGB8888, 1), row.Fetch1D);
  EXPECT_EQ(_vorn_get_texel_fetch_func(VORN_FORMAT_ARGB8888, 2), row.Fetch2D);
  EXPECT_EQ(_vorn_get_texel_fetch_func(VORN_FORMAT_ARGB8888, 3), row.Fetch3D);
  // A valid format without a 1D fetch yields null and does not stop the process, so callers have
  // to be ready for a null function.
  EXPECT_EQ(_vorn_get_texel_fetch_func(VORN_FORMAT_RGB_DXT1, 1), nullptr);
}

}  // namespace

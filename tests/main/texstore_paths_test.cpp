// Texel store paths: straight copy versus swizzle, component mapping, the
// per-format edge cases, depth and stencil, sub-image offsets, per-texel
// writers and the default texture-image hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main/bufferobj.h"
#include "main/formats.h"
#include "main/image.h"
#include "main/state_test_context.h"
#include "main/teximage.h"
#include "main/texfetch.h"
#include "main/texstore.h"

namespace {

// A texture image record with its own memory. rec holds raw pointers into data and slices: a move
// keeps them valid because vectors hand over their heap buffers, but a copy's record would still
// point into the original.
struct Image {
  Image(gl_texel_format format, GLint w, GLint h = 1, GLint d = 1, GLubyte fill = 0) {
    // The size counts one format block per texel. That is exact for uncompressed formats and more
    // than needed for compressed ones, where a block covers several texels.
    data.assign(size_t(w) * size_t(h) * size_t(d) * _vorn_format_bytes_per_block(format), fill);
    for (GLint z = 0; z < d; ++z)
      slices.push_back(GLuint(z * w * h));
    rec.TexelFormat = format;
    rec._BaseFormat = _vorn_format_base_gl_format(format);
    rec.Width = w;
    rec.Height = h;
    rec.Depth = d;
    // The record keeps its stride in texels, while the store functions take bytes; row_stride()
    // does the conversion.
    rec.RowStride = w;
    rec.SliceOffsets = slices.data();
    rec.Data = data.data();
  }
  GLint row_stride() const { return GLint(rec.RowStride * _vorn_format_bytes_per_block(rec.TexelFormat)); }
  // The index counts units of T and not texels, so at<uint16_t>(1) is the second texel only in a
  // two-byte format. The memcpy avoids any alignment requirement on the byte vector.
  template <typename T>
  T at(size_t index) const {
    T v;
    memcpy(&v, data.data() + index * sizeof(T), sizeof v);
    return v;
  }
  // Reads a texel back as RGBA floats through the library's 3D fetch function, which serves flat
  // images too since j and k default to 0.
  std::array<float, 4> fetch(GLint i, GLint j = 0, GLint k = 0) const {
    std::array<float, 4> t{};
    _vorn_get_texel_fetch_func(rec.TexelFormat, 3)(&rec, i, j, k, t.data());
    return t;
  }
  std::vector<GLubyte> data;
  std::vector<GLuint> slices;
  gl_tex_image_record rec{};
};

// The context's byte-copy hook is replaced by a counting one. The copies counter then shows which
// path a store took: a straight copy raises it, a component-by-component conversion does not.
class TexStorePaths : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // The local unpack state starts as all zeros, and 0 is not a legal alignment. A value of 1
    // means client rows follow each other without padding.
    unpack.Alignment = 1;
    // The counter is static and outlives each test, so it is reset here.
    copies = 0;
    ctx->Driver.CopyTextureBytes = counting_copy;
  }
  // Argument order is size, source, then destination offset. dims defaults to 2, so tests that use
  // z or a depth above 1 pass 3 themselves.
  bool store(Image &img, GLenum base, GLint w, GLint h, GLint d, GLenum format, GLenum type, const void *src,
             GLint x = 0, GLint y = 0, GLint z = 0, GLuint dims = 2) {
    return _vorn_texstore_by_format(ctx, dims, base, img.rec.TexelFormat, img.rec.Data, x, y, z, img.row_stride(),
                                    img.rec.SliceOffsets, w, h, d, format, type, src, &unpack);
  }
  // Static because the hook is a plain function pointer with no place for a fixture object; the
  // counter it raises has to be static for the same reason.
  static void *counting_copy(void *d, const void *s, size_t n) {
    ++copies;
    return memcpy(d, s, n);
  }
  std::string stderr_of(const std::function<void()> &call) {
    ::testing::internal::CaptureStderr();
    call();
    return ::testing::internal::GetCapturedStderr();
  }
  gl_pixel_store_state unpack{};
  static inline int copies = 0;
};

// ---- table and mapping ----

TEST_F(TexStorePaths, TableHasAFunctionForEveryFormatButNone) {
  // The table is indexed by format value, so each entry's Name must equal its position; an entry
  // out of order would send texels to another format's function.
  for (uint32_t f = 0; f < VORN_FORMAT_COUNT; ++f) {
    EXPECT_EQ(_vorn_texstore_table[f].Name, f);
    EXPECT_EQ(_vorn_texstore_table[f].Store == nullptr, f == VORN_FORMAT_NONE) << _vorn_format_name(gl_texel_format(f));
  }
}

TEST_F(TexStorePaths, FormatWithoutFunctionReportsAndFails) {
  Image img(VORN_FORMAT_RGBA8888, 1);
  const GLubyte px[4] = {1, 2, 3, 4};
  // Starts as true so that the false checked below can only come from the call. The image itself
  // is valid, and only the format argument is VORN_FORMAT_NONE.
  bool stored = true;
  const std::string out = stderr_of([&] {
    stored = _vorn_texstore_by_format(ctx, 2, GL_RGBA, VORN_FORMAT_NONE, img.rec.Data, 0, 0, 0, 4, img.rec.SliceOffsets,
                                      1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px, &unpack);
  });
  EXPECT_FALSE(stored);
  EXPECT_NE(out.find("_vorn_texstore_null() is called"), std::string::npos) << out;
  EXPECT_EQ(img.at<uint32_t>(0), 0u);
}

// map[i] names the source component that fills destination component i, with 4 standing for zero
// and 5 for one. Luminance to RGBA is {0, 0, 0, 5}: luminance three times, then alpha one. Entries
// 4 and 5 map to themselves so that the constants survive when mappings are chained.
TEST_F(TexStorePaths, ComponentMappings) {
  struct Case {
    GLenum in, out;
    GLubyte map[6];
  } cases[] = {
      {GL_LUMINANCE, GL_RGBA, {0, 0, 0, 5, 4, 5}}, {GL_ALPHA, GL_LUMINANCE_ALPHA, {4, 0, 4, 4, 4, 5}},
      {GL_BGRA, GL_RGBA, {2, 1, 0, 3, 4, 5}},      {GL_RGBA, GL_ABGR_EXT, {3, 2, 1, 0, 4, 5}},
      {GL_RGB, GL_ALPHA, {5, 4, 4, 4, 4, 5}},
  };
  for (const Case &c : cases) {
    GLubyte map[6];
    _vorn_compute_component_mapping(c.in, c.out, map);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(map[i], c.map[i]) << std::hex << c.in << " -> " << c.out << " entry " << i;
  }
}

TEST_F(TexStorePaths, UnexpectedFormatMapsAsLuminance) {
  // 99 is not the expected row, so a lambda that never assigned would be noticed.
  GLuint row = 99;
  const std::string out = stderr_of([&] { row = _vorn_base_format_map_index(GL_DEPTH_COMPONENT); });
  EXPECT_EQ(row, 0u);
  EXPECT_NE(out.find("Unexpected inFormat"), std::string::npos);
}

// Each helper returns a malloc'ed image that the caller must free. Components the source lacks are
// filled in: colour with 0, alpha with 1.
TEST_F(TexStorePaths, TemporaryImagesRemapToTheTextureBase) {
  const GLubyte lum[2] = {10, 200};
  GLubyte *bytes =
      _vorn_make_temp_ubyte_image(ctx, 2, GL_LUMINANCE, GL_RGBA, 2, 1, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum, &unpack);
  ASSERT_NE(bytes, nullptr);
  // The first texel's luminance 10 spreads over red, green and blue, and the missing alpha becomes
  // 255, the byte form of one.
  EXPECT_EQ(std::vector<GLubyte>(bytes, bytes + 8), (std::vector<GLubyte>{10, 10, 10, 255, 200, 200, 200, 255}));
  free(bytes);
  const GLubyte alpha[1] = {77};
  GLfloat *floats = _vorn_make_temp_float_image(ctx, 2, GL_ALPHA, GL_LUMINANCE_ALPHA, 1, 1, 1, GL_ALPHA,
                                                GL_UNSIGNED_BYTE, alpha, &unpack, 0);
  ASSERT_NE(floats, nullptr);
  EXPECT_FLOAT_EQ(floats[0], 0.0f);
  EXPECT_NEAR(floats[1], 77 / 255.0f, 1e-6);
  free(floats);
  const GLuint rgb[3] = {5, 6, 7};
  GLuint *uints = _vorn_make_temp_uint_image(ctx, 2, GL_RGB, GL_RGBA, 1, 1, 1, GL_RGB, GL_UNSIGNED_INT, rgb, &unpack);
  ASSERT_NE(uints, nullptr);
  // In the integer image the missing alpha is the integer 1 and not the largest value, because
  // integer formats are not normalised.
  EXPECT_EQ(std::vector<GLuint>(uints, uints + 4), (std::vector<GLuint>{5, 6, 7, 1}));
  free(uints);
}

// ---- path choice ----

TEST_F(TexStorePaths, SwapBytesTurnsTheStraightCopyIntoTheSwizzleWithTheSameResult) {
  // Swapping bytes has no effect on single-byte components, so both routes must give identical
  // memory even though the flag rules out the straight copy.
  const GLubyte px[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  Image copied(VORN_FORMAT_RGBA8888_REV, 2), swizzled(VORN_FORMAT_RGBA8888_REV, 2);
  ASSERT_TRUE(store(copied, GL_RGBA, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px));
  EXPECT_EQ(copies, 1);
  unpack.SwapBytes = 1;
  ASSERT_TRUE(store(swizzled, GL_RGBA, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px));
  // The counter still shows the first store's copy, so the second store took the other path.
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(copied.data, swizzled.data);
  EXPECT_EQ(copied.data, std::vector<GLubyte>(&px[0][0], &px[0][0] + 8));
}

// Rows that follow each other on both sides go in one copy; client rows
// with a gap between them go row by row.
TEST_F(TexStorePaths, StraightCopyOfWholeImagesOrRowByRow) {
  // The buffer has room for three rows of six 4-byte texels. The first store reads only its first
  // 48 bytes, as tightly packed rows of four.
  std::vector<GLubyte> px(6 * 4 * 3);
  for (size_t i = 0; i < px.size(); i++)
    px[i] = GLubyte(i);
  Image whole(VORN_FORMAT_ARGB8888, 4, 3);
  ASSERT_TRUE(store(whole, GL_RGBA, 4, 3, 1, GL_BGRA, GL_UNSIGNED_BYTE, px.data()));
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(0, memcmp(whole.data.data(), px.data(), 4 * 4 * 3));
  copies = 0;
  // Client rows are now 24 bytes apart while image rows stay 16, so one copy would carry the gaps
  // along. Row 2, for instance, must come from byte 48 and land at byte 32.
  unpack.RowLength = 6;
  Image rows(VORN_FORMAT_ARGB8888, 4, 3);
  ASSERT_TRUE(store(rows, GL_RGBA, 4, 3, 1, GL_BGRA, GL_UNSIGNED_BYTE, px.data()));
  EXPECT_EQ(copies, 3);
  for (int r = 0; r < 3; r++)
    EXPECT_EQ(0, memcmp(rows.data.data() + r * 16, px.data() + r * 24, 16)) << "row " << r;
}

TEST_F(TexStorePaths, TransferOperationsLeaveTheFastPaths) {
  const GLubyte px[4] = {100, 100, 100, 100};
  ctx->Pixel.RedScale = 0.5f;
  // The flag is set by hand because it is derived state; the store looks at it to see that the
  // scale has to be applied. Red 100 becomes 50 and the other channels keep 100.
  ctx->ImageTransferOps = TRANSFER_SCALE_BIAS_BIT;
  Image img(VORN_FORMAT_RGBA8888_REV, 1);
  ASSERT_TRUE(store(img, GL_RGBA, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px));
  EXPECT_EQ(copies, 0);
  EXPECT_EQ(img.data[0], 50);
  EXPECT_EQ(img.data[1], 100);
}

// ---- per-format results ----

TEST_F(TexStorePaths, ThirtyTwoBitWords) {
  // Both sources describe the same colour, so rows that differ only in source format must agree in
  // everything but alpha: 0xFF when the source has none, 0x44 from the BGRA texel.
  const GLubyte rgb[3] = {0x11, 0x22, 0x33};
  const GLubyte bgra[4] = {0x33, 0x22, 0x11, 0x44};
  struct Case {
    gl_texel_format format;
    GLenum src_format;
    const GLubyte *src;
    GLenum base;
    uint32_t word;
  } cases[] = {
      {VORN_FORMAT_XRGB8888, GL_RGB, rgb, GL_RGB, 0xFF112233},
      {VORN_FORMAT_ARGB8888, GL_RGB, rgb, GL_RGBA, 0xFF112233},
      {VORN_FORMAT_ARGB8888, GL_BGRA, bgra, GL_RGBA, 0x44112233},
      // Bytes A, R, G, B in memory.
      {VORN_FORMAT_ARGB8888_REV, GL_BGRA, bgra, GL_RGBA, 0x33221144},
      {VORN_FORMAT_RGBA8888, GL_BGRA, bgra, GL_RGBA, 0x11223344},
      {VORN_FORMAT_XRGB8888_REV, GL_RGB, rgb, GL_RGB, 0x332211FF},
  };
  // Words are compared as 32-bit values, so a _REV format shows its bytes in the opposite order
  // from its plain counterpart. Unused X bits are expected as 0xFF.
  for (const Case &c : cases) {
    Image img(c.format, 1);
    ASSERT_TRUE(store(img, c.base, 1, 1, 1, c.src_format, GL_UNSIGNED_BYTE, c.src));
    EXPECT_EQ(img.at<uint32_t>(0), c.word) << _vorn_format_name(c.format);
  }
}

TEST_F(TexStorePaths, OneBitAlphaIsSetByAnyNonZeroAlpha) {
  // Red 255 fills the five top bits, 0xF800, and alpha is bit 0. Scaling alpha 1 of 255 down to
  // one bit would round it to 0, so the texel must use a non-zero test to get 0xF801.
  const GLubyte px[2][4] = {{255, 0, 0, 1}, {255, 0, 0, 0}};
  Image img(VORN_FORMAT_RGBA5551, 2);
  ASSERT_TRUE(store(img, GL_RGBA, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px));
  EXPECT_EQ(img.at<uint16_t>(0), 0xF801);
  EXPECT_EQ(img.at<uint16_t>(1), 0xF800);
}

// Expected bytes are in little-endian memory order. In signed formats -1.0 maps to -127 or -32767
// and not to the lowest integer, giving 0x81 and 0x8001, and -2.0 clamps to -1.0 first. The unused
// X byte of SIGNED_RGBX8888 is 0xFF.
TEST_F(TexStorePaths, GeneralPathConversions) {
  struct Case {
    gl_texel_format format;
    GLenum src_format;
    std::vector<float> src;
    std::vector<GLubyte> bytes;
  } cases[] = {
      // L clamps to 0, A to 65535.
      {VORN_FORMAT_AL1616, GL_LUMINANCE_ALPHA, {-0.25f, 1.5f}, {0, 0, 0xFF, 0xFF}},
      // Word 0x3FC1.
      {VORN_FORMAT_SIGNED_RG88, GL_RG, {0.5f, -0.5f}, {0xC1, 0x3F}},
      {VORN_FORMAT_SIGNED_R8, GL_RED, {-1.0f}, {0x81}},
      {VORN_FORMAT_SIGNED_R_16, GL_RED, {-1.0f}, {0x01, 0x80}},
      {VORN_FORMAT_SIGNED_RG_16, GL_RG, {-2.0f, 1.0f}, {0x01, 0x80, 0xFF, 0x7F}},
      {VORN_FORMAT_SIGNED_RGBX8888, GL_RGB, {1.0f, 0.0f, -1.0f}, {0xFF, 0x81, 0x00, 0x7F}},
  };
  for (const Case &c : cases) {
    Image img(c.format, 1);
    // The format's own base is passed as the internal format, so no extra component remapping
    // takes part in the result.
    ASSERT_TRUE(store(img, img.rec._BaseFormat, 1, 1, 1, c.src_format, GL_FLOAT, c.src.data()));
    EXPECT_EQ(img.data, c.bytes) << _vorn_format_name(c.format);
  }
}

TEST_F(TexStorePaths, IntegerFormats) {
  const GLint ints[4] = {-5, 70000, 300, -1};
  Image i32(VORN_FORMAT_RGBA_INT32, 1), i16(VORN_FORMAT_RGBA_INT16, 1);
  ASSERT_TRUE(store(i32, GL_RGBA, 1, 1, 1, GL_RGBA, GL_INT, ints));
  EXPECT_EQ(i32.at<int32_t>(1), 70000);
  const GLuint uints[4] = {1, 300, 70000, 0xFFFFFFFF};
  Image u8(VORN_FORMAT_RGBA_UINT8, 1), u32(VORN_FORMAT_RGBA_UINT32, 1);
  ASSERT_TRUE(store(u8, GL_RGBA, 1, 1, 1, GL_RGBA, GL_UNSIGNED_INT, uints));
  // Values too large for a byte saturate: 300 becomes 255, where keeping the low eight bits would
  // give 44.
  EXPECT_EQ(u8.data, (std::vector<GLubyte>{1, 255, 255, 255}));
  ASSERT_TRUE(store(u32, GL_RGBA, 1, 1, 1, GL_RGBA, GL_UNSIGNED_INT, uints));
  EXPECT_EQ(u32.at<uint32_t>(3), 0xFFFFFFFFu);
  (void)i16;
}

// The sRGB formats must hold exactly the bytes that their linear counterparts get; applying a
// curve during the store would change the values.
TEST_F(TexStorePaths, SrgbTexelsAreStoredUnchanged) {
  const GLubyte px[4] = {10, 20, 30, 40};
  Image linear(VORN_FORMAT_ARGB8888, 1), srgb(VORN_FORMAT_SARGB8, 1);
  ASSERT_TRUE(store(linear, GL_RGBA, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px));
  ASSERT_TRUE(store(srgb, GL_RGBA, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px));
  EXPECT_EQ(linear.data, srgb.data);
  Image l8(VORN_FORMAT_SL8, 1);
  ASSERT_TRUE(store(l8, GL_LUMINANCE, 1, 1, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, px));
  EXPECT_EQ(l8.data[0], 10);
}

// The client type, the texture format and SwapBytes each give a byte order. If type and format
// disagree, or they agree but SwapBytes is set, the word is swapped: 0x1234 is stored as 0x3412.
TEST_F(TexStorePaths, YcbcrSwapsWordsWhenTheOrdersDisagree) {
  const GLushort words[2] = {0x1234, 0xABCD};
  struct Case {
    gl_texel_format format;
    GLenum type;
    bool swap;
    uint16_t first;
  } cases[] = {
      {VORN_FORMAT_YCBCR_REV, GL_UNSIGNED_SHORT_8_8_REV_VORN, false, 0x1234},
      {VORN_FORMAT_YCBCR_REV, GL_UNSIGNED_SHORT_8_8_VORN, false, 0x3412},
      {VORN_FORMAT_YCBCR, GL_UNSIGNED_SHORT_8_8_VORN, false, 0x1234},
      {VORN_FORMAT_YCBCR, GL_UNSIGNED_SHORT_8_8_VORN, true, 0x3412},
  };
  for (const Case &c : cases) {
    // The fixture's unpack state lasts across rows, so the flag is written on every pass.
    unpack.SwapBytes = c.swap;
    Image img(c.format, 2);
    ASSERT_TRUE(store(img, GL_YCBCR_VORN, 2, 1, 1, GL_YCBCR_VORN, c.type, words));
    EXPECT_EQ(img.at<uint16_t>(0), c.first) << _vorn_format_name(c.format) << " swap " << c.swap;
  }
}

TEST_F(TexStorePaths, ColourIndexAndDudv) {
  const GLubyte idx[3] = {3, 200, 7};
  Image ci(VORN_FORMAT_CI8, 3);
  ASSERT_TRUE(store(ci, GL_COLOR_INDEX, 3, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, idx));
  EXPECT_EQ(ci.data, (std::vector<GLubyte>{3, 200, 7}));
  const GLushort idx16[2] = {5, 6};
  Image ci16(VORN_FORMAT_CI8, 2);
  // Indices wider than the format are narrowed to one byte each, so two 16-bit indices fill a
  // two-byte image.
  ASSERT_TRUE(store(ci16, GL_COLOR_INDEX, 2, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_SHORT, idx16));
  EXPECT_EQ(ci16.data, (std::vector<GLubyte>{5, 6}));
  const GLbyte dudv[4] = {-3, 4, 100, -100};
  Image d(VORN_FORMAT_DUDV8, 2);
  ASSERT_TRUE(store(d, GL_DUDV_ATI, 2, 1, 1, GL_DUDV_ATI, GL_BYTE, dudv));
  EXPECT_EQ(0, memcmp(d.data.data(), dudv, 4));
  // The components are single signed bytes, so the swap flag must not exchange du with dv.
  unpack.SwapBytes = 1;
  Image swapped(VORN_FORMAT_DUDV8, 2);
  ASSERT_TRUE(store(swapped, GL_DUDV_ATI, 2, 1, 1, GL_DUDV_ATI, GL_BYTE, dudv));
  EXPECT_EQ(swapped.data, d.data);
}

TEST_F(TexStorePaths, DudvFromOtherTypesHonoursTheOffsets) {
  const GLfloat uv[2][2] = {{1.0f, -1.0f}, {0.0f, 0.0f}};
  Image d(VORN_FORMAT_DUDV8, 2, 1, 2, 0x55);
  // Writes one texel per slice at x = 1, so slice 0 changes texel 1 (bytes 2 and 3) and slice 1
  // changes texel 3. The 0x55 fill in texels 0 and 2 shows any write outside the box.
  ASSERT_TRUE(store(d, GL_DUDV_ATI, 1, 1, 2, GL_DUDV_ATI, GL_FLOAT, uv, 1, 0, 0, 3));
  EXPECT_EQ(d.at<uint16_t>(0), 0x5555);
  EXPECT_EQ(d.data[2], 0x7F);
  // Only the sign bit is checked, so the exact negative value chosen for -1.0 is left open.
  EXPECT_GE(d.data[3], 0x80);  // negative
  EXPECT_EQ(d.at<uint16_t>(2), 0x5555);
  EXPECT_EQ(d.at<uint16_t>(3), 0x0000);
}

// ---- depth and stencil ----

TEST_F(TexStorePaths, DepthFormats) {
  // Full depth and half depth together show both the scaling and the position of the 24 bits: in
  // the low part for X8_Z24, in the high part with a zero low byte for Z24_X8.
  const GLuint depth32[2] = {0xFFFFFFFF, 0x80000000};
  struct Case {
    gl_texel_format format;
    uint32_t first, second;
  } cases[] = {
      {VORN_FORMAT_Z32, 0xFFFFFFFF, 0x80000000},
      {VORN_FORMAT_X8_Z24, 0xFFFFFF, 0x800000},
      {VORN_FORMAT_Z24_X8, 0xFFFFFF00, 0x80000000},
  };
  for (const Case &c : cases) {
    Image img(c.format, 2);
    ASSERT_TRUE(store(img, GL_DEPTH_COMPONENT, 2, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth32));
    EXPECT_EQ(img.at<uint32_t>(0), c.first) << _vorn_format_name(c.format);
    // The tolerance allows rounding: with depth in the upper 24 bits, one depth step changes the
    // word by 256.
    EXPECT_NEAR(double(img.at<uint32_t>(1)), double(c.second), 256.0) << _vorn_format_name(c.format);
  }
  const GLushort depth16[2] = {0xFFFF, 0x1234};
  Image z16(VORN_FORMAT_Z16, 2);
  // The stores above may have gone through the copy hook, so the count restarts before the Z16
  // check.
  copies = 0;
  ASSERT_TRUE(store(z16, GL_DEPTH_COMPONENT, 2, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depth16));
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(z16.at<uint16_t>(1), 0x1234);
}

TEST_F(TexStorePaths, DepthIntoDepthStencilKeepsTheStencil) {
  // Three texels per row, rows padded to 2-byte alignment: 6 bytes apart.
  const GLushort depth[6] = {0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0};
  // Three 16-bit values already make 6 bytes, so no padding is added. With the usual alignment of
  // 4 the rows would be 8 bytes apart and the second would start at depth[4].
  unpack.Alignment = 2;
  Image img(VORN_FORMAT_Z24_S8, 3, 2, 1, 0x5A);
  ASSERT_TRUE(store(img, GL_DEPTH_COMPONENT, 3, 2, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depth));
  // Depth sits in the top 24 bits and stencil in the low byte. The 0x5A fill has to survive next
  // to both full and zero depth.
  const uint32_t full = 0xFFFFFF00 | 0x5A, zero = 0x5A;
  EXPECT_EQ(img.at<uint32_t>(0), full);
  EXPECT_EQ(img.at<uint32_t>(1), zero);
  EXPECT_EQ(img.at<uint32_t>(3), zero);  // second row starts with depth[3] = 0
  EXPECT_EQ(img.at<uint32_t>(4), full);
}

TEST_F(TexStorePaths, DepthStencilSources) {
  // The packed word holds depth 0x123456 above stencil 0x78. Z24_S8 has the same layout and keeps
  // the word, while S8_Z24 moves the stencil to the top byte and gives 0x78123456.
  const GLuint packed[1] = {0x12345678};
  Image copy(VORN_FORMAT_Z24_S8, 1);
  ASSERT_TRUE(store(copy, GL_DEPTH_STENCIL, 1, 1, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, packed));
  EXPECT_EQ(copy.at<uint32_t>(0), 0x12345678u);
  ctx->Pixel.DepthBias = 0.0f;
  Image s8z24(VORN_FORMAT_S8_Z24, 1);
  ASSERT_TRUE(store(s8z24, GL_DEPTH_STENCIL, 1, 1, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, packed));
  EXPECT_EQ(s8z24.at<uint32_t>(0), 0x78123456u);
  const GLubyte stencil[1] = {0xAB};
  // A stencil-only source into the same image must replace just the top byte; the depth from the
  // previous store stays.
  ASSERT_TRUE(store(s8z24, GL_DEPTH_STENCIL, 1, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil));
  EXPECT_EQ(s8z24.at<uint32_t>(0), 0xAB123456u);
  Image s8(VORN_FORMAT_S8, 2, 1, 1);
  const GLushort stencil16[2] = {1, 0x1FF};
  ASSERT_TRUE(store(s8, GL_STENCIL_INDEX, 2, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_SHORT, stencil16));
  EXPECT_EQ(s8.data[0], 1);
}

TEST_F(TexStorePaths, RowsWiderThanTheRowBuffersAreConvertedWhole) {
  const GLint w = 16384 + 3;
  std::vector<GLushort> depth(size_t(w), 0xFFFF);
  Image img(VORN_FORMAT_Z24_X8, w);
  ASSERT_TRUE(store(img, GL_DEPTH_COMPONENT, w, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depth.data()));
  // The image starts as zeros, so a conversion that stopped after 16384 texels would leave 0 in
  // this last one.
  EXPECT_EQ(img.at<uint32_t>(size_t(w) - 1), 0xFFFFFF00u);
}

// ---- offsets ----

TEST_F(TexStorePaths, SubImageInThreeDimensions) {
  const GLubyte px[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  // The same box is stored once as a straight copy and once through the swizzle, because each path
  // works out its destination address separately.
  for (bool swizzle : {false, true}) {
    Image img(VORN_FORMAT_RGBA8888_REV, 3, 3, 3, 0xEE);
    unpack.SwapBytes = swizzle;
    ASSERT_TRUE(store(img, GL_RGBA, 1, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, px, 2, 1, 1, 3));
    // A slice has 9 texels and a row has 3, so offset (2, 1, 1) is texel 9 + 3 + 2 = 14, and the
    // same spot one slice deeper is 23.
    const size_t first = 9 + 3 + 2, second = 18 + 3 + 2;
    for (size_t t = 0; t < 27; ++t) {
      // Bytes 1, 2, 3, 4 read as a little-endian word are 0x04030201. Every other texel must still
      // hold the 0xEE fill.
      const uint32_t want = t == first ? 0x04030201u : t == second ? 0x08070605u : 0xEEEEEEEEu;
      EXPECT_EQ(img.at<uint32_t>(t), want) << "texel " << t << " swizzle " << swizzle;
    }
  }
}

// ---- per-texel writers ----

TEST_F(TexStorePaths, PerTexelWritersRoundTripThroughFetch) {
  // Opaque red uses only the values 0 and 255, which survive even the narrowest channels here, so
  // the round trip can be compared exactly.
  const GLubyte value[4] = {255, 0, 0, 255};
  const gl_texel_format formats[] = {
      VORN_FORMAT_RGBA8888, VORN_FORMAT_RGBA8888_REV, VORN_FORMAT_ARGB8888,     VORN_FORMAT_ARGB8888_REV,
      VORN_FORMAT_XRGB8888, VORN_FORMAT_XRGB8888_REV, VORN_FORMAT_RGB888,       VORN_FORMAT_BGR888,
      VORN_FORMAT_RGB565,   VORN_FORMAT_RGB565_REV,   VORN_FORMAT_ARGB4444,     VORN_FORMAT_ARGB4444_REV,
      VORN_FORMAT_RGBA5551, VORN_FORMAT_ARGB1555,     VORN_FORMAT_ARGB1555_REV, VORN_FORMAT_RGB332,
      VORN_FORMAT_R8,       VORN_FORMAT_RG88,         VORN_FORMAT_RG88_REV,
  };
  for (gl_texel_format f : formats) {
    // Writing to (1, 1) of a 2x2 image and then reading (0, 0) shows that the writer uses both
    // coordinates.
    Image img(f, 2, 2);
    _vorn_get_texel_store_func(f)(&img.rec, 1, 1, 0, value);
    const auto t = img.fetch(1, 1);
    EXPECT_FLOAT_EQ(t[0], 1.0f) << _vorn_format_name(f);
    EXPECT_FLOAT_EQ(t[1], 0.0f) << _vorn_format_name(f);
    // Formats without an alpha channel must also read 1 here, because fetching supplies one for a
    // missing alpha.
    EXPECT_FLOAT_EQ(t[3], 1.0f) << _vorn_format_name(f);
    EXPECT_EQ(img.fetch(0, 0)[0], 0.0f) << _vorn_format_name(f);
  }
  // Luminance and intensity are taken from the first component and alpha from the fourth, so the
  // two differ to show a mix-up.
  const GLubyte la[4] = {0x40, 0, 0, 0x80};
  for (gl_texel_format f : {VORN_FORMAT_AL88, VORN_FORMAT_AL88_REV, VORN_FORMAT_A8, VORN_FORMAT_L8, VORN_FORMAT_I8}) {
    Image img(f, 1);
    _vorn_get_texel_store_func(f)(&img.rec, 0, 0, 0, la);
    const auto t = img.fetch(0);
    const GLenum base = _vorn_format_base_gl_format(f);
    // Alpha-only textures have no colour to compare. Luminance and intensity are likewise left out
    // of the alpha check, since their alpha is not the fourth component written.
    if (base != GL_ALPHA) {
      EXPECT_FLOAT_EQ(t[0], 0x40 / 255.0f) << _vorn_format_name(f);
    }
    if (base == GL_ALPHA || base == GL_LUMINANCE_ALPHA) {
      EXPECT_FLOAT_EQ(t[3], 0x80 / 255.0f) << _vorn_format_name(f);
    }
  }
}

TEST_F(TexStorePaths, PerTexelWords) {
  Image z(VORN_FORMAT_Z24_S8, 1, 1, 1, 0x5A);
  const float half = 0.5f;
  _vorn_get_texel_store_func(VORN_FORMAT_Z24_S8)(&z.rec, 0, 0, 0, &half);
  // 0.5 * 0xFFFFFF is 8388607.5, which is cut to 8388607 and not rounded up. The low byte, 0x5A,
  // is stencil and must be left alone.
  EXPECT_EQ(z.at<uint32_t>(0), 8388607u << 8 | 0x5A);
  Image x(VORN_FORMAT_X8_Z24, 1, 1, 1, 0x77);
  _vorn_get_texel_store_func(VORN_FORMAT_X8_Z24)(&x.rec, 0, 0, 0, &half);
  // Here the eight unused bits are at the top, and their old 0x77 must be kept.
  EXPECT_EQ(x.at<uint32_t>(0), 0x77000000u | 8388607u);
  Image s(VORN_FORMAT_SIGNED_RGBA8888, 1);
  const GLbyte sb[4] = {-1, -1, 0, 0};
  _vorn_get_texel_store_func(VORN_FORMAT_SIGNED_RGBA8888)(&s.rec, 0, 0, 0, sb);
  EXPECT_EQ(s.at<uint32_t>(0), 0xFFFF0000u);
  Image f(VORN_FORMAT_LUMINANCE_ALPHA_FLOAT32, 1);
  // The two 9s sit in green and blue, which this format does not store; either would show up if
  // the wrong component were read.
  const float rgba[4] = {0.25f, 9, 9, 0.75f};
  _vorn_get_texel_store_func(VORN_FORMAT_LUMINANCE_ALPHA_FLOAT32)(&f.rec, 0, 0, 0, rgba);
  EXPECT_EQ(f.at<float>(0), 0.25f);
  EXPECT_EQ(f.at<float>(1), 0.75f);
  Image al(VORN_FORMAT_AL1616, 1);
  const GLushort ch[4] = {0x1111, 0, 0, 0x2222};
  _vorn_get_texel_store_func(VORN_FORMAT_AL1616)(&al.rec, 0, 0, 0, ch);
  EXPECT_EQ(al.at<uint32_t>(0), 0x22221111u);
  Image y(VORN_FORMAT_YCBCR, 1, 1, 1, 0x33);
  _vorn_get_texel_store_func(VORN_FORMAT_YCBCR)(&y.rec, 0, 0, 0, rgba);
  // The YCbCr writer leaves the texel as it was, because a single texel cannot be written on its
  // own when chroma is shared by a pair.
  EXPECT_EQ(y.at<uint16_t>(0), 0x3333);
}

TEST_F(TexStorePaths, FormatsThatCannotBeRenderedHaveNoWriter) {
  for (gl_texel_format f : {VORN_FORMAT_S8, VORN_FORMAT_DUDV8, VORN_FORMAT_RGBA_DXT5, VORN_FORMAT_RGB_FXT1})
    EXPECT_EQ(_vorn_get_texel_store_func(f), nullptr) << _vorn_format_name(f);
  // VORN_FORMAT_NONE differs from the formats above: its lookup gives a stub function and not a
  // null pointer.
  EXPECT_EQ(_vorn_get_texel_store_func(VORN_FORMAT_NONE), _vorn_store_texel_null);
}

TEST(TexelStoreLookupDeathTest, FormatOutOfRangeStops) {
  // VORN_FORMAT_COUNT is the first value past the table. The pattern is matched against the failed
  // assertion's text on stderr, and the call runs in a child process so that the abort does not
  // end the test program.
  EXPECT_DEATH(_vorn_get_texel_store_func(VORN_FORMAT_COUNT), "format < VORN_FORMAT_COUNT");
}

// ---- default hooks ----

class TexImageHooks : public TexStorePaths {
 protected:
  // The hooks allocate rec.Data themselves, so it is released here, also when a test stops early
  // on an ASSERT, and before the base class takes the context down.
  void TearDown() override {
    _vorn_release_texture_memory(img.rec.Data);
    img.rec.Data = nullptr;
    TexStorePaths::TearDown();
  }
  // Every test has to call this first. Until then rec.Data points into the image's own vector, and
  // TearDown would hand that memory to the texture release function. Clearing the pointer also
  // leaves the allocation to the hook.
  void fresh(gl_texel_format format, GLint w, GLint h) {
    img = Image(format, w, h);
    img.rec.Data = nullptr;
  }
  Image img{VORN_FORMAT_RGBA8888_REV, 1};
};

TEST_F(TexImageHooks, TexImageAllocatesAndStores) {
  fresh(VORN_FORMAT_RGBA8888_REV, 2, 2);
  const GLubyte px[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  expect_error(GL_NO_ERROR, "", [&] {
    ctx->Driver.TexImage2D(ctx, GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, px, &ctx->Unpack,
                           nullptr, &img.rec);
  });
  ASSERT_NE(img.rec.Data, nullptr);
  EXPECT_EQ(0, memcmp(img.rec.Data, px, 16));
  const GLubyte sub[4] = {99, 98, 97, 96};
  ctx->Driver.TexSubImage2D(ctx, GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, sub, &ctx->Unpack, nullptr,
                            &img.rec);
  // Texel (1, 1) of an image two texels wide is number 3, so it starts at byte 12.
  EXPECT_EQ(0, memcmp(static_cast<GLubyte *>(img.rec.Data) + 12, sub, 4));
}

TEST_F(TexImageHooks, TexImageWithoutDataOnlyAllocates) {
  fresh(VORN_FORMAT_RGB565, 4, 1);
  expect_error(GL_NO_ERROR, "", [&] {
    // No unpack buffer is bound, so a null pointer means there is no data. The storage must still
    // exist for later sub-image uploads.
    ctx->Driver.TexImage1D(ctx, GL_TEXTURE_1D, 0, GL_RGB, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr, &ctx->Unpack,
                           nullptr, &img.rec);
  });
  EXPECT_NE(img.rec.Data, nullptr);
}

TEST_F(TexImageHooks, UnpackBufferTooSmall) {
  fresh(VORN_FORMAT_RGBA8888_REV, 16, 16);
  GLuint name = 0;
  _vorn_GenBuffersARB(1, &name);
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, name);
  // The image needs 16 * 16 * 4 = 1024 bytes and the buffer holds 100. With a buffer bound, the
  // null pixel pointer below means offset 0 and not missing data.
  _vorn_BufferDataARB(GL_PIXEL_UNPACK_BUFFER, 100, nullptr, GL_STATIC_DRAW);
  expect_error(GL_INVALID_OPERATION, "glTexImage2D(invalid PBO access)", [&] {
    ctx->Driver.TexImage2D(ctx, GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, &ctx->Unpack,
                           nullptr, &img.rec);
  });
  // The storage is allocated before the buffer access is checked, so it exists despite the error.
  // The next line checks that the buffer is not left mapped.
  EXPECT_NE(img.rec.Data, nullptr);
  EXPECT_EQ(ctx->Unpack.BufferObj->Pointer, nullptr);
}

TEST_F(TexImageHooks, UnpackBufferSuppliesThePixels) {
  fresh(VORN_FORMAT_RGBA8888_REV, 2, 1);
  const GLubyte px[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  GLuint name = 0;
  _vorn_GenBuffersARB(1, &name);
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, name);
  _vorn_BufferDataARB(GL_PIXEL_UNPACK_BUFFER, 12, px, GL_STATIC_DRAW);
  expect_error(GL_NO_ERROR, "", [&] {
    // The pointer is a byte offset into the buffer: 4 plus two 4-byte texels ends exactly at its
    // 12 bytes, the largest access allowed.
    ctx->Driver.TexImage2D(ctx, GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                           reinterpret_cast<const GLvoid *>(uintptr_t(4)), &ctx->Unpack, nullptr, &img.rec);
  });
  EXPECT_EQ(0, memcmp(img.rec.Data, px + 4, 8));
  EXPECT_EQ(ctx->Unpack.BufferObj->Pointer, nullptr);
  expect_error(GL_INVALID_OPERATION, "glCompressedTexImage2D(invalid PBO access)", [&] {
    // A 4x4 DXT5 image is one 16-byte block, so reading from offset 4 needs 20 bytes of a 12-byte
    // buffer. The image is local, so its storage is released inside the lambda and not by
    // TearDown.
    Image c(VORN_FORMAT_RGBA_DXT5, 4, 4);
    c.rec.Data = nullptr;
    ctx->Driver.CompressedTexImage2D(ctx, GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 0, 16,
                                     reinterpret_cast<const GLvoid *>(uintptr_t(4)), nullptr, &c.rec);
    _vorn_release_texture_memory(c.rec.Data);
  });
}

TEST_F(TexImageHooks, CompressedSubImageCopiesWholeBlockRows) {
  // An 8 x 8 DXT5 image: two blocks per row of blocks.
  fresh(VORN_FORMAT_RGBA_DXT5, 8, 8);
  // An 8x8 DXT5 image is four blocks of 16 bytes. Zeros make any later change visible, since the
  // update uses only non-zero bytes.
  std::vector<GLubyte> zero(64, 0);
  ctx->Driver.CompressedTexImage2D(ctx, GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8, 0, 64, zero.data(),
                                   nullptr, &img.rec);
  ASSERT_NE(img.rec.Data, nullptr);
  std::vector<GLubyte> blocks(32);
  for (size_t i = 0; i < blocks.size(); ++i)
    blocks[i] = GLubyte(i + 1);
  // The 4x8 region at x = 4 is the right-hand block of both block rows. Its 32 source bytes are
  // contiguous, but the destination advances 32 bytes per block row, so the blocks land at bytes
  // 16 and 48.
  ctx->Driver.CompressedTexSubImage2D(ctx, GL_TEXTURE_2D, 0, 4, 0, 4, 8, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 32,
                                      blocks.data(), nullptr, &img.rec);
  const auto *d = static_cast<const GLubyte *>(img.rec.Data);
  EXPECT_EQ(0, memcmp(d + 16, blocks.data(), 16));
  EXPECT_EQ(0, memcmp(d + 48, blocks.data() + 16, 16));
  // The left-hand blocks begin at bytes 0 and 32 and must stay zero.
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[32], 0);
}

}  // namespace

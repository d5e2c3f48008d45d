// Client-image addressing, format/type predicates, clipping and channel
// conversion.
#include "main/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core_fixture.h"

namespace {

// Value-initialisation zeroes the skips, row length, image height and flags, so a test sets just
// the fields it is about.
gl_pixel_store_state store(GLint alignment = 4) {
  gl_pixel_store_state p{};
  p.Alignment = alignment;
  return p;
}

// A made-up address that is never dereferenced: the address functions only do arithmetic on it, so
// offsets of many gigabytes can be tested without allocating memory.
const char *base_ptr() { return reinterpret_cast<const char *>(0x10000); }

ptrdiff_t offset_of(const GLvoid *addr) { return static_cast<const char *>(addr) - base_ptr(); }

TEST(ImageAddress, RowStrideAndPadding) {
  gl_pixel_store_state p = store(4);
  // Five RGB byte pixels take 15 bytes, which alignment 4 pads to 16 and alignment 1 leaves alone.
  // The result -1 further down marks a pair that has no pixel size, here three components with a
  // four-component packed type. With Invert set a negative stride is a normal result, so a caller
  // cannot treat every value below zero as that error.
  EXPECT_EQ(_vorn_client_image_row_stride(&p, 5, GL_RGB, GL_UNSIGNED_BYTE), 16);
  p.Alignment = 1;
  EXPECT_EQ(_vorn_client_image_row_stride(&p, 5, GL_RGB, GL_UNSIGNED_BYTE), 15);
  EXPECT_EQ(_vorn_client_image_row_stride(&p, 5, GL_RGB, GL_UNSIGNED_INT_8_8_8_8), -1);
  p.Invert = 1;
  EXPECT_EQ(_vorn_client_image_row_stride(&p, 5, GL_RGB, GL_UNSIGNED_BYTE), -15);
  EXPECT_EQ(_vorn_client_image_stride(&p, 5, 3, GL_RGB, GL_UNSIGNED_BYTE), 45);  // never negated
}

TEST(ImageAddress, SkipsAndRowLength) {
  gl_pixel_store_state p = store(4);
  p.RowLength = 10;
  p.SkipPixels = 2;
  p.SkipRows = 3;
  // RowLength replaces the width of 4, so a row is 10 * 4 = 40 bytes. Skipping 3 rows and 2 pixels
  // gives 3 * 40 + 2 * 4 = 128.
  EXPECT_EQ(offset_of(_vorn_image_address_2d(&p, base_ptr(), 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0, 0)), 128);
  EXPECT_EQ(offset_of(_vorn_image_address_2d(&p, base_ptr(), 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1)), 128 + 40 + 4);
}

TEST(ImageAddress, ThreeDimensionsUseSkipImages) {
  gl_pixel_store_state p = store(1);
  p.SkipImages = 2;
  p.ImageHeight = 5;
  // 3D: (2 + 1) images of 5 rows of 4 RGBA ubyte pixels.
  EXPECT_EQ(offset_of(_vorn_image_address_3d(&p, base_ptr(), 4, 3, GL_RGBA, GL_UNSIGNED_BYTE, 1, 0, 0)), 3 * 5 * 16);
  // 2D ignores SkipImages even when set.
  EXPECT_EQ(offset_of(_vorn_image_address_2d(&p, base_ptr(), 4, 3, GL_RGBA, GL_UNSIGNED_BYTE, 0, 0)), 0);
}

// Offsets past 2^31 are exact: nothing is formed in 32 bits.
TEST(ImageAddress, OffsetsPastTwoGigabytes) {
  gl_pixel_store_state p = store(4);
  // 1024x1024 RGBA float: 16 MiB per image; slice 128 starts at 2^31.
  for (GLint img : {127, 128, 200, 255}) {
    EXPECT_EQ(offset_of(_vorn_image_address_3d(&p, base_ptr(), 1024, 1024, GL_RGBA, GL_FLOAT, img, 0, 0)),
              ptrdiff_t{img} << 24);
  }
  // The last pixel of slice 200: a row is 1024 * 16 = 16384 bytes, and 1023 rows plus 1023 pixels
  // of 16 bytes are added to the start of the slice.
  EXPECT_EQ(offset_of(_vorn_image_address_3d(&p, base_ptr(), 1024, 1024, GL_RGBA, GL_FLOAT, 200, 1023, 1023)),
            (ptrdiff_t{200} << 24) + 1023 * 16384 + 1023 * 16);
  p.RowLength = 1 << 27;
  // A row of 2^27 RGBA byte pixels is 2^29 bytes, so row 8 starts at 2^32. With float channels a
  // single row is already 2^31 bytes, one more than a signed 32-bit int can hold.
  EXPECT_EQ(offset_of(_vorn_image_address_2d(&p, base_ptr(), 1, 9, GL_RGBA, GL_UNSIGNED_BYTE, 8, 0)),
            ptrdiff_t{1} << 32);
  EXPECT_EQ(_vorn_client_image_row_stride(&p, 1, GL_RGBA, GL_FLOAT), GLintptr{1} << 31);
  EXPECT_EQ(_vorn_client_image_stride(&p, 1, 9, GL_RGBA, GL_FLOAT), GLintptr{9} << 31);
  p.RowLength = INT32_MAX;
  p.ImageHeight = INT32_MAX;
  // The exact product is close to 2^31 * 2^31 * 16 = 2^66 bytes, beyond the range of a signed
  // 64-bit integer.
  EXPECT_EQ(_vorn_client_image_stride(&p, 1, 1, GL_RGBA, GL_FLOAT), INT64_MAX);  // saturated, never wrapped
}

TEST(ImageAddress, InvertStartsAtTheLastRow) {
  gl_pixel_store_state p = store(4);
  const GLvoid *last = _vorn_image_address_2d(&p, base_ptr(), 3, 6, GL_RGBA, GL_UNSIGNED_BYTE, 5, 0);
  p.Invert = 1;
  // Rows are 12 bytes. With Invert, row 0 is found where row 5 was, at 60, and row 1 lies one row
  // lower in memory at 4 * 12 = 48, which matches the negative row stride.
  EXPECT_EQ(_vorn_image_address_2d(&p, base_ptr(), 3, 6, GL_RGBA, GL_UNSIGNED_BYTE, 0, 0), last);
  EXPECT_EQ(offset_of(_vorn_image_address_2d(&p, base_ptr(), 3, 6, GL_RGBA, GL_UNSIGNED_BYTE, 1, 0)), 4 * 12);
}

TEST(ImageAddress, Bitmaps) {
  gl_pixel_store_state p = store(1);
  // Nine one-bit pixels need two bytes, and alignment 4 pads the row to four.
  EXPECT_EQ(_vorn_client_image_row_stride(&p, 9, GL_COLOR_INDEX, GL_BITMAP), 2);
  p.Alignment = 4;
  EXPECT_EQ(_vorn_client_image_row_stride(&p, 9, GL_COLOR_INDEX, GL_BITMAP), 4);
  p.SkipPixels = 11;
  // Skipping 11 bits moves the address by 11 / 8 = 1 whole byte; the other 3 bits cannot be
  // expressed in an address and are left to the reader of the bitmap. Row 1 adds the padded 4
  // bytes and gives 5.
  EXPECT_EQ(offset_of(_vorn_image_address_2d(&p, base_ptr(), 9, 2, GL_COLOR_INDEX, GL_BITMAP, 0, 0)), 1);
  EXPECT_EQ(offset_of(_vorn_image_address_2d(&p, base_ptr(), 9, 2, GL_COLOR_INDEX, GL_BITMAP, 1, 0)), 5);
  EXPECT_EQ(_vorn_image_address_2d(&p, base_ptr(), 9, 2, GL_RG_INTEGER, GL_BITMAP, 0, 0), nullptr);
}

TEST(ImageAddressDeathTest, PairWithoutSize) {
  gl_pixel_store_state p = store(4);
  // A pair without a size is a caller's mistake here, not a null result as with the bitmap pair
  // above. EXPECT_DEATH, unlike the debug variant, demands the abort in release builds too.
  EXPECT_DEATH(_vorn_image_address_2d(&p, base_ptr(), 1, 1, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, 0, 0),
               "bytes_per_pixel > 0");
}

TEST(PixelSizes, ComponentsAndBytes) {
  // Sizes for one whole pixel. A packed type holds the complete pixel, so its own size is the
  // answer, provided that the format has the matching components. The value -1 marks a pair
  // without a size, and 0 marks bitmaps, whose pixels are smaller than a byte.
  const struct {
    GLenum format, type;
    GLint bytes;
  } cases[] = {
      {GL_RGBA, GL_FLOAT, 16},
      {GL_LUMINANCE_ALPHA, GL_HALF_FLOAT, 4},
      {GL_BGR, GL_UNSIGNED_BYTE_2_3_3_REV, 1},
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, -1},
      {GL_ABGR_EXT, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
      {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT_24_8, -1},
      {GL_YCBCR_VORN, GL_UNSIGNED_SHORT_8_8_REV_VORN, 2},
      {GL_COLOR_INDEX8_EXT, GL_UNSIGNED_BYTE, 1},
      {GL_RG_INTEGER, GL_UNSIGNED_BYTE, -1},
      {GL_RGBA, GL_DOUBLE, -1},
      {GL_STENCIL_INDEX, GL_BITMAP, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_pixel_size_in_bytes(c.format, c.type), c.bytes) << std::hex << c.format << " " << c.type;
  EXPECT_EQ(_vorn_bytes_per_element(GL_UNSIGNED_SHORT_1_5_5_5_REV), 2);
  // GL_DOUBLE is no pixel transfer type, hence -1 here, but it does have a size as a plain GL data
  // type, 8 in the next check.
  EXPECT_EQ(_vorn_bytes_per_element(GL_DOUBLE), -1);
  EXPECT_EQ(_vorn_gl_type_size(GL_DOUBLE), 8);
  EXPECT_EQ(_vorn_gl_type_size(GL_FIXED), 4);
  EXPECT_TRUE(_vorn_type_is_packed(GL_UNSIGNED_SHORT_8_8_VORN));
  EXPECT_FALSE(_vorn_type_is_packed(GL_FLOAT));
}

// Gives each test a context with every extension flag cleared, so that what is legal at the start
// comes from the core table, and a test turns on just the flags it is checking.
class LegalPairs : public core_test::CoreTest {
 protected:
  void SetUp() override {
    ctx = core_test::make_context(core_test::make_visual(24, 8));
    ASSERT_TRUE(ctx);
    // Must follow make_context, as flags set while the context was being created would otherwise
    // make the refusals below fail.
    std::memset(&ctx->Extensions, 0, sizeof ctx->Extensions);
  }
  core_test::context_ptr ctx;
};

TEST_F(LegalPairs, FollowTheTableAndTheExtensions) {
  gl_context *c = ctx.get();
  EXPECT_TRUE(_vorn_format_type_combination_is_legal(c, GL_RGB, GL_UNSIGNED_SHORT_5_6_5));
  // Legality is stricter than having a size: reversing the component order to BGR is enough to
  // refuse this packed type, although BGR also has three components.
  EXPECT_FALSE(_vorn_format_type_combination_is_legal(c, GL_BGR, GL_UNSIGNED_SHORT_5_6_5));
  EXPECT_TRUE(_vorn_format_type_combination_is_legal(c, GL_STENCIL_INDEX, GL_BITMAP));
  EXPECT_FALSE(_vorn_format_type_combination_is_legal(c, GL_RGBA, GL_BITMAP));
  EXPECT_FALSE(_vorn_format_type_combination_is_legal(c, GL_INTENSITY, GL_UNSIGNED_BYTE));

  struct {
    GLenum format, type;
    // A pointer to member lets one loop clear and set a different flag for each row of the table.
    uint8_t gl_extension_flags::*flag;
  } const gated[] = {
      {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, &gl_extension_flags::EXT_packed_depth_stencil},
      {GL_RG, GL_FLOAT, &gl_extension_flags::ARB_texture_rg},
      {GL_RGBA, GL_HALF_FLOAT, &gl_extension_flags::ARB_half_float_pixel},
      {GL_RGB_INTEGER, GL_UNSIGNED_BYTE_3_3_2, &gl_extension_flags::EXT_texture_integer},
      {GL_LUMINANCE_ALPHA_INTEGER_EXT, GL_INT, &gl_extension_flags::EXT_texture_integer},
  };
  for (const auto &g : gated) {
    // Testing the pair with the flag off and then on shows that this flag decides. The flags stay
    // on after the loop, and the checks below it build on that.
    ctx->Extensions.*g.flag = 0;
    EXPECT_FALSE(_vorn_format_type_combination_is_legal(c, g.format, g.type)) << std::hex << g.format;
    ctx->Extensions.*g.flag = 1;
    EXPECT_TRUE(_vorn_format_type_combination_is_legal(c, g.format, g.type)) << std::hex << g.format;
  }
  // Half floats never go with DuDv or integer formats.
  EXPECT_FALSE(_vorn_format_type_combination_is_legal(c, GL_DUDV_ATI, GL_HALF_FLOAT));
  // The half-float and integer flags are both still on, so this refusal comes from the pairing
  // itself and not from a missing extension.
  EXPECT_FALSE(_vorn_format_type_combination_is_legal(c, GL_RGBA_INTEGER, GL_HALF_FLOAT));
  EXPECT_FALSE(_vorn_format_type_combination_is_legal(c, GL_RGBA_INTEGER, GL_FLOAT));
}

TEST_F(LegalPairs, CompressedFormatsNeedTheirExtensions) {
  gl_context *c = ctx.get();
  EXPECT_FALSE(_vorn_is_compressed_format(c, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
  ctx->Extensions.EXT_texture_compression_s3tc = 1;
  EXPECT_TRUE(_vorn_is_compressed_format(c, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
  // The sRGB variant is refused with S3TC alone and accepted once EXT_texture_sRGB is on as well.
  // The FXT1 format below stays refused because its own extension is never turned on, and GL_RGBA8
  // because it is not compressed.
  EXPECT_FALSE(_vorn_is_compressed_format(c, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT));
  ctx->Extensions.EXT_texture_sRGB = 1;
  EXPECT_TRUE(_vorn_is_compressed_format(c, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT));
  EXPECT_FALSE(_vorn_is_compressed_format(c, GL_COMPRESSED_RGB_FXT1_3DFX));
  EXPECT_FALSE(_vorn_is_compressed_format(c, GL_RGBA8));
}

TEST(InternalFormats, Classes) {
  // A bare component count such as 3 is the oldest way to give an internal format, so it has to
  // count as a colour format.
  EXPECT_TRUE(_vorn_is_color_internal_format(3));
  EXPECT_TRUE(_vorn_is_color_internal_format(GL_INTENSITY));
  EXPECT_TRUE(_vorn_is_color_internal_format(GL_SRGB8_ALPHA8));
  EXPECT_TRUE(_vorn_is_color_internal_format(GL_RGBA8UI));
  EXPECT_FALSE(_vorn_is_color_internal_format(GL_DEPTH_COMPONENT24));
  EXPECT_TRUE(_vorn_is_color_index_internal_format(GL_COLOR_INDEX4_EXT));
  EXPECT_TRUE(_vorn_is_depth_or_stencil_internal_format(GL_STENCIL_INDEX8));
  EXPECT_TRUE(_vorn_is_depth_stencil_format(GL_DEPTH24_STENCIL8));
  EXPECT_FALSE(_vorn_is_stencil_bearing_format(GL_DEPTH_COMPONENT));
  EXPECT_TRUE(_vorn_is_integer_pixel_format(GL_LUMINANCE_ALPHA_INTEGER_EXT));
  EXPECT_TRUE(_vorn_is_dudv_format(GL_DU8DV8_ATI));
}

TEST(ImageUtilities, SwapAndReverse) {
  GLushort s[2] = {0x1234, 0xABCD};
  // The count is in elements, not bytes: two shorts here, one 32-bit word below.
  _vorn_swap_bytes_16(s, 2);
  EXPECT_EQ(s[0], 0x3412);
  EXPECT_EQ(s[1], 0xCDAB);
  GLuint w = 0x11223344;
  _vorn_swap_bytes_32(&w, 1);
  EXPECT_EQ(w, 0x44332211u);
  GLubyte b[3] = {0x01, 0xF0, 0xA5};
  _vorn_reverse_bits_in_bytes(b, 3);
  EXPECT_EQ(b[0], 0x80);
  EXPECT_EQ(b[1], 0x0F);
  // 0xA5 is 10100101 in binary, which reads the same from both ends, so it comes back unchanged.
  EXPECT_EQ(b[2], 0xA5);
}

TEST(ImageUtilities, BitmapToByteMask) {
  for (bool lsb : {false, true}) {
    gl_pixel_store_state p = store(1);
    p.LsbFirst = lsb;
    p.SkipPixels = 3;
    // Two rows of 10 pixels starting at bit 3.
    const GLubyte msb_bits[4] = {0b00010100, 0b01000000, 0b11111111, 0b11111111};
    const GLubyte lsb_bits[4] = {0b00101000, 0b00000010, 0b11111111, 0b11111111};
    GLubyte dest[2][10];
    // The fill value 7 shows that clear bits leave the destination alone: only set bits write the
    // value 1 passed as the last argument.
    std::memset(dest, 7, sizeof dest);
    _vorn_bitmap_to_byte_mask(10, 2, &p, lsb ? lsb_bits : msb_bits, &dest[0][0], 10, 1);
    // Row 0: pixels 0, 2 and 6 set (bits 3, 5 of byte 0 and bit 1 of byte 1).
    const GLubyte expect0[10] = {1, 7, 1, 7, 7, 7, 1, 7, 7, 7};
    EXPECT_EQ(std::memcmp(dest[0], expect0, 10), 0) << (lsb ? "lsb" : "msb");
    // Row 1: all bits set.
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(dest[1][i], 1) << i;
  }
}

TEST(ImageUtilities, ConvertColors) {
  auto ctx = core_test::make_context(core_test::make_visual(24, 8));  // fills the byte-to-float table
  const float floats[4] = {-0.0f, 1.0f, 0.5f, 0.998f};
  GLubyte bytes[4];
  // 0.5 * 255 = 127.5 becomes 128. 0.998 * 255 is about 254.5, just below the half, yet 255 is
  // expected, so rounding the product to nearest would not pass.
  _vorn_convert_colors(GL_FLOAT, floats, GL_UNSIGNED_BYTE, bytes, 1, nullptr);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 255);
  EXPECT_EQ(bytes[2], 128);
  EXPECT_EQ(bytes[3], 255);
  const float big[4] = {2.0f, -1.0f, NAN, 0.25f};
  GLushort shorts[4];
  // Out-of-range channels are clamped, NaN becomes 0, and 0.25 * 65535 = 16383.75 rounds to 16384.
  _vorn_convert_colors(GL_FLOAT, big, GL_UNSIGNED_SHORT, shorts, 1, nullptr);
  EXPECT_EQ(shorts[0], 65535);
  EXPECT_EQ(shorts[1], 0);
  EXPECT_EQ(shorts[2], 0);
  EXPECT_EQ(shorts[3], 16384);
  const GLubyte ub[8] = {0, 1, 128, 255, 9, 9, 9, 9};
  GLushort us[8] = {};
  const GLubyte mask[2] = {1, 0};
  _vorn_convert_colors(GL_UNSIGNED_BYTE, ub, GL_UNSIGNED_SHORT, us, 2, mask);
  // Widening multiplies by 257, which repeats the byte in both halves, so 255 maps exactly to
  // 65535.
  EXPECT_EQ(us[1], 257);
  EXPECT_EQ(us[3], 65535);
  EXPECT_EQ(us[4], 0);  // masked out
  GLushort in_place[4] = {0xFF00, 0x0100, 0x00FF, 0x8000};
  // Source and destination are the same buffer. Narrowing keeps the high byte, so 0x00FF becomes
  // 0, and the results are packed into the first four bytes without spoiling channels that are
  // still to be read.
  _vorn_convert_colors(GL_UNSIGNED_SHORT, in_place, GL_UNSIGNED_BYTE, in_place, 1, nullptr);
  const GLubyte *out = reinterpret_cast<const GLubyte *>(in_place);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x01);
  EXPECT_EQ(out[2], 0x00);
  EXPECT_EQ(out[3], 0x80);
  testing::internal::CaptureStderr();
  _vorn_convert_colors(GL_INT, ub, GL_FLOAT, us, 1, nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid datatype in _vorn_convert_colors"), std::string::npos);
}

// Spans of float colours convert (in vector blocks) to the bytes each pixel
// gets alone, masked pixels untouched, across the special values.
TEST(ImageUtilities, ConvertColorsOfSpansMatchOnePixelAtATime) {
  const float specials[] = {-1.0f, -0.0f, 0.0f,     1e-40f,    0.001f, 0.5f,     0.99609375f, 0.996f,
                            1.0f,  1.5f,  INFINITY, -INFINITY, NAN,    0.00196f, 0.998f,      0.25f};
  // 43 is prime, so blocks of any smaller size above one pixel leave a remainder, and the leftover
  // pixels are compared as well.
  constexpr GLuint kPixels = 43;
  // Every third channel takes a ramp from 0 to about 1.04 and the others cycle through the special
  // values, so ordinary and special numbers meet within one pixel.
  std::vector<float> floats(kPixels * 4);
  for (size_t i = 0; i < floats.size(); i++)
    floats[i] = i % 3 ? specials[i % std::size(specials)] : float(i) * 0.0061f;
  // Masks out scattered pixels and also the whole run from 16 to 23, so a block may be partly or
  // entirely masked.
  std::vector<GLubyte> mask(kPixels);
  for (GLuint i = 0; i < kPixels; i++)
    mask[i] = i % 5 == 2 || (i >= 16 && i < 24) ? 0 : 1;
  for (const GLubyte *m : {static_cast<const GLubyte *>(nullptr), static_cast<const GLubyte *>(mask.data())}) {
    std::vector<GLubyte> bytes(kPixels * 4, 0xAB);
    _vorn_convert_colors(GL_FLOAT, floats.data(), GL_UNSIGNED_BYTE, bytes.data(), kPixels, m);
    for (GLuint i = 0; i < kPixels; i++) {
      // A masked pixel keeps the 0xAB fill here too, so the comparison also proves that the span
      // left it untouched.
      GLubyte alone[4] = {0xAB, 0xAB, 0xAB, 0xAB};
      if (!m || m[i])
        _vorn_convert_colors(GL_FLOAT, &floats[i * 4], GL_UNSIGNED_BYTE, alone, 1, nullptr);
      for (int c = 0; c < 4; c++)
        EXPECT_EQ(bytes[i * 4 + c], alone[c]) << "pixel " << i << " channel " << c << (m ? " masked" : "");
    }
  }
}

// A destination of the source's own type (or none of the three) converts
// nothing rather than writing float channels into a byte buffer.
TEST(ImageUtilities, ConvertColorsOfNothingTouchesNoPointer) {
  // In place with null pointers: nothing is copied, not even zero bytes.
  _vorn_convert_colors(GL_UNSIGNED_BYTE, nullptr, GL_FLOAT, nullptr, 0, nullptr);
  _vorn_convert_colors(GL_FLOAT, nullptr, GL_UNSIGNED_SHORT, nullptr, 0, nullptr);
}

TEST(ImageUtilities, ConvertColorsRefusesTheSameOrAnUnknownDestination) {
  auto ctx = core_test::make_context(core_test::make_visual(24, 8));
  const GLubyte src[4] = {1, 2, 3, 4};
  // The first type equals the source's and the second is unknown; both must print the message and
  // write nothing. The buffer is twice as long as the pixel, so a write just past it would show as
  // well.
  for (GLenum dst_type : {GL_UNSIGNED_BYTE, GL_INT}) {
    GLubyte dst[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    testing::internal::CaptureStderr();
    _vorn_convert_colors(GL_UNSIGNED_BYTE, src, dst_type, dst, 1, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid datatype in _vorn_convert_colors"),
              std::string::npos);
    for (GLubyte b : dst)
      EXPECT_EQ(b, 0xEE);
  }
}

// Binds a context to a 100 x 80 window and narrows drawing to x 10..90 and y 5..70. Draw clips use
// those bounds while reads use the full window, so the two kinds of test expect different limits.
class Clipping : public core_test::CoreTest {
 protected:
  void SetUp() override {
    ctx = core_test::make_context(core_test::make_visual(24, 8));
    fb = core_test::make_window(core_test::make_visual(24, 8), 100, 80);
    ASSERT_TRUE(_vorn_set_current_context(ctx.get(), fb.get(), fb.get()));
    fb->Width = 100;
    fb->Height = 80;
    ctx->DrawBounds = {10, 90, 5, 70};
  }
  // The base class tears down while both objects still exist. The context is then released before
  // the framebuffer it was bound to; left to the members' own destructors, the order would be the
  // reverse.
  void TearDown() override {
    core_test::CoreTest::TearDown();
    ctx.reset();
    fb.reset();
  }
  core_test::context_ptr ctx;
  core_test::framebuffer_ptr fb;
};

TEST_F(Clipping, DrawPixelsWithZoomDown) {
  ctx->Pixel.ZoomY = -1.0f;
  gl_pixel_store_state p = store(4);
  GLint x = 20, y = 72;
  GLsizei w = 5, h = 5;
  ASSERT_TRUE(_vorn_clip_draw_pixels_rect(ctx.get(), &x, &y, &w, &h, &p));
  // With zoom -1 the rows run downwards from y, covering 71 to 67. Rows 71 and 70 lie above the
  // bounds and are skipped, and the returned y is the first row really drawn, 69.
  EXPECT_EQ(y, 69);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(p.SkipRows, 2);
  // RowLength was 0, meaning the width. It is pinned to the original width so that rows keep their
  // spacing in client memory even if the width is clipped.
  EXPECT_EQ(p.RowLength, 5);
}

TEST_F(Clipping, DrawPixelsLeftAndBottom) {
  ctx->Pixel.ZoomY = 1.0f;
  gl_pixel_store_state p = store(4);
  GLint x = 4, y = 0;
  GLsizei w = 10, h = 10;
  ASSERT_TRUE(_vorn_clip_draw_pixels_rect(ctx.get(), &x, &y, &w, &h, &p));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(p.SkipPixels, 6);
  EXPECT_EQ(y, 5);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(p.SkipRows, 5);
  GLint x2 = 95, y2 = 0;
  GLsizei w2 = 3, h2 = 3;
  EXPECT_FALSE(_vorn_clip_draw_pixels_rect(ctx.get(), &x2, &y2, &w2, &h2, &p));
}

TEST_F(Clipping, ReadPixels) {
  gl_pixel_store_state p = store(4);
  GLint x = -3, y = 75;
  GLsizei w = 10, h = 10;
  ASSERT_TRUE(_vorn_clip_read_pixels_rect(ctx.get(), &x, &y, &w, &h, &p));
  EXPECT_EQ(p.RowLength, 10);
  EXPECT_EQ(x, 0);
  // Three columns left of the window are dropped, 10 - 3 = 7, and the destination skips the same
  // three pixels. Rows 75 to 84 are cut at height 80, which leaves 5.
  EXPECT_EQ(w, 7);
  EXPECT_EQ(p.SkipPixels, 3);
  EXPECT_EQ(h, 5);
}

TEST_F(Clipping, CopyTexSourceMovesTheDestination) {
  GLint dx = 0, dy = 0, sx = -4, sy = -2;
  GLsizei w = 10, h = 10;
  ASSERT_TRUE(_vorn_clip_copy_tex_source_rect(ctx.get(), &dx, &dy, &sx, &sy, &w, &h));
  // The destination moves by as much as the source was cut, 4 and 2, so each texel still receives
  // the pixel it would have had without clipping.
  EXPECT_EQ(dx, 4);
  EXPECT_EQ(dy, 2);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 8);
}

TEST_F(Clipping, Blits) {
  // Destination wholly left of the scissored bounds: rejected.
  GLint s[4] = {0, 0, 10, 10}, d[4] = {0, 0, 10, 10};
  EXPECT_FALSE(_vorn_clip_blit_rects(ctx.get(), &s[0], &s[1], &s[2], &s[3], &d[0], &d[1], &d[2], &d[3]));
  // Mirrored source clipped against the read width on the right.
  GLint a[4] = {120, 10, 80, 20}, b[4] = {20, 10, 60, 20};
  ASSERT_TRUE(_vorn_clip_blit_rects(ctx.get(), &a[0], &a[1], &a[2], &a[3], &b[0], &b[1], &b[2], &b[3]));
  EXPECT_EQ(a[0], 100);
  // t = (100 - 80) / (120 - 80) = 0.5; destination x0 = 60 + trunc(0.5 * (20 - 60) - 0.5) = 60 - 20 = 40.
  EXPECT_EQ(b[0], 40);
  EXPECT_EQ(a[2], 80);
  EXPECT_EQ(b[2], 60);
}

// No int arguments make the clips overflow; what is left lies inside the
// bounds (draw 10..90 x 5..70, read 100 x 80).
TEST_F(Clipping, ExtremeArgumentsCannotOverflow) {
  constexpr GLint MAX = INT32_MAX, MIN = INT32_MIN;
  // left says whether anything remains after clipping; the wanted values are compared only then,
  // and the zeros in the refused rows are mere fillers.
  struct rect_case {
    GLint x, y;
    GLsizei w, h;
    bool left;
    GLint want_x, want_y;
    GLsizei want_w, want_h;
  };
  const rect_case draws[] = {
      {10, 10, MAX - 5, 10, true, 10, 10, 80, 10}, {MIN, 10, MAX, 10, false, 0, 0, 0, 0},
      {MIN + 1, 10, MAX, 10, false, 0, 0, 0, 0},   {20, MIN, 10, MAX, false, 0, 0, 0, 0},
      {20, 10, 10, MAX, true, 20, 10, 10, 60},     {MAX, MAX, MAX, MAX, false, 0, 0, 0, 0},
  };
  for (const rect_case &c : draws) {
    SCOPED_TRACE(testing::Message() << "draw " << c.x << "," << c.y << " " << c.w << "x" << c.h);
    gl_pixel_store_state p = store(4);
    GLint x = c.x, y = c.y;
    GLsizei w = c.w, h = c.h;
    ASSERT_EQ(_vorn_clip_draw_pixels_rect(ctx.get(), &x, &y, &w, &h, &p), c.left);
    if (c.left) {
      EXPECT_EQ(x, c.want_x);
      EXPECT_EQ(y, c.want_y);
      EXPECT_EQ(w, c.want_w);
      EXPECT_EQ(h, c.want_h);
    }
  }
  const rect_case reads[] = {
      {10, 10, MAX - 5, 10, true, 10, 10, 90, 10},
      {-10, -20, MAX, MAX, true, 0, 0, 100, 80},
      {MIN, 0, MAX, 10, false, 0, 0, 0, 0},
      {MAX, 0, MAX, 10, false, 0, 0, 0, 0},
  };
  for (const rect_case &c : reads) {
    SCOPED_TRACE(testing::Message() << "read " << c.x << "," << c.y << " " << c.w << "x" << c.h);
    gl_pixel_store_state p = store(4);
    GLint x = c.x, y = c.y;
    GLsizei w = c.w, h = c.h;
    ASSERT_EQ(_vorn_clip_read_pixels_rect(ctx.get(), &x, &y, &w, &h, &p), c.left);
    if (c.left) {
      EXPECT_EQ(x, c.want_x);
      EXPECT_EQ(w, c.want_w);
      EXPECT_EQ(h, c.want_h);
      EXPECT_EQ(p.SkipPixels, c.want_x - c.x);
    }
    GLint rx = c.x, ry = c.y;
    GLsizei rw = c.w, rh = c.h;
    // The general clip, given the read buffer's bounds, must agree with the read-pixels clip on
    // what is left.
    ASSERT_EQ(_vorn_clip_rect_to_bounds(0, 0, 100, 80, &rx, &ry, &rw, &rh), c.left);
    if (c.left) {
      EXPECT_EQ(rw, c.want_w);
    }
  }

  // Zoom -1 from the top of the int range.
  ctx->Pixel.ZoomY = -1.0f;
  gl_pixel_store_state p = store(4);
  GLint x = 20, y = MAX;
  GLsizei w = 5, h = MAX;
  ASSERT_TRUE(_vorn_clip_draw_pixels_rect(ctx.get(), &x, &y, &w, &h, &p));
  EXPECT_EQ(y, 69);
  EXPECT_EQ(h, 65);
  // Skipping MAX - 70 rows leaves 70, covering 69 down to 0. The lower bound of 5 cuts five more,
  // hence the height of 65.
  EXPECT_EQ(p.SkipRows, MAX - 70);

  // Copy-texture sources: the destination moves only when it can.
  GLint dx = 0, dy = 0, sx = MIN, sy = 0;
  GLsizei cw = MAX, ch = 10;
  EXPECT_FALSE(_vorn_clip_copy_tex_source_rect(ctx.get(), &dx, &dy, &sx, &sy, &cw, &ch));
  // Cutting 5 columns would move dx to MAX + 3, which does not fit in an int, so the copy is
  // refused. With dx = 3 the same cut gives 8.
  dx = MAX - 2, sx = -5, cw = 20;
  EXPECT_FALSE(_vorn_clip_copy_tex_source_rect(ctx.get(), &dx, &dy, &sx, &sy, &cw, &ch));
  dx = 3, sx = -5, cw = MAX;
  ASSERT_TRUE(_vorn_clip_copy_tex_source_rect(ctx.get(), &dx, &dy, &sx, &sy, &cw, &ch));
  EXPECT_EQ(dx, 8);
  EXPECT_EQ(cw, 100);

  // Blits spanning the whole int range: refused, or left inside both
  // rectangles' bounds.
  struct blit_case {
    GLint s[4], d[4];
    bool left;
  };
  const blit_case blits[] = {
      {{MIN, MIN, MAX, MAX}, {MAX, MIN, MIN, MAX}, false},  // may collapse to nothing
      {{0, 0, 100, 80}, {MIN, 5, MAX, 70}, false},         {{-10, 0, MAX, 80}, {-10, 5, MAX, 70}, true},
      {{MAX, 0, -10, 80}, {MAX, 5, -10, 70}, true},        {{-10, 80, MAX, 0}, {-10, 70, MAX, 5}, true},
  };
  for (const blit_case &c : blits) {
    SCOPED_TRACE(testing::Message() << c.s[0] << " " << c.d[0]);
    GLint s[4], d[4];
    std::copy(c.s, c.s + 4, s);
    std::copy(c.d, c.d + 4, d);
    const bool left = _vorn_clip_blit_rects(ctx.get(), &s[0], &s[1], &s[2], &s[3], &d[0], &d[1], &d[2], &d[3]);
    // A case marked true has to survive; one marked false may go either way, but whatever is left
    // must still pass the bounds checks below.
    EXPECT_TRUE(left || !c.left);
    if (!left)
      continue;
    for (int i = 0; i < 2; i++) {  // x0, y0, x1, y1
      // Mirrored blits have their ends swapped, so the smaller and larger end are compared instead
      // of the first and second.
      EXPECT_GE(std::min(s[i], s[i + 2]), 0);
      EXPECT_LE(std::max(s[i], s[i + 2]), i ? 80 : 100);
      EXPECT_GE(std::min(d[i], d[i + 2]), i ? 5 : 10);
      EXPECT_LE(std::max(d[i], d[i + 2]), i ? 70 : 90);
    }
  }
}

TEST(ClipEdges, MaxAndMinBias) {
  GLint f0 = 0, f1 = 100, c0 = 0, c1 = 50;
  _vorn_clip_blit_edge_max(&f0, &f1, &c0, &c1, 25);  // t = 0.5
  EXPECT_EQ(c1, 25);
  EXPECT_EQ(f1, 50);
  GLint g0 = 100, g1 = 0, e0 = -10, e1 = 10;
  _vorn_clip_blit_edge_min(&g0, &g1, &e0, &e1, 0);  // t = 0.5, bias -0.5
  EXPECT_EQ(e0, 0);
  // The bias is applied before truncation: -50.5 becomes -50, so g0 ends at 50.
  EXPECT_EQ(g0, 100 + static_cast<GLint>(0.5f * -100.0f - 0.5f));
}

TEST(ClipRegion, ToBounds) {
  GLint x = -5, y = 8;
  GLsizei w = 20, h = 10;
  ASSERT_TRUE(_vorn_clip_rect_to_bounds(0, 0, 10, 12, &x, &y, &w, &h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 4);
  GLint x2 = 11;
  GLsizei w2 = 2, h2 = 2;
  // y still holds 8 from the first call and lies inside the bounds, so the refusal comes from x2 =
  // 11 being past the right edge at 10.
  EXPECT_FALSE(_vorn_clip_rect_to_bounds(0, 0, 10, 12, &x2, &y, &w2, &h2));
}

}  // namespace

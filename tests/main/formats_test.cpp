// The texel-format table: invariants over every row, and the size, bit and
// type queries on the cases where an off-by-one or a wrong block size shows.
#include "main/formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Casts a loop index to the enum so the tests can walk the table by number. This works only while
// the format values run without gaps from 0 to VORN_FORMAT_COUNT - 1.
gl_texel_format fmt(uint32_t i) { return static_cast<gl_texel_format>(i); }

TEST(Formats, TableInvariantsHold) {
  _vorn_test_formats();  // aborts on a broken row
  for (uint32_t i = 0; i < VORN_FORMAT_COUNT; ++i) {
    const gl_texel_format_info *info = _vorn_get_format_info(fmt(i));
    // Rows are looked up by enum value, so row i must name format i. One row out of place would
    // give its neighbours the wrong description.
    EXPECT_EQ(info->Name, i);
    // 12 is the length of the prefix without its terminator, so the rest of the name is free.
    EXPECT_EQ(std::strncmp(info->StrName, "VORN_FORMAT_", 12), 0) << info->StrName;
    // The empty format has only its name fields checked here, since the block and bit rules below
    // describe real texels.
    if (i == VORN_FORMAT_NONE)
      continue;
    const bool compressed = _vorn_format_is_block_compressed(fmt(i));
    if (compressed) {
      // S3TC blocks are 4x4 of 8 or 16 bytes, FXT1 8x4 of 16.
      EXPECT_TRUE((info->BlockWidth == 4 && info->BlockHeight == 4 &&
                   (info->BytesPerBlock == 8 || info->BytesPerBlock == 16)) ||
                  (info->BlockWidth == 8 && info->BlockHeight == 4 && info->BytesPerBlock == 16))
          << info->StrName;
    } else {
      EXPECT_EQ(info->BlockWidth, 1) << info->StrName;
      EXPECT_EQ(info->BlockHeight, 1) << info->StrName;
      // The sum may be smaller than the storage but never larger. RGB565 fills its 16 bits, while
      // YCBCR reports 0 for all nine counts although it stores data.
      const unsigned bits = info->RedBits + info->GreenBits + info->BlueBits + info->AlphaBits + info->LuminanceBits +
                            info->IntensityBits + info->IndexBits + info->DepthBits + info->StencilBits;
      EXPECT_LE(bits, info->BytesPerBlock * 8u) << info->StrName;
    }
  }
}

// Builds each name with "_REV" added and searches the whole table for it. A format without such a
// twin matches nothing and passes, so a new pair is covered as soon as both rows exist.
TEST(Formats, RevTwinsShareEverythingButTheName) {
  for (uint32_t i = 1; i < VORN_FORMAT_COUNT; ++i) {
    const gl_texel_format_info *info = _vorn_get_format_info(fmt(i));
    std::string twin = std::string(info->StrName) + "_REV";
    for (uint32_t j = 1; j < VORN_FORMAT_COUNT; ++j) {
      const gl_texel_format_info *other = _vorn_get_format_info(fmt(j));
      if (twin != other->StrName)
        continue;
      EXPECT_EQ(info->BaseFormat, other->BaseFormat) << twin;
      EXPECT_EQ(info->DataType, other->DataType) << twin;
      EXPECT_EQ(info->BytesPerBlock, other->BytesPerBlock) << twin;
      // Compares nine bytes starting at RedBits, one for each count summed in the test above. It
      // covers them all only while each count is one byte wide and they lie side by side.
      EXPECT_EQ(std::memcmp(&info->RedBits, &other->RedBits, 9), 0) << twin;
    }
  }
}

// One row of expected sizes. row_bytes is for one row of blocks, which in a compressed format
// spans several texel rows.
struct size_case {
  gl_texel_format format;
  uint32_t w, h, d;
  uint32_t image_bytes;
  int32_t row_bytes;
};

TEST(Formats, ImageAndRowSizes) {
  // Partial blocks round up. DXT1 at 5x3 needs 2x1 blocks of 8 bytes, so 16, and FXT1 at 9x4 needs
  // two 8x4 blocks of 16 bytes, so 32. RGB888 at 5x3x2 is 30 texels of 3 bytes, so 90, with 15 per
  // row. A 0x0 image takes no block at all and gives 0.
  const size_case cases[] = {
      {VORN_FORMAT_RGB_DXT1, 5, 3, 1, 16, 16},   {VORN_FORMAT_RGB_FXT1, 9, 4, 1, 32, 32},
      {VORN_FORMAT_RGB888, 5, 3, 2, 90, 15},     {VORN_FORMAT_RGBA_DXT5, 1, 1, 1, 16, 16},
      {VORN_FORMAT_RGB565, 7, 1, 1, 14, 14},     {VORN_FORMAT_RGBA_FLOAT32, 3, 2, 1, 96, 48},
      {VORN_FORMAT_SRGBA_DXT3, 4, 4, 1, 16, 16}, {VORN_FORMAT_RGBA_DXT1, 0, 0, 1, 0, 0},
  };
  for (const size_case &c : cases) {
    SCOPED_TRACE(_vorn_format_name(c.format));
    EXPECT_EQ(_vorn_format_image_size(c.format, c.w, c.h, c.d), c.image_bytes);
    EXPECT_EQ(_vorn_format_image_size64(c.format, c.w, c.h, c.d), c.image_bytes);
    EXPECT_EQ(_vorn_format_bytes_per_row(c.format, c.w), c.row_bytes);
  }
  // The 64-bit form does not wrap where the 32-bit one does.
  EXPECT_EQ(_vorn_format_image_size64(VORN_FORMAT_RGBA_FLOAT32, 65536, 65536, 1), 65536ull * 65536ull * 16ull);
}

// The texture, renderbuffer and framebuffer-attachment names for a component all lead to the same
// count, and a component the format lacks answers 0 without a complaint.
TEST(Formats, ComponentBitsByQueryName) {
  EXPECT_EQ(_vorn_get_format_bits(VORN_FORMAT_Z24_S8, GL_TEXTURE_DEPTH_SIZE), 24);
  EXPECT_EQ(_vorn_get_format_bits(VORN_FORMAT_Z24_S8, GL_TEXTURE_STENCIL_SIZE), 8);
  EXPECT_EQ(_vorn_get_format_bits(VORN_FORMAT_Z24_S8, GL_TEXTURE_RED_SIZE), 0);
  EXPECT_EQ(_vorn_get_format_bits(VORN_FORMAT_LUMINANCE_FLOAT32, GL_TEXTURE_LUMINANCE_SIZE), 32);
  EXPECT_EQ(_vorn_get_format_bits(VORN_FORMAT_LUMINANCE_FLOAT16, GL_TEXTURE_LUMINANCE_SIZE), 16);
  EXPECT_EQ(_vorn_get_format_bits(VORN_FORMAT_LUMINANCE_FLOAT16, GL_TEXTURE_ALPHA_SIZE), 0);
  EXPECT_EQ(_vorn_format_base_gl_format(VORN_FORMAT_LUMINANCE_FLOAT32), static_cast<GLenum>(GL_LUMINANCE));
  EXPECT_EQ(_vorn_get_format_bits(VORN_FORMAT_RGB565, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE), 6);
  EXPECT_EQ(_vorn_get_format_bits(VORN_FORMAT_CI8, GL_TEXTURE_INDEX_SIZE_EXT), 8);
  EXPECT_EQ(_vorn_get_format_bits(VORN_FORMAT_ARGB8888, GL_RENDERBUFFER_ALPHA_SIZE), 8);
  // One query name for each of the nine counts, used on formats whose data fits none of them.
  const GLenum every_query[] = {
      GL_RED_BITS,   GL_GREEN_BITS, GL_BLUE_BITS,   GL_ALPHA_BITS, GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_INTENSITY_SIZE,
      GL_INDEX_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
  for (gl_texel_format f : {VORN_FORMAT_YCBCR, VORN_FORMAT_YCBCR_REV, VORN_FORMAT_DUDV8})
    for (GLenum q : every_query)
      EXPECT_EQ(_vorn_get_format_bits(f, q), 0) << _vorn_format_name(f);
}

TEST(Formats, UnknownQueryNameIsAnInternalProblem) {
  // Capturing has to start before the call, because the complaint is written to stderr while the
  // query runs. The query still returns, with 0.
  testing::internal::CaptureStderr();
  EXPECT_EQ(_vorn_get_format_bits(VORN_FORMAT_RGBA8888, GL_TEXTURE_WIDTH), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("bad pname in _vorn_get_format_bits()"), std::string::npos);
}

TEST(Formats, Classification) {
  EXPECT_TRUE(_vorn_format_is_integer_color(VORN_FORMAT_CI8));
  EXPECT_TRUE(_vorn_format_is_integer_color(VORN_FORMAT_RGBA_INT16));
  // Depth and stencil values may be stored as integers, but they are not colour, so these formats
  // must answer false.
  EXPECT_FALSE(_vorn_format_is_integer_color(VORN_FORMAT_Z24_S8));
  EXPECT_FALSE(_vorn_format_is_integer_color(VORN_FORMAT_S8));
  EXPECT_FALSE(_vorn_format_is_integer_color(VORN_FORMAT_RGBA8888));
  EXPECT_TRUE(_vorn_format_is_packed_depth_stencil(VORN_FORMAT_S8_Z24));
  EXPECT_FALSE(_vorn_format_is_packed_depth_stencil(VORN_FORMAT_Z32));
  EXPECT_EQ(_vorn_format_color_encoding(VORN_FORMAT_SLA8), static_cast<GLenum>(GL_SRGB));
  EXPECT_EQ(_vorn_format_color_encoding(VORN_FORMAT_SRGB8), static_cast<GLenum>(GL_SRGB));
  EXPECT_EQ(_vorn_format_color_encoding(VORN_FORMAT_SRGBA_DXT5), static_cast<GLenum>(GL_SRGB));
  EXPECT_EQ(_vorn_format_color_encoding(VORN_FORMAT_RGB_FXT1), static_cast<GLenum>(GL_LINEAR));
  EXPECT_EQ(_vorn_format_color_encoding(VORN_FORMAT_RGB_DXT1), static_cast<GLenum>(GL_LINEAR));
  EXPECT_EQ(_vorn_format_color_encoding(VORN_FORMAT_NONE), static_cast<GLenum>(GL_LINEAR));
  // FXT1 blocks are wider than high, so swapped outputs would show here, which a 4x4 format could
  // not reveal.
  uint32_t w = 0, h = 0;
  _vorn_format_block_dimensions(VORN_FORMAT_RGBA_FXT1, &w, &h);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 4u);
}

TEST(Formats, TypeAndComponents) {
  // A compressed format reports 0 components, as its bytes hold no separate texels. The type names
  // the packed layout, so ARGB1555 maps to the _REV form of 1_5_5_5.
  struct {
    gl_texel_format f;
    GLenum type;
    GLuint comps;
  } const cases[] = {
      {VORN_FORMAT_RGBA_DXT1, GL_UNSIGNED_BYTE, 0},
      {VORN_FORMAT_RGB565_REV, GL_UNSIGNED_SHORT_5_6_5, 3},
      {VORN_FORMAT_ARGB1555, GL_UNSIGNED_SHORT_1_5_5_5_REV, 4},
      {VORN_FORMAT_LUMINANCE_ALPHA_FLOAT16, GL_HALF_FLOAT, 2},
      {VORN_FORMAT_SIGNED_RGB_16, GL_SHORT, 3},
      {VORN_FORMAT_Z24_X8, GL_UNSIGNED_INT, 1},
      {VORN_FORMAT_YCBCR_REV, GL_UNSIGNED_SHORT, 2},
  };
  for (const auto &c : cases) {
    // Both outputs start at values no row expects, so an output left unwritten fails the
    // comparison.
    GLenum type = 0;
    GLuint comps = 99;
    _vorn_format_to_type_and_comps(c.f, &type, &comps);
    EXPECT_EQ(type, c.type) << _vorn_format_name(c.f);
    EXPECT_EQ(comps, c.comps) << _vorn_format_name(c.f);
  }
  testing::internal::CaptureStderr();
  // The starting values are the reverse of the expected 0 and 1, which proves that the failure
  // path writes both outputs.
  GLenum type = 1;
  GLuint comps = 0;
  _vorn_format_to_type_and_comps(VORN_FORMAT_NONE, &type, &comps);
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("bad format VORN_FORMAT_NONE in _vorn_format_to_type_and_comps"),
      std::string::npos);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(comps, 1u);
}

// The call runs in a child process that must die with the failed condition in its output, so the
// check has to be active in the build under test.
TEST(FormatsDeathTest, CompressedImageNeedsDepthOne) {
  EXPECT_DEATH(_vorn_format_image_size(VORN_FORMAT_RGB_DXT1, 4, 4, 2), "depth == 1");
}

}  // namespace

// Default texture format choice and the compressed-format helpers.
#include "main/texformat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state_test_context.h"

namespace {

using flag = uint8_t gl_extension_flags::*;
using E = gl_extension_flags;

// Drives the default texture format chooser and the compressed-format helpers, comparing results
// with fixed expectations. The fixture clears the extension flags before each test, and enable()
// clears them again before setting a new group, so a table row depends on nothing left by the row
// before. choose() runs the chooser with stderr captured and returns both the format and whether
// the internal problem was reported. The later tests call the list, enum-mapping and block-address
// helpers directly.
class TextureFormatChoice : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // Zeroes the whole flag struct after the base setup, so a test that never calls enable() runs
    // with no extension on.
    ctx->Extensions = {};
  }
  // Replaces the enabled set and does not add to it: only the listed flags are 1 afterwards. An
  // empty list therefore means no extension at all.
  void enable(const std::vector<flag> &flags) {
    ctx->Extensions = {};
    // Each flag is a pointer to a member, which lets the tables name extension fields and have
    // them applied here to the live context.
    for (flag f : flags)
      ctx->Extensions.*f = 1;
  }
  // The choice and whether it reported an internal problem.
  std::pair<GLuint, bool> choose(GLint internal_format, GLenum type = GL_UNSIGNED_BYTE) {
    ::testing::internal::CaptureStderr();
    // The client format is fixed at GL_RGBA, so the cases vary only the internal format and the
    // type. Capture must already be running here, and reading the captured text on the next line
    // ends it; googletest allows one stderr capture at a time.
    const GLuint f = _vorn_choose_tex_format(ctx, internal_format, GL_RGBA, type);
    const std::string err = ::testing::internal::GetCapturedStderr();
    return {f, err.find("unexpected format in _vorn_choose_tex_format()") != std::string::npos};
  }
};

// The type comes last and has a default, so a row names it only where it matters. The two YCbCr
// rows do: they differ in type alone and expect YCBCR and YCBCR_REV.
struct choice_case {
  GLint internal_format;
  std::vector<flag> on;
  gl_texel_format expected;
  GLenum type = GL_UNSIGNED_BYTE;
};

// Checks format and report together for each row, so a right answer with a stray report fails too.
TEST_F(TextureFormatChoice, FirstMatchingRowUnderItsExtensionDecides) {
  // Rows that repeat an internal format show the order of preference. GL_COMPRESSED_RGBA gives
  // RGBA_DXT3 when both S3TC and FXT1 are on, RGBA_FXT1 when only FXT1 is on, and plain RGBA8888
  // with neither. The bare numbers 4, 3 and 1 are the old component-count form of an internal
  // format. VORN_FORMAT_NONE rows stand for requests that nothing enabled can satisfy.
  const choice_case cases[] = {
      {4, {}, VORN_FORMAT_RGBA8888},
      {GL_RGBA8, {}, VORN_FORMAT_RGBA8888},
      {GL_RGB10_A2, {}, VORN_FORMAT_RGBA_16},
      {GL_RGB16, {}, VORN_FORMAT_RGBA_16},
      {GL_RGBA4, {}, VORN_FORMAT_ARGB4444},
      {GL_RGBA2, {}, VORN_FORMAT_ARGB4444_REV},
      {GL_RGB5_A1, {}, VORN_FORMAT_ARGB1555},
      {3, {}, VORN_FORMAT_RGB888},
      {GL_RGB5, {}, VORN_FORMAT_RGB565},
      {GL_RGB4, {}, VORN_FORMAT_RGB565_REV},
      {GL_R3_G3_B2, {}, VORN_FORMAT_RGB332},
      {GL_ALPHA16, {}, VORN_FORMAT_A8},
      {1, {}, VORN_FORMAT_L8},
      {GL_LUMINANCE6_ALPHA2, {}, VORN_FORMAT_AL88},
      {GL_LUMINANCE12_ALPHA4, {}, VORN_FORMAT_AL1616},
      {GL_INTENSITY12, {}, VORN_FORMAT_I8},
      {GL_COLOR_INDEX4_EXT, {}, VORN_FORMAT_CI8},
      {GL_DEPTH_COMPONENT16, {&E::ARB_depth_texture}, VORN_FORMAT_Z16},
      {GL_DEPTH_COMPONENT24, {&E::ARB_depth_texture}, VORN_FORMAT_Z32},
      {GL_COMPRESSED_LUMINANCE_ALPHA, {}, VORN_FORMAT_AL88},
      {GL_COMPRESSED_RGBA,
       {&E::EXT_texture_compression_s3tc, &E::TDFX_texture_compression_FXT1},
       VORN_FORMAT_RGBA_DXT3},
      {GL_COMPRESSED_RGBA, {&E::TDFX_texture_compression_FXT1}, VORN_FORMAT_RGBA_FXT1},
      {GL_COMPRESSED_RGBA, {}, VORN_FORMAT_RGBA8888},
      {GL_COMPRESSED_RGB, {&E::S3_s3tc}, VORN_FORMAT_RGB_DXT1},
      {GL_COMPRESSED_RGB, {}, VORN_FORMAT_RGB888},
      {GL_YCBCR_VORN, {&E::VORN_ycbcr_texture}, VORN_FORMAT_YCBCR, GL_UNSIGNED_SHORT_8_8_VORN},
      {GL_YCBCR_VORN, {&E::VORN_ycbcr_texture}, VORN_FORMAT_YCBCR_REV, GL_UNSIGNED_SHORT_8_8_REV_VORN},
      {GL_COMPRESSED_RGBA_FXT1_3DFX, {&E::TDFX_texture_compression_FXT1}, VORN_FORMAT_RGBA_FXT1},
      {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, {&E::EXT_texture_compression_s3tc}, VORN_FORMAT_RGBA_DXT1},
      {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, {&E::EXT_texture_compression_s3tc}, VORN_FORMAT_RGBA_DXT5},
      {GL_RGB4_S3TC, {&E::S3_s3tc}, VORN_FORMAT_RGB_DXT1},
      {GL_RGBA4_S3TC, {&E::S3_s3tc}, VORN_FORMAT_RGBA_DXT3},
      {GL_RGBA32F, {&E::VORNX_texture_float}, VORN_FORMAT_RGBA_FLOAT32},
      {GL_INTENSITY32F_ARB, {&E::VORNX_texture_float}, VORN_FORMAT_INTENSITY_FLOAT32},
      {GL_LUMINANCE32F_ARB, {&E::VORNX_texture_float}, VORN_FORMAT_LUMINANCE_FLOAT32},
      {GL_RGB16F, {&E::VORNX_texture_float}, VORN_FORMAT_RGB_FLOAT16},
      {GL_LUMINANCE_ALPHA16F_ARB, {&E::VORNX_texture_float}, VORN_FORMAT_LUMINANCE_ALPHA_FLOAT16},
      {GL_DEPTH24_STENCIL8, {&E::EXT_packed_depth_stencil}, VORN_FORMAT_Z24_S8},
      {GL_DU8DV8_ATI, {&E::ATI_envmap_bumpmap}, VORN_FORMAT_DUDV8},
      {GL_RGBA8_SNORM, {&E::VORN_texture_signed_rgba}, VORN_FORMAT_SIGNED_RGBA8888},
      {GL_SRGB8, {&E::EXT_texture_sRGB}, VORN_FORMAT_SRGB8},
      {GL_SRGB_ALPHA, {&E::EXT_texture_sRGB}, VORN_FORMAT_SRGBA8},
      {GL_COMPRESSED_SLUMINANCE_ALPHA, {&E::EXT_texture_sRGB}, VORN_FORMAT_SLA8},
      {GL_SLUMINANCE8, {&E::EXT_texture_sRGB}, VORN_FORMAT_SL8},
      {GL_COMPRESSED_SRGB, {&E::EXT_texture_sRGB}, VORN_FORMAT_SRGB8},
      {GL_COMPRESSED_SRGB, {&E::EXT_texture_sRGB, &E::EXT_texture_compression_s3tc}, VORN_FORMAT_SRGB_DXT1},
      {GL_COMPRESSED_SRGB_ALPHA, {&E::EXT_texture_sRGB, &E::EXT_texture_compression_s3tc}, VORN_FORMAT_SRGBA_DXT3},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT,
       {&E::EXT_texture_sRGB, &E::EXT_texture_compression_s3tc},
       VORN_FORMAT_SRGBA_DXT3},
      {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, {&E::EXT_texture_sRGB}, VORN_FORMAT_NONE},
      {GL_LUMINANCE_ALPHA32UI_EXT, {&E::EXT_texture_integer}, VORN_FORMAT_RGBA_UINT32},
      {GL_RGB16UI, {&E::EXT_texture_integer}, VORN_FORMAT_RGBA_UINT16},
      {GL_ALPHA8UI_EXT, {&E::EXT_texture_integer}, VORN_FORMAT_RGBA_UINT8},
      {GL_INTENSITY32I_EXT, {&E::EXT_texture_integer}, VORN_FORMAT_RGBA_INT32},
      {GL_RGBA16I, {&E::EXT_texture_integer}, VORN_FORMAT_RGBA_INT16},
      {GL_LUMINANCE8I_EXT, {&E::EXT_texture_integer}, VORN_FORMAT_RGBA_INT8},
      {GL_COMPRESSED_RED, {&E::ARB_texture_rg}, VORN_FORMAT_R8},
      {GL_RG8, {&E::ARB_texture_rg}, VORN_FORMAT_RG88},
      {GL_R16, {&E::ARB_texture_rg}, VORN_FORMAT_R16},
      {GL_RG16, {&E::ARB_texture_rg}, VORN_FORMAT_RG1616},
      // Not in the table, or its extension is off.
      {GL_RGB2_EXT, {}, VORN_FORMAT_NONE},
      {GL_R16F, {&E::ARB_texture_rg}, VORN_FORMAT_NONE},
      {GL_DEPTH_COMPONENT16, {}, VORN_FORMAT_NONE},
      {GL_RGBA32F, {}, VORN_FORMAT_NONE},
      {GL_RG8, {}, VORN_FORMAT_NONE},
  };
  for (const choice_case &c : cases) {
    enable(c.on);
    const auto [format, problem] = choose(c.internal_format, c.type);
    EXPECT_EQ(format, GLuint(c.expected)) << "internal format 0x" << std::hex << c.internal_format;
    // The report must appear exactly when the expected format is NONE: silence is wrong for a
    // failed choice, and a message is wrong for a successful one.
    EXPECT_EQ(problem, c.expected == VORN_FORMAT_NONE) << "internal format 0x" << std::hex << c.internal_format;
  }
}

TEST_F(TextureFormatChoice, SignedNormalisedFormatsNeedAVersionAbove30) {
  ctx->VersionMajor = 3, ctx->VersionMinor = 0;
  EXPECT_EQ(choose(GL_R16_SNORM).first, GLuint(VORN_FORMAT_NONE));
  ctx->VersionMinor = 1;
  EXPECT_EQ(choose(GL_R16_SNORM).first, GLuint(VORN_FORMAT_SIGNED_R_16));
  EXPECT_EQ(choose(GL_RGB8_SNORM).first, GLuint(VORN_FORMAT_SIGNED_RGBX8888));
  EXPECT_EQ(choose(GL_RGBA_SNORM).first, GLuint(VORN_FORMAT_SIGNED_RGBA8888));
}

// The caller's array is filled in a fixed order, whatever order enable() was given, since the
// flags are separate fields.
TEST_F(TextureFormatChoice, CompressedListFollowsTheExtensionsInOrder) {
  enable({&E::TDFX_texture_compression_FXT1, &E::EXT_texture_compression_s3tc});
  GLenum formats[16];
  // Two FXT1 entries and three S3TC entries make 5. The count is asserted before the elements are
  // read, because a shorter list would leave some of them unset.
  ASSERT_EQ(_vorn_list_compressed_formats(ctx, formats, false), 5u);
  EXPECT_EQ(formats[0], GLenum(GL_COMPRESSED_RGB_FXT1_3DFX));
  EXPECT_EQ(formats[2], GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
  // DXT3 directly follows RGB DXT1, so the RGBA DXT1 enum is not between them in this list.
  EXPECT_EQ(formats[3], GLenum(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT));
  // With a null array the function only counts. Passing true instead of false raises the count by
  // one, from 5 to 6.
  EXPECT_EQ(_vorn_list_compressed_formats(ctx, nullptr, true), 6u);

  enable({&E::S3_s3tc, &E::EXT_texture_sRGB});
  // Four S3_s3tc names come first and four sRGB ones follow, so the second group starts at index
  // 4.
  ASSERT_EQ(_vorn_list_compressed_formats(ctx, formats, false), 8u);
  EXPECT_EQ(formats[0], GLenum(GL_RGB_S3TC));
  EXPECT_EQ(formats[3], GLenum(GL_RGBA4_S3TC));
  EXPECT_EQ(formats[4], GLenum(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT));
  EXPECT_EQ(formats[7], GLenum(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT));
}

// The EXT and FXT1 enums convert in both directions without loss; the older S3_s3tc names convert
// only towards a format.
TEST_F(TextureFormatChoice, CompressedEnumsAndFormatsMapBothWays) {
  const std::pair<GLenum, gl_texel_format> pairs[] = {
      {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, VORN_FORMAT_SRGB_DXT1},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, VORN_FORMAT_SRGBA_DXT1},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, VORN_FORMAT_SRGBA_DXT3},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, VORN_FORMAT_SRGBA_DXT5},
      {GL_COMPRESSED_RGB_FXT1_3DFX, VORN_FORMAT_RGB_FXT1},
      {GL_COMPRESSED_RGBA_FXT1_3DFX, VORN_FORMAT_RGBA_FXT1},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, VORN_FORMAT_RGB_DXT1},
      {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, VORN_FORMAT_RGBA_DXT1},
      {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, VORN_FORMAT_RGBA_DXT3},
      {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, VORN_FORMAT_RGBA_DXT5},
  };
  for (const auto &[e, f] : pairs) {
    EXPECT_EQ(_vorn_compressed_glenum_to_format(e), f);
    // The way back yields the EXT enum even for a format that an S3_s3tc name also maps to, such
    // as RGB_DXT1.
    EXPECT_EQ(_vorn_compressed_format_to_glenum(ctx, f), e);
  }
  // GL_S3_s3tc's own pairing.
  EXPECT_EQ(_vorn_compressed_glenum_to_format(GL_RGB_S3TC), VORN_FORMAT_RGB_DXT1);
  // This mapping differs from the chooser's: there GL_RGB4_S3TC gives RGB_DXT1 and GL_RGBA4_S3TC
  // gives RGBA_DXT3, here they give RGBA_DXT1 and RGBA_DXT5. One cannot replace the other.
  EXPECT_EQ(_vorn_compressed_glenum_to_format(GL_RGB4_S3TC), VORN_FORMAT_RGBA_DXT1);
  EXPECT_EQ(_vorn_compressed_glenum_to_format(GL_RGBA_S3TC), VORN_FORMAT_RGBA_DXT3);
  EXPECT_EQ(_vorn_compressed_glenum_to_format(GL_RGBA4_S3TC), VORN_FORMAT_RGBA_DXT5);
  // An enum that is not compressed is answered with NONE.
  EXPECT_EQ(_vorn_compressed_glenum_to_format(GL_RGBA), VORN_FORMAT_NONE);

  ::testing::internal::CaptureStderr();
  // An uncompressed format has no compressed enum: the result is 0, and the problem goes to
  // stderr.
  EXPECT_EQ(_vorn_compressed_format_to_glenum(ctx, VORN_FORMAT_RGBA8888), 0u);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Unexpected vorn texture format in _vorn_compressed_format_to_glenum()"),
            std::string::npos);
}

TEST_F(TextureFormatChoice, BlockAddressCountsWholeBlocks) {
  // An invented address is enough, because the tests only compare pointers and never read through
  // them.
  const GLubyte *data = reinterpret_cast<const GLubyte *>(0x1000);
  // Width 10 rounds up to 3 blocks of 4 texels. Column 5 is in block 1 and row 6 in block row 1,
  // so the offset is (3 * 1 + 1) * 8 = 32 bytes.
  EXPECT_EQ(_vorn_compressed_texel_block_address(5, 6, VORN_FORMAT_RGB_DXT1, 10, data), data + 32);
  EXPECT_EQ(_vorn_compressed_texel_block_address(0, 0, VORN_FORMAT_RGBA_DXT5, 10, data), data);
  // 16-byte blocks, 3 per row: row of blocks 2, block 2.
  EXPECT_EQ(_vorn_compressed_texel_block_address(9, 8, VORN_FORMAT_RGBA_DXT5, 9, data), data + 16 * (3 * 2 + 2));
  // FXT1 blocks are 8 x 4.
  EXPECT_EQ(_vorn_compressed_texel_block_address(8, 4, VORN_FORMAT_RGB_FXT1, 16, data), data + 16 * (2 + 1));
}

}  // namespace

// Texture image records: base formats, field set-up, targets, proxies and
// the small look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/texfetch.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "state_test_context.h"

namespace {

using flag = uint8_t gl_extension_flags::*;
using E = gl_extension_flags;

// Fixture for the whole suite. It takes ctx from the base class and starts each test with no
// extension switched on, so a look-up that succeeds does so only because of flags the test itself
// has set.
class TextureImages : public StateTestContext {
 protected:
  // The base set-up has to run first because the next step writes through ctx. Clearing afterwards
  // also drops whatever extensions the base class may have enabled.
  void SetUp() override {
    StateTestContext::SetUp();
    ctx->Extensions = {};  // each case switches on what it needs
  }
  // Each flag is a pointer to a member of the extension record, so one list can switch several
  // extensions together. Flags not listed keep their value, which lets a test turn the same group
  // on and later off again.
  void set(std::initializer_list<flag> flags, uint8_t on) {
    for (flag f : flags)
      ctx->Extensions.*f = on;
  }
};

// One row of the base format table. The extensions in needs are required together, an empty list
// means the answer must hold with everything off, and a base of -1 means the format is not
// accepted.
struct base_format_case {
  GLint internal_format;
  GLint base;
  std::vector<flag> needs;
};

// Each format is tried with every extension it needs except one, once for each extension, and then
// with all of them. GL_R16F needs three, so it must be refused three times before it yields
// GL_RED. This catches a look-up that tests only some of its conditions.
TEST_F(TextureImages, BaseFormatsFollowTheTableAndItsExtensions) {
  const base_format_case cases[] = {
      {GL_ALPHA12, GL_ALPHA, {}},
      {1, GL_LUMINANCE, {}},
      {GL_LUMINANCE12, GL_LUMINANCE, {}},
      {2, GL_LUMINANCE_ALPHA, {}},
      {GL_LUMINANCE6_ALPHA2, GL_LUMINANCE_ALPHA, {}},
      {GL_INTENSITY16, GL_INTENSITY, {}},
      {3, GL_RGB, {}},
      {GL_R3_G3_B2, GL_RGB, {}},
      {GL_RGB10, GL_RGB, {}},
      {GL_RGB2_EXT, -1, {}},
      {4, GL_RGBA, {}},
      {GL_RGB5_A1, GL_RGBA, {}},
      {GL_RGBA16, GL_RGBA, {}},
      {GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, {&E::EXT_paletted_texture}},
      {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, {&E::ARB_depth_texture}},
      {GL_COMPRESSED_RGB, GL_RGB, {}},
      {GL_COMPRESSED_INTENSITY, GL_INTENSITY, {}},
      {GL_COMPRESSED_RGBA_FXT1_3DFX, GL_RGBA, {&E::TDFX_texture_compression_FXT1}},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, {&E::EXT_texture_compression_s3tc}},
      {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, {&E::EXT_texture_compression_s3tc}},
      {GL_RGB4_S3TC, GL_RGB, {&E::S3_s3tc}},
      {GL_RGBA_S3TC, GL_RGBA, {&E::S3_s3tc}},
      {GL_YCBCR_VORN, GL_YCBCR_VORN, {&E::VORN_ycbcr_texture}},
      {GL_RGB32F, GL_RGB, {&E::VORNX_texture_float}},
      {GL_INTENSITY32F_ARB, GL_INTENSITY, {&E::VORNX_texture_float}},
      {GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA, {&E::VORNX_texture_float}},
      {GL_ALPHA16F_ARB, GL_ALPHA, {&E::VORNX_texture_float}},
      {GL_DU8DV8_ATI, GL_DUDV_ATI, {&E::ATI_envmap_bumpmap}},
      {GL_RGBA8_SNORM, GL_RGBA, {&E::VORN_texture_signed_rgba}},
      {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, {&E::EXT_packed_depth_stencil}},
      {GL_SRGB8, GL_RGB, {&E::EXT_texture_sRGB}},
      {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_RGBA, {&E::EXT_texture_sRGB}},
      {GL_SLUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, {&E::EXT_texture_sRGB}},
      {GL_COMPRESSED_SLUMINANCE, GL_LUMINANCE, {&E::EXT_texture_sRGB}},
      {GL_RGBA32UI, GL_RGBA, {&E::EXT_texture_integer}},
      {GL_ALPHA16UI_EXT, GL_ALPHA, {&E::EXT_texture_integer}},
      {GL_LUMINANCE_ALPHA8I_EXT, GL_LUMINANCE_ALPHA, {&E::EXT_texture_integer}},
      {GL_R16, GL_RED, {&E::ARB_texture_rg}},
      {GL_COMPRESSED_RG, GL_RG, {&E::ARB_texture_rg}},
      {GL_R32F, GL_RED, {&E::ARB_texture_rg, &E::VORNX_texture_float}},
      {GL_R16F, GL_RED, {&E::ARB_texture_rg, &E::VORNX_texture_float, &E::ARB_half_float_pixel}},
      {GL_RG16F, GL_RG, {&E::ARB_texture_rg, &E::VORNX_texture_float, &E::ARB_half_float_pixel}},
      {GL_R32UI, GL_RED, {&E::ARB_texture_rg, &E::EXT_texture_integer}},
      {GL_RG8I, GL_RG, {&E::ARB_texture_rg, &E::EXT_texture_integer}},
      {GL_RGB9_E5, GL_RGB, {&E::EXT_texture_shared_exponent}},
      {GL_R11F_G11F_B10F, GL_RGB, {&E::EXT_packed_float}},
      {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, {&E::ARB_depth_buffer_float}},
      {GL_COMPRESSED_SIGNED_RG_RGTC2, GL_RG, {&E::ARB_texture_compression_rgtc}},
      {GL_STENCIL_INDEX8, -1, {}},
  };
  for (const base_format_case &c : cases) {
    SCOPED_TRACE(c.internal_format);
    // Rows must not inherit flags from the row before, or a format could pass on an extension that
    // its own list does not name.
    ctx->Extensions = {};
    // A row with an empty list skips this loop and gets only the final check, made with all
    // extensions off.
    for (size_t missing = 0; missing < c.needs.size(); ++missing) {
      // Every extension but one: not accepted.
      for (size_t i = 0; i < c.needs.size(); ++i)
        ctx->Extensions.*c.needs[i] = i != missing;
      EXPECT_EQ(_vorn_texture_base_format(ctx, c.internal_format), -1) << "without extension " << missing;
    }
    // The last round above left one extension off, so the full set is switched on again before the
    // accepting check.
    for (flag f : c.needs)
      ctx->Extensions.*f = 1;
    EXPECT_EQ(_vorn_texture_base_format(ctx, c.internal_format), c.base);
  }
}

// One set-up call and the values it must derive. The inner sizes leave out the border on both
// sides, the logarithms are rounded down and taken from the inner sizes, and the scales keep the
// full size.
struct fields_case {
  const char *name;
  GLenum target;
  GLint width, height, depth, border;
  GLint inner_w, inner_h, inner_d;
  GLint log_w, log_h, log_d, max_log2;
  bool pot;
  float scale_w, scale_h, scale_d;
};

// In 2d_6x6_border, 6 - 2 * 1 gives an inner size of 4, so the logarithm is 2 and the image counts
// as a power of two, while the scale stays 6. In 1d_border only the width loses its border: 10
// becomes 8 and the height stays 1. For the rectangle, 100 lies between 64 and 128, giving 6. Its
// scales are 1, but those of its proxy are the sizes.
TEST_F(TextureImages, FieldSetUpDerivesInnerSizesLogarithmsAndScales) {
  // The last two rows pin the degenerate sizes. A width of 0 gives logarithm 0, and a width of 1
  // with a border of 1 gives an inner width of -1 and logarithm -1. Both still count as power of
  // two sized.
  const fields_case cases[] = {
      {"2d_64x32", GL_TEXTURE_2D, 64, 32, 1, 0, 64, 32, 1, 6, 5, 0, 6, true, 64, 32, 1},
      {"2d_6x6_border", GL_TEXTURE_2D, 6, 6, 1, 1, 4, 4, 1, 2, 2, 0, 2, true, 6, 6, 1},
      {"1d_border", GL_TEXTURE_1D, 10, 1, 1, 1, 8, 1, 1, 3, 0, 0, 3, true, 10, 1, 1},
      {"rectangle", GL_TEXTURE_RECTANGLE, 100, 30, 1, 0, 100, 30, 1, 6, 4, 0, 6, false, 1, 1, 1},
      {"proxy_rectangle_scales", GL_PROXY_TEXTURE_RECTANGLE, 100, 30, 1, 0, 100, 30, 1, 6, 4, 0, 6, false, 100, 30, 1},
      {"3d", GL_TEXTURE_3D, 8, 4, 3, 0, 8, 4, 3, 3, 2, 1, 3, false, 8, 4, 3},
      {"zero_width", GL_TEXTURE_2D, 0, 4, 1, 0, 0, 4, 1, 0, 2, 0, 2, true, 0, 4, 1},
      {"border_larger_than_size", GL_TEXTURE_2D, 1, 4, 1, 1, -1, 2, 1, -1, 1, 0, 1, true, 1, 4, 1},
  };
  for (const fields_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh image, so no derived field can be left over from the previous row.
    gl_tex_image_record *image = _vorn_default_new_tex_image(ctx);
    ASSERT_NE(image, nullptr);
    _vorn_init_tex_image_fields(ctx, c.target, image, c.width, c.height, c.depth, c.border, GL_RGBA8,
                                VORN_FORMAT_RGBA8888);
    // The base format is derived from GL_RGBA8 during set-up. That works here with all extensions
    // off because this format needs none.
    EXPECT_EQ(image->_BaseFormat, static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(image->InternalFormat, GL_RGBA8);
    EXPECT_EQ(image->Border, c.border);
    EXPECT_EQ(image->InnerWidth, c.inner_w);
    EXPECT_EQ(image->InnerHeight, c.inner_h);
    EXPECT_EQ(image->InnerDepth, c.inner_d);
    EXPECT_EQ(image->WidthLog2, c.log_w);
    EXPECT_EQ(image->HeightLog2, c.log_h);
    EXPECT_EQ(image->DepthLog2, c.log_d);
    EXPECT_EQ(image->MaxLog2, c.max_log2);
    EXPECT_EQ(bool(image->PowerOfTwoSized), c.pot);
    EXPECT_EQ(image->WidthScale, c.scale_w);
    EXPECT_EQ(image->HeightScale, c.scale_h);
    EXPECT_EQ(image->DepthScale, c.scale_d);
    // The stride counts the border texels too: 1d_border expects 10, not the inner width of 8.
    EXPECT_EQ(image->RowStride, c.width);
    EXPECT_EQ(image->TexelFormat, VORN_FORMAT_RGBA8888);
    EXPECT_EQ(image->TexelFetchChan, _vorn_fetch_texel_chan_from_float);
    // A null table has to end the test here, since the loop below reads through it.
    ASSERT_NE(image->SliceOffsets, nullptr);
    // Offsets are counted in texels, not bytes, and there is one for each slice. The 3d row has 8
    // * 4 = 32 texels in a slice, so its three offsets are 0, 32 and 64.
    for (GLint i = 0; i < c.depth; ++i)
      EXPECT_EQ(image->SliceOffsets[i], uint32_t(i * c.width * c.height));
    _vorn_delete_tex_image(ctx, image);
  }
}

// Array targets use the fetch function one dimension above their name, because the layer is an
// extra coordinate: 1D arrays fetch as 2D and 2D arrays as 3D. Cube faces and rectangles fetch as
// 2D, and a proxy follows its real target.
TEST_F(TextureImages, FetchHooksFollowTheTargetsDimensionCount) {
  const struct {
    GLenum target;
    gl_texel_fetch_float fetch;
  } cases[] = {
      {GL_TEXTURE_1D, _vorn_texfetch_table[VORN_FORMAT_L8].Fetch1D},
      {GL_PROXY_TEXTURE_1D, _vorn_texfetch_table[VORN_FORMAT_L8].Fetch1D},
      {GL_TEXTURE_1D_ARRAY_EXT, _vorn_texfetch_table[VORN_FORMAT_L8].Fetch2D},
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, _vorn_texfetch_table[VORN_FORMAT_L8].Fetch2D},
      {GL_TEXTURE_RECTANGLE, _vorn_texfetch_table[VORN_FORMAT_L8].Fetch2D},
      {GL_TEXTURE_3D, _vorn_texfetch_table[VORN_FORMAT_L8].Fetch3D},
      {GL_PROXY_TEXTURE_2D_ARRAY_EXT, _vorn_texfetch_table[VORN_FORMAT_L8].Fetch3D},
  };
  // One image serves all the cases. Each set-up call overwrites the hook, so the comparison always
  // sees the result for the current target.
  gl_tex_image_record *image = _vorn_default_new_tex_image(ctx);
  for (const auto &c : cases) {
    _vorn_init_tex_image_fields(ctx, c.target, image, 4, 4, 4, 0, GL_LUMINANCE, VORN_FORMAT_L8);
    EXPECT_EQ(image->TexelFetchFloat, c.fetch) << c.target;
  }
  ::testing::internal::CaptureStderr();
  // This value is no texture target. The set-up reports it on stderr and carries on as if the
  // target had two dimensions, which is why the 2D hook is expected below.
  _vorn_init_tex_image_fields(ctx, GL_TEXTURE_CUBE_MAP_ARB + 100, image, 4, 4, 1, 0, GL_LUMINANCE, VORN_FORMAT_L8);
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("in get_texture_dimensions()"), std::string::npos) << out;
  EXPECT_EQ(image->TexelFetchFloat, _vorn_texfetch_table[VORN_FORMAT_L8].Fetch2D);

  // Clearing empties everything but the scales, the flags and the object.
  image->TexObject = reinterpret_cast<gl_texture_record *>(image);
  _vorn_clear_tex_image(image);
  EXPECT_EQ(image->Width, 0);
  EXPECT_EQ(image->InnerWidth, 0);
  EXPECT_EQ(image->WidthLog2, 0);
  EXPECT_EQ(image->TexelFormat, VORN_FORMAT_NONE);
  EXPECT_EQ(image->SliceOffsets, nullptr);
  EXPECT_EQ(image->TexelFetchFloat, nullptr);
  // The scale is left from the last set-up call, which had a width of 4, so clearing an image does
  // not reset every derived field.
  EXPECT_EQ(image->WidthScale, 4.0f);
  // The pointer is a dummy made from the image's own address. Only its survival matters here.
  EXPECT_NE(image->TexObject, nullptr);
  _vorn_delete_tex_image(ctx, image);
}

// Releasing image data always drops the pointer, but the memory itself is freed only when the
// client does not own it.
TEST_F(TextureImages, ClientOwnedDataIsNotReleased) {
  gl_tex_image_record *image = _vorn_default_new_tex_image(ctx);
  // A static array cannot be handed to a deallocator, so an attempt to free it would show up as a
  // memory error.
  static GLubyte client[16];
  image->Data = client;
  image->ClientOwnsData = 1;
  _vorn_default_free_tex_image_data(ctx, image);
  EXPECT_EQ(image->Data, nullptr);
  // The flag must be off before the allocated buffer is released, or that buffer would be treated
  // as the client's and leak.
  image->ClientOwnsData = 0;
  image->Data = _vorn_allocate_texture_memory(100);
  // Even a small request of 100 bytes must come back on a 512-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image->Data) % 512, 0u);
  _vorn_default_free_tex_image_data(ctx, image);  // LeakSanitizer checks it is gone
  EXPECT_EQ(image->Data, nullptr);
  _vorn_delete_tex_image(ctx, image);
}

// Checks which targets each dimension count accepts, for whole images and for partial updates.
// Proxies are legal only for whole images, as they hold no texels to update. The plain cube map
// target is refused by both because an image has to name one face.
TEST_F(TextureImages, TargetTablesFollowTheirExtensions) {
  // The two booleans are the answers expected while the needed extension is on. With it off, both
  // answers must be false.
  struct target_case {
    GLuint dims;
    GLenum target;
    flag needs;  // null: always legal
    bool teximage, texsubimage;
  };
  const target_case cases[] = {
      {1, GL_TEXTURE_1D, nullptr, true, true},
      {1, GL_PROXY_TEXTURE_1D, nullptr, true, false},
      {1, GL_TEXTURE_2D, nullptr, false, false},
      {2, GL_TEXTURE_2D, nullptr, true, true},
      {2, GL_PROXY_TEXTURE_2D, nullptr, true, false},
      {2, GL_TEXTURE_RECTANGLE, &E::ARB_texture_rectangle, true, true},
      {2, GL_PROXY_TEXTURE_RECTANGLE, &E::ARB_texture_rectangle, true, false},
      {2, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, &E::ARB_texture_cube_map, true, true},
      {2, GL_PROXY_TEXTURE_CUBE_MAP, &E::ARB_texture_cube_map, true, false},
      {2, GL_TEXTURE_CUBE_MAP, &E::ARB_texture_cube_map, false, false},
      {2, GL_TEXTURE_1D_ARRAY_EXT, &E::VORN_texture_array, true, true},
      {2, GL_PROXY_TEXTURE_1D_ARRAY_EXT, &E::VORN_texture_array, true, false},
      {3, GL_TEXTURE_3D, nullptr, true, true},
      {3, GL_PROXY_TEXTURE_3D, nullptr, true, false},
      {3, GL_TEXTURE_2D_ARRAY_EXT, &E::VORN_texture_array, true, true},
      {3, GL_PROXY_TEXTURE_2D_ARRAY_EXT, &E::VORN_texture_array, true, false},
      {3, GL_TEXTURE_2D, nullptr, false, false},
  };
  for (const target_case &c : cases) {
    SCOPED_TRACE(c.target);
    // Rows without an extension simply run the same checks twice. The others write their own flag
    // before each check, so a flag left on by an earlier row does not decide their result.
    for (uint8_t on : {0, 1}) {
      if (c.needs)
        ctx->Extensions.*c.needs = on;
      const bool available = !c.needs || on;
      EXPECT_EQ(legal_teximage_target(ctx, c.dims, c.target), c.teximage && available) << int(on);
      EXPECT_EQ(legal_texsubimage_target(ctx, c.dims, c.target), c.texsubimage && available) << int(on);
    }
  }
  ::testing::internal::CaptureStderr();
  // A dimension count outside 1 to 3 is refused even with a valid target, and the message names
  // both the count and the function.
  EXPECT_FALSE(legal_teximage_target(ctx, 4, GL_TEXTURE_3D));
  EXPECT_FALSE(legal_texsubimage_target(ctx, 0, GL_TEXTURE_1D));
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("invalid dims=4 in legal_teximage_target()"), std::string::npos) << out;
  EXPECT_NE(out.find("invalid dims=0 in legal_texsubimage_target()"), std::string::npos) << out;
}

// Covers the small look-ups keyed by target: the number of levels, the matching proxy, the proxy
// test and the cube face index.
TEST_F(TextureImages, LevelLimitsProxyTargetsAndFaces) {
  set({&E::ARB_texture_cube_map, &E::ARB_texture_rectangle, &E::VORN_texture_array}, 1);
  // The three limits differ, so a target that reads the wrong one gives a visibly wrong number.
  // Arrays share the 2D limit, and rectangles have one level whatever the limits say.
  ctx->Const.MaxTextureLevels = 13;
  ctx->Const.Max3DTextureLevels = 9;
  ctx->Const.MaxCubeTextureLevels = 11;
  EXPECT_EQ(_vorn_max_tex_levels_for_target(ctx, GL_PROXY_TEXTURE_2D), 13);
  EXPECT_EQ(_vorn_max_tex_levels_for_target(ctx, GL_TEXTURE_3D), 9);
  EXPECT_EQ(_vorn_max_tex_levels_for_target(ctx, GL_TEXTURE_CUBE_MAP_NEGATIVE_X), 11);
  EXPECT_EQ(_vorn_max_tex_levels_for_target(ctx, GL_TEXTURE_RECTANGLE), 1);
  EXPECT_EQ(_vorn_max_tex_levels_for_target(ctx, GL_TEXTURE_2D_ARRAY_EXT), 13);
  // This is the name of a state query, not a texture target, so it has no levels.
  EXPECT_EQ(_vorn_max_tex_levels_for_target(ctx, GL_TEXTURE_BINDING_2D), 0);
  set({&E::ARB_texture_cube_map, &E::ARB_texture_rectangle, &E::VORN_texture_array}, 0);
  // With its extension off, a target reports 0 levels instead of its limit.
  EXPECT_EQ(_vorn_max_tex_levels_for_target(ctx, GL_PROXY_TEXTURE_CUBE_MAP), 0);
  EXPECT_EQ(_vorn_max_tex_levels_for_target(ctx, GL_PROXY_TEXTURE_RECTANGLE), 0);
  EXPECT_EQ(_vorn_max_tex_levels_for_target(ctx, GL_PROXY_TEXTURE_1D_ARRAY_EXT), 0);

  // All six cube faces share a single proxy, and a target that is already a proxy maps to itself.
  EXPECT_EQ(get_proxy_target(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), static_cast<GLenum>(GL_PROXY_TEXTURE_CUBE_MAP));
  EXPECT_EQ(get_proxy_target(GL_PROXY_TEXTURE_2D), static_cast<GLenum>(GL_PROXY_TEXTURE_2D));
  EXPECT_EQ(get_proxy_target(GL_TEXTURE_2D_ARRAY_EXT), static_cast<GLenum>(GL_PROXY_TEXTURE_2D_ARRAY_EXT));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(get_proxy_target(GL_RGBA), 0u);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("unexpected target in get_proxy_target()"),
            std::string::npos);
  EXPECT_TRUE(_vorn_is_proxy_tex_target(GL_PROXY_TEXTURE_1D_ARRAY_EXT));
  EXPECT_FALSE(_vorn_is_proxy_tex_target(GL_TEXTURE_1D));

  // The face targets are consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, so the index is
  // the distance from the first.
  for (GLuint face = 0; face < 6; ++face)
    EXPECT_EQ(_vorn_cube_face_index(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), face);
  // Targets that are not a face give 0, the same index as the +X face. Textures without faces
  // therefore keep their images in the first row of the image table.
  EXPECT_EQ(_vorn_cube_face_index(GL_TEXTURE_CUBE_MAP), 0u);
  EXPECT_EQ(_vorn_cube_face_index(GL_TEXTURE_2D), 0u);
}

// Real targets must yield the object bound on the given unit and proxies the one shared by the
// context. Any cube face leads to the cube object.
TEST_F(TextureImages, ObjectsOfATargetOnAUnit) {
  set({&E::ARB_texture_cube_map, &E::ARB_texture_rectangle, &E::VORN_texture_array}, 1);
  const gl_texture_unit_state *unit = &ctx->Texture.Unit[0];
  const struct {
    GLenum target;
    gl_texture_record *expected;
  } cases[] = {
      {GL_TEXTURE_1D, unit->CurrentTex[TEXTURE_1D_INDEX]},
      {GL_PROXY_TEXTURE_1D, ctx->Texture.ProxyTex[TEXTURE_1D_INDEX]},
      {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, unit->CurrentTex[TEXTURE_CUBE_INDEX]},
      {GL_PROXY_TEXTURE_CUBE_MAP, ctx->Texture.ProxyTex[TEXTURE_CUBE_INDEX]},
      {GL_TEXTURE_RECTANGLE, unit->CurrentTex[TEXTURE_RECT_INDEX]},
      {GL_PROXY_TEXTURE_2D_ARRAY_EXT, ctx->Texture.ProxyTex[TEXTURE_2D_ARRAY_INDEX]},
      {GL_TEXTURE_1D_ARRAY_EXT, unit->CurrentTex[TEXTURE_1D_ARRAY_INDEX]},
  };
  for (const auto &c : cases) {
    // Without this check a missing object would match a failed look-up, and the row would pass for
    // the wrong reason.
    ASSERT_NE(c.expected, nullptr);
    EXPECT_EQ(_vorn_select_tex_object(ctx, unit, c.target), c.expected) << c.target;
  }
  set({&E::ARB_texture_cube_map, &E::ARB_texture_rectangle, &E::VORN_texture_array}, 0);
  // The objects still exist at this point, but a target whose extension is off must not reach
  // them.
  for (GLenum target : {GL_TEXTURE_CUBE_MAP, GL_PROXY_TEXTURE_RECTANGLE, GL_TEXTURE_2D_ARRAY_EXT})
    EXPECT_EQ(_vorn_select_tex_object(ctx, unit, target), nullptr) << target;
  // This variant takes the unit from the context. The test never changes the current unit, so unit
  // 0 is expected.
  EXPECT_EQ(_vorn_current_unit_tex_object(ctx, GL_TEXTURE_3D), unit->CurrentTex[TEXTURE_3D_INDEX]);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(_vorn_select_tex_object(ctx, unit, GL_RGBA), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("bad target in _vorn_select_tex_object()"),
            std::string::npos);
}

// An image is created on first request and stored in its texture object by face and level. Later
// requests return the stored one.
TEST_F(TextureImages, ImagesAreMadeOnFirstUseAtTheirFaceAndLevel) {
  gl_texture_record *tex = _vorn_default_new_texture_object(ctx, 0, GL_TEXTURE_CUBE_MAP);
  EXPECT_EQ(_vorn_get_or_create_tex_image(ctx, nullptr, GL_TEXTURE_2D, 0), nullptr);
  gl_tex_image_record *image = _vorn_get_or_create_tex_image(ctx, tex, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 4);
  ASSERT_NE(image, nullptr);
  // Negative Y is the fourth face, so its index is 3 and level 4 lands in slot [3][4].
  EXPECT_EQ(tex->Image[3][4], image);
  EXPECT_EQ(image->TexObject, tex);
  EXPECT_EQ(_vorn_get_or_create_tex_image(ctx, tex, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 4), image);
  EXPECT_EQ(_vorn_tex_image_for_target_level(ctx, tex, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 4), image);
  // The plain look-up never creates anything: no image was made for the positive Y face, so the
  // answer is null.
  EXPECT_EQ(_vorn_tex_image_for_target_level(ctx, tex, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 4), nullptr);

  // From here on the driver cannot supply images. The requests below use slots that are still
  // empty, since a stored image would be returned without calling the hook.
  ctx->Driver.NewTextureImage = [](gl_context *) -> gl_tex_image_record * { return nullptr; };
  expect_error(GL_OUT_OF_MEMORY, "texture image allocation",
               [&] { EXPECT_EQ(_vorn_get_or_create_tex_image(ctx, tex, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0), nullptr); });
  expect_error(GL_OUT_OF_MEMORY, "proxy texture allocation",
               [&] { EXPECT_EQ(_vorn_get_proxy_tex_image(ctx, GL_PROXY_TEXTURE_2D, 0), nullptr); });
  _vorn_default_delete_texture(ctx, tex);
}

// Proxy images are also made on first use, but only for levels below the limit: 12 levels allow 0
// to 11, and -1 is refused.
TEST_F(TextureImages, ProxyImagesStayWithinTheirLevelLimits) {
  ctx->Const.MaxTextureLevels = 12;
  ctx->Const.Max3DTextureLevels = 8;
  gl_tex_image_record *image = _vorn_get_proxy_tex_image(ctx, GL_PROXY_TEXTURE_2D, 11);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ctx->Texture.ProxyTex[TEXTURE_2D_INDEX]->Image[0][11], image);
  EXPECT_EQ(_vorn_get_proxy_tex_image(ctx, GL_PROXY_TEXTURE_2D, 11), image);
  EXPECT_EQ(_vorn_get_proxy_tex_image(ctx, GL_PROXY_TEXTURE_2D, 12), nullptr);
  EXPECT_EQ(_vorn_get_proxy_tex_image(ctx, GL_PROXY_TEXTURE_2D, -1), nullptr);
  EXPECT_NE(_vorn_get_proxy_tex_image(ctx, GL_PROXY_TEXTURE_3D, 7), nullptr);
  EXPECT_EQ(_vorn_get_proxy_tex_image(ctx, GL_PROXY_TEXTURE_3D, 8), nullptr);
  // No extension is on in this test, yet the rectangle and cube proxies still get images. The
  // level bound used here does not depend on the extension flags, unlike the level look-up tested
  // earlier.
  EXPECT_NE(_vorn_get_proxy_tex_image(ctx, GL_PROXY_TEXTURE_RECTANGLE, 0), nullptr);
  EXPECT_EQ(_vorn_get_proxy_tex_image(ctx, GL_PROXY_TEXTURE_RECTANGLE, 1), nullptr);
  EXPECT_NE(_vorn_get_proxy_tex_image(ctx, GL_PROXY_TEXTURE_CUBE_MAP, 3), nullptr);
  EXPECT_EQ(_vorn_get_proxy_tex_image(ctx, GL_TEXTURE_2D, 0), nullptr);
}

// One proxy query. The npot field switches the extension for sizes that are not powers of two, and
// accepted is the expected verdict.
struct proxy_case {
  const char *name;
  GLenum target;
  GLint level, width, height, depth, border;
  bool npot;
  bool accepted;
};

TEST_F(TextureImages, TheProxyTestChecksSizesLevelsAndPowersOfTwo) {
  // Limits: 2D 12 levels (2048), 3D 9 (256), cube 10 (512), rectangles 1000, 8 layers.
  ctx->Const.MaxTextureLevels = 12;
  ctx->Const.Max3DTextureLevels = 9;
  ctx->Const.MaxCubeTextureLevels = 10;
  ctx->Const.MaxTextureRectSize = 1000;
  ctx->Const.MaxArrayTextureLayers = 8;
  // A limit of n levels allows 2^(n-1) texels plus 2 for a border, and the extra 2 are granted
  // even without one: with 12 levels, 2050 passes and 2051 fails. The power of two rule looks at
  // the size without its border, so 6 with a border of 1 counts as 4. Rectangles and layer counts
  // are exempt from that rule, and arrays need from 1 to 8 layers.
  const proxy_case cases[] = {
      {"2d_largest", GL_PROXY_TEXTURE_2D, 0, 2048, 2048, 1, 0, false, true},
      {"2d_plus_two_without_border", GL_PROXY_TEXTURE_2D, 0, 2050, 4, 1, 0, true, true},
      {"2d_too_wide", GL_PROXY_TEXTURE_2D, 0, 2051, 4, 1, 0, true, false},
      {"2d_below_twice_border", GL_PROXY_TEXTURE_2D, 0, 1, 4, 1, 1, true, false},
      {"2d_npot_refused", GL_PROXY_TEXTURE_2D, 0, 6, 4, 1, 0, false, false},
      {"2d_npot_allowed", GL_PROXY_TEXTURE_2D, 0, 6, 4, 1, 0, true, true},
      {"2d_border_makes_pot", GL_PROXY_TEXTURE_2D, 0, 6, 6, 1, 1, false, true},
      {"2d_zero_size", GL_PROXY_TEXTURE_2D, 0, 0, 0, 1, 0, false, true},
      {"2d_level_limit", GL_PROXY_TEXTURE_2D, 12, 4, 4, 1, 0, false, false},
      {"2d_last_level", GL_PROXY_TEXTURE_2D, 11, 4, 4, 1, 0, false, true},
      {"1d_npot", GL_PROXY_TEXTURE_1D, 0, 12, 99, 1, 0, false, false},
      {"1d_height_ignored", GL_PROXY_TEXTURE_1D, 0, 16, 99, 1, 0, false, true},
      {"cube_limit", GL_PROXY_TEXTURE_CUBE_MAP, 0, 1024, 1024, 1, 0, false, false},
      {"cube_ok", GL_PROXY_TEXTURE_CUBE_MAP, 0, 512, 512, 1, 0, false, true},
      {"3d_ok", GL_PROXY_TEXTURE_3D, 0, 258, 18, 258, 1, false, true},
      {"3d_depth_too_deep", GL_PROXY_TEXTURE_3D, 0, 256, 16, 259, 0, true, false},
      {"3d_depth_npot", GL_PROXY_TEXTURE_3D, 0, 16, 16, 3, 0, false, false},
      {"rect_ok", GL_PROXY_TEXTURE_RECTANGLE, 0, 1000, 3, 1, 0, false, true},
      {"rect_too_big", GL_PROXY_TEXTURE_RECTANGLE, 0, 1001, 3, 1, 0, false, false},
      {"rect_level_1", GL_PROXY_TEXTURE_RECTANGLE, 1, 10, 3, 1, 0, false, false},
      {"rect_negative", GL_PROXY_TEXTURE_RECTANGLE, 0, 10, -1, 1, 0, false, false},
      {"1d_array_ok", GL_PROXY_TEXTURE_1D_ARRAY_EXT, 0, 64, 8, 1, 0, false, true},
      {"1d_array_too_many_layers", GL_PROXY_TEXTURE_1D_ARRAY_EXT, 0, 64, 9, 1, 0, false, false},
      {"1d_array_no_layers", GL_PROXY_TEXTURE_1D_ARRAY_EXT, 0, 64, 0, 1, 0, false, false},
      {"2d_array_npot_layers", GL_PROXY_TEXTURE_2D_ARRAY_EXT, 0, 64, 32, 7, 0, false, true},
      {"2d_array_too_many_layers", GL_PROXY_TEXTURE_2D_ARRAY_EXT, 0, 64, 32, 9, 0, false, false},
  };
  for (const proxy_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Written for every row, because the rows switch back and forth between the two settings.
    ctx->Extensions.ARB_texture_non_power_of_two = c.npot;
    EXPECT_EQ(_vorn_test_proxy_teximage(ctx, c.target, c.level, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, c.width, c.height,
                                        c.depth, c.border) == GL_TRUE,
              c.accepted);
  }
  ::testing::internal::CaptureStderr();
  // The size would fit, but the target is not a proxy, so the query is refused with a message.
  EXPECT_EQ(_vorn_test_proxy_teximage(ctx, GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, 1, 0), GL_FALSE);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Invalid target in _vorn_test_proxy_teximage"),
            std::string::npos);
}

// A new level takes the texel format of the level before it if that level exists, is not empty and
// has the same internal format. Otherwise the driver chooses.
TEST_F(TextureImages, ANewLevelReusesTheFormatOfTheLevelBelowOnlyWhenItMatches) {
  // Static because a lambda stored in a driver hook cannot capture locals.
  static GLuint chosen = 0;
  // The hook returns a format that level 2 does not have, so the result alone shows whether the
  // format was reused or chosen.
  ctx->Driver.ChooseTextureFormat = [](gl_context *, GLint, GLenum, GLenum) -> GLuint {
    chosen++;
    return VORN_FORMAT_ARGB4444;
  };
  gl_texture_record *tex = _vorn_default_new_texture_object(ctx, 0, GL_TEXTURE_2D);
  gl_tex_image_record *level2 = _vorn_get_or_create_tex_image(ctx, tex, GL_TEXTURE_2D, 2);
  _vorn_init_tex_image_fields(ctx, GL_TEXTURE_2D, level2, 8, 8, 1, 0, GL_RGBA8, VORN_FORMAT_RGBA8888);
  EXPECT_EQ(_vorn_choose_level_format(ctx, tex, GL_TEXTURE_2D, 3, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE),
            VORN_FORMAT_RGBA8888);
  EXPECT_EQ(chosen, 0u);
  // The internal format GL_RGBA4 differs from the GL_RGBA8 of level 2, so the driver is asked.
  EXPECT_EQ(_vorn_choose_level_format(ctx, tex, GL_TEXTURE_2D, 3, GL_RGBA4, GL_RGBA, GL_UNSIGNED_BYTE),
            VORN_FORMAT_ARGB4444);
  EXPECT_EQ(_vorn_choose_level_format(ctx, tex, GL_TEXTURE_2D, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE),
            VORN_FORMAT_ARGB4444);  // no level 1
  // A width of 0 marks the level as empty, and its stored format no longer counts even though the
  // internal format matches.
  level2->Width = 0;
  EXPECT_EQ(_vorn_choose_level_format(ctx, tex, GL_TEXTURE_2D, 3, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE),
            VORN_FORMAT_ARGB4444);
  // One call for each refusal to reuse: a different internal format, a missing level below and an
  // empty one.
  EXPECT_EQ(chosen, 3u);
  _vorn_default_delete_texture(ctx, tex);
}

// Generation needs three things at once: the automatic flag, a change to the base level, and a
// maximum level above the base. The test breaks one condition at a time and watches the counter.
TEST_F(TextureImages, AutomaticMipmapsOnlyForTheBaseLevelBelowTheMaximum) {
  static int generated = 0;
  generated = 0;
  ctx->Driver.GenerateMipmap = [](gl_context *, GLenum, gl_texture_record *) { generated++; };
  gl_texture_record *tex = _vorn_default_new_texture_object(ctx, 0, GL_TEXTURE_2D);
  // With the base moved to 1, level 1 is the one that triggers generation, which shows that the
  // check does not assume level 0.
  tex->LevelBase = 1;
  _vorn_check_gen_mipmap(ctx, GL_TEXTURE_2D, tex, 1);
  EXPECT_EQ(generated, 0);  // GL_GENERATE_MIPMAP is off
  tex->AutoMipmap = 1;
  _vorn_check_gen_mipmap(ctx, GL_TEXTURE_2D, tex, 1);
  EXPECT_EQ(generated, 1);
  _vorn_check_gen_mipmap(ctx, GL_TEXTURE_2D, tex, 2);
  EXPECT_EQ(generated, 1);
  // The base is now also the last level, so there is nothing below it to generate.
  tex->LevelMax = 1;
  _vorn_check_gen_mipmap(ctx, GL_TEXTURE_2D, tex, 1);
  EXPECT_EQ(generated, 1);
  _vorn_default_delete_texture(ctx, tex);
}

// The size is cut down to whole megabytes before it is compared. The last check needs 65536 *
// 65536 * 2 * 4 = 2^35 bytes, which would wrap to 0 in 32 bits and wrongly fit.
TEST_F(TextureImages, TheMemoryLimitCountsWholeMegabytes) {
  ctx->Const.MaxTextureMbytes = 4;
  // 1024 x 1024 RGBA8888 is exactly 4 MiB; one more row is still 4 whole MiB.
  EXPECT_TRUE(_vorn_tex_image_fits_memory_limit(ctx, VORN_FORMAT_RGBA8888, 1024, 1024, 1));
  // One extra row adds 4096 bytes, which the division drops, so the result is still 4.
  EXPECT_TRUE(_vorn_tex_image_fits_memory_limit(ctx, VORN_FORMAT_RGBA8888, 1024, 1025, 1));
  // 1024 * 1280 * 4 bytes is exactly 5 MiB, the first whole megabyte over the limit.
  EXPECT_FALSE(_vorn_tex_image_fits_memory_limit(ctx, VORN_FORMAT_RGBA8888, 1024, 1280, 1));
  // Sizes whose product overflows 32 bits are still refused.
  EXPECT_FALSE(_vorn_tex_image_fits_memory_limit(ctx, VORN_FORMAT_RGBA8888, 65536, 65536, 2));
}

// After a texture image changes, every attachment showing that texture, level and face is
// announced to the driver again, and the framebuffer loses its completeness verdict.
TEST_F(TextureImages, AnImageChangeReannouncesTheAttachmentsThatShowIt) {
  static int announced = 0;
  announced = 0;
  ctx->Driver.BeginRenderToTexture = [](gl_context *, gl_framebuffer_record *, gl_fb_attachment_slot *) {
    announced++;
  };
  // Zeroed so that the attachments not filled in below cannot match the texture by chance.
  gl_framebuffer_record fb{};
  fb.Name = 3;
  fb.CompletenessStatus = GL_FRAMEBUFFER_COMPLETE_EXT;
  gl_texture_record *tex = reinterpret_cast<gl_texture_record *>(&fb);  // only compared
  fb.Attachment[0] = {GL_TEXTURE, 1, nullptr, tex, 2, 5, 0};
  fb.Attachment[1] = {GL_TEXTURE, 1, nullptr, tex, 2, 4, 0};  // another face
  // A second match away from the first slots shows that the search goes on past a hit and past a
  // mismatch.
  fb.Attachment[4] = {GL_TEXTURE, 1, nullptr, tex, 2, 5, 0};
  // Describes the changed image: level 2 of face 5. Slots 0 and 4 match it, and slot 1 differs
  // only in the face.
  gl_fbo_texture_update info{ctx, tex, 2, 5};
  _vorn_update_fbo_texture_attachment(3, &fb, &info);
  EXPECT_EQ(announced, 2);
  // The status returns to 0, so the earlier complete verdict can no longer be relied on.
  EXPECT_EQ(fb.CompletenessStatus, 0u);
  fb.Name = 0;  // window-system framebuffers have no texture attachments
  fb.CompletenessStatus = GL_FRAMEBUFFER_COMPLETE_EXT;
  // The attachments still match the changed image, so only the name 0 keeps the counter and the
  // status as they were.
  _vorn_update_fbo_texture_attachment(0, &fb, &info);
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(fb.CompletenessStatus, static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
}

}  // namespace

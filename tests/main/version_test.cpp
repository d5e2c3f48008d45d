// The GL version derived from the extension flags, at each level boundary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "main/errors.h"
#include "main/extensions.h"
#include "main/version.h"

namespace {

// What each desktop level adds, by row name (the flag-only features of 3.2
// and 3.3 are set directly).
const std::vector<const char *> gl30_names = {
    "GL_ARB_half_float_pixel",
    "GL_ARB_map_buffer_range",
    "GL_VORNX_texture_float",
    "GL_ARB_texture_rg",
    "GL_ARB_texture_compression_rgtc",
    "GL_APPLE_vertex_array_object",
    "GL_EXT_draw_buffers2",
    "GL_EXT_framebuffer_blit",
    "GL_EXT_framebuffer_multisample",
    "GL_EXT_framebuffer_object",
    "GL_EXT_framebuffer_sRGB",
    "GL_EXT_packed_depth_stencil",
    "GL_EXT_packed_float",
    "GL_EXT_texture_array",
    "GL_EXT_texture_integer",
    "GL_EXT_texture_shared_exponent",
    "GL_EXT_transform_feedback",
    "GL_NV_conditional_render",
};
const std::vector<const char *> gl31_names = {
    "GL_ARB_copy_buffer",           "GL_ARB_draw_instanced",   "GL_ARB_texture_buffer_object",
    "GL_ARB_uniform_buffer_object", "GL_NV_primitive_restart", "GL_ARB_texture_rectangle",
};
const std::vector<const char *> gl32_names = {
    "GL_ARB_depth_clamp",         "GL_ARB_draw_elements_base_vertex", "GL_ARB_fragment_coord_conventions",
    "GL_ARB_provoking_vertex",    "GL_ARB_seamless_cube_map",         "GL_ARB_sync",
    "GL_ARB_texture_multisample", "GL_ARB_vertex_array_bgra",
};
const std::vector<const char *> gl33_names = {
    "GL_ARB_blend_func_extended",        "GL_ARB_explicit_attrib_location", "GL_ARB_instanced_arrays",
    "GL_ARB_occlusion_query2",           "GL_ARB_sampler_objects",          "GL_ARB_texture_rgb10_a2ui",
    "GL_ARB_vertex_type_2_10_10_10_rev", "GL_ARB_texture_swizzle",
};

// Holds a context with just the fields that version derivation reads here: the API, two limits and
// the extension flags. Tests first switch features on through names() or up_to(), then derive the
// version, because the first result sticks.
struct version_context {
  std::unique_ptr<gl_context> ctx{new gl_context{}};
  explicit version_context(uint32_t api = API_OPENGL) {
    ctx->API = api;
    // The derivation also looks at these two limits. With 110 here a full 2.1 feature set drops to
    // 2.0, and with 15 vertex texture units a full 3.1 set drops to 3.0, so both start high enough
    // that the extension flags alone decide.
    ctx->Const.GLSLVersion = 120;
    ctx->Const.MaxVertexTextureImageUnits = 16;
    _vorn_reset_extension_flags(ctx.get());
  }
  // Runs before the unique_ptr member deletes the context, so the text can still be reached
  // through it. An incomplete embedded context has a null VersionString, which free() accepts.
  ~version_context() { free(ctx->VersionString); }
  gl_context *get() const { return ctx.get(); }

  void names(const std::vector<const char *> &list, bool state = true) const {
    // A failing ASSERT_TRUE leaves only this function. up_to() would carry on with its next list,
    // with the test already marked as failed and the bad name in the message.
    for (const char *name : list)
      ASSERT_TRUE(_vorn_set_extension_by_name(ctx.get(), name, state)) << name;
  }
  // Every feature of desktop levels up to and including major.minor.
  void up_to(unsigned major, unsigned minor) const {
    // Runs in parallel with levels[] below: entry i switches on what levels[i] adds, so both
    // arrays and the loop bound have to change together.
    void (*const sets[])(gl_context *) = {_vorn_enable_gl13_extensions, _vorn_enable_gl14_extensions,
                                          _vorn_enable_gl15_extensions, _vorn_enable_gl20_extensions,
                                          _vorn_enable_gl21_extensions};
    // Packs the version into one comparable number, 2.1 becoming 21. This orders correctly as long
    // as the minor number is a single digit.
    const unsigned level = major * 10 + minor;
    // The sets build on each other, so every level up to the requested one is applied. For 1.5 the
    // number is 15: the 13, 14 and 15 sets run and 20 and 21 are passed over. For 1.2 none runs
    // and the defaults remain.
    for (unsigned i = 0; i < 5; i++) {
      static const unsigned levels[] = {13, 14, 15, 20, 21};
      if (levels[i] <= level)
        sets[i](ctx.get());
    }
    // Separate ifs rather than a chain of else branches, because a level includes those under it:
    // 32 takes the 3.0, 3.1 and 3.2 lists and stops before 3.3.
    if (level >= 30)
      names(gl30_names);
    if (level >= 31)
      names(gl31_names);
    if (level >= 32) {
      names(gl32_names);
      ctx->Extensions.ARB_geometry_shader4 = 1;
    }
    if (level >= 33) {
      names(gl33_names);
      ctx->Extensions.ARB_shader_bit_encoding = 1;
    }
  }
  // Derives on demand, but a context that already has its version keeps it. Changes made after the
  // first call therefore don't show in the result.
  std::string version() const {
    _vorn_derive_gl_version(ctx.get());
    return std::to_string(ctx->VersionMajor) + "." + std::to_string(ctx->VersionMinor);
  }
};

TEST(GlVersion, EachLevelNeedsAllOfItsFeatures) {
  // Rows come mostly in pairs: a level with everything it needs, then the same level with one
  // thing taken away, which must fall back to the level beneath. The last row shows that levels
  // can't be skipped: with all the 3.3 features but no EXT_fog_coord, a 1.4 feature, the answer is
  // 1.3.
  const struct {
    const char *what;
    unsigned major, minor;  // features given
    void (*change)(gl_context *);
    const char *expected;
  } cases[] = {
      {"defaults only", 1, 2, nullptr, "1.2"},
      {"1.3", 1, 3, nullptr, "1.3"},
      {"1.3 without border clamp", 1, 3, [](gl_context *ctx) { ctx->Extensions.ARB_texture_border_clamp = 0; }, "1.2"},
      {"1.4", 1, 4, nullptr, "1.4"},
      {"1.4 without generate-mipmap", 1, 4, [](gl_context *ctx) { ctx->Extensions.SGIS_generate_mipmap = 0; }, "1.3"},
      {"1.5", 1, 5, nullptr, "1.5"},
      {"1.5 without buffer objects", 1, 5, [](gl_context *ctx) { ctx->Extensions.ARB_vertex_buffer_object = 0; },
       "1.4"},
      {"2.0", 2, 0, nullptr, "2.0"},
      {"2.0 with ATI separate stencil only", 2, 0,
       [](gl_context *ctx) {
         // Either stencil extension is enough for 2.0. This row trades one for the other and keeps
         // 2.0, while the next clears EXT_stencil_two_side without a replacement and drops to 1.5.
         ctx->Extensions.EXT_stencil_two_side = 0;
         ctx->Extensions.ATI_separate_stencil = 1;
       },
       "2.0"},
      {"2.0 without either stencil extension", 2, 0, [](gl_context *ctx) { ctx->Extensions.EXT_stencil_two_side = 0; },
       "1.5"},
      {"2.1", 2, 1, nullptr, "2.1"},
      {"2.1 with GLSL 1.10", 2, 1, [](gl_context *ctx) { ctx->Const.GLSLVersion = 110; }, "2.0"},
      {"3.0", 3, 0, nullptr, "3.0"},
      {"3.0 without float textures", 3, 0, [](gl_context *ctx) { ctx->Extensions.VORNX_texture_float = 0; }, "2.1"},
      {"3.1", 3, 1, nullptr, "3.1"},
      {"3.1 with 15 vertex texture units", 3, 1, [](gl_context *ctx) { ctx->Const.MaxVertexTextureImageUnits = 15; },
       "3.0"},
      {"3.2", 3, 2, nullptr, "3.2"},
      {"3.2 without its flag-only feature", 3, 2, [](gl_context *ctx) { ctx->Extensions.ARB_geometry_shader4 = 0; },
       "3.1"},
      {"3.3", 3, 3, nullptr, "3.3"},
      {"3.3 without its flag-only feature", 3, 3, [](gl_context *ctx) { ctx->Extensions.ARB_shader_bit_encoding = 0; },
       "3.2"},
      {"3.3 features without 1.4", 3, 3, [](gl_context *ctx) { ctx->Extensions.EXT_fog_coord = 0; }, "1.3"},
  };
  for (const auto &c : cases) {
    // Each row needs a new context, since a derived version isn't computed again.
    version_context v;
    v.up_to(c.major, c.minor);
    // The change has to follow up_to(), which could switch the same flag back on, and precede
    // version(), which fixes the result.
    if (c.change)
      c.change(v.get());
    EXPECT_EQ(v.version(), c.expected) << c.what;
  }
}

TEST(GlVersion, TextNamesTheVersionAndTheProduct) {
  version_context v;
  v.up_to(2, 1);
  _vorn_derive_gl_version(v.get());
  // Fatal on purpose: building a std::string from a null pointer in the next line would be
  // undefined.
  ASSERT_NE(v.ctx->VersionString, nullptr);
  EXPECT_EQ(std::string(v.ctx->VersionString), std::string("2.1 Vorn ") + VORN_PRODUCT_VERSION);
}

TEST(GlVersion, IsComputedOnce) {
  version_context v;
  _vorn_derive_gl_version(v.get());
  char *text = v.ctx->VersionString;
  v.up_to(2, 1);
  _vorn_derive_gl_version(v.get());
  // Compares the pointers, not the characters, as equal text could also come from a string built
  // anew.
  EXPECT_EQ(v.ctx->VersionString, text);
  // version() derives a third time, and the answer is still that of the default flags although the
  // context now has everything for 2.1.
  EXPECT_EQ(v.version(), "1.2");
}

TEST(GlVersion, EmbeddedApis) {
  // For embedded APIs a missing feature doesn't lead to a lower desktop version. Below the
  // smallest supported set there is no version text at all, only a message on stderr.
  const struct {
    uint32_t api;
    void (*setup)(gl_context *);
    const char *text;  // null: incomplete
    const char *problem;
  } cases[] = {
      {API_OPENGLES, [](gl_context *) {}, nullptr, "Incomplete OpenGL ES 1.0 support."},
      {API_OPENGLES, _vorn_enable_gl13_extensions, "OpenGL ES-CM 1.0 Vorn ", nullptr},
      {API_OPENGLES,
       [](gl_context *ctx) {
         _vorn_enable_gl13_extensions(ctx);
         _vorn_enable_gl14_extensions(ctx);
       },
       "OpenGL ES-CM 1.1 Vorn ", nullptr},
      {API_OPENGLES2, _vorn_enable_gl13_extensions, nullptr, "Incomplete OpenGL ES 2.0 support."},
      {API_OPENGLES2,
       [](gl_context *ctx) {
         // The 1.5 set isn't applied here, yet ES 2.0 is expected, so ES 2.0 must not come to
         // depend on it.
         _vorn_enable_gl13_extensions(ctx);
         _vorn_enable_gl14_extensions(ctx);
         _vorn_enable_gl20_extensions(ctx);
       },
       "OpenGL ES 2.0 Vorn ", nullptr},
  };
  for (const auto &c : cases) {
    version_context v(c.api);
    c.setup(v.get());
    // The capture spans just the derivation, so output from the setup can't be taken for its
    // message.
    testing::internal::CaptureStderr();
    _vorn_derive_gl_version(v.get());
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.text) {
      ASSERT_NE(v.ctx->VersionString, nullptr) << c.text;
      EXPECT_EQ(std::string(v.ctx->VersionString), std::string(c.text) + VORN_PRODUCT_VERSION);
      // A complete context must also be silent, not merely get the right text.
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(v.ctx->VersionString, nullptr);
      // Searches for the message instead of comparing it whole, so text around it doesn't matter.
      EXPECT_NE(err.find(c.problem), std::string::npos) << err;
    }
  }
}

}  // namespace

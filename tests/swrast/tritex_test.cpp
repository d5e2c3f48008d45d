// Textured triangle fast paths: which one the chooser takes for which
// state, the same pixels as the general path, the fixed-point texture
// environments, the power-of-two wrap and the GL_LESS depth path.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "main/texstate.h"
#include "swrast_fixture.h"
#include "texture_fixture.h"

namespace {

using swrast_test::rgba8;
using swrast_test::TestTexture;

// Draws a textured quad through the chooser and compares the function it took, the pixels or the
// depths with what the state should give. A test first calls texture(), which builds the image,
// binds it to unit 0 and derives the environment. It then adjusts hint, depth or filter state and
// invalidates the rasteriser, so that the next draw chooses again. Unit 0 holds a plain pointer
// into tex_, and the derived texture state is written by hand, so both are undone in TearDown.
class TexTriangleTest : public swrast_test::SpanFixture {
 protected:
  void SetUp() override {
    build(16);
    // Remembered so that TearDown can put it back: texture() points the unit at an object which
    // the fixture owns and the context does not.
    saved_ = ctx()->Texture.Unit[0]._Current;
    ctx()->Light.ShadeModel = GL_SMOOTH;
  }
  // The unit is restored before the base class tears down, so the context no longer refers to tex_
  // by then. tex_ itself is freed later, with the fixture object.
  void TearDown() override {
    ctx()->Texture.Unit[0]._Current = saved_;
    ctx()->Texture.Unit[0]._ReallyEnabled = 0;
    ctx()->Texture._EnabledUnits = ctx()->Texture._EnabledCoordUnits = 0;
    SpanFixture::TearDown();
  }

  // An 8x4 texture of the format whose texels are all different.
  void texture(gl_texel_format format, GLenum filter, GLenum env = GL_REPLACE) {
    const bool rgb = format == VORN_FORMAT_RGB888;
    std::vector<uint8_t> bytes(8 * 4 * (rgb ? 3 : 4));
    // The factor 29 is odd, so the values repeat only after 256 bytes. The larger image has 128
    // bytes, hence no two bytes are equal and a wrong texel or a swapped channel changes the
    // result. The first bytes are 7, 36, 65 and 94.
    for (size_t i = 0; i < bytes.size(); i++)
      bytes[i] = uint8_t(i * 29 + 7);
    // Assigning here destroys the texture of an earlier call, which the unit may still point at,
    // so the unit must be bound again below before anything is drawn.
    tex_ = std::make_unique<TestTexture>(GL_TEXTURE_2D);
    tex_->add_image(ctx(), 0, 0, 8, 4, 1, bytes, 0, rgb ? GL_RGB : GL_RGBA, format);
    tex_->filters(filter, filter);
    texels_ = bytes;
    gl_texture_unit_state &unit = ctx()->Texture.Unit[0];
    unit._Current = tex_->get();
    // These enable masks are derived state. The test sets them directly, so they must agree with
    // the target of the texture.
    unit._ReallyEnabled = 1u << TEXTURE_2D_INDEX;
    ctx()->Texture._EnabledUnits = ctx()->Texture._EnabledCoordUnits = 1;
    set_env(env);
  }
  // Needs a texture with a level 0 image, whose base format decides how the environment is
  // derived. The argument counts are read from the derived modes, so they come after the
  // derivation, and the invalidation comes last to make the next draw choose again.
  void set_env(GLenum env) {
    gl_texture_unit_state &unit = ctx()->Texture.Unit[0];
    unit.EnvMode = env;
    _vorn_derive_texenv_combine(ctx(), &unit._EnvMode, env, tex_->get()->Image[0][0]->_BaseFormat);
    swrast_test::count_classic_arguments(&unit._EnvMode);
    unit._CurrentCombine = &unit._EnvMode;
    _swrast_invalidate(ctx(), ~0u);
  }

  // Takes z from 0 to 1 and scales it to 16-bit depth, so 0.5 becomes 32767.5. With w and q at 1
  // there is no perspective, which lets affine and perspective paths be compared. The colour is
  // stored both as bytes and as floats, so a triangle function finds the same one in either form.
  sw_setup_vertex vertex(float x, float y, float s, float t, rgba8 c, float z = 0.5f) {
    sw_setup_vertex v{};
    v.attrib[0][0] = x, v.attrib[0][1] = y, v.attrib[0][2] = z * 65535.0f, v.attrib[0][3] = 1.0f;
    v.attrib[FRAG_ATTRIB_TEX0][0] = s, v.attrib[FRAG_ATTRIB_TEX0][1] = t, v.attrib[FRAG_ATTRIB_TEX0][3] = 1.0f;
    memcpy(v.color, c.data(), 4);
    for (int i = 0; i < 4; i++)
      v.attrib[FRAG_ATTRIB_COL0][i] = c[i] / 255.0f;
    return v;
  }

  // A quad of two triangles over 32x8 pixels mapping the texture once
  // (8x4 texels, so each texel covers 4x2 pixels); returns the triangle
  // function the chooser took.
  sw_triangle_func draw_quad(rgba8 color = {255, 255, 255, 255}, float z = 0.5f, float s0 = 0.0f) {
    // Raising s0 shifts the texture along s by that amount without changing its scale: s still
    // grows by 1 over the 32 pixels.
    const sw_setup_vertex a = vertex(0, 0, s0, 0, color, z), b = vertex(32, 0, s0 + 1, 0, color, z),
                          c = vertex(32, 8, s0 + 1, 1, color, z), d = vertex(0, 8, s0, 1, color, z);
    _swrast_draw_triangle(ctx(), &a, &b, &c);
    _swrast_draw_triangle(ctx(), &a, &c, &d);
    // Read after the draws, because the function is chosen when a triangle is drawn and not when
    // the state changes.
    return sw_->draw_triangle_fn;
  }
  // Calls the general triangle directly, past the chooser. The vertices equal those of draw_quad
  // with its default z and s0, so the two results can be compared pixel by pixel.
  void draw_quad_general(rgba8 color = {255, 255, 255, 255}) {
    const sw_setup_vertex a = vertex(0, 0, 0, 0, color), b = vertex(32, 0, 1, 0, color), c = vertex(32, 8, 1, 1, color),
                          d = vertex(0, 8, 0, 1, color);
    _swrast_tri_general(ctx(), &a, &b, &c);
    _swrast_tri_general(ctx(), &a, &c, &d);
  }

  // Row by row over the quad's 32x8 pixels, so entry i is pixel (i % 32, i / 32).
  std::vector<rgba8> pixels() {
    std::vector<rgba8> out;
    for (GLint y = 0; y < 8; y++)
      for (GLint x = 0; x < 32; x++)
        out.push_back(pixel(x, y));
    return out;
  }
  // Fills the whole buffer with one depth. 0xffff is the farthest value, against which the depths
  // used here pass GL_LESS.
  void build_depth(uint16_t value) {
    const std::vector<uint16_t> row(W, value);
    for (GLint y = 0; y < GLint(H); y++)
      depth_rb()->WriteRow(ctx(), depth_rb(), W, 0, y, row.data(), nullptr);
  }
  uint16_t depth(GLint x, GLint y) {
    uint16_t v = 0;
    depth_rb()->ReadRow(ctx(), depth_rb(), 1, x, y, &v);
    return v;
  }
  void clear_color() {
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++)
        set_pixel(x, y, {0, 0, 0, 0});
  }

  gl_texture_record *saved_ = nullptr;
  std::unique_ptr<TestTexture> tex_;
  // The bytes as texture() made them, kept for working out expected colours. Writing into the
  // image later does not update this copy.
  std::vector<uint8_t> texels_;
};

TEST_F(TexTriangleTest, ChooserTakesTheFastPathsOnlyWhenAllowed) {
  const struct {
    const char *name;
    gl_texel_format format;
    GLenum filter, env, hint;
    bool depth;
    sw_triangle_func want;
  } cases[] = {
      {"nearest RGB replace", VORN_FORMAT_RGB888, GL_NEAREST, GL_REPLACE, GL_FASTEST, false,
       _swrast_tri_textured_nearest_rgb},
      {"nearest RGB decal, GL_LESS", VORN_FORMAT_RGB888, GL_NEAREST, GL_DECAL, GL_FASTEST, true,
       _swrast_tri_textured_nearest_rgb_zless},
      {"nearest RGB modulate", VORN_FORMAT_RGB888, GL_NEAREST, GL_MODULATE, GL_FASTEST, false, affine_texture_triangle},
      {"linear RGB replace", VORN_FORMAT_RGB888, GL_LINEAR, GL_REPLACE, GL_FASTEST, false, affine_texture_triangle},
      {"nearest RGBA replace", VORN_FORMAT_RGBA8888, GL_NEAREST, GL_REPLACE, GL_FASTEST, false,
       affine_texture_triangle},
      {"perspective", VORN_FORMAT_RGBA8888, GL_LINEAR, GL_BLEND, GL_NICEST, false, persp_textured_triangle},
      {"combine", VORN_FORMAT_RGBA8888, GL_LINEAR, GL_COMBINE, GL_NICEST, false, _swrast_tri_general},
  };
  for (const auto &c : cases) {
    texture(c.format, c.filter);
    // Only the mode is replaced; the combine state stays as texture() derived it for GL_REPLACE.
    // That is enough here, since the test compares the chosen function and not the pixels.
    ctx()->Texture.Unit[0].EnvMode = c.env;
    ctx()->Hint.PerspectiveCorrection = c.hint;
    ctx()->Depth.Test = c.depth;
    ctx()->Depth.Func = GL_LESS;
    ctx()->Depth.Mask = GL_TRUE;
    _swrast_invalidate(ctx(), ~0u);
    EXPECT_EQ(draw_quad(), c.want) << c.name;
  }
  // A clamping wrap mode takes the general triangle.
  texture(VORN_FORMAT_RGB888, GL_NEAREST);
  tex_->wrap(GL_CLAMP_TO_EDGE, GL_REPEAT);
  ctx()->Depth.Test = false;
  _swrast_invalidate(ctx(), ~0u);
  EXPECT_EQ(draw_quad(), _swrast_tri_general);
}

// Each texel covers 4x2 pixels, so no pixel centre is near a texel edge
// and every path samples the same texels.
TEST_F(TexTriangleTest, FastPathsGiveTheGeneralPathsPixels) {
  const struct {
    const char *name;
    gl_texel_format format;
    GLenum env, hint;
    bool depth;
    // Replace cases use odd vertex colours to show which channels are ignored: RGBA takes all four
    // from the texture, RGB keeps the fragment's alpha. Modulate cases use white, which leaves a
    // texel unchanged in fixed point too: ((t + 1) * 255) >> 8 is t for 0 to 255.
    rgba8 color;
  } cases[] = {
      {"nearest RGB", VORN_FORMAT_RGB888, GL_REPLACE, GL_FASTEST, false, {255, 255, 255, 255}},
      {"nearest RGB, GL_LESS", VORN_FORMAT_RGB888, GL_DECAL, GL_FASTEST, true, {255, 255, 255, 255}},
      {"affine RGBA replace", VORN_FORMAT_RGBA8888, GL_REPLACE, GL_FASTEST, false, {10, 20, 30, 40}},
      {"affine RGB modulate", VORN_FORMAT_RGB888, GL_MODULATE, GL_FASTEST, false, {255, 255, 255, 255}},
      {"perspective RGBA modulate", VORN_FORMAT_RGBA8888, GL_MODULATE, GL_NICEST, false, {255, 255, 255, 255}},
      {"perspective RGB replace", VORN_FORMAT_RGB888, GL_REPLACE, GL_NICEST, false, {1, 2, 3, 200}},
  };
  for (const auto &c : cases) {
    texture(c.format, GL_NEAREST, c.env);
    ctx()->Hint.PerspectiveCorrection = c.hint;
    ctx()->Depth.Test = c.depth;
    ctx()->Depth.Func = GL_LESS;
    ctx()->Depth.Mask = GL_TRUE;
    _swrast_invalidate(ctx(), ~0u);
    clear_color();
    build_depth(0xffff);
    const sw_triangle_func fn = draw_quad(c.color);
    // If the chooser had fallen back to the general triangle, the comparison below would set it
    // against itself and could not fail.
    EXPECT_NE(fn, _swrast_tri_general) << c.name;
    const std::vector<rgba8> fast = pixels();
    clear_color();
    // The depths of the first draw must go as well. In the GL_LESS case they equal those of the
    // second one, so its fragments would all fail.
    build_depth(0xffff);
    draw_quad_general(c.color);
    const std::vector<rgba8> general = pixels();
    int wrong = 0;
    // The counter goes up only for a pixel that differs. The first three are printed and the rest
    // just counted, which keeps a broad failure readable.
    for (size_t i = 0; i < fast.size(); i++)
      if (fast[i] != general[i] && ++wrong < 4)
        ADD_FAILURE() << c.name << ": pixel " << i % 32 << "," << i / 32 << " fast " << int(fast[i][0]) << ","
                      << int(fast[i][1]) << "," << int(fast[i][2]) << "," << int(fast[i][3]) << " general "
                      << int(general[i][0]) << "," << int(general[i][1]) << "," << int(general[i][2]) << ","
                      << int(general[i][3]);
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST_F(TexTriangleTest, FixedPointEnvironments) {
  // One RGBA texel of (100, 200, 255, 128), flat colour (60, 120, 250, 90).
  const rgba8 f = {60, 120, 250, 90};
  // RGB888 takes linear filtering, so that the affine path (not the one
  // writing RGB straight to the buffer) runs.
  auto one_texel = [&](gl_texel_format format, GLenum env) {
    texture(format, format == VORN_FORMAT_RGB888 ? GL_LINEAR : GL_NEAREST, env);
    uint8_t *data = static_cast<uint8_t *>(tex_->get()->Image[0][0]->Data);
    for (int i = 0; i < 32; i++) {
      // The bytes run from the low address up: alpha, blue, green, red for RGBA8888 and blue,
      // green, red for RGB888. All 32 texels are made equal, so linear filtering returns the same
      // colour as nearest.
      const uint8_t rgba[4] = {128, 255, 200, 100}, rgb[3] = {255, 200, 100};
      if (format == VORN_FORMAT_RGBA8888)
        memcpy(data + i * 4, rgba, 4);
      else
        memcpy(data + i * 3, rgb, 3);
    }
    const float env_color[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    memcpy(ctx()->Texture.Unit[0].EnvColor, env_color, sizeof(env_color));
    ctx()->Hint.PerspectiveCorrection = GL_FASTEST;
    ctx()->Light.ShadeModel = GL_FLAT;
    _swrast_invalidate(ctx(), ~0u);
    clear_color();
    draw_quad(f);
    return pixel(5, 3);
  };
  const int t[4] = {100, 200, 255, 128};
  // The vertex colour with 11 fraction bits: 60 becomes 122880.
  auto F = [&](int c) { return int64_t(f[c]) << 11; };
  // The environment colour on the same scale, component * 255 * 2048: 0.5 gives 261120. Alpha has
  // no entry, as GL_BLEND treats alpha like modulate.
  const int64_t E[3] = {261120, 130560, 522240};
  const struct {
    GLenum env;
    gl_texel_format format;
    // The formulas repeat the fixed-point arithmetic exactly, so the results are compared without
    // a tolerance. The shift by 19 removes the 11 fraction bits and the 8 bits of the texel
    // factor, which runs from 1 to 256. Modulated red is (101 * 122880) >> 19 = 23.
    std::function<int(int)> want;
  } cases[] = {
      {GL_MODULATE, VORN_FORMAT_RGBA8888, [&](int c) { return int(((t[c] + 1) * F(c)) >> 19); }},
      {GL_ADD, VORN_FORMAT_RGBA8888,
       [&](int c) { return c < 3 ? std::min(255, f[c] + t[c]) : int(((t[3] + 1) * F(3)) >> 19); }},
      {GL_DECAL, VORN_FORMAT_RGBA8888,
       [&](int c) { return c < 3 ? int((F(c) * (255 - t[3]) + ((int64_t(t[3] + 1) * t[c]) << 11)) >> 19) : f[3]; }},
      {GL_BLEND, VORN_FORMAT_RGBA8888,
       [&](int c) {
         // The texel moves the colour from the fragment towards the environment colour. For red,
         // (155 * 122880 + 101 * 261120) >> 19 gives 86.
         return c < 3 ? int(((255 - t[c]) * F(c) + (t[c] + 1) * E[c]) >> 19) : int(((t[3] + 1) * F(3)) >> 19);
       }},
      {GL_REPLACE, VORN_FORMAT_RGB888, [&](int c) { return c < 3 ? t[c] : f[3]; }},  // keeps the alpha
      {GL_MODULATE, VORN_FORMAT_RGB888, [&](int c) { return c < 3 ? int(((t[c] + 1) * F(c)) >> 19) : f[3]; }},
  };
  for (const auto &c : cases) {
    const rgba8 got = one_texel(c.format, c.env);
    for (int ch = 0; ch < 4; ch++)
      EXPECT_EQ(int(got[ch]), c.want(ch)) << "env 0x" << std::hex << c.env << std::dec << " channel " << ch;
  }
  // Saturation and the ends of the modulate range.
  EXPECT_EQ(one_texel(VORN_FORMAT_RGBA8888, GL_ADD)[2], 255);
}

// Texture coordinate 1.0 under nearest filtering wraps to column 0.
TEST_F(TexTriangleTest, PowerOfTwoWrap) {
  texture(VORN_FORMAT_RGB888, GL_NEAREST, GL_REPLACE);
  ctx()->Hint.PerspectiveCorrection = GL_FASTEST;
  _swrast_invalidate(ctx(), ~0u);
  // Here s runs from 1 to 2, so column 8 must read as column 0, column 9 as column 1 and so on.
  // The image has to match the one drawn from 0 to 1.
  EXPECT_EQ(draw_quad({255, 255, 255, 255}, 0.5f, 1.0f), _swrast_tri_textured_nearest_rgb);
  const std::vector<rgba8> shifted = pixels();
  clear_color();
  draw_quad();
  EXPECT_EQ(pixels(), shifted);
  const uint8_t *p = &texels_[(0 * 8 + 0) * 3];
  // The first texel holds the bytes 7, 36, 65 in blue, green, red order, so the pixel is (65, 36,
  // 7) with the alpha of the white vertices.
  EXPECT_EQ(pixel(0, 0), (rgba8{p[2], p[1], p[0], 255}));
}

// Under GL_LINEAR the first pixel lies in the first half texel of both
// coordinates: it blends the last column with column 0 and the last row
// with row 0.
TEST_F(TexTriangleTest, LinearBlendsAcrossTheWrap) {
  // The two hints send the same quad through the affine and the perspective triangle, and both
  // must wrap the same way.
  for (GLenum hint : {GL_FASTEST, GL_NICEST}) {
    texture(VORN_FORMAT_RGBA8888, GL_LINEAR, GL_REPLACE);
    ctx()->Hint.PerspectiveCorrection = hint;
    _swrast_invalidate(ctx(), ~0u);
    clear_color();
    draw_quad();
    // Pixel (0, 0) samples s = 1/64 (0.125 texel), t = 1/16 (0.25 texel).
    auto red = [&](int i, int j) { return float(texels_[(size_t(j) * 8 + size_t(i)) * 4 + 3]); };
    // Texel centres lie at half texels, so the sample is at 0.125 - 0.5 = -0.375 in s and 0.25 -
    // 0.5 = -0.25 in t. Column -1 wraps to 7 and row -1 to 3; column 0 then weighs 0.625 and row 0
    // weighs 0.75.
    const float a = 0.625f, b = 0.75f;
    // Row 3 blends 106 and 62 to 78.5, row 0 blends 138 and 94 to 110.5, and the two give 102.5.
    // Without the wrap the result would be near 94, outside the tolerance of 2.
    const float top = red(7, 3) + a * (red(0, 3) - red(7, 3)), bottom = red(7, 0) + a * (red(0, 0) - red(7, 0));
    EXPECT_NEAR(float(pixel(0, 0)[0]), top + b * (bottom - top), 2.0f) << "hint 0x" << std::hex << hint;
  }
}

// Huge and non-finite texture coordinates wrap or give some texel, and
// never address outside the image (the sanitizers watch).
TEST_F(TexTriangleTest, ExtremeTextureCoordinates) {
  const struct {
    gl_texel_format format;
    GLenum filter, env, hint;
  } paths[] = {{VORN_FORMAT_RGB888, GL_NEAREST, GL_REPLACE, GL_FASTEST},
               {VORN_FORMAT_RGBA8888, GL_LINEAR, GL_MODULATE, GL_FASTEST},
               {VORN_FORMAT_RGBA8888, GL_LINEAR, GL_BLEND, GL_NICEST},
               {VORN_FORMAT_RGB888, GL_NEAREST, GL_ADD, GL_NICEST}};
  for (const auto &p : paths) {
    texture(p.format, p.filter, p.env);
    ctx()->Hint.PerspectiveCorrection = p.hint;
    _swrast_invalidate(ctx(), ~0u);
    // Near 1e9 neighbouring floats are 64 apart, so s0 + 1 equals s0 and the whole quad has a
    // single s. -3e9 lies beyond the 32-bit integer range even before it is scaled to texels. No
    // colours are checked, only that a fast path took the quad.
    for (float s0 :
         {1e9f, -3e9f, 1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
      EXPECT_NE(draw_quad({255, 255, 255, 255}, 0.5f, s0), _swrast_tri_general);
  }
}

// GL_LESS: a fragment at the stored depth writes neither colour nor depth.
TEST_F(TexTriangleTest, DepthPathFailsEqualDepths) {
  texture(VORN_FORMAT_RGB888, GL_NEAREST, GL_REPLACE);
  ctx()->Hint.PerspectiveCorrection = GL_FASTEST;
  ctx()->Depth.Test = true;
  ctx()->Depth.Func = GL_LESS;
  ctx()->Depth.Mask = GL_TRUE;
  _swrast_invalidate(ctx(), ~0u);
  build_depth(0xffff);
  clear_color();
  EXPECT_EQ(draw_quad({255, 255, 255, 255}, 0.25f), _swrast_tri_textured_nearest_rgb_zless);
  const uint16_t z = depth(3, 3);
  EXPECT_LT(z, 0xffff);
  const std::vector<rgba8> first = pixels();
  // Only the colour is cleared. The depths of the first draw stay, so the same quad now meets
  // equal values.
  clear_color();
  draw_quad({255, 255, 255, 255}, 0.25f);  // the same depths: all fail
  for (const rgba8 &p : pixels())
    EXPECT_EQ(p, (rgba8{0, 0, 0, 0}));
  EXPECT_EQ(depth(3, 3), z);
  draw_quad({255, 255, 255, 255}, 0.125f);  // nearer: all pass
  // The depth decides only whether a fragment passes, so the nearer quad, at about 8192 against
  // 16384, restores exactly the first image.
  EXPECT_EQ(pixels(), first);
  EXPECT_LT(depth(3, 3), z);
}

}  // namespace

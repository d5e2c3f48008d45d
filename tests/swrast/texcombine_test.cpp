// Texture application over spans: the classic environment modes through
// their derived combiner states, the combine modes and operands, the
// conversion back to bytes, several units in a chain, level-of-detail
// bias and clamping, swizzles and bump mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "main/texstate.h"
#include "swrast_fixture.h"
#include "texture_fixture.h"

namespace {

using swrast_test::rgba8;
using swrast_test::rgbaf;
using swrast_test::TestTexture;

// The byte a combiner result is stored as.
GLubyte stored(float x) {
  // The sign bit catches -0.0 as well as values below zero; both become 0.
  if (std::signbit(x))
    return 0;
  // The limit is 255/256. Below it the value is rounded, so 0.5 gives 127.5 and then 128, and
  // 0.996 gives 254. From the limit up the byte is 255, so 0.998 is 255 although 0.998 * 255 is
  // 254.49.
  if (x < 0.99609375f)
    return GLubyte(std::lround(x * 255.0f));
  return 255;
}

// A test binds a texture, selects a combiner record with classic or combine, then calls apply. The
// bind has to come before classic, which reads the base format from the image of the unit's
// current texture.
class TexCombineTest : public swrast_test::SpanFixture {
 protected:
  static constexpr GLuint N = 4;

  void SetUp() override {
    build();
    for (GLuint u = 0; u < 4; u++)
      saved_[u] = ctx()->Texture.Unit[u]._Current;
  }
  void TearDown() override {
    // The test textures are not counted objects: put the context's back.
    for (GLuint u = 0; u < 4; u++) {
      // The units must stop pointing at the test textures before the base TearDown takes the
      // context apart; textures_ itself is destroyed only later, with the fixture.
      ctx()->Texture.Unit[u]._Current = saved_[u];
      ctx()->Texture.Unit[u]._ReallyEnabled = 0;
    }
    SpanFixture::TearDown();
  }

  // A 1x1 float texture holding `texel` on unit u.
  TestTexture &bind(GLuint u, rgbaf texel) {
    // Held by pointer so that the returned reference and the unit's pointer survive the growth of
    // textures_.
    auto t = std::make_unique<TestTexture>(GL_TEXTURE_2D);
    t->add_float_image(ctx(), 0, 0, 1, 1, 1, [texel](int, int, int) { return texel; });
    t->filters(GL_NEAREST, GL_NEAREST);
    bind(u, *t);
    textures_.push_back(std::move(t));
    return *textures_.back();
  }
  // This overload does not take ownership. The texture has to outlive every apply that samples it.
  void bind(GLuint u, TestTexture &t) {
    gl_texture_unit_state &unit = ctx()->Texture.Unit[u];
    unit._Current = t.get();
    // One bit per target. A unit left at 0 counts as disabled, which UnitsChainAndReadEachOther
    // relies on for unit 3.
    unit._ReallyEnabled = 1u << TEXTURE_2D_INDEX;
    // Drops the sampler held for the unit, which may have been chosen for another texture.
    sw_->sample_fn[u] = nullptr;
  }

  // The classic mode's combiner state for the unit's texture.
  void classic(GLuint u, GLenum mode) {
    gl_texture_unit_state &unit = ctx()->Texture.Unit[u];
    unit.EnvMode = mode;
    _vorn_derive_texenv_combine(ctx(), &unit._EnvMode, mode, unit._Current->Image[0][0]->_BaseFormat);
    swrast_test::count_classic_arguments(&unit._EnvMode);
    // _CurrentCombine decides which record is in force: the derived _EnvMode here, the unit's own
    // Combine in combine(). Whichever of the two was called last wins.
    unit._CurrentCombine = &unit._EnvMode;
  }

  // Colour and alpha get the same mode, sources and shift. The returned reference is the live
  // record, so a test can change single fields afterwards and call apply again. The shift is a
  // power of two: 1 doubles the result, 2 multiplies it by four.
  gl_tex_combine_record &combine(GLuint u, GLenum mode, std::vector<GLenum> sources, GLuint shift = 0,
                                 GLenum env = GL_COMBINE) {
    gl_texture_unit_state &unit = ctx()->Texture.Unit[u];
    unit.EnvMode = env;
    gl_tex_combine_record &c = unit.Combine;
    // Clears sources and operands left by the previous case.
    c = {};
    c.ModeRGB = c.ModeA = mode;
    for (size_t j = 0; j < sources.size(); j++) {
      c.SourceRGB[j] = c.SourceA[j] = sources[j];
      c.OperandRGB[j] = GL_SRC_COLOR;
      c.OperandA[j] = GL_SRC_ALPHA;
    }
    // The counts follow the list, so a test that gives alpha another mode has to set _NumArgsA
    // too.
    c._NumArgsRGB = c._NumArgsA = GLuint(sources.size());
    c.ScaleShiftRGB = c.ScaleShiftA = shift;
    unit._CurrentCombine = &c;
    return c;
  }

  // Runs texturing over N fragments of colour `color`; returns fragment 0.
  rgba8 apply(rgba8 color, float q = 1.0f) {
    sw_span span = run(0, 0, N, color);
    sw_span_arrays *a = span.arrays;
    // Every unit gets coordinates and a lambda whether it is used or not. (0.5, 0.5) is the centre
    // of a 1x1 texture, so the wrap mode has no influence.
    for (GLuint i = 0; i < N; i++) {
      memcpy(a->color8[i], color.data(), 4);
      for (GLuint u = 0; u < 4; u++) {
        float *tc = a->attribs[FRAG_ATTRIB_TEX0 + u][i];
        tc[0] = 0.5f, tc[1] = 0.5f, tc[2] = 0.0f, tc[3] = q;
        a->lod[u][i] = lambda_;
      }
    }
    // The lambdas are stored in any case, but the span only declares them when with_lambda_ is
    // set.
    span.array_flags = SW_RGBA | (with_lambda_ ? SW_LAMBDA : 0);
    reset_color_type();
    _swrast_texture_env_span(ctx(), &span);
    rgba8 out;
    memcpy(out.data(), a->color8[0], 4);
    // All N fragments had the same input, so any difference means that fragments were mixed up.
    for (GLuint i = 1; i < N; i++)
      EXPECT_EQ(memcmp(a->color8[i], out.data(), 4), 0) << "fragment " << i;
    return out;
  }

  void expect_color(rgba8 got, rgbaf want, const std::string &what) {
    // One byte of slack, since the expected value is computed in floats without the rounding of
    // the code under test.
    for (int c = 0; c < 4; c++)
      EXPECT_NEAR(int(got[c]), int(stored(want[c])), 1) << what << " channel " << c;
  }

  gl_texture_record *saved_[4] = {};
  std::vector<std::unique_ptr<TestTexture>> textures_;
  float lambda_ = 0.0f;
  bool with_lambda_ = false;
};

// Traced for red, with f = 200/255 = 0.784 and t = 0.5: modulate gives 0.392, decal with texture
// alpha 0.5 gives 0.392 + 0.25 = 0.642, and blend with environment 0.2 gives 0.392 + 0.1 = 0.492.
// In GL_ADD, blue reaches 1.196 and is held at 1.
TEST_F(TexCombineTest, ClassicModes) {
  const rgbaf t = {0.5f, 0.25f, 1.0f, 0.5f};
  const rgba8 f8 = {200, 100, 50, 255};
  const rgbaf f = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1.0f};
  const rgbaf env = {0.2f, 0.4f, 0.6f, 0.8f};
  const struct {
    GLenum mode;
    std::function<float(int)> want;
  } cases[] = {
      {GL_REPLACE, [&](int c) { return t[c]; }},
      {GL_MODULATE, [&](int c) { return f[c] * t[c]; }},
      {GL_DECAL, [&](int c) { return c < 3 ? f[c] * (1 - t[3]) + t[c] * t[3] : f[3]; }},
      {GL_BLEND, [&](int c) { return c < 3 ? f[c] * (1 - t[c]) + env[c] * t[c] : f[3] * t[3]; }},
      {GL_ADD, [&](int c) { return c < 3 ? std::min(f[c] + t[c], 1.0f) : f[3] * t[3]; }},
  };
  bind(0, t);
  memcpy(ctx()->Texture.Unit[0].EnvColor, env.data(), sizeof(env));
  for (const auto &c : cases) {
    classic(0, c.mode);
    expect_color(apply(f8), {c.want(0), c.want(1), c.want(2), c.want(3)}, "mode " + std::to_string(c.mode));
  }
}

TEST_F(TexCombineTest, CombineModes) {
  // a0 texture, a1 previous (the fragment colour), a2 constant, a3 primary.
  const rgbaf t = {0.5f, 0.25f, 0.75f, 0.5f};
  // 153, 51, 204 and 102 are exactly 0.6, 0.2, 0.8 and 0.4 of 255, so f below has no rounding
  // error of its own.
  const rgba8 f8 = {153, 51, 204, 102};
  const rgbaf f = {0.6f, 0.2f, 0.8f, 0.4f};
  const rgbaf env = {0.2f, 0.4f, 0.6f, 0.8f};
  // Set by hand because the combiner records are written directly; the four-argument cases read
  // GL_PRIMARY_COLOR.
  sw_->combine_reads_primary = 1;
  // Red has a0 = 0.5, a1 = 0.6, a2 = 0.2 and a3 = 0.6. GL_SUBTRACT with shift 2 gives (0.5 - 0.6)
  // * 4 = -0.4, stored as 0, while green gives (0.25 - 0.2) * 4 = 0.2, or 51. GL_ADD under
  // GL_COMBINE4_NV gives 0.3 + 0.12 = 0.42, or 107.
  const struct {
    GLenum mode;
    GLuint args, shift;
    GLenum env_mode;
    std::function<float(float, float, float, float)> want;
  } cases[] = {
      {GL_REPLACE, 1, 0, GL_COMBINE, [](float a0, float, float, float) { return a0; }},
      {GL_MODULATE, 2, 1, GL_COMBINE, [](float a0, float a1, float, float) { return a0 * a1 * 2; }},
      {GL_ADD, 2, 0, GL_COMBINE, [](float a0, float a1, float, float) { return a0 + a1; }},
      {GL_ADD_SIGNED, 2, 0, GL_COMBINE, [](float a0, float a1, float, float) { return a0 + a1 - 0.5f; }},
      {GL_INTERPOLATE, 3, 0, GL_COMBINE, [](float a0, float a1, float a2, float) { return a0 * a2 + a1 * (1 - a2); }},
      {GL_SUBTRACT, 2, 2, GL_COMBINE, [](float a0, float a1, float, float) { return (a0 - a1) * 4; }},
      {GL_MODULATE_ADD_ATI, 3, 0, GL_COMBINE, [](float a0, float a1, float a2, float) { return a0 * a2 + a1; }},
      {GL_MODULATE_SIGNED_ADD_ATI, 3, 0, GL_COMBINE,
       [](float a0, float a1, float a2, float) { return a0 * a2 + a1 - 0.5f; }},
      {GL_MODULATE_SUBTRACT_ATI, 3, 0, GL_COMBINE, [](float a0, float a1, float a2, float) { return a0 * a2 - a1; }},
      {GL_ADD, 4, 0, GL_COMBINE4_NV, [](float a0, float a1, float a2, float a3) { return a0 * a1 + a2 * a3; }},
      {GL_ADD_SIGNED, 4, 1, GL_COMBINE4_NV,
       [](float a0, float a1, float a2, float a3) { return (a0 * a1 + a2 * a3 - 0.5f) * 2; }},
  };
  bind(0, t);
  memcpy(ctx()->Texture.Unit[0].EnvColor, env.data(), sizeof(env));
  const std::vector<GLenum> all = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT, GL_PRIMARY_COLOR};
  for (const auto &c : cases) {
    combine(0, c.mode, std::vector<GLenum>(all.begin(), all.begin() + c.args), c.shift, c.env_mode);
    rgbaf want;
    // With a single unit, the previous colour and the primary colour are both the incoming
    // fragment, so f is passed twice.
    for (int ch = 0; ch < 4; ch++)
      want[ch] = c.want(t[ch], f[ch], env[ch], f[ch]);
    expect_color(apply(f8), want, "mode " + std::to_string(c.mode) + " env " + std::to_string(c.env_mode));
  }
}

TEST_F(TexCombineTest, OperandsAndConstantSources) {
  const rgbaf t = {0.2f, 0.4f, 0.6f, 0.3f};
  bind(0, t);
  // 1 - texture colour times the texture's alpha; alpha 1 - At times one.
  gl_tex_combine_record &c = combine(0, GL_MODULATE, {GL_TEXTURE, GL_TEXTURE});
  // Red becomes (1 - 0.2) * 0.3 = 0.24. The two arguments read the same texel and differ only in
  // their operands.
  c.OperandRGB[0] = GL_ONE_MINUS_SRC_COLOR;
  c.OperandRGB[1] = GL_SRC_ALPHA;
  c.OperandA[0] = GL_ONE_MINUS_SRC_ALPHA;
  c.SourceA[1] = GL_ONE;
  // No argument reads the fragment colour, so the 9s would show up only if a source were mistaken.
  expect_color(apply({9, 9, 9, 9}), {0.8f * 0.3f, 0.6f * 0.3f, 0.4f * 0.3f, 0.7f}, "operands");
  c.OperandRGB[1] = GL_ONE_MINUS_SRC_ALPHA;
  c.SourceA[1] = GL_ZERO;
  expect_color(apply({9, 9, 9, 9}), {0.8f * 0.7f, 0.6f * 0.7f, 0.4f * 0.7f, 0.0f}, "one minus alpha, zero");
}

TEST_F(TexCombineTest, ResultsAreStoredAsBytes) {
  bind(0, {0.5f, 0.5f, 0.5f, 0.5f});
  // The edge case of the combiner: a texel 0.5 and colour 0.6 doubled.
  combine(0, GL_MODULATE, {GL_TEXTURE, GL_PREVIOUS}, 1);
  // 0.5 * 0.6 * 2 is 0.6 again, so the byte has to come back unchanged; the comparison is exact
  // here, not within one.
  EXPECT_EQ(apply({153, 153, 153, 153}), (rgba8{153, 153, 153, 153}));
  const struct {
    rgbaf value;
    rgba8 want;
  } cases[] = {{{1.3f, -0.2f, 0.998f, 0.996f}, {255, 0, 255, 254}}, {{0.5f, 0.0f, -0.0f, 1.0f}, {128, 0, 0, 255}}};
  for (const auto &c : cases) {
    memcpy(ctx()->Texture.Unit[0].EnvColor, c.value.data(), sizeof(c.value));
    // Replacing with the constant leaves only the conversion to bytes under test. The constant is
    // not limited to 0..1, so 1.3 and -0.2 reach it as they are.
    combine(0, GL_REPLACE, {GL_CONSTANT});
    EXPECT_EQ(apply({1, 2, 3, 4}), c.want);
  }
}

// The dot product is 4 times the sum of (a - 0.5) * (b - 0.5) over red, green and blue. Red 1
// gives 4 * 0.25 = 1, and red 0 gives the same, because both factors are negative.
TEST_F(TexCombineTest, DotProducts) {
  bind(0, {0, 0, 0, 0});
  gl_texture_unit_state &unit = ctx()->Texture.Unit[0];
  const struct {
    GLenum mode;
    GLuint shift;
    rgbaf arg;
    rgba8 want;
  } cases[] = {
      {GL_DOT3_RGBA, 0, {1, 0.5f, 0.5f, 0.3f}, {255, 255, 255, 255}},
      {GL_DOT3_RGB, 1, {0.75f, 0.5f, 0.5f, 0.2f}, {64, 64, 64, 51}},
      {GL_DOT3_RGB_EXT, 1, {0.75f, 0.5f, 0.5f, 0.2f}, {128, 128, 128, 51}},
      {GL_DOT3_RGBA_EXT, 0, {0.0f, 0.5f, 0.5f, 0.2f}, {255, 255, 255, 255}},
  };
  for (const auto &c : cases) {
    memcpy(unit.EnvColor, c.arg.data(), sizeof(c.arg));
    gl_tex_combine_record &cmb = combine(0, c.mode, {GL_CONSTANT, GL_CONSTANT}, c.shift);
    // Alpha is set to copy the constant, 0.2 or 51. In the RGBA modes the dot product overrides
    // it: the first case would otherwise store about 77 instead of 255.
    cmb.ModeA = GL_REPLACE;
    cmb._NumArgsA = 1;
    cmb.ScaleShiftA = 0;
    EXPECT_EQ(apply({9, 9, 9, 9}), c.want) << "mode " << c.mode;
  }
}

TEST_F(TexCombineTest, UnitsChainAndReadEachOther) {
  bind(0, {0.5f, 0.5f, 0.5f, 1.0f});
  bind(1, {0.25f, 0.5f, 1.0f, 0.5f});
  classic(0, GL_MODULATE);
  classic(1, GL_ADD);
  // Unit 1 adds to unit 0's result after its conversion to bytes.
  const GLubyte m = stored(200 / 255.0f * 0.5f);
  const float prev = m / 255.0f;
  expect_color(apply({200, 200, 200, 200}),
               {std::min(prev + 0.25f, 1.0f), std::min(prev + 0.5f, 1.0f), 1.0f, 200 / 255.0f * 0.5f}, "chain");
  // A unit reading another unit's texels and the primary colour.
  sw_->combine_reads_primary = 1;
  // Unit 0 still halves the colour, but unit 1 multiplies its texel by the primary colour. Reading
  // the previous colour instead would leave a quarter.
  combine(1, GL_MODULATE, {GL_TEXTURE0, GL_PRIMARY_COLOR});
  expect_color(apply({200, 100, 50, 255}), {0.5f * 200 / 255, 0.5f * 100 / 255, 0.5f * 50 / 255, 1.0f}, "texture0");
  // Naming a disabled unit leaves the colours as unit 0 left them.
  combine(1, GL_REPLACE, {GL_TEXTURE3});
  EXPECT_EQ(apply({200, 100, 50, 255}), (rgba8{100, 50, 25, 255}));
}

// The packed value holds three bits per output channel, red in the lowest: 0 to 3 pick a texel
// channel, 4 gives zero and 5 gives one.
TEST_F(TexCombineTest, Swizzle) {
  TestTexture &t = bind(0, {0.1f, 0.2f, 0.3f, 0.4f});
  classic(0, GL_REPLACE);
  // (A, ONE, ZERO, R)
  t->_PackedSwizzle = 3u | (5u << 3) | (4u << 6) | (0u << 9);
  expect_color(apply({9, 9, 9, 9}), {0.4f, 1.0f, 0.0f, 0.1f}, "swizzle");
}

// A mipmapped texture whose level L is red (L + 1) / 8: the bias and the
// level-of-detail limits move the level sampled.
TEST_F(TexCombineTest, LevelOfDetailBiasAndClamp) {
  TestTexture t(GL_TEXTURE_2D);
  for (int level = 0, size = 8; level < 4; level++, size /= 2)
    t.add_float_image(ctx(), 0, level, size, size, 1, [level](int, int, int) {
      return rgbaf{float(level + 1) / 8.0f, 0, 0, 1};
    });
  t.filters(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST);
  bind(0, t);
  classic(0, GL_REPLACE);
  with_lambda_ = true;
  // The biases of texture and unit add to lambda: 0.2 + 1.0 + 0.5 = 1.7, nearest level 2, and 1.2
  // - 0.5 = 0.7, level 1. A LodMin of 2 lifts 0.2 to level 2, while -1000 sets no practical limit.
  const struct {
    float lod_min, tex_bias, unit_bias, lambda;
    int level;
  } cases[] = {
      {-1000, 0, 0, 0.2f, 0},       {2, 0, 0, 0.2f, 2},
      {-1000, 1.0f, 0.5f, 0.2f, 2}, {-1000, 100.0f, 0, 0.2f, 3},  // a large bias stops at the last level
      {-1000, -0.5f, 0, 1.2f, 1},
  };
  for (const auto &c : cases) {
    t->LodMin = c.lod_min;
    t->LodBias = c.tex_bias;
    ctx()->Texture.Unit[0].LodBias = c.unit_bias;
    lambda_ = c.lambda;
    EXPECT_EQ(apply({9, 9, 9, 9})[0], stored(float(c.level + 1) / 8.0f)) << "lambda " << c.lambda;
  }
  // Without level-of-detail values in the span nothing is adjusted.
  with_lambda_ = false;
  // If this limit were applied the result would be level 2, red 3/8; the expected 1/8 is level 0.
  t->LodMin = 2;
  lambda_ = 0.2f;
  EXPECT_EQ(apply({9, 9, 9, 9})[0], stored(1.0f / 8.0f));
}

// The bump texel (0.1, 0.2) goes through the identity matrix, is divided by q = 2 and is added to
// unit 1's coordinates: 0.5 + 0.05 = 0.55 and 0.5 + 0.1 = 0.6.
TEST_F(TexCombineTest, BumpUnitPerturbsTheTargetCoordinates) {
  bind(0, {0.1f, 0.2f, 0, 0});
  bind(1, {0.5f, 0.5f, 0.5f, 0.5f});
  gl_texture_unit_state &bump = ctx()->Texture.Unit[0];
  combine(0, GL_BUMP_ENVMAP_ATI, {GL_TEXTURE});
  bump.BumpTarget = GL_TEXTURE1;
  const float identity[4] = {1, 0, 0, 1};
  memcpy(bump.RotMatrix, identity, sizeof(identity));
  classic(1, GL_REPLACE);
  const rgba8 got = apply({9, 9, 9, 9}, 2.0f);
  // The changed coordinates stay in the shared span arrays after apply returns, so they can be
  // read back here.
  const float(*tc)[4] = sw_->span_arrays->attribs[FRAG_ATTRIB_TEX0 + 1];
  EXPECT_NEAR(tc[0][0], 0.5f + 0.1f / 2, 1e-6f);
  EXPECT_NEAR(tc[0][1], 0.5f + 0.2f / 2, 1e-6f);
  // The bump unit leaves the colour to the units after it.
  EXPECT_EQ(got, (rgba8{128, 128, 128, 128}));
}

}  // namespace

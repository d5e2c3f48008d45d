// Texture sampling on small textures with known texels: every wrap mode
// under nearest and linear filtering, the border texel, mipmap level
// selection and the minified/magnified split, cube faces, rectangle and
// array targets, depth comparison and the sampler each texture gets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "swrast_fixture.h"
#include "texture_fixture.h"

namespace {

using swrast_test::index_texel;
using swrast_test::rgbaf;
using swrast_test::TestTexture;

constexpr float kBorder = 0.9f;  // red of the test textures' border colour

class TexFilterTest : public swrast_test::SpanFixture {
 protected:
  void SetUp() override { build(); }

  // A 1D texture of width n whose texel i has red (i + 1) / 16.
  std::unique_ptr<TestTexture> texture_1d(int n) {
    // The red value names the texel, so a result tells which index was fetched. Filters and wrap
    // modes are left for the test to set.
    auto t = std::make_unique<TestTexture>(GL_TEXTURE_1D);
    t->add_float_image(ctx(), 0, 0, n, 1, 1, index_texel);
    return t;
  }
};

// The tolerance covers float error in the blend weights and is far below the 1/16 step between
// neighbouring texels.
void expect_texel(const rgbaf &got, const rgbaf &want, const std::string &what) {
  for (int c = 0; c < 4; c++)
    EXPECT_NEAR(got[c], want[c], 1e-5f) << what << " channel " << c;
}

// Index -1 stands for the border texel.
float red_of_index(int i) { return i < 0 ? kBorder : float(i + 1) / 16.0f; }

TEST_F(TexFilterTest, NearestWrapModes) {
  const struct {
    GLenum wrap;
    int n;
    float s;
    int index;
  } cases[] = {
      {GL_REPEAT, 3, -0.1f, 2},
      {GL_REPEAT, 3, 1.0f, 0},
      {GL_REPEAT, 3, -2000.4f, 1},
      {GL_REPEAT, 4, 1.0f, 0},
      {GL_REPEAT, 4, 0.999f, 3},
      {GL_REPEAT, 4, -0.25f, 3},
      {GL_CLAMP, 4, -1.0f, 0},
      {GL_CLAMP, 4, 1.5f, 3},
      {GL_CLAMP, 4, 0.3f, 1},
      {GL_CLAMP_TO_EDGE, 4, 0.1f, 0},
      {GL_CLAMP_TO_EDGE, 4, 0.95f, 3},
      {GL_CLAMP_TO_BORDER, 4, -0.125f, -1},
      {GL_CLAMP_TO_BORDER, 4, 1.125f, -1},
      {GL_CLAMP_TO_BORDER, 4, 1.1f, -1},
      {GL_CLAMP_TO_BORDER, 4, 0.0f, 0},
      {GL_CLAMP_TO_BORDER, 4, 0.99f, 3},
      {GL_MIRRORED_REPEAT, 4, 1.25f, 3},
      {GL_MIRRORED_REPEAT, 4, 0.25f, 1},
      {GL_MIRRORED_REPEAT, 4, -0.25f, 1},
      {GL_MIRRORED_REPEAT, 4, 2.1f, 0},
      {GL_MIRROR_CLAMP_EXT, 4, -0.3f, 1},
      {GL_MIRROR_CLAMP_EXT, 4, -2.0f, 3},
      {GL_MIRROR_CLAMP_TO_EDGE_EXT, 4, -0.05f, 0},
      {GL_MIRROR_CLAMP_TO_EDGE_EXT, 4, -0.97f, 3},
      {GL_MIRROR_CLAMP_TO_BORDER_EXT, 4, -1.2f, -1},
      {GL_MIRROR_CLAMP_TO_BORDER_EXT, 4, -0.6f, 2},
  };
  for (const auto &c : cases) {
    auto t = texture_1d(c.n);
    t->filters(GL_NEAREST, GL_NEAREST);
    t->wrap(c.wrap);
    const rgbaf got = t->sample1(ctx(), {c.s, 0, 0, 1});
    // The border's 0.9 is no multiple of 1/16, so it cannot be mistaken for a texel.
    EXPECT_NEAR(got[0], red_of_index(c.index), 1e-6f)
        << "wrap 0x" << std::hex << c.wrap << std::dec << " n " << c.n << " s " << c.s;
  }
}

// Linear filtering samples at u = s * n - 0.5, blending floor(u) and the texel after it by the
// fraction w. With n = 4, s = 0.3 gives u = 0.7: texels 0 and 1, weight 0.7. At s = 0 u is -0.5,
// and the wrap mode decides what index -1 means: the border for GL_CLAMP, texel 0 for the edge
// mode, texel 3 for GL_REPEAT.
TEST_F(TexFilterTest, LinearWrapModes) {
  const struct {
    GLenum wrap;
    int n;
    float s;
    int i0, i1;
    float w;
  } cases[] = {
      {GL_CLAMP, 4, 0.0f, -1, 0, 0.5f},         // border and texel 0
      {GL_CLAMP, 4, 1.0f, 3, -1, 0.5f},         // texel 3 and border
      {GL_CLAMP_TO_EDGE, 4, 0.0f, 0, 0, 0.5f},  // both texel 0
      {GL_CLAMP_TO_EDGE, 4, 1.0f, 3, 3, 0.5f},
      {GL_REPEAT, 4, 0.0f, 3, 0, 0.5f},  // last and first column
      {GL_REPEAT, 3, 0.0f, 2, 0, 0.5f},  // not a power of two
      {GL_REPEAT, 4, 0.375f, 1, 2, 0.0f},
      {GL_REPEAT, 4, 0.3f, 0, 1, 0.7f},
      {GL_CLAMP_TO_BORDER, 4, 1.5f, -1, -1, 0.0f},
      {GL_CLAMP_TO_BORDER, 4, -0.125f, -1, 0, 0.0f},
      {GL_MIRRORED_REPEAT, 4, 1.25f, 2, 3, 0.5f},
      {GL_MIRROR_CLAMP_EXT, 4, -0.3f, 0, 1, 0.7f},
      {GL_MIRROR_CLAMP_TO_EDGE_EXT, 4, -1.0f, 3, 3, 0.5f},
      {GL_MIRROR_CLAMP_TO_BORDER_EXT, 4, -2.0f, -1, -1, 0.0f},
  };
  for (const auto &c : cases) {
    auto t = texture_1d(c.n);
    t->filters(GL_LINEAR, GL_LINEAR);
    t->wrap(c.wrap);
    // The border takes part in the blend like a texel: indices -1 and 0 with w = 0.5 give (0.9 +
    // 0.0625) / 2 = 0.48125.
    const float want = red_of_index(c.i0) + c.w * (red_of_index(c.i1) - red_of_index(c.i0));
    const rgbaf got = t->sample1(ctx(), {c.s, 0, 0, 1});
    EXPECT_NEAR(got[0], want, 1e-5f) << "wrap 0x" << std::hex << c.wrap << std::dec << " n " << c.n << " s " << c.s;
  }
}

TEST_F(TexFilterTest, BorderTexelFollowsTheBaseFormat) {
  // A luminance image takes the border's red for all three colour channels and has alpha 1, while
  // an RGBA image uses the four border values as they are.
  const struct {
    GLint internal;
    gl_texel_format format;
    rgbaf want;
  } cases[] = {
      {GL_LUMINANCE, VORN_FORMAT_LUMINANCE_FLOAT32, {0.9f, 0.9f, 0.9f, 1.0f}},
      {GL_RGBA, VORN_FORMAT_RGBA_FLOAT32, {0.9f, 0.8f, 0.7f, 0.6f}},
  };
  for (const auto &c : cases) {
    TestTexture t(GL_TEXTURE_2D);
    t.add_float_image(ctx(), 0, 0, 2, 2, 1, index_texel, 0, c.internal, c.format);
    t.filters(GL_NEAREST, GL_NEAREST);
    t.wrap(GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER);
    // Only s lies outside the image; a single coordinate out of range is enough for the border
    // texel.
    expect_texel(t.sample1(ctx(), {-0.5f, 0.5f, 0, 1}), c.want, "border");
  }
  // An image with a border of its own samples it with GL_CLAMP.
  TestTexture t(GL_TEXTURE_1D);
  // Six texels with a border of one leave four inside. At s = 0 the sample falls halfway between
  // the image's border texel, red 1/16, and the first inner one, 2/16. The border colour 0.9 plays
  // no part.
  t.add_float_image(ctx(), 0, 0, 6, 1, 1, index_texel, 1);
  t.filters(GL_LINEAR, GL_LINEAR);
  t.wrap(GL_CLAMP);
  EXPECT_NEAR(t.sample1(ctx(), {0.0f, 0, 0, 1})[0], (1.0f / 16 + 2.0f / 16) / 2, 1e-6f);
}

TEST_F(TexFilterTest, TwoAndThreeDimensionalTexels) {
  TestTexture t2(GL_TEXTURE_2D);
  t2.add_float_image(ctx(), 0, 0, 4, 4, 1, index_texel);
  t2.filters(GL_NEAREST, GL_NEAREST);
  // 0.6 * 4 = 2.4 picks column 2 and 0.1 * 4 = 0.4 picks row 0.
  expect_texel(t2.sample1(ctx(), {0.6f, 0.1f, 0, 1}), index_texel(2, 0, 0), "2D nearest");
  t2.filters(GL_LINEAR, GL_LINEAR);
  // 0.25 * 4 - 0.5 = 0.5 lies midway between texels 0 and 1, so red is (1 + 2) / 2 / 16. At
  // coordinate 0 the pair is 3 and 0 and gives (4 + 1) / 2 / 16.
  expect_texel(t2.sample1(ctx(), {0.25f, 0.25f, 0, 1}), {1.5f / 16, 1.5f / 16, 1.0f / 16, 1.0f}, "2D linear");
  // The repeating power-of-two path blends across the wrap.
  expect_texel(t2.sample1(ctx(), {0.0f, 0.0f, 0, 1}), {2.5f / 16, 2.5f / 16, 1.0f / 16, 1.0f}, "2D linear wrap");
  // Interior coordinates give the same texels through the general path.
  const std::vector<rgbaf> coords = {{0.3f, 0.4f, 0, 1}, {0.51f, 0.77f, 0, 1}, {0.2f, 0.6f, 0, 1}};
  const std::vector<rgbaf> fast = t2.sample(ctx(), coords);
  // Changing the wrap mode is what leaves the repeating shortcut. The chosen coordinates all lie
  // at least half a texel from the edges, so both modes have to blend the same four texels.
  t2.wrap(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  const std::vector<rgbaf> general = t2.sample(ctx(), coords);
  for (size_t i = 0; i < coords.size(); i++)
    expect_texel(fast[i], general[i], "fast bilinear");

  TestTexture t3(GL_TEXTURE_3D);
  t3.add_float_image(ctx(), 0, 0, 4, 4, 4, index_texel);
  t3.filters(GL_NEAREST, GL_NEAREST);
  expect_texel(t3.sample1(ctx(), {0.6f, 0.1f, 0.9f, 1}), index_texel(2, 0, 3), "3D nearest");
  t3.filters(GL_LINEAR, GL_LINEAR);
  // Each axis is halfway between two texels: u is 0.5, 1.5 and 2.5, hence 1.5, 2.5 and 3.5
  // sixteenths.
  expect_texel(t3.sample1(ctx(), {0.25f, 0.5f, 0.75f, 1}), {1.5f / 16, 2.5f / 16, 3.5f / 16, 1.0f}, "3D linear");
}

// The 8-bit fast samplers read the same texels as the fetch hooks.
TEST_F(TexFilterTest, FastNearestSamplersMatchTheFetchPath) {
  for (const gl_texel_format format : {VORN_FORMAT_RGB888, VORN_FORMAT_RGBA8888}) {
    const int bpp = format == VORN_FORMAT_RGB888 ? 3 : 4;
    std::vector<uint8_t> bytes(8 * 4 * size_t(bpp));
    // 37 is odd, so i * 37 + 11 does not repeat modulo 256 within the 96 or 128 bytes of the
    // image. A texel or channel fetched from the wrong place gives a different value.
    for (size_t i = 0; i < bytes.size(); i++)
      bytes[i] = uint8_t(i * 37 + 11);
    TestTexture t(GL_TEXTURE_2D);
    t.add_image(ctx(), 0, 0, 8, 4, 1, bytes, 0, format == VORN_FORMAT_RGB888 ? GL_RGB : GL_RGBA, format);
    t.filters(GL_NEAREST, GL_NEAREST);
    // Asserts the choice first. If the chooser returned the general sampler, the comparison below
    // would only compare that function with itself.
    const sw_sample_func fn = _swrast_choose_texture_sample_func(ctx(), t.get());
    EXPECT_EQ(fn, format == VORN_FORMAT_RGB888 ? _swrast_sample_2d_nearest_repeat_rgb
                                               : _swrast_sample_2d_nearest_repeat_rgba);
    std::vector<rgbaf> coords;
    // s runs from -1.3 to just under 1.6 while t falls from 3.0 to about 0.1, so the repeat is
    // tested over several periods and for negative s.
    for (float s = -1.3f; s < 1.6f; s += 0.07f)
      coords.push_back({s, 1.7f - s, 0, 1});
    const std::vector<rgbaf> fast = t.sample(ctx(), coords);
    std::vector<rgbaf> slow(coords.size());
    std::vector<float> lambda(coords.size(), 0.0f);
    // Called directly, past the chooser, to get the fetch-hook result for the same coordinates.
    // The output vector is sized beforehand because the sampler writes through a raw pointer.
    _swrast_sample_2d_nearest(ctx(), t.get(), GLuint(coords.size()), reinterpret_cast<const float(*)[4]>(coords.data()),
                              lambda.data(), reinterpret_cast<float(*)[4]>(slow.data()));
    for (size_t i = 0; i < coords.size(); i++)
      expect_texel(fast[i], slow[i], "fast nearest");
    // Texel (1, 2): byte order blue, green, red (RGB888) or one host word
    // with red in the top byte (RGBA8888).
    const uint8_t *p = &bytes[(2 * 8 + 1) * size_t(bpp)];
    rgbaf want;
    if (bpp == 3) {
      want = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f};
    } else {
      // The texel is one host-order word, so it is loaded whole and taken apart by shifts; the
      // order of its bytes in memory depends on the host.
      uint32_t word;
      memcpy(&word, p, 4);
      want = {(word >> 24) / 255.0f, ((word >> 16) & 255) / 255.0f, ((word >> 8) & 255) / 255.0f,
              (word & 255) / 255.0f};
    }
    // The coordinates are the centre of texel (1, 2), far from any rounding limit.
    expect_texel(t.sample1(ctx(), {1.5f / 8, 2.5f / 4, 0, 1}), want, "known texel");
  }
}

// A mipmapped 8x8 2D texture whose level L is filled with red (L + 1) / 8.
class MipmapTest : public TexFilterTest {
 protected:
  // The base SetUp goes first, since adding the images needs its context. The four levels measure
  // 8, 4, 2 and 1.
  void SetUp() override {
    TexFilterTest::SetUp();
    tex_ = std::make_unique<TestTexture>(GL_TEXTURE_2D);
    for (int level = 0, size = 8; level < 4; level++, size /= 2)
      tex_->add_float_image(ctx(), 0, level, size, size, 1, [level](int, int, int) {
        return rgbaf{float(level + 1) / 8.0f, 0, 0, 1};
      });
  }
  // Red grows linearly with the level, so a fractional level gives the exact blend: 1.25 is 2.25 /
  // 8, the same as 0.75 * 2/8 + 0.25 * 3/8.
  static float level_red(float level) { return (level + 1.0f) / 8.0f; }
  std::unique_ptr<TestTexture> tex_;
};

TEST_F(MipmapTest, LevelSelection) {
  const struct {
    GLenum min, mag;
    GLint base;
    float lambda;
    float level;  // fractional: a blend of two levels
  } cases[] = {
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0, 0.5f, 0},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0, 0.6f, 1},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0, 1.4f, 1},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0, 1.6f, 2},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0, 10.0f, 3},
      {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, 0, 2.7f, 3},
      {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 1, 1.0f, 2},
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 0, 1.25f, 1.25f},
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 0, 3.0f, 3},
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 0, 5.0f, 3},
      {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 1, 0.5f, 1.5f},
      // The switch-over value is 0.5 for linear magnification with the
      // nearest-mipmap filters, 0 otherwise.
      {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, 0, 0.4f, 0},
      {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, 0, 0.6f, 0.6f},
      {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 0, 0.4f, 0.4f},
      {GL_LINEAR, GL_NEAREST, 0, 3.0f, 0},
  };
  for (const auto &c : cases) {
    tex_->filters(c.min, c.mag);
    // The base differs between cases, so it is set again each time, with 3 always the last level.
    tex_->complete_over(c.base, 3);
    const rgbaf got = tex_->sample1(ctx(), {0.3f, 0.3f, 0, 1}, c.lambda);
    EXPECT_NEAR(got[0], level_red(c.level), 1e-5f) << "min 0x" << std::hex << c.min << " mag 0x" << c.mag << std::dec
                                                   << " base " << c.base << " lambda " << c.lambda;
  }
}

// A span is split into one magnified and one minified run by a single
// search; fragments are not classified one by one.
TEST_F(MipmapTest, SpanSplitsIntoMinifiedAndMagnifiedRuns) {
  // With nearest magnification the limit between the two runs is 0, so -1 is magnified and 2 and 3
  // are minified.
  tex_->filters(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST);
  const std::vector<rgbaf> coords(4, rgbaf{0.3f, 0.3f, 0, 1});
  // Only a span with one change from one kind to the other can be split. In the last case both
  // ends are magnified, so the 3s between them are sampled from level 0 too. In the third
  // everything is minified, and -1 is held at level 0.
  const struct {
    std::vector<float> lambda;
    std::vector<float> levels;
  } cases[] = {
      {{-1, -1, 2, 2}, {0, 0, 2, 2}},
      {{2, 2, -1, -1}, {2, 2, 0, 0}},
      {{3, -1, -1, 3}, {3, 0, 0, 3}},  // both ends minified: all one run
      {{-1, 3, 3, -1}, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    const std::vector<rgbaf> got = tex_->sample(ctx(), coords, c.lambda);
    for (size_t i = 0; i < 4; i++)
      EXPECT_NEAR(got[i][0], level_red(c.levels[i]), 1e-6f) << i;
  }
}

// Each texel encodes its face in red, its column in green and its row in blue, so one sample shows
// which face was chosen and where it was hit.
TEST_F(TexFilterTest, CubeFaces) {
  TestTexture t(GL_TEXTURE_CUBE_MAP);
  for (GLuint face = 0; face < 6; face++)
    t.add_float_image(ctx(), face, 0, 4, 4, 1, [face](int i, int j, int) {
      return rgbaf{float(face + 1) / 8.0f, float(i + 1) / 16.0f, float(j + 1) / 16.0f, 1.0f};
    });
  t.filters(GL_NEAREST, GL_NEAREST);
  // With edge clamping, a face coordinate of exactly 1 (1 * 4 = 4) stays on texel 3.
  t.wrap(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  // The axis of largest magnitude picks the face, and the other two are divided by it and mapped
  // to 0..1. For {-2, 0.5, 0.9} that is face 1 with s' = (0.9 / 2 + 1) / 2 = 0.725, column 2, and
  // t' = (-0.5 / 2 + 1) / 2 = 0.375, row 1.
  const struct {
    rgbaf dir;
    int face, i, j;
  } cases[] = {
      {{1, 1, 1, 1}, 0, 0, 0},      // ties go to X
      {{0, 1, 1, 1}, 2, 2, 3},      // then to Y: s' = 0.5, t' = 1
      {{0.5f, 0, -1, 1}, 5, 1, 2},  // s' = 0.25, t' = 0.5
      {{-2, 0.5f, 0.9f, 1}, 1, 2, 1}, {{0.2f, -3, 0.4f, 1}, 3, 2, 1}, {{0.2f, 0.1f, 3, 1}, 4, 2, 1},
  };
  for (const auto &c : cases)
    expect_texel(t.sample1(ctx(), c.dir),
                 {float(c.face + 1) / 8.0f, float(c.i + 1) / 16.0f, float(c.j + 1) / 16.0f, 1.0f}, "cube face");
  // Linear sampling blends on the chosen face.
  t.filters(GL_LINEAR, GL_LINEAR);
  // s' = 0.25 lies between columns 0 and 1 and t' = 0.5 between rows 1 and 2. Red stays exactly
  // 6/8, which shows that no other face was mixed in.
  expect_texel(t.sample1(ctx(), {0.5f, 0, -1, 1}), {6.0f / 8, 1.5f / 16, 2.5f / 16, 1.0f}, "cube linear");
}

// Cube maps choose mipmap levels by the rule of every other target.
TEST_F(TexFilterTest, CubeMipmapLevels) {
  TestTexture t(GL_TEXTURE_CUBE_MAP);
  // All six faces have the same content at a level, so the direction has no effect on the result
  // and only the level counts.
  for (GLuint face = 0; face < 6; face++)
    for (int level = 0, size = 4; level < 3; level++, size /= 2)
      t.add_float_image(ctx(), face, level, size, size, 1, [level](int, int, int) {
        return rgbaf{float(level + 1) / 8.0f, 0, 0, 1};
      });
  t.filters(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST);
  const struct {
    float lambda;
    int level;
  } cases[] = {{0.2f, 0}, {1.0f, 1}, {2.0f, 2}, {9.0f, 2}};
  for (const auto &c : cases)
    EXPECT_NEAR(t.sample1(ctx(), {0.3f, -1, 0.2f, 1}, c.lambda)[0], float(c.level + 1) / 8.0f, 1e-6f) << c.lambda;
  t.filters(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
  // Halfway between levels 1 and 2: (2/8 + 3/8) / 2 = 2.5/8.
  EXPECT_NEAR(t.sample1(ctx(), {0.3f, -1, 0.2f, 1}, 1.5f)[0], 2.5f / 8.0f, 1e-6f);
}

TEST_F(TexFilterTest, RectangleCoordinatesAreTexels) {
  TestTexture t(GL_TEXTURE_RECTANGLE_NV);
  t.add_float_image(ctx(), 0, 0, 4, 3, 1, index_texel);
  // Coordinates are not scaled by the width: nearest takes the floor of s, so 2.7 is texel 2, and
  // linear subtracts 0.5 first, so 1.0 lies midway between texels 0 and 1. For GL_LINEAR with
  // GL_CLAMP, 0.2 is held at position 0 and gives texel 0 alone. At 4.0 the border mode mixes
  // texel 3 with the border: (0.25 + 0.9) / 2 = 0.575.
  const struct {
    GLenum filter, wrap;
    float s;
    int i0, i1;
    float w;
  } cases[] = {
      {GL_NEAREST, GL_CLAMP_TO_BORDER, 4.5f, -1, -1, 0},
      {GL_NEAREST, GL_CLAMP_TO_BORDER, -0.6f, -1, -1, 0},
      {GL_NEAREST, GL_CLAMP_TO_EDGE, 4.5f, 3, 3, 0},
      {GL_NEAREST, GL_CLAMP, 2.7f, 2, 2, 0},
      {GL_NEAREST, GL_CLAMP, -5.0f, 0, 0, 0},
      {GL_LINEAR, GL_CLAMP_TO_EDGE, 0.5f, 0, 1, 0},
      {GL_LINEAR, GL_CLAMP_TO_EDGE, 1.0f, 0, 1, 0.5f},
      {GL_LINEAR, GL_CLAMP_TO_EDGE, 9.0f, 3, 3, 0},
      {GL_LINEAR, GL_CLAMP, 0.2f, 0, 1, 0},
      {GL_LINEAR, GL_CLAMP_TO_BORDER, 4.5f, -1, -1, 0},
      {GL_LINEAR, GL_CLAMP_TO_BORDER, 4.0f, 3, -1, 0.5f},
  };
  for (const auto &c : cases) {
    t.filters(c.filter, c.filter);
    // Only the s mode varies. t keeps edge clamping, and 1.5 is the centre of its row, so linear
    // filtering adds nothing from the rows beside it.
    t.wrap(c.wrap, GL_CLAMP_TO_EDGE);
    const float want = red_of_index(c.i0) + c.w * (red_of_index(c.i1) - red_of_index(c.i0));
    // Row 1 of three, whatever the filter.
    EXPECT_NEAR(t.sample1(ctx(), {c.s, 1.5f, 0, 1})[0], want, 1e-5f) << "s " << c.s;
  }
}

TEST_F(TexFilterTest, ArrayLayersAreRoundedAndClamped) {
  TestTexture a2(GL_TEXTURE_2D_ARRAY_EXT);
  a2.add_float_image(ctx(), 0, 0, 2, 2, 4, index_texel);
  TestTexture a1(GL_TEXTURE_1D_ARRAY_EXT);
  // In a 1D array the image height is the number of layers, three here, against a depth of four
  // for the 2D array. Layer 2.5 therefore rounds to 3 in the first and is held at 2 in the second.
  a1.add_float_image(ctx(), 0, 0, 4, 3, 1, index_texel);
  const struct {
    float layer;
    int want2d, want1d;
  } cases[] = {{2.5f, 3, 2}, {-0.7f, 0, 0}, {9.0f, 3, 2}, {1.4f, 1, 1}, {0.5f, 1, 1}};
  // Both filters must give the same layer. s and t are at texel centres, so a linear blend within
  // the layer changes nothing.
  for (GLenum filter : {GL_NEAREST, GL_LINEAR}) {
    a2.filters(filter, filter);
    a1.filters(filter, filter);
    for (const auto &c : cases) {
      // The 2D array takes its layer from the third coordinate and shows it in blue; the 1D array
      // below takes it from the second and shows it in green.
      EXPECT_NEAR(a2.sample1(ctx(), {0.25f, 0.75f, c.layer, 1})[2], float(c.want2d + 1) / 16, 1e-6f) << c.layer;
      EXPECT_NEAR(a1.sample1(ctx(), {0.375f, c.layer, 0, 1})[1], float(c.want1d + 1) / 16, 1e-6f) << c.layer;
    }
  }
  // Linear filtering blends within the layer only.
  a1.filters(GL_LINEAR, GL_LINEAR);
  // 0.25 * 4 - 0.5 = 0.5 blends columns 0 and 1 of layer 1.
  EXPECT_NEAR(a1.sample1(ctx(), {0.25f, 1.0f, 0, 1})[0], 1.5f / 16, 1e-6f);
}

// A depth texture of Z32 texels: 0 and 0xffffffff read as 0.0 and 1.0.
class DepthTextureTest : public TexFilterTest {
 protected:
  void SetUp() override {
    TexFilterTest::SetUp();
    // Set before a test adds its depth images, since the flag belongs to the new context and not
    // to the textures.
    ctx()->Extensions.ARB_depth_texture = true;
  }
  // z holds w * h words, row by row. They are copied as host-order bytes, the form in which
  // add_image takes its texels.
  void add_depth(TestTexture &t, GLint level, int w, int h, std::vector<uint32_t> z) {
    std::vector<uint8_t> bytes(z.size() * 4);
    memcpy(bytes.data(), z.data(), bytes.size());
    t.add_image(ctx(), 0, level, w, h, 1, std::move(bytes), 0, GL_DEPTH_COMPONENT, VORN_FORMAT_Z32);
  }
};

TEST_F(DepthTextureTest, ComparisonFunctions) {
  TestTexture t(GL_TEXTURE_2D);
  // All four texels are 1.0, so every corner of a linear sample passes or fails together and one
  // table serves both filters.
  add_depth(t, 0, 2, 2, {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu});
  // The depth sampler is chosen for the format alone; the comparison is not switched on yet.
  EXPECT_EQ(_swrast_choose_texture_sample_func(ctx(), t.get()), sample_depth_texture);
  t->CompareMode = GL_COMPARE_R_TO_TEXTURE;
  t->CompareFailValue = 0.25f;
  // r stands on the left of the comparison and the stored 1.0 on the right: GL_LEQUAL with r = 0.5
  // passes and gives 1, while GL_GEQUAL fails and gives the fail value 0.25.
  const struct {
    GLenum func;
    float r;
    float want;
  } cases[] = {
      {GL_LEQUAL, 1.0f, 1.0f}, {GL_LEQUAL, 0.5f, 1.0f},    {GL_GEQUAL, 0.5f, 0.25f},  {GL_GEQUAL, 1.0f, 1.0f},
      {GL_LESS, 1.0f, 0.25f},  {GL_LESS, 0.5f, 1.0f},      {GL_GREATER, 0.5f, 0.25f}, {GL_EQUAL, 1.0f, 1.0f},
      {GL_EQUAL, 0.5f, 0.25f}, {GL_NOTEQUAL, 1.0f, 0.25f}, {GL_ALWAYS, 7.0f, 1.0f},   {GL_NEVER, 0.0f, 0.25f},
  };
  for (GLenum filter : {GL_NEAREST, GL_LINEAR}) {
    t.filters(filter, filter);
    for (const auto &c : cases) {
      t->CompareFunc = c.func;
      EXPECT_NEAR(t.sample1(ctx(), {0.3f, 0.6f, c.r, 1})[0], c.want, 1e-6f)
          << "func 0x" << std::hex << c.func << std::dec << " r " << c.r << " filter " << filter;
    }
  }
}

TEST_F(DepthTextureTest, LinearCountsFailingCornersAndModesPlaceTheResult) {
  TestTexture t(GL_TEXTURE_2D);
  // The left column has depth 0 and the right column 1, so a sample at the centre touches two
  // texels of each.
  add_depth(t, 0, 2, 2, {0u, 0xffffffffu, 0u, 0xffffffffu});
  t.filters(GL_LINEAR, GL_LINEAR);
  t.wrap(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  // No comparison: the blend of the depths.
  EXPECT_NEAR(t.sample1(ctx(), {0.5f, 0.5f, 0.5f, 1})[0], 0.5f, 1e-6f);
  t->CompareMode = GL_COMPARE_R_TO_TEXTURE;
  t->CompareFunc = GL_LEQUAL;
  // r = 0.5 passes against the two 1.0 texels and fails against the two zeros. Each failing corner
  // takes (1 - 0.5) / 4 = 0.125 off the full value, which leaves 0.75.
  t->CompareFailValue = 0.5f;
  const struct {
    GLenum mode;
    rgbaf want;
  } modes[] = {{GL_LUMINANCE, {0.75f, 0.75f, 0.75f, 1}},
               {GL_INTENSITY, {0.75f, 0.75f, 0.75f, 0.75f}},
               {GL_ALPHA, {0, 0, 0, 0.75f}},
               {GL_RED, {0.75f, 0, 0, 1}}};
  for (const auto &m : modes) {
    t->DepthTextureMode = m.mode;
    expect_texel(t.sample1(ctx(), {0.5f, 0.5f, 0.5f, 1}), m.want, "two of four corners fail");
  }
}

// Each fragment at the level its own lambda selects, minified by the
// minification filter and magnified by the magnification filter.
TEST_F(DepthTextureTest, EachFragmentAtItsOwnLevel) {
  TestTexture t(GL_TEXTURE_2D);
  // Level 0 is all 0.0 and level 1 all 1.0, so the result reads directly as the share of level 1.
  add_depth(t, 0, 2, 2, {0u, 0u, 0u, 0u});
  add_depth(t, 1, 1, 1, {0xffffffffu});
  t.filters(GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR);
  // 1.0 and 0.7 round to level 1; -5 magnifies level 0.
  const std::vector<rgbaf> got =
      t.sample(ctx(), {{0.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}}, {1.0f, -5.0f, 0.7f});
  EXPECT_NEAR(got[0][0], 1.0f, 1e-6f);
  EXPECT_NEAR(got[1][0], 0.0f, 1e-6f);
  EXPECT_NEAR(got[2][0], 1.0f, 1e-6f);
  // A mipmap filter that blends: a quarter of the way to level 1.
  t.filters(GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST);
  // 0 * 0.75 + 1 * 0.25 = 0.25. The magnification filter is GL_NEAREST, so the switch-over is at 0
  // and this lambda already counts as minified.
  EXPECT_NEAR(t.sample1(ctx(), {0.5f, 0.5f, 0, 1}, 0.25f)[0], 0.25f, 1e-6f);
  t.filters(GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR);
  // Lambda 1.0 would select level 1; held at 0 it falls on the magnified side and reads level 0.
  t->LodMax = 0.0f;  // the level of detail clamps first
  EXPECT_NEAR(t.sample1(ctx(), {0.5f, 0.5f, 0, 1}, 1.0f)[0], 0.0f, 1e-6f);
}

// Equal filters need no lambda and get a fixed nearest or linear sampler. Differing filters, which
// include every mipmap filter, get the one that decides by lambda.
TEST_F(TexFilterTest, ChooserPicksOneFunctionPerTexture) {
  const struct {
    GLenum target;
    GLenum min, mag;
    GLenum wrap;
    sw_sample_func want;
  } cases[] = {
      {GL_TEXTURE_1D, GL_NEAREST, GL_NEAREST, GL_REPEAT, _swrast_sample_1d_nearest},
      {GL_TEXTURE_1D, GL_LINEAR, GL_LINEAR, GL_REPEAT, _swrast_sample_1d_linear},
      {GL_TEXTURE_1D, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, sample_1d_texture},
      {GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP, _swrast_sample_2d_nearest},
      {GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR, GL_REPEAT, _swrast_sample_2d_linear},
      {GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT, sample_lambda_2d},
      {GL_TEXTURE_3D, GL_NEAREST, GL_NEAREST, GL_REPEAT, _swrast_sample_3d_nearest},
      {GL_TEXTURE_3D, GL_LINEAR, GL_LINEAR, GL_REPEAT, _swrast_sample_3d_linear},
      {GL_TEXTURE_3D, GL_LINEAR, GL_NEAREST, GL_REPEAT, sample_3d_texture},
      {GL_TEXTURE_CUBE_MAP, GL_NEAREST, GL_NEAREST, GL_REPEAT, _swrast_sample_cube_nearest},
      {GL_TEXTURE_CUBE_MAP, GL_LINEAR, GL_LINEAR, GL_REPEAT, _swrast_sample_cube_linear},
      {GL_TEXTURE_CUBE_MAP, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, sample_lambda_cube},
      {GL_TEXTURE_RECTANGLE_NV, GL_NEAREST, GL_NEAREST, GL_CLAMP, _swrast_sample_rect_nearest},
      {GL_TEXTURE_RECTANGLE_NV, GL_LINEAR, GL_LINEAR, GL_CLAMP, _swrast_sample_rect_linear},
      {GL_TEXTURE_RECTANGLE_NV, GL_NEAREST, GL_LINEAR, GL_CLAMP, _swrast_sample_rect_lambda},
      {GL_TEXTURE_1D_ARRAY_EXT, GL_NEAREST, GL_NEAREST, GL_REPEAT, _swrast_sample_1d_array_nearest},
      {GL_TEXTURE_1D_ARRAY_EXT, GL_LINEAR, GL_LINEAR, GL_REPEAT, _swrast_sample_1d_array_linear},
      {GL_TEXTURE_1D_ARRAY_EXT, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, sample_1d_array_texture},
      {GL_TEXTURE_2D_ARRAY_EXT, GL_NEAREST, GL_NEAREST, GL_REPEAT, _swrast_sample_2d_array_nearest},
      {GL_TEXTURE_2D_ARRAY_EXT, GL_LINEAR, GL_LINEAR, GL_REPEAT, _swrast_sample_2d_array_linear},
      {GL_TEXTURE_2D_ARRAY_EXT, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, sample_2d_array_texture},
  };
  for (const auto &c : cases) {
    TestTexture t(c.target);
    // The same 4x4 image serves every target because these textures are only handed to the
    // chooser, not sampled. Its float format also keeps the 8-bit fast samplers out of the table.
    t.add_float_image(ctx(), 0, 0, 4, 4, 1, index_texel);
    t.filters(c.min, c.mag);
    t.wrap(c.wrap, c.wrap, c.wrap);
    EXPECT_EQ(_swrast_choose_texture_sample_func(ctx(), t.get()), c.want)
        << "target 0x" << std::hex << c.target << " min 0x" << c.min << " mag 0x" << c.mag;
  }
  // Missing and incomplete textures sample opaque black.
  EXPECT_EQ(_swrast_choose_texture_sample_func(ctx(), nullptr), _swrast_sample_null_texture);
  TestTexture t(GL_TEXTURE_2D);
  t.add_float_image(ctx(), 0, 0, 4, 4, 1, index_texel);
  // The flag is cleared by hand on an otherwise usable texture, so only completeness can be the
  // cause of the black.
  t->_Complete = 0;
  expect_texel(t.sample1(ctx(), {0.5f, 0.5f, 0, 1}), {0, 0, 0, 1}, "incomplete");
  t->_Complete = 1;
  t->Target = 0x8C2A;  // a buffer texture: not sampled here
  // Keeps a message about the unknown target out of the test output. Each capture has to be ended
  // by GetCapturedStderr before the next one starts.
  testing::internal::CaptureStderr();
  EXPECT_EQ(_swrast_choose_texture_sample_func(ctx(), t.get()), _swrast_sample_null_texture);
  testing::internal::GetCapturedStderr();
}

// Extreme coordinates and lambdas under every wrap mode and filter stay
// inside the image (the address sanitizer watches the fetches).
TEST_F(TexFilterTest, ExtremeCoordinatesStayInsideTheImage) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // 3e9 and 2.5e9 exceed the largest 32-bit int, 2147483647, so a plain conversion of the scaled
  // coordinate to an index would overflow. Infinities and NaN also have to end at a valid index,
  // and one entry has q = 0.
  const std::vector<rgbaf> coords = {{1e30f, -1e30f, 3e9f, 1},
                                     {-inf, inf, nan, 1},
                                     {nan, nan, -inf, 0},
                                     {-2.5e9f, 2.5e9f, 0, 1},
                                     {-1025.3f, 4097.1f, 0.5f, 1}};
  // One value per coordinate, covering both sides of the switch-over, levels far past the last
  // one, and NaN, which compares false with everything.
  const std::vector<float> lambda = {1e30f, -inf, nan, 40.0f, -1e30f};
  const GLenum wraps[] = {GL_REPEAT,
                          GL_CLAMP,
                          GL_CLAMP_TO_EDGE,
                          GL_CLAMP_TO_BORDER,
                          GL_MIRRORED_REPEAT,
                          GL_MIRROR_CLAMP_EXT,
                          GL_MIRROR_CLAMP_TO_EDGE_EXT,
                          GL_MIRROR_CLAMP_TO_BORDER_EXT};
  const GLenum mins[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
  // Rectangles report the repeating modes they do not take.
  testing::internal::CaptureStderr();
  for (GLenum target :
       {GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE_NV, GL_TEXTURE_2D_ARRAY_EXT}) {
    // A size of 3 is no power of two, so wrapping by a bit mask cannot be used. Volumes and 2D
    // arrays get three slices as well.
    TestTexture t(target);
    for (GLuint face = 0; face < (target == GL_TEXTURE_CUBE_MAP ? 6u : 1u); face++) {
      t.add_float_image(ctx(), face, 0, 3, 3, target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY_EXT ? 3 : 1,
                        index_texel);
      // Rectangle textures have no mipmaps; the other targets get a second level so that the
      // mipmap filters have somewhere to go.
      if (target != GL_TEXTURE_RECTANGLE_NV)
        t.add_float_image(ctx(), face, 1, 1, 1, 1, index_texel);
    }
    for (GLenum wrap : wraps)
      for (GLenum min : mins)
        for (GLenum mag : {GL_NEAREST, GL_LINEAR}) {
          t.filters(min, mag);
          t.wrap(wrap, wrap, wrap);
          // No texel or border value is above 1, so no blend with weights in 0..1 can be either.
          // The negated comparison lets NaN through, which these coordinates may produce as a
          // weight.
          for (const rgbaf &texel : t.sample(ctx(), coords, lambda))
            for (float v : texel)
              EXPECT_TRUE(!(std::fabs(v) > 1.0f)) << v;
        }
  }
  // Ends the capture opened before the loops; the collected text is dropped unchecked.
  testing::internal::GetCapturedStderr();
}

}  // namespace

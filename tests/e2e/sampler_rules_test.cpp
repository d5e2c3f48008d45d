// Sampling rules of both paths by their pixels, against GL's values: the
// border colour a texture clamped to its border gives, taken in the
// texture's base format (a luminance texture's border is (R, R, R, 1)),
// for each base format and storage class; and seamless cube-map
// filtering, turned on and off between two draws of one batch.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using Rgba = std::array<int, 4>;

class SamplerRules : public ChipPathTest<> {
 protected:
  void SetUp() override {
    ChipPathTest<>::SetUp();
    open_on(GetParam());
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // A quad over the window whose every pixel samples the coordinates.
  static void constant_quad(float s, float t, float r) {
    glBegin(GL_QUADS);
    glTexCoord3f(s, t, r);
    glVertex2f(0, 0);
    glVertex2f(kSize, 0);
    glVertex2f(kSize, kSize);
    glVertex2f(0, kSize);
    glEnd();
  }
  // Every pixel of the window is `want` within a step.
  static void expect_window(const Rgba &want, const std::string &what) {
    std::vector<uint8_t> got(size_t(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    int wrong = 0;
    for (size_t p = 0; p < got.size(); p += 4) {
      bool ok = true;
      for (size_t c = 0; c < 4; c++)
        ok = ok && std::abs(int(got[p + c]) - want[c]) <= 1;
      if (!ok && wrong++ == 0)
        ADD_FAILURE() << what << ": pixel " << p / 4 << " is " << int(got[p]) << " " << int(got[p + 1]) << " "
                      << int(got[p + 2]) << " " << int(got[p + 3]) << ", not " << want[0] << " " << want[1] << " "
                      << want[2] << " " << want[3];
    }
    EXPECT_EQ(wrong, 0) << what;
  }
  static void expect_clean(const std::string &printed) {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(printed, "");
    expect_no_model_problems();
  }
};

INSTANTIATE_TEST_SUITE_P(ChipPaths, SamplerRules, testing::ValuesIn(model_chip_paths()), chip_path_name);

int u8(float v) { return int(std::lround(v * 255.0f)); }

// The texel GL makes of border colour b for a base format: the colour is
// taken as a texel of that format, then expanded to RGBA.
Rgba border_texel(GLenum base, const std::array<float, 4> &b) {
  switch (base) {
  case GL_ALPHA: return {0, 0, 0, u8(b[3])};
  case GL_LUMINANCE: return {u8(b[0]), u8(b[0]), u8(b[0]), 255};
  case GL_LUMINANCE_ALPHA: return {u8(b[0]), u8(b[0]), u8(b[0]), u8(b[3])};
  case GL_INTENSITY: return {u8(b[0]), u8(b[0]), u8(b[0]), u8(b[0])};
  case GL_RED: return {u8(b[0]), 0, 0, 255};
  case GL_RG: return {u8(b[0]), u8(b[1]), 0, 255};
  case GL_RGB: return {u8(b[0]), u8(b[1]), u8(b[2]), 255};
  default: return {u8(b[0]), u8(b[1]), u8(b[2]), u8(b[3])};
  }
}

// A 1 x 1 texture of each base format, in each class of storage the
// hardware path keeps a border colour for (8-bit, 16-bit and signed 8-bit
// channels, packed ones), sampled wholly past its edge through a program
// that shows all four channels.
TEST_P(SamplerRules, BorderColourTakesTheTexturesBaseFormat) {
  struct Format {
    const char *what;
    GLenum internal, format, type, base;
  } const formats[] = {
      {"ALPHA8", GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, GL_ALPHA},
      {"LUMINANCE8", GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_LUMINANCE},
      {"LUMINANCE8_ALPHA8", GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, GL_LUMINANCE_ALPHA},
      {"LUMINANCE16_ALPHA16", GL_LUMINANCE16_ALPHA16, GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, GL_LUMINANCE_ALPHA},
      {"INTENSITY8", GL_INTENSITY8, GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_INTENSITY},
      {"R8", GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_RED},
      {"RG16", GL_RG16, GL_RG, GL_UNSIGNED_SHORT, GL_RG},
      {"RGB8", GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, GL_RGB},
      {"RGB565", GL_RGB5, GL_RGB, GL_UNSIGNED_BYTE, GL_RGB},
      {"RGBA4", GL_RGBA4, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA},
      {"RGBA8", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA},
      {"RGBA8_SNORM", GL_RGBA8_SNORM, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA},
  };
  const std::array<float, 4> borders[] = {{0.25f, 0.5f, 0.75f, 0.5f}, {1.0f, 0.0f, 0.5f, 0.25f}};
  const GLuint program =
      link_glsl("void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }",
                "uniform sampler2D s;\nvoid main() { gl_FragColor = texture2D(s, gl_TexCoord[0].xy); }");
  glUseProgram(program);
  testing::internal::CaptureStderr();
  for (const Format &f : formats)
    for (const std::array<float, 4> &b : borders) {
      const std::string what = std::string(f.what) + " with border " + std::to_string(b[0]) + " " +
                               std::to_string(b[1]) + " " + std::to_string(b[2]) + " " + std::to_string(b[3]);
      GLuint tex = use_border_texture(f.internal, f.format, f.type, b.data());
      glClear(GL_COLOR_BUFFER_BIT);
      constant_quad(2.5f, -1.5f, 0);
      expect_window(border_texel(f.base, b), what);
      glDeleteTextures(1, &tex);
    }
  glUseProgram(0);
  glDeleteProgram(program);
  expect_clean(testing::internal::GetCapturedStderr());
}

// A cube map of 2 x 2 texels a face, each face one colour, filtered
// linearly a quarter texel inside +x's edge with -z: seamless filtering
// takes a quarter of -z's colour, clamped filtering none. Off, on, then
// off again, each draw in the same batch as the one before it.
TEST_P(SamplerRules, SeamlessCubeFilteringFollowsTheCapabilityBetweenDraws) {
  const uint8_t face_colours[6][4] = {{255, 0, 0, 255},     {255, 255, 0, 255}, {0, 0, 0, 255},
                                      {255, 255, 255, 255}, {0, 255, 255, 255}, {0, 255, 0, 255}};
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
  for (int face = 0; face < 6; face++) {
    uint8_t texels[16];
    for (int i = 0; i < 16; i++)
      texels[i] = face_colours[face][i % 4];
    glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels);
  }
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_CUBE_MAP);
  // +x's s runs towards -z: s = (1 - rz) / 2 = 7/8, a quarter texel from
  // the edge; t = 1/2, between the face's two rows.
  const Rgba clamped{255, 0, 0, 255}, seamless{191, 64, 0, 255};
  testing::internal::CaptureStderr();
  const bool hardware = GetParam().path == Path::hardware;
  std::array<Rgba, 3> got{};
  for (int draw = 0; draw < 3; draw++) {
    const unsigned before = vorn_i915sim_batch_count();
    if (draw == 1)
      glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    else if (draw == 2)
      glDisable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // One pixel row each, the three in one batch.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, draw * 8, kSize, 8);
    constant_quad(1, 0, -0.75f);
    glDisable(GL_SCISSOR_TEST);
    if (hardware && draw > 0) {
      EXPECT_EQ(vorn_i915sim_batch_count(), before) << "a batch was submitted between the draws";
    }
  }
  for (int draw = 0; draw < 3; draw++) {
    uint8_t p[4] = {};
    glReadPixels(16, draw * 8 + 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    got[size_t(draw)] = {p[0], p[1], p[2], p[3]};
  }
  expect_clean(testing::internal::GetCapturedStderr());
  const Rgba want[3] = {clamped, seamless, clamped};
  for (int draw = 0; draw < 3; draw++)
    for (size_t c = 0; c < 4; c++)
      EXPECT_NEAR(got[size_t(draw)][c], want[draw][c], 1) << "draw " << draw << " channel " << c;
  glDisable(GL_TEXTURE_CUBE_MAP);
  glDeleteTextures(1, &tex);
}

}  // namespace
}  // namespace e2e

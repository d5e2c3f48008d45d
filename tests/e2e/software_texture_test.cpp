// A textured quad drawn through the software path (the "no_rast" option)
// on every generation: the window's back buffer read back holds the
// texels, replaced or modulated by the colour, as computed here; the
// hardware path draws the same pixels.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kSize = 32, kTexels = 4;  // each texel covers 8x8 pixels

class SoftwareTexture : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // Draws the quad over the whole window with a 4x4 RGBA texture on each
  // path and checks every pixel against the texel under it.
  void draw_and_check(GLenum env, const float color[3]) {
    const path_compare::Image image = expect_paths_agree(
        GetParam(), [&](Path path) { return draw(path, env, color); }, {}, "textured quad");
    ASSERT_EQ(image.bytes.size(), size_t(kSize) * kSize * 4);
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        // Window buffers are stored top row first, blue first.
        const uint8_t *p = image.pixel(x, kSize - 1 - y);
        const uint8_t *t = texels_[y / (kSize / kTexels)][x / (kSize / kTexels)];
        const int got[3] = {p[2], p[1], p[0]};
        for (int c = 0; c < 3; c++) {
          const double want = env == GL_MODULATE ? t[c] * double(color[c]) : t[c];
          if (std::fabs(got[c] - want) > 1.0 && ++wrong <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[c] << ", want " << want;
        }
      }
    EXPECT_EQ(wrong, 0);
  }

  path_compare::Image draw(Path, GLenum env, const float color[3]) {
    testing::internal::CaptureStderr();
    open_window(GetParam().id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 0}}, kSize, kSize);
    testing::internal::GetCapturedStderr();
    for (int j = 0; j < kTexels; j++)
      for (int i = 0; i < kTexels; i++) {
        const uint8_t t[4] = {uint8_t(40 + 60 * i), uint8_t(250 - 50 * j), uint8_t(17 * (i + j)), 255};
        memcpy(texels_[j][i], t, 4);
      }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTexels, kTexels, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(env));
    glEnable(GL_TEXTURE_2D);
    glColor3fv(color);
    glBegin(GL_QUADS);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto &c : corners) {
      glTexCoord2f(c[0], c[1]);
      glVertex2f(c[0] * 2 - 1, c[1] * 2 - 1);
    }
    glEnd();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    path_compare::Image out = image(DRI_BUFFER_BACK_LEFT, kSize, kSize);
    glDeleteTextures(1, &tex);
    TearDown();
    return out;
  }

  uint8_t texels_[kTexels][kTexels][4] = {};
};

INSTANTIATE_TEST_SUITE_P(Generations, SoftwareTexture, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(SoftwareTexture, ReplacedTexelsReachTheWindow) {
  const float white[3] = {1, 1, 1};
  draw_and_check(GL_REPLACE, white);
}

TEST_P(SoftwareTexture, ModulatedTexelsReachTheWindow) {
  const float color[3] = {0.5f, 1.0f, 0.25f};
  draw_and_check(GL_MODULATE, color);
}

}  // namespace
}  // namespace e2e

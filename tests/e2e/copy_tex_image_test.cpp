// glCopyTexImage2D and glCopyTexSubImage2D from the window into textures of
// every colour base format, on the hardware path of each family and in
// software: the copy converts the framebuffer's RGBA as GL's copies do
// (luminance and intensity take red, alpha takes alpha), whichever way
// the driver copies (the blitter for a matching format, the meta copy
// otherwise), as a quad drawn with the texture under GL_REPLACE shows.
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

// The colour the window holds where the copies read: distinct channels,
// (51, 153, 102, 204) as bytes.
constexpr float kSource[4] = {0.2f, 0.6f, 0.4f, 0.8f};

class CopyTexImage : public ChipPathTest<> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    open_on(GetParam());
    glClearColor(kSource[0], kSource[1], kSource[2], kSource[3]);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The colour a quad textured by `tex` under GL_REPLACE draws, in white,
  // with the window cleared to black first.
  std::vector<int> drawn(GLuint tex) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(kSize, 0);
    glTexCoord2f(1, 1);
    glVertex2f(kSize, kSize);
    glTexCoord2f(0, 1);
    glVertex2f(0, kSize);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glFinish();
    expect_no_model_problems();
    uint8_t p[4] = {};
    glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, CopyTexImage, testing::ValuesIn(model_chip_paths()), chip_path_name);

TEST_P(CopyTexImage, EachBaseFormatTakesItsChannelsOfTheFramebuffer) {
  // R, G, B, A of the source as bytes; what GL_REPLACE of a white quad
  // shows for each texture base format.
  constexpr int r = 51, g = 153, b = 102, a = 204;
  struct Case {
    const char *name;
    GLenum internal_format;
    std::vector<int> shown;
  } const cases[] = {
      {"luminance", GL_LUMINANCE8, {r, r, r, 255}},
      {"luminance alpha", GL_LUMINANCE8_ALPHA8, {r, r, r, a}},
      {"intensity", GL_INTENSITY8, {r, r, r, r}},
      {"alpha", GL_ALPHA8, {255, 255, 255, a}},
      {"rgb", GL_RGB8, {r, g, b, 255}},
      {"rgba (the blitter's copy)", GL_RGBA8, {r, g, b, a}},
  };
  for (const Case &c : cases)
    for (const bool sub_image : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (sub_image ? ", glCopyTexSubImage2D" : ", glCopyTexImage2D"));
      glClearColor(kSource[0], kSource[1], kSource[2], kSource[3]);
      glClear(GL_COLOR_BUFFER_BIT);
      GLuint tex = 0;
      glGenTextures(1, &tex);
      glBindTexture(GL_TEXTURE_2D, tex);
      if (sub_image) {
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(c.internal_format), 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, 8, 8);
      } else {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, c.internal_format, 4, 4, 8, 8, 0);
      }
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(drawn(tex), c.shown);
      glDeleteTextures(1, &tex);
    }
}

}  // namespace
}  // namespace e2e

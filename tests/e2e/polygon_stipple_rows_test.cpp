// The polygon stipple's rows by window height on both paths: GL takes
// the pattern's row y mod 32 for the pixel at y counted from the
// framebuffer's bottom, whatever the height, in windows (which the
// hardware path draws top down) and in framebuffer objects.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kWidth = 32;

// Rows 1, 4, 7 ... have every other pixel set from x = 0, rows 2, 5, 8 ...
// from x = 1, the others none: matched neither flipped nor shifted by any
// number of rows but multiples of 3 and 32 at once.
std::array<uint8_t, 128> stipple_pattern() {
  std::array<uint8_t, 128> p{};
  for (int row = 0; row < 32; row++)
    for (int b = 0; b < 4; b++)
      p[size_t(row * 4 + b)] = row % 3 == 1 ? 0xaa : row % 3 == 2 ? 0x55 : 0x00;
  return p;
}

bool stipple_lit(const std::array<uint8_t, 128> &p, int x, int y) {
  return p[size_t((y % 32) * 4 + (x % 32) / 8)] >> (7 - x % 8) & 1;
}

class PolygonStippleRows : public ModelWindowTest, public testing::WithParamInterface<ChipPath> {
 protected:
  void TearDown() override {
    ModelWindowTest::TearDown();
    scope_.reset();
  }
  void open(int height) {
    scope_.reset();  // the path's settings of the window before go first
    scope_ = std::make_unique<PathScope>(GetParam().path);
    testing::internal::CaptureStderr();
    open_model_window(GetParam().chip.id, kModelWindowConfig, kWidth, height);
    testing::internal::GetCapturedStderr();
  }
  // Two stippled quads over the framebuffer's `height` rows, red then
  // green, with a flush between them; every pixel against GL's pattern.
  static void draw_and_check(int height, const std::string &what) {
    const std::array<uint8_t, 128> pattern = stipple_pattern();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glPolygonStipple(pattern.data());
    glEnable(GL_POLYGON_STIPPLE);
    for (int quad = 0; quad < 2; quad++) {
      glColor3f(quad ? 0 : 1, quad ? 1 : 0, 0);
      glRecti(quad * kWidth / 2, 0, (quad + 1) * kWidth / 2, height);
      glFlush();
    }
    glDisable(GL_POLYGON_STIPPLE);
    std::vector<uint8_t> got(size_t(kWidth) * size_t(height) * 4);
    glReadPixels(0, 0, kWidth, height, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    int wrong = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < kWidth; x++) {
        const uint8_t *p = &got[size_t((y * kWidth + x) * 4)];
        const std::array<int, 4> want = !stipple_lit(pattern, x, y) ? std::array<int, 4>{0, 0, 255, 255}
                                        : x < kWidth / 2            ? std::array<int, 4>{255, 0, 0, 255}
                                                                    : std::array<int, 4>{0, 255, 0, 255};
        const bool ok = p[0] == want[0] && p[1] == want[1] && p[2] == want[2] && p[3] == want[3];
        if (!ok && wrong++ < 4)
          ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1]) << " "
                        << int(p[2]) << " " << int(p[3]) << ", not " << want[0] << " " << want[1] << " " << want[2];
      }
    EXPECT_EQ(wrong, 0) << what;
  }
  static void expect_clean(const std::string &printed) {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(printed, "");
    expect_no_model_problems();
  }

 private:
  std::unique_ptr<PathScope> scope_;
};

INSTANTIATE_TEST_SUITE_P(ChipPaths, PolygonStippleRows, testing::ValuesIn(model_chip_paths()), chip_path_name);

TEST_P(PolygonStippleRows, WindowsOfEveryHeightStartThePatternAtTheirBottomRow) {
  for (int height : {16, 24, 37, 32}) {
    SCOPED_TRACE("window height " + std::to_string(height));
    open(height);
    testing::internal::CaptureStderr();
    draw_and_check(height, "window of height " + std::to_string(height));
    expect_clean(testing::internal::GetCapturedStderr());
    WindowTest::TearDown();
  }
}

TEST_P(PolygonStippleRows, FramebufferObjectsOfOddHeightStartThePatternAtTheirBottomRow) {
  constexpr int kHeight = 21;
  open(32);
  testing::internal::CaptureStderr();
  GLuint fbo = 0, rb = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  draw_and_check(kHeight, "framebuffer object of height 21");
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &rb);
  expect_clean(testing::internal::GetCapturedStderr());
}

}  // namespace
}  // namespace e2e

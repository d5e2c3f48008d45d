// glAccum on a window with an RGBA8 colour buffer and a 16-bit
// accumulation buffer, on every generation: every operation carries all
// four channels, and GL_RETURN writes them back scaled and clamped, as
// the pixels read back show.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kSize = 8;

class SoftwareAccum : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // On the software path ("no_rast"), as the accumulation buffer always is.
  void SetUp() override {
    DriverTest::SetUp();
    ScopedEnv no_rast("no_rast", "true");
    testing::internal::CaptureStderr();
    open_window(GetParam().id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}, {kAccumRedSize, 16}}, kSize, kSize);
    testing::internal::GetCapturedStderr();
  }
  // The window's colour cleared to c, as bytes.
  void clear_color(const float (&c)[4]) {
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  std::vector<int> pixel() {
    uint8_t p[4] = {};
    glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
};
INSTANTIATE_TEST_SUITE_P(Generations, SoftwareAccum, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(SoftwareAccum, EveryOperationCarriesAlpha) {
  GLint alpha_bits = 0, accum_alpha_bits = 0;
  glGetIntegerv(GL_ALPHA_BITS, &alpha_bits);
  glGetIntegerv(GL_ACCUM_ALPHA_BITS, &accum_alpha_bits);
  ASSERT_EQ(alpha_bits, 8);
  ASSERT_EQ(accum_alpha_bits, 16);
  // The colour the operations read: (64, 128, 191, 191) as bytes.
  static const float kColor[4] = {0.25f, 0.5f, 0.75f, 0.75f};
  static const double kBytes[4] = {64, 128, 191, 191};
  struct Case {
    const char *name;
    std::function<void()> ops;          // with the window cleared to kColor
    float ret;                          // the GL_RETURN value
    std::function<double(int)> result;  // of channel k
  } const cases[] = {
      {"load", [] { glAccum(GL_LOAD, 1.0f); }, 1.0f, [](int k) { return kBytes[k]; }},
      {"load, return 2", [] { glAccum(GL_LOAD, 1.0f); }, 2.0f, [](int k) { return 2 * kBytes[k]; }},
      {"accumulate twice",
       [] {
         glClearAccum(0, 0, 0, 0);
         glClear(GL_ACCUM_BUFFER_BIT);
         glAccum(GL_ACCUM, 0.5f);
         glAccum(GL_ACCUM, 0.5f);
       },
       1.0f, [](int k) { return kBytes[k]; }},
      {"load half, multiply by 2",
       [] {
         glAccum(GL_LOAD, 0.5f);
         glAccum(GL_MULT, 2.0f);
       },
       1.0f, [](int k) { return kBytes[k]; }},
      {"load half, add a quarter",
       [] {
         glAccum(GL_LOAD, 0.5f);
         glAccum(GL_ADD, 0.25f);
       },
       1.0f, [](int k) { return kBytes[k] / 2 + 255.0 / 4; }},
      {"clear only",
       [] {
         glClearAccum(0.1f, 0.2f, 0.3f, 0.4f);
         glClear(GL_ACCUM_BUFFER_BIT);
       },
       1.0f, [](int k) { return 25.5 * (k + 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    clear_color(kColor);
    c.ops();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glAccum(GL_RETURN, c.ret);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<int> got = pixel();
    for (int k = 0; k < 4; k++) {
      const double want = std::clamp(c.result(k), 0.0, 255.0);
      EXPECT_NEAR(got[k], want, 1.5) << "channel " << k;
    }
  }
}

// The accumulation of a cleared window and a quad drawn over it, on
// a window with depth, stencil and the accumulation buffer, with the quad
// drawn on either path: every channel is loaded, accumulated, scaled,
// offset and returned. A sum beyond the buffer's [-1, 1] (alpha 0.8 + 0.5)
// saturates there (GL leaves it undefined) instead of wrapping to a
// negative value.
class AccumSequence : public WindowTest, public testing::WithParamInterface<ChipPath> {
 protected:
  static constexpr int kWindow = 64;
  void SetUp() override {
    DriverTest::SetUp();
    scope_ = std::make_unique<PathScope>(GetParam().path);
    testing::internal::CaptureStderr();
    open_window(
        GetParam().chip.id,
        {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}, {kDepthSize, 24}, {kStencilSize, 8}, {kAccumRedSize, 16}},
        kWindow, kWindow);
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    WindowTest::TearDown();
    scope_.reset();
  }
  std::vector<int> pixel() {
    glFinish();
    expect_no_model_problems();
    uint8_t p[4] = {};
    glReadPixels(kWindow / 2, kWindow / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }

  std::unique_ptr<PathScope> scope_;
};
INSTANTIATE_TEST_SUITE_P(Paths, AccumSequence, testing::ValuesIn(model_chip_paths()), chip_path_name);

TEST_P(AccumSequence, LoadAccumulateMultiplyAddReturn) {
  GLint accum_alpha_bits = 0;
  glGetIntegerv(GL_ACCUM_ALPHA_BITS, &accum_alpha_bits);
  ASSERT_EQ(accum_alpha_bits, 16);
  struct Case {
    float clear_alpha;
    double returned[4], returned_twice[4];  // by GL_RETURN 1, then GL_RETURN 2
  } const cases[] = {
      // (0.2 + 0.4 / 2) / 2 + 0.1 = 0.3, (0.4 + 0.1) / 2 + 0.1 = 0.35,
      // 0.6 / 2 + 0.1 = 0.4; alpha 0.8 + 0.5 saturates at 1: 0.6.
      {0.8f, {76.5, 89.25, 102, 153}, {153, 178.5, 204, 255}},
      // Alpha (0.4 + 0.5) / 2 + 0.1 = 0.55.
      {0.4f, {76.5, 89.25, 102, 140.25}, {153, 178.5, 204, 255}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "clear alpha " << c.clear_alpha);
    glClearColor(0.2f, 0.4f, 0.6f, c.clear_alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearAccum(0, 0, 0, 0);
    glClear(GL_ACCUM_BUFFER_BIT);
    glAccum(GL_LOAD, 1);
    glColor4f(0.4f, 0.2f, 0, 1);
    clip_quad();
    glAccum(GL_ACCUM, 0.5f);
    glAccum(GL_MULT, 0.5f);
    glAccum(GL_ADD, 0.1f);
    glAccum(GL_RETURN, 1);
    const std::vector<int> once = pixel();
    glAccum(GL_RETURN, 2);
    const std::vector<int> twice = pixel();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int k = 0; k < 4; k++) {
      EXPECT_NEAR(once[k], c.returned[k], 1.0) << "channel " << k;
      EXPECT_NEAR(twice[k], c.returned_twice[k], 1.0) << "channel " << k;
    }
  }
}

}  // namespace
}  // namespace e2e

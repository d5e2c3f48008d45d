// State changed between two draws of one batch, with no flush between:
// the second draw's pixels are GL's on every chip family's hardware path
// and on the software path. Each case changes state that a packet or unit
// state of the hardware path reads although the GL call that changes it
// raises another state bit than the one the packet's own state has.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kWidth = 32;
// Not a multiple of the stipple's 32 rows, so the window's rows, counted
// from its top, start the pattern elsewhere than GL's rows do.
constexpr int kHeight = 16;

using Rgba = std::array<int, 4>;
constexpr Rgba kBlue{0, 0, 255, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255};

// Rows 1, 4, 7 ... have every other pixel set, from x = 0; the others
// none. Neither flipped (in 32 rows or in the window's 16) nor shifted by
// 16 rows does it match itself.
std::array<uint8_t, 128> stipple_pattern() {
  std::array<uint8_t, 128> p{};
  for (int row = 0; row < 32; row++)
    for (int b = 0; b < 4; b++)
      p[size_t(row * 4 + b)] = row % 3 == 1 ? 0xaa : 0x00;
  return p;
}

// GL: the pattern's bit at the framebuffer's pixel (x mod 32, y mod 32),
// y from the bottom, the most significant bit of a byte first.
bool stipple_lit(const std::array<uint8_t, 128> &p, int x, int y) {
  return p[size_t((y % 32) * 4 + (x % 32) / 8)] >> (7 - x % 8) & 1;
}

void rect(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

class HardwareDirtyState : public ModelWindowTest, public testing::WithParamInterface<ChipPath> {
 protected:
  void TearDown() override {
    if (fbo_) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo_);
      glDeleteRenderbuffers(GLsizei(rbs_.size()), rbs_.data());
    }
    ModelWindowTest::TearDown();
    scope_.reset();
  }
  // The kWidth x kHeight window on the path, one pixel a unit, cleared to
  // blue with stencil 0.
  void open() {
    scope_ = std::make_unique<PathScope>(GetParam().path);
    testing::internal::CaptureStderr();
    open_model_window(GetParam().chip.id, kModelWindowConfig, kWidth, kHeight);
    testing::internal::GetCapturedStderr();
    clear_blue();
  }
  static void clear_blue() {
    glClearColor(0, 0, 1, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  // A framebuffer object of the window's size with one colour renderbuffer
  // of `format` (and `depth_stencil` when not 0), bound and cleared to blue.
  void bind_fbo(GLenum format, GLenum depth_stencil = 0) {
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    rbs_.assign(depth_stencil ? 2 : 1, 0);
    glGenRenderbuffers(GLsizei(rbs_.size()), rbs_.data());
    glBindRenderbuffer(GL_RENDERBUFFER, rbs_[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, format, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbs_[0]);
    if (depth_stencil) {
      glBindRenderbuffer(GL_RENDERBUFFER, rbs_[1]);
      glRenderbufferStorage(GL_RENDERBUFFER, depth_stencil, kWidth, kHeight);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rbs_[1]);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rbs_[1]);
    }
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    clear_blue();
  }
  // The bound read framebuffer's pixels, rows bottom first.
  static std::vector<uint8_t> read() {
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  // Every pixel of `got` is want(x, y) within a step; `what` names the
  // buffer.
  static void expect_pixels(const std::vector<uint8_t> &got, const std::function<Rgba(int, int)> &want,
                            const std::string &what) {
    int wrong = 0;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        const uint8_t *p = &got[size_t((y * kWidth + x) * 4)];
        const Rgba w = want(x, y);
        bool ok = true;
        for (int c = 0; c < 4; c++)
          ok = ok && (w[size_t(c)] < 0 || std::abs(int(p[c]) - w[size_t(c)]) <= 1);
        if (!ok)
          wrong++;
        if (!ok && wrong <= 4)
          ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1]) << " "
                        << int(p[2]) << " " << int(p[3]) << ", not " << w[0] << " " << w[1] << " " << w[2] << " "
                        << w[3];
      }
    EXPECT_EQ(wrong, 0) << what << ": pixels unlike GL's";
  }
  // What every case checks once its draws are done: no error, nothing
  // printed, no batch the device would refuse.
  static void expect_clean(const std::string &printed) {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(printed, "");
    expect_no_model_problems();
  }
  struct Drawn {
    std::vector<uint8_t> fbo, window;
  };
  // draw(false) into a framebuffer object of RGBA8 (bound and cleared to
  // blue), then draw(true) into the window, in one batch where the chip
  // keeps one across the change; both read back.
  Drawn into_fbo_then_window(const std::function<void(bool window)> &draw) {
    bind_fbo(GL_RGBA8);
    const unsigned before = batches();
    draw(false);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    draw(true);
    expect_one_batch(before, true);
    Drawn out;
    out.window = read();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    out.fbo = read();
    return out;
  }
  // The number of batches the device ran so far.
  static unsigned batches() { return vorn_i915sim_batch_count(); }
  bool hardware() const { return GetParam().path == Path::hardware; }
  // On the hardware path both draws went into one batch: none was
  // submitted between `before` and the end of the second draw. Sandybridge
  // submits the batch when the draw framebuffer changes.
  void expect_one_batch(unsigned before, bool framebuffer_changed = false) const {
    if (hardware() && !(framebuffer_changed && is_gen6(GetParam().chip))) {
      EXPECT_EQ(batches(), before) << "a batch was submitted between the two draws";
    }
  }

  GLuint fbo_ = 0;
  std::vector<GLuint> rbs_;

 private:
  std::unique_ptr<PathScope> scope_;
};

// The pattern set while stippling is off, then stippling turned on: the
// second quad is stippled by GL's rows, in a window whose height is not a
// multiple of 32 (the pattern's offset).
TEST_P(HardwareDirtyState, PolygonStippleTurnedOnBetweenDraws) {
  open();
  const std::array<uint8_t, 128> pattern = stipple_pattern();
  testing::internal::CaptureStderr();
  glPolygonStipple(pattern.data());
  const unsigned before = batches();
  glColor3f(1, 0, 0);
  rect(0, 0, 16, kHeight);
  glEnable(GL_POLYGON_STIPPLE);
  glColor3f(0, 1, 0);
  rect(16, 0, kWidth, kHeight);
  expect_one_batch(before);
  glDisable(GL_POLYGON_STIPPLE);
  const std::vector<uint8_t> got = read();
  expect_clean(testing::internal::GetCapturedStderr());
  expect_pixels(
      got, [&](int x, int y) { return x < 16                       ? kRed
                                      : stipple_lit(pattern, x, y) ? kGreen
                                                                   : kBlue; }, "window");
}

// Stippling on throughout, the first quad into a framebuffer object, the
// second into the window: each framebuffer's rows take the pattern from
// its own bottom row.
TEST_P(HardwareDirtyState, PolygonStippleFollowsTheDrawFramebuffer) {
  open();
  const std::array<uint8_t, 128> pattern = stipple_pattern();
  testing::internal::CaptureStderr();
  glPolygonStipple(pattern.data());
  glEnable(GL_POLYGON_STIPPLE);
  const Drawn drawn = into_fbo_then_window([](bool window) {
    glColor3f(window ? 0 : 1, window ? 1 : 0, 0);
    rect(0, 0, kWidth, kHeight);
  });
  glDisable(GL_POLYGON_STIPPLE);
  expect_clean(testing::internal::GetCapturedStderr());
  expect_pixels(
      drawn.fbo, [&](int x, int y) { return stipple_lit(pattern, x, y) ? kRed : kBlue; }, "framebuffer object");
  expect_pixels(
      drawn.window, [&](int x, int y) { return stipple_lit(pattern, x, y) ? kGreen : kBlue; }, "window");
}

// The stencil test on throughout, failing every fragment: a framebuffer
// object without stencil bits draws (GL: no stencil buffer, no test), the
// window after it, with stencil bits, draws nothing.
TEST_P(HardwareDirtyState, StencilTestFollowsTheDrawFramebuffer) {
  open();
  testing::internal::CaptureStderr();
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_NEVER, 0, 0xff);
  const Drawn drawn = into_fbo_then_window([](bool window) {
    glColor3f(window ? 0 : 1, window ? 1 : 0, 0);
    rect(0, 0, kWidth, kHeight);
  });
  glDisable(GL_STENCIL_TEST);
  expect_clean(testing::internal::GetCapturedStderr());
  expect_pixels(
      drawn.fbo, [](int, int) { return kRed; }, "framebuffer object");
  expect_pixels(
      drawn.window, [](int, int) { return kBlue; }, "window");
}

// Flat shading of triangles that reach past the window's right edge, the
// provoking vertex switched between the two draws: each triangle takes
// the colour of its own convention's vertex.
TEST_P(HardwareDirtyState, ProvokingVertexChangedBetweenDraws) {
  open();
  testing::internal::CaptureStderr();
  glShadeModel(GL_FLAT);
  auto triangle = [](float y0, float y1) {
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex2f(0, y0);
    glColor3f(0, 0, 0);
    glVertex2f(3 * kWidth, y0);
    glColor3f(0, 1, 0);
    glVertex2f(0, y1);
    glEnd();
  };
  const unsigned before = batches();
  triangle(0, 8);  // the last vertex's green
  glProvokingVertexEXT(GL_FIRST_VERTEX_CONVENTION_EXT);
  triangle(8, 16);  // the first vertex's red
  expect_one_batch(before);
  glProvokingVertexEXT(GL_LAST_VERTEX_CONVENTION_EXT);
  glShadeModel(GL_SMOOTH);
  const std::vector<uint8_t> got = read();
  expect_clean(testing::internal::GetCapturedStderr());
  // Each triangle covers its band's pixels left of its long edge.
  expect_pixels(
      got,
      [](int x, int y) {
        const int row = y % 8;
        const float edge = 3.0f * kWidth * (1.0f - (float(row) + 0.5f) / 8.0f);
        if (std::abs(float(x) + 0.5f - edge) < 1.0f)
          return Rgba{-1, -1, -1, -1};
        if (float(x) + 0.5f > edge)
          return kBlue;
        return y < 8 ? kGreen : kRed;
      },
      "window");
}

// Point sprites whose coordinate origin is the lower left, the first into
// a framebuffer object, the second into the window: gl_PointCoord's t
// grows upwards in both.
TEST_P(HardwareDirtyState, SpriteOriginFollowsTheDrawFramebuffer) {
  open();
  testing::internal::CaptureStderr();
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  glEnable(GL_POINT_SPRITE);
  glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
  glPointSize(16);
  // Red where t is below a half, green above it.
  const GLuint program = link_glsl("void main() { gl_Position = ftransform(); }",
                                   "void main() { gl_FragColor = gl_TexCoord[0].t < 0.5 ? vec4(1.0, 0.0, 0.0, 1.0)"
                                   " : vec4(0.0, 1.0, 0.0, 1.0); }");
  glUseProgram(program);
  const Drawn drawn = into_fbo_then_window([](bool) {
    glBegin(GL_POINTS);
    glVertex2f(16, 8);
    glEnd();
  });
  glUseProgram(0);
  glDeleteProgram(program);
  glDisable(GL_POINT_SPRITE);
  expect_clean(testing::internal::GetCapturedStderr());
  // The sprite covers x 8..23 and every row; t is a half at its middle
  // row's top edge.
  const auto want = [](int x, int y) {
    if (x < 8 || x >= 24)
      return kBlue;
    return y < 8 ? kRed : kGreen;
  };
  expect_pixels(drawn.fbo, want, "framebuffer object");
  expect_pixels(drawn.window, want, "window");
}

// An NV vertex program transforms by the tracked modelview-projection
// matrix; the modelview moved between the two draws moves the second quad.
TEST_P(HardwareDirtyState, TrackedMatrixChangedBetweenDraws) {
  open();
  testing::internal::CaptureStderr();
  const std::string text =
      "!!VP1.0\nDP4 o[HPOS].x, c[0], v[OPOS];\nDP4 o[HPOS].y, c[1], v[OPOS];\nDP4 o[HPOS].z, c[2], v[OPOS];\n"
      "DP4 o[HPOS].w, c[3], v[OPOS];\nMOV o[COL0], v[COL0];\nEND";
  GLuint id = 0;
  glGenProgramsARB(1, &id);
  glBindProgramNV(GL_VERTEX_PROGRAM_NV, id);
  glLoadProgramNV(GL_VERTEX_PROGRAM_NV, id, GLsizei(text.size()), reinterpret_cast<const GLubyte *>(text.c_str()));
  glTrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_MODELVIEW_PROJECTION_NV, GL_IDENTITY_NV);
  glEnable(GL_VERTEX_PROGRAM_NV);
  const unsigned before = batches();
  glColor3f(1, 0, 0);
  rect(0, 0, 8, kHeight);
  glTranslatef(16, 0, 0);
  glColor3f(0, 1, 0);
  rect(0, 0, 8, kHeight);
  expect_one_batch(before);
  glDisable(GL_VERTEX_PROGRAM_NV);
  glDeleteProgramsARB(1, &id);
  const std::vector<uint8_t> got = read();
  expect_clean(testing::internal::GetCapturedStderr());
  expect_pixels(
      got, [](int x, int) { return x < 8               ? kRed
                                   : x >= 16 && x < 24 ? kGreen
                                                       : kBlue; }, "window");
}

INSTANTIATE_TEST_SUITE_P(ChipPaths, HardwareDirtyState, testing::ValuesIn(model_chip_paths()), chip_path_name);

}  // namespace
}  // namespace e2e

// Draws on the hardware path with the simulated device's 3D model: the
// pixels the batch's programs and state produce in the window, against
// coverage and colours worked out here from the geometry (pixel centres,
// the top-left rule).
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

// The chips whose pipeline the model runs.
constexpr Chip kModelChips[] = {{"965", 0x2982}, {"G4x", 0x2a42}, {"Ironlake", 0x0042}};

class HardwarePath : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  static constexpr int kSize = 32;
  void SetUp() override {
    DriverTest::SetUp();
    vorn_i915sim_set_3d_execution(1);
    open_window(GetParam().id,
                {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}, {kDepthSize, 24}, {kStencilSize, 8}}, kSize,
                kSize);
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    WindowTest::TearDown();
    vorn_i915sim_set_3d_execution(0);
  }
  // Pixel (x, y) of the back buffer in GL window coordinates (y up), as
  // 0xAARRGGBB; every batch so far must have run without a problem.
  std::vector<uint32_t> pixels() {
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i)
      EXPECT_STREQ(vorn_i915sim_get_batch(i)->problems, "") << "batch " << i;
    uint32_t pitch = 0;
    const std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
    std::vector<uint32_t> out(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; y++)
      std::memcpy(&out[size_t(y) * kSize], &bytes[size_t(kSize - 1 - y) * pitch], kSize * 4);
    return out;
  }
  static void triangle(const float v[3][3], float r, float g, float b, float a = 1) {
    glColor4f(r, g, b, a);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; i++)
      glVertex3f(v[i][0], v[i][1], v[i][2]);
    glEnd();
  }
  // Two triangles over the whole window at object depth z.
  static void full_window(float z, float r, float g, float b, float a = 1) {
    const float n = float(kSize);
    const float lower[3][3] = {{0, 0, z}, {n, 0, z}, {n, n, z}}, upper[3][3] = {{0, 0, z}, {n, n, z}, {0, n, z}};
    triangle(lower, r, g, b, a);
    triangle(upper, r, g, b, a);
  }
  // Every pixel is `inside` where the predicate holds and the clear colour
  // elsewhere.
  void expect_coverage(const std::vector<uint32_t> &px, const std::function<bool(int, int)> &covered, uint32_t inside) {
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const uint32_t want = covered(x, y) ? inside : 0xff0000ffu;
        if ((px[size_t(y) * kSize + x] & 0xffffff) != (want & 0xffffff) && wrong++ < 8)
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << px[size_t(y) * kSize + x] << ", want "
                        << want;
      }
    EXPECT_EQ(wrong, 0);
    if (wrong)
      for (int y = kSize - 1; y >= 0; y--) {
        std::string row;
        for (int x = 0; x < kSize; x++)
          row += (px[size_t(y) * kSize + x] & 0xffffff) == (inside & 0xffffff) ? (covered(x, y) ? '#' : '+')
                                                                               : (covered(x, y) ? '-' : '.');
        std::fprintf(stderr, "%2d %s\n", y, row.c_str());
      }
  }
};

INSTANTIATE_TEST_SUITE_P(Chips, HardwarePath, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

// A flat triangle's covered pixels: centres inside, and a centre on an edge
// only on a top or left edge (of the render target, whose rows run down).
TEST_P(HardwarePath, FlatTriangleCoversPixelCentresByTheTopLeftRule) {
  struct Case {
    const char *name;
    float v[3][2];
    std::function<bool(int, int)> covered;
  } cases[] = {
      // No centre lies on an edge but those of the hypotenuse x + y = 23,
      // a right edge: left out.
      {"right triangle", {{4, 4}, {20, 4}, {4, 20}}, [](int x, int y) { return x >= 4 && y >= 4 && x + y <= 22; }},
      // Centres on all three edges: the vertical one (left) and the upper
      // horizontal one (top) are in, the diagonal (right) is out.
      {"edges through centres",
       {{2.5f, 10.5f}, {2.5f, 0.5f}, {12.5f, 10.5f}},
       [](int x, int y) { return x >= 2 && y <= 10 && y >= x - 1; }},
      // The same triangle wound the other way covers the same pixels.
      {"clockwise",
       {{2.5f, 10.5f}, {12.5f, 10.5f}, {2.5f, 0.5f}},
       [](int x, int y) { return x >= 2 && y <= 10 && y >= x - 1; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    glClear(GL_COLOR_BUFFER_BIT);
    vorn_i915sim_clear_batches();
    glColor3f(1, 0, 0);
    glBegin(GL_TRIANGLES);
    for (const auto &v : c.v)
      glVertex2f(v[0], v[1]);
    glEnd();
    expect_coverage(pixels(), c.covered, 0xffff0000u);
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The right triangle of the coverage test, at object depth z.
bool in_right_triangle(int x, int y) { return x >= 4 && y >= 4 && x + y <= 22; }

// Depth: a nearer triangle over a farther full window shows; a farther one
// drawn after them does not. Object z maps to window depth (1 - z) / 2.
TEST_P(HardwarePath, DepthTestKeepsTheNearerTriangle) {
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  vorn_i915sim_clear_batches();
  full_window(-0.5f, 1, 0, 0);
  const float near[3][3] = {{4, 4, 0.5f}, {20, 4, 0.5f}, {4, 20, 0.5f}};
  triangle(near, 0, 1, 0);
  const float far[3][3] = {{0, 0, -0.9f}, {32, 0, -0.9f}, {0, 32, -0.9f}};
  triangle(far, 0, 0, 1);
  const std::vector<uint32_t> px = pixels();
  glDisable(GL_DEPTH_TEST);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++)
      ASSERT_EQ(px[size_t(y) * kSize + x] & 0xffffff, in_right_triangle(x, y) ? 0x00ff00u : 0xff0000u)
          << "pixel (" << x << ", " << y << ")";
}

// Source-alpha blending of half-transparent red over the blue clear.
TEST_P(HardwarePath, SourceAlphaBlendMixesWithTheWindow) {
  vorn_i915sim_clear_batches();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  full_window(0, 1, 0, 0, 0.5f);
  const std::vector<uint32_t> px = pixels();
  glDisable(GL_BLEND);
  for (int y = 0; y < kSize; y += 7)
    for (int x = 0; x < kSize; x += 5) {
      const uint32_t v = px[size_t(y) * kSize + x];
      EXPECT_NEAR(int(v >> 16 & 0xff), 128, 1) << x << ", " << y;
      EXPECT_EQ(v >> 8 & 0xff, 0u);
      EXPECT_NEAR(int(v & 0xff), 128, 1) << x << ", " << y;
    }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Smooth colours: red, green and blue at the corners of a half window
// interpolate linearly over the pixel centres (no perspective here).
TEST_P(HardwarePath, SmoothColoursInterpolateAtPixelCentres) {
  vorn_i915sim_clear_batches();
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(0, 0);
  glColor3f(0, 1, 0);
  glVertex2f(kSize, 0);
  glColor3f(0, 0, 1);
  glVertex2f(0, kSize);
  glEnd();
  const std::vector<uint32_t> px = pixels();
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x + y <= kSize - 3; x++) {
      const float g = (float(x) + 0.5f) / kSize, b = (float(y) + 0.5f) / kSize, r = 1 - g - b;
      const uint32_t v = px[size_t(y) * kSize + x];
      ASSERT_NEAR(int(v >> 16 & 0xff), int(r * 255 + 0.5f), 1) << x << ", " << y;
      ASSERT_NEAR(int(v >> 8 & 0xff), int(g * 255 + 0.5f), 1) << x << ", " << y;
      ASSERT_NEAR(int(v & 0xff), int(b * 255 + 0.5f), 1) << x << ", " << y;
    }
}

// Stencil: a triangle drawn with colour writes off marks the stencil; a
// full window drawn where it equals the mark shows only there.
TEST_P(HardwarePath, StencilMarksThenSelects) {
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  vorn_i915sim_clear_batches();
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xff);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  const float mark[3][3] = {{4, 4, 0}, {20, 4, 0}, {4, 20, 0}};
  triangle(mark, 1, 1, 1);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilFunc(GL_EQUAL, 1, 0xff);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  full_window(0, 0, 1, 0);
  const std::vector<uint32_t> px = pixels();
  glDisable(GL_STENCIL_TEST);
  expect_coverage(px, in_right_triangle, 0xff00ff00u);
}

// The alpha test drops a full window whose alpha fails it and keeps one
// whose alpha passes.
TEST_P(HardwarePath, AlphaTestDropsFailingPixels) {
  vorn_i915sim_clear_batches();
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  full_window(0, 1, 0, 0, 0.4f);
  std::vector<uint32_t> px = pixels();
  EXPECT_EQ(px[0] & 0xffffff, 0x0000ffu);
  full_window(0, 1, 0, 0, 0.6f);
  px = pixels();
  glDisable(GL_ALPHA_TEST);
  expect_coverage(
      px, [](int, int) { return true; }, 0xffff0000u);
}

}  // namespace
}  // namespace e2e

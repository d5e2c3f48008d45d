// Aliased wide lines and points are as many pixels across as GL rounds
// their size to, halves up, on the software path and on every chip
// family's hardware path.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kSize = kModelWindowSize;

struct SizeCase {
  float size;
  int pixels;  // across
};
// The halves, where rounding to even and rounding up part.
constexpr SizeCase kSizes[] = {{0.5f, 1}, {1.5f, 2}, {2.5f, 3}, {3.5f, 4}};

class AliasedSizes : public ChipPathTest<> {
 protected:
  // Whether each pixel of the window is lit (not the blue clear colour),
  // rows bottom first.
  static std::vector<bool> lit() {
    std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<bool> out(size_t(kSize) * kSize);
    for (size_t i = 0; i < out.size(); i++)
      out[i] = rgba[4 * i] > 127;
    return out;
  }
  void clear() {
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
  }
  void expect_clean() {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expect_no_model_problems();
  }
};

// An x-major line a little above a row's centre: every column it crosses
// has its width's pixels, one run.
TEST_P(AliasedSizes, LineWidths) {
  open_on(GetParam());
  for (const SizeCase &c : kSizes) {
    SCOPED_TRACE("width " + std::to_string(c.size));
    clear();
    glLineWidth(c.size);
    glBegin(GL_LINES);
    glVertex2f(4, 16.3f);
    glVertex2f(28, 16.3f);
    glEnd();
    const std::vector<bool> on = lit();
    expect_clean();
    for (int x = 8; x < 24; x++) {
      int count = 0, first = -1, last = -1;
      for (int y = 0; y < kSize; y++)
        if (on[size_t(y * kSize + x)]) {
          count++;
          last = y;
          if (first < 0)
            first = y;
        }
      EXPECT_EQ(count, c.pixels) << "column " << x;
      EXPECT_EQ(last - first + 1, count) << "column " << x;
    }
  }
  glLineWidth(1);
}

// A point a little off a pixel's centre: a square of its size's pixels.
TEST_P(AliasedSizes, PointSizes) {
  open_on(GetParam());
  for (const SizeCase &c : kSizes) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    clear();
    glPointSize(c.size);
    glBegin(GL_POINTS);
    glVertex2f(16.3f, 16.3f);
    glEnd();
    const std::vector<bool> on = lit();
    expect_clean();
    int count = 0, x0 = kSize, x1 = -1, y0 = kSize, y1 = -1;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++)
        if (on[size_t(y * kSize + x)]) {
          count++;
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    EXPECT_EQ(count, c.pixels * c.pixels);
    EXPECT_EQ(x1 - x0 + 1, c.pixels);
    EXPECT_EQ(y1 - y0 + 1, c.pixels);
  }
  glPointSize(1);
}

INSTANTIATE_TEST_SUITE_P(ChipPaths, AliasedSizes, testing::ValuesIn(model_chip_paths()), chip_path_name);

}  // namespace
}  // namespace e2e

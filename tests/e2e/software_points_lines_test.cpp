// Points and lines drawn through the software path (the "no_rast" option)
// on every generation: the window's back buffer read back holds the
// squares of wide points and the pixels of plain, stippled and wide lines
// and of a triangle drawn as lines, computed here from the window
// coordinates. On the chips the 3D model runs, the hardware path draws
// the same pixels (path_compare.h).
#include <array>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "swrast/line_reference.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kSize = 32;
using pixel_set = std::set<std::pair<int, int>>;

class SoftwarePointsLines : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // Window coordinates to clip coordinates under identity matrices.
  static void vertex(float x, float y) { glVertex2f(x * 2.0f / kSize - 1.0f, y * 2.0f / kSize - 1.0f); }

  // Draws `scene` in a fresh window on each path, in the current colour
  // (1, 0.5, 0.25) over black, and returns the software path's image, rows
  // top first.
  path_compare::Image draw(const std::function<void()> &scene, const path_compare::Rules &rules = {}) {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    return expect_paths_agree(
        GetParam(),
        [&](Path) {
          testing::internal::CaptureStderr();
          open_window(GetParam().id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 0}}, kSize, kSize);
          testing::internal::GetCapturedStderr();
          glViewport(0, 0, kSize, kSize);
          glColor3f(1.0f, 0.5f, 0.25f);
          scene();
          EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
          path_compare::Image out = image(DRI_BUFFER_BACK_LEFT, kSize, kSize);
          TearDown();
          return out;
        },
        rules, info->name());
  }

  // Every pixel of the image: lit exactly at the expected ones, in the
  // current colour.
  static void expect_pixels(const path_compare::Image &image, const pixel_set &want) {
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        // Window buffers are stored top row first, B, G, R in memory.
        const uint8_t *p = image.pixel(x, kSize - 1 - y);
        const bool lit = want.count({x, y}) != 0;
        const std::array<int, 3> got{p[2], p[1], p[0]},
            expect = lit ? std::array<int, 3>{255, 128, 64} : std::array<int, 3>{0, 0, 0};
        for (int k = 0; k < 3; k++)
          if (std::abs(got[k] - expect[k]) > 1 && ++wrong <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << got[k] << ", want " << expect[k];
      }
    EXPECT_EQ(wrong, 0);
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, SoftwarePointsLines, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(SoftwarePointsLines, PointsOfSizeOneTwoAndThree) {
  const path_compare::Image image = draw([] {
    glBegin(GL_POINTS);
    vertex(3.5f, 4.5f);
    vertex(30.5f, 1.5f);
    glEnd();
    path_compare::mark_point_size(3.0f);
    glBegin(GL_POINTS);
    vertex(10.5f, 20.5f);
    glEnd();
    path_compare::mark_point_size(2.0f);
    glBegin(GL_POINTS);
    vertex(20.6f, 10.4f);
    glEnd();
  });
  pixel_set want;
  want.insert({3, 4});
  want.insert({30, 1});
  for (int y = 19; y <= 21; y++)
    for (int x = 9; x <= 11; x++)
      want.insert({x, y});
  for (int y = 9; y <= 10; y++)
    for (int x = 20; x <= 21; x++)
      want.insert({x, y});
  expect_pixels(image, want);
}

// The stippled strip of two segments: the stipple runs on from the first
// into the second, on both paths.
TEST_P(SoftwarePointsLines, PlainStippledAndWideLines) {
  auto stipple_bit = [](int i) { return (0x0F0F >> ((i / 2) & 15) & 1) != 0; };
  const path_compare::Image image = draw([] {
    glBegin(GL_LINES);
    vertex(2.5f, 2.5f);
    vertex(28.5f, 2.5f);
    vertex(5.5f, 6.5f);
    vertex(5.5f, 14.5f);
    glEnd();
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(2, 0x0F0F);
    glBegin(GL_LINE_STRIP);
    vertex(8.5f, 26.5f);
    vertex(18.5f, 26.5f);
    vertex(30.5f, 26.5f);
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    path_compare::mark_line_width(3.0f);
    glBegin(GL_LINES);
    vertex(10.5f, 16.5f);
    vertex(26.5f, 16.5f);
    glEnd();
  });
  pixel_set want;
  for (int x = 2; x < 28; x++)
    want.insert({x, 2});
  for (int y = 6; y < 14; y++)
    want.insert({5, y});
  for (int i = 0; i < 22; i++)
    if (stipple_bit(i))
      want.insert({8 + i, 26});
  for (int x = 10; x < 26; x++)
    for (int y = 15; y <= 17; y++)
      want.insert({x, y});
  expect_pixels(image, want);
}

TEST_P(SoftwarePointsLines, TriangleInLineModeDrawsItsEdges) {
  static constexpr float v[3][2] = {{3.5f, 2.5f}, {28.5f, 9.5f}, {12.5f, 27.5f}};
  const path_compare::Image image = draw([] {
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_TRIANGLES);
    for (const auto &p : v)
      vertex(p[0], p[1]);
    glEnd();
  });
  pixel_set want;
  for (int e = 0; e < 3; e++) {
    const float *a = v[e], *b = v[(e + 1) % 3];
    for (const auto &p : swrast_test::reference_line(a[0], a[1], b[0], b[1]))
      want.insert(p);
  }
  expect_pixels(image, want);
}

// Smooth lines, blended, at slopes of 1/3, 1 and 3 and of widths 1 and
// 2.5: a pixel the line's rectangle holds whole takes the colour (on the
// diagonal one pixel wide, no pixel is whole), one beyond its reach keeps
// the black; near the lines the hardware path's
// ramped coverage agrees with the software path's samples by
// kSmoothLineCoverage. A smooth point of size 5 at (24.5, 6.5), which the
// hardware path draws as an aliased square (kSmoothPointsAliased). Image
// rows run top first.
TEST_P(SoftwarePointsLines, SmoothLinesAndPoints) {
  path_compare::Rules rules;
  path_compare::add_smooth_point_drawn_aliased(rules.drawn_as, 24.5, kSize - 6.5, 5, {64, 128, 255, 0},
                                               {0, 0, 0, 0});  // B, G, R in memory
  const float lines[3][5] = {{2, 20, 14, 24, 1}, {2, 2, 14, 14, 1}, {18, 12, 22, 24, 2.5f}};
  for (const auto &l : lines)
    rules.looser.push_back(path_compare::smooth_line_coverage(l[0], kSize - l[1], l[2], kSize - l[3], l[4]));
  const path_compare::Image image = draw(
      [&] {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_LINE_SMOOTH);
        for (const auto &l : lines) {
          path_compare::mark_line_width(l[4]);
          glBegin(GL_LINES);
          vertex(l[0], l[1]);
          vertex(l[2], l[3]);
          glEnd();
        }
        glDisable(GL_LINE_SMOOTH);
        glEnable(GL_POINT_SMOOTH);
        path_compare::mark_point_size(5.0f);
        glBegin(GL_POINTS);
        vertex(24.5f, 6.5f);
        glEnd();
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_BLEND);
      },
      rules);
  auto colour = [&](int x, int y) { return image.pixel(x, kSize - 1 - y)[2]; };  // red
  EXPECT_NEAR(colour(8, 8), 223, 1) << "on the diagonal, 14 of its 16 samples inside";
  EXPECT_EQ(colour(8, 10), 0) << "beyond the diagonal";
  EXPECT_NEAR(colour(20, 18), 255, 1) << "inside the wide line";
  EXPECT_EQ(colour(23, 18), 0) << "beyond the wide line";
  EXPECT_NEAR(colour(24, 6), 255, 1) << "the point's centre";
}

}  // namespace
}  // namespace e2e

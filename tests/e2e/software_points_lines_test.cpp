// Points and lines drawn through the software path (the "no_rast" option)
// on two generations: the window's back buffer read back holds the
// squares of wide points and the pixels of plain, stippled and wide lines
// and of a triangle drawn as lines, computed here from the window
// coordinates.
#include <array>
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
  void SetUp() override {
    WindowTest::SetUp();
    testing::internal::CaptureStderr();
    open_window(GetParam().id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 0}}, kSize, kSize);
    testing::internal::GetCapturedStderr();
    glViewport(0, 0, kSize, kSize);
    glColor3f(1.0f, 0.5f, 0.25f);
  }
  // Window coordinates to clip coordinates under identity matrices.
  ScopedEnv no_rast_{"no_rast", "true"};
  static void vertex(float x, float y) { glVertex2f(x * 2.0f / kSize - 1.0f, y * 2.0f / kSize - 1.0f); }

  // Every pixel of the window: lit exactly at the expected ones, in the
  // current colour.
  void expect_pixels(const pixel_set &want) {
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    uint32_t pitch;
    const std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
    ASSERT_GE(bytes.size(), size_t(pitch) * kSize);
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        // Window buffers are stored top row first, B, G, R in memory.
        const uint8_t *p = &bytes[size_t(kSize - 1 - y) * pitch + size_t(x) * 4];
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

INSTANTIATE_TEST_SUITE_P(Generations, SoftwarePointsLines, testing::Values(kChips[0], kChips[3]),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(SoftwarePointsLines, PointsOfSizeOneTwoAndThree) {
  pixel_set want;
  glBegin(GL_POINTS);
  vertex(3.5f, 4.5f);
  vertex(30.5f, 1.5f);
  glEnd();
  want.insert({3, 4});
  want.insert({30, 1});
  glPointSize(3.0f);
  glBegin(GL_POINTS);
  vertex(10.5f, 20.5f);
  glEnd();
  for (int y = 19; y <= 21; y++)
    for (int x = 9; x <= 11; x++)
      want.insert({x, y});
  glPointSize(2.0f);
  glBegin(GL_POINTS);
  vertex(20.6f, 10.4f);
  glEnd();
  for (int y = 9; y <= 10; y++)
    for (int x = 20; x <= 21; x++)
      want.insert({x, y});
  expect_pixels(want);
}

TEST_P(SoftwarePointsLines, PlainStippledAndWideLines) {
  pixel_set want;
  glBegin(GL_LINES);
  vertex(2.5f, 2.5f);
  vertex(28.5f, 2.5f);
  vertex(5.5f, 6.5f);
  vertex(5.5f, 14.5f);
  glEnd();
  for (int x = 2; x < 28; x++)
    want.insert({x, 2});
  for (int y = 6; y < 14; y++)
    want.insert({5, y});

  // A strip of two segments: the stipple runs on from the first into the
  // second.
  glEnable(GL_LINE_STIPPLE);
  glLineStipple(2, 0x0F0F);
  glBegin(GL_LINE_STRIP);
  vertex(8.5f, 26.5f);
  vertex(18.5f, 26.5f);
  vertex(30.5f, 26.5f);
  glEnd();
  for (int i = 0; i < 22; i++)
    if ((0x0F0F >> ((i / 2) & 15)) & 1)
      want.insert({8 + i, 26});
  glDisable(GL_LINE_STIPPLE);

  glLineWidth(3.0f);
  glBegin(GL_LINES);
  vertex(10.5f, 16.5f);
  vertex(26.5f, 16.5f);
  glEnd();
  for (int x = 10; x < 26; x++)
    for (int y = 15; y <= 17; y++)
      want.insert({x, y});
  expect_pixels(want);
}

TEST_P(SoftwarePointsLines, TriangleInLineModeDrawsItsEdges) {
  const float v[3][2] = {{3.5f, 2.5f}, {28.5f, 9.5f}, {12.5f, 27.5f}};
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glBegin(GL_TRIANGLES);
  for (const auto &p : v)
    vertex(p[0], p[1]);
  glEnd();
  pixel_set want;
  for (int e = 0; e < 3; e++) {
    const float *a = v[e], *b = v[(e + 1) % 3];
    for (const auto &p : swrast_test::reference_line(a[0], a[1], b[0], b[1]))
      want.insert(p);
  }
  expect_pixels(want);
}

}  // namespace
}  // namespace e2e

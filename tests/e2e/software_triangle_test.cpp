// Triangles drawn through the software path (the "no_rast" option) on
// every generation, with glBegin/glEnd and with glDrawArrays: the window's
// back buffer read back holds the coverage of the fill convention and the
// flat or interpolated colours computed here from the vertices.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "swrast/fill_convention.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kSize = 32;
using rgb = std::array<double, 3>;

struct Vertex {
  float x, y;  // window coordinates
  rgb color;
};

bool covers(const Vertex (&v)[3], double px, double py) {
  return swrast_test::fill_convention_covers({v[0].x, v[0].y}, {v[1].x, v[1].y}, {v[2].x, v[2].y}, {px, py});
}

rgb expected_color(const Vertex (&v)[3], bool smooth, double px, double py) {
  if (!smooth)
    return v[2].color;
  const double area = (double(v[1].x) - v[0].x) * (v[2].y - v[0].y) - (double(v[2].x) - v[0].x) * (v[1].y - v[0].y);
  const double w1 = ((px - v[0].x) * (v[2].y - v[0].y) - (double(v[2].x) - v[0].x) * (py - v[0].y)) / area;
  const double w2 = ((double(v[1].x) - v[0].x) * (py - v[0].y) - (px - v[0].x) * (v[1].y - v[0].y)) / area;
  rgb c{};
  for (int k = 0; k < 3; k++)
    c[k] = (1.0 - w1 - w2) * v[0].color[k] + w1 * v[1].color[k] + w2 * v[2].color[k];
  return c;
}

struct Case {
  const char *name;
  bool smooth;
  bool arrays;  // glDrawArrays rather than glBegin/glEnd
  Vertex v[3];
};

const Case kCases[] = {
    {"flat, begin/end", false, false, {{4, 4, {1, 0, 0}}, {28, 4, {0, 1, 0}}, {4, 28, {0.2, 0.4, 0.8}}}},
    {"smooth, begin/end", true, false, {{2, 3, {1, 0, 0}}, {30, 3, {0, 1, 0}}, {16, 31, {0, 0, 1}}}},
    {"flat, arrays", false, true, {{28, 28, {1, 1, 1}}, {4, 28, {0, 0, 0}}, {28, 4, {0.6, 0.3, 0.1}}}},
    {"smooth, arrays", true, true, {{1.5, 1.5, {1, 1, 0}}, {30.5, 9.5, {0, 1, 1}}, {9.5, 30.5, {1, 0, 1}}}},
};

class SoftwareTriangles : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // Draws the case's triangle with the viewport at (vx, vy), vertex
  // positions given in the viewport's own window coordinates, and checks
  // every pixel of the window; returns the number of pixels covered.
  int draw_and_check(const Case &c, int vx, int vy) {
    ScopedEnv no_rast("no_rast", "true");
    testing::internal::CaptureStderr();
    open_window(GetParam().id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 0}}, kSize, kSize);
    testing::internal::GetCapturedStderr();
    glViewport(vx, vy, kSize, kSize);
    glShadeModel(c.smooth ? GL_SMOOTH : GL_FLAT);
    // Window coordinates to clip coordinates under identity matrices.
    float pos[3][2], col[3][3];
    for (int i = 0; i < 3; i++) {
      pos[i][0] = c.v[i].x * 2.0f / kSize - 1.0f;
      pos[i][1] = c.v[i].y * 2.0f / kSize - 1.0f;
      for (int k = 0; k < 3; k++)
        col[i][k] = float(c.v[i].color[k]);
    }
    if (c.arrays) {
      glVertexPointer(2, GL_FLOAT, 0, pos);
      glColorPointer(3, GL_FLOAT, 0, col);
      glEnableClientState(GL_VERTEX_ARRAY);
      glEnableClientState(GL_COLOR_ARRAY);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    } else {
      glBegin(GL_TRIANGLES);
      for (int i = 0; i < 3; i++) {
        glColor3fv(col[i]);
        glVertex2fv(pos[i]);
      }
      glEnd();
    }
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    Vertex moved[3] = {c.v[0], c.v[1], c.v[2]};
    for (Vertex &v : moved)
      v.x += float(vx), v.y += float(vy);
    uint32_t pitch;
    const std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
    EXPECT_GE(bytes.size(), size_t(pitch) * kSize);
    if (bytes.size() < size_t(pitch) * kSize)
      return 0;
    int covered = 0, wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        // Window buffers are stored top row first.
        const uint8_t *p = &bytes[size_t(kSize - 1 - y) * pitch + size_t(x) * 4];
        const double px = x + 0.5, py = y + 0.5;
        const bool in = covers(moved, px, py);
        covered += in;
        const rgb want = in ? expected_color(moved, c.smooth, px, py) : rgb{0, 0, 0};
        const double got[3] = {double(p[2]), double(p[1]), double(p[0])};  // B, G, R in memory
        for (int k = 0; k < 3; k++)
          if (std::fabs(got[k] - want[k] * 255.0) > 1.0) {
            if (++wrong <= 5)
              ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << got[k] << ", want "
                            << want[k] * 255.0;
          }
      }
    EXPECT_EQ(wrong, 0);
    TearDown();
    return covered;
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, SoftwareTriangles, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(SoftwareTriangles, FlatAndSmoothTrianglesReachTheWindow) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_GT(draw_and_check(c, 0, 0), 150);
  }
}

// Viewports partly or far outside the window: what lies inside is drawn at
// the right place, the rest (up to coordinates near the integer limits)
// is dropped without harm.
TEST_P(SoftwareTriangles, ViewportsOutsideTheWindow) {
  const struct {
    int x, y;
    bool visible;
  } viewports[] = {{-12, -7, true}, {20, 9, true}, {2147483000, 0, false}, {-2147483000, -2147483000, false}};
  for (const auto &v : viewports) {
    SCOPED_TRACE(testing::Message() << "viewport at " << v.x << "," << v.y);
    const int covered = draw_and_check(kCases[1], v.x, v.y);
    EXPECT_EQ(covered > 0, v.visible);
  }
}

}  // namespace
}  // namespace e2e

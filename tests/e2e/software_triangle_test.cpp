// Triangles drawn through the software path (the "no_rast" option) on
// every generation, with glBegin/glEnd and with glDrawArrays, colours per
// vertex or the current colour alone: the window's back buffer read back
// holds the coverage of the fill convention and the flat or interpolated
// colours computed here from the vertices. On the
// chips the 3D model runs, the hardware path draws the same pixels
// (path_compare.h).
#include <algorithm>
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
  bool current = false;  // the colour given once before the draw, not per vertex (all three the same)
};

const Case kCases[] = {
    {"flat, begin/end", false, false, {{4, 4, {1, 0, 0}}, {28, 4, {0, 1, 0}}, {4, 28, {0.2, 0.4, 0.8}}}},
    {"smooth, begin/end", true, false, {{2, 3, {1, 0, 0}}, {30, 3, {0, 1, 0}}, {16, 31, {0, 0, 1}}}},
    {"flat, arrays", false, true, {{28, 28, {1, 1, 1}}, {4, 28, {0, 0, 0}}, {28, 4, {0.6, 0.3, 0.1}}}},
    {"smooth, arrays", true, true, {{1.5, 1.5, {1, 1, 0}}, {30.5, 9.5, {0, 1, 1}}, {9.5, 30.5, {1, 0, 1}}}},
    {"flat, current colour, arrays",
     false,
     true,
     {{2, 3, {0.2, 0.4, 0.6}}, {30, 3, {0.2, 0.4, 0.6}}, {16, 31, {0.2, 0.4, 0.6}}},
     true},
    {"smooth, current colour, arrays",
     true,
     true,
     {{28, 28, {0.8, 0.6, 0.2}}, {4, 28, {0.8, 0.6, 0.2}}, {28, 4, {0.8, 0.6, 0.2}}},
     true},
    {"flat, current colour, begin/end",
     false,
     false,
     {{4, 4, {0.6, 0.2, 1}}, {28, 4, {0.6, 0.2, 1}}, {4, 28, {0.6, 0.2, 1}}},
     true},
};

class SoftwareTriangles : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // Draws the case's triangle with the viewport at (vx, vy), vertex
  // positions given in the viewport's own window coordinates, on each
  // path, and checks every pixel of the window; returns the number of
  // pixels covered.
  int draw_and_check(const Case &c, int vx, int vy) {
    const path_compare::Image image = expect_paths_agree(
        GetParam(), [&](Path) { return draw(c, vx, vy); }, {}, c.name);
    Vertex moved[3] = {c.v[0], c.v[1], c.v[2]};
    for (Vertex &v : moved)
      v.x += float(vx), v.y += float(vy);
    int covered = 0, wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        // Window buffers are stored top row first.
        const uint8_t *p = image.pixel(x, kSize - 1 - y);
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
    return covered;
  }

  path_compare::Image draw(const Case &c, int vx, int vy) {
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
    if (c.current)
      glColor3fv(col[0]);
    if (c.arrays) {
      glVertexPointer(2, GL_FLOAT, 0, pos);
      glColorPointer(3, GL_FLOAT, 0, col);
      glEnableClientState(GL_VERTEX_ARRAY);
      if (!c.current)
        glEnableClientState(GL_COLOR_ARRAY);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    } else {
      glBegin(GL_TRIANGLES);
      for (int i = 0; i < 3; i++) {
        if (!c.current)
          glColor3fv(col[i]);
        glVertex2fv(pos[i]);
      }
      glEnd();
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    path_compare::Image out = image(DRI_BUFFER_BACK_LEFT, kSize, kSize);
    TearDown();
    return out;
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

// A triangle counter-clockwise in window coordinates is front-facing under
// glFrontFace(GL_CCW): culling keeps or drops the same triangles in the
// window and in a user framebuffer (the hardware chips' SF units are held to
// the same table by their decoded winding bits, in the backend's tests).
class SoftwareCulling : public SoftwareWindowTest {};
INSTANTIATE_TEST_SUITE_P(Generations, SoftwareCulling, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(SoftwareCulling, FrontFaceDecidesWhatIsCulled) {
  struct Case {
    const char *name;
    bool fbo;
    GLenum front, cull;
    bool ccw_kept, cw_kept;
  } const cases[] = {
      {"window, CCW front, cull back", false, GL_CCW, GL_BACK, true, false},
      {"window, CW front, cull back", false, GL_CW, GL_BACK, false, true},
      {"window, CCW front, cull front", false, GL_CCW, GL_FRONT, false, true},
      {"fbo, CCW front, cull back", true, GL_CCW, GL_BACK, true, false},
      {"fbo, CW front, cull back", true, GL_CW, GL_BACK, false, true},
      {"fbo, CW front, cull front", true, GL_CW, GL_FRONT, true, false},
  };
  // Each case's pixels in a band of its own.
  auto draw = [&](Path path) {
    open(path);
    path_compare::Image bands{kSize, 0, 4, {}};
    GLuint fbo = 0, rb = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // The left triangle counter-clockwise, the right one clockwise.
    const float ccw[3][2] = {{-0.9f, -0.5f}, {-0.1f, -0.5f}, {-0.5f, 0.5f}};
    const float cw[3][2] = {{0.1f, -0.5f}, {0.5f, 0.5f}, {0.9f, -0.5f}};
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      glBindFramebuffer(GL_FRAMEBUFFER, c.fbo ? fbo : 0);
      glViewport(0, 0, kSize, kSize);
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glEnable(GL_CULL_FACE);
      glCullFace(c.cull);
      glFrontFace(c.front);
      glColor4f(1, 1, 1, 1);
      glBegin(GL_TRIANGLES);
      for (const auto &v : ccw)
        glVertex2fv(v);
      for (const auto &v : cw)
        glVertex2fv(v);
      glEnd();
      const path_compare::Image band = read_image(kSize, kSize);
      bands = path_compare::stack(bands, band);
      auto lit = [&](int x, int y) { return band.pixel(x, y)[0] != 0; };
      EXPECT_EQ(lit(kSize / 4, kSize / 2), c.ccw_kept);
      EXPECT_EQ(lit(3 * kSize / 4, kSize / 2), c.cw_kept);
    }
    glDisable(GL_CULL_FACE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &rb);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glFinish();
    expect_no_model_problems();
    TearDown();
    return bands;
  };
  expect_paths_agree(GetParam(), draw, {}, "culled triangles");
}

// Polygon offset moves the depth plane and each fragment's depth is clamped
// to [0, 1]: a quad whose depth runs from 0 at the left edge to 1 at the
// right keeps its slope where the offset pushes one side out of the range,
// on both paths.
class SoftwareOffset : public WindowTest, public testing::WithParamInterface<Chip> {};
INSTANTIATE_TEST_SUITE_P(Generations, SoftwareOffset, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(SoftwareOffset, OffsetDepthIsClampedPerFragment) {
  struct Case {
    const char *name;
    unsigned depth_bits;
    float factor;
  } const cases[] = {
      {"up, 24-bit depth", 24, 3.2f},
      {"down, 24-bit depth", 24, -3.2f},
      {"up, 16-bit depth", 16, 3.2f},
      {"down, 16-bit depth", 16, -3.2f},
  };
  // Each path against the same depths: the hardware path's come from the
  // SF unit's offset and the global depth offset clamp.
  std::vector<Path> paths = {Path::software};
  if (path_compare::model_runs(GetParam().id))
    paths.push_back(Path::hardware);
  for (const Path path : paths)
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(path == Path::software ? "software path" : "hardware path");
      PathScope scope(path);
      {
        testing::internal::CaptureStderr();
        open_window(GetParam().id,
                    {{kDoubleBuffer, 1}, {kRedSize, c.depth_bits == 16 ? 5u : 8u}, {kDepthSize, c.depth_bits}}, kSize,
                    kSize);
        testing::internal::GetCapturedStderr();
      }
      glClearDepth(0.5);
      glClear(GL_DEPTH_BUFFER_BIT);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_ALWAYS);
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(c.factor, 0.0f);
      glBegin(GL_QUADS);
      glVertex3f(-1, -1, -1);
      glVertex3f(1, -1, 1);
      glVertex3f(1, 1, 1);
      glVertex3f(-1, 1, -1);
      glEnd();
      std::vector<float> depth(size_t(kSize) * kSize, -1.0f);
      glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      expect_no_model_problems();
      // The slope is 1/32 a pixel: the offset is factor / 32.
      const double tolerance = c.depth_bits == 16 ? 2e-4 : 2e-5;
      int wrong = 0;
      for (int y = 0; y < kSize; y += 7)
        for (int x = 0; x < kSize; x++) {
          const double want = std::clamp((x + 0.5) / kSize + c.factor / kSize, 0.0, 1.0);
          const double got = depth[size_t(y) * kSize + size_t(x)];
          if (std::fabs(got - want) > tolerance + 1.0 / kSize / 256 && ++wrong <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << ", want " << want;
        }
      EXPECT_EQ(wrong, 0);
      TearDown();
    }
}

}  // namespace
}  // namespace e2e

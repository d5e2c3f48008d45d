// The simulated device's 3D units by the pixels they give on the hardware
// path, against values worked out here: the clipper's cuts at the view
// volume and at user planes, perspective-correct interpolation, depth
// offset, the scissor rectangle in windows and framebuffer objects, the
// occlusion count of PIPE_CONTROL's post-sync write, two-sided colour
// selection, flat secondary colours and antialiased lines' coverage. Read
// back through glReadPixels, rows from the bottom.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

class HardwareUnits : public ModelChipTest {
 protected:
  // The colour buffer bound for reading, bytes R, G, B, A from the bottom
  // row; every batch so far ran without a problem.
  std::vector<uint8_t> rgba() {
    glFinish();
    for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i)
      EXPECT_STREQ(vorn_i915sim_get_batch(i)->problems, "") << "batch " << i;
    std::vector<uint8_t> out(size_t(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return out;
  }
  static const uint8_t *at(const std::vector<uint8_t> &px, int x, int y) { return &px[(size_t(y) * kSize + x) * 4]; }
  // Every pixel has `inside` (RGB) where the predicate holds, `outside`
  // elsewhere; a map of the wrong ones goes to stderr.
  static void expect_coverage(const std::vector<uint8_t> &px, const std::function<bool(int, int)> &covered,
                              uint32_t inside, uint32_t outside = 0x0000ff) {
    int wrong = 0;
    std::string map;
    for (int y = kSize - 1; y >= 0; y--) {
      for (int x = 0; x < kSize; x++) {
        const uint8_t *p = at(px, x, y);
        const uint32_t got = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        const uint32_t want = covered(x, y) ? inside : outside;
        if (got != want && wrong++ < 8)
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << ", want " << want;
        map += got == want ? '.' : covered(x, y) ? '-' : '+';
      }
      map += '\n';
    }
    EXPECT_EQ(wrong, 0);
    if (wrong)
      std::fprintf(stderr, "%s", map.c_str());
  }
  static void full_window(float z = 0) {
    glBegin(GL_QUADS);
    glVertex3f(0, 0, z);
    glVertex3f(kSize, 0, z);
    glVertex3f(kSize, kSize, z);
    glVertex3f(0, kSize, z);
    glEnd();
  }
};

INSTANTIATE_TEST_SUITE_P(Chips, HardwareUnits, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

// A triangle whose third vertex lies beyond the far plane (object z -3 is
// window depth 2) is cut where its depth reaches 1: at y = 12, since its
// depth grows with y alone. The cut leaves the rows up to 11; the long
// edge x + y = 32 is a right edge, its centres out.
TEST_P(HardwareUnits, ClipperCutsATriangleAtTheFarPlane) {
  glColor3f(1, 0, 0);
  glBegin(GL_TRIANGLES);
  glVertex3f(4, 4, 0);
  glVertex3f(28, 4, 0);
  glVertex3f(4, 28, -3);
  glEnd();
  expect_coverage(
      rgba(), [](int x, int y) { return x >= 4 && y >= 4 && y <= 11 && x + y <= 30; }, 0xff0000);
}

// Three user planes, x >= 10, y <= 20 and x <= 26, cut the window to the
// pixels whose centres lie within all three.
TEST_P(HardwareUnits, UserClipPlanesCutTheWindow) {
  const double planes[3][4] = {{1, 0, 0, -10}, {0, -1, 0, 20}, {-1, 0, 0, 26}};
  for (int i = 0; i < 3; i++) {
    glClipPlane(GL_CLIP_PLANE0 + i, planes[i]);
    glEnable(GL_CLIP_PLANE0 + i);
  }
  glColor3f(0, 1, 0);
  full_window();
  for (int i = 0; i < 3; i++)
    glDisable(GL_CLIP_PLANE0 + i);
  expect_coverage(
      rgba(), [](int x, int y) { return x >= 10 && x <= 25 && y <= 19; }, 0x00ff00);
}

// Colours interpolate perspective-correctly: the corner with w = 2 weighs
// half its window-space share, every pixel's colour is the corners'
// weights lambda_i / w_i over their sum.
TEST_P(HardwareUnits, PerspectiveColoursUseTheVerticesW) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex4f(-1, -1, 0, 1);
  glColor3f(0, 1, 0);
  glVertex4f(2, -2, 0, 2);  // window (32, 0)
  glColor3f(0, 0, 1);
  glVertex4f(-1, 1, 0, 1);  // window (0, 32)
  glEnd();
  const std::vector<uint8_t> px = rgba();
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x + y <= kSize - 3; x++) {
      const float lb = (float(x) + 0.5f) / kSize, lc = (float(y) + 0.5f) / kSize, la = 1 - lb - lc;
      const float qa = la, qb = lb / 2, qc = lc, sum = qa + qb + qc;
      const float want[3] = {qa / sum, qb / sum, qc / sum};
      for (int c = 0; c < 3; c++)
        ASSERT_NEAR(int(at(px, x, y)[c]), std::lround(want[c] * 255), 2) << x << ", " << y << " channel " << c;
    }
}

// Depth offset: at the depth of a drawn window, a second one offset by -2
// units passes GL_LESS and a third offset by +2 fails it.
TEST_P(HardwareUnits, PolygonOffsetMovesTheDepthByUnits) {
  glClearDepth(1);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glColor3f(1, 0, 0);
  full_window(0.25f);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(0, -2);
  glColor3f(0, 1, 0);
  full_window(0.25f);
  glPolygonOffset(0, 2);
  glColor3f(1, 1, 1);
  full_window(0.25f);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_DEPTH_TEST);
  expect_coverage(
      rgba(), [](int, int) { return true; }, 0x00ff00);
}

// The scissor box (8, 4)-(18, 10) keeps its pixels in the window, whose
// rows the hardware sees from the top, and in a framebuffer object.
TEST_P(HardwareUnits, ScissorKeepsItsBoxInWindowsAndFramebuffers) {
  GLuint fbo = 0, rb = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  for (const bool user : {false, true}) {
    SCOPED_TRACE(user ? "framebuffer object" : "window");
    glBindFramebuffer(GL_FRAMEBUFFER, user ? fbo : 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(8, 4, 10, 6);
    glEnable(GL_SCISSOR_TEST);
    glColor3f(1, 0, 0);
    full_window();
    glDisable(GL_SCISSOR_TEST);
    expect_coverage(
        rgba(), [](int x, int y) { return x >= 8 && x < 18 && y >= 4 && y < 10; }, 0xff0000);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &rb);
}

// An occlusion query over the right triangle (4, 4), (20, 4), (4, 20)
// counts its 15 + 14 + ... + 1 covered pixels.
TEST_P(HardwareUnits, OcclusionQueryCountsTheCoveredPixels) {
  GLuint query = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_SAMPLES_PASSED, query);
  glBegin(GL_TRIANGLES);
  glVertex2f(4, 4);
  glVertex2f(20, 4);
  glVertex2f(4, 20);
  glEnd();
  glEndQuery(GL_SAMPLES_PASSED);
  GLuint samples = 0;
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
  EXPECT_EQ(samples, 120u);
  rgba();
  glDeleteQueries(1, &query);
}

// Two-sided lighting: the ambient scene light on the front material's red
// and the back material's green; a counter-clockwise triangle shows its
// front, a clockwise one its back.
TEST_P(HardwareUnits, TwoSidedLightingSelectsTheBackColour) {
  const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  glEnable(GL_LIGHTING);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glMaterialfv(GL_FRONT, GL_AMBIENT, red);
  glMaterialfv(GL_BACK, GL_AMBIENT, green);
  glBegin(GL_TRIANGLES);
  glNormal3f(0, 0, 1);
  glVertex2f(2, 8);  // counter-clockwise
  glVertex2f(14, 8);
  glVertex2f(8, 24);
  glVertex2f(18, 8);  // clockwise
  glVertex2f(24, 24);
  glVertex2f(30, 8);
  glEnd();
  glDisable(GL_LIGHTING);
  const std::vector<uint8_t> px = rgba();
  const uint8_t *front = at(px, 8, 14), *back = at(px, 24, 14);
  EXPECT_EQ(front[0], 255);
  EXPECT_EQ(front[1], 0);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[1], 255);
}

// Flat shading holds the secondary colour too: primary black, secondary
// red, blue and green at the corners, the last vertex's green everywhere.
TEST_P(HardwareUnits, FlatShadingHoldsTheSecondaryColour) {
  glShadeModel(GL_FLAT);
  glEnable(GL_COLOR_SUM);
  glColor3f(0, 0, 0);
  glBegin(GL_TRIANGLES);
  glSecondaryColor3f(1, 0, 0);
  glVertex2f(4, 4);
  glSecondaryColor3f(0, 0, 1);
  glVertex2f(20, 4);
  glSecondaryColor3f(0, 1, 0);
  glVertex2f(4, 20);
  glEnd();
  glDisable(GL_COLOR_SUM);
  glShadeModel(GL_SMOOTH);
  expect_coverage(
      rgba(), [](int x, int y) { return x >= 4 && y >= 4 && x + y <= 22; }, 0x00ff00);
}

// Antialiased lines, one pixel wide, white, blended over the blue window
// by GL_SRC_ALPHA / GL_ONE_MINUS_SRC_ALPHA, so that a pixel of coverage c
// shows red and green 255c and blue 255. A pixel's coverage is the product
// of linear ramps, centred on the line's edges and ends, over its centre's
// distance from them: the edges' region is half a pixel wide below
// generation 6 and one pixel on it (the WM state's), the ends' one pixel.
// The horizontal line y = 10.25 from x = 4.25 to 20.5: row 10's centres
// lie 0.25 inside its edge (ramp 1, or 0.75 over one pixel), row 9's 0.25
// outside (0, or 0.25); column 4's centre 0.25 past its start (0.75),
// column 20's on its end (0.5). The diagonal from (4, 14) to (18, 28): a
// centre beside the line's is 0.71 from it, 0.21 outside its edge (0.09,
// or 0.29). Drawn by fixed function and by a GLSL program: below
// generation 6 each kernel passes the coverage on in its render-target
// write.
TEST_P(HardwareUnits, AntialiasedLinesScaleAlphaByCoverage) {
  struct Expect {
    int x, y;
    int below_gen6, gen6;  // 255c
  };
  const Expect kExpects[] = {
      {3, 10, 0, 0},    {4, 10, 191, 143}, {5, 10, 255, 191}, {12, 10, 255, 191}, {20, 10, 128, 96}, {21, 10, 0, 0},
      {4, 9, 0, 48},    {12, 9, 0, 64},    {20, 9, 0, 32},    {12, 11, 0, 0},     {12, 8, 0, 0},     {10, 20, 255, 255},
      {11, 20, 22, 75}, {10, 21, 22, 75},  {12, 20, 0, 0},    {24, 26, 0, 0},
  };
  const GLuint glsl =
      link_glsl("void main() { gl_Position = ftransform(); }", "void main() { gl_FragColor = vec4(1.0); }");
  ASSERT_NE(glsl, 0u);
  for (const bool use_glsl : {false, true}) {
    SCOPED_TRACE(use_glsl ? "GLSL" : "fixed function");
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(use_glsl ? glsl : 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glColor3f(1, 1, 1);
    glBegin(GL_LINES);
    glVertex2f(4.25f, 10.25f);
    glVertex2f(20.5f, 10.25f);
    glVertex2f(4, 14);
    glVertex2f(18, 28);
    glEnd();
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_BLEND);
    glUseProgram(0);
    const std::vector<uint8_t> px = rgba();
    for (const Expect &e : kExpects) {
      const int want = gen6() ? e.gen6 : e.below_gen6;
      const uint8_t *p = at(px, e.x, e.y);
      EXPECT_NEAR(p[0], want, 1) << e.x << ", " << e.y;
      EXPECT_NEAR(p[1], want, 1) << e.x << ", " << e.y;
      EXPECT_EQ(p[2], 255) << e.x << ", " << e.y;
    }
  }
  glDeleteProgram(glsl);
}

}  // namespace
}  // namespace e2e

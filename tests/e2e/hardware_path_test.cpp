// Draws on the hardware path with the simulated device's 3D model: the
// pixels the batch's programs and state produce in the window, against
// coverage and colours worked out here from the geometry (pixel centres,
// the top-left rule).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "front_face_cases.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

class HardwarePath : public ModelChipTest {
 protected:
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

// Every depth function in a pass that writes no colour (the pixels then
// need no pixel shader): three bands at window depths 0.25, 0.5 and 0.75,
// a depth-only quad at 0.5 over all of them that marks the stencil where it
// passes, then red where the stencil is marked. A band is red exactly where
// 0.5 compares true against its depth.
TEST_P(HardwarePath, DepthOnlyPassesCompareByTheirFunction) {
  struct Case {
    GLenum func;
    bool passes[3];  // against 0.25, 0.5, 0.75
  } const cases[] = {
      {GL_NEVER, {false, false, false}}, {GL_LESS, {false, false, true}},    {GL_EQUAL, {false, true, false}},
      {GL_LEQUAL, {false, true, true}},  {GL_GREATER, {true, false, false}}, {GL_NOTEQUAL, {true, false, true}},
      {GL_GEQUAL, {true, true, false}},  {GL_ALWAYS, {true, true, true}},
  };
  // Window depth d is object z 1 - 2d; a band is a third of the window.
  auto band = [](int i, float depth) {
    const float x0 = float(kSize) * float(i) / 3, x1 = float(kSize) * float(i + 1) / 3, z = 1 - 2 * depth;
    const float lower[3][3] = {{x0, 0, z}, {x1, 0, z}, {x1, float(kSize), z}};
    const float upper[3][3] = {{x0, 0, z}, {x1, float(kSize), z}, {x0, float(kSize), z}};
    triangle(lower, 0, 1, 0);
    triangle(upper, 0, 1, 0);
  };
  glEnable(GL_DEPTH_TEST);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.func);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDepthFunc(GL_ALWAYS);
    for (int i = 0; i < 3; i++)
      band(i, 0.25f * float(i + 1));
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glDepthFunc(c.func);
    full_window(0, 1, 1, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    glStencilFunc(GL_EQUAL, 1, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    full_window(0, 1, 0, 0);
    glDepthMask(GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    const std::vector<uint32_t> px = pixels();
    for (int i = 0; i < 3; i++) {
      const int x = kSize * (2 * i + 1) / 6;
      for (int y : {1, kSize / 2, kSize - 2})
        EXPECT_EQ(px[size_t(y) * kSize + size_t(x)] & 0xffffff, c.passes[i] ? 0xff0000u : 0x00ff00u)
            << "band " << i << " pixel (" << x << ", " << y << ")";
    }
  }
  glDepthFunc(GL_LESS);
  glDisable(GL_DEPTH_TEST);
}

// A triangle with a vertex that is not a number (or at infinity) is valid
// input whose pixels GL leaves undefined: the batch is no problem, and a
// triangle drawn after it still draws its pixels.
TEST_P(HardwarePath, NonFiniteVerticesLeaveLaterDrawsAlone) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char *name;
    float vertex[4];
  } const cases[] = {
      {"x not a number", {nan, 4, 0, 1}}, {"y infinite", {4, inf, 0, 1}}, {"x minus infinity", {-inf, 4, 0, 1}},
      {"w not a number", {4, 4, 0, nan}}, {"z infinite", {4, 4, inf, 1}}, {"all zero", {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    glClear(GL_COLOR_BUFFER_BIT);
    vorn_i915sim_clear_batches();
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLES);
    glVertex4fv(c.vertex);
    glVertex2f(12, 2);
    glVertex2f(2, 12);
    glColor3f(1, 0, 0);
    glVertex2f(16, 16);
    glVertex2f(30, 16);
    glVertex2f(16, 30);
    glEnd();
    const std::vector<uint32_t> px = pixels();
    for (auto [x, y] : {std::pair{18, 18}, std::pair{25, 18}, std::pair{18, 25}})
      EXPECT_EQ(px[size_t(y) * kSize + size_t(x)] & 0xffffff, 0xff0000u) << x << ", " << y;
  }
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

// Flat shading gives the whole triangle its provoking vertex's colour: the
// last vertex by default, the first under the first-vertex convention.
TEST_P(HardwarePath, FlatShadingTakesTheProvokingVertexColour) {
  struct Case {
    const char *name;
    GLenum convention;
    uint32_t colour;  // 0xAARRGGBB
  } const cases[] = {
      {"last vertex", GL_LAST_VERTEX_CONVENTION, 0xff0000ffu},
      {"first vertex", GL_FIRST_VERTEX_CONVENTION, 0xffff0000u},
  };
  const float v[3][2] = {{4, 4}, {20, 4}, {4, 20}};
  const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  glShadeModel(GL_FLAT);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glProvokingVertexEXT(c.convention);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; i++) {
      glColor3fv(colours[i]);
      glVertex2fv(v[i]);
    }
    glEnd();
    const std::vector<uint32_t> px = pixels();
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const uint32_t want = in_right_triangle(x, y) ? c.colour : 0xff000000u;
        if ((px[size_t(y) * kSize + x] & 0xffffff) != (want & 0xffffff) && wrong++ < 8)
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << px[size_t(y) * kSize + x];
      }
  }
  glShadeModel(GL_SMOOTH);
  glProvokingVertexEXT(GL_LAST_VERTEX_CONVENTION);
}

// Culling keeps the triangles GL keeps: a triangle counter-clockwise in
// window coordinates is front-facing under glFrontFace(GL_CCW), in the
// window and in a user framebuffer, whose rows the hardware sees mirrored.
TEST_P(HardwarePath, CullingFollowsTheFrontFace) {
  GLuint fbo = 0, rb = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const float ccw[3][3] = {{2, 8, 0}, {14, 8, 0}, {8, 24, 0}};
  const float cw[3][3] = {{18, 8, 0}, {24, 24, 0}, {30, 8, 0}};
  for (const front_face_case &c : kFrontFaceCases) {
    SCOPED_TRACE(c.name);
    glBindFramebuffer(GL_FRAMEBUFFER, c.fbo ? fbo : 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glCullFace(c.cull);
    glFrontFace(c.front);
    triangle(ccw, 1, 0, 0);
    triangle(cw, 1, 0, 0);
    glDisable(GL_CULL_FACE);
    uint8_t left[4] = {}, right[4] = {};
    glReadPixels(8, 14, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(24, 14, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(left[0] == 255 && left[2] == 0, c.ccw_kept);
    EXPECT_EQ(right[0] == 255 && right[2] == 0, c.cw_kept);
  }
  for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i)
    EXPECT_STREQ(vorn_i915sim_get_batch(i)->problems, "") << "batch " << i;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &rb);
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

// A 2x2 texture with nearest filtering over the window: each quadrant
// shows its texel; with linear filtering the centre pixels mix all four.
TEST_P(HardwarePath, TextureQuadrantsSampleTheirTexels) {
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const GLuint tex = use_2x2_texture(texels);
  auto draw = [] {
    const float n = float(kSize);
    const float v[6][4] = {{0, 0, 0, 0}, {n, 0, 1, 0}, {n, n, 1, 1}, {0, 0, 0, 0}, {n, n, 1, 1}, {0, n, 0, 1}};
    glBegin(GL_TRIANGLES);
    for (const auto &p : v) {
      glTexCoord2f(p[2], p[3]);
      glVertex2f(p[0], p[1]);
    }
    glEnd();
  };
  vorn_i915sim_clear_batches();
  draw();
  std::vector<uint32_t> px = pixels();
  const uint32_t want[4] = {0xff0000u, 0x00ff00u, 0x0000ffu, 0xffffffu};  // rows of texels bottom first
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++)
      ASSERT_EQ(px[size_t(y) * kSize + x] & 0xffffff, want[(y >= kSize / 2) * 2 + (x >= kSize / 2)]) << x << ", " << y;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  draw();
  px = pixels();
  // Between the texel centres the weights are the centre's distances from
  // them: red (1 - a)(1 - b) + white ab, green a, blue b.
  for (int y = 8; y < 24; y += 3)
    for (int x = 8; x < 24; x += 5) {
      const float a = (float(x) + 0.5f) / 16 - 0.5f, b = (float(y) + 0.5f) / 16 - 0.5f;
      const uint32_t v = px[size_t(y) * kSize + x];
      EXPECT_NEAR(int(v >> 16 & 0xff), std::lround(255 * ((1 - a) * (1 - b) + a * b)), 2) << x << ", " << y;
      EXPECT_NEAR(int(v >> 8 & 0xff), std::lround(255 * a), 2) << x << ", " << y;
      EXPECT_NEAR(int(v & 0xff), std::lround(255 * b), 2) << x << ", " << y;
    }
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
}

// Long GLSL fragment shaders compiled for the chip and run by the model:
// a chain of 100 dependent statements, and values that all stay live to
// the end, more than the register file holds, so that the compile spills;
// then one expression 1,000 deep, a chain of 1,300 statements that tree
// grafting would fold into one, and a vertex shader of 1,000, each more
// EU instructions than the first store holds, and a loop of 700. Each
// shader's colour is worked out here in single precision.
struct LongShaderCase {
  const char *name;
  std::string (*source)();
  std::array<float, 4> (*colour)(const std::array<float, 4> &u);
  bool long_compile;  // run on the oldest and the newest chip only
  bool in_software;   // drawn in software too
  GLenum stage = GL_FRAGMENT_SHADER;
};

constexpr int kLiveValues = 64;

template <int N>
std::string chain_shader() {
  std::string s = "uniform vec4 u;\nvoid main() {\n  vec4 a_0 = u;\n";
  for (int i = 1; i <= N; i++)
    s += "  vec4 a_" + std::to_string(i) + " = a_" + std::to_string(i - 1) + " * u.wzyx + u.yzwx;\n";
  return s + "  gl_FragColor = a_" + std::to_string(N) + ";\n}\n";
}

template <int N>
std::array<float, 4> chain_colour(const std::array<float, 4> &u) {
  std::array<float, 4> a = u;
  const float scale[4] = {u[3], u[2], u[1], u[0]}, bias[4] = {u[1], u[2], u[3], u[0]};
  for (int i = 1; i <= N; i++)
    for (int c = 0; c < 4; c++)
      a[size_t(c)] = a[size_t(c)] * scale[c] + bias[c];
  return a;
}

// a_i = fract(a_{i-1} + u.wzyx / 8): every value a multiple of 1/64, so
// exact, and the colour tells every step count modulo 64 apart.
std::string step(const std::string &a) { return "fract(" + a + " + u.wzyx * 0.125)"; }

template <int N>
std::string fract_chain_shader() {
  std::string s = "uniform vec4 u;\nvoid main() {\n  vec4 a_0 = u;\n";
  for (int i = 1; i <= N; i++)
    s += "  vec4 a_" + std::to_string(i) + " = " + step("a_" + std::to_string(i - 1)) + ";\n";
  return s + "  gl_FragColor = a_" + std::to_string(N) + ";\n}\n";
}

// The same steps written as one expression.
template <int N>
std::string nested_shader() {
  std::string e = "u";
  for (int i = 1; i <= N; i++)
    e = step(e);
  return "uniform vec4 u;\nvoid main() {\n  gl_FragColor = " + e + ";\n}\n";
}

template <int N>
std::array<float, 4> fract_colour(const std::array<float, 4> &u) {
  std::array<float, 4> a = u;
  for (int i = 1; i <= N; i++)
    for (int c = 0; c < 4; c++) {
      const float v = a[size_t(c)] + u[size_t(3 - c)] * 0.125f;
      a[size_t(c)] = v - std::floor(v);
    }
  return a;
}

// The same steps again and again in a loop the unroller cannot count
// (two turns): its temporaries outnumber the register fields, and only
// the loop's own value lives from one turn to the next.
template <int N>
std::string loop_shader() {
  std::string s =
      "uniform vec4 u;\nvoid main() {\n  vec4 a = u;\n  for (int i = 0; i < int(u.x * 8.0); i++) {\n"
      "    vec4 b_0 = a;\n";
  for (int i = 1; i <= N; i++)
    s += "    vec4 b_" + std::to_string(i) + " = " + step("b_" + std::to_string(i - 1)) + ";\n";
  return s + "    a = b_" + std::to_string(N) + ";\n  }\n  gl_FragColor = a;\n}\n";
}

// A vertex shader of the steps, with a / d (d = (2, 4, 8, 16), exact)
// for the reciprocals the vertex code takes one channel at a time.
template <int N>
std::string vertex_chain_shader() {
  std::string s =
      "uniform vec4 u, d;\nvoid main() {\n  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
      "  vec4 a_0 = u;\n";
  for (int i = 1; i <= N; i++)
    s += "  vec4 a_" + std::to_string(i) + " = fract(a_" + std::to_string(i - 1) + " / d + u.wzyx * 0.125);\n";
  return s + "  gl_FrontColor = a_" + std::to_string(N) + ";\n}\n";
}

constexpr float kDivisors[4] = {2, 4, 8, 16};

template <int N>
std::array<float, 4> vertex_chain_colour(const std::array<float, 4> &u) {
  std::array<float, 4> a = u;
  for (int i = 1; i <= N; i++)
    for (int c = 0; c < 4; c++) {
      const float v = a[size_t(c)] / kDivisors[c] + u[size_t(3 - c)] * 0.125f;
      a[size_t(c)] = v - std::floor(v);
    }
  return a;
}

// a_i = a_{i-1}.yzwx * 0.5 + u * 0.25, all summed at the end.
std::string live_values_shader() {
  std::string s = "uniform vec4 u;\nvoid main() {\n  vec4 a_0 = u;\n";
  for (int i = 1; i < kLiveValues; i++)
    s += "  vec4 a_" + std::to_string(i) + " = a_" + std::to_string(i - 1) + ".yzwx * 0.5 + u * 0.25;\n";
  s += "  vec4 sum = a_0";
  for (int i = 1; i < kLiveValues; i++)
    s += " + a_" + std::to_string(i);
  return s + ";\n  gl_FragColor = sum * " + std::to_string(1.0 / kLiveValues) + ";\n}\n";
}

std::array<float, 4> live_values_colour(const std::array<float, 4> &u) {
  std::array<float, 4> a = u, sum = u;
  for (int i = 1; i < kLiveValues; i++) {
    const std::array<float, 4> prev = a;
    for (int c = 0; c < 4; c++) {
      a[size_t(c)] = prev[size_t(c + 1) % 4] * 0.5f + u[size_t(c)] * 0.25f;
      sum[size_t(c)] += a[size_t(c)];
    }
  }
  for (float &v : sum)
    v /= float(kLiveValues);
  return sum;
}

const LongShaderCase kLongShaders[] = {
    {"chain_of_100_statements", chain_shader<100>, chain_colour<100>, false, true},
    {"more_live_values_than_registers", live_values_shader, live_values_colour, false, true},
    {"expression_1000_deep", nested_shader<1000>, fract_colour<1000>, true, true},
    {"chain_of_1300_statements", fract_chain_shader<1300>, fract_colour<1300>, true, false},
    {"loop_of_700_statements", loop_shader<700>, fract_colour<1400>, true, true},
    {"vertex_chain_of_1000_statements", vertex_chain_shader<1000>, vertex_chain_colour<1000>, true, false,
     GL_VERTEX_SHADER},
};

bool oldest_or_newest(const Chip &chip) { return chip.id == kChips[0].id || chip.id == kChips[3].id; }

// In software too, once: that path is the same on every chip.
TEST_P(HardwarePath, LongGlslShadersDrawTheirColours) {
  const std::array<float, 4> u = {0.25f, 0.5f, 0.375f, 0.125f};
  for (Path path : {Path::hardware, Path::software}) {
    if (path == Path::software) {
      if (GetParam().id != kChips[0].id)
        break;
      WindowTest::TearDown();
      ScopedEnv no_rast("no_rast", "true");
      open_blue_window(GetParam().id);
    }
    for (const LongShaderCase &c : kLongShaders) {
      if ((c.long_compile && !oldest_or_newest(GetParam())) || (path == Path::software && !c.in_software))
        continue;
      SCOPED_TRACE(std::string(c.name) + (path == Path::software ? " in software" : ""));
      const std::string text = c.source();
      const char *source = text.c_str();
      const GLuint shader = glCreateShader(c.stage);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      const GLuint program = glCreateProgram();
      glAttachShader(program, shader);
      glDeleteShader(shader);
      glLinkProgram(program);
      GLint linked = 0;
      glGetProgramiv(program, GL_LINK_STATUS, &linked);
      ASSERT_TRUE(linked);
      glUseProgram(program);
      glUniform4f(glGetUniformLocation(program, "u"), u[0], u[1], u[2], u[3]);
      glUniform4fv(glGetUniformLocation(program, "d"), 1, kDivisors);  // where there is one
      vorn_i915sim_clear_batches();
      // A few pixels keep the model's run short.
      glBegin(GL_QUADS);
      glVertex2f(2, 2);
      glVertex2f(6, 2);
      glVertex2f(6, 4);
      glVertex2f(2, 4);
      glEnd();
      const std::vector<uint32_t> px = pixels();
      glUseProgram(0);
      glDeleteProgram(program);
      // The hardware ran the program: the draw did not fall back.
      if (path == Path::hardware) {
        EXPECT_GT(vorn_i915sim_batch_count(), 0u);
      }
      const std::array<float, 4> want = c.colour(u);
      const uint32_t v = px[size_t(3) * kSize + 4];
      const int got[4] = {int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff), int(v >> 24)};
      for (int k = 0; k < 4; k++)
        EXPECT_NEAR(got[k], std::lround(255 * std::clamp(want[size_t(k)], 0.0f, 1.0f)), 2) << "channel " << k;
    }
  }
}

// Draws in one batch, each after a change to what its constants are made
// of: every quad shows its own colour (and a program reading an ARB
// environment parameter keeps it beside NV matrix tracking).
TEST_P(HardwarePath, EachDrawSeesTheConstantsSetBeforeIt) {
  const float colours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {1, 1, 1, 1}};
  const auto quads = [&](const std::function<void(const float *)> &set) {
    for (int i = 0; i < 4; i++) {
      set(colours[i]);
      glBegin(GL_QUADS);
      glVertex2f(float(8 * i), 0);
      glVertex2f(float(8 * i + 8), 0);
      glVertex2f(float(8 * i + 8), 8);
      glVertex2f(float(8 * i), 8);
      glEnd();
    }
  };
  const auto link = [](const char *vs, const char *fs) {
    const GLuint program = link_glsl(vs, fs);
    glUseProgram(program);
    return program;
  };
  const struct {
    const char *name;
    std::function<void()> draw;
  } cases[] = {
      {"current colour", [&] { quads([](const float *c) { glColor4fv(c); }); }},
      {"vertex shader uniform",
       [&] {
         const GLuint program =
             link("uniform vec4 c; varying vec4 v; void main() { gl_Position = ftransform(); v = c; }",
                  "varying vec4 v; void main() { gl_FragColor = v; }");
         const GLint c = glGetUniformLocation(program, "c");
         quads([&](const float *rgba) { glUniform4fv(c, 1, rgba); });
         glUseProgram(0);
         glDeleteProgram(program);
       }},
      {"fragment shader uniform",
       [&] {
         const GLuint program =
             link("void main() { gl_Position = ftransform(); }", "uniform vec4 c; void main() { gl_FragColor = c; }");
         const GLint c = glGetUniformLocation(program, "c");
         quads([&](const float *rgba) { glUniform4fv(c, 1, rgba); });
         glUseProgram(0);
         glDeleteProgram(program);
       }},
      {"ARB environment parameter",
       [&] {
         const char *vp =
             "!!ARBvp1.0\nPARAM m[4] = { state.matrix.mvp };\nDP4 result.position.x, m[0], vertex.position;\n"
             "DP4 result.position.y, m[1], vertex.position;\nDP4 result.position.z, m[2], vertex.position;\n"
             "DP4 result.position.w, m[3], vertex.position;\nMOV result.color, program.env[0];\nEND\n";
         // The tracked matrix is written to environment parameters 0-3 for
         // NV programs only: a draw in between and a new modelview leave
         // parameter 0 as set.
         glTrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_MODELVIEW, GL_IDENTITY_NV);
         GLuint prog = 0;
         glGenProgramsARB(1, &prog);
         glBindProgramARB(GL_VERTEX_PROGRAM_ARB, prog);
         glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(vp)), vp);
         glEnable(GL_VERTEX_PROGRAM_ARB);
         quads([](const float *c) {
           glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, c);
           glBegin(GL_POINTS);
           glVertex2f(-8, -8);
           glEnd();
           glLoadIdentity();
         });
         glDisable(GL_VERTEX_PROGRAM_ARB);
         glDeleteProgramsARB(1, &prog);
         glTrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_NONE, GL_IDENTITY_NV);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    vorn_i915sim_clear_batches();
    c.draw();
    const std::vector<uint32_t> px = pixels();
    EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
    for (int i = 0; i < 4; i++) {
      const uint32_t want =
          uint32_t(colours[i][0] * 255) << 16 | uint32_t(colours[i][1] * 255) << 8 | uint32_t(colours[i][2] * 255);
      EXPECT_EQ(px[size_t(4) * kSize + size_t(8 * i + 4)] & 0xffffff, want) << "quad " << i;
    }
  }
}

// Lines cover, per column of their major axis from the start's centre up
// to before the end's, the pixels within half their width of them; points
// the pixels whose centres lie in their square; the stipple pattern counts
// columns from the line's start.
TEST_P(HardwarePath, LinesAndPointsCoverTheirPixels) {
  vorn_i915sim_clear_batches();
  glColor3f(1, 1, 1);
  auto line = [](float x0, float y0, float x1, float y1) {
    glBegin(GL_LINES);
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
    glEnd();
  };
  line(4.5f, 10.5f, 27.5f, 10.5f);
  glLineWidth(3);
  line(4.5f, 20.5f, 27.5f, 20.5f);
  glLineWidth(1);
  glLineStipple(1, 0x00ff);
  glEnable(GL_LINE_STIPPLE);
  line(0.5f, 4.5f, 31.5f, 4.5f);
  glDisable(GL_LINE_STIPPLE);
  glBegin(GL_POINTS);
  glVertex2f(8.5f, 28.5f);
  glEnd();
  glPointSize(4);
  glBegin(GL_POINTS);
  glVertex2f(20, 28);
  glEnd();
  glPointSize(1);
  expect_coverage(
      pixels(),
      [](int x, int y) {
        return (y == 10 && x >= 4 && x <= 26) || (y >= 19 && y <= 21 && x >= 4 && x <= 26) ||
               (y == 4 && x <= 30 && x % 16 < 8) || (x == 8 && y == 28) || (x >= 18 && x <= 21 && y >= 26 && y <= 29);
      },
      0xffffffffu);
}

// Quads, quad strips and line loops go through the GS thread, which writes
// them as polygons and line strips: a flat quad covers its square in its
// last vertex's colour, a strip's quads their squares, a loop closes on
// its first vertex.
TEST_P(HardwarePath, GsThreadDrawsQuadsAndLineLoops) {
  vorn_i915sim_clear_batches();
  glShadeModel(GL_FLAT);
  glBegin(GL_QUADS);
  glColor3f(1, 0, 0);
  glVertex2f(4, 4);
  glVertex2f(12, 4);
  glVertex2f(12, 12);
  glColor3f(0, 1, 0);
  glVertex2f(4, 12);
  glEnd();
  // A strip of two quads, flat (in the last vertex's colour) then smooth.
  for (GLenum shade : {GL_FLAT, GL_SMOOTH}) {
    glShadeModel(shade);
    const float y0 = shade == GL_FLAT ? 14 : 22;
    glBegin(GL_QUAD_STRIP);
    for (int k = 0; k < 6; k++) {
      const bool red = shade == GL_FLAT && k % 2 == 0;  // never a flat quad's last vertex
      glColor3f(red ? 1 : 0, red ? 0 : 1, 0);
      glVertex2f(float(4 * (k / 2)), y0 + float(4 * (k % 2)));
    }
    glEnd();
  }
  glShadeModel(GL_SMOOTH);
  glColor3f(0, 1, 0);
  glBegin(GL_LINE_LOOP);
  glVertex2f(16.5f, 16.5f);
  glVertex2f(28.5f, 16.5f);
  glVertex2f(28.5f, 28.5f);
  glVertex2f(16.5f, 28.5f);
  glEnd();
  expect_coverage(
      pixels(),
      [](int x, int y) {
        const bool quad = x >= 4 && x < 12 && y >= 4 && y < 12;
        const bool loop = ((y == 16 || y == 28) && x >= 16 && x <= 28) || ((x == 16 || x == 28) && y >= 16 && y <= 28);
        const bool strips = x < 8 && ((y >= 14 && y < 18) || (y >= 22 && y < 26));
        return quad || loop || strips;
      },
      0xff00ff00u);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Primitives the clipper cannot accept whole go to the driver's clip
// thread: the parts outside the viewport, beyond the near and far planes
// or outside a user plane are cut away, and unfilled polygons come back
// as their edges or corners (a polygon's inner edges left out).
TEST_P(HardwarePath, ClipThreadCutsPrimitivesToTheViewVolume) {
  const auto in_box = [](int x0, int y0, int x1, int y1) {
    return [=](int x, int y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
  };
  struct Case {
    const char *name;
    std::function<void()> draw;
    std::function<bool(int, int)> covered;
  } const cases[] = {
      // The viewport is the window's middle; a strip (its second triangle
      // reversed) and a line reach far past it.
      {"strip past a small viewport",
       [] {
         glViewport(8, 8, 16, 16);
         glBegin(GL_TRIANGLE_STRIP);
         glVertex2f(-32, -32);
         glVertex2f(64, -32);
         glVertex2f(-32, 64);
         glVertex2f(64, 64);
         glEnd();
       },
       in_box(8, 8, 24, 24)},
      {"line past a small viewport",
       [] {
         glViewport(8, 8, 16, 16);
         glBegin(GL_LINES);
         glVertex2f(-40, 17);
         glVertex2f(80, 17);
         glEnd();
       },
       [](int x, int y) { return y == 16 && x >= 8 && x < 24; }},
      // Object z runs from -2 to 2 across the window: only 8 <= x <= 24
      // lies between the near and far planes.
      {"near and far planes",
       [] {
         glBegin(GL_QUADS);
         glVertex3f(0, 4, -2);
         glVertex3f(32, 4, 2);
         glVertex3f(32, 20, 2);
         glVertex3f(0, 20, -2);
         glEnd();
       },
       in_box(8, 4, 24, 20)},
      {"user plane keeps x <= 16",
       [] {
         const double plane[4] = {-1, 0, 0, 16};
         glClipPlane(GL_CLIP_PLANE0, plane);
         glEnable(GL_CLIP_PLANE0);
         full_window(0, 1, 0, 0);
         glDisable(GL_CLIP_PLANE0);
       },
       in_box(0, 0, 16, 32)},
      // A quad's outline without its diagonal; a triangle's three edges.
      {"unfilled quad and triangle",
       [] {
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         glBegin(GL_QUADS);
         glVertex2f(2.5f, 2.5f);
         glVertex2f(12.5f, 2.5f);
         glVertex2f(12.5f, 12.5f);
         glVertex2f(2.5f, 12.5f);
         glEnd();
         glBegin(GL_TRIANGLES);
         glVertex2f(16.5f, 16.5f);
         glVertex2f(28.5f, 16.5f);
         glVertex2f(16.5f, 28.5f);
         glEnd();
         glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
       },
       [](int x, int y) {
         const bool quad = ((y == 2 || y == 12) && x >= 2 && x <= 12) || ((x == 2 || x == 12) && y >= 2 && y <= 12);
         const bool tri =
             (y == 16 && x >= 16 && x <= 28) || (x == 16 && y >= 16 && y <= 28) || (x + y == 44 && x >= 16 && x <= 28);
         return quad || tri;
       }},
      {"unfilled polygon as points",
       [] {
         glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
         glBegin(GL_POLYGON);
         glVertex2f(4.5f, 4.5f);
         glVertex2f(20.5f, 4.5f);
         glVertex2f(26.5f, 14.5f);
         glVertex2f(12.5f, 24.5f);
         glEnd();
         glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
       },
       [](int x, int y) {
         return (x == 4 && y == 4) || (x == 20 && y == 4) || (x == 26 && y == 14) || (x == 12 && y == 24);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    glViewport(0, 0, kSize, kSize);
    glClear(GL_COLOR_BUFFER_BIT);
    vorn_i915sim_clear_batches();
    glColor3f(1, 0, 0);
    c.draw();
    glViewport(0, 0, kSize, kSize);
    expect_coverage(pixels(), c.covered, 0xffff0000u);
  }
}

// The clip thread's new vertices carry the attributes interpolated to
// where they lie: a smooth triangle reaching far past a small viewport
// shows, inside it, the colours the whole triangle has there.
TEST_P(HardwarePath, ClippedTrianglesKeepTheirInterpolatedColours) {
  vorn_i915sim_clear_batches();
  glViewport(8, 8, 16, 16);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(-32, -32);
  glColor3f(0, 1, 0);
  glVertex2f(96, -32);
  glColor3f(0, 0, 1);
  glVertex2f(-32, 96);
  glEnd();
  glViewport(0, 0, kSize, kSize);
  const std::vector<uint32_t> px = pixels();
  for (int y = 8; y < 24; y++)
    for (int x = 8; x < 24; x++) {
      // The pixel's centre in object coordinates, and its barycentric
      // weights there.
      const float ox = (float(x) + 0.5f - 8) * 2, oy = (float(y) + 0.5f - 8) * 2;
      const float g = (ox + 32) / 128, b = (oy + 32) / 128, r = 1 - g - b;
      const uint32_t v = px[size_t(y) * kSize + x];
      ASSERT_NEAR(int(v >> 16 & 0xff), std::lround(r * 255), 2) << x << ", " << y;
      ASSERT_NEAR(int(v >> 8 & 0xff), std::lround(g * 255), 2) << x << ", " << y;
      ASSERT_NEAR(int(v & 0xff), std::lround(b * 255), 2) << x << ", " << y;
    }
  EXPECT_EQ(px[size_t(4) * kSize + 4] & 0xffffff, 0x0000ffu);
}

// With depth clamping the near and far planes cut nothing and the colour
// calculator clamps each fragment's depth to the depth range.
TEST_P(HardwarePath, DepthClampKeepsThePrimitiveAndClampsItsDepth) {
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  vorn_i915sim_clear_batches();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_DEPTH_CLAMP);
  glDepthRange(0.25, 0.75);
  glColor3f(1, 0, 0);
  // Object z -2 at the left edge to 2 at the right: device z is its
  // negation, window depth 0.5 - z / 4 inside the range.
  glBegin(GL_QUADS);
  glVertex3f(0, 4, -2);
  glVertex3f(32, 4, 2);
  glVertex3f(32, 20, 2);
  glVertex3f(0, 20, -2);
  glEnd();
  const std::vector<uint32_t> px = pixels();
  expect_coverage(
      px, [](int, int y) { return y >= 4 && y < 20; }, 0xffff0000u);
  float depth[kSize] = {};
  glReadPixels(0, 10, kSize, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
  glDisable(GL_DEPTH_CLAMP);
  glDepthRange(0, 1);
  glDepthFunc(GL_LESS);
  glDisable(GL_DEPTH_TEST);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (int x = 0; x < kSize; x++) {
    const float z = (float(x) + 0.5f) / 8 - 2;
    EXPECT_NEAR(depth[x], std::clamp(0.5f - z / 4, 0.25f, 0.75f), 1e-3f) << "x " << x;
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The stencil test of a back-facing triangle takes the back state: each
// face marks its own value, and a full window drawn over each mark in turn
// shows the two triangles in their own colours.
TEST_P(HardwarePath, TwoSidedStencilKeepsEachFacesState) {
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  vorn_i915sim_clear_batches();
  glEnable(GL_STENCIL_TEST);
  glStencilFuncSeparate(GL_FRONT, GL_ALWAYS, 1, 0xff);
  glStencilFuncSeparate(GL_BACK, GL_ALWAYS, 2, 0xff);
  glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_REPLACE);
  glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_REPLACE);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  const float front[3][3] = {{4, 4, 0}, {20, 4, 0}, {4, 20, 0}};  // counter-clockwise
  const float back[3][3] = {{24, 24, 0}, {24, 30, 0}, {30, 24, 0}};
  triangle(front, 1, 1, 1);
  triangle(back, 1, 1, 1);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilFunc(GL_EQUAL, 1, 0xff);
  full_window(0, 1, 0, 0);
  glStencilFunc(GL_EQUAL, 2, 0xff);
  full_window(0, 0, 1, 0);
  const std::vector<uint32_t> px = pixels();
  glDisable(GL_STENCIL_TEST);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const bool in_back = x >= 24 && y >= 24 && x + y <= 52;
      const uint32_t want = in_right_triangle(x, y) ? 0xff0000u : in_back ? 0x00ff00u : 0x0000ffu;
      ASSERT_EQ(px[size_t(y) * kSize + x] & 0xffffff, want) << "pixel (" << x << ", " << y << ")";
    }
}

// Logic ops combine the incoming colour's bytes with the window's (the
// blue clear, 0x0000ff) bit by bit.
TEST_P(HardwarePath, LogicOpsCombineBitsWithTheWindow) {
  struct Case {
    GLenum op;
    uint8_t (*f)(uint8_t s, uint8_t d);
  } const cases[] = {
      {GL_XOR, [](uint8_t s, uint8_t d) { return uint8_t(s ^ d); }},
      {GL_AND, [](uint8_t s, uint8_t d) { return uint8_t(s & d); }},
      {GL_OR_REVERSE, [](uint8_t s, uint8_t d) { return uint8_t(s | ~d); }},
      {GL_COPY_INVERTED, [](uint8_t s, uint8_t) { return uint8_t(~s); }},
      {GL_NAND, [](uint8_t s, uint8_t d) { return uint8_t(~(s & d)); }},
      {GL_CLEAR, [](uint8_t, uint8_t) { return uint8_t(0); }},
  };
  const uint8_t src[3] = {0x33, 0x99, 0xcc}, dst[3] = {0x00, 0x00, 0xff};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    glClear(GL_COLOR_BUFFER_BIT);
    vorn_i915sim_clear_batches();
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(c.op);
    full_window(0, src[0] / 255.0f, src[1] / 255.0f, src[2] / 255.0f);
    const std::vector<uint32_t> px = pixels();
    glDisable(GL_COLOR_LOGIC_OP);
    const uint32_t want =
        uint32_t(c.f(src[0], dst[0])) << 16 | uint32_t(c.f(src[1], dst[1])) << 8 | c.f(src[2], dst[2]);
    for (int y = 0; y < kSize; y += 3)
      for (int x = 0; x < kSize; x += 5)
        ASSERT_EQ(px[size_t(y) * kSize + x] & 0xffffff, want) << "pixel (" << x << ", " << y << ")";
  }
  glLogicOp(GL_COPY);
}

// A GLSL fragment program runs 8 pixels a dispatch: every covered pixel of
// a triangle that leaves subspans and dispatches partly covered gets the
// colour of its own centre.
TEST_P(HardwarePath, Simd8DispatchShadesEachPixelAtItsCentre) {
  const char *vs = "void main() { gl_Position = ftransform(); }";
  const char *fs = "void main() { gl_FragColor = vec4(gl_FragCoord.x / 32.0, gl_FragCoord.y / 32.0, 0.25, 1.0); }";
  const GLuint program = link_glsl(vs, fs);
  ASSERT_NE(program, 0u);
  vorn_i915sim_clear_batches();
  glUseProgram(program);
  // Vertices on the 1/256 grid the hardware snaps to, no centre on an edge.
  const float odd[3][3] = {{3.125f, 3.375f, 0}, {21.25f, 5.0625f, 0}, {5.1875f, 19.4375f, 0}};
  triangle(odd, 1, 1, 1);
  const std::vector<uint32_t> px = pixels();
  glUseProgram(0);
  glDeleteProgram(program);
  // Covered: the centre inside all three edges (none lies on one).
  auto edge = [](float ax, float ay, float bx, float by, float x, float y) {
    return (bx - ax) * (y - ay) - (by - ay) * (x - ax);
  };
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
      const float e[3] = {edge(odd[0][0], odd[0][1], odd[1][0], odd[1][1], cx, cy),
                          edge(odd[1][0], odd[1][1], odd[2][0], odd[2][1], cx, cy),
                          edge(odd[2][0], odd[2][1], odd[0][0], odd[0][1], cx, cy)};
      ASSERT_TRUE(e[0] != 0 && e[1] != 0 && e[2] != 0);
      const bool in = e[0] > 0 && e[1] > 0 && e[2] > 0;
      const uint32_t v = px[size_t(y) * kSize + x];
      if (!in) {
        ASSERT_EQ(v & 0xffffff, 0x0000ffu) << "pixel (" << x << ", " << y << ")";
        continue;
      }
      ASSERT_NEAR(int(v >> 16 & 0xff), std::lround(cx / 32 * 255), 1) << "pixel (" << x << ", " << y << ")";
      ASSERT_NEAR(int(v >> 8 & 0xff), std::lround(cy / 32 * 255), 1) << "pixel (" << x << ", " << y << ")";
      ASSERT_NEAR(int(v & 0xff), 64, 1) << "pixel (" << x << ", " << y << ")";
    }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Texel colours that name their level, image (face or slice) and place.
uint32_t named_texel(int level, int image, int i, int j) {
  return 0xff000000u | uint32_t(30 * image + 10 * level + 5) | uint32_t(60 * i + 15) << 8 | uint32_t(60 * j + 15) << 16;
}

// A size x size image of named texels, as GL_RGBA bytes.
std::vector<uint32_t> named_image(int level, int image, int size) {
  std::vector<uint32_t> out;
  for (int j = 0; j < size; j++)
    for (int i = 0; i < size; i++)
      out.push_back(named_texel(level, image, i, j));
  return out;
}

// The window as an 8 x 8 grid of 4 x 4 cells: cell n, drawn with one
// texture coordinate, shows the texel it selects; the colour at its centre
// as 0xAABBGGRR.
class SampledCells {
 public:
  void add(float s, float t, float r, uint32_t want) { cells_.push_back({s, t, r, want}); }
  void draw() const {
    glBegin(GL_QUADS);
    for (size_t n = 0; n < cells_.size(); n++) {
      const float x = float(n % 8) * 4, y = float(n / 8) * 4;
      glTexCoord3f(cells_[n].s, cells_[n].t, cells_[n].r);
      glVertex2f(x, y);
      glVertex2f(x + 4, y);
      glVertex2f(x + 4, y + 4);
      glVertex2f(x, y + 4);
    }
    glEnd();
  }
  // px as the fixture reads it (0xAARRGGBB, rows up).
  void expect(const std::vector<uint32_t> &px, int size, int tolerance = 0) const {
    for (size_t n = 0; n < cells_.size(); n++) {
      const int x = int(n % 8) * 4 + 2, y = int(n / 8) * 4 + 2;
      const uint32_t v = px[size_t(y) * size_t(size) + size_t(x)];
      const uint32_t w = cells_[n].want;
      const int got[3] = {int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)};
      const int want[3] = {int(w & 0xff), int(w >> 8 & 0xff), int(w >> 16 & 0xff)};
      for (int c = 0; c < 3; c++)
        EXPECT_NEAR(got[c], want[c], tolerance) << "cell " << n << " channel " << c << std::hex << ": 0x" << v;
    }
  }

 private:
  struct Cell {
    float s, t, r;
    uint32_t want;
  };
  std::vector<Cell> cells_;
};

// A 2D texture of one level, nearest-filtered, replacing the fragment's
// colour.
GLuint nearest_texture(GLenum internal, int size, GLenum format, GLenum type, const void *data) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), size, size, 0, format, type, data);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  return tex;
}

// A cube map's faces each show their own texels, where GL's face
// coordinates put them: at level 0 and, with the LOD held at 1, level 1
// (laid out per face on Ironlake, packed with the other faces on the 965
// and G4x); seamless filtering takes texels across a face's edge from the
// face beyond it.
TEST_P(HardwarePath, CubeMapsSelectFacesAndTexels) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
  for (int f = 0; f < 6; f++)
    for (int level = 0, size = 4; size >= 1; level++, size /= 2)
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   named_image(level, f, size).data());
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_CUBE_MAP);
  // The direction through face f at face coordinates (sc, tc) in [-1, 1].
  auto direction = [](int f, float sc, float tc, float d[3]) {
    const float table[6][3] = {{1, -tc, -sc}, {-1, -tc, sc}, {sc, 1, tc}, {sc, -1, -tc}, {sc, -tc, 1}, {-sc, -tc, -1}};
    std::memcpy(d, table[f], sizeof table[f]);
  };
  for (int level = 0; level < 2; level++) {
    SCOPED_TRACE(level);
    const int size = 4 >> level;
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, level ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameterf(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_LOD, float(level));
    SampledCells cells;
    for (int f = 0; f < 6; f++)
      for (const auto &[i, j] : {std::pair{0, 0}, std::pair{size - 1, 0}, std::pair{1, size - 1}}) {
        float d[3];
        direction(f, (2.0f * float(i) + 1) / float(size) - 1, (2.0f * float(j) + 1) / float(size) - 1, d);
        cells.add(d[0], d[1], d[2], named_texel(level, f, i, j));
      }
    glClear(GL_COLOR_BUFFER_BIT);
    vorn_i915sim_clear_batches();
    cells.draw();
    cells.expect(pixels(), kSize);
  }
  // Seamless linear filtering on +x's left edge, row 1: half its texel
  // (0, 1), half the texel across the edge, (3, 1) of +z.
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_LOD, 0);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  SampledCells seam;
  const uint32_t a = named_texel(0, 0, 0, 1), b = named_texel(0, 4, 3, 1);
  uint32_t mean = 0xff000000u;
  for (int shift = 0; shift < 24; shift += 8)
    mean |= ((a >> shift & 0xff) + (b >> shift & 0xff)) / 2 << shift;
  seam.add(1, 0.25f, 1, mean);
  glClear(GL_COLOR_BUFFER_BIT);
  vorn_i915sim_clear_batches();
  seam.draw();
  seam.expect(pixels(), kSize, 1);
  glDisable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glDeleteTextures(1, &tex);
}

// A 3D texture's slices: nearest texels at level 0 and level 1, and the
// linear filter halfway between two slices mixing them equally.
TEST_P(HardwarePath, VolumeTexturesSampleSlices) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_3D, tex);
  for (int level = 0, size = 4; size >= 1; level++, size /= 2) {
    std::vector<uint32_t> texels;
    for (int k = 0; k < size; k++) {
      const std::vector<uint32_t> slice = named_image(level, k, size);
      texels.insert(texels.end(), slice.begin(), slice.end());
    }
    glTexImage3D(GL_TEXTURE_3D, level, GL_RGBA, size, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_3D);
  for (int level = 0; level < 2; level++) {
    SCOPED_TRACE(level);
    const int size = 4 >> level;
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, level ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameterf(GL_TEXTURE_3D, GL_TEXTURE_MIN_LOD, float(level));
    SampledCells cells;
    auto centre = [size](int n) { return (float(n) + 0.5f) / float(size); };
    for (int k = 0; k < size; k++)
      for (const auto &[i, j] : {std::pair{0, 0}, std::pair{size - 1, 1}, std::pair{1, size - 1}})
        cells.add(centre(i), centre(j), centre(k), named_texel(level, k, i, j));
    glClear(GL_COLOR_BUFFER_BIT);
    vorn_i915sim_clear_batches();
    cells.draw();
    cells.expect(pixels(), kSize);
  }
  // Halfway between slices 1 and 2 of level 0: their mean, red
  // (30k + 5) giving 50.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_LOD, 0);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  SampledCells mixed;
  mixed.add(0.375f, 0.625f, 0.5f, (named_texel(0, 1, 1, 2) & 0xffff00u) | 50u);
  glClear(GL_COLOR_BUFFER_BIT);
  vorn_i915sim_clear_batches();
  mixed.draw();
  mixed.expect(pixels(), kSize, 1);
  glDisable(GL_TEXTURE_3D);
  glDeleteTextures(1, &tex);
}

// A depth texture compared with the coordinates' r: 1 where r <= the
// texel's depth (GL_LEQUAL), 0 elsewhere, as luminance.
TEST_P(HardwarePath, ShadowCompareOfDepthTextures) {
  const float depths[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  const GLuint tex = nearest_texture(GL_DEPTH_COMPONENT, 2, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
  struct Case {
    GLenum func;
    float r;
  } const cases[] = {{GL_LEQUAL, 0.5f}, {GL_GREATER, 0.5f}, {GL_LESS, 0.4f}, {GL_ALWAYS, 0.9f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.func);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, c.func);
    SampledCells cells;
    for (int n = 0; n < 4; n++) {
      const float d = depths[n];
      const bool pass = c.func == GL_LEQUAL    ? c.r <= d
                        : c.func == GL_GREATER ? c.r > d
                        : c.func == GL_LESS    ? c.r < d
                                               : true;
      cells.add((float(n % 2) + 0.5f) / 2, (float(n / 2) + 0.5f) / 2, c.r, pass ? 0xffffffffu : 0xff000000u);
    }
    glClear(GL_COLOR_BUFFER_BIT);
    vorn_i915sim_clear_batches();
    cells.draw();
    cells.expect(pixels(), kSize);
  }
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
}

// sRGB texels are decoded to linear colour (alpha as stored).
TEST_P(HardwarePath, SrgbTexturesDecodeToLinear) {
  const uint8_t texel[4] = {128, 64, 255, 200};
  const GLuint tex = nearest_texture(GL_SRGB8_ALPHA8, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  // ((v / 255 + 0.055) / 1.055) ^ 2.4: 128 gives 0.2158, 64 gives 0.0513.
  SampledCells cells;
  cells.add(0.5f, 0.5f, 0, 0xc8ff0d37u);
  vorn_i915sim_clear_batches();
  cells.draw();
  const std::vector<uint32_t> px = pixels();
  cells.expect(px, kSize, 1);
  EXPECT_NEAR(int(px[size_t(2) * kSize + 2] >> 24), 200, 1);
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
}

// Signed texels: each byte over 127, negative ones clamped to 0 when the
// colour is written.
TEST_P(HardwarePath, SignedTexturesDecodeTheirBytes) {
  const int8_t texel[4] = {64, 32, -10, 127};
  const GLuint tex = nearest_texture(GL_RGBA8_SNORM, 1, GL_RGBA, GL_BYTE, texel);
  SampledCells cells;
  cells.add(0.5f, 0.5f, 0, 0xff004081u);  // 64/127 of 255 rounds to 129
  vorn_i915sim_clear_batches();
  cells.draw();
  cells.expect(pixels(), kSize, 1);
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
}

// Compressed blocks decode to the texels their formats define: DXT1 in
// both modes, DXT3 and DXT5 (their interpolation within a step), and each
// FXT1 mode exactly, which the software path (without an S3TC decoder
// here) decodes too.
TEST_P(HardwarePath, CompressedTexturesDecodeTheirBlocks) {
  auto put16 = [](std::vector<uint8_t> &b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  auto colour_block = [&](uint32_t c0, uint32_t c1, uint32_t (*index)(int i, int j)) {
    std::vector<uint8_t> b;
    put16(b, c0);
    put16(b, c1);
    uint32_t bits = 0;
    for (int j = 0; j < 4; j++)
      for (int i = 0; i < 4; i++)
        bits |= index(i, j) << (2 * (4 * j + i));
    for (int k = 0; k < 4; k++)
      b.push_back(uint8_t(bits >> (8 * k)));
    return b;
  };
  const uint32_t red = 0xf800, blue = 0x001f, green = 0x07e0;
  struct Case {
    const char *name;
    GLenum format;
    int width;  // of the one block; its height is 4
    std::vector<uint8_t> block;
    std::function<uint32_t(int i, int j)> want;  // 0xAARRGGBB
    int tolerance;
  };
  std::vector<Case> cases;
  // Index (i + j) % 4: red, blue, 2/3 red + 1/3 blue, 1/3 red + 2/3 blue.
  cases.push_back({"dxt1 four colours", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4,
                   colour_block(red, blue, [](int i, int j) { return uint32_t(i + j) % 4; }),
                   [](int i, int j) {
                     const uint32_t c[4] = {0xffff0000u, 0xff0000ffu, 0xffaa0055u, 0xff5500aau};
                     return c[(i + j) % 4];
                   },
                   1});
  // Blue before red: the third colour is their mean, the fourth
  // transparent black.
  cases.push_back({"dxt1 three colours", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4,
                   colour_block(blue, red, [](int i, int) { return uint32_t(i); }),
                   [](int i, int) {
                     const uint32_t c[4] = {0xff0000ffu, 0xffff0000u, 0xff800080u, 0x00000000u};
                     return c[i];
                   },
                   1});
  {
    // Explicit alphas (4j + i) x 17 over green.
    std::vector<uint8_t> b;
    for (int k = 0; k < 8; k++)
      b.push_back(uint8_t((2 * k) | (2 * k + 1) << 4));
    const std::vector<uint8_t> colour = colour_block(green, 0, [](int, int) { return 0u; });
    b.insert(b.end(), colour.begin(), colour.end());
    cases.push_back({"dxt3", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4, b,
                     [](int i, int j) { return uint32_t(17 * (4 * j + i)) << 24 | 0x00ff00u; }, 1});
  }
  {
    // Alpha end points 255 and 0, index (4j + i) % 8; every texel takes
    // the colour one third of the way from green to black.
    std::vector<uint8_t> b = {0xff, 0x00};
    uint64_t bits = 0;
    for (int n = 0; n < 16; n++)
      bits |= uint64_t(n % 8) << (3 * n);
    for (int k = 0; k < 6; k++)
      b.push_back(uint8_t(bits >> (8 * k)));
    const std::vector<uint8_t> colour = colour_block(0, green, [](int, int) { return 3u; });
    b.insert(b.end(), colour.begin(), colour.end());
    cases.push_back({"dxt5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, b,
                     [](int i, int j) {
                       const int k = (4 * j + i) % 8;
                       const uint32_t a = k == 0 ? 255 : k == 1 ? 0 : uint32_t(std::lround(255.0 * (8 - k) / 7));
                       return a << 24 | 0x00aa00u;
                     },
                     1});
  }
  // FXT1: 8 x 4 texels, texel t of its block (4 x 4 halves, row-major, the
  // right half from t = 16) takes index t % n; the colours each half's
  // indices give.
  struct Fxt1 {
    const char *name;
    std::vector<std::array<unsigned, 3>> fields;  // first bit, bits, value
    unsigned index_bits;
    uint32_t left[8], right[8];  // by index
  };
  const uint32_t white15 = 0x7fff, red15 = 0x7c00, green15 = 0x03e0, blue15 = 0x001f;
  const Fxt1 fxt1[] = {
      // High colour: white to black in six steps, index 7 transparent.
      {"fxt1 high colour",
       {{96, 15, white15}, {111, 15, 0}},
       3,
       {0xffffffffu, 0xffd5d5d5u, 0xffaaaaaau, 0xff808080u, 0xff555555u, 0xff2b2b2bu, 0xff000000u, 0u},
       {0xffffffffu, 0xffd5d5d5u, 0xffaaaaaau, 0xff808080u, 0xff555555u, 0xff2b2b2bu, 0xff000000u, 0u}},
      // Chroma (mode 2): four colours, the last a 5-bit grey of 11 (255 x 11 / 31 = 90.48: 90).
      {"fxt1 chroma",
       {{64, 15, red15}, {79, 15, green15}, {94, 15, blue15}, {109, 15, 0x2d6b}, {125, 3, 2}},
       2,
       {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xff5a5a5au},
       {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xff5a5a5au}},
      // Alpha (mode 3): three colours with alphas 31, 16 and 0, index 3
      // transparent.
      {"fxt1 alpha",
       {{64, 15, red15}, {79, 15, green15}, {94, 15, blue15}, {109, 5, 31}, {114, 5, 16}, {119, 5, 0}, {125, 3, 3}},
       2,
       {0xffff0000u, 0x8400ff00u, 0x000000ffu, 0u},
       {0xffff0000u, 0x8400ff00u, 0x000000ffu, 0u}},
      // Alpha interpolated (bit 124): from red (left) or green (right),
      // opaque, to the shared blue, transparent.
      {"fxt1 alpha interpolated",
       {{64, 15, red15},
        {79, 15, blue15},
        {94, 15, green15},
        {109, 5, 31},
        {114, 5, 0},
        {119, 5, 31},
        {124, 1, 1},
        {125, 3, 3}},
       2,
       {0xffff0000u, 0xaaaa0055u, 0x555500aau, 0x000000ffu},
       {0xff00ff00u, 0xaa00aa55u, 0x550055aau, 0x000000ffu}},
      // Mixed with transparency (bits 127 and 124): first colour, their
      // mean, second colour (its green six bits with bit 125 or 126 the
      // lowest), transparent.
      {"fxt1 mixed transparent",
       {{64, 15, red15},
        {79, 15, green15},
        {94, 15, blue15},
        {109, 15, white15},
        {124, 1, 1},
        {125, 1, 1},
        {126, 1, 1},
        {127, 1, 1}},
       2,
       {0xffff0000u, 0xff7f7f00u, 0xff00ff00u, 0u},
       {0xff0000ffu, 0xff7f7fffu, 0xffffffffu, 0u}},
      // Mixed opaque: four steps from the first colour to the second; the
      // first's lowest green bit is the half's extra bit flipped by its
      // first texel's high index bit (0 here).
      {"fxt1 mixed opaque",
       {{64, 15, 0}, {79, 15, white15}, {94, 15, red15}, {109, 15, blue15}, {126, 1, 1}, {127, 1, 1}},
       2,
       {0xff000000u, 0xff555455u, 0xffaaa7aau, 0xffffFbffu},
       {0xffff0400u, 0xffaa0455u, 0xff5504aau, 0xff0004ffu}},
  };
  for (const Fxt1 &f : fxt1) {
    std::vector<uint8_t> b(16, 0);
    auto set_bits = [&](unsigned lo, unsigned count, uint32_t v) {
      for (unsigned k = 0; k < count; k++)
        if (v >> k & 1)
          b[(lo + k) / 8] |= uint8_t(1u << ((lo + k) % 8));
    };
    const unsigned n = 1u << f.index_bits;
    for (unsigned t = 0; t < 32; t++)
      set_bits(f.index_bits * t, f.index_bits, t % n);
    for (const auto &[lo, count, v] : f.fields)
      set_bits(lo, count, v);
    cases.push_back({f.name, GL_COMPRESSED_RGBA_FXT1_3DFX, 8, b,
                     [left = std::to_array(f.left), right = std::to_array(f.right), n](int i, int j) {
                       const unsigned t = unsigned(4 * j + i % 4 + (i >= 4 ? 16 : 0));
                       return (i >= 4 ? right : left)[t % n];
                     },
                     0});
  }
  for (bool software : {false, true}) {
    SCOPED_TRACE(software ? "software path" : "hardware path");
    WindowTest::TearDown();
    {
      ScopedEnv s3tc("force_s3tc_enable", "true");
      ScopedEnv no_rast("no_rast", software ? "true" : "false");
      testing::internal::CaptureStderr();
      open_blue_window(GetParam().id);
      testing::internal::GetCapturedStderr();
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    for (const Case &c : cases) {
      if (software && c.format != GL_COMPRESSED_RGBA_FXT1_3DFX)
        continue;
      SCOPED_TRACE(c.name);
      glCompressedTexImage2D(GL_TEXTURE_2D, 0, c.format, c.width, 4, 0, GLsizei(c.block.size()), c.block.data());
      ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      glClear(GL_COLOR_BUFFER_BIT);
      vorn_i915sim_clear_batches();
      glBegin(GL_QUADS);
      for (const auto &[x, y] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 1}}) {
        glTexCoord2f(float(x), float(y));
        glVertex2f(float(x * kSize), float(y * kSize));
      }
      glEnd();
      // The window's alpha is what the texture gave.
      const std::vector<uint32_t> px = pixels();
      const int step = kSize / c.width;
      for (int j = 0; j < 4; j++)
        for (int i = 0; i < c.width; i++) {
          const uint32_t v = px[size_t(8 * j + 4) * kSize + size_t(step * i + step / 2)], w = c.want(i, j);
          for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int(v >> shift & 0xff), int(w >> shift & 0xff), c.tolerance)
                << "texel (" << i << ", " << j << ") " << std::hex << v << " want " << w;
        }
    }
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &tex);
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Draws that the hardware path must render as the software path does:
// each is drawn on a fresh window of each path and compared by the rules
// of path_compare.h.
class BothPaths : public HardwarePath {
 protected:
  void open_on(bool software) {
    WindowTest::TearDown();
    vorn_i915sim_set_3d_execution(!software);
    ScopedEnv no_rast("no_rast", software ? "true" : "false");
    testing::internal::CaptureStderr();
    open_blue_window(GetParam().id);
    testing::internal::GetCapturedStderr();
    vorn_i915sim_clear_batches();
  }
  std::vector<uint32_t> draw_on(bool software, const std::function<void()> &draw) {
    open_on(software);
    draw();
    return pixels();
  }
  void expect_agreement(const std::function<void()> &draw, const path_compare::Rules &rules = {}) {
    expect_paths_agree(
        GetParam(),
        [&](Path path) {
          open_on(path == Path::software);
          draw();
          return image(DRI_BUFFER_BACK_LEFT, kSize, kSize);
        },
        rules);
  }
};

INSTANTIATE_TEST_SUITE_P(Chips, BothPaths, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

// A perspective view of a smooth, depth-tested triangle that passes
// behind the eye (its clipped vertices have w < 0 before clipping: the
// 965 recomputes their outcodes in the clip thread), and a line through
// the near plane.
TEST_P(BothPaths, PerspectiveClippingThroughTheEyePlane) {
  expect_agreement([] {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex3f(-2, -1.5f, -4);
    glColor3f(0, 1, 0);
    glVertex3f(2.5f, -1, -3);
    glColor3f(0, 0, 1);
    glVertex3f(0.3f, 1, 2);
    glEnd();
    glBegin(GL_LINES);
    glColor3f(1, 1, 0);
    glVertex3f(-0.5f, 0.6f, -5);
    glVertex3f(0.7f, 0.2f, 0.5f);
    glEnd();
    glDisable(GL_DEPTH_TEST);
  });
}

// Mipmapped textures sampled with a LOD bias: the texture unit's, an ARB
// fragment program's TXB and a GLSL texture2D bias (levels coloured by
// their number).
TEST_P(BothPaths, BiasedMipmapSampling) {
  const auto texture = [] {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    for (int level = 0, size = 16; size >= 1; level++, size /= 2) {
      std::vector<uint32_t> texels(size_t(size) * size,
                                   0xff000000u | uint32_t(40 * level) << 8 | uint32_t(250 - 40 * level));
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  };
  // 16 texels over 8 pixels (LOD 1) before any bias; TXB's bias in w.
  const auto quad = [] {
    glBegin(GL_QUADS);
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 1}}) {
      glTexCoord4f(float(x), float(y), 0, 1);
      glVertex2f(float(8 * x), float(8 * y));
    }
    glEnd();
  };
  {
    SCOPED_TRACE("texture unit bias");
    expect_agreement([&] {
      texture();
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 1.0f);
      glEnable(GL_TEXTURE_2D);
      quad();
      glDisable(GL_TEXTURE_2D);
      glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0.0f);
    });
  }
  // A program's bias adds to the LOD of the subspans' differences: 1 + 1
  // selects level 2. (The software path has no differences of a
  // coordinate a program computed and takes the bias as the whole LOD,
  // level 1, so these are checked on the hardware path alone.)
  std::vector<uint32_t> px;
  const auto expect_level_2 = [&] {
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++)
        ASSERT_EQ(px[size_t(y) * kSize + x] & 0xffffff, 0xaa5000u) << "pixel (" << x << ", " << y << ")";
  };
  {
    SCOPED_TRACE("ARB TXB");
    px = draw_on(false, [&] {
      texture();
      const char *fp =
          "!!ARBfp1.0\nTEMP t;\nMOV t, fragment.texcoord[0];\nMOV t.w, 1.0;\n"
          "TXB result.color, t, texture[0], 2D;\nEND\n";
      GLuint prog = 0;
      glGenProgramsARB(1, &prog);
      glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, prog);
      glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(fp)), fp);
      glEnable(GL_FRAGMENT_PROGRAM_ARB);
      quad();
      glDisable(GL_FRAGMENT_PROGRAM_ARB);
      glDeleteProgramsARB(1, &prog);
    });
    expect_level_2();
  }
  {
    SCOPED_TRACE("GLSL bias");
    px = draw_on(false, [&] {
      texture();
      const char *vs = "void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }";
      const char *fs = "uniform sampler2D s; void main() { gl_FragColor = texture2D(s, gl_TexCoord[0].xy, 1.0); }";
      const GLuint program = link_glsl(vs, fs);
      glUseProgram(program);
      quad();
      glUseProgram(0);
      glDeleteProgram(program);
    });
    expect_level_2();
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A triangle into a texture of alpha only, a render-target format the
// model does not write.
void draw_to_alpha_only_target() {
  GLuint tex = 0, fbo = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, 8, 8, 0, GL_ALPHA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0);
  glVertex2f(8, 0);
  glVertex2f(0, 8);
  glEnd();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &tex);
}

// What the model does not cover is drawn as far as it goes and named in
// the batch's problems.
TEST_P(HardwarePath, UnmodelledStateIsListedAsAProblem) {
  struct Case {
    const char *name;
    std::function<void()> draw;
    const char *problem;
  } const cases[] = {
      {"alpha-only render target", draw_to_alpha_only_target, "format 0x144 is not modelled"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vorn_i915sim_clear_batches();
    c.draw();
    glFinish();
    const std::string problems = batch_problems::take();
    EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
  }
}

// Run only by the ctest e2e.an_untaken_batch_problem_fails_the_test, which
// requires it to fail: the problem is left for the check every test program
// runs after each test.
TEST_P(HardwarePath, DISABLED_LeavesABatchProblemUntaken) {
  draw_to_alpha_only_target();
  glFinish();
}

}  // namespace
}  // namespace e2e

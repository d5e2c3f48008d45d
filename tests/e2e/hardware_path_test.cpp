// Draws on the hardware path with the simulated device's 3D model: the
// pixels the batch's programs and state produce in the window, against
// coverage and colours worked out here from the geometry (pixel centres,
// the top-left rule).
#include <algorithm>
#include <array>
#include <cmath>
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
  };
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
  for (const Case &c : cases) {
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
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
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
// the end, more than the register file holds, so that the compile spills.
// Each shader's colour is worked out here in single precision.
struct LongShaderCase {
  const char *name;
  std::string (*source)();
  std::array<float, 4> (*colour)(const std::array<float, 4> &u);
};

constexpr int kChainLength = 100, kLiveValues = 64;

std::string chain_shader() {
  std::string s = "uniform vec4 u;\nvoid main() {\n  vec4 a_0 = u;\n";
  for (int i = 1; i <= kChainLength; i++)
    s += "  vec4 a_" + std::to_string(i) + " = a_" + std::to_string(i - 1) + " * u.wzyx + u.yzwx;\n";
  return s + "  gl_FragColor = a_" + std::to_string(kChainLength) + ";\n}\n";
}

std::array<float, 4> chain_colour(const std::array<float, 4> &u) {
  std::array<float, 4> a = u;
  const float scale[4] = {u[3], u[2], u[1], u[0]}, bias[4] = {u[1], u[2], u[3], u[0]};
  for (int i = 1; i <= kChainLength; i++)
    for (int c = 0; c < 4; c++)
      a[size_t(c)] = a[size_t(c)] * scale[c] + bias[c];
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
    {"chain_of_100_statements", chain_shader, chain_colour},
    {"more_live_values_than_registers", live_values_shader, live_values_colour},
};

TEST_P(HardwarePath, LongGlslShadersDrawTheirColours) {
  const std::array<float, 4> u = {0.25f, 0.5f, 0.375f, 0.125f};
  for (const LongShaderCase &c : kLongShaders) {
    SCOPED_TRACE(c.name);
    const std::string text = c.source();
    const char *source = text.c_str();
    const GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fs, 1, &source, nullptr);
    glCompileShader(fs);
    const GLuint program = glCreateProgram();
    glAttachShader(program, fs);
    glDeleteShader(fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "u"), u[0], u[1], u[2], u[3]);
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
    EXPECT_GT(vorn_i915sim_batch_count(), 0u);
    const std::array<float, 4> want = c.colour(u);
    const uint32_t v = px[size_t(3) * kSize + 4];
    const int got[4] = {int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff), int(v >> 24)};
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(got[k], std::lround(255 * std::clamp(want[size_t(k)], 0.0f, 1.0f)), 2) << "channel " << k;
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

// Flat-shaded quads and line loops go through the GS thread, which writes
// them as polygons and line strips: a quad covers its square in its last
// vertex's colour, a loop closes on its first vertex.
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
        return quad || loop;
      },
      0xff00ff00u);
}

}  // namespace
}  // namespace e2e

// GLSL and assembly programs drawn on the hardware path with the simulated
// device's 3D model, against the values GL defines and against the
// software path: integer arithmetic, values that leave loops, user clip
// planes by the clip vertex, the colours a vertex program gives back faces
// and the point coordinate of point sprites.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "batch_problems/take_problems.h"
#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using Rgba = std::array<int, 4>;

class GlslOps : public ModelWindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // `draw` on a fresh window of the path (one unit a pixel, cleared to
  // blue); the pixels of the draw framebuffer it leaves bound, rows bottom
  // first as GL numbers them.
  path_compare::Image draw_on(Path path, const std::function<void()> &draw) {
    open_blue_window(GetParam().id, path);
    draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glFinish();
    expect_no_model_problems();
    const path_compare::Image out = read_image(kSize, kSize);
    WindowTest::TearDown();
    return out;
  }

  // Draws on both paths; each path's pixel (x, y) is `want`(x, y) within
  // one step a channel, and the hardware's agree with the software's.
  void expect_drawn(const std::function<void()> &draw, const std::function<Rgba(int, int)> &want,
                    const std::string &what) {
    path_compare::Image hardware;
    const path_compare::Image software = expect_paths_agree(
        GetParam(), [&](Path path) { return draw_on(path, draw); }, {}, what, &hardware);
    expect_image(software, want, what + " (software)");
    if (path_compare::model_runs(GetParam().id))
      expect_image(hardware, want, what + " (hardware)");
  }

  static void expect_image(const path_compare::Image &img, const std::function<Rgba(int, int)> &want,
                           const std::string &what) {
    int wrong = 0;
    for (int y = 0; y < img.height; y++)
      for (int x = 0; x < img.width; x++) {
        const Rgba w = want(x, y);
        const uint8_t *p = img.pixel(x, y);
        bool ok = true;
        for (int c = 0; c < 4; c++)
          ok &= w[c] < 0 || std::abs(int(p[c]) - w[c]) <= 1;
        if (!ok && wrong++ < 6)
          ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
                        << int(p[2]) << "," << int(p[3]) << ", want " << w[0] << "," << w[1] << "," << w[2] << ","
                        << w[3];
      }
  }

  // The program of the two shaders drawn over the whole window, its
  // uniforms set by `uniforms`.
  void expect_program_drawn(const char *vs, const char *fs, const std::function<void(GLuint)> &uniforms,
                            const std::function<Rgba(int, int)> &want, const std::string &what) {
    expect_drawn(
        [&] {
          const GLuint program = link_glsl(vs, fs);
          glUseProgram(program);
          uniforms(program);
          window_quad();
          glUseProgram(0);
          glDeleteProgram(program);
        },
        want, what);
  }
};

INSTANTIATE_TEST_SUITE_P(Chips, GlslOps, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

int channel(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
Rgba colour_of(const float (&v)[4]) { return {channel(v[0]), channel(v[1]), channel(v[2]), channel(v[3])}; }

// ---- integer multiplication ----

// The three low bytes of an integer's two's complement, as colours: what
// the shaders below write for a product.
Rgba product_colour(int64_t product) {
  const uint32_t p = uint32_t(product);
  auto byte = [&](int k) { return channel(float((p >> (8 * k)) & 0xff) / 255.0f); };
  return {byte(0), byte(1), byte(2), 255};
}

const char *kByteColour =
    "vec4 bytes(int p) {\n"
    "  float f = float(p);\n"
    "  float b0 = f - 256.0 * floor(f / 256.0);\n"
    "  float f1 = floor(f / 256.0);\n"
    "  float b1 = f1 - 256.0 * floor(f1 / 256.0);\n"
    "  float f2 = floor(f1 / 256.0);\n"
    "  float b2 = f2 - 256.0 * floor(f2 / 256.0);\n"
    "  return vec4(b0, b1, b2, 255.0) / 255.0;\n"
    "}\n";

TEST_P(GlslOps, IntegerMultiplyGivesTheWholeProduct) {
  const std::string bytes = std::string("uniform int a, b;\n") + kByteColour;
  const std::string fs_uniforms = bytes + "void main() { gl_FragColor = bytes(a * b); }\n";
  const std::string fs_literal = bytes + "void main() { gl_FragColor = bytes(a * 70000); }\n";
  const std::string fs_ivec =
      bytes + "void main() { ivec2 v = ivec2(a, b) * ivec2(b, -3); gl_FragColor = bytes(v.x + v.y); }\n";
  const std::string vs_product =
      bytes + "varying vec4 c; void main() { gl_Position = ftransform(); c = bytes(a * b); }\n";
  const char *vs_plain = "void main() { gl_Position = ftransform(); }\n";
  const char *fs_varying = "varying vec4 c; void main() { gl_FragColor = c; }\n";
  const struct {
    const char *what;
    const char *vs, *fs;
    int a, b;
    int64_t product;
  } cases[] = {
      {"12 * -6", vs_plain, fs_uniforms.c_str(), 12, -6, -72},
      {"3 * 70000", vs_plain, fs_uniforms.c_str(), 3, 70000, 210000},
      {"-70000 * 3", vs_plain, fs_uniforms.c_str(), -70000, 3, -210000},
      {"-1 * -1", vs_plain, fs_uniforms.c_str(), -1, -1, 1},
      {"65537 * 100", vs_plain, fs_uniforms.c_str(), 65537, 100, 6553700},
      {"-5 * a literal 70000", vs_plain, fs_literal.c_str(), -5, 0, -350000},
      {"ivec2 (1000, 90) * (90, -3)", vs_plain, fs_ivec.c_str(), 1000, 90, 1000 * 90 - 270},
      {"vertex shader 12 * -6", vs_product.c_str(), fs_varying, 12, -6, -72},
      {"vertex shader 3 * 70000", vs_product.c_str(), fs_varying, 3, 70000, 210000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    expect_program_drawn(
        c.vs, c.fs,
        [&](GLuint program) {
          glUniform1i(glGetUniformLocation(program, "a"), c.a);
          glUniform1i(glGetUniformLocation(program, "b"), c.b);
        },
        [&](int, int) { return product_colour(c.product); }, c.what);
  }
}

// ---- multiply-add ----

// A vertex shader that subtracts a product it has just computed: the
// accumulator holds the product, not the negated (or swizzled) addend.
TEST_P(GlslOps, MultiplyAddUsesTheAddendAsWritten) {
  struct Case {
    const char *what;
    const char *vs;
    float want[4];
  };
  const char *fs = "varying vec4 v; void main() { gl_FragColor = v; }\n";
  const Case cases[] = {
      {"s * n - t after t = s * n",
       "uniform float s; uniform vec4 n; varying vec4 v;\n"
       "void main() { gl_Position = ftransform(); vec4 t = s * n; v = s * n - t + vec4(0.25, 0.5, 0.75, 1.0); }\n",
       {0.25f, 0.5f, 0.75f, 1.0f}},
      {"s * n - t.wzyx after t = s * n",
       "uniform float s; uniform vec4 n; varying vec4 v;\n"
       "void main() { gl_Position = ftransform(); vec4 t = s * n; v = s * n - t.wzyx + vec4(0.5); }\n",
       {0.9f, 0.9f, 0.1f, 0.1f}},
      // eta * i - (eta * dot(n, i) + sqrt(k)) * n, from the vertex
      // shader's built-in library.
      {"refract",
       "uniform float s; uniform vec3 dir; varying vec4 v;\n"
       "void main() { gl_Position = ftransform(); v = vec4(refract(dir, vec3(0.0, 0.0, 1.0), s) * 0.5 + 0.5, 1.0); }\n",
       {0.65f, 0.5f, float((-0.4 - (std::sqrt(0.91) - 0.4)) * 0.5 + 0.5), 1.0f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_program_drawn(
        c.vs, fs,
        [](GLuint program) {
          glUniform1f(glGetUniformLocation(program, "s"), 0.5f);
          glUniform4f(glGetUniformLocation(program, "n"), 0.2f, 0.6f, -0.2f, -0.6f);
          glUniform3f(glGetUniformLocation(program, "dir"), 0.6f, 0.0f, -0.8f);
        },
        [&](int, int) { return colour_of(c.want); }, c.what);
  }
}

// ---- values that leave loops ----

// Loops whose bound is a uniform (so they stay loops) and that break on a
// condition: the values read after the loop are the ones the last
// iteration before the break left.
TEST_P(GlslOps, ValuesLeavingALoopByBreakKeepTheirRegisters) {
  struct Case {
    const char *what;
    const char *fs;
    float want[4];
  };
  const char *vs = "void main() { gl_Position = ftransform(); }\n";
  const Case cases[] = {
      {"a before, written after the break test",
       "uniform float k; uniform int n;\n"
       "void main() { float a = 0.25; for (int i = 0; i < n; i++) { if (float(i) >= k) break; a = float(i) * 0.125; }\n"
       "  gl_FragColor = vec4(a, 0.0, 0.0, 1.0); }\n",
       {0.25f, 0, 0, 1}},
      {"a before, temp before the break test",
       "uniform float k; uniform int n;\n"
       "void main() { float a = 0.25; for (int i = 0; i < n; i++) { float t = float(i) * 0.5 + 0.125; if (t > k) "
       "break; a = float(i) * 0.125; }\n"
       "  gl_FragColor = vec4(a, 0.0, 0.0, 1.0); }\n",
       {0.625f, 0, 0, 1}},
      {"a before, written before the break test, temporaries after",
       "uniform float k; uniform int n;\n"
       "void main() { float a = 0.25; float b = 0.0; for (int i = 0; i < n; i++) { a = float(i) * 0.125; if (float(i) "
       ">= k) break; b = b + a * 0.5 + 0.01; }\n"
       "  gl_FragColor = vec4(a, b, 0.0, 1.0); }\n",
       {0.375f, 0.5f * (0 + 0.125 + 0.25) + 0.03f, 0, 1}},
      {"vec4 a before, loop",
       "uniform float k; uniform int n;\n"
       "void main() { vec4 a = vec4(0.25); for (int i = 0; i < n; i++) { if (float(i) >= k) break; a = vec4(float(i) * "
       "0.125, 0.5, 0.25, 1.0); }\n"
       "  gl_FragColor = a; }\n",
       {0.25f, 0.5f, 0.25f, 1}},
      // First written in the loop, after the break.
      {"a only in the loop",
       "uniform float k; uniform int n;\n"
       "void main() { float a; float t; for (int i = 0; i < n; i++) { t = float(i) * 0.125 + 0.0625; if (float(i) >= "
       "k) break; a = t; }\n"
       "  gl_FragColor = vec4(a, t, 0.0, 1.0); }\n",
       {0.3125f, 0.4375f, 0, 1}},
      {"a in an if with the break",
       "uniform float k; uniform int n;\n"
       "void main() { float a = 0.75; for (int i = 0; i < n; i++) { float t = float(i) * 0.25; if (t >= k * 0.25) { a "
       "= t * 0.5; break; } }\n"
       "  gl_FragColor = vec4(a, 0.0, 0.0, 1.0); }\n",
       {0.375f, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_program_drawn(
        vs, c.fs,
        [](GLuint program) {
          glUniform1f(glGetUniformLocation(program, "k"), 3.0f);
          glUniform1i(glGetUniformLocation(program, "n"), 8);
        },
        [&](int, int) { return colour_of(c.want); }, c.what);
  }
}

// ---- long loops ----

// Loops a real chip finishes, however long: 20,000 iterations of a body of
// sixteen vec4 steps (well over a million instructions in each pixel's
// thread), and 400,000 of a one-line body; each covered pixel draws its
// count. Eight pixels, so that the threads stay few.
TEST_P(GlslOps, LongLoopsRunToTheirEnd) {
  std::string steps;
  for (int k = 0; k < 16; k++)
    steps += " v = v * one + zero;";
  const std::string long_body =
      "uniform int n; uniform vec4 one, zero;\n"
      "void main() { float c = 0.0; vec4 v = vec4(0.5);\n"
      "  for (int i = 0; i < n; i++) { c += 1.0;" +
      steps +
      " }\n"
      "  gl_FragColor = vec4(c / 25000.0, v.x, 0.0, 1.0); }\n";
  const struct {
    const char *what;
    std::string fs;
    int n;
    Rgba want;
  } cases[] = {
      {"20,000 iterations of sixteen vec4 steps", long_body, 20000, {204, 128, 0, 255}},
      {"400,000 iterations of one step",
       "uniform int n; uniform vec4 one, zero;\n"
       "void main() { float c = 0.0; for (int i = 0; i < n; i++) c += 1.0;\n"
       "  gl_FragColor = vec4(c / 500000.0, 0.0, 0.0, 1.0); }\n",
       400000,
       {204, 0, 0, 255}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The software path's interpreter cuts a fragment past its own budget:
    // the hardware's pixels are checked against GL's value alone.
    PathScope hardware(Path::hardware);
    const path_compare::Image img = draw_on(Path::hardware, [&] {
      const GLuint program = link_glsl("void main() { gl_Position = ftransform(); }\n", c.fs.c_str());
      glUseProgram(program);
      glUniform1i(glGetUniformLocation(program, "n"), c.n);
      glUniform4f(glGetUniformLocation(program, "one"), 1, 1, 1, 1);
      glUniform4f(glGetUniformLocation(program, "zero"), 0, 0, 0, 0);
      glEnable(GL_SCISSOR_TEST);
      glScissor(4, 4, 4, 2);
      window_quad();
      glUseProgram(0);
      glDeleteProgram(program);
    });
    expect_image(
        img,
        [&](int x, int y) {
          return x >= 4 && x < 8 && y >= 4 && y < 6 ? c.want : Rgba{0, 0, 255, 255};
        },
        c.what);
  }
}

// A thread past the budget would hang a real chip: the batch problem
// names it, and the pixel keeps what it held. One pixel, one thread.
TEST_P(GlslOps, ARunawayThreadIsABatchProblem) {
  PathScope hardware(Path::hardware);
  open_blue_window(GetParam().id, Path::hardware);
  const GLuint program = link_glsl("void main() { gl_Position = ftransform(); }\n",
                                   "uniform float u;\n"
                                   "void main() { float c = 0.0; while (u > 0.0) c += 1.0;\n"
                                   "  gl_FragColor = vec4(c, 0.0, 0.0, 1.0); }\n");
  glUseProgram(program);
  glUniform1f(glGetUniformLocation(program, "u"), 1);
  glBegin(GL_POINTS);
  glVertex2f(4.5f, 4.5f);
  glEnd();
  glFinish();
  const std::string problems = batch_problems::take();
  EXPECT_NE(problems.find("WM thread"), std::string::npos) << problems;
  EXPECT_NE(problems.find("still running after 67108864 instructions"), std::string::npos) << problems;
  uint8_t pixel[4] = {};
  glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(Rgba({pixel[0], pixel[1], pixel[2], pixel[3]}), Rgba({0, 0, 255, 255}));
  glUseProgram(0);
  glDeleteProgram(program);
}

// ---- user clip planes and the clip vertex ----

// A vertex shader whose clip vertex is its vertex with x and y swapped:
// the user planes cut by the clip vertex (the rows), not by the position
// (the columns).
TEST_P(GlslOps, UserClipPlanesCutByTheClipVertex) {
  const char *swapped =
      "void main() { gl_Position = ftransform(); gl_FrontColor = vec4(0.0, 1.0, 0.0, 1.0);\n"
      "  gl_ClipVertex = vec4(gl_Vertex.y, gl_Vertex.x, 0.0, 1.0); }\n";
  // The clip vertex in eye space, the planes given under the same
  // modelview matrix: they cut the object's rows as before.
  const char *swapped_eye =
      "void main() { gl_Position = ftransform(); gl_FrontColor = vec4(0.0, 1.0, 0.0, 1.0);\n"
      "  gl_ClipVertex = gl_ModelViewMatrix * vec4(gl_Vertex.y, gl_Vertex.x, 0.0, 1.0); }\n";
  const char *no_clip_vertex =
      "void main() { gl_Position = ftransform(); gl_FrontColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  const char *fs = "void main() { gl_FragColor = gl_Color; }\n";
  const Rgba green{0, 255, 0, 255}, blue{0, 0, 255, 255}, any{-1, -1, -1, -1};
  const GLdouble keep_above_16[4] = {1, 0, 0, -16}, keep_below_28[4] = {-1, 0, 0, 28};
  struct Case {
    const char *what;
    const char *vs;
    bool two_planes, lines;
    float shift;  // the modelview translation in x, planes given under it
    std::function<Rgba(int, int)> want;
  } cases[] = {
      {"one plane", swapped, false, false, 0, [&](int, int y) { return y >= 16 ? green : blue; }},
      {"planes 0 and 2", swapped, true, false, 0, [&](int, int y) { return y >= 16 && y < 28 ? green : blue; }},
      {"eye space", swapped_eye, false, false, 4, [&](int x, int y) { return x >= 4 && y >= 16 ? green : blue; }},
      {"lines", swapped, true, true, 0,
       [&](int x, int y) {
         if (x != 8 && x != 20)
           return blue;
         return y == 15 || y == 16 || y == 27 || y == 28 ? any : y > 16 && y < 27 ? green : blue;
       }},
      // Without a clip vertex the planes cut by the position.
      {"no clip vertex", no_clip_vertex, false, false, 0, [&](int x, int) { return x >= 16 ? green : blue; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_drawn(
        [&] {
          const GLuint program = link_glsl(c.vs, fs);
          glUseProgram(program);
          glTranslatef(c.shift, 0, 0);
          glClipPlane(GL_CLIP_PLANE0, keep_above_16);
          glEnable(GL_CLIP_PLANE0);
          if (c.two_planes) {
            glClipPlane(GL_CLIP_PLANE2, keep_below_28);
            glEnable(GL_CLIP_PLANE2);
          }
          if (c.lines) {
            glBegin(GL_LINES);
            for (float x : {8.5f, 20.5f}) {
              glVertex2f(x, 0.0f);
              glVertex2f(x, float(kSize));
            }
            glEnd();
          } else {
            window_quad();
          }
          glUseProgram(0);
          glDeleteProgram(program);
        },
        c.want, c.what);
  }
}

// ---- back colours ----

// A front-facing (counter-clockwise) quad over x 2.25-13.75 and a
// back-facing one over x 18.25-29.75, both over y 2.25-29.75: no pixel
// centre on an edge, and their outlines on columns 2, 13, 18 and 29.
void front_and_back_quads() {
  const float lo = 2.25f, hi = 29.75f;
  glBegin(GL_QUADS);
  glVertex2f(lo, lo);
  glVertex2f(13.75f, lo);
  glVertex2f(13.75f, hi);
  glVertex2f(lo, hi);
  glVertex2f(18.25f, lo);
  glVertex2f(18.25f, hi);
  glVertex2f(hi, hi);
  glVertex2f(hi, lo);
  glEnd();
}

// Vertex programs that give front and back faces different colours: GL
// picks the back colours for back faces when the program is drawn with
// GL_VERTEX_PROGRAM_TWO_SIDE, and only then (fixed-function two-sided
// lighting does not apply to a program).
TEST_P(GlslOps, VertexProgramsColourBackFacesWithTwoSide) {
  const char *vs_colours =
      "void main() { gl_Position = ftransform();\n"
      "  gl_FrontColor = vec4(1.0, 0.0, 0.0, 1.0); gl_BackColor = vec4(0.0, 1.0, 0.0, 1.0);\n"
      "  gl_FrontSecondaryColor = vec4(0.0, 0.0, 0.5, 1.0); gl_BackSecondaryColor = vec4(0.0, 0.0, 0.25, 1.0); }\n";
  const char *fs_sum = "void main() { gl_FragColor = vec4(gl_Color.rgb + gl_SecondaryColor.rgb, 1.0); }\n";
  const char *vs_varying =
      "varying vec4 v; void main() { gl_Position = ftransform(); v = vec4(0.25, 0.5, 0.75, 1.0);\n"
      "  gl_FrontColor = vec4(1.0, 0.0, 0.0, 1.0); gl_BackColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  const char *fs_varying = "varying vec4 v; void main() { gl_FragColor = vec4(gl_Color.r, gl_Color.g, v.b, v.a); }\n";
  const char *vp_colours =
      "!!ARBvp1.0\n"
      "DP4 result.position.x, state.matrix.mvp.row[0], vertex.position;\n"
      "DP4 result.position.y, state.matrix.mvp.row[1], vertex.position;\n"
      "DP4 result.position.z, state.matrix.mvp.row[2], vertex.position;\n"
      "DP4 result.position.w, state.matrix.mvp.row[3], vertex.position;\n"
      "MOV result.color.front.primary, {1, 0, 0, 1};\n"
      "MOV result.color.back.primary, {0, 1, 0, 1};\n"
      "MOV result.color.front.secondary, {0, 0, 0.5, 1};\n"
      "MOV result.color.back.secondary, {0, 0, 0.25, 1};\n"
      "END\n";
  const char *fp_sum =
      "!!ARBfp1.0\n"
      "ADD result.color.rgb, fragment.color.primary, fragment.color.secondary;\n"
      "MOV result.color.a, 1.0;\n"
      "END\n";
  // Only a back colour written: the front faces, whose colour is then
  // undefined, are culled.
  const char *vs_back = "void main() { gl_Position = ftransform(); gl_BackColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  const char *fs_primary = "void main() { gl_FragColor = vec4(gl_Color.rgb, 1.0); }\n";
  const char *vs_back_secondary =
      "void main() { gl_Position = ftransform(); gl_BackSecondaryColor = vec4(0.0, 0.0, 0.25, 1.0); }\n";
  const char *fs_secondary = "void main() { gl_FragColor = vec4(gl_SecondaryColor.rgb, 1.0); }\n";
  const char *vs_secondaries =
      "void main() { gl_Position = ftransform();\n"
      "  gl_FrontSecondaryColor = vec4(0.0, 0.0, 0.5, 1.0); gl_BackSecondaryColor = vec4(0.0, 0.0, 0.25, 1.0); }\n";
  const Rgba red_front{255, 0, 128, 255}, green_back{0, 255, 64, 255}, culled{0, 0, 255, 255};
  struct Case {
    const char *what;
    const char *vs, *fs;  // GLSL, or null: the ARB programs
    bool two_side, lighting_two_side, unfilled;
    Rgba front, back;
    bool cull_front = false;
  } cases[] = {
      {"GLSL, back colour only", vs_back, fs_primary, true, false, false, culled, {0, 255, 0, 255}, true},
      {"GLSL, back colour only, unfilled", vs_back, fs_primary, true, false, true, culled, {0, 255, 0, 255}, true},
      {"GLSL, back secondary colour only",
       vs_back_secondary,
       fs_secondary,
       true,
       false,
       false,
       culled,
       {0, 0, 64, 255},
       true},
      {"GLSL, secondary colours only, two-side",
       vs_secondaries,
       fs_secondary,
       true,
       false,
       false,
       {0, 0, 128, 255},
       {0, 0, 64, 255}},
      {"GLSL, back secondary colour only, unfilled",
       vs_back_secondary,
       fs_secondary,
       true,
       false,
       true,
       culled,
       {0, 0, 64, 255},
       true},
      {"GLSL, two-side", vs_colours, fs_sum, true, false, false, red_front, green_back},
      {"GLSL, one side", vs_colours, fs_sum, false, false, false, red_front, red_front},
      {"GLSL, two-sided lighting only", vs_colours, fs_sum, false, true, false, red_front, red_front},
      {"GLSL, two-side, unfilled", vs_colours, fs_sum, true, false, true, red_front, green_back},
      {"GLSL with a varying, two-side",
       vs_varying,
       fs_varying,
       true,
       false,
       false,
       {255, 0, 191, 255},
       {0, 255, 191, 255}},
      {"GLSL with a varying, one side",
       vs_varying,
       fs_varying,
       false,
       false,
       false,
       {255, 0, 191, 255},
       {255, 0, 191, 255}},
      {"ARB, two-side", nullptr, nullptr, true, false, false, red_front, green_back},
      {"ARB, one side", nullptr, nullptr, false, false, false, red_front, red_front},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_drawn(
        [&] {
          GLuint program = 0, arb[2] = {};
          if (c.vs) {
            program = link_glsl(c.vs, c.fs);
            glUseProgram(program);
          } else {
            glGenProgramsARB(2, arb);
            glBindProgramARB(GL_VERTEX_PROGRAM_ARB, arb[0]);
            glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(vp_colours)),
                               vp_colours);
            glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, arb[1]);
            glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(fp_sum)),
                               fp_sum);
            glEnable(GL_VERTEX_PROGRAM_ARB);
            glEnable(GL_FRAGMENT_PROGRAM_ARB);
          }
          if (c.two_side)
            glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
          if (c.lighting_two_side) {
            glEnable(GL_LIGHTING);
            glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
          }
          if (c.unfilled)
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
          if (c.cull_front) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
          }
          front_and_back_quads();
          glUseProgram(0);
          glDeleteProgram(program);
          glDisable(GL_VERTEX_PROGRAM_ARB);
          glDisable(GL_FRAGMENT_PROGRAM_ARB);
          glDeleteProgramsARB(2, arb);
        },
        [&](int x, int y) {
          const Rgba blue{0, 0, 255, 255}, any{-1, -1, -1, -1};
          const bool rows = y >= 3 && y <= 28;
          if (c.unfilled) {
            // The outlines' columns away from the corners; the insides clear.
            if (!rows)
              return any;
            return x == 2 || x == 13 ? c.front : x == 18 || x == 29 ? c.back : (x > 3 && x < 12) ? blue : any;
          }
          if (!rows)
            return y >= 2 && y <= 29 ? any : blue;
          return x >= 2 && x <= 13 ? c.front : x >= 18 && x <= 29 ? c.back : blue;
        },
        c.what);
  }
}

// Back faces drawn in one batch by a program that writes only the back
// colour, then one that writes both colours and a varying, then the first
// again with two-sided colour turned on only now: each draw takes the back
// colour of the program and state it was drawn with.
TEST_P(GlslOps, BackColoursBetweenDrawsOfOneBatch) {
  const char *vs_back = "void main() { gl_Position = ftransform(); gl_BackColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  const char *fs_back = "void main() { gl_FragColor = vec4(gl_Color.rgb, 1.0); }\n";
  const char *vs_both =
      "varying vec4 v; void main() { gl_Position = ftransform(); v = vec4(0.0, 0.0, 0.5, 1.0);\n"
      "  gl_FrontColor = vec4(1.0, 0.0, 0.0, 1.0); gl_BackColor = vec4(0.0, 0.5, 0.0, 1.0); }\n";
  const char *fs_both = "varying vec4 v; void main() { gl_FragColor = vec4(gl_Color.rg, v.b, 1.0); }\n";
  auto back_quad = [](float x0, float x1) {
    glBegin(GL_QUADS);  // clockwise: a back face
    glVertex2f(x0, 4);
    glVertex2f(x0, 28);
    glVertex2f(x1, 28);
    glVertex2f(x1, 4);
    glEnd();
  };
  expect_drawn(
      [&] {
        const GLuint back = link_glsl(vs_back, fs_back), both = link_glsl(vs_both, fs_both);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
        glUseProgram(back);
        back_quad(2, 10);
        glUseProgram(both);
        back_quad(12, 20);
        glDisable(GL_VERTEX_PROGRAM_TWO_SIDE);
        back_quad(22, 26);  // the front colour
        glUseProgram(back);
        glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
        back_quad(27, 30);
        glUseProgram(0);
        glDeleteProgram(back);
        glDeleteProgram(both);
      },
      [](int x, int y) {
        if (y < 4 || y >= 28)
          return Rgba{0, 0, 255, 255};
        if ((x >= 2 && x < 10) || (x >= 27 && x < 30))
          return Rgba{0, 255, 0, 255};
        if (x >= 12 && x < 20)
          return Rgba{0, 128, 128, 255};
        return x >= 22 && x < 26 ? Rgba{255, 0, 128, 255} : Rgba{0, 0, 255, 255};
      },
      "back faces of one batch");
}

// ---- the point coordinate ----

// A 16-pixel point sprite centred in the window (or a framebuffer object
// of its size): gl_PointCoord runs from 1/32 to 31/32 over its pixels' centres,
// s to the right and t down from the top (GL_UPPER_LEFT) or up from the
// bottom (GL_LOWER_LEFT).
TEST_P(GlslOps, PointSpritesGiveThePointCoordinate) {
  const char *vs_plain = "void main() { gl_Position = ftransform(); }\n";
  // The point at the window's centre with w = 2.
  const char *vs_w2 = "void main() { gl_Position = vec4(0.0, 0.0, 0.0, 2.0); }\n";
  const char *vs_colour =
      "varying vec4 v; void main() { gl_Position = ftransform(); v = vec4(0.0, 0.0, 0.75, 1.0);\n"
      "  gl_TexCoord[0] = vec4(0.5); gl_FrontColor = vec4(1.0); }\n";
  const char *fs_coord = "#version 120\nvoid main() { gl_FragColor = vec4(gl_PointCoord, 0.0, 1.0); }\n";
  // The replaced texture coordinate, the point coordinate and a varying.
  const char *fs_mixed =
      "#version 120\nvarying vec4 v; void main() {\n"
      "  gl_FragColor = vec4(gl_PointCoord.x, gl_TexCoord[0].t, v.b * gl_Color.b, 1.0); }\n";
  struct Case {
    const char *what;
    const char *vs, *fs;
    GLenum origin;
    bool fbo, replace, mixed;
  } cases[] = {
      {"window, upper left", vs_plain, fs_coord, GL_UPPER_LEFT, false, true, false},
      {"window, lower left", vs_plain, fs_coord, GL_LOWER_LEFT, false, true, false},
      {"framebuffer object, upper left", vs_plain, fs_coord, GL_UPPER_LEFT, true, true, false},
      {"framebuffer object, lower left", vs_plain, fs_coord, GL_LOWER_LEFT, true, true, false},
      {"no coordinate replacement", vs_plain, fs_coord, GL_UPPER_LEFT, false, false, false},
      {"w = 2", vs_w2, fs_coord, GL_UPPER_LEFT, false, true, false},
      {"with a replaced coordinate and varyings", vs_colour, fs_mixed, GL_LOWER_LEFT, false, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GLuint tex = 0, fbo = 0;
    expect_drawn(
        [&] {
          if (c.fbo) {
            glGenTextures(1, &tex);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
            glClear(GL_COLOR_BUFFER_BIT);
          }
          const GLuint program = link_glsl(c.vs, c.fs);
          glUseProgram(program);
          glEnable(GL_POINT_SPRITE);
          glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GLint(c.origin));
          if (c.replace)
            glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
          glPointSize(16);
          glBegin(GL_POINTS);
          glVertex2f(16, 16);
          glEnd();
          glUseProgram(0);
          glDeleteProgram(program);
        },
        [&](int x, int y) {
          if (x < 8 || x >= 24 || y < 8 || y >= 24)
            return Rgba{0, 0, 255, 255};
          const float s = (float(x - 8) + 0.5f) / 16, up = (float(y - 8) + 0.5f) / 16;
          const float t = c.origin == GL_LOWER_LEFT ? up : 1 - up;
          if (c.mixed)
            return Rgba{channel(s), channel(t), channel(0.75f), 255};
          return Rgba{channel(s), channel(t), 0, 255};
        },
        c.what);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
  }
}

// The corners of a back face drawn as points, as sprites of 8 pixels at
// (8, 8), (24, 8) and (16, 24). With smooth lines and the front faces
// drawn as lines, the fragment shader goes to the fragment-program
// compiler on generations 4 and 5 (its render-target write tests at run
// time whether the antialiasing data came); without, to the GLSL backend.
TEST_P(GlslOps, UnfilledPointsGiveThePointCoordinate) {
  const char *vs = "void main() { gl_Position = ftransform(); }\n";
  const char *fs = "#version 120\nvoid main() { gl_FragColor = vec4(gl_PointCoord, 0.0, 1.0); }\n";
  const int centres[3][2] = {{8, 8}, {24, 8}, {16, 24}};
  for (const GLenum origin : {GLenum(GL_UPPER_LEFT), GLenum(GL_LOWER_LEFT)}) {
    for (const bool smooth_lines : {true, false}) {
      SCOPED_TRACE(std::string(origin == GL_UPPER_LEFT ? "upper left" : "lower left") +
                   (smooth_lines ? ", smooth lines" : ""));
      expect_drawn(
          [&] {
            const GLuint program = link_glsl(vs, fs);
            glUseProgram(program);
            if (smooth_lines)
              glEnable(GL_LINE_SMOOTH);
            glPolygonMode(GL_FRONT, GL_LINE);
            glPolygonMode(GL_BACK, GL_POINT);
            glEnable(GL_POINT_SPRITE);
            glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GLint(origin));
            glPointSize(8);
            glBegin(GL_TRIANGLES);  // clockwise: a back face
            glVertex2f(8, 8);
            glVertex2f(16, 24);
            glVertex2f(24, 8);
            glEnd();
            glUseProgram(0);
            glDeleteProgram(program);
          },
          [&](int x, int y) {
            for (const auto &c : centres) {
              const int x0 = c[0] - 4, y0 = c[1] - 4;
              if (x < x0 || x >= x0 + 8 || y < y0 || y >= y0 + 8)
                continue;
              const float s = (float(x - x0) + 0.5f) / 8, up = (float(y - y0) + 0.5f) / 8;
              return Rgba{channel(s), channel(origin == GL_LOWER_LEFT ? up : 1 - up), 0, 255};
            }
            return Rgba{0, 0, 255, 255};
          },
          "unfilled points");
    }
  }
}

// ---- constant indices outside the array ----

// Shaders that index a matrix or an array by a value the compiler
// folds to a constant outside it: GL leaves the value read undefined, but
// the program links and draws, and what it reads is one of the array's
// elements (both paths clamp the index into the array).
TEST_P(GlslOps, ConstantIndicesOutsideTheArrayReadAnElement) {
  const std::string vs = "void main() { gl_Position = ftransform(); }\n";
  struct Case {
    const char *what;
    std::string fs;
    std::vector<Rgba> may_be;  // the colours the elements give (-1: any value)
    std::string vs_instead = "";
  };
  auto issue = [](const char *index) {
    return std::string("void main() { mat4 m = mat4(1.0); int index = ") + index +
           ";\n  if (m[index][0] >= 1.0) m[index] = vec4(-1.0);\n  gl_FragColor = m[index]; }\n";
  };
  const std::vector<Rgba> columns = {{0, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}};
  auto array = [](const char *index) {
    return std::string("uniform vec4 u[3];\nvoid main() { vec4 a[3]; a[0] = u[0]; a[1] = u[1]; a[2] = u[2];\n") +
           "  int i = " + index + ";\n  gl_FragColor = vec4(a[i].xyz, u[i].w); }\n";
  };
  const std::vector<Rgba> elements = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  auto vertex = [](const char *index) {
    return std::string("varying vec4 c;\nvoid main() { gl_Position = ftransform(); mat4 m = mat4(1.0); int i = ") +
           index + ";\n  c = m[i]; }\n";
  };
  const std::string fs_varying = "varying vec4 c; void main() { gl_FragColor = c; }\n";
  const std::vector<Rgba> identity_columns = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}};
  const Case cases[] = {
      {"matrix, index 5", issue("5"), columns},
      {"matrix, index 4", issue("4"), columns},
      {"matrix, index -1", issue("-1"), columns},
      {"matrix, index 2147483647", issue("2147483647"), columns},
      {"matrix, index -2147483647", issue("-2147483647"), columns},
      // A component of a column outside it reads an undefined value.
      {"matrix element, index 9",
       "void main() { mat2 m = mat2(0.25, 0.5, 0.75, 1.0); int j = 9;\n"
       "  gl_FragColor = vec4(m[j][j], m[1][j], 0.0, 1.0); }\n",
       {{-1, -1, 0, 255}}},
      {"array and uniform array, index 3", array("3"), elements},
      {"array and uniform array, index 2147483647", array("2147483647"), elements},
      {"array and uniform array, index -5", array("-5"), elements},
      {"vertex shader matrix, index 4", fs_varying, identity_columns, vertex("4")},
      {"vertex shader matrix, index 2147483647", fs_varying, identity_columns, vertex("2147483647")},
      {"vertex shader matrix, index -3", fs_varying, identity_columns, vertex("-3")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    path_compare::Image hardware;
    const path_compare::Image software = expect_paths_agree(
        GetParam(),
        [&](Path path) {
          return draw_on(path, [&] {
            const GLuint program = link_glsl(c.vs_instead.empty() ? vs.c_str() : c.vs_instead.c_str(), c.fs.c_str());
            glUseProgram(program);
            const GLfloat u[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
            glUniform4fv(glGetUniformLocation(program, "u"), 3, &u[0][0]);
            window_quad();
            glUseProgram(0);
            glDeleteProgram(program);
          });
        },
        {}, c.what, &hardware);
    for (const path_compare::Image *img : {&software, static_cast<const path_compare::Image *>(&hardware)}) {
      if (img->bytes.empty())
        continue;
      const uint8_t *p = img->pixel(kSize / 2, kSize / 2);
      const bool element = std::any_of(c.may_be.begin(), c.may_be.end(), [&](const Rgba &e) {
        for (int k = 0; k < 4; k++)
          if (e[size_t(k)] >= 0 && std::abs(int(p[k]) - e[size_t(k)]) > 1)
            return false;
        return true;
      });
      EXPECT_TRUE(element) << (img == &software ? "software" : "hardware") << ": " << int(p[0]) << "," << int(p[1])
                           << "," << int(p[2]) << "," << int(p[3]);
    }
  }
}

// ---- uniform arrays indexed by variables ----

// The software path reads such uniforms by relative address, the hardware
// compilers the lowered form. Each shader is drawn with its front faces
// filled, and again with back faces as smooth lines, which on generations
// 4 and 5 takes the fragment-program compiler (it has no relative
// addressing); a second draw of the batch, after new uniforms, covers the
// right half.
TEST_P(GlslOps, UniformArraysIndexedByVariablesDraw) {
  const char *vs = "void main() { gl_Position = ftransform(); }\n";
  struct Case {
    const char *what;
    const char *fs;
    std::function<void(GLuint, int)> uniforms;  // the program, the draw (0 left, 1 right)
    std::function<Rgba(int, int)> want;         // at x of the draw, y
    bool loops;                                 // the fragment-program compiler has none: software draws it
  };
  // More iterations than are unrolled: weights i / 561 (561 = 0 + ... + 33)
  // and their complements, taken where o[i].y is 1, at even i.
  auto taps = [](GLuint p, int draw) {
    GLfloat c[34][4], o[34][2];
    for (int i = 0; i < 34; i++) {
      c[i][0] = float(i) / 561.0f;
      c[i][1] = float(33 - i) / 561.0f;
      c[i][2] = 1.0f / 34.0f;
      c[i][3] = draw == 0 ? 0.5f / 34.0f : 1.0f / 34.0f;
      o[i][0] = 0.0f;
      o[i][1] = i % 2 == 0 ? 1.0f : 0.0f;
    }
    glUniform4fv(glGetUniformLocation(p, "c"), 34, &c[0][0]);
    glUniform2fv(glGetUniformLocation(p, "o"), 34, &o[0][0]);
  };
  const GLfloat columns[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}};
  const Case cases[] = {
      {"arrays by a loop counter",
       "uniform vec4 c[34]; uniform vec2 o[34];\n"
       "void main() {\n"
       "  vec4 v = vec4(0.0);\n"
       "  for (int i = 0; i < 34; i++) v += c[i] * o[i].y;\n"
       "  gl_FragColor = v;\n"
       "}\n",
       taps,
       [](int x, int) {
         return Rgba{channel(272.0f / 561), channel(289.0f / 561), 128, x < kSize / 2 ? 64 : 128};
       },
       true},
      {"array by the fragment's column",
       "uniform vec4 c[4]; void main() { gl_FragColor = c[int(gl_FragCoord.x) / 8]; }\n",
       [&](GLuint p, int draw) {
         GLfloat c[4][4];
         for (int i = 0; i < 4; i++)
           for (int k = 0; k < 4; k++)
             c[i][k] = draw == 0 ? columns[i][k] : columns[3 - i][k];
         glUniform4fv(glGetUniformLocation(p, "c"), 4, &c[0][0]);
       },
       [&](int x, int) {
         const GLfloat *c = columns[x < kSize / 2 ? x / 8 : 3 - x / 8];
         return Rgba{channel(c[0]), channel(c[1]), channel(c[2]), channel(c[3])};
       },
       false},
      {"matrix array and float array by the fragment's row",
       "uniform mat2 m[4]; uniform float f[4]; uniform int col;\n"
       "void main() { int r = int(gl_FragCoord.y) / 8; gl_FragColor = vec4(m[r][col], f[3 - r], 1.0); }\n",
       [](GLuint p, int draw) {
         GLfloat m[4][4], f[4];
         for (int i = 0; i < 4; i++) {
           for (int k = 0; k < 4; k++)
             m[i][k] = float(4 * i + k) / 15.0f;
           f[i] = float(i) / 3.0f;
         }
         glUniformMatrix2fv(glGetUniformLocation(p, "m"), 4, GL_FALSE, &m[0][0]);
         glUniform1fv(glGetUniformLocation(p, "f"), 4, f);
         glUniform1i(glGetUniformLocation(p, "col"), draw);
       },
       [](int x, int y) {
         const int r = y / 8, col = x < kSize / 2 ? 0 : 1;
         return Rgba{channel(float(4 * r + 2 * col) / 15), channel(float(4 * r + 2 * col + 1) / 15),
                     channel(float(3 - r) / 3), 255};
       },
       false},
  };
  for (const Case &c : cases) {
    for (const bool smooth_back_lines : {false, true}) {
      if (smooth_back_lines && c.loops)
        continue;
      const std::string what = std::string(c.what) + (smooth_back_lines ? ", smooth back lines" : "");
      SCOPED_TRACE(what);
      expect_drawn(
          [&] {
            testing::internal::CaptureStderr();
            const GLuint program = link_glsl(vs, c.fs);
            glUseProgram(program);
            if (smooth_back_lines) {
              glEnable(GL_LINE_SMOOTH);
              glPolygonMode(GL_BACK, GL_LINE);
            }
            for (int draw = 0; draw < 2; draw++) {
              c.uniforms(program, draw);
              const float x0 = float(draw * kSize / 2), x1 = x0 + float(kSize / 2);
              glBegin(GL_QUADS);
              glVertex2f(x0, 0);
              glVertex2f(x1, 0);
              glVertex2f(x1, kSize);
              glVertex2f(x0, kSize);
              glEnd();
            }
            glFinish();
            // Nothing the hardware compilers give up to the software path.
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            glUseProgram(0);
            glDeleteProgram(program);
          },
          c.want, what);
    }
  }
}

}  // namespace
}  // namespace e2e

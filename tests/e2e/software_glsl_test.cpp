// GLSL programs compiled, linked and drawn as an application does them, on
// the software path (the "no_rast" option) and on the hardware path, whose
// pixels must agree with the software path's: a window-covering quad whose
// left and right halves are probed. The cases are shapes that real shaders
// take and the compiler once got wrong: indexing, varyings, clip vertices,
// overloads, built-in precision, prototypes, samplers in structures and
// programs far larger than usual. Depth computed by a fragment program
// (gl_FragDepth, ARB result.depth) is drawn on both paths too.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/glsl_window.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using Rgba = std::array<int, 4>;

constexpr char kPassThrough[] = "void main() { gl_Position = gl_Vertex; }\n";

struct GlslDrawCase {
  const char *name;
  std::function<std::string()> vs;  // empty: kPassThrough
  std::function<std::string()> fs;
  std::function<void(GLuint program)> setup;  // uniforms, state
  Rgba left, right;                           // at (8, 16) and (24, 16)
};

std::ostream &operator<<(std::ostream &os, const GlslDrawCase &c) { return os << c.name; }

std::function<std::string()> text(const char *s) {
  return [s] { return std::string(s); };
}

GLint location(GLuint program, const char *name) {
  const GLint at = glGetUniformLocation(program, name);
  EXPECT_GE(at, 0) << name;
  return at;
}

// A bound 1 x 1 texture of the texel, nearest filtering.
void one_texel_texture(const uint8_t (&texel)[4]) {
  GLuint tex;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
}

// A chain of `n` functions, each adding to what the previous returns.
std::string call_chain(int n) {
  std::string s = "float f0(float v) { return v; }\n";
  for (int i = 1; i < n; i++)
    s += "float f" + std::to_string(i) + "(float v) { return f" + std::to_string(i - 1) + "(v) + 0.0001; }\n";
  s += "void main() { gl_FragColor = vec4(f" + std::to_string(n - 1) + "(0.25) - " + std::to_string(n - 1) +
       ".0 * 0.0001, 0.5, 0.75, 1.0); }\n";
  return s;
}

// `n` locals, copies of a uniform and constants in turn; the last two give
// the colour.
std::string many_locals(int n) {
  std::string s = "uniform float a;\nvoid main() {\n";
  for (int i = 0; i < n; i++)
    s += "  float v" + std::to_string(i) + (i % 2 ? " = 0.5;\n" : " = a;\n");
  return s + "  gl_FragColor = vec4(v" + std::to_string(n - 2) + ", v" + std::to_string(n - 1) + ", 0.0, 1.0);\n}\n";
}

// `n` nested swizzles of a vec4 that each keep it as it is.
std::string swizzle_chain(int n) {
  std::string s = "uniform vec4 u; void main() { gl_FragColor = u";
  for (int i = 0; i < n; i++)
    s += ".xyzw";
  return s + "; }\n";
}

// `n` statements each with a constant of its own.
std::string literal_per_statement(int n) {
  std::string s = "void main() {\n  float a = 0.0;\n";
  for (int i = 0; i < n; i++)
    s += "  a = a + " + std::to_string(i + 1) + ".0;\n";
  s += "  gl_FragColor = vec4(a / " + std::to_string(2 * n * (n + 1) / 2) + ".0);\n}\n";
  return s;
}

const GlslDrawCase kCases[] = {
    {"UniformMatrixArrayIndexedTwice",
     {},
     text("uniform mat2 m[2]; uniform int index, col;\n"
          "void main() { gl_FragColor = vec4(m[index][col], m[index][1 - col]); }\n"),
     [](GLuint p) {
       const float m[8] = {0.9f, 0.9f, 0.9f, 0.9f, 0.2f, 0.4f, 0.6f, 0.8f};
       glUniformMatrix2fv(location(p, "m"), 2, GL_FALSE, m);
       glUniform1i(location(p, "index"), 1);
       glUniform1i(location(p, "col"), 1);
     },
     {153, 204, 51, 102},
     {153, 204, 51, 102}},
    {"TemporaryMatrixArrayWrittenAndReadTwiceIndexed",
     {},
     text("uniform int index, col;\n"
          "void main() {\n"
          "  mat2 t[2];\n"
          "  t[0] = mat2(0.0); t[1] = mat2(0.0);\n"
          "  t[index][col] = vec2(0.2, 0.4);\n"
          "  gl_FragColor = vec4(t[1][1], t[index][col]);\n"
          "}\n"),
     [](GLuint p) {
       glUniform1i(location(p, "index"), 1);
       glUniform1i(location(p, "col"), 1);
     },
     {51, 102, 51, 102},
     {51, 102, 51, 102}},
    {"MatrixVaryingReadOneColumn",
     text("varying mat2 m; void main() { gl_Position = gl_Vertex; m = mat2(0.2, 0.4, 0.6, 0.8); }\n"),
     text("varying mat2 m; void main() { gl_FragColor = vec4(m[1], 0.0, 1.0); }\n"),
     {},
     {153, 204, 0, 255},
     {153, 204, 0, 255}},
    {"ClipVertexFeedsUserClipPlanes",
     text("void main() { gl_Position = ftransform(); gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex; }\n"),
     text("void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n"),
     [](GLuint) {
       const GLdouble right_half[4] = {1, 0, 0, 0};
       glClipPlane(GL_CLIP_PLANE0, right_half);
       glEnable(GL_CLIP_PLANE0);
     },
     {0, 0, 0, 255},
     {0, 255, 0, 255}},
    {"ExactOverloadAfterTwoInexactOnes",
     {},
     text("#version 120\n"
          "float f(float a, float b) { return 0.25; }\n"
          "float f(float a, int b) { return 0.5; }\n"
          "float f(int a, int b) { return 1.0; }\n"
          "void main() { gl_FragColor = vec4(f(1, 2), f(1, 2.0), f(1.0, 2), 1.0); }\n"),
     {},
     {255, 64, 128, 255},
     {255, 64, 128, 255}},
    {"RadiansInFullPrecision",
     {},
     text("uniform float deg; void main() { gl_FragColor = vec4(0.5 + (radians(deg) - 3.1415927) * 4000.0); }\n"),
     [](GLuint p) { glUniform1f(location(p, "deg"), 180.0f); },
     {128, 128, 128, 128},
     {128, 128, 128, 128}},
    // Each channel is 0.5 plus the error magnified 10^4 times.
    {"AtanNearTheAxes",
     {},
     text("uniform float tiny;\n"
          "void main() {\n"
          "  gl_FragColor = vec4(0.5 + (atan(tiny, tiny) - 0.78539816) * 1.0e4,\n"
          "                      0.5 + (atan(1.0, tiny) - 1.5707863) * 1.0e4,\n"
          "                      0.5 + (atan(0.0, -1.0) - 3.1415927) * 1.0e4,\n"
          "                      0.5 + (atan(0.5) - 0.46364761) * 1.0e4);\n"
          "}\n"),
     [](GLuint p) { glUniform1f(location(p, "tiny"), 1.0e-5f); },
     {128, 128, 128, 128},
     {128, 128, 128, 128}},
    {"PrototypeAfterTheDefinition",
     {},
     text("float f(float v) { return v; }\nfloat f(float w);\n"
          "void main() { gl_FragColor = vec4(f(1.0), f(0.0), f(1.0), 1.0); }\n"),
     {},
     {255, 0, 255, 255},
     {255, 0, 255, 255}},
    {"SamplerInAStructurePassedToAFunction",
     {},
     text("struct S { sampler2D t; float k; };\n"
          "uniform S s;\n"
          "vec4 in_param(in S p) { return texture2D(p.t, vec2(0.5)) * p.k; }\n"
          "vec4 plain_param(S p) { return texture2D(p.t, vec2(0.5)) * p.k; }\n"
          "void main() { gl_FragColor = gl_FragCoord.x < 16.0 ? in_param(s) : plain_param(s); }\n"),
     [](GLuint p) {
       one_texel_texture({200, 100, 50, 255});
       glUniform1i(location(p, "s.t"), 0);
       glUniform1f(location(p, "s.k"), 0.5f);
     },
     {100, 50, 25, 128},
     {100, 50, 25, 128}},
    {"ChainOfTwoThousandCalls", {}, [] { return call_chain(2000); }, {}, {64, 128, 191, 255}, {64, 128, 191, 255}},
    {"UnrolledLoopInAFunctionCalledFiftyTimes",
     {},
     [] {
       std::string s =
           "uniform float step;\nfloat sum() { float a = 0.0; for (int i = 0; i < 32; i++) a += step; "
           "return a; }\nvoid main() {\n  float t = 0.0;\n";
       for (int i = 0; i < 50; i++)
         s += "  t += sum();\n";
       return s + "  gl_FragColor = vec4(t / 10.0);\n}\n";
     },
     [](GLuint p) { glUniform1f(location(p, "step"), 0.1f / 32.0f); },
     {128, 128, 128, 128},
     {128, 128, 128, 128}},
    {"SevenBySevenConvolution",
     {},
     text("uniform sampler2D tex;\n"
          "void main() {\n"
          "  vec4 sum = vec4(0.0);\n"
          "  for (int y = -3; y <= 3; y++)\n"
          "    for (int x = -3; x <= 3; x++)\n"
          "      sum += texture2D(tex, (gl_FragCoord.xy + vec2(float(x), float(y))) / 32.0);\n"
          "  gl_FragColor = sum / 49.0;\n"
          "}\n"),
     [](GLuint p) {
       one_texel_texture({40, 80, 120, 160});
       glUniform1i(location(p, "tex"), 0);
     },
     {40, 80, 120, 160},
     {40, 80, 120, 160}},
    {"SixtyFiveThousandLocals",
     {},
     [] { return many_locals(65536); },
     [](GLuint p) { glUniform1f(location(p, "a"), 0.25f); },
     {64, 128, 0, 255},
     {64, 128, 0, 255}},
    {"LongSwizzleChain",
     {},
     [] { return swizzle_chain(200); },
     [](GLuint p) { glUniform4f(location(p, "u"), 0.2f, 0.4f, 0.6f, 0.8f); },
     {51, 102, 153, 204},
     {51, 102, 153, 204}},
    {"ThousandLiterals",
     {},
     [] { return literal_per_statement(1000); },
     {},
     {128, 128, 128, 128},
     {128, 128, 128, 128}},
};

class SoftwareGlsl : public GlslWindow, public testing::WithParamInterface<std::tuple<Chip, GlslDrawCase>> {
 protected:
  // The case drawn on a fresh window of the path; its probes hold the
  // case's colours on either path.
  path_compare::Image draw(Path path) {
    SCOPED_TRACE(path == Path::software ? "software path" : "hardware path");
    const GlslDrawCase &c = std::get<1>(GetParam());
    open(std::get<0>(GetParam()).id, path == Path::software);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::string log;
    const GLuint program = build(c.vs ? c.vs() : kPassThrough, c.fs(), &log);
    EXPECT_EQ(log, "");
    if (c.setup)
      c.setup(program);
    quad();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> got = read_rgba();
    for (const auto &[x, want] : {std::pair{8, c.left}, std::pair{24, c.right}}) {
      const uint8_t *g = &got[(size_t(16) * kSize + size_t(x)) * 4];
      const Rgba have{g[0], g[1], g[2], g[3]};
      bool near = true;
      for (int k = 0; k < 4; k++)
        near = near && std::abs(have[k] - want[k]) <= 2;
      EXPECT_TRUE(near) << "at x " << x << ": " << have[0] << " " << have[1] << " " << have[2] << " " << have[3];
    }
    const path_compare::Image drawn = image(DRI_BUFFER_BACK_LEFT, kSize, kSize);
    glUseProgram(0);
    glDeleteProgram(program);
    TearDown();
    return drawn;
  }
};

INSTANTIATE_TEST_SUITE_P(Shapes, SoftwareGlsl, testing::Combine(testing::ValuesIn(kChips), testing::ValuesIn(kCases)),
                         [](const auto &info) {
                           return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).family;
                         });

TEST_P(SoftwareGlsl, DrawsItsColours) {
  // Alpha too (the window has it): several cases put their result there.
  expect_paths_agree(
      std::get<0>(GetParam()), [&](Path path) { return draw(path); }, {}, std::get<1>(GetParam()).name);
}

// Loops that run many times more instructions than their programs hold,
// in a fragment and in a vertex shader: each element runs to its end on
// either path, and a loop that never ends stops the draw, reported once.
struct LoopCase {
  const char *name;
  const char *vs;  // null: kPassThrough
  const char *fs;
  Rgba colour;
};
constexpr char kColourVarying[] = "varying vec4 c; void main() { gl_FragColor = c; }\n";
const LoopCase kLoopCases[] = {
    {"local array filled by a loop, indexed by a uniform",
     nullptr,
     "uniform int n;\n"
     "void main() {\n"
     "  float a[48];\n"
     "  for (int i = 0; i < 48; i++) a[i] = float(i) / 47.0;\n"
     "  gl_FragColor = vec4(a[n / 250], a[47 - n / 250], 0.0, 1.0);\n"
     "}\n",
     {65, 190, 0, 255}},
    {"fragment loop of a uniform's count",
     nullptr,
     "uniform int n; uniform float step;\n"
     "void main() {\n"
     "  float t = 0.0;\n"
     "  for (int i = 0; i < n; i++) t += step;\n"
     "  gl_FragColor = vec4(t, 0.25, 1.0 - t, 1.0);\n"
     "}\n",
     {191, 64, 64, 255}},
    {"vertex loop of a uniform's count",
     "uniform int n; uniform float step; varying vec4 c;\n"
     "void main() {\n"
     "  gl_Position = gl_Vertex;\n"
     "  float t = 0.0;\n"
     "  for (int i = 0; i < n; i++) t += step;\n"
     "  c = vec4(0.25, t, 0.5, 1.0);\n"
     "}\n",
     kColourVarying,
     {64, 191, 128, 255}},
};

// More temporaries than 256 (an array indexed by a variable keeps its
// numbering), those past 256 read: a[259], a[50], a[257].
constexpr char kManyTemporaries[] =
    "uniform int n;\n"
    "void main() {\n"
    "  int a[260];\n"
    "  for (int i = 0; i < 260; i++) a[i] = i;\n"
    "  int k = n / 12;\n"
    "  gl_FragColor = vec4(float(a[k + 9]) / 259.0, float(a[k - 200]) / 259.0, float(a[k + 7]) / 259.0, 1.0);\n"
    "}\n";

// A few pixels keep the hardware model's run of each short.
void small_quad() {
  glBegin(GL_QUADS);
  glVertex2f(-0.875f, -0.875f);
  glVertex2f(-0.625f, -0.875f);
  glVertex2f(-0.625f, -0.75f);
  glVertex2f(-0.875f, -0.75f);
  glEnd();
}

class LongLoops : public GlslWindow, public testing::WithParamInterface<DrawPath> {
 protected:
  void SetUp() override {
    GlslWindow::SetUp();
    vorn_i915sim_set_3d_execution(!GetParam().software);
  }
  void TearDown() override {
    GlslWindow::TearDown();
    vorn_i915sim_set_3d_execution(0);
  }
};

INSTANTIATE_TEST_SUITE_P(ChipsAndPaths, LongLoops, testing::ValuesIn(kDrawPaths),
                         [](const auto &info) { return std::string(info.param.name); });

// Where the hardware compiler gives the program up, the software path
// draws it (and says so on stderr).
TEST_P(LongLoops, ManyTemporariesDraw) {
  open(GetParam().chip.id, GetParam().software);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  std::string log;
  testing::internal::CaptureStderr();
  const GLuint program = build(kPassThrough, kManyTemporaries, &log);
  EXPECT_EQ(log, "");
  glUniform1i(location(program, "n"), 3000);
  vorn_i915sim_clear_batches();
  small_quad();
  glFinish();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  expect_no_model_problems();
  const std::vector<uint8_t> got = read_rgba();
  const uint8_t *g = &got[(size_t(3) * kSize + size_t(4)) * 4];
  const int want[4] = {255, 49, 253, 255};
  for (int k = 0; k < 4; k++)
    EXPECT_NEAR(g[k], want[k], 1) << "channel " << k;
  glUseProgram(0);
  glDeleteProgram(program);
}

// Past what the register indices number, the link fails and says so.
class TemporaryLimit : public GlslWindow {};

TEST_F(TemporaryLimit, TooManyTemporariesFailTheLink) {
  open(kChips[3].id, true);
  std::string log;
  testing::internal::CaptureStderr();
  build(kPassThrough,
        "uniform int n;\nvoid main() {\n  float a[2100];\n  for (int i = 0; i < 2100; i++) a[i] = float(i);\n"
        "  gl_FragColor = vec4(a[n] / 2100.0);\n}\n",
        &log);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the fragment shader needs more than 2048 registers of one kind"), std::string::npos) << log;
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "glUseProgram of the program that did not link";
}

// 3000 iterations of a uniform-bounded loop; 48 of a loop filling an array
// that a uniform then indexes.
TEST_P(LongLoops, DrawTheirColours) {
  open(GetParam().chip.id, GetParam().software);
  for (const LoopCase &c : kLoopCases) {
    SCOPED_TRACE(c.name);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::string log;
    testing::internal::CaptureStderr();
    const GLuint program = build(c.vs ? c.vs : kPassThrough, c.fs, &log);
    EXPECT_EQ(log, "");
    glUniform1i(location(program, "n"), 3000);
    glUniform1f(glGetUniformLocation(program, "step"), 0.75f / 3000.0f);  // where there is one
    vorn_i915sim_clear_batches();
    small_quad();
    glFinish();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expect_no_model_problems();
    const std::vector<uint8_t> got = read_rgba();
    const uint8_t *g = &got[(size_t(3) * kSize + size_t(4)) * 4];
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(g[k], c.colour[size_t(k)], 2) << "channel " << k;
    glUseProgram(0);
    glDeleteProgram(program);
  }
}

// Programs that run away in software: a loop without an exit (in either
// stage), a loop on a uniform that never changes over every pixel of the
// window, a loop whose iterations each do much work. Each draw
// still returns after a bounded amount of work, the next draw runs its
// loops whole again, and the runaway is reported once in the process.
struct RunawayCase {
  const char *name;
  const char *vs;  // null: kPassThrough
  const char *fs;
  bool whole_window;
};

// 300 statements an iteration.
const std::string kFatLoop = [] {
  std::string s =
      "uniform int n; uniform float step;\nvoid main() {\n  float x = 0.0;\n"
      "  for (int i = 0; i < n; i++) {\n";
  for (int k = 0; k < 150; k++)
    s += "    x += step;\n    x -= step * 0.5;\n";
  return s + "  }\n  gl_FragColor = vec4(x, 1.0, 0.0, 1.0);\n}\n";
}();

const RunawayCase kRunawayCases[] = {
    {"no exit", nullptr,
     "uniform float step;\nvoid main() {\n  float x = 0.0;\n  while (true) x += step;\n"
     "  gl_FragColor = vec4(x, 1.0, 0.0, 1.0);\n}\n",
     false},
    {"uniform condition, every pixel", nullptr,
     "uniform bool u; uniform float step;\nvoid main() {\n  float x = 0.0;\n  while (u) x += step;\n"
     "  gl_FragColor = vec4(x, 1.0, 0.0, 1.0);\n}\n",
     true},
    {"no exit in the vertex program",
     "uniform float step; varying vec4 c;\nvoid main() {\n  gl_Position = gl_Vertex;\n"
     "  float x = 0.0;\n  while (true) x += step;\n  c = vec4(x, 1.0, 0.0, 1.0);\n}\n",
     "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n", true},
    {"300 statements 65536 times", nullptr, kFatLoop.c_str(), false},
};

// After the runaway draw, the same program with `u` false and 3000
// iterations of this loop: the colour its loop computes.
constexpr char kLoopAfterRunaway[] =
    "uniform bool u; uniform int n; uniform float step;\nvoid main() {\n  float x = 0.0;\n"
    "  while (u) x += 1.0;\n  for (int i = 0; i < n; i++) x += step;\n"
    "  gl_FragColor = vec4(0.25, x, 0.5, 1.0);\n}\n";

// Every fragment loops `n` times except in columns 3 and 20, which loop
// `far` times.
constexpr char kTwoRunawayColumns[] =
    "uniform int n; uniform int far;\nvoid main() {\n"
    "  int x = int(gl_FragCoord.x);\n"
    "  int count = x == 3 || x == 20 ? far : n;\n"
    "  gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "  for (int i = 0; i < count; i++) gl_FragColor.r += 0.02;\n"
    "}\n";

// A loop of a uniform's count in either stage, its colour written after it.
constexpr char kCountedFragmentLoop[] =
    "uniform int n; uniform float step;\nvoid main() {\n  float t = 0.0;\n"
    "  for (int i = 0; i < n; i++) t += step;\n"
    "  gl_FragColor = vec4(0.25, t, 0.5, 1.0);\n}\n";
constexpr char kCountedVertexLoop[] =
    "uniform int n; uniform float step; varying vec4 c;\nvoid main() {\n"
    "  gl_Position = gl_Vertex;\n  float t = 0.0;\n"
    "  for (int i = 0; i < n; i++) t += step;\n"
    "  c = vec4(0.25, t, 0.5, 1.0);\n}\n";

class RunawayLoop : public GlslWindow {
 protected:
  // The window after a clear to blue and the draw.
  std::vector<uint8_t> draw_on_blue(void (*draw)()) {
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    draw();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return read_rgba();
  }

  // The colour at (x, y) after a clear to blue and a draw of the program
  // in use with n iterations adding up to `total`.
  Rgba counted_draw(GLuint program, int n, float total, int x = 4, int y = 3) {
    glUniform1i(location(program, "n"), n);
    glUniform1f(location(program, "step"), total / float(n));
    const std::vector<uint8_t> got = draw_on_blue(small_quad);
    const uint8_t *g = &got[(size_t(y) * kSize + size_t(x)) * 4];
    return {g[0], g[1], g[2], g[3]};
  }

  // Loops the budget allows run whole, however many iterations they
  // take; a run the guard cuts leaves no colour of an earlier draw: its
  // fragment is dropped, its vertex keeps only what it wrote.
  void long_and_cut_loops() {
    for (bool vertex : {false, true}) {
      SCOPED_TRACE(vertex ? "vertex loop" : "fragment loop");
      std::string log;
      const GLuint program =
          vertex ? build(kCountedVertexLoop, kColourVarying, &log) : build(kPassThrough, kCountedFragmentLoop, &log);
      EXPECT_EQ(log, "");
      // 70,000 iterations first in a fresh context, then after a draw
      // of another colour.
      expect_rgba(counted_draw(program, 70000, 0.75f), {64, 191, 128, 255}, "70,000 iterations");
      expect_rgba(counted_draw(program, 3000, 0.25f), {64, 64, 128, 255}, "3,000 iterations");
      expect_rgba(counted_draw(program, 70000, 0.75f), {64, 191, 128, 255}, "70,000 iterations after 3,000");
      // Past the budget: dropped, so the clear colour; the vertex's
      // position holds, its colour is never written.
      const Rgba cut = vertex ? Rgba{0, 0, 0, 255} : Rgba{0, 0, 255, 255};
      expect_rgba(counted_draw(program, 3000000, 0.75f), cut, "3,000,000 iterations");
      glUseProgram(0);
      glDeleteProgram(program);
    }
  }

  // The fragments of a draw that end within their budget draw their own
  // colour (10 iterations: red 0.2) beside two columns that run away,
  // which are dropped.
  void runaway_columns() {
    std::string log;
    const GLuint program = build(kPassThrough, kTwoRunawayColumns, &log);
    EXPECT_EQ(log, "");
    glUniform1i(location(program, "n"), 10);
    glUniform1i(location(program, "far"), 100000000);
    const std::vector<uint8_t> got = draw_on_blue(quad);
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const uint8_t *g = &got[(size_t(y) * kSize + size_t(x)) * 4];
        const Rgba want = x == 3 || x == 20 ? Rgba{0, 0, 255, 255} : Rgba{51, 0, 0, 255};
        bool near = true;
        for (int k = 0; k < 4; k++)
          near = near && std::abs(g[k] - want[size_t(k)]) <= 1;
        if (!near && wrong++ < 4)
          ADD_FAILURE() << "at " << x << ", " << y << ": " << int(g[0]) << " " << int(g[1]) << " " << int(g[2]) << " "
                        << int(g[3]);
      }
    EXPECT_EQ(wrong, 0);
    glUseProgram(0);
    glDeleteProgram(program);
  }

  static void expect_rgba(const Rgba &have, const Rgba &want, const char *what) {
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(have[size_t(k)], want[size_t(k)], 2) << what << ", channel " << k;
  }
};

TEST_F(RunawayLoop, StopsTheDrawAndIsReportedOnce) {
  std::string err;
  for (const DrawPath &path : kDrawPaths) {
    if (!path.software)
      continue;
    SCOPED_TRACE(path.name);
    open(path.chip.id, true);
    for (const RunawayCase &c : kRunawayCases) {
      SCOPED_TRACE(c.name);
      std::string log;
      const GLuint program = build(c.vs ? c.vs : kPassThrough, c.fs, &log);
      EXPECT_EQ(log, "");
      glUniform1f(glGetUniformLocation(program, "step"), 1.0f);
      glUniform1i(glGetUniformLocation(program, "u"), 1);
      glUniform1i(glGetUniformLocation(program, "n"), 65536);
      testing::internal::CaptureStderr();
      if (c.whole_window)
        quad();
      else
        small_quad();
      glFinish();
      err += testing::internal::GetCapturedStderr();
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      glUseProgram(0);
      glDeleteProgram(program);
    }
    std::string log;
    const GLuint program = build(kPassThrough, kLoopAfterRunaway, &log);
    EXPECT_EQ(log, "");
    glUniform1f(location(program, "step"), 0.75f / 3000.0f);
    glUniform1i(location(program, "u"), 1);
    glUniform1i(location(program, "n"), 3000);
    testing::internal::CaptureStderr();
    small_quad();
    glUniform1i(location(program, "u"), 0);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    small_quad();
    glFinish();
    err += testing::internal::GetCapturedStderr();
    const std::vector<uint8_t> got = read_rgba();
    const uint8_t *g = &got[(size_t(3) * kSize + size_t(4)) * 4];
    const int want[4] = {64, 191, 128, 255};
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(g[k], want[k], 2) << "channel " << k << " of the draw after the runaway one";
    glUseProgram(0);
    glDeleteProgram(program);
    testing::internal::CaptureStderr();
    long_and_cut_loops();
    runaway_columns();
    err += testing::internal::GetCapturedStderr();
    TearDown();
  }
  size_t reports = 0;
  for (size_t at = err.find("Infinite loop detected in fragment program"); at != std::string::npos;
       at = err.find("Infinite loop detected in fragment program", at + 1))
    reports++;
  EXPECT_EQ(reports, 1u) << err;
}

// A fragment program's depth replaces the interpolated one (0.5) in the
// depth test and write: the program draws red at a depth rising across the
// window's diagonal (past 1 in the far corner, where it is clamped and the
// test against the cleared 1.0 fails), then a fixed-function green quad at
// window depth 0.5 wins where the program's depth is farther.
class ComputedDepth : public GlslWindow, public testing::WithParamInterface<Chip> {
 protected:
  enum class Program { glsl, arb };
  // The colour image and the depth one.
  std::vector<path_compare::Image> draw(Path path, Program kind) {
    SCOPED_TRACE(path == Path::software ? "software path" : "hardware path");
    open(GetParam().id, path == Path::software);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    GLuint program = 0;
    if (kind == Program::glsl) {
      std::string log;
      program = build(kPassThrough,
                      "void main() {\n"
                      "  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
                      "  gl_FragDepth = 0.29 + (gl_FragCoord.x + gl_FragCoord.y) / 64.0;\n"
                      "}\n",
                      &log);
      EXPECT_EQ(log, "");
    } else {
      const char *fp =
          "!!ARBfp1.0\nTEMP t;\nADD t.x, fragment.position.x, fragment.position.y;\n"
          "MAD result.depth.z, t.x, 0.015625, 0.29;\nMOV result.color, {1, 0, 0, 1};\nEND\n";
      glGenProgramsARB(1, &program);
      glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
      glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(fp)), fp);
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
      glEnable(GL_FRAGMENT_PROGRAM_ARB);
    }
    quad();
    if (kind == Program::glsl) {
      glUseProgram(0);
      glDeleteProgram(program);
    } else {
      glDisable(GL_FRAGMENT_PROGRAM_ARB);
      glDeleteProgramsARB(1, &program);
    }
    glColor3f(0, 1, 0);
    quad();
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<path_compare::Image> out = {image(DRI_BUFFER_BACK_LEFT, kSize, kSize),
                                            image(DRI_BUFFER_DEPTH_STENCIL, kSize, kSize)};
    TearDown();
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, ComputedDepth, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(ComputedDepth, ProgramDepthIsTestedAndWritten) {
  for (const Program kind : {Program::glsl, Program::arb}) {
    const char *what = kind == Program::glsl ? "gl_FragDepth" : "result.depth";
    SCOPED_TRACE(what);
    const std::vector<path_compare::Image> software = expect_paths_agree(
        GetParam(), [&](Path path) { return draw(path, kind); }, {}, what);
    // The software image as the geometry has it: red where the program's
    // depth is nearer than 0.5, green elsewhere; rows are stored top first.
    const path_compare::Image &colour = software[0], &depth = software[1];
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const float gl_y = float(kSize - 1 - y) + 0.5f, z = 0.29f + (float(x) + 0.5f + gl_y) / 64.0f;
        const uint32_t want = z < 0.5f ? 0xffff0000u : 0xff00ff00u;
        const float want_depth = std::min(z, 0.5f);
        uint32_t got = 0, got_depth = 0;
        std::memcpy(&got, colour.pixel(x, y), 4);
        std::memcpy(&got_depth, depth.pixel(x, y), 4);
        const float d = float(got_depth & 0xffffff) / float(0xffffff);
        if ((got != want || std::fabs(d - want_depth) > 1e-5f) && wrong++ < 8)
          ADD_FAILURE() << "software pixel (" << x << ", " << y << "): colour " << std::hex << got << ", depth "
                        << std::dec << d << "; want " << std::hex << want << ", " << std::dec << want_depth;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A thousand statements, each with a constant of its own: more constants
// than the push parameters hold. Every chip compiles it and draws it in
// software and, where the simulated device runs its pipeline, on the
// hardware path, and a refusal is printed at most once.
class LiteralsOnEveryPath : public GlslWindow, public testing::WithParamInterface<std::tuple<Chip, bool>> {
 protected:
  bool drawn() const { return std::get<1>(GetParam()) || path_compare::model_runs(std::get<0>(GetParam()).id); }
  void SetUp() override {
    GlslWindow::SetUp();
    vorn_i915sim_set_3d_execution(drawn() && !std::get<1>(GetParam()));
    open(std::get<0>(GetParam()).id, std::get<1>(GetParam()));
  }
  void TearDown() override {
    GlslWindow::TearDown();
    vorn_i915sim_set_3d_execution(0);
  }
};

INSTANTIATE_TEST_SUITE_P(ChipsAndPaths, LiteralsOnEveryPath,
                         testing::Combine(testing::ValuesIn(kChips), testing::Bool()), [](const auto &info) {
                           return std::string(std::get<0>(info.param).family) +
                                  (std::get<1>(info.param) ? "_software" : "_hardware");
                         });

TEST_P(LiteralsOnEveryPath, ThousandLiteralsDraw) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  std::string log;
  testing::internal::CaptureStderr();
  const GLuint program = build(kPassThrough, literal_per_statement(1000), &log);
  EXPECT_EQ(log, "");
  quad();
  glFinish();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  size_t refusals = 0;
  for (size_t at = err.find("out of params"); at != std::string::npos; at = err.find("out of params", at + 1))
    ++refusals;
  EXPECT_LE(refusals, 1u) << err;
  const std::vector<uint8_t> got = read_rgba();
  for (int x : {8, 24}) {
    if (!drawn())
      break;
    const uint8_t *g = &got[(size_t(16) * kSize + size_t(x)) * 4];
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(g[k], 128, 2) << "at x " << x << ", channel " << k;
  }
  glUseProgram(0);
  glDeleteProgram(program);
}

}  // namespace
}  // namespace e2e

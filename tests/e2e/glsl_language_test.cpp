// GLSL 1.10 / 1.20 language rules drawn through the API: each case is a
// program whose colour GL defines, drawn over the whole window on the
// software path ("no_rast") and on the hardware path with the simulated
// device's 3D model, and probed in four places.
#include <array>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/glsl_window.h"
#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using Rgba = std::array<int, 4>;

// Used when a case has no vertex shader of its own. It writes no varying, so it suits only cases
// whose fragment shaders compute their colour without c. gl_Vertex goes out without a matrix, so
// the coordinates quad() sends are read as clip space.
constexpr char kPassThrough[] = "void main() { gl_Position = gl_Vertex; }\n";
// Used when a case computes its colour in the vertex stage. Such a case has to declare and write a
// varying vec4 named c. With no #version line, this shader counts as GLSL 1.10.
constexpr char kColourVarying[] = "varying vec4 c; void main() { gl_FragColor = c; }\n";

// The cases are written as positional aggregates, so the order of the fields matters: a case that
// needs only a second vertex shader has to spell out nullptr for fs2. setup runs once the program
// is linked and current. An empty one, written {}, is skipped, which leaves the uniforms at their
// initialisers or at zero.
struct LanguageCase {
  const char *name;
  const char *vs;  // null: kPassThrough
  const char *fs;  // null: kColourVarying
  std::function<void(GLuint program)> setup;
  // Bytes from 0 to 255, the shader's value times 255 and rounded: 0.25 gives 64, 0.5 gives 128
  // and 0.75 gives 191. Alpha is compared as well, so a case can carry a fourth result there.
  Rgba want;
  const char *fs2 = nullptr;  // a second fragment shader, or none
  const char *vs2 = nullptr;  // a second vertex shader, or none
};

// A path on a chip: software on every family, hardware where the model
// runs its pipeline.
struct PathOnChip {
  // Becomes the suffix of the test's name, so it has to be unique among the paths and hold only
  // letters, digits and underscores, as googletest demands.
  std::string name;
  Chip chip;
  bool software;
};

// googletest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would be shown as raw bytes.
void PrintTo(const PathOnChip &p, std::ostream *os) { *os << p.name; }

// The two loops walk different tables, so a chip listed in both yields two parameters, told apart
// by the suffix of their names.
std::vector<PathOnChip> paths() {
  std::vector<PathOnChip> out;
  for (const Chip &c : kChips)
    out.push_back({std::string(c.family) + "_software", c, true});
  for (const Chip &c : kModelChips)
    out.push_back({std::string(c.family) + "_hardware", c, false});
  return out;
}

// glUniform1i writes to the current program and not to p, which serves only the lookup, so p must
// already be in use. draw_cases sees to that before it calls setup. This also sets bool uniforms,
// where 0 is false and any other value true.
void uniform1i(GLuint p, const char *name, int v) {
  const GLint at = glGetUniformLocation(p, name);
  // A name that is not an active uniform gives -1, and GL silently ignores a write to location -1.
  // Without this check, a misspelt or eliminated uniform would show up only as a wrong colour. The
  // check is not fatal, so the case still draws.
  EXPECT_GE(at, 0) << name;
  glUniform1i(at, v);
}

// The float twin of uniform1i, with the same need for a current program and an active uniform. A
// case whose uniform cannot affect the colour must not set it through here, since the linker may
// drop that uniform and the lookup would then fail the test.
void uniform1f(GLuint p, const char *name, float v) {
  const GLint at = glGetUniformLocation(p, name);
  EXPECT_GE(at, 0) << name;
  glUniform1f(at, v);
}

// Each TEST_P below runs once per entry of paths(), and each run sends its whole list of cases
// through draw_cases in a single window.
class GlslLanguage : public GlslWindow, public testing::WithParamInterface<PathOnChip> {
 protected:
  // GTEST_SKIP returns from this function at once, so a skipped test neither switches the model on
  // nor opens a window. googletest still calls TearDown after a skip.
  void SetUp() override {
    GlslWindow::SetUp();
    if (!GetParam().software && !path_compare::model_runs(GetParam().chip.id))
      GTEST_SKIP() << "the model does not run this chip";
    // The switch belongs to the simulator and not to this fixture, and it is set before the window
    // opens, so that the path is settled by the time open() runs.
    vorn_i915sim_set_3d_execution(!GetParam().software);
    open(GetParam().chip.id, GetParam().software);
  }
  void TearDown() override {
    GlslWindow::TearDown();
    // Puts the switch back to off, so that a hardware run does not leave the model executing for
    // whatever test comes next in the process. It comes after the base class has torn down what it
    // holds.
    vorn_i915sim_set_3d_execution(0);
  }

  // Each case drawn over the cleared window; its colour everywhere.
  void draw_cases(const std::vector<LanguageCase> &cases) {
    // The checks in the loop are not fatal, so one failing case does not keep the later ones from
    // running. Every turn creates and deletes its own program.
    for (const LanguageCase &c : cases) {
      // Adds the case's name to each failure reported during this turn. All the cases of a test
      // share the same assertions, so the line of a failure alone would not tell which one broke.
      SCOPED_TRACE(c.name);
      // Opaque blue, a colour that none of the cases wants, so a draw that leaves a probed pixel
      // untouched is seen as a failure.
      glClearColor(0, 0, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      std::string log;
      const GLuint program = glCreateProgram();
      // The GLenum casts and the const char pointers give all four pairs one type, which the
      // braced list needs. Only the last two texts can be null here, because the first two fall
      // back to the default shaders.
      for (auto [stage, text] :
           {std::pair{GLenum(GL_VERTEX_SHADER), c.vs ? c.vs : kPassThrough},
            std::pair{GLenum(GL_FRAGMENT_SHADER), c.fs ? c.fs : kColourVarying},
            std::pair{GLenum(GL_FRAGMENT_SHADER), c.fs2}, std::pair{GLenum(GL_VERTEX_SHADER), c.vs2}}) {
        if (text == nullptr)
          continue;
        const GLuint shader = compile(stage, text, &log);
        glAttachShader(program, shader);
        // An attached shader is only marked for deletion and lives on until its program lets go of
        // it, so deleting it here is enough: glDeleteProgram at the end of the turn releases it
        // too.
        glDeleteShader(shader);
      }
      glLinkProgram(program);
      GLint linked = 0;
      glGetProgramiv(program, GL_LINK_STATUS, &linked);
      // The link log is fetched only after a failed link. A log longer than the buffer is cut to
      // 4095 characters and a terminator.
      if (!linked) {
        char buf[4096] = {};
        glGetProgramInfoLog(program, sizeof buf, nullptr, buf);
        log += buf;
      }
      // Compares the text rather than a flag, so that a failure prints the compile or link
      // messages themselves. The turn goes on after a mismatch, and further failures under the
      // same case name may just follow from this one.
      EXPECT_EQ(log, "");
      // Has to come before setup, since the glUniform calls there act on the current program.
      glUseProgram(program);
      if (c.setup)
        c.setup(program);
      vorn_i915sim_clear_batches();
      // From here until GetCapturedStderr, anything printed to stderr is held back and then fails
      // the case. googletest allows one stderr capture at a time, so no early exit may be put
      // between the two calls.
      testing::internal::CaptureStderr();
      quad();
      // Completes the drawing while the capture is still on, so that messages from deferred work
      // are caught as well and the checks below look at a finished frame.
      glFinish();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      // The error flag is sticky, so this also catches errors raised earlier in the turn, for
      // example by a setup that asks an unlinked program for a uniform's location.
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      expect_no_model_problems();
      const std::vector<uint8_t> got = read_rgba();
      // One probe lies in each combination of a low and a high coordinate, so a draw that covers
      // only part of the window, or varies across it, is likely to miss at one of them. kSize has
      // to be greater than 24.
      for (const auto &[x, y] : {std::pair{8, 8}, std::pair{24, 8}, std::pair{8, 24}, std::pair{24, 24}}) {
        // Four bytes per pixel in rows of kSize pixels: the probe at (24, 8) starts at byte (8 *
        // kSize + 24) * 4.
        const uint8_t *g = &got[(size_t(y) * kSize + size_t(x)) * 4];
        const Rgba have{g[0], g[1], g[2], g[3]};
        bool near = true;
        // The channels are held as int, so the difference can go below zero without wrapping. The
        // allowance of 2 absorbs rounding: 0.3 * 255 is 76.5, so 76 and 77 both pass where 77 is
        // wanted.
        for (int k = 0; k < 4; k++)
          near = near && std::abs(have[size_t(k)] - c.want[size_t(k)]) <= 2;
        if (!near) {
          ADD_FAILURE() << "at (" << x << ", " << y << "): " << have[0] << " " << have[1] << " " << have[2] << " "
                        << have[3] << "; want " << c.want[0] << " " << c.want[1] << " " << c.want[2] << " "
                        << c.want[3];
          // One wrong probe is enough to report. Leaving the probe loop gives a single message for
          // the case and still reaches the clean-up below.
          break;
        }
      }
      // A program that is still current would only be marked for deletion, so it is released
      // first.
      glUseProgram(0);
      glDeleteProgram(program);
    }
  }
};

// The lambda makes the path's name the test's suffix in place of an index, so a filter can pick
// out a chip family or one kind of path.
INSTANTIATE_TEST_SUITE_P(Paths, GlslLanguage, testing::ValuesIn(paths()),
                         [](const auto &info) { return info.param.name; });

// Returns from inside loops, in functions of either stage: each leaves
// the loops it is in and the function at once.
TEST_P(GlslLanguage, ReturnsInsideLoops) {
  // Most cases call the function twice, once to return from the loop and once to run off its end.
  // With k = 2.5 the first i above it is 3, giving 0.3 or 77, while 20.0 is never passed and gives
  // 1.0. In the nested loops 6 is the first value above 5.5, and 6 / 16 is 96. g(2) adds 0.125 on
  // turns 0, 1 and 2 and returns 0.375, or 96. upto(2, a) stops after two additions at 64, and
  // upto(100, b) makes all six for 191.
  draw_cases({
      {"return in an if in a counted loop",
       nullptr,
       "uniform float k;\n"
       "float first_above(float x) {\n"
       "  for (int i = 0; i < 10; i++) { if (float(i) > x) return float(i) / 10.0; }\n"
       "  return 1.0;\n"
       "}\n"
       "void main() { gl_FragColor = vec4(first_above(k), first_above(20.0), 0.0, 1.0); }\n",
       [](GLuint p) { uniform1f(p, "k", 2.5f); },
       {77, 255, 0, 255}},
      {"return directly in the loop body",
       nullptr,
       "uniform float k;\n"
       "float once(float x) { for (int i = 0; i < 4; i++) { x += 0.25; return x; } return 0.0; }\n"
       "void main() { gl_FragColor = vec4(once(k), 0.0, 0.0, 1.0); }\n",
       [](GLuint p) { uniform1f(p, "k", 0.25f); },
       {128, 0, 0, 255}},
      {"return in nested loops",
       nullptr,
       "uniform float k;\n"
       "float nested(float x) {\n"
       "  for (int i = 0; i < 4; i++)\n"
       "    for (int j = 0; j < 4; j++)\n"
       "      if (float(i * 4 + j) > x) return float(i * 4 + j) / 16.0;\n"
       "  return 1.0;\n"
       "}\n"
       "void main() { gl_FragColor = vec4(nested(k), 0.0, 0.0, 1.0); }\n",
       [](GLuint p) { uniform1f(p, "k", 5.5f); },
       {96, 0, 0, 255}},
      {"return in a loop of a uniform's count",
       nullptr,
       "uniform int n;\n"
       "float found(int stop) {\n"
       "  int i = 0;\n"
       "  while (i < n) { if (i == stop) return 0.25; i++; }\n"
       "  return 0.75;\n"
       "}\n"
       "void main() { gl_FragColor = vec4(found(3), found(20), 0.0, 1.0); }\n",
       [](GLuint p) { uniform1i(p, "n", 10); },
       {64, 191, 0, 255}},
      {"return in a vertex shader loop",
       "uniform float k; varying vec4 c;\n"
       "float first_above(float x) {\n"
       "  for (int i = 0; i < 10; i++) { if (float(i) > x) return float(i) / 10.0; }\n"
       "  return 1.0;\n"
       "}\n"
       "void main() { gl_Position = gl_Vertex; c = vec4(first_above(k), first_above(20.0), 0.0, 1.0); }\n",
       nullptr,
       [](GLuint p) { uniform1f(p, "k", 2.5f); },
       {77, 255, 0, 255}},
      {"return directly in the body of a loop of a uniform's count",
       nullptr,
       "uniform int n;\n"
       "float g(int stop) {\n"
       "  float r = 0.0;\n"
       "  for (int i = 0; i < n; i++) { r += 0.125; if (i < stop) continue; return r; }\n"
       "  return 1.0;\n"
       "}\n"
       "void main() { gl_FragColor = vec4(g(2), g(20), 0.0, 1.0); }\n",
       [](GLuint p) { uniform1i(p, "n", 10); },
       {96, 255, 0, 255}},
      {"return directly in a vertex shader loop's body",
       "uniform int n; varying vec4 c;\n"
       "float g(int stop) {\n"
       "  float r = 0.0;\n"
       "  for (int i = 0; i < n; i++) { r += 0.125; if (i < stop) continue; return r; }\n"
       "  return 1.0;\n"
       "}\n"
       "void main() { gl_Position = gl_Vertex; c = vec4(g(2), g(20), 0.0, 1.0); }\n",
       nullptr,
       [](GLuint p) { uniform1i(p, "n", 10); },
       {96, 255, 0, 255}},
      {"void return in a loop writes its out argument",
       nullptr,
       "uniform int n;\n"
       "void upto(int stop, out float r) {\n"
       "  r = 0.0;\n"
       "  for (int i = 0; i < n; i++) { if (i == stop) return; r += 0.125; }\n"
       "}\n"
       "void main() { float a, b; upto(2, a); upto(100, b); gl_FragColor = vec4(a, b, 0.0, 1.0); }\n",
       [](GLuint p) { uniform1i(p, "n", 6); },
       {64, 191, 0, 255}},
  });
}

// A return in main inside loops ends the shader's invocation there.
TEST_P(GlslLanguage, MainReturnsInsideLoops) {
  // Each shader ends by writing white, so a return that left only the loop would show as 255 in
  // every channel. The expected value counts the turns taken: in the nested loops, three additions
  // for i = 0 and one for i = 1 make 4 * 0.125 = 0.5, or 128. With "if (i < 2) continue; return;"
  // three turns add 0.25 each, which is 191. The vertex shaders write gl_Position before the loop,
  // because nothing after the return runs.
  draw_cases({
      {"fragment main",
       nullptr,
       "uniform int n;\n"
       "void main() {\n"
       "  gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
       "  for (int i = 0; i < n; i++) {\n"
       "    gl_FragColor.r += 0.25;\n"
       "    if (i == 1) return;\n"
       "  }\n"
       "  gl_FragColor = vec4(1.0);\n"
       "}\n",
       [](GLuint p) { uniform1i(p, "n", 5); },
       {128, 0, 0, 255}},
      {"fragment main, nested counted loops",
       nullptr,
       "void main() {\n"
       "  gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
       "  for (int i = 0; i < 3; i++)\n"
       "    for (int j = 0; j < 3; j++) {\n"
       "      gl_FragColor.g += 0.125;\n"
       "      if (i == 1 && j == 0) return;\n"
       "    }\n"
       "  gl_FragColor = vec4(1.0);\n"
       "}\n",
       {},
       {0, 128, 0, 255}},
      {"fragment main, directly in the body of a loop of a uniform's count",
       nullptr,
       "uniform int n;\n"
       "void main() {\n"
       "  gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
       "  for (int i = 0; i < n; i++) { gl_FragColor.r += 0.25; if (i < 2) continue; return; }\n"
       "  gl_FragColor = vec4(1.0);\n"
       "}\n",
       [](GLuint p) { uniform1i(p, "n", 5); },
       {191, 0, 0, 255}},
      {"vertex main, directly in the body of a loop of a uniform's count",
       "uniform int n; varying vec4 c;\n"
       "void main() {\n"
       "  gl_Position = gl_Vertex;\n"
       "  c = vec4(0.0, 0.0, 0.0, 1.0);\n"
       "  for (int i = 0; i < n; i++) { c.g += 0.25; if (i < 1) continue; return; }\n"
       "  c = vec4(1.0);\n"
       "}\n",
       nullptr,
       [](GLuint p) { uniform1i(p, "n", 5); },
       {0, 128, 0, 255}},
      {"vertex main",
       "uniform int n; varying vec4 c;\n"
       "void main() {\n"
       "  gl_Position = gl_Vertex;\n"
       "  c = vec4(0.0, 0.0, 0.0, 1.0);\n"
       "  for (int i = 0; i < n; i++) {\n"
       "    c.b += 0.25;\n"
       "    if (i == 2) return;\n"
       "  }\n"
       "  c = vec4(1.0);\n"
       "}\n",
       nullptr,
       [](GLuint p) { uniform1i(p, "n", 5); },
       {0, 0, 191, 255}},
  });
}

// An out or inout argument that names an element by a variable index is
// the element the index named when the call began.
TEST_P(GlslLanguage, OutArgumentsIndexedByAVariableTheCallChanges) {
  // In the first case the call starts with i = 0 and sets i to 2, so 0.5 has to land in a[0];
  // evaluating the index again on the way out would put it in a[2], the blue channel. In the
  // global case a[1] goes from 0.5 to 0.75, and alpha shows that i did become 2. In the field case
  // the first call fills s[1].g with (0.5, 1.0) and sets i to 0; the second writes through .yx, so
  // s[0].g ends as (1.0, 0.5).
  draw_cases({
      {"array element, out, the index written back first",
       nullptr,
       "void set(inout int i, out float x) { i = 2; x = 0.5; }\n"
       "void main() {\n"
       "  float a[3]; a[0] = 0.0; a[1] = 0.0; a[2] = 0.0;\n"
       "  int i = 0;\n"
       "  set(i, a[i]);\n"
       "  gl_FragColor = vec4(a[0], a[1], a[2], 1.0);\n"
       "}\n",
       {},
       {128, 0, 0, 255}},
      {"array element, inout, the index a global the function changes",
       nullptr,
       "uniform int start; int i;\n"
       "void bump(inout float x) { x += 0.25; i = i + 1; }\n"
       "void main() {\n"
       "  float a[3]; a[0] = 0.0; a[1] = 0.5; a[2] = 0.0;\n"
       "  i = start;\n"
       "  bump(a[i]);\n"
       "  gl_FragColor = vec4(a[0], a[1], a[2], float(i) / 4.0);\n"
       "}\n",
       [](GLuint p) { uniform1i(p, "start", 1); },
       {0, 191, 0, 128}},
      {"matrix column, out",
       nullptr,
       "void set(inout int i, out vec2 v) { i = 0; v = vec2(0.25, 0.75); }\n"
       "void main() {\n"
       "  mat2 m = mat2(0.0);\n"
       "  int i = 1;\n"
       "  set(i, m[i]);\n"
       "  gl_FragColor = vec4(m[0], m[1]);\n"
       "}\n",
       {},
       {0, 0, 64, 191}},
      {"field of an array element, out",
       nullptr,
       "struct S { float f; vec2 g; };\n"
       "void set(out vec2 v, inout int i) { i = 0; v = vec2(0.5, 1.0); }\n"
       "void main() {\n"
       "  S s[2]; s[0].g = vec2(0.0); s[1].g = vec2(0.0);\n"
       "  int i = 1;\n"
       "  set(s[i].g, i);\n"
       "  set(s[i].g.yx, i);\n"
       "  gl_FragColor = vec4(s[0].g, s[1].g);\n"
       "}\n",
       {},
       {255, 128, 128, 255}},
      {"element of a vertex shader array, out",
       "varying vec4 c;\n"
       "void set(inout int i, out float x) { i = 3; x = 0.75; }\n"
       "void main() {\n"
       "  gl_Position = gl_Vertex;\n"
       "  vec4 a[4]; a[0] = vec4(0.0); a[1] = vec4(0.0); a[2] = vec4(0.0); a[3] = vec4(0.0);\n"
       "  int i = 1;\n"
       "  set(i, a[i].y);\n"
       "  c = vec4(a[1].y, a[3].y, 0.0, 1.0);\n"
       "}\n",
       nullptr,
       {},
       {191, 0, 0, 255}},
  });
}

// A uniform array passed whole, or read in a function defined after main,
// keeps every element.
TEST_P(GlslLanguage, WholeUniformArraysReachFunctions) {
  // One call uploads all three elements, starting at the location of a. The values differ, so a
  // read of the wrong element changes the colour. The location is not checked here: were it -1,
  // the upload would be ignored and the probes would find zeros.
  const auto set = [](GLuint p) {
    const float a[3] = {0.25f, 0.5f, 0.75f};
    glUniform1fv(glGetUniformLocation(p, "a"), 3, a);
  };
  // In most cases main itself names only a[0], and a[2] is reached through a parameter or another
  // function. Were the array cut down to the elements main names, the 191 from a[2] = 0.75 would
  // be lost. The copy into a local array needs #version 120, since 1.10 has no array initialisers
  // or whole-array assignment.
  draw_cases({
      {"passed as an argument",
       nullptr,
       "uniform float a[3];\n"
       "float last(float x[3]) { return x[2]; }\n"
       "void main() { gl_FragColor = vec4(last(a), a[0], 0.0, 1.0); }\n",
       set,
       {191, 64, 0, 255}},
      {"read in a function defined after main",
       nullptr,
       "uniform float a[3];\n"
       "float last();\n"
       "void main() { gl_FragColor = vec4(last(), a[0], 0.0, 1.0); }\n"
       "float last() { return a[2]; }\n",
       set,
       {191, 64, 0, 255}},
      {"passed to a function declared before main and defined after it",
       nullptr,
       "uniform float a[3];\n"
       "float last(float x[3]);\n"
       "void main() { gl_FragColor = vec4(last(a), a[0], 0.0, 1.0); }\n"
       "float last(float x[3]) { return x[2]; }\n",
       set,
       {191, 64, 0, 255}},
      {"copied whole into a local array",
       nullptr,
       "#version 120\n"
       "uniform float a[3];\n"
       "void main() { float b[3] = a; gl_FragColor = vec4(b[2], b[1], a[0], 1.0); }\n",
       set,
       {191, 128, 64, 255}},
      {"passed as an argument in the vertex shader",
       "uniform float a[3]; varying vec4 c;\n"
       "float last(float x[3]) { return x[2]; }\n"
       "void main() { gl_Position = gl_Vertex; c = vec4(last(a), a[0], 0.0, 1.0); }\n",
       nullptr,
       set,
       {191, 64, 0, 255}},
  });
}

// Uniform initialisers of arrays of structures.
TEST_P(GlslLanguage, StructureArrayUniformInitialisers) {
  // No case has a setup, so the colours come from the initialisers alone, a feature of 1.20. In
  // the first, s[1].a is 1.0, s[0].b is (0.5, 0.75) and s[1].b.y is 0.5, giving 255, 128, 191,
  // 128. In the nested one, t.l[1].w[0].y is 0.7, or 179, and t.l[1].w[1].x is 0.8, or 204. The
  // members read sit at different depths and indices, so a value placed in the wrong slot shows.
  draw_cases({
      {"array of structures",
       nullptr,
       "#version 120\n"
       "struct S { float a; vec2 b; };\n"
       "uniform S s[2] = S[2](S(0.25, vec2(0.5, 0.75)), S(1.0, vec2(0.0, 0.5)));\n"
       "void main() { gl_FragColor = vec4(s[1].a, s[0].b, s[1].b.y); }\n",
       {},
       {255, 128, 191, 128}},
      {"arrays of structures inside a structure, with arrays inside those",
       nullptr,
       "#version 120\n"
       "struct L { vec2 w[2]; float k; };\n"
       "struct S { L l[2]; bool on; };\n"
       "uniform S t = S(L[2](L(vec2[2](vec2(0.1, 0.2), vec2(0.3, 0.4)), 0.5),\n"
       "                     L(vec2[2](vec2(0.6, 0.7), vec2(0.8, 0.9)), 1.0)), true);\n"
       "void main() { gl_FragColor = vec4(t.l[1].w[0].y, t.l[0].k, t.on ? 1.0 : 0.0, t.l[1].w[1].x); }\n",
       {},
       {179, 128, 255, 204}},
      {"vertex shader array of structures",
       "#version 120\n"
       "struct S { float a; vec2 b; };\n"
       "uniform S s[2] = S[2](S(0.25, vec2(0.5, 0.75)), S(1.0, vec2(0.0, 0.5)));\n"
       "varying vec4 c;\n"
       "void main() { gl_Position = gl_Vertex; c = vec4(s[1].a, s[0].b, s[1].b.y); }\n",
       "#version 120\nvarying vec4 c; void main() { gl_FragColor = c; }\n",
       {},
       {255, 128, 191, 128}},
  });
}

// What one shader of a stage declares of a global reaches the others.
TEST_P(GlslLanguage, DeclarationsAcrossShadersOfAStage) {
  // The last string of each case is fs2, linked into the same fragment stage as the shader with
  // main. Both shaders read the shared name, so the two channels show whether they agree on it:
  // with u = 0.5 set only in the second, main gives 128 and f() gives 0.25, or 64.
  draw_cases({
      {"a uniform initialised in the second shader",
       nullptr,
       "#version 120\nuniform float u; float f();\nvoid main() { gl_FragColor = vec4(u, f(), 0.0, 1.0); }\n",
       {},
       {128, 64, 0, 255},
       "#version 120\nuniform float u = 0.5; float f() { return u / 2.0; }\n"},
      {"a global initialised alike in both",
       nullptr,
       "float g = 0.75; float f();\nvoid main() { gl_FragColor = vec4(g, f(), 0.0, 1.0); }\n",
       {},
       {191, 191, 0, 255},
       "float g = 0.75; float f() { return g; }\n"},
      {"an unsized array sized by the second shader",
       nullptr,
       "#version 120\nuniform float a[]; float f();\nvoid main() { gl_FragColor = vec4(a[0], f(), 0.0, 1.0); }\n",
       [](GLuint p) {
         const float a[3] = {0.25f, 0.5f, 0.75f};
         // This relies on the size of 3 that the second shader declares. GL ignores elements
         // beyond the end of a uniform array, so with a shorter one a[2] would stay zero and f()
         // would not give 191.
         glUniform1fv(glGetUniformLocation(p, "a"), 3, a);
       },
       {64, 191, 0, 255},
       "#version 120\nuniform float a[3]; float f() { return a[2]; }\n"},
  });
}

// Valid shaders the 1.10 / 1.20 scoping and statement rules allow.
TEST_P(GlslLanguage, ValidStatementShapes) {
  // Each result differs if a name is resolved in the wrong scope. In the first case the condition
  // reads the outer j = 0.0 and runs until i = 4, giving 255; the body's j = 2.0 would stop it at
  // i = 1, or 64. In the while case four turns take k from 7 to 3 and s to 0.5, and the for loop
  // with its own k adds 0.25. That gives 191, and 3 / 8 from the outer k gives 96.
  draw_cases({
      {"do-while whose body declares a name its condition reads",
       nullptr,
       "void main() {\n"
       "  int i = 0; float j = 0.0;\n"
       "  do { float j = 2.0; i++; } while (j < 1.0 && i < 4);\n"
       "  gl_FragColor = vec4(float(i) / 4.0, j, 0.0, 1.0);\n"
       "}\n",
       {},
       {255, 0, 0, 255}},
      {"do-while whose body declares the name its condition reads, with a continue",
       nullptr,
       "void main() {\n"
       "  int i = 0; float x = 0.0;\n"
       "  do { float x = 10.0; i++; if (i < 3) continue; } while (x > 1.0);\n"
       "  gl_FragColor = vec4(float(i) / 4.0, x, 0.0, 1.0);\n"
       "}\n",
       {},
       {64, 0, 0, 255}},
      {"loop variable shadowed in the body",
       nullptr,
       "void main() {\n"
       "  float s = 0.0;\n"
       "  for (int i = 0; i < 2; i++) { int i = 5; s += float(i) / 20.0; }\n"
       "  gl_FragColor = vec4(s, 0.0, 0.0, 1.0);\n"
       "}\n",
       {},
       {128, 0, 0, 255}},
      {"while loop's variable shadowed in the body, and an outer name by the loop's",
       nullptr,
       "uniform int n;\n"
       "void main() {\n"
       "  float s = 0.0; int k = 7;\n"
       "  int i = 0;\n"
       "  while (i < n) { float i = 0.125; s += i; k--; if (k < 4) break; }\n"
       "  for (int k = 0; k < 2; k++) s += 0.125;\n"
       "  gl_FragColor = vec4(s, float(k) / 8.0, float(i), 1.0);\n"
       "}\n",
       [](GLuint p) { uniform1i(p, "n", 1); },
       {191, 96, 0, 255}},
      {"void conditional as a statement",
       nullptr,
       "uniform bool c; float r = 0.0;\n"
       "void f() { r = 0.25; } void g() { r = 0.75; }\n"
       "void main() { c ? f() : g(); gl_FragColor = vec4(r, 0.0, 0.0, 1.0); }\n",
       [](GLuint p) { uniform1i(p, "c", 0); },
       {191, 0, 0, 255}},
      {"loop past the unroll limit",
       nullptr,
       "void main() {\n"
       "  float s = 0.0;\n"
       "  for (int i = 0; i < 200; i++) s += 1.0 / 400.0;\n"
       "  gl_FragColor = vec4(s, 0.0, 0.0, 1.0);\n"
       "}\n",
       {},
       {128, 0, 0, 255}},
  });
}

// A shader's own definition of a built-in function's name, under the 1.10
// rules: a call sees it only where its prototype or definition comes
// before the call, else the built-in; another shader's redefinition leaves
// a shader's calls alone. The arguments are uniforms: a built-in of
// constants is folded before any of this matters.
TEST_P(GlslLanguage, RedefinedBuiltins) {
  // With h at -0.5 the colour tells which function ran: the built-in gives 0.5, or 128, and the
  // redefinition gives 0.25, or 64. A call that passed h through unchanged would be clamped to 0.
  const auto half = [](GLuint p) { uniform1f(p, "h", -0.5f); };
  // Where h is only an argument that the redefinition ignores, no setup sets it: it may not be an
  // active uniform, and uniform1f would fail on it. The two cases with k turn this round: k is
  // read only inside the redefined abs, so its lookup and the 191 from 0.75 both depend on that
  // body being counted as part of the program.
  draw_cases({
      {"call before the definition sees the built-in",
       nullptr,
       "uniform float h;\n"
       "void main() { gl_FragColor = vec4(abs(h), 0.0, 0.0, 1.0); }\n"
       "float abs(float x) { return 0.25; }\n",
       half,
       {128, 0, 0, 255}},
      {"calls before and after the definition, in functions",
       nullptr,
       "uniform float h;\n"
       "float before() { return abs(h); }\n"
       "float abs(float x) { return 0.25; }\n"
       "void main() { gl_FragColor = vec4(before(), abs(h), 0.0, 1.0); }\n",
       half,
       {128, 64, 0, 255}},
      {"a prototype before the call sees the definition after it",
       nullptr,
       "uniform float h;\n"
       "float abs(float x);\n"
       "void main() { gl_FragColor = vec4(abs(h), 0.0, 0.0, 1.0); }\n"
       "float abs(float x) { return 0.25; }\n",
       {},
       {64, 0, 0, 255}},
      {"another shader's redefinition leaves this shader's call to the built-in",
       nullptr,
       "uniform float h; float f();\nvoid main() { gl_FragColor = vec4(abs(h), f(), 0.0, 1.0); }\n",
       half,
       {128, 64, 0, 255},
       "uniform float h;\nfloat abs(float x) { return 0.25; }\nfloat f() { return abs(h); }\n"},
      {"a prototype here, the definition in another shader",
       nullptr,
       "uniform float h; float abs(float x);\nvoid main() { gl_FragColor = vec4(abs(h), 0.0, 0.0, 1.0); }\n",
       {},
       {64, 0, 0, 255},
       "float abs(float x) { return 0.25; }\n"},
      {"a uniform read only through the redefinition",
       nullptr,
       "uniform float h, k;\n"
       "float abs(float x) { return k; }\n"
       "void main() { gl_FragColor = vec4(abs(h), 0.0, 0.0, 1.0); }\n",
       [](GLuint p) { uniform1f(p, "k", 0.75f); },
       {191, 0, 0, 255}},
      {"a uniform read only through another shader's redefinition",
       nullptr,
       "uniform float h; float abs(float x);\nvoid main() { gl_FragColor = vec4(abs(h), 0.0, 0.0, 1.0); }\n",
       [](GLuint p) { uniform1f(p, "k", 0.75f); },
       {191, 0, 0, 255},
       "uniform float k;\nfloat abs(float x) { return k; }\n"},
      {"the built-in's other overloads stay hidden after a redefinition",
       nullptr,
       "uniform float h;\n"
       "float abs(float x) { return 0.25; }\n"
       "vec2 abs(vec2 x) { return vec2(0.5); }\n"
       "void main() { gl_FragColor = vec4(abs(h), abs(vec2(h)), 1.0); }\n",
       {},
       {64, 128, 128, 255}},
      {"in a vertex shader, a call before the definition",
       "uniform float h; varying vec4 c;\n"
       "void main() { gl_Position = gl_Vertex; c = vec4(abs(h), 0.0, 0.0, 1.0); }\n"
       "float abs(float x) { return 0.25; }\n",
       nullptr,
       half,
       {128, 0, 0, 255}},
  });
}

// A return inside a loop that an if encloses ends the function: nothing
// after the if runs, at whatever depth of ifs the loop and the return sit.
TEST_P(GlslLanguage, ReturnsInsideLoopsInsideIfs) {
  // With a = 2 the enclosing tests, a >= 1 and a > 1, are all true, and a loop of 10 turns meets i
  // == a on its third, so the return comes after some turns have already completed.
  const auto two = [](GLuint p) { uniform1i(p, "a", 2); };
  // Where green is wanted, red means the code after the if ran. In the case with two ifs, two
  // turns bring r to 0.25 and the third returns 0.25 + 0.25, or 128; leaving only the loop would
  // go on to r = 0.875 and give 223. In the sibling cases the second loop would bring in blue if
  // it ran, so the return has to skip that loop as well as the code after the if.
  draw_cases({
      {"return directly in a loop inside an if",
       nullptr,
       "uniform int a;\n"
       "vec4 f() {\n"
       "  if (a >= 1) { for (int i = 0; i < a; i++) { return vec4(0.0, 1.0, 0.0, 1.0); } }\n"
       "  return vec4(1.0, 0.0, 0.0, 1.0);\n"
       "}\n"
       "void main() { gl_FragColor = f(); }\n",
       two,
       {0, 255, 0, 255}},
      {"return in an if inside a loop inside an if",
       nullptr,
       "uniform int a;\n"
       "vec4 f() {\n"
       "  if (a >= 1) { for (int i = 0; i < 10; i++) { if (i == a) return vec4(0.0, 1.0, 0.0, 1.0); } }\n"
       "  return vec4(1.0, 0.0, 0.0, 1.0);\n"
       "}\n"
       "void main() { gl_FragColor = f(); }\n",
       two,
       {0, 255, 0, 255}},
      {"return in a loop two ifs deep, statements after each if",
       nullptr,
       "uniform int a;\n"
       "float f() {\n"
       "  float r = 0.0;\n"
       "  if (a > 0) {\n"
       "    if (a > 1) { for (int i = 0; i < 10; i++) { if (i == a) return 0.25 + r; r += 0.125; } }\n"
       "    r = 0.875;\n"
       "  }\n"
       "  return r;\n"
       "}\n"
       "void main() { gl_FragColor = vec4(f(), 0.0, 0.0, 1.0); }\n",
       two,
       {128, 0, 0, 255}},
      {"void function, return in a loop inside an if",
       nullptr,
       "uniform int a;\n"
       "void f(out vec4 r) {\n"
       "  r = vec4(0.0, 0.0, 1.0, 1.0);\n"
       "  if (a >= 1) { for (int i = 0; i < 10; i++) { if (i == a) { r = vec4(0.0, 1.0, 0.0, 1.0); return; } } }\n"
       "  r = vec4(1.0, 0.0, 0.0, 1.0);\n"
       "}\n"
       "void main() { vec4 c; f(c); gl_FragColor = c; }\n",
       two,
       {0, 255, 0, 255}},
      {"fragment main, return in a loop inside an if",
       nullptr,
       "uniform int a;\n"
       "void main() {\n"
       "  gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n"
       "  if (a >= 1) { for (int i = 0; i < 10; i++) { if (i == a) return; } }\n"
       "  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
       "}\n",
       two,
       {0, 255, 0, 255}},
      {"vertex shader, return in a loop beside a sibling loop",
       "uniform int a; varying vec4 c;\n"
       "vec4 f() {\n"
       "  if (a >= 1) {\n"
       "    for (int i = 0; i < 10; i++) { if (i == a) return vec4(0.0, 1.0, 0.0, 1.0); }\n"
       "    for (int j = 0; j < 10; j++) { if (j == a) return vec4(0.0, 0.0, 1.0, 1.0); }\n"
       "  }\n"
       "  return vec4(1.0, 0.0, 0.0, 1.0);\n"
       "}\n"
       "void main() { gl_Position = gl_Vertex; c = f(); }\n",
       nullptr,
       two,
       {0, 255, 0, 255}},
      {"vertex main, return in a loop inside an if beside a sibling loop",
       "uniform int a; varying vec4 c;\n"
       "void main() {\n"
       "  gl_Position = gl_Vertex;\n"
       "  c = vec4(0.0, 1.0, 0.0, 1.0);\n"
       "  if (a >= 1) {\n"
       "    for (int i = 0; i < 10; i++) { if (i == a) return; }\n"
       "    for (int j = 0; j < 10; j++) { c.b += 0.125; }\n"
       "  }\n"
       "  c = vec4(1.0, 0.0, 0.0, 1.0);\n"
       "}\n",
       nullptr,
       two,
       {0, 255, 0, 255}},
  });
}

// Names of loops: a do-while's body is a scope of its own whether it is a
// block or a single statement, and its condition sees only the names
// outside it; a for loop's step reads the loop's names at every continue,
// whatever the block around the continue declares.
TEST_P(GlslLanguage, LoopScopes) {
  // Turn 3 of the loops over v is the one that differs: it takes the first branch in the fragment
  // case and is the only one to reach the addition in the vertex case.
  const auto at = [](GLuint p) { uniform1i(p, "x", 3); };
  // In the first two cases the condition reads the outer i = 17 and stops after one turn, so j / 4
  // is 64; reading the body's i = 0 would run to j = 3, or 191. In the fragment for loop, nine
  // turns add 0.0625 and turn 3 adds 0.25, making 0.8125, or 207. That total needs v to step
  // through all ten values, although each continue leaves a block with its own constant v.
  draw_cases({
      {"do-while whose single-statement body declares the name its condition reads",
       nullptr,
       "int i = 17;\n"
       "void main() {\n"
       "  int j = 0;\n"
       "  do int i = (j++, 0); while (i <= 0 && j < 3);\n"
       "  gl_FragColor = vec4(float(j) / 4.0, float(i) / 68.0, 0.0, 1.0);\n"
       "}\n",
       {},
       {64, 64, 0, 255}},
      {"the same in a nested block",
       nullptr,
       "#version 120\n"
       "void main() {\n"
       "  int i = 17; int j = 0;\n"
       "  { do int i = (j++, 0); while (i <= 0 && j < 3); }\n"
       "  gl_FragColor = vec4(float(j) / 4.0, float(i) / 68.0, 0.0, 1.0);\n"
       "}\n",
       {},
       {64, 64, 0, 255}},
      {"do-while whose single-statement body declares a name the next statement declares again",
       nullptr,
       "void main() {\n"
       "  int j = 0;\n"
       "  do float f = float(j++); while (j < 2);\n"
       "  float f = 0.5;\n"
       "  gl_FragColor = vec4(f, float(j) / 4.0, 0.0, 1.0);\n"
       "}\n",
       {},
       {128, 128, 0, 255}},
      {"for loop's step past continues in blocks that redeclare its variable",
       nullptr,
       "uniform int x;\n"
       "void main() {\n"
       "  float s = 0.0;\n"
       "  for (int v = 0; v < 10; v += 1) {\n"
       "    if (v == x) { const float v = 0.25; s += v; continue; }\n"
       "    { const float v = 0.5; s += v * 0.125; continue; }\n"
       "  }\n"
       "  gl_FragColor = vec4(s, 0.0, 0.0, 1.0);\n"
       "}\n",
       at,
       {207, 0, 0, 255}},
      {"for loop's step past a continue in a vertex shader block that redeclares its variable",
       "uniform int x; varying vec4 c;\n"
       "void main() {\n"
       "  gl_Position = gl_Vertex;\n"
       "  float s = 0.0;\n"
       "  for (int v = 0; v < 10; v++) { if (v != x) { bool v = true; continue; } s += 0.5; }\n"
       "  c = vec4(s, 0.0, 0.0, 1.0);\n"
       "}\n",
       nullptr,
       at,
       {128, 0, 0, 255}},
  });
}

// What optimisation keeps: a write through a variable index into a
// vector, and a store that a loop jump lets a later read see.
TEST_P(GlslLanguage, StoresTheOptimiserKeeps) {
  // The uniform index is unknown until the draw, so the write may touch any component: v.w has to
  // change while the others keep their values. In the break cases f = 1.0 looks overwritten by f =
  // 0.5, yet the jump makes it the value read after the loop, giving 255. In the continue case s
  // adds 0 on the first turn and 0.25 on each of the next three, or 191.
  draw_cases({
      {"vector written through a uniform index",
       nullptr,
       "uniform int three;\n"
       "void main() { vec4 v = vec4(0.0); v[three] = 0.5; gl_FragColor = vec4(v.w, v.x, v.y + v.z, 1.0); }\n",
       [](GLuint p) { uniform1i(p, "three", 3); },
       {128, 0, 0, 255}},
      {"vector written through a uniform index, then read by that index",
       nullptr,
       "uniform int three;\n"
       "void main() { vec4 v = vec4(0.25); v[three] = 0.75; gl_FragColor = vec4(v[three], v.x, v.w, 1.0); }\n",
       [](GLuint p) { uniform1i(p, "three", 3); },
       {191, 64, 191, 255}},
      {"store before a break read after the loop",
       nullptr,
       "uniform bool c;\n"
       "void main() {\n"
       "  float f = 0.0;\n"
       "  for (int i = 0; i < 4; i++) { f = 1.0; if (c) break; f = 0.5; }\n"
       "  gl_FragColor = vec4(f, 0.0, 0.0, 1.0);\n"
       "}\n",
       [](GLuint p) { uniform1i(p, "c", 1); },
       {255, 0, 0, 255}},
      {"store before a break, a store after it that never runs",
       nullptr,
       "void main() {\n"
       "  float f = 0.0;\n"
       "  for (int i = 0; i < 4; i++) { f = 1.0; break; f = 0.5; }\n"
       "  gl_FragColor = vec4(f, 0.0, 0.0, 1.0);\n"
       "}\n",
       {},
       {255, 0, 0, 255}},
      {"store before a continue read at the loop's next turn, a store after it that never runs",
       nullptr,
       "void main() {\n"
       "  float f = 0.0; float s = 0.0;\n"
       "  for (int i = 0; i < 4; i++) { s += f; f = 0.25; continue; f = 0.0; }\n"
       "  gl_FragColor = vec4(s, 0.0, 0.0, 1.0);\n"
       "}\n",
       {},
       {191, 0, 0, 255}},
  });
}

// One program from several shaders of a stage, by the 1.20 rules.
TEST_P(GlslLanguage, LinkedAcrossShaders) {
  // The first two cases give only one of the two vertex shaders the invariant declaration, once
  // without main and once with it, and expect a link either way. In the other two, each shader
  // spells out its own unnamed structure type, yet s has to become a single uniform: one upload
  // supplies s.a = 0.25, or 64, and s.b = (0.5, 0.75), or 128 and 191, wherever they are read.
  draw_cases({
      {"invariant gl_Position in the vertex shader without main",
       "#version 120\n"
       "varying vec4 c; vec4 colour();\n"
       "void main() { gl_Position = gl_Vertex; c = colour(); }\n",
       nullptr,
       {},
       {0, 255, 0, 255},
       nullptr,
       "#version 120\ninvariant gl_Position;\nvec4 colour() { return vec4(0.0, 1.0, 0.0, 1.0); }\n"},
      {"invariant gl_Position in the vertex shader with main",
       "#version 120\n"
       "invariant gl_Position; varying vec4 c; vec4 colour();\n"
       "void main() { gl_Position = gl_Vertex; c = colour(); }\n",
       nullptr,
       {},
       {0, 255, 0, 255},
       nullptr,
       "#version 120\nvec4 colour() { return vec4(0.0, 1.0, 0.0, 1.0); }\n"},
      {"an anonymous structure uniform declared alike in both stages",
       "uniform struct { float a; vec2 b; } s; varying vec4 c;\n"
       "void main() { gl_Position = gl_Vertex; c = vec4(s.a, 0.0, 0.0, 1.0); }\n",
       "uniform struct { float a; vec2 b; } s; varying vec4 c;\n"
       "void main() { gl_FragColor = c + vec4(0.0, s.b, 0.0); }\n",
       [](GLuint p) {
         // A structure has no location of its own, so each member is looked up by its dotted name.
         // Here the vertex shader reads s.a and the fragment shader s.b.
         glUniform1f(glGetUniformLocation(p, "s.a"), 0.25f);
         glUniform2f(glGetUniformLocation(p, "s.b"), 0.5f, 0.75f);
       },
       {64, 128, 191, 255}},
      {"an anonymous structure uniform declared alike in two fragment shaders",
       nullptr,
       "uniform struct { float a; vec2 b; } s; float f();\n"
       "void main() { gl_FragColor = vec4(s.a, f(), 0.0, 1.0); }\n",
       [](GLuint p) {
         // Here main reads s.a and the second shader reads s.b.y, so both members are in use only
         // when the two shaders are taken together.
         glUniform1f(glGetUniformLocation(p, "s.a"), 0.25f);
         glUniform2f(glGetUniformLocation(p, "s.b"), 0.5f, 0.75f);
       },
       {64, 191, 0, 255},
       "uniform struct { float a; vec2 b; } s; float f() { return s.b.y; }\n"},
  });
}

}  // namespace
}  // namespace e2e

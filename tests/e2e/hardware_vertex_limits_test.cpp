// Vertex programs at the edges of what the VS holds, drawn on the hardware
// path with the simulated device's 3D model and in software: more
// temporaries, or deeper nesting, than its registers and stacks take (the
// draw falls back to software without a word, except under INTEL_DEBUG
// "fall"), and relative parameter reads whose address register points
// outside the parameters (never a read past the constant buffer; zeros on
// both paths).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using Rgba = ExpectedRgba;

int channel(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

class VertexLimits : public ExpectedPixelsTest {};

INSTANTIATE_TEST_SUITE_P(Chips, VertexLimits, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

// A vertex program made current, loaded through the entry points of its
// language (GL_VERTEX_PROGRAM_NV is GL_VERTEX_PROGRAM_ARB's value); it
// must load without an error.
enum class Language { arb, nv };

GLuint load_vertex_program(Language language, const std::string &text) {
  GLuint id = 0;
  glGenProgramsARB(1, &id);
  if (language == Language::nv) {
    glBindProgramNV(GL_VERTEX_PROGRAM_NV, id);
    glLoadProgramNV(GL_VERTEX_PROGRAM_NV, id, GLsizei(text.size()), reinterpret_cast<const GLubyte *>(text.c_str()));
  } else {
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, id);
    glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << text;
  glEnable(GL_VERTEX_PROGRAM_ARB);
  return id;
}

// ---------------------------------------------------------------------------
// Programs larger than the VS holds draw through the software path.
// ---------------------------------------------------------------------------

// Two hundred temporaries live at once: t_i = colour * (i + 1) / 20100,
// summed after all of them are written, gives the vertex colour back.
std::string many_temporaries_program() {
  constexpr int kTemps = 200;
  std::string text = "!!ARBvp1.0\nTEMP s";
  for (int i = 0; i < kTemps; i++)
    text += ", t" + std::to_string(i);
  text += ";\n";
  for (int i = 0; i < 4; i++)
    text += "DP4 result.position." + std::string(1, "xyzw"[i]) + ", state.matrix.mvp.row[" + std::to_string(i) +
            "], vertex.position;\n";
  for (int i = 0; i < kTemps; i++)
    text += "MUL t" + std::to_string(i) + ", vertex.color, " + std::to_string(double(i + 1) / 20100.0) + ";\n";
  text += "ADD s, t0, t1;\n";
  for (int i = 2; i < kTemps; i++)
    text += "ADD s, s, t" + std::to_string(i) + ";\n";
  text += "MOV result.color, s;\nEND\n";
  return text;
}

TEST_P(VertexLimits, ProgramWithMoreTemporariesThanRegistersDraws) {
  const std::string text = many_temporaries_program();
  expect_drawn(
      [&] {
        const GLuint id = load_vertex_program(Language::arb, text);
        glColor4f(0.5f, 0.25f, 0.125f, 1.0f);
        window_quad();
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDeleteProgramsARB(1, &id);
      },
      [](int, int) {
        return Rgba{128, 64, 32, 255};
      },
      "200 temporaries");
}

// GLSL vertex shaders nested deeper than the VS's if and loop stacks; the
// conditions and loop counts come from attributes and uniforms, so nothing
// folds them away.
std::string nested_ifs_shader(int depth) {
  std::string body = "  float x = gl_Color.r;\n  vec4 c = vec4(0.0, 0.0, 0.0, 1.0);\n";
  for (int i = 0; i < depth; i++)
    body += std::string(size_t(2 * i + 2), ' ') + "if (x > " + std::to_string(0.01 * i) + ") {\n" +
            std::string(size_t(2 * i + 4), ' ') + "c.r += 0.015625;\n";
  for (int i = depth; i-- > 0;)
    body += std::string(size_t(2 * i + 2), ' ') + "}\n";
  return "void main() {\n  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n" + body +
         "  gl_FrontColor = c;\n}\n";
}

std::string nested_loops_shader(int depth) {
  std::string body = "  vec4 c = vec4(0.0, 0.0, 0.0, 1.0);\n";
  for (int i = 0; i < depth; i++)
    body +=
        "  for (int i" + std::to_string(i) + " = 0; i" + std::to_string(i) + " < n; i" + std::to_string(i) + "++) {\n";
  body += "  c.g += 0.25;\n";
  for (int i = 0; i < depth; i++)
    body += "  }\n";
  return "uniform int n;\nvoid main() {\n  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n" + body +
         "  gl_FrontColor = c;\n}\n";
}

TEST_P(VertexLimits, ShadersNestedDeeperThanTheStacksDraw) {
  const struct {
    const char *what;
    std::string vs;
    Rgba want;
  } cases[] = {
      {"40 nested ifs", nested_ifs_shader(40), {channel(40 / 64.0), 0, 0, 255}},
      {"33 nested loops", nested_loops_shader(33), {0, 64, 0, 255}},
      // Within the stacks: the hardware draws them.
      {"20 nested ifs", nested_ifs_shader(20), {channel(20 / 64.0), 0, 0, 255}},
      {"20 nested loops", nested_loops_shader(20), {0, 64, 0, 255}},
  };
  const char *fs = "void main() { gl_FragColor = gl_Color; }\n";
  for (const auto &c : cases) {
    expect_drawn(
        [&] {
          const GLuint program = link_glsl(c.vs.c_str(), fs);
          glUseProgram(program);
          if (const GLint n = glGetUniformLocation(program, "n"); n >= 0)
            glUniform1i(n, 1);
          glColor4f(0.5f, 0.0f, 0.0f, 1.0f);
          window_quad();
          glUseProgram(0);
          glDeleteProgram(program);
        },
        [&](int, int) { return c.want; }, c.what);
  }
}

// The fallback is reported where the others are: under INTEL_DEBUG "fall".
TEST_P(VertexLimits, TooLargeProgramIsReportedUnderTheFallbackFlag) {
  vorn_i915sim_set_3d_execution(1);
  const std::string text = many_temporaries_program();
  for (const char *flags : {"fall", ""}) {
    SCOPED_TRACE(flags);
    ScopedEnv debug("INTEL_DEBUG", flags);
    testing::internal::CaptureStderr();
    open_blue_window(GetParam().id);
    testing::internal::GetCapturedStderr();
    const GLuint id = load_vertex_program(Language::arb, text);
    testing::internal::CaptureStderr();
    window_quad();
    glFinish();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, *flags ? "FALLBACK: vertex program too large for the hardware\n" : "");
    glDeleteProgramsARB(1, &id);
    WindowTest::TearDown();
  }
}

// ---------------------------------------------------------------------------
// Relative parameter reads outside the parameters.
// ---------------------------------------------------------------------------

// One point a pixel along row 5: point i's address register holds
// kAddress[i], and its colour is element kAddress[i] + 1 of an array of
// eight colours, read relatively. Neighbouring points (the two vertices of
// one VS thread) mix indices inside and outside the array.
constexpr int kAddress[] = {-1, 0,   6,     7,    -2, 3, 100, 2, -100, 5, 1000, -1000, 4, 1, -20, 40,
                            2,  -30, 50000, -600, 6,  5, 4,   3, 2,    1, 0,    -1,    8, 9, 95,  -96};
static_assert(std::size(kAddress) == kModelWindowSize);
constexpr int kRow = 5;

std::array<float, 4> element(int e) {
  return {float(e + 1) / 8.0f, float(7 - e) / 8.0f, float(e % 3) / 2.0f, float(4 + e % 4) / 8.0f};
}

void address_points() {
  glBegin(GL_POINTS);
  for (int i = 0; i < kModelWindowSize; i++) {
    glTexCoord2f(float(kAddress[i]) + 0.25f, 0.0f);
    // Clip coordinates of the pixel's centre: the programs pass the
    // position on.
    glVertex2f(-1.0f + (2.0f * float(i) + 1.0f) / float(kModelWindowSize),
               -1.0f + (2.0f * float(kRow) + 1.0f) / float(kModelWindowSize));
  }
  glEnd();
}

// An index outside the eight elements reads zeros.
Rgba addressed_colour(int x, int y) {
  if (y != kRow)
    return {0, 0, 255, 255};
  const int e = kAddress[x] + 1;
  if (e < 0 || e > 7)
    return {0, 0, 0, 0};
  const std::array<float, 4> v = element(e);
  return {channel(v[0]), channel(v[1]), channel(v[2]), channel(v[3])};
}

TEST_P(VertexLimits, RelativeReadsOutsideTheParametersReadZeros) {
  const struct {
    const char *what;
    Language language;
    const char *text;
  } cases[] = {
      {"ARB program", Language::arb,
       "!!ARBvp1.0\n"
       "PARAM arr[8] = { program.local[0..7] };\n"
       "ADDRESS a;\n"
       "ARL a.x, vertex.texcoord[0].x;\n"
       "MOV result.position, vertex.position;\n"
       "MOV result.color, arr[a.x + 1];\n"
       "END\n"},
      // NV programs read all 96 program parameters: elements 8-95 stay
      // zero, and the address register reaches past both ends.
      {"NV program", Language::nv,
       "!!VP1.0\n"
       "ARL A0.x, v[TEX0].x;\n"
       "MOV o[HPOS], v[OPOS];\n"
       "MOV o[COL0], c[A0.x + 1];\n"
       "END\n"},
  };
  for (const auto &c : cases) {
    expect_drawn(
        [&] {
          const GLuint id = load_vertex_program(c.language, c.text);
          for (int e = 0; e < 8; e++) {
            const std::array<float, 4> v = element(e);
            if (c.language == Language::nv)
              glProgramParameter4fNV(GL_VERTEX_PROGRAM_NV, GLuint(e), v[0], v[1], v[2], v[3]);
            else
              glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, GLuint(e), v.data());
          }
          address_points();
          glDisable(GL_VERTEX_PROGRAM_ARB);
          glDeleteProgramsARB(1, &id);
        },
        addressed_colour, c.what);
  }
}

}  // namespace
}  // namespace e2e

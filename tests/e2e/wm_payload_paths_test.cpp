// The optional parts of the pixel shader's thread payload on the hardware
// path against the software path: the destination stencil that a stencil
// test with alpha test or discard puts in front of the colours, and the
// facing of a primitive read by each fragment compiler.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

class PayloadPaths : public ModelWindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // `draw` on a fresh window of the path (one unit a pixel, cleared to
  // blue, stencil 0, depth 1); the back buffer and the depth-stencil
  // buffer.
  std::vector<path_compare::Image> draw_on(Path path, const std::function<void()> &draw) {
    {
      ScopedEnv no_rast("no_rast", path == Path::software ? "true" : "false");
      testing::internal::CaptureStderr();
      open_blue_window(GetParam().id);
      testing::internal::GetCapturedStderr();
    }
    glClearStencil(0);
    glClearDepth(1.0);
    glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<path_compare::Image> out = {image(DRI_BUFFER_BACK_LEFT, kSize, kSize),
                                            image(DRI_BUFFER_DEPTH_STENCIL, kSize, kSize)};
    WindowTest::TearDown();
    return out;
  }
  // Both paths' colours (all four channels) and depth-stencil words agree.
  void agree(const std::function<void()> &draw, const std::string &what) {
    expect_paths_agree(
        GetParam(), [&](Path path) { return draw_on(path, draw); }, {}, what);
  }
  // A quad over (x0, y0)-(x1, y1) at depth z whose alpha runs from 0 on
  // its left to 1 on its right.
  static void alpha_ramp(float x0, float y0, float x1, float y1, float z, float r, float g, float b) {
    glBegin(GL_QUADS);
    glColor4f(r, g, b, 0);
    glVertex3f(x0, y0, z);
    glColor4f(r, g, b, 1);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glColor4f(r, g, b, 0);
    glVertex3f(x0, y1, z);
    glEnd();
  }
  static void rect(float x0, float y0, float x1, float y1, float z, float r, float g, float b) {
    glColor4f(r, g, b, 1);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, PayloadPaths, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

// The stencil test with pixels dropped by the alpha test or a discard: the
// dropped pixels keep their stencil, the kept ones are marked and their
// colour written; a second draw selects the marked pixels.
struct StencilCase {
  const char *what;
  bool depth_test, depth_write, stencil_write, glsl_discard;
};
const StencilCase kStencilCases[] = {
    {"alpha test, stencil written", false, false, true, false},
    {"alpha test, stencil read only", false, false, false, false},
    {"alpha test, stencil and depth written", true, true, true, false},
    {"alpha test, stencil written, depth tested", true, false, true, false},
    {"discard, stencil written", false, false, true, true},
    {"discard, stencil and depth written", true, true, true, true},
};

TEST_P(PayloadPaths, StencilWithDroppedPixelsKeepsTheColours) {
  const char *vs = "void main() { gl_Position = ftransform(); gl_FrontColor = gl_Color; }\n";
  const char *fs = "void main() { if (gl_Color.a < 0.5) discard; gl_FragColor = gl_Color; }\n";
  for (const StencilCase &c : kStencilCases) {
    SCOPED_TRACE(c.what);
    agree(
        [&] {
          // Stencil 2 under the left half, so that a read-only test has
          // something to keep.
          glEnable(GL_STENCIL_TEST);
          glStencilFunc(GL_ALWAYS, 2, 0xff);
          glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
          rect(0, 0, 16, kSize, 0.5f, 0.2f, 0.2f, 0.2f);
          GLuint program = 0;
          if (c.glsl_discard) {
            program = link_glsl(vs, fs);
            glUseProgram(program);
          } else {
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.5f);
          }
          if (c.depth_test)
            glEnable(GL_DEPTH_TEST);
          glDepthMask(c.depth_write ? GL_TRUE : GL_FALSE);
          glStencilMask(c.stencil_write ? 0xff : 0x00);
          glStencilFunc(GL_ALWAYS, 1, 0xff);
          alpha_ramp(2, 2, 30, 30, 0.25f, 1.0f, 0.5f, 0.25f);
          glUseProgram(0);
          if (program)
            glDeleteProgram(program);
          glDisable(GL_ALPHA_TEST);
          glDisable(GL_DEPTH_TEST);
          glDepthMask(GL_TRUE);
          glStencilMask(0xff);
          glStencilFunc(GL_EQUAL, 1, 0xff);
          rect(0, 0, kSize, 8, 0, 0, 1, 0);
          glDisable(GL_STENCIL_TEST);
        },
        c.what);
  }
}

// gl_FrontFacing of a front and a back-facing triangle, read by the GLSL
// backend and, where a 7x7 convolution in nested loops makes that backend
// hand the shader on, by the fragment-program compiler.
TEST_P(PayloadPaths, FrontFacingOfEachCompiler) {
  const char *vs = "void main() { gl_Position = ftransform(); }\n";
  const struct {
    const char *what, *fs;
  } cases[] = {
      {"GLSL backend",
       "void main() { gl_FragColor = gl_FrontFacing ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0); }\n"},
      {"fragment-program compiler",
       "uniform sampler2D tex;\n"
       "void main() {\n"
       "  vec4 sum = vec4(0.0);\n"
       "  for (int y = -3; y <= 3; y++)\n"
       "    for (int x = -3; x <= 3; x++)\n"
       "      sum += texture2D(tex, (gl_FragCoord.xy + vec2(float(x), float(y))) / 32.0);\n"
       "  gl_FragColor = mix(vec4(1.0, 0.0, 0.0, 1.0), sum / 49.0, float(gl_FrontFacing));\n"
       "}\n"},
      // That compiler has no branches: a program that keeps one is drawn in
      // software rather than running both sides.
      {"branching program the GLSL backend hands on",
       "uniform sampler2D tex;\n"
       "void main() {\n"
       "  vec4 sum = vec4(0.0);\n"
       "  for (int y = -3; y <= 3; y++)\n"
       "    for (int x = -3; x <= 3; x++)\n"
       "      sum += texture2D(tex, (gl_FragCoord.xy + vec2(float(x), float(y))) / 32.0);\n"
       "  if (gl_FrontFacing)\n"
       "    gl_FragColor = sum / 49.0;\n"
       "  else\n"
       "    gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
       "}\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    agree(
        [&] {
          // A green texel for the program that samples.
          GLuint tex = 0;
          glGenTextures(1, &tex);
          glBindTexture(GL_TEXTURE_2D, tex);
          const uint8_t green[4] = {0, 255, 0, 255};
          glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
          const GLuint program = link_glsl(vs, c.fs);
          glUseProgram(program);
          glBegin(GL_TRIANGLES);
          // Counter-clockwise in the window: front-facing.
          glVertex2f(2, 2);
          glVertex2f(14, 2);
          glVertex2f(8, 30);
          // Clockwise: back-facing.
          glVertex2f(18, 2);
          glVertex2f(24, 30);
          glVertex2f(30, 2);
          glEnd();
          glUseProgram(0);
          glDeleteProgram(program);
          glDeleteTextures(1, &tex);
        },
        c.what);
  }
}

}  // namespace
}  // namespace e2e

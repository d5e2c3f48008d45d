// Built-in colours written by a GLSL vertex shader (gl_FrontColor,
// gl_BackColor) and read by the fragment shader through gl_Color, on a quad
// and a polygon leaning away under a perspective frustum, so that w varies
// from vertex to vertex: a colour that is the same at every vertex comes
// out exactly, smooth or flat, and flat shading gives every fragment the
// provoking vertex's colour (the last of a quad, the first of a polygon).
// Front and back colours (GL_VERTEX_PROGRAM_TWO_SIDE on a back-facing quad)
// on the hardware path of each family and in software.
#include <array>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using Rgba = std::array<int, 4>;

// Vertex i's colour: (0.2 i, 0.2 (3 - i), 1, 0.6).
constexpr float kColors[4][4] = {{0, 0.6f, 1, 0.6f}, {0.2f, 0.4f, 1, 0.6f}, {0.4f, 0.2f, 1, 0.6f}, {0.6f, 0, 1, 0.6f}};
constexpr Rgba kColorBytes[4] = {{0, 153, 255, 153}, {51, 102, 255, 153}, {102, 51, 255, 153}, {153, 0, 255, 153}};
constexpr float kCorners[4][3] = {{-2, -2, -2}, {2, -2, -2}, {4, 4, -8}, {-4, 4, -8}};

class PerspectiveColors : public ChipPathTest<> {};
INSTANTIATE_TEST_SUITE_P(Paths, PerspectiveColors, testing::ValuesIn(model_chip_paths()), chip_path_name);

TEST_P(PerspectiveColors, ConstantAndFlatColoursAreExact) {
  DriverTest::SetUp();
  open_on(GetParam());
  const std::string constant = "vec4(0.2, 0.4, 1.0, 0.6)";
  struct Case {
    const char *name;
    std::string front, back;  // what the shader writes to gl_FrontColor and gl_BackColor
    bool flat, back_facing;
    GLenum primitive;
    Rgba want;
  } const cases[] = {
      {"constant, smooth", constant, "vec4(1.0)", false, false, GL_QUADS, kColorBytes[1]},
      {"constant, flat", constant, "vec4(1.0)", true, false, GL_QUADS, kColorBytes[1]},
      {"vertex colours, flat quad", "gl_Color", "vec4(1.0)", true, false, GL_QUADS, kColorBytes[3]},
      {"vertex colours, flat polygon", "gl_Color", "vec4(1.0)", true, false, GL_POLYGON, kColorBytes[0]},
      {"back, constant, smooth", "vec4(1.0)", constant, false, true, GL_QUADS, kColorBytes[1]},
      {"back, vertex colours, flat", "vec4(1.0)", "gl_Color", true, true, GL_QUADS, kColorBytes[3]},
  };
  const char *fs = "void main() { gl_FragColor = gl_Color; }\n";
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string vs = "void main() {\n  gl_Position = ftransform();\n  gl_FrontColor = " + c.front +
                           ";\n  gl_BackColor = " + c.back + ";\n}\n";
    const GLuint program = link_glsl(vs.c_str(), fs);
    glUseProgram(program);
    if (c.back_facing)
      glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
    glShadeModel(c.flat ? GL_FLAT : GL_SMOOTH);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(c.primitive);
    // Back-facing: the same corners, clockwise.
    for (int i = 0; i < 4; i++) {
      glColor4fv(kColors[i]);
      glVertex3fv(kCorners[c.back_facing ? 3 - i : i]);
    }
    glEnd();
    glDisable(GL_VERTEX_PROGRAM_TWO_SIDE);
    glUseProgram(0);
    glDeleteProgram(program);
    glFinish();
    expect_no_model_problems();
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int covered = 0, wrong = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      const Rgba got = {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
      if (got == Rgba{0, 0, 0, 0})
        continue;
      covered++;
      if (got != c.want && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << i / 4 % kSize << "," << i / 4 / kSize << ": " << got[0] << " " << got[1] << " "
                      << got[2] << " " << got[3];
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(covered, kSize * kSize / 2);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace e2e

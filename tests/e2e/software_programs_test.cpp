// One lit, textured scene drawn twice through the software path: by the
// fixed-function pipeline, then by ARB vertex and fragment programs that
// compute the same lighting and texture modulation from the GL state they
// bind. The two images must agree pixel for pixel, on the hardware path
// too, and the hardware path's images agree with the software path's.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

// Draws scenes with ARB programs on each chip in kChips and checks the pixels read back from the
// window. In the first suite, draw_both renders a lit grid with fixed-function state, then again
// in the same context with the two programs, so both draws take their matrices, light, material
// and texture from one set of GL state. It stacks the two images, the test compares the halves,
// and expect_paths_agree holds the paths to each other. The second suite fills the window from
// one-instruction fragment programs and compares the bytes with known values, changing the state
// between two draws.
constexpr int kSize = 48;

// Directional light 0 and the scene ambient, per vertex, no specular: what
// the fixed-function pipeline computes for unit normals and a unit light
// direction in eye space.
constexpr const char kVertexProgram[] =
    "!!ARBvp1.0\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "PARAM nmat[4] = { state.matrix.modelview.invtrans };\n"
    "PARAM light_dir = state.light[0].position;\n"
    "PARAM scene = state.lightmodel.scenecolor;\n"
    "PARAM ambient = state.lightprod[0].ambient;\n"
    "PARAM diffuse = state.lightprod[0].diffuse;\n"
    "TEMP n, d, c;\n"
    "DP4 result.position.x, mvp[0], vertex.position;\n"
    "DP4 result.position.y, mvp[1], vertex.position;\n"
    "DP4 result.position.z, mvp[2], vertex.position;\n"
    "DP4 result.position.w, mvp[3], vertex.position;\n"
    "DP3 n.x, nmat[0], vertex.normal;\n"
    "DP3 n.y, nmat[1], vertex.normal;\n"
    "DP3 n.z, nmat[2], vertex.normal;\n"
    "DP3 d.x, n, light_dir;\n"
    "MAX d.x, d.x, 0;\n"
    "ADD c, scene, ambient;\n"
    "MAD c.xyz, d.x, diffuse, c;\n"
    "MOV c.w, diffuse.w;\n"
    "MOV result.color, c;\n"
    "MOV result.texcoord[0], vertex.texcoord[0];\n"
    "END\n";

// Matches GL_MODULATE with an RGBA texture: texel times interpolated colour, alpha included. The
// program names its 2D target itself, so it samples without GL_TEXTURE_2D being enabled.
constexpr const char kFragmentProgram[] =
    "!!ARBfp1.0\n"
    "TEMP t;\n"
    "TEX t, fragment.texcoord[0], texture[0], 2D;\n"
    "MUL result.color, t, fragment.color;\n"
    "END\n";

class SoftwarePrograms : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // Captures stderr and drops it, so whatever is printed while the window opens stays out of the
  // test's output.
  void open() {
    testing::internal::CaptureStderr();
    open_window(GetParam().id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 0}}, kSize, kSize);
    testing::internal::GetCapturedStderr();
  }

  void set_up_scene() {
    // With w = 0 this is a direction, and 0.36 + 0.64 = 1 makes it unit length; the vertex program
    // uses it without normalising.
    const GLfloat light_dir[4] = {0.0f, 0.6f, 0.8f, 0.0f};
    const GLfloat light_ambient[4] = {0.1f, 0.15f, 0.2f, 1};
    const GLfloat light_diffuse[4] = {0.9f, 0.8f, 0.7f, 1};
    const GLfloat mat_ambient[4] = {0.5f, 0.4f, 0.3f, 1};
    const GLfloat mat_diffuse[4] = {0.8f, 0.9f, 1.0f, 1};
    const GLfloat mat_emission[4] = {0.05f, 0.0f, 0.1f, 1};
    const GLfloat model_ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    // GL transforms a light position by the modelview current at this call. Set before glRotatef
    // below, the light stays fixed in eye space while the grid turns.
    glLightfv(GL_LIGHT0, GL_POSITION, light_dir);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    const GLfloat black[4] = {0, 0, 0, 1};
    // Light 0 has a white specular colour by default. The vertex program has no specular term, so
    // light and material are both set to black.
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, mat_ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, mat_diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, mat_emission);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    // The sums stay below 1, so no colour is clamped. Red, for instance, is 0.05 + 0.2 * 0.5 + 0.1
    // * 0.5 = 0.2 plus at most 0.9 * 0.8 = 0.72.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);

    uint8_t texels[4][4][4];
    for (int j = 0; j < 4; j++)
      for (int i = 0; i < 4; i++) {
        // The values fit a byte and differ for every texel. Green never falls below 100, so a
        // covered pixel cannot come out black and be taken for background.
        const uint8_t t[4] = {uint8_t(60 + 60 * i), uint8_t(250 - 50 * j), uint8_t(30 * (i + j)), 255};
        std::memcpy(texels[j][i], t, 4);
      }
    glGenTextures(1, &tex_);
    glBindTexture(GL_TEXTURE_2D, tex_);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The rotation keeps the normal matrix from being the identity. It also takes the grid corner
    // (0.8, 0.8) to about (0.48, 1.03), just past the window's edge, so clipping takes part.
    glRotatef(20, 0, 0, 1);
  }

  // A grid of quads whose normals tilt across the window, so the light
  // changes from pixel to pixel.
  static void draw_grid() {
    constexpr int kCells = 6;
    glBegin(GL_QUADS);
    for (int j = 0; j < kCells; j++)
      for (int i = 0; i < kCells; i++) {
        const int corner[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
        for (const auto &c : corner) {
          const float s = float(c[0]) / kCells, t = float(c[1]) / kCells;
          const float nx = s - 0.5f, ny = t - 0.5f, nz = 1.0f;
          // Normals are scaled to unit length here because neither GL_NORMALIZE nor the vertex
          // program does it. At s = t = 0 the length is sqrt(1.5), about 1.22.
          const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
          glNormal3f(nx / len, ny / len, nz / len);
          glTexCoord2f(s, t);
          glVertex2f(s * 1.6f - 0.8f, t * 1.6f - 0.8f);
        }
      }
    glEnd();
  }

  // Needs the window and scene already set up. The clear to zero lets the test tell background
  // from lit pixels, and the back buffer is read without a swap.
  path_compare::Image draw_and_read() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_grid();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return image(DRI_BUFFER_BACK_LEFT, kSize, kSize);
  }

  // The fixed-function image above the programs' one.
  path_compare::Image draw_both();

  GLuint tex_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Generations, SoftwarePrograms, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

// Each call opens its own window and closes it again, so it can run once per path. The
// fixed-function draw must come before the programs are enabled, since they replace that pipeline.
path_compare::Image SoftwarePrograms::draw_both() {
  open();
  set_up_scene();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_TEXTURE_2D);
  path_compare::Image both = draw_and_read();
  // Disabling these leaves the light, material and texture binding in place, and the programs read
  // them from there.
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);

  GLuint programs[2];
  glGenProgramsARB(2, programs);
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, programs[0]);
  // The text is an array, so sizeof counts its terminating null, which the length must leave out.
  glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof kVertexProgram - 1),
                     kVertexProgram);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, programs[1]);
  glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof kFragmentProgram - 1),
                     kFragmentProgram);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  glEnable(GL_VERTEX_PROGRAM_ARB);
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  both = path_compare::stack(both, draw_and_read());
  glDeleteProgramsARB(2, programs);
  glDeleteTextures(1, &tex_);
  TearDown();
  return both;
}

TEST_P(SoftwarePrograms, ArbProgramsDrawTheFixedFunctionImage) {
  auto draw = [&](Path path) {
    SCOPED_TRACE(path == Path::software ? "software path" : "hardware path");
    const path_compare::Image both = draw_both();
    int lit = 0, wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        uint32_t a, b;
        std::memcpy(&a, both.pixel(x, y), 4);
        std::memcpy(&b, both.pixel(x, y + kSize), 4);
        // Counts a pixel as lit by its three colour bytes; the comparison below takes all four.
        lit += (a & 0xffffff) != 0;
        // Every mismatch is counted, but the first five alone are printed.
        if (a != b && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": fixed function 0x" << std::hex << a << ", programs 0x" << b;
      }
    EXPECT_EQ(wrong, 0);
    // The grid spans 0.8 of each side, about 0.64 of the 2304 pixels less the clipped corners,
    // well above the 768 asked for. Two blank images would agree, and this check catches them.
    EXPECT_GT(lit, kSize * kSize / 3);  // the scene covers most of the window
    return both;
  };
  // The grid's quads, lit at their corners, may be split on either
  // diagonal; its 4 x 4 texture is sampled nearest.
  path_compare::Rules rules;
  rules.quads_either_diagonal = true;
  rules.nearest_texels[0] = rules.nearest_texels[1] = 4;
  expect_paths_agree(GetParam(), draw, rules, "lit textured grid");
}

// A fragment program that writes one value to the colour colours every
// fragment with it, whether the value is a constant, GL state or a local
// parameter, and changes when the state does.
class SoftwareProgramColor : public SoftwareWindowTest {};
INSTANTIATE_TEST_SUITE_P(Generations, SoftwareProgramColor, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(SoftwareProgramColor, OneValueColoursEveryFragment) {
  open();
  // Expected bytes are these values times 255: 0.6 gives 153, 0.2 gives 51, 0.8 gives 204. Fog
  // itself stays off; its colour just serves as readable state.
  const GLfloat fog[4] = {0.6f, 0.2f, 0.4f, 1.0f}, fog2[4] = {0.2f, 1.0f, 0.0f, 0.8f};
  struct Case {
    const char *name;
    const char *text;
    std::vector<std::vector<int>> want;  // after each of the two draws
  } const cases[] = {
      {"constant",
       "!!ARBfp1.0\nPARAM c = {0.2, 0.4, 0.6, 0.8};\nMOV result.color, c;\nEND\n",
       {{51, 102, 153, 204}, {51, 102, 153, 204}}},
      {"state", "!!ARBfp1.0\nMOV result.color, state.fog.color;\nEND\n", {{153, 51, 102, 255}, {51, 255, 0, 204}}},
      {"local parameter",
       "!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n",
       {{204, 153, 51, 102}, {51, 255, 0, 204}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GLuint program = 0;
    glGenProgramsARB(1, &program);
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(c.text)), c.text);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    // Set anew for each case, since the previous one left fog2 behind. The local parameter belongs
    // to the bound program, so it must follow the bind.
    glFogfv(GL_FOG_COLOR, fog);
    glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, 0.8f, 0.6f, 0.2f, 0.4f);
    for (int draw = 0; draw < 2; draw++) {
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glRectf(-1, -1, 1, 1);
      const std::vector<uint8_t> pixels = read_rgba();
      int wrong = 0;
      for (size_t i = 0; i < pixels.size(); i += 4)
        wrong += std::vector<int>(pixels.begin() + std::ptrdiff_t(i), pixels.begin() + std::ptrdiff_t(i) + 4) !=
                 c.want[size_t(draw)];
      EXPECT_EQ(wrong, 0) << "draw " << draw << ": first pixel " << int(pixels[0]) << "," << int(pixels[1]) << ","
                          << int(pixels[2]) << "," << int(pixels[3]);
      // Changes the values without reloading the program, so the second draw shows whether new
      // state reaches a program that has already been used.
      glFogfv(GL_FOG_COLOR, fog2);
      glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, 0.2f, 1.0f, 0.0f, 0.8f);
    }
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDeleteProgramsARB(1, &program);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace e2e

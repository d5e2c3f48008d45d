// Every depth, stencil and kill state a pixel shader can draw with on the
// hardware path, through each fragment compiler: the thread's payload and
// its render-target writes differ with each, and each draw must leave the
// colour, depth and stencil GL defines.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kSize = kModelWindowSize;

enum class Program { fixed_function, arb, glsl };
enum class Check { off, read, write };  // a depth or stencil test off, on, on and written

struct State {
  Program program;
  bool kill;            // alpha test (fixed function), KIL or discard: the left of the quad
  bool computes_depth;  // the program writes depth 0.25 over the quad's own 0.75
  Check depth, stencil;
};

std::string name(const State &s) {
  static const char *const programs[] = {"fixed function", "ARB program", "GLSL"};
  static const char *const tests[] = {"off", "tested", "written"};
  return std::string(programs[int(s.program)]) + (s.kill ? ", kill" : "") + (s.computes_depth ? ", depth out" : "") +
         ", depth " + tests[int(s.depth)] + ", stencil " + tests[int(s.stencil)];
}

std::vector<State> states() {
  std::vector<State> out;
  for (Program p : {Program::fixed_function, Program::arb, Program::glsl})
    for (bool kill : {false, true})
      for (bool computes : {false, true}) {
        if (computes && p == Program::fixed_function)
          continue;
        for (Check d : {Check::off, Check::read, Check::write})
          for (Check st : {Check::off, Check::read, Check::write})
            out.push_back({p, kill, computes, d, st});
      }
  return out;
}

// What a column of the window holds after the draws below, by GL's
// fragment operations: the first quad covers columns 0-23 (green, depth
// 0.5, stencil 1), the second 8-31 (red at depth 0.75, or the 0.25 its
// program writes; killed left of column 20; stencil tested for 1 and
// incremented where it passes; depth tested with LESS).
struct Column {
  uint32_t rgb;
  float depth;
  uint8_t stencil;
};
Column expected(const State &s, int x) {
  Column c{0x0000ff, 1.0f, 0};
  if (x < 24)
    c = {0x00ff00, 0.5f, 1};
  if (x < 8 || (s.kill && x < 20))
    return c;
  if (s.stencil != Check::off && c.stencil != 1)
    return c;
  const float z = s.computes_depth ? 0.25f : 0.75f;
  if (s.depth != Check::off && !(z < c.depth))
    return c;
  if (s.stencil == Check::write)
    c.stencil++;
  if (s.depth == Check::write)
    c.depth = z;
  c.rgb = 0xff0000;
  return c;
}

class PayloadStates : public ModelChipTest {
 protected:
  // A quad over columns x0-x1, the whole height, at window depth `depth`;
  // texture coordinate s and alpha run from 0 at x = 8 to 1 at x = 32.
  static void quad(float x0, float x1, float depth, float r, float g, float b) {
    const float z = 1 - 2 * depth;
    glBegin(GL_QUADS);
    for (auto [x, y] :
         {std::pair{x0, 0.0f}, std::pair{x1, 0.0f}, std::pair{x1, float(kSize)}, std::pair{x0, float(kSize)}}) {
      const float ramp = (x - 8) / 24;
      glColor4f(r, g, b, ramp);
      glTexCoord2f(ramp, 0);
      glVertex3f(x, y, z);
    }
    glEnd();
  }

  // The second quad's program for the state; 0 for fixed function.
  static GLuint bind_program(const State &s) {
    if (s.program == Program::arb) {
      std::string fp = "!!ARBfp1.0\nTEMP t;\n";
      if (s.kill)
        fp += "SUB t, fragment.texcoord[0], 0.5;\nKIL t.x;\n";
      fp += "MOV result.color, {1.0, 0.0, 0.0, 1.0};\n";
      if (s.computes_depth)
        fp += "MOV result.depth.z, 0.25;\n";
      fp += "END\n";
      GLuint id = 0;
      glGenProgramsARB(1, &id);
      glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, id);
      glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(fp.size()), fp.c_str());
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << fp;
      glEnable(GL_FRAGMENT_PROGRAM_ARB);
      return id;
    }
    if (s.program == Program::glsl) {
      std::string fs = "void main() {\n";
      if (s.kill)
        fs += "  if (gl_TexCoord[0].s < 0.5) discard;\n";
      fs += "  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n";
      if (s.computes_depth)
        fs += "  gl_FragDepth = 0.25;\n";
      fs += "}\n";
      const GLuint program =
          link_glsl("void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }\n", fs.c_str());
      glUseProgram(program);
      return program;
    }
    if (s.kill) {
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(GL_GREATER, 0.5f);
    }
    return 0;
  }
  static void unbind_program(const State &s, GLuint id) {
    if (s.program == Program::arb) {
      glDisable(GL_FRAGMENT_PROGRAM_ARB);
      glDeleteProgramsARB(1, &id);
    } else if (s.program == Program::glsl) {
      glUseProgram(0);
      glDeleteProgram(id);
    }
    glDisable(GL_ALPHA_TEST);
  }
};

INSTANTIATE_TEST_SUITE_P(Chips, PayloadStates, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(PayloadStates, EachStateLeavesWhatGlDefines) {
  for (const State &s : states()) {
    SCOPED_TRACE(name(s));
    glClearColor(0, 0, 1, 1);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    quad(0, 24, 0.5f, 0, 1, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);

    if (s.depth != Check::off) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LESS);
    }
    glDepthMask(s.depth == Check::write ? GL_TRUE : GL_FALSE);
    if (s.stencil != Check::off) {
      glEnable(GL_STENCIL_TEST);
      glStencilFunc(GL_EQUAL, 1, 0xff);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    }
    glStencilMask(s.stencil == Check::write ? 0xff : 0x00);
    const GLuint program = bind_program(s);
    quad(8, 32, 0.75f, 1, 0, 0);
    unbind_program(s, program);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);

    std::vector<uint8_t> rgba(size_t(kSize) * 4), stencil(kSize);
    std::vector<float> depth(kSize);
    const int row = kSize / 2;
    glReadPixels(0, row, kSize, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glReadPixels(0, row, kSize, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glReadPixels(0, row, kSize, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (int x = 0; x < kSize; x++) {
      const Column want = expected(s, x);
      const uint32_t rgb =
          uint32_t(rgba[size_t(x) * 4]) << 16 | uint32_t(rgba[size_t(x) * 4 + 1]) << 8 | rgba[size_t(x) * 4 + 2];
      if ((rgb != want.rgb || std::fabs(depth[size_t(x)] - want.depth) > 1e-5f || stencil[size_t(x)] != want.stencil) &&
          wrong++ < 4)
        ADD_FAILURE() << "column " << x << ": colour " << std::hex << rgb << " depth " << depth[size_t(x)]
                      << " stencil " << std::dec << int(stencil[size_t(x)]) << "; want " << std::hex << want.rgb << " "
                      << want.depth << " " << std::dec << int(want.stencil);
    }
  }
  expect_no_model_problems();
}

}  // namespace
}  // namespace e2e

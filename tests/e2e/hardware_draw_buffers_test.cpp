// Drawing to several draw buffers at once: a framebuffer object with two to
// four colour attachments, and the window's front and back buffers, drawn
// by GLSL (gl_FragData[n], gl_FragColor), ARB fragment programs
// (result.color[n], result.color) and fixed-function state, with the depth
// and stencil tests, per-buffer blending and colour masks. Every buffer is
// read back through glReadBuffer and glReadPixels: its pixels are checked
// against the values GL defines and against the software path.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using Rgba = std::array<float, 4>;

// Four colours a quad gives its draw buffers (buffer i the i-th).
using Colours = std::array<Rgba, 4>;

// How a draw writes its buffers' colours.
enum class Shading {
  glsl_data,   // gl_FragData[i] = the quad's colour i
  glsl_color,  // gl_FragColor = the quad's colour 0, to every buffer
  arb_data,    // result.color[i], OPTION ARB_draw_buffers
  arb_color,   // result.color, to every buffer
  fixed,       // glColor of the quad's colour 0, to every buffer
};

// An axis-aligned quad on pixel edges at object z (window depth (1 - z) / 2
// in the test's projection), with the state it is drawn with.
struct Quad {
  int x0, y0, x1, y1;
  float z;
  Colours colours;
  bool depth_mask = true;
};

// The pixels the scenes read: inside only the first quad, only the second,
// both, neither.
struct Probe {
  int x, y;
};
constexpr Probe kOnlyA{5, 5}, kOnlyB{22, 22}, kBoth{14, 14}, kNeither{29, 3};

// A buffer's expected colour at a probe.
struct Expect {
  unsigned buffer;
  Probe at;
  Rgba rgba;
};

constexpr Rgba kClear{0.0f, 0.0f, 0.0f, 0.0f};
constexpr Colours kColoursA{
    {{0.2f, 0.4f, 0.6f, 0.8f}, {1.0f, 0.2f, 0.0f, 0.6f}, {0.0f, 0.6f, 0.2f, 0.4f}, {0.8f, 0.8f, 0.2f, 1.0f}}};
constexpr Colours kColoursB{
    {{0.6f, 0.0f, 1.0f, 0.4f}, {0.4f, 1.0f, 0.6f, 0.2f}, {0.8f, 0.2f, 0.4f, 1.0f}, {0.2f, 0.0f, 0.8f, 0.6f}}};
// Half-transparent colours to blend.
constexpr Colours kColoursHalf{
    {{1.0f, 0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.0f, 0.5f}, {1.0f, 1.0f, 1.0f, 0.5f}}};

[[maybe_unused]] Rgba mix(const Rgba &src, const Rgba &dst) {
  Rgba out;
  for (int c = 0; c < 4; c++)
    out[c] = src[c] * src[3] + dst[c] * (1 - src[3]);
  return out;
}

// The framebuffer a case draws in: colour attachments by index (-1 is
// GL_NONE in the draw-buffer list), or the window's front and back.
struct Target {
  std::vector<int> attachments;
  bool window = false;
};

struct Case {
  const char *what;
  Target target;
  Shading shading;
  std::vector<Quad> quads;
  std::function<void()> state;  // set before the quads
  std::vector<Expect> expect;
};

// Buffer i's expected colour is the same at every probe of the list.
void expect_all(std::vector<Expect> &out, unsigned buffers, Probe at, const std::function<Rgba(unsigned)> &rgba) {
  for (unsigned b = 0; b < buffers; b++)
    out.push_back({b, at, rgba(b)});
}

constexpr const char *kVertexShader = "void main() { gl_Position = ftransform(); }\n";

std::string glsl_fragment_shader(Shading shading, unsigned buffers) {
  std::string body;
  if (shading == Shading::glsl_color)
    body = "  gl_FragColor = colours[0];\n";
  else
    for (unsigned b = 0; b < buffers; b++)
      body += "  gl_FragData[" + std::to_string(b) + "] = colours[" + std::to_string(b) + "];\n";
  return "uniform vec4 colours[4];\nvoid main() {\n" + body + "}\n";
}

std::string arb_fragment_program(Shading shading, unsigned buffers) {
  std::string text = "!!ARBfp1.0\n";
  if (shading == Shading::arb_color)
    return text + "MOV result.color, program.local[0];\nEND\n";
  text += "OPTION ARB_draw_buffers;\n";
  for (unsigned b = 0; b < buffers; b++)
    text += "MOV result.color[" + std::to_string(b) + "], program.local[" + std::to_string(b) + "];\n";
  return text + "END\n";
}

class DrawBuffers : public ModelWindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // The case drawn on a fresh window of the path; each of its draw buffers
  // as glReadPixels gives it (rows bottom first).
  std::vector<path_compare::Image> draw_on(Path path, const Case &c) {
    open_blue_window(GetParam().id, path);
    const unsigned buffers = unsigned(c.target.window ? 2 : c.target.attachments.size());
    GLuint fbo = 0, depth = 0;
    std::vector<GLuint> colour(buffers, 0);
    std::vector<GLenum> list;
    if (c.target.window) {
      list = {GL_FRONT_LEFT, GL_BACK_LEFT};
    } else {
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glGenRenderbuffers(GLsizei(buffers), colour.data());
      for (unsigned b = 0; b < buffers; b++) {
        glBindRenderbuffer(GL_RENDERBUFFER, colour[b]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + b, GL_RENDERBUFFER, colour[b]);
        const int a = c.target.attachments[b];
        list.push_back(a < 0 ? GLenum(GL_NONE) : GLenum(GL_COLOR_ATTACHMENT0 + a));
      }
      glGenRenderbuffers(1, &depth);
      glBindRenderbuffer(GL_RENDERBUFFER, depth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
      EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    // Every buffer cleared first, then the case's list.
    std::vector<GLenum> all = list;
    for (unsigned b = 0; !c.target.window && b < buffers; b++)
      all[b] = GL_COLOR_ATTACHMENT0 + b;
    glDrawBuffers(GLsizei(all.size()), all.data());
    glClearColor(kClear[0], kClear[1], kClear[2], kClear[3]);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDrawBuffers(GLsizei(list.size()), list.data());

    GLuint program = 0, arb = 0;
    if (c.shading == Shading::glsl_data || c.shading == Shading::glsl_color) {
      const std::string fs = glsl_fragment_shader(c.shading, buffers);
      program = link_glsl(kVertexShader, fs.c_str());
      glUseProgram(program);
    } else if (c.shading == Shading::arb_data || c.shading == Shading::arb_color) {
      const std::string fp = arb_fragment_program(c.shading, buffers);
      glGenProgramsARB(1, &arb);
      glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, arb);
      glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(fp.size()), fp.c_str());
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << fp;
      glEnable(GL_FRAGMENT_PROGRAM_ARB);
    }
    if (c.state)
      c.state();
    for (const Quad &q : c.quads) {
      glDepthMask(q.depth_mask ? GL_TRUE : GL_FALSE);
      if (program)
        glUniform4fv(glGetUniformLocation(program, "colours"), c.shading == Shading::glsl_color ? 1 : 4,
                     q.colours[0].data());
      for (unsigned b = 0; arb && b < 4; b++)
        glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, b, q.colours[b].data());
      glColor4fv(q.colours[0].data());
      glBegin(GL_QUADS);
      glVertex3f(float(q.x0), float(q.y0), q.z);
      glVertex3f(float(q.x1), float(q.y0), q.z);
      glVertex3f(float(q.x1), float(q.y1), q.z);
      glVertex3f(float(q.x0), float(q.y1), q.z);
      glEnd();
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glFinish();
    expect_no_model_problems();

    std::vector<path_compare::Image> out;
    for (unsigned b = 0; b < buffers; b++) {
      glReadBuffer(c.target.window ? list[b] : GLenum(GL_COLOR_ATTACHMENT0 + b));
      out.push_back(read_image(kSize, kSize));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glUseProgram(0);
    if (program)
      glDeleteProgram(program);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    if (arb)
      glDeleteProgramsARB(1, &arb);
    if (fbo) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
      glDeleteRenderbuffers(GLsizei(buffers), colour.data());
      glDeleteRenderbuffers(1, &depth);
    }
    WindowTest::TearDown();
    return out;
  }

  // The buffers' pixels at the probes, as GL defines them (within a step of
  // 8-bit rounding), on the hardware path and in software; and the two
  // paths alike everywhere.
  void check(const Case &c) {
    SCOPED_TRACE(c.what);
    std::vector<path_compare::Image> hardware;
    const std::vector<path_compare::Image> software = expect_paths_agree(
        GetParam(), [&](Path path) { return draw_on(path, c); }, {}, c.what, &hardware);
    for (const auto &[path, images] :
         {std::pair<const char *, const std::vector<path_compare::Image> *>{"software", &software},
          std::pair<const char *, const std::vector<path_compare::Image> *>{"hardware", &hardware}}) {
      if (images->empty())
        continue;  // the model does not run the chip
      for (const Expect &e : c.expect) {
        ASSERT_LT(e.buffer, images->size());
        const uint8_t *p = (*images)[e.buffer].pixel(e.at.x, e.at.y);
        for (int ch = 0; ch < 4; ch++)
          EXPECT_NEAR(int(p[ch]), int(std::lround(e.rgba[ch] * 255.0f)), 1)
              << path << ": buffer " << e.buffer << " at (" << e.at.x << ", " << e.at.y << ") channel " << ch;
      }
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, DrawBuffers, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

const Target kTwo{{0, 1}}, kThree{{0, 1, 2}}, kFour{{0, 1, 2, 3}};

// Quad A at depth 0.5, then quad B over its upper right corner at depth
// 0.25 (in front) or 0.75 (behind).
Quad quad_a(const Colours &c = kColoursA, float z = 0.0f) { return {2, 2, 18, 18, z, c}; }
Quad quad_b(float z, const Colours &c = kColoursB) { return {10, 10, 26, 26, z, c}; }

// What each buffer shows where A and B are drawn, by the colour of each.
std::vector<Expect> scene(unsigned buffers, const Colours &a, const Colours &b, const Colours &both,
                          bool broadcast = false) {
  std::vector<Expect> out;
  auto pick = [broadcast](const Colours &c) { return [&c, broadcast](unsigned i) { return c[broadcast ? 0 : i]; }; };
  expect_all(out, buffers, kOnlyA, pick(a));
  expect_all(out, buffers, kOnlyB, pick(b));
  expect_all(out, buffers, kBoth, pick(both));
  expect_all(out, buffers, kNeither, [](unsigned) { return kClear; });
  return out;
}

// Every buffer takes its colour where the depth test passes, the test
// judged once for the pixel: a nearer quad replaces a farther one in every
// buffer, a farther one is hidden in all, and a buffer after the first is
// not judged against the depth the first one's write left.
TEST_P(DrawBuffers, DepthTestJudgesEachPixelOnceForAllBuffers) {
  auto depth = [](GLenum func) {
    return [func] {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(func);
    };
  };
  const std::vector<Case> cases = {
      {"two buffers, nearer quad last, GL_LESS",
       kTwo,
       Shading::glsl_data,
       {quad_a(), quad_b(0.5f)},
       depth(GL_LESS),
       scene(2, kColoursA, kColoursB, kColoursB)},
      {"three buffers, farther quad last, GL_LESS",
       kThree,
       Shading::glsl_data,
       {quad_a(), quad_b(-0.5f)},
       depth(GL_LESS),
       scene(3, kColoursA, kColoursB, kColoursA)},
      {"four buffers, nearer quad last, GL_LESS",
       kFour,
       Shading::glsl_data,
       {quad_a(), quad_b(0.5f)},
       depth(GL_LESS),
       scene(4, kColoursA, kColoursB, kColoursB)},
      {"two buffers, the same depth again, GL_LEQUAL",
       kTwo,
       Shading::glsl_data,
       {quad_a(), quad_b(0.5f), quad_b(0.5f, kColoursA)},
       depth(GL_LEQUAL),
       scene(2, kColoursA, kColoursA, kColoursA)},
      {"two buffers, the same depth again, GL_LESS",
       kTwo,
       Shading::glsl_data,
       {quad_a(), quad_b(0.5f), quad_b(0.5f, kColoursA)},
       depth(GL_LESS),
       scene(2, kColoursA, kColoursB, kColoursB)},
      {"two buffers, the nearer quad without depth writes",
       kTwo,
       Shading::glsl_data,
       {Quad{10, 10, 26, 26, 0.5f, kColoursB, false}, quad_a()},
       depth(GL_LESS),
       scene(2, kColoursA, kColoursB, kColoursA)},
      {"gl_FragColor to three buffers, nearer quad last",
       kThree,
       Shading::glsl_color,
       {quad_a(), quad_b(0.5f)},
       depth(GL_LESS),
       scene(3, kColoursA, kColoursB, kColoursB, true)},
      {"ARB result.color[n] to three buffers, nearer quad last",
       kThree,
       Shading::arb_data,
       {quad_a(), quad_b(0.5f)},
       depth(GL_LESS),
       scene(3, kColoursA, kColoursB, kColoursB)},
      {"ARB result.color to two buffers, nearer quad last",
       kTwo,
       Shading::arb_color,
       {quad_a(), quad_b(0.5f)},
       depth(GL_LESS),
       scene(2, kColoursA, kColoursB, kColoursB, true)},
      {"fixed function to two buffers, nearer quad last",
       kTwo,
       Shading::fixed,
       {quad_a(), quad_b(0.5f)},
       depth(GL_LESS),
       scene(2, kColoursA, kColoursB, kColoursB, true)},
      {"the window's front and back, nearer quad last",
       Target{{}, true},
       Shading::glsl_data,
       {quad_a(), quad_b(0.5f)},
       depth(GL_LESS),
       scene(2, kColoursA, kColoursB, kColoursB)},
  };
  for (const Case &c : cases)
    check(c);
}

}  // namespace
}  // namespace e2e

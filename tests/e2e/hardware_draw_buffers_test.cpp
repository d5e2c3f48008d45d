// Drawing to several draw buffers at once: a framebuffer object with two to
// eight colour attachments, and the window's front and back buffers, drawn
// by GLSL (gl_FragData[n], gl_FragColor), ARB fragment programs
// (result.color[n], result.color) and fixed-function state, with the depth
// and stencil tests, per-buffer blending and colour masks. Every buffer is
// read back through glReadBuffer and glReadPixels: its pixels are checked
// against the values GL defines and against the software path.
#include <algorithm>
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

// The colours a quad gives its draw buffers (buffer i the i-th).
using Colours = std::array<Rgba, 8>;

// How a draw writes its buffers' colours.
enum class Shading {
  glsl_data,        // gl_FragData[i] = the quad's colour i
  glsl_data_depth,  // the same, and gl_FragDepth = 1 - gl_FragCoord.z: nearer is farther
  glsl_data_kill,   // the same, the pixels left of x = 4 discarded
  glsl_color,       // gl_FragColor = the quad's colour 0, to every buffer
  arb_data,         // result.color[i], OPTION ARB_draw_buffers
  arb_color,        // result.color, to every buffer
  fixed,            // glColor of the quad's colour 0, to every buffer
};

// An axis-aligned quad on pixel edges at object z (window depth (1 - z) / 2
// in the test's projection), with the state it is drawn with.
struct Quad {
  int x0, y0, x1, y1;
  float z;
  Colours colours;
  bool depth_mask = true;
  std::function<void()> before = nullptr;  // state changed for this quad and those after it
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
constexpr Colours kColoursA{{{0.2f, 0.4f, 0.6f, 0.8f},
                             {1.0f, 0.2f, 0.0f, 0.6f},
                             {0.0f, 0.6f, 0.2f, 0.4f},
                             {0.8f, 0.8f, 0.2f, 1.0f},
                             {0.4f, 0.0f, 0.8f, 0.2f},
                             {0.6f, 1.0f, 0.4f, 0.8f},
                             {1.0f, 0.6f, 0.8f, 0.4f},
                             {0.0f, 0.2f, 1.0f, 0.6f}}};
constexpr Colours kColoursB{{{0.6f, 0.0f, 1.0f, 0.4f},
                             {0.4f, 1.0f, 0.6f, 0.2f},
                             {0.8f, 0.2f, 0.4f, 1.0f},
                             {0.2f, 0.0f, 0.8f, 0.6f},
                             {1.0f, 0.8f, 0.0f, 0.8f},
                             {0.0f, 0.4f, 0.2f, 1.0f},
                             {0.2f, 0.8f, 0.6f, 0.2f},
                             {0.8f, 0.6f, 0.0f, 0.4f}}};
// Half-transparent colours to blend.
constexpr Colours kColoursHalf{{{1.0f, 0.0f, 0.0f, 0.5f},
                                {0.0f, 0.0f, 1.0f, 0.5f},
                                {0.0f, 1.0f, 0.0f, 0.5f},
                                {1.0f, 1.0f, 1.0f, 0.5f},
                                {1.0f, 1.0f, 0.0f, 0.5f},
                                {0.0f, 1.0f, 1.0f, 0.5f},
                                {1.0f, 0.0f, 1.0f, 0.5f},
                                {0.0f, 0.0f, 0.0f, 0.5f}}};
// One colour everywhere.
constexpr Colours same_everywhere(const Rgba &rgba) {
  Colours out{};
  for (Rgba &c : out)
    c = rgba;
  return out;
}
constexpr Colours kColoursMark = same_everywhere({0.2f, 0.8f, 0.4f, 1.0f});

Rgba mix(const Rgba &src, const Rgba &dst) {
  Rgba out;
  for (int c = 0; c < 4; c++)
    out[c] = src[c] * src[3] + dst[c] * (1 - src[3]);
  return out;
}

// The framebuffer a case draws in: colour attachments by index (-1 is
// GL_NONE in the draw-buffer list), or the window's front and back (listed,
// or as GL_FRONT_AND_BACK).
struct Target {
  std::vector<int> attachments;
  bool window = false, front_and_back = false;
  unsigned buffers() const { return window ? 2 : unsigned(attachments.size()); }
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

bool is_glsl(Shading s) { return s != Shading::arb_data && s != Shading::arb_color && s != Shading::fixed; }
bool is_arb(Shading s) { return s == Shading::arb_data || s == Shading::arb_color; }
// Whether every buffer takes colour 0.
bool broadcasts(Shading s) { return s == Shading::glsl_color || s == Shading::arb_color || s == Shading::fixed; }

std::string glsl_fragment_shader(Shading shading, unsigned buffers) {
  std::string body;
  if (shading == Shading::glsl_data_kill)
    body = "  if (gl_FragCoord.x < 4.0) discard;\n";
  if (shading == Shading::glsl_data_depth)
    body = "  gl_FragDepth = 1.0 - gl_FragCoord.z;\n";
  if (shading == Shading::glsl_color)
    body += "  gl_FragColor = colours[0];\n";
  else
    for (unsigned b = 0; b < buffers; b++)
      body += "  gl_FragData[" + std::to_string(b) + "] = colours[" + std::to_string(b) + "];\n";
  return "uniform vec4 colours[8];\nvoid main() {\n" + body + "}\n";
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

// A framebuffer object of colour renderbuffers with depth and stencil, or
// the window's buffers, current for drawing with the target's draw-buffer
// list, every buffer cleared to kClear, depth 1 and stencil 0.
class DrawTarget {
 public:
  explicit DrawTarget(const Target &t) : t_(t), colour_(t.buffers(), 0) {
    const unsigned buffers = t.buffers();
    if (t.window) {
      read_ = {GL_FRONT_LEFT, GL_BACK_LEFT};
    } else {
      glGenFramebuffers(1, &fbo_);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
      glGenRenderbuffers(GLsizei(buffers), colour_.data());
      for (unsigned b = 0; b < buffers; b++) {
        glBindRenderbuffer(GL_RENDERBUFFER, colour_[b]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kModelWindowSize, kModelWindowSize);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + b, GL_RENDERBUFFER, colour_[b]);
        read_.push_back(GL_COLOR_ATTACHMENT0 + b);
      }
      glGenRenderbuffers(1, &depth_);
      glBindRenderbuffer(GL_RENDERBUFFER, depth_);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kModelWindowSize, kModelWindowSize);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
      EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    glDrawBuffers(GLsizei(read_.size()), read_.data());
    glClearColor(kClear[0], kClear[1], kClear[2], kClear[3]);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (t.front_and_back) {
      glDrawBuffer(GL_FRONT_AND_BACK);
    } else {
      std::vector<GLenum> list = read_;
      for (unsigned b = 0; !t.window && b < buffers; b++)
        if (t.attachments[b] < 0)
          list[b] = GL_NONE;
        else
          list[b] = GL_COLOR_ATTACHMENT0 + unsigned(t.attachments[b]);
      glDrawBuffers(GLsizei(list.size()), list.data());
    }
  }
  ~DrawTarget() {
    if (!fbo_)
      return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(GLsizei(colour_.size()), colour_.data());
    glDeleteRenderbuffers(1, &depth_);
  }
  DrawTarget(const DrawTarget &) = delete;
  DrawTarget &operator=(const DrawTarget &) = delete;
  // The buffer to read buffer b back from.
  GLenum read_buffer(unsigned b) const { return read_[b]; }

 private:
  Target t_;
  GLuint fbo_ = 0, depth_ = 0;
  std::vector<GLuint> colour_;
  std::vector<GLenum> read_;
};

// The program a shading draws with, bound while it lives; each quad's
// colours go to it.
class Shader {
 public:
  Shader(Shading shading, unsigned buffers) : shading_(shading) {
    if (is_glsl(shading)) {
      const std::string fs = glsl_fragment_shader(shading, buffers);
      program_ = link_glsl(kVertexShader, fs.c_str());
      glUseProgram(program_);
    } else if (is_arb(shading)) {
      const std::string fp = arb_fragment_program(shading, buffers);
      glGenProgramsARB(1, &arb_);
      glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, arb_);
      glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(fp.size()), fp.c_str());
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << fp;
      glEnable(GL_FRAGMENT_PROGRAM_ARB);
    }
  }
  ~Shader() {
    glUseProgram(0);
    if (program_)
      glDeleteProgram(program_);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    if (arb_)
      glDeleteProgramsARB(1, &arb_);
  }
  Shader(const Shader &) = delete;
  Shader &operator=(const Shader &) = delete;
  // The quad in its colours.
  void draw(const Quad &q) const {
    if (program_) {
      // A shader of one colour keeps one element of the array.
      const GLsizei count = shading_ == Shading::glsl_color ? 1 : 8;
      glUniform4fv(glGetUniformLocation(program_, "colours"), count, q.colours[0].data());
    }
    for (unsigned b = 0; arb_ && b < 8; b++)
      glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, b, q.colours[b].data());
    glColor4fv(q.colours[0].data());
    glDepthMask(q.depth_mask ? GL_TRUE : GL_FALSE);
    glBegin(GL_QUADS);
    glVertex3f(float(q.x0), float(q.y0), q.z);
    glVertex3f(float(q.x1), float(q.y0), q.z);
    glVertex3f(float(q.x1), float(q.y1), q.z);
    glVertex3f(float(q.x0), float(q.y1), q.z);
    glEnd();
  }

 private:
  Shading shading_;
  GLuint program_ = 0, arb_ = 0;
};

class DrawBuffers : public ModelWindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // The case drawn on a fresh window of the path; each of its draw buffers
  // as glReadPixels gives it (rows bottom first).
  std::vector<path_compare::Image> draw_on(Path path, const Case &c) {
    open_blue_window(GetParam().id, path);
    std::vector<path_compare::Image> out;
    {
      const DrawTarget target(c.target);
      const Shader shader(c.shading, c.target.buffers());
      if (c.state)
        c.state();
      for (const Quad &q : c.quads) {
        if (q.before)
          q.before();
        shader.draw(q);
      }
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      glFinish();
      expect_no_model_problems();
      for (unsigned b = 0; b < c.target.buffers(); b++) {
        glReadBuffer(target.read_buffer(b));
        out.push_back(read_image(kSize, kSize));
      }
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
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

const Target kTwo{{0, 1}}, kThree{{0, 1, 2}}, kFour{{0, 1, 2, 3}}, kEight{{0, 1, 2, 3, 4, 5, 6, 7}};
const Target kWindow{{}, true}, kFrontAndBack{{}, true, true};

// Quad A at depth 0.5, then quad B over its upper right corner at depth
// 0.25 (in front) or 0.75 (behind).
Quad quad_a(const Colours &c = kColoursA, float z = 0.0f) { return {2, 2, 18, 18, z, c}; }
Quad quad_b(float z, const Colours &c = kColoursB) { return {10, 10, 26, 26, z, c}; }

// What each buffer shows where A and B are drawn, by the colours of each,
// when the shading writes them.
std::vector<Expect> scene(const Target &t, Shading shading, const Colours &a, const Colours &b, const Colours &both) {
  std::vector<Expect> out;
  const bool broadcast = broadcasts(shading);
  auto pick = [broadcast](const Colours &c) { return [&c, broadcast](unsigned i) { return c[broadcast ? 0 : i]; }; };
  expect_all(out, t.buffers(), kOnlyA, pick(a));
  expect_all(out, t.buffers(), kOnlyB, pick(b));
  expect_all(out, t.buffers(), kBoth, pick(both));
  expect_all(out, t.buffers(), kNeither, [](unsigned) { return kClear; });
  return out;
}

std::function<void()> depth_test(GLenum func) {
  return [func] {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(func);
  };
}

// Every buffer takes its colour where the depth test passes, the test
// judged once for the pixel: a nearer quad replaces a farther one in every
// buffer, a farther one is hidden in all, and a buffer after the first is
// not judged against the depth the first one's write left.
TEST_P(DrawBuffers, DepthTestJudgesEachPixelOnceForAllBuffers) {
  const auto near_last = [](const char *what, const Target &t, Shading shading) {
    return Case{what,
                t,
                shading,
                {quad_a(), quad_b(0.5f)},
                depth_test(GL_LESS),
                scene(t, shading, kColoursA, kColoursB, kColoursB)};
  };
  const std::vector<Case> cases = {
      near_last("two buffers, nearer quad last", kTwo, Shading::glsl_data),
      {"three buffers, farther quad last",
       kThree,
       Shading::glsl_data,
       {quad_a(), quad_b(-0.5f)},
       depth_test(GL_LESS),
       scene(kThree, Shading::glsl_data, kColoursA, kColoursB, kColoursA)},
      near_last("four buffers, nearer quad last", kFour, Shading::glsl_data),
      near_last("eight buffers, nearer quad last", kEight, Shading::glsl_data),
      {"two buffers, the same depth again, GL_LEQUAL",
       kTwo,
       Shading::glsl_data,
       {quad_a(), quad_b(0.5f), quad_b(0.5f, kColoursA)},
       depth_test(GL_LEQUAL),
       scene(kTwo, Shading::glsl_data, kColoursA, kColoursA, kColoursA)},
      {"two buffers, the same depth again, GL_LESS",
       kTwo,
       Shading::glsl_data,
       {quad_a(), quad_b(0.5f), quad_b(0.5f, kColoursA)},
       depth_test(GL_LESS),
       scene(kTwo, Shading::glsl_data, kColoursA, kColoursB, kColoursB)},
      {"two buffers, the nearer quad without depth writes",
       kTwo,
       Shading::glsl_data,
       {Quad{10, 10, 26, 26, 0.5f, kColoursB, false}, quad_a()},
       depth_test(GL_LESS),
       scene(kTwo, Shading::glsl_data, kColoursA, kColoursB, kColoursA)},
      {"two buffers, gl_FragDepth reversing the order",
       kTwo,
       Shading::glsl_data_depth,
       {quad_a(), quad_b(0.5f)},
       depth_test(GL_LESS),
       scene(kTwo, Shading::glsl_data_depth, kColoursA, kColoursB, kColoursA)},
      near_last("three buffers, a shader that discards", kThree, Shading::glsl_data_kill),
      near_last("gl_FragColor to three buffers", kThree, Shading::glsl_color),
      near_last("ARB result.color[n] to three buffers", kThree, Shading::arb_data),
      near_last("ARB result.color[n] to eight buffers", kEight, Shading::arb_data),
      near_last("ARB result.color to two buffers", kTwo, Shading::arb_color),
      near_last("fixed function to two buffers", kTwo, Shading::fixed),
      near_last("the window's front and back", kWindow, Shading::glsl_data),
      near_last("the window's GL_FRONT_AND_BACK, fixed function", kFrontAndBack, Shading::fixed),
      near_last("the window's GL_FRONT_AND_BACK, gl_FragColor", kFrontAndBack, Shading::glsl_color),
  };
  for (const Case &c : cases)
    check(c);
  // The discarded pixels take nothing.
  Case kill{"a discard", kThree, Shading::glsl_data_kill, {quad_a()}, depth_test(GL_LESS), {}};
  expect_all(kill.expect, 3, Probe{3, 5}, [](unsigned) { return kClear; });
  check(kill);
}

// The stencil test and its operation count once a pixel: quad A marks
// stencil 1 where it passes (stencil 0), quad B only where A did not draw;
// a third draw where the stencil is 1 covers both, whether the depth and
// stencil tests run before the shader or on what its writes return (a
// shader that discards).
TEST_P(DrawBuffers, StencilCountsEachPixelOnce) {
  for (const auto &[shading, what] :
       {std::pair{Shading::glsl_data, "GLSL"}, std::pair{Shading::glsl_data_kill, "GLSL that discards"},
        std::pair{Shading::arb_data, "ARB"}, std::pair{Shading::fixed, "fixed"}}) {
    Quad mark{0, 0, kModelWindowSize, kModelWindowSize, 0.0f, kColoursMark, true, [] {
                glStencilFunc(GL_EQUAL, 1, 0xff);
                glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
              }};
    Case c{what,
           kThree,
           shading,
           {quad_a(), quad_b(0.5f), mark},
           [] {
             glEnable(GL_STENCIL_TEST);
             glStencilFunc(GL_EQUAL, 0, 0xff);
             glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
           },
           {}};
    for (const Probe &p : {kOnlyA, kOnlyB, kBoth})
      expect_all(c.expect, 3, p, [](unsigned b) { return kColoursMark[b]; });
    expect_all(c.expect, 3, kNeither, [](unsigned) { return kClear; });
    check(c);
  }
}

// Blending and colour masks per draw buffer: the buffers that blend take
// the half-transparent colour over what they held, the others are
// replaced; masked channels keep what they held; every buffer's blending
// sees only its own colour, whichever way the program writes it.
TEST_P(DrawBuffers, EachBufferBlendsAndMasksOnItsOwn) {
  auto blend = [](std::vector<unsigned> buffers) {
    return [buffers] {
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      for (unsigned b : buffers)
        glEnableIndexedEXT(GL_BLEND, b);
    };
  };
  auto half = [](std::function<void()> before) {
    return Quad{10, 10, 26, 26, 0.5f, kColoursHalf, true, std::move(before)};
  };
  // The half-transparent quad B over A; buffer i blends when `blends`
  // lists it.
  auto over_a = [&](const char *what, const Target &t, Shading shading, std::vector<unsigned> blends) {
    Case c{what, t, shading, {quad_a(), half(blend(blends))}, nullptr, {}};
    const bool broadcast = broadcasts(shading);
    for (unsigned b = 0; b < t.buffers(); b++) {
      const Rgba &a = kColoursA[broadcast ? 0 : b], &h = kColoursHalf[broadcast ? 0 : b];
      const bool blended = std::find(blends.begin(), blends.end(), b) != blends.end();
      c.expect.push_back({b, kOnlyA, a});
      c.expect.push_back({b, kBoth, blended ? mix(h, a) : h});
      c.expect.push_back({b, kOnlyB, blended ? mix(h, kClear) : h});
      c.expect.push_back({b, kNeither, kClear});
    }
    return c;
  };
  const std::vector<Case> cases = {
      over_a("buffer 1 of two blends", kTwo, Shading::glsl_data, {1}),
      over_a("buffers 0 and 2 of three blend", kThree, Shading::glsl_data, {0, 2}),
      over_a("buffers 1, 4 and 7 of eight blend", kEight, Shading::glsl_data, {1, 4, 7}),
      over_a("buffer 1 of two blends gl_FragColor", kTwo, Shading::glsl_color, {1}),
      over_a("both buffers blend an ARB result.color", kTwo, Shading::arb_color, {0, 1}),
      over_a("buffer 0 of two blends ARB result.color[n]", kTwo, Shading::arb_data, {0}),
      over_a("both buffers blend the fixed-function colour", kTwo, Shading::fixed, {0, 1}),
      over_a("the window's back blends", kWindow, Shading::glsl_data, {1}),
  };
  for (const Case &c : cases)
    check(c);
  Case depth = over_a("both buffers blend with the depth test on", kTwo, Shading::glsl_data, {0, 1});
  depth.state = depth_test(GL_LESS);
  check(depth);

  // The destination times the source: a buffer blended twice, or with a
  // colour the program never wrote, shows it.
  for (const auto &[shading, what] : {std::pair{Shading::arb_color, "both buffers modulate ARB result.color"},
                                      std::pair{Shading::glsl_color, "both buffers modulate gl_FragColor"},
                                      std::pair{Shading::fixed, "both buffers modulate the fixed-function colour"},
                                      std::pair{Shading::arb_data, "both buffers modulate ARB result.color[n]"}}) {
    const bool broadcast = broadcasts(shading);
    Case modulate{what,
                  kTwo,
                  shading,
                  {quad_a(), half([] {
                     glBlendFunc(GL_DST_COLOR, GL_ZERO);
                     glEnable(GL_BLEND);
                   })},
                  nullptr,
                  {}};
    for (unsigned b = 0; b < 2; b++) {
      const Rgba &a = kColoursA[broadcast ? 0 : b], &h = kColoursHalf[broadcast ? 0 : b];
      modulate.expect.push_back({b, kBoth, {a[0] * h[0], a[1] * h[1], a[2] * h[2], a[3] * h[3]}});
      modulate.expect.push_back({b, kOnlyB, kClear});
    }
    check(modulate);
  }

  // Buffer 1 keeps its green and alpha, buffer 2 takes nothing, buffer 0
  // everything.
  for (Shading shading : {Shading::glsl_data, Shading::arb_data}) {
    Case masked{"colour masks of three buffers",
                kThree,
                shading,
                {quad_a()},
                [] {
                  glColorMaskIndexedEXT(1, GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
                  glColorMaskIndexedEXT(2, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                },
                {}};
    masked.expect = {{0, kOnlyA, kColoursA[0]},
                     {1, kOnlyA, {kColoursA[1][0], 0.0f, kColoursA[1][2], 0.0f}},
                     {2, kOnlyA, kClear},
                     {1, kNeither, kClear}};
    check(masked);
  }
}

// A draw-buffer list with GL_NONE in it, or naming the attachments out of
// order: an attachment the list skips keeps its clear colour, the others
// take the colour of the list entry that names them.
TEST_P(DrawBuffers, TheListMapsOutputsToAttachments) {
  for (const auto &[what, target] : {std::pair{"colour attachments 0, none, 2", Target{{0, -1, 2}}},
                                     std::pair{"none, colour attachment 1", Target{{-1, 1}}},
                                     std::pair{"colour attachments 1, 0", Target{{1, 0}}}}) {
    for (Shading shading :
         {Shading::glsl_data, Shading::glsl_color, Shading::arb_data, Shading::arb_color, Shading::fixed}) {
      Case c{what, target, shading, {quad_a()}, depth_test(GL_LESS), {}};
      for (unsigned a = 0; a < target.buffers(); a++) {
        const auto entry = std::find(target.attachments.begin(), target.attachments.end(), int(a));
        const unsigned i = unsigned(entry - target.attachments.begin());
        const Rgba rgba = entry == target.attachments.end() ? kClear : kColoursA[broadcasts(shading) ? 0 : i];
        c.expect.push_back({a, kOnlyA, rgba});
        c.expect.push_back({a, kNeither, kClear});
      }
      check(c);
    }
  }
}

// An occlusion query counts a pixel once, however many buffers it is
// written to: quad A's 256 pixels, then B's where it is in front or behind.
TEST_P(DrawBuffers, OcclusionQueryCountsPixelsOnce) {
  for (Path path : {Path::software, Path::hardware}) {
    SCOPED_TRACE(path == Path::hardware ? "hardware" : "software");
    const PathScope scope(path);
    open_blue_window(GetParam().id, path);
    {
      const DrawTarget target(kFour);
      const Shader shader(Shading::glsl_data, 4);
      glEnable(GL_DEPTH_TEST);
      GLuint query = 0;
      glGenQueries(1, &query);
      for (const auto &[quad, samples] :
           {std::pair{quad_a(), 256u}, std::pair{quad_b(-0.5f), 192u}, std::pair{quad_b(0.5f), 256u}}) {
        glBeginQuery(GL_SAMPLES_PASSED, query);
        shader.draw(quad);
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint counted = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &counted);
        EXPECT_EQ(counted, samples);
      }
      glDeleteQueries(1, &query);
      glFinish();
      expect_no_model_problems();
    }
    WindowTest::TearDown();
  }
}

// The limits: eight draw buffers and colour attachments, the draw-buffer
// extensions listed, no auxiliary buffers in the window; a list or a
// program past the limit is refused.
TEST_P(DrawBuffers, LimitsAndExtensions) {
  open_blue_window(GetParam().id, Path::hardware);
  GLint value = 0;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &value);
  EXPECT_EQ(value, 8);
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &value);
  EXPECT_EQ(value, 8);
  glGetIntegerv(GL_AUX_BUFFERS, &value);
  EXPECT_EQ(value, 0);
  const std::string extensions = " " + std::string(reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS))) + " ";
  EXPECT_NE(extensions.find(" GL_ARB_draw_buffers "), std::string::npos);
  EXPECT_NE(extensions.find(" GL_EXT_draw_buffers2 "), std::string::npos);
  EXPECT_EQ(extensions.find(" GL_ATI_draw_buffers "), std::string::npos);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const GLenum nine[9] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                          GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4, GL_COLOR_ATTACHMENT5,
                          GL_COLOR_ATTACHMENT6, GL_COLOR_ATTACHMENT7, GL_NONE};
  {
    const DrawTarget target(kEight);
    glDrawBuffers(9, nine);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    glDrawBuffers(8, nine);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  glGetIntegerv(GL_DRAW_BUFFER7, &value);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const char *past = "!!ARBfp1.0\nOPTION ARB_draw_buffers;\nMOV result.color[8], fragment.color;\nEND\n";
  GLuint arb = 0;
  glGenProgramsARB(1, &arb);
  glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, arb);
  glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(past)), past);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  const std::string error = reinterpret_cast<const char *>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
  EXPECT_NE(error.find("result.color[] exceeds MAX_DRAW_BUFFERS_ARB"), std::string::npos) << error;
  glDeleteProgramsARB(1, &arb);

  // gl_MaxDrawBuffers is the limit: the last buffer of eight takes 1.0.
  const GLuint program = link_glsl(
      kVertexShader, "void main() { gl_FragData[gl_MaxDrawBuffers - 1] = vec4(float(gl_MaxDrawBuffers) / 8.0); }\n");
  EXPECT_NE(program, 0u);
  glDeleteProgram(program);
}

}  // namespace
}  // namespace e2e

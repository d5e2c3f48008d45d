// The alpha test with several draw buffers: GL tests a fragment once, by
// the alpha of its first colour, and a fragment that passes is written to
// every draw buffer, whatever alpha its other colours carry. Through GLSL
// (gl_FragData), ARB fragment programs (result.color[n]) and fixed
// function, on the software path and every chip family's hardware path.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

// Draws one quad per table case into a framebuffer with two colour attachments and compares each
// attachment with what the first colour's alpha demands. For each case the test makes the buffers,
// draws with the alpha test on, reads both back, then releases them, so no pixels carry over
// between cases. The framebuffer must stay bound from creation to readback, since drawing and
// reading both act on the current binding.
constexpr int kSize = kModelWindowSize;

enum class Shading { glsl, arb, fixed };

// `passes` is written by hand, not computed from `func`, `ref` and `alpha0`, so a new row must
// work it out from alpha0 alone.
struct AlphaCase {
  const char *name;
  Shading shading;
  GLenum func;
  float ref;
  float alpha0, alpha1;  // of the first and the second colour
  bool passes;           // by the first colour's alpha
};

// Where the two alphas differ, the second would give the opposite verdict: with GL_LEQUAL and 0.5,
// alpha0 0.75 fails while alpha1 0.25 would pass. The fixed function rows carry equal alphas,
// because one colour feeds both buffers, and sit exactly on the reference.
constexpr AlphaCase kCases[] = {
    {"GLSL, the first colour passes", Shading::glsl, GL_GREATER, 0.5f, 0.75f, 0.25f, true},
    {"GLSL, the first colour fails", Shading::glsl, GL_GREATER, 0.5f, 0.25f, 0.75f, false},
    {"GLSL, equal to the reference", Shading::glsl, GL_EQUAL, 0.5f, 0.5f, 0.25f, true},
    {"GLSL, less or equal, the first colour fails", Shading::glsl, GL_LEQUAL, 0.5f, 0.75f, 0.25f, false},
    {"GLSL, never", Shading::glsl, GL_NEVER, 0.5f, 0.75f, 0.75f, false},
    {"ARB program, the first colour passes", Shading::arb, GL_GREATER, 0.5f, 0.75f, 0.25f, true},
    {"ARB program, the first colour fails", Shading::arb, GL_GREATER, 0.5f, 0.25f, 0.75f, false},
    {"ARB program, not equal", Shading::arb, GL_NOTEQUAL, 0.25f, 0.25f, 0.75f, false},
    {"fixed function, passes", Shading::fixed, GL_GEQUAL, 0.5f, 0.5f, 0.5f, true},
    {"fixed function, fails", Shading::fixed, GL_LESS, 0.5f, 0.5f, 0.5f, false},
};

constexpr std::array<float, 3> kRgb0{1.0f, 0.0f, 0.0f}, kRgb1{0.0f, 1.0f, 0.0f};
// Must match the glClearColor in bind_two_buffers. No drawn colour has any blue, so an untouched
// pixel can't be mistaken for a drawn one.
constexpr std::array<int, 4> kClear{0, 0, 255, 255};

// Rounds to the nearest byte for v in 0 to 1: 0.25 gives 64, 0.5 gives 128 and 0.75 gives 191.
int channel(float v) { return int(v * 255.0f + 0.5f); }

class AlphaTestDrawBuffers : public ChipPathTest<> {
 protected:
  void TearDown() override {
    // Nonzero only if a case ended without its own cleanup; the test zeroes it after each case.
    if (fbo_) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo_);
      glDeleteRenderbuffers(2, rbs_.data());
    }
    ChipPathTest<>::TearDown();
  }
  // Two RGBA8 colour renderbuffers, both drawn to, cleared to blue.
  void bind_two_buffers() {
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(2, rbs_.data());
    for (unsigned b = 0; b < 2; b++) {
      glBindRenderbuffer(GL_RENDERBUFFER, rbs_[b]);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + b, GL_RENDERBUFFER, rbs_[b]);
    }
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // A new framebuffer object draws to attachment 0 alone, so this is needed for each one, and
    // before the clear, which reaches only the enabled draw buffers.
    glDrawBuffers(2, both);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Draws the case's quad over the buffers: colour 0 to the first buffer,
  // colour 1 to the second (fixed function: colour 0 to both).
  static void draw(const AlphaCase &c) {
    // Zero means not created, which the cleanup below relies on.
    GLuint program = 0, arb = 0;
    if (c.shading == Shading::glsl) {
      // std::to_string writes six decimals, such as 0.750000, which both shader languages read as
      // a float; the table's alphas survive this exactly, as the equality cases need.
      const std::string fs = "void main() { gl_FragData[0] = vec4(1.0, 0.0, 0.0, " + std::to_string(c.alpha0) +
                             "); gl_FragData[1] = vec4(0.0, 1.0, 0.0, " + std::to_string(c.alpha1) + "); }";
      program = link_glsl("void main() { gl_Position = ftransform(); }", fs.c_str());
      glUseProgram(program);
    } else if (c.shading == Shading::arb) {
      const std::string text = "!!ARBfp1.0\nOPTION ARB_draw_buffers;\nMOV result.color[0], {1.0, 0.0, 0.0, " +
                               std::to_string(c.alpha0) + "};\nMOV result.color[1], {0.0, 1.0, 0.0, " +
                               std::to_string(c.alpha1) + "};\nEND\n";
      glGenProgramsARB(1, &arb);
      glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, arb);
      glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << text;
      glEnable(GL_FRAGMENT_PROGRAM_ARB);
    } else {
      glColor4f(kRgb0[0], kRgb0[1], kRgb0[2], c.alpha0);
    }
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(c.func, c.ref);
    window_quad();
    glDisable(GL_ALPHA_TEST);
    // Later cases share the context, so a program left active would override the fixed function
    // rows.
    if (program) {
      glUseProgram(0);
      glDeleteProgram(program);
    }
    if (arb) {
      glDisable(GL_FRAGMENT_PROGRAM_ARB);
      glDeleteProgramsARB(1, &arb);
    }
  }
  // Every pixel of the buffer is `want`.
  static void expect_buffer(unsigned b, const std::array<int, 4> &want) {
    // The read buffer belongs to the bound framebuffer, so this selects one of its attachments.
    glReadBuffer(GL_COLOR_ATTACHMENT0 + b);
    std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    int wrong = 0;
    for (size_t p = 0; p < rgba.size(); p += 4) {
      bool ok = true;
      for (size_t k = 0; k < 4; k++)
        ok = ok && std::abs(int(rgba[p + k]) - want[k]) <= 1;
      // Only the first bad pixel is reported in detail; the rest are just counted. One step of
      // tolerance lets alpha 0.5 be stored as 127 or 128.
      if (!ok && wrong++ == 0)
        ADD_FAILURE() << "buffer " << b << ": pixel " << p / 4 << " is " << int(rgba[p]) << " " << int(rgba[p + 1])
                      << " " << int(rgba[p + 2]) << " " << int(rgba[p + 3]) << ", not " << want[0] << " " << want[1]
                      << " " << want[2] << " " << want[3];
    }
    EXPECT_EQ(wrong, 0) << "buffer " << b;
  }

  GLuint fbo_ = 0;
  std::array<GLuint, 2> rbs_{};
};

TEST_P(AlphaTestDrawBuffers, TheFirstColourDecidesForEveryBuffer) {
  open_on(GetParam());
  for (const AlphaCase &c : kCases) {
    SCOPED_TRACE(c.name);
    bind_two_buffers();
    draw(c);
    const bool fixed = c.shading == Shading::fixed;
    // Fixed function sends its single colour to both buffers, so the second expects the first's
    // values.
    const std::array<float, 3> rgb1 = fixed ? kRgb0 : kRgb1;
    const float alpha1 = fixed ? c.alpha0 : c.alpha1;
    const std::array<int, 4> want0 =
        c.passes ? std::array<int, 4>{channel(kRgb0[0]), channel(kRgb0[1]), channel(kRgb0[2]), channel(c.alpha0)}
                 : kClear;
    const std::array<int, 4> want1 =
        c.passes ? std::array<int, 4>{channel(rgb1[0]), channel(rgb1[1]), channel(rgb1[2]), channel(alpha1)} : kClear;
    expect_buffer(0, want0);
    expect_buffer(1, want1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expect_no_model_problems();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(2, rbs_.data());
    // Keeps TearDown from deleting the same names again.
    fbo_ = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(ChipPaths, AlphaTestDrawBuffers, testing::ValuesIn(model_chip_paths()), chip_path_name);

}  // namespace
}  // namespace e2e

// The window the hardware-path tests draw in on the simulated device's 3D
// model: double-buffered RGBA8 with depth and stencil, a viewport and
// orthographic projection of its pixels; and the chip families whose
// pipeline the model runs.
#pragma once

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace e2e {

inline constexpr Chip kModelChips[] = {
    {"965", 0x2982}, {"G4x", 0x2a42}, {"Ironlake", 0x0042}, {"SandybridgeGT1", 0x0102}, {"SandybridgeGT2", 0x0112}};

inline constexpr int kModelWindowSize = 32;

// Configuration attributes of a window; the model window's by default:
// double-buffered RGBA8 with 24-bit depth and 8-bit stencil.
using WindowConfig = std::vector<std::pair<unsigned, unsigned>>;
inline const WindowConfig kModelWindowConfig = {
    {kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}, {kDepthSize, 24}, {kStencilSize, 8}};

inline bool is_gen6(const Chip &chip) { return chip.id == 0x0102 || chip.id == 0x0112; }

class ModelWindowTest : public WindowTest {
 protected:
  static constexpr int kSize = kModelWindowSize;
  void TearDown() override {
    WindowTest::TearDown();
    vorn_i915sim_set_3d_execution(0);
  }
  // The kSize x kSize window (or one of the size given) on the chip, one
  // window pixel a unit.
  void open_model_window(uint32_t chip, const WindowConfig &attrs = kModelWindowConfig, int width = kSize,
                         int height = kSize) {
    open_window(chip, attrs, width, height);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  // The window cleared to blue.
  void open_blue_window(uint32_t chip) {
    open_model_window(chip);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The same, its context drawing on the path (what opening prints is
  // dropped).
  void open_blue_window(uint32_t chip, Path path) {
    ScopedEnv no_rast("no_rast", path == Path::software ? "true" : "false");
    testing::internal::CaptureStderr();
    open_blue_window(chip);
    testing::internal::GetCapturedStderr();
  }
  // A quad over the whole window.
  static void window_quad() {
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(kSize, 0);
    glVertex2f(kSize, kSize);
    glVertex2f(0, kSize);
    glEnd();
  }
};

// Each chip family on the hardware path, with the model running its
// batches, and on the software path ("no_rast").
struct ChipPath {
  Chip chip;
  Path path;
};

template <size_t N>
std::vector<ChipPath> chip_paths(const Chip (&chips)[N]) {
  std::vector<ChipPath> out;
  for (const Chip &chip : chips)
    for (Path path : {Path::hardware, Path::software})
      out.push_back({chip, path});
  return out;
}

inline std::vector<ChipPath> model_chip_paths() { return chip_paths(kModelChips); }

inline std::string chip_path_name(const testing::TestParamInfo<ChipPath> &info) {
  return std::string(info.param.chip.family) + (info.param.path == Path::hardware ? "_hardware" : "_software");
}

inline void PrintTo(const ChipPath &p, std::ostream *os) { *os << chip_path_name({p, 0}); }

// A window test on a chip and path; the window opens on the path.
template <typename Param = ChipPath>
class ChipPathTest : public ModelWindowTest, public testing::WithParamInterface<Param> {
 protected:
  void TearDown() override {
    ModelWindowTest::TearDown();
    scope_.reset();
  }
  void open_on(const ChipPath &where, const WindowConfig &attrs = kModelWindowConfig) {
    scope_ = std::make_unique<PathScope>(where.path);
    testing::internal::CaptureStderr();
    open_model_window(where.chip.id, attrs);
    testing::internal::GetCapturedStderr();
  }

 private:
  std::unique_ptr<PathScope> scope_;
};

// A GLSL program of the two shaders, linked (0 and a test failure when it
// is not), not made current.
inline GLuint link_glsl(const char *vs, const char *fs) {
  const GLuint program = glCreateProgram();
  for (auto [type, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vs}, std::pair{GLenum(GL_FRAGMENT_SHADER), fs}}) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, GL_TRUE);
  if (linked)
    return program;
  glDeleteProgram(program);
  return 0;
}

// A 1 x 1 texture of zeros in the given format, bound to unit 0, sampled
// nearest and clamped to the border colour: every lookup past its edge
// reads the border.
inline GLuint use_border_texture(GLenum internal, GLenum format, GLenum type, const float border[4]) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint16_t texels[8] = {};
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), 1, 1, 0, format, type, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  return tex;
}

// A 2 x 2 RGBA texture of the 16 bytes bound to unit 0 and enabled:
// nearest, clamped to its edge, replacing the fragment's colour.
inline GLuint use_2x2_texture(const uint8_t *texels) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  return tex;
}

// A colour a test expects; a negative channel: any value.
using ExpectedRgba = std::array<int, 4>;

// A test per chip family that draws on a fresh window of each path and
// checks every pixel against the value GL defines, the hardware's also
// against the software's.
class ExpectedPixelsTest : public ModelWindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // `draw` on a fresh window of the path, cleared to blue: every pixel is
  // want(x, y) within a step (rows bottom first, as GL numbers them) and
  // nothing is printed.
  path_compare::Image draw_on(Path path, const std::function<void()> &draw,
                              const std::function<ExpectedRgba(int, int)> &want, const std::string &what) {
    SCOPED_TRACE(what + (path == Path::software ? " (software)" : " (hardware)"));
    open_blue_window(GetParam().id, path);
    testing::internal::CaptureStderr();
    draw();
    glFinish();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expect_no_model_problems();
    path_compare::Image out{kSize, kSize, 4, std::vector<uint8_t>(size_t(kSize) * kSize * 4)};
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, out.bytes.data());
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const ExpectedRgba w = want(x, y);
        const uint8_t *p = out.pixel(x, y);
        bool ok = true;
        for (int c = 0; c < 4; c++)
          ok = ok && (w[size_t(c)] < 0 || std::abs(int(p[c]) - w[size_t(c)]) <= 1);
        if (!ok && wrong++ < 4)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1]) << " " << int(p[2])
                        << " " << int(p[3]) << ", not " << w[0] << " " << w[1] << " " << w[2] << " " << w[3];
      }
    WindowTest::TearDown();
    return out;
  }

  void expect_drawn(const std::function<void()> &draw, const std::function<ExpectedRgba(int, int)> &want,
                    const std::string &what) {
    expect_paths_agree(
        GetParam(), [&](Path path) { return draw_on(path, draw, want, what); }, {}, what);
  }
};

// A test per chip family, on the model from the start, in the blue window.
class ModelChipTest : public ModelWindowTest, public testing::WithParamInterface<Chip> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    vorn_i915sim_set_3d_execution(1);
    open_blue_window(GetParam().id);
  }
  bool gen6() const { return is_gen6(GetParam()); }
};

}  // namespace e2e

// The window the hardware-path tests draw in on the simulated device's 3D
// model: double-buffered RGBA8 with depth and stencil, a viewport and
// orthographic projection of its pixels; and the chip families whose
// pipeline the model runs.
#pragma once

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
  // The kSize x kSize window on the chip, one window pixel a unit.
  void open_model_window(uint32_t chip, const WindowConfig &attrs = kModelWindowConfig) {
    open_window(chip, attrs, kSize, kSize);
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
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

inline std::vector<ChipPath> model_chip_paths() {
  std::vector<ChipPath> out;
  for (const Chip &chip : kModelChips)
    for (Path path : {Path::hardware, Path::software})
      out.push_back({chip, path});
  return out;
}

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

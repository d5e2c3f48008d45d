// The built driver opened once per test program through the platform
// loader, on the simulated device. The tests see it as a user does: GL
// calls through the dispatch, the DRI records, the window's pixels and the
// device's batches, decoded.
#pragma once
#define VORN_E2E_FIXTURE_H

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "batch_problems/take_problems.h"
#include "dri/intel/intel_decode.h"
#include "e2e/path_compare.h"

#include "vorn_platform/dri_loader.h"
#include "vorn_platform/i915sim.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {

// Which of the driver's paths a context draws on: the software rasterizer
// ("no_rast"), or the hardware path, with the simulated device's 3D model
// running its batches.
enum class Path { software, hardware };

// One chip of each generation the end-to-end tests run on.
struct Chip {
  const char *family;
  uint32_t id;
};
inline constexpr Chip kChips[] = {{"965", 0x2982}, {"G4x", 0x2a42}, {"Ironlake", 0x0042}, {"Sandybridge", 0x0102}};

// The oldest and the newest chip, each on the hardware path and in
// software (the "no_rast" option).
struct DrawPath {
  const char *name;
  Chip chip;
  bool software;
};
inline constexpr DrawPath kDrawPaths[] = {
    {"965_hardware", kChips[0], false},
    {"965_software", kChips[0], true},
    {"Sandybridge_hardware", kChips[3], false},
    {"Sandybridge_software", kChips[3], true},
};

// The built driver, or, where a module's own tests define
// VORN_E2E_IN_PROCESS_DRIVER as the driver extension list of the modules
// they link (see tests/dri_intel/loaded_fixture.h), that driver.
inline vorn_platform::DriDriver &driver() {
  static std::unique_ptr<vorn_platform::DriDriver> instance = [] {
    std::string error;
#ifdef VORN_E2E_IN_PROCESS_DRIVER
    auto d = vorn_platform::DriDriver::in_process(VORN_E2E_IN_PROCESS_DRIVER, &error);
#else
    if (const char *dir = std::getenv("VORN_BUILD_DIR"))
      vorn_platform::set_driver_path(dir);
    auto d = vorn_platform::DriDriver::open(&error);
#endif
    if (!d)
      ADD_FAILURE() << error;
    return d;
  }();
  return *instance;
}

// A quad over the whole viewport, in clip coordinates under identity
// matrices.
inline void clip_quad() {
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
}

// On the hardware path, every batch since the last clear ran on the 3D
// model without a problem.
inline void expect_no_model_problems() {
  if (!vorn_i915sim_3d_execution())
    return;
  for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i) {
    EXPECT_STREQ(vorn_i915sim_get_batch(i)->problems, "") << "batch " << i;
  }
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { vorn_i915sim_reset(); }

  std::unique_ptr<vorn_platform::DriScreen> make_screen(uint32_t chip) {
    std::string error;
    auto screen = vorn_platform::DriScreen::create(driver(), chip, &error);
    EXPECT_NE(screen, nullptr) << error;
    return screen;
  }
};

// The driver's decoder over every batch recorded since the last clear;
// `strict` also asks that it knows every command.
inline std::string decoded_batches(uint32_t chip, bool strict = true) {
  std::string text;
  for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i) {
    const vorn_i915sim_batch *b = vorn_i915sim_get_batch(i);
    EXPECT_STREQ(b->problems, "");
    std::vector<uint32_t> words(b->length / 4);
    std::memcpy(words.data(), b->bytes, b->length);
    testing::internal::CaptureStderr();
    const int failures =
        intel_batch_decode(words.data(), uint32_t(words.size()), uint32_t(b->gpu_address), chip, false);
    text += testing::internal::GetCapturedStderr();
    if (strict) {
      EXPECT_EQ(failures, 0) << text;
    }
  }
  return text;
}

// Each window format with the clear colour (1.0, 0.2, 0.6, 0.4) packed,
// and its depth buffer with depth 0.5 and stencil 0x42.
struct Format {
  const char *name;
  unsigned red, alpha, depth, stencil;
  unsigned cpp;
  uint32_t packed;
  unsigned depth_attachment, depth_cpp;
  uint32_t depth_value;
};
inline constexpr Format kFormats[] = {
    {"rgb565", 5, 0, 16, 0, 2, 0xf993, DRI_BUFFER_DEPTH, 2, 0x8000},
    {"xrgb8888", 8, 0, 24, 8, 4, 0x66ff3399, DRI_BUFFER_DEPTH_STENCIL, 4, 0x42800000},
    {"argb8888", 8, 8, 24, 8, 4, 0x66ff3399, DRI_BUFFER_DEPTH_STENCIL, 4, 0x42800000},
};

// Loader tokens of the configuration attributes the tests read.
enum : unsigned {
  kBufferSize = 1,
  kRedSize = 3,
  kAlphaSize = 7,
  kDepthSize = 9,
  kStencilSize = 10,
  kAccumRedSize = 11,
  kDoubleBuffer = 20,
  kRenderType = 17,
};

// Whether the windows opened now feed back what is drawn in them rather
// than draw it, for the geometry of a comparison (expect_paths_agree).
inline bool &capturing_geometry() {
  static bool on = false;
  return on;
}

// A context of the loaded driver current on a window of its own.
class WindowTest : public DriverTest {
 protected:
  // The window's configuration has the attributes; its buffers the tiling.
  void open_window(uint32_t chip, const std::vector<std::pair<unsigned, unsigned>> &attrs, int width, int height,
                   uint32_t tiling = 0) {
    screen_ = make_screen(chip);
    ASSERT_NE(screen_, nullptr);
    config_ = screen_->find_config(attrs);
    ASSERT_NE(config_, nullptr);
    std::string error;
    context_ = vorn_platform::DriContext::create(*screen_, config_, &error);
    ASSERT_NE(context_, nullptr) << error;
    window_ = vorn_platform::DriWindow::create(*screen_, config_, width, height, &error);
    ASSERT_NE(window_, nullptr) << error;
    window_->set_buffer_tiling(tiling);
    ASSERT_TRUE(context_->make_current(window_.get()));
    vorn_i915sim_clear_batches();
    if (capturing_geometry())
      capture_.emplace();
  }
  void TearDown() override {
    capture_.reset();
    if (context_)
      context_->release();
    context_.reset();
    window_.reset();
    screen_.reset();
  }
  // A window buffer's pixels as read_buffer gives them, and its pitch.
  std::vector<uint8_t> read(unsigned attachment, uint32_t *pitch) {
    const dri2_buffer_record *b = window_->buffer(attachment);
    EXPECT_NE(b, nullptr);
    *pitch = b ? b->pitch : 0;
    return window_->read_buffer(attachment);
  }
  // The first width x height pixels of a 32-bit window buffer, rows as
  // stored (top first), after the draws so far; on the hardware path every
  // batch must have run on the 3D model without a problem. A colour
  // buffer's alpha is compared where the window has alpha.
  path_compare::Image image(unsigned attachment, int width, int height) {
    glFinish();
    expect_no_model_problems();
    uint32_t pitch = 0;
    const std::vector<uint8_t> bytes = read(attachment, &pitch);
    path_compare::Image out{width, height, 4, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    out.compared = has_alpha() ? 4 : 3;
    out.bgra = true;
    if (attachment == DRI_BUFFER_DEPTH_STENCIL)
      out.content = path_compare::Content::depth_stencil;
    if (bytes.size() < size_t(pitch) * size_t(height) || pitch < uint32_t(width) * 4) {
      ADD_FAILURE() << "buffer " << attachment << " holds " << bytes.size() << " bytes";
      return out;
    }
    for (int y = 0; y < height; y++)
      std::memcpy(&out.bytes[size_t(y) * size_t(width) * 4], &bytes[size_t(y) * pitch], size_t(width) * 4);
    attach_geometry(out, true);
    return out;
  }
  // The window's first width x height pixels as glReadPixels gives them in
  // GL_RGBA bytes, rows bottom first.
  path_compare::Image read_image(int width, int height) {
    path_compare::Image out{width, height, 4, std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 0xEE)};
    out.compared = has_alpha() ? 4 : 3;
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.bytes.data());
    attach_geometry(out, false);
    return out;
  }
  bool has_alpha() const {
    unsigned alpha = 0;
    return screen_ && config_ && screen_->config_attrib(config_, kAlphaSize, &alpha) && alpha > 0;
  }
  // While the geometry is captured: the primitives fed back since the last
  // image taken (those of the last draws again when nothing was drawn
  // since), and feedback goes on.
  void attach_geometry(path_compare::Image &out, bool top_first) {
    if (!capture_)
      return;
    std::string error;
    path_compare::Geometry g = capture_->finish(int(window_->height()), top_first, &error);
    if (!error.empty())
      std::fprintf(stderr, "geometry capture: %s\n", error.c_str());
    if (g.primitives.empty())
      g.primitives = last_primitives_;
    else
      last_primitives_ = g.primitives;
    out.geometry = {std::move(g)};
    capture_.emplace();
  }

  std::unique_ptr<vorn_platform::DriScreen> screen_;
  const gl_visual_config *config_ = nullptr;
  std::unique_ptr<vorn_platform::DriContext> context_;
  std::unique_ptr<vorn_platform::DriWindow> window_;
  std::optional<path_compare::Capture> capture_;
  std::vector<path_compare::Primitive> last_primitives_;
};

// A 32 x 32 RGBA8 window on the parameter's chip, drawn by the software
// path ("no_rast"), read back through glReadPixels.
class SoftwareWindowTest : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  static constexpr int kSize = 32;
  void open(Path path = Path::software);
  std::vector<uint8_t> read_rgba() {
    std::vector<uint8_t> out(size_t(kSize) * kSize * 4, 0xEE);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name))
      old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char *name_;
  std::string old_;
  bool had_ = false;
};

// While it lives, the contexts made draw on the path.
class PathScope {
 public:
  explicit PathScope(Path path) : no_rast_("no_rast", path == Path::software ? "true" : "false") {
    vorn_i915sim_set_3d_execution(path == Path::hardware);
  }
  ~PathScope() { vorn_i915sim_set_3d_execution(0); }

 private:
  ScopedEnv no_rast_;
};

// Runs `draw` (path_compare::Image draw(Path)) on the software path and,
// on a chip whose pipeline the model runs, on the hardware path, and
// expects the two images to agree by the rules of path_compare.h, unless
// path_compare::kModelGaps lists the test.
inline const char *model_gap(const Chip &chip) {
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  if (const size_t slash = name.find('/'); slash != std::string::npos)
    name = name.substr(slash + 1);  // the instantiation's prefix
  if (const size_t slash = name.find('/'); slash != std::string::npos)
    name = name.substr(0, slash);  // the parameter
  return path_compare::model_gap(name, chip.family);
}

// The images of a draw: one, or several of different contents (a colour
// buffer and a depth-stencil buffer).
inline std::vector<path_compare::Image *> images_of(path_compare::Image &image) { return {&image}; }
inline std::vector<path_compare::Image *> images_of(std::vector<path_compare::Image> &images) {
  std::vector<path_compare::Image *> out;
  for (path_compare::Image &i : images)
    out.push_back(&i);
  return out;
}

// The draw once more on the software path, its windows feeding back what
// it draws: the images it returns carry the geometry, and no pixels. What
// the draw expects of its pixels is not asked of this run.
template <typename Draw>
auto geometry_of(Draw &draw) {
  PathScope scope(Path::software);
  capturing_geometry() = true;
  testing::TestPartResultArray ignored;
  decltype(draw(Path::software)) shapes;
  {
    testing::ScopedFakeTestPartResultReporter quiet(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &ignored);
    shapes = draw(Path::software);
  }
  capturing_geometry() = false;
  return shapes;
}

// Runs `draw` (returning a path_compare::Image, or a vector of them, for a
// Path) on the software path and, on a chip whose pipeline the model runs,
// on the hardware path, and expects each image to agree by the rules of
// path_compare.h, unless path_compare::kModelGaps lists the test. Where
// they differ, the draw runs a third time for its geometry. Returns the
// software path's images; `hardware_images`, where given, receives the
// hardware path's (left empty where the model does not run).
template <typename Draw, typename Images = std::invoke_result_t<Draw &, Path>>
Images expect_paths_agree(const Chip &chip, Draw draw, const path_compare::Rules &rules = {},
                          const std::string &what = "", Images *hardware_images = nullptr) {
  Images software;
  {
    PathScope scope(Path::software);
    software = draw(Path::software);
  }
  if (!path_compare::model_runs(chip.id))
    return software;
  if (const char *why = model_gap(chip)) {
    std::printf("[ MODEL GAP ] %s on %s: %s\n", what.c_str(), chip.family, why);
    return software;
  }
  Images hardware_drawn, &hardware = hardware_images ? *hardware_images : hardware_drawn;
  {
    PathScope scope(Path::hardware);
    hardware = draw(Path::hardware);
  }
  const std::vector<path_compare::Image *> sw = images_of(software), hw = images_of(hardware);
  if (sw.size() != hw.size()) {
    ADD_FAILURE() << what << ": the paths leave " << sw.size() << " and " << hw.size() << " images";
    return software;
  }
  bool differ = false;
  for (size_t i = 0; i < sw.size(); i++)
    differ |= path_compare::compare(*sw[i], *hw[i], rules).differing != 0;
  if (differ) {
    Images shapes = geometry_of(draw);
    const std::vector<path_compare::Image *> g = images_of(shapes);
    for (size_t i = 0; i < sw.size() && i < g.size(); i++)
      sw[i]->geometry = g[i]->geometry;
  }
  for (size_t i = 0; i < sw.size(); i++) {
    const std::string part = sw.size() > 1 ? what + ", image " + std::to_string(i) : what;
    EXPECT_EQ(path_compare::unexplained_pixels(*sw[i], *hw[i], rules, part), 0) << part;
  }
  return software;
}

inline void SoftwareWindowTest::open(Path path) {
  ScopedEnv no_rast("no_rast", path == Path::software ? "true" : "false");
  testing::internal::CaptureStderr();
  open_window(GetParam().id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}}, kSize, kSize);
  testing::internal::GetCapturedStderr();
}

}  // namespace e2e

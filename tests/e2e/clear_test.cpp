// glClear through the platform loader on the simulated device, for every
// generation and window colour format: the window's buffers read back hold
// the clear values, scissored clears stay in their box, the recorded batch
// decodes to colour fills; front-buffer rendering reaches the loader.
#include <cstring>
#include <string>
#include <vector>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_decode.h"
#include "e2e/e2e_fixture.h"
#include "main/mtypes.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using vorn_platform::DriContext;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;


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
constexpr Format kFormats[] = {
    {"rgb565", 5, 0, 16, 0, 2, 0xf993, DRI_BUFFER_DEPTH, 2, 0x7fff},
    {"xrgb8888", 8, 0, 24, 8, 4, 0x66ff3399, DRI_BUFFER_DEPTH_STENCIL, 4, 0x427fffff},
    {"argb8888", 8, 8, 24, 8, 4, 0x66ff3399, DRI_BUFFER_DEPTH_STENCIL, 4, 0x427fffff},
};

constexpr int kWidth = 32, kHeight = 16;

uint32_t value_at(const std::vector<uint8_t> &bytes, uint32_t pitch, unsigned cpp, int x, int y) {
  uint32_t v = 0;
  std::memcpy(&v, &bytes[size_t(y) * pitch + size_t(x) * cpp], cpp);
  return v;
}

// Pixels of a buffer that differ from `want` inside or outside a box of
// memory rows and columns (the whole buffer when the box is empty).
int mismatches(const std::vector<uint8_t> &bytes, uint32_t pitch, unsigned cpp, uint32_t want, bool inside, int x0 = 0,
               int y0 = 0, int x1 = kWidth, int y1 = kHeight) {
  int bad = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
      if (in == inside && value_at(bytes, pitch, cpp, x, y) != want) ++bad;
    }
  return bad;
}

class ClearWindow : public DriverTest {
 protected:
  void open(uint32_t chip, const std::vector<std::pair<unsigned, unsigned>> &attrs) {
    chip_ = chip;
    screen_ = make_screen(chip);
    ASSERT_NE(screen_, nullptr);
    config_ = screen_->find_config(attrs);
    ASSERT_NE(config_, nullptr);
    std::string error;
    context_ = DriContext::create(*screen_, config_, &error);
    ASSERT_NE(context_, nullptr) << error;
    window_ = DriWindow::create(*screen_, config_, kWidth, kHeight, &error);
    ASSERT_NE(window_, nullptr) << error;
    ASSERT_TRUE(context_->make_current(window_.get()));
    vorn_i915sim_clear_batches();
  }
  void TearDown() override {
    if (context_) context_->release();
    context_.reset();
    window_.reset();
    screen_.reset();
  }
  intel_context_record *intel() { return static_cast<intel_context_record *>(context_->handle()->driverPrivate); }
  std::vector<uint8_t> read(unsigned attachment, uint32_t *pitch) {
    const dri2_buffer_record *b = window_->buffer(attachment);
    EXPECT_NE(b, nullptr);
    *pitch = b ? b->pitch : 0;
    return window_->read_buffer(attachment);
  }

  uint32_t chip_ = 0;
  std::unique_ptr<DriScreen> screen_;
  const gl_visual_config *config_ = nullptr;
  std::unique_ptr<DriContext> context_;
  std::unique_ptr<DriWindow> window_;
};

class ClearFormats : public ClearWindow, public testing::WithParamInterface<std::tuple<Chip, Format>> {
 protected:
  void SetUp() override {
    ClearWindow::SetUp();
    const Format &f = format();
    open(std::get<0>(GetParam()).id, {{kDoubleBuffer, 1},
                                      {kRedSize, f.red},
                                      {kAlphaSize, f.alpha},
                                      {kDepthSize, f.depth},
                                      {kStencilSize, f.stencil},
                                      {kAccumRedSize, 0}});
  }
  const Format &format() const { return std::get<1>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(GenerationsAndFormats, ClearFormats,
                         testing::Combine(testing::ValuesIn(kChips), testing::ValuesIn(kFormats)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).family) + "_" + std::get<1>(info.param).name;
                         });

TEST_P(ClearFormats, ColorClearFillsTheBackBufferWithThePackedColor) {
  glClearColor(1.0f, 0.2f, 0.6f, 0.4f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFlush();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::string text = decoded_batches(chip_);
  EXPECT_NE(text.find(": XY_COLOR_BLT ("), std::string::npos) << text;
  uint32_t pitch;
  const std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
  ASSERT_GE(bytes.size(), size_t(pitch) * kHeight);
  EXPECT_EQ(value_at(bytes, pitch, format().cpp, 0, 0), format().packed);
  EXPECT_EQ(mismatches(bytes, pitch, format().cpp, format().packed, true), 0);
}

// glScissor is not an entry point yet: the box is set in the context
// record as it will set it.
TEST_P(ClearFormats, ScissoredClearTouchesOnlyTheBox) {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_context *ctx = &intel()->ctx;
  ctx->Scissor.X = 4, ctx->Scissor.Y = 2, ctx->Scissor.Width = 8, ctx->Scissor.Height = 4;
  ctx->NewState |= _NEW_SCISSOR;
  glEnable(GL_SCISSOR_TEST);
  glClearColor(1.0f, 0.2f, 0.6f, 0.4f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFlush();
  uint32_t pitch;
  const std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
  ASSERT_GE(bytes.size(), size_t(pitch) * kHeight);
  // Window rows are stored top first: GL rows 2-5 are memory rows 10-13.
  EXPECT_EQ(mismatches(bytes, pitch, format().cpp, format().packed, true, 4, 10, 12, 14), 0);
  EXPECT_EQ(mismatches(bytes, pitch, format().cpp, 0, false, 4, 10, 12, 14), 0);
  glDisable(GL_SCISSOR_TEST);
}

TEST_P(ClearFormats, DepthAndStencilClearWriteTheirValues) {
  glClearDepth(0.5);
  glClearStencil(0x42);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glFlush();
  const std::string text = decoded_batches(chip_);
  EXPECT_NE(text.find(": XY_COLOR_BLT ("), std::string::npos) << text;
  uint32_t pitch;
  const std::vector<uint8_t> bytes = read(format().depth_attachment, &pitch);
  ASSERT_GE(bytes.size(), size_t(pitch) * kHeight);
  EXPECT_EQ(value_at(bytes, pitch, format().depth_cpp, 5, 7), format().depth_value);
  EXPECT_EQ(mismatches(bytes, pitch, format().depth_cpp, format().depth_value, true), 0);
}

class ClearChip : public ClearWindow, public testing::WithParamInterface<Chip> {
 protected:
  void SetUp() override {
    ClearWindow::SetUp();
    open(GetParam().id, {{kDoubleBuffer, 1}, {kDepthSize, 24}, {kStencilSize, 8}, {kAlphaSize, 8}});
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, ClearChip, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

// Drawing to the front fetches it once, a clear marks it dirty, and the
// flush hands it to the loader.
TEST_P(ClearChip, FrontBufferClearReachesTheLoader) {
  intel_context_record *intel = this->intel();
  const unsigned stamp = window_->handle()->dri2_stamp;
  glDrawBuffer(GL_FRONT);
  EXPECT_TRUE(intel->is_front_buffer_rendering);
  EXPECT_EQ(window_->handle()->dri2_stamp, stamp + 1);
  glDrawBuffer(GL_FRONT);
  EXPECT_EQ(window_->handle()->dri2_stamp, stamp + 1);

  glClearColor(1.0f, 0.2f, 0.6f, 0.4f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(intel->front_buffer_dirty);
  const unsigned flushes = window_->flush_front_calls();
  glFlush();
  EXPECT_EQ(window_->flush_front_calls(), flushes + 1);
  uint32_t pitch;
  const std::vector<uint8_t> front = read(DRI_BUFFER_FRONT_LEFT, &pitch);
  ASSERT_GE(front.size(), size_t(pitch) * kHeight);
  EXPECT_EQ(mismatches(front, pitch, 4, 0x66ff3399, true), 0);

  glReadBuffer(GL_FRONT);
  EXPECT_TRUE(intel->is_front_buffer_reading);
  glDrawBuffer(GL_BACK);
  EXPECT_FALSE(intel->is_front_buffer_rendering);
  glReadBuffer(GL_BACK);
  EXPECT_FALSE(intel->is_front_buffer_reading);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The accumulation buffer is a software buffer: its clear goes to the
// software rasterizer, with 3D rasterization switched off too.
TEST_F(ClearWindow, SoftwareBuffersAreClearedInSoftware) {
  ScopedEnv no_rast("no_rast", "true");
  ScopedEnv debug("INTEL_DEBUG", "blit");
  testing::internal::CaptureStderr();
  open(0x0102, {{kDoubleBuffer, 1}, {kAccumRedSize, 16}, {kAlphaSize, 8}});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(intel()->no_rast);
  testing::internal::CaptureStdout();
  glClear(GL_ACCUM_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFlush();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("swrast clear: accum\n"), std::string::npos) << out;
  EXPECT_NE(out.find("blit clear: depth\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tri clear: back\n"), std::string::npos) << out;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace e2e

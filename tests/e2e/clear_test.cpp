// glClear through the platform loader on the simulated device, for every
// generation and window colour format: the window's buffers read back hold
// the clear values, scissored clears stay in their box, the recorded batch
// decodes to colour fills; front-buffer rendering reaches the loader; a
// cleared depth is the word a fragment at that depth stores.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/hardware_fixture.h"
#include "e2e/software_draw.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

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
      if (in == inside && value_at(bytes, pitch, cpp, x, y) != want)
        ++bad;
    }
  return bad;
}

class ClearWindow : public WindowTest {
 protected:
  void open(uint32_t chip, const std::vector<std::pair<unsigned, unsigned>> &attrs, int width = kWidth,
            int height = kHeight) {
    chip_ = chip;
    open_window(chip, attrs, width, height);
  }
  // After a lost batch: a 32-bit window's colour clear lands again.
  void expect_next_clear_lands() {
    glClearColor(1.0f, 0.2f, 0.6f, 0.4f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    uint32_t pitch;
    const std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
    ASSERT_GE(bytes.size(), size_t(pitch) * kHeight);
    EXPECT_EQ(mismatches(bytes, pitch, 4, 0x66ff3399, true), 0);
  }

  uint32_t chip_ = 0;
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

TEST_P(ClearFormats, ScissoredClearTouchesOnlyTheBox) {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(4, 2, 8, 4);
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
  // The back buffer holds black, so that reads show which buffer they see.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFlush();
  const unsigned requests = window_->get_buffers_calls();
  glDrawBuffer(GL_FRONT);
  glClearColor(1.0f, 0.2f, 0.6f, 0.4f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(window_->get_buffers_calls(), requests + 1);
  const std::vector<unsigned> &asked = window_->last_request();
  EXPECT_NE(std::find(asked.begin(), asked.end(), unsigned(DRI_BUFFER_FRONT_LEFT)), asked.end());
  glDrawBuffer(GL_FRONT);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(window_->get_buffers_calls(), requests + 1);
  const unsigned flushes = window_->flush_front_calls();
  glFlush();
  EXPECT_EQ(window_->flush_front_calls(), flushes + 1);
  uint32_t pitch;
  const std::vector<uint8_t> front = read(DRI_BUFFER_FRONT_LEFT, &pitch);
  ASSERT_GE(front.size(), size_t(pitch) * kHeight);
  EXPECT_EQ(mismatches(front, pitch, 4, 0x66ff3399, true), 0);

  // Reads follow the read buffer: the front holds the colour, the back black.
  uint8_t pixel[4] = {};
  glReadBuffer(GL_FRONT);
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{0xff, 0x33, 0x99, 0x66}));
  glReadBuffer(GL_BACK);
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  // Back to the back buffer: a clear there no longer reaches the loader.
  glDrawBuffer(GL_BACK);
  glClear(GL_COLOR_BUFFER_BIT);
  glFlush();
  EXPECT_EQ(window_->flush_front_calls(), flushes + 1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The accumulation buffer is a software buffer: its clear goes to the
// software rasterizer, with 3D rasterization switched off too.
TEST_F(ClearWindow, SoftwareBuffersAreClearedInSoftware) {
  ScopedEnv no_rast("no_rast", "true");
  ScopedEnv debug("INTEL_DEBUG", "blit");
  testing::internal::CaptureStderr();
  open(0x0102, {{kDoubleBuffer, 1}, {kAccumRedSize, 16}, {kAlphaSize, 8}});
  ASSERT_NE(testing::internal::GetCapturedStderr().find("disabling 3D rasterization\n"), std::string::npos);
  testing::internal::CaptureStderr();
  glClear(GL_ACCUM_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFlush();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("swrast clear: accum\n"), std::string::npos) << out;
  EXPECT_NE(out.find("blit clear: depth\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tri clear: back\n"), std::string::npos) << out;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A lost batch is GL_OUT_OF_MEMORY with one line on stderr, and the next
// batch works again.
TEST_P(ClearChip, RefusedSubmissionIsReportedAndTheNextClearLands) {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  vorn_i915sim_fail_next_execbuffer(EIO);
  testing::internal::CaptureStderr();
  glFlush();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("refused"), std::string::npos) << err;
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  expect_next_clear_lands();
}

// A batch object that cannot be allocated after a submission is reported
// once; the next clear gets an object and lands.
TEST_F(ClearWindow, BatchObjectThatCannotBeAllocatedIsReported) {
  ScopedEnv no_reuse("bo_reuse", "0");  // every batch object is a new one
  testing::internal::CaptureStderr();
  open(0x2a42, {{kDoubleBuffer, 1}, {kDepthSize, 24}, {kStencilSize, 8}, {kAlphaSize, 8}});
  testing::internal::GetCapturedStderr();
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  vorn_i915sim_fail_create(1, ENOMEM);
  testing::internal::CaptureStderr();
  glFlush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "intel: cannot allocate and map a 16384-byte batch buffer\n");
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));

  expect_next_clear_lands();
}

// Untiled 32-bit buffers whose rows take 32768 bytes (8192 pixels, and
// 8191 rounded up to the row alignment) are beyond BR13's signed 16-bit
// pitch: no blit may be emitted for them, and every pixel is cleared.
struct WideWindow {
  int width, height;
};
constexpr WideWindow kWideWindows[] = {{8191, 2}, {8192, 1}};

// Buffers too wide for the blitter go to the meta clear's rectangle, which
// gives pixels here through the software path.
class WideClear : public ClearWindow, public testing::WithParamInterface<std::tuple<Chip, WideWindow>> {
 protected:
  ScopedEnv no_rast_{"no_rast", "true"};
  void SetUp() override {
    ClearWindow::SetUp();
    open(std::get<0>(GetParam()).id, {{kDoubleBuffer, 1}, {kDepthSize, 24}, {kStencilSize, 8}, {kAlphaSize, 8}},
         wide().width, wide().height);
  }
  const WideWindow &wide() const { return std::get<1>(GetParam()); }
  // Pixels of a buffer's visible part that differ from `want`.
  int wrong_pixels(unsigned attachment, uint32_t want) {
    uint32_t pitch;
    const std::vector<uint8_t> bytes = read(attachment, &pitch);
    EXPECT_GE(pitch, uint32_t(wide().width) * 4);
    if (bytes.size() < size_t(pitch) * size_t(wide().height))
      return -1;
    int bad = 0;
    for (int y = 0; y < wide().height; ++y)
      for (int x = 0; x < wide().width; ++x)
        if (value_at(bytes, pitch, 4, x, y) != want)
          ++bad;
    return bad;
  }
};

INSTANTIATE_TEST_SUITE_P(GenerationsAndSizes, WideClear,
                         testing::Combine(testing::ValuesIn(kChips), testing::ValuesIn(kWideWindows)),
                         [](const auto &info) {
                           const WideWindow &w = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).family) + "_" + std::to_string(w.width) + "x" +
                                  std::to_string(w.height);
                         });

TEST_P(WideClear, EveryPixelIsClearedWithoutAWrappedPitch) {
  uint32_t pitch;
  read(DRI_BUFFER_BACK_LEFT, &pitch);
  ASSERT_GT(pitch, 32767u);  // what makes the case
  VORN_SKIP_UNLESS_SOFTWARE_DRAWS(*window_, kStencil | kDepth);
  glClearColor(1.0f, 0.2f, 0.6f, 0.4f);
  glClearDepth(0.5);
  glClearStencil(0x42);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glFlush();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(wrong_pixels(DRI_BUFFER_BACK_LEFT, 0x66ff3399), 0);
  EXPECT_EQ(wrong_pixels(DRI_BUFFER_DEPTH_STENCIL, 0x42800000), 0);

  // Every buffer is too wide for the blitter: no fill was emitted.
  const std::string text = decoded_batches(chip_);
  EXPECT_EQ(text.find("XY_COLOR_BLT"), std::string::npos) << text;
}

// A colour mask or a stencil write mask keeps the other bits on that path.
TEST_P(WideClear, MaskedClearKeepsTheMaskedBits) {
  VORN_SKIP_UNLESS_SOFTWARE_DRAWS(*window_, kColorMask | kStencil);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearStencil(0);
  glClearDepth(0.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glStencilMask(0x0f);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClearStencil(0xff);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glFlush();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(wrong_pixels(DRI_BUFFER_BACK_LEFT, 0x00ff00ff), 0);
  EXPECT_EQ(wrong_pixels(DRI_BUFFER_DEPTH_STENCIL, 0x0f000000), 0);
}

// glClearBuffer with a draw-buffer index clears the buffers that draw
// buffer names now, on the hardware path and in software: the back buffer
// by default, front and back under GL_FRONT_AND_BACK, nothing for an index
// that names none; the scissor box holds and the clear colour is kept.
class ClearBufferIndex : public ClearWindow, public testing::WithParamInterface<DrawPath> {
 protected:
  void SetUp() override {
    ClearWindow::SetUp();
    ScopedEnv no_rast("no_rast", GetParam().software ? "true" : "false");
    testing::internal::CaptureStderr();
    open(GetParam().chip.id, {{kDoubleBuffer, 1}, {kAlphaSize, 8}});
    testing::internal::GetCapturedStderr();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Pixels of the named buffer that are not `rgba` inside the box, and not
  // `outside` elsewhere.
  int wrong(GLenum buffer, uint32_t rgba, uint32_t outside, int x0 = 0, int y0 = 0, int x1 = kWidth, int y1 = kHeight) {
    glReadBuffer(buffer);
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    int bad = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t *p = &bytes[(size_t(y) * kWidth + size_t(x)) * 4];
        const uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
        bad += v != (in ? rgba : outside);
      }
    return bad;
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, ClearBufferIndex, testing::ValuesIn(kDrawPaths),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(ClearBufferIndex, DrawBufferZeroIsTheBufferItNames) {
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  const GLfloat red[4] = {1.0f, 0.0f, 0.0f, 1.0f}, green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  glClearBufferfv(GL_COLOR, 0, red);
  EXPECT_EQ(wrong(GL_BACK, 0xff0000ff, 0), 0);
  // Draw buffer 1 names no buffer: nothing changes.
  glClearBufferfv(GL_COLOR, 1, green);
  EXPECT_EQ(wrong(GL_BACK, 0xff0000ff, 0), 0);
  // The scissor box cuts the clear.
  glEnable(GL_SCISSOR_TEST);
  glScissor(4, 2, 8, 6);
  glClearBufferfv(GL_COLOR, 0, green);
  glDisable(GL_SCISSOR_TEST);
  EXPECT_EQ(wrong(GL_BACK, 0x00ff00ff, 0xff0000ff, 4, 2, 12, 8), 0);
  // Both buffers named by draw buffer 0.
  glDrawBuffer(GL_FRONT_AND_BACK);
  glClearBufferfv(GL_COLOR, 0, red);
  glDrawBuffer(GL_BACK);
  EXPECT_EQ(wrong(GL_FRONT, 0xff0000ff, 0), 0);
  EXPECT_EQ(wrong(GL_BACK, 0xff0000ff, 0), 0);
  GLfloat kept[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, kept);
  EXPECT_EQ(kept[2], 1.0f);
  EXPECT_EQ(kept[0], 0.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A depth cleared to z and a quad drawn at window depth z hold the same
// word, the one GL's conversion of z gives (z x (2^bits - 1), rounded to
// nearest): the depth tests against the cleared value pass and fail as
// for equal values, with the blitter's clear and with the rectangle's (a
// stencil write mask sends depth there too), on each path and family.
struct DepthClearCase {
  ChipPath where;
  unsigned red, depth, stencil;
};

std::vector<DepthClearCase> depth_clear_cases() {
  std::vector<DepthClearCase> cases;
  for (const ChipPath &where : model_chip_paths()) {
    cases.push_back({where, 8, 24, 8});
    cases.push_back({where, 5, 16, 0});
  }
  return cases;
}

void PrintTo(const DepthClearCase &c, std::ostream *os) {
  PrintTo(c.where, os);
  *os << " " << c.depth << "-bit depth";
}

class ClearDepthAsDrawn : public ChipPathTest<DepthClearCase> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    const DepthClearCase &c = GetParam();
    open_on(c.where, {{kDoubleBuffer, 1}, {kRedSize, c.red}, {kDepthSize, c.depth}, {kStencilSize, c.stencil}});
  }
  // The stored depth of the window's first pixel.
  uint32_t stored_depth() {
    glFinish();
    expect_no_model_problems();
    const DepthClearCase &c = GetParam();
    uint32_t pitch = 0;
    const std::vector<uint8_t> bytes = read(c.stencil ? DRI_BUFFER_DEPTH_STENCIL : DRI_BUFFER_DEPTH, &pitch);
    if (bytes.size() < 4) {
      ADD_FAILURE() << "no depth buffer";
      return 0;
    }
    const uint32_t v = value_at(bytes, pitch, c.depth == 16 ? 2 : 4, 0, 0);
    return c.depth == 16 ? v : v & 0xffffff;
  }
};

INSTANTIATE_TEST_SUITE_P(PathsAndDepths, ClearDepthAsDrawn, testing::ValuesIn(depth_clear_cases()),
                         [](const auto &info) {
                           return chip_path_name({info.param.where, 0}) + "_" + std::to_string(info.param.depth);
                         });

TEST_P(ClearDepthAsDrawn, DepthTestsSeeTheClearedValueAsTheDrawnOne) {
  const DepthClearCase &p = GetParam();
  const double max = p.depth == 16 ? 65535.0 : 16777215.0;
  struct Func {
    GLenum func;
    bool passes;  // for equal depths
  } const funcs[] = {{GL_EQUAL, true}, {GL_LEQUAL, true},   {GL_GEQUAL, true},
                     {GL_LESS, false}, {GL_GREATER, false}, {GL_NOTEQUAL, false}};
  for (const double z : {0.5, 0.25, 0.75})
    for (const bool rectangle : {false, true}) {
      if (rectangle && !p.stencil)
        continue;
      for (const Func &f : funcs) {
        SCOPED_TRACE(testing::Message() << "z " << z << (rectangle ? ", rectangle clear" : ", blit clear")
                                        << ", function 0x" << std::hex << f.func);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClearDepth(z);
        glStencilMask(rectangle ? 0x0f : 0xff);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (p.stencil ? GL_STENCIL_BUFFER_BIT : 0));
        glStencilMask(0xff);
        EXPECT_EQ(stored_depth(), uint32_t(std::lround(z * max)));
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(f.func);
        glDepthMask(GL_FALSE);
        // Eye z 1 - 2z is window depth z.
        const float ez = float(1.0 - 2.0 * z);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3f(0, 0, ez);
        glVertex3f(kSize, 0, ez);
        glVertex3f(kSize, kSize, ez);
        glVertex3f(0, kSize, ez);
        glEnd();
        glDepthMask(GL_TRUE);
        uint8_t pixel[4] = {};
        glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(pixel[0], f.passes ? 255 : 0);
        expect_no_model_problems();
      }
    }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace e2e

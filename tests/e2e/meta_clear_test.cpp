// Clears that the Intel layer hands to the meta rectangle, through the
// platform loader with every draw sent to the software path ("no_rast"):
// a colour-masked clear, a stencil clear under a write mask of 0x0f, and
// colour with depth change exactly the channels and buffers they should,
// every pixel checked, on each chip family.
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/software_draw.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kWidth = 16, kHeight = 8;

class MetaClear : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    open_window(GetParam().id, {{kDoubleBuffer, 1}, {kAlphaSize, 8}, {kDepthSize, 24}, {kStencilSize, 8}}, kWidth,
                kHeight);
  }

  // Every 32-bit value of a window buffer, row by row.
  std::vector<uint32_t> values(unsigned attachment) {
    glFinish();
    uint32_t pitch = 0;
    const std::vector<uint8_t> bytes = read(attachment, &pitch);
    std::vector<uint32_t> out;
    if (bytes.size() < size_t(pitch) * kHeight)
      return out;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint32_t v;
        std::memcpy(&v, &bytes[size_t(y) * pitch + size_t(x) * 4], 4);
        out.push_back(v);
      }
    return out;
  }

  ScopedEnv no_rast_{"no_rast", "true"};
};

INSTANTIATE_TEST_SUITE_P(Families, MetaClear, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(MetaClear, ColourMaskKeepsTheMaskedChannels) {
  VORN_SKIP_UNLESS_SOFTWARE_DRAWS(*window_, kColorMask);
  glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glClearColor(1.0f, 1.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // ARGB8888: red and blue come from the second clear, green and alpha from the first.
  const uint32_t want = 0xccff6600u;
  const std::vector<uint32_t> v = values(DRI_BUFFER_BACK_LEFT);
  ASSERT_EQ(v.size(), size_t(kWidth * kHeight));
  for (size_t i = 0; i < v.size(); i++)
    EXPECT_EQ(v[i], want) << "pixel " << i % kWidth << "," << i / kWidth;
}

TEST_P(MetaClear, StencilWriteMaskKeepsTheOtherBitsAndTheDepth) {
  VORN_SKIP_UNLESS_SOFTWARE_DRAWS(*window_, kStencil);
  glClearDepth(0.5);
  glClearStencil(0xa5);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glStencilMask(0x0f);
  glClearStencil(0x3c);
  glClear(GL_STENCIL_BUFFER_BIT);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const uint32_t want = 0xacu << 24 | 0x800000u;
  const std::vector<uint32_t> v = values(DRI_BUFFER_DEPTH_STENCIL);
  ASSERT_EQ(v.size(), size_t(kWidth * kHeight));
  for (size_t i = 0; i < v.size(); i++)
    EXPECT_EQ(v[i], want) << "pixel " << i % kWidth << "," << i / kWidth;
}

TEST_P(MetaClear, ColourAndDepthTogether) {
  // The window's depth buffer is linear: its clear is a blit.
  VORN_SKIP_UNLESS_SOFTWARE_DRAWS(*window_, kColorMask);
  glClearColor(0, 0, 0, 0);
  glClearStencil(0x42);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  glClearColor(1.0f, 0.2f, 0.6f, 0.4f);
  glClearDepth(0.25);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Alpha kept from the first clear; depth 0.25, the stencil byte kept.
  const std::vector<uint32_t> c = values(DRI_BUFFER_BACK_LEFT);
  const std::vector<uint32_t> d = values(DRI_BUFFER_DEPTH_STENCIL);
  ASSERT_EQ(c.size(), size_t(kWidth * kHeight));
  ASSERT_EQ(d.size(), size_t(kWidth * kHeight));
  for (size_t i = 0; i < c.size(); i++) {
    EXPECT_EQ(c[i], 0x00ff3399u) << "colour " << i % kWidth << "," << i / kWidth;
    EXPECT_EQ(d[i], 0x42u << 24 | 0x400000u) << "depth " << i % kWidth << "," << i / kWidth;
  }
}

}  // namespace
}  // namespace e2e

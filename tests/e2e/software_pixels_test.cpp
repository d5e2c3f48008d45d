// Clears, glDrawPixels, glCopyPixels and glReadPixels through the software
// path (the "no_rast" option) on every generation: what glReadPixels and
// the window's back buffer hold afterwards.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

// Checks exact pixel values produced by clears, pixel draws, copies, reads and blits, with one run
// of each test per chip in kChips. Each test opens its window first, draws, then compares what it
// reads back with colours computed from the coordinates alone. The first test stays in the window
// and also looks at the raw back buffer, while the second draws into a renderbuffer and blits from
// there to the window. GL state carries over between steps, so masks, scissor and zoom are reset
// before the next operation.
class SoftwarePixels : public SoftwareWindowTest {};

INSTANTIATE_TEST_SUITE_P(Generations, SoftwarePixels, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(SoftwarePixels, MaskedScissoredClearThenDrawCopyAndRead) {
  open();
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Red only, inside [4, 20) x [8, 16).
  glEnable(GL_SCISSOR_TEST);
  glScissor(4, 8, 16, 8);
  // The clear colour differs from the blue background in green, blue and alpha too, so a clear
  // that ignored the mask would show: the expected result is (255, 0, 255, 255).
  glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
  glClearColor(1.0f, 1.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
  // A 2 x 2 image at (24, 2), zoomed twice.
  const uint8_t img[16] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
  glWindowPos2i(24, 2);
  glPixelZoom(2.0f, 2.0f);
  glDrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, img);
  // Zoom applies to glCopyPixels as well; left at 2, the 4 x 4 copy below would cover 8 x 8
  // pixels.
  glPixelZoom(1.0f, 1.0f);
  // The cleared corner copied to (0, 24).
  glWindowPos2i(0, 24);
  glCopyPixels(4, 8, 4, 4, GL_COLOR);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const std::vector<uint8_t> got = read_rgba();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  int wrong = 0;
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      std::array<uint8_t, 4> want{0, 0, 255, 255};
      if ((x >= 4 && x < 20 && y >= 8 && y < 16) || (x < 4 && y >= 24 && y < 28))
        want = {255, 0, 255, 255};
      if (x >= 24 && x < 28 && y >= 2 && y < 6) {
        // Halving the offset undoes the zoom: pixel (27, 4) gives row 1, column 1, so byte 12 and
        // the colour (100, 110, 120, 255).
        const uint8_t *p = &img[(((y - 2) / 2) * 2 + (x - 24) / 2) * 4];
        want = {p[0], p[1], p[2], p[3]};
      }
      const uint8_t *g = &got[(size_t(y) * kSize + x) * 4];
      // The counter advances only on a mismatch, so the first four are printed while the rest are
      // still counted.
      if (memcmp(g, want.data(), 4) != 0 && ++wrong < 5)
        ADD_FAILURE() << x << "," << y << ": " << int(g[0]) << " " << int(g[1]) << " " << int(g[2]) << " " << int(g[3]);
    }
  EXPECT_EQ(wrong, 0);
  // The window's own back buffer agrees (B, G, R, A in memory, top row first).
  uint32_t pitch;
  const std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
  ASSERT_GE(bytes.size(), size_t(pitch) * kSize);
  // GL pixel (5, 10), inside the red-masked rectangle; GL counts rows from the bottom, hence the
  // flipped row.
  const uint8_t *p = &bytes[size_t(kSize - 1 - 10) * pitch + 5 * 4];
  EXPECT_EQ((std::array<uint8_t, 3>{p[2], p[1], p[0]}), (std::array<uint8_t, 3>{255, 0, 255}));
  // A float read of the same pixel, and bad arguments that read nothing.
  float f[4];
  glReadPixels(5, 10, 1, 1, GL_RGBA, GL_FLOAT, f);
  EXPECT_EQ((std::array<float, 4>{f[0], f[1], f[2], f[3]}), (std::array<float, 4>{1, 0, 1, 1}));
  glReadPixels(0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, f);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  TearDown();
}

// The same operations on a framebuffer object, then a mirrored 2x blit of
// part of it into the window.
TEST_P(SoftwarePixels, FramebufferObjectDrawReadAndBlit) {
  open();
  GLuint rb = 0, fb = 0;
  glGenRenderbuffersEXT(1, &rb);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb);
  glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 16, 16);
  glGenFramebuffersEXT(1, &fb);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rb);
  ASSERT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
  glViewport(0, 0, 16, 16);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 8, 16);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glClearColor(1.0f, 0.0f, 1.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);  // left half: (255, 255, 255, 255)
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
  const uint8_t img[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  glWindowPos2i(12, 3);
  glDrawPixels(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, img);
  // No expected pixel contains 0xEE, so a pixel the read leaves unwritten fails the comparison.
  std::vector<uint8_t> got(16 * 16 * 4, 0xEE);
  glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  auto fbo_pixel = [&](int x, int y) -> std::array<uint8_t, 4> {
    if (y == 3 && (x == 12 || x == 13))
      return {img[(x - 12) * 4], img[(x - 12) * 4 + 1], img[(x - 12) * 4 + 2], img[(x - 12) * 4 + 3]};
    return x < 8 ? std::array<uint8_t, 4>{255, 255, 255, 255} : std::array<uint8_t, 4>{0, 255, 0, 255};
  };
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const std::array<uint8_t, 4> want = fbo_pixel(x, y);
      ASSERT_EQ(0, memcmp(&got[(size_t(y) * 16 + x) * 4], want.data(), 4)) << x << "," << y;
    }
  // FBO [6, 14) x [2, 6) to the window's [16, 32) x [0, 8), mirrored in x.
  glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, 0);
  // The destination's x runs from 32 down to 16, which is what mirrors the image.
  glBlitFramebufferEXT(6, 2, 14, 6, 32, 0, 16, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Binds the read side to the window too, so that the glReadPixels below reads the blit's result.
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  glFinish();
  std::vector<uint8_t> win(size_t(kSize) * kSize * 4, 0xEE);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, win.data());
  for (int y = 0; y < 8; y++)
    for (int x = 16; x < 32; x++) {
      // Window x 16 maps to source x 6 + 15 / 2 = 13 and x 31 to 6; y 7 maps to 5.
      const std::array<uint8_t, 4> want = fbo_pixel(6 + (31 - x) / 2, 2 + y / 2);
      ASSERT_EQ(0, memcmp(&win[(size_t(y) * kSize + x) * 4], want.data(), 4)) << x << "," << y;
    }
  glDeleteFramebuffersEXT(1, &fb);
  glDeleteRenderbuffersEXT(1, &rb);
  TearDown();
}

}  // namespace
}  // namespace e2e

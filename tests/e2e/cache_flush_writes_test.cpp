// The cache flushes the driver puts into its batches write nothing outside
// the batch's own objects: on every chip family, a draw into a texture,
// then a copy from the framebuffer into a texture, run on the simulated
// device, which reports every write that lands outside them.
#include <cstdint>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using CacheFlushWrites = ModelChipTest;

TEST_P(CacheFlushWrites, RenderToTextureThenCopy) {
  GLuint tex = 0, fbo = 0, copy = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glColor4f(1, 0.5f, 0, 0.25f);
  window_quad();
  // A luminance-alpha copy of what was drawn, then back to the window.
  glGenTextures(1, &copy);
  glBindTexture(GL_TEXTURE_2D, copy);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, kSize, kSize, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, nullptr);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kSize, kSize);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glFinish();
  std::vector<uint8_t> la(size_t(kSize) * kSize * 2);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, la.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  expect_no_model_problems();
  EXPECT_NEAR(la[0], 255, 1);
  EXPECT_NEAR(la[1], 64, 1);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &tex);
  glDeleteTextures(1, &copy);
}

INSTANTIATE_TEST_SUITE_P(Chips, CacheFlushWrites, testing::ValuesIn(kModelChips),
                         [](const testing::TestParamInfo<Chip> &info) { return std::string(info.param.family); });

}  // namespace
}  // namespace e2e

// Entry points of extensions through the dispatch layer's exported stubs.
#include <string>

#include "e2e/e2e_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

class ExtensionEntryPoints : public WindowTest, public testing::WithParamInterface<Chip> {};

INSTANTIATE_TEST_SUITE_P(Generations, ExtensionEntryPoints, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

// Extension entry points that the dispatch layer has no fixed slot for are
// resolved when the driver switches their extensions on: the exported stubs
// reach the driver's entry points.
TEST_P(ExtensionEntryPoints, ReachTheDriverThroughTheStubs) {
  open_window(GetParam().id, {{kDoubleBuffer, 1}, {kDepthSize, 24}, {kStencilSize, 8}, {kAlphaSize, 8}}, 32, 16);
  GLuint textures[2] = {};
  glGenTexturesEXT(2, textures);  // GL_EXT_texture_object
  EXPECT_NE(textures[0], 0u);
  EXPECT_NE(textures[1], textures[0]);
  glBindTextureEXT(GL_TEXTURE_2D, textures[0]);
  EXPECT_EQ(glIsTextureEXT(textures[0]), GLboolean(GL_TRUE));
  EXPECT_EQ(glIsTextureEXT(textures[1]), GLboolean(GL_FALSE));
  glDeleteTexturesEXT(2, textures);
  EXPECT_EQ(glIsTexture(textures[0]), GLboolean(GL_FALSE));

  GLuint fbo = 0;
  glGenFramebuffersEXT(1, &fbo);  // GL_EXT_framebuffer_object, a run-time slot
  EXPECT_NE(fbo, 0u);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
  EXPECT_EQ(glIsFramebufferEXT(fbo), GLboolean(GL_TRUE));
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  glDeleteFramebuffersEXT(1, &fbo);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace e2e

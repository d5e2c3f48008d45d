// A current context bound to a window framebuffer, with the framebuffer
// extensions on, and helpers that make framebuffer objects, renderbuffers
// and texture images through the entry points.
#ifndef VORN_TESTS_MAIN_FBO_FIXTURE_H
#define VORN_TESTS_MAIN_FBO_FIXTURE_H

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "main/fbobject.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "state_test_context.h"

// Owns the window framebuffer and relies on the base fixture for the context. Objects made by the
// helpers stay bound, so a test can go on with them at once.
class FboTest : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    gl_visual_config vis{};
    // Eight bits for each colour channel, 24 for depth and 8 for stencil. The blit tests depend on
    // these sizes.
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    window = core_test::make_window(vis);
    ASSERT_TRUE(_vorn_add_soft_renderbuffers(window.get(), true, true, true, false, false, false));
    ASSERT_TRUE(_vorn_set_current_context(ctx, window.get(), window.get()));
    // Gives the window 16 by 8 pixels, the size that the blit tests also use for their
    // renderbuffers.
    _vorn_resize_framebuffer(ctx, window.get(), 16, 8);
    ctx->Extensions.EXT_framebuffer_object = 1;
    ctx->Extensions.EXT_framebuffer_blit = 1;
    ctx->Extensions.EXT_packed_depth_stencil = 1;
    // Off by default, so the strict EXT rules apply until a test turns it on.
    ctx->Extensions.ARB_framebuffer_object = 0;
    ctx->Extensions.ARB_texture_cube_map = 1;
    ctx->Extensions.VORN_texture_array = 1;
    ctx->Const.MaxSamples = 4;
    // Comes last, so the bits raised by the setup itself are gone and a test sees only its own.
    ctx->NewState = 0;
  }
  void TearDown() override {
    // The context must let go of the window before either of them is destroyed.
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    StateTestContext::TearDown();
    ctx = nullptr;
    window.reset();
  }

  GLuint bind_new_framebuffer() {
    GLuint name = 0;
    _vorn_GenFramebuffersEXT(1, &name);
    _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, name);
    return name;
  }
  // A bound renderbuffer with storage (none when width is 0).
  GLuint new_renderbuffer(GLenum internal_format, GLsizei width, GLsizei height, GLsizei samples = 0) {
    GLuint name = 0;
    _vorn_GenRenderbuffersEXT(1, &name);
    _vorn_BindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
    // Skipping the call leaves a bound renderbuffer that has a name but no storage.
    if (width)
      _vorn_RenderbufferStorageMultisample(GL_RENDERBUFFER_EXT, samples, internal_format, width, height);
    return name;
  }
  void attach_renderbuffer(GLenum attachment, GLuint rb) {
    _vorn_FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, rb);
  }
  // A texture bound to target with one image at (face target, level).
  GLuint new_texture(GLenum target, GLenum image_target, GLint level, gl_texel_format format, GLint width, GLint height,
                     GLint depth = 1) {
    GLuint name = 0;
    _vorn_GenTextures(1, &name);
    _vorn_BindTexture(target, name);
    add_image(name, image_target, level, format, width, height, depth);
    return name;
  }
  void add_image(GLuint name, GLenum image_target, GLint level, gl_texel_format format, GLint width, GLint height,
                 GLint depth = 1) {
    gl_tex_image_record *image =
        _vorn_get_or_create_tex_image(ctx, _vorn_find_texture_object(ctx, name), image_target, level);
    // A fatal assertion returns from this function only, and it needs a void function. A calling
    // helper such as new_texture carries on and still returns the name.
    ASSERT_NE(image, nullptr);
    // The fields are filled in directly and no texels are allocated here, so the image serves
    // checks on size and format, not on pixel contents.
    image->Width = width;
    image->Height = height;
    image->Depth = depth;
    image->TexelFormat = format;
    image->_BaseFormat = _vorn_format_base_gl_format(format);
  }
  // Looked up on each call, so it follows the current binding.
  gl_framebuffer_record *draw() { return ctx->DrawBuffer; }

  core_test::framebuffer_ptr window;
};

#endif

// A current context drawing into a software RGBA8 window, optionally with
// a depth buffer, with the rasterizer record created.
#ifndef VORN_TESTS_SWRAST_SWRAST_FIXTURE_H
#define VORN_TESTS_SWRAST_SWRAST_FIXTURE_H

#include <gtest/gtest.h>

#include "../main/core_fixture.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "swrast/swrast.h"
#include "fill_convention.h"

namespace swrast_test {

inline void open_software_window(GLuint width, GLuint height, int depth_bits, gl_visual_config *vis,
                                 core_test::context_ptr *ctx, core_test::framebuffer_ptr *fb) {
  *vis = core_test::make_visual(depth_bits, 0);
  *ctx = core_test::make_context(*vis);
  ASSERT_TRUE(*ctx);
  gl_context *c = ctx->get();
  *fb = core_test::make_window(*vis);
  ASSERT_TRUE(_vorn_add_color_renderbuffers(c, fb->get(), 8, 8, true, true, false, false));
  if (depth_bits) {
    ASSERT_TRUE(_vorn_add_depth_renderbuffer(c, fb->get(), GLuint(depth_bits)));
  }
  _vorn_resize_framebuffer(c, fb->get(), width, height);
  ASSERT_TRUE(_vorn_set_current_context(c, fb->get(), fb->get()));
  _vorn_update_framebuffer(c);
  _vorn_compute_draw_bounds(c);
  _vorn_compute_depth_max(fb->get());
  ASSERT_TRUE(_swrast_create_context(c));
}

}  // namespace swrast_test

#endif

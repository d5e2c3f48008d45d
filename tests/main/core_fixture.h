// Helpers shared by the context-core tests: visuals, hook tables and
// window framebuffers made without the DRI layer.
#ifndef VORN_TESTS_MAIN_CORE_FIXTURE_H
#define VORN_TESTS_MAIN_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "driver_defaults/driver_defaults.h"
#include "main/context.h"
#include "main/state_modules.h"

namespace core_test {

inline gl_visual_config make_visual(int depth_bits, int stencil_bits, int accum_bits = 0, bool stereo = false) {
  gl_visual_config vis{};
  EXPECT_TRUE(_vorn_initialize_visual(&vis, true, stereo, 8, 8, 8, 8, depth_bits, stencil_bits, accum_bits, accum_bits,
                                      accum_bits, accum_bits, 0));
  return vis;
}

inline gl_driver_hooks default_hooks() {
  gl_driver_hooks hooks;
  _vorn_init_driver_hooks(&hooks);
  return hooks;
}

struct context_deleter {
  void operator()(gl_context *ctx) const { _vorn_delete_context(ctx); }
};
using context_ptr = std::unique_ptr<gl_context, context_deleter>;

// Without the vertex-submission module (which a driver creates) the context
// would stay "inside glBegin/glEnd"; set the mode that module sets.
inline context_ptr make_context(const gl_visual_config &vis, gl_context *share = nullptr,
                                const gl_driver_hooks &hooks = default_hooks()) {
  context_ptr ctx(_vorn_create_desktop_context(&vis, share, &hooks, nullptr));
  if (ctx)
    ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  return ctx;
}

// A window-system framebuffer; the test's reference is dropped by the
// deleter, the context's own references by the context.
struct framebuffer_deleter {
  void operator()(gl_framebuffer_record *fb) const {
    gl_framebuffer_record *ref = fb;
    _vorn_reference_framebuffer(&ref, nullptr);
  }
};
using framebuffer_ptr = std::unique_ptr<gl_framebuffer_record, framebuffer_deleter>;

inline framebuffer_ptr make_window(const gl_visual_config &vis, GLuint width = 0, GLuint height = 0) {
  gl_framebuffer_record *fb = _vorn_create_framebuffer(&vis);
  fb->Width = width;
  fb->Height = height;
  return framebuffer_ptr(fb);
}

// Leaves the calling thread with no current context after each test.
class CoreTest : public ::testing::Test {
 protected:
  void TearDown() override { _vorn_set_current_context(nullptr, nullptr, nullptr); }
};

}  // namespace core_test

#endif

// A current desktop context with a window framebuffer, the vertex-submission
// module and a draw hook that records what each call receives.
#ifndef VORN_TESTS_VBO_DRAW_FIXTURE_H
#define VORN_TESTS_VBO_DRAW_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "../main/core_fixture.h"
#include "../main/state_test_context.h"
#include "main/enable.h"
#include "main/framebuffer.h"
#include "vbo/vbo.h"

// Gives draw tests a current context with a 64 by 64 window and a hook that stores each draw call
// instead of rendering it. Setup installs the hook before making the context current and empties
// the record last, so a test starts with no draws. Tests then issue commands and read the record.
struct recorded_draw {
  std::vector<vbo_prim> prims;
  bool indexed = false;
  vbo_index_buffer ib{};
  bool bounds_valid = false;
  GLuint min = 0, max = 0;
  // Only the pointers are kept, so the array states they refer to must still exist and be
  // unchanged when a test reads them.
  std::vector<const gl_client_array_state *> inputs;
};

class DrawTest : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    ASSERT_TRUE(vbo_context_create(ctx));
    vbo_set_draw_hook(ctx, record);
    gl_visual_config vis{};
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    window_ = core_test::make_window(vis, 64, 64);
    ASSERT_TRUE(_vorn_set_current_context(ctx, window_.get(), window_.get()));
    ctx->Driver.ExecFlushFlags = 0;
    draws().clear();
  }
  void TearDown() override {
    // The vertex module goes before the context it belongs to, and the window last, because the
    // context has it as its current framebuffer.
    vbo_context_destroy(ctx);
    StateTestContext::TearDown();
    window_.reset();
  }

  static std::vector<recorded_draw> &draws() {
    static std::vector<recorded_draw> d;
    return d;
  }

  static void record(gl_context *, const gl_client_array_state *const *arrays, const vbo_prim *prims, GLuint n,
                     const vbo_index_buffer *ib, GLboolean valid, GLuint min, GLuint max) {
    recorded_draw d;
    d.prims.assign(prims, prims + n);
    d.indexed = ib != nullptr;
    if (ib)
      d.ib = *ib;
    d.bounds_valid = valid;
    d.min = min;
    d.max = max;
    d.inputs.assign(arrays, arrays + VBO_DRAW_INPUTS);
    draws().push_back(d);
  }

  core_test::framebuffer_ptr window_;
};

#endif

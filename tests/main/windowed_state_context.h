// A current desktop context (StateTestContext) drawing to a 64x64 window,
// with every state group pending and validated once.
#ifndef VORN_TESTS_MAIN_WINDOWED_STATE_CONTEXT_H
#define VORN_TESTS_MAIN_WINDOWED_STATE_CONTEXT_H

#include "main/core_fixture.h"
#include "main/state.h"
#include "main/state_test_context.h"

class WindowedStateContext : public StateTestContext {
 protected:
  // Runs before the first validation, for flags it must see.
  virtual void configure() {}

  void SetUp() override {
    StateTestContext::SetUp();
    gl_visual_config vis{};
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    window_ = core_test::make_window(vis, 64, 64);
    ASSERT_TRUE(_vorn_set_current_context(ctx, window_.get(), window_.get()));
    configure();
    ctx->NewState = _NEW_ALL;
    _vorn_validate_derived_state(ctx);
  }
  void TearDown() override {
    StateTestContext::TearDown();
    window_.reset();
  }

  core_test::framebuffer_ptr window_;
};

#endif

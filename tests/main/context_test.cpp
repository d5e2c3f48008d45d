// Context creation, make-current and destruction.
#include <gtest/gtest.h>

#include "main/context.h"
#include "main/errors.h"

namespace {

gl_visual_config rgba_depth_visual() {
  gl_visual_config vis{};
  EXPECT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
  return vis;
}

TEST(Context, DesktopContextIsCreatedAndDestroyed) {
  gl_driver_hooks hooks;
  _vorn_init_driver_hooks(&hooks);
  const gl_visual_config vis = rgba_depth_visual();
  gl_context *ctx = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->API, API_OPENGL);
  EXPECT_NE(ctx->Exec, nullptr);
  EXPECT_NE(ctx->Save, nullptr);
  EXPECT_EQ(ctx->CurrentDispatch, ctx->Exec);
  EXPECT_EQ(ctx->Shared->RefCount, 1);
  _vorn_delete_context(ctx);
}

}  // namespace

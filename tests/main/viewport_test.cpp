// glViewport, glDepthRange and the window map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "main/matrix_math.h"
#include "main/state_modules.h"
#include "main/state_test_context.h"
#include "main/viewport.h"

namespace {

// The call counters let a test tell a hook that wasn't called from one called with zeros.
struct HookLog {
  int viewport_calls = 0, depth_calls = 0;
  GLint x = 0, y = 0;
  GLsizei w = 0, h = 0;
  double n = 0, f = 0;
};
// The driver hooks are plain function pointers without a user argument, so what they record has to
// live in a global. SetUp() clears it for each test.
HookLog hook_log;

void record_viewport(gl_context *, GLint x, GLint y, GLsizei w, GLsizei h) {
  hook_log.viewport_calls++;
  hook_log.x = x, hook_log.y = y, hook_log.w = w, hook_log.h = h;
}

void record_depth_range(gl_context *, GLclampd n, GLclampd f) {
  hook_log.depth_calls++;
  hook_log.n = n, hook_log.f = f;
}

// Puts the recording hooks into a current context and reads the window map back as numbers, so
// tests can check the stored state, the driver call and the resulting transform against each
// other.
class Viewport : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // A fatal failure in the base SetUp() returns only to here, so without this check the hook
    // assignments could go through a null context.
    if (!ctx)
      return;
    ctx->Driver.Viewport = record_viewport;
    ctx->Driver.DepthRange = record_depth_range;
    hook_log = HookLog{};
  }
  const float *map() { return ctx->Viewport.WindowMap->m; }

  // Window coordinates of an NDC point through the window map.
  void window(float nx, float ny, float nz, float out[3]) {
    // Only the diagonal and the last column are used, since the map scales and translates without
    // rotating. For x = 10 and width 640 the scale is 320 and the offset 330, which takes -1 to 10
    // and 1 to 650.
    out[0] = nx * map()[0] + map()[12];
    out[1] = ny * map()[5] + map()[13];
    out[2] = nz * map()[10] + map()[14];
  }
};

TEST_F(Viewport, InitialState) {
  const gl_viewport_state &v = ctx->Viewport;
  EXPECT_EQ(v.X, 0);
  EXPECT_EQ(v.Y, 0);
  EXPECT_EQ(v.Width, 0);
  EXPECT_EQ(v.Height, 0);
  EXPECT_EQ(v.Near, 0.0F);
  EXPECT_EQ(v.Far, 1.0F);
  EXPECT_EQ(v.WindowMap->inv, nullptr);
  EXPECT_EQ(v.WindowMap->type, MATRIX_3D_NO_ROT);
  // The default depth range 0 to 1 over a depth maximum of 65535 gives scale and offset 32767.5
  // each, so NDC depth -1 lands on 0 and 1 on 65535.
  EXPECT_FLOAT_EQ(map()[10], 65535.0F / 2);
  EXPECT_FLOAT_EQ(map()[14], 65535.0F / 2);
}

TEST_F(Viewport, StoresClampedSizeAndRebuildsTheMap) {
  // Width and height are each limited to 16384 without raising an error, so 20000 by 17000 is
  // stored as 16384 by 16384. The origin is kept as given.
  struct Case {
    GLint x, y;
    GLsizei w, h;
    GLint want_w, want_h;
  } cases[] = {
      {10, 20, 640, 480, 640, 480},
      {0, 0, 20000, 17000, 16384, 16384},
      {-30, -40, 100, 50, 100, 50},  // negative origins are accepted
      {5, 5, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    ctx->NewState = 0;
    flushes = 0;
    hook_log = HookLog{};
    expect_error(GL_NO_ERROR, "", [&] { _vorn_Viewport(c.x, c.y, c.w, c.h); });
    const gl_viewport_state &v = ctx->Viewport;
    EXPECT_EQ(v.X, c.x);
    EXPECT_EQ(v.Y, c.y);
    EXPECT_EQ(v.Width, c.want_w);
    EXPECT_EQ(v.Height, c.want_h);
    EXPECT_EQ(ctx->NewState, _NEW_VIEWPORT);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(hook_log.viewport_calls, 1);
    EXPECT_EQ(hook_log.x, c.x);
    // The driver gets the clamped size, unlike glDepthRange, whose hook sees the caller's values.
    EXPECT_EQ(hook_log.w, c.want_w);
    EXPECT_EQ(hook_log.h, c.want_h);
    float lo[3], hi[3];
    window(-1, -1, -1, lo);
    window(1, 1, 1, hi);
    EXPECT_FLOAT_EQ(lo[0], float(c.x));
    EXPECT_FLOAT_EQ(lo[1], float(c.y));
    EXPECT_FLOAT_EQ(hi[0], float(c.x + c.want_w));
    EXPECT_FLOAT_EQ(hi[1], float(c.y + c.want_h));
    // Expected for each case, including the 0 by 0 one whose x and y scales are zero: the flags
    // don't depend on the numbers in the matrix.
    EXPECT_EQ(ctx->Viewport.WindowMap->flags, MATRIX_BIT_GENERAL_SCALE | MATRIX_BIT_TRANSLATION);
  }
}

TEST_F(Viewport, NegativeSizeIsRefused) {
  // Stores a valid viewport first, so that the refused calls have non-default values they could
  // wrongly overwrite.
  _vorn_Viewport(1, 2, 3, 4);
  ctx->NewState = 0;
  hook_log = HookLog{};
  const std::vector<float> before(map(), map() + 16);
  expect_error(GL_INVALID_VALUE, "glViewport(0, 0, -1, 10)", [] { _vorn_Viewport(0, 0, -1, 10); });
  expect_error(GL_INVALID_VALUE, "glViewport(7, -8, 10, -2)", [] { _vorn_Viewport(7, -8, 10, -2); });
  EXPECT_EQ(ctx->Viewport.X, 1);
  EXPECT_EQ(ctx->Viewport.Width, 3);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(hook_log.viewport_calls, 0);
  EXPECT_EQ(std::vector<float>(map(), map() + 16), before);
}

TEST_F(Viewport, DepthRangeClampsButTellsTheDriverWhatWasAsked) {
  // The first row clamps to 0 and 1, which the context already holds, and must still mark state
  // and call the driver: the check for unchanged values looks at the arguments before clamping.
  // Near may exceed far, and NaN is stored as 0.
  struct Case {
    double n, f;
    float want_n, want_f;
  } cases[] = {
      {-1, 2, 0, 1}, {0.25, 0.75, 0.25F, 0.75F}, {1, 0, 1, 0}, {NAN, 0.5, 0, 0.5F}, {0.5, NAN, 0.5F, 0},
  };
  for (const Case &c : cases) {
    ctx->NewState = 0;
    flushes = 0;
    hook_log = HookLog{};
    expect_error(GL_NO_ERROR, "", [&] { _vorn_DepthRange(c.n, c.f); });
    EXPECT_EQ(ctx->Viewport.Near, c.want_n);
    EXPECT_EQ(ctx->Viewport.Far, c.want_f);
    EXPECT_EQ(ctx->NewState, _NEW_VIEWPORT);
    EXPECT_EQ(flushes, 1);
    ASSERT_EQ(hook_log.depth_calls, 1);
    // NaN compares unequal to itself, so the rows with NaN need the isnan() branch to confirm that
    // it reached the hook unclamped.
    EXPECT_TRUE(hook_log.n == c.n || (std::isnan(c.n) && std::isnan(hook_log.n)));
    EXPECT_TRUE(hook_log.f == c.f || (std::isnan(c.f) && std::isnan(hook_log.f)));
    float lo[3], hi[3];
    window(-1, -1, -1, lo);
    window(1, 1, 1, hi);
    // For 0.25 to 0.75 the scale is 16383.75 and the offset 32767.5, so depth -1 gives 16383.75,
    // or 0.25 * 65535. The tolerance absorbs float rounding in the map.
    EXPECT_NEAR(lo[2], c.want_n * 65535.0F, 0.01);
    EXPECT_NEAR(hi[2], c.want_f * 65535.0F, 0.01);
    _vorn_DepthRange(0, 1);  // back to the start for the next case
  }
}

TEST_F(Viewport, DepthRangeWithStoredValuesDoesNothing) {
  _vorn_DepthRange(0.25, 0.5);
  ctx->NewState = 0;
  hook_log = HookLog{};
  flushes = 0;
  // 0.25 and 0.5 are exact in float, so both the double and the float entry point compare equal to
  // what was stored.
  _vorn_DepthRange(0.25, 0.5);
  _vorn_DepthRangef(0.25F, 0.5F);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(hook_log.depth_calls, 0);
  EXPECT_EQ(flushes, 2);  // the flush comes before the comparison
  _vorn_DepthRangef(0.5F, 0.75F);
  EXPECT_EQ(ctx->Viewport.Near, 0.5F);
  EXPECT_EQ(hook_log.depth_calls, 1);
  EXPECT_EQ(hook_log.f, 0.75);
}

TEST_F(Viewport, InsideBeginEnd) {
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_Viewport(1, 2, 3, 4); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_DepthRange(0.5, 0.6); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_DepthRangef(0.5, 0.6); });
  EXPECT_EQ(ctx->Viewport.Width, 0);
  EXPECT_EQ(ctx->Viewport.Near, 0.0F);
  EXPECT_EQ(hook_log.viewport_calls + hook_log.depth_calls, 0);
  // The begin/end check comes before the flush, so a refused call must not flush either.
  EXPECT_EQ(flushes, 0);

  // The store routine itself does neither check nor flush.
  _vorn_store_viewport(ctx, 1, 2, 3, 4);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(ctx->Viewport.Width, 3);
  EXPECT_EQ(flushes, 0);
  end_primitive();
}

// The map scales depth by the draw framebuffer's depth maximum.
TEST_F(Viewport, DepthScaleFollowsTheDrawFramebuffer) {
  gl_framebuffer_record fb{};
  fb.DepthMaxFloat = 16777215.0F;
  ctx->DrawBuffer = &fb;
  _vorn_Viewport(0, 0, 100, 100);
  float hi[3];
  window(1, 1, 1, hi);
  EXPECT_FLOAT_EQ(hi[2], 16777215.0F);
  // Another depth resolution: validation rederives the framebuffer's depth
  // range and rescales without a viewport call.
  fb.Visual.depthBits = 8;
  // Assigned rather than or-ed in, so that only the buffer change is pending and the new depth
  // scale can't come from a pending viewport flag.
  ctx->NewState = _NEW_BUFFERS;
  _vorn_validate_derived_state(ctx);
  window(1, 1, 1, hi);
  EXPECT_FLOAT_EQ(hi[2], 255.0F);
  EXPECT_FLOAT_EQ(hi[0], 100.0F);
  // fb is a local, so the context must let go of it before the test returns and teardown runs.
  ctx->DrawBuffer = nullptr;
}

}  // namespace

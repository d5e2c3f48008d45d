// Viewport and depth range; the window map takes normalised device
// coordinates to window coordinates.
#include "main/viewport.h"

#include <algorithm>

#include "main/context.h"
#include "main/errors.h"
#include "main/matrix_math.h"
#include "main/mtypes.h"
#include "main/state_entry.h"

namespace {

// Depth resolution before any framebuffer is bound.
constexpr float kInitialDepthMax = 65535.0F;

float draw_depth_max(const gl_context *ctx) {
  return ctx->DrawBuffer ? ctx->DrawBuffer->DepthMaxFloat : kInitialDepthMax;
}

// A value below 0, or NaN, becomes 0.
float clamp01(double v) { return static_cast<float>(v > 0.0 ? std::min(v, 1.0) : 0.0); }

}  // namespace

// The record has to exist before the update call, which skips a missing one. The initial size is 0
// by 0.
void _vorn_init_viewport_state(gl_context *ctx) {
  gl_viewport_state &v = ctx->Viewport;
  v.X = v.Y = 0;
  v.Width = v.Height = 0;
  v.Near = 0.0F;
  v.Far = 1.0F;
  v.WindowMap = _vorn_matrix_new_record();
  _vorn_update_window_map(ctx, kInitialDepthMax);
}

// Clearing the pointer turns a later _vorn_update_window_map into a no-op instead of a write to
// freed memory.
void _vorn_free_viewport_state(gl_context *ctx) {
  _vorn_matrix_free_record(ctx->Viewport.WindowMap);
  ctx->Viewport.WindowMap = nullptr;
}

void _vorn_update_window_map(gl_context *ctx, float depth_max) {
  gl_viewport_state &v = ctx->Viewport;
  if (v.WindowMap && v.WindowMap->m)
    _vorn_matrix_viewport(v.WindowMap, v.X, v.Y, v.Width, v.Height, v.Near, v.Far, depth_max);
}

void _vorn_store_viewport(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height) {
  // Rejected before any field changes, so a bad call leaves the old viewport whole.
  if (width < 0 || height < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glViewport(%d, %d, %d, %d)", x, y, width, height);
    return;
  }
  gl_viewport_state &v = ctx->Viewport;
  v.X = x;
  v.Y = y;
  // Oversized dimensions are cut down without an error, while the origin is kept as given. With a
  // limit of 4096, a width of 5000 is stored as 4096.
  v.Width = std::min<GLint>(width, ctx->Const.MaxViewportWidth);
  v.Height = std::min<GLint>(height, ctx->Const.MaxViewportHeight);
  ctx->NewState |= _NEW_VIEWPORT;
  _vorn_update_window_map(ctx, draw_depth_max(ctx));
  if (ctx->Driver.Viewport)
    ctx->Driver.Viewport(ctx, x, y, v.Width, v.Height);
}

void _vorn_Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Has to come before the state change, so that vertices already stored are drawn with the old
  // viewport.
  _vorn_flush_stored_vertices(ctx);
  _vorn_store_viewport(ctx, x, y, width, height);
}

void _vorn_DepthRange(GLdouble nearval, GLdouble farval) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  gl_viewport_state &v = ctx->Viewport;
  // Compares against the stored, clamped floats. A repeated (0, 2) is not seen as unchanged,
  // because Far was stored as 1, and simply goes through the update again.
  if (static_cast<double>(v.Near) == nearval && static_cast<double>(v.Far) == farval)
    return;
  // Each end is clamped on its own and the order is kept, so (1, 0) gives a reversed range.
  v.Near = clamp01(nearval);
  v.Far = clamp01(farval);
  ctx->NewState |= _NEW_VIEWPORT;
  _vorn_update_window_map(ctx, draw_depth_max(ctx));
  if (ctx->Driver.DepthRange)
    ctx->Driver.DepthRange(ctx, nearval, farval);
}

void _vorn_DepthRangef(GLfloat nearval, GLfloat farval) {
  // Widening float to double is exact, so repeating an in-range call matches the stored values and
  // returns early.
  _vorn_DepthRange(static_cast<double>(nearval), static_cast<double>(farval));
}

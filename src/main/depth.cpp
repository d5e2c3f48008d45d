// Depth-test state. Setters skip calls that change nothing, flush buffered
// vertices, raise _NEW_DEPTH and tell the driver.
#include "main/depth.h"

#include <algorithm>

#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/state_entry.h"

namespace {

// Must run before the new value is stored, so that vertices already buffered are drawn with the
// old depth state.
void begin_depth_change(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_DEPTH;
}

}  // namespace

// Stores the starting values directly, with no flush, no dirty bit and no driver call.
void _vorn_init_depth_state(gl_context *ctx) {
  gl_depthbuffer_state &d = ctx->Depth;
  d.Func = GL_LESS;
  d.Clear = 1.0;
  d.Test = 0;
  d.Mask = 1;
  d.BoundsTest = 0;
  d.BoundsMin = d.BoundsMax = 0.0f;
}

void _vorn_DepthFunc(GLenum func) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The eight comparison functions are consecutive values from GL_NEVER to GL_ALWAYS, so a range
  // test is enough.
  if (func < GL_NEVER || func > GL_ALWAYS) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDepth.Func");
    return;
  }
  if (ctx->Depth.Func == func)
    return;
  begin_depth_change(ctx);
  ctx->Depth.Func = func;
  if (ctx->Driver.DepthFunc)
    ctx->Driver.DepthFunc(ctx, func);
}

// The byte is kept as given, not reduced to 0 or 1.
void _vorn_DepthMask(GLboolean flag) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Raw bytes are compared, so going from 1 to 2 counts as a change although both enable writing.
  if (ctx->Depth.Mask == flag)
    return;
  begin_depth_change(ctx);
  ctx->Depth.Mask = flag;
  if (ctx->Driver.DepthMask)
    ctx->Driver.DepthMask(ctx, flag);
}

void _vorn_ClearDepth(GLclampd depth) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Clamping comes before the comparison: 1.5 becomes 1.0, and if 1.0 is already set nothing is
  // flushed.
  depth = std::clamp(depth, 0.0, 1.0);
  if (ctx->Depth.Clear == depth)
    return;
  begin_depth_change(ctx);
  ctx->Depth.Clear = depth;
  if (ctx->Driver.ClearDepth)
    ctx->Driver.ClearDepth(ctx, depth);
}

void _vorn_ClearDepthf(GLclampf depth) { _vorn_ClearDepth(static_cast<GLclampd>(depth)); }

void _vorn_DepthBoundsEXT(GLclampd zmin, GLclampd zmax) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The order is tested on the values as given. The pair 2.0 and 1.5 is an error, although both
  // would clamp to 1.0.
  if (zmin > zmax) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDepthBoundsEXT(zmin > zmax)");
    return;
  }
  zmin = std::clamp(zmin, 0.0, 1.0);
  zmax = std::clamp(zmax, 0.0, 1.0);
  if (static_cast<double>(ctx->Depth.BoundsMin) == zmin && static_cast<double>(ctx->Depth.BoundsMax) == zmax)
    return;
  // No driver hook is called for the bounds; the change is announced through _NEW_DEPTH alone.
  begin_depth_change(ctx);
  ctx->Depth.BoundsMin = static_cast<float>(zmin);
  ctx->Depth.BoundsMax = static_cast<float>(zmax);
}

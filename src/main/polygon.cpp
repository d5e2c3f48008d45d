// Polygon rasterisation state. Changes flush buffered vertices and raise
// _NEW_POLYGON (the stipple _NEW_POLYGONSTIPPLE); unchanged values do
// nothing except for the stipple, which is always reloaded.
#include "main/polygon.h"

#include <cstring>

#include "main/bufferobj.h"
#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/pack.h"
#include "main/state_entry.h"

namespace {

// Entry points for polygon state that share one sequence: get the context through this helper,
// validate the enums, compare with the stored value, call begin_change, store, and then call the
// driver hook if there is one. A null from this helper means the Begin/End check failed and the
// caller must return without touching state. The stipple takes a path of its own, being unpacked
// from or packed to client memory or a buffer object through a map and unmap pair.
gl_context *entry_context() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  return _vorn_check_outside_begin_end(ctx) ? ctx : nullptr;
}

// Must run before the field is written, so that vertices already buffered are flushed while the
// old value is still in place.
void begin_change(gl_context *ctx, GLbitfield bit) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= bit;
}

}  // namespace

void _vorn_init_polygon_state(gl_context *ctx) {
  gl_polygon_state &p = ctx->Polygon;
  p = gl_polygon_state{};
  p.FrontFace = GL_CCW;
  p.FrontMode = GL_FILL;
  p.BackMode = GL_FILL;
  p.CullFaceMode = GL_BACK;
  // With every bit set the initial pattern lets all pixels through.
  memset(ctx->PolygonStipple, 0xFF, sizeof ctx->PolygonStipple);
}

void _vorn_CullFace(GLenum mode) {
  gl_context *ctx = entry_context();
  if (!ctx)
    return;
  if (mode != GL_FRONT && mode != GL_BACK && mode != GL_FRONT_AND_BACK) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glCullFace");
    return;
  }
  if (ctx->Polygon.CullFaceMode == mode)
    return;
  begin_change(ctx, _NEW_POLYGON);
  ctx->Polygon.CullFaceMode = mode;
  if (ctx->Driver.CullFace)
    ctx->Driver.CullFace(ctx, mode);
}

void _vorn_FrontFace(GLenum mode) {
  gl_context *ctx = entry_context();
  if (!ctx)
    return;
  if (mode != GL_CW && mode != GL_CCW) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFrontFace");
    return;
  }
  if (ctx->Polygon.FrontFace == mode)
    return;
  begin_change(ctx, _NEW_POLYGON);
  // FrontBit repeats FrontFace as a flag, 1 for GL_CW and 0 for GL_CCW, so the two must be written
  // together.
  ctx->Polygon.FrontBit = mode == GL_CW;
  ctx->Polygon.FrontFace = mode;
  if (ctx->Driver.FrontFace)
    ctx->Driver.FrontFace(ctx, mode);
}

void _vorn_PolygonMode(GLenum face, GLenum mode) {
  gl_context *ctx = entry_context();
  if (!ctx)
    return;
  // The mode is checked before the face, so when both are bad the error names the mode.
  if (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glPolygonMode(mode)");
    return;
  }
  gl_polygon_state &p = ctx->Polygon;
  const bool front = face == GL_FRONT || face == GL_FRONT_AND_BACK;
  const bool back = face == GL_BACK || face == GL_FRONT_AND_BACK;
  if (!front && !back) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glPolygonMode(face)");
    return;
  }
  // Only the faces being set are compared. With front GL_LINE and back GL_FILL, setting GL_FRONT
  // to GL_LINE returns here, while GL_FRONT_AND_BACK to GL_LINE goes on because the back differs.
  if ((!front || p.FrontMode == mode) && (!back || p.BackMode == mode))
    return;
  begin_change(ctx, _NEW_POLYGON);
  if (front)
    p.FrontMode = mode;
  if (back)
    p.BackMode = mode;
  // The bit depends on both faces after the update: returning the front to GL_FILL must not clear
  // it while the back is still GL_LINE.
  if (p.FrontMode != GL_FILL || p.BackMode != GL_FILL)
    ctx->RasterFeatures |= RASTER_TRI_UNFILLED;
  else
    ctx->RasterFeatures &= ~RASTER_TRI_UNFILLED;
  if (ctx->Driver.PolygonMode)
    ctx->Driver.PolygonMode(ctx, face, mode);
}

void _vorn_PolygonOffset(GLfloat factor, GLfloat units) {
  gl_context *ctx = entry_context();
  if (!ctx)
    return;
  gl_polygon_state &p = ctx->Polygon;
  if (p.OffsetFactor == factor && p.OffsetUnits == units)
    return;
  begin_change(ctx, _NEW_POLYGON);
  p.OffsetFactor = factor;
  p.OffsetUnits = units;
  if (ctx->Driver.PolygonOffset)
    ctx->Driver.PolygonOffset(ctx, factor, units);
}

void _vorn_PolygonOffsetEXT(GLfloat factor, GLfloat bias) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Without a draw framebuffer there is no depth range to scale by.
  const float depth_max = ctx->DrawBuffer ? ctx->DrawBuffer->DepthMaxFloat : 1.0f;
  // The bias is a fraction of the depth range and is turned into depth units: 0.001 with a
  // DepthMaxFloat of 65535 gives 65.535. The Begin/End check and the test for unchanged values are
  // left to _vorn_PolygonOffset.
  _vorn_PolygonOffset(factor, bias * depth_max);
}

void _vorn_unpack_polygon_stipple_pattern(gl_context *ctx, const GLubyte *pattern) {
  const void *src = _vorn_map_validate_unpack_pbo(ctx, 2, &ctx->Unpack, 32, 32, 1, GL_COLOR_INDEX, GL_BITMAP, pattern,
                                                  "glPolygonStipple");
  // Nothing was mapped when this is null, so the return also skips the unmap; the stored pattern
  // has not been touched yet.
  if (!src)
    return;
  _vorn_unpack_polygon_stipple_image(static_cast<const GLubyte *>(src), ctx->PolygonStipple, &ctx->Unpack);
  _vorn_unmap_unpack_pbo(ctx, &ctx->Unpack);
}

void _vorn_PolygonStipple(const GLubyte *pattern) {
  gl_context *ctx = entry_context();
  if (!ctx)
    return;
  // The change is announced before unpacking because the unpack writes straight into
  // PolygonStipple. The flush and the dirty bit therefore happen even when the pattern is then
  // refused.
  begin_change(ctx, _NEW_POLYGONSTIPPLE);
  _vorn_unpack_polygon_stipple_pattern(ctx, pattern);
  if (ctx->Driver.PolygonStipple)
    ctx->Driver.PolygonStipple(ctx, pattern);
}

// Only reads the stored pattern, so it neither flushes vertices nor raises a state bit. The Pack
// record governs the layout written to dest.
void _vorn_GetPolygonStipple(GLubyte *dest) {
  gl_context *ctx = entry_context();
  if (!ctx)
    return;
  void *dst = _vorn_map_validate_pack_pbo(ctx, 2, &ctx->Pack, 32, 32, 1, GL_COLOR_INDEX, GL_BITMAP, dest,
                                          "glGetPolygonStipple");
  if (!dst)
    return;
  _vorn_pack_polygon_stipple_image(ctx->PolygonStipple, static_cast<GLubyte *>(dst), &ctx->Pack);
  _vorn_unmap_pack_pbo(ctx, &ctx->Pack);
}

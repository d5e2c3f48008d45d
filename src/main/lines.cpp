// Line state. The width is kept as given; drivers clamp it to their range.
#include "main/lines.h"

#include <algorithm>

#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/state_entry.h"

// Holds the line width and stipple in ctx->Line and hands changes to the driver hooks where these
// are set. Both setters return early when nothing changes; otherwise they flush stored vertices
// before storing, so that those are still drawn with the old line state.
void _vorn_init_line_state(gl_context *ctx) {
  gl_line_state &l = ctx->Line;
  l = gl_line_state{};
  l.StipplePattern = 0xFFFF;
  l.StippleFactor = 1;
  l.Width = 1.0f;
}

void _vorn_LineWidth(GLfloat width) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Negated so that a NaN width is rejected too.
  if (!(width > 0.0f)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glLineWidth");
    return;
  }
  if (ctx->Line.Width == width)
    return;
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_LINE;
  ctx->Line.Width = width;
  if (ctx->Driver.LineWidth)
    ctx->Driver.LineWidth(ctx, width);
}

void _vorn_LineStipple(GLint factor, GLushort pattern) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Clamped before the comparison, so a factor of 0 counts as 1 and 300 as 256.
  factor = std::clamp(factor, 1, 256);
  if (ctx->Line.StippleFactor == factor && ctx->Line.StipplePattern == pattern)
    return;
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_LINE;
  ctx->Line.StippleFactor = factor;
  ctx->Line.StipplePattern = pattern;
  if (ctx->Driver.LineStipple)
    ctx->Driver.LineStipple(ctx, factor, pattern);
}

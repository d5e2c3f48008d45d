// Aliased lines: the instances of the Bresenham template, wide lines as
// repeated spans, the line chooser and the specular-add wrapper.
#include <cmath>
#include <cstring>

#include "main/points.h"
#include "swrast/s_linetemp.h"
#include "swrast/s_primitive.h"
#include "swrast/swrast.h"

using namespace sw_line;

// Without LINE_Z and LINE_STYLED the template steps no depth and ignores width and stipple, so
// this suits only state where none of them matters.
void _swrast_line_simple(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  rasterize_line<0>(ctx, v0, v1);
}

void _swrast_line_rgba(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  rasterize_line<LINE_Z | LINE_STYLED>(ctx, v0, v1);
}

void _swrast_line_general(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  rasterize_line<LINE_Z | LINE_ATTRIBS | LINE_STYLED>(ctx, v0, v1);
}

int32_t _swrast_line_drawn_width(const gl_context *ctx) {
  const float width = sw_prim::clamp_size(ctx->Line.Width, ctx->Const.MinLineWidth, ctx->Const.MaxLineWidth);
  return _vorn_aliased_size(width);
}

// Expects the span on the lowest row (leftmost column) of the wide line, where rasterize_line has
// already moved it. For w = 3 the shift is 1, so the passes cover offsets -1, 0 and +1. The
// coordinates are left w - 1 further along, which is harmless because the template rewrites them
// for each span.
void _swrast_line_wide(gl_context *ctx, sw_span *span, bool x_major, int32_t w) {
  sw_span_arrays *a = span->arrays;
  GLint *minor = x_major ? a->ys : a->xs;
  const GLuint n = span->end;
  // Every pass starts from the line's own stipple mask: what the depth or
  // stencil test of one row removed says nothing about the next row.
  GLubyte mask[SW_MAX_SPAN];
  const bool masked = span->array_flags & SW_MASK;
  if (masked)
    memcpy(mask, a->live, n);
  for (int32_t pass = 0; pass < w; pass++) {
    if (pass)
      for (GLuint i = 0; i < n; i++)
        minor[i] += 1;
    if (masked && pass)
      memcpy(a->live, mask, n);
    // Restored with the mask, so a pass that shortened the span cannot shorten the next row.
    span->end = n;
    _swrast_run_span_pipeline(ctx, span);
  }
}

void _swrast_line_add_specular(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  const sw_setup_vertex *vs[2] = {v0, v1};
  sw_prim::specular_added<2> added(vs);
  ctx->swrast_context->plain_line_fn(ctx, v0, v1);
}

void _swrast_pick_line_func(gl_context *ctx) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  sw_line_func &fn = sw->draw_line_fn;
  if (ctx->RenderMode != GL_RENDER) {
    fn = ctx->RenderMode == GL_FEEDBACK ? _swrast_line_feedback_mode : _swrast_line_select_mode;
    return;
  }
  // The anti-aliased chooser takes over entirely here; nothing below runs for smooth lines.
  if (ctx->Line.SmoothFlag) {
    _swrast_pick_aa_line_func(ctx);
    return;
  }
  if (sw_prim::needs_attributes(ctx)) {
    fn = _swrast_line_general;
    return;
  }
  const float width = ctx->Line.Width;
  // A NaN width counts as one pixel, matching the template, whose Width > 1.0f test is false for
  // it. A width of 0.5 takes the rgba instance but still draws a single pass.
  const bool unit_width = width == 1.0f || std::isnan(width);
  fn = !ctx->Depth.Test && unit_width && !ctx->Line.StippleFlag ? _swrast_line_simple : _swrast_line_rgba;
}

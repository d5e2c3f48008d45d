// Render modes GL_FEEDBACK and GL_SELECT: primitives reported to the core's
// feedback buffer or selection hit record instead of rasterized.
#include <cstdint>
#include <initializer_list>

#include "main/feedback.h"
#include "swrast/swrast.h"

namespace {

// Stored while there is room; the count advances either way so
// glRenderMode can report the overflow.
void feedback_token(gl_context *ctx, GLfloat value) {
  gl_feedback_state &f = ctx->Feedback;
  if (f.Count < f.BufferSize)
    f.Buffer[f.Count] = value;
  // Stops at the maximum, because wrapping to zero would hide the overflow and store over the
  // start of the buffer. With room for 2 values, three tokens leave the count at 3.
  if (f.Count != UINT32_MAX)
    f.Count++;
}

// Setup vertices carry depth in the buffer's units; the division brings it to 0 to 1. With a
// DepthMaxFloat of 65535, 32767.5 becomes 0.5.
float window_depth(gl_context *ctx, const sw_setup_vertex *v) {
  return v->attrib[FRAG_ATTRIB_WPOS][2] / ctx->DrawBuffer->DepthMaxFloat;
}

// Flat shading reports the provoking vertex's colour for every vertex.
const sw_setup_vertex *color_vertex(gl_context *ctx, const sw_setup_vertex *v, const sw_setup_vertex *provoking) {
  return ctx->Light.ShadeModel == GL_SMOOTH ? v : provoking;
}

}  // namespace

void _swrast_emit_feedback_vertex(gl_context *ctx, const sw_setup_vertex *pos, const sw_setup_vertex *color) {
  const float *w = pos->attrib[FRAG_ATTRIB_WPOS];
  // Only the depth is rescaled; x, y and w pass through unchanged.
  const GLfloat win[4] = {w[0], w[1], window_depth(ctx, pos), w[3]};
  _vorn_write_feedback_vertex(ctx, win, color->attrib[FRAG_ATTRIB_COL0], color->attrib[FRAG_ATTRIB_TEX0]);
}

void _swrast_point_feedback_mode(gl_context *ctx, const sw_setup_vertex *v) {
  feedback_token(ctx, GLfloat(GL_POINT_TOKEN));
  _swrast_emit_feedback_vertex(ctx, v, v);
}

void _swrast_line_feedback_mode(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  // From a count of zero, three segments report the reset token once and then the plain line token
  // twice, because the count advances after each.
  feedback_token(ctx, GLfloat(sw->stipple_count == 0 ? GL_LINE_RESET_TOKEN : GL_LINE_TOKEN));
  // The second vertex is the provoking one, so it always supplies its own colour.
  _swrast_emit_feedback_vertex(ctx, v0, color_vertex(ctx, v0, v1));
  _swrast_emit_feedback_vertex(ctx, v1, v1);
  sw->stipple_count++;
}

void _swrast_triangle_feedback_mode(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                    const sw_setup_vertex *v2) {
  // Tested before any token is written, so a culled triangle leaves nothing behind in the buffer.
  if (_swrast_triangle_is_culled(ctx, v0, v1, v2))
    return;
  feedback_token(ctx, GLfloat(GL_POLYGON_TOKEN));
  // The vertex count follows the polygon token, telling the reader how many vertices to expect.
  feedback_token(ctx, 3.0f);
  _swrast_emit_feedback_vertex(ctx, v0, color_vertex(ctx, v0, v2));
  _swrast_emit_feedback_vertex(ctx, v1, color_vertex(ctx, v1, v2));
  _swrast_emit_feedback_vertex(ctx, v2, v2);
}

void _swrast_point_select_mode(gl_context *ctx, const sw_setup_vertex *v) {
  _vorn_select_update_hit_depth(ctx, window_depth(ctx, v));
}

// Depth varies linearly along the segment, so its two ends give the nearest and farthest values.
void _swrast_line_select_mode(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  _vorn_select_update_hit_depth(ctx, window_depth(ctx, v0));
  _vorn_select_update_hit_depth(ctx, window_depth(ctx, v1));
}

void _swrast_triangle_select_mode(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                  const sw_setup_vertex *v2) {
  // A culled triangle must not contribute to the hit depth.
  if (_swrast_triangle_is_culled(ctx, v0, v1, v2))
    return;
  for (const sw_setup_vertex *v : {v0, v1, v2})
    _vorn_select_update_hit_depth(ctx, window_depth(ctx, v));
}

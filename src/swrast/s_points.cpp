// Points: single pixels batched into one span, squares of explicit
// coordinates, anti-aliased discs with a coverage value per fragment, and
// sprites with generated texture coordinates.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "main/points.h"
#include "swrast/s_primitive.h"
#include "swrast/swrast.h"

using sw_prim::clamp_size;
using sw_tri::trunc_sat;

namespace {

bool size_from_vertex(const gl_context *ctx) { return _vorn_point_size_from_vertex(ctx); }

float clamped_point_size(const gl_context *ctx) {
  return clamp_size(ctx->Point.Size, ctx->Point.MinSize, ctx->Point.MaxSize);
}

// The size of a wide point, within the user's and the implementation's
// range.
float wide_point_size(const gl_context *ctx, const sw_setup_vertex *v, bool aliased) {
  const float size =
      clamp_size(size_from_vertex(ctx) ? v->point_size : ctx->Point.Size, ctx->Point.MinSize, ctx->Point.MaxSize);
  return aliased ? clamp_size(size, ctx->Const.MinPointSize, ctx->Const.MaxPointSize)
                 : clamp_size(size, ctx->Const.MinPointSizeAA, ctx->Const.MaxPointSizeAA);
}

bool position_finite(const sw_setup_vertex *v) { return std::isfinite(v->attrib[0][0] + v->attrib[0][1]); }

// The pixel square of an aliased wide point: odd sizes centred on the
// pixel the point is in, even sizes on the pixel corner nearest to it.
struct square {
  int64_t xmin, xmax, ymin, ymax;
};

square point_square(const sw_setup_vertex *v, float size) {
  const int32_t isize = _vorn_aliased_size(size);
  const float x = v->attrib[0][0], y = v->attrib[0][1];
  square s;
  if (isize & 1) {
    const float h = float(isize >> 1);
    s = {trunc_sat(x - h), trunc_sat(x + h), trunc_sat(y - h), trunc_sat(y + h)};
  } else {
    s.xmin = int64_t(trunc_sat(double(x) + 0.501)) - isize / 2;
    s.ymin = int64_t(trunc_sat(double(y) + 0.501)) - isize / 2;
    s.xmax = s.xmin + isize - 1;
    s.ymax = s.ymin + isize - 1;
  }
  return s;
}

// A sprite's square: the pixels whose centres lie within half its size of
// its centre, the right and top edges out (a sprite is not rounded to
// whole pixels).
square sprite_square(const sw_setup_vertex *v, float size) {
  const double x = v->attrib[0][0], y = v->attrib[0][1], h = double(size) / 2;
  auto first = [](double edge) { return int64_t(trunc_sat(std::ceil(edge - 0.5))); };
  return {first(x - h), first(x + h) - 1, first(y - h), first(y + h) - 1};
}

// Whether a pixel range can reach the drawing bounds at all; the walks
// below then stay within a point's size of the buffer.
bool touches_buffer(const gl_context *ctx, const square &s) {
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  return fb && s.xmax >= ctx->DrawBounds.XMin && s.xmin < ctx->DrawBounds.XMax && s.ymax >= ctx->DrawBounds.YMin &&
         s.ymin < ctx->DrawBounds.YMax;
}

bool needs_flush_before(const sw_rasterizer_context *sw) {
  const sw_span &b = sw->point_batch;
  if (b.end >= SW_MAX_SPAN)
    return true;
  return b.end &&
         ((sw->raster_ops & (RASTER_BLEND | RASTER_LOGICOP | RASTER_COLORMASK)) || b.back_facing != sw->prim_facing);
}

}  // namespace

void large_point(gl_context *ctx, const sw_setup_vertex *v) {
  if (!position_finite(v))
    return;
  square s = point_square(v, wide_point_size(ctx, v, true));
  if (!touches_buffer(ctx, s))
    return;
  // Only the part inside the drawing bounds is generated; a large square
  // goes out in several spans.
  s.xmin = std::max<int64_t>(s.xmin, ctx->DrawBounds.XMin),
  s.xmax = std::min<int64_t>(s.xmax, ctx->DrawBounds.XMax - 1);
  s.ymin = std::max<int64_t>(s.ymin, ctx->DrawBounds.YMin),
  s.ymax = std::min<int64_t>(s.ymax, ctx->DrawBounds.YMax - 1);
  sw_span span{};
  sw_prim::constant_span(ctx, v, &span);
  span.array_flags = SW_XY;
  sw_span_arrays *a = span.arrays;
  GLuint n = 0;
  for (int64_t y = s.ymin; y <= s.ymax; y++)
    for (int64_t x = s.xmin; x <= s.xmax; x++) {
      a->xs[n] = GLint(x);
      a->ys[n] = GLint(y);
      if (++n == SW_MAX_SPAN) {
        span.end = n;
        _swrast_run_span_pipeline(ctx, &span);
        n = 0;
      }
    }
  if (n) {
    span.end = n;
    _swrast_run_span_pipeline(ctx, &span);
  }
}

void _swrast_point_pixel(gl_context *ctx, const sw_setup_vertex *v) {
  if (!position_finite(v))
    return;
  sw_rasterizer_context *sw = ctx->swrast_context;
  if (needs_flush_before(sw))
    _swrast_flush_point_span(ctx);
  sw_span &b = sw->point_batch;
  b.interp_flags = 0;
  b.array_flags = SW_RGBA | SW_Z | SW_XY;
  b.array_attribs = sw->live_attrib_mask;
  b.attr_start[FRAG_ATTRIB_WPOS][3] = 1.0f;
  b.back_facing = sw->prim_facing;
  sw_span_arrays *a = b.arrays;
  const GLuint n = b.end;
  memcpy(static_cast<GLubyte *>(a->color) + 4 * size_t(n), v->color, 4);
  for (GLuint i = 0; i < sw->live_attrib_count; i++) {
    const GLuint at = sw->live_attribs[i];
    memcpy(a->attribs[at][n], v->attrib[at], sizeof(v->attrib[at]));
  }
  a->xs[n] = trunc_sat(v->attrib[0][0]);
  a->ys[n] = trunc_sat(v->attrib[0][1]);
  a->zs[n] = sw_tri::trunc_sat_unsigned(double(v->attrib[0][2]) + 0.5);
  b.end = n + 1;
}

void _swrast_point_smooth(gl_context *ctx, const sw_setup_vertex *v) {
  if (!position_finite(v))
    return;
  const float size = wide_point_size(ctx, v, false);
  const float x = v->attrib[0][0], y = v->attrib[0][1];
  const float r = size * 0.5f;
  const float rmin = r - 0.7071f, rmax = r + 0.7071f;
  const float rmin2 = rmin * rmin, rmax2 = rmax * rmax;
  const float scale = 1.0f / (rmax2 - rmin2);
  const square s = {trunc_sat(x - r), trunc_sat(x + r), trunc_sat(y - r), trunc_sat(y + r)};
  if (!touches_buffer(ctx, s))
    return;
  sw_span span{};
  sw_prim::constant_span(ctx, v, &span);
  sw_span_arrays *a = span.arrays;
  const GLuint count = GLuint(std::min<int64_t>(s.xmax - s.xmin + 1, SW_MAX_SPAN));
  for (int64_t row = s.ymin; row <= s.ymax; row++) {
    span.x = GLint(s.xmin);
    span.y = GLint(row);
    span.end = count;
    span.array_flags = SW_MASK | SW_COVERAGE;
    const float dy = float(row) + 0.5f - y;
    for (GLuint i = 0; i < count; i++) {
      const float dx = float(s.xmin + i) + 0.5f - x;
      const float d2 = dx * dx + dy * dy;
      if (d2 >= rmax2) {
        a->live[i] = 0;
        a->coverage[i] = 0.0f;
      } else {
        a->live[i] = 1;
        a->coverage[i] = d2 < rmin2 ? 1.0f : (rmin2 - d2) * scale + 1.0f;
      }
    }
    _swrast_run_span_pipeline(ctx, &span);
  }
}

void _swrast_point_sprite(gl_context *ctx, const sw_setup_vertex *v) {
  if (!position_finite(v))
    return;
  sw_rasterizer_context *sw = ctx->swrast_context;
  const float size = wide_point_size(ctx, v, true);
  const square s = sprite_square(v, size);
  if (s.xmax < s.xmin || s.ymax < s.ymin || !touches_buffer(ctx, s))
    return;
  sw_span span{};
  sw_prim::constant_span(ctx, v, &span);
  // The coordinates at the first column's and row's centres: a half plus
  // the centre's distance from the point over the size (t down from the
  // top for an upper-left origin).
  const float step = 1.0f / size;
  const bool lower_left = ctx->Point.SpriteOrigin == GL_LOWER_LEFT;
  const float tstep = lower_left ? step : -step;
  const float s0 = 0.5f + float((double(s.xmin) + 0.5 - double(v->attrib[0][0])) / double(size));
  const float dy = float((double(s.ymin) + 0.5 - double(v->attrib[0][1])) / double(size));
  float t = lower_left ? 0.5f + dy : 0.5f - dy;
  // Which attributes get generated coordinates, and their x and y steps.
  bool generated[FRAG_ATTRIB_MAX] = {};
  for (GLuint i = 0; i < sw->live_attrib_count; i++) {
    const GLuint a = sw->live_attribs[i];
    float *start = span.attr_start[a];
    if (a >= FRAG_ATTRIB_TEX0 && a <= FRAG_ATTRIB_TEX7 && ctx->Point.CoordReplace[a - FRAG_ATTRIB_TEX0]) {
      const GLenum rmode = ctx->Point.SpriteRMode;
      start[2] = rmode == GL_ZERO ? 0.0f : rmode == GL_S ? v->attrib[a][0] : v->attrib[a][2];
      start[3] = 1.0f;
    } else if (a == FRAG_ATTRIB_PNTC) {
      start[2] = 0.0f;
      start[3] = 1.0f;
    } else {
      continue;
    }
    generated[a] = true;
    start[0] = s0;
    span.attr_dx[a][0] = step;
    span.attr_dy[a][1] = tstep;
  }
  const GLuint count = GLuint(std::min<int64_t>(s.xmax - s.xmin + 1, SW_MAX_SPAN));
  for (int64_t row = s.ymin; row <= s.ymax; row++, t += tstep) {
    for (GLuint a = 0; a < FRAG_ATTRIB_MAX; a++)
      if (generated[a])
        span.attr_start[a][1] = t;
    span.x = GLint(s.xmin);
    span.y = GLint(row);
    span.end = count;
    span.array_flags = 0;
    _swrast_run_span_pipeline(ctx, &span);
  }
}

void _swrast_point_add_specular(gl_context *ctx, const sw_setup_vertex *v) {
  const sw_setup_vertex *vs[1] = {v};
  sw_prim::specular_added<1> added(vs);
  ctx->swrast_context->plain_point_fn(ctx, v);
}

void _swrast_pick_point_func(gl_context *ctx) {
  sw_point_func &fn = ctx->swrast_context->draw_point_fn;
  if (ctx->RenderMode == GL_RENDER) {
    if (ctx->Point.PointSprite)
      fn = _swrast_point_sprite;
    else if (ctx->Point.SmoothFlag)
      fn = _swrast_point_smooth;
    else if (clamped_point_size(ctx) > 1.0f || size_from_vertex(ctx))
      fn = large_point;
    else
      fn = _swrast_point_pixel;
  } else {
    fn = ctx->RenderMode == GL_FEEDBACK ? _swrast_point_feedback_mode : _swrast_point_select_mode;
  }
}

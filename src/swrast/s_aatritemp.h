// The anti-aliased triangle template: rows scanned from the major edge
// inwards, each pixel's coverage from 16 sub-pixel samples, depth, colour
// and attributes from plane equations through the three vertices.
#ifndef VORN_SWRAST_S_AATRITEMP_H
#define VORN_SWRAST_S_AATRITEMP_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "swrast/s_aaline.h"
#include "swrast/s_tritemp.h"
#include "swrast/swrast.h"

namespace sw_aatri {

// Draws one anti-aliased triangle as a series of horizontal spans. The vertices are sorted by y
// only to find the major edge (bottom to top) and the winding, while the planes for depth, colour
// and attributes use them in the caller's order. In a row, the walk starts at the major edge,
// skips uncovered pixels, then stores pixels until coverage returns to zero. The run goes into the
// context's shared span arrays and must reach the span pipeline before the next row overwrites it.
// General adds w and the live attributes to the span.
template <bool General>
void rasterize_aa_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                           const sw_setup_vertex *v2) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (!fb)
    return;
  const sw_setup_vertex *in[3] = {v0, v1, v2};
  // The negated comparison also rejects NaN, which fails any "less than" test.
  for (const sw_setup_vertex *v : in)
    if (!(std::fabs(v->attrib[0][0]) < sw_tri::MAX_WINDOW_COORD) ||
        !(std::fabs(v->attrib[0][1]) < sw_tri::MAX_WINDOW_COORD))
      return;

  // Sort by y; an odd permutation flips the winding.
  const float y0 = v0->attrib[0][1], y1 = v1->attrib[0][1], y2 = v2->attrib[0][1];
  // With y = 3, 1, 2 the order becomes v1, v2, v0, a rotation, so flip stays false; a swap of two
  // vertices sets it.
  const sw_setup_vertex *bot, *mid, *top;
  bool flip;
  if (y0 <= y1) {
    if (y1 <= y2)
      bot = v0, mid = v1, top = v2, flip = false;
    else if (y2 > y0)
      bot = v0, mid = v2, top = v1, flip = true;
    else
      bot = v2, mid = v0, top = v1, flip = false;
  } else {
    if (y0 <= y2)
      bot = v1, mid = v0, top = v2, flip = true;
    else if (y2 <= y1)
      bot = v2, mid = v1, top = v0, flip = true;
    else
      bot = v1, mid = v2, top = v0, flip = false;
  }
  const float bx = bot->attrib[0][0], by = bot->attrib[0][1];
  const float tx = top->attrib[0][0], ty = top->attrib[0][1];
  // Twice the signed area, positive when the middle vertex lies left of the major edge: bottom
  // (0,0), top (0,4), middle (-2,2) give 8. Rejecting zero also rules out ty == by, which would
  // divide by zero in the slope k.
  const float area = (mid->attrib[0][1] - by) * (tx - bx) - (mid->attrib[0][0] - bx) * (ty - by);
  if (area == 0.0f || !std::isfinite(area))
    return;
  // Sorting may have reversed the winding, so the sign is turned back to that of the caller's
  // vertex order.
  const float s = flip ? -sw->facing_sign : sw->facing_sign;
  if (sw->cull_sign * s * area < 0.0f)
    return;

  sw_span span{};
  span.prim = GL_POLYGON;
  span.back_facing = s * area > 0.0f ? 1 : 0;
  span.array_flags = SW_COVERAGE | SW_Z | SW_RGBA;
  span.arrays = sw->span_arrays;

  auto plane = [&](sw_aa_plane *p, float a, float b, float c) { _swrast_aa_tri_plane_setup(p, v0, v1, v2, a, b, c); };
  sw_aa_plane z_plane, color_plane[4];
  plane(&z_plane, v0->attrib[0][2], v1->attrib[0][2], v2->attrib[0][2]);
  for (int c = 0; c < 4; c++) {
    if (ctx->Light.ShadeModel == GL_SMOOTH)
      plane(&color_plane[c], v0->color[c], v1->color[c], v2->color[c]);
    else
      _swrast_aa_plane_constant(&color_plane[c], v2->color[c]);
  }
  // Attributes times w; a flat attribute is the provoking value times w
  // at each vertex, so that dividing by w gives it back unchanged.
  sw_aa_plane w_plane{}, attr_plane[FRAG_ATTRIB_MAX][4]{};
  if constexpr (General) {
    const float w[3] = {v0->attrib[0][3], v1->attrib[0][3], v2->attrib[0][3]};
    plane(&w_plane, w[0], w[1], w[2]);
    // Solving the plane equation for its value gives a step of -a/c per pixel in x and -b/c in y.
    span.attr_dx[FRAG_ATTRIB_WPOS][3] = -w_plane.a / w_plane.c;
    span.attr_dy[FRAG_ATTRIB_WPOS][3] = -w_plane.b / w_plane.c;
    for (GLuint i = 0; i < sw->live_attrib_count; i++) {
      const GLuint a = sw->live_attribs[i];
      const bool flat = sw->attrib_shading[a] == GL_FLAT;
      for (int c = 0; c < 4; c++) {
        sw_aa_plane &p = attr_plane[a][c];
        if (flat)
          plane(&p, v2->attrib[a][c] * w[0], v2->attrib[a][c] * w[1], v2->attrib[a][c] * w[2]);
        else
          plane(&p, v0->attrib[a][c] * w[0], v1->attrib[a][c] * w[1], v2->attrib[a][c] * w[2]);
        span.attr_dx[a][c] = -p.a / p.c;
        span.attr_dy[a][c] = -p.b / p.c;
      }
    }
  }

  // Interior left of the major edge: coverage with the vertices bottom,
  // top, middle, walking leftwards; otherwise bottom, middle, top and
  // rightwards.
  const bool left = area >= 0.0f;
  // The coverage test keeps samples on the left of the directed edges, so the points must run
  // counter-clockwise with y upwards; the other order would reject the interior.
  const float pb[2] = {bx, by}, pm[2] = {mid->attrib[0][0], mid->attrib[0][1]}, pt[2] = {tx, ty};
  const float *p2 = left ? pt : pm, *p3 = left ? pm : pt;
  auto coverage = [&](int32_t x, int32_t y) { return _swrast_aa_tri_coverage(pb, p2, p3, x, y); };
  sw_span_arrays *arr = span.arrays;
  auto store = [&](GLuint n, int32_t x, int32_t y, float cov) {
    const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
    arr->coverage[n] = cov;
    // The rounding half is added in double because a float has no room for it from 2^23 upwards:
    // 8388609 + 0.5 would become 8388610.
    arr->zs[n] = sw_tri::trunc_sat_unsigned(double(_swrast_aa_plane_solve(&z_plane, cx, cy)) + 0.5);
    for (int c = 0; c < 4; c++)
      arr->color8[n][c] = _swrast_aa_plane_solve_ubyte(&color_plane[c], cx, cy);
  };

  // Rows and columns outside the drawing bounds would only be clipped,
  // so the walks stop at them.
  const float k = (tx - bx) / (ty - by);
  const int32_t row_end = std::min<int32_t>(sw_tri::trunc_sat(ty) + 1, ctx->DrawBounds.YMax);
  // The SW_MAX_SPAN cap bounds the number of pixels stored in a row when xmin is not negative.
  const int32_t xmin = ctx->DrawBounds.XMin, xlimit = std::min<int32_t>(ctx->DrawBounds.XMax, int32_t(SW_MAX_SPAN));
  for (int32_t r = std::max<int32_t>(sw_tri::trunc_sat(by), ctx->DrawBounds.YMin); r < row_end; r++) {
    const float xm = (float(r) - by) * k + bx;
    GLuint n = 0;
    int32_t x;
    float cov = 0.0f;
    if (left) {
      // Starts at the major edge's rightmost x within the row: xm = 10.2 and k = 1.5 reach 11.7,
      // so the walk begins at 11.
      x = std::min<int32_t>(sw_tri::trunc_sat(xm + std::max(k, 0.0f)), xlimit - 1);
      while (x > xmin && (cov = coverage(x, r)) == 0.0f)
        x--;
      while (x >= xmin && (cov = coverage(x, r)) > 0.0f)
        store(n++, x--, r, cov);
      // Pixels were stored right to left but a span runs left to right. After storing 9, 8, 7, x
      // is 6 and the span starts at 7.
      std::reverse(arr->coverage, arr->coverage + n);
      std::reverse(arr->zs, arr->zs + n);
      std::reverse(arr->color8, arr->color8 + n);
      span.x = x + 1;
    } else {
      x = std::max<int32_t>(sw_tri::trunc_sat(xm - std::max(-k, 0.0f)), xmin);
      while (x < xlimit && (cov = coverage(x, r)) == 0.0f)
        x++;
      span.x = x;
      while (x < xlimit && (cov = coverage(x, r)) > 0.0f)
        store(n++, x++, r, cov);
    }
    if (!n)
      continue;
    span.y = r;
    span.end = n;
    if constexpr (General) {
      // Start values belong to the centre of the run's first pixel, so they can only be solved
      // once span.x is known.
      const float cx = float(span.x) + 0.5f, cy = float(r) + 0.5f;
      span.attr_start[FRAG_ATTRIB_WPOS][3] = _swrast_aa_plane_solve(&w_plane, cx, cy);
      for (GLuint i = 0; i < sw->live_attrib_count; i++) {
        const GLuint a = sw->live_attribs[i];
        for (int c = 0; c < 4; c++)
          span.attr_start[a][c] = _swrast_aa_plane_solve(&attr_plane[a][c], cx, cy);
      }
    }
    _swrast_run_span_pipeline(ctx, &span);
  }
}

}  // namespace sw_aatri

#endif

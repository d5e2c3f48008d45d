// The aliased line template: endpoints truncated to pixels and walked
// with an integer Bresenham step into one span of explicit coordinates
// (the first endpoint drawn, the second not), colour and depth stepped in
// fixed point, one instance per combination of what is interpolated.
#ifndef VORN_SWRAST_S_LINETEMP_H
#define VORN_SWRAST_S_LINETEMP_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "swrast/s_tritemp.h"
#include "swrast/swrast.h"

namespace sw_line {

enum line_flags : unsigned {
  LINE_Z = 0x1,        // depth stepped along the line
  LINE_ATTRIBS = 0x2,  // w and the live attributes
  LINE_STYLED = 0x4,   // stipple and width
};

inline bool fits_window(float v) { return std::fabs(v) < sw_tri::MAX_WINDOW_COORD; }

// Stipple bit of the next fragment; the counter runs on across lines.
inline bool next_stipple_bit(const gl_context *ctx, sw_rasterizer_context *sw) {
  const uint32_t factor = std::max<uint32_t>(uint32_t(ctx->Line.StippleFactor), 1u);
  return (ctx->Line.StipplePattern >> ((sw->stipple_count++ / factor) & 15)) & 1;
}

template <unsigned Flags>
void rasterize_line(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  constexpr bool kZ = Flags & LINE_Z;
  constexpr bool kAttribs = Flags & LINE_ATTRIBS;
  constexpr bool kStyled = Flags & LINE_STYLED;
  sw_rasterizer_context *sw = ctx->swrast_context;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  const float x0 = v0->attrib[0][0], y0 = v0->attrib[0][1], x1 = v1->attrib[0][0], y1 = v1->attrib[0][1];
  if (!fb || !std::isfinite(x0 + x1 + y0 + y1))
    return;
  // Lines arrive clipped; anything this far out is not drawn, which also
  // keeps the walk and its steps well inside 32 bits.
  if (!fits_window(x0) || !fits_window(y0) || !fits_window(x1) || !fits_window(y1))
    return;
  int32_t x = int32_t(x0), y = int32_t(y0);
  int32_t dx = int32_t(x1) - x, dy = int32_t(y1) - y;
  if (!dx && !dy)
    return;
  const bool x_major = std::abs(dx) > std::abs(dy);
  const bool wide = kStyled && ctx->Line.Width > 1.0f;
  const int32_t width = wide ? _swrast_line_drawn_width(ctx) : 1;
  if (width > 1) {
    // The lowest of the fragments a wide line repeats is where the line
    // moved down (left) by (width - 1) / 2 passes; near the window's edge
    // that line runs below (left of) pixel 0.
    const float shift = float(width - 1) * 0.5f;
    if (x_major) {
      y = int32_t(std::floor(y0 - shift));
      dy = int32_t(std::floor(y1 - shift)) - y;
    } else {
      x = int32_t(std::floor(x0 - shift));
      dx = int32_t(std::floor(x1 - shift)) - x;
    }
  }
  const int32_t xstep = dx < 0 ? -1 : 1, ystep = dy < 0 ? -1 : 1;
  dx = std::abs(dx), dy = std::abs(dy);
  const int32_t n = std::max(dx, dy);
  const int32_t major = x_major ? dx : dy, minor = x_major ? dy : dx;
  int32_t error = 2 * minor - major;
  const int32_t error_inc = 2 * minor, error_dec = 2 * minor - 2 * major;

  sw_span span{};
  span.prim = GL_LINE;
  span.back_facing = sw->prim_facing;
  span.arrays = sw->span_arrays;
  span.array_flags = SW_XY;
  span.interp_flags = SW_RGBA;

  // A fragment takes the values of the point of the line its pixel's
  // centre lies across from along the major axis: t0 at the first
  // fragment, then dt a fragment. Only the first centre can lie before the
  // first end (by less than half a pixel); it goes out alone, at that end.
  // (The ends' major coordinates differ: they truncate to different pixels.)
  const double m0 = x_major ? x0 : y0, m1 = x_major ? x1 : y1;
  const double t0 = (double(x_major ? x : y) + 0.5 - m0) / (m1 - m0), dt = 1.0 / std::fabs(m1 - m0);

  int64_t color_start[4], color_delta[4], color_step[4];
  const bool smooth = ctx->Light.ShadeModel == GL_SMOOTH;
  for (int c = 0; c < 4; c++) {
    const int32_t c0 = int32_t(v0->color[c]) << SW_FIXED_SHIFT, c1 = int32_t(v1->color[c]) << SW_FIXED_SHIFT;
    color_start[c] = smooth ? c0 : c1;
    color_delta[c] = smooth ? c1 - c0 : 0;
    // Truncated: the walk never passes the far end's colour.
    color_step[c] = int64_t(dt * double(color_delta[c]));
  }
  GLint *const fx_color[4] = {&span.fx_red, &span.fx_green, &span.fx_blue, &span.fx_alpha};
  span.fx_red_step = GLint(color_step[0]), span.fx_green_step = GLint(color_step[1]);
  span.fx_blue_step = GLint(color_step[2]), span.fx_alpha_step = GLint(color_step[3]);

  const bool depth_fixed = fb->Visual.depthBits <= 16;
  int64_t z_start = 0;
  if constexpr (kZ) {
    span.interp_flags |= SW_Z;
    const float z0 = v0->attrib[0][2], z1 = v1->attrib[0][2];
    if (sw_depth_leaves_range(fb, std::min(z0, z1), std::max(z0, z1)))
      span.interp_flags |= SW_Z_CLAMP;
    if (depth_fixed) {
      z_start = int64_t(sw_tri::round_away(double(z0) * 2048.0)) + 1024;
      span.fx_z_step = sw_tri::round_away((double(z1) - double(z0)) * 2048.0) / n;
    } else if (span.interp_flags & SW_Z_CLAMP) {
      // Plus a half: depths are rounded to the buffer's units.
      z_start = sw_tri::trunc_sat(double(z0) + 0.5);
      span.fx_z_step = sw_tri::trunc_sat((double(z1) - double(z0)) / n);
    } else {
      z_start = sw_tri::trunc_sat_unsigned(double(z0) + 0.5);
      span.fx_z_step = sw_tri::trunc_sat((double(z1) - double(z0)) / n);
    }
  }

  // Attributes are stepped times w, as in the triangles. A flat attribute
  // is the provoking value times the stepped w, so dividing by w gives it
  // back unchanged.
  float attr_start[FRAG_ATTRIB_MAX][4] = {}, attr_delta[FRAG_ATTRIB_MAX][4] = {};
  const GLuint *attribs = sw->live_attribs;
  GLuint attrib_count = 0;
  if constexpr (kAttribs) {
    attrib_count = sw->live_attrib_count;
    const float w0 = v0->attrib[0][3], w1 = v1->attrib[0][3];
    attr_start[FRAG_ATTRIB_WPOS][3] = w0;
    attr_delta[FRAG_ATTRIB_WPOS][3] = w1 - w0;
    span.attr_dx[FRAG_ATTRIB_WPOS][3] = float(dt * double(w1 - w0));
    for (GLuint i = 0; i < attrib_count; i++) {
      const GLuint a = attribs[i];
      const bool flat = sw->attrib_shading[a] == GL_FLAT;
      for (int c = 0; c < 4; c++) {
        const float a0 = (flat ? v1->attrib[a][c] : v0->attrib[a][c]) * w0, a1 = v1->attrib[a][c] * w1;
        attr_start[a][c] = a0;
        attr_delta[a][c] = a1 - a0;
        span.attr_dx[a][c] = float(dt * (double(a1) - double(a0)));
      }
    }
  }

  const bool stippled = kStyled && ctx->Line.StippleFlag;
  if (stippled)
    span.array_flags |= SW_MASK;
  sw_span_arrays *arr = span.arrays;
  // A line longer than a span goes out in several, each starting where
  // the last one stopped.
  for (int32_t done = 0; done < n;) {
    const double t = std::clamp(t0 + double(done) * dt, 0.0, 1.0);
    const GLuint count = done == 0 && t0 < 0.0 ? 1 : GLuint(std::min<int32_t>(n - done, int32_t(SW_MAX_SPAN)));
    for (GLuint i = 0; i < count; i++) {
      arr->xs[i] = x;
      arr->ys[i] = y;
      if (stippled)
        arr->live[i] = next_stipple_bit(ctx, sw);
      if (x_major)
        x += xstep;
      else
        y += ystep;
      if (error < 0) {
        error += error_inc;
      } else {
        error += error_dec;
        if (x_major)
          y += ystep;
        else
          x += xstep;
      }
    }
    span.end = count;
    for (int c = 0; c < 4; c++)
      *fx_color[c] = GLint(color_start[c] + std::llround(t * double(color_delta[c])));
    if constexpr (kZ) {
      const int64_t z = z_start + int64_t(span.fx_z_step) * done;
      span.fx_z = depth_fixed ? sw_tri::clamp_to_int(z) : GLint(uint32_t(z));
    }
    if constexpr (kAttribs) {
      auto at = [&](GLuint a, int c) { return float(attr_start[a][c] + t * attr_delta[a][c]); };
      span.attr_start[FRAG_ATTRIB_WPOS][3] = at(FRAG_ATTRIB_WPOS, 3);
      for (GLuint i = 0; i < attrib_count; i++)
        for (int c = 0; c < 4; c++)
          span.attr_start[attribs[i]][c] = at(attribs[i], c);
    }
    if (wide)
      _swrast_line_wide(ctx, &span, x_major, width);
    else
      _swrast_run_span_pipeline(ctx, &span);
    done += int32_t(count);
  }
}

}  // namespace sw_line

#endif

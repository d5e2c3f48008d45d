// The edge-walking triangle template: one instance per combination of
// interpolated quantities, so each state pays only for what it uses.
// Positions are snapped to 1/16 pixel and walked in 11-bit fixed point
// with x biased by +0.5 and y by -0.5, which puts pixel centres on whole
// numbers: a centre exactly on the bottom or left edge is inside, one on
// the top or right edge is outside.
#ifndef VORN_SWRAST_S_TRITEMP_H
#define VORN_SWRAST_S_TRITEMP_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "main/formats.h"
#include "main/queryobj.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "swrast/swrast.h"

namespace sw_tri {

// Scan-converts one triangle into horizontal rows and hands each to a row function, or counts its
// depth passes. rasterize_triangle sorts the vertices by y, rejects degenerate and culled
// triangles, derives a plane (x and y slope) for each quantity, then walks up the rows in two
// parts split at the middle vertex. Left-edge values are all stepped by one shared error term, so
// they stay in line with the starting pixel column. One span is reused for the whole triangle:
// slopes and flags are set once, start values are refreshed for each row.
constexpr int32_t FIXED_ONE = 1 << SW_FIXED_SHIFT;
constexpr int32_t FIXED_FRAC_MASK = FIXED_ONE - 1;
// Clears the low 7 of the 11 fraction bits, leaving steps of 128/2048 = 1/16 pixel.
constexpr int32_t SNAP_MASK = ~127;
constexpr float FIXED_SCALE = float(FIXED_ONE);
constexpr float FIXED_EPSILON = 1.0f / FIXED_SCALE;
// Window coordinates beyond this many pixels are outside any buffer and
// would not fit the fixed-point walk.
constexpr float MAX_WINDOW_COORD = float(1 << 19);

// Float to a 32-bit integer with the C conversion, saturating where that
// conversion would be undefined.
inline int32_t trunc_sat(double v) {
  // Written as a negated comparison so that NaN also lands here; NaN becomes 0 and values too low
  // become the minimum.
  if (!(v > -2147483648.0))
    return v != v ? 0 : std::numeric_limits<int32_t>::min();
  if (v >= 2147483647.0)
    return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

inline uint32_t trunc_sat_unsigned(double v) {
  // NaN fails the comparison too, so it gives 0 like negative input.
  if (!(v > 0.0))
    return 0;
  if (v >= 4294967295.0)
    return std::numeric_limits<uint32_t>::max();
  return uint32_t(v);
}

inline int32_t round_away(double v) { return trunc_sat(v >= 0.0 ? v + 0.5 : v - 0.5); }
inline int32_t float_to_fixed(float v) { return round_away(double(v) * FIXED_SCALE); }
// Rounds to 1/2048 first, then drops towards minus infinity to a sixteenth: 10.3 becomes 21094,
// then 20992, which is 10.25.
inline int32_t snap_fixed(float v) { return float_to_fixed(v) & SNAP_MASK; }
// Next whole pixel at or above v: 2.25 is 4608 and gives 6144, or 3.0; a whole number stays put.
// The sum is made in 64 bits so it cannot overflow.
inline int32_t fixed_ceil(int32_t v) { return int32_t((int64_t(v) + FIXED_FRAC_MASK) & ~int64_t(FIXED_FRAC_MASK)); }

// The three edges of a triangle.
struct sw_tri_edge {
  // lower and upper borrow the caller's vertices and are ordered by snapped y, not by argument
  // position.
  const sw_setup_vertex *lower, *upper;
  float dx, dy;
  float dxdy;
  int32_t fdxdy;
  // Distance from the lower vertex up to the first row, still in fixed-point units, so multiplying
  // it by a per-pixel slope gives a fixed-point result.
  float adjy;
  // The first row the edge reaches, and the edge's x on that row.
  int32_t fsx, fsy;
  int32_t fx0;
  int32_t lines;
};

// What an instance interpolates and where its rows go.
enum tri_flags : unsigned {
  TRI_Z = 0x1,
  TRI_RGBA = 0x2,     // colour by the shade model
  TRI_FLAT = 0x4,     // colour always the provoking vertex's
  TRI_ATTRIBS = 0x8,  // w and the live attributes
  TRI_COUNT = 0x10,   // with TRI_Z: rows counted against the depth buffer, not written
  TRI_TEX = 0x20,     // unit 0's s and t in texels, fixed point (fx_tex, fx_tex_step)
};

// What an instance does with each row: by default the span writer.
struct pipeline_row {
  void operator()(gl_context *ctx, sw_span &span) const { _swrast_run_span_pipeline(ctx, &span); }
};

// Change of a value per pixel to the right and per row up.
struct plane {
  float dx, dy;
};

// Solves by Cramer's rule for the slopes that reproduce the change along both edges. With major
// (0,4), bottom (4,2) and area -16, a value equal to x changes by 0 and 4, giving dx = (0*2 - 4*4)
// / -16 = 1 and dy = 0.
inline plane plane_of(float da_major, float da_bottom, const sw_tri_edge &major, const sw_tri_edge &bottom,
                      float one_over_area) {
  return {(da_major * bottom.dy - major.dy * da_bottom) * one_over_area,
          (major.dx * da_bottom - da_major * bottom.dx) * one_over_area};
}

// One stepped fixed-point value: its current left value and its steps
// across an edge step (outer) and one column further (inner).
struct fixed_walk {
  int64_t left, outer, inner;
  void step(bool outer_step) { left += outer_step ? outer : inner; }
};

struct float_walk {
  float left, outer, inner;
  void step(bool outer_step) { left += outer_step ? outer : inner; }
};

inline int32_t clamp_to_int(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Keeps a smooth colour from running below 0 at either end of the row.
inline int32_t clamp_color_start(int64_t start, int32_t step, uint32_t count) {
  // count must be at least 1, or the unsigned subtraction wraps. With start 100, step -60 and
  // count 3 the last value would be -20, so start is raised to 120 and the row ends exactly at 0.
  const int64_t last = int64_t(step) * int64_t(count - 1);
  if (start + last < 0)
    start = -last;
  if (start < 0)
    start = 0;
  return clamp_to_int(start);
}

// Counts the fragments of one row whose depth is less than the stored one.
inline void count_row(gl_context *ctx, gl_renderbuffer_record *rb, gl_query_record *q, int32_t x, int32_t y,
                      uint32_t count, int64_t z, int32_t zstep, bool shift) {
  // The walk may start left of the buffer or run past its right edge.
  if (y >= int32_t(rb->Height) || x >= int32_t(rb->Width))
    return;
  // Skips the columns left of the buffer and moves the depth along with them: x = -3 with count 5
  // advances z by three steps and leaves 2 pixels. The caller has already dropped rows with
  // negative y.
  if (x < 0) {
    if (int64_t(count) <= -int64_t(x))
      return;
    z += int64_t(zstep) * -int64_t(x);
    count -= uint32_t(-x);
    x = 0;
  }
  count = std::min<uint32_t>(count, rb->Width - uint32_t(x));
  void *p = rb->GetPointer ? rb->GetPointer(ctx, rb, x, y) : nullptr;
  if (!p)
    return;
  // Z16 rows are read as 16-bit values, other formats as 32-bit words.
  const bool z16 = rb->Format == VORN_FORMAT_Z16;
  uint64_t passed = 0;
  for (uint32_t i = 0; i < count; i++, z += zstep) {
    // Drops the fraction bits when the walk is in fixed point; deeper buffers already step in
    // whole depth units.
    const uint32_t frag = shift ? uint32_t(z >> SW_FIXED_SHIFT) : uint32_t(z);
    const uint32_t stored = z16 ? static_cast<const uint16_t *>(p)[i] : static_cast<const uint32_t *>(p)[i];
    if (frag < stored)
      passed++;
  }
  q->Result += passed;
}

template <unsigned Flags, typename RowFn = pipeline_row>
void rasterize_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                        const sw_setup_vertex *v2, RowFn row = {}) {
  constexpr bool kZ = Flags & TRI_Z;
  constexpr bool kColor = Flags & (TRI_RGBA | TRI_FLAT);
  constexpr bool kAttribs = Flags & TRI_ATTRIBS;
  constexpr bool kCount = Flags & TRI_COUNT;
  constexpr bool kTex = Flags & TRI_TEX;
  sw_rasterizer_context *sw = ctx->swrast_context;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (!fb)
    return;
  const sw_setup_vertex *in[3] = {v0, v1, v2};
  // The negated comparison rejects NaN as well as large values. Below 2^19 pixels, fixed-point
  // coordinates stay near 2^30 and their differences still fit in 32 bits.
  for (const sw_setup_vertex *v : in)
    if (!(std::fabs(v->attrib[0][0]) < MAX_WINDOW_COORD) || !(std::fabs(v->attrib[0][1]) < MAX_WINDOW_COORD))
      return;

  gl_renderbuffer_record *depth_rb = nullptr;
  gl_query_record *query = nullptr;
  if constexpr (kCount) {
    depth_rb = fb->DepthRenderbuffer;
    query = ctx->Query.CurrentOcclusionObject;
    if (!depth_rb || !query)
      return;
  }

  // Sort by snapped y; an odd permutation flips the winding.
  const int32_t fy0 = snap_fixed(v0->attrib[0][1] - 0.5f);
  // Sorting uses the snapped values, because the edges are built from them and an order taken from
  // the raw floats could disagree.
  const int32_t fy1 = snap_fixed(v1->attrib[0][1] - 0.5f);
  const int32_t fy2 = snap_fixed(v2->attrib[0][1] - 0.5f);
  const sw_setup_vertex *vmin, *vmid, *vmax;
  int32_t fymin, fymid, fymax;
  float s = sw->facing_sign;
  auto order = [&](const sw_setup_vertex *a, int32_t ya, const sw_setup_vertex *b, int32_t yb, const sw_setup_vertex *c,
                   int32_t yc, bool flip) {
    vmin = a, fymin = ya, vmid = b, fymid = yb, vmax = c, fymax = yc;
    if (flip)
      s = -s;
  };
  // Ties are resolved by argument order. The three rotations keep the winding, and the three swaps
  // pass true to flip s.
  if (fy0 <= fy1) {
    if (fy1 <= fy2)
      order(v0, fy0, v1, fy1, v2, fy2, false);
    else if (fy2 <= fy0)
      order(v2, fy2, v0, fy0, v1, fy1, false);
    else
      order(v0, fy0, v2, fy2, v1, fy1, true);
  } else {
    if (fy0 <= fy2)
      order(v1, fy1, v0, fy0, v2, fy2, true);
    else if (fy2 > fy1)
      order(v1, fy1, v2, fy2, v0, fy0, false);
    else
      order(v2, fy2, v1, fy1, v0, fy0, true);
  }
  const int32_t fxmin = snap_fixed(vmin->attrib[0][0] + 0.5f);
  const int32_t fxmid = snap_fixed(vmid->attrib[0][0] + 0.5f);
  const int32_t fxmax = snap_fixed(vmax->attrib[0][0] + 0.5f);

  sw_tri_edge major{}, top{}, bottom{};
  // The major edge spans the full height; bottom and top share the other side and meet at vmid.
  major.lower = vmin, major.upper = vmax;
  bottom.lower = vmin, bottom.upper = vmid;
  top.lower = vmid, top.upper = vmax;
  // Deltas come from the snapped positions, in pixels, so that slopes and area describe the same
  // triangle the walk covers.
  major.dx = float(fxmax - fxmin) * FIXED_EPSILON, major.dy = float(fymax - fymin) * FIXED_EPSILON;
  bottom.dx = float(fxmid - fxmin) * FIXED_EPSILON, bottom.dy = float(fymid - fymin) * FIXED_EPSILON;
  top.dx = float(fxmax - fxmid) * FIXED_EPSILON, top.dy = float(fymax - fymid) * FIXED_EPSILON;

  const float area = major.dx * bottom.dy - bottom.dx * major.dy;
  // Masking off the sign bit leaves a pattern above 0x7f7fffff only for infinity and NaN. Those
  // and zero must stop here, because the reciprocal of area scales every plane.
  if ((std::bit_cast<uint32_t>(area) & 0x7fffffffu) > 0x7f7fffffu || area == 0.0f)
    return;
  // s already includes the flip from sorting, so the result does not depend on which vertex came
  // first. A cull_sign of 0 never culls.
  if (sw->cull_sign * s * area < 0.0f)
    return;

  auto set_up_edge = [](sw_tri_edge &e, int32_t fsy, int32_t fy_lower, int32_t fx_lower, int32_t fy_upper) {
    e.fsy = fsy;
    // Counts the rows from fsy up to but not including fy_upper: an edge from 2.25 to 6.0 starts
    // at 3 and covers rows 3, 4 and 5.
    e.lines = int32_t((int64_t(fy_upper) + FIXED_FRAC_MASK - fsy) >> SW_FIXED_SHIFT);
    // Leaving early keeps a horizontal edge from dividing by zero. If lines is positive, the upper
    // y lies above the lower one and dy is positive.
    if (e.lines <= 0)
      return;
    e.dxdy = e.dx / e.dy;
    e.fdxdy = float_to_fixed(e.dxdy);
    e.adjy = float(fsy - fy_lower);
    // Moves x from the lower vertex to the first row; saturation covers nearly horizontal edges,
    // whose slope can be huge.
    e.fsx = trunc_sat(double(fx_lower) + double(trunc_sat(double(e.dxdy) * e.adjy)));
    e.fx0 = fx_lower;
  };
  set_up_edge(major, fixed_ceil(fymin), fymin, fxmin, fymax);
  if (major.lines <= 0)
    return;
  set_up_edge(top, fixed_ceil(fymid), fymid, fxmid, fymax);
  set_up_edge(bottom, major.fsy, fymin, fxmin, fymid);

  const float one_over_area = 1.0f / area;
  // A negative area puts vmid to the right of the major edge: vmin (0,0), vmid (4,2), vmax (0,4)
  // gives 0*2 - 4*4 = -16.
  const bool major_on_left = one_over_area < 0.0f;

  sw_span span{};
  span.prim = GL_POLYGON;
  span.back_facing = s * one_over_area > 0.0f ? 1 : 0;
  span.arrays = sw->span_arrays;

  // Depth: fixed point up to 16 bits, plain integers beyond.
  const bool depth_fixed = fb->Visual.depthBits <= 16;
  plane z{};
  if constexpr (kZ) {
    z = plane_of(vmax->attrib[0][2] - vmin->attrib[0][2], vmid->attrib[0][2] - vmin->attrib[0][2], major, bottom,
                 one_over_area);
    const float max_depth = fb->DepthMaxFloat;
    // A sliver can give a slope steeper than the whole depth range, or NaN. Its depth is then held
    // constant at the lower vertex's value.
    if (z.dx > max_depth || !(z.dx >= -max_depth))
      z = {0.0f, 0.0f};
    span.fx_z_step = depth_fixed ? round_away(double(z.dx) * FIXED_SCALE) : trunc_sat(z.dx);
    span.interp_flags |= SW_Z;
    const float z0 = v0->attrib[0][2], z1 = v1->attrib[0][2], z2 = v2->attrib[0][2];
    // The flag is also read below, where it selects a signed start value so that a negative depth
    // survives until it is clamped.
    if (sw_depth_leaves_range(fb, std::min({z0, z1, z2}), std::max({z0, z1, z2})))
      span.interp_flags |= SW_Z_CLAMP;
  }

  const bool smooth = (Flags & TRI_RGBA) && ctx->Light.ShadeModel == GL_SMOOTH;
  plane color[4]{};
  int32_t color_step[4] = {};
  if constexpr (kColor) {
    span.interp_flags |= SW_RGBA;
    if (smooth) {
      for (int c = 0; c < 4; c++) {
        color[c] = plane_of(float(vmax->color[c]) - float(vmin->color[c]),
                            float(vmid->color[c]) - float(vmin->color[c]), major, bottom, one_over_area);
        color_step[c] = round_away(double(color[c].dx) * FIXED_SCALE);
      }
    } else if (Flags & TRI_RGBA) {
      // Set only when a TRI_RGBA instance is drawn without smooth shading; the colour steps then
      // stay 0.
      span.interp_flags |= SW_FLAT;
    }
    span.fx_red_step = color_step[0], span.fx_green_step = color_step[1];
    span.fx_blue_step = color_step[2], span.fx_alpha_step = color_step[3];
  }

  // Texture planes in texels of unit 0's base image.
  plane tex[2]{};
  int32_t tex_step[2] = {};
  double tex_size[2] = {};
  if constexpr (kTex) {
    const gl_texture_record *t0 = ctx->Texture.Unit[0]._Current;
    const gl_tex_image_record *img = t0 ? t0->Image[0][t0->LevelBase] : nullptr;
    if (!img)
      return;
    tex_size[0] = img->Width, tex_size[1] = img->Height;
    for (int c = 0; c < 2; c++) {
      const float size = float(tex_size[c]);
      tex[c] = plane_of((vmax->attrib[FRAG_ATTRIB_TEX0][c] - vmin->attrib[FRAG_ATTRIB_TEX0][c]) * size,
                        (vmid->attrib[FRAG_ATTRIB_TEX0][c] - vmin->attrib[FRAG_ATTRIB_TEX0][c]) * size, major, bottom,
                        one_over_area);
      // The step is kept locally for the edge walk and in the span for the walk across the row.
      tex_step[c] = span.fx_tex_step[c] = round_away(double(tex[c].dx) * FIXED_SCALE);
    }
  }

  // Attributes are interpolated times w, so that dividing by the
  // interpolated w gives perspective-correct values; a flat attribute is
  // the provoking value times the interpolated w, so dividing gives it
  // back (exactly, for a value of 0 or 1).
  GLuint attrib_count = 0;
  const GLuint *attribs = sw->live_attribs;
  plane w{};
  plane attr[FRAG_ATTRIB_MAX][4]{};
  bool attr_flat[FRAG_ATTRIB_MAX] = {};
  if constexpr (kAttribs) {
    attrib_count = sw->live_attrib_count;
    w = plane_of(vmax->attrib[0][3] - vmin->attrib[0][3], vmid->attrib[0][3] - vmin->attrib[0][3], major, bottom,
                 one_over_area);
    span.attr_dx[FRAG_ATTRIB_WPOS][3] = w.dx;
    span.attr_dy[FRAG_ATTRIB_WPOS][3] = w.dy;
    for (GLuint i = 0; i < attrib_count; i++) {
      const GLuint a = attribs[i];
      attr_flat[a] = sw->attrib_shading[a] == GL_FLAT;
      for (int c = 0; c < 4; c++) {
        // A flat attribute comes from v2 as the caller passed it, whatever place sorting gave that
        // vertex.
        if (attr_flat[a]) {
          attr[a][c] = {v2->attrib[a][c] * w.dx, v2->attrib[a][c] * w.dy};
        } else {
          const float amin = vmin->attrib[a][c] * vmin->attrib[0][3];
          attr[a][c] = plane_of(vmax->attrib[a][c] * vmax->attrib[0][3] - amin,
                                vmid->attrib[a][c] * vmid->attrib[0][3] - amin, major, bottom, one_over_area);
        }
        span.attr_dx[a][c] = attr[a][c].dx;
        span.attr_dy[a][c] = attr[a][c].dy;
      }
    }
  }

  // The walk: left edge state with one error term for every left value.
  int64_t fx_left = 0, fdx_left = 0, fx_right = 0, fdx_right = 0;
  // The error counts how far the exact left edge lags behind the chosen column; reaching 0 selects
  // the outer step, anything less the inner one.
  int64_t error = 0, error_step = 0;
  fixed_walk zw{}, cw[4]{}, tw[2]{};
  float_walk ww{}, aw[FRAG_ATTRIB_MAX][4]{};

  for (int part = 0; part < 2; part++) {
    const sw_tri_edge *left = nullptr, *right = nullptr;
    int32_t lines;
    // The lower part pairs the major edge with bottom. If bottom covers no rows, the major edge
    // must still be set up here, because the upper part replaces only the other side.
    if (part == 0) {
      left = major_on_left ? &major : &bottom;
      right = major_on_left ? &bottom : &major;
      lines = bottom.lines;
    } else {
      // The side that is not replaced stays null, so its running x and, if it is the left one, all
      // interpolated values carry on from the lower part.
      if (top.lines <= 0)
        return;
      (major_on_left ? right : left) = &top;
      lines = top.lines;
    }
    if (left && left->lines > 0) {
      const int32_t fsx = left->fsx;
      const int32_t fx = fixed_ceil(fsx);
      // One unit less turns the shift into the pixel index. An edge at x = 10.5 is biased to 11.0,
      // or 22528; 22527 >> 11 is 10, the pixel whose centre lies exactly on the edge.
      fx_left = int64_t(fsx) - 1;
      fdx_left = left->fdxdy;
      // Starts between -2048 and -1, depending on how far the edge is from the next pixel centre.
      error = int64_t(fx) - fsx - FIXED_ONE;
      // The smaller of the two whole-pixel moves the left column can make per row; the inner step
      // is one pixel more. With a slope of 0.75 (1536) the outer move is 0 and error_step 512, so
      // from an error of -2048 three rows move right by one and the fourth does not.
      const int64_t fdx_outer = (int64_t(left->fdxdy) - 1) & ~int64_t(FIXED_FRAC_MASK);
      error_step = fdx_outer - left->fdxdy + FIXED_ONE;
      const int64_t idx_outer = fdx_outer >> SW_FIXED_SHIFT;
      const float dx_outer = float(idx_outer);
      // Offset from the lower vertex to the first pixel centre, not to the edge itself, so values
      // are sampled at the centre.
      const float adjx = float(int64_t(fx) - left->fx0);
      const float adjy = float(int32_t(left->adjy));
      const sw_setup_vertex *vl = left->lower;
      span.y = left->fsy >> SW_FIXED_SHIFT;
      if constexpr (kZ) {
        if (depth_fixed) {
          // adjx and adjy are already in fixed point, so only the vertex depth needs scaling; half
          // a unit is added for rounding.
          const double z0 =
              double(vl->attrib[0][2]) * FIXED_SCALE + FIXED_ONE / 2 + double(adjy) * z.dy + double(adjx) * z.dx;
          zw.left = trunc_sat(z0);
          zw.outer = round_away((double(z.dx) * dx_outer + z.dy) * FIXED_SCALE);
        } else {
          // Plus a half: depths are rounded to the buffer's units.
          const double z0 = double(vl->attrib[0][2]) + 0.5 + double(z.dy) * FIXED_EPSILON * adjy +
                            double(z.dx) * FIXED_EPSILON * adjx;
          // Without the clamp flag the start is converted as unsigned, since a 32-bit depth can
          // exceed the signed range.
          zw.left = span.interp_flags & SW_Z_CLAMP ? trunc_sat(z0) : trunc_sat_unsigned(z0);
          zw.outer = trunc_sat(double(z.dx) * dx_outer + z.dy);
        }
        zw.inner = zw.outer + span.fx_z_step;
      }
      if constexpr (kColor) {
        for (int c = 0; c < 4; c++) {
          if (smooth) {
            // Smooth colours get half a unit for rounding; a flat colour has no fraction and no
            // steps, so it is just shifted.
            cw[c].left = int64_t(trunc_sat(double(int32_t(vl->color[c]) << SW_FIXED_SHIFT) +
                                           double(adjy) * color[c].dy + double(adjx) * color[c].dx)) +
                         FIXED_ONE / 2;
            cw[c].outer = round_away((double(color[c].dx) * dx_outer + color[c].dy) * FIXED_SCALE);
            cw[c].inner = cw[c].outer + color_step[c];
          } else {
            cw[c] = {int64_t(v2->color[c]) << SW_FIXED_SHIFT, 0, 0};
          }
        }
      }
      if constexpr (kTex) {
        for (int c = 0; c < 2; c++) {
          // For s = 0.25 on an image 64 texels wide the vertex term is 0.25 * 2048 * 64 = 32768,
          // or 16 texels.
          tw[c].left = int64_t(trunc_sat(double(vl->attrib[FRAG_ATTRIB_TEX0][c]) * FIXED_SCALE * tex_size[c] +
                                         double(adjy) * tex[c].dy + double(adjx) * tex[c].dx)) +
                       FIXED_ONE / 2;
          tw[c].outer = round_away((double(tex[c].dx) * dx_outer + tex[c].dy) * FIXED_SCALE);
          tw[c].inner = tw[c].outer + tex_step[c];
        }
      }
      if constexpr (kAttribs) {
        const float vw = vl->attrib[0][3];
        // adjx and adjy are in fixed-point units, so FIXED_EPSILON turns them back into pixels for
        // the float planes.
        ww.left = (adjx * w.dx + adjy * w.dy) * FIXED_EPSILON + vw;
        ww.outer = w.dx * dx_outer + w.dy;
        ww.inner = ww.outer + w.dx;
        for (GLuint i = 0; i < attrib_count; i++) {
          const GLuint a = attribs[i];
          for (int c = 0; c < 4; c++) {
            if (attr_flat[a]) {
              const float value = v2->attrib[a][c];
              // Derived from the w walk itself, so the ratio to w holds on each row; ww must
              // therefore be set first.
              aw[a][c] = {value * ww.left, value * ww.outer, value * ww.inner};
              continue;
            }
            aw[a][c].left = (adjx * attr[a][c].dx + adjy * attr[a][c].dy) * FIXED_EPSILON + vl->attrib[a][c] * vw;
            aw[a][c].outer = attr[a][c].dx * dx_outer + attr[a][c].dy;
            aw[a][c].inner = aw[a][c].outer + attr[a][c].dx;
          }
        }
      }
    }
    if (right && right->lines > 0) {
      // The same offset of one as on the left makes the right bound exclusive: edges at 10.5 and
      // 13.5 give 10 and 13, hence pixels 10, 11 and 12.
      fx_right = int64_t(right->fsx) - 1;
      fdx_right = right->fdxdy;
    }

    for (; lines > 0; lines--) {
      const int64_t x = fx_left >> SW_FIXED_SHIFT;
      const int64_t n = (fx_right >> SW_FIXED_SHIFT) - x;
      // A row can be empty when no pixel centre falls between the edges. Rows below y = 0 are not
      // emitted either, but stepping goes on so that later rows start with the right values.
      if (n > 0 && span.y >= 0) {
        const uint32_t count = uint32_t(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
        if constexpr (kCount) {
          count_row(ctx, depth_rb, query, int32_t(x), span.y, count, zw.left, span.fx_z_step, depth_fixed);
        } else {
          span.x = int32_t(x);
          span.end = count;
          // Fixed-point depth is clamped to the signed range; integer depth keeps its low 32 bits,
          // so large unsigned values survive the cast.
          if constexpr (kZ)
            span.fx_z = depth_fixed ? clamp_to_int(zw.left) : int32_t(uint32_t(zw.left));
          if constexpr (kColor) {
            int32_t *start[4] = {&span.fx_red, &span.fx_green, &span.fx_blue, &span.fx_alpha};
            for (int c = 0; c < 4; c++)
              *start[c] = smooth ? clamp_color_start(cw[c].left, color_step[c], count) : clamp_to_int(cw[c].left);
          }
          if constexpr (kAttribs) {
            span.attr_start[FRAG_ATTRIB_WPOS][3] = ww.left;
            for (GLuint i = 0; i < attrib_count; i++)
              for (int c = 0; c < 4; c++)
                span.attr_start[attribs[i]][c] = aw[attribs[i]][c].left;
          }
          if constexpr (kTex)
            for (int c = 0; c < 2; c++)
              span.fx_tex[c] = clamp_to_int(tw[c].left);
          row(ctx, span);
        }
      }
      error += error_step;
      // Decided once per row and applied to every walked quantity; stepping one of them
      // differently would pull it away from the pixel column.
      const bool outer = error >= 0;
      if (outer)
        error -= FIXED_ONE;
      if constexpr (kZ)
        zw.step(outer);
      if constexpr (kColor) {
        // Flat colours have zero steps, so they need no stepping.
        if (smooth)
          for (fixed_walk &c : cw)
            c.step(outer);
      }
      if constexpr (kTex)
        for (fixed_walk &c : tw)
          c.step(outer);
      if constexpr (kAttribs) {
        ww.step(outer);
        for (GLuint i = 0; i < attrib_count; i++)
          for (float_walk &c : aw[attribs[i]])
            c.step(outer);
      }
      span.y++;
      // The edge positions are 64-bit, so repeated steps with a saturated slope do not overflow.
      fx_left += fdx_left;
      fx_right += fdx_right;
    }
  }
}

}  // namespace sw_tri

#endif

// Anti-aliased lines: the line as a rectangle of its width, every pixel
// near it given the share of 16 sub-pixel samples inside the rectangle,
// depth, colour and attributes from plane equations along the line.
#include <algorithm>
#include <cmath>

#include "main/texobj.h"
#include "main/teximage.h"
#include "swrast/s_aaline.h"
#include "swrast/s_linetemp.h"
#include "swrast/s_primitive.h"
#include "swrast/swrast.h"

using sw_tri::trunc_sat;

namespace {

// A 4 x 4 grid of samples, the four corner samples first so that a pixel
// wholly inside is decided after four tests.
struct sample {
  // Offset from the pixel's low corner, as a fraction of a pixel.
  float x, y;
};
// The corner samples sit at 0.5 / 4 = 0.125 and 3.5 / 4 = 0.875. The loops skip them and add the
// other 12, so k ends at 16, the size of the array; i = 1, j = 0 gives (0.375, 0.125).
constexpr std::array<sample, 16> make_line_samples() {
  std::array<sample, 16> s{};
  s[0] = {0.125f, 0.125f}, s[1] = {0.875f, 0.125f}, s[2] = {0.125f, 0.875f}, s[3] = {0.875f, 0.875f};
  int k = 4;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      if ((i == 0 || i == 3) && (j == 0 || j == 3))
        continue;
      s[k++] = {(float(i) + 0.5f) / 4.0f, (float(j) + 0.5f) / 4.0f};
    }
  return s;
}
constexpr std::array<sample, 16> kLineSamples = make_line_samples();

// Tests the sample against the rectangle's four sides with a cross product, which is positive on
// the inner side for the corner order that _swrast_aa_line_segment sets up. One failed side is
// enough to reject.
bool sample_inside(const sw_aa_line *line, float sx, float sy) {
  for (int k = 0; k < 4; k++) {
    float v = (sy - line->qy[k]) * line->ex[k] - (sx - line->qx[k]) * line->ey[k];
    // A sample exactly on a side is decided by the side's direction. Opposite sides run in
    // opposite directions, so for a horizontal line drawn to the right the bottom side keeps such
    // samples and the top side rejects them.
    if (v == 0.0f || std::isnan(v))
      v = line->ex[k] + line->ey[k];
    if (!(v >= 0.0f))
      return false;
  }
  return true;
}

// Appends one fragment slot, writing the span first when it is full.
GLuint next_fragment(gl_context *ctx, sw_aa_line *line, int32_t x, int32_t y, float coverage) {
  sw_span &span = line->span;
  // Writing a full span before appending, not after, keeps the returned slot valid while the
  // general plot function fills in its attributes.
  if (span.end == SW_MAX_SPAN) {
    _swrast_run_span_pipeline(ctx, &span);
    span.end = 0;
  }
  const GLuint n = span.end++;
  sw_span_arrays *a = span.arrays;
  a->coverage[n] = coverage;
  a->xs[n] = x;
  a->ys[n] = y;
  const float fx = float(x), fy = float(y);
  // Adding 0.5 before truncation rounds the depth to the nearest integer.
  a->zs[n] = sw_tri::trunc_sat_unsigned(double(_swrast_aa_plane_solve(&line->z_plane, fx, fy)) + 0.5);
  for (int c = 0; c < 4; c++)
    a->color8[n][c] = _swrast_aa_plane_solve_ubyte(&line->color_plane[c], fx, fy);
  return n;
}

// The upper bounds are exclusive.
bool inside_bounds(const gl_context *ctx, int32_t x, int32_t y) {
  return x >= ctx->DrawBounds.XMin && x < ctx->DrawBounds.XMax && y >= ctx->DrawBounds.YMin && y < ctx->DrawBounds.YMax;
}

// Width and height of the base image of a unit's texture, for the level
// of detail; 1 where the unit has none.
void texture_size(const gl_context *ctx, GLuint unit, float *w, float *h) {
  *w = *h = 1.0f;
  if (unit >= MAX_TEXTURE_COORD_UNITS)
    return;
  const gl_texture_record *tex = ctx->Texture.Unit[unit]._Current;
  // LevelBase indexes the image array below, so a level outside it leaves the size at 1.
  if (!tex || tex->LevelBase < 0 || tex->LevelBase >= int32_t(MAX_TEXTURE_LEVELS))
    return;
  if (const gl_tex_image_record *image = tex->Image[0][tex->LevelBase]) {
    *w = float(image->Width);
    *h = float(image->Height);
  }
}

// Sets up everything that stays constant along the line, then lets _swrast_aa_line_segment call
// the plot function for candidate pixels, once for a solid line or once per stipple run. Planes
// span the whole line, so a stipple run gets the values it would have in a solid line. The General
// variant adds w, the live attributes and the level of detail.
template <bool General>
void draw_aa_line(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  if (!ctx->DrawBuffer)
    return;
  sw_aa_line line{};
  line.x0 = v0->attrib[0][0], line.y0 = v0->attrib[0][1];
  line.x1 = v1->attrib[0][0], line.y1 = v1->attrib[0][1];
  line.dx = line.x1 - line.x0, line.dy = line.y1 - line.y0;
  line.length = std::sqrt(line.dx * line.dx + line.dy * line.dy);
  // Written as a negated comparison so that a NaN length is rejected together with zero, which
  // would otherwise be divided by below.
  if (!(line.length > 0.0f) || !std::isfinite(line.length))
    return;
  using sw_line::fits_window;
  // The ends are turned into integer pixel loops later, so coordinates outside the window range
  // are refused first.
  if (!fits_window(line.x0) || !fits_window(line.y0) || !fits_window(line.x1) || !fits_window(line.y1))
    return;
  line.halfWidth = 0.5f * sw_prim::clamp_size(ctx->Line.Width, ctx->Const.MinLineWidthAA, ctx->Const.MaxLineWidthAA);
  // The line's direction scaled to half the width. From (0,0) to (3,4) the length is 5; with width
  // 2 this is (0.6, 0.8), and turning it by a right angle gives the corner offset (-0.8, 0.6).
  line.xAdj = line.dx / line.length * line.halfWidth;
  line.yAdj = line.dy / line.length * line.halfWidth;

  sw_span &span = line.span;
  span.prim = GL_LINE;
  span.back_facing = sw->prim_facing;
  span.array_flags = SW_COVERAGE | SW_XY | SW_Z | SW_RGBA;
  span.arrays = sw->span_arrays;

  auto plane = [&](sw_aa_plane *p, float value0, float value1) {
    _swrast_aa_plane_setup(p, line.x0, line.y0, line.x1, line.y1, value0, value1);
  };
  plane(&line.z_plane, v0->attrib[0][2], v1->attrib[0][2]);
  for (int c = 0; c < 4; c++) {
    // With flat shading the colour is that of v1, the provoking vertex of a line.
    if (ctx->Light.ShadeModel == GL_SMOOTH)
      plane(&line.color_plane[c], v0->color[c], v1->color[c]);
    else
      _swrast_aa_plane_constant(&line.color_plane[c], v1->color[c]);
  }
  if constexpr (General) {
    span.array_flags |= SW_LAMBDA;
    // Attributes are interpolated as value times this w and divided by the interpolated w at each
    // pixel, which makes them perspective correct.
    const float w0 = v0->attrib[0][3], w1 = v1->attrib[0][3];
    plane(&line.w_plane, w0, w1);
    for (GLuint i = 0; i < sw->live_attrib_count; i++) {
      const GLuint a = sw->live_attribs[i];
      span.array_attribs |= 1u << a;
      // A flat attribute is the provoking value times w at both ends, so
      // that dividing by w gives it back unchanged.
      const sw_setup_vertex *first = sw->attrib_shading[a] == GL_FLAT ? v1 : v0;
      for (int c = 0; c < 4; c++)
        plane(&line.attr_plane[a][c], first->attrib[a][c] * w0, v1->attrib[a][c] * w1);
      if (a >= FRAG_ATTRIB_TEX0 && a <= FRAG_ATTRIB_TEX7)
        texture_size(ctx, a - FRAG_ATTRIB_TEX0, &line.tex_width[a], &line.tex_height[a]);
    }
  }

  const sw_aa_plot_func plot = General ? _swrast_aa_line_plot_general : _swrast_aa_line_plot_rgba;
  if (!ctx->Line.StippleFlag) {
    _swrast_aa_line_segment(ctx, &line, 0.0f, 1.0f, plot);
  } else {
    // A run of set bits is drawn from its first to its last set unit;
    // a single set unit waits to be joined by the next one.
    bool open = false;
    float start = 0.0f, end = 0.0f;
    // One stipple bit is consumed per whole unit of length. On a line of length 10, unit 2 stands
    // at t = 0.2.
    const int32_t units = trunc_sat(line.length);
    for (int32_t i = 0; i < units; i++) {
      const bool bit = sw_line::next_stipple_bit(ctx, sw);
      const float t = float(i) / line.length;
      if (bit) {
        if (!open)
          start = t;
        end = t;
        open = true;
      } else if (open && end > start) {
        _swrast_aa_line_segment(ctx, &line, start, end, plot);
        open = false;
      }
    }
    if (open)
      _swrast_aa_line_segment(ctx, &line, start, 1.0f, plot);
  }
  // Segments share one span, so what is left after the last of them is written here.
  if (span.end)
    _swrast_run_span_pipeline(ctx, &span);
}

}  // namespace

// Finds a, b, c, d with a*x + b*y + c*value + d = 0, where the value changes along the line and is
// constant across it. From (0,0) with value 0 to (10,0) with value 20 this gives a = -200, b = 0,
// c = 100, d = 0, so x = 5 yields 10.
void _swrast_aa_plane_setup(sw_aa_plane *p, float x0, float y0, float x1, float y1, float value0, float value1) {
  const float px = x1 - x0, py = y1 - y0;
  const float a = (value0 - value1) * px, b = (value0 - value1) * py, c = px * px + py * py;
  const float d = -(a * x0 + b * y0 + c * value0);
  // If all terms vanish, c is set to 1 so that solving does not divide by zero; the value is then
  // 0 everywhere.
  if (a == 0.0f && b == 0.0f && c == 0.0f && d == 0.0f)
    *p = {0.0f, 0.0f, 1.0f, 0.0f};
  else
    *p = {a, b, c, d};
}

GLubyte _swrast_aa_plane_solve_ubyte(const sw_aa_plane *p, float x, float y) {
  const float v = _swrast_aa_plane_solve(p, x, y);
  // The negated test sends NaN to 0 along with negative values. Pixels beyond the line's ends
  // extrapolate the plane, so results outside 0 to 255 do occur.
  if (!(v >= 0.0f))
    return 0;
  if (v > 255.0f)
    return 255;
  return GLubyte(v + 0.5f);
}

// Returns the covered share, from 0 to 1. The rectangle is convex, so when the four outermost
// samples are inside, the other twelve are too and need no test.
float _swrast_aa_line_coverage(const sw_aa_line *line, float x, float y) {
  bool corners_inside = true;
  for (int s = 0; s < 4 && corners_inside; s++)
    corners_inside = sample_inside(line, x + kLineSamples[s].x, y + kLineSamples[s].y);
  if (corners_inside)
    return 1.0f;
  // The corner samples are counted again here, since the loop above may have stopped early. With 6
  // samples outside the result is 10 / 16 = 0.625.
  int outside = 0;
  for (const sample &s : kLineSamples)
    outside += !sample_inside(line, x + s.x, y + s.y);
  return float(16 - outside) / 16.0f;
}

// Draws the part of the line between the fractions t0 and t1. It overwrites the rectangle in line,
// which the coverage test reads, so a segment must be finished before the next one starts.
void _swrast_aa_line_segment(gl_context *ctx, sw_aa_line *line, float t0, float t1, sw_aa_plot_func plot) {
  const float p0x = line->x0 + t0 * line->dx, p0y = line->y0 + t0 * line->dy;
  const float p1x = line->x0 + t1 * line->dx, p1y = line->y0 + t1 * line->dy;
  const float xa = line->xAdj, ya = line->yAdj, hw = line->halfWidth;
  // Two corners at the start, then two at the end, in an order that walks round the rectangle; the
  // mask with 3 below closes the last side back to corner 0.
  const float qx[4] = {p0x - ya, p0x + ya, p1x + ya, p1x - ya};
  const float qy[4] = {p0y + xa, p0y - xa, p1y - xa, p1y + xa};
  for (int k = 0; k < 4; k++) {
    line->qx[k] = qx[k], line->qy[k] = qy[k];
    line->ex[k] = qx[(k + 1) & 3] - qx[k];
    line->ey[k] = qy[(k + 1) & 3] - qy[k];
  }
  // Walk the major axis; across it, a band around the line that follows
  // its slope. Coordinates are (major, minor) here.
  const bool x_major = std::fabs(line->dx) > std::fabs(line->dy);
  const float d_major = x_major ? line->dx : line->dy, d_minor = x_major ? line->dy : line->dx;
  const float a0 = x_major ? p0x : p0y, b0 = x_major ? p0y : p0x;
  const float a1 = x_major ? p1x : p1y, b1 = x_major ? p1y : p1x;
  // The major difference is the larger one and the length is above zero, so the division is valid
  // and the slope stays within -1 to 1.
  const float slope = d_minor / d_major;
  int32_t first, stop;
  float low, high;
  // The walk goes upward in the major axis, from whichever end is lower. It starts half a width
  // early, so the band is widened to 3 half widths on the side the line comes from. From (0,0) to
  // (10,5) with half width 1, first is -1, stop is 12, low is -3 and high is 1.
  if (a0 < a1) {
    first = trunc_sat(a0 - hw), stop = trunc_sat(a1 + hw + 1.0f);
    low = d_minor >= 0.0f ? b0 - 3.0f * hw : b0 - hw;
    high = d_minor >= 0.0f ? b0 + hw : b0 + 3.0f * hw;
  } else {
    first = trunc_sat(a1 - hw), stop = trunc_sat(a0 + hw + 1.0f);
    low = d_minor > 0.0f ? b1 - hw : b1 - 3.0f * hw;
    high = d_minor > 0.0f ? b1 + 3.0f * hw : b1 + hw;
  }
  for (int32_t m = first; m < stop; m++, low += slope, high += slope) {
    // The band only needs to be generous: pixels in it that the rectangle misses get coverage 0
    // and are dropped by the plot functions.
    const int32_t end = trunc_sat(high + 1.0f);
    for (int32_t k = trunc_sat(low); k < end; k++) {
      if (x_major)
        plot(ctx, line, m, k);
      else
        plot(ctx, line, k, m);
    }
  }
}

void _swrast_aa_line_plot_rgba(gl_context *ctx, sw_aa_line *line, int32_t x, int32_t y) {
  // Pixels outside the drawing bounds would only be clipped.
  if (!inside_bounds(ctx, x, y))
    return;
  const float coverage = _swrast_aa_line_coverage(line, float(x), float(y));
  if (coverage != 0.0f)
    next_fragment(ctx, line, x, y, coverage);
}

void _swrast_aa_line_plot_general(gl_context *ctx, sw_aa_line *line, int32_t x, int32_t y) {
  if (!inside_bounds(ctx, x, y))
    return;
  const float coverage = _swrast_aa_line_coverage(line, float(x), float(y));
  if (coverage == 0.0f)
    return;
  // Coverage, position, depth and colour are already in slot n; the attributes and level of detail
  // below must go into the same slot.
  const GLuint n = next_fragment(ctx, line, x, y, coverage);
  const sw_rasterizer_context *sw = ctx->swrast_context;
  sw_span_arrays *arr = line->span.arrays;
  const float fx = float(x), fy = float(y);
  // Undoes the multiplication by w made when the attribute planes were set up.
  const float inv_w = _swrast_aa_plane_solve_recip(&line->w_plane, fx, fy);
  const bool fixed_function = !ctx->FragmentProgram._Current;
  for (GLuint i = 0; i < sw->live_attrib_count; i++) {
    const GLuint a = sw->live_attribs[i];
    const sw_aa_plane *p = line->attr_plane[a];
    float *out = arr->attribs[a][n];
    if (fixed_function && a >= FRAG_ATTRIB_TEX0 && a <= FRAG_ATTRIB_PNTC) {
      // Texture coordinates divide by q, and the level of detail comes
      // from their derivatives.
      const float inv_q = _swrast_aa_plane_solve_recip(&p[3], fx, fy);
      for (int c = 0; c < 3; c++)
        out[c] = _swrast_aa_plane_solve(&p[c], fx, fy) * inv_q;
      out[3] = 1.0f;
      const GLuint unit = a - FRAG_ATTRIB_TEX0;
      // The attribute range tested above reaches past the texture coordinates, so slots without a
      // texture unit stop before the level of detail is stored.
      if (unit >= MAX_TEXTURE_COORD_UNITS)
        continue;
      const float sw_ = line->tex_width[a] * inv_q, th = line->tex_height[a] * inv_q;
      // For a plane the change per pixel in x is -a / c. The sign is left out because the
      // derivatives are only squared.
      const float dsdx = p[0].a / p[0].c * sw_, dsdy = p[0].b / p[0].c * sw_;
      const float dtdx = p[1].a / p[1].c * th, dtdy = p[1].b / p[1].c * th;
      const float rho2 = dsdx * dsdx + dsdy * dsdy + dtdx * dtdx + dtdy * dtdy;
      // The factor is 0.5 / ln 2, which turns the natural logarithm of a squared length into log2
      // of the length: 16 gives 2. Zero is handled apart because its logarithm is minus infinity.
      arr->lod[unit][n] = rho2 == 0.0f ? 0.0f : std::log(rho2) * 0.7213475f;
    } else {
      for (int c = 0; c < 4; c++)
        out[c] = _swrast_aa_plane_solve(&p[c], fx, fy) * inv_w;
    }
  }
}

void _swrast_aa_line_rgba(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  draw_aa_line<false>(ctx, v0, v1);
}

void _swrast_aa_line_general(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  draw_aa_line<true>(ctx, v0, v1);
}

// The plain variant writes no attributes, so the choice must be made again when the state that
// needs_attributes examines changes.
void _swrast_pick_aa_line_func(gl_context *ctx) {
  ctx->swrast_context->draw_line_fn = sw_prim::needs_attributes(ctx) ? _swrast_aa_line_general : _swrast_aa_line_rgba;
}

// Anti-aliased triangles: the two instances of the coverage template,
// the sub-pixel coverage and the plane through three vertices.
#include <cmath>

#include "swrast/s_aaline.h"
#include "swrast/s_aatritemp.h"
#include "swrast/s_primitive.h"
#include "swrast/swrast.h"

namespace {

// 16 samples spread over the pixel, the first four near its corners.
constexpr float kTriSamples[16][2] = {
    {0.15625f, 0.03125f}, {0.96875f, 0.15625f}, {0.03125f, 0.84375f}, {0.84375f, 0.96875f},
    {0.34375f, 0.09375f}, {0.53125f, 0.21875f}, {0.21875f, 0.46875f}, {0.40625f, 0.28125f},
    {0.71875f, 0.40625f}, {0.90625f, 0.34375f}, {0.09375f, 0.65625f}, {0.28125f, 0.59375f},
    {0.59375f, 0.71875f}, {0.78125f, 0.53125f}, {0.46875f, 0.78125f}, {0.65625f, 0.90625f},
};

// A sample on an edge belongs to the triangle when the edge's dx + dy is
// not negative, so a shared edge gives it to exactly one of the two.
bool edge_inside(const float p1[2], const float p2[2], float px, float py) {
  const float ex = p2[0] - p1[0], ey = p2[1] - p1[1];
  float v = (p1[0] - px) * ey + (py - p1[1]) * ex;
  if (v == 0.0f || std::isnan(v))
    v = ey + ex;
  return v >= 0.0f;
}

bool sample_inside(const float p1[2], const float p2[2], const float p3[2], float px, float py) {
  return edge_inside(p1, p2, px, py) && edge_inside(p2, p3, px, py) && edge_inside(p3, p1, px, py);
}

}  // namespace

float _swrast_aa_tri_coverage(const float p1[2], const float p2[2], const float p3[2], int32_t x, int32_t y) {
  const float fx = float(x), fy = float(y);
  bool corners = true;
  for (int s = 0; s < 4 && corners; s++)
    corners = sample_inside(p1, p2, p3, fx + kTriSamples[s][0], fy + kTriSamples[s][1]);
  if (corners)
    return 1.0f;
  int outside = 0;
  for (const auto &s : kTriSamples)
    outside += !sample_inside(p1, p2, p3, fx + s[0], fy + s[1]);
  return float(16 - outside) / 16.0f;
}

void _swrast_aa_tri_plane_setup(sw_aa_plane *p, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                const sw_setup_vertex *v2, float value0, float value1, float value2) {
  const float x0 = v0->attrib[0][0], y0 = v0->attrib[0][1];
  const float px = v1->attrib[0][0] - x0, py = v1->attrib[0][1] - y0, pz = value1 - value0;
  const float qx = v2->attrib[0][0] - x0, qy = v2->attrib[0][1] - y0, qz = value2 - value0;
  p->a = py * qz - pz * qy;
  p->b = pz * qx - px * qz;
  p->c = px * qy - py * qx;
  p->d = -(p->a * x0 + p->b * y0 + p->c * value0);
}

void _swrast_aa_tri_rgba(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                         const sw_setup_vertex *v2) {
  sw_aatri::rasterize_aa_triangle<false>(ctx, v0, v1, v2);
}

void _swrast_aa_tri_general(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                            const sw_setup_vertex *v2) {
  sw_aatri::rasterize_aa_triangle<true>(ctx, v0, v1, v2);
}

void _swrast_pick_aa_triangle_func(gl_context *ctx) {
  const bool general = sw_prim::needs_attributes(ctx) || sw_prim::program_reads_secondary_color(ctx);
  ctx->swrast_context->draw_triangle_fn = general ? _swrast_aa_tri_general : _swrast_aa_tri_rgba;
}

// Plane equations of the anti-aliased lines and triangles: a quantity v
// over the window as a·x + b·y + c·v + d = 0.
#ifndef VORN_SWRAST_S_AALINE_H
#define VORN_SWRAST_S_AALINE_H

#include <cstdint>

#include "swrast/swrast.h"

struct sw_aa_plane {
  float a, b, c, d;
};

// The state of one anti-aliased line while it is drawn.
struct sw_aa_line {
  float x0, y0, x1, y1;
  float dx, dy;
  float length;
  float halfWidth;
  float xAdj, yAdj;
  float qx[4], qy[4];  // corners of the current segment's rectangle
  float ex[4], ey[4];  // its edge vectors
  sw_aa_plane z_plane;
  sw_aa_plane color_plane[4];
  sw_aa_plane w_plane;
  sw_aa_plane attr_plane[FRAG_ATTRIB_MAX][4];
  float tex_width[FRAG_ATTRIB_MAX], tex_height[FRAG_ATTRIB_MAX];
  sw_span span;
};

using sw_aa_plot_func = void (*)(gl_context *ctx, sw_aa_line *line, int32_t x, int32_t y);

inline void _swrast_aa_plane_constant(sw_aa_plane *p, float value) { *p = {0.0f, 0.0f, -1.0f, value}; }
void _swrast_aa_plane_setup(sw_aa_plane *p, float x0, float y0, float x1, float y1, float value0, float value1);
inline float _swrast_aa_plane_solve(const sw_aa_plane *p, float x, float y) {
  return (p->a * x + p->b * y + p->d) / -p->c;
}
GLubyte _swrast_aa_plane_solve_ubyte(const sw_aa_plane *p, float x, float y);
// 1 / (the plane's value), or 0 where the value is 0.
inline float _swrast_aa_plane_solve_recip(const sw_aa_plane *p, float x, float y) {
  const float denom = p->a * x + p->b * y + p->d;
  return denom == 0.0f ? 0.0f : -p->c / denom;
}

void _swrast_aa_line_segment(gl_context *ctx, sw_aa_line *line, float t0, float t1, sw_aa_plot_func plot);
float _swrast_aa_line_coverage(const sw_aa_line *line, float x, float y);
void _swrast_aa_line_plot_rgba(gl_context *ctx, sw_aa_line *line, int32_t x, int32_t y);
void _swrast_aa_line_plot_general(gl_context *ctx, sw_aa_line *line, int32_t x, int32_t y);

// Triangles.
void _swrast_aa_tri_plane_setup(sw_aa_plane *p, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                const sw_setup_vertex *v2, float value0, float value1, float value2);
float _swrast_aa_tri_coverage(const float p1[2], const float p2[2], const float p3[2], int32_t x, int32_t y);

#endif

// Line and polygon clipping in clip coordinates against the view volume and
// the enabled user planes. New vertices are numbered from VertexCount up,
// afresh for every primitive.
#include <algorithm>
#include <cmath>
#include <utility>

#include "tnl/t_stages.h"

namespace {

using plane_distance_fn = float (*)(const float *v);

// The view-volume planes in clipping order, each with its flag bit.
struct frustum_plane {
  uint8_t bit;
  plane_distance_fn distance;
};
constexpr frustum_plane kFrustumPlanes[] = {
    {CLIP_RIGHT_BIT, [](const float *v) { return v[3] - v[0]; }},
    {CLIP_LEFT_BIT, [](const float *v) { return v[3] + v[0]; }},
    {CLIP_TOP_BIT, [](const float *v) { return v[3] - v[1]; }},
    {CLIP_BOTTOM_BIT, [](const float *v) { return v[3] + v[1]; }},
    {CLIP_FAR_BIT, [](const float *v) { return v[3] - v[2]; }},
    {CLIP_NEAR_BIT, [](const float *v) { return v[3] + v[2]; }},
};

// Walks the planes named by mask in order, calling fn with a distance
// function of the vertex index; fn returns false when nothing is left.
template <typename F>
void for_each_plane(gl_context *ctx, uint8_t mask, F &&fn) {
  const vector4f_block *clip = tnl_context(ctx)->VB.ClipCoordPtr;
  for (const frustum_plane &p : kFrustumPlanes) {
    if (!(mask & p.bit))
      continue;
    if (!fn([clip, &p](uint32_t i) { return p.distance(vec4_element(clip, i)); }))
      return;
  }
  if (!(mask & CLIP_USER_BIT))
    return;
  // A clip vertex is cut by the planes in eye space.
  const vector4f_block *user = tnl_context(ctx)->VB.UserClipCoordPtr;
  const uint32_t planes = std::min<uint32_t>(ctx->Const.MaxClipPlanes, MAX_CLIP_PLANES);
  for (uint32_t u = 0; u < planes; u++) {
    if (!(ctx->Transform.ClipPlanesEnabled & (1u << u)))
      continue;
    const float *pl = user ? ctx->Transform.EyeUserPlane[u] : ctx->Transform._ClipUserPlane[u];
    const vector4f_block *coords = user ? user : clip;
    if (!fn([coords, pl](uint32_t i) {
          const float *v = vec4_element(coords, i);
          return pl[0] * v[0] + pl[1] * v[1] + pl[2] * v[2] + pl[3] * v[3];
        }))
      return;
  }
}

bool outside(float d) { return std::signbit(d); }

// Hands out new vertex numbers; none past what the vertex buffer, the
// vertex store and the edge flags hold.
struct new_vertices {
  uint32_t next, limit;
  explicit new_vertices(gl_context *ctx) {
    const tnl_pipeline_context *tnl = tnl_context(ctx);
    next = tnl->VB.VertexCount;
    limit = std::min(tnl->VB.Capacity, next + TNL_VB_EXTRA_VERTICES - 1);
    if (tnl->layout.max_vertices)
      limit = std::min(limit, tnl->layout.max_vertices);
  }
  bool available() const { return next < limit; }
};

// dst = from + t (to - from) in clip space, then the hook for the rest.
void make_vertex(gl_context *ctx, uint32_t dst, float t, uint32_t from, uint32_t to, bool boundary) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  const vector4f_block *clip = tnl->VB.ClipCoordPtr;
  const float *f = vec4_element(clip, from);
  const float *g = vec4_element(clip, to);
  float *d = vec4_element(clip, dst);
  for (unsigned c = 0; c < 4; c++)
    d[c] = f[c] + t * (g[c] - f[c]);
  // The planes after this one cut the new vertex by its clip vertex too.
  if (vector4f_block *user = tnl->VB.UserClipCoordPtr) {
    const float *uf = vec4_element(user, from), *ug = vec4_element(user, to);
    float *ud = vec4_element(user, dst);
    for (unsigned c = 0; c < 4; c++)
      ud[c] = uf[c] + t * (ug[c] - uf[c]);
  }
  tnl->render.interpolate(ctx, t, dst, from, to, boundary);
}

constexpr unsigned kClipListSize = 25;

void clip_polygon(gl_context *ctx, const uint32_t *vertices, uint32_t n, uint8_t mask) {
  uint32_t lists[2][kClipListSize + 1];
  uint32_t *in = lists[0], *out = lists[1];
  for (uint32_t i = 0; i < n; i++)
    in[i] = vertices[i];
  const uint32_t provoking = vertices[0];
  new_vertices fresh(ctx);
  bool visible = true;
  for_each_plane(ctx, mask, [&](auto distance) {
    in[n] = in[0];
    uint32_t m = 0;
    uint32_t prev = in[0];
    float dp = distance(prev);
    for (uint32_t i = 1; i <= n; i++) {
      const uint32_t cur = in[i];
      const float dc = distance(cur);
      // A convex polygon gains at most one vertex per plane; anything that
      // would pass the lists or the new-vertex room is dropped whole.
      if (m + 2 > kClipListSize || (outside(dp) != outside(dc) && !fresh.available())) {
        visible = false;
        return false;
      }
      if (!outside(dp))
        out[m++] = prev;
      if (outside(dp) != outside(dc)) {
        const uint32_t v = fresh.next++;
        if (!outside(dc))
          make_vertex(ctx, v, dp / (dp - dc), prev, cur, false);
        else
          make_vertex(ctx, v, dc / (dc - dp), cur, prev, true);
        out[m++] = v;
      }
      prev = cur;
      dp = dc;
    }
    if (m < 3) {
      visible = false;
      return false;
    }
    std::swap(in, out);
    n = m;
    return true;
  });
  if (!visible)
    return;
  tnl_render_hooks &h = tnl_context(ctx)->render;
  if (ctx->Light.ShadeModel == GL_FLAT && in[0] != provoking)
    h.copy_provoking(ctx, in[0], provoking);
  h.clipped_polygon(ctx, in, n);
}

}  // namespace

void _tnl_clip_and_render_line(gl_context *ctx, uint32_t a, uint32_t b, uint8_t mask) {
  float t0 = 0.0f, t1 = 0.0f;
  bool visible = true;
  for_each_plane(ctx, mask, [&](auto distance) {
    const float d0 = distance(a), d1 = distance(b);
    if (outside(d0) && outside(d1)) {
      visible = false;
      return false;
    }
    if (outside(d1))
      t1 = std::max(t1, d1 / (d1 - d0));
    else if (outside(d0))
      t0 = std::max(t0, d0 / (d0 - d1));
    visible = t0 + t1 < 1.0f;
    return visible;
  });
  if (!visible)
    return;
  tnl_pipeline_context *tnl = tnl_context(ctx);
  const uint8_t *flags = tnl->VB.ClipFlags;
  new_vertices fresh(ctx);
  const uint32_t a_orig = a;
  const uint32_t needed = (flags[a] != 0) + (flags[b] != 0);
  if (uint64_t{fresh.next} + needed > fresh.limit)
    return;
  if (flags[a]) {
    const uint32_t n = fresh.next++;
    make_vertex(ctx, n, t0, a, b, false);
    a = n;
  }
  if (flags[b]) {
    const uint32_t m = fresh.next++;
    make_vertex(ctx, m, t1, b, a_orig, false);
    if (ctx->Light.ShadeModel == GL_FLAT)
      tnl->render.copy_provoking(ctx, m, b);
    b = m;
  }
  tnl->render.clipped_line(ctx, a, b);
}

void _tnl_clip_and_render_triangle(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c, uint8_t mask) {
  const uint32_t list[3] = {c, a, b};
  clip_polygon(ctx, list, 3, mask);
}

void _tnl_clip_and_render_quad(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t mask) {
  const uint32_t list[4] = {d, a, b, c};
  clip_polygon(ctx, list, 4, mask);
}

void _tnl_draw_clipped_polygon(gl_context *ctx, const uint32_t *index_list, uint32_t n) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  uint32_t *saved = tnl->VB.ElementList;
  tnl->VB.ElementList = const_cast<uint32_t *>(index_list);
  tnl->render.element_order_table[GL_POLYGON](ctx, 0, n, 0x30);
  tnl->VB.ElementList = saved;
}

void _tnl_draw_clipped_line(gl_context *ctx, uint32_t a, uint32_t b) { tnl_context(ctx)->render.line(ctx, a, b); }

// Generation 6's fixed-function clipper and strips-and-fans unit. The VUE
// is slot 0 the header (point size in w), slot 1 the clip-space position,
// slots 2 and 3 the user clip distances when the VS writes them, then the
// attributes. The clipper rejects what lies outside one plane, passes what
// lies inside all and cuts the rest, interpolating every slot in clip
// space; the edges of a quad's or polygon's triangles inside it, and those
// the cut adds inside a triangle, are no edges of the primitive. The SF
// transforms to the window, faces and culls, draws a triangle whole, as
// the lines of its edges or as the points of its corners by the fill mode
// of its facing, adds the depth offset where that mode enables
// it, and sets up each of its outputs from the VUE slot its swizzle
// names as [a1 - a0, a2 - a0, -, a0] per channel, the coefficients the
// WM's barycentric PLN expects; constant outputs are [0, 0, -, a] of the
// provoking vertex. A point sprite's enabled outputs are its coordinates
// over its square.
#include <algorithm>
#include <cmath>

#include "gpu3d_gen6.h"

namespace vorn_i915sim {

namespace {

uint32_t get(intel_field f, const uint32_t *w) { return intel_get(f, w); }

float as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

constexpr size_t kPositionSlot = 1, kClipDistanceSlot = 2;

vec4 slot_of(const Vue &v, size_t slot) { return slot < v.size() ? v[slot] : vec4{}; }

Vue lerp(const Vue &a, const Vue &b, float t) {
  Vue out(std::max(a.size(), b.size()));
  for (size_t s = 0; s < out.size(); s++) {
    const vec4 x = slot_of(a, s), y = slot_of(b, s);
    for (int c = 0; c < 4; c++)
      out[s][c] = x[c] + (y[c] - x[c]) * t;
  }
  return out;
}

}  // namespace

void Gpu3d::primitive_gen6(const Vue **v, int vertices, const Vue *provoking, const Vue *sf_provoking, uint32_t edges) {
  using CLIP = PKT_3DSTATE_CLIP;
  const uint32_t *clip = g6->clip.w;
  if (!get(CLIP::clip_enable, clip)) {
    setup_gen6(v, vertices, sf_provoking, edges, edges);
    return;
  }
  // The planes: x and y against the viewport (the guard band's extents
  // when it is enabled), z as the API's depth range, the user planes.
  const bool xy = get(CLIP::viewport_xy_clip_enable, clip), z = get(CLIP::viewport_z_clip_enable, clip);
  const bool gl_depth = get(CLIP::api_mode, clip) == 0;
  const uint32_t user = get(CLIP::userclip_enable_flags, clip);
  float band[4] = {-1, 1, -1, 1};
  if (get(CLIP::guard_band_enable, clip)) {
    using VP = PKT_CLIP_VIEWPORT;
    if (!given(g6->clip_viewport_given, "the guard band", "3DSTATE_VIEWPORT_STATE_POINTERS with a clip viewport"))
      return;
    const uint32_t *vp = state("CLIP_VIEWPORT", g6->clip_viewport, VP::least);
    if (!vp)
      return;
    band[0] = as_float(vp[VP::xmin.word]), band[1] = as_float(vp[VP::xmax.word]);
    band[2] = as_float(vp[VP::ymin.word]), band[3] = as_float(vp[VP::ymax.word]);
  }
  const uint32_t planes = (xy ? 0xfu : 0u) | (z ? 0x30u : 0u) | user << 6;
  auto distance = [&](const Vue &vue, unsigned plane) {
    const vec4 p = slot_of(vue, kPositionSlot);
    switch (plane) {
    case 0: return p[0] - band[0] * p[3];
    case 1: return band[1] * p[3] - p[0];
    case 2: return p[1] - band[2] * p[3];
    case 3: return band[3] * p[3] - p[1];
    case 4: return gl_depth ? p[2] + p[3] : p[2];
    case 5: return p[3] - p[2];
    default: return slot_of(vue, kClipDistanceSlot + (plane - 6) / 4)[(plane - 6) % 4];
    }
  };
  uint32_t outside_all = planes, outside_any = 0;
  for (int i = 0; i < vertices; i++) {
    // A position with a coordinate that is not a number or infinite lies
    // inside no plane: its primitive is dropped.
    const vec4 p = slot_of(*v[i], kPositionSlot);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(p[3]))
      return;
    uint32_t out = 0;
    for (unsigned p = 0; p < 14; p++)
      if (planes >> p & 1 && distance(*v[i], p) < 0)
        out |= 1u << p;
    outside_all &= out;
    outside_any |= out;
  }
  if (outside_all)
    return;
  if (!outside_any || vertices == 1) {
    setup_gen6(v, vertices, sf_provoking, edges, edges);
    return;
  }
  // The polygon's vertices, each with whether the edge to the next one is
  // the primitive's and whether it is one of the primitive's corners: the
  // part of an edge inside a plane keeps its flag, the new edge along the
  // plane is one, and a cut is a corner where it cuts an edge.
  std::vector<Vue> poly;
  std::vector<bool> edge, corner;
  for (int i = 0; i < vertices; i++) {
    poly.push_back(*v[i]);
    edge.push_back(edges >> i & 1);
    corner.push_back(edges >> i & 1);
  }
  for (unsigned p = 0; p < 14 && !poly.empty(); p++) {
    if (!(outside_any >> p & 1))
      continue;
    std::vector<Vue> next;
    std::vector<bool> next_edge, next_corner;
    const size_t n = poly.size();
    // A line is an open polygon: its closing edge is not cut.
    for (size_t i = 0; i < (vertices == 2 ? 1 : n); i++) {
      const Vue &a = poly[i], &b = poly[(i + 1) % n];
      const float da = distance(a, p), db = distance(b, p);
      if (da >= 0) {
        next.push_back(a);
        next_edge.push_back(edge[i]);
        next_corner.push_back(corner[i]);
      }
      if ((da < 0) != (db < 0)) {
        next.push_back(lerp(a, b, da / (da - db)));
        next_edge.push_back(da >= 0 || edge[i]);
        next_corner.push_back(edge[i]);
      }
      if (vertices == 2 && db >= 0) {
        next.push_back(b);
        next_edge.push_back(true);
        next_corner.push_back(true);
      }
    }
    poly = std::move(next);
    edge = std::move(next_edge);
    corner = std::move(next_corner);
  }
  if (vertices == 2) {
    if (poly.size() == 2) {
      const Vue *l[3] = {&poly[0], &poly[1], nullptr};
      setup_gen6(l, 2, provoking, edges, edges);
    }
    return;
  }
  // A fan over the polygon: of its triangles' edges and corners only the
  // polygon's, each once.
  const size_t n = poly.size();
  for (size_t k = 1; k + 1 < n; k++) {
    const Vue *t[3] = {&poly[0], &poly[k], &poly[k + 1]};
    auto of = [&](const std::vector<bool> &f) {
      return uint32_t(k == 1 && f[0]) | uint32_t(f[k]) << 1 | uint32_t(k + 2 == n && f[n - 1]) << 2;
    };
    setup_gen6(t, 3, provoking, of(edge), of(corner));
  }
}

void Gpu3d::setup_gen6(const Vue **v, int vertices, const Vue *provoking, uint32_t edges, uint32_t corners) {
  using SF = PKT_3DSTATE_SF;
  const uint32_t *sf = g6->sf.w;
  using VP = PKT_SF_VIEWPORT_GEN6;
  if (!given(g6->sf_viewport_given, "set-up", "3DSTATE_VIEWPORT_STATE_POINTERS with an SF viewport"))
    return;
  const uint32_t *vp = state("SF_VIEWPORT", g6->sf_viewport, VP::least);
  if (!vp)
    return;
  SetupPrim prim;
  prim.vertices = vertices;
  const bool transform = get(SF::viewport_transform, sf);
  for (int i = 0; i < vertices; i++) {
    const vec4 p = slot_of(*v[i], kPositionSlot);
    const float iw = 1.0f / p[3];
    const float x = p[0] * iw, y = p[1] * iw, zz = p[2] * iw;
    if (transform) {
      prim.x[i] = x * as_float(vp[VP::scale_x.word]) + as_float(vp[VP::translate_x.word]);
      prim.y[i] = y * as_float(vp[VP::scale_y.word]) + as_float(vp[VP::translate_y.word]);
      prim.z[i] = zz * as_float(vp[VP::scale_z.word]) + as_float(vp[VP::translate_z.word]);
    } else {
      prim.x[i] = x, prim.y[i] = y, prim.z[i] = zz;
    }
    prim.w[i] = iw;
  }
  if (!set_up_finite(prim, get(PKT_3DSTATE_CLIP::clip_enable, g6->clip.w)))
    return;
  if (vertices != 3) {
    set_up_outputs_gen6(prim, v, provoking);
    return;
  }
  // Counter-clockwise to the unit is a negative determinant in
  // render-target coordinates (rows grow downwards).
  const float det =
      (prim.x[1] - prim.x[0]) * (prim.y[2] - prim.y[0]) - (prim.x[2] - prim.x[0]) * (prim.y[1] - prim.y[0]);
  if (det == 0)
    return;
  prim.back_facing = (det < 0) != (get(SF::front_winding_ccw, sf) != 0);
  if (culled(get(SF::cull_mode, sf), prim.back_facing))
    return;
  // Fill modes: 0 solid, 1 wireframe, 2 points.
  const uint32_t mode = get(prim.back_facing ? SF::back_fill_mode : SF::front_fill_mode, sf);
  if (mode > 2) {
    problem("3DSTATE_SF: fill mode %u", mode);
    return;
  }
  const intel_field offset_enable[3] = {SF::depth_offset_solid, SF::depth_offset_wireframe, SF::depth_offset_point};
  if (get(offset_enable[mode], sf)) {
    const float dx1 = prim.x[1] - prim.x[0], dy1 = prim.y[1] - prim.y[0];
    const float dx2 = prim.x[2] - prim.x[0], dy2 = prim.y[2] - prim.y[0];
    const float dz1 = prim.z[1] - prim.z[0], dz2 = prim.z[2] - prim.z[0];
    const float dzdx = (dz1 * dy2 - dz2 * dy1) / det, dzdy = (dx1 * dz2 - dx2 * dz1) / det;
    const float offset =
        depth_offset(as_float(sf[SF::depth_offset_constant.word]), as_float(sf[SF::depth_offset_scale.word]), dzdx,
                     dzdy, as_float(sf[SF::depth_offset_clamp.word]));
    for (float &zz : prim.z)
      zz += offset;
  }
  if (mode == 0) {
    set_up_outputs_gen6(prim, v, provoking);
    return;
  }
  // Edge i, from vertex i to the next, as a line, or corner i as a point,
  // each with the triangle's facing.
  for (int i = 0; i < 3; i++) {
    if (!((mode == 1 ? edges : corners) >> i & 1))
      continue;
    const int j = (i + 1) % 3;
    SetupPrim part;
    part.vertices = mode == 1 ? 2 : 1;
    part.back_facing = prim.back_facing;
    const int ends[2] = {i, j};
    const Vue *pv[3] = {v[i], v[j], nullptr};
    for (int k = 0; k < part.vertices; k++) {
      part.x[k] = prim.x[ends[k]], part.y[k] = prim.y[ends[k]];
      part.z[k] = prim.z[ends[k]], part.w[k] = prim.w[ends[k]];
    }
    set_up_outputs_gen6(part, pv, provoking);
  }
}

void Gpu3d::set_up_outputs_gen6(SetupPrim &prim, const Vue *const *v, const Vue *provoking) {
  using SF = PKT_3DSTATE_SF;
  const uint32_t *sf = g6->sf.w;
  const int vertices = prim.vertices;
  if (vertices == 1)
    prim.point_size_bits = uint32_t(std::lround(std::clamp(slot_of(*v[0], 0)[3], 0.0f, 255.875f) * 8.0f));

  // The outputs' set-up.
  const unsigned outputs = get(SF::num_outputs, sf);
  const unsigned read_offset = get(SF::urb_entry_read_offset, sf), read_length = get(SF::urb_entry_read_length, sf);
  const bool swizzle = get(SF::swizzle_enable, sf);
  const uint32_t constant = sf[SF::constant_interpolation_enables.word];
  const uint32_t sprites = vertices == 1 ? sf[SF::point_sprite_enables.word] : 0;
  const bool lower_left = get(SF::point_sprite_origin_lower_left, sf);
  prim.entry.assign(2 * size_t(outputs), std::array<float, 8>{});
  for (unsigned k = 0; k < outputs; k++) {
    uint32_t source = k;
    bool back_select = false;
    if (swizzle && k < 16) {
      using A = PKT_SF_ATTRIBUTE_SWIZZLE;
      const intel_field half = k % 2 ? SF::attr1_source : SF::attr0_source;
      const uint32_t entry =
          intel_get(intel_field{uint8_t(SF::attr0_source.word + k / 2), half.lo, half.hi, half.gens}, sf);
      const uint32_t select = intel_get(A::swizzle_select, &entry);
      if (select > 1 || intel_get(A::constant_source, &entry) || intel_get(A::component_override, &entry)) {
        problem("3DSTATE_SF: attribute swizzle 0x%04x is not modelled", entry);
        return;
      }
      source = intel_get(A::source_attribute, &entry);
      back_select = select == 1 && prim.back_facing;
    }
    if (source + (back_select ? 1 : 0) >= 2 * read_length) {
      problem("3DSTATE_SF: output %u reads attribute %u of the %u the SF reads", k, source, 2 * read_length);
      return;
    }
    const size_t slot = 2 * size_t(read_offset) + source + (back_select ? 1 : 0);
    vec4 a[3];
    for (int i = 0; i < vertices; i++)
      a[i] = slot_of(*v[i], slot);
    if (sprites >> k & 1) {
      // A sprite's coordinates (s, t, 0, 1) run over its square: the
      // rasteriser weighs a point's pixels by their place across it, s in
      // the first weight and t, from the origin's side, in the second.
      const float planes[4][4] = {
          {1, 0, 0, 0}, {0, lower_left ? -1.0f : 1.0f, 0, lower_left ? 1.0f : 0.0f}, {}, {0, 0, 0, 1}};
      for (unsigned ch = 0; ch < 4; ch++)
        std::memcpy(&prim.entry[2 * k + ch / 2][(ch % 2) * 4], planes[ch], sizeof planes[ch]);
      continue;
    }
    const bool flat = constant >> k & 1;
    const vec4 pv = slot_of(*provoking, slot);
    for (unsigned ch = 0; ch < 4; ch++) {
      float *plane = &prim.entry[2 * k + ch / 2][(ch % 2) * 4];
      if (flat || vertices == 1) {
        plane[3] = flat ? pv[ch] : a[0][ch];
        continue;
      }
      plane[0] = a[1][ch] - a[0][ch];
      plane[1] = vertices == 3 ? a[2][ch] - a[0][ch] : 0.0f;
      plane[3] = a[0][ch];
    }
  }
  rasterise_gen6(prim);
}

}  // namespace vorn_i915sim

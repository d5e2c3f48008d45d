// The fixed pipeline order of generations 4 and 5 for one 3DPRIMITIVE:
// vertex fetch, VS per pair of vertices, primitive assembly by topology,
// the clipper's trivial accept and reject, viewport transform and culling,
// the SF thread, then rasterisation, WM dispatch and the colour
// calculator.
#include <cmath>
#include <cstring>

#include "gpu3d_state.h"

namespace vorn_i915sim {

namespace {

enum : uint32_t {
  kPointList = 0x01,
  kLineList = 0x02,
  kLineStrip = 0x03,
  kTriList = 0x04,
  kTriStrip = 0x05,
  kTriFan = 0x06,
  kQuadList = 0x07,
  kQuadStrip = 0x08,
  kPolygon = 0x0e,
  kLineLoop = 0x10,
};

// The VUE's header slots on generations 4 and 5: slot 0 the header word,
// slot 1 the normalised device coordinates (x/w, y/w, z/w, 1/w), then the
// clip-space position.
constexpr size_t kNdcSlot = 1, kClipPositionSlot = 2;

float as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

void Gpu3d::draw(const uint32_t *w) {
  using P = PKT_3DPRIMITIVE;
  State &st = *s;
  const uint32_t count = intel_get(P::vertex_count, w);
  const uint32_t instances = intel_get(P::instance_count, w);
  if (count == 0 || instances == 0)
    return;
  if (gen() > 5) {
    problem("3DPRIMITIVE: the generation %d pipeline is not modelled", gen());
    return;
  }
  if (st.media) {
    problem("3DPRIMITIVE with the media pipeline selected");
    return;
  }
  if (!st.pointers) {
    problem("3DPRIMITIVE without 3DSTATE_PIPELINED_POINTERS");
    return;
  }
  const uint32_t topology = intel_get(P::topology, w);
  const bool indexed = intel_get(P::random_access, w);
  const uint32_t start = w[P::start_vertex.word];
  const int32_t base_vertex = int32_t(w[P::base_vertex.word]);
  const uint32_t start_instance = w[P::start_instance.word];

  for (uint32_t inst = 0; inst < instances; inst++) {
    // Vertex fetch and the VS over the whole list.
    std::vector<Vue> inputs(count), outputs;
    for (uint32_t k = 0; k < count; k++) {
      uint32_t index = start + k;
      if (indexed) {
        static constexpr unsigned kIndexSize[3] = {1, 2, 4};
        if (!st.index_valid || st.index_format > 2) {
          problem("indexed 3DPRIMITIVE without a valid index buffer");
          return;
        }
        const unsigned size = kIndexSize[st.index_format];
        const uint64_t at = st.index_start + uint64_t(start + k) * size;
        GpuSpan m = span(at, size);
        if (!m.cpu || at + size > st.index_end) {
          problem("index %u lies outside its index buffer", start + k);
          return;
        }
        uint32_t v = 0;
        std::memcpy(&v, m.cpu, size);
        index = uint32_t(int64_t(v) + base_vertex);
      }
      if (!fetch(index, index, start_instance + inst, inputs[k]))
        return;
    }
    if (!run_vs(inputs, outputs))
      return;

    using SF = PKT_SF_UNIT_STATE;
    const uint32_t *sf = state("SF_STATE", st.sf_state, SF::least);
    if (!sf)
      return;
    const int strip_pv = int(intel_get(SF::tristrip_provoking_vertex, sf));
    const int fan_pv = int(intel_get(SF::trifan_provoking_vertex, sf));
    const int line_pv = int(intel_get(SF::linestrip_provoking_vertex, sf));
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c, int pv) {
      const Vue *v[3] = {&outputs[a], &outputs[b], &outputs[c]};
      primitive(v, 3, kTriList, pv);
    };
    if (st.gs_enable) {
      // The GS thread rewrites each input primitive: quads (and the quads
      // of a strip) as polygons, a loop's segments as line strips.
      std::vector<std::vector<uint32_t>> inputs_of;
      if (topology == kQuadList)
        for (uint32_t k = 0; k + 3 < count; k += 4)
          inputs_of.push_back({k, k + 1, k + 2, k + 3});
      else if (topology == kQuadStrip)
        // A strip's quad goes to the thread in the order round its edge.
        for (uint32_t k = 0; k + 3 < count; k += 2)
          inputs_of.push_back({k, k + 1, k + 3, k + 2});
      else if (topology == kLineLoop && count >= 2) {
        for (uint32_t k = 0; k + 1 < count; k++)
          inputs_of.push_back({k, k + 1});
        if (count > 2)
          inputs_of.push_back({count - 1, 0});
      } else {
        problem("3DPRIMITIVE: the GS thread for topology 0x%02x is not modelled", topology);
        return;
      }
      for (const auto &in : inputs_of) {
        const Vue *v[4];
        for (size_t i = 0; i < in.size(); i++)
          v[i] = &outputs[in[i]];
        std::vector<GsVertex> written;
        if (!run_gs(v, int(in.size()), written))
          return;
        // Output primitives from each first-tagged vertex to the last.
        for (size_t a = 0; a < written.size();) {
          size_t b = a;
          while (b < written.size() && !(written[b].tag & 1))
            b++;
          if (b == written.size() || !(written[a].tag & 2)) {
            problem("GS thread: its vertices' tags open or close no primitive");
            return;
          }
          const uint32_t out_topology = written[a].tag >> 2 & 0x1f;
          const uint32_t n = uint32_t(b - a + 1);
          if (out_topology == kPolygon || out_topology == kTriFan) {
            for (uint32_t k = 1; k + 1 < n; k++) {
              const Vue *t[3] = {&written[a].vue, &written[a + k].vue, &written[a + k + 1].vue};
              primitive(t, 3, kTriList, out_topology == kPolygon ? 0 : fan_pv);
            }
          } else if (out_topology == kLineStrip || out_topology == kLineList) {
            for (uint32_t k = 0; k + 1 < n; k += out_topology == kLineList ? 2 : 1) {
              const Vue *l[3] = {&written[a + k].vue, &written[a + k + 1].vue, nullptr};
              primitive(l, 2, kLineList, line_pv);
            }
          } else {
            problem("GS thread: output topology 0x%02x is not modelled", out_topology);
            return;
          }
          a = b + 1;
        }
      }
      continue;
    }
    switch (topology) {
    case kTriList:
      for (uint32_t k = 0; k + 2 < count; k += 3)
        tri(k, k + 1, k + 2, strip_pv);
      break;
    case kTriStrip:
      for (uint32_t k = 0; k + 2 < count; k++)
        if (k % 2)
          tri(k + 1, k, k + 2, strip_pv);
        else
          tri(k, k + 1, k + 2, strip_pv);
      break;
    case kTriFan:
    case kPolygon:
      // A polygon's provoking vertex is its first.
      for (uint32_t k = 1; k + 1 < count; k++)
        tri(0, k, k + 1, topology == kPolygon ? 0 : fan_pv);
      break;
    case kPointList:
      for (uint32_t k = 0; k < count; k++) {
        const Vue *v[3] = {&outputs[k], nullptr, nullptr};
        primitive(v, 1, kPointList, 0);
      }
      break;
    case kLineList:
    case kLineStrip:
    case kLineLoop: {
      const uint32_t step = topology == kLineList ? 2 : 1;
      for (uint32_t k = 0; k + 1 < count; k += step) {
        const Vue *v[3] = {&outputs[k], &outputs[k + 1], nullptr};
        primitive(v, 2, kLineList, line_pv);
      }
      if (topology == kLineLoop && count > 2) {
        const Vue *v[3] = {&outputs[count - 1], &outputs[0], nullptr};
        primitive(v, 2, kLineList, line_pv);
      }
      break;
    }
    default: problem("3DPRIMITIVE: topology 0x%02x is not modelled", topology); return;
    }
  }
}

void Gpu3d::primitive(const Vue *v[3], int vertices, uint32_t topology, int provoking) {
  State &st = *s;
  // The clipper: trivially rejected when every vertex is outside one
  // plane of the view volume, trivially accepted when all are inside the
  // guard band and depth range; anything else needs the clip thread.
  if (st.clip_enable) {
    using C = PKT_CLIP_UNIT_STATE;
    const uint32_t *clip = state("CLIP_STATE", st.clip_state, C::least);
    if (!clip)
      return;
    const bool z_clip = intel_get(C::viewport_z_clip_enable, clip);
    const bool gl_depth = intel_get(C::api_mode, clip) == 0;
    const uint32_t user_planes = intel_get(C::userclip_enable_flags, clip);
    unsigned outside_all = 0x3ff, outside_any = 0;
    for (int i = 0; i < vertices; i++) {
      const vec4 p = v[i]->size() > kClipPositionSlot ? (*v[i])[kClipPositionSlot] : vec4{};
      uint32_t header;
      std::memcpy(&header, &(*v[i])[0][3], 4);
      const float w = p[3];
      unsigned out = 0;
      out |= (p[0] < -w) << 0 | (p[0] > w) << 1 | (p[1] < -w) << 2 | (p[1] > w) << 3;
      if (z_clip)
        out |= (p[2] < (gl_depth ? -w : 0.0f)) << 4 | (p[2] > w) << 5;
      if (header & user_planes & 0x3f)  // outside a user clip plane
        out |= 1u << 9;
      outside_all &= out;
      outside_any |= out;
      if (!(w > 0))
        outside_any |= 1u << 9;
    }
    if (outside_all & 0x3f)
      return;
    // x and y outside the viewport are the guard band's (the rasteriser
    // clips to the drawing rectangle); depth, w and user planes are not.
    if (outside_any & ~0xfu) {
      problem("a primitive needs the clip thread, which is not modelled: it is not drawn");
      return;
    }
  }

  using SF = PKT_SF_UNIT_STATE;
  const uint32_t *sf = state("SF_STATE", st.sf_state, SF::least);
  if (!sf)
    return;
  using VP = PKT_SF_VIEWPORT;
  const uint32_t *vp = state("SF_VIEWPORT", sf[SF::sf_viewport.word] & intel_field_bits(SF::sf_viewport), VP::least);
  if (!vp)
    return;
  const bool transform = intel_get(SF::viewport_transform, sf);
  SetupPrim prim;
  prim.vertices = vertices;
  for (int i = 0; i < vertices; i++) {
    const vec4 ndc = v[i]->size() > kNdcSlot ? (*v[i])[kNdcSlot] : vec4{};
    if (transform) {
      prim.x[i] = ndc[0] * as_float(vp[VP::scale_x.word]) + as_float(vp[VP::translate_x.word]);
      prim.y[i] = ndc[1] * as_float(vp[VP::scale_y.word]) + as_float(vp[VP::translate_y.word]);
      prim.z[i] = ndc[2] * as_float(vp[VP::scale_z.word]) + as_float(vp[VP::translate_z.word]);
    } else {
      prim.x[i] = ndc[0];
      prim.y[i] = ndc[1];
      prim.z[i] = ndc[2];
    }
    prim.w[i] = ndc[3];
  }
  if (vertices == 1) {
    uint32_t header;
    std::memcpy(&header, &(*v[0])[0][3], 4);
    prim.point_size_bits = header >> 8 & 0x7ff;
  }
  if (vertices == 3) {
    // Facing: counter-clockwise to the unit is a negative determinant in
    // render-target coordinates (rows grow downwards).
    const float det =
        (prim.x[1] - prim.x[0]) * (prim.y[2] - prim.y[0]) - (prim.x[2] - prim.x[0]) * (prim.y[1] - prim.y[0]);
    if (det == 0)
      return;
    const bool ccw = det < 0;
    prim.back_facing = ccw != (intel_get(SF::front_winding_ccw, sf) != 0);
    switch (intel_get(SF::cull_mode, sf)) {
    case 0: return;  // both
    case 2:
      if (!prim.back_facing)
        return;
      break;
    case 3:
      if (prim.back_facing)
        return;
      break;
    default: break;
    }
  }
  if (!run_sf(v, vertices, topology, provoking, prim))
    return;
  rasterise(prim);
}

}  // namespace vorn_i915sim

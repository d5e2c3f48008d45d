// The fixed pipeline order of generations 4 and 5 for one 3DPRIMITIVE:
// vertex fetch, VS per pair of vertices, primitive assembly by topology,
// the GS thread where it is enabled, the clipper's trivial accept and
// reject with the clip thread for the rest, viewport transform and
// culling, the SF thread, then rasterisation, WM dispatch and the colour
// calculator. Generation 6 shares the vertex fetch and the assembly by
// topology.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu3d_state.h"

namespace vorn_i915sim {

namespace {

// The VUE's header slots on generations 4 and 5: slot 0 the header word,
// slot 1 the normalised device coordinates (x/w, y/w, z/w, 1/w), then the
// clip-space position.
constexpr size_t kNdcSlot = 1, kClipPositionSlot = 2;

// A position the clip test can place: one with a coordinate that is not a
// number or infinite lies inside no plane, and its primitive is dropped.
bool finite(const vec4 &p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]);
}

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
  if (gen() >= 6) {
    draw_gen6(w);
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
  // The unit states and kernels lie at the general base (the kernels at
  // the instruction base on Ironlake), the surfaces at the surface base.
  const uint32_t bases = kGeneralBase | kSurfaceBase | (gen() == 5 ? kInstructionBase : 0u);
  if (!given(st.pipeline_selected, "3DPRIMITIVE", "PIPELINE_SELECT") ||
      !given((st.bases & bases) == bases, "3DPRIMITIVE", "STATE_BASE_ADDRESS with every base the units read"))
    return;
  if (!units_fit())
    return;
  const uint32_t topology = intel_get(P::topology, w);
  for (uint32_t inst = 0; inst < instances; inst++) {
    // Vertex fetch and the VS over the whole list.
    std::vector<Vue> inputs, outputs;
    if (!fetch_vertices(w, inst, inputs) || !run_vs(inputs, outputs))
      return;

    using SF = PKT_SF_UNIT_STATE;
    const uint32_t *sf = state("SF_STATE", st.sf_state, SF::least);
    if (!sf)
      return;
    if (st.gs_enable) {
      // Ironlake's GS passes its output on only with rendering enabled.
      using GS = PKT_GS_UNIT_STATE;
      const uint32_t *gs = gen() == 5 ? state("GS_STATE", st.gs_state, GS::least) : nullptr;
      if (gs && !intel_get(GS::rendering_enable, gs)) {
        problem("GS_STATE: a GS whose output is not rendered is not modelled");
        return;
      }
      // The GS thread rewrites each input primitive: quads (and the quads
      // of a strip) as polygons, a loop's segments as line strips.
      std::vector<std::vector<uint32_t>> inputs_of;
      if (topology == kQuadList)
        for (uint32_t k = 0; k + 3 < count; k += 4)
          inputs_of.push_back({k, k + 1, k + 2, k + 3});
      else if (topology == kQuadStrip)  // each quad in the order of its edges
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
        if (!run_gs(v, int(in.size()), topology, written) || !written_primitives(written, false))
          return;
      }
      continue;
    }
    const int strip_pv = int(intel_get(SF::tristrip_provoking_vertex, sf));
    const int fan_pv = int(intel_get(SF::trifan_provoking_vertex, sf));
    const int line_pv = int(intel_get(SF::linestrip_provoking_vertex, sf));
    const bool known = assemble(topology, outputs, strip_pv, fan_pv, line_pv,
                                [&](const Vue **v, int vertices, uint32_t topo, int pv, uint32_t edges) {
                                  primitive(v, vertices, topo, pv, edges);
                                });
    if (!known)
      return;
  }
}

bool Gpu3d::fetch_vertices(const uint32_t *w, uint32_t instance, std::vector<Vue> &inputs) {
  using P = PKT_3DPRIMITIVE;
  const State &st = *s;
  if (!given(st.elements_given, "the vertex fetch", "3DSTATE_VERTEX_ELEMENTS"))
    return false;
  const uint32_t count = intel_get(P::vertex_count, w);
  const bool indexed = intel_get(P::random_access, w);
  const uint32_t start = w[P::start_vertex.word];
  const int32_t base_vertex = int32_t(w[P::base_vertex.word]);
  const uint32_t start_instance = w[P::start_instance.word];
  inputs.assign(count, Vue{});
  for (uint32_t k = 0; k < count; k++) {
    uint32_t index = start + k;
    if (indexed) {
      static constexpr unsigned kIndexSize[3] = {1, 2, 4};
      if (!st.index_valid || st.index_format > 2) {
        problem("indexed 3DPRIMITIVE without a valid index buffer");
        return false;
      }
      const unsigned size = kIndexSize[st.index_format];
      const uint64_t at = st.index_start + uint64_t(start + k) * size;
      GpuSpan m = span(at, size);
      if (!m.cpu || at + size > st.index_end) {
        problem("index %u lies outside its index buffer", start + k);
        return false;
      }
      uint32_t v = 0;
      std::memcpy(&v, m.cpu, size);
      index = uint32_t(int64_t(v) + base_vertex);
    }
    if (!fetch(index, index, start_instance + instance, inputs[k]))
      return false;
  }
  return true;
}

bool Gpu3d::assemble(uint32_t topology, const std::vector<Vue> &outputs, int strip_pv, int fan_pv, int line_pv,
                     const AssembleEmit &emit) {
  const uint32_t count = uint32_t(outputs.size());
  auto tri = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t topo, int pv, uint32_t edges = 3) {
    const Vue *v[3] = {&outputs[a], &outputs[b], &outputs[c]};
    emit(v, 3, topo, pv, edges);
  };
  switch (topology) {
  case kTriList:
    for (uint32_t k = 0; k + 2 < count; k += 3)
      tri(k, k + 1, k + 2, kTriList, strip_pv);
    break;
  case kTriStrip:
    for (uint32_t k = 0; k + 2 < count; k++)
      if (k % 2)
        tri(k + 1, k, k + 2, kTriStripReversed, strip_pv);
      else
        tri(k, k + 1, k + 2, kTriStrip, strip_pv);
    break;
  case kTriFan:
    for (uint32_t k = 1; k + 1 < count; k++)
      tri(0, k, k + 1, kTriFan, fan_pv);
    break;
  case kPolygon:
    // A polygon's provoking vertex is its first; its first and last
    // triangles hold its first and last edges.
    for (uint32_t k = 1; k + 1 < count; k++)
      tri(0, k, k + 1, kPolygon, 0, (k == 1 ? 1u : 0u) | (k + 2 == count ? 2u : 0u));
    break;
  case kPointList:
    for (uint32_t k = 0; k < count; k++) {
      const Vue *v[3] = {&outputs[k], nullptr, nullptr};
      emit(v, 1, kPointList, 0, 3);
    }
    break;
  case kLineList:
  case kLineStrip:
  case kLineLoop: {
    const uint32_t step = topology == kLineList ? 2 : 1;
    for (uint32_t k = 0; k + 1 < count; k += step) {
      const Vue *v[3] = {&outputs[k], &outputs[k + 1], nullptr};
      emit(v, 2, topology, line_pv, 3);
    }
    if (topology == kLineLoop && count > 2) {
      const Vue *v[3] = {&outputs[count - 1], &outputs[0], nullptr};
      emit(v, 2, topology, line_pv, 3);
    }
    break;
  }
  default: problem("3DPRIMITIVE: topology 0x%02x is not modelled", topology); return false;
  }
  return true;
}

bool Gpu3d::written_primitives(const std::vector<GsVertex> &written, bool clipped) {
  using SF = PKT_SF_UNIT_STATE;
  const uint32_t *sf = state("SF_STATE", s->sf_state, SF::least);
  if (!sf)
    return false;
  const int fan_pv = int(intel_get(SF::trifan_provoking_vertex, sf));
  const int line_pv = int(intel_get(SF::linestrip_provoking_vertex, sf));
  auto out = [&](const Vue *const *v, int n, uint32_t topology, int pv, uint32_t edges) {
    if (clipped) {
      setup(v, n, topology, pv);
    } else {
      const Vue *w[3] = {};
      std::copy(v, v + n, w);
      primitive(w, n, topology, pv, edges);
    }
  };
  // Output primitives from each first-tagged vertex to the last.
  for (size_t a = 0; a < written.size();) {
    size_t b = a;
    while (b < written.size() && !(written[b].tag & 1))
      b++;
    if (b == written.size() || !(written[a].tag & 2)) {
      problem("%s thread: its vertices' tags open or close no primitive", clipped ? "CLIP" : "GS");
      return false;
    }
    const uint32_t topology = written[a].tag >> 2 & 0x1f;
    const uint32_t n = uint32_t(b - a + 1);
    if (topology == kPolygon || topology == kTriFan) {
      for (uint32_t k = 1; k + 1 < n; k++) {
        const Vue *t[3] = {&written[a].vue, &written[a + k].vue, &written[a + k + 1].vue};
        out(t, 3, topology, topology == kPolygon ? 0 : fan_pv, (k == 1 ? 1u : 0u) | (k + 2 == n ? 2u : 0u));
      }
    } else if (topology == kLineStrip || topology == kLineList) {
      for (uint32_t k = 0; k + 1 < n; k += topology == kLineList ? 2 : 1) {
        const Vue *l[2] = {&written[a + k].vue, &written[a + k + 1].vue};
        out(l, 2, topology, line_pv, 3);
      }
    } else if (topology == kPointList) {
      for (uint32_t k = 0; k < n; k++) {
        const Vue *p[1] = {&written[a + k].vue};
        out(p, 1, topology, 0, 3);
      }
    } else {
      problem("%s thread: output topology 0x%02x is not modelled", clipped ? "CLIP" : "GS", topology);
      return false;
    }
    a = b + 1;
  }
  return true;
}

void Gpu3d::primitive(const Vue *v[3], int vertices, uint32_t topology, int provoking, uint32_t edges) {
  State &st = *s;
  // The clipper: by its mode, trivially rejected when every vertex is
  // outside one plane, trivially accepted when all are inside every plane
  // it tests; anything else goes to the clip thread, whose payload names
  // the planes some vertex is outside of.
  if (st.clip_enable) {
    using C = PKT_CLIP_UNIT_STATE;
    const uint32_t *clip = state("CLIP_STATE", st.clip_state, C::least);
    if (!clip)
      return;
    const bool xy_clip = intel_get(C::viewport_xy_clip_enable, clip);
    const bool z_clip = intel_get(C::viewport_z_clip_enable, clip);
    const bool gl_depth = intel_get(C::api_mode, clip) == 0;
    const uint32_t user_planes = intel_get(C::userclip_enable_flags, clip) & 0x3f;
    if (user_planes && !intel_get(C::userclip_must_clip, clip))
      problem("CLIP_STATE: user planes that may pass unclipped are not modelled: they clip");
    if (xy_clip && intel_get(C::guard_band_enable, clip))
      problem("the clipper's guard band is not modelled: primitives are clipped to the viewport");
    const float x_min = as_float(clip[C::viewport_xmin.word]), x_max = as_float(clip[C::viewport_xmax.word]);
    const float y_min = as_float(clip[C::viewport_ymin.word]), y_max = as_float(clip[C::viewport_ymax.word]);
    // Outcodes: bit i for the thread's fixed plane i (0 far, 1 near,
    // 2 top, 3 bottom, 4 right, 5 left), bits 6-11 the user planes.
    unsigned outside_all = ~0u, outside_any = 0;
    bool negative_w = false;
    for (int i = 0; i < vertices; i++) {
      const vec4 p = v[i]->size() > kClipPositionSlot ? (*v[i])[kClipPositionSlot] : vec4{};
      if (!finite(p))
        return;
      uint32_t header;
      std::memcpy(&header, &(*v[i])[0][3], 4);
      const float w = p[3];
      unsigned out = 0;
      if (z_clip)
        out |= unsigned(p[2] > w) << 0 | unsigned(p[2] < (gl_depth ? -w : 0.0f)) << 1;
      if (xy_clip)
        out |= unsigned(p[1] > y_max * w) << 2 | unsigned(p[1] < y_min * w) << 3 | unsigned(p[0] > x_max * w) << 4 |
               unsigned(p[0] < x_min * w) << 5;
      out |= (header & user_planes) << 6;
      outside_all &= out;
      outside_any |= out;
      // The VS flags a negative 1/w, whose device coordinates it zeroed,
      // on the 965.
      negative_w |= !(w > 0) || (!g4x() && gen() == 4 && (header >> 6 & 1));
    }
    const uint32_t mode = intel_get(C::clip_mode, clip);
    bool thread = false;
    switch (mode) {
    case 0:  // normal
    case 5:  // the kernel clips what is not trivially accepted
      if (outside_all)
        return;
      thread = outside_any || negative_w;
      break;
    case 2:  // every primitive not trivially rejected
      if (outside_all)
        return;
      thread = true;
      break;
    case 3: return;  // reject all
    default: problem("clip mode %u is not modelled: primitives pass unclipped", mode); break;
    }
    if (thread) {
      uint32_t header = topology | (edges & 3) << 8 | (outside_any >> 6 & 0x3f) << 14 | (outside_any & 0x3f) << 26;
      if (negative_w && gen() == 4 && !g4x())
        header |= 1u << 20;
      // A strip's reversed triangle reaches the thread in strip order.
      const Vue *in[3] = {v[0], v[1], v[2]};
      if (topology == kTriStripReversed)
        std::swap(in[0], in[1]);
      std::vector<GsVertex> written;
      if (run_clip(in, vertices, header, written))
        written_primitives(written, true);
      return;
    }
  }
  setup(v, vertices, topology, provoking);
}

void Gpu3d::setup(const Vue *const *v, int vertices, uint32_t topology, int provoking) {
  State &st = *s;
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
  if (!set_up_finite(prim, st.clip_enable))
    return;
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

// The VS, GS, clip and SF threads of generations 4 and 5 on the EU
// executor, with the payloads their unit states describe: r0 the header,
// then the CURBE constants (from the unit's offset, so many registers),
// then the URB rows the unit reads (from its read offset, so many rows of
// two VUE slots).
#include <cstring>

#include "gpu3d_state.h"

namespace vorn_i915sim {

namespace {

// Slot `slot` of a VUE (zero past what was written).
vec4 slot_of(const Vue &v, size_t slot) { return slot < v.size() ? v[slot] : vec4{}; }

void put4(eu_exec::eu_machine &m, unsigned reg, unsigned element, const vec4 &v) {
  for (unsigned c = 0; c < 4; c++)
    m.set_grf<float>(reg, element + c, v[c]);
}

// The URB rows a unit reads of each vertex, one vertex after another from
// register `first`: each register holds two VUE slots.
bool put_vertices(eu_exec::eu_machine &m, unsigned first, const ThreadUnit &t, const Vue *const *v, int vertices) {
  if (first + vertices * t.urb_length > 128)
    return false;
  for (int i = 0; i < vertices; i++)
    for (unsigned r = 0; r < t.urb_length; r++)
      for (unsigned half = 0; half < 2; half++)
        put4(m, first + i * t.urb_length + r, 4 * half, slot_of(*v[i], 2 * (t.urb_offset + r) + half));
  return true;
}

// The vertices a GS or clip thread writes, each with its header's tag;
// allocating writes and FF_SYNC are answered with a fresh URB handle. The
// thread's last write, of its header only, is no vertex.
void collect_vertices(eu_exec::eu_machine &m, std::vector<GsVertex> &out) {
  m.hooks.urb = [&out, handle = uint32_t(1)](const eu_exec::urb_message &msg,
                                             std::vector<std::array<uint32_t, 8>> &response) mutable {
    if (!response.empty()) {
      response[0] = msg.header;
      response[0][0] = handle++;
    }
    if (msg.opcode != BRW_URB_OPCODE_WRITE || msg.vertices.size() != 1 || msg.data.empty())
      return;
    GsVertex gv;
    gv.tag = msg.header[2];
    gv.vue.assign(2 * msg.offset, vec4{});
    gv.vue.insert(gv.vue.end(), msg.vertices[0].begin(), msg.vertices[0].end());
    out.push_back(std::move(gv));
  };
}

}  // namespace

eu_exec::eu_machine &Gpu3d::machine() {
  if (!machine_)
    machine_ = std::make_unique<eu_exec::eu_machine>(gen(), g4x());
  machine_->reset();
  machine_->hooks = {};
  machine_->grf_registers = 128;
  return *machine_;
}

bool Gpu3d::curbe_at(uint64_t offset, unsigned regs, eu_exec::eu_machine &m, unsigned first_reg) {
  if (!regs)
    return true;
  State &st = *s;
  if (!st.curbe_valid) {
    problem("a thread reads constants without a valid CONSTANT_BUFFER");
    return false;
  }
  if (offset + uint64_t(regs) * 32 > st.curbe_bytes) {
    problem("a thread reads %u constant registers from byte %llu of a %u-byte CURBE", regs,
            static_cast<unsigned long long>(offset), st.curbe_bytes);
    return false;
  }
  GpuSpan mem = span(st.curbe_address + offset, uint64_t(regs) * 32);
  if (!mem.cpu || first_reg + regs > 128) {
    problem("the CURBE at 0x%08llx is outside the batch's objects", static_cast<unsigned long long>(st.curbe_address));
    return false;
  }
  for (unsigned r = 0; r < regs; r++)
    for (unsigned e = 0; e < 8; e++) {
      uint32_t v;
      std::memcpy(&v, mem.cpu + r * 32 + e * 4, 4);
      m.set_grf<uint32_t>(first_reg + r, e, v);
    }
  return true;
}

bool Gpu3d::run_vs(const std::vector<Vue> &inputs, std::vector<Vue> &outputs) {
  using P = PKT_VS_UNIT_STATE;
  const uint32_t *u = state("VS_STATE", s->vs_state, P::least);
  if (!u)
    return false;
  if (!intel_get(P::vs_enable, u)) {
    problem("the VS unit is disabled: vertices pass through unshaded");
    outputs = inputs;
    return true;
  }
  return run_vs_threads(thread_unit<P>(u, 64), inputs, outputs);
}

bool Gpu3d::constants(const ThreadUnit &t, eu_exec::eu_machine &m) {
  if (!t.push)
    return curbe_at(t.const_offset, t.const_length, m, t.grf_start);
  if (!t.const_length)
    return true;
  GpuSpan mem = span(t.push_address, uint64_t(t.const_length) * 32);
  if (!mem.cpu || t.grf_start + t.const_length > 128) {
    problem("%u push-constant registers at 0x%08llx are outside the batch's objects", t.const_length,
            static_cast<unsigned long long>(t.push_address));
    return false;
  }
  for (unsigned r = 0; r < t.const_length; r++)
    for (unsigned e = 0; e < 8; e++) {
      uint32_t v;
      std::memcpy(&v, mem.cpu + r * 32 + e * 4, 4);
      m.set_grf<uint32_t>(t.grf_start + r, e, v);
    }
  return true;
}

bool Gpu3d::run_vs_threads(const ThreadUnit &t, const std::vector<Vue> &inputs, std::vector<Vue> &outputs) {
  unsigned count = 0;
  const brw_eu_insn *code = kernel("VS", t.kernel, &count);
  if (!code)
    return false;
  outputs.resize(inputs.size());
  const unsigned inputs_at = t.grf_start + t.const_length;
  if (inputs_at + 2 * t.urb_length > t.grf_registers) {
    problem("VS payload of %u registers past the thread's %u registers", inputs_at + 2 * t.urb_length, t.grf_registers);
    return false;
  }
  if (t.entry_slots && 2 * (t.urb_offset + t.urb_length) > t.entry_slots) {
    problem("VS reads VUE slots %u-%u of a %u-slot URB entry", 2 * t.urb_offset, 2 * (t.urb_offset + t.urb_length) - 1,
            t.entry_slots);
    return false;
  }
  for (size_t first = 0; first < inputs.size(); first += 2) {
    const unsigned n = inputs.size() - first >= 2 ? 2 : 1;
    eu_exec::eu_machine &m = machine();
    if (!constants(t, m))
      return false;
    bind_constant_reads(m, s->vs_bt);
    // Two vertices side by side: each register holds one slot of both.
    for (unsigned r = 0; r < t.urb_length; r++)
      for (unsigned half = 0; half < 2; half++) {
        const size_t slot = 2 * (t.urb_offset + r) + half;
        for (unsigned v = 0; v < n; v++)
          put4(m, inputs_at + 2 * r + half, 4 * v, slot_of(inputs[first + v], slot));
      }
    m.grf_registers = t.grf_registers;
    const eu_exec::eu_run_result r = m.run(code, count, 8, n == 2 ? 0xFF : 0x0F);
    if (!r.ok || !r.end_of_thread) {
      problem("VS thread: %s", r.ok ? "ended without end of thread" : r.error.c_str());
      return false;
    }
    if (!urb_writes_fit("VS", m, t.entry_slots))
      return false;
    for (unsigned v = 0; v < n; v++)
      outputs[first + v] = m.vue(v);
  }
  return true;
}

// The GS and clip threads: r0 the header (dword 2 the primitive's
// topology and outcodes), the CURBE constants, the input vertices' URB
// rows; each URB write is one vertex of the output, its header's dword 2
// tagging it with its primitive's topology and the primitive's start and
// end.
template <class P>
bool Gpu3d::run_vertex_thread(const char *name, uint32_t unit_state, const Vue *const *v, int vertices, uint32_t header,
                              std::vector<GsVertex> &out) {
  const uint32_t *u = state(name, unit_state, P::least);
  if (!u)
    return false;
  const ThreadUnit t = thread_unit<P>(u);
  unsigned count = 0;
  const brw_eu_insn *code = kernel(name, t.kernel, &count);
  if (!code)
    return false;
  eu_exec::eu_machine &m = machine();
  m.set_grf<uint32_t>(0, 2, header);
  if (!curbe_at(t.const_offset, t.const_length, m, t.grf_start))
    return false;
  const unsigned payload = t.grf_start + t.const_length + vertices * t.urb_length;
  if (payload > t.grf_registers || !put_vertices(m, t.grf_start + t.const_length, t, v, vertices)) {
    problem("%s payload of %u registers past the thread's %u registers", name, payload, t.grf_registers);
    return false;
  }
  collect_vertices(m, out);
  m.grf_registers = t.grf_registers;
  const eu_exec::eu_run_result r = m.run(code, count, 8, 0xFF);
  if (!r.ok || !r.end_of_thread) {
    problem("%s thread: %s", name, r.ok ? "ended without end of thread" : r.error.c_str());
    return false;
  }
  return urb_writes_fit(name, m, t.entry_slots);
}

bool Gpu3d::run_gs(const Vue *const *v, int vertices, uint32_t header, std::vector<GsVertex> &out) {
  return run_vertex_thread<PKT_GS_UNIT_STATE>("GS", s->gs_state, v, vertices, header, out);
}

bool Gpu3d::run_clip(const Vue *const *v, int vertices, uint32_t header, std::vector<GsVertex> &out) {
  return run_vertex_thread<PKT_CLIP_UNIT_STATE>("CLIP", s->clip_state, v, vertices, header, out);
}

bool Gpu3d::run_sf(const Vue *const *v, int vertices, uint32_t topology, int provoking, SetupPrim &prim) {
  using P = PKT_SF_UNIT_STATE;
  const uint32_t *u = state("SF_STATE", s->sf_state, P::least);
  if (!u)
    return false;
  const ThreadUnit t = thread_unit<P>(u);
  unsigned count = 0;
  const brw_eu_insn *code = kernel("SF", t.kernel, &count);
  if (!code)
    return false;
  if (t.grf_start != 3) {
    problem("SF payload starting at register %u", t.grf_start);
    return false;
  }
  eu_exec::eu_machine &m = machine();
  // g1.0: the topology, and bit 16 a point the unit draws as a sprite.
  const bool sprite = vertices == 1 && intel_get(P::sprite_point, u);
  m.set_grf<uint32_t>(1, 0, topology | (sprite ? 1u << 16 : 0u));
  m.set_grf<int32_t>(1, 1, provoking);
  float area = 0, dx0 = 0, dx2 = 0, dy0 = 0, dy2 = 0;
  if (vertices >= 2) {
    dx0 = prim.x[1] - prim.x[0];
    dy0 = prim.y[1] - prim.y[0];
  }
  if (vertices == 3) {
    dx2 = prim.x[2] - prim.x[0];
    dy2 = prim.y[2] - prim.y[0];
    area = dx0 * dy2 - dx2 * dy0;
  } else if (vertices == 2) {
    area = dx0 * dx0 + dy0 * dy0;  // slopes along the line
  } else {
    // A point's width, over which a sprite's coordinates go from 0 to 1.
    using SF = PKT_SF_UNIT_STATE;
    dx0 = intel_get(SF::use_point_size_state, u) ? float(intel_get(SF::point_width, u)) / 8.0f
                                                 : float(prim.point_size_bits) / 8.0f;
  }
  const float g1[5] = {area, dx0, dx2, dy0, dy2};
  for (unsigned i = 0; i < 5; i++)
    m.set_grf<float>(1, 2 + i, g1[i]);
  for (int i = 0; i < vertices; i++) {
    m.set_grf<float>(2, 2 * i, prim.z[i]);
    m.set_grf<float>(2, 2 * i + 1, prim.w[i]);
  }
  if (3 + vertices * t.urb_length > t.grf_registers || !put_vertices(m, 3, t, v, vertices)) {
    problem("SF payload of %u registers past the thread's %u registers", 3 + vertices * t.urb_length, t.grf_registers);
    return false;
  }
  // The transposed writes: x slopes, y slopes and values of two attributes
  // a write; each attribute becomes two rows of [dx, dy, -, c] per channel.
  prim.entry.clear();
  bool fault = false, past_entry = false;
  m.hooks.urb = [&](const eu_exec::urb_message &msg, std::vector<std::array<uint32_t, 8>> &) {
    if (msg.opcode != BRW_URB_OPCODE_WRITE)
      return;
    if (msg.swizzle != BRW_URB_SWIZZLE_TRANSPOSE || msg.data.size() != 3) {
      fault = true;
      return;
    }
    // Four rows of two slots each.
    if (2 * (msg.offset + 4) > t.entry_slots) {
      past_entry = true;
      return;
    }
    if (prim.entry.size() < msg.offset + 4u)
      prim.entry.resize(msg.offset + 4u, std::array<float, 8>{});
    for (unsigned attr = 0; attr < 2; attr++)
      for (unsigned ch = 0; ch < 4; ch++) {
        std::array<float, 8> &row = prim.entry[msg.offset + 2 * attr + ch / 2];
        float *plane = &row[(ch % 2) * 4];
        for (unsigned k = 0; k < 3; k++)
          std::memcpy(&plane[k == 2 ? 3 : k], &msg.data[k][attr * 4 + ch], 4);
        plane[2] = 0;
      }
  };
  m.grf_registers = t.grf_registers;
  const eu_exec::eu_run_result r = m.run(code, count, 8, 0xFF);
  if (fault) {
    problem("SF thread: a URB write other than the transposed coefficients");
    return false;
  }
  if (past_entry) {
    problem("SF thread: a URB write past its %u-slot entry", t.entry_slots);
    return false;
  }
  if (!r.ok || !r.end_of_thread) {
    problem("SF thread: %s", r.ok ? "ended without end of thread" : r.error.c_str());
    return false;
  }
  return true;
}

}  // namespace vorn_i915sim

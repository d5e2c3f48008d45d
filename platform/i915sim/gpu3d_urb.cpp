// The thread units of generations 4 and 5 as the hardware takes their
// states at a 3DPRIMITIVE: the fences cut the chip's URB into the VS, GS,
// clip, SF and constant regions in that order, each enabled unit's entries
// (count x allocation) fill no more than its region, the CURBE fits one
// constant entry, and each unit runs no more threads than the chip has for
// it, each with the registers its state gives. What the hardware would
// overrun or hang on is a problem, and the draw does not run.
#include "gpu3d_state.h"

namespace vorn_i915sim {

namespace {

// URB rows of 64 bytes (four VUE slots), EU threads, and the VS's and WM's
// own thread limits.
struct Chip45 {
  unsigned urb_rows, eu_threads, vs_threads, wm_threads;
};
Chip45 chip45(int gen, bool g4x) {
  if (gen == 5)
    return {1024, 72, 72, 72};
  return g4x ? Chip45{384, 50, 32, 50} : Chip45{256, 32, 16, 32};
}

}  // namespace

template <class P>
ThreadUnit Gpu3d::thread_unit(const uint32_t *u, unsigned const_unit_bytes) {
  ThreadUnit t;
  t.kernel = u[P::kernel_start.word] & intel_field_bits(P::kernel_start);
  t.grf_start = intel_get(P::dispatch_grf_start_reg, u);
  t.const_length = intel_get(P::const_urb_entry_read_length, u);
  t.const_offset = intel_get(P::const_urb_entry_read_offset, u) * const_unit_bytes;
  t.urb_length = intel_get(P::urb_entry_read_length, u);
  t.urb_offset = intel_get(P::urb_entry_read_offset, u);
  t.grf_registers = (intel_get(P::grf_reg_count, u) + 1) * 16;
  t.entry_slots = (intel_get(P::urb_entry_allocation_size, u) + 1) * 4;
  return t;
}
template ThreadUnit Gpu3d::thread_unit<PKT_VS_UNIT_STATE>(const uint32_t *, unsigned);
template ThreadUnit Gpu3d::thread_unit<PKT_GS_UNIT_STATE>(const uint32_t *, unsigned);
template ThreadUnit Gpu3d::thread_unit<PKT_CLIP_UNIT_STATE>(const uint32_t *, unsigned);
template ThreadUnit Gpu3d::thread_unit<PKT_SF_UNIT_STATE>(const uint32_t *, unsigned);

bool Gpu3d::units_fit() {
  State &st = *s;
  const Chip45 chip = chip45(gen(), g4x());
  if (!st.fenced) {
    problem("3DPRIMITIVE without URB_FENCE");
    return false;
  }
  bool fit = true;
  const uint32_t *fence = st.fence;  // vs gs clip sf vfe cs
  if (fence[5] > chip.urb_rows) {
    problem("URB_FENCE: the cs fence (%u) is past the chip's %u URB rows", fence[5], chip.urb_rows);
    fit = false;
  }
  // A unit's entries, allocation size (rows less one) and threads (less
  // one) in their fields, the region between its fences, and its thread
  // limit; a disabled unit allocates nothing.
  auto unit = [&](const char *name, bool enabled, uint32_t entries, uint32_t size_field, uint32_t threads_field,
                  uint32_t from, uint32_t to, unsigned thread_limit) {
    if (!enabled)
      return;
    const uint64_t rows = uint64_t(entries) * (size_field + 1);
    if (entries == 0) {
      problem("%s: no URB entries", name);
      fit = false;
    } else if (rows + from > to) {
      problem("%s: %u URB entries of %u rows past its fences %u-%u", name, entries, size_field + 1, from, to);
      fit = false;
    }
    if (threads_field + 1 > thread_limit) {
      problem("%s: %u threads, the chip runs %u", name, threads_field + 1, thread_limit);
      fit = false;
    }
  };
  using VS = PKT_VS_UNIT_STATE;
  using GS = PKT_GS_UNIT_STATE;
  using CLIP = PKT_CLIP_UNIT_STATE;
  using SF = PKT_SF_UNIT_STATE;
  using WM = PKT_WM_UNIT_STATE;
  const uint32_t *vs = state("VS_STATE", st.vs_state, VS::least);
  const uint32_t *gs = st.gs_enable ? state("GS_STATE", st.gs_state, GS::least) : nullptr;
  const uint32_t *clip = st.clip_enable ? state("CLIP_STATE", st.clip_state, CLIP::least) : nullptr;
  const uint32_t *sf = state("SF_STATE", st.sf_state, SF::least);
  const uint32_t *wm = state("WM_STATE", st.wm_state, WM::least);
  if (!vs || !sf || !wm || (st.gs_enable && !gs) || (st.clip_enable && !clip))
    return false;
  // Ironlake counts the VS's entries in fours.
  const uint32_t vs_entries = intel_get(VS::nr_urb_entries, vs) * (gen() == 5 ? 4 : 1);
  unit("VS_STATE", intel_get(VS::vs_enable, vs), vs_entries, intel_get(VS::urb_entry_allocation_size, vs),
       intel_get(VS::max_threads, vs), 0, fence[0], chip.vs_threads);
  // The vertex fetcher writes each element to its slot of the VS's entry.
  const size_t vs_slots = (intel_get(VS::urb_entry_allocation_size, vs) + 1) * 4;
  if (st.elements.size() > vs_slots) {
    problem("3DSTATE_VERTEX_ELEMENTS: %zu elements in a %zu-slot VS URB entry", st.elements.size(), vs_slots);
    fit = false;
  }
  if (gs)
    unit("GS_STATE", true, intel_get(GS::nr_urb_entries, gs), intel_get(GS::urb_entry_allocation_size, gs),
         intel_get(GS::max_threads, gs), fence[0], fence[1], chip.eu_threads);
  if (clip)
    unit("CLIP_STATE", true, intel_get(CLIP::nr_urb_entries, clip), intel_get(CLIP::urb_entry_allocation_size, clip),
         intel_get(CLIP::max_threads, clip), fence[1], fence[2], chip.eu_threads);
  unit("SF_STATE", true, intel_get(SF::nr_urb_entries, sf), intel_get(SF::urb_entry_allocation_size, sf),
       intel_get(SF::max_threads, sf), fence[2], fence[3], chip.eu_threads);
  if (!provoking_defined(intel_get(SF::tristrip_provoking_vertex, sf), intel_get(SF::linestrip_provoking_vertex, sf),
                         intel_get(SF::trifan_provoking_vertex, sf))) {
    problem("SF_STATE: a provoking-vertex select names no vertex of its primitive");
    fit = false;
  }
  if (intel_get(WM::max_threads, wm) + 1 > chip.wm_threads) {
    problem("WM_STATE: %u threads, the chip runs %u", intel_get(WM::max_threads, wm) + 1, chip.wm_threads);
    fit = false;
  }
  // The CURBE is loaded into one constant entry.
  if (st.curbe_valid) {
    const uint32_t curbe_rows = st.curbe_bytes / 64;
    if (!st.cs_urb || st.cs_entries == 0) {
      problem("CONSTANT_BUFFER without constant URB entries (CS_URB_STATE)");
      fit = false;
    } else if (uint64_t(st.cs_entries) * st.cs_entry_rows + fence[3] > fence[5]) {
      problem("CS_URB_STATE: %u entries of %u rows past its fences %u-%u", st.cs_entries, st.cs_entry_rows, fence[3],
              fence[5]);
      fit = false;
    } else if (curbe_rows > st.cs_entry_rows) {
      problem("CONSTANT_BUFFER: %u rows in %u-row constant entries", curbe_rows, st.cs_entry_rows);
      fit = false;
    }
  }
  return fit;
}

bool Gpu3d::urb_writes_fit(const char *name, const eu_exec::eu_machine &m, unsigned entry_slots) {
  if (!entry_slots)
    return true;
  for (const eu_exec::urb_message &msg : m.urb_messages)
    for (const auto &vertex : msg.vertices)
      if (2 * msg.offset + vertex.size() > entry_slots) {
        problem("%s thread: a URB write to slots %u-%zu of a %u-slot entry", name, 2 * msg.offset,
                2 * msg.offset + vertex.size() - 1, entry_slots);
        return false;
      }
  return true;
}

}  // namespace vorn_i915sim

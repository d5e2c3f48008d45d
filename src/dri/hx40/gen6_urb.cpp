// Generation 6's URB split between the VS and GS entries.
#include <algorithm>
#include <cassert>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_vs.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"

// Entry sizes in 128-byte units; no GS entries while the GS stays off.
void gen6_prepare_urb(brw_context_record *brw) {
  const brw_vs_program_data *vs = brw->vs_program_data;
  // At least one unit, which keeps the division below from dividing by zero and the size - 1 field
  // from wrapping.
  const uint32_t vs_size = std::max(vs ? vs->vue_entry_size : 0u, 1u);
  // Capacity is in units of 1024 bytes: 64 of them with 3-unit entries give 65536 / 384 = 170,
  // which the next line rounds down to 168, a multiple of 4.
  const uint64_t fit = uint64_t(brw->urb_capacity) * 1024 / (vs_size * 128);
  const uint32_t vs_entries = uint32_t(std::min<uint64_t>(brw->vs_max_urb_entries, fit)) & ~3u;
  // The comparison must come before the new values are stored. BRW_NEW_URB_FENCE is raised only on
  // a change, and the VS and GS unit atoms listen for it.
  if (vs_size != brw->urb.vs_entry_size || vs_entries != brw->urb.nr_vs_entries || brw->urb.nr_gs_entries != 0 ||
      brw->urb.gs_entry_size != 1)
    brw->brw_dirty |= BRW_NEW_URB_FENCE;
  brw->urb.vs_entry_size = vs_size;
  brw->urb.nr_vs_entries = vs_entries;
  brw->urb.gs_entry_size = 1;
  brw->urb.nr_gs_entries = 0;
}

// Relies on gen6_prepare_urb having filled brw->urb. Sizes are sent minus one, so an entry size of
// 1 is packed as 0.
void upload_urb(brw_context_record *brw) {
  const brw_urb_layout &urb = brw->urb;
  assert(urb.nr_vs_entries >= 24 && "brw->urb.nr_vs_entries >= 24 (gen6_urb.c:63)");
  assert(urb.nr_vs_entries % 4 == 0 && "brw->urb.nr_vs_entries % 4 == 0 (gen6_urb.c:64)");
  assert(urb.nr_gs_entries % 4 == 0 && "brw->urb.nr_gs_entries % 4 == 0 (gen6_urb.c:65)");
  assert((!brw->gs_program_bo || urb.vs_entry_size < 5) && "!brw->gs.prog_bo || brw->urb.vs_size < 5 (gen6_urb.c:67)");
  using cmd = PKT_3DSTATE_URB;
  intel_batch_emit_group(
      brw->intel.batch,
      {intel_header<cmd>(),
       intel_pack(cmd::vs_entry_size, urb.vs_entry_size - 1) | intel_pack(cmd::vs_entries, urb.nr_vs_entries),
       intel_pack(cmd::gs_entries, urb.nr_gs_entries) | intel_pack(cmd::gs_entry_size, urb.gs_entry_size - 1)},
      false);
}

const brw_state_atom brw_gen6_urb = {
    .brw_mask = BRW_NEW_CONTEXT,
    .cache_mask = CACHE_NEW_VS_PROG | CACHE_NEW_GS_PROG,
    .prepare = gen6_prepare_urb,
    .emit = upload_urb,
};

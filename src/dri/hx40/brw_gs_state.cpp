// The GS unit state of generations 4 and 5.
#include <cstring>

#include "dri/hx40/brw_gs.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"
#include "dri/intel/intel_reg.h"

namespace {

struct brw_gs_unit_key {
  uint32_t grf_used, vert_regs_read, const_start, entry_count, entry_size;
  uint8_t thread_on;
  uint8_t pad[3];
};

}  // namespace

void brw_upload_gs_unit(brw_context_record *brw) {
  brw_gs_unit_key key;
  std::memset(&key, 0, sizeof key);
  key.thread_on = brw->gs_prog_active && brw->gs_program_bo;
  // gs_prog_data keeps the last program's values after the thread goes off. The fixed 1s keep
  // those stale counts out of the key and the packed words.
  key.grf_used = key.thread_on ? brw->gs_prog_data.grf_used : 1;
  key.vert_regs_read = key.thread_on ? brw->gs_prog_data.vert_regs_read : 1;
  key.const_start = brw->curbe.plane_base;
  key.entry_count = brw->urb.nr_gs_entries;
  key.entry_size = brw->urb.vs_entry_size;

  uint32_t gs[7] = {};
  drm_intel_bo *program = key.thread_on ? brw->gs_program_bo : nullptr;
  using unit = PKT_GS_UNIT_STATE;
  gs[0] = intel_pack(unit::grf_reg_count, brw_grf_blocks(key.grf_used)) |
          (program ? intel_pack_address(unit::kernel_start, uint32_t(program->offset64)) : 0);
  // Single program flow matches the spf_mode that brw_gs_build_program sets before emitting; the
  // two have to change together.
  gs[1] = intel_flag(unit::floating_point_mode) | intel_flag(unit::single_program_flow);
  // Vertex data starts at g1 because alloc_regs keeps g0 for the thread header and puts the first
  // vertex in register 1.
  gs[3] = intel_pack(unit::dispatch_grf_start_reg, 1) | intel_pack(unit::urb_entry_read_length, key.vert_regs_read);
  if (brw->intel.gen == 5)
    gs[4] |= intel_flag(unit::rendering_enable);
  if (INTEL_DEBUG & DEBUG_STATS)
    gs[4] |= intel_flag(unit::statistics_enable);
  // The allocation size is stored less one, and a size of 0 counts as 1 so that the subtraction
  // cannot wrap. With 8 or more entries the thread field is 1, with 7 it is 0.
  gs[4] |= intel_pack(unit::nr_urb_entries, key.entry_count) |
           intel_pack(unit::urb_entry_allocation_size, (key.entry_size ? key.entry_size : 1) - 1) |
           intel_pack(unit::max_threads, key.entry_count >= 8 ? 1 : 0);

  // These give the byte offset and bit position of the program address in word 0. Without a
  // program the relocation count is 0 and they go unused.
  static constexpr uint32_t offsets[1] = {4 * unit::kernel_start.word}, shifts[1] = {unit::kernel_start.lo};
  drm_intel_bo *bo =
      brw_cache_unit_state(brw, BRW_GS_UNIT, &key, sizeof key, &program, offsets, shifts, program ? 1 : 0, gs, 7);
  // The old bo is let go only after its replacement has been obtained.
  brw_release_bo(&brw->gs_unit_bo);
  brw->gs_unit_bo = bo;
}

const brw_state_atom brw_gs_unit = {
    .brw_mask = BRW_NEW_URB_FENCE | BRW_NEW_CURBE_OFFSETS,
    .cache_mask = CACHE_NEW_GS_PROG,
    .prepare = brw_upload_gs_unit,
};

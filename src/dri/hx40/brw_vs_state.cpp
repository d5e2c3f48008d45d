// The VS unit state of generations 4 and 5.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"
#include "dri/hx40/brw_vs.h"
#include "dri/intel/intel_reg.h"

namespace {

// Packs the hardware state of the vertex shader stage and keeps it in the state cache. The key is
// gathered from the program data, the constant offsets and the URB split; seven dwords are then
// packed from it and the generation, and both go to brw_cache_unit_state along with the program's
// buffer. The VS program, URB and constant layouts must be settled before the prepare hook runs,
// and so must the surface count, which the VS surface code sets.
struct brw_vs_unit_key {
  uint32_t total_grf, urb_read_length, const_read_length, const_offset;
  uint32_t entry_count, entry_size, surface_count;
};

// Ironlake counts URB entries in fours, and only some counts have a code.
uint32_t ironlake_entry_code(uint32_t entries) {
  static constexpr uint32_t kCounts[] = {8, 12, 16, 32, 64, 96, 128, 168, 192, 224, 256};
  // 128 entries give code 32; a count missing from the table, such as 100, gives 0.
  return std::find(std::begin(kCounts), std::end(kCounts), entries) != std::end(kCounts) ? entries / 4 : 0;
}

}  // namespace

void brw_upload_vs_unit(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const int gen = int(brw->intel.gen);
  const brw_vs_program_data *data = brw->vs_program_data;
  brw_vs_unit_key key;
  // The cache takes the key as raw bytes, and without program data the first three fields must
  // still hold a defined value, zero.
  std::memset(&key, 0, sizeof key);
  if (data) {
    key.total_grf = data->grf_count;
    key.urb_read_length = data->vue_read_regs;
    key.const_read_length = data->const_read_regs;
  }
  key.const_offset = ctx->Transform.ClipPlanesEnabled ? brw->curbe.plane_base : brw->curbe.vp_base;
  key.entry_count = brw->urb.nr_vs_entries;
  key.entry_size = brw->urb.vs_entry_size;
  key.surface_count = brw->vs_surface_count;

  using unit = PKT_VS_UNIT_STATE;
  drm_intel_bo *program = brw->vs_program_bo;
  uint32_t vs[7] = {};
  vs[0] = intel_pack(unit::grf_reg_count, brw_grf_blocks(key.total_grf)) |
          (program ? intel_pack_address(unit::kernel_start, uint32_t(program->offset64)) : 0);
  vs[1] = intel_pack(unit::single_program_flow, gen == 5) | intel_flag(unit::floating_point_mode) |
          intel_pack(unit::binding_table_entry_count, gen == 5 ? 0 : key.surface_count);
  vs[3] = intel_pack(unit::const_urb_entry_read_length, key.const_read_length) |
          intel_pack(unit::const_urb_entry_read_offset, key.const_offset) |
          intel_pack(unit::urb_entry_read_length, key.urb_read_length) | intel_pack(unit::dispatch_grf_start_reg, 1);
  // Ironlake's 72 threads do not fit the field: the most it holds.
  const uint32_t threads =
      key.entry_count <= 1
          ? 0
          : std::min({key.entry_count / 2, brw->vs_thread_limit, intel_field_mask(unit::max_threads) + 1}) - 1;
  // Thread count and entry size are stored less one: 32 entries, with neither limit lower, make 16
  // threads and the value 15. At 0 or 1 entries that subtraction would wrap, hence the separate
  // zero case; a size of zero is packed as if it were one.
  vs[4] = intel_pack(unit::max_threads, threads) |
          intel_pack(unit::urb_entry_allocation_size, (key.entry_size ? key.entry_size : 1) - 1) |
          intel_pack(unit::nr_urb_entries, gen == 5 ? ironlake_entry_code(key.entry_count) : key.entry_count) |
          intel_pack(unit::statistics_enable, (INTEL_DEBUG & DEBUG_STATS) != 0);
  vs[6] = intel_flag(unit::vs_enable);

  // Tells the cache where the program address sits, as a byte offset and a bit shift. Without a
  // program the count passed is zero.
  static constexpr uint32_t offsets[1] = {4 * unit::kernel_start.word}, shifts[1] = {unit::kernel_start.lo};
  brw_release_bo(&brw->vs_unit_bo);
  brw->vs_unit_bo =
      brw_cache_unit_state(brw, BRW_VS_UNIT, &key, sizeof key, &program, offsets, shifts, program ? 1 : 0, vs, 7);
}

const brw_state_atom brw_vs_unit = {
    .core_mask = _NEW_TRANSFORM,
    .brw_mask = BRW_NEW_URB_FENCE | BRW_NEW_CURBE_OFFSETS | BRW_NEW_VS_SURFACE_COUNT,
    .cache_mask = CACHE_NEW_VS_PROG,
    .prepare = brw_upload_vs_unit,
};

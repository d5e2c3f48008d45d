// The clip unit state of generations 4 and 5.
#include <bit>
#include <cstring>

#include "dri/hx40/brw_clip.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"
#include "dri/intel/intel_reg.h"

namespace {

// The key goes to the state cache as raw bytes, hence the explicit padding. A new input to the
// packed words that can change between uploads needs a field here.
struct brw_clip_unit_key {
  uint32_t grf_used, vert_regs_read, const_regs, hw_clip_mode;
  uint32_t const_start, entry_count, entry_size;
  uint8_t depth_clamp_on;
  uint8_t pad[3];
};

}  // namespace

void brw_upload_clip_unit(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const int gen = int(brw->intel.gen);
  brw_clip_unit_key key;
  // Clears the padding too, so that equal settings give equal bytes.
  std::memset(&key, 0, sizeof key);
  key.grf_used = brw->clip_prog_data.grf_used;
  key.vert_regs_read = brw->clip_prog_data.vert_regs_read;
  key.const_regs = brw->clip_prog_data.const_regs;
  key.hw_clip_mode = brw->clip_prog_data.hw_clip_mode;
  key.const_start = brw->curbe.plane_base;
  key.entry_count = brw->urb.nr_clip_entries;
  key.entry_size = brw->urb.vs_entry_size;
  key.depth_clamp_on = ctx->Transform.DepthClamp;

  // Words that nothing below fills stay zero, and word 4 is built up with ORs.
  uint32_t clip[11] = {};
  drm_intel_bo *program = brw->clip_program_bo;
  using unit = PKT_CLIP_UNIT_STATE;
  clip[0] = intel_pack(unit::grf_reg_count, brw_grf_blocks(key.grf_used)) |
            (program ? intel_pack_address(unit::kernel_start, uint32_t(program->offset64)) : 0);
  clip[1] = intel_flag(unit::floating_point_mode) | intel_flag(unit::single_program_flow);
  // Payload data starts at g1, behind the g0 header the clip programs read. const_start counts
  // units twice as large as the read offset's: a start of 3 is packed as 6.
  clip[3] = intel_pack(unit::dispatch_grf_start_reg, 1) | intel_pack(unit::urb_entry_read_length, key.vert_regs_read) |
            intel_pack(unit::const_urb_entry_read_offset, 2 * key.const_start) |
            intel_pack(unit::const_urb_entry_read_length, key.const_regs);
  if (INTEL_DEBUG & DEBUG_STATS)
    clip[4] |= intel_flag(unit::statistics_enable);
  // The field holds the thread count less one, so 0 still means one thread. More run only with at
  // least 10 URB entries to share.
  uint32_t threads = 0;
  if (key.entry_count >= 10 && !(INTEL_DEBUG & DEBUG_SINGLE_THREAD))
    threads = gen == 5 ? 15 : 1;
  // The size is also stored less one; taking 0 as 1 keeps the subtraction from wrapping around.
  clip[4] |= intel_pack(unit::nr_urb_entries, key.entry_count) |
             intel_pack(unit::urb_entry_allocation_size, (key.entry_size ? key.entry_size : 1) - 1) |
             intel_pack(unit::max_threads, threads);
  // Every user plane, clipped in NDC for OpenGL.
  clip[5] = intel_pack(unit::clip_mode, key.hw_clip_mode) | intel_pack(unit::userclip_enable_flags, 0x7f) |
            intel_flag(unit::userclip_must_clip) | intel_pack(unit::negative_w_clip_test, brw->intel.is_g4x) |
            intel_pack(unit::viewport_z_clip_enable, !key.depth_clamp_on) | intel_flag(unit::viewport_xy_clip_enable);
  clip[unit::viewport_xmin.word] = std::bit_cast<uint32_t>(-1.0f);
  clip[unit::viewport_xmax.word] = std::bit_cast<uint32_t>(1.0f);
  clip[unit::viewport_ymin.word] = std::bit_cast<uint32_t>(-1.0f);
  clip[unit::viewport_ymax.word] = std::bit_cast<uint32_t>(1.0f);

  // The program's address needs a relocation at the byte offset of its word; without a program the
  // count passed is 0.
  static constexpr uint32_t offsets[1] = {4 * unit::kernel_start.word}, shifts[1] = {unit::kernel_start.lo};
  drm_intel_bo *bo =
      brw_cache_unit_state(brw, BRW_CLIP_UNIT, &key, sizeof key, &program, offsets, shifts, program ? 1 : 0, clip, 11);
  // The old buffer is released only after the new one is in hand, as the two may be the same.
  brw_release_bo(&brw->clip_unit_bo);
  brw->clip_unit_bo = bo;
}

// The masks mirror the key's sources: the transform state gives the depth clamp, the URB fence the
// entry count and size, the CURBE offsets const_start, and the clip program the rest. A field from
// another source needs its flag here.
const brw_state_atom brw_clip_unit = {
    .core_mask = _NEW_TRANSFORM,
    .brw_mask = BRW_NEW_URB_FENCE | BRW_NEW_CURBE_OFFSETS,
    .cache_mask = CACHE_NEW_CLIP_PROG,
    .prepare = brw_upload_clip_unit,
};

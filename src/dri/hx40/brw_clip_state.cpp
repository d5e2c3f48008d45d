// The clip unit state of generations 4 and 5.
#include <cstring>

#include "dri/hx40/brw_clip.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"

namespace {

struct brw_clip_unit_key {
  uint32_t grf_used, vert_regs_read, const_regs, hw_clip_mode;
  uint32_t const_start, entry_count, entry_size;
  uint8_t depth_clamp_on;
  uint8_t pad[3];
};

uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace

void brw_upload_clip_unit(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const int gen = int(brw->intel.gen);
  brw_clip_unit_key key;
  std::memset(&key, 0, sizeof key);
  key.grf_used = brw->clip_prog_data.grf_used;
  key.vert_regs_read = brw->clip_prog_data.vert_regs_read;
  key.const_regs = brw->clip_prog_data.const_regs;
  key.hw_clip_mode = brw->clip_prog_data.hw_clip_mode;
  key.const_start = brw->curbe.plane_base;
  key.entry_count = brw->urb.nr_clip_entries;
  key.entry_size = brw->urb.vs_entry_size;
  key.depth_clamp_on = ctx->Transform.DepthClamp;

  uint32_t clip[11] = {};
  drm_intel_bo *program = brw->clip_program_bo;
  clip[0] = brw_field(brw_grf_blocks(key.grf_used), 1, 3) | (program ? uint32_t(program->offset64) & ~63u : 0);
  clip[1] = 1u << 16 | 1u << 31;
  clip[3] = 1u | brw_field(key.vert_regs_read, 11, 16) | brw_field(2 * key.const_start, 18, 23) |
            brw_field(key.const_regs, 25, 30);
  if (INTEL_DEBUG & DEBUG_STATS)
    clip[4] |= 1u << 10;
  uint32_t threads = 0;
  if (key.entry_count >= 10 && !(INTEL_DEBUG & DEBUG_SINGLE_THREAD))
    threads = gen == 5 ? 15 : 1;
  clip[4] |=
      brw_field(key.entry_count, 11, 17) | brw_field((key.entry_size ? key.entry_size : 1) - 1, 19, 23) | threads << 25;
  clip[5] = brw_field(key.hw_clip_mode, 13, 15) | 0x7Fu << 16 | 1u << 24 | (brw->intel.is_g4x ? 1u : 0u) << 25 |
            (key.depth_clamp_on ? 0u : 1u) << 27 | 1u << 28;
  clip[7] = float_bits(-1.0f);
  clip[8] = float_bits(1.0f);
  clip[9] = float_bits(-1.0f);
  clip[10] = float_bits(1.0f);

  static constexpr uint32_t offsets[1] = {0}, shifts[1] = {6};
  drm_intel_bo *bo =
      brw_cache_unit_state(brw, BRW_CLIP_UNIT, &key, sizeof key, &program, offsets, shifts, program ? 1 : 0, clip, 11);
  brw_release_bo(&brw->clip_unit_bo);
  brw->clip_unit_bo = bo;
}

const brw_state_atom brw_clip_unit = {_NEW_TRANSFORM, BRW_NEW_URB_FENCE | BRW_NEW_CURBE_OFFSETS, CACHE_NEW_CLIP_PROG,
                                      brw_upload_clip_unit, nullptr};

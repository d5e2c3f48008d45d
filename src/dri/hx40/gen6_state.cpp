// The helpers the generation 6 state atoms share: cached and uploaded
// state blocks, pointers to them, the stages' constant and unit packets,
// push-parameter conversion and the user clip planes.
#include <algorithm>
#include <bit>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"

// Puts state blocks in buffer objects and writes commands that refer to them. The cache and upload
// functions fill a slot owned by the context, and the atoms later pass that slot to the pointer
// function, which writes a relocation or 0. The stage function sends a constant and a unit packet
// from one word array, and the last helpers turn GL values into hardware values.
void gen6_cache_state(brw_context_record *brw, uint32_t cache_id, const void *key, uint32_t key_size, const void *data,
                      uint32_t data_size, drm_intel_bo **slot) {
  brw_release_bo(slot);
  *slot = brw_state_cache_find(&brw->state_cache, cache_id, key, key_size, nullptr, 0, nullptr);
  // Only a miss uploads. If that fails too, *slot is null and later pointers to it are written as
  // 0.
  if (!*slot)
    *slot = brw_state_cache_upload_simple(&brw->state_cache, cache_id, key, key_size, nullptr, 0, data, data_size);
  if (!*slot)
    brw_upload_failed(brw, "uploading state");
}

void gen6_emit_pointer(intel_batch *batch, drm_intel_bo *bo, uint32_t delta) {
  if (bo)
    intel_batch_emit_reloc(batch, bo, GEN6_DOMAIN_INSTRUCTION, 0, delta);
  else
    intel_batch_emit(batch, 0);
}

void gen6_emit_stage_packets(intel_batch *batch, const uint32_t *words, uint32_t count, drm_intel_bo *constant_bo,
                             drm_intel_bo *program_bo, unsigned packets) {
  if ((packets & GEN6_STAGE_CONSTANT) && constant_bo) {
    intel_batch_begin(batch, 5, false);
    intel_batch_emit(batch, words[0]);
    // The relocation's delta is words[1], which carries the offset within the bo together with the
    // read length in its low bits.
    intel_batch_emit_reloc(batch, constant_bo, GEN6_DOMAIN_RENDER, 0, words[1]);
    intel_batch_emit(batch, 0);
    intel_batch_emit(batch, 0);
    intel_batch_emit(batch, 0);
    intel_batch_advance(batch);
  } else if (packets & GEN6_STAGE_CONSTANT) {
    intel_batch_emit_group(batch, {words[0], 0, 0, 0, 0}, false);
  }
  if (!(packets & GEN6_STAGE_UNIT))
    return;
  // count covers both commands. With count 11 the unit command has 6 words: words[5], the program
  // pointer in place of words[6], then words[7] to words[10].
  intel_batch_begin(batch, count - 5, false);
  intel_batch_emit(batch, words[5]);
  gen6_emit_pointer(batch, program_bo, 0);
  for (uint32_t i = 7; i < count; i++)
    intel_batch_emit(batch, words[i]);
  intel_batch_advance(batch);
}

uint32_t gen6_convert_push_param(float value, uint32_t kind) {
  // Out-of-range values saturate (NaN gives 0) instead of overflowing.
  switch (kind) {
  // The clamp is done in double because float cannot represent 2147483647 and would round it up
  // out of range.
  case 1: return value != value ? 0 : uint32_t(int32_t(std::clamp(double(value), -2147483648.0, 2147483647.0)));
  // Conversion goes through a signed 64-bit integer and keeps the low 32 bits, so -1.0 gives
  // 0xffffffff. The upper bound is the largest double below 2^63.
  case 2:
    return value != value
               ? 0
               : uint32_t(uint64_t(int64_t(std::clamp(double(value), -9223372036854775808.0, 9223372036854774784.0))));
  // NaN compares unequal to 0 and so counts as true.
  case 3: return value != 0.0f ? 1 : 0;
  default: return std::bit_cast<uint32_t>(value);
  }
}

uint32_t gen6_user_clip_plane_count(const gl_context *ctx) {
  return uint32_t(__builtin_popcount(ctx->Transform.ClipPlanesEnabled));
}

void gen6_upload_struct(brw_context_record *brw, uint32_t cache_id, const void *data, uint32_t size,
                        drm_intel_bo **slot) {
  drm_intel_bo *bo = brw_state_cache_upload_struct(&brw->state_cache, cache_id, data, size);
  if (!bo)
    brw_upload_failed(brw, "uploading state");
  // The old block is released even after a failed upload, leaving *slot null.
  brw_release_bo(slot);
  *slot = bo;
}

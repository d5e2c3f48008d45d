#include "dri/intel/intel_batchbuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dri/intel/intel_context.h"
#include "dri/intel/intel_decode.h"
#include "dri/intel/intel_screen.h"
#include "main/errors.h"

namespace {

// The kernel's ring selectors (I915_EXEC_RENDER, I915_EXEC_BLT).
constexpr unsigned kRenderRing = 1;
constexpr unsigned kBlitRing = 3;

// The generation 6 render flush is two PIPE_CONTROLs: one with a post-sync
// write, which the chip needs before a render-cache flush, then one with
// the cache flushes. The write goes to an object of the driver's own,
// through a relocation: an address of 0 would land wherever the GTT maps
// it.
using pc = PKT_PIPE_CONTROL;
constexpr uint32_t kGen6StallWord = intel_pack(pc::post_sync_op_gen6, PIPE_CONTROL_WRITE_QWORD);
constexpr uint32_t kGen6FlushWord = intel_flag(pc::render_cache_flush_gen6) | intel_flag(pc::instruction_flush_gen6) |
                                    intel_flag(pc::depth_cache_flush_gen6);
static_assert(kGen6StallWord == 0x00004000 && kGen6FlushWord == 0x00001801);
constexpr uint32_t kWorkaroundBoSize = 4096;
constexpr uint32_t kDomainInstruction = 0x10;

bool emit_reloc(intel_batch *batch, drm_intel_bo *target, uint32_t read_domains, uint32_t write_domain, uint32_t delta,
                bool fenced) {
  const uint32_t offset = intel_batch_used(batch);
  if (offset + 4 > batch->size) {
    // Writing the word would run off the mapping: report and drop it.
    std::fprintf(stderr, "bad relocation ptr %p map %p offset %d size %lu\n", static_cast<void *>(batch->ptr),
                 static_cast<void *>(batch->map), static_cast<int>(offset), static_cast<unsigned long>(batch->size));
    return true;
  }
  // A batch in plain memory is never submitted: nothing to record.
  if (batch->bo && fenced)
    drm_intel_bo_emit_reloc_fence(batch->bo, offset, target, delta, read_domains, write_domain);
  else if (batch->bo)
    drm_intel_bo_emit_reloc(batch->bo, offset, target, delta, read_domains, write_domain);
  intel_batch_emit(batch, static_cast<uint32_t>(target->offset64 + delta));
  return true;
}

void release_storage(intel_batch *batch) {
  if (batch->bo) {
    if (batch->map)
      drm_intel_gem_bo_unmap_gtt(batch->bo);
    drm_intel_bo_unreference(batch->bo);
  } else {
    std::free(batch->map);
  }
  batch->bo = nullptr;
  batch->map = batch->ptr = nullptr;
}

// Lost commands are the application's to know: the API's only word for
// "the work could not be done" is GL_OUT_OF_MEMORY.
void record_lost_batch(intel_batch *batch) { _vorn_store_gl_error(&batch->intel->ctx, GL_OUT_OF_MEMORY); }

// Hands the closed batch to the kernel (unless the hardware is off) and
// dumps it with "bat".
void submit(intel_batch *batch, uint32_t used) {
  intel_context_record *intel = batch->intel;
  drm_intel_gem_bo_unmap_gtt(batch->bo);
  batch->map = batch->ptr = nullptr;

  const intel_screen_record *screen = intel->intelScreen;
  if (!screen->no_hw) {
    const unsigned ring = intel->gen >= 6 && batch->is_blit ? kBlitRing : kRenderRing;
    const int ret = drm_intel_bo_mrb_exec(batch->bo, static_cast<int>(used), nullptr, 0, 0, ring);
    if (ret != 0) {
      std::fprintf(stderr, "intel: the kernel refused a %u-byte batch: %s\n", used, std::strerror(-ret));
      record_lost_batch(batch);
    }
  }

  if (INTEL_DEBUG & DEBUG_BATCH) {
    if (drm_intel_bo_map(batch->bo, 0) == 0) {
      intel_batch_decode(static_cast<const uint32_t *>(batch->bo->virt), used / 4,
                         static_cast<uint32_t>(batch->bo->offset64), screen->deviceID, true);
      drm_intel_bo_unmap(batch->bo);
    }
    if (intel->vtbl.debug_batch)
      intel->vtbl.debug_batch(intel);
  }
}

bool make_workaround_bo(intel_batch *batch) {
  if (!batch->workaround_bo)
    batch->workaround_bo =
        drm_intel_bo_alloc(batch->intel->bufmgr, "pipe_control workaround", kWorkaroundBoSize, kWorkaroundBoSize);
  return batch->workaround_bo != nullptr;
}

}  // namespace

intel_batch *intel_batch_create(intel_context_record *intel) {
  auto *batch = static_cast<intel_batch *>(std::calloc(1, sizeof(intel_batch)));
  if (!batch)
    return nullptr;
  batch->intel = intel;
  intel_batch_reset(batch);
  if (intel->gen >= 6)
    make_workaround_bo(batch);
  return batch;
}

void intel_batch_reset(intel_batch *batch) {
  intel_context_record *intel = batch->intel;
  release_storage(batch);
  batch->bo = drm_intel_bo_alloc(intel->bufmgr, "batchbuffer", intel->maxBatchSize, 4096);
  if (batch->bo && drm_intel_gem_bo_map_gtt(batch->bo) == 0) {
    batch->map = static_cast<uint8_t *>(batch->bo->virt);
  } else {
    // Without a batch object the commands go to plain memory and are
    // dropped at the next submission; the first command of an empty
    // batch tries for a new object again.
    std::fprintf(stderr, "intel: cannot allocate and map a %u-byte batch buffer\n", intel->maxBatchSize);
    record_lost_batch(batch);
    if (batch->bo)
      drm_intel_bo_unreference(batch->bo);
    batch->bo = nullptr;
    batch->map = static_cast<uint8_t *>(std::calloc(1, intel->maxBatchSize));
    if (!batch->map)
      std::abort();
  }
  batch->ptr = batch->map;
  batch->group_end = nullptr;
  batch->size = batch->state_offset = intel->maxBatchSize;
  batch->reserved_space = intel_batch_reserved_space(batch);
}

void intel_batch_free(intel_batch *batch) {
  if (!batch)
    return;
  release_storage(batch);
  drm_intel_bo_unreference(batch->workaround_bo);
  std::free(batch);
}

bool intel_batch_has_object(intel_batch *batch) {
  if (!batch->bo && intel_batch_used(batch) == 0 && batch->state_offset == batch->size)
    intel_batch_reset(batch);
  return batch->bo != nullptr;
}

void intel_batch_require_space(intel_batch *batch, uint32_t bytes, bool blit) {
  assert(bytes <= batch->size - intel_batch_reserved_space(batch));
  // Before it takes anything that would be dropped.
  intel_batch_has_object(batch);
  if (batch->intel->gen >= 6 && batch->is_blit != blit && intel_batch_used(batch) > 0)
    intel_batch_flush_at(batch, kFlushRingChange);
  batch->is_blit = blit;
  if (intel_batch_space(batch) < bytes)
    intel_batch_flush_at(batch, kFlushBatchFull);
}

void intel_batch_copy_data(intel_batch *batch, const void *data, uint32_t bytes, bool blit) {
  assert(bytes % 4 == 0);
  intel_batch_begin(batch, bytes / 4, blit);
  intel_batch_emit_words(batch, data, bytes / 4);
  intel_batch_advance(batch);
}

uint32_t intel_batch_reserved_space(const intel_batch *batch) {
  return BATCH_RESERVED + (batch->intel->always_flush_cache ? BATCH_CACHE_FLUSH_MAX : 0);
}

bool intel_batch_emit_reloc(intel_batch *batch, drm_intel_bo *target, uint32_t read_domains, uint32_t write_domain,
                            uint32_t delta) {
  return emit_reloc(batch, target, read_domains, write_domain, delta, false);
}

bool intel_batch_emit_reloc_fenced(intel_batch *batch, drm_intel_bo *target, uint32_t read_domains,
                                   uint32_t write_domain, uint32_t delta) {
  return emit_reloc(batch, target, read_domains, write_domain, delta, true);
}

namespace {

// A batch in plain memory is never submitted: it writes its flushes
// without the object. When the object cannot be had, the flush goes
// without the write the chip asks before it, and the application hears of
// it.
void emit_gen6_render_flush(intel_batch *batch) {
  if (batch->bo && !make_workaround_bo(batch))
    record_lost_batch(batch);
  if (!batch->workaround_bo) {
    intel_batch_emit_group(batch, {PIPE_CONTROL, kGen6FlushWord, 0, 0}, false);
    return;
  }
  intel_batch_begin(batch, 2 * PIPE_CONTROL_WORDS, false);
  intel_batch_emit(batch, PIPE_CONTROL);
  intel_batch_emit(batch, kGen6StallWord);
  intel_batch_emit_reloc(batch, batch->workaround_bo, kDomainInstruction, kDomainInstruction,
                         intel_flag(pc::global_gtt_gen6));
  intel_batch_emit(batch, 0);
  for (uint32_t word : {PIPE_CONTROL, kGen6FlushWord, 0u, 0u})
    intel_batch_emit(batch, word);
  intel_batch_advance(batch);
}

}  // namespace

void intel_batch_emit_cache_flush(intel_batch *batch) {
  const uint32_t gen = batch->intel->gen;
  if (gen >= 6 && batch->is_blit)
    intel_batch_emit_group(batch, {MI_FLUSH_DW, 0, 0, 0}, true);
  else if (gen >= 6)
    emit_gen6_render_flush(batch);
  else if (gen >= 4)
    intel_batch_emit_group(batch, {PIPE_CONTROL | PIPE_CONTROL_RENDER_CACHE_FLUSH, 0, 0, 0}, batch->is_blit);
  else
    intel_batch_emit_group(batch, {MI_FLUSH}, batch->is_blit);
}

void intel_batch_flush_at(intel_batch *batch, const char *file, int line) {
  intel_context_record *intel = batch->intel;
  if (!intel->first_post_swapbuffers_batch && batch->bo) {
    intel->first_post_swapbuffers_batch = batch->bo;
    drm_intel_bo_reference(batch->bo);
  }
  if (intel_batch_used(batch) == 0)
    return;

  // The backend's closing commands (a query's end write) go in before the
  // closing words, into the space they reserved.
  if (intel->vtbl.finish_batch)
    intel->vtbl.finish_batch(intel);

  if (INTEL_DEBUG & DEBUG_BATCH)
    std::fprintf(stderr, "%s:%d: Batchbuffer flush with %ub used\n", file, line, intel_batch_used(batch));

  batch->reserved_space = 0;
  if (intel->always_flush_cache)
    intel_batch_emit_cache_flush(batch);
  // The closing words take the space kept for them.
  const bool pad = intel_batch_used(batch) % 8 == 0;
  batch->group_end = batch->ptr + (pad ? 8 : 4);
  if (pad)
    intel_batch_emit(batch, MI_NOOP);
  intel_batch_emit(batch, MI_BATCH_BUFFER_END);
  intel_batch_advance(batch);
  const uint32_t used = intel_batch_used(batch);

  batch->ptr = batch->map;

  if (batch->bo)
    submit(batch, used);
  else
    record_lost_batch(batch);
  if (intel->vtbl.new_batch)
    intel->vtbl.new_batch(intel);

  if (INTEL_DEBUG & DEBUG_SYNC && batch->bo) {
    std::fprintf(stderr, "waiting for idle\n");
    if (drm_intel_bo_map(batch->bo, 1) == 0)
      drm_intel_bo_unmap(batch->bo);
  }

  intel_batch_reset(batch);
}

/*
 * Provides a set of buffer-object calls that works without most of the driver: no buffer manager,
 * batch or backing bos, flushes that do nothing, and copies by the CPU. The set in use starts as a
 * copy of that fallback set with one slot exchanged, the bo-to-bo copy, which goes to the blitter
 * and so needs an Intel context behind its gl_context.
 */
#include "dri/intel/intel_bufferobj_seams.h"

#include <cstdlib>

#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_context.h"

namespace {

drm_intel_bufmgr *no_bufmgr(gl_context *) { return nullptr; }
uint32_t generation_4(gl_context *) { return 4; }
drm_intel_bo *no_batch(gl_context *) { return nullptr; }
void no_flush(gl_context *, const char *, int) {}
void no_cache_flush(gl_context *) {}

// Without a batch nothing is pending, so a CPU copy is ordered correctly.
void cpu_copy(gl_context *, drm_intel_bo *dst, uint64_t dst_offset, drm_intel_bo *src, uint64_t src_offset,
              uint64_t count) {
  // A failed mapping leaves dst unchanged; the unmap below must run only after a successful map.
  if (drm_intel_bo_map(src, 0) != 0)
    return;
  drm_intel_bo_subdata(dst, dst_offset, count, static_cast<const char *>(src->virt) + src_offset);
  drm_intel_bo_unmap(src);
}

void no_region_cow(gl_context *, intel_region_record *) {}
void no_region_detach(intel_region_record *) {}
drm_intel_bo *no_renderbuffer_bo(gl_renderbuffer_record *) { return nullptr; }
drm_intel_bo *no_texture_bo(gl_texture_record *) { return nullptr; }

void blit_range(gl_context *ctx, drm_intel_bo *dst, uint64_t dst_offset, drm_intel_bo *src, uint64_t src_offset,
                uint64_t count) {
  intel_blit_bo_range(intel_context(ctx), dst, dst_offset, src, src_offset, count);
}

// Takes the table by value, so the const fallback set passed in stays as it is and only the
// returned copy gets the blitter slot.
intel_bufferobj_seams with_blitter(intel_bufferobj_seams seams) {
  seams.blit_bo_range = blit_range;
  return seams;
}

}  // namespace

const intel_bufferobj_seams intel_bufferobj_least_seams = {
    no_bufmgr,     generation_4,     no_batch,           no_flush,      no_cache_flush,
    cpu_copy,      no_region_cow,    no_region_detach,   no_renderbuffer_bo, no_texture_bo,
};

// The blitter is built; the other layers still stand in.
intel_bufferobj_seams intel_bufferobj_seam = with_blitter(intel_bufferobj_least_seams);

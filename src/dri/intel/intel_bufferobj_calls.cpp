/*
 * Fills the table of calls through which the buffer-object hooks reach the rest of the driver, in
 * two versions with the same slots. One set does without a context: it reports no buffer manager,
 * batch or backing bo, ignores flushes and copies with the CPU. The other takes the Intel context
 * out of the gl_context and forwards to its batch, the blitter, regions, renderbuffers and texture
 * trees. A lookup that finds no storage gives null in both sets, so a caller has one case to
 * handle.
 */
#include "dri/intel/intel_bufferobj_calls.h"

#include <cstdlib>

#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_tex.h"

namespace {

drm_intel_bufmgr *no_bufmgr(gl_context *) { return nullptr; }
uint32_t generation_4(gl_context *) { return 4; }
drm_intel_bo *no_batch(gl_context *) { return nullptr; }
void no_flush(gl_context *, const char *, int) {}
void no_cache_flush(gl_context *) {}

// Without a batch nothing is pending, so a CPU copy is ordered correctly.
void cpu_copy(gl_context *, drm_intel_bo *dst, uint64_t dst_offset, drm_intel_bo *src, uint64_t src_offset,
              uint64_t count) {
  // The 0 asks for a read-only mapping, as src is only read. If mapping fails, nothing is written
  // and dst keeps its contents.
  if (drm_intel_bo_map(src, 0) != 0)
    return;
  drm_intel_bo_subdata(dst, dst_offset, count, static_cast<const char *>(src->virt) + src_offset);
  drm_intel_bo_unmap(src);
}

void no_region_cow(gl_context *, intel_region_record *) {}
void no_region_detach(intel_region_record *) {}
drm_intel_bo *no_renderbuffer_bo(gl_renderbuffer_record *) { return nullptr; }
drm_intel_bo *no_texture_bo(gl_texture_record *) { return nullptr; }

// The live layers of an Intel context.
drm_intel_bufmgr *context_bufmgr(gl_context *ctx) { return intel_context(ctx)->bufmgr; }
uint32_t context_generation(gl_context *ctx) { return intel_context(ctx)->gen; }

drm_intel_bo *context_batch_bo(gl_context *ctx) {
  intel_batch *batch = intel_context(ctx)->batch;
  return batch ? batch->bo : nullptr;
}

// With a null batch there is nothing to submit, and the call does nothing.
void context_flush(gl_context *ctx, const char *file, int line) {
  if (intel_batch *batch = intel_context(ctx)->batch)
    intel_batch_flush_at(batch, file, line);
}

void context_cache_flush(gl_context *ctx) {
  if (intel_batch *batch = intel_context(ctx)->batch)
    intel_batch_emit_cache_flush(batch);
}

void blit_range(gl_context *ctx, drm_intel_bo *dst, uint64_t dst_offset, drm_intel_bo *src, uint64_t src_offset,
                uint64_t count) {
  intel_blit_bo_range(intel_context(ctx), dst, dst_offset, src, src_offset, count);
}

void context_region_cow(gl_context *ctx, intel_region_record *region) { intel_region_cow(intel_context(ctx), region); }

void region_detach(intel_region_record *region) { region->pbo = nullptr; }

drm_intel_bo *renderbuffer_region_bo(gl_renderbuffer_record *rb) {
  intel_renderbuffer_record *irb = intel_renderbuffer(rb);
  return irb && irb->region ? irb->region->bo : nullptr;
}

// Either link may be absent, a texture without a tree or a tree without a region; both cases give
// null.
drm_intel_bo *texture_tree_bo(gl_texture_record *tex) {
  const intel_miptree_record *mt = intel_texture_object(tex)->mt;
  return mt && mt->region ? mt->region->bo : nullptr;
}

}  // namespace

// The slots are filled by position, so both tables must follow the member order of
// intel_bufferobj_call_table.
const intel_bufferobj_call_table intel_bufferobj_least_calls = {
    no_bufmgr, generation_4,  no_batch,         no_flush,           no_cache_flush,
    cpu_copy,  no_region_cow, no_region_detach, no_renderbuffer_bo, no_texture_bo,
};

intel_bufferobj_call_table intel_bufferobj_calls = {
    context_bufmgr, context_generation, context_batch_bo, context_flush,          context_cache_flush,
    blit_range,     context_region_cow, region_detach,    renderbuffer_region_bo, texture_tree_bo,
};

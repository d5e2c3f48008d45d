// What the buffer-object hooks need from the Intel context, its batch, the
// blitter, regions, renderbuffers and texture trees. The live table reaches
// the real layers; tests swap in their own slots, starting from the least
// definitions (no buffer manager, generation 4, no batch, CPU copies).
#ifndef VORN_DRI_INTEL_INTEL_BUFFEROBJ_CALLS_H
#define VORN_DRI_INTEL_INTEL_BUFFEROBJ_CALLS_H

#include <intel_bufmgr.h>

#include <cstdint>

struct gl_context;
struct gl_renderbuffer_record;
struct gl_texture_record;
struct intel_region_record;

struct intel_bufferobj_call_table {
  drm_intel_bufmgr *(*bufmgr)(gl_context *ctx);
  uint32_t (*generation)(gl_context *ctx);
  // The bo of the pending batch, or null; drm_intel_bo_references asks it.
  drm_intel_bo *(*batch_bo)(gl_context *ctx);
  void (*flush_batch)(gl_context *ctx, const char *file, int line);
  void (*emit_cache_flush)(gl_context *ctx);
  // Copies count bytes between two bos in the pending batch.
  void (*blit_bo_range)(gl_context *ctx, drm_intel_bo *dst, uint64_t dst_offset, drm_intel_bo *src, uint64_t src_offset,
                        uint64_t count);
  // Gives a region that borrows a buffer's bo its own copy and unlinks both.
  void (*region_cow)(gl_context *ctx, intel_region_record *region);
  // Clears a region's pixel-buffer link.
  void (*region_detach_pbo)(intel_region_record *region);
  // The region bo of an Intel renderbuffer (class tag already checked) and
  // of a texture's tree; null when there is none.
  drm_intel_bo *(*renderbuffer_bo)(gl_renderbuffer_record *rb);
  drm_intel_bo *(*texture_bo)(gl_texture_record *tex);
};

extern intel_bufferobj_call_table intel_bufferobj_calls;

// The least definitions, for tests that replace only some slots.
extern const intel_bufferobj_call_table intel_bufferobj_least_calls;

#endif

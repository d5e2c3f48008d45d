// A fence is the batch it was emitted into: signalled once the GPU has
// finished that batch, which holds every command issued before the fence.
#include "dri/intel/intel_syncobj.h"

#include <cstdlib>

#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_context.h"
#include "main/dd.h"

namespace {

intel_sync_object_record *intel_sync(gl_sync_record *sync) {
  return reinterpret_cast<intel_sync_object_record *>(sync);
}

void signal(intel_sync_object_record *sync) {
  drm_intel_bo_unreference(sync->bo);
  sync->bo = nullptr;
  sync->Base.StatusFlag |= VORN_SYNC_SIGNALED;
}

gl_sync_record *intel_sync_alloc(gl_context *, GLenum) {
  return static_cast<gl_sync_record *>(calloc(1, sizeof(intel_sync_object_record)));
}

void intel_fence_sync(gl_context *ctx, gl_sync_record *base, GLenum, GLbitfield) {
  intel_context_record *intel = intel_context(ctx);
  intel_sync_object_record *sync = intel_sync(base);
  intel_batch_emit_cache_flush(intel->batch);
  if (!intel->batch->bo) {
    // A batch in plain memory is dropped at the flush, which reports it:
    // what the fence stands for is what was submitted before, so it waits
    // for that as glFinish does and is signalled.
    if (ctx->Driver.Finish)
      ctx->Driver.Finish(ctx);
    else
      intel_flush_batch_here(intel);
    sync->Base.StatusFlag |= VORN_SYNC_SIGNALED;
    return;
  }
  sync->bo = intel->batch->bo;
  drm_intel_bo_reference(sync->bo);
  intel_flush_batch_here(intel);
}

void intel_sync_free(gl_context *, gl_sync_record *base) {
  intel_sync_object_record *sync = intel_sync(base);
  if (sync->bo)
    drm_intel_bo_unreference(sync->bo);
  free(sync);
}

void intel_sync_poll(gl_context *, gl_sync_record *base) {
  intel_sync_object_record *sync = intel_sync(base);
  if (sync->bo && !drm_intel_bo_busy(sync->bo))
    signal(sync);
}

// The kernel wait has no time-out, so the time-out is not consulted.
void intel_sync_client_wait(gl_context *, gl_sync_record *base, GLbitfield, GLuint64) {
  intel_sync_object_record *sync = intel_sync(base);
  if (!sync->bo)
    return;
  drm_intel_bo_wait_rendering(sync->bo);
  signal(sync);
}

void intel_sync_server_wait(gl_context *, gl_sync_record *, GLbitfield, GLuint64) {}

}  // namespace

void intel_install_sync_hooks(gl_driver_hooks *driver) {
  driver->NewSyncObject = intel_sync_alloc;
  driver->FenceSync = intel_fence_sync;
  driver->DeleteSyncObject = intel_sync_free;
  driver->PollSync = intel_sync_poll;
  driver->ClientWaitSync = intel_sync_client_wait;
  driver->WaitSync = intel_sync_server_wait;
}

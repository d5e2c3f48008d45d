// Occlusion and timer queries. The GPU writes its pixel depth count or its
// timestamp into a bo through PIPE_CONTROL. An occlusion query takes one
// 16-byte slot (begin count, end count) of the shared "query" bo in every
// batch that draws while it is active; its result is the sum of the slots'
// differences. A timer query has a bo of its own with two timestamps.
#include <libdrm/i915_drm.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/intel/intel_batchbuffer.h"
#include "main/dd.h"
#include "main/errors.h"
#include "main/queryobj.h"

namespace {

using pc = PKT_PIPE_CONTROL;

constexpr uint32_t kQueryBoSize = 4096;
constexpr uint32_t kSlotBytes = 16;  // begin and end count, 64 bits each
constexpr uint32_t kSlots = kQueryBoSize / kSlotBytes;
constexpr uint32_t kEndWordsGen45 = 4;
constexpr uint32_t kEndWordsGen6 = 8;  // a stall first

brw_query_record *brw_query(gl_query_record *q) { return reinterpret_cast<brw_query_record *>(q); }

// Words of one depth-count write; the size the begin write reserves for
// the end write.
uint32_t depth_write_words(const brw_context_record *brw) {
  return brw->intel.gen >= 6 ? kEndWordsGen6 : kEndWordsGen45;
}

// A PIPE_CONTROL post-sync write (PIPE_CONTROL_WRITE_DEPTH_COUNT or
// PIPE_CONTROL_WRITE_TIMESTAMP) of 64 bits at `offset` of `bo`. Depth counts
// wait for the depth pipeline; on generation 6 they follow a stall.
void emit_post_sync_write(brw_context_record *brw, uint32_t op, drm_intel_bo *bo, uint32_t offset) {
  intel_batch *batch = brw->intel.batch;
  const bool depth = op == PIPE_CONTROL_WRITE_DEPTH_COUNT;
  const bool gen6 = brw->intel.gen >= 6;
  intel_batch_begin(batch, depth ? depth_write_words(brw) : kEndWordsGen45, false);
  if (gen6) {
    if (depth) {
      intel_batch_emit(batch, PIPE_CONTROL);
      intel_batch_emit(batch, intel_flag(pc::cs_stall_gen6));
      intel_batch_emit(batch, 0);
      intel_batch_emit(batch, 0);
    }
    intel_batch_emit(batch, PIPE_CONTROL);
    intel_batch_emit(batch, intel_pack(pc::post_sync_op_gen6, op) | (depth ? intel_flag(pc::depth_stall_gen6) : 0));
    intel_batch_emit_reloc(batch, bo, I915_GEM_DOMAIN_INSTRUCTION, I915_GEM_DOMAIN_INSTRUCTION,
                           intel_pack_address(pc::dest_address_gen6, offset) | intel_flag(pc::global_gtt_gen6));
    intel_batch_emit(batch, 0);
  } else {
    intel_batch_emit(batch,
                     PIPE_CONTROL | intel_pack(pc::post_sync_op, op) | (depth ? intel_flag(pc::depth_stall) : 0));
    intel_batch_emit_reloc(batch, bo, I915_GEM_DOMAIN_INSTRUCTION, I915_GEM_DOMAIN_INSTRUCTION,
                           intel_pack_address(pc::dest_address, offset) | intel_flag(pc::global_gtt));
    intel_batch_emit(batch, 0);
    intel_batch_emit(batch, 0);
  }
  intel_batch_advance(batch);
}

static_assert((PIPE_CONTROL | intel_pack(pc::post_sync_op, PIPE_CONTROL_WRITE_DEPTH_COUNT) |
               intel_flag(pc::depth_stall)) == 0x7a00a002);
static_assert(intel_flag(pc::cs_stall_gen6) == 0x100000 && intel_flag(pc::global_gtt) == 4);

void out_of_memory(brw_context_record *brw, const char *what) {
  _vorn_report_gl_error(&brw->intel.ctx, GL_OUT_OF_MEMORY, "%s", what);
}

// Folds the query's pending slots (or its two timestamps) into its result
// and drops its bo. Mapping waits for the GPU.
void brw_query_get_results(brw_context_record *brw, brw_query_record *query) {
  if (!query->bo)
    return;
  if (drm_intel_bo_map(query->bo, 0) != 0) {
    out_of_memory(brw, "query results");
    brw_release_bo(&query->bo);
    return;
  }
  const uint8_t *bytes = static_cast<const uint8_t *>(query->bo->virt);
  auto value = [bytes](uint32_t index) {
    uint64_t v;
    std::memcpy(&v, bytes + 8 * size_t{index}, sizeof v);
    return v;
  };
  if (query->base.Target == GL_TIME_ELAPSED) {
    // The upper words count microseconds. Their difference is taken modulo
    // 2^32, so a counter that wrapped between the two still gives the time.
    const uint32_t elapsed = uint32_t(value(1) >> 32) - uint32_t(value(0) >> 32);
    query->base.Result += uint64_t{elapsed} * 1000;
  } else if (query->first_slot >= 0) {
    assert(query->last_slot < int32_t(kSlots));
    for (int32_t slot = query->first_slot; slot <= query->last_slot; slot++)
      query->base.Result += value(2 * uint32_t(slot) + 1) - value(2 * uint32_t(slot));
  }
  drm_intel_bo_unmap(query->bo);
  brw_release_bo(&query->bo);
}

// ---- driver hooks ----

gl_query_record *brw_query_create_hook(gl_context *, GLuint id) {
  auto *query = static_cast<brw_query_record *>(std::calloc(1, sizeof(brw_query_record)));
  if (!query)
    return nullptr;
  query->base.Id = id;
  query->base.Ready = 1;
  query->first_slot = query->last_slot = -1;
  return &query->base;
}

void brw_query_free_hook(gl_context *ctx, gl_query_record *q) {
  brw_context_record *brw = brw_context(ctx);
  brw_query_record *query = brw_query(q);
  // A context torn down mid-query still frees its active query.
  if (brw->active_query == query) {
    brw->active_query = nullptr;
    brw->intel.active_occlusion_queries--;
  }
  drm_intel_bo_unreference(query->bo);
  std::free(query);
}

void brw_query_begin_hook(gl_context *ctx, gl_query_record *q) {
  brw_context_record *brw = brw_context(ctx);
  brw_query_record *query = brw_query(q);
  brw_release_bo(&query->bo);
  if (q->Target == GL_TIME_ELAPSED) {
    query->bo = drm_intel_bo_alloc(brw->intel.bufmgr, "timer query", kQueryBoSize, kQueryBoSize);
    if (!query->bo) {
      out_of_memory(brw, "glBeginQuery");
      return;
    }
    emit_post_sync_write(brw, PIPE_CONTROL_WRITE_TIMESTAMP, query->bo, 0);
    return;
  }
  query->first_slot = query->last_slot = -1;
  brw->intel.active_occlusion_queries++;
  brw->active_query = query;
}

void brw_query_end_hook(gl_context *ctx, gl_query_record *q) {
  brw_context_record *brw = brw_context(ctx);
  brw_query_record *query = brw_query(q);
  if (q->Target == GL_TIME_ELAPSED) {
    if (query->bo) {
      emit_post_sync_write(brw, PIPE_CONTROL_WRITE_TIMESTAMP, query->bo, 8);
      intel_batch_flush_at(brw->intel.batch, kFlushTimerQueryEnd);
    }
    return;
  }
  if (query->bo) {
    brw_query_batch_finish(brw);
    intel_batch_flush_at(brw->intel.batch, kFlushOcclusionQueryEnd);
    // The next query starts a bo of its own.
    brw_release_bo(&brw->query_bo);
  }
  if (brw->active_query == query) {
    brw->intel.active_occlusion_queries--;
    brw->active_query = nullptr;
  }
}

void brw_query_poll_hook(gl_context *ctx, gl_query_record *q) {
  brw_query_record *query = brw_query(q);
  if (!query->bo || !drm_intel_bo_busy(query->bo)) {
    brw_query_get_results(brw_context(ctx), query);
    q->Ready = 1;
  }
}

void brw_query_wait_hook(gl_context *ctx, gl_query_record *q) {
  brw_query_get_results(brw_context(ctx), brw_query(q));
  q->Ready = 1;
}

}  // namespace

void brw_install_query_hooks(gl_driver_hooks *driver) {
  driver->NewQueryObject = brw_query_create_hook;
  driver->DeleteQuery = brw_query_free_hook;
  driver->BeginQuery = brw_query_begin_hook;
  driver->EndQuery = brw_query_end_hook;
  driver->PollQueryResult = brw_query_poll_hook;
  driver->WaitQuery = brw_query_wait_hook;
}

void brw_query_prepare_bo(brw_context_record *brw) {
  if (!brw->active_query)
    return;
  if (!brw->query_bo || brw->query_index * 2 > 511) {
    brw_release_bo(&brw->query_bo);
    drm_intel_bo *bo = drm_intel_bo_alloc(brw->intel.bufmgr, "query", kQueryBoSize, 1);
    if (!bo) {
      out_of_memory(brw, "occlusion query");
      return;
    }
    if (drm_intel_bo_map(bo, 1) != 0) {
      drm_intel_bo_unreference(bo);
      out_of_memory(brw, "occlusion query");
      return;
    }
    std::memset(bo->virt, 0, kQueryBoSize);
    drm_intel_bo_unmap(bo);
    brw->query_bo = bo;
    brw->query_index = 0;
  }
  brw_add_validated_bo(brw, brw->query_bo);
}

void brw_query_emit_begin(brw_context_record *brw) {
  brw_query_record *query = brw->active_query;
  if (!query || brw->query_begin_emitted || !brw->query_bo)
    return;
  emit_post_sync_write(brw, PIPE_CONTROL_WRITE_DEPTH_COUNT, brw->query_bo, kSlotBytes * brw->query_index);
  if (query->bo != brw->query_bo) {
    brw_query_get_results(brw, query);
    drm_intel_bo_reference(brw->query_bo);
    query->bo = brw->query_bo;
    query->first_slot = int32_t(brw->query_index);
  }
  query->last_slot = int32_t(brw->query_index);
  brw->query_begin_emitted = true;
  // The end write must fit before the batch closes.
  brw->intel.batch->reserved_space += 4 * depth_write_words(brw);
}

void brw_query_batch_finish(brw_context_record *brw) {
  if (!brw->query_begin_emitted)
    return;
  brw->query_begin_emitted = false;
  intel_batch *batch = brw->intel.batch;
  batch->reserved_space -= 4 * depth_write_words(brw);
  if (!brw->query_bo)
    return;  // the context is going away
  emit_post_sync_write(brw, PIPE_CONTROL_WRITE_DEPTH_COUNT, brw->query_bo, kSlotBytes * brw->query_index + 8);
  brw->query_index++;
}

// Least stand-ins for the parts of the Intel layer and the backend that the
// screen, regions and renderbuffers call but that are not built yet: the
// Intel context, the batch, the blitter, buffer objects, draw buffers, spans
// and the texture-from-drawable operations. Each block is deleted by the
// work that builds the real one.
#ifndef VORN_DRI_INTEL_INTEL_STANDINS_H
#define VORN_DRI_INTEL_INTEL_STANDINS_H

#include <cstdint>

#include "dri/common/dri_util.h"
#include "main/formats.h"
#include "main/mtypes.h"
#include "main/standin_records.h"

#include <intel_bufmgr.h>

struct intel_screen_record;

// ==== Intel context ====
struct intel_region_record;
struct intel_context_record;

// Operations the generation backend fills in; empty slots stay null.
struct intel_context_ops {
  void (*destroy)(intel_context_record *intel);       // 0
  void (*unused1)();
  void (*finish_batch)(intel_context_record *intel);  // 2: just before a submission
  void (*new_batch)(intel_context_record *intel);     // 3: after every submission
  void (*unused4)();
  void (*unused5)();
  void (*unused6)();
  void (*unused7)();
  void (*set_draw_region)(intel_context_record *intel, intel_region_record **color, unsigned count,
                          intel_region_record *depth, intel_region_record *stencil);  // 8
  void (*unused9)();
  void (*unused10)();
  void (*invalidate_state)(intel_context_record *intel, GLbitfield new_state);  // 11
  void (*unused12)();
  void (*debug_batch)(intel_context_record *intel);  // 13: after a batch dump
};

// The batch: commands grow up from the start of a CPU-mapped bo, indirect
// state grows down from state_offset. Nothing reaches the kernel yet.
struct intel_batch {
  intel_context_record *intel;
  drm_intel_bo *bo;
  uint8_t *map;
  uint8_t *ptr;
  uint32_t size;
  uint32_t state_offset;
  uint8_t is_blit;
  uint32_t reserved_space;
};
constexpr uint32_t BATCH_RESERVED = 16;
inline uint32_t intel_batch_used(const intel_batch *batch) {
  return batch->ptr ? static_cast<uint32_t>(batch->ptr - batch->map) : 0;
}
void intel_batch_require_space(intel_batch *batch, uint32_t bytes, bool blit);
void intel_batch_copy_data(intel_batch *batch, const void *data, uint32_t bytes, bool blit);
// Starts a new batch (finish_batch before, new_batch after) when this one
// holds anything.
void intel_batch_flush_at(intel_batch *batch, const char *file, int line);

struct intel_context_record {
  gl_context ctx;
  intel_context_ops vtbl;
  uint32_t Fallback;    // non-zero while the software rasterizer draws
  uint32_t NewGLState;  // core bits the state-changed hook collected
  drm_intel_bufmgr *bufmgr;
  uint32_t gen;
  uint8_t needs_urb_sync;
  uint8_t is_g4x;
  intel_batch *batch;
  uint8_t need_throttle;
  uint32_t batch_used;  // bytes of commands waiting in the batch
  intel_screen_record *intelScreen;
  dri_context_record *driContext;
};
bool brwCreateContext(int api, const gl_visual_config *visual, dri_context_record *dri_ctx,
                      void *shared_driver_context);
// Fills `driver` with the core defaults (the Intel layer's hooks to come).
void intel_install_driver_hooks(gl_driver_hooks *driver);
// Builds the GL context inside `intel` and the batch; false on failure.
bool intelInitContext(intel_context_record *intel, int api, const gl_visual_config *visual,
                      dri_context_record *dri_ctx, void *shared_driver_context, gl_driver_hooks *driver);
void intelDestroyContext(dri_context_record *dri_ctx);
bool intel_make_current(dri_context_record *dri_ctx, dri_drawable_record *draw, dri_drawable_record *read);
bool intel_unbind_context(dri_context_record *dri_ctx);
void _intel_batchbuffer_flush(intel_context_record *intel, const char *file, int line);
gl_framebuffer_record *intel_get_draw_framebuffer_for_front(intel_context_record *intel);
void intel_validate_texture_tree(gl_context *ctx, unsigned unit);
// ==== end Intel context ====

// ==== services of regions and renderbuffers (temporary) ====
// Least forms of what regions and Intel renderbuffers call in the Intel
// context, the batch, the blitter, buffer objects, draw buffers and span
// access, until those are built; their work deletes this block.
// The process-wide INTEL_DEBUG mask and the two flags read here.
extern uint32_t INTEL_DEBUG;
enum : uint32_t {
  DEBUG_STATE = 0x2,
  DEBUG_BATCH = 0x80,
  DEBUG_REGION = 0x400,
  DEBUG_FBO = 0x800,
  DEBUG_SINGLE_THREAD = 0x400000,
};
// The common flush: submits the batch when it holds commands.
void intel_flush_batch_here(intel_context_record *intel);
void intel_update_drawables_before_render(intel_context_record *intel);
void intel_update_draw_buffer_state(gl_context *ctx);
// The context's "texture_tiling" option.
bool intel_context_texture_tiling(intel_context_record *intel);
bool intelEmitCopyBlit(intel_context_record *intel, uint32_t cpp, int16_t src_pitch, drm_intel_bo *src_bo,
                       uint32_t src_offset, uint32_t src_tiling, int16_t dst_pitch, drm_intel_bo *dst_bo,
                       uint32_t dst_offset, uint32_t dst_tiling, int16_t src_x, int16_t src_y, int16_t dst_x,
                       int16_t dst_y, int16_t width, int16_t height, GLenum logic_op);
bool intel_span_format_supported(gl_texel_format format);
// ==== end services of regions and renderbuffers ====

// ==== texture from drawable ====
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable);
void intelSetTexBuffer2(dri_context_record *dri_ctx, int target, int format, dri_drawable_record *drawable);
// ==== end texture from drawable ====

#endif

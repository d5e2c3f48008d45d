// The Intel context: a gl_context followed by what every hardware
// generation's driver shares (buffer manager, chip, batch, throttling,
// options and the INTEL_DEBUG switches).
#ifndef VORN_DRI_INTEL_INTEL_CONTEXT_H
#define VORN_DRI_INTEL_INTEL_CONTEXT_H

#include <cstdint>

#include <intel_bufmgr.h>

#include "dri/common/xmlconfig.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_legacy_meta.h"
#include "main/mtypes.h"

struct dri_context_record;
struct dri_drawable_record;
struct intel_screen_record;
struct intel_region_record;
struct intel_context_record;
struct intel_miptree_record;

// Operations the generation backend fills in; empty slots stay null.
struct intel_context_ops {
  void (*destroy)(intel_context_record *intel);  // 0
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

struct intel_context_record {
  gl_context ctx;
  intel_context_ops vtbl;
  intel_legacy_meta_record meta;
  uint32_t Fallback;  // non-zero while the software rasterizer draws
  uint32_t NewGLState;
  drm_intel_bufmgr *bufmgr;
  uint32_t maxBatchSize;
  uint32_t gen;
  uint8_t needs_urb_sync;      // U
  uint8_t is_g4x;              // G
  uint8_t is_945;              // N
  uint8_t has_luminance_srgb;  // L
  uint8_t has_xrgb_textures;   // X-available
  intel_batch *batch;
  drm_intel_bo *first_post_swapbuffers_batch;  // throttle marker, one reference
  uint8_t need_throttle;
  void (*prim_flush)(intel_context_record *intel);  // generations below 4
  drm_intel_bo *prim_vb_bo;
  void *prim_vb_store;
  float polygon_offset_scale;
  uint8_t hw_stencil;
  uint32_t active_occlusion_queries;  // also turns on the units' statistics
  uint8_t no_rast;
  uint8_t always_flush_batch;
  uint8_t always_flush_cache;
  int32_t conformance_mode;
  uint8_t front_buffer_dirty;
  uint8_t is_front_buffer_rendering;
  uint8_t is_front_buffer_reading;
  uint8_t use_texture_tiling;
  uint8_t use_early_z;
  int driFd;
  dri_context_record *driContext;
  intel_screen_record *intelScreen;
  void (*saved_viewport)(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height);
  dri_option_cache optionCache;
};

// Fills `driver` with the core defaults and the Intel layer's hooks.
void intel_install_driver_hooks(gl_driver_hooks *driver);
bool intelInitContext(intel_context_record *intel, int api, const gl_visual_config *visual, dri_context_record *dri_ctx,
                      void *shared_driver_context, gl_driver_hooks *driver);
void intelDestroyContext(dri_context_record *dri_ctx);
bool intel_make_current(dri_context_record *dri_ctx, dri_drawable_record *draw, dri_drawable_record *read);
bool intel_unbind_context(dri_context_record *dri_ctx);
// Submits what the batch holds (and what is pending in the software paths).
void intel_flush_batch_here(intel_context_record *intel);
// Tells the loader that the front buffer changed.
void intel_front_buffer_flush(intel_context_record *intel);
// DRI2 buffers: fetched from the loader when the drawable's stamp moved.
void intel_update_renderbuffers(dri_context_record *dri_ctx, dri_drawable_record *drawable);
void intel_update_drawables_before_render(intel_context_record *intel);

// The generation 4-6 backend as the Intel layer calls it; the backend
// registers it (brw_register_driver) before the loader makes a screen.
struct intel_backend_hooks {
  // The backend's context constructor.
  bool (*create_context)(int api, const gl_visual_config *visual, dri_context_record *dri_ctx,
                         void *shared_driver_context);
  // The layout routine; true when the tree could be laid out.
  bool (*miptree_layout)(intel_context_record *intel, intel_miptree_record *mt, uint32_t tiling);
  // The fallback notification (draw buffer 1, depth 4, stencil 8, render
  // mode 0x20).
  void (*draw_buffer_noop)(gl_context *ctx, unsigned bit, bool on);
};
// Keeps the backend's record and registers the Intel screen's hooks with
// the DRI utilities.
void intel_register_backend(const intel_backend_hooks *backend);
// The registered record, or null.
const intel_backend_hooks *intel_backend();

inline intel_context_record *intel_context(gl_context *ctx) { return reinterpret_cast<intel_context_record *>(ctx); }

// ---- INTEL_DEBUG ----
// Process-wide; every context initialisation rewrites it from the
// environment through the 28-name table (null-terminated).
extern uint32_t INTEL_DEBUG;
struct dri_debug_control;
extern const dri_debug_control intel_debug_control[];
constexpr uint32_t DEBUG_TEXTURE = 0x1;
constexpr uint32_t DEBUG_STATE = 0x2;
constexpr uint32_t DEBUG_IOCTL = 0x4;
constexpr uint32_t DEBUG_BLIT = 0x8;
constexpr uint32_t DEBUG_MIPTREE = 0x10;
constexpr uint32_t DEBUG_FALLBACKS = 0x20;
constexpr uint32_t DEBUG_VERBOSE = 0x40;
constexpr uint32_t DEBUG_BATCH = 0x80;
constexpr uint32_t DEBUG_PIXEL = 0x100;
constexpr uint32_t DEBUG_BUFMGR = 0x200;
constexpr uint32_t DEBUG_REGION = 0x400;
constexpr uint32_t DEBUG_FBO = 0x800;
constexpr uint32_t DEBUG_GS = 0x1000;
constexpr uint32_t DEBUG_SYNC = 0x2000;
constexpr uint32_t DEBUG_PRIMS = 0x4000;
constexpr uint32_t DEBUG_VERTS = 0x8000;
constexpr uint32_t DEBUG_DRI = 0x10000;
constexpr uint32_t DEBUG_SF = 0x20000;
constexpr uint32_t DEBUG_SANITY = 0x40000;
constexpr uint32_t DEBUG_SLEEP = 0x80000;
constexpr uint32_t DEBUG_STATS = 0x100000;
constexpr uint32_t DEBUG_TILE = 0x200000;
constexpr uint32_t DEBUG_SINGLE_THREAD = 0x400000;
constexpr uint32_t DEBUG_WM = 0x800000;
constexpr uint32_t DEBUG_URB = 0x1000000;
constexpr uint32_t DEBUG_VS = 0x2000000;
constexpr uint32_t DEBUG_CLIP = 0x8000000;

#endif

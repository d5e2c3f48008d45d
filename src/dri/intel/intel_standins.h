// Least stand-ins for the parts of the Intel layer and the backend that the
// screen calls but that are not built yet: the Intel context, the batch,
// regions, window-system renderbuffers and the texture-from-drawable
// operations. Each block is deleted by the work that builds the real one.
#ifndef VORN_DRI_INTEL_INTEL_STANDINS_H
#define VORN_DRI_INTEL_INTEL_STANDINS_H

#include <cstdint>

#include "dri/common/dri_util.h"
#include "main/formats.h"
#include "main/mtypes.h"

#include <intel_bufmgr.h>

struct intel_screen_record;

// ==== Intel context ====
struct intel_context_record {
  gl_context ctx;
  uint32_t gen;
  uint8_t need_throttle;
  uint32_t batch_used;  // bytes of commands waiting in the batch
  intel_screen_record *intelScreen;
  dri_context_record *driContext;
};
bool brwCreateContext(int api, const gl_visual_config *visual, dri_context_record *dri_ctx,
                      void *shared_driver_context);
void intelDestroyContext(dri_context_record *dri_ctx);
bool intel_make_current(dri_context_record *dri_ctx, dri_drawable_record *draw, dri_drawable_record *read);
bool intel_unbind_context(dri_context_record *dri_ctx);
void _intel_batchbuffer_flush(intel_context_record *intel, const char *file, int line);
// ==== end Intel context ====

// ==== regions ====
struct intel_region_record {
  drm_intel_bo *bo;
  int32_t refcount;
  uint32_t cpp, width, height, pitch;  // pitch in pixels
  void *map;
  uint32_t map_refcount;
  uint32_t draw_x, draw_y;
  uint32_t tiling;
  void *pbo;
  uint32_t name;
  intel_screen_record *screen;
};
intel_region_record *intel_region_create(intel_screen_record *screen, uint32_t tiling, uint32_t cpp,
                                         uint32_t width, uint32_t height, bool for_render);
intel_region_record *intel_region_from_name(intel_screen_record *screen, uint32_t cpp, uint32_t width,
                                            uint32_t height, uint32_t pitch, uint32_t name,
                                            const char *debug_name);
bool intel_region_export_name(intel_region_record *region, uint32_t *name);
void intel_region_reference(intel_region_record **dst, intel_region_record *src);
void intel_region_release(intel_region_record **region);
// ==== end regions ====

// ==== Intel renderbuffers ====
constexpr uint32_t INTEL_RB_CLASS = 0x12345678;
struct intel_renderbuffer_record {
  gl_renderbuffer_record Base;
  intel_region_record *region;  // set when the loader's buffer is attached
};
// A window-system renderbuffer of the format, without storage yet.
gl_renderbuffer_record *intel_create_renderbuffer(gl_texel_format format);
// The Intel renderbuffer behind rb, or null for any other renderbuffer.
intel_renderbuffer_record *intel_renderbuffer(gl_renderbuffer_record *rb);
// ==== end Intel renderbuffers ====

// ==== texture from drawable ====
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable);
void intelSetTexBuffer2(dri_context_record *dri_ctx, int target, int format, dri_drawable_record *drawable);
// ==== end texture from drawable ====

#endif

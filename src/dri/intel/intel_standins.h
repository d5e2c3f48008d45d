// Least stand-ins for the parts of the Intel layer and the backend that the
// screen calls but that are not built yet: the Intel context, the batch,
// regions, window-system renderbuffers and the texture-from-drawable
// operations. Each block is deleted by the work that builds the real one.
#ifndef VORN_DRI_INTEL_INTEL_STANDINS_H
#define VORN_DRI_INTEL_INTEL_STANDINS_H

#include <cstdint>

#include "dri/common/dri_util.h"
#include "main/formats.h"
#include "dri/intel/intel_context.h"
#include "main/mtypes.h"

#include <intel_bufmgr.h>

struct intel_screen_record;

// ==== backend context ====
// brwCreateContext is declared in intel_context.h.
// ==== end backend context ====

// ==== draw buffers ====
void intel_update_draw_buffer_state(gl_context *ctx, gl_framebuffer_record *fb);
// ==== end draw buffers ====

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
// The renderbuffer takes its own reference on the region (null detaches).
void intel_renderbuffer_attach_region(intel_renderbuffer_record *irb, intel_region_record *region);
// ==== end Intel renderbuffers ====

// ==== texture from drawable ====
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable);
void intelSetTexBuffer2(dri_context_record *dri_ctx, int target, int format, dri_drawable_record *drawable);
// ==== end texture from drawable ====

#endif

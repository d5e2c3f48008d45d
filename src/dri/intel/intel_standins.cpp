#include "dri/intel/intel_standins.h"

#include <intel_bufmgr.h>

#include <cstdlib>

#include "dri/intel/intel_screen.h"
#include "main/context.h"
#include "main/dd.h"
#include "main/hash.h"
#include "main/renderbuffer.h"
#include "main/state_modules.h"

#include <cstdio>

// ==== Intel context ====
// A bare GL context with the core's default hooks: enough for the loader to
// create, bind and destroy contexts until the Intel context and the backend
// exist.
bool brwCreateContext(int api, const gl_visual_config *visual, dri_context_record *dri_ctx, void *shared) {
  auto *intel = static_cast<intel_context_record *>(std::calloc(1, sizeof(intel_context_record)));
  if (!intel) return false;
  gl_driver_hooks hooks;
  _vorn_init_driver_hooks(&hooks);
  static const gl_visual_config kNoVisual = {};
  auto *share = static_cast<intel_context_record *>(shared);
  if (!_vorn_initialize_context_for_api(&intel->ctx, static_cast<uint32_t>(api), visual ? visual : &kNoVisual,
                                        share ? &share->ctx : nullptr, &hooks, intel)) {
    std::free(intel);
    return false;
  }
  intel->intelScreen = static_cast<intel_screen_record *>(dri_ctx->driScreenPriv->private_);
  intel->gen = intel_get_chip_info(intel->intelScreen->deviceID)->gen;
  intel->driContext = dri_ctx;
  dri_ctx->driverPrivate = intel;
  return true;
}

void intelDestroyContext(dri_context_record *dri_ctx) {
  auto *intel = static_cast<intel_context_record *>(dri_ctx->driverPrivate);
  if (!intel) return;
  _vorn_release_context_contents(&intel->ctx);
  std::free(intel);
  dri_ctx->driverPrivate = nullptr;
}

bool intel_make_current(dri_context_record *dri_ctx, dri_drawable_record *draw, dri_drawable_record *read) {
  gl_context *current = VORN_CURRENT_CONTEXT();
  auto *intel = dri_ctx ? static_cast<intel_context_record *>(dri_ctx->driverPrivate) : nullptr;
  if (current && (!intel || current != &intel->ctx)) _vorn_flush_rendering(current);
  if (!intel) {
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    return true;
  }
  gl_framebuffer_record *fb = &_vorn_dummy_framebuffer_object, *rfb = &_vorn_dummy_framebuffer_object;
  if (draw && read) {
    fb = static_cast<gl_framebuffer_record *>(draw->driverPrivate);
    rfb = static_cast<gl_framebuffer_record *>(read->driverPrivate);
    dri_ctx->dri2_draw_stamp = draw->dri2_stamp - 1;
    dri_ctx->dri2_read_stamp = read->dri2_stamp - 1;
  }
  _vorn_set_current_context(&intel->ctx, fb, rfb);
  return true;
}

bool intel_unbind_context(dri_context_record *) {
  _vorn_set_current_context(nullptr, nullptr, nullptr);
  return true;
}

void _intel_batchbuffer_flush(intel_context_record *intel, const char *, int) { intel->batch_used = 0; }
// ==== end Intel context ====

// ==== regions ====
namespace {
intel_region_record *region_for_bo(intel_screen_record *screen, drm_intel_bo *bo, uint32_t cpp, uint32_t width,
                                   uint32_t height, uint32_t pitch, uint32_t tiling) {
  if (!bo) return nullptr;
  auto *region = static_cast<intel_region_record *>(std::calloc(1, sizeof(intel_region_record)));
  if (!region) {
    drm_intel_bo_unreference(bo);
    return nullptr;
  }
  region->bo = bo;
  region->refcount = 1;
  region->cpp = cpp;
  region->width = width;
  region->height = height;
  region->pitch = pitch;
  region->tiling = tiling;
  region->screen = screen;
  return region;
}
}  // namespace

intel_region_record *intel_region_create(intel_screen_record *screen, uint32_t tiling, uint32_t cpp,
                                         uint32_t width, uint32_t height, bool for_render) {
  unsigned long pitch = 0;
  drm_intel_bo *bo = drm_intel_bo_alloc_tiled(screen->bufmgr, "region", static_cast<int>(width),
                                              static_cast<int>(height), static_cast<int>(cpp), &tiling, &pitch,
                                              for_render ? 1 : 0);
  return region_for_bo(screen, bo, cpp, width, height, static_cast<uint32_t>(pitch / cpp), tiling);
}

intel_region_record *intel_region_from_name(intel_screen_record *screen, uint32_t cpp, uint32_t width,
                                            uint32_t height, uint32_t pitch, uint32_t name,
                                            const char *debug_name) {
  if (auto *known = static_cast<intel_region_record *>(_vorn_HashLookup(screen->named_regions, name))) {
    if (known->width != width || known->height != height || known->cpp != cpp || known->pitch != pitch) {
      std::fprintf(stderr, "Region for name %d already exists but is not compatible\n", name);
      return nullptr;
    }
    known->refcount++;
    return known;
  }
  drm_intel_bo *bo = drm_intel_bo_gem_create_from_name(screen->bufmgr, debug_name, name);
  if (!bo) return nullptr;
  uint32_t tiling = 0, swizzle = 0;
  if (drm_intel_bo_get_tiling(bo, &tiling, &swizzle)) {
    drm_intel_bo_unreference(bo);
    return nullptr;
  }
  intel_region_record *region = region_for_bo(screen, bo, cpp, width, height, pitch, tiling);
  if (region) {
    region->name = name;
    _vorn_HashInsert(screen->named_regions, name, region);
  }
  return region;
}

bool intel_region_export_name(intel_region_record *region, uint32_t *name) {
  if (!region->name) {
    if (drm_intel_bo_flink(region->bo, &region->name)) return false;
    _vorn_HashInsert(region->screen->named_regions, region->name, region);
  }
  *name = region->name;
  return true;
}

void intel_region_reference(intel_region_record **dst, intel_region_record *src) {
  if (!src) return;
  src->refcount++;
  *dst = src;
}

void intel_region_release(intel_region_record **region) {
  if (*region && --(*region)->refcount == 0) {
    if ((*region)->name) _vorn_HashRemove((*region)->screen->named_regions, (*region)->name);
    drm_intel_bo_unreference((*region)->bo);
    std::free(*region);
  }
  *region = nullptr;
}
// ==== end regions ====

// ==== Intel renderbuffers ====
namespace {
void intel_delete_renderbuffer(gl_renderbuffer_record *rb) {
  intel_region_release(&reinterpret_cast<intel_renderbuffer_record *>(rb)->region);
  _vorn_default_delete_renderbuffer(rb);
}
}  // namespace

gl_renderbuffer_record *intel_create_renderbuffer(gl_texel_format format) {
  auto *irb = static_cast<intel_renderbuffer_record *>(std::calloc(1, sizeof(intel_renderbuffer_record)));
  if (!irb) return nullptr;
  gl_renderbuffer_record *rb = &irb->Base;
  _vorn_init_renderbuffer_record(rb, 0);
  rb->ClassTag = INTEL_RB_CLASS;
  rb->Format = format;
  rb->InternalFormat = rb->_BaseFormat = _vorn_get_format_info(format)->BaseFormat;
  rb->DataType = _vorn_get_format_info(format)->DataType;
  rb->Delete = intel_delete_renderbuffer;
  return rb;
}

intel_renderbuffer_record *intel_renderbuffer(gl_renderbuffer_record *rb) {
  return rb && rb->ClassTag == INTEL_RB_CLASS ? reinterpret_cast<intel_renderbuffer_record *>(rb) : nullptr;
}
// ==== end Intel renderbuffers ====

// ==== texture from drawable ====
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable) {
  intelSetTexBuffer2(dri_ctx, target, 0x20DA, drawable);
}
void intelSetTexBuffer2(dri_context_record *, int, int, dri_drawable_record *) {}
// ==== end texture from drawable ====

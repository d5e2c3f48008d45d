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

// ==== backend context ====
// The generation 4-6 context is the Intel context with no backend state:
// the Intel layer's hooks and no context operations.
bool brwCreateContext(int api, const gl_visual_config *visual, dri_context_record *dri_ctx, void *shared) {
  auto *intel = static_cast<intel_context_record *>(std::calloc(1, sizeof(intel_context_record)));
  if (!intel) return false;
  gl_driver_hooks hooks;
  intel_install_driver_hooks(&hooks);
  if (!intelInitContext(intel, api, visual, dri_ctx, shared, &hooks)) {
    std::free(intel);
    return false;
  }
  return true;
}
// ==== end backend context ====

// ==== draw buffers ====
void intel_update_draw_buffer_state(gl_context *, gl_framebuffer_record *) {}
// ==== end draw buffers ====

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
// The loader owns a window's storage: a resize only records the size.
bool intel_alloc_window_storage(gl_context *, gl_renderbuffer_record *rb, GLenum, GLuint width, GLuint height) {
  rb->Width = width;
  rb->Height = height;
  return true;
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
  rb->AllocStorage = intel_alloc_window_storage;
  return rb;
}

intel_renderbuffer_record *intel_renderbuffer(gl_renderbuffer_record *rb) {
  return rb && rb->ClassTag == INTEL_RB_CLASS ? reinterpret_cast<intel_renderbuffer_record *>(rb) : nullptr;
}

void intel_renderbuffer_attach_region(intel_renderbuffer_record *irb, intel_region_record *region) {
  intel_region_release(&irb->region);
  intel_region_reference(&irb->region, region);
}
// ==== end Intel renderbuffers ====

// ==== texture from drawable ====
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable) {
  intelSetTexBuffer2(dri_ctx, target, 0x20DA, drawable);
}
void intelSetTexBuffer2(dri_context_record *, int, int, dri_drawable_record *) {}
// ==== end texture from drawable ====

#include "dri/intel/intel_standins.h"

#include <intel_bufmgr.h>

#include <cassert>
#include <cstdlib>

#include "dri/intel/intel_screen.h"
#include "main/context.h"
#include "main/dd.h"
#include "main/hash.h"
#include "main/renderbuffer.h"
#include "main/state_modules.h"

#include <cstdio>
#include <cstring>

// ==== Intel context ====
// A GL context with the core's default hooks and a batch that is never
// submitted: enough for the loader and the backend to create, bind and
// destroy contexts until the Intel context exists.
void intel_install_driver_hooks(gl_driver_hooks *driver) { _vorn_init_driver_hooks(driver); }

static bool batch_reset(intel_batch *batch) {
  if (batch->bo) {
    drm_intel_bo_unmap(batch->bo);
    drm_intel_bo_unreference(batch->bo);
  }
  batch->bo = drm_intel_bo_alloc(batch->intel->bufmgr, "batchbuffer", batch->size, 4096);
  if (!batch->bo || drm_intel_bo_map(batch->bo, true)) return false;
  batch->map = batch->ptr = static_cast<uint8_t *>(batch->bo->virt);
  batch->state_offset = batch->size;
  batch->reserved_space = BATCH_RESERVED;
  batch->is_blit = 0;
  return true;
}

static void batch_free(intel_batch *batch) {
  if (!batch) return;
  if (batch->bo) {
    drm_intel_bo_unmap(batch->bo);
    drm_intel_bo_unreference(batch->bo);
  }
  std::free(batch);
}

bool intelInitContext(intel_context_record *intel, int api, const gl_visual_config *visual,
                      dri_context_record *dri_ctx, void *shared, gl_driver_hooks *driver) {
  static const gl_visual_config kNoVisual = {};
  auto *share = static_cast<intel_context_record *>(shared);
  intel->intelScreen = static_cast<intel_screen_record *>(dri_ctx->driScreenPriv->private_);
  const intel_chip_info *chip = intel_get_chip_info(intel->intelScreen->deviceID);
  intel->gen = chip->gen;
  intel->is_g4x = (chip->flags & INTEL_CHIP_G4X) != 0;
  intel->needs_urb_sync = (chip->flags & INTEL_CHIP_URB_SYNC) != 0;
  intel->bufmgr = intel->intelScreen->bufmgr;
  intel->driContext = dri_ctx;
  if (!_vorn_initialize_context_for_api(&intel->ctx, static_cast<uint32_t>(api), visual ? visual : &kNoVisual,
                                        share ? &share->ctx : nullptr, driver, intel))
    return false;
  intel->batch = static_cast<intel_batch *>(std::calloc(1, sizeof(intel_batch)));
  if (intel->batch) {
    intel->batch->intel = intel;
    intel->batch->size = 16384;
  }
  if (!intel->batch || !batch_reset(intel->batch)) {
    batch_free(intel->batch);
    intel->batch = nullptr;
    _vorn_release_context_contents(&intel->ctx);
    return false;
  }
  dri_ctx->driverPrivate = intel;
  return true;
}

void intelDestroyContext(dri_context_record *dri_ctx) {
  auto *intel = static_cast<intel_context_record *>(dri_ctx->driverPrivate);
  if (!intel) return;
  if (intel->vtbl.destroy) intel->vtbl.destroy(intel);
  batch_free(intel->batch);
  _vorn_release_context_contents(&intel->ctx);
  std::free(intel);
  dri_ctx->driverPrivate = nullptr;
}

void intel_batch_require_space(intel_batch *batch, uint32_t bytes, bool blit) {
  const int64_t room = int64_t{batch->state_offset} - batch->reserved_space - intel_batch_used(batch);
  if (room < int64_t{bytes}) intel_batch_flush_at(batch, "../intel/intel_batchbuffer.h", 132);
  batch->is_blit = blit;
}

void intel_batch_copy_data(intel_batch *batch, const void *data, uint32_t bytes, bool blit) {
  assert(bytes % 4 == 0);
  intel_batch_require_space(batch, bytes, blit);
  std::memcpy(batch->ptr, data, bytes);
  batch->ptr += bytes;
}

void intel_batch_flush_at(intel_batch *batch, const char *, int) {
  intel_context_record *intel = batch->intel;
  if (intel_batch_used(batch) == 0 && batch->state_offset == batch->size && intel->batch_used == 0) return;
  if (intel->vtbl.finish_batch) intel->vtbl.finish_batch(intel);
  intel->batch_used = 0;
  batch_reset(batch);
  if (intel->vtbl.new_batch) intel->vtbl.new_batch(intel);
}

gl_framebuffer_record *intel_get_draw_framebuffer_for_front(intel_context_record *intel) {
  return intel->ctx.DrawBuffer;
}

// Texture trees are not built yet: nothing to gather.
void intel_validate_texture_tree(gl_context *, unsigned) {}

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

void _intel_batchbuffer_flush(intel_context_record *intel, const char *file, int line) {
  if (intel->batch)
    intel_batch_flush_at(intel->batch, file, line);
  else
    intel->batch_used = 0;
}
// ==== end Intel context ====

// ==== services of regions and renderbuffers (temporary) ====
uint32_t INTEL_DEBUG;

void intel_flush_batch_here(intel_context_record *intel) {
  if (intel && (intel->batch_used || (intel->batch && intel_batch_used(intel->batch))))
    _intel_batchbuffer_flush(intel, "intel_context", 554);
}

void intel_update_drawables_before_render(intel_context_record *) {}

void intel_update_draw_buffer_state(gl_context *) {}

// Read from a cache of the screen's options each time: defaults, drirc
// files and environment, as a context would see them.
bool intel_context_texture_tiling(intel_context_record *intel) {
  dri_option_cache cache = {};
  dri_screen_record *psp = intel->intelScreen->driScrnPriv;
  driLoadConfigFiles(&cache, &intel->intelScreen->optionCache, psp->myNum, "hx40");
  const bool tiling = driQueryOptionb(&cache, "texture_tiling");
  driFreeOptionValues(&cache);
  return tiling;
}

// Copies on the CPU, after the batch is flushed; only GL_COPY.
bool intelEmitCopyBlit(intel_context_record *intel, uint32_t cpp, int16_t src_pitch, drm_intel_bo *src_bo,
                       uint32_t src_offset, uint32_t src_tiling, int16_t dst_pitch, drm_intel_bo *dst_bo,
                       uint32_t dst_offset, uint32_t dst_tiling, int16_t src_x, int16_t src_y, int16_t dst_x,
                       int16_t dst_y, int16_t width, int16_t height, GLenum logic_op) {
  if (logic_op != GL_COPY || width <= 0 || height <= 0) return logic_op == GL_COPY;
  intel_flush_batch_here(intel);
  auto map = [](drm_intel_bo *bo, uint32_t tiling) {
    const int ret = tiling ? drm_intel_gem_bo_map_gtt(bo) : drm_intel_bo_map(bo, true);
    return ret ? nullptr : static_cast<uint8_t *>(bo->virt);
  };
  auto unmap = [](drm_intel_bo *bo, uint32_t tiling) {
    if (tiling)
      drm_intel_gem_bo_unmap_gtt(bo);
    else
      drm_intel_bo_unmap(bo);
  };
  uint8_t *src = map(src_bo, src_tiling);
  uint8_t *dst = src_bo == dst_bo ? src : map(dst_bo, dst_tiling);
  if (src && dst) {
    const long src_stride = long(src_pitch) * cpp, dst_stride = long(dst_pitch) * cpp;
    for (int row = 0; row < height; row++)
      std::memmove(dst + dst_offset + (dst_y + row) * dst_stride + long(dst_x) * cpp,
                   src + src_offset + (src_y + row) * src_stride + long(src_x) * cpp, size_t(width) * cpp);
  }
  if (src) unmap(src_bo, src_tiling);
  if (dst && dst_bo != src_bo) unmap(dst_bo, dst_tiling);
  return src && dst;
}

bool intel_span_format_supported(gl_texel_format format) {
  switch (format) {
    case VORN_FORMAT_ARGB8888:
    case VORN_FORMAT_SARGB8:
    case VORN_FORMAT_XRGB8888:
    case VORN_FORMAT_RGB565:
    case VORN_FORMAT_ARGB4444:
    case VORN_FORMAT_ARGB1555:
    case VORN_FORMAT_A8:
    case VORN_FORMAT_R8:
    case VORN_FORMAT_RG88:
    case VORN_FORMAT_R16:
    case VORN_FORMAT_RG1616:
    case VORN_FORMAT_S8_Z24:
    case VORN_FORMAT_X8_Z24:
    case VORN_FORMAT_Z16:
      return true;
    default:
      return false;
  }
}
// ==== end services of regions and renderbuffers ====

// ==== texture from drawable ====
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable) {
  intelSetTexBuffer2(dri_ctx, target, 0x20DA, drawable);
}
void intelSetTexBuffer2(dri_context_record *, int, int, dri_drawable_record *) {}
// ==== end texture from drawable ====

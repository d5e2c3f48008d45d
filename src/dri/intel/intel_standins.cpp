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
#include <cstring>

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

// ==== services of regions and renderbuffers (temporary) ====
uint32_t INTEL_DEBUG;

void intel_flush_batch_here(intel_context_record *intel) {
  if (intel && intel->batch_used) _intel_batchbuffer_flush(intel, "intel_context", 554);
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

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

// ==== services of regions and renderbuffers (temporary) ====
void intel_update_draw_buffer_state(gl_context *) {}

bool intel_context_texture_tiling(intel_context_record *intel) { return intel->use_texture_tiling; }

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

// ==== services of the backend's draw path ====
gl_framebuffer_record *intel_get_draw_framebuffer_for_front(intel_context_record *intel) {
  return intel->ctx.DrawBuffer;
}
void intel_validate_texture_tree(gl_context *, unsigned) {}
// ==== end services of the backend's draw path ====

// ==== texture from drawable ====
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable) {
  intelSetTexBuffer2(dri_ctx, target, 0x20DA, drawable);
}
void intelSetTexBuffer2(dri_context_record *, int, int, dri_drawable_record *) {}
// ==== end texture from drawable ====

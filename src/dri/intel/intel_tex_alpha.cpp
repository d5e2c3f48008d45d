// Alpha of a texture image forced to one by a blitter fill that writes the
// alpha byte only: what a copy from an XRGB buffer into ARGB texels needs.
#include <libdrm/i915_drm.h>

#include <cstdio>

#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_tex.h"

// Queues a blitter colour fill that covers the image's rectangle inside its tree with only the
// alpha byte write-enabled, so the colour bytes already there stay as they are. The rectangle
// starts at the tree's position for the image's level and face, and the commands go through the
// context's batch, behind any copy queued before. An image without a tree is left alone.
void intel_set_teximage_alpha_to_one(gl_context *ctx, intel_texture_image_record *image) {
  intel_context_record *intel = intel_context(ctx);
  intel_miptree_record *mt = image->mt;
  if (!mt) return;
  intel_region_record *region = mt->region;
  uint32_t x1 = 0, y1 = 0;
  intel_miptree_image_position(mt, image->level, image->face, 0, &x1, &y1);
  const uint32_t x2 = x1 + uint32_t(image->base.Width), y2 = y1 + uint32_t(image->base.Height);
  drm_intel_bo *bo = intel_region_bo_for_access(intel, region, INTEL_WRITE_PART);
  int32_t pitch = int32_t(region->pitch * region->cpp);
  if (INTEL_DEBUG & DEBUG_BLIT)
    std::printf("%s dst:buf(%p)/%d %d,%d sz:%dx%d\n", "intel_set_teximage_alpha_to_one", static_cast<void *>(bo),
                pitch, x1, y1, x2 - x1, y2 - y1);
  uint32_t cmd = blt_cmd(OP_XY_COLOR_BLT, 6) | XY_BLT_WRITE_ALPHA;
  // A tiled destination takes its pitch in dwords: 512 texels of 4 bytes make 2048 bytes, sent as
  // 512.
  if (region->tiling != INTEL_TILING_NONE) {
    cmd |= XY_DST_TILED;
    pitch /= 4;
  }
  intel_batch *batch = intel->batch;
  // Nonzero means the batch and the target do not fit the aperture together. The flush has to come
  // before the packet begins, or it would split the six dwords.
  if (batch->bo) {
    drm_intel_bo *list[2] = {batch->bo, bo};
    if (drm_intel_bufmgr_check_aperture_space(list, 2) != 0 && intel_batch_used(batch))
      intel_batch_flush_at(batch, "intel_blit", 570);
  }
  intel_batch_begin(batch, 6, true);
  intel_batch_emit(batch, cmd);
  intel_batch_emit(batch, intel_blit_color_depth(region->cpp) | ROP_PATTERN_COPY << 16 | (uint32_t(pitch) & 0xffff));
  intel_batch_emit(batch, blt_point(x1, y1));
  intel_batch_emit(batch, blt_point(x2, y2));
  intel_batch_emit_reloc_fenced(batch, bo, I915_GEM_DOMAIN_RENDER, I915_GEM_DOMAIN_RENDER, 0);
  // All ones puts 0xff, which reads as 1.0, into the one byte enabled.
  intel_batch_emit(batch, 0xffffffffu);
  intel_batch_emit_cache_flush(batch);
}

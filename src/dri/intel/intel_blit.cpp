#include "dri/intel/intel_blit.h"

#include <libdrm/i915_drm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_regions.h"
#include "main/formats.h"
#include "main/mtypes.h"

namespace {

constexpr const char *kSelf = "intel_blit";
constexpr int kClearApertureLine = 352;
constexpr int kCopyApertureLine = 132;

// Raster operations of GL_CLEAR .. GL_SET, in enum order.
constexpr uint8_t kLogicOpRop[16] = {0x00, 0x88, 0x44, 0xcc, 0x22, 0xaa, 0x66, 0xee,
                                     0x11, 0x99, 0x55, 0xdd, 0x33, 0xbb, 0x77, 0xff};

// The tiled-surface rule: a fence covers whole pages, and the blitter has
// no Y-tiled addressing.
bool tiling_usable(uint32_t tiling, uint32_t offset) {
  return tiling == INTEL_TILING_NONE || (tiling != INTEL_TILING_Y && offset % 4096 == 0);
}

uint32_t point(int x, int y) { return blt_point(uint32_t(x) & 0xffff, uint32_t(y) & 0xffff); }

// Submits what the batch holds; an empty batch has nothing to give back.
void submit_for_aperture(intel_context_record *intel, int line) {
  if (intel_batch_used(intel->batch)) intel_batch_flush_at(intel->batch, kSelf, line);
}

bool aperture_fits(intel_context_record *intel, std::initializer_list<drm_intel_bo *> bos) {
  if (!intel->batch->bo) return true;  // no kernel batch: nothing to place
  drm_intel_bo *list[4] = {intel->batch->bo};
  int n = 1;
  for (drm_intel_bo *bo : bos) list[n++] = bo;
  return drm_intel_bufmgr_check_aperture_space(list, n) == 0;
}

// A clear-colour channel as a byte: c × 255 rounded, through the float
// whose low mantissa bits hold it.
uint8_t channel_byte(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  const float f = c * 0.99609375f + 32768.0f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return uint8_t(bits & 0xff);
}

// The clear colour packed for a colour format; false for formats the fill
// cannot express.
bool pack_clear_color(uint32_t format, const float color[4], uint32_t *value) {
  const uint32_t r = channel_byte(color[0]), g = channel_byte(color[1]), b = channel_byte(color[2]),
                 a = channel_byte(color[3]);
  switch (format) {
    case VORN_FORMAT_ARGB8888:
    case VORN_FORMAT_XRGB8888:
      *value = a << 24 | r << 16 | g << 8 | b;
      return true;
    case VORN_FORMAT_RGB565:
      *value = (r & 0xf8) << 8 | (g & 0xfc) << 3 | b >> 3;
      return true;
    case VORN_FORMAT_ARGB4444:
      *value = (a & 0xf0) << 8 | (r & 0xf0) << 4 | (g & 0xf0) | b >> 4;
      return true;
    case VORN_FORMAT_ARGB1555:
      *value = (a ? 0x8000u : 0) | (r & 0xf8) << 7 | (g & 0xf8) << 2 | b >> 3;
      return true;
    case VORN_FORMAT_A8:
      *value = a << 24 | a << 16 | a << 8 | a;
      return true;
    default:
      return false;
  }
}

}  // namespace

uint32_t intel_translate_logic_op(GLenum logic_op) {
  return logic_op >= GL_CLEAR && logic_op <= GL_SET ? kLogicOpRop[logic_op - GL_CLEAR] : 0;
}

uint32_t intel_blit_color_depth(uint32_t cpp) {
  switch (cpp) {
    case 2: return BR13_565;
    case 4: return BR13_8888;
    default: return BR13_8;
  }
}

GLbitfield intelClearWithBlit(gl_context *ctx, GLbitfield mask) {
  intel_context_record *intel = intel_context(ctx);
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  constexpr GLbitfield kDepth = 1u << BUFFER_DEPTH, kStencil = 1u << BUFFER_STENCIL;
  const GLbitfield requested = mask;

  uint32_t ds_value = 0;
  // glClearBuffer hands depth over unclamped; NaN gives 0.
  const double depth = ctx->Depth.Clear > 0.0 ? std::min(ctx->Depth.Clear, 1.0) : 0.0;
  if (mask & kDepth) ds_value = uint32_t(double(fb->DepthMaxValue) * depth);
  if (mask & kStencil) ds_value |= uint32_t(ctx->Stencil.Clear) << 24;

  // Window-system buffers are stored top row first.
  const int x = fb->DrawXMin;
  const int y = fb->Name == 0 ? int(fb->Height) - fb->DrawYMax : fb->DrawYMin;
  const int width = fb->DrawXMax - fb->DrawXMin, height = fb->DrawYMax - fb->DrawYMin;
  if (width <= 0 || height <= 0) return 0;
  const bool full = x == 0 && y == 0 && uint32_t(width) == fb->Width && uint32_t(height) == fb->Height;

  GLbitfield fail = 0;
  for (uint32_t buf = 0; buf < BUFFER_COUNT && mask; ++buf) {
    const GLbitfield bit = 1u << buf;
    if (!(mask & bit)) continue;
    mask &= ~bit;
    intel_renderbuffer_record *irb = intel_get_renderbuffer(fb, buf);
    intel_region_record *region = irb ? irb->region : nullptr;
    if (!region) {
      fail |= bit;
      continue;
    }
    const bool depth_stencil = bit & (kDepth | kStencil);
    uint32_t value = ds_value;
    if (depth_stencil) {
      // One fill clears both when depth and stencil share their storage.
      const uint32_t other = buf == BUFFER_DEPTH ? BUFFER_STENCIL : BUFFER_DEPTH;
      intel_renderbuffer_record *orb = intel_get_renderbuffer(fb, other);
      if (orb && orb->region == region) mask &= ~(1u << other);
    } else if (!pack_clear_color(irb->Base.Format, ctx->Color.ClearColor, &value)) {
      fail |= bit;
      continue;
    }

    // Clipped to the region: bounds computed before the drawable's buffers
    // were fetched again may be larger than the buffers now are.
    const int x1 = std::max(x + int(region->draw_x), 0), y1 = std::max(y + int(region->draw_y), 0);
    const int x2 = std::min(x + int(region->draw_x) + width, int(region->width));
    const int y2 = std::min(y + int(region->draw_y) + height, int(region->height));
    if (x2 <= x1 || y2 <= y1) continue;
    drm_intel_bo *bo = intel_region_bo_for_access(intel, region, full ? INTEL_WRITE_FULL : INTEL_WRITE_PART);
    int32_t pitch = int32_t(region->pitch * region->cpp);
    if (INTEL_DEBUG & DEBUG_BLIT)
      std::printf("%s dst:buf(%p)/%d %d,%d sz:%dx%d\n", "intelClearWithBlit", static_cast<void *>(bo), pitch, x1,
                  y1, x2 - x1, y2 - y1);

    uint32_t cmd = blt_cmd(OP_XY_COLOR_BLT, 6);
    if (region->cpp == 4) {
      if (!depth_stencil)
        cmd |= XY_BLT_WRITE_ALPHA | XY_BLT_WRITE_RGB;
      else
        cmd |= (requested & kDepth ? XY_BLT_WRITE_RGB : 0) | (requested & kStencil ? XY_BLT_WRITE_ALPHA : 0);
    }
    if (region->tiling != INTEL_TILING_NONE) {
      cmd |= XY_DST_TILED;
      pitch /= 4;
    }

    if (!aperture_fits(intel, {bo})) submit_for_aperture(intel, kClearApertureLine);
    intel_batch *batch = intel->batch;
    intel_batch_begin(batch, 6, true);
    intel_batch_emit(batch, cmd);
    intel_batch_emit(batch, intel_blit_color_depth(region->cpp) | ROP_PATTERN_COPY << 16 | (uint32_t(pitch) & 0xffff));
    intel_batch_emit(batch, point(x1, y1));
    intel_batch_emit(batch, point(x2, y2));
    intel_batch_emit_reloc_fenced(batch, bo, I915_GEM_DOMAIN_RENDER, I915_GEM_DOMAIN_RENDER, region->draw_offset);
    intel_batch_emit(batch, value);
    if (intel->always_flush_cache) intel_batch_emit_cache_flush(batch);
  }
  return fail;
}

bool intelEmitCopyBlit(intel_context_record *intel, uint32_t cpp, int16_t src_pitch, drm_intel_bo *src_bo,
                       uint32_t src_offset, uint32_t src_tiling, int16_t dst_pitch, drm_intel_bo *dst_bo,
                       uint32_t dst_offset, uint32_t dst_tiling, int16_t src_x, int16_t src_y, int16_t dst_x,
                       int16_t dst_y, int16_t width, int16_t height, GLenum logic_op) {
  if (!tiling_usable(dst_tiling, dst_offset) || !tiling_usable(src_tiling, src_offset)) return false;
  if (!aperture_fits(intel, {dst_bo, src_bo})) {
    submit_for_aperture(intel, kCopyApertureLine);
    if (!aperture_fits(intel, {dst_bo, src_bo})) {
      submit_for_aperture(intel, kCopyApertureLine);
      return false;
    }
  }
  intel_batch *batch = intel->batch;
  intel_batch_require_space(batch, 32, true);
  if (INTEL_DEBUG & DEBUG_BLIT)
    std::printf("%s src:buf(%p)/%d+%d %d,%d dst:buf(%p)/%d+%d %d,%d sz:%dx%d\n", "intelEmitCopyBlit",
                static_cast<void *>(src_bo), src_pitch, src_offset, src_x, src_y, static_cast<void *>(dst_bo),
                dst_pitch, dst_offset, dst_x, dst_y, width, height);

  uint32_t cmd = blt_cmd(OP_XY_SRC_COPY_BLT, 8);
  if (cpp == 4)
    cmd |= XY_BLT_WRITE_ALPHA | XY_BLT_WRITE_RGB;
  else if (cpp != 1 && cpp != 2)
    return false;
  int32_t dst_bytes = int16_t(dst_pitch * int32_t(cpp)), src_bytes = int16_t(src_pitch * int32_t(cpp));
  if (dst_tiling != INTEL_TILING_NONE) {
    cmd |= XY_DST_TILED;
    dst_bytes /= 4;
  }
  if (src_tiling != INTEL_TILING_NONE) {
    cmd |= XY_SRC_TILED;
    src_bytes /= 4;
  }
  if (width <= 0 || height <= 0) return true;

  intel_batch_begin(batch, 8, true);
  intel_batch_emit(batch, cmd);
  intel_batch_emit(batch, intel_blit_color_depth(cpp) | intel_translate_logic_op(logic_op) << 16 |
                              (uint32_t(dst_bytes) & 0xffff));
  intel_batch_emit(batch, point(dst_x, dst_y));
  intel_batch_emit(batch, point(dst_x + width, dst_y + height));
  intel_batch_emit_reloc_fenced(batch, dst_bo, I915_GEM_DOMAIN_RENDER, I915_GEM_DOMAIN_RENDER, dst_offset);
  intel_batch_emit(batch, point(src_x, src_y));
  intel_batch_emit(batch, uint32_t(src_bytes) & 0xffff);
  intel_batch_emit_reloc_fenced(batch, src_bo, I915_GEM_DOMAIN_RENDER, 0, src_offset);
  intel_batch_emit_cache_flush(batch);
  return true;
}

void intel_blit_bo_range(intel_context_record *intel, drm_intel_bo *dst, uint64_t dst_offset, drm_intel_bo *src,
                         uint64_t src_offset, uint64_t count) {
  // The widest row a signed 16-bit pitch holds, and as many rows as a
  // 16-bit coordinate reaches per blit.
  constexpr uint64_t kPitch = 32764, kMaxRows = 0x7fff;
  const uint64_t pitch = std::min(count, kPitch);
  uint64_t rows = pitch ? count / pitch : 0;
  while (rows) {
    const uint64_t n = std::min(rows, kMaxRows);
    intelEmitCopyBlit(intel, 1, int16_t(pitch), src, uint32_t(src_offset), INTEL_TILING_NONE, int16_t(pitch), dst,
                      uint32_t(dst_offset), INTEL_TILING_NONE, 0, 0, 0, 0, int16_t(pitch), int16_t(n), GL_COPY);
    src_offset += n * pitch;
    dst_offset += n * pitch;
    count -= n * pitch;
    rows -= n;
  }
  if (count)
    intelEmitCopyBlit(intel, 1, int16_t(count), src, uint32_t(src_offset), INTEL_TILING_NONE, int16_t(count), dst,
                      uint32_t(dst_offset), INTEL_TILING_NONE, 0, 0, 0, 0, int16_t(count), 1, GL_COPY);
}

bool intelEmitImmediateColorExpandBlit(intel_context_record *intel, uint32_t cpp, const GLubyte *src_bits,
                                       uint32_t src_size, uint32_t fg_color, int16_t dst_pitch,
                                       drm_intel_bo *dst_bo, uint32_t dst_offset, uint32_t dst_tiling, int16_t x,
                                       int16_t y, int16_t width, int16_t height, GLenum logic_op) {
  if (!tiling_usable(dst_tiling, dst_offset)) return false;
  if (width < 0 || height < 0) return true;
  const uint32_t dwords = ((src_size + 7) & ~7u) / 4;
  // The command's length field is 8 bits wide and the group must fit one
  // batch; larger bitmaps take another path.
  intel_batch *batch = intel->batch;
  if (dwords + 1 > CMD_LENGTH_MASK || dwords * 4 + 44 > batch->size - intel_batch_reserved_space(batch))
    return false;
  int32_t pitch = int32_t(dst_pitch) * int32_t(cpp);
  if (INTEL_DEBUG & DEBUG_BLIT)
    std::printf("%s dst:buf(%p)/%d+%d %d,%d sz:%dx%d, %d bytes %d dwords\n", "intelEmitImmediateColorExpandBlit",
                static_cast<void *>(dst_bo), pitch, dst_offset, x, y, width, height, src_size, dwords);

  intel_batch_require_space(batch, dwords * 4 + 44, true);
  uint32_t setup = blt_cmd(OP_XY_SETUP_BLT, 8), text = blt_cmd(OP_XY_TEXT_IMMEDIATE_BLT, 3 + dwords);
  if (cpp == 4) setup |= XY_BLT_WRITE_ALPHA | XY_BLT_WRITE_RGB;
  if (dst_tiling != INTEL_TILING_NONE) {
    setup |= XY_DST_TILED;
    text |= XY_DST_TILED;
    pitch /= 4;
  }
  intel_batch_emit(batch, setup);
  intel_batch_emit(batch, BR13_MONO_TRANSPARENT | intel_blit_color_depth(cpp) |
                              intel_translate_logic_op(logic_op) << 16 | (uint32_t(pitch) & 0xffff));
  intel_batch_emit(batch, 0);           // clip rectangle, not enabled
  intel_batch_emit(batch, point(100, 100));
  intel_batch_emit_reloc_fenced(batch, dst_bo, I915_GEM_DOMAIN_RENDER, I915_GEM_DOMAIN_RENDER, dst_offset);
  intel_batch_emit(batch, 0);  // background
  intel_batch_emit(batch, fg_color);
  intel_batch_emit(batch, 0);  // pattern
  intel_batch_emit(batch, text | XY_TEXT_BYTE_PACKED);
  intel_batch_emit(batch, point(x, y));
  intel_batch_emit(batch, point(x + width, y + height));
  std::vector<uint8_t> data(dwords * 4, 0);
  if (src_size) std::memcpy(data.data(), src_bits, src_size);
  intel_batch_copy_data(batch, data.data(), dwords * 4, true);
  intel_batch_emit_cache_flush(batch);
  return true;
}

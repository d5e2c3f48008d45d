/*
 * Turns clears, copies, buffer-range moves and inline bitmaps into 2D blitter commands in the
 * context's batch. Pitches and box corners are checked against the blitter's signed 16-bit fields
 * before a command is written, and what does not fit is handed back to the caller or filled by the
 * CPU. Making room may submit and reset the batch, so it comes before a command group is opened,
 * and the cache flushes follow once the group is closed. Clears and alpha fills share one
 * solid-fill routine and differ in the value and write bits they pass.
 */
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
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_tex.h"
#include "main/errors.h"
#include "main/formats.h"
#include "main/mtypes.h"
#include "main/texel_pack.h"

namespace {

// This name and the numbers below go to intel_batch_flush_at as file and line, so its debug
// message tells which path forced a submission. They are fixed labels and need not match the
// position of the call.
constexpr const char *kSelf = "intel_blit";
constexpr int kClearApertureLine = 352;
constexpr int kCopyApertureLine = 132;
constexpr int kAlphaApertureLine = 570;

// Raster operations of GL_CLEAR .. GL_SET, in enum order.
constexpr uint8_t kLogicOpRop[16] = {0x00, 0x88, 0x44, 0xcc, 0x22, 0xaa, 0x66, 0xee,
                                     0x11, 0x99, 0x55, 0xdd, 0x33, 0xbb, 0x77, 0xff};

// The tiled-surface rule: a fence covers whole pages, and the blitter has
// no Y-tiled addressing.
bool tiling_usable(uint32_t tiling, uint32_t offset) {
  // Linear surfaces pass at any offset. An X-tiled one passes at offset 8192 but not at 4100,
  // which lies inside a page.
  return tiling == INTEL_TILING_NONE || (tiling != INTEL_TILING_Y && offset % 4096 == 0);
}

uint32_t point(int x, int y) { return blt_point(uint32_t(x), uint32_t(y)); }

// Blit coordinates are signed 16-bit fields: a corner past them must take
// another path, never wrap.
bool corner_fits(int64_t x, int64_t y) { return x <= INT16_MAX && y <= INT16_MAX; }

// Submits what the batch holds; an empty batch has nothing to give back.
void submit_for_aperture(intel_context_record *intel, int line) {
  // The flush also returns early on an empty batch, but not before it may have recorded that batch
  // as the first after a buffer swap; testing here avoids that.
  if (intel_batch_used(intel->batch))
    intel_batch_flush_at(intel->batch, kSelf, line);
}

// Asks libdrm whether the given objects fit in the aperture together with the batch. The batch
// object goes first because what it already refers to takes part in the sum.
bool aperture_fits(intel_context_record *intel, std::initializer_list<drm_intel_bo *> bos) {
  if (!intel->batch->bo)
    return true;  // no kernel batch: nothing to place
  // One entry is taken by the batch, so a caller may pass at most three objects.
  drm_intel_bo *list[4] = {intel->batch->bo};
  int n = 1;
  for (drm_intel_bo *bo : bos)
    list[n++] = bo;
  return drm_intel_bufmgr_check_aperture_space(list, n) == 0;
}

// One XY_COLOR_BLT of `value` over the box of a region whose pitch fits,
// with the write bits `write`, after making room in the aperture for `bo`
// (the region's storage) at the caller's line.
void emit_color_fill(intel_context_record *intel, const intel_region_record *region, drm_intel_bo *bo, uint32_t delta,
                     const intel_clear_box &box, uint32_t write, uint32_t value, int aperture_line) {
  // The length of 6 has to agree with the word count given to intel_batch_begin below.
  uint32_t cmd = blt_cmd(OP_XY_COLOR_BLT, 6) | write;
  if (region->tiling != INTEL_TILING_NONE)
    cmd |= XY_DST_TILED;
  const auto pitch = uint32_t(intel_region_blit_pitch(region));
  // Done before the group opens: a submission replaces the batch storage and would cut a
  // half-written command in two.
  if (!aperture_fits(intel, {bo}))
    submit_for_aperture(intel, aperture_line);
  intel_batch *batch = intel->batch;
  // The last argument selects the blit ring; on generation 6 this submits first if the batch holds
  // render commands.
  intel_batch_begin(batch, 6, true);
  intel_batch_emit(batch, cmd);
  intel_batch_emit(batch, blt_br13(intel_blit_color_depth(region->cpp), ROP_PATTERN_COPY, pitch));
  intel_batch_emit(batch, point(box.x1, box.y1));
  intel_batch_emit(batch, point(box.x2, box.y2));
  intel_batch_emit_reloc_fenced(batch, bo, I915_GEM_DOMAIN_RENDER, I915_GEM_DOMAIN_RENDER, delta);
  intel_batch_emit(batch, value);
  intel_batch_advance(batch);
}

// A clear-colour channel as a byte: c × 255 rounded, through the float
// whose low mantissa bits hold it.
uint8_t channel_byte(float c) {
  // Without the clamp, values above 1 would wrap in the low byte: 2.0 would come out as 254
  // instead of 255.
  c = std::clamp(c, 0.0f, 1.0f);
  // The factor is 255/256, and floats just above 32768 are spaced 1/256 apart, so the addition
  // itself rounds c × 255 to an integer in the low 8 bits. With the default rounding mode, 1.0
  // gives 255 and 0.5, a tie at 127.5, gives 128.
  const float f = c * 0.99609375f + 32768.0f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return uint8_t(bits & 0xff);
}

// Writes `value` into the bits `bits` of every pixel of the box, keeping
// the others.
template <typename T>
void fill_box(uint8_t *map, size_t stride, const intel_clear_box &box, uint32_t value, uint32_t bits) {
  // With value and bits both 0xff000000, a 32-bit pixel 0x00123456 becomes 0xff123456.
  const T v = T(value & bits), keep = T(~bits);
  // The box is half open: row y2 and column x2 are not written, so an empty box touches nothing.
  for (int y = box.y1; y < box.y2; ++y) {
    uint8_t *p = map + size_t(y) * stride + size_t(box.x1) * sizeof(T);
    for (int x = box.x1; x < box.x2; ++x, p += sizeof(T)) {
      T old;
      // Copying through memcpy avoids alignment and aliasing assumptions about the mapped bytes.
      std::memcpy(&old, p, sizeof(T));
      const T pixel = T((old & keep) | v);
      std::memcpy(p, &pixel, sizeof(T));
    }
  }
}

}  // namespace

// Takes 64 bits so that a large product reaches the test unwrapped: 32767 passes, 32768 does not.
// Negative pitches down to -32768 are accepted.
bool intel_blit_pitch_fits(int64_t pitch_field) { return pitch_field >= INT16_MIN && pitch_field <= INT16_MAX; }

// Gives the pitch in the unit the command wants: bytes for linear surfaces, 4-byte words for tiled
// ones. A region 2048 pixels wide in pitch at 4 bytes each gives 8192 when linear and 2048 when
// tiled, so tiled regions may be four times as wide before the field overflows.
int64_t intel_region_blit_pitch(const intel_region_record *region) {
  const int64_t bytes = int64_t{region->pitch} * region->cpp;
  return region->tiling != INTEL_TILING_NONE ? bytes / 4 : bytes;
}

// Packs the clear colour into the pixel layout of the format. For a format not listed it returns
// false and leaves the value unset, and intelClearWithBlit then reports that attachment as not
// cleared.
bool intel_clear_color_value(uint32_t format, const float color[4], uint32_t *value) {
  const uint32_t r = channel_byte(color[0]), g = channel_byte(color[1]), b = channel_byte(color[2]),
                 a = channel_byte(color[3]);
  switch (format) {
  case VORN_FORMAT_ARGB8888:
  case VORN_FORMAT_XRGB8888: *value = vorn_texel::word(a, r, g, b); return true;
  case VORN_FORMAT_RGB565: *value = vorn_texel::rgb565(r, g, b); return true;
  case VORN_FORMAT_ARGB4444: *value = vorn_texel::argb4444(a, r, g, b); return true;
  case VORN_FORMAT_ARGB1555: *value = vorn_texel::argb1555(a, r, g, b); return true;
  // The byte is repeated through the whole word, so an alpha of 0x80 gives 0x80808080.
  case VORN_FORMAT_A8: *value = a << 24 | a << 16 | a << 8 | a; return true;
  default: return false;
  }
}

// Converts the draw bounds into a pixel box of the region: flipped for window-system buffers,
// moved by the region's draw position, then clipped. When it returns false the box may be partly
// or wholly unset, so callers must not read it.
bool intel_clear_box_in_region(const gl_framebuffer_record *fb, const gl_draw_bounds &bounds,
                               const intel_region_record *region, intel_clear_box *box) {
  // Window-system buffers are stored top row first.
  const int x = bounds.XMin;
  // With a height of 600, bounds from 100 to 300 start at stored row 300 and cover rows 300 to
  // 499.
  const int y = fb->Name == 0 ? int(fb->Height) - bounds.YMax : bounds.YMin;
  const int width = bounds.XMax - bounds.XMin, height = bounds.YMax - bounds.YMin;
  if (width <= 0 || height <= 0)
    return false;
  // Judged on the bounds before clipping, against the framebuffer's own size. The clear uses it to
  // choose between full and partial write access.
  box->full = x == 0 && y == 0 && uint32_t(width) == fb->Width && uint32_t(height) == fb->Height;
  // Clipped to the region: bounds computed before the drawable's buffers
  // were fetched again may be larger than the buffers now are.
  box->x1 = std::max(x + int(region->draw_x), 0);
  box->y1 = std::max(y + int(region->draw_y), 0);
  // A box 800 wide at draw position 64 in a region 800 wide ends at 800, not 864.
  box->x2 = std::min(x + int(region->draw_x) + width, int(region->width));
  box->y2 = std::min(y + int(region->draw_y) + height, int(region->height));
  return box->x2 > box->x1 && box->y2 > box->y1;
}

// Steps through the attachments of a clear mask, lowest slot first, removing each from the mask as
// it goes. The caller may clear further bits between calls to skip slots. A slot without a
// renderbuffer still returns true, with a null region, so that the caller can report it.
bool intel_next_clear_target(gl_framebuffer_record *fb, GLbitfield *mask, intel_clear_target *target) {
  *mask &= (1u << BUFFER_COUNT) - 1;  // attachment slots only
  if (!*mask)
    return false;
  // The count of trailing zeros is undefined for 0, hence the test above. A mask of 0b10010 yields
  // slot 1, then slot 4.
  target->slot = uint32_t(__builtin_ctz(*mask));
  target->bit = 1u << target->slot;
  *mask &= ~target->bit;
  target->irb = intel_get_renderbuffer(fb, target->slot);
  target->region = target->irb ? target->irb->region : nullptr;
  return true;
}

// Fills the box through a CPU mapping, changing only the given bits of each pixel. False means the
// pixel size is not 1, 2 or 4 bytes; a failed mapping raises GL_OUT_OF_MEMORY but still returns
// true, so the result does not prove that pixels were written.
bool intel_fill_box_cpu(intel_context_record *intel, intel_region_record *region, const intel_clear_box &box,
                        uint32_t value, uint32_t bits) {
  if (region->cpp != 1 && region->cpp != 2 && region->cpp != 4)
    return false;
  auto *map = static_cast<uint8_t *>(intel_region_map(intel, region));
  if (map) {
    // The box already holds the region's draw position.
    const size_t stride = size_t(region->pitch) * region->cpp;
    if (region->cpp == 1)
      fill_box<uint8_t>(map, stride, box, value, bits);
    else if (region->cpp == 2)
      fill_box<uint16_t>(map, stride, box, value, bits);
    else
      fill_box<uint32_t>(map, stride, box, value, bits);
  } else {
    _vorn_report_gl_error(&intel->ctx, GL_OUT_OF_MEMORY, "mapping a %ux%u region", region->width, region->height);
  }
  intel_region_unmap(intel, region);
  return true;
}

// The sixteen enums are consecutive, so the offset from GL_CLEAR indexes the table: GL_COPY is
// entry 3, 0xcc. A value outside the range gives 0, the same code as GL_CLEAR.
uint32_t intel_translate_logic_op(GLenum logic_op) {
  return logic_op >= GL_CLEAR && logic_op <= GL_SET ? kLogicOpRop[logic_op - GL_CLEAR] : 0;
}

// Chosen by pixel size alone. Other 16-bit formats use the 565 setting too, which works because
// fills and plain copies treat the pixel as a whole word.
uint32_t intel_blit_color_depth(uint32_t cpp) {
  switch (cpp) {
  case 2: return BR13_565;
  case 4: return BR13_8888;
  default: return BR13_8;
  }
}

// Clears the attachments in the mask with solid fills and returns the bits it could not handle.
// Depth and stencil use one combined word worked out in advance; colour values are packed for each
// buffer's format.
GLbitfield intelClearWithBlit(gl_context *ctx, GLbitfield mask) {
  intel_context_record *intel = intel_context(ctx);
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  constexpr GLbitfield kDepth = 1u << BUFFER_DEPTH, kStencil = 1u << BUFFER_STENCIL;
  // The loop uses up the mask, while the write bits further down still need to know what was asked
  // for.
  const GLbitfield requested = mask;

  uint32_t ds_value = 0;
  // glClearBuffer hands depth over unclamped; NaN gives 0.
  const double depth = ctx->Depth.Clear > 0.0 ? std::min(ctx->Depth.Clear, 1.0) : 0.0;
  // Rounded to nearest, as the depth pipeline converts a fragment's depth:
  // a quad drawn at the clear depth stores the same word.
  if (mask & kDepth)
    ds_value = uint32_t(double(fb->DepthMaxValue) * depth + 0.5);
  // Stencil sits in the top byte above 24 bits of depth: stencil 1 with a depth of 0xffffff gives
  // 0x01ffffff.
  if (mask & kStencil)
    ds_value |= uint32_t(ctx->Stencil.Clear) << 24;
  // An empty draw area leaves nothing to clear, which counts as success.
  if (ctx->DrawBounds.XMax <= ctx->DrawBounds.XMin || ctx->DrawBounds.YMax <= ctx->DrawBounds.YMin)
    return 0;

  GLbitfield fail = 0;
  for (intel_clear_target t; intel_next_clear_target(fb, &mask, &t);) {
    const GLbitfield bit = t.bit;
    intel_renderbuffer_record *irb = t.irb;
    intel_region_record *region = t.region;
    intel_clear_box box;
    const bool empty = !region || !intel_clear_box_in_region(fb, ctx->DrawBounds, region, &box);
    // Tested ahead of the empty case, so a missing region or an oversized pitch is reported even
    // when no pixel would be touched. The corners are looked at only for a non-empty box, since
    // otherwise they may be unset.
    if (!region || !intel_blit_pitch_fits(intel_region_blit_pitch(region)) ||
        (!empty && !corner_fits(box.x2, box.y2))) {
      fail |= bit;
      continue;
    }
    const bool depth_stencil = bit & (kDepth | kStencil);
    uint32_t value = ds_value;
    if (depth_stencil) {
      // One fill clears both when depth and stencil share their storage.
      const uint32_t other = t.slot == BUFFER_DEPTH ? BUFFER_STENCIL : BUFFER_DEPTH;
      intel_renderbuffer_record *orb = intel_get_renderbuffer(fb, other);
      // Dropping the other bit prevents a second fill of the same storage. With separate regions
      // the bit stays and that slot gets its own turn.
      if (orb && orb->region == region)
        mask &= ~(1u << other);
    } else if (!intel_clear_color_value(irb->Base.Format, ctx->Color.ClearColor, &value)) {
      fail |= bit;
      continue;
    }

    // Checked this late so that an unsupported colour format is still reported for an empty box.
    if (empty)
      continue;
    drm_intel_bo *bo = intel_region_bo_for_access(intel, region, box.full ? INTEL_WRITE_FULL : INTEL_WRITE_PART);
    if (INTEL_DEBUG & DEBUG_BLIT)
      std::fprintf(stderr, "%s dst:buf(%p)/%d %d,%d sz:%dx%d\n", "intelClearWithBlit", static_cast<void *>(bo),
                   int(region->pitch * region->cpp), box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);

    // On 4-byte depth/stencil pixels the RGB bits guard the depth and the alpha bit guards the
    // stencil, so clearing depth alone keeps the stencil byte. Smaller pixels have no such split
    // and leave the bits at 0.
    uint32_t write = 0;
    if (region->cpp == 4) {
      if (!depth_stencil)
        write = XY_BLT_WRITE_ALPHA | XY_BLT_WRITE_RGB;
      else
        write = (requested & kDepth ? XY_BLT_WRITE_RGB : 0) | (requested & kStencil ? XY_BLT_WRITE_ALPHA : 0);
    }
    // The box already holds the region's draw position.
    emit_color_fill(intel, region, bo, 0, box, write, value, kClearApertureLine);
    if (intel->always_flush_cache)
      intel_batch_emit_cache_flush(intel->batch);
  }
  return fail;
}

// Copies a rectangle between two buffer objects, with pitches given in pixels. False means the
// blitter cannot do it and no copy was written; true also covers an empty rectangle.
bool intelEmitCopyBlit(intel_context_record *intel, uint32_t cpp, int32_t src_pitch, drm_intel_bo *src_bo,
                       uint32_t src_offset, uint32_t src_tiling, int32_t dst_pitch, drm_intel_bo *dst_bo,
                       uint32_t dst_offset, uint32_t dst_tiling, int16_t src_x, int16_t src_y, int16_t dst_x,
                       int16_t dst_y, int16_t width, int16_t height, GLenum logic_op) {
  if (!tiling_usable(dst_tiling, dst_offset) || !tiling_usable(src_tiling, src_offset))
    return false;
  if (cpp != 1 && cpp != 2 && cpp != 4)
    return false;
  // Widened to 64 bits before multiplying, then divided by 4 for tiled surfaces, whose pitch field
  // counts 4-byte words.
  int64_t dst_bytes = int64_t{dst_pitch} * cpp, src_bytes = int64_t{src_pitch} * cpp;
  if (dst_tiling != INTEL_TILING_NONE)
    dst_bytes /= 4;
  if (src_tiling != INTEL_TILING_NONE)
    src_bytes /= 4;
  if (!intel_blit_pitch_fits(dst_bytes) || !intel_blit_pitch_fits(src_bytes))
    return false;
  // A start of 32000 with a width of 1000 ends at 33000, past 32767, and is refused.
  if (!corner_fits(int64_t{dst_x} + width, int64_t{dst_y} + height) ||
      !corner_fits(int64_t{src_x} + width, int64_t{src_y} + height))
    return false;
  // The first failure may come from what the batch already refers to, so it is submitted and the
  // test repeated. A second failure means that these objects do not fit even with a fresh batch.
  if (!aperture_fits(intel, {dst_bo, src_bo})) {
    submit_for_aperture(intel, kCopyApertureLine);
    if (!aperture_fits(intel, {dst_bo, src_bo})) {
      submit_for_aperture(intel, kCopyApertureLine);
      return false;
    }
  }
  intel_batch *batch = intel->batch;
  // 32 bytes are the 8 words of the copy command. A ring change or full batch is dealt with here,
  // so the group below finds its room ready.
  intel_batch_require_space(batch, 32, true);
  if (INTEL_DEBUG & DEBUG_BLIT)
    std::fprintf(stderr, "%s src:buf(%p)/%d+%d %d,%d dst:buf(%p)/%d+%d %d,%d sz:%dx%d\n", "intelEmitCopyBlit",
                 static_cast<void *>(src_bo), src_pitch, src_offset, src_x, src_y, static_cast<void *>(dst_bo),
                 dst_pitch, dst_offset, dst_x, dst_y, width, height);

  uint32_t cmd = blt_cmd(OP_XY_SRC_COPY_BLT, 8);
  if (cpp == 4)
    cmd |= XY_BLT_WRITE_ALPHA | XY_BLT_WRITE_RGB;
  if (dst_tiling != INTEL_TILING_NONE)
    cmd |= XY_DST_TILED;
  if (src_tiling != INTEL_TILING_NONE)
    cmd |= XY_SRC_TILED;
  if (width <= 0 || height <= 0)
    return true;

  intel_batch_begin(batch, 8, true);
  intel_batch_emit(batch, cmd);
  intel_batch_emit(batch,
                   blt_br13(intel_blit_color_depth(cpp), intel_translate_logic_op(logic_op), uint32_t(dst_bytes)));
  intel_batch_emit(batch, point(dst_x, dst_y));
  intel_batch_emit(batch, point(dst_x + width, dst_y + height));
  intel_batch_emit_reloc_fenced(batch, dst_bo, I915_GEM_DOMAIN_RENDER, I915_GEM_DOMAIN_RENDER, dst_offset);
  intel_batch_emit(batch, point(src_x, src_y));
  intel_batch_emit(batch, intel_pack(PKT_XY_SRC_COPY_BLT::src_pitch, uint32_t(src_bytes)));
  // The source is only read, so its write domain is 0.
  intel_batch_emit_reloc_fenced(batch, src_bo, I915_GEM_DOMAIN_RENDER, 0, src_offset);
  intel_batch_advance(batch);
  // The flush opens a group of its own and therefore has to wait until the copy's group is closed.
  intel_batch_emit_cache_flush(batch);
  return true;
}

// Copies a byte range by treating both buffers as linear images of 1 byte per pixel: full rows
// first, then one short row for the rest. For 100000 bytes that is 3 rows of 32764, or 98292
// bytes, and a tail of 1708.
void intel_blit_bo_range(intel_context_record *intel, drm_intel_bo *dst, uint64_t dst_offset, drm_intel_bo *src,
                         uint64_t src_offset, uint64_t count) {
  // The widest row a signed 16-bit pitch holds, and as many rows as a
  // 16-bit coordinate reaches per blit.
  constexpr uint64_t kPitch = 32764, kMaxRows = 0x7fff;
  // A range shorter than one full row becomes a single row of its own length and leaves no tail.
  const uint64_t pitch = std::min(count, kPitch);
  // The test on the pitch prevents a division by zero when count is 0; both copy steps are then
  // skipped.
  uint64_t rows = pitch ? count / pitch : 0;
  while (rows) {
    const uint64_t n = std::min(rows, kMaxRows);
    intelEmitCopyBlit(intel, 1, int16_t(pitch), src, uint32_t(src_offset), INTEL_TILING_NONE, int16_t(pitch), dst,
                      uint32_t(dst_offset), INTEL_TILING_NONE, 0, 0, 0, 0, int16_t(pitch), int16_t(n), GL_COPY);
    // Rows restart at 0 in each blit, so progress is carried by the byte offsets.
    src_offset += n * pitch;
    dst_offset += n * pitch;
    count -= n * pitch;
    rows -= n;
  }
  if (count)
    intelEmitCopyBlit(intel, 1, int16_t(count), src, uint32_t(src_offset), INTEL_TILING_NONE, int16_t(count), dst,
                      uint32_t(dst_offset), INTEL_TILING_NONE, 0, 0, 0, 0, int16_t(count), 1, GL_COPY);
}

// Draws a one-bit-per-pixel bitmap in the foreground colour, carrying the bits inside the command
// itself. False asks the caller to take another path and is returned before any word is written.
bool intelEmitImmediateColorExpandBlit(intel_context_record *intel, uint32_t cpp, const GLubyte *src_bits,
                                       uint32_t src_size, uint32_t fg_color, int32_t dst_pitch, drm_intel_bo *dst_bo,
                                       uint32_t dst_offset, uint32_t dst_tiling, int16_t x, int16_t y, int16_t width,
                                       int16_t height, GLenum logic_op) {
  if (!tiling_usable(dst_tiling, dst_offset))
    return false;
  if (width < 0 || height < 0)
    return true;
  if (!corner_fits(int64_t{x} + width, int64_t{y} + height))
    return false;
  // Rounds up to a multiple of 8 bytes and counts in words: 13 bytes become 16, which is 4 words.
  const uint32_t dwords = ((src_size + 7) & ~7u) / 4;
  // The command's length field is 8 bits wide and the group must fit one
  // batch; larger bitmaps take another path.
  intel_batch *batch = intel->batch;
  // The 44 bytes are the 11 fixed words that precede the bitmap, since setup, text command and
  // data form one group.
  if (dwords + 1 > CMD_LENGTH_MASK || dwords * 4 + 44 > batch->size - intel_batch_reserved_space(batch))
    return false;
  int64_t pitch = int64_t{dst_pitch} * cpp;
  if (!intel_blit_pitch_fits(dst_tiling != INTEL_TILING_NONE ? pitch / 4 : pitch))
    return false;
  if (INTEL_DEBUG & DEBUG_BLIT)
    std::fprintf(stderr, "%s dst:buf(%p)/%d+%d %d,%d sz:%dx%d, %d bytes %d dwords\n",
                 "intelEmitImmediateColorExpandBlit", static_cast<void *>(dst_bo), int(pitch), dst_offset, x, y, width,
                 height, src_size, dwords);

  // 8 setup words, 3 words of text command, then the bitmap.
  intel_batch_begin(batch, 11 + dwords, true);
  uint32_t setup = blt_cmd(OP_XY_SETUP_BLT, 8), text = blt_cmd(OP_XY_TEXT_IMMEDIATE_BLT, 3 + dwords);
  if (cpp == 4)
    setup |= XY_BLT_WRITE_ALPHA | XY_BLT_WRITE_RGB;
  if (dst_tiling != INTEL_TILING_NONE) {
    setup |= XY_DST_TILED;
    text |= XY_DST_TILED;
    pitch /= 4;
  }
  intel_batch_emit(batch, setup);
  // In transparent mode the zero bits of the bitmap leave the destination alone, so the background
  // word below has no effect.
  intel_batch_emit(batch, BR13_MONO_TRANSPARENT | blt_br13(intel_blit_color_depth(cpp),
                                                           intel_translate_logic_op(logic_op), uint32_t(pitch)));
  intel_batch_emit(batch, 0);  // clip rectangle, not enabled
  intel_batch_emit(batch, point(100, 100));
  intel_batch_emit_reloc_fenced(batch, dst_bo, I915_GEM_DOMAIN_RENDER, I915_GEM_DOMAIN_RENDER, dst_offset);
  intel_batch_emit(batch, 0);  // background
  intel_batch_emit(batch, fg_color);
  intel_batch_emit(batch, 0);  // pattern
  intel_batch_emit(batch, text | XY_TEXT_BYTE_PACKED);
  intel_batch_emit(batch, point(x, y));
  intel_batch_emit(batch, point(x + width, y + height));
  // The zeroed copy supplies the padding up to the rounded size; emitting directly from src_bits
  // would read past its end.
  std::vector<uint8_t> data(dwords * 4, 0);
  if (src_size)
    std::memcpy(data.data(), src_bits, src_size);
  intel_batch_emit_words(batch, data.data(), dwords);
  intel_batch_advance(batch);
  intel_batch_emit_cache_flush(batch);
  return true;
}

// Sets the alpha byte of every pixel in one texture image to 0xff and keeps the colour. An image
// without a miptree or region is left alone.
void intel_set_teximage_alpha_to_one(gl_context *ctx, intel_texture_image_record *image) {
  intel_context_record *intel = intel_context(ctx);
  intel_miptree_record *mt = image->mt;
  intel_region_record *region = mt ? mt->region : nullptr;
  if (!region)
    return;
  uint32_t x, y;
  // Levels and faces share one region, so the box is shifted to where this image lies and its
  // neighbours stay untouched.
  intel_miptree_image_position(mt, image->level, image->face, 0, &x, &y);
  const intel_clear_box box = {int(x), int(y), int(x) + image->base.Width, int(y) + image->base.Height, false};
  if (box.x2 <= box.x1 || box.y2 <= box.y1)
    return;
  if (INTEL_DEBUG & DEBUG_BLIT)
    std::fprintf(stderr, "%s dst:buf(%p)/%d %d,%d sz:%dx%d\n", "intel_set_teximage_alpha_to_one",
                 static_cast<void *>(region->bo), int(region->pitch * region->cpp), box.x1, box.y1, box.x2 - box.x1,
                 box.y2 - box.y1);
  constexpr uint32_t kAlpha = 0xff000000;
  const int64_t pitch = intel_region_blit_pitch(region);
  // Too large for the blitter's fields: the CPU writes the same top byte, using the mask to
  // preserve the other three.
  if (!intel_blit_pitch_fits(pitch) || !corner_fits(box.x2, box.y2)) {
    intel_fill_box_cpu(intel, region, box, kAlpha, kAlpha);
    return;
  }

  // The fill value is all ones, but with just the alpha write bit set it reaches the alpha byte
  // and no other.
  emit_color_fill(intel, region, region->bo, 0, box, XY_BLT_WRITE_ALPHA, 0xffffffff, kAlphaApertureLine);
  intel_batch_emit_cache_flush(intel->batch);
}

// glBitmap as immediate colour-expansion blits of at most 32x32 pixels,
// the bits sent inside the batch; chunks without a set bit send nothing.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_buffers.h"
#include "dri/intel/intel_pixel.h"
#include "dri/meta/meta.h"
#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/errors.h"
#include "main/image.h"
#include "util/imports.h"
#include "main/state.h"
#include "main/state_modules.h"
#include "program/program.h"
#include "swrast/swrast.h"

namespace {

constexpr int kChunk = 32;
// One bit per pixel: 32 * 32 / 8 = 128 bytes, which is also the largest padded size a chunk can
// reach.
constexpr uint32_t kStippleMax = kChunk * kChunk / 8;

// The negated test also sends NaN to 0, and the upper bound (255/256) keeps large values and
// infinity away from lround. In between the value is rounded: 0.5 gives 127.5 and so 128.
uint8_t channel_to_ubyte(float v) {
  if (!(v > 0.0f))
    return 0;
  if (v >= 0.99609375f)
    return 255;
  return uint8_t(std::lround(v * 255.0f));
}

// The secondary colour counts with separate specular lighting, with colour sum, or when a current
// program reads it. A program that is the state's own _TnlProgram or _TexEnvProgram is passed
// over, leaving the decision to the fixed-function tests.
bool secondary_color_in_effect(const gl_context *ctx) {
  if (ctx->Light.Enabled && ctx->Light.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR)
    return true;
  if (ctx->Fog.ColorSumEnabled)
    return true;
  const gl_vertex_program_state &vp = ctx->VertexProgram;
  if (vp._Current && vp._Current != vp._TnlProgram && (vp._Current->InputsRead & VERT_BIT_COLOR1))
    return true;
  const gl_fragment_program_state &fp = ctx->FragmentProgram;
  return fp._Current && fp._Current != fp._TexEnvProgram && (fp._Current->InputsRead & (1u << FRAG_ATTRIB_COL1));
}

uint32_t bitmap_color(const gl_context *ctx, uint32_t cpp) {
  float c[4];
  std::memcpy(c, ctx->Current.RasterColor, sizeof c);
  // The sum is taken before clamping, so 0.75 + 0.5 saturates to 255 instead of wrapping. Alpha is
  // left out of it.
  if (secondary_color_in_effect(ctx))
    for (int i = 0; i < 3; ++i)
      c[i] += ctx->Current.RasterSecondaryColor[i];
  const uint32_t r = channel_to_ubyte(c[0]), g = channel_to_ubyte(c[1]), b = channel_to_ubyte(c[2]),
                 a = channel_to_ubyte(c[3]);
  // Two-byte pixels are packed as 5-6-5 by dropping low bits: 255, 128, 0 becomes 0xfc00. Any
  // other cpp gets the 8-8-8-8 layout with alpha on top.
  if (cpp == 2)
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  return a << 24 | r << 16 | g << 8 | b;
}

// The stipple of one chunk: rows of align(w, 8) bits, MSB first, top row
// (in blit order) first. Returns whether any bit is set.
struct chunk_source {
  const gl_pixel_store_state *unpack;
  // A readable address: for a buffer object, the mapping plus the offset.
  const GLubyte *bitmap;
  // Size of the whole bitmap, not of the chunk; the address computation needs it.
  GLsizei width, height;
  bool window;  // blit rows run down the GL rows
};

// Bits are only ever set in the stipple, never cleared, so the caller must pass it zeroed. src_x
// and src_y count from the bitmap's lower left corner.
bool get_bitmap_rect(const chunk_source &s, GLint src_x, GLint src_y, int w, int h, GLubyte *stipple) {
  const int row_bytes = _vorn_align(w, 8) / 8;
  const int skip = s.unpack->SkipPixels;
  // Position of the first pixel inside its byte: src_x 5 with skip 6 is bit 11, so bit 3 of the
  // byte the address call returns.
  const int first_bit = (src_x + skip) & 7;
  // XOR with 7 turns a bit index into the shift for MSB-first data: index 3 is shifted down by 4.
  // LSB-first data uses the index itself.
  const int mask = s.unpack->LsbFirst ? 0 : 7;
  INTEL_PIX_DBG("%s %d,%d %dx%d bitmap %dx%d skip %d src_offset %d mask %d\n", "get_bitmap_rect", src_x, src_y, w, h,
                int(s.width), int(s.height), skip, first_bit, mask);
  bool any = false;
  for (int r = 0; r < h; ++r) {
    // For a window the first stipple row is the highest GL row: with src_y 0 and h 8, r = 0 reads
    // row 7 and r = 7 reads row 0.
    const int row = s.window ? src_y + (h - 1 - r) : src_y + r;
    const auto *src = static_cast<const GLubyte *>(
        _vorn_image_address_2d(s.unpack, s.bitmap, s.width, s.height, GL_COLOR_INDEX, GL_BITMAP, row, src_x));
    GLubyte *out = stipple + r * row_bytes;
    for (int c = 0; c < w; ++c) {
      const int bit = first_bit + c;
      if ((src[bit >> 3] >> ((bit & 7) ^ mask)) & 1) {
        out[c >> 3] |= GLubyte(0x80 >> (c & 7));
        any = true;
      }
    }
  }
  return any;
}

// A reported GL error is also done: nothing is drawn and no other path may try. On fallback the
// caller draws the whole bitmap by another path.
enum class bitmap_result { done, fallback };

bitmap_result do_blit_bitmap(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height,
                             const gl_pixel_store_state *unpack, const GLubyte *bitmap) {
  intel_context_record *intel = intel_context(ctx);
  intel_region_record *dst = intel_draw_color_region(intel);
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  // Tested before the buffer is mapped, so this exit has nothing to undo.
  if (ctx->Depth.Test || !dst)
    return bitmap_result::fallback;

  gl_buffer_record *pbo = unpack->BufferObj && unpack->BufferObj->Name ? unpack->BufferObj : nullptr;
  if (pbo) {
    if (!_vorn_pbo_access_in_bounds(2, unpack, width, height, 1, GL_COLOR_INDEX, GL_BITMAP, bitmap)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBitmap(invalid PBO access)");
      return bitmap_result::done;
    }
    // A buffer that already has a Pointer is not mapped a second time; it ends in the same error
    // as a mapping that fails.
    void *map = pbo->Pointer ? nullptr : ctx->Driver.MapBuffer(ctx, GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY, pbo);
    if (!map) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBitmap(PBO is mapped)");
      return bitmap_result::done;
    }
    // With an unpack buffer bound, the pointer argument is a byte offset into that buffer.
    bitmap = static_cast<const GLubyte *>(map) + reinterpret_cast<uintptr_t>(bitmap);
  }
  // Once the mapping has succeeded, each way out has to go through here. It does nothing for
  // client memory.
  auto unmap = [&] {
    if (pbo)
      ctx->Driver.UnmapBuffer(ctx, GL_PIXEL_UNPACK_BUFFER, pbo);
  };

  const uint32_t color = bitmap_color(ctx, dst->cpp);
  // The bitmap has a single colour, so a raster alpha of exactly 1 makes the source opaque and
  // lets the usual alpha blend through.
  if (!intel_check_blit_fragment_ops(ctx, ctx->Current.RasterColor[3] == 1.0f)) {
    unmap();
    return bitmap_result::fallback;
  }
  intel_update_drawables_before_render(intel);

  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  GLint cx = x, cy = y;
  GLsizei cw = width, ch = height;
  // Clipping changes only the copies; x and y keep the bitmap's origin, so cx - x is the first
  // visible source column (x -5 clipped to 0 starts at column 5). A bitmap clipped away entirely
  // skips the block and counts as done.
  if (_vorn_clip_rect_to_bounds(ctx->DrawBounds.XMin, ctx->DrawBounds.YMin, ctx->DrawBounds.XMax, ctx->DrawBounds.YMax,
                                &cx, &cy, &cw, &ch)) {
    const bool window = fb->Name == 0;
    const int64_t bx = int64_t{cx} + dst->draw_x;
    const int64_t by = (window ? int64_t(fb->Height) - cy - ch : int64_t{cy}) + dst->draw_y;
    // Every chunk's corners fit the blitter's 16-bit fields, or none is drawn.
    if (bx < 0 || by < 0 || bx + cw > INT16_MAX || by + ch > INT16_MAX) {
      unmap();
      return bitmap_result::fallback;
    }
    const chunk_source source{unpack, bitmap, width, height, window};
    const GLenum logic_op = intel_pixel_logic_op(ctx);
    // Chunks advance in blit order. In a window with cy 100 and ch 40, the first chunk has h 32
    // and starts at GL row 108, the second has h 8 and starts at row 100.
    for (int py = 0; py < ch; py += kChunk) {
      const int h = ch - py < kChunk ? ch - py : kChunk;
      // The chunk's lowest GL row: blit rows run down the window's GL rows.
      const GLint gl_y = window ? cy + ch - py - h : cy + py;
      for (int px = 0; px < cw; px += kChunk) {
        const int w = cw - px < kChunk ? cw - px : kChunk;
        GLubyte stipple[kStippleMax] = {};
        // Rows are padded to bytes and the total to 64 bits: a 10x3 chunk takes 16 * 3 = 48 bits,
        // rounded up to 64, so 8 bytes.
        const uint32_t size = uint32_t(_vorn_align(_vorn_align(w, 8) * h, 64) / 8);
        if (!get_bitmap_rect(source, cx + px - x, gl_y - y, w, h, stipple))
          continue;
        if (!intelEmitImmediateColorExpandBlit(intel, dst->cpp, stipple, size, color, int32_t(dst->pitch), dst->bo, 0,
                                               dst->tiling, int16_t(bx + px), int16_t(by + py), int16_t(w), int16_t(h),
                                               logic_op)) {
          unmap();
          return bitmap_result::fallback;
        }
      }
    }
  }
  if (INTEL_DEBUG & DEBUG_SYNC)
    intel_batch_flush_at(intel->batch, "intel_pixel_bitmap", __LINE__);
  // The bits travel inside the batch, so the mapping is no longer needed once the chunks are
  // emitted.
  unmap();
  intel_get_draw_framebuffer_for_front(intel);
  return bitmap_result::done;
}

}  // namespace

void intel_bitmap_hook(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height,
                       const gl_pixel_store_state *unpack, const GLubyte *bitmap) {
  if (do_blit_bitmap(ctx, x, y, width, height, unpack, bitmap) == bitmap_result::done)
    return;
  // The fallback depends on the generation: software rasterizer from 6 on, meta operation before
  // that.
  if (intel_context(ctx)->gen >= 6)
    _swrast_rasterize_bitmap(ctx, x, y, width, height, unpack, bitmap);
  else
    _vorn_meta_bitmap(ctx, x, y, width, height, unpack, bitmap);
}

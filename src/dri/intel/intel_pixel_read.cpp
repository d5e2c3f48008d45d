// glReadPixels into a pack buffer as one blit the GPU writes; nothing is
// mapped. Everything else reads through the software rasterizer.
#include <cstdint>

#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_buffers.h"
#include "dri/intel/intel_pixel.h"
#include "main/bufferobj.h"
#include "main/image.h"
#include "main/state.h"
#include "main/state_modules.h"

namespace {

// Takes 64-bit sums, so that a value is checked before it is narrowed to the blit's int16_t
// arguments.
bool fits_blitter(int64_t v) { return v >= 0 && v <= INT16_MAX; }

// Returns true when the blit was emitted or clipping left nothing to read, and false to have the
// caller read through the software rasterizer. The pack state is checked first, then the buffer
// layout is fixed from the requested size, and only then is the rectangle clipped.
bool do_blit_readpixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const gl_pixel_store_state *pack, GLvoid *pixels) {
  static const char *const name = "do_blit_readpixels";
  INTEL_PIX_DBG("%s\n", name);
  intel_context_record *intel = intel_context(ctx);
  intel_region_record *src = intel_read_color_region(intel);
  if (!src)
    return false;
  // Without a named buffer the pixels go to client memory, which this path does not write.
  if (!pack->BufferObj || !pack->BufferObj->Name) {
    INTEL_PIX_DBG("%s - not PBO\n", name);
    return false;
  }
  if (ctx->ImageTransferOps || !intel_check_blit_format(src, format, type)) {
    INTEL_PIX_DBG("%s - bad format for blit\n", name);
    return false;
  }
  // With alignment 1 rows follow each other at exactly row_length pixels, the only spacing the
  // blit's pitch describes. Alignment 4 would pad three 2-byte pixels from 6 to 8 bytes.
  if (pack->Alignment != 1 || pack->SwapBytes || pack->LsbFirst) {
    INTEL_PIX_DBG("%s: bad packing params\n", name);
    return false;
  }
  if (pack->Invert) {
    INTEL_PIX_DBG("%s: VORN_PACK_INVERT not done yet\n", name);
    return false;
  }
  // The core checked the whole image lies inside the buffer.
  if (!_vorn_pbo_access_in_bounds(2, pack, width, height, 1, format, type, pixels))
    return false;
  // Taken before clipping changes width: a read of 100 pixels clipped to 60 still has rows 100
  // pixels apart in the buffer.
  const int64_t row_length = pack->RowLength > 0 ? pack->RowLength : width;
  // Since pixels is an offset into the pack buffer, the address computed from it is one too.
  const auto dst_offset =
      reinterpret_cast<uintptr_t>(_vorn_image_address(2, pack, pixels, width, height, format, type, 0, 0, 0));

  // The destination position starts at the image's first pixel and is adjusted along with the
  // source rectangle. A read that is clipped away entirely succeeds without touching the buffer.
  GLint dst_x = 0, dst_y = 0;
  if (!_vorn_clip_copy_tex_source_rect(ctx, &dst_x, &dst_y, &x, &y, &width, &height))
    return true;

  intel_update_drawables_before_render(intel);
  intel_buffer_object_record *obj = intel_buffer_object(pack->BufferObj);
  const int64_t bytes = int64_t{width} * height * src->cpp;
  // A full write must cover the buffer exactly: 64x64 pixels of 4 bytes fill 16384 bytes, with no
  // offset, clipped edge or gap between rows. Otherwise bytes outside the rectangle have to
  // survive, and the write is declared partial.
  const bool full = bytes == obj->Base.Size && dst_offset == 0 && dst_x == 0 && dst_y == 0 && row_length == width;
  drm_intel_bo *bo = intel_bufferobj_get_bo(intel, obj, full ? INTEL_WRITE_FULL : INTEL_WRITE_PART);
  if (!bo)
    return false;

  // A window's rows are stored top first: the blit walks them upwards with
  // the source pitch negated from the memory row of GL row y, so the pack
  // buffer gets them in GL order (bottom row at the first pixel's address).
  const gl_framebuffer_record *fb = ctx->ReadBuffer;
  const bool window = fb->Name == 0;
  const int64_t sx = int64_t{x} + src->draw_x;
  // For a window of height 600, y 100 and height 50 give top 450 and first_row 499, the memory row
  // of GL row 100 (with draw_y 0). The blit then starts at sy -499, and -499 times the negated
  // pitch is again a positive offset.
  const int64_t top = window ? int64_t(fb->Height) - (int64_t{y} + height) : int64_t{y};
  const int64_t first_row = (window ? top + height - 1 : top) + src->draw_y;
  const int64_t sy = window ? -first_row : first_row;
  // In a window first_row is already the highest memory row touched, so one row is added to it;
  // otherwise the whole height is.
  if (dst_offset > UINT32_MAX || !fits_blitter(row_length * src->cpp) || !fits_blitter(sx + width) ||
      !fits_blitter(first_row + (window ? 1 : height)) || !fits_blitter(int64_t{dst_x} + width) ||
      !fits_blitter(int64_t{dst_y} + height))
    return false;
  const int64_t src_pitch = window ? -int64_t(src->pitch) : int64_t(src->pitch);
  // The destination is linear with its pitch in pixels, and the operation is plain GL_COPY
  // whatever logic op the context has set.
  if (!intelEmitCopyBlit(intel, src->cpp, int32_t(src_pitch), src->bo, 0, src->tiling, int32_t(row_length), bo,
                         uint32_t(dst_offset), INTEL_TILING_NONE, int16_t(sx), int16_t(sy), int16_t(dst_x),
                         int16_t(dst_y), int16_t(width), int16_t(height), GL_COPY))
    return false;
  INTEL_PIX_DBG("%s - DONE\n", name);
  return true;
}

}  // namespace

void intelReadPixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                     const gl_pixel_store_state *pack, GLvoid *pixels) {
  INTEL_PIX_DBG("%s\n", "intelReadPixels");
  intel_context_record *intel = intel_context(ctx);
  // Queued commands are flushed before either path reads the buffer.
  intel_flush_batch_here(intel);
  // Reading never dirties the front buffer.
  const uint8_t dirty = intel->front_buffer_dirty;
  intel_update_drawables_before_render(intel);
  // The update is the one used ahead of drawing and may mark the front buffer, so the saved value
  // is put back.
  intel->front_buffer_dirty = dirty;
  if (do_blit_readpixels(ctx, x, y, width, height, format, type, pack, pixels))
    return;
  INTEL_PIX_FALL_DBG("%s: fallback to swrast\n", "intelReadPixels");
  // The blit path does not validate derived state, so it is brought up to date here for the
  // rasterizer.
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  _swrast_read_pixels(ctx, x, y, width, height, format, type, pack, pixels);
  // Restored once more in case the software path changed the flag.
  intel->front_buffer_dirty = dirty;
}

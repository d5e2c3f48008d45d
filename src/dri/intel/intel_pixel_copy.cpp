// glCopyPixels as one region copy when the copy is a plain one.
#include <cstdint>

#include "dri/intel/intel_buffers.h"
#include "dri/intel/intel_pixel.h"
#include "dri/meta/meta.h"
#include "main/image.h"
#include "main/state.h"

namespace {

bool plain_copy(gl_context *ctx) {
  const uint8_t *mask = ctx->Color.ColorMask[0];
  return !ctx->ImageTransferOps && !ctx->Color.AlphaEnabled && !ctx->Depth.Test && !ctx->Fog.Enabled &&
         !ctx->Stencil.EnabledInEffect && mask[0] && mask[1] && mask[2] && mask[3] && !ctx->Texture._EnabledUnits &&
         !ctx->FragmentProgram._Enabled && !(ctx->Color.BlendEnabled & 1u) && ctx->Pixel.ZoomX == 1.0f &&
         ctx->Pixel.ZoomY == 1.0f;
}

// A copy clipped away entirely succeeds like one that drew.
bool copy_done(intel_context_record *intel) {
  intel_get_draw_framebuffer_for_front(intel);
  INTEL_PIX_DBG("%s: success\n", "do_blit_copypixels");
  return true;
}

bool do_blit_copypixels(gl_context *ctx, GLint srcx, GLint srcy, GLsizei width, GLsizei height, GLint dstx, GLint dsty,
                        GLenum type) {
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  if (!plain_copy(ctx))
    return false;
  intel_context_record *intel = intel_context(ctx);
  intel_update_drawables_before_render(intel);
  intel_region_record *dst = intel_draw_color_region(intel);
  // Depth and stencil copies have no colour source: they take the meta path.
  intel_region_record *src = type == GL_COLOR ? intel_read_color_region(intel) : nullptr;
  if (!src || !dst || src->cpp != dst->cpp)
    return false;
  intel_flush_batch_here(intel);

  const gl_framebuffer_record *draw = ctx->DrawBuffer, *read = ctx->ReadBuffer;
  GLint dx = dstx, dy = dsty;
  if (!_vorn_clip_rect_to_bounds(ctx->DrawBounds.XMin, ctx->DrawBounds.YMin, ctx->DrawBounds.XMax, ctx->DrawBounds.YMax,
                                 &dx, &dy, &width, &height))
    return copy_done(intel);
  int64_t sx = int64_t{srcx} + (int64_t{dx} - dstx), sy = int64_t{srcy} + (int64_t{dy} - dsty);
  GLint csx = GLint(sx), csy = GLint(sy);
  if (sx != csx || sy != csy)
    return copy_done(intel);  // the source lies far outside any buffer
  if (!_vorn_clip_rect_to_bounds(0, 0, GLint(read->Width), GLint(read->Height), &csx, &csy, &width, &height))
    return copy_done(intel);
  int64_t ddx = int64_t{dx} + (int64_t{csx} - sx), ddy = int64_t{dy} + (int64_t{csy} - sy);
  int64_t ssx = csx, ssy = csy;
  // Window-system buffers are stored top row first.
  if (draw->Name == 0)
    ddy = int64_t(draw->Height) - ddy - height;
  if (read->Name == 0)
    ssy = int64_t(read->Height) - ssy - height;
  const bool invert = (draw->Name == 0) != (read->Name == 0);
  ddx += dst->draw_x, ddy += dst->draw_y, ssx += src->draw_x, ssy += src->draw_y;
  if (ddx < 0 || ddy < 0 || ssx < 0 || ssy < 0)
    return false;
  uint32_t src_offset = 0;
  if (invert) {
    // The source is walked upwards from its last row with the pitch
    // negated: the row address moves to the offset, which needs a linear
    // surface.
    if (src->tiling != INTEL_TILING_NONE)
      return false;
    src_offset = uint32_t((ssy + height - 1) * src->pitch * src->cpp);
    ssy = 0;
  }
  if (!intel_region_copy(intel, dst, 0, uint32_t(ddx), uint32_t(ddy), src, src_offset, uint32_t(ssx), uint32_t(ssy),
                         uint32_t(width), uint32_t(height), invert, intel_pixel_logic_op(ctx))) {
    INTEL_PIX_DBG("%s: blit failure\n", "do_blit_copypixels");
    return false;
  }
  return copy_done(intel);
}

}  // namespace

void intelCopyPixels(gl_context *ctx, GLint srcx, GLint srcy, GLsizei width, GLsizei height, GLint dstx, GLint dsty,
                     GLenum type) {
  INTEL_PIX_DBG("%s\n", "intelCopyPixels");
  if (type == GL_DEPTH || type == GL_STENCIL) {
    INTEL_PIX_FALL_DBG("glCopyPixels() fallback: GL_DEPTH || GL_STENCIL\n");
  } else if (do_blit_copypixels(ctx, srcx, srcy, width, height, dstx, dsty, type)) {
    return;
  }
  _vorn_meta_copy_pixels(ctx, srcx, srcy, width, height, dstx, dsty, type);
}

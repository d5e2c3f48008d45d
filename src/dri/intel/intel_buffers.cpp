/*
 * Translates the bound framebuffer into the regions the hardware draws to, and clears buffers by
 * the cheapest route their tiling and write masks allow. The draw and read buffer hooks keep the
 * context's front-buffer flags and then recompute the draw state, which hands the regions to the
 * generation's set_draw_region. Whatever the driver hooks cannot take at once is left as bits in
 * NewGLState. A clear first removes the buffers that have no Intel renderbuffer, then refreshes
 * the drawables, and only then divides the rest between blitter and meta clear.
 */
#include "dri/intel/intel_buffers.h"

#include <cstdio>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_screen.h"
#include "main/framebuffer.h"
#include "main/state_modules.h"

namespace {

constexpr GLbitfield kFront = 1u << BUFFER_FRONT_LEFT | 1u << BUFFER_FRONT_RIGHT;
constexpr GLbitfield kFrontBack = 1u << BUFFER_FRONT_LEFT | 1u << BUFFER_BACK_LEFT;
constexpr GLbitfield kDepth = 1u << BUFFER_DEPTH, kStencil = 1u << BUFFER_STENCIL;

// Indexed by attachment slot, so the order must match the BUFFER_ constants.
constexpr const char *kBufferNames[BUFFER_COUNT] = {
    "front",  "back",   "front right", "back right", "depth",  "stencil", "accum",  "aux0",
    "color0", "color1", "color2",      "color3",     "color4", "color5",  "color6", "color7"};

// Every draw-buffer name that includes the front left buffer.
bool is_front(GLenum buffer) {
  return buffer == GL_FRONT_LEFT || buffer == GL_FRONT || buffer == GL_LEFT || buffer == GL_FRONT_AND_BACK;
}

// Null for a missing renderbuffer, for one that is not an Intel renderbuffer, and for one without
// storage.
intel_region_record *region_of(gl_renderbuffer_record *rb) {
  intel_renderbuffer_record *irb = intel_renderbuffer(rb);
  return irb ? irb->region : nullptr;
}

// A depth or stencil buffer is a wrapper around the attached renderbuffer.
gl_renderbuffer_record *unwrapped(gl_renderbuffer_record *rb) {
  return rb && rb->WrappedRenderbuffer ? rb->WrappedRenderbuffer : rb;
}

// Turns a front-buffer flag on or off; switching it on makes the drawable
// fetch its buffers (a fake front among them) again before the next render.
void set_front_flag(intel_context_record *intel, uint8_t *flag, GLenum buffer, dri_drawable_record *drawable) {
  const gl_framebuffer_record *fb = intel->ctx.DrawBuffer;
  // The flags describe window buffers only; while a user framebuffer (nonzero Name) is bound for
  // drawing they keep their value.
  if (!fb || fb->Name != 0)
    return;
  const bool was = *flag;
  *flag = is_front(buffer);
  if (!was && *flag && drawable)
    intel_dri2_invalidate(drawable);
}

}  // namespace

void intel_clear_debug_mask(const char *name, GLbitfield mask) {
  if (!(INTEL_DEBUG & DEBUG_BLIT))
    return;
  std::printf("%s clear:", name);
  for (uint32_t i = 0; i < BUFFER_COUNT; ++i)
    if (mask & (1u << i))
      std::printf(" %s", kBufferNames[i]);
  std::printf("\n");
}

void intel_update_draw_buffer_state(gl_context *ctx, gl_framebuffer_record *fb) {
  if (!fb)
    return;
  intel_context_record *intel = intel_context(ctx);
  // Derived framebuffer fields such as completeness and the draw bounds are stale while this bit
  // is set, and the code below reads them.
  if (ctx->NewState & _NEW_BUFFERS) {
    _vorn_update_framebuffer(ctx);
    _vorn_compute_draw_bounds(ctx);
  }
  // Contexts in other threads may be bound to the same framebuffer. Taken
  // after the updates above, which lock the draw and read framebuffers one
  // at a time: holding two could deadlock against a context bound the
  // other way round.
  vorn_framebuffer_lock lock(fb);
  // An incomplete framebuffer leaves the previous hardware draw state in place.
  if (fb->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE)
    return;

  intel_region_record *colors[MAX_DRAW_BUFFERS] = {};
  const uint32_t count = fb->DrawBufferCount < MAX_DRAW_BUFFERS ? fb->DrawBufferCount : MAX_DRAW_BUFFERS;
  const uint32_t max = ctx->Const.MaxRenderbufferSize;
  // A framebuffer larger than the limit gets null colour regions, though count is still passed on.
  // With a limit of 2048, a width of 2049 is enough.
  if (fb->Width <= max && fb->Height <= max && count > 0) {
    if (count > 1) {
      for (uint32_t i = 0; i < count; ++i)
        colors[i] = region_of(fb->DrawRenderbuffers[i]);
    } else if (fb->Name == 0) {
      // For a window with a single draw buffer, any slot other than front left is drawn to the
      // back left buffer.
      const uint32_t slot = fb->DrawBufferSlots[0] == BUFFER_FRONT_LEFT ? BUFFER_FRONT_LEFT : BUFFER_BACK_LEFT;
      colors[0] = region_of(fb->Attachment[slot].Renderbuffer);
    } else {
      colors[0] = region_of(fb->DrawRenderbuffers[0]);
    }
  }
  intel_region_record *depth = region_of(unwrapped(fb->DepthRenderbuffer));
  intel_region_record *stencil = region_of(unwrapped(fb->StencilRenderbuffer));
  if (!depth)
    depth = stencil;  // packed depth-stencil

  // The tests count as enabled only if the framebuffer has the bits for them, so a change of
  // framebuffer can switch them even when the GL state stays the same.
  if (ctx->Driver.Enable) {
    ctx->Driver.Enable(ctx, GL_DEPTH_TEST, ctx->Depth.Test && fb->Visual.depthBits > 0);
    ctx->Driver.Enable(ctx, GL_STENCIL_TEST, ctx->Stencil.Enabled && fb->Visual.stencilBits > 0);
  } else {
    intel->NewGLState |= _NEW_DEPTH | _NEW_STENCIL;
  }
  if (intel->vtbl.set_draw_region)
    intel->vtbl.set_draw_region(intel, colors, count, depth, stencil);
  intel->NewGLState |= _NEW_BUFFERS | _NEW_VIEWPORT;

  if (ctx->Driver.Scissor)
    ctx->Driver.Scissor(ctx, ctx->Scissor.X, ctx->Scissor.Y, ctx->Scissor.Width, ctx->Scissor.Height);
  intel->NewGLState |= _NEW_SCISSOR;
  if (ctx->Driver.DepthRange)
    ctx->Driver.DepthRange(ctx, ctx->Viewport.Near, ctx->Viewport.Far);
  if (ctx->Driver.FrontFace)
    ctx->Driver.FrontFace(ctx, ctx->Polygon.FrontFace);
  else
    intel->NewGLState |= _NEW_POLYGON;
}

void intel_draw_buffer_hook(gl_context *ctx, GLenum buffer) {
  intel_context_record *intel = intel_context(ctx);
  set_front_flag(intel, &intel->is_front_buffer_rendering, buffer, intel->driContext->driDrawablePriv);
  intel_update_draw_buffer_state(ctx, ctx->DrawBuffer);
}

void intel_read_buffer_hook(gl_context *ctx, GLenum buffer) {
  intel_context_record *intel = intel_context(ctx);
  set_front_flag(intel, &intel->is_front_buffer_reading, buffer, intel->driContext->driReadablePriv);
  // The read buffer can decide the draw framebuffer's completeness.
  if (ctx->ReadBuffer == ctx->DrawBuffer)
    intel_update_draw_buffer_state(ctx, ctx->DrawBuffer);
}

intel_region_record *intel_draw_color_region(intel_context_record *intel) {
  const gl_framebuffer_record *fb = intel->ctx.DrawBuffer;
  return fb && fb->DrawBufferCount > 0 ? region_of(fb->DrawRenderbuffers[0]) : nullptr;
}

// Uses the renderbuffer already chosen for reading, whereas the draw counterpart takes the first
// draw buffer.
intel_region_record *intel_read_color_region(intel_context_record *intel) {
  const gl_framebuffer_record *fb = intel->ctx.ReadBuffer;
  return fb ? region_of(fb->ReadRenderbuffer) : nullptr;
}

gl_framebuffer_record *intel_get_draw_framebuffer_for_front(intel_context_record *intel) {
  gl_framebuffer_record *fb = intel->ctx.DrawBuffer;
  if (fb && fb->Name == 0 && fb->DrawBufferCount > 0 && fb->DrawBufferSlots[0] == BUFFER_FRONT_LEFT)
    intel->front_buffer_dirty = 1;
  return fb;
}

void intel_clear_hook(gl_context *ctx, GLbitfield mask) {
  intel_context_record *intel = intel_context(ctx);
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (mask & kFront)
    intel->front_buffer_dirty = 1;

  GLbitfield swrast = 0, blit = 0, tri = 0;
  // Slots without an Intel renderbuffer go to the software clear and leave the mask, so the
  // hardware paths below don't see them.
  for (uint32_t i = 0; i < BUFFER_COUNT; ++i)
    if ((mask & (1u << i)) && !intel_get_renderbuffer(fb, i))
      swrast |= 1u << i;
  mask &= ~swrast;
  if (swrast) {
    intel_clear_debug_mask("swrast", swrast);
    _swrast_clear_buffers(ctx, swrast);
  }

  // The blitter takes colour only when all four channels are writable; a partial mask needs the
  // rectangle clear.
  const uint8_t *color_mask = ctx->Color.ColorMask[0];
  if (color_mask[0] && color_mask[1] && color_mask[2] && color_mask[3])
    blit |= mask & INTEL_COLOR_BUFFER_BITS;
  else
    tri |= mask & kFrontBack;

  // The tiling of the current buffers decides the rest.
  intel_update_drawables_before_render(intel);

  if (mask & kStencil) {
    intel_renderbuffer_record *srb = intel_get_renderbuffer(fb, BUFFER_STENCIL);
    if (srb && srb->region) {
      // The blitter is not used for Y-tiled stencil, nor when some of the 8 stencil bits are
      // write-protected. With a write mask of 0x7f, bit 7 has to survive, so the rectangle clear
      // does the work.
      if (srb->region->tiling == INTEL_TILING_Y || (ctx->Stencil.WriteMask[0] & 0xff) != 0xff)
        tri |= kStencil;
      else
        blit |= kStencil;
    }
  }
  if (mask & kDepth) {
    // A depth buffer without storage is left to the rectangle clear.
    intel_renderbuffer_record *drb = intel_get_renderbuffer(fb, BUFFER_DEPTH);
    // Depth follows stencil to the rectangle clear, so that one rectangle handles both.
    if (!drb || !drb->region || drb->region->tiling == INTEL_TILING_Y || (tri & kStencil))
      tri |= kDepth;
    else
      blit |= kDepth;
  }
  // The rectangle that clears depth or stencil can clear a colour buffer too.
  if (mask & (kDepth | kStencil)) {
    const GLbitfield colors = mask & INTEL_COLOR_BUFFER_BITS;
    // Isolates the lowest set bit. For front and back left, colors is 0x3 and first is 0x1, so the
    // front moves to the rectangle and the back stays with the blitter.
    const GLbitfield first = colors & (~colors + 1);
    if (blit & first) {
      blit &= ~first;
      tri |= first;
    }
  }
  // Catches what no case above claimed, for example a stencil buffer without a region.
  tri |= mask & ~blit;

  if (blit) {
    intel_clear_debug_mask("blit", blit);
    // The buffers in the returned mask join the rectangle clear, so this must run before tri is
    // tested.
    tri |= intelClearWithBlit(ctx, blit);
  }
  if (tri) {
    intel_clear_debug_mask("tri", tri);
    _vorn_meta_clear(ctx, tri);
  }
}

void intel_install_buffer_hooks(gl_driver_hooks *driver) {
  driver->DrawBuffer = intel_draw_buffer_hook;
  driver->ReadBuffer = intel_read_buffer_hook;
}

void intel_install_clear_hook(gl_driver_hooks *driver) { driver->Clear = intel_clear_hook; }

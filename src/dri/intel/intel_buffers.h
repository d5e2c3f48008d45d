// Draw and read buffers: which regions the hardware renders into, the
// context's front-buffer flags, and glClear split between the blitter, the
// meta clear and the software rasterizer.
#ifndef VORN_DRI_INTEL_INTEL_BUFFERS_H
#define VORN_DRI_INTEL_INTEL_BUFFERS_H

#include "main/dd.h"
#include "main/mtypes.h"

struct intel_context_record;
struct intel_region_record;

// Colour-buffer bits among the attachment-slot bits.
constexpr GLbitfield INTEL_COLOR_BUFFER_BITS = 0xFF8F;

void intel_install_buffer_hooks(gl_driver_hooks *driver);
void intel_install_clear_hook(gl_driver_hooks *driver);

void intel_draw_buffer_hook(gl_context *ctx, GLenum buffer);
void intel_read_buffer_hook(gl_context *ctx, GLenum buffer);
void intel_clear_hook(gl_context *ctx, GLbitfield mask);

// Recomputes the hardware draw state for a framebuffer (null: nothing).
void intel_update_draw_buffer_state(gl_context *ctx, gl_framebuffer_record *fb);

intel_region_record *intel_draw_color_region(intel_context_record *intel);
intel_region_record *intel_read_color_region(intel_context_record *intel);
// The draw framebuffer, marking the front dirty when rendering goes to a
// window's front-left buffer.
gl_framebuffer_record *intel_get_draw_framebuffer_for_front(intel_context_record *intel);

// With INTEL_DEBUG "blit": "<name> clear:" and the buffers of the mask.
void intel_clear_debug_mask(const char *name, GLbitfield mask);

#endif

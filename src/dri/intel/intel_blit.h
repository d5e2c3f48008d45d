// The 2D blitter: colour fills for clears, rectangle copies between buffer
// objects, linear byte-range copies and monochrome colour expansion. Every
// command goes into the context's batch on the blit ring.
#ifndef VORN_DRI_INTEL_INTEL_BLIT_H
#define VORN_DRI_INTEL_INTEL_BLIT_H

#include <intel_bufmgr.h>

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct intel_context_record;

// The BR13 raster operation of a GL logic op (0 for anything else).
uint32_t intel_translate_logic_op(GLenum logic_op);
// BR13's colour-depth bits for a pixel size in bytes.
uint32_t intel_blit_color_depth(uint32_t cpp);

// Clears the buffers of `mask` (attachment-slot bits) of the draw
// framebuffer with colour fills; returns the buffers it could not clear.
GLbitfield intelClearWithBlit(gl_context *ctx, GLbitfield mask);

// Pitches in pixels; false when a surface's tiling or the aperture rules
// the blit out (the caller takes another path).
bool intelEmitCopyBlit(intel_context_record *intel, uint32_t cpp, int16_t src_pitch, drm_intel_bo *src_bo,
                       uint32_t src_offset, uint32_t src_tiling, int16_t dst_pitch, drm_intel_bo *dst_bo,
                       uint32_t dst_offset, uint32_t dst_tiling, int16_t src_x, int16_t src_y, int16_t dst_x,
                       int16_t dst_y, int16_t width, int16_t height, GLenum logic_op);

// Copies `count` bytes as one or two byte-wide rectangle copies.
void intel_blit_bo_range(intel_context_record *intel, drm_intel_bo *dst, uint64_t dst_offset, drm_intel_bo *src,
                         uint64_t src_offset, uint64_t count);

// Draws `src_size` bytes of monochrome bitmap in the foreground colour,
// transparent elsewhere.
bool intelEmitImmediateColorExpandBlit(intel_context_record *intel, uint32_t cpp, const GLubyte *src_bits,
                                       uint32_t src_size, uint32_t fg_color, int16_t dst_pitch,
                                       drm_intel_bo *dst_bo, uint32_t dst_offset, uint32_t dst_tiling, int16_t x,
                                       int16_t y, int16_t width, int16_t height, GLenum logic_op);

#endif

// The 2D blitter: colour fills for clears, rectangle copies between buffer
// objects, linear byte-range copies and monochrome colour expansion. Every
// command goes into the context's batch on the blit ring.
#ifndef VORN_DRI_INTEL_INTEL_BLIT_H
#define VORN_DRI_INTEL_INTEL_BLIT_H

#include <intel_bufmgr.h>

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_framebuffer_record;
struct gl_draw_bounds;
struct intel_context_record;
struct intel_region_record;

// BR13's pitch is a signed 16-bit byte count (dwords for tiled surfaces):
// a wider pitch must take another path, never wrap.
bool intel_blit_pitch_fits(int64_t pitch_field);
// The pitch field of a region: its pitch in bytes, divided by 4 when tiled.
int64_t intel_region_blit_pitch(const intel_region_record *region);

// The clear colour packed for a colour-buffer format; false for formats
// a fill cannot express.
bool intel_clear_color_value(uint32_t format, const float color[4], uint32_t *value);

// The draw framebuffer's clear rectangle in a region's pixels: window rows
// flipped, clipped to the region. False when nothing is left.
struct intel_clear_box {
  int x1, y1, x2, y2;
  bool full;  // the rectangle is the whole framebuffer
};
bool intel_clear_box_in_region(const gl_framebuffer_record *fb, const gl_draw_bounds &bounds,
                               const intel_region_record *region, intel_clear_box *box);
// The buffers of a clear, lowest slot first: takes the next one out of
// *mask with its Intel renderbuffer and region (null when absent); false
// once the mask is empty.
struct intel_renderbuffer_record;
struct intel_clear_target {
  uint32_t slot;
  GLbitfield bit;
  intel_renderbuffer_record *irb;
  intel_region_record *region;
};
bool intel_next_clear_target(gl_framebuffer_record *fb, GLbitfield *mask, intel_clear_target *target);

// The CPU twin of a colour fill, for what the blitter cannot reach: writes
// the bits `bits` of `value` into every pixel of the box through the
// region's mapping (a failed mapping is GL_OUT_OF_MEMORY). False for a
// pixel size it cannot write.
bool intel_fill_box_cpu(intel_context_record *intel, intel_region_record *region, const intel_clear_box &box,
                        uint32_t value, uint32_t bits);

// The BR13 raster operation of a GL logic op (0 for anything else).
uint32_t intel_translate_logic_op(GLenum logic_op);
// BR13's colour-depth bits for a pixel size in bytes.
uint32_t intel_blit_color_depth(uint32_t cpp);

// Clears the buffers of `mask` (attachment-slot bits) of the draw
// framebuffer with colour fills; returns the buffers it could not clear
// (no region, a format it cannot fill, a pitch BR13 cannot hold).
GLbitfield intelClearWithBlit(gl_context *ctx, GLbitfield mask);

// Pitches in pixels (the source's negative for a flipped copy); false when
// a surface's tiling or pitch, a corner past the 16-bit coordinates, or
// the aperture rules the blit out (the caller takes another path).
bool intelEmitCopyBlit(intel_context_record *intel, uint32_t cpp, int32_t src_pitch, drm_intel_bo *src_bo,
                       uint32_t src_offset, uint32_t src_tiling, int32_t dst_pitch, drm_intel_bo *dst_bo,
                       uint32_t dst_offset, uint32_t dst_tiling, int16_t src_x, int16_t src_y, int16_t dst_x,
                       int16_t dst_y, int16_t width, int16_t height, GLenum logic_op);

// Copies `count` bytes as one or two byte-wide rectangle copies.
void intel_blit_bo_range(intel_context_record *intel, drm_intel_bo *dst, uint64_t dst_offset, drm_intel_bo *src,
                         uint64_t src_offset, uint64_t count);

// Draws `src_size` bytes of monochrome bitmap in the foreground colour,
// transparent elsewhere.
bool intelEmitImmediateColorExpandBlit(intel_context_record *intel, uint32_t cpp, const GLubyte *src_bits,
                                       uint32_t src_size, uint32_t fg_color, int32_t dst_pitch, drm_intel_bo *dst_bo,
                                       uint32_t dst_offset, uint32_t dst_tiling, int16_t x, int16_t y, int16_t width,
                                       int16_t height, GLenum logic_op);

// Sets the alpha of every texel of a texture image to one (an image stored
// as ARGB for an XRGB source).
struct intel_texture_image_record;
void intel_set_teximage_alpha_to_one(gl_context *ctx, intel_texture_image_record *image);

#endif

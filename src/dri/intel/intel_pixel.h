// glBitmap, glCopyPixels and glReadPixels into a pack buffer on the 2D
// blitter, taken only when the GL state makes the result identical to the
// full pipeline's; everything else goes to the meta operations or the
// software rasterizer.
#ifndef VORN_DRI_INTEL_INTEL_PIXEL_H
#define VORN_DRI_INTEL_INTEL_PIXEL_H

#include "dri/intel/intel_context.h"
#include "dri/intel/intel_regions.h"
#include <cstdio>

#include "main/dd.h"

void intel_install_pixel_hooks(gl_driver_hooks *driver);

// The client formats a region of its cpp can be blitted to or from as is.
bool intel_check_blit_format(const intel_region_record *region, GLenum format, GLenum type);
// No fragment operation would change the pixels a blit writes.
bool intel_check_blit_fragment_ops(gl_context *ctx, bool src_alpha_is_one);

void intel_bitmap_hook(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height,
                       const gl_pixel_store_state *unpack, const GLubyte *bitmap);
void intelCopyPixels(gl_context *ctx, GLint srcx, GLint srcy, GLsizei width, GLsizei height, GLint dstx, GLint dsty,
                     GLenum type);
void intel_draw_pixels_hook(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                            GLenum type, const gl_pixel_store_state *unpack, const GLvoid *pixels);
void intelReadPixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                     const gl_pixel_store_state *pack, GLvoid *pixels);

// INTEL_DEBUG "pix" and "fall" lines (diagnostics, on stderr).
#define INTEL_PIX_DBG(...)               \
  do {                                   \
    if (INTEL_DEBUG & DEBUG_PIXEL)       \
      std::fprintf(stderr, __VA_ARGS__); \
  } while (0)
#define INTEL_PIX_FALL_DBG(...)          \
  do {                                   \
    if (INTEL_DEBUG & DEBUG_FALLBACKS)   \
      std::fprintf(stderr, __VA_ARGS__); \
  } while (0)

// The logic op a blit applies: the context's when colour logic ops are on.
GLenum intel_pixel_logic_op(const gl_context *ctx);

#endif

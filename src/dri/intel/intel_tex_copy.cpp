// glCopyTexImage and glCopyTexSubImage by blitting from the read
// framebuffer into the image's tree, with the meta operations behind.
#include <cstdio>

#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_tex.h"
#include "main/dd.h"
#include "main/enums.h"
#include "main/formats.h"
#include "main/image.h"
#include "main/state_modules.h"
#include "main/teximage.h"

namespace {

// Four driver hooks lead to do_copy_texsubimage, which queues one blit or returns false. The
// sub-image hooks look up the current image and pass the rectangle on, while the image hooks first
// define storage through the TexImage hook with null pixels, clip the source and then copy. On
// false the hook hands its own unchanged arguments to the meta operation. Format and range checks
// therefore come before the blit is queued.
constexpr int32_t kBlitMax = 0x7fff;  // the blitter's signed 16-bit fields

// Picks the source: true takes the depth attachment of the read framebuffer, false its colour read
// buffer.
bool is_depth_copy(GLenum internal_format) {
  switch (internal_format) {
  case GL_DEPTH_COMPONENT:
  case GL_DEPTH_COMPONENT16:
  case GL_DEPTH_STENCIL:
  case GL_DEPTH24_STENCIL8: return true;
  default: return false;
  }
}

// 0: refused, 1: plain copy, 2: copy and then alpha to one.
int copy_kind(gl_texel_format src, gl_texel_format dst) {
  // The blit moves raw bytes, so equal formats copy as they are. ARGB into XRGB does too, because
  // the destination ignores the byte that held alpha.
  if (src == dst || (src == VORN_FORMAT_ARGB8888 && dst == VORN_FORMAT_XRGB8888))
    return 1;
  // The unused byte of an XRGB source would be read as alpha in ARGB texels, so the copy needs a
  // second step.
  if (src == VORN_FORMAT_XRGB8888 && dst == VORN_FORMAT_ARGB8888)
    return 2;
  // Other pairs would need a conversion, which a raw copy cannot do.
  return 0;
}

// Takes 64 bits so that a sum is tested before it is narrowed: 32768 is refused here, where a cast
// to int16_t would turn it into -32768.
bool fits_blitter(int64_t v) { return v >= 0 && v <= kBlitMax; }

// Null comes back when either the object or the image is absent, so callers test the result before
// using it.
gl_tex_image_record *current_image(gl_context *ctx, GLenum target, GLint level, gl_texture_record **tex) {
  *tex = _vorn_select_tex_object(ctx, &ctx->Texture.Unit[ctx->Texture.CurrentUnit], target);
  return *tex ? _vorn_tex_image_for_target_level(ctx, *tex, target, level) : nullptr;
}

}  // namespace

// The source x and y are GL coordinates in the read framebuffer, and dstx and dsty count from the
// image's own corner. True means the blit has been queued; on false the caller still has to make
// the copy.
bool do_copy_texsubimage(intel_context_record *intel, GLenum, intel_texture_image_record *image, GLenum internal_format,
                         GLint dstx, GLint dsty, GLint x, GLint y, GLsizei width, GLsizei height) {
  gl_context *ctx = &intel->ctx;
  // Runs before the framebuffer's height and region are read, so the values used below are those
  // after the update.
  intel_update_drawables_before_render(intel);
  INTEL_TEX_DBG("%s %s\n", "get_teximage_readbuffer", _vorn_enum_to_string(internal_format));

  gl_framebuffer_record *fb = ctx->ReadBuffer;
  gl_renderbuffer_record *rb =
      is_depth_copy(internal_format) ? fb->Attachment[BUFFER_DEPTH].Renderbuffer : fb->ReadRenderbuffer;
  intel_renderbuffer_record *irb = intel_renderbuffer(rb);
  intel_miptree_record *mt = image ? image->mt : nullptr;
  if (!mt || !irb || !irb->region) {
    if (INTEL_DEBUG & DEBUG_FALLBACKS)
      std::fprintf(stderr, "%s fail %p %p (0x%08x)\n", "do_copy_texsubimage", static_cast<void *>(mt),
                   static_cast<void *>(irb), internal_format);
    return false;
  }
  const gl_texel_format dst_format = image->base.TexelFormat;
  const auto src_format = gl_texel_format(irb->Base.Format);
  const int kind = copy_kind(src_format, dst_format);
  if (!kind) {
    if (INTEL_DEBUG & DEBUG_FALLBACKS)
      std::fprintf(stderr, "%s mismatched formats %s, %s\n", "do_copy_texsubimage", _vorn_format_name(dst_format),
                   _vorn_format_name(src_format));
    return false;
  }

  intel_region_record *src = irb->region, *dst = mt->region;
  drm_intel_bo *dst_bo = intel_region_bo_for_access(intel, dst, INTEL_WRITE_PART);
  uint32_t image_x = 0, image_y = 0;
  intel_miptree_image_position(mt, image->level, image->face, 0, &image_x, &image_y);
  // A Y-tiled destination is left to the fallback.
  if (dst->tiling == INTEL_TILING_Y || !dst_bo)
    return false;

  // Window-system buffers are stored top row first: the copy walks them
  // upwards with the pitch negated, starting at the memory row of GL row y
  // (the blitter addresses row n at n x pitch).
  const bool window = fb->Name == 0;
  const int64_t src_pitch = int64_t(src->pitch), dst_pitch = int64_t(dst->pitch);
  const int64_t sx = int64_t(src->draw_x) + x;
  // Example for a window 480 rows high with draw_y 0: GL row 0 gives sy = -479, and -479 times the
  // negated pitch lands on memory row 479, the bottom one. A copy of 10 rows then walks memory
  // rows 479 down to 470, so src_top below is 479 - 9 = 470.
  const int64_t sy = window ? -(int64_t(src->draw_y) + int64_t(fb->Height) - 1 - y) : int64_t(src->draw_y) + y;
  const int64_t dx = int64_t(image_x) + dstx, dy = int64_t(image_y) + dsty;
  // Rows and columns the copy touches, in memory order; anything outside
  // the two regions or the blitter's 16-bit fields goes the other way.
  const int64_t src_top = window ? -sy - (height - 1) : sy, dst_bottom = dy + height;
  // The int16_t casts in the blit rely on these tests. Right and bottom edges are exclusive, so a
  // copy may end exactly at the region's width or height. Pitches are tested in bytes: 8192 texels
  // of 4 bytes make 32768, one too many. For a window, src_top + height equals 1 - sy, which
  // bounds the negative sy as well. One cpp serves both sides because the accepted format pairs
  // have texels of the same size.
  if (width <= 0 || height <= 0 || sx < 0 || src_top < 0 || sx + width > int64_t(src->width) ||
      src_top + height > int64_t(src->height) || dx < 0 || dy < 0 || dx + width > int64_t(dst->width) ||
      dst_bottom > int64_t(dst->height) || !fits_blitter(src_pitch * mt->cpp) || !fits_blitter(dst_pitch * mt->cpp) ||
      !fits_blitter(src_top + height) || !fits_blitter(sx + width) || !fits_blitter(dx + width) ||
      !fits_blitter(dst_bottom))
    return false;
  // Both buffer offsets are 0, since the draw offsets and the image's position in the tree are
  // already part of the coordinates. The sign of the source pitch alone tells the blit to walk
  // upwards.
  if (!intelEmitCopyBlit(intel, mt->cpp, int16_t(window ? -src_pitch : src_pitch), src->bo, 0, src->tiling,
                         int16_t(dst_pitch), dst_bo, 0, dst->tiling, int16_t(sx), int16_t(sy), int16_t(dx), int16_t(dy),
                         int16_t(width), int16_t(height), GL_COPY))
    return false;
  if (kind == 2)
    intel_set_teximage_alpha_to_one(ctx, image);
  return true;
}

// The image's existing internal format decides between depth and colour source, because the call
// itself brings none.
void intelCopyTexSubImage2D(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                            GLsizei width, GLsizei height) {
  gl_texture_record *tex = nullptr;
  gl_tex_image_record *image = current_image(ctx, target, level, &tex);
  if (image && do_copy_texsubimage(intel_context(ctx), target, intel_texture_image(image),
                                   GLenum(image->InternalFormat), xoffset, yoffset, x, y, width, height))
    return;
  INTEL_FALLBACK_DBG("%s - fallback to swrast\n", "intelCopyTexSubImage2D");
  _vorn_meta_copy_tex_sub_image_2d(ctx, target, level, xoffset, yoffset, x, y, width, height);
}

// Treats the row as a rectangle of height 1 at dsty 0, so it passes through the same checks as the
// 2D copy.
void intelCopyTexSubImage1D(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                            GLsizei width) {
  gl_texture_record *tex = nullptr;
  gl_tex_image_record *image = current_image(ctx, target, level, &tex);
  if (image && do_copy_texsubimage(intel_context(ctx), target, intel_texture_image(image),
                                   GLenum(image->InternalFormat), xoffset, 0, x, y, width, 1))
    return;
  INTEL_FALLBACK_DBG("%s - fallback to swrast\n", "intelCopyTexSubImage1D");
  _vorn_meta_copy_tex_sub_image_1d(ctx, target, level, xoffset, x, y, width);
}

namespace {

// The common body of the two glCopyTexImage hooks: define the image, then
// blit the part of the source inside the read framebuffer.
bool copy_tex_image(gl_context *ctx, GLuint dims, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                    GLsizei width, GLsizei height, GLint border) {
  // Refused before the image is touched, so the meta operation starts from the old state.
  if (border)
    return false;
  gl_texture_record *tex = nullptr;
  gl_tex_image_record *image = current_image(ctx, target, level, &tex);
  if (!image)
    return false;
  // Null pixels ask for storage without contents, and the default unpack state keeps the
  // application's own unpack settings out of it. The size is the full one asked for, not the
  // clipped one: texels whose source lies outside the framebuffer still exist but get no copy. The
  // blit below needs the tree this call sets up.
  if (dims == 1)
    ctx->Driver.TexImage1D(ctx, target, level, GLint(internal_format), width, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr,
                           &ctx->DefaultUnpack, tex, image);
  else
    ctx->Driver.TexImage2D(ctx, target, level, GLint(internal_format), width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                           nullptr, &ctx->DefaultUnpack, tex, image);
  GLint dstx = 0, dsty = 0;
  // Clipping edits the local rectangle, and dstx and dsty take up what is cut from its low edges.
  // False means nothing is left to copy; the image is already defined, so the call counts as done.
  if (!_vorn_clip_copy_tex_source_rect(ctx, &dstx, &dsty, &x, &y, &width, &height))
    return true;
  return do_copy_texsubimage(intel_context(ctx), target, intel_texture_image(image), internal_format, dstx, dsty, x, y,
                             width, height);
}

}  // namespace

// The clip worked on copies of the parameters, so the meta operation receives the rectangle as the
// application gave it and defines the image afresh.
void intelCopyTexImage2D(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                         GLsizei width, GLsizei height, GLint border) {
  if (copy_tex_image(ctx, 2, target, level, internal_format, x, y, width, height, border))
    return;
  INTEL_FALLBACK_DBG("%s - fallback to swrast\n", "intelCopyTexImage2D");
  _vorn_meta_copy_tex_image_2d(ctx, target, level, internal_format, x, y, width, height, border);
}

// Height 1 stands in for the missing dimension, and dims 1 selects the TexImage1D hook.
void intelCopyTexImage1D(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                         GLsizei width, GLint border) {
  if (copy_tex_image(ctx, 1, target, level, internal_format, x, y, width, 1, border))
    return;
  INTEL_FALLBACK_DBG("%s - fallback to swrast\n", "intelCopyTexImage1D");
  _vorn_meta_copy_tex_image_1d(ctx, target, level, internal_format, x, y, width, border);
}

// The TexImage hooks used by the image copies are looked up at each call, so the order in which
// the hook groups are installed does not matter.
void intel_install_copy_tex_hooks(gl_driver_hooks *driver) {
  driver->CopyTexImage1D = intelCopyTexImage1D;
  driver->CopyTexImage2D = intelCopyTexImage2D;
  driver->CopyTexSubImage1D = intelCopyTexSubImage1D;
  driver->CopyTexSubImage2D = intelCopyTexSubImage2D;
}

// glDrawPixels through the software path: colour and depth images as
// fragments at the raster position, stencil and packed depth-stencil images
// straight into their buffers; zoomed rows go through the zoom writers.
#include <algorithm>
#include <cstring>

#include "main/bufferobj.h"
#include "main/image.h"
#include "main/pack.h"
#include "main/state.h"
#include "main/state_modules.h"
#include "swrast/swrast.h"

namespace {

// Position, size and unpack state are held by value, so a function that takes its own copy can
// clip or alter the image without touching the caller's.
struct draw_image {
  GLint x, y;
  GLsizei width, height;
  GLenum format, type;
  gl_pixel_store_state unpack;
  const GLvoid *pixels;

  const void *address(GLint row, GLint column) const {
    return _vorn_image_address_2d(&unpack, pixels, width, height, format, type, row, column);
  }
  // Calls fn(row, column, count, window y) for each piece of at most one
  // span whose window row is a valid coordinate.
  template <typename Fn>
  void for_each_piece(Fn fn) const {
    // Rows count upward from y without any zoom applied. If SW_MAX_SPAN were 4096, a row of 10000
    // pixels would come as pieces of 4096, 4096 and 1808.
    for (GLint row = 0; row < height; row++) {
      // Summed in 64 bits because y + row can pass the GLint range. With y at INT32_MAX - 1 and
      // four rows, two are handed on and the third ends the loop, as later rows lie higher still.
      const int64_t wy = int64_t(y) + row;
      if (wy > INT32_MAX)
        break;
      for (GLint col = 0; col < width; col += GLint(SW_MAX_SPAN))
        if (int64_t(x) + col <= INT32_MAX)
          fn(row, col, GLuint(std::min<GLint>(width - col, GLint(SW_MAX_SPAN))), GLint(wy));
    }
  }
};

// Stencil images skip the span pipeline: each piece becomes one byte per pixel and goes to the
// stencil buffer through the write mask or the zoom writer.
void draw_stencil(gl_context *ctx, const draw_image &im) {
  const bool zoom = _swrast_pixel_zoom_on(ctx);
  GLubyte values[SW_MAX_SPAN];
  im.for_each_piece([&](GLint row, GLint col, GLuint n, GLint wy) {
    _vorn_unpack_stencil_span(ctx, n, GL_UNSIGNED_BYTE, values, im.type, im.address(row, col), &im.unpack,
                              ctx->ImageTransferOps);
    // The zoom writer gets the image origin besides the piece's unzoomed position, since the place
    // of a zoomed pixel depends on its distance from that origin.
    if (zoom)
      _swrast_zoom_stencil_row(ctx, im.x, im.y, GLint(n), im.x + col, wy, values);
    else
      _swrast_put_stencil_row_masked(ctx, n, im.x + col, wy, values);
  });
}

// One span serves all pieces: each fills its depth array, then sets position and length before
// handing it on.
void draw_depth(gl_context *ctx, const draw_image &im) {
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  const bool zoom = _swrast_pixel_zoom_on(ctx);
  sw_span span = _swrast_pixel_span(ctx, SW_Z);
  GLuint *zs = span.arrays->zs;
  const GLint bits = fb->Visual.depthBits;
  // Rules out what the two direct copies below cannot do: scaling, bias and byte swapping. Zoomed
  // or over-wide images also take the general unpacking.
  const bool plain =
      !_swrast_depth_scale_or_bias(ctx) && !zoom && im.width <= GLsizei(SW_MAX_SPAN) && !im.unpack.SwapBytes;
  // Client and buffer values have the same 16-bit range here, so the copy only widens them to
  // GLuint.
  const bool fast16 = plain && im.type == GL_UNSIGNED_SHORT && bits == 16;
  const bool fast32 = plain && im.type == GL_UNSIGNED_INT && bits > 0;
  im.for_each_piece([&](GLint row, GLint col, GLuint n, GLint wy) {
    const void *src = im.address(row, col);
    if (fast16) {
      const auto *s = static_cast<const GLushort *>(src);
      std::copy(s, s + n, zs);
    } else if (fast32) {
      const auto *s = static_cast<const GLuint *>(src);
      // Keeps the top bits of each value: for a 24-bit buffer the shift is 8 and 0xFFFFFFFF
      // becomes 0xFFFFFF, while 32 bits need no shift.
      const int shift = 32 - bits;
      for (GLuint i = 0; i < n; i++)
        zs[i] = shift ? s[i] >> shift : s[i];
    } else {
      _vorn_unpack_depth_span(ctx, n, GL_UNSIGNED_INT, zs, fb->DepthMaxValue, im.type, src, &im.unpack);
    }
    span.x = im.x + col;
    span.y = wy;
    span.end = n;
    if (zoom)
      _swrast_zoom_depth_row(ctx, im.x, im.y, &span);
    else
      _swrast_run_span_pipeline(ctx, &span);
  });
}

// Writes to the buffers without the span pipeline, so the depth and stencil write masks are
// honoured here. The image is a private copy because clipping moves and shrinks it.
void draw_depth_stencil(gl_context *ctx, draw_image im) {
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  const bool zoom = _swrast_pixel_zoom_on(ctx);
  // Only an unzoomed image covers the same rectangle in the window as in memory, so only that one
  // can be clipped up front. False means nothing is left to draw.
  if (!zoom && !_vorn_clip_draw_pixels_rect(ctx, &im.x, &im.y, &im.width, &im.height, &im.unpack))
    return;
  const bool scale_bias = _swrast_depth_scale_or_bias(ctx);
  const bool write_depth = ctx->Depth.Mask, write_stencil = ctx->Stencil.WriteMask[0] != 0;
  gl_renderbuffer_record *packed = fb->Attachment[BUFFER_DEPTH].Renderbuffer;
  // A raw copy replaces depth and stencil together, so both must live in one buffer and be fully
  // writable. With a stencil mask of 0x0F it would overwrite the upper four bits that have to
  // stay.
  if (packed && packed == fb->Attachment[BUFFER_STENCIL].Renderbuffer && packed->_BaseFormat == GL_DEPTH_STENCIL &&
      !zoom && !scale_bias && write_depth && (ctx->Stencil.WriteMask[0] & 0xFF) == 0xFF && !im.unpack.SwapBytes) {
    im.for_each_piece([&](GLint row, GLint col, GLuint n, GLint wy) {
      _swrast_write_clipped_row(ctx, packed, n, im.x + col, wy, im.address(row, col), 4);
    });
    return;
  }
  // Without a depth buffer the depth half is skipped, yet the stencil half below still runs.
  gl_renderbuffer_record *depth_rb = fb->DepthRenderbuffer;
  const GLint bits = fb->Visual.depthBits;
  // Scratch space refilled for each piece before it is written out. It is sized for 32-bit values,
  // so a row of 16-bit ones uses only the first half.
  static thread_local GLuint depth[SW_MAX_SPAN];
  GLubyte stencil[SW_MAX_SPAN];
  im.for_each_piece([&](GLint row, GLint col, GLuint n, GLint wy) {
    const void *src = im.address(row, col);
    if (write_depth && depth_rb) {
      // The row must be in the buffer's own element size, because it is written as raw elements of
      // 2 or 4 bytes.
      const bool shorts = depth_rb->DataType == GL_UNSIGNED_SHORT;
      const auto *words = static_cast<const GLuint *>(src);
      if (!scale_bias && !im.unpack.SwapBytes && bits == 24 && !shorts) {
        // The word 0x12345678 gives the depth 0x123456.
        for (GLuint i = 0; i < n; i++)
          depth[i] = words[i] >> 8;
      } else if (!scale_bias && !im.unpack.SwapBytes && bits == 16 && shorts) {
        auto *d16 = reinterpret_cast<GLushort *>(depth);
        // The same word gives 0x1234 here, packed as shorts to match the 2-byte write below.
        for (GLuint i = 0; i < n; i++)
          d16[i] = GLushort(words[i] >> 16);
      } else {
        // Unpacks to the buffer's data type, so the result has the same layout as the two
        // shortcuts produce.
        _vorn_unpack_depth_span(ctx, n, depth_rb->DataType, depth, fb->DepthMaxValue, im.type, src, &im.unpack);
      }
      if (zoom)
        _swrast_zoom_z_row(ctx, im.x, im.y, GLint(n), im.x + col, wy, depth);
      else
        _swrast_write_clipped_row(ctx, depth_rb, n, im.x + col, wy, depth, shorts ? 2 : 4);
    }
    // Reads the same source pixels again, independent of whether depth was written.
    if (write_stencil) {
      _vorn_unpack_stencil_span(ctx, n, GL_UNSIGNED_BYTE, stencil, im.type, src, &im.unpack, ctx->ImageTransferOps);
      if (zoom)
        _swrast_zoom_stencil_row(ctx, im.x, im.y, GLint(n), im.x + col, wy, stencil);
      else
        _swrast_put_stencil_row_masked(ctx, n, im.x + col, wy, stencil);
    }
  });
}

// Rows of the colour buffer's own layout, written straight into it when no
// fragment operation could change them.
bool draw_rgba_fast(gl_context *ctx, draw_image im) {
  // True means the image is dealt with, even if nothing was visible. False is returned before
  // anything is written, so the caller can still take the general path.
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  gl_renderbuffer_record *rb = fb->DrawBufferCount ? fb->DrawRenderbuffers[0] : nullptr;
  sw_rasterizer_context *sw = ctx->swrast_context;
  // Clipping is the one raster operation allowed, as the rectangle clip or the zoom writers take
  // care of it.
  if ((sw->raster_ops & ~RASTER_CLIP) || ctx->Texture._EnabledCoordUnits || im.unpack.SwapBytes ||
      ctx->ImageTransferOps)
    return false;
  // With no fragment operation left but clipping, an image without a colour buffer has no effect.
  if (!rb)
    return true;
  // Equal types let the client's values go to the row writer unconverted.
  if (im.type != rb->DataType || (im.format != GL_RGBA && im.format != GL_RGB))
    return false;
  const float zy = ctx->Pixel.ZoomY;
  // A vertical zoom of -1 counts as unzoomed, since it only reverses the order of rows.
  const bool zoom = !(ctx->Pixel.ZoomX == 1.0f && (zy == 1.0f || zy == -1.0f));
  const bool rgb = im.format == GL_RGB;
  if (!zoom) {
    if (!_vorn_clip_draw_pixels_rect(ctx, &im.x, &im.y, &im.width, &im.height, &im.unpack))
      return true;
    // If clipping leaves im.y at 9 with three rows, a step of -1 writes window rows 9, 8 and 7.
    // for_each_piece only counts upward, hence the separate loop.
    const GLint step = zy > 0.0f ? 1 : -1;
    for (GLint row = 0; row < im.height; row++) {
      const GLint wy = im.y + row * step;
      for (GLint col = 0; col < im.width; col += GLint(SW_MAX_SPAN)) {
        const GLuint n = GLuint(std::min<GLint>(im.width - col, GLint(SW_MAX_SPAN)));
        const void *src = im.address(row, col);
        if (rgb)
          rb->WriteRowRGB(ctx, rb, n, im.x + col, wy, src, nullptr);
        else
          rb->WriteRow(ctx, rb, n, im.x + col, wy, src, nullptr);
      }
    }
    return true;
  }
  if (im.unpack.RowLength == 0)
    im.unpack.RowLength = im.width;
  sw_span span = _swrast_pixel_span(ctx, SW_RGBA);
  sw_span_arrays *a = span.arrays;
  // The zoom writers must see the source in the buffer's type. The arrays outlive this span, so
  // the byte setting is put back at the end.
  a->color_type = rb->DataType;
  a->color = _swrast_span_color_array(a, rb->DataType);
  im.for_each_piece([&](GLint row, GLint col, GLuint n, GLint wy) {
    span.x = im.x + col;
    span.y = wy;
    span.end = n;
    const void *src = im.address(row, col);
    if (rgb)
      _swrast_zoom_rgb_row(ctx, im.x, im.y, &span, src);
    else
      _swrast_zoom_rgba_row(ctx, im.x, im.y, &span, src);
  });
  a->color_type = GL_UNSIGNED_BYTE;
  a->color = a->color8;
  return true;
}

// General path: every pixel becomes float RGBA with the transfer operations applied, then runs as
// a fragment.
void draw_rgba(gl_context *ctx, const draw_image &im) {
  if (draw_rgba_fast(ctx, im))
    return;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  GLbitfield ops = ctx->ImageTransferOps;
  // Colours bound for a buffer that is not float are clamped unless the application turned
  // clamping off, so 1.5 becomes 1.0.
  if (fb->DrawBufferCount && fb->DrawRenderbuffers[0] && fb->DrawRenderbuffers[0]->DataType != GL_FLOAT &&
      ctx->Color.ClampFragmentColor != GL_FALSE)
    ops |= TRANSFER_CLAMP_BIT;
  const bool zoom = _swrast_pixel_zoom_on(ctx);
  sw_span span = _swrast_pixel_span(ctx, SW_RGBA);
  sw_span_arrays *a = span.arrays;
  // Points into the span's primary colour attribute, so unpacking fills the span itself. The bit
  // set next marks that attribute as given per fragment.
  float(*rgba)[4] = a->attribs[FRAG_ATTRIB_COL0];
  span.array_attribs |= 1u << FRAG_ATTRIB_COL0;
  im.for_each_piece([&](GLint row, GLint col, GLuint n, GLint wy) {
    _vorn_unpack_color_span_float(ctx, n, GL_RGBA, &rgba[0][0], im.format, im.type, im.address(row, col), &im.unpack,
                                  ops);
    // Set for each piece, so each starts as float whatever the pipeline did to the arrays during
    // the previous one.
    a->color_type = GL_FLOAT;
    a->color = rgba;
    span.x = im.x + col;
    span.y = wy;
    span.end = n;
    if (zoom)
      _swrast_zoom_rgba_row(ctx, im.x, im.y, &span, rgba);
    else
      _swrast_run_span_pipeline(ctx, &span);
  });
  a->color_type = GL_UNSIGNED_BYTE;
  a->color = a->color8;
}

}  // namespace

// Setup and teardown are paired: the vertex program override, the span hooks and the buffer
// mapping are undone on the way out. The early return comes before any of them.
void _swrast_draw_pixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                         const gl_pixel_store_state *unpack, const GLvoid *pixels) {
  if (width <= 0 || height <= 0 || !_vorn_check_conditional_render(ctx))
    return;
  sw_rasterizer_context *sw = ctx->swrast_context;
  const bool saved_override = ctx->VertexProgram._Overriden;
  _vorn_override_vertex_program(ctx, true);
  // Validated before the span hooks: they map the enabled units' textures,
  // and the finish must unmap what the start mapped.
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  _swrast_span_begin(ctx);
  // Done before the drawing functions run, as they read rasterizer state such as raster_ops.
  if (sw->dirty_bits)
    _swrast_refresh_derived_state(ctx);
  const GLvoid *src = _vorn_map_unpack_pbo(ctx, unpack, pixels);
  // A null source skips drawing and unmapping only; the end hook and the restored override are
  // still needed.
  if (src) {
    // Copies the unpack state, so the caller's stays as it was for the unmapping.
    const draw_image im{x, y, width, height, format, type, *unpack, src};
    switch (format) {
    case GL_DEPTH_COMPONENT: draw_depth(ctx, im); break;
    case GL_DEPTH_STENCIL: draw_depth_stencil(ctx, im); break;
    case GL_STENCIL_INDEX: draw_stencil(ctx, im); break;
    default: draw_rgba(ctx, im);
    }
  }
  if (sw->span_end_hook)
    sw->span_end_hook(ctx);
  _vorn_override_vertex_program(ctx, saved_override);
  if (src)
    _vorn_unmap_unpack_pbo(ctx, unpack);
}

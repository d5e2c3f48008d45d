// glCopyPixels through the software path: direct row copies when nothing
// can change the values, otherwise rows of colours or depths as fragments at
// the raster position, stencils through the write mask; overlapping copies
// inside one framebuffer go through a temporary image.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "main/errors.h"
#include "main/pixeltransfer.h"
#include "main/state_modules.h"
#include "swrast/swrast.h"

namespace {

// The source rectangle clipped to the read framebuffer; row j and column
// col of it land at (dx + col, dy + j) before zooming.
struct copy_rect {
  // _swrast_CopyPixels stores the clipped rectangle here before a copy starts, so the loops can
  // count on a size above zero that lies inside the read framebuffer. destx and desty stay as the
  // caller gave them.
  GLint srcx, srcy;
  GLsizei width, height;
  GLint destx, desty;  // the image origin the zoom works from
  bool overlap;        // rows come from a temporary image
  GLint dx, dy;
};

// The images come from malloc, so the default delete[] of unique_ptr would be undefined behaviour.
struct free_deleter {
  void operator()(void *p) const { free(p); }
};
template <typename T>
using temp_image = std::unique_ptr<T[], free_deleter>;

// A width x height x channels image, or null with GL_OUT_OF_MEMORY.
template <typename T>
bool alloc_temp(gl_context *ctx, const copy_rect &r, size_t channels, temp_image<T> *out) {
  // The size is built in two checked steps, so a huge rectangle is reported as out of memory and
  // cannot wrap to a small block. For 1000 x 500 RGBA floats it is 500000 * 16 = 8000000 bytes.
  size_t bytes;
  if (__builtin_mul_overflow(size_t(r.width), size_t(r.height), &bytes) ||
      __builtin_mul_overflow(bytes, channels * sizeof(T), &bytes) ||
      !(out->reset(static_cast<T *>(malloc(bytes))), *out)) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glCopyPixels");
    return false;
  }
  return true;
}

// Runs the copy row by row in a safe order: read(j, col, n, dst) fetches
// piece (j, col) of the source, write(j, col, n, src) stores it. With a
// temporary image every row is read before any is written.
template <typename T, typename Read, typename Write>
void copy_rows(const copy_rect &r, size_t channels, T *temp, T *row, Read read, Write write) {
  // Splits a row into pieces of at most SW_MAX_SPAN pixels, the size of the row buffers and span
  // arrays.
  auto for_pieces = [&](GLint j, auto fn) {
    for (GLint col = 0; col < r.width; col += GLint(SW_MAX_SPAN))
      fn(j, col, GLuint(std::min<GLint>(r.width - col, GLint(SW_MAX_SPAN))));
  };
  // With width 100 and 4 channels, row 2 and column 10 start at element (2 * 100 + 10) * 4 = 840.
  // The size_t casts keep the product from overflowing a GLint.
  auto at = [&](GLint j, GLint col) { return temp + (size_t(j) * size_t(r.width) + size_t(col)) * channels; };
  // The choice between the two ways rests on the pointer alone, not on r.overlap. The callers
  // allocate an image when overlap is set and pass null otherwise.
  if (temp) {
    for (GLint j = 0; j < r.height; j++)
      for_pieces(j, [&](GLint jj, GLint col, GLuint n) { read(jj, col, n, at(jj, col)); });
    for (GLint j = 0; j < r.height; j++)
      for_pieces(j, [&](GLint jj, GLint col, GLuint n) {
        // The piece goes back through row, because a writer may work on that buffer itself: the
        // one in copy_rgba ignores its argument and uses the span's colours, which are the same
        // memory.
        memcpy(row, at(jj, col), size_t(n) * channels * sizeof(T));
        write(jj, col, n, row);
      });
    return;
  }
  // If the destination lies above the source, rows are taken from the last to the first, so a
  // source row is read before a write reaches it. With srcy = 0, dy = 4 and height 8, row 7 goes
  // to y = 11 first, and y = 7 is overwritten by row 3 long after it was read.
  const bool downward = r.srcy < r.dy;
  for (GLint k = 0; k < r.height; k++) {
    const GLint j = downward ? r.height - 1 - k : k;
    for_pieces(j, [&](GLint jj, GLint col, GLuint n) {
      read(jj, col, n, row);
      write(jj, col, n, row);
    });
  }
}

// Destination coordinates that fit the window coordinate range.
bool dest_fits(const copy_rect &r, GLint j, GLint col) {
  return int64_t(r.dx) + col <= INT32_MAX && int64_t(r.dy) + j <= INT32_MAX;
}

// Reads rows as float RGBA straight into the span's COL0 array, applies the pixel transfer
// operations there and sends the row on as fragments. Without a read buffer it quietly does
// nothing.
void copy_rgba(gl_context *ctx, const copy_rect &r) {
  gl_renderbuffer_record *rb = ctx->ReadBuffer->ReadRenderbuffer;
  if (!rb)
    return;
  temp_image<float> temp;
  if (r.overlap && !alloc_temp(ctx, r, 4, &temp))
    return;
  const bool zoom = _swrast_pixel_zoom_on(ctx);
  sw_span span = _swrast_pixel_span(ctx, SW_RGBA);
  // Tells the span code that COL0 comes from the array and is not interpolated.
  span.array_attribs |= 1u << FRAG_ATTRIB_COL0;
  sw_span_arrays *a = span.arrays;
  // This array doubles as the row buffer of copy_rows, so reading a row also fills the span's
  // colours.
  float(*rgba)[4] = a->attribs[FRAG_ATTRIB_COL0];
  copy_rows<float>(
      r, 4, temp.get(), &rgba[0][0],
      [&](GLint j, GLint col, GLuint n, float *dst) {
        _swrast_read_rgba_row(ctx, rb, n, r.srcx + col, r.srcy + j, GL_FLOAT, dst);
      },
      [&](GLint j, GLint col, GLuint n, float *) {
        if (!dest_fits(r, j, col))
          return;
        if (ctx->ImageTransferOps)
          _vorn_rgba_span_transfer_ops(ctx, ctx->ImageTransferOps, n, rgba);
        // Set again for each piece, since the span arrays are shared and the calls made for the
        // previous piece work on them too.
        a->color_type = GL_FLOAT;
        a->color = rgba;
        span.x = r.dx + col;
        span.y = r.dy + j;
        span.end = n;
        if (zoom)
          _swrast_zoom_rgba_row(ctx, r.destx, r.desty, &span, rgba);
        else
          _swrast_run_span_pipeline(ctx, &span);
      });
  // The arrays belong to the context and outlive this call, so the byte colours set up in
  // _swrast_create_context are put back.
  a->color_type = GL_UNSIGNED_BYTE;
  a->color = a->color8;
}

// Float depths in the draw buffer's units.
GLuint depth_units(const gl_context *ctx, float d) {
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  const GLuint max = fb->DepthMaxValue;
  const float f = fb->DepthMaxFloat;
  // Scaling, biasing or a buffer deeper than 24 bits needs the careful way, with a clamp and a
  // check of the upper end. The plain product is enough otherwise.
  if (max > 0xFFFFFF || _swrast_depth_scale_or_bias(ctx)) {
    const float z = std::clamp(d * ctx->Pixel.DepthScale + ctx->Pixel.DepthBias, 0.0f, 1.0f) * f;
    // For a 32-bit buffer f is 2^32, which does not fit a GLuint, so a depth of 1.0 takes max
    // directly and is not cast.
    return z >= f ? max : GLuint(z);
  }
  // The fraction is dropped: with a 16-bit buffer, 0.5 * 65535 = 32767.5 becomes 32767.
  return GLuint(d * f);
}

// Depths travel as floats between 0 and 1, so the read and draw buffers may differ in depth size.
// The colour of these fragments comes from the span that _swrast_pixel_span sets up.
void copy_depth(gl_context *ctx, const copy_rect &r) {
  gl_renderbuffer_record *rb = ctx->ReadBuffer->DepthRenderbuffer;
  if (!rb)
    return;
  temp_image<float> temp;
  if (r.overlap && !alloc_temp(ctx, r, 1, &temp))
    return;
  const bool zoom = _swrast_pixel_zoom_on(ctx);
  sw_span span = _swrast_pixel_span(ctx, SW_Z);
  // Static storage keeps a large array off the stack, and thread_local gives each thread its own.
  static thread_local float row[SW_MAX_SPAN];
  copy_rows<float>(
      r, 1, temp.get(), row,
      [&](GLint j, GLint col, GLuint n, float *dst) {
        _swrast_fetch_depth_row_float(ctx, rb, n, r.srcx + col, r.srcy + j, dst);
      },
      [&](GLint j, GLint col, GLuint n, float *src) {
        if (!dest_fits(r, j, col))
          return;
        for (GLuint i = 0; i < n; i++)
          span.arrays->zs[i] = depth_units(ctx, src[i]);
        span.x = r.dx + col;
        span.y = r.dy + j;
        span.end = n;
        if (zoom)
          _swrast_zoom_depth_row(ctx, r.destx, r.desty, &span);
        else
          _swrast_run_span_pipeline(ctx, &span);
      });
}

// Stencils through the transfer operations and the write mask.
void copy_stencil_rows(gl_context *ctx, const copy_rect &r, gl_renderbuffer_record *rb, GLubyte *temp) {
  // Shared by copy_stencil and copy_depth_stencil. temp is null if the rectangles do not overlap,
  // and the caller keeps ownership of it.
  const bool zoom = _swrast_pixel_zoom_on(ctx);
  GLubyte row[SW_MAX_SPAN];
  copy_rows<GLubyte>(
      r, 1, temp, row,
      [&](GLint j, GLint col, GLuint n, GLubyte *dst) {
        _swrast_fetch_stencil_row(ctx, rb, n, r.srcx + col, r.srcy + j, dst);
      },
      [&](GLint j, GLint col, GLuint n, GLubyte *src) {
        if (!dest_fits(r, j, col))
          return;
        // Changes the row in place. That is harmless to a temporary image, since copy_rows hands
        // over a copy of the piece.
        _vorn_stencil_span_transfer_ops(ctx, n, src);
        if (zoom)
          _swrast_zoom_stencil_row(ctx, r.destx, r.desty, GLint(n), r.dx + col, r.dy + j, src);
        else
          _swrast_put_stencil_row_masked(ctx, n, r.dx + col, r.dy + j, src);
      });
}

void copy_stencil(gl_context *ctx, const copy_rect &r) {
  gl_renderbuffer_record *rb = ctx->ReadBuffer->StencilRenderbuffer;
  if (!rb)
    return;
  temp_image<GLubyte> temp;
  if (r.overlap && !alloc_temp(ctx, r, 1, &temp))
    return;
  copy_stencil_rows(ctx, r, rb, temp.get());
}

void copy_depth_stencil(gl_context *ctx, const copy_rect &r) {
  gl_renderbuffer_record *depth_src = ctx->ReadBuffer->DepthRenderbuffer;
  gl_renderbuffer_record *stencil_src = ctx->ReadBuffer->StencilRenderbuffer;
  gl_renderbuffer_record *depth_dst = ctx->DrawBuffer->DepthRenderbuffer;
  if (!depth_src || !stencil_src)
    return;
  // The two halves are copied apart, and a half whose writes are switched off is left out, along
  // with its temporary image.
  const bool stencil = ctx->Stencil.WriteMask[0] != 0, depth = ctx->Depth.Mask && depth_dst;
  temp_image<GLubyte> stencil_temp;
  temp_image<float> depth_temp;
  // Both images are allocated before anything is written, so running out of memory leaves the
  // destination untouched.
  if (r.overlap &&
      ((stencil && !alloc_temp(ctx, r, 1, &stencil_temp)) || (depth && !alloc_temp(ctx, r, 1, &depth_temp))))
    return;
  if (stencil)
    copy_stencil_rows(ctx, r, stencil_src, stencil_temp.get());
  if (!depth)
    return;
  const bool zoom = _swrast_pixel_zoom_on(ctx);
  // The rows go straight to the depth buffer, so they must be stored in its own width of 2 or 4
  // bytes.
  const bool shorts = depth_dst->DataType == GL_UNSIGNED_SHORT;
  const float f = ctx->DrawBuffer->DepthMaxFloat;
  static thread_local float row[SW_MAX_SPAN];
  static thread_local GLuint z[SW_MAX_SPAN];
  copy_rows<float>(
      r, 1, depth_temp.get(), row,
      [&](GLint j, GLint col, GLuint n, float *dst) {
        _swrast_fetch_depth_row_float(ctx, depth_src, n, r.srcx + col, r.srcy + j, dst);
      },
      [&](GLint j, GLint col, GLuint n, float *src) {
        if (!dest_fits(r, j, col))
          return;
        if (_swrast_depth_scale_or_bias(ctx))
          _vorn_depth_span_scale_bias(ctx, n, src);
        // The 16-bit values are packed into the first half of z, and the writer is told the
        // element size to match.
        auto *z16 = reinterpret_cast<GLushort *>(z);
        for (GLuint i = 0; i < n; i++) {
          // DepthMaxFloat of a 32-bit buffer rounds up to 2^32: capped.
          const double v = std::min(double(src[i]) * f, double(ctx->DrawBuffer->DepthMaxValue));
          if (shorts)
            z16[i] = GLushort(v);
          else
            z[i] = GLuint(v);
        }
        if (zoom)
          _swrast_zoom_z_row(ctx, r.destx, r.desty, GLint(n), r.dx + col, r.dy + j, z);
        else
          _swrast_write_clipped_row(ctx, depth_dst, n, r.dx + col, r.dy + j, z, shorts ? 2 : 4);
      });
}

// Straight row copies between buffers of one layout, both rectangles
// wholly inside their framebuffers.
bool copy_fast(gl_context *ctx, const copy_rect &r, GLenum type) {
  // Returns false to ask for the general path, and has written nothing in that case. raster_ops
  // must be up to date, which is why the caller refreshes the derived state first.
  const sw_rasterizer_context *sw = ctx->swrast_context;
  if (sw->raster_ops || _swrast_pixel_zoom_on(ctx) || ctx->ImageTransferOps)
    return false;
  gl_framebuffer_record *src_fb = ctx->ReadBuffer, *dst_fb = ctx->DrawBuffer;
  gl_renderbuffer_record *src = nullptr, *dst = nullptr;
  switch (type) {
  case GL_COLOR:
    if (dst_fb->DrawBufferCount != 1)
      return false;
    src = src_fb->ReadRenderbuffer;
    dst = dst_fb->DrawRenderbuffers[0];
    break;
  case GL_STENCIL:
    src = src_fb->StencilRenderbuffer;
    dst = dst_fb->StencilRenderbuffer;
    break;
  case GL_DEPTH:
    src = src_fb->DepthRenderbuffer;
    dst = dst_fb->DepthRenderbuffer;
    break;
  case GL_DEPTH_STENCIL:
    src = src_fb->Attachment[BUFFER_DEPTH].Renderbuffer;
    dst = dst_fb->Attachment[BUFFER_DEPTH].Renderbuffer;
    break;
  default: return false;
  }
  // Rows are moved as raw bytes, so type and base format have to agree on both sides.
  if (!src || !dst || src->DataType != dst->DataType || src->_BaseFormat != dst->_BaseFormat)
    return false;
  // Whole rows would ignore a partial stencil write mask or disabled depth
  // writes, which no fragment bit reports.
  const bool stencil = type == GL_STENCIL || type == GL_DEPTH_STENCIL;
  const bool depth = type == GL_DEPTH || type == GL_DEPTH_STENCIL;
  if (stencil && (ctx->Stencil.WriteMask[0] & 0xFF) != 0xFF)
    return false;
  if (depth && !ctx->Depth.Mask)
    return false;
  // destx is where the rows are written below, and that is right only if nothing was cut off at
  // the left or bottom. A source cut just at the right or top still passes, with its smaller size.
  if (r.dx != r.destx || r.dy != r.desty)
    return false;  // the source was clipped
  const int64_t sx = r.srcx, sy = r.srcy, dx = r.destx, dy = r.desty, w = r.width, h = r.height;
  if (sx < 0 || sy < 0 || sx + w > int64_t(src_fb->Width) || sy + h > int64_t(src_fb->Height))
    return false;
  // DrawBounds is the area that may be drawn to. No clipping is done per row here, so the whole
  // destination must fit inside it.
  const gl_draw_bounds &b = ctx->DrawBounds;
  if (dx < b.XMin || dy < b.YMin || dx + w > b.XMax || dy + h > b.YMax)
    return false;
  GLuint element;
  switch (src->_BaseFormat) {
  case GL_STENCIL_INDEX: element = 1; break;
  case GL_DEPTH_COMPONENT: element = src->DataType == GL_UNSIGNED_SHORT ? 2 : 4; break;
  case GL_DEPTH_STENCIL: element = 4; break;
  default: element = _swrast_color_element_size(src->DataType);
  }
  // Room for 16 bytes per pixel, the size of four floats, aligned so that wide elements can be
  // accessed in it.
  alignas(16) static thread_local GLubyte row[SW_MAX_SPAN * 16];
  copy_rect direct = r;
  direct.overlap = false;
  copy_rows<GLubyte>(
      direct, element, nullptr, row,
      [&](GLint j, GLint col, GLuint n, GLubyte *buf) { src->ReadRow(ctx, src, n, r.srcx + col, r.srcy + j, buf); },
      [&](GLint j, GLint col, GLuint n, GLubyte *buf) {
        dst->WriteRow(ctx, dst, n, r.destx + col, r.desty + j, buf, nullptr);
      });
  return true;
}

}  // namespace

bool _swrast_copy_rects_overlap(GLint srcx, GLint srcy, GLint dstx, GLint dsty, GLint width, GLint height, float zoom_x,
                                float zoom_y) {
  // In double, the sums of extreme coordinates cannot overflow.
  const double sx = srcx, sy = srcy, dx = dstx, dy = dsty, w = width, h = height;
  if (zoom_x == 1.0f && zoom_y == 1.0f) {
    // A source that starts below its destination needs no temporary image, although the two may
    // share pixels, because copy_rows then works from the last row down. Rectangles that share no
    // columns need none either.
    if (sx >= dx + w || sx + w <= dx || sy < dy)
      return false;
    return sy <= dy + h;
  }
  // Zoomed edges fall between pixels, so one pixel of slack is added. A negative zoom makes the
  // destination grow to the left of dx, which moves the bounds to the other side.
  if (sx > dx + (zoom_x > 0.0f ? w * zoom_x + 1 : 0) || sx + w + 1 < dx + (zoom_x > 0.0f ? 0 : w * zoom_x))
    return false;
  // The scaled top edge decides. With sy = 0, h = 10, dy = 5 and zoom_y = 0.5 the test is 10 >= 5
  // + 5, so a temporary image is used. With zoom_y = 2 it is 10 >= 25, and the rows are copied
  // directly.
  if (sy < dy)
    return sy + h >= dy + h * zoom_y;
  if (sy > dy)
    return sy + h <= dy + h * zoom_y;
  return true;
}

void _swrast_CopyPixels(gl_context *ctx, GLint srcx, GLint srcy, GLsizei width, GLsizei height, GLint destx,
                        GLint desty, GLenum type) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  // Runs even if nothing is copied, to pair with the span_end_hook at the end of the function.
  _swrast_span_begin(ctx);
  if (width > 0 && height > 0 && _vorn_check_conditional_render(ctx)) {
    // No draw validator runs on this path, so pending state changes have to be worked in here
    // before raster_ops is used.
    if (sw->dirty_bits)
      _swrast_refresh_derived_state(ctx);
    const bool overlap =
        ctx->ReadBuffer == ctx->DrawBuffer &&
        _swrast_copy_rects_overlap(srcx, srcy, destx, desty, width, height, ctx->Pixel.ZoomX, ctx->Pixel.ZoomY);
    // Pixels outside the read framebuffer have no defined value: only the
    // part inside is copied, so no loop runs over a huge empty rectangle.
    copy_rect r{srcx, srcy, width, height, destx, desty, overlap, destx, desty};
    const gl_framebuffer_record *rfb = ctx->ReadBuffer;
    const int64_t x0 = std::max<int64_t>(srcx, 0), y0 = std::max<int64_t>(srcy, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(srcx) + width, rfb->Width);
    const int64_t y1 = std::min<int64_t>(int64_t(srcy) + height, rfb->Height);
    // The destination moves by the amount cut off the source. For srcx = -5, width 20, destx = 100
    // and a framebuffer 10 wide, columns 0 to 9 are copied and start at x = 105.
    const int64_t dx = int64_t(destx) + (x0 - srcx), dy = int64_t(desty) + (y0 - srcy);
    // False for an empty rest or a start beyond the GLint range. r then keeps its unclipped values
    // and must not be used.
    const bool inside = x0 < x1 && y0 < y1 && dx <= INT32_MAX && dy <= INT32_MAX;
    if (inside) {
      r.srcx = GLint(x0), r.srcy = GLint(y0), r.width = GLsizei(x1 - x0), r.height = GLsizei(y1 - y0);
      r.dx = GLint(dx), r.dy = GLint(dy);
    }
    if (inside && !copy_fast(ctx, r, type)) {
      switch (type) {
      case GL_COLOR: copy_rgba(ctx, r); break;
      case GL_DEPTH: copy_depth(ctx, r); break;
      case GL_STENCIL: copy_stencil(ctx, r); break;
      case GL_DEPTH_STENCIL: copy_depth_stencil(ctx, r); break;
      default: _vorn_report_internal_problem(ctx, "unexpected type in _swrast_CopyPixels");
      }
    }
  }
  if (sw->span_end_hook)
    sw->span_end_hook(ctx);
}

// Pixel zoom: one unzoomed row of a glDrawPixels or glCopyPixels image
// replicated by the zoom factors, as fragments or straight into the
// stencil or depth buffer.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "swrast/swrast.h"

namespace {

// Limits the value before converting it, as casting an out-of-range double is undefined. NaN, the
// only value unequal to itself, becomes lo.
int64_t clamp64(double v, int64_t lo, int64_t hi) {
  if (!(v == v))
    return lo;
  return v <= double(lo) ? lo : v >= double(hi) ? hi : int64_t(v);
}

}  // namespace

sw_span _swrast_pixel_span(gl_context *ctx, GLuint array_flags) {
  // Zeroed first, then filled from the state. The primitive and array flags are set last so that
  // they hold whatever the state set-up wrote.
  sw_span span{};
  span.arrays = ctx->swrast_context->span_arrays;
  _swrast_init_span_from_state(ctx, &span);
  span.prim = GL_BITMAP;
  span.array_flags = array_flags;
  return span;
}

// Compares with exactly 1, so a factor of -1, which only mirrors the image, counts as zoom as
// well.
bool _swrast_pixel_zoom_on(const gl_context *ctx) { return ctx->Pixel.ZoomX != 1.0f || ctx->Pixel.ZoomY != 1.0f; }

bool _swrast_depth_scale_or_bias(const gl_context *ctx) {
  return ctx->Pixel.DepthScale != 1.0f || ctx->Pixel.DepthBias != 0.0f;
}

// Any type other than the two integer ones is taken as float, whose colours live in the COL0
// attribute array.
void *_swrast_span_color_array(sw_span_arrays *a, GLenum type) {
  switch (type) {
  case GL_UNSIGNED_BYTE: return a->color8;
  case GL_UNSIGNED_SHORT: return a->color16;
  default: return a->attribs[FRAG_ATTRIB_COL0];
  }
}

// Gives the half-open rectangle that one source row covers, and returns false when it is empty.
// With ZoomX 2.5, four pixels starting at img_x = 10 cover 10 up to 20.
bool _swrast_zoom_bounds(gl_context *ctx, GLint img_x, GLint img_y, GLint span_x, GLint span_y, GLint width, GLint *x0,
                         GLint *x1, GLint *y0, GLint *y1) {
  const double zx = ctx->Pixel.ZoomX, zy = ctx->Pixel.ZoomY;
  // Truncated products, summed wide and clamped to the drawing bounds, so
  // no coordinate wraps whatever the factors.
  auto edge = [](GLint origin, int64_t offset, double zoom, int64_t lo, int64_t hi) {
    // The product is limited to 32 bits before the 64-bit addition, so the sum cannot overflow
    // before the outer clamp.
    return std::clamp<int64_t>(int64_t(origin) + clamp64(std::trunc(double(offset) * zoom), INT32_MIN, INT32_MAX), lo,
                               hi);
  };
  int64_t a = edge(img_x, int64_t(span_x) - img_x, zx, ctx->DrawBounds.XMin, ctx->DrawBounds.XMax);
  int64_t b = edge(img_x, int64_t(span_x) + width - img_x, zx, ctx->DrawBounds.XMin, ctx->DrawBounds.XMax);
  // A negative factor mirrors the image, so the edges arrive in reverse order.
  if (b < a)
    std::swap(a, b);
  // A row's upper edge is computed just as the next row's lower edge, so rows neither overlap nor
  // leave gaps. At ZoomY 2.5 the first covers two lines and the second three; at 0.4 the first two
  // cover none.
  int64_t c = edge(img_y, int64_t(span_y) - img_y, zy, ctx->DrawBounds.YMin, ctx->DrawBounds.YMax);
  int64_t d = edge(img_y, int64_t(span_y) - img_y + 1, zy, ctx->DrawBounds.YMin, ctx->DrawBounds.YMax);
  if (d < c)
    std::swap(c, d);
  *x0 = GLint(a), *x1 = GLint(b), *y0 = GLint(c), *y1 = GLint(d);
  return a != b && c != d;
}

GLint _swrast_zoom_source_x(GLint img_x, GLint zoomed_x, float zoom_x) {
  // Inverse of the zoom for one column: at 2.5 with img_x = 10, pixel 14 gives 4 / 2.5 = 1.6, so
  // source 11. For negative factors the added 1 measures from the pixel's right edge: at -2,
  // pixels 9 and 8 both map to 10, and 7 to 11.
  const double t = std::trunc((double(zoomed_x) - img_x + (zoom_x < 0.0f ? 1 : 0)) / double(zoom_x));
  return GLint(clamp64(double(img_x) + t, INT32_MIN, INT32_MAX));
}

namespace {

// Source index of each zoomed column, kept inside the unzoomed row.
void source_columns(gl_context *ctx, GLint img_x, GLint span_x, GLint width, GLint x0, GLuint n, GLint out[]) {
  const float zx = ctx->Pixel.ZoomX;
  for (GLuint i = 0; i < n; i++) {
    // Truncation can land one column outside the row. At zoom 2.5 with img_x = 10, a row starting
    // at 11 begins at pixel 12, which maps back to 10, index -1; the clamp makes it 0. Width must
    // be at least 1.
    const int64_t j = int64_t(_swrast_zoom_source_x(img_x, x0 + GLint(i), zx)) - span_x;
    out[i] = GLint(std::clamp<int64_t>(j, 0, width - 1));
  }
}

// Common body of the colour and depth rows: finds the covered rectangle, replicates columns into
// zoom_arrays and sends the result through the span pipeline once per destination line.
void zoom_span(gl_context *ctx, GLint img_x, GLint img_y, const sw_span *src, const void *values, GLenum format) {
  if (format != GL_RGBA && format != GL_RGB && format != GL_DEPTH_COMPONENT) {
    _vorn_report_internal_problem(ctx, "Bad format in zoom_span");
    return;
  }
  const GLint width = GLint(std::min(src->end, SW_MAX_SPAN));
  if (width <= 0)
    return;
  GLint x0, x1, y0, y1;
  if (!_swrast_zoom_bounds(ctx, img_x, img_y, src->x, src->y, width, &x0, &x1, &y0, &y1))
    return;
  sw_rasterizer_context *sw = ctx->swrast_context;
  // Allocated on first use and kept in the context for later rows. A separate set is needed
  // because values may point into the source span's arrays, which must not be overwritten while
  // being read. If allocation fails, the row is dropped.
  if (!sw->zoom_arrays) {
    sw->zoom_arrays = static_cast<sw_span_arrays *>(calloc(1, sizeof(sw_span_arrays)));
    if (!sw->zoom_arrays)
      return;
  }
  sw_span_arrays *za = sw->zoom_arrays;
  const GLenum type = src->arrays->color_type;
  const GLuint element = _swrast_color_element_size(type);
  static thread_local GLint columns[SW_MAX_SPAN];
  // Room for the largest element, four floats per pixel.
  alignas(16) static thread_local GLubyte saved[SW_MAX_SPAN * 16];
  // A zoomed row can be wider than the span arrays, so it is drawn in pieces of at most
  // SW_MAX_SPAN pixels.
  for (GLint cx = x0; cx < x1; cx += GLint(SW_MAX_SPAN)) {
    const GLuint n = GLuint(std::min<int64_t>(int64_t(x1) - cx, SW_MAX_SPAN));
    sw_span z = *src;
    z.x = cx;
    z.end = n;
    z.prim = GL_BITMAP;
    z.arrays = za;
    // The zoom arrays do not hold the source's per-pixel attributes, so none may be claimed; float
    // colours set their own bit below.
    z.array_attribs = 0;
    za->color_type = type;
    za->color = _swrast_span_color_array(za, type);
    source_columns(ctx, img_x, src->x, width, cx, n, columns);
    if (format == GL_DEPTH_COMPONENT) {
      z.interp_flags &= ~SW_Z;
      // Only depths are filled in here. Colour, position and mask flags are dropped because those
      // zoom arrays hold nothing for this row.
      z.array_flags = (src->array_flags & ~(SW_RGBA | SW_XY | SW_MASK)) | SW_Z;
      const auto *zs = static_cast<const GLuint *>(values);
      for (GLuint i = 0; i < n; i++)
        za->zs[i] = zs[columns[i]];
    } else {
      z.interp_flags &= ~SW_RGBA;
      z.array_flags = (src->array_flags & ~(SW_Z | SW_XY | SW_MASK)) | SW_RGBA;
      if (type == GL_FLOAT)
        z.array_attribs |= 1u << FRAG_ATTRIB_COL0;
      // The input is packed at three or four channels, while the output has four. For RGB bytes,
      // pixel i copies 3 bytes from columns[i] * 3 to i * 4 and then gets alpha 255.
      const GLuint channels = format == GL_RGBA ? 4 : 3;
      const GLuint channel_size = element / 4;
      const auto *in = static_cast<const GLubyte *>(values);
      auto *out = static_cast<GLubyte *>(za->color);
      for (GLuint i = 0; i < n; i++) {
        memcpy(out + size_t(i) * element, in + size_t(columns[i]) * channels * channel_size, channels * channel_size);
        if (channels == 3) {
          GLubyte *alpha = out + size_t(i) * element + 3 * channel_size;
          if (type == GL_UNSIGNED_BYTE)
            *alpha = 255;
          else if (type == GL_UNSIGNED_SHORT)
            memset(alpha, 0xFF, 2);
          else {
            const float one = 1.0f;
            memcpy(alpha, &one, 4);
          }
        }
      }
    }
    const size_t bytes = size_t(n) * element;
    // The pipeline works on the colour array in place, so with more than one line the colours are
    // saved and put back after each.
    const bool several = y1 - y0 > 1;
    if (several)
      memcpy(saved, za->color, bytes);
    for (GLint y = y0; y < y1; y++) {
      z.y = y;
      // Set again for each line because the pipeline receives the span by pointer and may change
      // it.
      z.end = n;
      _swrast_run_span_pipeline(ctx, &z);
      if (several)
        memcpy(_swrast_span_color_array(za, type), saved, bytes);
    }
  }
}

}  // namespace

void _swrast_zoom_rgba_row(gl_context *ctx, GLint img_x, GLint img_y, const sw_span *span, const void *rgba) {
  zoom_span(ctx, img_x, img_y, span, rgba, GL_RGBA);
}

void _swrast_zoom_rgb_row(gl_context *ctx, GLint img_x, GLint img_y, const sw_span *span, const void *rgb) {
  zoom_span(ctx, img_x, img_y, span, rgb, GL_RGB);
}

void _swrast_zoom_depth_row(gl_context *ctx, GLint img_x, GLint img_y, const sw_span *span) {
  // Takes the depths from the span's own arrays, so that span must not already use zoom_arrays.
  zoom_span(ctx, img_x, img_y, span, span->arrays->zs, GL_DEPTH_COMPONENT);
}

void _swrast_zoom_stencil_row(gl_context *ctx, GLint img_x, GLint img_y, GLint width, GLint span_x, GLint span_y,
                              const GLubyte stencil[]) {
  GLint x0, x1, y0, y1;
  if (width <= 0 || !_swrast_zoom_bounds(ctx, img_x, img_y, span_x, span_y, width, &x0, &x1, &y0, &y1))
    return;
  static thread_local GLint columns[SW_MAX_SPAN];
  GLubyte row[SW_MAX_SPAN];
  for (GLint cx = x0; cx < x1; cx += GLint(SW_MAX_SPAN)) {
    const GLuint n = GLuint(std::min<int64_t>(int64_t(x1) - cx, SW_MAX_SPAN));
    // Columns are worked out once per piece; each destination line then writes the same row.
    // Stencil values bypass the span pipeline.
    source_columns(ctx, img_x, span_x, width, cx, n, columns);
    for (GLuint i = 0; i < n; i++)
      row[i] = stencil[columns[i]];
    for (GLint y = y0; y < y1; y++)
      _swrast_put_stencil_row_masked(ctx, n, cx, y, row);
  }
}

void _swrast_zoom_z_row(gl_context *ctx, GLint img_x, GLint img_y, GLint width, GLint span_x, GLint span_y,
                        const void *z) {
  gl_renderbuffer_record *rb = ctx->DrawBuffer->DepthRenderbuffer;
  GLint x0, x1, y0, y1;
  if (!rb || width <= 0 || !_swrast_zoom_bounds(ctx, img_x, img_y, span_x, span_y, width, &x0, &x1, &y0, &y1))
    return;
  // The values in z must already have the depth buffer's own element size: 16 bits for
  // GL_UNSIGNED_SHORT, 32 bits otherwise.
  const bool shorts = rb->DataType == GL_UNSIGNED_SHORT;
  static thread_local GLint columns[SW_MAX_SPAN];
  static thread_local GLuint row[SW_MAX_SPAN];
  for (GLint cx = x0; cx < x1; cx += GLint(SW_MAX_SPAN)) {
    const GLuint n = GLuint(std::min<int64_t>(int64_t(x1) - cx, SW_MAX_SPAN));
    source_columns(ctx, img_x, span_x, width, cx, n, columns);
    // One scratch buffer serves both sizes. 16-bit values are packed at its start, and the element
    // size passed to the writer must match.
    auto *row16 = reinterpret_cast<GLushort *>(row);
    for (GLuint i = 0; i < n; i++) {
      if (shorts)
        row16[i] = static_cast<const GLushort *>(z)[columns[i]];
      else
        row[i] = static_cast<const GLuint *>(z)[columns[i]];
    }
    for (GLint y = y0; y < y1; y++)
      _swrast_write_clipped_row(ctx, rb, n, cx, y, row, shorts ? 2 : 4);
  }
}

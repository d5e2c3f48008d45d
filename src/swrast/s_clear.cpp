// glClear of the colour, depth, stencil and accumulation buffers handed to
// the software path, and glBitmap as fragments at the raster position.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "main/bufferobj.h"
#include "main/errors.h"
#include "main/image.h"
#include "main/state_modules.h"
#include "swrast/swrast.h"

namespace {

// The mask has one bit per attachment slot.
constexpr GLbitfield CLEAR_COLOR_BITS = 0xFF8F;
constexpr GLbitfield CLEAR_DEPTH_BIT = 1u << BUFFER_DEPTH;
constexpr GLbitfield CLEAR_STENCIL_BIT = 1u << BUFFER_STENCIL;
constexpr GLbitfield CLEAR_ACCUM_BIT = 1u << BUFFER_ACCUM;

void span_begin(gl_context *ctx) { _swrast_span_begin(ctx); }
void span_end(gl_context *ctx) {
  // The hook is optional; a null one is skipped.
  if (sw_hook_func h = ctx->swrast_context->span_end_hook)
    h(ctx);
}

// The clear colour in the renderbuffer's channel type; false for a type
// the colour buffers never have.
bool clear_value(gl_context *ctx, GLenum type, void *value) {
  const float *c = ctx->Color.ClearColor;
  switch (type) {
  case GL_UNSIGNED_BYTE: {
    auto *v = static_cast<GLubyte *>(value);
    // Values from 0.99609375 up go straight to 255, although rounding 0.99609375 * 255 = 254.004
    // would give 254. Below that, lround applies, so 0.5 gives 127.5 and becomes 128.
    for (int i = 0; i < 4; i++)
      v[i] = c[i] < 0.0f ? 0 : c[i] >= 0.99609375f ? 255 : GLubyte(std::lround(c[i] * 255.0f));
    return true;
  }
  case GL_UNSIGNED_SHORT: {
    auto *v = static_cast<GLushort *>(value);
    // Capping at 1.0 before scaling keeps the result within 16 bits; 0.5 scales to 32767.5 and
    // rounds to 32768.
    for (int i = 0; i < 4; i++)
      v[i] = c[i] < 0.0f ? 0 : GLushort(std::lround(std::min(c[i], 1.0f) * 65535.0f));
    return true;
  }
  // Float buffers receive the clear colour unclamped.
  case GL_FLOAT: memcpy(value, c, 4 * sizeof(float)); return true;
  default: _vorn_report_internal_problem(ctx, "Bad rb DataType in clear_color_buffer"); return false;
  }
}

bool mask_all_on(const uint8_t mask[4]) { return mask[0] && mask[1] && mask[2] && mask[3]; }

void clear_color_buffers(gl_context *ctx) {
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  // Empty bounds must return here, since the width below is unsigned and a negative difference
  // would become enormous.
  if (ctx->DrawBounds.XMax <= ctx->DrawBounds.XMin || ctx->DrawBounds.YMax <= ctx->DrawBounds.YMin)
    return;
  const GLuint width = GLuint(ctx->DrawBounds.XMax - ctx->DrawBounds.XMin);
  for (GLuint b = 0; b < fb->DrawBufferCount && b < MAX_DRAW_BUFFERS; b++) {
    gl_renderbuffer_record *rb = fb->DrawRenderbuffers[b];
    if (!rb)
      continue;
    // One disabled channel is enough to need the masked path, which has to merge with the stored
    // pixels instead of filling rows.
    if (!mask_all_on(ctx->Color.ColorMask[b])) {
      _swrast_clear_color_rb_masked(ctx, rb, b);
      continue;
    }
    // Large enough for the widest pixel, four floats, and aligned so that clear_value may write it
    // as any channel type.
    alignas(16) GLubyte value[16];
    if (!clear_value(ctx, rb->DataType, value))
      continue;
    for (GLint y = ctx->DrawBounds.YMin; y < ctx->DrawBounds.YMax; y++)
      rb->FillRow(ctx, rb, width, ctx->DrawBounds.XMin, y, value, nullptr);
  }
}

}  // namespace

void _swrast_clear_color_rb_masked(gl_context *ctx, gl_renderbuffer_record *rb, GLuint buffer) {
  sw_span_arrays *a = ctx->swrast_context->span_arrays;
  alignas(16) GLubyte value[16];
  if (!clear_value(ctx, rb->DataType, value))
    return;
  const GLuint element = _swrast_color_element_size(rb->DataType);
  // The span arrays are shared through the context, so their colour type and pointer are put back
  // after the loops. The early return above comes before they are changed.
  const GLenum saved_type = a->color_type;
  void *const saved_color = a->color;
  a->color_type = rb->DataType;
  a->color = _swrast_span_color_array(a, rb->DataType);
  // Rows wider than a span are cleared in chunks of one span each.
  for (GLint x0 = ctx->DrawBounds.XMin; x0 < ctx->DrawBounds.XMax; x0 += GLint(SW_MAX_SPAN)) {
    // Computed in 64 bits and limited to one span, so the last chunk covers just the remaining
    // columns.
    const GLuint n = GLuint(std::min<int64_t>(int64_t(ctx->DrawBounds.XMax) - x0, SW_MAX_SPAN));
    sw_span span{};
    span.x = x0;
    span.end = n;
    span.prim = GL_BITMAP;
    span.array_flags = SW_RGBA;
    span.arrays = a;
    for (GLint y = ctx->DrawBounds.YMin; y < ctx->DrawBounds.YMax; y++) {
      // The mask merge replaces channels in place, so refill every row.
      auto *dst = static_cast<GLubyte *>(a->color);
      // Here element is the size of a whole four-channel pixel, not of one channel.
      for (GLuint i = 0; i < n; i++)
        memcpy(dst + size_t(i) * element, value, element);
      span.y = y;
      _swrast_apply_color_mask(ctx, rb, &span, buffer);
      rb->WriteRow(ctx, rb, n, x0, y, a->color, nullptr);
    }
  }
  a->color_type = saved_type;
  a->color = saved_color;
}

void _swrast_clear_buffers(gl_context *ctx, GLbitfield buffers) {
  // When conditional rendering rejects the clear, the span hooks are not run either.
  if (!_vorn_check_conditional_render(ctx))
    return;
  span_begin(ctx);
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (buffers) {
    if ((buffers & CLEAR_COLOR_BITS) && fb->DrawBufferCount)
      clear_color_buffers(ctx);
    if (buffers & CLEAR_DEPTH_BIT)
      _swrast_clear_depth_buffer(ctx, fb->DepthRenderbuffer);
    if (buffers & CLEAR_ACCUM_BIT)
      _swrast_clear_accum_buffer(ctx, fb->Attachment[BUFFER_ACCUM].Renderbuffer);
    if (buffers & CLEAR_STENCIL_BIT)
      _swrast_stencil_clear(ctx, fb->StencilRenderbuffer);
  }
  span_end(ctx);
}

// Turns each set bit into a fragment with its own window position, collects fragments from several
// rows and sends them through the span pipeline in batches.
void _swrast_rasterize_bitmap(gl_context *ctx, GLint px, GLint py, GLsizei width, GLsizei height,
                              const gl_pixel_store_state *unpack, const GLubyte *bitmap) {
  if (width <= 0 || height <= 0 || !_vorn_check_conditional_render(ctx))
    return;
  // The mapping is made before span_begin, so a failure can return without closing anything. Every
  // path after it reaches the unmap at the end.
  const auto *image = static_cast<const GLubyte *>(_vorn_map_unpack_pbo(ctx, unpack, bitmap));
  if (!image)
    return;
  sw_rasterizer_context *sw = ctx->swrast_context;
  span_begin(ctx);
  // Derived state is brought up to date before the span is initialised and any fragments are run.
  if (sw->dirty_bits)
    _swrast_refresh_derived_state(ctx);

  sw_span span{};
  span.arrays = sw->span_arrays;
  _swrast_init_span_from_state(ctx, &span);
  span.prim = GL_BITMAP;
  span.array_flags = SW_XY;
  sw_span_arrays *a = span.arrays;
  GLuint count = 0;
  // Sends the collected positions and resets the count, so the same arrays can be refilled. With
  // nothing collected it does nothing, which makes repeated calls harmless.
  auto flush = [&] {
    if (!count)
      return;
    span.end = count;
    _swrast_run_span_pipeline(ctx, &span);
    count = 0;
  };
  // Positions are computed wide and those outside the drawing bounds are
  // dropped here, so no window coordinate wraps.
  const int64_t xmin = ctx->DrawBounds.XMin, xmax = ctx->DrawBounds.XMax, ymin = ctx->DrawBounds.YMin,
                ymax = ctx->DrawBounds.YMax;
  // The starting bit within a byte: a skip of 10 pixels gives 2, which is mask 0x20 when the
  // highest bit comes first and 0x04 when the lowest does.
  const GLint skip_bit = unpack->SkipPixels & 7;
  for (GLsizei row = 0; row < height; row++) {
    const int64_t y = int64_t(py) + row;
    if (y >= ymin && y < ymax) {
      const auto *src = static_cast<const GLubyte *>(
          _vorn_image_address_2d(unpack, image, width, height, GL_COLOR_INDEX, GL_BITMAP, row, 0));
      if (!src)
        break;
      GLuint bit = unpack->LsbFirst ? 1u << skip_bit : 0x80u >> skip_bit;
      for (GLsizei col = 0; col < width; col++) {
        const int64_t x = int64_t(px) + col;
        if ((*src & bit) && x >= xmin && x < xmax) {
          // Flushing a full batch before storing keeps the index within the arrays, even for a
          // bitmap wider than one span.
          if (count == SW_MAX_SPAN)
            flush();
          a->xs[count] = GLint(x);
          a->ys[count] = GLint(y);
          count++;
        }
        // The bit advances for clipped and unset pixels too; otherwise later columns would read
        // the wrong bit. After the eighth bit the mask wraps and src moves to the next byte.
        if (unpack->LsbFirst) {
          bit <<= 1;
          if (bit == 0x100)
            bit = 0x01, src++;
        } else {
          bit >>= 1;
          if (!bit)
            bit = 0x80, src++;
        }
      }
    }
    // Flushes early when another full row might not fit, so a row is split only if it is too wide
    // for the batch by itself.
    if (int64_t(count) + width > int64_t(SW_MAX_SPAN) - 1 || row == height - 1)
      flush();
  }
  // Leaving the loop through the null address check skips the flush at the end of the row, so
  // fragments gathered earlier are sent here.
  flush();
  span_end(ctx);
  _vorn_unmap_unpack_pbo(ctx, unpack);
}

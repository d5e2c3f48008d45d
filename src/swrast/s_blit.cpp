// glBlitFramebuffer through the software path: values go straight between
// renderbuffers, as row copies for equal rectangles, nearest resampling
// with mirroring, or bilinear filtering of 8-bit colours.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "main/errors.h"
#include "main/image.h"
#include "swrast/swrast.h"

namespace {

// Row buffers come from malloc, so they must be released with free and not with the delete[] that
// unique_ptr uses for arrays by default.
struct free_deleter {
  void operator()(void *p) const { free(p); }
};
using row_buffer = std::unique_ptr<GLubyte[], free_deleter>;

struct blit_buffer {
  GLbitfield bit;
  GLuint components;
};
// Both the row copy and the nearest path walk this table, so each buffer in the mask is handled on
// its own and a skipped one does not stop the rest.
constexpr blit_buffer kBuffers[] = {{GL_COLOR_BUFFER_BIT, 4}, {GL_DEPTH_BUFFER_BIT, 1}, {GL_STENCIL_BUFFER_BIT, 1}};

// False when either side has no such buffer.
bool buffers_of(gl_context *ctx, GLbitfield bit, gl_renderbuffer_record **src, gl_renderbuffer_record **dst) {
  gl_framebuffer_record *read = ctx->ReadBuffer, *draw = ctx->DrawBuffer;
  // Colour goes to the first draw buffer only. The default case means stencil, which holds because
  // callers pass bits from kBuffers or the colour bit.
  switch (bit) {
  case GL_COLOR_BUFFER_BIT:
    *src = read->ReadRenderbuffer;
    *dst = draw->DrawRenderbuffers[0];
    break;
  case GL_DEPTH_BUFFER_BIT:
    *src = read->DepthRenderbuffer;
    *dst = draw->DepthRenderbuffer;
    break;
  default: *src = read->StencilRenderbuffer; *dst = draw->StencilRenderbuffer;
  }
  return *src && *dst;
}

// Zero marks a type the blits cannot handle; callers must test for it before sizing a row.
GLuint component_bytes(GLenum type) {
  switch (type) {
  case GL_UNSIGNED_BYTE: return 1;
  case GL_UNSIGNED_SHORT: return 2;
  case GL_UNSIGNED_INT:
  case GL_FLOAT: return 4;
  default: return 0;
  }
}

row_buffer alloc_row(gl_context *ctx, size_t pixels, size_t bytes_per_pixel) {
  // At least one byte is requested, because malloc(0) may return null and that would be reported
  // as running out of memory.
  row_buffer row(static_cast<GLubyte *>(malloc(std::max<size_t>(pixels * bytes_per_pixel, 1))));
  if (!row)
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBlitFrameBufferEXT");
  return row;
}

// Writes a row of the source's layout; colours of another channel type are
// converted rather than reinterpreted.
void put_row(gl_context *ctx, gl_renderbuffer_record *src, gl_renderbuffer_record *dst, GLuint n, GLint x, GLint y,
             const GLubyte *row) {
  // With equal types the row is written as it stands. Only colours get past this point, since
  // layouts_match rejects depth and stencil buffers whose types differ.
  if (dst->DataType == src->DataType) {
    dst->WriteRow(ctx, dst, n, x, y, row, nullptr);
    return;
  }
  // Sixteen bytes per pixel hold four channels of the largest type, four bytes each. The buffer
  // takes one span, so longer rows are converted and written in pieces.
  alignas(16) static thread_local GLubyte converted[SW_MAX_SPAN * 16];
  for (GLuint done = 0; done < n; done += SW_MAX_SPAN) {
    const GLuint k = std::min(n - done, SW_MAX_SPAN);
    // The offset into the row is in source pixels of four channels, whatever the destination type
    // is.
    _vorn_convert_colors(src->DataType, row + size_t(done) * 4 * component_bytes(src->DataType), dst->DataType,
                         converted, k, nullptr);
    dst->WriteRow(ctx, dst, k, x + GLint(done), y, converted, nullptr);
  }
}

// Depth and stencil rows only move between buffers of one layout.
bool layouts_match(GLbitfield bit, const gl_renderbuffer_record *src, const gl_renderbuffer_record *dst) {
  if (bit == GL_COLOR_BUFFER_BIT)
    return component_bytes(dst->DataType) && dst->_BaseFormat != GL_DEPTH_COMPONENT;
  return src->DataType == dst->DataType;
}

// Needs rectangles of equal size with ascending corners, which _swrast_blit_framebuffer checks
// first; a negative width would turn into a huge row size here.
void simple_blit(gl_context *ctx, GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLbitfield mask) {
  const GLint width = sx1 - sx0, height = sy1 - sy0;
  for (const blit_buffer &b : kBuffers) {
    if (!(mask & b.bit))
      continue;
    gl_renderbuffer_record *src, *dst;
    if (!buffers_of(ctx, b.bit, &src, &dst))
      continue;
    const GLuint bytes = component_bytes(src->DataType);
    if (!bytes) {
      _vorn_report_internal_problem(ctx, "unexpected buffer type in simple_blit");
      continue;
    }
    if (!layouts_match(b.bit, src, dst))
      continue;
    row_buffer row = alloc_row(ctx, size_t(width), size_t(b.components) * bytes);
    if (!row)
      continue;
    // Top row first when moving up, so an overlapping copy reads each row
    // before it is overwritten.
    const bool downward = dy0 >= sy0;
    for (GLint k = 0; k < height; k++) {
      // For a copy of three rows from y 0 to y 1, k runs over j = 2, 1, 0: row 2 goes to 3 before
      // row 1 overwrites row 2.
      const GLint j = downward ? height - 1 - k : k;
      // The whole row is read before any of it is written, so a sideways overlap within one row
      // does no harm.
      src->ReadRow(ctx, src, GLuint(width), sx0, sy0 + j, row.get());
      put_row(ctx, src, dst, GLuint(width), dx0, dy0 + j, row.get());
    }
  }
}

struct blit_geometry {
  GLint sx, sy, sw, sh;  // source left, bottom, width, height
  GLint dx, dy, dw, dh;
  bool mirror_x, mirror_y;
};

// Turns corner pairs in any order into a lower corner, a positive size and mirror flags. An axis
// is mirrored only when exactly one of the two rectangles is reversed: source 10 to 0 onto
// destination 0 to 10 gives sx 0, sw 10 and mirror_x true, while reversing both cancels out.
blit_geometry geometry(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1) {
  blit_geometry g;
  g.sx = std::min(sx0, sx1), g.sy = std::min(sy0, sy1);
  g.sw = std::abs(sx1 - sx0), g.sh = std::abs(sy1 - sy0);
  g.dx = std::min(dx0, dx1), g.dy = std::min(dy0, dy1);
  g.dw = std::abs(dx1 - dx0), g.dh = std::abs(dy1 - dy0);
  g.mirror_x = (sx1 < sx0) != (dx1 < dx0);
  g.mirror_y = (sy1 < sy0) != (dy1 < dy0);
  return g;
}

template <size_t Size>
void resample_row(GLint sw, GLint dw, const GLubyte *src, GLubyte *dst, bool mirror) {
  for (GLint k = 0; k < dw; k++) {
    // Widening 4 pixels to 8 picks 0, 0, 1, 1, 2, 2, 3, 3, and mirroring picks 3, 3, 2, 2, 1, 1,
    // 0, 0. The product is 64-bit so large sizes do not overflow, and since k < dw the index stays
    // below sw.
    const int64_t s = int64_t(k) * sw / dw;
    const int64_t i = mirror ? sw - s - 1 : s;
    memcpy(dst + size_t(k) * Size, src + size_t(i) * Size, Size);
  }
}

using resample_fn = void (*)(GLint sw, GLint dw, const GLubyte *src, GLubyte *dst, bool mirror);

void blit_nearest(gl_context *ctx, const blit_geometry &g, GLbitfield mask) {
  for (const blit_buffer &b : kBuffers) {
    if (!(mask & b.bit))
      continue;
    gl_renderbuffer_record *src, *dst;
    if (!buffers_of(ctx, b.bit, &src, &dst))
      continue;
    const GLuint bytes = component_bytes(src->DataType);
    if (!bytes) {
      _vorn_report_internal_problem(ctx, "unexpected buffer type (0x%x) in blit_nearest", src->DataType);
      continue;
    }
    const GLuint pixel = b.components * bytes;
    resample_fn resample;
    // One or four components of 1, 2 or 4 bytes give pixel sizes of 1, 2, 4, 8 or 16, so the
    // default case is exactly size 2.
    switch (pixel) {
    case 1: resample = resample_row<1>; break;
    case 4: resample = resample_row<4>; break;
    case 8: resample = resample_row<8>; break;
    case 16: resample = resample_row<16>; break;
    default: resample = resample_row<2>;
    }
    if (!layouts_match(b.bit, src, dst))
      continue;
    row_buffer src_row = alloc_row(ctx, size_t(g.sw), pixel);
    if (!src_row)
      continue;
    row_buffer dst_row = alloc_row(ctx, size_t(g.dw), pixel);
    if (!dst_row)
      continue;
    int64_t previous = -1;
    for (GLint i = 0; i < g.dh; i++) {
      const int64_t j = int64_t(i) * g.sh / g.dh;
      const int64_t row = (g.mirror_y ? g.sh - 1 - j : j) + g.sy;
      // When enlarging, neighbouring destination rows often share a source row, and the resampled
      // dst_row is reused. Two rows stretched to four need only two reads.
      if (row != previous) {
        src->ReadRow(ctx, src, GLuint(g.sw), g.sx, GLint(row), src_row.get());
        resample(g.sw, g.dw, src_row.get(), dst_row.get(), g.mirror_x);
        previous = row;
      }
      put_row(ctx, src, dst, GLuint(g.dw), g.dx, g.dy + i, dst_row.get());
    }
  }
}

// The two source samples of destination position i and the weight of the
// second; the last sample has no right neighbour.
float filter_taps(GLint i, GLint source_size, float step, bool mirror, int64_t *s0, int64_t *s1) {
  // With 4 source samples and 8 destination positions, step is 0.125 and position 3 lands at 1.5:
  // samples 1 and 2, weight 0.5. Position 7 lands at 3.5, where sample 4 does not exist, so both
  // taps are 3 and the weight stays 0.
  const float s = float(int64_t(i) * source_size) * step;
  int64_t a = int64_t(std::floor(s)), b = a;
  float weight = 0.0f;
  if (a + 1 < source_size)
    b = a + 1, weight = s - float(a);
  // Mirroring flips the two sample indices and keeps their order, so the weight still belongs to
  // the second one.
  if (mirror)
    a = source_size - 1 - a, b = source_size - 1 - b;
  *s0 = a, *s1 = b;
  return weight;
}

// Handles the colour buffer only, and only byte channels. Two source rows are cached and blended
// into one output row at a time.
void blit_bilinear_rows(gl_context *ctx, const blit_geometry &g) {
  gl_renderbuffer_record *src, *dst;
  if (!buffers_of(ctx, GL_COLOR_BUFFER_BIT, &src, &dst))
    return;
  const GLuint bytes = component_bytes(src->DataType);
  if (!bytes) {
    _vorn_report_internal_problem(ctx, "unexpected buffer type (0x%x) in blit_nearest", src->DataType);
    return;
  }
  const GLuint pixel = 4 * bytes;
  row_buffer rows[2] = {alloc_row(ctx, size_t(g.sw), pixel), nullptr};
  if (!rows[0])
    return;
  rows[1] = alloc_row(ctx, size_t(g.sw), pixel);
  if (!rows[1])
    return;
  row_buffer out = alloc_row(ctx, size_t(g.dw), pixel);
  if (!out)
    return;
  if (src->DataType != GL_UNSIGNED_BYTE) {
    _vorn_report_internal_problem(ctx, "Unsupported color channel type in sw blit");
    return;
  }
  if (!layouts_match(GL_COLOR_BUFFER_BIT, src, dst))
    return;
  int64_t held[2] = {-1, -1};  // source rows in rows[0] and rows[1]
  const float y_step = 1.0f / float(g.dh), x_step = 1.0f / float(g.dw);
  for (GLint i = 0; i < g.dh; i++) {
    int64_t y0, y1;
    const float b = filter_taps(i, g.sh, y_step, g.mirror_y, &y0, &y1);
    y0 += g.sy, y1 += g.sy;
    // Keep what the previous destination row already read.
    if (held[0] != y0) {
      // Moving from source rows 0 and 1 to rows 1 and 2, the old second row becomes the first by a
      // swap, and only row 2 is read.
      if (held[1] == y0) {
        std::swap(rows[0], rows[1]);
        std::swap(held[0], held[1]);
      } else {
        src->ReadRow(ctx, src, GLuint(g.sw), g.sx, GLint(y0), rows[0].get());
        held[0] = y0;
      }
    }
    // This must follow the update of rows[0], since the swap changes what held[1] stands for and
    // the copy takes its data from rows[0].
    if (held[1] != y1) {
      if (y1 == y0)
        memcpy(rows[1].get(), rows[0].get(), size_t(g.sw) * pixel);
      else
        src->ReadRow(ctx, src, GLuint(g.sw), g.sx, GLint(y1), rows[1].get());
      held[1] = y1;
    }
    // Fetched anew for each destination row, because a swap exchanges the buffers behind rows[0]
    // and rows[1].
    const GLubyte *top = rows[0].get(), *bottom = rows[1].get();
    GLubyte *d = out.get();
    for (GLint k = 0; k < g.dw; k++) {
      int64_t x0, x1;
      const float a = filter_taps(k, g.sw, x_step, g.mirror_x, &x0, &x1);
      for (int c = 0; c < 4; c++) {
        const float p00 = top[x0 * 4 + c], p10 = top[x1 * 4 + c];
        const float p01 = bottom[x0 * 4 + c], p11 = bottom[x1 * 4 + c];
        // Interpolates along x in both rows, then along y between them. Values 10 and 20 over 30
        // and 40 with both weights 0.5 give 15 and 35, then 25. The floor drops any fraction.
        const float t = p00 + a * (p10 - p00), u = p01 + a * (p11 - p01);
        d[k * 4 + c] = GLubyte(std::floor(t + b * (u - t)));
      }
    }
    put_row(ctx, src, dst, GLuint(g.dw), g.dx, g.dy + i, out.get());
  }
}

}  // namespace

void _swrast_blit_framebuffer(gl_context *ctx, GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0,
                              GLint dx1, GLint dy1, GLbitfield mask, GLenum filter) {
  // Without a draw buffer nothing is copied, not even depth or stencil.
  if (!ctx->DrawBuffer->DrawBufferCount)
    return;
  // The coordinates are passed by address, so everything below works with the clipped rectangles.
  if (!_vorn_clip_blit_rects(ctx, &sx0, &sy0, &sx1, &sy1, &dx0, &dy0, &dx1, &dy1))
    return;
  sw_rasterizer_context *sw = ctx->swrast_context;
  // The begin hook runs after the early returns, so it is matched by the end hook below.
  if (sw->span_begin_hook)
    sw->span_begin_hook(ctx);
  // The differences are signed and taken in 64 bits to avoid overflow. Rectangles reversed in the
  // same way pass this test but fail the ordering test below, and so go through geometry. Any
  // filter other than GL_NEAREST then copies colour alone and ignores the depth and stencil bits.
  const bool same_size = int64_t(sx1) - sx0 == int64_t(dx1) - dx0 && int64_t(sy1) - sy0 == int64_t(dy1) - dy0;
  if (same_size && sx0 < sx1 && sy0 < sy1 && dx0 < dx1 && dy0 < dy1)
    simple_blit(ctx, sx0, sy0, sx1, sy1, dx0, dy0, mask);
  else if (filter == GL_NEAREST)
    blit_nearest(ctx, geometry(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1), mask);
  else if (mask & GL_COLOR_BUFFER_BIT)
    blit_bilinear_rows(ctx, geometry(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1));
  if (sw->span_end_hook)
    sw->span_end_hook(ctx);
}

// Depth test, depth bounds and clamping of spans; depth clears and depth
// row reads. Buffers that can be addressed are tested in place.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "main/errors.h"
#include "main/formats.h"
#include "swrast/s_compare.h"
#include "swrast/swrast.h"

namespace {

// Row test: returns the number of live fragments that passed; with depth
// writes on, those store their z.
template <typename T>
GLuint depth_test_row(gl_context *ctx, GLuint n, T zbuf[], const GLuint z[], GLubyte live[], const char *where) {
  // Compares each live fragment with the stored depth beside it and clears live where it fails.
  // zbuf may be the buffer itself or a copy that the caller writes back.
  const bool write = ctx->Depth.Mask;
  const GLenum func = ctx->Depth.Func;
  if (func == GL_NEVER) {
    memset(live, 0, n);
    return 0;
  }
  // Nothing can fail or be stored, so the loop is skipped. The count returned is n, with fragments
  // that were dead beforehand included.
  if (func == GL_ALWAYS && !write)
    return n;
  GLuint passed = 0;
  const bool known = with_gl_compare(func, [&](auto cmp) {
    for (GLuint i = 0; i < n; i++) {
      if (!live[i])
        continue;
      // The fragment's depth is the left operand, as GL defines it: GL_LESS passes if the new
      // depth is smaller than the stored one.
      if (cmp(z[i], GLuint(zbuf[i]))) {
        if (write)
          zbuf[i] = T(z[i]);
        passed++;
      } else {
        live[i] = 0;
      }
    }
  });
  // For an unknown function no comparison runs. live stays as it was, and the count is 0.
  if (!known)
    _vorn_report_internal_problem(ctx, "Bad depth func in %s", where);
  return passed;
}

GLuint depth_test_span16(gl_context *ctx, GLuint n, GLushort zbuf[], const GLuint z[], GLubyte live[]) {
  return depth_test_row(ctx, n, zbuf, z, live, "depth_test_span16");
}

GLuint depth_test_span32(gl_context *ctx, GLuint n, GLuint zbuf[], const GLuint z[], GLubyte live[]) {
  return depth_test_row(ctx, n, zbuf, z, live, "depth_test_span32");
}

GLuint depth_test_any(gl_context *ctx, const gl_renderbuffer_record *rb, GLuint n, void *zbuf, const GLuint z[],
                      GLubyte live[]) {
  if (rb->DataType == GL_UNSIGNED_SHORT)
    return depth_test_span16(ctx, n, static_cast<GLushort *>(zbuf), z, live);
  return depth_test_span32(ctx, n, static_cast<GLuint *>(zbuf), z, live);
}

// Must agree with depth_test_any, which picks the element type by the same test.
GLuint depth_element_size(const gl_renderbuffer_record *rb) { return rb->DataType == GL_UNSIGNED_SHORT ? 2 : 4; }

// The integer part of a depth in buffer units, saturated: the float maximum
// of a 32-bit buffer rounds up to 2^32.
GLuint depth_units(double v) { return v >= 4294967295.0 ? 0xFFFFFFFFu : v <= 0.0 ? 0u : GLuint(v); }

// Rows of stored depths of either width.
struct depth_row {
  // Sized for the wider type and aligned for it, since the bytes are cast to GLuint or GLushort. A
  // row holds at most SW_MAX_SPAN fragments.
  alignas(4) unsigned char bytes[SW_MAX_SPAN * 4];
};

// The stored value of a fragment of an addressable buffer.
template <typename T>
T *depth_at(T *base, const gl_renderbuffer_record *rb, GLint x, GLint y) {
  // RowStride counts elements, not bytes, because it is added to a typed pointer. The product is
  // made in ptrdiff_t so that it cannot overflow an int.
  return base + ptrdiff_t(y) * rb->RowStride + x;
}

// Fragments with their own coordinates; returns the fragment count.
GLuint direct_depth_test_pixels(gl_context *ctx, sw_span *span) {
  gl_renderbuffer_record *rb = ctx->DrawBuffer->DepthRenderbuffer;
  sw_span_arrays *a = span->arrays;
  const GLuint n = span->end;
  void *base = rb->GetPointer(ctx, rb, 0, 0);
  // A null pointer for (0, 0) is the sign that the buffer cannot be addressed, which leads to the
  // read, test and write path below.
  if (base) {
    auto test = [&](auto *zbase) {
      using T = std::remove_pointer_t<decltype(zbase)>;
      const bool write = ctx->Depth.Mask;
      const bool known = with_gl_compare(ctx->Depth.Func, [&](auto cmp) {
        for (GLuint i = 0; i < n; i++) {
          if (!a->live[i])
            continue;
          // The depth is looked up one fragment at a time, so if two fragments fall on one pixel
          // the second is tested against what the first has stored.
          T *d = depth_at(zbase, rb, a->xs[i], a->ys[i]);
          if (cmp(a->zs[i], GLuint(*d))) {
            if (write)
              *d = T(a->zs[i]);
          } else {
            a->live[i] = 0;
          }
        }
      });
      if (!known)
        _vorn_report_internal_problem(ctx, "Bad depth func in direct_depth_test_pixels");
    };
    if (rb->DataType == GL_UNSIGNED_SHORT)
      test(static_cast<GLushort *>(base));
    else
      test(static_cast<GLuint *>(base));
    return n;
  }
  depth_row stored;
  // The stored depths are gathered first, tested as a row and scattered back. live, as the test
  // left it, is the write mask, so pixels of failed fragments are not written.
  _swrast_read_scattered_values(ctx, rb, n, a->xs, a->ys, stored.bytes, depth_element_size(rb));
  depth_test_any(ctx, rb, n, stored.bytes, a->zs, a->live);
  rb->WritePoints(ctx, rb, n, a->xs, a->ys, stored.bytes, a->live);
  return n;
}

}  // namespace

// For a horizontal run of fragments starting at (x, y). The run is not clipped here, so it must
// already lie inside the depth buffer.
GLuint _swrast_span_depth_test(gl_context *ctx, sw_span *span) {
  gl_renderbuffer_record *rb = ctx->DrawBuffer->DepthRenderbuffer;
  sw_span_arrays *a = span->arrays;
  const GLuint n = span->end;
  GLuint passed;
  if (rb->GetPointer(ctx, rb, 0, 0)) {
    passed = depth_test_any(ctx, rb, n, rb->GetPointer(ctx, rb, span->x, span->y), a->zs, a->live);
  } else {
    depth_row row;
    rb->ReadRow(ctx, rb, n, span->x, span->y, row.bytes);
    passed = depth_test_any(ctx, rb, n, row.bytes, a->zs, a->live);
    // The test has changed row only where a fragment passed with depth writes on. Other entries
    // still hold what was read.
    rb->WriteRow(ctx, rb, n, span->x, span->y, row.bytes, a->live);
  }
  // A count below n means that at least one fragment is dead, so later steps must look at live.
  if (passed < n)
    span->all_live = 0;
  return passed;
}

GLuint _swrast_depth_test_span(gl_context *ctx, sw_span *span) {
  if (span->array_flags & SW_XY)
    return direct_depth_test_pixels(ctx, span);
  return _swrast_span_depth_test(ctx, span);
}

// Tests the depth already stored in the buffer, not the fragment's own. Returns false when no live
// fragment is left, so the caller can drop the span.
bool _swrast_span_depth_bounds(gl_context *ctx, sw_span *span) {
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  gl_renderbuffer_record *rb = fb->DepthRenderbuffer;
  sw_span_arrays *a = span->arrays;
  const GLuint n = span->end;
  // The bounds are rounded to buffer units. With 16 bits, 0.25 gives 16383.75 + 0.5 = 16384.25, so
  // zmin is 16384. A stored depth equal to a bound passes.
  const GLuint zmin = depth_units(double(ctx->Depth.BoundsMin) * fb->DepthMaxFloat + 0.5);
  const GLuint zmax = depth_units(double(ctx->Depth.BoundsMax) * fb->DepthMaxFloat + 0.5);
  depth_row row;
  // Points at the local row or at the buffer itself. The values are only read, so no write back is
  // needed.
  const void *stored = row.bytes;
  if (span->array_flags & SW_XY)
    _swrast_read_scattered_values(ctx, rb, n, a->xs, a->ys, row.bytes, depth_element_size(rb));
  else if (const void *p = rb->GetPointer(ctx, rb, span->x, span->y))
    stored = p;
  else
    rb->ReadRow(ctx, rb, n, span->x, span->y, row.bytes);
  auto test = [&](const auto *z) {
    bool any = false;
    for (GLuint i = 0; i < n; i++) {
      if (!a->live[i])
        continue;
      if (GLuint(z[i]) < zmin || GLuint(z[i]) > zmax) {
        a->live[i] = 0;
        span->all_live = 0;
      } else {
        any = true;
      }
    }
    return any;
  };
  if (rb->DataType == GL_UNSIGNED_SHORT)
    return test(static_cast<const GLushort *>(stored));
  return test(static_cast<const GLuint *>(stored));
}

void _swrast_clamp_span_depths(gl_context *ctx, sw_span *span) {
  const float max = ctx->DrawBuffer->DepthMaxFloat;
  // Near may be larger than far for a reversed depth range. They are put in order below, because
  // std::clamp needs its lower bound first.
  const double near = ctx->Viewport.Near, far = ctx->Viewport.Far;
  // Unsigned: depths of a 32-bit buffer use the whole range.
  const GLuint lo = depth_units(std::min(near, far) * max + 0.5), hi = depth_units(std::max(near, far) * max + 0.5);
  GLuint *zs = span->arrays->zs;
  for (GLuint i = 0; i < span->end; i++)
    zs[i] = std::clamp(zs[i], lo, hi);
}

void _swrast_clear_depth_buffer(gl_context *ctx, gl_renderbuffer_record *rb) {
  // With depth writes off a clear leaves the depth buffer alone, as GL requires.
  if (!rb || !ctx->Depth.Mask)
    return;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  // Rounded, as a fragment's depth is.
  const GLuint value =
      ctx->Depth.Clear == 1.0 ? fb->DepthMaxValue : depth_units(double(fb->DepthMaxFloat) * ctx->Depth.Clear + 0.5);
  assert(rb->_BaseFormat == GL_DEPTH_COMPONENT);
  const GLint x = ctx->DrawBounds.XMin, y0 = ctx->DrawBounds.YMin;
  // Checked before the subtraction, since a negative size would turn into a huge unsigned one.
  if (ctx->DrawBounds.XMax <= x || ctx->DrawBounds.YMax <= y0)
    return;
  const GLuint width = GLuint(ctx->DrawBounds.XMax - x), height = GLuint(ctx->DrawBounds.YMax - y0);
  const bool shorts = rb->DataType == GL_UNSIGNED_SHORT;
  if (void *origin = rb->GetPointer(ctx, rb, 0, 0)) {
    auto *start = static_cast<GLubyte *>(rb->GetPointer(ctx, rb, x, y0));
    // True if the next row starts exactly one cleared width after this one. That can hold only if
    // the cleared area spans the full stride, so the block has no gaps.
    const bool contiguous =
        static_cast<GLubyte *>(rb->GetPointer(ctx, rb, 0, 1)) == static_cast<GLubyte *>(origin) + size_t(width) * 2;
    // memset repeats one byte, so both bytes of the value must be equal. 65535 is 0xFFFF and
    // qualifies; a clear to 0.5 gives 32768, or 0x8000, and goes row by row.
    if (shorts && (value & 0xFF) == ((value >> 8) & 0xFF) && contiguous) {
      memset(start, int(value & 0xFF), size_t(height) * width * 2);
      return;
    }
    for (GLuint j = 0; j < height; j++) {
      void *row = rb->GetPointer(ctx, rb, x, y0 + GLint(j));
      if (shorts)
        std::fill_n(static_cast<GLushort *>(row), width, GLushort(value));
      else
        std::fill_n(static_cast<GLuint *>(row), width, value);
    }
    return;
  }
  // FillRow reads one element through a pointer. A 16-bit buffer needs a real GLushort, since the
  // first two bytes of a GLuint are the low half only on little-endian machines.
  const GLushort value16 = GLushort(value);
  const void *mono;
  if (shorts)
    mono = &value16;
  else if (rb->DataType == GL_UNSIGNED_INT)
    mono = &value;
  else {
    _vorn_report_internal_problem(ctx, "bad depth renderbuffer DataType");
    return;
  }
  for (GLuint j = 0; j < height; j++)
    rb->FillRow(ctx, rb, width, x, y0 + GLint(j), mono, nullptr);
}

namespace {

// Reads a depth row: put(i, value) for every position inside the buffer;
// the caller has zeroed the rest. Nothing for a buffer whose type holds no
// depth.
template <typename Put>
void fetch_depth_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, Put put) {
  if (!rb)
    return;
  // Checked before reading, because the row buffers below exist just for these two types.
  if (rb->DataType != GL_UNSIGNED_INT && rb->DataType != GL_UNSIGNED_SHORT) {
    _vorn_report_internal_problem(ctx, "Invalid depth renderbuffer data type");
    return;
  }
  // Clips the request to the buffer width. For x = -3, count 10 and a width of 100, left is 0 and
  // right is 7, so 7 values are read and put at positions 3 to 9.
  const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(int64_t(x) + count, rb->Width);
  if (y < 0 || int64_t(y) >= int64_t(rb->Height) || right <= left)
    return;
  const GLuint n = GLuint(right - left), skip = GLuint(left - x);
  // Long rows are read in pieces, so that the two stack buffers keep a fixed size.
  for (GLuint done = 0; done < n; done += SW_MAX_SPAN) {
    const GLuint m = std::min(n - done, SW_MAX_SPAN);
    GLuint row[SW_MAX_SPAN];
    GLushort row16[SW_MAX_SPAN];
    const bool shorts = rb->DataType == GL_UNSIGNED_SHORT;
    rb->ReadRow(ctx, rb, m, GLint(left + done), y, shorts ? static_cast<void *>(row16) : row);
    for (GLuint i = 0; i < m; i++)
      put(skip + done + i, shorts ? GLuint(row16[i]) : row[i]);
  }
}

}  // namespace

void _swrast_fetch_depth_row_float(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                                   float values[]) {
  // The scale belongs to the framebuffer being read. The draw buffer stands in when there is no
  // read buffer.
  const gl_framebuffer_record *fb = ctx->ReadBuffer ? ctx->ReadBuffer : ctx->DrawBuffer;
  const float scale = 1.0f / fb->DepthMaxFloat;
  // Zeroed first because fetch_depth_row skips positions outside the buffer, or the whole row if
  // it cannot be read.
  std::fill_n(values, count, 0.0f);
  fetch_depth_row(ctx, rb, count, x, y, [&](GLuint i, GLuint v) { values[i] = float(v) * scale; });
}

void _swrast_fetch_depth_row_uint(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                                  GLuint values[]) {
  std::fill_n(values, count, 0u);
  // fetch_depth_row has this test too, but rb is already used for its type and format before that
  // call.
  if (!rb)
    return;
  const bool shorts = rb->DataType == GL_UNSIGNED_SHORT;
  // The lower limit of 1 keeps the shifts below 32, where they are defined, and the upper one
  // keeps 16 - bits from going negative.
  const GLint bits = std::clamp(_vorn_get_format_bits(gl_texel_format(rb->Format), GL_DEPTH_BITS), 1, shorts ? 16 : 32);
  fetch_depth_row(ctx, rb, count, x, y, [&](GLuint i, GLuint v) {
    if (shorts)
      values[i] = bits == 16 ? v | v << 16 : v << (32 - bits) | v << (16 - bits);
    else
      values[i] = bits < 32 ? v << (32 - bits) : v;
  });
}

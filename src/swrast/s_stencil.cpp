// Stencil test and operations over spans, stencil clears and stencil row
// access. Stored values are reached through an accessor, so one loop serves
// arrays read from a buffer and addressable buffers alike.
#include <algorithm>
#include <cstring>

#include "main/errors.h"
#include "swrast/s_compare.h"
#include "swrast/swrast.h"

namespace {

GLuint stencil_max(const gl_context *ctx) {
  // The clamp bounds the result to a byte: 8 bits give 255, 4 bits give 15, and a buffer without
  // stencil bits gives 0.
  const GLint bits = std::clamp(ctx->DrawBuffer->Visual.stencilBits, 0, 8);
  return (1u << bits) - 1;
}

// Applies op to the selected values that at(i) reaches, through the face's
// write mask; false for a value that is no stencil operation.
template <typename At>
bool apply_op(const gl_context *ctx, GLenum op, GLuint face, GLuint n, const GLubyte sel[], At at) {
  const gl_stencil_state &st = ctx->Stencil;
  const GLubyte ref = GLubyte(st.Ref[face]);
  const GLubyte wmask = GLubyte(st.WriteMask[face]);
  const GLuint max = stencil_max(ctx);
  // Each writing case hands run a function from old value to new, so selection and write masking
  // are handled in one loop.
  auto run = [&](auto new_value) {
    for (GLuint i = 0; i < n; i++) {
      if (!sel[i])
        continue;
      GLubyte &s = at(i);
      const GLubyte v = new_value(s);
      // Bits outside the write mask keep their stored state. With s 0x5A, v 0xFF and wmask 0x0F
      // the result is 0x0F | 0x50 = 0x5F. A full mask needs no merge.
      s = wmask == 0xFF ? v : GLubyte((v & wmask) | (s & ~wmask));
    }
  };
  switch (op) {
  case GL_KEEP: break;
  case GL_ZERO: run([](GLubyte) { return GLubyte(0); }); break;
  case GL_REPLACE: run([&](GLubyte) { return ref; }); break;
  // Saturates at the largest value of the buffer's bit depth, so with 4 bits a stored 15 stays 15.
  case GL_INCR: run([&](GLubyte s) { return GLubyte(s < max ? s + 1 : s); }); break;
  case GL_DECR: run([](GLubyte s) { return GLubyte(s > 0 ? s - 1 : s); }); break;
  // The wrap comes from the conversion back to GLubyte: 255 + 1 becomes 0, and in the next case 0
  // - 1 becomes 255.
  case GL_INCR_WRAP: run([](GLubyte s) { return GLubyte(s + 1); }); break;
  case GL_DECR_WRAP: run([](GLubyte s) { return GLubyte(s - 1); }); break;
  case GL_INVERT: run([](GLubyte s) { return GLubyte(~s); }); break;
  default: return false;
  }
  return true;
}

// The stencil function over the live fragments: failing ones die and are
// marked in fail. False for a value that is no function.
template <typename At>
bool stencil_test(const gl_context *ctx, GLuint face, GLuint n, At at, GLubyte live[], GLubyte fail[]) {
  const gl_stencil_state &st = ctx->Stencil;
  const GLuint vmask = st.ValueMask[face] & 0xFF;
  // Reference and stored value both pass through the value mask, so bits outside it cannot affect
  // the outcome. With mask 0x0F a reference of 0x13 equals a stored 0x23.
  const GLuint ref = GLuint(st.Ref[face]) & vmask;
  // The loop below only sets entries, so they must start at zero. Fragments already dead on entry
  // stay zero and get no fail operation.
  memset(fail, 0, n);
  // The reference is the left operand, as GL defines it: under GL_LESS a reference of 2 passes
  // against a stored 5.
  return with_gl_compare(st.Function[face], [&](auto cmp) {
    for (GLuint i = 0; i < n; i++)
      if (live[i] && !cmp(ref, GLuint(at(i)) & vmask)) {
        live[i] = 0;
        fail[i] = 1;
      }
  });
}

void apply_stencil_op(gl_context *ctx, GLenum op, GLuint face, GLuint n, GLubyte stencil[], const GLubyte sel[]) {
  if (!apply_op(ctx, op, face, n, sel, [&](GLuint i) -> GLubyte & { return stencil[i]; }))
    _vorn_report_internal_problem(ctx, "Bad stencil op in apply_stencil_op");
}

// The stored value of a fragment of an addressable stencil buffer.
auto pixel_at(gl_renderbuffer_record *rb, GLubyte *base, const GLint xs[], const GLint ys[]) {
  // The row offset is formed in ptrdiff_t, so a large y times the stride is not limited to int
  // range on 64-bit platforms. The lambda copies the pointers xs and ys, not the arrays, which
  // must outlive it.
  return [=](GLuint i) -> GLubyte & { return base[ptrdiff_t(ys[i]) * rb->RowStride + xs[i]]; };
}

void apply_stencil_op_to_pixels(gl_context *ctx, GLuint n, const GLint xs[], const GLint ys[], GLenum op, GLuint face,
                                const GLubyte sel[]) {
  gl_renderbuffer_record *rb = ctx->DrawBuffer->StencilRenderbuffer;
  // This needs an addressable buffer; gl_stencil_pixels calls it only after the same request
  // returned a non-null base.
  auto *base = static_cast<GLubyte *>(rb->GetPointer(ctx, rb, 0, 0));
  if (!apply_op(ctx, op, face, n, sel, pixel_at(rb, base, xs, ys)))
    _vorn_report_internal_problem(ctx, "Bad stencilop in apply_stencil_op_to_pixels");
}

// Returns false only for GL_NEVER (or a function that is none).
bool gl_stencil_span(gl_context *ctx, GLuint face, GLuint n, GLubyte stencil[], GLubyte live[]) {
  // The fixed size means n must not exceed SW_MAX_SPAN.
  GLubyte fail[SW_MAX_SPAN];
  if (!stencil_test(
          ctx, face, n, [&](GLuint i) { return stencil[i]; }, live, fail)) {
    _vorn_report_internal_problem(ctx, "Bad stencil func in gl_stencil_span");
    return false;
  }
  // The selection is fail, not live, because the test has already cleared the failing fragments
  // from live.
  if (ctx->Stencil.FailFunc[face] != GL_KEEP)
    apply_stencil_op(ctx, ctx->Stencil.FailFunc[face], face, n, stencil, fail);
  // Under GL_NEVER nothing survives, so callers skip the depth stage. Other functions return true
  // even if every fragment failed.
  return ctx->Stencil.Function[face] != GL_NEVER;
}

bool depth_test_in_effect(const gl_context *ctx) { return ctx->Depth.Test && ctx->DrawBuffer->DepthRenderbuffer; }

// The depth test after the stencil test, then the depth-fail and depth-pass
// operations; apply(op, selection) applies an operation.
template <typename Apply>
void depth_then_stencil_ops(gl_context *ctx, sw_span *span, GLuint face, GLuint (*depth_test)(gl_context *, sw_span *),
                            Apply apply) {
  const gl_stencil_state &st = ctx->Stencil;
  GLubyte *live = span->arrays->live;
  const GLuint n = span->end;
  // Without a depth test, each fragment that survived the stencil test counts as a depth pass.
  if (!depth_test_in_effect(ctx)) {
    if (st.ZPassFunc[face] != GL_KEEP)
      apply(st.ZPassFunc[face], live);
    return;
  }
  GLubyte kept[SW_MAX_SPAN];
  // The depth test updates live in place, so the stencil survivors are saved first to tell depth
  // failures from stencil failures.
  memcpy(kept, live, n);
  depth_test(ctx, span);
  GLubyte pass[SW_MAX_SPAN], fail[SW_MAX_SPAN];
  for (GLuint i = 0; i < n; i++) {
    // With kept 1,1,0 and live 1,0,0 after the depth test, pass is 1,0,0 and fail is 0,1,0. The
    // third fragment failed earlier and is in neither set, so it gets no second operation.
    pass[i] = kept[i] && live[i];
    fail[i] = kept[i] && !live[i];
  }
  if (st.ZFailFunc[face] != GL_KEEP)
    apply(st.ZFailFunc[face], fail);
  if (st.ZPassFunc[face] != GL_KEEP)
    apply(st.ZPassFunc[face], pass);
}

// Fragments with their own coordinates.
bool gl_stencil_pixels(gl_context *ctx, sw_span *span, GLuint face) {
  gl_renderbuffer_record *rb = ctx->DrawBuffer->StencilRenderbuffer;
  sw_span_arrays *a = span->arrays;
  const GLuint n = span->end;
  // A non-null pointer to the origin means the buffer can be updated in place, with no read or
  // write-back.
  if (auto *base = static_cast<GLubyte *>(rb->GetPointer(ctx, rb, 0, 0))) {
    GLubyte fail[SW_MAX_SPAN];
    if (!stencil_test(ctx, face, n, pixel_at(rb, base, a->xs, a->ys), a->live, fail)) {
      _vorn_report_internal_problem(ctx, "Bad stencil func in gl_stencil_pixels");
      return false;
    }
    const GLenum fail_op = ctx->Stencil.FailFunc[face];
    if (fail_op != GL_KEEP)
      apply_stencil_op_to_pixels(ctx, n, a->xs, a->ys, fail_op, face, fail);
    // The fail operation has to run before this return, since GL_NEVER still updates the stencil
    // buffer.
    if (ctx->Stencil.Function[face] == GL_NEVER)
      return false;
    depth_then_stencil_ops(ctx, span, face, _swrast_depth_test_span, [&](GLenum op, const GLubyte *sel) {
      apply_stencil_op_to_pixels(ctx, n, a->xs, a->ys, op, face, sel);
    });
    return true;
  }
  GLubyte kept[SW_MAX_SPAN], stencil[SW_MAX_SPAN];
  memcpy(kept, a->live, n);
  // Without direct access the values are gathered into a packed array, where entry i belongs to
  // fragment i, and the span routines work on that copy.
  _swrast_read_scattered_values(ctx, rb, n, a->xs, a->ys, stencil, 1);
  // A false result does not return here, because the fail operation may have changed the copy and
  // it must still be written.
  const bool pass = gl_stencil_span(ctx, face, n, stencil, a->live);
  if (pass)
    depth_then_stencil_ops(ctx, span, face, _swrast_depth_test_span,
                           [&](GLenum op, const GLubyte *sel) { apply_stencil_op(ctx, op, face, n, stencil, sel); });
  // Under the live array from before the test, so that fail updates land too.
  rb->WritePoints(ctx, rb, n, a->xs, a->ys, stencil, kept);
  return pass;
}

}  // namespace

bool _swrast_span_stencil_test(gl_context *ctx, sw_span *span, GLuint face) {
  gl_renderbuffer_record *rb = ctx->DrawBuffer->StencilRenderbuffer;
  const GLuint n = span->end;
  GLubyte row[SW_MAX_SPAN];
  GLubyte *stencil = row;
  // The origin serves as a probe for addressability; the second call then gets the address of the
  // span's first pixel.
  if (rb->GetPointer(ctx, rb, 0, 0))
    stencil = static_cast<GLubyte *>(rb->GetPointer(ctx, rb, span->x, span->y));
  else
    rb->ReadRow(ctx, rb, n, span->x, span->y, row);
  // This does nothing when stencil points into the buffer itself, as the operations have then
  // already changed it.
  auto write_back = [&] {
    if (stencil == row)
      rb->WriteRow(ctx, rb, n, span->x, span->y, row, nullptr);
  };
  // The tests below may clear entries of live, so the span can no longer claim that all its
  // fragments are live.
  span->all_live = 0;
  if (!gl_stencil_span(ctx, face, n, stencil, span->arrays->live)) {
    // The fail operation may have altered the local row even though no fragment goes on.
    write_back();
    return false;
  }
  depth_then_stencil_ops(ctx, span, face, _swrast_span_depth_test,
                         [&](GLenum op, const GLubyte *sel) { apply_stencil_op(ctx, op, face, n, stencil, sel); });
  write_back();
  return true;
}

bool _swrast_stencil_and_depth_span(gl_context *ctx, sw_span *span) {
  // The face index selects the function, reference, masks and operations used throughout;
  // front-facing spans use entry 0.
  const GLuint face = span->back_facing ? ctx->Stencil.BackFace : 0;
  if (span->array_flags & SW_XY)
    return gl_stencil_pixels(ctx, span, face);
  return _swrast_span_stencil_test(ctx, span, face);
}

void _swrast_fetch_stencil_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                               GLubyte values[]) {
  _swrast_read_clipped_row(ctx, rb, count, x, y, values, 1);
}

void _swrast_put_stencil_row_masked(gl_context *ctx, GLuint count, GLint x, GLint y, const GLubyte values[]) {
  gl_renderbuffer_record *rb = ctx->DrawBuffer->StencilRenderbuffer;
  if (!rb)
    return;
  const GLuint max = stencil_max(ctx);
  const GLubyte mask = GLubyte(ctx->Stencil.WriteMask[0]);
  // The work goes in pieces because the merge buffers hold SW_MAX_SPAN values.
  for (GLuint done = 0; done < count; done += SW_MAX_SPAN) {
    const GLuint n = std::min(count - done, SW_MAX_SPAN);
    const GLint px = GLint(int64_t(x) + done);
    // The sum is taken in 64 bits so that passing the GLint range is detected. Later pieces lie
    // further right, so the whole loop can end.
    if (int64_t(x) + done > INT32_MAX)
      return;
    // When the write mask covers each bit the buffer has, old contents do not matter and the read
    // is skipped. With 4 bits, masks 0x0F and 0xFF both qualify.
    if ((mask & max) == max) {
      _swrast_write_clipped_row(ctx, rb, n, px, y, values + done, 1);
      continue;
    }
    GLubyte merged[SW_MAX_SPAN];
    memcpy(merged, values + done, n);
    GLubyte old[SW_MAX_SPAN];
    // The old row supplies the protected bits: mask 0x0F, new value 0xAB and old value 0x5C give
    // 0x0B | 0x50 = 0x5B.
    _swrast_read_clipped_row(ctx, rb, n, px, y, old, 1);
    // Positions outside the buffer are never written, so their old value is moot.
    for (GLuint i = 0; i < n; i++)
      merged[i] = GLubyte((merged[i] & mask) | (old[i] & ~mask));
    _swrast_write_clipped_row(ctx, rb, n, px, y, merged, 1);
  }
}

void _swrast_stencil_clear(gl_context *ctx, gl_renderbuffer_record *rb) {
  const GLuint mask = ctx->Stencil.WriteMask[0] & 0xFF;
  if (!rb || !mask)
    return;
  const GLuint max = stencil_max(ctx);
  // Masking the clear value here lets the merge below combine it with a plain OR.
  const GLubyte value = GLubyte(GLuint(ctx->Stencil.Clear) & mask);
  const GLint x = ctx->DrawBounds.XMin, y0 = ctx->DrawBounds.YMin;
  // Empty bounds must leave before the subtraction, whose negative result would turn into a huge
  // unsigned size.
  if (ctx->DrawBounds.XMax <= x || ctx->DrawBounds.YMax <= y0)
    return;
  const GLuint width = GLuint(ctx->DrawBounds.XMax - x), height = GLuint(ctx->DrawBounds.YMax - y0);
  const bool shorts = rb->DataType == GL_UNSIGNED_SHORT;
  const bool direct = rb->GetPointer(ctx, rb, 0, 0);
  if ((mask & max) == max) {
    // Rows adjoin in memory only if the stride equals the cleared width; then one memset covers
    // the rectangle.
    if (direct && !shorts && rb->RowStride == GLint(width)) {
      memset(rb->GetPointer(ctx, rb, x, y0), value, size_t(width) * height);
      return;
    }
    // A 16-bit copy lets FillRow read a whole GLushort through its untyped pointer.
    const GLushort value16 = value;
    for (GLuint j = 0; j < height; j++) {
      const GLint y = y0 + GLint(j);
      if (!direct)
        rb->FillRow(ctx, rb, width, x, y, shorts ? static_cast<const void *>(&value16) : &value, nullptr);
      else if (shorts)
        std::fill_n(static_cast<GLushort *>(rb->GetPointer(ctx, rb, x, y)), width, value16);
      else
        memset(rb->GetPointer(ctx, rb, x, y), value, width);
    }
    return;
  }
  // Generic over the element type so that 8-bit and 16-bit rows share it. Clear value 0xFF under
  // mask 0x0F gives value 0x0F, and a stored 0x32 becomes 0x0F | 0x30 = 0x3F.
  auto merge = [&](auto *row, GLuint n) {
    for (GLuint i = 0; i < n; i++)
      row[i] = decltype(+row[0])(value | (row[i] & ~mask));
  };
  for (GLuint j = 0; j < height; j++) {
    const GLint y = y0 + GLint(j);
    if (direct) {
      void *p = rb->GetPointer(ctx, rb, x, y);
      if (shorts)
        merge(static_cast<GLushort *>(p), width);
      else
        merge(static_cast<GLubyte *>(p), width);
      continue;
    }
    for (GLuint done = 0; done < width; done += SW_MAX_SPAN) {
      const GLuint n = std::min(width - done, SW_MAX_SPAN);
      GLubyte row8[SW_MAX_SPAN];
      GLushort row16[SW_MAX_SPAN];
      // ReadRow and WriteRow take an untyped pointer, so the buffer chosen must match the
      // renderbuffer's data type.
      void *row = shorts ? static_cast<void *>(row16) : row8;
      rb->ReadRow(ctx, rb, n, x + GLint(done), y, row);
      if (shorts)
        merge(row16, n);
      else
        merge(row8, n);
      rb->WriteRow(ctx, rb, n, x + GLint(done), y, row, nullptr);
    }
  }
}

// The accumulation buffer: signed 16-bit RGBA channels where 32767 is 1.0.
// While an application only clears to zero, loads and accumulates with one
// weight, the buffer holds plain sums of 8-bit colours (unsigned 16-bit)
// and the weight is kept apart as the integer scaler, so no precision is
// lost to scaling. Results beyond [-1, 1] saturate: GL leaves them
// undefined, and a wrapped sum would turn 1.3 into -0.7.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "main/errors.h"
#include "main/image.h"
#include "swrast/swrast.h"

namespace {

// 32767 / 255 as two slightly different floats: one for rescaling, one for
// GL_ACCUM and GL_LOAD; and 255 / 32767 for GL_RETURN.
const float kRescale = std::bit_cast<float>(0x43007F7Fu);
const float kAccumScale = std::bit_cast<float>(0x43007F80u);
constexpr float kReturnScale = 0.00778222f;

constexpr int kOne = 32767;

// Truncated toward zero and saturated to [-1, 1]; NaN gives 0.
GLshort to_i16(float v) {
  if (!(v == v))
    return 0;
  return GLshort(std::clamp(std::trunc(double(v)), double(-kOne), double(kOne)));
}

GLshort saturated_add(GLshort a, GLshort b) { return GLshort(std::clamp(int(a) + int(b), -kOne, kOne)); }

// An integer-mode sum, unsigned: 257 additions of 255 fit.
GLuint integer_sum(GLshort v) { return GLushort(v); }
GLshort integer_add(GLshort sum, GLubyte c) { return GLshort(GLushort(std::min(integer_sum(sum) + c, 65535u))); }

gl_renderbuffer_record *accum_rb(gl_context *ctx) { return ctx->DrawBuffer->Attachment[BUFFER_ACCUM].Renderbuffer; }

bool signed16(const gl_renderbuffer_record *rb) {
  return rb->DataType == GL_SHORT || rb->DataType == GL_UNSIGNED_SHORT;
}

// Calls fn(x, y, n, channels) for each row piece of at most one span of the
// rectangle; channels are the accumulation values, written back after fn
// when the buffer has no direct address.
template <typename Fn>
void for_each_row(gl_context *ctx, gl_renderbuffer_record *rb, GLint x, GLint y, GLint width, GLint height, Fn fn) {
  alignas(16) static thread_local GLshort tmp[SW_MAX_SPAN * 4];
  const bool direct = rb->GetPointer(ctx, rb, 0, 0) != nullptr;
  for (GLint row = y; row < y + height; row++)
    for (GLint x0 = x; x0 < x + width; x0 += GLint(SW_MAX_SPAN)) {
      const GLuint n = GLuint(std::min<int64_t>(int64_t(x) + width - x0, SW_MAX_SPAN));
      if (direct) {
        fn(x0, row, n, static_cast<GLshort *>(rb->GetPointer(ctx, rb, x0, row)));
      } else {
        rb->ReadRow(ctx, rb, n, x0, row, tmp);
        fn(x0, row, n, tmp);
        rb->WriteRow(ctx, rb, n, x0, row, tmp, nullptr);
      }
    }
}

struct region {
  GLint x, y, width, height;
};

region draw_region(const gl_draw_bounds &b) {
  return {b.XMin, b.YMin, std::max(b.XMax - b.XMin, 0), std::max(b.YMax - b.YMin, 0)};
}

void rescale_accum(gl_context *ctx) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  gl_renderbuffer_record *rb = accum_rb(ctx);
  const float s = sw->_IntegerAccumScaler * kRescale;
  for_each_row(ctx, rb, 0, 0, GLint(rb->Width), GLint(rb->Height), [&](GLint, GLint, GLuint n, GLshort *acc) {
    for (GLuint i = 0; i < n * 4; i++)
      acc[i] = to_i16(float(integer_sum(acc[i])) * s);
  });
  sw->_IntegerAccumMode = 0;
}

void accum_add(gl_context *ctx, const region &r, float value) {
  if (ctx->swrast_context->_IntegerAccumMode)
    rescale_accum(ctx);
  gl_renderbuffer_record *rb = accum_rb(ctx);
  if (!signed16(rb))
    return;
  const GLshort addend = to_i16(value * 32767.0f);
  for_each_row(ctx, rb, r.x, r.y, r.width, r.height, [&](GLint, GLint, GLuint n, GLshort *acc) {
    for (GLuint i = 0; i < n * 4; i++)
      acc[i] = saturated_add(acc[i], addend);
  });
}

void accum_mult(gl_context *ctx, const region &r, float value) {
  if (ctx->swrast_context->_IntegerAccumMode)
    rescale_accum(ctx);
  gl_renderbuffer_record *rb = accum_rb(ctx);
  if (!signed16(rb))
    return;
  for_each_row(ctx, rb, r.x, r.y, r.width, r.height, [&](GLint, GLint, GLuint n, GLshort *acc) {
    for (GLuint i = 0; i < n * 4; i++)
      acc[i] = to_i16(float(acc[i]) * value);
  });
}

// GL_ACCUM (load = false) and GL_LOAD: the read buffer's colours as bytes,
// added to or stored in the accumulation buffer.
void accum_from_colors(gl_context *ctx, const region &r, float value, bool load) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  gl_renderbuffer_record *src = ctx->ReadBuffer ? ctx->ReadBuffer->ReadRenderbuffer : nullptr;
  if (!src)
    return;
  const bool weight = value > 0.0f && value <= 1.0f;
  if (load) {
    sw->_IntegerAccumMode = weight;
    sw->_IntegerAccumScaler = weight ? value : 0.0f;
  } else {
    if (sw->_IntegerAccumScaler == 0.0f && weight)
      sw->_IntegerAccumScaler = value;
    if (sw->_IntegerAccumMode && value != sw->_IntegerAccumScaler)
      rescale_accum(ctx);
  }
  gl_renderbuffer_record *rb = accum_rb(ctx);
  if (!signed16(rb))
    return;
  const bool integer = sw->_IntegerAccumMode;
  alignas(16) static thread_local GLubyte colors[SW_MAX_SPAN * 4];
  for_each_row(ctx, rb, r.x, r.y, r.width, r.height, [&](GLint x, GLint y, GLuint n, GLshort *acc) {
    _swrast_read_rgba_row(ctx, src, n, x, y, GL_UNSIGNED_BYTE, colors);
    for (GLuint i = 0; i < n * 4; i++) {
      if (integer) {
        acc[i] = load ? GLshort(colors[i]) : integer_add(acc[i], colors[i]);
      } else {
        const GLshort c = to_i16(float(colors[i]) * value * kAccumScale);
        acc[i] = load ? c : saturated_add(acc[i], c);
      }
    }
  });
}

// Entry i of the integer-return table is i x scaler as a byte, for the
// sums whose result stays below 256.
struct return_table {
  float scaler = 0.0f;
  GLuint size = 0;
  GLubyte entries[65536];
};

const return_table &integer_return_table(float scaler) {
  // One table per thread: a context draws on one thread at a time, and
  // contexts on other threads never see a half-built table.
  static thread_local return_table table;
  if (table.scaler != scaler || !table.size) {
    table.scaler = scaler;
    table.size = GLuint(std::min(std::trunc(256.0 / double(scaler)), 65536.0));
    for (GLuint i = 0; i < table.size; i++)
      table.entries[i] = GLubyte(std::min(std::lround(i * scaler), 255L));
  }
  return table;
}

bool mask_all_on(const uint8_t mask[4]) { return mask[0] && mask[1] && mask[2] && mask[3]; }

void accum_return(gl_context *ctx, const region &r, float value) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  if (sw->_IntegerAccumMode && value != 1.0f)
    rescale_accum(ctx);
  gl_renderbuffer_record *rb = accum_rb(ctx);
  if (!signed16(rb))
    return;
  const bool integer = sw->_IntegerAccumMode && sw->_IntegerAccumScaler > 0.0f;
  const return_table *table = integer ? &integer_return_table(sw->_IntegerAccumScaler) : nullptr;
  const float scale = value * kReturnScale;
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  sw_span_arrays *a = sw->span_arrays;
  const GLenum saved_type = a->color_type;
  void *const saved_color = a->color;
  GLubyte *const out = &a->color8[0][0];
  for_each_row(ctx, rb, r.x, r.y, r.width, r.height, [&](GLint x, GLint y, GLuint n, GLshort *acc) {
    for (GLuint i = 0; i < n * 4; i++) {
      if (table) {
        const GLuint v = integer_sum(acc[i]);
        out[i] = v < table->size ? table->entries[v] : 255;
      } else {
        out[i] = GLubyte(std::clamp(std::lround(float(acc[i]) * scale), 0L, 255L));
      }
    }
    sw_span span{};
    span.x = x;
    span.y = y;
    span.end = n;
    span.prim = GL_BITMAP;
    span.array_flags = SW_RGBA;
    span.arrays = a;
    for (GLuint b = 0; b < fb->DrawBufferCount && b < MAX_DRAW_BUFFERS; b++) {
      gl_renderbuffer_record *dst = fb->DrawRenderbuffers[b];
      if (!dst)
        continue;
      a->color_type = GL_UNSIGNED_BYTE;
      a->color = a->color8;
      // Buffers of wider channels get the bytes converted, not reinterpreted.
      if (dst->DataType != GL_UNSIGNED_BYTE) {
        void *wide = _swrast_span_color_array(a, dst->DataType);
        _vorn_convert_colors(GL_UNSIGNED_BYTE, a->color8, dst->DataType, wide, n, nullptr);
        a->color_type = dst->DataType;
        a->color = wide;
      }
      if (!mask_all_on(ctx->Color.ColorMask[b]))
        _swrast_apply_color_mask(ctx, dst, &span, b);
      dst->WriteRow(ctx, dst, n, x, y, a->color, nullptr);
    }
  });
  a->color_type = saved_type;
  a->color = saved_color;
}

}  // namespace

void _swrast_clear_accum_buffer(gl_context *ctx, gl_renderbuffer_record *rb) {
  if (!rb || !rb->Width || !rb->Height || !signed16(rb))
    return;
  sw_rasterizer_context *sw = ctx->swrast_context;
  const float *c = ctx->Accum.ClearColor;
  const GLshort value[4] = {to_i16(c[0] * 32767.0f), to_i16(c[1] * 32767.0f), to_i16(c[2] * 32767.0f),
                            to_i16(c[3] * 32767.0f)};
  const region r = draw_region(ctx->DrawBounds);
  if (r.width > 0)
    for (GLint y = r.y; y < r.y + r.height; y++)
      rb->FillRow(ctx, rb, GLuint(r.width), r.x, y, value, nullptr);
  const bool zero = c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 0.0f;
  sw->_IntegerAccumMode = zero;
  sw->_IntegerAccumScaler = 0.0f;
}

void _swrast_Accum(gl_context *ctx, GLenum op, GLfloat value) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  if (sw->dirty_bits)
    _swrast_refresh_derived_state(ctx);
  if (!accum_rb(ctx)) {
    _vorn_report_warning(ctx, "Calling glAccum() without an accumulation buffer");
    return;
  }
  if (sw->span_begin_hook)
    sw->span_begin_hook(ctx);
  const region r = draw_region(ctx->DrawBounds);
  switch (op) {
  case GL_ACCUM:
    if (value != 0.0f)
      accum_from_colors(ctx, r, value, false);
    break;
  case GL_LOAD: accum_from_colors(ctx, r, value, true); break;
  case GL_RETURN: accum_return(ctx, r, value); break;
  case GL_MULT:
    if (value != 1.0f)
      accum_mult(ctx, r, value);
    break;
  case GL_ADD:
    if (value != 0.0f)
      accum_add(ctx, r, value);
    break;
  default: _vorn_report_internal_problem(ctx, "invalid mode in _swrast_Accum()");
  }
  if (sw->span_end_hook)
    sw->span_end_hook(ctx);
}

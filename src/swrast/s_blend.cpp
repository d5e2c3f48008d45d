// Blending: integer fast paths for the common modes and a float path for
// every other equation and factor.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "util/imports.h"
#include "swrast/swrast.h"
#include "util/imports.h"

namespace {

// Calls f(src, dst, full) with the colour arrays typed by the channel type;
// full is the value of a channel at full intensity.
template <typename F>
void with_typed_colors(GLenum type, void *src, const void *dst, F f) {
  // Both arrays are cast to the same type, so source and destination must already share one layout
  // of four channels per fragment.
  switch (type) {
  case GL_UNSIGNED_BYTE: f(static_cast<GLubyte(*)[4]>(src), static_cast<const GLubyte(*)[4]>(dst), GLubyte(255)); break;
  case GL_UNSIGNED_SHORT:
    f(static_cast<GLushort(*)[4]>(src), static_cast<const GLushort(*)[4]>(dst), GLushort(65535));
    break;
  // Any type other than the two integer ones is read as float, with 1.0 as full intensity.
  default: f(static_cast<float(*)[4]>(src), static_cast<const float(*)[4]>(dst), 1.0f);
  }
}

// Every channel of every live fragment: s = op(s, d). Dead fragments keep
// their value by selection rather than a branch, so the loop vectorises.
template <typename Op>
void per_channel(GLuint n, const GLubyte live[], void *src, const void *dst, GLenum type, Op op) {
  // The lambda is compiled once per channel type. Taking full by value makes decltype(full) the
  // plain channel type, which the ops use to choose their arithmetic.
  with_typed_colors(type, src, dst, [&](auto *src_rgba, const auto *dst_rgba, auto full) {
    // Byte arrays could alias one another as far as the compiler knows.
    auto *__restrict s = src_rgba;
    const auto *__restrict d = dst_rgba;
    // The restrict qualifiers promise that the three arrays do not overlap. A caller passing the
    // same memory as source and destination would break that promise.
    const GLubyte *__restrict alive = live;
    for (GLuint i = 0; i < n; i++)
      for (int c = 0; c < 4; c++) {
        // The op runs for dead fragments too, so it must be well defined for whatever values they
        // hold. The cast narrows results that integer promotion has widened.
        const auto r = decltype(full)(op(s[i][c], d[i][c], full));
        s[i][c] = alive[i] ? r : s[i][c];
      }
  });
}

// Transparency: result = source alpha x source + (1 - source alpha) x destination.
template <typename T, typename Mix>
void blend_transparency(GLuint n, const GLubyte live[], T (*s)[4], const T (*d)[4], T full, Mix mix) {
  // The two ends of the alpha range bypass mix. At full alpha the source is already the answer and
  // stays in place, and at zero the destination is copied whole, alpha included. This keeps both
  // ends exact whatever rounding mix has.
  for (GLuint i = 0; i < n; i++) {
    if (!live[i])
      continue;
    // Alpha is copied out first because the channel loop overwrites s[i][3] in its last step.
    const T t = s[i][3];
    if (t == T(0)) {
      memcpy(s[i], d[i], sizeof(s[i]));
    } else if (t != full) {
      for (int c = 0; c < 4; c++)
        s[i][c] = mix(s[i][c], d[i][c], t);
    }
  }
}

}  // namespace

// Results are delivered in the source array, so replacing the destination needs no work at all.
void _swrast_blend_replace(gl_context *, GLuint, const GLubyte *, void *, const void *, GLenum) {}

// Keeping the destination means copying it over the source colours. The live mask is ignored, so
// the colours of dead fragments are overwritten as well.
void _swrast_blend_noop(gl_context *, GLuint n, const GLubyte *, void *src, const void *dst, GLenum type) {
  memcpy(src, dst, size_t(n) * _swrast_color_element_size(type));
}

// The byte formula gives the destination exactly at alpha 0 and the source
// at 255, so bytes need no special cases and the loop vectorises.
void _swrast_blend_src_alpha_ubyte(gl_context *, GLuint n, const GLubyte live[], void *src, const void *dst, GLenum) {
  auto *__restrict s = static_cast<GLubyte(*)[4]>(src);
  const auto *__restrict d = static_cast<const GLubyte(*)[4]>(dst);
  const GLubyte *__restrict alive = live;
  for (GLuint i = 0; i < n; i++) {
    // Widening to a signed int matters because sc - dc can be negative. The largest product, 255 *
    // 255 * 257, still fits in 32 bits.
    const GLint t = s[i][3];
    GLubyte r[4];
    for (int c = 0; c < 4; c++) {
      const GLint sc = s[i][c], dc = d[i][c];
      // Multiplying by 257 and shifting by 16 stands in for a division by 255. With source 200,
      // destination 100 and alpha 128, 100 * 128 * 257 + 256 shifts down to 50, giving 150.
      // Negative differences rely on the shift rounding down: for -100 at alpha 255 it yields
      // exactly -100.
      r[c] = GLubyte(dc + (((sc - dc) * t * 257 + 256) >> 16));
    }
    for (int c = 0; c < 4; c++)
      s[i][c] = alive[i] ? r[c] : s[i][c];
  }
}

void _swrast_blend_src_alpha_ushort(gl_context *, GLuint n, const GLubyte live[], void *src, const void *dst, GLenum) {
  // Each 16-bit value is exact in a float, and the conversion back to GLushort drops the fraction
  // rather than rounding.
  blend_transparency(n, live, static_cast<GLushort(*)[4]>(src), static_cast<const GLushort(*)[4]>(dst), GLushort(65535),
                     [](float s, float d, float t) { return GLushort((s - d) * (t * (1.0f / 65535.0f)) + d); });
}

void _swrast_blend_src_alpha_float(gl_context *, GLuint n, const GLubyte live[], void *src, const void *dst, GLenum) {
  // Nothing is clamped here, so float colours outside 0 to 1 pass through the formula unchanged in
  // range.
  blend_transparency(n, live, static_cast<float(*)[4]>(src), static_cast<const float(*)[4]>(dst), 1.0f,
                     [](float s, float d, float t) { return (s - d) * t + d; });
}

void _swrast_blend_add(gl_context *, GLuint n, const GLubyte live[], void *src, const void *dst, GLenum type) {
  per_channel(n, live, src, dst, type, [](auto s, auto d, auto full) {
    using T = decltype(full);
    // Float sums may exceed 1.0 and are kept. Integer sums are formed in 32 bits and capped at
    // full, so bytes 200 and 100 give 255 instead of wrapping to 44.
    if constexpr (std::is_same_v<T, float>)
      return s + d;
    else
      return T(std::min<GLuint>(GLuint(s) + d, full));
  });
}

void _swrast_blend_min(gl_context *, GLuint n, const GLubyte live[], void *src, const void *dst, GLenum type) {
  // Minimum and maximum compare the raw channels; the blend factors play no part.
  per_channel(n, live, src, dst, type, [](auto s, auto d, auto) { return std::min(s, d); });
}

void _swrast_blend_max(gl_context *, GLuint n, const GLubyte live[], void *src, const void *dst, GLenum type) {
  per_channel(n, live, src, dst, type, [](auto s, auto d, auto) { return std::max(s, d); });
}

void _swrast_blend_modulate(gl_context *, GLuint n, const GLubyte live[], void *src, const void *dst, GLenum type) {
  per_channel(n, live, src, dst, type, [](auto s, auto d, auto full) {
    using T = decltype(full);
    // Both integer forms keep a value exactly when the other operand is full: for bytes, 255 * 100
    // * 257 + 256 shifts down to 100. The 16-bit form must stay unsigned, since 65535 * 65535 +
    // 65535 fits in 32 unsigned bits but not in a signed int.
    if constexpr (std::is_same_v<T, float>)
      return s * d;
    else if constexpr (std::is_same_v<T, GLubyte>)
      return T((GLuint(s) * d * 257 + 256) >> 16);
    else
      return T((GLuint(s) * d + 65535) >> 16);
  });
}

namespace {

// One factor from the table; false for a value that is none on that side.
// rgb gets three values (the RGB factor) or one (the alpha factor).
bool blend_factor(GLenum f, bool source, bool rgb, const float s[4], const float d[4], const float c[4], float out[3]) {
  // For the alpha factor, out points at a single float, so writing three values would run past it.
  const int n = rgb ? 3 : 1;
  // The alpha factor calls v with index 3, so one case label serves both sides: GL_SRC_COLOR
  // yields the red, green and blue values for RGB and the source alpha for alpha.
  auto fill = [&](auto v) {
    for (int k = 0; k < n; k++)
      out[k] = v(rgb ? k : 3);
  };
  switch (f) {
  case GL_ZERO: fill([](int) { return 0.0f; }); break;
  case GL_ONE: fill([](int) { return 1.0f; }); break;
  case GL_SRC_COLOR: fill([&](int k) { return s[k]; }); break;
  case GL_ONE_MINUS_SRC_COLOR: fill([&](int k) { return 1.0f - s[k]; }); break;
  case GL_SRC_ALPHA: fill([&](int) { return s[3]; }); break;
  case GL_ONE_MINUS_SRC_ALPHA: fill([&](int) { return 1.0f - s[3]; }); break;
  case GL_DST_ALPHA: fill([&](int) { return d[3]; }); break;
  case GL_ONE_MINUS_DST_ALPHA: fill([&](int) { return 1.0f - d[3]; }); break;
  case GL_DST_COLOR: fill([&](int k) { return d[k]; }); break;
  case GL_ONE_MINUS_DST_COLOR: fill([&](int k) { return 1.0f - d[k]; }); break;
  case GL_CONSTANT_COLOR: fill([&](int k) { return c[k]; }); break;
  case GL_ONE_MINUS_CONSTANT_COLOR: fill([&](int k) { return 1.0f - c[k]; }); break;
  case GL_CONSTANT_ALPHA: fill([&](int) { return c[3]; }); break;
  case GL_ONE_MINUS_CONSTANT_ALPHA: fill([&](int) { return 1.0f - c[3]; }); break;
  // Accepted as a source factor only. With source alpha 0.75 and destination alpha 0.5 the RGB
  // factor is min(0.75, 0.5) = 0.5, while the alpha factor is 1.
  case GL_SRC_ALPHA_SATURATE:
    if (!source)
      return false;
    fill([&](int) { return rgb ? std::min(s[3], 1.0f - d[3]) : 1.0f; });
    break;
  default: return false;
  }
  return true;
}

// One equation on one channel; false for a value that is none.
bool blend_equation(GLenum eq, float s, float d, float fs, float fd, float *out) {
  // Results are not clamped: a sum may pass 1 and a difference may go below 0. GL_MIN and GL_MAX
  // ignore fs and fd, and an unknown equation leaves *out unwritten.
  switch (eq) {
  case GL_FUNC_ADD: *out = s * fs + d * fd; return true;
  case GL_FUNC_SUBTRACT: *out = s * fs - d * fd; return true;
  case GL_FUNC_REVERSE_SUBTRACT: *out = d * fd - s * fs; return true;
  case GL_MIN: *out = std::min(s, d); return true;
  case GL_MAX: *out = std::max(s, d); return true;
  default: return false;
  }
}

}  // namespace

// Blends in place, replacing each live row of rgba with its result. Factors and equations come
// from the context, so an invalid one is found at the first live fragment, before any colour has
// been changed.
void blend_general_float(gl_context *ctx, GLuint n, const GLubyte live[], float rgba[][4], const float dest[][4]) {
  const gl_colorbuffer_state &cs = ctx->Color;
  const float *c = cs.BlendColor;
  for (GLuint i = 0; i < n; i++) {
    if (!live[i])
      continue;
    const float *s = rgba[i], *d = dest[i];
    float src_rgb[3], src_a, dst_rgb[3], dst_a;
    // The table is built per fragment because its out pointers refer to this iteration's locals.
    // All four factors are computed before any channel is blended.
    const struct {
      GLenum factor;
      bool source, rgb;
      float *out;
      const char *problem;
    } factors[] = {
        {cs.BlendSrcRGB, true, true, src_rgb, "Bad blend source RGB factor in blend_general_float"},
        {cs.BlendSrcA, true, false, &src_a, "Bad blend source A factor in blend_general_float"},
        {cs.BlendDstRGB, false, true, dst_rgb, "Bad blend dest RGB factor in blend_general_float"},
        {cs.BlendDstA, false, false, &dst_a, "Bad blend dest A factor in blend_general_float"},
    };
    for (const auto &f : factors)
      if (!blend_factor(f.factor, f.source, f.rgb, s, d, c, f.out)) {
        _vorn_report_internal_problem(ctx, "%s", f.problem);
        return;
      }
    float out[4];
    // The results are gathered with &=, which does not short-circuit, and checked once after all
    // four channels.
    bool known = true;
    for (int k = 0; k < 3; k++)
      known &= blend_equation(cs.BlendEquationRGB, s[k], d[k], src_rgb[k], dst_rgb[k], &out[k]);
    known &= blend_equation(cs.BlendEquationA, s[3], d[3], src_a, dst_a, &out[3]);
    if (!known) {
      _vorn_report_internal_problem(ctx, "unexpected BlendEquation in blend_general()");
      return;
    }
    // The row is written only after every channel succeeded, so an unknown equation cannot leave a
    // half-blended fragment.
    memcpy(rgba[i], out, sizeof(out));
  }
}

// Integer colours are widened to floats in 0 to 1, blended by blend_general_float and narrowed
// again. Float colours are blended directly, without temporary arrays.
void blend_general(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst, GLenum type) {
  if (type == GL_FLOAT) {
    blend_general_float(ctx, n, live, static_cast<float(*)[4]>(src), static_cast<const float(*)[4]>(dst));
    return;
  }
  auto *s = static_cast<float(*)[4]>(malloc(size_t(n) * sizeof(float[4])));
  auto *d = static_cast<float(*)[4]>(malloc(size_t(n) * sizeof(float[4])));
  // Either allocation may have failed alone; free accepts null, so both are released. The source
  // colours then stay unblended.
  if (!s || !d) {
    free(s);
    free(d);
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "blending");
    return;
  }
  with_typed_colors(type, src, dst, [&](auto *si, const auto *di, auto full) {
    using T = decltype(full);
    // Dead fragments are not converted, which leaves their entries in s and d uninitialised. The
    // blend and the loop that converts back must therefore skip the same fragments.
    for (GLuint i = 0; i < n; i++) {
      if (!live[i])
        continue;
      for (int c = 0; c < 4; c++) {
        if constexpr (std::is_same_v<T, GLubyte>) {
          s[i][c] = _vorn_ubyte_to_float_table[si[i][c]];
          d[i][c] = _vorn_ubyte_to_float_table[di[i][c]];
        } else {
          s[i][c] = float(si[i][c]) * (1.0f / 65535.0f);
          d[i][c] = float(di[i][c]) * (1.0f / 65535.0f);
        }
      }
    }
    blend_general_float(ctx, n, live, s, d);
    for (GLuint i = 0; i < n; i++) {
      if (!live[i])
        continue;
      // The equations can leave the range 0 to 1, so the 16-bit path clamps before scaling: 1.5
      // becomes 65535 and -0.25 becomes 0. Adding 0.5 rounds to nearest.
      for (int c = 0; c < 4; c++) {
        if constexpr (std::is_same_v<T, GLubyte>)
          si[i][c] = _vorn_float_to_ubyte(s[i][c]);
        else
          si[i][c] = T(std::clamp(s[i][c], 0.0f, 1.0f) * 65535.0f + 0.5f);
      }
    }
  });
  free(s);
  free(d);
}

void _swrast_pick_blend_func(gl_context *ctx, GLenum type) {
  const gl_colorbuffer_state &cs = ctx->Color;
  sw_rasterizer_context *sw = ctx->swrast_context;
  const GLenum eq = cs.BlendEquationRGB, src = cs.BlendSrcRGB, dst = cs.BlendDstRGB;
  // Compares the RGB factors only, so a match says nothing about alpha until the factor comparison
  // further down has ruled out a difference.
  auto is = [&](GLenum s, GLenum d) { return src == s && dst == d; };
  sw_blend_func fn;
  // The order of the tests matters. Minimum and maximum are settled before the factors are
  // compared, because they do not use them. Modulate covers several spellings of source times
  // destination: with factors GL_ZERO and GL_SRC_COLOR, both add and reverse subtract reduce to d
  // * s. Whatever has no fast path falls to blend_general.
  if (eq != cs.BlendEquationA)
    fn = blend_general;
  else if (eq == GL_MIN)
    fn = _swrast_blend_min;
  else if (eq == GL_MAX)
    fn = _swrast_blend_max;
  else if (src != cs.BlendSrcA || dst != cs.BlendDstA)
    fn = blend_general;
  else if (eq == GL_FUNC_ADD && is(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA))
    fn = type == GL_UNSIGNED_BYTE    ? _swrast_blend_src_alpha_ubyte
         : type == GL_UNSIGNED_SHORT ? _swrast_blend_src_alpha_ushort
                                     : _swrast_blend_src_alpha_float;
  else if (eq == GL_FUNC_ADD && is(GL_ONE, GL_ONE))
    fn = _swrast_blend_add;
  else if (((eq == GL_FUNC_REVERSE_SUBTRACT || eq == GL_FUNC_ADD) && is(GL_ZERO, GL_SRC_COLOR)) ||
           ((eq == GL_FUNC_SUBTRACT || eq == GL_FUNC_ADD) && is(GL_DST_COLOR, GL_ZERO)))
    fn = _swrast_blend_modulate;
  else if (eq == GL_FUNC_ADD && is(GL_ZERO, GL_ONE))
    fn = _swrast_blend_noop;
  else if (eq != GL_FUNC_ADD || !is(GL_ONE, GL_ZERO))
    fn = blend_general;
  else
    fn = _swrast_blend_replace;
  sw->blend_fn = fn;
}

void _swrast_apply_blend_to_span(gl_context *ctx, gl_renderbuffer_record *rb, sw_span *span) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  sw_span_arrays *a = span->arrays;
  const GLenum type = a->color_type;
  // The transparency paths are chosen for one colour type; buffers of
  // another type in the same state take the matching one.
  const sw_blend_func fn = sw->blend_fn;
  // The other blend functions take the type on each call and need no new choice. The float path
  // also serves every type that is neither byte nor short, matching the choice made in
  // _swrast_pick_blend_func.
  if ((fn == _swrast_blend_src_alpha_ubyte && type != GL_UNSIGNED_BYTE) ||
      (fn == _swrast_blend_src_alpha_ushort && type != GL_UNSIGNED_SHORT) ||
      (fn == _swrast_blend_src_alpha_float && (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT)))
    _swrast_pick_blend_func(ctx, type);
  const void *dst = _swrast_read_dest_colors(ctx, rb, span);
  // The pointer is read again from sw because the new choice above replaces sw->blend_fn, leaving
  // fn stale. The blended colours end up in a->color.
  sw->blend_fn(ctx, span->end, a->live, a->color, dst, type);
}

// Texture sampling for the software rasterizer: wrap rules, nearest and
// linear texels of every target, mipmap level selection, depth comparison
// and the chooser that removes every target and filter decision from the
// per-fragment loops.
#include "swrast/s_texfilter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "main/errors.h"
#include "main/formats.h"
#include "util/imports.h"
#include "main/texfetch.h"
#include "main/teximage.h"
#include "main/texobj.h"

namespace {

using texel = float[4];

// Floor to a signed 32-bit integer without the maths library; values past
// the integer range saturate and NaN gives 0.
inline int32_t ifloor(float f) {
  if (!(f > -2147483648.0f))
    return f != f ? 0 : std::numeric_limits<int32_t>::min();
  if (f >= 2147483648.0f)
    return std::numeric_limits<int32_t>::max();
  const int32_t i = int32_t(f);
  return float(i) > f ? i - 1 : i;
}

inline int32_t itrunc(float f) {
  if (!(f > -2147483648.0f))
    return f != f ? 0 : std::numeric_limits<int32_t>::min();
  if (f >= 2147483648.0f)
    return std::numeric_limits<int32_t>::max();
  return int32_t(f);
}

// Floats this large are whole numbers; NaN gets no fraction either.
inline float frac(float f) {
  if (!(f < 2147483648.0f && f > -2147483648.0f))
    return 0.0f;
  return f - float(ifloor(f));
}

// i + 1 without overflow at the top of the range.
inline int32_t next_index(int32_t i) { return i == std::numeric_limits<int32_t>::max() ? i : i + 1; }

// A true modulo, so that repeating works for any index.
inline int32_t repeat_index(int64_t i, int32_t n) {
  if (n <= 0)
    return 0;
  const int64_t r = i % n;
  return int32_t(r < 0 ? r + n : r);
}

inline float lerp(float t, float a, float b) { return a + t * (b - a); }

// Inlined everywhere: with a constant wrap mode (the span kernels) the
// switch folds away.
[[gnu::always_inline]] inline int32_t wrap_coord_nearest(gl_context *ctx, GLenum wrap, const gl_tex_image_record *img,
                                                         int32_t n, float s) {
  const float fn = float(n);
  switch (wrap) {
  case GL_REPEAT: {
    const int32_t i = ifloor(s * fn);
    return img->PowerOfTwoSized ? (i & (n - 1)) : repeat_index(i, n);
  }
  case GL_CLAMP:
  case GL_MIRROR_CLAMP_EXT: {
    if (wrap == GL_MIRROR_CLAMP_EXT)
      s = s < 0.0f ? -s : s;
    if (s <= 0.0f)
      return 0;
    if (s >= 1.0f)
      return n - 1;
    return ifloor(s * fn);
  }
  case GL_CLAMP_TO_EDGE:
  case GL_MIRROR_CLAMP_TO_EDGE_EXT: {
    if (wrap == GL_MIRROR_CLAMP_TO_EDGE_EXT)
      s = s < 0.0f ? -s : s;
    const float min = 1.0f / (2.0f * fn), max = 1.0f - min;
    if (s < min)
      return 0;
    if (s > max)
      return n - 1;
    return ifloor(s * fn);
  }
  case GL_CLAMP_TO_BORDER: {
    const float min = -1.0f / (2.0f * fn), max = 1.0f - min;
    if (s <= min)
      return -1;
    if (s >= max)
      return n;
    return ifloor(s * fn);
  }
  case GL_MIRROR_CLAMP_TO_BORDER_EXT: {
    const float u = s < 0.0f ? -s : s;
    const float min = -1.0f / (2.0f * fn), max = 1.0f - min;
    if (u < min)
      return -1;
    if (u > max)
      return n;
    return ifloor(u * fn);
  }
  case GL_MIRRORED_REPEAT: {
    const int32_t f = ifloor(s);
    const float u = (f & 1) ? 1.0f - s + float(f) : s - float(f);
    const float min = 1.0f / (2.0f * fn), max = 1.0f - min;
    if (u < min)
      return 0;
    if (u > max)
      return n - 1;
    return ifloor(u * fn);
  }
  default: _vorn_report_internal_problem(ctx, "Bad wrap mode"); return 0;
  }
}

struct linear_coord {
  int32_t i0, i1;
  float w;
};

[[gnu::always_inline]] inline linear_coord wrap_coord_linear(gl_context *ctx, GLenum wrap,
                                                             const gl_tex_image_record *img, int32_t n, float s) {
  const float fn = float(n);
  auto clamp_edge = [n](linear_coord c) {
    if (c.i0 < 0)
      c.i0 = 0;
    if (c.i1 >= n)
      c.i1 = n - 1;
    return c;
  };
  auto plain = [](float u) { return linear_coord{ifloor(u), next_index(ifloor(u)), frac(u)}; };
  auto clamped_u = [fn](float v) { return (v <= 0.0f ? 0.0f : v >= 1.0f ? fn : v * fn) - 0.5f; };
  auto border_u = [fn](float v) {
    const float min = -1.0f / (2.0f * fn), max = 1.0f - min;
    return (v <= min ? min * fn : v >= max ? max * fn : v * fn) - 0.5f;
  };
  switch (wrap) {
  case GL_REPEAT: {
    const float u = s * fn - 0.5f;
    const int32_t f = ifloor(u);
    if (img->PowerOfTwoSized)
      return {f & (n - 1), int32_t((int64_t(f) + 1) & (n - 1)), frac(u)};
    const int32_t i0 = repeat_index(f, n);
    return {i0, repeat_index(int64_t(i0) + 1, n), frac(u)};
  }
  case GL_CLAMP: return plain(clamped_u(s));
  case GL_CLAMP_TO_EDGE: return clamp_edge(plain(clamped_u(s)));
  case GL_CLAMP_TO_BORDER: return plain(border_u(s));
  case GL_MIRRORED_REPEAT: {
    const int32_t f = ifloor(s);
    return clamp_edge(plain(fn * ((f & 1) ? 1.0f - s + float(f) : s - float(f)) - 0.5f));
  }
  case GL_MIRROR_CLAMP_EXT: return plain(clamped_u(s < 0.0f ? -s : s));
  case GL_MIRROR_CLAMP_TO_EDGE_EXT: return clamp_edge(plain(clamped_u(s < 0.0f ? -s : s)));
  case GL_MIRROR_CLAMP_TO_BORDER_EXT: return plain(border_u(s < 0.0f ? -s : s));
  default: _vorn_report_internal_problem(ctx, "Bad wrap mode"); return {0, 0, 0.0f};
  }
}

void border_texel(const gl_texture_record *tex, const gl_tex_image_record *img, float out[4]) {
  const float *b = tex->BorderColor;
  switch (img->_BaseFormat) {
  case GL_ALPHA: out[0] = out[1] = out[2] = 0.0f, out[3] = b[3]; break;
  case GL_RGB: out[0] = b[0], out[1] = b[1], out[2] = b[2], out[3] = 1.0f; break;
  case GL_LUMINANCE: out[0] = out[1] = out[2] = b[0], out[3] = 1.0f; break;
  case GL_LUMINANCE_ALPHA: out[0] = out[1] = out[2] = b[0], out[3] = b[3]; break;
  case GL_INTENSITY: out[0] = out[1] = out[2] = out[3] = b[0]; break;
  case GL_RG: out[0] = b[0], out[1] = b[1], out[2] = 0.0f, out[3] = 1.0f; break;
  case GL_RED: out[0] = b[0], out[1] = out[2] = 0.0f, out[3] = 1.0f; break;
  default: memcpy(out, b, 4 * sizeof(float)); break;
  }
}

// Indices already include the border; anything outside the full image is
// the border texel and never reaches the fetch hook.
void fetch_texel(const gl_texture_record *tex, const gl_tex_image_record *img, int32_t i, int32_t j, int32_t k,
                 float out[4]) {
  if (i < 0 || j < 0 || k < 0 || i >= img->Width || j >= img->Height || k >= img->Depth || !img->TexelFetchFloat)
    border_texel(tex, img, out);
  else
    img->TexelFetchFloat(img, i, j, k, out);
}

void mix_texels_1d(float a, const float t0[4], const float t1[4], float out[4]) {
  for (int c = 0; c < 4; c++)
    out[c] = lerp(a, t0[c], t1[c]);
}

void mix_texels_2d(float a, float b, const float t00[4], const float t10[4], const float t01[4], const float t11[4],
                   float out[4]) {
  for (int c = 0; c < 4; c++)
    out[c] = lerp(b, lerp(a, t00[c], t10[c]), lerp(a, t01[c], t11[c]));
}

void mix_texels_3d(float a, float b, float c3, const texel t[8], float out[4]) {
  texel lo, hi;
  mix_texels_2d(a, b, t[0], t[1], t[2], t[3], lo);
  mix_texels_2d(a, b, t[4], t[5], t[6], t[7], hi);
  mix_texels_1d(c3, lo, hi, out);
}

const gl_tex_image_record *level_image(const gl_texture_record *tex, GLuint face, int32_t level) {
  if (level < 0 || level >= int32_t(MAX_TEXTURE_LEVELS) || face >= MAX_FACES)
    return nullptr;
  return tex->Image[face][level];
}

// The per-texel routines: one texel of a given image from one coordinate.
using texel_func = void (*)(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img,
                            const float tc[4], float out[4]);

// Nearest and linear texels of 1D, 2D and 3D images, `Dims` coordinates
// wrapped on the inner sizes.
template <int Dims>
void texel_nearest(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img, const float tc[4],
                   float out[4]) {
  const GLenum wraps[3] = {tex->WrapModeS, tex->WrapModeT, tex->WrapModeR};
  const int32_t sizes[3] = {img->InnerWidth, img->InnerHeight, img->InnerDepth};
  int32_t idx[3] = {0, 0, 0};
  for (int d = 0; d < Dims; d++)
    idx[d] = wrap_coord_nearest(ctx, wraps[d], img, sizes[d], tc[d]) + img->Border;
  fetch_texel(tex, img, idx[0], idx[1], idx[2], out);
}

template <int Dims>
void texel_linear(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img, const float tc[4],
                  float out[4]) {
  const GLenum wraps[3] = {tex->WrapModeS, tex->WrapModeT, tex->WrapModeR};
  const int32_t sizes[3] = {img->InnerWidth, img->InnerHeight, img->InnerDepth};
  linear_coord lc[3] = {{0, 0, 0.0f}, {0, 0, 0.0f}, {0, 0, 0.0f}};
  for (int d = 0; d < Dims; d++) {
    lc[d] = wrap_coord_linear(ctx, wraps[d], img, sizes[d], tc[d]);
    lc[d].i0 += img->Border;
    lc[d].i1 += img->Border;
  }
  texel t[8];
  for (int corner = 0; corner < (1 << Dims); corner++) {
    const int32_t i = (corner & 1) ? lc[0].i1 : lc[0].i0;
    const int32_t j = (corner & 2) ? lc[1].i1 : lc[1].i0;
    const int32_t k = (corner & 4) ? lc[2].i1 : lc[2].i0;
    fetch_texel(tex, img, i, j, k, t[corner]);
  }
  if constexpr (Dims == 1)
    mix_texels_1d(lc[0].w, t[0], t[1], out);
  else if constexpr (Dims == 2)
    mix_texels_2d(lc[0].w, lc[1].w, t[0], t[1], t[2], t[3], out);
  else
    mix_texels_3d(lc[0].w, lc[1].w, lc[2].w, t, out);
}

constexpr texel_func _swrast_texel_1d_nearest = texel_nearest<1>, _swrast_texel_1d_linear = texel_linear<1>;
constexpr texel_func _swrast_texel_2d_nearest = texel_nearest<2>, _swrast_texel_2d_linear = texel_linear<2>;
constexpr texel_func _swrast_texel_3d_nearest = texel_nearest<3>, _swrast_texel_3d_linear = texel_linear<3>;

// Repeating power-of-two image without border: the masks are the wrap.
void _swrast_texel_2d_linear_pow2(gl_context *, const gl_texture_record *, const gl_tex_image_record *img,
                                  const float tc[4], float out[4]) {
  const int32_t w = img->InnerWidth, h = img->InnerHeight;
  const float u = tc[0] * float(w) - 0.5f, v = tc[1] * float(h) - 0.5f;
  const int32_t i0 = ifloor(u) & (w - 1), i1 = (i0 + 1) & (w - 1);
  const int32_t j0 = ifloor(v) & (h - 1), j1 = (j0 + 1) & (h - 1);
  texel t00, t10, t01, t11;
  img->TexelFetchFloat(img, i0, j0, 0, t00);
  img->TexelFetchFloat(img, i1, j0, 0, t10);
  img->TexelFetchFloat(img, i0, j1, 0, t01);
  img->TexelFetchFloat(img, i1, j1, 0, t11);
  mix_texels_2d(frac(u), frac(v), t00, t10, t01, t11, out);
}

bool repeat_pow2_no_border(const gl_texture_record *tex, const gl_tex_image_record *img) {
  return tex->WrapModeS == GL_REPEAT && tex->WrapModeT == GL_REPEAT && img->PowerOfTwoSized && img->Border == 0 &&
         img->TexelFetchFloat;
}

// Array layers are not wrapped: rounded and clamped to the layers there are.
int32_t array_layer(float coord, int32_t layers) {
  return std::clamp(ifloor(coord + 0.5f), 0, std::max(layers - 1, 0));
}

void _swrast_texel_1d_array_nearest(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img,
                                    const float tc[4], float out[4]) {
  const int32_t i = wrap_coord_nearest(ctx, tex->WrapModeS, img, img->InnerWidth, tc[0]) + img->Border;
  fetch_texel(tex, img, i, array_layer(tc[1], img->Height), 0, out);
}

void _swrast_texel_1d_array_linear(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img,
                                   const float tc[4], float out[4]) {
  const linear_coord s = wrap_coord_linear(ctx, tex->WrapModeS, img, img->InnerWidth, tc[0]);
  const int32_t layer = array_layer(tc[1], img->Height);
  texel t0, t1;
  fetch_texel(tex, img, s.i0 + img->Border, layer, 0, t0);
  fetch_texel(tex, img, s.i1 + img->Border, layer, 0, t1);
  mix_texels_1d(s.w, t0, t1, out);
}

void _swrast_texel_2d_array_nearest(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img,
                                    const float tc[4], float out[4]) {
  const int32_t i = wrap_coord_nearest(ctx, tex->WrapModeS, img, img->InnerWidth, tc[0]) + img->Border;
  const int32_t j = wrap_coord_nearest(ctx, tex->WrapModeT, img, img->InnerHeight, tc[1]) + img->Border;
  fetch_texel(tex, img, i, j, array_layer(tc[2], img->Depth), out);
}

void _swrast_texel_2d_array_linear(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img,
                                   const float tc[4], float out[4]) {
  const linear_coord s = wrap_coord_linear(ctx, tex->WrapModeS, img, img->InnerWidth, tc[0]);
  const linear_coord t = wrap_coord_linear(ctx, tex->WrapModeT, img, img->InnerHeight, tc[1]);
  const int32_t layer = array_layer(tc[2], img->Depth), b = img->Border;
  texel t00, t10, t01, t11;
  fetch_texel(tex, img, s.i0 + b, t.i0 + b, layer, t00);
  fetch_texel(tex, img, s.i1 + b, t.i0 + b, layer, t10);
  fetch_texel(tex, img, s.i0 + b, t.i1 + b, layer, t01);
  fetch_texel(tex, img, s.i1 + b, t.i1 + b, layer, t11);
  mix_texels_2d(s.w, t.w, t00, t10, t01, t11, out);
}

// Rectangle coordinates are in texels and clamp instead of wrapping.
int32_t clamp_rect_coord_nearest(gl_context *ctx, GLenum wrap, int32_t size, float x) {
  const float m = float(size);
  switch (wrap) {
  case GL_CLAMP: return x < 0.0f ? 0 : ifloor(std::min(x, m - 1.0f));
  case GL_CLAMP_TO_EDGE: return x < 0.5f ? 0 : ifloor(std::min(x, m - 0.5f));
  case GL_CLAMP_TO_BORDER: return x < -0.5f ? -1 : ifloor(std::min(x, m + 0.5f));
  default: _vorn_report_internal_problem(ctx, "bad wrapMode in clamp_rect_coord_nearest"); return 0;
  }
}

linear_coord clamp_rect_coord_linear(gl_context *ctx, GLenum wrap, int32_t size, float x) {
  const float m = float(size);
  float f;
  switch (wrap) {
  case GL_CLAMP: f = x < 0.5f ? 0.0f : std::min(m - 1.0f, x - 0.5f); break;
  case GL_CLAMP_TO_EDGE: {
    f = (x >= 0.5f ? std::min(x, m - 0.5f) : 0.5f) - 0.5f;
    const int32_t i0 = ifloor(f);
    return {i0, std::min(next_index(i0), size - 1), frac(f)};
  }
  case GL_CLAMP_TO_BORDER: f = (x >= -0.5f ? std::min(x, m + 0.5f) : -0.5f) - 0.5f; break;
  default: _vorn_report_internal_problem(ctx, "bad wrapMode in clamp_rect_coord_linear"); return {0, 0, 0.0f};
  }
  const int32_t i0 = ifloor(f);
  return {i0, next_index(i0), frac(f)};
}

void texel_rect_nearest(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img,
                        const float tc[4], float out[4]) {
  const int32_t i = clamp_rect_coord_nearest(ctx, tex->WrapModeS, img->Width, tc[0]);
  const int32_t j = clamp_rect_coord_nearest(ctx, tex->WrapModeT, img->Height, tc[1]);
  fetch_texel(tex, img, i, j, 0, out);
}

void texel_rect_linear(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img, const float tc[4],
                       float out[4]) {
  const linear_coord s = clamp_rect_coord_linear(ctx, tex->WrapModeS, img->Width, tc[0]);
  const linear_coord t = clamp_rect_coord_linear(ctx, tex->WrapModeT, img->Height, tc[1]);
  texel t00, t10, t01, t11;
  fetch_texel(tex, img, s.i0, t.i0, 0, t00);
  fetch_texel(tex, img, s.i1, t.i0, 0, t10);
  fetch_texel(tex, img, s.i0, t.i1, 0, t01);
  fetch_texel(tex, img, s.i1, t.i1, 0, t11);
  mix_texels_2d(s.w, t.w, t00, t10, t01, t11, out);
}

// The cube face of a direction and the 2D coordinates on that face.
GLuint select_cube_face(const float tc[4], float *s_out, float *t_out) {
  const float rx = tc[0], ry = tc[1], rz = tc[2];
  const float ax = rx < 0 ? -rx : rx, ay = ry < 0 ? -ry : ry, az = rz < 0 ? -rz : rz;
  GLuint face;
  float sc, tcc, ma;
  if (ax >= ay && ax >= az) {
    face = rx >= 0.0f ? 0 : 1;
    sc = rx >= 0.0f ? -rz : rz, tcc = -ry, ma = ax;
  } else if (ay >= ax && ay >= az) {
    face = ry >= 0.0f ? 2 : 3;
    sc = rx, tcc = ry >= 0.0f ? rz : -rz, ma = ay;
  } else {
    face = rz > 0.0f ? 4 : 5;
    sc = rz > 0.0f ? rx : -rx, tcc = -ry, ma = az;
  }
  const float inv = 1.0f / ma;
  *s_out = (sc * inv + 1.0f) * 0.5f;
  *t_out = (tcc * inv + 1.0f) * 0.5f;
  return face;
}

// The direction of a point (sc, tc) of a face's plane, in the face's
// -1..1 coordinates: the inverse of select_cube_face.
void cube_direction(GLuint face, float sc, float tc, float d[4]) {
  switch (face) {
  case 0: d[0] = 1, d[1] = -tc, d[2] = -sc; break;
  case 1: d[0] = -1, d[1] = -tc, d[2] = sc; break;
  case 2: d[0] = sc, d[1] = 1, d[2] = tc; break;
  case 3: d[0] = sc, d[1] = -1, d[2] = -tc; break;
  case 4: d[0] = sc, d[1] = -tc, d[2] = 1; break;
  default: d[0] = -sc, d[1] = -tc, d[2] = -1; break;
  }
  d[3] = 1;
}

// Seamless linear filtering of a cube map: a texel past a face's edge is
// the one of the neighbouring face in its direction; at a corner, where
// no face has it, the mean of the other three. Wrap modes do not apply.
void cube_linear_seamless(const gl_texture_record *tex, GLuint face, int32_t level, const float st[2], float out[4]) {
  const gl_tex_image_record *img = level_image(tex, face, level);
  const int32_t w = img->Width, h = img->Height;
  const float x = st[0] * float(w) - 0.5f, y = st[1] * float(h) - 0.5f;
  const int32_t i0 = ifloor(x), j0 = ifloor(y);
  texel t[4];
  int corner = -1;
  for (int c = 0; c < 4; c++) {
    const int32_t i = i0 + (c & 1), j = j0 + (c >> 1);
    const bool out_i = i < 0 || i >= w, out_j = j < 0 || j >= h;
    if (out_i && out_j) {
      corner = c;
      continue;
    }
    if (!out_i && !out_j) {
      fetch_texel(tex, img, i, j, 0, t[c]);
      continue;
    }
    float d[4], s2, t2;
    cube_direction(face, 2.0f * (float(i) + 0.5f) / float(w) - 1.0f, 2.0f * (float(j) + 0.5f) / float(h) - 1.0f, d);
    const gl_tex_image_record *other = level_image(tex, select_cube_face(d, &s2, &t2), level);
    const int32_t ow = other ? other->Width : 1, oh = other ? other->Height : 1;
    if (!other)
      t[c][0] = t[c][1] = t[c][2] = 0.0f, t[c][3] = 1.0f;
    else
      fetch_texel(tex, other, std::clamp(ifloor(s2 * float(ow)), 0, ow - 1),
                  std::clamp(ifloor(t2 * float(oh)), 0, oh - 1), 0, t[c]);
  }
  if (corner >= 0)
    for (int k = 0; k < 4; k++)
      t[corner][k] = (t[corner ^ 1][k] + t[corner ^ 2][k] + t[corner ^ 3][k]) / 3.0f;
  mix_texels_2d(x - float(i0), y - float(j0), t[0], t[1], t[2], t[3], out);
}

// What distinguishes the targets: how one texel is sampled at a level.
struct target_ops {
  texel_func nearest, linear;
  bool cube;  // the face comes from the coordinate
  bool rect;  // always level 0
  const char *min_msg, *mag_msg;
  bool spans = false;  // 2D images: runs go to the span kernels
};

const target_ops ops_1d = {_swrast_texel_1d_nearest,
                           _swrast_texel_1d_linear,
                           false,
                           false,
                           "Bad min filter in sample_1d_texture",
                           "Bad mag filter in sample_1d_texture"};
const target_ops ops_2d = {_swrast_texel_2d_nearest,
                           _swrast_texel_2d_linear,
                           false,
                           false,
                           "Bad min filter in sample_2d_texture",
                           "Bad mag filter in sample_lambda_2d",
                           true};
const target_ops ops_3d = {_swrast_texel_3d_nearest,
                           _swrast_texel_3d_linear,
                           false,
                           false,
                           "Bad min filter in sample_3d_texture",
                           "Bad mag filter in sample_3d_texture"};
const target_ops ops_cube = {_swrast_texel_2d_nearest,
                             _swrast_texel_2d_linear,
                             true,
                             false,
                             "Bad min filter in sample_lambda_cube",
                             "Bad mag filter in sample_lambda_cube"};
const target_ops ops_rect = {texel_rect_nearest, texel_rect_linear, false, true, nullptr, nullptr};
const target_ops ops_1d_array = {_swrast_texel_1d_array_nearest,
                                 _swrast_texel_1d_array_linear,
                                 false,
                                 false,
                                 "Bad min filter in sample_1d_array_texture",
                                 "Bad mag filter in sample_1d_array_texture"};
const target_ops ops_2d_array = {_swrast_texel_2d_array_nearest,
                                 _swrast_texel_2d_array_linear,
                                 false,
                                 false,
                                 "Bad min filter in sample_2d_array_texture",
                                 "Bad mag filter in sample_2d_array_texture"};

// One texel of the target at a level: for cube maps the face is chosen
// per fragment. A missing image samples as opaque black.
void sample_at(gl_context *ctx, const target_ops &ops, texel_func fn, const gl_texture_record *tex, int32_t level,
               const float tc[4], float out[4]) {
  const gl_tex_image_record *img;
  float coord[4] = {tc[0], tc[1], tc[2], tc[3]};
  if (ops.cube) {
    const GLuint face = select_cube_face(tc, &coord[0], &coord[1]);
    img = level_image(tex, face, level);
    if (img && fn == ops.linear && ctx->Texture.CubeMapSeamless && img->Border == 0) {
      cube_linear_seamless(tex, face, level, coord, out);
      return;
    }
  } else
    img = level_image(tex, 0, ops.rect ? 0 : level);
  if (!img) {
    out[0] = out[1] = out[2] = 0.0f, out[3] = 1.0f;
    return;
  }
  fn(ctx, tex, img, coord, out);
}

int32_t level_for_lambda_nearest(const gl_texture_record *tex, float lambda) {
  const float f = lambda <= 0.5f ? 0.0f : std::min(lambda, tex->_LodSpan + 0.4999f);
  const int32_t level = itrunc(float(tex->LevelBase) + 0.5f + (f == f ? f : 0.0f));
  return std::clamp(level, tex->LevelBase, std::max(tex->_LevelLast, tex->LevelBase));
}

int32_t level_for_lambda_linear(const gl_texture_record *tex, float lambda) {
  int32_t level;
  if (lambda < 0.0f)
    level = tex->LevelBase;
  else if (lambda > tex->_LodSpan)
    level = itrunc(float(tex->LevelBase) + tex->_LodSpan);
  else
    level = itrunc(float(tex->LevelBase) + lambda);
  return std::clamp(level, tex->LevelBase, std::max(tex->_LevelLast, tex->LevelBase));
}

struct lambda_runs {
  GLuint min_start, min_end, mag_start, mag_end;
};

// The span crosses the switch-over value at most once, so one search
// splits it into a minified and a magnified run.
lambda_runs split_lambda_runs(const gl_texture_record *tex, GLuint n, const float lambda[]) {
  const bool half = tex->MagnifyFilter == GL_LINEAR &&
                    (tex->MinifyFilter == GL_NEAREST_MIPMAP_NEAREST || tex->MinifyFilter == GL_NEAREST_MIPMAP_LINEAR);
  const float c = half ? 0.5f : 0.0f;
  if (n == 0)
    return {0, 0, 0, 0};
  const bool first_min = lambda[0] > c, last_min = lambda[n - 1] > c;
  if (n <= 1 || first_min == last_min)
    return first_min ? lambda_runs{0, n, n, n} : lambda_runs{n, n, 0, n};
  GLuint i = 1;
  while (i < n && (lambda[i] > c) == first_min)
    i++;
  return first_min ? lambda_runs{0, i, i, n} : lambda_runs{i, n, 0, i};
}

// Repeating power-of-two RGB888 and RGBA8888 images: 8-bit texels read
// straight from memory, the masks being the wrap.
template <bool Rgba>
void texel_2d_nearest_repeat(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img,
                             const float tc[4], float out[4]) {
  if (!img->Data) {
    texel_nearest<2>(ctx, tex, img, tc, out);
    return;
  }
  const int32_t i = ifloor(tc[0] * float(img->Width)) & (img->Width - 1);
  const int32_t j = ifloor(tc[1] * float(img->Height)) & (img->Height - 1);
  const size_t pos = (size_t(j) << img->WidthLog2) | size_t(i);
  const auto &table = _vorn_ubyte_to_float_table;
  if constexpr (Rgba) {
    uint32_t word;
    memcpy(&word, static_cast<const uint8_t *>(img->Data) + pos * 4, 4);
    out[0] = table[word >> 24], out[1] = table[(word >> 16) & 0xff];
    out[2] = table[(word >> 8) & 0xff], out[3] = table[word & 0xff];
  } else {
    const uint8_t *p = static_cast<const uint8_t *>(img->Data) + pos * 3;
    out[0] = table[p[2]], out[1] = table[p[1]], out[2] = table[p[0]], out[3] = 1.0f;
  }
}

// ---- span kernels: whole runs of 2D fragments of the common 8-bit formats ----

// Test-only: every sampler takes the texel-by-texel path through the fetch
// hooks, the reference the kernels are checked against.
bool reference_only(const gl_context *ctx) {
  return ctx && ctx->swrast_context && ctx->swrast_context->reference_samplers;
}

enum class byte_format : uint8_t { rgba8888, argb8888, xrgb8888, rgb888, al88, l8, a8, i8, count };

// One texel decoded as its fetch hook decodes it: byte b becomes b x the
// single-precision 1/255, which is what the byte table holds.
template <byte_format F>
[[gnu::always_inline]] inline void decode_texel(const uint8_t *p, float out[4]) {
  constexpr float k = 1.0f / 255.0f;
  auto f = [](uint32_t b) { return float(b & 0xFF) * k; };
  if constexpr (F == byte_format::rgba8888 || F == byte_format::argb8888 || F == byte_format::xrgb8888) {
    uint32_t w;
    memcpy(&w, p, 4);
    if constexpr (F == byte_format::rgba8888) {
      out[0] = f(w >> 24), out[1] = f(w >> 16), out[2] = f(w >> 8), out[3] = f(w);
    } else {
      out[0] = f(w >> 16), out[1] = f(w >> 8), out[2] = f(w);
      out[3] = F == byte_format::argb8888 ? f(w >> 24) : 1.0f;
    }
  } else if constexpr (F == byte_format::rgb888) {
    out[0] = f(p[2]), out[1] = f(p[1]), out[2] = f(p[0]), out[3] = 1.0f;
  } else if constexpr (F == byte_format::al88) {
    uint16_t w;
    memcpy(&w, p, 2);
    out[0] = out[1] = out[2] = f(w), out[3] = f(uint32_t(w) >> 8);
  } else if constexpr (F == byte_format::l8) {
    out[0] = out[1] = out[2] = f(*p), out[3] = 1.0f;
  } else if constexpr (F == byte_format::a8) {
    out[0] = out[1] = out[2] = 0.0f, out[3] = f(*p);
  } else {
    out[0] = out[1] = out[2] = out[3] = f(*p);
  }
}

using v4f = float __attribute__((vector_size(16)));

// Word formats are loaded with the word's bytes in lane order and put in
// component order once, after mixing: every lane is mixed on its own, so
// the order does not change a bit. The swaps are their own inverses.
template <byte_format F>
constexpr bool kWordLanes =
#if defined(__SSE2__)
    F == byte_format::rgba8888 || F == byte_format::argb8888 || F == byte_format::xrgb8888;
#else
    false;
#endif

template <byte_format F>
[[gnu::always_inline]] inline v4f lane_order(v4f v) {
#if defined(__SSE2__)
  if constexpr (F == byte_format::rgba8888)
    return v4f(_mm_shuffle_ps(__m128(v), __m128(v), _MM_SHUFFLE(0, 1, 2, 3)));
  else if constexpr (kWordLanes<F>)
    return v4f(_mm_shuffle_ps(__m128(v), __m128(v), _MM_SHUFFLE(3, 0, 1, 2)));
#endif
  return v;
}

// The texel as four lanes (see kWordLanes): the conversion and the
// products of decode_texel, lane by lane.
template <byte_format F>
[[gnu::always_inline]] inline v4f load_texel(const uint8_t *p) {
  v4f v;
#if defined(__SSE2__)
  if constexpr (kWordLanes<F>) {
    uint32_t w;
    memcpy(&w, p, 4);
    const __m128i zero = _mm_setzero_si128();
    // Lane k holds bits 8k..8k+7 of the word.
    const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(w)), zero), zero);
    v = v4f(_mm_cvtepi32_ps(bytes)) * (1.0f / 255.0f);
    if constexpr (F == byte_format::xrgb8888)
      v[3] = 1.0f;  // the top byte is alpha's lane in both orders
    return v;
  }
#endif
  float t[4];
  decode_texel<F>(p, t);
  memcpy(&v, t, sizeof(v));
  return v;
}

constexpr size_t texel_bytes(byte_format f) {
  return f == byte_format::rgb888 ? 3 : f == byte_format::al88 ? 2 : f >= byte_format::l8 ? 1 : 4;
}

// Repeat and clamp-to-edge on both axes never leave the image; any other
// pair of wraps is read at run time and may reach the border texel.
enum class wrap_pair : uint8_t { repeat, edge, any, count };

using span_kernel = void (*)(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img, GLuint n,
                             const float tc[][4], float rgba[][4]);

// n fragments of one 2D image, with the arithmetic of texel_nearest<2> and
// texel_linear<2> and the texels read straight from memory.
#if defined(__SSE2__)
inline __m128 select_ps(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128i select_epi32(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// ifloor and frac of four values, the out-of-range and NaN cases included.
inline __m128i floor4(__m128 u, __m128 *fraction) {
  const __m128 limit = _mm_set1_ps(2147483648.0f);
  const __m128 inside = _mm_and_ps(_mm_cmplt_ps(u, limit), _mm_cmpgt_ps(u, _mm_set1_ps(-2147483648.0f)));
  __m128i i = _mm_cvttps_epi32(u);
  i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), u)));  // -1 where truncation rounded up
  *fraction = _mm_and_ps(inside, _mm_sub_ps(u, _mm_cvtepi32_ps(i)));
  const __m128i outside =
      select_epi32(_mm_castps_si128(_mm_cmpge_ps(u, limit)), _mm_set1_epi32(INT32_MAX),
                   _mm_andnot_si128(_mm_castps_si128(_mm_cmpunord_ps(u, u)), _mm_set1_epi32(INT32_MIN)));
  return select_epi32(_mm_castps_si128(inside), i, outside);
}

// Four fragments on one axis of size n, as wrap_coord_linear and
// wrap_coord_nearest give them for GL_REPEAT on a power-of-two size and
// for GL_CLAMP_TO_EDGE, the border added.
template <wrap_pair W, bool Linear>
inline void axis4(__m128 v, int32_t n, int32_t border, int32_t i0[4], int32_t i1[4], float weight[4]) {
  const float fn = float(n);
  const __m128 vfn = _mm_set1_ps(fn);
  const __m128i last = _mm_set1_epi32(n - 1), b = _mm_set1_epi32(border);
  __m128 fraction;
  if constexpr (W == wrap_pair::repeat) {
    const __m128i f =
        floor4(Linear ? _mm_sub_ps(_mm_mul_ps(v, vfn), _mm_set1_ps(0.5f)) : _mm_mul_ps(v, vfn), &fraction);
    _mm_store_si128(reinterpret_cast<__m128i *>(i0), _mm_add_epi32(_mm_and_si128(f, last), b));
    if constexpr (Linear) {
      _mm_store_si128(reinterpret_cast<__m128i *>(i1),
                      _mm_add_epi32(_mm_and_si128(_mm_add_epi32(f, _mm_set1_epi32(1)), last), b));
      _mm_store_ps(weight, fraction);
    }
  } else if constexpr (Linear) {
    __m128 t = select_ps(_mm_cmpge_ps(v, _mm_set1_ps(1.0f)), vfn, _mm_mul_ps(v, vfn));
    t = _mm_andnot_ps(_mm_cmple_ps(v, _mm_setzero_ps()), t);
    const __m128i f = floor4(_mm_sub_ps(t, _mm_set1_ps(0.5f)), &fraction);
    const __m128i f1 = _mm_add_epi32(f, _mm_set1_epi32(1));
    _mm_store_si128(reinterpret_cast<__m128i *>(i0), _mm_add_epi32(_mm_andnot_si128(_mm_srai_epi32(f, 31), f), b));
    _mm_store_si128(reinterpret_cast<__m128i *>(i1),
                    _mm_add_epi32(select_epi32(_mm_cmpgt_epi32(f1, last), last, f1), b));
    _mm_store_ps(weight, fraction);
  } else {
    const float min = 1.0f / (2.0f * fn), max = 1.0f - min;
    __m128i f = floor4(_mm_mul_ps(v, vfn), &fraction);
    f = select_epi32(_mm_castps_si128(_mm_cmpgt_ps(v, _mm_set1_ps(max))), last, f);
    f = _mm_andnot_si128(_mm_castps_si128(_mm_cmplt_ps(v, _mm_set1_ps(min))), f);
    _mm_store_si128(reinterpret_cast<__m128i *>(i0), _mm_add_epi32(f, b));
  }
}
#endif

// The vector wrap applies: clamp-to-edge, or repeat on a power of two.
inline bool vector_wrap(wrap_pair w, const gl_tex_image_record *img) {
  return w == wrap_pair::edge || (w == wrap_pair::repeat && img->PowerOfTwoSized);
}

// n fragments of one 2D image, with the arithmetic of texel_nearest<2> and
// texel_linear<2> and the texels read straight from memory. The wrap of
// four fragments at a time where it is vector arithmetic.
template <byte_format F, wrap_pair W, bool Linear>
void span_2d(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img, GLuint n,
             const float tc[][4], float rgba[][4]) {
  constexpr GLenum fixed = W == wrap_pair::repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  const GLenum wrap_s = W == wrap_pair::any ? tex->WrapModeS : fixed;
  const GLenum wrap_t = W == wrap_pair::any ? tex->WrapModeT : fixed;
  const auto *data = static_cast<const uint8_t *>(img->Data);
  const uint32_t stride = uint32_t(img->RowStride);
  const int32_t w = img->InnerWidth, h = img->InnerHeight, b = img->Border, full_w = img->Width, full_h = img->Height;
  [[maybe_unused]] const bool vector = vector_wrap(W, img);
  v4f border = {};
  if constexpr (W == wrap_pair::any) {
    float t[4];
    border_texel(tex, img, t);
    memcpy(&border, t, sizeof(border));
    border = lane_order<F>(border);
  }
  auto at = [&](int32_t i, int32_t j) {
    if (W == wrap_pair::any && (i < 0 || j < 0 || i >= full_w || j >= full_h))
      return border;
    return load_texel<F>(data + size_t(uint32_t(i) + stride * uint32_t(j)) * texel_bytes(F));
  };
  for (GLuint f = 0; f < n; f += 4) {
    const GLuint count = std::min(n - f, 4u);
    alignas(16) int32_t i0[4], i1[4], j0[4], j1[4];
    alignas(16) float ws[4], wt[4];
#if defined(__SSE2__)
    if (vector && count == 4) {
      __m128 r0 = _mm_loadu_ps(tc[f]), r1 = _mm_loadu_ps(tc[f + 1]), r2 = _mm_loadu_ps(tc[f + 2]),
             r3 = _mm_loadu_ps(tc[f + 3]);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      axis4<W, Linear>(r0, w, b, i0, i1, ws);
      axis4<W, Linear>(r1, h, b, j0, j1, wt);
    } else
#endif
    {
      for (GLuint k = 0; k < count; k++) {
        if constexpr (Linear) {
          const linear_coord s = wrap_coord_linear(ctx, wrap_s, img, w, tc[f + k][0]);
          const linear_coord t = wrap_coord_linear(ctx, wrap_t, img, h, tc[f + k][1]);
          i0[k] = s.i0 + b, i1[k] = s.i1 + b, ws[k] = s.w;
          j0[k] = t.i0 + b, j1[k] = t.i1 + b, wt[k] = t.w;
        } else {
          i0[k] = wrap_coord_nearest(ctx, wrap_s, img, w, tc[f + k][0]) + b;
          j0[k] = wrap_coord_nearest(ctx, wrap_t, img, h, tc[f + k][1]) + b;
        }
      }
    }
    for (GLuint k = 0; k < count; k++) {
      v4f out;
      if constexpr (Linear) {
        // mix_texels_2d, four components at once.
        const v4f t00 = at(i0[k], j0[k]), t10 = at(i1[k], j0[k]), t01 = at(i0[k], j1[k]), t11 = at(i1[k], j1[k]);
        const v4f lo = t00 + ws[k] * (t10 - t00), hi = t01 + ws[k] * (t11 - t01);
        out = lo + wt[k] * (hi - lo);
      } else {
        out = at(i0[k], j0[k]);
      }
      out = lane_order<F>(out);
      memcpy(rgba[f + k], &out, sizeof(out));
    }
  }
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define VORN_SW_AVX2_KERNELS 1
// Where the processor has AVX2, eight fragments at a time. floor4 on
// eight lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i floor8(__m256 u, __m256 *fraction) {
  const __m256 limit = _mm256_set1_ps(2147483648.0f);
  const __m256 inside =
      _mm256_and_ps(_mm256_cmp_ps(u, limit, _CMP_LT_OQ), _mm256_cmp_ps(u, _mm256_set1_ps(-2147483648.0f), _CMP_GT_OQ));
  __m256i i = _mm256_cvttps_epi32(u);
  i = _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), u, _CMP_GT_OQ)));
  *fraction = _mm256_and_ps(inside, _mm256_sub_ps(u, _mm256_cvtepi32_ps(i)));
  const __m256i below =
      _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(u, u, _CMP_UNORD_Q)), _mm256_set1_epi32(INT32_MIN));
  const __m256i outside =
      _mm256_blendv_epi8(below, _mm256_set1_epi32(INT32_MAX), _mm256_castps_si256(_mm256_cmp_ps(u, limit, _CMP_GE_OQ)));
  return _mm256_blendv_epi8(outside, i, _mm256_castps_si256(inside));
}

// axis4's linear case on eight lanes.
template <wrap_pair W>
__attribute__((target("avx2"), always_inline)) inline void axis8(__m256 v, int32_t n, int32_t border, __m256i *i0,
                                                                 __m256i *i1, __m256 *weight) {
  const __m256 vfn = _mm256_set1_ps(float(n));
  const __m256i last = _mm256_set1_epi32(n - 1), b = _mm256_set1_epi32(border), one = _mm256_set1_epi32(1);
  if constexpr (W == wrap_pair::repeat) {
    const __m256i f = floor8(_mm256_sub_ps(_mm256_mul_ps(v, vfn), _mm256_set1_ps(0.5f)), weight);
    *i0 = _mm256_add_epi32(_mm256_and_si256(f, last), b);
    *i1 = _mm256_add_epi32(_mm256_and_si256(_mm256_add_epi32(f, one), last), b);
  } else {
    __m256 t = _mm256_blendv_ps(_mm256_mul_ps(v, vfn), vfn, _mm256_cmp_ps(v, _mm256_set1_ps(1.0f), _CMP_GE_OQ));
    t = _mm256_andnot_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LE_OQ), t);
    const __m256i f = floor8(_mm256_sub_ps(t, _mm256_set1_ps(0.5f)), weight);
    const __m256i f1 = _mm256_add_epi32(f, one);
    *i0 = _mm256_add_epi32(_mm256_andnot_si256(_mm256_srai_epi32(f, 31), f), b);
    *i1 = _mm256_add_epi32(_mm256_blendv_epi8(f1, last, _mm256_cmpgt_epi32(f1, last)), b);
  }
}

// Byte B of eight texel words as decode_texel converts it.
template <int B>
__attribute__((target("avx2"), always_inline)) inline __m256 byte_lanes8(__m256i words) {
  __m256i v;
  if constexpr (B == 3) {
    v = _mm256_srli_epi32(words, 24);
  } else {
    constexpr char z = char(0x80), b0 = B, b1 = B + 4, b2 = B + 8, b3 = B + 12;
    v = _mm256_shuffle_epi8(words, _mm256_setr_epi8(b0, z, z, z, b1, z, z, z, b2, z, z, z, b3, z, z, z, b0, z, z, z, b1,
                                                    z, z, z, b2, z, z, z, b3, z, z, z));
  }
  return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(1.0f / 255.0f));
}

// Component C of eight fragments as mix_texels_2d mixes it; a constant
// mixes to itself (the weights are finite fractions).
template <byte_format F, int C>
__attribute__((target("avx2"), always_inline)) inline __m256 mixed8(const __m256i t[4], __m256 ws, __m256 wt) {
  constexpr int B = F == byte_format::rgba8888 ? 3 - C : C == 3 ? 3 : 2 - C;
  if constexpr (F == byte_format::xrgb8888 && C == 3) {
    return _mm256_set1_ps(1.0f);
  } else {
    const __m256 t00 = byte_lanes8<B>(t[0]), t10 = byte_lanes8<B>(t[1]), t01 = byte_lanes8<B>(t[2]),
                 t11 = byte_lanes8<B>(t[3]);
    const __m256 lo = _mm256_add_ps(t00, _mm256_mul_ps(ws, _mm256_sub_ps(t10, t00)));
    const __m256 hi = _mm256_add_ps(t01, _mm256_mul_ps(ws, _mm256_sub_ps(t11, t01)));
    return _mm256_add_ps(lo, _mm256_mul_ps(wt, _mm256_sub_ps(hi, lo)));
  }
}

// The words at data[at[l]] and data[at[l] + 1] of eight lanes, as two
// vectors.
__attribute__((target("avx2"), always_inline)) inline void texel_pairs8(const int *data, const int32_t at[8],
                                                                        __m256i *first, __m256i *second) {
  // Spelled out: a loop here keeps the loads in memory.
  const __m128i q0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(data + at[0])),
                q1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(data + at[1])),
                q2 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(data + at[2])),
                q3 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(data + at[3])),
                q4 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(data + at[4])),
                q5 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(data + at[5])),
                q6 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(data + at[6])),
                q7 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(data + at[7]));
  const __m256 x = _mm256_castsi256_ps(_mm256_set_m128i(_mm_unpacklo_epi64(q4, q5), _mm_unpacklo_epi64(q0, q1)));
  const __m256 y = _mm256_castsi256_ps(_mm256_set_m128i(_mm_unpacklo_epi64(q6, q7), _mm_unpacklo_epi64(q2, q3)));
  *first = _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)));
  *second = _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
}

// span_2d's linear filter of the word formats with the vector wraps, eight
// fragments at a time: each channel of the eight in one register, the
// texels gathered. The rest go to span_2d.
template <byte_format F, wrap_pair W>
__attribute__((target("avx2"))) void span_2d_linear_avx2(gl_context *ctx, const gl_texture_record *tex,
                                                         const gl_tex_image_record *img, GLuint n, const float tc[][4],
                                                         float rgba[][4]) {
  static_assert(kWordLanes<F> && W != wrap_pair::any, "texels inside the image, four bytes each");
  const auto *data = static_cast<const int *>(img->Data);
  const uint32_t stride = uint32_t(img->RowStride);
  GLuint f = 0;
  // Gather offsets are signed 32-bit texel indices.
  if (vector_wrap(W, img) && uint64_t(stride) * uint64_t(img->Height) < (uint64_t(1) << 31)) {
    const int32_t w = img->InnerWidth, h = img->InnerHeight, b = img->Border;
    const __m256i vstride = _mm256_set1_epi32(int32_t(stride));
    for (; f < n; f += 8) {
      // A last group of fewer than eight repeats its last coordinate; only
      // its own texels are kept.
      const GLuint count = std::min(n - f, 8u);
      alignas(32) float part_in[8][4], part_out[8][4];
      const float(*in)[4] = tc + f;
      float(*out)[4] = rgba + f;
      if (count < 8) {
        for (GLuint k = 0; k < 8; k++)
          memcpy(part_in[k], tc[f + std::min(k, count - 1)], sizeof(part_in[k]));
        in = part_in, out = part_out;
      }
      // Lanes 0-3 hold fragments 0, 2, 4, 6 and lanes 4-7 fragments 1, 3,
      // 5, 7; the transposition back undoes it.
      const __m256 q0 = _mm256_loadu_ps(in[0]), q1 = _mm256_loadu_ps(in[2]), q2 = _mm256_loadu_ps(in[4]),
                   q3 = _mm256_loadu_ps(in[6]);
      const __m256 lo01 = _mm256_unpacklo_ps(q0, q1), lo23 = _mm256_unpacklo_ps(q2, q3);
      __m256i i0, i1, j0, j1;
      __m256 ws, wt;
      axis8<W>(_mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(1, 0, 1, 0)), w, b, &i0, &i1, &ws);
      axis8<W>(_mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(3, 2, 3, 2)), h, b, &j0, &j1, &wt);
      const __m256i row0 = _mm256_mullo_epi32(j0, vstride), row1 = _mm256_mullo_epi32(j1, vstride);
      __m256i t[4];
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_add_epi32(i0, _mm256_set1_epi32(1)), i1)) == -1) {
        // Every second column follows the first: a row's two texels are
        // one load.
        alignas(32) int32_t at0[8], at1[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(at0), _mm256_add_epi32(row0, i0));
        _mm256_store_si256(reinterpret_cast<__m256i *>(at1), _mm256_add_epi32(row1, i0));
        texel_pairs8(data, at0, &t[0], &t[1]);
        texel_pairs8(data, at1, &t[2], &t[3]);
      } else {
        t[0] = _mm256_i32gather_epi32(data, _mm256_add_epi32(row0, i0), 4);
        t[1] = _mm256_i32gather_epi32(data, _mm256_add_epi32(row0, i1), 4);
        t[2] = _mm256_i32gather_epi32(data, _mm256_add_epi32(row1, i0), 4);
        t[3] = _mm256_i32gather_epi32(data, _mm256_add_epi32(row1, i1), 4);
      }
      const __m256 r = mixed8<F, 0>(t, ws, wt), g = mixed8<F, 1>(t, ws, wt), bl = mixed8<F, 2>(t, ws, wt),
                   a = mixed8<F, 3>(t, ws, wt);
      const __m256 rg_lo = _mm256_unpacklo_ps(r, g), ba_lo = _mm256_unpacklo_ps(bl, a);
      const __m256 rg_hi = _mm256_unpackhi_ps(r, g), ba_hi = _mm256_unpackhi_ps(bl, a);
      _mm256_storeu_ps(out[0], _mm256_shuffle_ps(rg_lo, ba_lo, _MM_SHUFFLE(1, 0, 1, 0)));
      _mm256_storeu_ps(out[2], _mm256_shuffle_ps(rg_lo, ba_lo, _MM_SHUFFLE(3, 2, 3, 2)));
      _mm256_storeu_ps(out[4], _mm256_shuffle_ps(rg_hi, ba_hi, _MM_SHUFFLE(1, 0, 1, 0)));
      _mm256_storeu_ps(out[6], _mm256_shuffle_ps(rg_hi, ba_hi, _MM_SHUFFLE(3, 2, 3, 2)));
      if (count < 8)
        memcpy(rgba + f, part_out, size_t(count) * sizeof(part_out[0]));
    }
  }
  if (f < n)
    span_2d<F, W, true>(ctx, tex, img, n - f, tc + f, rgba + f);
}

bool have_avx2() {
  static const bool supported = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return supported;
}

// The AVX2 kernel for the linear filter of format f under wrap w, if any.
template <byte_format F>
span_kernel avx2_linear_kernel(wrap_pair w) {
  if constexpr (kWordLanes<F>) {
    if (w == wrap_pair::repeat)
      return span_2d_linear_avx2<F, wrap_pair::repeat>;
    if (w == wrap_pair::edge)
      return span_2d_linear_avx2<F, wrap_pair::edge>;
  }
  return nullptr;
}
#endif

template <byte_format F, wrap_pair W>
constexpr std::array<span_kernel, 2> kernels_of = {span_2d<F, W, false>, span_2d<F, W, true>};

template <byte_format F>
constexpr std::array<std::array<span_kernel, 2>, size_t(wrap_pair::count)> kernels_by_wrap = {
    kernels_of<F, wrap_pair::repeat>, kernels_of<F, wrap_pair::edge>, kernels_of<F, wrap_pair::any>};

template <size_t... I>
constexpr auto make_kernel_table(std::index_sequence<I...>) {
  return std::array<std::array<std::array<span_kernel, 2>, size_t(wrap_pair::count)>, sizeof...(I)>{
      kernels_by_wrap<byte_format(I)>...};
}
constexpr auto kSpanKernels = make_kernel_table(std::make_index_sequence<size_t(byte_format::count)>());

bool byte_format_of(gl_texel_format format, byte_format *out) {
  switch (format) {
  case VORN_FORMAT_RGBA8888: *out = byte_format::rgba8888; return true;
  case VORN_FORMAT_ARGB8888: *out = byte_format::argb8888; return true;
  case VORN_FORMAT_XRGB8888: *out = byte_format::xrgb8888; return true;
  case VORN_FORMAT_RGB888: *out = byte_format::rgb888; return true;
  case VORN_FORMAT_AL88: *out = byte_format::al88; return true;
  case VORN_FORMAT_L8: *out = byte_format::l8; return true;
  case VORN_FORMAT_A8: *out = byte_format::a8; return true;
  case VORN_FORMAT_I8: *out = byte_format::i8; return true;
  default: return false;
  }
}

// Whether fn is one of the plain 2D texel routines, and which filter.
int filter_of(texel_func fn) {
  if (fn == _swrast_texel_2d_nearest || fn == texel_2d_nearest_repeat<true> || fn == texel_2d_nearest_repeat<false>)
    return 1;
  if (fn == _swrast_texel_2d_linear || fn == _swrast_texel_2d_linear_pow2)
    return 2;
  return 0;
}

// The kernel for fragments of `img` sampled with fn, or null where the
// texel-by-texel path is needed: other targets and formats, an image
// whose fetch hook is not its format's own, the test's reference switch.
span_kernel span_kernel_for(gl_context *ctx, const target_ops &ops, const gl_texture_record *tex,
                            const gl_tex_image_record *img, texel_func fn) {
  const int filter = ops.spans ? filter_of(fn) : 0;
  byte_format f;
  if (!filter || !img || !img->Data || img->Depth < 1 || reference_only(ctx) ||
      !byte_format_of(gl_texel_format(img->TexelFormat), &f) ||
      img->TexelFetchFloat != _vorn_get_texel_fetch_func(gl_texel_format(img->TexelFormat), 2))
    return nullptr;
  const wrap_pair w = tex->WrapModeS == GL_REPEAT && tex->WrapModeT == GL_REPEAT                 ? wrap_pair::repeat
                      : tex->WrapModeS == GL_CLAMP_TO_EDGE && tex->WrapModeT == GL_CLAMP_TO_EDGE ? wrap_pair::edge
                                                                                                 : wrap_pair::any;
#if defined(VORN_SW_AVX2_KERNELS)
  if (filter == 2 && !(ctx && ctx->swrast_context && ctx->swrast_context->portable_kernels) && have_avx2()) {
    span_kernel k = nullptr;
    switch (f) {
    case byte_format::rgba8888: k = avx2_linear_kernel<byte_format::rgba8888>(w); break;
    case byte_format::argb8888: k = avx2_linear_kernel<byte_format::argb8888>(w); break;
    case byte_format::xrgb8888: k = avx2_linear_kernel<byte_format::xrgb8888>(w); break;
    default: break;
    }
    if (k)
      return k;
  }
#endif
  return kSpanKernels[size_t(f)][size_t(w)][filter - 1];
}

// Fragments [begin, end) at one level: in one kernel call where there is
// one, else texel by texel.
void sample_range(gl_context *ctx, const target_ops &ops, texel_func fn, const gl_texture_record *tex, int32_t level,
                  GLuint begin, GLuint end, const float tc[][4], float rgba[][4]) {
  if (begin >= end)
    return;
  if (ops.spans) {
    const gl_tex_image_record *img = level_image(tex, 0, level);
    if (const span_kernel k = span_kernel_for(ctx, ops, tex, img, fn)) {
      k(ctx, tex, img, end - begin, tc + begin, rgba + begin);
      return;
    }
  }
  for (GLuint i = begin; i < end; i++)
    sample_at(ctx, ops, fn, tex, level, tc[i], rgba[i]);
}

// The minified run under the minification filter.
void sample_minified(gl_context *ctx, const target_ops &ops, const gl_texture_record *tex, GLuint begin, GLuint end,
                     const float tc[][4], const float lambda[], float rgba[][4], texel_func nearest, texel_func linear,
                     texel_func mip_linear) {
  const GLenum filter = tex->MinifyFilter;
  switch (filter) {
  case GL_NEAREST: sample_range(ctx, ops, nearest, tex, tex->LevelBase, begin, end, tc, rgba); return;
  case GL_LINEAR: sample_range(ctx, ops, linear, tex, tex->LevelBase, begin, end, tc, rgba); return;
  case GL_NEAREST_MIPMAP_NEAREST:
  case GL_LINEAR_MIPMAP_NEAREST: {
    // Runs of fragments on the same level, each sampled in one go.
    const texel_func fn = filter == GL_NEAREST_MIPMAP_NEAREST ? nearest : linear;
    for (GLuint i = begin, j; i < end; i = j) {
      const int32_t level = level_for_lambda_nearest(tex, lambda[i]);
      for (j = i + 1; j < end && level_for_lambda_nearest(tex, lambda[j]) == level;)
        j++;
      sample_range(ctx, ops, fn, tex, level, i, j, tc, rgba);
    }
    return;
  }
  case GL_NEAREST_MIPMAP_LINEAR:
  case GL_LINEAR_MIPMAP_LINEAR: {
    constexpr GLuint kRun = 64;
    const texel_func fn = filter == GL_NEAREST_MIPMAP_LINEAR ? nearest : mip_linear;
    for (GLuint i = begin, j; i < end; i = j) {
      const int32_t level = level_for_lambda_linear(tex, lambda[i]);
      for (j = i + 1; j < end && j - i < kRun && level_for_lambda_linear(tex, lambda[j]) == level;)
        j++;
      if (level < tex->_LevelLast) {
        texel next[kRun];
        sample_range(ctx, ops, fn, tex, level, i, j, tc, rgba);
        sample_range(ctx, ops, fn, tex, level + 1, 0, j - i, tc + i, next);
        for (GLuint f = i; f < j; f++)
          mix_texels_1d(frac(lambda[f]), rgba[f], next[f - i], rgba[f]);
      } else {
        sample_range(ctx, ops, fn, tex, tex->_LevelLast, i, j, tc, rgba);
      }
    }
    return;
  }
  default: _vorn_report_internal_problem(ctx, "%s", ops.min_msg); return;
  }
}

void sample_magnified(gl_context *ctx, const target_ops &ops, const gl_texture_record *tex, GLuint begin, GLuint end,
                      const float tc[][4], float rgba[][4], texel_func nearest, texel_func linear) {
  switch (tex->MagnifyFilter) {
  case GL_NEAREST: sample_range(ctx, ops, nearest, tex, tex->LevelBase, begin, end, tc, rgba); return;
  case GL_LINEAR: sample_range(ctx, ops, linear, tex, tex->LevelBase, begin, end, tc, rgba); return;
  default: _vorn_report_internal_problem(ctx, "%s", ops.mag_msg); return;
  }
}

void sample_lambda(gl_context *ctx, const target_ops &ops, const gl_texture_record *tex, GLuint n, const float tc[][4],
                   const float lambda[], float rgba[][4], texel_func nearest = nullptr,
                   texel_func mip_linear = nullptr) {
  const lambda_runs r = split_lambda_runs(tex, n, lambda);
  if (!nearest)
    nearest = ops.nearest;
  if (!mip_linear)
    mip_linear = ops.linear;
  if (r.min_start < r.min_end)
    sample_minified(ctx, ops, tex, r.min_start, r.min_end, tc, lambda, rgba, nearest, ops.linear, mip_linear);
  if (r.mag_start < r.mag_end)
    sample_magnified(ctx, ops, tex, r.mag_start, r.mag_end, tc, rgba, nearest, ops.linear);
}

void sample_base(gl_context *ctx, const target_ops &ops, texel_func fn, const gl_texture_record *tex, GLuint n,
                 const float tc[][4], float rgba[][4]) {
  sample_range(ctx, ops, fn, tex, tex->LevelBase, 0, n, tc, rgba);
}

// ---- depth textures ----

bool depth_compare(GLenum func, float r, float d, bool *known) {
  *known = true;
  switch (func) {
  case GL_LEQUAL: return r <= d;
  case GL_GEQUAL: return r >= d;
  case GL_LESS: return r < d;
  case GL_GREATER: return r > d;
  case GL_EQUAL: return r == d;
  case GL_NOTEQUAL: return r != d;
  case GL_ALWAYS: return true;
  case GL_NEVER: return false;
  default: *known = false; return false;
  }
}

float depth_at(const gl_texture_record *tex, const gl_tex_image_record *img, int32_t i, int32_t j, int32_t k) {
  if (i < 0 || j < 0 || k < 0 || i >= img->Width || j >= img->Height || k >= img->Depth || !img->TexelFetchFloat)
    return tex->BorderColor[0];
  float t[4];
  img->TexelFetchFloat(img, i, j, k, t);
  return t[0];
}

// The corner indices of one depth fragment: i0, i1, j0, j1, layer and
// the weights; nearest uses i0 and j0 only.
struct depth_corners {
  int32_t i0, i1, j0, j1, k;
  float a, b;
  bool one_row;  // 1D arrays: D01 = D00, D11 = D10
};

depth_corners depth_indices(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img,
                            const float tc[4], bool linear) {
  depth_corners c{0, 0, 0, 0, 0, 0.0f, 0.0f, false};
  const int32_t b = img->Border;
  auto wrap_s = [&](GLenum wrap, int32_t size, float v, int32_t *i0, int32_t *i1, float *w) {
    if (linear) {
      const linear_coord l = wrap_coord_linear(ctx, wrap, img, size, v);
      *i0 = l.i0 + b, *i1 = l.i1 + b, *w = l.w;
    } else {
      *i0 = *i1 = wrap_coord_nearest(ctx, wrap, img, size, v) + b;
    }
  };
  switch (tex->Target) {
  case GL_TEXTURE_RECTANGLE_NV:
    if (linear) {
      const linear_coord s = clamp_rect_coord_linear(ctx, tex->WrapModeS, img->Width, tc[0]);
      const linear_coord t = clamp_rect_coord_linear(ctx, tex->WrapModeT, img->Height, tc[1]);
      c = {s.i0, s.i1, t.i0, t.i1, 0, s.w, t.w, false};
    } else {
      c.i0 = c.i1 = clamp_rect_coord_nearest(ctx, tex->WrapModeS, img->Width, tc[0]);
      c.j0 = c.j1 = clamp_rect_coord_nearest(ctx, tex->WrapModeT, img->Height, tc[1]);
    }
    break;
  case GL_TEXTURE_1D_ARRAY_EXT:
    wrap_s(tex->WrapModeS, img->InnerWidth, tc[0], &c.i0, &c.i1, &c.a);
    c.j0 = c.j1 = array_layer(tc[1], img->Height);
    c.one_row = true;
    break;
  case GL_TEXTURE_2D_ARRAY_EXT:
    wrap_s(tex->WrapModeS, img->InnerWidth, tc[0], &c.i0, &c.i1, &c.a);
    wrap_s(tex->WrapModeT, img->InnerHeight, tc[1], &c.j0, &c.j1, &c.b);
    c.k = array_layer(tc[2], img->Depth);
    break;
  default:  // 1D images are one row high: t wraps onto that row.
    wrap_s(tex->WrapModeS, img->InnerWidth, tc[0], &c.i0, &c.i1, &c.a);
    wrap_s(tex->WrapModeT, img->InnerHeight, tc[1], &c.j0, &c.j1, &c.b);
    break;
  }
  return c;
}

void depth_to_texel(gl_context *ctx, GLenum mode, float v, float out[4]) {
  switch (mode) {
  case GL_LUMINANCE: out[0] = out[1] = out[2] = v, out[3] = 1.0f; break;
  case GL_INTENSITY: out[0] = out[1] = out[2] = out[3] = v; break;
  case GL_ALPHA: out[0] = out[1] = out[2] = 0.0f, out[3] = v; break;
  case GL_RED: out[0] = v, out[1] = out[2] = 0.0f, out[3] = 1.0f; break;
  default: _vorn_report_internal_problem(ctx, "Bad depth texture mode"); break;
  }
}

}  // namespace

// ---- the sample functions ----

#define SAMPLER(name)                                                                            \
  void name(gl_context *ctx, const gl_texture_record *tex, GLuint n, const float texcoords[][4], \
            [[maybe_unused]] const float lambda[], float rgba[][4])

SAMPLER(_swrast_sample_null_texture) {
  (void)ctx, (void)tex, (void)texcoords;
  for (GLuint i = 0; i < n; i++)
    rgba[i][0] = rgba[i][1] = rgba[i][2] = 0.0f, rgba[i][3] = 1.0f;
}

SAMPLER(_swrast_sample_1d_nearest) { sample_base(ctx, ops_1d, ops_1d.nearest, tex, n, texcoords, rgba); }
SAMPLER(_swrast_sample_1d_linear) { sample_base(ctx, ops_1d, ops_1d.linear, tex, n, texcoords, rgba); }
SAMPLER(sample_1d_texture) { sample_lambda(ctx, ops_1d, tex, n, texcoords, lambda, rgba); }

SAMPLER(_swrast_sample_2d_nearest) { sample_base(ctx, ops_2d, ops_2d.nearest, tex, n, texcoords, rgba); }
SAMPLER(_swrast_sample_2d_nearest_repeat_rgb) {
  sample_base(ctx, ops_2d, reference_only(ctx) ? ops_2d.nearest : texel_2d_nearest_repeat<false>, tex, n, texcoords,
              rgba);
}
SAMPLER(_swrast_sample_2d_nearest_repeat_rgba) {
  sample_base(ctx, ops_2d, reference_only(ctx) ? ops_2d.nearest : texel_2d_nearest_repeat<true>, tex, n, texcoords,
              rgba);
}

SAMPLER(_swrast_sample_2d_linear) {
  const gl_tex_image_record *img = level_image(tex, 0, tex->LevelBase);
  const bool fast = img && repeat_pow2_no_border(tex, img) && !reference_only(ctx);
  sample_base(ctx, ops_2d, fast ? _swrast_texel_2d_linear_pow2 : ops_2d.linear, tex, n, texcoords, rgba);
}

SAMPLER(sample_lambda_2d) {
  const gl_tex_image_record *img = level_image(tex, 0, tex->LevelBase);
  texel_func nearest = nullptr, mip_linear = nullptr;
  if (img && repeat_pow2_no_border(tex, img) && img->RowStride == img->Width && img->_BaseFormat != GL_COLOR_INDEX &&
      !reference_only(ctx)) {
    if (img->TexelFormat == VORN_FORMAT_RGBA8888)
      nearest = texel_2d_nearest_repeat<true>;
    else if (img->TexelFormat == VORN_FORMAT_RGB888)
      nearest = texel_2d_nearest_repeat<false>;
    mip_linear = _swrast_texel_2d_linear_pow2;
  }
  sample_lambda(ctx, ops_2d, tex, n, texcoords, lambda, rgba, nearest, mip_linear);
}

SAMPLER(_swrast_sample_3d_nearest) { sample_base(ctx, ops_3d, ops_3d.nearest, tex, n, texcoords, rgba); }
SAMPLER(_swrast_sample_3d_linear) { sample_base(ctx, ops_3d, ops_3d.linear, tex, n, texcoords, rgba); }
SAMPLER(sample_3d_texture) { sample_lambda(ctx, ops_3d, tex, n, texcoords, lambda, rgba); }

SAMPLER(_swrast_sample_cube_nearest) { sample_base(ctx, ops_cube, ops_cube.nearest, tex, n, texcoords, rgba); }
SAMPLER(_swrast_sample_cube_linear) { sample_base(ctx, ops_cube, ops_cube.linear, tex, n, texcoords, rgba); }
SAMPLER(sample_lambda_cube) { sample_lambda(ctx, ops_cube, tex, n, texcoords, lambda, rgba); }

SAMPLER(_swrast_sample_rect_nearest) { sample_base(ctx, ops_rect, ops_rect.nearest, tex, n, texcoords, rgba); }
SAMPLER(_swrast_sample_rect_linear) { sample_base(ctx, ops_rect, ops_rect.linear, tex, n, texcoords, rgba); }
SAMPLER(_swrast_sample_rect_lambda) {
  const lambda_runs r = split_lambda_runs(tex, n, lambda);
  const texel_func min_fn = tex->MinifyFilter == GL_NEAREST ? ops_rect.nearest : ops_rect.linear;
  const texel_func mag_fn = tex->MagnifyFilter == GL_NEAREST ? ops_rect.nearest : ops_rect.linear;
  sample_range(ctx, ops_rect, min_fn, tex, 0, r.min_start, r.min_end, texcoords, rgba);
  sample_range(ctx, ops_rect, mag_fn, tex, 0, r.mag_start, r.mag_end, texcoords, rgba);
}

SAMPLER(_swrast_sample_1d_array_nearest) {
  sample_base(ctx, ops_1d_array, ops_1d_array.nearest, tex, n, texcoords, rgba);
}
SAMPLER(_swrast_sample_1d_array_linear) {
  sample_base(ctx, ops_1d_array, ops_1d_array.linear, tex, n, texcoords, rgba);
}
SAMPLER(sample_1d_array_texture) { sample_lambda(ctx, ops_1d_array, tex, n, texcoords, lambda, rgba); }
SAMPLER(_swrast_sample_2d_array_nearest) {
  sample_base(ctx, ops_2d_array, ops_2d_array.nearest, tex, n, texcoords, rgba);
}
SAMPLER(_swrast_sample_2d_array_linear) {
  sample_base(ctx, ops_2d_array, ops_2d_array.linear, tex, n, texcoords, rgba);
}
SAMPLER(sample_2d_array_texture) { sample_lambda(ctx, ops_2d_array, tex, n, texcoords, lambda, rgba); }

namespace {

// One fragment's depth, or its comparison's result, at one level.
float depth_value(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img, const float tc[4],
                  bool linear) {
  const GLenum func = tex->CompareMode == GL_COMPARE_R_TO_TEXTURE ? tex->CompareFunc : GL_NONE;
  const float fail = tex->CompareFailValue;
  const float r = tc[tex->Target == GL_TEXTURE_2D_ARRAY_EXT ? 3 : 2];
  const depth_corners c = depth_indices(ctx, tex, img, tc, linear);
  bool known = true;
  if (!linear) {
    const float d = depth_at(tex, img, c.i0, c.j0, c.k);
    if (func == GL_NONE)
      return d;
    const float v = depth_compare(func, r, d, &known) ? 1.0f : fail;
    if (!known)
      _vorn_report_internal_problem(ctx, "Bad compare func in shadow_compare");
    return v;
  }
  const float d00 = depth_at(tex, img, c.i0, c.j0, c.k), d10 = depth_at(tex, img, c.i1, c.j0, c.k);
  const float d01 = c.one_row ? d00 : depth_at(tex, img, c.i0, c.j1, c.k);
  const float d11 = c.one_row ? d10 : depth_at(tex, img, c.i1, c.j1, c.k);
  if (func == GL_NONE)
    return lerp(c.b, lerp(c.a, d00, d10), lerp(c.a, d01, d11));
  const float w = (1.0f - fail) * 0.25f;
  int failed = 0;
  for (float d : {d00, d10, d01, d11})
    failed += depth_compare(func, r, d, &known) ? 0 : 1;
  if (!known) {
    _vorn_report_internal_problem(ctx, "Bad compare func in sample_depth_texture");
    return 0.0f;
  }
  return 1.0f - w * float(failed);
}

}  // namespace

// Each fragment at the level its lambda selects, as colour textures are:
// minified or magnified, a mipmap filter's nearest level or the two it
// blends.
SAMPLER(sample_depth_texture) {
  const bool half = tex->MagnifyFilter == GL_LINEAR &&
                    (tex->MinifyFilter == GL_NEAREST_MIPMAP_NEAREST || tex->MinifyFilter == GL_NEAREST_MIPMAP_LINEAR);
  const float switch_over = half ? 0.5f : 0.0f;
  for (GLuint f = 0; f < n; f++) {
    const float l = lambda ? std::clamp(lambda[f], tex->LodMin, tex->LodMax) : 0.0f;
    const GLenum filter = lambda && l > switch_over ? tex->MinifyFilter : tex->MagnifyFilter;
    const bool linear = filter == GL_LINEAR || filter == GL_LINEAR_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_LINEAR;
    int32_t level = tex->LevelBase;
    if (filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_NEAREST)
      level = level_for_lambda_nearest(tex, l);
    else if (filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR)
      level = level_for_lambda_linear(tex, l);
    const gl_tex_image_record *img = level_image(tex, 0, level);
    if (!img) {
      _swrast_sample_null_texture(ctx, tex, 1, texcoords + f, nullptr, rgba + f);
      continue;
    }
    float v = depth_value(ctx, tex, img, texcoords[f], linear);
    const bool blends = filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR;
    if (const gl_tex_image_record *next = blends && level < tex->_LevelLast ? level_image(tex, 0, level + 1) : nullptr)
      v = lerp(frac(l), v, depth_value(ctx, tex, next, texcoords[f], linear));
    depth_to_texel(ctx, tex->DepthTextureMode, v, rgba[f]);
  }
}

#undef SAMPLER

bool _swrast_2d_span_kernel_for(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img) {
  return tex && tex->Target == GL_TEXTURE_2D && span_kernel_for(ctx, ops_2d, tex, img, ops_2d.nearest);
}

sw_sample_func _swrast_choose_texture_sample_func(gl_context *ctx, const gl_texture_record *tex) {
  if (!tex || !tex->_Complete)
    return _swrast_sample_null_texture;
  const gl_tex_image_record *base = level_image(tex, 0, tex->LevelBase);
  if (!base)
    return _swrast_sample_null_texture;
  const bool differ = tex->MinifyFilter != tex->MagnifyFilter;
  const bool linear = tex->MinifyFilter == GL_LINEAR;
  const bool depth = base->_BaseFormat == GL_DEPTH_COMPONENT || base->_BaseFormat == GL_DEPTH_STENCIL_EXT;
  auto by_filter = [&](sw_sample_func lambda_fn, sw_sample_func linear_fn, sw_sample_func nearest_fn) {
    return differ ? lambda_fn : linear ? linear_fn : nearest_fn;
  };
  switch (tex->Target) {
  case GL_TEXTURE_1D:
    if (depth)
      return sample_depth_texture;
    return by_filter(sample_1d_texture, _swrast_sample_1d_linear, _swrast_sample_1d_nearest);
  case GL_TEXTURE_2D:
    if (depth)
      return sample_depth_texture;
    if (!differ && !linear && tex->WrapModeS == GL_REPEAT && tex->WrapModeT == GL_REPEAT && base->PowerOfTwoSized &&
        base->Border == 0) {
      if (base->TexelFormat == VORN_FORMAT_RGB888)
        return _swrast_sample_2d_nearest_repeat_rgb;
      if (base->TexelFormat == VORN_FORMAT_RGBA8888)
        return _swrast_sample_2d_nearest_repeat_rgba;
    }
    return by_filter(sample_lambda_2d, _swrast_sample_2d_linear, _swrast_sample_2d_nearest);
  case GL_TEXTURE_3D: return by_filter(sample_3d_texture, _swrast_sample_3d_linear, _swrast_sample_3d_nearest);
  case GL_TEXTURE_CUBE_MAP:
    return by_filter(sample_lambda_cube, _swrast_sample_cube_linear, _swrast_sample_cube_nearest);
  case GL_TEXTURE_RECTANGLE_NV:
    if (depth)
      return sample_depth_texture;
    return by_filter(_swrast_sample_rect_lambda, _swrast_sample_rect_linear, _swrast_sample_rect_nearest);
  case GL_TEXTURE_1D_ARRAY_EXT:
    return by_filter(sample_1d_array_texture, _swrast_sample_1d_array_linear, _swrast_sample_1d_array_nearest);
  case GL_TEXTURE_2D_ARRAY_EXT:
    return by_filter(sample_2d_array_texture, _swrast_sample_2d_array_linear, _swrast_sample_2d_array_nearest);
  default:
    _vorn_report_internal_problem(ctx, "invalid target in _swrast_choose_texture_sample_func");
    return _swrast_sample_null_texture;
  }
}

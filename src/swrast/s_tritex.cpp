// Textured triangle fast paths: a single repeating power-of-two RGB888 or
// RGBA8888 2D texture on unit 0, applied inline in fixed point without
// the span pipeline's sampling and combining. The triangle chooser picks
// them only when that is all the state asks for.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "main/errors.h"
#include "main/formats.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "swrast/s_tritemp.h"
#include "swrast/swrast.h"

using namespace sw_tri;

namespace {

// Unit 0's base image as the fast paths address it.
struct tex_info {
  // Points into the texture image's own storage, with no copy made, so the record is good only
  // while that image stays in place.
  const uint8_t *data;
  // Shift from a row number to a texel offset: rows lie 1 << log2w texels apart, without padding.
  int32_t log2w;
  // Each size minus one. ANDing a coordinate with its mask wraps it, which is right only for
  // power-of-two sizes.
  int32_t wmask, hmask;
  // The same sizes as floats; the perspective rows multiply s and t by them to step in texels
  // instead of 0..1.
  float width, height;
};

// Fills both outputs only when it returns true; callers must leave them unread otherwise. The
// format is handed back unchecked, so each caller decides which formats it can decode.
bool tex_info_of(gl_context *ctx, tex_info *ti, gl_texel_format *format) {
  const gl_texture_record *tex = ctx->Texture.Unit[0]._Current;
  // LevelBase indexes the Image array just below, so its range has to be settled first.
  if (!tex || tex->LevelBase < 0 || tex->LevelBase >= int32_t(MAX_TEXTURE_LEVELS))
    return false;
  const gl_tex_image_record *img = tex->Image[0][tex->LevelBase];
  if (!img || !img->Data || img->Width <= 0 || img->Height <= 0)
    return false;
  *ti = {static_cast<const uint8_t *>(img->Data),
         img->WidthLog2,
         img->Width - 1,
         img->Height - 1,
         float(img->Width),
         float(img->Height)};
  *format = img->TexelFormat;
  return true;
}

// The texel's (r, g, b, a) bytes; RGB888 is stored blue first, RGBA8888
// alpha first.
template <bool Rgba>
inline void fetch(const tex_info &ti, int64_t col, int64_t row, int32_t t[4]) {
  // The masks also wrap negative coordinates, as two's complement keeps the low bits right. In an
  // 8x4 texture, column -1 and row 5 become 7 and 1, giving index (1 << 3) + 7 = 15.
  const size_t index = (size_t(row & ti.hmask) << ti.log2w) + size_t(col & ti.wmask);
  if constexpr (Rgba) {
    const uint8_t *p = ti.data + index * 4;
    t[0] = p[3], t[1] = p[2], t[2] = p[1], t[3] = p[0];
  } else {
    const uint8_t *p = ti.data + index * 3;
    // RGB888 has no alpha, so the texel counts as opaque.
    t[0] = p[2], t[1] = p[1], t[2] = p[0], t[3] = 255;
  }
}

// Bilinear texel from coordinates in 11-bit fixed point, already moved
// half a texel back.
template <bool Rgba>
inline void fetch_linear(const tex_info &ti, int64_t s, int64_t t, int32_t out[4]) {
  // The arithmetic shift rounds down and the mask keeps a fraction that is never negative, so the
  // pair also works left of the texture. A quarter texel before column 0, s is -512: i0 is -1 and
  // fs is 1536, three quarters of the way from column -1 to column 0.
  const int64_t i0 = s >> SW_FIXED_SHIFT, j0 = t >> SW_FIXED_SHIFT;
  const int64_t fs = s & FIXED_FRAC_MASK, ft = t & FIXED_FRAC_MASK;
  int32_t t00[4], t10[4], t01[4], t11[4];
  fetch<Rgba>(ti, i0, j0, t00);
  // The neighbours may lie one past the edge; fetch wraps them, so filtering blends across the
  // repeat seam.
  fetch<Rgba>(ti, i0 + 1, j0, t10);
  fetch<Rgba>(ti, i0, j0 + 1, t01);
  fetch<Rgba>(ti, i0 + 1, j0 + 1, t11);
  for (int c = 0; c < 4; c++) {
    // Two blends along s, then one along t. The weights are below one, so each result stays
    // between its two inputs and within 0..255.
    const int64_t a = t00[c] + (((t10[c] - t00[c]) * fs) >> SW_FIXED_SHIFT);
    const int64_t b = t01[c] + (((t11[c] - t01[c]) * fs) >> SW_FIXED_SHIFT);
    out[c] = int32_t((a + (((b - a) * ft) >> SW_FIXED_SHIFT)) & 255);
  }
}

// The environment of one fragment: t the texel (0..255), f the fragment
// colour and e the environment colour in 11-bit fixed point.
template <GLenum Mode, bool Rgba>
inline void apply_env(const int32_t t[4], const int64_t f[4], const int64_t e[4], GLubyte out[4]) {
  const int64_t fa = f[3] >> SW_FIXED_SHIFT;
  // Adding one to the texel makes full intensity exact: the scale is then 256 * 2048 = 1 << 19.
  // Texel 255 with colour 255 * 2048 gives 255, and texel 127 gives 127. The colour channels of
  // GL_MODULATE use the same formula.
  const int64_t modulated_a = ((t[3] + 1) * f[3]) >> 19;
  for (int c = 0; c < 3; c++) {
    int64_t v;
    // In the decal and blend formulas the two weights, 255 - x and x + 1, add up to 256, so the
    // shift by 19 removes both the weight and the 11 fraction bits. A decal texel with alpha 255
    // yields exactly its own colour.
    if constexpr (Mode == GL_REPLACE)
      v = t[c];
    else if constexpr (Mode == GL_MODULATE)
      v = ((t[c] + 1) * f[c]) >> 19;
    else if constexpr (Mode == GL_DECAL)
      v = Rgba ? (f[c] * (255 - t[3]) + ((int64_t(t[3] + 1) * t[c]) << SW_FIXED_SHIFT)) >> 19 : t[c];
    else if constexpr (Mode == GL_ADD)
      v = std::min<int64_t>(255, (f[c] >> SW_FIXED_SHIFT) + t[c]);
    else
      v = ((255 - t[c]) * f[c] + (t[c] + 1) * e[c]) >> 19;  // GL_BLEND
    out[c] = GLubyte(v);
  }
  // Without texture alpha, and for GL_DECAL in either format, the fragment's alpha passes through
  // unchanged.
  if constexpr (!Rgba || Mode == GL_DECAL)
    out[3] = GLubyte(fa);
  else if constexpr (Mode == GL_REPLACE)
    out[3] = GLubyte(t[3]);
  else
    out[3] = GLubyte(modulated_a);
}

// One row's colours: the fragment colour, s and t step along the row.
struct row_env {
  // Borrowed from the caller's stack: textured_triangle keeps the tex_info alive until the
  // triangle is done.
  const tex_info *ti;
  // Environment colour scaled like the fragment colour, 255 * 2048 for 1.0. It is filled in for
  // GL_BLEND and stays zero for the other modes, which do not read it.
  int64_t env[4];
};

using shade_row_func = void (*)(const row_env &re, const sw_span &span, GLuint count, GLubyte (*out)[4]);

// Steps s, t and the colour linearly in fixed point, with no division by q. Filter, format and
// mode are template parameters, so the loop over the pixels carries no tests for them.
template <bool Linear, bool Rgba, GLenum Mode>
void shade_affine_row(const row_env &re, const sw_span &span, GLuint count, GLubyte (*out)[4]) {
  // The plane is the row's start minus half a step; linear moves back
  // another half texel.
  int64_t s = int64_t(span.fx_tex[0]) - (Linear ? FIXED_ONE : FIXED_ONE / 2);
  int64_t t = int64_t(span.fx_tex[1]) - (Linear ? FIXED_ONE : FIXED_ONE / 2);
  // Colours and coordinates are widened to 64 bits, so stepping them along a long row cannot
  // overflow the 32-bit span fields.
  int64_t f[4] = {span.fx_red, span.fx_green, span.fx_blue, span.fx_alpha};
  const int64_t df[4] = {span.fx_red_step, span.fx_green_step, span.fx_blue_step, span.fx_alpha_step};
  for (GLuint i = 0; i < count; i++) {
    int32_t texel[4];
    if constexpr (Linear)
      fetch_linear<Rgba>(*re.ti, s, t, texel);
    else
      fetch<Rgba>(*re.ti, s >> SW_FIXED_SHIFT, t >> SW_FIXED_SHIFT, texel);
    apply_env<Mode, Rgba>(texel, f, re.env, out[i]);
    s += span.fx_tex_step[0], t += span.fx_tex_step[1];
    for (int c = 0; c < 4; c++)
      f[c] += df[c];
  }
}

// Rounds down where a plain cast would round towards zero: -2.5 casts to -2, which is above -2.5,
// so the result is -3.
inline int64_t floor64(float v) {
  // Written as a negated test so that NaN fails it too. Values outside the 64-bit range become 0,
  // because converting them to an integer is undefined.
  if (!(v > -9.2e18f && v < 9.2e18f))
    return 0;
  const int64_t i = int64_t(v);
  return float(i) > v ? i - 1 : i;
}

// Steps s, t and q linearly and divides by q at each pixel, which gives perspective-correct
// coordinates. The fragment colour is still stepped linearly in fixed point.
template <bool Linear, bool Rgba, GLenum Mode>
void shade_persp_row(const row_env &re, const sw_span &span, GLuint count, GLubyte (*out)[4]) {
  const float *start = span.attr_start[FRAG_ATTRIB_TEX0], *dx = span.attr_dx[FRAG_ATTRIB_TEX0];
  // Scaling by the texture size here, once for the start and once for the steps, makes the
  // quotients below come out in texels.
  float s = start[0] * re.ti->width, t = start[1] * re.ti->height, q = start[3];
  const float ds = dx[0] * re.ti->width, dt = dx[1] * re.ti->height, dq = dx[3];
  int64_t f[4] = {span.fx_red, span.fx_green, span.fx_blue, span.fx_alpha};
  const int64_t df[4] = {span.fx_red_step, span.fx_green_step, span.fx_blue_step, span.fx_alpha_step};
  for (GLuint i = 0; i < count; i++) {
    // A q of exactly zero leaves s and t undivided instead of producing infinities.
    const double inv_q = q == 0.0f ? 1.0 : 1.0 / double(q);
    const float sq = float(double(s) * inv_q), tq = float(double(t) * inv_q);
    int32_t texel[4];
    if constexpr (Linear)
      fetch_linear<Rgba>(*re.ti, int64_t(round_away(double(sq) * FIXED_SCALE)) - FIXED_ONE / 2,
                         int64_t(round_away(double(tq) * FIXED_SCALE)) - FIXED_ONE / 2, texel);
    else
      fetch<Rgba>(*re.ti, floor64(sq), floor64(tq), texel);
    apply_env<Mode, Rgba>(texel, f, re.env, out[i]);
    s += ds, t += dt, q += dq;
    for (int c = 0; c < 4; c++)
      f[c] += df[c];
  }
}

// The row shader of a (perspective, filter, format, mode); none for a
// mode the fast paths do not have.
template <bool Persp>
shade_row_func choose_row(bool linear, bool rgba, GLenum mode) {
// Persp is a template parameter, so the choice is constant, but both arms must still compile for
// each combination.
#define ROW(L, R, M) (Persp ? shade_persp_row<L, R, M> : shade_affine_row<L, R, M>)
// Expands to a whole switch statement that returns on each path. It is used without a semicolon,
// since one after the first use would cut off the else that follows.
#define MODES(L, R)                                \
  switch (mode) {                                  \
  case GL_REPLACE: return ROW(L, R, GL_REPLACE);   \
  case GL_MODULATE: return ROW(L, R, GL_MODULATE); \
  case GL_DECAL: return ROW(L, R, GL_DECAL);       \
  case GL_ADD: return ROW(L, R, GL_ADD);           \
  case GL_BLEND: return ROW(L, R, GL_BLEND);       \
  default: return nullptr;                         \
  }
  if (linear) {
    if (rgba)
      MODES(true, true) else MODES(true, false)
  } else {
    if (rgba)
      MODES(false, true) else MODES(false, false)
  }
#undef MODES
#undef ROW
}

// Messages are indexed by perspective (4), linear (2) and RGBA (1). Perspective, nearest and RGBA
// gives index 5, the message numbered (6).
const char *bad_mode_message(bool persp, bool linear, bool rgba) {
  static const char *const messages[8] = {"bad tex env mode in SPAN_LINEAR",     "bad tex env mode (2) in SPAN_LINEAR",
                                          "bad tex env mode (3) in SPAN_LINEAR", "bad tex env mode (4) in SPAN_LINEAR",
                                          "bad tex env mode (5) in SPAN_LINEAR", "bad tex env mode (6) in SPAN_LINEAR",
                                          "bad tex env mode (7) in SPAN_LINEAR", "bad tex env mode (8) in SPAN_LINEAR"};
  return messages[(persp ? 4 : 0) + (linear ? 2 : 0) + (rgba ? 1 : 0)];
}

// Rows of the affine and perspective paths: colours computed here, then
// the span writer with texturing switched off for that call.
struct textured_row {
  row_env env;
  // Null for an environment mode without a row shader; each row then reports bad_mode and draws
  // nothing.
  shade_row_func shade;
  const char *bad_mode;
  void operator()(gl_context *ctx, sw_span &span) const {
    sw_span_arrays *a = span.arrays;
    // The span arrays hold SW_MAX_SPAN entries, so the shader must not write more.
    const GLuint count = std::min(span.end, SW_MAX_SPAN);
    const GLuint saved_units = ctx->Texture._EnabledCoordUnits;
    // The colours already include the texture. With the units left on, the span writer would
    // texture them a second time, so they are masked for this call and put back on both branches.
    ctx->Texture._EnabledCoordUnits = 0;
    if (shade) {
      a->color_type = GL_UNSIGNED_BYTE;
      a->color = a->color8;
      shade(env, span, count, a->color8);
      // Moves colour from the interpolated set to the array set, so the writer takes the bytes
      // just computed rather than the plain colour planes.
      span.array_flags |= SW_RGBA;
      span.interp_flags &= ~SW_RGBA;
      _swrast_run_span_pipeline(ctx, &span);
    } else {
      _vorn_report_internal_problem(ctx, "%s", bad_mode);
    }
    ctx->Texture._EnabledCoordUnits = saved_units;
  }
};

// Common body of the perspective and affine entry points. Flags tells the rasterizer which values
// to set up per row and has to agree with persp: the perspective shader reads the float
// attributes, the affine one the fixed-point fx_tex.
template <unsigned Flags>
void textured_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1, const sw_setup_vertex *v2,
                       bool persp, const char *bad_format) {
  tex_info ti;
  gl_texel_format format;
  if (!tex_info_of(ctx, &ti, &format))
    return;
  if (format != VORN_FORMAT_RGBA8888 && format != VORN_FORMAT_RGB888) {
    _vorn_report_internal_problem(ctx, "%s", bad_format);
    return;
  }
  const gl_texture_unit_state &unit = ctx->Texture.Unit[0];
  // Only the magnification filter counts here, as these paths stay on the base level. _Current is
  // known to be non-null because tex_info_of succeeded.
  const bool linear = unit._Current->MagnifyFilter == GL_LINEAR;
  const bool rgba = format == VORN_FORMAT_RGBA8888;
  textured_row row{};
  row.env.ti = &ti;
  if (unit.EnvMode == GL_BLEND)
    for (int c = 0; c < 4; c++)
      row.env.env[c] = round_away(double(unit.EnvColor[c]) * 522240.0);
  row.shade = persp ? choose_row<true>(linear, rgba, unit.EnvMode) : choose_row<false>(linear, rgba, unit.EnvMode);
  row.bad_mode = bad_mode_message(persp, linear, rgba);
  sw_span_arrays *a = ctx->swrast_context->span_arrays;
  // Each row redirects the shared span arrays to color8. The settings are restored after the last
  // row so that later users of the arrays find their own.
  const GLenum saved_type = a->color_type;
  void *const saved_color = a->color;
  rasterize_triangle<Flags>(ctx, v0, v1, v2, row);
  a->color_type = saved_type;
  a->color = saved_color;
}

// The RGB888 nearest rows written straight into the colour buffer, with
// a GL_LESS test against a 16-bit depth buffer when ZLess.
template <bool ZLess>
struct nearest_rgb_row {
  const tex_info *ti;
  gl_renderbuffer_record *color_rb, *depth_rb;
  // Scratch row of SW_MAX_SPAN packed RGB pixels, owned by the span arrays.
  GLubyte (*rgb)[3];
  void operator()(gl_context *ctx, sw_span &span) const {
    // The chooser leaves clipping out; rows are still kept inside the
    // buffers so that nothing is written beyond them.
    int64_t x = span.x, count = std::min<int64_t>(span.end, SW_MAX_SPAN);
    // The same half-texel correction as in the affine nearest rows.
    int64_t s = int64_t(span.fx_tex[0]) - FIXED_ONE / 2, t = int64_t(span.fx_tex[1]) - FIXED_ONE / 2;
    int64_t z = span.fx_z;
    if (span.y >= int32_t(color_rb->Height) || x >= int64_t(color_rb->Width))
      return;
    // Drops the pixels left of the buffer and moves the planes on by as many steps. With x = -3
    // and 10 pixels, 7 remain and s, t and z advance three steps.
    if (x < 0) {
      count += x;
      s -= x * span.fx_tex_step[0], t -= x * span.fx_tex_step[1], z -= x * span.fx_z_step;
      x = 0;
    }
    count = std::min<int64_t>(count, int64_t(color_rb->Width) - x);
    if (count <= 0)
      return;
    GLubyte *live = nullptr;
    uint16_t *zrow = nullptr;
    if constexpr (ZLess) {
      if (span.y >= int32_t(depth_rb->Height) || x >= int64_t(depth_rb->Width))
        return;
      // The depth buffer may be narrower than the colour buffer, so the row is cut to fit both.
      count = std::min<int64_t>(count, int64_t(depth_rb->Width) - x);
      zrow = static_cast<uint16_t *>(depth_rb->GetPointer(ctx, depth_rb, GLint(x), span.y));
      if (!zrow)
        return;
      live = span.arrays->live;
    }
    for (int64_t i = 0; i < count; i++) {
      bool pass = true;
      if constexpr (ZLess) {
        // A negative depth turns into a huge unsigned value and fails the test. A passing one is
        // below a 16-bit value, so the cast on storing loses nothing.
        const uint32_t zv = uint32_t(z >> SW_FIXED_SHIFT);
        pass = zv < zrow[i];
        if (pass)
          zrow[i] = uint16_t(zv);
        live[i] = pass ? 1 : 0;
        z += span.fx_z_step;
      }
      if (pass) {
        int32_t texel[4];
        fetch<false>(*ti, s >> SW_FIXED_SHIFT, t >> SW_FIXED_SHIFT, texel);
        rgb[i][0] = GLubyte(texel[0]), rgb[i][1] = GLubyte(texel[1]), rgb[i][2] = GLubyte(texel[2]);
      }
      // Advances for rejected pixels too, to keep the coordinates in step with i.
      s += span.fx_tex_step[0], t += span.fx_tex_step[1];
    }
    // Rejected pixels leave old data in rgb, so the live mask has to go along with the row.
    // Without the depth test each entry was filled and live is null.
    color_rb->WriteRowRGB(ctx, color_rb, GLuint(count), GLint(x), span.y, rgb, live);
  }
};

template <bool ZLess>
void nearest_rgb_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                          const sw_setup_vertex *v2) {
  tex_info ti;
  gl_texel_format format;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  gl_renderbuffer_record *color_rb = fb ? fb->DrawRenderbuffers[0] : nullptr;
  if (!tex_info_of(ctx, &ti, &format) || format != VORN_FORMAT_RGB888 || !color_rb || !color_rb->WriteRowRGB)
    return;
  // fb cannot be null here: a null one gave a null color_rb, which has already returned.
  gl_renderbuffer_record *depth_rb = ZLess ? fb->DepthRenderbuffer : nullptr;
  if (ZLess && (!depth_rb || !depth_rb->GetPointer || depth_rb->Format != VORN_FORMAT_Z16)) {
    // Other depth storage goes through the span writer.
    affine_texture_triangle(ctx, v0, v1, v2);
    return;
  }
  // The row buffer: the span arrays' attribute storage is free here.
  auto *rgb = reinterpret_cast<GLubyte(*)[3]>(ctx->swrast_context->span_arrays->attribs[FRAG_ATTRIB_VAR0]);
  static_assert(sizeof(sw_span_arrays::attribs[0]) >= SW_MAX_SPAN * 3);
  // Depth is set up only when it is tested; texture coordinates are needed in both cases.
  rasterize_triangle<TRI_TEX | (ZLess ? TRI_Z : 0u)>(ctx, v0, v1, v2,
                                                     nearest_rgb_row<ZLess>{&ti, color_rb, depth_rb, rgb});
}

}  // namespace

void persp_textured_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                             const sw_setup_vertex *v2) {
  // Asks for float attributes, since the coordinates must be divided by q at each pixel.
  textured_triangle<TRI_Z | TRI_RGBA | TRI_ATTRIBS>(ctx, v0, v1, v2, true,
                                                    "Bad texture format in persp_textured_triangle");
}

// Also the fallback of the depth-tested nearest path when the depth buffer is not directly
// addressable Z16.
void affine_texture_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                             const sw_setup_vertex *v2) {
  textured_triangle<TRI_Z | TRI_RGBA | TRI_TEX>(ctx, v0, v1, v2, false,
                                                "Bad texture format in affine_texture_triangle");
}

void _swrast_tri_textured_nearest_rgb(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                      const sw_setup_vertex *v2) {
  // Neither tests nor writes depth.
  nearest_rgb_triangle<false>(ctx, v0, v1, v2);
}

void _swrast_tri_textured_nearest_rgb_zless(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                            const sw_setup_vertex *v2) {
  nearest_rgb_triangle<true>(ctx, v0, v1, v2);
}

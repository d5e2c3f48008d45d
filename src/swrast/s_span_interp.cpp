// Filling a span's per-fragment arrays from its start values and steps
// (only when a step needs them), shading, texture level of detail, and
// spans that start from the current raster position.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "main/errors.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "swrast/swrast.h"
#include "util/imports.h"

namespace {

// Expands a span's start values and steps into per-fragment colours, depths and attributes, and
// passes them on to a fragment program, a fragment shader or the texture environment. A filled
// array is recorded in the span's array flags or attribute mask, which callers check so that work
// is not repeated or supplied data overwritten. Fixed-point values already start at the first
// fragment left after clipping, while float attributes start at the unclipped end and must add
// left_skip steps. The last function sets the start values from the raster position, with zero
// steps.
template <typename T>
void fill_int_colors(sw_span *span, T (*rgba)[4]) {
  const GLuint n = span->end;
  // A flat span repeats its start colour; the steps are not read.
  if (span->interp_flags & SW_FLAT) {
    const T c[4] = {T(span->fx_red >> SW_FIXED_SHIFT), T(span->fx_green >> SW_FIXED_SHIFT),
                    T(span->fx_blue >> SW_FIXED_SHIFT), T(span->fx_alpha >> SW_FIXED_SHIFT)};
    for (GLuint i = 0; i < n; i++)
      memcpy(rgba[i], c, sizeof(c));
    return;
  }
  // The walk uses 64 bits so that the addition after the last fragment can't overflow. Nothing is
  // clamped: start and steps must keep each channel in range, because the cast drops the upper
  // bits and -1 would become 255 in a byte.
  int64_t r = span->fx_red, g = span->fx_green, b = span->fx_blue, al = span->fx_alpha;
  for (GLuint i = 0; i < n; i++) {
    rgba[i][0] = T(r >> SW_FIXED_SHIFT);
    rgba[i][1] = T(g >> SW_FIXED_SHIFT);
    rgba[i][2] = T(b >> SW_FIXED_SHIFT);
    rgba[i][3] = T(al >> SW_FIXED_SHIFT);
    r += span->fx_red_step;
    g += span->fx_green_step;
    b += span->fx_blue_step;
    al += span->fx_alpha_step;
  }
}

// Window position of every fragment, for fragment programs.
void fill_wpos(gl_context *ctx, sw_span *span) {
  sw_span_arrays *a = span->arrays;
  float(*wpos)[4] = a->attribs[FRAG_ATTRIB_WPOS];
  const float zscale = 1.0f / ctx->DrawBuffer->DepthMaxFloat;
  const float w0 = span->attr_start[FRAG_ATTRIB_WPOS][3], dw = span->attr_dx[FRAG_ATTRIB_WPOS][3];
  const bool own = span->array_flags & SW_XY;
  for (GLuint i = 0; i < span->end; i++) {
    // Clipping has already moved span->x, so only i is added, but w still needs left_skip: with w0
    // = 1, dw = 0.25 and two fragments clipped, i = 1 gives 1.75.
    wpos[i][0] = own ? float(a->xs[i]) : float(int64_t(span->x) + i);
    wpos[i][1] = own ? float(a->ys[i]) : float(span->y);
    // The depth array must be filled before this runs; the scale maps the buffer's depth range to
    // 0 to 1.
    wpos[i][2] = float(a->zs[i]) * zscale;
    wpos[i][3] = w0 + float(span->left_skip + i) * dw;
  }
  span->array_attribs |= 1u << FRAG_ATTRIB_WPOS;
}

// Only the window position's w, which a program's derivatives scale by
// even where it reads no window position.
void fill_wpos_w(sw_span *span) {
  // The attribute is not marked as filled, because x, y and z are not written here.
  float(*wpos)[4] = span->arrays->attribs[FRAG_ATTRIB_WPOS];
  const float w0 = span->attr_start[FRAG_ATTRIB_WPOS][3], dw = span->attr_dx[FRAG_ATTRIB_WPOS][3];
  for (GLuint i = 0; i < span->end; i++)
    wpos[i][3] = w0 + float(span->left_skip + i) * dw;
}

// Projected texture coordinates of unit u, with their level of detail when
// the texture filters by it.
void fill_texcoords(gl_context *ctx, sw_span *span, GLuint u) {
  sw_span_arrays *a = span->arrays;
  const GLuint attr = FRAG_ATTRIB_TEX0 + u;
  const float *dx = span->attr_dx[attr], *dy = span->attr_dy[attr];
  const float k = float(span->left_skip);
  float s = span->attr_start[attr][0] + k * dx[0], t = span->attr_start[attr][1] + k * dx[1];
  float r = span->attr_start[attr][2] + k * dx[2], q = span->attr_start[attr][3] + k * dx[3];
  float(*tc)[4] = a->attribs[attr];
  float *lod = a->lod[u];
  const gl_texture_record *tex = ctx->Texture.Unit[u]._Current;
  const gl_tex_image_record *base = nullptr;
  // A level of detail is worked out only when the two filters differ and the base level has an
  // image; otherwise lod is 0.
  if (tex && tex->MinifyFilter != tex->MagnifyFilter && tex->LevelBase >= 0 &&
      tex->LevelBase < GLint(MAX_TEXTURE_LEVELS))
    base = tex->Image[0][tex->LevelBase];
  // A q of zero is treated as 1 for the division, which keeps infinities out of the coordinates.
  auto recip = [](float v) { return v == 0.0f ? 1.0f : 1.0f / v; };
  // When q does not change along the span, one division serves all fragments.
  const bool const_q = dx[3] == 0.0f;
  const float span_iq = recip(q);
  for (GLuint i = 0; i < span->end; i++) {
    const float iq = const_q ? span_iq : recip(q);
    tc[i][0] = s * iq;
    tc[i][1] = t * iq;
    tc[i][2] = r * iq;
    tc[i][3] = q;
    // The undivided s, t and q are passed because the steps belong to them, not to the projected
    // coordinates.
    lod[i] = base ? _swrast_compute_lod(dx[0], dy[0], dx[1], dy[1], dx[3], dy[3], base->WidthScale, base->HeightScale,
                                        s, t, q, iq)
                  : 0.0f;
    s += dx[0];
    t += dx[1];
    r += dx[2];
    q += dx[3];
  }
  if (base)
    span->array_flags |= SW_LAMBDA;
  span->array_attribs |= 1u << attr;
}

}  // namespace

// One attribute, perspective-correct, from the left_skip-th step on.
void _swrast_interpolate_attrib_persp(sw_span *span, GLuint attr) {
  // Values and w each change linearly along the span, and their quotient is the attribute. With v
  // = 2, w = 1 and both steps 1, the fragments get 2/1 = 2, then 3/2 = 1.5, then 4/3.
  float(*out)[4] = span->arrays->attribs[attr];
  const float k = float(span->left_skip);
  const float *dv = span->attr_dx[attr];
  const float dw = span->attr_dx[FRAG_ATTRIB_WPOS][3];
  float w = span->attr_start[FRAG_ATTRIB_WPOS][3] + k * dw;
  float v[4];
  for (int c = 0; c < 4; c++)
    v[c] = span->attr_start[attr][c] + k * dv[c];
  const GLuint n = span->end;
  // An empty span comes this way too, where the loop does nothing; the other branch writes the
  // first fragment without checking.
  if (dw != 0.0f || n == 0) {
#ifdef __SSE2__
    __m128 value = _mm_loadu_ps(v);
    const __m128 step = _mm_loadu_ps(dv);
    for (GLuint i = 0; i < n; i++) {
      _mm_storeu_ps(out[i], _mm_mul_ps(value, _mm_set1_ps(1.0f / w)));
      value = _mm_add_ps(value, step);
      w += dw;
    }
#else
    for (GLuint i = 0; i < n; i++) {
      const float inv_w = 1.0f / w;
      for (int c = 0; c < 4; c++) {
        out[i][c] = v[c] * inv_w;
        v[c] += dv[c];
      }
      w += dw;
    }
#endif
  } else {
    // A zero step leaves w as its first addition makes it (only -0 + +0
    // changes anything): one division for the first fragment, one for
    // the rest; the same holds for values that do not step.
    const float inv_first = 1.0f / w, inv_w = 1.0f / (w + dw);
    for (int c = 0; c < 4; c++) {
      out[0][c] = v[c] * inv_first;
      v[c] += dv[c];
    }
    // With no step in value or w, the fragments after the first are identical and can be copied.
    if (dv[0] == 0.0f && dv[1] == 0.0f && dv[2] == 0.0f && dv[3] == 0.0f) {
      float same[4];
      for (int c = 0; c < 4; c++)
        same[c] = v[c] * inv_w;
      for (GLuint i = 1; i < n; i++)
        memcpy(out[i], same, sizeof(same));
    } else {
#ifdef __SSE2__
      // The four values in one register: the additions stay in order per
      // component and the chain never goes through memory.
      __m128 value = _mm_loadu_ps(v);
      const __m128 step = _mm_loadu_ps(dv), scale = _mm_set1_ps(inv_w);
      for (GLuint i = 1; i < n; i++) {
        _mm_storeu_ps(out[i], _mm_mul_ps(value, scale));
        value = _mm_add_ps(value, step);
      }
#else
      for (GLuint i = 1; i < n; i++)
        for (int c = 0; c < 4; c++) {
          out[i][c] = v[c] * inv_w;
          v[c] += dv[c];
        }
#endif
    }
  }
  span->array_attribs |= 1u << attr;
}

void _swrast_interpolate_attribs_persp(gl_context *ctx, sw_span *span, GLbitfield attr_mask) {
  const sw_rasterizer_context *sw = ctx->swrast_context;
  for (GLuint j = 0; j < sw->live_attrib_count; j++) {
    const GLuint attr = sw->live_attribs[j];
    // Attributes that already have an array are skipped, so values supplied per fragment are not
    // overwritten.
    if ((attr_mask & (1u << attr)) && !(span->array_attribs & (1u << attr)))
      _swrast_interpolate_attrib_persp(span, attr);
  }
}

// Depths of more than 16 bits are stepped as plain integers, smaller ones as fixed point whose
// fraction is shifted off at the end.
void _swrast_fill_z_array(gl_context *ctx, sw_span *span) {
  GLuint *zs = span->arrays->zs;
  const GLuint n = span->end;
  if (span->interp_flags & SW_Z_CLAMP) {
    const int64_t max = ctx->DrawBuffer->DepthMaxValue;
    const int shift = ctx->DrawBuffer->Visual.depthBits > 16 ? 0 : int(SW_FIXED_SHIFT);
    // A signed 64-bit walk lets values below 0 or above the maximum be seen and clamped rather
    // than wrapped.
    int64_t z = span->fx_z;
    for (GLuint i = 0; i < n; i++, z += span->fx_z_step)
      zs[i] = GLuint(std::clamp<int64_t>(z >> shift, 0, max));
  } else if (ctx->DrawBuffer->Visual.depthBits > 16) {
    // Plain integers that may use all 32 bits: modular steps.
    GLuint z = GLuint(span->fx_z);
    // A negative step works through wrap-around: 5 plus the step -1, held as 0xFFFFFFFF, gives 4.
    for (GLuint i = 0; i < n; i++, z += GLuint(span->fx_z_step))
      zs[i] = z;
  } else {
    int64_t z = span->fx_z;
    for (GLuint i = 0; i < n; i++, z += span->fx_z_step)
      zs[i] = GLuint(z >> SW_FIXED_SHIFT);
  }
  // From here on the array is the source of depth, and code that tests SW_Z won't fill it again
  // for this span.
  span->interp_flags &= ~(SW_Z | SW_Z_CLAMP);
  span->array_flags |= SW_Z;
}

void interpolate_int_colors(gl_context *ctx, sw_span *span) {
  sw_span_arrays *a = span->arrays;
  switch (a->color_type) {
  case GL_UNSIGNED_BYTE: fill_int_colors(span, a->color8); break;
  case GL_UNSIGNED_SHORT: fill_int_colors(span, a->color16); break;
  // Float colours come from the primary-colour attribute, which fixed
  // function never lists as live: interpolated here all the same.
  case GL_FLOAT:
    if (!(span->array_attribs & (1u << FRAG_ATTRIB_COL0)))
      _swrast_interpolate_attrib_persp(span, FRAG_ATTRIB_COL0);
    break;
  default: _vorn_report_internal_problem(ctx, "bad datatype in interpolate_int_colors");
  }
  span->array_flags |= SW_RGBA;
}

// Compares the projected texture position here with those one pixel along x and along y, scaled to
// texels. The longer of the two moves sets the level, so a surface seen at a slant is judged by
// its more compressed direction.
float _swrast_compute_lod(float dsdx, float dsdy, float dtdx, float dtdy, float dqdx, float dqdy, float width_scale,
                          float height_scale, float s, float t, float q, float inv_q) {
  const float s_q = s * inv_q, t_q = t * inv_q;
  const float ux = ((s + dsdx) / (q + dqdx) - s_q) * width_scale;
  const float vx = ((t + dtdx) / (q + dqdx) - t_q) * height_scale;
  const float uy = ((s + dsdy) / (q + dqdy) - s_q) * width_scale;
  const float vy = ((t + dtdy) / (q + dqdy) - t_q) * height_scale;
  const float rho = std::max(std::sqrt(ux * ux + vx * vx), std::sqrt(uy * uy + vy * vy));
  // log2 from the float's exponent and a quadratic fit of its mantissa.
  const uint32_t bits = std::bit_cast<uint32_t>(rho);
  // The exponent is reduced by 128 rather than the bias of 127, because the fit below returns 1,
  // not 0, for a mantissa of 1.
  const float e = float(int((bits >> 23) & 0xFF) - 128);
  const float m = std::bit_cast<float>((bits & 0x807FFFFFu) | 0x3F800000u);
  // For rho = 4, e is 1 and m is 1, which gives 2. For rho = 3, e is 0 and m is 1.5, which gives
  // about 1.583 against an exact 1.585. A rho of 0 gives about -127 instead of minus infinity.
  return e + (-0.33333334f * m + 2.0f) * m - 0.6666667f;
}

void _swrast_shade_span(gl_context *ctx, sw_span *span) {
  sw_span_arrays *a = span->arrays;
  const sw_rasterizer_context *sw = ctx->swrast_context;
  if (ctx->FragmentProgram._Current || ctx->ATIFragmentShader._Enabled) {
    // Programs work on float colours. A bitmap's colours may exist only in an integer array, so
    // they are converted, which has to happen before the colour type is overwritten below.
    if (span->prim == GL_BITMAP && a->color_type != GL_FLOAT)
      _swrast_span_convert_colors(span, GL_FLOAT, 0);
    else
      a->color = a->attribs[FRAG_ATTRIB_COL0];
    // Points whose colours are not to be interpolated, and which are not sprites, keep the
    // attributes they came with.
    const bool point_keeps = span->prim == GL_POINT && !(span->interp_flags & SW_RGBA) && !ctx->Point.PointSprite;
    if (!point_keeps)
      _swrast_interpolate_attribs_persp(ctx, span, sw->live_attrib_mask);
    a->color_type = GL_FLOAT;
    // Only programs read the window position; the depth tests fill the
    // depths when they need them.
    const gl_program *fp = ctx->FragmentProgram._Current;
    if (!fp || (fp->InputsRead & (1u << FRAG_ATTRIB_WPOS))) {
      // fill_wpos reads the depth array, so it must exist first, even if no depth test has filled
      // it.
      if (!(span->array_flags & SW_Z))
        _swrast_fill_z_array(ctx, span);
      fill_wpos(ctx, span);
    } else {
      fill_wpos_w(span);
    }
    if (ctx->FragmentProgram._Current)
      _swrast_run_fragment_program_span(ctx, span);
    else
      _swrast_run_ati_fragment_shader_span(ctx, span);
    return;
  }
  const GLuint units = ctx->Texture._EnabledCoordUnits;
  if (!units)
    return;
  // The texture environment needs the incoming fragment colours, so they are made ready first.
  if (!(span->array_flags & SW_RGBA))
    interpolate_int_colors(ctx, span);
  // One bit for each attribute from TEX0 to TEX7: all bits up to TEX7, less those below TEX0.
  const GLuint tex_attribs = ((1u << (FRAG_ATTRIB_TEX7 + 1)) - 1) & ~((1u << FRAG_ATTRIB_TEX0) - 1);
  // If even one coordinate array is present, the caller is taken to have supplied them and no unit
  // is interpolated.
  if (!(span->array_attribs & tex_attribs)) {
    // A mask of exactly 1 means that only unit 0 is on, so the loop can stop after it.
    const GLuint max_units = units == 1 ? 1 : std::min<GLuint>(ctx->Const.MaxTextureUnits, MAX_TEXTURE_COORD_UNITS);
    for (GLuint u = 0; u < max_units; u++)
      if (units & (1u << u))
        fill_texcoords(ctx, span, u);
  }
  _swrast_texture_env_span(ctx, span);
}

// Gives the whole span one depth, colour and set of attributes. It sets interpolation flags but
// clears none, and leaves position, length and arrays to the caller.
void _swrast_init_span_from_state(gl_context *ctx, sw_span *span) {
  const gl_current_state &cur = ctx->Current;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  const sw_rasterizer_context *sw = ctx->swrast_context;
  // Zero steps in both directions make the attribute constant, whatever the span held before.
  auto set_attr = [&](GLuint attr, const float v[4]) {
    memcpy(span->attr_start[attr], v, sizeof(span->attr_start[attr]));
    memset(span->attr_dx[attr], 0, sizeof(span->attr_dx[attr]));
    memset(span->attr_dy[attr], 0, sizeof(span->attr_dy[attr]));
  };

  const float zf = cur.RasterPos[2] * fb->DepthMaxFloat;
  if (fb->Visual.depthBits > 16) {
    // Rounded as a fragment's depth is; DepthMaxFloat of a 32-bit buffer
    // rounds up to 2^32: capped.
    const double z = double(zf) + 0.5;
    // Values below zero become 0 and those at the top become the maximum before the cast to
    // unsigned. The signed field only carries the bits, which the depth fill reads back as
    // unsigned.
    span->fx_z = GLint(z >= double(fb->DepthMaxValue) ? fb->DepthMaxValue : z > 0.0 ? GLuint(z) : 0u);
  } else
    span->fx_z = GLint(std::lround((zf + 0.5f) * 2048.0f));
  span->fx_z_step = 0;
  span->interp_flags |= SW_Z;
  // x, y and z are kept. With w at 1 and no step, the perspective division returns the constant
  // attributes unchanged.
  const float wpos[4] = {span->attr_start[FRAG_ATTRIB_WPOS][0], span->attr_start[FRAG_ATTRIB_WPOS][1],
                         span->attr_start[FRAG_ATTRIB_WPOS][2], 1.0f};
  set_attr(FRAG_ATTRIB_WPOS, wpos);

  GLint *const fixed[4] = {&span->fx_red, &span->fx_green, &span->fx_blue, &span->fx_alpha};
  GLint *const steps[4] = {&span->fx_red_step, &span->fx_green_step, &span->fx_blue_step, &span->fx_alpha_step};
  for (int c = 0; c < 4; c++) {
    *fixed[c] = GLint(_vorn_float_to_ubyte(cur.RasterColor[c])) << SW_FIXED_SHIFT;
    *steps[c] = 0;
  }
  span->interp_flags |= SW_RGBA;
  // The float colour is stored without the rounding to 8 bits above, for spans that work in
  // floats.
  set_attr(FRAG_ATTRIB_COL0, cur.RasterColor);

  if (ctx->Light.Enabled || ctx->Fog.ColorSumEnabled)
    set_attr(FRAG_ATTRIB_COL1, cur.RasterSecondaryColor);

  // Per-fragment fog needs the distance itself; otherwise the finished fog factor is stored.
  const float fog[4] = {sw->fog_per_fragment ? cur.RasterDistance : _swrast_z_to_fogfactor(ctx, cur.RasterDistance),
                        0.0f, 0.0f, 0.0f};
  set_attr(FRAG_ATTRIB_FOGC, fog);

  const bool programs = ctx->FragmentProgram._Current || ctx->ATIFragmentShader._Enabled;
  const GLuint units = std::min<GLuint>(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_COORD_UNITS);
  for (GLuint u = 0; u < units; u++) {
    const float *tc = cur.RasterTexCoords[u];
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (programs) {
      // Programs receive the coordinates as set, with q undivided.
      memcpy(v, tc, sizeof(v));
    } else if (tc[3] > 0.0f) {
      // Fixed function gets them projected, with q set to 1: (2, 4, 0, 2) becomes (1, 2, 0, 1). A
      // q of zero or less leaves the default (0, 0, 0, 1).
      const float iq = 1.0f / tc[3];
      v[0] = tc[0] * iq;
      v[1] = tc[1] * iq;
      v[2] = tc[2] * iq;
    }
    set_attr(FRAG_ATTRIB_TEX0 + u, v);
  }
}

// Fog over spans: colours blended toward the fog colour by a factor from
// the fog coordinate (per fragment) or interpolated from the vertices. The
// loops are instantiated per colour type, formula and source of the values.
#include <algorithm>
#include <cmath>

#include "main/errors.h"
#include "swrast/swrast.h"

namespace {

// Equal start and end would divide by zero, so the scale falls back to 1. With start 2 and end 10
// it is 0.125, and a fog value of 4 gives (10 - 4) * 0.125 = 0.75.
float linear_scale(const gl_fog_state &fog) { return fog.End == fog.Start ? 1.0f : 1.0f / (fog.End - fog.Start); }

// Calls f with the span formula of mode, taking |fog value|; false for a
// value that is no fog mode.
template <typename F>
bool with_fog_formula(const gl_fog_state &fog, GLenum mode, F f) {
  const float d = fog.Density, e = fog.End, k = linear_scale(fog);
  switch (mode) {
  case GL_LINEAR: f([=](float z) { return (e - z) * k; }); return true;
  case GL_EXP: f([=](float z) { return std::exp(-d * z); }); return true;
  // The floor keeps the exponent from running far negative; exp(-37) is about 1e-16, too little to
  // show in a colour.
  case GL_EXP2: f([=](float z) { return std::exp(std::max(-d * d * z * z, -37.0f)); }); return true;
  default: return false;
  }
}

// Blends in place, with the fog colour already in the units of T. A factor of 0.25 with fog 200
// and colour 100 gives 150 + 25 = 175.
template <typename T, typename Factor, typename Value>
void fog_colors(T (*rgba)[4], GLuint n, const float fog_color[3], Factor factor, Value value) {
  for (GLuint i = 0; i < n; i++) {
    const float v = factor(std::fabs(value(i)));
    const float f = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN: full fog
    // Alpha is left alone.
    for (int c = 0; c < 3; c++)
      rgba[i][c] = T(fog_color[c] * (1.0f - f) + float(rgba[i][c]) * f);
  }
}

}  // namespace

void _swrast_fog_rgba_span(gl_context *ctx, sw_span *span) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  sw_span_arrays *a = span->arrays;
  const GLenum type = a->color_type;
  // Brings the fog colour from 0 to 1 into the range of the span's colour type.
  const float scale = type == GL_UNSIGNED_BYTE ? 255.0f : type == GL_UNSIGNED_SHORT ? 65535.0f : 1.0f;
  const float fog_color[3] = {ctx->Fog.Color[0] * scale, ctx->Fog.Color[1] * scale, ctx->Fog.Color[2] * scale};
  const GLuint n = span->end;
  const float(*fogc)[4] = a->attribs[FRAG_ATTRIB_FOGC];
  const float f0 = span->attr_start[FRAG_ATTRIB_FOGC][0], df = span->attr_dx[FRAG_ATTRIB_FOGC][0];
  const float w0 = span->attr_start[FRAG_ATTRIB_WPOS][3], dw = span->attr_dx[FRAG_ATTRIB_WPOS][3];
  // The start values belong to the span before its left edge was cut, so stepping has to begin at
  // left_skip.
  const GLuint skip = span->left_skip;
  const bool from_array = span->array_attribs & (1u << FRAG_ATTRIB_FOGC);
  // Picks the value source and colour type outside the loop, so neither is tested per fragment.
  auto run = [&](auto factor) {
    auto with_values = [&](auto *rgba) {
      if (from_array)
        fog_colors(rgba, n, fog_color, factor, [&](GLuint i) { return fogc[i][0]; });
      else
        fog_colors(rgba, n, fog_color, factor, [&](GLuint i) {
          // The attribute is stepped times w and must be divided by it. From 2 by 1, with w from 1
          // by 0.5, step 2 gives 4 / 2 = 2.
          const float k = float(skip + i);
          return (f0 + k * df) / (w0 + k * dw);
        });
    };
    switch (type) {
    case GL_UNSIGNED_BYTE: with_values(a->color8); break;
    case GL_UNSIGNED_SHORT: with_values(a->color16); break;
    default: with_values(a->attribs[FRAG_ATTRIB_COL0]);
    }
  };
  // Without per-fragment fog the values are already blend factors, so no formula is applied.
  if (!sw->fog_per_fragment)
    run([](float f) { return std::min(f, 1.0f); });
  else if (!with_fog_formula(ctx->Fog, sw->fog_mode, run))
    _vorn_report_internal_problem(ctx, "Bad fog mode in _swrast_fog_rgba_span");
}

// Turns one distance into a factor, where 1 means no fog and 0 full fog. An unknown mode is
// reported and gives 0.
float _swrast_z_to_fogfactor(gl_context *ctx, float z) {
  const gl_fog_state &fog = ctx->Fog;
  float f;
  switch (fog.Mode) {
  case GL_LINEAR: f = (fog.End - z) * linear_scale(fog); break;
  case GL_EXP: f = std::exp(-fog.Density * z); break;
  case GL_EXP2: f = std::exp(-(fog.Density * z) * (fog.Density * z)); break;
  default: _vorn_report_internal_problem(ctx, "Bad fog mode in _swrast_z_to_fogfactor"); return 0.0f;
  }
  // With start 2 and end 10, a z of 1 gives 1.125, which is cut to 1.
  return std::clamp(f, 0.0f, 1.0f);
}

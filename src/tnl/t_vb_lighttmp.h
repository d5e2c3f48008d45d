// The shading loops behind the sixteen shading functions, as templates
// over two-sidedness and per-vertex materials; included by t_vb_light.cpp
// only.
#ifndef VORN_TNL_T_VB_LIGHTTMP_H
#define VORN_TNL_T_VB_LIGHTTMP_H

#include <algorithm>
#include <cmath>

#include "main/mtypes.h"
#include "tnl/t_vb_light.h"

namespace tnl_light {

inline float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is, which avoids dividing by zero.
inline void normalize3(float v[3]) {
  const float len2 = dot3(v, v);
  if (len2 != 0.0f) {
    const float inv = 1.0f / std::sqrt(len2);
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
  }
}

inline void add_scaled3(float *sum, float s, const float *v) {
  sum[0] += s * v[0];
  sum[1] += s * v[1];
  sum[2] += s * v[2];
}

// pow(x, shininess of side) for x > 0 from the side's table, interpolated;
// pow itself at the top end (and for anything too big to index).
inline float specular(const gl_context *ctx, unsigned side, float x) {
  const gl_shininess_table *tab = ctx->_ShineTable[side];
  // Without a table the exponent comes straight from the material: slot 8 for the front, 9 for the
  // back.
  const float shininess = tab ? tab->Shininess : ctx->Light.Material[8 + side][0];
  const float t = x * 255.0f;
  // Table entries are 1/255 apart in x. For x = 0.5, t is 127.5 and k is 127, so the result lies
  // halfway between entries 127 and 128. Keeping k below 255 keeps the k + 1 read within entry
  // 255.
  if (tab && t < 255.0f) {
    const auto k = static_cast<unsigned>(static_cast<int>(t));
    if (k < 255u)
      return tab->Table[k] + (t - static_cast<float>(k)) * (tab->Table[k + 1] - tab->Table[k]);
  }
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(shininess)));
}

inline const gl_light_record *first_light(const gl_context *ctx) { return ctx->Light.EnabledList.next; }
inline bool is_end(const gl_context *ctx, const gl_light_record *l) { return !l || l == &ctx->Light.EnabledList; }

// The direction toward light l from P and its attenuation; false when the
// light does not reach P.
inline bool light_vector(const gl_light_record *l, const float *p, float v[3], float *att) {
  // A directional light has the same direction and attenuation at every vertex, so the stored
  // values are copied and p is not read.
  if (!(l->_Flags & LIGHT_POSITIONAL)) {
    v[0] = l->_VP_inf_norm[0];
    v[1] = l->_VP_inf_norm[1];
    v[2] = l->_VP_inf_norm[2];
    *att = l->_VP_inf_spot_attenuation;
  } else {
    v[0] = l->_Position[0] - p[0];
    v[1] = l->_Position[1] - p[1];
    v[2] = l->_Position[2] - p[2];
    const float d = std::sqrt(dot3(v, v));
    // A vertex practically at the light keeps its tiny unnormalized vector instead of being
    // divided by almost nothing.
    if (static_cast<double>(d) > 1e-6) {
      const float inv = 1.0f / d;
      v[0] *= inv;
      v[1] *= inv;
      v[2] *= inv;
    }
    *att = 1.0f / ((l->QuadraticAttenuation * d + l->LinearAttenuation) * d + l->ConstantAttenuation);
    if (l->_Flags & LIGHT_SPOT) {
      // v points toward the light, so its dot product with the spot direction is negated to give
      // the cosine of the angle off the spot's axis.
      const float c = -dot3(v, l->_NormSpotDirection);
      // Written as a negated comparison so that a NaN cosine is rejected as well.
      if (!(c >= l->_CosCutoff))
        return false;
      // Each entry holds a value and a slope. For c = 0.9, x is 459.9, so entry 459 supplies its
      // value plus 0.9 of its slope.
      const double x = static_cast<double>(c) * 511.0;
      // Rounding can put c a hair above 1; the table has 512 entries.
      const double k = std::fmin(std::trunc(x), 511.0);
      const auto ki = static_cast<unsigned>(k);
      *att *= static_cast<float>(static_cast<double>(l->_SpotExpTable[ki][0]) +
                                 (x - k) * static_cast<double>(l->_SpotExpTable[ki][1]));
    }
  }
  // A light this faint is skipped whole, so the caller does not add its ambient part either.
  return static_cast<double>(*att) >= 0.001;
}

// Yields the unit vector halfway between the direction to the light and the direction to the
// viewer; v must already be normalized by light_vector.
inline void half_vector(const gl_context *ctx, const gl_light_record *l, const float *p, const float v[3], float h[3]) {
  if (!ctx->Light.Model.LocalViewer) {
    // With a distant viewer the direction to the eye is constant, so a directional light can use
    // its precomputed half vector and positional ones only add _EyeZDir.
    if (!(l->_Flags & LIGHT_POSITIONAL)) {
      h[0] = l->_h_inf_norm[0];
      h[1] = l->_h_inf_norm[1];
      h[2] = l->_h_inf_norm[2];
      return;
    }
    h[0] = v[0] + ctx->_EyeZDir[0];
    h[1] = v[1] + ctx->_EyeZDir[1];
    h[2] = v[2] + ctx->_EyeZDir[2];
  } else {
    // The viewer sits at the origin, so the direction to it is minus the normalized position,
    // hence the subtraction below.
    float e[3] = {p[0], p[1], p[2]};
    normalize3(e);
    h[0] = v[0] - e[0];
    h[1] = v[1] - e[1];
    h[2] = v[2] - e[2];
  }
  normalize3(h);
}

inline void store_color(vector4f_block *out, uint32_t i, const float rgb[3], float alpha) {
  float *e = out->base[i];
  e[0] = rgb[0];
  e[1] = rgb[1];
  e[2] = rgb[2];
  e[3] = alpha;
}

// The count, stride and size are set on each run because a directional family may have left a
// stride of 0 behind.
inline void finish_vector(vector4f_block *out, uint32_t count, uint32_t stride, uint32_t size) {
  out->count = count;
  out->stride = stride;
  out->size = size;
}

// Points the vertex buffer at the colour vectors a member wrote.
template <bool TwoSide, bool SepSpec>
void hand_on(tnl_vertex_buffer *vb, tnl_light_stage_data *d, uint32_t count, uint32_t stride) {
  // Later stages find the lit colours through these pointers, which replace the input colour. The
  // lighting stage has to read COLOR0 for colour material before this point.
  finish_vector(&d->color[0], count, stride, 4);
  vb->InputPtr[TNL_ATTRIB_COLOR0] = &d->color[0];
  // Without separate specular the COLOR1 input stays untouched.
  if constexpr (SepSpec) {
    finish_vector(&d->secondary[0], count, stride, 3);
    vb->InputPtr[TNL_ATTRIB_COLOR1] = &d->secondary[0];
  }
  if constexpr (TwoSide) {
    finish_vector(&d->color[1], count, stride, 4);
    vb->BackfaceColorPtr = &d->color[1];
    if constexpr (SepSpec) {
      finish_vector(&d->secondary[1], count, stride, 3);
      vb->BackfaceSecondaryColorPtr = &d->secondary[1];
    }
  }
}

// The general and separate-specular families: any light, positions read.
template <bool SepSpec, bool TwoSide, bool Mat>
void shade_general(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage, const vector4f_block *positions) {
  auto *d = static_cast<tnl_light_stage_data *>(stage->private_data);
  const vector4f_block *normals = vb->InputPtr[TNL_ATTRIB_NORMAL];
  const gl_light_state &ls = ctx->Light;
  const unsigned sides = TwoSide ? 2 : 1;
  // Each vertex starts from the base colour, adds the contribution of every light that reaches it,
  // and stores one result per lit side.
  for (uint32_t j = 0; j < vb->VertexCount; j++) {
    if constexpr (Mat)
      _tnl_apply_vertex_materials(ctx, d);
    const float *p = vec4_element(positions, j);
    const float *n = vec4_element(normals, j);
    float sum[2][3], spec[2][3] = {};
    for (unsigned s = 0; s < sides; s++)
      for (int c = 0; c < 3; c++)
        sum[s][c] = ls._BaseColor[s][c];
    // The products used here are read per vertex because materials may just have changed them.
    for (const gl_light_record *l = first_light(ctx); !is_end(ctx, l); l = l->next) {
      float v[3], att;
      if (!light_vector(l, p, v, &att))
        continue;
      float nv = dot3(n, v);
      unsigned side = 0;
      // The light is behind the surface. One-sided shading keeps only its ambient term; two-sided
      // shading lights the back instead, with the sign of N . L flipped.
      if (nv < 0.0f) {
        if constexpr (!TwoSide) {
          add_scaled3(sum[0], att, l->_MatAmbient[0]);
          continue;
        }
        side = 1;
        nv = -nv;
      }
      // The side facing away still receives this light's ambient term; side ^ 1 turns 0 into 1 and
      // 1 into 0.
      if constexpr (TwoSide)
        add_scaled3(sum[side ^ 1], att, l->_MatAmbient[side ^ 1]);
      // Gathers ambient, diffuse and, in the combined family, specular, so that attenuation is
      // applied once to the whole sum.
      float contrib[3] = {l->_MatAmbient[side][0], l->_MatAmbient[side][1], l->_MatAmbient[side][2]};
      add_scaled3(contrib, nv, l->_MatDiffuse[side]);
      float h[3];
      half_vector(ctx, l, p, v, h);
      // The back is lit as if the normal were reversed, so N . H changes sign along with N . L.
      const float nh = side ? -dot3(n, h) : dot3(n, h);
      if (nh > 0.0f) {
        const float sp = specular(ctx, side, nh);
        if constexpr (SepSpec) {
          // Specular goes to its own vector and misses the common scaling below, so attenuation is
          // multiplied in here.
          if (static_cast<double>(sp) > 1e-10)
            add_scaled3(spec[side], sp * att, l->_MatSpecular[side]);
        } else {
          add_scaled3(contrib, sp, l->_MatSpecular[side]);
        }
      }
      add_scaled3(sum[side], att, contrib);
    }
    for (unsigned s = 0; s < sides; s++) {
      // Alpha is not a result of lighting: it comes from material slot 2 for the front and 3 for
      // the back, per vertex when materials vary.
      store_color(&d->color[s], j, sum[s], ls.Material[2 + s][3]);
      if constexpr (SepSpec)
        store_color(&d->secondary[s], j, spec[s], 1.0f);
    }
  }
  hand_on<TwoSide, SepSpec>(vb, d, vb->VertexCount, 4 * sizeof(float));
}

// Diffuse and specular of a directional light on side s with n = N . L and
// nh = N . H already turned toward s.
inline void add_directional(const gl_context *ctx, const gl_light_record *l, unsigned s, float n, float nh,
                            float sum[3]) {
  // No attenuation appears because the callers handle only directional lights. The specular test
  // also keeps x above 0, as specular() expects.
  add_scaled3(sum, n, l->_MatDiffuse[s]);
  if (nh > 0.0f)
    add_scaled3(sum, specular(ctx, s, nh), l->_MatSpecular[s]);
}

// Element count and output stride of the directional families: one
// colour when one normal (or, with materials, one vertex) is all there is.
template <bool Mat>
uint32_t directional_count(const tnl_vertex_buffer *vb, uint32_t *stride) {
  // Three cases: materials force one colour per vertex, a strided normal array gives one per
  // normal, and a repeated normal gives a single colour. With 100 vertices sharing one normal,
  // count is 1 and stride 0, so that colour serves all 100.
  const vector4f_block *normals = vb->InputPtr[TNL_ATTRIB_NORMAL];
  // A repeated normal (stride 0) holds one element however long its count.
  const uint32_t count = Mat ? vb->VertexCount : normals->stride ? normals->count : std::min(normals->count, 1u);
  *stride = count < 2 ? 0 : 4 * sizeof(float);
  return count;
}

// Directional lights, infinite viewer: no positions, attenuation or spots.
template <bool TwoSide, bool Mat>
void shade_fast(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage, const vector4f_block *) {
  auto *d = static_cast<tnl_light_stage_data *>(stage->private_data);
  const vector4f_block *normals = vb->InputPtr[TNL_ATTRIB_NORMAL];
  const gl_light_state &ls = ctx->Light;
  uint32_t stride;
  const uint32_t count = directional_count<Mat>(vb, &stride);
  for (uint32_t j = 0; j < count; j++) {
    if constexpr (Mat)
      _tnl_apply_vertex_materials(ctx, d);
    const float *nrm = vec4_element(normals, j);
    float sum[2][3];
    // Both sides are initialised even in the one-sided version, where the second sum is simply not
    // stored.
    for (unsigned s = 0; s < 2; s++)
      for (int c = 0; c < 3; c++)
        sum[s][c] = ls._BaseColor[s][c];
    for (const gl_light_record *l = first_light(ctx); !is_end(ctx, l); l = l->next) {
      // Ambient is added whichever way the normal faces; only diffuse and specular depend on the
      // side.
      add_scaled3(sum[0], 1.0f, l->_MatAmbient[0]);
      if constexpr (TwoSide)
        add_scaled3(sum[1], 1.0f, l->_MatAmbient[1]);
      // Both vectors are constant per light, so one dot product each replaces the work of
      // light_vector and half_vector.
      const float n = dot3(nrm, l->_VP_inf_norm);
      const float nh = dot3(nrm, l->_h_inf_norm);
      if (n > 0.0f)
        add_directional(ctx, l, 0, n, nh, sum[0]);
      else if constexpr (TwoSide)
        add_directional(ctx, l, 1, -n, -nh, sum[1]);
    }
    // A stride of 0 comes with at most one element, so the result goes to element 0, which readers
    // then repeat.
    const uint32_t at = stride ? j : 0;
    store_color(&d->color[0], at, sum[0], ls.Material[2][3]);
    if constexpr (TwoSide)
      store_color(&d->color[1], at, sum[1], ls.Material[3][3]);
  }
  hand_on<TwoSide, false>(vb, d, count, stride);
}

// One directional light with an infinite viewer.
template <bool TwoSide, bool Mat>
void shade_single(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage, const vector4f_block *) {
  auto *d = static_cast<tnl_light_stage_data *>(stage->private_data);
  const vector4f_block *normals = vb->InputPtr[TNL_ATTRIB_NORMAL];
  const gl_light_state &ls = ctx->Light;
  const gl_light_record *l = first_light(ctx);
  // With no light left there is no record to read; shade_fast then stores just the base colour. It
  // ignores positions, so null will do.
  if (is_end(ctx, l)) {  // chosen before the last light went off
    shade_fast<TwoSide, Mat>(ctx, vb, stage, nullptr);
    return;
  }
  uint32_t stride;
  const uint32_t count = directional_count<Mat>(vb, &stride);
  float base[2][3];
  for (uint32_t j = 0; j < count; j++) {
    // Ambient plus base is the same for all vertices unless materials vary, so it is computed
    // once, or after each material update.
    if (Mat || j == 0) {
      if constexpr (Mat)
        _tnl_apply_vertex_materials(ctx, d);
      for (unsigned s = 0; s < 2; s++)
        for (int c = 0; c < 3; c++)
          base[s][c] = l->_MatAmbient[s][c] + ls._BaseColor[s][c];
    }
    const float *nrm = vec4_element(normals, j);
    float sum[2][3];
    // Copied because add_directional adds in place and base must survive for the next vertex.
    for (unsigned s = 0; s < 2; s++)
      for (int c = 0; c < 3; c++)
        sum[s][c] = base[s][c];
    const float n = dot3(nrm, l->_VP_inf_norm);
    const float nh = dot3(nrm, l->_h_inf_norm);
    if (n >= 0.0f)
      add_directional(ctx, l, 0, n, nh, sum[0]);
    else if constexpr (TwoSide)
      add_directional(ctx, l, 1, -n, -nh, sum[1]);
    const uint32_t at = stride ? j : 0;
    store_color(&d->color[0], at, sum[0], ls.Material[2][3]);
    if constexpr (TwoSide)
      store_color(&d->color[1], at, sum[1], ls.Material[3][3]);
  }
  // SepSpec is false here as in shade_fast, so specular is already part of the primary colour.
  hand_on<TwoSide, false>(vb, d, count, stride);
}

}  // namespace tnl_light

#endif

// The fog stage: the fog source per vertex (eye distance or the fog
// coordinate) and, when fog is computed per vertex, the fog factor.
#include <algorithm>
#include <array>
#include <cmath>

#include "main/errors.h"
#include "tnl/t_stages.h"

namespace {

constexpr unsigned kFogTableSize = 256;
constexpr double kFogTableScale = 25.6;  // table steps per unit of t

// Entry k = exp(-k / 25.6).
const std::array<float, kFogTableSize> &fog_exp_table() {
  static const std::array<float, kFogTableSize> table = [] {
    std::array<float, kFogTableSize> t{};
    for (unsigned k = 0; k < kFogTableSize; k++)
      t[k] = std::exp(-static_cast<float>(k) * 0.0390625f);
    return t;
  }();
  return table;
}

float exp_from_table(float t) {
  const auto &table = fog_exp_table();
  float scaled = static_cast<float>(static_cast<double>(t) * kFogTableScale);
  // A negative fog coordinate (or NaN) would index before the table: it
  // fogs as distance 0.
  if (!(scaled >= 0.0f))
    scaled = 0.0f;
  if (scaled >= 255.0f)
    return 0.0006595f;
  const auto k = static_cast<unsigned>(scaled);
  return table[k] + (scaled - static_cast<float>(k)) * (table[k + 1] - table[k]);
}

float source_value(const vector4f_block *src, uint32_t i) { return vec4_element(src, i)[0]; }

// Writes the fog factor of each source value into component 0 of out;
// false for a mode the stage does not know.
bool compute_fog_factors(gl_context *ctx, const vector4f_block *src, vector4f_block *out) {
  const gl_fog_state &fog = ctx->Fog;
  const uint32_t count = src->count;
  switch (fog.Mode) {
  case GL_LINEAR: {
    const float s = fog.Start == fog.End ? 1.0f : 1.0f / (fog.End - fog.Start);
    for (uint32_t i = 0; i < count; i++)
      out->base[i][0] = std::clamp((fog.End - source_value(src, i)) * s, 0.0f, 1.0f);
    break;
  }
  case GL_EXP:
    for (uint32_t i = 0; i < count; i++)
      out->base[i][0] = exp_from_table(source_value(src, i) * fog.Density);
    break;
  case GL_EXP2:
    for (uint32_t i = 0; i < count; i++) {
      const float z = source_value(src, i);
      out->base[i][0] = exp_from_table(z * z * fog.Density * fog.Density);
    }
    break;
  default: _vorn_report_internal_problem(ctx, "Bad fog mode in make_fog_coord"); return false;
  }
  out->count = count;
  return true;
}

}  // namespace

bool _tnl_fogcoord_stage_create(gl_context *ctx, tnl_stage_desc *stage) {
  fog_exp_table();
  return _tnl_create_output_store(ctx, stage, 1);
}

void _tnl_fogcoord_stage_destroy(tnl_stage_desc *stage) { _tnl_destroy_output_store(stage); }

bool _tnl_fogcoord_stage_run(gl_context *ctx, tnl_stage_desc *stage) {
  tnl_output_store *store = _tnl_output_store(stage);
  if (!ctx->Fog.Enabled || !store)
    return true;
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  vector4f_block *out = &store->vec[0];
  const vector4f_block *pos = vb.InputPtr[TNL_ATTRIB_POS];
  out->stride = 4 * sizeof(float);
  out->size = 1;
  vector4f_block *src;
  if (ctx->Fog.FogCoordinateSource == GL_FRAGMENT_DEPTH && !ctx->VertexProgram._Current) {
    if (!vb.EyeCoordPtr) {
      // Eye z from the modelview row that yields it.
      const float *m = ctx->ModelView.Top->m;
      const float plane[4] = {m[2], m[6], m[10], m[14]};
      tnl_plane_dot_table[pos->size](out->first, 4 * sizeof(float), pos, plane);
      out->count = pos->count;
      for (uint32_t i = 0; i < out->count; i++)
        out->base[i][0] = std::fabs(out->base[i][0]);
    } else {
      vector4f_block *eye = vb.EyeCoordPtr;
      if (eye->size <= 1)
        _tnl_vec4_fill_default_component(eye, eye->count, 2);
      out->count = eye->count;
      for (uint32_t i = 0; i < out->count; i++)
        out->base[i][0] = std::fabs(vec4_element(eye, i)[2]);
    }
    vb.InputPtr[TNL_ATTRIB_FOG] = out;
    src = out;
  } else {
    src = vb.InputPtr[TNL_ATTRIB_FOG];
    src->count = pos->count;
    vb.InputPtr[TNL_ATTRIB_FOG] = out;
  }

  if (!tnl_context(ctx)->fog_per_vertex) {
    vb.InputPtr[TNL_ATTRIB_FOG] = src;
    return true;
  }
  compute_fog_factors(ctx, src, out);
  return true;
}

const tnl_stage_desc _tnl_fogcoord_stage = {"build fog coordinates",     nullptr, _tnl_fogcoord_stage_create,
                                            _tnl_fogcoord_stage_destroy, nullptr, _tnl_fogcoord_stage_run};

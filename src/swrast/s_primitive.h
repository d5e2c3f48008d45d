// Helpers the point, line and anti-aliased primitives share: size clamps,
// the constant-attribute span set-up and the per-call specular add.
#ifndef VORN_SWRAST_S_PRIMITIVE_H
#define VORN_SWRAST_S_PRIMITIVE_H

#include <cmath>
#include <cstring>

#include "util/imports.h"
#include "swrast/s_tritemp.h"
#include "swrast/swrast.h"
#include "util/imports.h"

namespace sw_prim {

// Fragments need more than colour and depth: texture coordinates, a
// fragment program, a secondary colour or fog.
inline bool needs_attributes(const gl_context *ctx) {
  const bool separate_specular = ctx->Light.Enabled && ctx->Light.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR;
  return ctx->Texture._EnabledCoordUnits || ctx->FragmentProgram._Current || ctx->Fog.ColorSumEnabled ||
         separate_specular || ctx->swrast_context->fog_on;
}

// A vertex program of the application's own reads the secondary colour.
inline bool program_reads_secondary_color(const gl_context *ctx) {
  const gl_program *vp = ctx->VertexProgram._Current;
  return vp && vp != ctx->VertexProgram._TnlProgram && (vp->InputsRead & (1u << 4));
}

// Below the minimum: the minimum; otherwise at most the maximum (a size
// that is not a number becomes the maximum).
inline float clamp_size(float size, float min, float max) { return size < min ? min : size < max ? size : max; }

// Depth of a fragment of constant depth, in the span's z format.
inline GLint constant_fx_z(const gl_context *ctx, float z) {
  if (ctx->DrawBuffer)
    z = std::clamp(z, 0.0f, ctx->DrawBuffer->DepthMaxFloat);  // NaN stays NaN and truncates to 0
  if (ctx->DrawBuffer && ctx->DrawBuffer->Visual.depthBits <= 16)
    return sw_tri::round_away((double(z) + 0.5) * 2048.0);
  return GLint(sw_tri::trunc_sat_unsigned(double(z) + 0.5));
}

// A span of the vertex's constant colour, depth and attributes (w = 1).
inline void constant_span(gl_context *ctx, const sw_setup_vertex *v, sw_span *span) {
  const sw_rasterizer_context *sw = ctx->swrast_context;
  // Batched pixel points share the span arrays.
  if (sw->point_batch.end)
    _swrast_flush_point_span(ctx);
  span->prim = GL_POINT;
  span->back_facing = sw->prim_facing;
  span->arrays = sw->span_arrays;
  span->interp_flags = SW_RGBA | SW_Z;
  span->fx_red = GLint(v->color[0]) << SW_FIXED_SHIFT;
  span->fx_green = GLint(v->color[1]) << SW_FIXED_SHIFT;
  span->fx_blue = GLint(v->color[2]) << SW_FIXED_SHIFT;
  span->fx_alpha = GLint(v->color[3]) << SW_FIXED_SHIFT;
  span->fx_z = constant_fx_z(ctx, v->attrib[0][2]);
  span->attr_start[FRAG_ATTRIB_WPOS][3] = 1.0f;
  for (GLuint i = 0; i < sw->live_attrib_count; i++) {
    const GLuint a = sw->live_attribs[i];
    memcpy(span->attr_start[a], v->attrib[a], sizeof(v->attrib[a]));
  }
}

// The secondary colour added to the colour bytes of the vertices for one
// call; the set-up layer's vertices are put back as they were afterwards.
template <size_t N>
class specular_added {
 public:
  explicit specular_added(const sw_setup_vertex *const (&v)[N]) {
    for (size_t i = 0; i < N; i++) {
      v_[i] = const_cast<sw_setup_vertex *>(v[i]);
      memcpy(saved_[i], v_[i]->color, 4);
    }
    for (size_t i = 0; i < N; i++)
      for (int c = 0; c < 3; c++)
        v_[i]->color[c] =
            _vorn_float_to_ubyte(_vorn_ubyte_to_float_table[saved_[i][c]] + v_[i]->attrib[FRAG_ATTRIB_COL1][c]);
  }
  ~specular_added() {
    for (size_t i = 0; i < N; i++)
      memcpy(v_[i]->color, saved_[i], 4);
  }
  specular_added(const specular_added &) = delete;
  specular_added &operator=(const specular_added &) = delete;

 private:
  sw_setup_vertex *v_[N];
  GLubyte saved_[N][4];
};

}  // namespace sw_prim

#endif

// glRasterPos in software: one vertex through transformation, clip test,
// window mapping, front-side lighting and texture-coordinate generation,
// the same formulas the pipeline stages apply to a whole vertex buffer.
#include <algorithm>
#include <cmath>

#include "main/errors.h"
#include "main/feedback.h"
#include "util/imports.h"
#include "main/matrix_math.h"
#include "main/mtypes.h"
#include "main/state_modules.h"

namespace {

// out = m (column-major) x v.
void transform4(float out[4], const float m[16], const float v[4]) {
  for (int i = 0; i < 4; ++i)
    out[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dot4(const float a[4], const float b[4]) { return dot3(a, b) + a[3] * b[3]; }

// Left as it is when its length is 0.
void normalize3(float v[3]) {
  const float len2 = dot3(v, v);
  // A NaN length fails this test as well and leaves v alone.
  if (len2 > 0.0f) {
    const float inv = 1.0f / std::sqrt(len2);
    for (int i = 0; i < 3; ++i)
      v[i] *= inv;
  }
}

// Tests in clip space, before any divide. A point on a boundary is inside: with w = 2, x = 2
// passes and x = 2.1 does not. A negative w fails whichever range test is active, since no value
// is both at most w and at least -w.
bool outside_clip_volume(const gl_context *ctx, const float clip[4]) {
  const float w = clip[3];
  // With depth clamping on, z is not tested here. _tnl_compute_raster_position clamps the window
  // depth instead.
  if (!ctx->Transform.DepthClamp && (clip[2] > w || clip[2] < -w))
    return true;
  if (!ctx->Transform.RasterPositionUnclipped && (clip[0] > w || clip[0] < -w || clip[1] > w || clip[1] < -w))
    return true;
  for (unsigned p = 0; p < MAX_CLIP_PLANES; ++p)
    if ((ctx->Transform.ClipPlanesEnabled & (1u << p)) && dot4(ctx->Transform._ClipUserPlane[p], clip) < 0.0f)
      return true;
  return false;
}

// pow(x, shininess) from the side's table, interpolated; pow itself at the
// top end (and for x past it, where the table has no entry).
float specular_power(const gl_context *ctx, unsigned side, float x) {
  const gl_shininess_table *t = ctx->_ShineTable[side];
  // For x = 0.5, s is 127.5 and k is 127, so the result lies halfway between entries 127 and 128.
  // The test s < 255 keeps k + 1 at 255 or less. The caller passes only positive x, which keeps k
  // from going negative.
  const float s = x * 255.0f;
  if (t && s < 255.0f) {
    const int k = static_cast<int>(s);
    return t->Table[k] + (s - static_cast<float>(k)) * (t->Table[k + 1] - t->Table[k]);
  }
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(ctx->Light.Material[8 + side][0])));
}

// The direction V toward the light from P and its attenuation; false when
// the light contributes nothing (outside its spot cone).
bool light_vector(const gl_light_record &l, const float p[4], float v[3], float *att) {
  // A light without a position has the same direction and attenuation for every vertex, so both
  // come precomputed and p is not used.
  if (!(l._Flags & LIGHT_POSITIONAL)) {
    std::copy_n(l._VP_inf_norm, 3, v);
    *att = l._VP_inf_spot_attenuation;
    return true;
  }
  for (int i = 0; i < 3; ++i)
    v[i] = l._Position[i] - p[i];
  const float d = std::sqrt(dot3(v, v));
  // Guards the division when the vertex sits on the light. V then stays almost zero instead of
  // becoming NaN.
  if (static_cast<double>(d) > 1e-6) {
    for (int i = 0; i < 3; ++i)
      v[i] /= d;
  }
  *att = 1.0f / ((l.QuadraticAttenuation * d + l.LinearAttenuation) * d + l.ConstantAttenuation);
  // V points toward the light and the spot direction away from it, so the negated dot product is
  // the cosine of the angle off the spot's axis.
  if (l._Flags & LIGHT_SPOT) {
    const float c = -dot3(v, l._NormSpotDirection);
    if (!(c >= l._CosCutoff))  // NaN positions fall outside too
      return false;
    // For c = 0.75, x is 383.25 and k is 383. The factor is then column 0 of that entry plus 0.25
    // times its column 1.
    const float x = c * 511.0f;
    // c is at most 1 for unit vectors; an unnormalised V stays below 1e-6.
    const int k = std::clamp(static_cast<int>(static_cast<double>(x)), 0, 511);
    *att = static_cast<float>(*att * (l._SpotExpTable[k][0] + (x - k) * static_cast<double>(l._SpotExpTable[k][1])));
  }
  return true;
}

// Front-side lighting of one vertex at p with normal n.
void shade(gl_context *ctx, const float p[4], const float n[3], float color[4], float secondary[4]) {
  // Has to come before the light loop, where specular_power reads the shininess table.
  _vorn_validate_lighting_tables(ctx);
  const gl_light_state &ls = ctx->Light;
  const bool separate = ls.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR;
  float sum[3], spec[3] = {0, 0, 0};
  std::copy_n(ls._BaseColor[0], 3, sum);
  float eye_dir[3];
  // The normalised p points from the origin to the vertex. The half vector below subtracts it,
  // which adds the direction back to the viewer. eye_dir stays unset without a local viewer and is
  // read only under the same flag.
  if (ls.Model.LocalViewer) {
    std::copy_n(p, 3, eye_dir);
    normalize3(eye_dir);
  }
  // The list is a ring whose head is not itself a light, so the walk ends on coming back to the
  // head, or at a null link.
  for (const gl_light_record *l = ls.EnabledList.next; l && l != &ls.EnabledList; l = l->next) {
    float v[3], att;
    if (!light_vector(*l, p, v, &att) || static_cast<double>(att) < 0.001)
      continue;
    const float nv = dot3(n, v);
    // The light is behind the surface, so only its attenuated ambient part counts.
    if (nv < 0.0f) {
      for (int i = 0; i < 3; ++i)
        sum[i] += att * l->_MatAmbient[0][i];
      continue;
    }
    float contrib[3];
    for (int i = 0; i < 3; ++i)
      contrib[i] = l->_MatAmbient[0][i] + nv * l->_MatDiffuse[0][i];
    float h[3];
    if (ls.Model.LocalViewer) {
      for (int i = 0; i < 3; ++i)
        h[i] = v[i] - eye_dir[i];
      normalize3(h);
    } else if (l->_Flags & LIGHT_POSITIONAL) {
      for (int i = 0; i < 3; ++i)
        h[i] = v[i] + ctx->_EyeZDir[i];
      normalize3(h);
    } else {
      std::copy_n(l->_h_inf_norm, 3, h);
    }
    const float nh = dot3(n, h);
    // Besides dropping highlights that face away, this keeps the argument of specular_power
    // positive.
    if (nh > 0.0f) {
      const float s = specular_power(ctx, 0, nh);
      if (static_cast<double>(s) > 1e-10) {
        for (int i = 0; i < 3; ++i) {
          // The separate sum takes the attenuation here. The other branch leaves it out because
          // contrib is multiplied by att as a whole after the loop, so each path applies it once.
          if (separate)
            spec[i] += s * att * l->_MatSpecular[0][i];
          else
            contrib[i] += s * l->_MatSpecular[0][i];
        }
      }
    }
    for (int i = 0; i < 3; ++i)
      sum[i] += att * contrib[i];
  }
  // NaN fails both comparisons and becomes 0.
  const auto clamp01 = [](float x) { return x >= 1.0f ? 1.0f : x > 0.0f ? x : 0.0f; };
  for (int i = 0; i < 3; ++i) {
    color[i] = clamp01(sum[i]);
    secondary[i] = clamp01(spec[i]);
  }
  // Alpha comes from the material alone; the lights do not change it.
  color[3] = clamp01(ls.Material[2][3]);
  secondary[3] = 1.0f;
}

// The generated coordinates of one unit over t; a bad mode reports and
// leaves that coordinate and the unit's later ones as they are.
void generate_texcoords(gl_context *ctx, const gl_texture_unit_state &unit, const float obj[4], const float eye[4],
                        const float n[3], float t[4]) {
  float e[3];
  std::copy_n(eye, 3, e);
  normalize3(e);
  // r is the eye direction mirrored about the normal. With e = (0, 0, -1) and n = (0, 0, 1), ne is
  // -1 and r is (0, 0, 1). Then m2 is 4 and m about 0.25, and the sphere map gives s = t = 0.5,
  // the middle of the texture.
  const float ne = dot3(n, e);
  float r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = e[i] - 2.0f * ne * n[i];
  const float m2 = r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f);
  // m2 is 0 when r is (0, 0, -1). Using 0 for m avoids the infinite inverse and gives 0.5 for both
  // sphere coordinates.
  const float m = m2 > 0.0f ? 0.5f * _vorn_fast_inv_sqrt(m2) : 0.0f;
  static const char *const bad[4] = {"Bad S texgen in compute_texgen()", "Bad T texgen in compute_texgen()",
                                     "Bad R texgen in compute_texgen()", "Bad Q texgen in compute_texgen()"};
  for (unsigned c = 0; c < 4; ++c) {
    if (!(unit.TexGenEnabled & (1u << c)))
      continue;
    const gl_texgen_record &g = unit.Gen[c];
    // The linear modes work for all four coordinates, the sphere map only for the first two, and
    // the normal and reflection maps for the first three. Any other pairing reaches the error
    // branch.
    const GLenum mode = g.Mode;
    if (mode == GL_EYE_LINEAR) {
      t[c] = dot4(eye, g.EyePlane);
    } else if (mode == GL_OBJECT_LINEAR) {
      t[c] = dot4(obj, g.ObjectPlane);
    } else if (c < 2 && mode == GL_SPHERE_MAP) {
      t[c] = m * r[c] + 0.5f;
    } else if (c < 3 && mode == GL_NORMAL_MAP) {
      t[c] = n[c];
    } else if (c < 3 && mode == GL_REFLECTION_MAP) {
      t[c] = r[c];
    } else {
      _vorn_report_internal_problem(ctx, "%s", bad[c]);
      return;
    }
  }
}

}  // namespace

void _tnl_compute_raster_position(gl_context *ctx, const GLfloat v[4]) {
  // This exit leaves the whole raster state, including the valid flag, as it was. The clip exit
  // below clears only the flag.
  if (ctx->VertexProgram._Enabled) {
    _vorn_report_internal_problem(ctx, "Vertex programs not implemented for glRasterPos");
    return;
  }
  gl_current_state &cur = ctx->Current;
  gl_matrix_record *mv = ctx->ModelView.Top;
  // Brings the derived data up to date before mv->inv is read for the normal.
  if (_vorn_matrix_needs_update(mv))
    _vorn_matrix_update_derived(mv);
  float eye[4], clip[4];
  transform4(eye, mv->m, v);
  transform4(clip, ctx->Projection.Top->m, eye);
  if (outside_clip_volume(ctx, clip)) {
    cur.RasterPosValid = 0;
    return;
  }

  // With the x, y and z tests active, w = 0 gets past clipping only when x, y and z are 0 too.
  // Dividing by 1 then puts the position at vp[12], vp[13] instead of producing NaN.
  const float d = clip[3] == 0.0f ? 1.0f : 1.0f / clip[3];
  const float *vp = ctx->Viewport.WindowMap->m;
  const float depth_max = ctx->DrawBuffer ? ctx->DrawBuffer->DepthMaxFloat : 65535.0f;
  // The window map yields depth in the draw buffer's units, so dividing by its maximum scales it
  // back.
  float z = (clip[2] * d * vp[10] + vp[14]) / depth_max;
  if (ctx->Transform.DepthClamp)
    z = z < ctx->Viewport.Near ? ctx->Viewport.Near : std::min(ctx->Viewport.Far, z);
  cur.RasterPos[0] = clip[0] * d * vp[0] + vp[12];
  cur.RasterPos[1] = clip[1] * d * vp[5] + vp[13];
  cur.RasterPos[2] = z;
  cur.RasterPos[3] = clip[3];

  cur.RasterDistance =
      ctx->Fog.FogCoordinateSource == GL_FOG_COORDINATE ? cur.Attrib[VERT_ATTRIB_FOG][0] : std::sqrt(dot3(eye, eye));

  const float *cn = cur.Attrib[VERT_ATTRIB_NORMAL];
  float n[3] = {cn[0], cn[1], cn[2]};
  // Multiplies by the transposed inverse, which keeps normals perpendicular to surfaces under
  // uneven scaling. If the matrix doubles x, i[0] is 0.5 and (1, 1, 0) becomes (0.5, 1, 0).
  if (ctx->NeedEyeCoords && mv->inv) {
    const float *i = mv->inv;
    n[0] = i[0] * cn[0] + i[1] * cn[1] + i[2] * cn[2];
    n[1] = i[4] * cn[0] + i[5] * cn[1] + i[6] * cn[2];
    n[2] = i[8] * cn[0] + i[9] * cn[1] + i[10] * cn[2];
  }

  if (ctx->Light.Enabled) {
    // Position and normal must be in the same space: eye space when NeedEyeCoords is set,
    // otherwise object space, where n is the untransformed normal.
    shade(ctx, ctx->NeedEyeCoords ? eye : v, n, cur.RasterColor, cur.RasterSecondaryColor);
  } else {
    std::copy_n(cur.Attrib[VERT_ATTRIB_COLOR0], 4, cur.RasterColor);
    std::copy_n(cur.Attrib[VERT_ATTRIB_COLOR1], 4, cur.RasterSecondaryColor);
  }

  const unsigned units = std::min<unsigned>(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_COORD_UNITS);
  for (unsigned u = 0; u < units; ++u) {
    float t[4];
    // Starts from the current coordinates, so components without generation keep their current
    // value before the texture matrix is applied.
    std::copy_n(cur.Attrib[VERT_ATTRIB_TEX0 + u], 4, t);
    const gl_texture_unit_state &unit = ctx->Texture.Unit[u];
    if (unit.TexGenEnabled)
      generate_texcoords(ctx, unit, v, eye, n, t);
    transform4(cur.RasterTexCoords[u], ctx->TextureMatrix[u].Top->m, t);
  }

  // Set only once all the raster values are written. Selection then records the same z, after any
  // clamping, that went into RasterPos.
  cur.RasterPosValid = 1;
  if (ctx->RenderMode == GL_SELECT)
    _vorn_select_update_hit_depth(ctx, z);
}

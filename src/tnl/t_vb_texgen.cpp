// The texture-coordinate generation stage: whole-unit fast paths for
// reflection, normal and sphere maps, and a per-coordinate generator for
// everything else.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "main/errors.h"
#include "util/imports.h"
#include "tnl/t_context.h"
#include "vector_math/m_xform.h"

namespace {

// Replaces the texture coordinates of units that have generation enabled with values computed from
// positions and normals. Validation picks one generator per unit from its enabled coordinates and
// mode flags, so it has to precede a run. The run calls that generator and points the unit's input
// slot at the stage's own output block, so later readers of the slot see the generated values,
// with components not generated carried over from the old input. The per-vertex reflection and
// factor arrays are scratch shared by the units and are refilled by each generator that reads
// them.
constexpr uint32_t TEXGEN_S = 0x1, TEXGEN_T = 0x2, TEXGEN_R = 0x4, TEXGEN_Q = 0x8;

struct texgen_data;
using texgen_func = void (*)(gl_context *ctx, texgen_data *d, uint32_t unit);

// Zeroed on allocation, so a unit that has never been validated has a null generator and the run
// skips it.
struct texgen_data {
  uint32_t size[MAX_TEXTURE_COORD_UNITS];
  texgen_func gen[MAX_TEXTURE_COORD_UNITS];
  float (*reflect)[3];
  float *factor;
  uint32_t units;
  vector4f_block out[MAX_TEXTURE_COORD_UNITS];
};

texgen_data *data_of(tnl_stage_desc *stage) { return static_cast<texgen_data *>(stage->private_data); }

bool texgen_active(const gl_context *ctx) { return ctx->Texture._TexGenEnabled && !ctx->VertexProgram._Current; }

// Falls back to object positions when no eye block was published, and the generators then work in
// object space.
const vector4f_block *eye_positions(tnl_vertex_buffer &vb) {
  return vb.EyeCoordPtr ? vb.EyeCoordPtr : vb.InputPtr[TNL_ATTRIB_POS];
}

// The reflection of the unit eye vector u about N: u - 2 (N . u) N.
template <unsigned Comps>
void reflect_one(const float *e, const float *n, float r[3]) {
  float u[3] = {e[0], e[1], Comps >= 3 ? e[2] : 0.0f};
  const float len2 = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
  // An eye vector of length zero is left at zero, which avoids dividing by zero and makes the
  // reflection zero as well.
  if (len2 != 0.0f) {
    const float inv = 1.0f / std::sqrt(len2);
    u[0] *= inv;
    u[1] *= inv;
    u[2] *= inv;
  }
  // With N = (0, 0, 1) and eye (0, 0, -5), u is (0, 0, -1), two_nu is -2 and the result is (0, 0,
  // 1). N is not normalised here, so a scaled normal distorts the result.
  const float two_nu = 2.0f * (n[0] * u[0] + n[1] * u[1] + n[2] * u[2]);
  r[0] = u[0] - two_nu * n[0];
  r[1] = u[1] - two_nu * n[1];
  r[2] = u[2] - two_nu * n[2];
}

using reflect_func = void (*)(const vector4f_block *eye, const vector4f_block *normal, float *out, uint32_t out_stride);
using sphere_func = void (*)(const vector4f_block *eye, const vector4f_block *normal, float (*r)[3], float *m);

// The stride is in bytes, so one routine can write into an output block or into the packed
// three-float scratch array.
template <unsigned Comps>
void build_reflection(const vector4f_block *eye, const vector4f_block *normal, float *out, uint32_t out_stride) {
  for (uint32_t i = 0; i < eye->count; i++)
    reflect_one<Comps>(vec4_element(eye, i), vec4_element(normal, i),
                       reinterpret_cast<float *>(reinterpret_cast<char *>(out) + uintptr_t{i} * out_stride));
}

// Fills both scratch arrays: the reflection vector and the scale m = 0.5 / sqrt(rx*rx + ry*ry +
// (rz + 1)*(rz + 1)) that later maps it to a coordinate. For r = (0, 0, 1) the sum is 4 and m is
// about 0.25.
template <unsigned Comps>
void build_sphere(const vector4f_block *eye, const vector4f_block *normal, float (*r)[3], float *m) {
  for (uint32_t i = 0; i < eye->count; i++) {
    reflect_one<Comps>(vec4_element(eye, i), vec4_element(normal, i), r[i]);
    const float z1 = r[i][2] + 1.0f;
    const float sum = r[i][0] * r[i][0] + r[i][1] * r[i][1] + z1 * z1;
    // The sum is zero for r = (0, 0, -1); a factor of zero then puts both coordinates at 0.5
    // instead of dividing by zero.
    m[i] = sum != 0.0f ? 0.5f * _vorn_fast_inv_sqrt(sum) : 0.0f;
  }
}

// By the eye vector's component count.
const reflect_func reflect_table[5] = {build_reflection<2>, build_reflection<2>, build_reflection<2>,
                                       build_reflection<3>, build_reflection<3>};
const sphere_func sphere_table[5] = {build_sphere<2>, build_sphere<2>, build_sphere<2>, build_sphere<3>,
                                     build_sphere<3>};

// Component masks of a vector of 0-4 components.
constexpr uint32_t size_mask[5] = {0x0, 0x1, 0x3, 0x7, 0xf};

vector4f_block *unit_input(gl_context *ctx, uint32_t unit) {
  return tnl_context(ctx)->VB.InputPtr[TNL_ATTRIB_TEX0 + unit];
}

void copy_components(vector4f_block *out, const vector4f_block *in, uint32_t mask) {
  if (mask)
    _tnl_copy_components_table[mask](out, in);
}

// The reflection- and normal-map paths share what follows xyz.
void finish_stq_r(vector4f_block *out, const vector4f_block *in, uint32_t n) {
  out->flags |= 0x7 | (in->flags & 0x8);
  out->count = n;
  out->size = std::max(3u, in->size);
  if (in->size == 4)
    copy_components(out, in, 0x8);
}

void texgen_reflection_map(gl_context *ctx, texgen_data *d, uint32_t unit) {
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  const vector4f_block *in = unit_input(ctx, unit);
  const vector4f_block *eye = eye_positions(vb);
  vector4f_block *out = &d->out[unit];
  reflect_table[eye->size](eye, vb.InputPtr[TNL_ATTRIB_NORMAL], out->first, out->stride);
  finish_stq_r(out, in, vb.VertexCount);
}

void texgen_normal_map(gl_context *ctx, texgen_data *d, uint32_t unit) {
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  const vector4f_block *in = unit_input(ctx, unit);
  const vector4f_block *normal = vb.InputPtr[TNL_ATTRIB_NORMAL];
  vector4f_block *out = &d->out[unit];
  for (uint32_t i = 0; i < vb.VertexCount; i++) {
    // Read through the block's stride, because the normal stage uses stride 0 when one normal
    // serves all vertices.
    const float *n = vec4_element(normal, i);
    out->base[i][0] = n[0];
    out->base[i][1] = n[1];
    out->base[i][2] = n[2];
  }
  finish_stq_r(out, in, vb.VertexCount);
}

void texgen_sphere_map(gl_context *ctx, texgen_data *d, uint32_t unit) {
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  const vector4f_block *in = unit_input(ctx, unit);
  const vector4f_block *eye = eye_positions(vb);
  vector4f_block *out = &d->out[unit];
  sphere_table[eye->size](eye, vb.InputPtr[TNL_ATTRIB_NORMAL], d->reflect, d->factor);
  out->size = std::max(2u, in->size);
  for (uint32_t i = 0; i < vb.VertexCount; i++) {
    // For r = (1, 0, 0) the factor is about 0.354, giving s = 0.854 and t = 0.5.
    out->base[i][0] = d->factor[i] * d->reflect[i][0] + 0.5f;
    out->base[i][1] = d->factor[i] * d->reflect[i][1] + 0.5f;
  }
  out->count = vb.VertexCount;
  out->flags |= 0x3 | (in->flags & 0xc);
  if (in->size >= 3)
    copy_components(out, in, in->size == 4 ? 0xc : 0x4);
}

// One coordinate of the general generator; false for a mode it cannot
// make.
bool generate_coordinate(gl_context *ctx, texgen_data *d, uint32_t unit, unsigned c) {
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  const gl_texgen_record &g = ctx->Texture.Unit[unit].Gen[c];
  vector4f_block *out = &d->out[unit];
  const vector4f_block *normal = vb.InputPtr[TNL_ATTRIB_NORMAL];
  const uint32_t n = vb.VertexCount;
  // Points at component c of the first vertex; the plane routines then step four floats to reach
  // the same component of the next one.
  float *dst = out->first + c;
  const auto plane = [&](const vector4f_block *v, const float p[4]) {
    tnl_plane_dot_table[std::max(2u, v->size)](dst, 4 * sizeof(float), v, p);
  };
  switch (g.Mode) {
  case GL_OBJECT_LINEAR: plane(vb.InputPtr[TNL_ATTRIB_POS], g.ObjectPlane); return true;
  case GL_EYE_LINEAR: plane(eye_positions(vb), g.EyePlane); return true;
  case GL_SPHERE_MAP:
    // A sphere map defines only s and t. The loop reads scratch that texgen_general must have
    // filled beforehand.
    if (c > 1)
      return false;
    for (uint32_t i = 0; i < n; i++)
      out->base[i][c] = d->factor[i] * d->reflect[i][c] + 0.5f;
    return true;
  case GL_NORMAL_MAP:
    if (c > 2)
      return false;
    for (uint32_t i = 0; i < n; i++)
      out->base[i][c] = vec4_element(normal, i)[c];
    return true;
  case GL_REFLECTION_MAP:
    if (c > 2)
      return false;
    for (uint32_t i = 0; i < n; i++)
      out->base[i][c] = d->reflect[i][c];
    return true;
  default: return false;
  }
}

void texgen_general(gl_context *ctx, texgen_data *d, uint32_t unit) {
  static const char *const bad[4] = {"Bad S texgen", "Bad T texgen", "Bad R texgen", "Bad Q texgen"};
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  const gl_texture_unit_state &tu = ctx->Texture.Unit[unit];
  const vector4f_block *in = unit_input(ctx, unit);
  const vector4f_block *eye = eye_positions(vb);
  vector4f_block *out = &d->out[unit];
  // The sphere builder is tried first because it fills the reflection vectors too, so a unit
  // mixing both modes needs just this one pass.
  if (tu._GenFlags & TEXGEN_SPHERE_MAP)
    sphere_table[eye->size](eye, vb.InputPtr[TNL_ATTRIB_NORMAL], d->reflect, d->factor);
  else if (tu._GenFlags & TEXGEN_REFLECTION_MAP_NV)
    reflect_table[eye->size](eye, vb.InputPtr[TNL_ATTRIB_NORMAL], d->reflect[0], 3 * sizeof(float));
  out->size = std::max(in->size, d->size[unit]);
  out->flags |= tu.TexGenEnabled | (in->flags & 0xf);
  out->count = vb.VertexCount;
  // Copies the components present in the input but not generated: input size 3 with only S enabled
  // gives 0x7 & ~0x1 = 0x6, so t and r are copied.
  copy_components(out, in, size_mask[std::min(in->size, 4u)] & ~tu.TexGenEnabled);
  // A mode that cannot be made is reported and its coordinate left as it was, and the remaining
  // coordinates are still generated.
  for (unsigned c = 0; c < 4; c++)
    if ((tu.TexGenEnabled & (1u << c)) && !generate_coordinate(ctx, d, unit, c))
      _vorn_report_internal_problem(ctx, "%s", bad[c]);
}

}  // namespace

bool _tnl_texgen_stage_create(gl_context *ctx, tnl_stage_desc *stage);
void _tnl_texgen_stage_destroy(tnl_stage_desc *stage);
void _tnl_texgen_stage_validate(gl_context *ctx, tnl_stage_desc *stage);
bool _tnl_texgen_stage_run(gl_context *ctx, tnl_stage_desc *stage);

bool _tnl_texgen_stage_create(gl_context *ctx, tnl_stage_desc *stage) {
  auto *d = static_cast<texgen_data *>(std::calloc(1, sizeof(texgen_data)));
  stage->private_data = d;
  if (!d)
    return false;
  const uint32_t n = tnl_context(ctx)->VB.Capacity;
  // Set before the allocations so that destroy knows how many blocks to look at if one fails.
  d->units = std::min<uint32_t>(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_COORD_UNITS);
  d->reflect = static_cast<float(*)[3]>(std::calloc(n, sizeof(float[3])));
  d->factor = static_cast<float *>(std::calloc(n, sizeof(float)));
  bool ok = d->reflect && d->factor;
  for (uint32_t i = 0; i < d->units; i++) {
    _tnl_vec4_allocate(&d->out[i], 0, n, 32);
    ok = ok && d->out[i].storage;
  }
  if (!ok)
    _tnl_texgen_stage_destroy(stage);
  return ok;
}

void _tnl_texgen_stage_destroy(tnl_stage_desc *stage) {
  texgen_data *d = data_of(stage);
  if (!d)
    return;
  for (uint32_t i = 0; i < d->units; i++)
    if (d->out[i].storage)
      _tnl_vec4_release(&d->out[i]);
  std::free(d->reflect);
  std::free(d->factor);
  std::free(d);
  stage->private_data = nullptr;
}

void _tnl_texgen_stage_validate(gl_context *ctx, tnl_stage_desc *stage) {
  texgen_data *d = data_of(stage);
  if (!d || !texgen_active(ctx))
    return;
  for (uint32_t u = 0; u < d->units; u++) {
    const gl_texture_unit_state &tu = ctx->Texture.Unit[u];
    const uint32_t on = tu.TexGenEnabled & 0xf;
    if (!on)
      continue;
    // Highest enabled coordinate plus one, not the number enabled: S and R alone give 3.
    d->size[u] = (on & TEXGEN_Q) ? 4 : (on & TEXGEN_R) ? 3 : (on & TEXGEN_T) ? 2 : 1;
    const uint32_t str = TEXGEN_S | TEXGEN_T | TEXGEN_R;
    // The fast paths need an exact match of coordinates and mode; adding Q or mixing in another
    // mode sends the unit to the general path.
    if (on == str && tu._GenFlags == TEXGEN_REFLECTION_MAP_NV)
      d->gen[u] = texgen_reflection_map;
    else if (on == str && tu._GenFlags == TEXGEN_NORMAL_MAP_NV)
      d->gen[u] = texgen_normal_map;
    else if (on == (TEXGEN_S | TEXGEN_T) && tu._GenFlags == TEXGEN_SPHERE_MAP)
      d->gen[u] = texgen_sphere_map;
    else
      d->gen[u] = texgen_general;
  }
}

bool _tnl_texgen_stage_run(gl_context *ctx, tnl_stage_desc *stage) {
  texgen_data *d = data_of(stage);
  if (!d || !texgen_active(ctx))
    return true;
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  for (uint32_t u = 0; u < d->units; u++) {
    // Validation leaves the old generator in place for a disabled unit, so the enable bits are
    // tested again here.
    if (!(ctx->Texture.Unit[u].TexGenEnabled & 0xf) || !d->gen[u])
      continue;
    d->gen[u](ctx, d, u);
    // Redirected after the generator returns, because the generator reads the old block through
    // this same slot.
    vb.InputPtr[TNL_ATTRIB_TEX0 + u] = &d->out[u];
  }
  return true;
}

const tnl_stage_desc _tnl_texgen_stage = {"texgen",
                                          nullptr,
                                          _tnl_texgen_stage_create,
                                          _tnl_texgen_stage_destroy,
                                          _tnl_texgen_stage_validate,
                                          _tnl_texgen_stage_run};

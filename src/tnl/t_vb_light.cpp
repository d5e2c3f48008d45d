// The lighting stage: picks a shading family at validation, gathers the
// per-vertex material arrays and runs the family member for two-sidedness
// and materials.
#include "tnl/t_vb_light.h"

#include <cstdlib>
#include <cstring>

#include "main/light.h"
#include "main/state_modules.h"
#include "tnl/t_vb_lighttmp.h"

using tnl_light::shade_fast;
using tnl_light::shade_general;
using tnl_light::shade_single;

// Expands to the four members of one family, which differ only in the trailing TwoSide and Mat
// arguments. Extra macro arguments go in front, and __VA_OPT__ emits the comma only when there are
// some: _tnl_shade_general_2side calls shade_general<false, true, false>, while
// _tnl_shade_fast_mat calls shade_fast<false, true>.
#define VORN_SHADE_DEFINE(name, tmpl, ...)                                                                            \
  void name(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage, const vector4f_block *positions) {         \
    tmpl<__VA_ARGS__ __VA_OPT__(, ) false, false>(ctx, vb, stage, positions);                                         \
  }                                                                                                                   \
  void name##_2side(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage, const vector4f_block *positions) { \
    tmpl<__VA_ARGS__ __VA_OPT__(, ) true, false>(ctx, vb, stage, positions);                                          \
  }                                                                                                                   \
  void name##_mat(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage, const vector4f_block *positions) {   \
    tmpl<__VA_ARGS__ __VA_OPT__(, ) false, true>(ctx, vb, stage, positions);                                          \
  }                                                                                                                   \
  void name##_2side_mat(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage,                                \
                        const vector4f_block *positions) {                                                            \
    tmpl<__VA_ARGS__ __VA_OPT__(, ) true, true>(ctx, vb, stage, positions);                                           \
  }
// The extra argument is SepSpec: this family and the next run the same loop and differ in whether
// specular is added to the primary colour or stored apart.
VORN_SHADE_DEFINE(_tnl_shade_general, shade_general, false)
VORN_SHADE_DEFINE(_tnl_shade_sepspec, shade_general, true)
VORN_SHADE_DEFINE(_tnl_shade_fast, shade_fast)
VORN_SHADE_DEFINE(_tnl_shade_single, shade_single)
#undef VORN_SHADE_DEFINE

tnl_shade_func _tnl_light_general_table[4];
tnl_shade_func _tnl_light_sepspec_table[4];
tnl_shade_func _tnl_light_fast_table[4];
tnl_shade_func _tnl_light_single_table[4];

namespace {

// The slot is the OR of LIGHT_TWOSIDE (1) and LIGHT_MATERIAL (2), the same index the run step
// computes, so slot 3 is the two-sided member with materials.
#define VORN_FILL_SHADE_TABLE(table, name) \
  table[0] = name;                         \
  table[LIGHT_TWOSIDE] = name##_2side;     \
  table[LIGHT_MATERIAL] = name##_mat;      \
  table[LIGHT_TWOSIDE | LIGHT_MATERIAL] = name##_2side_mat;

// The tables are shared by all contexts, so a later stage creation finds entry 0 of the general
// table set and returns at once.
void fill_shade_tables() {
  if (_tnl_light_general_table[0])
    return;
  VORN_FILL_SHADE_TABLE(_tnl_light_sepspec_table, _tnl_shade_sepspec)
  VORN_FILL_SHADE_TABLE(_tnl_light_fast_table, _tnl_shade_fast)
  VORN_FILL_SHADE_TABLE(_tnl_light_single_table, _tnl_shade_single)
  VORN_FILL_SHADE_TABLE(_tnl_light_general_table, _tnl_shade_general)  // last: it marks the fill done
}
#undef VORN_FILL_SHADE_TABLE

tnl_light_stage_data *data_of(tnl_stage_desc *stage) {
  return static_cast<tnl_light_stage_data *>(stage->private_data);
}

// Lets create and destroy treat the vectors alike; i must stay below 5, and a vector added to the
// stage data needs an entry here and a higher bound in both loops.
vector4f_block *all_vectors(tnl_light_stage_data *d, unsigned i) {
  vector4f_block *v[5] = {&d->positions, &d->color[0], &d->color[1], &d->secondary[0], &d->secondary[1]};
  return v[i];
}

// Validation and run both test this, so with lighting off or a vertex program current the stage
// leaves the vertex buffer as it found it.
bool lighting_active(const gl_context *ctx) { return ctx->Light.Enabled && !ctx->VertexProgram._Current; }

// The list is circular with EnabledList as its head, so coming back to the head ends the walk; a
// null next counts as no lights.
unsigned enabled_light_count(const gl_context *ctx) {
  unsigned n = 0;
  for (const gl_light_record *l = ctx->Light.EnabledList.next; l && l != &ctx->Light.EnabledList; l = l->next)
    n++;
  return n;
}

// Object positions of one or two components as four floats with the
// missing components zero.
const vector4f_block *expanded_positions(tnl_light_stage_data *d, const vector4f_block *in, uint32_t count) {
  vector4f_block *out = &d->positions;
  for (uint32_t i = 0; i < count; i++) {
    const float *e = vec4_element(in, i);
    float *o = out->base[i];
    // A one-component position (5) becomes (5, 0, 0, 1) and a pair (5, 7) becomes (5, 7, 0, 1).
    o[0] = e[0];
    o[1] = in->size > 1 ? e[1] : 0.0f;
    o[2] = 0.0f;
    o[3] = 1.0f;
  }
  out->count = count;
  out->stride = 4 * sizeof(float);
  out->size = 4;
  return out;
}

}  // namespace

bool _tnl_lighting_stage_create(gl_context *ctx, tnl_stage_desc *stage) {
  fill_shade_tables();
  // Zeroed memory leaves the vectors, counts and pointers in a known state before the first
  // allocation below.
  auto *d = static_cast<tnl_light_stage_data *>(std::calloc(1, sizeof(tnl_light_stage_data)));
  stage->private_data = d;
  if (!d)
    return false;
  const uint32_t n = tnl_context(ctx)->VB.Capacity;
  bool ok = true;
  // The loop goes on after a failed allocation and only records it; destroy then releases all the
  // vectors together.
  for (unsigned i = 0; i < 5; i++) {
    _tnl_vec4_allocate(all_vectors(d, i), 0, n, 32);
    ok = ok && all_vectors(d, i)->storage;
  }
  d->color[0].size = d->color[1].size = 4;
  d->secondary[0].size = d->secondary[1].size = 3;
  // Gives run a table to call even if validation has not picked one yet, since validation returns
  // early while lighting is off.
  d->table = _tnl_light_general_table;
  if (!ok)
    _tnl_lighting_stage_destroy(stage);
  return ok;
}

void _tnl_lighting_stage_destroy(tnl_stage_desc *stage) {
  tnl_light_stage_data *d = data_of(stage);
  if (!d)
    return;
  for (unsigned i = 0; i < 5; i++)
    _tnl_vec4_release(all_vectors(d, i));
  std::free(d);
  // Cleared so that a second destroy, or a later run or validation, sees null and does nothing.
  stage->private_data = nullptr;
}

// Chooses the family by what the lights need: the general loops when vertex positions matter, else
// the directional loops, with a special case for exactly one light. The choice is kept in the
// stage data and reused by each run until the next validation.
void _tnl_lighting_stage_validate(gl_context *ctx, tnl_stage_desc *stage) {
  tnl_light_stage_data *d = data_of(stage);
  if (!d || !lighting_active(ctx))
    return;
  if (ctx->Light._NeedVertices)
    d->table = ctx->Light.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR ? _tnl_light_sepspec_table
                                                                           : _tnl_light_general_table;
  else
    d->table = enabled_light_count(ctx) == 1 ? _tnl_light_single_table : _tnl_light_fast_table;
  if (tnl_render_hooks *hooks = &tnl_context(ctx)->render; hooks->material_changed)
    hooks->material_changed(ctx);
}

// Loads the next vertex's materials into the context and rebuilds what depends on them. It keeps
// its place by advancing each src, so a shading loop must call it exactly once per vertex, in
// order, before reading any light product or material.
void _tnl_apply_vertex_materials(gl_context *ctx, tnl_light_stage_data *data) {
  for (uint32_t i = 0; i < data->mat_count; i++) {
    tnl_material_entry &m = data->mat[i];
    // Components the array lacks take the defaults 0, 0, 0, 1: a size 3 entry overwrites the first
    // three and keeps alpha 1.
    m.dst[0] = m.dst[1] = m.dst[2] = 0.0f;
    m.dst[3] = 1.0f;
    std::memcpy(m.dst, m.src, m.size * sizeof(float));
    // The stride is in bytes, hence the detour through char pointers.
    m.src = reinterpret_cast<const float *>(reinterpret_cast<const char *>(m.src) + m.stride);
  }
  _vorn_update_light_material_products(ctx, data->mat_bitmask);
  _vorn_validate_lighting_tables(ctx);
}

bool _tnl_lighting_stage_run(gl_context *ctx, tnl_stage_desc *stage) {
  tnl_light_stage_data *d = data_of(stage);
  if (!d || !lighting_active(ctx))
    return true;
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;

  const vector4f_block *positions = vb.InputPtr[TNL_ATTRIB_POS];
  // Positions must be in the space the lighting is done in, so eye coordinates win when the
  // context asks for them.
  if (ctx->NeedEyeCoords && vb.EyeCoordPtr)
    positions = vb.EyeCoordPtr;
  // The general loops read x, y and z, so shorter object positions are widened first; three
  // components are enough as they are.
  if (positions == vb.InputPtr[TNL_ATTRIB_POS] && positions->size <= 2)
    positions = expanded_positions(d, positions, vb.VertexCount);

  // The entries are rebuilt for each run, which also rewinds the src pointers that the previous
  // run advanced.
  d->mat_count = 0;
  d->mat_bitmask = 0;
  if (ctx->Light.ColorMaterialEnabled)
    for (unsigned i = 0; i < 12; i++)
      if (ctx->Light.ColorMaterialBitmask & (1u << i))
        vb.InputPtr[TNL_ATTRIB_MAT0 + i] = vb.InputPtr[TNL_ATTRIB_COLOR0];
  // A stride of 0 means one value for all vertices, so such an array gets no per-vertex entry.
  for (unsigned i = 0; i < 12; i++) {
    const vector4f_block *in = vb.InputPtr[TNL_ATTRIB_MAT0 + i];
    if (!in || !in->stride)
      continue;
    const uint32_t size = in->size < 1 ? 1 : in->size > 4 ? 4 : in->size;
    d->mat[d->mat_count++] = {in->first, in->stride, ctx->Light.Material[i], size};
    d->mat_bitmask |= 1u << i;
  }

  // Brings all products up to date before shading; the per-vertex updates afterwards refresh only
  // the bits in mat_bitmask.
  _vorn_update_light_material_products(ctx, MAT_BITS_ALL);
  _vorn_validate_lighting_tables(ctx);

  const unsigned index = (d->mat_count ? LIGHT_MATERIAL : 0) | (ctx->Light.Model.TwoSide ? LIGHT_TWOSIDE : 0);
  d->table[index](ctx, &vb, stage, positions);
  return true;
}

const tnl_stage_desc _tnl_lighting_stage = {"lighting",
                                            nullptr,
                                            _tnl_lighting_stage_create,
                                            _tnl_lighting_stage_destroy,
                                            _tnl_lighting_stage_validate,
                                            _tnl_lighting_stage_run};

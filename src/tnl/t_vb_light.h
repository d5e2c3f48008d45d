// The lighting stage: its private data and the sixteen shading functions
// (four families, each one- or two-sided, with or without per-vertex
// materials).
#ifndef VORN_TNL_T_VB_LIGHT_H
#define VORN_TNL_T_VB_LIGHT_H

#include <cstdint>

#include "tnl/t_context.h"

struct tnl_light_stage_data;
using tnl_shade_func = void (*)(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage,
                                const vector4f_block *positions);

// Index bits of a family's table.
constexpr unsigned LIGHT_TWOSIDE = 0x1;
constexpr unsigned LIGHT_MATERIAL = 0x2;

// One per-vertex material attribute copied into the context before a
// vertex is lit.
struct tnl_material_entry {
  const float *src;
  uint32_t stride;  // bytes
  float *dst;       // one of ctx->Light.Material
  uint32_t size;    // 1-4
};

struct tnl_light_stage_data {
  vector4f_block positions;  // expanded 1- and 2-component object positions
  vector4f_block color[2];   // front, back
  vector4f_block secondary[2];
  const tnl_shade_func *table;
  tnl_material_entry mat[12];
  uint32_t mat_count;
  uint32_t mat_bitmask;
};

extern tnl_shade_func _tnl_light_general_table[4];
extern tnl_shade_func _tnl_light_sepspec_table[4];
extern tnl_shade_func _tnl_light_fast_table[4];
extern tnl_shade_func _tnl_light_single_table[4];

bool _tnl_lighting_stage_create(gl_context *ctx, tnl_stage_desc *stage);
void _tnl_lighting_stage_destroy(tnl_stage_desc *stage);
void _tnl_lighting_stage_validate(gl_context *ctx, tnl_stage_desc *stage);
bool _tnl_lighting_stage_run(gl_context *ctx, tnl_stage_desc *stage);
void _tnl_apply_vertex_materials(gl_context *ctx, tnl_light_stage_data *data);

#define VORN_SHADE_DECL(name)                                                                                        \
  void name(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage, const vector4f_block *positions);         \
  void name##_2side(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage, const vector4f_block *positions); \
  void name##_mat(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage, const vector4f_block *positions);   \
  void name##_2side_mat(gl_context *ctx, tnl_vertex_buffer *vb, tnl_stage_desc *stage, const vector4f_block *positions);
VORN_SHADE_DECL(_tnl_shade_general)
VORN_SHADE_DECL(_tnl_shade_sepspec)
VORN_SHADE_DECL(_tnl_shade_fast)
VORN_SHADE_DECL(_tnl_shade_single)
#undef VORN_SHADE_DECL

#endif

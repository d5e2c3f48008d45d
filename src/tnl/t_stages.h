// The hooks of the transform stages and the render stage with its
// clippers.
#ifndef VORN_TNL_T_STAGES_H
#define VORN_TNL_T_STAGES_H

#include <cstdint>

#include "tnl/t_context.h"
#include "vector_math/m_xform.h"

constexpr uint8_t CLIP_FRUSTUM_BITS = 0x3f;

// Whether the position stage computes eye coordinates.
bool _tnl_needs_eye_coords(const gl_context *ctx);

// The view-volume clip test of clip into flags and the masks, projecting
// into proj when the rasterizer wants projected coordinates (sets the
// vertex buffer's ProjectedCoordPtr); false when every vertex shares a bit.
bool _tnl_view_volume_cliptest(gl_context *ctx, vector4f_block *clip, vector4f_block *proj, uint8_t *flags,
                               uint8_t *ormask, uint8_t *andmask);
// Marks vertices outside an enabled user plane; stops once every vertex is
// outside one plane.
// Flags the vertices outside an enabled user clip plane: `coords` are clip
// coordinates tested against the planes in clip space, or, with
// `eye_planes`, a program's clip vertices tested against the planes as
// given (eye space).
void _tnl_user_cliptest(gl_context *ctx, const vector4f_block *coords, uint8_t *flags, uint8_t *ormask,
                        uint8_t *andmask, bool eye_planes = false);

bool _tnl_position_stage_create(gl_context *ctx, tnl_stage_desc *stage);
void _tnl_position_stage_destroy(tnl_stage_desc *stage);
bool _tnl_position_stage_run(gl_context *ctx, tnl_stage_desc *stage);

bool _tnl_normal_transform_stage_create(gl_context *ctx, tnl_stage_desc *stage);
void _tnl_normal_transform_stage_destroy(tnl_stage_desc *stage);
void _tnl_normal_transform_stage_validate(gl_context *ctx, tnl_stage_desc *stage);
bool _tnl_normal_transform_stage_run(gl_context *ctx, tnl_stage_desc *stage);

bool _tnl_texture_matrix_stage_create(gl_context *ctx, tnl_stage_desc *stage);
void _tnl_texture_matrix_stage_destroy(tnl_stage_desc *stage);
bool _tnl_texture_matrix_stage_run(gl_context *ctx, tnl_stage_desc *stage);

bool _tnl_point_size_stage_create(gl_context *ctx, tnl_stage_desc *stage);
void _tnl_point_size_stage_destroy(tnl_stage_desc *stage);
bool _tnl_point_size_stage_run(gl_context *ctx, tnl_stage_desc *stage);

bool _tnl_fogcoord_stage_create(gl_context *ctx, tnl_stage_desc *stage);
void _tnl_fogcoord_stage_destroy(tnl_stage_desc *stage);
bool _tnl_fogcoord_stage_run(gl_context *ctx, tnl_stage_desc *stage);

// The store of output vectors the small stages share: count vectors of
// Capacity elements, and the normal stage's chosen function.
struct tnl_output_store {
  tnl_normal_func normal_fn;
  uint32_t vector_count;
  vector4f_block vec[MAX_TEXTURE_COORD_UNITS];
};
bool _tnl_create_output_store(gl_context *ctx, tnl_stage_desc *stage, uint32_t vectors);
void _tnl_destroy_output_store(tnl_stage_desc *stage);
// The stage's store, or null when its creation failed.
tnl_output_store *_tnl_output_store(tnl_stage_desc *stage);

// The render stage.
bool run_render(gl_context *ctx, tnl_stage_desc *stage);
void _tnl_clip_and_render_line(gl_context *ctx, uint32_t a, uint32_t b, uint8_t mask);
void _tnl_clip_and_render_triangle(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c, uint8_t mask);
void _tnl_clip_and_render_quad(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t mask);
void _tnl_draw_clipped_polygon(gl_context *ctx, const uint32_t *index_list, uint32_t n);
void _tnl_draw_clipped_line(gl_context *ctx, uint32_t a, uint32_t b);
void _tnl_render_triangles_clipped_batched(gl_context *ctx, uint32_t start, uint32_t end, uint32_t flags);

extern tnl_render_func _tnl_clip_render_table_by_vertex[TNL_RENDER_TABLE_SIZE];
extern tnl_render_func _tnl_clip_render_table_by_element[TNL_RENDER_TABLE_SIZE];

#endif

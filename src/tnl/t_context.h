// The software vertex pipeline's per-context record: render hooks, vertex
// buffer, installed stages and the decisions derived from GL state.
#ifndef VORN_TNL_T_CONTEXT_H
#define VORN_TNL_T_CONTEXT_H

#include <cstdint>

#include "main/mtypes.h"
#include "tnl/t_vertex.h"
#include "vbo/vbo.h"
#include "vector_math/m_vector.h"

// Vertex attribute slots of the pipeline (the vertex buffer's inputs).
constexpr unsigned TNL_ATTRIB_POS = 0;
constexpr unsigned TNL_ATTRIB_NORMAL = 2;
constexpr unsigned TNL_ATTRIB_COLOR0 = 3;
constexpr unsigned TNL_ATTRIB_COLOR1 = 4;
constexpr unsigned TNL_ATTRIB_FOG = 5;
constexpr unsigned TNL_ATTRIB_COLOR_INDEX = 6;
constexpr unsigned TNL_ATTRIB_EDGEFLAG = 7;
constexpr unsigned TNL_ATTRIB_TEX0 = 8;
constexpr unsigned TNL_ATTRIB_GENERIC0 = 16;
constexpr unsigned TNL_ATTRIB_MAT0 = 16;  // the 12 material attributes, without a vertex program
// The point size: a number of its own past the input slots (a vertex
// program's generic output 0 takes slot 16), read from the vertex
// buffer's PointSizePtr.
constexpr unsigned TNL_ATTRIB_POINTSIZE = 32;
constexpr unsigned TNL_INPUT_SLOTS = 32;
// Slots whose size and stride the stage runner watches.
constexpr unsigned TNL_WATCHED_INPUTS = 28;

constexpr unsigned TNL_MAX_STAGES = 30;
// One run converts up to 32 arrays and adds its edge flags and an index copy.
constexpr unsigned TNL_MAX_TEMP_BLOCKS = TNL_INPUT_SLOTS + 2;
// Vertices past the draw entry's limit, room the clipper makes new ones in.
constexpr uint32_t TNL_VB_EXTRA_VERTICES = 25;

struct tnl_stage_desc {
  const char *name;
  void *private_data;  // the stage's own, made by create and freed by destroy
  bool (*create)(gl_context *ctx, tnl_stage_desc *stage);
  void (*destroy)(tnl_stage_desc *stage);
  void (*validate)(gl_context *ctx, tnl_stage_desc *stage);
  bool (*run)(gl_context *ctx, tnl_stage_desc *stage);  // false stops this buffer's run
};

// (context, start, end, GL primitive | 0x10 begins | 0x20 ends).
using tnl_render_func = void (*)(gl_context *ctx, uint32_t start, uint32_t end, uint32_t flags);
constexpr unsigned TNL_RENDER_TABLE_SIZE = 11;

struct tnl_render_hooks {
  void (*run_pipeline)(gl_context *ctx);
  void (*material_changed)(gl_context *ctx);
  void (*render_start)(gl_context *ctx);
  void (*render_finish)(gl_context *ctx);
  void (*prim_changed)(gl_context *ctx, GLenum mode);
  tnl_interp_func interpolate;
  tnl_copy_pv_func copy_provoking;
  void (*clipped_polygon)(gl_context *ctx, const uint32_t *index_list, uint32_t n);
  void (*clipped_line)(gl_context *ctx, uint32_t a, uint32_t b);
  void (*points)(gl_context *ctx, uint32_t first, uint32_t last);
  void (*line)(gl_context *ctx, uint32_t a, uint32_t b);
  void (*triangle)(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c);
  void (*quad)(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  tnl_render_func *vertex_order_table;
  tnl_render_func *element_order_table;
  void (*restart_line_stipple)(gl_context *ctx);
  void (*build_vertices)(gl_context *ctx, uint32_t start, uint32_t end, uint32_t attr_mask);
  bool (*repeat_pass)(gl_context *ctx, uint32_t pass);
};

struct tnl_vertex_buffer {
  uint32_t Capacity;
  uint32_t VertexCount;
  uint32_t *ElementList;  // already offset by the base vertex; null for non-indexed draws
  vector4f_block *EyeCoordPtr;
  vector4f_block *ClipCoordPtr;
  // What the user planes cut by: a vertex program's clip vertex, against
  // the eye-space planes; null: the clip coordinates, against the
  // clip-space planes.
  vector4f_block *UserClipCoordPtr;
  vector4f_block *ProjectedCoordPtr;
  uint8_t ClipFlagsOr;
  uint8_t ClipFlagsAnd;
  uint8_t *ClipFlags;
  float *NormalLengths;
  uint8_t *EdgeFlags;
  vector4f_block *BackfaceColorIndexPtr;
  vector4f_block *BackfaceColorPtr;
  vector4f_block *BackfaceSecondaryColorPtr;
  vector4f_block *PointSizePtr;
  const vbo_prim *PrimList;
  uint32_t PrimListCount;
  vector4f_block *InputPtr[TNL_INPUT_SLOTS];
};

struct tnl_pipeline_context {
  tnl_render_hooks render;
  uint32_t input_stride_seen[TNL_INPUT_SLOTS];
  uint32_t input_size_seen[TNL_INPUT_SLOTS];
  uint32_t changed_inputs;
  uint32_t pending_state;
  tnl_stage_desc stages[TNL_MAX_STAGES];
  uint32_t stage_count;
  tnl_vertex_buffer VB;
  tnl_vertex_layout layout;
  bool want_projected_coords;
  bool vertex_fog_permitted;
  bool pixel_fog_permitted;
  bool fog_per_vertex;
  uint64_t needed_attribs;  // by attribute number: what the rasterizer needs
  vector4f_block input_store[TNL_INPUT_SLOTS];
  void *temp_blocks[TNL_MAX_TEMP_BLOCKS];
  uint32_t temp_block_count;
};

inline tnl_pipeline_context *tnl_context(gl_context *ctx) { return ctx->tnl_context; }

// Stage descriptors and the two lists (null-terminated).
extern const tnl_stage_desc _tnl_position_stage;
extern const tnl_stage_desc _tnl_normal_transform_stage;
extern const tnl_stage_desc _tnl_lighting_stage;
extern const tnl_stage_desc _tnl_texgen_stage;
extern const tnl_stage_desc _tnl_texture_matrix_stage;
extern const tnl_stage_desc _tnl_point_size_stage;
extern const tnl_stage_desc _tnl_vertex_program_stage;
extern const tnl_stage_desc _tnl_fogcoord_stage;
extern const tnl_stage_desc _tnl_render_stage;
extern const tnl_stage_desc *const _tnl_fixed_function_stage_list[];
extern const tnl_stage_desc *const _tnl_program_stage_list[];

// Default render tables.
extern tnl_render_func _tnl_render_table_by_vertex[TNL_RENDER_TABLE_SIZE];
extern tnl_render_func _tnl_render_table_by_element[TNL_RENDER_TABLE_SIZE];

bool _tnl_setup_context_state(gl_context *ctx);
void _tnl_free_context_state(gl_context *ctx);
void _tnl_load_pipeline_stages(gl_context *ctx, const tnl_stage_desc *const *list);
void _tnl_release_pipeline_stages(gl_context *ctx);
void _tnl_execute_pipeline(gl_context *ctx);
void _tnl_note_state_change(gl_context *ctx, GLbitfield new_state);
void _tnl_invalidate_everything(gl_context *ctx);
void _tnl_request_projected_coords(gl_context *ctx, bool flag);
void _tnl_set_vertex_fog_permitted(gl_context *ctx, bool flag);
void _tnl_set_pixel_fog_permitted(gl_context *ctx, bool flag);

// The draw entry (t_draw).
void _tnl_draw_prims(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                     GLuint nr_prims, const vbo_index_buffer *ib, GLuint min_index, GLuint max_index);
void _tnl_draw_prims_with_bounds(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                                 GLuint nr_prims, const vbo_index_buffer *ib, GLboolean index_bounds_valid,
                                 GLuint min_index, GLuint max_index);
// Other parts of the pipeline that the record calls into.
void _tnl_refresh_fixed_function_vertex_program(gl_context *ctx);
void _tnl_init_attribute_converters();

#endif

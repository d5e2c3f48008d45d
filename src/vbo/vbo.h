// The vertex-submission module: its per-context record, the current-value
// arrays, and the draw interface every road of vertices ends in.
#ifndef VORN_VBO_VBO_H
#define VORN_VBO_VBO_H

#include <cstdint>

#include "main/api_arrayelt.h"
#include "main/arrayobj.h"
#include "main/dispatch.h"
#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

struct gl_buffer_record;

// Attribute slots: 0-15 conventional, 16-31 generic, 32-43 material.
constexpr unsigned VBO_ATTRIB_GENERIC0 = VERT_ATTRIB_GENERIC0;
constexpr unsigned VBO_GENERIC_ATTRIBS = 16;
constexpr unsigned VBO_ATTRIB_MAT0 = VBO_ATTRIB_GENERIC0 + VBO_GENERIC_ATTRIBS;
constexpr unsigned VBO_ATTRIB_MAX = 44;
constexpr unsigned VBO_MAT_ATTRIBS = 12;
// Material slots from VBO_ATTRIB_MAT0: each property's front face, then its back face.
enum vbo_material_slot : unsigned {
  VBO_MAT_FRONT_AMBIENT = 0,
  VBO_MAT_FRONT_DIFFUSE = 2,
  VBO_MAT_FRONT_SPECULAR = 4,
  VBO_MAT_FRONT_EMISSION = 6,
  VBO_MAT_FRONT_SHININESS = 8,
  VBO_MAT_FRONT_INDEXES = 10,
};
constexpr unsigned VBO_DRAW_INPUTS = 32;
// The point-size array feeds conventional slot 6, which it shares with the
// colour index.
constexpr unsigned VBO_ATTRIB_POINT_SIZE = VERT_ATTRIB_COLOR_INDEX;
// Without a vertex program the materials take draw inputs 16-27 (the
// generic slots) and generic current values 12-15 the last four.
constexpr unsigned VBO_INPUT_MAT0 = VBO_ATTRIB_GENERIC0;

// Which vertex program the draw inputs are chosen for.
enum vbo_program_mode : uint32_t {
  VBO_PROGRAM_NONE = 0,   // fixed function, or the generated program that stands for it
  VBO_PROGRAM_NV = 1,     // NV syntax: generic arrays alias the conventional inputs
  VBO_PROGRAM_OTHER = 2,  // ARB or GLSL: generic 0 is the position
};

// One primitive of a draw.
struct vbo_prim {
  uint32_t mode : 8;
  uint32_t indexed : 1;
  uint32_t begin : 1;
  uint32_t end : 1;
  uint32_t weak : 1;
  uint32_t pad : 20;
  uint32_t start;
  uint32_t count;
  int32_t base_vertex;
  uint32_t instance_count;
};
static_assert(sizeof(vbo_prim) == 20, "five 32-bit words");

// The index data of an indexed draw.
struct vbo_index_buffer {
  uint32_t count;
  GLenum type;
  gl_buffer_record *buffer;  // the null buffer object for client memory
  const GLvoid *data;        // offset into buffer, or the indices' address
};

using vbo_draw_hook_fn = void (*)(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                                  GLuint nr_prims, const vbo_index_buffer *ib, GLboolean index_bounds_valid,
                                  GLuint min_index, GLuint max_index);

// Inputs of array and element draws, rebuilt before each one.
struct vbo_array_draw_inputs {
  vbo_program_mode program_mode;
  uint32_t enabled;  // the bound object's mask and name, copied
  GLuint name;
  const gl_vertex_array_object *object;  // whose arrays legacy and generic point at
  const gl_client_array_state *legacy[VBO_ATTRIB_GENERIC0];
  const gl_client_array_state *generic[VBO_GENERIC_ATTRIBS];
  const gl_client_array_state *inputs[VBO_DRAW_INPUTS];
  uint32_t from_current;  // inputs taken from the current values
  uint8_t point_size;     // the point-size array was enabled
  uint32_t generation;    // changes whenever inputs is rewritten; never 0
};

constexpr unsigned VBO_STORE_BYTES = 65536;
constexpr unsigned VBO_MAX_PRIMS = 64;

// The evaluator map that produces a slot's values, and how many components.
struct vbo_eval_map_entry {
  const void *map;  // gl_1d_map or gl_2d_map, null for none
  uint32_t dimension;
};

// The immediate-mode part: the vertex template, the store it is copied to at
// every position write, and the primitives queued for the next draw.
struct vbo_exec_state {
  gl_context *ctx;
  gl_vertex_format_table vtxfmt;
  gl_buffer_record *store_buffer;  // counted; the null buffer object in heap mode
  uint32_t vertex_size;            // floats per stored vertex
  vbo_prim prims[VBO_MAX_PRIMS];
  uint32_t prim_count;
  float *store_base;
  float *store_write;
  uint32_t store_used;
  float vertex_template[VBO_ATTRIB_MAX * 4];
  uint32_t vertex_count;
  uint32_t vertex_capacity;
  float carried[3 * VBO_ATTRIB_MAX * 4];
  uint32_t carried_count;
  uint8_t attr_size[VBO_ATTRIB_MAX];
  uint8_t attr_active_size[VBO_ATTRIB_MAX];
  float *attr_ptr[VBO_ATTRIB_MAX];
  gl_client_array_state store_arrays[VBO_DRAW_INPUTS];
  const gl_client_array_state *store_inputs[VBO_DRAW_INPUTS];
  uint8_t eval_maps_stale;
  vbo_eval_map_entry eval1_maps[VERT_ATTRIB_MAX];  // the map driving each slot, chosen lazily
  vbo_eval_map_entry eval2_maps[VERT_ATTRIB_MAX];
  vbo_array_draw_inputs array;
};

// ---- display-list capture ----
constexpr unsigned VBO_SAVE_BUFFER_FLOATS = 8192;  // 32768-byte vertex stores
constexpr unsigned VBO_SAVE_PRIMS = 128;
constexpr unsigned VBO_SAVE_MAX_VERTEX = VBO_ATTRIB_MAX * 4;
constexpr uint32_t VBO_SAVE_FORCE_REPLAY = 0x10000000;
constexpr GLenum VBO_SAVE_WEAK = 0x40;  // in a begin notification: a primitive the capture opens

// A vertex store shared by the lists compiled into it.
struct vbo_list_vertex_store {
  gl_buffer_record *buffer;
  float *mapped;  // null while unmapped
  uint32_t used;  // floats of stored lists
  uint32_t references;
};

struct vbo_list_prim_store {
  vbo_prim prims[VBO_SAVE_PRIMS];
  uint32_t used;
  uint32_t references;
};

// The payload of a vertex-list instruction.
struct vbo_vertex_list_node {
  uint8_t attr_size[VBO_ATTRIB_MAX];  // the list's vertex layout
  uint32_t vertex_size;
  float *current_data;  // owned: the last vertex without its position
  uint32_t current_size;
  uint32_t buffer_offset;  // bytes from the store's start to the first vertex
  uint32_t vertex_count;   // carried vertices included
  uint32_t carried_in;     // leading vertices that repeat the previous list's tail
  uint8_t replay_mark;
  vbo_prim *prims;
  uint32_t prim_count;
  vbo_list_vertex_store *vertex_store;
  vbo_list_prim_store *prim_store;
};

struct vbo_save_state {
  gl_context *ctx;
  gl_vertex_format_table vtxfmt;  // installed while a compiled glBegin is open
  gl_client_array_state arrays[VBO_ATTRIB_MAX];
  const gl_client_array_state *inputs[VBO_ATTRIB_MAX];
  uint8_t attr_size[VBO_ATTRIB_MAX];
  uint8_t active_size[VBO_ATTRIB_MAX];
  uint32_t vertex_size;
  float *list_start;
  uint32_t replay_flags;
  vbo_prim *prim_cursor;
  uint32_t prim_count;
  uint32_t prim_limit;
  vbo_list_vertex_store *vertex_store;
  vbo_list_prim_store *prim_store;
  float *write;
  float vertex_template[VBO_SAVE_MAX_VERTEX];
  float *attr_ptr[VBO_ATTRIB_MAX];
  uint32_t vertex_count;
  uint32_t vertex_limit;
  uint8_t replay_mark;
  int32_t opcode;
  float carried[3 * VBO_SAVE_MAX_VERTEX];
  uint32_t carried_count;
  float *list_value[VBO_ATTRIB_MAX];  // the compile-time current values
  uint8_t *list_size[VBO_ATTRIB_MAX];
};

struct vbo_module_context {
  gl_client_array_state currval[VBO_ATTRIB_MAX];  // conventional, generic, material
  gl_client_array_state *legacy_currval;
  gl_client_array_state *generic_currval;
  gl_client_array_state *mat_currval;
  uint32_t map_vp_none[VBO_DRAW_INPUTS];
  uint32_t map_vp_arb[VBO_DRAW_INPUTS];
  vbo_exec_state exec;
  vbo_save_state save;
  vbo_draw_hook_fn draw_hook;
};

inline vbo_module_context *vbo_context(gl_context *ctx) { return ctx->vbo_context; }

bool vbo_context_create(gl_context *ctx);
void vbo_context_destroy(gl_context *ctx);
void vbo_exec_setup(gl_context *ctx);
void vbo_exec_teardown(gl_context *ctx);
void vbo_set_draw_hook(gl_context *ctx, vbo_draw_hook_fn hook);
void vbo_state_changed(gl_context *ctx, GLbitfield new_state);
void vbo_exec_state_changed(gl_context *ctx, GLbitfield new_state);

// Array draws.
void vbo_install_array_draw_entries(vbo_exec_state *exec);
void vbo_gather_draw_inputs(gl_context *ctx);
// Equal for two draws when the array list they were given is the gathered
// one both times and neither it nor the arrays it points at (format,
// stride, buffer) changed in between; 0 for any other list.
uint64_t vbo_array_inputs_stamp(gl_context *ctx, const gl_client_array_state *const *arrays);
void vbo_submit_array_draw(gl_context *ctx, GLenum mode, GLint first, GLsizei count, GLuint instances);
void vbo_submit_element_draw(gl_context *ctx, GLenum mode, bool index_bounds_valid, GLuint start, GLuint end,
                             GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex, GLuint instances);
void vbo_validated_multidrawelements(gl_context *ctx, GLenum mode, const GLsizei *count, GLenum type,
                                     const GLvoid *const *indices, GLsizei primcount, const GLint *basevertex);
void vbo_get_minmax_index(gl_context *ctx, const vbo_prim *prim, const vbo_index_buffer *ib, GLuint *min_index,
                          GLuint *max_index);
void vbo_exec_array_destroy(gl_context *ctx);

// Over the 32 draw inputs: whether every per-vertex input (stride not 0)
// lives in a buffer object, and whether any input does.
bool vbo_arrays_all_in_buffers(const gl_client_array_state *const *arrays);
bool vbo_arrays_any_in_buffer(const gl_client_array_state *const *arrays);

// Index rebasing: redraws through draw with the smallest index moved to 0
// (min_index >= 1 and the true minimum of the draw).
void vbo_rebase_prims(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                      GLuint nr_prims, const vbo_index_buffer *ib, GLuint min_index, GLuint max_index,
                      vbo_draw_hook_fn draw);

// Draw splitting: redraws through draw in pieces that respect the limits.
struct vbo_split_limits {
  uint32_t max_vertices;
  uint32_t max_indices;
  uint32_t max_buffer_bytes;
};
void vbo_split_prims(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                     GLuint nr_prims, const vbo_index_buffer *ib, GLuint min_index, GLuint max_index,
                     vbo_draw_hook_fn draw, const vbo_split_limits *limits);

void vbo_exec_DrawArrays(GLenum mode, GLint first, GLsizei count);
void vbo_exec_DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei primcount);
void vbo_exec_DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices);
void vbo_exec_DrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex);
void vbo_exec_DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices, GLsizei primcount);
void vbo_exec_DrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                const GLvoid *indices);
void vbo_exec_DrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                          const GLvoid *indices, GLint basevertex);
void vbo_exec_MultiDrawElements(GLenum mode, const GLsizei *count, GLenum type, const GLvoid *const *indices,
                                GLsizei primcount);
void vbo_exec_MultiDrawElementsBaseVertex(GLenum mode, const GLsizei *count, GLenum type, const GLvoid *const *indices,
                                          GLsizei primcount, const GLint *basevertex);
void _vorn_MultiDrawArraysEXT(GLenum mode, const GLint *first, const GLsizei *count, GLsizei primcount);
void _vorn_MultiModeDrawArraysIBM(const GLenum *mode, const GLint *first, const GLsizei *count, GLsizei primcount,
                                  GLint modestride);
void _vorn_MultiModeDrawElementsIBM(const GLenum *mode, const GLsizei *count, GLenum type, const GLvoid *const *indices,
                                    GLsizei primcount, GLint modestride);
void _vorn_PrimitiveRestartIndexNV(GLuint index);

// Display-list capture and playback.
void vbo_save_setup(gl_context *ctx);
void vbo_save_teardown(gl_context *ctx);
void vbo_save_force_replay(gl_context *ctx, bool force);
void vbo_save_replay_list_node(gl_context *ctx, void *node);
void vbo_save_replay_through_dispatch(gl_context *ctx, vbo_vertex_list_node *node);
void vbo_replay_vertex_list(gl_context *ctx, const float *data, const uint8_t *attr_size, const vbo_prim *prims,
                            uint32_t prim_count, uint32_t carried_in, uint32_t vertex_size);
void vbo_save_apply_list_current(gl_context *ctx, const vbo_vertex_list_node *node);

// Immediate-mode evaluators.
void vbo_exec_install_eval_entries(gl_vertex_format_table *vfmt);

// Immediate mode.
void vbo_exec_store_init(vbo_exec_state *exec);
void vbo_exec_store_destroy(vbo_exec_state *exec);
void vbo_prepare_vertex_store(gl_context *ctx, GLuint flags);
void vbo_flush_pending_vertices(gl_context *ctx, GLuint flags);
void vbo_flush_buffered_store(gl_context *ctx, bool unmap);
void vbo_draw_vertex_store(vbo_exec_state *exec, bool unmap);
void vbo_exec_wrap_store(vbo_exec_state *exec);
void vbo_exec_wrap(vbo_exec_state *exec);
void vbo_exec_map_store(vbo_exec_state *exec);
void vbo_exec_unmap_store(vbo_exec_state *exec);
void vbo_exec_store_in_buffer_object(gl_context *ctx);
void vbo_exec_set_attr_size(gl_context *ctx, unsigned slot, unsigned size);
void vbo_exec_grow_vertex(vbo_exec_state *exec, unsigned slot, unsigned size);
void vbo_exec_store_current_values(vbo_exec_state *exec);
void vbo_exec_Begin(GLenum mode);
void vbo_exec_End();
void vbo_exec_PrimitiveRestartNV();
void vbo_Materialfv(GLenum face, GLenum pname, const GLfloat *params);
// GL ES generic attributes (slot 16 + index, four components, no vertex);
// no dispatch table installs them.
void VertexAttrib1f_nopos(GLuint index, GLfloat x);
void VertexAttrib2f_nopos(GLuint index, GLfloat x, GLfloat y);
void VertexAttrib3f_nopos(GLuint index, GLfloat x, GLfloat y, GLfloat z);
void VertexAttrib4f_nopos(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void VertexAttrib1fv_nopos(GLuint index, const GLfloat *v);
void VertexAttrib2fv_nopos(GLuint index, const GLfloat *v);
void VertexAttrib3fv_nopos(GLuint index, const GLfloat *v);
void VertexAttrib4fv_nopos(GLuint index, const GLfloat *v);

#endif

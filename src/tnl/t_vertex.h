// The vertex layout: pipeline vectors packed into vertices of a format the
// consumer installs, with lazily chosen emit, interpolation and
// provoking-vertex copy functions.
#ifndef VORN_TNL_T_VERTEX_H
#define VORN_TNL_T_VERTEX_H

#include <cstdint>

struct gl_context;
struct tnl_layout_attr;

using tnl_insert_func = void (*)(const tnl_layout_attr *entry, uint8_t *dest, const float *src);
using tnl_extract_func = void (*)(const tnl_layout_attr *entry, float result[4], const uint8_t *src);
using tnl_emit_func = void (*)(gl_context *ctx, uint32_t count, uint8_t *dest);
using tnl_interp_func = void (*)(gl_context *ctx, float t, uint32_t dst, uint32_t out, uint32_t in, bool boundary_flag);
using tnl_copy_pv_func = void (*)(gl_context *ctx, uint32_t dst, uint32_t src);

enum tnl_attr_format : uint32_t {
  TNL_FORMAT_1F = 0,
  TNL_FORMAT_2F = 1,
  TNL_FORMAT_3F = 2,
  TNL_FORMAT_4F = 3,
  TNL_FORMAT_2F_VIEWPORT = 4,
  TNL_FORMAT_3F_VIEWPORT = 5,
  TNL_FORMAT_4F_VIEWPORT = 6,
  TNL_FORMAT_3F_XYW = 7,
  TNL_FORMAT_1UB_1F = 8,
  TNL_FORMAT_3UB_3F_RGB = 9,
  TNL_FORMAT_3UB_3F_BGR = 10,
  TNL_FORMAT_4UB_4F_RGBA = 11,
  TNL_FORMAT_4UB_4F_BGRA = 12,
  TNL_FORMAT_4UB_4F_ARGB = 13,
  TNL_FORMAT_4UB_4F_ABGR = 14,
  TNL_FORMAT_4CHAN_4F_RGBA = 15,
  TNL_FORMAT_PAD = 16,
};
constexpr unsigned TNL_FORMAT_COUNT = 17;

struct tnl_attr_format_desc {
  const char *name;
  tnl_extract_func extract;
  tnl_insert_func insert[4];  // by input size - 1
  uint32_t attr_bytes;
};
extern const tnl_attr_format_desc tnl_attr_format_table[TNL_FORMAT_COUNT];

// One installed attribute.
struct tnl_layout_attr {
  uint32_t attrib;
  uint32_t format;
  uint32_t vertex_offset;
  uint32_t attr_bytes;
  const uint8_t *input_data;  // the element the next emit reads
  uint32_t inputstride;
  uint32_t inputsize;
  const tnl_insert_func *insert_fns;
  tnl_insert_func emit_fn;
  tnl_extract_func extract_fn;
  const float *viewport;  // column-major window map, or null
};

// One entry of the list given to _tnl_install_attrs. For the pad format,
// offset is the number of bytes to skip.
struct tnl_attr_binding {
  uint32_t attrib;
  uint32_t format;
  uint32_t offset;
};

struct tnl_emit_fastpath {
  uint32_t vertex_size;
  uint32_t attr_used;
  bool strides_match;
  uint32_t (*attrs)[4];  // per entry: format, inputsize, inputstride, vertex_offset
  tnl_emit_func emit_fn;
  tnl_emit_fastpath *next;
};

constexpr unsigned TNL_ATTRIB_MAX = 32;
constexpr uint32_t TNL_VERTEX_STORE_ALIGNMENT = 32;

struct tnl_vertex_layout {
  bool extras_allowed;
  uint32_t stale_inputs;
  uint8_t *vertex_store;
  uint32_t vertex_size;
  uint32_t max_vertex_size;
  tnl_layout_attr attrs[TNL_ATTRIB_MAX];
  uint32_t attr_used;
  tnl_emit_func emit_fn;
  tnl_interp_func interp_fn;
  tnl_copy_pv_func copy_pv_fn;
  // Inputs for an emitter generator; nothing here reads them.
  float viewport_scale[4];
  float viewport_translate[4];
  float colour_scale[4];
  float colour_identity[4];
  tnl_emit_fastpath *fastpaths;  // newest first
  void (*generate_emit)(gl_context *ctx);
  uint32_t max_vertices;  // vertices vertex_store holds
};

// Triangle flags (gl_context::RasterFeatures) that select the
// back-face-aware interpolation and copy.
constexpr uint32_t TNL_TRI_LIGHT_TWOSIDE = 0x8;
constexpr uint32_t TNL_TRI_UNFILLED = 0x10;

// False when the store cannot be allocated (the layout is then empty and
// the next call tries again).
bool _tnl_setup_vertex_layout(gl_context *ctx, uint32_t max_vertices, uint32_t max_vertex_size);
uint32_t _tnl_install_attrs(gl_context *ctx, const tnl_attr_binding *map, uint32_t nr, const float *viewport,
                            uint32_t fixed_size);
void _tnl_release_vertex_storage(gl_context *ctx);
void _tnl_reset_vertex_emitters(gl_context *ctx);
void _tnl_vertex_layout_state_changed(gl_context *ctx, uint32_t new_state);
void _tnl_mark_vertex_inputs_dirty(gl_context *ctx, uint32_t bits);
void _tnl_build_vertex_range(gl_context *ctx, uint32_t start, uint32_t end, uint32_t mask);
uint8_t *_tnl_emit_range_into(gl_context *ctx, uint32_t start, uint32_t end, uint8_t *dest);
uint8_t *_tnl_emit_elements_into(gl_context *ctx, const uint32_t *elts, uint32_t first, uint32_t last, uint8_t *dest);
uint8_t *_tnl_vertex_address(gl_context *ctx, uint32_t n);
void _tnl_interpolate_vertex(gl_context *ctx, float t, uint32_t dst, uint32_t out, uint32_t in, bool boundary_flag);
void _tnl_copy_provoking_vertex(gl_context *ctx, uint32_t dst, uint32_t src);
void _tnl_read_vertex_attribute(gl_context *ctx, const uint8_t *vertex, uint32_t attrib, float result[4]);
void _tnl_write_vertex_attribute(gl_context *ctx, uint8_t *vertex, uint32_t attrib, const float values[4]);
// Registers the current emitter for the current layout; false when out of
// memory (nothing is registered then).
bool _tnl_remember_emit_fastpath(tnl_vertex_layout *vtx, bool strides_match);

void _tnl_pick_emit_function(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_pick_interp_function(gl_context *ctx, float t, uint32_t dst, uint32_t out, uint32_t in, bool boundary_flag);
void _tnl_pick_copy_pv_function(gl_context *ctx, uint32_t dst, uint32_t src);

// ---- formats, emitters, interpolation and copy ----

void _tnl_emit_vertices_any_layout(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_choose_hardwired_emit(gl_context *ctx);
void _tnl_emit_fixed_3fvp_rgba(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_emit_fixed_3fvp_bgra(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_emit_fixed_3f_rgba(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_emit_fixed_4fvp_rgba_2f(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_emit_fixed_4fvp_bgra_2f(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_emit_fixed_4f_rgba_2f(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_emit_fixed_4fvp_rgba_2f_2f(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_emit_fixed_4fvp_bgra_2f_2f(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_emit_fixed_4f_rgba_2f_2f(gl_context *ctx, uint32_t count, uint8_t *dest);
void _tnl_interp_any_layout(gl_context *ctx, float t, uint32_t dst, uint32_t out, uint32_t in, bool boundary_flag);
void _tnl_generic_interp_extras(gl_context *ctx, float t, uint32_t dst, uint32_t out, uint32_t in, bool boundary_flag);
void _tnl_copy_pv_any_layout(gl_context *ctx, uint32_t dst, uint32_t src);
void _tnl_copy_pv_with_backfaces(gl_context *ctx, uint32_t dst, uint32_t src);

#endif

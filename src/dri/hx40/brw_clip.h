// The clip thread of generations 4 and 5: program key, compile record, the
// program pieces every clip program shares, and the four programs.
#pragma once

#include <cstdint>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_eu.h"
#include "dri/hx40/brw_thread_prog.h"

enum : unsigned { CLIP_FILL_LINE = 0, CLIP_FILL_POINT = 1, CLIP_FILL_FILL = 2, CLIP_FILL_CULL = 3 };
enum : unsigned {
  CLIP_MODE_NORMAL = 0,
  CLIP_MODE_CLIP_NON_REJECTED = 2,
  CLIP_MODE_REJECT_ALL = 3,
  CLIP_MODE_KERNEL_CLIP = 5
};

// Zero-filled before it is built: the whole record is the cache key.
struct brw_clip_prog_key {
  uint64_t vs_outputs;
  uint8_t prim;  // reduced primitive: 0 points, 1 lines, 4 triangles
  uint8_t user_plane_count;
  uint8_t flat;
  uint8_t first_provoking;
  uint8_t has_unfilled;
  uint8_t fill_cw, fill_ccw;  // CLIP_FILL_*
  uint8_t bias_cw, bias_ccw;
  uint8_t back_color_cw, back_color_ccw;
  uint8_t hw_clip_mode;  // CLIP_MODE_*
  // Polygon offset in normalised device z: the slopes' factor, each slope
  // scaled by the device units of a pixel in x and y, and the constant.
  float bias_factor;
  float bias_pixel_x, bias_pixel_y;
  float bias_units;
};

// A vertex of the polygon programs: three registers, whatever the size of
// the VUE, so that the vertices a polygon gains at each plane fit in the
// registers. The first is the VUE's first register (its header and
// projected position); then the clip-space position and clip vertex; then
// the weights of the three input vertices whose sum the vertex is, its
// edge flags (edge drawn, corner) and, for an input vertex, its address (0
// for a vertex made by a cut). It goes out as the input it names, or as
// the weighted sum of the inputs.
enum : unsigned {
  CLIP_RECORD_REGS = 3,
  CLIP_RECORD_POS = 32,
  CLIP_RECORD_CLIP_VERTEX = 48,
  CLIP_RECORD_WEIGHTS = 64,
  CLIP_RECORD_EDGE = 80,
  CLIP_RECORD_SOURCE = 88,
};

struct brw_clip_compile {
  brw_eu_program func;
  brw_clip_prog_key key;
  brw_clip_prog_data prog_data;

  brw_reg g0, vert_slot[4];  // the line program's inputs and cuts, the polygon programs' inputs
  brw_reg cut, cut_a, cut_b, dist_a, dist_b, dist_prev, dist_cur;
  brw_reg counter, vert_count, plane_bits;
  brw_reg list_in, list_out, list_spare;
  brw_reg facing, scratch0, scratch1, bias;
  brw_reg plane_table, plane_eq, sync_done;
  brw_reg plane_source;  // with a clip vertex: the byte offset in a vertex of what the plane cuts by

  uint32_t attr_count, vert_regs, vert_bytes;
  uint32_t record_base;  // the register of the polygon programs' first vertex record
  // Where the vertices the plane loop walks hold the position and the clip
  // vertex: VUEs in the line program, records in the polygon programs.
  uint32_t pos_at, clip_vertex_at;
  uint32_t temp_base, temp_next;
  bool wants_facing;
  uint32_t ndc_pos_offset;
  uint32_t offset[BRW_VUE_SLOTS];  // byte offset of each vertex result within a vertex, 0 when absent
  uint32_t slot_of_attr[BRW_VUE_SLOTS];
};

void brw_clip_build_key(brw_context_record *brw, brw_clip_prog_key *key);
// The VUE registers (the header's included) a vertex of the clip thread
// may take.
constexpr unsigned BRW_CLIP_MAX_VERT_REGS = 14;
// Builds the program of c->key into c (zero-filled by the caller) without
// uploading it; false, with nothing built, when the key's VUE is larger
// than the thread takes.
bool brw_clip_build_program(brw_context_record *brw, brw_clip_compile *c);
void compile_clip_prog(brw_context_record *brw, const brw_clip_prog_key *key);
void brw_prepare_clip_prog(brw_context_record *brw);
void brw_upload_clip_unit(brw_context_record *brw);

// The programs.
void brw_clip_point_program(brw_clip_compile *c);
void brw_clip_line_program(brw_clip_compile *c);
void brw_clip_tri_program(brw_clip_compile *c);
void brw_emit_unfilled_clip(brw_clip_compile *c);

// Shared pieces (brw_clip_util.cpp).
brw_reg brw_clip_alloc_temp(brw_clip_compile *c);
void brw_clip_release_temp(brw_clip_compile *c, brw_reg temp);
void brw_clip_reset_ff_sync(brw_clip_compile *c);
void brw_clip_sync_ff_once(brw_clip_compile *c);
void brw_clip_end_thread(brw_clip_compile *c);
void brw_clip_emit_vue(brw_clip_compile *c, brw_indirect vert, bool allocate, bool eot, uint32_t header);
// The same for the polygon vertex record at the pointer.
void brw_clip_emit_record(brw_clip_compile *c, brw_indirect record, bool allocate, bool eot, uint32_t header);
void brw_clip_build_plane_mask(brw_clip_compile *c);
void brw_clip_load_fixed_planes(brw_clip_compile *c);
brw_reg brw_clip_plane_base(brw_clip_compile *c);
brw_reg brw_clip_plane_step(brw_clip_compile *c);
void brw_clip_copy_vertex_colors(brw_clip_compile *c, unsigned to, unsigned from);
void brw_clip_divide_by_w(brw_clip_compile *c, brw_reg reg);
// The vertex at out = start + frac (end - start), start the outside one.
// Its edge-flag slot holds in x whether the edge from it is drawn (below
// zero: an edge inside a polygon the hardware cut into triangles) and in y
// whether it is a corner, drawn in point mode; going_out: the vertex is
// where the outline leaves the inside.
void brw_clip_lerp_vertex(brw_clip_compile *c, brw_indirect out, brw_indirect start, brw_indirect end, brw_reg frac,
                          bool going_out);
// The same for polygon vertex records.
void brw_clip_lerp_record(brw_clip_compile *c, brw_indirect out, brw_indirect start, brw_indirect end, brw_reg frac,
                          bool going_out);
// With records: the three inputs and that many vertex records; without,
// neither (the point program).
void brw_clip_alloc_poly_regs(brw_clip_compile *c, unsigned records);
inline brw_reg brw_clip_record(const brw_clip_compile *c, unsigned j) {
  return brw_vec4_grf(c->record_base + CLIP_RECORD_REGS * j, 0);
}
// The register allocation both layouts share: g0 and the plane constants
// (returns the first free register), then FF_SYNC's flag and the
// temporaries from next on.
unsigned brw_clip_alloc_planes(brw_clip_compile *c);
void brw_clip_alloc_tail(brw_clip_compile *c, unsigned next);
// The plane equation at address register k: floats from the constants
// with user planes, else the packed fixed planes.
brw_reg brw_clip_plane_at(brw_clip_compile *c, unsigned k);
// With a clip vertex in the VUE the user planes (in eye space) cut by it,
// the fixed planes by the position: at the top of each plane's step, what
// the plane at address register k cuts by, as a byte offset in a vertex.
void brw_clip_select_plane_source(brw_clip_compile *c, unsigned plane_ptr);
// The 4 floats of the vertex at address register k that the current plane
// cuts by (with a clip vertex, through a0.7).
brw_reg brw_clip_plane_vector(brw_clip_compile *c, unsigned k);
// Polygon pieces shared by the triangle and unfilled programs
// (brw_clip_tri.cpp).
void brw_clip_setup_vertex_list(brw_clip_compile *c);
void brw_clip_flatshade_poly(brw_clip_compile *c);
void brw_clip_poly_against_planes(brw_clip_compile *c);
void brw_clip_emit_fan(brw_clip_compile *c);

// Operand helpers of the clip programs.
inline brw_reg brw_clip_addr(unsigned k) {
  return brw_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_ADDRESS, k, BRW_REGISTER_TYPE_UW, BRW_VERTICAL_STRIDE_0,
                 BRW_WIDTH_1, BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XXXX, BRW_WRITEMASK_X);
}
inline brw_reg brw_clip_null_ud() { return brw_vec1(brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_UD)); }

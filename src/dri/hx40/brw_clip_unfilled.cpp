// The clip program of triangles with a face drawn as lines or points: it
// finds the facing, culls, applies polygon offset and back colours, clips,
// and writes the polygon's edges or vertices, or a fan for filled faces.
#include <utility>

#include "dri/hx40/brw_clip.h"
#include "dri/hx40/brw_thread_prog.h"

namespace {

constexpr uint32_t kLineStripFirst = 3 << 2 | 2, kLineStripLast = 3 << 2 | 1;
// Both flag bits are set, so each point opens and closes its own primitive; the value is 7.
constexpr uint32_t kPointList = 1 << 2 | 3;

brw_reg null1() { return brw_vec1(brw_null_reg()); }
brw_reg facing_z(brw_clip_compile *c) { return brw_scalar(c->facing, 2); }
brw_reg entry(unsigned k, int offset = 0) { return brw_indirect_uw1(brw_make_indirect(k, 0), offset); }

// The signed area's z tells the facing: >= 0 counter-clockwise.
void compute_facing(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  const int hpos = int(c->offset[VERT_RESULT_HPOS]);
  brw_reg v[3];
  // The positions are divided in temporaries, so the input vertices keep their clip-space values
  // for the clipping.
  for (unsigned i = 0; i < 3; i++) {
    v[i] = brw_clip_alloc_temp(c);
    brw_eu_emit_mov(p, v[i], brw_byte_offset(c->vert_slot[i], hpos));
    brw_clip_divide_by_w(c, v[i]);
  }
  // The edges v0 - v2 and v1 - v2 are crossed. The MUL leaves its products in the accumulator and
  // the MAC subtracts the others, so nothing may come between them; the swizzles need Align16. For
  // (0,0), (1,0), (0,1) the edges are (0,-1) and (1,-1), and z is 0 + 1 = 1, counter-clockwise.
  brw_eu_emit_add(p, c->scratch0, v[0], brw_negate(v[2]));
  brw_eu_emit_add(p, c->scratch1, v[1], brw_negate(v[2]));
  brw_eu_set_access_mode(p, BRW_ALIGN_16);
  brw_eu_emit_mul(p, brw_vec4(brw_null_reg()), brw_swizzle(c->scratch0, 1, 2, 0, 3),
                  brw_swizzle(c->scratch1, 2, 0, 1, 3));
  brw_eu_emit_mac(p, c->scratch0, brw_negate(brw_swizzle(c->scratch0, 2, 0, 1, 3)),
                  brw_swizzle(c->scratch1, 1, 2, 0, 3));
  brw_eu_set_access_mode(p, BRW_ALIGN_1);
  // facing already holds the 1 or -1 that brw_clip_setup_vertex_list stored, so a reversed strip
  // triangle gets its sign turned back here.
  brw_eu_emit_mul(p, c->facing, c->facing, c->scratch0);
  for (int i = 2; i >= 0; i--)
    brw_clip_release_temp(c, v[i]);
}

// Ends the thread when the triangle shows its culled side. A face with no area has z = 0 and
// counts as counter-clockwise, so it goes only when that side is culled. The caller deals with
// both sides culled beforehand.
void cull_direction(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  BRW_EU_ASSERT(!(c->key.fill_ccw == 3 && c->key.fill_cw == 3));
  const unsigned cond = c->key.fill_ccw == CLIP_FILL_CULL ? BRW_CONDITIONAL_GE : BRW_CONDITIONAL_L;
  brw_eu_emit_cmp(p, null1(), cond, facing_z(c), brw_eu_imm_f(0.0f));
  brw_eu_insn *culled = brw_eu_emit_if(p, BRW_EXECUTE_1);
  brw_clip_end_thread(c);
  brw_eu_emit_endif(p, culled);
}

// bias.x = the larger depth slope per pixel times the factor, plus the
// units; a face seen edge-on has no slope.
void compute_offset(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  const brw_clip_prog_key &k = c->key;
  const brw_reg bx = brw_scalar(c->bias, 0), by = brw_scalar(c->bias, 1), bz = brw_scalar(c->bias, 2);
  // x / z and y / z of the face normal are the depth slopes, apart from their sign, which brw_abs
  // drops. Slopes of 0.4 and -0.2 with both pixel sizes 0.5 give 0.2 and 0.1, so 0.2 is kept; a
  // factor of 2 and units of 0.25 make the bias 0.65.
  brw_eu_emit_math(p, bz, BRW_MATH_FUNCTION_INV, BRW_MATH_SATURATE_NONE, 0, facing_z(c), BRW_MATH_DATA_SCALAR,
                   BRW_MATH_PRECISION_FULL);
  brw_eu_emit_mul(p, brw_vec2(c->bias), brw_vec2(c->facing), bz);
  brw_eu_emit_mul(p, bx, brw_abs(bx), brw_eu_imm_f(k.bias_pixel_x));
  brw_eu_emit_mul(p, by, brw_abs(by), brw_eu_imm_f(k.bias_pixel_y));
  brw_eu_emit_cmp(p, null1(), BRW_CONDITIONAL_GE, bx, by);
  brw_eu_emit_sel(p, bx, bx, by);
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  // The inverse of a zero z is no usable slope, so the result is replaced before the factor goes
  // in. The units are still added.
  brw_eu_emit_cmp(p, null1(), BRW_CONDITIONAL_Z, facing_z(c), brw_eu_imm_f(0.0f));
  brw_eu_emit_mov(p, bx, brw_eu_imm_f(0.0f));
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  brw_eu_emit_mul(p, bx, bx, brw_eu_imm_f(k.bias_factor));
  brw_eu_emit_add(p, bx, bx, brw_eu_imm_f(k.bias_units));
}

void copy_back_colors(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  // A zero offset means that the vertex has no such slot; a colour is replaced only when its front
  // and back slots both exist.
  const bool primary = c->offset[VERT_RESULT_COL0] && c->offset[VERT_RESULT_BFC0];
  const bool secondary = c->offset[VERT_RESULT_COL1] && c->offset[VERT_RESULT_BFC1];
  if (!primary && !secondary)
    return;
  brw_eu_emit_cmp(p, null1(), c->key.back_color_ccw ? BRW_CONDITIONAL_GE : BRW_CONDITIONAL_L, facing_z(c),
                  brw_eu_imm_f(0.0f));
  brw_eu_insn *back = brw_eu_emit_if(p, BRW_EXECUTE_1);
  // The back colours overwrite the front ones in the input slots, so this has to come before flat
  // shading, which copies from those slots.
  for (unsigned v = 0; v < 3; v++) {
    if (primary)
      brw_eu_emit_mov(p, brw_byte_offset(c->vert_slot[v], c->offset[VERT_RESULT_COL0]),
                      brw_byte_offset(c->vert_slot[v], c->offset[VERT_RESULT_BFC0]));
    if (secondary)
      brw_eu_emit_mov(p, brw_byte_offset(c->vert_slot[v], c->offset[VERT_RESULT_COL1]),
                      brw_byte_offset(c->vert_slot[v], c->offset[VERT_RESULT_BFC1]));
  }
  brw_eu_emit_endif(p, back);
}

// Adds bias.x to the projected z of the vertex at a0.k.
void apply_offset(brw_clip_compile *c, unsigned k) {
  // z is the third float of the position, hence the 8 bytes.
  const brw_reg z = brw_indirect_vec1(brw_make_indirect(k, 0), int(c->ndc_pos_offset) + 8);
  brw_eu_emit_add(&c->func, z, z, brw_scalar(c->bias, 0));
}

// The edge flag of the vertex at a0.k, or whether it is a corner.
brw_reg edge_flag(unsigned k, bool corner = false) {
  return brw_indirect_vec1(brw_make_indirect(k, 0), CLIP_RECORD_EDGE + (corner ? 4 : 0));
}

void emit_lines(brw_clip_compile *c, bool with_bias) {
  brw_eu_program *p = &c->func;
  const brw_reg count_uw = brw_retype(c->vert_count, BRW_REGISTER_TYPE_UW);
  // Each vertex belongs to two lines, so the bias is added in a pass of its own. Added while the
  // lines are drawn, it would count twice.
  if (with_bias) {
    brw_eu_emit_mov(p, c->counter, brw_retype(c->vert_count, BRW_REGISTER_TYPE_D));
    brw_eu_emit_mov(p, brw_clip_addr(2), brw_address(c->list_in));
    brw_eu_insn *loop = brw_eu_emit_do(p, BRW_EXECUTE_1);
    brw_eu_emit_mov(p, brw_clip_addr(0), entry(2));
    brw_eu_emit_add(p, brw_clip_addr(2), brw_clip_addr(2), brw_eu_imm_uw(2));
    apply_offset(c, 0);
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_G);
    brw_eu_emit_add(p, c->counter, c->counter, brw_eu_imm_d(-1));
    brw_eu_emit_while(p, loop);
  }
  brw_eu_emit_mov(p, c->counter, brw_retype(c->vert_count, BRW_REGISTER_TYPE_D));
  brw_eu_emit_mov(p, brw_clip_addr(2), brw_address(c->list_in));
  // The count is added twice because list entries are two bytes wide. With four vertices a0.3 ends
  // 8 bytes on, at entry 4, which gets a copy of entry 0, so that the last line runs from vertex 3
  // back to vertex 0.
  brw_eu_emit_add(p, brw_clip_addr(3), brw_clip_addr(2), count_uw);
  brw_eu_emit_add(p, brw_clip_addr(3), brw_clip_addr(3), count_uw);
  brw_eu_emit_mov(p, entry(3), entry(2));  // close the loop
  brw_eu_insn *loop = brw_eu_emit_do(p, BRW_EXECUTE_1);
  {
    brw_eu_emit_mov(p, brw_clip_addr(0), entry(2));
    brw_eu_emit_mov(p, brw_clip_addr(1), entry(2, 2));
    brw_eu_emit_add(p, brw_clip_addr(2), brw_clip_addr(2), brw_eu_imm_uw(2));
    // The flag of an edge is kept in the vertex where the edge starts.
    brw_eu_emit_cmp(p, null1(), BRW_CONDITIONAL_G, edge_flag(0), brw_eu_imm_f(0.0f));
    brw_eu_insn *edge = brw_eu_emit_if(p, BRW_EXECUTE_1);
    // Each edge is a strip of its own, since a hidden edge may lie between two drawn ones. Both
    // vertices pass the same true and false, unlike the end of a fan, because more edges may
    // follow; the caller ends the thread.
    brw_clip_emit_record(c, brw_make_indirect(0, 0), true, false, kLineStripFirst);
    brw_clip_emit_record(c, brw_make_indirect(1, 0), true, false, kLineStripLast);
    brw_eu_emit_endif(p, edge);
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
    brw_eu_emit_add(p, c->counter, c->counter, brw_eu_imm_d(-1));
  }
  brw_eu_emit_while(p, loop);
}

void emit_points(brw_clip_compile *c, bool with_bias) {
  brw_eu_program *p = &c->func;
  brw_eu_emit_mov(p, c->counter, brw_retype(c->vert_count, BRW_REGISTER_TYPE_D));
  brw_eu_emit_mov(p, brw_clip_addr(2), brw_address(c->list_in));
  brw_eu_insn *loop = brw_eu_emit_do(p, BRW_EXECUTE_1);
  {
    brw_eu_emit_mov(p, brw_clip_addr(0), entry(2));
    brw_eu_emit_add(p, brw_clip_addr(2), brw_clip_addr(2), brw_eu_imm_uw(2));
    // Points go by the corner flag, not the edge flag: a corner can be drawn even where the edge
    // that leaves it is not.
    brw_eu_emit_cmp(p, null1(), BRW_CONDITIONAL_G, edge_flag(0, true), brw_eu_imm_f(0.0f));
    brw_eu_insn *edge = brw_eu_emit_if(p, BRW_EXECUTE_1);
    // Each vertex is visited once here, so the bias needs no separate pass.
    if (with_bias)
      apply_offset(c, 0);
    brw_clip_emit_record(c, brw_make_indirect(0, 0), true, false, kPointList);
    brw_eu_emit_endif(p, edge);
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
    brw_eu_emit_add(p, c->counter, c->counter, brw_eu_imm_d(-1));
  }
  brw_eu_emit_while(p, loop);
}

// mode is known when the program is generated, so only the code of one mode is emitted.
// CLIP_FILL_CULL must not get here.
void emit_primitives(brw_clip_compile *c, unsigned mode, bool with_bias) {
  switch (mode) {
  case CLIP_FILL_LINE: emit_lines(c, with_bias); break;
  case CLIP_FILL_POINT: emit_points(c, with_bias); break;
  case CLIP_FILL_FILL: brw_clip_emit_fan(c); break;
  default: BRW_EU_ASSERT(0);
  }
}

}  // namespace

void brw_emit_unfilled_clip(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  const brw_clip_prog_key &k = c->key;
  // Must be set before brw_clip_setup_vertex_list, which stores the starting sign in facing only
  // when this is true.
  c->wants_facing = k.bias_ccw || k.bias_cw || k.fill_ccw != k.fill_cw || k.fill_ccw == CLIP_FILL_CULL ||
                    k.fill_cw == CLIP_FILL_CULL || k.back_color_cw || k.back_color_ccw;

  brw_clip_alloc_poly_regs(c, 9 + k.user_plane_count);
  brw_clip_setup_vertex_list(c);
  brw_clip_reset_ff_sync(c);
  // Without an edge slot the records' edge flags would never be filled in, yet the line and point
  // code tests them.
  BRW_EU_ASSERT(c->offset[VERT_RESULT_EDGE]);

  if (k.fill_ccw == CLIP_FILL_CULL && k.fill_cw == CLIP_FILL_CULL) {
    brw_clip_end_thread(c);
    return;
  }

  // Whether a polygon's first and last edges are in this triangle comes in
  // the payload; the triangle's other edges there lie inside the polygon,
  // and so are never drawn, nor their cuts drawn as corners. The input
  // vertices are corners where their edges are drawn.
  const brw_reg g0_2 = brw_scalar_ud(c->g0, 2);
  brw_eu_emit_and(p, brw_scalar_ud(c->scratch0, 0), g0_2, brw_eu_imm_ud(0x1F));
  brw_eu_emit_cmp(p, brw_clip_null_ud(), BRW_CONDITIONAL_Z, brw_scalar_ud(c->scratch0, 0), brw_eu_imm_ud(14));
  brw_eu_insn *polygon = brw_eu_emit_if(p, BRW_EXECUTE_1);
  // A clear bit marks an inner edge. Vertex 0 starts the edge to vertex 1 and vertex 2 the edge
  // back to vertex 0, so those are the records changed; -1 fails the later tests for a flag above
  // zero.
  for (const auto &[bit, vertex] : {std::pair{0x100u, 0u}, std::pair{0x200u, 2u}}) {
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_Z);
    brw_eu_emit_and(p, brw_clip_null_ud(), g0_2, brw_eu_imm_ud(bit));
    brw_eu_emit_mov(p, brw_scalar(brw_byte_offset(brw_clip_record(c, vertex), CLIP_RECORD_EDGE), 0),
                    brw_eu_imm_f(-1.0f));
    brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  }
  brw_eu_emit_endif(p, polygon);
  // Done after the polygon case, so that a vertex whose edge was just hidden is no corner either.
  for (unsigned v = 0; v < 3; v++) {
    const brw_reg flags = brw_byte_offset(brw_clip_record(c, v), CLIP_RECORD_EDGE);
    brw_eu_emit_mov(p, brw_scalar(flags, 1), brw_scalar(flags, 0));
  }

  // The order matters from here on: culling, offset and back colours all read the facing, and flat
  // shading must see the colours the back faces chose.
  if (c->wants_facing)
    compute_facing(c);
  if (k.fill_ccw == CLIP_FILL_CULL || k.fill_cw == CLIP_FILL_CULL)
    cull_direction(c);
  if (k.bias_cw || k.bias_ccw)
    compute_offset(c);
  if (k.back_color_cw || k.back_color_ccw)
    copy_back_colors(c);
  if (k.flat)
    brw_clip_flatshade_poly(c);

  brw_clip_build_plane_mask(c);
  brw_eu_emit_cmp(p, brw_clip_null_ud(), BRW_CONDITIONAL_NZ, c->plane_bits, brw_eu_imm_ud(0));
  brw_eu_insn *clipped = brw_eu_emit_if(p, BRW_EXECUTE_1);
  {
    brw_clip_load_fixed_planes(c);
    brw_clip_poly_against_planes(c);
    // The line and point loops test their counter only at the end, so they must never start with
    // an empty list.
    brw_eu_emit_cmp(p, brw_clip_null_ud(), BRW_CONDITIONAL_L, c->vert_count, brw_eu_imm_ud(3));
    brw_eu_insn *gone = brw_eu_emit_if(p, BRW_EXECUTE_1);
    brw_clip_end_thread(c);
    brw_eu_emit_endif(p, gone);
  }
  brw_eu_emit_endif(p, clipped);

  // If both sides share a mode, or one is culled, a single mode is left and no facing test is
  // needed: cull_direction has already ended the threads of culled faces.
  if (k.fill_ccw == k.fill_cw || k.fill_ccw == CLIP_FILL_CULL || k.fill_cw == CLIP_FILL_CULL) {
    if (k.fill_cw != CLIP_FILL_CULL)
      emit_primitives(c, k.fill_cw, k.bias_cw);
    else
      emit_primitives(c, k.fill_ccw, k.bias_ccw);
  } else {
    // Both variants are in the program, and each triangle picks one by the same test as the
    // culling, with z = 0 as counter-clockwise.
    brw_eu_emit_cmp(p, null1(), BRW_CONDITIONAL_GE, facing_z(c), brw_eu_imm_f(0.0f));
    brw_eu_insn *ccw = brw_eu_emit_if(p, BRW_EXECUTE_1);
    emit_primitives(c, k.fill_ccw, k.bias_ccw);
    brw_eu_insn *cw = brw_eu_emit_else(p, ccw);
    emit_primitives(c, k.fill_cw, k.bias_cw);
    brw_eu_emit_endif(p, cw);
  }
  brw_clip_end_thread(c);
}

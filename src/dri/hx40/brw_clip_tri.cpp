// The triangle clip program and the polygon pieces the unfilled program
// shares: the vertex lists, flat shading, the 965's outcodes, clipping
// against the planes (Sutherland-Hodgman) and the output fan.
#include "dri/hx40/brw_clip.h"
#include "dri/hx40/brw_thread_prog.h"

namespace {

// Type 6 above the same kind of flag bits: 2 for the first vertex and 1 for the last, which gives
// 26, 24 and 25.
constexpr uint32_t kFanFirst = 6 << 2 | 2, kFan = 6 << 2, kFanLast = 6 << 2 | 1;

brw_reg ud(brw_reg r) { return brw_retype(r, BRW_REGISTER_TYPE_UD); }
brw_reg uw1(brw_reg r, unsigned element) { return brw_scalar(brw_retype(r, BRW_REGISTER_TYPE_UW), element); }

// The entry at address register k, as a 16-bit scalar.
brw_reg entry(unsigned k, int offset = 0) { return brw_indirect_uw1(brw_make_indirect(k, 0), offset); }

// The low five bits of g0.2 are the primitive's topology. This overwrites the counter, so it can't
// be called inside a loop that counts with it.
void topology_to_counter(brw_clip_compile *c) {
  brw_eu_emit_and(&c->func, c->counter, brw_retype(brw_scalar_ud(c->g0, 2), BRW_REGISTER_TYPE_D), brw_eu_imm_d(0x1F));
}

brw_reg null1() { return brw_vec1(brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_D)); }

// Appends the vertex at a0.src to the output list.
void append_vertex(brw_clip_compile *c, unsigned src) {
  // The list holds 16-bit register addresses of records, not the records, so the output pointer
  // moves by 2 bytes for each vertex.
  brw_eu_program *p = &c->func;
  brw_eu_emit_mov(p, entry(5), brw_clip_addr(src));
  brw_eu_emit_add(p, brw_clip_addr(5), brw_clip_addr(5), brw_eu_imm_uw(2));
  brw_eu_emit_add(p, c->vert_count, c->vert_count, brw_eu_imm_ud(1));
}

// cut = dist_num / (dist_num - dist_other)
void compute_cut(brw_clip_compile *c, brw_reg num, brw_reg other) {
  // Both callers pass a negative num and an other of at least 0, so the divisor is never zero and
  // the cut lies above 0 and at most at 1. Distances of -1 and 3 give 0.25.
  brw_eu_program *p = &c->func;
  brw_eu_emit_add(p, c->cut, num, brw_negate(other));
  brw_eu_emit_math(p, c->cut, BRW_MATH_FUNCTION_INV, BRW_MATH_SATURATE_NONE, 0, c->cut, BRW_MATH_DATA_SCALAR,
                   BRW_MATH_PRECISION_FULL);
  brw_eu_emit_mul(p, c->cut, c->cut, num);
}

// A new vertex from a0.from towards a0.to: in a free record, or over the
// record of a0.reuse, the outside vertex, when none is left. Going out,
// the free record went to the vertex where the outline came in: the
// vertices after the one reused are outside too, and the plane is done
// with it (the reused record would read as a vertex on the plane).
void new_vertex(brw_clip_compile *c, unsigned from, unsigned to, unsigned reuse, bool going_out) {
  brw_eu_program *p = &c->func;
  // Zero in a0.2 means that this plane's free record is spent. The compare predicates the next
  // move, and going out also the write to the counter: set to 1, it drops to 0 at the end of this
  // turn and stops the vertex loop.
  brw_eu_emit_cmp(p, brw_vec1(brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_UW)), BRW_CONDITIONAL_Z, brw_clip_addr(2),
                  brw_eu_imm_uw(0));
  brw_eu_emit_mov(p, brw_clip_addr(2), brw_clip_addr(reuse));
  if (going_out)
    brw_eu_emit_mov(p, c->counter, brw_eu_imm_d(1));
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  brw_clip_lerp_record(c, brw_make_indirect(2, 0), brw_make_indirect(from, 0), brw_make_indirect(to, 0), c->cut,
                       going_out);
  append_vertex(c, 2);
  // Cleared only after the append, which still needs the address.
  brw_eu_emit_mov(p, brw_clip_addr(2), brw_eu_imm_uw(0));
}

// When the current vertex's distance meets cond, the edge from the
// previous vertex crosses the plane: a new vertex where it does. The
// outside vertex is the start of the interpolation; coming in, its storage
// can be reused, going out the new vertex starts an edge of the clipped
// outline.
void cross_plane(brw_clip_compile *c, unsigned cond, bool coming_in) {
  brw_eu_program *p = &c->func;
  // Fetched before the conditional modifier is set, so that the modifier is sure to land on the
  // DP4.
  const brw_reg current = brw_clip_plane_vector(c, 0);
  brw_eu_set_conditional_mod(p, cond);
  brw_eu_emit_dp4(p, brw_vec4(c->dist_cur), current, c->plane_eq);
  brw_eu_insn *crossing = brw_eu_emit_if(p, BRW_EXECUTE_1);
  // Either way the cut is measured from the outside vertex, so an edge is cut at the same point
  // whichever way round it is walked.
  if (coming_in) {
    compute_cut(c, c->dist_prev, c->dist_cur);
    new_vertex(c, 1, 0, 1, false);
  } else {
    compute_cut(c, c->dist_cur, c->dist_prev);
    new_vertex(c, 0, 1, 0, true);
  }
  brw_eu_emit_endif(p, crossing);
}

// Sets plane_bits bit for each axis where the three vertices straddle the
// side the comparison describes.
void straddled_planes(brw_clip_compile *c, const brw_reg flags[4], const brw_reg pos[3], unsigned cond, bool negate_w,
                      const uint32_t bits[3]) {
  brw_eu_program *p = &c->func;
  // Each vertex gets a register of flags, one channel for each of x, y and z. Only bit 0 of a
  // compare's result is used below.
  for (unsigned v = 0; v < 3; v++) {
    const brw_reg w = brw_swizzle(pos[v], 3, 3, 3, 3);
    brw_eu_set_access_mode(p, BRW_ALIGN_16);
    brw_eu_emit_cmp(p, brw_vec4(ud(flags[v + 1])), cond, pos[v], negate_w ? brw_negate(w) : w);
    brw_eu_set_access_mode(p, BRW_ALIGN_1);
    brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  }
  const brw_reg f = brw_vec4(ud(flags[0])), f0 = brw_vec4(ud(flags[1])), f1 = brw_vec4(ud(flags[2])),
                f2 = brw_vec4(ud(flags[3]));
  // A channel still set after both ANDs means that all three vertices are outside the same plane,
  // so the thread can end. The w channel is left out, since w compared with itself or its negative
  // says nothing about a plane.
  brw_eu_emit_and(p, f, f0, f1);
  brw_eu_emit_and(p, f, f, f2);
  brw_eu_emit_or(p, c->counter, brw_retype(brw_scalar_ud(f, 0), BRW_REGISTER_TYPE_D),
                 brw_retype(brw_scalar_ud(f, 1), BRW_REGISTER_TYPE_D));
  brw_eu_emit_or(p, c->counter, c->counter, brw_retype(brw_scalar_ud(f, 2), BRW_REGISTER_TYPE_D));
  brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
  brw_eu_emit_and(p, null1(), c->counter, brw_eu_imm_d(1));
  brw_eu_insn *all_out = brw_eu_emit_if(p, BRW_EXECUTE_1);
  brw_clip_end_thread(c);
  brw_eu_emit_endif(p, all_out);

  // A plane is straddled when the three flags are not all equal: 1, 0, 0 gives 1 ^ 0 = 1, while 1,
  // 1, 1 gives 0 from both XORs.
  brw_eu_emit_xor(p, f, f0, f1);
  brw_eu_emit_xor(p, f0, f1, f2);  // f0 is not read again
  brw_eu_emit_or(p, f, f, f0);
  brw_eu_emit_and(p, f, f, brw_eu_imm_ud(1));
  for (unsigned axis = 0; axis < 3; axis++) {
    brw_eu_emit_cmp(p, brw_clip_null_ud(), BRW_CONDITIONAL_NZ, brw_scalar_ud(f, axis), brw_eu_imm_ud(0));
    brw_eu_emit_or(p, c->plane_bits, c->plane_bits, brw_eu_imm_ud(bits[axis]));
    brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  }
}

// The 965 reports outcodes of vertices with a negative 1/w wrongly:
// recompute the fixed planes' bits from the clip-space positions.
void brw_clip_rhw_outcodes(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  // Everything down to the ENDIF runs only when the payload's negative 1/w bit is set; otherwise
  // the mask built earlier stands.
  brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
  brw_eu_emit_and(p, brw_clip_null_ud(), brw_scalar_ud(c->g0, 2), brw_eu_imm_ud(0x100000));
  brw_eu_insn *negative = brw_eu_emit_if(p, BRW_EXECUTE_1);
  brw_reg flags[4], pos[3];
  for (brw_reg &f : flags)
    f = brw_clip_alloc_temp(c);
  for (brw_reg &r : pos)
    r = brw_clip_alloc_temp(c);
  const int hpos = int(c->offset[VERT_RESULT_HPOS]);
  for (unsigned v = 0; v < 3; v++) {
    brw_eu_emit_mov(p, brw_clip_addr(v), brw_address(c->vert_slot[v]));
    brw_eu_emit_mov(p, pos[v], brw_indirect_vec4(brw_make_indirect(v, 0), hpos));
  }
  // Only the six fixed planes' bits are rebuilt; the user planes' bits above them stay.
  brw_eu_emit_and(p, c->plane_bits, c->plane_bits, brw_eu_imm_ud(0xFFFFFFC0));
  // Indexed by axis x, y, z. The near bits stand for a coordinate below -w, the far bits for one
  // above w: x < -w sets 32 and z > w sets 1. The bits must keep to the order in which the plane
  // loop walks the planes, lowest bit first.
  static constexpr uint32_t near_bits[3] = {32, 8, 2}, far_bits[3] = {16, 4, 1};
  straddled_planes(c, flags, pos, BRW_CONDITIONAL_L, true, near_bits);
  straddled_planes(c, flags, pos, BRW_CONDITIONAL_G, false, far_bits);
  // Frees all temporaries at once, so none may be held across this function.
  c->temp_next = c->temp_base;
  brw_eu_emit_endif(p, negative);
}

}  // namespace

// Builds a small record for each input vertex and lists the records' addresses in winding order.
// Clipping works on the records alone. They get no colours from here, so code that changes colours
// in the input slots afterwards needn't touch them.
void brw_clip_setup_vertex_list(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  for (unsigned v = 0; v < 3; v++) {
    const brw_reg in = c->vert_slot[v], rec = brw_clip_record(c, v);
    brw_eu_emit_mov(p, brw_vec8(rec), brw_vec8(in));
    brw_eu_emit_mov(p, brw_byte_offset(rec, CLIP_RECORD_POS), brw_byte_offset(in, c->offset[VERT_RESULT_HPOS]));
    if (c->offset[VERT_RESULT_CLIP_VERTEX])
      brw_eu_emit_mov(p, brw_byte_offset(rec, CLIP_RECORD_CLIP_VERTEX),
                      brw_byte_offset(in, c->offset[VERT_RESULT_CLIP_VERTEX]));
    const brw_reg weights = brw_byte_offset(rec, CLIP_RECORD_WEIGHTS);
    // A record's weights tell how much of each input vertex it holds. Input vertex 1 starts as 0,
    // 1, 0, 0, and cuts blend from there.
    brw_eu_emit_mov(p, weights, brw_eu_imm_f(0.0f));
    brw_eu_emit_mov(p, brw_scalar(weights, v), brw_eu_imm_f(1.0f));
    if (c->offset[VERT_RESULT_EDGE])
      brw_eu_emit_mov(p, brw_scalar(brw_byte_offset(rec, CLIP_RECORD_EDGE), 0),
                      brw_scalar(brw_byte_offset(in, c->offset[VERT_RESULT_EDGE]), 0));
    brw_eu_emit_mov(p, uw1(brw_byte_offset(rec, CLIP_RECORD_SOURCE), 0), brw_address(in));
  }
  topology_to_counter(c);
  // Every other triangle of a strip arrives with its winding reversed. Swapping the first two
  // entries puts it right, and the -1 in facing lets the unfilled program turn the sign of the
  // area to match. Entry 2 is the same both ways, which the start of the plane loop relies on.
  brw_eu_emit_cmp(p, null1(), BRW_CONDITIONAL_Z, c->counter, brw_eu_imm_d(13));  // reversed strip
  brw_eu_insn *reversed = brw_eu_emit_if(p, BRW_EXECUTE_1);
  brw_eu_emit_mov(p, uw1(c->list_in, 0), brw_address(brw_clip_record(c, 1)));
  brw_eu_emit_mov(p, uw1(c->list_in, 1), brw_address(brw_clip_record(c, 0)));
  if (c->wants_facing)
    brw_eu_emit_mov(p, c->facing, brw_eu_imm_f(-1.0f));
  brw_eu_insn *forward = brw_eu_emit_else(p, reversed);
  brw_eu_emit_mov(p, uw1(c->list_in, 0), brw_address(brw_clip_record(c, 0)));
  brw_eu_emit_mov(p, uw1(c->list_in, 1), brw_address(brw_clip_record(c, 1)));
  if (c->wants_facing)
    brw_eu_emit_mov(p, c->facing, brw_eu_imm_f(1.0f));
  brw_eu_emit_endif(p, forward);
  brw_eu_emit_mov(p, uw1(c->list_in, 2), brw_address(brw_clip_record(c, 2)));
  brw_eu_emit_mov(p, brw_vec8(brw_retype(c->list_out, BRW_REGISTER_TYPE_F)), brw_eu_imm_f(0.0f));
  brw_eu_emit_mov(p, c->vert_count, brw_eu_imm_ud(3));
}

// Copies the provoking vertex's colours to the other two, in the input slots and by payload
// number, so the swap in the vertex list has no effect here. Polygons use vertex 0 under either
// convention. With the first vertex provoking, fans use vertex 1, because vertex 0 is the hub that
// all their triangles share.
void brw_clip_flatshade_poly(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  topology_to_counter(c);
  brw_eu_emit_cmp(p, null1(), BRW_CONDITIONAL_Z, c->counter, brw_eu_imm_d(14));  // polygon
  brw_eu_insn *polygon = brw_eu_emit_if(p, BRW_EXECUTE_1);
  brw_clip_copy_vertex_colors(c, 1, 0);
  brw_clip_copy_vertex_colors(c, 2, 0);
  brw_eu_insn *other = brw_eu_emit_else(p, polygon);
  if (c->key.first_provoking) {
    brw_eu_emit_cmp(p, null1(), BRW_CONDITIONAL_Z, c->counter, brw_eu_imm_d(6));  // fan
    brw_eu_insn *fan = brw_eu_emit_if(p, BRW_EXECUTE_1);
    brw_clip_copy_vertex_colors(c, 0, 1);
    brw_clip_copy_vertex_colors(c, 2, 1);
    brw_eu_insn *strip = brw_eu_emit_else(p, fan);
    brw_clip_copy_vertex_colors(c, 1, 0);
    brw_clip_copy_vertex_colors(c, 2, 0);
    brw_eu_emit_endif(p, strip);
  } else {
    brw_clip_copy_vertex_colors(c, 0, 2);
    brw_clip_copy_vertex_colors(c, 1, 2);
  }
  brw_eu_emit_endif(p, other);
}

// Address registers keep the state: a0.0 is the current vertex, a0.1 the previous one, a0.2 this
// plane's free record, a0.3 the plane, a0.4 and a0.5 the places in the input and output lists, and
// a0.6 the next unused record. On exit list_in and vert_count describe what is left; fewer than
// three vertices mean that nothing is.
void brw_clip_poly_against_planes(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;

  // The last list entry is always record 2, so it comes before the first vertex when the outline
  // is closed.
  brw_eu_emit_mov(p, brw_clip_addr(1), brw_address(brw_clip_record(c, 2)));
  brw_eu_emit_mov(p, brw_clip_addr(3), brw_clip_plane_base(c));
  brw_eu_emit_mov(p, brw_clip_addr(4), brw_address(c->list_in));
  brw_eu_emit_mov(p, brw_clip_addr(5), brw_address(c->list_out));
  brw_eu_emit_mov(p, brw_clip_addr(6), brw_address(brw_clip_record(c, 3)));

  brw_eu_insn *plane_loop = brw_eu_emit_do(p, BRW_EXECUTE_1);
  {
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
    brw_eu_emit_and(p, brw_clip_null_ud(), c->plane_bits, brw_eu_imm_ud(1));
    brw_eu_insn *plane_on = brw_eu_emit_if(p, BRW_EXECUTE_1);
    {
      // Each active plane claims one new record, used or not. A second new vertex takes the
      // storage of an outside one, so three inputs and one record per plane are enough.
      brw_eu_emit_mov(p, brw_clip_addr(2), brw_clip_addr(6));
      brw_eu_emit_add(p, brw_clip_addr(6), brw_clip_addr(6), brw_eu_imm_uw(32 * CLIP_RECORD_REGS));
      brw_eu_emit_mov(p, c->plane_eq, brw_clip_plane_at(c, 3));
      brw_clip_select_plane_source(c, 3);
      // The old count drives the loop while vert_count starts again from zero for the output.
      brw_eu_emit_mov(p, c->counter, brw_retype(c->vert_count, BRW_REGISTER_TYPE_D));
      brw_eu_emit_mov(p, c->vert_count, brw_eu_imm_ud(0));

      // Example with A at 3, B at -1 and C at 1: C and A are kept, A to B adds a vertex 0.25 of
      // the way from B to A, and B to C adds one halfway, written over B. The output is C, A and
      // the two new vertices.
      brw_eu_insn *vertex_loop = brw_eu_emit_do(p, BRW_EXECUTE_1);
      {
        brw_eu_emit_mov(p, brw_clip_addr(0), entry(4));
        const brw_reg previous = brw_clip_plane_vector(c, 1);
        brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_L);
        brw_eu_emit_dp4(p, brw_vec4(c->dist_prev), previous, c->plane_eq);
        brw_eu_insn *prev_out = brw_eu_emit_if(p, BRW_EXECUTE_1);
        cross_plane(c, BRW_CONDITIONAL_GE, true);  // coming back in
        brw_eu_insn *prev_in = brw_eu_emit_else(p, prev_out);
        // The inside vertex goes first: the cut point lies after it on the outline.
        append_vertex(c, 1);
        cross_plane(c, BRW_CONDITIONAL_L, false);  // going out
        brw_eu_emit_endif(p, prev_in);
        brw_eu_emit_mov(p, brw_clip_addr(1), brw_clip_addr(0));
        brw_eu_emit_add(p, brw_clip_addr(4), brw_clip_addr(4), brw_eu_imm_uw(2));
        brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
        brw_eu_emit_add(p, c->counter, c->counter, brw_eu_imm_d(-1));
      }
      brw_eu_emit_while(p, vertex_loop);

      // The last output vertex closes the next loop.
      brw_eu_emit_add(p, brw_clip_addr(5), brw_clip_addr(5), brw_eu_imm_w(-2));
      // If every vertex was outside, this reads an entry from before the list, but the count test
      // below ends the loop before it is used.
      brw_eu_emit_mov(p, brw_clip_addr(1), entry(5));
      // One eight-float move copies all 16 entries. The polygon is thus back in list_in after each
      // plane, which is where the emitting code looks for it.
      brw_eu_emit_mov(p, brw_vec8(brw_retype(c->list_in, BRW_REGISTER_TYPE_F)),
                      brw_vec8(brw_retype(c->list_out, BRW_REGISTER_TYPE_F)));
      brw_eu_emit_mov(p, brw_clip_addr(4), brw_address(c->list_in));
      brw_eu_emit_mov(p, brw_clip_addr(5), brw_address(c->list_out));
    }
    brw_eu_emit_endif(p, plane_on);
    // Also done for planes that are off, to keep the pointer in step with the mask.
    brw_eu_emit_add(p, brw_clip_addr(3), brw_clip_addr(3), brw_clip_plane_step(c));
    // The shift runs under this compare's predicate. With fewer than three vertices it is skipped,
    // the flag stays false and the loop ends even if planes are left.
    brw_eu_emit_cmp(p, brw_clip_null_ud(), BRW_CONDITIONAL_GE, c->vert_count, brw_eu_imm_ud(3));
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
    brw_eu_emit_shr(p, c->plane_bits, c->plane_bits, brw_eu_imm_ud(1));
  }
  brw_eu_emit_while(p, plane_loop);
}

void brw_clip_emit_fan(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  const brw_indirect vert = brw_make_indirect(0, 0);
  // The counter is the number of vertices between the first and the last. Three vertices give one
  // turn of the loop and five give three; with fewer than three nothing is written.
  brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_G);
  brw_eu_emit_add(p, c->counter, brw_retype(c->vert_count, BRW_REGISTER_TYPE_D), brw_eu_imm_d(-2));
  brw_eu_insn *any = brw_eu_emit_if(p, BRW_EXECUTE_1);
  {
    brw_eu_emit_mov(p, brw_clip_addr(1), brw_address(c->list_in));
    brw_eu_emit_mov(p, brw_clip_addr(0), entry(1));
    brw_clip_emit_record(c, vert, true, false, kFanFirst);
    brw_eu_emit_add(p, brw_clip_addr(1), brw_clip_addr(1), brw_eu_imm_uw(2));
    brw_eu_emit_mov(p, brw_clip_addr(0), entry(1));
    brw_eu_insn *loop = brw_eu_emit_do(p, BRW_EXECUTE_1);
    {
      brw_clip_emit_record(c, vert, true, false, kFan);
      // The next vertex is loaded before the loop test, so on exit a0.0 already points at the last
      // one.
      brw_eu_emit_add(p, brw_clip_addr(1), brw_clip_addr(1), brw_eu_imm_uw(2));
      brw_eu_emit_mov(p, brw_clip_addr(0), entry(1));
      brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
      brw_eu_emit_add(p, c->counter, c->counter, brw_eu_imm_d(-1));
    }
    brw_eu_emit_while(p, loop);
    brw_clip_emit_record(c, vert, false, true, kFanLast);
  }
  brw_eu_emit_endif(p, any);
}

void brw_clip_tri_program(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  // Nine records are the three inputs and one for each of the six fixed planes; each user plane
  // adds one.
  brw_clip_alloc_poly_regs(c, 9 + c->key.user_plane_count);
  brw_clip_setup_vertex_list(c);
  brw_clip_build_plane_mask(c);
  brw_clip_reset_ff_sync(c);
  // Must follow the plane mask, whose fixed bits it replaces.
  if (p->backend->negative_rhw_workaround)
    brw_clip_rhw_outcodes(c);
  if (c->key.flat)
    brw_clip_flatshade_poly(c);
  // These modes enter the plane loop without a test, and an empty mask costs them one idle turn.
  // The others skip the plane setup and the loop when no bit is set.
  if (c->key.hw_clip_mode == CLIP_MODE_NORMAL || c->key.hw_clip_mode == CLIP_MODE_KERNEL_CLIP) {
    brw_clip_load_fixed_planes(c);
    brw_clip_poly_against_planes(c);
  } else {
    brw_eu_emit_cmp(p, brw_clip_null_ud(), BRW_CONDITIONAL_NZ, c->plane_bits, brw_eu_imm_ud(0));
    brw_eu_insn *any = brw_eu_emit_if(p, BRW_EXECUTE_1);
    brw_clip_load_fixed_planes(c);
    brw_clip_poly_against_planes(c);
    brw_eu_emit_endif(p, any);
  }
  brw_clip_emit_fan(c);
  brw_clip_end_thread(c);
}

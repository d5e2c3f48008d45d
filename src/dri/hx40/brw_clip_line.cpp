// The clip programs of points and lines. A line is cut by every plane its
// ends straddle: cut_a and cut_b are the fractions cut from each end.
#include "dri/hx40/brw_clip.h"
#include "dri/hx40/brw_thread_prog.h"

namespace {

// The primitive type, 3, stands above two flag bits, of which 2 opens a strip and 1 closes it; the
// values are 14 and 13.
constexpr uint32_t kLineStripFirst = 3 << 2 | 2, kLineStripLast = 3 << 2 | 1;

// Slots 0 and 1 hold the input vertices, 2 and 3 the cut ends built from them. The register after
// the slots packs cut, cut_a, cut_b and plane_bits into its low half and plane_eq into its high
// half. cut_a and cut_b must stay neighbours, because the program clears both with one two-wide
// move.
void alloc_line_regs(brw_clip_compile *c) {
  unsigned i = brw_clip_alloc_planes(c);
  for (unsigned j = 0; j < 4; j++) {
    c->vert_slot[j] = brw_vec4_grf(i, 0);
    i += c->vert_regs;
  }
  c->pos_at = c->offset[VERT_RESULT_HPOS];
  c->clip_vertex_at = c->offset[VERT_RESULT_CLIP_VERTEX];
  c->cut = brw_vec1_grf(i, 0);
  c->cut_a = brw_vec1_grf(i, 1);
  c->cut_b = brw_vec1_grf(i, 2);
  c->plane_bits = brw_retype(brw_vec1_grf(i, 3), BRW_REGISTER_TYPE_UD);
  c->plane_eq = brw_vec4_grf(i, 4);
  c->dist_a = brw_vec4_grf(i + 1, 0);
  c->dist_b = brw_vec4_grf(i + 1, 4);
  i += 2;
  if (!c->key.user_plane_count)
    c->plane_table = brw_vec8_grf(i++, 0);
  brw_clip_alloc_tail(c, i);
}

// cut = dist_out / (dist_out - dist_in), kept when larger than *best.
void update_cut(brw_clip_compile *c, brw_reg dist_out, brw_reg dist_in, brw_reg best) {
  // With dist_out = -1 and dist_in = 3 the cut is -1 / -4 = 0.25. The compare predicates the move
  // after it, so best ends up as the largest cut any plane asked for.
  brw_eu_program *p = &c->func;
  brw_eu_emit_add(p, c->cut, dist_out, brw_negate(dist_in));
  brw_eu_emit_math(p, c->cut, BRW_MATH_FUNCTION_INV, BRW_MATH_SATURATE_NONE, 0, c->cut, BRW_MATH_DATA_SCALAR,
                   BRW_MATH_PRECISION_FULL);
  brw_eu_emit_mul(p, c->cut, c->cut, dist_out);
  brw_eu_emit_cmp(p, brw_vec1(brw_null_reg()), BRW_CONDITIONAL_G, c->cut, best);
  brw_eu_emit_mov(p, best, c->cut);
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
}

}  // namespace

// Writes no vertex: the thread only resets its sync state and ends.
void brw_clip_point_program(brw_clip_compile *c) {
  brw_clip_alloc_poly_regs(c, 0);
  brw_clip_reset_ff_sync(c);
  brw_clip_end_thread(c);
}

void brw_clip_line_program(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  const bool rhw_workaround = p->backend->negative_rhw_workaround;
  const brw_indirect v0 = brw_make_indirect(0, 0), v1 = brw_make_indirect(1, 0);
  const brw_indirect new0 = brw_make_indirect(2, 0), new1 = brw_make_indirect(3, 0);
  const brw_reg null1 = brw_vec1(brw_null_reg());

  alloc_line_regs(c);
  brw_clip_reset_ff_sync(c);
  // This must come before the interpolation, which reads these slots: with equal colours at both
  // ends, each new end gets the provoking vertex's colour wherever the cut falls.
  if (c->key.flat) {
    if (c->key.first_provoking)
      brw_clip_copy_vertex_colors(c, 1, 0);
    else
      brw_clip_copy_vertex_colors(c, 0, 1);
  }
  for (unsigned k = 0; k < 4; k++)
    brw_eu_emit_mov(p, brw_clip_addr(k), brw_address(c->vert_slot[k]));
  brw_eu_emit_mov(p, brw_clip_addr(4), brw_clip_plane_base(c));
  brw_eu_emit_mov(p, brw_vec2(c->cut_a), brw_eu_imm_f(0.0f));
  brw_clip_load_fixed_planes(c);
  brw_clip_build_plane_mask(c);

  if (rhw_workaround) {
    // A negative 1/w in the payload: test every fixed plane.
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
    brw_eu_emit_and(p, brw_clip_null_ud(), brw_scalar_ud(c->g0, 2), brw_eu_imm_ud(0x100000));
    brw_eu_emit_or(p, c->plane_bits, c->plane_bits, brw_eu_imm_ud(0x3F));
    brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  }

  // Bit 0 of plane_bits belongs to the plane at a0.4, and both move on together each turn, also
  // past planes that are off. A mask of binary 101000 takes six turns and cuts in the fourth and
  // sixth; an empty mask takes one idle turn.
  brw_eu_insn *loop = brw_eu_emit_do(p, BRW_EXECUTE_1);
  {
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
    brw_eu_emit_and(p, brw_clip_null_ud(), c->plane_bits, brw_eu_imm_ud(1));
    brw_eu_insn *plane_on = brw_eu_emit_if(p, BRW_EXECUTE_1);
    {
      brw_eu_emit_mov(p, c->plane_eq, brw_clip_plane_at(c, 4));
      brw_clip_select_plane_source(c, 4);
      brw_eu_emit_dp4(p, c->dist_a, brw_clip_plane_vector(c, 0), c->plane_eq);
      const brw_reg end_b = brw_clip_plane_vector(c, 1);
      brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_L);
      brw_eu_emit_dp4(p, c->dist_b, end_b, c->plane_eq);
      brw_eu_insn *b_out = brw_eu_emit_if(p, BRW_EXECUTE_1);
      {
        if (rhw_workaround) {
          // With every fixed plane tested, both ends can be outside the same one, and then nothing
          // of the line is left.
          brw_eu_emit_cmp(p, null1, BRW_CONDITIONAL_LE, brw_vec1(c->dist_a), brw_eu_imm_f(0.0f));
          brw_eu_insn *both_out = brw_eu_emit_if(p, BRW_EXECUTE_1);
          brw_clip_end_thread(c);
          brw_eu_emit_endif(p, both_out);
        }
        update_cut(c, brw_vec1(c->dist_b), brw_vec1(c->dist_a), c->cut_b);
      }
      brw_eu_insn *a_side = brw_eu_emit_else(p, b_out);
      {
        brw_eu_insn *a_out = nullptr;
        if (rhw_workaround) {
          // Both ends can also be inside here. Without this test, distances of 3 and 1 would give
          // a cut_a of 3 / 2 = 1.5 and lose a visible line.
          brw_eu_emit_cmp(p, null1, BRW_CONDITIONAL_L, brw_vec1(c->dist_a), brw_eu_imm_f(0.0f));
          a_out = brw_eu_emit_if(p, BRW_EXECUTE_1);
        }
        update_cut(c, brw_vec1(c->dist_a), brw_vec1(c->dist_b), c->cut_a);
        if (rhw_workaround)
          brw_eu_emit_endif(p, a_out);
      }
      brw_eu_emit_endif(p, a_side);
    }
    brw_eu_emit_endif(p, plane_on);
    brw_eu_emit_add(p, brw_clip_addr(4), brw_clip_addr(4), brw_clip_plane_step(c));
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NZ);
    brw_eu_emit_shr(p, c->plane_bits, c->plane_bits, brw_eu_imm_ud(1));
  }
  brw_eu_emit_while(p, loop);

  // The cuts are measured from opposite ends, so something is left only while their sum is below
  // 1: 0.25 and 0.5 leave the quarter in the middle, 0.6 and 0.5 leave nothing.
  brw_eu_emit_add(p, c->cut, c->cut_a, c->cut_b);
  brw_eu_emit_cmp(p, null1, BRW_CONDITIONAL_L, c->cut, brw_eu_imm_f(1.0f));
  brw_eu_insn *visible = brw_eu_emit_if(p, BRW_EXECUTE_1);
  {
    brw_clip_lerp_vertex(c, new0, v0, v1, c->cut_a, false);
    brw_clip_lerp_vertex(c, new1, v1, v0, c->cut_b, false);
    brw_clip_emit_vue(c, new0, true, false, kLineStripFirst);
    brw_clip_emit_vue(c, new1, false, true, kLineStripLast);
  }
  brw_eu_emit_endif(p, visible);
  brw_clip_end_thread(c);
}

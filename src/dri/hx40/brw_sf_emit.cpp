// The SF set-up programs: plane-equation coefficients (x and y slopes and
// the value at the first vertex) of every attribute pair, written to the
// URB transposed, for points, point sprites, lines, triangles and any of
// them (unfilled polygons).
#include "dri/hx40/brw_sf.h"
#include "dri/hx40/brw_thread_prog.h"

namespace {

constexpr uint64_t kColours = 1u << VERT_RESULT_COL0 | 1u << VERT_RESULT_COL1;

bool has_slot(const brw_sf_compile *c, unsigned slot) { return brw_has_slot(c->key.vs_outputs, slot); }

// The vertices follow the payload from g3, attr_regs registers each, then come four registers of
// temporaries. With 3 vertices and attr_regs 2 they start at g3, g5 and g7, recip_area is g9, work
// is g12 and grf_used is 13. vert_count and attr_regs must be set before the call.
void alloc_regs(brw_sf_compile *c) {
  c->provoking_index = brw_retype(brw_vec1_grf(1, 1), BRW_REGISTER_TYPE_D);
  c->area = brw_vec1_grf(1, 2);
  c->delta_x0 = brw_vec1_grf(1, 3);
  c->delta_x2 = brw_vec1_grf(1, 4);
  c->delta_y0 = brw_vec1_grf(1, 5);
  c->delta_y2 = brw_vec1_grf(1, 6);
  for (unsigned i = 0; i < 3; i++) {
    c->depth[i] = brw_vec1_grf(2, 2 * i);
    c->recip_w[i] = brw_vec1_grf(2, 2 * i + 1);
  }
  unsigned reg = 3;
  for (unsigned i = 0; i < c->vert_count; i++) {
    c->vtx[i] = brw_vec8_grf(reg, 0);
    reg += c->attr_regs;
  }
  c->recip_area = brw_vec1_grf(reg, 0);
  c->diff1 = brw_vec8_grf(reg + 1, 0);
  c->diff2 = brw_vec8_grf(reg + 2, 0);
  c->work = brw_vec8_grf(reg + 3, 0);
  c->prog_data.grf_used = reg + 4;
  c->coef_x = brw_message_reg(1);
  c->coef_y = brw_message_reg(2);
  c->coef_c = brw_message_reg(3);
}

// z and 1/w of each vertex replace the position's z and w.
void copy_z_inv_w(brw_sf_compile *c) {
  // One two-wide move per vertex is enough because depth[i] and recip_w[i] are neighbours in g2.
  // It has to precede the pair loops, which interpolate whatever the vertex registers hold.
  brw_eu_program *p = &c->func;
  brw_eu_push_defaults(p);
  for (unsigned i = 0; i < c->vert_count; i++)
    brw_eu_emit_mov(p, brw_vec2(brw_suboffset(c->vtx[i], 2)), brw_vec2(c->depth[i]));
  brw_eu_pop_defaults(p);
}

void invert_det(brw_sf_compile *c) {
  brw_eu_emit_math(&c->func, c->recip_area, BRW_MATH_FUNCTION_INV, BRW_MATH_SATURATE_NONE, 0, c->area,
                   BRW_MATH_DATA_SCALAR, BRW_MATH_PRECISION_FULL);
}

// Index 3 lands in the vertex's second register at element 4. The slot must be a written one: an
// unwritten slot's index is 0 and would name the first attribute.
brw_reg vert_attr(const brw_sf_compile *c, brw_reg vert, unsigned slot) {
  const unsigned index = c->index_of_slot[slot];
  return brw_vec4_grf(vert.nr + index / 2, index % 2 * 4);
}

// Emits exactly colour_count(c) moves, one for each written front colour; the jump distances in
// do_flatshade rely on that.
void copy_colors(brw_sf_compile *c, brw_reg dst, brw_reg src) {
  for (unsigned slot : {VERT_RESULT_COL0, VERT_RESULT_COL1})
    if (has_slot(c, slot))
      brw_eu_emit_mov(&c->func, vert_attr(c, dst, slot), vert_attr(c, src, slot));
}

void copy_back_colors(brw_sf_compile *c, brw_reg vert) {
  for (unsigned i = 0; i < 2; i++)
    if (has_slot(c, VERT_RESULT_COL0 + i) && has_slot(c, VERT_RESULT_BFC0 + i))
      brw_eu_emit_mov(&c->func, vert_attr(c, vert, VERT_RESULT_COL0 + i), vert_attr(c, vert, VERT_RESULT_BFC0 + i));
}

unsigned colour_count(const brw_sf_compile *c) { return unsigned(std::popcount(c->key.vs_outputs & kColours)); }

// JMPI counts instructions in units of 2 on generation 5.
int jump_unit(const brw_sf_compile *c) { return brw_eu_gen(&c->func) == 5 ? 2 : 1; }

bool two_sided_colours(const brw_sf_compile *c) {
  return (has_slot(c, VERT_RESULT_COL0) && has_slot(c, VERT_RESULT_BFC0)) ||
         (has_slot(c, VERT_RESULT_COL1) && has_slot(c, VERT_RESULT_BFC1));
}

void do_twoside_color(brw_sf_compile *c) {
  brw_eu_program *p = &c->func;
  if (c->key.prim == SF_UNFILLED_TRIS || !two_sided_colours(c))
    return;  // the clipper did it
  // A 4-wide compare and IF keep all four channels of the copies enabled.
  brw_eu_push_defaults(p);
  // With front_ccw set a positive area takes the back colours, otherwise a negative one does. An
  // area of zero fails either test and keeps the front colours.
  brw_eu_emit_cmp(p, brw_vec4(brw_null_reg()), c->key.front_ccw ? BRW_CONDITIONAL_G : BRW_CONDITIONAL_L, c->area,
                  brw_eu_imm_f(0.0f));
  brw_eu_insn *if_insn = brw_eu_emit_if(p, BRW_EXECUTE_4);
  for (int i = int(c->vert_count) - 1; i >= 0; i--)
    copy_back_colors(c, c->vtx[i]);
  brw_eu_emit_endif(p, if_insn);
  brw_eu_pop_defaults(p);
}

// The provoking vertex's colours reach the others: a jump by the provoking
// index into a table of copy blocks.
void do_flatshade(brw_sf_compile *c) {
  // The blocks that end in a jump have equal length, so the index times that length is the jump
  // distance, and index 0 falls into the first block. Each copy must therefore stay one
  // instruction.
  brw_eu_program *p = &c->func;
  const int n = int(colour_count(c));
  if (!n || c->key.prim == SF_UNFILLED_TRIS)
    return;  // the clipper did it
  const int unit = jump_unit(c);
  const brw_reg ip = brw_ip_reg();
  brw_eu_push_defaults(p);
  if (c->vert_count == 2) {
    // A line's first block is n copies and a jump: with both colours written and a unit of 2,
    // index 1 skips 3 instructions as a distance of 6. The product overwrites provoking_index, so
    // the index is gone afterwards.
    brw_eu_emit_mul(p, c->provoking_index, c->provoking_index, brw_eu_imm_d((n + 1) * unit));
    brw_eu_emit_jmpi(p, ip, ip, c->provoking_index);
    copy_colors(c, c->vtx[1], c->vtx[0]);
    brw_eu_emit_jmpi(p, ip, ip, brw_eu_imm_d(n * unit));
    copy_colors(c, c->vtx[0], c->vtx[1]);
  } else {
    // A triangle's block is 2n copies and a jump. With n = 2 and a unit of 1, index 2 jumps 10
    // instructions, past two blocks of 5.
    brw_eu_emit_mul(p, c->provoking_index, c->provoking_index, brw_eu_imm_d((2 * n + 1) * unit));
    brw_eu_emit_jmpi(p, ip, ip, c->provoking_index);
    copy_colors(c, c->vtx[1], c->vtx[0]);
    copy_colors(c, c->vtx[2], c->vtx[0]);
    brw_eu_emit_jmpi(p, ip, ip, brw_eu_imm_d((4 * n + 1) * unit));
    copy_colors(c, c->vtx[0], c->vtx[1]);
    copy_colors(c, c->vtx[2], c->vtx[1]);
    brw_eu_emit_jmpi(p, ip, ip, brw_eu_imm_d(2 * n * unit));
    copy_colors(c, c->vtx[0], c->vtx[2]);
    copy_colors(c, c->vtx[1], c->vtx[2]);
  }
  brw_eu_pop_defaults(p);
}

// Channel masks for one register of two attributes: the low four bits are the first attribute, the
// high four the second.
struct pair_masks {
  uint32_t all, persp, linear;
  bool last;
};

// With 3 attributes, pair 1 holds just one: all stays 0x0F and last is true, since setup_regs is
// 2.
pair_masks calculate_masks(const brw_sf_compile *c, unsigned r) {
  const uint64_t outputs = c->key.vs_outputs;
  // The position is not divided by w. Flat colours leave both this mask and linear, so they get no
  // slopes; no-perspective colours leave this one alone and are still interpolated.
  uint64_t persp = outputs & ~uint64_t(1u << VERT_RESULT_HPOS);
  if (c->key.flat || c->key.noperspective_colors)
    persp &= ~kColours;
  uint64_t linear = outputs;
  if (c->key.flat)
    linear &= ~kColours;

  pair_masks m{0x0F, 0, 0, r == c->setup_regs - 1};
  const unsigned first = c->slot_of_index[2 * r];
  if (persp >> first & 1)
    m.persp |= 0x0F;
  if (linear >> first & 1)
    m.linear |= 0x0F;
  if (2 * r + 1 < c->setup_count) {
    const unsigned second = c->slot_of_index[2 * r + 1];
    m.all |= 0xF0;
    if (persp >> second & 1)
      m.persp |= 0xF0;
    if (linear >> second & 1)
      m.linear |= 0xF0;
  }
  return m;
}

void set_predicate(brw_sf_compile *c, uint32_t mask) {
  // Both attributes of the pair: no predicate at all.
  brw_eu_set_predicate_flag(&c->func, mask == 0xFF ? BRW_EU_FLAG_UNKNOWN : mask);
}

// The three coefficient registers go out transposed; the last pair ends
// the thread.
void emit_pair_write(brw_sf_compile *c, unsigned r, bool last) {
  // Four message registers go out, the header and m1 to m3. Pair r starts at offset 4r, so pair 2
  // goes to 8.
  brw_eu_emit_urb_write(&c->func, brw_null_reg(), 0, brw_vec8_grf(0, 0), false, true, 4, 0, last, last, 4 * r,
                        BRW_URB_SWIZZLE_TRANSPOSE);
}

void output_pair(brw_sf_compile *c, unsigned r, const pair_masks &m, brw_reg val0) {
  set_predicate(c, m.all);
  brw_eu_emit_mov(&c->func, c->coef_c, val0);
  emit_pair_write(c, r, m.last);
}

// Works in place on the vertex registers, so it may run just once per pair, before the slopes are
// taken. An attribute divided by w varies linearly across the screen, as a plane equation needs.
void perspective_divide(brw_sf_compile *c, const pair_masks &m, unsigned r) {
  if (!m.persp)
    return;
  set_predicate(c, m.persp);
  for (unsigned i = 0; i < c->vert_count; i++) {
    const brw_reg v = brw_reg_offset(c->vtx[i], r);
    brw_eu_emit_mul(&c->func, v, v, c->recip_w[i]);
  }
}

}  // namespace

void brw_emit_point_setup(brw_sf_compile *c, bool allocate) {
  brw_eu_program *p = &c->func;
  c->vert_count = 1;
  if (allocate)
    alloc_regs(c);
  copy_z_inv_w(c);
  // Loaded once for all pairs: output_pair writes coef_c alone, so the zero slopes last through
  // the loop.
  brw_eu_emit_mov(p, c->coef_x, brw_eu_imm_ud(0));
  brw_eu_emit_mov(p, c->coef_y, brw_eu_imm_ud(0));
  for (unsigned r = 0; r < c->setup_regs; r++) {
    const pair_masks m = calculate_masks(c, r);
    perspective_divide(c, m, r);  // constant values, but the WM expects them divided
    output_pair(c, r, m, brw_reg_offset(c->vtx[0], r));
  }
}

void brw_emit_point_sprite_setup(brw_sf_compile *c, bool allocate) {
  brw_eu_program *p = &c->func;
  c->vert_count = 1;
  if (allocate)
    alloc_regs(c);
  copy_z_inv_w(c);
  for (unsigned r = 0; r < c->setup_regs; r++) {
    pair_masks m = calculate_masks(c, r);
    uint32_t replace = 0;
    for (unsigned half = 0; half < 2; half++) {
      const unsigned k = 2 * r + half;
      if (k >= c->setup_count)
        break;
      const unsigned slot = c->slot_of_index[k];
      if (slot == VERT_RESULT_POINT_COORD || (slot >= VERT_RESULT_TEX0 && slot <= VERT_RESULT_TEX7 &&
                                              (c->key.coord_replace_units >> (slot - VERT_RESULT_TEX0) & 1)))
        replace |= 0x0Fu << (4 * half);
    }
    m.persp &= ~replace;
    const brw_reg val0 = brw_reg_offset(c->vtx[0], r);
    perspective_divide(c, m, r);

    // A replaced coordinate is (x, y, 0, 1) with x and y going from 0 to 1
    // across the point, divided by w as every perspective attribute is:
    // the fragment program multiplies it back.
    if (replace) {
      set_predicate(c, replace);
      // Slope of the coordinate divided by w: a delta_x0 of 8 and a 1/w of 0.5 give 0.125 * 0.5 =
      // 0.0625.
      brw_eu_emit_math(p, c->work, BRW_MATH_FUNCTION_INV, BRW_MATH_SATURATE_NONE, 0, c->delta_x0, BRW_MATH_DATA_SCALAR,
                       BRW_MATH_PRECISION_FULL);
      brw_eu_emit_mul(p, c->work, c->work, c->recip_w[0]);
      // Spreads 1/w over the register, so that the masked move into coef_c finds it in y as well
      // as w.
      brw_eu_emit_mov(p, c->diff1, c->recip_w[0]);
      brw_eu_set_access_mode(p, BRW_ALIGN_16);
      brw_eu_emit_mov(p, c->coef_x, brw_eu_imm_f(0.0f));
      brw_eu_emit_mov(p, c->coef_y, brw_eu_imm_f(0.0f));
      brw_eu_emit_mov(p, brw_writemask(c->coef_x, BRW_WRITEMASK_X), c->work);
      brw_eu_emit_mov(p, brw_writemask(c->coef_y, BRW_WRITEMASK_Y),
                      c->key.sprite_lower_left ? brw_negate(c->work) : c->work);
      brw_eu_emit_mov(p, c->coef_c, brw_eu_imm_f(0.0f));
      // Upper left starts at (0, 0, 0, 1/w) with y rising; lower left starts at (0, 1/w, 0, 1/w)
      // and the negated slope takes y down to 0.
      brw_eu_emit_mov(
          p, brw_writemask(c->coef_c, c->key.sprite_lower_left ? BRW_WRITEMASK_Y | BRW_WRITEMASK_W : BRW_WRITEMASK_W),
          c->diff1);
      brw_eu_set_access_mode(p, BRW_ALIGN_1);
    }
    if (m.all & ~replace) {
      // The other half is a constant. Its slopes are cleared for each pair, as an earlier pair may
      // have left sprite slopes in the same registers.
      set_predicate(c, m.all & ~replace);
      brw_eu_emit_mov(p, c->coef_x, brw_eu_imm_ud(0));
      brw_eu_emit_mov(p, c->coef_y, brw_eu_imm_ud(0));
      brw_eu_emit_mov(p, c->coef_c, val0);
    }
    set_predicate(c, m.all);
    emit_pair_write(c, r, m.last);
  }
}

void brw_emit_line_setup(brw_sf_compile *c, bool allocate) {
  brw_eu_program *p = &c->func;
  c->vert_count = 2;
  if (allocate)
    alloc_regs(c);
  invert_det(c);
  copy_z_inv_w(c);
  if (c->key.flat)
    do_flatshade(c);
  for (unsigned r = 0; r < c->setup_regs; r++) {
    const pair_masks m = calculate_masks(c, r);
    const brw_reg a0 = brw_reg_offset(c->vtx[0], r), a1 = brw_reg_offset(c->vtx[1], r);
    perspective_divide(c, m, r);
    if (m.linear) {
      set_predicate(c, m.linear);
      // A slope is the difference times the delta over the area: a difference of 10, a delta_x0 of
      // 4 and an area of 20 give coef_x = 2.
      brw_eu_emit_add(p, c->diff1, a1, brw_negate(a0));
      brw_eu_emit_mul(p, c->work, c->diff1, c->delta_x0);
      brw_eu_emit_mul(p, c->coef_x, c->work, c->recip_area);
      brw_eu_emit_mul(p, c->work, c->diff1, c->delta_y0);
      brw_eu_emit_mul(p, c->coef_y, c->work, c->recip_area);
    }
    output_pair(c, r, m, a0);
  }
}

void brw_emit_tri_setup(brw_sf_compile *c, bool allocate) {
  brw_eu_program *p = &c->func;
  c->vert_count = 3;
  if (allocate)
    alloc_regs(c);
  invert_det(c);
  copy_z_inv_w(c);
  // Sides are chosen before flat shading, so that the colour spread from the provoking vertex is
  // already that of the visible side.
  if (c->key.two_sided)
    do_twoside_color(c);
  if (c->key.flat)
    do_flatshade(c);
  for (unsigned r = 0; r < c->setup_regs; r++) {
    const pair_masks m = calculate_masks(c, r);
    const brw_reg a0 = brw_reg_offset(c->vtx[0], r), a1 = brw_reg_offset(c->vtx[1], r),
                  a2 = brw_reg_offset(c->vtx[2], r);
    perspective_divide(c, m, r);
    if (m.linear) {
      set_predicate(c, m.linear);
      brw_eu_emit_add(p, c->diff1, a1, brw_negate(a0));
      brw_eu_emit_add(p, c->diff2, a2, brw_negate(a0));
      // The multiply to null leaves its product in the accumulator for the MAC, so nothing may
      // come between them. coef_x is (diff1 * delta_y2 - diff2 * delta_y0) / area: (4 * 4 - 0 * 0)
      // / 16 gives 1.
      brw_eu_emit_mul(p, brw_null_reg(), c->diff1, c->delta_y2);
      brw_eu_emit_mac(p, c->work, c->diff2, brw_negate(c->delta_y0));
      brw_eu_emit_mul(p, c->coef_x, c->work, c->recip_area);
      brw_eu_emit_mul(p, brw_null_reg(), c->diff2, c->delta_x0);
      brw_eu_emit_mac(p, c->work, c->diff1, brw_negate(c->delta_x2));
      brw_eu_emit_mul(p, c->coef_y, c->work, c->recip_area);
    }
    output_pair(c, r, m, a0);
  }
}

// The clipper turns unfilled triangles into points, lines or triangles:
// the topology in g1.0 picks the set-up, each ending the thread.
void brw_emit_anyprim_setup(brw_sf_compile *c) {
  brw_eu_program *p = &c->func;
  const brw_reg ip = brw_ip_reg();
  const brw_reg topology = brw_retype(brw_vec1_grf(1, 0), BRW_REGISTER_TYPE_UW);
  const brw_reg sprite_flag = brw_retype(brw_vec1_grf(1, 0), BRW_REGISTER_TYPE_UD);
  const brw_reg null_ud = brw_vec1(brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_UD));
  // Registers are laid out once for three vertices; the set-ups get allocate = false and keep this
  // layout, though they set vert_count themselves.
  c->vert_count = 3;
  alloc_regs(c);
  // The set-ups overwrite work, but one that runs ends the thread, so the later tests still see
  // the bit.
  const brw_reg prim_bit = brw_scalar_ud(c->work, 0);
  brw_eu_emit_mov(p, prim_bit, brw_eu_imm_ud(1));
  brw_eu_emit_shl(p, prim_bit, prim_bit, topology);

  // Each test jumps past its set-up unless its topologies match.
  auto branch = [&](brw_reg value, uint32_t mask, void (*setup)(brw_sf_compile *, bool)) {
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_Z);
    brw_eu_emit_and(p, null_ud, value, brw_eu_imm_ud(mask));
    brw_eu_insn *jump = brw_eu_emit_jmpi(p, ip, ip, brw_eu_imm_d(0));
    // The test has overwritten f0, so the set-up has to load its masks afresh.
    p->cached_flag = BRW_EU_FLAG_UNKNOWN;
    brw_eu_push_defaults(p);
    setup(c, false);
    brw_eu_pop_defaults(p);
    // Jumping here skips the loads the set-up made: nothing is known of f0.
    p->cached_flag = BRW_EU_FLAG_UNKNOWN;
    // The jump was emitted with distance 0, as the set-up's length is known only now.
    brw_eu_patch_jump_to_end(p, jump);
  };
  branch(prim_bit, 0x20E070, brw_emit_tri_setup);   // topologies 4, 5, 6, 13, 14, 15, 21
  branch(prim_bit, 0x1D000C, brw_emit_line_setup);  // 2, 3, 16, 18, 19, 20
  // Tests bit 16 of g1.0 itself, not the shifted topology. What matches none of the three tests is
  // a plain point and falls into the last set-up.
  branch(sprite_flag, 0x10000, brw_emit_point_sprite_setup);
  brw_emit_point_setup(c, false);
}

// Pieces every clip program shares: temporaries, URB synchronisation,
// vertex writes, the plane table and mask, colour copies, the projection
// and the interpolation of a new vertex.
#include "dri/hx40/brw_clip.h"
#include "dri/hx40/brw_thread_prog.h"

namespace {

// Fixed planes as signed bytes (a, b, c, d), a in the low byte.
constexpr uint32_t kFixedPlanes[6] = {0x01FF0000, 0x01010000, 0x0100FF00, 0x01000100, 0x010000FF, 0x01000001};

brw_reg ud(brw_reg r) { return brw_retype(r, BRW_REGISTER_TYPE_UD); }

// Where the backend needs no URB sync, the sync helpers emit nothing and sync_done gets no
// register, so it must not be used.
bool needs_sync(const brw_clip_compile *c) { return c->func.backend->intel.needs_urb_sync != 0; }

}  // namespace

// Temporaries form a stack above the fixed registers, and grf_used keeps the highest count reached
// even after a release. With temp_next at 20, the caller gets register 20 and grf_used becomes at
// least 21.
brw_reg brw_clip_alloc_temp(brw_clip_compile *c) {
  const brw_reg temp = brw_vec4_grf(c->temp_next, 0);
  c->temp_next++;
  if (c->temp_next > c->prog_data.grf_used)
    c->prog_data.grf_used = c->temp_next;
  return temp;
}

// Just the topmost temporary can be given back, so release in reverse order of allocation. A lower
// one released early stays taken.
void brw_clip_release_temp(brw_clip_compile *c, brw_reg temp) {
  if (temp.nr == c->temp_next - 1)
    c->temp_next--;
}

// Emits the clearing of the flag that brw_clip_sync_ff_once tests, so the thread has to pass it
// before its first write.
void brw_clip_reset_ff_sync(brw_clip_compile *c) {
  if (needs_sync(c))
    brw_eu_emit_mov(&c->func, c->sync_done, brw_eu_imm_ud(0));
}

// The test happens when the thread runs, not when the program is built: a write may sit in a loop
// or behind a branch, so the builder cannot tell which comes first. Each call emits the test, and
// bit 0 of sync_done lets the first one reached send the sync.
void brw_clip_sync_ff_once(brw_clip_compile *c) {
  if (!needs_sync(c))
    return;
  brw_eu_program *p = &c->func;
  brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_Z);
  brw_eu_emit_and(p, brw_clip_null_ud(), c->sync_done, brw_eu_imm_ud(1));
  brw_eu_insn *if_insn = brw_eu_emit_if(p, BRW_EXECUTE_1);
  brw_eu_emit_or(p, c->sync_done, c->sync_done, brw_eu_imm_ud(1));
  brw_eu_emit_urb_sync(p, c->g0, 0, c->g0, true, 1, false);
  brw_eu_emit_endif(p, if_insn);
  // Instructions emitted from here on must run whatever flag the test left behind.
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
}

namespace {

// The vertex in m1 onwards goes out as an entry of its own: allocating
// writes hand back the next entry's handle in g0.
void write_vertex(brw_clip_compile *c, bool allocate, bool eot, uint32_t header) {
  brw_eu_program *p = &c->func;
  // This overwrites dword 2 of g0, the dword brw_clip_build_plane_mask reads its outcodes from, so
  // the mask has to be built before the first vertex goes out.
  brw_eu_emit_mov(p, brw_scalar_ud(c->g0, 2), brw_eu_imm_ud(header));
  // The message is one header register plus the vertex: with vert_regs at 5 it is 6 registers
  // long. An allocating write asks for one register back.
  brw_eu_emit_urb_write(p, allocate ? c->g0 : ud(brw_null_reg()), 0, c->g0, allocate, true, c->vert_regs + 1,
                        allocate ? 1 : 0, eot, true, 0, BRW_URB_SWIZZLE_NONE);
}

}  // namespace

void brw_clip_emit_vue(brw_clip_compile *c, brw_indirect vert, bool allocate, bool eot, uint32_t header) {
  brw_clip_sync_ff_once(c);
  // An allocating write expects a reply with the next handle, which a thread ending with the same
  // message could not receive.
  BRW_EU_ASSERT(!(allocate && eot));
  brw_eu_copy_regs_from_indirect(&c->func, brw_message_reg(1), vert, c->vert_regs);
  write_vertex(c, allocate, eot, header);
}

// A record is the short form of a vertex. Its first register goes to m1 as it stands; the rest
// comes from the input vertex whose address the record holds or, when that address is zero, from
// the three input vertices mixed by the record's weights.
void brw_clip_emit_record(brw_clip_compile *c, brw_indirect record, bool allocate, bool eot, uint32_t header) {
  brw_eu_program *p = &c->func;
  brw_clip_sync_ff_once(c);
  BRW_EU_ASSERT(!(allocate && eot));
  brw_eu_copy_regs_from_indirect(p, brw_message_reg(1), record, 1);
  // brw_clip_plane_vector uses address register 7 as well, so a value left in it does not last
  // across this code.
  const brw_reg source = brw_clip_addr(7);
  brw_eu_emit_mov(p, source, brw_indirect_uw1(record, CLIP_RECORD_SOURCE));
  brw_eu_emit_cmp(p, brw_vec1(brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_UW)), BRW_CONDITIONAL_NZ, source,
                  brw_eu_imm_uw(0));
  brw_eu_insn *input = brw_eu_emit_if(p, BRW_EXECUTE_1);
  // Offset 32 skips the source vertex's first register, because m1 already holds the record's.
  brw_eu_copy_regs_from_indirect(p, brw_message_reg(2), brw_make_indirect(7, 32), c->vert_regs - 1);
  brw_eu_insn *cut = brw_eu_emit_else(p, input);
  {
    const brw_reg weights = brw_clip_alloc_temp(c);
    brw_eu_emit_mov(p, weights, brw_indirect_vec4(record, CLIP_RECORD_WEIGHTS));
    // The loop covers each register past the first, whichever output lies there, so the exact
    // position has to be moved in afterwards or it could be overwritten.
    for (unsigned r = 1; r < c->vert_regs; r++) {
      auto input_reg = [&](unsigned v) { return brw_vec8_grf(c->vert_slot[v].nr + r, 0); };
      // The first two products stay in the accumulator and the third instruction writes the sum,
      // so nothing that touches the accumulator may come between them. Weights (0.5, 0.5, 0) give
      // the midpoint of inputs 0 and 1.
      brw_eu_emit_mul(p, brw_null_reg(), input_reg(0), brw_scalar(weights, 0));
      brw_eu_emit_mac(p, brw_null_reg(), input_reg(1), brw_scalar(weights, 1));
      brw_eu_emit_mac(p, brw_message_reg(1 + r), input_reg(2), brw_scalar(weights, 2));
    }
    // The position exactly as the planes cut it.
    brw_eu_emit_mov(p, brw_byte_offset(brw_vec4(brw_message_reg(1)), c->offset[VERT_RESULT_HPOS]),
                    brw_indirect_vec4(record, CLIP_RECORD_POS));
    brw_clip_release_temp(c, weights);
  }
  brw_eu_emit_endif(p, cut);
  write_vertex(c, allocate, eot, header);
}

// The sync is needed here too, because a thread may get this far without having written a vertex.
void brw_clip_end_thread(brw_clip_compile *c) {
  brw_clip_sync_ff_once(c);
  // An empty write releases the entry and ends the thread.
  brw_eu_emit_urb_write(&c->func, ud(brw_null_reg()), 0, c->g0, false, false, 1, 0, true, true, 0,
                        BRW_URB_SWIZZLE_NONE);
}

void brw_clip_build_plane_mask(brw_clip_compile *c) {
  brw_eu_program *p = &c->func;
  const brw_reg payload = brw_scalar_ud(c->g0, 2);
  // The shift is unsigned, so payload bits 26 to 31 land in bits 0 to 5 with zeros above them.
  brw_eu_emit_shr(p, c->plane_bits, payload, brw_eu_imm_ud(26));
  if (c->key.user_plane_count) {
    const brw_reg temp = brw_clip_alloc_temp(c);
    const brw_reg t = brw_scalar_ud(temp, 0);
    brw_eu_emit_and(p, t, payload, brw_eu_imm_ud(0xFC000));  // user outcodes, bits 14-19
    // Bit 14 moves to bit 6 and bit 19 to bit 11, directly above the six fixed planes, as the user
    // planes follow them in the table.
    brw_eu_emit_shr(p, t, t, brw_eu_imm_ud(8));
    brw_eu_emit_or(p, c->plane_bits, c->plane_bits, t);
    brw_clip_release_temp(c, temp);
  }
}

// Without user planes the program fills the table itself, four bytes a plane. brw_clip_plane_step
// and brw_clip_plane_at choose their form by the same key field, and all three have to agree.
void brw_clip_load_fixed_planes(brw_clip_compile *c) {
  if (c->key.user_plane_count)
    return;  // the constants hold float planes
  for (unsigned i = 0; i < 6; i++)
    brw_eu_emit_mov(&c->func, brw_scalar_ud(c->plane_table, i), brw_eu_imm_ud(kFixedPlanes[i]));
}

brw_reg brw_clip_plane_base(brw_clip_compile *c) { return brw_address(c->plane_table); }

brw_reg brw_clip_plane_step(brw_clip_compile *c) { return brw_eu_imm_uw(c->key.user_plane_count ? 16 : 4); }

void brw_clip_copy_vertex_colors(brw_clip_compile *c, unsigned to, unsigned from) {
  for (unsigned slot : {VERT_RESULT_COL0, VERT_RESULT_COL1, VERT_RESULT_BFC0, VERT_RESULT_BFC1}) {
    // An offset of zero means the vertex carries no such output.
    if (!c->offset[slot])
      continue;
    brw_eu_emit_mov(&c->func, brw_byte_offset(c->vert_slot[to], c->offset[slot]),
                    brw_byte_offset(c->vert_slot[from], c->offset[slot]));
  }
}

// Works in place and leaves 1/w in the fourth component, which the write mask protects: (2, 4, 6,
// 2) becomes (1, 2, 3, 0.5).
void brw_clip_divide_by_w(brw_clip_compile *c, brw_reg reg) {
  brw_eu_program *p = &c->func;
  const brw_reg w = brw_scalar(reg, 3);
  brw_eu_emit_math(p, w, BRW_MATH_FUNCTION_INV, BRW_MATH_SATURATE_NONE, 0, w, BRW_MATH_DATA_SCALAR,
                   BRW_MATH_PRECISION_FULL);
  // Write masks and swizzles need Align16; the mode goes back afterwards because the code around
  // expects Align1.
  brw_eu_set_access_mode(p, BRW_ALIGN_16);
  brw_eu_emit_mul(p, brw_writemask(reg, BRW_WRITEMASK_X | BRW_WRITEMASK_Y | BRW_WRITEMASK_Z), reg,
                  brw_swizzle(reg, 3, 3, 3, 3));
  brw_eu_set_access_mode(p, BRW_ALIGN_1);
}

namespace {

// A vertex coming back inside continues the cut edge of the outside vertex
// it starts from: that edge's flag, and a corner where the edge is one of
// the primitive's. A vertex going outside starts the edge along the plane,
// which is drawn; it is a corner unless the edge it cuts, the one ending at
// the outside vertex, lies inside a polygon. d: where the flags are.
void lerp_edge_flags(brw_clip_compile *c, brw_indirect out, brw_indirect start, brw_indirect end, bool going_out,
                     int d) {
  brw_eu_program *p = &c->func;
  const brw_reg corner = brw_indirect_vec1(out, d + 4);
  if (!going_out) {
    brw_eu_emit_mov(p, brw_indirect_vec4(out, d), brw_indirect_vec4(start, d));
    // The four-float copy brought the start's corner flag along; the start's edge flag replaces
    // it.
    brw_eu_emit_mov(p, corner, brw_indirect_vec1(start, d));
    return;
  }
  brw_eu_emit_mov(p, brw_indirect_vec4(out, d), brw_eu_imm_f(1.0f));
  // The compare predicates the move after it. An end flag of -1 gives edge 1 and corner 0, while
  // an end flag of 0 or 1 leaves both at 1.
  brw_eu_emit_cmp(p, brw_vec1(brw_null_reg()), BRW_CONDITIONAL_L, brw_indirect_vec1(end, d), brw_eu_imm_f(0.0f));
  brw_eu_emit_mov(p, corner, brw_eu_imm_f(0.0f));
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
}

// out[d] = start[d] + frac * (end[d] - start[d]), 4 floats.
void lerp_floats(brw_clip_compile *c, brw_indirect out, brw_indirect start, brw_indirect end, brw_reg frac, int d,
                 brw_reg work) {
  brw_eu_program *p = &c->func;
  // With start 2, end 6 and frac 0.25, the accumulator holds 1.5, taking off 0.5 leaves 1 in work,
  // and the result is 3.
  brw_eu_emit_mul(p, brw_vec4(brw_null_reg()), brw_indirect_vec4(end, d), frac);
  brw_eu_emit_mac(p, work, brw_negate(brw_indirect_vec4(start, d)), frac);
  brw_eu_emit_add(p, brw_indirect_vec4(out, d), brw_indirect_vec4(start, d), work);
}

// The projected position of out from its clip-space position at pos.
void project(brw_clip_compile *c, brw_indirect out, int pos) {
  brw_eu_program *p = &c->func;
  // The division overwrites its operand, so it runs on a copy and the clip-space position in the
  // vertex stays intact.
  const brw_reg temp = brw_clip_alloc_temp(c);
  brw_eu_emit_mov(p, temp, brw_indirect_vec4(out, pos));
  brw_clip_divide_by_w(c, temp);
  brw_eu_emit_mov(p, brw_indirect_vec4(out, int(c->ndc_pos_offset)), temp);
  brw_clip_release_temp(c, temp);
}

}  // namespace

// The projection comes last since it reads the new clip-space position from out. Releasing work
// before it lets both use the same temporary register.
void brw_clip_lerp_vertex(brw_clip_compile *c, brw_indirect out, brw_indirect start, brw_indirect end, brw_reg frac,
                          bool going_out) {
  brw_eu_program *p = &c->func;
  const brw_reg work = brw_clip_alloc_temp(c);
  brw_eu_copy_regs_indirect(p, out, start, 1);  // the header
  for (unsigned i = 0; i < c->attr_count; i++) {
    const unsigned slot = c->slot_of_attr[i];
    const int d = int(c->offset[slot]);
    if (slot == VERT_RESULT_EDGE)
      lerp_edge_flags(c, out, start, end, going_out, d);
    else
      lerp_floats(c, out, start, end, frac, d, work);
  }
  // Attributes take 16 bytes, two to a register, so an odd count leaves half of the last register
  // unwritten, although vertices go out in whole registers.
  if (c->attr_count & 1)
    brw_eu_emit_mov(p, brw_indirect_vec4(out, int(c->offset[c->slot_of_attr[c->attr_count - 1]]) + 16),
                    brw_eu_imm_f(0.0f));
  brw_clip_release_temp(c, work);
  project(c, out, int(c->offset[VERT_RESULT_HPOS]));
}

void brw_clip_lerp_record(brw_clip_compile *c, brw_indirect out, brw_indirect start, brw_indirect end, brw_reg frac,
                          bool going_out) {
  brw_eu_program *p = &c->func;
  const brw_reg work = brw_clip_alloc_temp(c);
  brw_eu_emit_mov(p, brw_indirect_vec4(out, 0), brw_indirect_vec4(start, 0));  // the header
  lerp_floats(c, out, start, end, frac, CLIP_RECORD_POS, work);
  if (c->offset[VERT_RESULT_CLIP_VERTEX])
    lerp_floats(c, out, start, end, frac, CLIP_RECORD_CLIP_VERTEX, work);
  // Interpolating the weights keeps a record expressed in the three original inputs however many
  // planes have cut it: a quarter of the way from (1, 0, 0) to (0, 1, 0) gives (0.75, 0.25, 0).
  lerp_floats(c, out, start, end, frac, CLIP_RECORD_WEIGHTS, work);
  if (c->offset[VERT_RESULT_EDGE])
    lerp_edge_flags(c, out, start, end, going_out, CLIP_RECORD_EDGE);
  // Zero tells brw_clip_emit_record that no input vertex matches this record and that it must use
  // the weights.
  brw_eu_emit_mov(p, brw_indirect_uw1(out, CLIP_RECORD_SOURCE), brw_eu_imm_uw(0));
  brw_clip_release_temp(c, work);
  project(c, out, CLIP_RECORD_POS);
}

// k is the number of an address register, not of a plane; the plane is the one that register
// points at.
brw_reg brw_clip_plane_at(brw_clip_compile *c, unsigned k) {
  const brw_indirect plane = brw_make_indirect(k, 0);
  if (c->key.user_plane_count)
    return brw_indirect_vec4(plane, 0);
  return brw_indirect_reg(plane, 0, BRW_REGISTER_TYPE_B, BRW_VERTICAL_STRIDE_4, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_1);
}

// Picks, while the thread runs, which vector of a vertex the current plane is tested against: the
// clip vertex for user planes, the position for fixed ones. The plane's address decides: with the
// table at register 1, user planes start at 32 + 96 = 128.
void brw_clip_select_plane_source(brw_clip_compile *c, unsigned plane_ptr) {
  if (!c->offset[VERT_RESULT_CLIP_VERTEX])
    return;
  brw_eu_program *p = &c->func;
  // The user planes follow the six fixed ones in the table.
  const uint16_t first_user = uint16_t(c->plane_table.nr * 32 + c->plane_table.subnr + 6 * 16);
  brw_eu_emit_mov(p, c->plane_source, brw_eu_imm_uw(uint16_t(c->pos_at)));
  brw_eu_emit_cmp(p, brw_vec1(brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_UW)), BRW_CONDITIONAL_GE,
                  brw_clip_addr(plane_ptr), brw_eu_imm_uw(first_user));
  brw_eu_emit_mov(p, c->plane_source, brw_eu_imm_uw(uint16_t(c->clip_vertex_at)));
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
}

// With a clip vertex in use, brw_clip_select_plane_source must have run for the current plane, and
// the result is good until address register 7 is written again.
brw_reg brw_clip_plane_vector(brw_clip_compile *c, unsigned k) {
  if (!c->offset[VERT_RESULT_CLIP_VERTEX])
    return brw_indirect_vec4(brw_make_indirect(k, 0), int(c->pos_at));
  brw_eu_emit_add(&c->func, brw_clip_addr(7), brw_clip_addr(k), c->plane_source);
  return brw_indirect_vec4(brw_make_indirect(7, 0), 0);
}

// Returns the first free register. The division rounds up: 1 user plane makes 7 planes in (1 + 7)
// / 2 = 4 registers after g0, so register 5 is next.
unsigned brw_clip_alloc_planes(brw_clip_compile *c) {
  c->g0 = ud(brw_vec8_grf(0, 0));
  if (!c->key.user_plane_count)
    return 1;
  // The six fixed planes and the user planes, two a register.
  c->plane_table = brw_vec4_grf(1, 0);
  c->prog_data.const_regs = (c->key.user_plane_count + 7) / 2;
  return c->prog_data.const_regs + 1;
}

// Has to end a register layout: temporaries start right behind it, and a fixed register taken
// later would overlap them.
void brw_clip_alloc_tail(brw_clip_compile *c, unsigned next) {
  if (needs_sync(c))
    c->sync_done = ud(brw_vec1_grf(next++, 0));
  if (c->offset[VERT_RESULT_CLIP_VERTEX])
    c->plane_source = brw_retype(brw_vec1_grf(next++, 0), BRW_REGISTER_TYPE_UW);
  c->temp_base = c->temp_next = c->prog_data.grf_used = next;
  c->prog_data.vert_regs_read = c->vert_regs;
}

void brw_clip_alloc_poly_regs(brw_clip_compile *c, unsigned records) {
  brw_eu_program *p = &c->func;
  unsigned i = brw_clip_alloc_planes(c);
  const unsigned inputs = records ? 3 : 0;
  for (unsigned j = 0; j < inputs; j++) {
    c->vert_slot[j] = brw_vec4_grf(i, 0);
    i += c->vert_regs;
  }
  // brw_clip_emit_record copies and weights inputs by whole registers, so this half would
  // otherwise go out with whatever it held.
  if (c->attr_count & 1) {
    // The unused upper half of the inputs' last attribute register.
    const unsigned last = c->offset[c->slot_of_attr[c->attr_count - 1]] + 16;
    for (unsigned j = 0; j < inputs; j++)
      brw_eu_emit_mov(p, brw_byte_offset(c->vert_slot[j], last), brw_eu_imm_f(0.0f));
  }
  c->record_base = i;
  i += CLIP_RECORD_REGS * records;
  c->pos_at = CLIP_RECORD_POS;
  c->clip_vertex_at = CLIP_RECORD_CLIP_VERTEX;
  // Five registers follow: single values and the plane equation share the first, the two distances
  // share the second, and each list has its own with room for 16 words.
  c->cut = brw_vec1_grf(i, 0);
  c->counter = brw_retype(brw_vec1_grf(i, 1), BRW_REGISTER_TYPE_D);
  c->vert_count = ud(brw_vec1_grf(i, 2));
  c->plane_bits = ud(brw_vec1_grf(i, 3));
  c->plane_eq = brw_vec4_grf(i, 4);
  c->dist_prev = brw_vec1_grf(i + 1, 0);
  c->dist_cur = brw_vec1_grf(i + 1, 4);
  c->list_in = brw_vec16(brw_retype(brw_vec8_grf(i + 2, 0), BRW_REGISTER_TYPE_UW));
  c->list_out = brw_vec16(brw_retype(brw_vec8_grf(i + 3, 0), BRW_REGISTER_TYPE_UW));
  c->list_spare = brw_vec16(brw_retype(brw_vec8_grf(i + 4, 0), BRW_REGISTER_TYPE_UW));
  i += 5;
  // With user planes, brw_clip_alloc_planes has already pointed the table at the constants.
  if (!c->key.user_plane_count)
    c->plane_table = brw_vec8_grf(i++, 0);
  if (c->key.has_unfilled) {
    c->facing = brw_vec4_grf(i, 0);
    c->bias = brw_vec4_grf(i, 4);
    c->scratch0 = brw_vec4_grf(i + 1, 0);
    c->scratch1 = brw_vec4_grf(i + 1, 4);
    i += 2;
  }
  brw_clip_alloc_tail(c, i);
}

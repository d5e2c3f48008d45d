// The GS programs: each input primitive becomes URB entries of a polygon
// or a line strip, in an order that keeps the provoking vertex.
#include "dri/hx40/brw_gs.h"

namespace {

constexpr uint32_t header(uint32_t topology, bool first, bool last) {
  return topology << 2 | (first ? 2 : 0) | (last ? 1 : 0);
}
constexpr uint32_t kLineStrip = 3, kPolygon = 14;

void alloc_regs(brw_gs_compile *c, unsigned vert_count) {
  c->g0 = brw_retype(brw_vec8_grf(0, 0), BRW_REGISTER_TYPE_UD);
  unsigned reg = 1;
  for (unsigned j = 0; j < vert_count; j++) {
    c->vert_slot[j] = brw_vec4_grf(reg, 0);
    reg += c->vert_regs;
  }
  c->spare = brw_vec8_grf(reg, 0);
  c->prog_data.grf_used = reg;
  c->prog_data.vert_regs_read = c->vert_regs;
}

// One primitive: a URB entry handle for it before the first write.
void ff_sync(brw_gs_compile *c) {
  brw_eu_program *p = &c->func;
  if (!p->backend->intel.needs_urb_sync)
    return;
  brw_eu_emit_mov(p, brw_scalar_ud(c->g0, 1), brw_eu_imm_ud(1));
  brw_eu_emit_urb_sync(p, c->g0, 0, c->g0, true, 1, false);
}

void emit_vertex(brw_gs_compile *c, brw_reg vert, bool last, uint32_t hdr) {
  brw_eu_program *p = &c->func;
  brw_eu_emit_mov(p, brw_scalar_ud(c->g0, 2), brw_eu_imm_ud(hdr));
  brw_eu_copy_regs8(p, brw_message_reg(1), vert, c->vert_regs);
  brw_eu_emit_urb_write(p, last ? brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_UD) : c->g0, 0, c->g0, !last, true,
                        c->vert_regs + 1, last ? 0 : 1, last, true, 0, BRW_URB_SWIZZLE_NONE);
}

// Writes the vertices in the given order as one primitive of the topology.
void emit_primitive(brw_gs_compile *c, uint32_t topology, std::initializer_list<unsigned> order) {
  alloc_regs(c, unsigned(order.size()));
  ff_sync(c);
  unsigned i = 0;
  for (unsigned v : order) {
    const bool first = i == 0, last = i + 1 == order.size();
    emit_vertex(c, c->vert_slot[v], last, header(topology, first, last));
    i++;
  }
}

}  // namespace

void brw_gs_quads(brw_gs_compile *c) {
  if (c->key.first_provoking)
    emit_primitive(c, kPolygon, {0, 1, 2, 3});
  else
    emit_primitive(c, kPolygon, {3, 0, 1, 2});
}

void brw_gs_quad_strip(brw_gs_compile *c) {
  if (c->key.first_provoking)
    emit_primitive(c, kPolygon, {0, 1, 2, 3});
  else
    emit_primitive(c, kPolygon, {2, 3, 0, 1});
}

void brw_gs_lines(brw_gs_compile *c) { emit_primitive(c, kLineStrip, {0, 1}); }

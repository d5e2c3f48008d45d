// Generation 6's commands: the base addresses, the unit commands with
// their push constants, the pointers to the indirect state, the URB split,
// multisampling and PIPE_CONTROL's post-sync writes; and a 3DPRIMITIVE's
// VS threads between the vertex fetch and assembly the generations share
// (gpu3d_pipeline.cpp), its primitives handed to the fixed-function
// clipper and SF (gpu3d_gen6_setup.cpp). There is no GS, clip or SF thread.
#include <cstdio>

#include "gpu3d_gen6.h"

namespace vorn_i915sim {

namespace {

// Keeps unit commands as raw words and state pointers as offsets, so the batch may send them in
// any order, and decodes what they hold only at the draw. command_gen6 returns true for whatever
// it has dealt with, including commands it rejects or ignores, and false to let command() decode
// the rest. draw_gen6 first checks that the state it depends on was sent and is within limits.
// Then, instance by instance, it fetches vertices, runs the VS threads over them and passes
// primitives to primitive_gen6. A failure ends the draw, but instances already passed on stay
// drawn.
uint32_t get(intel_field f, const uint32_t *w) { return intel_get(f, w); }
uint32_t address(intel_field f, const uint32_t *w) { return w[f.word] & intel_field_bits(f); }

}  // namespace

bool Gpu3d::command_gen6(const uint32_t *w, size_t len) {
  State &st = *s;
  // Made on first use; draw_gen6 does the same, so either may come first.
  if (!g6)
    g6 = std::make_unique<Gen6>();
  Gen6 &g = *g6;
  // A command that fails this still returns true from the function: false would send it to the
  // switch in command(), which reads some of the same opcodes with the older layouts.
  auto fits = [&](uint32_t least) {
    if (len >= least)
      return true;
    problem("3D command 0x%08x has %zu words, its layout %u", w[0], len, least);
    return false;
  };
  switch (gen4_opcode(w[0])) {
  case OP_CMD_STATE_BASE_ADDRESS: {
    using P = PKT_STATE_BASE_ADDRESS_GEN6;
    if (!fits(P::least))
      return true;
    auto base = [&](intel_field a, intel_field modify, uint64_t *to, uint32_t bit) {
      if (get(modify, w)) {
        *to = address(a, w);
        st.bases |= bit;
      }
    };
    base(P::general_base_address, P::general_base_modify, &st.general_base, kGeneralBase);
    base(P::surface_base_address, P::surface_base_modify, &st.surface_base, kSurfaceBase);
    // This is the base state() adds to indirect state offsets on generation 6.
    base(P::dynamic_base_address, P::dynamic_base_modify, &st.dynamic_base, kDynamicBase);
    base(P::indirect_base_address, P::indirect_base_modify, &st.indirect_base, kIndirectBase);
    base(P::instruction_base_address, P::instruction_base_modify, &st.instruction_base, kInstructionBase);
    return true;
  }
  case OP_CMD_3DSTATE_BINDING_TABLE_POINTERS: {
    using P = PKT_3DSTATE_BINDING_TABLE_POINTERS_GEN6;
    if (!fits(P::least))
      return true;
    // Only a flagged table is replaced, so a command that changes the PS's table leaves the VS's
    // as it was.
    if (get(P::vs_changed, w))
      st.vs_bt = {true, address(P::vs_binding_table, w)};
    if (get(P::ps_changed, w))
      st.wm_bt = {true, address(P::ps_binding_table, w)};
    return true;
  }
  // The five unit commands are checked against most, not least, because keep() always copies that
  // many words and would read past a shorter command.
  case OP_CMD_3DSTATE_VS_STATE:
    if (fits(PKT_3DSTATE_VS::most))
      g.vs.keep(w);
    return true;
  case OP_CMD_3DSTATE_GS_STATE:
    if (fits(PKT_3DSTATE_GS::most))
      g.gs.keep(w);
    return true;
  case OP_CMD_3DSTATE_CLIP_STATE:
    if (fits(PKT_3DSTATE_CLIP::most))
      g.clip.keep(w);
    return true;
  case OP_CMD_3DSTATE_SF_STATE:
    if (fits(PKT_3DSTATE_SF::most))
      g.sf.keep(w);
    return true;
  case OP_CMD_3DSTATE_WM_STATE:
    if (fits(PKT_3DSTATE_WM::most))
      g.wm.keep(w);
    return true;
  case OP_CMD_3DSTATE_CONSTANT_VS_STATE:
  case OP_CMD_3DSTATE_CONSTANT_GS_STATE:
  case OP_CMD_3DSTATE_CONSTANT_PS_STATE: {
    using P = PKT_3DSTATE_CONSTANT_VS;  // the three share their layout
    if (!fits(P::least))
      return true;
    // Starts from an empty Push, so a command with buffer 0 invalid wipes the earlier address and
    // length, yet still counts as given for the draw's check.
    Gen6::Push push;
    push.given = true;
    push.valid = get(P::buffer0_valid, w);
    if (push.valid) {
      push.address = address(P::buffer0_address, w);
      // The length field is one less than the count: 0 reads one register.
      push.regs = get(P::buffer0_read_length, w) + 1;
    }
    // Buffers 1-3 are never used: a pointer in their words is listed.
    for (size_t i = 2; i < len; i++)
      if (w[i])
        problem("3DSTATE_CONSTANT: push buffers past the first are not modelled");
    // The VS and PS constants are stored even when extra buffers were listed above. For the GS, a
    // command that only switches its constants off is accepted.
    const uint32_t op = gen4_opcode(w[0]);
    if (op == OP_CMD_3DSTATE_CONSTANT_VS_STATE)
      g.vs_push = push;
    else if (op == OP_CMD_3DSTATE_CONSTANT_PS_STATE)
      g.ps_push = push;
    else if (push.valid)
      problem("3DSTATE_CONSTANT_GS: GS constants without a GS are not modelled");
    return true;
  }
  case OP_CMD_3DSTATE_VIEWPORT_STATE_POINTERS: {
    using P = PKT_3DSTATE_VIEWPORT_STATE_POINTERS;
    if (!fits(P::least))
      return true;
    // Pointers without their changed bit keep the earlier offset, and a given flag is not taken
    // back once set. The same pattern holds for the blend, depth-stencil and colour-calculator
    // pointers below.
    if (get(P::clip_changed, w))
      g.clip_viewport = address(P::clip_viewport, w), g.clip_viewport_given = true;
    if (get(P::sf_changed, w))
      g.sf_viewport = address(P::sf_viewport, w), g.sf_viewport_given = true;
    if (get(P::cc_changed, w))
      g.cc_viewport = address(P::cc_viewport, w), g.cc_viewport_given = true;
    return true;
  }
  case OP_CMD_3DSTATE_CC_STATE_POINTERS: {
    using P = PKT_3DSTATE_CC_STATE_POINTERS;
    if (!fits(P::least))
      return true;
    if (get(P::blend_state_valid, w))
      g.blend = address(P::blend_state, w), g.blend_valid = true;
    if (get(P::depth_stencil_state_valid, w))
      g.depth_stencil = address(P::depth_stencil_state, w), g.depth_stencil_valid = true;
    if (get(P::color_calc_state_valid, w))
      g.color_calc = address(P::color_calc_state, w), g.color_calc_valid = true;
    return true;
  }
  case OP_CMD_3DSTATE_SAMPLER_STATE_POINTERS: {
    using P = PKT_3DSTATE_SAMPLER_STATE_POINTERS;
    // Only the PS's sampler pointer is taken from this command.
    if (fits(P::least) && get(P::ps_changed, w))
      g.ps_samplers = address(P::ps_samplers, w), g.ps_samplers_given = true;
    return true;
  }
  case OP_CMD_3DSTATE_SCISSOR_STATE_POINTERS:
    if (fits(PKT_3DSTATE_SCISSOR_STATE_POINTERS::least)) {
      // This command has no changed bit, so it always replaces the scissor pointer.
      g.scissor = address(PKT_3DSTATE_SCISSOR_STATE_POINTERS::scissor_rect, w);
      g.scissor_set = true;
    }
    return true;
  case OP_CMD_3DSTATE_URB: {
    using P = PKT_3DSTATE_URB;
    if (!fits(P::least))
      return true;
    g.urb = true;
    g.vs_entries = get(P::vs_entries, w);
    // The size field counts 128-byte units less one: 0 gives 128 bytes, 1 gives 256. The limits on
    // entries and size are checked at the draw, not here.
    g.vs_entry_bytes = (get(P::vs_entry_size, w) + 1) * 128;
    if (get(P::gs_entries, w))
      problem("3DSTATE_URB: GS entries without a GS are not modelled");
    return true;
  }
  case OP_CMD_3DSTATE_MULTISAMPLE: {
    using P = PKT_3DSTATE_MULTISAMPLE;
    if (!fits(P::least))
      return true;
    // Marked as given even when the setting is listed as not modelled, so a later draw goes ahead
    // with one centre sample.
    g.multisample_given = true;
    if (get(P::number_of_samples, w) || get(P::pixel_location_corner, w))
      problem("3DSTATE_MULTISAMPLE: only one sample at the pixel centre is modelled");
    return true;
  }
  case OP_CMD_3DSTATE_SAMPLE_MASK:
    if (fits(PKT_3DSTATE_SAMPLE_MASK::least))
      g.sample_mask = get(PKT_3DSTATE_SAMPLE_MASK::sample_mask, w), g.sample_mask_given = true;
    return true;
  case OP_CMD_3DSTATE_GS_SVB_INDEX:  // stream output is never enabled
  case OP_CMD_3DSTATE_CLEAR_PARAMS:  // no hierarchical depth
    return true;
  case OP_CMD_PIPE_CONTROL: {
    using P = PKT_PIPE_CONTROL;
    if (!fits(P::least))
      return true;
    // The operation, destination and immediate are read from other fields than in the version in
    // command(), though the depth count and timestamp are the same shared counters.
    const uint32_t post = get(P::post_sync_op_gen6, w);
    if (post == PIPE_CONTROL_NO_WRITE)
      return true;
    uint64_t value = 0;
    // The immediate is one word further on than in the older layout. Word 4 is read only if the
    // command has it; otherwise the high half is 0 and isn't written.
    if (post == PIPE_CONTROL_WRITE_QWORD)
      value = w[3] | (len > 4 ? uint64_t(w[4]) << 32 : 0);
    else if (post == PIPE_CONTROL_WRITE_DEPTH_COUNT)
      value = st.depth_count;
    else
      value = ++st.timestamp;
    const uint32_t dest = address(P::dest_address_gen6, w);
    // The range asked for matches the bytes written. With a four-word command, a destination in
    // the last four bytes of an object is accepted, and the dword after the destination keeps its
    // contents.
    GpuSpan m = span(dest, post == PIPE_CONTROL_WRITE_QWORD && len <= 4 ? 4 : 8);
    if (!m.cpu) {
      problem("PIPE_CONTROL writes 0x%08x, outside the batch's objects", dest);
      return true;
    }
    // A four-word command carries the low dword of an immediate write.
    std::memcpy(m.cpu, &value, post == PIPE_CONTROL_WRITE_QWORD && len <= 4 ? 4 : 8);
    return true;
  }
  // Caught here because returning false would let command() decode them into state as if they
  // belonged to this generation.
  case OP_CMD_3DSTATE_PIPELINED_POINTERS:
  case OP_CMD_CONSTANT_BUFFER:
  case OP_CMD_URB_FENCE:
  case OP_CMD_CS_URB_STATE:
  case OP_CMD_3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP:
    problem("3D command 0x%08x of generations 4 and 5 on generation 6", w[0]);
    return true;
  default: return false;
  }
}

void Gpu3d::draw_gen6(const uint32_t *w) {
  using P = PKT_3DPRIMITIVE;
  State &st = *s;
  if (!g6)
    g6 = std::make_unique<Gen6>();
  Gen6 &g = *g6;
  if (st.media) {
    problem("3DPRIMITIVE with the media pipeline selected");
    return;
  }
  // The stored words are zero until a command arrives, which would read as a real setting, so each
  // unit must have been sent, even one that is to be disabled.
  if (!g.vs.set || !g.gs.set || !g.clip.set || !g.sf.set || !g.wm.set || !g.urb) {
    problem("3DPRIMITIVE before the unit commands and 3DSTATE_URB");
    return;
  }
  // What every draw reads: the pipeline, the state the bases address, the
  // units' constants and the rasteriser's samples.
  if (!given(st.pipeline_selected, "3DPRIMITIVE", "PIPELINE_SELECT") ||
      !given((st.bases & (kSurfaceBase | kDynamicBase | kInstructionBase)) ==
                 (kSurfaceBase | kDynamicBase | kInstructionBase),
             "3DPRIMITIVE", "STATE_BASE_ADDRESS with the surface, dynamic and instruction bases") ||
      !given(g.vs_push.given, "the VS's push constants", "3DSTATE_CONSTANT_VS") ||
      !given(g.ps_push.given, "the PS's push constants", "3DSTATE_CONSTANT_PS") ||
      !given(g.multisample_given, "the rasteriser's samples", "3DSTATE_MULTISAMPLE") ||
      !given(g.sample_mask_given, "the rasteriser's sample mask", "3DSTATE_SAMPLE_MASK"))
    return;
  // The GS command is required above, but it has to leave the GS off.
  if (get(PKT_3DSTATE_GS::gs_enable, g.gs.w)) {
    problem("3DSTATE_GS: the GS thread on generation 6 is not modelled");
    return;
  }
  using VS = PKT_3DSTATE_VS;
  const uint32_t *vs = g.vs.w;
  // Gathers what run_vs_threads needs from 3DSTATE_VS and the separate push-constant command. With
  // buffer 0 invalid the constant length is 0, so no registers are taken from push_address.
  ThreadUnit t;
  t.kernel = address(VS::kernel_start, vs);
  t.grf_start = get(VS::dispatch_grf_start_reg, vs);
  t.urb_length = get(VS::urb_entry_read_length, vs);
  t.urb_offset = get(VS::urb_entry_read_offset, vs);
  t.push = true;
  t.push_address = g.vs_push.address;
  t.const_length = g.vs_push.valid ? g.vs_push.regs : 0;
  if (!get(VS::vs_enable, vs)) {
    problem("3DSTATE_VS: the VS unit is disabled: vertices pass through unshaded");
    return;
  }
  // The VS's entries, at least 24 and in fours, within the chip's URB;
  // each unit within the chip's threads.
  const uint64_t urb_bytes = (gt2() ? 64 : 32) * 1024;
  if (g.vs_entries < 24 || g.vs_entries % 4 || uint64_t(g.vs_entries) * g.vs_entry_bytes > urb_bytes) {
    problem("3DSTATE_URB: %u VS entries of %u bytes in a %llu-byte URB", g.vs_entries, g.vs_entry_bytes,
            static_cast<unsigned long long>(urb_bytes));
    return;
  }
  // The thread fields hold the count less one, so a field of 23 means 24 threads, the smaller
  // chip's limit for the VS.
  const unsigned vs_threads = get(VS::max_threads, vs) + 1, wm_threads = get(PKT_3DSTATE_WM::max_threads, g.wm.w) + 1;
  if (vs_threads > (gt2() ? 60u : 24u) || wm_threads > (gt2() ? 80u : 40u)) {
    problem("%u VS and %u WM threads, more than the chip runs", vs_threads, wm_threads);
    return;
  }

  const uint32_t count = get(P::vertex_count, w), instances = get(P::instance_count, w);
  const uint32_t topology = get(P::topology, w);
  // An empty draw ends quietly, but only after the checks above, so missing state is still listed
  // for it.
  if (count == 0 || instances == 0)
    return;
  // The clipper and the SF each take a provoking vertex by their own
  // selects: the clipper's for the primitives it cuts, the SF's for the
  // flat attributes of the ones it sets up as they came.
  using CLIP = PKT_3DSTATE_CLIP;
  using SF = PKT_3DSTATE_SF;
  const uint32_t *clip = g.clip.w, *sf = g.sf.w;
  // The selects go in the order strip, line, fan. Checking them here lets the code below use them
  // as vertex indices.
  if (!provoking_defined(get(CLIP::tristrip_provoking_vertex, clip), get(CLIP::linestrip_provoking_vertex, clip),
                         get(CLIP::trifan_provoking_vertex, clip))) {
    problem("3DSTATE_CLIP: a provoking-vertex select names no vertex of its primitive");
    return;
  }
  if (!provoking_defined(get(SF::tristrip_provoking_vertex, sf), get(SF::linestrip_provoking_vertex, sf),
                         get(SF::trifan_provoking_vertex, sf))) {
    problem("3DSTATE_SF: a provoking-vertex select names no vertex of its primitive");
    return;
  }
  const int strip_pv = int(get(CLIP::tristrip_provoking_vertex, clip));
  const int fan_pv = int(get(CLIP::trifan_provoking_vertex, clip));
  const int line_pv = int(get(CLIP::linestrip_provoking_vertex, clip));
  const int sf_strip_pv = int(get(SF::tristrip_provoking_vertex, sf));
  const int sf_fan_pv = int(get(SF::trifan_provoking_vertex, sf));
  const int sf_line_pv = int(get(SF::linestrip_provoking_vertex, sf));
  // The SF's provoking vertex of a primitive of the topology (a polygon's
  // is its first).
  auto sf_provoking = [&](uint32_t topo) {
    // Topologies outside the triangle, fan and line groups, points included, take vertex 0.
    switch (topo) {
    case kTriList:
    case kTriStrip:
    case kTriStripReversed: return sf_strip_pv;
    case kTriFan: return sf_fan_pv;
    case kLineList:
    case kLineStrip:
    case kLineLoop: return sf_line_pv;
    default: return 0;
    }
  };
  for (uint32_t inst = 0; inst < instances; inst++) {
    // Fresh vectors per instance, so no vertices carry over from the one before.
    std::vector<Vue> inputs, outputs;
    if (!fetch_vertices(w, inst, inputs))
      return;
    if (!run_vs_threads(t, inputs, outputs))
      return;
    // Each element of a VUE is 16 bytes, so a 128-byte entry holds eight and a ninth is refused.
    // The whole instance is checked before any of its primitives is drawn.
    for (const Vue &v : outputs)
      if (v.size() * 16 > g.vs_entry_bytes) {
        problem("a VS thread wrote %zu bytes of a %u-byte URB entry", v.size() * 16, g.vs_entry_bytes);
        return;
      }
    // Without a GS the clipper takes quads as two triangles sharing the
    // quad's provoking vertex, the last (the first under the first-vertex
    // fan select), their shared diagonal no edge of the quad.
    if (topology == kQuadList || topology == kQuadStrip) {
      // A list moves on by four vertices, a strip by two as neighbours share an edge. Vertices
      // that don't complete a quad are dropped: ten in a list make two quads, at 0 and 4; six in a
      // strip also make two, at 0 and 2.
      const uint32_t step = topology == kQuadList ? 4 : 2;
      for (uint32_t k = 0; k + 3 < count; k += step) {
        const Vue *q[4] = {&outputs[k], &outputs[k + 1], &outputs[k + 2], &outputs[k + 3]};
        // Picked before the strip's swap below, while q[3] is still the last vertex in stream
        // order; after the swap it would be the third.
        const Vue *pv = fan_pv == 1 ? q[0] : q[3], *sf_pv = sf_fan_pv == 1 ? q[0] : q[3];
        if (topology == kQuadStrip)
          std::swap(q[2], q[3]);  // a strip's quad is 0 1 3 2
        // Both triangles hold the diagonal q[0] to q[2]. Bit 0 of the edge mask is the first edge,
        // bit 1 the middle and bit 2 the last. The first triangle's diagonal is its last edge,
        // hence 3; the second's is its first, hence 6.
        const Vue *a[3] = {q[0], q[1], q[2]}, *b[3] = {q[0], q[2], q[3]};
        primitive_gen6(a, 3, pv, sf_pv, 3);
        primitive_gen6(b, 3, pv, sf_pv, 6);
      }
      continue;
    }
    // The callback widens assemble's two polygon bits to a three-edge mask: bit 0 stays, the
    // middle edge is always set and bit 1 moves to bit 2. So 1 becomes 3, 2 becomes 6, 3 becomes 7
    // and 0 leaves just the middle edge.
    const bool known = assemble(topology, outputs, strip_pv, fan_pv, line_pv,
                                [&](const Vue **v, int vertices, uint32_t topo, int pv, uint32_t polygon_edges) {
                                  // A polygon's triangle keeps its middle edge;
                                  // its first and last are the polygon's at its ends.
                                  const uint32_t edges = (polygon_edges & 1) | 2 | (polygon_edges & 2) << 1;
                                  // Both provoking indices are capped at the primitive's last
                                  // vertex, so index 2 on a two-vertex line picks v[1] and doesn't
                                  // read past the array.
                                  primitive_gen6(v, vertices, v[std::min(pv, vertices - 1)],
                                                 v[std::min(sf_provoking(topo), vertices - 1)], edges);
                                });
    // The topology is the same for all instances, so the remaining ones are not tried.
    if (!known)
      return;
  }
}

}  // namespace vorn_i915sim

// Commands that belong to no single programmable unit: invariant state,
// base addresses, binding-table pointers, the depth buffer, stipples, the
// drawing rectangle and the pipelined unit-state pointers.
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_regions.h"

namespace {

constexpr uint32_t DOMAIN_RENDER = 0x2;
constexpr uint32_t DOMAIN_SAMPLER = 0x4;
constexpr uint32_t DOMAIN_INSTRUCTION = 0x10;

// Depth surface types.
constexpr uint32_t SURFACE_2D = 1;
constexpr uint32_t SURFACE_NULL = 7;

intel_batch *batch_of(brw_context_record *brw) { return brw->intel.batch; }

// Writes a fixed command unless it matches the copy last written.
void emit_if_changed(brw_context_record *brw, const uint32_t *words, uint32_t count) {
  // The length is passed in bytes, so the 33-word stipple pattern counts as 132.
  brw_emit_if_changed(brw, words, count * 4);
}

// A unit-state pointer: the bo's address plus `delta`, or 0 without a bo.
void emit_unit_pointer(intel_batch *batch, drm_intel_bo *bo, uint32_t delta) {
  // The zero keeps the pointer's place in the packet. Leaving the word out would shift the later
  // pointers and fall short of the length given to intel_batch_begin.
  if (bo)
    intel_batch_emit_reloc(batch, bo, DOMAIN_INSTRUCTION, 0, delta);
  else
    intel_batch_emit(batch, 0);
}

const gl_framebuffer_record *draw_fb(const brw_context_record *brw) { return brw->intel.ctx.DrawBuffer; }

}  // namespace

// Sends state that does not follow GL state, so its atom listens for a new context alone. The
// pipeline select and vertex fetch statistics opcodes come from the context instead of a fixed
// packet type.
void brw_emit_invariant_state(brw_context_record *brw) {
  intel_batch *batch = batch_of(brw);
  const uint32_t gen = brw->intel.gen;
  // The 3D pipeline is pipeline 0.
  intel_batch_emit_group(batch, {gen4_cmd(uint16_t(brw->pipeline_select_cmd), 1)}, false);
  if (gen < 6) {
    intel_batch_emit_group(batch, {intel_header<PKT_3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP>(), 0}, false);
  } else {
    using svb = PKT_3DSTATE_GS_SVB_INDEX;
    // Two packets share this group: three words of multisample state, then two of sample mask. The
    // mask of 1 enables sample 0 alone.
    intel_batch_emit_group(batch,
                           {intel_header<PKT_3DSTATE_MULTISAMPLE>(), 0, 0, intel_header<PKT_3DSTATE_SAMPLE_MASK>(),
                            intel_pack(PKT_3DSTATE_SAMPLE_MASK::sample_mask, 1)},
                           false);
    // Each of the four indices, 0 to 3, needs a packet of its own, as a packet names just one
    // index.
    for (uint32_t i = 0; i < 4; i++)
      intel_batch_emit_group(batch, {intel_header<svb>(), intel_pack(svb::index, i), 0, 0xffffffffu}, false);
  }
  intel_batch_emit_group(batch, {intel_header<PKT_STATE_SIP>(), 0}, false);
  // This command is a single word, so the enable bit is merged into the header itself. It is
  // written as 0 when statistics are off, which also clears an earlier setting.
  intel_batch_emit_group(batch,
                         {gen4_cmd(brw->vf_statistics_cmd, 1) | intel_pack(PKT_3DSTATE_VF_STATISTICS::statistics_enable,
                                                                           (INTEL_DEBUG & DEBUG_STATS) ? 1 : 0)},
                         false);
}

// Binding table offsets are taken relative to the surface state base set here. The base is the
// batch's own bo, so the packet has to be sent again for each new batch, which is why the atom
// listens for BRW_NEW_BATCH.
void brw_emit_state_base_address(brw_context_record *brw) {
  intel_batch *batch = batch_of(brw);
  const uint32_t gen = brw->intel.gen;
  // Every base and bound is address 0 with its modify bit, except the
  // surface state base: surface states live in the batch.
  const uint32_t length = gen == 4   ? PKT_STATE_BASE_ADDRESS::most
                          : gen == 5 ? PKT_STATE_BASE_ADDRESS_GEN5::most
                                     : PKT_STATE_BASE_ADDRESS_GEN6::most;
  // Every word of the command has its modify bit at the same place.
  constexpr uint32_t modify = intel_flag(PKT_STATE_BASE_ADDRESS::general_base_modify);
  // The loop below writes the same constant into each remaining word, whether base or bound. This
  // check stops the build if the first and last kinds of field ever disagree about the bit.
  static_assert(modify == intel_flag(PKT_STATE_BASE_ADDRESS_GEN6::instruction_bound_modify));
  intel_batch_begin(batch, length, false);
  intel_batch_emit(batch, intel_header<PKT_STATE_BASE_ADDRESS>(length));
  intel_batch_emit(batch, modify);
  // The modify bit travels as the relocation delta, so it is still set in the word once the batch
  // address is filled in.
  intel_batch_emit_reloc(batch, batch->bo, DOMAIN_SAMPLER, 0, modify);
  // The header, the general base and the surface base are words 0 to 2, so starting at 3 brings
  // the total to exactly the length announced to intel_batch_begin.
  for (uint32_t i = 3; i < length; i++)
    intel_batch_emit(batch, modify);
  intel_batch_advance(batch);
}

static void brw_emit_binding_table_pointers(brw_context_record *brw) {
  using btp = PKT_3DSTATE_BINDING_TABLE_POINTERS;
  // The packet has one slot per stage in pipeline order: VS, GS, clip, SF, WM. Only the first and
  // last have tables here, and the three between are sent as 0.
  intel_batch_emit_group(batch_of(brw),
                         {intel_header<btp>(), intel_pack_address(btp::vs_binding_table, brw->vs_binding_table_offset),
                          0, 0, 0, intel_pack_address(btp::wm_binding_table, brw->wm_binding_table_offset)},
                         false);
}

static void brw_emit_binding_table_pointers_gen6(brw_context_record *brw) {
  using btp = PKT_3DSTATE_BINDING_TABLE_POINTERS_GEN6;
  // This form has three slots, each with a changed flag in the header. The GS flag is set although
  // its table is 0, so that the zero replaces whatever pointer was there before.
  intel_batch_emit_group(
      batch_of(brw),
      {intel_header<btp>() | intel_flag(btp::vs_changed) | intel_flag(btp::gs_changed) | intel_flag(btp::ps_changed),
       intel_pack_address(btp::vs_binding_table, brw->vs_binding_table_offset), 0,
       intel_pack_address(btp::ps_binding_table, brw->wm_binding_table_offset)},
      false);
}

static void brw_prepare_depthbuffer(brw_context_record *brw) {
  // Runs as the prepare step, so the depth bo is on the validated list before brw_emit_depthbuffer
  // writes a relocation to it. Without a depth region there is nothing to add.
  if (brw->depth_region)
    brw_add_validated_bo(brw, brw->depth_region->bo);
}

void brw_emit_depthbuffer(brw_context_record *brw) {
  intel_batch *batch = batch_of(brw);
  const uint32_t gen = brw->intel.gen;
  // The packet grew over time: 5 words on the first generation 4 parts, 6 on G4x and generation 5,
  // 7 on generation 6. Both branches below pad with zeros up to this length.
  const uint32_t length = gen >= 6 ? 7 : (gen == 5 || brw->intel.is_g4x) ? 6 : 5;
  const intel_region_record *region = brw->depth_region;
  using db = PKT_3DSTATE_DEPTH_BUFFER;
  if (!region) {
    intel_batch_begin(batch, length, false);
    intel_batch_emit(batch, intel_header<db>(length));
    // Without a depth region a null surface is still sent, as the hardware would otherwise go on
    // using the depth buffer of an earlier packet.
    intel_batch_emit(batch, intel_pack(db::surface_type, SURFACE_NULL) | intel_pack(db::format, 1));
    for (uint32_t i = 2; i < length; i++)
      intel_batch_emit(batch, 0);
    intel_batch_advance(batch);
  } else {
    // The format is settled before intel_batch_begin, so the return for any other pixel size
    // leaves no half-written packet. That return also skips the clear parameters at the end.
    uint32_t format;
    if (region->cpp == 2)
      format = 5;  // D16_UNORM
    else if (region->cpp == 4)
      format = 2;  // D24_UNORM_S8_UINT
    else
      return;
    intel_batch_begin(batch, length, false);
    intel_batch_emit(batch, intel_header<db>(length));
    // The pitch is held in pixels and converted to bytes less one: 1024 pixels of 4 bytes give
    // 4095.
    intel_batch_emit(batch, intel_pack(db::surface_type, SURFACE_2D) | intel_pack(db::tiled, region->tiling != 0) |
                                intel_flag(db::tile_walk_y) | intel_pack(db::format, format) |
                                intel_pack(db::pitch, region->pitch * region->cpp - 1));
    // The render domain is named for both reading and writing, because depth testing reads the
    // buffer and depth writes modify it.
    intel_batch_emit_reloc(batch, region->bo, DOMAIN_RENDER, DOMAIN_RENDER, 0);
    // Height and width are also stored less one, so a 640 by 480 region is sent as 639 and 479.
    intel_batch_emit(batch, intel_pack(db::height, region->height - 1) | intel_pack(db::width, region->width - 1));
    for (uint32_t i = 4; i < length; i++)
      intel_batch_emit(batch, 0);
    intel_batch_advance(batch);
  }
  // On generation 6 the clear parameters follow the depth packet for a null surface as well as a
  // real one.
  if (gen >= 6)
    intel_batch_emit_group(batch, {intel_header<PKT_3DSTATE_CLEAR_PARAMS>(), 0}, false);
}

void brw_emit_polygon_stipple(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  // Nothing is sent while stippling is off. Turning it on raises _NEW_POLYGON, which runs this
  // atom again and sends the current pattern.
  if (!ctx->Polygon.StippleFlag)
    return;
  uint32_t words[33] = {intel_header<PKT_3DSTATE_POLY_STIPPLE_PATTERN>()};
  // Framebuffer name 0 is the window system's. For it row 0 of the GL pattern goes to the last
  // word and row 31 to the first; a user framebuffer keeps the GL order.
  const bool user_fb = draw_fb(brw) && draw_fb(brw)->Name != 0;
  // Window-system drawing is flipped vertically.
  for (unsigned i = 0; i < 32; i++)
    words[1 + i] = ctx->PolygonStipple[user_fb ? i : 31 - i];
  emit_if_changed(brw, words, 33);
}

void brw_emit_polygon_stipple_offset(brw_context_record *brw) {
  if (!brw->intel.ctx.Polygon.StippleFlag)
    return;
  const gl_framebuffer_record *fb = draw_fb(brw);
  // The flipped pattern has to stay anchored to the bottom edge of the window, so the offset is
  // the negated height modulo 32. A height of 600 leaves 24 over, giving an offset of 8; a height
  // of 640 gives 0. The unsigned subtraction wraps, which does not disturb the low five bits. User
  // framebuffers need no shift.
  const uint32_t y = fb && fb->Name == 0 ? (0u - fb->Height) & 31 : 0;
  const uint32_t words[2] = {intel_header<PKT_3DSTATE_POLY_STIPPLE_OFFSET>(),
                             intel_pack(PKT_3DSTATE_POLY_STIPPLE_OFFSET::y_offset, y)};
  emit_if_changed(brw, words, 2);
}

void brw_emit_line_stipple(brw_context_record *brw) {
  const gl_line_state &line = brw->intel.ctx.Line;
  if (!line.StippleFlag)
    return;
  // The GL clamps the factor to 1..256.
  const int32_t factor = line.StippleFactor < 1 ? 1 : line.StippleFactor;
  // The inverse is fixed point with 13 fraction bits, truncated: factor 1 gives 8192, factor 2
  // gives 4096 and factor 3 gives 2730.
  const uint32_t inverse = uint32_t(1.0f / float(factor) * 8192.0f);
  using ls = PKT_3DSTATE_LINE_STIPPLE;
  const uint32_t words[3] = {
      intel_header<ls>(), intel_pack(ls::pattern, line.StipplePattern),
      intel_pack(ls::inverse_repeat_count, inverse) | intel_pack(ls::repeat_count, uint32_t(factor))};
  emit_if_changed(brw, words, 3);
}

static void brw_emit_aa_line_parameters(brw_context_record *brw) {
  // aa_line_params_cmd serves only as a sign that the hardware has this packet; the header itself
  // comes from the packet type.
  if (!brw->intel.ctx.Line.SmoothFlag || !brw->aa_line_params_cmd)
    return;
  const uint32_t words[3] = {intel_header<PKT_3DSTATE_AA_LINE_PARAMETERS>(), 0, 0};
  emit_if_changed(brw, words, 3);
}

void brw_emit_drawing_rectangle(brw_context_record *brw) {
  const gl_framebuffer_record *fb = draw_fb(brw);
  const uint32_t w = fb ? fb->Width : 0, h = fb ? fb->Height : 0;
  using rect = PKT_3DSTATE_DRAWING_RECTANGLE;
  // The maximum corner is inclusive, so an 800 by 600 framebuffer is sent as 799 and 599. The
  // words around it, the minimum corner and the origin, are zero.
  intel_batch_emit_group(batch_of(brw),
                         {intel_header<rect>(), 0, intel_pack(rect::max_x, w - 1) | intel_pack(rect::max_y, h - 1), 0},
                         false);
}

static void brw_prepare_pipelined_pointers(brw_context_record *brw) {
  // A unit without a bo is skipped here, just as emit_unit_pointer writes 0 for it instead of a
  // relocation.
  for (drm_intel_bo *bo : {brw->vs_unit_bo, brw->gs_unit_bo, brw->clip_unit_bo, brw->sf_unit_bo, brw->wm_unit_bo})
    if (bo)
      brw_add_validated_bo(brw, bo);
}

void brw_emit_pipelined_pointers(brw_context_record *brw) {
  intel_batch *batch = batch_of(brw);
  using psp = PKT_3DSTATE_PIPELINED_POINTERS;
  // Generation 5 gets a flush before the pointers change; the other generations go straight to the
  // packet.
  if (brw->intel.gen == 5)
    intel_batch_emit_group(batch, {MI_FLUSH}, false);
  intel_batch_begin(batch, psp::most, false);
  intel_batch_emit(batch, intel_header<psp>());
  emit_unit_pointer(batch, brw->vs_unit_bo, 0);
  // The test is on the program and not on the unit bo, because brw_upload_gs_unit builds unit
  // state even when no thread runs. With no program the word is 0, so the enable bit is absent
  // too.
  emit_unit_pointer(batch, brw->gs_program_bo ? brw->gs_unit_bo : nullptr, intel_flag(psp::gs_enable));
  emit_unit_pointer(batch, brw->clip_unit_bo, intel_flag(psp::clip_enable));
  emit_unit_pointer(batch, brw->sf_unit_bo, 0);
  emit_unit_pointer(batch, brw->wm_unit_bo, 0);
  // The colour calculator state sits at an offset within its bo, so the delta carries that offset
  // where the other units carry 0 or an enable bit.
  emit_unit_pointer(batch, brw->cc_unit_bo, brw->cc_unit_offset);
  intel_batch_advance(batch);
  brw->brw_dirty |= BRW_NEW_PSP;
  // The URB fence and the constant URB state are sent again right after every pointer packet, in
  // this order. Anything placed between them would break up a sequence the hardware expects whole.
  brw_emit_urb_fence(brw);
  brw_upload_cs_urb_state(brw);
}

// The bit glBufferData raises when it replaces a data store.
constexpr uint32_t NEW_BUFFER_DATA = 0x40000000;

const brw_state_atom brw_invariant_state = {.brw_mask = BRW_NEW_CONTEXT, .emit = brw_emit_invariant_state};
const brw_state_atom brw_state_base_address = {.brw_mask = BRW_NEW_BATCH, .emit = brw_emit_state_base_address};
const brw_state_atom brw_binding_table_pointers = {
    .brw_mask = BRW_NEW_BINDING_TABLE | BRW_NEW_BATCH,
    .emit = brw_emit_binding_table_pointers,
};
const brw_state_atom brw_depthbuffer = {
    .brw_mask = BRW_NEW_BATCH | BRW_NEW_DEPTH_BUFFER,
    .prepare = brw_prepare_depthbuffer,
    .emit = brw_emit_depthbuffer,
};
// The packets are sent only while stippling is on, and the pattern's rows
// and offset depend on the framebuffer drawn to.
const brw_state_atom brw_polygon_stipple = {
    .core_mask = _NEW_POLYGON | _NEW_POLYGONSTIPPLE | _NEW_BUFFERS,
    .brw_mask = BRW_NEW_CONTEXT,
    .emit = brw_emit_polygon_stipple,
};
// The offset is derived from the framebuffer's height, so _NEW_BUFFERS has to stay in the mask;
// without it a resized window would keep the old anchor.
const brw_state_atom brw_polygon_stipple_offset = {
    .core_mask = _NEW_POLYGON | _NEW_POLYGONSTIPPLE | _NEW_BUFFERS | NEW_BUFFER_DATA,
    .brw_mask = BRW_NEW_CONTEXT,
    .emit = brw_emit_polygon_stipple_offset,
};
const brw_state_atom brw_line_stipple = {
    .core_mask = _NEW_LINE,
    .brw_mask = BRW_NEW_CONTEXT,
    .emit = brw_emit_line_stipple,
};
const brw_state_atom brw_aa_line_parameters = {
    .core_mask = _NEW_LINE,
    .brw_mask = BRW_NEW_CONTEXT,
    .emit = brw_emit_aa_line_parameters,
};
// CACHE_NEW_GS_PROG is listed beside the unit flags because the GS pointer depends on whether a
// program exists. BRW_NEW_BATCH is needed as the relocations belong to the batch they were written
// into.
const brw_state_atom brw_psp_urb_cbs = {
    .brw_mask = BRW_NEW_URB_FENCE | BRW_NEW_BATCH,
    .cache_mask = CACHE_NEW_CC_UNIT | CACHE_NEW_WM_UNIT | CACHE_NEW_SF_UNIT | CACHE_NEW_VS_UNIT | CACHE_NEW_GS_UNIT |
                  CACHE_NEW_GS_PROG | CACHE_NEW_CLIP_UNIT,
    .prepare = brw_prepare_pipelined_pointers,
    .emit = brw_emit_pipelined_pointers,
};
const brw_state_atom brw_drawing_rect = {
    .core_mask = _NEW_BUFFERS,
    .brw_mask = BRW_NEW_CONTEXT,
    .emit = brw_emit_drawing_rectangle,
};
const brw_state_atom brw_gen6_binding_table_pointers = {
    .brw_mask = BRW_NEW_BINDING_TABLE | BRW_NEW_BATCH,
    .emit = brw_emit_binding_table_pointers_gen6,
};

// Generation 6's SF unit command: set-up, rasterisation rules and the
// attribute swizzles from the VS outputs to the fragment inputs.
#include <bit>
#include <algorithm>
#include <iterator>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"
#include "dri/hx40/brw_vs.h"
#include "dri/hx40/brw_wm.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"
#include "main/light.h"
#include "main/points.h"

namespace {

using sf = PKT_3DSTATE_SF;

// Back-face colour select of a swizzle entry: read the next attribute for
// back faces.
constexpr uint32_t SWIZZLE_BACK_COLOR = 0x40;

uint32_t fill_mode(GLenum mode) {
  switch (mode) {
  case GL_POINT: return 2;
  case GL_LINE: return 1;
  // GL_FILL ends up here.
  default: return 0;
  }
}

uint32_t cull_mode(const gl_polygon_state &p) {
  // CullFaceMode keeps its value while culling is disabled, so the flag has to be tested first.
  if (!p.CullFlag)
    return 1;
  switch (p.CullFaceMode) {
  case GL_FRONT: return 2;
  case GL_BACK: return 3;
  // GL_FRONT_AND_BACK ends up here.
  default: return 0;
  }
}

uint64_t vs_outputs(const brw_context_record *brw) {
  // Without a compiled VS the mask is empty, which makes the read length and the attribute indices
  // come out as 0.
  return brw->vs_program_data ? brw->vs_program_data->outputs_written : 0;
}

}  // namespace

// Finds an attribute's place in the VUE by counting the written outputs with lower slot numbers.
// With only slots 0, 1 and 4 written and none of them PSIZ, attribute 4 counts slot 1 alone and
// gets index 1. An attribute that the VS did not write still gets an index, so callers that care
// must test the slot themselves.
uint32_t gen6_vue_attribute_index(uint64_t outputs, unsigned attribute, bool two_side) {
  // Attributes below FACE share their number with the VS output, generic ones sit two higher, and
  // those in between have no output and use slot 0, which gives index 0.
  const unsigned slot = attribute < FRAG_ATTRIB_FACE ? attribute : attribute < FRAG_ATTRIB_VAR0 ? 0 : attribute + 2;
  uint32_t index = 0;
  // Counting starts at 1 because slot 0 is not among the outputs being indexed, and PSIZ is
  // skipped for the same reason.
  for (unsigned s = 1; s < slot && s < 64; s++)
    if (s != VERT_RESULT_PSIZ && brw_has_slot(outputs, s))
      index++;
  // The VS puts each back colour that has its front colour right after it
  // (brw_vs_emit.cpp's output order).
  const bool pair0 = two_side && brw_has_slot(outputs, VERT_RESULT_COL0) && brw_has_slot(outputs, VERT_RESULT_BFC0);
  // A back colour is paired only if its front colour is written too; otherwise the select bit
  // would read an unrelated neighbour.
  const bool pair1 = two_side && brw_has_slot(outputs, VERT_RESULT_COL1) && brw_has_slot(outputs, VERT_RESULT_BFC1);
  // Generic attributes need no correction, since the loop has already counted any back colour
  // numbered below them.
  if (attribute < 1 || attribute >= FRAG_ATTRIB_FACE)
    return index;
  if (attribute == 1)
    return pair0 ? index | SWIZZLE_BACK_COLOR : index;
  // COL0 and the back colour moved in behind it both come before COL1. With both pairs written the
  // loop gives 1, the shift makes it 2, and the entry is 2 | 0x40 = 0x42.
  if (attribute == 2)
    return (index + (pair0 ? 1 : 0)) | (pair1 ? SWIZZLE_BACK_COLOR : 0);
  // Back colours moved forward from beyond this slot.
  return index + (pair0 && slot <= VERT_RESULT_BFC0 ? 1 : 0) + (pair1 && slot <= VERT_RESULT_BFC1 ? 1 : 0);
}

uint32_t gen6_sf_attribute_index(brw_context_record *brw, unsigned attribute, bool two_side) {
  return gen6_vue_attribute_index(vs_outputs(brw), attribute, two_side);
}

// Only the first GEN6_SF_SWIZZLED_OUTPUTS outputs have a swizzle entry. With more inputs than
// that, the later ones cannot be rerouted and must stay where the VUE has them.
bool gen6_fs_inputs_in_vue_order(uint32_t inputs) { return unsigned(std::popcount(inputs)) > GEN6_SF_SWIZZLED_OUTPUTS; }

// Gives each fragment input its SF output index, or -1 if it has none, and returns how many
// outputs the SF must produce.
unsigned gen6_fs_input_layout(uint32_t inputs, uint64_t outputs, bool two_side, int32_t (&entry)[FRAG_ATTRIB_MAX]) {
  std::fill(std::begin(entry), std::end(entry), -1);
  unsigned count = 0;
  if (!gen6_fs_inputs_in_vue_order(inputs)) {
    // Packed layout: inputs 0b1011 put attributes 0, 1 and 3 at outputs 0, 1 and 2, and the count
    // is 3.
    for (unsigned a = 0; a < FRAG_ATTRIB_MAX; a++)
      if (inputs >> a & 1)
        entry[a] = int32_t(count++);
    return count;
  }
  // taken marks output indices in use, rest marks inputs with no written VS output behind them.
  // The latter are placed afterwards so that they cannot occupy an index that a written attribute
  // needs.
  uint32_t taken = 0, rest = 0;
  for (unsigned a = 0; a < FRAG_ATTRIB_MAX; a++) {
    if (!(inputs >> a & 1))
      continue;
    const int slot = a < FRAG_ATTRIB_FACE ? int(a) : a < FRAG_ATTRIB_VAR0 ? -1 : int(a) + 2;
    if (slot <= 0 || !brw_has_slot(outputs, unsigned(slot))) {
      rest |= 1u << a;
      continue;
    }
    // The select bit is not part of the position, and leaving it in would make the shift below
    // exceed 31.
    const uint32_t index = gen6_vue_attribute_index(outputs, a, two_side) & ~SWIZZLE_BACK_COLOR;
    entry[a] = int32_t(index);
    taken |= 1u << index;
  }
  for (unsigned a = 0; a < FRAG_ATTRIB_MAX; a++) {
    if (!(rest >> a & 1))
      continue;
    // The lowest free index: taken 0b1011 has two trailing ones, so the next input goes to output
    // 2.
    const unsigned free_entry = unsigned(std::countr_one(taken));
    // With all 32 indices used, the remaining inputs keep -1, and gen6_emit_sf_state skips them.
    if (free_entry >= 32)
      break;
    entry[a] = int32_t(free_entry);
    taken |= 1u << free_entry;
  }
  // The highest index used plus one, not the number of inputs, because gaps are still outputs:
  // 0b1011 gives 4.
  return taken ? unsigned(32 - std::countl_zero(taken)) : 0;
}

// Assembles the whole command in w before touching the batch, because the output count, swizzles
// and masks are only known after the input layout has been worked out.
void gen6_emit_sf_state(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const gl_program *fp = brw_current_fragment_program(brw);
  const uint32_t inputs = fp ? fp->InputsRead : 0;
  const gl_polygon_state &poly = ctx->Polygon;
  const bool two_side = _vorn_two_sided_colors(ctx);
  const bool first = ctx->Light.ProvokingVertex == GL_FIRST_VERTEX_CONVENTION;

  uint32_t w[20] = {};
  w[0] = intel_header<sf>();
  // The sprite origin is the render target's corner: a user framebuffer's
  // rows run up from GL's bottom, the window's down from its top.
  const bool user_fb = ctx->DrawBuffer && ctx->DrawBuffer->Name != 0;
  // The read length counts pairs of outputs, rounded up: 5 written outputs give (5 + 1) / 2 = 3.
  w[1] = intel_flag(sf::swizzle_enable) |
         intel_pack(sf::point_sprite_origin_lower_left, (ctx->Point.SpriteOrigin == GL_LOWER_LEFT) != user_fb) |
         intel_pack(sf::urb_entry_read_length, (brw_popcount_bits(vs_outputs(brw)) + 1) / 2) |
         intel_pack(sf::urb_entry_read_offset, ctx->Transform.ClipPlanesEnabled ? 2 : 1);
  w[2] = intel_pack(sf::front_winding_ccw, brw_front_winding_ccw(ctx)) | intel_flag(sf::viewport_transform) |
         intel_flag(sf::statistics_enable) | intel_pack(sf::depth_offset_solid, poly.OffsetFill) |
         intel_pack(sf::depth_offset_wireframe, poly.OffsetLine) |
         intel_pack(sf::depth_offset_point, poly.OffsetPoint) |
         intel_pack(sf::front_fill_mode, fill_mode(poly.FrontMode)) |
         intel_pack(sf::back_fill_mode, fill_mode(poly.BackMode));
  const float line_width = brw_drawn_line_width(ctx->Line.Width, ctx->Line.SmoothFlag);
  // The width is in 1/128 pixel, so 1.5 becomes 192. The cap of 7.99 gives at most 1022, and a NaN
  // or non-positive width fails the comparison and becomes 0.
  w[3] = intel_pack(sf::cull_mode, cull_mode(poly)) | intel_pack(sf::scissor_enable, ctx->Scissor.Enabled) |
         intel_pack(sf::line_width, line_width > 0.0f ? uint32_t(std::min(line_width, 7.99f) * 128.0f) : 0);
  if (ctx->Line.SmoothFlag)
    w[3] |= intel_flag(sf::aa_enable) | intel_pack(sf::line_endcap_aa_region_width, 1) | intel_flag(sf::line_aa_mode);
  // NaN sizes clamp to the smallest point.
  const float drawn =
      brw_drawn_point_size(ctx->Point.Size, ctx->Point.MinSize, ctx->Point.MaxSize, ctx->Point.PointSprite);
  const float size = drawn >= 0.125f ? std::min(drawn, 255.875f) : 0.125f;
  // The size is in eighths of a pixel, so the clamp above yields 1 to 2047 and never 0.
  w[4] = intel_pack(sf::point_width, uint32_t(size * 8.0f)) |
         intel_pack(sf::use_point_width_state, !_vorn_point_size_from_vertex(ctx)) |
         (first ? intel_pack(sf::trifan_provoking_vertex, 1)
                : intel_pack(sf::tristrip_provoking_vertex, 2) | intel_pack(sf::linestrip_provoking_vertex, 1) |
                      intel_pack(sf::trifan_provoking_vertex, 2));
  // These two words take the raw bits of a float, not a fixed-point value.
  w[sf::depth_offset_constant.word] = std::bit_cast<uint32_t>(brw_depth_offset_constant(poly.OffsetUnits));
  w[sf::depth_offset_scale.word] = std::bit_cast<uint32_t>(poly.OffsetFactor);

  // Each fragment input's SF output (in VUE order past the swizzled ones);
  // flat shading holds the colour outputs constant, and point sprites
  // replace the point coordinate and the texture coordinates of the units
  // that ask, both named by output index.
  const bool flat = ctx->Light.ShadeModel == GL_FLAT;
  int32_t entries[FRAG_ATTRIB_MAX];
  const unsigned outputs = gen6_fs_input_layout(inputs, vs_outputs(brw), two_side, entries);
  // Added to w[1] late, since the count depends on the layout.
  w[1] |= intel_pack(sf::num_outputs, outputs);
  uint32_t constant_outputs = 0, sprite_outputs = 0;
  for (unsigned a = 0; a < FRAG_ATTRIB_MAX; a++) {
    if (entries[a] < 0)
      continue;
    const unsigned entry = unsigned(entries[a]);
    if (flat && (a == FRAG_ATTRIB_COL0 || a == FRAG_ATTRIB_COL1))
      constant_outputs |= 1u << entry;
    // The point coordinate is a sprite's coordinate whatever the units ask.
    if (ctx->Point.PointSprite && (a == FRAG_ATTRIB_PNTC || (a >= FRAG_ATTRIB_TEX0 && a < FRAG_ATTRIB_TEX0 + 8 &&
                                                             ctx->Point.CoordReplace[a - FRAG_ATTRIB_TEX0])))
      sprite_outputs |= 1u << entry;
    // Outputs past the swizzled ones have no entry to fill, but their bits in the two masks above
    // still count.
    if (entry < GEN6_SF_SWIZZLED_OUTPUTS) {
      // Each word holds two entries, even index in attr0 and odd in attr1: output 5 goes to the
      // third word's attr1 half. In VUE order a written attribute's source equals its own output,
      // so the entry adds only the back-face select.
      const intel_field half = entry % 2 ? sf::attr1_source : sf::attr0_source;
      w[sf::attr0_source.word + entry / 2] |= intel_pack(half, gen6_sf_attribute_index(brw, a, two_side));
    }
  }
  w[sf::constant_interpolation_enables.word] = constant_outputs;
  w[sf::point_sprite_enables.word] = sprite_outputs;
  intel_batch *batch = brw->intel.batch;
  intel_batch_begin(batch, sf::most, false);
  intel_batch_emit_words(batch, w, sf::most);
  intel_batch_advance(batch);
}

// _NEW_BUFFERS is needed because the sprite origin depends on the kind of framebuffer, and
// CACHE_NEW_VS_PROG because the layout follows the VS outputs.
const brw_state_atom brw_gen6_sf_state = {
    .core_mask = _NEW_LIGHT | _NEW_LINE | _NEW_POINT | _NEW_POLYGON | _NEW_SCISSOR | _NEW_TRANSFORM | _NEW_BUFFERS |
                 _NEW_PROGRAM,
    .brw_mask = BRW_NEW_FRAGMENT_PROGRAM | BRW_NEW_CONTEXT,
    .cache_mask = CACHE_NEW_VS_PROG,
    .emit = gen6_emit_sf_state,
};

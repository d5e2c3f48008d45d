// The clip program key built from GL state, the compile and its atom.
#include "dri/hx40/brw_clip.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"
#include "main/light.h"

namespace {

// Picks the clip thread's program for the current GL state. brw_prepare_clip_prog builds a key and
// searches the program cache with it; on a miss compile_clip_prog lays out the vertex, generates
// the program for the reduced primitive and uploads it. Either way the result lands in
// brw->clip_program_bo and brw->clip_prog_data. A vertex too large for the thread yields no
// program and sets Fallback instead.
struct face_fill {
  uint8_t fill, offset;
};

// Culling is tested before the mode, so a culled face carries no offset. Filled faces report none
// either, leaving the bias to line and point modes.
face_fill fill_of(const gl_polygon_state &poly, GLenum face, GLenum mode) {
  if (poly.CullFlag && poly.CullFaceMode == face)
    return {CLIP_FILL_CULL, 0};
  switch (mode) {
  case GL_LINE: return {CLIP_FILL_LINE, poly.OffsetLine};
  case GL_POINT: return {CLIP_FILL_POINT, poly.OffsetPoint};
  case GL_FILL: return {CLIP_FILL_FILL, 0};
  default: return {CLIP_FILL_CULL, 0};
  }
}

// The smallest depth difference the draw buffer resolves.
float min_resolvable_depth(const gl_framebuffer_record *fb) {
  // A missing buffer or a zero maximum gives 1 rather than a division by zero; a maximum of 65535
  // gives about 0.000015.
  return fb && fb->DepthMaxFloat != 0.0f ? 1.0f / fb->DepthMaxFloat : 1.0f;
}

}  // namespace

void brw_clip_build_key(brw_context_record *brw, brw_clip_prog_key *key) {
  const gl_context *ctx = &brw->intel.ctx;
  // The early returns below rely on these zeros: points and lines get the same key whatever the
  // polygon state.
  std::memset(key, 0, sizeof *key);
  key->prim = uint8_t(brw->reduced_primitive);
  key->vs_outputs = brw_vs_outputs_written(brw);
  key->flat = ctx->Light.ShadeModel == GL_FLAT;
  key->first_provoking = ctx->Light.ProvokingVertex == GL_FIRST_VERTEX_CONVENTION;
  // Only the count enters the key, so enabling plane 0 or plane 3 alone selects the same program.
  key->user_plane_count = uint8_t(brw_popcount_bits(ctx->Transform.ClipPlanesEnabled));
  key->hw_clip_mode = brw->intel.gen == 5 ? CLIP_MODE_KERNEL_CLIP : CLIP_MODE_NORMAL;
  if (key->prim != GL_TRIANGLES)
    return;

  const gl_polygon_state &poly = ctx->Polygon;
  if (poly.CullFlag && poly.CullFaceMode == GL_FRONT_AND_BACK) {
    key->hw_clip_mode = CLIP_MODE_REJECT_ALL;
    return;
  }
  const face_fill front = fill_of(poly, GL_FRONT, poly.FrontMode);
  const face_fill back = fill_of(poly, GL_BACK, poly.BackMode);
  // Tests the GL modes, not the computed fills, so filled polygons with one face culled still use
  // the ordinary triangle program.
  if (poly.FrontMode == GL_FILL && poly.BackMode == GL_FILL)
    return;

  key->has_unfilled = 1;
  key->hw_clip_mode = CLIP_MODE_CLIP_NON_REJECTED;
  float scale[3], translate[3];
  if ((front.offset || back.offset) && brw_sf_viewport_transform(brw, scale, translate)) {
    // The program adds the offset before the viewport maps device z to the
    // depth range, so its terms are the window's divided back: a slope
    // over pixels, the constant over the depth scale (nothing to offset
    // when the depth range is a single value).
    key->bias_factor = poly.OffsetFactor;
    // A scale of 400 pixels per device unit makes one pixel 0.0025 units. The magnitude is used
    // because a flipped viewport has a negative scale.
    key->bias_pixel_x = scale[0] != 0.0f ? 1.0f / std::fabs(scale[0]) : 0.0f;
    key->bias_pixel_y = scale[1] != 0.0f ? 1.0f / std::fabs(scale[1]) : 0.0f;
    if (scale[2] != 0.0f)
      key->bias_units = brw_depth_offset_constant(poly.OffsetUnits) * min_resolvable_depth(ctx->DrawBuffer) / scale[2];
  }
  const bool two_side = _vorn_two_sided_colors(ctx);
  const bool front_is_cw = poly.FrontFace == GL_CW;
  // The program tells faces apart by winding, so front and back are mapped to clockwise and
  // counter-clockwise here.
  const face_fill cw = front_is_cw ? front : back, ccw = front_is_cw ? back : front;
  key->fill_cw = cw.fill;
  key->bias_cw = cw.offset;
  key->fill_ccw = ccw.fill;
  key->bias_ccw = ccw.offset;
  // The back faces take their back colours.
  if (front_is_cw)
    key->back_color_ccw = two_side && key->fill_ccw != CLIP_FILL_CULL;
  else
    key->back_color_cw = two_side && key->fill_cw != CLIP_FILL_CULL;
}

bool brw_clip_build_program(brw_context_record *brw, brw_clip_compile *c) {
  brw_eu_begin_program(brw, &c->func);
  c->func.spf_mode = true;
  const unsigned header_regs = brw->intel.gen == 5 ? 3 : 1;
  uint32_t next = 32 * header_regs;
  // Each result takes 16 bytes, two to a register. With a one-register header, three results sit
  // at 32, 48 and 64, and vert_regs is (3 + 1) / 2 + 1 = 3. The header keeps real offsets above 0,
  // which marks an absent result.
  for (unsigned slot = 0; slot < BRW_VUE_SLOTS; slot++) {
    if (!(c->key.vs_outputs >> slot & 1))
      continue;
    c->offset[slot] = next;
    next += 16;
    c->slot_of_attr[c->attr_count++] = slot;
  }
  c->ndc_pos_offset = 16;
  c->vert_regs = (c->attr_count + 1) / 2 + header_regs;
  c->vert_bytes = 32 * c->vert_regs;
  c->prog_data.hw_clip_mode = c->key.hw_clip_mode;
  // A vertex the thread makes goes out in one URB write: the header and
  // at most 14 registers.
  if (c->vert_regs > BRW_CLIP_MAX_VERT_REGS)
    return false;
  brw_eu_set_mask_control(&c->func, BRW_MASK_DISABLE);

  switch (c->key.prim) {
  case GL_LINES: brw_clip_line_program(c); break;
  case GL_TRIANGLES:
    if (c->key.has_unfilled)
      brw_emit_unfilled_clip(c);
    else
      brw_clip_tri_program(c);
    break;
  case GL_POINTS: brw_clip_point_program(c); break;
  default: BRW_EU_ASSERT(0);
  }
  return true;
}

void compile_clip_prog(brw_context_record *brw, const brw_clip_prog_key *key) {
  // make_unique value-initialises the record, which gives the builder the zeroed offsets and
  // counts it needs.
  auto c = std::make_unique<brw_clip_compile>();
  c->key = *key;
  if (!brw_clip_build_program(brw, c.get())) {
    // The software pipeline draws what the VS outputs.
    if (INTEL_DEBUG & DEBUG_FALLBACKS)
      std::fprintf(stderr, "FALLBACK: vertex outputs too many for the clip thread\n");
    brw_release_bo(&brw->clip_program_bo);
    brw->intel.Fallback = 1;
    return;
  }
  brw_upload_thread_program(brw, &c->func, DEBUG_CLIP, "clip", BRW_CLIP_PROG, key, sizeof *key, &c->prog_data,
                            sizeof c->prog_data, &brw->clip_program_bo);
  brw->clip_prog_data = c->prog_data;
}

void brw_prepare_clip_prog(brw_context_record *brw) {
  brw_clip_prog_key key;
  brw_clip_build_key(brw, &key);
  if (!brw_find_thread_program(brw, BRW_CLIP_PROG, &key, sizeof key, &brw->clip_prog_data, sizeof brw->clip_prog_data,
                               &brw->clip_program_bo))
    compile_clip_prog(brw, &key);
}

// The masks must cover whatever the key reads: the buffers for depth resolution, the viewport for
// the offset scales, the VS program for its outputs.
const brw_state_atom brw_clip_prog = {
    .core_mask = _NEW_LIGHT | _NEW_POLYGON | _NEW_TRANSFORM | _NEW_BUFFERS | _NEW_VIEWPORT | _NEW_PROGRAM,
    .brw_mask = BRW_NEW_REDUCED_PRIMITIVE,
    .cache_mask = CACHE_NEW_VS_PROG,
    .prepare = brw_prepare_clip_prog,
};

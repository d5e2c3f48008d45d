// The SF viewport (viewport transform and scissor rectangle) and the SF
// unit state of generations 4 and 5.
#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dri/hx40/brw_sf.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"
#include "dri/intel/intel_reg.h"
#include "main/matrix_math.h"
#include "main/points.h"

namespace {

using sf_vp = PKT_SF_VIEWPORT;
using sf_unit = PKT_SF_UNIT_STATE;

// Scissor corners, both inclusive; an empty region is (1, 1)-(0, 0).
void scissor_rect(const gl_context *ctx, uint32_t *vp) {
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  const gl_draw_bounds &b = ctx->DrawBounds;
  uint32_t &min = vp[sf_vp::scissor_min_x.word], &max = vp[sf_vp::scissor_max_x.word];
  // Both corners are inclusive, so a region without pixels has no direct encoding. A minimum above
  // the maximum stands for it; the general path would compute XMax - 1, which wraps to a huge
  // unsigned value when XMax is 0.
  if (b.XMin == b.XMax || b.YMin == b.YMax) {
    min = intel_pack(sf_vp::scissor_min_x, 1) | intel_pack(sf_vp::scissor_min_y, 1);
    max = 0;
    return;
  }
  const int32_t h = int32_t(fb->Height);
  // Framebuffer 0 is stored top row first, so its rows are mirrored. With a height of 100, YMin 10
  // and YMax 30 become rows 70 to 89, still 20 rows.
  const int32_t ymin = fb->Name ? b.YMin : h - b.YMax;
  const int32_t ymax = fb->Name ? b.YMax - 1 : h - 1 - b.YMin;
  min = intel_pack(sf_vp::scissor_min_x, uint32_t(b.XMin)) | intel_pack(sf_vp::scissor_min_y, uint32_t(ymin));
  max = intel_pack(sf_vp::scissor_max_x, uint32_t(b.XMax - 1)) | intel_pack(sf_vp::scissor_max_y, uint32_t(ymax));
}

// Holds values already derived from the GL state, so different settings that draw alike share one
// key. The pad byte fills the gap before the floats, leaving no byte of the struct unnamed.
struct brw_sf_unit_key {
  uint32_t grf_used, vert_regs_read, entry_count, vert_entry_size, sf_entry_size;
  uint32_t cull_faces;
  uint8_t front_ccw, first_provoking, scissor_on, smooth_lines, sprites, attenuated_points, to_fbo;
  uint8_t pad[1];
  float line_w, point_w;
};

void build_unit_key(const brw_context_record *brw, brw_sf_unit_key *key) {
  const gl_context *ctx = &brw->intel.ctx;
  // The key is handed to the cache as raw bytes with its size, so the pad byte needs a fixed value
  // too.
  std::memset(key, 0, sizeof *key);
  key->grf_used = brw->sf_prog_data.grf_used;
  key->vert_regs_read = brw->sf_prog_data.vert_regs_read;
  key->entry_count = brw->urb.nr_sf_entries;
  key->vert_entry_size = brw->urb.vs_entry_size;
  key->sf_entry_size = brw->urb.sf_entry_size;
  key->front_ccw = brw_front_winding_ccw(ctx);
  // With culling off the face mode is left out, so changing it then does not alter the key. Zero
  // reaches the default case of cull_mode.
  key->cull_faces = ctx->Polygon.CullFlag ? ctx->Polygon.CullFaceMode : 0;
  key->first_provoking = ctx->Light.ProvokingVertex == GL_FIRST_VERTEX_CONVENTION;
  key->scissor_on = ctx->Scissor.Enabled;
  key->smooth_lines = ctx->Line.SmoothFlag;
  key->sprites = ctx->Point.PointSprite;
  key->attenuated_points = _vorn_point_size_from_vertex(ctx);
  key->to_fbo = ctx->DrawBuffer && ctx->DrawBuffer->Name != 0;
  key->line_w = brw_drawn_line_width(ctx->Line.Width, ctx->Line.SmoothFlag);
  key->point_w = brw_drawn_point_size(ctx->Point.Size, ctx->Point.MinSize, ctx->Point.MaxSize, ctx->Point.PointSprite);
}

// The field counts half pixels, limited to 2 through 10: a width of 1.5 gives 3. An unsmoothed
// line whose result is 2 or less gets 0 instead, while a smooth one keeps the 2.
uint32_t line_width_field(float width, bool smooth) {
  uint32_t v;
  if (width < 1.0f)
    v = 2;
  else if (width > 5.0f)
    v = 10;
  else
    v = uint32_t(width * 2.0f);
  return !smooth && v <= 2 ? 0 : v;
}

uint32_t point_width_field(float size) {
  // The negated test also catches NaN, whose conversion to an integer would be undefined. Sizes
  // are in eighths: 2.5 gives 20, and the limits 1 and 255 give 8 and 2040.
  if (!(size >= 1.0f))
    return 8;
  if (size > 255.0f)
    return 2040;
  return uint32_t(size * 8.0f);
}

// Zero means that both faces are culled, not that culling is off; no culling is 1.
uint32_t cull_mode(uint32_t cull_faces) {
  switch (cull_faces) {
  case GL_FRONT: return 2;
  case GL_BACK: return 3;
  case GL_FRONT_AND_BACK: return 0;
  default: return 1;
  }
}

}  // namespace

float brw_drawn_line_width(float width, bool smooth) { return smooth ? width : float(_vorn_aliased_size(width)); }

// The minimum is tested first, so a size below it becomes the minimum even when that exceeds the
// maximum. Only sprites keep a fractional size.
float brw_drawn_point_size(float size, float min_size, float max_size, bool sprite) {
  size = size < min_size ? min_size : std::min(size, max_size);
  return sprite ? size : float(_vorn_aliased_size(size));
}

// Window drawing flips y and framebuffer objects do not, so the same GL winding gives opposite
// answers: GL_CCW is true for a window and false for an object. A missing draw buffer counts as a
// window.
bool brw_front_winding_ccw(const gl_context *ctx) {
  const bool to_fbo = ctx->DrawBuffer && ctx->DrawBuffer->Name != 0;
  return (ctx->Polygon.FrontFace == GL_CCW) != to_fbo;
}

// Takes the scale from the diagonal of the window matrix and the translation from elements 12 to
// 14. For a window 100 high with m[5] and m[13] both 50, y gets scale -50 and translation 50, so y
// = 1 lands on row 0. On false the outputs are left unset.
bool brw_sf_viewport_transform(const brw_context_record *brw, float scale[3], float translate[3]) {
  const gl_context *ctx = &brw->intel.ctx;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (!fb || !ctx->Viewport.WindowMap)
    return false;
  const float *m = ctx->Viewport.WindowMap->m;
  const bool to_fbo = fb->Name != 0;
  const float ysign = to_fbo ? 1.0f : -1.0f;
  const float yoffset = to_fbo ? 0.0f : float(fb->Height);
  // Guards the two divisions below against a zero depth maximum.
  const float depth_max = fb->DepthMaxFloat != 0.0f ? fb->DepthMaxFloat : 1.0f;
  scale[0] = m[0];
  scale[1] = m[5] * ysign;
  scale[2] = m[10] / depth_max;
  translate[0] = m[12];
  translate[1] = m[13] * ysign + yoffset;
  translate[2] = m[14] / depth_max;
  return true;
}

void brw_upload_sf_viewport(brw_context_record *brw) {
  float scale[3], translate[3];
  // Leaves the previous viewport buffer in place. This check also protects scissor_rect, which
  // reads the draw buffer without testing it.
  if (!brw_sf_viewport_transform(brw, scale, translate))
    return;
  uint32_t vp[8] = {};
  for (unsigned i = 0; i < 3; i++) {
    vp[i] = std::bit_cast<uint32_t>(scale[i]);
    vp[3 + i] = std::bit_cast<uint32_t>(translate[i]);
  }
  scissor_rect(&brw->intel.ctx, vp);

  drm_intel_bo *bo = brw_state_cache_upload_struct(&brw->state_cache, BRW_SF_VP, vp, sizeof vp);
  if (!bo)
    brw_upload_failed(brw, "uploading state");
  brw_release_bo(&brw->sf_viewport_bo);
  brw->sf_viewport_bo = bo;
}

// Packs the addresses of the SF program and the viewport, so both must be prepared before this
// runs.
void brw_upload_sf_unit(brw_context_record *brw) {
  const int gen = int(brw->intel.gen);
  brw_sf_unit_key key;
  build_unit_key(brw, &key);

  uint32_t sf[8] = {};
  sf[0] = intel_pack(sf_unit::grf_reg_count, brw_grf_blocks(key.grf_used)) |
          (brw->sf_program_bo ? intel_pack_address(sf_unit::kernel_start, uint32_t(brw->sf_program_bo->offset64)) : 0);
  sf[1] = intel_flag(sf_unit::floating_point_mode);
  // The set-up reads past the vertex header.
  sf[3] = intel_pack(sf_unit::dispatch_grf_start_reg, 3) |
          intel_pack(sf_unit::urb_entry_read_offset, gen == 5 ? 3 : 1) |
          intel_pack(sf_unit::urb_entry_read_length, key.vert_regs_read);
  if (INTEL_DEBUG & DEBUG_STATS)
    sf[4] |= intel_flag(sf_unit::statistics_enable);
  // The field holds the thread count minus one: 8 entries on generation 4 give 7, and 64 on
  // generation 5 give 47. Raising the count to at least 1 keeps zero entries from wrapping.
  const uint32_t threads =
      INTEL_DEBUG & DEBUG_SINGLE_THREAD ? 0 : std::min(gen == 5 ? 48u : 24u, std::max(key.entry_count, 1u)) - 1;
  sf[4] |= intel_pack(sf_unit::nr_urb_entries, key.entry_count) |
           intel_pack(sf_unit::urb_entry_allocation_size, std::max(key.sf_entry_size, 1u) - 1) |
           intel_pack(sf_unit::max_threads, threads);
  sf[5] = intel_pack(sf_unit::front_winding_ccw, key.front_ccw) | intel_flag(sf_unit::viewport_transform) |
          (brw->sf_viewport_bo ? intel_pack_address(sf_unit::sf_viewport, uint32_t(brw->sf_viewport_bo->offset64)) : 0);
  // Half-pixel destination origin biases.
  sf[6] = intel_pack(sf_unit::dest_org_vbias, 8) | intel_pack(sf_unit::dest_org_hbias, 8) |
          intel_pack(sf_unit::scissor_enable, key.scissor_on) |
          intel_pack(sf_unit::point_rast_rule, key.to_fbo ? 3 : 1) |
          intel_pack(sf_unit::line_endcap_aa_region_width, 1) |
          intel_pack(sf_unit::line_width, line_width_field(key.line_w, key.smooth_lines)) |
          intel_pack(sf_unit::cull_mode, cull_mode(key.cull_faces)) | intel_pack(sf_unit::aa_enable, key.smooth_lines);
  // The provoking fields are vertex indices within a primitive. Under the first-vertex convention
  // a fan uses 1, because its vertex 0 is the hub shared by all its triangles.
  sf[7] = intel_pack(sf_unit::point_width, point_width_field(key.point_w)) |
          intel_pack(sf_unit::use_point_size_state, !key.attenuated_points) |
          intel_pack(sf_unit::sprite_point, key.sprites) |
          intel_pack(sf_unit::trifan_provoking_vertex, key.first_provoking ? 1 : 2) |
          intel_pack(sf_unit::linestrip_provoking_vertex, key.first_provoking ? 0 : 1) |
          intel_pack(sf_unit::tristrip_provoking_vertex, key.first_provoking ? 0 : 2);

  // These three arrays run in parallel, program first and viewport second. Each offset is in
  // bytes, four times the word index, and must name the word where that buffer's address was
  // packed above.
  drm_intel_bo *const targets[2] = {brw->sf_program_bo, brw->sf_viewport_bo};
  static constexpr uint32_t offsets[2] = {4 * sf_unit::kernel_start.word, 4 * sf_unit::sf_viewport.word};
  static constexpr uint32_t shifts[2] = {sf_unit::kernel_start.lo, sf_unit::sf_viewport.lo};
  drm_intel_bo *bo = brw_cache_unit_state(brw, BRW_SF_UNIT, &key, sizeof key, targets, offsets, shifts, 2, sf, 8);
  brw_release_bo(&brw->sf_unit_bo);
  brw->sf_unit_bo = bo;
}

const brw_state_atom brw_sf_vp = {
    .core_mask = _NEW_SCISSOR | _NEW_VIEWPORT | _NEW_BUFFERS,
    .prepare = brw_upload_sf_viewport,
};
// The masks must cover whatever build_unit_key and the packing read: _NEW_LIGHT stands for the
// provoking vertex, _NEW_BUFFERS for the winding and point rule, and the cache bits for the two
// packed addresses.
const brw_state_atom brw_sf_unit = {
    .core_mask = _NEW_LIGHT | _NEW_LINE | _NEW_POINT | _NEW_POLYGON | _NEW_SCISSOR | _NEW_BUFFERS | _NEW_PROGRAM,
    .brw_mask = BRW_NEW_URB_FENCE | BRW_NEW_VERTEX_PROGRAM,
    .cache_mask = CACHE_NEW_SF_PROG | CACHE_NEW_SF_VP,
    .prepare = brw_upload_sf_unit,
};

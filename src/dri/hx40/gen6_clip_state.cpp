// Generation 6's clip unit command: the clipper runs in fixed function.
#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"

// Builds one 3DSTATE_CLIP command from the current GL light and transform state and writes it
// straight to the batch, through the emit hook of the atom at the end.
void gen6_emit_clip_state(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  using clip = PKT_3DSTATE_CLIP;
  const bool first = ctx->Light.ProvokingVertex == GL_FIRST_VERTEX_CONVENTION;
  // Vertices are numbered within each primitive. Under the first-vertex convention strips and
  // lines keep 0, but a fan takes 1 because its vertex 0 is the shared centre. gen6_emit_sf_state
  // packs the same numbers, and the two must agree.
  const uint32_t provoking = first ? intel_pack(clip::trifan_provoking_vertex, 1)
                                   : intel_pack(clip::tristrip_provoking_vertex, 2) |
                                         intel_pack(clip::linestrip_provoking_vertex, 1) |
                                         intel_pack(clip::trifan_provoking_vertex, 2);
  // The planes are counted, not located, so the enable mask is contiguous: 2 planes give (1 << 2)
  // - 1 = 3, whichever two are enabled.
  const uint32_t planes = gen6_user_clip_plane_count(ctx);
  intel_batch_emit_group(brw->intel.batch,
                         {intel_header<clip>(), intel_flag(clip::statistics_enable),
                          intel_flag(clip::clip_enable) | intel_flag(clip::viewport_xy_clip_enable) |
                              intel_pack(clip::viewport_z_clip_enable, !ctx->Transform.DepthClamp) |
                              intel_pack(clip::userclip_enable_flags, (1u << planes) - 1) | provoking,
                          intel_pack(clip::min_point_width, 1) | intel_pack(clip::max_point_width, 0x7ff) |
                              intel_flag(clip::force_zero_rta_index)},
                         false);
}

// The provoking vertex is lighting state.
const brw_state_atom brw_gen6_clip_state = {
    .core_mask = _NEW_LIGHT | _NEW_TRANSFORM,
    .brw_mask = BRW_NEW_CONTEXT,
    .emit = gen6_emit_clip_state,
};

// Generation 6's GS unit command: the GS stays off.
#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"

// Writes an empty GS constant command and then a GS unit command with no program pointer; neither
// depends on context state, so the atom's masks decide only when the same words are sent again.
void gen6_emit_gs_state(brw_context_record *brw) {
  using gs = PKT_3DSTATE_GS;
  intel_batch *batch = brw->intel.batch;
  intel_batch_emit_group(batch, {intel_header<PKT_3DSTATE_CONSTANT_GS>(), 0, 0, 0, 0}, false);
  intel_batch_emit_group(batch,
                         {intel_header<gs>(), 0, 0, 0, intel_pack(gs::dispatch_grf_start_reg, 1),
                          intel_flag(gs::statistics_enable) | intel_flag(gs::rendering_enable), 0},
                         false);
}

const brw_state_atom brw_gen6_gs_state = {
    .core_mask = _NEW_TRANSFORM,
    .brw_mask = BRW_NEW_URB_FENCE | BRW_NEW_CURBE_OFFSETS | BRW_NEW_CONTEXT,
    .cache_mask = CACHE_NEW_GS_PROG,
    .emit = gen6_emit_gs_state,
};

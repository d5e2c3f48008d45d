// Generation 6's pointer to the sampler array (the samplers themselves are
// the shared sampler atom's).
#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"

// Points the hardware at the sampler array that another atom built. The prepare step registers the
// bo and the emit step writes the command, both only using the bo when sampler_count is nonzero.
void gen6_prepare_sampler_state_pointers(brw_context_record *brw) {
  if (brw->sampler_count)
    brw_add_validated_bo(brw, brw->sampler_bo);
}

void gen6_emit_sampler_state_pointers(brw_context_record *brw) {
  using ptrs = PKT_3DSTATE_SAMPLER_STATE_POINTERS;
  intel_batch *batch = brw->intel.batch;
  intel_batch_begin(batch, ptrs::most, false);
  intel_batch_emit(batch, intel_header<ptrs>() | intel_flag(ptrs::vs_changed) | intel_flag(ptrs::gs_changed) |
                              intel_flag(ptrs::ps_changed));
  intel_batch_emit(batch, 0);
  intel_batch_emit(batch, 0);
  // Only the last of the three pointers is filled. The test must match the one in the prepare
  // step, or a bo that was not registered there would be relocated here.
  gen6_emit_pointer(batch, brw->sampler_count ? brw->sampler_bo : nullptr, 0);
  intel_batch_advance(batch);
}

const brw_state_atom brw_gen6_sampler_state = {
    .brw_mask = BRW_NEW_BATCH,
    .cache_mask = CACHE_NEW_SAMPLER,
    .prepare = gen6_prepare_sampler_state_pointers,
    .emit = gen6_emit_sampler_state_pointers,
};

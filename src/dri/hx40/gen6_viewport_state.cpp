// Generation 6's clip and SF viewports and the command that points at them.
#include <bit>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"
#include "main/errors.h"
#include "main/matrix_math.h"

// Computes the SF and clip viewports, stores each in its own bo, and emits one command pointing at
// those two and at the CC viewport built elsewhere. The two upload functions run as prepare hooks
// of their own atoms and leave their results in the context. The pointer atom then registers the
// three bos in its prepare hook and writes their addresses in its emit hook, so the uploads have
// to come first.
void gen6_upload_sf_viewport(brw_context_record *brw) {
  float scale[3], translate[3];
  // When no transform can be had, the previous viewport bo stays in place.
  if (!brw_sf_viewport_transform(brw, scale, translate))
    return;
  using vp = PKT_SF_VIEWPORT_GEN6;
  uint32_t state[8] = {};
  state[vp::scale_x.word] = std::bit_cast<uint32_t>(scale[0]);
  state[vp::scale_y.word] = std::bit_cast<uint32_t>(scale[1]);
  state[vp::scale_z.word] = std::bit_cast<uint32_t>(scale[2]);
  state[vp::translate_x.word] = std::bit_cast<uint32_t>(translate[0]);
  state[vp::translate_y.word] = std::bit_cast<uint32_t>(translate[1]);
  state[vp::translate_z.word] = std::bit_cast<uint32_t>(translate[2]);
  gen6_upload_struct(brw, BRW_SF_VP, state, sizeof state, &brw->sf_viewport_bo);
}

// The guard band is the viewport itself.
void gen6_upload_clip_viewport(brw_context_record *brw) {
  using vp = PKT_CLIP_VIEWPORT;
  // The bounds are in normalised device coordinates, where -1 to 1 is exactly the viewport, so the
  // contents never vary.
  uint32_t state[4] = {};
  state[vp::xmin.word] = std::bit_cast<uint32_t>(-1.0f);
  state[vp::xmax.word] = std::bit_cast<uint32_t>(1.0f);
  state[vp::ymin.word] = std::bit_cast<uint32_t>(-1.0f);
  state[vp::ymax.word] = std::bit_cast<uint32_t>(1.0f);
  gen6_upload_struct(brw, BRW_CLIP_VP, state, sizeof state, &brw->clip_viewport_bo);
}

void gen6_prepare_viewport_state_pointers(brw_context_record *brw) {
  brw_add_validated_bo(brw, brw->clip_viewport_bo);
  brw_add_validated_bo(brw, brw->sf_viewport_bo);
  brw_add_validated_bo(brw, brw->cc_viewport_bo);
}

void gen6_emit_viewport_state_pointers(brw_context_record *brw) {
  using ptrs = PKT_3DSTATE_VIEWPORT_STATE_POINTERS;
  intel_batch *batch = brw->intel.batch;
  // One header and three pointers. The order clip, SF, CC is fixed by the command, and all three
  // changed flags are set, so each pointer is taken every time.
  intel_batch_begin(batch, 4, false);
  intel_batch_emit(batch, gen4_cmd(ptrs::opcode, 4) | intel_flag(ptrs::clip_changed) | intel_flag(ptrs::sf_changed) |
                              intel_flag(ptrs::cc_changed));
  gen6_emit_pointer(batch, brw->clip_viewport_bo, 0);
  gen6_emit_pointer(batch, brw->sf_viewport_bo, 0);
  gen6_emit_pointer(batch, brw->cc_viewport_bo, 0);
  intel_batch_advance(batch);
}

const brw_state_atom brw_gen6_clip_vp = {.core_mask = _NEW_VIEWPORT, .prepare = gen6_upload_clip_viewport};
const brw_state_atom brw_gen6_sf_vp = {.core_mask = _NEW_VIEWPORT | _NEW_BUFFERS, .prepare = gen6_upload_sf_viewport};
// The pointers go out again for each new batch, and also when one of the three viewport blocks is
// replaced.
const brw_state_atom brw_gen6_viewport_state = {
    .brw_mask = BRW_NEW_BATCH,
    .cache_mask = CACHE_NEW_CC_VP | CACHE_NEW_SF_VP | CACHE_NEW_CLIP_VP,
    .prepare = gen6_prepare_viewport_state_pointers,
    .emit = gen6_emit_viewport_state_pointers,
};

// Generation 6's scissor rectangle and the command that points at it.
#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"

// Both corners inclusive, y from the top for the window system; an empty
// rectangle is (1, 1)-(0, 0).
void gen6_upload_scissor_state(brw_context_record *brw) {
  const gl_framebuffer_record *fb = brw->intel.ctx.DrawBuffer;
  // Without a draw buffer there is no height to flip against, so the previous rectangle stays in
  // scissor_bo.
  if (!fb)
    return;
  using rect = PKT_SCISSOR_RECT;
  uint32_t state[2] = {};
  const gl_draw_bounds &b = brw->intel.ctx.DrawBounds;
  // DrawBounds has exclusive maxima, so equal bounds mean no pixels. The inclusive hardware form
  // cannot say that with XMax - 1, hence the inverted rectangle; state[1] stays 0.
  if (b.XMin == b.XMax || b.YMin == b.YMax) {
    state[0] = intel_pack(rect::min_x, 1) | intel_pack(rect::min_y, 1);
  } else {
    const int32_t h = int32_t(fb->Height);
    // Window rows are flipped: with height 480 and bounds 100 to 200, ymin is 480 - 200 = 280 and
    // ymax is 480 - 100 - 1 = 379, still 100 rows.
    const int32_t ymin = fb->Name ? b.YMin : h - b.YMax;
    const int32_t ymax = fb->Name ? b.YMax - 1 : h - b.YMin - 1;
    state[0] = intel_pack(rect::min_x, uint32_t(b.XMin)) | intel_pack(rect::min_y, uint32_t(ymin));
    state[1] = intel_pack(rect::max_x, uint32_t(b.XMax - 1)) | intel_pack(rect::max_y, uint32_t(ymax));
  }
  gen6_upload_struct(brw, BRW_SF_UNIT, state, sizeof state, &brw->scissor_bo);
}

void gen6_prepare_scissor_state_pointers(brw_context_record *brw) { brw_add_validated_bo(brw, brw->scissor_bo); }

void gen6_emit_scissor_state_pointers(brw_context_record *brw) {
  using ptrs = PKT_3DSTATE_SCISSOR_STATE_POINTERS;
  intel_batch *batch = brw->intel.batch;
  intel_batch_begin(batch, ptrs::most, false);
  intel_batch_emit(batch, intel_header<ptrs>());
  gen6_emit_pointer(batch, brw->scissor_bo, 0);
  intel_batch_advance(batch);
}

const brw_state_atom brw_gen6_scissor_state = {
    .core_mask = _NEW_SCISSOR | _NEW_VIEWPORT | _NEW_BUFFERS,
    .prepare = gen6_upload_scissor_state,
};
// The rectangle is uploaded under BRW_SF_UNIT, and this atom waits on CACHE_NEW_SF_UNIT, so the
// two must be changed together.
const brw_state_atom brw_gen6_scissor_state_pointers = {
    .brw_mask = BRW_NEW_BATCH,
    .cache_mask = CACHE_NEW_SF_UNIT,
    .prepare = gen6_prepare_scissor_state_pointers,
    .emit = gen6_emit_scissor_state_pointers,
};

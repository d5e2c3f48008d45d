// Generation 6's clip and SF viewports, the scissor rectangle, the sampler
// array pointer and the commands that point at them.
#include <bit>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"
#include "main/errors.h"
#include "main/matrix_math.h"

namespace {

void keep_struct(brw_context_record *brw, uint32_t cache_id, const void *data, uint32_t size, drm_intel_bo **slot) {
  drm_intel_bo *bo = brw_state_cache_upload_struct(&brw->state_cache, cache_id, data, size);
  if (!bo)
    brw_upload_failed(brw, "uploading state");
  brw_release_bo(slot);
  *slot = bo;
}

}  // namespace

void gen6_upload_sf_viewport(brw_context_record *brw) {
  float scale[3], translate[3];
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
  keep_struct(brw, BRW_SF_VP, state, sizeof state, &brw->sf_viewport_bo);
}

// The guard band is the viewport itself.
void gen6_upload_clip_viewport(brw_context_record *brw) {
  using vp = PKT_CLIP_VIEWPORT;
  uint32_t state[4] = {};
  state[vp::xmin.word] = std::bit_cast<uint32_t>(-1.0f);
  state[vp::xmax.word] = std::bit_cast<uint32_t>(1.0f);
  state[vp::ymin.word] = std::bit_cast<uint32_t>(-1.0f);
  state[vp::ymax.word] = std::bit_cast<uint32_t>(1.0f);
  keep_struct(brw, BRW_CLIP_VP, state, sizeof state, &brw->clip_viewport_bo);
}

void gen6_prepare_viewport_state_pointers(brw_context_record *brw) {
  brw_add_validated_bo(brw, brw->clip_viewport_bo);
  brw_add_validated_bo(brw, brw->sf_viewport_bo);
  brw_add_validated_bo(brw, brw->cc_viewport_bo);
}

void gen6_emit_viewport_state_pointers(brw_context_record *brw) {
  using ptrs = PKT_3DSTATE_VIEWPORT_STATE_POINTERS;
  intel_batch *batch = brw->intel.batch;
  intel_batch_begin(batch, 4, false);
  intel_batch_emit(batch, gen4_cmd(ptrs::opcode, 4) | intel_flag(ptrs::clip_changed) | intel_flag(ptrs::sf_changed) |
                              intel_flag(ptrs::cc_changed));
  gen6_emit_pointer(batch, brw->clip_viewport_bo, 0);
  gen6_emit_pointer(batch, brw->sf_viewport_bo, 0);
  gen6_emit_pointer(batch, brw->cc_viewport_bo, 0);
  intel_batch_advance(batch);
}

// Both corners inclusive, y from the top for the window system; an empty
// rectangle is (1, 1)-(0, 0).
void gen6_upload_scissor_state(brw_context_record *brw) {
  const gl_framebuffer_record *fb = brw->intel.ctx.DrawBuffer;
  if (!fb)
    return;
  using rect = PKT_SCISSOR_RECT;
  uint32_t state[2] = {};
  const gl_draw_bounds &b = brw->intel.ctx.DrawBounds;
  if (b.XMin == b.XMax || b.YMin == b.YMax) {
    state[0] = intel_pack(rect::min_x, 1) | intel_pack(rect::min_y, 1);
  } else {
    const int32_t h = int32_t(fb->Height);
    const int32_t ymin = fb->Name ? b.YMin : h - b.YMax;
    const int32_t ymax = fb->Name ? b.YMax - 1 : h - b.YMin - 1;
    state[0] = intel_pack(rect::min_x, uint32_t(b.XMin)) | intel_pack(rect::min_y, uint32_t(ymin));
    state[1] = intel_pack(rect::max_x, uint32_t(b.XMax - 1)) | intel_pack(rect::max_y, uint32_t(ymax));
  }
  keep_struct(brw, BRW_SF_UNIT, state, sizeof state, &brw->scissor_bo);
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
  gen6_emit_pointer(batch, brw->sampler_count ? brw->sampler_bo : nullptr, 0);
  intel_batch_advance(batch);
}

const brw_state_atom brw_gen6_clip_vp = {_NEW_VIEWPORT, 0, 0, gen6_upload_clip_viewport, nullptr};
const brw_state_atom brw_gen6_sf_vp = {_NEW_VIEWPORT | _NEW_BUFFERS, 0, 0, gen6_upload_sf_viewport, nullptr};
const brw_state_atom brw_gen6_viewport_state = {0, BRW_NEW_BATCH, CACHE_NEW_CC_VP | CACHE_NEW_SF_VP | CACHE_NEW_CLIP_VP,
                                                gen6_prepare_viewport_state_pointers,
                                                gen6_emit_viewport_state_pointers};
const brw_state_atom brw_gen6_sampler_state = {0, BRW_NEW_BATCH, CACHE_NEW_SAMPLER, gen6_prepare_sampler_state_pointers,
                                               gen6_emit_sampler_state_pointers};
const brw_state_atom brw_gen6_scissor_state = {_NEW_SCISSOR | _NEW_VIEWPORT | _NEW_BUFFERS, 0, 0,
                                               gen6_upload_scissor_state, nullptr};
const brw_state_atom brw_gen6_scissor_state_pointers = {
    0, BRW_NEW_BATCH, CACHE_NEW_SF_UNIT, gen6_prepare_scissor_state_pointers, gen6_emit_scissor_state_pointers};

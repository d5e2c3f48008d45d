// Generation 6's WM push constants and the WM unit command.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_wm.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"
#include "main/errors.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"

// Refreshes the program's parameters, converts each push constant to its hardware word in a
// CPU-side shadow, and uploads a new block when a word, the count or the buffer has changed. The
// resulting buffer and offset are what gen6_emit_wm_state puts into the constant packet, so this
// has to run before it.
void gen6_prepare_wm_constants(brw_context_record *brw) {
  const gl_program *fp = brw_current_fragment_program(brw);
  if (fp)
    brw_refresh_parameters(brw, fp->Parameters);
  const brw_wm_program_data *data = brw_wm_bound_program_data(brw);
  // The cap matches the size of the shadow; a larger count would let the loop below write past its
  // end. No bound program data counts as zero constants.
  const uint32_t count = data ? std::min<uint32_t>(data->push_param_count, BRW_WM_MAX_PUSH) : 0;
  if (count == 0) {
    brw_release_bo(&brw->wm_push_constant_bo);
    return;
  }
  // Allocated once at the largest size, so a later change of count needs no new allocation. A
  // failed malloc is tolerated: the values then go straight into the upload.
  if (!brw->wm_push_shadow)
    brw->wm_push_shadow = static_cast<uint32_t *>(std::malloc(BRW_WM_MAX_PUSH * sizeof(uint32_t)));
  uint32_t *shadow = brw->wm_push_shadow;
  // Starts out true when there is nothing valid to compare with. On the first pass the shadow is
  // uninitialised, and the missing buffer forces the upload whatever the comparison finds.
  bool changed = !shadow || !brw->wm_push_constant_bo || count != brw->wm_push_shadow_count;
  if (shadow) {
    for (uint32_t i = 0; i < count; i++) {
      const uint32_t value =
          data->push_params[i] ? gen6_convert_push_param(*data->push_params[i], data->push_param_kinds[i]) : 0;
      // The comparison must come before the store, and the loop does not stop at the first
      // difference, because the upload copies the whole shadow.
      changed |= shadow[i] != value;
      shadow[i] = value;
    }
    brw->wm_push_shadow_count = count;
  }
  // The same values as last time are in their slot still.
  if (!changed) {
    brw_add_validated_bo(brw, brw->wm_push_constant_bo);
    return;
  }
  brw_release_bo(&brw->wm_push_constant_bo);
  drm_intel_bo *bo = nullptr;
  // The constant buffer address keeps its low 5 bits for the read length.
  auto *values = static_cast<uint32_t *>(brw_constant_upload(brw, count * 4, 64, &bo, &brw->wm_push_constant_offset));
  // The shadow already holds the new values here, so a retry depends on the missing buffer, not on
  // a changed word.
  if (!values) {
    brw_upload_failed(brw, "allocating the WM constants");
    return;
  }
  // Without a shadow the loop above was skipped, so the conversion happens here instead.
  if (shadow)
    std::memcpy(values, shadow, count * sizeof(uint32_t));
  else
    for (uint32_t i = 0; i < count; i++)
      values[i] = data->push_params[i] ? gen6_convert_push_param(*data->push_params[i], data->push_param_kinds[i]) : 0;
  brw->wm_push_constant_bo = bo;
  brw_add_validated_bo(brw, bo);
}

// Both packets persist through a batch: those that match what the batch
// last received are left out.
void gen6_emit_wm_state(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const brw_wm_program_data *data = brw->wm_prog_data;

  using constant = PKT_3DSTATE_CONSTANT_PS;
  using wm = PKT_3DSTATE_WM;
  // Both packets share one array, with the WM words starting at index 5; the assertion ties that
  // literal to the constant packet's length.
  static_assert(constant::most == 5);
  uint32_t words[5 + wm::most] = {};
  drm_intel_bo *constant_bo = data ? brw->wm_push_constant_bo : nullptr;
  if (constant_bo) {
    const uint32_t width = data->simd_width ? data->simd_width : 8;
    // Rounds up to whole groups of the dispatch width: 20 constants at width 16 become 32, at
    // width 8 they become 24. A width of 0 is taken as 8.
    const uint32_t rounded = (data->push_param_count + width - 1) / width * width;
    words[0] = intel_header<constant>() | intel_flag(constant::buffer0_valid);
    // The length counts units of 8 words, less one, so 32 words are stored as 3. It can be added
    // to the offset because the 64-byte alignment leaves those low bits zero.
    words[1] = brw->wm_push_constant_offset + intel_pack(constant::buffer0_read_length, rounded / 8 - 1);
  } else {
    words[0] = intel_header<constant>();
  }

  const gl_program *fp = brw_current_fragment_program(brw);
  const uint32_t inputs = fp ? fp->InputsRead : 0;
  const bool reads_position = inputs >> FRAG_ATTRIB_WPOS & 1;
  const bool writes_depth = fp && (fp->OutputsWritten >> FRAG_RESULT_DEPTH & 1);
  // The alpha test discards pixels too, so it sets the kill bit even for a program without a
  // discard.
  const bool kills = (fp && reinterpret_cast<const fragment_program_record *>(fp)->UsesKill) || ctx->Color.AlphaEnabled;
  const bool dispatch = brw_any_color_output_written(brw) || writes_depth || kills;
  const bool simd8 = data && data->simd_width == 8;
  uint32_t *w = words + 5;
  w[0] = intel_header<wm>();
  // Samplers are counted in groups of four, rounded up: 5 samplers give 2.
  w[2] = intel_pack(wm::binding_table_entry_count, brw->wm_surface_count) | intel_flag(wm::floating_point_mode) |
         intel_pack(wm::sampler_count, (brw->sampler_count + 3) / 4);
  w[4] = intel_pack(wm::dispatch_grf_start_reg_0, data ? data->first_const_grf : 0) | intel_flag(wm::statistics_enable);
  w[5] = intel_pack(wm::max_threads, brw->wm_thread_limit - 1) | intel_pack(wm::line_aa_region_width, 1) |
         intel_pack(simd8 ? wm::enable_8_pix : wm::enable_16_pix, 1) |
         intel_pack(wm::line_stipple, ctx->Line.StippleFlag) |
         intel_pack(wm::polygon_stipple, ctx->Polygon.StippleFlag) |
         intel_pack(wm::program_uses_depth, reads_position) | intel_pack(wm::program_uses_w, reads_position) |
         intel_pack(wm::program_computes_depth, writes_depth) | intel_pack(wm::program_uses_killpixel, kills) |
         intel_pack(wm::thread_dispatch_enable, dispatch);
  // The SF outputs the program's input layout sets up.
  const uint32_t sf_outputs = data ? data->attr_read_regs / 2 : uint32_t(__builtin_popcount(inputs));
  w[6] = intel_pack(wm::num_sf_outputs, sf_outputs) | intel_flag(wm::barycentric_perspective_pixel);

  if (const unsigned packets = gen6_changed_stage_packets(brw, brw->emitted_wm, words, constant_bo, brw->wm_program_bo))
    gen6_emit_stage_packets(brw->intel.batch, words, 5 + wm::most, constant_bo, brw->wm_program_bo, packets);
}

// A new WM program (another key of the same program) may lay its constants
// out differently.
const brw_state_atom brw_gen6_wm_constants = {
    .core_mask = _NEW_PROGRAM_CONSTANTS,
    .brw_mask = BRW_NEW_FRAGMENT_PROGRAM,
    .cache_mask = CACHE_NEW_WM_PROG,
    .prepare = gen6_prepare_wm_constants,
};
// The masks have to name whatever gen6_emit_wm_state reads: _NEW_COLOR covers the alpha test, and
// the line and polygon bits cover the stipple flags. A new input without its bit here would leave
// stale packets.
const brw_state_atom brw_gen6_wm_state = {
    .core_mask = _NEW_COLOR | _NEW_LINE | _NEW_POLYGON | _NEW_POLYGONSTIPPLE | _NEW_BUFFERS | _NEW_PROGRAM_CONSTANTS,
    .brw_mask =
        BRW_NEW_URB_FENCE | BRW_NEW_FRAGMENT_PROGRAM | BRW_NEW_CURBE_OFFSETS | BRW_NEW_BATCH | BRW_NEW_WM_SURFACE_COUNT,
    .cache_mask = CACHE_NEW_WM_PROG | CACHE_NEW_SAMPLER,
    .emit = gen6_emit_wm_state,
};

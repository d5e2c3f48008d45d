// Generation 6's VS push constants and the VS unit command.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_vs.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_reg.h"
#include "main/errors.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"

namespace {

using constant = PKT_3DSTATE_CONSTANT_VS;

// Writes the enabled user clip planes, padded to an even count, then the
// mapped parameters at their slots into vec4s (floats of them); returns the
// vec4s in use.
uint32_t write_vs_constants(brw_context_record *brw, const prog_param_list *params, float *vec4s, uint32_t floats) {
  const gl_context *ctx = &brw->intel.ctx;
  std::memset(vec4s, 0, floats * 4);
  const uint32_t capacity = floats / 4;
  uint32_t planes = 0;
  for (unsigned i = 0; i < MAX_CLIP_PLANES; i++)
    if (ctx->Transform.ClipPlanesEnabled >> i & 1)
      std::memcpy(vec4s + 4 * planes++, brw_user_clip_plane(brw, i), 16);
  planes += planes & 1;
  uint32_t mapped = 0;
  const uint32_t count = params && brw->vs_constant_map ? std::min(params->NumParameters, BRW_VS_MAX_PARAMS) : 0;
  for (uint32_t i = 0; i < count; i++) {
    const int slot = brw->vs_constant_map[i];
    // A slot past the bo (a map out of step with the program) is dropped.
    if (slot < 0 || planes + uint32_t(slot) >= capacity)
      continue;
    std::memcpy(vec4s + 4 * (planes + uint32_t(slot)), params->ParameterValues[i], 16);
    mapped++;
  }
  return planes + mapped;
}

// Room for floats in both shadow buffers; false when none could be had.
bool reserve_vs_shadow(brw_context_record *brw, uint32_t floats) {
  if (brw->vs_push_shadow_capacity >= floats && brw->vs_push_shadow[0] && brw->vs_push_shadow[1])
    return true;
  for (float *&shadow : brw->vs_push_shadow) {
    std::free(shadow);
    shadow = static_cast<float *>(std::malloc(size_t{floats} * 4));
  }
  brw->vs_push_shadow_floats = 0;  // nothing to compare with
  brw->vs_push_shadow_capacity = brw->vs_push_shadow[0] && brw->vs_push_shadow[1] ? floats : 0;
  return brw->vs_push_shadow_capacity != 0;
}

// Whether anything the constants are written from, beyond the state values
// the list fetches, can have changed since the last draw: the program, its
// layout, the clip planes, or values the application sets in the list.
bool inputs_may_have_changed(brw_context_record *brw, const prog_param_list *params) {
  if ((brw->brw_dirty & (BRW_NEW_VERTEX_PROGRAM | BRW_NEW_CONTEXT)) || (brw->cache_dirty & CACHE_NEW_VS_PROG) ||
      (brw->core_dirty & (_NEW_TRANSFORM | _NEW_PROGRAM)))
    return true;
  if (!(brw->core_dirty & _NEW_PROGRAM_CONSTANTS) || !params)
    return false;
  if (brw->vs_checked_list != params || brw->vs_checked_length != params->NumParameters) {
    bool direct = false;
    for (uint32_t i = 0; i < params->NumParameters; i++)
      direct |= params->Parameters[i].File != PROGRAM_STATE_VAR && params->Parameters[i].File != PROGRAM_CONST;
    brw->vs_checked_list = params;
    brw->vs_checked_length = params->NumParameters;
    brw->vs_list_set_directly = direct;
  }
  return brw->vs_list_set_directly;
}

// The constants into the stream (a new reference to the bo in *out and the
// slot's offset); the vec4s in use, 0 when no space could be had. Values
// equal to the last ones keep their slot.
uint32_t fill_vs_constants(brw_context_record *brw, drm_intel_bo **out, uint32_t *offset) {
  gl_context *ctx = &brw->intel.ctx;
  const brw_vs_program_data *data = brw->vs_program_data;
  gl_program *vp = ctx->VertexProgram._Current;
  // GL_VERTEX_PROGRAM_ARB has the NV target's value: only NV programs read
  // the tracked matrices (an ARB program's environment keeps its values).
  if (vp && reinterpret_cast<const vertex_program_record *>(vp)->NvSyntax)
    _vorn_load_tracked_matrices(ctx);
  prog_param_list *params = vp ? vp->Parameters : nullptr;
  const bool fetched = brw_refresh_parameters(brw, params);

  const uint32_t floats = ((data ? data->const_floats : 0) & ~3u) + 24;
  const bool shadowed = reserve_vs_shadow(brw, floats);
  uint32_t vec4s = 0;
  if (shadowed && brw->vs_push_constant_bo && floats == brw->vs_push_shadow_floats && !fetched &&
      !inputs_may_have_changed(brw, params)) {
    drm_intel_bo_reference(brw->vs_push_constant_bo);
    *out = brw->vs_push_constant_bo;
    *offset = brw->vs_push_constant_offset;
    return brw->vs_push_shadow_vec4s;
  }
  if (shadowed) {
    float *next = brw->vs_push_shadow[1];
    vec4s = write_vs_constants(brw, params, next, floats);
    if (brw->vs_push_constant_bo && floats == brw->vs_push_shadow_floats && vec4s == brw->vs_push_shadow_vec4s &&
        std::memcmp(next, brw->vs_push_shadow[0], floats * 4) == 0) {
      drm_intel_bo_reference(brw->vs_push_constant_bo);
      *out = brw->vs_push_constant_bo;
      *offset = brw->vs_push_constant_offset;
      return vec4s;
    }
  }
  drm_intel_bo *bo = nullptr;
  // The constant buffer address keeps its low 5 bits for the read length.
  auto *slot = static_cast<float *>(brw_constant_upload(brw, floats * 4, 64, &bo, offset));
  if (!slot) {
    brw_upload_failed(brw, "allocating the VS constants");
    brw->vs_push_shadow_floats = 0;
    return 0;
  }
  if (shadowed) {
    std::memcpy(slot, brw->vs_push_shadow[1], floats * 4);
    std::swap(brw->vs_push_shadow[0], brw->vs_push_shadow[1]);
    brw->vs_push_shadow_floats = floats;
    brw->vs_push_shadow_vec4s = vec4s;
  } else {
    vec4s = write_vs_constants(brw, params, slot, floats);
  }
  *out = bo;
  return vec4s;
}

}  // namespace

// Both packets persist through a batch: those that match what the batch
// last received are left out.
void gen6_emit_vs_state(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const brw_vs_program_data *data = brw->vs_program_data;
  drm_intel_bo *bo = nullptr;
  uint32_t offset = 0;
  const uint32_t n =
      (data && data->const_floats) || ctx->Transform.ClipPlanesEnabled ? fill_vs_constants(brw, &bo, &offset) : 0;
  // The context keeps the bo until the next VS command so that the
  // constants can be read back.
  brw_release_bo(&brw->vs_push_constant_bo);
  brw->vs_push_constant_bo = bo;
  brw->vs_push_constant_offset = offset;
  if (!bo)
    brw->vs_push_shadow_floats = 0;

  using vs = PKT_3DSTATE_VS;
  static_assert(constant::most == 5);
  uint32_t words[5 + vs::most] = {};
  if (bo) {
    words[0] = intel_header<constant>() | intel_flag(constant::buffer0_valid);
    words[1] = offset + intel_pack(constant::buffer0_read_length, n ? (n + 1) / 2 - 1 : 0);
  } else {
    words[0] = intel_header<constant>();
  }
  uint32_t *w = words + 5;
  w[0] = intel_header<vs>();
  w[2] = intel_pack(vs::binding_table_entry_count, brw->vs_surface_count) | intel_flag(vs::floating_point_mode);
  w[4] =
      intel_pack(vs::urb_entry_read_length, data ? data->vue_read_regs : 0) | intel_pack(vs::dispatch_grf_start_reg, 1);
  w[5] = intel_pack(vs::max_threads, brw->vs_thread_limit - 1) | intel_flag(vs::statistics_enable) |
         intel_flag(vs::vs_enable);

  if (const unsigned packets = gen6_changed_stage_packets(brw, brw->emitted_vs, words, bo, brw->vs_program_bo))
    gen6_emit_stage_packets(brw->intel.batch, words, 5 + vs::most, bo, brw->vs_program_bo, packets);
}

const brw_state_atom brw_gen6_vs_state = {
    .core_mask = _NEW_TRANSFORM | _NEW_PROGRAM_CONSTANTS | BRW_TRACKED_MATRIX_STATE,
    .brw_mask = BRW_NEW_URB_FENCE | BRW_NEW_CURBE_OFFSETS | BRW_NEW_CONTEXT | BRW_NEW_VS_SURFACE_COUNT,
    .cache_mask = CACHE_NEW_VS_PROG,
    .emit = gen6_emit_vs_state,
};

// Generation 6's VS push constants and the VS unit command.
#include <algorithm>
#include <cstring>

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
// mapped parameters at their slots into the constant stream; returns the
// vec4s in use, 0 when no space could be had.
uint32_t fill_vs_constants(brw_context_record *brw, drm_intel_bo **out, uint32_t *offset) {
  gl_context *ctx = &brw->intel.ctx;
  const brw_vs_program_data *data = brw->vs_program_data;
  gl_program *vp = ctx->VertexProgram._Current;
  if (vp && vp->Target == GL_VERTEX_PROGRAM_NV)
    _vorn_load_tracked_matrices(ctx);
  prog_param_list *params = vp ? vp->Parameters : nullptr;
  brw_refresh_parameters(brw, params);

  const uint32_t floats = ((data ? data->const_floats : 0) & ~3u) + 24;
  drm_intel_bo *bo = nullptr;
  // The constant buffer address keeps its low 5 bits for the read length.
  auto *vec4s = static_cast<float *>(brw_constant_upload(brw, floats * 4, 64, &bo, offset));
  if (!vec4s) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "allocating the VS constants");
    return 0;
  }
  std::memset(vec4s, 0, floats * 4);
  const uint32_t capacity = floats / 4;
  uint32_t planes = 0;
  for (unsigned i = 0; i < MAX_CLIP_PLANES; i++)
    if (ctx->Transform.ClipPlanesEnabled >> i & 1)
      std::memcpy(vec4s + 4 * planes++, ctx->Transform._ClipUserPlane[i], 16);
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
  *out = bo;
  return planes + mapped;
}

void emit_vs_constants(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  intel_batch *batch = brw->intel.batch;
  const brw_vs_program_data *data = brw->vs_program_data;
  drm_intel_bo *bo = nullptr;
  uint32_t offset = 0;
  brw_release_bo(&brw->vs_push_constant_bo);
  const uint32_t n =
      (data && data->const_floats) || ctx->Transform.ClipPlanesEnabled ? fill_vs_constants(brw, &bo, &offset) : 0;
  if (!bo) {
    intel_batch_emit_group(batch, {intel_header<constant>(), 0, 0, 0, 0}, false);
    return;
  }
  intel_batch_begin(batch, constant::most, false);
  intel_batch_emit(batch, intel_header<constant>() | intel_flag(constant::buffer0_valid));
  intel_batch_emit_reloc(batch, bo, GEN6_DOMAIN_RENDER, 0,
                         offset + intel_pack(constant::buffer0_read_length, n ? (n + 1) / 2 - 1 : 0));
  intel_batch_emit(batch, 0);
  intel_batch_emit(batch, 0);
  intel_batch_emit(batch, 0);
  intel_batch_advance(batch);
  // The batch holds the bo now; the context keeps it until the next VS
  // command so that the constants can be read back.
  brw_release_bo(&brw->vs_push_constant_bo);
  brw->vs_push_constant_bo = bo;
  brw->vs_push_constant_offset = offset;
}

}  // namespace

void gen6_emit_vs_state(brw_context_record *brw) {
  emit_vs_constants(brw);
  using vs = PKT_3DSTATE_VS;
  const brw_vs_program_data *data = brw->vs_program_data;
  intel_batch *batch = brw->intel.batch;
  intel_batch_begin(batch, vs::most, false);
  intel_batch_emit(batch, intel_header<vs>());
  gen6_emit_pointer(batch, brw->vs_program_bo, 0);
  intel_batch_emit(
      batch, intel_pack(vs::binding_table_entry_count, brw->vs_surface_count) | intel_flag(vs::floating_point_mode));
  intel_batch_emit(batch, 0);
  intel_batch_emit(batch, intel_pack(vs::urb_entry_read_length, data ? data->vue_read_regs : 0) |
                              intel_pack(vs::dispatch_grf_start_reg, 1));
  intel_batch_emit(batch, intel_pack(vs::max_threads, brw->vs_thread_limit - 1) | intel_flag(vs::statistics_enable) |
                              intel_flag(vs::vs_enable));
  intel_batch_advance(batch);
}

const brw_state_atom brw_gen6_vs_state = {
    _NEW_TRANSFORM | _NEW_PROGRAM_CONSTANTS,
    BRW_NEW_URB_FENCE | BRW_NEW_CURBE_OFFSETS | BRW_NEW_CONTEXT | BRW_NEW_VS_SURFACE_COUNT, CACHE_NEW_VS_PROG, nullptr,
    gen6_emit_vs_state};

// The vertex shader's one surface: the constant buffer its program reads
// the constants from that do not fit the push constants, with the
// one-entry binding table that names it.
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_program.h"
#include "dri/hx40/brw_state.h"
#include "main/errors.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"

// Gives the vertex program a memory buffer for its constants and makes it reachable through a
// surface and a binding table. The constants step refreshes the parameters and copies them into a
// new buffer, or drops the old one when the program uses none. The surface prepare step derives
// the surface count from that buffer, and the emit step writes the surface and the table. Dirty
// bits carry changes from step to step, so the constants must be prepared before the surfaces.
void brw_prepare_vs_constants(brw_context_record *brw) {
  gl_context *ctx = &brw->intel.ctx;
  gl_program *vp = ctx->VertexProgram._Current;
  if (vp && reinterpret_cast<vertex_program_record *>(vp)->NvSyntax)
    _vorn_load_tracked_matrices(ctx);
  if (vp)
    brw_refresh_parameters(brw, vp->Parameters);
  const uint32_t count = vp && vp->Parameters ? vp->Parameters->NumParameters : 0;
  if (!vp || !brw_vertex_program(vp)->use_const_buffer || count == 0) {
    if (!brw->vs_constant_bo)
      return;
    brw_release_bo(&brw->vs_constant_bo);
    brw->brw_dirty |= BRW_NEW_CONSTANT_BUFFER;
    return;
  }
  brw_release_bo(&brw->vs_constant_bo);
  // Four floats a parameter: 20 parameters take 320 bytes. Widening the count first keeps the
  // product from wrapping at 32 bits.
  const uint64_t size = uint64_t{count} * 16;
  brw->vs_constant_bo = drm_intel_bo_alloc(brw->intel.bufmgr, "vp_const_buffer", size, 64);
  if (!brw->vs_constant_bo || drm_intel_gem_bo_map_gtt(brw->vs_constant_bo) != 0 || !brw->vs_constant_bo->virt) {
    // A buffer that was allocated but could not be mapped is dropped too, so that no surface is
    // made for a buffer without contents.
    brw_release_bo(&brw->vs_constant_bo);
    brw_upload_failed(brw, "uploading vertex program constants");
  } else {
    std::memcpy(brw->vs_constant_bo->virt, vp->Parameters->ParameterValues, size);
    drm_intel_gem_bo_unmap_gtt(brw->vs_constant_bo);
  }
  brw->brw_dirty |= BRW_NEW_CONSTANT_BUFFER;
}

void brw_prepare_vs_surfaces(brw_context_record *brw) {
  brw_add_validated_bo(brw, brw->vs_constant_bo);
  const uint32_t count = brw->vs_constant_bo ? 1 : 0;
  // Flagged on a change alone, because the VS unit state packs this count and is rebuilt when the
  // bit is raised.
  if (brw->vs_surface_count != count) {
    brw->vs_surface_count = count;
    brw->brw_dirty |= BRW_NEW_VS_SURFACE_COUNT;
  }
}

void brw_emit_vs_surfaces(brw_context_record *brw) {
  if (brw->vs_surface_count == 0) {
    if (!brw->vs_binding_table_bo)
      return;
    brw_release_bo(&brw->vs_binding_table_bo);
    brw->vs_binding_table_offset = 0;
  } else {
    if (brw->vs_constant_bo) {
      const gl_program *vp = brw->intel.ctx.VertexProgram._Current;
      const uint32_t n = vp && vp->Parameters ? vp->Parameters->NumParameters : 0;
      brw_write_constant_surface(brw, brw->vs_constant_bo, n, &brw->vs_surface_bo, &brw->vs_surface_offset);
    } else {
      brw_release_bo(&brw->vs_surface_bo);
    }
    auto *table = static_cast<uint32_t *>(
        brw_alloc_indirect_state(brw, 4, 32, &brw->vs_binding_table_bo, &brw->vs_binding_table_offset));
    if (!table) {
      brw_release_bo(&brw->vs_binding_table_bo);
      return;
    }
    table[0] = brw->vs_surface_bo ? brw->vs_surface_offset : 0;
  }
  brw->brw_dirty |= BRW_NEW_BINDING_TABLE;
}

// The VS constant buffer's contents; it lives here, beside the surface that
// points the VS at the buffer.
const brw_state_atom brw_vs_constants = {
    .core_mask = _NEW_PROGRAM_CONSTANTS,
    .brw_mask = BRW_NEW_VERTEX_PROGRAM,
    .prepare = brw_prepare_vs_constants,
};
// BRW_NEW_CONSTANT_BUFFER matters even while the count stays at 1: the constants step replaces the
// buffer, and the surface has to be written again to point at the new one.
const brw_state_atom brw_vs_surfaces = {
    .brw_mask = BRW_NEW_BATCH | BRW_NEW_VS_SURFACE_COUNT | BRW_NEW_CONSTANT_BUFFER,
    .prepare = brw_prepare_vs_surfaces,
    .emit = brw_emit_vs_surfaces,
};

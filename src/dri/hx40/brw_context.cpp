// The backend context: construction, per-chip limits and the operations
// the Intel layer calls at fixed points.
#include "dri/hx40/brw_context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dri/hx40/brw_driver.h"
#include "dri/hx40/brw_wm.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_screen.h"
#include "dri/intel/intel_context.h"
#include "main/shaderobj.h"
#include "main/errors.h"

namespace {

// Chips whose commands, flags and limits differ.
enum chip_class { BASE_GEN4, G4X, GEN5, GEN6_GT2, GEN6_GT1 };

// One row of per-class values; a zero vs_max_urb_entries means the class sets no such limit.
struct chip_values {
  uint16_t vf_statistics_cmd;
  uint32_t pipeline_select_cmd;
  bool tile_offset_surfaces, compr4_fb_writes, negative_rhw_workaround, aa_line_params_cmd, plane_insn;
  uint32_t urb_capacity, vs_thread_limit, wm_thread_limit, vs_max_urb_entries;
};

// Indexed by chip_class, so the rows must keep the order of the enum, and the values in a row the
// order of the members.
constexpr chip_values kChipValues[] = {
    /* BASE_GEN4 */ {0x780b, 0x6104, false, false, true, false, false, 256, 16, 32, 0},
    /* G4X */ {0x680b, 0x6904, true, true, false, true, true, 384, 32, 50, 0},
    /* GEN5 */ {0x680b, 0x6904, true, true, false, true, true, 1024, 72, 72, 0},
    /* GEN6_GT2 */ {0x680b, 0x6904, true, false, false, true, true, 64, 60, 40, 128},
    /* GEN6_GT1 */ {0x680b, 0x6904, true, false, false, true, true, 32, 24, 40, 256},
};

// A generation 6 device that is not listed counts as GT1, so a further GT2 id has to be added here
// to get the larger URB and VS thread limit.
bool is_gen6_gt2(uint32_t device_id) {
  return device_id == 0x0112 || device_id == 0x0116 || device_id == 0x0122 || device_id == 0x0126;
}

// Whatever is neither generation 5 nor 6 ends up in one of the two generation 4 classes.
chip_class classify(const brw_context_record *brw) {
  const intel_context_record &intel = brw->intel;
  if (intel.gen == 6)
    return is_gen6_gt2(intel.intelScreen->deviceID) ? GEN6_GT2 : GEN6_GT1;
  if (intel.gen == 5)
    return GEN5;
  return intel.is_g4x ? G4X : BASE_GEN4;
}

void set_gl_limits(brw_context_record *brw) {
  gl_constants &c = brw->intel.ctx.Const;
  c.MaxDrawBuffers = BRW_MAX_DRAW_BUFFERS;
  c.MaxTextureImageUnits = 16;
  c.MaxTextureCoordUnits = 8;
  c.MaxTextureUnits = 8;
  c.MaxVertexTextureImageUnits = 0;
  // The sum of 16 fragment units and no vertex units.
  c.MaxCombinedTextureImageUnits = 16;
  // Level counts include the 1x1 level: 4096 is 2 to the 12th, which makes 13 levels.
  c.MaxTextureLevels = 13;      // 4096
  c.Max3DTextureLevels = 9;     // 256
  c.MaxCubeTextureLevels = 12;  // 2048
  c.MaxTextureRectSize = 4096;
  c.MaxTextureMaxAnisotropy = 16.0f;
  c.MaxPointSizeAA = 255.0f;
  if (brw->intel.gen == 6)
    c.QuadsFollowProvokingVertexConvention = 0;

  gl_program_limits &vp = c.VertexProgram;
  vp.MaxAluInstructions = vp.MaxTexInstructions = vp.MaxTexIndirections = 0;
  vp.MaxNativeInstructions = 16384;
  vp.MaxNativeAluInstructions = vp.MaxNativeTexInstructions = vp.MaxNativeTexIndirections = 0;
  vp.MaxNativeAttribs = 16;
  vp.MaxNativeTemps = 256;
  vp.MaxNativeAddressRegs = 1;
  vp.MaxNativeParameters = 1024;
  // Lowers the limit already in the context instead of setting one: 256 stays 256, while 4096
  // becomes 1024. The core's defaults must therefore be in place before this runs.
  vp.MaxEnvParams = std::min(vp.MaxEnvParams, 1024u);

  gl_program_limits &fp = c.FragmentProgram;
  fp.MaxNativeInstructions = fp.MaxNativeAluInstructions = 16384;
  fp.MaxNativeTexInstructions = fp.MaxNativeTexIndirections = 16384;
  fp.MaxNativeAttribs = 12;
  fp.MaxNativeTemps = 256;
  fp.MaxNativeAddressRegs = 0;
  fp.MaxNativeParameters = 1024;
  fp.MaxEnvParams = std::min(fp.MaxEnvParams, 1024u);
  // The ranges are base-2 logarithms: a 32-bit integer reaches down to -2^31 but stays just below
  // 2^31, hence 31 and 30. Integers have no fractional precision, hence 0.
  fp.LowInt = fp.MediumInt = fp.HighInt = gl_precision{31, 30, 0};
}

// The IR translation's options for the programs the VS and fragment-program
// compilers take: ifs on condition codes (the compilers predicate on the
// flag, not on a source), no returns in main, and no variable indexing the
// compilers cannot address (the VS addresses temporaries and uniforms
// relatively).
void set_compiler_options(gl_context *ctx) {
  for (unsigned stage : {VORN_STAGE_VERTEX, VORN_STAGE_FRAGMENT}) {
    glsl_stage_options &o = ctx->Shader.Options[stage];
    o.use_condition_codes = 1;
    o.zero_temporaries = 1;
    o.lower_main_return = 1;
    o.lower_noise = 1;
    o.lower_indirect_inputs = 1;
    o.lower_indirect_outputs = 1;
  }
  glsl_stage_options &fragment = ctx->Shader.Options[VORN_STAGE_FRAGMENT];
  fragment.lower_indirect_temporaries = 1;
  fragment.lower_indirect_uniforms = 1;
}

// Valid because the Intel context is the first member of brw_context_record.
brw_context_record *brw_of(intel_context_record *intel) { return reinterpret_cast<brw_context_record *>(intel); }

}  // namespace

// Needs the generation, is_g4x and the screen's device id to be set, since the table row is chosen
// from them.
void brw_set_chip_limits(brw_context_record *brw) {
  const chip_values &v = kChipValues[classify(brw)];
  brw->vf_statistics_cmd = v.vf_statistics_cmd;
  brw->pipeline_select_cmd = v.pipeline_select_cmd;
  brw->tile_offset_surfaces = v.tile_offset_surfaces;
  brw->compr4_fb_writes = v.compr4_fb_writes;
  brw->negative_rhw_workaround = v.negative_rhw_workaround;
  brw->aa_line_params_cmd = v.aa_line_params_cmd;
  brw->plane_insn = v.plane_insn;
  brw->urb_capacity = v.urb_capacity;
  brw->vs_thread_limit = v.vs_thread_limit;
  brw->wm_thread_limit = v.wm_thread_limit;
  // Outside generation 6 the field keeps its earlier value, which is zero in a newly allocated
  // context.
  if (v.vs_max_urb_entries)
    brw->vs_max_urb_entries = v.vs_max_urb_entries;
  // Follows the table copy so that it overrides both thread limits.
  if (INTEL_DEBUG & DEBUG_SINGLE_THREAD)
    brw->vs_thread_limit = brw->wm_thread_limit = 1;
}

// The lambdas capture nothing, so they convert to plain function pointers; each turns the Intel
// context back into the backend's before calling the hook.
void brw_install_context_ops(brw_context_record *brw) {
  intel_context_ops &ops = brw->intel.vtbl;
  ops.destroy = [](intel_context_record *intel) { brw_context_destroy_hook(brw_of(intel)); };
  ops.finish_batch = [](intel_context_record *intel) { brw_batch_finishing_hook(brw_of(intel)); };
  ops.new_batch = [](intel_context_record *intel) { brw_batch_started_hook(brw_of(intel)); };
  // The operation passes the count before the depth region and the hook takes it after, so the
  // arguments are reordered here. The last region is ignored.
  ops.set_draw_region = [](intel_context_record *intel, intel_region_record **color, unsigned count,
                           intel_region_record *depth,
                           intel_region_record *) { brw_bind_draw_regions_hook(brw_of(intel), color, depth, count); };
  ops.invalidate_state = [](intel_context_record *intel, GLbitfield) { brw_state_changed_hook(brw_of(intel)); };
  ops.debug_batch = [](intel_context_record *intel) { brw_state_dump(brw_of(intel)); };
}

bool brwCreateContext(int api, const gl_visual_config *visual, dri_context_record *dri_ctx,
                      void *shared_driver_context) {
  // Zero-filling matters: pointers, counts and flags that are not set below start out as null or
  // zero, and later code tests them for that.
  auto *brw = static_cast<brw_context_record *>(std::calloc(1, sizeof(brw_context_record)));
  if (!brw) {
    std::fprintf(stderr, "%s: failed to alloc context\n", "brwCreateContext");
    return false;
  }
  brw_install_context_ops(brw);

  gl_driver_hooks driver;
  // The Intel layer fills the table first and the backend then replaces single entries. In the
  // other order its own hooks could be overwritten.
  intel_install_driver_hooks(&driver);
  brwInitFragProgFuncs(&driver);
  brw_install_query_hooks(&driver);
  driver.Enable = brw_depth_clamp_enable_hook;
  driver.DepthRange = brw_depth_range_hook;

  if (!intelInitContext(&brw->intel, api, visual, dri_ctx, shared_driver_context, &driver)) {
    std::fprintf(stderr, "%s: failed to init intel context\n", "brwCreateContext");
    std::free(brw);
    return false;
  }
  gl_context *ctx = &brw->intel.ctx;

  // From here on the steps rely on what intelInitContext has set up: the core's default limits,
  // the generation and the device id.
  set_gl_limits(brw);
  set_compiler_options(ctx);
  brw_set_chip_limits(brw);
  brw_select_state_atoms(brw);
  brw->constant_staging = static_cast<uint8_t *>(std::calloc(1, BRW_CONSTANT_STAGING_SIZE));
  brw->constant_last = static_cast<uint8_t *>(std::calloc(1, BRW_CONSTANT_STAGING_SIZE));
  // Nothing has been sent to the hardware yet, so all core and backend state has to count as
  // changed for the first draw.
  brw->core_dirty = ~0u;
  brw->brw_dirty = ~0u;
  // The backend always draws with programs, generated ones for
  // fixed-function state.
  ctx->VertexProgram._MaintainTnlProgram = 1;
  ctx->FragmentProgram._MaintainTexEnvProgram = 1;
  brw_install_draw_hook(brw);
  brw_upload_cc_viewport(brw);
  return true;
}

void brw_upload_failed(brw_context_record *brw, const char *what) {
  // The text is passed as an argument of %s, so a percent sign in it is not taken as a format.
  _vorn_report_gl_error(&brw->intel.ctx, GL_OUT_OF_MEMORY, "%s", what);
  brw->intel.Fallback = 1;
}

// libdrm accepts a null bo, and the pointer is cleared afterwards, so a field that was never
// filled or is already released can be passed again. The destroy hook relies on this.
void brw_release_bo(drm_intel_bo **bo) {
  drm_intel_bo_unreference(*bo);
  *bo = nullptr;
}

int brw_bind_draw_regions_hook(brw_context_record *brw, intel_region_record **color, intel_region_record *depth,
                               unsigned count) {
  // Keeps the loops below inside color_regions: a count of 10 is cut to 8 and the last two regions
  // are ignored.
  count = std::min(count, BRW_MAX_DRAW_BUFFERS);
  // The comparison has to come before depth_region is released and replaced below, or the change
  // could not be seen. A change of colour regions alone sets no bit here.
  if (depth != brw->depth_region)
    brw->brw_dirty |= BRW_NEW_DEPTH_BUFFER;
  for (uint32_t i = 0; i < brw->color_region_count; i++)
    intel_region_release(&brw->color_regions[i]);
  intel_region_release(&brw->depth_region);
  for (unsigned i = 0; i < count; i++)
    intel_region_reference(&brw->color_regions[i], color[i]);
  intel_region_reference(&brw->depth_region, depth);
  brw->color_region_count = count;
  return 0;
}

// A new batch holds none of the commands of the one before, so all state is marked for sending
// again. The vertex upload buffer is dropped as well, and its offset restarts at 0 to match the
// next one.
void brw_batch_started_hook(brw_context_record *brw) {
  brw->core_dirty = brw->brw_dirty = brw->cache_dirty = ~0u;
  brw_release_bo(&brw->vertex_upload_bo);
  brw->vertex_upload_offset = 0;
}

void brw_batch_finishing_hook(brw_context_record *brw) {
  // Comes first because the query's end write still has to go into the batch being closed.
  brw_query_batch_finish(brw);
  if (brw->curbe_bo) {
    // The mapping has to be undone while the reference still keeps the bo alive.
    if (brw->curbe_bo_mapped)
      drm_intel_gem_bo_unmap_gtt(brw->curbe_bo);
    brw->curbe_bo_mapped = 0;
    brw_release_bo(&brw->curbe_bo);
  }
}

void brw_state_changed_hook(brw_context_record *) {}

void brw_draw_buffer_noop(gl_context *, unsigned, bool) {}

void brw_register_driver() {
  // Static because its address is handed to the Intel layer and must stay valid after this
  // function returns.
  static constexpr intel_backend_hooks backend = {
      .create_context = brwCreateContext,
      .miptree_layout = brw_miptree_layout,
      .draw_buffer_noop = brw_draw_buffer_noop,
  };
  intel_register_backend(&backend);
}

// Gives up what the record holds and nulls or zeroes the fields it releases directly, but does not
// free the record itself.
void brw_context_destroy_hook(brw_context_record *brw) {
  brw_destroy_draw_state(brw);
  brw_release_validated_list(brw);
  brw_wm_destroy_compile(brw);
  for (uint32_t i = 0; i < brw->color_region_count; i++)
    intel_region_release(&brw->color_regions[i]);
  brw->color_region_count = 0;
  intel_region_release(&brw->depth_region);
  // Holds the addresses of the fields, not the bos, so that each field ends up null. A bo field
  // added to the context needs an entry here or a release of its own, or its reference leaks.
  drm_intel_bo **held[] = {
      &brw->vs_program_bo,       &brw->gs_program_bo,
      &brw->clip_program_bo,     &brw->sf_program_bo,
      &brw->wm_program_bo,       &brw->vs_unit_bo,
      &brw->gs_unit_bo,          &brw->clip_unit_bo,
      &brw->sf_unit_bo,          &brw->wm_unit_bo,
      &brw->cc_unit_bo,          &brw->sampler_bo,
      &brw->vs_surface_bo,       &brw->vs_binding_table_bo,
      &brw->wm_binding_table_bo, &brw->vs_constant_bo,
      &brw->wm_constant_bo,      &brw->cc_viewport_bo,
      &brw->sf_viewport_bo,      &brw->clip_viewport_bo,
      &brw->blend_state_bo,      &brw->depth_stencil_state_bo,
      &brw->color_calc_state_bo, &brw->curbe_bo,
      &brw->vertex_upload_bo,    &brw->query_bo,
      &brw->wm_scratch_bo,       &brw->scissor_bo,
      &brw->wm_push_constant_bo, &brw->vs_push_constant_bo,
  };
  for (drm_intel_bo **bo : held)
    brw_release_bo(bo);
  // Iterating by reference hands over the address of the array slot; with a copy, the slot would
  // keep pointing at a released bo.
  for (drm_intel_bo *&bo : brw->surface_bos)
    brw_release_bo(&bo);
  for (drm_intel_bo *&bo : brw->sampler_default_color_bos)
    brw_release_bo(&bo);
  // Last: cached bos carry the cache's names, which go with it.
  brw_release_state_atoms(brw);
  // free accepts null, so buffers that were not allocated need no test.
  std::free(brw->constant_staging);
  std::free(brw->constant_last);
  std::free(brw->wm_push_shadow);
  brw->wm_push_shadow = nullptr;
  for (float *&shadow : brw->vs_push_shadow) {
    std::free(shadow);
    shadow = nullptr;
  }
  brw->constant_staging = brw->constant_last = nullptr;
}

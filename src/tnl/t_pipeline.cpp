// The stage lists and the stage runner.
#include "tnl/t_context.h"

// Copies a null-terminated list of stage descriptors into the context and runs the copies in list
// order over its vertex buffer. Loading releases the old stages before it creates the new ones,
// and releasing destroys their private data. Executing validates the stages only when an input's
// layout or some state has changed since the last run.
const tnl_stage_desc *const _tnl_fixed_function_stage_list[] = {
    &_tnl_position_stage,       &_tnl_normal_transform_stage,
    &_tnl_lighting_stage,       &_tnl_texgen_stage,
    &_tnl_texture_matrix_stage, &_tnl_point_size_stage,
    &_tnl_vertex_program_stage, &_tnl_fogcoord_stage,
    &_tnl_render_stage,         nullptr,
};

const tnl_stage_desc *const _tnl_program_stage_list[] = {
    &_tnl_vertex_program_stage,
    &_tnl_render_stage,
    nullptr,
};

void _tnl_load_pipeline_stages(gl_context *ctx, const tnl_stage_desc *const *list) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  // A second load would otherwise lose the first stages' private data.
  _tnl_release_pipeline_stages(ctx);
  // All bits set, so the first run that has vertices validates the new stages.
  tnl->pending_state = ~0u;
  uint32_t n = 0;
  for (; n < TNL_MAX_STAGES && list[n]; n++) {
    tnl_stage_desc *stage = &tnl->stages[n];
    *stage = *list[n];
    if (stage->create)
      stage->create(ctx, stage);
  }
  tnl->stage_count = n;
}

void _tnl_release_pipeline_stages(gl_context *ctx) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  for (uint32_t i = 0; i < tnl->stage_count; i++)
    if (tnl->stages[i].destroy)
      tnl->stages[i].destroy(&tnl->stages[i]);
  // With the count at 0, a second release finds nothing to destroy.
  tnl->stage_count = 0;
}

void _tnl_execute_pipeline(gl_context *ctx) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl_vertex_buffer &vb = tnl->VB;
  if (vb.VertexCount == 0)
    return;

  // A missing input counts as size 0 and stride 0, so its appearing or vanishing also sets its
  // bit.
  for (unsigned i = 0; i < TNL_WATCHED_INPUTS; i++) {
    const vector4f_block *input = vb.InputPtr[i];
    const uint32_t size = input ? input->size : 0;
    const uint32_t stride = input ? input->stride : 0;
    if (size != tnl->input_size_seen[i] || stride != tnl->input_stride_seen[i]) {
      tnl->input_size_seen[i] = size;
      tnl->input_stride_seen[i] = stride;
      tnl->changed_inputs |= 1u << i;
    }
  }

  if (tnl->changed_inputs || tnl->pending_state) {
    if (ctx->VertexProgram._MaintainTnlProgram)
      _tnl_refresh_fixed_function_vertex_program(ctx);
    for (uint32_t i = 0; i < tnl->stage_count; i++)
      if (tnl->stages[i].validate)
        tnl->stages[i].validate(ctx, &tnl->stages[i]);
    // Cleared only after the validate hooks have run, so they can still read what changed.
    tnl->pending_state = 0;
    tnl->changed_inputs = 0;
    _tnl_reset_vertex_emitters(ctx);
  }

  // A stage that returns false ends the run, and the stages after it are skipped for this buffer.
  for (uint32_t i = 0; i < tnl->stage_count; i++)
    if (!tnl->stages[i].run(ctx, &tnl->stages[i]))
      break;
}

// Creation and destruction of the pipeline record and what it derives from
// GL state changes.
#include "tnl/t_context.h"

#include <cstdlib>

#include "main/points.h"
#include "main/state_modules.h"
#include "program/program.h"
#include "vector_math/m_xform.h"

namespace {

// The one is widened first because TNL_ATTRIB_POINTSIZE is 32, a shift that a 32-bit value cannot
// take.
constexpr uint64_t attrib_bit(unsigned attrib) { return uint64_t{1} << attrib; }

// A current fragment program rules vertex fog out. Otherwise, with both kinds permitted the hint
// decides, and GL_NICEST picks pixel fog. Without pixel fog the answer is true, even if vertex fog
// is not permitted either.
bool fog_per_vertex(const gl_context *ctx, const tnl_pipeline_context *tnl) {
  return ((tnl->vertex_fog_permitted && ctx->Hint.Fog != GL_NICEST) || !tnl->pixel_fog_permitted) &&
         !ctx->FragmentProgram._Current;
}

// Texture units with an enabled target.
uint32_t enabled_coord_units(const gl_context *ctx) {
  uint32_t mask = 0;
  for (unsigned i = 0; i < ctx->Const.MaxTextureCoordUnits && i < MAX_TEXTURE_COORD_UNITS; i++)
    if (ctx->Texture.Unit[i].Enabled || ctx->Texture.Unit[i]._ReallyEnabled)
      mask |= 1u << i;
  return mask;
}

uint64_t needed_attribs(const gl_context *ctx) {
  const gl_program *fp = ctx->FragmentProgram._Current;
  const gl_program *vp = ctx->VertexProgram._Current;
  auto fp_reads = [fp](unsigned input) { return fp && (fp->InputsRead & (1u << input)); };

  uint64_t needed = attrib_bit(TNL_ATTRIB_POS);
  if (!fp || fp_reads(FRAG_ATTRIB_COL0))
    needed |= attrib_bit(TNL_ATTRIB_COLOR0);

  // The programs held in _TnlProgram and _TexEnvProgram don't count as readers here; for them the
  // lighting and color-sum tests decide.
  const bool vp_reads_secondary = vp && vp != ctx->VertexProgram._TnlProgram && (vp->InputsRead & (1u << 4));
  const bool fp_reads_secondary = fp && fp != ctx->FragmentProgram._TexEnvProgram && fp_reads(2);
  if ((ctx->Light.Enabled && ctx->Light.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR) || ctx->Fog.ColorSumEnabled ||
      vp_reads_secondary || fp_reads_secondary)
    needed |= attrib_bit(TNL_ATTRIB_COLOR1);

  const uint32_t coord_units = enabled_coord_units(ctx);
  // Unit i maps to slot TNL_ATTRIB_TEX0 + i, so unit 2 sets bit 10, whether the unit is enabled or
  // only the fragment program reads it.
  for (unsigned i = 0; i < ctx->Const.MaxTextureCoordUnits && i < MAX_TEXTURE_COORD_UNITS; i++)
    if ((coord_units & (1u << i)) || fp_reads(4 + i))
      needed |= attrib_bit(TNL_ATTRIB_TEX0 + i);

  if (ctx->Fog.Enabled || (fp && (reinterpret_cast<const fragment_program_record *>(fp)->FogOption || fp_reads(3))))
    needed |= attrib_bit(TNL_ATTRIB_FOG);

  if (ctx->Polygon.FrontMode != GL_FILL || ctx->Polygon.BackMode != GL_FILL)
    needed |= attrib_bit(TNL_ATTRIB_EDGEFLAG);

  // Feedback can return texture coordinates to the application, so slot 8 is needed even with no
  // unit enabled.
  if (ctx->RenderMode == GL_FEEDBACK)
    needed |= attrib_bit(TNL_ATTRIB_TEX0);

  if (_vorn_point_size_from_vertex(ctx))
    needed |= attrib_bit(TNL_ATTRIB_POINTSIZE);

  // Output bits 16 to 31 keep their positions, which puts bit 16 on TNL_ATTRIB_GENERIC0.
  if (vp)
    needed |= vp->OutputsWritten & 0xffff0000ull;
  return needed;
}

}  // namespace

bool _tnl_setup_context_state(gl_context *ctx) {
  // Zeroed memory leaves needed_attribs empty until the first _tnl_note_state_change that computes
  // it. On failure ctx holds null, which the free and state-change functions accept.
  auto *tnl = static_cast<tnl_pipeline_context *>(std::calloc(1, sizeof(tnl_pipeline_context)));
  ctx->tnl_context = tnl;
  if (!tnl)
    return false;
  // _tnl_draw_prims subtracts the same extra again: a lock size of 3000 gives a capacity of 3025
  // and a draw limit of 3000.
  tnl->VB.Capacity = ctx->Const.MaxArrayLockSize + TNL_VB_EXTRA_VERTICES;
  _tnl_load_pipeline_stages(
      ctx, ctx->VertexProgram._MaintainTnlProgram ? _tnl_program_stage_list : _tnl_fixed_function_stage_list);
  tnl->want_projected_coords = true;
  tnl->vertex_fog_permitted = true;
  tnl->pixel_fog_permitted = true;
  // Reads both permissions, so it has to follow their assignment.
  tnl->fog_per_vertex = fog_per_vertex(ctx, tnl);
  tnl->temp_block_count = 0;
  tnl->render.run_pipeline = _tnl_execute_pipeline;  // a driver may run its own
  tnl->render.vertex_order_table = _tnl_render_table_by_vertex;
  tnl->render.element_order_table = _tnl_render_table_by_element;
  tnl->render.material_changed = _vorn_validate_lighting_tables;
  if (ctx->vbo_context)
    vbo_set_draw_hook(ctx, _tnl_draw_prims_with_bounds);
  _tnl_init_transform_tables();
  _tnl_init_attribute_converters();
  return true;
}

// The stages live inside the record, so they are released before it is freed. Clearing the pointer
// makes a second call return early.
void _tnl_free_context_state(gl_context *ctx) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  if (!tnl)
    return;
  _tnl_release_pipeline_stages(ctx);
  _tnl_release_vertex_storage(ctx);
  std::free(tnl);
  ctx->tnl_context = nullptr;
}

void _tnl_note_state_change(gl_context *ctx, GLbitfield new_state) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  if (!tnl)
    return;
  // These bits cover the hint and the current fragment program; the permission setters recompute
  // the decision themselves.
  if (new_state & (_NEW_PROGRAM | _NEW_HINT))
    tnl->fog_per_vertex = fog_per_vertex(ctx, tnl);
  // Bits accumulate across calls, including those that leave needed_attribs alone.
  tnl->pending_state |= new_state;
  // What the rasterizer needs reads no current value nor constant.
  if (new_state & ~(_NEW_CURRENT_ATTRIB | _NEW_PROGRAM_CONSTANTS))
    tnl->needed_attribs = needed_attribs(ctx);
}

void _tnl_invalidate_everything(gl_context *ctx) { _tnl_note_state_change(ctx, ~0u); }

// The record must exist. Nothing is recomputed, since neither derived value reads this flag.
void _tnl_request_projected_coords(gl_context *ctx, bool flag) { tnl_context(ctx)->want_projected_coords = flag; }

void _tnl_set_vertex_fog_permitted(gl_context *ctx, bool flag) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl->vertex_fog_permitted = flag;
  tnl->fog_per_vertex = fog_per_vertex(ctx, tnl);
}

// Passing false forces vertex fog whatever the hint, unless a fragment program is current.
void _tnl_set_pixel_fog_permitted(gl_context *ctx, bool flag) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl->pixel_fog_permitted = flag;
  tnl->fog_per_vertex = fog_per_vertex(ctx, tnl);
}

// The default ProgramStringNotify hook: the software pipeline runs any program.
GLboolean _tnl_program_string(gl_context *, GLenum, gl_program *) { return GL_TRUE; }

// The vertex-program stage: the current vertex program (a user program or
// the generated fixed-function one) runs once per vertex through the
// program interpreter; its outputs become the vertex buffer's attributes
// and clip coordinates, which are clip-tested as the position stage does.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#include "main/ffvertex_prog.h"
#include "util/imports.h"
#include "main/state_modules.h"
#include "main/texobj.h"
#include "program/prog_execute.h"
#include "program/prog_statevars.h"
#include "program/program.h"
#include "swrast/swrast.h"
#include "tnl/t_stages.h"
#include "vector_math/m_xform.h"

namespace {

// The slots of the fixed outputs, the varyings from VAR0 and, past them,
// the clip vertex a GLSL program may write for the user clip planes.
constexpr uint32_t VERT_RESULT_HPOS = 0, VERT_RESULT_COL0 = 1, VERT_RESULT_COL1 = 2, VERT_RESULT_FOGC = 3,
                   VERT_RESULT_TEX0 = 4, VERT_RESULT_PSIZ = 12, VERT_RESULT_BFC0 = 13, VERT_RESULT_BFC1 = 14,
                   VERT_RESULT_VAR0 = 16, VERT_RESULT_CLIP_VERTEX = 32;
// The clip vertex takes the highest slot, 32, so there are 33 slots. A test of its bit in
// OutputsWritten has to shift a 64-bit one, because slot 32 lies outside a 32-bit mask.
constexpr uint32_t kOutputSlots = VERT_RESULT_CLIP_VERTEX + 1;

// Storage kept from one draw to the next. A run leaves the vertex buffer pointing into outputs and
// clipmask, so later stages read this memory directly and it must outlive the draw.
struct program_store {
  vector4f_block outputs[kOutputSlots];
  vector4f_block proj;
  // One byte of clip flags per vertex; ormask and andmask hold the bits set in some vertex and the
  // bits set in every vertex.
  uint8_t *clipmask;
  uint8_t ormask, andmask;
  // Used by both execution paths: the batch path also reads its vertex_inputs as constant inputs
  // and its outputs as fallback values.
  prog_exec_machine machine;
  // May be null, in which case run_batched declines and vertices run one at a time.
  prog_batch_machine *batch;
};

program_store *store_of(tnl_stage_desc *stage) { return static_cast<program_store *>(stage->private_data); }

// Vertex colours are clamped to [0, 1] before clipping and interpolation
// (GL_CLAMP_VERTEX_COLOR; GL_FIXED_ONLY unless a draw buffer holds floats),
// as the lighting equation and the hardware's saturated colour writes have it.
bool clamps_vertex_colors(const gl_context *ctx) {
  // An explicit GL_TRUE or GL_FALSE decides at once; only GL_FIXED_ONLY goes on to look at the
  // draw buffers.
  const GLenum clamp = ctx->Light.ClampVertexColor;
  if (clamp != GL_FIXED_ONLY)
    return clamp == GL_TRUE;
  // One floating-point draw buffer is enough to turn clamping off for every colour output, since
  // the outputs are shared by all the buffers.
  if (const gl_framebuffer_record *fb = ctx->DrawBuffer)
    for (uint32_t b = 0; b < fb->DrawBufferCount && b < MAX_DRAW_BUFFERS; b++)
      if (fb->DrawRenderbuffers[b] && fb->DrawRenderbuffers[b]->DataType == GL_FLOAT)
        return false;
  return true;
}

// The four entries also set the size of the clamped array in the stage's run function, so a new
// entry needs a larger array there.
constexpr uint32_t kColorOutputs[] = {VERT_RESULT_COL0, VERT_RESULT_COL1, VERT_RESULT_BFC0, VERT_RESULT_BFC1};

// Textures the program samples, mapped for the run when the driver maps.
template <typename F>
void for_each_sampled_texture(gl_context *ctx, const gl_program *prog, F f) {
  // Bounded by the context's limit and by the array size. A texture bound to two sampled units is
  // visited twice, so mapping and unmapping must both use this walk to stay balanced.
  const uint32_t units = std::min<uint32_t>(ctx->Const.MaxVertexTextureImageUnits, MAX_PROGRAM_TEXTURE_UNITS);
  for (uint32_t u = 0; u < units; u++)
    if (prog->TexturesUsed[u] && ctx->Texture.Unit[u]._Current)
      f(ctx->Texture.Unit[u]._Current);
}

// Works on the stored outputs after either execution path, so batched and single-vertex runs get
// the same final treatment.
void finish_outputs(program_store *store, uint32_t i, const uint32_t *clamped, uint32_t clamped_count,
                    bool writes_fog) {
  for (uint32_t k = 0; k < clamped_count; k++)
    for (float &c : std::span<float, 4>(store->outputs[clamped[k]].base[i], 4))
      c = std::clamp(c, 0.0f, 1.0f);
  if (writes_fog) {
    // Only the first component carries the fog value: a stored (0.3, 7, 7, 7) becomes (0.3, 0, 0,
    // 1).
    float *fog = store->outputs[VERT_RESULT_FOGC].base[i];
    fog[1] = fog[2] = 0.0f;
    fog[3] = 1.0f;
  }
}

}  // namespace

// Declared ahead of its definition because reset_machine stores its address, and outside the
// unnamed namespace because the function has external linkage.
void _tnl_vertex_program_fetch_texel(gl_context *ctx, const float coord[4], float lambda, unsigned unit,
                                     float color[4]);

namespace {

// The machine as the per-element loop sets it before every vertex.
void reset_machine(gl_context *ctx, const gl_program *prog, prog_exec_machine *m, bool nv) {
  // Every input starts as the current attribute. The per-vertex loop then overwrites only the
  // inputs the program reads, so the others keep these values.
  memcpy(m->vertex_inputs, ctx->Current.Attrib, 16 * sizeof(m->vertex_inputs[0]));
  // Programs in the NV syntax start each vertex with defined registers: outputs at (0, 0, 0, 1),
  // temporaries and address registers at zero. For other programs this function leaves those
  // registers as they are.
  if (nv) {
    for (uint32_t o = 0; o <= VERT_RESULT_BFC1; o++) {
      const float def[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      memcpy(m->outputs[o], def, sizeof(def));
    }
    memset(m->temporaries, 0, 12 * sizeof(m->temporaries[0]));
    memset(m->address_regs, 0, sizeof(m->address_regs));
  }
  m->element = 0;
  for (uint32_t &code : m->cond_codes)
    code = COND_EQ;
  m->call_depth = 0;
  m->derivative_count = 0;
  // Texture reads go through the explicit level-of-detail callback. The derivative callbacks are
  // null because a vertex has no neighbouring fragments to take differences from.
  m->fetch_texel_lod = _tnl_vertex_program_fetch_texel;
  m->fetch_texel_derivs = nullptr;
  m->fetch_texels_derivs = nullptr;
  m->sampler_units = prog->SamplerUnits;
}

// All vertices in batches; false when the program must run vertex by
// vertex. The outputs are left as the per-element loop copies them.
bool run_batched(gl_context *ctx, const gl_program *prog, program_store *store, uint32_t count, bool nv,
                 const uint32_t *written, uint32_t written_count) {
  // The machine is reset once for the whole draw, not per vertex. Returning false after that is
  // harmless, since the per-vertex loop resets it again before each vertex.
  prog_exec_machine *m = &store->machine;
  if (!store->batch)
    return false;
  reset_machine(ctx, prog, m, nv);
  if (!_vorn_batch_prepare(ctx, prog, m, store->batch))
    return false;
  static const float kDefault[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  // The three cases mirror the per-vertex loop: an unread input takes the current attribute, a
  // read input with an array takes the array, and a read input without one takes (0, 0, 0, 1). A
  // stride of 0 makes every vertex read the same four floats.
  prog_batch_input inputs[PROG_EXEC_VERT_INPUTS];
  for (uint32_t a = 0; a < PROG_EXEC_VERT_INPUTS; a++) {
    if (!(prog->InputsRead & (1u << a)))
      inputs[a] = {m->vertex_inputs[a], 0, 4};
    else if (const vector4f_block *v = vb.InputPtr[a])
      inputs[a] = {v->first, v->stride, v->size};
    else
      inputs[a] = {kDefault, 0, 4};
  }
  for (uint32_t first = 0; first < count; first += PROG_BATCH_LANES) {
    // The last batch may be short. With 8 lanes and 10 vertices, the second pass has first = 8 and
    // n = 2, so nothing is written past the vertex count.
    const uint32_t n = std::min(count - first, PROG_BATCH_LANES);
    _vorn_batch_run(ctx, store->batch, inputs, first, n, nullptr, nullptr);
    for (uint32_t k = 0; k < written_count; k++) {
      const uint32_t o = written[k];
      for (uint32_t c = 0; c < 4; c++) {
        // The batch machine returns one row per component, with a value for each lane, while the
        // stored outputs keep four components per vertex, so this loop transposes them. A null row
        // means there are no per-lane values, and the component is copied from the scalar
        // machine's output to all n vertices.
        const float *row = _vorn_batch_output(store->batch, o, c);
        float(*out)[4] = store->outputs[o].base + first;
        if (row)
          for (uint32_t l = 0; l < n; l++)
            out[l][c] = row[l];
        else
          for (uint32_t l = 0; l < n; l++)
            out[l][c] = m->outputs[o][c];
      }
    }
  }
  return true;
}

}  // namespace

void _tnl_vertex_program_fetch_texel(gl_context *ctx, const float coord[4], float lambda, unsigned unit,
                                     float color[4]) {
  const sw_rasterizer_context *sw = ctx->swrast_context;
  // The unit is checked before it indexes the texture units; an out-of-range one is treated like a
  // unit with no texture.
  const gl_texture_record *tex = unit < 16 ? ctx->Texture.Unit[unit]._Current : nullptr;
  // Without a rasterizer context, a texture or a sampling function, the fetch yields opaque black,
  // so the program always gets a defined colour.
  if (!sw || !tex || !sw->sample_fn[unit]) {
    const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    memcpy(color, none, sizeof(none));
    return;
  }
  // The sampling function takes arrays of texels, so a single fetch is passed as arrays of length
  // one with a count of 1.
  float texcoord[1][4], rgba[1][4];
  memcpy(texcoord[0], coord, sizeof(texcoord[0]));
  sw->sample_fn[unit](ctx, tex, 1, texcoord, &lambda, rgba);
  memcpy(color, rgba[0], sizeof(rgba[0]));
}

// Fails only when the store itself can't be allocated. The blocks inside it are not checked here;
// the run function tests their storage and draws nothing if one is absent.
bool _tnl_vertex_program_stage_create(gl_context *ctx, tnl_stage_desc *stage) {
  // Zeroed memory leaves every pointer null before the allocations below.
  auto *store = static_cast<program_store *>(std::calloc(1, sizeof(program_store)));
  stage->private_data = store;
  if (!store)
    return false;
  // Blocks are sized once from the buffer's capacity, which is why the run function refuses a
  // larger vertex count.
  const uint32_t n = tnl_context(ctx)->VB.Capacity;
  for (vector4f_block &v : store->outputs) {
    _tnl_vec4_allocate(&v, 0, n, 32);
    v.size = 4;
  }
  _tnl_vec4_allocate(&store->proj, 0, n, 32);
  store->clipmask = static_cast<uint8_t *>(_vorn_alloc_aligned(n, 32));
  store->batch = _vorn_batch_machine_create();  // without it, vertices run one by one
  return true;
}

// Accepts a stage whose creation failed, where private_data is null. The blocks live inside the
// store and so are released before it, and clearing the pointer makes a second call do nothing.
void _tnl_vertex_program_stage_destroy(tnl_stage_desc *stage) {
  program_store *store = store_of(stage);
  if (!store)
    return;
  for (vector4f_block &v : store->outputs)
    _tnl_vec4_release(&v);
  _tnl_vec4_release(&store->proj);
  _vorn_free_block(store->clipmask);
  _vorn_batch_machine_destroy(store->batch);
  std::free(store);
  stage->private_data = nullptr;
}

// Returning true passes the vertex buffer on to the next stage and returning false ends the draw.
// With no current program the buffer passes through untouched.
bool _tnl_vertex_program_stage_run(gl_context *ctx, tnl_stage_desc *stage) {
  const gl_program *prog = ctx->VertexProgram._Current;
  if (!prog)
    return true;
  program_store *store = store_of(stage);
  // Without its storage nothing can be clipped safely: draw nothing.
  if (!store || !store->clipmask || !store->proj.storage)
    return false;
  for (const vector4f_block &v : store->outputs)
    if (!v.storage)
      return false;
  // The cast relies on gl_program sitting at the start of vertex_program_record, so both pointers
  // describe the same program.
  const auto *vprog = reinterpret_cast<const vertex_program_record *>(prog);
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl_vertex_buffer &vb = tnl->VB;
  const uint32_t count = vb.VertexCount;
  if (count > vb.Capacity)
    return false;

  // Parameters are brought up to date once, before any vertex runs, because they stay constant
  // over the draw. NV programs use tracked matrices, the others a parameter list that may be
  // absent.
  if (vprog->NvSyntax)
    _vorn_load_tracked_matrices(ctx);
  else if (prog->Parameters)
    _vorn_refresh_state_parameters(ctx, prog->Parameters);

  // Collecting the written slots up front keeps the per-vertex copy short: a program that writes
  // only position and primary colour gives {0, 1}, so two slots are copied instead of 33.
  uint32_t written[kOutputSlots], written_count = 0;
  for (uint32_t o = 0; o < kOutputSlots; o++)
    if (prog->OutputsWritten & (uint64_t(1) << o))
      written[written_count++] = o;
  const bool writes_fog = prog->OutputsWritten & (uint64_t(1) << VERT_RESULT_FOGC);
  uint32_t clamped[4], clamped_count = 0;
  if (clamps_vertex_colors(ctx))
    for (uint32_t o : kColorOutputs)
      if (prog->OutputsWritten & (uint64_t(1) << o))
        clamped[clamped_count++] = o;

  // Mapping has to come before the first vertex, since either path may sample textures while the
  // program runs.
  if (ctx->Driver.MapTextureImages)
    for_each_sampled_texture(ctx, prog, [&](gl_texture_record *t) { ctx->Driver.MapTextureImages(ctx, t); });

  prog_exec_machine *m = &store->machine;
  // Cleared once per draw; reset_machine does not touch it, so its contents carry over from vertex
  // to vertex.
  m->guard = {};
  const bool batched = run_batched(ctx, prog, store, count, vprog->NvSyntax, written, written_count);
  // Skipped entirely when the batch path has already produced the outputs.
  for (uint32_t i = 0; !batched && i < count; i++) {
    reset_machine(ctx, prog, m, vprog->NvSyntax);
    for (uint32_t a = 0; a < PROG_EXEC_VERT_INPUTS; a++) {
      if (!(prog->InputsRead & (1u << a)))
        continue;
      float *in = m->vertex_inputs[a];
      // Defaults go in first, so an array with fewer than four components is padded: a
      // two-component (x, y) reaches the program as (x, y, 0, 1).
      in[0] = in[1] = in[2] = 0.0f;
      in[3] = 1.0f;
      if (const vector4f_block *v = vb.InputPtr[a])
        memcpy(in, vec4_element(v, i), std::min(v->size, 4u) * sizeof(float));
    }
    _vorn_execute_program(ctx, prog, m);
    for (uint32_t k = 0; k < written_count; k++)
      memcpy(store->outputs[written[k]].base[i], m->outputs[written[k]], 4 * sizeof(float));
  }
  for (uint32_t i = 0; i < count; i++)
    finish_outputs(store, i, clamped, clamped_count, writes_fog);

  if (ctx->Driver.MapTextureImages && ctx->Driver.UnmapTextureImages)
    for_each_sampled_texture(ctx, prog, [&](gl_texture_record *t) { ctx->Driver.UnmapTextureImages(ctx, t); });

  // Size and flags are set again on every draw, because the position-invariant transform below can
  // leave the position block with fewer components.
  for (vector4f_block &v : store->outputs) {
    v.count = count;
    v.size = 4;
    v.flags = (v.flags & ~VEC4_COMPONENT_BITS) | vec4_size_flags(4);
  }
  // Fog and point size that an NV program leaves unwritten get a constant here, because the
  // pointers set below make later stages read these slots regardless.
  if (vprog->NvSyntax) {
    if (ctx->Fog.Enabled && !writes_fog)
      for (uint32_t i = 0; i < count; i++)
        store->outputs[VERT_RESULT_FOGC].base[i][0] = 1.0f;
    if (ctx->VertexProgram.PointSizeEnabled && !(prog->OutputsWritten & (uint64_t(1) << VERT_RESULT_PSIZ)))
      for (uint32_t i = 0; i < count; i++)
        store->outputs[VERT_RESULT_PSIZ].base[i][0] = ctx->Point.Size;
  }

  vector4f_block *clip = &store->outputs[VERT_RESULT_HPOS];
  // The position comes from the fixed-function matrix instead of the program's own result, and
  // replaces whatever was stored in the position slot.
  if (vprog->PositionInvariant) {
    const gl_matrix_record *mvp = ctx->ModelProjectMatrix;
    const vector4f_block *pos = vb.InputPtr[TNL_ATTRIB_POS];
    if (!pos)
      return false;
    _tnl_point_transform_table[pos->size][mvp->type](clip, mvp->m, pos);
    // The transform may produce fewer than four components. A size of 2 passes both tests and
    // fills components 2 and 3, while a size of 3 fills only component 3.
    if (clip->size <= 2)
      _tnl_vec4_fill_default_component(clip, clip->count, 2);
    if (clip->size <= 3)
      _tnl_vec4_fill_default_component(clip, clip->count, 3);
  }
  vb.ClipCoordPtr = clip;
  // Cleared on each draw so that a clip vertex pointer from an earlier program does not linger; it
  // is set again below when needed.
  vb.UserClipCoordPtr = nullptr;

  // Repointing the inputs must wait until the program and the position transform have read the
  // original arrays, since it replaces those pointers.
  vb.InputPtr[TNL_ATTRIB_COLOR0] = &store->outputs[VERT_RESULT_COL0];
  vb.InputPtr[TNL_ATTRIB_COLOR1] = &store->outputs[VERT_RESULT_COL1];
  vb.InputPtr[TNL_ATTRIB_FOG] = &store->outputs[VERT_RESULT_FOGC];
  vb.PointSizePtr = &store->outputs[VERT_RESULT_PSIZ];
  vb.BackfaceColorPtr = &store->outputs[VERT_RESULT_BFC0];
  vb.BackfaceSecondaryColorPtr = &store->outputs[VERT_RESULT_BFC1];
  for (uint32_t u = 0; u < ctx->Const.MaxTextureCoordUnits && u < MAX_TEXTURE_COORD_UNITS; u++)
    vb.InputPtr[TNL_ATTRIB_TEX0 + u] = &store->outputs[VERT_RESULT_TEX0 + u];
  // At most 32 - 16 = 16 varyings, so the clip vertex slot is not published as one. In this range
  // the output slot number is also the attribute index.
  const uint32_t varyings = std::min<uint32_t>(ctx->Const.MaxVarying, VERT_RESULT_CLIP_VERTEX - VERT_RESULT_VAR0);
  for (uint32_t o = VERT_RESULT_VAR0; o < VERT_RESULT_VAR0 + varyings; o++)
    if (prog->OutputsWritten & (uint64_t(1) << o))
      vb.InputPtr[o] = &store->outputs[o];

  // Fills the clip mask and both summary masks, which the user-plane test below then extends, so
  // it has to run first.
  if (!_tnl_view_volume_cliptest(ctx, clip, &store->proj, store->clipmask, &store->ormask, &store->andmask))
    return false;
  // User planes apply to the generated program and position-invariant ones.
  const bool user_program = ctx->VertexProgram._Enabled && prog != ctx->VertexProgram._TnlProgram;
  // The shift binds tighter than the mask, so this reads bit 32 of OutputsWritten.
  const bool writes_clip_vertex = prog->OutputsWritten >> VERT_RESULT_CLIP_VERTEX & 1;
  if (ctx->Transform.ClipPlanesEnabled && (!user_program || vprog->PositionInvariant || writes_clip_vertex)) {
    // Position invariance takes precedence over a written clip vertex: such a program is tested
    // against its transformed position.
    if (writes_clip_vertex && !vprog->PositionInvariant) {
      vb.UserClipCoordPtr = &store->outputs[VERT_RESULT_CLIP_VERTEX];
      _tnl_user_cliptest(ctx, vb.UserClipCoordPtr, store->clipmask, &store->ormask, &store->andmask, true);
    } else
      _tnl_user_cliptest(ctx, clip, store->clipmask, &store->ormask, &store->andmask);
    // A bit still set here is shared by every vertex, so the whole draw lies outside one plane and
    // can be dropped.
    if (store->andmask)
      return false;
  }
  // The render stage chooses its clipping tables when ClipFlagsOr is nonzero, and reads ClipFlags
  // for each primitive.
  vb.ClipFlagsOr = store->ormask;
  vb.ClipFlagsAnd = store->andmask;
  vb.ClipFlags = store->clipmask;
  return true;
}

void _tnl_refresh_fixed_function_vertex_program(gl_context *ctx) {
  gl_vertex_program_state &vps = ctx->VertexProgram;
  gl_program *previous = vps._Current;
  // A current program other than the generated one belongs to the user and is left in place.
  if (previous && previous != vps._TnlProgram)
    return;
  gl_program *prog = _vorn_lookup_fixed_function_vertex_program(ctx);
  // The generated program is referenced twice, as _TnlProgram and as _Current, so that the test
  // above recognises it on the next call. The driver is told only when the current program really
  // changed.
  _vorn_reference_program(ctx, &vps._TnlProgram, prog);
  _vorn_reference_program(ctx, &vps._Current, prog);
  if (vps._Current != previous && ctx->Driver.BindProgram)
    ctx->Driver.BindProgram(ctx, GL_VERTEX_PROGRAM_ARB, prog);
}

const tnl_stage_desc _tnl_vertex_program_stage = {"vertex-program",
                                                  nullptr,
                                                  _tnl_vertex_program_stage_create,
                                                  _tnl_vertex_program_stage_destroy,
                                                  nullptr,
                                                  _tnl_vertex_program_stage_run};

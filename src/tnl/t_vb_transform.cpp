// The normal-transform, texture-matrix and point-size stages, and the store
// of output vectors they share with the fog stage.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "main/matrix_math.h"
#include "tnl/t_stages.h"

// Computes transformed or rescaled normals, transformed texture coordinates and per-vertex point
// sizes, each written to blocks owned by the stage and then published by redirecting a pointer in
// the vertex buffer. The output store is created with the number of blocks a stage needs and is
// released by the matching destroy function. The normal stage picks its function at validation,
// which has to come before a run, while the other two decide afresh on each run. A missing store
// or a current vertex program makes a stage pass the buffer through unchanged.
bool _tnl_create_output_store(gl_context *ctx, tnl_stage_desc *stage, uint32_t vectors) {
  auto *store = static_cast<tnl_output_store *>(std::calloc(1, sizeof(tnl_output_store)));
  stage->private_data = store;
  if (!store)
    return false;
  // Recorded before the allocations because destroy releases this many blocks when one of them
  // fails.
  store->vector_count = vectors;
  bool ok = true;
  for (uint32_t i = 0; i < vectors; i++) {
    _tnl_vec4_allocate(&store->vec[i], 0, tnl_context(ctx)->VB.Capacity, 32);
    // The loop carries on after a failure, so each block has been through the allocator by the
    // time destroy releases it.
    ok = ok && store->vec[i].storage;
  }
  if (!ok)
    _tnl_destroy_output_store(stage);
  return ok;
}

void _tnl_destroy_output_store(tnl_stage_desc *stage) {
  auto *store = static_cast<tnl_output_store *>(stage->private_data);
  if (!store)
    return;
  for (uint32_t i = 0; i < store->vector_count; i++)
    _tnl_vec4_release(&store->vec[i]);
  std::free(store);
  stage->private_data = nullptr;
}

tnl_output_store *_tnl_output_store(tnl_stage_desc *stage) {
  return static_cast<tnl_output_store *>(stage->private_data);
}

// ---- normal transform ----

bool _tnl_normal_transform_stage_create(gl_context *ctx, tnl_stage_desc *stage) {
  return _tnl_create_output_store(ctx, stage, 1);
}

void _tnl_normal_transform_stage_destroy(tnl_stage_desc *stage) { _tnl_destroy_output_store(stage); }

void _tnl_normal_transform_stage_validate(gl_context *ctx, tnl_stage_desc *stage) {
  tnl_output_store *store = _tnl_output_store(stage);
  if (!store)
    return;
  // Cleared first so that the early return below turns the run into a pass-through.
  store->normal_fn = nullptr;
  // Texture-coordinate generation that reads normals raises NeedNormals.
  if (ctx->VertexProgram._Current || (!ctx->Light.Enabled && !ctx->NeedNormals))
    return;
  // A scale of exactly 1 would leave the normals as they are, so it does not count as rescaling.
  const bool rescale = ctx->Transform.RescaleNormals && ctx->ModelViewInvScale != 1.0f;
  unsigned index = 0;
  if (ctx->NeedEyeCoords)
    index = _vorn_matrix_may_rotate(ctx->ModelView.Top) ? NORM_TRANSFORM : NORM_TRANSFORM_NO_ROT;
  // Normalising takes precedence, since it sets the length to one whatever the scale was.
  if (ctx->Transform.Normalize)
    index += NORM_NORMALIZE;
  else if (rescale)
    index += NORM_RESCALE;
  store->normal_fn = index ? tnl_normal_xform_table[index] : nullptr;
}

bool _tnl_normal_transform_stage_run(gl_context *ctx, tnl_stage_desc *stage) {
  tnl_output_store *store = _tnl_output_store(stage);
  if (!store || !store->normal_fn)
    return true;
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  const gl_matrix_record *mv = ctx->ModelView.Top;
  const vector4f_block *in = vb.InputPtr[TNL_ATTRIB_NORMAL];
  vector4f_block *out = &store->vec[0];
  // Stored lengths can be corrected by the single inverse scale factor only when the matrix scales
  // evenly, so they are withheld otherwise.
  const float *lengths = _vorn_matrix_has_general_scale(mv) ? nullptr : vb.NormalLengths;
  store->normal_fn(mv, ctx->ModelViewInvScale, in, lengths, out);
  // A single input normal gets stride 0, so each vertex index reads the same element.
  out->stride = in->count > 1 ? 4 * sizeof(float) : 0;
  out->size = 3;
  vb.InputPtr[TNL_ATTRIB_NORMAL] = out;
  // The lengths belonged to the replaced normals and no longer match the slot.
  vb.NormalLengths = nullptr;
  return true;
}

// ---- texture matrices ----

namespace {

// Units whose texture matrix is not the identity.
uint32_t texture_matrix_mask(gl_context *ctx) {
  uint32_t mask = 0;
  const uint32_t units = std::min<uint32_t>(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_COORD_UNITS);
  for (uint32_t i = 0; i < units; i++) {
    gl_matrix_record *m = ctx->TextureMatrix[i].Top;
    // Brought up to date before the type is read, as an edited matrix can carry an outdated type.
    if (_vorn_matrix_needs_update(m))
      _vorn_matrix_update_derived(m);
    if (m->type != MATRIX_IDENTITY)
      mask |= 1u << i;
  }
  return mask;
}

}  // namespace

bool _tnl_texture_matrix_stage_create(gl_context *ctx, tnl_stage_desc *stage) {
  return _tnl_create_output_store(ctx, stage,
                                  std::min<uint32_t>(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_COORD_UNITS));
}

void _tnl_texture_matrix_stage_destroy(tnl_stage_desc *stage) { _tnl_destroy_output_store(stage); }

bool _tnl_texture_matrix_stage_run(gl_context *ctx, tnl_stage_desc *stage) {
  tnl_output_store *store = _tnl_output_store(stage);
  if (!store || ctx->VertexProgram._Current)
    return true;
  const uint32_t mask = texture_matrix_mask(ctx);
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  for (uint32_t i = 0; i < store->vector_count; i++) {
    if (!(mask & (1u << i)))
      continue;
    const gl_matrix_record *m = ctx->TextureMatrix[i].Top;
    // Takes whatever the slot holds, so coordinates produced by an earlier stage are transformed
    // too.
    vector4f_block *in = vb.InputPtr[TNL_ATTRIB_TEX0 + i];
    _tnl_point_transform_table[in->size][m->type](&store->vec[i], m->m, in);
    vb.InputPtr[TNL_ATTRIB_TEX0 + i] = &store->vec[i];
  }
  return true;
}

// ---- point size ----

bool _tnl_point_size_stage_create(gl_context *ctx, tnl_stage_desc *stage) {
  return _tnl_create_output_store(ctx, stage, 1);
}

void _tnl_point_size_stage_destroy(tnl_stage_desc *stage) { _tnl_destroy_output_store(stage); }

bool _tnl_point_size_stage_run(gl_context *ctx, tnl_stage_desc *stage) {
  tnl_output_store *store = _tnl_output_store(stage);
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  // Without eye coordinates there is no distance to measure, and PointSizePtr is left as it was.
  if (!store || !ctx->Point._Attenuated || ctx->VertexProgram._Current || !vb.EyeCoordPtr)
    return true;
  const float a = ctx->Point.Params[0], b = ctx->Point.Params[1], c = ctx->Point.Params[2];
  const float size = ctx->Point.Size;
  vector4f_block *out = &store->vec[0];
  const vector4f_block *eye = vb.EyeCoordPtr;
  for (uint32_t i = 0; i < vb.VertexCount; i++) {
    // Distance is taken as the absolute eye-space z, not the full length of the vector.
    const float d = std::fabs(vec4_element(eye, i)[2]);
    // Evaluates a + b*d + c*d*d. With a = b = 0, c = 0.25 and d = 4, q is 4, so a size of 8
    // becomes 4.
    const float q = (c * d + b) * d + a;
    // A zero sum would divide by zero, so the unattenuated size is used.
    out->base[i][0] = q != 0.0f ? size * std::sqrt(1.0f / q) : size;
  }
  out->count = vb.VertexCount;
  out->stride = 4 * sizeof(float);
  out->size = 1;
  vb.PointSizePtr = out;
  return true;
}

const tnl_stage_desc _tnl_normal_transform_stage = {"normal transform",
                                                    nullptr,
                                                    _tnl_normal_transform_stage_create,
                                                    _tnl_normal_transform_stage_destroy,
                                                    _tnl_normal_transform_stage_validate,
                                                    _tnl_normal_transform_stage_run};
const tnl_stage_desc _tnl_texture_matrix_stage = {
    "texture transform",          nullptr, _tnl_texture_matrix_stage_create, _tnl_texture_matrix_stage_destroy, nullptr,
    _tnl_texture_matrix_stage_run};
const tnl_stage_desc _tnl_point_size_stage = {"point size attenuation",      nullptr, _tnl_point_size_stage_create,
                                              _tnl_point_size_stage_destroy, nullptr, _tnl_point_size_stage_run};

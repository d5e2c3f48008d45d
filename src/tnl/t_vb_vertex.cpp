// The position stage: eye and clip coordinates, clip flags against the view
// volume and the user planes, projected coordinates.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "util/imports.h"
#include "tnl/t_stages.h"
#include "vector_math/m_xform.h"

namespace {

// Transforms object positions into eye and clip coordinates, flags the vertices outside the view
// volume or a user plane, and produces projected coordinates when they are wanted. Results live in
// blocks owned by the stage and reach later stages through pointers in the vertex buffer. One flag
// byte is kept per vertex, along with the OR of the bits and the bits that reject the whole batch.
// The view-volume test resets both summaries, so the user-plane test has to follow it. A run
// returns false when storage is missing or one plane rejects the whole batch.
struct position_store {
  vector4f_block eye, clip, proj;
  uint8_t *clipmask;
  uint8_t ormask, andmask;
};

position_store *store_of(tnl_stage_desc *stage) { return static_cast<position_store *>(stage->private_data); }

// Missing components count as z = 0 and w = 1: plane (1, 0, 0, -2) against (5, 1) gives 5 - 2 = 3.
float plane_distance(const float p[4], const float *v, unsigned n) {
  if (n == 2)
    return p[0] * v[0] + p[1] * v[1] + p[3];
  if (n == 3)
    return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3];
  return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] * v[3];
}

}  // namespace

void _tnl_user_cliptest(gl_context *ctx, const vector4f_block *clip, uint8_t *flags, uint8_t *ormask, uint8_t *andmask,
                        bool eye_planes) {
  const uint32_t planes = std::min<uint32_t>(ctx->Const.MaxClipPlanes, MAX_CLIP_PLANES);
  const uint32_t count = clip->count;
  for (uint32_t p = 0; p < planes; p++) {
    if (!(ctx->Transform.ClipPlanesEnabled & (1u << p)))
      continue;
    const float *plane = eye_planes ? ctx->Transform.EyeUserPlane[p] : ctx->Transform._ClipUserPlane[p];
    uint32_t outside = 0;
    for (uint32_t i = 0; i < count; i++) {
      // Written as a negated comparison so that a NaN distance counts as outside.
      if (!(plane_distance(plane, vec4_element(clip, i), clip->size) >= 0.0f)) {
        flags[i] |= CLIP_USER_BIT;
        outside++;
      }
    }
    if (outside) {
      *ormask |= CLIP_USER_BIT;
      // Rejection needs one plane that excludes every vertex. Two vertices outside different
      // planes both carry the bit, yet the batch is kept. An empty batch has outside = 0 and does
      // not get here.
      if (outside == count) {
        *andmask |= CLIP_USER_BIT;
        return;
      }
    }
  }
}

bool _tnl_view_volume_cliptest(gl_context *ctx, vector4f_block *clip, vector4f_block *proj, uint8_t *flags,
                               uint8_t *ormask, uint8_t *andmask) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  if (ctx->Transform.DepthClamp) {
    static std::once_flag generic;
    std::call_once(generic, _tnl_init_generic_cliptests);
  }
  *ormask = 0;
  *andmask = CLIP_FRUSTUM_BITS;
  // Depth clamping takes the place of clipping against near and far, so the z test is switched
  // off.
  const bool test_z = !ctx->Transform.DepthClamp;
  if (tnl->want_projected_coords) {
    tnl->VB.ProjectedCoordPtr = tnl_cliptest_project_table[clip->size](clip, proj, flags, ormask, andmask, test_z);
  } else {
    tnl_cliptest_plain_table[clip->size](clip, nullptr, flags, ormask, andmask, test_z);
    tnl->VB.ProjectedCoordPtr = nullptr;
  }
  return *andmask == 0;
}

bool _tnl_needs_eye_coords(const gl_context *ctx) {
  // Point attenuation measures eye distance whether or not the derived
  // flag has caught up.
  return ctx->NeedEyeCoords || ctx->Point._Attenuated;
}

bool _tnl_position_stage_create(gl_context *ctx, tnl_stage_desc *stage) {
  auto *store = static_cast<position_store *>(std::calloc(1, sizeof(position_store)));
  stage->private_data = store;
  if (!store)
    return false;
  const uint32_t n = tnl_context(ctx)->VB.Capacity;
  _tnl_vec4_allocate(&store->eye, 0, n, 32);
  _tnl_vec4_allocate(&store->clip, 0, n, 32);
  _tnl_vec4_allocate(&store->proj, 0, n, 32);
  store->clipmask = static_cast<uint8_t *>(_vorn_alloc_aligned(n, 32));
  // A partial failure keeps the store, so destroy can still free what was obtained; the run tests
  // each pointer before use.
  return store->eye.storage && store->clip.storage && store->proj.storage && store->clipmask;
}

void _tnl_position_stage_destroy(tnl_stage_desc *stage) {
  position_store *store = store_of(stage);
  if (!store)
    return;
  _tnl_vec4_release(&store->eye);
  _tnl_vec4_release(&store->clip);
  _tnl_vec4_release(&store->proj);
  _vorn_free_block(store->clipmask);
  std::free(store);
  stage->private_data = nullptr;
}

bool _tnl_position_stage_run(gl_context *ctx, tnl_stage_desc *stage) {
  if (ctx->VertexProgram._Current)
    return true;
  position_store *store = store_of(stage);
  // Without its storage nothing can be clipped safely: draw nothing.
  if (!store || !store->clipmask || !store->clip.storage || !store->eye.storage || !store->proj.storage)
    return false;
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl_vertex_buffer &vb = tnl->VB;
  vector4f_block *pos = vb.InputPtr[TNL_ATTRIB_POS];

  // Cleared on each run, because texgen and point size treat a null pointer as having no eye
  // coordinates.
  vb.EyeCoordPtr = nullptr;
  if (_tnl_needs_eye_coords(ctx)) {
    const gl_matrix_record *mv = ctx->ModelView.Top;
    if (mv->type == MATRIX_IDENTITY) {
      vb.EyeCoordPtr = pos;
    } else {
      _tnl_point_transform_table[pos->size][mv->type](&store->eye, mv->m, pos);
      vb.EyeCoordPtr = &store->eye;
    }
  }

  // Clip coordinates come from object positions in one combined transform, so they do not depend
  // on the eye block.
  const gl_matrix_record *mvp = ctx->ModelProjectMatrix;
  vector4f_block *clip = &store->clip;
  _tnl_point_transform_table[pos->size][mvp->type](clip, mvp->m, pos);
  // A two-component result gets both z and w filled, a three-component one only w, so all four can
  // be read.
  if (clip->size <= 2)
    _tnl_vec4_fill_default_component(clip, clip->count, 2);
  if (clip->size <= 3)
    _tnl_vec4_fill_default_component(clip, clip->count, 3);
  vb.ClipCoordPtr = clip;
  vb.UserClipCoordPtr = nullptr;

  if (!_tnl_view_volume_cliptest(ctx, clip, &store->proj, store->clipmask, &store->ormask, &store->andmask))
    return false;

  if (ctx->Transform.ClipPlanesEnabled) {
    _tnl_user_cliptest(ctx, clip, store->clipmask, &store->ormask, &store->andmask);
    // The mask was zero after the view-volume test, so a bit here means a user plane rejected the
    // whole batch.
    if (store->andmask)
      return false;
  }
  vb.ClipFlagsOr = store->ormask;
  vb.ClipFlagsAnd = store->andmask;
  vb.ClipFlags = store->clipmask;
  return true;
}

const tnl_stage_desc _tnl_position_stage = {"modelview/project/cliptest/divide", nullptr, _tnl_position_stage_create,
                                            _tnl_position_stage_destroy,         nullptr, _tnl_position_stage_run};

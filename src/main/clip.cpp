// User clip planes, stored in eye space (by the inverse modelview at the
// time of the call) and, while enabled, in clip space.
#include "main/clip.h"

#include <algorithm>

#include "main/context.h"
#include "main/errors.h"
#include "main/matrix_math.h"
#include "main/mtypes.h"
#include "main/state_entry.h"

namespace {

// The plane index of plane, or -1 (with GL_INVALID_ENUM "func").
int plane_index(gl_context *ctx, GLenum plane, const char *func) {
  // The subtraction is unsigned, so an enum below GL_CLIP_PLANE0 wraps to a huge number and fails
  // the same upper-bound test: GL_CLIP_PLANE0 - 1 gives 0xFFFFFFFF.
  const GLuint p = plane - GL_CLIP_PLANE0;
  if (p >= std::min(ctx->Const.MaxClipPlanes, MAX_CLIP_PLANES)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", func);
    return -1;
  }
  return static_cast<int>(p);
}

}  // namespace

void _vorn_transform_by_inverse(float dst[4], const float src[4], gl_matrix_record *matrix) {
  if (_vorn_matrix_needs_update(matrix))
    _vorn_matrix_update_derived(matrix);
  // A matrix with no stored inverse is treated as the identity, which leaves src unchanged.
  _vorn_transform_vector4(dst, src, matrix->inv ? matrix->inv : _vorn_identity_floats);
}

void _vorn_ClipPlane(GLenum plane, const GLdouble *equation) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const int p = plane_index(ctx, plane, "glClipPlane");
  if (p < 0 || !equation)
    return;
  float eq[4];
  for (int i = 0; i < 4; ++i)
    eq[i] = static_cast<float>(equation[i]);
  float eye[4];
  _vorn_transform_by_inverse(eye, eq, ctx->ModelView.Top);
  gl_transform_state &t = ctx->Transform;
  // Setting the same eye-space plane again costs no flush and no state change. Otherwise the flush
  // must come before the copy, so that vertices already stored are drawn with the old plane.
  if (std::equal(eye, eye + 4, t.EyeUserPlane[p]))
    return;
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_TRANSFORM;
  std::copy(eye, eye + 4, t.EyeUserPlane[p]);
  // The clip-space copy is derived from the new eye-space plane, so this must follow the copy
  // above. A disabled plane's clip-space copy is left stale here.
  if (t.ClipPlanesEnabled & (1u << p))
    _vorn_transform_by_inverse(t._ClipUserPlane[p], t.EyeUserPlane[p], ctx->Projection.Top);
  if (ctx->Driver.ClipPlane)
    ctx->Driver.ClipPlane(ctx, plane, t.EyeUserPlane[p]);
}

void _vorn_GetClipPlane(GLenum plane, GLdouble *equation) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const int p = plane_index(ctx, plane, "glGetClipPlane");
  if (p < 0 || !equation)
    return;
  for (int i = 0; i < 4; ++i)
    equation[i] = ctx->Transform.EyeUserPlane[p][i];
}

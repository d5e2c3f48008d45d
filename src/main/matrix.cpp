// Matrix stacks and the transform entry points. Entry points only change
// matrices and mark them dirty; kinds, inverses and the modelview-projection
// product are brought up to date at validation.
#include "main/matrix.h"

#include <algorithm>
#include <cstdlib>

#include "main/context.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/matrix_math.h"
#include "main/mtypes.h"
#include "main/state_entry.h"

namespace {

// Runs the matrix stacks: the GL calls edit the top entry of the stack that ctx->CurrentStack
// points to and put that stack's DirtyFlag into ctx->NewState. _vorn_MatrixMode picks the stack,
// and the load, multiply and build calls then change its top, after flushing stored vertices.
// Double and transposed forms convert to a float array and call the float form.
// _vorn_update_derived_matrices later reads the dirty bits to decide which tops to bring up to
// date. The stacks must be set up before an entry point is used.
constexpr uint32_t kModelviewDepth = 32;
constexpr uint32_t kProjectionDepth = 32;
constexpr uint32_t kTextureDepth = 10;
constexpr uint32_t kProgramDepth = 4;

// Current context with the begin/end check and the vertex flush every
// matrix-changing call shares; null when the call must stop.
gl_context *matrix_change_context() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  // Has to come before the edit: vertices already stored belong to the old matrix.
  _vorn_flush_stored_vertices(ctx);
  return ctx;
}

// One bit serves all texture stacks and another all program stacks, so the bit tells which group
// changed but not which unit.
void mark_changed(gl_context *ctx) { ctx->NewState |= ctx->CurrentStack->DirtyFlag; }

// Applies op to the current stack's top and marks the stack dirty.
template <typename Op>
void change_top(Op op) {
  gl_context *ctx = matrix_change_context();
  if (!ctx)
    return;
  // op runs before change_top returns, so callers may capture pointers to local arrays, as
  // _vorn_LoadMatrixd does through _vorn_LoadMatrixf.
  op(ctx->CurrentStack->Top);
  mark_changed(ctx);
}

void narrow16(float dst[16], const double src[16]) {
  for (int i = 0; i < 16; i++)
    dst[i] = static_cast<float>(src[i]);
}

// The stack-error message names the unit for texture stacks.
void report_stack_error(gl_context *ctx, GLenum error, const char *func) {
  if (ctx->Transform.MatrixMode == GL_TEXTURE)
    _vorn_report_gl_error(ctx, error, "%s(mode=GL_TEXTURE, unit=%d)", func, static_cast<int>(ctx->Texture.CurrentUnit));
  else
    _vorn_report_gl_error(ctx, error, "%s(mode=%s)", func, _vorn_enum_to_string(ctx->Transform.MatrixMode));
}

// Either extension alone makes the GL_MATRIX0_ARB family of modes legal.
bool arb_program_matrices(const gl_context *ctx) {
  return ctx->Extensions.ARB_vertex_program || ctx->Extensions.ARB_fragment_program;
}

}  // namespace

// ---- life cycle ----------------------------------------------------------

void _vorn_init_matrix_stack(gl_matrix_stack_record *stack, uint32_t max_depth, uint32_t dirty_bit) {
  // Depth is the index of the top entry, not a count, so a new stack at Depth 0 already holds one
  // identity matrix.
  stack->Depth = 0;
  stack->MaxDepth = max_depth;
  stack->DirtyFlag = dirty_bit;
  stack->Stack = static_cast<gl_matrix_record *>(calloc(max_depth, sizeof(gl_matrix_record)));
  stack->Top = stack->Stack;
  // After a failed allocation Stack and Top are both null, a state _vorn_free_matrix_stack
  // accepts.
  if (!stack->Stack)
    return;
  // Every entry gets its element and inverse storage now, so a push only has to copy.
  for (uint32_t i = 0; i < max_depth; i++) {
    _vorn_matrix_init(&stack->Stack[i]);
    _vorn_matrix_alloc_inverse(&stack->Stack[i]);
  }
}

void _vorn_free_matrix_stack(gl_matrix_stack_record *stack) {
  if (stack->Stack) {
    // Goes by MaxDepth, not Depth, because entries above the current top own storage too.
    for (uint32_t i = 0; i < stack->MaxDepth; i++)
      _vorn_matrix_release(&stack->Stack[i]);
    free(stack->Stack);
  }
  stack->Stack = nullptr;
  stack->Top = nullptr;
}

void _vorn_init_matrix_state(gl_context *ctx) {
  _vorn_init_matrix_stack(&ctx->ModelView, kModelviewDepth, _NEW_MODELVIEW);
  _vorn_init_matrix_stack(&ctx->Projection, kProjectionDepth, _NEW_PROJECTION);
  for (gl_matrix_stack_record &s : ctx->TextureMatrix)
    _vorn_init_matrix_stack(&s, kTextureDepth, _NEW_TEXTURE_MATRIX);
  for (gl_matrix_stack_record &s : ctx->ProgramMatrix)
    _vorn_init_matrix_stack(&s, kProgramDepth, _NEW_TRACK_MATRIX);
  // Has to agree with the GL_MODELVIEW that _vorn_init_transform_state sets, since
  // _vorn_MatrixMode returns early when the mode looks unchanged.
  ctx->CurrentStack = &ctx->ModelView;
  // This record starts without inverse storage, so updating it finds its kind but computes no
  // inverse.
  ctx->ModelProjectMatrix = _vorn_matrix_new_record();
}

void _vorn_free_matrix_state(gl_context *ctx) {
  _vorn_free_matrix_stack(&ctx->ModelView);
  _vorn_free_matrix_stack(&ctx->Projection);
  for (gl_matrix_stack_record &s : ctx->TextureMatrix)
    _vorn_free_matrix_stack(&s);
  for (gl_matrix_stack_record &s : ctx->ProgramMatrix)
    _vorn_free_matrix_stack(&s);
  _vorn_matrix_free_record(ctx->ModelProjectMatrix);
  ctx->ModelProjectMatrix = nullptr;
}

void _vorn_init_transform_state(gl_context *ctx) {
  gl_transform_state &t = ctx->Transform;
  t = gl_transform_state{};
  t.MatrixMode = GL_MODELVIEW;
}

void _vorn_update_derived_matrices(gl_context *ctx, uint32_t new_state) {
  // Only the top is derived. Lower entries keep their own dirty bits until a pop uncovers them and
  // raises the stack's DirtyFlag again.
  if (new_state & _NEW_MODELVIEW)
    _vorn_matrix_update_derived(ctx->ModelView.Top);
  if (new_state & _NEW_PROJECTION) {
    gl_matrix_record *proj = ctx->Projection.Top;
    // Must precede the clip plane loop, which reads proj->inv.
    _vorn_matrix_update_derived(proj);
    const uint32_t enabled = ctx->Transform.ClipPlanesEnabled;
    if (enabled) {
      const uint32_t planes = std::min<uint32_t>(ctx->Const.MaxClipPlanes, MAX_CLIP_PLANES);
      // Each enabled eye-space plane is multiplied, as a row vector, by the inverse projection to
      // reach clip space. With enabled at 5, planes 0 and 2 are transformed.
      for (uint32_t p = 0; p < planes; p++)
        if (enabled & (1u << p))
          _vorn_transform_vector4(ctx->Transform._ClipUserPlane[p], ctx->Transform.EyeUserPlane[p], proj->inv);
    }
  }
  // Not tied to new_state: the product is rebuilt on each call, after the tops have been updated,
  // because the multiply chooses its path by their flags.
  if (gl_matrix_record *mvp = ctx->ModelProjectMatrix) {
    _vorn_matrix_multiply(mvp, ctx->Projection.Top, ctx->ModelView.Top);
    _vorn_matrix_update_derived(mvp);
  }
}

// ---- entry points --------------------------------------------------------

void _vorn_MatrixMode(GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // GL_TEXTURE is never a no-op: it picks the active unit's stack anew.
  if (ctx->Transform.MatrixMode == mode && mode != GL_TEXTURE)
    return;
  // From here on a failing call has also flushed and raised _NEW_TRANSFORM, but the selected stack
  // and mode change only at the end, together.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_TRANSFORM;

  // Stays null for an unknown mode or a missing extension, which both end in GL_INVALID_ENUM
  // below.
  gl_matrix_stack_record *stack = nullptr;
  switch (mode) {
  case GL_MODELVIEW: stack = &ctx->ModelView; break;
  case GL_PROJECTION: stack = &ctx->Projection; break;
  case GL_TEXTURE:
    // Units past the texture-coordinate stacks have no texture matrix.
    if (ctx->Texture.CurrentUnit >= MAX_TEXTURE_MATRIX_STACKS) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMatrixMode(invalid unit)");
      return;
    }
    stack = &ctx->TextureMatrix[ctx->Texture.CurrentUnit];
    break;
  case GL_MATRIX0_NV:
  case GL_MATRIX1_NV:
  case GL_MATRIX2_NV:
  case GL_MATRIX3_NV:
  case GL_MATRIX4_NV:
  case GL_MATRIX5_NV:
  case GL_MATRIX6_NV:
  case GL_MATRIX7_NV:
    // The NV and ARB modes lead to the same stacks: GL_MATRIX2_NV and GL_MATRIX2_ARB both pick
    // ProgramMatrix[2].
    if (ctx->Extensions.NV_vertex_program)
      stack = &ctx->ProgramMatrix[mode - GL_MATRIX0_NV];
    break;
  case GL_MATRIX0_ARB:
  case GL_MATRIX1_ARB:
  case GL_MATRIX2_ARB:
  case GL_MATRIX3_ARB:
  case GL_MATRIX4_ARB:
  case GL_MATRIX5_ARB:
  case GL_MATRIX6_ARB:
  case GL_MATRIX7_ARB:
    if (arb_program_matrices(ctx)) {
      const uint32_t index = mode - GL_MATRIX0_ARB;
      // With MaxProgramMatrices at 4, GL_MATRIX3_ARB is accepted and GL_MATRIX4_ARB is refused.
      if (index >= ctx->Const.MaxProgramMatrices) {
        _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMatrixMode(GL_MATRIX%d_ARB)", static_cast<int>(index));
        return;
      }
      stack = &ctx->ProgramMatrix[index];
    }
    break;
  default: break;
  }
  if (!stack) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMatrixMode(mode)");
    return;
  }
  ctx->CurrentStack = stack;
  ctx->Transform.MatrixMode = mode;
}

void _vorn_PushMatrix(void) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  gl_matrix_stack_record *stack = ctx->CurrentStack;
  // With MaxDepth 4, pushes from Depth 0, 1 and 2 succeed; one from 3 overflows and leaves the
  // stack as it was.
  if (stack->Depth + 1 >= stack->MaxDepth) {
    report_stack_error(ctx, GL_STACK_OVERFLOW, "glPushMatrix");
    return;
  }
  // The new top equals the old one, so stored vertices need no flush. Pending dirty bits are
  // copied along with the elements.
  _vorn_matrix_copy(&stack->Stack[stack->Depth + 1], &stack->Stack[stack->Depth]);
  stack->Depth++;
  stack->Top = &stack->Stack[stack->Depth];
  ctx->NewState |= stack->DirtyFlag;
}

void _vorn_PopMatrix(void) {
  gl_context *ctx = matrix_change_context();
  if (!ctx)
    return;
  gl_matrix_stack_record *stack = ctx->CurrentStack;
  if (stack->Depth == 0) {
    report_stack_error(ctx, GL_STACK_UNDERFLOW, "glPopMatrix");
    return;
  }
  // The popped entry keeps its storage, and the next push overwrites it.
  stack->Depth--;
  stack->Top = &stack->Stack[stack->Depth];
  // The uncovered matrix may differ from the popped one, so derived values must be refreshed.
  ctx->NewState |= stack->DirtyFlag;
}

void _vorn_LoadIdentity(void) {
  change_top([](gl_matrix_record *top) { _vorn_matrix_load_identity(top); });
}

void _vorn_LoadMatrixf(const GLfloat *m) {
  // A null pointer is ignored without a GL error, here and in the other calls that take a matrix
  // array.
  if (!m)
    return;
  change_top([m](gl_matrix_record *top) { _vorn_matrix_load_floats(top, m); });
}

void _vorn_LoadMatrixd(const GLdouble *m) {
  if (!m)
    return;
  float f[16];
  narrow16(f, m);
  // The begin/end check and the flush happen in the float form, after the conversion.
  _vorn_LoadMatrixf(f);
}

void _vorn_LoadTransposeMatrixf(const GLfloat *m) {
  if (!m)
    return;
  float t[16];
  // Turns row-major input into the column-major order of the records: m[3], the x translation,
  // lands in t[12].
  _vorn_transpose_floats(t, m);
  _vorn_LoadMatrixf(t);
}

void _vorn_LoadTransposeMatrixd(const GLdouble *m) {
  if (!m)
    return;
  float t[16];
  _vorn_transpose_doubles_to_floats(t, m);
  _vorn_LoadMatrixf(t);
}

void _vorn_MultMatrixf(const GLfloat *m) {
  if (!m)
    return;
  // The top becomes top * m, so m acts on a vertex before the older transforms do. The full
  // product is used because m may have any form.
  change_top([m](gl_matrix_record *top) { _vorn_matrix_multiply_general_floats(top, m); });
}

void _vorn_MultMatrixd(const GLdouble *m) {
  if (!m)
    return;
  float f[16];
  narrow16(f, m);
  _vorn_MultMatrixf(f);
}

void _vorn_MultTransposeMatrixf(const GLfloat *m) {
  if (!m)
    return;
  float t[16];
  _vorn_transpose_floats(t, m);
  _vorn_MultMatrixf(t);
}

void _vorn_MultTransposeMatrixd(const GLdouble *m) {
  if (!m)
    return;
  float t[16];
  _vorn_transpose_doubles_to_floats(t, m);
  _vorn_MultMatrixf(t);
}

void _vorn_Rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  gl_context *ctx = matrix_change_context();
  // A zero angle leaves the matrix and the dirty bits alone, though the flush has already
  // happened.
  if (!ctx || angle == 0.0F)
    return;
  // When the axis is too short this leaves the matrix as it is, yet the stack is still marked
  // dirty.
  _vorn_matrix_rotate_degrees(ctx->CurrentStack->Top, angle, x, y, z);
  mark_changed(ctx);
}

void _vorn_Rotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
  _vorn_Rotatef(static_cast<float>(angle), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void _vorn_Scalef(GLfloat x, GLfloat y, GLfloat z) {
  change_top([=](gl_matrix_record *top) { _vorn_matrix_scale(top, x, y, z); });
}

void _vorn_Scaled(GLdouble x, GLdouble y, GLdouble z) {
  _vorn_Scalef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void _vorn_Translatef(GLfloat x, GLfloat y, GLfloat z) {
  change_top([=](gl_matrix_record *top) { _vorn_matrix_translate(top, x, y, z); });
}

void _vorn_Translated(GLdouble x, GLdouble y, GLdouble z) {
  _vorn_Translatef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void _vorn_Ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearval, GLdouble farval) {
  gl_context *ctx = matrix_change_context();
  if (!ctx)
    return;
  // An empty range on an axis would make a divisor zero in _vorn_matrix_ortho. Negative near and
  // far values are accepted here, unlike in _vorn_Frustum.
  if (left == right || bottom == top || nearval == farval) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glOrtho");
    return;
  }
  _vorn_matrix_ortho(ctx->CurrentStack->Top, static_cast<float>(left), static_cast<float>(right),
                     static_cast<float>(bottom), static_cast<float>(top), static_cast<float>(nearval),
                     static_cast<float>(farval));
  mark_changed(ctx);
}

void _vorn_Frustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearval, GLdouble farval) {
  gl_context *ctx = matrix_change_context();
  if (!ctx)
    return;
  // Written as negated positivity tests so that a NaN near or far fails.
  if (!(nearval > 0.0) || !(farval > 0.0) || nearval == farval || left == right || top == bottom) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glFrustum");
    return;
  }
  _vorn_matrix_frustum(ctx->CurrentStack->Top, static_cast<float>(left), static_cast<float>(right),
                       static_cast<float>(bottom), static_cast<float>(top), static_cast<float>(nearval),
                       static_cast<float>(farval));
  mark_changed(ctx);
}

// Stencil state. Entry 0 of each per-face array is the front face, 1 the
// back face of separate stencil, 2 the back face of EXT_stencil_two_side.
// The single-face setters work on entries 0 and 1 together, or on entry 2
// alone while the active face is the two-sided back face.
#include "main/stencil.h"

#include <algorithm>
#include <cstdint>

#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/state_entry.h"

namespace {

// This is the length of each per-face array. It also bounds BackFace before that is used as an
// index.
constexpr int kFaces = 3;

// The range is inclusive at both ends, so loops over it run while i <= last.
struct face_range {
  int first, last;   // entries written
  GLenum hook_face;  // face the driver is told of; GL_NONE for none
};

// The entries of a single-face setter and the face its hook reports.
face_range single_face(const gl_context *ctx) {
  const gl_stencil_state &s = ctx->Stencil;
  // With the two-sided back face active, only entry 2 is written. The driver hears of it only
  // while two-sided testing is on; otherwise the value is stored silently.
  if (s.ActiveFace == 2)
    return {2, 2, s.TestTwoSide ? static_cast<GLenum>(GL_BACK) : static_cast<GLenum>(GL_NONE)};
  // With two-sided testing on, entries 0 and 1 are both written but only GL_FRONT is reported,
  // since the back face of that mode lives in entry 2.
  return {0, 1, s.TestTwoSide ? static_cast<GLenum>(GL_FRONT) : static_cast<GLenum>(GL_FRONT_AND_BACK)};
}

bool face_valid(GLenum face) { return face == GL_FRONT || face == GL_BACK || face == GL_FRONT_AND_BACK; }

// Entries of a separate setter: the front unless GL_BACK, the back unless
// GL_FRONT.
face_range separate_faces(GLenum face) { return {face == GL_BACK ? 1 : 0, face == GL_FRONT ? 0 : 1, face}; }

// The eight comparison functions have consecutive enum values, so a range test covers them all.
bool func_valid(GLenum func) { return func >= GL_NEVER && func <= GL_ALWAYS; }

bool op_valid(const gl_context *ctx, GLenum op) {
  switch (op) {
  case GL_KEEP:
  case GL_ZERO:
  case GL_REPLACE:
  case GL_INCR:
  case GL_DECR:
  case GL_INVERT: return true;
  // The wrapping operations are valid only with the extension; without it they are rejected like
  // an unknown value.
  case GL_INCR_WRAP:
  case GL_DECR_WRAP: return ctx->Extensions.EXT_stencil_wrap;
  default: return false;
  }
}

// The reference value inside what the draw framebuffer's stencil bits hold.
GLint clamp_ref(const gl_context *ctx, GLint ref) {
  const int32_t bits = ctx->DrawBuffer ? ctx->DrawBuffer->Visual.stencilBits : 0;
  // With 8 stencil bits the maximum is 255, so 300 becomes 255 and -5 becomes 0. With no draw
  // framebuffer or no stencil bits the result is 0. From 31 bits up the limit is INT32_MAX, as a
  // GLint holds no more, and the shift is done in 64 bits to stay in range below that.
  const int64_t max = bits <= 0 ? 0 : bits >= 31 ? INT32_MAX : (int64_t{1} << bits) - 1;
  return static_cast<GLint>(std::clamp<int64_t>(ref, 0, max));
}

// Callers run this before storing anything: buffered vertices must be drawn while the old values
// are still in place.
void begin_stencil_change(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_STENCIL;
}

// Runs a single-face setter: no effect when every selected entry already
// matches, else stores into each and tells the driver of the face in use.
template <typename Matches, typename Store, typename Notify>
void set_single_face(gl_context *ctx, Matches matches, Store store, Notify notify) {
  const face_range r = single_face(ctx);
  bool same = true;
  for (int i = r.first; i <= r.last; ++i)
    same = same && matches(i);
  // A redundant call ends here, so it costs no flush, no _NEW_STENCIL bit and no driver call.
  if (same)
    return;
  begin_stencil_change(ctx);
  for (int i = r.first; i <= r.last; ++i)
    store(i);
  if (r.hook_face != GL_NONE)
    notify(r.hook_face);
}

void store_func(gl_stencil_state &s, int i, GLenum func, GLint ref, GLuint mask) {
  s.Function[i] = func;
  s.Ref[i] = ref;
  s.ValueMask[i] = mask;
}

// ref must already be clamped, as the stored one is. With 8 bits, a second call with 300 then
// compares 255 with 255 and counts as unchanged.
bool func_matches(const gl_stencil_state &s, int i, GLenum func, GLint ref, GLuint mask) {
  return s.Function[i] == func && s.Ref[i] == ref && s.ValueMask[i] == mask;
}

bool ops_match(const gl_stencil_state &s, int i, GLenum fail, GLenum zfail, GLenum zpass) {
  return s.FailFunc[i] == fail && s.ZFailFunc[i] == zfail && s.ZPassFunc[i] == zpass;
}

// Checks the three operations in GL's order; false after reporting.
bool ops_valid(gl_context *ctx, const char *name, GLenum fail, GLenum zfail, GLenum zpass) {
  const struct {
    GLenum op;
    const char *what;
  } ops[] = {{fail, "sfail"}, {zfail, "zfail"}, {zpass, "zpass"}};
  // The first invalid operation is reported and ends the check, so one call raises at most one
  // error.
  for (const auto &o : ops) {
    if (!op_valid(ctx, o.op)) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(%s)", name, o.what);
      return false;
    }
  }
  return true;
}

}  // namespace

void _vorn_init_stencil_state(gl_context *ctx) {
  gl_stencil_state &s = ctx->Stencil;
  s.Enabled = s.TestTwoSide = 0;
  s.ActiveFace = 0;
  // The in-effect values are derived; they stay off until _vorn_update_stencil_derived computes
  // them.
  s.EnabledInEffect = s.TwoSideInEffect = 0;
  s.BackFace = 1;
  for (int i = 0; i < kFaces; ++i) {
    // GL_ALWAYS with GL_KEEP lets fragments through and leaves the stencil buffer unchanged, on
    // all three entries.
    s.Function[i] = GL_ALWAYS;
    s.FailFunc[i] = s.ZPassFunc[i] = s.ZFailFunc[i] = GL_KEEP;
    s.Ref[i] = 0;
    s.ValueMask[i] = s.WriteMask[i] = ~0u;
  }
  s.Clear = 0;
}

void _vorn_update_stencil_derived(gl_context *ctx) {
  gl_stencil_state &s = ctx->Stencil;
  const bool has_bits = ctx->DrawBuffer && ctx->DrawBuffer->Visual.stencilBits > 0;
  // Enabling the test has no effect on a framebuffer without stencil bits, or when no draw
  // framebuffer is set.
  s.EnabledInEffect = s.Enabled && has_bits;
  // A BackFace at or beyond the array length falls back to entry 1, which keeps the comparisons
  // below inside the arrays.
  const int b = s.BackFace < kFaces ? s.BackFace : 1;
  // Two-sided stencil takes effect only when some value differs between the faces. If just
  // WriteMask differs, that is enough; if all seven match, one-sided handling gives the same
  // result.
  const bool differ = s.Function[0] != s.Function[b] || s.FailFunc[0] != s.FailFunc[b] ||
                      s.ZPassFunc[0] != s.ZPassFunc[b] || s.ZFailFunc[0] != s.ZFailFunc[b] || s.Ref[0] != s.Ref[b] ||
                      s.ValueMask[0] != s.ValueMask[b] || s.WriteMask[0] != s.WriteMask[b];
  s.TwoSideInEffect = s.EnabledInEffect && differ;
}

void _vorn_StencilFunc(GLenum func, GLint ref, GLuint mask) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!func_valid(func)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glStencilFunc(func)");
    return;
  }
  // Clamping comes before the comparison and the store, so the stored value and the one given to
  // the driver agree.
  ref = clamp_ref(ctx, ref);
  gl_stencil_state &s = ctx->Stencil;
  set_single_face(
      ctx, [&](int i) { return func_matches(s, i, func, ref, mask); },
      [&](int i) { store_func(s, i, func, ref, mask); },
      [&](GLenum face) {
        if (ctx->Driver.StencilFuncSeparate)
          ctx->Driver.StencilFuncSeparate(ctx, face, func, ref, mask);
      });
}

void _vorn_StencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!face_valid(face)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glStencilFuncSeparate(face)");
    return;
  }
  if (!func_valid(func)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glStencilFuncSeparate(func)");
    return;
  }
  ref = clamp_ref(ctx, ref);
  // Unlike glStencilFunc, this does not look for an unchanged value: a valid call flushes and
  // notifies each time. It also ignores ActiveFace and never writes entry 2.
  begin_stencil_change(ctx);
  const face_range r = separate_faces(face);
  for (int i = r.first; i <= r.last; ++i)
    store_func(ctx->Stencil, i, func, ref, mask);
  if (ctx->Driver.StencilFuncSeparate)
    ctx->Driver.StencilFuncSeparate(ctx, face, func, ref, mask);
}

void _vorn_StencilFuncSeparateATI(GLenum frontfunc, GLenum backfunc, GLint ref, GLuint mask) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!func_valid(frontfunc)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glStencilFuncSeparateATI(frontfunc)");
    return;
  }
  if (!func_valid(backfunc)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glStencilFuncSeparateATI(backfunc)");
    return;
  }
  ref = clamp_ref(ctx, ref);
  gl_stencil_state &s = ctx->Stencil;
  // Both faces share ref and mask but have their own function, so each entry is compared with its
  // own.
  if (func_matches(s, 0, frontfunc, ref, mask) && func_matches(s, 1, backfunc, ref, mask))
    return;
  begin_stencil_change(ctx);
  store_func(s, 0, frontfunc, ref, mask);
  store_func(s, 1, backfunc, ref, mask);
  // The hook takes one function per call, so the driver is told of the faces separately.
  if (ctx->Driver.StencilFuncSeparate) {
    ctx->Driver.StencilFuncSeparate(ctx, GL_FRONT, frontfunc, ref, mask);
    ctx->Driver.StencilFuncSeparate(ctx, GL_BACK, backfunc, ref, mask);
  }
}

void _vorn_StencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!ops_valid(ctx, "glStencilOp", fail, zfail, zpass))
    return;
  gl_stencil_state &s = ctx->Stencil;
  set_single_face(
      ctx, [&](int i) { return ops_match(s, i, fail, zfail, zpass); },
      [&](int i) {
        s.FailFunc[i] = fail;
        s.ZFailFunc[i] = zfail;
        s.ZPassFunc[i] = zpass;
      },
      [&](GLenum face) {
        if (ctx->Driver.StencilOpSeparate)
          ctx->Driver.StencilOpSeparate(ctx, face, fail, zfail, zpass);
      });
}

void _vorn_StencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The operations are checked before the face, so a call with both wrong names the operation in
  // its error message.
  if (!ops_valid(ctx, "glStencilOpSeparate", fail, zfail, zpass))
    return;
  if (!face_valid(face)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glStencilOpSeparate(face)");
    return;
  }
  gl_stencil_state &s = ctx->Stencil;
  const face_range r = separate_faces(face);
  bool changed = false;
  for (int i = r.first; i <= r.last; ++i) {
    if (ops_match(s, i, fail, zfail, zpass))
      continue;
    // This runs only for an entry that differs, and before that entry is written. When both differ
    // it runs twice, the first time before either store.
    begin_stencil_change(ctx);
    changed = true;
    s.FailFunc[i] = fail;
    s.ZFailFunc[i] = zfail;
    s.ZPassFunc[i] = zpass;
  }
  // The driver gets the face as the caller gave it: with GL_FRONT_AND_BACK, one differing entry is
  // enough to report both.
  if (changed && ctx->Driver.StencilOpSeparate)
    ctx->Driver.StencilOpSeparate(ctx, face, fail, zfail, zpass);
}

void _vorn_StencilMask(GLuint mask) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  gl_stencil_state &s = ctx->Stencil;
  // The mask is kept as given, not cut to the framebuffer's stencil bits.
  set_single_face(
      ctx, [&](int i) { return s.WriteMask[i] == mask; }, [&](int i) { s.WriteMask[i] = mask; },
      [&](GLenum face) {
        if (ctx->Driver.StencilMaskSeparate)
          ctx->Driver.StencilMaskSeparate(ctx, face, mask);
      });
}

void _vorn_StencilMaskSeparate(GLenum face, GLuint mask) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!face_valid(face)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glStencilaMaskSeparate(face)");
    return;
  }
  // As in glStencilFuncSeparate, there is no check for an unchanged mask.
  begin_stencil_change(ctx);
  const face_range r = separate_faces(face);
  for (int i = r.first; i <= r.last; ++i)
    ctx->Stencil.WriteMask[i] = mask;
  if (ctx->Driver.StencilMaskSeparate)
    ctx->Driver.StencilMaskSeparate(ctx, face, mask);
}

void _vorn_ActiveStencilFaceEXT(GLenum face) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!ctx->Extensions.EXT_stencil_two_side) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glActiveStencilFaceEXT");
    return;
  }
  if (face != GL_FRONT && face != GL_BACK) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glActiveStencilFaceEXT(face)");
    return;
  }
  begin_stencil_change(ctx);
  // Only the selector changes here: later single-face setters write entries 0 and 1, or entry 2,
  // according to it. No driver hook is called.
  ctx->Stencil.ActiveFace = face == GL_FRONT ? 0 : 2;
}

void _vorn_ClearStencil(GLint s) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (ctx->Stencil.Clear == s)
    return;
  begin_stencil_change(ctx);
  // The clear value is stored unclamped, unlike a reference value, so the driver receives the full
  // GLint.
  ctx->Stencil.Clear = s;
  if (ctx->Driver.ClearStencil)
    ctx->Driver.ClearStencil(ctx, s);
}

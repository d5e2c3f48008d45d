// Point state: size, distance attenuation, size limits and sprite modes.
#include "main/points.h"

#include <algorithm>
#include <cmath>

#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/pixel.h"
#include "main/state_entry.h"

namespace {

// Validates and stores point state, and tells the driver about changes through optional hooks. The
// integer and scalar glPointParameter forms convert to a float array and end in
// _vorn_PointParameterfv, which checks the name against the extensions, then the value, and stores
// it. Every setter returns early on an unchanged value; otherwise it calls this helper before
// writing the field, so that buffered vertices are flushed under the old state. Attenuation is
// held in three places that must agree: Params, _Attenuated and the RASTER_POINT_ATTEN bit.
void begin_point_change(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_POINT;
}

void report_bad_param(gl_context *ctx) {
  _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glPointParameterf[v]{EXT,ARB}(param)");
}

// Stores an enum parameter after the validation of its case; false when
// nothing changed.
bool store_enum(gl_context *ctx, GLenum *slot, GLenum value) {
  if (*slot == value)
    return false;
  begin_point_change(ctx);
  *slot = value;
  return true;
}

// False covers both a refused and an unchanged value, so in either case the caller skips the
// driver hook.
bool store_size(gl_context *ctx, float *slot, GLfloat value) {
  // Not a number fails the test as well as a negative size.
  if (!(value >= 0.0f)) {
    report_bad_param(ctx);
    return false;
  }
  if (*slot == value)
    return false;
  begin_point_change(ctx);
  *slot = value;
  return true;
}

// A name whose extension is off is refused just like an unknown one. Because nothing else gets
// past this test, the switch in _vorn_PointParameterfv can leave the sprite origin to its default
// case; a name added here needs a case there.
bool pname_supported(const gl_extension_flags &e, GLenum pname) {
  switch (pname) {
  case GL_POINT_SIZE_MIN:
  case GL_POINT_SIZE_MAX:
  case GL_POINT_FADE_THRESHOLD_SIZE:
  case GL_POINT_DISTANCE_ATTENUATION: return e.ARB_point_parameters;
  case GL_POINT_SPRITE_R_MODE_NV: return e.NV_point_sprite;
  case GL_POINT_SPRITE_COORD_ORIGIN: return e.ARB_point_sprite;
  default: return false;
  }
}

}  // namespace

int32_t _vorn_aliased_size(float size) {
  // Sizes of 2.5 and 0.3 give 3 and 0, and the 0 is raised to 1. A NaN fails the comparison below
  // and gives 1 as well, and the upper limit is applied in double so that the cast cannot
  // overflow.
  const double rounded = std::floor(double(size) + 0.5);
  return rounded >= 1.0 ? int32_t(std::min(rounded, double(INT32_MAX))) : 1;
}

bool _vorn_point_size_from_vertex(const gl_context *ctx) {
  const gl_vertex_program_state &vp = ctx->VertexProgram;
  // _TnlProgram stands for fixed function here, so being current does not make it an application's
  // program, and the attenuation flag decides instead.
  if (vp._Current && vp._Current != vp._TnlProgram)
    return vp.PointSizeEnabled != 0;
  return ctx->Point._Attenuated;
}

void _vorn_init_point_state(gl_context *ctx) {
  gl_point_state &p = ctx->Point;
  p = gl_point_state{};
  p.Size = 1.0f;
  // Params of (1, 0, 0) mean no attenuation, which matches the cleared _Attenuated. The raster bit
  // lies outside the point record, so it has to be cleared separately below.
  p.Params[0] = 1.0f;
  p.MaxSize = std::max(ctx->Const.MaxPointSize, ctx->Const.MaxPointSizeAA);
  p.Threshold = 1.0f;
  p.SpriteRMode = GL_ZERO;
  p.SpriteOrigin = GL_UPPER_LEFT;
  ctx->RasterFeatures &= ~RASTER_POINT_ATTEN;
}

void _vorn_PointSize(GLfloat size) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Written as a negated comparison so that NaN is refused together with zero and negative sizes.
  if (!(size > 0.0f)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glPointSize");
    return;
  }
  if (ctx->Point.Size == size)
    return;
  begin_point_change(ctx);
  ctx->Point.Size = size;
  if (ctx->Driver.PointSize)
    ctx->Driver.PointSize(ctx, size);
}

void _vorn_PointParameterfv(GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx) || !params)
    return;
  if (!pname_supported(ctx->Extensions, pname)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glPointParameterf[v]{EXT,ARB}(pname)");
    return;
  }
  gl_point_state &p = ctx->Point;
  bool changed = false;
  switch (pname) {
  case GL_POINT_SIZE_MIN:
  case GL_POINT_SIZE_MAX:
  case GL_POINT_FADE_THRESHOLD_SIZE:
    changed = store_size(ctx,
                         pname == GL_POINT_SIZE_MIN   ? &p.MinSize
                         : pname == GL_POINT_SIZE_MAX ? &p.MaxSize
                                                      : &p.Threshold,
                         params[0]);
    break;
  case GL_POINT_DISTANCE_ATTENUATION:
    // This is the only name that reads three values; the others use params[0] alone.
    if (std::equal(params, params + 3, p.Params))
      return;
    begin_point_change(ctx);
    std::copy(params, params + 3, p.Params);
    // Only exactly (1, 0, 0) counts as unattenuated, since it leaves the size the same at every
    // distance.
    p._Attenuated = p.Params[0] != 1.0f || p.Params[1] != 0.0f || p.Params[2] != 0.0f;
    if (p._Attenuated)
      ctx->RasterFeatures |= RASTER_POINT_ATTEN;
    else
      ctx->RasterFeatures &= ~RASTER_POINT_ATTEN;
    changed = true;
    break;
  case GL_POINT_SPRITE_R_MODE_NV: {
    // The enum arrives as a float; the values accepted here are small enough for a float to hold
    // exactly, so the truncation restores them.
    const GLenum mode = static_cast<GLenum>(_vorn_truncate_to_int(params[0]));
    if (mode != GL_ZERO && mode != GL_S && mode != GL_R) {
      report_bad_param(ctx);
      return;
    }
    changed = store_enum(ctx, &p.SpriteRMode, mode);
    break;
  }
  default:  // GL_POINT_SPRITE_COORD_ORIGIN
    const GLenum origin = static_cast<GLenum>(_vorn_truncate_to_int(params[0]));
    if (origin != GL_LOWER_LEFT && origin != GL_UPPER_LEFT) {
      report_bad_param(ctx);
      return;
    }
    changed = store_enum(ctx, &p.SpriteOrigin, origin);
    break;
  }
  if (changed && ctx->Driver.PointParameterfv)
    ctx->Driver.PointParameterfv(ctx, pname, params);
}

void _vorn_PointParameterf(GLenum pname, GLfloat param) {
  // The zeros keep the array long enough for a name that reads three values.
  const GLfloat params[3] = {param, 0, 0};
  _vorn_PointParameterfv(pname, params);
}

void _vorn_PointParameteri(GLenum pname, GLint param) {
  const GLfloat params[3] = {static_cast<GLfloat>(param), 0, 0};
  _vorn_PointParameterfv(pname, params);
}

void _vorn_PointParameteriv(GLenum pname, const GLint *params) {
  if (!params)
    return;
  GLfloat p[3] = {static_cast<GLfloat>(params[0]), 0, 0};
  // The second and third values are read only for attenuation, as the caller's array may hold a
  // single value for other names.
  if (pname == GL_POINT_DISTANCE_ATTENUATION) {
    p[1] = static_cast<GLfloat>(params[1]);
    p[2] = static_cast<GLfloat>(params[2]);
  }
  _vorn_PointParameterfv(pname, p);
}

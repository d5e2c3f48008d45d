// Fog state. Every change flushes buffered vertices, raises _NEW_FOG and
// tells the driver with the caller's values; unchanged values do nothing.
#include "main/fog.h"

#include <algorithm>

#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/pixel.h"
#include "main/state_entry.h"

namespace {

// Keeps the context's fog parameters and funnels the four glFog forms into _vorn_Fogfv. The scalar
// and integer forms first convert their argument to a four-float array, so checking, comparing and
// storing happen in one switch. A value that passes its check and differs from the stored one goes
// to a closure that flushes, marks the state and stores. _Scale is derived from Start and End,
// refreshed when either changes, and is 1 when they are equal, which avoids a division by zero.
void update_scale(gl_fog_state &fog) { fog._Scale = fog.End != fog.Start ? 1.0f / (fog.End - fog.Start) : 1.0f; }

bool valid_mode(GLenum mode) { return mode == GL_LINEAR || mode == GL_EXP || mode == GL_EXP2; }

GLenum enum_param(const GLfloat *params) { return static_cast<GLenum>(_vorn_truncate_to_int(params[0])); }

}  // namespace

void _vorn_init_fog_state(gl_context *ctx) {
  gl_fog_state &fog = ctx->Fog;
  fog = gl_fog_state{};
  fog.Density = 1.0f;
  fog.End = 1.0f;
  fog.Mode = GL_EXP;
  fog.FogCoordinateSource = GL_FRAGMENT_DEPTH;
  fog._Scale = 1.0f;
}

void _vorn_Fogfv(GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx) || !params)
    return;
  gl_fog_state &fog = ctx->Fog;
  // Each case validates, returns when nothing changes, else stores through
  // the closure after the flush.
  auto change = [&](auto store) {
    // Vertices already buffered belong to the old fog values, so the flush must come before the
    // store. The driver hook runs last and finds ctx->Fog already updated.
    _vorn_flush_stored_vertices(ctx);
    ctx->NewState |= _NEW_FOG;
    store();
    if (ctx->Driver.Fogfv)
      ctx->Driver.Fogfv(ctx, pname, params);
  };
  switch (pname) {
  case GL_FOG_INDEX:
    if (fog.Index == params[0])
      return;
    change([&] { fog.Index = params[0]; });
    return;
  case GL_FOG_DENSITY:
    if (params[0] < 0.0f) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glFog");
      return;
    }
    if (fog.Density == params[0])
      return;
    change([&] { fog.Density = params[0]; });
    return;
  case GL_FOG_START:
  case GL_FOG_END: {
    float &bound = pname == GL_FOG_START ? fog.Start : fog.End;
    if (bound == params[0])
      return;
    // The closure writes through the reference to Start or End, and update_scale must follow that
    // write: with Start 0, moving End from 1 to 5 turns _Scale from 1 into 0.2.
    change([&] {
      bound = params[0];
      update_scale(fog);
    });
    return;
  }
  case GL_FOG_MODE: {
    const GLenum mode = enum_param(params);
    if (!valid_mode(mode)) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFog");
      return;
    }
    if (fog.Mode == mode)
      return;
    change([&] { fog.Mode = mode; });
    return;
  }
  case GL_FOG_COLOR:
    if (std::equal(params, params + 4, fog.Color))
      return;
    change([&] {
      for (int i = 0; i < 4; ++i)
        fog.Color[i] = std::clamp(params[i], 0.0f, 1.0f);
    });
    return;
  case GL_FOG_COORDINATE_SOURCE: {
    const GLenum source = enum_param(params);
    // Without EXT_fog_coord both sources are refused, GL_FRAGMENT_DEPTH included.
    if (!ctx->Extensions.EXT_fog_coord || (source != GL_FOG_COORDINATE && source != GL_FRAGMENT_DEPTH)) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFog");
      return;
    }
    if (fog.FogCoordinateSource == source)
      return;
    change([&] { fog.FogCoordinateSource = source; });
    return;
  }
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFog"); return;
  }
}

void _vorn_Fogf(GLenum pname, GLfloat param) {
  // Four elements, because the colour case of _vorn_Fogfv reads params[0] to params[3].
  const GLfloat params[4] = {param, 0, 0, 0};
  _vorn_Fogfv(pname, params);
}

void _vorn_Fogi(GLenum pname, GLint param) {
  const GLfloat params[4] = {static_cast<GLfloat>(param), 0, 0, 0};
  _vorn_Fogfv(pname, params);
}

void _vorn_Fogiv(GLenum pname, const GLint *params) {
  if (!params)
    return;
  GLfloat p[4] = {0, 0, 0, 0};
  switch (pname) {
  case GL_FOG_COLOR:
    for (int i = 0; i < 4; ++i)
      p[i] = _vorn_int_to_float_color(params[i]);
    break;
  case GL_FOG_INDEX:
  case GL_FOG_DENSITY:
  case GL_FOG_START:
  case GL_FOG_END:
  case GL_FOG_MODE:
  case GL_FOG_COORDINATE_SOURCE: p[0] = static_cast<GLfloat>(params[0]); break;
  // Other names go on with zeros, and _vorn_Fogfv raises GL_INVALID_ENUM for them.
  default: break;
  }
  _vorn_Fogfv(pname, p);
}

// Texture-coordinate generation: the mode and planes of S, T, R and Q of
// the active unit. Eye planes are kept in eye space, taken through the
// inverse modelview in force at the call.
#include "main/texgen.h"

#include <algorithm>

#include "main/clip.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/pixel.h"
#include "main/state_entry.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// The mode bit of mode for coordinate c (0 S .. 3 Q), or 0 when c cannot
// generate that way.
uint32_t mode_bit(GLenum mode, unsigned c) {
  switch (mode) {
  case GL_EYE_LINEAR: return TEXGEN_EYE_LINEAR;
  case GL_OBJECT_LINEAR: return TEXGEN_OBJ_LINEAR;
  // Sphere mapping yields S and T only, so R (c = 2) and Q (c = 3) get 0, which _vorn_TexGenfv
  // turns into GL_INVALID_ENUM.
  case GL_SPHERE_MAP: return c <= 1 ? TEXGEN_SPHERE_MAP : 0;
  // Normal and reflection vectors have three components, so Q is refused for both modes.
  case GL_NORMAL_MAP: return c <= 2 ? TEXGEN_NORMAL_MAP_NV : 0;
  case GL_REFLECTION_MAP: return c <= 2 ? TEXGEN_REFLECTION_MAP_NV : 0;
  default: return 0;
  }
}

// The active unit's record of coord, or null after reporting the error
// (messages "<func>(current unit)" and "<func>(coord)").
gl_texgen_record *texgen_record(gl_context *ctx, GLenum coord, const char *func) {
  // The smaller of the context's limit and the compile-time maximum bounds the unit, so the index
  // into Unit below stays within both.
  if (ctx->Texture.CurrentUnit >= std::min(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_COORD_UNITS)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(current unit)", func);
    return nullptr;
  }
  // The subtraction is unsigned, so a coord below GL_S wraps to a huge value and the one test c >
  // 3 catches both sides; GL_R, two above GL_S, gives 2.
  const GLuint c = coord - GL_S;
  if (c > 3) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(coord)", func);
    return nullptr;
  }
  return &ctx->Texture.Unit[ctx->Texture.CurrentUnit].Gen[c];
}

bool is_plane(GLenum pname) { return pname == GL_OBJECT_PLANE || pname == GL_EYE_PLANE; }

// The double and integer vector forms: four values for the planes, else
// only the first (so a wrong pname never reads past one value).
template <typename T>
void texgen_vector(GLenum coord, GLenum pname, const T *params) {
  if (!params)
    return;
  const int count = is_plane(pname) ? 4 : 1;
  // Entries that are not read stay zero. An unknown pname is still passed on with its first value,
  // so that _vorn_TexGenfv reports the error.
  GLfloat p[4] = {0, 0, 0, 0};
  for (int i = 0; i < count; ++i)
    p[i] = static_cast<GLfloat>(params[i]);
  _vorn_TexGenfv(coord, pname, p);
}

// The getters: the stored mode or plane of coord, each value converted.
template <typename T, typename Convert>
void get_texgen(GLenum coord, GLenum pname, T *params, const char *func, Convert convert) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The record is looked up before params is tested, so a bad unit or coord is reported even when
  // params is null.
  const gl_texgen_record *gen = texgen_record(ctx, coord, func);
  if (!gen)
    return;
  switch (pname) {
  case GL_TEXTURE_GEN_MODE:
    if (params)
      params[0] = static_cast<T>(gen->Mode);
    return;
  case GL_OBJECT_PLANE:
  case GL_EYE_PLANE: {
    // The eye plane comes back as stored, in eye space, so it need not equal the values the caller
    // once passed in.
    const float *plane = pname == GL_OBJECT_PLANE ? gen->ObjectPlane : gen->EyePlane;
    if (params)
      for (int i = 0; i < 4; ++i)
        params[i] = convert(plane[i]);
    return;
  }
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(pname)", func); return;
  }
}

}  // namespace

// The other setters convert their arguments and end here. A value equal to the stored one returns
// early, so only a real change flushes vertices, marks texture state dirty and reaches the driver
// hook.
void _vorn_TexGenfv(GLenum coord, GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  gl_texgen_record *gen = texgen_record(ctx, coord, "glTexGen");
  if (!gen || !params)
    return;
  switch (pname) {
  case GL_TEXTURE_GEN_MODE: {
    const GLenum mode = static_cast<GLenum>(_vorn_truncate_to_int(params[0]));
    if (gen->Mode == mode)
      return;
    // The same mode can be legal for one coordinate and not for another, so the check needs the
    // coordinate's index as well.
    const uint32_t bit = mode_bit(mode, coord - GL_S);
    if (!bit) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexGenfv(param)");
      return;
    }
    // Vertices already queued belong to the old mode and must go out before the record changes;
    // the plane cases below keep the same order.
    _vorn_flush_stored_vertices(ctx);
    ctx->NewState |= _NEW_TEXTURE;
    gen->Mode = mode;
    // Mode serves the getters and _ModeBit is its flag form; the two must change together.
    gen->_ModeBit = bit;
    break;
  }
  case GL_OBJECT_PLANE:
    if (std::equal(params, params + 4, gen->ObjectPlane))
      return;
    _vorn_flush_stored_vertices(ctx);
    ctx->NewState |= _NEW_TEXTURE;
    std::copy(params, params + 4, gen->ObjectPlane);
    break;
  case GL_EYE_PLANE: {
    float eye[4];
    // The plane is transformed before the comparison, because the same params under another
    // modelview matrix give a different stored plane.
    _vorn_transform_by_inverse(eye, params, ctx->ModelView.Top);
    if (std::equal(eye, eye + 4, gen->EyePlane))
      return;
    _vorn_flush_stored_vertices(ctx);
    ctx->NewState |= _NEW_TEXTURE;
    std::copy(eye, eye + 4, gen->EyePlane);
    break;
  }
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexGenfv(pname)"); return;
  }
  // The hook receives params as the caller gave them, so for GL_EYE_PLANE it must take the
  // transformed plane from the record.
  if (ctx->Driver.TexGen)
    ctx->Driver.TexGen(ctx, coord, pname, params);
}

void _vorn_TexGenf(GLenum coord, GLenum pname, GLfloat param) {
  // Four entries are needed because _vorn_TexGenfv reads four values when pname is a plane.
  const GLfloat params[4] = {param, 0, 0, 0};
  _vorn_TexGenfv(coord, pname, params);
}

void _vorn_TexGend(GLenum coord, GLenum pname, GLdouble param) {
  const GLfloat params[4] = {static_cast<GLfloat>(param), 0, 0, 0};
  _vorn_TexGenfv(coord, pname, params);
}

void _vorn_TexGendv(GLenum coord, GLenum pname, const GLdouble *params) { texgen_vector(coord, pname, params); }

void _vorn_TexGeniv(GLenum coord, GLenum pname, const GLint *params) { texgen_vector(coord, pname, params); }

void _vorn_TexGeni(GLenum coord, GLenum pname, GLint param) {
  // Padded for the same reason: texgen_vector reads four integers for a plane.
  const GLint params[4] = {param, 0, 0, 0};
  _vorn_TexGeniv(coord, pname, params);
}

void _vorn_GetTexGenfv(GLenum coord, GLenum pname, GLfloat *params) {
  get_texgen(coord, pname, params, "glGetTexGenfv", [](float v) { return v; });
}

void _vorn_GetTexGendv(GLenum coord, GLenum pname, GLdouble *params) {
  get_texgen(coord, pname, params, "glGetTexGendv", [](float v) { return static_cast<GLdouble>(v); });
}

void _vorn_GetTexGeniv(GLenum coord, GLenum pname, GLint *params) {
  get_texgen(coord, pname, params, "glGetTexGeniv", [](float v) { return _vorn_truncate_to_int(v); });
}

void _vorn_install_texgen_entry_points(gl_dispatch_table *table) {
  _vorn_set_dispatch(table, VORN_SLOT_glTexGend, _vorn_TexGend);
  _vorn_set_dispatch(table, VORN_SLOT_glTexGendv, _vorn_TexGendv);
  _vorn_set_dispatch(table, VORN_SLOT_glTexGenf, _vorn_TexGenf);
  _vorn_set_dispatch(table, VORN_SLOT_glTexGenfv, _vorn_TexGenfv);
  _vorn_set_dispatch(table, VORN_SLOT_glTexGeni, _vorn_TexGeni);
  _vorn_set_dispatch(table, VORN_SLOT_glTexGeniv, _vorn_TexGeniv);
  _vorn_set_dispatch(table, VORN_SLOT_glGetTexGendv, _vorn_GetTexGendv);
  _vorn_set_dispatch(table, VORN_SLOT_glGetTexGenfv, _vorn_GetTexGenfv);
  _vorn_set_dispatch(table, VORN_SLOT_glGetTexGeniv, _vorn_GetTexGeniv);
}

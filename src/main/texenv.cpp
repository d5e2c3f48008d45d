// Texture environment of the active unit. Enum values arrive as floats and
// are truncated before they are tested; the combined effect is derived at
// validation by the texture-unit update.
#include "main/texenv.h"

#include <algorithm>
#include <cstring>

#include "main/context.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/pixel.h"
#include "main/state_entry.h"

namespace {

// Either extension opens the combiner parameters and the GL_COMBINE mode. What only the ARB form
// brings, such as GL_SUBTRACT, is tested again in the validators below, so passing this check
// alone does not make a value legal.
bool has_combine(const gl_context *ctx) {
  return ctx->Extensions.EXT_texture_env_combine || ctx->Extensions.ARB_texture_env_combine;
}

bool has_point_sprite(const gl_context *ctx) {
  return ctx->Extensions.NV_point_sprite || ctx->Extensions.ARB_point_sprite;
}

// The unit limit of a target and pname: coordinate replacement is per
// coordinate unit, everything else per image unit.
bool unit_in_range(const gl_context *ctx, GLenum target, GLenum pname) {
  // The std::min with the compile-time maximum keeps the index inside the context's arrays even
  // when the run-time constant is larger. Callers run this check before they index Texture.Unit or
  // Point.CoordReplace.
  const uint32_t limit = target == GL_POINT_SPRITE && pname == GL_COORD_REPLACE
                             ? std::min<uint32_t>(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_COORD_UNITS)
                             : std::min<uint32_t>(ctx->Const.MaxTextureImageUnits, MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  return ctx->Texture.CurrentUnit < limit;
}

// A combiner term: pname SOURCEn/OPERANDn for RGB or alpha.
struct combine_term {
  bool source;  // else operand
  bool alpha;
  // Index 3 exists only with NV_texture_env_combine4; decode_term accepts it regardless, so
  // callers have to check that extension themselves.
  unsigned index;  // 0-3
};

// Fills t only when it returns true. It relies on the source and operand enums sharing one layout:
// four RGB values, a gap of four, then four alpha values. GL_SOURCE2_ALPHA, for example, has
// offset 10: 10 & 7 is 2, which passes, 10 >= 8 makes it alpha, and the index is 2.
bool decode_term(GLenum pname, combine_term *t) {
  GLenum base;
  if (pname >= GL_SOURCE0_RGB && pname <= GL_SOURCE3_ALPHA_NV)
    base = GL_SOURCE0_RGB;
  else if (pname >= GL_OPERAND0_RGB && pname <= GL_OPERAND3_ALPHA_NV)
    base = GL_OPERAND0_RGB;
  else
    return false;
  const unsigned offset = pname - base;  // 0-3 RGB, 8-11 alpha
  // Offsets 4 to 7 fall in the gap between the RGB and the alpha group and name no term.
  if ((offset & 7) > 3)
    return false;
  t->source = base == GL_SOURCE0_RGB;
  t->alpha = offset >= 8;
  t->index = offset & 3;
  return true;
}

// A template so that the setter gets a writable slot from a mutable record and the getter a const
// one from a const record. The index must be 0 to 3, which decode_term guarantees.
template <typename Record>
auto &term_slot(Record &c, const combine_term &t) {
  if (t.source)
    return t.alpha ? c.SourceA[t.index] : c.SourceRGB[t.index];
  return t.alpha ? c.OperandA[t.index] : c.OperandRGB[t.index];
}

// The dot products and bump mapping are accepted for GL_COMBINE_RGB only. The RGBA dot products
// write alpha too, but they are still selected through the RGB function.
bool valid_combine_function(const gl_context *ctx, GLenum pname, GLenum f) {
  const gl_extension_flags &e = ctx->Extensions;
  const bool rgb = pname == GL_COMBINE_RGB;
  switch (f) {
  case GL_REPLACE:
  case GL_MODULATE:
  case GL_ADD:
  case GL_ADD_SIGNED:
  case GL_INTERPOLATE: return true;
  case GL_SUBTRACT: return e.ARB_texture_env_combine;
  case GL_DOT3_RGB_EXT:
  case GL_DOT3_RGBA_EXT: return rgb && e.EXT_texture_env_dot3;
  case GL_DOT3_RGB:
  case GL_DOT3_RGBA: return rgb && e.ARB_texture_env_dot3;
  case GL_MODULATE_ADD_ATI:
  case GL_MODULATE_SIGNED_ADD_ATI:
  case GL_MODULATE_SUBTRACT_ATI: return e.ATI_texture_env_combine3;
  case GL_BUMP_ENVMAP_ATI: return rgb && e.ATI_envmap_bumpmap;
  }
  return false;
}

bool valid_source(const gl_context *ctx, GLenum s) {
  const gl_extension_flags &e = ctx->Extensions;
  switch (s) {
  case GL_TEXTURE:
  case GL_CONSTANT:
  case GL_PRIMARY_COLOR:
  case GL_PREVIOUS: return true;
  case GL_ZERO: return e.ATI_texture_env_combine3 || e.NV_texture_env_combine4;
  case GL_ONE: return e.ATI_texture_env_combine3;
  }
  // Crossbar sources name a unit directly. The lower bound is tested first because the subtraction
  // is unsigned and would wrap for smaller enums. With MaxTextureUnits 8, GL_TEXTURE7 passes and
  // GL_TEXTURE8 does not.
  return e.ARB_texture_env_crossbar && s >= GL_TEXTURE0 && s - GL_TEXTURE0 < ctx->Const.MaxTextureUnits;
}

// Arguments 2 and 3 accept only GL_SRC_ALPHA unless the ARB or the NV combine extension is
// present. Colour operands are refused for alpha terms at each index.
bool valid_operand(const gl_context *ctx, const combine_term &t, GLenum op) {
  const bool late = t.index >= 2;
  const bool late_ok = ctx->Extensions.ARB_texture_env_combine || ctx->Extensions.NV_texture_env_combine4;
  switch (op) {
  case GL_SRC_ALPHA: return true;
  case GL_ONE_MINUS_SRC_ALPHA: return !late || late_ok;
  case GL_SRC_COLOR:
  case GL_ONE_MINUS_SRC_COLOR: return !t.alpha && (!late || late_ok);
  }
  return false;
}

bool valid_env_mode(const gl_context *ctx, GLenum mode) {
  switch (mode) {
  case GL_MODULATE:
  case GL_DECAL:
  case GL_BLEND:
  case GL_REPLACE: return true;
  case GL_ADD: return ctx->Extensions.ARB_texture_env_add;
  case GL_COMBINE: return has_combine(ctx);
  case GL_COMBINE4_NV: return ctx->Extensions.NV_texture_env_combine4;
  }
  return false;
}

// Has to run before the new value is written: vertices stored so far belong to the old state and
// must be flushed under it. The bit marks which derived state has to be recomputed.
void begin_change(gl_context *ctx, GLbitfield bit) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= bit;
}

// Stores value through slot after a change; nothing when it is equal.
template <typename T>
void store(gl_context *ctx, T &slot, T value) {
  // Skipping equal values avoids a flush and a revalidation for redundant calls. Slot and value
  // deduce the same T, so their types must match exactly.
  if (slot == value)
    return;
  begin_change(ctx, _NEW_TEXTURE);
  slot = value;
}

// GL_TEXTURE_ENV parameters; false after reporting an error.
bool set_texture_env(gl_context *ctx, gl_texture_unit_state &unit, GLenum pname, const GLfloat *params) {
  // Used by the enum-valued parameters only; the colour and the scales read the floats themselves.
  // GL enums are far below 2^24, so their trip through a float is exact.
  const GLenum value = static_cast<GLenum>(_vorn_truncate_to_int(params[0]));
  gl_tex_combine_record &c = unit.Combine;
  auto bad_param = [&] {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexEnv(param=%s)", _vorn_enum_to_string(value));
    return false;
  };
  auto no_combine = [&] {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexEnv(pname)");
    return false;
  };
  combine_term term;
  switch (pname) {
  case GL_TEXTURE_ENV_MODE: {
    // The current mode is accepted before validation, so setting it again needs no extension
    // check.
    if (value == unit.EnvMode)
      return true;
    GLenum mode = value;
    // The EXT name is an alias. It is stored as GL_REPLACE, so the other code has one value to
    // test and the getter returns that one.
    if (mode == GL_REPLACE_EXT)
      mode = GL_REPLACE;
    else if (!valid_env_mode(ctx, mode))
      return bad_param();
    store(ctx, unit.EnvMode, mode);
    return true;
  }
  case GL_TEXTURE_ENV_COLOR: {
    GLfloat color[4];
    for (int i = 0; i < 4; ++i)
      color[i] = std::clamp(params[i], 0.0f, 1.0f);
    // The comparison uses the clamped values, the same ones that are stored. Setting (2, -1, 0.5,
    // 1) twice stores (1, 0, 0.5, 1) the first time and changes nothing the second.
    if (std::equal(color, color + 4, unit.EnvColor))
      return true;
    begin_change(ctx, _NEW_TEXTURE);
    memcpy(unit.EnvColor, color, sizeof color);
    return true;
  }
  case GL_COMBINE_RGB:
  case GL_COMBINE_ALPHA:
    if (!has_combine(ctx))
      return no_combine();
    if (!valid_combine_function(ctx, pname, value))
      return bad_param();
    store(ctx, pname == GL_COMBINE_RGB ? c.ModeRGB : c.ModeA, value);
    return true;
  case GL_RGB_SCALE:
  case GL_ALPHA_SCALE: {
    if (!has_combine(ctx))
      return no_combine();
    // The scale is kept as its base-2 logarithm: 4.0 becomes 2, and the getter turns it back with
    // 1 << 2. The float is compared directly, so 2.5 is an error and is not truncated to 2.
    uint32_t shift;
    if (params[0] == 1.0f)
      shift = 0;
    else if (params[0] == 2.0f)
      shift = 1;
    else if (params[0] == 4.0f)
      shift = 2;
    else {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glTexEnv(GL_RGB_SCALE not 1, 2 or 4)");
      return false;
    }
    store(ctx, pname == GL_RGB_SCALE ? c.ScaleShiftRGB : c.ScaleShiftA, shift);
    return true;
  }
  case GL_BUMP_TARGET_ATI:
    if (!ctx->Extensions.ATI_envmap_bumpmap) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexEnv(pname=0x%x)", pname);
      return false;
    }
    // This range check also bounds the shift below to 0-31. A value that names no unit is an
    // invalid enum, while a unit the hardware limits leave out is an invalid value.
    if (value < GL_TEXTURE0 || value > GL_TEXTURE0 + 31) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexEnv(param=0x%x)", value);
      return false;
    }
    if (!(ctx->Const.SupportedBumpUnits & (1u << (value - GL_TEXTURE0)))) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glTexEnv(param=0x%x)", value);
      return false;
    }
    begin_change(ctx, _NEW_TEXTURE);
    unit.BumpTarget = value;
    return true;
  // The source and operand parameters are recognised arithmetically here; whatever decode_term
  // does not know is reported as an unknown pname.
  default:
    if (!decode_term(pname, &term))
      return no_combine();
    if (!has_combine(ctx))
      return no_combine();
    // The fourth argument belongs to the NV extension, so has_combine is not enough for it.
    if (term.index == 3 && !ctx->Extensions.NV_texture_env_combine4) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexEnv(pname=%s)", _vorn_enum_to_string(pname));
      return false;
    }
    if (term.source ? !valid_source(ctx, value) : !valid_operand(ctx, term, value))
      return bad_param();
    // Sources and operands are stored with their flush even when equal.
    begin_change(ctx, _NEW_TEXTURE);
    term_slot(c, term) = value;
    return true;
  }
}

}  // namespace

// Checks run in a fixed order: begin/end, then the unit limit, then null params, then target and
// pname. A null pointer is therefore ignored silently, but only after the first two checks had
// their chance to report an error.
void _vorn_TexEnvfv(GLenum target, GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!unit_in_range(ctx, target, pname)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glTexEnvfv(current unit)");
    return;
  }
  if (!params)
    return;
  const uint32_t u = ctx->Texture.CurrentUnit;
  gl_texture_unit_state &unit = ctx->Texture.Unit[u];
  switch (target) {
  case GL_TEXTURE_ENV:
    // False means the error has been reported, and the driver must not hear of a rejected value.
    if (!set_texture_env(ctx, unit, pname, params))
      return;
    break;
  case GL_TEXTURE_FILTER_CONTROL:
    if (!ctx->Extensions.EXT_texture_lod_bias) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexEnv(target=0x%x)", target);
      return;
    }
    if (pname != GL_TEXTURE_LOD_BIAS) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexEnv(pname=%s)", _vorn_enum_to_string(pname));
      return;
    }
    // Unlike the GL_TEXTURE_ENV branch, an unchanged bias returns at once and skips the driver
    // hook. Coordinate replacement below does the same.
    if (unit.LodBias == params[0])
      return;
    begin_change(ctx, _NEW_TEXTURE);
    unit.LodBias = params[0];
    break;
  case GL_POINT_SPRITE: {
    if (!has_point_sprite(ctx)) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexEnv(target=0x%x)", target);
      return;
    }
    if (pname != GL_COORD_REPLACE) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexEnv(pname=0x%x)", pname);
      return;
    }
    // Truncation comes before the test, so 1.9 counts as 1 and 0.5 as 0.
    const GLint value = _vorn_truncate_to_int(params[0]);
    if (value != 0 && value != 1) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glTexEnv(param=0x%x)", static_cast<unsigned>(value));
      return;
    }
    // u is within the array here because unit_in_range applied the coordinate-unit limit for
    // exactly this target and pname.
    if (ctx->Point.CoordReplace[u] == value)
      return;
    begin_change(ctx, _NEW_POINT);
    ctx->Point.CoordReplace[u] = static_cast<uint8_t>(value);
    break;
  }
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexEnv(target=0x%x)", target); return;
  }
  // The hook is optional and runs after the state is stored. It receives the caller's params, so
  // an environment colour arrives unclamped.
  if (ctx->Driver.TexEnv)
    ctx->Driver.TexEnv(ctx, target, pname, params);
}

void _vorn_TexEnvf(GLenum target, GLenum pname, GLfloat param) {
  // Padded to four entries because set_texture_env reads four for GL_TEXTURE_ENV_COLOR.
  const GLfloat params[4] = {param, 0, 0, 0};
  _vorn_TexEnvfv(target, pname, params);
}

// A null pointer is forwarded rather than dropped, so the float form still reports begin/end and
// unit errors.
void _vorn_TexEnviv(GLenum target, GLenum pname, const GLint *params) {
  if (!params) {
    _vorn_TexEnvfv(target, pname, nullptr);
    return;
  }
  // Only params[0] is read unless the pname is the colour; callers may pass a single integer.
  // Enums and scales convert by value, while colour components go through the integer colour
  // mapping.
  GLfloat f[4] = {static_cast<GLfloat>(params[0]), 0, 0, 0};
  if (pname == GL_TEXTURE_ENV_COLOR)
    for (int i = 0; i < 4; ++i)
      f[i] = _vorn_int_to_float_color(params[i]);
  _vorn_TexEnvfv(target, pname, f);
}

void _vorn_TexEnvi(GLenum target, GLenum pname, GLint param) {
  const GLfloat params[4] = {static_cast<GLfloat>(param), 0, 0, 0};
  _vorn_TexEnvfv(target, pname, params);
}

// Reads unit, not the current unit. Each case sets a result and, where has_combine is the wrong
// test, its own permission; one check after the switch then reports the error. GL_TEXTURE_ENV_MODE
// returns early because it needs no extension.
GLint _vorn_get_texenv_value(gl_context *ctx, const gl_texture_unit_state *unit, GLenum pname) {
  const gl_tex_combine_record &c = unit->Combine;
  combine_term term;
  bool allowed = has_combine(ctx);
  GLint result = -1;
  switch (pname) {
  case GL_TEXTURE_ENV_MODE: return static_cast<GLint>(unit->EnvMode);
  case GL_COMBINE_RGB: result = static_cast<GLint>(c.ModeRGB); break;
  case GL_COMBINE_ALPHA: result = static_cast<GLint>(c.ModeA); break;
  // Undoes the stored logarithm. The mask keeps the shift between 0 and 3.
  case GL_RGB_SCALE: result = 1 << (c.ScaleShiftRGB & 3); break;
  case GL_ALPHA_SCALE: result = 1 << (c.ScaleShiftA & 3); break;
  case GL_BUMP_TARGET_ATI:
    allowed = ctx->Extensions.ATI_envmap_bumpmap;
    result = static_cast<GLint>(unit->BumpTarget);
    break;
  default:
    if (!decode_term(pname, &term)) {
      allowed = false;
      break;
    }
    // Replaces the combine permission: the fourth argument depends on the NV extension alone.
    if (term.index == 3)
      allowed = ctx->Extensions.NV_texture_env_combine4;
    result = static_cast<GLint>(term_slot(c, term));
    break;
  }
  if (!allowed) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetTexEnvfv(pname)");
    return -1;
  }
  return result;
}

namespace {

// One getter for both forms: values as floats, colours also as scaled
// integers. false when nothing is to be written.
struct env_result {
  // How many entries of f are valid: 4 for the colour, 1 for other parameters, 0 until the query
  // succeeds.
  int count = 0;
  GLfloat f[4] = {};
  bool color = false;
};

// Fills r only on success and reports errors under name, the entry point's own. The environment
// colour is handled here because _vorn_get_texenv_value returns a single integer.
bool get_tex_env(gl_context *ctx, GLenum target, GLenum pname, env_result *r, const char *name) {
  if (!_vorn_check_outside_begin_end(ctx))
    return false;
  if (!unit_in_range(ctx, target, pname)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(current unit)", name);
    return false;
  }
  const uint32_t u = ctx->Texture.CurrentUnit;
  const gl_texture_unit_state &unit = ctx->Texture.Unit[u];
  if (target == GL_TEXTURE_ENV) {
    if (pname == GL_TEXTURE_ENV_COLOR) {
      r->count = 4;
      r->color = true;
      memcpy(r->f, unit.EnvColor, sizeof r->f);
      return true;
    }
    const GLint v = _vorn_get_texenv_value(ctx, &unit, pname);
    // The negative value is the error mark, and the error is already reported; legitimate results
    // are enums or scales and so positive.
    if (v < 0)
      return false;
    r->count = 1;
    r->f[0] = static_cast<GLfloat>(v);
    return true;
  }
  const bool filter = target == GL_TEXTURE_FILTER_CONTROL && ctx->Extensions.EXT_texture_lod_bias;
  const bool sprite = target == GL_POINT_SPRITE && has_point_sprite(ctx);
  if (!filter && !sprite) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(target)", name);
    return false;
  }
  // Exactly one of filter and sprite is true here, since both test the same target, so filter
  // alone picks the one pname allowed.
  if (pname != (filter ? GL_TEXTURE_LOD_BIAS : GL_COORD_REPLACE)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(pname)", name);
    return false;
  }
  r->count = 1;
  r->f[0] = filter ? unit.LodBias : static_cast<GLfloat>(ctx->Point.CoordReplace[u]);
  return true;
}

}  // namespace

void _vorn_GetTexEnvfv(GLenum target, GLenum pname, GLfloat *params) {
  env_result r;
  // The query runs before params is tested, so errors are reported even for a null pointer.
  if (get_tex_env(VORN_CURRENT_CONTEXT(), target, pname, &r, "glGetTexEnvfv") && params)
    memcpy(params, r.f, r.count * sizeof(GLfloat));
}

void _vorn_GetTexEnviv(GLenum target, GLenum pname, GLint *params) {
  env_result r;
  if (!get_tex_env(VORN_CURRENT_CONTEXT(), target, pname, &r, "glGetTexEnviv") || !params)
    return;
  // Colours use the scaled integer mapping, other values are truncated: a LOD bias of 1.75 is
  // returned as 1.
  for (int i = 0; i < r.count; ++i)
    params[i] = r.color ? _vorn_float_color_to_int(r.f[i]) : _vorn_truncate_to_int(r.f[i]);
}

// ---- GL_ATI_envmap_bumpmap ----

namespace {

bool check_bump(gl_context *ctx, const char *name) {
  if (!_vorn_check_outside_begin_end(ctx))
    return false;
  if (!ctx->Extensions.ATI_envmap_bumpmap) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", name);
    return false;
  }
  return true;
}

// The values of a bump parameter (up to 32 units), their count, and
// whether they are matrix entries (colours in the integer form); 0 after
// the error.
int get_bump(gl_context *ctx, GLenum pname, GLfloat *out, bool *matrix, const char *name) {
  if (!check_bump(ctx, name))
    return 0;
  *matrix = false;
  const gl_texture_unit_state &unit = ctx->Texture.Unit[ctx->Texture.CurrentUnit];
  // Capped at 32 because the unit mask has 32 bits and the getters pass a buffer of 32 floats.
  const uint32_t limit = std::min<uint32_t>(ctx->Const.MaxTextureImageUnits, 32);
  switch (pname) {
  case GL_BUMP_ROT_MATRIX_SIZE_ATI: out[0] = 4.0f; return 1;
  case GL_BUMP_ROT_MATRIX_ATI:
    *matrix = true;
    memcpy(out, unit.RotMatrix, sizeof unit.RotMatrix);
    return 4;
  case GL_BUMP_NUM_TEX_UNITS_ATI:
  case GL_BUMP_TEX_UNITS_ATI: {
    int n = 0;
    // Both queries walk the mask, but only the list writes as it goes. With units 0 and 2
    // supported, the list is GL_TEXTURE0 and GL_TEXTURE2 with a count of 2, and the number query
    // returns the single value 2.
    for (uint32_t i = 0; i < limit; ++i)
      if (ctx->Const.SupportedBumpUnits & (1u << i)) {
        if (pname == GL_BUMP_TEX_UNITS_ATI)
          out[n] = static_cast<GLfloat>(GL_TEXTURE0 + i);
        n++;
      }
    // With no supported unit this is 0 without an error, and the caller writes nothing.
    if (pname == GL_BUMP_TEX_UNITS_ATI)
      return n;
    out[0] = static_cast<GLfloat>(n);
    return 1;
  }
  }
  _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetTexBumpParameter(pname)");
  return 0;
}

}  // namespace

void _vorn_TexBumpParameterfvATI(GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!check_bump(ctx, "glTexBumpParameterfvATI"))
    return;
  if (pname != GL_BUMP_ROT_MATRIX_ATI) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexBumpParameter(pname)");
    return;
  }
  if (!params)
    return;
  gl_texture_unit_state &unit = ctx->Texture.Unit[ctx->Texture.CurrentUnit];
  // An unchanged matrix ends here, with neither a flush nor a driver call.
  if (std::equal(params, params + 4, unit.RotMatrix))
    return;
  begin_change(ctx, _NEW_TEXTURE);
  memcpy(unit.RotMatrix, params, sizeof unit.RotMatrix);
  if (ctx->Driver.TexEnv)
    ctx->Driver.TexEnv(ctx, 0, GL_BUMP_ROT_MATRIX_ATI, params);
}

void _vorn_TexBumpParameterivATI(GLenum pname, const GLint *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Checked before params is read, and the return keeps the float form from reporting the same
  // error again.
  if (!check_bump(ctx, "glTexBumpParameterivATI"))
    return;
  GLfloat f[4] = {0, 0, 0, 0};
  if (params) {
    f[0] = static_cast<GLfloat>(params[0]);
    // Four integers are read only for the matrix. For other pnames the caller may have supplied
    // just one, and the float form will refuse them anyway.
    if (pname == GL_BUMP_ROT_MATRIX_ATI)
      for (int i = 0; i < 4; ++i)
        f[i] = _vorn_int_to_float_color(params[i]);
  }
  _vorn_TexBumpParameterfvATI(pname, params ? f : nullptr);
}

void _vorn_GetTexBumpParameterfvATI(GLenum pname, GLfloat *params) {
  GLfloat v[32];
  bool matrix;
  const int n = get_bump(VORN_CURRENT_CONTEXT(), pname, v, &matrix, "glGetTexBumpParameterfvATI");
  if (n && params)
    memcpy(params, v, n * sizeof(GLfloat));
}

void _vorn_GetTexBumpParameterivATI(GLenum pname, GLint *params) {
  GLfloat v[32];
  bool matrix;
  // matrix stays unset when the extension or begin/end check fails. The count is 0 then, so the
  // loop does not read it.
  const int n = get_bump(VORN_CURRENT_CONTEXT(), pname, v, &matrix, "glGetTexBumpParameterivATI");
  if (!params)
    return;
  for (int i = 0; i < n; ++i)
    params[i] = matrix ? _vorn_float_color_to_int(v[i]) : _vorn_truncate_to_int(v[i]);
}

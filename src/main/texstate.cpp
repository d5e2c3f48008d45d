// Texture units: the state every unit carries, the active units, proxies,
// and the derived state that decides which target and object each unit
// samples and how its classic environment combines.
#include "main/texstate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "main/context.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/matrix_math.h"
#include "main/state_entry.h"
#include "main/colortab.h"
#include "main/state_modules.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "program/program.h"

// Keeps the per-unit texture settings of a context and turns them into derived state. Setup gives
// the units their defaults and creates the proxy objects through the driver; teardown drops the
// references and deletes the proxies. Validation then picks one complete texture per unit,
// expresses the classic environment as a combiner setting and gathers bit masks of the units in
// use. The order matters there: the combiner step reads the base format of the texture just
// chosen, and the coordinate step reads masks built by the unit loop. The entry points at the end
// switch the current unit and mark state as changed.
const gl_tex_combine_record _vorn_default_combine = {
    GL_MODULATE,
    GL_MODULATE,
    {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT, GL_CONSTANT},
    {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT, GL_CONSTANT},
    {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA, GL_SRC_ALPHA},
    {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA},
    0,
    0,
    2,
    2,
};

namespace {

// Reported for the fallback texture, whichever target the program asked for.
constexpr uint32_t TEXTURE_2D_BIT = 1u << TEXTURE_2D_INDEX;

// Entry i names the target of slot i in ProxyTex, so the order must follow the TEXTURE_*_INDEX
// constants. The same index order is the sampling priority in choose_current_texture: with
// complete cube (slot 2) and 2D (slot 5) textures both wanted, the cube map wins.
constexpr GLenum target_of_index[NUM_TEXTURE_TARGETS] = {
    GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_1D_ARRAY_EXT, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D,
    GL_TEXTURE_RECTANGLE,    GL_TEXTURE_2D,           GL_TEXTURE_1D,
};

void init_texgen(gl_texgen_record &gen, const float plane[4]) {
  gen.Mode = GL_EYE_LINEAR;
  // Has to agree with Mode, because update_coordinate_units gathers _ModeBit and does not look at
  // Mode.
  gen._ModeBit = TEXGEN_EYE_LINEAR;
  memcpy(gen.ObjectPlane, plane, sizeof gen.ObjectPlane);
  memcpy(gen.EyePlane, plane, sizeof gen.EyePlane);
}

// Needs ctx->Shared and its default textures in place, since the unit's slots are bound to them
// here.
void init_texture_unit(gl_context *ctx, gl_texture_unit_state &unit) {
  // One plane per coordinate s, t, r, q. With these values s follows x, t follows y, and r and q
  // come out as 0.
  static constexpr float planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  unit.Enabled = 0;
  unit._ReallyEnabled = 0;
  unit.EnvMode = GL_MODULATE;
  std::fill(std::begin(unit.EnvColor), std::end(unit.EnvColor), 0.0f);
  for (unsigned i = 0; i < 4; ++i)
    init_texgen(unit.Gen[i], planes[i]);
  unit.TexGenEnabled = 0;
  unit._GenFlags = 0;
  unit.LodBias = 0.0f;
  unit.BumpTarget = GL_TEXTURE0;
  static constexpr float identity2x2[4] = {1, 0, 0, 1};
  memcpy(unit.RotMatrix, identity2x2, sizeof unit.RotMatrix);
  unit.Combine = _vorn_default_combine;
  // The derived setting starts out matching EnvMode GL_MODULATE, and _CurrentCombine points at it
  // so the pointer is usable before the first validation.
  unit._EnvMode = _vorn_default_combine;
  unit._CurrentCombine = &unit._EnvMode;
  for (unsigned index = 0; index < NUM_TEXTURE_TARGETS; ++index)
    _vorn_reference_texobj(&unit.CurrentTex[index], ctx->Shared->DefaultTex[index]);
  unit.ColorTableEnabled = 0;
  _vorn_init_color_table_record(&unit.ColorTable);
  _vorn_init_color_table_record(&unit.ProxyColorTable);
}

// The base format the environment sees: colour-index textures count as
// RGBA, depth textures as their depth mode.
GLenum environment_base_format(const gl_texture_record *tex) {
  const gl_tex_image_record *image = nullptr;
  // The range test guards the array index; a base level outside it leaves image null and ends in
  // the GL_RGBA answer below.
  if (tex->LevelBase >= 0 && tex->LevelBase < static_cast<int32_t>(MAX_TEXTURE_LEVELS))
    image = tex->Image[0][tex->LevelBase];
  // A complete texture always has its base image; RGBA passes everything.
  if (!image)
    return GL_RGBA;
  switch (image->_BaseFormat) {
  case GL_COLOR_INDEX: return GL_RGBA;
  case GL_DEPTH_COMPONENT:
  // The depth mode is itself a plain base format such as GL_LUMINANCE, which
  // _vorn_derive_texenv_combine accepts, whereas a depth format would land in its error case.
  case GL_DEPTH_STENCIL: return tex->DepthTextureMode;
  default: return image->_BaseFormat;
  }
}

// Arguments of a combine mode of the RGB or alpha part; false (and 0) for
// a mode valid state cannot hold there.
bool argument_count(GLenum mode, GLenum env_mode, bool alpha, uint32_t *count) {
  *count = 0;
  switch (mode) {
  case GL_REPLACE: *count = 1; return true;
  case GL_MODULATE:
  case GL_SUBTRACT: *count = 2; return true;
  case GL_DOT3_RGB:
  case GL_DOT3_RGBA:
  case GL_DOT3_RGB_EXT:
  // Dot products are rejected for the alpha part: the count stays 0 and the result is false.
  case GL_DOT3_RGBA_EXT: *count = alpha ? 0 : 2; return !alpha;
  case GL_ADD:
  // Under GL_COMBINE4_NV an add takes four arguments, a*b + c*d, instead of two.
  case GL_ADD_SIGNED: *count = env_mode == GL_COMBINE4_NV ? 4 : 2; return true;
  case GL_INTERPOLATE:
  case GL_MODULATE_ADD_ATI:
  case GL_MODULATE_SIGNED_ADD_ATI:
  case GL_MODULATE_SUBTRACT_ATI: *count = 3; return true;
  // Valid for RGB with the count left at 0 from the top, so a count of 0 alone does not mean an
  // error.
  case GL_BUMP_ENVMAP_ATI: return !alpha;
  default: return false;
  }
}

// Writes the counts into the record it is given, which may be the unit's own Combine or the
// derived _EnvMode.
void count_combine_arguments(gl_context *ctx, gl_tex_combine_record *combine, GLenum env_mode) {
  if (!argument_count(combine->ModeRGB, env_mode, false, &combine->_NumArgsRGB)) {
    _vorn_report_internal_problem(ctx, "invalid RGB combine mode in update_texture_state");
    return;
  }
  if (!argument_count(combine->ModeA, env_mode, true, &combine->_NumArgsA))
    _vorn_report_internal_problem(ctx, "invalid Alpha combine mode in update_texture_state");
}

// The linked program of a stage of the current GLSL program, or null.
gl_program *glsl_program(const gl_shader_program *shader, GLenum stage) {
  // An unlinked program counts as no program, so the caller falls back to the next source of
  // fragment state.
  if (!shader || !_vorn_shader_program_link_status(shader))
    return nullptr;
  return _vorn_shader_program_stage_program(shader, stage);
}

// Returns a bit mask of texture targets, one bit per target index. The bound keeps units past the
// end of TexturesUsed from being read; they count as unused.
uint32_t program_targets(const gl_program *prog, unsigned unit) {
  return unit < MAX_PROGRAM_TEXTURE_UNITS ? prog->TexturesUsed[unit] : 0;
}

// The texture a unit samples for the wanted targets: the first complete
// bound one by target index, else (for fragment programs) the fallback.
void choose_current_texture(gl_context *ctx, gl_texture_unit_state &unit, uint32_t targets, bool fragment_program) {
  // Cleared first so that each early return below leaves the unit off.
  unit._ReallyEnabled = 0;
  for (unsigned index = 0; index < NUM_TEXTURE_TARGETS; ++index) {
    if (!(targets & (1u << index)))
      continue;
    gl_texture_record *tex = unit.CurrentTex[index];
    // Completeness is cached in the object. A texture still marked incomplete is tested again on
    // each validation that reaches it.
    if (!tex->_Complete)
      _vorn_test_texobj_completeness(ctx, tex);
    if (tex->_Complete) {
      _vorn_reference_texobj(&unit._Current, tex);
      unit._ReallyEnabled = 1u << index;
      return;
    }
  }
  // In fixed function an incomplete texture simply turns the unit's texturing off; a fragment
  // program still samples, so it needs an object to read.
  if (!fragment_program)
    return;
  // Without a fallback (out of memory) the unit stays off.
  if (gl_texture_record *fallback = _vorn_get_fallback_texture(ctx)) {
    _vorn_reference_texobj(&unit._Current, fallback);
    unit._ReallyEnabled = TEXTURE_2D_BIT;
  }
}

// Uses _ReallyEnabled as the last validation left it. That is enough when just a matrix changed;
// if texture or program state changed too, the mask is cleared and rebuilt by
// update_coordinate_units.
void update_texture_matrix_mask(gl_context *ctx) {
  const unsigned units = std::min(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_MATRIX_STACKS);
  ctx->Texture._TexMatEnabled = 0;
  for (unsigned u = 0; u < units; ++u) {
    gl_matrix_record *top = ctx->TextureMatrix[u].Top;
    if (!top)
      continue;
    // Must run before type is read, here and later in update_coordinate_units, which does not
    // refresh the matrix itself.
    if (_vorn_matrix_needs_update(top))
      _vorn_matrix_update_derived(top);
    if (ctx->Texture.Unit[u]._ReallyEnabled && top->type != MATRIX_IDENTITY)
      ctx->Texture._TexMatEnabled |= 1u << u;
  }
}

// Adds bits to the context-wide masks without clearing them, so the caller zeroes them first.
// _EnabledCoordUnits must already be set.
void update_coordinate_units(gl_context *ctx) {
  gl_texture_state &t = ctx->Texture;
  const unsigned units = std::min(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_MATRIX_STACKS);
  for (unsigned u = 0; u < units; ++u) {
    gl_texture_unit_state &unit = t.Unit[u];
    // Reset before the skip below, so a unit that drops out keeps no stale flags.
    unit._GenFlags = 0;
    const uint32_t bit = 1u << u;
    if (!(t._EnabledCoordUnits & bit))
      continue;
    if (unit.TexGenEnabled) {
      // Bit c of TexGenEnabled belongs to Gen[c]. With the value 3 and both coordinates in
      // eye-linear mode, _GenFlags becomes TEXGEN_EYE_LINEAR; two different modes would set two
      // bits.
      for (unsigned c = 0; c < 4; ++c)
        if (unit.TexGenEnabled & (1u << c))
          unit._GenFlags |= unit.Gen[c]._ModeBit;
      t._TexGenEnabled |= bit;
      t._GenFlags |= unit._GenFlags;
    }
    const gl_matrix_record *top = ctx->TextureMatrix[u].Top;
    if (top && top->type != MATRIX_IDENTITY)
      t._TexMatEnabled |= bit;
  }
}

}  // namespace

// Reads ctx->Shared at the time of the call, so a new share group must be installed beforehand.
// The derived _Current references are left alone until the next validation.
void _vorn_bind_shared_default_textures(gl_context *ctx) {
  for (gl_texture_unit_state &unit : ctx->Texture.Unit)
    for (unsigned index = 0; index < NUM_TEXTURE_TARGETS; ++index)
      _vorn_reference_texobj(&unit.CurrentTex[index], ctx->Shared->DefaultTex[index]);
}

bool _vorn_init_texture(gl_context *ctx) {
  gl_texture_state &t = ctx->Texture;
  t.CurrentUnit = 0;
  t._EnabledUnits = 0;
  t.SharedPalette = 0;
  _vorn_init_color_table_record(&t.Palette);
  for (gl_texture_unit_state &unit : t.Unit)
    init_texture_unit(ctx, unit);
  for (unsigned index = 0; index < NUM_TEXTURE_TARGETS; ++index) {
    t.ProxyTex[index] = ctx->Driver.NewTextureObject(ctx, 0, target_of_index[index]);
    if (!t.ProxyTex[index]) {
      // The cleanup visits the whole ProxyTex array, including slots after the failed one, so
      // those must have been null before this loop started.
      _vorn_free_texture_state(ctx);
      return false;
    }
  }
  return true;
}

void _vorn_free_texture_state(gl_context *ctx) {
  for (gl_texture_unit_state &unit : ctx->Texture.Unit) {
    // The sampled texture holds a reference of its own, apart from the binding slots.
    _vorn_reference_texobj(&unit._Current, nullptr);
    for (gl_texture_record *&tex : unit.CurrentTex)
      _vorn_reference_texobj(&tex, nullptr);
    _vorn_release_color_table(&unit.ColorTable);
  }
  _vorn_release_color_table(&ctx->Texture.Palette);
  // Proxies are owned by the context and deleted directly through the driver rather than by
  // dropping a reference. Nulling the slot lets a second call pass over it.
  for (gl_texture_record *&proxy : ctx->Texture.ProxyTex) {
    if (proxy)
      ctx->Driver.DeleteTexture(ctx, proxy);
    proxy = nullptr;
  }
}

// Copies the settings but not the per-unit results such as _ReallyEnabled, _Current and _EnvMode,
// so dst needs a validation before it can sample with them.
void _vorn_copy_texture_unit_state(const gl_context *src, gl_context *dst) {
  const gl_texture_state &s = src->Texture;
  gl_texture_state &d = dst->Texture;
  d.CurrentUnit = s.CurrentUnit;
  d._TexGenEnabled = s._TexGenEnabled;
  d._TexMatEnabled = s._TexMatEnabled;
  d._GenFlags = s._GenFlags;
  d.SharedPalette = s.SharedPalette;
  const unsigned units = std::min(src->Const.MaxCombinedTextureImageUnits, MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  // With different share groups dst keeps the textures it already has bound. With the same group
  // the lock is held across the whole loop that takes the references.
  const bool same_shared = src->Shared == dst->Shared;
  if (same_shared)
    _vorn_lock_shared_textures(dst);
  for (unsigned u = 0; u < units; ++u) {
    const gl_texture_unit_state &su = s.Unit[u];
    gl_texture_unit_state &du = d.Unit[u];
    du.Enabled = su.Enabled;
    du.EnvMode = su.EnvMode;
    memcpy(du.EnvColor, su.EnvColor, sizeof du.EnvColor);
    du.TexGenEnabled = su.TexGenEnabled;
    memcpy(du.Gen, su.Gen, sizeof du.Gen);
    du.LodBias = su.LodBias;
    du.Combine = su.Combine;
    du.BumpTarget = su.BumpTarget;
    memcpy(du.RotMatrix, su.RotMatrix, sizeof du.RotMatrix);
    // Objects of another share group mean nothing here.
    if (same_shared)
      for (unsigned index = 0; index < NUM_TEXTURE_TARGETS; ++index)
        _vorn_reference_texobj(&du.CurrentTex[index], su.CurrentTex[index]);
  }
  if (same_shared)
    _vorn_unlock_context_textures(dst);
}

// Starts from the modulate default and edits it. GL_PREVIOUS in source 0 marks a part the texture
// does not supply; the two tests at the end turn such a part into a plain pass-through. For
// GL_MODULATE over GL_RGB, SourceA[0] is GL_PREVIOUS, so ModeA goes from GL_MODULATE to GL_REPLACE
// and the incoming alpha survives.
void _vorn_derive_texenv_combine(gl_context *ctx, gl_tex_combine_record *out, GLenum env_mode, GLenum base_format) {
  *out = _vorn_default_combine;
  switch (base_format) {
  case GL_ALPHA: out->SourceRGB[0] = GL_PREVIOUS; break;
  case GL_LUMINANCE:
  case GL_RGB:
  case GL_RED:
  case GL_RG:
  case GL_YCBCR_VORN:
  case GL_DUDV_ATI: out->SourceA[0] = GL_PREVIOUS; break;
  case GL_LUMINANCE_ALPHA:
  case GL_INTENSITY:
  case GL_RGBA: break;
  default:
    // On this error the caller is left with the modulate default.
    _vorn_report_internal_problem(ctx, "Invalid texBaseFormat 0x%x in calculate_derived_texenv", base_format);
    return;
  }

  // The EXT name has a different value from GL_REPLACE, so both are folded into one before the
  // switch.
  const GLenum mode = env_mode == GL_REPLACE_EXT ? GL_REPLACE : env_mode;
  switch (mode) {
  case GL_REPLACE:
  case GL_MODULATE:
    out->ModeRGB = base_format == GL_ALPHA ? GL_REPLACE : mode;
    out->ModeA = mode;
    break;
  case GL_ADD:
    out->ModeRGB = base_format == GL_ALPHA ? GL_REPLACE : GL_ADD;
    // Intensity adds in alpha as it does in colour; the other formats multiply alpha, and those
    // without alpha fall back to pass-through below.
    out->ModeA = base_format == GL_INTENSITY ? GL_ADD : GL_MODULATE;
    break;
  case GL_BLEND:
    if (base_format == GL_ALPHA) {
      out->ModeRGB = GL_REPLACE;
      out->ModeA = GL_MODULATE;
      break;
    }
    // Interpolation gives arg0 * arg2 + arg1 * (1 - arg2), so the texture weighs the constant
    // against the incoming colour. With constant 1.0, incoming 0.2 and texture 0.25 the result is
    // 0.25 + 0.15 = 0.4.
    out->ModeRGB = GL_INTERPOLATE;
    out->SourceRGB[0] = GL_CONSTANT;
    out->SourceRGB[1] = GL_PREVIOUS;
    out->SourceRGB[2] = GL_TEXTURE;
    // The default operand here is the source alpha; blending needs a separate weight for each
    // colour channel.
    out->OperandRGB[2] = GL_SRC_COLOR;
    out->SourceA[2] = GL_TEXTURE;
    if (base_format == GL_INTENSITY) {
      out->ModeA = GL_INTERPOLATE;
      out->SourceA[0] = GL_CONSTANT;
      out->OperandA[2] = GL_SRC_ALPHA;
    } else {
      out->ModeA = GL_MODULATE;
    }
    break;
  case GL_DECAL:
    // Decal keeps the incoming alpha for each format.
    out->SourceA[0] = GL_PREVIOUS;
    switch (base_format) {
    case GL_RGBA:
      // Mixes texture colour over the incoming colour. The weight is the texture's alpha, because
      // OperandRGB[2] keeps its default GL_SRC_ALPHA.
      out->ModeRGB = GL_INTERPOLATE;
      out->ModeA = GL_REPLACE;
      out->SourceRGB[2] = GL_TEXTURE;
      break;
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA:
    case GL_INTENSITY:
      out->ModeRGB = GL_INTERPOLATE;
      out->ModeA = GL_REPLACE;
      // This marker makes the final test replace GL_INTERPOLATE with GL_REPLACE, so the incoming
      // colour passes through unchanged.
      out->SourceRGB[0] = GL_PREVIOUS;
      break;
    default:  // the RGB-only formats
      out->ModeRGB = GL_REPLACE;
      out->ModeA = GL_REPLACE;
      break;
    }
    break;
  default:
    _vorn_report_internal_problem(ctx, "Invalid texture env mode 0x%x in calculate_derived_texenv", env_mode);
    return;
  }

  // Runs after the mode switch so that it overrides whatever mode was chosen there.
  if (out->SourceRGB[0] == GL_PREVIOUS)
    out->ModeRGB = GL_REPLACE;
  if (out->SourceA[0] == GL_PREVIOUS)
    out->ModeA = GL_REPLACE;
}

// Validation step for the units. A matrix change alone stops after the mask update; texture or
// program changes rebuild the rest from scratch.
void _vorn_update_texture_unit_state(gl_context *ctx, GLbitfield new_state) {
  gl_texture_state &t = ctx->Texture;
  if (new_state & _NEW_TEXTURE_MATRIX)
    update_texture_matrix_mask(ctx);
  if (!(new_state & (_NEW_TEXTURE | _NEW_PROGRAM)))
    return;

  const gl_program *vp = glsl_program(ctx->Shader.CurrentVertexProgram, GL_VERTEX_SHADER);
  const gl_program *fp = glsl_program(ctx->Shader.CurrentFragmentProgram, GL_FRAGMENT_SHADER);
  // A linked GLSL fragment stage takes precedence over an enabled fragment program; with neither,
  // fp stays null and fixed function applies.
  if (!fp && ctx->FragmentProgram._Enabled)
    fp = ctx->FragmentProgram.Current;

  // Set even when just the program changed, because the texture state derived below depends on the
  // program too.
  ctx->NewState |= _NEW_TEXTURE;
  t._EnabledUnits = 0;
  t._TexGenEnabled = 0;
  // Drops what update_texture_matrix_mask may just have computed; its matrix refresh is still
  // needed by the coordinate step.
  t._TexMatEnabled = 0;
  t._GenFlags = 0;

  uint32_t fragment_units = 0;
  const unsigned units = std::min(ctx->Const.MaxCombinedTextureImageUnits, MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  for (unsigned u = 0; u < units; ++u) {
    gl_texture_unit_state &unit = t.Unit[u];
    const uint32_t vertex_targets = vp ? program_targets(vp, u) : 0;
    // With a fragment program the targets come from its samplers and the unit's Enabled bits are
    // ignored.
    const uint32_t fragment_targets = fp ? program_targets(fp, u) : unit.Enabled;
    unit._ReallyEnabled = 0;
    if (!vertex_targets && !fragment_targets)
      continue;
    choose_current_texture(ctx, unit, vertex_targets | fragment_targets, fp != nullptr);
    if (!unit._ReallyEnabled)
      continue;

    t._EnabledUnits |= 1u << u;
    // A unit sampled by the vertex stage alone is enabled but is not counted as needing
    // coordinates in fixed function.
    if (fragment_targets)
      fragment_units |= 1u << u;

    if (unit.EnvMode == GL_COMBINE || unit.EnvMode == GL_COMBINE4_NV) {
      // Points at the application's own record, so the argument counts below are written into it.
      unit._CurrentCombine = &unit.Combine;
    } else {
      _vorn_derive_texenv_combine(ctx, &unit._EnvMode, unit.EnvMode, environment_base_format(unit._Current));
      unit._CurrentCombine = &unit._EnvMode;
    }
    count_combine_arguments(ctx, unit._CurrentCombine, unit.EnvMode);
  }

  // A program declares the coordinate sets it reads: reading sets 0 and 2 yields the mask 5,
  // whichever units it samples. In fixed function each textured unit uses the set of its own
  // number.
  t._EnabledCoordUnits = fp ? (fp->InputsRead >> FRAG_ATTRIB_TEX0) & 0xFFu : fragment_units;
  update_coordinate_units(ctx);
}

void _vorn_print_texture_unit_state(gl_context *ctx, unsigned unit) {
  if (unit >= MAX_COMBINED_TEXTURE_IMAGE_UNITS)
    return;
  const gl_texture_unit_state &u = ctx->Texture.Unit[unit];
  // Shows the combiner set by the application, not the derived one, so under a classic mode it can
  // differ from what _CurrentCombine points at.
  const gl_tex_combine_record &c = u.Combine;
  fprintf(stderr, "Texture Unit %d\n", unit);
  fprintf(stderr, "  GL_TEXTURE_ENV_MODE = %s\n", _vorn_enum_to_string(u.EnvMode));
  fprintf(stderr, "  GL_COMBINE_RGB = %s\n", _vorn_enum_to_string(c.ModeRGB));
  fprintf(stderr, "  GL_COMBINE_ALPHA = %s\n", _vorn_enum_to_string(c.ModeA));
  for (unsigned i = 0; i < 3; ++i)
    fprintf(stderr, "  GL_SOURCE%u_RGB = %s\n", i, _vorn_enum_to_string(c.SourceRGB[i]));
  for (unsigned i = 0; i < 3; ++i)
    fprintf(stderr, "  GL_SOURCE%u_ALPHA = %s\n", i, _vorn_enum_to_string(c.SourceA[i]));
  for (unsigned i = 0; i < 3; ++i)
    fprintf(stderr, "  GL_OPERAND%u_RGB = %s\n", i, _vorn_enum_to_string(c.OperandRGB[i]));
  for (unsigned i = 0; i < 3; ++i)
    fprintf(stderr, "  GL_OPERAND%u_ALPHA = %s\n", i, _vorn_enum_to_string(c.OperandA[i]));
  // Shifts come from glTexEnv, which allows 0-2; masked so no shift is undefined.
  fprintf(stderr, "  GL_RGB_SCALE = %d\n", 1 << (c.ScaleShiftRGB & 31u));
  fprintf(stderr, "  GL_ALPHA_SCALE = %d\n", 1 << (c.ScaleShiftA & 31u));
  fprintf(stderr, "  GL_TEXTURE_ENV_COLOR = (%f, %f, %f, %f)\n", u.EnvColor[0], u.EnvColor[1], u.EnvColor[2],
          u.EnvColor[3]);
}

void _vorn_ActiveTexture(GLenum texture) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Unsigned arithmetic: a value below GL_TEXTURE0 wraps to a huge number and fails the limit
  // test, so one comparison covers both ends.
  const GLuint unit = texture - GL_TEXTURE0;
  // The larger limit applies because a unit may have coordinates, an image, or both; the outer
  // minimum keeps the index inside the Unit array.
  const GLuint limit = std::min(std::max(ctx->Const.MaxTextureCoordUnits, ctx->Const.MaxCombinedTextureImageUnits),
                                MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  if (unit >= limit) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glActiveTexture(texture=%s)", _vorn_enum_to_string(texture));
    return;
  }
  if (ctx->Texture.CurrentUnit == unit)
    return;
  // Stored vertices belong to the old state and must go out before it changes. An unchanged unit
  // returned above without this cost.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_TEXTURE;
  ctx->Texture.CurrentUnit = unit;
  // Units without a texture stack leave the current stack where it was.
  if (ctx->Transform.MatrixMode == GL_TEXTURE && unit < MAX_TEXTURE_MATRIX_STACKS)
    ctx->CurrentStack = &ctx->TextureMatrix[unit];
}

void _vorn_ClientActiveTexture(GLenum texture) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const GLuint unit = texture - GL_TEXTURE0;
  // Client arrays exist per coordinate set, so the image-unit limit plays no part here, unlike in
  // _vorn_ActiveTexture.
  if (unit >= std::min(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_COORD_UNITS)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glClientActiveTexture(texture)");
    return;
  }
  if (ctx->Array.ActiveTexture == unit)
    return;
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_ARRAY;
  ctx->Array.ActiveTexture = unit;
}

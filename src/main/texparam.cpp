// Texture parameters. The setters change the sampler state of the object
// bound on the active unit and tell the driver; the getters read objects
// other contexts may change, so they hold the shared texture lock.
#include "main/texparam.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "main/context.h"
#include "main/dd.h"
#include "main/errors.h"
#include "main/formats.h"
#include "main/state_entry.h"
#include "main/teximage.h"
#include "main/texformat.h"

namespace {

// Changes and reads texture parameters, with thin GL entry points over a few shared workers. A
// setter finds the object bound on the active unit, converts its values to the form the pname is
// stored in, and hands them to _vorn_set_tex_parameter_int or _vorn_set_tex_parameter_float; these
// check and store, and a true result sends the change on to the driver hook. State is written only
// after a flush of stored vertices, so earlier draws keep the old values. The getters collect
// their answer in a local value while the texture lock is held and copy it out only on success.
constexpr GLenum swizzle_enums[6] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE};

// The packed code of a swizzle enum (its place in swizzle_enums), or -1.
int swizzle_code(GLint value) {
  // The place in the table is the code that goes into _PackedSwizzle: GL_RED gives 0, GL_ZERO 4
  // and GL_ONE 5. Reordering the table would change the packed values.
  for (int i = 0; i < 6; i++)
    if (GLint(swizzle_enums[i]) == value)
      return i;
  return -1;
}

// Keeps the enum and its packed code in step. Each component owns three bits at 3 * comp: putting
// GL_ONE (code 5) in component 1 clears bits 3 to 5 and ors in 5 << 3 = 40. The caller must turn
// away a code of -1 first, since the code indexes the table.
void set_swizzle(gl_texture_record *tex, unsigned comp, int code) {
  tex->SwizzleMode[comp] = swizzle_enums[code];
  tex->_PackedSwizzle = (tex->_PackedSwizzle & ~(7u << (3 * comp))) | (uint32_t(code) << (3 * comp));
}

// The filters that choose between mipmap levels. GL_NEAREST and GL_LINEAR are left for the caller
// to test, because they are legal for rectangle textures too.
bool is_mipmap_filter(GLenum filter) {
  return filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_NEAREST ||
         filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR;
}

// A float truncated toward zero, clamped to the GLint range (a NaN reads 0),
// so that no stored value can make the conversion undefined.
GLint truncate_to_int(double value) {
  if (!(value == value))
    return 0;
  // Both bounds are exact in a double, so the cast at the end sees only values that fit. It drops
  // the fraction: 2.9 gives 2 and -2.9 gives -2.
  if (value >= 2147483647.0)
    return INT_MAX;
  if (value <= -2147483648.0)
    return INT_MIN;
  return GLint(value);
}

// A NaN fails both comparisons and comes back as a NaN; in the integer getters truncate_to_int
// then turns it into 0.
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// A signed integer colour component as a float in [-1, 1].
GLfloat int_to_float_color(GLint c) { return (2.0f * GLfloat(c) + 1.0f) * 2.3283064376228985e-10f; }

// A stored GLenum (or level) compared with an application's integer.
template <typename T>
bool store_if_different(gl_context *ctx, gl_texture_record *tex, T *field, T value) {
  // An equal value returns false without a flush, so setting the same value again costs little and
  // the driver is not told. A NaN never compares equal, so it is stored and counted as a change
  // each time.
  if (*field == value)
    return false;
  // The flush inside must come before the write below, because vertices already queued belong to
  // draws made with the old value.
  _vorn_texparam_mark_dirty(ctx, tex);
  *field = value;
  return true;
}

// Returns false so that a setter can report the error and give its "nothing stored" result in one
// statement.
bool invalid_param(gl_context *ctx, GLint param) {
  _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexParameter(param=0x%x)", unsigned(param));
  return false;
}

// The counterpart of invalid_param for a pname that a setter does not know, or whose extension is
// off.
bool invalid_pname(gl_context *ctx, GLenum pname) {
  _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexParameter(pname=0x%x)", pname);
  return false;
}

// The pnames glTexParameteri and glTexParameteriv take as floats.
bool is_float_pname(GLenum pname) {
  // A pname not listed goes to the integer setter, which also reports the unknown ones. The border
  // colour is missing because int_vector_form handles it before asking here.
  switch (pname) {
  case GL_TEXTURE_PRIORITY:
  case GL_TEXTURE_COMPARE_FAIL_VALUE_ARB:
  case GL_TEXTURE_MIN_LOD:
  case GL_TEXTURE_MAX_LOD:
  case GL_TEXTURE_MAX_ANISOTROPY_EXT:
  case GL_TEXTURE_LOD_BIAS: return true;
  default: return false;
  }
}

// The pnames glTexParameterf and glTexParameterfv take as integers.
bool is_int_pname_of_float_form(GLenum pname) {
  // The reverse table: a pname not listed goes to the float setter, and that is where an unknown
  // one is reported.
  switch (pname) {
  case GL_TEXTURE_MAG_FILTER:
  case GL_TEXTURE_MIN_FILTER:
  case GL_TEXTURE_WRAP_S:
  case GL_TEXTURE_WRAP_T:
  case GL_TEXTURE_WRAP_R:
  case GL_TEXTURE_BASE_LEVEL:
  case GL_TEXTURE_MAX_LEVEL:
  case GL_GENERATE_MIPMAP:
  case GL_DEPTH_TEXTURE_MODE_ARB:
  case GL_TEXTURE_COMPARE_MODE_ARB:
  case GL_TEXTURE_COMPARE_FUNC_ARB: return true;
  default: return false;
  }
}

void notify_driver(gl_context *ctx, GLenum target, gl_texture_record *tex, GLenum pname, const GLfloat *params) {
  // The hook is optional. By this point the new value is already stored and flagged in NewState,
  // so skipping the call loses no state.
  if (ctx->Driver.TexParameter)
    ctx->Driver.TexParameter(ctx, target, tex, pname, params);
}

// Entry-point prologue: the begin/end test and the object, or null.
gl_texture_record *entry_object(gl_context *ctx, GLenum target, bool is_get) {
  // This test comes first, so a call between glBegin and glEnd stops before the target is looked
  // at. On null the callers return without touching the object or the output.
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  return _vorn_get_texparam_object(ctx, target, is_get);
}

// Shared by the scalar and vector float calls. Enum and integer pnames are turned into an integer
// first, so 9729.0 selects GL_LINEAR (0x2601); the rest go to the float setter as they are.
void float_form(GLenum target, GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_texture_record *tex = entry_object(ctx, target, false);
  if (!tex)
    return;
  bool changed;
  if (is_int_pname_of_float_form(pname)) {
    // Only params[0] is read, because the pnames in that table take one value and the application
    // may have passed a pointer to a single float.
    const GLint ints[4] = {truncate_to_int(params[0]), 0, 0, 0};
    changed = _vorn_set_tex_parameter_int(ctx, tex, pname, ints);
  } else {
    changed = _vorn_set_tex_parameter_float(ctx, tex, pname, params);
  }
  // The hook gets the application's floats as passed; the truncated or clamped value is the one
  // stored in tex.
  if (changed)
    notify_driver(ctx, target, tex, pname, params);
}

void int_vector_form(gl_context *ctx, gl_texture_record *tex, GLenum target, GLenum pname, const GLint *params) {
  bool changed;
  // The one pname whose integers are scaled before they are stored: 2147483647 becomes 1.0 and
  // -2147483648 becomes -1.0. All four components are read.
  if (pname == GL_TEXTURE_BORDER_COLOR) {
    GLfloat colour[4];
    for (int i = 0; i < 4; i++)
      colour[i] = int_to_float_color(params[i]);
    changed = _vorn_set_tex_parameter_float(ctx, tex, pname, colour);
  } else if (is_float_pname(pname)) {
    const GLfloat value[4] = {GLfloat(params[0]), 0, 0, 0};
    changed = _vorn_set_tex_parameter_float(ctx, tex, pname, value);
  } else {
    changed = _vorn_set_tex_parameter_int(ctx, tex, pname, params);
  }
  if (!changed)
    return;
  GLfloat hook[4] = {int_to_float_color(params[0]), 0, 0, 0};
  // Elements 1 to 3 are read for a border colour alone, since for other pnames params may point to
  // a single integer.
  if (pname == GL_TEXTURE_BORDER_COLOR)
    for (int i = 1; i < 4; i++)
      hook[i] = int_to_float_color(params[i]);
  notify_driver(ctx, target, tex, pname, hook);
}

// The signed and unsigned calls share this through a void pointer. A border colour is stored bit
// for bit with no scaling, and get_integer_border_form hands the same bits back; other pnames take
// the ordinary integer path.
void integer_border_form(GLenum target, GLenum pname, const void *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_texture_record *tex = entry_object(ctx, target, false);
  if (!tex)
    return;
  if (pname == GL_TEXTURE_BORDER_COLOR) {
    // Flushed before the copy, so that vertices already queued are drawn with the old border
    // colour.
    _vorn_flush_stored_vertices(ctx);
    ctx->NewState |= _NEW_TEXTURE;
    memcpy(tex->BorderColor, params, sizeof tex->BorderColor);
    return;
  }
  int_vector_form(ctx, tex, target, pname, static_cast<const GLint *>(params));
}

// The values of one pname in float and integer form; false for an unknown
// pname or one whose extension is off.
struct param_value {
  // Stays 1 except for the border colour and the RGBA swizzle, which set it to 4. The getters copy
  // out this many values.
  int count = 1;
  // A double holds every GLint exactly, and also 1.0 * 2147483647, which a float would round up to
  // 2147483648.
  double f[4] = {};
  GLint i[4] = {};
};

// int_scale chooses the integer form. With 0 the value itself is truncated, so a LOD of -1000
// gives -1000; with FIXED_SCALE the range 0 to 1 is spread over 0 to INT_MAX, so 0.5 gives
// 1073741823.
void set_float_value(param_value *out, int index, double value, double int_scale) {
  out->f[index] = value;
  out->i[index] = int_scale != 0.0 ? truncate_to_int(value * int_scale) : truncate_to_int(value);
}

// For values that are integers already, such as enums, levels and flags; both forms get the same
// number, unscaled.
void set_enum_value(param_value *out, int index, GLint value) {
  out->f[index] = value;
  out->i[index] = value;
}

constexpr double FIXED_SCALE = 2147483647.0;

// Fills both forms at once, so that the float and integer getters share one table. It reports no
// error itself because it runs under the texture lock; get_parameter turns a false into
// GL_INVALID_ENUM after unlocking.
bool read_parameter(gl_context *ctx, gl_texture_record *tex, GLenum pname, param_value *out) {
  const gl_extension_flags &ext = ctx->Extensions;
  switch (pname) {
  case GL_TEXTURE_BORDER_COLOR:
    out->count = 4;
    // Clamped here because the setter stores the colour unclamped: a stored 2.0 reads back as 1.0,
    // or as 2147483647 in integer form.
    for (int c = 0; c < 4; c++)
      set_float_value(out, c, clamp01(tex->BorderColor[c]), FIXED_SCALE);
    return true;
  case GL_TEXTURE_MAG_FILTER: set_enum_value(out, 0, GLint(tex->MagnifyFilter)); return true;
  case GL_TEXTURE_MIN_FILTER: set_enum_value(out, 0, GLint(tex->MinifyFilter)); return true;
  case GL_TEXTURE_WRAP_S: set_enum_value(out, 0, GLint(tex->WrapModeS)); return true;
  case GL_TEXTURE_WRAP_T: set_enum_value(out, 0, GLint(tex->WrapModeT)); return true;
  case GL_TEXTURE_WRAP_R: set_enum_value(out, 0, GLint(tex->WrapModeR)); return true;
  case GL_TEXTURE_BASE_LEVEL: set_enum_value(out, 0, tex->LevelBase); return true;
  case GL_TEXTURE_MAX_LEVEL: set_enum_value(out, 0, tex->LevelMax); return true;
  case GL_GENERATE_MIPMAP: set_enum_value(out, 0, tex->AutoMipmap); return true;
  case GL_TEXTURE_PRIORITY: set_float_value(out, 0, tex->Priority, FIXED_SCALE); return true;
  case GL_TEXTURE_RESIDENT:
    // A driver without a residency query has its textures count as resident.
    set_enum_value(out, 0, ctx->Driver.QueryTextureResident ? ctx->Driver.QueryTextureResident(ctx, tex) : 1);
    return true;
  case GL_TEXTURE_COMPARE_FAIL_VALUE_ARB:
    if (!ext.ARB_shadow_ambient)
      return false;
    set_float_value(out, 0, tex->CompareFailValue, FIXED_SCALE);
    return true;
  case GL_TEXTURE_MIN_LOD: set_float_value(out, 0, tex->LodMin, 0.0); return true;
  case GL_TEXTURE_MAX_LOD: set_float_value(out, 0, tex->LodMax, 0.0); return true;
  case GL_TEXTURE_MAX_ANISOTROPY_EXT:
    if (!ext.EXT_texture_filter_anisotropic)
      return false;
    set_float_value(out, 0, tex->AnisotropyMax, 0.0);
    return true;
  case GL_TEXTURE_LOD_BIAS:
    if (!ext.EXT_texture_lod_bias)
      return false;
    set_float_value(out, 0, tex->LodBias, 0.0);
    return true;
  case GL_DEPTH_TEXTURE_MODE_ARB:
    if (!ext.ARB_depth_texture)
      return false;
    set_enum_value(out, 0, GLint(tex->DepthTextureMode));
    return true;
  case GL_TEXTURE_COMPARE_MODE_ARB:
  case GL_TEXTURE_COMPARE_FUNC_ARB:
    if (!ext.ARB_shadow)
      return false;
    set_enum_value(out, 0, GLint(pname == GL_TEXTURE_COMPARE_MODE_ARB ? tex->CompareMode : tex->CompareFunc));
    return true;
  case GL_TEXTURE_SWIZZLE_R_EXT:
  case GL_TEXTURE_SWIZZLE_G_EXT:
  case GL_TEXTURE_SWIZZLE_B_EXT:
  case GL_TEXTURE_SWIZZLE_A_EXT:
    if (!ext.ARB_texture_swizzle)
      return false;
    // The four component enums are consecutive, so the difference is the component: R gives 0 and
    // A gives 3.
    set_enum_value(out, 0, GLint(tex->SwizzleMode[pname - GL_TEXTURE_SWIZZLE_R_EXT]));
    return true;
  case GL_TEXTURE_SWIZZLE_RGBA_EXT:
    if (!ext.ARB_texture_swizzle)
      return false;
    out->count = 4;
    for (int c = 0; c < 4; c++)
      set_enum_value(out, c, GLint(tex->SwizzleMode[c]));
    return true;
  default: return false;
  }
}

// The object, its parameter read under the shared texture lock; false after
// an error (nothing is then written).
bool get_parameter(GLenum target, GLenum pname, param_value *out, const char *entry) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_texture_record *tex = entry_object(ctx, target, true);
  if (!tex)
    return false;
  // Nothing may return between this call and the matching end, or the lock would stay held.
  _vorn_begin_texture_change(ctx);
  const bool known = read_parameter(ctx, tex, pname, out);
  _vorn_end_texture_change(ctx);
  if (!known)
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(pname=0x%x)", entry, pname);
  return known;
}

bool base_format_in(GLenum base, std::initializer_list<GLenum> formats) {
  for (GLenum f : formats)
    if (f == base)
      return true;
  return false;
}

bool invalid_level_pname(gl_context *ctx) {
  _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetTexLevelParameter[if]v(pname)");
  return false;
}

// One value of an image that has a texel format; false after an error.
bool read_level_parameter(gl_context *ctx, GLenum target, const gl_tex_image_record *image, GLenum pname, GLint *out) {
  const gl_texel_format format = image->TexelFormat;
  const GLenum base = image->_BaseFormat;
  const gl_extension_flags &ext = ctx->Extensions;
  // Gives 0 for a component the base format lacks, even where the storage has it: a GL_RGB image
  // kept in an RGBA format reports no alpha bits.
  auto bits_if = [&](std::initializer_list<GLenum> bases) {
    return base_format_in(base, bases) ? _vorn_get_format_bits(format, pname) : 0;
  };
  // A luminance or intensity image kept in a colour format reports the
  // smaller of its red and green bits.
  auto grey_bits = [&](std::initializer_list<GLenum> bases) {
    if (!base_format_in(base, bases))
      return 0;
    const GLint bits = _vorn_get_format_bits(format, pname);
    // A format with luminance or intensity bits of its own answers directly. Otherwise red and
    // green are compared, so a format with 5 red and 6 green bits gives 5.
    if (bits)
      return bits;
    const GLint red = _vorn_get_format_bits(format, GL_TEXTURE_RED_SIZE);
    const GLint green = _vorn_get_format_bits(format, GL_TEXTURE_GREEN_SIZE);
    return red < green ? red : green;
  };
  switch (pname) {
  case GL_TEXTURE_WIDTH: *out = image->Width; return true;
  case GL_TEXTURE_HEIGHT: *out = image->Height; return true;
  case GL_TEXTURE_DEPTH: *out = image->Depth; return true;
  case GL_TEXTURE_BORDER: *out = image->Border; return true;
  case GL_TEXTURE_INTERNAL_FORMAT:
    *out = _vorn_format_is_block_compressed(format) ? GLint(_vorn_compressed_format_to_glenum(ctx, format))
                                                    : image->InternalFormat;
    return true;
  case GL_TEXTURE_RED_SIZE: *out = bits_if({GL_RED, GL_RG, GL_RGB, GL_RGBA}); return true;
  case GL_TEXTURE_GREEN_SIZE: *out = bits_if({GL_RG, GL_RGB, GL_RGBA}); return true;
  case GL_TEXTURE_BLUE_SIZE: *out = bits_if({GL_RGB, GL_RGBA}); return true;
  case GL_TEXTURE_ALPHA_SIZE: *out = bits_if({GL_ALPHA, GL_LUMINANCE_ALPHA, GL_RGBA}); return true;
  case GL_TEXTURE_LUMINANCE_SIZE: *out = grey_bits({GL_LUMINANCE, GL_LUMINANCE_ALPHA}); return true;
  case GL_TEXTURE_INTENSITY_SIZE: *out = grey_bits({GL_INTENSITY}); return true;
  case GL_TEXTURE_INDEX_SIZE_EXT: *out = bits_if({GL_COLOR_INDEX}); return true;
  case GL_TEXTURE_DEPTH_SIZE_ARB:
    if (!ext.ARB_depth_texture)
      return invalid_level_pname(ctx);
    *out = _vorn_get_format_bits(format, pname);
    return true;
  case GL_TEXTURE_STENCIL_SIZE_EXT:
    if (!ext.EXT_packed_depth_stencil && !ext.ARB_framebuffer_object)
      return invalid_level_pname(ctx);
    *out = _vorn_get_format_bits(format, pname);
    return true;
  case GL_TEXTURE_COMPRESSED: *out = _vorn_format_is_block_compressed(format) ? 1 : 0; return true;
  case GL_TEXTURE_COMPRESSED_IMAGE_SIZE:
    // Only a compressed image has this size, and a proxy holds no texels, so both other cases are
    // errors rather than a 0.
    if (!_vorn_format_is_block_compressed(format) || _vorn_is_proxy_tex_target(target)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetTexLevelParameter[if]v(pname)");
      return false;
    }
    *out =
        GLint(_vorn_format_image_size(format, uint32_t(image->Width), uint32_t(image->Height), uint32_t(image->Depth)));
    return true;
  case GL_TEXTURE_RED_TYPE_ARB:
  case GL_TEXTURE_GREEN_TYPE_ARB:
  case GL_TEXTURE_BLUE_TYPE_ARB:
  case GL_TEXTURE_ALPHA_TYPE_ARB:
  case GL_TEXTURE_LUMINANCE_TYPE_ARB:
  case GL_TEXTURE_INTENSITY_TYPE_ARB:
  case GL_TEXTURE_DEPTH_TYPE_ARB: {
    if (!ext.VORNX_texture_float)
      return invalid_level_pname(ctx);
    // The seven type enums are consecutive and this table lists the size enums in the same order,
    // so GL_TEXTURE_DEPTH_TYPE_ARB picks entry 6. A component with no bits then reports GL_NONE.
    static constexpr GLenum size_of_type[7] = {
        GL_TEXTURE_RED_SIZE,       GL_TEXTURE_GREEN_SIZE,     GL_TEXTURE_BLUE_SIZE,     GL_TEXTURE_ALPHA_SIZE,
        GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_INTENSITY_SIZE, GL_TEXTURE_DEPTH_SIZE_ARB};
    const GLint bits = _vorn_get_format_bits(format, size_of_type[pname - GL_TEXTURE_RED_TYPE_ARB]);
    *out = bits ? GLint(_vorn_format_gl_datatype(format)) : GL_NONE;
    return true;
  }
  case GL_TEXTURE_SHARED_SIZE:
    if (ctx->VersionMajor < 3)
      return invalid_level_pname(ctx);
    *out = 0;
    return true;
  default: return invalid_level_pname(ctx);
  }
}

}  // namespace

// Returns the object bound for target, or null after an error. is_get changes only the function
// name in the message. Proxies and single cube faces are not in the switch and are refused. The
// pointer is the binding's own, with no reference added.
gl_texture_record *_vorn_get_texparam_object(gl_context *ctx, GLenum target, bool is_get) {
  const char *prefix = is_get ? "Get" : "";
  // Must be tested first, because CurrentUnit indexes the unit array in the return statement.
  if (ctx->Texture.CurrentUnit >= ctx->Const.MaxCombinedTextureImageUnits) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "gl%sTexParameter(current unit)", prefix);
    return nullptr;
  }
  const gl_extension_flags &ext = ctx->Extensions;
  int index = -1;
  switch (target) {
  case GL_TEXTURE_1D: index = TEXTURE_1D_INDEX; break;
  case GL_TEXTURE_2D: index = TEXTURE_2D_INDEX; break;
  case GL_TEXTURE_3D: index = TEXTURE_3D_INDEX; break;
  // A target whose extension is off keeps -1 and is reported just like an unknown one.
  case GL_TEXTURE_RECTANGLE: index = ext.ARB_texture_rectangle ? int(TEXTURE_RECT_INDEX) : -1; break;
  case GL_TEXTURE_CUBE_MAP: index = ext.ARB_texture_cube_map ? int(TEXTURE_CUBE_INDEX) : -1; break;
  case GL_TEXTURE_1D_ARRAY_EXT: index = ext.VORN_texture_array ? int(TEXTURE_1D_ARRAY_INDEX) : -1; break;
  case GL_TEXTURE_2D_ARRAY_EXT: index = ext.VORN_texture_array ? int(TEXTURE_2D_ARRAY_INDEX) : -1; break;
  default: break;
  }
  if (index < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "gl%sTexParameter(target)", prefix);
    return nullptr;
  }
  return ctx->Texture.Unit[ctx->Texture.CurrentUnit].CurrentTex[index];
}

// Call this before writing the field: the flush needs the old state for the queued vertices.
// _NEW_TEXTURE then marks texture state as changed, and clearing _Complete drops the earlier
// completeness result, which a new filter or level range may alter.
void _vorn_texparam_mark_dirty(gl_context *ctx, gl_texture_record *tex) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_TEXTURE;
  tex->_Complete = 0;
}

// A rectangle texture takes only the unmirrored clamping modes; repeating and mirroring are
// refused for it whatever the extensions. For other targets a mode is legal when the extension
// tested beside it is on.
bool _vorn_check_wrap_mode(gl_context *ctx, GLenum target, GLenum wrap) {
  const gl_extension_flags &ext = ctx->Extensions;
  bool legal;
  switch (wrap) {
  case GL_CLAMP:
  case GL_CLAMP_TO_EDGE: legal = true; break;
  case GL_CLAMP_TO_BORDER: legal = ext.ARB_texture_border_clamp; break;
  case GL_REPEAT: legal = target != GL_TEXTURE_RECTANGLE; break;
  case GL_MIRRORED_REPEAT: legal = target != GL_TEXTURE_RECTANGLE && ext.ARB_texture_mirrored_repeat; break;
  case GL_MIRROR_CLAMP_EXT:
  case GL_MIRROR_CLAMP_TO_EDGE_EXT:
    legal = target != GL_TEXTURE_RECTANGLE && (ext.ATI_texture_mirror_once || ext.EXT_texture_mirror_clamp);
    break;
  case GL_MIRROR_CLAMP_TO_BORDER_EXT: legal = target != GL_TEXTURE_RECTANGLE && ext.EXT_texture_mirror_clamp; break;
  default: legal = false; break;
  }
  // The error is reported only for an illegal mode, and the false from invalid_param is then the
  // result.
  return legal || invalid_param(ctx, GLint(wrap));
}

// True means a value was stored and the caller should tell the driver. False means either no
// change or an error already reported, and the object is then untouched. Only the RGBA swizzle
// reads beyond params[0].
bool _vorn_set_tex_parameter_int(gl_context *ctx, gl_texture_record *tex, GLenum pname, const GLint *params) {
  const gl_extension_flags &ext = ctx->Extensions;
  const bool rect = tex->Target == GL_TEXTURE_RECTANGLE;
  const GLint value = params[0];
  const GLenum as_enum = GLenum(value);
  switch (pname) {
  case GL_TEXTURE_MIN_FILTER:
    // The unchanged value is let through before the legality tests, so a repeated call needs
    // neither a flush nor an error check. The cases below follow the same order.
    if (tex->MinifyFilter == as_enum)
      return false;
    // A rectangle texture has no mipmaps, so only the two plain filters are open to it.
    if (as_enum == GL_NEAREST || as_enum == GL_LINEAR || (!rect && is_mipmap_filter(as_enum)))
      return store_if_different(ctx, tex, &tex->MinifyFilter, as_enum);
    return invalid_param(ctx, value);
  case GL_TEXTURE_MAG_FILTER:
    if (tex->MagnifyFilter == as_enum)
      return false;
    if (as_enum == GL_NEAREST || as_enum == GL_LINEAR)
      return store_if_different(ctx, tex, &tex->MagnifyFilter, as_enum);
    return invalid_param(ctx, value);
  case GL_TEXTURE_WRAP_S:
  case GL_TEXTURE_WRAP_T:
  case GL_TEXTURE_WRAP_R: {
    GLenum *field = pname == GL_TEXTURE_WRAP_S   ? &tex->WrapModeS
                    : pname == GL_TEXTURE_WRAP_T ? &tex->WrapModeT
                                                 : &tex->WrapModeR;
    if (*field == as_enum)
      return false;
    return _vorn_check_wrap_mode(ctx, tex->Target, as_enum) && store_if_different(ctx, tex, field, as_enum);
  }
  case GL_TEXTURE_BASE_LEVEL:
    if (tex->LevelBase == value)
      return false;
    // A rectangle texture has a single level, so 0 is the only base level it accepts.
    if (value < 0 || (rect && value != 0)) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glTexParameter(param=%d)", value);
      return false;
    }
    return store_if_different(ctx, tex, &tex->LevelBase, value);
  case GL_TEXTURE_MAX_LEVEL:
    if (tex->LevelMax == value)
      return false;
    // For a rectangle texture any value other than the stored one is refused.
    if (value < 0 || rect) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glTexParameter(param=%d)", value);
      return false;
    }
    return store_if_different(ctx, tex, &tex->LevelMax, value);
  // Reduced to 0 or 1 before the comparison, so that a 5 after a 1 counts as no change.
  case GL_GENERATE_MIPMAP: return store_if_different(ctx, tex, &tex->AutoMipmap, uint8_t(value ? 1 : 0));
  case GL_DEPTH_TEXTURE_MODE_ARB:
    // The extension is part of this test too; with it off, even the stored value falls through to
    // the error below.
    if (ext.ARB_depth_texture && tex->DepthTextureMode == as_enum)
      return false;
    if (ext.ARB_depth_texture && (as_enum == GL_LUMINANCE || as_enum == GL_INTENSITY || as_enum == GL_ALPHA ||
                                  (ext.ARB_texture_rg && as_enum == GL_RED)))
      return store_if_different(ctx, tex, &tex->DepthTextureMode, as_enum);
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexParameter(GL_DEPTH_TEXTURE_MODE_ARB)");
    return false;
  case GL_TEXTURE_COMPARE_MODE_ARB:
    if (ext.ARB_shadow && tex->CompareMode == as_enum)
      return false;
    if (ext.ARB_shadow && (as_enum == GL_NONE || as_enum == GL_COMPARE_R_TO_TEXTURE_ARB))
      return store_if_different(ctx, tex, &tex->CompareMode, as_enum);
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexParameter(GL_TEXTURE_COMPARE_MODE_ARB)");
    return false;
  case GL_TEXTURE_COMPARE_FUNC_ARB: {
    if (!ext.ARB_shadow)
      return invalid_pname(ctx, pname);
    if (tex->CompareFunc == as_enum)
      return false;
    // ARB_shadow alone allows these two functions; EXT_shadow_funcs adds the other six.
    bool legal = as_enum == GL_LEQUAL || as_enum == GL_GEQUAL;
    if (ext.EXT_shadow_funcs)
      legal = legal || as_enum == GL_NEVER || as_enum == GL_LESS || as_enum == GL_EQUAL || as_enum == GL_GREATER ||
              as_enum == GL_NOTEQUAL || as_enum == GL_ALWAYS;
    if (legal)
      return store_if_different(ctx, tex, &tex->CompareFunc, as_enum);
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexParameter(GL_TEXTURE_COMPARE_FUNC_ARB)");
    return false;
  }
  case GL_TEXTURE_SWIZZLE_R_EXT:
  case GL_TEXTURE_SWIZZLE_G_EXT:
  case GL_TEXTURE_SWIZZLE_B_EXT:
  case GL_TEXTURE_SWIZZLE_A_EXT:
  case GL_TEXTURE_SWIZZLE_RGBA_EXT: {
    if (!ext.ARB_texture_swizzle)
      return invalid_pname(ctx, pname);
    const bool all = pname == GL_TEXTURE_SWIZZLE_RGBA_EXT;
    const int count = all ? 4 : 1;
    int codes[4];
    // All components are checked before one is stored, so a bad third value leaves the first two
    // as they were.
    for (int c = 0; c < count; c++) {
      codes[c] = swizzle_code(params[c]);
      if (codes[c] < 0) {
        _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glTexParameter(swizzle 0x%x)", unsigned(params[c]));
        return false;
      }
    }
    // There is no comparison with the old swizzle, so a legal call counts as a change even if it
    // sets the same values.
    _vorn_texparam_mark_dirty(ctx, tex);
    // For a single component codes[0] goes to the place given by pname; for RGBA, c is the place
    // itself. Red, green, blue, alpha packs to 0 | 1 << 3 | 2 << 6 | 3 << 9 = 0x688.
    for (int c = 0; c < count; c++)
      set_swizzle(tex, all ? unsigned(c) : unsigned(pname - GL_TEXTURE_SWIZZLE_R_EXT), codes[c]);
    return true;
  }
  default: return invalid_pname(ctx, pname);
  }
}

// Same result rule as the integer setter. The border colour copies a whole colour, so params must
// then hold four floats; other pnames read one. Border colour and priority are stored without a
// comparison and so count as changed on each call.
bool _vorn_set_tex_parameter_float(gl_context *ctx, gl_texture_record *tex, GLenum pname, const GLfloat *params) {
  const gl_extension_flags &ext = ctx->Extensions;
  const GLfloat value = params[0];
  switch (pname) {
  case GL_TEXTURE_BORDER_COLOR:
    _vorn_texparam_mark_dirty(ctx, tex);
    memcpy(tex->BorderColor, params, sizeof tex->BorderColor);
    return true;
  case GL_TEXTURE_PRIORITY:
    _vorn_texparam_mark_dirty(ctx, tex);
    tex->Priority = clamp01(value);
    return true;
  case GL_TEXTURE_COMPARE_FAIL_VALUE_ARB:
    if (!ext.ARB_shadow_ambient) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexParameter(pname=GL_TEXTURE_COMPARE_FAIL_VALUE_ARB)");
      return false;
    }
    // The clamped value is compared a second time: with 1.0 stored, 2.0 passes the first test, is
    // clamped to 1.0 and is then found unchanged.
    return tex->CompareFailValue != value && store_if_different(ctx, tex, &tex->CompareFailValue, clamp01(value));
  case GL_TEXTURE_MIN_LOD: return store_if_different(ctx, tex, &tex->LodMin, value);
  case GL_TEXTURE_MAX_LOD: return store_if_different(ctx, tex, &tex->LodMax, value);
  case GL_TEXTURE_LOD_BIAS: return ext.EXT_texture_lod_bias && store_if_different(ctx, tex, &tex->LodBias, value);
  case GL_TEXTURE_MAX_ANISOTROPY_EXT: {
    if (!ext.EXT_texture_filter_anisotropic) {
      // Reported for the first few calls only, process-wide.
      static std::atomic<int> reports{0};
      // fetch_add returns the old count, so counts 0 to 9 report an error, ten in all. It is
      // atomic because contexts may run on different threads.
      if (reports.fetch_add(1) < 10)
        _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexParameter(pname=GL_TEXTURE_MAX_ANISOTROPY_EXT)");
      return false;
    }
    if (tex->AnisotropyMax == value)
      return false;
    // Written as a negated >= so that a NaN is refused along with values below 1.
    if (!(value >= 1.0f)) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glTexParameter(param)");
      return false;
    }
    const float limit = ctx->Const.MaxTextureMaxAnisotropy;
    // Values above the limit are lowered, not refused: with a limit of 16, asking for 32 stores
    // 16, and asking for 32 again changes nothing.
    return store_if_different(ctx, tex, &tex->AnisotropyMax, value < limit ? value : limit);
  }
  default: return invalid_pname(ctx, pname);
  }
}

// ---- setters ----

void _vorn_TexParameterf(GLenum target, GLenum pname, GLfloat param) {
  // Padded to four because the border-colour case of the float setter copies a whole colour from
  // params.
  const GLfloat params[4] = {param, 0, 0, 0};
  float_form(target, pname, params);
}

void _vorn_TexParameterfv(GLenum target, GLenum pname, const GLfloat *params) { float_form(target, pname, params); }

void _vorn_TexParameteri(GLenum target, GLenum pname, GLint param) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_texture_record *tex = entry_object(ctx, target, false);
  if (!tex)
    return;
  bool changed;
  if (is_float_pname(pname)) {
    const GLfloat value[4] = {GLfloat(param), 0, 0, 0};
    changed = _vorn_set_tex_parameter_float(ctx, tex, pname, value);
  } else {
    const GLint value[4] = {param, 0, 0, 0};
    changed = _vorn_set_tex_parameter_int(ctx, tex, pname, value);
  }
  if (changed) {
    // The hook takes floats, so the integer is cast without scaling: 9729 arrives as 9729.0.
    const GLfloat hook[4] = {GLfloat(param), 0, 0, 0};
    notify_driver(ctx, target, tex, pname, hook);
  }
}

void _vorn_TexParameteriv(GLenum target, GLenum pname, const GLint *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_texture_record *tex = entry_object(ctx, target, false);
  if (tex)
    int_vector_form(ctx, tex, target, pname, params);
}

void _vorn_TexParameterIivEXT(GLenum target, GLenum pname, const GLint *params) {
  integer_border_form(target, pname, params);
}

void _vorn_TexParameterIuivEXT(GLenum target, GLenum pname, const GLuint *params) {
  integer_border_form(target, pname, params);
}

// ---- getters ----

void _vorn_GetTexParameterfv(GLenum target, GLenum pname, GLfloat *params) {
  param_value value;
  if (!get_parameter(target, pname, &value, "glGetTexParameterfv"))
    return;
  // The caller's array must have room for value.count values, four for the border colour and the
  // RGBA swizzle.
  for (int i = 0; i < value.count; i++)
    params[i] = GLfloat(value.f[i]);
}

void _vorn_GetTexParameteriv(GLenum target, GLenum pname, GLint *params) {
  param_value value;
  if (!get_parameter(target, pname, &value, "glGetTexParameteriv"))
    return;
  for (int i = 0; i < value.count; i++)
    params[i] = value.i[i];
}

namespace {
void get_integer_border_form(GLenum target, GLenum pname, void *params) {
  // Only the border colour has a raw integer form; other pnames get the same answer as from
  // glGetTexParameteriv.
  if (pname != GL_TEXTURE_BORDER_COLOR) {
    _vorn_GetTexParameteriv(target, pname, static_cast<GLint *>(params));
    return;
  }
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_texture_record *tex = entry_object(ctx, target, true);
  if (!tex)
    return;
  _vorn_begin_texture_change(ctx);
  // The bits are copied without clamping or scaling, unlike in read_parameter, so integers stored
  // by integer_border_form come back unchanged.
  memcpy(params, tex->BorderColor, sizeof tex->BorderColor);
  _vorn_end_texture_change(ctx);
}
}  // namespace

void _vorn_GetTexParameterIivEXT(GLenum target, GLenum pname, GLint *params) {
  get_integer_border_form(target, pname, params);
}

void _vorn_GetTexParameterIuivEXT(GLenum target, GLenum pname, GLuint *params) {
  get_integer_border_form(target, pname, params);
}

namespace {
// The one value of a level; false after an error (nothing is then written).
bool get_level_parameter(GLenum target, GLint level, GLenum pname, GLint *out) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return false;
  if (ctx->Texture.CurrentUnit >= ctx->Const.MaxCombinedTextureImageUnits) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetTexLevelParameteriv(current unit)");
    return false;
  }
  const GLint levels = _vorn_max_tex_levels_for_target(ctx, target);
  // A count of zero levels is the sign of a target that cannot be queried.
  if (levels == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetTexLevelParameter[if]v(target=0x%x)", target);
    return false;
  }
  // Legal levels run from 0 to levels - 1; with 13 levels, 12 is the last one.
  if (level < 0 || level >= levels) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetTexLevelParameter[if]v");
    return false;
  }
  gl_texture_record *tex = _vorn_select_tex_object(ctx, &ctx->Texture.Unit[ctx->Texture.CurrentUnit], target);
  _vorn_begin_texture_change(ctx);
  const gl_tex_image_record *image = tex ? _vorn_tex_image_for_target_level(ctx, tex, target, level) : nullptr;
  bool ok = true;
  // A level with no image, or one without a texel format, answers with GL's initial values: 1 for
  // the internal format and 0 otherwise.
  if (!image || image->TexelFormat == VORN_FORMAT_NONE)
    *out = pname == GL_TEXTURE_INTERNAL_FORMAT ? 1 : 0;
  else
    ok = read_level_parameter(ctx, target, image, pname, out);
  // An error from read_level_parameter comes back through ok instead of an early return, so the
  // lock is released on this path too.
  _vorn_end_texture_change(ctx);
  return ok;
}
}  // namespace

void _vorn_GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint *params) {
  GLint value;
  if (get_level_parameter(target, level, pname, &value))
    *params = value;
}

void _vorn_GetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat *params) {
  // Level values are integers, so the float call converts the same result rather than having a
  // reader of its own.
  GLint value;
  if (get_level_parameter(target, level, pname, &value))
    *params = GLfloat(value);
}

// Texture image records, base formats, target tables and proxy textures.
#include "main/teximage.h"

#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "main/framebuffer.h"
#include "util/imports.h"
#include "main/mtypes.h"
#include "main/texfetch.h"
#include "main/texobj.h"

namespace {

using extension_flag = uint8_t gl_extension_flags::*;

// One row of the base-format table: internal formats lo..hi map to
// bases[(f - lo) % base_count]; every listed extension must be on.
struct base_format_row {
  // Both ends are inclusive; a row for a single format has lo equal to hi.
  GLenum lo, hi;
  // Points to one of the constant arrays below, which the row does not own.
  const GLenum *bases;
  unsigned base_count;
  // Null entries ask for nothing, so a row with three nulls is always available.
  extension_flag ext[3];
};

// The float and integer ranges repeat this order.
constexpr GLenum six_bases[] = {GL_RGBA, GL_RGB, GL_ALPHA, GL_INTENSITY, GL_LUMINANCE, GL_LUMINANCE_ALPHA};
// These one-entry lists give base_count 1, so the modulo is 0 and a whole range shares one base
// format.
constexpr GLenum alpha_[] = {GL_ALPHA};
constexpr GLenum luminance_[] = {GL_LUMINANCE};
constexpr GLenum luminance_alpha_[] = {GL_LUMINANCE_ALPHA};
constexpr GLenum intensity_[] = {GL_INTENSITY};
constexpr GLenum rgb_[] = {GL_RGB};
constexpr GLenum rgba_[] = {GL_RGBA};
constexpr GLenum red_[] = {GL_RED};
constexpr GLenum rg_[] = {GL_RG};
constexpr GLenum color_index_[] = {GL_COLOR_INDEX};
constexpr GLenum depth_[] = {GL_DEPTH_COMPONENT};
constexpr GLenum depth_stencil_[] = {GL_DEPTH_STENCIL};
constexpr GLenum ycbcr_[] = {GL_YCBCR_VORN};
constexpr GLenum dudv_[] = {GL_DUDV_ATI};
// The order must match the enum order from GL_COMPRESSED_ALPHA to GL_COMPRESSED_RGBA, because the
// entry is picked by offset: GL_COMPRESSED_INTENSITY is three above the first, hence entry 3.
constexpr GLenum compressed_generic_[] = {GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY, GL_RGB, GL_RGBA};

// Taking an array of exactly one element makes it a compile error to give a single format a longer
// list.
constexpr base_format_row row(GLenum f, const GLenum (&base)[1], extension_flag a = nullptr, extension_flag b = nullptr,
                              extension_flag c = nullptr) {
  return {f, f, base, 1, {a, b, c}};
}
// N is deduced from the array, so base_count cannot drift from the length of the list.
template <unsigned N>
constexpr base_format_row range(GLenum lo, GLenum hi, const GLenum (&bases)[N], extension_flag a = nullptr,
                                extension_flag b = nullptr) {
  return {lo, hi, bases, N, {a, b, nullptr}};
}

using E = gl_extension_flags;

// In checking order.
constexpr base_format_row base_format_rows[] = {
    row(GL_ALPHA, alpha_),
    range(GL_ALPHA4, GL_ALPHA16, alpha_),
    row(1, luminance_),
    row(GL_LUMINANCE, luminance_),
    range(GL_LUMINANCE4, GL_LUMINANCE16, luminance_),
    row(2, luminance_alpha_),
    row(GL_LUMINANCE_ALPHA, luminance_alpha_),
    range(GL_LUMINANCE4_ALPHA4, GL_LUMINANCE16_ALPHA16, luminance_alpha_),
    row(GL_INTENSITY, intensity_),
    range(GL_INTENSITY4, GL_INTENSITY16, intensity_),
    row(3, rgb_),
    row(GL_RGB, rgb_),
    row(GL_R3_G3_B2, rgb_),
    range(GL_RGB4, GL_RGB16, rgb_),
    row(4, rgba_),
    row(GL_RGBA, rgba_),
    range(GL_RGBA2, GL_RGBA16, rgba_),
    row(GL_COLOR_INDEX, color_index_, &E::EXT_paletted_texture),
    range(GL_COLOR_INDEX1_EXT, GL_COLOR_INDEX16_EXT, color_index_, &E::EXT_paletted_texture),
    row(GL_DEPTH_COMPONENT, depth_, &E::ARB_depth_texture),
    range(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, depth_, &E::ARB_depth_texture),
    range(GL_COMPRESSED_ALPHA, GL_COMPRESSED_RGBA, compressed_generic_),
    row(GL_COMPRESSED_RGB_FXT1_3DFX, rgb_, &E::TDFX_texture_compression_FXT1),
    row(GL_COMPRESSED_RGBA_FXT1_3DFX, rgba_, &E::TDFX_texture_compression_FXT1),
    row(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, rgb_, &E::EXT_texture_compression_s3tc),
    range(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, rgba_, &E::EXT_texture_compression_s3tc),
    range(GL_RGB_S3TC, GL_RGB4_S3TC, rgb_, &E::S3_s3tc),
    range(GL_RGBA_S3TC, GL_RGBA4_S3TC, rgba_, &E::S3_s3tc),
    row(GL_YCBCR_VORN, ycbcr_, &E::VORN_ycbcr_texture),
    range(GL_RGBA32F, GL_LUMINANCE_ALPHA16F_ARB, six_bases, &E::VORNX_texture_float),
    row(GL_DUDV_ATI, dudv_, &E::ATI_envmap_bumpmap),
    row(GL_DU8DV8_ATI, dudv_, &E::ATI_envmap_bumpmap),
    row(GL_RGBA_SNORM, rgba_, &E::VORN_texture_signed_rgba),
    row(GL_RGBA8_SNORM, rgba_, &E::VORN_texture_signed_rgba),
    row(GL_DEPTH_STENCIL, depth_stencil_, &E::EXT_packed_depth_stencil),
    row(GL_DEPTH24_STENCIL8, depth_stencil_, &E::EXT_packed_depth_stencil),
    row(GL_SRGB, rgb_, &E::EXT_texture_sRGB),
    row(GL_SRGB8, rgb_, &E::EXT_texture_sRGB),
    row(GL_COMPRESSED_SRGB, rgb_, &E::EXT_texture_sRGB),
    row(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, rgb_, &E::EXT_texture_sRGB),
    row(GL_SRGB_ALPHA, rgba_, &E::EXT_texture_sRGB),
    row(GL_SRGB8_ALPHA8, rgba_, &E::EXT_texture_sRGB),
    row(GL_COMPRESSED_SRGB_ALPHA, rgba_, &E::EXT_texture_sRGB),
    range(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, rgba_, &E::EXT_texture_sRGB),
    row(GL_SLUMINANCE_ALPHA, luminance_alpha_, &E::EXT_texture_sRGB),
    row(GL_SLUMINANCE8_ALPHA8, luminance_alpha_, &E::EXT_texture_sRGB),
    row(GL_COMPRESSED_SLUMINANCE_ALPHA, luminance_alpha_, &E::EXT_texture_sRGB),
    row(GL_SLUMINANCE, luminance_, &E::EXT_texture_sRGB),
    row(GL_SLUMINANCE8, luminance_, &E::EXT_texture_sRGB),
    row(GL_COMPRESSED_SLUMINANCE, luminance_, &E::EXT_texture_sRGB),
    range(GL_RGBA32UI, GL_LUMINANCE_ALPHA8I_EXT, six_bases, &E::EXT_texture_integer),
    row(GL_RED, red_, &E::ARB_texture_rg),
    row(GL_R8, red_, &E::ARB_texture_rg),
    row(GL_R16, red_, &E::ARB_texture_rg),
    row(GL_COMPRESSED_RED, red_, &E::ARB_texture_rg),
    row(GL_RG, rg_, &E::ARB_texture_rg),
    row(GL_RG8, rg_, &E::ARB_texture_rg),
    row(GL_RG16, rg_, &E::ARB_texture_rg),
    row(GL_COMPRESSED_RG, rg_, &E::ARB_texture_rg),
    row(GL_R32F, red_, &E::ARB_texture_rg, &E::VORNX_texture_float),
    row(GL_R16F, red_, &E::ARB_texture_rg, &E::VORNX_texture_float, &E::ARB_half_float_pixel),
    row(GL_RG32F, rg_, &E::ARB_texture_rg, &E::VORNX_texture_float),
    row(GL_RG16F, rg_, &E::ARB_texture_rg, &E::VORNX_texture_float, &E::ARB_half_float_pixel),
    range(GL_R8I, GL_R32UI, red_, &E::ARB_texture_rg, &E::EXT_texture_integer),
    range(GL_RG8I, GL_RG32UI, rg_, &E::ARB_texture_rg, &E::EXT_texture_integer),
    row(GL_RGB9_E5, rgb_, &E::EXT_texture_shared_exponent),
    row(GL_R11F_G11F_B10F, rgb_, &E::EXT_packed_float),
    row(GL_DEPTH_COMPONENT32F, depth_, &E::ARB_depth_buffer_float),
    row(GL_DEPTH32F_STENCIL8, depth_stencil_, &E::ARB_depth_buffer_float),
    row(GL_COMPRESSED_RED_RGTC1, red_, &E::ARB_texture_compression_rgtc),
    row(GL_COMPRESSED_SIGNED_RED_RGTC1, red_, &E::ARB_texture_compression_rgtc),
    row(GL_COMPRESSED_RG_RGTC2, rg_, &E::ARB_texture_compression_rgtc),
    row(GL_COMPRESSED_SIGNED_RG_RGTC2, rg_, &E::ARB_texture_compression_rgtc),
};

// Applies each member pointer to the context's extension flags; the first demanded flag that is
// off disables the row.
bool row_enabled(const gl_context *ctx, const base_format_row &r) {
  for (extension_flag flag : r.ext)
    if (flag && !(ctx->Extensions.*flag))
      return false;
  return true;
}

// Counts the halvings down to 1, rounding down: 10 goes 5, 2, 1 and gives 3. Both 0 and 1 give 0,
// and a negative size gives -1.
int32_t log2_floor(int32_t n) {
  if (n < 0)
    return -1;
  int32_t k = 0;
  while (n > 1) {
    n >>= 1;
    ++k;
  }
  return k;
}

// Clearing the lowest set bit leaves nothing only if there was at most one: 8 & 7 is 0, 6 & 5 is
// 4. Zero passes too, so an image that is nothing but border counts as a power of two.
bool is_power_of_two(int32_t n) { return (n & (n - 1)) == 0; }

// Dimension count the fetchers address an image of this target with.
GLuint texture_dimensions(GLenum target) {
  // An array layer takes up a dimension of its own, so a 1D array is addressed as 2D and a 2D
  // array as 3D, while a cube face is a plain 2D image. An unknown target is reported and treated
  // as 2D.
  switch (target) {
  case GL_TEXTURE_1D:
  case GL_PROXY_TEXTURE_1D: return 1;
  case GL_TEXTURE_3D:
  case GL_PROXY_TEXTURE_3D:
  case GL_TEXTURE_2D_ARRAY_EXT:
  case GL_PROXY_TEXTURE_2D_ARRAY_EXT: return 3;
  case GL_TEXTURE_2D:
  case GL_PROXY_TEXTURE_2D:
  case GL_TEXTURE_RECTANGLE:
  case GL_PROXY_TEXTURE_RECTANGLE:
  case GL_TEXTURE_CUBE_MAP:
  case GL_PROXY_TEXTURE_CUBE_MAP:
  case GL_TEXTURE_CUBE_MAP_POSITIVE_X:
  case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
  case GL_TEXTURE_CUBE_MAP_POSITIVE_Y:
  case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
  case GL_TEXTURE_CUBE_MAP_POSITIVE_Z:
  case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z:
  case GL_TEXTURE_1D_ARRAY_EXT:
  case GL_PROXY_TEXTURE_1D_ARRAY_EXT: return 2;
  default: _vorn_report_internal_problem(nullptr, "invalid target 0x%x in get_texture_dimensions()", target); return 2;
  }
}

// Relies on the six face enums being consecutive; _vorn_cube_face_index uses the same property.
bool is_cube_face(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// 2 x border <= size <= max_size + 2; the upper bound does not follow the border.
bool size_fits(GLint size, GLint border, GLint max_size) { return size >= 2 * border && size <= max_size + 2; }

// Only the part inside the border must be a power of two: 66 with a border of 1 leaves 64 and
// passes. Sizes of zero or less pass here because size_fits is what judges the range.
bool pot_ok(const gl_context *ctx, GLint size, GLint border) {
  if (ctx->Extensions.ARB_texture_non_power_of_two || size <= 0)
    return true;
  return is_power_of_two(size - 2 * border);
}

}  // namespace

// ---- memory and records ----

void *_vorn_allocate_texture_memory(size_t bytes) { return _vorn_alloc_aligned(bytes, 512); }
// Takes back blocks from _vorn_allocate_texture_memory; memory owned by the client must not be
// passed in.
void _vorn_release_texture_memory(void *memory) { _vorn_free_block(memory); }

// The first enabled row that covers the format wins, and a disabled row does not end the search.
// The result is -1 when no row fits, which callers must tell apart from a real enum. A negative
// argument becomes a large unsigned value and matches nothing.
GLint _vorn_texture_base_format(const gl_context *ctx, GLint internal_format) {
  const auto f = GLenum(internal_format);
  for (const base_format_row &r : base_format_rows) {
    if (f < r.lo || f > r.hi || !row_enabled(ctx, r))
      continue;
    // The offset into the range picks the base. GL_LUMINANCE16F_ARB lies 10 above GL_RGBA32F, and
    // 10 % 6 = 4 selects GL_LUMINANCE from six_bases.
    return GLint(r.bases[(f - r.lo) % r.base_count]);
  }
  return -1;
}

// Zeroed memory matters: null Data and SliceOffsets let a record that was never filled be cleared
// or deleted like a used one. The result is null when memory runs out.
gl_tex_image_record *_vorn_default_new_tex_image(gl_context *) {
  return static_cast<gl_tex_image_record *>(calloc(1, sizeof(gl_tex_image_record)));
}

// Texels supplied by the client are only forgotten, not released. Data becomes null either way, so
// a second call does nothing.
void _vorn_default_free_tex_image_data(gl_context *, gl_tex_image_record *image) {
  if (image->Data && !image->ClientOwnsData)
    _vorn_release_texture_memory(image->Data);
  image->Data = nullptr;
}

// Resets the record for reuse but keeps TexObject, so it stays attached to its texture.
void _vorn_clear_tex_image(gl_tex_image_record *image) {
  image->InternalFormat = 0;
  image->_BaseFormat = 0;
  image->Border = 0;
  image->Width = image->Height = image->Depth = 0;
  image->RowStride = 0;
  image->InnerWidth = image->InnerHeight = image->InnerDepth = 0;
  image->WidthLog2 = image->HeightLog2 = image->DepthLog2 = 0;
  image->TexelFormat = VORN_FORMAT_NONE;
  free(image->SliceOffsets);
  image->SliceOffsets = nullptr;
  // The pointer is only dropped here, so texel memory must have been released beforehand, as
  // _vorn_free_and_clear_tex_image does.
  image->Data = nullptr;
  image->TexelFetchChan = nullptr;
  image->TexelFetchFloat = nullptr;
}

void _vorn_free_and_clear_tex_image(gl_context *ctx, gl_tex_image_record *image) {
  // The hook must run first: the clear below nulls Data, and the hook could then no longer find
  // the memory.
  ctx->Driver.FreeTexImageData(ctx, image);
  _vorn_clear_tex_image(image);
}

// Frees the texels, the slice table and the record itself. The texture's Image slot is not reset
// here, so the caller must not use that pointer afterwards.
void _vorn_delete_tex_image(gl_context *ctx, gl_tex_image_record *image) {
  ctx->Driver.FreeTexImageData(ctx, image);
  free(image->SliceOffsets);
  free(image);
}

// ---- look-ups ----

GLuint _vorn_cube_face_index(GLenum target) {
  // Targets other than cube faces have a single image per level, kept in slot 0, which is also the
  // slot of the positive X face.
  return is_cube_face(target) ? target - GL_TEXTURE_CUBE_MAP_POSITIVE_X : 0;
}

// Links both ways: the texture's slot points to the image and the image back to the texture. A
// previous image in the slot is overwritten, not freed, and level is used as an index without a
// check.
void _vorn_attach_tex_image(gl_texture_record *tex, GLenum target, GLint level, gl_tex_image_record *image) {
  tex->Image[_vorn_cube_face_index(target)][level] = image;
  image->TexObject = tex;
}

// Null can mean no texture, a level out of range or a slot not yet filled; callers cannot tell
// these apart.
gl_tex_image_record *_vorn_tex_image_for_target_level(const gl_context *, const gl_texture_record *tex, GLenum target,
                                                      GLint level) {
  if (!tex || level < 0 || level >= GLint(MAX_TEXTURE_LEVELS))
    return nullptr;
  return tex->Image[_vorn_cube_face_index(target)][level];
}

gl_tex_image_record *_vorn_get_or_create_tex_image(gl_context *ctx, gl_texture_record *tex, GLenum target,
                                                   GLint level) {
  if (!tex)
    return nullptr;
  if (gl_tex_image_record *image = _vorn_tex_image_for_target_level(ctx, tex, target, level))
    return image;
  // The new record is still empty; its size and format come later from
  // _vorn_init_tex_image_fields. The level must already have been checked by the caller, since
  // attaching indexes with it directly.
  gl_tex_image_record *image = ctx->Driver.NewTextureImage(ctx);
  if (!image) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "texture image allocation");
    return nullptr;
  }
  _vorn_attach_tex_image(tex, target, level, image);
  return image;
}

// Proxy images live in the context's own proxy textures and are created at the first request for a
// level, then reused. Null means a bad target, a level out of range, a missing proxy texture or,
// with GL_OUT_OF_MEMORY reported, a failed allocation.
gl_tex_image_record *_vorn_get_proxy_tex_image(gl_context *ctx, GLenum target, GLint level) {
  if (level < 0)
    return nullptr;
  const gl_constants &c = ctx->Const;
  unsigned index;
  GLint limit;
  switch (target) {
  case GL_PROXY_TEXTURE_1D: index = TEXTURE_1D_INDEX, limit = GLint(c.MaxTextureLevels); break;
  case GL_PROXY_TEXTURE_2D: index = TEXTURE_2D_INDEX, limit = GLint(c.MaxTextureLevels); break;
  case GL_PROXY_TEXTURE_1D_ARRAY_EXT: index = TEXTURE_1D_ARRAY_INDEX, limit = GLint(c.MaxTextureLevels); break;
  case GL_PROXY_TEXTURE_2D_ARRAY_EXT: index = TEXTURE_2D_ARRAY_INDEX, limit = GLint(c.MaxTextureLevels); break;
  case GL_PROXY_TEXTURE_3D: index = TEXTURE_3D_INDEX, limit = GLint(c.Max3DTextureLevels); break;
  case GL_PROXY_TEXTURE_CUBE_MAP: index = TEXTURE_CUBE_INDEX, limit = GLint(c.MaxCubeTextureLevels); break;
  case GL_PROXY_TEXTURE_RECTANGLE: index = TEXTURE_RECT_INDEX, limit = 1; break;
  default: return nullptr;
  }
  // limit counts levels from 0, so a limit of 12 allows levels 0 to 11; rectangle textures have
  // level 0 alone.
  if (level >= limit)
    return nullptr;
  gl_texture_record *proxy = ctx->Texture.ProxyTex[index];
  if (!proxy)
    return nullptr;
  if (gl_tex_image_record *image = proxy->Image[0][level])
    return image;
  gl_tex_image_record *image = ctx->Driver.NewTextureImage(ctx);
  if (!image) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "proxy texture allocation");
    return nullptr;
  }
  // Face slot 0 serves the cube map proxy too, since one proxy target stands for the six faces.
  proxy->Image[0][level] = image;
  image->TexObject = proxy;
  return image;
}

bool _vorn_is_proxy_tex_target(GLenum target) {
  switch (target) {
  case GL_PROXY_TEXTURE_1D:
  case GL_PROXY_TEXTURE_2D:
  case GL_PROXY_TEXTURE_3D:
  case GL_PROXY_TEXTURE_RECTANGLE:
  case GL_PROXY_TEXTURE_CUBE_MAP:
  case GL_PROXY_TEXTURE_1D_ARRAY_EXT:
  case GL_PROXY_TEXTURE_2D_ARRAY_EXT: return true;
  default: return false;
  }
}

// A proxy target maps to itself, so callers need not test for one first. Cube faces share the cube
// map proxy, and an unknown target is reported and gives 0.
GLenum get_proxy_target(GLenum target) {
  switch (target) {
  case GL_TEXTURE_1D:
  case GL_PROXY_TEXTURE_1D: return GL_PROXY_TEXTURE_1D;
  case GL_TEXTURE_2D:
  case GL_PROXY_TEXTURE_2D: return GL_PROXY_TEXTURE_2D;
  case GL_TEXTURE_3D:
  case GL_PROXY_TEXTURE_3D: return GL_PROXY_TEXTURE_3D;
  case GL_TEXTURE_RECTANGLE:
  case GL_PROXY_TEXTURE_RECTANGLE: return GL_PROXY_TEXTURE_RECTANGLE;
  case GL_TEXTURE_1D_ARRAY_EXT:
  case GL_PROXY_TEXTURE_1D_ARRAY_EXT: return GL_PROXY_TEXTURE_1D_ARRAY_EXT;
  case GL_TEXTURE_2D_ARRAY_EXT:
  case GL_PROXY_TEXTURE_2D_ARRAY_EXT: return GL_PROXY_TEXTURE_2D_ARRAY_EXT;
  case GL_TEXTURE_CUBE_MAP:
  case GL_PROXY_TEXTURE_CUBE_MAP: return GL_PROXY_TEXTURE_CUBE_MAP;
  default:
    if (is_cube_face(target))
      return GL_PROXY_TEXTURE_CUBE_MAP;
    _vorn_report_internal_problem(nullptr, "unexpected target in get_proxy_target()");
    return 0;
  }
}

// Zero means the target is unknown or its extension is off, and the image queries turn it into
// GL_INVALID_ENUM. Otherwise valid levels run from 0 to the result minus 1.
GLint _vorn_max_tex_levels_for_target(const gl_context *ctx, GLenum target) {
  const gl_constants &c = ctx->Const;
  const gl_extension_flags &e = ctx->Extensions;
  switch (target) {
  case GL_TEXTURE_3D:
  case GL_PROXY_TEXTURE_3D: return GLint(c.Max3DTextureLevels);
  case GL_TEXTURE_RECTANGLE:
  case GL_PROXY_TEXTURE_RECTANGLE: return e.ARB_texture_rectangle ? 1 : 0;
  case GL_TEXTURE_CUBE_MAP:
  case GL_PROXY_TEXTURE_CUBE_MAP: return e.ARB_texture_cube_map ? GLint(c.MaxCubeTextureLevels) : 0;
  case GL_TEXTURE_1D_ARRAY_EXT:
  case GL_PROXY_TEXTURE_1D_ARRAY_EXT:
  case GL_TEXTURE_2D_ARRAY_EXT:
  case GL_PROXY_TEXTURE_2D_ARRAY_EXT: return e.VORN_texture_array ? GLint(c.MaxTextureLevels) : 0;
  case GL_TEXTURE_1D:
  case GL_PROXY_TEXTURE_1D:
  case GL_TEXTURE_2D:
  case GL_PROXY_TEXTURE_2D: return GLint(c.MaxTextureLevels);
  default:
    if (is_cube_face(target))
      return e.ARB_texture_cube_map ? GLint(c.MaxCubeTextureLevels) : 0;
    return 0;
  }
}

// Returns null without an error if the target's extension is off, so callers must test the result;
// only an unknown target is reported as an internal problem.
gl_texture_record *_vorn_select_tex_object(gl_context *ctx, const gl_texture_unit_state *unit, GLenum target) {
  const gl_extension_flags &e = ctx->Extensions;
  gl_texture_record *const *proxy = ctx->Texture.ProxyTex;
  switch (target) {
  case GL_TEXTURE_1D: return unit->CurrentTex[TEXTURE_1D_INDEX];
  case GL_PROXY_TEXTURE_1D: return proxy[TEXTURE_1D_INDEX];
  case GL_TEXTURE_2D: return unit->CurrentTex[TEXTURE_2D_INDEX];
  case GL_PROXY_TEXTURE_2D: return proxy[TEXTURE_2D_INDEX];
  case GL_TEXTURE_3D: return unit->CurrentTex[TEXTURE_3D_INDEX];
  case GL_PROXY_TEXTURE_3D: return proxy[TEXTURE_3D_INDEX];
  case GL_TEXTURE_RECTANGLE: return e.ARB_texture_rectangle ? unit->CurrentTex[TEXTURE_RECT_INDEX] : nullptr;
  case GL_PROXY_TEXTURE_RECTANGLE: return e.ARB_texture_rectangle ? proxy[TEXTURE_RECT_INDEX] : nullptr;
  // The cube map and its six faces lead to the same texture object; the face is told apart later,
  // by _vorn_cube_face_index.
  case GL_TEXTURE_CUBE_MAP:
  case GL_TEXTURE_CUBE_MAP_POSITIVE_X:
  case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
  case GL_TEXTURE_CUBE_MAP_POSITIVE_Y:
  case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
  case GL_TEXTURE_CUBE_MAP_POSITIVE_Z:
  case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z: return e.ARB_texture_cube_map ? unit->CurrentTex[TEXTURE_CUBE_INDEX] : nullptr;
  case GL_PROXY_TEXTURE_CUBE_MAP: return e.ARB_texture_cube_map ? proxy[TEXTURE_CUBE_INDEX] : nullptr;
  case GL_TEXTURE_1D_ARRAY_EXT: return e.VORN_texture_array ? unit->CurrentTex[TEXTURE_1D_ARRAY_INDEX] : nullptr;
  case GL_PROXY_TEXTURE_1D_ARRAY_EXT: return e.VORN_texture_array ? proxy[TEXTURE_1D_ARRAY_INDEX] : nullptr;
  case GL_TEXTURE_2D_ARRAY_EXT: return e.VORN_texture_array ? unit->CurrentTex[TEXTURE_2D_ARRAY_INDEX] : nullptr;
  case GL_PROXY_TEXTURE_2D_ARRAY_EXT: return e.VORN_texture_array ? proxy[TEXTURE_2D_ARRAY_INDEX] : nullptr;
  default: _vorn_report_internal_problem(ctx, "bad target in _vorn_select_tex_object()"); return nullptr;
  }
}

gl_texture_record *_vorn_current_unit_tex_object(gl_context *ctx, GLenum target) {
  return _vorn_select_tex_object(ctx, &ctx->Texture.Unit[ctx->Texture.CurrentUnit], target);
}

bool _vorn_tex_image_fits_memory_limit(const gl_context *ctx, gl_texel_format format, GLint width, GLint height,
                                       GLint depth) {
  const uint64_t bytes = _vorn_format_image_size64(format, width, height, depth);
  // The shift drops any part of a megabyte: with a limit of 64, an image of 64.9 MB still fits and
  // one of 65 MB does not. The size is computed in 64 bits so that large dimensions do not wrap to
  // a small value.
  return (bytes >> 20) <= ctx->Const.MaxTextureMbytes;
}

gl_texel_format _vorn_choose_level_format(gl_context *ctx, const gl_texture_record *tex, GLenum target, GLint level,
                                          GLint internal_format, GLenum format, GLenum type) {
  if (level > 0) {
    const gl_tex_image_record *prev = _vorn_tex_image_for_target_level(ctx, tex, target, level - 1);
    // Levels of one texture should share a storage format, and the driver's choice could vary with
    // format and type. The level below is therefore followed if it is defined and was requested
    // with the same internal format; otherwise the driver decides.
    if (prev && prev->Width > 0 && prev->InternalFormat == internal_format)
      return prev->TexelFormat;
  }
  return static_cast<gl_texel_format>(ctx->Driver.ChooseTextureFormat(ctx, internal_format, format, type));
}

void _vorn_init_tex_image_fields(gl_context *ctx, GLenum target, gl_tex_image_record *image, GLint width, GLint height,
                                 GLint depth, GLint border, GLint internal_format, gl_texel_format format) {
  // The internal format must have been accepted beforehand, as the cast would turn the -1 of an
  // unknown one into a meaningless enum.
  image->_BaseFormat = GLenum(_vorn_texture_base_format(ctx, internal_format));
  image->Border = border;
  image->Width = width;
  image->Height = height;
  image->Depth = depth;
  image->InternalFormat = internal_format;

  // Width includes the border on both sides: 66 with a border of 1 has an inner width of 64 and a
  // WidthLog2 of 6.
  image->InnerWidth = width - 2 * border;
  image->WidthLog2 = log2_floor(image->InnerWidth);
  // A height of 1 is taken as a dimension without a border, as in a 1D image; subtracting the
  // border would give -1. Depth is handled the same way below.
  if (height == 1) {
    image->InnerHeight = 1;
    image->HeightLog2 = 0;
  } else {
    image->InnerHeight = height - 2 * border;
    image->HeightLog2 = log2_floor(image->InnerHeight);
  }
  if (depth == 1) {
    image->InnerDepth = 1;
    image->DepthLog2 = 0;
  } else {
    image->InnerDepth = depth - 2 * border;
    image->DepthLog2 = log2_floor(image->InnerDepth);
  }
  image->MaxLog2 = image->WidthLog2 > image->HeightLog2 ? image->WidthLog2 : image->HeightLog2;

  // The test uses the inner sizes, so a border does not spoil it, and a dimension of 1 passes
  // outright.
  image->PowerOfTwoSized = (width == 1 || is_power_of_two(image->InnerWidth)) &&
                           (height == 1 || is_power_of_two(image->InnerHeight)) &&
                           (depth == 1 || is_power_of_two(image->InnerDepth));

  // Rows are assumed to be tightly packed. The stride counts texels, not bytes, and includes the
  // border.
  image->RowStride = width;
  // The record may be reused for an image of another depth, so the old table is released before a
  // new one is made. With depth 0 it stays null.
  free(image->SliceOffsets);
  image->SliceOffsets = nullptr;
  if (depth > 0) {
    image->SliceOffsets = static_cast<uint32_t *>(malloc(size_t(depth) * sizeof(uint32_t)));
    if (image->SliceOffsets)
      for (GLint i = 0; i < depth; ++i)
        image->SliceOffsets[i] = uint32_t(i) * uint32_t(width) * uint32_t(height);
  }

  // Rectangle textures are addressed in texels, so their coordinates need no scaling; other
  // targets scale by the full size, border included.
  if (target == GL_TEXTURE_RECTANGLE) {
    image->WidthScale = image->HeightScale = image->DepthScale = 1.0f;
  } else {
    image->WidthScale = float(width);
    image->HeightScale = float(height);
    image->DepthScale = float(depth);
  }
  // Must be set before the fetchers are installed, because that call receives only the image and
  // the dimension count and can learn the format from nowhere else.
  image->TexelFormat = format;
  _vorn_install_texel_fetchers(image, texture_dimensions(target));
}

void _vorn_check_gen_mipmap(gl_context *ctx, GLenum target, gl_texture_record *tex, GLint level) {
  // Regeneration happens only when the base level itself changed and there are levels above it to
  // fill. Changes to other levels, or a driver without the hook, leave the chain as it is.
  if (tex->AutoMipmap && level == tex->LevelBase && level < tex->LevelMax && ctx->Driver.GenerateMipmap)
    ctx->Driver.GenerateMipmap(ctx, target, tex);
}

// Has the shape of a table-walk callback: the key is unused, framebuffer is the entry and info
// carries the texture, level and face that changed.
void _vorn_update_fbo_texture_attachment(uint32_t, void *framebuffer, void *info) {
  auto *fb = static_cast<gl_framebuffer_record *>(framebuffer);
  const auto *update = static_cast<const gl_fbo_texture_update *>(info);
  // Framebuffer 0 is the default one, to which textures cannot be attached.
  if (!fb || fb->Name == 0)
    return;
  gl_context *ctx = update->Context;
  // Another context may be changing the attachments.
  vorn_framebuffer_lock lock(fb);
  // The loop does not stop at the first match, since the same texture image can be attached at
  // more than one point.
  for (gl_fb_attachment_slot &slot : fb->Attachment) {
    if (slot.Type == GL_TEXTURE && slot.Texture == update->Texture && slot.Level == update->Level &&
        slot.Face == update->Face) {
      if (ctx->Driver.BeginRenderToTexture)
        ctx->Driver.BeginRenderToTexture(ctx, ctx->DrawBuffer, &slot);
      // Zero is not a valid status value, so the earlier completeness verdict no longer stands
      // after the image has changed.
      fb->CompletenessStatus = 0;
    }
  }
}

// ---- target tables ----

bool legal_teximage_target(const gl_context *ctx, GLuint dims, GLenum target) {
  // dims is the dimension count of the entry point, not of the texture, so a 1D array belongs to
  // dims 2 and a 2D array to dims 3. A refused target only returns false; reporting a GL error is
  // left to the caller.
  const gl_extension_flags &e = ctx->Extensions;
  switch (dims) {
  case 1: return target == GL_TEXTURE_1D || target == GL_PROXY_TEXTURE_1D;
  case 2:
    if (target == GL_TEXTURE_2D || target == GL_PROXY_TEXTURE_2D)
      return true;
    if (target == GL_TEXTURE_RECTANGLE || target == GL_PROXY_TEXTURE_RECTANGLE)
      return e.ARB_texture_rectangle;
    // Images are given face by face, so GL_TEXTURE_CUBE_MAP itself is not accepted; only its proxy
    // stands for the whole cube.
    if (is_cube_face(target) || target == GL_PROXY_TEXTURE_CUBE_MAP)
      return e.ARB_texture_cube_map;
    if (target == GL_TEXTURE_1D_ARRAY_EXT || target == GL_PROXY_TEXTURE_1D_ARRAY_EXT)
      return e.VORN_texture_array;
    return false;
  case 3:
    if (target == GL_TEXTURE_3D || target == GL_PROXY_TEXTURE_3D)
      return true;
    if (target == GL_TEXTURE_2D_ARRAY_EXT || target == GL_PROXY_TEXTURE_2D_ARRAY_EXT)
      return e.VORN_texture_array;
    return false;
  default: _vorn_report_internal_problem(nullptr, "invalid dims=%u in legal_teximage_target()", dims); return false;
  }
}

bool legal_texsubimage_target(const gl_context *ctx, GLuint dims, GLenum target) {
  // Follows the table above without the proxy targets, which have no texels to replace.
  const gl_extension_flags &e = ctx->Extensions;
  switch (dims) {
  case 1: return target == GL_TEXTURE_1D;
  case 2:
    if (target == GL_TEXTURE_2D)
      return true;
    if (is_cube_face(target))
      return e.ARB_texture_cube_map;
    if (target == GL_TEXTURE_RECTANGLE)
      return e.ARB_texture_rectangle;
    if (target == GL_TEXTURE_1D_ARRAY_EXT)
      return e.VORN_texture_array;
    return false;
  case 3:
    if (target == GL_TEXTURE_3D)
      return true;
    if (target == GL_TEXTURE_2D_ARRAY_EXT)
      return e.VORN_texture_array;
    return false;
  default: _vorn_report_internal_problem(nullptr, "invalid dims=%u in legal_texsubimage_target()", dims); return false;
  }
}

// ---- proxy test ----

GLboolean _vorn_test_proxy_teximage(gl_context *ctx, GLenum target, GLint level, GLint, GLenum, GLenum, GLint width,
                                    GLint height, GLint depth, GLint border) {
  const gl_constants &c = ctx->Const;
  // The default limit for 1D, 2D and array targets; the cube and 3D cases replace it. Internal
  // format, format and type play no part in this test.
  GLint limit = GLint(c.MaxTextureLevels);
  bool check_height = false, check_depth = false;
  GLint layer_dim_min = 0, layer_dim = 0;  // which dimension counts layers (2 height, 3 depth)
  switch (target) {
  case GL_PROXY_TEXTURE_1D: break;
  case GL_PROXY_TEXTURE_2D: check_height = true; break;
  case GL_PROXY_TEXTURE_CUBE_MAP:
    limit = GLint(c.MaxCubeTextureLevels);
    check_height = true;
    break;
  case GL_PROXY_TEXTURE_3D:
    limit = GLint(c.Max3DTextureLevels);
    check_height = check_depth = true;
    break;
  case GL_PROXY_TEXTURE_RECTANGLE: {
    const GLint max = GLint(c.MaxTextureRectSize);
    // Rectangle textures have a plain maximum size and level 0 alone, so they skip the level-based
    // and power-of-two checks below. A size of zero is accepted.
    return width >= 0 && width <= max && height >= 0 && height <= max && level == 0;
  }
  // Height counts layers here, so check_height stays off: layers have neither a border nor a
  // power-of-two rule.
  case GL_PROXY_TEXTURE_1D_ARRAY_EXT: layer_dim = 2, layer_dim_min = 1; break;
  case GL_PROXY_TEXTURE_2D_ARRAY_EXT:
    check_height = true;
    layer_dim = 3, layer_dim_min = 1;
    break;
  default: _vorn_report_internal_problem(ctx, "Invalid target in _vorn_test_proxy_teximage"); return GL_FALSE;
  }
  // The largest size follows from the number of levels: 12 levels give 1 << 11 = 2048. A limit of
  // 0 gives 0 rather than a shift by a negative amount.
  const GLint max_size = limit >= 1 ? GLint(1) << (limit - 1) : 0;
  if (!size_fits(width, border, max_size) || !pot_ok(ctx, width, border))
    return GL_FALSE;
  if (check_height && (!size_fits(height, border, max_size) || !pot_ok(ctx, height, border)))
    return GL_FALSE;
  if (check_depth && (!size_fits(depth, border, max_size) || !pot_ok(ctx, depth, border)))
    return GL_FALSE;
  if (layer_dim) {
    const GLint layers = layer_dim == 2 ? height : depth;
    // An array needs at least one layer, whereas an ordinary dimension may be zero.
    if (layers < layer_dim_min || layers > GLint(c.MaxArrayTextureLayers))
      return GL_FALSE;
  }
  // Levels count from 0, so with a limit of 12 the last one allowed is 11.
  return level < limit ? GL_TRUE : GL_FALSE;
}

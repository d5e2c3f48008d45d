// Intel texture objects and images: their records, the hardware texel
// format of every internal format, and mipmap generation.
#include "dri/intel/intel_tex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dri/intel/intel_context.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "main/dd.h"
#include "main/enums.h"
#include "main/formats.h"
#include "main/state_modules.h"
#include "main/teximage.h"
#include "main/texobj.h"

namespace {

// How a row of the format table picks its format.
enum class pick : uint8_t {
  fixed,           // the row's format
  rgba_by_type,    // 4444 / 1555 for their packed types, else the row's format
  rgb_by_type,     // 565 for its packed type, else as xrgb_if_available
  xrgb,            // XRGB8888 where the chip samples it, else ARGB8888
  ycbcr,           // YCBCR for the 8_8 and byte types, else YCBCR_REV
  luminance_srgb,  // the row's format where the chip has it, else SARGB8
};

// One internal format and how to store it. The format column is a result only for the rules that
// read it: rgb_by_type, xrgb and ycbcr work out their answer without it, so changing that column
// in their rows has no effect.
struct format_row {
  GLenum internal_format;
  gl_texel_format format;
  pick rule;
};

// Searched from the top by intelChooseTextureFormat, so the first row with a given internal format
// wins. The keys 1 to 4 are the old GL component counts, which are accepted as internal formats.
// Many sized formats share one storage format and so lose or gain precision: GL_RGBA16 is kept in
// 8 bits per channel, GL_ALPHA4 in 8 bits.
constexpr format_row kFormats[] = {
    {4, VORN_FORMAT_ARGB8888, pick::rgba_by_type},
    {GL_RGBA, VORN_FORMAT_ARGB8888, pick::rgba_by_type},
    {GL_COMPRESSED_RGBA, VORN_FORMAT_ARGB8888, pick::rgba_by_type},
    {GL_RGBA8, VORN_FORMAT_ARGB8888, pick::fixed},
    {GL_RGB10_A2, VORN_FORMAT_ARGB8888, pick::fixed},
    {GL_RGBA12, VORN_FORMAT_ARGB8888, pick::fixed},
    {GL_RGBA16, VORN_FORMAT_ARGB8888, pick::fixed},
    {GL_RGBA2, VORN_FORMAT_ARGB4444, pick::fixed},
    {GL_RGBA4, VORN_FORMAT_ARGB4444, pick::fixed},
    {GL_RGB5_A1, VORN_FORMAT_ARGB1555, pick::fixed},
    {3, VORN_FORMAT_XRGB8888, pick::rgb_by_type},
    {GL_RGB, VORN_FORMAT_XRGB8888, pick::rgb_by_type},
    {GL_COMPRESSED_RGB, VORN_FORMAT_XRGB8888, pick::rgb_by_type},
    {GL_RGB8, VORN_FORMAT_XRGB8888, pick::xrgb},
    {GL_RGB10, VORN_FORMAT_XRGB8888, pick::xrgb},
    {GL_RGB12, VORN_FORMAT_XRGB8888, pick::xrgb},
    {GL_RGB16, VORN_FORMAT_XRGB8888, pick::xrgb},
    {GL_R3_G3_B2, VORN_FORMAT_RGB565, pick::fixed},
    {GL_RGB4, VORN_FORMAT_RGB565, pick::fixed},
    {GL_RGB5, VORN_FORMAT_RGB565, pick::fixed},
    {GL_ALPHA, VORN_FORMAT_A8, pick::fixed},
    {GL_ALPHA4, VORN_FORMAT_A8, pick::fixed},
    {GL_ALPHA8, VORN_FORMAT_A8, pick::fixed},
    {GL_ALPHA12, VORN_FORMAT_A8, pick::fixed},
    {GL_ALPHA16, VORN_FORMAT_A8, pick::fixed},
    {GL_COMPRESSED_ALPHA, VORN_FORMAT_A8, pick::fixed},
    {1, VORN_FORMAT_L8, pick::fixed},
    {GL_LUMINANCE, VORN_FORMAT_L8, pick::fixed},
    {GL_LUMINANCE4, VORN_FORMAT_L8, pick::fixed},
    {GL_LUMINANCE8, VORN_FORMAT_L8, pick::fixed},
    {GL_LUMINANCE12, VORN_FORMAT_L8, pick::fixed},
    {GL_LUMINANCE16, VORN_FORMAT_L8, pick::fixed},
    {GL_COMPRESSED_LUMINANCE, VORN_FORMAT_L8, pick::fixed},
    {2, VORN_FORMAT_AL88, pick::fixed},
    {GL_LUMINANCE_ALPHA, VORN_FORMAT_AL88, pick::fixed},
    {GL_LUMINANCE4_ALPHA4, VORN_FORMAT_AL88, pick::fixed},
    {GL_LUMINANCE6_ALPHA2, VORN_FORMAT_AL88, pick::fixed},
    {GL_LUMINANCE8_ALPHA8, VORN_FORMAT_AL88, pick::fixed},
    {GL_COMPRESSED_LUMINANCE_ALPHA, VORN_FORMAT_AL88, pick::fixed},
    {GL_LUMINANCE12_ALPHA4, VORN_FORMAT_AL1616, pick::fixed},
    {GL_LUMINANCE12_ALPHA12, VORN_FORMAT_AL1616, pick::fixed},
    {GL_LUMINANCE16_ALPHA16, VORN_FORMAT_AL1616, pick::fixed},
    {GL_INTENSITY, VORN_FORMAT_I8, pick::fixed},
    {GL_INTENSITY4, VORN_FORMAT_I8, pick::fixed},
    {GL_INTENSITY8, VORN_FORMAT_I8, pick::fixed},
    {GL_INTENSITY12, VORN_FORMAT_I8, pick::fixed},
    {GL_INTENSITY16, VORN_FORMAT_I8, pick::fixed},
    {GL_COMPRESSED_INTENSITY, VORN_FORMAT_I8, pick::fixed},
    {GL_YCBCR_VORN, VORN_FORMAT_YCBCR, pick::ycbcr},
    {GL_COMPRESSED_RGB_FXT1_3DFX, VORN_FORMAT_RGB_FXT1, pick::fixed},
    {GL_COMPRESSED_RGBA_FXT1_3DFX, VORN_FORMAT_RGBA_FXT1, pick::fixed},
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, VORN_FORMAT_RGB_DXT1, pick::fixed},
    {GL_RGB_S3TC, VORN_FORMAT_RGB_DXT1, pick::fixed},
    {GL_RGB4_S3TC, VORN_FORMAT_RGB_DXT1, pick::fixed},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, VORN_FORMAT_RGBA_DXT1, pick::fixed},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, VORN_FORMAT_RGBA_DXT3, pick::fixed},
    {GL_RGBA_S3TC, VORN_FORMAT_RGBA_DXT3, pick::fixed},
    {GL_RGBA4_S3TC, VORN_FORMAT_RGBA_DXT3, pick::fixed},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, VORN_FORMAT_RGBA_DXT5, pick::fixed},
    // Every depth texture keeps 24 depth bits and a stencil byte.
    {GL_DEPTH_COMPONENT, VORN_FORMAT_S8_Z24, pick::fixed},
    {GL_DEPTH_COMPONENT16, VORN_FORMAT_S8_Z24, pick::fixed},
    {GL_DEPTH_COMPONENT24, VORN_FORMAT_S8_Z24, pick::fixed},
    {GL_DEPTH_COMPONENT32, VORN_FORMAT_S8_Z24, pick::fixed},
    {GL_DEPTH_STENCIL, VORN_FORMAT_S8_Z24, pick::fixed},
    {GL_DEPTH24_STENCIL8, VORN_FORMAT_S8_Z24, pick::fixed},
    {GL_DUDV_ATI, VORN_FORMAT_DUDV8, pick::fixed},
    {GL_DU8DV8_ATI, VORN_FORMAT_DUDV8, pick::fixed},
    {GL_RED, VORN_FORMAT_R8, pick::fixed},
    {GL_R8, VORN_FORMAT_R8, pick::fixed},
    {GL_COMPRESSED_RED, VORN_FORMAT_R8, pick::fixed},
    {GL_RG, VORN_FORMAT_RG88, pick::fixed},
    {GL_RG8, VORN_FORMAT_RG88, pick::fixed},
    {GL_COMPRESSED_RG, VORN_FORMAT_RG88, pick::fixed},
    {GL_R16, VORN_FORMAT_R16, pick::fixed},
    {GL_RG16, VORN_FORMAT_RG1616, pick::fixed},
    {GL_SRGB, VORN_FORMAT_SARGB8, pick::fixed},
    {GL_SRGB8, VORN_FORMAT_SARGB8, pick::fixed},
    {GL_SRGB_ALPHA, VORN_FORMAT_SARGB8, pick::fixed},
    {GL_SRGB8_ALPHA8, VORN_FORMAT_SARGB8, pick::fixed},
    {GL_COMPRESSED_SRGB, VORN_FORMAT_SARGB8, pick::fixed},
    {GL_COMPRESSED_SRGB_ALPHA, VORN_FORMAT_SARGB8, pick::fixed},
    {GL_COMPRESSED_SLUMINANCE, VORN_FORMAT_SARGB8, pick::fixed},
    {GL_COMPRESSED_SLUMINANCE_ALPHA, VORN_FORMAT_SARGB8, pick::fixed},
    {GL_SLUMINANCE, VORN_FORMAT_SL8, pick::luminance_srgb},
    {GL_SLUMINANCE8, VORN_FORMAT_SL8, pick::luminance_srgb},
    {GL_SLUMINANCE_ALPHA, VORN_FORMAT_SLA8, pick::luminance_srgb},
    {GL_SLUMINANCE8_ALPHA8, VORN_FORMAT_SLA8, pick::luminance_srgb},
    // The sRGB alpha DXT formats are sampled as sRGB DXT1 too.
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, VORN_FORMAT_SRGB_DXT1, pick::fixed},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, VORN_FORMAT_SRGB_DXT1, pick::fixed},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, VORN_FORMAT_SRGB_DXT1, pick::fixed},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, VORN_FORMAT_SRGB_DXT1, pick::fixed},
    {GL_RGBA_SNORM, VORN_FORMAT_SIGNED_RGBA8888_REV, pick::fixed},
    {GL_RGBA8_SNORM, VORN_FORMAT_SIGNED_RGBA8888_REV, pick::fixed},
};

// Settles a row's final format from its rule, the chip's abilities in the context and the type of
// the caller's pixels.
gl_texel_format apply_rule(const format_row &row, const intel_context_record *intel, GLenum type) {
  const gl_texel_format xrgb = intel->has_xrgb_textures ? VORN_FORMAT_XRGB8888 : VORN_FORMAT_ARGB8888;
  switch (row.rule) {
  case pick::fixed: return row.format;
  case pick::rgba_by_type:
    // Matching a packed 16-bit type keeps the texels in the layout they arrive in. Only the REV
    // types match; GL_UNSIGNED_SHORT_4_4_4_4, for example, falls through to the row's ARGB8888.
    if (type == GL_UNSIGNED_SHORT_4_4_4_4_REV)
      return VORN_FORMAT_ARGB4444;
    if (type == GL_UNSIGNED_SHORT_1_5_5_5_REV)
      return VORN_FORMAT_ARGB1555;
    return row.format;
  // GL_RGB with GL_UNSIGNED_SHORT_5_6_5 gives RGB565; with GL_UNSIGNED_BYTE it gives XRGB8888, or
  // ARGB8888 on a chip without XRGB textures.
  case pick::rgb_by_type: return type == GL_UNSIGNED_SHORT_5_6_5 ? VORN_FORMAT_RGB565 : xrgb;
  case pick::xrgb: return xrgb;
  case pick::ycbcr:
    return type == GL_UNSIGNED_SHORT_8_8_VORN || type == GL_UNSIGNED_BYTE ? VORN_FORMAT_YCBCR : VORN_FORMAT_YCBCR_REV;
  // The fallback has colour channels, so a luminance texture takes four bytes a texel there
  // instead of the one or two of SL8 and SLA8.
  case pick::luminance_srgb: return intel->has_luminance_srgb ? row.format : VORN_FORMAT_SARGB8;
  }
  // Reached only by a rule value outside the enum, since each case above returns.
  return VORN_FORMAT_NONE;
}

// Images of every face of one level, through the callback; stops at the
// first face without an image.
template <typename F>
void for_each_face(gl_texture_record *tex, GLenum target, uint32_t level, F f) {
  // Targets other than the cube map have their single image at face 0. A face with no image is
  // passed over and the later faces are still visited; a level of MAX_TEXTURE_LEVELS or more
  // visits nothing, which keeps the index inside the Image array.
  const uint32_t faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
  for (uint32_t face = 0; face < faces && level < MAX_TEXTURE_LEVELS; face++)
    if (gl_tex_image_record *image = tex->Image[face][level])
      f(face, intel_texture_image(image));
}

}  // namespace

// The pixel format argument is ignored: only the internal format and the type decide. The result
// is a gl_texel_format carried as a GLuint.
GLuint intelChooseTextureFormat(gl_context *ctx, GLint internal_format, GLenum, GLenum type) {
  const intel_context_record *intel = intel_context(ctx);
  for (const format_row &row : kFormats)
    if (row.internal_format == GLenum(internal_format))
      return apply_rule(row, intel, type);
  std::fprintf(stderr, "unexpected texture format %s in %s\n", _vorn_enum_to_string(uint32_t(internal_format)),
               "intelChooseTextureFormat");
  // A caller has to be ready for VORN_FORMAT_NONE, the only sign besides the printed line that no
  // row matched.
  return VORN_FORMAT_NONE;
}

// Divides a block's bytes by its width in texels, so that a width times this value gives the bytes
// in one row of blocks. DXT1 has 8 bytes per 4-texel block, giving 2; DXT5 has 16, giving 4.
uint32_t intel_compressed_bytes_per_column(gl_texel_format format) {
  uint32_t bw = 0, bh = 0;
  _vorn_format_block_dimensions(format, &bw, &bh);
  // A width still at zero gives 0 instead of a division by zero.
  return bw ? _vorn_format_bytes_per_block(format) / bw : 0;
}

// Allocates the larger Intel record but hands out its base. The base is the first member, which is
// what lets intel_texture_object cast the pointer back.
gl_texture_record *intelNewTextureObject(gl_context *, GLuint name, GLenum target) {
  INTEL_TEX_DBG("%s\n", "intelNewTextureObject");
  // Zeroed memory means the object starts with no tree and a needed level range of 0 to 0. Memory
  // from calloc runs no constructors, so the records must stay plain data.
  auto *obj = static_cast<intel_texture_object_record *>(calloc(1, sizeof(intel_texture_object_record)));
  if (!obj)
    return nullptr;
  _vorn_init_texture_object_record(&obj->base, name, target);
  return &obj->base;
}

gl_tex_image_record *intelNewTextureImage(gl_context *) {
  INTEL_TEX_DBG("%s\n", "intelNewTextureImage");
  // The new image has no tree, no Data, and level and face 0; whoever places it elsewhere in a
  // texture has to set those two. Null is returned when memory runs out.
  auto *image = static_cast<intel_texture_image_record *>(calloc(1, sizeof(intel_texture_image_record)));
  return image ? &image->base : nullptr;
}

void intel_delete_texture_object(gl_context *ctx, gl_texture_record *tex) {
  // The tree goes first, while the record holding its pointer still exists; the shared delete
  // knows only the base record.
  intel_miptree_release(intel_context(ctx), &intel_texture_object(tex)->mt);
  _vorn_default_delete_texture(ctx, tex);
}

// Drops whichever storage the image has, tree or plain memory, and leaves the image record itself
// in place. Data is cleared after its release, so a second call does not release it again.
void intelFreeTextureImageData(gl_context *ctx, gl_tex_image_record *image) {
  INTEL_TEX_DBG("%s\n", "intelFreeTextureImageData");
  intel_texture_image_record *intel_image = intel_texture_image(image);
  if (intel_image->mt)
    intel_miptree_release(intel_context(ctx), &intel_image->mt);
  if (image->Data) {
    _vorn_release_texture_memory(image->Data);
    image->Data = nullptr;
  }
}

// Uses the meta path when it can handle the texture. Otherwise the software generator runs with
// the base level mapped, and the levels it made are left in plain memory for validation to gather.
void intelGenerateMipmap(gl_context *ctx, GLenum target, gl_texture_record *tex) {
  if (!_vorn_meta_mipmap_needs_fallback(ctx, target, tex)) {
    _vorn_meta_generate_mipmap(ctx, target, tex);
    return;
  }
  intel_context_record *intel = intel_context(ctx);
  intel_texture_object_record *obj = intel_texture_object(tex);
  INTEL_FALLBACK_DBG("%s - fallback to swrast\n", "intelGenerateMipmap");
  const uint32_t base = uint32_t(tex->LevelBase);
  // Only the base level is mapped, as the source the smaller levels are made from. The map must
  // stay in place until the generator returns.
  intel_tex_map_level(intel, obj, base);
  _vorn_generate_mipmap(ctx, target, tex);
  intel_tex_unmap_level(intel, obj, base);

  // The new levels' texels are in their Data now: validation takes them
  // from there into the object's tree.
  const uint32_t faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
  // LevelMax can lie far beyond the array, as GL's default of 1000 does, so it is held to the last
  // valid index.
  const uint32_t last = uint32_t(std::min<int32_t>(tex->LevelMax, int32_t(MAX_TEXTURE_LEVELS) - 1));
  for (uint32_t face = 0; face < faces; face++)
    for (uint32_t level = base + 1; level <= last; level++) {
      // The cast keeps a null pointer null, so the test below works on the result. The break ends
      // this face only; the next face starts again at base + 1.
      intel_texture_image_record *image = intel_texture_image(tex->Image[face][level]);
      if (!image)
        break;
      // An image the generator created through intelNewTextureImage still has zeros here, so its
      // place in the texture is recorded now.
      image->level = level;
      image->face = face;
      // A generator that left an image alone leaves it where it was.
      if (image->base.Data)
        intel_miptree_release(intel, &image->mt);
    }
}

// Points each tree-backed image's Data at its mapped texels. An image without a tree is skipped
// because its Data already is plain memory. Each call needs a matching intel_tex_unmap_level, with
// the images keeping their trees in between.
void intel_tex_map_level(intel_context_record *intel, intel_texture_object_record *obj, uint32_t level) {
  for_each_face(&obj->base, obj->base.Target, level, [intel, level](uint32_t face, intel_texture_image_record *image) {
    if (!image->mt)
      return;
    uint32_t stride = 0;
    uint32_t first_offset = 0;
    // An image without an offsets array gets a one-element local slot, whose value is dropped
    // after the call.
    uint32_t *offsets = image->base.SliceOffsets ? image->base.SliceOffsets : &first_offset;
    image->base.Data = intel_miptree_image_map(intel, image->mt, face, level, &stride, offsets);
    // RowStride counts texels while the map reports bytes: a stride of 256 bytes at 4 bytes per
    // texel gives 64.
    image->base.RowStride = int32_t(stride / image->mt->cpp);
  });
}

void intel_tex_unmap_level(intel_context_record *intel, intel_texture_object_record *obj, uint32_t level) {
  for_each_face(&obj->base, obj->base.Target, level, [intel](uint32_t, intel_texture_image_record *image) {
    // The same test as when mapping, so an image in plain memory keeps its Data.
    if (!image->mt)
      return;
    intel_miptree_image_unmap(intel, image->mt);
    // A pointer left here would be taken for plain memory: intelFreeTextureImageData would release
    // it, and intelGenerateMipmap would read it as new texels and drop the tree.
    image->base.Data = nullptr;
  });
}

void intel_tex_map_images(intel_context_record *intel, intel_texture_object_record *obj) {
  INTEL_TEX_DBG("%s\n", "intel_tex_map_images");
  // The range is inclusive and comes from validation, so it has to be set before this call and
  // stay unchanged until intel_tex_unmap_images has walked the same levels.
  for (uint32_t level = obj->needed_first_level; level <= obj->needed_last_level; level++)
    intel_tex_map_level(intel, obj, level);
}

void intel_tex_unmap_images(intel_context_record *intel, intel_texture_object_record *obj) {
  for (uint32_t level = obj->needed_first_level; level <= obj->needed_last_level; level++)
    intel_tex_unmap_level(intel, obj, level);
}

// The two allocators have to be installed along with the other hooks, which cast base records to
// the larger Intel ones and would read past the end of a record allocated at the base size.
void intel_install_texture_hooks(gl_driver_hooks *driver) {
  driver->ChooseTextureFormat = intelChooseTextureFormat;
  driver->GenerateMipmap = intelGenerateMipmap;
  driver->NewTextureObject = intelNewTextureObject;
  driver->DeleteTexture = intel_delete_texture_object;
  driver->NewTextureImage = intelNewTextureImage;
  driver->FreeTexImageData = intelFreeTextureImageData;
}

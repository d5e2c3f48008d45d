// Before drawing: every image a texture samples gathered into one mipmap
// tree of the object, of the shape the texture's filtering needs.
#include <algorithm>

#include "dri/intel/intel_context.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_tex.h"
#include "main/formats.h"
#include "main/teximage.h"
#include "main/texobj.h"

namespace {

// Gives the texture object bound to a unit one mipmap tree that holds the levels it samples, and
// moves its images into that tree. needed_levels writes the level range into the object,
// tree_matches decides whether the present tree can stay, and intel_validate_texture_tree replaces
// it if not and then walks faces and levels. Object and images share a tree by reference, so an
// image whose mt equals the object's is in place and later calls skip it. True means the object
// has a tree, not that each image fitted into it.
constexpr GLenum kTexture4D = 0x8134;

// The levels the tree must hold; false when the object cannot say.
bool needed_levels(intel_texture_object_record *obj) {
  gl_texture_record &tex = obj->base;
  switch (tex.Target) {
  case GL_TEXTURE_1D:
  case GL_TEXTURE_2D:
  case GL_TEXTURE_3D:
  case GL_TEXTURE_CUBE_MAP: {
    // LevelBase indexes the image table, so a value outside it is refused before use.
    if (tex.LevelBase < 0 || uint32_t(tex.LevelBase) >= MAX_TEXTURE_LEVELS)
      return false;
    const uint32_t base = uint32_t(tex.LevelBase);
    const gl_tex_image_record *image = tex.Image[0][base];
    if (!image)
      return false;
    obj->needed_first_level = base;
    // These two filters never leave the base level, so a single level is enough.
    if (tex.MinifyFilter == GL_NEAREST || tex.MinifyFilter == GL_LINEAR) {
      obj->needed_last_level = base;
    } else {
      // The chain ends where the largest dimension reaches one texel; depth takes part only for 3D
      // textures.
      const int32_t log2 = std::max(image->MaxLog2, tex.Target == GL_TEXTURE_3D ? image->DepthLog2 : 0);
      // With base 2, log2 6 and LevelMax 1000 the result is 8, if the table reaches that far. The
      // 64-bit type keeps base + log2 from overflowing.
      const int64_t last =
          std::min<int64_t>({int64_t(tex.LevelMax), int64_t(base) + log2, int64_t(MAX_TEXTURE_LEVELS) - 1});
      // A LevelMax below the base would give an empty range; base 2 with LevelMax 1 still yields
      // level 2.
      obj->needed_last_level = uint32_t(std::max<int64_t>(base, last));
    }
    return true;
  }
  case GL_TEXTURE_RECTANGLE:
  case kTexture4D: obj->needed_first_level = obj->needed_last_level = 0; return true;
  // For other targets the range already stored in the object is kept and only checked for order
  // and bounds.
  default: return obj->needed_first_level <= obj->needed_last_level && obj->needed_last_level < MAX_TEXTURE_LEVELS;
  }
}

// The comparison is exact, level range included: a tree with more levels than needed does not
// match.
bool tree_matches(const intel_miptree_record *mt, GLenum target, const gl_tex_image_record &first, uint32_t first_level,
                  uint32_t last_level, uint32_t cpp, bool compressed) {
  return mt->target == target && mt->internal_format == GLenum(first.InternalFormat) &&
         mt->first_level == first_level && mt->last_level == last_level && mt->width0 == uint32_t(first.Width) &&
         mt->height0 == uint32_t(first.Height) && mt->depth0 == uint32_t(first.Depth) && mt->cpp == cpp &&
         bool(mt->compressed) == compressed;
}

}  // namespace

bool intel_validate_texture_tree(intel_context_record *intel, unsigned unit) {
  gl_context *ctx = &intel->ctx;
  if (unit >= MAX_COMBINED_TEXTURE_IMAGE_UNITS || !ctx->Texture.Unit[unit]._Current)
    return false;
  intel_texture_object_record *obj = intel_texture_object(ctx->Texture.Unit[unit]._Current);
  if (!needed_levels(obj))
    return false;
  const uint32_t first_level = obj->needed_first_level, last_level = obj->needed_last_level;
  intel_texture_image_record *first = intel_texture_image(obj->base.Image[0][first_level]);
  if (!first)
    return false;
  // A bordered base image gets no tree: the object gives up the one it has and validation fails.
  if (first->base.Border) {
    intel_miptree_release(intel, &obj->mt);
    return false;
  }

  // An image tree that already spans the levels becomes the object's.
  if (first->mt && first->mt != obj->mt && first->mt->first_level <= first_level &&
      first->mt->last_level >= last_level) {
    // The object's old reference goes before the new one is taken. The adopted tree must still
    // pass tree_matches below.
    intel_miptree_release(intel, &obj->mt);
    intel_miptree_reference(&obj->mt, first->mt);
  }

  const gl_tex_image_record &fb = first->base;
  const bool compressed = _vorn_format_is_block_compressed(fb.TexelFormat);
  // Compressed formats are measured in bytes per texel column of a block row, the same unit the
  // compressed upload uses.
  const uint32_t cpp =
      compressed ? intel_compressed_bytes_per_column(fb.TexelFormat) : _vorn_format_bytes_per_block(fb.TexelFormat);
  const GLenum tree_target = obj->base.Target;
  if (obj->mt && !tree_matches(obj->mt, tree_target, fb, first_level, last_level, cpp, compressed))
    intel_miptree_release(intel, &obj->mt);
  if (!obj->mt) {
    obj->mt =
        intel_miptree_new(intel, tree_target, fb._BaseFormat, GLenum(fb.InternalFormat), first_level, last_level,
                          uint32_t(fb.Width), uint32_t(fb.Height), uint32_t(fb.Depth), cpp, compressed ? cpp : 0, true);
    if (!obj->mt)
      return false;
  }

  const uint32_t faces = tree_target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
  for (uint32_t face = 0; face < faces; face++)
    for (uint32_t level = first_level; level <= last_level; level++) {
      // A missing image ends the walk for this face only; the remaining faces are still visited.
      intel_texture_image_record *image = intel_texture_image(obj->base.Image[face][level]);
      if (!image)
        break;
      // Images already in the tree need no copy, and a render target keeps its present storage.
      if (image->mt == obj->mt || image->is_render_target)
        continue;
      image->level = level;
      image->face = face;
      // An image of another shape stays where it is: the texture is
      // incomplete and is not sampled from this tree.
      if (!intel_miptree_fits_image(obj->mt, image))
        continue;
      // The texels are copied before the image lets go of its old tree, as that may be the last
      // reference to it.
      if (image->mt) {
        intel_miptree_copy_image(intel, obj->mt, face, level, image->mt);
        intel_miptree_release(intel, &image->mt);
      } else if (image->base.Data) {
        const uint32_t stride = uint32_t(image->base.RowStride);
        intel_miptree_image_data(intel, obj->mt, face, level, image->base.Data, stride,
                                 stride * uint32_t(image->base.Height));
        // The tree now holds the texels, so the plain copy is freed and its pointer cleared to
        // avoid a second upload or free.
        _vorn_release_texture_memory(image->base.Data);
        image->base.Data = nullptr;
      }
      // Reached with image->mt null, whether the image came from a tree, from memory or had no
      // texels at all. From here on it shares ownership of the object's tree.
      intel_miptree_reference(&image->mt, obj->mt);
    }
  return true;
}

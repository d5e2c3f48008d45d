// The common two-dimensional mipmap-tree layout and the alignment unit of a
// tree's images.
#include <algorithm>

#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_tex.h"
#include "util/imports.h"

void intel_tex_alignment_for_format(GLenum internal_format, uint32_t *w, uint32_t *h) {
  switch (internal_format) {
  case GL_COMPRESSED_RGB_FXT1_3DFX:
  case GL_COMPRESSED_RGBA_FXT1_3DFX:
    *w = 8;
    *h = 4;
    return;
  case GL_RGB_S3TC:
  case GL_RGB4_S3TC:
  case GL_RGBA_S3TC:
  case GL_RGBA4_S3TC:
  case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
  case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
  case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
  case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    *w = 4;
    *h = 4;
    return;
  default: *w = 4; *h = 2;
  }
}

void intel_layout_2d_mipmaps(intel_context_record *, intel_miptree_record *mt, uint32_t, uint32_t nr_images) {
  uint32_t align_w, align_h;
  intel_tex_alignment_for_format(mt->internal_format, &align_w, &align_h);
  uint32_t width = mt->width0, height = mt->height0;
  mt->total_width = mt->compressed ? _vorn_align(width, align_w) : width;
  if (mt->last_level > mt->first_level) {
    // The second level lies below the first, the later ones to its right.
    const uint32_t mip1_width =
        mt->compressed
            ? _vorn_align(_vorn_minify(width), align_w) + _vorn_align(_vorn_minify(_vorn_minify(width)), align_w)
            : _vorn_align(_vorn_minify(width), align_w) + _vorn_minify(_vorn_minify(width));
    mt->total_width = std::max(mt->total_width, mip1_width);
  }
  mt->total_height = 0;
  uint32_t x = 0, y = 0;
  for (uint32_t level = mt->first_level; level <= mt->last_level; level++) {
    intel_miptree_set_level_info(mt, level, nr_images, x, y, width, height, 1);
    // A compressed image takes a block row for every started four rows:
    // the upload writes that many.
    const uint32_t img_height = mt->compressed ? (height + 3) / 4 : _vorn_align(height, align_h);
    mt->total_height = std::max(mt->total_height, y + img_height);
    if (level == mt->first_level + 1)
      x += _vorn_align(width, align_w);
    else
      y += img_height;
    width = _vorn_minify(width);
    height = _vorn_minify(height);
  }
}

// Where every image of a texture lies in its tree's region on generations
// 4-6: the common 2D layout, cube faces stacked per level on 5 and 6, and
// the packed layout for 3D textures (and cube maps on 4), which the
// hardware's surface addressing expects.
#include <algorithm>
#include <cstdio>

#include "dri/hx40/brw_context.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_tex.h"
#include "util/imports.h"

namespace {

// Gives the images of a texture tree their offsets in the region and works out its total size.
// brw_miptree_layout chooses the scheme from the target and the generation. The stacked scheme
// builds on the shared 2D layout and puts whole faces below one another, while the packed scheme
// walks the levels itself and fits more images into a row as they shrink.
void layout_cube_stacked(intel_context_record *intel, intel_miptree_record *mt, uint32_t tiling) {
  intel_layout_2d_mipmaps(intel, mt, tiling, 6);
  const uint32_t h = _vorn_align(mt->height0, 2);
  // For a height of 64 this is 64 + 32 + 22 = 118, so the faces start at 0, 118, 236 and so on,
  // and the total is 708. A compressed texture divides by 4, giving 29.
  uint32_t qpitch = h + _vorn_align(std::max(h / 2, 1u), 2) + 22;
  if (mt->compressed)
    qpitch /= 4;
  for (uint32_t level = mt->first_level; level <= mt->last_level; level++)
    for (uint32_t face = 0; face < 6; face++)
      intel_miptree_set_image_offset(mt, level, face, 0, face * qpitch);
  mt->total_height = 6 * qpitch;
}

// With width 16 and 8 slices, uncompressed, level 0 takes 8 rows of one image, level 1 takes 2
// rows of two at pitch 8, and level 2 takes one row for its 2 slices at pitch 4.
void layout_packed(intel_miptree_record *mt) {
  uint32_t align_w, align_h;
  intel_tex_alignment_for_format(mt->internal_format, &align_w, &align_h);
  uint32_t width = mt->width0, height = mt->height0, depth = mt->depth0;
  uint32_t pack_y_pitch;
  mt->total_height = 0;
  if (mt->compressed) {
    mt->total_width = _vorn_align(width, align_w);
    pack_y_pitch = (height + 3) / 4;
  } else {
    mt->total_width = width;
    pack_y_pitch = _vorn_align(height, align_h);
  }
  uint32_t pack_x_pitch = width, pack_x_nr = 1;
  const bool cube = mt->target == GL_TEXTURE_CUBE_MAP;
  for (uint32_t level = mt->first_level; level <= mt->last_level; level++) {
    const uint32_t nr_images = cube ? 6 : depth;
    intel_miptree_set_level_info(mt, level, nr_images, 0, mt->total_height, width, height, depth);
    uint32_t x = 0, y = 0, q = 0;
    for (; q < nr_images; q++) {
      intel_miptree_set_image_offset(mt, level, q, x, y);
      x += pack_x_pitch;
      if (x >= pack_x_pitch * pack_x_nr) {
        x = 0;
        y += pack_y_pitch;
      }
    }
    // Rounds up to count a partly filled row: six faces at four per row take two rows.
    const uint32_t rows = (nr_images + pack_x_nr - 1) / pack_x_nr;
    mt->total_height += rows * pack_y_pitch;
    width = _vorn_minify(width);
    height = _vorn_minify(height);
    depth = _vorn_minify(depth);
    if (mt->compressed) {
      pack_y_pitch = (height + 3) / 4;
      // The images per row double only when the aligned width really shrinks, so a level already
      // at the block width keeps its row arrangement.
      if (pack_x_pitch > _vorn_align(width, align_w)) {
        pack_x_pitch = _vorn_align(width, align_w);
        pack_x_nr <<= 1;
      }
    } else {
      if (pack_x_pitch > 4) {
        pack_x_pitch >>= 1;
        pack_x_nr <<= 1;
      }
      if (pack_y_pitch > 2)
        pack_y_pitch = _vorn_align(pack_y_pitch / 2, align_h);
    }
  }
  if (cube)
    mt->total_height += 2;
}

}  // namespace

bool brw_miptree_layout(intel_context_record *intel, intel_miptree_record *mt, uint32_t tiling) {
  // Tested first, so the packed branch sees only the cube maps below generation 5.
  if (mt->target == GL_TEXTURE_CUBE_MAP && intel->gen >= 5)
    layout_cube_stacked(intel, mt, tiling);
  else if (mt->target == GL_TEXTURE_3D || mt->target == GL_TEXTURE_CUBE_MAP)
    layout_packed(mt);
  else
    intel_layout_2d_mipmaps(intel, mt, tiling, 1);
  if (INTEL_DEBUG & DEBUG_MIPTREE)
    std::fprintf(stderr, "%s: %dx%dx%d\n", "brw_miptree_layout", mt->total_width, mt->total_height, mt->cpp);
  return true;
}

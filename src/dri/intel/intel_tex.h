// Intel texture objects and images: an object may own a mipmap tree; an
// image lives in a tree or in plain memory until validation moves it.
#ifndef VORN_DRI_INTEL_INTEL_TEX_H
#define VORN_DRI_INTEL_INTEL_TEX_H

#include <cstdint>

#include "main/teximage.h"
#include "main/texobj.h"
#include "vorn_gl/vorn_gl.h"

struct intel_context_record;
struct intel_miptree_record;

struct intel_texture_object_record {
  gl_texture_record base;
  uint32_t needed_first_level;  // what the tree must hold, from validation
  uint32_t needed_last_level;
  intel_miptree_record *mt;
};

struct intel_texture_image_record {
  gl_tex_image_record base;
  uint32_t level;
  uint32_t face;  // 0-5 for cube faces, else 0
  intel_miptree_record *mt;
  bool is_render_target;
};

// The alignment unit of a tree's images: 8x4 for FXT1, 4x4 for DXT, else 4x2.
void intel_tex_alignment_for_format(GLenum internal_format, uint32_t *w, uint32_t *h);
// The common 2D layout: the second level below the first, the rest to its
// right, `nr_images` images per level.
void intel_layout_2d_mipmaps(intel_context_record *intel, intel_miptree_record *mt, uint32_t tiling,
                             uint32_t nr_images);

#endif

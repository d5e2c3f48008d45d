// Least stand-ins for the parts of the Intel layer and the backend that the
// screen, regions and renderbuffers call but that are not built yet: the
// backend context, the texture-tiling option, spans and the
// texture-from-drawable operations. Each block is deleted by the
// work that builds the real one.
#ifndef VORN_DRI_INTEL_INTEL_STANDINS_H
#define VORN_DRI_INTEL_INTEL_STANDINS_H

#include <cstdint>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_context.h"
#include "main/formats.h"
#include "main/mtypes.h"
#include "main/standin_records.h"
#include "main/teximage.h"

#include <intel_bufmgr.h>

struct intel_screen_record;

// ==== services of regions and renderbuffers (temporary) ====
// Least forms of what regions and Intel renderbuffers call in the Intel
// context, buffer objects and span access, until those are built; their
// work deletes this block.
// The context's "texture_tiling" option.
bool intel_context_texture_tiling(intel_context_record *intel);
bool intel_span_format_supported(gl_texel_format format);
// ==== end services of regions and renderbuffers ====

// ==== mipmap trees and Intel texture images (records) ====
// The least of the tree and image records the blitter reads, until the
// mipmap trees and the Intel texture objects are built; their work deletes
// this block.
struct intel_region_record;
struct intel_miptree_level {
  uint32_t x, y;  // of the level in the region
  uint32_t width, height, depth;
  uint32_t nr_images;  // 1, 6 for a cube, the depth for 3D
  uint32_t *image_x, *image_y;  // per image, in the region; null: the level's x, y
};
struct intel_miptree_record {
  GLenum target;  // cube faces as GL_TEXTURE_CUBE_MAP
  GLenum internal_format;
  uint32_t first_level, last_level;
  uint32_t width0, height0, depth0;
  uint32_t cpp;
  uint8_t compressed;
  uint32_t pitch, total_height;
  intel_miptree_level level[15];
  intel_region_record *region;  // one reference
  int32_t refcount;
};
// Where an image of a level lies in the tree's region: a cube tree by
// face, a 3D tree by slice, any other tree image 0.
void intel_miptree_image_position(const intel_miptree_record *mt, uint32_t level, uint32_t face, uint32_t slice,
                                  uint32_t *x, uint32_t *y);
struct intel_texture_image_record {
  gl_tex_image_record base;
  uint32_t level;
  uint32_t face;
  intel_miptree_record *mt;
  uint8_t is_render_target;
};
// ==== end mipmap trees and Intel texture images ====

// ==== services of the backend's draw path ====
// The texture-tree validation of one unit, until the texture-tree work
// builds it.
void intel_validate_texture_tree(gl_context *ctx, unsigned unit);
// ==== end services of the backend's draw path ====

// ==== texture from drawable ====
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable);
void intelSetTexBuffer2(dri_context_record *dri_ctx, int target, int format, dri_drawable_record *drawable);
// ==== end texture from drawable ====

#endif

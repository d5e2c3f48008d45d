// Mipmap trees: every image of a texture (each level, and each cube face or
// 3D slice of a level) in one region, at the positions the generation's
// layout routine chooses.
#ifndef VORN_DRI_INTEL_INTEL_MIPMAP_TREE_H
#define VORN_DRI_INTEL_INTEL_MIPMAP_TREE_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct intel_context_record;
struct intel_region_record;
struct intel_texture_image_record;

constexpr unsigned INTEL_MAX_TEXTURE_LEVELS = 15;

struct intel_miptree_level {
  uint32_t level_x, level_y;  // of the level in the region
  uint32_t width, height, depth;
  uint32_t nr_images;  // 1, 6 for a cube, the depth for 3D
  uint32_t *x_offset;  // per image, owned
  uint32_t *y_offset;
};

struct intel_miptree_record {
  GLenum target;  // cube faces folded into GL_TEXTURE_CUBE_MAP
  GLenum internal_format;
  uint32_t first_level, last_level;
  uint32_t width0, height0, depth0;  // of the base level
  uint32_t cpp;                      // bytes per pixel, or per compressed block
  uint8_t compressed;
  uint32_t total_width;  // pitch in pixels as laid out
  uint32_t total_height;
  intel_miptree_level level[INTEL_MAX_TEXTURE_LEVELS];
  intel_region_record *region;  // one reference
  int32_t refcount;
};

intel_miptree_record *intel_miptree_new(intel_context_record *intel, GLenum target, GLenum base_format,
                                        GLenum internal_format, uint32_t first_level, uint32_t last_level,
                                        uint32_t width0, uint32_t height0, uint32_t depth0, uint32_t cpp,
                                        uint32_t compress_byte, bool expect_accelerated_upload);
intel_miptree_record *intel_miptree_create_internal(intel_context_record *intel, GLenum target, GLenum internal_format,
                                                    uint32_t first_level, uint32_t last_level, uint32_t width0,
                                                    uint32_t height0, uint32_t depth0, uint32_t cpp,
                                                    uint32_t compress_byte, uint32_t tiling);
intel_miptree_record *intel_miptree_wrap_region(intel_context_record *intel, GLenum target, GLenum internal_format,
                                                uint32_t first_level, uint32_t last_level, intel_region_record *region,
                                                uint32_t depth0, uint32_t compress_byte);

// *dst must be empty.
void intel_miptree_reference(intel_miptree_record **dst, intel_miptree_record *src);
void intel_miptree_release(intel_context_record *intel, intel_miptree_record **mt);

bool intel_miptree_fits_image(const intel_miptree_record *mt, const intel_texture_image_record *image);

void intel_miptree_set_level_info(intel_miptree_record *mt, uint32_t level, uint32_t nr_images, uint32_t x, uint32_t y,
                                  uint32_t w, uint32_t h, uint32_t d);
void intel_miptree_set_image_offset(intel_miptree_record *mt, uint32_t level, uint32_t img, uint32_t x, uint32_t y);
void intel_miptree_image_position(const intel_miptree_record *mt, uint32_t level, uint32_t face, uint32_t slice,
                                  uint32_t *x, uint32_t *y);

// A CPU address of the image; `image_offsets` (one per slice of a 3D
// level, else one) receives each slice's offset from it in pixels.
GLubyte *intel_miptree_image_map(intel_context_record *intel, intel_miptree_record *mt, uint32_t face, uint32_t level,
                                 uint32_t *row_stride, uint32_t *image_offsets);
void intel_miptree_image_unmap(intel_context_record *intel, intel_miptree_record *mt);

// Uploads every image of a level; pitches in pixels.
void intel_miptree_image_data(intel_context_record *intel, intel_miptree_record *dst, uint32_t face, uint32_t level,
                              const void *src, uint32_t src_row_pitch, uint32_t src_image_pitch);
void intel_miptree_copy_image(intel_context_record *intel, intel_miptree_record *dst, uint32_t face, uint32_t level,
                              intel_miptree_record *src);

#endif

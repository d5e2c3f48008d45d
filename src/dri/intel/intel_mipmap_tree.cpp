/*
 * Builds, shares, fills and copies mipmap trees, each of which keeps its images in a single
 * region. Creation allocates a zeroed record, lets the backend's layout hook set the sizes, and
 * then either allocates a region or takes a reference to an existing one. The level table links
 * the rest: intel_miptree_set_level_info and intel_miptree_set_image_offset write it, and the map,
 * upload and copy routines read it through intel_miptree_image_position. Trees are counted, and
 * the last release frees the tables and drops the region reference.
 */
#include "dri/intel/intel_mipmap_tree.h"

#include <cstdio>
#include <cstdlib>

#include "dri/intel/intel_context.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_tex.h"
#include "main/enums.h"
#include "main/formats.h"

namespace {

// The do/while wrapper makes a call one statement, which is valid under an unbraced if. The
// arguments are evaluated only when the debug bit is set, so they must have no side effects.
#define DBG(...)                         \
  do {                                   \
    if (INTEL_DEBUG & DEBUG_MIPTREE)     \
      std::fprintf(stderr, __VA_ARGS__); \
  } while (0)

// The six face enumerants are consecutive, which lets a range test catch them. Later code compares
// mt->target with GL_TEXTURE_CUBE_MAP alone and relies on this folding.
GLenum fold_cube_face(GLenum target) {
  if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
    return GL_TEXTURE_CUBE_MAP;
  return target;
}

// Goes over the whole level array, not just first_level to last_level. That works after a partial
// layout too, since calloc left the unused pointers null and free ignores null.
void free_levels(intel_miptree_record *mt) {
  for (intel_miptree_level &level : mt->level) {
    free(level.x_offset);
    free(level.y_offset);
    level.x_offset = level.y_offset = nullptr;
  }
}

// Leaves mt->region alone: the creation paths call this while no region is attached, and
// intel_miptree_release drops the region first.
void free_tree(intel_miptree_record *mt) {
  free_levels(mt);
  free(mt);
}

// The image of a cube face or a 3D slice; every other tree has one image.
uint32_t image_index(const intel_miptree_record *mt, uint32_t face, uint32_t slice) {
  if (mt->target == GL_TEXTURE_CUBE_MAP)
    return face;
  if (mt->target == GL_TEXTURE_3D)
    return slice;
  return 0;
}

// Images of a level a copy or upload walks: a cube tree's one face, each
// slice of a 3D level, else the single image.
uint32_t images_to_walk(const intel_miptree_record *mt, uint32_t level) {
  return mt->target == GL_TEXTURE_3D ? mt->level[level].depth : 1;
}

}  // namespace

// Returns a tree with one reference and no region; the caller attaches one. The highest accepted
// last_level is 14, the last index of the level array.
intel_miptree_record *intel_miptree_create_internal(intel_context_record *intel, GLenum target, GLenum internal_format,
                                                    uint32_t first_level, uint32_t last_level, uint32_t width0,
                                                    uint32_t height0, uint32_t depth0, uint32_t cpp,
                                                    uint32_t compress_byte, uint32_t tiling) {
  if (first_level > last_level || last_level >= INTEL_MAX_TEXTURE_LEVELS)
    return nullptr;
  auto *mt = static_cast<intel_miptree_record *>(calloc(1, sizeof(intel_miptree_record)));
  if (!mt)
    return nullptr;
  DBG("%s target %s format %s level %d..%d <-- %p\n", __func__, _vorn_enum_to_string(target),
      _vorn_enum_to_string(internal_format), first_level, last_level, static_cast<void *>(mt));
  mt->target = fold_cube_face(target);
  mt->internal_format = internal_format;
  mt->first_level = first_level;
  mt->last_level = last_level;
  mt->width0 = width0;
  mt->height0 = height0;
  mt->depth0 = depth0;
  // For a compressed format cpp counts bytes per block, so later byte arithmetic uses mt->cpp and
  // not the cpp argument.
  mt->cpp = compress_byte ? compress_byte : cpp;
  mt->compressed = compress_byte != 0;
  mt->refcount = 1;
  const intel_backend_hooks *backend = intel_backend();
  if (!backend || !backend->miptree_layout(intel, mt, tiling)) {
    free_tree(mt);
    DBG("%s not okay - returning NULL\n", __func__);
    return nullptr;
  }
  return mt;
}

intel_miptree_record *intel_miptree_new(intel_context_record *intel, GLenum target, GLenum base_format,
                                        GLenum internal_format, uint32_t first_level, uint32_t last_level,
                                        uint32_t width0, uint32_t height0, uint32_t depth0, uint32_t cpp,
                                        uint32_t compress_byte, bool expect_accelerated_upload) {
  uint32_t tiling = INTEL_TILING_NONE;
  // Compressed trees stay linear. A depth format on generation 4 or later gets Y tiling at any
  // width; everything else gets X tiling from a width of 64 up, so a 32 wide colour texture stays
  // linear.
  if (!compress_byte && intel->use_texture_tiling) {
    if (intel->gen >= 4 && (base_format == GL_DEPTH_COMPONENT || base_format == GL_DEPTH_STENCIL))
      tiling = INTEL_TILING_Y;
    else if (width0 >= 64)
      tiling = INTEL_TILING_X;
  }
  intel_miptree_record *mt = intel_miptree_create_internal(intel, target, internal_format, first_level, last_level,
                                                           width0, height0, depth0, cpp, compress_byte, tiling);
  if (!mt)
    return nullptr;
  // The record starts zeroed, so a height of 0 means that the layout produced no rows to allocate.
  if (mt->total_height == 0) {
    free_tree(mt);
    return nullptr;
  }
  // The region gets the same tiling the layout was given, as the image positions were chosen for
  // it.
  mt->region = intel_region_create(intel->intelScreen, tiling, mt->cpp, mt->total_width, mt->total_height,
                                   expect_accelerated_upload);
  if (!mt->region) {
    free_tree(mt);
    return nullptr;
  }
  return mt;
}

// The base size is taken from the region itself. The tree takes its own reference, and only on
// success, so the caller keeps and later releases its own either way.
intel_miptree_record *intel_miptree_wrap_region(intel_context_record *intel, GLenum target, GLenum internal_format,
                                                uint32_t first_level, uint32_t last_level, intel_region_record *region,
                                                uint32_t depth0, uint32_t compress_byte) {
  intel_miptree_record *mt =
      intel_miptree_create_internal(intel, target, internal_format, first_level, last_level, region->width,
                                    region->height, depth0, region->cpp, compress_byte, INTEL_TILING_NONE);
  if (!mt)
    return nullptr;
  intel_region_reference(&mt->region, region);
  return mt;
}

void intel_miptree_reference(intel_miptree_record **dst, intel_miptree_record *src) {
  src->refcount++;
  *dst = src;
  DBG("%s %p refcount now %d\n", __func__, static_cast<void *>(src), src->refcount);
}

// Accepts an empty pointer. The caller's pointer is cleared even while other holders keep the tree
// alive.
void intel_miptree_release(intel_context_record *, intel_miptree_record **mt) {
  if (!*mt)
    return;
  DBG("%s %p refcount will be %d\n", __func__, static_cast<void *>(*mt), (*mt)->refcount - 1);
  if (--(*mt)->refcount <= 0) {
    DBG("%s deleting %p\n", __func__, static_cast<void *>(*mt));
    intel_region_release(&(*mt)->region);
    free_tree(*mt);
  }
  *mt = nullptr;
}

// Tells whether an image can live in this tree as it is: no border, the same format and pixel
// size, and exactly the dimensions recorded for its level.
bool intel_miptree_fits_image(const intel_miptree_record *mt, const intel_texture_image_record *image) {
  const gl_tex_image_record &base = image->base;
  const bool compressed = _vorn_format_is_block_compressed(base.TexelFormat);
  if (base.Border || GLenum(base.InternalFormat) != mt->internal_format || compressed != bool(mt->compressed))
    return false;
  if (!compressed && _vorn_format_bytes_per_block(base.TexelFormat) != mt->cpp)
    return false;
  if (image->level >= INTEL_MAX_TEXTURE_LEVELS)
    return false;
  const intel_miptree_level &level = mt->level[image->level];
  return uint32_t(base.Width) == level.width && uint32_t(base.Height) == level.height &&
         uint32_t(base.Depth) == level.depth;
}

// Must come before intel_miptree_set_image_offset for the level, since it allocates the offset
// arrays. A repeated call replaces them, which discards the offsets set so far. The level index is
// not checked.
void intel_miptree_set_level_info(intel_miptree_record *mt, uint32_t level, uint32_t nr_images, uint32_t x, uint32_t y,
                                  uint32_t w, uint32_t h, uint32_t d) {
  intel_miptree_level &lvl = mt->level[level];
  lvl.width = w;
  lvl.height = h;
  lvl.depth = d;
  lvl.level_x = x;
  lvl.level_y = y;
  lvl.nr_images = nr_images;
  DBG("%s level %d size: %d,%d,%d offset %d,%d\n", __func__, level, w, h, d, x, y);
  free(lvl.x_offset);
  free(lvl.y_offset);
  // At least one entry is allocated, so the write to image 0 below stays in bounds when nr_images
  // is 0. Images after the first read as region position 0,0 until they are placed.
  lvl.x_offset = static_cast<uint32_t *>(calloc(nr_images ? nr_images : 1, sizeof(uint32_t)));
  lvl.y_offset = static_cast<uint32_t *>(calloc(nr_images ? nr_images : 1, sizeof(uint32_t)));
  if (lvl.x_offset && lvl.y_offset) {
    lvl.x_offset[0] = x;
    lvl.y_offset[0] = y;
  }
}

void intel_miptree_set_image_offset(intel_miptree_record *mt, uint32_t level, uint32_t img, uint32_t x, uint32_t y) {
  intel_miptree_level &lvl = mt->level[level];
  if (img >= lvl.nr_images || !lvl.x_offset || !lvl.y_offset)
    return;
  // x and y are relative to the level, but the stored position is relative to the region: a level
  // at 0,128 with an image at 64,0 stores 64,128.
  lvl.x_offset[img] = lvl.level_x + x;
  lvl.y_offset[img] = lvl.level_y + y;
  DBG("%s level %d img %d pos %d,%d\n", __func__, level, img, lvl.x_offset[img], lvl.y_offset[img]);
}

void intel_miptree_image_position(const intel_miptree_record *mt, uint32_t level, uint32_t face, uint32_t slice,
                                  uint32_t *x, uint32_t *y) {
  const intel_miptree_level &lvl = mt->level[level];
  const uint32_t img = image_index(mt, face, slice);
  // An image index out of range falls back to the origin of the level.
  if (img >= lvl.nr_images || !lvl.x_offset) {
    *x = lvl.level_x;
    *y = lvl.level_y;
    return;
  }
  *x = lvl.x_offset[img];
  *y = lvl.y_offset[img];
}

GLubyte *intel_miptree_image_map(intel_context_record *intel, intel_miptree_record *mt, uint32_t face, uint32_t level,
                                 uint32_t *row_stride, uint32_t *image_offsets) {
  const uint32_t pitch = mt->region->pitch;
  if (row_stride)
    *row_stride = mt->cpp * pitch;
  // A 3D level returns the start of the region, and each offset locates a slice from there: with a
  // pitch of 256, a slice at 16,32 gets 32 * 256 + 16 = 8208 pixels. image_offsets therefore needs
  // room for the level's full depth.
  if (mt->target == GL_TEXTURE_3D) {
    for (uint32_t i = 0; i < mt->level[level].depth; i++) {
      uint32_t x, y;
      intel_miptree_image_position(mt, level, face, i, &x, &y);
      image_offsets[i] = y * pitch + x;
    }
    DBG("%s \n", __func__);
    return intel_region_map(intel, mt->region);
  }
  uint32_t x, y;
  intel_miptree_image_position(mt, level, face, 0, &x, &y);
  image_offsets[0] = 0;
  DBG("%s: (%d,%d) -> (%d, %d)/%d\n", __func__, face, level, x, y, pitch);
  GLubyte *map = intel_region_map(intel, mt->region);
  // Other targets get the address of the image itself, so their single offset is 0. A failed map
  // returns null before any arithmetic.
  return map ? map + (size_t{x} + size_t{y} * pitch) * mt->cpp : nullptr;
}

void intel_miptree_image_unmap(intel_context_record *intel, intel_miptree_record *mt) {
  DBG("intel_miptree_image_unmap\n");
  intel_region_unmap(intel, mt->region);
}

void intel_miptree_image_data(intel_context_record *intel, intel_miptree_record *dst, uint32_t face, uint32_t level,
                              const void *src, uint32_t src_row_pitch, uint32_t src_image_pitch) {
  const intel_miptree_level &lvl = dst->level[level];
  // Compressed data is counted in rows of blocks four pixels high, rounded up: a level 10 high has
  // (10 + 3) / 4 = 3 rows.
  const uint32_t height = dst->compressed ? (lvl.height + 3) / 4 : lvl.height;
  const auto *bytes = static_cast<const uint8_t *>(src);
  for (uint32_t i = 0; i < images_to_walk(dst, level); i++) {
    uint32_t x, y;
    intel_miptree_image_position(dst, level, face, i, &x, &y);
    DBG("%s: %d/%d %p/%d -> (%d, %d)/%d (%d, %d)\n", __func__, face, level, static_cast<const void *>(bytes),
        src_row_pitch * dst->cpp, x, y, dst->cpp * dst->region->pitch, lvl.width, height);
    intel_region_data(intel, dst->region, 0, x, y, bytes, src_row_pitch, 0, 0, lvl.width, height);
    // Steps to the next slice of the source. With 4 bytes per pixel, an image pitch of 4096 moves
    // on by 16384 bytes.
    bytes += size_t{src_image_pitch} * dst->cpp;
  }
}

// The size and slice count come from the source level, so the target level must match them. The
// CPU path uses dst->cpp for both sides, so the two trees must also agree in cpp.
void intel_miptree_copy_image(intel_context_record *intel, intel_miptree_record *dst, uint32_t face, uint32_t level,
                              intel_miptree_record *src) {
  const intel_miptree_level &lvl = src->level[level];
  uint32_t width = lvl.width, height = lvl.height;
  if (dst->compressed) {
    uint32_t align_w, align_h;
    intel_tex_alignment_for_format(dst->internal_format, &align_w, &align_h);
    height = (height + 3) / 4;
    width = (width + align_w - 1) / align_w * align_w;
  }
  intel_update_drawables_before_render(intel);
  for (uint32_t i = 0; i < images_to_walk(src, level); i++) {
    uint32_t dst_x, dst_y, src_x, src_y;
    intel_miptree_image_position(dst, level, face, i, &dst_x, &dst_y);
    intel_miptree_image_position(src, level, face, i, &src_x, &src_y);
    // A copy by the region code finishes the slice; if it is refused, the same rectangle is copied
    // through CPU mappings. The choice is made for each slice separately.
    if (intel_region_copy(intel, dst->region, 0, dst_x, dst_y, src->region, 0, src_x, src_y, width, height, false,
                          GL_COPY))
      continue;
    GLubyte *to = intel_region_map(intel, dst->region);
    GLubyte *from = intel_region_map(intel, src->region);
    if (to && from)
      intel_copy_rect_cpu(to, dst->cpp, dst->region->pitch, dst_x, dst_y, width, height, from, src->region->pitch,
                          src_x, src_y);
    intel_region_unmap(intel, src->region);
    intel_region_unmap(intel, dst->region);
  }
}

// Regions: two-dimensional surfaces over one GEM buffer object, shared by
// reference between renderbuffers, mipmap trees, images and drawables. A
// region may borrow a pixel-buffer object's buffer for a zero-copy upload
// and copies it out before it is written.
#ifndef VORN_DRI_INTEL_INTEL_REGIONS_H
#define VORN_DRI_INTEL_INTEL_REGIONS_H

#include <intel_bufmgr.h>

#include <atomic>
#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct intel_context_record;
struct intel_screen_record;
struct intel_buffer_object_record;

// Kernel tiling modes, as the kernel reports or chooses them.
enum : uint32_t {
  INTEL_TILING_NONE = 0,
  INTEL_TILING_X = 1,
  INTEL_TILING_Y = 2,
};

struct intel_region_record {
  drm_intel_bo *bo;  // one reference
  // Regions are reached from renderbuffers and textures that several
  // contexts share; the last release of a named region also takes the
  // named-region lock (intel_region_from_name).
  std::atomic<int32_t> refcount;
  uint32_t cpp, width, height;
  uint32_t pitch;  // in pixels
  void *map;       // CPU address while mapped
  uint32_t map_refcount;
  // Where renderbuffers draw inside the region (a render-to-texture image);
  // blits add these to their coordinates.
  uint32_t draw_offset;  // bytes
  uint32_t draw_x, draw_y;
  uint32_t tiling;
  intel_buffer_object_record *pbo;  // whose buffer the region borrows, or null
  uint32_t name;                    // kernel (flink) name, 0 when it has none
  intel_screen_record *screen;      // for its named-region table
};
static_assert(sizeof(void *) != 8 || sizeof(intel_region_record) == 88);

// Takes over the buffer object's reference; null for a null buffer object.
intel_region_record *intel_region_alloc_internal(intel_screen_record *screen, uint32_t cpp, uint32_t width,
                                                 uint32_t height, uint32_t pitch, uint32_t tiling, drm_intel_bo *bo);
// A new region; the buffer manager chooses the pitch and may refuse the
// tiling, and the region records what it got.
intel_region_record *intel_region_create(intel_screen_record *screen, uint32_t tiling, uint32_t cpp, uint32_t width,
                                         uint32_t height, bool for_render);
// The one region of a kernel name: the existing one with one more
// reference, or null when that one has another geometry.
intel_region_record *intel_region_from_name(intel_screen_record *screen, uint32_t cpp, uint32_t width, uint32_t height,
                                            uint32_t pitch, uint32_t name, const char *debug_name);
bool intel_region_export_name(intel_region_record *region, uint32_t *name);
// *dst must be empty; a null region leaves it so.
void intel_region_reference(intel_region_record **dst, intel_region_record *src);
void intel_region_release(intel_region_record **region);

// Mapping nests; the first map waits for the GPU and ends a borrowing.
GLubyte *intel_region_map(intel_context_record *intel, intel_region_record *region);
void intel_region_unmap(intel_context_record *intel, intel_region_record *region);

// Copies client memory (pitch in pixels) into the region.
void intel_region_data(intel_context_record *intel, intel_region_record *dst, uint32_t dst_offset, uint32_t dst_x,
                       uint32_t dst_y, const void *src, uint32_t src_pitch, uint32_t src_x, uint32_t src_y,
                       uint32_t width, uint32_t height);
// A blit between regions; flip negates the source pitch.
bool intel_region_copy(intel_context_record *intel, intel_region_record *dst, uint32_t dst_offset, uint32_t dst_x,
                       uint32_t dst_y, intel_region_record *src, uint32_t src_offset, uint32_t src_x, uint32_t src_y,
                       uint32_t width, uint32_t height, bool flip, GLenum logic_op);

void intel_region_attach_pbo(intel_context_record *intel, intel_region_record *region, intel_buffer_object_record *pbo);
// Ends the borrowing; the region gets fresh storage without the content.
void intel_region_release_pbo(intel_context_record *intel, intel_region_record *region);
// Ends the borrowing and copies the shared content into fresh storage.
void intel_region_cow(intel_context_record *intel, intel_region_record *region);

// The buffer object to access (INTEL_WRITE_PART, INTEL_WRITE_FULL or
// INTEL_READ, the access modes of the buffer-object layer) for a partial write, a whole write or a read.
drm_intel_bo *intel_region_bo_for_access(intel_context_record *intel, intel_region_record *region, int access);

// Byte copy of a rectangle between two linear images (pitches in pixels).
void intel_copy_rect_cpu(void *dst, uint32_t cpp, uint32_t dst_pitch, uint32_t dst_x, uint32_t dst_y, uint32_t width,
                         uint32_t height, const void *src, uint32_t src_pitch, uint32_t src_x, uint32_t src_y);

#endif

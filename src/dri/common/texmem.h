// Legacy texture-memory heaps: fixed ranges of card memory shared with
// other clients through a region list in a shared area, carved by the block
// heap, with least-recently-used eviction of unbound textures.
#ifndef VORN_DRI_COMMON_TEXMEM_H
#define VORN_DRI_COMMON_TEXMEM_H

#include <cstddef>
#include <cstdint>

#include "main/formats.h"

struct gl_context;
struct gl_constants;
struct gl_heap_block;
struct gl_texture_record;
struct dri_texture_heap;

// One region of the shared area; entry `nrRegions` of the array is the head
// of the most-recently-used list.
struct dri_tex_region {
  uint8_t next, prev;
  uint8_t in_use;
  uint8_t padding;
  uint32_t age;
};

// Drivers' texture objects begin with this record. The lists are circular
// through a head record of the same kind.
struct dri_texture_object {
  dri_texture_object *next, *prev;
  dri_texture_heap *heap;   // null while swapped out
  gl_texture_record *tObj;  // null for a placeholder of another client's region
  gl_heap_block *memBlock;
  uint32_t bound;      // one bit per texture unit that uses it
  uint32_t totalSize;  // bytes
  uint32_t firstLevel, lastLevel;
  uint32_t dirty_images[6];  // all ones when swapped out
};

using dri_destroy_texture_object_fn = void (*)(void *driver_context, dri_texture_object *t);

struct dri_texture_heap {
  unsigned heapId;
  void *driverContext;
  unsigned size;  // a multiple of the granularity
  unsigned logGranularity;
  unsigned nrRegions;
  dri_tex_region *global_regions;  // nrRegions + 1 entries, or null
  unsigned *global_age;
  unsigned local_age;
  gl_heap_block *memory_heap;
  dri_texture_object texture_objects;  // most recently used first
  dri_texture_object *swapped_objects;
  size_t texture_object_size;
  dri_destroy_texture_object_fn destroy_texture_object;
  unsigned *texture_swaps;
  unsigned weight;
  int64_t duty;
};

// An empty circular list head.
void driInitTextureObjectList(dri_texture_object *head);

dri_texture_heap *driTexHeapCreate(unsigned heap_id, void *context, unsigned size, unsigned alignment_shift,
                                   unsigned nr_regions, dri_tex_region *global_regions, unsigned *global_age,
                                   dri_texture_object *swapped_objects, size_t texture_object_size,
                                   dri_destroy_texture_object_fn destroy_texture_object);
void driTexHeapDestroy(dri_texture_heap *heap);
void driTexHeapSetSwapCounter(dri_texture_heap *heap, unsigned *counter);
int driAllocateTexture(dri_texture_heap *const *heaps, unsigned nr_heaps, dri_texture_object *t);
void driTouchTextureObject(dri_texture_object *t);
void driSwapOutTextureObject(dri_texture_object *t);
void driDestroyTextureObject(dri_texture_object *t);
void driCheckHeapAges(dri_texture_heap *heap);
bool driValidateTextureHeaps(dri_texture_heap *const *heaps, unsigned nr_heaps, const dri_texture_object *swapped);
// Mode 1: a complete chain of one texture must fit; otherwise one per unit.
void driMaxTextureLevels(gl_constants *limits, dri_texture_heap *const *heaps, unsigned nr_heaps,
                         unsigned max_bytes_per_texel, int max_2d_log, int max_3d_log, int max_cube_log,
                         int max_rect_log, unsigned max_units, bool all_textures_one_heap, int mode);
void driSwapOutDefaultTextures(gl_context *ctx, dri_texture_object *swapped, unsigned target_mask);
void driTextureLevelRange(dri_texture_object *t);
bool driTextureHasBlock(gl_context *ctx, const gl_texture_record *tex);

struct dri_texture_formats {
  gl_texel_format rgba8888, argb8888, rgb565, argb4444, argb1555, al88;
};
dri_texture_formats driPickTextureFormats();

#endif

// Texture heaps. Each heap's objects sit on a most-recently-used list;
// eviction takes unbound objects from its tail. The shared area's region
// list tells which parts of a heap other clients used since we looked: their
// regions get reserved placeholder blocks so that we do not overwrite them.
#include "dri/common/texmem.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "main/mm.h"
#include "main/mtypes.h"
#include "main/teximage.h"
#include "main/texobj.h"

namespace {

// Target of texture_swaps for heaps without a counter, so driSwapOutTextureObject can increment
// without a null test.
unsigned dummy_swap_counter;

bool list_empty(const dri_texture_object *head) { return head->next == head; }

// A null next means "on no list", so a freshly zeroed or already unlinked object passes through
// unchanged.
void unlink(dri_texture_object *t) {
  if (!t->next)
    return;
  t->next->prev = t->prev;
  t->prev->next = t->next;
  t->next = t->prev = nullptr;
}

void insert_at_head(dri_texture_object *head, dri_texture_object *t) {
  unlink(t);
  t->next = head->next;
  t->prev = head;
  head->next->prev = t;
  head->next = t;
}

void insert_at_tail(dri_texture_object *head, dri_texture_object *t) {
  // Must come before head->prev is read: if t is already the tail, t->prev would otherwise be set
  // to t itself.
  unlink(t);
  t->prev = head->prev;
  t->next = head;
  head->prev->next = t;
  head->prev = t;
}

// Frees a block, placeholders' reserved ones included.
void release_block(dri_texture_object *t) {
  if (!t->memBlock)
    return;
  t->memBlock->reserved = 0;
  _vorn_heap_free(t->memBlock);
  t->memBlock = nullptr;
}

// An object with a texture survives without its block and can be allocated again; a placeholder is
// freed. Callers must read t->next beforehand.
void evict(dri_texture_object *t) {
  if (t->tObj)
    driSwapOutTextureObject(t);
  else
    driDestroyTextureObject(t);
}

bool try_allocate(dri_texture_heap *heap, dri_texture_object *t) {
  // Tested before the casts below: heap->size is at most INT32_MAX, so a size that passes cannot
  // overflow int32_t.
  if (t->totalSize == 0 || t->totalSize > heap->size)
    return false;
  t->memBlock =
      mmAllocMem(heap->memory_heap, static_cast<int32_t>(t->totalSize), static_cast<int32_t>(heap->logGranularity), 0);
  if (!t->memBlock)
    return false;
  t->heap = heap;
  insert_at_head(&heap->texture_objects, t);
  return true;
}

// Moves region i to the head of the shared most-recently-used list.
void region_to_head(dri_tex_region *list, unsigned nr, unsigned i) {
  // The neighbours of i are joined before its own links are overwritten. With nr = 3 and the chain
  // 0, 1, 2, moving region 2 sets list[1].next to 3 and list[3].prev to 1, then puts 2 between
  // head entry 3 and region 0, giving 2, 0, 1.
  list[list[i].prev].next = list[i].next;
  list[list[i].next].prev = list[i].prev;
  list[i].prev = static_cast<uint8_t>(nr);
  list[i].next = list[nr].next;
  list[list[nr].next].prev = static_cast<uint8_t>(i);
  list[nr].next = static_cast<uint8_t>(i);
}

// One chain through every region, all of age 0.
void reset_regions(dri_texture_heap *heap) {
  dri_tex_region *list = heap->global_regions;
  const unsigned nr = heap->nrRegions;
  // Entry nr is the list head, so the loop includes it: for nr = 4, entry 0 gets prev 4 and entry
  // 4 gets next 0, which closes the ring.
  for (unsigned i = 0; i <= nr; i++) {
    list[i].prev = static_cast<uint8_t>(i == 0 ? nr : i - 1);
    list[i].next = static_cast<uint8_t>(i == nr ? 0 : i + 1);
    list[i].in_use = 0;
    list[i].age = 0;
  }
  *heap->global_age = 0;
}

// Evicts every object whose block overlaps [start, end).
void evict_range(dri_texture_heap *heap, int64_t start, int64_t end) {
  for (dri_texture_object *t = heap->texture_objects.next, *next; t != &heap->texture_objects; t = next) {
    next = t->next;
    // A block may start in an earlier region and reach into this one, so both ends are compared. A
    // 100-byte block at 0 does not touch a range starting at 100, since 0 + 100 > 100 is false.
    if (t->memBlock && t->memBlock->ofs < end && t->memBlock->ofs + int64_t{t->memBlock->size} > start)
      evict(t);
  }
}

void add_placeholder(dri_texture_heap *heap, unsigned region) {
  const int64_t ofs = int64_t{region} << heap->logGranularity;
  const int64_t size = std::min<int64_t>(int64_t{1} << heap->logGranularity, int64_t{heap->size} - ofs);
  // The zeroing matters: a null tObj marks a placeholder, and bound 0 lets driAllocateTexture
  // evict it. The record is at least as large as the driver's own type.
  auto *t =
      static_cast<dri_texture_object *>(calloc(1, std::max(heap->texture_object_size, sizeof(dri_texture_object))));
  gl_heap_block *block =
      t ? mmAllocMem(heap->memory_heap, static_cast<int32_t>(size), 0, static_cast<int32_t>(ofs)) : nullptr;
  // The allocator may answer with a block at another offset. That would guard the wrong range, so
  // it is given back and counted as a failure.
  if (block && block->ofs != ofs) {
    _vorn_heap_free(block);
    block = nullptr;
  }
  if (!block) {
    fprintf(stderr, "Couldn't alloc placeholder: heap %u sz %x ofs %x\n", heap->heapId, static_cast<unsigned>(size),
            static_cast<unsigned>(ofs));
    free(t);
    return;
  }
  block->reserved = 1;
  t->memBlock = block;
  t->heap = heap;
  t->totalSize = static_cast<uint32_t>(size);
  // driCheckHeapAges visits the newest region first, so adding at the tail leaves the oldest
  // region's placeholder last, where driAllocateTexture starts looking for victims.
  insert_at_tail(&heap->texture_objects, t);
}

// Estimates a whole mipmap chain as 4/3 of its base level, rounded up. A 4 x 4 2D texture
// (size_log 2) gives (4 * 16 + 2) / 3 = 22, though its levels sum to 21; a 4 x 4 x 4 one gives 86
// against 73. The estimate thus errs on the large side.
uint64_t chain_texels(int size_log, unsigned dims, unsigned faces) {
  if (size_log < 0)
    return 0;
  return (4 * faces * (uint64_t{1} << (static_cast<unsigned>(size_log) * dims)) + 2) / 3;
}

// The largest size log (up to max_log) whose chain fits in `budget` bytes.
int largest_fitting(int max_log, unsigned dims, unsigned faces, uint64_t bytes_per_texel, uint64_t copies,
                    uint64_t budget) {
  int s = max_log;
  // Ends at -1 when even log 0 is too large; a negative max_log comes back unchanged. With 4 bytes
  // per texel, one copy and a budget of 1048576, log 9 needs 349526 * 4 = 1398104 bytes and is
  // rejected, while log 8 needs 349528 and fits.
  while (s >= 0 && chain_texels(s, dims, faces) * bytes_per_texel * copies > budget)
    s--;
  return s;
}

// A level offset from an application's LOD, rounded; out-of-range values
// are clamped before the conversion.
int lod_levels(float lod) {
  // NaN alone differs from itself. std::clamp would let it through, and converting it to int is
  // undefined.
  if (lod != lod)
    return 0;
  return static_cast<int>(std::clamp(lod, -1000.0f, 1000.0f) + 0.5f);
}

}  // namespace

void driInitTextureObjectList(dri_texture_object *head) { head->next = head->prev = head; }

dri_texture_heap *driTexHeapCreate(unsigned heap_id, void *context, unsigned size, unsigned alignment_shift,
                                   unsigned nr_regions, dri_tex_region *global_regions, unsigned *global_age,
                                   dri_texture_object *swapped_objects, size_t texture_object_size,
                                   dri_destroy_texture_object_fn destroy_texture_object) {
  // The region list is indexed by bytes: at most 255 regions and its head.
  if (size == 0 || nr_regions == 0 || nr_regions > 255 || alignment_shift > 31 || size > INT32_MAX)
    return nullptr;
  auto *heap = static_cast<dri_texture_heap *>(calloc(1, sizeof(dri_texture_heap)));
  if (!heap)
    return nullptr;
  unsigned l = alignment_shift;
  // Doubles the region size until nr_regions regions cover the heap. For size 1000000, shift 12
  // and 64 regions, 999999 >> 12 is 244, >> 13 is 122 and >> 14 is 61, so l becomes 14. At l = 31
  // the quotient is 0, so the loop goes no further.
  while (((size - 1) >> l) >= nr_regions)
    l++;
  heap->heapId = heap_id;
  heap->driverContext = context;
  heap->logGranularity = l;
  // Drops the partial region at the end: in the example above, 1000000 becomes 61 * 16384 =
  // 999424.
  heap->size = l >= 32 ? 0 : size & ~((1u << l) - 1);
  heap->nrRegions = nr_regions;
  heap->global_regions = global_regions;
  heap->global_age = global_age;
  heap->local_age = global_age ? *global_age : 0;
  heap->memory_heap = _vorn_heap_create(0, static_cast<int32_t>(heap->size));
  if (!heap->memory_heap) {
    free(heap);
    return nullptr;
  }
  driInitTextureObjectList(&heap->texture_objects);
  heap->swapped_objects = swapped_objects;
  heap->texture_object_size = texture_object_size;
  heap->destroy_texture_object = destroy_texture_object;
  heap->texture_swaps = &dummy_swap_counter;
  heap->weight = heap->size;
  return heap;
}

// Objects go before the memory heap because their blocks are given back to it. The loops end
// because each destroyed object unlinks itself. The swapped list is emptied whichever heap its
// objects came from; its head stays with the caller.
void driTexHeapDestroy(dri_texture_heap *heap) {
  if (!heap)
    return;
  while (!list_empty(&heap->texture_objects))
    driDestroyTextureObject(heap->texture_objects.next);
  if (heap->swapped_objects)
    while (!list_empty(heap->swapped_objects))
      driDestroyTextureObject(heap->swapped_objects->next);
  _vorn_heap_destroy(heap->memory_heap);
  free(heap);
}

void driTexHeapSetSwapCounter(dri_texture_heap *heap, unsigned *counter) {
  heap->texture_swaps = counter ? counter : &dummy_swap_counter;
}

// Needs t->totalSize set. Free space, tried in array order, is preferred to evicting unbound
// objects. Returns the chosen heap's heapId, not its array index, or -1; objects evicted before a
// failure stay evicted.
int driAllocateTexture(dri_texture_heap *const *heaps, unsigned nr_heaps, dri_texture_object *t) {
  // Already resident: a second block would leak the first.
  if (t->memBlock && t->heap)
    return static_cast<int>(t->heap->heapId);
  for (unsigned id = 0; id < nr_heaps; id++)
    if (heaps[id] && try_allocate(heaps[id], t))
      return static_cast<int>(heaps[id]->heapId);

  // Evict, from the heaps that have most owed eviction so far.
  assert(nr_heaps < 6 && "nr_heaps < 6");
  dri_texture_heap *order[5];
  unsigned count = 0;
  for (unsigned id = 0; id < nr_heaps && count < 5; id++) {
    dri_texture_heap *heap = heaps[id];
    if (heap && t->totalSize <= heap->size) {
      // A heap earns its weight in each eviction round and pays for the bytes it evicts and takes
      // in, so heaps that have done little for their size sort first.
      heap->duty += heap->weight;
      order[count++] = heap;
    }
  }
  std::stable_sort(order, order + count,
                   [](const dri_texture_heap *a, const dri_texture_heap *b) { return a->duty > b->duty; });
  dri_texture_heap *chosen = nullptr;
  for (unsigned i = 0; i < count && !chosen; i++) {
    dri_texture_heap *heap = order[i];
    dri_texture_object *cursor = heap->texture_objects.prev;
    // Allocation is retried after each eviction, so the loop stops as soon as a large enough hole
    // exists. If the cursor reaches the list head, no unbound object is left and the next heap is
    // tried.
    while (!try_allocate(heap, t)) {
      while (cursor != &heap->texture_objects && cursor->bound)
        cursor = cursor->prev;
      if (cursor == &heap->texture_objects)
        break;
      dri_texture_object *victim = cursor;
      // Advanced before the eviction, which unlinks the victim or frees it.
      cursor = cursor->prev;
      heap->duty -= victim->totalSize;
      evict(victim);
    }
    if (t->memBlock) {
      chosen = heap;
      heap->duty -= t->totalSize;
    }
  }
  // A heap that did more than its share passes the excess to the others.
  for (unsigned i = 0; i < count; i++) {
    dri_texture_heap *heap = order[i];
    if (heap->duty >= 0)
      continue;
    uint64_t others = 0;
    for (unsigned j = 0; j < count; j++)
      if (j != i)
        others += order[j]->weight;
    if (others == 0)
      continue;
    // Splits the debt by weight: -300 shared by heaps of weight 100 and 200 adds -100 and -200.
    // The cast of `others` keeps the division signed; an unsigned divisor would turn the negative
    // product into a huge number.
    for (unsigned j = 0; j < count; j++)
      if (j != i)
        order[j]->duty += heap->duty * static_cast<int64_t>(order[j]->weight) / static_cast<int64_t>(others);
    heap->duty = 0;
  }
  if (chosen)
    return static_cast<int>(chosen->heapId);
  fprintf(stderr, "[%s:%d] unable to allocate texture\n", "driAllocateTexture", 631);
  return -1;
}

void driTouchTextureObject(dri_texture_object *t) {
  dri_texture_heap *heap = t->heap;
  if (!heap)
    return;
  insert_at_head(&heap->texture_objects, t);
  if (!heap->global_regions || !heap->global_age || !t->memBlock)
    return;
  // Copying the new age to local_age keeps driCheckHeapAges from taking this use for another
  // client's. It also skips changes not yet looked at, so driCheckHeapAges has to run earlier.
  const unsigned age = ++*heap->global_age;
  heap->local_age = age;
  const unsigned shift = heap->logGranularity;
  const unsigned first = static_cast<unsigned>(t->memBlock->ofs) >> shift;
  // Finds the region of the last byte. With shift 14, a block of 40000 bytes at 16384 ends at byte
  // 56383 and covers regions 1 to 3. Without the -1, a block ending on a border would claim the
  // next region too.
  const unsigned last = static_cast<unsigned>(t->memBlock->ofs + t->memBlock->size - 1) >> shift;
  for (unsigned i = first; i <= last && i < heap->nrRegions; i++) {
    heap->global_regions[i].age = age;
    heap->global_regions[i].in_use = 1;
    region_to_head(heap->global_regions, heap->nrRegions, i);
  }
}

void driSwapOutTextureObject(dri_texture_object *t) {
  dri_texture_heap *heap = t->heap;
  if (t->memBlock) {
    release_block(t);
    if (heap)
      ++*heap->texture_swaps;
  }
  if (heap && heap->swapped_objects)
    insert_at_tail(heap->swapped_objects, t);
  // Cleared after the heap's counter and swapped list have been used. The card's copy is gone, so
  // the images are marked for a new upload.
  t->heap = nullptr;
  for (uint32_t &dirty : t->dirty_images)
    dirty = ~0u;
}

// Frees t itself. The driver's callback sees memBlock already null, must not free t, and is
// skipped for a swapped-out object, whose heap is null.
void driDestroyTextureObject(dri_texture_object *t) {
  if (!t)
    return;
  release_block(t);
  if (t->heap && t->heap->destroy_texture_object)
    t->heap->destroy_texture_object(t->heap->driverContext, t);
  if (t->tObj) {
    assert(t->tObj->DriverData == t);
    t->tObj->DriverData = nullptr;
  }
  unlink(t);
  free(t);
}

void driCheckHeapAges(dri_texture_heap *heap) {
  if (!heap->global_regions || !heap->global_age || *heap->global_age == heap->local_age)
    return;
  dri_tex_region *list = heap->global_regions;
  const unsigned nr = heap->nrRegions;
  unsigned steps = 0;
  bool corrupt = false;
  for (unsigned i = list[nr].next; i != nr; i = list[i].next) {
    // The links live in shared memory, so an index is tested before it is used. The step count
    // catches a cycle that misses the head, since a sound list has at most nr regions.
    if (i > nr || ++steps > nr) {
      corrupt = true;
      break;
    }
    if (list[i].age <= heap->local_age)
      break;  // the list is newest first
    const int64_t start = int64_t{i} << heap->logGranularity;
    // Comes first because the placeholder needs the region's space free; an older placeholder
    // there is destroyed on the way.
    evict_range(heap, start, start + (int64_t{1} << heap->logGranularity));
    add_placeholder(heap, i);
  }
  if (corrupt) {
    // A broken list cannot tell which regions are still ours, so all objects go.
    while (!list_empty(&heap->texture_objects))
      evict(heap->texture_objects.next);
    reset_regions(heap);
  }
  heap->local_age = *heap->global_age;
}

bool driValidateTextureHeaps(dri_texture_heap *const *heaps, unsigned nr_heaps, const dri_texture_object *swapped) {
  const char *const fn = "driValidateTextureHeaps";
  for (unsigned h = 0; h < nr_heaps; h++) {
    dri_texture_heap *heap = heaps[h];
    unsigned textures = 0;
    for (const dri_texture_object *t = heap->texture_objects.next; t != &heap->texture_objects; t = t->next) {
      textures++;
      if (!t->memBlock || _vorn_heap_find_block(heap->memory_heap, t->memBlock->ofs) != t->memBlock) {
        fprintf(stderr, "%s memory block for texture object @ %p not found in heap #%d\n", fn,
                static_cast<const void *>(t), static_cast<int>(heap->heapId));
        return false;
      }
      if (static_cast<uint32_t>(t->memBlock->size) < t->totalSize) {
        fprintf(stderr, "%s: Memory block for texture object @ %p is only %u bytes, but %u are required\n", fn,
                static_cast<const void *>(t), static_cast<unsigned>(t->memBlock->size), t->totalSize);
        return false;
      }
    }
    unsigned in_use = 0;
    int last_end = 0;
    int blocks = 0;
    const gl_heap_block *head = heap->memory_heap;
    for (const gl_heap_block *p = head->next; p != head; p = p->next, blocks++) {
      // Blocks must tile the heap from offset 0, each starting where the one before ended.
      if (p->ofs != last_end) {
        fprintf(stderr, "%s: blocks_in_mempool = %d, last_end = %d, p->ofs = %d\n", fn, blocks, last_end, p->ofs);
        return false;
      }
      last_end = p->ofs + p->size;
      if (p->free)
        continue;
      in_use++;
      bool placeholder = false;
      for (const dri_texture_object *t = heap->texture_objects.next; t != &heap->texture_objects; t = t->next)
        placeholder |= t->memBlock == p && !t->tObj;
      if (p->reserved && !placeholder) {
        fprintf(stderr, "%s: Block (%08x,%x), is reserved?!\n", fn, static_cast<unsigned>(p->ofs),
                static_cast<unsigned>(p->size));
        return false;
      }
    }
    // Each listed object has been shown to own a block, so unequal counts mean a block without an
    // object or two objects sharing one.
    if (in_use != textures) {
      fprintf(stderr, "%s: Different number of textures objects (%u) and inuse memory blocks (%u)\n", fn, textures,
              in_use);
      return false;
    }
  }
  if (swapped)
    for (const dri_texture_object *t = swapped->next; t != swapped; t = t->next)
      if (t->memBlock) {
        fprintf(stderr, "%s: Swapped texobj %p has non-NULL memblock %p\n", fn, static_cast<const void *>(t),
                static_cast<const void *>(t->memBlock));
        return false;
      }
  return true;
}

// A negative log for 3D, cube or rectangle textures leaves that limit untouched. Unlike in
// driAllocateTexture, the heap pointers must not be null.
void driMaxTextureLevels(gl_constants *limits, dri_texture_heap *const *heaps, unsigned nr_heaps,
                         unsigned max_bytes_per_texel, int max_2d_log, int max_3d_log, int max_cube_log,
                         int max_rect_log, unsigned max_units, bool all_textures_one_heap, int mode) {
  uint64_t largest = 0, total = 0;
  for (unsigned i = 0; i < nr_heaps; i++) {
    largest = std::max<uint64_t>(largest, heaps[i]->size);
    total += heaps[i]->size;
  }
  const uint64_t budget = all_textures_one_heap ? largest : total;
  const uint64_t copies = mode == 1 ? 1 : std::max(max_units, 1u);
  const int s2d = largest_fitting(max_2d_log, 2, 1, max_bytes_per_texel, copies, budget);
  const int s3d = largest_fitting(max_3d_log, 3, 1, max_bytes_per_texel, copies, budget);
  const int scube = largest_fitting(max_cube_log, 2, 6, max_bytes_per_texel, copies, budget);
  const int srect = largest_fitting(max_rect_log, 2, 1, max_bytes_per_texel, copies, budget);
  // Every driver can hold at least a 1 x 1 texture of each kind.
  assert(s2d >= 0 && (max_3d_log < 0 || s3d >= 0) && (max_cube_log < 0 || scube >= 0));
  // Levels are counted from log 0: a largest size of 256, log 8, has 9 levels.
  limits->MaxTextureLevels = static_cast<uint32_t>(s2d + 1);
  if (max_3d_log >= 0)
    limits->Max3DTextureLevels = static_cast<uint32_t>(s3d + 1);
  if (max_cube_log >= 0)
    limits->MaxCubeTextureLevels = static_cast<uint32_t>(scube + 1);
  if (max_rect_log >= 0 && srect >= 0)
    limits->MaxTextureRectSize = 1u << srect;
}

void driSwapOutDefaultTextures(gl_context *ctx, dri_texture_object *swapped, unsigned target_mask) {
  static const struct {
    unsigned bit, index;
  } targets[] = {{0x1, TEXTURE_1D_INDEX},
                 {0x2, TEXTURE_2D_INDEX},
                 {0x4, TEXTURE_3D_INDEX},
                 {0x8, TEXTURE_CUBE_INDEX},
                 {0x10, TEXTURE_RECT_INDEX}};
  for (unsigned unit = 0; unit < ctx->Const.MaxTextureUnits; unit++) {
    for (const auto &target : targets) {
      if (!(target_mask & target.bit))
        continue;
      gl_texture_record *tex = ctx->Shared->DefaultTex[target.index];
      auto *t = tex ? static_cast<dri_texture_object *>(tex->DriverData) : nullptr;
      if (!t)
        continue;
      // A resident object is swapped out through its own heap; one without a heap just moves to
      // the tail of `swapped`.
      if (t->memBlock || t->heap)
        driSwapOutTextureObject(t);
      else
        insert_at_tail(swapped, t);
    }
  }
}

void driTextureLevelRange(dri_texture_object *t) {
  const gl_texture_record *tex = t->tObj;
  t->firstLevel = t->lastLevel = 0;
  if (!tex)
    return;
  switch (tex->Target) {
  case GL_TEXTURE_1D:
  case GL_TEXTURE_2D:
  case GL_TEXTURE_3D:
  case GL_TEXTURE_CUBE_MAP: break;
  default: return;
  }
  const int base = tex->LevelBase;
  if (tex->MinifyFilter == GL_NEAREST || tex->MinifyFilter == GL_LINEAR) {
    t->firstLevel = t->lastLevel = static_cast<uint32_t>(std::max(base, 0));
    return;
  }
  const gl_tex_image_record *base_image =
      base >= 0 && base < static_cast<int>(MAX_TEXTURE_LEVELS) ? tex->Image[0][base] : nullptr;
  // Without a base image the range shrinks to the base level. With base 1, MaxLog2 5, LodMin 0.4,
  // LodMax 1000 and LevelMax 4, top is 6, first is 1, and last goes from 1001 to 6 and then to 4.
  const int top = base + (base_image ? base_image->MaxLog2 : 0);
  int first = base + lod_levels(tex->LodMin);
  first = std::clamp(first, base, top);
  int last = base + lod_levels(tex->LodMax);
  last = std::clamp(last, base, top);
  last = std::min(last, tex->LevelMax);
  // LevelMax may lie below first; raising last keeps the range from being inverted.
  last = std::max(last, first);
  t->firstLevel = static_cast<uint32_t>(std::max(first, 0));
  t->lastLevel = static_cast<uint32_t>(std::max(last, 0));
}

// False for a swapped-out texture as well as for one without a driver record.
bool driTextureHasBlock(gl_context *, const gl_texture_record *tex) {
  const auto *t = static_cast<const dri_texture_object *>(tex->DriverData);
  return t && t->memBlock;
}

// The initialiser is positional, so its order must match the fields of dri_texture_formats.
dri_texture_formats driPickTextureFormats() {
  return {VORN_FORMAT_RGBA8888, VORN_FORMAT_ARGB8888, VORN_FORMAT_RGB565,
          VORN_FORMAT_ARGB4444, VORN_FORMAT_ARGB1555, VORN_FORMAT_AL88};
}

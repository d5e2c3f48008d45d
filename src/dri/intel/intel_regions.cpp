/*
 * Keeps reference-counted surfaces over GEM buffers and fills them through CPU mappings or blits.
 * Creation and import by kernel name both end in intel_region_alloc_internal, which hands out a
 * region with one reference. A region can borrow a pixel buffer's storage; the write and map paths
 * here end the borrowing first, copying the content when part of it must survive. Two locks divide
 * the shared state: one covers the name tables and final releases, the other the map count and
 * pointer. Ending a borrowing replaces region->bo, so a bo pointer fetched earlier must be fetched
 * again.
 */
#include "dri/intel/intel_regions.h"

#include <intel_bufmgr.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_screen.h"
#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_context.h"
#include "main/hash.h"

namespace {

// Serialises the named-region tables with the last release of a region:
// a region found by name always has a reference left to take, one kernel
// name never gets two regions, and a name is exported once.
std::mutex named_regions_mutex;
// A window's regions are mapped and unmapped by every context drawing into
// it, from their own threads.
std::mutex region_map_mutex;

// The arguments are evaluated only when region debugging is on, so they must have no side effects.
#define DBG(...)                    \
  do {                              \
    if (INTEL_DEBUG & DEBUG_REGION) \
      std::printf(__VA_ARGS__);     \
  } while (0)

// Unlinks the borrowed pixel-buffer object from both sides; the caller
// decides what becomes of the region's storage.
void unlink_pbo(intel_region_record *region) {
  // The buffer object's link goes first, because region->pbo is the way to reach it.
  region->pbo->region = nullptr;
  region->pbo = nullptr;
}

// A write of the rectangle into a region that borrows a buffer: a partial
// write keeps the other content, a whole write needs none of it.
void break_share_for_write(intel_context_record *intel, intel_region_record *region, uint32_t x, uint32_t y,
                           uint32_t width, uint32_t height) {
  if (!region->pbo)
    return;
  // Whole means the full pitch, not the width: with pitch 1024 and width 1000, a 1000-pixel-wide
  // write counts as partial and the old content is copied.
  if (x != 0 || y != 0 || width != region->pitch || height != region->height)
    intel_region_cow(intel, region);
  else
    intel_region_release_pbo(intel, region);
}

}  // namespace

intel_region_record *intel_region_alloc_internal(intel_screen_record *screen, uint32_t cpp, uint32_t width,
                                                 uint32_t height, uint32_t pitch, uint32_t tiling, drm_intel_bo *bo) {
  if (!bo) {
    DBG("%s <-- NULL\n", __func__);
    return nullptr;
  }
  // Zero fill gives the region its starting state: unmapped, no borrowed buffer, no kernel name
  // and draw offsets of 0.
  auto *region = static_cast<intel_region_record *>(std::calloc(1, sizeof(intel_region_record)));
  if (!region) {
    // The caller's reference was handed over with the call, so it is dropped on failure too;
    // callers must not drop it again.
    drm_intel_bo_unreference(bo);
    DBG("%s <-- NULL\n", __func__);
    return nullptr;
  }
  region->bo = bo;
  region->refcount = 1;
  region->cpp = cpp;
  region->width = width;
  region->height = height;
  region->pitch = pitch;
  region->tiling = tiling;
  region->screen = screen;
  DBG("%s <-- %p\n", __func__, static_cast<void *>(region));
  return region;
}

intel_region_record *intel_region_create(intel_screen_record *screen, uint32_t tiling, uint32_t cpp, uint32_t width,
                                         uint32_t height, bool for_render) {
  unsigned long pitch = 0;
  // Tiling and pitch are written back by the allocator, so both are read only after this call.
  drm_intel_bo *bo =
      drm_intel_bo_alloc_tiled(screen->bufmgr, "region", static_cast<int>(width), static_cast<int>(height),
                               static_cast<int>(cpp), &tiling, &pitch, for_render ? BO_ALLOC_FOR_RENDER : 0);
  // The allocator's pitch is in bytes and the region's in pixels: 4096 bytes at cpp 4 become 1024.
  // A failed allocation leaves bo null, which the callee turns into a null region.
  return intel_region_alloc_internal(screen, cpp, width, height, static_cast<uint32_t>(pitch / cpp), tiling, bo);
}

intel_region_record *intel_region_from_name(intel_screen_record *screen, uint32_t cpp, uint32_t width, uint32_t height,
                                            uint32_t pitch, uint32_t name, const char *debug_name) {
  // Held from lookup to insert, so two threads importing the same name cannot both miss and create
  // two regions.
  std::lock_guard<std::mutex> lock(named_regions_mutex);
  if (auto *known = static_cast<intel_region_record *>(_vorn_HashLookup(screen->named_regions, name))) {
    if (known->width != width || known->height != height || known->cpp != cpp || known->pitch != pitch) {
      std::fprintf(stderr, "Region for name %d already exists but is not compatible\n", name);
      return nullptr;
    }
    intel_region_record *region = nullptr;
    intel_region_reference(&region, known);
    return region;
  }
  drm_intel_bo *bo = drm_intel_bo_gem_create_from_name(screen->bufmgr, debug_name, name);
  if (!bo)
    return nullptr;
  uint32_t tiling = 0, swizzle = 0;
  // The tiling comes from the kernel, since the caller passes only the geometry. A non-zero result
  // is a negative errno, hence the sign change for strerror.
  if (const int ret = drm_intel_bo_get_tiling(bo, &tiling, &swizzle)) {
    std::fprintf(stderr, "Couldn't get tiling of buffer %d (%s): %s\n", name, debug_name, std::strerror(-ret));
    drm_intel_bo_unreference(bo);
    return nullptr;
  }
  intel_region_record *region = intel_region_alloc_internal(screen, cpp, width, height, pitch, tiling, bo);
  if (!region)
    return nullptr;
  region->name = name;
  _vorn_HashInsert(screen->named_regions, name, region);
  return region;
}

bool intel_region_export_name(intel_region_record *region, uint32_t *name) {
  std::lock_guard<std::mutex> lock(named_regions_mutex);
  if (!region->name) {
    if (drm_intel_bo_flink(region->bo, &region->name))
      return false;
    // Entering the region in the table makes a later import of this name on the same screen find
    // it instead of wrapping the buffer a second time.
    _vorn_HashInsert(region->screen->named_regions, region->name, region);
  }
  *name = region->name;
  return true;
}

void intel_region_reference(intel_region_record **dst, intel_region_record *src) {
  if (!src)
    return;
  // Overwriting a held pointer would lose its reference, so the caller releases the old region
  // first.
  assert(*dst == nullptr);
  DBG("%s %p %d\n", __func__, static_cast<void *>(src), src->refcount.load());
  // Relaxed order is enough for taking a reference: the caller already holds one or, in
  // intel_region_from_name, the lock that keeps the count above zero.
  src->refcount.fetch_add(1, std::memory_order_relaxed);
  *dst = src;
}

void intel_region_release(intel_region_record **region_ptr) {
  intel_region_record *region = *region_ptr;
  if (!region) {
    DBG("%s NULL\n", __func__);
    return;
  }
  *region_ptr = nullptr;
  DBG("%s %p %d\n", __func__, static_cast<void *>(region), region->refcount.load() - 1);
  // Any release but the last is a plain decrement. The count reaches zero
  // only under the named-region lock, so a region the tables still show is
  // never freed under a thread that has just found it.
  int32_t count = region->refcount.load(std::memory_order_relaxed);
  assert(count > 0);
  // A failed exchange reloads count, so the loop ends either with a reference dropped or with
  // count at 1, which goes on to the locked path.
  while (count > 1)
    if (region->refcount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
      return;
  {
    std::lock_guard<std::mutex> lock(named_regions_mutex);
    // An import may have taken a reference while this thread waited for the lock: the count went
    // from 1 to 2, fetch_sub returns 2, and the region lives on with 1.
    if (region->refcount.fetch_sub(1, std::memory_order_acq_rel) != 1)
      return;
    if (region->name)
      _vorn_HashRemove(region->screen->named_regions, region->name);
  }
  assert(region->map_refcount == 0);
  // The pixel buffer may outlive the region, so its back pointer must not be left dangling.
  if (region->pbo)
    unlink_pbo(region);
  drm_intel_bo_unreference(region->bo);
  std::free(region);
}

GLubyte *intel_region_map(intel_context_record *intel, intel_region_record *region) {
  // Commands still in the batch are unknown to the kernel, so a map could not wait for them until
  // they are submitted.
  intel_flush_batch_here(intel);
  std::lock_guard<std::mutex> lock(region_map_mutex);
  // Only the first of nested maps touches the buffer; later ones return the same pointer and just
  // raise the count.
  if (region->map_refcount++ == 0) {
    // The copy comes before the mapping because it replaces region->bo, and CPU writes must not
    // land in the borrowed buffer.
    if (region->pbo)
      intel_region_cow(intel, region);
    // A tiled buffer is mapped through the GTT, where fences present it as linear rows, so callers
    // can address it by pitch.
    if (region->tiling != INTEL_TILING_NONE)
      drm_intel_gem_bo_map_gtt(region->bo);
    else
      drm_intel_bo_map(region->bo, true);
    region->map = region->bo->virt;
  }
  return static_cast<GLubyte *>(region->map);
}

void intel_region_unmap(intel_context_record *, intel_region_record *region) {
  std::lock_guard<std::mutex> lock(region_map_mutex);
  assert(region->map_refcount > 0);
  if (--region->map_refcount > 0)
    return;
  // The choice repeats the one made at map time, so tiling must not change while the region is
  // mapped.
  if (region->tiling != INTEL_TILING_NONE)
    drm_intel_gem_bo_unmap_gtt(region->bo);
  else
    drm_intel_bo_unmap(region->bo);
  region->map = nullptr;
}

void intel_region_data(intel_context_record *intel, intel_region_record *dst, uint32_t dst_offset, uint32_t dst_x,
                       uint32_t dst_y, const void *src, uint32_t src_pitch, uint32_t src_x, uint32_t src_y,
                       uint32_t width, uint32_t height) {
  DBG("%s\n", __func__);
  if (!intel)
    return;
  // Done before mapping so that a whole write skips the copy: the borrowing is then already over,
  // and intel_region_map finds nothing to preserve.
  break_share_for_write(intel, dst, dst_x, dst_y, width, height);
  intel_update_drawables_before_render(intel);
  GLubyte *map = intel_region_map(intel, dst);
  if (map)
    intel_copy_rect_cpu(map + dst_offset, dst->cpp, dst->pitch, dst_x, dst_y, width, height, src, src_pitch, src_x,
                        src_y);
  // Needed even when the map is null, because intel_region_map raised the count anyway.
  intel_region_unmap(intel, dst);
}

// Returns false when no blit was emitted, leaving the caller to choose another way. Both regions
// are taken to have the destination's cpp, the one value passed to the blitter.
bool intel_region_copy(intel_context_record *intel, intel_region_record *dst, uint32_t dst_offset, uint32_t dst_x,
                       uint32_t dst_y, intel_region_record *src, uint32_t src_offset, uint32_t src_x, uint32_t src_y,
                       uint32_t width, uint32_t height, bool flip, GLenum logic_op) {
  DBG("%s\n", __func__);
  if (!intel)
    return false;
  // This precedes the range check, so the borrowing has ended even when the copy is then refused.
  break_share_for_write(intel, dst, dst_x, dst_y, width, height);
  // The blitter's coordinates are 16-bit: larger ones take another path.
  if (std::max({src_x, src_y, dst_x, dst_y, width, height}) > uint32_t{INT16_MAX})
    return false;
  // The cast to int comes before the minus sign, since negating the unsigned pitch would wrap to a
  // huge value.
  const int src_pitch = flip ? -static_cast<int>(src->pitch) : static_cast<int>(src->pitch);
  return intelEmitCopyBlit(
      intel, dst->cpp, src_pitch, src->bo, src_offset, src->tiling, static_cast<int32_t>(dst->pitch), dst->bo,
      dst_offset, dst->tiling, static_cast<int16_t>(src_x), static_cast<int16_t>(src_y), static_cast<int16_t>(dst_x),
      static_cast<int16_t>(dst_y), static_cast<int16_t>(width), static_cast<int16_t>(height), logic_op);
}

void intel_region_attach_pbo(intel_context_record *intel, intel_region_record *region,
                             intel_buffer_object_record *pbo) {
  if (region->pbo == pbo)
    return;
  DBG("%s %p %p\n", __func__, static_cast<void *>(region), static_cast<void *>(pbo));
  // A buffer lent to one region at a time: the previous borrower keeps
  // what it shows by taking its own copy.
  if (pbo->region)
    intel_region_cow(intel, pbo->region);
  // Fetched before the region is changed, so a failure here costs it neither its storage nor its
  // current borrowing.
  drm_intel_bo *bo = intel_bufferobj_get_bo(intel, pbo, INTEL_READ);
  if (!bo)
    return;  // the region stays as it was
  if (region->pbo)
    unlink_pbo(region);
  // The region's old storage is given up and its content lost; the new reference is the region's
  // own, dropped later by a release.
  drm_intel_bo_unreference(region->bo);
  drm_intel_bo_reference(bo);
  region->bo = bo;
  region->pbo = pbo;
  pbo->region = region;
  // The borrowed buffer is read as linear rows, whatever tiling the old storage had.
  region->tiling = INTEL_TILING_NONE;
}

void intel_region_release_pbo(intel_context_record *, intel_region_record *region) {
  DBG("%s %p\n", __func__, static_cast<void *>(region));
  assert(region->bo == region->pbo->buffer);
  unlink_pbo(region);
  // Drops just the region's reference; the pixel buffer's own buffer field is untouched.
  drm_intel_bo_unreference(region->bo);
  // The size is widened before multiplying and covers whole rows: pitch 1024, cpp 4 and height 768
  // give 3145728 bytes. The storage is linear, matching the tiling set when the buffer was
  // attached.
  region->bo = drm_intel_bo_alloc(region->screen->bufmgr, "region",
                                  static_cast<unsigned long>(region->pitch) * region->cpp * region->height, 64);
}

void intel_region_cow(intel_context_record *intel, intel_region_record *region) {
  assert(region->pbo);
  drm_intel_bo *shared = region->bo;
  drm_intel_bo_reference(shared);  // the copy's source outlives the release
  intel_region_release_pbo(intel, region);
  DBG("%s %p (%d bytes)\n", __func__, static_cast<void *>(region), static_cast<int>(shared->size));
  intel_update_drawables_before_render(intel);
  // If the new allocation failed there is nowhere to copy to, and region->bo stays null.
  if (region->bo) {
    const auto pitch = static_cast<int32_t>(region->pitch);
    // A surface the blitter cannot reach is copied by the CPU.
    const bool blitted =
        region->pitch <= uint32_t{INT16_MAX} && region->height <= uint32_t{INT16_MAX} &&
        intelEmitCopyBlit(intel, region->cpp, pitch, shared, 0, region->tiling, pitch, region->bo, 0, region->tiling, 0,
                          0, 0, 0, static_cast<int16_t>(pitch), static_cast<int16_t>(region->height), GL_COPY);
    // Reached when the blit was refused or never tried, as with a pitch of 40000, above the limit
    // of 32767. The source is mapped for reading only.
    if (!blitted && drm_intel_bo_map(shared, 0) == 0) {
      // The two buffers can differ in size, so the copy stops at the smaller one.
      drm_intel_bo_subdata(region->bo, 0, std::min(shared->size, region->bo->size), shared->virt);
      drm_intel_bo_unmap(shared);
    }
  }
  drm_intel_bo_unreference(shared);
}

// A read gets the borrowed buffer itself. The pointer comes without a reference of its own, so it
// is good only while the region keeps that buffer.
drm_intel_bo *intel_region_bo_for_access(intel_context_record *intel, intel_region_record *region, int access) {
  if (region->pbo) {
    if (access == INTEL_WRITE_PART)
      intel_region_cow(intel, region);
    else if (access == INTEL_WRITE_FULL)
      intel_region_release_pbo(intel, region);
  }
  return region->bo;
}

void intel_copy_rect_cpu(void *dst, uint32_t cpp, uint32_t dst_pitch, uint32_t dst_x, uint32_t dst_y, uint32_t width,
                         uint32_t height, const void *src, uint32_t src_pitch, uint32_t src_x, uint32_t src_y) {
  const size_t row = size_t(width) * cpp, dst_stride = size_t(dst_pitch) * cpp, src_stride = size_t(src_pitch) * cpp;
  // With cpp 4, pitch 256, x 10 and y 2 the start is 2 * 1024 + 40 = 2088 bytes in.
  auto *d = static_cast<uint8_t *>(dst) + dst_y * dst_stride + size_t(dst_x) * cpp;
  const auto *s = static_cast<const uint8_t *>(src) + src_y * src_stride + size_t(src_x) * cpp;
  // When a row fills both strides there are no gaps to skip, so one copy does it: width 256 at cpp
  // 4 against two pitches of 256. Otherwise, the bytes between rows must stay untouched.
  if (row == dst_stride && row == src_stride) {
    std::memcpy(d, s, row * height);
    return;
  }
  for (uint32_t i = 0; i < height; i++, d += dst_stride, s += src_stride)
    std::memcpy(d, s, row);
}

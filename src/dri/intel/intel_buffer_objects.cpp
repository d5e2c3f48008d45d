// GL buffer objects in GEM memory. Each write, read and mapping either
// touches the bo directly, flushes the pending batch first, or (for busy
// bos) stages through a temporary bo or plain memory and a GPU blit, so the
// CPU does not wait for the GPU.
#include "dri/intel/intel_buffer_objects.h"

#include <libdrm/i915_drm.h>

#include <cstdlib>
#include <cstring>

#include "dri/intel/intel_bufferobj_calls.h"
#include "main/dd.h"
#include "main/mtypes.h"

namespace {

// Implements the storage behind GL buffer objects: a record holds at most one GEM bo as its data
// store, and a texture region may share that bo until a write or a mapping detaches it. Writes go
// straight to the bo, follow a batch flush, or pass through a staging bo and a blit, depending on
// the hardware generation and on whether the GPU still uses the bo. Range maps may hand out
// staging memory whose bytes reach the bo only at flush or unmap. Batch, blit and region work goes
// through the intel_bufferobj_calls table.
constexpr const char *kSourceFile = "intel_buffer_objects";
constexpr uint32_t kRenderbufferClassTag = 0x12345678;

// An Intel context begins with its GL context.
gl_context *gl_of(intel_context_record *intel) { return reinterpret_cast<gl_context *>(intel); }
intel_context_record *intel_of(gl_context *ctx) { return reinterpret_cast<intel_context_record *>(ctx); }

// The caller owns the one reference returned. Null means no buffer manager or a failed allocation,
// so each result has to be tested.
drm_intel_bo *alloc_bo(gl_context *ctx, const char *name, uint64_t size) {
  drm_intel_bufmgr *bufmgr = intel_bufferobj_calls.bufmgr(ctx);
  return bufmgr ? drm_intel_bo_alloc(bufmgr, name, size, 64) : nullptr;
}

// Takes the pointer by reference and nulls it, so dropping the same field twice is harmless.
void drop_bo(drm_intel_bo *&bo) {
  if (bo)
    drm_intel_bo_unreference(bo);
  bo = nullptr;
}

// Finds use by commands still collecting in the unsubmitted batch. The kernel does not know of
// those yet, so is_busy cannot report them, and code that wants to avoid a stall has to ask both.
bool batch_references(gl_context *ctx, drm_intel_bo *bo) {
  drm_intel_bo *batch = intel_bufferobj_calls.batch_bo(ctx);
  return batch && bo && drm_intel_bo_references(batch, bo);
}

// Submits the batch only if it uses the bo. Any wait that remains happens in the libdrm access
// that follows.
void flush_if_referenced(gl_context *ctx, drm_intel_bo *bo, int line) {
  if (batch_references(ctx, bo))
    intel_bufferobj_calls.flush_batch(ctx, kSourceFile, line);
}

bool is_busy(drm_intel_bo *bo) { return bo && drm_intel_bo_busy(bo); }

bool gen6(gl_context *ctx) { return intel_bufferobj_calls.generation(ctx) >= 6; }

// Writes bytes into dst at offset after the GPU is done with it: the
// direct path when no batch references it any more.
void write_after_flush(gl_context *ctx, drm_intel_bo *dst, uint64_t offset, uint64_t size, const void *data) {
  flush_if_referenced(ctx, dst, __LINE__);
  drm_intel_bo_subdata(dst, offset, size, data);
}

// Writes through a temporary bo and a blit, so that nothing waits; falls
// back to a direct write when no temporary can be had.
void write_staged(gl_context *ctx, const char *name, drm_intel_bo *dst, uint64_t offset, uint64_t size,
                  const void *data) {
  drm_intel_bo *temp = alloc_bo(ctx, name, size);
  // A failed upload into the temporary counts the same as a failed allocation, since blitting from
  // it would copy undefined bytes.
  if (!temp || drm_intel_bo_subdata(temp, 0, size, data) != 0) {
    drop_bo(temp);
    write_after_flush(ctx, dst, offset, size, data);
    return;
  }
  intel_bufferobj_calls.blit_bo_range(ctx, dst, offset, temp, 0, size);
  // libdrm keeps a bo alive while a batch relocation refers to it, so the local reference can go
  // as soon as the blit is emitted.
  drop_bo(temp);
}

// The flag must be the one map_bo stored for this mapping, because the two kinds of mapping have
// separate unmap calls.
void unmap_bo(drm_intel_bo *bo, bool gtt) {
  if (gtt)
    drm_intel_gem_bo_unmap_gtt(bo);
  else
    drm_intel_bo_unmap(bo);
}

// Maps for the CPU when reading, else through the GTT; null on failure.
void *map_bo(drm_intel_bo *bo, bool read, bool write, bool *gtt) {
  *gtt = !read;
  // CPU reads through the GTT are uncached and slow, hence the choice by `read`. GL_READ_WRITE
  // gives a writable CPU mapping, GL_READ_ONLY a read-only one, and GL_WRITE_ONLY a GTT mapping,
  // for which `write` is not consulted.
  const int ret = read ? drm_intel_bo_map(bo, write) : drm_intel_gem_bo_map_gtt(bo);
  return ret == 0 ? bo->virt : nullptr;
}

// libdrm's madvise reports whether the kernel still holds the bo's pages. That one answer picks
// the GL state for both the purgeable and the unpurgeable direction.
GLenum advise(drm_intel_bo *bo, int madv, GLenum retained, GLenum lost) {
  return drm_intel_bo_madvise(bo, madv) ? retained : lost;
}

}  // namespace

// ---- shared with the pixel, texture and vertex paths ----

void intel_bufferobj_release_region(intel_context_record *, intel_buffer_object_record *obj) {
  // The region is detached while the record still holds its bo reference; afterwards the record
  // has neither region nor store.
  if (obj->region)
    intel_bufferobj_calls.region_detach_pbo(obj->region);
  obj->region = nullptr;
  drop_bo(obj->buffer);
}

void intel_bufferobj_cow(intel_context_record *intel, intel_buffer_object_record *obj) {
  if (!obj->region)
    return;
  // Callers take the bo they write or map from obj->buffer after this call, not before it, and
  // test it for null.
  intel_bufferobj_calls.region_cow(gl_of(intel), obj->region);
  obj->region = nullptr;
}

// The mode is compared for equality, not as a bit mask, and matters only while a region is
// attached. INTEL_READ leaves the sharing in place.
drm_intel_bo *intel_bufferobj_get_bo(intel_context_record *intel, intel_buffer_object_record *obj, unsigned mode) {
  gl_context *ctx = gl_of(intel);
  if (obj->region) {
    if (mode == INTEL_WRITE_PART) {
      intel_bufferobj_cow(intel, obj);
    } else if (mode == INTEL_WRITE_FULL) {
      // A full overwrite needs none of the old bytes, so the shared bo is left to the region and a
      // new one is allocated instead of copying.
      intel_bufferobj_release_region(intel, obj);
      obj->buffer = alloc_bo(ctx, "bufferobj", static_cast<uint64_t>(obj->Base.Size));
    }
  }
  // Storage is created on demand at the recorded size. The result can still be null if that
  // allocation fails.
  if (!obj->buffer)
    obj->buffer = alloc_bo(ctx, "bufferobj", static_cast<uint64_t>(obj->Base.Size));
  return obj->buffer;
}

// ---- driver hooks ----

gl_buffer_record *intel_bufferobj_new(gl_context *, GLuint name, GLenum) {
  // Zeroed memory matters: null store, region and staging pointers are what the other functions
  // read as "absent".
  auto *obj = static_cast<intel_buffer_object_record *>(calloc(1, sizeof(intel_buffer_object_record)));
  if (!obj)
    return nullptr;
  _vorn_init_buffer_object_record(&obj->Base, name);
  return &obj->Base;
}

void intel_bufferobj_free(gl_context *ctx, gl_buffer_record *base) {
  intel_buffer_object_record *obj = intel_buffer_object(base);
  // A live mapping is ended first because unmapping may still blit staged bytes into obj->buffer,
  // which the release below drops.
  if (base->Pointer)
    intel_bufferobj_unmap(ctx, 0, base);
  intel_bufferobj_release_region(intel_of(ctx), obj);
  pthread_mutex_destroy(&base->Mutex);
  free(obj);
}

GLboolean intel_bufferobj_data(gl_context *ctx, GLenum, GLsizeiptr size, const GLvoid *data, GLenum usage,
                               gl_buffer_record *base) {
  intel_buffer_object_record *obj = intel_buffer_object(base);
  base->Size = size;
  base->Usage = usage;
  // The store is replaced, never overwritten, so GPU work already using the old bo is undisturbed
  // and no wait is needed. Size zero therefore ends with no bo and still succeeds.
  intel_bufferobj_release_region(intel_of(ctx), obj);
  if (size == 0)
    return GL_TRUE;
  obj->buffer = alloc_bo(ctx, "bufferobj", static_cast<uint64_t>(size));
  // A store that could not be filled is dropped, so it takes the same failure path as one that
  // could not be allocated.
  if (obj->buffer && data && drm_intel_bo_subdata(obj->buffer, 0, static_cast<unsigned long>(size), data) != 0)
    drop_bo(obj->buffer);
  if (!obj->buffer) {
    // No storage: keep the recorded size consistent with it.
    base->Size = 0;
    return GL_FALSE;
  }
  return GL_TRUE;
}

void intel_bufferobj_subdata(gl_context *ctx, GLenum, GLintptr offset, GLsizeiptr size, const GLvoid *data,
                             gl_buffer_record *base) {
  intel_buffer_object_record *obj = intel_buffer_object(base);
  if (size == 0)
    return;
  intel_bufferobj_cow(intel_of(ctx), obj);
  if (!obj->buffer)
    return;
  const auto off = static_cast<uint64_t>(offset);
  const auto count = static_cast<uint64_t>(size);
  // Generation 6 and later flushes and writes directly. Older hardware stages the bytes when the
  // bo is in use, either by submitted work or by the pending batch, and writes directly when it is
  // idle.
  if (gen6(ctx))
    write_after_flush(ctx, obj->buffer, off, count, data);
  else if (is_busy(obj->buffer) || batch_references(ctx, obj->buffer))
    write_staged(ctx, "subdata temp", obj->buffer, off, count, data);
  else
    drm_intel_bo_subdata(obj->buffer, off, count, data);
}

void intel_bufferobj_get_subdata(gl_context *ctx, GLenum, GLintptr offset, GLsizeiptr size, GLvoid *data,
                                 gl_buffer_record *base) {
  intel_buffer_object_record *obj = intel_buffer_object(base);
  // Without a store the caller's memory is left untouched.
  if (!obj->buffer || size == 0)
    return;
  // Writes that are still queued (staged blits) must land first.
  flush_if_referenced(ctx, obj->buffer, __LINE__);
  drm_intel_bo_get_subdata(obj->buffer, static_cast<unsigned long>(offset), static_cast<unsigned long>(size), data);
}

void *intel_bufferobj_map(gl_context *ctx, GLenum, GLenum access, gl_buffer_record *base) {
  intel_buffer_object_record *obj = intel_buffer_object(base);
  flush_if_referenced(ctx, obj->buffer, __LINE__);
  intel_bufferobj_cow(intel_of(ctx), obj);
  base->Pointer = nullptr;
  if (!obj->buffer)
    return nullptr;
  const bool read = access != GL_WRITE_ONLY;
  base->Pointer = map_bo(obj->buffer, read, access != GL_READ_ONLY, &obj->map_is_gtt);
  if (!base->Pointer)
    return nullptr;
  // A whole-buffer map is recorded as the range from 0 to Size, the same fields a range map fills.
  base->Offset = 0;
  base->Length = base->Size;
  return base->Pointer;
}

void *intel_bufferobj_map_range(gl_context *ctx, GLenum, GLintptr offset, GLsizeiptr length, GLbitfield access,
                                gl_buffer_record *base) {
  intel_buffer_object_record *obj = intel_buffer_object(base);
  base->Offset = offset;
  base->Length = length;
  base->AccessFlags = access;
  base->Pointer = nullptr;
  intel_bufferobj_cow(intel_of(ctx), obj);
  const bool unsynchronized = access & GL_MAP_UNSYNCHRONIZED_BIT;
  if (!unsynchronized)
    flush_if_referenced(ctx, obj->buffer, __LINE__);
  if (!obj->buffer)
    return nullptr;

  // Swapping the store lets the caller write at once while the GPU finishes with the old bo. An
  // unsynchronized map skips this, as it has asked for no waiting anyway.
  if ((access & GL_MAP_INVALIDATE_BUFFER_BIT) && !unsynchronized && is_busy(obj->buffer)) {
    // The old contents go; the fresh bo comes first so a failure keeps them.
    if (drm_intel_bo *fresh = alloc_bo(ctx, "bufferobj", static_cast<uint64_t>(base->Size))) {
      drop_bo(obj->buffer);
      obj->buffer = fresh;
    }
  }

  const bool read = access & GL_MAP_READ_BIT;
  const bool write = access & GL_MAP_WRITE_BIT;
  // Only a busy bo is worth staging. With explicit flushing the caller names the bytes that
  // changed, so plain memory will do; otherwise the whole range is blitted at unmap, which needs a
  // bo as its source.
  if ((access & GL_MAP_INVALIDATE_RANGE_BIT) && is_busy(obj->buffer)) {
    if (access & GL_MAP_FLUSH_EXPLICIT_BIT) {
      // At least one byte is requested, so a null result means failure and not an empty range.
      obj->range_copy = static_cast<GLubyte *>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
      if (obj->range_copy) {
        base->Pointer = obj->range_copy;
        return base->Pointer;
      }
    } else if ((obj->range_bo = alloc_bo(ctx, "range map", static_cast<uint64_t>(length)))) {
      base->Pointer = map_bo(obj->range_bo, read, write, &obj->map_is_gtt);
      if (base->Pointer)
        return base->Pointer;
      drop_bo(obj->range_bo);
    }
    // No staging to be had: map the bo itself below.
  }

  // The mapping covers the whole bo, so the offset is added here: a map at offset 256 returns map
  // + 256. Staging pointers above start at the range itself and get no offset.
  auto *map = static_cast<GLubyte *>(map_bo(obj->buffer, read, write, &obj->map_is_gtt));
  base->Pointer = map ? map + offset : nullptr;
  return base->Pointer;
}

void intel_bufferobj_flush_range(gl_context *ctx, GLenum, GLintptr offset, GLsizeiptr length, gl_buffer_record *base) {
  intel_buffer_object_record *obj = intel_buffer_object(base);
  // Without range_copy there is nothing to send: a direct map writes the bo itself, and range_bo
  // is copied whole at unmap.
  if (!obj->range_copy || length == 0)
    return;
  // `offset` counts from the start of the mapped range. With a map at 256, flushing 32 bytes at 16
  // copies range_copy bytes 16 to 47 to bo offset 272.
  write_staged(ctx, "range map flush", obj->buffer, static_cast<uint64_t>(base->Offset + offset),
               static_cast<uint64_t>(length), obj->range_copy + offset);
}

GLboolean intel_bufferobj_unmap(gl_context *ctx, GLenum, gl_buffer_record *base) {
  intel_buffer_object_record *obj = intel_buffer_object(base);
  // Staging is checked before the direct case, since Pointer is set in all three. Nothing is
  // copied for range_copy: bytes that were never flushed explicitly are discarded.
  if (obj->range_copy) {
    intel_bufferobj_calls.emit_cache_flush(ctx);
    free(obj->range_copy);
    obj->range_copy = nullptr;
  } else if (obj->range_bo) {
    unmap_bo(obj->range_bo, obj->map_is_gtt);
    // Offset and Length still describe the mapping here, so they may be cleared only after this
    // blit.
    intel_bufferobj_calls.blit_bo_range(ctx, obj->buffer, static_cast<uint64_t>(base->Offset), obj->range_bo, 0,
                                        static_cast<uint64_t>(base->Length));
    intel_bufferobj_calls.emit_cache_flush(ctx);
    drop_bo(obj->range_bo);
  } else if (obj->buffer && base->Pointer) {
    unmap_bo(obj->buffer, obj->map_is_gtt);
  }
  base->Pointer = nullptr;
  base->Offset = 0;
  base->Length = 0;
  return GL_TRUE;
}

void intel_bufferobj_copy_range(gl_context *ctx, gl_buffer_record *src, gl_buffer_record *dst, GLintptr read_offset,
                                GLintptr write_offset, GLsizeiptr size) {
  if (size == 0)
    return;
  if (!gen6(ctx)) {
    // The destination comes first because fetching it for writing may detach its region; if both
    // are one object, `from` is then read after that change.
    drm_intel_bo *to = intel_bufferobj_get_bo(intel_of(ctx), intel_buffer_object(dst), INTEL_WRITE_PART);
    drm_intel_bo *from = intel_bufferobj_get_bo(intel_of(ctx), intel_buffer_object(src), INTEL_READ);
    if (!to || !from)
      return;
    intel_bufferobj_calls.blit_bo_range(ctx, to, static_cast<uint64_t>(write_offset), from,
                                        static_cast<uint64_t>(read_offset), static_cast<uint64_t>(size));
    intel_bufferobj_calls.emit_cache_flush(ctx);
    return;
  }
  // An object holds one mapping at a time, so a copy within it uses a single read-write map, and
  // memmove keeps overlapping ranges correct.
  if (src == dst) {
    auto *p = static_cast<GLubyte *>(intel_bufferobj_map(ctx, GL_COPY_WRITE_BUFFER, GL_READ_WRITE, dst));
    if (p) {
      memmove(p + write_offset, p + read_offset, static_cast<size_t>(size));
      intel_bufferobj_unmap(ctx, GL_COPY_WRITE_BUFFER, dst);
    }
    return;
  }
  auto *from = static_cast<const GLubyte *>(intel_bufferobj_map(ctx, GL_COPY_READ_BUFFER, GL_READ_ONLY, src));
  auto *to = static_cast<GLubyte *>(intel_bufferobj_map(ctx, GL_COPY_WRITE_BUFFER, GL_WRITE_ONLY, dst));
  if (from && to)
    memcpy(to + write_offset, from + read_offset, static_cast<size_t>(size));
  // Each side is unmapped on its own, so a failure to map one does not leave the other mapped.
  if (from)
    intel_bufferobj_unmap(ctx, GL_COPY_READ_BUFFER, src);
  if (to)
    intel_bufferobj_unmap(ctx, GL_COPY_WRITE_BUFFER, dst);
}

// ---- purgeable objects ----

GLenum intel_bufferobj_purgeable_state(gl_context *ctx, gl_buffer_record *base, GLenum option) {
  intel_buffer_object_record *obj = intel_buffer_object(base);
  drm_intel_bo *bo = obj->buffer;
  if (!bo) {
    // With no store, a "released" request is already met. Any other option gets a bo allocated, so
    // that there is something to mark volatile.
    if (option == GL_RELEASED_APPLE)
      return GL_RELEASED_APPLE;
    bo = intel_bufferobj_get_bo(intel_of(ctx), obj, INTEL_READ);
    if (!bo)
      return GL_RELEASED_APPLE;
  }
  return advise(bo, I915_MADV_DONTNEED, GL_VOLATILE_APPLE, GL_RELEASED_APPLE);
}

GLenum intel_bufferobj_unpurgeable(gl_context *, gl_buffer_record *base, GLenum) {
  drm_intel_bo *bo = intel_buffer_object(base)->buffer;
  // Without a bo no contents can have survived, so the answer is undefined.
  return bo ? advise(bo, I915_MADV_WILLNEED, GL_RETAINED_APPLE, GL_UNDEFINED_APPLE) : GL_UNDEFINED_APPLE;
}

namespace {
// Checks the class tag before the hook sees the renderbuffer; null and foreign renderbuffers yield
// null, which callers treat as having no storage.
drm_intel_bo *renderbuffer_bo(gl_renderbuffer_record *rb) {
  return rb && rb->ClassTag == kRenderbufferClassTag ? intel_bufferobj_calls.renderbuffer_bo(rb) : nullptr;
}
}  // namespace

GLenum intel_renderbuffer_purgeable(gl_context *, gl_renderbuffer_record *rb, GLenum) {
  drm_intel_bo *bo = renderbuffer_bo(rb);
  return bo ? advise(bo, I915_MADV_DONTNEED, GL_VOLATILE_APPLE, GL_RELEASED_APPLE) : GL_RELEASED_APPLE;
}

GLenum intel_renderbuffer_unpurgeable(gl_context *, gl_renderbuffer_record *rb, GLenum) {
  drm_intel_bo *bo = renderbuffer_bo(rb);
  return bo ? advise(bo, I915_MADV_WILLNEED, GL_RETAINED_APPLE, GL_UNDEFINED_APPLE) : GL_UNDEFINED_APPLE;
}

GLenum intel_texture_purgeable(gl_context *, gl_texture_record *tex, GLenum) {
  drm_intel_bo *bo = intel_bufferobj_calls.texture_bo(tex);
  return bo ? advise(bo, I915_MADV_DONTNEED, GL_VOLATILE_APPLE, GL_RELEASED_APPLE) : GL_RELEASED_APPLE;
}

GLenum intel_texture_unpurgeable(gl_context *, gl_texture_record *tex, GLenum) {
  drm_intel_bo *bo = intel_bufferobj_calls.texture_bo(tex);
  return bo ? advise(bo, I915_MADV_WILLNEED, GL_RETAINED_APPLE, GL_UNDEFINED_APPLE) : GL_UNDEFINED_APPLE;
}

// Fills only the buffer-object and purgeable slots of the table and leaves the others as they
// were.
void intel_install_bufferobj_hooks(gl_driver_hooks *d) {
  d->NewBufferObject = intel_bufferobj_new;
  d->DeleteBuffer = intel_bufferobj_free;
  d->BufferData = intel_bufferobj_data;
  d->BufferSubData = intel_bufferobj_subdata;
  d->GetBufferSubData = intel_bufferobj_get_subdata;
  d->MapBuffer = intel_bufferobj_map;
  d->CopyBufferSubData = intel_bufferobj_copy_range;
  d->MapBufferRange = intel_bufferobj_map_range;
  d->FlushMappedBufferRange = intel_bufferobj_flush_range;
  d->UnmapBuffer = intel_bufferobj_unmap;
  d->PurgeBufferObject = intel_bufferobj_purgeable_state;
  d->PurgeRenderbuffer = intel_renderbuffer_purgeable;
  d->PurgeTextureObject = intel_texture_purgeable;
  d->UnpurgeBufferObject = intel_bufferobj_unpurgeable;
  d->UnpurgeRenderbuffer = intel_renderbuffer_unpurgeable;
  d->UnpurgeTextureObject = intel_texture_unpurgeable;
}

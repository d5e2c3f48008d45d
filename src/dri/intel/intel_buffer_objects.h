// GL buffer objects in GEM memory: the driver hooks behind the core's
// buffer-object entry points, and the bo hand-over to the pixel, texture
// and vertex paths.
#ifndef VORN_DRI_INTEL_INTEL_BUFFER_OBJECTS_H
#define VORN_DRI_INTEL_INTEL_BUFFER_OBJECTS_H

#include <intel_bufmgr.h>

#include "main/bufferobj.h"

// Declares the record that extends the core's buffer object with its GEM store, together with the
// functions that work on it. The core calls the hooks with a gl_buffer_record, which
// intel_buffer_object turns back into the full record. Other driver paths ask
// intel_bufferobj_get_bo for the bo and state how they will use it, which decides whether a region
// sharing the store is detached first.
struct gl_context;
struct gl_driver_hooks;
struct gl_renderbuffer_record;
struct gl_texture_record;
struct intel_context_record;
struct intel_region_record;

struct intel_buffer_object_record {
  // Must stay the first member, because intel_buffer_object converts between the two types by a
  // plain cast.
  gl_buffer_record Base;
  drm_intel_bo *buffer;         // the data store, or null
  intel_region_record *region;  // a texture region borrowing `buffer`
  // Set only while such a map is live; unmap blits it into `buffer` and drops it.
  drm_intel_bo *range_bo;       // staging bo of an invalidating range map
  GLubyte *range_copy;          // staging memory of an explicitly flushed one
  // Tells unmap which libdrm call matches the live mapping of `buffer` or `range_bo`; unused for
  // `range_copy`.
  bool map_is_gtt;
};

// Access modes of intel_bufferobj_get_bo.
constexpr unsigned INTEL_WRITE_PART = 1;
// Lets the old contents be discarded, but only a store shared with a region is actually replaced.
constexpr unsigned INTEL_WRITE_FULL = 2;
constexpr unsigned INTEL_READ = 4;

inline intel_buffer_object_record *intel_buffer_object(gl_buffer_record *obj) {
  return reinterpret_cast<intel_buffer_object_record *>(obj);
}

void intel_install_bufferobj_hooks(gl_driver_hooks *driver);

// The record keeps ownership of the returned bo, and no reference is added for the caller. May
// return null.
drm_intel_bo *intel_bufferobj_get_bo(intel_context_record *intel, intel_buffer_object_record *obj, unsigned mode);
void intel_bufferobj_cow(intel_context_record *intel, intel_buffer_object_record *obj);
void intel_bufferobj_release_region(intel_context_record *intel, intel_buffer_object_record *obj);

gl_buffer_record *intel_bufferobj_new(gl_context *ctx, GLuint name, GLenum target);
void intel_bufferobj_free(gl_context *ctx, gl_buffer_record *obj);
GLboolean intel_bufferobj_data(gl_context *ctx, GLenum target, GLsizeiptr size, const GLvoid *data, GLenum usage,
                               gl_buffer_record *obj);
void intel_bufferobj_subdata(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr size, const GLvoid *data,
                             gl_buffer_record *obj);
void intel_bufferobj_get_subdata(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr size, GLvoid *data,
                                 gl_buffer_record *obj);
void *intel_bufferobj_map(gl_context *ctx, GLenum target, GLenum access, gl_buffer_record *obj);
void intel_bufferobj_copy_range(gl_context *ctx, gl_buffer_record *src, gl_buffer_record *dst, GLintptr read_offset,
                                GLintptr write_offset, GLsizeiptr size);
void *intel_bufferobj_map_range(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access,
                                gl_buffer_record *obj);
// `offset` is relative to the mapped range, not to the buffer.
void intel_bufferobj_flush_range(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr length,
                                 gl_buffer_record *obj);
GLboolean intel_bufferobj_unmap(gl_context *ctx, GLenum target, gl_buffer_record *obj);

GLenum intel_bufferobj_purgeable_state(gl_context *ctx, gl_buffer_record *obj, GLenum option);
GLenum intel_renderbuffer_purgeable(gl_context *ctx, gl_renderbuffer_record *rb, GLenum option);
GLenum intel_texture_purgeable(gl_context *ctx, gl_texture_record *tex, GLenum option);
GLenum intel_bufferobj_unpurgeable(gl_context *ctx, gl_buffer_record *obj, GLenum option);
GLenum intel_renderbuffer_unpurgeable(gl_context *ctx, gl_renderbuffer_record *rb, GLenum option);
GLenum intel_texture_unpurgeable(gl_context *ctx, gl_texture_record *tex, GLenum option);

#endif

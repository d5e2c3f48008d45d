// Buffer objects: bindings, entry points, default storage hooks and the
// object-purgeability entry points.
#include "main/bufferobj.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "main/context.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/image.h"
#include "util/imports.h"
#include "main/mtypes.h"
#include "main/shared.h"
#include "main/state_entry.h"
#include "main/state_modules.h"
#include "main/texobj.h"

// Owned by the framebuffer-object and array-object modules.
gl_renderbuffer_record *_vorn_find_renderbuffer_by_name(gl_context *ctx, GLuint name);
void _vorn_unbind_buffer_from_arrays(gl_context *ctx, gl_vertex_array_object *arrays, gl_buffer_record *obj);

// Fills the name table's slots for names that glGenBuffers has handed out and nobody has bound.
// Such names share this one record, so code recognises it by its address, and its zero Name tells
// find_purgeable that no real object is behind the name. Its count is 0 until
// _vorn_init_buffer_bindings sets it.
gl_buffer_record _vorn_buffer_name_reservation = {
    PTHREAD_MUTEX_INITIALIZER, 0, 0, 0, 0, nullptr, 0, nullptr, 0, 0, 0, 0};

namespace {

// Releases can never bring the reservation to zero.
constexpr int32_t kReservationRefCount = 1000000000;

// The binding a target names, or null for a target that is not one.
gl_buffer_record **binding_slot(gl_context *ctx, GLenum target) {
  // The result is the address of the context's own pointer, not the object, so that
  // _vorn_bind_buffer_to_target can replace the binding through it. The entry points report a null
  // result as GL_INVALID_ENUM.
  switch (target) {
  case GL_ARRAY_BUFFER: return &ctx->Array.ArrayBufferObj;
  case GL_ELEMENT_ARRAY_BUFFER: return &ctx->Array.ElementArrayBufferObj;
  case GL_PIXEL_PACK_BUFFER: return &ctx->Pack.BufferObj;
  case GL_PIXEL_UNPACK_BUFFER: return &ctx->Unpack.BufferObj;
  // Without the extension this target is treated like an unknown value, so callers need no check
  // of their own.
  case GL_TRANSFORM_FEEDBACK_BUFFER:
    return ctx->Extensions.EXT_transform_feedback ? &ctx->TransformFeedback.CurrentBuffer : nullptr;
  case GL_COPY_READ_BUFFER: return &ctx->Buffers.CopyReadBuffer;
  case GL_COPY_WRITE_BUFFER: return &ctx->Buffers.CopyWriteBuffer;
  default: return nullptr;
  }
}

// A target with nothing bound normally points at the shared null object, whose name is 0, and a
// released binding is a null pointer. Both count as no buffer.
bool is_real_buffer(const gl_buffer_record *obj) { return obj && obj->Name != 0; }

// Whether [offset, offset + size) lies inside [0, limit); all three are
// non-negative, and the sum is never formed, so it cannot overflow.
bool range_inside(int64_t offset, int64_t size, int64_t limit) { return offset <= limit && size <= limit - offset; }

// Low 32 bits of a sum, as the copy messages print them.
int low32_sum(int64_t a, int64_t b) {
  // The messages print with %d, which takes an int, so the 64-bit values have to be narrowed
  // first. Adding as unsigned makes a wrap well defined: 4294967295 + 2 prints as 1.
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)));
}

// Ends a mapping when the buffer is respecified or deleted. The default hook clears AccessFlags to
// 0, so the default access is put back after the hook has run; clearing Pointer here marks the
// buffer unmapped even when there is no hook.
void unmap_for_gl(gl_context *ctx, GLenum target, gl_buffer_record *obj) {
  if (ctx->Driver.UnmapBuffer)
    ctx->Driver.UnmapBuffer(ctx, target, obj);
  obj->AccessFlags = VORN_DEFAULT_BUFFER_ACCESS;
  obj->Pointer = nullptr;
}

bool is_buffer_usage(GLenum usage) {
  switch (usage) {
  case GL_STREAM_DRAW:
  case GL_STREAM_READ:
  case GL_STREAM_COPY:
  case GL_STATIC_DRAW:
  case GL_STATIC_READ:
  case GL_STATIC_COPY:
  case GL_DYNAMIC_DRAW:
  case GL_DYNAMIC_READ:
  case GL_DYNAMIC_COPY: return true;
  default: return false;
  }
}

// glBufferSubDataARB and glGetBufferSubDataARB share their checks.
gl_buffer_record *check_subdata_range(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr size,
                                      const char *name) {
  // The order of the checks decides which error is raised when several things are wrong. The signs
  // also have to be settled before range_inside, which relies on non-negative input. A null result
  // means that the error has been reported and the caller just returns.
  if (size < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(size < 0)", name);
    return nullptr;
  }
  if (offset < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(offset < 0)", name);
    return nullptr;
  }
  gl_buffer_record **slot = binding_slot(ctx, target);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(target)", name);
    return nullptr;
  }
  gl_buffer_record *obj = *slot;
  if (!is_real_buffer(obj)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", name);
    return nullptr;
  }
  // The end may touch the limit: in a buffer of 256 bytes, offset 200 with size 56 passes and size
  // 57 fails. Offset 256 with size 0 is valid too.
  if (!range_inside(offset, size, obj->Size)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(size + offset > buffer size)", name);
    return nullptr;
  }
  // A non-null Pointer is how this code recognises a mapped buffer. Its store may not be read or
  // written through these calls until it is unmapped.
  if (obj->Pointer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", name);
    return nullptr;
  }
  return obj;
}

// The glGetBufferParameter* variants differ only in their messages and the
// width of the answer.
struct parameter_messages {
  // The first two texts are printed through "%s" as they are, while bad_pname is itself a format
  // and must hold exactly one %s for the name of the enum.
  const char *bad_target;
  const char *buffer_zero;
  const char *bad_pname;
};

// Writes *value just when it returns true; on false the error has been raised and the caller must
// leave the application's memory alone. The answer is 64 bits wide, and each entry point converts
// it to its own type.
bool buffer_parameter(gl_context *ctx, GLenum target, GLenum pname, const parameter_messages &m, GLint64 *value) {
  gl_buffer_record **slot = binding_slot(ctx, target);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", m.bad_target);
    return false;
  }
  const gl_buffer_record *obj = *slot;
  if (!is_real_buffer(obj)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", m.buffer_zero);
    return false;
  }
  const bool gl3 = ctx->VersionMajor >= 3;
  switch (pname) {
  case GL_BUFFER_SIZE: *value = obj->Size; return true;
  case GL_BUFFER_USAGE: *value = obj->Usage; return true;
  case GL_BUFFER_ACCESS: {
    // The other access bits are masked off first. Read alone gives GL_READ_ONLY and write alone
    // GL_WRITE_ONLY; both bits, or neither, give GL_READ_WRITE.
    const GLbitfield rw = obj->AccessFlags & (GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
    *value = rw == GL_MAP_READ_BIT ? GL_READ_ONLY : rw == GL_MAP_WRITE_BIT ? GL_WRITE_ONLY : GL_READ_WRITE;
    return true;
  }
  case GL_BUFFER_MAPPED: *value = obj->Pointer != nullptr; return true;
  // The three mapping queries from here on exist from GL 3.0. On an older context they break out
  // of the switch and end in the same error as an unknown name.
  case GL_BUFFER_ACCESS_FLAGS:
    if (!gl3)
      break;
    *value = obj->AccessFlags;
    return true;
  case GL_BUFFER_MAP_LENGTH:
    if (!gl3)
      break;
    *value = obj->Length;
    return true;
  case GL_BUFFER_MAP_OFFSET:
    if (!gl3)
      break;
    *value = obj->Offset;
    return true;
  default: break;
  }
  _vorn_report_gl_error(ctx, GL_INVALID_ENUM, m.bad_pname, _vorn_enum_to_string(pname));
  return false;
}

// The purgeable flag of an object of one of the three kinds, or null when
// the name has no object. For buffers, *reserved tells a generated name
// that was never bound.
struct purgeable_object {
  void *object = nullptr;
  uint8_t *flag = nullptr;
  bool reserved = false;
};

// The caller must hold the shared lock for as long as it uses the result, because the pointers
// lead into an object that another context could otherwise delete. An empty result means that the
// name has no object of that type.
purgeable_object find_purgeable(gl_context *ctx, GLenum type, GLuint name) {
  purgeable_object p;
  switch (type) {
  case GL_BUFFER_OBJECT_APPLE:
    if (gl_buffer_record *obj = _vorn_lookup_buffer_object(ctx, name)) {
      p.object = obj;
      p.flag = &obj->PurgeableMarked;
      // The shared reservation record is the one whose Name is 0. Its flag must not be set, since
      // that would mark every generated but unbound name at once.
      p.reserved = obj->Name == 0;
    }
    break;
  case GL_RENDERBUFFER_EXT:
    if (gl_renderbuffer_record *rb = _vorn_find_renderbuffer_by_name(ctx, name)) {
      p.object = rb;
      p.flag = &rb->PurgeableMarked;
    }
    break;
  case GL_TEXTURE:
    if (gl_texture_record *tex = _vorn_find_texture_object(ctx, name)) {
      p.object = tex;
      p.flag = &tex->PurgeableMarked;
    }
    break;
  default: break;
  }
  return p;
}

// Callers filter with this first, which is why the default branch of their later switches can take
// the object for a texture.
bool is_purgeable_type(GLenum type) {
  return type == GL_BUFFER_OBJECT_APPLE || type == GL_RENDERBUFFER_EXT || type == GL_TEXTURE;
}

}  // namespace

// ---- records and references ----

void _vorn_init_buffer_object_record(gl_buffer_record *obj, GLuint name) {
  // Clearing must come before pthread_mutex_init, as it would wipe an initialised mutex. The count
  // of 1 belongs to the creator; in _vorn_bind_buffer_to_target it becomes the reference of the
  // name table.
  memset(obj, 0, sizeof *obj);
  pthread_mutex_init(&obj->Mutex, nullptr);
  obj->Name = name;
  obj->RefCount = 1;
  obj->Usage = GL_STATIC_DRAW_ARB;
  obj->AccessFlags = VORN_DEFAULT_BUFFER_ACCESS;
}

// Moves one counted reference from the old object to obj, with null allowed on either side. The
// slot pointed to must be initialised, because its old value is read and released. The object's
// mutex guards the count, since contexts that share objects may change it at the same moment.
void _vorn_set_buffer_object_ref(gl_context *ctx, gl_buffer_record **ptr, gl_buffer_record *obj) {
  // More than a shortcut: releasing first and referencing afterwards would destroy an object whose
  // one remaining reference is this slot.
  if (*ptr == obj)
    return;
  if (gl_buffer_record *old = *ptr) {
    pthread_mutex_lock(&old->Mutex);
    assert(old->RefCount > 0);
    // The new count is kept in a local so that the decision to delete is made after the unlock.
    // The default delete hook destroys the mutex, which must not be held then, and reading the
    // count again without the lock could race.
    const int32_t left = --old->RefCount;
    pthread_mutex_unlock(&old->Mutex);
    if (left == 0 && ctx->Driver.DeleteBuffer)
      ctx->Driver.DeleteBuffer(ctx, old);
    *ptr = nullptr;
  }
  if (!obj)
    return;
  pthread_mutex_lock(&obj->Mutex);
  // An object at count 0 is already on its way to deletion and must not be revived. The slot,
  // emptied above, then stays null instead of pointing at it.
  const bool deleted = obj->RefCount == 0;
  if (!deleted)
    obj->RefCount++;
  pthread_mutex_unlock(&obj->Mutex);
  if (deleted) {
    _vorn_report_internal_problem(ctx, "referencing deleted buffer object");
    return;
  }
  *ptr = obj;
}

// The slot ends up at the shared null object rather than null, so code that reads the binding's
// Name afterwards still has a record to read.
void _vorn_unbind_buffer_if_bound(gl_context *ctx, gl_buffer_record **ptr, gl_buffer_record *obj) {
  if (*ptr == obj)
    _vorn_set_buffer_object_ref(ctx, ptr, ctx->Shared->NullBufferObj);
}

// May return the reservation record for a name that was generated but not bound, so callers that
// need a real object must test for it. The shared mutex is not taken here; the caller holds it if
// the result has to stay alive.
gl_buffer_record *_vorn_lookup_buffer_object(gl_context *ctx, GLuint name) {
  if (name == 0)
    return nullptr;
  return static_cast<gl_buffer_record *>(_vorn_HashLookup(ctx->Shared->BufferObjects, name));
}

gl_buffer_record *_vorn_buffer_binding_for_target(gl_context *ctx, GLenum target) {
  gl_buffer_record **slot = binding_slot(ctx, target);
  return slot ? *slot : nullptr;
}

// Serves glBindBuffer as well as the internal unbinding. With name 0 it does not touch the shared
// mutex, and _vorn_DeleteBuffersARB depends on that, since it calls here with the mutex held.
void _vorn_bind_buffer_to_target(gl_context *ctx, GLenum target, GLuint name) {
  gl_buffer_record **slot = binding_slot(ctx, target);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBindBufferARB(target 0x%x)", target);
    return;
  }
  // Rebinding the current name costs no lock, no look-up and no driver call.
  if (*slot && (*slot)->Name == name)
    return;
  gl_buffer_record *obj;
  gl_buffer_record *held = nullptr;  // a reference that keeps obj alive until the binding has its own
  if (name == 0) {
    obj = ctx->Shared->NullBufferObj;
  } else {
    // Look-up, creation for a new name and the reference are one step under
    // the shared mutex, which deletion holds too: another context can neither
    // free the object before it is referenced nor make a second one for the
    // same name.
    gl_shared_objects *shared = ctx->Shared;
    pthread_mutex_lock(&shared->Mutex);
    obj = _vorn_lookup_buffer_object(ctx, name);
    // An unknown name and a reserved one are handled alike: the real object is made at the first
    // bind and entered in the table under that name. If creation fails, the table and the old
    // binding stay as they were.
    if (!obj || obj == &_vorn_buffer_name_reservation) {
      obj = ctx->Driver.NewBufferObject ? ctx->Driver.NewBufferObject(ctx, name, target) : nullptr;
      if (!obj) {
        pthread_mutex_unlock(&shared->Mutex);
        _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBindBufferARB");
        return;
      }
      _vorn_HashInsert(shared->BufferObjects, name, obj);
    }
    _vorn_set_buffer_object_ref(ctx, &held, obj);
    pthread_mutex_unlock(&shared->Mutex);
  }
  // For a new object from the default hook the count runs 1 for the table, 2 with held, 3 with the
  // binding, and back to 2 once held is dropped. Dropping held first would leave a moment in which
  // a deletion elsewhere could free the object.
  _vorn_set_buffer_object_ref(ctx, slot, obj);
  _vorn_set_buffer_object_ref(ctx, &held, nullptr);
  if (ctx->Driver.BindBuffer)
    ctx->Driver.BindBuffer(ctx, target, obj);
}

// ---- context life cycle ----

void _vorn_init_buffer_bindings(gl_context *ctx) {
  // Only the count can have changed: nothing else ever writes the record
  // (it is zero from the start), and other threads may be reading it while
  // this context is created. The mutex stays: another thread may be
  // releasing a reserved name.
  gl_buffer_record &r = _vorn_buffer_name_reservation;
  pthread_mutex_lock(&r.Mutex);
  // Deleting a name that was never bound takes one off this count. If it reached 0, the delete
  // hook would be called on a static record and pass it to free(), so each new context sets the
  // count back to its large value.
  r.RefCount = kReservationRefCount;
  pthread_mutex_unlock(&r.Mutex);

  gl_buffer_record *null_obj = ctx->Shared->NullBufferObj;
  // The slots must hold null or a valid reference before this runs, because the old value is
  // released. The pixel pack and unpack bindings are not set here.
  _vorn_set_buffer_object_ref(ctx, &ctx->Array.ArrayBufferObj, null_obj);
  _vorn_set_buffer_object_ref(ctx, &ctx->Array.ElementArrayBufferObj, null_obj);
  _vorn_set_buffer_object_ref(ctx, &ctx->Buffers.CopyReadBuffer, null_obj);
  _vorn_set_buffer_object_ref(ctx, &ctx->Buffers.CopyWriteBuffer, null_obj);
}

// Gives back the references taken by _vorn_init_buffer_bindings. The slots become null, not the
// null object, and a buffer whose last reference goes here is destroyed through ctx->Driver, so
// the hooks must still be usable.
void _vorn_release_buffer_bindings(gl_context *ctx) {
  _vorn_set_buffer_object_ref(ctx, &ctx->Array.ArrayBufferObj, nullptr);
  _vorn_set_buffer_object_ref(ctx, &ctx->Array.ElementArrayBufferObj, nullptr);
  _vorn_set_buffer_object_ref(ctx, &ctx->Buffers.CopyReadBuffer, nullptr);
  _vorn_set_buffer_object_ref(ctx, &ctx->Buffers.CopyWriteBuffer, nullptr);
}

// Goes through the ordinary bind path so that the driver's BindBuffer hook hears of each real
// change. The copy and transform feedback targets keep their buffers.
void _vorn_unbind_classic_buffer_targets(gl_context *ctx) {
  for (GLenum target : {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER})
    _vorn_bind_buffer_to_target(ctx, target, 0);
}

void _vorn_install_buffer_object_hooks(gl_driver_hooks *driver) {
  // May stay null because the bind path tests it. BufferData, BufferSubData, GetBufferSubData,
  // MapBuffer, MapBufferRange and CopyBufferSubData are called without a test, so a driver that
  // replaces them must supply a function.
  driver->BindBuffer = nullptr;
  driver->NewBufferObject = _vorn_default_new_buffer_object;
  driver->DeleteBuffer = _vorn_default_delete_buffer_object;
  driver->BufferData = _vorn_default_buffer_data;
  driver->BufferSubData = _vorn_default_buffer_subdata;
  driver->GetBufferSubData = _vorn_default_get_buffer_subdata;
  driver->MapBuffer = _vorn_default_map_buffer;
  driver->CopyBufferSubData = _vorn_copy_buffer_subdata;
  driver->MapBufferRange = _vorn_buffer_map_range;
  driver->FlushMappedBufferRange = _vorn_default_flush_mapped_range;
  driver->UnmapBuffer = _vorn_default_unmap_buffer;
}

// ---- default hooks ----

gl_buffer_record *_vorn_default_new_buffer_object(gl_context *, GLuint name, GLenum) {
  // The record comes from malloc and is freed with free() in _vorn_default_delete_buffer_object; a
  // driver that replaces one of the two hooks has to keep the pair matched.
  auto *obj = static_cast<gl_buffer_record *>(malloc(sizeof(gl_buffer_record)));
  if (obj)
    _vorn_init_buffer_object_record(obj, name);
  return obj;
}

// Called once the count has reached 0 and with the object's mutex unlocked, as the mutex is
// destroyed here. The store goes first because the record holds the one pointer to it.
void _vorn_default_delete_buffer_object(gl_context *, gl_buffer_record *obj) {
  if (obj->Data)
    _vorn_free_block(obj->Data);
  obj->Data = nullptr;
  obj->RefCount = -1000;
  obj->Name = ~0u;
  pthread_mutex_destroy(&obj->Mutex);
  free(obj);
}

GLboolean _vorn_default_buffer_data(gl_context *, GLenum, GLsizeiptr size, const GLvoid *data, GLenum usage,
                                    gl_buffer_record *obj) {
  // The old store may move or vanish, so addresses taken from obj->Data earlier are invalid
  // afterwards. A null result is a failure just for a positive size; with size 0 the buffer simply
  // ends up empty and the call succeeds.
  void *store = _vorn_resize_block(obj->Data, static_cast<size_t>(obj->Size), static_cast<size_t>(size));
  if (!store && size > 0) {
    // The old store is gone with the failed resize.
    obj->Data = nullptr;
    obj->Size = 0;
    return GL_FALSE;
  }
  obj->Data = static_cast<GLubyte *>(store);
  obj->Size = size;
  obj->Usage = usage;
  if (data && size > 0)
    memcpy(obj->Data, data, static_cast<size_t>(size));
  return GL_TRUE;
}

void _vorn_default_buffer_subdata(gl_context *, GLenum, GLintptr offset, GLsizeiptr size, const GLvoid *data,
                                  gl_buffer_record *obj) {
  // Empty requests, a buffer without a store and ranges outside it are ignored silently; reporting
  // errors is the task of the entry point.
  if (obj->Data && size > 0 && range_inside(offset, size, obj->Size))
    memcpy(obj->Data + offset, data, static_cast<size_t>(size));
}

void _vorn_default_get_buffer_subdata(gl_context *, GLenum, GLintptr offset, GLsizeiptr size, GLvoid *data,
                                      gl_buffer_record *obj) {
  if (obj->Data && size > 0 && range_inside(offset, size, obj->Size))
    memcpy(data, obj->Data + offset, static_cast<size_t>(size));
}

void *_vorn_default_map_buffer(gl_context *, GLenum, GLenum, gl_buffer_record *obj) {
  // A second mapping is refused, since there is room for one Pointer, Offset and Length per
  // buffer. Access flags are not recorded here; glMapBuffer stores them itself once the hook has
  // succeeded.
  if (obj->Pointer)
    return nullptr;
  obj->Pointer = obj->Data;
  obj->Offset = 0;
  obj->Length = obj->Size;
  return obj->Data;
}

// Copies by mapping the buffers through the driver's own hooks, so it also works for a driver that
// replaces MapBuffer and UnmapBuffer but keeps this function. The ranges must have been checked by
// the caller.
void _vorn_copy_buffer_subdata(gl_context *ctx, gl_buffer_record *src, gl_buffer_record *dst, GLintptr read_offset,
                               GLintptr write_offset, GLsizeiptr size) {
  assert(!src->Pointer && !dst->Pointer);
  if (src == dst) {
    // One mapping serves both ranges, which the entry point keeps apart.
    auto *p = static_cast<GLubyte *>(ctx->Driver.MapBuffer(ctx, GL_COPY_WRITE_BUFFER, GL_READ_WRITE, dst));
    if (p)
      memmove(p + write_offset, p + read_offset, static_cast<size_t>(size));
    if (dst->Pointer)
      ctx->Driver.UnmapBuffer(ctx, GL_COPY_WRITE_BUFFER, dst);
    return;
  }
  auto *from = static_cast<const GLubyte *>(ctx->Driver.MapBuffer(ctx, GL_COPY_READ_BUFFER, GL_READ_ONLY, src));
  auto *to = static_cast<GLubyte *>(ctx->Driver.MapBuffer(ctx, GL_COPY_WRITE_BUFFER, GL_WRITE_ONLY, dst));
  if (from && to)
    memcpy(to + write_offset, from + read_offset, static_cast<size_t>(size));
  // Each buffer is tested by its own Pointer, so when one mapping failed and the other succeeded,
  // the successful one is still undone.
  if (src->Pointer)
    ctx->Driver.UnmapBuffer(ctx, GL_COPY_READ_BUFFER, src);
  if (dst->Pointer)
    ctx->Driver.UnmapBuffer(ctx, GL_COPY_WRITE_BUFFER, dst);
}

// Pointer addresses the start of the range, not of the store: mapping 16 bytes at offset 64 yields
// Data + 64 with Length 16. Unlike _vorn_default_map_buffer, this hook records the access flags
// itself, and a later explicit flush is checked against them.
void *_vorn_buffer_map_range(gl_context *, GLenum, GLintptr offset, GLsizeiptr length, GLbitfield access,
                             gl_buffer_record *obj) {
  assert(!obj->Pointer);
  obj->Length = length;
  obj->Offset = offset;
  obj->AccessFlags = access;
  obj->Pointer = obj->Data ? obj->Data + offset : nullptr;
  return obj->Pointer;
}

// Nothing to do: a default mapping points straight into Data, so what is written through it is
// already in the store.
void _vorn_default_flush_mapped_range(gl_context *, GLenum, GLintptr, GLsizeiptr, gl_buffer_record *) {}

GLboolean _vorn_default_unmap_buffer(gl_context *, GLenum, gl_buffer_record *obj) {
  obj->Pointer = nullptr;
  obj->Length = 0;
  obj->Offset = 0;
  // The entry points restore VORN_DEFAULT_BUFFER_ACCESS after this hook. Internal unmaps, as after
  // a copy, leave 0, which a GL_BUFFER_ACCESS query reports as GL_READ_WRITE.
  obj->AccessFlags = 0;
  return GL_TRUE;
}

// ---- entry points ----

void _vorn_BindBufferARB(GLenum target, GLuint buffer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_bind_buffer_to_target(ctx, target, buffer);
}

// The shared mutex is held for the whole list, so no other context can bind one of the names
// halfway through. Zero, unknown names and the second copy of a duplicate find no object and are
// skipped.
void _vorn_DeleteBuffersARB(GLsizei n, const GLuint *names) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDeleteBuffersARB(n)");
    return;
  }
  if (!names)
    return;
  gl_shared_objects *shared = ctx->Shared;
  pthread_mutex_lock(&shared->Mutex);
  for (GLsizei i = 0; i < n; i++) {
    gl_buffer_record *obj = _vorn_lookup_buffer_object(ctx, names[i]);
    if (!obj)
      continue;
    // Target 0 is passed because the buffer is deleted by name and need not be bound anywhere.
    if (obj->Pointer)
      unmap_for_gl(ctx, 0, obj);
    _vorn_unbind_buffer_from_arrays(ctx, ctx->Array.ArrayObj, obj);
    // The bindings are dropped while obj is still referenced by the table, so releasing them
    // cannot free it before the loop is done with it.
    for (GLenum target : {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER}) {
      if (*binding_slot(ctx, target) == obj)
        _vorn_bind_buffer_to_target(ctx, target, 0);
    }
    // The name leaves the table before the table's reference is given up, so no look-up can find a
    // destroyed object. If another holder still has a reference, the object lives on without a
    // name until that is released too.
    _vorn_HashRemove(shared->BufferObjects, names[i]);
    gl_buffer_record *table_ref = obj;
    _vorn_set_buffer_object_ref(ctx, &table_ref, nullptr);
  }
  pthread_mutex_unlock(&shared->Mutex);
}

// Reserves names without creating objects; those are made when a name is first bound. On failure
// the application's array is not written.
void _vorn_GenBuffersARB(GLsizei n, GLuint *names) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGenBuffersARB");
    return;
  }
  if (!names || n == 0)
    return;
  gl_shared_objects *shared = ctx->Shared;
  pthread_mutex_lock(&shared->Mutex);
  // The names form one unbroken block: with first = 5 and n = 3 the caller gets 5, 6 and 7.
  // Finding and reserving share one lock, otherwise two contexts could be given the same block. A
  // result of 0 means that no block was found.
  const GLuint first = _vorn_HashFindUnusedKeys(shared->BufferObjects, static_cast<uint32_t>(n));
  const bool reserved =
      first != 0 && _vorn_HashReserveKeys(shared->BufferObjects, first, uint32_t(n), &_vorn_buffer_name_reservation);
  pthread_mutex_unlock(&shared->Mutex);
  if (!reserved) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGenBuffersARB");
    return;
  }
  for (GLsizei i = 0; i < n; i++)
    names[i] = first + static_cast<GLuint>(i);
}

GLboolean _vorn_IsBufferARB(GLuint name) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  pthread_mutex_lock(&ctx->Shared->Mutex);
  const gl_buffer_record *obj = _vorn_lookup_buffer_object(ctx, name);
  pthread_mutex_unlock(&ctx->Shared->Mutex);
  // After the unlock the pointer is compared but not dereferenced, so it does not matter if
  // another context deletes the object now. A generated name that was never bound is not yet a
  // buffer.
  return obj && obj != &_vorn_buffer_name_reservation;
}

void _vorn_BufferDataARB(GLenum target, GLsizeiptr size, const GLvoid *data, GLenum usage) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (size < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glBufferDataARB(size < 0)");
    return;
  }
  if (!is_buffer_usage(usage)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBufferDataARB(usage)");
    return;
  }
  gl_buffer_record **slot = binding_slot(ctx, target);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBufferDataARB(target)");
    return;
  }
  gl_buffer_record *obj = *slot;
  if (!is_real_buffer(obj)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBufferDataARB(buffer 0)");
    return;
  }
  // Respecifying a mapped buffer ends the mapping first, because its address belongs to the store
  // that is about to be replaced.
  if (obj->Pointer)
    unmap_for_gl(ctx, target, obj);
  // Buffered vertices may still read the old contents, so they have to be drawn before the
  // BufferData hook replaces the store.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_BUFFER_OBJECT;
  obj->ContentsWritten = 1;
  if (!ctx->Driver.BufferData(ctx, target, size, data, usage, obj))
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBufferDataARB()");
}

void _vorn_BufferSubDataARB(GLenum target, GLintptr offset, GLsizeiptr size, const GLvoid *data) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  gl_buffer_record *obj = check_subdata_range(ctx, target, offset, size, "glBufferSubDataARB");
  // An empty update returns after the checks, not before them, so bad arguments are reported for
  // size 0 as well.
  if (!obj || size == 0)
    return;
  obj->ContentsWritten = 1;
  ctx->Driver.BufferSubData(ctx, target, offset, size, data, obj);
}

void _vorn_GetBufferSubDataARB(GLenum target, GLintptr offset, GLsizeiptr size, GLvoid *data) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // A size of 0 is passed on to the hook here; the default hook ignores it.
  gl_buffer_record *obj = check_subdata_range(ctx, target, offset, size, "glGetBufferSubDataARB");
  if (obj)
    ctx->Driver.GetBufferSubData(ctx, target, offset, size, data, obj);
}

void *_vorn_MapBufferARB(GLenum target, GLenum access) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  // Translates the older access enum into map bits, so that GL_BUFFER_ACCESS queries can treat
  // buffers mapped by either entry point alike.
  GLbitfield flags;
  switch (access) {
  case GL_READ_ONLY: flags = GL_MAP_READ_BIT; break;
  case GL_WRITE_ONLY: flags = GL_MAP_WRITE_BIT; break;
  case GL_READ_WRITE: flags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT; break;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMapBufferARB(access)"); return nullptr;
  }
  gl_buffer_record **slot = binding_slot(ctx, target);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMapBufferARB(target)");
    return nullptr;
  }
  gl_buffer_record *obj = *slot;
  if (!is_real_buffer(obj)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMapBufferARB(buffer 0)");
    return nullptr;
  }
  if (obj->Pointer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMapBufferARB(already mapped)");
    return nullptr;
  }
  if (!ctx->Driver.MapBuffer(ctx, target, access, obj)) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glMapBufferARB(map failed)");
    return nullptr;
  }
  // The default hook does not set the flags, so they are stored here, and after the failure test
  // so that a failed mapping leaves the old ones.
  obj->AccessFlags = flags;
  if (flags & GL_MAP_WRITE_BIT)
    obj->ContentsWritten = 1;
  // Hands out Pointer, not the hook's return value, so a driver's MapBuffer must set obj->Pointer
  // as well as return an address.
  return obj->Pointer;
}

GLboolean _vorn_UnmapBufferARB(GLenum target) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  gl_buffer_record **slot = binding_slot(ctx, target);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glUnmapBufferARB(target)");
    return GL_FALSE;
  }
  gl_buffer_record *obj = *slot;
  // With nothing bound or nothing mapped there is nothing to undo, and both cases give the same
  // error.
  if (!is_real_buffer(obj) || !obj->Pointer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUnmapBufferARB");
    return GL_FALSE;
  }
  const GLboolean result = ctx->Driver.UnmapBuffer(ctx, target, obj);
  // Set after the hook, which may have cleared the flags; the hook's own result goes back to the
  // application.
  obj->AccessFlags = VORN_DEFAULT_BUFFER_ACCESS;
  return result;
}

void *_vorn_MapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  if (!ctx->Extensions.ARB_map_buffer_range) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMapBufferRange(extension not supported)");
    return nullptr;
  }
  if (offset < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMapBufferRange(offset = %ld)", static_cast<long>(offset));
    return nullptr;
  }
  if (length < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMapBufferRange(length = %ld)", static_cast<long>(length));
    return nullptr;
  }
  if (!(access & (GL_MAP_READ_BIT | GL_MAP_WRITE_BIT))) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMapBufferRange(access indicates neither read or write)");
    return nullptr;
  }
  constexpr GLbitfield write_only_bits =
      GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
  // Read access rules out the invalidate and unsynchronized bits even when write is requested too,
  // so read with write and unsynchronized fails. An explicit flush needs write access: read with
  // write and explicit flush passes, read with explicit flush fails.
  if (((access & GL_MAP_READ_BIT) && (access & write_only_bits)) ||
      ((access & GL_MAP_FLUSH_EXPLICIT_BIT) && !(access & GL_MAP_WRITE_BIT))) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMapBufferRange(invalid access flags)");
    return nullptr;
  }
  gl_buffer_record **slot = binding_slot(ctx, target);
  // An unknown target and a target with no buffer are folded together here and give the same
  // error.
  gl_buffer_record *obj = slot ? *slot : nullptr;
  if (!is_real_buffer(obj)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMapBufferRange(target = 0x%x)", target);
    return nullptr;
  }
  if (!range_inside(offset, length, obj->Size)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMapBufferRange(offset + length > size)");
    return nullptr;
  }
  if (obj->Pointer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMapBufferRange(buffer already mapped)");
    return nullptr;
  }
  // The hook is responsible for Pointer, Offset, Length and AccessFlags. Nothing is filled in
  // afterwards, and glFlushMappedBufferRange relies on Length and AccessFlags.
  void *map = ctx->Driver.MapBufferRange(ctx, target, offset, length, access, obj);
  if (!map) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glMapBufferARB(map failed)");
    return nullptr;
  }
  return map;
}

void _vorn_FlushMappedBufferRange(GLenum target, GLintptr offset, GLsizeiptr length) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!ctx->Extensions.ARB_map_buffer_range) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMapBufferRange(extension not supported)");
    return;
  }
  if (offset < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMapBufferRange(offset = %ld)", static_cast<long>(offset));
    return;
  }
  if (length < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMapBufferRange(length = %ld)", static_cast<long>(length));
    return;
  }
  gl_buffer_record **slot = binding_slot(ctx, target);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMapBufferRange(target = 0x%x)", target);
    return;
  }
  gl_buffer_record *obj = *slot;
  if (!is_real_buffer(obj)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMapBufferRange(current buffer is 0)");
    return;
  }
  if (!obj->Pointer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMapBufferRange(buffer is not mapped)");
    return;
  }
  // A mapping made by glMapBuffer cannot carry this bit, so flushing one ends here.
  if (!(obj->AccessFlags & GL_MAP_FLUSH_EXPLICIT_BIT)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMapBufferRange(GL_MAP_FLUSH_EXPLICIT_BIT not set)");
    return;
  }
  // The offset counts from the start of the mapping, so the limit is Length and not the buffer's
  // size. For 32 bytes mapped at offset 64, flushing offset 16 with length 16 is accepted and
  // length 17 is refused.
  if (!range_inside(offset, length, obj->Length)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMapBufferRange(offset %ld + length %ld > mapped length %ld)",
                          static_cast<long>(offset), static_cast<long>(length), static_cast<long>(obj->Length));
    return;
  }
  if (ctx->Driver.FlushMappedBufferRange)
    ctx->Driver.FlushMappedBufferRange(ctx, target, offset, length, obj);
}

void _vorn_CopyBufferSubData(GLenum read_target, GLenum write_target, GLintptr read_offset, GLintptr write_offset,
                             GLsizeiptr size) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The look-up gives null for an unknown target, and is_real_buffer rejects that together with
  // buffer 0, so one test covers both.
  gl_buffer_record *src = _vorn_buffer_binding_for_target(ctx, read_target);
  if (!is_real_buffer(src)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glCopyBuffserSubData(readTarget = 0x%x)", read_target);
    return;
  }
  gl_buffer_record *dst = _vorn_buffer_binding_for_target(ctx, write_target);
  if (!is_real_buffer(dst)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glCopyBuffserSubData(writeTarget = 0x%x)", write_target);
    return;
  }
  if (src->Pointer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCopyBuffserSubData(readBuffer is mapped)");
    return;
  }
  if (dst->Pointer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCopyBuffserSubData(writeBuffer is mapped)");
    return;
  }
  if (read_offset < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyBuffserSubData(readOffset = %d)", low32_sum(read_offset, 0));
    return;
  }
  if (write_offset < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyBuffserSubData(writeOffset = %d)", low32_sum(write_offset, 0));
    return;
  }
  if (size < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyBuffserSubData(size = %d)", low32_sum(size, 0));
    return;
  }
  // range_inside needs non-negative arguments, which is why the three sign checks stand before it.
  if (!range_inside(read_offset, size, src->Size)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyBuffserSubData(readOffset + size = %d)",
                          low32_sum(read_offset, size));
    return;
  }
  if (!range_inside(write_offset, size, dst->Size)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyBuffserSubData(writeOffset + size = %d)",
                          low32_sum(write_offset, size));
    return;
  }
  // Both ranges lie inside one store here, so neither sum overflows.
  if (src == dst && write_offset < read_offset + size && read_offset < write_offset + size) {
    // Ranges that merely touch do not get here: with size 16, reading at 0 and writing at 16 is
    // allowed, while writing at 15 is an overlap. A copy of size 0 never overlaps.
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyBuffserSubData(overlapping src/dst)");
    return;
  }
  ctx->Driver.CopyBufferSubData(ctx, src, dst, read_offset, write_offset, size);
}

void _vorn_GetBufferParameterivARB(GLenum target, GLenum pname, GLint *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  static constexpr parameter_messages messages = {"glGetBufferParameterivARB(target)", "glGetBufferParameterivARB",
                                                  "glGetBufferParameterivARB(pname=%s)"};
  // Stays uninitialised unless buffer_parameter returns true, so it may be read just inside the
  // test below.
  GLint64 value;
  if (buffer_parameter(ctx, target, pname, messages, &value))
    *params = static_cast<GLint>(value);
}

void _vorn_GetBufferParameteri64v(GLenum target, GLenum pname, GLint64 *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  static constexpr parameter_messages messages = {"glGetBufferParameteri64v(target)", "glGetBufferParameteri64v",
                                                  "glGetBufferParameteri64v(pname=%s)"};
  GLint64 value;
  if (buffer_parameter(ctx, target, pname, messages, &value))
    *params = value;
}

// The answer is null for an unmapped buffer. After glMapBufferRange it is the start of the mapped
// range, so by default it already includes the offset.
void _vorn_GetBufferPointervARB(GLenum target, GLenum pname, GLvoid **params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (pname != GL_BUFFER_MAP_POINTER) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetBufferPointervARB(pname)");
    return;
  }
  gl_buffer_record **slot = binding_slot(ctx, target);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetBufferPointervARB(target)");
    return;
  }
  if (!is_real_buffer(*slot)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetBufferPointervARB");
    return;
  }
  *params = (*slot)->Pointer;
}

// ---- object purgeability ----

GLenum _vorn_ObjectPurgeableAPPLE(GLenum object_type, GLuint name, GLenum option) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return 0;
  if (name == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glObjectPurgeable(name = 0x%x)", name);
    return 0;
  }
  if (option != GL_RELEASED_APPLE && option != GL_VOLATILE_APPLE) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glObjectPurgeable(name = 0x%x) invalid option: %d", name,
                          static_cast<int>(option));
    return 0;
  }
  if (!is_purgeable_type(object_type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glObjectPurgeable(name = 0x%x) invalid type: %d", name,
                          static_cast<int>(object_type));
    return 0;
  }
  // The answer for errors found after the arguments have passed: a request for GL_VOLATILE_APPLE
  // gets that value back, a request for GL_RELEASED_APPLE gets 0.
  const GLenum refused = option == GL_VOLATILE_APPLE ? GL_VOLATILE_APPLE : 0;
  // The object stays in its table, and so alive, while the lock is held.
  vorn_shared_lock guard(ctx->Shared);
  const purgeable_object p = find_purgeable(ctx, object_type, name);
  if (!p.object) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glObjectPurgeable(name = 0x%x)", name);
    return refused;
  }
  if (p.reserved) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glObjectPurgeable(buffer 0)");
    return refused;
  }
  // An object that was marked earlier reports GL_VOLATILE_APPLE whichever option was asked for,
  // and the driver is not called a second time.
  if (*p.flag) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glObjectPurgeable(name = 0x%x) is already purgeable", name);
    return GL_VOLATILE_APPLE;
  }
  *p.flag = 1;
  GLenum result = GL_VOLATILE_APPLE;
  // Records whether the driver took part, since without a hook no storage can have been released
  // and the result has to say so.
  bool hooked = false;
  switch (object_type) {
  case GL_BUFFER_OBJECT_APPLE:
    if ((hooked = ctx->Driver.PurgeBufferObject != nullptr))
      result = ctx->Driver.PurgeBufferObject(ctx, static_cast<gl_buffer_record *>(p.object), option);
    break;
  case GL_RENDERBUFFER_EXT:
    if ((hooked = ctx->Driver.PurgeRenderbuffer != nullptr))
      result = ctx->Driver.PurgeRenderbuffer(ctx, static_cast<gl_renderbuffer_record *>(p.object), option);
    break;
  default:
    if ((hooked = ctx->Driver.PurgeTextureObject != nullptr))
      result = ctx->Driver.PurgeTextureObject(ctx, static_cast<gl_texture_record *>(p.object), option);
    break;
  }
  // The hook's answer counts just for GL_RELEASED_APPLE, where it tells whether the storage is
  // really gone. In the other cases the contents are reported as volatile.
  if (!hooked || option == GL_VOLATILE_APPLE)
    return GL_VOLATILE_APPLE;
  return result;
}

GLenum _vorn_ObjectUnpurgeableAPPLE(GLenum object_type, GLuint name, GLenum option) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return 0;
  if (name == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glObjectUnpurgeable(name = 0x%x)", name);
    return 0;
  }
  if (option != GL_RETAINED_APPLE && option != GL_UNDEFINED_APPLE) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glObjectUnpurgeable(name = 0x%x) invalid option: %d", name,
                          static_cast<int>(option));
    return 0;
  }
  if (!is_purgeable_type(object_type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glObjectUnpurgeable(name = 0x%x) invalid type: %d", name,
                          static_cast<int>(object_type));
    return 0;
  }
  // The object stays in its table, and so alive, while the lock is held.
  vorn_shared_lock guard(ctx->Shared);
  const purgeable_object p = find_purgeable(ctx, object_type, name);
  if (!p.object) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glObjectUnpurgeable(name = 0x%x)", name);
    return 0;
  }
  // This also stops names that were generated but never bound: the reservation record's flag is
  // never set, so the shared record is not written here.
  if (!*p.flag) {
    if (object_type == GL_TEXTURE)
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION,
                            "glObjectUnpurgeable(name = 0x%x) object is already \"unpurged\"", name);
    else
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION,
                            "glObjectUnpurgeable(name = 0x%x) object is  already \"unpurged\"", name);
    return 0;
  }
  *p.flag = 0;
  // The flag is already cleared when the hook runs, and guard is still in scope, so the hook works
  // on an object that cannot be deleted meanwhile.
  switch (object_type) {
  case GL_BUFFER_OBJECT_APPLE:
    if (ctx->Driver.UnpurgeBufferObject)
      return ctx->Driver.UnpurgeBufferObject(ctx, static_cast<gl_buffer_record *>(p.object), option);
    break;
  case GL_RENDERBUFFER_EXT:
    if (ctx->Driver.UnpurgeRenderbuffer)
      return ctx->Driver.UnpurgeRenderbuffer(ctx, static_cast<gl_renderbuffer_record *>(p.object), option);
    break;
  default:
    if (ctx->Driver.UnpurgeTextureObject)
      return ctx->Driver.UnpurgeTextureObject(ctx, static_cast<gl_texture_record *>(p.object), option);
    break;
  }
  // With no hook nothing can have discarded the contents, and the option is returned as it was
  // given.
  return option;
}

void _vorn_GetObjectParameterivAPPLE(GLenum object_type, GLuint name, GLenum pname, GLint *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (name == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetObjectParameteriv(name = 0x%x)", name);
    return;
  }
  if (!is_purgeable_type(object_type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetObjectParameteriv(name = 0x%x) invalid type: %d", name,
                          static_cast<int>(object_type));
    return;
  }
  // The object stays in its table, and so alive, while the lock is held.
  vorn_shared_lock guard(ctx->Shared);
  const purgeable_object p = find_purgeable(ctx, object_type, name);
  if (!p.object) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetObjectParameteriv(name = 0x%x) invalid object", name);
    return;
  }
  // Checked after the look-up, so a missing object is reported ahead of a bad parameter name.
  // *params is written when everything has passed.
  if (pname != GL_PURGEABLE_APPLE) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetObjectParameteriv(name = 0x%x) invalid enum: %d", name,
                          static_cast<int>(pname));
    return;
  }
  *params = *p.flag;
}

// ---- pixel transfers through buffer objects ----

namespace {

bool store_has_buffer(const gl_pixel_store_state *store) { return is_real_buffer(store->BufferObj); }

// The mapping plus the client pointer taken as a byte offset.
void *map_pixel_buffer(gl_context *ctx, const gl_pixel_store_state *store, const GLvoid *pointer, GLenum target,
                       GLenum access) {
  // The whole buffer is mapped, whatever part the transfer uses, so the offset has to be added
  // afterwards.
  void *map = ctx->Driver.MapBuffer(ctx, target, access, store->BufferObj);
  if (!map)
    return nullptr;
  // With a buffer bound, the client pointer is no address but a distance in bytes: a pointer value
  // of 64 gives the mapping plus 64. The unmap functions therefore go by the store's BufferObj and
  // do not need this result.
  return static_cast<GLubyte *>(map) + reinterpret_cast<uintptr_t>(pointer);
}

void *map_validate(gl_context *ctx, GLuint dimensions, const gl_pixel_store_state *store, GLsizei width, GLsizei height,
                   GLsizei depth, GLenum format, GLenum type, const GLvoid *pointer, const char *where, GLenum target,
                   GLenum access) {
  // Without a buffer the client pointer is handed back unchecked. If it is null the result is null
  // as well, so null alone does not prove that an error was raised.
  if (!store_has_buffer(store))
    return const_cast<GLvoid *>(pointer);
  if (!_vorn_pbo_access_in_bounds(dimensions, store, width, height, depth, format, type, pointer)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(out of bounds PBO access)", where);
    return nullptr;
  }
  // Tested before mapping because the matching unmap after the transfer would otherwise end the
  // application's own mapping.
  if (store->BufferObj->Pointer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(PBO is mapped)", where);
    return nullptr;
  }
  return map_pixel_buffer(ctx, store, pointer, target, access);
}

}  // namespace

// Makes no bounds or mapping check and raises no error, unlike _vorn_map_validate_unpack_pbo; a
// caller has to have validated the access already. Pair it with _vorn_unmap_unpack_pbo on the same
// store, with the binding unchanged in between.
void *_vorn_map_unpack_pbo(gl_context *ctx, const gl_pixel_store_state *unpack, const GLvoid *pointer) {
  if (!store_has_buffer(unpack))
    return const_cast<GLvoid *>(pointer);
  return map_pixel_buffer(ctx, unpack, pointer, GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY);
}

// Does nothing for client memory, so callers can run it after either kind of transfer without
// asking which it was.
void _vorn_unmap_unpack_pbo(gl_context *ctx, const gl_pixel_store_state *unpack) {
  if (store_has_buffer(unpack))
    ctx->Driver.UnmapBuffer(ctx, GL_PIXEL_UNPACK_BUFFER, unpack->BufferObj);
}

// The pack direction maps for writing, as the pixels go from GL into the buffer. The same rules
// hold as for the unpack version: validate first, then unmap with the same store.
void *_vorn_map_pack_pbo(gl_context *ctx, const gl_pixel_store_state *pack, GLvoid *pointer) {
  if (!store_has_buffer(pack))
    return pointer;
  return map_pixel_buffer(ctx, pack, pointer, GL_PIXEL_PACK_BUFFER, GL_WRITE_ONLY);
}

void _vorn_unmap_pack_pbo(gl_context *ctx, const gl_pixel_store_state *pack) {
  if (store_has_buffer(pack))
    ctx->Driver.UnmapBuffer(ctx, GL_PIXEL_PACK_BUFFER, pack->BufferObj);
}

bool _vorn_pbo_access_in_bounds(GLuint dimensions, const gl_pixel_store_state *store, GLsizei width, GLsizei height,
                                GLsizei depth, GLenum format, GLenum type, const GLvoid *pointer) {
  if (!store_has_buffer(store))
    return true;
  const auto size = static_cast<uint64_t>(store->BufferObj->Size);
  // A buffer without storage fails every access, even an empty one.
  if (size == 0)
    return false;
  // The whole access, exactly: no wrapped product or sum can bring it back inside.
  int64_t first = 0, end = 0;
  // When no range can be given for the image, the access counts as out of bounds.
  if (!_vorn_image_access_range(dimensions, store, width, height, depth, format, type, &first, &end))
    return false;
  // 128 bits hold the full unsigned offset plus a signed 64-bit range end, so the sums below are
  // exact.
  const __int128 offset = reinterpret_cast<uintptr_t>(pointer);
  // In a store of 1024 bytes, a range of 0 to 512 fits at offset 512 and fails at 513. A range
  // that starts at -64 needs an offset of at least 64. The last test matters if the end is
  // negative: with end -100, offset 1050 would pass the second test though it starts beyond the
  // store.
  return offset + first >= 0 && offset + end <= static_cast<__int128>(size) && offset <= static_cast<__int128>(size);
}

// The where text opens the error message, so pass the name of the GL call. After a non-null result
// the caller unmaps with _vorn_unmap_pack_pbo, which does nothing when client memory was used.
void *_vorn_map_validate_pack_pbo(gl_context *ctx, GLuint dimensions, const gl_pixel_store_state *pack, GLsizei width,
                                  GLsizei height, GLsizei depth, GLenum format, GLenum type, GLvoid *pointer,
                                  const char *where) {
  return map_validate(ctx, dimensions, pack, width, height, depth, format, type, pointer, where, GL_PIXEL_PACK_BUFFER,
                      GL_WRITE_ONLY);
}

// Maps for reading, and the result is const to match; the checks and the meaning of null are the
// same as in the pack version.
const void *_vorn_map_validate_unpack_pbo(gl_context *ctx, GLuint dimensions, const gl_pixel_store_state *unpack,
                                          GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                          const GLvoid *pointer, const char *where) {
  return map_validate(ctx, dimensions, unpack, width, height, depth, format, type, pointer, where,
                      GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY);
}

// Fence sync objects. The core validates, keeps the shared list and the
// reference counts; the driver creates, signals, polls and waits.
//
// A handle from the application is only an address: it is looked up in the
// shared list, and the reference taken, in one step under the shared mutex,
// so a handle that names nothing (or an object another thread deletes at the
// same time) is never dereferenced.
#include "main/syncobj.h"

#include <pthread.h>

#include <cstdlib>

#include "main/context.h"
#include "main/dd.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/get.h"
#include "main/remap.h"
#include "main/state_entry.h"
#include "main/state_modules.h"

namespace {

// Implements GL fences as counted records on a circular list that contexts share. Creation fills a
// record, hands it to the driver and only then links it in; waits and queries look the handle up,
// hold a reference while they call the driver, and drop it at the end. Deletion marks the record
// so that later look-ups miss it and gives up the creation reference, and whichever release brings
// the count to zero unlinks and destroys it. The list, the counts and the delete flag are guarded
// by the shared mutex, which is not held across driver calls. The cast here relies on the link
// being the record's first member.
gl_sync_record *as_record(gl_sync_link *link) { return reinterpret_cast<gl_sync_record *>(link); }

// Under the shared mutex: the live record a handle names, or null.
gl_sync_record *find_locked(gl_shared_objects *shared, GLsync handle) {
  if (!handle)
    return nullptr;
  // The list head is itself a link, so the walk ends on coming back to it, and an empty list ends
  // at once. Only addresses are compared until one matches, which is why a stale or made-up handle
  // costs no memory access.
  for (gl_sync_link *link = shared->SyncObjects.Next; link != &shared->SyncObjects; link = link->Next) {
    if (reinterpret_cast<void *>(link) != static_cast<void *>(handle))
      continue;
    gl_sync_record *sync = as_record(link);
    // A deleted record stays on the list while a wait or query still holds it, but its handle has
    // already stopped being valid for new calls.
    return sync->Type == GL_SYNC_FENCE && !sync->DeleteFlag ? sync : nullptr;
  }
  return nullptr;
}

// The record with a reference held for the caller, or null.
gl_sync_record *lookup_and_retain(gl_context *ctx, GLsync handle) {
  gl_shared_objects *shared = ctx->Shared;
  pthread_mutex_lock(&shared->Mutex);
  gl_sync_record *sync = find_locked(shared, handle);
  // The count must rise before the mutex is released; otherwise a delete in another thread could
  // drop the last reference between the look-up and the increment.
  if (sync)
    sync->RefCount++;
  pthread_mutex_unlock(&shared->Mutex);
  return sync;
}

bool signaled(const gl_sync_record *sync) { return sync->StatusFlag & VORN_SYNC_SIGNALED; }

}  // namespace

// Does no look-up, so the caller must already know that the record is alive, for instance by
// holding a reference of its own.
void _vorn_retain_sync_object(gl_context *ctx, gl_sync_record *sync) {
  pthread_mutex_lock(&ctx->Shared->Mutex);
  sync->RefCount++;
  pthread_mutex_unlock(&ctx->Shared->Mutex);
}

// Gives back one reference. A fence starts at 1; a wait makes it 2, a delete during that wait
// brings it back to 1, and the end of the wait reaches 0 and destroys the record.
void _vorn_release_sync_object(gl_context *ctx, gl_sync_record *sync) {
  pthread_mutex_lock(&ctx->Shared->Mutex);
  // The outcome is kept in a local because, once the mutex is released, another thread may free a
  // record that this call did not finish off.
  const bool last = --sync->RefCount == 0;
  if (last) {
    // The list is circular, so both neighbours exist even for a sole record, where both are the
    // list head.
    sync->Link.Prev->Next = sync->Link.Next;
    sync->Link.Next->Prev = sync->Link.Prev;
  }
  pthread_mutex_unlock(&ctx->Shared->Mutex);
  if (last && ctx->Driver.DeleteSyncObject)
    ctx->Driver.DeleteSyncObject(ctx, sync);
}

void _vorn_init_sync_state(gl_context *) {}
void _vorn_free_sync_state(gl_context *) {}

// ---- driver defaults: every fence is signalled at once ----

gl_sync_record *_vorn_default_new_sync_object(gl_context *, GLenum) {
  // The memory comes back uninitialised; _vorn_FenceSync fills in the fields. It pairs with the
  // free in the default delete hook, so a driver that allocates differently has to replace both.
  return static_cast<gl_sync_record *>(malloc(sizeof(gl_sync_record)));
}
void _vorn_default_fence_sync(gl_context *, gl_sync_record *sync, GLenum, GLbitfield) {
  sync->StatusFlag |= VORN_SYNC_SIGNALED;
}
void _vorn_default_delete_sync_object(gl_context *, gl_sync_record *sync) { free(sync); }
// Polling and waiting have nothing to do here, since the default fence hook has already set the
// signalled bit at creation.
void _vorn_default_check_sync(gl_context *, gl_sync_record *) {}
void _vorn_default_wait_sync(gl_context *, gl_sync_record *, GLbitfield, GLuint64) {}

void _vorn_install_sync_driver_defaults(gl_driver_hooks *driver) {
  driver->NewSyncObject = _vorn_default_new_sync_object;
  driver->FenceSync = _vorn_default_fence_sync;
  driver->DeleteSyncObject = _vorn_default_delete_sync_object;
  driver->PollSync = _vorn_default_check_sync;
  driver->ClientWaitSync = _vorn_default_wait_sync;
  driver->WaitSync = _vorn_default_wait_sync;
}

// ---- entry points ----

GLboolean _vorn_IsSync(GLsync handle) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  pthread_mutex_lock(&ctx->Shared->Mutex);
  // Only the yes or no leaves the locked section, so no reference is needed. An unknown handle is
  // an ordinary false answer and raises no error.
  const bool valid = find_locked(ctx->Shared, handle) != nullptr;
  pthread_mutex_unlock(&ctx->Shared->Mutex);
  return valid ? GL_TRUE : GL_FALSE;
}

void _vorn_DeleteSync(GLsync handle) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // A null handle is silently ignored, whereas an unknown non-null one raises an error below.
  if (!_vorn_check_outside_begin_end(ctx) || !handle)
    return;
  // Marking happens with the look-up, so of two threads deleting one
  // handle only the first drops the creation reference.
  pthread_mutex_lock(&ctx->Shared->Mutex);
  gl_sync_record *sync = find_locked(ctx->Shared, handle);
  if (sync)
    sync->DeleteFlag = 1;
  pthread_mutex_unlock(&ctx->Shared->Mutex);
  if (!sync) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glDeleteSync");
    return;
  }
  // The record is still alive here because the creation reference, which only the thread that set
  // the flag gives up, has not been dropped yet.
  _vorn_release_sync_object(ctx, sync);
}

GLsync _vorn_FenceSync(GLenum condition, GLbitfield flags) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  if (condition != GL_SYNC_GPU_COMMANDS_COMPLETE) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFenceSync(condition=0x%x)", condition);
    return nullptr;
  }
  if (flags != 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glFenceSync(flags=0x%x)", flags);
    return nullptr;
  }
  gl_sync_record *sync = ctx->Driver.NewSyncObject(ctx, GL_SYNC_FENCE);
  if (!sync)
    return nullptr;
  // The status is cleared before the driver's fence hook runs, because the default hook ORs its
  // bit into whatever is there and a clear afterwards would lose the signal.
  sync->StatusFlag = 0;
  sync->Type = GL_SYNC_FENCE;
  sync->Name = 1;
  sync->RefCount = 1;
  sync->DeleteFlag = 0;
  sync->SyncCondition = condition;
  sync->Flags = 0;
  ctx->Driver.FenceSync(ctx, sync, condition, 0);

  gl_shared_objects *shared = ctx->Shared;
  pthread_mutex_lock(&shared->Mutex);
  // Linked at the tail only after all fields are set, so that a look-up in another thread cannot
  // meet a half-built record. The old tail has to be updated before the head's Prev is
  // overwritten.
  sync->Link.Prev = shared->SyncObjects.Prev;
  sync->Link.Next = &shared->SyncObjects;
  shared->SyncObjects.Prev->Next = &sync->Link;
  shared->SyncObjects.Prev = &sync->Link;
  pthread_mutex_unlock(&shared->Mutex);
  return reinterpret_cast<GLsync>(sync);
}

GLenum _vorn_ClientWaitSync(GLsync handle, GLbitfield flags, GLuint64 timeout) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_WAIT_FAILED;
  gl_sync_record *sync = lookup_and_retain(ctx, handle);
  if (!sync) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glClientWaitSync");
    return GL_WAIT_FAILED;
  }
  if (flags & ~GLbitfield{GL_SYNC_FLUSH_COMMANDS_BIT}) {
    // The look-up has already taken a reference, so this error path must return it too.
    _vorn_release_sync_object(ctx, sync);
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glClientWaitSync(flags=0x%x)", flags);
    return GL_WAIT_FAILED;
  }
  // Polling first is what separates a fence that had already signalled from one that signals
  // during the wait; the status is read again after the wait to tell success from a timeout.
  ctx->Driver.PollSync(ctx, sync);
  GLenum result = GL_ALREADY_SIGNALED;
  if (!signaled(sync)) {
    ctx->Driver.ClientWaitSync(ctx, sync, flags, timeout);
    result = signaled(sync) ? GL_CONDITION_SATISFIED : GL_TIMEOUT_EXPIRED;
  }
  _vorn_release_sync_object(ctx, sync);
  return result;
}

void _vorn_WaitSync(GLsync handle, GLbitfield flags, GLuint64 timeout) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  gl_sync_record *sync = lookup_and_retain(ctx, handle);
  if (!sync) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glWaitSync");
    return;
  }
  if (flags != 0)
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glWaitSync(flags=0x%x)", flags);
  else if (timeout != 0)
    ctx->Driver.WaitSync(ctx, sync, 0, timeout);
  // Reached with bad flags, with a zero timeout and after a driver wait alike, so the reference is
  // returned once in each case.
  _vorn_release_sync_object(ctx, sync);
}

void _vorn_GetSynciv(GLsync handle, GLenum pname, GLsizei bufSize, GLsizei *length, GLint *values) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  gl_sync_record *sync = lookup_and_retain(ctx, handle);
  if (!sync) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetSynciv");
    return;
  }
  // Left unset for an unknown name, so it must not be read until known has been checked.
  GLint value;
  bool known = true;
  switch (pname) {
  case GL_OBJECT_TYPE: value = GL_SYNC_FENCE; break;
  case GL_SYNC_CONDITION: value = static_cast<GLint>(sync->SyncCondition); break;
  case GL_SYNC_STATUS:
    ctx->Driver.PollSync(ctx, sync);
    value = signaled(sync) ? GL_SIGNALED : GL_UNSIGNALED;
    break;
  case GL_SYNC_FLAGS: value = static_cast<GLint>(sync->Flags); break;
  default: known = false; break;
  }
  // The answer has been copied out by now, so the reference can go before errors are reported or
  // the caller's memory is written.
  _vorn_release_sync_object(ctx, sync);
  if (!known) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetSynciv(pname=0x%x)\n", pname);
    return;
  }
  if (bufSize >= 1 && values)
    values[0] = value;
  if (length)
    *length = 1;
}

void _vorn_install_sync_entry_points(gl_dispatch_table *table) {
  _vorn_set_dispatch(table, _vorn_remap_slot(IsSync_remap_index), _vorn_IsSync);
  _vorn_set_dispatch(table, _vorn_remap_slot(DeleteSync_remap_index), _vorn_DeleteSync);
  _vorn_set_dispatch(table, _vorn_remap_slot(FenceSync_remap_index), _vorn_FenceSync);
  _vorn_set_dispatch(table, _vorn_remap_slot(ClientWaitSync_remap_index), _vorn_ClientWaitSync);
  _vorn_set_dispatch(table, _vorn_remap_slot(WaitSync_remap_index), _vorn_WaitSync);
  _vorn_set_dispatch(table, _vorn_remap_slot(GetInteger64v_remap_index), _vorn_GetInteger64v);
  _vorn_set_dispatch(table, _vorn_remap_slot(GetSynciv_remap_index), _vorn_GetSynciv);
}

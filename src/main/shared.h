// The objects that the contexts of a share group hold in common.
#ifndef VORN_MAIN_SHARED_H
#define VORN_MAIN_SHARED_H

#include "main/mtypes.h"

struct gl_context;

// A new record with its name tables and default objects, made through the
// context's driver hooks; reference count 0. Null when anything cannot be
// allocated.
gl_shared_objects *_vorn_alloc_shared_state(gl_context *ctx);
// Drops one reference; the last one deletes every object through the
// context's driver hooks and frees the record.
void _vorn_release_shared_state(gl_context *ctx, gl_shared_objects *shared);

// Holds the shared mutex for a scope. Name generation, look-up with its
// reference, creation on first bind and removal on delete of every shared
// object kind happen under it, so a name found in a table is alive (its
// table reference is dropped only after removal) until the lock goes.
class vorn_shared_lock {
 public:
  explicit vorn_shared_lock(gl_shared_objects *shared) : mutex_(&shared->Mutex) { pthread_mutex_lock(mutex_); }
  ~vorn_shared_lock() { pthread_mutex_unlock(mutex_); }
  vorn_shared_lock(const vorn_shared_lock &) = delete;
  vorn_shared_lock &operator=(const vorn_shared_lock &) = delete;

 private:
  pthread_mutex_t *mutex_;
};

#endif

// The objects that the contexts of a share group hold in common.
#ifndef VORN_MAIN_SHARED_H
#define VORN_MAIN_SHARED_H

struct gl_context;
struct gl_shared_objects;

// A new record with its name tables and default objects, made through the
// context's driver hooks; reference count 0. Null when anything cannot be
// allocated.
gl_shared_objects *_vorn_alloc_shared_state(gl_context *ctx);
// Drops one reference; the last one deletes every object through the
// context's driver hooks and frees the record.
void _vorn_release_shared_state(gl_context *ctx, gl_shared_objects *shared);

#endif

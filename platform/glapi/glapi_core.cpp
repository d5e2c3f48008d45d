// Per-thread current context and dispatch of the dispatch layer.
#include "vorn_dri/glapi.h"

#include <pthread.h>

#define VORN_EXPORT __attribute__((visibility("default")))

// The exported variables are the fast path the driver reads first. One
// global cannot hold a per-thread value: whatever one thread stored there a
// thread that has made nothing current would read as its own (the layer
// never learns of threads until they call it). So they stay null for good
// and every reader asks the getters, as with a loader that keeps the
// current context in thread-local storage.
extern "C" {
VORN_EXPORT void *_glapi_Context = nullptr;
VORN_EXPORT struct _glapi_table *_glapi_Dispatch = nullptr;
}

namespace {
thread_local void *tls_context = nullptr;
thread_local _glapi_table *tls_dispatch = nullptr;
}  // namespace

extern "C" {

VORN_EXPORT void *_glapi_get_context(void) { return tls_context; }

VORN_EXPORT void _glapi_set_context(void *context) { tls_context = context; }

VORN_EXPORT struct _glapi_table *_glapi_get_dispatch(void) { return tls_dispatch; }

VORN_EXPORT void _glapi_set_dispatch(struct _glapi_table *dispatch) { tls_dispatch = dispatch; }

VORN_EXPORT unsigned long _glthread_GetID(void) { return static_cast<unsigned long>(pthread_self()); }

}  // extern "C"

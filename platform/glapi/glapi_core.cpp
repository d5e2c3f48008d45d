// Per-thread current context and dispatch table of the dispatch layer.
#include "vorn_dri/glapi.h"

#include <atomic>
#include <mutex>
#include <pthread.h>

#define VORN_EXPORT __attribute__((visibility("default")))

extern "C" {
VORN_EXPORT void *_glapi_Context = nullptr;
VORN_EXPORT struct _glapi_table *_glapi_Dispatch = nullptr;
}

namespace {
thread_local void *tls_context = nullptr;
thread_local _glapi_table *tls_dispatch = nullptr;

// The exported variables are a fast path that is only valid while a single
// thread has ever made anything current; after that they stay null and
// every reader goes through the getters. Publishing a value and switching
// to the multithreaded state happen under one lock, so a late store of the
// first thread can never land after the switch cleared the variables.
std::mutex publish_mutex;
bool have_first = false;
pthread_t first_thread;
std::atomic<bool> multithreaded{false};

template <typename T>
void publish(T *&variable, T *value) {
  if (multithreaded.load(std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> lock(publish_mutex);
  if (multithreaded.load(std::memory_order_relaxed))
    return;
  pthread_t self = pthread_self();
  if (!have_first) {
    have_first = true;
    first_thread = self;
  } else if (!pthread_equal(first_thread, self)) {
    multithreaded.store(true, std::memory_order_release);
    std::atomic_ref<void *>(_glapi_Context).store(nullptr);
    std::atomic_ref<_glapi_table *>(_glapi_Dispatch).store(nullptr);
    return;
  }
  std::atomic_ref<T *>(variable).store(value);
}
}  // namespace

extern "C" {

VORN_EXPORT void *_glapi_get_context(void) { return tls_context; }

VORN_EXPORT void _glapi_set_context(void *context) {
  tls_context = context;
  publish(_glapi_Context, context);
}

VORN_EXPORT struct _glapi_table *_glapi_get_dispatch(void) { return tls_dispatch; }

VORN_EXPORT void _glapi_set_dispatch(struct _glapi_table *dispatch) {
  tls_dispatch = dispatch;
  publish(_glapi_Dispatch, dispatch);
}

VORN_EXPORT unsigned long _glthread_GetID(void) { return static_cast<unsigned long>(pthread_self()); }

}  // extern "C"

// Per-thread current context and dispatch table of the dispatch layer.
#include "vorn_dri/glapi.h"

#include <atomic>
#include <pthread.h>

extern "C" {
__attribute__((visibility("default"))) void *_glapi_Context = nullptr;
__attribute__((visibility("default"))) struct _glapi_table *_glapi_Dispatch = nullptr;
}

namespace {
thread_local void *tls_context = nullptr;
thread_local _glapi_table *tls_dispatch = nullptr;

// The exported variables are a fast path that is only valid while a single
// thread has ever made anything current; after that they stay null and
// every reader goes through the getters.
std::atomic<pthread_t> first_thread{};
std::atomic<bool> have_first{false};
std::atomic<bool> multithreaded{false};

void note_thread() {
  if (multithreaded.load(std::memory_order_acquire))
    return;
  pthread_t self = pthread_self();
  bool expected = false;
  if (have_first.compare_exchange_strong(expected, true)) {
    first_thread.store(self);
    return;
  }
  if (!pthread_equal(first_thread.load(), self)) {
    multithreaded.store(true, std::memory_order_release);
    _glapi_Context = nullptr;
    _glapi_Dispatch = nullptr;
  }
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void *_glapi_get_context(void) { return tls_context; }

__attribute__((visibility("default"))) void _glapi_set_context(void *context) {
  note_thread();
  tls_context = context;
  if (!multithreaded.load(std::memory_order_acquire))
    _glapi_Context = context;
}

__attribute__((visibility("default"))) struct _glapi_table *_glapi_get_dispatch(void) { return tls_dispatch; }

__attribute__((visibility("default"))) void _glapi_set_dispatch(struct _glapi_table *dispatch) {
  note_thread();
  tls_dispatch = dispatch;
  if (!multithreaded.load(std::memory_order_acquire))
    _glapi_Dispatch = dispatch;
}

__attribute__((visibility("default"))) unsigned long _glthread_GetID(void) {
  return static_cast<unsigned long>(pthread_self());
}

}  // extern "C"

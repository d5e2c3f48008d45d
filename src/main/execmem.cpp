// Executable memory for generated code: one anonymous read-write-execute
// mapping per process, carved by a block heap under one mutex.
#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>

#include "main/mm.h"

namespace {

pthread_mutex_t exec_mutex = PTHREAD_MUTEX_INITIALIZER;
gl_heap_block *exec_heap;
uint8_t *exec_mem;
bool exec_map_failed;  // a refused mapping is not retried

bool init_locked() {
  if (!exec_heap)
    exec_heap = _vorn_heap_create(0, static_cast<int32_t>(VORN_EXEC_HEAP_SIZE));
  if (!exec_mem && !exec_map_failed) {
    void *map =
        mmap(nullptr, VORN_EXEC_HEAP_SIZE, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
      exec_map_failed = true;
    else
      exec_mem = static_cast<uint8_t *>(map);
  }
  return exec_heap && exec_mem;
}

}  // namespace

void *_vorn_exec_malloc(uint32_t size) {
  pthread_mutex_lock(&exec_mutex);
  void *address = nullptr;
  if (init_locked() && size <= VORN_EXEC_HEAP_SIZE) {
    const uint32_t rounded = (size + 31) & ~31u;
    if (gl_heap_block *block = mmAllocMem(exec_heap, static_cast<int32_t>(rounded), 5, 0))
      address = exec_mem + block->ofs;
  }
  // Diagnostics never go to the application's standard output.
  if (!address)
    fprintf(stderr, "_vorn_exec_malloc failed\n");
  pthread_mutex_unlock(&exec_mutex);
  return address;
}

void _vorn_exec_release(void *address) {
  pthread_mutex_lock(&exec_mutex);
  if (exec_heap && exec_mem && address) {
    const auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(exec_mem);
    if (offset < VORN_EXEC_HEAP_SIZE)
      if (gl_heap_block *block = _vorn_heap_find_block(exec_heap, static_cast<int32_t>(offset)))
        if (!block->free)
          _vorn_heap_free(block);
  }
  pthread_mutex_unlock(&exec_mutex);
}

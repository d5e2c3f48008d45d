// Least stand-ins for context-core services (see standins.h).
#include "main/standins.h"

#include <cstdlib>

void *_vorn_alloc_aligned(size_t bytes, size_t alignment) {
  void *block = nullptr;
  if (posix_memalign(&block, alignment, bytes) != 0)
    return nullptr;
  return block;
}

void _vorn_free_block(void *block) { free(block); }

// Informational messages are discarded in this system.
void _vorn_debug_log(gl_context *, const char *, ...) {}

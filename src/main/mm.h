// A first-fit allocator of offset ranges. It manages the offsets of some
// address space (a texture heap, the executable-memory mapping) without
// touching the memory itself.
#ifndef VORN_MAIN_MM_H
#define VORN_MAIN_MM_H

#include <cstdint>

struct gl_heap_block {
  gl_heap_block *next, *prev;            // offset order, circular through the head
  gl_heap_block *next_free, *prev_free;  // free list, circular through the head
  gl_heap_block *heap;                   // the head record
  int32_t ofs;
  int32_t size;
  uint32_t free : 1;
  uint32_t reserved : 1;
};

// A head and one free block over [start, start + size); null for size 0.
gl_heap_block *_vorn_heap_create(int32_t start, int32_t size);
void _vorn_heap_destroy(gl_heap_block *heap);
// First fit at a multiple of 1 << align_log2, not below `lowest`.
gl_heap_block *mmAllocMem(gl_heap_block *heap, int32_t size, int32_t align_log2, int32_t lowest);
// 0 on success (or a null block); -1 for a block that is free or reserved.
int _vorn_heap_free(gl_heap_block *block);
bool Join2Blocks(gl_heap_block *block);
gl_heap_block *_vorn_heap_find_block(gl_heap_block *heap, int32_t offset);
void _vorn_heap_dump(const gl_heap_block *heap);

// Executable memory for generated code: one 10 MiB mapping for the process.
constexpr uint32_t VORN_EXEC_HEAP_SIZE = 10u << 20;
void *_vorn_exec_malloc(uint32_t size);
void _vorn_exec_release(void *address);

#endif

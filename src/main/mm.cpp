// The block heap: two circular lists through a head record, one of every
// block in offset order, one of the free blocks.
#include "main/mm.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace {

// Hands out ranges of offsets by splitting and merging records that tile the managed range without
// gaps. Creation links one free block to a head record. An allocation walks the free list and
// slices a range out of the first block that fits; freeing puts the range back and merges it with
// free neighbours. The free list must hold exactly the blocks whose free bit is set, and no lock
// is taken here.
gl_heap_block *new_block() { return static_cast<gl_heap_block *>(calloc(1, sizeof(gl_heap_block))); }

void link_after(gl_heap_block *p, gl_heap_block *b) {
  b->next = p->next;
  b->prev = p;
  p->next->prev = b;
  p->next = b;
}

void link_free_after(gl_heap_block *p, gl_heap_block *b) {
  b->next_free = p->next_free;
  b->prev_free = p;
  p->next_free->prev_free = b;
  p->next_free = b;
}

void unlink_free(gl_heap_block *b) {
  b->next_free->prev_free = b->prev_free;
  b->prev_free->next_free = b->next_free;
  b->next_free = b->prev_free = nullptr;
}

// Splits a free block p at `start` and at `start + size`; the middle part,
// taken off the free list, is the result.
gl_heap_block *slice(gl_heap_block *p, int32_t start, int32_t size) {
  // With p covering 0 to 100, start 16 and size 32, the pieces are 0-16 (free), 16-48 (the result)
  // and 48-100 (free).
  if (start > p->ofs) {
    gl_heap_block *front_rest = new_block();
    if (!front_rest)
      return nullptr;
    front_rest->ofs = start;
    // Computed while p->size is still the full size; p shrinks only after the new block is linked
    // in.
    front_rest->size = p->size - (start - p->ofs);
    front_rest->free = 1;
    front_rest->heap = p->heap;
    link_after(p, front_rest);
    link_free_after(p, front_rest);
    p->size = start - p->ofs;
    p = front_rest;
  }
  if (size < p->size) {
    gl_heap_block *back = new_block();
    if (!back)
      return nullptr;
    back->ofs = start + size;
    back->size = p->size - size;
    back->free = 1;
    back->heap = p->heap;
    link_after(p, back);
    link_free_after(p, back);
    p->size = size;
  }
  unlink_free(p);
  p->free = 0;
  p->reserved = 0;
  return p;
}

}  // namespace

gl_heap_block *_vorn_heap_create(int32_t start, int32_t size) {
  // Offsets are 32-bit signed: the end of the range must fit.
  if (size <= 0 || start < 0 || int64_t{start} + size > INT32_MAX)
    return nullptr;
  gl_heap_block *heap = new_block();
  gl_heap_block *block = new_block();
  if (!heap || !block) {
    free(heap);
    free(block);
    return nullptr;
  }
  // With one block, head and block are each other's neighbours in both lists, so later linking
  // needs no null checks.
  heap->next = heap->prev = heap->next_free = heap->prev_free = block;
  block->next = block->prev = block->next_free = block->prev_free = heap;
  block->heap = heap;
  block->ofs = start;
  block->size = size;
  block->free = 1;
  return heap;
}

void _vorn_heap_destroy(gl_heap_block *heap) {
  if (!heap)
    return;
  for (gl_heap_block *p = heap->next; p != heap;) {
    gl_heap_block *next = p->next;
    free(p);
    p = next;
  }
  free(heap);
}

gl_heap_block *mmAllocMem(gl_heap_block *heap, int32_t size, int32_t align_log2, int32_t lowest) {
  if (!heap || size <= 0)
    return nullptr;
  // 64-bit arithmetic: a block near the top of a 31-bit range must not wrap.
  const int64_t mask = (int64_t{1} << (static_cast<uint32_t>(align_log2) % 32)) - 1;
  // First fit follows free-list order, not offset order: freed blocks go in right behind the head
  // and are tried first.
  for (gl_heap_block *p = heap->next_free; p != heap; p = p->next_free) {
    assert(p->free && "p->free");
    // Rounds up to the alignment: offset 20 with align_log2 4 gives mask 15 and start 32.
    int64_t start = (static_cast<int64_t>(p->ofs) + mask) & ~mask;
    if (start < lowest)
      start = lowest;
    if (static_cast<int64_t>(p->ofs) + p->size < start + size)
      continue;
    return slice(p, static_cast<int32_t>(start), size);
  }
  return nullptr;
}

// p absorbs its successor q, whose record is freed, so pointers to q are dead after a true result.
bool Join2Blocks(gl_heap_block *p) {
  gl_heap_block *q = p->next;
  // The successor of the last block is the head, which must not be merged.
  if (!p->free || q == p->heap || !q->free)
    return false;
  assert(p->ofs + p->size == q->ofs && "p->ofs + p->size == q->ofs");
  p->size += q->size;
  p->next = q->next;
  q->next->prev = p;
  unlink_free(q);
  free(q);
  return true;
}

int _vorn_heap_free(gl_heap_block *b) {
  if (!b)
    return 0;
  if (b->free) {
    fprintf(stderr, "block already free\n");
    return -1;
  }
  if (b->reserved) {
    fprintf(stderr, "block is reserved\n");
    return -1;
  }
  b->free = 1;
  // The block must be on the free list before merging, since a merge into the previous block
  // unlinks it there.
  link_free_after(b->heap, b);
  Join2Blocks(b);
  if (b->prev != b->heap)
    Join2Blocks(b->prev);
  return 0;
}

// Matches only a block's exact start, and free blocks count too.
gl_heap_block *_vorn_heap_find_block(gl_heap_block *heap, int32_t offset) {
  if (!heap)
    return nullptr;
  for (gl_heap_block *p = heap->next; p != heap; p = p->next)
    if (p->ofs == offset)
      return p;
  return nullptr;
}

void _vorn_heap_dump(const gl_heap_block *heap) {
  fprintf(stderr, "Memory heap %p:\n", static_cast<const void *>(heap));
  if (!heap) {
    fprintf(stderr, "  heap == 0\n");
    return;
  }
  for (const gl_heap_block *p = heap->next; p != heap; p = p->next)
    fprintf(stderr, "  Offset:%08x, Size:%08x, %c%c\n", p->ofs, p->size, p->free ? 'F' : '.', p->reserved ? 'R' : '.');
  fprintf(stderr, "\nFree list:\n");
  for (const gl_heap_block *p = heap->next_free; p != heap; p = p->next_free)
    fprintf(stderr, " FREE Offset:%08x, Size:%08x, %c%c\n", p->ofs, p->size, p->free ? 'F' : '.',
            p->reserved ? 'R' : '.');
  fprintf(stderr, "End of memory blocks\n");
}

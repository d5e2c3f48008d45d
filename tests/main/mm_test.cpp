// The block heap and executable memory: first fit with alignment and a
// lowest start, merging on free, refusals and the dump, read back through
// the heap's own lists.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "main/mm.h"

namespace {

// Comparable by value, so a whole list of free ranges can be checked with one EXPECT_EQ.
struct Range {
  int32_t ofs, size;
  bool operator==(const Range &o) const { return ofs == o.ofs && size == o.size; }
};

// Follows the `next` chain and filters on the free flag instead of following `next_free`, so the
// result doesn't depend on the free list being right. The heap header is itself a node of the
// ring: the walk starts after it and stops on coming back to it.
std::vector<Range> free_ranges(const gl_heap_block *heap) {
  std::vector<Range> out;
  for (const gl_heap_block *p = heap->next; p != heap; p = p->next)
    if (p->free)
      out.push_back({p->ofs, p->size});
  return out;
}

// Every block in offset order tiles the heap and the free list holds
// exactly the free blocks.
void expect_consistent(const gl_heap_block *heap, int32_t start, int32_t size) {
  // The offset the coming block must have. A gap or an overlap between two neighbours makes `ofs`
  // differ from it, and the last value must be the end of the heap.
  int32_t next = start;
  size_t free_blocks = 0;
  for (const gl_heap_block *p = heap->next; p != heap; p = p->next) {
    EXPECT_EQ(p->ofs, next);
    // Checks the back link as well, since the merge on free needs both neighbours of a block.
    EXPECT_EQ(p->prev->next, p);
    next = p->ofs + p->size;
    free_blocks += p->free;
  }
  EXPECT_EQ(next, start + size);
  size_t listed = 0;
  // A second walk, over the free chain. A freed block that was not linked in makes this count
  // smaller than the one from the first walk.
  for (const gl_heap_block *p = heap->next_free; p != heap; p = p->next_free, listed++)
    EXPECT_TRUE(p->free);
  EXPECT_EQ(listed, free_blocks);
}

// Destroys the heap even with blocks still allocated, so block pointers must not be used after the
// heap_ptr goes out of scope. A unique_ptr skips its deleter when it holds null.
struct HeapDeleter {
  void operator()(gl_heap_block *h) const { _vorn_heap_destroy(h); }
};
using heap_ptr = std::unique_ptr<gl_heap_block, HeapDeleter>;

TEST(BlockHeap, CreateRefusesAnEmptyRange) {
  EXPECT_EQ(_vorn_heap_create(0, 0), nullptr);
  EXPECT_EQ(_vorn_heap_create(0, -1), nullptr);
  EXPECT_EQ(_vorn_heap_create(0x7FFFFF00, 0x200), nullptr);  // the end would not fit in 31 bits
  heap_ptr heap(_vorn_heap_create(0x40, 0x100));
  ASSERT_NE(heap, nullptr);
  // Offsets are absolute: the first free block begins at the heap's start 0x40, not at 0.
  EXPECT_EQ(free_ranges(heap.get()), (std::vector<Range>{{0x40, 0x100}}));
  _vorn_heap_destroy(nullptr);
}

TEST(BlockHeap, AlignedAndLowestStartSplitTheFreeBlock) {
  heap_ptr heap(_vorn_heap_create(0, 0x1000));
  // The alignment argument is a power of two exponent: 8 asks for a multiple of 0x100, which
  // offset 0 meets.
  gl_heap_block *a = mmAllocMem(heap.get(), 0x100, 8, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ofs, 0);
  // The free block now spans 0x100 to 0x1000. Starting at 0x180 leaves 0x80 bytes in front, and
  // the end at 0x200 leaves 0xE00 behind, so one free block becomes two.
  gl_heap_block *b = mmAllocMem(heap.get(), 0x80, 0, 0x180);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ofs, 0x180);
  EXPECT_EQ(b->size, 0x80);
  EXPECT_EQ(free_ranges(heap.get()), (std::vector<Range>{{0x100, 0x80}, {0x200, 0xE00}}));
  expect_consistent(heap.get(), 0, 0x1000);
  EXPECT_EQ(_vorn_heap_find_block(heap.get(), 0x180), b);
  // Lookup goes by exact start offset; 0x181 lies inside b but does not find it.
  EXPECT_EQ(_vorn_heap_find_block(heap.get(), 0x181), nullptr);
}

TEST(BlockHeap, AllocationEdgeCases) {
  struct Case {
    int32_t size, align, lowest;
    int32_t expect_ofs;  // -1: refused
  } cases[] = {
      {0, 0, 0, -1},                                             // size 0
      {-4, 0, 0, -1},                                            // a negative size takes nothing
      {0x1000, 0, 0, 0},                                         // the whole heap
      {0x1001, 0, 0, -1},                                        // one byte too many
      {0x10, 12, 0, 0},                                          // alignment of the heap size
      {0x10, 0, 0xFF0, 0xFF0},                                   // ends exactly at the end
      {0x10, 0, 0xFF1, -1},    {0x7FFFFFFF, 0, 0x7FFFFFFF, -1},  // no wrap near the top of 31 bits
  };
  for (const Case &c : cases) {
    // A fresh heap for each case, so no result depends on the cases before it.
    heap_ptr heap(_vorn_heap_create(0, 0x1000));
    gl_heap_block *b = mmAllocMem(heap.get(), c.size, c.align, c.lowest);
    if (c.expect_ofs < 0) {
      EXPECT_EQ(b, nullptr) << c.size << " " << c.align << " " << c.lowest;
    } else {
      ASSERT_NE(b, nullptr) << c.size << " " << c.align << " " << c.lowest;
      EXPECT_EQ(b->ofs, c.expect_ofs);
      EXPECT_EQ(b->size, c.size);
      EXPECT_FALSE(b->free);
    }
    // Runs after refusals too: a refused request must leave the lists as they were.
    expect_consistent(heap.get(), 0, 0x1000);
  }
  EXPECT_EQ(mmAllocMem(nullptr, 0x10, 0, 0), nullptr);
  // The alignment counts modulo 32.
  heap_ptr heap(_vorn_heap_create(8, 0x100));
  // 36 modulo 32 is 4, so a multiple of 16 is wanted. The heap begins at 8, so the block lands at
  // 0x10 and 8 free bytes stay in front.
  gl_heap_block *b = mmAllocMem(heap.get(), 0x10, 32 + 4, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ofs, 0x10);
  EXPECT_EQ(mmAllocMem(heap.get(), 0x10, 13, 0), nullptr);  // the next 8 KiB multiple is outside
  expect_consistent(heap.get(), 8, 0x100);
}

TEST(BlockHeap, FreeingThreeAdjacentBlocksInAnyOrderMergesThem) {
  // Must start sorted: next_permutation returns false when it wraps round to the sorted order, so
  // the loop covers all six orders.
  std::array<int, 3> order = {0, 1, 2};
  do {
    heap_ptr heap(_vorn_heap_create(0, 0x300));
    gl_heap_block *blocks[3];
    for (auto &b : blocks)
      b = mmAllocMem(heap.get(), 0x100, 0, 0);
    EXPECT_TRUE(free_ranges(heap.get()).empty());
    for (int i : order)
      EXPECT_EQ(_vorn_heap_free(blocks[i]), 0);
    // When the middle block goes last, a single free has to join the neighbours on both sides.
    EXPECT_EQ(free_ranges(heap.get()), (std::vector<Range>{{0, 0x300}}));
    expect_consistent(heap.get(), 0, 0x300);
    gl_heap_block *whole = mmAllocMem(heap.get(), 0x300, 0, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->ofs, 0);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(BlockHeap, DoubleAndReservedFreesAreRefused) {
  heap_ptr heap(_vorn_heap_create(0, 0x100));
  gl_heap_block *a = mmAllocMem(heap.get(), 0x40, 0, 0);
  gl_heap_block *b = mmAllocMem(heap.get(), 0x40, 0, 0);
  EXPECT_EQ(_vorn_heap_free(nullptr), 0);
  ::testing::internal::CaptureStderr();
  // Set by hand to show that a reserved block is refused and stays allocated.
  b->reserved = 1;
  EXPECT_EQ(_vorn_heap_free(b), -1);
  EXPECT_EQ(_vorn_heap_free(a), 0);
  // Block a can still be read after its first free: its neighbour b is allocated, so there was
  // nothing for a to merge with.
  EXPECT_EQ(_vorn_heap_free(a), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "block is reserved\nblock already free\n");
  b->reserved = 0;
  EXPECT_EQ(_vorn_heap_free(b), 0);
  EXPECT_EQ(free_ranges(heap.get()), (std::vector<Range>{{0, 0x100}}));
}

TEST(BlockHeap, DumpListsBlocksThenTheFreeList) {
  heap_ptr heap(_vorn_heap_create(0, 0x100));
  // The lowest start 0x40 leaves a free block on each side of the used one, so the dump has both
  // kinds to show.
  mmAllocMem(heap.get(), 0x40, 0, 0x40);
  ::testing::internal::CaptureStderr();
  _vorn_heap_dump(heap.get());
  _vorn_heap_dump(nullptr);
  char head[64];
  // The address changes from run to run, so the expected header is built from the live pointer.
  snprintf(head, sizeof head, "Memory heap %p:\n", static_cast<void *>(heap.get()));
  const std::string expected = std::string(head) +
                               "  Offset:00000000, Size:00000040, F.\n"
                               "  Offset:00000040, Size:00000040, ..\n"
                               "  Offset:00000080, Size:00000080, F.\n"
                               "\nFree list:\n"
                               " FREE Offset:00000000, Size:00000040, F.\n"
                               " FREE Offset:00000080, Size:00000080, F.\n"
                               "End of memory blocks\n"
                               "Memory heap (nil):\n  heap == 0\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
}

TEST(ExecMemory, BlocksAre32ByteAlignedExecutableAndReusable) {
  ::testing::internal::CaptureStdout();
  auto *a = static_cast<uint8_t *>(_vorn_exec_malloc(1));
  auto *b = static_cast<uint8_t *>(_vorn_exec_malloc(33));
  auto *c = static_cast<uint8_t *>(_vorn_exec_malloc(32));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(b - a, 32);  // one byte takes one 32-byte block
  EXPECT_EQ(c - b, 64);  // 33 bytes take two
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
  // The memory runs: "mov eax, 42; ret".
  const uint8_t code[] = {0xB8, 42, 0, 0, 0, 0xC3};
  memcpy(a, code, sizeof code);
  // The bytes are x86 machine code, so this call needs an x86 processor.
  EXPECT_EQ(reinterpret_cast<int (*)()>(a)(), 42);
  _vorn_exec_release(b);
  _vorn_exec_release(b + 1);  // not a block start: ignored
  _vorn_exec_release(b);      // already free: ignored, no message
  _vorn_exec_release(nullptr);
  // 33 bytes had been rounded up to 64, and a and c still hold both sides, so an exact fit at b
  // shows that its whole block came back.
  EXPECT_EQ(_vorn_exec_malloc(64), b);
  // Everything is given back because the executable heap is shared by the tests, and the next one
  // asks for all of it.
  _vorn_exec_release(a);
  _vorn_exec_release(b);
  _vorn_exec_release(c);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(ExecMemory, ExhaustionFailsOnStandardErrorOnly) {
  // The sizes near the top would wrap in 32 bits when rounded up to 32: 0xFFFFFFE1 + 31 is 0 and
  // 0xFFFFFFFF + 31 is 0x1E. They must fail, not turn into tiny requests.
  for (uint32_t size : {VORN_EXEC_HEAP_SIZE + 1, 0xFFFFFFFFu, 0xFFFFFFE1u, 0u}) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(_vorn_exec_malloc(size), nullptr) << size;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "_vorn_exec_malloc failed\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
  // Succeeds only while no other block is held, so a test that keeps executable memory would break
  // this one.
  void *all = _vorn_exec_malloc(VORN_EXEC_HEAP_SIZE);
  ASSERT_NE(all, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(_vorn_exec_malloc(1), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "_vorn_exec_malloc failed\n");
  _vorn_exec_release(all);
}

}  // namespace

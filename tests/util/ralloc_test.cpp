/*
 * Exercises the hierarchical allocator through its calls and, by way of get_header, through the
 * block headers behind them. Blocks are hung in trees under contexts, and tagged blocks append to
 * one shared log when their destructors run, so the log shows the order in which a tree was torn
 * down. The fixture empties that log before each of its tests. Further tests fill blocks with
 * known bytes to check zeroing, contents and links across reuse, resizing and hand-over between
 * threads. The death tests at the end expect a misuse to stop the process.
 */
#include "util/ralloc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

/* Destructor log: each tagged block holds its tag as the first int. */
std::vector<int> freed;

// The tag is read from the block itself, so this relies on destructors running before the memory
// is given back. The push has no lock, so tagged blocks must not be released on several threads at
// once; the threaded test uses untagged ones.
void log_tag(void *ptr) { freed.push_back(*static_cast<int *>(ptr)); }

// Makes an int-sized block under ctx, or a root when ctx is null. The first int must keep the tag
// for as long as the block lives, since the destructor logs whatever it finds there.
int *tagged(const void *ctx, int tag) {
  int *p = static_cast<int *>(ralloc_alloc(ctx, sizeof(int)));
  *p = tag;
  ralloc_attach_destructor(p, log_tag);
  return p;
}

class RallocTest : public ::testing::Test {
 protected:
  // The log is a global, so entries left by one test would otherwise show up in the next one's
  // comparison.
  void SetUp() override { freed.clear(); }
};

TEST_F(RallocTest, HeaderLayoutAndZeroFill) {
  // These numbers assume 8-byte pointers: the destructor pointer at offset 40 fills the last 8 of
  // the 48 bytes.
  EXPECT_EQ(sizeof(ralloc_block_header), 48u);
  EXPECT_EQ(offsetof(ralloc_block_header, parent), 8u);
  EXPECT_EQ(offsetof(ralloc_block_header, destructor), 40u);

  void *ctx = ralloc_new_context(nullptr);
  unsigned char *p = static_cast<unsigned char *>(ralloc_alloc(ctx, 100));
  ralloc_block_header *info = get_header(p);
  // The payload begins right behind the header, so a header is reached by stepping back 48 bytes
  // from the user pointer.
  EXPECT_EQ(reinterpret_cast<unsigned char *>(info) + 48, p);
  EXPECT_EQ(info->canary, RALLOC_CANARY);
  EXPECT_EQ(info->parent, get_header(ctx));
  EXPECT_EQ(get_header(ctx)->child, info);
  // Plain ralloc_alloc has to zero its memory; no separate zeroing call is made here.
  for (int i = 0; i < 100; i++)
    ASSERT_EQ(p[i], 0) << i;
  ralloc_release(ctx);
}

TEST_F(RallocTest, ChildrenAreFreedNewestFirstThenTheParent) {
  int *ctx = tagged(nullptr, 0);
  tagged(ctx, 1);
  int *second = tagged(ctx, 2);
  tagged(second, 21);
  tagged(ctx, 3);
  ralloc_release(ctx);
  // Block 3 was linked last and goes first, then comes 2, whose own child 21 runs ahead of it,
  // then 1, and the root 0 ends the list.
  EXPECT_EQ(freed, (std::vector<int>{3, 21, 2, 1, 0}));
}

TEST_F(RallocTest, ReleasingADeepTreeRunsEveryDestructorOnce) {
  /* A long chain (deeper than any call stack would allow to recurse
    * through) with a fan of leaves on every tenth link. */
  constexpr int chain = 200000;
  int *root = tagged(nullptr, 0);
  int next_tag = 1;
  int *link = root;
  for (int depth = 1; depth < chain; depth++) {
    link = tagged(link, next_tag++);
    if (depth % 10 == 0)
      for (int leaf = 0; leaf < 3; leaf++)
        tagged(link, next_tag++);
  }
  ralloc_release(root);

  // Tags are handed out without gaps, so next_tag equals the number of blocks: the root, 199999
  // links, and 3 leaves on each of the 19999 links at a multiple of ten, 259997 in all.
  std::vector<int> runs(next_tag, 0);
  for (int tag : freed)
    runs[tag]++;
  for (int tag = 0; tag < next_tag; tag++)
    ASSERT_EQ(runs[tag], 1) << "block " << tag;
  EXPECT_EQ(freed.back(), 0);
}

TEST_F(RallocTest, NullAndRootEdgeCases) {
  ralloc_release(nullptr);
  void *ctx = ralloc_new_context(nullptr);
  // The new parent comes first and the block second, so this moves a null block, and ctx must not
  // gain a child from it.
  ralloc_reparent(ctx, nullptr);
  EXPECT_EQ(get_header(ctx)->child, nullptr);
  // Null is the answer both for a null block and for a root, so the result alone can't tell them
  // apart.
  EXPECT_EQ(ralloc_parent(nullptr), nullptr);
  EXPECT_EQ(ralloc_parent(ctx), nullptr);
  void *child = ralloc_alloc(ctx, 8);
  EXPECT_EQ(ralloc_parent(child), ctx);
  ralloc_release(ctx);
}

TEST_F(RallocTest, ReparentMovesTheWholeSubtree) {
  int *a = tagged(nullptr, 1);
  int *b = tagged(nullptr, 2);
  int *older = tagged(a, 10);
  int *moved = tagged(a, 11);
  tagged(moved, 12);
  int *newest = tagged(a, 13);

  // The children of a run 13, 11, 10 from newest to oldest. Taking 11 out of the middle must join
  // 13 and 10 in both directions, while 12 travels along under 11.
  ralloc_reparent(b, moved);
  EXPECT_EQ(ralloc_parent(moved), b);
  EXPECT_EQ(get_header(newest)->next, get_header(older));
  EXPECT_EQ(get_header(older)->prev, get_header(newest));

  ralloc_release(a);
  // Neither 11 nor 12 may appear, because they now belong to b.
  EXPECT_EQ(freed, (std::vector<int>{13, 10, 1}));
  freed.clear();

  // A null parent turns the block into a root, so releasing b no longer reaches it and it needs a
  // release of its own.
  ralloc_reparent(nullptr, moved);
  EXPECT_EQ(ralloc_parent(moved), nullptr);
  ralloc_release(b);
  EXPECT_EQ(freed, (std::vector<int>{2}));
  freed.clear();
  ralloc_release(moved);
  EXPECT_EQ(freed, (std::vector<int>{12, 11}));
}

TEST_F(RallocTest, ResizeWithNullBlockAllocatesUnderContext) {
  void *ctx = ralloc_new_context(nullptr);
  // With no old block to take a parent from, the context argument decides where the new block is
  // linked.
  void *p = reralloc_size(ctx, nullptr, 16);
  EXPECT_EQ(ralloc_parent(p), ctx);
  void *q = ralloc_resize_array(ctx, nullptr, sizeof(double), 4);
  EXPECT_EQ(ralloc_parent(q), ctx);
  ralloc_release(ctx);
}

TEST_F(RallocTest, MovedBlockIsStillLinked) {
  int *ctx = tagged(nullptr, 0);
  int *older = tagged(ctx, 1);
  int *mid = tagged(ctx, 2);
  int *newest = tagged(ctx, 3);
  int *kid1 = tagged(mid, 20);
  int *kid2 = tagged(mid, 21);

  /* Growing from a few bytes to a megabyte leaves the old chunk. */
  int *grown = static_cast<int *>(reralloc_size(ctx, mid, 1 << 20));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(*grown, 2);
  ralloc_block_header *info = get_header(grown);
  // Siblings and children hold header addresses, so a move must rewrite next in block 3, prev in
  // block 1 and parent in blocks 20 and 21. A link left as it was would point into the old memory.
  EXPECT_EQ(get_header(newest)->next, info);
  EXPECT_EQ(get_header(older)->prev, info);
  EXPECT_EQ(ralloc_parent(kid1), grown);
  EXPECT_EQ(ralloc_parent(kid2), grown);

  /* First child moving too. */
  int *top = static_cast<int *>(ralloc_resize_block(newest, 1 << 20));
  // The newest child is the one its parent points to directly, so here the parent's child pointer
  // has to follow the move.
  EXPECT_EQ(get_header(ctx)->child, get_header(top));

  ralloc_release(ctx);
  // Moving keeps each block's place in the list and its destructor, so the order is the same as if
  // nothing had been resized.
  EXPECT_EQ(freed, (std::vector<int>{3, 21, 20, 2, 1, 0}));
}

TEST_F(RallocTest, ArraySizeOverflowAllocatesNothing) {
  if (sizeof(size_t) < 8)
    GTEST_SKIP();
  void *ctx = ralloc_new_context(nullptr);
  // Times 0xFFFFFFFF this comes to nearly 2^65 bytes, more than a 64-bit size_t can hold. The
  // shift by 33 is also why narrower platforms skip the test.
  const size_t huge = size_t{1} << 33;
  EXPECT_EQ(ralloc_alloc_array(ctx, huge, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(ralloc_alloc_array_zeroed(ctx, huge, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(get_header(ctx)->child, nullptr);

  int *arr = static_cast<int *>(ralloc_alloc_array(ctx, sizeof(int), 4));
  arr[3] = 7;
  // A failed resize returns null but leaves the old block alive, so its result must not replace
  // arr before it has been checked.
  EXPECT_EQ(ralloc_resize_array(ctx, arr, huge, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(arr[3], 7);
  arr = static_cast<int *>(ralloc_resize_array(ctx, arr, sizeof(int), 1000));
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr[3], 7);
  arr[999] = 1;
  ralloc_release(ctx);
}

TEST_F(RallocTest, CopyString) {
  void *ctx = ralloc_new_context(nullptr);
  EXPECT_EQ(ralloc_copy_string(ctx, nullptr), nullptr);
  EXPECT_EQ(ralloc_copy_string_n(ctx, nullptr, 3), nullptr);
  EXPECT_STREQ(ralloc_copy_string(ctx, "gl_Position"), "gl_Position");
  // The count is an upper limit: copying stops at the terminator after 3 characters, and a shorter
  // limit still yields a terminated string.
  EXPECT_STREQ(ralloc_copy_string_n(ctx, "abc", 100), "abc");
  EXPECT_STREQ(ralloc_copy_string_n(ctx, "abc", 2), "ab");
  EXPECT_STREQ(ralloc_copy_string_n(ctx, "abc", 0), "");
  ralloc_release(ctx);
}

TEST_F(RallocTest, FormatAndAppendGrowInPlace) {
  void *ctx = ralloc_new_context(nullptr);
  char *log = ralloc_format(ctx, "%u:%u(%u): ", 0u, 12u, 3u);
  EXPECT_STREQ(log, "0:12(3): ");
  // Appending takes the address of the pointer because the string may move while it grows.
  ASSERT_TRUE(ralloc_append(&log, "error: "));
  // The first 12 characters are exactly "syntax error", so the XXX stays behind. The next call
  // allows 10 but stops after the one newline.
  ASSERT_TRUE(ralloc_append_n(&log, "syntax errorXXX", 12));
  ASSERT_TRUE(ralloc_append_n(&log, "\n", 10));
  ASSERT_TRUE(ralloc_format_append(&log, "%s %d", "count", 42));
  EXPECT_STREQ(log, "0:12(3): error: syntax error\ncount 42");
  EXPECT_EQ(ralloc_parent(log), ctx);

  /* A long append moves the block; its own children stay attached. */
  int *child = tagged(log, 5);
  std::string big(5000, 'x');
  ASSERT_TRUE(ralloc_append(&log, big.c_str()));
  // The text so far has 9 + 7 + 12 + 1 + 8 = 37 characters.
  EXPECT_EQ(strlen(log), 37u + 5000u);
  EXPECT_EQ(ralloc_parent(child), log);
  ralloc_release(ctx);
  EXPECT_EQ(freed, (std::vector<int>{5}));
}

TEST_F(RallocTest, FormatAppendToNullMakesARootString) {
  void *ctx = ralloc_new_context(nullptr);
  char *str = nullptr;
  // A null string has no parent to inherit, so the result is a root. It outlives ctx and must be
  // released separately.
  ASSERT_TRUE(ralloc_format_append(&str, "v%d", 110));
  ASSERT_TRUE(ralloc_format_append(&str, ".%s", "frag"));
  ralloc_release(ctx);
  EXPECT_STREQ(str, "v110.frag");
  EXPECT_EQ(ralloc_parent(str), nullptr);
  ralloc_release(str);
}

TEST_F(RallocTest, ZeroSizeBlockCarriesChildrenAndDestructor) {
  void *ctx = ralloc_alloc(nullptr, 0);
  // A static can be used in a lambda without a capture, and only a captureless lambda converts to
  // the plain function pointer a destructor needs.
  static void *seen;
  seen = nullptr;
  ralloc_attach_destructor(ctx, [](void *p) { seen = p; });
  tagged(ctx, 1);
  tagged(ctx, 2);
  ralloc_release(ctx);
  EXPECT_EQ(seen, ctx);
  EXPECT_EQ(freed, (std::vector<int>{2, 1}));
}

TEST_F(RallocTest, DestructorCanBeReplacedOrCleared) {
  int *p = tagged(nullptr, 1);
  // Attaching null takes away the destructor that tagged() set, so the release logs nothing.
  ralloc_attach_destructor(p, nullptr);
  ralloc_release(p);
  EXPECT_TRUE(freed.empty());
}

TEST(RallocProcessContext, ReleasedAtExitWithItsDestructors) {
  void *ctx = ralloc_process_context();
  EXPECT_EQ(ralloc_process_context(), ctx);
  EXPECT_EQ(ralloc_parent(ctx), nullptr);
  // The statement runs in a child process, so its exit doesn't end the test run, and the text is
  // matched against the child's stderr.
  EXPECT_EXIT(
      {
        void *child = ralloc_alloc(ralloc_process_context(), 1);
        ralloc_attach_destructor(child, [](void *) { fputs("released at exit", stderr); });
        exit(0);
      },
      ::testing::ExitedWithCode(0), "released at exit");
}

/* Blocks of many sizes, small and large, each filled with a byte that marks
 * its owner; a released block must come back zeroed whatever it held. */
constexpr size_t kSizes[] = {0, 1, 8, 16, 24, 40, 100, 200, 463, 464, 465, 1000, 5000};

// A size of zero holds trivially, so empty blocks pass.
bool filled_with(const void *p, size_t n, unsigned char byte) {
  const unsigned char *c = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; i++)
    if (c[i] != byte)
      return false;
  return true;
}

/* A context with `count` children of every size in kSizes, each filled
 * with its owner's byte. */
struct filled_context {
  // Nothing here releases the context; its last holder must do so once. A move copies this pointer
  // and leaves it in the source too, so a moved-from object must not be released.
  void *ctx = nullptr;
  unsigned char byte = 0;
  std::vector<std::pair<unsigned char *, size_t>> blocks;
  // The zero check has to happen at creation, since the owner's byte overwrites the block at once.
  // The result is kept here for intact() to report.
  bool made_zeroed = true;

  filled_context() = default;
  filled_context(int count, unsigned char owner) : ctx(ralloc_new_context(nullptr)), byte(owner) {
    for (int i = 0; i < count; i++)
      for (size_t size : kSizes) {
        auto *p = static_cast<unsigned char *>(ralloc_alloc(ctx, size));
        made_zeroed = made_zeroed && p && filled_with(p, size, 0);
        memset(p, byte, size);
        blocks.emplace_back(p, size);
      }
  }

  /* Every block intact and still linked under the context. */
  bool intact() const {
    // Counting the linked children catches lost or extra links, which checking the known blocks
    // one by one would miss. The object must have a context.
    size_t linked = 0;
    for (ralloc_block_header *child = get_header(ctx)->child; child; child = child->next)
      linked++;
    if (linked != blocks.size())
      return false;
    for (auto [p, size] : blocks)
      if (get_header(p)->parent != get_header(ctx) || !filled_with(p, size, byte))
        return false;
    return made_zeroed;
  }
};

TEST_F(RallocTest, ReleasedBlocksComeBackZeroed) {
  for (int round = 0; round < 3; round++) {
    filled_context blocks(500, 0xA5);
    ASSERT_TRUE(blocks.intact()) << round;
    ralloc_release(blocks.ctx);
  }
  /* One block released and taken again at once. */
  void *ctx = ralloc_new_context(nullptr);
  for (size_t size : kSizes) {
    void *p = ralloc_alloc(ctx, size);
    memset(p, 0xFF, size);
    // The child leaves a used child pointer in the header, so the checks below show that header
    // fields are reset along with the payload.
    tagged(p, 1);
    ralloc_release(p);
    void *again = ralloc_alloc(ctx, size);
    EXPECT_TRUE(filled_with(again, size, 0)) << size;
    EXPECT_EQ(get_header(again)->child, nullptr) << size;
    EXPECT_EQ(get_header(again)->destructor, nullptr) << size;
    EXPECT_EQ(ralloc_parent(again), ctx) << size;
  }
  ralloc_release(ctx);
  EXPECT_EQ(freed.size(), std::size(kSizes));
}

TEST_F(RallocTest, BlocksMoveBetweenThreads) {
  /* Made on one thread, released on another after the first has exited. */
  filled_context made;
  // The join makes sure the allocating thread has ended before its blocks are checked and released
  // here.
  std::thread([&] { made = filled_context(1000, 0x11); }).join();
  EXPECT_TRUE(made.intact());
  ralloc_release(made.ctx);

  /* Threads hand contexts around while they allocate and release. */
  constexpr int kThreads = 4, kRounds = 40;
  std::mutex lock;
  std::vector<filled_context> shared;
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      const unsigned char byte = static_cast<unsigned char>(0x20 + t);
      for (int round = 0; round < kRounds; round++) {
        filled_context mine(20, byte), other;
        {
          // Only the hand-over is locked. Filling, checking and releasing run outside, so the
          // threads use the allocator at the same time.
          std::lock_guard<std::mutex> hold(lock);
          if (!shared.empty()) {
            // Taking comes before adding, so a thread can't pick up the context it made in this
            // same round.
            other = std::move(shared.back());
            shared.pop_back();
          }
          shared.push_back(std::move(mine));
        }
        if (other.ctx) {
          if (!other.intact())
            ok = false;
          ralloc_release(other.ctx);
        }
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_TRUE(ok);
  // Each round takes one context if there is one and then adds one, so a single context is left
  // over at the end.
  for (filled_context &blocks : shared) {
    EXPECT_TRUE(blocks.intact());
    ralloc_release(blocks.ctx);
  }
}

TEST_F(RallocTest, ResizeKeepsContentsAndLinksAcrossSizes) {
  /* Within the block's room, to larger and smaller small blocks, to a large
   * block and back down. */
  static const size_t kSteps[] = {24, 30, 200, 100, 460, 700, 5000, 120, 8, 0, 300};
  int *ctx = tagged(nullptr, 0);
  int *older = tagged(ctx, 1);
  int *block = tagged(ctx, 2);
  int *newest = tagged(ctx, 3);
  int *kid = tagged(block, 20);
  size_t size = sizeof(int);
  for (size_t step : kSteps) {
    unsigned char *bytes = reinterpret_cast<unsigned char *>(block);
    for (size_t i = sizeof(int); i < size; i++)
      bytes[i] = static_cast<unsigned char>(i);
    // Steps below 4 are raised to 4 so that the tag in the first int survives; step 0 therefore
    // resizes to 4 bytes.
    block = static_cast<int *>(ralloc_resize_block(block, step < sizeof(int) ? sizeof(int) : step));
    ASSERT_NE(block, nullptr) << step;
    bytes = reinterpret_cast<unsigned char *>(block);
    // Only the smaller of the two sizes is preserved: going from 5000 to 120 checks bytes 4 to
    // 119, and from 120 to 8 just bytes 4 to 7.
    const size_t kept = step < size ? step : size;
    EXPECT_EQ(*block, 2) << step;
    for (size_t i = sizeof(int); i < kept; i++)
      ASSERT_EQ(bytes[i], static_cast<unsigned char>(i)) << step << " byte " << i;
    ralloc_block_header *info = get_header(block);
    EXPECT_EQ(get_header(newest)->next, info) << step;
    EXPECT_EQ(get_header(older)->prev, info) << step;
    EXPECT_EQ(ralloc_parent(kid), block) << step;
    EXPECT_EQ(ralloc_parent(block), ctx) << step;
    size = step < sizeof(int) ? sizeof(int) : step;
  }
  ralloc_release(ctx);
  EXPECT_EQ(freed, (std::vector<int>{3, 20, 2, 1, 0}));
}

using RallocDeathTest = RallocTest;

TEST_F(RallocDeathTest, ProgrammingErrorsEndTheProcess) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out";
#endif
  /* Looks like a block but was never made by ralloc. */
  alignas(16) static unsigned char fake[64];
  // The static array is zeroed, so the place where the header would sit, 48 bytes before the
  // pointer, holds no canary.
  EXPECT_DEATH(get_header(fake + 48), "canary");
  EXPECT_DEATH(ralloc_alloc(fake + 48, 4), "canary");

  void *a = ralloc_new_context(nullptr);
  void *b = ralloc_new_context(nullptr);
  void *p = ralloc_alloc(a, 8);
  // The context passed along must be the block's real parent, and p belongs to a. Death statements
  // run in a child process, so a and b are still there to release below.
  EXPECT_DEATH(reralloc_size(b, p, 16), "ralloc_parent");

  char *null_str = nullptr;
  // ralloc_append needs an existing string, whereas ralloc_format_append accepts a null string but
  // not a null address.
  EXPECT_DEATH(ralloc_append(&null_str, "x"), "dest");
  EXPECT_DEATH(ralloc_format_append(nullptr, "x"), "dest");
  ralloc_release(a);
  ralloc_release(b);
}

}  // namespace

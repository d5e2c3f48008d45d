// Legacy texture heaps: granularity, first fit, least-recently-used
// eviction, the shared region list and its aging by other clients, the
// validator, and the limits and level ranges derived from heaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "dri/common/texmem.h"
#include "main/mm.h"
#include "main/mtypes.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "main/state_test_context.h"

namespace {

// Counts runs of the heap's destroy callback. It outlives each fixture, so SetUp clears it.
int destroyed;

// Holds one heap with its swapped list, plus the region list and age that play the memory shared
// with other clients. Driver objects are left to the heap code to free; the fixture owns the GL
// textures alone.
class TexHeap : public ::testing::Test {
 protected:
  void SetUp() override {
    destroyed = 0;
    driInitTextureObjectList(&swapped);
  }
  void TearDown() override {
    // The heap goes first: destroying a driver object clears DriverData in its GL texture, so the
    // textures must still exist. A test that never calls create passes null here, which is
    // accepted.
    driTexHeapDestroy(heap);
    for (gl_texture_record *t : textures)
      delete t;
  }
  void create(unsigned size, unsigned min_shift, unsigned regions, bool shared = true) {
    heap = driTexHeapCreate(7, this, size, min_shift, regions, shared ? region_list : nullptr,
                            shared ? &global_age : nullptr, &swapped, sizeof(dri_texture_object),
                            [](void *, dri_texture_object *) { destroyed++; });
    ASSERT_NE(heap, nullptr);
    if (shared) {
      // The shared area as the server leaves it: one chain, age 0.
      for (unsigned i = 0; i <= regions; i++) {
        // The entry at index regions is the list head. With 4 regions, next runs 4, 0, 1, 2, 3 and
        // back to 4, and prev runs the other way. region_list has 17 entries, so create can take
        // at most 16 regions.
        region_list[i].next = static_cast<uint8_t>(i == regions ? 0 : i + 1);
        region_list[i].prev = static_cast<uint8_t>(i == 0 ? regions : i - 1);
      }
    }
  }
  // A driver object of `size` bytes, with a GL texture unless bare.
  dri_texture_object *object(uint32_t size, bool bare = false) {
    auto *t = static_cast<dri_texture_object *>(calloc(1, sizeof(dri_texture_object)));
    t->totalSize = size;
    if (!bare) {
      auto *tex = new gl_texture_record{};
      tex->DriverData = t;
      t->tObj = tex;
      textures.push_back(tex);
    }
    return t;
  }
  // Gives the id of the heap used, which is 7 here, or -1 on failure.
  int alloc(dri_texture_object *t) { return driAllocateTexture(&heap, 1, t); }
  // Walks the circular list from its head inside the heap, most recently used first, so the last
  // element is the first candidate for eviction.
  std::vector<dri_texture_object *> lru() const {
    std::vector<dri_texture_object *> out;
    for (dri_texture_object *t = heap->texture_objects.next; t != &heap->texture_objects; t = t->next)
      out.push_back(t);
    return out;
  }
  bool valid() { return driValidateTextureHeaps(&heap, 1, &swapped); }

  dri_texture_heap *heap = nullptr;
  dri_texture_object swapped{};
  dri_tex_region region_list[17]{};
  unsigned global_age = 0;
  std::vector<gl_texture_record *> textures;
};

TEST_F(TexHeap, GranularityAndRefusals) {
  struct Case {
    unsigned size, min_shift, regions;
    // The region size is the smallest power of two, not below 2^min_shift, with which the regions
    // cover the heap: 0x10000 / 8 = 0x2000 gives 13. The heap size is then rounded down to whole
    // regions, so a single region of 2^31 turns 0x7FFFFFFF into 0.
    unsigned log, heap_size;
  } cases[] = {
      {0x10000, 4, 8, 13, 0x10000},   // 8 regions of 8 KiB
      {0x10001, 4, 8, 14, 0x10000},   // one byte more needs 16 KiB regions; the rest is cut
      {0x10000, 16, 8, 16, 0x10000},  // the minimum wins
      {0x3000, 12, 16, 12, 0x3000},  {0x7FFFFFFF, 0, 1, 31, 0x0},  // truncated to nothing: refused below
  };
  for (const Case &c : cases) {
    dri_texture_heap *h = driTexHeapCreate(0, nullptr, c.size, c.min_shift, c.regions, nullptr, nullptr, &swapped,
                                           sizeof(dri_texture_object), nullptr);
    if (c.heap_size == 0) {
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_NE(h, nullptr) << c.size;
    EXPECT_EQ(h->logGranularity, c.log) << c.size;
    EXPECT_EQ(h->size, c.heap_size) << c.size;
    driTexHeapDestroy(h);
  }
  EXPECT_EQ(driTexHeapCreate(0, nullptr, 0, 0, 8, nullptr, nullptr, &swapped, 0, nullptr), nullptr);
  EXPECT_EQ(driTexHeapCreate(0, nullptr, 0x1000, 0, 0, nullptr, nullptr, &swapped, 0, nullptr), nullptr);
  // Links in the shared list are uint8_t and the head sits at index regions, so an index of 256
  // would not fit.
  EXPECT_EQ(driTexHeapCreate(0, nullptr, 0x1000, 0, 256, nullptr, nullptr, &swapped, 0, nullptr), nullptr);
  EXPECT_EQ(driTexHeapCreate(0, nullptr, 0x80000000u, 0, 8, nullptr, nullptr, &swapped, 0, nullptr), nullptr);
  driTexHeapDestroy(nullptr);
}

TEST_F(TexHeap, LeastRecentlyUsedUnboundObjectsAreEvicted) {
  create(0x4000, 12, 4);
  unsigned swaps = 0;
  driTexHeapSetSwapCounter(heap, &swaps);
  // Two objects of 0x2000 fill the 0x4000 heap, so a third has to evict one.
  dri_texture_object *a = object(0x2000), *b = object(0x2000), *c = object(0x2000), *d = object(0x2000, true);
  EXPECT_EQ(alloc(a), 7);
  EXPECT_EQ(alloc(b), 7);
  gl_heap_block *b_block = b->memBlock;
  EXPECT_EQ(alloc(b), 7);  // already resident: kept
  EXPECT_EQ(b->memBlock, b_block);
  EXPECT_EQ(lru(), (std::vector<dri_texture_object *>{b, a}));
  driTouchTextureObject(a);
  EXPECT_EQ(lru(), (std::vector<dri_texture_object *>{a, b}));
  EXPECT_TRUE(valid());

  // The heap is full: b, the least recently used, is swapped out.
  EXPECT_EQ(alloc(c), 7);
  EXPECT_EQ(b->memBlock, nullptr);
  EXPECT_EQ(b->heap, nullptr);
  EXPECT_EQ(swapped.next, b);
  // The contents of the block are lost, so the images are marked for upload again; entry 5 belongs
  // to the last cube face.
  EXPECT_EQ(b->dirty_images[5], ~0u);
  EXPECT_EQ(swaps, 1u);
  EXPECT_TRUE(valid());

  // Bound objects stay; with everything bound the allocation fails.
  a->bound = c->bound = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(alloc(b), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[driAllocateTexture:631] unable to allocate texture\n");
  // An unbound object without a GL texture is destroyed, not swapped.
  c->bound = 0;
  // Makes c the most recent, yet c is the one evicted: a, at the old end, is still bound and gets
  // passed over.
  driTouchTextureObject(c);
  EXPECT_EQ(alloc(d), 7);
  EXPECT_EQ(destroyed, 0);  // c had a texture: swapped, not destroyed
  EXPECT_EQ(c->heap, nullptr);
  a->bound = 0;
  EXPECT_EQ(alloc(b), 7);  // evicts a; d is more recent
  EXPECT_EQ(lru(), (std::vector<dri_texture_object *>{b, d}));
  EXPECT_TRUE(valid());
  // Larger than the heap: refused without evicting anything.
  dri_texture_object *huge = object(0x8000);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(alloc(huge), -1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lru().size(), 2u);
  driDestroyTextureObject(huge);
  EXPECT_EQ(textures.back()->DriverData, nullptr);
}

TEST_F(TexHeap, TouchStampsRegionsAndOtherClientsClaimThem) {
  create(0x4000, 12, 4);  // four regions of 4 KiB
  dri_texture_object *a = object(0x2000), *b = object(0x2000);
  alloc(a);
  alloc(b);
  // First fit put a at 0 and b at 0x2000, so touching b stamps regions 2 and 3. Allocation alone
  // leaves the age at 0, which is why one touch makes it 1.
  driTouchTextureObject(b);  // regions 2 and 3
  EXPECT_EQ(global_age, 1u);
  EXPECT_EQ(region_list[2].age, 1u);
  EXPECT_EQ(region_list[3].age, 1u);
  EXPECT_EQ(region_list[0].age, 0u);
  EXPECT_EQ(region_list[4].next, 3);  // most recent first
  EXPECT_EQ(region_list[3].next, 2);
  driCheckHeapAges(heap);  // our own change: nothing
  EXPECT_EQ(lru().size(), 2u);

  // Another client used region 0 (inside a) since we looked.
  global_age = 5;
  // Newer than the age of 1 this heap last saw, so region 0 counts as taken over. It covers just
  // half of a, yet a loses its whole block.
  region_list[0].age = 5;
  const uint8_t old_head = region_list[4].next;
  region_list[4].next = 0;
  region_list[0].prev = 4;
  region_list[0].next = old_head;
  region_list[old_head].prev = 0;
  region_list[1].next = 4;
  region_list[4].prev = 1;
  driCheckHeapAges(heap);
  EXPECT_EQ(a->memBlock, nullptr);  // swapped out
  EXPECT_EQ(swapped.next, a);
  std::vector<dri_texture_object *> objects = lru();
  ASSERT_EQ(objects.size(), 2u);
  // Represents the other client's use: it has no GL texture, covers only the 4 KiB claimed, and
  // sits behind b at the least recent end.
  dri_texture_object *placeholder = objects[1];
  EXPECT_EQ(placeholder->tObj, nullptr);
  EXPECT_EQ(placeholder->memBlock->ofs, 0);
  EXPECT_EQ(placeholder->memBlock->size, 0x1000);
  EXPECT_TRUE(placeholder->memBlock->reserved);
  // Catching up with the global age keeps the next check from claiming the same region again.
  EXPECT_EQ(heap->local_age, 5u);
  EXPECT_TRUE(valid());

  // A corrupt list (a loop) resets the heap and the list.
  region_list[4].next = 1;
  // Region 1 now follows itself, so a walk along next never returns to the head at 4.
  region_list[1].next = 1;
  region_list[1].age = 9;
  global_age = 9;
  driCheckHeapAges(heap);
  EXPECT_TRUE(lru().empty());
  EXPECT_EQ(global_age, 0u);
  for (unsigned i = 0; i <= 4; i++) {
    EXPECT_EQ(region_list[i].next, (i + 1) % 5);
    EXPECT_EQ(region_list[i].age, 0u);
  }
  EXPECT_TRUE(valid());
}

TEST_F(TexHeap, ValidatorFindsInconsistencies) {
  create(0x4000, 12, 4, false);
  dri_texture_object *a = object(0x1000);
  alloc(a);
  EXPECT_TRUE(valid());
  ::testing::internal::CaptureStderr();
  // The block holds 0x1000 bytes, hence the 4096 and 8192 in the message below. The size is put
  // back so that the next check meets a different fault.
  a->totalSize = 0x2000;
  EXPECT_FALSE(valid());
  a->totalSize = 0x1000;
  // Taken straight from the memory manager, so no texture object owns it: two blocks in use
  // against one object. It lands at 0x1000, right behind a, as the reserved message shows.
  gl_heap_block *stray = mmAllocMem(heap->memory_heap, 0x1000, 0, 0);
  EXPECT_FALSE(valid());  // an in-use block nobody owns
  stray->reserved = 1;
  EXPECT_FALSE(valid());
  stray->reserved = 0;
  _vorn_heap_free(stray);
  dri_texture_object *s = object(0x1000);
  alloc(s);
  driSwapOutTextureObject(s);
  gl_heap_block fake{};
  s->memBlock = &fake;
  EXPECT_FALSE(valid());
  // The block is a local variable, so the pointer has to be cleared before TearDown destroys the
  // heap and its objects.
  s->memBlock = nullptr;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("driValidateTextureHeaps: Memory block for texture object @"), std::string::npos);
  EXPECT_NE(err.find("is only 4096 bytes, but 8192 are required\n"), std::string::npos);
  EXPECT_NE(err.find("driValidateTextureHeaps: Different number of textures objects (1) and inuse memory blocks (2)\n"),
            std::string::npos);
  EXPECT_NE(err.find("driValidateTextureHeaps: Block (00001000,1000), is reserved?!\n"), std::string::npos);
  EXPECT_NE(err.find("driValidateTextureHeaps: Swapped texobj"), std::string::npos);
  EXPECT_TRUE(valid());
}

TEST(TexMemLimits, MaxTextureLevelsFromHeapSizes) {
  dri_texture_object swapped{};
  driInitTextureObjectList(&swapped);
  dri_texture_heap *heaps[2] = {
      driTexHeapCreate(0, nullptr, 8u << 20, 12, 64, nullptr, nullptr, &swapped, sizeof(dri_texture_object), nullptr),
      driTexHeapCreate(1, nullptr, 4u << 20, 12, 64, nullptr, nullptr, &swapped, sizeof(dri_texture_object), nullptr)};
  struct Case {
    bool one_heap;
    int mode;
    // Level counts are the size's logarithm plus one, so 1024 = 2^10 gives 11, while rect is a
    // size in texels.
    unsigned levels2d, levels3d, levels_cube, rect;
  } cases[] = {
      // 4 bytes per texel. One 1024^2 chain is 5.6 MB; 2048^2 is 22 MB.
      // The chain counts (4 x faces x 2^(size x dims) + 2) / 3 texels.
      {true, 1, 11, 7, 10, 1024},   // 8 MiB: 1024 2D, 64^3 (128^3 counts 11.2 MB), 512 cube exactly
      {false, 1, 11, 8, 10, 1024},  // 12 MiB: 128^3, still below 2048^2
      {true, 2, 10, 7, 9, 512},     // two units' worth
  };
  for (const Case &c : cases) {
    gl_constants limits{};
    // A 512 cube chain is (4 x 6 x 2^18 + 2) / 3 = 2097152 texels, at 4 bytes exactly 8 MiB. Mode
    // 2 has to hold two chains: at 1024^2 they need 11.2 MB, so 2D drops to 10 levels, and two 512
    // cubes need 16 MiB, so cubes drop to 9.
    driMaxTextureLevels(&limits, heaps, 2, 4, 11, 8, 11, 11, 2, c.one_heap, c.mode);
    EXPECT_EQ(limits.MaxTextureLevels, c.levels2d) << c.one_heap << c.mode;
    EXPECT_EQ(limits.Max3DTextureLevels, c.levels3d) << c.one_heap << c.mode;
    EXPECT_EQ(limits.MaxCubeTextureLevels, c.levels_cube) << c.one_heap << c.mode;
    EXPECT_EQ(limits.MaxTextureRectSize, c.rect) << c.one_heap << c.mode;
  }
  // A size log below 0 leaves that limit alone.
  gl_constants limits{};
  limits.Max3DTextureLevels = 99;
  driMaxTextureLevels(&limits, heaps, 2, 4, 11, -1, 11, 11, 1, true, 1);
  EXPECT_EQ(limits.Max3DTextureLevels, 99u);
  driTexHeapDestroy(heaps[0]);
  driTexHeapDestroy(heaps[1]);
}

TEST(TexMemLimits, LevelRangeFromFiltersAndLods) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    GLenum target, min_filter;
    float min_lod, max_lod;
    int base, max_level;
    // A filter without mipmaps uses the base level for both. Otherwise the LODs are rounded, so
    // 1.4 and 2.6 give 1 and 3, and kept between level 0 and the last level the base image allows.
    // LevelMax caps the result, and last is raised to first when it falls below: 3 and 1 become 3
    // and 3, and the pair of 1e30 and -1e30 becomes 4 and 4.
    uint32_t first, last;
  } cases[] = {
      {GL_TEXTURE_2D, GL_LINEAR, 0, 1000, 2, 1000, 2, 2},
      {GL_TEXTURE_2D, GL_LINEAR_MIPMAP_LINEAR, -1000, 1000, 0, 1000, 0, 4},  // base image 16 x 16
      {GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, 1.4f, 2.6f, 0, 1000, 1, 3},
      {GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, 0, 1000, 0, 2, 0, 2},        // the maximum level
      {GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, 3.0f, 1.0f, 0, 1000, 3, 3},  // last not below first
      {GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, 1e30f, -1e30f, 0, 1000, 4, 4},
      {GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST, kNan, kNan, 0, 1000, 0, 0},
      {GL_TEXTURE_RECTANGLE, GL_LINEAR, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    gl_texture_record tex{};
    gl_tex_image_record base{};
    base.MaxLog2 = 4;
    tex.Target = c.target;
    tex.MinifyFilter = c.min_filter;
    tex.LodMin = c.min_lod;
    tex.LodMax = c.max_lod;
    tex.LevelBase = c.base;
    tex.LevelMax = c.max_level;
    // The only image supplied, at the base level of face 0; its MaxLog2 gives the upper limit of
    // 4.
    tex.Image[0][c.base] = &base;
    dri_texture_object t{};
    t.tObj = &tex;
    driTextureLevelRange(&t);
    EXPECT_EQ(t.firstLevel, c.first) << c.min_filter << " " << c.min_lod;
    EXPECT_EQ(t.lastLevel, c.last) << c.min_filter << " " << c.max_lod;
  }
  const dri_texture_formats f = driPickTextureFormats();
  EXPECT_EQ(f.argb8888, VORN_FORMAT_ARGB8888);
  EXPECT_EQ(f.al88, VORN_FORMAT_AL88);
}

}  // namespace

namespace {

// Adds nothing to StateTestContext, which supplies ctx; it gives the test below its own suite
// name.
class TexMemContext : public StateTestContext {};

TEST_F(TexMemContext, DefaultTexturesAreSwappedOutByTarget) {
  dri_texture_object swapped{};
  driInitTextureObjectList(&swapped);
  dri_texture_heap *heap =
      driTexHeapCreate(0, nullptr, 0x4000, 12, 4, nullptr, nullptr, &swapped, sizeof(dri_texture_object), nullptr);
  ASSERT_NE(heap, nullptr);
  dri_texture_object objs[2] = {};
  const unsigned index[2] = {TEXTURE_2D_INDEX, TEXTURE_3D_INDEX};
  for (int i = 0; i < 2; i++) {
    objs[i].totalSize = 0x1000;
    objs[i].tObj = ctx->Shared->DefaultTex[index[i]];
    // driTextureHasBlock starts from the GL texture, so it reaches the driver object through this
    // pointer.
    objs[i].tObj->DriverData = &objs[i];
    ASSERT_EQ(driAllocateTexture(&heap, 1, &objs[i]), 0);
    EXPECT_TRUE(driTextureHasBlock(ctx, objs[i].tObj));
  }
  driSwapOutDefaultTextures(ctx, &swapped, 0x2);  // 2D only
  EXPECT_FALSE(driTextureHasBlock(ctx, objs[0].tObj));
  EXPECT_TRUE(driTextureHasBlock(ctx, objs[1].tObj));
  EXPECT_EQ(swapped.next, &objs[0]);
  EXPECT_EQ(objs[0].dirty_images[0], ~0u);
  EXPECT_TRUE(driValidateTextureHeaps(&heap, 1, &swapped));
  // The records are the test's: take them off the lists before the heap goes.
  for (auto &o : objs) {
    if (o.memBlock)
      _vorn_heap_free(o.memBlock);
    // Both lists are circular with a head of their own, so the same two lines unlink an object
    // from the swapped list (2D) or from the heap's list (3D).
    o.next->prev = o.prev;
    o.prev->next = o.next;
    // The default textures belong to the context and outlive objs, so they must not keep pointers
    // into it.
    o.tObj->DriverData = nullptr;
  }
  driTexHeapDestroy(heap);
}

}  // namespace

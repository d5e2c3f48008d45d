// The state cache: hashing, items per id, key and relocation bos, growth,
// clearing past the item limit; and the state written into the batch.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "brw_fixture.h"

namespace {

using namespace brw_test;

// ---- hash ----
struct hash_case {
  uint32_t id;
  std::vector<uint32_t> key;
  std::vector<uintptr_t> relocs;
  // Written out as nested rotl5 steps, so a row shows the folding order as well as the result.
  uint32_t hash;
};

// Rotation keeps the top five bits by bringing them back in at the bottom: 0x80000000 becomes
// 0x10, where a plain shift would lose it.
uint32_t rotl5(uint32_t v) { return (v << 5) | (v >> 27); }

// The id seeds the hash unrotated, so id 13 with no key stays 13. Id 1 with key word 2 gives 1 ^ 2
// = 3, rotated to 96. In the pointer row 2 rotates to 64, then 64 ^ 1 = 65 rotates to 2080. A high
// half of zero still costs a rotation, hence the doubled rotl5 calls in the last row.
const hash_case kHashes[] = {
    {0, {}, {}, 0},
    {13, {}, {}, 13},
    {1, {2}, {}, rotl5(1 ^ 2)},
    {3, {0x80000000u, 7}, {}, rotl5(rotl5(3 ^ 0x80000000u) ^ 7)},
    // A relocation bo's pointer counts as two halves, low half first.
    {0, {}, {uintptr_t{0x100000002}}, rotl5(rotl5(0 ^ 2) ^ 1)},
    {5, {9}, {uintptr_t{0x10}, uintptr_t{0x20}}, rotl5(rotl5(rotl5(rotl5(rotl5(5 ^ 9) ^ 0x10)) ^ 0x20))},
};

TEST(BrwStateCacheHash, KeyWordsThenRelocationHalves) {
  for (const hash_case &c : kHashes) {
    brw_state_cache_item item{};
    item.id = c.id;
    item.key = const_cast<uint32_t *>(c.key.data());
    // key_size counts bytes, so two key words give 8. A row without a key passes size 0, and its
    // data pointer may then be null.
    item.key_size = static_cast<uint32_t>(c.key.size() * 4);
    std::vector<drm_intel_bo *> relocs;
    // The targets are made-up addresses with no bo behind them, so the hash has to work from the
    // pointer value and must not read through it.
    for (uintptr_t r : c.relocs)
      relocs.push_back(reinterpret_cast<drm_intel_bo *>(r));
    item.reloc_targets = relocs.data();
    item.reloc_target_count = static_cast<uint32_t>(relocs.size());
    EXPECT_EQ(hash_key(&item), c.hash) << "id " << c.id;
  }
}

TEST(BrwStateCacheHashDeathTest, KeySizeMustBeWholeWords) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out";
#endif
  // The threadsafe style starts the test binary afresh for the child process instead of carrying
  // on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uint8_t key[6] = {};
  brw_state_cache_item item{};
  item.key = const_cast<uint8_t *>(key);
  // Six bytes are one and a half words, so the remainder is 2 and the assertion fires. The pattern
  // below repeats the assertion's own text, so rewording it in hash_key breaks this test.
  item.key_size = 6;
  EXPECT_DEATH(hash_key(&item), "item->key_size % 4 == 0");
}

// ---- items ----
class BrwStateCache : public BrwTest {
 protected:
  // The constructor already stored the CC viewport; these cases count
  // items from an empty cache.
  void SetUp() override {
    BrwTest::SetUp();
    brw_clear_cache(brw, cache());
  }
  brw_state_cache *cache() { return &brw->state_cache; }
  // Reads the start of the bo back through the buffer manager, so the tests compare what was
  // stored and not the caller's copy.
  std::vector<uint8_t> contents(drm_intel_bo *bo, size_t size) {
    std::vector<uint8_t> out(size);
    EXPECT_EQ(drm_intel_bo_get_subdata(bo, 0, size, out.data()), 0);
    return out;
  }
  // The data is derived from the key, so different keys store different 16-byte contents. The
  // caller must release the returned reference. A null reloc means an item with no relocation
  // targets, not one with a null target.
  drm_intel_bo *upload(uint32_t id, uint32_t key, drm_intel_bo *reloc = nullptr) {
    const uint32_t data[4] = {key, key + 1, key + 2, key + 3};
    return brw_state_cache_upload_simple(cache(), id, &key, 4, reloc ? &reloc : nullptr, reloc ? 1 : 0, data,
                                         sizeof data);
  }
  // Builds its key just as upload does, so equal arguments name the same item. It returns null on
  // a miss; on a hit the caller has one more reference to release.
  drm_intel_bo *find(uint32_t id, uint32_t key, drm_intel_bo *reloc = nullptr) {
    return brw_state_cache_find(cache(), id, &key, 4, reloc ? &reloc : nullptr, reloc ? 1 : 0, nullptr);
  }
};

TEST_P(BrwStateCache, UploadThenFind) {
  const uint32_t key[2] = {0x1234, 0x5678};
  const float data[3] = {1.0f, 2.0f, 3.0f};
  const uint16_t aux[3] = {7, 8, 9};
  void *aux_out = nullptr;
  // Cleared first, so the equality check after the upload shows that the WM program bit rose and
  // no other.
  brw->cache_dirty = 0;
  drm_intel_bo *bo = brw_state_cache_upload(cache(), BRW_WM_PROG, key, sizeof key, nullptr, 0, data, sizeof data, aux,
                                            sizeof aux, &aux_out);
  ASSERT_NE(bo, nullptr);
  EXPECT_EQ(brw->cache_dirty, CACHE_NEW_WM_PROG);
  EXPECT_EQ(cache()->current_bo[BRW_WM_PROG], bo);
  EXPECT_EQ(cache()->n_items, 1u);
  ASSERT_NE(aux_out, nullptr);
  EXPECT_EQ(std::memcmp(aux_out, aux, sizeof aux), 0);
  const std::vector<uint8_t> stored = contents(bo, sizeof data);
  EXPECT_EQ(std::memcmp(stored.data(), data, sizeof data), 0);

  // A hit hands out another reference to the same bo and the item's aux
  // data; the id's current bo is unchanged, so no bit rises.
  brw->cache_dirty = 0;
  void *found_aux = nullptr;
  drm_intel_bo *again = brw_state_cache_find(cache(), BRW_WM_PROG, key, sizeof key, nullptr, 0, &found_aux);
  EXPECT_EQ(again, bo);
  EXPECT_EQ(found_aux, aux_out);
  EXPECT_EQ(brw->cache_dirty, 0u);
  // Two near misses: this key differs in its last word alone, and the next lookup passes just the
  // first 4 bytes of the stored 8-byte key. Comparing only as many bytes as the caller gives would
  // wrongly match the second.
  const uint32_t other_key[2] = {0x1234, 0x5679};
  EXPECT_EQ(brw_state_cache_find(cache(), BRW_WM_PROG, other_key, sizeof other_key, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(brw_state_cache_find(cache(), BRW_WM_PROG, key, 4, nullptr, 0, nullptr), nullptr);
  // Two references are out, one from the upload and one from the hit, though both pointers name
  // the same bo.
  drm_intel_bo_unreference(again);
  drm_intel_bo_unreference(bo);
}

TEST_P(BrwStateCache, SameKeyUnderTwoIdsIsTwoItems) {
  drm_intel_bo *vs = upload(BRW_VS_PROG, 42);
  drm_intel_bo *gs = upload(BRW_GS_PROG, 42);
  EXPECT_NE(vs, gs);
  EXPECT_EQ(cache()->n_items, 2u);
  drm_intel_bo *found_vs = find(BRW_VS_PROG, 42), *found_gs = find(BRW_GS_PROG, 42);
  EXPECT_EQ(found_vs, vs);
  EXPECT_EQ(found_gs, gs);
  // Two bos but four references, as uploads and hits both hand one out.
  for (drm_intel_bo *bo : {vs, gs, found_vs, found_gs})
    drm_intel_bo_unreference(bo);
}

TEST_P(BrwStateCache, RelocationBosArePartOfTheKey) {
  drm_intel_bo *target_a = drm_intel_bo_alloc(bufmgr(), "a", 64, 64);
  drm_intel_bo *target_b = drm_intel_bo_alloc(bufmgr(), "b", 64, 64);
  drm_intel_bo *with_a = upload(BRW_WM_UNIT, 1, target_a);
  EXPECT_EQ(find(BRW_WM_UNIT, 1, target_b), nullptr);
  EXPECT_EQ(find(BRW_WM_UNIT, 1), nullptr);
  drm_intel_bo *with_b = upload(BRW_WM_UNIT, 1, target_b);
  EXPECT_NE(with_a, with_b);
  // The items keep their targets alive after the caller lets go.
  drm_intel_bo_unreference(target_a);
  // target_a is used after the test dropped its own reference. The pointer still identifies the bo
  // because the item holds it; otherwise the address could go to a new bo and match the wrong
  // item.
  drm_intel_bo *found = find(BRW_WM_UNIT, 1, target_a);
  EXPECT_EQ(found, with_a);
  for (drm_intel_bo *bo : {with_a, with_b, found, target_b})
    drm_intel_bo_unreference(bo);
}

TEST_P(BrwStateCache, CurrentBoAndItsDirtyBit) {
  // The second upload leaves two as the current bo, which is why the first step, finding key 1,
  // raises the bit. Finding 1 again changes nothing, while going to 2 and back raises it both
  // times.
  drm_intel_bo *one = upload(BRW_SF_VP, 1), *two = upload(BRW_SF_VP, 2);
  struct step {
    uint32_t key;
    drm_intel_bo *current;
    bool raises;
  } steps[] = {{1, one, true}, {1, one, false}, {2, two, true}, {2, two, false}, {1, one, true}};
  for (const step &s : steps) {
    brw->cache_dirty = 0;
    drm_intel_bo *bo = find(BRW_SF_VP, s.key);
    EXPECT_EQ(cache()->current_bo[BRW_SF_VP], s.current);
    EXPECT_EQ(brw->cache_dirty, s.raises ? CACHE_NEW_SF_VP : 0u);
    drm_intel_bo_unreference(bo);
  }
  drm_intel_bo_unreference(one);
  drm_intel_bo_unreference(two);
}

TEST_P(BrwStateCache, UploadStructIsItsOwnKey) {
  const uint32_t blob[6] = {1, 2, 3, 4, 5, 6};
  drm_intel_bo *first = brw_state_cache_upload_struct(cache(), BRW_CLIP_UNIT, blob, sizeof blob);
  // The blob is key and data at once, so equal bytes lead back to the first bo and add no item.
  // The repeat still hands out a reference, so both pointers are released.
  drm_intel_bo *second = brw_state_cache_upload_struct(cache(), BRW_CLIP_UNIT, blob, sizeof blob);
  EXPECT_EQ(first, second);
  EXPECT_EQ(cache()->n_items, 1u);
  const std::vector<uint8_t> stored = contents(first, sizeof blob);
  EXPECT_EQ(std::memcmp(stored.data(), blob, sizeof blob), 0);
  drm_intel_bo_unreference(first);
  drm_intel_bo_unreference(second);
}

// 7 buckets hold up to 10 items before an upload grows the table to 21;
// every item is still found afterwards.
TEST_P(BrwStateCache, GrowsByThreeWhenLoadPassesOneAndAHalf) {
  // The load is tested before the new item goes in. 7 buckets allow 7 x 1.5 = 10.5, so an upload
  // with 10 items present keeps 7 and one with 11 grows to 21. There the bound is 31.5, so 31
  // stays and 32 grows to 63.
  struct step {
    uint32_t items_before;
    uint32_t size_after;
  } steps[] = {{0, 7}, {9, 7}, {10, 7}, {11, 21}, {31, 21}, {32, 63}};
  // Runs on across the steps so that no upload repeats a key, and so that the last loop can look
  // up 0 to key - 1.
  uint32_t key = 0;
  for (const step &s : steps) {
    // Tops the table up to the row's count. After the step with 9 items its own upload has already
    // made 10, so the next row adds nothing here.
    while (cache()->n_items < s.items_before)
      drm_intel_bo_unreference(upload(BRW_VS_PROG, key++));
    drm_intel_bo_unreference(upload(BRW_VS_PROG, key++));
    EXPECT_EQ(cache()->size, s.size_after) << "upload with " << s.items_before << " items present";
  }
  for (uint32_t k = 0; k < key; k++) {
    drm_intel_bo *bo = find(BRW_VS_PROG, k);
    EXPECT_NE(bo, nullptr) << k;
    drm_intel_bo_unreference(bo);
  }
}

TEST_P(BrwStateCache, ClearedPastTheItemLimit) {
  // The limit is strict: 1000 items survive the check with the core and brw bits untouched, and it
  // takes the 1001st to make the check empty the cache.
  for (uint32_t key = 0; key < 1000; key++)
    drm_intel_bo_unreference(upload(BRW_SAMPLER, key));
  brw->core_dirty = brw->brw_dirty = brw->cache_dirty = 0;
  brw_state_cache_check_size(brw);
  EXPECT_EQ(cache()->n_items, 1000u);
  EXPECT_EQ(brw->core_dirty | brw->brw_dirty, 0u);
  drm_intel_bo_unreference(upload(BRW_SAMPLER, 1000));
  // The upload has just raised the sampler bit; clearing it shows that the full mask below comes
  // from the size check.
  brw->cache_dirty = 0;
  brw_state_cache_check_size(brw);
  EXPECT_EQ(cache()->n_items, 0u);
  EXPECT_EQ(brw->core_dirty, ~0u);
  EXPECT_EQ(brw->brw_dirty, ~0u);
  EXPECT_EQ(brw->cache_dirty, ~0u);
  // The current bos stay; the items are gone.
  EXPECT_NE(cache()->current_bo[BRW_SAMPLER], nullptr);
  EXPECT_EQ(find(BRW_SAMPLER, 1000), nullptr);
}

TEST_P(BrwStateCache, StateDebugMessages) {
  // INTEL_DEBUG is global, so it has to be zeroed again at the end or later tests would print too.
  // The check in between does not abort the test, so that line is reached.
  INTEL_DEBUG = DEBUG_STATE;
  ::testing::internal::CaptureStderr();
  drm_intel_bo_unreference(upload(BRW_VS_PROG, 1));
  // One item is far below the limit, so this call prints its line without clearing. The last
  // expected line comes from the explicit brw_clear_cache.
  brw_state_cache_check_size(brw);
  brw_clear_cache(brw, cache());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "upload VS_PROG: 16 bytes to cache id 13\n"
            "brw_state_cache_check_size (n_items=1)\n"
            "brw_clear_cache\n");
  INTEL_DEBUG = 0;
}

TEST_P(BrwStateCache, IdNamesAndBits) {
  // The position in this array is the id: WM_PROG is 5 and VS_PROG is 13. Inserting an id moves
  // the later names and their dirty bits along.
  const char *const names[] = {"BLEND_STATE",
                               "DEPTH_STENCIL_STATE",
                               "COLOR_CALC_STATE",
                               "CC_VP",
                               "CC_UNIT",
                               "WM_PROG",
                               "SAMPLER_DEFAULT_COLOR",
                               "SAMPLER",
                               "WM_UNIT",
                               "SF_PROG",
                               "SF_VP",
                               "SF_UNIT",
                               "VS_UNIT",
                               "VS_PROG",
                               "GS_UNIT",
                               "GS_PROG",
                               "CLIP_VP",
                               "CLIP_UNIT",
                               "CLIP_PROG"};
  ASSERT_EQ(std::size(names), size_t{BRW_MAX_CACHE});
  for (uint32_t id = 0; id < BRW_MAX_CACHE; id++)
    EXPECT_STREQ(cache()->name[id], names[id]);
  // The bit is one shifted left by the id: CC_UNIT is 4, giving 0x10, and CLIP_PROG is 18, giving
  // 0x40000.
  EXPECT_EQ(CACHE_NEW_CC_UNIT, 0x10u);
  EXPECT_EQ(CACHE_NEW_CLIP_PROG, 0x40000u);
}

INSTANTIATE_TEST_SUITE_P(Chips, BrwStateCache, ::testing::ValuesIn(kBrwChips), brw_chip_name);

// ---- batch state ----
class BrwBatchState : public BrwTest {
 protected:
  intel_batch *batch() { return brw->intel.batch; }
};

TEST_P(BrwBatchState, IndirectStateGrowsDownAligned) {
  drm_intel_bo *ref = nullptr;
  // State is taken from the end of a 16384-byte batch: subtract the size, then round down to the
  // alignment. 16352 - 20 = 16332 rounds down to 16320 for 64, and 16316 - 100 = 16216 to 16192
  // for 32.
  struct alloc {
    uint32_t size, alignment, offset;
  } allocs[] = {{32, 32, 16352}, {20, 64, 16320}, {4, 4, 16316}, {100, 32, 16192}};
  for (const alloc &a : allocs) {
    uint32_t offset = 0;
    void *p = brw_alloc_indirect_state(brw, a.size, a.alignment, &ref, &offset);
    EXPECT_EQ(offset, a.offset);
    EXPECT_EQ(p, batch()->map + offset);
    EXPECT_EQ(batch()->state_offset, offset);
    EXPECT_EQ(ref, batch()->bo);
  }
  brw_release_bo(&ref);
}

// State that would meet the commands goes into a new batch; the reference
// follows the batch bo.
TEST_P(BrwBatchState, CollisionStartsANewBatch) {
  // 1024 words make 4096 bytes of commands, which grow up from the start of the batch while state
  // grows down from its end.
  std::vector<uint32_t> commands(1024, 0);
  intel_batch_copy_data(batch(), commands.data(), 4096, false);
  drm_intel_bo *ref = nullptr, *first_bo = batch()->bo;
  uint32_t offset = 0;
  // Takes all the room down to the commands plus BATCH_RESERVED. State that just touches the
  // reserve still fits and must not start a new batch.
  ASSERT_NE(brw_alloc_indirect_state(brw, 16384 - 4096 - BATCH_RESERVED, 4, &ref, &offset), nullptr);
  EXPECT_EQ(offset, 4096u + BATCH_RESERVED);
  EXPECT_EQ(intel_batch_used(batch()), 4096u);
  brw->core_dirty = brw->brw_dirty = brw->cache_dirty = 0;
  // No room is left, so even 64 bytes need a new batch, where the first allocation lands at 16384
  // - 64 = 16320.
  ASSERT_NE(brw_alloc_indirect_state(brw, 64, 64, &ref, &offset), nullptr);
  EXPECT_EQ(intel_batch_used(batch()), 0u);
  EXPECT_EQ(offset, 16384u - 64);
  EXPECT_EQ(ref, batch()->bo);
  EXPECT_NE(ref, first_bo);
  EXPECT_EQ(brw->brw_dirty, ~0u);  // the new batch re-emits everything
  // More than an empty batch holds is refused rather than overlapping.
  EXPECT_EQ(brw_alloc_indirect_state(brw, 16384, 4, &ref, &offset), nullptr);
  brw_release_bo(&ref);
}

TEST_P(BrwBatchState, FixedCommandsOnlyWhenChanged) {
  // A command is compared with the last copy of the same command, not with the last one written:
  // 0x79000002 with 1, 9, 3 is skipped although 0x79010000 came in between. 0x79000000 shares its
  // upper half with 0x79000002 but has another length, and is written.
  struct emit {
    std::vector<uint32_t> dwords;
    bool written;
  } emits[] = {
      {{0x79000002, 1, 2, 3}, true}, {{0x79000002, 1, 2, 3}, false}, {{0x79000002, 1, 9, 3}, true},
      {{0x79010000, 5}, true},       {{0x79000002, 1, 9, 3}, false}, {{0x79000000, 1}, true},
      {{0x79000000, 1}, false},      {{0x79010000, 5}, false},
  };
  for (const emit &e : emits) {
    const uint32_t before = intel_batch_used(batch());
    const auto bytes = static_cast<uint32_t>(e.dwords.size() * 4);
    EXPECT_EQ(brw_emit_if_changed(brw, e.dwords.data(), bytes), e.written);
    ASSERT_EQ(intel_batch_used(batch()) - before, e.written ? bytes : 0u);
    if (e.written) {
      EXPECT_EQ(std::memcmp(batch()->map + before, e.dwords.data(), bytes), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, BrwBatchState, ::testing::ValuesIn(kBrwChips), brw_chip_name);

}  // namespace

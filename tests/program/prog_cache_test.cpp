// The generated-program cache: look-ups through the last hit and the
// buckets, keys told apart by their bytes, growth by three and the flush
// of a large cache, and the programs it releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "program/prog_cache.h"
#include "program/program_fixture.h"

namespace {

using program_test::deleted_programs;

// Drives the program cache with keys of raw bytes and checks which program comes back, how the
// table grows and which programs get deleted. Tests count on pointer identity: store() returns the
// program the cache took over, and a look-up must give back that same pointer. No test releases a
// stored program directly, so deleted_programs() shows what the cache and other references let go.
// The cache is created after the base fixture is set up and destroyed before it is torn down,
// because destroying it takes ctx().
class ProgramCache : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    cache_ = _vorn_create_program_cache();
    ASSERT_NE(cache_, nullptr);
  }
  void TearDown() override {
    _vorn_destroy_program_cache(ctx(), cache_);
    ProgramTest::TearDown();
  }
  // Stores a new program under key; the cache owns it.
  gl_program *store(const void *key, uint32_t length) {
    gl_program *prog = make();
    EXPECT_TRUE(_vorn_program_cache_store(ctx(), cache_, key, length, prog));
    return prog;
  }
  gl_program *store_index(uint32_t i) {
    // The second word is the complement of the first, so different i give keys that differ in both
    // words.
    const uint32_t key[2] = {i, ~i};
    return store(key, sizeof key);
  }
  gl_program *lookup_index(uint32_t i) {
    const uint32_t key[2] = {i, ~i};
    return _vorn_program_cache_lookup(cache_, key, sizeof key);
  }
  prog_state_cache *cache_ = nullptr;
};

TEST_F(ProgramCache, EmptyStoreAndFind) {
  const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(_vorn_program_cache_lookup(cache_, key, sizeof key), nullptr);
  EXPECT_EQ(cache_->size, 17u);
  gl_program *prog = store(key, sizeof key);
  EXPECT_EQ(cache_->n_items, 1u);
  EXPECT_EQ(prog->RefCount, 1) << "the cache took over the creator's reference";
  EXPECT_EQ(_vorn_program_cache_lookup(cache_, key, sizeof key), prog);
  // The second look-up is answered by the last hit: it compares only as
  // many bytes as the caller's key has, without hashing.
  EXPECT_EQ(_vorn_program_cache_lookup(cache_, key, 4), prog);
  const uint8_t other[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  EXPECT_EQ(_vorn_program_cache_lookup(cache_, other, sizeof other), nullptr);
}

TEST_F(ProgramCache, TrailingBytesHashAlikeButAreToldApart) {
  const uint8_t a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {1, 2, 3, 4, 5, 7};
  gl_program *pa = store(a, sizeof a);
  gl_program *pb = store(b, sizeof b);
  // Alternating the keys makes a look-up start from the other program as the last hit, so a wrong
  // match there would show.
  EXPECT_EQ(_vorn_program_cache_lookup(cache_, b, sizeof b), pb);
  EXPECT_EQ(_vorn_program_cache_lookup(cache_, a, sizeof a), pa);
  EXPECT_EQ(_vorn_program_cache_lookup(cache_, b, sizeof b), pb);
}

TEST_F(ProgramCache, ALongerKeyNeverMatchesAShorterStoredOne) {
  const uint8_t stored[4] = {9, 9, 9, 9}, longer[12] = {9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0};
  store(stored, sizeof stored);
  EXPECT_EQ(_vorn_program_cache_lookup(cache_, longer, sizeof longer), nullptr);
  // This hit makes the stored key the last one found, so the next look-up meets it before the
  // buckets.
  EXPECT_NE(_vorn_program_cache_lookup(cache_, stored, sizeof stored), nullptr);
  EXPECT_EQ(_vorn_program_cache_lookup(cache_, longer, sizeof longer), nullptr) << "nor through the last hit";
}

TEST_F(ProgramCache, GrowsByThreeAndKeepsEveryKey) {
  std::vector<gl_program *> programs;
  for (uint32_t i = 0; i < 26; ++i)
    programs.push_back(store_index(i));
  // A store grows the table when the items already there exceed one and a half times its size: 26
  // is above 17 * 1.5 = 25.5, so the next store does it.
  EXPECT_EQ(cache_->size, 17u);
  programs.push_back(store_index(26));
  EXPECT_EQ(cache_->size, 51u) << "the 27th item rehashes";
  for (uint32_t i = 0; i < 27; ++i)
    EXPECT_EQ(lookup_index(i), programs[i]) << i;

  // The steps come in pairs around a growth: 51 * 1.5 = 76.5, so the table is still at 51 with 77
  // items and the 78th store triples it to 153.
  const struct {
    uint32_t items, size;
  } steps[] = {{77, 51}, {78, 153}, {230, 153}, {231, 459}, {689, 459}, {690, 1377}};
  uint32_t stored = 27;
  for (const auto &s : steps) {
    while (stored < s.items)
      programs.push_back(store_index(stored++));
    EXPECT_EQ(cache_->size, s.size) << s.items << " items";
  }
  for (uint32_t i = 0; i < stored; ++i)
    EXPECT_EQ(lookup_index(i), programs[i]) << i;
  EXPECT_TRUE(deleted_programs().empty());
}

TEST_F(ProgramCache, ALargeCacheIsEmptiedInsteadOfGrown) {
  uint32_t stored = 0;
  while (stored < 2066)
    store_index(stored++);
  EXPECT_EQ(cache_->size, 1377u);
  EXPECT_EQ(cache_->n_items, 2066u);
  // 2066 is above 1377 * 1.5 = 2065.5, but at this size the entries are released instead, before
  // the new one goes in, which leaves one item.
  gl_program *last = store_index(stored++);
  EXPECT_EQ(cache_->n_items, 1u);
  EXPECT_EQ(cache_->size, 1377u);
  EXPECT_EQ(deleted_programs().size(), 2066u) << "every cached program was released";
  EXPECT_EQ(lookup_index(0), nullptr);
  EXPECT_EQ(lookup_index(2066), last);
}

TEST_F(ProgramCache, EmptyingReleasesOnlyTheCachesReferences) {
  gl_program *kept = store_index(1);
  gl_program *dropped = store_index(2);
  gl_program *ref = nullptr;
  // kept now has two references, the cache's and ref; emptying takes one away, and just dropped
  // reaches zero.
  _vorn_reference_program(ctx(), &ref, kept);  // bound elsewhere
  _vorn_empty_program_cache(ctx(), cache_);
  EXPECT_EQ(deleted_programs(), std::vector<gl_program *>{dropped});
  EXPECT_EQ(cache_->n_items, 0u);
  EXPECT_EQ(lookup_index(1), nullptr);
  EXPECT_EQ(kept->RefCount, 1);
  _vorn_reference_program(ctx(), &ref, nullptr);
  EXPECT_EQ(deleted_programs().size(), 2u);
}

}  // namespace

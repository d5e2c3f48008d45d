/*
 * Exercises the table that maps nonzero 32-bit keys to object pointers: lookup, reserved runs,
 * free-key search, walks, bulk deletion and use from several threads. The fixture makes a fresh
 * table for a test and empties it before deleting it; addresses in a small int array serve as
 * objects. Key 0 is never a valid key, so the first/next walk and the free-key search return 0 for
 * none. The search depends on the largest key inserted so far, which removal does not lower, so
 * the order of inserts and removals decides the expected keys.
 */
#include "main/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

struct HashTable : ::testing::Test {
  gl_name_table *table = _vorn_CreateHashTable();
  int objects[8] = {};
  // Emptying comes first because _vorn_DeleteHashTable reports objects still held on stderr. The
  // callback has nothing to free: the objects lie in the fixture's own array.
  void TearDown() override {
    _vorn_HashDeleteAll(
        table, [](uint32_t, void *, void *) {}, nullptr);
    _vorn_DeleteHashTable(table);
  }
};

TEST_F(HashTable, KeysSharingABucketStayApart) {
  _vorn_HashInsert(table, 5, &objects[0]);
  // 1028 is 5 + 1023, the same spacing as 1025 and 2 in the iteration test, so both keys share a
  // chain in a fresh table. Removing 5 must unlink that entry alone.
  _vorn_HashInsert(table, 1028, &objects[1]);
  EXPECT_EQ(_vorn_HashLookup(table, 5), &objects[0]);
  _vorn_HashRemove(table, 5);
  EXPECT_EQ(_vorn_HashLookup(table, 5), nullptr);
  EXPECT_EQ(_vorn_HashLookup(table, 1028), &objects[1]);
  _vorn_HashRemove(table, 77);  // absent: ignored
  EXPECT_EQ(_vorn_HashLookup(table, 1028), &objects[1]);
}

TEST_F(HashTable, InsertingAnExistingKeyReplacesItsObject) {
  _vorn_HashInsert(table, 9, &objects[0]);
  _vorn_HashInsert(table, 9, &objects[1]);
  EXPECT_EQ(_vorn_HashLookup(table, 9), &objects[1]);
  EXPECT_EQ(_vorn_HashFirstEntry(table), 9u);
  EXPECT_EQ(_vorn_HashNextEntry(table, 9), 0u);  // one entry only
}

TEST_F(HashTable, HighestKeyWorks) {
  _vorn_HashInsert(table, 0xFFFFFFFFu, &objects[0]);
  EXPECT_EQ(_vorn_HashLookup(table, 0xFFFFFFFFu), &objects[0]);
  EXPECT_EQ(table->MaxKey, 0xFFFFFFFFu);
}

TEST_F(HashTable, UnusedKeysFollowTheLargestKeyEverInserted) {
  // With nothing inserted yet the first free key is 1. After 10 has come and gone the answer is
  // 11: a freed key is not handed out again while there is room above the largest one.
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 1), 1u);
  _vorn_HashInsert(table, 10, &objects[0]);
  _vorn_HashRemove(table, 10);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 1), 11u);
}

TEST_F(HashTable, UnusedKeysScanFromOneOnceNamesReachTheTop) {
  // With 0xFFFFFFFE in use the search turns to the lowest gap that is long enough. Key 3 is a gap
  // of one and suits a request for one; three keys need 6, 7 and 8.
  for (uint32_t key : {1u, 2u, 4u, 5u, 0xFFFFFFFEu})
    _vorn_HashInsert(table, key, &objects[0]);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 3), 6u);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 1), 3u);
}

TEST_F(HashTable, UnusedKeysNeverMoreThanATableHolds) {
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, VORN_HASH_MAX_ENTRIES), 1u);
  // The result 0 means the request is refused. With one entry held, the full limit is one key too
  // many, while limit - 1 still fits and starts after key 3.
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, VORN_HASH_MAX_ENTRIES + 1), 0u);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 0x80000000u), 0u);
  _vorn_HashInsert(table, 3, &objects[0]);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, VORN_HASH_MAX_ENTRIES), 0u);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, VORN_HASH_MAX_ENTRIES - 1), 4u);
}

// Reserved runs of keys: each key stands for the placeholder until an
// insertion or removal takes it out; they count towards what a table holds
// and are skipped by the free-key search; walks pass them by, the first and
// next entries iterate them after the other keys. A run of the whole limit
// costs no more than one of three keys.
TEST_F(HashTable, ReservedRunsStandForTheirPlaceholder) {
  int placeholder = 0;
  ASSERT_TRUE(_vorn_HashReserveKeys(table, 10, 5, &placeholder));  // 10-14
  ASSERT_TRUE(_vorn_HashReserveKeys(table, 15, 5, &placeholder));  // joined: 10-19
  ASSERT_TRUE(_vorn_HashReserveKeys(table, 30, 2, &objects[7]));   // another placeholder
  EXPECT_EQ(table->MaxKey, 31u);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 1), 32u);
  struct lookup_case {
    uint32_t key;
    void *data;
  };
  for (const lookup_case &c : {lookup_case{9, nullptr},
                               {10, &placeholder},
                               {19, &placeholder},
                               {20, nullptr},
                               {30, &objects[7]},
                               {31, &objects[7]}})
    EXPECT_EQ(_vorn_HashLookup(table, c.key), c.data) << c.key;

  _vorn_HashInsert(table, 12, &objects[0]);  // bound: an object of its own
  _vorn_HashRemove(table, 19);               // deleted before it was bound
  _vorn_HashRemove(table, 10);
  EXPECT_EQ(_vorn_HashLookup(table, 12), &objects[0]);
  EXPECT_EQ(_vorn_HashLookup(table, 19), nullptr);
  EXPECT_EQ(_vorn_HashLookup(table, 10), nullptr);
  for (uint32_t key : {11u, 13u, 18u})
    EXPECT_EQ(_vorn_HashLookup(table, key), &placeholder) << key;

  std::vector<uint32_t> seen;
  for (uint32_t key = _vorn_HashFirstEntry(table); key; key = _vorn_HashNextEntry(table, key))
    seen.push_back(key);
  // Key 12 is now an ordinary entry, so it precedes the lower reserved key 11. Keys 10 and 19 are
  // gone, which leaves 7 + 2 = 9 reserved keys in ascending order.
  EXPECT_EQ(seen, (std::vector<uint32_t>{12, 11, 13, 14, 15, 16, 17, 18, 30, 31}));
  int walked = 0;
  _vorn_HashForEach(
      table, [](uint32_t, void *, void *user) { ++*static_cast<int *>(user); }, &walked);
  EXPECT_EQ(walked, 1) << "only the object";

  // The limit counts reserved keys: 1 object and 9 reserved keys are held.
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, VORN_HASH_MAX_ENTRIES - 10), 32u);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, VORN_HASH_MAX_ENTRIES - 9), 0u);
  // Ten keys are held, so this run fills the table to its limit. It ends at 32 + (limit - 10) - 1
  // = limit + 21, and after one removal the search goes on above that key and does not reuse 40.
  ASSERT_TRUE(_vorn_HashReserveKeys(table, 32, VORN_HASH_MAX_ENTRIES - 10, &placeholder));
  EXPECT_EQ(_vorn_HashLookup(table, VORN_HASH_MAX_ENTRIES + 21), &placeholder);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 1), 0u);
  _vorn_HashRemove(table, 40);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 1), VORN_HASH_MAX_ENTRIES + 22);
}

// Once names reach the top, the free-key search steps over reserved runs
// as over used keys, and finds no run where none is left.
TEST_F(HashTable, UnusedKeysScanPastReservedRuns) {
  int placeholder = 0;
  _vorn_HashInsert(table, 0xFFFFFFFEu, &objects[0]);
  ASSERT_TRUE(_vorn_HashReserveKeys(table, 1, 100, &placeholder));
  _vorn_HashInsert(table, 103, &objects[1]);
  ASSERT_TRUE(_vorn_HashReserveKeys(table, 104, 1000, &placeholder));
  // Keys 101 and 102 form a gap of two below 103. Three keys fit only after the second run, which
  // ends at 104 + 1000 - 1 = 1103.
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 2), 101u);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 3), 1104u);
  // Keys spaced so that no run of 2^24 free keys is left below the top.
  for (uint64_t key = 1u << 24; key < 0xFFFFFFFEu; key += 1u << 24)
    _vorn_HashInsert(table, uint32_t(key), &objects[2]);
  // The gap from 1104 to 2^24 - 1 holds 2^24 - 1104 keys, so this request fits with one to spare.
  // The loop above counts in 64 bits because 0xFF000000 + 2^24 would wrap to 0 in 32 bits and
  // never end.
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, (1u << 24) - 1105), 1104u);
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 1u << 24), 0u);
}

// Far more keys than the first buckets: the buckets grow, every key stays
// findable, and every walk sees each key once.
TEST_F(HashTable, ManyKeysGrowTheBuckets) {
  constexpr uint32_t n = 50000;
  for (uint32_t key = 1; key <= n; ++key)
    _vorn_HashInsert(table, key * 7, &objects[key % 8]);
  EXPECT_GT(table->BucketCount, VORN_HASH_BUCKETS);
  for (uint32_t key = 1; key <= n; ++key)
    ASSERT_EQ(_vorn_HashLookup(table, key * 7), &objects[key % 8]);
  EXPECT_EQ(_vorn_HashLookup(table, 8), nullptr);
  uint32_t walked = 0;
  for (uint32_t key = _vorn_HashFirstEntry(table); key; key = _vorn_HashNextEntry(table, key))
    ++walked;
  EXPECT_EQ(walked, n);
  std::vector<uint32_t> seen;
  _vorn_HashForEach(
      table, [](uint32_t key, void *, void *user) { static_cast<std::vector<uint32_t> *>(user)->push_back(key); },
      &seen);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen.size(), n);
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  for (uint32_t key = 1; key <= n; ++key)
    _vorn_HashRemove(table, key * 7);
  EXPECT_EQ(_vorn_HashFirstEntry(table), 0u);
  // The table is empty again, but the search still starts after the largest key inserted, 50000 *
  // 7 = 350000.
  EXPECT_EQ(_vorn_HashFindUnusedKeys(table, 1), n * 7 + 1);
}

TEST_F(HashTable, IterationFollowsBucketsAndChainOrder) {
  EXPECT_EQ(_vorn_HashFirstEntry(table), 0u);
  _vorn_HashInsert(table, 2, &objects[0]);
  _vorn_HashInsert(table, 1025, &objects[1]);
  _vorn_HashInsert(table, 3, &objects[2]);
  // 1025 shares a bucket with 2 and was inserted later, so it stands ahead of it in the chain; 3
  // follows from a later bucket.
  EXPECT_EQ(_vorn_HashFirstEntry(table), 1025u);
  EXPECT_EQ(_vorn_HashNextEntry(table, 1025), 2u);
  EXPECT_EQ(_vorn_HashNextEntry(table, 2), 3u);
  EXPECT_EQ(_vorn_HashNextEntry(table, 3), 0u);
  EXPECT_EQ(_vorn_HashNextEntry(table, 500), 0u);  // absent key
}

TEST_F(HashTable, ForEachCallbackMayRemoveItsEntryAndLookUp) {
  for (uint32_t key = 1; key <= 3000; ++key)
    _vorn_HashInsert(table, key, &objects[key % 8]);
  struct walk {
    gl_name_table *table;
    int visited;
  } w{table, 0};
  _vorn_HashForEach(
      table,
      [](uint32_t key, void *data, void *user) {
        auto *w = static_cast<walk *>(user);
        EXPECT_EQ(_vorn_HashLookup(w->table, key), data);
        if (key % 2)
          _vorn_HashRemove(w->table, key);
        ++w->visited;
      },
      &w);
  // Half of the entries were removed during the walk, which must neither skip nor repeat the
  // others.
  EXPECT_EQ(w.visited, 3000);
  EXPECT_EQ(_vorn_HashLookup(table, 1), nullptr);
  EXPECT_NE(_vorn_HashLookup(table, 2), nullptr);
}

TEST_F(HashTable, DeleteAllVisitsEveryEntryAndRefusesRemoval) {
  for (uint32_t key : {1u, 1024u, 7u})
    _vorn_HashInsert(table, key, &objects[0]);
  struct walk {
    gl_name_table *table;
    std::vector<uint32_t> keys;
  } w{table, {}};
  testing::internal::CaptureStderr();
  _vorn_HashDeleteAll(
      table,
      [](uint32_t key, void *, void *user) {
        auto *w = static_cast<walk *>(user);
        w->keys.push_back(key);
        _vorn_HashRemove(w->table, key);
      },
      &w);
  std::string err = testing::internal::GetCapturedStderr();
  // 1024 and 1 share a bucket, newer first. The refused removals do not disturb the walk.
  EXPECT_EQ(w.keys, (std::vector<uint32_t>{1024, 1, 7}));
  EXPECT_NE(err.find("_vorn_HashRemove illegally called from _vorn_HashDeleteAll callback function"),
            std::string::npos);
  EXPECT_EQ(_vorn_HashFirstEntry(table), 0u);
  _vorn_HashInsert(table, 8, &objects[0]);  // the table is usable again
  EXPECT_EQ(_vorn_HashLookup(table, 8), &objects[0]);
  _vorn_HashRemove(table, 8);
  EXPECT_EQ(_vorn_HashLookup(table, 8), nullptr);
}

// Built without the fixture, whose TearDown would delete the table a second time.
TEST(HashTableDelete, ReportsEachObjectStillHeld) {
  gl_name_table *table = _vorn_CreateHashTable();
  int a, b;
  _vorn_HashInsert(table, 3, &a);
  _vorn_HashInsert(table, 4, &b);
  _vorn_HashInsert(table, 5, nullptr);
  testing::internal::CaptureStderr();
  _vorn_DeleteHashTable(table);
  std::string err = testing::internal::GetCapturedStderr();
  const std::string msg = "In _vorn_DeleteHashTable, found non-freed data";
  size_t first = err.find(msg);
  ASSERT_NE(first, std::string::npos);
  size_t second = err.find(msg, first + 1);
  ASSERT_NE(second, std::string::npos);
  // Exactly two messages: the entry under key 5 holds a null pointer and is not reported.
  EXPECT_EQ(err.find(msg, second + 1), std::string::npos);
}

TEST_F(HashTable, KeyZeroIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In debug builds the assertion on the key must end the process; with NDEBUG the macro merely
  // runs the statement.
  EXPECT_DEBUG_DEATH(_vorn_HashInsert(table, 0, &objects[0]), "key");
  EXPECT_DEBUG_DEATH(_vorn_HashLookup(table, 0), "key");
  EXPECT_DEBUG_DEATH(_vorn_HashRemove(table, 0), "key");
}

TEST_F(HashTable, ConcurrentUseKeepsEveryEntry) {
  constexpr uint32_t per_thread = 2000;
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    // Each writer owns its own range, for example keys 2001 to 4000 for t = 1, so a lookup right
    // after an insert has one right answer whatever the other threads do.
    threads.emplace_back([this, t] {
      for (uint32_t i = 1; i <= per_thread; ++i) {
        uint32_t key = t * per_thread + i;
        _vorn_HashInsert(table, key, &objects[t]);
        EXPECT_EQ(_vorn_HashLookup(table, key), &objects[t]);
        if (i % 3 == 0)
          _vorn_HashRemove(table, key);
        // The result is not checked, since other threads move the largest key meanwhile.
        _vorn_HashFindUnusedKeys(table, 2);
      }
    });
  }
  threads.emplace_back([this] {
    for (int round = 0; round < 20; ++round)
      _vorn_HashForEach(
          table, [](uint32_t, void *, void *) {}, nullptr);
  });
  for (auto &th : threads)
    th.join();
  for (uint32_t t = 0; t < 4; ++t)
    for (uint32_t i = 1; i <= per_thread; ++i)
      EXPECT_EQ(_vorn_HashLookup(table, t * per_thread + i), i % 3 == 0 ? nullptr : &objects[t]);
  EXPECT_EQ(table->MaxKey, 4 * per_thread);
}

}  // namespace

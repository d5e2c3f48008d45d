/*
 * Runs the chained hash table with string keys and with pointer keys, checking its callbacks,
 * shadowing, deletion, clearing and growth. Tables are held by a smart pointer that destroys them
 * when the test ends. Several checks read the bucket array and follow the node links directly, so
 * they depend on the table's layout as well as on its functions. Values are addresses of the
 * tests' own ints, and lookups are judged by which address comes back.
 */
#include "util/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct HashTableDeleter {
  void operator()(hash_table *ht) const { hash_table_destroy(ht); }
};
using HashTablePtr = std::unique_ptr<hash_table, HashTableDeleter>;

HashTablePtr string_table(uint32_t buckets = 16) {
  return HashTablePtr(hash_table_create(buckets, hash_table_string_djb2, hash_table_string_compare));
}

TEST(HashTable, BucketCountHasAFloorOf16) {
  EXPECT_EQ(string_table(3)->num_buckets, 16u);
  EXPECT_EQ(string_table(0)->num_buckets, 16u);
  EXPECT_EQ(string_table(64)->num_buckets, 64u);
}

// The sign matters to callers that recompute this hash: byte 0xFF adds -1 to 5381 * 33 = 177573
// and gives 177572, where an unsigned byte would add 255.
TEST(HashTable, Djb2TreatsHighBytesAsSigned) {
  EXPECT_EQ(hash_table_string_djb2(""), 5381u);
  EXPECT_EQ(hash_table_string_djb2("a"), 5381u * 33 + 'a');
  /* 0xFF is -1: 5381 * 33 - 1. */
  EXPECT_EQ(hash_table_string_djb2("\xff"), 5381u * 33 - 1);
  /* Long strings wrap in 32 bits instead of overflowing. */
  std::string s(100, 'z');
  uint32_t h = 5381;
  for (char c : s)
    h = h * 33 + static_cast<uint32_t>(c);
  EXPECT_EQ(hash_table_string_djb2(s.c_str()), h);
}

TEST(HashTable, PointerCallbacks) {
  EXPECT_EQ(hash_table_pointer_shift_hash(reinterpret_cast<void *>(0x1238)), 0x247u);
  // The address is shifted right by three before it is cut to 32 bits. Cutting first would give
  // 0x1FFFFFFF here.
  EXPECT_EQ(hash_table_pointer_shift_hash(reinterpret_cast<void *>(0x7FFFFFFFF8ull)), 0xFFFFFFFFu);
  int a, b;
  EXPECT_EQ(hash_table_pointer_differs(&a, &a), 0);
  EXPECT_EQ(hash_table_pointer_differs(&a, &b), 1);
}

TEST(HashTable, EqualKeysShadowUntilDeleted) {
  auto ht = string_table();
  int first = 1, second = 2;
  /* Distinct key storage, equal contents: compare decides, not identity. */
  std::string k1 = "foo", k2 = "foo";
  hash_table_add(ht.get(), &first, k1.c_str());
  hash_table_add(ht.get(), &second, k2.c_str());
  EXPECT_EQ(hash_table_lookup(ht.get(), "foo"), &second);
  hash_table_delete_key(ht.get(), "foo");
  EXPECT_EQ(hash_table_lookup(ht.get(), "foo"), &first);
  hash_table_delete_key(ht.get(), "foo");
  EXPECT_EQ(hash_table_lookup(ht.get(), "foo"), nullptr);
  hash_table_delete_key(ht.get(), "foo"); /* absent: nothing */
}

TEST(HashTable, ManyKeysAcrossBucketsAndClear) {
  auto ht = HashTablePtr(hash_table_create(16, hash_table_pointer_shift_hash, hash_table_pointer_differs));
  std::vector<int> values(1000);
  // Each element's address is both key and value. Neighbouring four-byte ints can share a hash
  // once the low three bits are dropped, so the compare callback has to tell them apart.
  for (int &v : values)
    hash_table_add(ht.get(), &v, &v);
  for (int &v : values)
    ASSERT_EQ(hash_table_lookup(ht.get(), &v), &v);
  for (size_t i = 0; i < values.size(); i += 2)
    hash_table_delete_key(ht.get(), &values[i]);
  for (size_t i = 0; i < values.size(); i++)
    ASSERT_EQ(hash_table_lookup(ht.get(), &values[i]), i % 2 ? &values[i] : nullptr);

  hash_table_clear(ht.get());
  for (uint32_t i = 0; i < ht->num_buckets; i++)
    EXPECT_EQ(ht->buckets[i].next, &ht->buckets[i]);
  EXPECT_EQ(hash_table_lookup(ht.get(), &values[1]), nullptr);
  /* A cleared table is reusable. */
  hash_table_add(ht.get(), &values[1], &values[1]);
  EXPECT_EQ(hash_table_lookup(ht.get(), &values[1]), &values[1]);
}

/* The buckets double as keys arrive: 65,536 names in a table made with 16
 * keep chains of a few nodes, and names added twice before and after a
 * growth still shadow in the order they came. */
TEST(HashTable, BucketsGrowWithTheKeys) {
  auto ht = string_table();
  // Sized up front so that no reallocation moves the strings whose characters are handed over as
  // keys.
  std::vector<std::string> names(65536);
  std::vector<int> values(names.size()), shadows(names.size());
  for (size_t i = 0; i < names.size(); i++) {
    names[i] = "v" + std::to_string(i);
    hash_table_add(ht.get(), &values[i], names[i].c_str());
    if (i % 1000 == 0)
      hash_table_add(ht.get(), &shadows[i], names[i].c_str());
  }
  EXPECT_GE(ht->num_buckets, 16384u);
  uint32_t longest = 0;
  for (uint32_t b = 0; b < ht->num_buckets; b++) {
    uint32_t n = 0;
    // The walk ends on returning to the head; there is no null at the end.
    for (const hash_table_node *node = ht->buckets[b].next; node != &ht->buckets[b]; node = node->next)
      n++;
    longest = std::max(longest, n);
  }
  EXPECT_LE(longest, 16u);
  for (size_t i = 0; i < names.size(); i++) {
    ASSERT_EQ(hash_table_lookup(ht.get(), names[i].c_str()), i % 1000 ? &values[i] : &shadows[i]) << names[i];
    if (i % 1000 == 0) {
      hash_table_delete_key(ht.get(), names[i].c_str());
      // Deleting removed only the newer entry, so the older one must have stayed behind it through
      // every growth.
      ASSERT_EQ(hash_table_lookup(ht.get(), names[i].c_str()), &values[i]) << names[i];
    }
  }
  hash_table_clear(ht.get());
  EXPECT_EQ(hash_table_lookup(ht.get(), "v7"), nullptr);
}

}  // namespace

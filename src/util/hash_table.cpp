/*
 * Each bucket is a circular doubly linked list whose head sits in one array, so nodes are linked
 * and unlinked without tests for the ends. A key's hash modulo the bucket count picks the list,
 * which is searched from the front. New nodes go to the front, so a search meets the newest of
 * equal keys first. Keys are hashed again on every search and when the buckets double, so a stored
 * key must stay valid and keep its hash.
 */
#include "util/hash_table.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t min_buckets = 16;

hash_table_node *bucket_of(hash_table *ht, const void *key) { return &ht->buckets[ht->hash(key) % ht->num_buckets]; }

hash_table_node *find_node(hash_table *ht, const void *key) {
  hash_table_node *head = bucket_of(ht, key);
  for (hash_table_node *node = head->next; node != head; node = node->next)
    if (ht->compare(node->key, key) == 0)
      return node;
  return nullptr;
}

// Leaves the node itself allocated with its old links; the caller frees it.
void unlink_node(hash_table_node *node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

void init_buckets(hash_table_node *buckets, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    buckets[i].next = buckets[i].prev = &buckets[i];
    buckets[i].key = buckets[i].data = nullptr;
  }
}

// Doubles the buckets. Each chain is moved from its oldest node to its
// newest, each node to the front of its new chain, so equal keys keep
// their order there. Without memory the table keeps its buckets.
void grow(hash_table *ht) {
  // Doubling past this would overflow the 32-bit count, so the table keeps its size and the chains
  // lengthen instead.
  if (ht->num_buckets > UINT32_MAX / 2)
    return;
  const uint32_t n = ht->num_buckets * 2;
  auto *buckets = static_cast<hash_table_node *>(malloc(sizeof(hash_table_node) * size_t{n}));
  if (!buckets)
    return;
  init_buckets(buckets, n);
  for (uint32_t i = 0; i < ht->num_buckets; i++) {
    hash_table_node *head = &ht->buckets[i];
    for (hash_table_node *node = head->prev, *prev; node != head; node = prev) {
      // Read before relinking, which overwrites node->prev.
      prev = node->prev;
      hash_table_node *to = &buckets[ht->hash(node->key) % n];
      node->prev = to;
      node->next = to->next;
      to->next->prev = node;
      to->next = node;
    }
  }
  free(ht->buckets);
  ht->buckets = buckets;
  ht->num_buckets = n;
}

}  // namespace

hash_table *hash_table_create(uint32_t num_buckets, hash_func_t hash, hash_compare_func_t compare) {
  if (num_buckets < min_buckets)
    num_buckets = min_buckets;
  auto *ht = static_cast<hash_table *>(malloc(sizeof(hash_table)));
  auto *buckets = static_cast<hash_table_node *>(malloc(sizeof(hash_table_node) * size_t{num_buckets}));
  if (!ht || !buckets) {
    free(ht);
    free(buckets);
    return nullptr;
  }
  ht->hash = hash;
  ht->compare = compare;
  ht->num_buckets = num_buckets;
  ht->count = 0;
  ht->buckets = buckets;
  init_buckets(buckets, num_buckets);
  return ht;
}

void hash_table_clear(hash_table *ht) {
  for (uint32_t i = 0; i < ht->num_buckets; i++) {
    hash_table_node *head = &ht->buckets[i];
    while (head->next != head) {
      hash_table_node *node = head->next;
      unlink_node(node);
      free(node);
    }
    assert((&ht->buckets[i])->next == (&ht->buckets[i]));
  }
  ht->count = 0;
}

void hash_table_destroy(hash_table *ht) {
  if (!ht)
    return;
  hash_table_clear(ht);
  free(ht->buckets);
  free(ht);
}

// Null means either that the key is absent or that null was stored as its data.
void *hash_table_lookup(hash_table *ht, const void *key) {
  hash_table_node *node = find_node(ht, key);
  return node ? node->data : nullptr;
}

void hash_table_add(hash_table *ht, void *data, const void *key) {
  auto *node = static_cast<hash_table_node *>(malloc(sizeof(hash_table_node)));
  if (!node)
    return;
  // With 16 buckets the 33rd node triggers this, as 32 / 2 reaches 16. It must run before
  // bucket_of, because growing replaces the bucket array and changes the key's bucket.
  if (ht->count / 2 >= ht->num_buckets)
    grow(ht);
  node->key = key;
  node->data = data;
  ht->count++;
  hash_table_node *head = bucket_of(ht, key);
  node->prev = head;
  node->next = head->next;
  head->next->prev = node;
  head->next = node;
}

void hash_table_delete_key(hash_table *ht, const void *key) {
  hash_table_node *node = find_node(ht, key);
  if (!node)
    return;
  unlink_node(node);
  free(node);
  ht->count--;
}

uint32_t hash_table_string_djb2(const void *key) {
  uint32_t h = 5381;
  // Characters are added as signed values, so bytes above 127 subtract from the hash on every
  // platform. The one-letter string "a" gives 5381 * 33 + 97 = 177670.
  for (const signed char *c = static_cast<const signed char *>(key); *c; c++)
    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(*c));
  return h;
}

uint32_t hash_table_pointer_shift_hash(const void *key) {
  // Drops the low three bits, which are 0 for pointers aligned to 8 bytes and would leave most
  // buckets unused.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 3);
}

int hash_table_pointer_differs(const void *a, const void *b) { return a != b; }

int hash_table_string_compare(const void *a, const void *b) {
  return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

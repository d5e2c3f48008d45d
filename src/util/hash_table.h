/* Chained hash table with caller-supplied hash and compare callbacks. The
 * table owns its nodes only: keys and data stay the caller's. Equal keys are
 * not merged; the newest one shadows the others until it is deleted. The
 * buckets grow with the nodes, so chains stay short however many keys. */
#ifndef VORN_UTIL_HASH_TABLE_H
#define VORN_UTIL_HASH_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*hash_func_t)(const void *key);
/* 0 when the stored key equals the looked-up key. */
typedef int (*hash_compare_func_t)(const void *stored_key, const void *key);

struct hash_table_node {
  struct hash_table_node *next;
  struct hash_table_node *prev;
  const void *key;
  void *data;
};

struct hash_table {
  hash_func_t hash;
  hash_compare_func_t compare;
  uint32_t num_buckets;
  uint32_t count; /* nodes held; past two per bucket the buckets double */
  /* Circular list heads (only next and prev are used); an empty bucket
   * points at itself. */
  struct hash_table_node *buckets;
};

struct hash_table *hash_table_create(uint32_t num_buckets, hash_func_t hash, hash_compare_func_t compare);
void hash_table_destroy(struct hash_table *ht);
void hash_table_clear(struct hash_table *ht);
void *hash_table_lookup(struct hash_table *ht, const void *key);
void hash_table_add(struct hash_table *ht, void *data, const void *key);
void hash_table_delete_key(struct hash_table *ht, const void *key);

uint32_t hash_table_string_djb2(const void *key);
uint32_t hash_table_pointer_shift_hash(const void *key);
int hash_table_pointer_differs(const void *a, const void *b);
/* strcmp with the callback signature, for string keys. */
int hash_table_string_compare(const void *a, const void *b);

#ifdef __cplusplus
}
#endif

#endif

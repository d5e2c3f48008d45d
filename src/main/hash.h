// Object-name tables: chained hash tables from 32-bit GL names to object
// pointers, shared between the contexts of a share group.
#ifndef VORN_MAIN_HASH_H
#define VORN_MAIN_HASH_H

#include <atomic>
#include <cstdint>
#include <pthread.h>

// A new table's bucket count; the table grows its buckets as names are
// added, so that long runs of names stay cheap to insert and look up.
constexpr unsigned VORN_HASH_BUCKETS = 1023;
// The most names one table holds, objects and reservations together: a run
// that would take it past this is refused at once, before any memory is
// spent on it.
constexpr uint32_t VORN_HASH_MAX_ENTRIES = 1u << 26;

struct gl_name_reservations;

struct gl_name_table_entry {
  uint32_t Key;
  void *Data;
  gl_name_table_entry *Next;
};

struct gl_name_table {
  gl_name_table_entry **Table;  // BucketCount chains; bucket of key k is k mod BucketCount
  uint32_t BucketCount;
  uint32_t EntryCount;     // keys in the buckets
  uint32_t ReservedCount;  // keys in Reserved
  uint32_t MaxKey;         // largest key ever inserted; removal never lowers it
  // Runs of reserved keys, kept apart from the buckets (null until the first).
  gl_name_reservations *Reserved;
  pthread_mutex_t Mutex;
  pthread_mutex_t WalkMutex;
  std::atomic<uint8_t> InDeleteAll;
};

using vorn_hash_callback = void (*)(uint32_t key, void *data, void *user_data);

gl_name_table *_vorn_CreateHashTable();
void _vorn_DeleteHashTable(gl_name_table *table);
void *_vorn_HashLookup(gl_name_table *table, uint32_t key);
void *_vorn_HashLookup_unlocked(gl_name_table *table, uint32_t key);
void _vorn_HashInsert(gl_name_table *table, uint32_t key, void *data);
void _vorn_HashRemove(gl_name_table *table, uint32_t key);
void _vorn_HashDeleteAll(gl_name_table *table, vorn_hash_callback callback, void *user_data);
void _vorn_HashForEach(gl_name_table *table, vorn_hash_callback callback, void *user_data);
uint32_t _vorn_HashFindUnusedKeys(gl_name_table *table, uint32_t count);
// Enters the count unused keys from first as reserved, each standing for
// `placeholder` (one record for them all, not an object of its own): a
// look-up of one gives the placeholder; an insertion or removal of one takes
// it out of the reservation. Walks and delete-all pass reserved keys by,
// there being no object behind them; first-entry and next-entry iterations
// see them after the other keys, in ascending order. Costs the same whatever
// the count; false (nothing entered) when the table cannot record the run.
bool _vorn_HashReserveKeys(gl_name_table *table, uint32_t first, uint32_t count, void *placeholder);
uint32_t _vorn_HashFirstEntry(gl_name_table *table);
uint32_t _vorn_HashNextEntry(gl_name_table *table, uint32_t key);
void _vorn_HashPrint(gl_name_table *table);

#endif

#include "main/hash.h"

#include <cassert>
#include <cstdlib>
#include <new>
#include <vector>

#include "main/errors.h"

namespace {

struct table_lock {
  explicit table_lock(pthread_mutex_t &m) : mutex(m) { pthread_mutex_lock(&mutex); }
  ~table_lock() { pthread_mutex_unlock(&mutex); }
  table_lock(const table_lock &) = delete;
  table_lock &operator=(const table_lock &) = delete;
  pthread_mutex_t &mutex;
};

unsigned bucket_of(uint32_t key) { return key % VORN_HASH_BUCKETS; }

gl_name_table_entry *find_entry(const gl_name_table *table, uint32_t key) {
  for (gl_name_table_entry *e = table->Table[bucket_of(key)]; e; e = e->Next)
    if (e->Key == key)
      return e;
  return nullptr;
}

uint32_t first_key_from_bucket(const gl_name_table *table, unsigned bucket) {
  for (unsigned b = bucket; b < VORN_HASH_BUCKETS; ++b)
    if (table->Table[b])
      return table->Table[b]->Key;
  return 0;
}

}  // namespace

gl_name_table *_vorn_CreateHashTable() {
  auto *table = static_cast<gl_name_table *>(std::calloc(1, sizeof(gl_name_table)));
  if (!table)
    return nullptr;
  new (&table->InDeleteAll) std::atomic<uint8_t>(0);
  pthread_mutex_init(&table->Mutex, nullptr);
  pthread_mutex_init(&table->WalkMutex, nullptr);
  return table;
}

void _vorn_DeleteHashTable(gl_name_table *table) {
  assert(table);
  for (auto &head : table->Table) {
    gl_name_table_entry *entry = head;
    while (entry) {
      gl_name_table_entry *next = entry->Next;
      if (entry->Data)
        _vorn_report_internal_problem(nullptr, "In _vorn_DeleteHashTable, found non-freed data");
      std::free(entry);
      entry = next;
    }
    head = nullptr;
  }
  pthread_mutex_destroy(&table->Mutex);
  pthread_mutex_destroy(&table->WalkMutex);
  table->InDeleteAll.~atomic();
  std::free(table);
}

void *_vorn_HashLookup_unlocked(gl_name_table *table, uint32_t key) {
  assert(table);
  assert(key);
  const gl_name_table_entry *e = find_entry(table, key);
  return e ? e->Data : nullptr;
}

void *_vorn_HashLookup(gl_name_table *table, uint32_t key) {
  assert(table);
  table_lock lock(table->Mutex);
  return _vorn_HashLookup_unlocked(table, key);
}

void _vorn_HashInsert(gl_name_table *table, uint32_t key, void *data) {
  assert(table);
  assert(key);
  table_lock lock(table->Mutex);
  if (key > table->MaxKey)
    table->MaxKey = key;
  if (gl_name_table_entry *existing = find_entry(table, key)) {
    existing->Data = data;
    return;
  }
  gl_name_table_entry *&head = table->Table[bucket_of(key)];
  auto *entry = static_cast<gl_name_table_entry *>(std::malloc(sizeof(gl_name_table_entry)));
  if (!entry)
    return;  // the insertion is lost silently
  entry->Key = key;
  entry->Data = data;
  entry->Next = head;
  head = entry;
}

void _vorn_HashRemove(gl_name_table *table, uint32_t key) {
  assert(table);
  assert(key);
  // Checked before locking: the delete-all that set it holds the mutex.
  if (table->InDeleteAll.load()) {
    _vorn_report_internal_problem(nullptr,
                                  "_vorn_HashRemove illegally called from _vorn_HashDeleteAll callback function");
    return;
  }
  table_lock lock(table->Mutex);
  for (gl_name_table_entry **link = &table->Table[bucket_of(key)]; *link; link = &(*link)->Next) {
    gl_name_table_entry *e = *link;
    if (e->Key == key) {
      *link = e->Next;
      std::free(e);
      return;
    }
  }
}

void _vorn_HashDeleteAll(gl_name_table *table, vorn_hash_callback callback, void *user_data) {
  assert(table);
  assert(callback);
  table_lock lock(table->Mutex);
  table->InDeleteAll.store(1);
  for (auto &head : table->Table) {
    gl_name_table_entry *entry = head;
    while (entry) {
      gl_name_table_entry *next = entry->Next;
      callback(entry->Key, entry->Data, user_data);
      std::free(entry);
      entry = next;
    }
    head = nullptr;
  }
  table->InDeleteAll.store(0);
}

void _vorn_HashForEach(gl_name_table *table, vorn_hash_callback callback, void *user_data) {
  assert(table);
  assert(callback);
  table_lock walk(table->WalkMutex);
  // The callback runs without the table mutex, so it may use the locked
  // operations. Other threads may remove entries meanwhile: the walk keeps
  // keys, never entry pointers, and visits a key only while it is present.
  std::vector<uint32_t> keys;
  for (unsigned b = 0; b < VORN_HASH_BUCKETS; ++b) {
    keys.clear();
    {
      table_lock lock(table->Mutex);
      for (const gl_name_table_entry *e = table->Table[b]; e; e = e->Next)
        keys.push_back(e->Key);
    }
    for (uint32_t key : keys) {
      void *data;
      {
        table_lock lock(table->Mutex);
        const gl_name_table_entry *e = find_entry(table, key);
        if (!e)
          continue;
        data = e->Data;
      }
      callback(key, data, user_data);
    }
  }
}

uint32_t _vorn_HashFindUnusedKeys(gl_name_table *table, uint32_t count) {
  assert(table);
  constexpr uint32_t max_key = 0xFFFFFFFFu;
  table_lock lock(table->Mutex);
  if (table->MaxKey < max_key - count)
    return table->MaxKey + 1;
  // Names have reached the top: look for the first free run from 1 up.
  uint32_t free_run = 0;
  uint32_t free_start = 0;
  for (uint64_t key = 1; key < max_key; ++key) {
    if (_vorn_HashLookup_unlocked(table, static_cast<uint32_t>(key))) {
      free_run = 0;
      free_start = static_cast<uint32_t>(key + 1);
      continue;
    }
    if (free_run == 0)
      free_start = static_cast<uint32_t>(key);
    if (++free_run >= count)
      return free_start;
  }
  return 0;
}

uint32_t _vorn_HashFirstEntry(gl_name_table *table) {
  assert(table);
  table_lock lock(table->Mutex);
  return first_key_from_bucket(table, 0);
}

uint32_t _vorn_HashNextEntry(gl_name_table *table, uint32_t key) {
  assert(table);
  assert(key);
  table_lock lock(table->Mutex);
  unsigned bucket = bucket_of(key);
  for (gl_name_table_entry *e = table->Table[bucket]; e; e = e->Next) {
    if (e->Key != key)
      continue;
    if (e->Next)
      return e->Next->Key;
    return first_key_from_bucket(table, bucket + 1);
  }
  return 0;
}

void _vorn_HashPrint(gl_name_table *table) {
  assert(table);
  table_lock lock(table->Mutex);
  for (const gl_name_table_entry *head : table->Table)
    for (const gl_name_table_entry *e = head; e; e = e->Next)
      _vorn_debug_log(nullptr, "%u %p\n", e->Key, e->Data);
}

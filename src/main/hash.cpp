#include "main/hash.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iterator>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "main/errors.h"
#include "util/imports.h"

// Runs of reserved keys by their first key; adjacent runs of one
// placeholder are kept as one.
struct gl_name_reservations {
  struct run {
    uint32_t last;
    void *placeholder;
  };
  std::map<uint32_t, run> runs;
};

namespace {

using reserved_run = std::map<uint32_t, gl_name_reservations::run>::iterator;

struct table_lock {
  explicit table_lock(pthread_mutex_t &m) : mutex(m) { pthread_mutex_lock(&mutex); }
  ~table_lock() { pthread_mutex_unlock(&mutex); }
  table_lock(const table_lock &) = delete;
  table_lock &operator=(const table_lock &) = delete;
  pthread_mutex_t &mutex;
};

unsigned bucket_of(const gl_name_table *table, uint32_t key) { return key % table->BucketCount; }

gl_name_table_entry *find_entry(const gl_name_table *table, uint32_t key) {
  for (gl_name_table_entry *e = table->Table[bucket_of(table, key)]; e; e = e->Next)
    if (e->Key == key)
      return e;
  return nullptr;
}

// The first reserved key, 0 when none.
uint32_t first_reserved_key(const gl_name_table *table) {
  return table->Reserved && !table->Reserved->runs.empty() ? table->Reserved->runs.begin()->first : 0;
}

// The head of the first non-empty bucket from `bucket` on; past the buckets
// the first reserved key.
uint32_t first_key_from_bucket(const gl_name_table *table, unsigned bucket) {
  for (unsigned b = bucket; b < table->BucketCount; ++b)
    if (table->Table[b])
      return table->Table[b]->Key;
  return first_reserved_key(table);
}

// The reserved run holding key, or false.
bool find_reserved(const gl_name_table *table, uint32_t key, reserved_run *out) {
  if (!table->Reserved || table->Reserved->runs.empty())
    return false;
  auto &runs = table->Reserved->runs;
  auto it = runs.upper_bound(key);
  if (it == runs.begin())
    return false;
  --it;
  if (key > it->second.last)
    return false;
  *out = it;
  return true;
}

// Takes key out of its reserved run; false when the run could not be split
// (no memory), the key then staying reserved.
bool unreserve(gl_name_table *table, reserved_run it, uint32_t key) {
  auto &runs = table->Reserved->runs;
  const uint32_t first = it->first, last = it->second.last;
  if (first == last) {
    runs.erase(it);
  } else if (key == first) {
    // The run starts one later: its record is kept, under the new key.
    auto node = runs.extract(it);
    node.key() = key + 1;
    runs.insert(std::move(node));
  } else if (key == last) {
    it->second.last = key - 1;
  } else {
    try {
      runs.emplace_hint(std::next(it), key + 1, gl_name_reservations::run{last, it->second.placeholder});
    } catch (const std::bad_alloc &) {
      return false;
    }
    it->second.last = key - 1;
  }
  table->ReservedCount--;
  return true;
}

// Keeps chains short (a few entries each) as the table fills, so that an
// insert or a look-up costs the same with a million names as with ten.
// Without memory for more buckets the table keeps the ones it has.
void grow_if_crowded(gl_name_table *table) {
  if (table->EntryCount <= 4u * table->BucketCount || table->BucketCount > (1u << 30))
    return;
  const uint32_t count = table->BucketCount * 2 + 1;
  auto **buckets = static_cast<gl_name_table_entry **>(std::calloc(count, sizeof(gl_name_table_entry *)));
  if (!buckets)
    return;
  // Chains keep their relative order: entries are moved from the tail end
  // of each old chain to the head of their new one in reverse.
  std::vector<gl_name_table_entry *> chain;
  for (uint32_t b = 0; b < table->BucketCount; ++b) {
    chain.clear();
    for (gl_name_table_entry *e = table->Table[b]; e; e = e->Next)
      chain.push_back(e);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      gl_name_table_entry *&head = buckets[(*it)->Key % count];
      (*it)->Next = head;
      head = *it;
    }
  }
  std::free(table->Table);
  table->Table = buckets;
  table->BucketCount = count;
}

// Every key of the table, ascending.
std::vector<uint32_t> sorted_keys(const gl_name_table *table) {
  std::vector<uint32_t> keys;
  keys.reserve(table->EntryCount);
  for (uint32_t b = 0; b < table->BucketCount; ++b)
    for (const gl_name_table_entry *e = table->Table[b]; e; e = e->Next)
      keys.push_back(e->Key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

gl_name_table *_vorn_CreateHashTable() {
  auto *table = static_cast<gl_name_table *>(std::calloc(1, sizeof(gl_name_table)));
  if (!table)
    return nullptr;
  table->Table = static_cast<gl_name_table_entry **>(std::calloc(VORN_HASH_BUCKETS, sizeof(gl_name_table_entry *)));
  if (!table->Table) {
    std::free(table);
    return nullptr;
  }
  table->BucketCount = VORN_HASH_BUCKETS;
  new (&table->InDeleteAll) std::atomic<uint8_t>(0);
  pthread_mutex_init(&table->Mutex, nullptr);
  pthread_mutex_init(&table->WalkMutex, nullptr);
  return table;
}

void _vorn_DeleteHashTable(gl_name_table *table) {
  assert(table);
  for (uint32_t b = 0; b < table->BucketCount; ++b) {
    gl_name_table_entry *entry = table->Table[b];
    while (entry) {
      gl_name_table_entry *next = entry->Next;
      if (entry->Data)
        _vorn_report_internal_problem(nullptr, "In _vorn_DeleteHashTable, found non-freed data");
      std::free(entry);
      entry = next;
    }
  }
  std::free(table->Table);
  delete table->Reserved;
  pthread_mutex_destroy(&table->Mutex);
  pthread_mutex_destroy(&table->WalkMutex);
  table->InDeleteAll.~atomic();
  std::free(table);
}

void *_vorn_HashLookup_unlocked(gl_name_table *table, uint32_t key) {
  assert(table);
  assert(key);
  if (const gl_name_table_entry *e = find_entry(table, key))
    return e->Data;
  reserved_run run;
  return find_reserved(table, key, &run) ? run->second.placeholder : nullptr;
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
  // A reserved key is counted already; an entry then shadows it even when
  // it cannot leave its run.
  reserved_run run;
  const bool reserved = find_reserved(table, key, &run);
  if (reserved)
    unreserve(table, run, key);
  else if (table->EntryCount + table->ReservedCount >= VORN_HASH_MAX_ENTRIES)
    return;  // full: lost silently, as when the entry cannot be allocated
  gl_name_table_entry *&head = table->Table[bucket_of(table, key)];
  auto *entry = static_cast<gl_name_table_entry *>(std::malloc(sizeof(gl_name_table_entry)));
  if (!entry)
    return;  // the insertion is lost silently
  entry->Key = key;
  entry->Data = data;
  entry->Next = head;
  head = entry;
  table->EntryCount++;
  grow_if_crowded(table);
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
  for (gl_name_table_entry **link = &table->Table[bucket_of(table, key)]; *link; link = &(*link)->Next) {
    gl_name_table_entry *e = *link;
    if (e->Key == key) {
      *link = e->Next;
      std::free(e);
      table->EntryCount--;
      return;
    }
  }
  reserved_run run;
  if (find_reserved(table, key, &run))
    unreserve(table, run, key);
}

void _vorn_HashDeleteAll(gl_name_table *table, vorn_hash_callback callback, void *user_data) {
  assert(table);
  assert(callback);
  table_lock lock(table->Mutex);
  table->InDeleteAll.store(1);
  for (uint32_t b = 0; b < table->BucketCount; ++b) {
    gl_name_table_entry *entry = table->Table[b];
    while (entry) {
      gl_name_table_entry *next = entry->Next;
      callback(entry->Key, entry->Data, user_data);
      std::free(entry);
      entry = next;
    }
    table->Table[b] = nullptr;
  }
  table->EntryCount = 0;
  if (table->Reserved)
    table->Reserved->runs.clear();
  table->ReservedCount = 0;
  table->InDeleteAll.store(0);
}

void _vorn_HashForEach(gl_name_table *table, vorn_hash_callback callback, void *user_data) {
  assert(table);
  assert(callback);
  table_lock walk(table->WalkMutex);
  // The callback runs without the table mutex, so it may use the locked
  // operations. Other threads may remove entries (and inserts may regrow
  // the buckets) meanwhile: the walk keeps the keys present when it began,
  // in bucket order, and visits a key only while it is still present.
  std::vector<uint32_t> keys;
  {
    table_lock lock(table->Mutex);
    keys.reserve(table->EntryCount);
    for (uint32_t b = 0; b < table->BucketCount; ++b)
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

uint32_t _vorn_HashFindUnusedKeys(gl_name_table *table, uint32_t count) {
  assert(table);
  constexpr uint32_t max_key = 0xFFFFFFFFu;
  table_lock lock(table->Mutex);
  // More names than the table can ever hold: refused before any is taken.
  if (count > VORN_HASH_MAX_ENTRIES - table->EntryCount - table->ReservedCount)
    return 0;
  if (table->MaxKey < max_key - count)
    return table->MaxKey + 1;
  // Names have reached the top: the first run of free keys from 1 up to
  // max_key - 1, found between the used keys (and reserved runs) in order.
  const std::vector<uint32_t> keys = sorted_keys(table);
  auto key = keys.begin();
  const bool any_reserved = table->Reserved && !table->Reserved->runs.empty();
  auto run = any_reserved ? table->Reserved->runs.begin() : reserved_run{};
  uint64_t previous = 0;  // the last used key so far
  for (;;) {
    // The next used span in key order: one key, or a reserved run.
    const bool have_key = key != keys.end();
    const bool have_run = any_reserved && run != table->Reserved->runs.end();
    if (!have_key && !have_run)
      break;
    uint64_t first, last;
    if (have_key && (!have_run || *key < run->first)) {
      first = last = *key++;
    } else {
      first = run->first;
      last = run->second.last;
      ++run;
    }
    if (first >= max_key)
      break;
    if (first - previous - 1 >= count)
      return static_cast<uint32_t>(previous + 1);
    previous = std::max(previous, last);
  }
  return previous < max_key && max_key - 1 - previous >= count ? static_cast<uint32_t>(previous + 1) : 0;
}

bool _vorn_HashReserveKeys(gl_name_table *table, uint32_t first, uint32_t count, void *placeholder) {
  assert(table);
  assert(first && "key");
  assert(count && first - 1 <= 0xFFFFFFFFu - count);
  const uint32_t last = first + (count - 1);
  table_lock lock(table->Mutex);
  if (!table->Reserved) {
    table->Reserved = new (std::nothrow) gl_name_reservations;
    if (!table->Reserved)
      return false;
  }
  auto &runs = table->Reserved->runs;
  // Joined to the run that ends just below, or to the one just above.
  auto next = runs.lower_bound(first);
  if (next != runs.begin()) {
    auto below = std::prev(next);
    if (below->second.placeholder == placeholder && below->second.last + 1 == first) {
      below->second.last = last;
      if (next != runs.end() && next->second.placeholder == placeholder && last + 1 == next->first) {
        below->second.last = next->second.last;
        runs.erase(next);
      }
      table->ReservedCount += count;
      table->MaxKey = std::max(table->MaxKey, last);
      return true;
    }
  }
  try {
    if (next != runs.end() && next->second.placeholder == placeholder && last + 1 == next->first) {
      runs.emplace_hint(next, first, gl_name_reservations::run{next->second.last, placeholder});
      runs.erase(next);
    } else {
      runs.emplace(first, gl_name_reservations::run{last, placeholder});
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  table->ReservedCount += count;
  table->MaxKey = std::max(table->MaxKey, last);
  return true;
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
  unsigned bucket = bucket_of(table, key);
  for (gl_name_table_entry *e = table->Table[bucket]; e; e = e->Next) {
    if (e->Key != key)
      continue;
    if (e->Next)
      return e->Next->Key;
    return first_key_from_bucket(table, bucket + 1);
  }
  reserved_run run;
  if (!find_reserved(table, key, &run))
    return 0;
  if (key < run->second.last)
    return key + 1;
  ++run;
  return run != table->Reserved->runs.end() ? run->first : 0;
}

void _vorn_HashPrint(gl_name_table *table) {
  assert(table);
  table_lock lock(table->Mutex);
  for (uint32_t b = 0; b < table->BucketCount; ++b)
    for (const gl_name_table_entry *e = table->Table[b]; e; e = e->Next)
      _vorn_debug_log(nullptr, "%u %p\n", e->Key, e->Data);
}

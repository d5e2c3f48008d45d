// The state cache: compiled programs and state blocks in their own bos,
// found again by their key and the bos they point to.
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"

// Keeps compiled programs and state blocks in a chained hash table, matched by cache id, key bytes
// and the bos they point to. A user first looks a block up and uploads it on a miss; both paths
// make the bo current for its id, and a change of current bo raises that id's bit in the context's
// cache_dirty. The table item, the current slot and the caller hold separate references, so
// clearing the table does not take a bo from the other two. Initialisation must come before any
// lookup, since destruction leaves a bucket count of zero.
static const char *const kCacheNames[BRW_MAX_CACHE] = {
#define CACHE_NAME(name, listed) #name,
    BRW_CACHE_IDS(CACHE_NAME)
#undef CACHE_NAME
};

static constexpr uint32_t kInitialBuckets = 7;
static constexpr uint32_t kItemLimit = 1000;

// The copy belongs to the caller, and is null when memory runs out; the cache's copies are
// released by brw_destroy_cache.
static char *copy_string(const char *s) {
  const size_t n = std::strlen(s) + 1;
  char *copy = static_cast<char *>(std::malloc(n));
  if (copy)
    std::memcpy(copy, s, n);
  return copy;
}

void brw_state_cache_init(brw_context_record *brw) {
  brw_state_cache *cache = &brw->state_cache;
  cache->owner = brw;
  cache->size = kInitialBuckets;
  cache->n_items = 0;
  cache->buckets = static_cast<brw_state_cache_item **>(std::calloc(cache->size, sizeof(*cache->buckets)));
  for (uint32_t id = 0; id < BRW_MAX_CACHE; id++)
    cache->name[id] = copy_string(kCacheNames[id]);
}

// Xors the word in, then rotates left by 5, so the order of words matters and no bits are lost:
// mix(0, 1) is 32, and mix(0x80000000, 0) wraps round to 16.
static inline uint32_t mix(uint32_t h, uint32_t word) {
  h ^= word;
  return (h << 5) | (h >> 27);
}

// The id seeds the hash, so equal keys under different ids usually part. Id 4 with the single key
// word 1 gives 4 ^ 1 = 5, rotated to 160, which is bucket 6 of 7.
uint32_t hash_key(const brw_state_cache_item *item) {
  assert(item->key_size % 4 == 0 && "brw_state_cache.c:72: item->key_size % 4 == 0");
  uint32_t h = item->id;
  const auto *bytes = static_cast<const uint8_t *>(item->key);
  for (uint32_t i = 0; i + 4 <= item->key_size; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    h = mix(h, word);
  }
  // Targets are hashed by address, not by contents. This holds because an item references its
  // targets, so an address cannot pass to another bo while the item lives.
  for (uint32_t i = 0; i < item->reloc_target_count; i++) {
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(item->reloc_targets[i]));
    h = mix(h, static_cast<uint32_t>(value));
    h = mix(h, static_cast<uint32_t>(value >> 32));
  }
  return h;
}

static uint32_t hash_of(uint32_t id, const void *key, uint32_t key_size, drm_intel_bo *const *relocs,
                        uint32_t nr_relocs) {
  // A throwaway item lets lookups and uploads share hash_key; the const casts are harmless because
  // it only reads through them.
  brw_state_cache_item probe = {};
  probe.id = id;
  probe.key = const_cast<void *>(key);
  probe.key_size = key_size;
  probe.reloc_targets = const_cast<drm_intel_bo **>(relocs);
  probe.reloc_target_count = nr_relocs;
  return hash_key(&probe);
}

// Full comparison behind the hash. The sizes are compared before the bytes, so memcmp stays within
// both blocks, and empty keys or lists may be null pointers.
static bool item_matches(const brw_state_cache_item *item, uint32_t id, const void *key, uint32_t key_size,
                         drm_intel_bo *const *relocs, uint32_t nr_relocs) {
  return item->id == id && item->key_size == key_size &&
         (key_size == 0 || std::memcmp(item->key, key, key_size) == 0) && item->reloc_target_count == nr_relocs &&
         (nr_relocs == 0 || std::memcmp(item->reloc_targets, relocs, nr_relocs * sizeof(*relocs)) == 0);
}

// Setting the same bo again raises no dirty bit, which spares the atoms that depend on this id.
// The slot owns a reference of its own; passing null empties it.
void brw_state_cache_set_current(brw_state_cache *cache, uint32_t id, drm_intel_bo *bo) {
  if (cache->current_bo[id] == bo)
    return;
  drm_intel_bo_unreference(cache->current_bo[id]);
  if (bo)
    drm_intel_bo_reference(bo);
  cache->current_bo[id] = bo;
  cache->owner->cache_dirty |= 1u << id;
}

// A hit returns a new reference that the caller must drop, and makes the bo current. A miss
// returns null and changes nothing.
drm_intel_bo *brw_state_cache_find(brw_state_cache *cache, uint32_t id, const void *key, uint32_t key_size,
                                   drm_intel_bo *const *relocs, uint32_t nr_relocs, void *aux_return) {
  const uint32_t hash = hash_of(id, key, key_size, relocs, nr_relocs);
  for (brw_state_cache_item *item = cache->buckets[hash % cache->size]; item; item = item->next) {
    if (!item_matches(item, id, key, key_size, relocs, nr_relocs))
      continue;
    // The auxiliary data starts right after the key. The pointer leads into the item's own block,
    // so it dies when the cache is cleared, even if the caller still holds the bo.
    if (aux_return)
      *static_cast<void **>(aux_return) = static_cast<uint8_t *>(item->key) + key_size;
    brw_state_cache_set_current(cache, id, item->bo);
    drm_intel_bo_reference(item->bo);
    return item->bo;
  }
  return nullptr;
}

// Triples the table (7, 21, 63 buckets) and relinks the existing items by their stored hash, so
// pointers to items and their data stay valid.
static void rehash(brw_state_cache *cache) {
  const uint32_t size = cache->size * 3;
  auto **buckets = static_cast<brw_state_cache_item **>(std::calloc(size, sizeof(brw_state_cache_item *)));
  if (!buckets)
    return;  // keep the old table: longer chains, same contents
  for (uint32_t b = 0; b < cache->size; b++) {
    for (brw_state_cache_item *item = cache->buckets[b], *next; item; item = next) {
      next = item->next;
      item->next = buckets[item->hash % size];
      buckets[item->hash % size] = item;
    }
  }
  std::free(cache->buckets);
  cache->buckets = buckets;
  cache->size = size;
}

// The relocation list follows the auxiliary data, aligned for pointers.
static uint32_t reloc_offset(uint32_t key_size, uint32_t aux_size) {
  // With 8-byte pointers, a 12-byte key and 5 bytes of auxiliary data end at 17, and the list
  // starts at 24.
  const uint32_t a = alignof(drm_intel_bo *);
  return (key_size + aux_size + a - 1) / a * a;
}

// Does not look for an existing match: a duplicate would be chained in front of the older item and
// found first. Returns a reference for the caller, or null with the cache unchanged when an
// allocation fails.
drm_intel_bo *brw_state_cache_upload(brw_state_cache *cache, uint32_t id, const void *key, uint32_t key_size,
                                     drm_intel_bo *const *relocs, uint32_t nr_relocs, const void *data,
                                     uint32_t data_size, const void *aux, uint32_t aux_size, void *aux_return) {
  brw_context_record *brw = cache->owner;
  auto *item = static_cast<brw_state_cache_item *>(std::calloc(1, sizeof(brw_state_cache_item)));
  const uint32_t relocs_at = reloc_offset(key_size, aux_size);
  // The extra byte keeps the size above zero, as malloc(0) may return null, which would be taken
  // for a failure here.
  auto *block = static_cast<uint8_t *>(std::malloc(relocs_at + nr_relocs * sizeof(drm_intel_bo *) + 1));
  drm_intel_bo *bo = item && block ? drm_intel_bo_alloc(brw->intel.bufmgr, cache->name[id], data_size, 64) : nullptr;
  if (!bo) {
    std::free(block);
    std::free(item);
    return nullptr;
  }
  item->id = id;
  item->key_size = key_size;
  item->reloc_target_count = nr_relocs;
  item->hash = hash_of(id, key, key_size, relocs, nr_relocs);
  item->bo = bo;
  if (key_size)
    std::memcpy(block, key, key_size);
  if (aux_size)
    std::memcpy(block + key_size, aux, aux_size);
  item->key = block;
  item->reloc_targets = reinterpret_cast<drm_intel_bo **>(block + relocs_at);
  for (uint32_t i = 0; i < nr_relocs; i++) {
    item->reloc_targets[i] = relocs[i];
    if (relocs[i])
      drm_intel_bo_reference(relocs[i]);
  }

  // Grows above 1.5 items per bucket, counted before the new one goes in: with 7 buckets, 11 items
  // give 22 > 21, so the twelfth upload triggers it. The new item's bucket is worked out
  // afterwards because the size may have changed.
  if (2 * uint64_t{cache->n_items} > 3 * uint64_t{cache->size})
    rehash(cache);
  item->next = cache->buckets[item->hash % cache->size];
  cache->buckets[item->hash % cache->size] = item;
  cache->n_items++;

  if (aux_return)
    *static_cast<void **>(aux_return) = block + key_size;
  if (INTEL_DEBUG & DEBUG_STATE)
    std::fprintf(stderr, "upload %s: %d bytes to cache id %d\n", cache->name[id], int(data_size), int(id));
  drm_intel_bo_subdata(bo, 0, data_size, data);
  // The reference from the allocation stays with the item; the current slot takes a second and the
  // caller gets a third.
  brw_state_cache_set_current(cache, id, bo);
  drm_intel_bo_reference(bo);
  return bo;
}

drm_intel_bo *brw_state_cache_upload_simple(brw_state_cache *cache, uint32_t id, const void *key, uint32_t key_size,
                                            drm_intel_bo *const *relocs, uint32_t nr_relocs, const void *data,
                                            uint32_t data_size) {
  return brw_state_cache_upload(cache, id, key, key_size, relocs, nr_relocs, data, data_size, nullptr, 0, nullptr);
}

// The contents serve as their own key, so identical blocks share one bo. The size must be a
// multiple of 4, as hash_key asserts.
drm_intel_bo *brw_state_cache_upload_struct(brw_state_cache *cache, uint32_t id, const void *data, uint32_t size) {
  drm_intel_bo *bo = brw_state_cache_find(cache, id, data, size, nullptr, 0, nullptr);
  if (!bo)
    bo = brw_state_cache_upload_simple(cache, id, data, size, nullptr, 0, data, size);
  return bo;
}

// The target list lies inside the key's block, so the targets must be released before that block
// is freed.
static void free_item(brw_state_cache_item *item) {
  for (uint32_t i = 0; i < item->reloc_target_count; i++)
    drm_intel_bo_unreference(item->reloc_targets[i]);
  drm_intel_bo_unreference(item->bo);
  std::free(item->key);
  std::free(item);
}

// Current bos keep their slot's reference and outlive their items. All dirty words are set so that
// state is looked up or built again.
void brw_clear_cache(brw_context_record *brw, brw_state_cache *cache) {
  if (INTEL_DEBUG & DEBUG_STATE)
    std::fprintf(stderr, "brw_clear_cache\n");
  for (uint32_t b = 0; b < cache->size; b++) {
    for (brw_state_cache_item *item = cache->buckets[b], *next; item; item = next) {
      next = item->next;
      free_item(item);
    }
    cache->buckets[b] = nullptr;
  }
  cache->n_items = 0;
  brw->core_dirty = brw->brw_dirty = brw->cache_dirty = ~0u;
}

// Nothing is evicted singly: 1000 items are kept, and at 1001 the whole cache goes, along with any
// auxiliary pointers into it.
void brw_state_cache_check_size(brw_context_record *brw) {
  if (INTEL_DEBUG & DEBUG_STATE)
    std::fprintf(stderr, "%s (n_items=%d)\n", "brw_state_cache_check_size", int(brw->state_cache.n_items));
  if (brw->state_cache.n_items > kItemLimit)
    brw_clear_cache(brw, &brw->state_cache);
}

void brw_destroy_cache(brw_context_record *brw) {
  brw_state_cache *cache = &brw->state_cache;
  if (INTEL_DEBUG & DEBUG_STATE)
    std::fprintf(stderr, "brw_destroy_cache\n");
  // Clearing walks the bucket table, so it is skipped when there is none, as on a second call.
  if (cache->buckets)
    brw_clear_cache(brw, cache);
  for (uint32_t id = 0; id < BRW_MAX_CACHE; id++) {
    drm_intel_bo_unreference(cache->current_bo[id]);
    cache->current_bo[id] = nullptr;
    std::free(cache->name[id]);
    cache->name[id] = nullptr;
  }
  std::free(cache->buckets);
  cache->buckets = nullptr;
  cache->size = 0;
}

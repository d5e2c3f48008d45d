// The generated-program cache: chained buckets, a last-hit shortcut, and
// growth by three (or a flush once the table is large).
#include "program/prog_cache.h"

#include <cstdlib>
#include <cstring>

#include "program/program.h"

// Finds programs by the bytes of a key. A store copies the key, keeps its hash and links the item
// into a bucket; a look-up tries the item that hit last, then walks one bucket. Each item owns its
// key copy and one program reference, both given up when the cache is emptied. Storing does not
// check for an equal key, so callers should look up first.
struct prog_cache_item {
  uint32_t hash;
  void *key;
  uint32_t length;  // kept so that a longer look-up key never reads past it
  gl_program *program;
  prog_cache_item *next;
};

namespace {

constexpr uint32_t INITIAL_BUCKETS = 17;

uint32_t hash_key(const void *key, uint32_t length) {
  const auto *bytes = static_cast<const uint8_t *>(key);
  uint32_t h = 0;
  // Only whole 4-byte words are hashed: a 10-byte key contributes its first 8 bytes, and the key
  // comparison has to tell the rest apart.
  for (uint32_t i = 0; i + 4 <= length; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    h += word;
    h *= 1025;
    h ^= h >> 6;
  }
  return h;
}

bool same_key(const prog_cache_item *item, const void *key, uint32_t length) {
  return item->length >= length && std::memcmp(item->key, key, length) == 0;
}

void rehash(prog_state_cache *cache) {
  const uint32_t size = cache->size * 3;
  auto **items = static_cast<prog_cache_item **>(std::calloc(size, sizeof(prog_cache_item *)));
  if (!items)
    return;  // keep the longer chains
  cache->last = nullptr;
  for (uint32_t i = 0; i < cache->size; ++i) {
    for (prog_cache_item *c = cache->items[i], *next; c; c = next) {
      next = c->next;
      // The stored hash is reused, so keys are not read again. Items are relinked, not copied,
      // which is why next is saved first.
      c->next = items[c->hash % size];
      items[c->hash % size] = c;
    }
  }
  std::free(cache->items);
  cache->items = items;
  cache->size = size;
}

}  // namespace

prog_state_cache *_vorn_create_program_cache() {
  auto *cache = static_cast<prog_state_cache *>(std::calloc(1, sizeof(prog_state_cache)));
  if (!cache)
    return nullptr;
  cache->size = INITIAL_BUCKETS;
  cache->items = static_cast<prog_cache_item **>(std::calloc(cache->size, sizeof(prog_cache_item *)));
  if (!cache->items) {
    std::free(cache);
    return nullptr;
  }
  return cache;
}

void _vorn_empty_program_cache(gl_context *ctx, prog_state_cache *cache) {
  for (uint32_t i = 0; i < cache->size; ++i) {
    for (prog_cache_item *c = cache->items[i], *next; c; c = next) {
      next = c->next;
      std::free(c->key);
      // Gives up the reference taken over when the item was stored.
      _vorn_reference_program(ctx, &c->program, nullptr);
      std::free(c);
    }
    cache->items[i] = nullptr;
  }
  // Would otherwise point to a freed item.
  cache->last = nullptr;
  cache->n_items = 0;
}

void _vorn_destroy_program_cache(gl_context *ctx, prog_state_cache *cache) {
  if (!cache)
    return;
  _vorn_empty_program_cache(ctx, cache);
  std::free(cache->items);
  std::free(cache);
}

// Returns the program without adding a reference, so the result can be freed by a later store that
// flushes the cache.
gl_program *_vorn_program_cache_lookup(prog_state_cache *cache, const void *key, uint32_t length) {
  if (cache->last && same_key(cache->last, key, length))
    return cache->last->program;
  const uint32_t hash = hash_key(key, length);
  for (prog_cache_item *c = cache->items[hash % cache->size]; c; c = c->next) {
    if (c->hash == hash && same_key(c, key, length)) {
      cache->last = c;
      return c->program;
    }
  }
  return nullptr;
}

bool _vorn_program_cache_store(gl_context *ctx, prog_state_cache *cache, const void *key, uint32_t length,
                               gl_program *program) {
  auto *item = static_cast<prog_cache_item *>(std::calloc(1, sizeof(prog_cache_item)));
  // Asks for at least one byte, so null can only mean failure even for an empty key.
  void *copy = std::malloc(length ? length : 1);
  if (!item || !copy) {
    // The caller still uses the program, so its reference stays with it.
    std::free(item);
    std::free(copy);
    return false;
  }
  std::memcpy(copy, key, length);
  item->hash = hash_key(key, length);
  item->key = copy;
  item->length = length;
  item->program = program;

  // With 17 buckets the limit is 25.5, so a store that finds 26 items grows the table to 51. Sizes
  // run 17, 51, 153, 459, 1377, and at 1377 the cache is emptied instead.
  if (cache->n_items > cache->size * 1.5) {
    if (cache->size < 1000)
      rehash(cache);
    else
      _vorn_empty_program_cache(ctx, cache);
  }
  cache->n_items++;
  // Computed after the growth step, because the bucket depends on the current size.
  const uint32_t bucket = item->hash % cache->size;
  item->next = cache->items[bucket];
  cache->items[bucket] = item;
  return true;
}

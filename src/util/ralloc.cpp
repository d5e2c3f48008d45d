#include "util/ralloc.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

/* The sanitizers must see every block as its own heap allocation to catch
 * use-after-free and leaks, so their builds bypass the pool. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RALLOC_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RALLOC_POOL 0
#endif
#endif
#ifndef RALLOC_POOL
#define RALLOC_POOL 1
#endif

namespace {

constexpr size_t header_size = sizeof(ralloc_block_header);

/* Small blocks (IR nodes, names) come from a pool: chunks carved into blocks
 * of one size class each, freed blocks kept on per-thread lists for reuse.
 * The C heap's own slow paths (consolidation, splitting and merging free
 * space) grow with the fragmentation a large compile leaves behind; the pool
 * does constant work per block and packs nodes densely.
 *
 * A block's pool word holds its class (size in 16-byte units) and its offset
 * in the chunk, so any thread can give it back. A chunk counts the blocks
 * that are out of the shared depot (in use or on some thread's list); the
 * depot returns a chunk to the C heap once all of its blocks are back, beyond
 * a few spares. */
constexpr size_t kGrain = 16;
constexpr size_t kMaxPooled = 512; /* whole block, header included */
constexpr unsigned kClasses = kMaxPooled / kGrain + 1;
constexpr size_t kChunkBytes = 64 * 1024;
constexpr unsigned kSpareChunks = 4;
constexpr size_t kThreadCacheBytes = 16 * 1024; /* per class and thread */

struct chunk {
  chunk *prev, *next; /* among the class's chunks that have free blocks */
  ralloc_block_header *free;
  char *bump, *end; /* blocks never handed out yet */
  uint32_t out;     /* blocks not in the depot */
  uint32_t cls;
  bool listed;
};
constexpr size_t kChunkHeader = (sizeof(chunk) + 63) & ~size_t{63};
static_assert(kChunkBytes / kGrain < (1u << 24), "offset fits the pool word");

unsigned pool_class(size_t total) {
  if (!RALLOC_POOL || total > kMaxPooled)
    return 0;
  return static_cast<unsigned>((total + kGrain - 1) / kGrain);
}

size_t class_bytes(unsigned cls) { return size_t{cls} * kGrain; }

struct cache_limits {
  uint32_t of[kClasses];
  constexpr cache_limits() : of() {
    for (unsigned cls = 1; cls < kClasses; cls++) {
      const size_t n = kThreadCacheBytes / (size_t{cls} * kGrain);
      of[cls] = static_cast<uint32_t>(n < 16 ? 16 : n);
    }
  }
};
constexpr cache_limits kCacheLimit;

struct depot {
  std::mutex lock;
  chunk *room[kClasses] = {};
  chunk *spare = nullptr; /* empty chunks kept for reuse, linked by next */
  unsigned spares = 0;
};
/* Constant-initialized: blocks may be allocated before dynamic initializers run. */
constinit depot g_depot;

void list_add(chunk *c) {
  c->prev = nullptr;
  c->next = g_depot.room[c->cls];
  if (c->next)
    c->next->prev = c;
  g_depot.room[c->cls] = c;
  c->listed = true;
}

void list_remove(chunk *c) {
  if (c->prev)
    c->prev->next = c->next;
  else
    g_depot.room[c->cls] = c->next;
  if (c->next)
    c->next->prev = c->prev;
  c->listed = false;
}

/* The depot's functions run under g_depot.lock. */
chunk *depot_new_chunk(unsigned cls) {
  chunk *c = g_depot.spare;
  if (c) {
    g_depot.spare = c->next;
    g_depot.spares--;
  } else {
    c = static_cast<chunk *>(malloc(kChunkBytes));
    if (!c)
      return nullptr;
  }
  c->free = nullptr;
  c->bump = reinterpret_cast<char *>(c) + kChunkHeader;
  c->end = reinterpret_cast<char *>(c) + kChunkBytes;
  c->out = 0;
  c->cls = cls;
  list_add(c);
  return c;
}

ralloc_block_header *depot_take(unsigned cls) {
  chunk *c = g_depot.room[cls];
  if (!c && !(c = depot_new_chunk(cls)))
    return nullptr;
  ralloc_block_header *b = c->free;
  if (b) {
    c->free = b->next;
  } else {
    b = reinterpret_cast<ralloc_block_header *>(c->bump);
    c->bump += class_bytes(cls);
    const size_t offset = static_cast<size_t>(reinterpret_cast<char *>(b) - reinterpret_cast<char *>(c));
    b->pool = cls | static_cast<uint32_t>(offset / kGrain) << 8;
  }
  c->out++;
  if (!c->free && c->bump + class_bytes(cls) > c->end)
    list_remove(c);
  return b;
}

void depot_put(ralloc_block_header *b) {
  chunk *c = reinterpret_cast<chunk *>(reinterpret_cast<char *>(b) - size_t{b->pool >> 8} * kGrain);
  b->next = c->free;
  c->free = b;
  if (!c->listed)
    list_add(c);
  if (--c->out)
    return;
  list_remove(c);
  if (g_depot.spares < kSpareChunks) {
    c->next = g_depot.spare;
    g_depot.spare = c;
    g_depot.spares++;
  } else {
    free(c);
  }
}

/* Each thread keeps freed blocks per class, up to a bound, and trades them
 * with the depot in batches. */
struct thread_cache {
  ralloc_block_header *head[kClasses] = {};
  uint32_t count[kClasses] = {};
  int state = 0; /* 0: not used yet, 1: in use, 2: the thread is exiting */
};
constinit thread_local thread_cache t_cache;

void cache_flush(thread_cache *tc, unsigned cls, uint32_t keep) {
  std::lock_guard<std::mutex> hold(g_depot.lock);
  while (tc->count[cls] > keep) {
    ralloc_block_header *b = tc->head[cls];
    tc->head[cls] = b->next;
    tc->count[cls]--;
    depot_put(b);
  }
}

struct cache_guard {
  ~cache_guard() {
    for (unsigned cls = 0; cls < kClasses; cls++)
      if (t_cache.count[cls])
        cache_flush(&t_cache, cls, 0);
    t_cache.state = 2;
  }
};

/* Null once the thread is past its exit handlers: the depot directly then. */
thread_cache *local_cache() {
  thread_cache *tc = &t_cache;
  if (tc->state == 1)
    return tc;
  if (tc->state == 2)
    return nullptr;
  static thread_local cache_guard guard;
  (void)guard;
  tc->state = 1;
  return tc;
}

ralloc_block_header *pool_alloc(unsigned cls) {
  thread_cache *tc = local_cache();
  if (!tc) {
    std::lock_guard<std::mutex> hold(g_depot.lock);
    return depot_take(cls);
  }
  if (!tc->head[cls]) {
    const uint32_t batch = kCacheLimit.of[cls] / 2;
    std::lock_guard<std::mutex> hold(g_depot.lock);
    for (uint32_t i = 0; i < batch; i++) {
      ralloc_block_header *b = depot_take(cls);
      if (!b)
        break;
      b->next = tc->head[cls];
      tc->head[cls] = b;
      tc->count[cls]++;
    }
    if (!tc->head[cls])
      return nullptr;
  }
  ralloc_block_header *b = tc->head[cls];
  tc->head[cls] = b->next;
  tc->count[cls]--;
  return b;
}

/* tc: the calling thread's cache, or null to go to the depot directly. */
void pool_free(thread_cache *tc, ralloc_block_header *b) {
  b->canary = 0;
  if (!tc) {
    std::lock_guard<std::mutex> hold(g_depot.lock);
    depot_put(b);
    return;
  }
  const unsigned cls = b->pool & 0xFF;
  b->next = tc->head[cls];
  tc->head[cls] = b;
  const uint32_t limit = kCacheLimit.of[cls];
  if (++tc->count[cls] > limit)
    cache_flush(tc, cls, limit / 2);
}

/* A zeroed block of header_size + size bytes, from the pool or the heap. */
ralloc_block_header *new_block(size_t total) {
  const unsigned cls = pool_class(total);
  if (!cls)
    return static_cast<ralloc_block_header *>(calloc(1, total));
  ralloc_block_header *b = pool_alloc(cls);
  if (!b)
    return nullptr;
  const uint32_t pool = b->pool;
  memset(b, 0, total);
  b->pool = pool;
  return b;
}

void release_block(thread_cache *tc, ralloc_block_header *info) {
  if (info->pool)
    pool_free(tc, info);
  else
    free(info);
}

void *user_ptr(ralloc_block_header *info) { return reinterpret_cast<char *>(info) + header_size; }

void link_first_child(ralloc_block_header *parent, ralloc_block_header *info) {
  info->parent = parent;
  info->next = parent->child;
  parent->child = info;
  if (info->next)
    info->next->prev = info;
}

void unlink_block(ralloc_block_header *info) {
  if (info->parent && info->parent->child == info)
    info->parent->child = info->next;
  if (info->prev)
    info->prev->next = info->next;
  if (info->next)
    info->next->prev = info->prev;
  info->parent = nullptr;
  info->prev = nullptr;
  info->next = nullptr;
}

/* Post-order walk without recursion, so that very deep trees (long chains of
 * nested contexts) cannot exhaust the stack. Children go newest first, each
 * with all its descendants before the next sibling; a block's destructor
 * runs after all of its descendants are gone. */
void ralloc_free_subtree(ralloc_block_header *top) {
  thread_cache *tc = RALLOC_POOL ? local_cache() : nullptr;
  ralloc_block_header *cur = top;
  for (;;) {
    if (ralloc_block_header *child = cur->child) {
      cur->child = child->next;
      cur = child;
      continue;
    }
    ralloc_block_header *parent = cur->parent;
    if (cur->destructor)
      cur->destructor(user_ptr(cur));
    const bool done = cur == top;
    release_block(tc, cur);
    if (done)
      return;
    cur = parent;
  }
}

bool array_size(size_t elem_size, uint32_t count, size_t *total) {
  if (SIZE_MAX / elem_size < count)
    return false;
  *total = elem_size * count;
  return true;
}

size_t printf_length(const char *fmt, va_list args) {
  char scratch;
  va_list copy;
  va_copy(copy, args);
  const int n = vsnprintf(&scratch, 1, fmt, copy);
  va_end(copy);
  assert(n >= 0);
  return static_cast<size_t>(n);
}

bool cat(char **dest, const char *str, size_t n) {
  assert(dest != nullptr && *dest != nullptr);
  const size_t len = strlen(*dest);
  char *both = static_cast<char *>(ralloc_resize_block(*dest, len + n + 1));
  if (!both)
    return false;
  memcpy(both + len, str, n);
  both[len + n] = '\0';
  *dest = both;
  return true;
}

void *process_context;

}  // namespace

ralloc_block_header *get_header(const void *ptr) {
  auto *info =
      reinterpret_cast<ralloc_block_header *>(const_cast<char *>(static_cast<const char *>(ptr)) - header_size);
  assert(info->canary == RALLOC_CANARY);
  return info;
}

void *ralloc_alloc(const void *ctx, size_t size) {
  if (size > SIZE_MAX - header_size)
    return nullptr;
  ralloc_block_header *info = new_block(header_size + size);
  if (!info)
    return nullptr;
  if (ctx)
    link_first_child(get_header(ctx), info);
  info->canary = RALLOC_CANARY;
  return user_ptr(info);
}

/* Every block starts zeroed. */
void *ralloc_alloc_zeroed(const void *ctx, size_t size) { return ralloc_alloc(ctx, size); }

void *ralloc_new_context(const void *ctx) { return ralloc_alloc(ctx, 0); }

void *ralloc_alloc_array(const void *ctx, size_t elem_size, uint32_t count) {
  size_t total;
  if (!array_size(elem_size, count, &total))
    return nullptr;
  return ralloc_alloc(ctx, total);
}

void *ralloc_alloc_array_zeroed(const void *ctx, size_t elem_size, uint32_t count) {
  size_t total;
  if (!array_size(elem_size, count, &total))
    return nullptr;
  return ralloc_alloc_zeroed(ctx, total);
}

void *ralloc_resize_block(void *ptr, size_t size) {
  ralloc_block_header *old_info = get_header(ptr);
  if (size > SIZE_MAX - header_size)
    return nullptr;
  /* Compare as integers: the old pointer is dead once realloc moved it. */
  const uintptr_t old_addr = reinterpret_cast<uintptr_t>(old_info);
  const size_t total = header_size + size;
  ralloc_block_header *info;
  if (old_info->pool) {
    const size_t room = class_bytes(old_info->pool & 0xFF);
    if (total <= room)
      return ptr;
    const unsigned cls = pool_class(total);
    info = cls ? pool_alloc(cls) : static_cast<ralloc_block_header *>(malloc(total));
    if (!info)
      return nullptr;
    const uint32_t pool = cls ? info->pool : 0;
    memcpy(info, old_info, room);
    info->pool = pool;
    pool_free(local_cache(), old_info);
  } else {
    info = static_cast<ralloc_block_header *>(realloc(old_info, total));
    if (!info)
      return nullptr;
  }

  if (reinterpret_cast<uintptr_t>(info) != old_addr && info->parent) {
    if (reinterpret_cast<uintptr_t>(info->parent->child) == old_addr)
      info->parent->child = info;
    if (info->prev)
      info->prev->next = info;
    if (info->next)
      info->next->prev = info;
  }
  for (ralloc_block_header *child = info->child; child; child = child->next)
    child->parent = info;
  return user_ptr(info);
}

void *reralloc_size(const void *ctx, void *ptr, size_t size) {
  if (!ptr)
    return ralloc_alloc(ctx, size);
  assert(ralloc_parent(ptr) == ctx);
  return ralloc_resize_block(ptr, size);
}

void *ralloc_resize_array(const void *ctx, void *ptr, size_t elem_size, uint32_t count) {
  size_t total;
  if (!array_size(elem_size, count, &total))
    return nullptr;
  return reralloc_size(ctx, ptr, total);
}

void ralloc_release(void *ptr) {
  if (!ptr)
    return;
  ralloc_block_header *info = get_header(ptr);
  unlink_block(info);
  ralloc_free_subtree(info);
}

void ralloc_reparent(const void *new_ctx, void *ptr) {
  if (!ptr)
    return;
  ralloc_block_header *info = get_header(ptr);
  ralloc_block_header *parent = new_ctx ? get_header(new_ctx) : nullptr;
  unlink_block(info);
  if (parent)
    link_first_child(parent, info);
}

void *ralloc_parent(const void *ptr) {
  if (!ptr)
    return nullptr;
  ralloc_block_header *info = get_header(ptr);
  return info->parent ? user_ptr(info->parent) : nullptr;
}

void ralloc_attach_destructor(const void *ptr, ralloc_destructor_fn destructor) {
  get_header(ptr)->destructor = destructor;
}

void *ralloc_process_context(void) {
  if (!process_context) {
    process_context = ralloc_new_context(nullptr);
    atexit(ralloc_free_process_context);
  }
  return process_context;
}

void ralloc_free_process_context(void) {
  ralloc_release(process_context);
  process_context = nullptr;
}

char *ralloc_copy_string(const void *ctx, const char *str) {
  if (!str)
    return nullptr;
  return ralloc_copy_string_n(ctx, str, SIZE_MAX);
}

char *ralloc_copy_string_n(const void *ctx, const char *str, size_t max) {
  if (!str)
    return nullptr;
  const size_t n = strnlen(str, max);
  char *copy = static_cast<char *>(ralloc_alloc(ctx, n + 1));
  if (!copy)
    return nullptr;
  memcpy(copy, str, n);
  copy[n] = '\0';
  return copy;
}

char *ralloc_vformat(const void *ctx, const char *fmt, va_list args) {
  const size_t len = printf_length(fmt, args);
  char *str = static_cast<char *>(ralloc_alloc(ctx, len + 1));
  if (str)
    vsnprintf(str, len + 1, fmt, args);
  return str;
}

char *ralloc_format(const void *ctx, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char *str = ralloc_vformat(ctx, fmt, args);
  va_end(args);
  return str;
}

bool ralloc_append(char **dest, const char *str) { return cat(dest, str, strlen(str)); }

bool ralloc_append_n(char **dest, const char *str, size_t n) { return cat(dest, str, strnlen(str, n)); }

bool ralloc_vasprintf_append(char **dest, const char *fmt, va_list args) {
  assert(dest != nullptr);
  if (!*dest) {
    *dest = ralloc_vformat(nullptr, fmt, args);
    return *dest != nullptr;
  }
  const size_t len = strlen(*dest);
  const size_t more = printf_length(fmt, args);
  char *both = static_cast<char *>(ralloc_resize_block(*dest, len + more + 1));
  if (!both)
    return false;
  vsnprintf(both + len, more + 1, fmt, args);
  *dest = both;
  return true;
}

bool ralloc_format_append(char **dest, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const bool ok = ralloc_vasprintf_append(dest, fmt, args);
  va_end(args);
  return ok;
}

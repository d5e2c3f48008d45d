/*
 * Allocates memory blocks that own one another in a tree, so that releasing one block also frees
 * all its descendants. A header in front of the memory handed out holds the links: a parent, a
 * first child and doubly linked siblings. Allocation, resizing and reparenting keep these links
 * right, and the array and string helpers are built on those calls. One lazily made root block
 * serves the whole process until exit.
 */
#include "glsl/ralloc.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr size_t header_size = sizeof(ralloc_block_header);

void *user_ptr(ralloc_block_header *info) { return reinterpret_cast<char *>(info) + header_size; }

// Expects info->prev to be null already, as it is in a zeroed new header or after unlink_block.
void link_first_child(ralloc_block_header *parent, ralloc_block_header *info) {
  info->parent = parent;
  info->next = parent->child;
  parent->child = info;
  if (info->next)
    info->next->prev = info;
}

// The links to children stay, so a block moves with its whole subtree. Clearing prev matters to
// link_first_child, which doesn't set it.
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
  ralloc_block_header *cur = top;
  for (;;) {
    if (ralloc_block_header *child = cur->child) {
      // Taking the child off the list before descending leaves only unfinished children there, so
      // the climb back needs no other record. With A holding C then B, the order freed is C, B, A.
      cur->child = child->next;
      cur = child;
      continue;
    }
    // The parent and the comparison with top are both taken before free, which destroys the
    // header.
    ralloc_block_header *parent = cur->parent;
    if (cur->destructor)
      cur->destructor(user_ptr(cur));
    const bool done = cur == top;
    free(cur);
    if (done)
      return;
    cur = parent;
  }
}

bool array_size(size_t elem_size, uint32_t count, size_t *total) {
  // Dividing avoids the overflow it tests for: with a 32-bit size_t and 8-byte elements, 536870911
  // elements pass and one more fails. elem_size must not be zero, and total is left unset on
  // failure.
  if (SIZE_MAX / elem_size < count)
    return false;
  *total = elem_size * count;
  return true;
}

size_t printf_length(const char *fmt, va_list args) {
  char scratch;
  va_list copy;
  va_copy(copy, args);
  // With room for one byte only the terminator is written, yet the full length is returned.
  // Working on a copy keeps args fresh for the caller's own formatting pass.
  const int n = vsnprintf(&scratch, 1, fmt, copy);
  va_end(copy);
  assert(n >= 0);
  return static_cast<size_t>(n);
}

bool cat(char **dest, const char *str, size_t n) {
  assert(dest != nullptr && *dest != nullptr);
  const size_t len = strlen(*dest);
  // Appending 3 bytes to "ab" asks for 6, the last for the terminator. On failure *dest still
  // points to the old, unchanged string.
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
  // Zeroing gives the header null links and no destructor, so only the canary and, with a context,
  // the links need setting.
  auto *info = static_cast<ralloc_block_header *>(calloc(1, header_size + size));
  if (!info)
    return nullptr;
  if (ctx)
    link_first_child(get_header(ctx), info);
  info->canary = RALLOC_CANARY;
  return user_ptr(info);
}

void *ralloc_alloc_zeroed(const void *ctx, size_t size) {
  void *ptr = ralloc_alloc(ctx, size);
  if (ptr)
    memset(ptr, 0, size);
  return ptr;
}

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
  auto *info = static_cast<ralloc_block_header *>(realloc(old_info, header_size + size));
  // A failed realloc leaves the old block intact and still linked.
  if (!info)
    return nullptr;

  // The header's own links were copied along, but the neighbours still hold the old address. A
  // block without a parent has no siblings, so nothing points at it from above or beside.
  if (reinterpret_cast<uintptr_t>(info) != old_addr && info->parent) {
    if (reinterpret_cast<uintptr_t>(info->parent->child) == old_addr)
      info->parent->child = info;
    if (info->prev)
      info->prev->next = info;
    if (info->next)
      info->next->prev = info;
  }
  // Each child stores its parent's address, so resizing a block takes time in proportion to its
  // direct children.
  for (ralloc_block_header *child = info->child; child; child = child->next)
    child->parent = info;
  return user_ptr(info);
}

void *reralloc_size(const void *ctx, void *ptr, size_t size) {
  if (!ptr)
    return ralloc_alloc(ctx, size);
  // An existing block keeps its place in the tree; ctx only has to match its present parent.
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
  // Must come first: the walk frees top without taking it off its parent's list, which would keep
  // a dangling pointer.
  unlink_block(info);
  ralloc_free_subtree(info);
}

// A null new_ctx turns the block into a root. new_ctx must be neither the block itself nor one of
// its descendants, or the links would form a cycle.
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
    // Registered at each creation. If the context was freed early and made again, the handler runs
    // twice, and the later run finds null and does nothing.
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
  // Reads at most max bytes, so str needs a terminator only when it is shorter than that.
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
  // A null *dest starts a new string with no parent, which the caller must release or reparent.
  // The plain appends instead require an existing string.
  if (!*dest) {
    *dest = ralloc_vformat(nullptr, fmt, args);
    return *dest != nullptr;
  }
  const size_t len = strlen(*dest);
  const size_t more = printf_length(fmt, args);
  char *both = static_cast<char *>(ralloc_resize_block(*dest, len + more + 1));
  if (!both)
    return false;
  // Writes over the old terminator: with len 2 and more 3, bytes 2 to 5 are filled, the last with
  // the new terminator.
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

/* Hierarchical allocator used by every compiler in the driver.
 *
 * Every allocation is a block that may hang under a parent block; releasing a
 * block releases its whole subtree, running the destructors attached to the
 * blocks in it (descendants first). Any block can serve as a context.
 * Usable from C and C++. */
#ifndef VORN_UTIL_RALLOC_H
#define VORN_UTIL_RALLOC_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RALLOC_CANARY 0x5A1106u

typedef void (*ralloc_destructor_fn)(void *ptr);

/* Lies directly in front of the user area of every block. */
struct ralloc_block_header {
  uint32_t canary;
  uint32_t pool; /* where the allocator took the block from; 0: the C heap */
  struct ralloc_block_header *parent;
  struct ralloc_block_header *child; /* newest child first */
  struct ralloc_block_header *prev;
  struct ralloc_block_header *next;
  ralloc_destructor_fn destructor;
};

/* The header of a block; asserts that ptr really is a ralloc block. */
struct ralloc_block_header *get_header(const void *ptr);

void *ralloc_alloc(const void *ctx, size_t size);
void *ralloc_alloc_zeroed(const void *ctx, size_t size);
void *ralloc_new_context(const void *ctx);
void *ralloc_alloc_array(const void *ctx, size_t elem_size, uint32_t count);
void *ralloc_alloc_array_zeroed(const void *ctx, size_t elem_size, uint32_t count);

void *ralloc_resize_block(void *ptr, size_t size);
void *reralloc_size(const void *ctx, void *ptr, size_t size);
void *ralloc_resize_array(const void *ctx, void *ptr, size_t elem_size, uint32_t count);

void ralloc_release(void *ptr);
void ralloc_reparent(const void *new_ctx, void *ptr);
void *ralloc_parent(const void *ptr);
void ralloc_attach_destructor(const void *ptr, ralloc_destructor_fn destructor);

/* Root context that lives until process exit; the GLSL types live in it. */
void *ralloc_process_context(void);
void ralloc_free_process_context(void);

char *ralloc_copy_string(const void *ctx, const char *str);
char *ralloc_copy_string_n(const void *ctx, const char *str, size_t max);
char *ralloc_vformat(const void *ctx, const char *fmt, va_list args);
char *ralloc_format(const void *ctx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* Appends to a string block in place; *dest may move. False (and *dest
 * unchanged) when memory runs out. */
bool ralloc_append(char **dest, const char *str);
bool ralloc_append_n(char **dest, const char *str, size_t n);
bool ralloc_vasprintf_append(char **dest, const char *fmt, va_list args);
bool ralloc_format_append(char **dest, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}

static_assert(sizeof(ralloc_block_header) == 48, "ralloc header layout");
#endif

#endif

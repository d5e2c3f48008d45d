// Least stand-ins for services of the context core that the matrix module
// needs before the core lands; the core's own versions replace them.
#ifndef VORN_MAIN_STANDINS_H
#define VORN_MAIN_STANDINS_H

#include <cstddef>

struct gl_context;

void *_vorn_alloc_aligned(size_t bytes, size_t alignment);
void _vorn_free_block(void *block);
void _vorn_debug_log(gl_context *ctx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#endif

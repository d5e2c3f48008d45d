// Per-context cache of generated programs, keyed by the bytes of the state
// key each was generated from.
#ifndef VORN_PROGRAM_PROG_CACHE_H
#define VORN_PROGRAM_PROG_CACHE_H

#include <cstdint>

struct gl_context;
struct gl_program;
struct prog_cache_item;

struct prog_state_cache {
  prog_cache_item **items;  // size bucket heads
  prog_cache_item *last;    // latest successful look-up
  uint32_t size;
  uint32_t n_items;
};

prog_state_cache *_vorn_create_program_cache();
void _vorn_destroy_program_cache(gl_context *ctx, prog_state_cache *cache);
void _vorn_empty_program_cache(gl_context *ctx, prog_state_cache *cache);
gl_program *_vorn_program_cache_lookup(prog_state_cache *cache, const void *key, uint32_t length);
// The cache takes over the caller's reference to program. False when the
// item cannot be allocated: the reference then stays with the caller.
bool _vorn_program_cache_store(gl_context *ctx, prog_state_cache *cache, const void *key, uint32_t length,
                               gl_program *program);

#endif

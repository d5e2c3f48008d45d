// The context's command batch: one GEM buffer object mapped through the
// GTT. Commands grow up from the start, the backend's indirect state grows
// down from the end, and the batch is submitted when they would meet, when
// the generation 6 ring changes, and when the driver flushes.
#ifndef VORN_DRI_INTEL_INTEL_BATCHBUFFER_H
#define VORN_DRI_INTEL_INTEL_BATCHBUFFER_H

#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <intel_bufmgr.h>

#include "dri/intel/intel_report_places.h"
#include "dri/intel/intel_reg.h"

struct intel_context_record;

struct intel_batch {
  intel_context_record *intel;
  drm_intel_bo *bo;
  uint8_t *map;  // null while unmapped
  uint8_t *ptr;  // next word; null between submission and reset
  uint32_t size;
  uint32_t state_offset;    // indirect state lives at and above this offset
  uint8_t is_blit;          // the commands since the reset are for the blit ring
  uint32_t reserved_space;  // kept free for the closing commands
  uint8_t *group_end;       // where the open command group must end; null outside a group
  // Generation 6: the object the render flush's post-sync write goes to;
  // made at the first such flush.
  drm_intel_bo *workaround_bo;
};

// Room always kept for MI_NOOP + MI_BATCH_BUFFER_END (and, when every batch
// ends with a cache flush, for that flush too).
constexpr uint32_t BATCH_RESERVED = 16;
constexpr uint32_t BATCH_CACHE_FLUSH_MAX = 32;

// What a reset keeps free: the closing words, and the cache flush when the
// context ends every batch with one.
uint32_t intel_batch_reserved_space(const intel_batch *batch);

intel_batch *intel_batch_create(intel_context_record *intel);
void intel_batch_reset(intel_batch *batch);
void intel_batch_free(intel_batch *batch);

inline uint32_t intel_batch_used(const intel_batch *batch) {
  return batch->ptr ? static_cast<uint32_t>(batch->ptr - batch->map) : 0;
}
inline int64_t intel_batch_space(const intel_batch *batch) {
  return int64_t{batch->state_offset} - batch->reserved_space - intel_batch_used(batch);
}

// Makes room for `bytes` on the render ring (blit false) or the blit ring,
// submitting first when needed.
void intel_batch_require_space(intel_batch *batch, uint32_t bytes, bool blit);
// Whether the batch has an object to submit; one that lost it tries for a
// new one while nothing is in it.
bool intel_batch_has_object(intel_batch *batch);
void intel_batch_copy_data(intel_batch *batch, const void *data, uint32_t bytes, bool blit);
// A relocation at the write pointer to `target` + `delta`, and its word.
bool intel_batch_emit_reloc(intel_batch *batch, drm_intel_bo *target, uint32_t read_domains, uint32_t write_domain,
                            uint32_t delta);
// The same with a fence register for the target (tiled blits).
bool intel_batch_emit_reloc_fenced(intel_batch *batch, drm_intel_bo *target, uint32_t read_domains,
                                   uint32_t write_domain, uint32_t delta);
void intel_batch_emit_cache_flush(intel_batch *batch);
// Submits the batch; `file` and `line` name the caller in the debug line.
void intel_batch_flush_at(intel_batch *batch, const char *file, int line);
inline void intel_batch_flush_at(intel_batch *batch, const intel_report_place &place) {
  intel_batch_flush_at(batch, place.file, place.line);
}

// Command groups: begin with the group's word count, emit exactly that
// many words, then advance. Only the group start checks the space, so a
// group that wrote more than it promised could run into the indirect state
// or the closing words; builds with assertions check every group.
inline void intel_batch_begin(intel_batch *batch, uint32_t words, bool blit) {
  assert(!batch->group_end && "a command group began inside another");
  intel_batch_require_space(batch, words * 4, blit);
  batch->group_end = batch->ptr + size_t{words} * 4;
}
inline void intel_batch_emit(intel_batch *batch, uint32_t word) {
  assert(batch->group_end && batch->ptr < batch->group_end && "a word outside its command group");
  std::memcpy(batch->ptr, &word, 4);  // write-combined GTT memory
  batch->ptr += 4;
}
// Words of the open group copied in one piece (inline data of a command).
inline void intel_batch_emit_words(intel_batch *batch, const void *words, uint32_t count) {
  assert(batch->group_end && batch->ptr + size_t{count} * 4 <= batch->group_end && "words outside their group");
  std::memcpy(batch->ptr, words, size_t{count} * 4);
  batch->ptr += size_t{count} * 4;
}
inline void intel_batch_advance(intel_batch *batch) {
  assert(batch->ptr == batch->group_end && "a command group wrote fewer words than it promised");
  batch->group_end = nullptr;
}
// A whole group at once.
inline void intel_batch_emit_group(intel_batch *batch, std::initializer_list<uint32_t> words, bool blit) {
  intel_batch_begin(batch, static_cast<uint32_t>(words.size()), blit);
  for (uint32_t w : words)
    intel_batch_emit(batch, w);
  intel_batch_advance(batch);
}

// A whole packet at once; one that must lie within a cache line gets
// MI_NOOPs before it when it would cross one (room for the padding is made
// first, so a submission cannot come between).
template <class P>
inline void intel_batch_emit_packet(intel_batch *batch, std::initializer_list<uint32_t> words, bool blit) {
  const uint32_t bytes = static_cast<uint32_t>(words.size()) * 4;
  uint32_t pad = 0;
  if constexpr (intel_in_one_cache_line<P>) {
    static_assert(P::most * 4 <= INTEL_CACHE_LINE, "a packet longer than a cache line");
    intel_batch_require_space(batch, bytes + INTEL_CACHE_LINE - 4, blit);
    const uint32_t in_line = intel_batch_used(batch) % INTEL_CACHE_LINE;
    pad = in_line + bytes > INTEL_CACHE_LINE ? (INTEL_CACHE_LINE - in_line) / 4 : 0;
  }
  intel_batch_begin(batch, pad + bytes / 4, blit);
  for (uint32_t i = 0; i < pad; i++)
    intel_batch_emit(batch, MI_NOOP);
  for (uint32_t w : words)
    intel_batch_emit(batch, w);
  intel_batch_advance(batch);
}

#endif

// State written into the batch itself: indirect state at the top of the
// batch bo, and fixed commands that are only written when they change.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "dri/intel/intel_reg.h"
#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"

// Where an allocation of `size` would start, or -1 when it would meet the
// commands (or the reserved tail after them).
static int64_t indirect_offset(const intel_batch *batch, uint32_t size, uint32_t alignment) {
  if (batch->state_offset < size)
    return -1;
  const uint32_t offset = (batch->state_offset - size) & ~(alignment - 1);
  if (int64_t{offset} < int64_t{intel_batch_used(batch)} + batch->reserved_space)
    return -1;
  return offset;
}

void *brw_alloc_indirect_state(brw_context_record *brw, uint32_t size, uint32_t alignment, drm_intel_bo **bo_ref,
                               uint32_t *out_offset) {
  assert(alignment && (alignment & (alignment - 1)) == 0);
  intel_batch *batch = brw->intel.batch;
  int64_t offset = indirect_offset(batch, size, alignment);
  if (offset < 0) {
    intel_batch_flush_at(batch, kFlushStateSpace);
    offset = indirect_offset(batch, size, alignment);
    // More than a whole empty batch holds cannot be given.
    if (offset < 0)
      return nullptr;
  }
  batch->state_offset = static_cast<uint32_t>(offset);
  if (*bo_ref != batch->bo) {
    drm_intel_bo_unreference(*bo_ref);
    drm_intel_bo_reference(batch->bo);
    *bo_ref = batch->bo;
  }
  *out_offset = static_cast<uint32_t>(offset);
  return batch->map + offset;
}

static uint32_t opcode_half(const void *dwords) {
  uint32_t first;
  std::memcpy(&first, dwords, 4);
  return gen4_opcode(first);
}

bool brw_emit_if_changed(brw_context_record *brw, const void *data, uint32_t size) {
  assert(size >= 4 && size % 4 == 0);
  const uint32_t opcode = opcode_half(data);
  brw_emitted_command *node = brw->emitted_commands;
  while (node && opcode_half(node->dwords) != opcode)
    node = node->next;
  if (node && node->size == size && std::memcmp(node->dwords, data, size) == 0)
    return false;
  // Without memory for the copy the command is written all the same; the
  // list keeps what it had, so the next one is written too.
  if (!node) {
    node = static_cast<brw_emitted_command *>(std::calloc(1, sizeof(brw_emitted_command)));
    auto *copy = node ? static_cast<uint32_t *>(std::malloc(size)) : nullptr;
    if (copy) {
      node->dwords = copy;
      node->next = brw->emitted_commands;
      brw->emitted_commands = node;
    } else {
      std::free(node);
      node = nullptr;
    }
  } else if (node->size != size) {
    auto *copy = static_cast<uint32_t *>(std::malloc(size));
    if (copy) {
      std::free(node->dwords);
      node->dwords = copy;
    } else {
      node = nullptr;
    }
  }
  if (node) {
    node->size = size;
    std::memcpy(node->dwords, data, size);
  }
  intel_batch_copy_data(brw->intel.batch, data, size, false);
  return true;
}

void brw_drop_emitted_commands(brw_context_record *brw) {
  for (brw_emitted_command *node = brw->emitted_commands, *next; node; node = next) {
    next = node->next;
    std::free(node->dwords);
    std::free(node);
  }
  brw->emitted_commands = nullptr;
}

void brw_free_emitted_commands(brw_context_record *brw) { brw_drop_emitted_commands(brw); }

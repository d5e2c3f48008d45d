// What the thread-program compilers share: the vertex result slots the SF,
// clip and GS programs read and the last steps of every compile.
#pragma once

#include <cstdint>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_eu.h"

// Vertex result slots of the VUE.
enum : unsigned {
  VERT_RESULT_HPOS = 0,
  VERT_RESULT_COL0 = 1,
  VERT_RESULT_COL1 = 2,
  VERT_RESULT_FOGC = 3,
  VERT_RESULT_TEX0 = 4,
  VERT_RESULT_TEX7 = 11,
  VERT_RESULT_PSIZ = 12,
  VERT_RESULT_BFC0 = 13,
  VERT_RESULT_BFC1 = 14,
  VERT_RESULT_EDGE = 15,
  // A GLSL clip vertex: in the VUE of generations 4 and 5 (after the
  // generic outputs) while user planes are on, for the clip thread.
  VERT_RESULT_CLIP_VERTEX = 32,
  // On generations 4 and 5, the slot into which the SF program writes a
  // point sprite's coordinate for a fragment program that reads it.
  VERT_RESULT_POINT_COORD = 33,
};
// The VUE slots, in the order the VUE holds them.
constexpr unsigned BRW_VUE_SLOTS = VERT_RESULT_POINT_COORD + 1;

// The fragment attribute the SF programs' set-up of a VUE slot delivers
// (the set-up numbers every slot the VUE holds), or -1: point size, back
// colours, edge flag and clip vertex reach no fragment input.
constexpr int brw_fragment_attribute_of_slot(unsigned slot) {
  if (slot < 12)
    return int(slot);
  if (slot >= 16 && slot < 32)
    return int(slot) - 2;
  return slot == VERT_RESULT_POINT_COORD ? 13 : -1;
}

constexpr bool brw_has_slot(uint64_t outputs, unsigned slot) { return (outputs >> slot & 1) != 0; }

// The GRF register count field: blocks of 16 registers, minus one.
constexpr uint32_t brw_grf_blocks(uint32_t grf_used) { return ((grf_used ? grf_used : 1) + 15) / 16 - 1; }

// The find/compile/upload steps every EU program shares (SF, clip, GS, VS
// and WM). Finishes the program, lists it under the INTEL_DEBUG flag (0 for
// none) as "name:", and uploads it with its key and program data under the
// cache id; the new buffer replaces *bo. Returns the cache's copy of the
// program data, or null when the upload failed: that is reported as
// GL_OUT_OF_MEMORY, leaves no program current (*bo null) and sends the draw
// to software.
const void *brw_upload_thread_program(brw_context_record *brw, brw_eu_program *p, uint32_t debug_flag, const char *name,
                                      uint32_t cache_id, const void *key, uint32_t key_size, const void *prog_data,
                                      uint32_t prog_data_size, drm_intel_bo **bo);

// Looks the key up under the cache id; on a hit the buffer replaces *bo,
// the program data is copied into prog_data (when not null) and the cache's
// copy is returned. Null on a miss.
const void *brw_find_thread_program(brw_context_record *brw, uint32_t cache_id, const void *key, uint32_t key_size,
                                    void *prog_data, uint32_t prog_data_size, drm_intel_bo **bo);

// Looks a unit state up under the cache id with its relocation targets, or
// uploads the dwords and emits one instruction-domain relocation per target
// (at reloc_offsets[i], delta the dword's low bits below the pointer).
drm_intel_bo *brw_cache_unit_state(brw_context_record *brw, uint32_t cache_id, const void *key, uint32_t key_size,
                                   drm_intel_bo *const *targets, const uint32_t *reloc_offsets,
                                   const uint32_t *pointer_shifts, uint32_t target_count, const uint32_t *dwords,
                                   uint32_t dword_count);

// The upload steps every thread-program compile and unit state share.
#include "dri/hx40/brw_thread_prog.h"

#include <cstdio>
#include <cstring>

#include "dri/hx40/brw_state.h"
#include "main/errors.h"

namespace {
// Moves compiled programs and unit state through the state cache. A program's user looks its key
// up with brw_find_thread_program and, after compiling on a miss, hands the result to
// brw_upload_thread_program; brw_cache_unit_state does both steps in one call. The program
// functions replace the caller's buffer pointer and release what it held.
constexpr uint32_t DOMAIN_INSTRUCTION = 0x10;
}

const void *brw_upload_thread_program(brw_context_record *brw, brw_eu_program *p, uint32_t debug_flag, const char *name,
                                      uint32_t cache_id, const void *key, uint32_t key_size, const void *prog_data,
                                      uint32_t prog_data_size, drm_intel_bo **bo) {
  uint32_t size = 0;
  const brw_eu_insn *code = brw_eu_finish_program(p, &size);
  if (INTEL_DEBUG & debug_flag) {
    std::fprintf(stderr, "%s:\n", name);
    for (uint32_t i = 0; i < p->insn_count; i++)
      brw_disasm_insn(stderr, &code[i], brw_eu_gen(p));
    std::fprintf(stderr, "\n");
  }
  // The old buffer goes before the upload, so a failure leaves *bo null and no stale program
  // behind.
  brw_release_bo(bo);
  void *cached = nullptr;
  *bo = brw_state_cache_upload(&brw->state_cache, cache_id, key, key_size, nullptr, 0, code, size, prog_data,
                               prog_data_size, &cached);
  if (!*bo) {
    char message[64];
    std::snprintf(message, sizeof message, "uploading the %s program", name);
    brw_upload_failed(brw, message);
    return nullptr;
  }
  return cached;
}

const void *brw_find_thread_program(brw_context_record *brw, uint32_t cache_id, const void *key, uint32_t key_size,
                                    void *prog_data, uint32_t prog_data_size, drm_intel_bo **bo) {
  void *aux = nullptr;
  drm_intel_bo *found = brw_state_cache_find(&brw->state_cache, cache_id, key, key_size, nullptr, 0, &aux);
  if (!found)
    return nullptr;
  // Released only on a hit; a miss leaves the caller's buffer as it was.
  brw_release_bo(bo);
  *bo = found;
  if (prog_data)
    std::memcpy(prog_data, aux, prog_data_size);
  return aux;
}

drm_intel_bo *brw_cache_unit_state(brw_context_record *brw, uint32_t cache_id, const void *key, uint32_t key_size,
                                   drm_intel_bo *const *targets, const uint32_t *reloc_offsets,
                                   const uint32_t *pointer_shifts, uint32_t target_count, const uint32_t *dwords,
                                   uint32_t dword_count) {
  // The targets take part in the lookup, so equal keys with different target buffers are separate
  // entries. A hit returns before the relocation loop.
  drm_intel_bo *bo = brw_state_cache_find(&brw->state_cache, cache_id, key, key_size, targets, target_count, nullptr);
  if (bo)
    return bo;
  bo = brw_state_cache_upload_simple(&brw->state_cache, cache_id, key, key_size, targets, target_count, dwords,
                                     dword_count * 4);
  if (!bo) {
    brw_upload_failed(brw, "uploading unit state");
    return nullptr;
  }
  for (uint32_t i = 0; i < target_count; i++) {
    if (!targets[i])
      continue;
    // Keeps the fields that share the dword with the pointer. With a shift of 6 the mask is 0x3f,
    // so a dword of 0x43 gives a delta of 3. The shift must stay below 32.
    const uint32_t low = dwords[reloc_offsets[i] / 4] & ((1u << pointer_shifts[i]) - 1);
    drm_intel_bo_emit_reloc(bo, reloc_offsets[i], targets[i], low, DOMAIN_INSTRUCTION, 0);
  }
  return bo;
}

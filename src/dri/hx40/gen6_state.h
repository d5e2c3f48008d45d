// What the generation 6 state atoms share: cached state blocks and the
// pointers to them in the commands.
#pragma once

#include <cstdint>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/intel/intel_batchbuffer.h"

constexpr uint32_t GEN6_DOMAIN_RENDER = 0x2;
constexpr uint32_t GEN6_DOMAIN_INSTRUCTION = 0x10;

// The block cached under the id and key, or the data uploaded as a new one;
// it replaces *slot. A failed upload is reported as GL_OUT_OF_MEMORY.
void gen6_cache_state(brw_context_record *brw, uint32_t cache_id, const void *key, uint32_t key_size, const void *data,
                      uint32_t data_size, drm_intel_bo **slot);

// Uploads the data as a new block, which replaces *slot. A failed upload is
// reported as GL_OUT_OF_MEMORY.
void gen6_upload_struct(brw_context_record *brw, uint32_t cache_id, const void *data, uint32_t size,
                        drm_intel_bo **slot);

// A pointer to the bo (instruction domain) plus the delta, or 0 without one.
void gen6_emit_pointer(intel_batch *batch, drm_intel_bo *bo, uint32_t delta);

// A stage's 3DSTATE_CONSTANT_* and unit command persist through a batch,
// each on its own: the packets of words (the constant command's 5, then the
// unit command's) whose words or bo differ from what the batch last
// received; they become the last.
enum : unsigned { GEN6_STAGE_CONSTANT = 1, GEN6_STAGE_UNIT = 2 };
template <size_t N, typename Last>
unsigned gen6_changed_stage_packets(const brw_context_record *brw, Last &last, const uint32_t (&words)[N],
                                    drm_intel_bo *constant_bo, drm_intel_bo *program_bo) {
  static_assert(sizeof(last.words) == sizeof(words) && N > 5);
  unsigned changed = GEN6_STAGE_CONSTANT | GEN6_STAGE_UNIT;
  if (!(brw->brw_dirty & BRW_NEW_BATCH) && last.valid) {
    if (last.constant_bo == constant_bo && std::memcmp(last.words, words, 5 * sizeof(uint32_t)) == 0)
      changed &= ~GEN6_STAGE_CONSTANT;
    if (last.program_bo == program_bo && std::memcmp(last.words + 5, words + 5, (N - 5) * sizeof(uint32_t)) == 0)
      changed &= ~GEN6_STAGE_UNIT;
  }
  last.valid = 1;
  last.constant_bo = constant_bo;
  last.program_bo = program_bo;
  std::memcpy(last.words, words, sizeof(words));
  return changed;
}

// Emits those of the packets: words[1] is the constant buffer's address in
// constant_bo (an empty command without one), words[6] the program pointer.
void gen6_emit_stage_packets(intel_batch *batch, const uint32_t *words, uint32_t count, drm_intel_bo *constant_bo,
                             drm_intel_bo *program_bo, unsigned packets);

// The value of a push parameter of the kind (integer kinds read the float
// as the program set it).
uint32_t gen6_convert_push_param(float value, uint32_t kind);

// The user clip planes the GL core has enabled.
uint32_t gen6_user_clip_plane_count(const gl_context *ctx);

// The generation 6 atoms' operations.
// clang-format off
#define GEN6_STATE_OPS(X)                 \
  X(gen6_upload_blend_state)              \
  X(gen6_upload_color_calc_state)         \
  X(gen6_upload_depth_stencil_state)      \
  X(gen6_prepare_cc_state_pointers)       \
  X(gen6_emit_cc_state_pointers)          \
  X(gen6_upload_sf_viewport)              \
  X(gen6_upload_clip_viewport)            \
  X(gen6_prepare_viewport_state_pointers) \
  X(gen6_emit_viewport_state_pointers)    \
  X(gen6_prepare_urb)                     \
  X(upload_urb)                           \
  X(gen6_prepare_wm_constants)            \
  X(gen6_prepare_sampler_state_pointers)  \
  X(gen6_emit_sampler_state_pointers)     \
  X(gen6_upload_scissor_state)            \
  X(gen6_prepare_scissor_state_pointers)  \
  X(gen6_emit_scissor_state_pointers)     \
  X(gen6_emit_vs_state)                   \
  X(gen6_emit_gs_state)                   \
  X(gen6_emit_clip_state)                 \
  X(gen6_emit_sf_state)                   \
  X(gen6_emit_wm_state)
// clang-format on
#define GEN6_STATE_OP_DECL(name) void name(brw_context_record *brw);
GEN6_STATE_OPS(GEN6_STATE_OP_DECL)
#undef GEN6_STATE_OP_DECL

// The SF attribute-swizzle entry of a fragment attribute: the VUE slot it
// reads, past the header, with the back-face colour select.
uint32_t gen6_sf_attribute_index(brw_context_record *brw, unsigned attribute, bool two_side);

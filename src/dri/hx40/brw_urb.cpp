// The URB split between the fixed-function units and the constant URB on
// generations 4 and 5, and the push constants uploaded into the constant
// URB for every draw.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_vs.h"
#include "dri/hx40/brw_wm.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_reg.h"
#include "main/errors.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// Divides the URB among the fixed-function units and fills the constant buffer whose contents go
// into its last region. calculate_curbe_offsets sizes the constant regions, brw_compute_urb_fence
// then fits every unit's entries into the capacity, and prepare_constant_buffer writes the values
// at those offsets. The dirty bits raised by the first two steps bring on the later ones, so their
// atoms must run in that order. Constant sizes are counted in rows of 16 floats, or 64 bytes.
constexpr uint32_t CURBE_MAX_ROWS = 32;
constexpr uint32_t CURBE_BO_SIZE = 4096;
constexpr uint32_t CURBE_ALIGN = 64;
constexpr uint32_t DOMAIN_INSTRUCTION = 0x10;

// The six planes of the view volume, ahead of the user planes.
constexpr float kFixedPlanes[6][4] = {
    {0, 0, -1, 1}, {0, 0, 1, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, 1},
};

intel_batch *batch_of(brw_context_record *brw) { return brw->intel.batch; }

// Regions laid out back to back from row 0 with the current counts; true
// when they fit.
bool place_regions(brw_urb_layout *u, uint32_t capacity) {
  u->vs_base = 0;
  // The GS and clip regions are sized with the VS entry size. With counts 32, 8, 10, 8, 4 and
  // entry sizes of 2 for VS and 1 for SF and CS, the bases are 0, 64, 80, 100 and 108, and the end
  // is 112.
  u->gs_base = u->nr_vs_entries * u->vs_entry_size;
  u->clip_base = u->gs_base + u->nr_gs_entries * u->vs_entry_size;
  u->sf_base = u->clip_base + u->nr_clip_entries * u->vs_entry_size;
  u->cs_base = u->sf_base + u->nr_sf_entries * u->sf_entry_size;
  return uint64_t{u->cs_base} + uint64_t{u->nr_cs_entries} * u->cs_entry_size <= capacity;
}

// The fragment program's push constants, converted by their kinds; a slot
// that names no value reads 0.
void fill_fragment_constants(brw_context_record *brw, float *slot, uint32_t rows) {
  const brw_wm_program_data *data = brw_wm_bound_program_data(brw);
  if (!data)
    return;
  // Bounded by the program's count, by the region at 16 words a row, and by BRW_WM_MAX_PUSH, so
  // writing stays inside the region.
  const uint32_t count = std::min({data->push_param_count, rows * 16, BRW_WM_MAX_PUSH});
  // Written as raw words because a converted parameter need not be a float.
  uint32_t *words = reinterpret_cast<uint32_t *>(slot);
  for (uint32_t i = 0; i < count; i++)
    words[i] = brw_convert_param(data->push_params[i], data->push_param_kinds[i]);
}

// The vertex program's pushed parameters at the vec4 slots of the constant
// map; a slot past the region (a map out of step with the program) is
// dropped.
void fill_vertex_constants(const brw_context_record *brw, float *slot, uint32_t rows) {
  const gl_program *vp = brw->intel.ctx.VertexProgram._Current;
  const prog_param_list *params = vp ? vp->Parameters : nullptr;
  if (!params || !brw->vs_constant_map)
    return;
  const uint32_t count = std::min(params->NumParameters, BRW_VS_MAX_PARAMS);
  for (uint32_t i = 0; i < count; i++) {
    const int entry = brw->vs_constant_map[i];
    // A negative entry marks a parameter without a pushed slot. A row holds four vec4 slots, so
    // two rows accept entries 0 to 7.
    if (entry < 0 || uint32_t(entry) >= rows * 4)
      continue;
    std::memcpy(slot + 4 * entry, params->ParameterValues[i], 4 * sizeof(float));
  }
}

void set_counts(brw_urb_layout *u, uint32_t vs, uint32_t gs, uint32_t clip, uint32_t sf, uint32_t cs) {
  u->nr_vs_entries = vs;
  u->nr_gs_entries = gs;
  u->nr_clip_entries = clip;
  u->nr_sf_entries = sf;
  u->nr_cs_entries = cs;
}

}  // namespace

unsigned brw_popcount_bits(uint64_t mask) { return unsigned(__builtin_popcountll(mask)); }

void calculate_curbe_offsets(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const uint32_t nr_fp = (brw->wm_push_param_count + 15) / 16;
  const uint32_t nr_vp = (brw->vs_const_floats + 15) / 16;
  const uint32_t planes = brw_popcount_bits(ctx->Transform.ClipPlanesEnabled);
  // The six fixed planes are uploaded along with the user planes, but only when a user plane is
  // on. One user plane makes 28 floats and takes 2 rows; six make 48 and take 3.
  const uint32_t nr_clip = planes ? ((6 + planes) * 4 + 15) / 16 : 0;
  const uint32_t total = nr_fp + nr_clip + nr_vp;
  brw_curbe_layout *c = &brw->curbe;
  // Program regions may be larger than needed, which spares a new layout when programs alternate.
  // The plane rows must match exactly.
  const bool fits = nr_fp <= c->fp_rows && nr_vp <= c->vp_rows && nr_clip == c->plane_rows;
  // Gives space back only when the need drops below a quarter of a layout of more than 16 rows:
  // from 20 rows, a need of 4 lays out again and a need of 5 does not.
  const bool oversized = total < c->total_rows / 4 && c->total_rows > 16;
  if (fits && !oversized)
    return;
  c->fp_base = 0;
  c->fp_rows = nr_fp;
  c->plane_base = nr_fp;
  c->plane_rows = nr_clip;
  c->vp_base = nr_fp + nr_clip;
  c->vp_rows = nr_vp;
  c->total_rows = total;
  // Selects brw_recalculate_urb_fence, which stands later in the list and takes its CS entry size
  // from total_rows.
  brw->brw_dirty |= BRW_NEW_CURBE_OFFSETS;
}

void brw_compute_urb_fence(brw_context_record *brw) {
  // Sizes are at least 1, which also keeps the entry size minus one in brw_upload_cs_urb_state
  // from wrapping.
  const uint32_t vs_size = std::max(brw->vs_vue_entry_size, 1u);
  const uint32_t sf_size = std::max(brw->sf_urb_entry_size, 1u);
  const uint32_t cs_size = std::max(brw->curbe.total_rows, 1u);
  brw_urb_layout *u = &brw->urb;
  const uint32_t capacity = brw->urb_capacity;
  const bool covers = u->vs_entry_size >= vs_size && u->sf_entry_size >= sf_size && u->cs_entry_size >= cs_size;
  // A split made with reduced counts is also redone when an entry size has shrunk, since larger
  // counts may fit again.
  const bool tight =
      !u->constrained || (u->vs_entry_size <= vs_size && u->sf_entry_size <= sf_size && u->cs_entry_size <= cs_size);
  if (covers && tight)
    return;

  u->vs_entry_size = vs_size;
  u->sf_entry_size = sf_size;
  u->cs_entry_size = cs_size;
  // The starting counts; generation 5 and G4x first try more entries and return to these when that
  // does not fit.
  set_counts(u, 32, 8, 10, 8, 4);
  u->constrained = false;

  bool done = false;
  if (brw->intel.gen == 5) {
    u->nr_vs_entries = 128;
    u->nr_sf_entries = 48;
    done = place_regions(u, capacity);
    if (!done) {
      u->constrained = true;
      u->nr_vs_entries = 32;
      u->nr_sf_entries = 8;
    }
  } else if (brw->intel.is_g4x) {
    u->nr_vs_entries = 64;
    done = place_regions(u, capacity);
    if (!done) {
      u->constrained = true;
      u->nr_vs_entries = 32;
    }
  }
  // Reached with done false either after a larger split failed or on plain generation 4, where the
  // starting counts are the first choice and do not mark the split constrained.
  if (!done && !place_regions(u, capacity)) {
    // The smallest split; if even this does not fit, the process exits.
    set_counts(u, 16, 4, 5, 1, 1);
    u->constrained = true;
    if (!place_regions(u, capacity)) {
      // No split of this URB serves the programs' entry sizes.
      std::fprintf(stderr, "couldn't calculate URB layout!\n");
      std::exit(1);
    }
    if (INTEL_DEBUG & (DEBUG_URB | DEBUG_FALLBACKS))
      std::fprintf(stderr, "URB CONSTRAINED\n");
  }
  if (INTEL_DEBUG & DEBUG_URB)
    std::fprintf(stderr, "URB fence: %d ..VS.. %d ..GS.. %d ..CLP.. %d ..SF.. %d ..CS.. %d\n", int(u->vs_base),
                 int(u->gs_base), int(u->clip_base), int(u->sf_base), int(u->cs_base), int(capacity));
  brw->brw_dirty |= BRW_NEW_URB_FENCE;
}

void brw_emit_urb_fence(brw_context_record *brw) {
  const brw_urb_layout *u = &brw->urb;
  using fence = PKT_URB_FENCE;
  // Every unit's region moves; each fence is the end of its unit's region.
  constexpr uint32_t realloc_all = intel_flag(fence::cs_realloc) | intel_flag(fence::vfe_realloc) |
                                   intel_flag(fence::sf_realloc) | intel_flag(fence::clip_realloc) |
                                   intel_flag(fence::gs_realloc) | intel_flag(fence::vs_realloc);
  // Each fence is the next unit's base. The last one is the whole capacity, so rows left over by
  // the split fall to the CS region.
  intel_batch_emit_packet<fence>(
      batch_of(brw),
      {intel_header<fence>() | realloc_all,
       intel_pack(fence::vs_fence, u->gs_base) | intel_pack(fence::gs_fence, u->clip_base) |
           intel_pack(fence::clip_fence, u->sf_base),
       intel_pack(fence::sf_fence, u->cs_base) | intel_pack(fence::cs_fence, brw->urb_capacity)},
      false);
}

void brw_upload_cs_urb_state(brw_context_record *brw) {
  assert(brw->urb.nr_cs_entries && "brw->urb.nr_cs_entries");
  using cs = PKT_CS_URB_STATE;
  // The size field holds the entry size minus one, while the count is stored as it is.
  const uint32_t words[2] = {intel_header<cs>(), intel_pack(cs::entry_size, brw->urb.cs_entry_size - 1) |
                                                     intel_pack(cs::entry_count, brw->urb.nr_cs_entries)};
  brw_emit_if_changed(brw, words, sizeof(words));
}

void prepare_constant_buffer(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const brw_curbe_layout *c = &brw->curbe;
  if (c->total_rows == 0) {
    // A size of 0 cannot equal a later upload's size, so the next constants are sent even if their
    // bytes are the same.
    brw->constant_last_size = 0;
    return;
  }
  float *buf = reinterpret_cast<float *>(brw->constant_staging);
  const uint32_t bufsz = c->total_rows * 64;
  // Padding and slots that the fill functions skip must read 0, and the comparison with the last
  // upload covers these bytes too.
  std::memset(buf, 0, bufsz);
  if (c->fp_rows)
    fill_fragment_constants(brw, buf + c->fp_base * 16, c->fp_rows);
  if (c->plane_rows) {
    float *slot = buf + c->plane_base * 16;
    std::memcpy(slot, kFixedPlanes, sizeof(kFixedPlanes));
    // Enabled user planes follow the fixed ones without gaps: with planes 0 and 3 on, they land in
    // slots 6 and 7.
    slot += 6 * 4;
    for (unsigned k = 0; k < 6; k++) {
      if (!(ctx->Transform.ClipPlanesEnabled & (1u << k)))
        continue;
      std::memcpy(slot, brw_user_clip_plane(brw, k), 4 * sizeof(float));
      slot += 4;
    }
  }
  if (c->vp_rows)
    fill_vertex_constants(brw, buf + c->vp_base * 16, c->vp_rows);
  assert(bufsz < CURBE_BO_SIZE && "bufsz < 4096");
  // Unchanged constants keep the current buffer, but it must be listed again because the validated
  // list was emptied when this prepare phase began.
  if (brw->curbe_bo && brw->constant_last_size == bufsz && std::memcmp(buf, brw->constant_last, bufsz) == 0) {
    brw_add_validated_bo(brw, brw->curbe_bo);
    return;
  }
  std::memcpy(brw->constant_last, buf, bufsz);
  brw->constant_last_size = bufsz;
  // The mapping belongs to the old buffer, so it is undone before that buffer's reference is given
  // up.
  if (brw->curbe_bo_mapped)
    drm_intel_gem_bo_unmap_gtt(brw->curbe_bo);
  brw->curbe_bo_mapped = 0;
  brw_release_bo(&brw->curbe_bo);
  // The contents go into the constant stream's next slot.
  void *slot = brw_constant_upload(brw, bufsz, CURBE_ALIGN, &brw->curbe_bo, &brw->curbe_offset);
  if (!slot) {
    // The copy in constant_last was already replaced, so without this reset the next draw could
    // match constants that never reached a buffer.
    brw->constant_last_size = 0;
    brw_upload_failed(brw, "uploading the constant buffer");
    return;
  }
  std::memcpy(slot, buf, bufsz);
  brw_add_validated_bo(brw, brw->curbe_bo);
}

void brw_emit_constant_buffer(brw_context_record *brw) {
  intel_batch *batch = batch_of(brw);
  using cb = PKT_CONSTANT_BUFFER;
  intel_batch_begin(batch, cb::most, false);
  // Without constants the packet is still sent at the same length, with the valid flag clear and a
  // zero address.
  if (brw->curbe.total_rows == 0 || !brw->curbe_bo) {
    intel_batch_emit(batch, intel_header<cb>());
    intel_batch_emit(batch, 0);
  } else {
    intel_batch_emit(batch, intel_header<cb>() | intel_flag(cb::valid));
    // The address dword also carries the number of rows minus one. The slot's 64-byte alignment
    // keeps the low six bits of the offset clear for it.
    intel_batch_emit_reloc(batch, brw->curbe_bo, DOMAIN_INSTRUCTION, 0,
                           brw->curbe_offset + intel_pack(cb::buffer_length, brw->curbe.total_rows - 1));
  }
  intel_batch_advance(batch);
}

// The push counts come from the programs and the plane rows from the transform state, so a change
// in either one recomputes the layout.
const brw_state_atom brw_curbe_offsets = {
    .core_mask = _NEW_TRANSFORM,
    .brw_mask = BRW_NEW_VERTEX_PROGRAM | BRW_NEW_CONTEXT,
    .cache_mask = CACHE_NEW_WM_PROG,
    .prepare = calculate_curbe_offsets,
};
// The SF and VS programs supply the entry sizes, so this atom has to follow theirs as well as
// brw_curbe_offsets.
const brw_state_atom brw_recalculate_urb_fence = {
    .brw_mask = BRW_NEW_CURBE_OFFSETS,
    .cache_mask = CACHE_NEW_SF_PROG | CACHE_NEW_VS_PROG,
    .prepare = brw_compute_urb_fence,
};
// A clip plane's new value with the same planes enabled changes no offset,
// so the planes' own state bit brings the upload too.
const brw_state_atom brw_constant_buffer = {
    .core_mask = _NEW_PROGRAM_CONSTANTS | _NEW_TRANSFORM | BRW_TRACKED_MATRIX_STATE,
    .brw_mask = BRW_NEW_URB_FENCE | BRW_NEW_FRAGMENT_PROGRAM | BRW_NEW_VERTEX_PROGRAM | BRW_NEW_CURBE_OFFSETS |
                BRW_NEW_PSP | BRW_NEW_BATCH,
    .cache_mask = CACHE_NEW_WM_PROG,
    .prepare = prepare_constant_buffer,
    .emit = brw_emit_constant_buffer,
};

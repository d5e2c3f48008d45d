// The atom lists and the two upload loops.
#include <cassert>
#include <cstdio>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/intel/intel_buffers.h"
#include "dri/intel/intel_tex.h"
#include "main/errors.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"

// Derives and emits the hardware state for a draw from lists of atoms, one list for generations 4
// and 5 and one for 6 and up. Each atom names the dirty bits that select it and has a prepare
// operation, an emit operation or both. brw_select_state_atoms picks the list and its index; then,
// for a draw, brw_run_prepare_atoms gathers the pending bits and runs the prepare operations, and
// brw_run_emit_atoms runs the emit operations and clears the bits. List order is dependency order,
// because a bit raised by one atom can only select atoms after it.
const brw_state_atom *const gen4_atoms[] = {
    &brw_check_fallback,
    &brw_vs_output_sizes,
    &brw_vs_prog,
    &brw_gs_prog,
    &brw_clip_prog,
    &brw_sf_prog,
    &brw_wm_prog,
    // Once all the programs are done, the fixed-function units can be laid
    // out around them.
    &brw_curbe_offsets,
    &brw_recalculate_urb_fence,
    &brw_cc_unit,
    &brw_vs_constants,
    &brw_wm_constants,
    // Surfaces before the binding tables that point at them.
    &brw_vs_surfaces,
    &brw_wm_constant_surface,
    &brw_wm_surfaces,
    &brw_wm_binding_table,
    &brw_samplers,
    &brw_wm_unit,
    &brw_sf_vp,
    &brw_sf_unit,
    &brw_vs_unit,
    &brw_clip_unit,
    &brw_gs_unit,
    // Commands.
    &brw_invariant_state,
    &brw_state_base_address,
    &brw_binding_table_pointers,
    &brw_blend_constant_color,
    &brw_depthbuffer,
    &brw_polygon_stipple,
    &brw_polygon_stipple_offset,
    &brw_line_stipple,
    &brw_aa_line_parameters,
    &brw_psp_urb_cbs,
    &brw_drawing_rect,
    &brw_indices,
    &brw_index_buffer,
    &brw_vertices,
    &brw_constant_buffer,
};
const unsigned gen4_atom_count = sizeof(gen4_atoms) / sizeof(gen4_atoms[0]);

// An atom's position is also its bit number in the 64-bit sets that index_atoms builds, so a list
// can hold at most 64 atoms. Moving an entry changes both its bit and which raised bits can still
// reach it.
const brw_state_atom *const gen6_atoms[] = {
    &brw_check_fallback,
    &brw_vs_output_sizes,
    &brw_vs_prog,
    &brw_gs_prog,
    &brw_wm_prog,
    &brw_gen6_clip_vp,
    &brw_gen6_sf_vp,
    // Command packets.
    &brw_invariant_state,
    &brw_gen6_viewport_state,
    &brw_gen6_urb,
    &brw_gen6_blend_state,
    &brw_gen6_color_calc_state,
    &brw_gen6_depth_stencil_state,
    &brw_gen6_cc_state_pointers,
    &brw_vs_constants,
    &brw_wm_constants,
    &brw_gen6_wm_constants,
    &brw_vs_surfaces,
    &brw_wm_constant_surface,
    &brw_wm_surfaces,
    &brw_wm_binding_table,
    &brw_samplers,
    &brw_gen6_sampler_state,
    &brw_gen6_vs_state,
    &brw_gen6_gs_state,
    &brw_gen6_clip_state,
    &brw_gen6_sf_state,
    &brw_gen6_wm_state,
    &brw_gen6_scissor_state,
    &brw_gen6_scissor_state_pointers,
    &brw_state_base_address,
    &brw_gen6_binding_table_pointers,
    &brw_depthbuffer,
    &brw_polygon_stipple,
    &brw_polygon_stipple_offset,
    &brw_line_stipple,
    &brw_aa_line_parameters,
    &brw_drawing_rect,
    &brw_indices,
    &brw_index_buffer,
    &brw_vertices,
};
const unsigned gen6_atom_count = sizeof(gen6_atoms) / sizeof(gen6_atoms[0]);
// Adding or removing an atom has to be matched by these counts.
static_assert(sizeof(gen4_atoms) / sizeof(gen4_atoms[0]) == 38);
static_assert(sizeof(gen6_atoms) / sizeof(gen6_atoms[0]) == 41);

// When set, called just before an atom's operation, with phase 0 for prepare or 1 for emit and the
// atom's position in brw->atoms.
void (*brw_atom_observer)(brw_context_record *brw, int phase, unsigned index);

// ---- dirty-bit statistics ----
#define ROW(name) \
  { name, #name, 0 }
// Each row pairs a bit with its printable name and a running count. The row with a null name ends
// the table.
brw_dirty_row brw_core_dirty_rows[] = {
    ROW(_NEW_MODELVIEW),   ROW(_NEW_PROJECTION),   ROW(_NEW_TEXTURE_MATRIX), ROW(_NEW_ACCUM),
    ROW(_NEW_COLOR),       ROW(_NEW_DEPTH),        ROW(_NEW_EVAL),           ROW(_NEW_FOG),
    ROW(_NEW_HINT),        ROW(_NEW_LIGHT),        ROW(_NEW_LINE),           ROW(_NEW_PIXEL),
    ROW(_NEW_POINT),       ROW(_NEW_POLYGON),      ROW(_NEW_POLYGONSTIPPLE), ROW(_NEW_SCISSOR),
    ROW(_NEW_STENCIL),     ROW(_NEW_TEXTURE),      ROW(_NEW_TRANSFORM),      ROW(_NEW_VIEWPORT),
    ROW(_NEW_PACKUNPACK),  ROW(_NEW_ARRAY),        ROW(_NEW_RENDERMODE),     ROW(_NEW_BUFFERS),
    ROW(_NEW_MULTISAMPLE), ROW(_NEW_TRACK_MATRIX), ROW(_NEW_PROGRAM),        ROW(_NEW_PROGRAM_CONSTANTS),
    {0, nullptr, 0},
};
brw_dirty_row brw_brw_dirty_rows[] = {
    ROW(BRW_NEW_URB_FENCE),
    ROW(BRW_NEW_FRAGMENT_PROGRAM),
    ROW(BRW_NEW_VERTEX_PROGRAM),
    ROW(BRW_NEW_INPUT_DIMENSIONS),
    ROW(BRW_NEW_CURBE_OFFSETS),
    ROW(BRW_NEW_REDUCED_PRIMITIVE),
    ROW(BRW_NEW_PRIMITIVE),
    ROW(BRW_NEW_CONTEXT),
    ROW(BRW_NEW_WM_INPUT_DIMENSIONS),
    ROW(BRW_NEW_PSP),
    ROW(BRW_NEW_WM_SURFACES),
    ROW(BRW_NEW_BINDING_TABLE),
    ROW(BRW_NEW_INDICES),
    ROW(BRW_NEW_INDEX_BUFFER),
    ROW(BRW_NEW_VERTICES),
    ROW(BRW_NEW_BATCH),
    ROW(BRW_NEW_DEPTH_BUFFER),
    {0, nullptr, 0},
};
#undef ROW
// An id that is not listed gets bit 0 but keeps its name. The end of the table must therefore be
// recognised by the null name and not by a zero bit, or the walk would stop at the first hole.
brw_dirty_row brw_cache_dirty_rows[] = {
#define CACHE_ROW(name, listed) {listed ? CACHE_NEW_##name : 0, "CACHE_NEW_" #name, 0},
    BRW_CACHE_IDS(CACHE_ROW)
#undef CACHE_ROW
        {0, nullptr, 0},
};

// The cache table lists only some ids; the others leave holes that the
// walks skip.
static bool row_ends(const brw_dirty_row &row) { return row.name == nullptr; }

// A hole needs no test of its own here, since its bit 0 matches nothing. The limit of 32 bounds
// the walk to one row per bit of the word.
static void count_dirty(brw_dirty_row *rows, uint32_t bits) {
  for (unsigned i = 0; i < 32 && !row_ends(rows[i]); i++)
    if (rows[i].bit & bits)
      rows[i].count++;
}

// The counts are running totals that printing does not reset, so each report includes the earlier
// ones.
void brw_report_dirty_totals(const brw_dirty_row *rows) {
  for (unsigned i = 0; i < 32 && !row_ends(rows[i]); i++)
    if (rows[i].bit)
      std::fprintf(stderr, "0x%08x: %12d (%s)\n", rows[i].bit, rows[i].count, rows[i].name);
}

// ---- the module ----
static_assert(sizeof(gen6_atoms) / sizeof(gen6_atoms[0]) <= 64 && sizeof(gen4_atoms) / sizeof(gen4_atoms[0]) <= 64,
              "one bit per atom in a 64-bit set");

// Turns the atoms' masks inside out: for each phase and each dirty bit, the set of atoms which
// that bit selects. For example, brw_curbe_offsets is entry 7 of gen4_atoms and has only a prepare
// operation, so it sets 0x80 in the phase 0 sets of its bits and appears nowhere in phase 1.
static brw_atom_index index_atoms(const brw_state_atom *const *atoms, unsigned count) {
  brw_atom_index ix{};
  for (unsigned i = 0; i < count; i++)
    for (int phase = 0; phase < 2; phase++) {
      // Leaving out atoms without an operation in this phase is what lets run_atoms call the
      // function pointer without a null test.
      if (!(phase == 0 ? atoms[i]->prepare : atoms[i]->emit))
        continue;
      for (unsigned b = 0; b < 32; b++) {
        if (atoms[i]->core_mask >> b & 1)
          ix.by_core[phase][b] |= uint64_t{1} << i;
        if (atoms[i]->brw_mask >> b & 1)
          ix.by_brw[phase][b] |= uint64_t{1} << i;
        if (atoms[i]->cache_mask >> b & 1)
          ix.by_cache[phase][b] |= uint64_t{1} << i;
      }
    }
  return ix;
}

void brw_select_state_atoms(brw_context_record *brw) {
  // Both indexes are built once, on the first call, and contexts then share them through const
  // pointers.
  static const brw_atom_index gen4_index = index_atoms(gen4_atoms, gen4_atom_count);
  static const brw_atom_index gen6_index = index_atoms(gen6_atoms, gen6_atom_count);
  if (brw->intel.gen >= 6) {
    brw->atoms = gen6_atoms;
    brw->atom_count = gen6_atom_count;
    brw->atom_index = &gen6_index;
  } else {
    brw->atoms = gen4_atoms;
    brw->atom_count = gen4_atom_count;
    brw->atom_index = &gen4_index;
  }
  // A selection kept from another list would name the wrong positions. The all-zero selection is
  // already correct for no pending bits, which select no atoms.
  for (auto &selection : brw->atom_selection)
    selection = {};
  brw_state_cache_init(brw);
}

void brw_release_state_atoms(brw_context_record *brw) {
  brw_destroy_cache(brw);
  brw_free_emitted_commands(brw);
}

// Drops the references that the list holds. Both phases start with this, so the list describes the
// buffers of one phase only.
void brw_release_validated_list(brw_context_record *brw) {
  for (uint32_t i = 0; i < brw->validated_bo_count; i++) {
    drm_intel_bo_unreference(brw->validated_bos[i]);
    brw->validated_bos[i] = nullptr;
  }
  brw->validated_bo_count = 0;
}

// The list takes its own reference, so the caller keeps its own and may release it. A buffer added
// twice takes two entries and two references.
void brw_add_validated_bo(brw_context_record *brw, drm_intel_bo *bo) {
#ifndef NDEBUG
  if (brw->validated_bo_count >= BRW_MAX_VALIDATED_BOS)
    _vorn_check_failed(kCheckValidatedBoLimit.file, kCheckValidatedBoLimit.line, __func__,
                       "validated_bo_count < BRW_MAX_VALIDATED_BOS");
#endif
  // Tested again outside the debug check so that a full list is never written past its end; the
  // buffer is then left out and gets no reference.
  if (!bo || brw->validated_bo_count >= BRW_MAX_VALIDATED_BOS)
    return;
  drm_intel_bo_reference(bo);
  brw->validated_bos[brw->validated_bo_count++] = bo;
}

void brw_finalize_bound_textures(brw_context_record *brw) {
  gl_context *ctx = &brw->intel.ctx;
  // The units whose _ReallyEnabled is set, one bit each.
  for (uint32_t units = ctx->Texture._EnabledUnits & 0xffffu; units; units &= units - 1)
    intel_validate_texture_tree(&brw->intel, unsigned(__builtin_ctz(units)));
}

// The atoms with an operation in the phase that any of the bits selects.
static uint64_t atoms_selected(const brw_atom_index &ix, int phase, uint32_t core, uint32_t brw, uint32_t cache) {
  // Each loop clears the lowest set bit until none is left, so __builtin_ctz, which is undefined
  // for 0, is never given 0.
  uint64_t atoms = 0;
  for (; core; core &= core - 1)
    atoms |= ix.by_core[phase][__builtin_ctz(core)];
  for (; brw; brw &= brw - 1)
    atoms |= ix.by_brw[phase][__builtin_ctz(brw)];
  for (; cache; cache &= cache - 1)
    atoms |= ix.by_cache[phase][__builtin_ctz(cache)];
  return atoms;
}

// Runs one phase over the list, in its order, visiting only the atoms the
// pending bits select. Bits only accumulate during a phase: those an atom
// raises select the later atoms that depend on them.
static void run_atoms(brw_context_record *brw, int phase) {
  const brw_atom_index &ix = *brw->atom_index;
  // These copies record which bits have already been turned into atoms, so that bits raised by an
  // operation can be told apart afterwards.
  uint32_t core = brw->core_dirty, bits = brw->brw_dirty, cache = brw->cache_dirty;
  // Draw after draw the same few bits are pending: their selection is kept.
  brw_context_record::brw_atom_selection &last = brw->atom_selection[phase];
  if (last.core != core || last.brw != bits || last.cache != cache) {
    last.core = core;
    last.brw = bits;
    last.cache = cache;
    last.atoms = atoms_selected(ix, phase, core, bits, cache);
  }
  // Works on a copy: bits raised below widen this run only, while the kept selection must go on
  // matching the bits the phase started with.
  uint64_t todo = last.atoms;
  while (todo && !brw->intel.Fallback) {
    // The lowest set bit is the earliest atom in the list, which gives the list's order.
    const unsigned i = unsigned(__builtin_ctzll(todo));
    todo &= todo - 1;
    const brw_state_atom *atom = brw->atoms[i];
    if (brw_atom_observer)
      brw_atom_observer(brw, phase, i);
    (phase == 0 ? atom->prepare : atom->emit)(brw);
    const uint32_t raised_core = brw->core_dirty & ~core, raised = brw->brw_dirty & ~bits,
                   raised_cache = brw->cache_dirty & ~cache;
    if (raised_core | raised | raised_cache) {
      core |= raised_core;
      bits |= raised;
      cache |= raised_cache;
      // The mask removes atom i and those before it. With i = 3, (2 << 3) - 1 is 15, so bits 0 to
      // 3 are cleared and only atoms from 4 on can be added. With i = 63 the shift yields 0, the
      // subtraction yields all ones, and nothing is added.
      todo |= atoms_selected(ix, phase, raised_core, raised, raised_cache) & ~((uint64_t{2} << i) - 1);
    }
  }
}

// Brings a list's state values up to date once per draw and remembers the answer, so atoms sharing
// a list do not fetch it again. A full refresh returns true, a partial one passes on its callee's
// result, and a null list returns false.
bool brw_refresh_parameters(brw_context_record *brw, prog_param_list *list) {
  if (!list)
    return false;
  // The length is part of the match, so a list that has gained parameters since its refresh is
  // treated as not yet refreshed.
  for (unsigned i = 0; i < 2; i++)
    if (brw->refreshed_lists[i] == list && brw->refreshed_lengths[i] == list->NumParameters)
      return brw->refreshed_fetched[i];
  bool synced = false;
  // A list refreshed for the preceding round at the same length only needs the values that depend
  // on the pending core bits; others are fetched in full.
  for (unsigned i = 0; i < 2; i++)
    synced |= brw->synced_lists[i] == list && brw->synced_lengths[i] == list->NumParameters;
  bool fetched = true;
  if (synced)
    fetched = _vorn_refresh_changed_state_parameters(&brw->intel.ctx, list, brw->core_dirty);
  else
    _vorn_refresh_state_parameters(&brw->intel.ctx, list);
  // Two entries are kept, newest first. A third list pushes out the older one, which would be
  // refreshed again if asked for.
  brw->refreshed_lists[1] = brw->refreshed_lists[0];
  brw->refreshed_lengths[1] = brw->refreshed_lengths[0];
  brw->refreshed_fetched[1] = brw->refreshed_fetched[0];
  brw->refreshed_lists[0] = list;
  brw->refreshed_lengths[0] = list->NumParameters;
  brw->refreshed_fetched[0] = fetched;
  return fetched;
}

void brw_run_prepare_atoms(brw_context_record *brw) {
  intel_context_record *intel = &brw->intel;
  gl_context *ctx = &intel->ctx;
  brw_release_validated_list(brw);
  // Merged rather than assigned, because bits of a draw that fell back may still be pending.
  brw->core_dirty |= intel->NewGLState;
  intel->NewGLState = 0;
  // The batch is always the first buffer checked against the aperture.
  drm_intel_bo_reference(intel->batch->bo);
  // Stored without a limit test, as the list was emptied just above and this is entry 0.
  brw->validated_bos[brw->validated_bo_count++] = intel->batch->bo;

  // Program changes are found by comparing pointers. Both comparisons must come before the test
  // for pending bits, or a newly bound program alone would not start the atoms.
  if (ctx->FragmentProgram._Current != brw->current_fragment_program) {
    brw->current_fragment_program = ctx->FragmentProgram._Current;
    brw->brw_dirty |= BRW_NEW_FRAGMENT_PROGRAM;
  }
  if (ctx->VertexProgram._Current != brw->current_vertex_program) {
    brw->current_vertex_program = ctx->VertexProgram._Current;
    brw->brw_dirty |= BRW_NEW_VERTEX_PROGRAM;
  }
  if ((brw->core_dirty | brw->brw_dirty | brw->cache_dirty) == 0)
    return;
  // GL state may have changed since the last draw's fetches.
  for (unsigned i = 0; i < 2; i++) {
    // Last round's refreshes become the synced entries. Nulling the refreshed pointers is enough
    // to stop a match, since a null list is turned away before the comparison.
    brw->synced_lists[i] = brw->refreshed_lists[i];
    brw->synced_lengths[i] = brw->refreshed_lengths[i];
    brw->refreshed_lists[i] = nullptr;
  }
  if (brw->brw_dirty & BRW_NEW_CONTEXT)
    brw_drop_emitted_commands(brw);

  // A value left over from an earlier draw would stop run_atoms before its first atom.
  intel->Fallback = 0;
  run_atoms(brw, 0);
  intel_get_draw_framebuffer_for_front(intel);
}

void brw_run_emit_atoms(brw_context_record *brw) {
  static int calls;
  brw_release_validated_list(brw);
  run_atoms(brw, 1);
  if (INTEL_DEBUG & DEBUG_STATE) {
    // Counted after the atoms have run, so bits raised by them are included.
    count_dirty(brw_core_dirty_rows, brw->core_dirty);
    count_dirty(brw_brw_dirty_rows, brw->brw_dirty);
    count_dirty(brw_cache_dirty_rows, brw->cache_dirty);
    // Prints on the first call counted and then on every thousandth after it; only calls with the
    // debug flag set are counted.
    if (calls++ % 1000 == 0) {
      brw_report_dirty_totals(brw_core_dirty_rows);
      brw_report_dirty_totals(brw_brw_dirty_rows);
      brw_report_dirty_totals(brw_cache_dirty_rows);
      std::fprintf(stderr, "\n");
    }
  }
  // After a fallback the bits stay pending, so the next prepare selects the same atoms again
  // instead of skipping work that was cut short.
  if (!brw->intel.Fallback)
    brw->core_dirty = brw->brw_dirty = brw->cache_dirty = 0;
}

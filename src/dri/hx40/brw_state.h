// State atoms, dirty bits, the state cache and the batch state helpers of
// the generation 4-6 backend.
#ifndef VORN_DRI_HX40_BRW_STATE_H
#define VORN_DRI_HX40_BRW_STATE_H

#include <cstdint>

#include <intel_bufmgr.h>

#include "main/mtypes.h"

struct brw_context_record;

// ---- backend dirty bits (brw_dirty) ----
constexpr uint32_t BRW_NEW_URB_FENCE = 0x1;
constexpr uint32_t BRW_NEW_FRAGMENT_PROGRAM = 0x2;
constexpr uint32_t BRW_NEW_VERTEX_PROGRAM = 0x4;
constexpr uint32_t BRW_NEW_INPUT_DIMENSIONS = 0x8;
constexpr uint32_t BRW_NEW_CURBE_OFFSETS = 0x10;
constexpr uint32_t BRW_NEW_REDUCED_PRIMITIVE = 0x20;
constexpr uint32_t BRW_NEW_PRIMITIVE = 0x40;
constexpr uint32_t BRW_NEW_CONTEXT = 0x80;
constexpr uint32_t BRW_NEW_WM_INPUT_DIMENSIONS = 0x100;
constexpr uint32_t BRW_NEW_PSP = 0x800;
constexpr uint32_t BRW_NEW_WM_SURFACES = 0x1000;
constexpr uint32_t BRW_NEW_BINDING_TABLE = 0x2000;
constexpr uint32_t BRW_NEW_INDICES = 0x4000;
constexpr uint32_t BRW_NEW_VERTICES = 0x8000;
constexpr uint32_t BRW_NEW_BATCH = 0x10000;
constexpr uint32_t BRW_NEW_DEPTH_BUFFER = 0x20000;
constexpr uint32_t BRW_NEW_WM_SURFACE_COUNT = 0x40000;
constexpr uint32_t BRW_NEW_VS_SURFACE_COUNT = 0x80000;
constexpr uint32_t BRW_NEW_INDEX_BUFFER = 0x100000;
constexpr uint32_t BRW_NEW_CONSTANT_BUFFER = 0x200000;

// ---- state-cache ids; the dirty bit of id n is 1 << n ----
// X(name, listed in the dirty-bit statistics)
#define BRW_CACHE_IDS(X)         \
  X(BLEND_STATE, true)           \
  X(DEPTH_STENCIL_STATE, false)  \
  X(COLOR_CALC_STATE, false)     \
  X(CC_VP, true)                 \
  X(CC_UNIT, true)               \
  X(WM_PROG, true)               \
  X(SAMPLER_DEFAULT_COLOR, true) \
  X(SAMPLER, true)               \
  X(WM_UNIT, true)               \
  X(SF_PROG, true)               \
  X(SF_VP, true)                 \
  X(SF_UNIT, true)               \
  X(VS_UNIT, true)               \
  X(VS_PROG, true)               \
  X(GS_UNIT, true)               \
  X(GS_PROG, true)               \
  X(CLIP_VP, true)               \
  X(CLIP_UNIT, true)             \
  X(CLIP_PROG, true)

enum brw_cache_id : uint32_t {
#define BRW_CACHE_ENUM(name, listed) BRW_##name,
  BRW_CACHE_IDS(BRW_CACHE_ENUM)
#undef BRW_CACHE_ENUM
      BRW_MAX_CACHE
};

#define BRW_CACHE_BIT(name, listed) constexpr uint32_t CACHE_NEW_##name = 1u << BRW_##name;
BRW_CACHE_IDS(BRW_CACHE_BIT)
#undef BRW_CACHE_BIT

// ---- atoms ----
using brw_state_op = void (*)(brw_context_record *brw);

// Written with designated initialisers: what an atom leaves out is none.
struct brw_state_atom {
  uint32_t core_mask = 0;   // _NEW_*
  uint32_t brw_mask = 0;    // BRW_NEW_*
  uint32_t cache_mask = 0;  // CACHE_NEW_*
  brw_state_op prepare = nullptr;
  brw_state_op emit = nullptr;
};

// The atoms, in the order of the generation 4/5 list, then those only
// generation 6 has.
#define BRW_STATE_ATOMS(X)       \
  X(check_fallback)              \
  X(vs_output_sizes)             \
  X(vs_prog)                     \
  X(gs_prog)                     \
  X(clip_prog)                   \
  X(sf_prog)                     \
  X(wm_prog)                     \
  X(curbe_offsets)               \
  X(recalculate_urb_fence)       \
  X(cc_unit)                     \
  X(vs_constants)                \
  X(wm_constants)                \
  X(vs_surfaces)                 \
  X(wm_constant_surface)         \
  X(wm_surfaces)                 \
  X(wm_binding_table)            \
  X(samplers)                    \
  X(wm_unit)                     \
  X(sf_vp)                       \
  X(sf_unit)                     \
  X(vs_unit)                     \
  X(clip_unit)                   \
  X(gs_unit)                     \
  X(invariant_state)             \
  X(state_base_address)          \
  X(binding_table_pointers)      \
  X(blend_constant_color)        \
  X(depthbuffer)                 \
  X(polygon_stipple)             \
  X(polygon_stipple_offset)      \
  X(line_stipple)                \
  X(aa_line_parameters)          \
  X(psp_urb_cbs)                 \
  X(drawing_rect)                \
  X(indices)                     \
  X(index_buffer)                \
  X(vertices)                    \
  X(constant_buffer)             \
  X(gen6_clip_vp)                \
  X(gen6_sf_vp)                  \
  X(gen6_viewport_state)         \
  X(gen6_urb)                    \
  X(gen6_blend_state)            \
  X(gen6_color_calc_state)       \
  X(gen6_depth_stencil_state)    \
  X(gen6_cc_state_pointers)      \
  X(gen6_wm_constants)           \
  X(gen6_sampler_state)          \
  X(gen6_vs_state)               \
  X(gen6_gs_state)               \
  X(gen6_clip_state)             \
  X(gen6_sf_state)               \
  X(gen6_wm_state)               \
  X(gen6_scissor_state)          \
  X(gen6_scissor_state_pointers) \
  X(gen6_binding_table_pointers)

#define BRW_ATOM_DECL(name) extern const brw_state_atom brw_##name;
BRW_STATE_ATOMS(BRW_ATOM_DECL)
#undef BRW_ATOM_DECL

// The atom lists, in upload order.
extern const brw_state_atom *const gen4_atoms[];
extern const unsigned gen4_atom_count;  // 38, generations 4 and 5
extern const brw_state_atom *const gen6_atoms[];
extern const unsigned gen6_atom_count;  // 41

// For each dirty bit of each word, the atoms of a list that depend on it
// and have an operation in the phase (0 prepare, 1 emit), one bit per atom
// by its index: the loops visit only the atoms the pending bits select.
struct brw_atom_index {
  uint64_t by_core[2][32];
  uint64_t by_brw[2][32];
  uint64_t by_cache[2][32];
};

// Tests watch the loops through this: called before each atom operation
// runs (phase 0 prepare, 1 emit) with the atom's index in the list.
extern void (*brw_atom_observer)(brw_context_record *brw, int phase, unsigned index);

// ---- the module ----
constexpr unsigned BRW_MAX_VALIDATED_BOS = 73;

void brw_select_state_atoms(brw_context_record *brw);
void brw_release_state_atoms(brw_context_record *brw);
void brw_run_prepare_atoms(brw_context_record *brw);
void brw_run_emit_atoms(brw_context_record *brw);
void brw_release_validated_list(brw_context_record *brw);
void brw_add_validated_bo(brw_context_record *brw, drm_intel_bo *bo);
void brw_finalize_bound_textures(brw_context_record *brw);

// One row of a dirty-bit statistics table; a table ends with bit 0.
struct brw_dirty_row {
  uint32_t bit;
  const char *name;
  int count;  // process-wide, under INTEL_DEBUG "state"
};
extern brw_dirty_row brw_core_dirty_rows[];
extern brw_dirty_row brw_brw_dirty_rows[];
extern brw_dirty_row brw_cache_dirty_rows[];
void brw_report_dirty_totals(const brw_dirty_row *rows);

// ---- state cache ----
struct brw_state_cache_item {
  uint32_t id;
  uint32_t hash;
  uint32_t key_size;
  void *key;  // one block: key, auxiliary data, relocation targets
  drm_intel_bo **reloc_targets;
  uint32_t reloc_target_count;
  drm_intel_bo *bo;
  brw_state_cache_item *next;
};

struct brw_state_cache {
  brw_context_record *owner;
  brw_state_cache_item **buckets;
  uint32_t size;
  uint32_t n_items;
  char *name[BRW_MAX_CACHE];
  drm_intel_bo *current_bo[BRW_MAX_CACHE];
};

void brw_state_cache_init(brw_context_record *brw);
uint32_t hash_key(const brw_state_cache_item *item);
drm_intel_bo *brw_state_cache_find(brw_state_cache *cache, uint32_t id, const void *key, uint32_t key_size,
                                   drm_intel_bo *const *reloc_bufs, uint32_t nr_reloc_bufs, void *aux_return);
drm_intel_bo *brw_state_cache_upload(brw_state_cache *cache, uint32_t id, const void *key, uint32_t key_size,
                                     drm_intel_bo *const *reloc_bufs, uint32_t nr_reloc_bufs, const void *data,
                                     uint32_t data_size, const void *aux, uint32_t aux_size, void *aux_return);
drm_intel_bo *brw_state_cache_upload_simple(brw_state_cache *cache, uint32_t id, const void *key, uint32_t key_size,
                                            drm_intel_bo *const *reloc_bufs, uint32_t nr_reloc_bufs, const void *data,
                                            uint32_t data_size);
drm_intel_bo *brw_state_cache_upload_struct(brw_state_cache *cache, uint32_t id, const void *data, uint32_t size);
void brw_state_cache_set_current(brw_state_cache *cache, uint32_t id, drm_intel_bo *bo);
void brw_clear_cache(brw_context_record *brw, brw_state_cache *cache);
void brw_destroy_cache(brw_context_record *brw);
void brw_state_cache_check_size(brw_context_record *brw);

// The viewport transform the SF viewports carry: scale and translation of
// x, y and z from the window mapping, y flipped for window-system
// framebuffers, z over the depth range; false without a mapping.
bool brw_sf_viewport_transform(const brw_context_record *brw, float scale[3], float translate[3]);

// The sizes the set-up units draw at, as GL defines them: a line not
// smoothed is a whole number of pixels wide (the width rounded, at least
// one); a point clamped to the point size range is, but for a sprite, a
// whole number of pixels too.
float brw_drawn_line_width(float width, bool smooth);
// What an NV vertex program's tracked matrices are loaded from when its
// constants are written: the matrices, the tracking (glTrackMatrixNV) and
// the texture unit GL_TEXTURE tracks. No constants bit comes with them.
constexpr uint32_t BRW_TRACKED_MATRIX_STATE =
    _NEW_MODELVIEW | _NEW_PROJECTION | _NEW_TEXTURE_MATRIX | _NEW_TRACK_MATRIX | _NEW_PROGRAM | _NEW_TEXTURE;

// GL tests a fragment's alpha once, by its first colour, and writes a
// fragment that passes to every draw buffer; the colour calculator tests
// each render-target write by its own alpha. With more than one colour
// region the fragment program runs the test and the unit's is off.
bool brw_alpha_test_in_program(const brw_context_record *brw);
float brw_drawn_point_size(float size, float min_size, float max_size, bool sprite);

// Whether GL_CLAMP samples with the border blended in at the edges, as
// linear filtering does: the sampler then clamps to its border and the
// fragment program clamps the coordinate to 0..1. Nearest filtering
// clamps to the edge texels instead.
bool brw_clamp_blends_border(GLenum min_filter, GLenum mag_filter, float max_aniso);

// The depth offset's constant term as the set-up units take it: steps of
// the depth buffer per unit of glPolygonOffset.
constexpr float brw_depth_offset_constant(float units) { return units * 2.0f; }

// The SF units' front-winding bit: set when triangles counter-clockwise on
// the screen (after the viewport transform, y down) are front faces. The
// y flip of window-system framebuffers keeps GL's orientation on the
// screen; a user framebuffer, drawn without it, sees every triangle
// mirrored.
bool brw_front_winding_ccw(const gl_context *ctx);

// ---- state written into the batch ----
// A fixed command as last emitted in this context.
struct brw_emitted_command {
  brw_emitted_command *next;
  uint32_t size;  // bytes
  uint32_t *dwords;
};

void *brw_alloc_indirect_state(brw_context_record *brw, uint32_t size, uint32_t alignment, drm_intel_bo **bo_ref,
                               uint32_t *out_offset);
bool brw_emit_if_changed(brw_context_record *brw, const void *data, uint32_t size);
void brw_drop_emitted_commands(brw_context_record *brw);
void brw_free_emitted_commands(brw_context_record *brw);

#endif

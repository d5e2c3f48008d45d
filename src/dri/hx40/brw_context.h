// The generation 4-6 backend context.
#pragma once

#include <cstdint>

#include <intel_bufmgr.h>

#include "dri/hx40/brw_draw.h"
#include "dri/hx40/brw_state.h"
#include "dri/intel/intel_context.h"
#include "main/queryobj.h"

struct intel_region_record;
struct brw_vs_program_data;
struct brw_wm_program_data;
struct prog_param_list;

constexpr unsigned BRW_MAX_DRAW_BUFFERS = 8;
constexpr unsigned BRW_MAX_SURFACES = 25;
constexpr unsigned BRW_MAX_TEX_UNIT = 16;
// WM binding-table entries: render targets, the constant buffer, textures.
constexpr unsigned SURF_INDEX_DRAW0 = 0;
constexpr unsigned SURF_INDEX_FRAG_CONST_BUFFER = BRW_MAX_DRAW_BUFFERS;
constexpr unsigned SURF_INDEX_TEXTURE0 = SURF_INDEX_FRAG_CONST_BUFFER + 1;
static_assert(SURF_INDEX_TEXTURE0 + BRW_MAX_TEX_UNIT == BRW_MAX_SURFACES);
constexpr unsigned BRW_CONSTANT_STAGING_SIZE = 4096;

// The URB split of generations 4 and 5, in URB rows.
struct brw_urb_layout {
  uint32_t vs_entry_size, sf_entry_size, cs_entry_size;  // vs_entry_size also for GS and clip
  uint32_t nr_vs_entries, nr_gs_entries, nr_clip_entries, nr_sf_entries, nr_cs_entries;
  uint32_t gs_entry_size;  // generation 6, in 128-byte units like vs_entry_size there
  bool constrained;        // the counts were cut down to fit
  uint32_t vs_base, gs_base, clip_base, sf_base, cs_base;
};

// The constant URB, in 64-byte rows of 16 floats.
struct brw_curbe_layout {
  uint32_t fp_base, fp_rows;
  uint32_t plane_base, plane_rows;
  uint32_t vp_base, vp_rows;
  uint32_t total_rows;  // at most 32
};

// What the unit states read of the current SF, clip and GS programs (kept
// with each program in the state cache).
struct brw_sf_prog_data {
  uint32_t vert_regs_read;  // registers per vertex, from the URB
  uint32_t grf_used;
  uint32_t out_entry_size;  // SF URB entry, in rows
};
struct brw_clip_prog_data {
  uint32_t const_regs;  // registers of plane constants read
  uint32_t hw_clip_mode;
  uint32_t vert_regs_read;
  uint32_t grf_used;
};
struct brw_gs_prog_data {
  uint32_t vert_regs_read;
  uint32_t grf_used;
};

// A query object: the GL core's record, the bo holding its pending slots
// (a timer query's own bo) and the range of its slots there (-1 when none).
struct brw_query_record {
  gl_query_record base;
  drm_intel_bo *bo;
  int32_t first_slot, last_slot;
};

// Begins with the Intel context (which begins with the GL context), so a
// pointer to any of the three is a pointer to the others. Allocated
// zero-filled in one block.
struct brw_context_record {
  intel_context_record intel;

  // dirty state
  uint32_t core_dirty;
  uint32_t brw_dirty;
  uint32_t cache_dirty;

  // buffers the next draw references, for the aperture check
  drm_intel_bo *validated_bos[BRW_MAX_VALIDATED_BOS];
  uint32_t validated_bo_count;

  brw_state_cache state_cache;
  brw_emitted_command *emitted_commands;  // last-emitted fixed commands
  const brw_state_atom *const *atoms;     // this generation's list
  unsigned atom_count;
  const brw_atom_index *atom_index;  // of that list
  // Per phase, the pending bits last looked up and the atoms they select.
  struct brw_atom_selection {
    uint32_t core, brw, cache;
    uint64_t atoms;
  } atom_selection[2];

  // current primitive
  GLenum primitive;
  GLenum reduced_primitive;

  // programs last seen as current, for change detection
  const gl_program *current_vertex_program;
  const gl_program *current_fragment_program;

  // draw regions
  intel_region_record *color_regions[BRW_MAX_DRAW_BUFFERS];
  uint32_t color_region_count;
  intel_region_record *depth_region;

  // draw inputs
  uint32_t vertex_input_sizes[2];
  drm_intel_bo *vertex_upload_bo;  // the temporary VBO
  uint32_t vertex_upload_offset;
  brw_vertex_input vertex_inputs[BRW_VERTEX_INPUTS];
  brw_vertex_input *enabled_inputs[BRW_VERTEX_INPUTS];  // ascending attribute order
  uint32_t enabled_input_count;
  uint64_t recorded_inputs_stamp;  // of the list vertex_inputs were recorded from; 0: none
  uint8_t recorded_all_in_buffers;
  uint32_t uploaded_inputs;                   // inputs holding a copy of client memory, one bit each
  brw_vertex_packets emitted_vertex_packets;  // what this batch last received
  uint8_t vertex_inputs_changed;              // since those packets were made
  uint32_t draw_min_index, draw_max_index;
  const vbo_index_buffer *draw_ib;  // null for a sequential draw
  brw_index_buffer_state index_buffer;

  // constants
  uint8_t *constant_staging;
  uint8_t *constant_last;
  drm_intel_bo *curbe_bo;
  uint8_t curbe_bo_mapped;      // mapped through the GTT
  uint32_t constant_last_size;  // bytes
  uint32_t curbe_offset;        // of the current contents in curbe_bo
  brw_curbe_layout curbe;
  brw_urb_layout urb;
  // What the VS, SF and WM compiles need of the URB and the constant URB:
  // VUE entry size in rows, SF entry size in rows, push-constant floats.
  uint32_t vs_vue_entry_size;
  uint32_t sf_urb_entry_size;
  uint32_t vs_const_floats;
  uint32_t wm_push_param_count;

  // the current compiled vertex program: the state cache's copies of its
  // program data and constant map; the output-size masks of its analysis
  const brw_vs_program_data *vs_program_data;
  const int8_t *vs_constant_map;
  uint32_t wm_input_size_masks[4];

  // unit state
  drm_intel_bo *vs_program_bo;
  drm_intel_bo *gs_program_bo;
  drm_intel_bo *clip_program_bo;
  drm_intel_bo *sf_program_bo;
  drm_intel_bo *wm_program_bo;
  drm_intel_bo *vs_unit_bo;
  drm_intel_bo *gs_unit_bo;
  drm_intel_bo *clip_unit_bo;
  drm_intel_bo *sf_unit_bo;
  drm_intel_bo *wm_unit_bo;
  drm_intel_bo *cc_unit_bo;  // the batch holding the CC unit state
  uint32_t cc_unit_offset;
  // samplers: the SAMPLER_STATE array and each unit's border colour;
  // sampler_count is one past the highest enabled texture unit
  drm_intel_bo *sampler_bo;
  drm_intel_bo *sampler_default_color_bos[BRW_MAX_TEX_UNIT];
  uint32_t sampler_count;
  // surface states and binding tables, in the batch (offsets from the
  // surface state base); a null bo is an empty entry
  drm_intel_bo *surface_bos[BRW_MAX_SURFACES];
  uint32_t surface_offsets[BRW_MAX_SURFACES];
  uint32_t wm_surface_count;  // WM binding-table entries in use
  drm_intel_bo *vs_surface_bo;
  uint32_t vs_surface_offset;
  uint32_t vs_surface_count;  // 0 or 1: the vertex program's constant buffer
  drm_intel_bo *vs_binding_table_bo;
  uint32_t vs_binding_table_offset;
  uint32_t wm_binding_table_offset;
  drm_intel_bo *wm_binding_table_bo;
  // pull constants: "vp_const_buffer" and "WM const bo"
  drm_intel_bo *vs_constant_bo;
  drm_intel_bo *wm_constant_bo;
  drm_intel_bo *cc_viewport_bo;
  drm_intel_bo *sf_viewport_bo;
  drm_intel_bo *clip_viewport_bo;
  // generation 6 colour-calculator blocks
  drm_intel_bo *blend_state_bo;
  drm_intel_bo *depth_stencil_state_bo;
  drm_intel_bo *color_calc_state_bo;
  void *wm_compile;                         // the WM compile record, made on first use
  const brw_wm_program_data *wm_prog_data;  // the state cache's copy, for the current WM program
  // What wm_prog_data's parameter slots were last bound to: they stay bound
  // while the program, its parameter list and the list's storage stay.
  struct {
    const brw_wm_program_data *data;
    const gl_program *fp;
    const void *values;
    uint32_t count;
  } wm_bound;
  brw_sf_prog_data sf_prog_data;
  brw_clip_prog_data clip_prog_data;
  brw_gs_prog_data gs_prog_data;
  bool gs_prog_active;          // the GS runs a thread for the current primitive
  drm_intel_bo *wm_scratch_bo;  // spill space of the WM threads, kept across draws
  // generation 6 indirect state
  drm_intel_bo *scissor_bo;
  drm_intel_bo *wm_push_constant_bo;                          // the stream's bo holding the WM push constants
  drm_intel_bo *vs_push_constant_bo;                          // and the VS ones, until the next VS command
  uint32_t wm_push_constant_offset, vs_push_constant_offset;  // of them in those bos
  // The values last written at wm_push_constant_offset: unchanged ones
  // keep their slot.
  uint32_t *wm_push_shadow;  // BRW_WM_MAX_PUSH entries
  uint32_t wm_push_shadow_count;
  // The VS constants: the values at vs_push_constant_offset, and a second
  // buffer the next ones are written to first.
  float *vs_push_shadow[2];
  uint32_t vs_push_shadow_capacity;  // floats of each
  uint32_t vs_push_shadow_floats, vs_push_shadow_vec4s;
  // Whether the VS parameter list (at that length) holds values the
  // application sets directly (uniforms), not only state and constants.
  const prog_param_list *vs_checked_list;
  uint32_t vs_checked_length;
  bool vs_list_set_directly;
  // 3DSTATE_CONSTANT_VS and 3DSTATE_VS as this batch last received them.
  struct {
    uint8_t valid;
    drm_intel_bo *constant_bo, *program_bo;
    uint32_t words[11];
  } emitted_vs;
  // 3DSTATE_CONSTANT_PS and 3DSTATE_WM as this batch last received them.
  struct {
    uint8_t valid;
    drm_intel_bo *constant_bo, *program_bo;
    uint32_t words[14];
  } emitted_wm;

  // Constants stream into one bo, kept mapped, in successive slots; a full
  // bo is replaced (the buffer manager hands back only idle ones), so no
  // slot the GPU may still read is written again.
  drm_intel_bo *constant_stream_bo;
  uint32_t constant_stream_offset;  // first free byte
  // Parameter lists whose state values this draw has fetched, with their
  // lengths then: the constant atoms of both stages read them.
  const prog_param_list *refreshed_lists[2];
  uint32_t refreshed_lengths[2];
  bool refreshed_fetched[2];  // whether any value was fetched again
  // Those the last draw that ran the atoms fetched: the core bits pending
  // since tell what of them can have changed.
  const prog_param_list *synced_lists[2];
  uint32_t synced_lengths[2];

  // queries: the occlusion query counting now (a brw_query_record), the
  // shared bo of depth-count slots, its next free slot, and whether this
  // batch holds the begin write of that slot
  brw_query_record *active_query;
  drm_intel_bo *query_bo;
  uint32_t query_index;
  bool query_begin_emitted;

  // chip limits
  uint32_t urb_capacity;  // URB rows on generations 4 and 5, kilobytes on 6
  uint32_t vs_thread_limit;
  uint32_t wm_thread_limit;
  uint32_t vs_max_urb_entries;

  // chip flags
  bool tile_offset_surfaces;
  bool compr4_fb_writes;
  bool negative_rhw_workaround;
  bool aa_line_params_cmd;
  bool plane_insn;

  // chip commands
  uint16_t vf_statistics_cmd;    // opcode half
  uint32_t pipeline_select_cmd;  // whole dword
};

inline brw_context_record *brw_context(gl_context *ctx) { return reinterpret_cast<brw_context_record *>(ctx); }

bool brwCreateContext(int api, const gl_visual_config *visual, dri_context_record *dri_ctx,
                      void *shared_driver_context);
// The fallback notification; this backend takes no decision from it.
void brw_draw_buffer_noop(gl_context *ctx, unsigned bit, bool on);
// The layout routine (brw_tex_layout.cpp); true when the tree could be laid out.
bool brw_miptree_layout(intel_context_record *intel, intel_miptree_record *mt, uint32_t tiling);
void brw_install_context_ops(brw_context_record *brw);
void brw_context_destroy_hook(brw_context_record *brw);
void brw_batch_started_hook(brw_context_record *brw);
void brw_batch_finishing_hook(brw_context_record *brw);
void brw_state_changed_hook(brw_context_record *brw);
int brw_bind_draw_regions_hook(brw_context_record *brw, intel_region_record **color, intel_region_record *depth,
                               unsigned count);
void brw_release_bo(drm_intel_bo **bo);
// GL_OUT_OF_MEMORY for a state or constant upload the device refused; the
// draw goes to software (a unit would read from address 0) and the next
// draw tries again.
void brw_upload_failed(brw_context_record *brw, const char *what);

// Per-chip values of step 9 of the constructor (also used by tests).
void brw_set_chip_limits(brw_context_record *brw);

// Operations of other backend units that the constructor and the context
// operations call.
void brwInitFragProgFuncs(gl_driver_hooks *driver);
void brw_install_query_hooks(gl_driver_hooks *driver);
void brw_depth_clamp_enable_hook(gl_context *ctx, GLenum cap, GLboolean state);
void brw_depth_range_hook(gl_context *ctx, GLclampd near_val, GLclampd far_val);
void brw_install_draw_hook(brw_context_record *brw);
void brw_upload_cc_viewport(brw_context_record *brw);
// URB fence and constant URB (brw_urb.cpp).
void brw_emit_urb_fence(brw_context_record *brw);
void brw_upload_cs_urb_state(brw_context_record *brw);
void calculate_curbe_offsets(brw_context_record *brw);
void brw_compute_urb_fence(brw_context_record *brw);
void prepare_constant_buffer(brw_context_record *brw);
void brw_emit_constant_buffer(brw_context_record *brw);
// The state atoms of brw_misc_state.cpp that tests run one by one.
void brw_emit_invariant_state(brw_context_record *brw);
void brw_emit_state_base_address(brw_context_record *brw);
void brw_emit_depthbuffer(brw_context_record *brw);
void brw_emit_polygon_stipple(brw_context_record *brw);
void brw_emit_polygon_stipple_offset(brw_context_record *brw);
void brw_emit_line_stipple(brw_context_record *brw);
void brw_emit_drawing_rectangle(brw_context_record *brw);
void brw_emit_pipelined_pointers(brw_context_record *brw);
unsigned brw_popcount_bits(uint64_t mask);
// Colour calculator (brw_cc.cpp).
void brw_upload_cc_unit(brw_context_record *brw);
void brw_emit_blend_constant_color(brw_context_record *brw);
uint32_t brw_translate_blend_factor(GLenum factor);
uint32_t brw_translate_blend_equation(GLenum mode);
// VS and WM unit states (brw_vs_state.cpp, brw_wm_state.cpp).
void brw_upload_vs_unit(brw_context_record *brw);
void brw_upload_wm_unit(brw_context_record *brw);
bool brw_any_color_output_written(brw_context_record *brw);
// The current fragment program, the fixed-function one where none is bound.
const gl_program *brw_current_fragment_program(brw_context_record *brw);
void brw_destroy_draw_state(brw_context_record *brw);
constexpr uint32_t BRW_CONSTANT_STREAM_SIZE = 64 * 1024;
// Space for `bytes` of constants at a multiple of `align` (a power of two):
// the CPU address to write them, a new reference to the bo and the offset;
// null (no reference) when no bo could be had.
void *brw_constant_upload(brw_context_record *brw, uint32_t bytes, uint32_t align, drm_intel_bo **bo, uint32_t *offset);
void brw_release_constant_stream(brw_context_record *brw);
// The state values of a parameter list, fetched once per draw (only what
// the state changed since the last draw can have changed).
// True when values were fetched again (they may have changed).
bool brw_refresh_parameters(brw_context_record *brw, prog_param_list *list);
// Bits of the vertex inputs the current VS program reads, and of the
// vertex results it writes.
uint32_t brw_vs_inputs_used(const brw_context_record *brw);
uint64_t brw_vs_outputs_written(const brw_context_record *brw);
// User clip plane i as the current vertex program's clip distances take
// it: in eye space for a program that writes a clip vertex, else in clip
// space.
const float *brw_user_clip_plane(const brw_context_record *brw, unsigned plane);
// Atom operations of the samplers, surfaces and constant buffers.
void brw_prepare_samplers(brw_context_record *brw);
void brw_prepare_vs_constants(brw_context_record *brw);
void brw_prepare_wm_constants(brw_context_record *brw);
void brw_prepare_vs_surfaces(brw_context_record *brw);
void brw_emit_vs_surfaces(brw_context_record *brw);
void brw_emit_wm_constant_surface(brw_context_record *brw);
void brw_prepare_wm_surfaces(brw_context_record *brw);
void brw_write_texture_surface(brw_context_record *brw);
void brw_emit_wm_binding_table(brw_context_record *brw);
// Samplers (brw_wm_sampler_state.cpp): one border-colour block in the
// state cache, a new reference to its bo (null when it cannot be made).
drm_intel_bo *brw_sampler_default_color(brw_context_record *brw, const float color[4]);
// Surfaces (brw_wm_surface_state.cpp): a render target's surface at WM
// index `unit` (a null surface without an Intel renderbuffer), and a buffer
// surface of `elements` vec4s over a constant bo.
void brw_write_renderbuffer_surface(brw_context_record *brw, gl_renderbuffer_record *rb, unsigned unit);
void brw_write_constant_surface(brw_context_record *brw, drm_intel_bo *bo, uint32_t elements, drm_intel_bo **bo_ref,
                                uint32_t *out_offset);
// The image of a texture's base level (of its first face), or null.
const gl_tex_image_record *brw_base_tex_image(const gl_texture_record *tex);
// A colour channel as the hardware's 8-bit references and border colours
// take it: negative 0, from just below 1.0 up 255, else rounded by a bias.
uint32_t brw_float_to_ubyte(float value);
// A program parameter as a constant buffer holds it: kind 0 the float, 1
// int, 2 unsigned, 3 boolean (bits of the converted value); a slot that
// names no value (null) holds 0.
uint32_t brw_convert_param(const float *value, uint32_t kind);
// Queries (brw_queryobj.cpp): the end write before every submission, the
// slot bo for a draw's validation and the begin write at its vertex emit.
void brw_query_batch_finish(brw_context_record *brw);
void brw_query_prepare_bo(brw_context_record *brw);
void brw_query_emit_begin(brw_context_record *brw);
// The indirect state of the last batch on stderr (INTEL_DEBUG "bat"), and
// its pieces: one described dword, the dwords of `bytes` at `offset` of a
// bo (nothing for a null bo), and a program's rows up to the first zero row.
void brw_state_dump(brw_context_record *brw);
void brw_dump_dword_line(const char *name, const uint32_t *dwords, uint32_t gpu, uint32_t index, const char *format,
                         ...) __attribute__((format(printf, 5, 6)));
void brw_dump_dwords(const char *name, drm_intel_bo *bo, uint32_t offset, uint32_t bytes);
void brw_dump_program(const char *name, drm_intel_bo *bo);

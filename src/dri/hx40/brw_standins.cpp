// ==== atoms of units not built yet ====
// The state atoms with their final masks and operation names; the
// operations do nothing until their units are built. The work that builds a
// unit moves its atom next to its operations and deletes them here.
#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"

#define BRW_STANDIN_OPS(X)        \
  X(brw_prepare_vs_constants)     \
  X(brw_prepare_wm_constants)     \
  X(brw_prepare_vs_surfaces)      \
  X(brw_emit_vs_surfaces)         \
  X(brw_emit_wm_constant_surface) \
  X(brw_prepare_wm_surfaces)      \
  X(brw_write_texture_surface)    \
  X(brw_emit_wm_binding_table)    \
  X(brw_prepare_samplers)

#define BRW_STANDIN_OP(name)       \
  void name(brw_context_record *); \
  void name(brw_context_record *) {}
BRW_STANDIN_OPS(BRW_STANDIN_OP)
#undef BRW_STANDIN_OP

const brw_state_atom brw_vs_constants = {_NEW_PROGRAM_CONSTANTS, BRW_NEW_VERTEX_PROGRAM, 0, brw_prepare_vs_constants,
                                         nullptr};
const brw_state_atom brw_wm_constants = {_NEW_PROGRAM_CONSTANTS, BRW_NEW_FRAGMENT_PROGRAM, 0, brw_prepare_wm_constants,
                                         nullptr};
const brw_state_atom brw_vs_surfaces = {0, BRW_NEW_BATCH | BRW_NEW_VS_SURFACE_COUNT | BRW_NEW_CONSTANT_BUFFER, 0,
                                        brw_prepare_vs_surfaces, brw_emit_vs_surfaces};
const brw_state_atom brw_wm_constant_surface = {0, BRW_NEW_BATCH | BRW_NEW_CONSTANT_BUFFER, 0, nullptr,
                                                brw_emit_wm_constant_surface};
const brw_state_atom brw_wm_surfaces = {_NEW_COLOR | _NEW_TEXTURE | _NEW_BUFFERS, BRW_NEW_BATCH, 0,
                                        brw_prepare_wm_surfaces, brw_write_texture_surface};
const brw_state_atom brw_wm_binding_table = {0, BRW_NEW_WM_SURFACES | BRW_NEW_BATCH, 0, nullptr,
                                             brw_emit_wm_binding_table};
const brw_state_atom brw_samplers = {_NEW_TEXTURE, 0, 0, brw_prepare_samplers, nullptr};
// ==== end atoms of units not built yet ====

// ==== other units not built yet ====
// Program, query, colour-calculator, draw and dump operations under their
// final names; each unit's work deletes its lines.
void brw_install_query_hooks(gl_driver_hooks *) {}
void brw_query_batch_finish(brw_context_record *) {}
void brw_query_prepare_bo(brw_context_record *) {}
void brw_emit_query_begin(brw_context_record *) {}
void brw_state_dump(brw_context_record *) {}
// ==== end other units not built yet ====

// ==== GLSL fragment backend ====
// Declines every program, so the fragment-program compiler builds it.
struct brw_wm_compile_state;
bool brw_fs_compile(brw_context_record *, brw_wm_compile_state *);
bool brw_fs_compile(brw_context_record *, brw_wm_compile_state *) { return false; }
// ==== end GLSL fragment backend ====

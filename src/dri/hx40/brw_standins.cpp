// ==== atoms of units not built yet ====
// The state atoms with their final masks and operation names; the
// operations do nothing until their units are built. The work that builds a
// unit moves its atom next to its operations and deletes them here.
#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"

#define BRW_STANDIN_OPS(X)                \
  X(brw_upload_wm_unit)                   \
  X(brw_upload_vs_unit)                   \
  X(gen6_upload_clip_viewport)            \
  X(gen6_upload_sf_viewport)              \
  X(gen6_prepare_viewport_state_pointers) \
  X(gen6_emit_viewport_state_pointers)    \
  X(gen6_prepare_urb)                     \
  X(upload_urb)                           \
  X(gen6_upload_blend_state)              \
  X(gen6_upload_color_calc_state)         \
  X(gen6_upload_depth_stencil_state)      \
  X(gen6_prepare_cc_state_pointers)       \
  X(gen6_emit_cc_state_pointers)          \
  X(gen6_prepare_wm_constants)            \
  X(gen6_prepare_sampler_state_pointers)  \
  X(gen6_emit_sampler_state_pointers)     \
  X(gen6_emit_vs_state)                   \
  X(gen6_emit_gs_state)                   \
  X(gen6_emit_clip_state)                 \
  X(gen6_emit_sf_state)                   \
  X(gen6_emit_wm_state)                   \
  X(gen6_upload_scissor_state)            \
  X(gen6_prepare_scissor_state_pointers)  \
  X(gen6_emit_scissor_state_pointers)

#define BRW_STANDIN_OP(name)       \
  void name(brw_context_record *); \
  void name(brw_context_record *) {}
BRW_STANDIN_OPS(BRW_STANDIN_OP)
#undef BRW_STANDIN_OP

// Generations 4 and 5 (and what generation 6 shares).
const brw_state_atom brw_wm_unit = {
    _NEW_COLOR | _NEW_DEPTH | _NEW_LINE | _NEW_POLYGON | _NEW_POLYGONSTIPPLE | _NEW_BUFFERS,
    BRW_NEW_FRAGMENT_PROGRAM | BRW_NEW_CURBE_OFFSETS | BRW_NEW_DEPTH_BUFFER | BRW_NEW_WM_SURFACE_COUNT,
    CACHE_NEW_WM_PROG | CACHE_NEW_SAMPLER, brw_upload_wm_unit, nullptr};
const brw_state_atom brw_vs_unit = {_NEW_TRANSFORM,
                                    BRW_NEW_URB_FENCE | BRW_NEW_CURBE_OFFSETS | BRW_NEW_VS_SURFACE_COUNT,
                                    CACHE_NEW_VS_PROG, brw_upload_vs_unit, nullptr};

// Generation 6 only.
const brw_state_atom brw_gen6_clip_vp = {_NEW_VIEWPORT, 0, 0, gen6_upload_clip_viewport, nullptr};
const brw_state_atom brw_gen6_sf_vp = {_NEW_VIEWPORT | _NEW_BUFFERS, 0, 0, gen6_upload_sf_viewport, nullptr};
const brw_state_atom brw_gen6_viewport_state = {0, BRW_NEW_BATCH, CACHE_NEW_CC_VP | CACHE_NEW_SF_VP | CACHE_NEW_CLIP_VP,
                                                gen6_prepare_viewport_state_pointers,
                                                gen6_emit_viewport_state_pointers};
const brw_state_atom brw_gen6_urb = {0, BRW_NEW_CONTEXT, CACHE_NEW_VS_PROG | CACHE_NEW_GS_PROG, gen6_prepare_urb,
                                     upload_urb};
const brw_state_atom brw_gen6_blend_state = {_NEW_COLOR, 0, 0, gen6_upload_blend_state, nullptr};
const brw_state_atom brw_gen6_color_calc_state = {_NEW_COLOR | _NEW_STENCIL, 0, 0, gen6_upload_color_calc_state,
                                                  nullptr};
const brw_state_atom brw_gen6_depth_stencil_state = {_NEW_DEPTH | _NEW_STENCIL, 0, 0, gen6_upload_depth_stencil_state,
                                                     nullptr};
const brw_state_atom brw_gen6_cc_state_pointers = {
    0, BRW_NEW_BATCH, CACHE_NEW_BLEND_STATE | CACHE_NEW_DEPTH_STENCIL_STATE | CACHE_NEW_COLOR_CALC_STATE,
    gen6_prepare_cc_state_pointers, gen6_emit_cc_state_pointers};
const brw_state_atom brw_gen6_wm_constants = {_NEW_PROGRAM_CONSTANTS, BRW_NEW_FRAGMENT_PROGRAM, 0,
                                              gen6_prepare_wm_constants, nullptr};
const brw_state_atom brw_gen6_sampler_state = {0, BRW_NEW_BATCH, CACHE_NEW_SAMPLER, gen6_prepare_sampler_state_pointers,
                                               gen6_emit_sampler_state_pointers};
const brw_state_atom brw_gen6_vs_state = {
    _NEW_TRANSFORM | _NEW_PROGRAM_CONSTANTS,
    BRW_NEW_URB_FENCE | BRW_NEW_CURBE_OFFSETS | BRW_NEW_CONTEXT | BRW_NEW_VS_SURFACE_COUNT, CACHE_NEW_VS_PROG, nullptr,
    gen6_emit_vs_state};
const brw_state_atom brw_gen6_gs_state = {_NEW_TRANSFORM, BRW_NEW_URB_FENCE | BRW_NEW_CURBE_OFFSETS | BRW_NEW_CONTEXT,
                                          CACHE_NEW_GS_PROG, nullptr, gen6_emit_gs_state};
const brw_state_atom brw_gen6_clip_state = {_NEW_TRANSFORM, BRW_NEW_CONTEXT, 0, nullptr, gen6_emit_clip_state};
const brw_state_atom brw_gen6_sf_state = {
    _NEW_LIGHT | _NEW_LINE | _NEW_POINT | _NEW_POLYGON | _NEW_SCISSOR | _NEW_TRANSFORM | _NEW_BUFFERS,
    BRW_NEW_FRAGMENT_PROGRAM | BRW_NEW_CONTEXT, CACHE_NEW_VS_PROG, nullptr, gen6_emit_sf_state};
const brw_state_atom brw_gen6_wm_state = {
    _NEW_COLOR | _NEW_LINE | _NEW_POLYGON | _NEW_POLYGONSTIPPLE | _NEW_BUFFERS | _NEW_PROGRAM_CONSTANTS,
    BRW_NEW_URB_FENCE | BRW_NEW_FRAGMENT_PROGRAM | BRW_NEW_CURBE_OFFSETS | BRW_NEW_BATCH | BRW_NEW_WM_SURFACE_COUNT,
    CACHE_NEW_WM_PROG | CACHE_NEW_SAMPLER, nullptr, gen6_emit_wm_state};
const brw_state_atom brw_gen6_scissor_state = {_NEW_SCISSOR | _NEW_VIEWPORT | _NEW_BUFFERS, 0, 0,
                                               gen6_upload_scissor_state, nullptr};
const brw_state_atom brw_gen6_scissor_state_pointers = {
    0, BRW_NEW_BATCH, CACHE_NEW_SF_UNIT, gen6_prepare_scissor_state_pointers, gen6_emit_scissor_state_pointers};
// ==== end atoms of units not built yet ====

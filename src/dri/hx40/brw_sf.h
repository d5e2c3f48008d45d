// The strips-and-fans set-up program of generations 4 and 5: its key,
// compile record and the set-up emitters.
#pragma once

#include <cstdint>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_eu.h"
#include "dri/hx40/brw_thread_prog.h"

enum : unsigned { SF_POINTS = 0, SF_LINES = 1, SF_TRIANGLES = 2, SF_UNFILLED_TRIS = 3 };

// Zero-filled before it is built: the whole record is the cache key.
struct brw_sf_prog_key {
  uint64_t vs_outputs;
  uint8_t coord_replace_units;  // bit i: unit i replaces its coordinate on point sprites
  uint8_t prim;                 // SF_*
  uint8_t two_sided;
  uint8_t flat;
  uint8_t front_ccw;
  uint8_t sprites;
  uint8_t noperspective_colors;
  uint8_t sprite_lower_left;
};

struct brw_sf_compile {
  brw_eu_program func;
  brw_sf_prog_key key;
  brw_sf_prog_data prog_data;

  brw_reg provoking_index, area, delta_x0, delta_x2, delta_y0, delta_y2;
  brw_reg depth[3], recip_w[3], vtx[3];
  brw_reg recip_area, diff1, diff2, work;
  brw_reg coef_x, coef_y, coef_c;

  uint32_t vert_count, attr_count, attr_regs, setup_count, setup_regs;
  uint8_t index_of_slot[BRW_VUE_SLOTS];
  uint8_t slot_of_index[BRW_VUE_SLOTS];
};

// Fills the key from the context's state.
void brw_sf_build_key(brw_context_record *brw, brw_sf_prog_key *key);
void brw_compile_sf_prog(brw_context_record *brw, const brw_sf_prog_key *key);
void brw_prepare_sf_prog(brw_context_record *brw);

// Builds the program of the key into c (zero-filled by the caller, the
// key copied in) without uploading it.
void brw_sf_build_program(brw_context_record *brw, brw_sf_compile *c);

void brw_emit_point_setup(brw_sf_compile *c, bool allocate);
void brw_emit_point_sprite_setup(brw_sf_compile *c, bool allocate);
void brw_emit_line_setup(brw_sf_compile *c, bool allocate);
void brw_emit_tri_setup(brw_sf_compile *c, bool allocate);
void brw_emit_anyprim_setup(brw_sf_compile *c);

// The SF viewport and unit state (brw_sf_state.cpp).
void brw_upload_sf_viewport(brw_context_record *brw);
void brw_upload_sf_unit(brw_context_record *brw);

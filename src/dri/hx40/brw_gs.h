// The GS (primitive assembly) thread of generations 4 and 5: quads, quad
// strips and line loops rewritten into polygons and line strips.
#pragma once

#include <cstdint>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_eu.h"

// Zero-filled: the whole record is the cache key.
struct brw_gs_prog_key {
  uint64_t vs_outputs;
  uint8_t prim;  // GL primitive mapped: 0, 1, 2, 4, 7 or 8
  uint8_t first_provoking;
  uint8_t needs_thread;
  uint8_t pad[5];
};

struct brw_gs_compile {
  brw_eu_program func;
  brw_gs_prog_key key;
  brw_gs_prog_data prog_data;
  brw_reg g0, vert_slot[4], spare;
  uint32_t attr_count, vert_regs, vert_bytes;
};

void brw_gs_build_key(brw_context_record *brw, brw_gs_prog_key *key);
// Builds the program into c (zero-filled, key copied in); false when the
// key needs none.
bool brw_gs_build_program(brw_context_record *brw, brw_gs_compile *c);
void brw_compile_gs_prog(brw_context_record *brw, const brw_gs_prog_key *key);
void brw_prepare_gs_prog(brw_context_record *brw);
void brw_upload_gs_unit(brw_context_record *brw);

void brw_gs_quads(brw_gs_compile *c);
void brw_gs_quad_strip(brw_gs_compile *c);
void brw_gs_lines(brw_gs_compile *c);

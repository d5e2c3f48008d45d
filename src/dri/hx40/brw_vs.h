// The vertex-program compiler: its state-cache key, the program data the
// other units read, the compile record and the two state atoms (output
// sizes, program).
#pragma once

#include <cstdint>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_eu.h"
#include "dri/hx40/brw_program.h"

constexpr unsigned BRW_VS_MAX_PARAMS = 1024;    // the constant map's capacity
constexpr unsigned BRW_VS_MAX_REGS = 128;       // per program register file
constexpr unsigned BRW_VS_REG_FILES = 12;       // program files up to PROGRAM_ADDR
constexpr unsigned BRW_VS_MAX_IF_DEPTH = 32;    // the translation's IF stack
constexpr unsigned BRW_VS_MAX_LOOP_DEPTH = 31;  // and its loop stack

// Zero-filled, hashed and compared as its two words.
struct brw_vs_program_key {
  uint32_t program_serial;
  uint32_t user_clip_planes : 4;
  uint32_t edge_flag_output : 1;  // an unfilled face: the edge flag goes to the VUE
  uint32_t coord_replace_units : 8;
  uint32_t two_sided_lighting : 1;
  uint32_t point_coord_output : 1;  // generations 4 and 5: a VUE slot for the sprite's coordinate
  uint32_t whole_point_size : 1;    // the point size written is rounded to whole pixels (not a sprite)
  uint32_t pad : 16;
};
static_assert(sizeof(brw_vs_program_key) == 8);

// What the other units read of a compiled vertex program. The state cache
// keeps it followed by the constant map (one signed byte per parameter:
// its push-constant slot or -1).
struct brw_vs_program_data {
  uint32_t const_read_regs;  // push registers before the inputs (clip planes, constants)
  uint32_t vue_read_regs;    // VUE rows of inputs read per vertex
  uint32_t grf_count;
  uint64_t outputs_written;  // bit i: vertex output slot i
  uint32_t const_floats;     // float push constants
  uint32_t inputs_used;      // bit i: vertex attribute i
  uint32_t vue_entry_size;   // URB allocation units
};

struct brw_vs_output_copy {
  bool read_back;  // the program reads the output back: a GRF shadows it
  brw_reg reg;
};

struct brw_vs_const_slot {
  int32_t param_index;  // the parameter the register holds, -1 none
  brw_reg reg;
};

// One compile; zero-filled before use (heap-allocated: the EU program
// store is large).
struct brw_vs_compile_state {
  brw_eu_program eu;
  brw_vs_program_key key;
  brw_vs_program_data prog_data;
  int8_t constant_map[BRW_VS_MAX_PARAMS];
  brw_vertex_program_record *vp;
  uint32_t input_count;
  uint32_t first_output_reg;
  uint32_t output_count;
  uint32_t overflow_output;  // first slot without a message register, 0 none
  uint32_t temp_base, temp_next;
  brw_reg payload_r0;
  brw_reg regs[BRW_VS_REG_FILES][BRW_VS_MAX_REGS];
  brw_reg clip_plane_regs[6];
  brw_vs_output_copy output_copies[BRW_VS_MAX_REGS];
  brw_vs_const_slot const_slots[3];
  bool uses_calls;
  brw_reg call_stack;
  // Nothing of the program may be uploaded: it is malformed (reported as
  // an internal problem), or, with too_large, a valid program needing more
  // registers, nesting or code than the VS holds, which the software
  // pipeline draws as an ordinary fallback.
  bool failed;
  bool too_large;
};

// vp may be null: the key without a program serial.
void brw_vs_build_key(const brw_context_record *brw, const gl_program *vp, brw_vs_program_key *key);
// What a compile under key records as written and read, from what the
// program itself writes and reads.
uint64_t brw_vs_outputs_for_key(uint64_t outputs, const brw_vs_program_key &key, int gen);
uint32_t brw_vs_inputs_for_key(uint32_t inputs, const brw_vs_program_key &key);
// Compiles c->vp under c->key into c->eu and c->prog_data without
// uploading (the executor tests run this); false when the program cannot
// be compiled.
bool brw_vs_build_program(brw_context_record *brw, brw_vs_compile_state *c);
// Compiles and uploads into the state cache; the result becomes current.
void brw_vs_compile_program(brw_context_record *brw, brw_vertex_program_record *vp, const brw_vs_program_key *key);

void brw_prepare_vs_output_sizes(brw_context_record *brw);
void brw_prepare_vs_program(brw_context_record *brw);

// The translation (brw_vs_emit.cpp): register allocation, then every
// instruction, ending in the URB writes.
void brw_vs_alloc_regs(brw_vs_compile_state *c);
void brw_vs_emit(brw_vs_compile_state *c);
bool brw_vs_source_may_be_immediate(prog_opcode opcode, unsigned source);

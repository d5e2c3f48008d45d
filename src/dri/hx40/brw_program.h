// The backend's program records and hooks: the core's records followed by
// what the compilers key their caches on.
#pragma once

#include <cstdint>

#include "program/program.h"

struct gl_context;
struct gl_driver_hooks;

struct brw_vertex_program_record {
  gl_program base;
  // From the context's counter at creation and at every new instruction
  // list; the VS key carries it, so a changed program never hits the cache.
  uint32_t serial;
  // Set by each compile: some constants are read from the constant buffer.
  bool use_const_buffer;
};

struct brw_fragment_program_record {
  gl_program base;
  uint32_t serial;
  uint32_t compiler_word;  // owned by the fragment-program compiler
};

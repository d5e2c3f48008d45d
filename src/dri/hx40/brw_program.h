// The backend's program records and hooks: the core's records followed by
// what the compilers key their caches on.
#pragma once

#include <cstdint>

#include "program/program.h"

struct gl_context;
struct gl_driver_hooks;

struct brw_vertex_program_record {
  vertex_program_record base;
  // From the context's counter at creation and at every new instruction
  // list; the VS key carries it, so a changed program never hits the cache.
  uint32_t serial;
  // Set by each compile: some constants are read from the constant buffer.
  bool use_const_buffer;
};

struct brw_fragment_program_record {
  fragment_program_record base;
  uint32_t serial;
  uint32_t compiler_word;  // owned by the fragment-program compiler
};

// The record a backend program belongs to; every vertex and fragment
// program of a backend context is one (brw_new_program makes them).
inline brw_vertex_program_record *brw_vertex_program(gl_program *prog) {
  return reinterpret_cast<brw_vertex_program_record *>(prog);
}
inline const brw_vertex_program_record *brw_vertex_program(const gl_program *prog) {
  return reinterpret_cast<const brw_vertex_program_record *>(prog);
}
inline brw_fragment_program_record *brw_fragment_program(gl_program *prog) {
  return reinterpret_cast<brw_fragment_program_record *>(prog);
}

// Installs the program hooks into a hook table that already holds the
// Intel layer's (the software pipeline's program-string hook among them).
void brwInitFragProgFuncs(gl_driver_hooks *functions);

void brw_bind_program(gl_context *ctx, GLenum target, gl_program *prog);
gl_program *brw_new_program(gl_context *ctx, GLenum target, GLuint id);
void brw_delete_program(gl_context *ctx, gl_program *prog);
GLboolean brw_is_program_native(gl_context *ctx, GLenum target, gl_program *prog);
// False rejects the program: its instructions use something the
// compilers cannot translate (the reason goes to the GLSL program's log).
GLboolean brw_program_string_notify(gl_context *ctx, GLenum target, gl_program *prog);

// Appends message to the info log of the GLSL program named like prog and
// marks that program unlinked; nothing for an assembly program.
void brw_program_info_log(gl_context *ctx, const gl_program *prog, const char *message);

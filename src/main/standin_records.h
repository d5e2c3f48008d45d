// Least heads of records whose modules are not built yet: only the fields
// that the shared-objects record and its tests touch. Each block belongs to
// one module; the work that builds the module's record deletes its block.
#ifndef VORN_MAIN_STANDIN_RECORDS_H
#define VORN_MAIN_STANDIN_RECORDS_H

#include <pthread.h>

#include <cstdint>

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

// ---- transform feedback objects ----
constexpr unsigned VORN_MAX_FEEDBACK_BUFFERS = 32;
struct gl_xfb_record {
  GLuint Name;
  uint8_t Active;
  uint8_t Paused;
  gl_buffer_record *Buffers[VORN_MAX_FEEDBACK_BUFFERS];
  int64_t Offset[VORN_MAX_FEEDBACK_BUFFERS];
  int64_t Size[VORN_MAX_FEEDBACK_BUFFERS];
};

// ---- GLSL shader objects ----
// Shaders and program objects share one name table; the leading type tag
// tells them apart.
constexpr GLenum VORN_SHADER_PROGRAM_TYPE = 0x9999;
struct exec_list;
class glsl_symbol_table;
struct gl_shader {
  GLenum Type;
  GLuint Name;
  int32_t RefCount;
  exec_list *ir;                 // instructions of the last compile
  glsl_symbol_table *symbols;    // its symbol table
};
// A zero-filled shader of `type` with reference count 1, a ralloc root.
gl_shader *_vorn_new_shader(gl_context *ctx, GLuint name, GLenum type);
struct gl_shader_program {
  GLenum Type;  // VORN_SHADER_PROGRAM_TYPE
  GLuint Name;
  int32_t RefCount;
};
void _vorn_free_shader_program_data(gl_context *ctx, gl_shader_program *program);

#endif

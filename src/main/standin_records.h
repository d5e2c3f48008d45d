// Least heads of records whose modules are not built yet: only the fields
// that the shared-objects record and its tests touch. Each block belongs to
// one module; the work that builds the module's record deletes its block.
#ifndef VORN_MAIN_STANDIN_RECORDS_H
#define VORN_MAIN_STANDIN_RECORDS_H

#include <pthread.h>

#include <cstdint>

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

// ---- buffer objects ----
struct gl_buffer_record {
  pthread_mutex_t Mutex;
  int32_t RefCount;
  GLuint Name;
  GLvoid *Pointer;  // the mapping, null when unmapped
};

// ---- GLSL shader objects ----
// Shaders and program objects share one name table; the leading type tag
// tells them apart.
constexpr GLenum VORN_SHADER_PROGRAM_TYPE = 0x9999;
struct gl_shader {
  GLenum Type;
  GLuint Name;
  int32_t RefCount;
};
struct gl_shader_program {
  GLenum Type;  // VORN_SHADER_PROGRAM_TYPE
  GLuint Name;
  int32_t RefCount;
};
void _vorn_free_shader_program_data(gl_context *ctx, gl_shader_program *program);

// ---- display lists ----
struct gl_display_list;
void _vorn_destroy_list(gl_context *ctx, gl_display_list *list);

// ---- sync objects ----
struct gl_sync_record {
  gl_sync_link Link;  // in the shared sync list; first, so a link is its record
};
void _vorn_release_sync_object(gl_context *ctx, gl_sync_record *sync);

#endif

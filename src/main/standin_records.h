// Least heads of records whose modules are not built yet: only the fields
// that the shared-objects record and its tests touch. Each block belongs to
// one module; the work that builds the module's record deletes its block.
#ifndef VORN_MAIN_STANDIN_RECORDS_H
#define VORN_MAIN_STANDIN_RECORDS_H

#include <pthread.h>

#include <cstdint>

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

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
struct prog_param_list;
struct gl_shader_program {
  GLenum Type;  // VORN_SHADER_PROGRAM_TYPE
  GLuint Name;
  int32_t RefCount;
  struct {
    GLenum BufferMode;
    GLuint NumVarying;
    char **VaryingNames;  // each name and the array are allocated
  } TransformFeedback;
  prog_param_list *Varying;  // the linked program's varyings, or null
};
// The program object of a name in the shared shader-object table, or null.
gl_shader_program *_vorn_lookup_shader_program(gl_context *ctx, GLuint name);
// Copies at most max - 1 characters, terminated when max > 0.
void _vorn_copy_string(char *dst, GLsizei max, GLsizei *length, const char *src);
void _vorn_free_shader_program_data(gl_context *ctx, gl_shader_program *program);

// ---- ARB program entry points ----
void _vorn_GenProgramsARB(GLsizei n, GLuint *ids);
void _vorn_BindProgramARB(GLenum target, GLuint id);
void _vorn_ProgramStringARB(GLenum target, GLenum format, GLsizei len, const GLvoid *string);
void _vorn_DeleteProgramsNV(GLsizei n, const GLuint *ids);

#endif

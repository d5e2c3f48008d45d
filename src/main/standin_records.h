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
void _vorn_reference_shader_program(gl_context *ctx, gl_shader_program **ptr, gl_shader_program *program);
// Makes the program current for GL_VERTEX_SHADER, GL_GEOMETRY_SHADER or GL_FRAGMENT_SHADER.
void _vorn_use_shader_program_for_stage(gl_context *ctx, GLenum stage, gl_shader_program *program);
void _vorn_UseProgram(GLuint program);

// ---- ARB program entry points ----
void _vorn_GenProgramsARB(GLsizei n, GLuint *ids);
void _vorn_BindProgramARB(GLenum target, GLuint id);
void _vorn_ProgramStringARB(GLenum target, GLenum format, GLsizei len, const GLvoid *string);
void _vorn_DeleteProgramsNV(GLsizei n, const GLuint *ids);
void _vorn_ProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void _vorn_ProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat *params);

// ---- fixed-function state ----
void _vorn_ColorTable(GLenum target, GLenum internal_format, GLsizei width, GLenum format, GLenum type,
                      const GLvoid *table);
void _vorn_ColorSubTable(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                         const GLvoid *data);

#endif

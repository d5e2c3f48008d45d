// GLSL shader objects and program objects: one name space in the share
// group's shader-object table, kept alive by reference counts that the name
// table, program attachments and the per-context program slots hold.
#ifndef VORN_MAIN_SHADEROBJ_H
#define VORN_MAIN_SHADEROBJ_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_driver_hooks;
struct gl_program;
struct prog_param_list;
struct prog_uniform_table;
struct exec_list;
class glsl_symbol_table;

// Program objects carry this tag where shaders carry their stage enum.
constexpr GLenum VORN_SHADER_PROGRAM_TYPE = 0x9999;

// Per-stage arrays (linked shaders, compiler options) are indexed so.
enum vorn_shader_stage : unsigned {
  VORN_STAGE_VERTEX = 0,
  VORN_STAGE_FRAGMENT = 1,
  VORN_STAGE_GEOMETRY = 2,
  VORN_STAGE_COUNT = 3,
};

// The built-in function library shaders one compile may refer to.
constexpr unsigned VORN_MAX_BUILTINS_TO_LINK = 16;

// One shader object; a ralloc root, so everything the compiler hangs under
// it goes with it.
struct gl_shader {
  GLenum Type;  // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER or GL_GEOMETRY_SHADER_ARB
  GLuint Name;
  int32_t RefCount;  // the name table's, plus one per attaching program
  uint8_t DeletePending;
  uint8_t CompileStatus;
  char *Source;             // malloc'ed, owned
  uint32_t SourceChecksum;  // never computed: stays 0
  gl_program *Program;      // counted
  char *InfoLog;            // ralloc string under the shader, may be null
  uint32_t Pragmas;         // the stage's default pragma settings at the last compile
  uint32_t Version;         // GLSL version of the last compile
  exec_list *ir;            // under the shader
  glsl_symbol_table *symbols;
  // Library shaders the compile referred to; each entry holds a reference
  // (_vorn_glsl_reference_builtin_profile), dropped with the shader.
  gl_shader *builtins_to_link[VORN_MAX_BUILTINS_TO_LINK];
  uint32_t num_builtins_to_link;
};

// One program object; a ralloc root as well.
struct gl_shader_program {
  GLenum Type;  // VORN_SHADER_PROGRAM_TYPE
  GLuint Name;
  int32_t RefCount;  // the name table's, plus one per context slot holding it
  uint8_t DeletePending;
  GLuint NumShaders;
  gl_shader **Shaders;          // malloc'ed, NumShaders counted entries
  prog_param_list *Attributes;  // glBindAttribLocation: INPUT entries, token 0 the index
  struct {
    GLenum BufferMode;
    GLuint NumVarying;
    char **VaryingNames;  // each name and the array are malloc'ed
  } TransformFeedback;
  struct {
    GLint VerticesOut;
    GLenum InputType;
    GLenum OutputType;
  } Geom;
  gl_program *VertexProgram;  // counted results of the link hook
  gl_program *FragmentProgram;
  gl_program *GeometryProgram;
  prog_uniform_table *Uniforms;  // null when not linked
  prog_param_list *Varying;      // varyings collected while programs are made
  uint8_t LinkStatus;
  uint8_t Validated;
  char *InfoLog;     // ralloc string, may be null
  uint32_t Version;  // GLSL version of the linked shaders
  // Per stage; owned by the program (not counted) and freed through
  // Driver.DeleteShader.
  gl_shader *_LinkedShaders[VORN_STAGE_COUNT];
};

// Default driver hooks.
gl_shader *_vorn_new_shader(gl_context *ctx, GLuint name, GLenum type);
void _vorn_delete_shader(gl_context *ctx, gl_shader *shader);
gl_shader_program *_vorn_new_shader_program(gl_context *ctx, GLuint name);
void _vorn_delete_shader_program(gl_context *ctx, gl_shader_program *prog);
void _vorn_init_shader_object_functions(gl_driver_hooks *driver);

// For drivers that allocate larger records of their own (zero-filled).
void _vorn_init_shader(gl_context *ctx, gl_shader *shader);
void _vorn_init_shader_program(gl_context *ctx, gl_shader_program *prog);

// Drops the per-stage programs, the uniform table and the varying list.
void _vorn_clear_shader_program_data(gl_context *ctx, gl_shader_program *prog);
// Everything the program holds apart from the record itself.
void _vorn_free_shader_program_data(gl_context *ctx, gl_shader_program *prog);

// Counted assignment of *slot. The count changes, and the removal of the name
// of an object whose count reaches 0, happen under the shared mutex, so a
// look-up under that mutex never finds an object that is being freed; the
// driver's delete hook runs after the mutex is released. The caller must not
// hold the shared mutex.
void _vorn_reference_shader(gl_context *ctx, gl_shader **slot, gl_shader *shader);
void _vorn_reference_shader_program(gl_context *ctx, gl_shader_program **slot, gl_shader_program *prog);

// Look-up by name: null for name 0, an unused name or an object of the other
// kind. The _err forms also report GL_INVALID_VALUE (0 or unused) or
// GL_INVALID_OPERATION (other kind) with `caller` as the message.
gl_shader *_vorn_lookup_shader(gl_context *ctx, GLuint name);
gl_shader_program *_vorn_lookup_shader_program(gl_context *ctx, GLuint name);
gl_shader *_vorn_lookup_shader_err(gl_context *ctx, GLuint name, const char *caller);
gl_shader_program *_vorn_lookup_shader_program_err(gl_context *ctx, GLuint name, const char *caller);

// Look-up and reference in one step under the shared mutex, so that a
// delete in another context cannot free the object while the caller uses it.
// The caller drops the reference with _vorn_reference_shader(_program).
// With a caller text the errors of the _err forms are reported; without one
// a miss is silent.
gl_shader *_vorn_lookup_shader_reference(gl_context *ctx, GLuint name, const char *caller);
gl_shader_program *_vorn_lookup_shader_program_reference(gl_context *ctx, GLuint name, const char *caller);

// Per-stage index of a shader type; VORN_STAGE_COUNT for anything else.
unsigned _vorn_shader_stage_index(GLenum type);

#endif

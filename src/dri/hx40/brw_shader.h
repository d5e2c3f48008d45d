// The backend's GLSL shader objects and hooks, and the IR passes that shape
// the linked fragment IR for the GLSL fragment backend.
#pragma once

#include "main/shaderobj.h"
#include "vorn_gl/vorn_gl.h"

struct exec_list;
struct gl_context;

// A shader object of the backend. `lowered_ir` is the linked fragment IR
// after the backend's lowering (null until a link makes this shader a
// program's linked fragment shader); a ralloc child of the record that owns
// its nodes, replaced by every link.
struct brw_glsl_shader_record {
  gl_shader base;
  exec_list *lowered_ir;
};

// The GLSL shader hooks (Driver.NewShader, NewProgramObject, CompileShader
// and LinkProgram). Despite the "fs", they serve every stage: the vertex
// shader is compiled and linked here too, the fragment one also keeps its
// lowered IR for the native backend.
gl_shader *brw_fs_new_shader(gl_context *ctx, GLuint name, GLenum type);
gl_shader_program *brw_fs_new_shader_program(gl_context *ctx, GLuint name);
GLboolean brw_fs_compile_shader(gl_context *ctx, gl_shader *shader);
GLboolean brw_fs_link_shader(gl_context *ctx, gl_shader_program *prog);

// Divides every cube-map lookup coordinate by the magnitude of its largest
// component. True when a coordinate was rewritten.
bool brw_normalize_cubemap_coordinates(exec_list *instructions);
// Rewrites every expression with a vector operand into one scalar
// expression per channel. True when an assignment was split.
bool brw_split_channel_expressions(exec_list *instructions);
// Replaces vector temporaries that are only ever used one channel at a
// time by one scalar per channel. True when a variable was split.
bool brw_split_vector_variables(exec_list *instructions);

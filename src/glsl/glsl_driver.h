/* The compile and link drivers behind glCompileShader and glLinkProgram:
 * the front end, the common optimisations and the whole-program linker, with
 * the traces the VORN_GLSL switches select. */
#ifndef VORN_GLSL_GLSL_DRIVER_H
#define VORN_GLSL_GLSL_DRIVER_H

struct gl_context;
struct gl_shader;
struct gl_shader_program;

/* VORN_GLSL switches, one bit per keyword. */
enum vorn_glsl_flag : unsigned {
  VORN_GLSL_DUMP = 0x01,
  VORN_GLSL_LOG = 0x02,
  VORN_GLSL_OPT = 0x04,
  VORN_GLSL_NO_OPT = 0x08,
  VORN_GLSL_UNIFORMS = 0x10,
  VORN_GLSL_NOP_VERT = 0x20,
  VORN_GLSL_NOP_FRAG = 0x40,
  VORN_GLSL_USE_PROG = 0x80,
};

/* Compiles in place: the outcome is CompileStatus and the info log. */
void _vorn_compile_glsl_shader(gl_context *ctx, gl_shader *shader);
/* Links in place: the outcome is LinkStatus and the info log. */
void _vorn_link_glsl_program(gl_context *ctx, gl_shader_program *prog);

#endif

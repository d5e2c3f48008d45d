// The GLSL link hook: each linked stage is lowered by its compiler options,
// translated from IR into a program of the instruction set and handed to
// the driver.
#ifndef VORN_PROGRAM_IR_TO_VORN_H
#define VORN_PROGRAM_IR_TO_VORN_H

#include <cstdint>

#include "program/prog_statevars.h"
#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_program;
struct gl_shader_program;
struct glsl_type;
class ir_dereference;

// Registers of 4 components a value of the type takes.
unsigned type_size(const glsl_type *type);

// The default Driver.LinkProgram: false only when the driver refuses a
// program. Requires a successful link.
GLboolean _vorn_ir_link_shader(gl_context *ctx, gl_shader_program *prog);

// Whether the uniforms of every linked stage fit in the registers a program
// can name; false after a link message. Cheap, and checked before any
// lowering, whose cost grows with the uniform arrays a variable indexes.
bool _vorn_ir_uniforms_fit(gl_shader_program *prog);

// Texture unit the sampler dereference names in the program's parameters.
int _vorn_sampler_unit_of_dereference(ir_dereference *sampler, gl_shader_program *shader_program,
                                      const gl_program *prog);

// The state a built-in uniform reads: per member, its state tokens and the
// swizzle (3 bits a channel) of the channels it takes from that state.
struct builtin_element {
  const char *field;
  int32_t tokens[STATE_LENGTH];
  uint32_t swizzle;
};

struct builtin_uniform {
  const char *name;
  builtin_element elements[12];
  unsigned count;
};

// The row of the built-in uniform of that name, or null.
const builtin_uniform *_vorn_find_builtin_uniform(const char *name);

// Appends the text to the info log and fails the link.
void fail_link(gl_shader_program *prog, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#endif

// Program listings for debugging: ARB, NV and debug syntax. The text
// helpers return per-thread buffers that the next call of the same helper
// overwrites.
#ifndef VORN_PROGRAM_PROG_PRINT_H
#define VORN_PROGRAM_PROG_PRINT_H

#include <cstdint>
#include <cstdio>

#include "program/prog_instruction.h"
#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_program;
struct gl_shader;
struct prog_param_list;

enum prog_print_mode : int {
  PROG_PRINT_ARB = 0,
  PROG_PRINT_NV = 1,
  PROG_PRINT_DEBUG = 2,
};

const char *_vorn_swizzle_text(uint32_t swizzle, uint32_t negate_mask, bool extended);
const char *_vorn_writemask_text(uint32_t mask);
const char *_vorn_condition_name(uint32_t code);
const char *_vorn_binary_text(uint64_t value);
const char *_vorn_reg_file_label(uint32_t file);
// Vertex-input name for GL_VERTEX_PROGRAM_ARB, else the fragment-input name.
const char *arb_input_attrib_string(uint32_t index, GLenum program_target);
const char *reg_string(uint32_t file, int32_t index, int mode, bool relative, const gl_program *program,
                       bool has_second_index, bool second_relative, int32_t second_index);

void _vorn_print_alu_instruction_to(FILE *stream, const prog_insn *insn, const char *mnemonic, uint32_t source_count,
                                    int mode, const gl_program *program);
// Returns the indent for the next instruction.
int _vorn_print_instruction_with_mode(FILE *stream, const prog_insn *insn, int indent, int mode,
                                      const gl_program *program);
// Returns the indent after the last instruction.
int _vorn_print_program_with_mode(FILE *stream, const gl_program *program, int mode, bool line_numbers);
void _vorn_print_parameter_list_to(FILE *stream, const prog_param_list *list);
// Writes shader_<name>.vert/.frag/.geom in the working directory.
void _vorn_dump_shader_to_file(const gl_shader *shader);

// Conveniences for a debugger: all print to stderr.
void _vorn_print_program(const gl_program *program);
void _vorn_print_instruction(const prog_insn *insn);
int _vorn_print_instruction_to_stderr(const prog_insn *insn, int indent, int mode, const gl_program *program);
void _vorn_print_alu_instruction(const prog_insn *insn, const char *mnemonic, uint32_t source_count);
void _vorn_print_parameter_list(const prog_param_list *list);
void _vorn_print_swizzle(uint32_t swizzle);
void _vorn_print_fragment_inputs(uint32_t mask);
void _vorn_print_vertex_inputs(uint32_t mask);
void _vorn_dump_program_counters(gl_context *ctx, gl_program *program);
// Appends the parameter values at first draw to the shader's dump file.
void _vorn_append_first_draw_constants(const gl_shader *shader, const gl_program *program);

#endif

// What the ARB grammar's actions call: declarations, operands, instruction
// nodes, options and the parameter bindings of PARAM statements.
#ifndef VORN_PROGRAM_ARB_PARSE_SUPPORT_H
#define VORN_PROGRAM_ARB_PARSE_SUPPORT_H

#include <cstdint>

#include "program/program_parser.h"

struct prog_param_list;

// Result-colour face encodings of the grammar (indexed: plus the number).
enum {
  ARB_FACE_NONE = 0,
  ARB_FACE_FRONT = 1,
  ARB_FACE_BACK = 2,
  ARB_FACE_INDEXED = 16,
};

// Declarations and look-ups in name space 0.
arb_symbol *arb_declare_identifier(arb_parse_state *state, char *name, uint32_t kind, const arb_location *location);
arb_symbol *arb_find_symbol(arb_parse_state *state, const char *name);
bool arb_declare_alias(arb_parse_state *state, const char *name, const arb_location *name_location,
                       const char *existing, const arb_location *existing_location);
// False when a generic attribute and the conventional one it aliases are
// both in use.
bool arb_attribute_aliases_ok(const arb_parse_state *state);
uint32_t arb_attribute_limit(const arb_parse_state *state);
// The result slot of result.color with its face and colour type, or -1.
int32_t arb_result_color_slot(const arb_parse_state *state, int32_t face, int32_t color_type);

// Options; the condition code of a name, 0 when it is none.
bool arb_accept_vertex_option(arb_parse_state *state, const char *name);
bool arb_accept_fragment_option(arb_parse_state *state, const char *name);
uint32_t arb_condition_code_from_name(const char *name);
// One letter of "xyzw" or "rgba" as an extended-swizzle component.
bool arb_extended_swizzle_letter(const char *name, arb_ext_swiz_comp *component);

// Operands and instruction nodes.
prog_dest_register arb_make_dest_operand(prog_reg_file file, uint32_t index);
arb_src_operand arb_make_undefined_source();
arb_instruction_node *arb_new_instruction_node(const arb_insn_template *templ, const prog_dest_register *dst,
                                               const arb_src_operand *src0, const arb_src_operand *src1,
                                               const arb_src_operand *src2);
arb_instruction_node *arb_new_single_source_instruction(prog_opcode opcode, const prog_dest_register *dst,
                                                        const arb_src_operand *src0);
void arb_fill_instruction_operands(arb_instruction_node *node, const prog_dest_register *dst,
                                   const arb_src_operand *src0, const arb_src_operand *src1,
                                   const arb_src_operand *src2);
void arb_append_instruction(arb_parse_state *state, arb_instruction_node *node);
// Records the unit's target; false when the unit already has another one.
bool arb_use_texture_unit(arb_parse_state *state, arb_instruction_node *node, int32_t unit, arb_tex_target target);

// Messages: a new string of exactly the formatted length (null when out of
// memory), and the relative-offset message.
char *arb_format_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
void arb_report_offset_too_large(const arb_location *location, arb_parse_state *state, int32_t offset);

// GL_OUT_OF_MEMORY, and a program error at the location so that the parse
// fails.
void arb_report_out_of_memory(const arb_location *location, arb_parse_state *state);

// Parameter bindings. Each returns the index of the last entry added (0 when
// a descending range adds none), -1 when out of memory.
arb_symbol arb_new_binding();
int32_t arb_bind_symbol_to_state(gl_program *program, arb_symbol *binding, const int32_t tokens[STATE_LENGTH]);
int32_t arb_bind_symbol_to_program_param(gl_program *program, arb_symbol *binding, const int32_t tokens[STATE_LENGTH]);
int32_t arb_bind_symbol_to_constant(gl_program *program, arb_symbol *binding, const arb_const_vector *vector,
                                    bool packing);
int32_t arb_add_state_reference_plain(prog_param_list *list, const int32_t tokens[STATE_LENGTH]);

#endif

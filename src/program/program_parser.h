// The ARB assembly parser's own records: the parse state shared by the
// scanner (program_lexer.l) and the grammar (program_parse.y), the declared
// names, the instruction nodes and the token values.
#ifndef VORN_PROGRAM_PROGRAM_PARSER_H
#define VORN_PROGRAM_PROGRAM_PARSER_H

#include <cstdint>

#include "program/prog_instruction.h"
#include "program/prog_statevars.h"
#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_program;
struct gl_program_limits;
struct scoped_symbol_table;

enum arb_symbol_kind : uint32_t {
  ARB_SYM_ADDRESS = 1,
  ARB_SYM_ATTRIB = 2,
  ARB_SYM_PARAM = 3,
  ARB_SYM_TEMP = 4,
  ARB_SYM_OUTPUT = 5,
};

enum arb_option_flags : uint32_t {
  ARB_OPT_POSITION_INVARIANT = 1u << 0,
  ARB_OPT_FOG_SHIFT = 1,
  ARB_OPT_FOG_MASK = 3u << 1,  // 1 exp, 2 exp2, 3 linear
  ARB_OPT_PRECISION_SHIFT = 3,
  ARB_OPT_PRECISION_MASK = 3u << 3,  // 1 nicest, 2 fastest
  ARB_OPT_DRAW_BUFFERS = 1u << 5,
  ARB_OPT_SHADOW = 1u << 6,
  ARB_OPT_TEXTURE_RECT = 1u << 7,
  ARB_OPT_TEXTURE_ARRAY = 1u << 8,
  ARB_OPT_NV_FRAGMENT = 1u << 9,
  ARB_OPT_ORIGIN_UPPER_LEFT = 1u << 10,
  ARB_OPT_PIXEL_CENTER_INTEGER = 1u << 11,
};

enum {
  ARB_PROGRAM_NONE = 0,
  ARB_PROGRAM_VERTEX = 1,
  ARB_PROGRAM_FRAGMENT = 2,
};

enum {
  ARB_SYMBOL_IS_ARRAY = 1u << 0,
  ARB_SYMBOL_INDIRECT = 1u << 1,
  ARB_SYMBOL_PLACED = 1u << 2,
};

// One declared name, or the binding a PARAM initialiser or inline use builds.
struct arb_symbol {
  arb_symbol *next;
  char *name;  // owned
  uint32_t kind;
  uint32_t attrib_slot;
  uint32_t result_slot;
  prog_reg_file binding_file;
  int32_t binding_first;  // -1 while unbound
  uint32_t binding_swizzle;
  uint32_t binding_count;
  uint32_t temp_index;
  uint32_t flags;
};

struct arb_src_operand {
  prog_src_register Base;
  arb_symbol *array_symbol;  // the PARAM array of a relative operand
  // The index at full width (for a relative operand its offset): the
  // register's Index field is narrower than the offsets the language allows
  // and than the parameter list may grow during the parse.
  int32_t full_index;
};

struct arb_instruction_node {
  prog_insn Base;
  arb_instruction_node *next;
  arb_src_operand Src[3];
};

struct arb_location {
  uint32_t first_line;
  uint32_t first_column;
  uint32_t last_line;
  uint32_t last_column;
  uint32_t position;
};

struct arb_insn_template {
  prog_opcode Opcode;
  uint32_t CondUpdate : 1;
  uint32_t Saturate : 2;
  uint32_t Precision : 3;
};

struct arb_swiz_mask {
  uint32_t swizzle : 12;
  uint32_t mask : 4;
};

enum {
  ARB_SWZ_RGBA = 1u << 0,
  ARB_SWZ_XYZW = 1u << 1,
  ARB_SWZ_NEGATE = 1u << 2,
};

struct arb_ext_swiz_comp {
  uint32_t selector;
  uint32_t flags;
};

struct arb_tex_target {
  uint32_t index;
  uint32_t shadow;
};

struct arb_state_tokens {
  int32_t tokens[STATE_LENGTH];
};

struct arb_const_vector {
  uint32_t count;
  float data[4];
};

union arb_token_value {
  int32_t integer;
  float real;
  char *string;
  arb_insn_template temp;
  arb_swiz_mask swiz_mask;
  arb_instruction_node *inst;
  prog_dest_register dst_reg;
  arb_src_operand src_reg;
  arb_ext_swiz_comp ext_swizzle;
  arb_symbol *sym;
  arb_tex_target tex_target;
  arb_state_tokens state;
  arb_const_vector vector;
  arb_symbol binding;
};

struct arb_parse_state {
  gl_context *context;
  gl_program *program;
  const gl_program_limits *stage_limits;
  scoped_symbol_table *symbols;
  arb_symbol *declared;
  void *lexer;
  arb_instruction_node *first_node;
  arb_instruction_node *last_node;
  uint32_t max_texture_coord_units;
  uint32_t max_texture_image_units;
  uint32_t max_texture_units;
  uint32_t max_clip_planes;
  uint32_t max_lights;
  uint32_t max_program_matrices;
  uint32_t max_draw_buffers;
  int32_t own_param_token;
  uint32_t named_attribs;
  uint32_t program_kind;
  uint32_t options;
  bool has_kill;
  // The text length, for the layout's error position.
  uint32_t text_length;
};

// Scanner (program_lexer.l).
bool arb_scanner_open_string(void **scanner, arb_parse_state *state, const char *text, GLsizei length);
int arb_program_scan_token(arb_token_value *value, arb_location *location, void *scanner);
void arb_scanner_close(void *scanner);
bool arb_read_opcode_suffix(const arb_parse_state *state, const char *suffix, arb_insn_template *templ);
int arb_scan_identifier(arb_parse_state *state, const char *text, arb_token_value *value);

// Grammar (program_parse.y): 0 accepted, 1 stopped by an error, 2 parse
// stack exhausted.
int arb_grammar_parse(arb_parse_state *state);
void arb_report_parse_error(const arb_location *location, arb_parse_state *state, const char *message);

// The parse driver: state->program must point at a zeroed program record.
bool _vorn_run_arb_program_parser(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length,
                                  arb_parse_state *state);

#endif

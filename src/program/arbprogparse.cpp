// The ARB program parse driver, the two entry operations that move a parsed
// program into the caller's record, and the helpers the grammar's actions
// call (declarations, operands, nodes, options, parameter bindings).
#include "program/arbprogparse.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "main/mtypes.h"
#include "program/arb_parse_support.h"
#include "program/prog_parameter.h"
#include "program/prog_parameter_layout.h"
#include "program/program.h"
#include "program/program_parser.h"
#include "program/programopt.h"
#include "program/symbol_table.h"

// ---- messages ----

char *arb_format_message(const char *format, ...) {
  // The format is run twice, first to measure and then to write, and the argument list is
  // restarted in between because a va_list cannot be read again once vsnprintf has used it.
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0)
    return nullptr;
  // The measured length leaves out the NUL, hence the extra byte. The caller owns the string and
  // releases it with std::free.
  char *text = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
  if (!text)
    return nullptr;
  va_start(args, format);
  std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
  va_end(args);
  return text;
}

// Reports one problem twice, as a GL error and as a program error at the location's position. Each
// report falls back to the bare message when its formatted string cannot be allocated, so an error
// is still raised when memory is short.
void arb_report_parse_error(const arb_location *location, arb_parse_state *state, const char *message) {
  gl_context *ctx = state->context;
  char *gl_text = arb_format_message("glProgramStringARB(%s)\n", message);
  // The text goes through "%s" because a message can contain an identifier or other program text,
  // which must not be read as a format.
  _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", gl_text ? gl_text : message);
  std::free(gl_text);
  char *text =
      arb_format_message("line %u, char %u: error: %s\n", location->first_line, location->first_column, message);
  _vorn_record_program_error(ctx, static_cast<GLint>(location->position), text ? text : message);
  std::free(text);
}

void arb_report_offset_too_large(const arb_location *location, arb_parse_state *state, int32_t offset) {
  char text[100];
  // The longest result, with an 11-character negative number, takes 48 bytes including the NUL, so
  // the buffer cannot truncate it.
  std::snprintf(text, sizeof text, "relative address offset too large (%d)", offset);
  arb_report_parse_error(location, state, text);
}

void arb_report_out_of_memory(const arb_location *location, arb_parse_state *state) {
  _vorn_report_gl_error(state->context, GL_OUT_OF_MEMORY, "glProgramStringARB");
  _vorn_record_program_error(state->context, static_cast<GLint>(location->position), "out of memory\n");
}

// ---- declarations ----

arb_symbol *arb_find_symbol(arb_parse_state *state, const char *name) {
  return static_cast<arb_symbol *>(_vorn_symbol_table_find_symbol(state->symbols, 0, name));
}

// On success the new symbol takes over the name string, which free_parse_records frees later. On
// each failure path null is returned and the name stays with the caller, since it is stored in the
// symbol only after the last check.
arb_symbol *arb_declare_identifier(arb_parse_state *state, char *name, uint32_t kind, const arb_location *location) {
  if (arb_find_symbol(state, name)) {
    arb_report_parse_error(location, state, "redeclared identifier");
    return nullptr;
  }
  auto *sym = static_cast<arb_symbol *>(std::calloc(1, sizeof(arb_symbol)));
  if (!sym) {
    arb_report_out_of_memory(location, state);
    return nullptr;
  }
  sym->kind = kind;
  // Zero is a valid parameter index, so -1 marks a symbol with no binding yet. The zeroing calloc
  // alone would not express that.
  sym->binding_first = -1;
  gl_program *prog = state->program;
  if (kind == ARB_SYM_ADDRESS) {
    if (prog->NumAddressRegs >= state->stage_limits->MaxAddressRegs) {
      arb_report_parse_error(location, state, "too many address registers declared");
      std::free(sym);
      return nullptr;
    }
    prog->NumAddressRegs++;
  } else if (kind == ARB_SYM_TEMP) {
    // The test comes before the increment: with a limit of 32, the temporary that finds a count of
    // 31 gets index 31, and the next one is refused.
    if (prog->NumTemporaries >= state->stage_limits->MaxTemps) {
      arb_report_parse_error(location, state, "too many temporaries declared");
      std::free(sym);
      return nullptr;
    }
    sym->temp_index = prog->NumTemporaries++;
  }
  // From here the table can return the symbol, so nothing after this step may fail and free it.
  if (_vorn_symbol_table_insert(state->symbols, 0, name, sym) != 0) {
    arb_report_out_of_memory(location, state);
    std::free(sym);
    return nullptr;
  }
  sym->name = name;
  // The declared list is what owns the symbols. Each one is linked here exactly once, which lets
  // the clean-up free it exactly once.
  sym->next = state->declared;
  state->declared = sym;
  return sym;
}

// An alias is a second table entry for the same symbol record. It is not put on the declared list,
// because the record would then be freed twice.
bool arb_declare_alias(arb_parse_state *state, const char *name, const arb_location *name_location,
                       const char *existing, const arb_location *existing_location) {
  if (arb_find_symbol(state, name)) {
    char text[1000];
    // A very long identifier is cut off by snprintf here rather than overrunning the buffer.
    std::snprintf(text, sizeof text, "redeclared identifier: %s", name);
    arb_report_parse_error(name_location, state, text);
    return false;
  }
  arb_symbol *target = arb_find_symbol(state, existing);
  if (!target) {
    arb_report_parse_error(existing_location, state, "undefined variable binding in ALIAS statement");
    return false;
  }
  if (_vorn_symbol_table_insert(state->symbols, 0, name, target) != 0) {
    arb_report_out_of_memory(name_location, state);
    return false;
  }
  return true;
}

bool arb_attribute_aliases_ok(const arb_parse_state *state) {
  // Both masks are joined first, so a conflict is found even when one attribute of the pair
  // appears in only one mask and its partner only in the other.
  const uint32_t used = state->named_attribs | state->program->InputsRead;
  // Shifting by 16 lays generic attribute n over conventional slot n. With bits 18 and 2 set
  // (0x40004), the shift gives 0x4, the AND is non-zero and the pair is refused.
  return ((used >> 16) & used) == 0;
}

uint32_t arb_attribute_limit(const arb_parse_state *state) {
  // Generic attribute n is input slot 16 + n of a 32-bit mask.
  const uint32_t limit = state->stage_limits->MaxAttribs;
  // Attribute 15 lands on bit 31, the last one in the mask; a higher limit would let a shift run
  // past it.
  return limit < 16 ? limit : 16;
}

// For vertex programs the front colours are slots 1 and 2 and the back ones 13 and 14, primary
// before secondary. For fragment programs a plain result.color is slot 2 and index n is slot 3 +
// n, so face 18 (index 2) gives 5.
int32_t arb_result_color_slot(const arb_parse_state *state, int32_t face, int32_t color_type) {
  if (state->program_kind == ARB_PROGRAM_VERTEX) {
    const int32_t secondary = color_type == 2 ? 1 : 0;
    if (face == ARB_FACE_BACK)
      return 13 + secondary;
    return 1 + secondary;  // none or front; an index was refused already
  }
  // Fragment results have neither faces nor a primary or secondary type, so either of these in the
  // text makes the slot invalid.
  if (face == ARB_FACE_FRONT || face == ARB_FACE_BACK || color_type != 0)
    return -1;
  return face >= ARB_FACE_INDEXED ? 3 + (face - ARB_FACE_INDEXED) : 2;
}

// ---- options and names ----

bool arb_accept_vertex_option(arb_parse_state *state, const char *name) {
  if (std::strcmp(name, "ARB_position_invariant") != 0)
    return false;
  state->options |= ARB_OPT_POSITION_INVARIANT;
  return true;
}

namespace {

// One row of the option table below. Names must be unique, since the search stops at the first
// match whether it is accepted or refused.
struct fragment_option {
  const char *name;
  uint32_t set;                           // option bits set
  uint32_t exclusive;                     // refused when any of these is already set
  // A pointer to member lets the static table name a flag that is then read from whichever context
  // is parsing.
  uint8_t gl_extension_flags::*required;  // context extension, or null
};

}  // namespace

bool arb_accept_fragment_option(arb_parse_state *state, const char *name) {
  // clang-format off
  static const fragment_option options[] = {
    {"ARB_fog_exp", 1u << ARB_OPT_FOG_SHIFT, ARB_OPT_FOG_MASK, nullptr},
    {"ARB_fog_exp2", 2u << ARB_OPT_FOG_SHIFT, ARB_OPT_FOG_MASK, nullptr},
    {"ARB_fog_linear", 3u << ARB_OPT_FOG_SHIFT, ARB_OPT_FOG_MASK, nullptr},
    {"ARB_precision_hint_nicest", 1u << ARB_OPT_PRECISION_SHIFT, ARB_OPT_PRECISION_MASK, nullptr},
    {"ARB_precision_hint_fastest", 2u << ARB_OPT_PRECISION_SHIFT, ARB_OPT_PRECISION_MASK, nullptr},
    {"ARB_draw_buffers", ARB_OPT_DRAW_BUFFERS, 0, nullptr},
    {"ATI_draw_buffers", ARB_OPT_DRAW_BUFFERS, 0, nullptr},
    {"ARB_fragment_program_shadow", ARB_OPT_SHADOW, 0, &gl_extension_flags::ARB_fragment_program_shadow},
    {"ARB_fragment_coord_origin_upper_left", ARB_OPT_ORIGIN_UPPER_LEFT, 0,
     &gl_extension_flags::ARB_fragment_coord_conventions},
    {"ARB_fragment_coord_pixel_center_integer", ARB_OPT_PIXEL_CENTER_INTEGER, 0,
     &gl_extension_flags::ARB_fragment_coord_conventions},
    {"NV_fragment_program", ARB_OPT_NV_FRAGMENT, 0, &gl_extension_flags::NV_fragment_program_option},
    {"VORN_texture_array", ARB_OPT_TEXTURE_ARRAY, 0, &gl_extension_flags::VORN_texture_array},
  };
  // clang-format on
  for (const fragment_option &option : options) {
    if (std::strcmp(name, option.name) != 0)
      continue;
    // The fog and precision choices are small numbers in a shared bit field, so a second choice
    // must not be ORed in: fog_exp (1) with fog_exp2 (2) would read as 3, which is fog_linear.
    // Repeating the same choice is refused as well.
    if ((state->options & option.exclusive) != 0)
      return false;
    if (option.required && !(state->context->Extensions.*option.required))
      return false;
    state->options |= option.set;
    return true;
  }
  return false;
}

// The comparison is exact and case-sensitive, so "eq" is not a condition code.
uint32_t arb_condition_code_from_name(const char *name) {
  // clang-format off
  static const struct { char text[3]; uint32_t code; } codes[] = {
    {"EQ", COND_EQ}, {"GE", COND_GE}, {"GT", COND_GT}, {"LE", COND_LE},
    {"LT", COND_LT}, {"NE", COND_NE}, {"TR", COND_TR}, {"FL", COND_FL},
  };
  // clang-format on
  for (const auto &c : codes)
    if (std::strcmp(name, c.text) == 0)
      return c.code;
  // The caller can tell a miss from a match only as long as no COND_ value in the table is 0.
  return 0;
}

bool arb_extended_swizzle_letter(const char *name, arb_ext_swiz_comp *component) {
  // Testing the first character before the second keeps an empty name from being read past its
  // terminator.
  if (name[0] == '\0' || name[1] != '\0')
    return false;
  static const char xyzw[] = "xyzw", rgba[] = "rgba";
  for (uint32_t i = 0; i < 4; ++i) {
    if (name[0] == xyzw[i] || name[0] == rgba[i]) {
      component->selector = i;
      // "z" and "b" both give selector 2, so the flag records which letter set was used; the
      // selector alone cannot tell them apart.
      component->flags = name[0] == xyzw[i] ? ARB_SWZ_XYZW : ARB_SWZ_RGBA;
      return true;
    }
  }
  return false;
}

// ---- operands and nodes ----

prog_dest_register arb_make_dest_operand(prog_reg_file file, uint32_t index) {
  prog_dest_register dst{};
  dst.File = file;
  dst.Index = index;
  // The defaults describe an unconditional write of all four components. A grammar action narrows
  // the mask or sets a condition afterwards if the text asks for it.
  dst.WriteMask = WRITEMASK_XYZW;
  dst.CondMask = COND_TR;
  dst.CondSwizzle = SWIZZLE_NOOP;
  dst.CondSel = 0;
  return dst;
}

arb_src_operand arb_make_undefined_source() {
  arb_src_operand src{};
  src.Base.File = PROGRAM_UNDEFINED;
  src.Base.Index = 0;
  src.Base.Swizzle = SWIZZLE_NOOP;
  src.Base.NegateMask = 0;
  src.array_symbol = nullptr;
  return src;
}

// Null operands are allowed and mean "not present". A missing destination becomes an undefined
// register, and a missing source gets an undefined operand in Src while Base.SrcReg keeps what the
// node already held.
void arb_fill_instruction_operands(arb_instruction_node *node, const prog_dest_register *dst,
                                   const arb_src_operand *src0, const arb_src_operand *src1,
                                   const arb_src_operand *src2) {
  node->Base.DstReg = dst ? *dst : arb_make_dest_operand(PROGRAM_UNDEFINED, 0);
  const arb_src_operand *sources[3] = {src0, src1, src2};
  for (int i = 0; i < 3; ++i) {
    if (sources[i]) {
      // The source is stored twice: Base is what the finished instruction array copies, while Src
      // also keeps the array symbol, which Base has no place for.
      node->Base.SrcReg[i] = sources[i]->Base;
      node->Src[i] = *sources[i];
    } else {
      node->Src[i] = arb_make_undefined_source();
    }
  }
}

arb_instruction_node *arb_new_instruction_node(const arb_insn_template *templ, const prog_dest_register *dst,
                                               const arb_src_operand *src0, const arb_src_operand *src1,
                                               const arb_src_operand *src2) {
  auto *node = static_cast<arb_instruction_node *>(std::calloc(1, sizeof(arb_instruction_node)));
  if (!node)
    return nullptr;
  // The reset has to come before the template fields and operands, or it would overwrite them. It
  // also gives the source registers that stay unused their initial values.
  _vorn_reset_instructions(&node->Base, 1);
  node->Base.Opcode = templ->Opcode;
  node->Base.CondUpdate = templ->CondUpdate;
  node->Base.Saturate = templ->Saturate;
  node->Base.Precision = templ->Precision;
  arb_fill_instruction_operands(node, dst, src0, src1, src2);
  return node;
}

arb_instruction_node *arb_new_single_source_instruction(prog_opcode opcode, const prog_dest_register *dst,
                                                        const arb_src_operand *src0) {
  arb_insn_template templ{};
  // The opcode and precision are the only template fields set by hand; the value initialisation
  // above leaves condition update and saturation at zero.
  templ.Opcode = opcode;
  templ.Precision = 1;
  return arb_new_instruction_node(&templ, dst, src0, nullptr, nullptr);
}

// Links the node at the tail, so the list keeps program order, and hands it to the state, which
// frees it after the parse. A null node from a failed allocation is ignored and not counted.
void arb_append_instruction(arb_parse_state *state, arb_instruction_node *node) {
  if (!node)
    return;
  node->next = nullptr;
  if (state->last_node)
    state->last_node->next = node;
  else
    state->first_node = node;
  state->last_node = node;
  // This count later sizes the final instruction array, so it must grow by exactly one for each
  // linked node.
  state->program->NumInstructions++;
}

// The unit is not range-checked here, so the caller must pass one below MAX_PROGRAM_TEXTURE_UNITS.
// The node's texture fields are filled in even when false is returned.
bool arb_use_texture_unit(arb_parse_state *state, arb_instruction_node *node, int32_t unit, arb_tex_target target) {
  gl_program *prog = state->program;
  const auto u = static_cast<uint32_t>(unit);
  node->Base.TexSrcUnit = u;
  node->Base.TexSrcTarget = target.index;
  node->Base.TexShadow = target.shadow;
  const uint32_t bit = 1u << target.index;
  const uint32_t shadow = target.shadow ? 1u << u : 0;
  // A unit keeps one target and one shadow setting for the whole program. If unit 1 was first used
  // with target index 3 and shadow, it holds bits 8 and 2; a later use with index 3 but no shadow
  // matches the 8, fails on the 2 and is refused.
  if (prog->TexturesUsed[u] != 0 && (prog->TexturesUsed[u] != bit || (prog->ShadowSamplers & (1u << u)) != shadow))
    return false;
  prog->TexturesUsed[u] |= bit;
  prog->ShadowSamplers |= shadow;
  return true;
}

// ---- parameter bindings ----

arb_symbol arb_new_binding() {
  arb_symbol binding{};
  // The bind functions take -1 as "nothing added yet" and then record their first index here.
  binding.binding_first = -1;
  return binding;
}

// The token string is only needed for the call and is freed whether or not the entry was added.
// The list's flags change only on success.
int32_t arb_add_state_reference_plain(prog_param_list *list, const int32_t tokens[STATE_LENGTH]) {
  char *name = _vorn_state_token_string(tokens);
  if (!name)
    return -1;
  const int32_t index = _vorn_add_parameter(list, PROGRAM_STATE_VAR, name, 4, 0, nullptr, tokens, 0);
  std::free(name);
  if (index >= 0)
    list->StateFlags |= make_state_flags(tokens);
  return index;
}

namespace {

// One entry per value of tokens[2] from `first` to `last` (tokens 2 and 3
// both set to it), or the tokens unchanged when first equals last.
int32_t bind_state_range(gl_program *program, arb_symbol *binding, const int32_t tokens[STATE_LENGTH], int32_t first,
                         int32_t last) {
  binding->kind = ARB_SYM_PARAM;
  binding->binding_file = PROGRAM_STATE_VAR;
  int32_t index = 0;
  // The counter is wider than the bounds so that a range ending at the largest int32_t still
  // terminates instead of overflowing.
  for (int64_t n = first; n <= last; ++n) {
    int32_t t[STATE_LENGTH];
    std::memcpy(t, tokens, sizeof t);
    // For a range of 1 to 3 this adds three entries whose tokens 2 and 3 are both 1, then 2, then
    // 3. A failure midway returns -1 and leaves the entries added so far in the list.
    if (first != last)
      t[2] = t[3] = static_cast<int32_t>(n);
    index = arb_add_state_reference_plain(program->Parameters, t);
    if (index < 0)
      return -1;
    // Only the first entry fixes the start. Later calls with the same binding, as for an array
    // initialiser, just raise the count.
    if (binding->binding_first == -1) {
      binding->binding_first = index;
      binding->binding_swizzle = SWIZZLE_NOOP;
    }
    binding->binding_count++;
  }
  return index;
}

bool is_matrix_token(int32_t token) { return token >= STATE_MATRIX_MODELVIEW && token <= STATE_MATRIX_PROGRAM; }

}  // namespace

// Tokens 2 and 3 are taken as a row range only for matrices; for other state they are passed on
// untouched. A single matrix row also takes the second path.
int32_t arb_bind_symbol_to_state(gl_program *program, arb_symbol *binding, const int32_t tokens[STATE_LENGTH]) {
  if (is_matrix_token(tokens[0]) && tokens[2] != tokens[3])
    return bind_state_range(program, binding, tokens, tokens[2], tokens[3]);
  // Equal bounds mean one entry with the tokens unchanged; the zeros are not written into them.
  return bind_state_range(program, binding, tokens, 0, 0);
}

// Here tokens 2 and 3 are always the first and last parameter index, so no check of the token kind
// is needed.
int32_t arb_bind_symbol_to_program_param(gl_program *program, arb_symbol *binding, const int32_t tokens[STATE_LENGTH]) {
  if (tokens[2] == tokens[3])
    return bind_state_range(program, binding, tokens, 0, 0);
  return bind_state_range(program, binding, tokens, tokens[2], tokens[3]);
}

// Without packing, no swizzle is requested and the constant is read with the identity one. With
// packing, the list may place the value among other components and report through the swizzle
// where it ended up.
int32_t arb_bind_symbol_to_constant(gl_program *program, arb_symbol *binding, const arb_const_vector *vector,
                                    bool packing) {
  uint32_t swizzle = SWIZZLE_NOOP;
  const int32_t index =
      _vorn_add_anonymous_constant(program->Parameters, vector->data, vector->count, packing ? &swizzle : nullptr);
  if (index < 0)
    return -1;
  binding->kind = ARB_SYM_PARAM;
  binding->binding_file = PROGRAM_CONST;
  if (binding->binding_first == -1) {
    binding->binding_first = index;
    binding->binding_swizzle = packing ? swizzle : SWIZZLE_NOOP;
  }
  binding->binding_count++;
  return index;
}

// ---- parse driver ----

namespace {

// Each next pointer is read before its record is freed. The heads are nulled afterwards, so a
// second call would find nothing left to free.
void free_parse_records(arb_parse_state *state) {
  for (arb_instruction_node *node = state->first_node; node;) {
    arb_instruction_node *next = node->next;
    std::free(node);
    node = next;
  }
  state->first_node = state->last_node = nullptr;
  // The declared list is walked rather than the table, since aliases make several table entries
  // lead to one symbol.
  for (arb_symbol *sym = state->declared; sym;) {
    arb_symbol *next = sym->next;
    std::free(sym->name);
    std::free(sym);
    sym = next;
  }
  state->declared = nullptr;
  if (state->symbols)
    _vorn_symbol_table_destroy(state->symbols);
  state->symbols = nullptr;
}

uint32_t at_most(uint32_t value, uint32_t limit) { return value < limit ? value : limit; }

// Runs the grammar and the layout; the records are the caller's to free.
bool parse_into_program(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length, arb_parse_state *state) {
  gl_program *prog = state->program;
  state->context = ctx;
  prog->Target = target;
  // From here on, whatever is attached to the program stays there on failure; the entry operations
  // release it together with the scratch record.
  prog->Parameters = _vorn_create_parameter_list();
  // A null text is accepted only with length zero, which then parses as an empty string.
  if (length < 0 || (length > 0 && !text))
    return false;
  const auto size = static_cast<size_t>(length);
  // The input need not be NUL-terminated, so the copy gets one byte more than the length for its
  // own terminator.
  prog->String = static_cast<char *>(std::malloc(size + 1));
  if (!prog->Parameters || !prog->String) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glProgramStringARB");
    return false;
  }
  if (size)
    std::memcpy(prog->String, text, size);
  prog->String[size] = '\0';
  state->text_length = static_cast<uint32_t>(size);

  state->symbols = _vorn_symbol_table_create();
  if (!state->symbols) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glProgramStringARB");
    return false;
  }
  const gl_constants &c = ctx->Const;
  const bool vertex = target == GL_VERTEX_PROGRAM_ARB;
  // The declaration helpers read their limits through this pointer, so it must be set before the
  // grammar runs.
  state->stage_limits = vertex ? &c.VertexProgram : &c.FragmentProgram;
  // The limits also bound the slots of fixed-size masks and tables.
  state->max_texture_coord_units = at_most(c.MaxTextureCoordUnits, 8);
  // The context's limit is cut to the size of the per-unit table that arb_use_texture_unit
  // indexes.
  state->max_texture_image_units = at_most(c.MaxTextureImageUnits, MAX_PROGRAM_TEXTURE_UNITS);
  state->max_texture_units = c.MaxTextureUnits;
  state->max_clip_planes = c.MaxClipPlanes;
  state->max_lights = c.MaxLights;
  state->max_program_matrices = c.MaxProgramMatrices;
  state->max_draw_buffers = at_most(c.MaxDrawBuffers, 8);
  state->own_param_token = vertex ? STATE_VERTEX_PROGRAM : STATE_FRAGMENT_PROGRAM;

  // The error position is compared with -1 after the parse, so a position left by an earlier
  // program has to be cleared first.
  _vorn_record_program_error(ctx, -1, "");

  arb_scanner_open_string(&state->lexer, state, prog->String, length);
  const int result = arb_grammar_parse(state);
  arb_scanner_close(state->lexer);
  state->lexer = nullptr;
  // Both conditions are tested because an action can report an error without the grammar itself
  // returning a failure.
  if (result != 0 || ctx->Program.ErrorPos != -1)
    return false;

  // The layout must run before the copy below: instructions are copied by value, so later changes
  // to the nodes would not reach the program.
  if (!_vorn_arrange_program_parameters(state)) {
    const arb_location at{0, 0, 0, 0, state->text_length};
    arb_report_parse_error(&at, state, "invalid PARAM usage");
    return false;
  }

  // One extra slot holds the END instruction. Three parsed instructions give an array of four, END
  // at index 3 and a final count of 4.
  prog->Instructions = _vorn_calloc_instruction_array(prog->NumInstructions + 1);
  if (!prog->Instructions) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glProgramStringARB");
    return false;
  }
  uint32_t i = 0;
  for (const arb_instruction_node *node = state->first_node; node; node = node->next)
    prog->Instructions[i++] = node->Base;
  _vorn_reset_instructions(&prog->Instructions[i], 1);
  prog->Instructions[i].Opcode = OPCODE_END;
  prog->NumInstructions++;
  prog->NumParameters = prog->Parameters->NumParameters;
  // The count is the number of set bits, so an input mask of 0xD gives 3 attributes.
  prog->NumAttributes = static_cast<uint32_t>(std::popcount(prog->InputsRead));
  prog->NumNativeInstructions = prog->NumInstructions;
  prog->NumNativeTemporaries = prog->NumTemporaries;
  prog->NumNativeParameters = prog->NumParameters;
  prog->NumNativeAttributes = prog->NumAttributes;
  prog->NumNativeAddressRegs = prog->NumAddressRegs;
  return true;
}

// The scratch record's own allocations, when they did not move.
void release_scratch(gl_program *scratch) {
  std::free(scratch->String);
  _vorn_free_instruction_array(scratch->Instructions, scratch->NumInstructions);
  _vorn_destroy_parameter_list(scratch->Parameters);
}

// What both kinds move from the scratch record on success.
void move_common(gl_program *dst, gl_program *src) {
  // The old string is freed before its pointer is replaced, and the source pointer is cleared so
  // that release_scratch cannot free the moved string. Instructions and parameters are left to
  // move_code.
  std::free(dst->String);
  dst->String = src->String;
  src->String = nullptr;
  dst->NumInstructions = src->NumInstructions;
  dst->NumTemporaries = src->NumTemporaries;
  dst->NumParameters = src->NumParameters;
  dst->NumAttributes = src->NumAttributes;
  dst->NumAddressRegs = src->NumAddressRegs;
  dst->NumNativeInstructions = src->NumNativeInstructions;
  dst->NumNativeTemporaries = src->NumNativeTemporaries;
  dst->NumNativeParameters = src->NumNativeParameters;
  dst->NumNativeAttributes = src->NumNativeAttributes;
  dst->NumNativeAddressRegs = src->NumNativeAddressRegs;
  dst->InputsRead = src->InputsRead;
  dst->OutputsWritten = src->OutputsWritten;
  dst->IndirectRegisterFiles = src->IndirectRegisterFiles;
}

// The old count must be passed in, since move_common has by now overwritten the destination's
// count with the new program's.
void move_code(gl_program *dst, gl_program *src, uint32_t old_count) {
  _vorn_free_instruction_array(dst->Instructions, old_count);
  dst->Instructions = src->Instructions;
  src->Instructions = nullptr;
  // The count goes to zero with the pointer, so the later release does not describe an array the
  // scratch record no longer has.
  src->NumInstructions = 0;
  _vorn_destroy_parameter_list(dst->Parameters);
  dst->Parameters = src->Parameters;
  src->Parameters = nullptr;
}

// Zeroed memory matters here: counts, masks and pointers must start empty for the parse, and for a
// release after an early failure.
template <typename Record>
Record *new_scratch() {
  return static_cast<Record *>(std::calloc(1, sizeof(Record)));
}

}  // namespace

bool _vorn_run_arb_program_parser(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length,
                                  arb_parse_state *state) {
  const bool ok = parse_into_program(ctx, target, text, length, state);
  if (state->lexer)
    arb_scanner_close(state->lexer);
  state->lexer = nullptr;
  // Nodes and symbols are freed on success too, so the finished program may not point into them.
  // Plain fields of the state, such as the options, stay readable for the caller.
  free_parse_records(state);
  return ok;
}

void _vorn_parse_arb_vertex_program_text(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length,
                                         gl_program *program) {
  auto *scratch = new_scratch<vertex_program_record>();
  arb_parse_state state{};
  if (!scratch) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glProgramStringARB");
    return;
  }
  // Parsing goes into the scratch record, so a bad text leaves the caller's program as it was
  // until the moves below.
  state.program = &scratch->Base;
  if (!_vorn_run_arb_program_parser(ctx, target, text, length, &state)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glProgramString(bad program)");
    release_scratch(&scratch->Base);
    std::free(scratch);
    return;
  }
  // The cast requires that the caller's program really is the Base of a vertex record.
  auto *vprog = reinterpret_cast<vertex_program_record *>(program);
  // Taken before move_common replaces the count, because the old instruction array still has to be
  // freed with its own size.
  const uint32_t old_count = program->NumInstructions;
  move_common(program, &scratch->Base);
  vprog->PositionInvariant = (state.options & ARB_OPT_POSITION_INVARIANT) ? 1 : 0;
  move_code(program, &scratch->Base, old_count);
  // The string, instructions and parameters have moved and their pointers are null, so this does
  // not touch what the program now owns.
  release_scratch(&scratch->Base);
  std::free(scratch);
}

void _vorn_parse_arb_fragment_program_text(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length,
                                           gl_program *program) {
  auto *scratch = new_scratch<fragment_program_record>();
  arb_parse_state state{};
  if (!scratch) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glProgramStringARB");
    return;
  }
  state.program = &scratch->Base;
  // The error details were recorded during the parse; unlike the vertex form, this one adds no
  // general error of its own.
  if (!_vorn_run_arb_program_parser(ctx, target, text, length, &state)) {
    release_scratch(&scratch->Base);
    std::free(scratch);
    return;
  }
  auto *fprog = reinterpret_cast<fragment_program_record *>(program);
  gl_program *src = &scratch->Base;
  const uint32_t old_count = program->NumInstructions;
  move_common(program, src);
  program->NumAluInstructions = program->NumNativeAluInstructions = src->NumAluInstructions;
  program->NumTexInstructions = program->NumNativeTexInstructions = src->NumTexInstructions;
  program->NumTexIndirections = program->NumNativeTexIndirections = 0;
  for (uint32_t unit = 0; unit < MAX_PROGRAM_TEXTURE_UNITS; ++unit) {
    program->TexturesUsed[unit] = src->TexturesUsed[unit];
    if (src->TexturesUsed[unit])
      program->SamplersUsed |= 1u << unit;
  }
  program->ShadowSamplers = src->ShadowSamplers;
  static const GLenum fog_modes[] = {GL_NONE, GL_EXP, GL_EXP2, GL_LINEAR};
  // The two-bit option field indexes the table directly: ARB_fog_exp2 stored 2, which gives
  // GL_EXP2, and no fog option gives GL_NONE.
  fprog->FogOption = fog_modes[(state.options & ARB_OPT_FOG_MASK) >> ARB_OPT_FOG_SHIFT];
  fprog->OriginUpperLeft = (state.options & ARB_OPT_ORIGIN_UPPER_LEFT) ? 1 : 0;
  fprog->PixelCenterInteger = (state.options & ARB_OPT_PIXEL_CENTER_INTEGER) ? 1 : 0;
  fprog->UsesKill = state.has_kill ? 1 : 0;
  // Fog code is appended below, so input slot 3 is marked as read even when the text itself never
  // reads it.
  if (fprog->FogOption != GL_NONE)
    program->InputsRead |= 1u << 3;
  move_code(program, src, old_count);
  release_scratch(src);
  std::free(scratch);
  if (fprog->FogOption != GL_NONE) {
    // This has to follow move_code, since it extends the program's own new instructions; before
    // the move it would work on the old ones.
    _vorn_append_fog_code(ctx, program);
    // The fog is now part of the instructions, so the mode is no longer kept as a separate
    // request.
    fprog->FogOption = GL_NONE;
  }
}

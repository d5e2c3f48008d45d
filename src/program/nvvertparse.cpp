// A recursive-descent parser for NV vertex programs over the shared NV
// tokenizer. Instructions are built in a local array and only replace the
// program's when the whole text parsed and passed the final checks.
#include "program/nvvertparse.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "main/errors.h"
#include "util/imports.h"
#include "main/mtypes.h"
#include "main/nvprogram.h"
#include "program/nvparse_common.h"
#include "program/prog_instruction.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

using nvparse::is_digit;
using std::string_view;

// Turns vertex program text into an instruction array and installs it in a program record.
// _vorn_parse_nv_vertex_program picks the dialect from the header, then parse_instructions matches
// one mnemonic at a time and passes an array slot to the reader for that operand form. Those
// readers are built from smaller ones for registers, swizzles and masks, and share one
// nvvp_parse_state with the scan position, dialect flags and usage masks. A failing reader returns
// false and its callers pass that straight up. The usage masks feed the final checks and are then
// copied into the program.
constexpr const char *kInputNames[NVVP_MAX_ATTRIBUTES] = {"OPOS", "WGHT", "NRML", "COL0", "COL1", "FOGC",
                                                          "6",    "7",    "TEX0", "TEX1", "TEX2", "TEX3",
                                                          "TEX4", "TEX5", "TEX6", "TEX7"};
// The position in this table is the output index stored in DstReg.Index and the bit number in
// outputs_written, so HPOS has to stay first: the position-invariant rule and the final HPOS check
// both rely on index 0.
constexpr const char *kOutputNames[] = {"HPOS", "COL0", "COL1", "FOGC", "TEX0", "TEX1", "TEX2", "TEX3",
                                        "TEX4", "TEX5", "TEX6", "TEX7", "PSIZ", "BFC0", "BFC1"};
constexpr unsigned kNumOutputs = sizeof kOutputNames / sizeof kOutputNames[0];

using nvparse::kUnexpectedEnd;

// Adds the dialect flags and usage records to the shared parser. The entry point value-initialises
// it, so each flag starts false and each mask empty, and the header branches set only what
// differs.
struct nvvp_parse_state : nvparse::parser {
  bool is_state_program;
  // Set by the OPTION line. It takes HPOS out of the writable outputs, waives the check that HPOS
  // was written and marks input 0 as read.
  bool is_position_invariant;
  bool is_version_1_1;
  // Counts finished instructions, END included, and so is also the index of the slot being filled.
  uint32_t num_inst;
  // Bit n stands for v[n]; reading v[TEX0], for example, sets bit 8.
  uint32_t inputs_read;
  uint64_t outputs_written;
  // Only a c[n] destination sets this, and the destination reader accepts one only in state
  // programs.
  bool any_prog_regs_written;
  uint32_t indirect_register_files;
};

bool nvvp_note_error(nvvp_parse_state *s, const char *message) { return nvparse::note_error(s, message); }

// Returns the length of the next token, so 0 tells the END reader that nothing is left in the
// text.
int nvvp_look_ahead_token(nvvp_parse_state *s, string_view *token) {
  *token = s->scan.look_ahead();
  return static_cast<int>(token->size());
}
bool nvvp_read_token(nvvp_parse_state *s, string_view *token) { return s->scan.read(*token); }
bool nvvp_peek_token(nvvp_parse_state *s, string_view *token) { return s->scan.peek(*token); }
bool nvvp_match_literal(nvvp_parse_state *s, string_view text) { return s->scan.match(text); }

// Consumes the given text or notes the message. Chained with && or ||, these calls stop at the
// first mismatch, so later readers never run on a position that is already wrong.
bool expect(nvvp_parse_state *s, string_view text, const char *message = kUnexpectedEnd) {
  return nvvp_match_literal(s, text) || nvvp_note_error(s, message);
}

// "R0" .. "R11".
bool nvvp_read_temp_register(nvvp_parse_state *s, uint32_t *index) {
  string_view token;
  // The first character is looked at only after the read succeeded, since the || stops at a failed
  // read.
  if (!nvvp_read_token(s, &token) || token[0] != 'R')
    return nvvp_note_error(s, "Expected R##");
  if (token.size() < 2 || !is_digit(token[1]))
    return nvvp_note_error(s, "Bad temporary register name");
  // The number starts after the R: "R11" gives 11 and passes, while "R12" gives 12 and is refused.
  const uint32_t n = nvparse::leading_number(token.substr(1));
  if (n >= NVVP_MAX_TEMPORARIES)
    return nvvp_note_error(s, "Bad temporary register name");
  *index = n;
  return true;
}

// "A0" "." "x".
bool nvvp_read_address_register(nvvp_parse_state *s) {
  return expect(s, "A0", "Expected A0.x") && expect(s, ".", "Expected A0.x") && expect(s, "x", "Expected A0.x");
}

bool nvvp_read_output_register(nvvp_parse_state *s, uint32_t *index) {
  if (!expect(s, "o", "Expected o[") || !expect(s, "[", "Expected o["))
    return false;
  string_view token;
  if (!nvvp_read_token(s, &token))
    return nvvp_note_error(s, kUnexpectedEnd);
  // A position-invariant program may not write o[HPOS].
  const unsigned first = s->is_position_invariant ? 1 : 0;
  // Starting the search at 1 makes HPOS an unknown name for position-invariant programs. The other
  // names keep their indices either way, so TEX0 is 4 in both cases.
  unsigned n = first;
  while (n < kNumOutputs && token != kOutputNames[n])
    ++n;
  if (n == kNumOutputs)
    return nvvp_note_error(s, "Unrecognized output register name");
  *index = n;
  return expect(s, "]", "Expected ]");
}

// A plain number below 96 as in c[12]; the bracket is already read.
bool read_parameter_number(nvvp_parse_state *s, uint32_t *index) {
  string_view token;
  if (!nvvp_read_token(s, &token) || !is_digit(token[0]))
    return nvvp_note_error(s, "Bad program parameter number");
  const uint32_t n = nvparse::leading_number(token);
  if (n >= NVVP_MAX_PARAMETERS)
    return nvvp_note_error(s, "Bad program parameter number");
  *index = n;
  return true;
}

// c[n] or c[A0.x], c[A0.x+n], c[A0.x-n].
bool nvvp_read_param_register(nvvp_parse_state *s, prog_src_register *src) {
  if (!expect(s, "c", "Expected c[") || !expect(s, "[", "Expected c["))
    return false;
  string_view token;
  // The token is only peeked at, because a digit and A0 lead to different readers and each
  // consumes the token itself.
  if (!nvvp_peek_token(s, &token))
    return nvvp_note_error(s, kUnexpectedEnd);
  src->File = PROGRAM_ENV;
  if (is_digit(token[0])) {
    uint32_t n;
    if (!read_parameter_number(s, &n))
      return false;
    src->Index = static_cast<int32_t>(n);
  } else {
    if (!nvvp_read_address_register(s))
      return false;
    // With RelAddr set, Index holds a signed offset to the address register instead of a parameter
    // number. The file is also noted in indirect_register_files, which install_program hands to
    // the program.
    src->RelAddr = 1;
    s->indirect_register_files |= 1u << PROGRAM_ENV;
    int32_t offset = 0;
    const bool plus = nvvp_match_literal(s, "+");
    if (plus || nvvp_match_literal(s, "-")) {
      if (!nvvp_read_token(s, &token) || !is_digit(token[0]))
        return nvvp_note_error(s, "Bad address offset");
      const uint32_t n = nvparse::leading_number(token);
      // The range is uneven, -64 to 63: c[A0.x-64] is accepted but c[A0.x+64] is not. The test is
      // made on the unsigned number, before the sign is applied.
      if ((plus && n >= 64) || (!plus && n > 64))
        return nvvp_note_error(s, "Bad address offset");
      offset = plus ? static_cast<int32_t>(n) : -static_cast<int32_t>(n);
    }
    src->Index = offset;
  }
  return expect(s, "]", "Expected ]");
}

bool nvvp_read_attrib_register(nvvp_parse_state *s, uint32_t *index) {
  if (!expect(s, "v", "Expected v[") || !expect(s, "[", "Expected v["))
    return false;
  string_view token;
  if (!nvvp_read_token(s, &token))
    return nvvp_note_error(s, kUnexpectedEnd);
  // This runs before the name look-up, so a state program cannot reach input 0 as v[OPOS] either;
  // that token begins with the letter O, not the digit.
  if (s->is_state_program && token[0] != '0')
    return nvvp_note_error(s, "Only v[0] accessible in vertex state programs");
  // A number is used as the index directly and a name is searched for in kInputNames, so v[8] and
  // v[TEX0] both give 8. The table entries "6" and "7" are never needed here, as they begin with a
  // digit.
  if (is_digit(token[0])) {
    const uint32_t n = nvparse::leading_number(token);
    if (n >= NVVP_MAX_ATTRIBUTES)
      return nvvp_note_error(s, "Bad vertex attribute register name");
    *index = n;
  } else {
    unsigned n = 0;
    while (n < NVVP_MAX_ATTRIBUTES && token != kInputNames[n])
      ++n;
    if (n == NVVP_MAX_ATTRIBUTES) {
      char message[160];
      return nvvp_note_error(s, nvparse::format_with_token(message, "Bad register name", token));
    }
    *index = n;
  }
  return expect(s, "]", "Expected ]");
}

// Chooses the register file from the first character of the next token, without consuming it.
// Temporaries are open to both kinds of program, c[n] only to state programs and o[name] only to
// the others. The write mask is read last, once the register is known.
bool nvvp_read_masked_dest(nvvp_parse_state *s, prog_dest_register *dst) {
  string_view token;
  if (!nvvp_peek_token(s, &token))
    return nvvp_note_error(s, kUnexpectedEnd);
  uint32_t index = 0;
  if (token[0] == 'R') {
    dst->File = PROGRAM_TEMPORARY;
    if (!nvvp_read_temp_register(s, &index))
      return false;
  } else if (s->is_state_program && token[0] == 'c') {
    dst->File = PROGRAM_ENV;
    // A destination parameter takes a plain number only. Relative addressing is left to source
    // operands, so c[A0.x] fails here as a bad parameter number.
    if (!expect(s, "c", "Expected c[") || !expect(s, "[", "Expected c[") || !read_parameter_number(s, &index) ||
        !expect(s, "]", "Expected ]"))
      return false;
  } else if (!s->is_state_program && token[0] == 'o') {
    dst->File = PROGRAM_OUTPUT;
    if (!nvvp_read_output_register(s, &index))
      return false;
  } else {
    return nvvp_note_error(s, "Bad destination register name");
  }
  dst->Index = index;
  return nvparse::read_write_mask(s, dst, "Bad writemask character");
}

// The register of a source operand: R, c[...] or v[...].
bool read_source_register(nvvp_parse_state *s, prog_src_register *src) {
  string_view token;
  if (!nvvp_peek_token(s, &token))
    return nvvp_note_error(s, kUnexpectedEnd);
  uint32_t index = 0;
  if (token[0] == 'R') {
    src->File = PROGRAM_TEMPORARY;
    if (!nvvp_read_temp_register(s, &index))
      return false;
    src->Index = static_cast<int32_t>(index);
  } else if (token[0] == 'c') {
    return nvvp_read_param_register(s, src);
  } else if (token[0] == 'v') {
    src->File = PROGRAM_INPUT;
    if (!nvvp_read_attrib_register(s, &index))
      return false;
    src->Index = static_cast<int32_t>(index);
  } else {
    char message[160];
    return nvvp_note_error(s, nvparse::format_with_token(message, "Bad source register name", token));
  }
  return true;
}

// A leading minus negates all four components, hence the mask 0xF. The sign is optional, so this
// cannot fail and callers ignore the result.
bool read_sign(nvvp_parse_state *s, prog_src_register *src) {
  src->Abs = 0;
  src->NegateMask = nvvp_match_literal(s, "-") ? 0xF : 0;
  return true;
}

bool nvvp_read_swizzled_source(nvvp_parse_state *s, prog_src_register *src) {
  read_sign(s, src);
  if (!read_source_register(s, src))
    return false;
  // Without a suffix the components are used in their own order, so this has to be set before the
  // early return.
  src->Swizzle = SWIZZLE_NOOP;
  if (!nvvp_match_literal(s, "."))
    return true;
  string_view token;
  if (!nvvp_read_token(s, &token))
    return nvvp_note_error(s, kUnexpectedEnd);
  // Selectors not named by the suffix keep this starting value, so .yz selects y, z, x, x. A
  // single letter is instead copied to all four places, so .y selects y, y, y, y.
  uint32_t sel[4] = {SWIZZLE_X, SWIZZLE_X, SWIZZLE_X, SWIZZLE_X};
  if (token.size() == 1) {
    if (!nvparse::swizzle_component(token[0], &sel[0]))
      return nvvp_note_error(s, "Expected x, y, z, or w");
    sel[1] = sel[2] = sel[3] = sel[0];
  } else {
    // Without this limit a longer token would make the loop write past the four selectors.
    if (token.size() > 4)
      return nvvp_note_error(s, kUnexpectedEnd);
    for (size_t k = 0; k < token.size(); ++k) {
      if (!nvparse::swizzle_component(token[k], &sel[k]))
        return nvvp_note_error(s, kUnexpectedEnd);
    }
  }
  src->Swizzle = MAKE_SWIZZLE4(sel[0], sel[1], sel[2], sel[3]);
  return true;
}

bool nvvp_read_scalar_source(nvvp_parse_state *s, prog_src_register *src) {
  read_sign(s, src);
  if (!read_source_register(s, src))
    return false;
  // Unlike a swizzled source, a scalar source must name its component, so a bare R1 is an error.
  if (!nvvp_match_literal(s, "."))
    return nvvp_note_error(s, "Bad scalar source suffix");
  return nvparse::read_scalar_selector(s, src, "Bad scalar source suffix");
}

// True when both operands are in the given file but have different indices. Naming one register
// twice is therefore allowed: c[4] with c[4] passes, c[4] with c[5] does not.
bool different_registers(const prog_src_register &a, const prog_src_register &b, prog_reg_file file) {
  return a.File == file && b.File == file && a.Index != b.Index;
}

bool nvvp_read_unary_instruction(nvvp_parse_state *s, prog_insn *inst, prog_opcode opcode) {
  inst->Opcode = opcode;
  return nvvp_read_masked_dest(s, &inst->DstReg) && expect(s, ",") && nvvp_read_swizzled_source(s, &inst->SrcReg[0]) &&
         expect(s, ";");
}

bool nvvp_read_binary_instruction(nvvp_parse_state *s, prog_insn *inst, prog_opcode opcode) {
  inst->Opcode = opcode;
  if (!nvvp_read_masked_dest(s, &inst->DstReg) || !expect(s, ",") || !nvvp_read_swizzled_source(s, &inst->SrcReg[0]) ||
      !expect(s, ",") || !nvvp_read_swizzled_source(s, &inst->SrcReg[1]) || !expect(s, ";"))
    return false;
  // The limit applies to each file separately, so c[4] and v[1] may appear together, and
  // temporaries are not limited at all.
  const prog_src_register &a = inst->SrcReg[0], &b = inst->SrcReg[1];
  if (different_registers(a, b, PROGRAM_ENV))
    return nvvp_note_error(s, "Can't reference two program parameter registers");
  if (different_registers(a, b, PROGRAM_INPUT))
    return nvvp_note_error(s, "Can't reference two vertex attribute registers");
  return true;
}

bool nvvp_read_trinary_instruction(nvvp_parse_state *s, prog_insn *inst, prog_opcode opcode) {
  inst->Opcode = opcode;
  if (!nvvp_read_masked_dest(s, &inst->DstReg))
    return false;
  // Reads as many operands as SrcReg has entries, each with its own leading comma.
  for (prog_src_register &src : inst->SrcReg) {
    if (!expect(s, ",") || !nvvp_read_swizzled_source(s, &src))
      return false;
  }
  if (!expect(s, ";"))
    return false;
  const prog_src_register *src = inst->SrcReg;
  // Compares the pairs 0-1, 0-2 and 1-2, so a clash between the first and last operand is found
  // even when the middle one is a temporary.
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = i + 1; j < 3; ++j) {
      if (different_registers(src[i], src[j], PROGRAM_ENV))
        return nvvp_note_error(s, "Can only reference one program register");
      if (different_registers(src[i], src[j], PROGRAM_INPUT))
        return nvvp_note_error(s, "Can only reference one input register");
    }
  }
  return true;
}

bool nvvp_read_scalar_instruction(nvvp_parse_state *s, prog_insn *inst, prog_opcode opcode) {
  inst->Opcode = opcode;
  return nvvp_read_masked_dest(s, &inst->DstReg) && expect(s, ",") && nvvp_read_scalar_source(s, &inst->SrcReg[0]) &&
         expect(s, ";");
}

// The destination can only be A0.x, so its fields are filled in directly and no write mask is
// parsed.
bool read_address_instruction(nvvp_parse_state *s, prog_insn *inst) {
  inst->Opcode = OPCODE_ARL;
  if (!nvvp_read_address_register(s))
    return false;
  inst->DstReg.File = PROGRAM_ADDR;
  inst->DstReg.Index = 0;
  inst->DstReg.WriteMask = WRITEMASK_X;
  return expect(s, ",") && nvvp_read_scalar_source(s, &inst->SrcReg[0]) && expect(s, ";");
}

// The operand is a bare register: no sign, no swizzle.
bool nvvp_read_print_instruction(nvvp_parse_state *s, prog_insn *inst) {
  inst->Opcode = OPCODE_PRINT;
  // The shared reader handles the statement itself and calls back for the registers, whose syntax
  // is particular to this parser. The closing semicolon is left to this method.
  return nvparse::read_print(
             s, inst, [s](uint32_t *index) { return nvvp_read_output_register(s, index); },
             [s](prog_src_register *src) { return read_source_register(s, src); }) &&
         expect(s, ";");
}

// END takes no semicolon and must be the last token of the text.
bool nvvp_read_end_instruction(nvvp_parse_state *s, prog_insn *inst) {
  inst->Opcode = OPCODE_END;
  string_view token;
  if (nvvp_look_ahead_token(s, &token) > 0) {
    char message[160];
    return nvvp_note_error(s, nvparse::format_with_token(message, "Unexpected token after END:", token));
  }
  return true;
}

enum class form { unary, binary, trinary, scalar, address, print, end };

// One instruction name with the operand form that selects its reader. The address, print and end
// readers set their own opcode, so for those rows the opcode here only has to agree.
struct mnemonic {
  const char *name;
  prog_opcode opcode;
  form kind;
  bool needs_1_1;
};

// Tried in this order; a prefix of the input selects the row.
constexpr mnemonic kMnemonics[] = {
    {"MOV", OPCODE_MOV, form::unary, false},   {"LIT", OPCODE_LIT, form::unary, false},
    {"ABS", OPCODE_ABS, form::unary, true},    {"MUL", OPCODE_MUL, form::binary, false},
    {"ADD", OPCODE_ADD, form::binary, false},  {"DP3", OPCODE_DP3, form::binary, false},
    {"DP4", OPCODE_DP4, form::binary, false},  {"DST", OPCODE_DST, form::binary, false},
    {"MIN", OPCODE_MIN, form::binary, false},  {"MAX", OPCODE_MAX, form::binary, false},
    {"SLT", OPCODE_SLT, form::binary, false},  {"SGE", OPCODE_SGE, form::binary, false},
    {"DPH", OPCODE_DPH, form::binary, true},   {"SUB", OPCODE_SUB, form::binary, true},
    {"MAD", OPCODE_MAD, form::trinary, false}, {"RCP", OPCODE_RCP, form::scalar, false},
    {"RSQ", OPCODE_RSQ, form::scalar, false},  {"EXP", OPCODE_EXP, form::scalar, false},
    {"LOG", OPCODE_LOG, form::scalar, false},  {"RCC", OPCODE_RCC, form::scalar, true},
    {"ARL", OPCODE_ARL, form::address, false}, {"PRINT", OPCODE_PRINT, form::print, false},
    {"END", OPCODE_END, form::end, false},
};

bool read_instruction(nvvp_parse_state *s, prog_insn *inst, const mnemonic &m) {
  // State programs leave is_version_1_1 false as well, so ABS, DPH, SUB and RCC are refused there
  // just as in 1.0 programs.
  if (m.needs_1_1 && !s->is_version_1_1) {
    char message[64];
    std::snprintf(message, sizeof message, "%s illegal for vertex program 1.0", m.name);
    return nvvp_note_error(s, message);
  }
  switch (m.kind) {
  case form::unary: return nvvp_read_unary_instruction(s, inst, m.opcode);
  case form::binary: return nvvp_read_binary_instruction(s, inst, m.opcode);
  case form::trinary: return nvvp_read_trinary_instruction(s, inst, m.opcode);
  case form::scalar: return nvvp_read_scalar_instruction(s, inst, m.opcode);
  case form::address: return read_address_instruction(s, inst);
  case form::print: return nvvp_read_print_instruction(s, inst);
  case form::end: return nvvp_read_end_instruction(s, inst);
  }
  // Reached only if kind is none of the enumerators; each case above returns.
  return false;
}

// Records what a finished instruction touches. It must run after the readers succeed, since it
// shifts by the indices they have range-checked.
void note_usage(nvvp_parse_state *s, const prog_insn &inst) {
  if (inst.DstReg.File == PROGRAM_OUTPUT)
    s->outputs_written |= uint64_t{1} << inst.DstReg.Index;
  else if (inst.DstReg.File == PROGRAM_ENV)
    s->any_prog_regs_written = true;
  // All source slots are scanned, including those the instruction form does not use. Those must
  // not hold PROGRAM_INPUT after the reset, or inputs that were never named would be marked as
  // read.
  for (const prog_src_register &src : inst.SrcReg) {
    if (src.File == PROGRAM_INPUT)
      s->inputs_read |= 1u << src.Index;
  }
}

bool parse_options(nvvp_parse_state *s) {
  // Options may repeat and come before the first instruction. The loop ends without an error at
  // the first token that is not OPTION.
  while (nvvp_match_literal(s, "OPTION")) {
    if (!nvvp_match_literal(s, "NV_position_invariant"))
      return nvvp_note_error(s, "unexpected OPTION statement");
    s->is_position_invariant = true;
    if (!expect(s, ";", "Expected ;"))
      return false;
  }
  return true;
}

bool parse_instructions(nvvp_parse_state *s, prog_insn *insns) {
  for (;;) {
    prog_insn *inst = &insns[s->num_inst];
    // Readers fill in only what they parse; RelAddr, for instance, is set for c[A0.x] but not
    // cleared for c[3]. Each slot therefore has to be reset before it is used.
    _vorn_reset_instructions(inst, 1);
    const mnemonic *m = nullptr;
    for (const mnemonic &row : kMnemonics) {
      // No name in the table is a prefix of another, so at most one row can match and the order of
      // rows does not change the result.
      if (nvvp_match_literal(s, row.name)) {
        m = &row;
        break;
      }
    }
    if (!m)
      return nvvp_note_error(s, "Unexpected token");
    if (!read_instruction(s, inst, *m))
      return false;
    s->num_inst++;
    // END returns before the length check, so a program may fill all 128 slots if END is the last:
    // 127 instructions plus END pass.
    if (m->kind == form::end)
      return true;
    note_usage(s, *inst);
    // A 128th instruction that is not END fails here, before the next turn of the loop would reset
    // a slot past the end of the array.
    if (s->num_inst >= NVVP_MAX_INSTRUCTIONS)
      return nvvp_note_error(s, "Program too long");
  }
}

// The working array is released with its allocated size, not with the number of instructions
// parsed.
struct free_insns {
  void operator()(prog_insn *p) const { _vorn_free_instruction_array(p, NVVP_MAX_INSTRUCTIONS); }
};

// Takes ownership of text and insns, and releases the text, instructions and parameter list they
// replace. It has no failure return, so callers finish all checks first.
void install_program(nvvp_parse_state *s, gl_program *program, GLenum target, char *text, prog_insn *insns) {
  auto *vp = reinterpret_cast<vertex_program_record *>(program);
  program->Target = target;
  std::free(program->String);
  program->String = text;
  program->Format = GL_PROGRAM_FORMAT_ASCII_ARB;
  // The old array is released with its old count, so this has to come before NumInstructions is
  // overwritten.
  _vorn_free_instruction_array(program->Instructions, program->NumInstructions);
  program->Instructions = insns;
  // A position-invariant program depends on input 0, the vertex position, even if its text never
  // reads v[OPOS], so bit 0 is added here.
  program->InputsRead = s->inputs_read | (s->is_position_invariant ? 1u : 0u);
  vp->NvSyntax = 1;
  program->NumInstructions = s->num_inst;
  program->OutputsWritten = s->outputs_written;
  vp->PositionInvariant = s->is_position_invariant;
  _vorn_destroy_parameter_list(program->Parameters);
  program->Parameters = _vorn_create_parameter_list();
  program->NumParameters = 0;
  if (program->Parameters) {
    // The 96 program parameter registers, read from the environment.
    for (int32_t i = 0; i < static_cast<int32_t>(NVVP_MAX_PARAMETERS); ++i) {
      // c[n] operands carry n as their Index, so parameter i must land at position i of the list.
      // A mismatch is reported, but the loop goes on.
      const int32_t tokens[STATE_LENGTH] = {STATE_VERTEX_PROGRAM, STATE_ENV, i, 0, 0};
      if (_vorn_add_state_parameter(program->Parameters, tokens) != i)
        _vorn_report_internal_problem(s->ctx, "NV program parameter %d out of place", i);
    }
    program->NumParameters = program->Parameters->NumParameters;
  }
  program->IndirectRegisterFiles = s->indirect_register_files;
  // These work on the program itself, so they come after its new instructions, counts and
  // parameters are in place.
  _vorn_nv_vertex_program_scan_registers(s->ctx, program);
  _vorn_nv_prepend_temporary_clears(s->ctx, program);
}

}  // namespace

const char *nvvp_input_register_name(unsigned n) { return n < NVVP_MAX_ATTRIBUTES ? kInputNames[n] : nullptr; }
const char *nvvp_output_register_name(unsigned n) { return n < kNumOutputs ? kOutputNames[n] : nullptr; }

void _vorn_parse_nv_vertex_program(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length,
                                   gl_program *program) {
  nvparse::text_ptr copy = nvparse::copy_text(text, length);
  std::unique_ptr<prog_insn, free_insns> insns(_vorn_calloc_instruction_array(NVVP_MAX_INSTRUCTIONS));
  // Either allocation may have failed; the owning pointers release whichever one succeeded.
  if (!copy || !insns) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glLoadProgramNV");
    return;
  }

  nvvp_parse_state state{};
  nvvp_parse_state *s = &state;
  s->ctx = ctx;
  s->scan.start = s->scan.pos = s->scan.line_start = copy.get();
  // Resets the error position to -1, which the failure path below relies on to tell whether a
  // reader noted an error.
  _vorn_record_program_error(ctx, -1, "");

  const char *t = copy.get();
  GLenum expected;
  // The header fixes both the dialect flags and the target the caller must have passed. Scanning
  // then starts right after it, 7 characters in for the VP headers and 8 for VSP.
  if (std::strncmp(t, "!!VP1.0", 7) == 0) {
    expected = GL_VERTEX_PROGRAM_NV;
    s->scan.pos += 7;
  } else if (std::strncmp(t, "!!VP1.1", 7) == 0) {
    expected = GL_VERTEX_PROGRAM_NV;
    s->is_version_1_1 = true;
    s->scan.pos += 7;
  } else if (std::strncmp(t, "!!VSP1.0", 8) == 0) {
    expected = GL_VERTEX_STATE_PROGRAM_NV;
    s->is_state_program = true;
    s->scan.pos += 8;
  } else {
    _vorn_record_program_error(ctx, 0, "");
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadProgramNV(bad header)");
    return;
  }
  if (target != expected) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadProgramNV(target mismatch)");
    return;
  }

  // Options are parsed only for 1.1; under the other headers an OPTION line reaches the mnemonic
  // table and fails as an unexpected token.
  if ((s->is_version_1_1 && !parse_options(s)) || !parse_instructions(s, insns.get())) {
    // Only the position of the first error is kept; a failure that noted
    // nothing still points at where it stopped, never at "no error".
    const int32_t position = ctx->Program.ErrorPos >= 0 ? ctx->Program.ErrorPos : s->scan.offset();
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadProgramNV");
    _vorn_record_program_error(ctx, position, nullptr);
    return;
  }

  // Parameter registers are the only lasting result a state program can write here, as it has no
  // output registers, so one that writes none is rejected.
  if (s->is_state_program && !s->any_prog_regs_written) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadProgramNV(c[#] not written)");
    return;
  }
  // Bit 0 is HPOS. Position-invariant programs are exempt because they are not allowed to write
  // it.
  if (!s->is_state_program && !s->is_position_invariant && !(s->outputs_written & 1u)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadProgramNV(HPOS not written)");
    return;
  }

  // Only the num_inst slots in use are copied; the full-size working array is released on return.
  // If the copy fails, the program has not been touched yet.
  prog_insn *final_insns = nvparse::copy_instructions(ctx, insns.get(), s->num_inst);
  if (!final_insns)
    return;
  // Releasing the text at this point hands it to the program; on the earlier returns it is still
  // freed automatically.
  install_program(s, program, target, copy.release(), final_insns);
}

// A recursive-descent parser for NV fragment programs over the shared NV
// tokenizer: named and inline constants, a table of instructions with
// precision, condition-update and saturate suffixes, condition tests and
// texture instructions.
#include "program/nvfragparse.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "main/errors.h"
#include "util/imports.h"
#include "main/mtypes.h"
#include "program/nvparse_common.h"
#include "program/prog_instruction.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

using nvparse::is_digit;
using std::string_view;

// Turns the text of an NV fragment program into instructions, constants and usage masks in a
// single pass. _vorn_parse_nv_fragment_program owns the working buffers and fills an
// nvfp_parse_state, parse_statements loops over the statements, and the readers beneath it consume
// their own parts of the text through the shared scanner. A reader that fails returns false, which
// its callers pass up; the first message recorded is the one kept. Register and texture use
// gathers in the state as operands are read. The gl_program is written only after the whole text
// has parsed, so a failed load leaves it as it was.
constexpr const char *kInputNames[] = {"WPOS", "COL0", "COL1", "FOGC", "TEX0", "TEX1",
                                       "TEX2", "TEX3", "TEX4", "TEX5", "TEX6", "TEX7"};
constexpr unsigned kNumInputs = sizeof kInputNames / sizeof kInputNames[0];

using nvparse::kUnexpectedEnd;

// Operand shapes, decoded by read_sources: v and s give the number of vector or scalar sources, cc
// is a bare condition test, and the _tex forms end with a texture unit and target.
enum class inputs { v1, v2, v3, s1, s2, cc, v1_tex, v3_tex, print };

struct instruction_row {
  const char *name;
  prog_opcode opcode;
  inputs in;
};

// Searched in order; the first row whose name the mnemonic token begins
// with wins.
constexpr instruction_row kInstructions[] = {
    {"ADD", OPCODE_ADD, inputs::v2},        {"COS", OPCODE_COS, inputs::s1},     {"DDX", OPCODE_DDX, inputs::v1},
    {"DDY", OPCODE_DDY, inputs::v1},        {"DP3", OPCODE_DP3, inputs::v2},     {"DP4", OPCODE_DP4, inputs::v2},
    {"DST", OPCODE_DST, inputs::v2},        {"EX2", OPCODE_EX2, inputs::s1},     {"FLR", OPCODE_FLR, inputs::v1},
    {"FRC", OPCODE_FRC, inputs::v1},        {"KIL", OPCODE_KIL_NV, inputs::cc},  {"LG2", OPCODE_LG2, inputs::s1},
    {"LIT", OPCODE_LIT, inputs::v1},        {"LRP", OPCODE_LRP, inputs::v3},     {"MAD", OPCODE_MAD, inputs::v3},
    {"MAX", OPCODE_MAX, inputs::v2},        {"MIN", OPCODE_MIN, inputs::v2},     {"MOV", OPCODE_MOV, inputs::v1},
    {"MUL", OPCODE_MUL, inputs::v2},        {"PK2H", OPCODE_PK2H, inputs::v1},   {"PK2US", OPCODE_PK2US, inputs::v1},
    {"PK4B", OPCODE_PK4B, inputs::v1},      {"PK4UB", OPCODE_PK4UB, inputs::v1}, {"POW", OPCODE_POW, inputs::s2},
    {"RCP", OPCODE_RCP, inputs::s1},        {"RFL", OPCODE_RFL, inputs::v2},     {"RSQ", OPCODE_RSQ, inputs::s1},
    {"SEQ", OPCODE_SEQ, inputs::v2},        {"SFL", OPCODE_SFL, inputs::v2},     {"SGE", OPCODE_SGE, inputs::v2},
    {"SGT", OPCODE_SGT, inputs::v2},        {"SIN", OPCODE_SIN, inputs::s1},     {"SLE", OPCODE_SLE, inputs::v2},
    {"SLT", OPCODE_SLT, inputs::v2},        {"SNE", OPCODE_SNE, inputs::v2},     {"STR", OPCODE_STR, inputs::v2},
    {"SUB", OPCODE_SUB, inputs::v2},        {"TEX", OPCODE_TEX, inputs::v1_tex}, {"TXD", OPCODE_TXD, inputs::v3_tex},
    {"TXP", OPCODE_TXP_NV, inputs::v1_tex}, {"UP2H", OPCODE_UP2H, inputs::s1},   {"UP2US", OPCODE_UP2US, inputs::s1},
    {"UP4B", OPCODE_UP4B, inputs::s1},      {"UP4UB", OPCODE_UP4UB, inputs::s1}, {"X2D", OPCODE_X2D, inputs::v3},
    {"PRINT", OPCODE_PRINT, inputs::print},
};
static_assert(sizeof kInstructions / sizeof kInstructions[0] == 46, "instruction table");

// Lives for one parse. The masks start at zero and are copied into the gl_program at the end;
// parameters is borrowed from the caller, which keeps ownership until the parse has succeeded.
struct nvfp_parse_state : nvparse::parser {
  prog_param_list *parameters;
  uint32_t num_inst;
  // Bit n stands for entry n of kInputNames, so f[TEX0] sets bit 4.
  uint32_t inputs_read;
  uint64_t outputs_written;
  // Per unit, the bit of the texture target it is sampled with; nvfp_read_texture_unit rejects a
  // second, different bit.
  uint32_t tex_targets[NVFP_MAX_TEXTURE_UNITS];
  uint32_t register_index;  // scratch of the register being read
  uint32_t texture_unit;
};

bool nvfp_note_error(nvfp_parse_state *s, const char *message) { return nvparse::note_error(s, message); }

// The text is cut to the buffer, so a very long token can't overrun it.
bool note_with_token(nvfp_parse_state *s, const char *message, string_view token) {
  char buffer[200];
  return nvfp_note_error(s, nvparse::format_with_token(buffer, message, token));
}

// Leaves the position alone, unlike nvfp_peek_token, which moves past white space and comments. An
// error noted afterwards therefore points to the end of the previous token.
int nvfp_look_ahead_token(nvfp_parse_state *s, string_view *token) {
  *token = s->scan.look_ahead();
  return static_cast<int>(token->size());
}
bool nvfp_read_token(nvfp_parse_state *s, string_view *token) { return s->scan.read(*token); }
bool nvfp_peek_token(nvfp_parse_state *s, string_view *token) { return s->scan.peek(*token); }
bool nvfp_match_literal(nvfp_parse_state *s, string_view text) { return s->scan.match(text); }

// The scanner skips white space and comments even when the match fails, so the error position is
// that of the offending character.
bool expect(nvfp_parse_state *s, string_view text, const char *message) {
  return nvfp_match_literal(s, text) || nvfp_note_error(s, message);
}

bool word_start(const nvfp_parse_state *s, char c) { return s->scan.word_start(c); }

// The name is copied out because the token is only a view into the text, without a NUL of its own
// for the parameter lookups.
bool nvfp_read_identifier(nvfp_parse_state *s, std::string *name) {
  string_view token;
  if (!nvfp_read_token(s, &token))
    return nvfp_note_error(s, kUnexpectedEnd);
  if (!word_start(s, token[0]))
    return nvfp_note_error(s, "Expected an identfier");
  name->assign(token);
  return true;
}

// A number (v, v, v, v) or the values of a named entry.
bool nvfp_read_named_value(nvfp_parse_state *s, float values[4]) {
  // The first character decides between number and name, so white space and comments must be gone
  // before it is read. At the end of the text it is the NUL, which falls through to the identifier
  // reader and its end-of-input error.
  s->scan.skip();
  const char c = *s->scan.pos;
  if (is_digit(c) || c == '+' || c == '-' || c == '.') {
    char *end = nullptr;
    // The C locale keeps '.' as the decimal point whatever locale the application has set. The
    // number is parsed straight from the text because the tokenizer would split 1.5 into three
    // tokens.
    const float v = _vorn_strtof_c_locale(s->scan.pos, &end);
    if (!end || end == s->scan.pos)
      return nvfp_note_error(s, "Expected a number");
    s->scan.pos = end;
    values[0] = values[1] = values[2] = values[3] = v;
    return true;
  }
  std::string name;
  if (!nvfp_read_identifier(s, &name))
    return false;
  const float *found = _vorn_find_parameter_values(s->parameters, -1, name.c_str());
  if (!found)
    return nvfp_note_error(s, "Undefined symbol");
  std::memcpy(values, found, 4 * sizeof(float));
  return true;
}

// After "{": up to four scalars, the rest from (0, 0, 0, 1).
bool nvfp_read_vector_constant(nvfp_parse_state *s, float vec[4]) {
  // Presetting the defaults lets the loop stop at any "}": {1, 2} gives (1, 2, 0, 1).
  vec[0] = vec[1] = vec[2] = 0.0f;
  vec[3] = 1.0f;
  for (unsigned i = 0; i < 4; ++i) {
    float values[4];
    if (!nvfp_read_named_value(s, values))
      return false;
    // Each element takes one scalar, so a named entry used inside braces contributes just its
    // first component.
    vec[i] = values[0];
    // After the fourth value only "}" may follow, so leave before the comma test; a fifth value
    // then fails with the closing brace message.
    if (i == 3)
      break;
    if (nvfp_match_literal(s, "}"))
      return true;
    if (!nvfp_match_literal(s, ","))
      return nvfp_note_error(s, "Expected comma in vector constant");
  }
  return expect(s, "}", "Expected closing brace in vector constant");
}

// The braces change the result: 2 gives (2, 2, 2, 2), while {2} gives (2, 0, 0, 1).
bool nvfp_read_constant(nvfp_parse_state *s, float vec[4]) {
  if (nvfp_match_literal(s, "{"))
    return nvfp_read_vector_constant(s, vec);
  return nvfp_read_named_value(s, vec);
}

// One letter replicated, or exactly four.
bool nvfp_parse_swizzle_letters(nvfp_parse_state *s, uint32_t *swizzle) {
  string_view token;
  if (!nvfp_read_token(s, &token))
    return nvfp_note_error(s, kUnexpectedEnd);
  uint32_t sel[4];
  // A single letter is spread over all channels, so .y reads as yyyy. Lengths other than one and
  // four are refused below, so .xy is an error here although it is a valid write mask.
  if (token.size() == 1 && nvparse::swizzle_component(token[0], &sel[0])) {
    *swizzle = SWIZZLE_REPLICATE(sel[0]);
    return true;
  }
  if (token.size() != 4)
    return nvfp_note_error(s, "Invalid swizzle suffix");
  for (unsigned i = 0; i < 4; ++i) {
    if (!nvparse::swizzle_component(token[i], &sel[i]))
      return nvfp_note_error(s, "Invalid swizzle suffix");
  }
  *swizzle = MAKE_SWIZZLE4(sel[0], sel[1], sel[2], sel[3]);
  return true;
}

struct condition_name {
  const char *name;
  uint32_t code;
};
constexpr condition_name kConditions[] = {{"EQ", COND_EQ}, {"GE", COND_GE}, {"GT", COND_GT}, {"LE", COND_LE},
                                          {"LT", COND_LT}, {"NE", COND_NE}, {"TR", COND_TR}, {"FL", COND_FL}};

// Serves both the parenthesised test after a destination and the bare operand of KIL. (GT.x) sets
// CondMask to COND_GT and replicates x in CondSwizzle; without a suffix the swizzle stays
// SWIZZLE_NOOP.
bool nvfp_read_condition(nvfp_parse_state *s, prog_dest_register *dst) {
  const condition_name *found = nullptr;
  for (const condition_name &c : kConditions) {
    if (nvfp_match_literal(s, c.name)) {
      found = &c;
      break;
    }
  }
  if (!found)
    return nvfp_note_error(s, "Invalid condition code mask");
  dst->CondMask = found->code;
  dst->CondSwizzle = SWIZZLE_NOOP;
  if (nvfp_match_literal(s, ".")) {
    uint32_t swizzle;
    if (!nvfp_parse_swizzle_letters(s, &swizzle))
      return false;
    dst->CondSwizzle = swizzle;
  }
  return true;
}

// Both register names share one index space: R5 is 5 and H5 is 37.
bool nvfp_read_temp_register(nvfp_parse_state *s, uint32_t *index) {
  string_view token;
  if (!nvfp_read_token(s, &token))
    return nvfp_note_error(s, kUnexpectedEnd);
  if (token[0] != 'R' && token[0] != 'H')
    return nvfp_note_error(s, "Expected R## or H##");
  if (token.size() < 2 || !is_digit(token[1]))
    return nvfp_note_error(s, "Invalid temporary register name");
  // Held in 64 bits because leading_number saturates at UINT32_MAX: adding 32 to that in 32 bits
  // would wrap to 31 and pass the range check. H63 becomes 95, the last valid index, and H64
  // becomes 96 and is refused.
  uint64_t n = nvparse::leading_number(token.substr(1));
  if (token[0] == 'H')
    n += 32;
  if (n >= NVFP_MAX_TEMPORARIES)
    return nvfp_note_error(s, "Invalid temporary register name");
  *index = static_cast<uint32_t>(n);
  return true;
}

bool nvfp_read_input_register(nvfp_parse_state *s, uint32_t *index) {
  if (!expect(s, "f[", "Expected f["))
    return false;
  string_view token;
  if (!nvfp_read_token(s, &token))
    return nvfp_note_error(s, kUnexpectedEnd);
  unsigned n = 0;
  // The bound is tested first, so the table isn't read past its end; n equal to kNumInputs means
  // no name matched.
  while (n < kNumInputs && token != kInputNames[n])
    ++n;
  if (n == kNumInputs)
    return note_with_token(s, "Invalid register name", token);
  *index = n;
  s->inputs_read |= 1u << n;
  return expect(s, "]", "Expected ]");
}

// Both colour names give index 2 and DEPR gives 0, so the bits set in outputs_written are 4 and 1.
// That mask decides at the end whether the program is accepted.
bool nvfp_read_output_register(nvfp_parse_state *s, uint32_t *index) {
  if (!expect(s, "o[", "Expected o["))
    return false;
  if (nvfp_match_literal(s, "COLR") || nvfp_match_literal(s, "COLH"))
    *index = 2;
  else if (nvfp_match_literal(s, "DEPR"))
    *index = 0;
  else
    return nvfp_note_error(s, "Invalid output register name");
  s->outputs_written |= uint64_t{1} << *index;
  return expect(s, "]", "Expected ]");
}

// Reads the register, the optional write mask, the optional condition in parentheses and the comma
// that follows, as in "R0.xy (GT.x),". Having taken that comma, it leaves read_sources to start
// right on the first operand.
bool read_destination(nvfp_parse_state *s, prog_dest_register *dst) {
  string_view token;
  // Only peeked, since the register readers called below consume the token themselves.
  if (!nvfp_peek_token(s, &token))
    return nvfp_note_error(s, kUnexpectedEnd);
  uint32_t index = 0;
  // RC and HC must be tested before the general R and H case, whose reader demands a digit after
  // the letter and would refuse them.
  if (token == "RC" || token == "HC") {
    nvfp_read_token(s, &token);
    dst->File = PROGRAM_WRITE_ONLY;
    index = token[0] == 'R' ? 0 : 1;
  } else if (token[0] == 'R' || token[0] == 'H') {
    dst->File = PROGRAM_TEMPORARY;
    if (!nvfp_read_temp_register(s, &index))
      return false;
  } else if (token[0] == 'o') {
    dst->File = PROGRAM_OUTPUT;
    if (!nvfp_read_output_register(s, &index))
      return false;
  } else {
    return nvfp_note_error(s, "Invalid destination register name");
  }
  dst->Index = index;
  if (!nvparse::read_write_mask(s, dst, "Invalid writemask character"))
    return false;

  // Without a parenthesised test the condition is COND_TR, unswizzled; nvfp_read_condition
  // overwrites both fields when there is one.
  dst->CondMask = COND_TR;
  dst->CondSwizzle = SWIZZLE_NOOP;
  if (nvfp_match_literal(s, "(")) {
    if (!nvfp_read_condition(s, dst) || !expect(s, ")", "Expected )"))
      return false;
  }
  return expect(s, ",", "Expected ,");
}

// The optional signs and bars around a source; sets Abs and NegateMask.
void read_source_prefix(nvfp_parse_state *s, prog_src_register *src, bool *bars) {
  // A leading minus is taken here, before the operand is looked at. The source -2.0 therefore
  // becomes the constant 2.0 with NegateMask 0xF, not a constant of -2.0.
  const bool negate = nvfp_match_literal(s, "-");
  if (!negate)
    nvfp_match_literal(s, "+");
  *bars = nvfp_match_literal(s, "|");
  // A sign inside the bars is consumed and dropped, because the absolute value cancels it: -|-R0|
  // is stored like -|R0|.
  if (*bars && !nvfp_match_literal(s, "-"))
    nvfp_match_literal(s, "+");
  src->Abs = *bars;
  src->NegateMask = negate ? 0xF : 0;
}

// Called after the swizzle or selector has been read, because the closing bar comes last, as in
// |R0.x|.
bool read_source_suffix(nvfp_parse_state *s, bool bars) { return !bars || expect(s, "|", "Expected |"); }

// Literals have no register of their own: they are put in the parameter list and read through
// PROGRAM_NAMED, like the constants DEFINE adds.
bool add_constant(nvfp_parse_state *s, prog_src_register *src, const float values[4]) {
  const int32_t index = _vorn_add_anonymous_constant(s->parameters, values, 4, nullptr);
  if (index < 0)
    return nvfp_note_error(s, "Out of memory");
  src->File = PROGRAM_NAMED;
  src->Index = index;
  return true;
}

// Names are resolved as they are met, so a DEFINE or DECLARE has to come before the first use of
// its name.
bool read_named_source(nvfp_parse_state *s, prog_src_register *src) {
  std::string name;
  if (!nvfp_read_identifier(s, &name))
    return false;
  const int32_t index = _vorn_find_parameter_index(s->parameters, -1, name.c_str());
  if (index < 0)
    return note_with_token(s, "Undefined constant or parameter: ", name);
  src->File = PROGRAM_NAMED;
  src->Index = index;
  return true;
}

// The registers a vector and a scalar source share: temporaries, inputs,
// vector constants and names. False in *handled for any other token.
bool read_common_source(nvfp_parse_state *s, prog_src_register *src, string_view token, bool *handled) {
  *handled = true;
  uint32_t index = 0;
  // The token has only been peeked at, so each reader starts on it again. The name case has to
  // stay last, as R, H and f also start words and would otherwise be looked up as parameters.
  if (token[0] == 'R' || token[0] == 'H') {
    if (!nvfp_read_temp_register(s, &index))
      return false;
    src->File = PROGRAM_TEMPORARY;
    src->Index = static_cast<int32_t>(index);
    return true;
  }
  if (token[0] == 'f') {
    if (!nvfp_read_input_register(s, &index))
      return false;
    src->File = PROGRAM_INPUT;
    src->Index = static_cast<int32_t>(index);
    return true;
  }
  if (token[0] == '{') {
    nvfp_match_literal(s, "{");
    float values[4];
    return nvfp_read_vector_constant(s, values) && add_constant(s, src, values);
  }
  if (word_start(s, token[0]))
    return read_named_source(s, src);
  *handled = false;
  return false;
}

// Accepts, beyond the common sources, p[n] and plain numbers. The swizzle is optional and defaults
// to SWIZZLE_NOOP.
bool nvfp_read_vector_source(nvfp_parse_state *s, prog_src_register *src) {
  bool bars;
  read_source_prefix(s, src, &bars);
  string_view token;
  if (!nvfp_peek_token(s, &token))
    return nvfp_note_error(s, kUnexpectedEnd);
  const char c = token[0];
  if (c == 'p') {
    if (!expect(s, "p[", "Expected p["))
      return false;
    // The failed read is tested first because the token is then empty and has no first character.
    // Indices run from 0 to 63; longer digit runs saturate and so fail the same comparison.
    if (!nvfp_read_token(s, &token) || !is_digit(token[0]) || nvparse::leading_number(token) >= 64)
      return nvfp_note_error(s, "Invalid constant program number");
    src->File = PROGRAM_LOCAL;
    src->Index = static_cast<int32_t>(nvparse::leading_number(token));
    if (!expect(s, "]", "Expected ]"))
      return false;
  } else if (is_digit(c) || c == '+' || c == '-' || c == '.') {
    float values[4];
    if (!nvfp_read_named_value(s, values) || !add_constant(s, src, values))
      return false;
  } else {
    bool handled;
    const bool ok = read_common_source(s, src, token, &handled);
    // Must be checked before ok, which is also false when the token was not recognised; in that
    // case no error has been noted yet.
    if (!handled)
      return note_with_token(s, "Invalid source register name", token);
    if (!ok)
      return false;
  }
  src->Swizzle = SWIZZLE_NOOP;
  if (nvfp_match_literal(s, ".")) {
    uint32_t swizzle;
    if (!nvfp_parse_swizzle_letters(s, &swizzle))
      return false;
    src->Swizzle = swizzle;
  }
  return read_source_suffix(s, bars);
}

// Differs from the vector reader in that a register or name must carry a one-letter selector: RCP
// takes R0.x, not R0. A number needs none.
bool nvfp_read_scalar_source(nvfp_parse_state *s, prog_src_register *src) {
  bool bars;
  read_source_prefix(s, src, &bars);
  string_view token;
  if (!nvfp_peek_token(s, &token))
    return nvfp_note_error(s, kUnexpectedEnd);
  if (is_digit(token[0])) {
    float values[4];
    if (!nvfp_read_named_value(s, values) || !add_constant(s, src, values))
      return false;
    // The literal was replicated into all four components, so x holds its value.
    src->Swizzle = SWIZZLE_XXXX;
    return read_source_suffix(s, bars);
  }
  bool handled;
  const bool ok = read_common_source(s, src, token, &handled);
  if (!handled)
    return note_with_token(s, "Invalid scalar source argument", token);
  if (!ok)
    return false;
  return expect(s, ".", "Expected .") && nvparse::read_scalar_selector(s, src, "Invalid scalar source suffix") &&
         read_source_suffix(s, bars);
}

struct texture_target {
  const char *name;
  uint32_t index;  // TEXTURE_*_INDEX; the target bit is 1 << index
};
constexpr texture_target kTextureTargets[] = {{"1D", TEXTURE_1D_INDEX},
                                              {"2D", TEXTURE_2D_INDEX},
                                              {"3D", TEXTURE_3D_INDEX},
                                              {"CUBE", TEXTURE_CUBE_INDEX},
                                              {"RECT", TEXTURE_RECT_INDEX}};

// Reads the end of a texture instruction, such as "TEX0, 2D", and ties the unit to that target for
// the rest of the program.
bool nvfp_read_texture_unit(nvfp_parse_state *s, prog_insn *inst) {
  string_view token;
  if (!nvfp_read_token(s, &token))
    return nvfp_note_error(s, kUnexpectedEnd);
  if (!nvparse::starts_with(token, "TEX"))
    return nvfp_note_error(s, "Expected TEX# source");
  const uint32_t unit = nvparse::leading_number(token.substr(3));
  // leading_number also gives 0 when no digit follows, so unit 0 is accepted only when spelled
  // exactly TEX0; a bare TEX is refused.
  if (unit >= NVFP_MAX_TEXTURE_UNITS || (unit == 0 && token != "TEX0"))
    return nvfp_note_error(s, "Invalied TEX# source index");
  s->texture_unit = unit;
  if (!expect(s, ",", "Expected ,"))
    return false;
  const texture_target *target = nullptr;
  for (const texture_target &t : kTextureTargets) {
    // Matched as raw text because the tokenizer would split 2D into the digit run 2 and the word
    // D.
    if (nvfp_match_literal(s, t.name)) {
      target = &t;
      break;
    }
  }
  if (!target)
    return nvfp_note_error(s, "Invalid texture target token");
  uint32_t &mask = s->tex_targets[unit];
  mask |= 1u << target->index;
  // Clearing the lowest set bit leaves something only when two bits are set. Sampling a unit twice
  // as 2D keeps one bit and passes; 2D and then CUBE on the same unit fails.
  if (mask & (mask - 1))
    return nvfp_note_error(s, "Only one texture target can be used per texture unit.");
  inst->TexSrcUnit = unit;
  inst->TexSrcTarget = target->index;
  return true;
}

// The operand is read as any vector source, then stripped of its swizzle
// and signs.
bool read_print(nvfp_parse_state *s, prog_insn *inst) {
  // The shared reader knows only the base parser, so the lambdas capture the full state that the
  // operand readers here need.
  return nvparse::read_print(
      s, inst, [s](uint32_t *index) { return nvfp_read_output_register(s, index); },
      [s](prog_src_register *src) { return nvfp_read_vector_source(s, src); });
}

bool read_sources(nvfp_parse_state *s, prog_insn *inst, inputs in) {
  // At most one of the two counts is nonzero, so vectors alone can choose the reader in the loop
  // while their sum is the number of sources.
  unsigned vectors = 0, scalars = 0;
  switch (in) {
  case inputs::v1:
  case inputs::v1_tex: vectors = 1; break;
  case inputs::v2: vectors = 2; break;
  case inputs::v3:
  case inputs::v3_tex: vectors = 3; break;
  case inputs::s1: scalars = 1; break;
  case inputs::s2: scalars = 2; break;
  // The test is stored in the condition fields of DstReg, the same place a conditional destination
  // uses.
  case inputs::cc: return nvfp_read_condition(s, &inst->DstReg);
  case inputs::print: return read_print(s, inst);
  }
  for (unsigned i = 0; i < vectors + scalars; ++i) {
    if (i && !expect(s, ",", "Expected ,"))
      return false;
    if (!(vectors ? nvfp_read_vector_source(s, &inst->SrcReg[i]) : nvfp_read_scalar_source(s, &inst->SrcReg[i])))
      return false;
  }
  // For "TEX R0, f[TEX0], TEX0, 2D;" the loop reads f[TEX0], and the unit and target are read
  // here.
  if (in == inputs::v1_tex || in == inputs::v3_tex)
    return expect(s, ",", "Expected ,") && nvfp_read_texture_unit(s, inst);
  return true;
}

// The characters after the mnemonic: precision, condition update, saturate.
void read_suffix(prog_insn *inst, string_view rest) {
  size_t k = 0;
  inst->Precision = 0;
  if (k < rest.size()) {
    switch (rest[k]) {
    case 'R': inst->Precision = 1, ++k; break;
    case 'H': inst->Precision = 2, ++k; break;
    case 'X': inst->Precision = 4, ++k; break;
    default: break;
    }
  }
  if (k < rest.size() && rest[k] == 'C') {
    inst->CondUpdate = 1;
    ++k;
  }
  if (nvparse::starts_with(rest.substr(k), "_SAT"))
    inst->Saturate = 1;
}

bool read_instruction(nvfp_parse_state *s, prog_insn *inst) {
  string_view token;
  // Fails only at the end of the text, which means the statements ran out before an END was met.
  if (!nvfp_read_token(s, &token))
    return nvfp_note_error(s, "Missing END instruction.");
  const instruction_row *row = nullptr;
  for (const instruction_row &r : kInstructions) {
    if (nvparse::starts_with(token, r.name)) {
      row = &r;
      break;
    }
  }
  if (!row)
    return note_with_token(s, "Unexpected token: ", token);
  inst->Opcode = row->opcode;
  // The mnemonic and its suffixes arrive as one token because wide_words makes '_' a word
  // character; without it _SAT would be cut off.
  read_suffix(inst, token.substr(std::strlen(row->name)));
  // The opcode's destination count decides whether a destination is read, so it has to agree with
  // how the instruction is written.
  if (_vorn_opcode_dest_count(row->opcode) && !read_destination(s, &inst->DstReg))
    return false;
  return read_sources(s, inst, row->in) && expect(s, ";", "Expected ;");
}

// DEFINE and DECLARE: a named constant, the second with an optional value.
bool read_definition(nvfp_parse_state *s, bool value_required) {
  std::string name;
  if (!nvfp_read_identifier(s, &name))
    return false;
  if (_vorn_find_parameter_index(s->parameters, -1, name.c_str()) >= 0)
    return note_with_token(s, name.c_str(), value_required ? "already defined" : "already declared");
  // What a DECLARE without a value stores.
  float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (value_required) {
    if (!expect(s, "=", "Expected =") || !nvfp_read_constant(s, values))
      return false;
  } else if (nvfp_match_literal(s, "=") && !nvfp_read_constant(s, values)) {
    return false;
  }
  if (!expect(s, ";", "Expected ;"))
    return false;
  // Added only once the statement is complete, so a definition can't refer to itself: DEFINE a =
  // a; fails with an undefined symbol.
  if (_vorn_add_labelled_parameter(s->parameters, name.c_str(), values) < 0)
    return nvfp_note_error(s, "Out of memory");
  return true;
}

bool parse_statements(nvfp_parse_state *s, prog_insn *insns) {
  for (;;) {
    // num_inst moves on only for real instructions, so a DEFINE or DECLARE leaves the slot to be
    // reset and used by the next statement.
    prog_insn *inst = &insns[s->num_inst];
    _vorn_reset_instructions(inst, 1);
    if (nvfp_match_literal(s, "DEFINE")) {
      if (!read_definition(s, true))
        return false;
      continue;
    }
    if (nvfp_match_literal(s, "DECLARE")) {
      if (!read_definition(s, false))
        return false;
      continue;
    }
    if (nvfp_match_literal(s, "END")) {
      // END takes a slot and is counted, so num_inst includes it.
      inst->Opcode = OPCODE_END;
      s->num_inst++;
      string_view token;
      if (nvfp_look_ahead_token(s, &token) > 0)
        return nvfp_note_error(s, "Code after END opcode.");
      return true;
    }
    if (!read_instruction(s, inst))
      return false;
    // Stopping at the limit keeps the next slot inside the array. After 1023 instructions slot
    // 1023 is still free for END, making 1024 in all; a 1024th instruction before END is refused.
    if (++s->num_inst >= NVFP_MAX_INSTRUCTIONS)
      return nvfp_note_error(s, "Program too long");
  }
}

struct free_insns {
  // Passes the allocated size rather than num_inst, so the slot of a statement that failed
  // halfway, which num_inst doesn't count yet, is included.
  void operator()(prog_insn *p) const { _vorn_free_instruction_array(p, NVFP_MAX_INSTRUCTIONS); }
};
struct free_list {
  void operator()(prog_param_list *p) const { _vorn_destroy_parameter_list(p); }
};

}  // namespace

const char *nvfp_input_name(unsigned n) { return n < kNumInputs ? kInputNames[n] : nullptr; }

void _vorn_parse_nv_fragment_program(gl_context *ctx, GLenum target, const GLubyte *text, GLsizei length,
                                     gl_program *program) {
  // The scanner relies on a terminating NUL, which the caller's text need not have. On success
  // this copy becomes the program's String.
  nvparse::text_ptr copy = nvparse::copy_text(text, length);
  std::unique_ptr<prog_insn, free_insns> insns(_vorn_calloc_instruction_array(NVFP_MAX_INSTRUCTIONS));
  std::unique_ptr<prog_param_list, free_list> parameters(_vorn_create_parameter_list());
  if (!copy || !insns || !parameters) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glLoadProgramNV");
    return;
  }

  nvfp_parse_state state{};
  nvfp_parse_state *s = &state;
  s->ctx = ctx;
  // start stays at the header while pos moves past it, so error positions count from the beginning
  // of the whole text, header included.
  s->scan.start = s->scan.pos = s->scan.line_start = copy.get();
  s->scan.wide_words = true;
  s->parameters = parameters.get();
  // Must come before any parsing: note_error records a message only while the stored string is
  // empty, so a message left from an earlier load would block new ones.
  _vorn_record_program_error(ctx, -1, "");

  if (std::strncmp(copy.get(), "!!FP1.0", 7) != 0) {
    _vorn_record_program_error(ctx, 0, "Invalid fragment program header");
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadProgramNV(bad header)");
    return;
  }
  if (target != GL_FRAGMENT_PROGRAM_NV) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadProgramNV(target mismatch 0x%x != 0x%x)",
                          GL_FRAGMENT_PROGRAM_NV, target);
    return;
  }
  s->scan.pos += 7;

  if (!parse_statements(s, insns.get())) {
    // A failure always leaves a position, never the "no error" one.
    if (ctx->Program.ErrorPos < 0) {
      // Copied before recording again, since that call sets the very field the message is read
      // from.
      const std::string message = ctx->Program.ErrorString ? ctx->Program.ErrorString : "";
      _vorn_record_program_error(ctx, s->scan.offset(), message.c_str());
    }
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadProgramNV");
    return;
  }
  // A program that writes only temporaries or condition registers parses but is refused here.
  if (!s->outputs_written) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "Invalid fragment program - no outputs written.");
    return;
  }

  // The last step that can fail, placed before the first change to the program. The copy holds
  // just num_inst entries, and the large working array is released on return.
  prog_insn *final_insns = nvparse::copy_instructions(ctx, insns.get(), s->num_inst);
  if (!final_insns)
    return;
  program->Target = GL_FRAGMENT_PROGRAM_NV;
  std::free(program->String);
  program->String = copy.release();
  program->Format = GL_PROGRAM_FORMAT_ASCII_ARB;
  // Uses the old instruction count, so it has to run before NumInstructions is replaced.
  _vorn_free_instruction_array(program->Instructions, program->NumInstructions);
  program->Instructions = final_insns;
  program->NumInstructions = s->num_inst;
  program->OutputsWritten = s->outputs_written;
  program->InputsRead = s->inputs_read;
  // The smaller of the two limits keeps the loop within tex_targets and within the context's
  // number of units.
  const uint32_t units = ctx->Const.MaxTextureImageUnits < NVFP_MAX_TEXTURE_UNITS ? ctx->Const.MaxTextureImageUnits
                                                                                  : NVFP_MAX_TEXTURE_UNITS;
  for (uint32_t u = 0; u < units; ++u)
    program->TexturesUsed[u] = s->tex_targets[u];
  _vorn_destroy_parameter_list(program->Parameters);
  // Ownership passes to the program; without the release the list would be destroyed on return.
  program->Parameters = parameters.release();
}

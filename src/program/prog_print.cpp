/*
 * Turns programs, instructions, registers and parameter lists into readable text for dumps and
 * debugging. A program is printed by passing each instruction to the instruction printer, which
 * returns the indent for the next one and formats operands through reg_string and the swizzle,
 * mask and condition helpers. The mode picks ARB, NV or debug spelling. Most of the text helpers
 * return pointers into per-thread buffers, so a result must be used before the same helper runs
 * again. Wrappers at the end send the same output to stderr, and two functions write shader dumps
 * to files.
 */
#include "program/prog_print.h"

#include <cassert>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "main/shaderobj.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"

namespace {

// Per-thread so two contexts printing at once do not garble each other.
thread_local char reg_buffer[160];
// The longest text is the extended form with every component negated, "-x,-y,-z,-w", which is 11
// characters and a terminator. Each helper has its own buffer, so one printf call can take a
// register, a swizzle and a mask together.
thread_local char swizzle_buffer[20];
// A full mask prints as nothing, so the longest text is a dot and three letters.
thread_local char writemask_buffer[8];
// 64 digits, 7 commas and the terminator come to 72 bytes.
thread_local char binary_buffer[80];
// The longest fallback, "FILE" with a ten-digit number, needs 15 bytes.
thread_local char file_buffer[20];

// Indexed by attribute number, so the odd placeholder names must stay to keep later entries in
// position: texture coordinates start at 8 and generic attributes at 16.
const char *const vertex_inputs[] = {
    "vertex.position",    "vertex.weight",      "vertex.normal",      "vertex.color.primary", "vertex.color.secondary",
    "vertex.fogcoord",    "vertex.(six)",       "vertex.(seven)",     "vertex.texcoord[0]",   "vertex.texcoord[1]",
    "vertex.texcoord[2]", "vertex.texcoord[3]", "vertex.texcoord[4]", "vertex.texcoord[5]",   "vertex.texcoord[6]",
    "vertex.texcoord[7]", "vertex.attrib[0]",   "vertex.attrib[1]",   "vertex.attrib[2]",     "vertex.attrib[3]",
    "vertex.attrib[4]",   "vertex.attrib[5]",   "vertex.attrib[6]",   "vertex.attrib[7]",     "vertex.attrib[8]",
    "vertex.attrib[9]",   "vertex.attrib[10]",  "vertex.attrib[11]",  "vertex.attrib[12]",    "vertex.attrib[13]",
    "vertex.attrib[14]",  "vertex.attrib[15]"};
static_assert(sizeof vertex_inputs / sizeof vertex_inputs[0] == 32, "vertex inputs");

const char *const fragment_inputs[] = {
    "fragment.position",    "fragment.color.primary", "fragment.color.secondary", "fragment.fogcoord",
    "fragment.texcoord[0]", "fragment.texcoord[1]",   "fragment.texcoord[2]",     "fragment.texcoord[3]",
    "fragment.texcoord[4]", "fragment.texcoord[5]",   "fragment.texcoord[6]",     "fragment.texcoord[7]",
    "fragment.varying[0]",  "fragment.varying[1]",    "fragment.varying[2]",      "fragment.varying[3]",
    "fragment.varying[4]",  "fragment.varying[5]",    "fragment.varying[6]",      "fragment.varying[7]"};
static_assert(sizeof fragment_inputs / sizeof fragment_inputs[0] == 20, "fragment inputs");

const char *const vertex_results[] = {
    "result.position",    "result.color.primary", "result.color.secondary", "result.fogcoord",    "result.texcoord[0]",
    "result.texcoord[1]", "result.texcoord[2]",   "result.texcoord[3]",     "result.texcoord[4]", "result.texcoord[5]",
    "result.texcoord[6]", "result.texcoord[7]",   "result.varying[0]",      "result.varying[1]",  "result.varying[2]",
    "result.varying[3]",  "result.varying[4]",    "result.varying[5]",      "result.varying[6]",  "result.varying[7]"};
static_assert(sizeof vertex_results / sizeof vertex_results[0] == 20, "vertex results");

const char *const fragment_results[] = {"result.color",    "result.color(half)", "result.depth",   "result.color[0]",
                                        "result.color[1]", "result.color[2]",    "result.color[3]"};

// Indexed directly by an instruction's TexSrcTarget, so the order has to follow those values.
const char *const texture_targets[] = {"2D_ARRAY", "1D_ARRAY", "CUBE", "3D", "RECT", "2D", "1D", ""};
// Starts at COND_GT, so the index is the code minus COND_GT, and the order must follow the enum.
const char *const condition_names[] = {"GT", "EQ", "LT", "UN", "GE", "LE", "NE", "TR", "FL"};
const char *const file_labels[] = {"TEMP",  "INPUT", "OUTPUT",  "VARYING",    "LOCAL", "ENV",     "STATE",
                                   "NAMED", "CONST", "UNIFORM", "WRITE_ONLY", "ADDR",  "SAMPLER", "UNDEFINED"};
// Adding a register file without a label here stops the build, which is what lets
// _vorn_reg_file_label check only against PROGRAM_FILE_MAX.
static_assert(sizeof file_labels / sizeof file_labels[0] == PROGRAM_FILE_MAX, "file labels");

template <size_t N>
bool in_table(const char *const (&)[N], int32_t index) {
  // The sign is tested before the cast, since -1 as size_t would be a huge number.
  return index >= 0 && static_cast<size_t>(index) < N;
}
template <size_t N>
const char *table_name(const char *const (&table)[N], int32_t index) {
  // With asserts compiled out, a bad index prints as an empty string and the table is not read
  // past its end.
  return in_table(table, index) ? table[index] : "";
}
// Indexes come from a translated program; one outside the table is a
// translator fault.
#define NAME_IN(table, index) \
  (assert(in_table(table, index) && "index < sizeof(" #table ") / sizeof(" #table "[0])"), table_name(table, index))

// The format attribute lets the compiler check the arguments of each call; parameters 1 and 2 are
// the format and the first argument.
void set_reg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void set_reg(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Text longer than the buffer is cut off and still terminated.
  vsnprintf(reg_buffer, sizeof reg_buffer, fmt, args);
  va_end(args);
}

// A null program counts as not vertex, so NV inputs then print as f[n].
bool is_vertex(const gl_program *program) { return program && program->Target == GL_VERTEX_PROGRAM_ARB; }

// The reference text of state entry n, or "state[n]" without a parameter to name it.
void state_reference(const gl_program *program, int32_t n, const char *rel) {
  const prog_param_list *list = program ? program->Parameters : nullptr;
  // Also covers an index outside the list, which would otherwise read a foreign entry's tokens.
  if (!list || n < 0 || static_cast<uint32_t>(n) >= list->NumParameters) {
    set_reg("state[%s%d]", rel, n);
    return;
  }
  char *text = _vorn_state_token_string(list->Parameters[n].StateTokens);
  set_reg("%s", text ? text : "");
  // The token string belongs to this function, so it is freed once its text has been copied into
  // reg_buffer.
  std::free(text);
}

// Without a program the fragment names are used. The relative prefix appears only for files
// written with brackets here; temporaries, inputs, outputs and address registers ignore it.
void arb_reg(uint32_t file, int32_t n, const char *rel, const gl_program *program) {
  const GLenum target = program ? program->Target : GL_FRAGMENT_PROGRAM_ARB;
  switch (file) {
  case PROGRAM_TEMPORARY: set_reg("temp%d", n); break;
  case PROGRAM_INPUT: set_reg("%s", arb_input_attrib_string(static_cast<uint32_t>(n), target)); break;
  case PROGRAM_OUTPUT:
    set_reg("%s", target == GL_VERTEX_PROGRAM_ARB ? NAME_IN(vertex_results, n) : NAME_IN(fragment_results, n));
    break;
  case PROGRAM_VARYING: set_reg("varying[%s%d]", rel, n); break;
  case PROGRAM_LOCAL: set_reg("program.local[%s%d]", rel, n); break;
  case PROGRAM_ENV: set_reg("program.env[%s%d]", rel, n); break;
  case PROGRAM_STATE_VAR: state_reference(program, n, rel); break;
  case PROGRAM_CONST: set_reg("constant[%s%d]", rel, n); break;
  case PROGRAM_UNIFORM: set_reg("uniform[%s%d]", rel, n); break;
  case PROGRAM_ADDR: set_reg("A%d", n); break;
  // Nothing is written for a file this syntax lacks, so the caller gets the empty string that
  // reg_string stored beforehand.
  default: _vorn_report_internal_problem(nullptr, "bad file in reg_string()"); break;
  }
}

// Names inputs by stage as v[n] or f[n] and has no spelling for local, named or address registers,
// which go to the problem report.
void nv_reg(uint32_t file, int32_t n, const char *rel, const gl_program *program) {
  switch (file) {
  case PROGRAM_TEMPORARY: set_reg("R%d", n); break;
  case PROGRAM_INPUT: set_reg(is_vertex(program) ? "v[%d]" : "f[%d]", n); break;
  case PROGRAM_OUTPUT: set_reg("o[%d]", n); break;
  case PROGRAM_VARYING: set_reg("varying[%s%d]", rel, n); break;
  case PROGRAM_ENV: set_reg("c[%d]", n); break;
  case PROGRAM_STATE_VAR: set_reg("state[%s%d]", rel, n); break;
  case PROGRAM_CONST: set_reg("constant[%s%d]", rel, n); break;
  case PROGRAM_UNIFORM: set_reg("uniform[%s%d]", rel, n); break;
  default: _vorn_report_internal_problem(nullptr, "bad file in reg_string()"); break;
  }
}

// Accumulates one line so each operand is formatted once.
struct line_out {
  // No text is held back: both methods write straight to this stream, which the caller keeps open.
  FILE *stream;
  void put(const char *text) const { fputs(text, stream); }
  void printf(const char *fmt, ...) const __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    vfprintf(stream, fmt, args);
    va_end(args);
  }
};

void print_dst(const line_out &out, const prog_dest_register &dst, int mode, const gl_program *program) {
  out.printf("%s%s", reg_string(dst.File, static_cast<int32_t>(dst.Index), mode, dst.RelAddr, program, false, false, 0),
             _vorn_writemask_text(dst.WriteMask));
  // COND_TR means the write always happens, so only other conditions are shown.
  if (dst.CondMask != COND_TR)
    out.printf(" (%s%s)", _vorn_condition_name(dst.CondMask), _vorn_swizzle_text(dst.CondSwizzle, 0, false));
}

// The bars enclose both register and swizzle, and negation shows inside the swizzle. In debug mode
// an absolute, fully negated CONST register 3 prints as |CONST[3].-x-y-z-w|.
void print_src(const line_out &out, const prog_src_register &src, int mode, const gl_program *program) {
  const char *bar = src.Abs ? "|" : "";
  out.printf("%s%s", bar,
             reg_string(src.File, src.Index, mode, src.RelAddr, program, src.HasSecondIndex, src.SecondRelAddr,
                        src.SecondIndex));
  out.printf("%s%s", _vorn_swizzle_text(src.Swizzle, src.NegateMask, false), bar);
}

// Finishes the line, with the instruction's comment after the semicolon if it has one. Callers
// must not add a newline of their own.
void print_end(const line_out &out, const prog_insn *insn) {
  if (insn->Comment)
    out.printf(";  # %s\n", insn->Comment);
  else
    out.put(";\n");
}

// "(GT.xxxx)"-style condition of a branch or kill.
const char *condition_text(const prog_insn *insn) {
  // A separate buffer keeps the text intact if the swizzle helper is called again before it is
  // printed. An identity swizzle adds nothing, so the result can be just "GT".
  thread_local char text[32];
  snprintf(text, sizeof text, "%s%s", _vorn_condition_name(insn->DstReg.CondMask),
           _vorn_swizzle_text(insn->DstReg.CondSwizzle, 0, false));
  return text;
}

void print_input_mask(const char *title, uint32_t mask, bool vertex) {
  fprintf(stderr, "%s Inputs 0x%x: \n", title, mask);
  // Lists one name per set bit, so mask 0x5 prints entries 0 and 2. A target of 0 selects the
  // fragment table, because any target but the vertex one does.
  for (uint32_t bit = 0; bit < 32; ++bit)
    if (mask & (1u << bit))
      fprintf(stderr, "  %u: %s\n", bit, arb_input_attrib_string(bit, vertex ? GL_VERTEX_PROGRAM_ARB : 0));
}

// "shader_<name>.<ext>"; false when it does not fit.
bool dump_path(char (&path)[100], const gl_shader *shader, bool geometry_has_own_ext) {
  // Fragment shaders get "frag" and vertex shaders "vert"; the remaining types get "geom" only
  // when the caller asks for it, else "vert".
  const char *ext = shader->Type == GL_FRAGMENT_SHADER                          ? "frag"
                    : shader->Type == GL_VERTEX_SHADER || !geometry_has_own_ext ? "vert"
                                                                                : "geom";
  // snprintf returns the length it wanted to write, so a value of sizeof path or more means the
  // name was cut. Taking path as an array reference is what makes sizeof give 100 here.
  const int n = snprintf(path, sizeof path, "shader_%u.%s", shader->Name, ext);
  return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// Both listings are wrapped in block comments, which sets them apart from the shader source
// written earlier in the same file.
void print_program_and_parameters(FILE *f, const gl_program *program) {
  fputs("/* GPU code */\n/*\n", f);
  _vorn_print_program_with_mode(f, program, PROG_PRINT_DEBUG, true);
  fputs("*/\n/* Parameters / constants */\n/*\n", f);
  _vorn_print_parameter_list_to(f, program->Parameters);
  fputs("*/\n", f);
}

}  // namespace

// An identity swizzle without negation gives an empty string in the short form. The extended form
// always spells out all four selectors with commas and no dot, such as "x,y,-z,1".
const char *_vorn_swizzle_text(uint32_t swizzle, uint32_t negate_mask, bool extended) {
  // A selector is three bits wide, so eight characters cover every value, including the two with
  // no real meaning.
  static const char selectors[] = "xyzw01!?";
  char *p = swizzle_buffer;
  if (!extended && swizzle == SWIZZLE_NOOP && negate_mask == 0) {
    *p = '\0';
    return swizzle_buffer;
  }
  if (!extended)
    *p++ = '.';
  for (uint32_t c = 0; c < 4; ++c) {
    if (negate_mask & (1u << c))
      *p++ = '-';
    *p++ = selectors[GET_SWZ(swizzle, c)];
    if (extended && c < 3)
      *p++ = ',';
  }
  *p = '\0';
  return swizzle_buffer;
}

// Returns an empty string when all four components are written. Mask 0x5 gives ".xz", and an empty
// mask gives a lone dot.
const char *_vorn_writemask_text(uint32_t mask) {
  char *p = writemask_buffer;
  if (mask != WRITEMASK_XYZW) {
    *p++ = '.';
    for (uint32_t c = 0; c < 4; ++c)
      if (mask & (1u << c))
        *p++ = "xyzw"[c];
  }
  *p = '\0';
  return writemask_buffer;
}

const char *_vorn_condition_name(uint32_t code) {
  // The range test comes before the subtraction because a code below COND_GT would wrap to a large
  // unsigned index.
  return code >= COND_GT && code <= COND_FL ? condition_names[code - COND_GT] : "cond???";
}

// Leading zeros are dropped and a comma splits off each group of eight bits: 5 gives "101" and 256
// gives "1,00000000".
const char *_vorn_binary_text(uint64_t value) {
  char *p = binary_buffer;
  bool started = false;
  for (int bit = 63; bit >= 0; --bit) {
    const bool one = (value >> bit) & 1;
    // Bit 0 always starts the output, so a value of zero prints as "0" and not as an empty string.
    started |= one || bit == 0;
    if (!started)
      continue;
    *p++ = one ? '1' : '0';
    if (bit > 0 && bit % 8 == 0)
      *p++ = ',';
  }
  *p = '\0';
  return binary_buffer;
}

const char *_vorn_reg_file_label(uint32_t file) {
  if (file < PROGRAM_FILE_MAX)
    return file_labels[file];
  // Numbers outside the enum still print something recognisable, such as "FILE99".
  snprintf(file_buffer, sizeof file_buffer, "FILE%u", file);
  return file_buffer;
}

const char *arb_input_attrib_string(uint32_t index, GLenum program_target) {
  // Indexes too large for int32_t become -1, which the table check rejects.
  const int32_t n = index > 0x7fffffffu ? -1 : static_cast<int32_t>(index);
  return program_target == GL_VERTEX_PROGRAM_ARB ? NAME_IN(vertex_inputs, n) : NAME_IN(fragment_inputs, n);
}

// The returned pointer is the per-thread buffer, overwritten by the next call. Only debug mode
// shows a second index; the other two modes drop it.
const char *reg_string(uint32_t file, int32_t index, int mode, bool relative, const gl_program *program,
                       bool has_second_index, bool second_relative, int32_t second_index) {
  const char *rel = relative ? "ADDR+" : "";
  // Cleared first so a mode or file that is not handled returns an empty string and not the
  // previous register.
  reg_buffer[0] = '\0';
  switch (mode) {
  case PROG_PRINT_ARB: arb_reg(file, index, rel, program); break;
  case PROG_PRINT_NV: nv_reg(file, index, rel, program); break;
  case PROG_PRINT_DEBUG: {
    int n = snprintf(reg_buffer, sizeof reg_buffer, "%s[%s%d]", _vorn_reg_file_label(file), rel, index);
    // n is the length wanted, so the test keeps the second write inside the buffer. Both indexes
    // relative gives text like CONST[ADDR+2][ADDR+1].
    if (has_second_index && n > 0 && static_cast<size_t>(n) < sizeof reg_buffer)
      snprintf(reg_buffer + n, sizeof reg_buffer - n, "[%s%d]", second_relative ? "ADDR+" : "", second_index);
    break;
  }
  default: _vorn_report_internal_problem(nullptr, "bad mode in reg_string()"); break;
  }
  return reg_buffer;
}

// Writes the common layout of mnemonic, destination and sources, then ends the line. It writes no
// indent; the caller has done that.
void _vorn_print_alu_instruction_to(FILE *stream, const prog_insn *insn, const char *mnemonic, uint32_t source_count,
                                    int mode, const gl_program *program) {
  const line_out out{stream};
  out.put(mnemonic);
  if (insn->CondUpdate)
    out.put(".C");
  if (insn->Saturate == 1)
    out.put("_SAT");
  out.put(" ");
  // Instructions without a destination still get a marker, which keeps the operand columns
  // readable.
  if (insn->DstReg.File == PROGRAM_UNDEFINED)
    out.put(" ???");
  else
    print_dst(out, insn->DstReg, mode, program);
  // An instruction has three source registers, so a larger count is cut to 3.
  for (uint32_t i = 0; i < source_count && i < 3; ++i) {
    out.put(", ");
    print_src(out, insn->SrcReg[i], mode, program);
  }
  print_end(out, insn);
}

// Returns the indent to pass in for the following instruction. Block structure is followed only
// through this value, so instructions must be printed in order.
int _vorn_print_instruction_with_mode(FILE *stream, const prog_insn *insn, int indent, int mode,
                                      const gl_program *program) {
  const line_out out{stream};
  const uint32_t op = insn->Opcode;
  const char *name = _vorn_opcode_name(op);
  const char *sat = insn->Saturate == 1 ? "_SAT" : "";
  // Block and source-count queries are made only for opcodes below MAX_OPCODE.
  const bool known = op < MAX_OPCODE;
  // The step back happens before printing and the step in at the return, so an opcode that both
  // closes and opens a block prints at the outer level and indents what follows.
  if (known && _vorn_opcode_closes_block(prog_opcode(op)))
    indent -= 3;
  if (indent < 0)
    indent = 0;  // unbalanced blocks print flush left
  // Pads an empty string to the indent width, which writes exactly that many spaces.
  out.printf("%*s", indent, "");

  // Cases here have operands or punctuation that differ from the plain "name destination, sources"
  // form; everything else goes to the default.
  switch (op) {
  case OPCODE_NOP:
    if (mode == PROG_PRINT_DEBUG) {
      out.put("NOP");
      print_end(out, insn);
    } else if (insn->Comment) {
      // Outside debug mode a NOP is shown only for the sake of its comment.
      out.printf("# %s\n", insn->Comment);
    }
    break;
  case OPCODE_ARL:
    out.put("ARL ");
    print_dst(out, insn->DstReg, mode, program);
    out.put(", ");
    print_src(out, insn->SrcReg[0], mode, program);
    print_end(out, insn);
    break;
  case OPCODE_BGNLOOP: out.printf("BGNLOOP; # (end at %d)\n", insn->BranchTarget); break;
  case OPCODE_BGNSUB:
    // In NV syntax a subroutine starts with a label, taken from the instruction's comment; CAL
    // below prints the same field as the name to call.
    if (mode == PROG_PRINT_NV) {
      out.printf("%s:\n", insn->Comment ? insn->Comment : "");
    } else {
      out.put("BGNSUB");
      print_end(out, insn);
    }
    break;
  case OPCODE_BRA:
    out.printf("BRA %d (%s)", insn->BranchTarget, condition_text(insn));
    print_end(out, insn);
    break;
  case OPCODE_BRK:
  case OPCODE_CONT:
    out.printf("%s (%s); # (goto %d)", name, condition_text(insn), insn->BranchTarget);
    print_end(out, insn);
    break;
  case OPCODE_CAL:
    if (mode == PROG_PRINT_NV) {
      out.printf("CAL %s;  # (goto %d)\n", insn->Comment ? insn->Comment : "", insn->BranchTarget);
    } else {
      out.printf("CAL %u", static_cast<uint32_t>(insn->BranchTarget));
      print_end(out, insn);
    }
    break;
  case OPCODE_ELSE: out.printf("ELSE; # (goto %d)\n", insn->BranchTarget); break;
  case OPCODE_EMIT_VERTEX: out.put("EMIT_VERTEX\n"); break;
  case OPCODE_END: out.put("END\n"); break;
  case OPCODE_END_PRIMITIVE: out.put("END_PRIMITIVE\n"); break;
  case OPCODE_ENDIF: out.put("ENDIF;\n"); break;
  case OPCODE_ENDLOOP: out.printf("ENDLOOP; # (goto %d)\n", insn->BranchTarget); break;
  case OPCODE_ENDSUB:
    // The other two modes do not print this marker.
    if (mode == PROG_PRINT_DEBUG) {
      out.put("ENDSUB");
      print_end(out, insn);
    }
    break;
  case OPCODE_IF:
    // An undefined first source means the branch tests the condition code; otherwise it tests the
    // register.
    if (insn->SrcReg[0].File == PROGRAM_UNDEFINED) {
      out.printf("IF (%s);", condition_text(insn));
    } else {
      out.put("IF ");
      print_src(out, insn->SrcReg[0], mode, program);
      out.put("; ");
    }
    out.printf(" # (if false, goto %d)", insn->BranchTarget);
    print_end(out, insn);
    break;
  case OPCODE_KIL:
    out.printf("%s ", name);
    print_src(out, insn->SrcReg[0], mode, program);
    print_end(out, insn);
    break;
  case OPCODE_KIL_NV:
    // This kill tests the condition code, so it prints a condition where the plain kill prints a
    // source register.
    out.printf("%s %s", name, condition_text(insn));
    print_end(out, insn);
    break;
  case OPCODE_PRINT:
    out.printf("PRINT '%s'", insn->Data ? insn->Data : "");
    // The value is optional: with an undefined source only the text is printed.
    if (insn->SrcReg[0].File != PROGRAM_UNDEFINED) {
      const prog_src_register &src = insn->SrcReg[0];
      out.printf(", %s[%d]%s", _vorn_reg_file_label(src.File), src.Index,
                 _vorn_swizzle_text(src.Swizzle, src.NegateMask, false));
    }
    if (insn->Comment)
      out.printf("  # %s", insn->Comment);
    print_end(out, insn);
    break;
  case OPCODE_RET:
    out.printf("RET (%s)", condition_text(insn));
    print_end(out, insn);
    break;
  case OPCODE_SWZ:
    out.printf("SWZ%s ", sat);
    print_dst(out, insn->DstReg, mode, program);
    // The source is written as label and index in every mode, because the extended selector list
    // after it must show all four components.
    out.printf(", %s[%d], ", _vorn_reg_file_label(insn->SrcReg[0].File), insn->SrcReg[0].Index);
    out.put(_vorn_swizzle_text(insn->SrcReg[0].Swizzle, insn->SrcReg[0].NegateMask, true));
    print_end(out, insn);
    break;
  case OPCODE_TEX:
  case OPCODE_TXB:
  case OPCODE_TXL:
  case OPCODE_TXP:
    out.printf("%s%s ", name, sat);
    print_dst(out, insn->DstReg, mode, program);
    out.put(", ");
    print_src(out, insn->SrcReg[0], mode, program);
    out.printf(", texture[%u], %s", static_cast<uint32_t>(insn->TexSrcUnit), texture_targets[insn->TexSrcTarget]);
    if (insn->TexShadow)
      out.put(" SHADOW");
    print_end(out, insn);
    break;
  default:
    // An unknown opcode has no source count to ask for, so all three sources are printed.
    _vorn_print_alu_instruction_to(stream, insn, name, known ? _vorn_opcode_source_count(insn->Opcode) : 3, mode,
                                   program);
    break;
  }
  return known && _vorn_opcode_opens_block(prog_opcode(op)) ? indent + 3 : indent;
}

// Each instruction's returned indent feeds the next call, and the last one is returned; 0 is
// expected when blocks balance.
int _vorn_print_program_with_mode(FILE *stream, const gl_program *program, int mode, bool line_numbers) {
  // Indexed by mode, so the order must be ARB, NV, debug. Only the debug header uses the Id;
  // printf ignores the extra argument for the others.
  static const char *const vertex_headers[] = {"!!ARBvp1.0\n", "!!VP1.0\n", "# Vertex Program/Shader %u\n"};
  static const char *const fragment_headers[] = {"!!ARBfp1.0\n", "!!FP1.0\n", "# Fragment Program/Shader %u\n"};
  const bool known_mode = mode >= PROG_PRINT_ARB && mode <= PROG_PRINT_DEBUG;
  switch (program->Target) {
  case GL_VERTEX_PROGRAM_ARB:
    if (known_mode)
      fprintf(stream, vertex_headers[mode], program->Id);
    break;
  case GL_FRAGMENT_PROGRAM_ARB:
  case GL_FRAGMENT_PROGRAM_NV:
    if (known_mode)
      fprintf(stream, fragment_headers[mode], program->Id);
    break;
  case GL_GEOMETRY_PROGRAM_NV: fputs("# Geometry Shader\n", stream); break;
  default: break;
  }
  int indent = 0;
  for (uint32_t i = 0; i < program->NumInstructions; ++i) {
    if (line_numbers)
      fprintf(stream, "%3u: ", i);
    indent = _vorn_print_instruction_with_mode(stream, &program->Instructions[i], indent, mode, program);
  }
  return indent;
}

void _vorn_print_parameter_list_to(FILE *stream, const prog_param_list *list) {
  // Position n names flag bit n, in the order of the PARAM_FLAG values: Flags of 0x5 prints "
  // Centroid Flat".
  static const char *const flag_names[] = {" Centroid", " Invariant", " Flat", " Linear"};
  if (!list)
    return;
  fprintf(stream, "dirty state flags: 0x%x\n", list->StateFlags);
  for (uint32_t i = 0; i < list->NumParameters; ++i) {
    const prog_param_entry &p = list->Parameters[i];
    const float *v = list->ParameterValues[i];
    // There is one line per slot, and sz is what remains from that slot on, so a 16-float
    // parameter shows 16, 12, 8 and 4.
    fprintf(stream, "param[%u] sz=%u %s %s = {%.3g, %.3g, %.3g, %.3g}", i, p.Size, _vorn_reg_file_label(p.File),
            p.Name ? p.Name : "(unnamed)", v[0], v[1], v[2], v[3]);
    for (uint32_t bit = 0; bit < 4; ++bit)
      if (p.Flags & (1u << bit))
        fputs(flag_names[bit], stream);
    fputc('\n', stream);
  }
}

// Writes source, compile status and log, and after a successful compile also the program and its
// parameters. An existing file of that name is replaced.
void _vorn_dump_shader_to_file(const gl_shader *shader) {
  char path[100];
  if (!dump_path(path, shader, true))
    return;
  FILE *f = fopen(path, "w");
  if (!f) {
    fprintf(stderr, "Unable to open %s for writing\n", path);
    return;
  }
  fprintf(f, "/* Shader %u source, checksum %u */\n", shader->Name, shader->SourceChecksum);
  // fputs must not be given null, so a missing source is written as empty text.
  fputs(shader->Source ? shader->Source : "", f);
  fputs("\n", f);
  fprintf(f, "/* Compile status: %s */\n", shader->CompileStatus ? "ok" : "fail");
  fputs("/* Log Info: */\n", f);
  if (shader->InfoLog)
    fputs(shader->InfoLog, f);
  // A failed compile may leave no program to list, so both conditions are checked.
  if (shader->CompileStatus && shader->Program)
    print_program_and_parameters(f, shader->Program);
  fclose(f);
}

void _vorn_append_first_draw_constants(const gl_shader *shader, const gl_program *program) {
  char path[100];
  if (!dump_path(path, shader, false))
    return;
  // Append mode keeps what is already in the file and creates it if absent.
  FILE *f = fopen(path, "a");
  if (!f) {
    fprintf(stderr, "Unable to open %s for appending\n", path);
    return;
  }
  fputs("/* First-draw parameters / constants */\n/*\n", f);
  _vorn_print_parameter_list_to(f, program->Parameters);
  fputs("*/\n", f);
  fclose(f);
}

void _vorn_dump_program_counters(gl_context *ctx, gl_program *program) {
  // The binary text lives in one shared buffer, so each statement converts a single value.
  fprintf(stderr, "InputsRead: 0x%x (0b%s)\n", program->InputsRead, _vorn_binary_text(program->InputsRead));
  fprintf(stderr, "OutputsWritten: 0x%llx (0b%s)\n", static_cast<unsigned long long>(program->OutputsWritten),
          _vorn_binary_text(program->OutputsWritten));
  fprintf(stderr, "NumInstructions=%u\n", program->NumInstructions);
  fprintf(stderr, "NumTemporaries=%u\n", program->NumTemporaries);
  fprintf(stderr, "NumParameters=%u\n", program->NumParameters);
  fprintf(stderr, "NumAttributes=%u\n", program->NumAttributes);
  fprintf(stderr, "NumAddressRegs=%u\n", program->NumAddressRegs);
  fprintf(stderr, "IndirectRegisterFiles: 0x%x (0b%s)\n", program->IndirectRegisterFiles,
          _vorn_binary_text(program->IndirectRegisterFiles));
  fprintf(stderr, "SamplersUsed: 0x%x (0b%s)\n", program->SamplersUsed, _vorn_binary_text(program->SamplersUsed));
  fputs("Samplers=[ ", stderr);
  for (uint32_t i = 0; i < 16 && i < MAX_SAMPLERS; ++i)
    fprintf(stderr, "%d ", program->SamplerUnits[i]);
  fputs("]\n", stderr);
  // The state values are refreshed first so that the listing below reflects ctx. Without a list
  // this step is skipped and the printer returns at once.
  if (program->Parameters)
    _vorn_refresh_state_parameters(ctx, program->Parameters);
  _vorn_print_parameter_list_to(stderr, program->Parameters);
}

void _vorn_print_program(const gl_program *program) {
  _vorn_print_program_with_mode(stderr, program, PROG_PRINT_DEBUG, true);
}
void _vorn_print_instruction(const prog_insn *insn) {
  // Debug mode does not consult the program when naming registers, so null is enough here.
  _vorn_print_instruction_with_mode(stderr, insn, 0, PROG_PRINT_DEBUG, nullptr);
}
// Passes the indent through, so a caller can step over instructions one at a time and keep the
// nesting.
int _vorn_print_instruction_to_stderr(const prog_insn *insn, int indent, int mode, const gl_program *program) {
  return _vorn_print_instruction_with_mode(stderr, insn, indent, mode, program);
}
void _vorn_print_alu_instruction(const prog_insn *insn, const char *mnemonic, uint32_t source_count) {
  _vorn_print_alu_instruction_to(stderr, insn, mnemonic, source_count, PROG_PRINT_DEBUG, nullptr);
}
void _vorn_print_parameter_list(const prog_param_list *list) { _vorn_print_parameter_list_to(stderr, list); }
void _vorn_print_swizzle(uint32_t swizzle) {
  // The swizzle helper returns nothing for the identity, which would print a blank line, so that
  // case is written out.
  fprintf(stderr, "%s\n", swizzle == SWIZZLE_NOOP ? ".xyzw" : _vorn_swizzle_text(swizzle, 0, false));
}
// The mask is read against the fragment names, bit 0 being the position.
void _vorn_print_fragment_inputs(uint32_t mask) { print_input_mask("FP", mask, false); }
void _vorn_print_vertex_inputs(uint32_t mask) { print_input_mask("VP", mask, true); }

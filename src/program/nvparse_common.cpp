// The error and operand readers both NV parsers share.
#include "program/nvparse_common.h"

#include "main/errors.h"
#include "main/mtypes.h"
#include "program/program.h"

namespace nvparse {

// Reads the operand parts common to both NV parsers and records their errors. The readers advance
// the parser's scanner and, on failure, return what note_error returns, so the false travels
// straight up; copy_instructions instead raises a GL error.
bool note_error(parser *p, const char *message) {
  // An empty string means no error so far, so the parser must reset it before starting.
  if (p->ctx->Program.ErrorString && p->ctx->Program.ErrorString[0] == '\0')
    _vorn_record_program_error(p->ctx, p->scan.offset(), message);
  return false;
}

bool read_write_mask(parser *p, prog_dest_register *dst, const char *bad_character) {
  dst->WriteMask = WRITEMASK_XYZW;
  if (!p->scan.match("."))
    return true;
  std::string_view token;
  if (!p->scan.read(token))
    return note_error(p, kUnexpectedEnd);
  // .yw gives 0xA, bits 1 and 3; a token not led by a mask letter gives 0, which is an error.
  const uint32_t mask = leading_write_mask(token);
  if (!mask)
    return note_error(p, bad_character);
  dst->WriteMask = mask;
  return true;
}

bool read_scalar_selector(parser *p, prog_src_register *src, const char *bad_suffix) {
  std::string_view token;
  uint32_t sel = SWIZZLE_X;
  if (!p->scan.read(token) || token.size() != 1 || !swizzle_component(token[0], &sel))
    return note_error(p, bad_suffix);
  // Only the first channel carries the selector: .w becomes (w, x, x, x).
  src->Swizzle = MAKE_SWIZZLE4(sel, SWIZZLE_X, SWIZZLE_X, SWIZZLE_X);
  return true;
}

bool read_print_text(parser *p, prog_insn *inst) {
  if (!p->scan.match("'"))
    return note_error(p, "Expected '");
  switch (read_quoted(p->scan, &inst->Data)) {
  case quoted::ok: return true;
  case quoted::unterminated: return note_error(p, "Unterminated PRINT string");
  case quoted::no_memory: return note_error(p, "Out of memory");
  }
  return false;
}

prog_insn *copy_instructions(gl_context *ctx, const prog_insn *insns, uint32_t count) {
  // Exactly count entries are allocated, so the result must later be freed with that same count.
  prog_insn *copy = _vorn_calloc_instruction_array(count);
  if (!copy) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glLoadProgramNV");
    return nullptr;
  }
  return _vorn_copy_instruction_array(copy, insns, count);
}

}  // namespace nvparse

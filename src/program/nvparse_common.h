// The tokenizer and small helpers the NV vertex and fragment program
// parsers share. The text is a NUL-terminated copy, so every scan stops at
// its end.
#ifndef VORN_PROGRAM_NVPARSE_COMMON_H
#define VORN_PROGRAM_NVPARSE_COMMON_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "program/prog_instruction.h"

struct gl_context;

namespace nvparse {

constexpr const char *kUnexpectedEnd = "Unexpected end of input.";

inline bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct scanner {
  const char *start = nullptr;  // the text copy
  const char *pos = nullptr;
  const char *line_start = nullptr;
  bool wide_words = false;  // '$' and '_' are word characters too

  bool word_start(char c) const { return is_letter(c) || (wide_words && (c == '$' || c == '_')); }
  bool word_char(char c) const { return word_start(c) || is_digit(c); }

  // Past white space and '#' comments; moves the position.
  void skip() {
    for (;;) {
      while (is_white(*pos)) {
        if (*pos == '\n' || *pos == '\r')
          line_start = pos + 1;
        ++pos;
      }
      if (*pos != '#')
        return;
      while (*pos && *pos != '\n' && *pos != '\r')
        ++pos;
    }
  }
  // The token at p: a digit run, a word, or one other character; empty at
  // the end of the text.
  std::string_view token_at(const char *p) const {
    if (!*p)
      return {};
    const char *end = p + 1;
    if (is_digit(*p)) {
      while (is_digit(*end))
        ++end;
    } else if (word_start(*p)) {
      while (word_char(*end))
        ++end;
    }
    return {p, static_cast<size_t>(end - p)};
  }
  // The next token, without moving.
  std::string_view look_ahead() const {
    scanner copy = *this;
    copy.skip();
    return copy.token_at(copy.pos);
  }
  // Skips to the next token and returns it without consuming it.
  bool peek(std::string_view &token) {
    skip();
    token = token_at(pos);
    return !token.empty();
  }
  bool read(std::string_view &token) {
    if (!peek(token))
      return false;
    pos += token.size();
    return true;
  }
  // Consumes text when the input continues with exactly it (a prefix match).
  bool match(std::string_view text) {
    skip();
    if (std::strncmp(pos, text.data(), text.size()) != 0)
      return false;
    pos += text.size();
    return true;
  }
  int32_t offset() const { return static_cast<int32_t>(pos - start); }
};

// The value of the decimal digits that text starts with, saturating at
// UINT32_MAX; 0 without a digit.
inline uint32_t leading_number(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c))
      break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX)
      return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// x, y, z or w as a swizzle selector.
inline bool swizzle_component(char c, uint32_t *selector) {
  static constexpr char kLetters[] = "xyzw";
  const char *at = c ? std::strchr(kLetters, c) : nullptr;
  if (!at)
    return false;
  *selector = static_cast<uint32_t>(at - kLetters);
  return true;
}

// The write mask of a token whose leading letters are x, y, z, w in that
// order, each optional (the rest is ignored); 0 when none leads.
inline uint32_t leading_write_mask(std::string_view token) {
  static constexpr char kLetters[] = "xyzw";
  uint32_t mask = 0;
  size_t k = 0;
  for (unsigned c = 0; c < 4; ++c) {
    if (k < token.size() && token[k] == kLetters[c]) {
      mask |= 1u << c;
      ++k;
    }
  }
  return mask;
}

struct free_text {
  void operator()(char *p) const { std::free(p); }
};
using text_ptr = std::unique_ptr<char, free_text>;

// length bytes of text (none for a null text or a negative length) with a
// terminating NUL; null when out of memory.
inline text_ptr copy_text(const void *text, int length) {
  const size_t size = text && length > 0 ? static_cast<size_t>(length) : 0;
  text_ptr copy(static_cast<char *>(std::malloc(size + 1)));
  if (copy) {
    if (size)
      std::memcpy(copy.get(), text, size);
    copy.get()[size] = '\0';
  }
  return copy;
}

enum class quoted { ok, unterminated, no_memory };

// After an opening quote: the characters up to the closing one as a new
// string in *out, the position moved past the quote.
inline quoted read_quoted(scanner &scan, char **out) {
  const char *first = scan.pos;
  const char *quote = std::strchr(first, '\'');
  if (!quote)
    return quoted::unterminated;
  const size_t length = static_cast<size_t>(quote - first);
  *out = static_cast<char *>(std::malloc(length + 1));
  if (!*out)
    return quoted::no_memory;
  std::memcpy(*out, first, length);
  (*out)[length] = '\0';
  scan.pos = quote + 1;
  return quoted::ok;
}

// What either parser keeps of a parse: the context that takes its error and
// the scanner.
struct parser {
  gl_context *ctx;
  scanner scan;
};

// Only the first error of a parse is kept, with the position it was met at.
// False, for the readers to return.
bool note_error(parser *p, const char *message);

// The optional "." and write mask after a destination register; XYZW
// without one.
bool read_write_mask(parser *p, prog_dest_register *dst, const char *bad_character);

// The one selector letter after a scalar source's ".".
bool read_scalar_selector(parser *p, prog_src_register *src, const char *bad_suffix);

// PRINT's quoted text, into the instruction's Data.
bool read_print_text(parser *p, prog_insn *inst);

// The rest of PRINT: 'text' and an optional operand, an output register
// (read_output) or what read_source reads, taken without its swizzle and
// signs. Without one, source 0 is undefined.
template <class ReadOutput, class ReadSource>
bool read_print(parser *p, prog_insn *inst, ReadOutput read_output, ReadSource read_source) {
  if (!read_print_text(p, inst))
    return false;
  prog_src_register &src = inst->SrcReg[0];
  if (!p->scan.match(",")) {
    src.File = PROGRAM_UNDEFINED;
    return true;
  }
  std::string_view token;
  if (!p->scan.peek(token))
    return note_error(p, kUnexpectedEnd);
  if (token[0] == 'o') {
    uint32_t index;
    if (!read_output(&index))
      return false;
    src.File = PROGRAM_OUTPUT;
    src.Index = static_cast<int32_t>(index);
  } else if (!read_source(&src)) {
    return false;
  }
  src.Swizzle = SWIZZLE_NOOP;
  src.NegateMask = 0;
  src.Abs = 0;
  return true;
}

// The first count parsed instructions in an array of their own; null, with
// the error reported, when out of memory.
prog_insn *copy_instructions(gl_context *ctx, const prog_insn *insns, uint32_t count);

// A message with a token appended, cut to the buffer.
template <size_t N>
const char *format_with_token(char (&buffer)[N], const char *message, std::string_view token) {
  std::snprintf(buffer, N, "%s %.*s", message, static_cast<int>(token.size()), token.data());
  return buffer;
}

}  // namespace nvparse

#endif

// The tokenizer and small helpers the NV vertex and fragment program
// parsers share. The text is a NUL-terminated copy, so every scan stops at
// its end.
#ifndef VORN_PROGRAM_NVPARSE_COMMON_H
#define VORN_PROGRAM_NVPARSE_COMMON_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace nvparse {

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

// A message with a token appended, cut to the buffer.
template <size_t N>
const char *format_with_token(char (&buffer)[N], const char *message, std::string_view token) {
  std::snprintf(buffer, N, "%s %.*s", message, static_cast<int>(token.size()), token.data());
  return buffer;
}

}  // namespace nvparse

#endif

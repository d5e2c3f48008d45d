/*
 * Reads the text form of S-expressions into a tree of lists, symbols and numbers, and prints such
 * a tree back. Reading goes from read_expression into the recursive read_nested, which hands each
 * atom to read_atom and moves the shared src cursor on as text is consumed. A failed read returns
 * null and leaves its partial lists in the caller's ralloc context. Both print methods share one
 * printer, which counts a character budget down and drops whatever follows the first cut.
 */
#include "glsl/s_expression.h"

#include "util/ralloc.h"
#include "util/imports.h"

#include <assert.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char blanks[] = " \v\t\r\n";

void skip_blanks(const char *&src) { src += strspn(src, blanks); }

s_expression *read_atom(void *mem_ctx, const char *&src, size_t length) {
  /* Number parses may run past the atom (1.5x); the atom is consumed
    * whole whatever they used. */
  char *atom = ralloc_copy_string_n(mem_ctx, src, length);
  s_expression *result;
  char *double_end;
  const double d = _vorn_strtod_c_locale(atom, &double_end);
  if (double_end == atom) {
    result = new (mem_ctx) s_symbol(src, length);
  } else {
    char *long_end;
    const long l = strtol(atom, &long_end, 10);
    // Both parses start at the same character, so the one that got further decides the kind. For
    // 1.5 strtol stops after one character and strtod after three, giving a float; for 12 both
    // stop after two and the atom stays an integer.
    if (long_end < double_end)
      result = new (mem_ctx) s_float(float(d));
    else
      result = new (mem_ctx) s_int(int32_t(uint32_t(static_cast<unsigned long>(l))));
  }
  ralloc_release(atom);
  src += length;
  return result;
}

}  // namespace

s_symbol::s_symbol(const char *text, size_t length) {
  str = ralloc_copy_string_n(this, text, length);
  assert(this->str != nullptr);
}

namespace {

const char unclosed_message[] = "Unclosed expression (check your parenthesis).";
const char too_deep_message[] = "S-expression nested deeper than 1000 levels.";
static_assert(S_EXPRESSION_MAX_DEPTH == 1000, "the message names the limit");

/* `depth` counts the lists open around the expression read. */
s_expression *read_nested(void *mem_ctx, const char *&src, unsigned depth, const char **error) {
  skip_blanks(src);

  const size_t atom_length = strcspn(src, "()  \v\t\r\n");
  if (atom_length != 0)
    return read_atom(mem_ctx, src, atom_length);

  skip_blanks(src);
  if (*src != '(')
    return nullptr;
  // The outermost list has depth 0, so lists at depths 0 to 999 are read and the next one down is
  // refused.
  if (depth >= S_EXPRESSION_MAX_DEPTH) {
    *error = too_deep_message;
    return nullptr;
  }
  src++;

  s_list *list = new (mem_ctx) s_list;
  while (s_expression *item = read_nested(mem_ctx, src, depth + 1, error))
    list->subexpressions.push_tail(item);
  // Tested before the parenthesis: a list refused for its depth leaves src on its "(", and the
  // check below would replace the reason with the unclosed message.
  if (*error != nullptr)
    return nullptr;
  skip_blanks(src);
  if (*src != ')') {
    *error = unclosed_message;
    return nullptr;
  }
  src++;
  return list;
}

/* Text goes to a file or to a ralloc string, up to a budget. */
struct printer {
  FILE *file;
  char **text;
  size_t remaining;
  bool cut;

  void emit(const char *s, size_t n) {
    if (cut)
      return;
    // Text that fits exactly is not a cut. With a budget of 5, the list (abc def) uses 1, 3 and 1
    // for its first pieces, then def finds 0 left and the output ends as "(abc ...", the mark
    // coming on top of the budget.
    const bool fits = n <= remaining;
    if (!fits)
      n = remaining;
    remaining -= n;
    write(s, n);
    if (!fits)
      stop();
  }

  /* Ends the output with a mark that something was left out. */
  void stop() {
    if (!cut)
      write("...", 3);
    cut = true;
  }

  void write(const char *s, size_t n) {
    if (file != nullptr)
      fwrite(s, 1, n, file);
    else
      ralloc_append_n(text, s, n);
  }

  void emit(const char *s) { emit(s, strlen(s)); }
};

void print_nested(printer &p, const s_expression *e, unsigned depth) {
  char number[32];
  // Integers are tested first because an s_int also answers is_number, and the next branch casts
  // to s_float.
  if (e->is_int()) {
    snprintf(number, sizeof number, "%d", static_cast<const s_int *>(e)->value);
    p.emit(number);
  } else if (e->is_number()) {
    snprintf(number, sizeof number, "%f", double(static_cast<const s_float *>(e)->value));
    p.emit(number);
  } else if (e->is_symbol()) {
    p.emit(static_cast<const s_symbol *>(e)->str);
  } else if (depth >= S_EXPRESSION_MAX_DEPTH) {
    p.stop();
  } else {
    p.emit("(");
    const char *separator = "";
    for (const s_expression *item : static_cast<const s_list *>(e)->subexpressions.items<s_expression>()) {
      if (p.cut)
        return;
      p.emit(separator);
      separator = " ";
      print_nested(p, item, depth + 1);
    }
    p.emit(")");
  }
}

}  // namespace

s_expression *s_expression::read_expression(void *mem_ctx, const char *&src, const char **error) {
  assert(src != nullptr);
  const char *reason = nullptr;
  // The local reason lets the nested reader write and test its error even when the caller gave
  // none.
  s_expression *e = read_nested(mem_ctx, src, 0, &reason);
  if (error != nullptr)
    *error = reason;
  return e;
}

void s_expression::print() const {
  printer p = {stderr, nullptr, SIZE_MAX, false};
  print_nested(p, this, 0);
}

void s_expression::print(char **text, size_t max_length) const {
  printer p = {nullptr, text, max_length, false};
  print_nested(p, this, 0);
}

unsigned s_list::length() const { return subexpressions.length(); }

s_list *SX_AS_LIST(s_expression *e) { return e != nullptr && e->is_list() ? static_cast<s_list *>(e) : nullptr; }

s_symbol *SX_AS_SYMBOL(s_expression *e) {
  return e != nullptr && e->is_symbol() ? static_cast<s_symbol *>(e) : nullptr;
}

// Accepts both integers and floats, since is_number holds for each.
s_number *SX_AS_NUMBER(s_expression *e) {
  return e != nullptr && e->is_number() ? static_cast<s_number *>(e) : nullptr;
}

s_int *SX_AS_INT(s_expression *e) { return e != nullptr && e->is_int() ? static_cast<s_int *>(e) : nullptr; }

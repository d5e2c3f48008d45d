/* The S-expressions the IR text form is made of: lists, symbols and
 * numbers, each an `exec_node` allocated under a ralloc context. */
#ifndef VORN_GLSL_S_EXPRESSION_H
#define VORN_GLSL_S_EXPRESSION_H

#include "glsl/list.h"

#include <stddef.h>
#include <stdint.h>

/* The deepest list nesting the reader accepts. Deeper text is refused, so
 * every walk over a tree it built (the IR reader, the printer) recurses at
 * most this deep. */
constexpr unsigned S_EXPRESSION_MAX_DEPTH = 1000;

class s_expression : public exec_node {
 public:
  /* Prints on standard error. */
  void print() const;
  /* Appends the text form to the ralloc string `*text`, cut short with
    * "..." after `max_length` characters or S_EXPRESSION_MAX_DEPTH levels. */
  void print(char **text, size_t max_length) const;
  virtual bool is_list() const { return false; }
  virtual bool is_symbol() const { return false; }
  virtual bool is_number() const { return false; }
  virtual bool is_int() const { return false; }

  /* One expression from `src`, which moves past it. Null at the end of the
    * text, before a ")", after an unclosed list, or when lists nest deeper
    * than S_EXPRESSION_MAX_DEPTH; in the last two cases `*error` (when
    * given) receives the reason. */
  static s_expression *read_expression(void *mem_ctx, const char *&src, const char **error = nullptr);

 protected:
  s_expression() = default;
};

class s_number : public s_expression {
 public:
  bool is_number() const override { return true; }
  virtual float float_value() const = 0;
};

class s_int : public s_number {
 public:
  explicit s_int(int32_t value) : value(value) {}
  bool is_int() const override { return true; }
  float float_value() const override { return float(value); }

  int32_t value;
};

class s_float : public s_number {
 public:
  explicit s_float(float value) : value(value) {}
  float float_value() const override { return value; }

  float value;
};

class s_symbol : public s_expression {
 public:
  /* Copies `length` characters of `text` under the node. */
  s_symbol(const char *text, size_t length);
  bool is_symbol() const override { return true; }

  char *str;
};

class s_list : public s_expression {
 public:
  bool is_list() const override { return true; }
  unsigned length() const;

  exec_list subexpressions;
};

/* Checked downcasts: null when `e` is null or of another kind. */
s_list *SX_AS_LIST(s_expression *e);
s_symbol *SX_AS_SYMBOL(s_expression *e);
s_number *SX_AS_NUMBER(s_expression *e);
s_int *SX_AS_INT(s_expression *e);

#endif

/* The S-expressions the IR text form is made of: lists, symbols and
 * numbers, each an `exec_node` allocated under a ralloc context. */
#ifndef VORN_GLSL_S_EXPRESSION_H
#define VORN_GLSL_S_EXPRESSION_H

#include "glsl/list.h"

#include <stddef.h>
#include <stdint.h>

class s_expression : public exec_node {
public:
   /* Prints on standard output. */
   virtual void print() = 0;
   virtual bool is_list() const { return false; }
   virtual bool is_symbol() const { return false; }
   virtual bool is_number() const { return false; }
   virtual bool is_int() const { return false; }

   /* One expression from `src`, which moves past it. Null at the end of the
    * text, before a ")", or after an unclosed list. */
   static s_expression *read_expression(void *mem_ctx, const char *&src);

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
   void print() override;
   bool is_int() const override { return true; }
   float float_value() const override { return float(value); }

   int32_t value;
};

class s_float : public s_number {
public:
   explicit s_float(float value) : value(value) {}
   void print() override;
   float float_value() const override { return value; }

   float value;
};

class s_symbol : public s_expression {
public:
   /* Copies `length` characters of `text` under the node. */
   s_symbol(const char *text, size_t length);
   void print() override;
   bool is_symbol() const override { return true; }

   char *str;
};

class s_list : public s_expression {
public:
   void print() override;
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

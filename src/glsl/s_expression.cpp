#include "glsl/s_expression.h"

#include "main/imports.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char blanks[] = " \v\t\r\n";

void skip_blanks(const char *&src)
{
   src += strspn(src, blanks);
}

s_expression *read_atom(void *mem_ctx, const char *&src, size_t length)
{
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
      if (long_end < double_end)
         result = new (mem_ctx) s_float(float(d));
      else
         result = new (mem_ctx) s_int(int32_t(uint32_t(static_cast<unsigned long>(l))));
   }
   ralloc_release(atom);
   src += length;
   return result;
}

} // namespace

s_symbol::s_symbol(const char *text, size_t length)
{
   str = ralloc_copy_string_n(this, text, length);
   assert(this->str != nullptr);
}

s_expression *s_expression::read_expression(void *mem_ctx, const char *&src)
{
   assert(src != nullptr);
   skip_blanks(src);

   const size_t atom_length = strcspn(src, "()  \v\t\r\n");
   if (atom_length != 0)
      return read_atom(mem_ctx, src, atom_length);

   skip_blanks(src);
   if (*src != '(')
      return nullptr;
   src++;

   s_list *list = new (mem_ctx) s_list;
   while (s_expression *item = read_expression(mem_ctx, src))
      list->subexpressions.push_tail(item);
   skip_blanks(src);
   if (*src != ')') {
      printf("Unclosed expression (check your parenthesis).\n");
      return nullptr;
   }
   src++;
   return list;
}

void s_int::print()
{
   printf("%d", value);
}

void s_float::print()
{
   printf("%f", double(value));
}

void s_symbol::print()
{
   printf("%s", str);
}

void s_list::print()
{
   printf("(");
   bool first = true;
   for (s_expression *e : subexpressions.items<s_expression>()) {
      if (!first)
         printf(" ");
      first = false;
      e->print();
   }
   printf(")");
}

unsigned s_list::length() const
{
   return subexpressions.length();
}

s_list *SX_AS_LIST(s_expression *e)
{
   return e != nullptr && e->is_list() ? static_cast<s_list *>(e) : nullptr;
}

s_symbol *SX_AS_SYMBOL(s_expression *e)
{
   return e != nullptr && e->is_symbol() ? static_cast<s_symbol *>(e) : nullptr;
}

s_number *SX_AS_NUMBER(s_expression *e)
{
   return e != nullptr && e->is_number() ? static_cast<s_number *>(e) : nullptr;
}

s_int *SX_AS_INT(s_expression *e)
{
   return e != nullptr && e->is_int() ? static_cast<s_int *>(e) : nullptr;
}

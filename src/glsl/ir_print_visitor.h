/* Writes IR to standard output as S-expressions, for people: variables and
 * structures carry their node address, so the text is not meant to be read
 * back. */
#ifndef VORN_GLSL_IR_PRINT_VISITOR_H
#define VORN_GLSL_IR_PRINT_VISITOR_H

#include "glsl/ir_visitor.h"

#include <cstddef>

class ir_print_visitor : public ir_visitor {
public:
#define IR_PRINT_DECLARATION(name) void visit(name *ir) override;
   IR_NODE_CLASSES(IR_PRINT_DECLARATION)
#undef IR_PRINT_DECLARATION

   /* Two blanks per level. */
   int indentation = 0;

private:
   void indent();
   /* Each node on a line of its own, one level deeper. */
   void print_list(exec_list *list);
};

void print_ir_node(ir_instruction *ir);

/* The whole list; a preamble for each of `count` structure types first. */
void print_ir_list(exec_list *instructions, const glsl_type *const *structures, unsigned count);

inline void print_ir_list(exec_list *instructions, std::nullptr_t)
{
   print_ir_list(instructions, nullptr, 0);
}

/* With the structure types a parse state recorded for the shader (any parse
 * state with `num_user_structures` and `user_structures`; may be null). */
template <typename ParseState>
void print_ir_list(exec_list *instructions, const ParseState *state)
{
   if (state == nullptr)
      print_ir_list(instructions, nullptr, 0);
   else
      print_ir_list(instructions, state->user_structures, state->num_user_structures);
}

#endif

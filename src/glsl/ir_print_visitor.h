/* Writes IR to standard error as S-expressions, for people: variables and
 * structures carry their node address, so the text is not meant to be read
 * back. */
#ifndef VORN_GLSL_IR_PRINT_VISITOR_H
#define VORN_GLSL_IR_PRINT_VISITOR_H

#include "glsl/ir_visitor.h"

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

struct _vorn_glsl_parse_state;

void print_ir_node(ir_instruction *ir);

/* The whole list, after a preamble for each structure type the shader
 * declared (when `state` is given). */
void print_ir_list(exec_list *instructions, const _vorn_glsl_parse_state *state);

#endif

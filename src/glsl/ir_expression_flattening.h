/* Moves chosen rvalues out of their statements into temporaries assigned
 * just before the statement, so later passes meet them as whole right-hand
 * sides. */
#ifndef VORN_GLSL_IR_EXPRESSION_FLATTENING_H
#define VORN_GLSL_IR_EXPRESSION_FLATTENING_H

#include "glsl/ir_rvalue_visitor.h"

typedef bool (*ir_flatten_predicate)(ir_rvalue *ir);

class ir_expression_flattening_visitor : public ir_rvalue_visitor {
 public:
  explicit ir_expression_flattening_visitor(ir_flatten_predicate predicate) : predicate(predicate) {}
  virtual ~ir_expression_flattening_visitor() = default;

  void handle_rvalue(ir_rvalue **rvalue) override;

  ir_flatten_predicate predicate;
};

/* Flattens every rvalue of the list's statements that `predicate` accepts.
 * Only code inside functions, ifs and loops is rewritten: a statement that
 * sits directly in `instructions` has no statement to insert before, and its
 * rvalues are left where they are. */
void do_expression_flatten(exec_list *instructions, ir_flatten_predicate predicate);

#endif

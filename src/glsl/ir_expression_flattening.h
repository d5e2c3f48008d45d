/* Moves chosen rvalues out of their statements into temporaries assigned
 * just before the statement, so later passes meet them as whole right-hand
 * sides. */
#ifndef VORN_GLSL_IR_EXPRESSION_FLATTENING_H
#define VORN_GLSL_IR_EXPRESSION_FLATTENING_H

#include <functional>

#include "glsl/ir_rvalue_visitor.h"

/* Called bottom up: a node's operands are offered before the node. */
using ir_flatten_predicate = std::function<bool(ir_rvalue *ir)>;

class ir_expression_flattening_visitor : public ir_rvalue_visitor {
 public:
  explicit ir_expression_flattening_visitor(ir_flatten_predicate predicate) : predicate(std::move(predicate)) {}
  virtual ~ir_expression_flattening_visitor() = default;

  void handle_rvalue(ir_rvalue **rvalue) override;

  ir_flatten_predicate predicate;
};

/* Flattens every rvalue of the list's statements that `predicate` accepts.
 * Only code inside functions, ifs and loops is rewritten: a statement that
 * sits directly in `instructions` has no statement to insert before, and its
 * rvalues are left where they are. */
void do_expression_flatten(exec_list *instructions, ir_flatten_predicate predicate);

/* Trees of values higher than this are cut: the code generators and
 * printers walk them recursively, one call level per tree level. */
constexpr unsigned MAX_EXPRESSION_HEIGHT = 64;

/* The levels of the tree of values under `ir` (1 for a leaf), walked
 * without recursion. */
unsigned ir_tree_height(ir_rvalue *ir);
/* Cuts the trees of values of the list's functions into temporaries so
 * that none is higher than `max_height`; true when it cut one. */
bool flatten_deep_expressions(exec_list *instructions, unsigned max_height);

#endif

/* Tree walker over the IR: every node's hierarchical accept calls an enter
 * method, walks its children in a fixed order and calls a leave method;
 * leaf kinds get a single visit. A status can skip the children of a node
 * (visit_continue_with_parent) or end the whole walk (visit_stop). */
#ifndef VORN_GLSL_IR_HIERARCHICAL_VISITOR_H
#define VORN_GLSL_IR_HIERARCHICAL_VISITOR_H

#include "glsl/ir.h"

/* Classes walked with an enter and a leave method, in slot order. */
#define IR_ENTER_LEAVE_CLASSES(X) \
  X(ir_loop)                      \
  X(ir_function_signature)        \
  X(ir_function)                  \
  X(ir_expression)                \
  X(ir_texture)                   \
  X(ir_swizzle)                   \
  X(ir_dereference_array)         \
  X(ir_dereference_record)        \
  X(ir_assignment)                \
  X(ir_call)                      \
  X(ir_return)                    \
  X(ir_discard)                   \
  X(ir_if)

/* Leaf classes, visited once. */
#define IR_LEAF_CLASSES(X) \
  X(ir_variable)           \
  X(ir_constant)           \
  X(ir_loop_jump)          \
  X(ir_dereference_variable)

typedef void (*ir_walk_callback)(ir_instruction *ir, void *data);

class ir_hierarchical_visitor {
 public:
  ir_hierarchical_visitor() = default;

  /* Defaults: visit and enter call `callback` (when set) and continue;
    * leave continues. */
#define IR_LEAF_DECLARATION(name) virtual ir_visitor_status visit(name *ir);
  IR_LEAF_CLASSES(IR_LEAF_DECLARATION)
#undef IR_LEAF_DECLARATION
#define IR_ENTER_LEAVE_DECLARATION(name)           \
  virtual ir_visitor_status visit_enter(name *ir); \
  virtual ir_visitor_status visit_leave(name *ir);
  IR_ENTER_LEAVE_CLASSES(IR_ENTER_LEAVE_DECLARATION)
#undef IR_ENTER_LEAVE_DECLARATION

  ir_visitor_status run(exec_list *instructions);

  /* The statement of the list being walked that holds the current node;
    * passes insert new statements in front of it. */
  ir_instruction *base_ir = nullptr;
  ir_walk_callback callback = nullptr;
  void *data = nullptr;
  /* True while the left-hand side of an assignment is walked. */
  bool walking_lhs = false;

 protected:
  void call_callback(ir_instruction *ir) {
    if (callback)
      callback(ir, data);
  }
};

/* Walks each node of the list with `base_ir` set to it; the successor is
 * read first, so a visit may unlink or replace its node. Returns the first
 * status other than visit_continue (leaving `base_ir` on that node). */
ir_visitor_status walk_instruction_list(ir_hierarchical_visitor *v, exec_list *instructions);

/* Calls `callback` once for every node the walk of `ir` reaches, parents
 * first. */
void visit_with_callback(ir_instruction *ir, ir_walk_callback callback, void *data);

#endif

/* Per-variable counts of references and assignments over a list. */
#ifndef VORN_GLSL_IR_VARIABLE_REFCOUNT_H
#define VORN_GLSL_IR_VARIABLE_REFCOUNT_H

#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/pointer_set.h"

/* One assignment to a variable, in the entry's list of them. */
class assignment_entry : public exec_node {
 public:
  explicit assignment_entry(ir_assignment *assign) : assign(assign) {}

  ir_assignment *assign;
};

class variable_entry : public exec_node {
 public:
  explicit variable_entry(ir_variable *var) : var(var) {}

  ir_variable *var;
  ir_assignment *assign = nullptr; /* the first one met */
  exec_list assignments;           /* of assignment_entry, every one met, when kept */
  int referenced_count = 0;        /* left-hand sides included */
  unsigned assigned_count = 0;
  bool declared = false;
};

class ir_variable_refcount_visitor : public ir_hierarchical_visitor {
 public:
  ir_variable_refcount_visitor();
  ~ir_variable_refcount_visitor();
  ir_variable_refcount_visitor(const ir_variable_refcount_visitor &) = delete;
  ir_variable_refcount_visitor &operator=(const ir_variable_refcount_visitor &) = delete;

  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit(ir_variable *ir) override;
  ir_visitor_status visit(ir_dereference_variable *ir) override;
  ir_visitor_status visit_enter(ir_function_signature *ir) override;
  ir_visitor_status visit_leave(ir_assignment *ir) override;
  ir_visitor_status visit_enter(ir_call *ir) override;

  variable_entry *get_variable_entry(ir_variable *var);

  exec_list variable_list;
  void *mem_ctx;
  bool saw_call = false;         /* some call in what was walked */
  bool keep_assignments = false; /* list every assignment in its entry */

 private:
  /* The entries by variable: lookups stay constant-time in long shaders. */
  pointer_map<ir_variable, variable_entry *> entries;
};

/* Calls `callback(first, last, data)` for every basic block of the list and
 * of the lists nested in it. A list known to hold no call (`may_call`
 * false) is not searched for the calls that end blocks in assignments. */
void visit_basic_blocks(exec_list *instructions,
                        void (*callback)(ir_instruction *first, ir_instruction *last, void *data), void *data,
                        bool may_call = true);

/* True when the tree under `ir` contains a call. */
bool tree_has_call(ir_instruction *ir);

#endif

/* Per-variable counts of references and assignments over a list. */
#ifndef VORN_GLSL_IR_VARIABLE_REFCOUNT_H
#define VORN_GLSL_IR_VARIABLE_REFCOUNT_H

#include <cstdint>
#include <utility>
#include <vector>

#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/pointer_set.h"

struct variable_entry {
  explicit variable_entry(ir_variable *var) : var(var) {}

  ir_variable *var;
  ir_assignment *assign = nullptr; /* the first one met */
  int referenced_count = 0;        /* left-hand sides included */
  unsigned assigned_count = 0;
  bool declared = false;
  bool declared_in_function = false; /* in a function's body, where nothing outside the list refers to it */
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

  /* The index in `entries` of a variable met in the walk, -1 for one
   * never met. */
  int index_of(const ir_variable *var) const;

  /* One per variable, in the order first met; one allocation for all of
   * them, where a walk of a long shader meets thousands. */
  std::vector<variable_entry> entries;
  /* When kept: every assignment met, in order, with its entry's index. */
  std::vector<std::pair<unsigned, ir_assignment *>> assignments;
  bool saw_call = false;         /* some call in what was walked */
  bool keep_assignments = false; /* fill `assignments` */

 private:
  variable_entry &entry_of(ir_variable *var);
  /* The slot of `var`'s entry, or the free one where it would go. */
  size_t slot_of(const ir_variable *var) const;
  void grow();

  /* Open-addressed, at most half full: each slot holds an entry's index + 1
   * (0 when free), the key being that entry's variable. Four bytes a slot
   * keep the table of a long shader's variables in cache. */
  std::vector<uint32_t> slots;
  int function_depth = 0;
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

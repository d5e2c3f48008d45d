/* Removes variables that are never read, and their assignments. */
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_variable_refcount.h"

#include <cassert>

bool do_dead_code(exec_list *instructions) {
  ir_variable_refcount_visitor v;
  v.keep_assignments = true;
  v.run(instructions);

  bool progress = false;
  for (variable_entry *entry : v.variable_list.items<variable_entry>()) {
    assert(entry->referenced_count >= static_cast<int>(entry->assigned_count));
    /* Read somewhere, or not ours to remove. */
    if (entry->referenced_count > static_cast<int>(entry->assigned_count) || !entry->declared)
      continue;

    if (entry->assign != nullptr) {
      /* Every assignment at once: one per sweep makes a long unrolled
       * loop's counter cost a sweep per copy of the body. */
      if (entry->var->mode == ir_var_out || entry->var->mode == ir_var_inout)
        continue;
      for (assignment_entry *a : entry->assignments.items<assignment_entry>()) {
        if (!tree_has_call(a->assign)) {
          a->assign->remove();
          progress = true;
        }
      }
    } else if (entry->var->mode != ir_var_uniform || entry->var->const_value == nullptr) {
      entry->var->remove();
      progress = true;
    }
  }
  return progress;
}

bool do_dead_code_per_function(exec_list *instructions) {
  bool progress = false;
  for (ir_instruction *ir : instructions->items<ir_instruction>()) {
    ir_function *f = ir->as_function();
    if (f == nullptr)
      continue;
    for (ir_function_signature *sig : f->signatures.items<ir_function_signature>())
      progress = do_dead_code(&sig->body) || progress;
  }
  return progress;
}

/* Removes variables that are never read, and their assignments. */
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_variable_refcount.h"

#include <cassert>

namespace {

/* Read somewhere, or not ours to remove. */
bool is_dead(const variable_entry &entry) {
  assert(entry.referenced_count >= static_cast<int>(entry.assigned_count));
  return entry.referenced_count == static_cast<int>(entry.assigned_count) && entry.declared;
}

bool is_removable_declaration(const ir_variable *var) {
  return var->mode != ir_var_uniform || var->const_value == nullptr;
}

}  // namespace

bool do_dead_code(exec_list *instructions) {
  ir_variable_refcount_visitor v;
  v.keep_assignments = true;
  v.run(instructions);

  bool progress = false;
  /* Every assignment at once: one per sweep makes a long unrolled loop's
   * counter cost a sweep per copy of the body. One holding a call stays,
   * and so does the variable it writes. */
  std::vector<bool> kept(v.entries.size(), false);
  for (const auto &[index, assign] : v.assignments) {
    const variable_entry &entry = v.entries[index];
    if (!is_dead(entry) || entry.var->mode == ir_var_out || entry.var->mode == ir_var_inout)
      continue;
    if (v.saw_call && tree_has_call(assign)) {
      kept[index] = true;
      continue;
    }
    assign->remove();
    progress = true;
  }
  /* The declarations go in the same sweep as the last assignments: the
   * next sweep would find nothing else to do. */
  for (size_t i = 0; i < v.entries.size(); i++) {
    const variable_entry &entry = v.entries[i];
    if (!is_dead(entry) || kept[i] || !is_removable_declaration(entry.var))
      continue;
    if (entry.assign != nullptr && (entry.var->mode == ir_var_out || entry.var->mode == ir_var_inout))
      continue;
    entry.var->remove();
    progress = true;
  }
  return progress;
}

bool do_dead_code_per_function(exec_list *instructions) { return do_on_each_signature(instructions, do_dead_code); }

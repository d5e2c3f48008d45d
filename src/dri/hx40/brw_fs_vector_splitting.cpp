// Replaces each vector temporary that the program only ever reads and
// writes one channel at a time (or copies whole into or out of another
// variable) by one scalar temporary per channel. A variable used anywhere as
// a whole vector keeps its vector form.
#include <bit>

#include "dri/hx40/brw_shader.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_rvalue_visitor.h"
#include "glsl/pointer_set.h"
#include "util/ralloc.h"

namespace {

struct variable_entry : public exec_node {
  explicit variable_entry(ir_variable *var) : var(var) {}

  ir_variable *var;
  unsigned whole_vector_access = 0;  // dereferences that use the whole vector
  bool declaration = false;          // declared in the list walked
  ir_variable *components[4] = {};   // the scalars of x, y, z, w
  void *mem_ctx = nullptr;           // where the variable's new nodes go
};

bool is_candidate(const ir_variable *var) {
  return var->type->is_vector() && (var->mode == ir_var_auto || var->mode == ir_var_temporary);
}

// The entries by variable, beside their list: lookups stay constant-time in
// long shaders. A variable left whole keeps its key with no entry.
using entry_index = pointer_map<ir_variable, variable_entry *>;

variable_entry *find_entry(const entry_index &entries, const ir_variable *var) {
  variable_entry *const *found = entries.find(var);
  return found != nullptr ? *found : nullptr;
}

class ir_vector_reference_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;

  ir_vector_reference_visitor() : mem_ctx(ralloc_new_context(nullptr)) {}
  ~ir_vector_reference_visitor() { ralloc_release(mem_ctx); }
  ir_vector_reference_visitor(const ir_vector_reference_visitor &) = delete;
  ir_vector_reference_visitor &operator=(const ir_vector_reference_visitor &) = delete;

  ir_visitor_status visit(ir_variable *ir) override;
  ir_visitor_status visit(ir_dereference_variable *ir) override;
  ir_visitor_status visit_enter(ir_function_signature *ir) override;
  ir_visitor_status visit_enter(ir_swizzle *ir) override;
  ir_visitor_status visit_enter(ir_assignment *ir) override;

  // The entry of a candidate, made on first sight; null for others.
  variable_entry *get_variable_entry(ir_variable *var);

  void *mem_ctx;
  exec_list variable_list;
  entry_index index;
};

variable_entry *ir_vector_reference_visitor::get_variable_entry(ir_variable *var) {
  if (!is_candidate(var))
    return nullptr;
  variable_entry *&entry = index[var];
  if (entry == nullptr) {
    entry = new (mem_ctx) variable_entry(var);
    variable_list.push_tail(entry);
  }
  return entry;
}

ir_visitor_status ir_vector_reference_visitor::visit(ir_variable *ir) {
  if (variable_entry *entry = get_variable_entry(ir))
    entry->declaration = true;
  return visit_continue;
}

ir_visitor_status ir_vector_reference_visitor::visit(ir_dereference_variable *ir) {
  if (variable_entry *entry = get_variable_entry(ir->variable))
    entry->whole_vector_access++;
  return visit_continue;
}

ir_visitor_status ir_vector_reference_visitor::visit_enter(ir_function_signature *ir) {
  // Parameters are never split; only the body counts.
  walk_instruction_list(this, &ir->body);
  return visit_continue_with_parent;
}

ir_visitor_status ir_vector_reference_visitor::visit_enter(ir_swizzle *ir) {
  // A single-channel read is no whole-vector access.
  if (ir->value->as_dereference_variable() != nullptr && ir->type->is_scalar())
    return visit_continue_with_parent;
  return visit_continue;
}

ir_visitor_status ir_vector_reference_visitor::visit_enter(ir_assignment *ir) {
  if (ir->condition != nullptr)
    return visit_continue;
  // A whole copy can be done channel by channel.
  if (ir->lhs->as_dereference_variable() != nullptr && ir->rhs->as_dereference_variable() != nullptr)
    return visit_continue_with_parent;
  // So can a write of one channel. A write of no channel is left whole.
  if (ir->lhs->as_dereference_variable() != nullptr && std::popcount(unsigned(ir->write_mask)) == 1) {
    if (ir->rhs->accept(this) == visit_stop)
      return visit_stop;
    return visit_continue_with_parent;
  }
  return visit_continue;
}

class ir_vector_splitting_visitor : public ir_rvalue_visitor {
 public:
  using ir_rvalue_visitor::visit_leave;

  explicit ir_vector_splitting_visitor(const entry_index &entries) : entries(entries) {}

  void handle_rvalue(ir_rvalue **rvalue) override;
  ir_visitor_status visit_leave(ir_assignment *ir) override;
  // Operand positions the rvalue visitor does not offer.
  ir_visitor_status visit_leave(ir_loop *ir) override;
  ir_visitor_status visit_leave(ir_discard *ir) override;

 private:
  variable_entry *get_splitting_entry(const ir_variable *var) {
    return var->type->is_vector() ? find_entry(entries, var) : nullptr;
  }
  variable_entry *entry_of(ir_rvalue *ir) {
    ir_dereference_variable *deref = ir->as_dereference_variable();
    return deref != nullptr ? get_splitting_entry(deref->variable) : nullptr;
  }
  void split_copy(ir_assignment *ir, variable_entry *lhs, variable_entry *rhs);

  const entry_index &entries;
};

void ir_vector_splitting_visitor::handle_rvalue(ir_rvalue **rvalue) {
  if (*rvalue == nullptr)
    return;
  ir_swizzle *swizzle = (*rvalue)->as_swizzle();
  if (swizzle == nullptr || !swizzle->type->is_scalar())
    return;
  variable_entry *entry = entry_of(swizzle->value);
  if (entry == nullptr)
    return;
  *rvalue = new (entry->mem_ctx) ir_dereference_variable(entry->components[swizzle->mask.x]);
}

// One assignment per written channel; the right side's channels are packed.
void ir_vector_splitting_visitor::split_copy(ir_assignment *ir, variable_entry *lhs, variable_entry *rhs) {
  void *mem_ctx = lhs != nullptr ? lhs->mem_ctx : rhs->mem_ctx;
  unsigned r = 0;
  for (unsigned c = 0; c < ir->lhs->type->vector_elements; c++) {
    if (!(ir->write_mask & (1u << c)))
      continue;
    ir_dereference *new_lhs;
    unsigned mask;
    if (lhs != nullptr) {
      new_lhs = new (mem_ctx) ir_dereference_variable(lhs->components[c]);
      mask = 1;
    } else {
      new_lhs = ir->lhs->clone(mem_ctx, nullptr)->as_dereference();
      mask = 1u << c;
    }
    ir_rvalue *new_rhs;
    if (rhs != nullptr)
      new_rhs = new (mem_ctx) ir_dereference_variable(rhs->components[r]);
    else
      new_rhs = new (mem_ctx) ir_swizzle(ir->rhs->clone(mem_ctx, nullptr), r, 0, 0, 0, 1);
    ir->insert_before(new (mem_ctx) ir_assignment(new_lhs, new_rhs, nullptr, mask));
    r++;
  }
  ir->remove();
}

ir_visitor_status ir_vector_splitting_visitor::visit_leave(ir_assignment *ir) {
  variable_entry *lhs = entry_of(ir->lhs);
  variable_entry *rhs = entry_of(ir->rhs);
  if (ir->lhs->as_dereference_variable() != nullptr && ir->rhs->as_dereference_variable() != nullptr &&
      (lhs != nullptr || rhs != nullptr) && ir->condition == nullptr) {
    split_copy(ir, lhs, rhs);
    return visit_continue;
  }
  if (lhs != nullptr) {
    // The analysis let only single-channel writes through.
    const unsigned c = std::countr_zero(unsigned(ir->write_mask));
    ir->lhs = new (lhs->mem_ctx) ir_dereference_variable(lhs->components[c]);
    ir->write_mask = 1;
  }
  handle_rvalue(&ir->rhs);
  handle_rvalue(&ir->condition);
  return visit_continue;
}

ir_visitor_status ir_vector_splitting_visitor::visit_leave(ir_loop *ir) {
  handle_rvalue(&ir->from);
  handle_rvalue(&ir->to);
  handle_rvalue(&ir->increment);
  return visit_continue;
}

ir_visitor_status ir_vector_splitting_visitor::visit_leave(ir_discard *ir) {
  handle_rvalue(&ir->condition);
  return visit_continue;
}

}  // namespace

bool brw_split_vector_variables(exec_list *instructions) {
  ir_vector_reference_visitor refs;
  if (refs.mem_ctx == nullptr)
    return false;
  refs.run(instructions);

  for (variable_entry *entry : refs.variable_list.items<variable_entry>()) {
    if (!entry->declaration || entry->whole_vector_access != 0) {
      refs.index[entry->var] = nullptr;
      entry->remove();
    }
  }
  if (refs.variable_list.is_empty())
    return false;

  void *names = ralloc_new_context(nullptr);
  if (names == nullptr)
    return false;
  for (variable_entry *entry : refs.variable_list.items<variable_entry>()) {
    const glsl_type *type = glsl_type::scalar_of_base(entry->var->type);
    entry->mem_ctx = ralloc_parent(entry->var);
    for (unsigned c = 0; c < entry->var->type->vector_elements; c++) {
      const char *name = ralloc_format(names, "%s_%c", entry->var->name, "xyzw"[c]);
      entry->components[c] = new (entry->mem_ctx) ir_variable(type, name, ir_var_temporary);
      entry->var->insert_before(entry->components[c]);
    }
    entry->var->remove();
  }

  ir_vector_splitting_visitor split(refs.index);
  split.run(instructions);
  ralloc_release(names);
  return true;
}

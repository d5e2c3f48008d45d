/* Replaces a structure variable that is only accessed field by field (and
 * copied whole) by one variable per field. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_rvalue_visitor.h"
#include "util/ralloc.h"

#include <cassert>
#include <cstring>

namespace {

// Works in two walks over the instructions. The first gathers entries for the non-uniform
// structure variables it meets, noting whether the declaration was seen and how often the variable
// is used whole; entries that fail either test are dropped. The others get one new variable per
// field in place of the declaration, and the second walk redirects field accesses to these and
// expands whole copies field by field. Both walks share the entry list, so the components must be
// filled in before the second starts.
class variable_entry2 : public exec_node {
 public:
  explicit variable_entry2(ir_variable *var) : var(var), mem_ctx(ralloc_parent(var)) {}

  ir_variable *var;
  // A single such use keeps the variable in one piece; unconditional copies between two variables
  // are not counted.
  unsigned whole_structure_access = 0;
  // Stays false for parameters, because the first walk skips parameter lists; that is what
  // excludes them from splitting.
  bool declared = false;
  ir_variable **components = nullptr; /* one per field once split */
  // The context of the original variable, so that the replacements put into the program outlive
  // the entry.
  void *mem_ctx;
};

class ir_structure_reference_visitor : public ir_hierarchical_visitor {
 public:
  // Owns the entries and their component arrays, which the second walk reads, so this visitor has
  // to outlive that walk.
  ir_structure_reference_visitor() : mem_ctx(ralloc_new_context(nullptr)) {}
  ~ir_structure_reference_visitor() { ralloc_release(mem_ctx); }
  ir_structure_reference_visitor(const ir_structure_reference_visitor &) = delete;
  ir_structure_reference_visitor &operator=(const ir_structure_reference_visitor &) = delete;

  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit(ir_variable *ir) override {
    if (variable_entry2 *entry = get_variable_entry2(ir))
      entry->declared = true;
    return visit_continue;
  }

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    if (variable_entry2 *entry = get_variable_entry2(ir->variable))
      entry->whole_structure_access++;
    return visit_continue;
  }

  /* The variable under a field access is not a whole access. */
  ir_visitor_status visit_enter(ir_dereference_record *) override { return visit_continue_with_parent; }

  // A conditional copy is walked normally, so both its variables count as used whole and stay
  // unsplit. The splitting walk relies on this, as it expands unconditional copies only.
  ir_visitor_status visit_enter(ir_assignment *ir) override {
    /* Whole copies split into field copies. */
    if (ir->condition == nullptr && ir->lhs->as_dereference_variable() != nullptr &&
        ir->rhs->as_dereference_variable() != nullptr)
      return visit_continue_with_parent;
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_function_signature *ir) override {
    /* Parameters are never split. */
    walk_instruction_list(this, &ir->body);
    return visit_continue_with_parent;
  }

  // Finds or creates the one entry of a variable, so that its declaration and its uses are
  // recorded together whichever is met first. Null means the variable can never be split.
  variable_entry2 *get_variable_entry2(ir_variable *var) {
    assert(var);
    if (!var->type->is_record() || var->mode == ir_var_uniform)
      return nullptr;
    for (variable_entry2 *entry : variable_list.items<variable_entry2>()) {
      if (entry->var == var)
        return entry;
    }
    variable_entry2 *entry = new (mem_ctx) variable_entry2(var);
    variable_list.push_tail(entry);
    return entry;
  }

  exec_list variable_list;
  void *mem_ctx;
};

class ir_structure_splitting_visitor : public ir_rvalue_visitor {
 public:
  explicit ir_structure_splitting_visitor(exec_list *vars) : variable_list(vars) {}

  using ir_rvalue_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_assignment *ir) override;
  void handle_rvalue(ir_rvalue **rvalue) override;

  // Unlike the lookup of the first walk, this adds nothing: null means the variable was not chosen
  // for splitting.
  variable_entry2 *get_splitting_entry(ir_variable *var) {
    assert(var);
    if (!var->type->is_record())
      return nullptr;
    for (variable_entry2 *entry : variable_list->items<variable_entry2>()) {
      if (entry->var == var)
        return entry;
    }
    return nullptr;
  }

  void split_deref(ir_dereference **deref);

 private:
  /* A dereference of a split variable, or null. */
  variable_entry2 *split_variable_of(ir_rvalue *rvalue) {
    ir_dereference_variable *d = rvalue->as_dereference_variable();
    return d != nullptr ? get_splitting_entry(d->variable) : nullptr;
  }

  /* Field i of `whole`: the split component, or a field access of a copy. */
  ir_dereference *field_of(ir_rvalue *whole, variable_entry2 *entry, unsigned i, void *mem_ctx) {
    if (entry != nullptr)
      return new (entry->mem_ctx) ir_dereference_variable(entry->components[i]);
    // Each field access needs its own clone of the whole dereference, since the copy becomes
    // several assignments and a tree node belongs in one place.
    const glsl_type *t = whole->type;
    return new (mem_ctx) ir_dereference_record(whole->clone(mem_ctx, nullptr), t->fields.members[i].name);
  }

  exec_list *variable_list;
};

// Changes only a field taken directly from a split variable. In lights[0].color the record is an
// array element, not a variable, so it is left alone.
void ir_structure_splitting_visitor::split_deref(ir_dereference **deref) {
  if ((*deref)->class_tag != ir_type_dereference_record)
    return;
  ir_dereference_record *record = static_cast<ir_dereference_record *>(*deref);
  ir_dereference_variable *d = record->record->as_dereference_variable();
  if (d == nullptr)
    return;
  variable_entry2 *entry = get_splitting_entry(d->variable);
  if (entry == nullptr)
    return;
  const glsl_type *t = entry->var->type;
  unsigned i = 0;
  // Components are in the order of the type's fields, so the index of the matching name selects
  // the variable as well.
  while (i < t->length && strcmp(t->fields.members[i].name, record->field) != 0)
    i++;
  assert(i != entry->var->type->length);
  *deref = new (entry->mem_ctx) ir_dereference_variable(entry->components[i]);
}

void ir_structure_splitting_visitor::handle_rvalue(ir_rvalue **rvalue) {
  if (*rvalue == nullptr)
    return;
  ir_dereference *deref = (*rvalue)->as_dereference();
  if (deref == nullptr)
    return;
  split_deref(&deref);
  *rvalue = deref;
}

ir_visitor_status ir_structure_splitting_visitor::visit_leave(ir_assignment *ir) {
  variable_entry2 *lhs_entry = split_variable_of(ir->lhs);
  variable_entry2 *rhs_entry = split_variable_of(ir->rhs);
  if ((lhs_entry != nullptr || rhs_entry != nullptr) && ir->condition == nullptr) {
    void *mem_ctx = ralloc_parent(ir);
    const glsl_type *t = ir->lhs->type;
    // With a and b both split and fields pos and size, a = b becomes a_pos = b_pos and a_size =
    // b_size; if only a is split, the right sides are b.pos and b.size.
    for (unsigned i = 0; i < t->length; i++) {
      ir_dereference *lhs = field_of(ir->lhs, lhs_entry, i, mem_ctx);
      ir_dereference *rhs = field_of(ir->rhs, rhs_entry, i, mem_ctx);
      ir->insert_before(new (mem_ctx) ir_assignment(lhs, rhs, nullptr));
    }
    ir->remove();
  } else {
    handle_rvalue(&ir->rhs);
    // A field that is written has to move to the same new variable as its reads, or they would
    // miss the value.
    ir_dereference *lhs = ir->lhs->as_dereference();
    if (lhs != nullptr) {
      split_deref(&lhs);
      ir->lhs = lhs;
    }
  }
  // Does nothing after an expansion, which requires a null condition.
  handle_rvalue(&ir->condition);
  return visit_continue;
}

}  // namespace

bool do_structure_split(exec_list *instructions) {
  ir_structure_reference_visitor refs;
  refs.run(instructions);

  for (variable_entry2 *entry : refs.variable_list.items<variable_entry2>()) {
    if (!entry->declared || entry->whole_structure_access != 0)
      entry->remove();
  }
  if (refs.variable_list.is_empty())
    return false;

  void *names = ralloc_new_context(nullptr);
  for (variable_entry2 *entry : refs.variable_list.items<variable_entry2>()) {
    const glsl_type *t = entry->var->type;
    entry->components = static_cast<ir_variable **>(ralloc_alloc_array(refs.mem_ctx, sizeof(ir_variable *), t->length));
    for (unsigned i = 0; i < t->length; i++) {
      const char *name = ralloc_format(names, "%s_%s", entry->var->name, t->fields.members[i].name);
      entry->components[i] = new (entry->mem_ctx) ir_variable(t->fields.members[i].type, name, ir_var_temporary);
      // The new declarations stand where the old one stood, in field order, and so come before the
      // uses that followed it.
      entry->var->insert_before(entry->components[i]);
    }
    // Only taken out of the list: the second walk still matches dereferences against this pointer
    // and reads its type.
    entry->var->remove();
  }

  ir_structure_splitting_visitor split(&refs.variable_list);
  split.run(instructions);
  ralloc_release(names);
  return true;
}

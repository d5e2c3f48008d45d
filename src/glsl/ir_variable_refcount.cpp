/*
 * Counts how often each variable is referenced and assigned while walking an instruction list, and
 * separately cuts such a list into basic blocks. The counter reaches a variable's record through
 * entry_of, which appends to entries on the first meeting and finds the record again through the
 * hash table in slots, which stores positions instead of pointers. The counter's arrays are
 * borrowed from a per-thread spare when it is constructed and offered back when it is destroyed.
 */
#include "glsl/ir_variable_refcount.h"

#include <cassert>

namespace {

/* The arrays of the last visitor of the thread, their capacity kept for the
 * next: a long shader's passes count its variables many times over, and
 * fresh arrays each time cost the allocator and page faults. */
struct refcount_arrays {
  std::vector<variable_entry> entries;
  std::vector<std::pair<unsigned, ir_assignment *>> assignments;
  std::vector<uint32_t> slots;
};
thread_local refcount_arrays spare;

}  // namespace

// Swapping leaves the spare empty, so a second visitor alive on the same thread gets arrays of its
// own; clear drops the old contents but keeps the capacity.
ir_variable_refcount_visitor::ir_variable_refcount_visitor() {
  entries.swap(spare.entries);
  assignments.swap(spare.assignments);
  slots.swap(spare.slots);
  entries.clear();
  assignments.clear();
  slots.clear();
}

ir_variable_refcount_visitor::~ir_variable_refcount_visitor() {
  if (entries.capacity() > spare.entries.capacity())
    entries.swap(spare.entries);
  if (assignments.capacity() > spare.assignments.capacity())
    assignments.swap(spare.assignments);
  if (slots.capacity() > spare.slots.capacity())
    slots.swap(spare.slots);
}

// Needs a table with a free slot, or the probe for an absent variable never ends, and a
// power-of-two size for the mask: from slot 15 of 16 it wraps to 0.
size_t ir_variable_refcount_visitor::slot_of(const ir_variable *var) const {
  const size_t mask = slots.size() - 1;
  size_t i = pointer_hash::slot_of(var, slots.size());
  while (slots[i] != 0 && entries[slots[i] - 1].var != var)
    i = (i + 1) & mask;
  return i;
}

void ir_variable_refcount_visitor::grow() {
  slots.assign(pointer_hash::table_size_for(2 * (entries.size() + 1)), 0);
  for (size_t k = 0; k < entries.size(); k++)
    slots[slot_of(entries[k].var)] = uint32_t(k + 1);
}

// The reference is good only until the next new variable, since appending may move the entries.
variable_entry &ir_variable_refcount_visitor::entry_of(ir_variable *var) {
  assert(var);
  // Tested before the slot is looked up, as growing rearranges the slots. With 8 slots, 3 entries
  // pass (8 is not above 8) and 4 cause growth (10 is).
  if (2 * (entries.size() + 1) > slots.size())
    grow();
  uint32_t &slot = slots[slot_of(var)];
  if (slot == 0) {
    entries.emplace_back(var);
    slot = uint32_t(entries.size());
  }
  return entries[slot - 1];
}

int ir_variable_refcount_visitor::index_of(const ir_variable *var) const {
  if (slots.empty())
    return -1;
  const uint32_t slot = slots[slot_of(var)];
  return int(slot) - 1;
}

ir_visitor_status ir_variable_refcount_visitor::visit(ir_variable *ir) {
  variable_entry &entry = entry_of(ir);
  entry.declared = true;
  entry.declared_in_function = function_depth > 0;
  return visit_continue;
}

ir_visitor_status ir_variable_refcount_visitor::visit(ir_dereference_variable *ir) {
  entry_of(ir->variable).referenced_count++;
  return visit_continue;
}

ir_visitor_status ir_variable_refcount_visitor::visit_enter(ir_function_signature *ir) {
  /* Parameters are neither counted nor declared. */
  function_depth++;
  walk_instruction_list(this, &ir->body);
  function_depth--;
  return visit_continue_with_parent;
}

ir_visitor_status ir_variable_refcount_visitor::visit_leave(ir_assignment *ir) {
  variable_entry &entry = entry_of(ir->lhs->referenced_variable());
  entry.assigned_count++;
  if (entry.assign == nullptr)
    entry.assign = ir;
  // An index stays valid when entries is reallocated; a pointer would not.
  if (keep_assignments)
    assignments.emplace_back(unsigned(&entry - entries.data()), ir);
  return visit_continue;
}

ir_visitor_status ir_variable_refcount_visitor::visit_enter(ir_call *) {
  saw_call = true;
  return visit_continue;
}

namespace {

class ir_has_call_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit_enter(ir_call *) override {
    found = true;
    return visit_stop;
  }

  bool found = false;
};

}  // namespace

bool tree_has_call(ir_instruction *ir) {
  ir_has_call_visitor v;
  ir->accept(&v);
  return v.found;
}

// For the list a, b, if, c of plain a, b and c, the calls are (a, if), then the blocks of both
// branches, then (c, c). An empty list gives no call.
void visit_basic_blocks(exec_list *instructions,
                        void (*callback)(ir_instruction *first, ir_instruction *last, void *data), void *data,
                        bool may_call) {
  ir_instruction *leader = nullptr;
  ir_instruction *last = nullptr;
  for (ir_instruction *ir : instructions->items<ir_instruction>()) {
    if (leader == nullptr)
      leader = ir;
    last = ir;

    if (ir_if *if_ir = ir->as_if()) {
      callback(leader, ir, data);
      leader = nullptr;
      visit_basic_blocks(&if_ir->then_list, callback, data, may_call);
      visit_basic_blocks(&if_ir->else_list, callback, data, may_call);
    } else if (ir_loop *loop = ir->as_loop()) {
      callback(leader, ir, data);
      leader = nullptr;
      visit_basic_blocks(&loop->body, callback, data, may_call);
    } else if (ir->as_return() != nullptr || ir->as_call() != nullptr || ir->as_discard() != nullptr ||
               ir->class_tag == ir_type_loop_jump) {
      /* What follows a jump in its list is not what runs after it. */
      callback(leader, ir, data);
      leader = nullptr;
    } else if (ir_function *f = ir->as_function()) {
      /* Control does not enter a definition: the block goes on. */
      for (ir_function_signature *sig : f->signatures.items<ir_function_signature>())
        visit_basic_blocks(&sig->body, callback, data, may_call);
    } else if (may_call && ir->as_assignment() != nullptr && tree_has_call(ir)) {
      callback(leader, ir, data);
      leader = nullptr;
    }
  }
  // Reports the run that reaches the end of the list without a closing instruction. If it spans a
  // function definition, the blocks of that body were reported before it.
  if (leader != nullptr)
    callback(leader, last, data);
}

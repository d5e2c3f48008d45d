/* After x = <constant> (whole or per channel), later reads of those channels
 * of x in the same region become constants. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_rvalue_visitor.h"
#include "glsl/pointer_set.h"
#include "glsl/propagation_regions.h"
#include "util/ralloc.h"

#include <bit>
#include <cassert>
#include <unordered_map>
#include <vector>

namespace {

struct acp_entry {
  unsigned write_mask;
  /* The mask of the recorded assignment: `constant` holds its channels
    * packed, so a channel's position is the count of assigned channels
    * below it, however many were killed since. */
  unsigned assigned_mask;
  ir_constant *constant;
};

/* The constants available, per variable in assignment order (each channel
 * in one entry at most), and the channels a region wrote, per variable:
 * kills and look-ups take time independent of how many are recorded. */
using acp_map = std::unordered_map<ir_variable *, std::vector<acp_entry>>;
using kill_map = pointer_map<ir_variable, unsigned>;

bool is_tracked_type(const glsl_type *t) {
  return (t->is_scalar() || t->is_vector()) && (t->base_type == GLSL_TYPE_INT || t->base_type == GLSL_TYPE_UINT ||
                                                t->base_type == GLSL_TYPE_FLOAT || t->base_type == GLSL_TYPE_BOOL);
}

class ir_constant_propagation_visitor : public ir_rvalue_visitor, propagation_regions<acp_map, kill_map> {
 public:
  using ir_rvalue_visitor::visit_enter;
  using ir_rvalue_visitor::visit_leave;

  ir_visitor_status visit_enter(ir_loop *ir) override;
  ir_visitor_status visit_enter(ir_function_signature *ir) override;
  ir_visitor_status visit_enter(ir_function *ir) override;
  ir_visitor_status visit_leave(ir_assignment *ir) override;
  ir_visitor_status visit_enter(ir_call *ir) override;
  ir_visitor_status visit_enter(ir_if *ir) override;
  void handle_rvalue(ir_rvalue **rvalue) override;

  void kill(ir_variable *var, unsigned write_mask);

  bool progress = false;

 private:
  void handle_region(exec_list *list, bool keep_available);
};

void ir_constant_propagation_visitor::handle_rvalue(ir_rvalue **rvalue) {
  /* Most of a long shader is read while nothing is known. */
  if (walking_lhs || *rvalue == nullptr || acp->empty())
    return;

  ir_dereference_variable *deref = (*rvalue)->as_dereference_variable();
  ir_swizzle *swiz = nullptr;
  if (deref == nullptr) {
    swiz = (*rvalue)->as_swizzle();
    if (swiz == nullptr || (deref = swiz->value->as_dereference_variable()) == nullptr)
      return;
  }
  const glsl_type *type = (*rvalue)->type;
  if (!is_tracked_type(type))
    return;
  auto known = acp->find(deref->variable);
  if (known == acp->end())
    return;

  ir_constant_data data = {};
  for (unsigned i = 0; i < type->components(); i++) {
    const unsigned channel = swiz != nullptr ? swiz->component(i) : i;
    assert(channel <= 3 && "shouldn't be reached");
    const acp_entry *found = nullptr;
    for (const acp_entry &entry : known->second) {
      if (entry.write_mask & (1u << channel)) {
        found = &entry;
        break;
      }
    }
    if (found == nullptr)
      return;
    const unsigned pos = std::popcount(found->assigned_mask & ((1u << channel) - 1));
    if (type->base_type == GLSL_TYPE_BOOL)
      data.b[i] = found->constant->value.b[pos];
    else
      data.u[i] = found->constant->value.u[pos];
  }

  *rvalue = new (ralloc_parent(deref)) ir_constant(type, &data);
  progress = true;
}

void ir_constant_propagation_visitor::handle_region(exec_list *list, bool keep_available) {
  region(
      keep_available, [&] { walk_instruction_list(this, list); },
      [this](const kill_map &region_kills) {
        /* Each kill touches its own variable's entries: the order is free. */
        region_kills.for_each(
            [this](const ir_variable *var, unsigned mask) { kill(const_cast<ir_variable *>(var), mask); });
      });
}

ir_visitor_status ir_constant_propagation_visitor::visit_enter(ir_function_signature *ir) {
  function_body([&] { walk_instruction_list(this, &ir->body); });
  return visit_continue_with_parent;
}

ir_visitor_status ir_constant_propagation_visitor::visit_enter(ir_function *) { return visit_continue; }

ir_visitor_status ir_constant_propagation_visitor::visit_leave(ir_assignment *ir) {
  if (walking_lhs)
    return visit_continue;

  ir_variable *var = ir->lhs->referenced_variable();
  /* A write through an index (a vector's channel chosen at run time) may
   * land in any channel. */
  kill(var, ir->lhs->as_dereference_variable() != nullptr ? ir->write_mask : ~0u);

  ir_constant *cond = ir->condition != nullptr ? ir->condition->as_constant() : nullptr;
  if (ir->condition != nullptr && (cond == nullptr || !cond->component_as_bool(0)))
    return visit_continue;
  if (ir->write_mask == 0 || ir->lhs->as_dereference_variable() == nullptr)
    return visit_continue;
  ir_constant *constant = ir->rhs->as_constant();
  /* Folded here, a chain of assignments (an unrolled loop's counter) goes
   * through in one sweep instead of one link per sweep. */
  if (constant == nullptr && is_tracked_type(var->type) && (constant = ir->rhs->evaluate_constant()) != nullptr) {
    ir->rhs = constant;
    progress = true;
  }
  if (constant == nullptr || !is_tracked_type(var->type))
    return visit_continue;
  (*acp)[var].push_back({ir->write_mask, ir->write_mask, constant});
  return visit_continue;
}

ir_visitor_status ir_constant_propagation_visitor::visit_enter(ir_call *ir) {
  exec_node *formal = ir->callee->parameters.get_head();
  for (exec_node *actual = ir->arguments.get_head(); !actual->is_tail_sentinel() && !formal->is_tail_sentinel();
       actual = actual->get_next(), formal = formal->get_next()) {
    ir_variable *param = static_cast<ir_instruction *>(formal)->as_variable();
    ir_rvalue *arg = static_cast<ir_instruction *>(actual)->as_rvalue();
    if (param->mode == ir_var_out || param->mode == ir_var_inout) {
      if (ir_variable *written = arg->referenced_variable())
        kill(written, ~0u);
      continue;
    }
    ir_rvalue *replaced = arg;
    handle_rvalue(&replaced);
    if (replaced != arg) {
      arg->replace_with(replaced);
      actual = replaced;
    } else {
      arg->accept(this);
    }
  }
  /* A built-in writes only its out arguments; other callees' effects on
   * globals are not tracked. */
  if (!ir->callee->builtin) {
    acp->clear();
    killed_all = true;
  }
  return visit_continue_with_parent;
}

ir_visitor_status ir_constant_propagation_visitor::visit_enter(ir_if *ir) {
  ir->condition->accept(this);
  handle_rvalue(&ir->condition);
  handle_region(&ir->then_list, true);
  handle_region(&ir->else_list, true);
  return visit_continue_with_parent;
}

ir_visitor_status ir_constant_propagation_visitor::visit_enter(ir_loop *ir) {
  /* Nothing is known on entry: the body may run after itself. */
  handle_region(&ir->body, false);
  return visit_continue_with_parent;
}

void ir_constant_propagation_visitor::kill(ir_variable *var, unsigned write_mask) {
  assert(var != nullptr);
  if (acp->empty() && kills == nullptr)
    return;
  if (!is_tracked_type(var->type))
    return;

  if (auto it = acp->find(var); it != acp->end()) {
    std::vector<acp_entry> &entries = it->second;
    for (acp_entry &entry : entries)
      entry.write_mask &= ~write_mask;
    std::erase_if(entries, [](const acp_entry &e) { return e.write_mask == 0; });
    if (entries.empty())
      acp->erase(it);
  }
  if (kills != nullptr)
    (*kills)[var] |= write_mask;
}

}  // namespace

bool do_constant_propagate(exec_list *instructions) {
  ir_constant_propagation_visitor v;
  v.run(instructions);
  return v.progress;
}

/* After x = <constant> (whole or per channel), later reads of those channels
 * of x in the same region become constants. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_rvalue_visitor.h"
#include "glsl/ralloc.h"

#include <bit>
#include <cassert>

namespace {

class acp_entry : public exec_node {
 public:
  acp_entry(ir_variable *var, unsigned write_mask, unsigned assigned_mask, ir_constant *constant)
      : var(var), write_mask(write_mask), assigned_mask(assigned_mask), constant(constant) {}

  ir_variable *var;
  unsigned write_mask;
  /* The mask of the recorded assignment: `constant` holds its channels
    * packed, so a channel's position is the count of assigned channels
    * below it, however many were killed since. */
  unsigned assigned_mask;
  ir_constant *constant;
};

class kill_entry : public exec_node {
 public:
  kill_entry(ir_variable *var, unsigned write_mask) : var(var), write_mask(write_mask) {}

  ir_variable *var;
  unsigned write_mask;
};

bool is_tracked_type(const glsl_type *t) {
  return (t->is_scalar() || t->is_vector()) && (t->base_type == GLSL_TYPE_INT || t->base_type == GLSL_TYPE_UINT ||
                                                t->base_type == GLSL_TYPE_FLOAT || t->base_type == GLSL_TYPE_BOOL);
}

class ir_constant_propagation_visitor : public ir_rvalue_visitor {
 public:
  explicit ir_constant_propagation_visitor(void *mem_ctx)
      : mem_ctx(mem_ctx), acp(new (mem_ctx) exec_list), kills(new (mem_ctx) exec_list) {}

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

  void *mem_ctx;
  exec_list *acp;
  exec_list *kills;
  bool progress = false;
  bool killed_all = false;

 private:
  /* Walks `list` as a region starting from a copy of the available
    * entries (or from none), then applies its kills outside. */
  void handle_region(exec_list *list, bool keep_available);
};

void ir_constant_propagation_visitor::handle_rvalue(ir_rvalue **rvalue) {
  if (walking_lhs || *rvalue == nullptr || !is_tracked_type((*rvalue)->type))
    return;

  ir_dereference_variable *deref = (*rvalue)->as_dereference_variable();
  ir_swizzle *swiz = nullptr;
  if (deref == nullptr) {
    swiz = (*rvalue)->as_swizzle();
    if (swiz == nullptr || (deref = swiz->value->as_dereference_variable()) == nullptr)
      return;
  }

  const glsl_type *type = (*rvalue)->type;
  ir_constant_data data = {};
  for (unsigned i = 0; i < type->components(); i++) {
    const unsigned channel = swiz != nullptr ? swiz->component(i) : i;
    assert(channel <= 3 && "shouldn't be reached");
    const acp_entry *found = nullptr;
    for (const acp_entry *entry : acp->items<acp_entry>()) {
      if (entry->var == deref->variable && (entry->write_mask & (1u << channel))) {
        found = entry;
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
  exec_list *outer_acp = acp;
  exec_list *outer_kills = kills;
  const bool outer_killed_all = killed_all;

  acp = new (mem_ctx) exec_list;
  kills = new (mem_ctx) exec_list;
  killed_all = false;
  if (keep_available) {
    for (const acp_entry *e : outer_acp->items<acp_entry>())
      acp->push_tail(new (mem_ctx) acp_entry(e->var, e->write_mask, e->assigned_mask, e->constant));
  }

  walk_instruction_list(this, list);

  exec_list *region_kills = kills;
  if (killed_all)
    outer_acp->make_empty();
  acp = outer_acp;
  kills = outer_kills;
  killed_all = killed_all || outer_killed_all;
  for (const kill_entry *k : region_kills->items<kill_entry>())
    kill(k->var, k->write_mask);
}

ir_visitor_status ir_constant_propagation_visitor::visit_enter(ir_function_signature *ir) {
  exec_list *outer_acp = acp;
  exec_list *outer_kills = kills;
  const bool outer_killed_all = killed_all;

  acp = new (mem_ctx) exec_list;
  kills = new (mem_ctx) exec_list;
  killed_all = false;
  walk_instruction_list(this, &ir->body);

  acp = outer_acp;
  kills = outer_kills;
  killed_all = outer_killed_all;
  return visit_continue_with_parent;
}

ir_visitor_status ir_constant_propagation_visitor::visit_enter(ir_function *) { return visit_continue; }

ir_visitor_status ir_constant_propagation_visitor::visit_leave(ir_assignment *ir) {
  if (walking_lhs)
    return visit_continue;

  ir_variable *var = ir->lhs->referenced_variable();
  kill(var, ir->write_mask);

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
  acp->push_tail(new (mem_ctx) acp_entry(var, ir->write_mask, ir->write_mask, constant));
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
    acp->make_empty();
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
  if (!is_tracked_type(var->type))
    return;

  for (acp_entry *entry : acp->items<acp_entry>()) {
    if (entry->var != var)
      continue;
    entry->write_mask &= ~write_mask;
    if (entry->write_mask == 0)
      entry->remove();
  }
  for (kill_entry *k : kills->items<kill_entry>()) {
    if (k->var == var) {
      k->write_mask |= write_mask;
      return;
    }
  }
  kills->push_tail(new (mem_ctx) kill_entry(var, write_mask));
}

}  // namespace

bool do_constant_propagate(exec_list *instructions) {
  void *mem_ctx = ralloc_new_context(nullptr);
  ir_constant_propagation_visitor v(mem_ctx);
  v.run(instructions);
  ralloc_release(mem_ctx);
  return v.progress;
}

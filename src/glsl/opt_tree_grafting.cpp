/* Moves the right-hand side of an assignment to a variable read exactly
 * once into that read, within one basic block, when nothing between them
 * can change its value. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_variable_refcount.h"

#include <cassert>

namespace {

/* Does the tree read `var` anywhere? */
class variable_reader_finder : public ir_hierarchical_visitor {
 public:
  explicit variable_reader_finder(ir_variable *var) : var(var) {}

  using ir_hierarchical_visitor::visit;

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    if (ir->variable != var)
      return visit_continue;
    found = true;
    return visit_stop;
  }

  ir_variable *var;
  bool found = false;
};

class ir_tree_grafting_visitor : public ir_hierarchical_visitor {
 public:
  ir_tree_grafting_visitor(ir_assignment *graft_assign, ir_variable *graft_var)
      : graft_assign(graft_assign), graft_var(graft_var) {}

  using ir_hierarchical_visitor::visit_enter;
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_enter(ir_loop *) override { return visit_stop; }
  ir_visitor_status visit_enter(ir_function_signature *) override { return visit_continue_with_parent; }
  ir_visitor_status visit_enter(ir_function *) override { return visit_continue_with_parent; }

  ir_visitor_status visit_enter(ir_expression *ir) override {
    for (unsigned i = 0; i < ir->get_num_operands(); i++) {
      if (do_graft(&ir->operands[i]))
        return visit_stop;
    }
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_texture *ir) override {
    if (do_graft(&ir->coordinate) || do_graft(&ir->proj_divisor) || do_graft(&ir->shadow_comparitor))
      return visit_stop;
    ir_rvalue **lod[2];
    const unsigned n = ir->lod_operands(lod);
    for (unsigned i = 0; i < n; i++) {
      if (do_graft(lod[i]))
        return visit_stop;
    }
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_swizzle *ir) override { return do_graft(&ir->value) ? visit_stop : visit_continue; }

  ir_visitor_status visit_enter(ir_call *ir) override {
    exec_node *formal = ir->callee->parameters.get_head();
    for (exec_node *actual = ir->arguments.get_head(); !actual->is_tail_sentinel() && !formal->is_tail_sentinel();
         actual = actual->get_next(), formal = formal->get_next()) {
      if (static_cast<ir_instruction *>(formal)->as_variable()->mode != ir_var_in)
        continue;
      ir_rvalue *arg = static_cast<ir_instruction *>(actual)->as_rvalue();
      ir_rvalue *slot = arg;
      if (do_graft(&slot)) {
        arg->replace_with(slot);
        return visit_stop;
      }
    }
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_if *ir) override {
    /* The branches are blocks of their own. */
    return do_graft(&ir->condition) ? visit_stop : visit_continue_with_parent;
  }

  ir_visitor_status visit_leave(ir_assignment *ir) override {
    if (do_graft(&ir->rhs) || do_graft(&ir->condition))
      return visit_stop;
    /* This assignment changes what the grafted tree would read. */
    variable_reader_finder reads(ir->lhs->referenced_variable());
    graft_assign->rhs->accept(&reads);
    return reads.found ? visit_stop : visit_continue;
  }

  bool progress = false;

 private:
  bool do_graft(ir_rvalue **slot) {
    if (*slot == nullptr)
      return false;
    ir_dereference_variable *deref = (*slot)->as_dereference_variable();
    if (deref == nullptr || deref->variable != graft_var)
      return false;
    graft_assign->remove();
    *slot = graft_assign->rhs;
    progress = true;
    return true;
  }

  ir_assignment *graft_assign;
  ir_variable *graft_var;
};

struct graft_state {
  ir_variable_refcount_visitor *refs;
  bool progress;
};

void tree_grafting_basic_block(ir_instruction *first, ir_instruction *last, void *data) {
  graft_state *state = static_cast<graft_state *>(data);
  for (exec_node *node = first, *next; node != last->get_next(); node = next) {
    next = node->get_next();
    ir_assignment *assign = static_cast<ir_instruction *>(node)->as_assignment();
    if (assign == nullptr || assign == last)
      continue;
    ir_variable *var = assign->fully_written_variable();
    if (var == nullptr || var->mode == ir_var_out || var->mode == ir_var_inout)
      continue;
    variable_entry *entry = state->refs->get_variable_entry(var);
    if (!entry->declared || entry->assigned_count != 1 || entry->referenced_count != 2)
      continue;
    assert(assign == entry->assign);

    ir_tree_grafting_visitor v(assign, var);
    for (exec_node *later = assign->get_next();; later = later->get_next()) {
      if (static_cast<ir_instruction *>(later)->accept(&v) == visit_stop || later == last)
        break;
    }
    state->progress = v.progress || state->progress;
  }
}

}  // namespace

bool do_tree_graft(exec_list *instructions) {
  ir_variable_refcount_visitor refs;
  refs.run(instructions);
  graft_state state = {&refs, false};
  visit_basic_blocks(instructions, tree_grafting_basic_block, &state);
  return state.progress;
}

/* Drops code that an unconditional discard makes irrelevant. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"

namespace {

bool list_may_jump(exec_list *list);

/* Whether a return or a loop jump sits anywhere in the statement. Both are
 * statements, so only the lists nested in it are searched, never its
 * expression trees. */
bool may_jump(ir_instruction *ir) {
  if (ir->as_return() != nullptr || ir->class_tag == ir_type_loop_jump)
    return true;
  if (ir_if *branch = ir->as_if())
    return list_may_jump(&branch->then_list) || list_may_jump(&branch->else_list);
  if (ir_loop *loop = ir->as_loop())
    return list_may_jump(&loop->body);
  if (ir_function *f = ir->as_function()) {
    for (ir_function_signature *sig : f->signatures.items<ir_function_signature>())
      if (list_may_jump(&sig->body))
        return true;
  }
  return false;
}

bool list_may_jump(exec_list *list) {
  for (ir_instruction *ir : list->items<ir_instruction>())
    if (may_jump(ir))
      return true;
  return false;
}

/* The first unconditional discard that is sure to run once control enters
 * the list: a statement before it that may jump (a return, or a break out
 * of a loop body) would skip it. */
ir_discard *first_plain_discard(exec_list *list) {
  for (ir_instruction *ir : list->items<ir_instruction>()) {
    ir_discard *discard = ir->as_discard();
    if (discard != nullptr && discard->condition == nullptr)
      return discard;
    if (may_jump(ir))
      return nullptr;
  }
  return nullptr;
}

/* Leaves `discard` as the only statement of `list`. */
void keep_only(exec_list *list, ir_discard *discard) {
  discard->remove();
  list->make_empty();
  list->push_tail(discard);
}

class discard_simplifier : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit_enter(ir_loop *ir) override {
    ir_discard *discard = first_plain_discard(&ir->body);
    if (discard == nullptr)
      return visit_continue;
    discard->remove();
    ir->replace_with(discard);
    progress = true;
    return visit_continue_with_parent;
  }

  ir_visitor_status visit_enter(ir_if *ir) override {
    ir_discard *then_discard = first_plain_discard(&ir->then_list);
    ir_discard *else_discard = first_plain_discard(&ir->else_list);
    if (then_discard == nullptr && else_discard == nullptr)
      return visit_continue;
    if (then_discard != nullptr && else_discard != nullptr) {
      then_discard->remove();
      ir->replace_with(then_discard);
      progress = true;
      return visit_continue_with_parent;
    }
    exec_list *list = then_discard != nullptr ? &ir->then_list : &ir->else_list;
    ir_discard *discard = then_discard != nullptr ? then_discard : else_discard;
    if (list->get_head() != discard || list->get_tail() != discard) {
      keep_only(list, discard);
      progress = true;
    }
    walk_instruction_list(this, &ir->then_list);
    walk_instruction_list(this, &ir->else_list);
    return visit_continue_with_parent;
  }

  bool progress = false;
};

}  // namespace

bool do_discard_simplify(exec_list *instructions) {
  ir_discard *discard = first_plain_discard(instructions);
  if (discard != nullptr) {
    /* A list that is that discard alone is done: reporting progress
       * there would keep the optimisation loop going for ever. */
    const bool alone = instructions->get_head() == discard && instructions->get_tail() == discard;
    keep_only(instructions, discard);
    return !alone;
  }
  discard_simplifier v;
  v.run(instructions);
  return v.progress;
}

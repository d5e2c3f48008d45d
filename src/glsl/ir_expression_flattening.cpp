#include "glsl/ir_expression_flattening.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "glsl/pointer_set.h"
#include "util/ralloc.h"

void ir_expression_flattening_visitor::handle_rvalue(ir_rvalue **rvalue) {
  ir_rvalue *ir = *rvalue;
  if (ir == nullptr || base_ir == nullptr || !predicate(ir))
    return;

  void *mem_ctx = ralloc_parent(ir);
  auto *tmp = new (mem_ctx) ir_variable(ir->type, "flattening_tmp", ir_var_temporary);
  base_ir->insert_before(tmp);
  base_ir->insert_before(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(tmp), ir, nullptr));
  *rvalue = new (mem_ctx) ir_dereference_variable(tmp);
}

void do_expression_flatten(exec_list *instructions, ir_flatten_predicate predicate) {
  ir_expression_flattening_visitor v(std::move(predicate));
  /* Accepted one by one, not run: top-level statements get no base_ir. */
  for (ir_instruction *ir : instructions->items<ir_instruction>())
    ir->accept(&v);
}

namespace {

/* Calls `f` on each value operand of `ir` that is set. */
template <typename F>
void for_each_operand(ir_rvalue *ir, F f) {
  switch (ir->class_tag) {
  case ir_type_expression: {
    auto *e = static_cast<ir_expression *>(ir);
    for (unsigned i = 0; i < e->get_num_operands(); i++)
      if (e->operands[i] != nullptr)
        f(e->operands[i]);
    break;
  }
  case ir_type_texture: {
    auto *t = static_cast<ir_texture *>(ir);
    for (ir_rvalue *r : {t->coordinate, t->proj_divisor, t->shadow_comparitor})
      if (r != nullptr)
        f(r);
    ir_rvalue **lod[2];
    const unsigned n = t->lod_operands(lod);
    for (unsigned i = 0; i < n; i++)
      if (*lod[i] != nullptr)
        f(*lod[i]);
    break;
  }
  case ir_type_swizzle: f(static_cast<ir_swizzle *>(ir)->value); break;
  case ir_type_dereference_array:
    f(static_cast<ir_dereference_array *>(ir)->array);
    f(static_cast<ir_dereference_array *>(ir)->array_index);
    break;
  case ir_type_dereference_record: f(static_cast<ir_dereference_record *>(ir)->record); break;
  case ir_type_call:
    for (ir_rvalue *arg : static_cast<ir_call *>(ir)->arguments.items<ir_rvalue>())
      f(arg);
    break;
  default: break;
  }
}

}  // namespace

unsigned ir_tree_height(ir_rvalue *ir) {
  unsigned height = 0;
  /* Kept between calls: tree grafting asks for every statement's. */
  thread_local std::vector<std::pair<ir_rvalue *, unsigned>> stack;
  stack.assign(1, {ir, 1u});
  while (!stack.empty()) {
    const auto [node, level] = stack.back();
    stack.pop_back();
    height = std::max(height, level);
    for_each_operand(node, [&, level = level](ir_rvalue *operand) { stack.push_back({operand, level + 1}); });
  }
  return height;
}

bool flatten_deep_expressions(exec_list *instructions, unsigned max_height) {
  /* Operands come before their node, so each height is 1 more than the
    * highest of its operands', those cut counting 1. */
  pointer_map<ir_rvalue, unsigned> heights;
  bool cut = false;
  do_expression_flatten(instructions, [&](ir_rvalue *ir) {
    unsigned height = 1;
    for_each_operand(ir, [&](ir_rvalue *operand) {
      const unsigned *known = heights.find(operand);
      height = std::max(height, 1 + (known != nullptr ? *known : 1));
    });
    /* Values of a kind a temporary can take; calls keep their place
      * among the statement's other calls. */
    const bool movable =
        ir->class_tag == ir_type_expression || ir->class_tag == ir_type_texture || ir->class_tag == ir_type_swizzle;
    if (height >= max_height && movable) {
      cut = true;
      return true;
    }
    heights[ir] = height;
    return false;
  });
  return cut;
}

#include "glsl/ir_expression_flattening.h"

#include "glsl/ralloc.h"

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
  ir_expression_flattening_visitor v(predicate);
  /* Accepted one by one, not run: top-level statements get no base_ir. */
  for (ir_instruction *ir : instructions->items<ir_instruction>())
    ir->accept(&v);
}

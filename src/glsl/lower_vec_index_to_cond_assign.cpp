/* Replaces a variable index into a vector by one conditional assignment
 * per component, for code generators that cannot index a register. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/lower_vec_index.h"
#include "util/ralloc.h"

namespace {

// Replaces v[i] by going through the components one at a time: the index is saved in a temporary,
// and component n is copied only if the saved index equals n. Reads are handled by convert, which
// the shared walk calls for operands and visit_leave calls for the right-hand side and condition
// of an assignment; the result is a reference to a value temporary. Writes are handled last in
// visit_leave, which stores the value component by component and removes the assignment. The new
// statements go before the statement being visited, in the order in which they must run.
ir_dereference_array *vector_index(ir_rvalue *ir) {
  ir_dereference_array *deref = ir != nullptr ? ir->as_dereference_array() : nullptr;
  return deref != nullptr && deref->array->type->is_vector() ? deref : nullptr;
}

// The constant takes the index's signedness, so that the equality test compares operands of one
// type.
ir_constant *index_constant(void *mem_ctx, const glsl_type *index_type, unsigned i) {
  if (index_type->base_type == GLSL_TYPE_UINT)
    return new (mem_ctx) ir_constant(i);
  return new (mem_ctx) ir_constant(static_cast<int>(i));
}

class ir_vec_index_to_cond_assign_visitor : public vec_index_visitor {
 public:
  using ir_hierarchical_visitor::visit_leave;
  using vec_index_visitor::visit_enter;

  ir_visitor_status visit_leave(ir_assignment *ir) override;

  ir_rvalue *convert(ir_rvalue *ir) override { return convert_vec_index_to_cond_assign(ir); }
  ir_rvalue *convert_vec_index_to_cond_assign(ir_rvalue *ir);

 private:
  /* Declares "vec_index_tmp_i" before the statement, holding the index. */
  ir_variable *copy_index(void *mem_ctx, ir_dereference_array *deref);
  /* vec_index_tmp_i == i, and the assignment's own condition when it has
    * one. */
  ir_rvalue *component_test(void *mem_ctx, ir_variable *index, unsigned i, ir_rvalue *also);
};

// The copy makes the index expression run once, although every component test needs its value.
ir_variable *ir_vec_index_to_cond_assign_visitor::copy_index(void *mem_ctx, ir_dereference_array *deref) {
  auto *index = new (mem_ctx) ir_variable(deref->array_index->type, "vec_index_tmp_i", ir_var_temporary);
  base_ir->insert_before(index);
  base_ir->insert_before(new (mem_ctx)
                             ir_assignment(new (mem_ctx) ir_dereference_variable(index), deref->array_index, nullptr));
  return index;
}

ir_rvalue *ir_vec_index_to_cond_assign_visitor::component_test(void *mem_ctx, ir_variable *index, unsigned i,
                                                               ir_rvalue *also) {
  ir_rvalue *test =
      new (mem_ctx) ir_expression(ir_binop_equal, glsl_type::bool_type, new (mem_ctx) ir_dereference_variable(index),
                                  index_constant(mem_ctx, index->type, i));
  if (also != nullptr) {
    // The condition is cloned because the tests of the other components need it again.
    test = new (mem_ctx) ir_expression(ir_binop_logic_and, glsl_type::bool_type, also->clone(mem_ctx, nullptr), test);
  }
  return test;
}

ir_rvalue *ir_vec_index_to_cond_assign_visitor::convert_vec_index_to_cond_assign(ir_rvalue *ir) {
  ir_dereference_array *deref = vector_index(ir);
  // Leaves other rvalues alone; without a current statement there is nowhere to put the
  // temporaries.
  if (deref == nullptr || base_ir == nullptr)
    return ir;
  void *mem_ctx = ralloc_parent(base_ir);
  ir_variable *index = copy_index(mem_ctx, deref);
  auto *value = new (mem_ctx) ir_variable(ir->type, "vec_index_tmp_v", ir_var_temporary);
  base_ir->insert_before(value);
  // For a vec3 this emits three guarded copies, testing 0, 1 and 2; at most one of them takes
  // effect.
  for (unsigned i = 0; i < deref->array->type->vector_elements; i++) {
    auto *component = new (mem_ctx) ir_swizzle(deref->array->clone(mem_ctx, nullptr), i, 0, 0, 0, 1);
    base_ir->insert_before(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(value), component,
                                                       component_test(mem_ctx, index, i, nullptr)));
  }
  progress = true;
  return new (mem_ctx) ir_dereference_variable(value);
}

ir_visitor_status ir_vec_index_to_cond_assign_visitor::visit_leave(ir_assignment *ir) {
  // These go first, because the write below moves the right-hand side into a temporary and clones
  // the condition into each test.
  ir->rhs = convert_vec_index_to_cond_assign(ir->rhs);
  if (ir->condition != nullptr)
    ir->condition = convert_vec_index_to_cond_assign(ir->condition);

  ir_dereference_array *deref = vector_index(ir->lhs);
  if (deref == nullptr)
    return visit_continue;

  void *mem_ctx = ralloc_parent(ir);
  ir_variable *index = copy_index(mem_ctx, deref);
  auto *value = new (mem_ctx) ir_variable(ir->rhs->type, "vec_index_tmp_v", ir_var_temporary);
  ir->insert_before(value);
  // The right-hand side is stored before any component is written, so v[i] = v.x + 1.0 is computed
  // once, from the old vector.
  ir->insert_before(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(value), ir->rhs, nullptr));
  /* A conditional write stays conditional: each component's test also
    * holds the assignment's own condition. */
  for (unsigned i = 0; i < deref->array->type->vector_elements; i++) {
    auto *component = new (mem_ctx) ir_swizzle(deref->array->clone(mem_ctx, nullptr), i, 0, 0, 0, 1);
    ir->insert_before(new (mem_ctx) ir_assignment(component, new (mem_ctx) ir_dereference_variable(value),
                                                  component_test(mem_ctx, index, i, ir->condition)));
  }
  // By now the right-hand side and the index belong to the new statements, so the original must
  // go.
  ir->remove();
  progress = true;
  return visit_continue;
}

}  // namespace

bool lower_variable_vector_index(exec_list *instructions) {
  ir_vec_index_to_cond_assign_visitor v;
  v.run(instructions);
  return v.progress;
}

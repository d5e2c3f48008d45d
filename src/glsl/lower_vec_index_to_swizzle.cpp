/* Turns a vector index that evaluates to a constant into a swizzle. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/lower_vec_index.h"
#include "util/ralloc.h"

namespace {

class ir_vec_index_to_swizzle_visitor : public vec_index_visitor {
 public:
  using vec_index_visitor::visit_enter;

  /* A swizzled left-hand side becomes a write mask. */
  ir_visitor_status visit_enter(ir_assignment *ir) override {
    ir_rvalue *lhs = convert(ir->lhs);
    if (lhs != ir->lhs)
      ir->attach_lhs(lhs);
    ir->rhs = convert(ir->rhs);
    return visit_continue;
  }

  ir_rvalue *convert(ir_rvalue *ir) override { return convert_vec_index_to_swizzle(ir); }
  ir_rvalue *convert_vec_index_to_swizzle(ir_rvalue *ir);
};

ir_rvalue *ir_vec_index_to_swizzle_visitor::convert_vec_index_to_swizzle(ir_rvalue *ir) {
  ir_dereference_array *deref = ir != nullptr ? ir->as_dereference_array() : nullptr;
  if (deref == nullptr || !deref->array->type->is_vector())
    return ir;
  ir_constant *index = deref->array_index->evaluate_constant();
  if (index == nullptr || !index->type->is_integer())
    return ir;
  /* An index outside the vector (undefined in the language) is left for
    * the code generator; a swizzle cannot name it. */
  const int component = index->component_as_int(0);
  if (component < 0 || component >= static_cast<int>(deref->array->type->vector_elements))
    return ir;
  progress = true;
  return new (ralloc_parent(deref)) ir_swizzle(deref->array, component, 0, 0, 0, 1);
}

}  // namespace

bool lower_constant_vector_index(exec_list *instructions) {
  ir_vec_index_to_swizzle_visitor v;
  v.run(instructions);
  return v.progress;
}

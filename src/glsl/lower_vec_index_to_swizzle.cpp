/* Turns a vector index that evaluates to a constant into a swizzle. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ralloc.h"

namespace {

class ir_vec_index_to_swizzle_visitor : public ir_hierarchical_visitor {
public:
   using ir_hierarchical_visitor::visit_enter;

   ir_visitor_status visit_enter(ir_expression *ir) override
   {
      for (unsigned i = 0; i < ir->get_num_operands(); i++)
         ir->operands[i] = convert_vec_index_to_swizzle(ir->operands[i]);
      return visit_continue;
   }

   ir_visitor_status visit_enter(ir_swizzle *ir) override
   {
      /* Not visit_continue_with_parent: the swizzle's value may itself hold
       * an index, as in m[1][2]. */
      ir->value = convert_vec_index_to_swizzle(ir->value);
      return visit_continue;
   }

   ir_visitor_status visit_enter(ir_assignment *ir) override
   {
      ir_rvalue *lhs = convert_vec_index_to_swizzle(ir->lhs);
      if (lhs != ir->lhs)
         ir->attach_lhs(lhs);
      ir->rhs = convert_vec_index_to_swizzle(ir->rhs);
      return visit_continue;
   }

   ir_visitor_status visit_enter(ir_call *ir) override
   {
      for (ir_rvalue *param : ir->arguments.items<ir_rvalue>()) {
         ir_rvalue *replacement = convert_vec_index_to_swizzle(param);
         if (replacement != param)
            param->replace_with(replacement);
      }
      return visit_continue;
   }

   ir_visitor_status visit_enter(ir_return *ir) override
   {
      if (ir->value != nullptr)
         ir->value = convert_vec_index_to_swizzle(ir->value);
      return visit_continue;
   }

   ir_visitor_status visit_enter(ir_if *ir) override
   {
      ir->condition = convert_vec_index_to_swizzle(ir->condition);
      return visit_continue;
   }

   ir_rvalue *convert_vec_index_to_swizzle(ir_rvalue *ir);

   bool progress = false;
};

ir_rvalue *ir_vec_index_to_swizzle_visitor::convert_vec_index_to_swizzle(ir_rvalue *ir)
{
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

} // namespace

bool lower_constant_vector_index(exec_list *instructions)
{
   ir_vec_index_to_swizzle_visitor v;
   v.run(instructions);
   return v.progress;
}

/* Turns projective texture lookups into plain ones: the coordinate (and a
 * shadow comparison value) times the reciprocal of the projector. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "util/ralloc.h"

namespace {

// On leaving a texture lookup that has a projector, declares a variable before the enclosing
// statement, stores the reciprocal of the projector in it, and multiplies the lookup's operands by
// it in place.
class lower_texture_projection_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_texture *ir) override {
    if (ir->proj_divisor == nullptr || base_ir == nullptr)
      return visit_continue;
    void *mem_ctx = ralloc_parent(ir);
    auto *projector = new (mem_ctx) ir_variable(ir->proj_divisor->type, "projector", ir_var_auto);
    base_ir->insert_before(projector);
    // The old divisor expression moves into this assignment, so it is evaluated once and both
    // products read the variable.
    base_ir->insert_before(new (mem_ctx) ir_assignment(
        new (mem_ctx) ir_dereference_variable(projector),
        new (mem_ctx) ir_expression(ir_unop_rcp, ir->proj_divisor->type, ir->proj_divisor), nullptr));
    ir->coordinate = new (mem_ctx) ir_expression(ir_binop_mul, ir->coordinate->type, ir->coordinate,
                                                 new (mem_ctx) ir_dereference_variable(projector));
    if (ir->shadow_comparitor != nullptr) {
      ir->shadow_comparitor =
          new (mem_ctx) ir_expression(ir_binop_mul, ir->shadow_comparitor->type, ir->shadow_comparitor,
                                      new (mem_ctx) ir_dereference_variable(projector));
    }
    // With the divisor cleared, the lookup is a plain one, and a second run finds nothing to do
    // here.
    ir->proj_divisor = nullptr;
    progress = true;
    return visit_continue;
  }

  bool progress = false;
};

}  // namespace

bool lower_texture_projection(exec_list *instructions) {
  lower_texture_projection_visitor v;
  v.run(instructions);
  return v.progress;
}

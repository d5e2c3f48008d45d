// Cube-map lookups sample with a coordinate whose largest component has
// magnitude 1: each coordinate is divided by max(|x|, |y|, |z|).
#include "dri/hx40/brw_shader.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "util/ralloc.h"

namespace {

// Makes cube lookups sample with a normalized copy of their coordinate. The entry function walks
// the instruction list; on leaving a cube lookup, the visitor stores the old coordinate in a
// temporary ahead of the enclosing statement, then gives the lookup that temporary times a
// reciprocal. A flag on the visitor carries the outcome back to the caller.
class brw_cubemap_normalize_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_leave;

  // On leave, so lookups nested in the coordinate are rewritten first.
  ir_visitor_status visit_leave(ir_texture *ir) override;

  bool progress = false;
};

ir_visitor_status brw_cubemap_normalize_visitor::visit_leave(ir_texture *ir) {
  if (ir->sampler == nullptr || ir->sampler->type->sampler_dim != SAMPLER_SHAPE_CUBE ||
      !ir->sampler->type->is_sampler())
    return visit_continue;
  if (ir->coordinate == nullptr || ir->coordinate->type->vector_elements < 3 || base_ir == nullptr)
    return visit_continue;

  void *mem_ctx = ralloc_parent(ir);
  const glsl_type *float_type = glsl_type::float_type;
  // The old coordinate expression moves into the assignment, so it is evaluated once although the
  // new code reads its value four times.
  auto *var = new (mem_ctx) ir_variable(ir->coordinate->type, "coordinate", ir_var_auto);
  base_ir->insert_before(var);
  base_ir->insert_before(new (mem_ctx)
                             ir_assignment(new (mem_ctx) ir_dereference_variable(var), ir->coordinate, nullptr));

  // A coordinate of (2, -4, 1) gives max(max(2, 4), 1) = 4, reciprocal 0.25 and a result of (0.5,
  // -1, 0.25).
  ir_rvalue *magnitude[3];
  for (unsigned c = 0; c < 3; c++) {
    auto *channel = new (mem_ctx) ir_swizzle(new (mem_ctx) ir_dereference_variable(var), c, 0, 0, 0, 1);
    magnitude[c] = new (mem_ctx) ir_expression(ir_unop_abs, float_type, channel);
  }
  auto *largest = new (mem_ctx)
      ir_expression(ir_binop_max, float_type,
                    new (mem_ctx) ir_expression(ir_binop_max, float_type, magnitude[0], magnitude[1]), magnitude[2]);
  auto *reciprocal = new (mem_ctx) ir_expression(ir_unop_rcp, float_type, largest);
  ir->coordinate =
      new (mem_ctx) ir_expression(ir_binop_mul, var->type, new (mem_ctx) ir_dereference_variable(var), reciprocal);
  progress = true;
  return visit_continue;
}

}  // namespace

// A second run would wrap the same coordinates again and return true again, so do not repeat it
// until it reports no progress.
bool brw_normalize_cubemap_coordinates(exec_list *instructions) {
  brw_cubemap_normalize_visitor v;
  walk_instruction_list(&v, instructions);
  return v.progress;
}

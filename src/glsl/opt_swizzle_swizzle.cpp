/* Merges a swizzle of a swizzle into one swizzle. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"

namespace {

class ir_swizzle_swizzle_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit_enter(ir_swizzle *ir) override {
    ir_swizzle *inner = ir->value->as_swizzle();
    if (inner == nullptr)
      return visit_continue;
    unsigned c[4] = {0, 0, 0, 0};
    bool repeats = false;
    for (unsigned i = 0; i < ir->mask.count; i++) {
      // Component i of the outer swizzle picks from the inner one, which picks from the value
      // below: .yx over .zw gives c = {3, 2}, that is .wz. The results wait in c so that ir's mask
      // stays unchanged until the last lookup.
      c[i] = inner->component(ir->component(i));
      for (unsigned j = 0; j < i; j++)
        repeats = repeats || c[j] == c[i];
    }
    ir->value = inner->value;
    // mask.count stays, as the merged swizzle is as wide as the outer one.
    ir->mask.x = c[0];
    ir->mask.y = c[1];
    ir->mask.z = c[2];
    ir->mask.w = c[3];
    ir->mask.repeats = repeats;
    progress = true;
    return visit_continue;
  }

  bool progress = false;
};

}  // namespace

bool do_swizzle_swizzle_merge(exec_list *instructions) {
  ir_swizzle_swizzle_visitor v;
  v.run(instructions);
  return v.progress;
}

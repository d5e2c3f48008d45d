/* Drops swizzles that select every component in order. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_rvalue_visitor.h"

namespace {

// Replaces a swizzle by its operand when it changes neither the type nor the component order.
class ir_noop_swizzle_visitor : public ir_rvalue_visitor {
 public:
  void handle_rvalue(ir_rvalue **rvalue) override {
    if (*rvalue == nullptr)
      return;
    ir_swizzle *swiz = (*rvalue)->as_swizzle();
    // Equal types rule out xy of a vec4, which is in order but drops components.
    if (swiz == nullptr || swiz->type != swiz->value->type)
      return;
    const unsigned count = swiz->value->type->vector_elements;
    // For a vec3, xzy stops at i = 1, where the swizzle selects component 2.
    for (unsigned i = 0; i < count; i++) {
      if (swiz->component(i) != i)
        return;
    }
    *rvalue = swiz->value;
    progress = true;
  }

  bool progress = false;
};

}  // namespace

bool do_noop_swizzle_removal(exec_list *instructions) {
  ir_noop_swizzle_visitor v;
  v.run(instructions);
  return v.progress;
}

/* Replaces noise by zero for code generators without it. */
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_rvalue_visitor.h"
#include "util/ralloc.h"

namespace {

// Walks the instructions and swaps each noise expression the walk offers for a zero constant of
// the same type, allocated in the expression's own memory context, and reports whether anything
// was replaced.
class lower_noise_visitor : public ir_rvalue_visitor {
 public:
  void handle_rvalue(ir_rvalue **rvalue) override {
    ir_expression *expr = *rvalue != nullptr ? (*rvalue)->as_expression() : nullptr;
    if (expr == nullptr || expr->operation != ir_unop_noise)
      return;
    *rvalue = ir_constant::make_zero(ralloc_parent(expr), expr->type);
    progress = true;
  }

  bool progress = false;
};

}  // namespace

bool lower_noise_to_constant(exec_list *instructions) {
  lower_noise_visitor v;
  v.run(instructions);
  return v.progress;
}

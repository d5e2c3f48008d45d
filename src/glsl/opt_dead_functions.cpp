/* Removes signatures that nothing calls (main aside) and functions left
 * without signatures. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ralloc.h"

#include <cstring>

namespace {

class signature_use : public exec_node {
 public:
  signature_use(ir_function_signature *signature, bool used) : signature(signature), used(used) {}

  ir_function_signature *signature;
  bool used;
};

class ir_dead_functions_visitor : public ir_hierarchical_visitor {
 public:
  ir_dead_functions_visitor() : mem_ctx(ralloc_new_context(nullptr)) {}
  ~ir_dead_functions_visitor() { ralloc_release(mem_ctx); }
  ir_dead_functions_visitor(const ir_dead_functions_visitor &) = delete;
  ir_dead_functions_visitor &operator=(const ir_dead_functions_visitor &) = delete;

  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit_enter(ir_function_signature *ir) override {
    signature_use *use = use_of(ir);
    if (ir->function != nullptr && strcmp(ir->function->name, "main") == 0)
      use->used = true;
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_call *ir) override {
    if (ir->callee != nullptr)
      use_of(ir->callee)->used = true;
    return visit_continue;
  }

  signature_use *use_of(ir_function_signature *sig) {
    for (signature_use *use : signatures.items<signature_use>()) {
      if (use->signature == sig)
        return use;
    }
    signature_use *use = new (mem_ctx) signature_use(sig, false);
    signatures.push_tail(use);
    return use;
  }

  exec_list signatures;
  void *mem_ctx;
};

}  // namespace

bool do_dead_function_removal(exec_list *instructions) {
  ir_dead_functions_visitor v;
  v.run(instructions);

  bool progress = false;
  for (signature_use *use : v.signatures.items<signature_use>()) {
    if (!use->used) {
      /* Unlinked, not freed: symbol tables may still name it; the
          * shader's context reclaims it. */
      use->signature->remove();
      progress = true;
    }
  }
  for (ir_instruction *ir : instructions->items<ir_instruction>()) {
    ir_function *f = ir->as_function();
    if (f != nullptr && f->signatures.is_empty()) {
      f->remove();
      progress = true;
    }
  }
  return progress;
}

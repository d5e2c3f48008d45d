/* Removes signatures that main does not reach through calls and functions
 * left without signatures. */
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "util/hash_table.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

/* Which signatures each body calls, then which of them main reaches: a
 * chain of functions that main no longer calls goes in one sweep, not one
 * link per sweep. */
class ir_dead_functions_visitor : public ir_hierarchical_visitor {
 public:
  ir_dead_functions_visitor()
      : index(hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs)) {}
  ~ir_dead_functions_visitor() { hash_table_destroy(index); }
  ir_dead_functions_visitor(const ir_dead_functions_visitor &) = delete;
  ir_dead_functions_visitor &operator=(const ir_dead_functions_visitor &) = delete;

  using ir_hierarchical_visitor::visit_enter;
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_enter(ir_function_signature *ir) override {
    current = node_of(ir);
    if (ir->function != nullptr && strcmp(ir->function->name, "main") == 0) {
      roots.push_back(current);
      saw_main = true;
    }
    return visit_continue;
  }
  ir_visitor_status visit_leave(ir_function_signature *) override {
    current = kNone;
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_call *ir) override {
    if (ir->callee == nullptr)
      return visit_continue;
    const size_t callee = node_of(ir->callee);
    if (current == kNone)
      roots.push_back(callee); /* called from outside any function */
    else
      nodes[current].callees.push_back(callee);
    return visit_continue;
  }

  /* Marks what the roots reach; without a main, whatever is called. */
  void mark() {
    if (!saw_main) {
      for (const node &n : nodes)
        for (size_t c : n.callees)
          nodes[c].used = true;
      for (size_t r : roots)
        nodes[r].used = true;
      return;
    }
    std::vector<size_t> work = roots;
    while (!work.empty()) {
      const size_t n = work.back();
      work.pop_back();
      if (nodes[n].used)
        continue;
      nodes[n].used = true;
      for (size_t c : nodes[n].callees)
        if (!nodes[c].used)
          work.push_back(c);
    }
  }

  struct node {
    ir_function_signature *signature;
    std::vector<size_t> callees;
    bool used = false;
  };
  std::vector<node> nodes;

 private:
  static constexpr size_t kNone = ~size_t(0);

  size_t node_of(ir_function_signature *sig) {
    if (void *at = hash_table_lookup(index, sig))
      return reinterpret_cast<uintptr_t>(at) - 1;
    nodes.push_back({sig, {}});
    hash_table_add(index, reinterpret_cast<void *>(uintptr_t(nodes.size())), sig);
    return nodes.size() - 1;
  }

  hash_table *index;
  std::vector<size_t> roots;
  size_t current = kNone;
  bool saw_main = false;
};

}  // namespace

bool do_dead_function_removal(exec_list *instructions) {
  ir_dead_functions_visitor v;
  v.run(instructions);
  v.mark();

  bool progress = false;
  for (const auto &n : v.nodes) {
    if (!n.used) {
      /* Unlinked, not freed: symbol tables may still name it; the
          * shader's context reclaims it. */
      n.signature->remove();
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

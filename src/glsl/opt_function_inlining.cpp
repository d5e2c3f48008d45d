/* Replaces calls of user functions with a single exit by copies of the
 * callee's body. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_expression_flattening.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_variable_refcount.h"
#include "util/ralloc.h"
#include "util/hash_table.h"

#include <cassert>
#include <vector>

namespace {

class ir_function_can_inline_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit_enter(ir_return *) override {
    num_returns++;
    return visit_continue;
  }

  int num_returns = 0;
};

bool is_inlinable_call(ir_call *call) {
  ir_function_signature *sig = call->callee;
  if (sig == nullptr || !sig->defined)
    return false;
  exec_node *actual = call->arguments.get_head();
  for (ir_variable *param : sig->parameters.items<ir_variable>()) {
    if (actual->is_tail_sentinel())
      break;
    /* Samplers, and structures and arrays holding them, cannot be copied:
     * the inlined body reads the caller's variable in their place. */
    if (param->type->contains_sampler() && static_cast<ir_instruction *>(actual)->as_dereference() == nullptr)
      return false;
    actual = actual->get_next();
  }
  ir_function_can_inline_visitor v;
  v.run(&sig->body);
  /* The end of the body is an exit too. */
  if (sig->body.is_empty() || static_cast<ir_instruction *>(sig->body.get_tail())->as_return() == nullptr)
    v.num_returns++;
  return v.num_returns == 1;
}

bool is_inlinable_rvalue(ir_rvalue *ir) {
  ir_call *call = ir->as_call();
  return call != nullptr && is_inlinable_call(call);
}

void replace_return_with_assignment(ir_instruction *ir, void *data) {
  ir_return *ret = ir->as_return();
  if (ret == nullptr)
    return;
  if (ret->value != nullptr) {
    ir_variable *retval = static_cast<ir_variable *>(data);
    void *mem_ctx = ralloc_parent(ret);
    ret->replace_with(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(retval), ret->value, nullptr));
  } else {
    /* A single exit: the only return without a value ends the body. */
    assert(ret->next->is_tail_sentinel());
    ret->remove();
  }
}

/* Puts the caller's sampler in place of a sampler parameter. */
class ir_sampler_replacement_visitor : public ir_hierarchical_visitor {
 public:
  ir_sampler_replacement_visitor(ir_variable *sampler, ir_dereference *deref) : sampler(sampler), deref(deref) {}

  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_texture *ir) override {
    ir_rvalue *s = ir->sampler;
    replace(&s);
    ir->sampler = s->as_dereference();
    return visit_continue;
  }
  ir_visitor_status visit_leave(ir_dereference_array *ir) override {
    replace(&ir->array);
    return visit_continue;
  }
  ir_visitor_status visit_leave(ir_dereference_record *ir) override {
    replace(&ir->record);
    return visit_continue;
  }
  ir_visitor_status visit_leave(ir_call *ir) override {
    for (ir_rvalue *arg : ir->arguments.items<ir_rvalue>()) {
      ir_rvalue *replaced = arg;
      replace(&replaced);
      if (replaced != arg)
        arg->replace_with(replaced);
    }
    return visit_continue;
  }

 private:
  void replace(ir_rvalue **slot) {
    ir_dereference_variable *d = (*slot)->as_dereference_variable();
    if (d != nullptr && d->variable == sampler)
      *slot = deref->clone(ralloc_parent(*slot), nullptr);
  }

  ir_variable *sampler;
  ir_dereference *deref;
};

/* Inlines, statement by statement, every call of the lists it is given,
 * then walks the inlined code in turn, so that a chain of calls is
 * expanded once, at its root, whatever its depth. */
class function_inliner {
 public:
  function_inliner() : inlinable(hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs)) {}
  ~function_inliner() { hash_table_destroy(inlinable); }
  function_inliner(const function_inliner &) = delete;
  function_inliner &operator=(const function_inliner &) = delete;

  void run(exec_list *list) {
    exec_node *n = list->get_head();
    while (!n->is_tail_sentinel()) {
      auto *ir = static_cast<ir_instruction *>(n);
      ir_assignment *assign = ir->as_assignment();
      ir_call *call = assign != nullptr ? assign->rhs->as_call() : ir->as_call();
      if (call != nullptr && can_inline(call)) {
        /* Go on with the first inlined instruction. */
        exec_node *before = n->prev;
        ir_rvalue *rhs = call->generate_inline(ir);
        if (assign != nullptr) {
          assert(rhs);
          assign->rhs = rhs;
        } else {
          ir->remove();
        }
        progress = true;
        n = before->next;
        continue;
      }
      if (ir_if *branch = ir->as_if()) {
        run(&branch->then_list);
        run(&branch->else_list);
      } else if (ir_loop *loop = ir->as_loop()) {
        run(&loop->body);
      }
      n = n->next;
    }
  }

  bool progress = false;

 private:
  /* Callee bodies do not change while the pass runs: only the bodies of
   * functions nothing calls are inlined into. */
  bool can_inline(ir_call *call) {
    if (void *known = hash_table_lookup(inlinable, call->callee))
      return known == this;
    const bool yes = is_inlinable_call(call);
    hash_table_add(inlinable, yes ? static_cast<void *>(this) : static_cast<void *>(&progress), call->callee);
    return yes;
  }

  hash_table *inlinable;
};

/* The signatures some call names. */
class called_signatures : public ir_hierarchical_visitor {
 public:
  called_signatures() : called(hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs)) {}
  ~called_signatures() { hash_table_destroy(called); }
  called_signatures(const called_signatures &) = delete;
  called_signatures &operator=(const called_signatures &) = delete;

  using ir_hierarchical_visitor::visit_enter;
  ir_visitor_status visit_enter(ir_call *ir) override {
    if (ir->callee != nullptr && hash_table_lookup(called, ir->callee) == nullptr)
      hash_table_add(called, ir->callee, ir->callee);
    return visit_continue;
  }

  bool contains(ir_function_signature *sig) const { return hash_table_lookup(called, sig) != nullptr; }

 private:
  hash_table *called;
};

}  // namespace

ir_rvalue *ir_call::generate_inline(ir_instruction *next) {
  void *mem_ctx = ralloc_parent(this);
  hash_table *ht = hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs);
  if (ht == nullptr)
    return this;

  ir_variable *retval = nullptr;
  if (!callee->return_type->is_void()) {
    retval = new (mem_ctx) ir_variable(callee->return_type, "_ret_val", ir_var_auto);
    next->insert_before(retval);
  }

  /* Pair formals with actuals first: assigning an actual moves it. */
  std::vector<ir_variable *> formals;
  std::vector<ir_rvalue *> actuals;
  std::vector<ir_variable *> copies;
  {
    exec_node *actual = arguments.get_head();
    for (ir_variable *param : callee->parameters.items<ir_variable>()) {
      if (actual->is_tail_sentinel())
        break;
      formals.push_back(param);
      actuals.push_back(static_cast<ir_instruction *>(actual)->as_rvalue());
      actual = actual->get_next();
    }
  }
  for (size_t i = 0; i < formals.size(); i++) {
    ir_variable *param = formals[i];
    ir_variable *copy = nullptr;
    if (!param->type->contains_sampler()) {
      copy = param->clone(mem_ctx, ht);
      copy->mode = ir_var_auto;
      copy->read_only = false;
      next->insert_before(copy);
      if (param->mode == ir_var_in || param->mode == ir_var_inout) {
        actuals[i]->remove();
        next->insert_before(new (mem_ctx)
                                ir_assignment(new (mem_ctx) ir_dereference_variable(copy), actuals[i], nullptr));
      }
    }
    copies.push_back(copy);
  }

  exec_list new_instructions;
  for (ir_instruction *ir : callee->body.items<ir_instruction>()) {
    ir_instruction *copy = ir->clone(mem_ctx, ht);
    new_instructions.push_tail(copy);
    visit_with_callback(copy, replace_return_with_assignment, retval);
  }

  for (size_t i = 0; i < formals.size(); i++) {
    if (!formals[i]->type->contains_sampler())
      continue;
    ir_dereference *deref = actuals[i]->as_dereference();
    assert(deref);
    ir_sampler_replacement_visitor v(formals[i], deref);
    v.run(&new_instructions);
  }

  next->insert_before(&new_instructions);

  for (size_t i = 0; i < formals.size(); i++) {
    if (copies[i] == nullptr || (formals[i]->mode != ir_var_out && formals[i]->mode != ir_var_inout))
      continue;
    next->insert_before(new (mem_ctx) ir_assignment(actuals[i]->clone(mem_ctx, nullptr),
                                                    new (mem_ctx) ir_dereference_variable(copies[i]), nullptr));
  }

  hash_table_destroy(ht);
  return retval != nullptr ? new (mem_ctx) ir_dereference_variable(retval) : nullptr;
}

bool do_function_inline(exec_list *instructions) {
  /* Without a call there is nothing to flatten or inline. */
  bool any_call = false;
  for (ir_instruction *ir : instructions->items<ir_instruction>())
    if ((any_call = tree_has_call(ir)))
      break;
  if (!any_call)
    return false;
  do_expression_flatten(instructions, is_inlinable_rvalue);
  called_signatures called;
  called.run(instructions);
  /* Functions that something calls are inlined whole where they are
   * called; expanding their own calls as well would copy every level of a
   * call chain into every level above it. */
  function_inliner inliner;
  inliner.run(instructions);
  for (ir_instruction *ir : instructions->items<ir_instruction>()) {
    ir_function *f = ir->as_function();
    if (f == nullptr)
      continue;
    for (ir_function_signature *sig : f->signatures.items<ir_function_signature>())
      if (sig->defined && !called.contains(sig))
        inliner.run(&sig->body);
  }
  return inliner.progress;
}

/* Runs the IR of a shader whose inputs are all constants, statement by
 * statement: every value is computed by the constant-expression evaluator
 * with the variables' current values bound as their constant values.
 * Handles assignments (whole variables and one level of indexing), ifs,
 * loops with or without counted controls, loop jumps, returns and calls of
 * functions with `in` parameters. */
#ifndef VORN_TESTS_GLSL_IR_INTERPRETER_H
#define VORN_TESTS_GLSL_IR_INTERPRETER_H

#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "util/ralloc.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

/* The constants in `values` live in `ctx`, so a pointer from value_named() is valid only as long
   as the interpreter. Failure travels through `error`: nothing in the class clears it, and once it
   is set each run_list() stops after its current statement. */
class ir_interpreter {
 public:
  ir_interpreter() : ctx(ralloc_new_context(nullptr)) {}
  ~ir_interpreter() { ralloc_release(ctx); }
  /* A copy would share `ctx`, and both destructors would release it. */
  ir_interpreter(const ir_interpreter &) = delete;
  ir_interpreter &operator=(const ir_interpreter &) = delete;

  /* Runs `main` of a list; false (with `error` set) when something could
    * not be evaluated or a loop ran away. */
  bool run_main(exec_list *instructions) {
    /* Globals get their values in a pass of their own, so main can use one that stands after it in
       the list. */
    for (ir_instruction *ir : instructions->items<ir_instruction>()) {
      if (ir_variable *var = ir->as_variable())
        declare(var);
    }
    for (ir_instruction *ir : instructions->items<ir_instruction>()) {
      ir_function *f = ir->as_function();
      if (f == nullptr || strcmp(f->name, "main") != 0)
        continue;
      auto *sig = static_cast<ir_function_signature *>(f->signatures.get_head());
      const flow done = run_list(&sig->body);
      /* A discard that reaches main gives false with `error` still empty, which tells it apart
         from a failed evaluation. */
      return error.empty() && done != flow_discard;
    }
    error = "no main";
    return false;
  }

  /* The value of the variable named `name` at the end, or null. */
  ir_constant *value_named(const char *name) {
    /* The map is ordered by pointer and also holds locals and parameters, so with a repeated name
       the match does not follow declaration order. */
    for (auto &entry : values) {
      if (strcmp(entry.first->name, name) == 0)
        return entry.second;
    }
    return nullptr;
  }

  std::string error;

 private:
  /* How a statement list ended. An if hands on the result of its branch, so a break inside an if
     still reaches run_loop(). */
  enum flow { flow_next, flow_break, flow_continue, flow_return, flow_discard };

  struct variable_binder {
    std::map<ir_variable *, ir_constant *> *values;
    std::vector<std::pair<ir_variable *, ir_constant *>> saved;
  };

  static void bind_variable(ir_instruction *ir, void *data) {
    ir_dereference_variable *deref = ir->as_dereference_variable();
    if (deref == nullptr)
      return;
    auto *b = static_cast<variable_binder *>(data);
    ir_variable *var = deref->variable;
    /* The old value is saved at each occurrence, even a repeated one. A variable without an entry
       in `values` is bound to null, not left with a stale constant. */
    b->saved.emplace_back(var, var->const_value);
    auto found = b->values->find(var);
    var->const_value = found != b->values->end() ? found->second : nullptr;
  }

  ir_constant *zero(const glsl_type *type) {
    ir_constant *c = ir_constant::make_zero(ctx, type);
    if (type->is_array()) {
      /* Elements are filled in recursively because store() writes into `elements[i]` directly, and
         arrays of arrays need the same at each level. */
      c->elements = static_cast<ir_constant **>(ralloc_alloc_array_zeroed(ctx, sizeof(ir_constant *), type->length));
      for (unsigned i = 0; i < type->length; i++)
        c->elements[i] = zero(type->fields.array_element);
    }
    return c;
  }

  /* Also runs for declarations inside a body, so a local declared in a loop starts afresh on each
     pass. */
  void declare(ir_variable *var) {
    values[var] = var->const_value != nullptr ? var->const_value->clone(ctx, nullptr) : zero(var->type);
  }

  ir_constant *value_of(ir_rvalue *rv) {
    if (ir_call *call = rv->as_call(); call != nullptr && !call->callee->builtin)
      return call_function(call);
    variable_binder b{&values, {}};
    visit_with_callback(rv, bind_variable, &b);
    ir_constant *c = rv->evaluate_constant();
    /* Restoring backwards matters when a variable occurs twice. For `a + a` with no constant of
       its own and a current value of 5, `saved` holds null, then 5; undoing from the end leaves
       null, while going forwards would leave 5. */
    for (auto it = b.saved.rbegin(); it != b.saved.rend(); ++it)
      it->first->const_value = it->second;
    if (c == nullptr) {
      error = "no value";
      return nullptr;
    }
    return c->clone(ctx, nullptr);
  }

  ir_constant *call_function(ir_call *call) {
    ir_function_signature *sig = call->callee;
    exec_node *param = sig->parameters.get_head();
    std::vector<std::pair<ir_variable *, ir_constant *>> args;
    for (ir_rvalue *actual : call->arguments.items<ir_rvalue>()) {
      ir_constant *v = value_of(actual);
      if (v == nullptr)
        return nullptr;
      args.emplace_back(static_cast<ir_variable *>(param), v);
      param = param->get_next();
    }
    /* Parameters are bound only after all arguments are evaluated. In f(1, f(2)) the inner call
       writes the same parameter entries, so binding 1 early would lose it to 2. `return_value` is
       reset here for the same reason. */
    for (auto &arg : args)
      values[arg.first] = arg.second;
    return_value = nullptr;
    run_list(&sig->body);
    if (return_value == nullptr && !sig->return_type->is_void())
      error = "no return value";
    return return_value;
  }

  /* Channel `c` of value `v` written as component `k` of `target`. */
  static void put(ir_constant *target, unsigned k, const ir_constant *v, unsigned c) {
    /* No conversion takes place: both constants must have the same base type. Non-bool values are
       copied through the unsigned view, so a float keeps its bits. */
    if (target->type->base_type == GLSL_TYPE_BOOL)
      target->value.b[k] = v->value.b[c];
    else
      target->value.u[k] = v->value.u[c];
  }

  void store(ir_assignment *a, ir_constant *v) {
    ir_variable *var = a->lhs->referenced_variable();
    /* This reference stays valid while the index is evaluated below, even if that calls a function
       and adds entries, because std::map does not move its elements. */
    ir_constant *&target = values[var];
    if (target == nullptr)
      target = zero(var->type);
    ir_dereference_array *element = a->lhs->as_dereference_array();
    if (element == nullptr) {
      if (a->lhs->as_dereference_variable() == nullptr) {
        error = "unsupported left-hand side";
      } else if (var->type->is_scalar() || var->type->is_vector()) {
        /* The right-hand side is packed: mask 0x9 writes v's component 0 to x and component 1 to
           w. */
        unsigned packed = 0;
        for (unsigned ch = 0; ch < 4; ch++) {
          if (a->write_mask & (1u << ch))
            put(target, ch, v, packed++);
        }
      } else {
        target = v;
      }
      return;
    }
    ir_constant *index = value_of(element->array_index);
    if (index == nullptr || element->array->as_dereference_variable() == nullptr) {
      error = "unsupported indexed left-hand side";
      return;
    }
    const int i = index->component_as_int(0);
    const glsl_type *t = var->type;
    if (t->is_array()) {
      /* A write outside the array is dropped without setting `error`. */
      if (i < 0 || unsigned(i) >= t->length)
        return;
      ir_constant *e = target->elements[i];
      if (e->type->is_scalar() || e->type->is_vector()) {
        unsigned packed = 0;
        for (unsigned ch = 0; ch < 4; ch++) {
          if (a->write_mask & (1u << ch))
            put(e, ch, v, packed++);
        }
      } else {
        target->elements[i] = v;
      }
    } else if (t->is_matrix()) {
      unsigned packed = 0;
      for (unsigned ch = 0; ch < t->vector_elements; ch++) {
        /* Matrix components are stored column after column: in a mat3, column 2, row 1 is
           component 2 * 3 + 1 = 7. */
        if (a->write_mask & (1u << ch))
          put(target, unsigned(i) * t->vector_elements + ch, v, packed++);
      }
    } else if (i >= 0 && unsigned(i) < t->vector_elements) {
      put(target, unsigned(i), v, 0);
    }
  }

  flow run_list(exec_list *list) {
    for (ir_instruction *ir : list->items<ir_instruction>()) {
      const flow f = run(ir);
      if (f != flow_next || !error.empty())
        return f;
    }
    return flow_next;
  }

  /* A missing condition counts as true; one that cannot be evaluated counts as false and leaves
     `error` set. */
  bool holds(ir_rvalue *condition) {
    if (condition == nullptr)
      return true;
    ir_constant *c = value_of(condition);
    return c != nullptr && c->value.b[0];
  }

  flow run_loop(ir_loop *loop) {
    /* The limit includes the pass that finds the exit test true, so a loop ended by its counter
       can run its body 9999 times at most. */
    for (int iteration = 0; iteration < 10000; iteration++) {
      if (loop->counter != nullptr && loop->to != nullptr) {
        /* `comparitor` states when to leave, not when to go on: with >= and 4, the body runs while
           the counter is below 4. `from` and `increment` are not read here, so the counter has to
           be set and stepped by statements. */
        auto *reached = new (ctx) ir_expression(loop->comparitor, glsl_type::bool_type,
                                                new (ctx) ir_dereference_variable(loop->counter), loop->to);
        if (holds(reached))
          return flow_next;
      }
      const flow f = run_list(&loop->body);
      if (!error.empty())
        return flow_next;
      if (f == flow_break)
        return flow_next;
      if (f == flow_return || f == flow_discard)
        return f;
    }
    error = "the loop does not end";
    return flow_next;
  }

  flow run(ir_instruction *ir) {
    switch (ir->class_tag) {
    case ir_type_variable: declare(ir->as_variable()); return flow_next;
    case ir_type_assignment: {
      ir_assignment *a = ir->as_assignment();
      if (!holds(a->condition))
        return flow_next;
      if (ir_constant *v = value_of(a->rhs))
        store(a, v);
      return flow_next;
    }
    case ir_type_if: {
      ir_if *iff = ir->as_if();
      return run_list(holds(iff->condition) ? &iff->then_list : &iff->else_list);
    }
    case ir_type_loop: return run_loop(ir->as_loop());
    case ir_type_loop_jump:
      return static_cast<ir_loop_jump *>(ir)->mode == ir_loop_jump_break ? flow_break : flow_continue;
    case ir_type_return:
      /* Assigned after value_of() returns, so in `return g(x)` the reset made by the call to g
         comes first. */
      if (ir->as_return()->value != nullptr)
        return_value = value_of(ir->as_return()->value);
      return flow_return;
    case ir_type_discard: return holds(ir->as_discard()->condition) ? flow_discard : flow_next;
    case ir_type_call: call_function(ir->as_call()); return flow_next;
    default: error = "unsupported statement"; return flow_next;
    }
  }

  void *ctx;
  std::map<ir_variable *, ir_constant *> values;
  ir_constant *return_value = nullptr;
};

#endif

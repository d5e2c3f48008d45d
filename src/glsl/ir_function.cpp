/* Choosing among a function's overloads: exactly by parameter types, or
 * through the implicit conversions a call allows. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"

#include <assert.h>

namespace {

/* 0 when `from` is `to`, 1 when a value of `from` converts implicitly to
 * `to`, -1 when it does not. */
int conversion_distance(const glsl_type *to, const glsl_type *from) {
  if (to == from)
    return 0;

  /* Only int and uint values convert, and only to float of their shape:
   * nothing converts to an integer or bool type. */
  const bool same_shape = to->vector_elements == from->vector_elements && to->matrix_cols == from->matrix_cols;
  switch (to->base_type) {
  case GLSL_TYPE_FLOAT: return from->is_integer() && same_shape ? 1 : -1;
  case GLSL_TYPE_ARRAY_OF:
    if (from->base_type != GLSL_TYPE_ARRAY_OF || from->length != to->length)
      return -1;
    return conversion_distance(to->fields.array_element, from->fields.array_element) == 0 ? 0 : -1;
  default: return -1;
  }
}

}  // namespace

/* The summed conversion distance of binding `actuals` to the parameters
 * `params`, or -1 when they cannot be bound. (Not in the anonymous
 * namespace: its assertions name it plainly.) */
static int parameter_lists_match(const exec_list *params, const exec_list *actuals) {
  const exec_node *p = params->get_head();
  const exec_node *a = actuals->get_head();
  int total = 0;

  for (; !p->is_tail_sentinel() && !a->is_tail_sentinel(); p = p->next, a = a->next) {
    const auto *param = static_cast<const ir_variable *>(p);
    const auto *actual = static_cast<const ir_instruction *>(a);
    int score;

    switch (param->mode) {
    case ir_var_in: score = conversion_distance(param->type, actual->type); break;
    case ir_var_out: score = conversion_distance(actual->type, param->type); break;
    case ir_var_inout:
      /* Written back as well as read: only the very type will do. */
      score = conversion_distance(actual->type, param->type) == 0 ? 0 : -1;
      break;
    case ir_var_auto:
    case ir_var_uniform:
    case ir_var_temporary:
      /* Parameters are in, out or inout; anything else is a compiler bug. */
      assert(0);
      return -1;
    default: assert(false); return -1;
    }
    if (score < 0)
      return -1;
    total += score;
  }

  if (!p->is_tail_sentinel() || !a->is_tail_sentinel())
    return -1;
  return total;
}

ir_function_signature *ir_function::exact_signature(exec_list *params) {
  for (ir_function_signature *sig : signatures.items<ir_function_signature>()) {
    exec_node *p = sig->parameters.get_head();
    exec_node *a = params->get_head();
    for (; !p->is_tail_sentinel() && !a->is_tail_sentinel(); p = p->next, a = a->next) {
      if (static_cast<ir_instruction *>(p)->type != static_cast<ir_instruction *>(a)->type)
        break;
    }
    if (p->is_tail_sentinel() && a->is_tail_sentinel())
      return sig;
  }
  return nullptr;
}

ir_function_signature *ir_function::best_signature(exec_list *actuals) {
  ir_function_signature *best = nullptr;
  int best_score = -1;
  bool ambiguous = false;

  /* The fewest conversions win; an exact signature wins at once. Two
   * candidates that need equally many conversions are ambiguous unless a
   * better one follows. */
  for (ir_function_signature *sig : signatures.items<ir_function_signature>()) {
    const int score = parameter_lists_match(&sig->parameters, actuals);
    if (score == 0)
      return sig;
    if (score < 0)
      continue;
    if (best == nullptr || score < best_score) {
      best = sig;
      best_score = score;
      ambiguous = false;
    } else if (score == best_score) {
      ambiguous = true;
    }
  }
  return ambiguous ? nullptr : best;
}

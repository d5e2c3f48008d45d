/* Calls of user and built-in functions, and constructors of scalars,
 * vectors, matrices, arrays and structures. */
#include "glsl/ast_to_hir.h"

#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "util/ralloc.h"
#include "main/shaderobj.h"

#include <algorithm>
#include <assert.h>
#include <string.h>
#include <vector>

// Converts call expressions to IR, appending instructions to the caller's list and returning the
// value of the expression. Arguments are converted first, in source order. A function call then
// looks for a signature, first in the shader's symbol table and then in the linked built-ins, fits
// the arguments to the parameters and emits the call. A constructor is sent by its resolved type
// to the array, record or numeric path; it folds to one constant when all its arguments are
// constant, and otherwise fills a temporary piece by piece. Errors are reported through this
// macro, which needs a `state` in scope, and yield an error call as the value.
#define error(locp, ...) _vorn_glsl_report_error(locp, state, __VA_ARGS__)

namespace {

ir_dereference_variable *deref(void *ctx, ir_variable *var) { return new (ctx) ir_dereference_variable(var); }

// The declaration enters the list at once, so call this before pushing any instruction that uses
// the variable.
ir_variable *temporary(void *ctx, exec_list *instructions, const glsl_type *type, const char *name) {
  ir_variable *var = new (ctx) ir_variable(type, name, ir_var_temporary);
  instructions->push_tail(var);
  return var;
}

/* Converts every argument, each replaced by its constant value when it has
 * one; returns the count. */
/* `ends`, when given, receives per argument the last instruction its
 * evaluation left in the list (the list's head when none). */
unsigned hir_actual_parameters(exec_list *instructions, exec_list *actuals, exec_list *arguments,
                               _vorn_glsl_parse_state *state, std::vector<exec_node *> *ends = nullptr) {
  unsigned count = 0;
  for (ast_expression *arg : ast_nodes<ast_expression>(*arguments)) {
    ir_rvalue *value = operand_value(arg->hir(instructions, state), arg, state);
    // Folding here lets signature matching and the constructors test for constants with a plain
    // as_constant().
    if (ir_constant *c = value->evaluate_constant())
      value = c;
    actuals->push_tail(value);
    // Taken after this argument and before the next one adds its instructions, so that code
    // inserted at this point still runs before later arguments are evaluated.
    if (ends != nullptr)
      ends->push_back(instructions->get_tail());
    count++;
  }
  return count;
}

/* The element an out or inout argument names is fixed when the argument is
 * evaluated: each index that is not a constant is read into a temporary
 * there, after `after`, so that the callee changing what the index reads
 * does not move the write-back. */
void fix_argument_indices(ir_rvalue *lvalue, exec_node *after, _vorn_glsl_parse_state *state) {
  // Walks from the outermost access down to the variable. For a[i].b[j].xy it passes the swizzle,
  // captures j, passes the record, captures i, and stops at a. Constant indices cannot change and
  // are left alone.
  for (ir_rvalue *node = lvalue; node != nullptr;) {
    if (ir_dereference_array *element = node->as_dereference_array()) {
      if (element->array_index->as_constant() == nullptr) {
        ir_variable *index = new (state) ir_variable(element->array_index->type, "index_tmp", ir_var_temporary);
        ir_assignment *capture = new (state) ir_assignment(deref(state, index), element->array_index, nullptr);
        // The declaration must come before the assignment that fills it. Moving `after` on to the
        // assignment places the next captured index behind this pair.
        after->insert_after(index);
        index->insert_after(capture);
        after = capture;
        element->array_index = deref(state, index);
      }
      node = element->array;
    } else if (node->class_tag == ir_type_dereference_record) {
      node = static_cast<ir_dereference_record *>(node)->record;
    } else if (ir_swizzle *swizzle = node->as_swizzle()) {
      node = swizzle->value;
    } else {
      node = nullptr;
    }
  }
}

/* "ret name(type, type)"; a root allocation the caller releases. */
char *prototype_text(const glsl_type *return_type, const char *name, exec_list *params) {
  // Without a return type the text describes a call rather than a declaration, as in "f(int,
  // vec2)". The list may hold a signature's parameters or a call's actual values, since only the
  // type of each entry is read.
  char *text =
      return_type ? ralloc_format(nullptr, "%s %s(", return_type->name, name) : ralloc_format(nullptr, "%s(", name);
  const char *separator = "";
  for (ir_instruction *p : params->items<ir_instruction>()) {
    ralloc_format_append(&text, "%s%s", separator, p->type->name);
    separator = ", ";
  }
  ralloc_append(&text, ")");
  return text;
}

/* The value converted to the base type of `desired` with one operation;
 * int and uint have none between them. */
ir_rvalue *convert_component(ir_rvalue *value, const glsl_type *desired) {
  // `desired` becomes the type of the result as it stands, so it must have the same shape as
  // `value`; with_shape_of builds such a type.
  const glsl_type_base from = value->type->base_type;
  const glsl_type_base to = desired->base_type;
  // An int value asked to become uint, or the reverse, comes back with its old type. Callers must
  // not assume that the result has exactly the desired type.
  if (value->type->is_error() || from == to || (value->type->is_integer() && desired->is_integer()))
    return value;

  int op = -1;
  switch (to) {
  case GLSL_TYPE_FLOAT:
    op = from == GLSL_TYPE_INT    ? ir_unop_i2f
         : from == GLSL_TYPE_UINT ? ir_unop_u2f
         : from == GLSL_TYPE_BOOL ? ir_unop_b2f
                                  : -1;
    break;
  case GLSL_TYPE_INT:
  // Both integer targets share the operations that produce int. For a non-constant value, the
  // numeric constructor turns uint targets away through ir_converts before it gets here.
  case GLSL_TYPE_UINT: op = from == GLSL_TYPE_FLOAT ? ir_unop_f2i : from == GLSL_TYPE_BOOL ? ir_unop_b2i : -1; break;
  case GLSL_TYPE_BOOL:
    op = from == GLSL_TYPE_INT || from == GLSL_TYPE_UINT ? ir_unop_i2b : from == GLSL_TYPE_FLOAT ? ir_unop_f2b : -1;
    break;
  default: break;
  }
  // Without a fitting operation the value is returned as it was, and it is left to the caller to
  // notice the type mismatch.
  if (op < 0)
    return value;
  // Allocating beside the value gives the new expression the same lifetime, without passing a
  // context in.
  auto *expr = new (ralloc_parent(value)) ir_expression(op, desired, value, nullptr);
  ir_constant *c = expr->evaluate_constant();
  return c ? static_cast<ir_rvalue *>(c) : expr;
}

/* Whether the IR has an operation from one base type to the other: none
 * leads to uint or between int and uint, and none leaves uint but "u2f".
 * Constants cross anyway, folded at compile time. */
bool ir_converts(glsl_type_base from, glsl_type_base to) {
  if (from == to)
    return true;
  if (from == GLSL_TYPE_UINT)
    return to == GLSL_TYPE_FLOAT;
  return to != GLSL_TYPE_UINT;
}

/* The type of `base` with the shape of `value`. */
const glsl_type *with_shape_of(glsl_type_base base, const ir_rvalue *value) {
  // For a bvec3 value and a float base this gives vec3, and for an int scalar it gives float.
  return glsl_type::by_shape(base, value->type->vector_elements, value->type->matrix_cols);
}

// Exactly one entry means that the head is directly followed by the tail sentinel. The comparison
// with GLSL_TYPE_BOOL relies on the numeric and boolean base types coming first in the enum.
bool single_scalar_parameter(exec_list *params) {
  if (params->is_empty() || params->get_head()->next != &params->tail_sentinel)
    return false;
  const glsl_type *t = static_cast<ir_rvalue *>(params->get_head())->type;
  return t->base_type <= GLSL_TYPE_BOOL && t->is_scalar();
}

// The list must not be empty, or the cast would be applied to the sentinel.
ir_rvalue *first_param(exec_list *params) { return static_cast<ir_rvalue *>(params->get_head()); }

// An empty list counts as constant. The array and numeric constructors therefore reject a call
// without arguments before they ask.
bool all_constant(exec_list *params) {
  for (ir_rvalue *p : params->items<ir_rvalue>()) {
    if (p->as_constant() == nullptr)
      return false;
  }
  return true;
}

// `first` is shared by the calls for one message, so the heading appears once and later
// candidates, from whichever source, are indented below it. A null function adds nothing.
void emit_candidates(ir_function *f, bool *first, const YYLTYPE &loc, _vorn_glsl_parse_state *state) {
  if (f == nullptr)
    return;
  for (ir_function_signature *sig : f->signatures.items<ir_function_signature>()) {
    char *text = prototype_text(sig->return_type, f->name, &sig->parameters);
    error(&loc, "%s%s\n", *first ? "candidates are: " : "                ", text);
    ralloc_release(text);
    *first = false;
  }
}

ir_function *profile_function(_vorn_glsl_parse_state *state, unsigned i, const char *name) {
  gl_shader *profile = state->linked_builtins[i];
  if (profile == nullptr || profile->symbols == nullptr)
    return nullptr;
  return profile->symbols->find_function(name);
}

ir_rvalue *match_function_by_name(exec_list *instructions, const char *name, const YYLTYPE &loc, exec_list *actuals,
                                  const std::vector<exec_node *> &ends, _vorn_glsl_parse_state *state) {
  // A signature found here wins outright, and the built-ins are consulted only when there is none.
  ir_function *f = state->symtab->find_function(name);
  ir_function_signature *sig = f ? f->best_signature(actuals) : nullptr;

  bool search_builtins = sig == nullptr;
  // Outside ES, one user-written signature hides every built-in overload of the name, even when it
  // does not fit the arguments. A function holding only prototypes copied from built-ins does not
  // hide them.
  if (search_builtins && !state->is_es && f != nullptr && f->has_non_builtin_signature())
    search_builtins = false; /* user functions hide the built-ins */
  // A type of the same name also hides the built-ins, and so does a variable except in version
  // 1.10, where functions and variables have separate name spaces.
  if (search_builtins && (state->symtab->find_type(name) != nullptr ||
                          (state->glsl_version != 110 && state->symtab->find_variable(name) != nullptr)))
    search_builtins = false;
  for (unsigned i = 0; search_builtins && i < state->linked_builtin_count; i++) {
    ir_function *builtin = profile_function(state, i, name);
    ir_function_signature *match = builtin ? builtin->best_signature(actuals) : nullptr;
    if (match == nullptr)
      continue;
    // The first built-in used under a name needs a function to hold its prototype. It is
    // registered globally and emitted ahead of the function being converted, because the call may
    // sit deep inside a body.
    if (f == nullptr) {
      f = new (state) ir_function(name);
      state->symtab->add_global_function(f);
      emit_before_current_function(state, instructions, f);
    }
    // The copied prototype lets a later call find this overload through the symbol table. The
    // present call keeps referring to the built-in's own signature.
    ir_function_signature *copy = match->clone_prototype(f, nullptr);
    copy->function = f;
    f->signatures.push_tail(copy);
    sig = match;
    break;
  }

  // The message shows the argument types as a prototype, then lists the shader's own signatures
  // followed by those of each built-in profile.
  if (sig == nullptr) {
    char *text = prototype_text(nullptr, name, actuals);
    error(&loc, "no matching function for call to `%s'", text);
    ralloc_release(text);
    bool first = true;
    emit_candidates(state->symtab->find_function(name), &first, loc, state);
    for (unsigned i = 0; i < state->linked_builtin_count; i++)
      emit_candidates(profile_function(state, i, name), &first, loc, state);
    return ir_call::make_error_call(state);
  }

  exec_list write_backs;
  exec_node *a = actuals->get_head();
  size_t argument = 0;
  for (ir_variable *param : sig->parameters.items<ir_variable>()) {
    if (a->is_tail_sentinel())
      break;
    // The next link is read before anything else because replace_with below can take this argument
    // out of the list.
    auto *actual = static_cast<ir_rvalue *>(a);
    a = a->next;
    const bool writes = param->mode == ir_var_out || param->mode == ir_var_inout;
    const bool assignable = actual->is_assignable();
    if (writes && !assignable)
      error(&loc, "`%s' parameter is not lvalue", param->mode == ir_var_out ? "out" : "inout");
    // Must happen before the argument is used in a write-back, so that the element written after
    // the call is the one chosen when the argument was evaluated.
    if (writes && assignable && argument < ends.size())
      fix_argument_indices(actual, ends[argument], state);
    argument++;
    // Samplers, structures and other non-numeric types have no conversion and pass through
    // unchanged.
    if (param->type->base_type > GLSL_TYPE_BOOL)
      continue;
    // With an `out int` parameter and a float argument, the call receives an int temporary, and an
    // i2f of that temporary is assigned to the argument afterwards. The original argument leaves
    // the actuals and becomes the left side of that assignment.
    if (writes && assignable && actual->type != param->type) {
      /* The callee writes a value of its own type; convert it back into
          * the argument after the call instead of dropping it. */
      ir_variable *out = temporary(state, instructions, param->type, "out_arg_tmp");
      actual->replace_with(deref(state, out));
      write_backs.push_tail(new (state)
                                ir_assignment(actual, convert_component(deref(state, out), actual->type), nullptr));
      continue;
    }
    ir_rvalue *converted = convert_component(actual, param->type);
    if (converted != actual)
      actual->replace_with(converted);
  }

  auto *call = new (state) ir_call(sig, actuals);
  ir_rvalue *result = nullptr;
  // A void call is an instruction of its own and produces no value, so the result stays null.
  if (sig->return_type->is_void()) {
    instructions->push_tail(call);
  } else {
    char *tmp_name = ralloc_format(state, "%s_retval", name);
    ir_variable *tmp = temporary(state, instructions, sig->return_type, tmp_name);
    // Storing the result fixes the point at which the call runs. The surrounding expression then
    // reads only the temporary.
    instructions->push_tail(new (state) ir_assignment(deref(state, tmp), call, nullptr));
    // From version 1.20 on, a call may be a constant expression. Recording its value on the
    // temporary lets later evaluation of the dereference see it; a call that cannot be folded
    // leaves it null.
    if (state->glsl_version >= 120)
      tmp->const_value = call->evaluate_constant();
    result = deref(state, tmp);
  }
  // Write-backs read what the callee stored in the temporaries, so they must follow the call.
  instructions->append_list(&write_backs);
  return result;
}

/* ---- constructors ---- */

ir_rvalue *process_array_constructor(exec_list *instructions, const glsl_type *type, const YYLTYPE &loc,
                                     exec_list *arguments, _vorn_glsl_parse_state *state) {
  if (state->glsl_version <= 110) {
    error(&loc, "array constructors forbidden in GLSL 1.10");
    return ir_call::make_error_call(state);
  }
  exec_list actuals;
  const unsigned count = hir_actual_parameters(instructions, &actuals, arguments, state);
  // A length of 0 marks an unsized type. float[](a, b) is accepted with any count from one up,
  // while float[3](a, b) is rejected because it needs exactly three.
  if (count == 0 || (type->length != 0 && type->length != count)) {
    const bool unsized = type->length == 0;
    error(&loc, "array constructor must have %s %u parameter%s", unsized ? "at least" : "exactly",
          unsized ? 1u : type->length, !unsized && type->length > 1 ? "s" : "");
    return ir_call::make_error_call(state);
  }
  const glsl_type *element = type->fields.array_element;
  // The count completes an unsized type: float[](a, b, c) becomes float[3].
  if (type->length == 0)
    type = glsl_type::array_of(element, count);

  for (ir_rvalue *actual : actuals.items<ir_rvalue>()) {
    ir_rvalue *value = actual;
    // Only float elements accept other numeric or boolean values. For every other element type the
    // argument's type must match exactly.
    if (element->base_type == GLSL_TYPE_FLOAT && value->type->base_type <= GLSL_TYPE_BOOL)
      value = convert_component(value, with_shape_of(GLSL_TYPE_FLOAT, value));
    // The loop goes on after a mismatch, so each wrong element gets its own message.
    if (value->type != element)
      error(&loc, "type error in array constructor: expected: %s, found %s", element->name, value->type->name);
    if (ir_constant *c = value->evaluate_constant())
      value = c;
    if (value != actual)
      actual->replace_with(value);
  }

  if (all_constant(&actuals))
    return new (state) ir_constant(type, &actuals);

  ir_variable *tmp = temporary(state, instructions, type, "array_ctor");
  int i = 0;
  for (ir_rvalue *actual : actuals.items<ir_rvalue>()) {
    // Each value is unlinked from the argument list before it becomes the right side of an
    // assignment.
    actual->remove();
    auto *lhs = new (state) ir_dereference_array(tmp, new (state) ir_constant(i++));
    instructions->push_tail(new (state) ir_assignment(lhs, actual, nullptr));
  }
  return deref(state, tmp);
}

ir_rvalue *emit_inline_record_constructor(const glsl_type *type, exec_list *instructions, exec_list *params,
                                          void *ctx) {
  // Members are filled in declaration order. The caller has already checked that there are as many
  // values as members and that each was coerced to its member's type.
  ir_variable *tmp = temporary(ctx, instructions, type, "record_ctor");
  unsigned i = 0;
  for (ir_rvalue *p : params->items<ir_rvalue>()) {
    p->remove();
    auto *lhs = new (ctx) ir_dereference_record(deref(ctx, tmp), type->fields.members[i++].name);
    instructions->push_tail(new (ctx) ir_assignment(lhs, p, nullptr));
  }
  return deref(ctx, tmp);
}

ir_rvalue *process_record_constructor(exec_list *instructions, const glsl_type *type, const YYLTYPE &loc,
                                      exec_list *arguments, _vorn_glsl_parse_state *state) {
  exec_list actuals;
  hir_actual_parameters(instructions, &actuals, arguments, state);
  exec_node *node = actuals.get_head();
  for (unsigned i = 0; i < type->length; i++) {
    const glsl_record_field &field = type->fields.members[i];
    if (node->is_tail_sentinel()) {
      error(&loc, "insufficient parameters to constructor for `%s'", type->name);
      return ir_call::make_error_call(state);
    }
    auto *actual = static_cast<ir_rvalue *>(node);
    ir_rvalue *value = actual;
    if (!coerce_operand(field.type, &value, state)) {
      error(&loc, "parameter type mismatch in constructor for `%s.%s' (%s vs %s)", type->name, field.name,
            actual->type->name, field.type->name);
      return ir_call::make_error_call(state);
    }
    if (value != actual)
      actual->replace_with(value);
    // Continues from `value`, not `actual`: after a replacement the old node is out of the list
    // and `value` stands in its place.
    node = value->next;
  }
  // Every member has its value by now, so a node left over is a surplus argument.
  if (!node->is_tail_sentinel()) {
    error(&loc, "too many parameters in constructor for `%s'", type->name);
    return ir_call::make_error_call(state);
  }
  if (all_constant(&actuals))
    return new (state) ir_constant(type, &actuals);
  return emit_inline_record_constructor(type, instructions, &actuals, state);
}

// A write mask for the first `count` components: 3 gives binary 111, and 0 gives an empty mask.
unsigned low_mask(unsigned count) { return (1u << count) - 1; }

ir_rvalue *emit_inline_vector_constructor(const glsl_type *type, exec_list *instructions, exec_list *params,
                                          void *ctx) {
  const unsigned n = type->vector_elements;
  ir_variable *tmp = temporary(ctx, instructions, type, "vec_ctor");

  // A lone scalar is repeated into every component: vec3(s) becomes a swizzle that reads component
  // 0 three times, written with mask 7. The caller has already converted the scalar to the
  // vector's base type.
  if (single_scalar_parameter(params)) {
    ir_rvalue *scalar = first_param(params);
    scalar->remove();
    auto *rhs = new (ctx) ir_swizzle(scalar, 0, 0, 0, 0, n);
    assert(rhs->type == type);
    instructions->push_tail(new (ctx) ir_assignment(deref(ctx, tmp), rhs, nullptr, low_mask(n)));
    return deref(ctx, tmp);
  }

  /* The constant components first, in one assignment. */
  ir_constant_data data = {};
  unsigned const_mask = 0;
  unsigned const_count = 0;
  unsigned base = 0;
  for (ir_rvalue *p : params->items<ir_rvalue>()) {
    // Cuts an argument off at the end of the vector. A mat3 given to vec2 arrives as three
    // columns, of which the first supplies two components and the others none. The test of base
    // keeps the unsigned subtraction from wrapping.
    const unsigned comps = base < n ? std::min(p->type->components(), n - base) : 0;
    if (ir_constant *c = p->as_constant()) {
      for (unsigned i = 0; i < comps; i++, const_count++) {
        switch (c->type->base_type) {
        case GLSL_TYPE_UINT: data.u[const_count] = c->component_as_uint(i); break;
        case GLSL_TYPE_INT: data.i[const_count] = c->component_as_int(i); break;
        case GLSL_TYPE_FLOAT: data.f[const_count] = c->component_as_float(i); break;
        default: data.b[const_count] = c->component_as_bool(i); break;
        }
      }
      // The values are packed without gaps while the mask records where they go. For vec4(1.0, x,
      // 2.0, y) the data is {1.0, 2.0} and the mask is binary 0101, meaning components 0 and 2.
      const_mask |= low_mask(comps) << base;
    }
    base += comps;
  }
  if (const_mask != 0) {
    const glsl_type *ct = glsl_type::by_shape(type->base_type, const_count, 1);
    instructions->push_tail(new (ctx)
                                ir_assignment(deref(ctx, tmp), new (ctx) ir_constant(ct, &data), nullptr, const_mask));
  }

  // The second pass counts constants too, so that each remaining argument lands at its own
  // position. In vec4(1.0, x, 2.0, y), x is written with mask 2 and y with mask 8.
  base = 0;
  for (ir_rvalue *p : params->items<ir_rvalue>()) {
    const unsigned comps = base < n ? std::min(p->type->components(), n - base) : 0;
    if (p->as_constant() == nullptr && comps > 0) {
      p->remove();
      auto *rhs = new (ctx) ir_swizzle(p, 0, 1, 2, 3, comps);
      instructions->push_tail(new (ctx) ir_assignment(deref(ctx, tmp), rhs, nullptr, low_mask(comps) << base));
    }
    base += comps;
  }
  return deref(ctx, tmp);
}

ir_dereference_array *matrix_column(void *ctx, ir_variable *var, unsigned column) {
  return new (ctx) ir_dereference_array(var, new (ctx) ir_constant(column));
}

/* `count` components of `src` from `src_base` on, into rows `row_base`...
 * of one column of `var`. */
ir_assignment *assign_to_matrix_column(ir_variable *var, unsigned column, unsigned row_base, ir_rvalue *src,
                                       unsigned src_base, unsigned count, void *ctx) {
  ir_dereference_array *column_ref = matrix_column(ctx, var, column);
  assert(column_ref->type->vector_elements >= row_base + count);
  assert(src->type->vector_elements >= src_base + count);
  // A source used only in part is narrowed to the components wanted. Two components starting at
  // source 1 become a swizzle of 1 and 2, and with row_base 1 the mask is 3 << 1 = 6. When the
  // whole source is used, the assertion above implies that src_base is 0.
  if (count < src->type->vector_elements) {
    unsigned components[4] = {};
    for (unsigned i = 0; i < count; i++)
      components[i] = src_base + i;
    src = new (ctx) ir_swizzle(src, components, count);
  }
  return new (ctx) ir_assignment(column_ref, src, nullptr, low_mask(count) << row_base);
}

ir_rvalue *emit_inline_matrix_constructor(const glsl_type *type, exec_list *instructions, exec_list *params,
                                          void *ctx) {
  assert(!params->is_empty());
  const unsigned cols = type->matrix_cols;
  const unsigned rows = type->vector_elements;
  ir_variable *tmp = temporary(ctx, instructions, type, "mat_ctor");
  ir_rvalue *first = first_param(params);

  if (single_scalar_parameter(params)) {
    /* x holds the scalar, y a zero: every column is a swizzle of the two. */
    first->remove();
    ir_variable *vec = temporary(ctx, instructions, glsl_type::vec4_type, "mat_ctor_vec");
    instructions->push_tail(
        new (ctx) ir_assignment(deref(ctx, vec), ir_constant::make_zero(ctx, glsl_type::vec4_type), nullptr));
    // Mask 1 overwrites only x and leaves the zeros in the other components.
    instructions->push_tail(new (ctx) ir_assignment(deref(ctx, vec), first, nullptr, 1));
    for (unsigned c = 0; c < cols; c++) {
      // For a mat3, column 1 selects y, x, y and so reads (0, s, 0). A column beyond the last row,
      // such as column 3 of a mat4x3, has no diagonal element and stays all zero.
      unsigned components[4] = {1, 1, 1, 1};
      if (c < rows)
        components[c] = 0;
      instructions->push_tail(new (ctx) ir_assignment(
          matrix_column(ctx, tmp, c), new (ctx) ir_swizzle(deref(ctx, vec), components, rows), nullptr));
    }
    return deref(ctx, tmp);
  }

  if (first->type->is_matrix()) {
    const unsigned src_cols = first->type->matrix_cols;
    const unsigned src_rows = first->type->vector_elements;
    if (src_cols < cols || src_rows < rows) {
      const glsl_type *column_type = glsl_type::column_vector_type(type);
      // Identity columns are laid down where the source will not cover the result. If the source
      // has too few rows, every column needs them, as in mat4(mat2). If it lacks only columns, the
      // earlier ones are overwritten whole, so filling starts at src_cols: mat3(mat2x3) sets only
      // column 2, to (0, 0, 1).
      for (unsigned c = src_rows < rows ? 0 : src_cols; c < cols; c++) {
        ir_constant_data data = {};
        if (c < rows)
          data.f[c] = 1.0f;
        instructions->push_tail(
            new (ctx) ir_assignment(matrix_column(ctx, tmp, c), new (ctx) ir_constant(column_type, &data), nullptr));
      }
    }
    first->remove();
    // The source is read once per column, so it is evaluated into a temporary first.
    ir_variable *src = temporary(ctx, instructions, first->type, "mat_ctor_mat");
    instructions->push_tail(new (ctx) ir_assignment(deref(ctx, src), first, nullptr));
    const unsigned common_rows = std::min(rows, src_rows);
    for (unsigned c = 0; c < std::min(cols, src_cols); c++) {
      ir_rvalue *rhs = matrix_column(ctx, src, c);
      // Only rows present on both sides are copied. For mat4(mat2) each of the two columns writes
      // its first two rows with mask 3, which keeps the identity values below them.
      if (src_rows != rows)
        rhs = new (ctx) ir_swizzle(rhs, 0, 1, 2, 3, common_rows);
      instructions->push_tail(new (ctx) ir_assignment(matrix_column(ctx, tmp, c), rhs, nullptr, low_mask(common_rows)));
    }
    return deref(ctx, tmp);
  }

  // The next free element, advancing down each column and then to the next one. For mat2(a, v)
  // with a vec3 v, a fills row 0 of column 0, v's first component fills row 1, and its other two
  // fill column 1.
  unsigned col = 0;
  unsigned row = 0;
  for (ir_rvalue *p : params->items<ir_rvalue>()) {
    p->remove();
    ir_variable *vec = temporary(ctx, instructions, p->type, "mat_ctor_vec");
    // An argument can be split over several columns, so it is stored once and its parts are read
    // from the temporary.
    instructions->push_tail(new (ctx) ir_assignment(deref(ctx, vec), p, nullptr));
    const unsigned comps = p->type->components();
    // Stops when the matrix is full, since the last argument may have components left over.
    for (unsigned used = 0; used < comps && col < cols;) {
      const unsigned count = std::min(comps - used, rows - row);
      instructions->push_tail(assign_to_matrix_column(tmp, col, row, deref(ctx, vec), used, count, ctx));
      used += count;
      row += count;
      if (row == rows) {
        row = 0;
        col++;
      }
    }
  }
  return deref(ctx, tmp);
}

/* One component of a value, as a scalar. */
ir_rvalue *dereference_component(void *ctx, ir_rvalue *value, unsigned component) {
  // A constant yields another constant, which keeps the result foldable. A value that is already
  // scalar is returned itself.
  if (ir_constant *c = value->as_constant())
    return new (ctx) ir_constant(c, component);
  if (value->type->is_scalar())
    return value;
  return new (ctx) ir_swizzle(value, component, 0, 0, 0, 1);
}

ir_rvalue *process_numeric_constructor(exec_list *instructions, const glsl_type *type, const YYLTYPE &loc,
                                       exec_list *arguments, _vorn_glsl_parse_state *state) {
  const unsigned count = type->components();
  unsigned used = 0;
  unsigned matrix_params = 0;
  unsigned other_params = 0;
  exec_list params;
  for (ast_expression *arg : ast_nodes<ast_expression>(*arguments)) {
    ir_rvalue *value = operand_value(arg->hir(instructions, state), arg, state);
    // Tested before the argument is counted, so the last one used may overrun: vec2(v3) is
    // accepted, but in vec2(v2, f) the vector is already complete when f arrives.
    if (used >= count) {
      error(&loc, "too many parameters to `%s' constructor", type->name);
      return ir_call::make_error_call(state);
    }
    if (value->type->base_type > GLSL_TYPE_BOOL) {
      error(&loc, "cannot construct `%s' from a non-numeric data type", type->name);
      return ir_call::make_error_call(state);
    }
    if (value->type->is_matrix())
      matrix_params++;
    else
      other_params++;
    params.push_tail(value);
    used += value->type->components();
  }

  if (matrix_params > 0 && type->is_matrix()) {
    if (state->glsl_version == 110) {
      error(&loc, "cannot construct `%s' from a matrix in GLSL 1.10", type->name);
      return ir_call::make_error_call(state);
    }
    // From here on, a matrix argument to a matrix constructor is known to be the only argument,
    // which emit_inline_matrix_constructor relies on.
    if (matrix_params + other_params > 1) {
      error(&loc, "for matrix `%s' constructor, matrix must be only parameter", type->name);
      return ir_call::make_error_call(state);
    }
  }
  // One component alone is allowed, to be spread over a vector or a matrix diagonal. Matrix
  // arguments are exempt: the smallest has four components, enough for any vector, and a matrix
  // result takes its remaining elements from the identity. An empty argument list fails here.
  if (used != 1 && used < count && matrix_params == 0) {
    error(&loc, "too few components to construct `%s'", type->name);
    return ir_call::make_error_call(state);
  }

  /* Scalars and vectors read matrices column by column. */
  if (!type->is_matrix()) {
    for (ir_rvalue *p : params.items<ir_rvalue>()) {
      if (!p->type->is_matrix())
        continue;
      ir_variable *m = temporary(state, instructions, p->type, "matrix_tmp");
      // Carrying the constant value over to the temporary lets the column dereferences below be
      // folded like other constants.
      m->const_value = p->evaluate_constant();
      // The columns are inserted in order before the matrix, which is then removed, so they take
      // its exact place among the arguments.
      for (unsigned c = 0; c < p->type->matrix_cols; c++)
        p->insert_before(new (state) ir_dereference_array(m, new (state) ir_constant(int(c))));
      p->remove();
      instructions->push_tail(new (state) ir_assignment(deref(state, m), p, nullptr));
    }
  }

  for (ir_rvalue *p : params.items<ir_rvalue>()) {
    // A non-constant float cannot become uint because the IR has no such operation, but uint(3.0)
    // passes since it is folded below.
    if (!ir_converts(p->type->base_type, type->base_type) && p->evaluate_constant() == nullptr) {
      error(&loc, "cannot construct `%s' from a non-constant value of type %s", type->name, p->type->name);
      return ir_call::make_error_call(state);
    }
    // Only the base type changes here; each argument keeps its own shape, and the emitters below
    // distribute the components.
    ir_rvalue *value = convert_component(p, with_shape_of(type->base_type, p));
    if (ir_constant *c = value->evaluate_constant())
      value = c;
    if (value != p)
      p->replace_with(value);
  }

  if (all_constant(&params))
    return new (state) ir_constant(type, &params);

  // A scalar constructor takes the first component of its argument, so float(v) reads v.x and
  // ignores the rest.
  if (type->is_scalar()) {
    ir_rvalue *first = first_param(&params);
    first->remove();
    return dereference_component(state, first, 0);
  }
  if (type->is_vector())
    return emit_inline_vector_constructor(type, instructions, &params, state);
  return emit_inline_matrix_constructor(type, instructions, &params, state);
}

}  // namespace

ir_rvalue *ast_function_expression::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  // Checked before any argument is converted, because that conversion recurses through the tree
  // and would use stack for each level.
  if (depth > MAX_AST_EXPRESSION_DEPTH) {
    YYLTYPE loc = get_location();
    error(&loc, "expression nested deeper than %u levels", MAX_AST_EXPRESSION_DEPTH);
    return ir_call::make_error_call(state);
  }
  // For a function the callee is an expression whose identifier names it, and messages point at
  // that name rather than at the whole call.
  if (!is_ctor) {
    auto *id = static_cast<ast_expression *>(callee());
    YYLTYPE loc = id->get_location();
    exec_list actuals;
    std::vector<exec_node *> ends;
    hir_actual_parameters(instructions, &actuals, &expr_list, state, &ends);
    return match_function_by_name(instructions, id->primary.ident, loc, &actuals, ends, state);
  }

  ast_type_specifier *spec = constructor_type();
  YYLTYPE loc = spec->get_location();
  const char *name;
  const glsl_type *type = spec->resolve_type(&name, state);
  if (type == nullptr) {
    // `name` is set even though no type was found, so it can be printed here.
    error(&loc, "unknown type `%s' (structure name may be shadowed by a variable with the same name)", name);
    return ir_call::make_error_call(state);
  }
  if (type->is_sampler()) {
    error(&loc, "cannot construct sampler type `%s'", type->name);
    return ir_call::make_error_call(state);
  }
  if (type->is_void() || type->is_error())
    return ir_call::make_error_call(state);
  if (type->is_array())
    return process_array_constructor(instructions, type, loc, &expr_list, state);
  if (type->is_record())
    return process_record_constructor(instructions, type, loc, &expr_list, state);
  // With samplers, arrays and records handled above, what remains is a scalar, vector or matrix
  // type.
  return process_numeric_constructor(instructions, type, loc, &expr_list, state);
}

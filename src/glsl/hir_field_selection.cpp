/* The "." operator: swizzles and write masks of vectors, structure fields
 * and the length() method of arrays. */
#include "glsl/ast_to_hir.h"

#include "glsl/glsl_types.h"

#include <string.h>

// Relies on a variable named state being in scope where it is used.
#define error(locp, ...) _vorn_glsl_report_error(locp, state, __VA_ARGS__)

// A second operand marks a method call; otherwise the operand's type decides between swizzle and
// structure field. Each failure reports an error and yields a value of error type, so the caller
// always gets an rvalue.
ir_rvalue *_vorn_ast_field_selection_to_hir(const ast_expression *expr, exec_list *instructions,
                                            _vorn_glsl_parse_state *state) {
  YYLTYPE loc = expr->get_location();
  ir_rvalue *op = operand_value(expr->operand[0]->hir(instructions, state), expr->operand[0], state);
  // No message here, so one bad operand does not cause a chain of errors.
  if (op->type->is_error())
    return ir_call::make_error_call(state);

  if (const ast_expression *call = expr->operand[1]) {
    const auto *method = static_cast<const ast_function_expression *>(call);
    const char *name = static_cast<ast_expression *>(method->callee())->primary.ident;
    if (state->glsl_version < 120)
      error(&loc, "Methods not supported in GLSL 1.10.");
    if (!op->type->is_array() || strcmp(name, "length") != 0) {
      error(&loc, "Unknown method: `%s'.", name);
      return ir_call::make_error_call(state);
    }
    if (!method->expr_list.is_empty())
      error(&loc, "length method takes no arguments.");
    // Length 0 means unsized. After the message the constant 0 is still returned, so checking goes
    // on.
    if (op->type->length == 0)
      error(&loc, "length called on unsized array.");
    return new (state) ir_constant(int(op->type->length));
  }

  const char *field = expr->primary.ident;
  if (op->type->is_vector()) {
    ir_swizzle *swizzle = ir_swizzle::from_mask_string(op, field, op->type->vector_elements);
    if (swizzle != nullptr) {
      /* A swizzle of a swizzle is one swizzle of the inner value: a long
       * chain of them must not become as deep an expression tree. */
      if (ir_swizzle *inner = op->as_swizzle()) {
        unsigned comp[4];
        // Looks each outer channel up through the inner swizzle: for v.zyx.xy the inner channels
        // are 2, 1, 0, so comp becomes 2, 1 and the result is v.zy.
        for (unsigned i = 0; i < swizzle->type->vector_elements; i++)
          comp[i] = inner->component(swizzle->component(i));
        return new (state) ir_swizzle(inner->value, comp, swizzle->type->vector_elements);
      }
      return swizzle;
    }
    error(&loc, "Invalid swizzle / mask `%s'", field);
    return ir_call::make_error_call(state);
  }
  if (op->type->is_record()) {
    auto *member = new (state) ir_dereference_record(op, field);
    // The dereference takes the error type when the structure has no such field.
    if (member->type->is_error())
      error(&loc, "Cannot access field `%s' of structure", field);
    return member;
  }
  error(&loc, "Cannot access field `%s' of non-structure / non-vector.", field);
  return ir_call::make_error_call(state);
}

/*
 * Builds IR expression nodes and answers questions about their operations. One table, expanded
 * from the operation list and indexed by opcode, supplies spellings and operand counts, and is
 * searched in reverse to turn a spelling back into an opcode. The shorter constructors delegate to
 * the four-operand one, working out the result type first when the caller gives none.
 */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"

#include <string.h>

namespace {

struct operation_info {
  const char *spelling;
  unsigned operands;
};

constexpr operation_info operations[] = {
#define IR_OP_INFO(name, spelling, operands) {spelling, operands},
    IR_EXPRESSION_OPERATIONS(IR_OP_INFO)
#undef IR_OP_INFO
};

constexpr int operation_count = sizeof(operations) / sizeof(operations[0]);
static_assert(operation_count == ir_last_opcode + 1, "one row per operation");

bool valid_operation(int op) { return op >= 0 && op < operation_count; }

const glsl_type *derived_binary_type(int op, const ir_rvalue *op0, const ir_rvalue *op1) {
  switch (op) {
  case ir_binop_add:
  case ir_binop_sub:
  case ir_binop_mul:
  case ir_binop_min:
  case ir_binop_max:
  // A scalar adapts to the other operand: float * vec3 gives vec3, as does vec3 * float. With two
  // non-scalars the first operand's type is used.
  case ir_binop_pow: return op0->type->is_scalar() ? op1->type : op0->type;
  case ir_binop_logic_and:
  case ir_binop_logic_or:
    if (op0->type->is_scalar())
      return op1->type;
    if (op1->type->is_scalar())
      return op0->type;
    return glsl_type::error_type;
  case ir_binop_all_equal:
  case ir_binop_any_nequal: return glsl_type::bool_type;
  default: return glsl_type::float_type;
  }
}

}  // namespace

ir_expression::ir_expression(int op, const glsl_type *type, ir_rvalue *op0)
    : ir_expression(op, type, op0, nullptr, nullptr, nullptr) {}

ir_expression::ir_expression(int op, const glsl_type *type, ir_rvalue *op0, ir_rvalue *op1)
    : ir_expression(op, type, op0, op1, nullptr, nullptr) {}

ir_expression::ir_expression(int op, const glsl_type *type, ir_rvalue *op0, ir_rvalue *op1, ir_rvalue *op2,
                             ir_rvalue *op3)
    : ir_rvalue(ir_type_expression), operation(op), operands{op0, op1, op2, op3} {
  this->type = type;
}

ir_expression::ir_expression(int op, ir_rvalue *op0)
    : ir_expression(op, op == ir_unop_any ? glsl_type::bool_type : op0->type, op0) {}

ir_expression::ir_expression(int op, ir_rvalue *op0, ir_rvalue *op1)
    : ir_expression(op, derived_binary_type(op, op0, op1), op0, op1) {}

unsigned ir_expression::get_num_operands(int op) { return valid_operation(op) ? operations[op].operands : 0; }

unsigned ir_expression::get_num_operands() const {
  // The table's 4 is only the upper limit for a vector; the node's own type fixes the count, so a
  // vec3 has 3 operands.
  if (operation == ir_quadop_vector)
    return type->vector_elements;
  return get_num_operands(operation);
}

const char *ir_expression::operator_string(int op) { return valid_operation(op) ? operations[op].spelling : ""; }

const char *ir_expression::operator_string() const { return operator_string(operation); }

// Compares with strcmp, so text must not be null. An unknown spelling gives -1, which the static
// lookups above answer with 0 operands and an empty string.
int ir_expression::operation_from_spelling(const char *text) {
  for (int op = 0; op < operation_count; op++) {
    if (strcmp(operations[op].spelling, text) == 0)
      return op;
  }
  return -1;
}

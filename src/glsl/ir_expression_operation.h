/* The expression operations: enumerator, spelling in the IR text form and
 * operand count, in operation order. The list is the one source of the
 * enumeration and of the spelling and operand tables. */
#ifndef VORN_GLSL_IR_EXPRESSION_OPERATION_H
#define VORN_GLSL_IR_EXPRESSION_OPERATION_H

/* A row's position is its opcode: ir_unop_bit_not is 0, the 32 unary rows end at 31, and
   ir_binop_add is 32. Inserting or moving a row therefore renumbers those after it.
   ir_quadop_vector has to stay last, because ir_last_opcode is set from it and a row added below
   would fail the static_assert in ir_expression.cpp. Spellings must be unique, since the lookup by
   spelling returns the first match; negation is "neg" and so stays distinct from the binary "-". */
#define IR_EXPRESSION_OPERATIONS(OP)        \
  OP(ir_unop_bit_not, "~", 1)               \
  OP(ir_unop_logic_not, "!", 1)             \
  OP(ir_unop_neg, "neg", 1)                 \
  OP(ir_unop_abs, "abs", 1)                 \
  OP(ir_unop_sign, "sign", 1)               \
  OP(ir_unop_rcp, "rcp", 1)                 \
  OP(ir_unop_rsq, "rsq", 1)                 \
  OP(ir_unop_sqrt, "sqrt", 1)               \
  OP(ir_unop_exp, "exp", 1)                 \
  OP(ir_unop_log, "log", 1)                 \
  OP(ir_unop_exp2, "exp2", 1)               \
  OP(ir_unop_log2, "log2", 1)               \
  OP(ir_unop_f2i, "f2i", 1)                 \
  OP(ir_unop_i2f, "i2f", 1)                 \
  OP(ir_unop_f2b, "f2b", 1)                 \
  OP(ir_unop_b2f, "b2f", 1)                 \
  OP(ir_unop_i2b, "i2b", 1)                 \
  OP(ir_unop_b2i, "b2i", 1)                 \
  OP(ir_unop_u2f, "u2f", 1)                 \
  OP(ir_unop_any, "any", 1)                 \
  OP(ir_unop_trunc, "trunc", 1)             \
  OP(ir_unop_ceil, "ceil", 1)               \
  OP(ir_unop_floor, "floor", 1)             \
  OP(ir_unop_fract, "fract", 1)             \
  OP(ir_unop_round_even, "round_even", 1)   \
  OP(ir_unop_sin, "sin", 1)                 \
  OP(ir_unop_cos, "cos", 1)                 \
  OP(ir_unop_sin_reduced, "sin_reduced", 1) \
  OP(ir_unop_cos_reduced, "cos_reduced", 1) \
  OP(ir_unop_dFdx, "dFdx", 1)               \
  OP(ir_unop_dFdy, "dFdy", 1)               \
  OP(ir_unop_noise, "noise", 1)             \
  OP(ir_binop_add, "+", 2)                  \
  OP(ir_binop_sub, "-", 2)                  \
  OP(ir_binop_mul, "*", 2)                  \
  OP(ir_binop_div, "/", 2)                  \
  OP(ir_binop_mod, "%", 2)                  \
  OP(ir_binop_less, "<", 2)                 \
  OP(ir_binop_greater, ">", 2)              \
  OP(ir_binop_lequal, "<=", 2)              \
  OP(ir_binop_gequal, ">=", 2)              \
  OP(ir_binop_equal, "==", 2)               \
  OP(ir_binop_nequal, "!=", 2)              \
  OP(ir_binop_all_equal, "all_equal", 2)    \
  OP(ir_binop_any_nequal, "any_nequal", 2)  \
  OP(ir_binop_lshift, "<<", 2)              \
  OP(ir_binop_rshift, ">>", 2)              \
  OP(ir_binop_bit_and, "&", 2)              \
  OP(ir_binop_bit_xor, "^", 2)              \
  OP(ir_binop_bit_or, "|", 2)               \
  OP(ir_binop_logic_and, "&&", 2)           \
  OP(ir_binop_logic_xor, "^^", 2)           \
  OP(ir_binop_logic_or, "||", 2)            \
  OP(ir_binop_dot, "dot", 2)                \
  OP(ir_binop_min, "min", 2)                \
  OP(ir_binop_max, "max", 2)                \
  OP(ir_binop_pow, "pow", 2)                \
  OP(ir_quadop_vector, "vector", 4)

/* The values run from 0 without gaps, which lets them index the operation table directly.
   ir_last_opcode is a second name for the final operation, not one more: both are 57, and the
   table holds 58 rows. */
enum ir_expression_operation : int {
/* Keeps just the name of each row. The comma it leaves after the last one separates that row from
   ir_last_opcode. */
#define IR_OP_ENUMERATOR(name, spelling, operands) name,
  IR_EXPRESSION_OPERATIONS(IR_OP_ENUMERATOR)
#undef IR_OP_ENUMERATOR
      ir_last_opcode = ir_quadop_vector,
};

#endif

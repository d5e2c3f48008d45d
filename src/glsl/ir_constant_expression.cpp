/* Constant-expression evaluation. Folding of expressions, swizzles,
 * dereferences and calls is not written yet: until it is, none of them
 * reports a constant value and callers keep the expression as it is. */
#include "glsl/ir.h"

ir_constant *ir_expression::evaluate_constant() { return nullptr; }
ir_constant *ir_swizzle::evaluate_constant() { return nullptr; }
ir_constant *ir_call::evaluate_constant() { return nullptr; }
ir_constant *ir_dereference_variable::evaluate_constant() { return nullptr; }
ir_constant *ir_dereference_array::evaluate_constant() { return nullptr; }
ir_constant *ir_dereference_record::evaluate_constant() { return nullptr; }

/* The conversion of the syntax tree to IR: the entry point and the helpers
 * that declarations, expressions, calls and field selection share. Every
 * node, name and temporary is allocated under the parse state. */
#ifndef VORN_GLSL_AST_TO_HIR_H
#define VORN_GLSL_AST_TO_HIR_H

#include "glsl/ast.h"
#include "glsl/ir.h"

struct glsl_type;

/* Built-in variables and functions, then every top-level node in order.
 * The scope of the globals stays open for the caller. */
void _vorn_ast_translation_unit_to_hir(exec_list *instructions, _vorn_glsl_parse_state *state);

/* The "." operator: swizzle, structure field or length(). */
ir_rvalue *_vorn_ast_field_selection_to_hir(const ast_expression *expr, exec_list *instructions,
                                            _vorn_glsl_parse_state *state);

/* True when `*from` has (or, after an implicit int/uint to float
 * conversion that replaces it, now has) the base type of `to`. */
bool coerce_operand(const glsl_type *to, ir_rvalue **from, _vorn_glsl_parse_state *state);

/* The rvalue to store into `lhs_type`, or null when it cannot be. */
ir_rvalue *convert_for_assignment(_vorn_glsl_parse_state *state, const glsl_type *lhs_type, ir_rvalue *rhs,
                                  bool is_initializer);

/* Assigns through "assignment_tmp"; the result reads the temporary. */
ir_rvalue *emit_assignment(exec_list *instructions, _vorn_glsl_parse_state *state, ir_rvalue *lhs, ir_rvalue *rhs,
                           bool is_initializer, const YYLTYPE &loc);

const glsl_type *resolve_array_size(const YYLTYPE &loc, const glsl_type *element, ast_expression *size,
                                    _vorn_glsl_parse_state *state);

void apply_qualifiers(const ast_qualifier_set &quals, ir_variable *var, _vorn_glsl_parse_state *state,
                      const YYLTYPE &loc);

/* Ahead of the function being defined, else at the end of `instructions`. */
void emit_before_current_function(_vorn_glsl_parse_state *state, exec_list *instructions, ir_instruction *ir);

/* The value of an operand; a void call's missing value is reported and
 * stands as an error-typed value. */
ir_rvalue *operand_value(ir_rvalue *value, const ast_node *where, _vorn_glsl_parse_state *state);

#endif

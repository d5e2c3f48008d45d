/* One-line debugging rendering of syntax-tree nodes on standard output:
 * every token is followed by one blank unless noted. */
#include "glsl/ast.h"

#include <stdio.h>

namespace {

void print_list(const exec_list &list, const char *separator) {
  bool first = true;
  for (ast_node *node : ast_nodes(list)) {
    if (!first)
      printf("%s", separator);
    node->print();
    first = false;
  }
}

/* "[ size ] " of an array declaration, nothing otherwise. */
void print_array_part(int32_t array_flag, const ast_expression *size) {
  if (!array_flag)
    return;
  printf("[ ");
  if (size != nullptr)
    size->print();
  printf("] ");
}

void print_call(const ast_node *callee, const exec_list &args) {
  callee->print();
  printf("( ");
  print_list(args, ", ");
  printf(") ");
}

void print_if_present(const ast_node *node) {
  if (node != nullptr)
    node->print();
}

}  // namespace

void ast_node::print() const { printf("unhandled node "); }

void ast_expression::print() const {
  switch (oper) {
  case ast_assign:
  case ast_mul_assign:
  case ast_div_assign:
  case ast_mod_assign:
  case ast_add_assign:
  case ast_sub_assign:
  case ast_ls_assign:
  case ast_rs_assign:
  case ast_and_assign:
  case ast_xor_assign:
  case ast_or_assign:
    operand[0]->print();
    printf("%s ", operator_string(oper));
    operand[1]->print();
    break;

  case ast_plus:
  case ast_neg:
  case ast_bit_not:
  case ast_logic_not:
  case ast_pre_inc:
  case ast_pre_dec:
    printf("%s ", operator_string(oper));
    operand[0]->print();
    break;

  case ast_conditional:
    operand[0]->print();
    printf("? ");
    operand[1]->print();
    printf(": ");
    operand[2]->print();
    break;

  case ast_post_inc:
  case ast_post_dec:
    operand[0]->print();
    printf("%s ", operator_string(oper));
    break;

  case ast_field_selection:
    operand[0]->print();
    /* A method call carries the call instead of a field name. */
    if (primary.ident != nullptr) {
      printf(". %s ", primary.ident);
    } else if (operand[1] != nullptr) {
      printf(". ");
      operand[1]->print();
    }
    break;

  case ast_array_index:
    operand[0]->print();
    printf("[ ");
    operand[1]->print();
    printf("] ");
    break;

  case ast_function_call: print_call(operand[0], expr_list); break;
  case ast_identifier: printf("%s ", primary.ident); break;
  case ast_int_constant: printf("%d ", primary.int_val); break;
  case ast_uint_constant: printf("%u ", primary.uint_val); break;
  case ast_float_constant: printf("%f ", primary.float_val); break;
  case ast_bool_constant: printf("%s ", primary.bool_val ? "true" : "false"); break;

  case ast_sequence:
    printf("( ");
    print_list(expr_list, ", ");
    printf(") ");
    break;

  default:
    /* Two-operand operators are always ast_expression_bin. */
    break;
  }
}

void ast_expression_bin::print() const {
  operand[0]->print();
  printf("%s ", operator_string(oper));
  operand[1]->print();
}

void ast_function_expression::print() const { print_call(callee(), expr_list); }

void ast_type_specifier::print() const {
  if (spec_kind == ast_struct)
    struct_spec->print();
  else
    printf("%s ", spec_name);
  print_array_part(array_flag, array_len_expr);
}

void ast_fully_specified_type::print() const {
  static constexpr struct {
    uint32_t bit;
    const char *word;
  } before_direction[] = {{ast_qual_const, "const "},
                          {ast_qual_invariant, "invariant "},
                          {ast_qual_attribute, "attribute "},
                          {ast_qual_varying, "varying "}},
    after_direction[] = {{ast_qual_centroid, "centroid "},
                         {ast_qual_uniform, "uniform "},
                         {ast_qual_smooth, "smooth "},
                         {ast_qual_flat, "flat "},
                         {ast_qual_noperspective, "noperspective "}};

  for (const auto &q : before_direction)
    if (quals.has(q.bit))
      printf("%s", q.word);
  if (quals.has(ast_qual_in | ast_qual_out)) {
    printf("inout ");
  } else {
    if (quals.has(ast_qual_in))
      printf("in ");
    if (quals.has(ast_qual_out))
      printf("out ");
  }
  for (const auto &q : after_direction)
    if (quals.has(q.bit))
      printf("%s", q.word);
  spec->print();
}

void ast_declaration::print() const {
  printf("%s ", ident);
  print_array_part(array_flag, array_len_expr);
  if (init_expr != nullptr) {
    printf("= ");
    init_expr->print();
  }
}

void ast_declarator_list::print() const {
  if (decl_type != nullptr)
    decl_type->print();
  else
    printf("invariant ");
  print_list(decl_list, ", ");
  printf("; ");
}

void ast_struct_specifier::print() const {
  printf("struct %s { ", struct_name);
  print_list(member_list, "");
  printf("} ");
}

void ast_parameter_declarator::print() const {
  param_type->print();
  if (ident != nullptr)
    printf("%s ", ident);
  print_array_part(array_flag, array_len_expr);
}

void ast_function::print() const {
  ret_type->print();
  printf(" %s (", ident);
  print_list(param_list, "");
  printf(")");
}

void ast_function_definition::print() const {
  proto->print();
  body_block->print();
}

void ast_expression_statement::print() const {
  print_if_present(expr);
  printf("; ");
}

void ast_compound_statement::print() const {
  printf("{\n");
  print_list(stmt_list, "");
  printf("}\n");
}

void ast_selection_statement::print() const {
  printf("if ( ");
  cond->print();
  printf(") ");
  print_if_present(then_stmt);
  if (else_stmt != nullptr) {
    printf("else ");
    else_stmt->print();
  }
}

void ast_iteration_statement::print() const {
  switch (loop_kind) {
  case ast_for:
    printf("for( ");
    print_if_present(init_stmt);
    printf("; ");
    print_if_present(cond);
    printf("; ");
    print_if_present(step_expr);
    printf(") ");
    print_if_present(body_stmt);
    break;
  case ast_while:
    printf("while ( ");
    print_if_present(cond);
    printf(") ");
    print_if_present(body_stmt);
    break;
  case ast_do_while:
    printf("do ");
    print_if_present(body_stmt);
    printf("while ( ");
    print_if_present(cond);
    printf("); ");
    break;
  }
}

void ast_jump_statement::print() const {
  switch (jump_kind) {
  case ast_continue: printf("continue; "); break;
  case ast_break: printf("break; "); break;
  case ast_discard: printf("discard; "); break;
  case ast_return:
    printf("return ");
    print_if_present(ret_value);
    printf("; ");
    break;
  }
}

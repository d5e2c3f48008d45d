/* One-line debugging rendering of syntax-tree nodes on standard output:
 * every token is followed by one blank unless noted. */
#include "glsl/ast.h"

#include <stdio.h>

#include <vector>

namespace {

// Writes syntax-tree nodes as GLSL-like text to stderr. A node prints its own words and calls
// print on its children in source order, so the output leaves piece by piece during one recursive
// walk and nothing is collected first. Expressions and types bring their own trailing blank, which
// lets a parent join them without knowing what they are. Small helpers cover what several nodes
// share: lists with a separator between neighbours, array brackets, calls and optional children.
// Chains of two-operand operators leave the recursion: their links are gathered in a vector and
// printed in a loop.
void print_list(const exec_list &list, const char *separator) {
  bool first = true;
  for (ast_node *node : ast_nodes(list)) {
    if (!first)
      fprintf(stderr, "%s", separator);
    node->print();
    first = false;
  }
}

/* "[ size ] " of an array declaration, nothing otherwise. */
void print_array_part(int32_t array_flag, const ast_expression *size) {
  // The flag, not the size, decides whether brackets appear: an unsized array has the flag set and
  // a null size, and prints "[ ] ".
  if (!array_flag)
    return;
  fprintf(stderr, "[ ");
  if (size != nullptr)
    size->print();
  fprintf(stderr, "] ");
}

// Serves both kinds of call node. The call f(a, b) prints "f ( a , b ) ": the blank before the
// comma comes from the argument `a` itself.
void print_call(const ast_node *callee, const exec_list &args) {
  callee->print();
  fprintf(stderr, "( ");
  print_list(args, ", ");
  fprintf(stderr, ") ");
}

void print_if_present(const ast_node *node) {
  if (node != nullptr)
    node->print();
}

}  // namespace

// Reached for a node kind that does not override print; the dump shows a marker in its place and
// goes on.
void ast_node::print() const { fprintf(stderr, "unhandled node "); }

// Grouping is not marked: (a + b) * c and a + b * c both print "a + b * c ". The parentheses
// written here belong to calls and sequences.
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
    fprintf(stderr, "%s ", operator_string(oper));
    operand[1]->print();
    break;

  case ast_plus:
  case ast_neg:
  case ast_bit_not:
  case ast_logic_not:
  case ast_pre_inc:
  case ast_pre_dec:
    fprintf(stderr, "%s ", operator_string(oper));
    operand[0]->print();
    break;

  case ast_conditional:
    operand[0]->print();
    fprintf(stderr, "? ");
    operand[1]->print();
    fprintf(stderr, ": ");
    operand[2]->print();
    break;

  case ast_post_inc:
  case ast_post_dec:
    operand[0]->print();
    fprintf(stderr, "%s ", operator_string(oper));
    break;

  case ast_field_selection:
    operand[0]->print();
    /* A method call carries the call instead of a field name. */
    if (primary.ident != nullptr) {
      fprintf(stderr, ". %s ", primary.ident);
    } else if (operand[1] != nullptr) {
      fprintf(stderr, ". ");
      operand[1]->print();
    }
    break;

  case ast_array_index:
    operand[0]->print();
    fprintf(stderr, "[ ");
    operand[1]->print();
    fprintf(stderr, "] ");
    break;

  case ast_function_call: print_call(operand[0], expr_list); break;
  case ast_identifier: fprintf(stderr, "%s ", primary.ident); break;
  case ast_int_constant: fprintf(stderr, "%d ", primary.int_val); break;
  case ast_uint_constant: fprintf(stderr, "%u ", primary.uint_val); break;
  case ast_float_constant: fprintf(stderr, "%f ", primary.float_val); break;
  case ast_bool_constant: fprintf(stderr, "%s ", primary.bool_val ? "true" : "false"); break;

  case ast_sequence:
    fprintf(stderr, "( ");
    print_list(expr_list, ", ");
    fprintf(stderr, ") ");
    break;

  default:
    /* Two-operand operators are always ast_expression_bin. */
    break;
  }
}

void ast_expression_bin::print() const {
  /* Down a chain of left operands in a loop, however long it is. */
  std::vector<const ast_expression *> chain{this};
  // The node and its left operand must both be chain links before the walk steps down, so the
  // vector holds links alone and the left operand of the last one is an ordinary expression.
  while (ast_chains_left(chain.back()) && ast_chains_left(chain.back()->operand[0]))
    chain.push_back(chain.back()->operand[0]);
  chain.back()->operand[0]->print();
  // For a + b - c the vector is {-, +}. The lowest left operand `a` is already out, and the loop
  // runs from the back: "+ b ", then "- c ". Testing `i-- > 0` lets the unsigned index reach 0 and
  // stop.
  for (size_t i = chain.size(); i-- > 0;) {
    fprintf(stderr, "%s ", operator_string(chain[i]->oper));
    chain[i]->operand[1]->print();
  }
}

void ast_function_expression::print() const { print_call(callee(), expr_list); }

void ast_type_specifier::print() const {
  // A structure specifier prints its whole member list, another type just its name; array brackets
  // follow either.
  if (spec_kind == ast_struct)
    struct_spec->print();
  else
    fprintf(stderr, "%s ", spec_name);
  print_array_part(array_flag, array_len_expr);
}

void ast_fully_specified_type::print() const {
  // The words are split into two tables because in, out or inout is printed between them. The
  // order here fixes the order of the output, whatever order the shader used.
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
      fprintf(stderr, "%s", q.word);
  // `has` with two bits asks for both, so this case is taken out before the single directions are
  // tested.
  if (quals.has(ast_qual_in | ast_qual_out)) {
    fprintf(stderr, "inout ");
  } else {
    if (quals.has(ast_qual_in))
      fprintf(stderr, "in ");
    if (quals.has(ast_qual_out))
      fprintf(stderr, "out ");
  }
  for (const auto &q : after_direction)
    if (quals.has(q.bit))
      fprintf(stderr, "%s", q.word);
  spec->print();
}

void ast_declaration::print() const {
  fprintf(stderr, "%s ", ident);
  print_array_part(array_flag, array_len_expr);
  if (init_expr != nullptr) {
    fprintf(stderr, "= ");
    init_expr->print();
  }
}

void ast_declarator_list::print() const {
  // A null type marks the form `invariant x, y;`, which names existing variables; it prints
  // "invariant x , y ; ".
  if (decl_type != nullptr)
    decl_type->print();
  else
    fprintf(stderr, "invariant ");
  print_list(decl_list, ", ");
  fprintf(stderr, "; ");
}

void ast_struct_specifier::print() const {
  fprintf(stderr, "struct %s { ", struct_name);
  // Members are declarator lists that end themselves with "; ", so the separator is empty.
  print_list(member_list, "");
  fprintf(stderr, "} ");
}

void ast_parameter_declarator::print() const {
  param_type->print();
  if (ident != nullptr)
    fprintf(stderr, "%s ", ident);
  print_array_part(array_flag, array_len_expr);
}

void ast_function::print() const {
  ret_type->print();
  // The name brings a leading blank and the closing parenthesis leaves none after it: `void f(int
  // a)` prints "void  f (int a )".
  fprintf(stderr, " %s (", ident);
  print_list(param_list, "");
  fprintf(stderr, ")");
}

void ast_function_definition::print() const {
  proto->print();
  body_block->print();
}

void ast_expression_statement::print() const {
  print_if_present(expr);
  fprintf(stderr, "; ");
}

void ast_compound_statement::print() const {
  fprintf(stderr, "{\n");
  print_list(stmt_list, "");
  fprintf(stderr, "}\n");
}

void ast_selection_statement::print() const {
  fprintf(stderr, "if ( ");
  cond->print();
  fprintf(stderr, ") ");
  print_if_present(then_stmt);
  if (else_stmt != nullptr) {
    fprintf(stderr, "else ");
    else_stmt->print();
  }
}

void ast_iteration_statement::print() const {
  switch (loop_kind) {
  // A header with no parts keeps its separators and prints "for( ; ; ) ".
  case ast_for:
    fprintf(stderr, "for( ");
    print_if_present(init_stmt);
    fprintf(stderr, "; ");
    print_if_present(cond);
    fprintf(stderr, "; ");
    print_if_present(step_expr);
    fprintf(stderr, ") ");
    print_if_present(body_stmt);
    break;
  case ast_while:
    fprintf(stderr, "while ( ");
    print_if_present(cond);
    fprintf(stderr, ") ");
    print_if_present(body_stmt);
    break;
  case ast_do_while:
    fprintf(stderr, "do ");
    print_if_present(body_stmt);
    fprintf(stderr, "while ( ");
    print_if_present(cond);
    fprintf(stderr, "); ");
    break;
  }
}

void ast_jump_statement::print() const {
  switch (jump_kind) {
  case ast_continue: fprintf(stderr, "continue; "); break;
  case ast_break: fprintf(stderr, "break; "); break;
  case ast_discard: fprintf(stderr, "discard; "); break;
  case ast_return:
    fprintf(stderr, "return ");
    print_if_present(ret_value);
    fprintf(stderr, "; ");
    break;
  }
}

/* Rewrites expressions with float matrix operands into operations on
 * column vectors and scalars, for code generators that only know
 * vectors. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_expression_flattening.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "util/ralloc.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// Breaks matrix arithmetic and comparisons into statements on columns, vectors and scalars.
// Flattening runs first, with the predicate below choosing the expressions, so that a matrix
// operation becomes the right side of an assignment to a whole variable. The visitor then copies
// the operands of such an assignment to temporaries, emits the column statements in front of it
// and finally removes it. The helpers share the allocation context, the current assignment and its
// target through members, which must be set before any of them runs.
bool has_matrix_operand(ir_rvalue *ir) {
  ir_expression *expr = ir->as_expression();
  if (expr == nullptr)
    return false;
  for (unsigned i = 0; i < expr->get_num_operands(); i++) {
    if (expr->operands[i] != nullptr && expr->operands[i]->type->is_matrix())
      return true;
  }
  return false;
}

class ir_mat_op_to_vec_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_assignment *ir) override;

  ir_dereference *column_of(ir_variable *var, unsigned col);
  ir_rvalue *get_element(ir_variable *var, unsigned col, unsigned row);

  // Taken afresh from each assignment being lowered, so that new nodes get the same ralloc parent
  // as the statement they replace.
  void *mem_ctx = nullptr;
  bool progress = false;

 private:
  /* Writes `value` to column `col` of the result (all of it when it is no
    * matrix), under the lowered assignment's condition. */
  void assign_column(unsigned col, ir_rvalue *value);
  void assign(ir_rvalue *lhs, ir_rvalue *value);
  ir_rvalue *sum_of_products(ir_variable *a, ir_variable *b, unsigned col);
  void compare_matrices(int operation, ir_variable *a, ir_variable *b);

  // Also the insertion point: the helpers put their statements before it, so it must stay in its
  // list until the last of them has run.
  ir_assignment *orig_assign = nullptr;
  ir_variable *result = nullptr;
};

// A variable that is no matrix is returned whole whatever the column. That lets callers treat
// matrix with scalar like matrix with matrix: in m + s every column of m is paired with the same
// s.
ir_dereference *ir_mat_op_to_vec_visitor::column_of(ir_variable *var, unsigned col) {
  if (var->type->is_matrix()) {
    return new (mem_ctx) ir_dereference_array(new (mem_ctx) ir_dereference_variable(var),
                                              new (mem_ctx) ir_constant(static_cast<int>(col)));
  }
  return new (mem_ctx) ir_dereference_variable(var);
}

// A vector counts as a matrix with a single column, hence the demand for column 0.
ir_rvalue *ir_mat_op_to_vec_visitor::get_element(ir_variable *var, unsigned col, unsigned row) {
  assert(var->type->is_matrix() || col == 0);
  return new (mem_ctx) ir_swizzle(column_of(var, col), row, 0, 0, 0, 1);
}

void ir_mat_op_to_vec_visitor::assign(ir_rvalue *lhs, ir_rvalue *value) {
  // Every emitted assignment gets its own clone, because one condition node cannot be shared
  // between several statements of the tree.
  ir_rvalue *condition = orig_assign->condition != nullptr ? orig_assign->condition->clone(mem_ctx, nullptr) : nullptr;
  orig_assign->insert_before(new (mem_ctx) ir_assignment(lhs, value, condition));
}

void ir_mat_op_to_vec_visitor::assign_column(unsigned col, ir_rvalue *value) {
  ir_dereference *lhs = column_of(result, col);
  // One bit for each component: a column of three gives (1 << 3) - 1 = 7, which writes x, y and z.
  const unsigned mask = (1u << lhs->type->vector_elements) - 1;
  assert(mask != 0 && "column_assign->write_mask != 0");
  ir_rvalue *condition = orig_assign->condition != nullptr ? orig_assign->condition->clone(mem_ctx, nullptr) : nullptr;
  orig_assign->insert_before(new (mem_ctx) ir_assignment(lhs, value, condition, mask));
}

/* Column `col` of a * b: the sum over a's columns i of a[i] * b[col][i]. */
ir_rvalue *ir_mat_op_to_vec_visitor::sum_of_products(ir_variable *a, ir_variable *b, unsigned col) {
  const glsl_type *column_type = glsl_type::column_vector_type(a->type);
  ir_rvalue *sum = nullptr;
  for (unsigned i = 0; i < a->type->matrix_cols; i++) {
    // For a with columns (1, 2) and (3, 4) and a column (5, 6) of b, the products are 5 * (1, 2)
    // and 6 * (3, 4), and the sum is (23, 34). When b is a vector, the caller passes column 0.
    ir_rvalue *product =
        new (mem_ctx) ir_expression(ir_binop_mul, column_type, column_of(a, i), get_element(b, col, i));
    sum = sum == nullptr ? product : new (mem_ctx) ir_expression(ir_binop_add, column_type, sum, product);
  }
  return sum;
}

// Component i of a boolean vector records whether column i differs, and the matrices differ if any
// component is set. Equality is the negation of that, so both operations share the same column
// tests.
void ir_mat_op_to_vec_visitor::compare_matrices(int operation, ir_variable *a, ir_variable *b) {
  const unsigned cols = a->type->matrix_cols;
  auto *bvec =
      new (mem_ctx) ir_variable(glsl_type::by_shape(GLSL_TYPE_BOOL, cols, 1), "mat_cmp_bvec", ir_var_temporary);
  orig_assign->insert_before(bvec);
  for (unsigned i = 0; i < cols; i++) {
    auto *differs =
        new (mem_ctx) ir_expression(ir_binop_any_nequal, glsl_type::bool_type, column_of(a, i), column_of(b, i));
    // Writes only component i, so the results for the earlier columns survive. No condition is
    // needed, as this temporary is read only by the final assignment, which carries the original
    // one.
    orig_assign->insert_before(
        new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(bvec), differs, nullptr, 1u << i));
  }
  ir_rvalue *any =
      new (mem_ctx) ir_expression(ir_unop_any, glsl_type::bool_type, new (mem_ctx) ir_dereference_variable(bvec));
  if (operation == ir_binop_all_equal)
    any = new (mem_ctx) ir_expression(ir_unop_logic_not, glsl_type::bool_type, any);
  assign(new (mem_ctx) ir_dereference_variable(result), any);
}

ir_visitor_status ir_mat_op_to_vec_visitor::visit_leave(ir_assignment *ir) {
  ir_expression *orig_expr = ir->rhs->as_expression();
  if (orig_expr == nullptr || !has_matrix_operand(orig_expr))
    return visit_continue;
  assert(orig_expr->get_num_operands() <= 2 && "orig_expr->get_num_operands() <= 2");
  ir_dereference_variable *lhs_deref = ir->lhs->as_dereference_variable();
  assert(lhs_deref && "lhs_deref");
  /* Flattening gives whole-variable results; a statement it could not
    * reach (outside every function) stays as it is. */
  if (lhs_deref == nullptr || ir->fully_written_variable() == nullptr)
    return visit_continue;

  mem_ctx = ralloc_parent(ir);
  orig_assign = ir;
  result = lhs_deref->variable;

  ir_variable *op_var[2] = {nullptr, nullptr};
  const unsigned num_operands = orig_expr->get_num_operands();
  for (unsigned i = 0; i < num_operands; i++) {
    ir_rvalue *op = orig_expr->operands[i];
    op_var[i] = new (mem_ctx) ir_variable(op->type, "mat_op_to_vec", ir_var_temporary);
    ir->insert_before(op_var[i]);
    // The operands are copied before any column is written because the target may be one of them:
    // in m = m * n, writing column 0 of m directly would spoil the input for column 1. The copies
    // are unconditional since they touch only new temporaries.
    ir->insert_before(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(op_var[i]), op, nullptr));
  }

  // At least one operand is a matrix, as checked on entry, so if the first is not, the second must
  // be. This also covers the unary case, where the second is null.
  const unsigned n = (op_var[0]->type->is_matrix() ? op_var[0] : op_var[1])->type->matrix_cols;
  switch (orig_expr->operation) {
  case ir_unop_neg:
    for (unsigned j = 0; j < n; j++) {
      ir_dereference *col = column_of(op_var[0], j);
      assign_column(j, new (mem_ctx) ir_expression(ir_unop_neg, col->type, col));
    }
    break;
  case ir_binop_add:
  case ir_binop_sub:
  case ir_binop_div:
  case ir_binop_mod:
    // These work component by component, so column j of the result depends only on column j of
    // each operand, or on the scalar.
    for (unsigned j = 0; j < n; j++) {
      const glsl_type *column_type = glsl_type::column_vector_type(result->type);
      assign_column(j, new (mem_ctx) ir_expression(orig_expr->operation, column_type, column_of(op_var[0], j),
                                                   column_of(op_var[1], j)));
    }
    break;
  case ir_binop_mul: {
    const glsl_type *a = op_var[0]->type;
    const glsl_type *b = op_var[1]->type;
    if (a->is_matrix() && b->is_matrix()) {
      // The product has as many columns as the right operand, and column c needs only column c of
      // it together with all of the left one.
      for (unsigned c = 0; c < b->matrix_cols; c++)
        assign_column(c, sum_of_products(op_var[0], op_var[1], c));
    } else if (a->is_matrix() && b->is_vector()) {
      assign(new (mem_ctx) ir_dereference_variable(result), sum_of_products(op_var[0], op_var[1], 0));
    } else if (a->is_matrix() || b->is_matrix()) {
      if (a->is_vector()) {
        /* Component i of v * m is dot(v, m[i]). */
        for (unsigned i = 0; i < b->matrix_cols; i++) {
          // Each dot product is a scalar, so it goes to a single component of the result vector.
          assign(new (mem_ctx) ir_swizzle(new (mem_ctx) ir_dereference_variable(result), i, 0, 0, 0, 1),
                 new (mem_ctx)
                     ir_expression(ir_binop_dot, glsl_type::float_type,
                                   new (mem_ctx) ir_dereference_variable(op_var[0]), column_of(op_var[1], i)));
        }
        break;
      }
      // Multiplying by a scalar gives the same result in either order, so the operands are sorted
      // into matrix and scalar and one loop serves both.
      ir_variable *matrix = a->is_matrix() ? op_var[0] : op_var[1];
      ir_variable *scalar = a->is_matrix() ? op_var[1] : op_var[0];
      assert(scalar->type->is_scalar() && "op_var[1]->type->is_scalar()");
      for (unsigned i = 0; i < matrix->type->matrix_cols; i++) {
        ir_dereference *col = column_of(matrix, i);
        assign_column(i, new (mem_ctx) ir_expression(ir_binop_mul, col->type, col,
                                                     new (mem_ctx) ir_dereference_variable(scalar)));
      }
    }
    break;
  }
  case ir_binop_all_equal:
  case ir_binop_any_nequal: compare_matrices(orig_expr->operation, op_var[0], op_var[1]); break;
  // Any other operation on a matrix ends the process, in release builds too; supporting a new one
  // means adding a case above.
  default: fprintf(stderr, "FINISHME: Handle matrix operation for %s\n", orig_expr->operator_string()); abort();
  }

  ir->remove();
  progress = true;
  return visit_continue;
}

}  // namespace

bool split_matrix_operations(exec_list *instructions) {
  // Has to come before the walk, which looks only at the top expression of a right side and would
  // pass over a matrix operation buried deeper.
  do_expression_flatten(instructions, has_matrix_operand);
  ir_mat_op_to_vec_visitor v;
  v.run(instructions);
  return v.progress;
}

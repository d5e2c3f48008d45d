// Splits every expression with a vector operand into one scalar expression
// per channel, the only form of expression the GLSL fragment backend
// translates. Afterwards no expression has a vector operand, except noise
// (left for the noise lowering) and forms valid IR never holds.
#include <algorithm>
#include <bit>

#include "dri/hx40/brw_shader.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_expression_flattening.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "util/ralloc.h"

namespace {

bool has_vector_operand(ir_rvalue *ir) {
  ir_expression *expr = ir->as_expression();
  if (expr == nullptr)
    return false;
  for (unsigned i = 0; i < expr->get_num_operands(); i++) {
    if (expr->operands[i] != nullptr && expr->operands[i]->type->is_vector())
      return true;
  }
  return false;
}

// How an operation is written per channel.
enum split_kind {
  SPLIT_NONE,         // left alone
  SPLIT_PER_CHANNEL,  // channel c = op(channel c of each operand)
  SPLIT_ANY,          // || over the channels
  SPLIT_ALL_EQUAL,    // && over per-channel all_equal
  SPLIT_ANY_NEQUAL,   // || over per-channel any_nequal
  SPLIT_DOT,          // + over per-channel products
};

split_kind split_kind_of(int operation) {
  switch (operation) {
  case ir_unop_any: return SPLIT_ANY;
  case ir_binop_all_equal: return SPLIT_ALL_EQUAL;
  case ir_binop_any_nequal: return SPLIT_ANY_NEQUAL;
  case ir_binop_dot: return SPLIT_DOT;
  // Noise is replaced by a constant later in the same lowering round; the
  // logical operations and the vector constructor take scalars only.
  case ir_unop_noise:
  case ir_binop_logic_and:
  case ir_binop_logic_xor:
  case ir_binop_logic_or:
  case ir_quadop_vector: return SPLIT_NONE;
  default: return operation <= ir_binop_pow ? SPLIT_PER_CHANNEL : SPLIT_NONE;
  }
}

class ir_channel_expressions_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_leave(ir_assignment *ir) override;

  bool progress = false;
  void *mem_ctx = nullptr;

 private:
  ir_rvalue *channel(ir_variable *var, unsigned c);
  // Channel c of operand i: of its temporary, or read in place.
  ir_rvalue *operand_channel(unsigned i, unsigned c);
  // Writes `value` to the c-th written channel of the assignment being split.
  void assign(ir_assignment *ir, unsigned c, ir_rvalue *value);
  ir_expression *scalar(int operation, ir_rvalue *a, ir_rvalue *b = nullptr);
  // join(term c, ... join(term 1, term 0)), each term per_channel applied to
  // channel c of both operands.
  ir_rvalue *reduce(int join, int per_channel, unsigned n);
  // (channel 0 || channel 1), then channel c || the value so far.
  ir_rvalue *any_channel(unsigned n);

  const glsl_type *element_type = nullptr;
  ir_variable *ops[4] = {};
  ir_rvalue *direct[4] = {};  // operands read in place, without a temporary
};

// A variable, or a swizzle of one, that the split assignment does not
// write reads the same in every channel's assignment, so it needs no
// temporary: a copy per operand would keep every operand's channels live
// until the last channel is computed.
bool reads_variable_in_place(ir_rvalue *operand, const ir_variable *written) {
  ir_swizzle *swizzle = operand->as_swizzle();
  ir_dereference_variable *deref = (swizzle ? swizzle->value : operand)->as_dereference_variable();
  return deref != nullptr && deref->variable != written;
}

// Channel c of a value read in place: scalars stand for every channel, a
// swizzle picks its c-th component.
ir_rvalue *channel_read(void *mem_ctx, ir_rvalue *value, unsigned c) {
  if (value->type->is_scalar())
    return value->clone(mem_ctx, nullptr);
  if (ir_swizzle *swizzle = value->as_swizzle()) {
    const unsigned components[4] = {swizzle->mask.x, swizzle->mask.y, swizzle->mask.z, swizzle->mask.w};
    return new (mem_ctx) ir_swizzle(swizzle->value->clone(mem_ctx, nullptr), components[c], 0, 0, 0, 1);
  }
  return new (mem_ctx) ir_swizzle(value->clone(mem_ctx, nullptr), c, 0, 0, 0, 1);
}

ir_rvalue *ir_channel_expressions_visitor::channel(ir_variable *var, unsigned c) {
  // A scalar operand stands for every channel.
  if (var->type->is_scalar())
    return new (mem_ctx) ir_dereference_variable(var);
  return new (mem_ctx) ir_swizzle(new (mem_ctx) ir_dereference_variable(var), c, 0, 0, 0, 1);
}

ir_rvalue *ir_channel_expressions_visitor::operand_channel(unsigned i, unsigned c) {
  ir_rvalue *value = direct[i];
  if (value == nullptr)
    return channel(ops[i], c);
  return channel_read(mem_ctx, value, c);
}

ir_expression *ir_channel_expressions_visitor::scalar(int operation, ir_rvalue *a, ir_rvalue *b) {
  return new (mem_ctx) ir_expression(operation, element_type, a, b);
}

void ir_channel_expressions_visitor::assign(ir_assignment *ir, unsigned c, ir_rvalue *value) {
  // The right side's channels are packed into the written ones.
  unsigned channel_bit = 0;
  for (unsigned bit = 0, seen = 0; bit < 4; bit++) {
    if ((ir->write_mask & (1u << bit)) && seen++ == c) {
      channel_bit = 1u << bit;
      break;
    }
  }
  ir_dereference *lhs = ir->lhs->clone(mem_ctx, nullptr)->as_dereference();
  ir_rvalue *condition = ir->condition != nullptr ? ir->condition->clone(mem_ctx, nullptr) : nullptr;
  ir->insert_before(new (mem_ctx) ir_assignment(lhs, value, condition, channel_bit));
}

ir_rvalue *ir_channel_expressions_visitor::reduce(int join, int per_channel, unsigned n) {
  ir_rvalue *value = nullptr;
  for (unsigned c = 0; c < n; c++) {
    ir_rvalue *term = scalar(per_channel, operand_channel(0, c), operand_channel(1, c));
    value = value == nullptr ? term : scalar(join, term, value);
  }
  return value;
}

ir_rvalue *ir_channel_expressions_visitor::any_channel(unsigned n) {
  ir_rvalue *value = scalar(ir_binop_logic_or, operand_channel(0, 0), operand_channel(0, 1));
  for (unsigned c = 2; c < n; c++)
    value = scalar(ir_binop_logic_or, operand_channel(0, c), value);
  return value;
}

ir_visitor_status ir_channel_expressions_visitor::visit_leave(ir_assignment *ir) {
  ir_expression *expr = ir->rhs->as_expression();
  if (expr == nullptr)
    return visit_continue;
  if (mem_ctx == nullptr)
    mem_ctx = ralloc_parent(ir);

  const unsigned count = expr->get_num_operands();
  unsigned n = 0;
  for (unsigned i = 0; i < count; i++) {
    const glsl_type *type = expr->operands[i]->type;
    if (!type->is_scalar() && !type->is_vector())
      return visit_continue;  // matrices are split before this pass
    if (n == 0 && type->is_vector())
      n = type->vector_elements;
  }
  const split_kind kind = split_kind_of(expr->operation);
  if (n == 0 || kind == SPLIT_NONE || !ir->lhs->as_dereference())
    return visit_continue;

  // Each operand is evaluated once, in order, before any channel, into a
  // temporary unless it reads in place.
  for (unsigned i = 0; i < count; i++) {
    ops[i] = nullptr;
    direct[i] = reads_variable_in_place(expr->operands[i], ir->lhs->as_dereference()->referenced_variable())
                    ? expr->operands[i]
                    : nullptr;
    if (direct[i] != nullptr)
      continue;
    ops[i] = new (mem_ctx) ir_variable(expr->operands[i]->type, "channel_expressions", ir_var_temporary);
    ir->insert_before(ops[i]);
    ir->insert_before(new (mem_ctx)
                          ir_assignment(new (mem_ctx) ir_dereference_variable(ops[i]), expr->operands[i], nullptr));
  }
  element_type = glsl_type::scalar_of_base(ir->lhs->type);

  switch (kind) {
  case SPLIT_PER_CHANNEL:
    for (unsigned c = 0; c < n; c++) {
      ir_rvalue *b = count > 1 ? operand_channel(1, c) : nullptr;
      assign(ir, c, scalar(expr->operation, operand_channel(0, c), b));
    }
    break;
  case SPLIT_ANY: assign(ir, 0, any_channel(n)); break;
  case SPLIT_ALL_EQUAL: assign(ir, 0, reduce(ir_binop_logic_and, ir_binop_all_equal, n)); break;
  case SPLIT_ANY_NEQUAL: assign(ir, 0, reduce(ir_binop_logic_or, ir_binop_any_nequal, n)); break;
  case SPLIT_DOT: assign(ir, 0, reduce(ir_binop_add, ir_binop_mul, n)); break;
  case SPLIT_NONE: break;
  }
  ir->remove();
  progress = true;
  return visit_continue;
}

// A tree whose every operation works channel by channel and whose leaves
// read in place is written as one scalar tree per channel, the same
// operations over channel c of each leaf: nothing is flattened into
// temporaries that the following round would graft back. Inside a function
// the trees go to a new temporary that the assignment then copies, as
// flattening leaves it; outside, where nothing is flattened, to the
// written channels. Everything else (reductions, operands that need a
// temporary, expressions outside assignments) is left for the flattening
// path, which runs only when some vector operation remains.
class ir_channel_tree_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_enter;
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit_enter(ir_function_signature *) override {
    in_function++;
    return visit_continue;
  }
  ir_visitor_status visit_leave(ir_function_signature *) override {
    in_function--;
    return visit_continue;
  }
  ir_visitor_status visit_enter(ir_assignment *ir) override;
  ir_visitor_status visit_enter(ir_expression *ir) override;

  bool progress = false;
  bool vector_operations_left = false;

 private:
  // The height of the scalar trees `ir` becomes, 0 when it is no such tree.
  unsigned channel_height(ir_rvalue *ir, unsigned n) const;
  bool is_leaf(ir_rvalue *ir) const;
  ir_rvalue *channel_of(ir_rvalue *ir, unsigned c);

  void *mem_ctx = nullptr;
  int in_function = 0;
  // What the channels are written to; a leaf reading it needs a temporary.
  const ir_variable *written = nullptr;
};

bool ir_channel_tree_visitor::is_leaf(ir_rvalue *ir) const {
  return ir->as_constant() != nullptr || reads_variable_in_place(ir, written);
}

unsigned ir_channel_tree_visitor::channel_height(ir_rvalue *ir, unsigned n) const {
  if (!ir->type->is_scalar() && !ir->type->is_vector())
    return 0;
  ir_expression *expr = ir->as_expression();
  if (expr == nullptr) {
    if (!is_leaf(ir) || (ir->type->is_vector() && ir->type->vector_elements != n))
      return 0;
    // A whole vector read becomes a swizzle of one channel.
    return ir->type->is_vector() && ir->as_dereference_variable() != nullptr ? 2 : ir_tree_height(ir);
  }
  // A scalar inside the tree would be computed once per channel.
  if (ir->type->vector_elements != n || split_kind_of(expr->operation) != SPLIT_PER_CHANNEL)
    return 0;
  unsigned height = 0;
  for (unsigned i = 0; i < expr->get_num_operands(); i++) {
    ir_rvalue *operand = expr->operands[i];
    const unsigned h =
        operand->type->is_scalar() ? (is_leaf(operand) ? ir_tree_height(operand) : 0) : channel_height(operand, n);
    if (h == 0 || h >= MAX_EXPRESSION_HEIGHT)
      return 0;
    height = std::max(height, h);
  }
  return height + 1;
}

ir_rvalue *ir_channel_tree_visitor::channel_of(ir_rvalue *ir, unsigned c) {
  if (ir->type->is_scalar())
    return ir->clone(mem_ctx, nullptr);
  if (ir_expression *expr = ir->as_expression()) {
    ir_rvalue *operands[2] = {};
    for (unsigned i = 0; i < expr->get_num_operands(); i++)
      operands[i] = channel_of(expr->operands[i], c);
    return new (mem_ctx)
        ir_expression(expr->operation, glsl_type::scalar_of_base(expr->type), operands[0], operands[1]);
  }
  if (ir_constant *constant = ir->as_constant())
    return new (mem_ctx) ir_constant(constant, c);
  return channel_read(mem_ctx, ir, c);
}

ir_visitor_status ir_channel_tree_visitor::visit_enter(ir_assignment *ir) {
  ir_expression *expr = ir->rhs->as_expression();
  ir_dereference *lhs = ir->lhs->as_dereference();
  if (expr == nullptr || lhs == nullptr || !expr->type->is_vector())
    return visit_continue;
  const unsigned n = expr->type->vector_elements;
  const bool to_temporary = in_function > 0;
  if (!to_temporary) {
    // Each channel's write is under the condition: it must not read what
    // the earlier channels wrote.
    written = lhs->referenced_variable();
    if (unsigned(std::popcount(unsigned(ir->write_mask))) != n || (ir->condition != nullptr && !is_leaf(ir->condition)))
      return visit_continue;
  } else {
    written = nullptr;
  }
  if (channel_height(expr, n) == 0)
    return visit_continue;
  if (mem_ctx == nullptr)
    mem_ctx = ralloc_parent(ir);

  if (to_temporary) {
    ir_variable *temporary = new (mem_ctx) ir_variable(expr->type, "flattening_tmp", ir_var_temporary);
    ir->insert_before(temporary);
    for (unsigned c = 0; c < n; c++)
      ir->insert_before(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(temporary),
                                                    channel_of(expr, c), nullptr, 1u << c));
    ir->rhs = new (mem_ctx) ir_dereference_variable(temporary);
  } else {
    for (unsigned c = 0, bit = 0; c < n; c++, bit++) {
      while (!(ir->write_mask & (1u << bit)))
        bit++;
      ir_dereference *channel_lhs = ir->lhs->clone(mem_ctx, nullptr)->as_dereference();
      ir_rvalue *condition = ir->condition != nullptr ? ir->condition->clone(mem_ctx, nullptr) : nullptr;
      ir->insert_before(new (mem_ctx) ir_assignment(channel_lhs, channel_of(expr, c), condition, 1u << bit));
    }
    ir->remove();
  }
  progress = true;
  return visit_continue_with_parent;
}

ir_visitor_status ir_channel_tree_visitor::visit_enter(ir_expression *ir) {
  if (has_vector_operand(ir)) {
    vector_operations_left = true;
    return visit_continue_with_parent;
  }
  return visit_continue;
}

}  // namespace

bool brw_split_channel_expressions(exec_list *instructions) {
  ir_channel_tree_visitor trees;
  walk_instruction_list(&trees, instructions);
  if (!trees.vector_operations_left)
    return trees.progress;
  do_expression_flatten(instructions, has_vector_operand);
  ir_channel_expressions_visitor v;
  walk_instruction_list(&v, instructions);
  return trees.progress || v.progress;
}

/* Walks the tree once, checking that every node appears once, that every
 * dereferenced variable was declared before in walk order, that functions
 * and signatures nest properly, and that loops, assignments, swizzles and
 * expressions are shaped as the passes expect. */
#include "glsl/ir_validate.h"

#include "glsl/glsl_types.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_print_visitor.h"
#include "glsl/pointer_set.h"
#include "util/ralloc.h"
#include "main/errors.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

/* What was printed must reach the stream before the process ends. */
[[noreturn]] void fail() {
  fflush(stderr);
  abort();
}

void print_node_and_fail(ir_instruction *ir) {
  print_ir_node(ir);
  fprintf(stderr, "\n");
  fail();
}

// A signature met outside a function leaves current_function null, and the error message still
// needs a name to print.
const char *function_name(const ir_function *f) { return f != nullptr ? f->name : "(none)"; }

}  // namespace

/* Checked in every build, unlike assert. */
#define ir_validate_assert(condition) VORN_CHECK(condition, __FILE__, __LINE__, __PRETTY_FUNCTION__, #condition)

namespace {

bool is_scalar_or_vector(const glsl_type *t) { return t->is_scalar() || t->is_vector(); }

void check_node_type(ir_instruction *ir) {
  if (ir->class_tag < ir_type_variable || ir->class_tag > ir_type_texture) {
    fputs("Instruction node with unset type\n", stderr);
    print_ir_node(ir);
    fprintf(stderr, "\n");
  }
  ir_validate_assert(ir->type != glsl_type::error_type);
}

/* Every node the walk meets, in the same walk as the checks of its kind. */
void ir_validate_node_once(ir_instruction *ir, void *data) {
  check_node_type(ir);
  // data is the visitor's `seen` set. insert returns false when the pointer is already there, so a
  // single call both records the node and detects a second appearance.
  if (!static_cast<pointer_set<void> *>(data)->insert(ir)) {
    fputs("Instruction node present twice in ir tree:\n", stderr);
    print_node_and_fail(ir);
  }
}

}  // namespace

// The checks of one kind of node sit in its visit methods, while the check for duplicates is
// shared through the callback. An override of visit or visit_enter that wants its node recorded
// must call call_callback itself, or a second appearance of that node goes unnoticed. Checks that
// need the state of the enclosing function rely on current_function, which is set on entering a
// function and cleared on leaving it.
class ir_validate : public ir_hierarchical_visitor {
 public:
  ir_validate() {
    callback = ir_validate_node_once;
    data = &seen;
  }
  // The `data` of a copy would still point at the `seen` set of the object it was copied from, so
  // copying is ruled out.
  ir_validate(const ir_validate &) = delete;
  ir_validate &operator=(const ir_validate &) = delete;

  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;
  using ir_hierarchical_visitor::visit_leave;

  ir_visitor_status visit(ir_variable *ir) override;
  ir_visitor_status visit(ir_dereference_variable *ir) override;
  ir_visitor_status visit_leave(ir_loop *ir) override;
  ir_visitor_status visit_enter(ir_function_signature *ir) override;
  ir_visitor_status visit_enter(ir_function *ir) override;
  ir_visitor_status visit_leave(ir_function *ir) override;
  ir_visitor_status visit_leave(ir_expression *ir) override;
  ir_visitor_status visit_leave(ir_swizzle *ir) override;
  ir_visitor_status visit_enter(ir_assignment *ir) override;
  ir_visitor_status visit_enter(ir_call *ir) override;
  ir_visitor_status visit_enter(ir_if *ir) override;

 private:
  // Null while the walk is between functions; visit_enter of a signature compares it with the
  // signature's own back pointer.
  ir_function *current_function = nullptr;
  /* The nodes seen so far and the variables declared so far; a set that
   * grows keeps long shaders linear. */
  pointer_set<void> seen;
};

ir_visitor_status ir_validate::visit(ir_variable *ir) {
  /* A variable is referenced from many places; it is recorded so that
    * dereferences can be checked against it, not checked for uniqueness. */
  check_node_type(ir);
  // The name must be a ralloc child of its variable. It then lives as long as the variable and
  // moves with it when ralloc_steal gives the variable a new parent; a name owned by another
  // context could be freed while still in use. Unnamed variables are allowed.
  if (ir->name != nullptr)
    ir_validate_assert(ralloc_parent(ir->name) == ir);
  // The result of insert is ignored, so meeting the same variable again is no error. This entry is
  // what the `contains` test in visit(ir_dereference_variable) looks for.
  seen.insert(ir);
  return visit_continue;
}

ir_visitor_status ir_validate::visit(ir_dereference_variable *ir) {
  /* Asked as a plain node: the pointer is what is in doubt. */
  auto *target = reinterpret_cast<ir_instruction *>(ir->variable);
  if (target == nullptr || target->as_variable() == nullptr) {
    fprintf(stderr, "ir_dereference_variable @ %p does not specify a variable %p\n", static_cast<void *>(ir),
            static_cast<void *>(ir->variable));
    fail();
  }
  // This comes after the kind check because the message below reads the variable's name, which
  // needs a real ir_variable.
  if (!seen.contains(ir->variable)) {
    fprintf(stderr, "ir_dereference_variable @ %p specifies undeclared variable `%s' @ %p\n", static_cast<void *>(ir),
            ir->variable->name, static_cast<void *>(ir->variable));
    fail();
  }
  call_callback(ir);
  return visit_continue;
}

ir_visitor_status ir_validate::visit_leave(ir_loop *ir) {
  // counter, from and increment go together: either all three are set or all three are null. A
  // counter with a null from fails, and so does an increment without a counter. `to` is printed
  // for diagnosis but takes no part in the test.
  const bool controls_match = ir->counter != nullptr ? ir->from != nullptr && ir->increment != nullptr
                                                     : ir->from == nullptr && ir->increment == nullptr;
  if (!controls_match) {
    fprintf(stderr,
            "ir_loop has invalid loop controls:\n"
            "    counter:   %p\n"
            "    from:      %p\n"
            "    to:        %p\n"
            "    increment: %p\n",
            static_cast<void *>(ir->counter), static_cast<void *>(ir->from), static_cast<void *>(ir->to),
            static_cast<void *>(ir->increment));
    fail();
  }
  // The comparison is looked at only when there is a counter. It is a range test on the opcode
  // values, so it depends on the comparison opcodes lying between ir_binop_less and
  // ir_binop_nequal in the enum; reordering them changes what passes here.
  if (ir->counter != nullptr && (ir->comparitor < ir_binop_less || ir->comparitor > ir_binop_nequal)) {
    fprintf(stderr, "ir_loop has invalid comparitor %d\n", ir->comparitor);
    fail();
  }
  return visit_continue;
}

ir_visitor_status ir_validate::visit_enter(ir_function_signature *ir) {
  // The list a signature sits in and its `function` pointer must agree. A pass that moves a
  // signature to another function without updating the pointer is stopped here.
  if (current_function != ir->function) {
    fputs("Function signature nested inside wrong function definition:\n", stderr);
    fprintf(stderr, "%p inside %s %p instead of %s %p\n", static_cast<void *>(ir), function_name(current_function),
            static_cast<void *>(current_function), function_name(ir->function), static_cast<void *>(ir->function));
    fail();
  }
  if (ir->return_type == nullptr) {
    fprintf(stderr, "Function signature %p for function %s has NULL return type.\n", static_cast<void *>(ir),
            function_name(ir->function));
    fail();
  }
  call_callback(ir);
  return visit_continue;
}

ir_visitor_status ir_validate::visit_enter(ir_function *ir) {
  if (current_function != nullptr) {
    fputs("Function definition nested inside another function definition:\n", stderr);
    fprintf(stderr, "%s %p inside %s %p\n", ir->name, static_cast<void *>(ir), current_function->name,
            static_cast<void *>(current_function));
    fail();
  }
  // Set before the walk goes down to the signatures, since each of them is compared with this
  // value.
  current_function = ir;
  call_callback(ir);
  // The entries are taken as plain instructions, so that the tag can be tested before anything
  // treats them as signatures.
  for (ir_instruction *sig : ir->signatures.items<ir_instruction>()) {
    if (sig->class_tag != ir_type_function_signature) {
      fprintf(stderr, "Non-signature in signature list of function `%s'\n", ir->name);
      fail();
    }
  }
  return visit_continue;
}

ir_visitor_status ir_validate::visit_leave(ir_function *ir) {
  // The same ownership rule as for variable names, but with no exemption for a null name.
  ir_validate_assert(ralloc_parent(ir->name) == ir);
  // Without this reset, the next function in the list would be reported as nested inside this one.
  current_function = nullptr;
  return visit_continue;
}

ir_visitor_status ir_validate::visit_leave(ir_expression *ir) {
  const int op = ir->operation;
  if (op < 0 || op > ir_last_opcode)
    return visit_continue;

  // Types are compared by pointer throughout the switch, which relies on equal types sharing one
  // glsl_type object. Where only the kind of value matters, base_type is compared instead.
  const glsl_type *const result = ir->type;
  const glsl_type *const t0 = ir->operands[0] ? ir->operands[0]->type : nullptr;
  // The second operand is read just for the opcodes from ir_binop_add up to, but not including,
  // ir_quadop_vector, and must not be null there. For other opcodes t1 is null, so a case for a
  // unary operation must not use it.
  const glsl_type *const t1 = op >= ir_binop_add && op < ir_quadop_vector ? ir->operands[1]->type : nullptr;

  switch (op) {
  case ir_unop_bit_not: ir_validate_assert(t0 == result); break;
  case ir_unop_logic_not:
    ir_validate_assert(result->base_type == GLSL_TYPE_BOOL);
    ir_validate_assert(t0->base_type == GLSL_TYPE_BOOL);
    break;
  case ir_unop_neg:
  case ir_unop_abs:
  case ir_unop_sign:
  case ir_unop_rcp:
  case ir_unop_rsq:
  case ir_unop_sqrt: ir_validate_assert(result == t0); break;
  case ir_unop_exp:
  case ir_unop_log:
  case ir_unop_exp2:
  case ir_unop_log2:
    ir_validate_assert(t0->base_type == GLSL_TYPE_FLOAT);
    ir_validate_assert(result == t0);
    break;
  case ir_unop_f2i:
    /* Also float to unsigned: the IR has no operation of its own for that. */
    ir_validate_assert(t0->base_type == GLSL_TYPE_FLOAT);
    ir_validate_assert(result->base_type == GLSL_TYPE_INT || result->base_type == GLSL_TYPE_UINT);
    break;
  case ir_unop_i2f:
    ir_validate_assert(t0->base_type == GLSL_TYPE_INT);
    ir_validate_assert(result->base_type == GLSL_TYPE_FLOAT);
    break;
  case ir_unop_f2b:
    ir_validate_assert(t0->base_type == GLSL_TYPE_FLOAT);
    ir_validate_assert(result->base_type == GLSL_TYPE_BOOL);
    break;
  case ir_unop_b2f:
    ir_validate_assert(t0->base_type == GLSL_TYPE_BOOL);
    ir_validate_assert(result->base_type == GLSL_TYPE_FLOAT);
    break;
  case ir_unop_i2b:
    ir_validate_assert(t0->base_type == GLSL_TYPE_INT);
    ir_validate_assert(result->base_type == GLSL_TYPE_BOOL);
    break;
  case ir_unop_b2i:
    ir_validate_assert(t0->base_type == GLSL_TYPE_BOOL);
    ir_validate_assert(result->base_type == GLSL_TYPE_INT);
    break;
  case ir_unop_u2f:
    ir_validate_assert(t0->base_type == GLSL_TYPE_UINT);
    ir_validate_assert(result->base_type == GLSL_TYPE_FLOAT);
    break;
  case ir_unop_any:
    ir_validate_assert(t0->base_type == GLSL_TYPE_BOOL);
    // The operand may be a boolean vector, but the result is a single bool: any of a bvec3 gives
    // bool, not bvec3.
    ir_validate_assert(result == glsl_type::bool_type);
    break;
  case ir_unop_trunc:
  case ir_unop_ceil:
  case ir_unop_floor:
  case ir_unop_fract:
  case ir_unop_round_even:
  case ir_unop_sin:
  case ir_unop_cos:
  case ir_unop_sin_reduced:
  case ir_unop_cos_reduced:
  case ir_unop_dFdx:
  case ir_unop_dFdy:
    ir_validate_assert(t0->base_type == GLSL_TYPE_FLOAT);
    ir_validate_assert(t0 == result);
    break;
  case ir_unop_noise: break;
  case ir_binop_add:
  case ir_binop_sub:
  case ir_binop_mul:
  case ir_binop_div:
  case ir_binop_mod:
  case ir_binop_min:
  case ir_binop_max:
  case ir_binop_pow:
    /* A matrix operand (a matrix product included) is not checked. */
    if (t0->is_scalar()) {
      // A scalar on the left takes the shape of the right operand: float * vec3 must give vec3,
      // and float * mat4 must give mat4. With two scalars, the result must have the type of the
      // right one.
      ir_validate_assert(t1 == result);
    } else if (t1->is_scalar()) {
      // The mirrored case: vec4 / float must give vec4.
      ir_validate_assert(t0 == result);
    } else if (t0->is_vector() && t1->is_vector()) {
      // Two vectors work component by component, so vec3 + vec3 gives vec3 and vec3 + vec2 is
      // rejected.
      ir_validate_assert(t0 == t1);
      ir_validate_assert(t0 == result);
    }
    break;
  case ir_binop_less:
  case ir_binop_greater:
  case ir_binop_lequal:
  case ir_binop_gequal:
  case ir_binop_equal:
  case ir_binop_nequal:
    // These compare component by component: two vec3 operands give a bvec3, two floats give a
    // bool. Matrices and arrays are rejected here and have to use the whole-value comparisons
    // below.
    ir_validate_assert(result->base_type == GLSL_TYPE_BOOL);
    ir_validate_assert(t0 == t1);
    ir_validate_assert(is_scalar_or_vector(t0));
    ir_validate_assert(t0->vector_elements == result->vector_elements);
    break;
  case ir_binop_all_equal:
  case ir_binop_any_nequal:
    // The whole-value comparisons: two vec4 operands give one bool. Only equality of the operand
    // types is asked for, so matrices pass too.
    ir_validate_assert(result == glsl_type::bool_type);
    ir_validate_assert(t0 == t1);
    break;
  case ir_binop_lshift:
  case ir_binop_rshift:
    // Signedness may differ between value and shift count, since only is_integer is asked of each.
    // The result has the left type, so ivec3 << int is accepted while int << ivec3 is not, and two
    // vectors must be of equal length.
    ir_validate_assert(t0->is_integer() && t1->is_integer());
    if (t0->is_scalar())
      ir_validate_assert(t1->is_scalar());
    if (t0->is_vector() && t1->is_vector())
      ir_validate_assert(t0->vector_elements == t1->vector_elements);
    ir_validate_assert(result == t0);
    break;
  case ir_binop_bit_and:
  case ir_binop_bit_xor:
  case ir_binop_bit_or:
    // Unlike shifts, a scalar may stand on either side of a vector, as in ivec3 & int or int &
    // ivec3, but signed and unsigned operands may not be mixed.
    ir_validate_assert(t0->base_type == t1->base_type);
    ir_validate_assert(result->is_integer());
    if (t0->is_vector() && t1->is_vector())
      ir_validate_assert(t0->vector_elements == t1->vector_elements);
    break;
  case ir_binop_logic_and:
  case ir_binop_logic_xor:
  case ir_binop_logic_or:
    // Logic operations take single bools only; a bvec operand is rejected.
    ir_validate_assert(result == glsl_type::bool_type);
    ir_validate_assert(t0 == glsl_type::bool_type);
    ir_validate_assert(t1 == glsl_type::bool_type);
    break;
  case ir_binop_dot:
    ir_validate_assert(result == glsl_type::float_type);
    // A scalar operand is rejected, so a pass that shrinks vectors has to turn a one-component dot
    // into a multiplication.
    ir_validate_assert(t0->base_type == GLSL_TYPE_FLOAT && t0->is_vector());
    ir_validate_assert(t0 == t1);
    break;
  case ir_quadop_vector: {
    // Builds a vector from one scalar per component. A vec3 result needs float scalars in operands
    // 0 to 2 and a null operand 3.
    ir_validate_assert(result->is_vector());
    const unsigned n = result->vector_elements;
    for (unsigned i = 0; i < n; i++) {
      ir_validate_assert(ir->operands[i]->type->is_scalar());
      ir_validate_assert(ir->operands[i]->type->base_type == result->base_type);
    }
    for (unsigned i = n; i < 4; i++)
      ir_validate_assert(ir->operands[i] == nullptr);
    break;
  }
  default: break;
  }
  return visit_continue;
}

ir_visitor_status ir_validate::visit_leave(ir_swizzle *ir) {
  for (unsigned i = 0; i < ir->mask.count; i++) {
    // Channels count from 0, so z is 2: taking z from a vec2 gives 2 >= 2 and fails. Repeating a
    // channel is fine, as in xxxx of a vec2, because only the channel number is tested, not the
    // length of the mask.
    if (ir->component(i) >= ir->value->type->vector_elements) {
      fprintf(stderr, "ir_swizzle @ %p specifies a channel not present in the value.\n", static_cast<void *>(ir));
      print_node_and_fail(ir);
    }
  }
  return visit_continue;
}

ir_visitor_status ir_validate::visit_enter(ir_assignment *ir) {
  const glsl_type *lhs_type = ir->lhs->type;
  // Matrices, arrays and structures are assigned whole, so the write mask is tested only for
  // scalars and vectors.
  if (is_scalar_or_vector(lhs_type)) {
    if (ir->write_mask == 0) {
      fprintf(stderr, "Assignment LHS is %s, but write mask is 0:\n", lhs_type->is_scalar() ? "scalar" : "vector");
      print_node_and_fail(ir);
    }
    int lhs_components = 0;
    for (unsigned i = 0; i < 4; i++) {
      if (ir->write_mask & (1u << i))
        lhs_components++;
    }
    const int rhs_components = ir->rhs->type->vector_elements;
    // The right side holds just the channels written, packed together, not a value as wide as the
    // variable. Writing x, y and w of a vec4 has mask 1011 in binary, which counts 3 channels, so
    // the right side must be a vec3; a vec4 there is rejected.
    if (lhs_components != rhs_components) {
      fprintf(stderr,
              "Assignment count of LHS write mask channels enabled not\n"
              "matching RHS vector size (%d LHS, %d RHS).\n",
              lhs_components, rhs_components);
      print_node_and_fail(ir);
    }
  }
  // This override has to record the assignment itself for the check for duplicates.
  call_callback(ir);
  return visit_continue;
}

ir_visitor_status ir_validate::visit_enter(ir_call *ir) {
  /* Calls are not recorded: the node-once table is for owned nodes. */
  auto *callee = reinterpret_cast<ir_instruction *>(ir->callee);
  // The callee is a reference to a signature that belongs to a function, and several calls may
  // share it. Its tag is read through a plain instruction pointer, so that a pointer to another
  // kind of node is reported instead of being used as a signature.
  if (callee == nullptr || callee->class_tag != ir_type_function_signature) {
    fputs("IR called by ir_call is not ir_function_signature!\n", stderr);
    fail();
  }
  // Called directly instead of through call_callback, so the call's type is still checked although
  // its pointer does not enter `seen`.
  check_node_type(ir);
  return visit_continue;
}

ir_visitor_status ir_validate::visit_enter(ir_if *ir) {
  call_callback(ir);
  // The condition must be exactly one bool. An int, a float or a bvec has to be reduced first, for
  // instance with ir_unop_i2b, ir_unop_f2b or ir_unop_any.
  if (ir->condition->type != glsl_type::bool_type) {
    fprintf(stderr, "ir_if condition %s type instead of bool.\n", ir->condition->type->name);
    print_node_and_fail(ir);
  }
  return visit_continue;
}

void check_ir_tree(exec_list *instructions) {
  // Each check uses a new visitor with an empty `seen`, so checking the same tree again after
  // another pass does not report its nodes as duplicates. No status is returned: a tree rejected
  // through fail ends the process.
  ir_validate v;
  v.run(instructions);
}

/* Replaces a variable index into an array or a matrix by a binary tree of
 * comparisons with conditional assignments through a temporary, for the
 * variable modes the options select. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_rvalue_visitor.h"
#include "util/ralloc.h"

#include <assert.h>

namespace {

// Lowers a[i] with a non-constant i by copying the index, and for a write also the assigned value,
// into temporaries placed before the statement, then choosing among the elements by comparisons.
// The visitor picks the dereferences: reads come through handle_rvalue, writes through visit_leave
// on the assignment. convert_dereference_array builds the temporaries and hands them to
// switch_generator, which splits the index range with nested ifs and calls assignment_generator
// for each element. A read ends as a reference to the value temporary; a lowered write is removed
// once its replacements stand before it.
bool is_array_or_matrix(const ir_rvalue *ir) { return ir->type->is_array() || ir->type->is_matrix(); }

unsigned length_of(const glsl_type *type) { return type->is_array() ? type->length : type->matrix_cols; }

/* What lies `depth` steps into a left-hand side, through the arrays and
 * records it is an element or field of; null past its variable. */
ir_rvalue *lhs_step(ir_rvalue *lhs, unsigned depth) {
  for (; lhs != nullptr && depth > 0; depth--) {
    if (ir_dereference_array *a = lhs->as_dereference_array())
      lhs = a->array;
    else if (auto *r = dynamic_cast<ir_dereference_record *>(lhs))
      lhs = r->record;
    else
      lhs = nullptr;
  }
  return lhs;
}

/* Writes or reads one element of the indexed value, under a condition. A
 * write whose variable index lies inside its left-hand side (`lhs`, the
 * index `lhs_depth` steps in) writes the whole left-hand side with that
 * index constant. */
struct assignment_generator {
  // Appends one assignment for element i to list; without a condition of its own or a
  // write_condition it is unconditional. What it takes from the original is cloned, since each
  // element needs its own copy of the tree.
  void generate(unsigned i, ir_rvalue *condition, exec_list *list) const {
    void *mem_ctx = ralloc_parent(base_ir);
    ir_rvalue *element;
    if (lhs != nullptr) {
      element = lhs->clone(mem_ctx, nullptr);
      // The clone has the same shape as lhs, so the same number of steps reaches the dereference
      // to fix. For a[i][1] = v, lhs_depth is 1 and the copy for element 2 writes a[2][1].
      lhs_step(element, lhs_depth)->as_dereference_array()->array_index = new (mem_ctx) ir_constant(i);
    } else {
      element = new (mem_ctx) ir_dereference_array(array->clone(mem_ctx, nullptr), new (mem_ctx) ir_constant(i));
    }
    ir_dereference *value = new (mem_ctx) ir_dereference_variable(var);
    if (is_write) {
      /* A conditional write stays conditional. */
      if (write_condition != nullptr) {
        ir_rvalue *also = write_condition->clone(mem_ctx, nullptr);
        condition = condition == nullptr ? also
                                         : new (mem_ctx)
                                               ir_expression(ir_binop_logic_and, glsl_type::bool_type, also, condition);
      }
      // The original write mask is kept, so components the source statement left alone are not
      // touched.
      list->push_tail(new (mem_ctx) ir_assignment(element->as_dereference(), value, condition, write_mask));
    } else {
      list->push_tail(new (mem_ctx) ir_assignment(value, element, condition));
    }
  }

  ir_rvalue *array;
  ir_instruction *base_ir;
  ir_variable *var;
  bool is_write;
  unsigned write_mask;
  ir_rvalue *write_condition;
  ir_rvalue *lhs = nullptr;
  unsigned lhs_depth = 0;
};

struct switch_generator {
  static constexpr unsigned linear_sequence_max_length = 4;
  static constexpr unsigned condition_components = 4;

  void linear_sequence(unsigned begin, unsigned end, exec_list *list) const {
    if (begin == end)
      return;
    /* A read starts from the first element: some value is always there. */
    unsigned first = begin;
    if (!generator.is_write) {
      // No test guards this one, so an index past the end yields the first element of the leaf it
      // reaches: with length 10, index 12 ends in the leaf 7 to 9 and reads element 7.
      generator.generate(begin, nullptr, list);
      first++;
    }
    const glsl_type *index_type = index->type;
    for (unsigned i = first; i < end; i += condition_components) {
      // The last group may be shorter. Reading the range 3 to 7, end excluded, assigns element 3
      // outright, then compares 4, 5 and 6 together with k = 3.
      const unsigned k = end - i < condition_components ? end - i : condition_components;
      ir_constant_data values = {};
      for (unsigned j = 0; j < k; j++) {
        // The constants take the index's own signedness so that both sides of the comparison have
        // one type.
        if (index_type->base_type == GLSL_TYPE_UINT)
          values.u[j] = i + j;
        else
          values.i[j] = static_cast<int>(i + j);
      }
      const glsl_type *vector_type = glsl_type::by_shape(index_type->base_type, k, 1);
      ir_rvalue *broadcast = new (mem_ctx) ir_swizzle(new (mem_ctx) ir_dereference_variable(index), 0, 0, 0, 0, k);
      auto *test = new (mem_ctx) ir_expression(ir_binop_equal, glsl_type::by_shape(GLSL_TYPE_BOOL, k, 1), broadcast,
                                               new (mem_ctx) ir_constant(vector_type, &values));
      auto *cond = new (mem_ctx) ir_variable(test->type, "dereference_array_condition", ir_var_temporary);
      list->push_tail(cond);
      list->push_tail(new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(cond), test, nullptr));
      for (unsigned j = 0; j < k; j++) {
        ir_rvalue *which = new (mem_ctx) ir_dereference_variable(cond);
        if (k > 1)
          which = new (mem_ctx) ir_swizzle(which, j, 0, 0, 0, 1);
        generator.generate(i + j, which, list);
      }
    }
  }

  // Emits a binary tree of ifs over begin to end, end excluded, with short runs at the leaves. For
  // length 10 the splits are at 5, then at 2 and 7, giving the leaves 0-1, 2-4, 5-6 and 7-9, so
  // two branches reach a leaf.
  void bisect(unsigned begin, unsigned end, exec_list *list) const {
    if (end - begin <= linear_sequence_max_length) {
      linear_sequence(begin, end, list);
      return;
    }
    assert(index->type->is_integer() && "index->type->is_integer()");
    const unsigned middle = (begin + end) / 2;
    ir_constant *bound = index->type->base_type == GLSL_TYPE_UINT ? new (mem_ctx) ir_constant(middle)
                                                                  : new (mem_ctx) ir_constant(static_cast<int>(middle));
    auto *iff = new (mem_ctx) ir_if(new (mem_ctx) ir_expression(ir_binop_less, glsl_type::bool_type,
                                                                new (mem_ctx) ir_dereference_variable(index), bound));
    // Each half goes into its own branch list, so only the assignments of the leaf that is reached
    // execute.
    bisect(begin, middle, &iff->then_list);
    bisect(middle, end, &iff->else_list);
    list->push_tail(iff);
  }

  // Held by reference, so the assignment_generator must outlive this object;
  // convert_dereference_array keeps both as locals.
  const assignment_generator &generator;
  ir_variable *index;
  void *mem_ctx;
};

class variable_index_to_cond_assign_visitor : public ir_rvalue_visitor {
 public:
  variable_index_to_cond_assign_visitor(bool lower_inputs, bool lower_outputs, bool lower_temps, bool lower_uniforms)
      : lower_inputs(lower_inputs),
        lower_outputs(lower_outputs),
        lower_temps(lower_temps),
        lower_uniforms(lower_uniforms) {}

  using ir_rvalue_visitor::visit_leave;

  bool needs_lowering(ir_dereference_array *deref) const;
  /* lhs_depth: for a write, how many steps into the left-hand side the
   * dereference lies (0: it is the left-hand side). */
  ir_variable *convert_dereference_array(ir_dereference_array *orig_deref, ir_assignment *orig_assign,
                                         unsigned lhs_depth = 0);

  void handle_rvalue(ir_rvalue **pir) override;
  ir_visitor_status visit_leave(ir_assignment *ir) override;

  bool progress = false;
  bool lower_inputs;
  bool lower_outputs;
  bool lower_temps;
  bool lower_uniforms;
};

// True for a non-constant index into an array or matrix whose storage was selected for lowering.
// Null is accepted, so callers can pass on the result of a failed cast; an index into a vector is
// refused.
bool variable_index_to_cond_assign_visitor::needs_lowering(ir_dereference_array *deref) const {
  if (deref == nullptr || deref->array_index->as_constant() != nullptr || !is_array_or_matrix(deref->array))
    return false;
  // A constant array, or a value with no variable behind it, has no mode to look up and follows
  // the option for temporaries.
  if (deref->array->as_constant() != nullptr)
    return lower_temps;
  const ir_variable *var = deref->array->referenced_variable();
  if (var == nullptr)
    return lower_temps;
  switch (var->mode) {
  case ir_var_uniform: return lower_uniforms;
  case ir_var_in: return var->location == -1 ? lower_temps : lower_inputs;
  case ir_var_out: return var->location == -1 ? lower_temps : lower_outputs;
  case ir_var_auto:
  case ir_var_inout:
  case ir_var_temporary: return lower_temps;
  default: assert(!"Should not get here."); return false;
  }
}

// Builds the lowered code before base_ir and returns the value temporary. With orig_assign null it
// is a read, and the caller must substitute the temporary; otherwise it is a write, and the caller
// must remove the assignment, whose right-hand side has been moved out.
ir_variable *variable_index_to_cond_assign_visitor::convert_dereference_array(ir_dereference_array *orig_deref,
                                                                              ir_assignment *orig_assign,
                                                                              unsigned lhs_depth) {
  assert(is_array_or_matrix(orig_deref->array) && "is_array_or_matrix(orig_deref->array)");
  const unsigned length = length_of(orig_deref->array->type);
  void *mem_ctx = ralloc_parent(base_ir);

  ir_variable *var;
  if (orig_assign != nullptr) {
    // The temporary takes the type of the right-hand side, which can differ from that of
    // orig_deref, as when the index lies deeper in the left-hand side.
    var = new (mem_ctx) ir_variable(orig_assign->rhs->type, "dereference_array_value", ir_var_temporary);
    base_ir->insert_before(var);
    base_ir->insert_before(new (mem_ctx)
                               ir_assignment(new (mem_ctx) ir_dereference_variable(var), orig_assign->rhs, nullptr));
  } else {
    var = new (mem_ctx) ir_variable(orig_deref->type, "dereference_array_value", ir_var_temporary);
    base_ir->insert_before(var);
  }

  auto *index = new (mem_ctx) ir_variable(orig_deref->array_index->type, "dereference_array_index", ir_var_temporary);
  base_ir->insert_before(index);
  // The index is evaluated once here; the comparisons then read the temporary.
  base_ir->insert_before(
      new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(index), orig_deref->array_index, nullptr));

  const assignment_generator ag = {orig_deref->array,
                                   base_ir,
                                   var,
                                   orig_assign != nullptr,
                                   orig_assign != nullptr ? orig_assign->write_mask : 0u,
                                   orig_assign != nullptr ? orig_assign->condition : nullptr,
                                   lhs_depth > 0 ? orig_assign->lhs : nullptr,
                                   lhs_depth};
  const switch_generator sg = {ag, index, mem_ctx};
  exec_list list;
  sg.bisect(0, length, &list);
  base_ir->insert_before(&list);
  return var;
}

void variable_index_to_cond_assign_visitor::handle_rvalue(ir_rvalue **pir) {
  /* Inside an assignment's left-hand side nothing is read: the write is
    * lowered as a whole. */
  if (*pir == nullptr || walking_lhs)
    return;
  ir_dereference_array *orig_deref = (*pir)->as_dereference_array();
  if (!needs_lowering(orig_deref))
    return;
  ir_variable *var = convert_dereference_array(orig_deref, nullptr);
  assert(var && "var");
  *pir = new (ralloc_parent(base_ir)) ir_dereference_variable(var);
  progress = true;
}

ir_visitor_status variable_index_to_cond_assign_visitor::visit_leave(ir_assignment *ir) {
  // The base class step runs before the write is lowered, because lowering moves the right-hand
  // side out and removes the assignment.
  ir_rvalue_visitor::visit_leave(ir);
  /* The outermost variable index of the left-hand side, which may lie
   * inside an element or field written with a constant index
   * (a[i][1] = v): the write is lowered as a whole. */
  for (unsigned depth = 0;; depth++) {
    ir_rvalue *step = lhs_step(ir->lhs, depth);
    if (step == nullptr)
      break;
    ir_dereference_array *orig_deref = step->as_dereference_array();
    if (needs_lowering(orig_deref)) {
      convert_dereference_array(orig_deref, ir, depth);
      ir->remove();
      progress = true;
      // One index is lowered per visit: in a[i][j] = v with both variable, j at depth 0 is taken,
      // and a[i] stays variable in the copies.
      break;
    }
  }
  return visit_continue;
}

}  // namespace

bool lower_variable_array_index(exec_list *instructions, bool lower_inputs, bool lower_outputs, bool lower_temporaries,
                                bool lower_uniforms) {
  variable_index_to_cond_assign_visitor v(lower_inputs, lower_outputs, lower_temporaries, lower_uniforms);
  v.run(instructions);
  return v.progress;
}

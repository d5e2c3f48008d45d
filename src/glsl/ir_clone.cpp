/* Deep copies of IR nodes. References that are not ownership (a
 * dereference's variable, a call's callee) are remapped through the table
 * when it knows the target, so a copied body can refer to copied
 * declarations. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "util/ralloc.h"
#include "util/hash_table.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

// Lets an optional child be copied without a null test at the call site: a null child stays null
// in the copy. Children cloned by a direct call, such as an if's condition or an assignment's rhs,
// must not be null.
template <typename T>
T *clone_or_null(const T *ir, void *mem_ctx, hash_table *ht) {
  return ir != nullptr ? ir->clone(mem_ctx, ht) : nullptr;
}

// Appends copies in source order, and the table depends on that order: a variable's clone
// registers itself, so a dereference further down the list finds the copy, while one cloned ahead
// of its declaration would keep the original variable. Whatever out already holds stays in front.
void clone_list_items(void *mem_ctx, hash_table *ht, exec_list *out, const exec_list *in) {
  for (const ir_instruction *ir : in->items<ir_instruction>())
    out->push_tail(ir->clone(mem_ctx, ht));
}

}  // namespace

ir_variable *ir_variable::clone(void *mem_ctx, hash_table *ht) const {
  auto *copy = new (mem_ctx) ir_variable(type, name, ir_variable_mode(mode));
  copy->highest_array_index = highest_array_index;
  copy->read_only = read_only;
  copy->centroid = centroid;
  copy->invariant = invariant;
  copy->interpolation = interpolation;
  copy->whole_array_assignable = whole_array_assignable;
  copy->origin_upper_left = origin_upper_left;
  copy->pixel_center_integer = pixel_center_integer;
  copy->location_given = location_given;
  copy->location = location;
  copy->extension_name = extension_name;
  // The constant value is a node of its own, so it is copied deeply instead of being shared by the
  // two variables.
  copy->const_value = clone_or_null(const_value, mem_ctx, ht);
  // The copy is the data and the original is the key. Dereferences and loop counters cloned later
  // look this entry up; with a null table they stay on the original variable.
  if (ht != nullptr)
    hash_table_add(ht, copy, this);
  return copy;
}

// Signatures enter the table after their bodies are cloned. Cloning a call does not consult the
// table, so a call copied ahead of its callee is still re-pointed by the later pass in
// clone_instruction_list.
ir_function *ir_function::clone(void *mem_ctx, hash_table *ht) const {
  auto *copy = new (mem_ctx) ir_function(name);
  for (const ir_function_signature *sig : signatures.items<ir_function_signature>()) {
    ir_function_signature *sig_copy = sig->clone(mem_ctx, ht);
    sig_copy->function = copy;
    copy->signatures.push_tail(sig_copy);
    if (ht != nullptr)
      hash_table_add(ht, sig_copy, sig);
  }
  return copy;
}

// Copies the return type, the builtin flag and the parameters, and leaves the body empty. The link
// to the owning function is not set here; ir_function::clone does that.
ir_function_signature *ir_function_signature::clone_prototype(void *mem_ctx, hash_table *ht) const {
  auto *copy = new (mem_ctx) ir_function_signature(return_type);
  copy->builtin = builtin;
  for (const ir_variable *param : parameters.items<ir_variable>()) {
    /* __null, so the message reads as the parameter check always has. */
    assert(const_cast<ir_variable *>(param)->as_variable() != __null);
    copy->parameters.push_tail(param->clone(mem_ctx, ht));
  }
  return copy;
}

ir_function_signature *ir_function_signature::clone(void *mem_ctx, hash_table *ht) const {
  // The parameters must be cloned before the body: the table then knows them when the body's
  // dereferences are copied. In the other order the new body would go on reading the original's
  // parameters.
  ir_function_signature *copy = clone_prototype(mem_ctx, ht);
  copy->defined = defined;
  clone_list_items(mem_ctx, ht, &copy->body, &body);
  return copy;
}

ir_if *ir_if::clone(void *mem_ctx, hash_table *ht) const {
  auto *copy = new (mem_ctx) ir_if(condition->clone(mem_ctx, ht));
  clone_list_items(mem_ctx, ht, &copy->then_list, &then_list);
  clone_list_items(mem_ctx, ht, &copy->else_list, &else_list);
  return copy;
}

ir_loop *ir_loop::clone(void *mem_ctx, hash_table *ht) const {
  auto *copy = new (mem_ctx) ir_loop();
  copy->from = clone_or_null(from, mem_ctx, ht);
  copy->to = clone_or_null(to, mem_ctx, ht);
  copy->increment = clone_or_null(increment, mem_ctx, ht);
  /* A counter declared in the copied code names its copy, as every
   * dereference of it in the body does; one declared outside stays. */
  copy->counter = counter;
  if (ht != nullptr && counter != nullptr) {
    if (void *mapped = hash_table_lookup(ht, counter))
      copy->counter = static_cast<ir_variable *>(mapped);
  }
  clone_list_items(mem_ctx, ht, &copy->body, &body);
  copy->comparitor = comparitor;
  return copy;
}

ir_assignment *ir_assignment::clone(void *mem_ctx, hash_table *ht) const {
  ir_rvalue *new_condition = clone_or_null(condition, mem_ctx, ht);
  // The null destination is a placeholder until the cloned lhs is stored below. The write mask is
  // carried over unchanged.
  auto *copy = new (mem_ctx) ir_assignment(nullptr, rhs->clone(mem_ctx, ht), new_condition, write_mask);
  /* Stored as it stands: the lhs was settled when the original was built. */
  copy->lhs = lhs->clone(mem_ctx, ht);
  return copy;
}

ir_return *ir_return::clone(void *mem_ctx, hash_table *ht) const {
  return new (mem_ctx) ir_return(clone_or_null(value, mem_ctx, ht));
}

ir_discard *ir_discard::clone(void *mem_ctx, hash_table *ht) const {
  return new (mem_ctx) ir_discard(clone_or_null(condition, mem_ctx, ht));
}

ir_loop_jump *ir_loop_jump::clone(void *mem_ctx, hash_table *) const { return new (mem_ctx) ir_loop_jump(mode); }

ir_expression *ir_expression::clone(void *mem_ctx, hash_table *ht) const {
  // Unused slots stay null, so a single constructor call serves one to four operands. The i < 4
  // bound keeps the loop inside op whatever the operand count says.
  ir_rvalue *op[4] = {nullptr, nullptr, nullptr, nullptr};
  const unsigned count = get_num_operands();
  for (unsigned i = 0; i < count && i < 4; i++)
    op[i] = clone_or_null(operands[i], mem_ctx, ht);
  return new (mem_ctx) ir_expression(operation, type, op[0], op[1], op[2], op[3]);
}

ir_texture *ir_texture::clone(void *mem_ctx, hash_table *ht) const {
  auto *copy = new (mem_ctx) ir_texture(op);
  copy->type = type;
  copy->sampler = clone_or_null(sampler, mem_ctx, ht);
  copy->coordinate = clone_or_null(coordinate, mem_ctx, ht);
  copy->proj_divisor = clone_or_null(proj_divisor, mem_ctx, ht);
  copy->shadow_comparitor = clone_or_null(shadow_comparitor, mem_ctx, ht);
  for (unsigned i = 0; i < 3; i++)
    copy->offsets[i] = offsets[i];
  // lod_operands fills an array with the addresses of the operand fields that this op uses and
  // returns their number. The copy has the same op, so its slots line up with the original's and
  // no switch on op is needed here. The cast is needed because the method hands out writable
  // addresses; the original is just read through them.
  ir_rvalue **from[2];
  ir_rvalue **to[2];
  const unsigned lod_count = const_cast<ir_texture *>(this)->lod_operands(from);
  copy->lod_operands(to);
  for (unsigned i = 0; i < lod_count; i++)
    *to[i] = clone_or_null(*from[i], mem_ctx, ht);
  return copy;
}

ir_swizzle *ir_swizzle::clone(void *mem_ctx, hash_table *ht) const {
  return new (mem_ctx) ir_swizzle(value->clone(mem_ctx, ht), mask);
}

ir_dereference_variable *ir_dereference_variable::clone(void *mem_ctx, hash_table *ht) const {
  // A miss in the table is normal: when a copied body reads a variable declared outside it, the
  // copy refers to that same variable.
  ir_variable *target = variable;
  if (ht != nullptr && variable != nullptr) {
    if (void *mapped = hash_table_lookup(ht, variable))
      target = static_cast<ir_variable *>(mapped);
  }
  return new (mem_ctx) ir_dereference_variable(target);
}

ir_dereference_array *ir_dereference_array::clone(void *mem_ctx, hash_table *ht) const {
  return new (mem_ctx) ir_dereference_array(array->clone(mem_ctx, ht), array_index->clone(mem_ctx, ht));
}

ir_dereference_record *ir_dereference_record::clone(void *mem_ctx, hash_table *ht) const {
  return new (mem_ctx) ir_dereference_record(record->clone(mem_ctx, ht), field);
}

ir_call *ir_call::clone(void *mem_ctx, hash_table *ht) const {
  // An error call is rebuilt from the context alone; its callee and arguments are not carried
  // over.
  if (type == glsl_type::error_type)
    return make_error_call(mem_ctx);
  exec_list new_arguments;
  clone_list_items(mem_ctx, ht, &new_arguments, &arguments);
  /* Same callee for now: a list clone re-points it afterwards. */
  return new (mem_ctx) ir_call(callee, &new_arguments);
}

ir_constant *ir_constant::clone(void *mem_ctx, hash_table *ht) const {
  switch (type->base_type) {
  case GLSL_TYPE_UINT:
  case GLSL_TYPE_INT:
  case GLSL_TYPE_FLOAT:
  case GLSL_TYPE_BOOL: return new (mem_ctx) ir_constant(type, &value);
  case GLSL_TYPE_RECORD: {
    // The constructor moves the nodes out of this list, so the new constant holds the field copies
    // and the local list ends up empty.
    exec_list field_copies;
    clone_list_items(mem_ctx, ht, &field_copies, &fields);
    return new (mem_ctx) ir_constant(type, &field_copies);
  }
  case GLSL_TYPE_ARRAY_OF: {
    auto *copy = new (mem_ctx) ir_constant();
    copy->type = type;
    // The pointer array is a ralloc child of the copy and is freed with it, while the element
    // constants live in mem_ctx. Zeroing matters when the source has no elements: the copy then
    // has an array of null entries.
    copy->elements = static_cast<ir_constant **>(ralloc_alloc_array_zeroed(copy, sizeof(ir_constant *), type->length));
    for (unsigned i = 0; i < type->length && elements != nullptr; i++)
      copy->elements[i] = clone_or_null(elements[i], mem_ctx, ht);
    return copy;
  }
  default: break;
  }
  /* A constant can only be numeric, bool, a structure or an array: anything
    * else is a compiler bug, and a copy of it would only spread it. */
  fflush(stderr);
  fprintf(stderr, "ir_constant::clone: constant of unexpected base type %u (%s)\n", unsigned(type->base_type),
          type->name ? type->name : "");
  abort();
}

namespace {

/* Re-points calls at copied signatures. */
class fixup_ir_call_visitor : public ir_hierarchical_visitor {
 public:
  explicit fixup_ir_call_visitor(hash_table *ht) : ht(ht) {}

  using ir_hierarchical_visitor::visit_enter;
  // A callee that was not copied, such as a function outside the cloned list, is not in the table
  // and stays as it is. Continuing the walk also reaches calls nested deeper in the tree.
  ir_visitor_status visit_enter(ir_call *ir) override {
    if (void *mapped = hash_table_lookup(ht, ir->callee))
      ir->retarget_callee(static_cast<ir_function_signature *>(mapped));
    return visit_continue;
  }

 private:
  hash_table *ht;
};

}  // namespace

// Works in two passes over one table. Cloning records the copied variables and signatures; the
// visitor then moves calls to the copied signatures, which cannot be done earlier because a call
// may be cloned before its callee is recorded. The second pass walks the whole of out, so
// instructions that were there beforehand are visited too.
void clone_instruction_list(void *mem_ctx, exec_list *out, const exec_list *in) {
  hash_table *ht = hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs);
  clone_list_items(mem_ctx, ht, out, in);
  fixup_ir_call_visitor fixup(ht);
  fixup.run(out);
  hash_table_destroy(ht);
}

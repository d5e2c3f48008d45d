/*
 * Implements the nodes of the shader's intermediate tree: how each takes its type from its
 * operands, how assignments and dereferences answer questions about the variable beneath them, and
 * how lists are walked and moved. An rvalue starts with the error type, and its constructor
 * replaces that when the operands allow it. Swizzles on the left of an assignment are turned into
 * a write mask plus a reordered right side. Nodes belong to ralloc contexts, and helper nodes are
 * allocated in the context of a node already at hand.
 */
#include "glsl/ir.h"

#include "glsl/glsl_types.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_visitor.h"
#include "util/ralloc.h"

#include <assert.h>
#include <limits.h>
#include <string.h>

// Expanded once for each class in IR_NODE_CLASSES. The body is repeated per class because the
// static type of this selects the visit overload.
#define IR_PLAIN_ACCEPT(name) \
  void name::accept(ir_visitor *v) { v->visit(this); }
IR_NODE_CLASSES(IR_PLAIN_ACCEPT)
#undef IR_PLAIN_ACCEPT

namespace {

bool is_sampler(const glsl_type *type) { return type->base_type == GLSL_TYPE_SAMPLER_UNIT; }

// Strips any depth of arrays in the loop, then recurses into structure fields.
// ir_dereference::is_assignable uses it to refuse writes to such values.
bool type_contains_sampler(const glsl_type *type) {
  while (type->base_type == GLSL_TYPE_ARRAY_OF)
    type = type->fields.array_element;
  if (is_sampler(type))
    return true;
  if (type->base_type != GLSL_TYPE_RECORD)
    return false;
  for (unsigned i = 0; i < type->length; i++) {
    if (type_contains_sampler(type->fields.members[i].type))
      return true;
  }
  return false;
}

/* A low-bit mask enabling one channel per component of a vector or scalar. */
unsigned write_mask_for(const glsl_type *type) {
  // The range test relies on the numeric and bool types coming first in glsl_type_base. Matrices,
  // arrays, records, samplers and a null type get mask 0.
  if (type == nullptr || type->base_type > GLSL_TYPE_BOOL || type->matrix_cols != 1)
    return 0;
  // vec3 gives (1 << 3) - 1 = 7, a scalar gives 1.
  return (1u << type->vector_elements) - 1;
}

}  // namespace

/* ---- ir_variable ---- */

ir_variable::ir_variable(const glsl_type *type, const char *name, ir_variable_mode mode)
    : ir_instruction(ir_type_variable, type),
      name(ralloc_copy_string(this, name)),
      highest_array_index(0),
      read_only(0),
      centroid(0),
      invariant(0),
      used(0),
      mode(mode),
      interpolation(ir_var_smooth),
      whole_array_assignable(0),
      origin_upper_left(0),
      pixel_center_integer(0),
      location_given(0),
      location(-1),
      extension_name(nullptr),
      const_value(nullptr) {
  // Makes is_assignable refuse the variable. Only a bare sampler is marked; arrays and structures
  // holding one are caught there by type.
  if (type != nullptr && is_sampler(type))
    read_only = 1;
}

// The field indexes the table directly, so the order must match the interpolation enum.
const char *ir_variable::interpolation_spelling() const {
  static const char *const spellings[] = {"smooth", "flat", "noperspective", ""};
  return spellings[interpolation];
}

/* ---- functions ---- */

ir_function::ir_function(const char *name) : ir_instruction(ir_type_function), name(ralloc_copy_string(this, name)) {}

// One signature that is not built in is enough; a function without signatures gives false.
bool ir_function::has_non_builtin_signature() {
  for (ir_function_signature *sig : signatures.items<ir_function_signature>()) {
    if (!sig->builtin)
      return true;
  }
  return false;
}

ir_function_signature::ir_function_signature(const glsl_type *return_type)
    : ir_instruction(ir_type_function_signature), return_type(return_type), defined(0), builtin(0), function(nullptr) {}

// Walks both parameter lists in step and returns the name of this signature's first differing
// parameter, or null when all agree. It stops at the shorter list and does not compare types, so
// matching counts and types must be established beforehand.
const char *ir_function_signature::first_qualifier_mismatch(exec_list *other_params) {
  exec_node *a = parameters.get_head();
  exec_node *b = other_params->get_head();
  for (; !a->is_tail_sentinel() && !b->is_tail_sentinel(); a = a->next, b = b->next) {
    auto *mine = static_cast<ir_variable *>(a);
    auto *theirs = static_cast<ir_variable *>(b);
    if (mine->read_only != theirs->read_only || mine->mode != theirs->mode ||
        mine->interpolation != theirs->interpolation || mine->centroid != theirs->centroid)
      return mine->name;
  }
  return nullptr;
}

// The old parameters are unlinked, not released; the nodes of list then take their place without
// being copied.
void ir_function_signature::take_parameters(exec_list *list) {
  for (exec_node *param : parameters.items<exec_node>())
    param->remove();
  list->move_nodes_to(&parameters);
}

/* ---- statements ---- */

ir_if::ir_if(ir_rvalue *condition) : ir_instruction(ir_type_if), condition(condition) {}

ir_loop::ir_loop()
    : ir_instruction(ir_type_loop),
      from(nullptr),
      to(nullptr),
      increment(nullptr),
      counter(nullptr),
      comparitor(ir_unop_neg) {}

// The write mask first covers all components of the right side; attach_lhs then rewrites it
// together with rhs, so both must be set before that call.
ir_assignment::ir_assignment(ir_rvalue *lhs, ir_rvalue *rhs, ir_rvalue *condition)
    : ir_instruction(ir_type_assignment),
      lhs(nullptr),
      rhs(rhs),
      condition(condition),
      write_mask(write_mask_for(rhs ? rhs->type : nullptr)) {
  attach_lhs(lhs);
}

// For a left side that has no swizzle. The mask keeps its low four bits, and rhs should hold one
// component per set bit, packed in channel order.
ir_assignment::ir_assignment(ir_dereference *lhs, ir_rvalue *rhs, ir_rvalue *condition, unsigned write_mask)
    : ir_instruction(ir_type_assignment), lhs(lhs), rhs(rhs), condition(condition), write_mask(write_mask & 0xf) {}

// Turns a swizzled left side into a plain one. For v.zx = r the mask starts as 3; z takes r.x and
// x takes r.y, so the mask becomes 5 (x and z) and the right side ends as r.yx. The context comes
// from this node, so the assignment must itself be allocated with ralloc.
void ir_assignment::attach_lhs(ir_rvalue *new_lhs) {
  void *mem_ctx = ralloc_parent(this);
  bool swizzled = false;

  // Swizzles can be nested, as in v.wzyx.xy; each pass peels off the outermost one.
  for (ir_swizzle *swiz = new_lhs ? new_lhs->as_swizzle() : nullptr; swiz != nullptr;
       swiz = new_lhs ? new_lhs->as_swizzle() : nullptr) {
    unsigned mask = 0;
    // route[c] is the right side's component that goes to channel c. Channels that are not written
    // keep 0 as a filler, which the final packing drops.
    unsigned route[4] = {0, 0, 0, 0};
    unsigned route_count = 0;
    for (unsigned i = 0; i < swiz->mask.count; i++) {
      /* Unwritten channels route nothing: the rhs may not have them. */
      if (!(write_mask & (1u << i)))
        continue;
      const unsigned c = swiz->component(i);
      mask |= 1u << c;
      route[c] = i;
      // Wide enough to reach the highest written channel: writing x and z needs three components,
      // not two.
      if (c + 1 > route_count)
        route_count = c + 1;
    }
    // From here the mask speaks of the channels of swiz->value, which is what the next pass has to
    // read.
    write_mask = mask;
    rhs = new (mem_ctx) ir_swizzle(rhs, route[0], route[1], route[2], route[3], route_count);
    new_lhs = swiz->value;
    swizzled = true;
  }

  // Packs the right side to one component per written channel. This waits until the last pass,
  // since the passes index rhs by channel: in the example, r.yxx with mask 5 becomes its
  // components 0 and 2.
  if (swizzled) {
    unsigned channels[4];
    unsigned n = 0;
    for (unsigned i = 0; i < 4; i++) {
      if (write_mask & (1u << i))
        channels[n++] = i;
    }
    rhs = new (mem_ctx) ir_swizzle(rhs, channels, n);
  }
  lhs = new_lhs;
}

// The variable, when the assignment targets it as a whole; a vector also needs every channel, so a
// vec3 needs mask 7. The condition is not consulted, so a caller that needs a certain write must
// look at it too.
ir_variable *ir_assignment::fully_written_variable() {
  ir_variable *v = lhs ? lhs->whole_variable() : nullptr;
  if (v == nullptr)
    return nullptr;
  if (v->type->is_vector())
    return write_mask == write_mask_for(v->type) ? v : nullptr;
  return v;
}

/* ---- rvalues ---- */

ir_rvalue::ir_rvalue(ir_class_tag tag) : ir_instruction(tag, glsl_type::error_type) {}

namespace {

/* The operand next to a constant that `is_const` accepts, when `ir` is an
 * `op` expression. */
ir_rvalue *operand_beside_constant(ir_rvalue *ir, int op, bool (ir_rvalue::*is_const)() const) {
  // Accepts null and passes it on as null, which lets match_saturate chain two calls without a
  // test between them.
  ir_expression *expr = ir ? ir->as_expression() : nullptr;
  if (expr == nullptr || expr->operation != op)
    return nullptr;
  ir_rvalue *a = expr->operands[0];
  ir_rvalue *b = expr->operands[1];
  // Tries both sides, because min and max may have their constant first or second.
  if (a != nullptr && (a->*is_const)())
    return b;
  if (b != nullptr && (b->*is_const)())
    return a;
  return nullptr;
}

}  // namespace

// Finds x in max(min(x, 1), 0) and in min(max(x, 0), 1), with the constants on either side; null
// if neither form fits.
ir_rvalue *ir_rvalue::match_saturate() {
  ir_rvalue *inner = operand_beside_constant(this, ir_binop_max, &ir_rvalue::is_constant_zero);
  if (ir_rvalue *x = operand_beside_constant(inner, ir_binop_min, &ir_rvalue::is_constant_one))
    return x;
  inner = operand_beside_constant(this, ir_binop_min, &ir_rvalue::is_constant_one);
  return operand_beside_constant(inner, ir_binop_max, &ir_rvalue::is_constant_zero);
}

/* ---- textures ---- */

namespace {
// Indexed by ir_texture_op_kind, so the order must match that enum.
const char *const texture_op_spellings[] = {"tex", "txb", "txl", "txd", "txf"};
constexpr int texture_op_count = sizeof(texture_op_spellings) / sizeof(texture_op_spellings[0]);
}  // namespace

ir_texture::ir_texture(ir_texture_op_kind op)
    : ir_rvalue(ir_type_texture),
      op(op),
      sampler(nullptr),
      coordinate(nullptr),
      proj_divisor(nullptr),
      shadow_comparitor(nullptr),
      offsets{0, 0, 0},
      bias(nullptr),
      dPdy(nullptr) {}

// The result has four components of the sampler's base type: usampler2D gives uvec4. A null or
// non-sampler dereference is stored, but the type stays as it was.
void ir_texture::bind_sampler(ir_dereference *deref) {
  sampler = deref;
  if (deref == nullptr || !is_sampler(deref->type))
    return;
  switch (deref->type->sampler_base) {
  case GLSL_TYPE_UINT: type = glsl_type::uvec4_type; break;
  case GLSL_TYPE_INT: type = glsl_type::ivec4_type; break;
  case GLSL_TYPE_FLOAT: type = glsl_type::vec4_type; break;
  default: break;
  }
}

const char *ir_texture::op_spelling() const { return op >= 0 && op < texture_op_count ? texture_op_spellings[op] : ""; }

// The inverse of op_spelling: the index is the operation's enum value, and -1 means the spelling
// is unknown.
int ir_texture::op_from_spelling(const char *text) {
  for (int i = 0; i < texture_op_count; i++) {
    if (strcmp(texture_op_spellings[i], text) == 0)
      return i;
  }
  return -1;
}

// Hands out the addresses of the operand fields, so a caller can replace an operand in place. Only
// as many slots as the return value says are filled.
unsigned ir_texture::lod_operands(ir_rvalue **slots[2]) {
  switch (op) {
  case ir_txb: slots[0] = &bias; return 1;
  case ir_txl:
  case ir_txf: slots[0] = &lod; return 1;
  case ir_txd:
    slots[0] = &dPdx;
    slots[1] = &dPdy;
    return 2;
  case ir_tex: break;
  }
  return 0;
}

/* ---- swizzles ---- */

ir_swizzle::ir_swizzle(ir_rvalue *value, unsigned x, unsigned y, unsigned z, unsigned w, unsigned count)
    : ir_rvalue(ir_type_swizzle), value(value), mask{} {
  const unsigned components[4] = {x, y, z, w};
  init_mask(components, count);
}

ir_swizzle::ir_swizzle(ir_rvalue *value, const unsigned *components, unsigned count)
    : ir_rvalue(ir_type_swizzle), value(value), mask{} {
  init_mask(components, count);
}

// Takes the mask as given, including its repeats flag, which is not worked out again here.
ir_swizzle::ir_swizzle(ir_rvalue *value, ir_swizzle_mask mask) : ir_rvalue(ir_type_swizzle), value(value), mask(mask) {
  type = glsl_type::by_shape(value->type->base_type, mask.count, 1);
}

// Stores the channels, notes whether one occurs twice and sets the type from the count: one
// channel of a vec4 gives float, three give vec3. Only the first count components are read; the
// rest of the mask is 0.
void ir_swizzle::init_mask(const unsigned *components, unsigned count) {
  assert(count >= 1 && count <= 4);
  unsigned c[4] = {0, 0, 0, 0};
  for (unsigned i = 0; i < count; i++) {
    assert(components[i] < 4);
    c[i] = components[i];
    for (unsigned j = 0; j < i; j++) {
      if (c[j] == c[i])
        mask.repeats = 1;
    }
  }
  mask.x = c[0];
  mask.y = c[1];
  mask.z = c[2];
  mask.w = c[3];
  mask.count = count;
  type = glsl_type::by_shape(value->type->base_type, count, 1);
}

// i must be below 4; it is not checked.
unsigned ir_swizzle::component(unsigned i) const {
  const unsigned c[4] = {mask.x, mask.y, mask.z, mask.w};
  return c[i];
}

// A repeated channel, as in v.xx, would be written twice, so such a swizzle cannot be a target.
bool ir_swizzle::is_assignable() { return value->is_assignable() && !mask.repeats; }

ir_variable *ir_swizzle::referenced_variable() { return value->referenced_variable(); }

// Returns null for text that is not a valid swizzle of a vector with length components, and leaves
// the message to the caller. "bgr" gives channels 2, 1, 0.
ir_swizzle *ir_swizzle::from_mask_string(ir_rvalue *value, const char *mask, unsigned length) {
  static const char component_sets[][5] = {"xyzw", "rgba", "stpq"};

  // An empty mask must be turned away here, because strchr would find its NUL at the end of each
  // set.
  if (mask == nullptr || mask[0] < 'a' || mask[0] > 'z')
    return nullptr;
  const char *set = nullptr;
  for (const char *candidate : component_sets) {
    if (strchr(candidate, mask[0]) != nullptr)
      set = candidate;
  }
  if (set == nullptr)
    return nullptr;

  unsigned components[4];
  unsigned count = 0;
  for (; mask[count] != '\0'; count++) {
    // Reached only when a fifth character exists.
    if (count == 4)
      return nullptr;
    // The first character fixed the set, so mixing sets as in "xg" fails. Position 2 is refused
    // for a vec2, so .z does not pass there.
    const char *found = strchr(set, mask[count]);
    if (found == nullptr || unsigned(found - set) >= length)
      return nullptr;
    components[count] = unsigned(found - set);
  }
  return new (ralloc_parent(value)) ir_swizzle(value, components, count);
}

/* ---- calls ---- */

ir_call::ir_call(ir_function_signature *callee, exec_list *arguments) : ir_rvalue(ir_type_call), callee(callee) {
  /* __null, so the message reads "callee->return_type != __null". */
  assert(callee->return_type != __null);
  type = callee->return_type;
  // The argument nodes are moved into this call, not copied.
  arguments->move_nodes_to(&this->arguments);
}

// The type stays the error type from ir_rvalue and callee is null, so code that follows callee
// must test for this form first.
ir_call::ir_call() : ir_rvalue(ir_type_call), callee(nullptr) {}

ir_call *ir_call::make_error_call(void *mem_ctx) { return new (mem_ctx) ir_call(); }

/* ---- dereferences ---- */

bool ir_dereference::is_assignable() {
  // Needs a writable variable underneath and a type without samplers. A whole array also needs the
  // variable's flag, while one element of it is judged by the element's type.
  ir_variable *v = referenced_variable();
  if (v == nullptr || v->read_only)
    return false;
  if (type->base_type == GLSL_TYPE_ARRAY_OF && !v->whole_array_assignable)
    return false;
  return !type_contains_sampler(type);
}

ir_dereference_variable::ir_dereference_variable(ir_variable *variable)
    : ir_dereference(ir_type_dereference_variable), variable(variable) {
  if (variable != nullptr)
    type = variable->type;
}

ir_dereference_array::ir_dereference_array(ir_rvalue *array, ir_rvalue *array_index)
    : ir_dereference(ir_type_dereference_array), array(nullptr), array_index(array_index) {
  bind_array_operand(array);
}

ir_dereference_array::ir_dereference_array(ir_variable *variable, ir_rvalue *array_index)
    : ir_dereference(ir_type_dereference_array), array(nullptr), array_index(array_index) {
  // The dereference made for the variable is allocated beside it, in the same context.
  bind_array_operand(new (ralloc_parent(variable)) ir_dereference_variable(variable));
}

// Indexing an array gives its element, a matrix one column (mat2x3 gives vec3) and a vector a
// scalar. Any other operand leaves the type unchanged, which from the constructors is the error
// type.
void ir_dereference_array::bind_array_operand(ir_rvalue *value) {
  array = value;
  if (value == nullptr)
    return;
  const glsl_type *t = value->type;
  if (t->base_type == GLSL_TYPE_ARRAY_OF)
    type = t->fields.array_element;
  else if (t->is_matrix())
    type = glsl_type::by_shape(GLSL_TYPE_FLOAT, t->vector_elements, 1);
  else if (t->is_vector())
    type = glsl_type::scalar_of_base(t);
}

ir_variable *ir_dereference_array::referenced_variable() { return array->referenced_variable(); }

// Clamps a constant index to the valid range: on a float[4], -2 gives 0 and 7 gives 3.
unsigned ir_dereference_array::element_in_bounds(const ir_constant *index) const {
  // The variable's own type: linking sizes an unsized array there, after
  // its dereferences took their types.
  const ir_dereference_variable *whole = array->as_dereference_variable();
  const glsl_type *t = whole != nullptr && whole->variable != nullptr ? whole->variable->type : array->type;
  // An array still unsized has no bound yet.
  const unsigned count = t->base_type == GLSL_TYPE_ARRAY_OF ? (t->length != 0 ? t->length : UINT_MAX)
                         : t->is_matrix()                   ? t->matrix_cols
                                                            : t->vector_elements;
  // Compared as unsigned: read as an int, 4294967295 would be negative and clamp to 0 instead of
  // the last element.
  if (index->type->base_type == GLSL_TYPE_UINT)
    return index->value.u[0] < count ? index->value.u[0] : count - 1;
  const int i = index->component_as_int(0);
  if (i < 0)
    return 0;
  return unsigned(i) < count ? unsigned(i) : count - 1;
}

ir_dereference_record::ir_dereference_record(ir_rvalue *record, const char *field)
    : ir_dereference(ir_type_dereference_record) {
  init(record, field);
}

ir_dereference_record::ir_dereference_record(ir_variable *variable, const char *field)
    : ir_dereference(ir_type_dereference_record) {
  init(new (ralloc_parent(variable)) ir_dereference_variable(variable), field);
}

// Copies the field name into the node, so it does not depend on the caller's string. An unknown
// field gives the error type, which callers test for.
void ir_dereference_record::init(ir_rvalue *record_value, const char *field_name) {
  record = record_value;
  field = ralloc_copy_string(this, field_name);
  if (record != nullptr)
    type = glsl_type::record_field_type_by_name(record->type, field);
}

ir_variable *ir_dereference_record::referenced_variable() { return record->referenced_variable(); }

/* ---- lists ---- */

void visit_ir_list(exec_list *instructions, ir_visitor *visitor) {
  for (ir_instruction *ir : instructions->items<ir_instruction>())
    ir->accept(visitor);
}

namespace {

// Hangs fields and array elements under their constant, depth first, so that moving the outermost
// constant takes the whole value along.
void move_constant_parts(ir_constant *c) {
  for (ir_constant *field : c->fields.items<ir_constant>()) {
    move_constant_parts(field);
    ralloc_reparent(c, field);
  }
  if (c->type->base_type != GLSL_TYPE_ARRAY_OF || c->elements == nullptr)
    return;
  for (unsigned i = 0; i < c->type->length; i++) {
    // Elements may be absent, and there is nothing to move for those.
    if (c->elements[i] == nullptr)
      continue;
    move_constant_parts(c->elements[i]);
    ralloc_reparent(c, c->elements[i]);
  }
}

void move_node(ir_instruction *ir, void *new_ctx) {
  if (ir_variable *var = ir->as_variable()) {
    // A variable's constant value is tied to the variable, so the reparenting at the end carries
    // it along.
    if (var->const_value != nullptr) {
      move_constant_parts(var->const_value);
      ralloc_reparent(var, var->const_value);
    }
  } else if (ir_constant *c = ir->as_constant()) {
    move_constant_parts(c);
  }
  ralloc_reparent(new_ctx, ir);
}

}  // namespace

// Gives the nodes reached from each instruction new_ctx as their owner, so that they no longer die
// with their former context. The list itself and its order do not change.
void move_ir_to_context(exec_list *instructions, void *new_ctx) {
  for (ir_instruction *ir : instructions->items<ir_instruction>())
    visit_with_callback(ir, move_node, new_ctx);
}

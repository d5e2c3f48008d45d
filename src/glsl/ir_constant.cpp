/*
 * Builds constant IR nodes, reads their components in another base type and compares them. A
 * numeric or bool constant keeps its components in value, matrices column by column, while an
 * array uses a table of element pointers and a structure a list of field constants, so the type
 * must be checked before one of these is read. The other constructors delegate to the default one,
 * which zeroes the storage, and components that are not set afterwards read as zero. The list
 * constructor converts its input through the same component readers that callers use.
 */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "util/ralloc.h"

#include <assert.h>
#include <stdint.h>
#include <string.h>

namespace {

// Relies on the enum order: uint, int, float and bool must not come after GLSL_TYPE_BOOL, and the
// other types must.
bool is_numeric_or_bool(const glsl_type *type) { return type->base_type <= GLSL_TYPE_BOOL; }

unsigned component_count(const glsl_type *type) {
  return is_numeric_or_bool(type) ? type->vector_elements * type->matrix_cols : 0;
}

/* Truncation toward zero; saturates where a plain cast would be undefined. */
int64_t truncate_float(float f) {
  if (f != f)
    return 0;
  // The bounds span the int and uint ranges together, since both integer readers use this result:
  // -5e9 gives -2147483648, 3e9 passes unchanged and 5e9 gives 4294967295.
  if (f <= -2147483648.0f)
    return INT32_MIN;
  if (f >= 4294967296.0f)
    return UINT32_MAX;
  return static_cast<int64_t>(f);
}

/* Stores component `src_i` of `src` as component `i` of `data`, converted
 * to `base`. */
void store_converted(ir_constant_data &data, unsigned i, glsl_type_base base, const ir_constant *src, unsigned src_i) {
  switch (base) {
  case GLSL_TYPE_UINT: data.u[i] = src->component_as_uint(src_i); break;
  case GLSL_TYPE_INT: data.i[i] = src->component_as_int(src_i); break;
  case GLSL_TYPE_FLOAT: data.f[i] = src->component_as_float(src_i); break;
  case GLSL_TYPE_BOOL: data.b[i] = src->component_as_bool(src_i); break;
  default: break;
  }
}

}  // namespace

ir_constant::ir_constant() : ir_rvalue(ir_type_constant), value{}, elements(nullptr) {}

ir_constant::ir_constant(float f) : ir_constant() {
  type = glsl_type::float_type;
  value.f[0] = f;
}

ir_constant::ir_constant(unsigned u) : ir_constant() {
  type = glsl_type::uint_type;
  value.u[0] = u;
}

ir_constant::ir_constant(int i) : ir_constant() {
  type = glsl_type::int_type;
  value.i[0] = i;
}

ir_constant::ir_constant(bool b) : ir_constant() {
  type = glsl_type::bool_type;
  value.b[0] = b;
}

ir_constant::ir_constant(const ir_constant *c, unsigned i) : ir_constant() {
  assert(i < 16);
  type = glsl_type::scalar_of_base(c->type);
  // Uint, int and float components are 32-bit words, so a copy through u keeps a float's bits.
  // Bools go through b, whose elements need not line up with those words.
  if (c->type->base_type == GLSL_TYPE_BOOL)
    value.b[0] = c->value.b[i];
  else
    value.u[0] = c->value.u[i];
}

ir_constant::ir_constant(const glsl_type *type, const ir_constant_data *data) : ir_constant() {
  this->type = type;
  value = *data;
}

ir_constant::ir_constant(const glsl_type *type, exec_list *values) : ir_constant() {
  this->type = type;
  if (type->base_type == GLSL_TYPE_ARRAY_OF) {
    // Too few values leave null entries and surplus ones are ignored. The nodes stay linked in the
    // caller's list, unlike the structure case below, which empties it.
    elements = static_cast<ir_constant **>(ralloc_alloc_array_zeroed(this, sizeof(ir_constant *), type->length));
    unsigned i = 0;
    for (ir_constant *c : values->items<ir_constant>()) {
      if (i == type->length)
        break;
      elements[i++] = c;
    }
    return;
  }
  if (type->base_type == GLSL_TYPE_RECORD) {
    values->move_nodes_to(&fields);
    return;
  }
  if (is_numeric_or_bool(type))
    fill_from_list(values);
}

void ir_constant::fill_from_list(exec_list *values) {
  const glsl_type_base base = type->base_type;
  const unsigned count = component_count(type);
  auto *first = static_cast<ir_constant *>(values->get_head());
  if (values->is_empty())
    return;

  /* A single scalar fills the diagonal of a matrix, or every component.
    * It is converted to this constant's base type: its bits are only right
    * as they are when the base types agree. */
  if (first->type->is_scalar() && first->next->is_tail_sentinel()) {
    if (type->is_matrix()) {
      const unsigned rows = type->vector_elements;
      // Diagonal entries lie rows + 1 apart in column-major order: 0, 4 and 8 for three rows. With
      // three columns of two rows, 0 and 3 are set and the last column stays zero.
      for (unsigned col = 0; col < type->matrix_cols && col < rows; col++)
        value.f[col * (rows + 1)] = first->component_as_float(0);
      return;
    }
    for (unsigned i = 0; i < count; i++)
      store_converted(value, i, base, first, 0);
    return;
  }

  if (type->is_matrix() && first->type->is_matrix()) {
    const unsigned rows = type->vector_elements;
    const unsigned src_rows = first->type->vector_elements;
    const unsigned cols = type->matrix_cols;
    const unsigned src_cols = first->type->matrix_cols;
    // Source and destination are indexed with their own row counts: going from two rows to three,
    // column 1 row 0 moves from f[2] to f[3].
    for (unsigned col = 0; col < cols && col < src_cols; col++) {
      for (unsigned row = 0; row < rows && row < src_rows; row++)
        value.f[col * rows + row] = first->value.f[col * src_rows + row];
    }
    for (unsigned col = src_cols; col < cols; col++) {
      if (col < rows)
        value.f[col * rows + col] = 1.0f;
    }
    return;
  }

  // Components are taken in list order until the constant is full. A vec4 built from a vec2 and a
  // vec3 uses two components of the second and drops the third; a short list leaves the rest zero.
  unsigned i = 0;
  for (ir_constant *c : values->items<ir_constant>()) {
    const unsigned n = component_count(c->type);
    for (unsigned j = 0; j < n && i < count; j++)
      store_converted(value, i++, base, c, j);
    if (i == count)
      break;
  }
}

// For an array type the element table stays null, which array_element_at and same_value_as both
// test for.
ir_constant *ir_constant::make_zero(void *mem_ctx, const glsl_type *type) {
  auto *c = new (mem_ctx) ir_constant();
  c->type = type;
  return c;
}

unsigned ir_constant::component_as_uint(unsigned i) const { return static_cast<unsigned>(component_as_int(i)); }

int ir_constant::component_as_int(unsigned i) const {
  assert(i < 16);
  switch (type->base_type) {
  case GLSL_TYPE_UINT:
  case GLSL_TYPE_INT: return value.i[i];
  // The step through uint32_t keeps the bit pattern of large values: 3000000000.0 becomes the int
  // -1294967296, which component_as_uint turns back into 3000000000.
  case GLSL_TYPE_FLOAT: return static_cast<int>(static_cast<uint32_t>(truncate_float(value.f[i])));
  case GLSL_TYPE_BOOL: return value.b[i] ? 1 : 0;
  default: return 0;
  }
}

float ir_constant::component_as_float(unsigned i) const {
  assert(i < 16);
  switch (type->base_type) {
  case GLSL_TYPE_UINT: return static_cast<float>(value.u[i]);
  case GLSL_TYPE_INT: return static_cast<float>(value.i[i]);
  case GLSL_TYPE_FLOAT: return value.f[i];
  case GLSL_TYPE_BOOL: return value.b[i] ? 1.0f : 0.0f;
  default: return 0.0f;
  }
}

bool ir_constant::component_as_bool(unsigned i) const {
  assert(i < 16);
  switch (type->base_type) {
  case GLSL_TYPE_UINT:
  case GLSL_TYPE_INT: return value.u[i] != 0;
  case GLSL_TYPE_FLOAT: return value.f[i] != 0.0f;
  case GLSL_TYPE_BOOL: return value.b[i];
  default: return false;
  }
}

ir_constant *ir_constant::array_element_at(int i) const {
  if (type->base_type != GLSL_TYPE_ARRAY_OF || elements == nullptr || type->length == 0)
    return nullptr;
  // Out-of-range indices are clamped: with length 4, -2 reads element 0 and 7 reads element 3. The
  // entry found may itself be null.
  if (i < 0)
    i = 0;
  if (unsigned(i) >= type->length)
    i = int(type->length - 1);
  return elements[i];
}

ir_constant *ir_constant::field_constant_named(const char *name) {
  int pos = glsl_type::record_field_position(type, name);
  if (pos < 0)
    return nullptr;
  // The type gives the field's position and the list is counted down to it, so the fields must be
  // in declaration order.
  for (ir_constant *field : fields.items<ir_constant>()) {
    if (pos-- == 0)
      return field;
  }
  return nullptr;
}

bool ir_constant::same_value_as(const ir_constant *other) const {
  // Types are compared by address, so this relies on equal types sharing one object.
  if (type != other->type)
    return false;

  if (type->base_type == GLSL_TYPE_ARRAY_OF) {
    for (unsigned i = 0; i < type->length; i++) {
      const ir_constant *a = elements ? elements[i] : nullptr;
      const ir_constant *b = other->elements ? other->elements[i] : nullptr;
      // Two missing elements count as equal, one missing element as a difference.
      if (a == nullptr || b == nullptr ? a != b : !a->same_value_as(b))
        return false;
    }
    return true;
  }

  if (type->base_type == GLSL_TYPE_RECORD) {
    const exec_node *a = fields.get_head();
    const exec_node *b = other->fields.get_head();
    for (; !a->is_tail_sentinel() && !b->is_tail_sentinel(); a = a->next, b = b->next) {
      if (!static_cast<const ir_constant *>(a)->same_value_as(static_cast<const ir_constant *>(b)))
        return false;
    }
    return a->is_tail_sentinel() && b->is_tail_sentinel();
  }

  if (!is_numeric_or_bool(type))
    return false;
  for (unsigned i = 0; i < component_count(type); i++) {
    switch (type->base_type) {
    case GLSL_TYPE_FLOAT:
      // Compared as floats, not bits: 0.0 equals -0.0, and a NaN component makes a constant differ
      // even from itself.
      if (value.f[i] != other->value.f[i])
        return false;
      break;
    case GLSL_TYPE_BOOL:
      if (value.b[i] != other->value.b[i])
        return false;
      break;
    default:
      if (value.u[i] != other->value.u[i])
        return false;
      break;
    }
  }
  return true;
}

bool ir_constant::every_component_is(int integer) const {
  // A matrix gives false even when its components match.
  if (!is_numeric_or_bool(type) || type->matrix_cols != 1)
    return false;
  for (unsigned i = 0; i < type->vector_elements; i++) {
    switch (type->base_type) {
    case GLSL_TYPE_FLOAT:
      if (value.f[i] != float(integer))
        return false;
      break;
    case GLSL_TYPE_BOOL:
      if (integer < 0 || value.b[i] != (integer == 1))
        return false;
      break;
    default:
      // Uint is read through the int view as well, so 4294967295u counts as minus one.
      if (value.i[i] != integer)
        return false;
      break;
    }
  }
  return true;
}

bool ir_constant::is_constant_zero() const { return every_component_is(0); }

bool ir_constant::is_constant_one() const { return every_component_is(1); }

bool ir_constant::is_constant_minus_one() const { return every_component_is(-1); }

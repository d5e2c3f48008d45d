/* Bit n of a mask is the slot at location n. Only whole-variable and
 * constant-index dereferences narrow the slots; any other use of an array
 * marks every slot it has. */
#include "glsl/ir_set_program_inouts.h"

#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "util/hash_table.h"
#include "program/program.h"

namespace {

// Shader inputs and outputs are entered in ht when their declarations are visited, and a
// dereference counts only if its variable is found there. Declarations must therefore come before
// uses in the walk.
class ir_set_program_inouts_visitor : public ir_hierarchical_visitor {
 public:
  ir_set_program_inouts_visitor(gl_program *prog, hash_table *ht) : prog(prog), ht(ht) {}

  ir_visitor_status visit(ir_variable *ir) override {
    if (ir->mode == ir_var_in || ir->mode == ir_var_out)
      hash_table_add(ht, ir, ir);
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_function_signature *ir) override {
    // Only the body is walked: a parameter with mode ir_var_in or ir_var_out would otherwise be
    // entered in ht as if it were a shader input or output.
    walk_instruction_list(this, &ir->body);
    return visit_continue_with_parent;
  }

  ir_visitor_status visit_enter(ir_dereference_array *ir) override {
    ir_dereference_variable *deref = ir->array->as_dereference_variable();
    ir_constant *index = ir->array_index->as_constant();
    // Going on to the children lets visit(ir_dereference_variable) mark the whole variable when
    // the index is not constant.
    if (!deref || !index || !hash_table_lookup(ht, deref->variable))
      return visit_continue;
    /* An element of an array of matrices spans its columns; a column of
     * a plain matrix is one slot. */
    const glsl_type *type = deref->variable->type;
    const int columns = type->is_array() && type->fields.array_element->is_matrix()
                            ? static_cast<int>(type->fields.array_element->matrix_cols)
                            : 1;
    // For an array of mat4 at location 5 and index 2, this marks 4 slots from 5 + 4 * 2 = 13, that
    // is 13 to 16.
    mark(deref->variable, deref->variable->location + columns * static_cast<int>(ir->element_in_bounds(index)), columns);
    // Skipping the children keeps the variable dereference below from marking the whole array.
    return visit_continue_with_parent;
  }

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    if (!hash_table_lookup(ht, ir->variable))
      return visit_continue;
    const glsl_type *type = ir->variable->type;
    const glsl_type *element = type->element_or_self();
    const int columns = element->is_matrix() ? element->matrix_cols : 1;
    // A vec4[3] has 3 * 1 = 3 slots, a mat3[2] has 2 * 3 = 6, and a plain mat3 has 3.
    const int count = type->is_array() ? static_cast<int>(type->length) * columns : columns;
    mark(ir->variable, ir->variable->location, count);
    return visit_continue;
  }

 private:
  void mark(const ir_variable *var, int first, int count) {
    for (int k = 0; k < count; k++) {
      const unsigned bit = static_cast<unsigned>(first + k) & 63;
      if (var->mode == ir_var_in) {
        if (bit < 32)
          prog->InputsRead |= 1u << bit;
      } else {
        prog->OutputsWritten |= uint64_t(1) << bit;
      }
    }
  }

  gl_program *prog;
  hash_table *ht;
};

} /* namespace */

void set_program_inouts(exec_list *instructions, gl_program *prog) {
  // mark only ever sets bits, so both masks have to start at zero.
  prog->InputsRead = 0;
  prog->OutputsWritten = 0;
  hash_table *ht = hash_table_create(32, hash_table_pointer_shift_hash, hash_table_pointer_differs);
  ir_set_program_inouts_visitor v(prog, ht);
  walk_instruction_list(&v, instructions);
  hash_table_destroy(ht);
}

/*
 * Prints IR by double dispatch: accept on a node calls the matching visit here, which writes its
 * own text and calls accept on its children. The indentation counter is the only state carried
 * between visits, and print_list raises and restores it around nested statements. print_ir_node
 * and print_ir_list are the entry points. The order of items within a form largely mirrors what
 * the readers in ir_reader.cpp expect, so a change to one side usually concerns the other.
 */
#include "glsl/ir_print_visitor.h"

#include "glsl/glsl_parser_extras.h"
#include "glsl/glsl_types.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

namespace {

const char channel_letters[] = "xyzw";

// Arrays recurse into their element type, so an array of three floats prints as (array float 3)
// and nested arrays nest their parentheses.
void print_type(const glsl_type *t) {
  if (t == nullptr) {
    fprintf(stderr, "(null)");
    return;
  }
  if (t->base_type == GLSL_TYPE_ARRAY_OF) {
    fprintf(stderr, "(array ");
    print_type(t->fields.array_element);
    fprintf(stderr, " %u)", t->length);
    return;
  }
  // Two scopes may declare different structures of the same name, so the address tells them apart;
  // the built-in gl_ structures print by name alone.
  if (t->base_type == GLSL_TYPE_RECORD && t->name != nullptr && strncmp(t->name, "gl_", 3) != 0) {
    fprintf(stderr, "%s@%p", t->name, static_cast<const void *>(t));
    return;
  }
  fprintf(stderr, "%s", t->name);
}

// Guards both links, since a call in a half-built tree may lack a callee or the callee its
// function.
const char *callee_name(const ir_call *ir) {
  if (ir->callee == nullptr || ir->callee->function == nullptr)
    return "(null)";
  return ir->callee->function->name;
}

}  // namespace

void ir_print_visitor::indent() {
  for (int i = 0; i < indentation; i++)
    fprintf(stderr, "  ");
}

// Leaves the closing parenthesis to the caller, which prints it at the outer level once
// indentation is back to its old value.
void ir_print_visitor::print_list(exec_list *list) {
  indentation++;
  for (ir_instruction *ir : list->items<ir_instruction>()) {
    indent();
    ir->accept(this);
    fprintf(stderr, "\n");
  }
  indentation--;
}

void ir_print_visitor::visit(ir_variable *ir) {
  // Both tables are indexed directly by the variable's fields, so their order has to follow the
  // enumerators. Empty strings are values printed without a word. Mode words carry their own
  // trailing blank because an interpolation word may follow: a centroid, flat input gives
  // (centroid in flat).
  static const char *const modes[8] = {"", "uniform ", "in ", "out ", "inout ", "temporary ", "", ""};
  static const char *const interpolations[4] = {"", "flat", "noperspective", ""};

  fprintf(stderr, "(declare ");
  fprintf(stderr, "(%s%s%s%s) ", ir->centroid ? "centroid " : "", ir->invariant ? "invariant " : "", modes[ir->mode],
          interpolations[ir->interpolation]);
  print_type(ir->type);
  // The same address appears in each var_ref to this variable, which tells apart variables that
  // share a name.
  fprintf(stderr, " %s@%p)", ir->name, static_cast<void *>(ir));
}

void ir_print_visitor::visit(ir_function_signature *ir) {
  fprintf(stderr, "(signature ");
  // Raised here and once more inside print_list, so with the signature at level n its inner
  // parentheses sit at n+1 and its parameters and statements at n+2.
  indentation++;
  print_type(ir->return_type);
  fprintf(stderr, "\n");
  indent();
  fprintf(stderr, "(parameters\n");
  print_list(&ir->parameters);
  indent();
  fprintf(stderr, ")\n");
  indent();
  fprintf(stderr, "(\n");
  print_list(&ir->body);
  indent();
  fprintf(stderr, "))\n");
  indentation--;
}

void ir_print_visitor::visit(ir_function *ir) {
  fprintf(stderr, "(function %s\n", ir->name);
  print_list(&ir->signatures);
  indent();
  // The blank line is part of the function's own text, which is why print_ir_list adds no newline
  // after a function.
  fprintf(stderr, ")\n\n");
}

void ir_print_visitor::visit(ir_expression *ir) {
  fprintf(stderr, "(expression ");
  print_type(ir->type);
  fprintf(stderr, " %s ", ir->operator_string());
  const unsigned count = ir->get_num_operands();
  for (unsigned i = 0; i < count && i < 4; i++) {
    // Null operands are passed over, so an incomplete expression can still be printed.
    if (ir->operands[i] != nullptr)
      ir->operands[i]->accept(this);
  }
  fprintf(stderr, ") ");
}

void ir_print_visitor::visit(ir_texture *ir) {
  fprintf(stderr, "(%s ", ir->op_spelling());
  ir->sampler->accept(this);
  fprintf(stderr, " ");
  ir->coordinate->accept(this);
  fprintf(stderr, " (%d %d %d) ", ir->offsets[0], ir->offsets[1], ir->offsets[2]);
  // A txf has neither a projective divisor nor a shadow comparitor, so its LOD follows the offsets
  // directly. The other operations always print both places, with 1 and () standing for none,
  // which keeps later items at fixed positions.
  if (ir->op != ir_txf) {
    if (ir->proj_divisor != nullptr)
      ir->proj_divisor->accept(this);
    else
      fprintf(stderr, "1");
    if (ir->shadow_comparitor != nullptr) {
      fprintf(stderr, " ");
      ir->shadow_comparitor->accept(this);
    } else {
      fprintf(stderr, " ()");
    }
  }
  fprintf(stderr, " ");
  ir_rvalue **lod_slots[2];
  const unsigned lod_count = ir->lod_operands(lod_slots);
  // The two gradients of a txd share one pair of parentheses, so they count as a single item of
  // the form.
  if (ir->op == ir_txd)
    fprintf(stderr, "(");
  for (unsigned i = 0; i < lod_count; i++) {
    if (i != 0)
      fprintf(stderr, " ");
    if (*lod_slots[i] != nullptr)
      (*lod_slots[i])->accept(this);
  }
  if (ir->op == ir_txd)
    fprintf(stderr, ")");
  fprintf(stderr, ")");
}

void ir_print_visitor::visit(ir_swizzle *ir) {
  fprintf(stderr, "(swiz ");
  for (unsigned i = 0; i < ir->mask.count; i++)
    fprintf(stderr, "%c", channel_letters[ir->component(i)]);
  fprintf(stderr, " ");
  ir->value->accept(this);
  fprintf(stderr, ")");
}

void ir_print_visitor::visit(ir_dereference_variable *ir) {
  ir_variable *var = ir->variable;
  fprintf(stderr, "(var_ref %s@%p) ", var != nullptr ? var->name : "(null)", static_cast<void *>(var));
}

void ir_print_visitor::visit(ir_dereference_array *ir) {
  fprintf(stderr, "(array_ref ");
  ir->array->accept(this);
  ir->array_index->accept(this);
  fprintf(stderr, ") ");
}

void ir_print_visitor::visit(ir_dereference_record *ir) {
  fprintf(stderr, "(record_ref ");
  ir->record->accept(this);
  fprintf(stderr, " %s) ", ir->field);
}

void ir_print_visitor::visit(ir_assignment *ir) {
  fprintf(stderr, "(assign ");
  // An unconditional assignment prints a constant true, so the form has five items in either case,
  // the number read_assignment asks for.
  if (ir->condition != nullptr)
    ir->condition->accept(this);
  else
    fprintf(stderr, "(constant bool (1))");

  // Room for four letters and the terminator. Bits are taken from low to high: a write_mask of 5
  // has bits 0 and 2 set and prints as xz; a mask of 0 prints as ().
  char mask[5];
  unsigned n = 0;
  for (unsigned i = 0; i < 4; i++) {
    if (ir->write_mask & (1u << i))
      mask[n++] = channel_letters[i];
  }
  mask[n] = '\0';
  fprintf(stderr, " (%s) ", mask);

  ir->lhs->accept(this);
  fprintf(stderr, " ");
  ir->rhs->accept(this);
  fprintf(stderr, ") ");
}

void ir_print_visitor::visit(ir_constant *ir) {
  const glsl_type *t = ir->type;
  fprintf(stderr, "(constant ");
  print_type(t);
  fprintf(stderr, " (");

  // Arrays print each element as a complete constant, structures print name and value pairs, and
  // the rest print a flat row of numbers.
  if (t->base_type == GLSL_TYPE_ARRAY_OF) {
    for (unsigned i = 0; i < t->length; i++) {
      if (ir_constant *element = ir->array_element_at(int(i)))
        element->accept(this);
    }
  } else if (t->base_type == GLSL_TYPE_RECORD) {
    unsigned i = 0;
    for (ir_constant *field : ir->fields.items<ir_constant>()) {
      // Stops at the member count of the type, so a field list longer than that can't index past
      // the members.
      if (i == t->length)
        break;
      fprintf(stderr, "(%s ", t->fields.members[i++].name);
      field->accept(this);
      fprintf(stderr, ")");
    }
  } else {
    /* Constants are numeric, bool, structures or arrays. */
    if (t->base_type > GLSL_TYPE_BOOL) {
      assert(0);
    }
    // Numeric types and bool are the enumerators up to GLSL_TYPE_BOOL. A three by three matrix
    // gives 3 * 3 = 9 values; other types give 0 and so an empty row.
    const unsigned count = t->base_type <= GLSL_TYPE_BOOL ? t->vector_elements * t->matrix_cols : 0;
    for (unsigned i = 0; i < count; i++) {
      if (i != 0)
        fprintf(stderr, " ");
      switch (t->base_type) {
      case GLSL_TYPE_UINT: fprintf(stderr, "%u", ir->value.u[i]); break;
      case GLSL_TYPE_INT: fprintf(stderr, "%d", ir->value.i[i]); break;
      case GLSL_TYPE_FLOAT: fprintf(stderr, "%f", double(ir->value.f[i])); break;
      case GLSL_TYPE_BOOL: fprintf(stderr, "%d", ir->value.b[i] ? 1 : 0); break;
      default: break;
      }
    }
  }
  fprintf(stderr, ")) ");
}

void ir_print_visitor::visit(ir_call *ir) {
  fprintf(stderr, "(call %s (", callee_name(ir));
  for (ir_instruction *arg : ir->arguments.items<ir_instruction>())
    arg->accept(this);
  fprintf(stderr, "))\n");
}

void ir_print_visitor::visit(ir_return *ir) {
  fprintf(stderr, "(return");
  if (ir->value != nullptr) {
    fprintf(stderr, " ");
    ir->value->accept(this);
  }
  fprintf(stderr, ")");
}

void ir_print_visitor::visit(ir_discard *ir) {
  fprintf(stderr, "(discard ");
  if (ir->condition != nullptr) {
    fprintf(stderr, " ");
    ir->condition->accept(this);
  }
  fprintf(stderr, ")");
}

void ir_print_visitor::visit(ir_if *ir) {
  fprintf(stderr, "(if ");
  ir->condition->accept(this);
  fprintf(stderr, "(\n");
  print_list(&ir->then_list);
  indent();
  fprintf(stderr, ")\n");
  indent();
  // An empty else branch is closed on the same line as (), which keeps the if at four items.
  if (ir->else_list.is_empty()) {
    fprintf(stderr, "())\n");
    return;
  }
  fprintf(stderr, "(\n");
  print_list(&ir->else_list);
  indent();
  fprintf(stderr, "))\n");
}

// The four control places are printed even when their pointers are null, as (), so the body is
// always the sixth item, where read_loop looks for it.
void ir_print_visitor::visit(ir_loop *ir) {
  fprintf(stderr, "(loop (");
  if (ir->counter != nullptr)
    ir->counter->accept(this);
  fprintf(stderr, ") (");
  if (ir->from != nullptr)
    ir->from->accept(this);
  fprintf(stderr, ") (");
  if (ir->to != nullptr)
    ir->to->accept(this);
  fprintf(stderr, ") (");
  if (ir->increment != nullptr)
    ir->increment->accept(this);
  fprintf(stderr, ") (\n");
  print_list(&ir->body);
  indent();
  fprintf(stderr, "))\n");
}

// Printed as a bare word without parentheses, the form read_instruction recognises inside a loop.
void ir_print_visitor::visit(ir_loop_jump *ir) {
  fprintf(stderr, "%s", ir->mode == ir_loop_jump_break ? "break" : "continue");
}

// A new visitor starts at indentation 0, so the node prints as if it stood at the top level,
// wherever it sits in the tree.
void print_ir_node(ir_instruction *ir) {
  ir_print_visitor v;
  ir->accept(&v);
}

void print_ir_list(exec_list *instructions, const _vorn_glsl_parse_state *state) {
  // Without a state there are no structure types to list and the preamble is left out.
  const unsigned count = state != nullptr ? state->struct_type_count : 0;
  for (unsigned i = 0; i < count; i++) {
    const glsl_type *s = state->struct_types[i];
    fprintf(stderr, "(structure (%s) (%s@%p) (%u) (\n", s->name, s->name, static_cast<const void *>(s), s->length);
    for (unsigned j = 0; j < s->length; j++) {
      fprintf(stderr, "\t((");
      print_type(s->fields.members[j].type);
      fprintf(stderr, ")(%s))\n", s->fields.members[j].name);
    }
    fprintf(stderr, ")\n");
  }

  fprintf(stderr, "(\n");
  for (ir_instruction *ir : instructions->items<ir_instruction>()) {
    print_ir_node(ir);
    if (ir->as_function() == nullptr)
      fprintf(stderr, "\n");
  }
  fprintf(stderr, "\n)");
}

#include "glsl/ir_print_visitor.h"

#include "glsl/glsl_parser_extras.h"
#include "glsl/glsl_types.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

namespace {

const char channel_letters[] = "xyzw";

void print_type(const glsl_type *t) {
  if (t == nullptr) {
    printf("(null)");
    return;
  }
  if (t->base_type == GLSL_TYPE_ARRAY_OF) {
    printf("(array ");
    print_type(t->fields.array_element);
    printf(" %u)", t->length);
    return;
  }
  if (t->base_type == GLSL_TYPE_RECORD && t->name != nullptr && strncmp(t->name, "gl_", 3) != 0) {
    printf("%s@%p", t->name, static_cast<const void *>(t));
    return;
  }
  printf("%s", t->name);
}

const char *callee_name(const ir_call *ir) {
  if (ir->callee == nullptr || ir->callee->function == nullptr)
    return "(null)";
  return ir->callee->function->name;
}

}  // namespace

void ir_print_visitor::indent() {
  for (int i = 0; i < indentation; i++)
    printf("  ");
}

void ir_print_visitor::print_list(exec_list *list) {
  indentation++;
  for (ir_instruction *ir : list->items<ir_instruction>()) {
    indent();
    ir->accept(this);
    printf("\n");
  }
  indentation--;
}

void ir_print_visitor::visit(ir_variable *ir) {
  static const char *const modes[8] = {"", "uniform ", "in ", "out ", "inout ", "temporary ", "", ""};
  static const char *const interpolations[4] = {"", "flat", "noperspective", ""};

  printf("(declare ");
  printf("(%s%s%s%s) ", ir->centroid ? "centroid " : "", ir->invariant ? "invariant " : "", modes[ir->mode],
         interpolations[ir->interpolation]);
  print_type(ir->type);
  printf(" %s@%p)", ir->name, static_cast<void *>(ir));
}

void ir_print_visitor::visit(ir_function_signature *ir) {
  printf("(signature ");
  indentation++;
  print_type(ir->return_type);
  printf("\n");
  indent();
  printf("(parameters\n");
  print_list(&ir->parameters);
  indent();
  printf(")\n");
  indent();
  printf("(\n");
  print_list(&ir->body);
  indent();
  printf("))\n");
  indentation--;
}

void ir_print_visitor::visit(ir_function *ir) {
  printf("(function %s\n", ir->name);
  print_list(&ir->signatures);
  indent();
  printf(")\n\n");
}

void ir_print_visitor::visit(ir_expression *ir) {
  printf("(expression ");
  print_type(ir->type);
  printf(" %s ", ir->operator_string());
  const unsigned count = ir->get_num_operands();
  for (unsigned i = 0; i < count && i < 4; i++) {
    if (ir->operands[i] != nullptr)
      ir->operands[i]->accept(this);
  }
  printf(") ");
}

void ir_print_visitor::visit(ir_texture *ir) {
  printf("(%s ", ir->op_spelling());
  ir->sampler->accept(this);
  printf(" ");
  ir->coordinate->accept(this);
  printf(" (%d %d %d) ", ir->offsets[0], ir->offsets[1], ir->offsets[2]);
  if (ir->op != ir_txf) {
    if (ir->proj_divisor != nullptr)
      ir->proj_divisor->accept(this);
    else
      printf("1");
    if (ir->shadow_comparitor != nullptr) {
      printf(" ");
      ir->shadow_comparitor->accept(this);
    } else {
      printf(" ()");
    }
  }
  printf(" ");
  ir_rvalue **lod_slots[2];
  const unsigned lod_count = ir->lod_operands(lod_slots);
  if (ir->op == ir_txd)
    printf("(");
  for (unsigned i = 0; i < lod_count; i++) {
    if (i != 0)
      printf(" ");
    if (*lod_slots[i] != nullptr)
      (*lod_slots[i])->accept(this);
  }
  if (ir->op == ir_txd)
    printf(")");
  printf(")");
}

void ir_print_visitor::visit(ir_swizzle *ir) {
  printf("(swiz ");
  for (unsigned i = 0; i < ir->mask.count; i++)
    printf("%c", channel_letters[ir->component(i)]);
  printf(" ");
  ir->value->accept(this);
  printf(")");
}

void ir_print_visitor::visit(ir_dereference_variable *ir) {
  ir_variable *var = ir->variable;
  printf("(var_ref %s@%p) ", var != nullptr ? var->name : "(null)", static_cast<void *>(var));
}

void ir_print_visitor::visit(ir_dereference_array *ir) {
  printf("(array_ref ");
  ir->array->accept(this);
  ir->array_index->accept(this);
  printf(") ");
}

void ir_print_visitor::visit(ir_dereference_record *ir) {
  printf("(record_ref ");
  ir->record->accept(this);
  printf(" %s) ", ir->field);
}

void ir_print_visitor::visit(ir_assignment *ir) {
  printf("(assign ");
  if (ir->condition != nullptr)
    ir->condition->accept(this);
  else
    printf("(constant bool (1))");

  char mask[5];
  unsigned n = 0;
  for (unsigned i = 0; i < 4; i++) {
    if (ir->write_mask & (1u << i))
      mask[n++] = channel_letters[i];
  }
  mask[n] = '\0';
  printf(" (%s) ", mask);

  ir->lhs->accept(this);
  printf(" ");
  ir->rhs->accept(this);
  printf(") ");
}

void ir_print_visitor::visit(ir_constant *ir) {
  const glsl_type *t = ir->type;
  printf("(constant ");
  print_type(t);
  printf(" (");

  if (t->base_type == GLSL_TYPE_ARRAY_OF) {
    for (unsigned i = 0; i < t->length; i++) {
      if (ir_constant *element = ir->array_element_at(int(i)))
        element->accept(this);
    }
  } else if (t->base_type == GLSL_TYPE_RECORD) {
    unsigned i = 0;
    for (ir_constant *field : ir->fields.items<ir_constant>()) {
      if (i == t->length)
        break;
      printf("(%s ", t->fields.members[i++].name);
      field->accept(this);
      printf(")");
    }
  } else {
    /* Constants are numeric, bool, structures or arrays. */
    if (t->base_type > GLSL_TYPE_BOOL) {
      assert(0);
    }
    const unsigned count = t->base_type <= GLSL_TYPE_BOOL ? t->vector_elements * t->matrix_cols : 0;
    for (unsigned i = 0; i < count; i++) {
      if (i != 0)
        printf(" ");
      switch (t->base_type) {
      case GLSL_TYPE_UINT: printf("%u", ir->value.u[i]); break;
      case GLSL_TYPE_INT: printf("%d", ir->value.i[i]); break;
      case GLSL_TYPE_FLOAT: printf("%f", double(ir->value.f[i])); break;
      case GLSL_TYPE_BOOL: printf("%d", ir->value.b[i] ? 1 : 0); break;
      default: break;
      }
    }
  }
  printf(")) ");
}

void ir_print_visitor::visit(ir_call *ir) {
  printf("(call %s (", callee_name(ir));
  for (ir_instruction *arg : ir->arguments.items<ir_instruction>())
    arg->accept(this);
  printf("))\n");
}

void ir_print_visitor::visit(ir_return *ir) {
  printf("(return");
  if (ir->value != nullptr) {
    printf(" ");
    ir->value->accept(this);
  }
  printf(")");
}

void ir_print_visitor::visit(ir_discard *ir) {
  printf("(discard ");
  if (ir->condition != nullptr) {
    printf(" ");
    ir->condition->accept(this);
  }
  printf(")");
}

void ir_print_visitor::visit(ir_if *ir) {
  printf("(if ");
  ir->condition->accept(this);
  printf("(\n");
  print_list(&ir->then_list);
  indent();
  printf(")\n");
  indent();
  if (ir->else_list.is_empty()) {
    printf("())\n");
    return;
  }
  printf("(\n");
  print_list(&ir->else_list);
  indent();
  printf("))\n");
}

void ir_print_visitor::visit(ir_loop *ir) {
  printf("(loop (");
  if (ir->counter != nullptr)
    ir->counter->accept(this);
  printf(") (");
  if (ir->from != nullptr)
    ir->from->accept(this);
  printf(") (");
  if (ir->to != nullptr)
    ir->to->accept(this);
  printf(") (");
  if (ir->increment != nullptr)
    ir->increment->accept(this);
  printf(") (\n");
  print_list(&ir->body);
  indent();
  printf("))\n");
}

void ir_print_visitor::visit(ir_loop_jump *ir) { printf("%s", ir->mode == ir_loop_jump_break ? "break" : "continue"); }

void print_ir_node(ir_instruction *ir) {
  ir_print_visitor v;
  ir->accept(&v);
}

void print_ir_list(exec_list *instructions, const _vorn_glsl_parse_state *state) {
  const unsigned count = state != nullptr ? state->struct_type_count : 0;
  for (unsigned i = 0; i < count; i++) {
    const glsl_type *s = state->struct_types[i];
    printf("(structure (%s) (%s@%p) (%u) (\n", s->name, s->name, static_cast<const void *>(s), s->length);
    for (unsigned j = 0; j < s->length; j++) {
      printf("\t((");
      print_type(s->fields.members[j].type);
      printf(")(%s))\n", s->fields.members[j].name);
    }
    printf(")\n");
  }

  printf("(\n");
  for (ir_instruction *ir : instructions->items<ir_instruction>()) {
    print_ir_node(ir);
    if (ir->as_function() == nullptr)
      printf("\n");
  }
  printf("\n)");
}

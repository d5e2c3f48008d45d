/*
 * Builds IR from S-expression text by recursive descent. read_ir_from_text parses the text into a
 * tree, can first sweep it for function signatures so that calls may name functions defined
 * further on, and then reads the instructions in order. Each reader checks the shape of its list
 * and passes the items to other readers. Names are resolved through the symbol table of the parse
 * state, so a variable has to be declared before it is used. Errors go to read_ir_error, which
 * sets failed, and the reader concerned gives back null.
 */
#include "glsl/ir_reader.h"

#include "glsl/glsl_parser_extras.h"
#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/s_expression.h"

#include <assert.h>
#include <stdarg.h>
#include <string.h>

namespace {

using state_t = _vorn_glsl_parse_state;

/* How much of the offending expression an error message quotes. */
constexpr size_t context_quote_limit = 1024;

// Lets the compiler check the arguments against the format, which is parameter 3 with its values
// from parameter 4. It needs a declaration of its own because GCC doesn't accept the attribute
// after the declarator of a definition.
void read_ir_error(state_t *st, s_expression *context, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Appends one message to the log. Inner readers report first and quote the offending expression;
// their callers then add a line such as "when reading condition of assignment" with a null
// context, so the log runs from the innermost cause outwards.
void read_ir_error(state_t *st, s_expression *context, const char *fmt, ...) {
  // Nothing in these readers clears the flag again, so a test of failed asks about everything read
  // so far and not just the last step.
  st->failed = true;
  if (st->current_sig != nullptr && st->current_sig->function != nullptr)
    ralloc_format_append(&st->log_text, "In function %s:\n", st->current_sig->function->name);
  ralloc_append(&st->log_text, "error: ");
  va_list args;
  va_start(args, fmt);
  ralloc_vasprintf_append(&st->log_text, fmt, args);
  va_end(args);
  ralloc_append(&st->log_text, "\n");
  if (context != nullptr) {
    ralloc_append(&st->log_text, "...in this context:\n   ");
    context->print(&st->log_text, context_quote_limit);
    ralloc_append(&st->log_text, "\n\n");
  }
}

/* Item i of a list (0 is the tag), null past the end. */
s_expression *item(s_list *list, unsigned i) {
  // Scans from the front on each call. For i = 2 the tests see 2, 1 and 0, so the third item is
  // returned. The list itself must not be null.
  for (s_expression *e : list->subexpressions.items<s_expression>()) {
    if (i-- == 0)
      return e;
  }
  return nullptr;
}

/* The tag of a non-empty list whose first item is a symbol, else null. */
s_symbol *list_tag(s_list *list) { return list != nullptr ? SX_AS_SYMBOL(item(list, 0)) : nullptr; }

// A null tag counts as a mismatch, so the result of list_tag can be passed in unchecked.
bool tag_is(s_symbol *tag, const char *text) { return tag != nullptr && strcmp(tag->str, text) == 0; }

// Types, rvalues, instructions and functions nest in one another, so their readers call each other
// and need declaring up front.
ir_function *read_function(state_t *st, s_list *list, bool skip_body);
void read_instructions(state_t *st, exec_list *out, s_expression *expr, ir_loop *loop);
ir_variable *read_declaration(state_t *st, s_list *list);
const glsl_type *read_type(state_t *st, s_expression *expr);
ir_rvalue *read_rvalue(state_t *st, s_expression *expr);
ir_dereference *read_dereference(state_t *st, s_expression *expr);
ir_constant *read_constant(state_t *st, s_list *list);

// Runs in two modes. With skip_body it records the signature and ignores the body; without it, it
// finds the signature recorded before and fills in the body. Problems are reported through failed,
// as there is no return value.
void read_function_sig(state_t *st, ir_function *f, s_list *list, bool skip_body) {
  static const char shape[] = "Expected (signature <type> (parameters ...) (<instruction> ...))";
  if (list->length() != 4) {
    read_ir_error(st, list, shape);
    return;
  }
  const glsl_type *return_type = read_type(st, item(list, 1));
  if (return_type == nullptr)
    return;
  s_list *params = SX_AS_LIST(item(list, 2));
  s_list *body = SX_AS_LIST(item(list, 3));
  if (params == nullptr || body == nullptr) {
    read_ir_error(st, list, shape);
    return;
  }
  if (!tag_is(list_tag(params), "parameters")) {
    read_ir_error(st, params, "Expected (parameters ...)");
    return;
  }

  // Parameters get a scope of their own that also covers the body. Every return from here on has
  // to leave it, or the names would stay visible to whatever is read next.
  st->symtab->enter_scope();
  exec_list parameters;
  bool first = true;
  for (s_expression *e : params->subexpressions.items<s_expression>()) {
    // The first item is the parameters tag, already checked above.
    if (first) {
      first = false;
      continue;
    }
    ir_variable *var = read_declaration(st, SX_AS_LIST(e));
    if (var == nullptr) {
      st->symtab->leave_scope();
      return;
    }
    parameters.push_tail(var);
  }

  ir_function_signature *sig = f->exact_signature(&parameters);
  if (sig != nullptr) {
    // A signature already known must agree in qualifiers and return type, since calls may have
    // been bound to it by now.
    if (const char *bad = sig->first_qualifier_mismatch(&parameters)) {
      read_ir_error(st, list, "function `%s' parameter `%s' qualifiers don't match prototype", f->name, bad);
      st->symtab->leave_scope();
      return;
    }
    if (sig->return_type != return_type) {
      read_ir_error(st, list, "function `%s' return type doesn't match prototype", f->name);
      st->symtab->leave_scope();
      return;
    }
  } else if (!skip_body) {
    /* A body without a prototype is not ours to add. */
    st->symtab->leave_scope();
    return;
  } else {
    // Reached only while prototypes are collected. The back pointer to the function is what error
    // messages and the printer use to find its name.
    sig = new (st) ir_function_signature(return_type);
    sig->builtin = 1;
    sig->function = f;
    f->signatures.push_tail(sig);
  }

  // Done for a known signature as well as a new one: the body resolves names to the variables just
  // declared in this scope, so these are the ones the signature has to hold.
  sig->take_parameters(&parameters);

  // An empty body leaves defined unset, so the signature remains a prototype and a later body may
  // still be read into it.
  if (!skip_body && !body->subexpressions.is_empty()) {
    if (sig->defined) {
      read_ir_error(st, list, "function %s redefined", f->name);
    } else {
      // While this is set, errors name the function and read_instructions keeps declarations in
      // their place. It has to be null again afterwards, because null marks the top level.
      st->current_sig = sig;
      read_instructions(st, &sig->body, body, nullptr);
      st->current_sig = nullptr;
      sig->defined = 1;
    }
  }
  st->symtab->leave_scope();
}

// Gives back the function only when this call created it, so that the caller adds it to the
// instruction list once. When the name was known already the result is null without an error, and
// read_instructions simply moves on.
ir_function *read_function(state_t *st, s_list *list, bool skip_body) {
  if (list->length() < 3) {
    read_ir_error(st, list, "Expected (function <name> (signature ...) ...)");
    return nullptr;
  }
  s_symbol *name = SX_AS_SYMBOL(item(list, 1));
  if (name == nullptr) {
    read_ir_error(st, list, "Expected (function <name> ...)");
    return nullptr;
  }

  ir_function *f = st->symtab->find_function(name->str);
  bool added = false;
  if (f == nullptr) {
    f = new (st) ir_function(name->str);
    added = st->symtab->declare_function(f);
    assert(added);
  }

  unsigned index = 0;
  for (s_expression *e : list->subexpressions.items<s_expression>()) {
    // Items 0 and 1 are the tag and the name; signatures start at item 2.
    if (index++ < 2)
      continue;
    s_list *sig = SX_AS_LIST(e);
    if (sig == nullptr) {
      read_ir_error(st, e, "Expected (function (signature ...) ...)");
      return nullptr;
    }
    if (!tag_is(list_tag(sig), "signature")) {
      read_ir_error(st, sig, "Expected (signature ...)");
      return nullptr;
    }
    read_function_sig(st, f, sig, skip_body);
  }
  return added ? f : nullptr;
}

// The first sweep: visits only the outermost list, picks out the function forms and reads them
// without their bodies. Other items are passed over in silence, as read_instructions will look at
// them later.
void scan_for_prototypes(state_t *st, exec_list *instructions, s_expression *expr) {
  s_list *list = SX_AS_LIST(expr);
  if (list == nullptr) {
    read_ir_error(st, expr, "Expected (<instruction> ...); found an atom.");
    return;
  }
  for (s_expression *e : list->subexpressions.items<s_expression>()) {
    s_list *sub = SX_AS_LIST(e);
    // An atom has no tag and so fails this test like any other form that isn't a function.
    if (!tag_is(list_tag(sub), "function"))
      continue;
    ir_function *f = read_function(st, sub, true);
    if (f == nullptr)
      return;
    instructions->push_tail(f);
  }
}

// Reads condition, mask, left side and right side in that order and stops at the first that fails.
ir_instruction *read_assignment(state_t *st, s_list *list) {
  if (list->length() != 5) {
    read_ir_error(st, list, "expected (assign <condition> (<write mask>) <lhs> <rhs>)");
    return nullptr;
  }
  s_expression *cond_expr = item(list, 1);
  ir_rvalue *condition = read_rvalue(st, cond_expr);
  // The null context avoids quoting the text a second time after the inner reader's message.
  if (condition == nullptr) {
    read_ir_error(st, nullptr, "when reading condition of assignment");
    return nullptr;
  }

  s_list *mask_list = SX_AS_LIST(item(list, 2));
  if (mask_list == nullptr || mask_list->length() > 1) {
    read_ir_error(st, item(list, 2), "expected () or (<write mask>)");
    return nullptr;
  }
  unsigned mask = 0;
  // An empty () leaves the mask at 0, which the check further down accepts for some left sides
  // only.
  if (mask_list->length() == 1) {
    s_symbol *mask_sym = SX_AS_SYMBOL(item(mask_list, 0));
    if (mask_sym == nullptr) {
      read_ir_error(st, mask_list, "expected a write mask; found non-symbol");
      return nullptr;
    }
    if (strlen(mask_sym->str) > 4) {
      read_ir_error(st, mask_list, "invalid write mask: %s", mask_sym->str);
      return nullptr;
    }
    for (const char *c = mask_sym->str; *c != '\0'; c++) {
      const char *channel = strchr("xyzw", *c);
      if (channel == nullptr) {
        read_ir_error(st, mask_list, "write mask contains invalid character: %c", *c);
        return nullptr;
      }
      mask |= 1u << (channel - "xyzw");
    }
  }

  ir_dereference *lhs = read_dereference(st, item(list, 3));
  if (lhs == nullptr) {
    read_ir_error(st, nullptr, "when reading left-hand side of assignment");
    return nullptr;
  }
  ir_rvalue *rhs = read_rvalue(st, item(list, 4));
  if (rhs == nullptr) {
    read_ir_error(st, nullptr, "when reading right-hand side of assignment");
    return nullptr;
  }
  // Matrices, arrays and structures are assigned whole and may go without a mask; a scalar or
  // vector has to name the channels it writes.
  if (mask == 0 && (lhs->type->is_scalar() || lhs->type->is_vector())) {
    read_ir_error(st, list, "non-zero write mask required.");
    return nullptr;
  }
  return new (st) ir_assignment(lhs, rhs, condition, mask);
}

// Passes the enclosing loop on to both branches, so break and continue stay valid inside an if
// within a loop.
ir_instruction *read_if(state_t *st, s_list *list, ir_loop *loop) {
  if (list->length() != 4) {
    read_ir_error(st, list, "expected (if <condition> (<then> ...) (<else> ...))");
    return nullptr;
  }
  ir_rvalue *condition = read_rvalue(st, item(list, 1));
  if (condition == nullptr) {
    read_ir_error(st, nullptr, "when reading condition of (if ...)");
    return nullptr;
  }
  ir_if *iff = new (st) ir_if(condition);
  read_instructions(st, &iff->then_list, item(list, 2), loop);
  read_instructions(st, &iff->else_list, item(list, 3), loop);
  // read_instructions returns nothing, so failed is the only sign of trouble in a branch. An error
  // from earlier in the text also drops this if.
  if (st->failed) {
    ralloc_release(iff);
    return nullptr;
  }
  return iff;
}

ir_instruction *read_loop(state_t *st, s_list *list) {
  if (list->length() != 6) {
    read_ir_error(st, list, "expected (loop <counter> <from> <to> <increment> <body>)");
    return nullptr;
  }
  ir_loop *loop = new (st) ir_loop;
  // The new loop is handed down as the enclosing one, which is what makes break and continue
  // acceptable in its body.
  read_instructions(st, &loop->body, item(list, 5), loop);
  if (st->failed) {
    ralloc_release(loop);
    return nullptr;
  }
  return loop;
}

ir_instruction *read_return(state_t *st, s_list *list) {
  if (list->length() != 2) {
    read_ir_error(st, list, "expected (return <rvalue>)");
    return nullptr;
  }
  ir_rvalue *value = read_rvalue(st, item(list, 1));
  if (value == nullptr) {
    read_ir_error(st, nullptr, "when reading return value");
    return nullptr;
  }
  return new (st) ir_return(value);
}

// Bare words are tried first, then the tag of a list picks the reader. A list whose tag isn't a
// statement is read as an rvalue, which is how a call standing alone becomes an instruction.
ir_instruction *read_instruction(state_t *st, s_expression *expr, ir_loop *loop) {
  s_symbol *word = SX_AS_SYMBOL(expr);
  // Outside a loop these words are not recognised and end up as an invalid instruction below,
  // since they aren't lists.
  if (word != nullptr && loop != nullptr) {
    if (strcmp(word->str, "break") == 0)
      return new (st) ir_loop_jump(ir_loop_jump_break);
    if (strcmp(word->str, "continue") == 0)
      return new (st) ir_loop_jump(ir_loop_jump_continue);
  }

  s_list *list = SX_AS_LIST(expr);
  // Empty lists are turned away here, before the tag is looked for.
  if (list == nullptr || list->subexpressions.is_empty()) {
    read_ir_error(st, expr, "Invalid instruction.\n");
    return nullptr;
  }
  s_symbol *tag = list_tag(list);
  if (tag == nullptr) {
    read_ir_error(st, expr, "expected instruction tag");
    return nullptr;
  }

  if (strcmp(tag->str, "declare") == 0)
    return read_declaration(st, list);
  if (strcmp(tag->str, "assign") == 0)
    return read_assignment(st, list);
  if (strcmp(tag->str, "if") == 0)
    return read_if(st, list, loop);
  if (strcmp(tag->str, "loop") == 0)
    return read_loop(st, list);
  if (strcmp(tag->str, "return") == 0)
    return read_return(st, list);
  // By now the prototypes are expected to be known, so this reading fills in bodies.
  if (strcmp(tag->str, "function") == 0)
    return read_function(st, list, false);

  ir_rvalue *value = read_rvalue(st, list);
  if (value == nullptr)
    read_ir_error(st, nullptr, "when reading instruction");
  return value;
}

// Appends to out whatever it can read. A null item is skipped and the loop goes on, so one run may
// log several errors; the caller has to test failed. Because top-level variables are put at the
// head, declarations a and b come out as b, a.
void read_instructions(state_t *st, exec_list *out, s_expression *expr, ir_loop *loop) {
  s_list *list = SX_AS_LIST(expr);
  if (list == nullptr) {
    read_ir_error(st, expr, "Expected (<instruction> ...); found an atom.");
    return;
  }
  for (s_expression *e : list->subexpressions.items<s_expression>()) {
    ir_instruction *ir = read_instruction(st, e, loop);
    if (ir == nullptr)
      continue;
    /* Top-level declarations go before the functions that use them. */
    if (st->current_sig == nullptr && ir->as_variable() != nullptr)
      out->push_head(ir);
    else
      out->push_tail(ir);
  }
}

// Maps a qualifier to the field it sets: kind selects the field, and value is what gets stored for
// MODE and INTERPOLATION. The two flags are set to 1 directly.
struct qualifier_word {
  const char *word;
  enum { CENTROID, INVARIANT, MODE, INTERPOLATION } kind;
  unsigned value;
};

const qualifier_word qualifier_words[] = {
    {"centroid", qualifier_word::CENTROID, 1},
    {"invariant", qualifier_word::INVARIANT, 1},
    {"uniform", qualifier_word::MODE, ir_var_uniform},
    {"auto", qualifier_word::MODE, ir_var_auto},
    {"in", qualifier_word::MODE, ir_var_in},
    {"out", qualifier_word::MODE, ir_var_out},
    {"inout", qualifier_word::MODE, ir_var_inout},
    {"smooth", qualifier_word::INTERPOLATION, ir_var_smooth},
    {"flat", qualifier_word::INTERPOLATION, ir_var_flat},
    {"noperspective", qualifier_word::INTERPOLATION, ir_var_noperspective},
};

// Used for statements and for parameters alike. The parameter reader passes in whatever it finds,
// even a null list, so the tag is checked again here.
ir_variable *read_declaration(state_t *st, s_list *list) {
  if (list == nullptr || list->length() != 4 || !tag_is(list_tag(list), "declare")) {
    read_ir_error(st, list, "expected (declare (<qualifiers>) <type> <name>)");
    return nullptr;
  }
  s_list *quals = SX_AS_LIST(item(list, 1));
  if (quals == nullptr) {
    read_ir_error(st, item(list, 1), "expected a list of variable qualifiers");
    return nullptr;
  }
  const glsl_type *type = read_type(st, item(list, 2));
  if (type == nullptr)
    return nullptr;
  s_symbol *name = SX_AS_SYMBOL(item(list, 3));
  if (name == nullptr) {
    read_ir_error(st, item(list, 3), "expected variable name, found non-symbol");
    return nullptr;
  }

  // Starts out as auto, the mode kept when no mode word is given. If two words set the same field,
  // the later one wins.
  ir_variable *var = new (st) ir_variable(type, name->str, ir_var_auto);
  for (s_expression *e : quals->subexpressions.items<s_expression>()) {
    s_symbol *q = SX_AS_SYMBOL(e);
    if (q == nullptr) {
      read_ir_error(st, e, "qualifier list must contain only symbols");
      ralloc_release(var);
      return nullptr;
    }
    const qualifier_word *found = nullptr;
    for (const qualifier_word &w : qualifier_words) {
      if (strcmp(w.word, q->str) == 0)
        found = &w;
    }
    if (found == nullptr) {
      read_ir_error(st, e, "unknown qualifier: %s", q->str);
      ralloc_release(var);
      return nullptr;
    }
    switch (found->kind) {
    case qualifier_word::CENTROID: var->centroid = 1; break;
    case qualifier_word::INVARIANT: var->invariant = 1; break;
    case qualifier_word::MODE: var->mode = found->value; break;
    case qualifier_word::INTERPOLATION: var->interpolation = found->value; break;
    }
  }
  // Entered only after all qualifiers were accepted, so the variables released above never get
  // into the symbol table.
  st->symtab->add_variable(var);
  return var;
}

// A symbol is looked up by name and a list describes an array. (array (array float 2) 3) first
// reads the inner array of 2 floats and then makes an array of 3 of those.
const glsl_type *read_type(state_t *st, s_expression *expr) {
  if (s_list *list = SX_AS_LIST(expr)) {
    s_symbol *tag = list_tag(list);
    if (tag == nullptr) {
      read_ir_error(st, expr, "expected type (array ...) or (struct ...)");
      return nullptr;
    }
    if (strcmp(tag->str, "array") == 0) {
      if (list->length() != 3) {
        read_ir_error(st, expr, "expected type (array <type> <int>)");
        return nullptr;
      }
      const glsl_type *element = read_type(st, item(list, 1));
      if (element == nullptr) {
        read_ir_error(st, nullptr, "when reading base type of array");
        return nullptr;
      }
      s_int *size = SX_AS_INT(item(list, 2));
      if (size == nullptr) {
        read_ir_error(st, expr, "found non-integer array size");
        return nullptr;
      }
      return glsl_type::array_of(element, uint32_t(size->value));
    }
    if (strcmp(tag->str, "struct") == 0) {
      /* The printer names structures by address; they cannot be read. */
      read_ir_error(st, expr, "structure types have no text form");
      return nullptr;
    }
    read_ir_error(st, expr, "expected (array ...) or (struct ...); found (%s ...)", tag->str);
    return nullptr;
  }
  s_symbol *name = SX_AS_SYMBOL(expr);
  if (name == nullptr) {
    read_ir_error(st, expr, "expected <type> (symbol or list)");
    return nullptr;
  }
  const glsl_type *type = st->symtab->find_type(name->str);
  if (type == nullptr)
    read_ir_error(st, expr, "invalid type: %s", name->str);
  return type;
}

ir_rvalue *read_swizzle(state_t *st, s_list *list) {
  if (list->length() != 3) {
    read_ir_error(st, list, "expected (swiz <swizzle> <rvalue>)");
    return nullptr;
  }
  s_symbol *mask = SX_AS_SYMBOL(item(list, 1));
  if (mask == nullptr) {
    read_ir_error(st, list, "expected a valid swizzle; found non-symbol");
    return nullptr;
  }
  // A swizzle selects at most four channels.
  if (strlen(mask->str) > 4) {
    read_ir_error(st, list, "expected a valid swizzle; found %s", mask->str);
    return nullptr;
  }
  // The operand is read before the swizzle is built, because the number of channels it has is
  // needed to interpret the mask.
  ir_rvalue *value = read_rvalue(st, item(list, 2));
  if (value == nullptr)
    return nullptr;
  ir_rvalue *swiz = ir_swizzle::from_mask_string(value, mask->str, value->type->vector_elements);
  if (swiz == nullptr)
    read_ir_error(st, list, "invalid swizzle");
  return swiz;
}

ir_rvalue *read_expression(state_t *st, s_list *list) {
  const unsigned length = list->length();
  // Tag, type, operator and one operand make four items, the shortest form there is.
  if (length < 4) {
    read_ir_error(st, list, "expected (expression <type> <operator> <operand> [<operand>])");
    return nullptr;
  }
  const glsl_type *type = read_type(st, item(list, 1));
  if (type == nullptr)
    return nullptr;
  s_symbol *op_sym = SX_AS_SYMBOL(item(list, 2));
  if (op_sym == nullptr) {
    read_ir_error(st, list, "expected operator, found non-symbol");
    return nullptr;
  }
  const int op = ir_expression::operation_from_spelling(op_sym->str);
  if (op < 0) {
    read_ir_error(st, list, "invalid operator: %s", op_sym->str);
    return nullptr;
  }
  // The operator decides the length: a unary form has four items and a binary one five, so
  // (expression float + a b), with a and b standing for rvalues, passes with five.
  const bool binary = ir_expression::get_num_operands(op) == 2;
  if (binary && length != 5) {
    read_ir_error(st, list, "expected (expression <type> %s <operand>  <operand>)", op_sym->str);
    return nullptr;
  }
  if (!binary && length != 4) {
    read_ir_error(st, list, "expected (expression <type> %s <operand>)", op_sym->str);
    return nullptr;
  }
  ir_rvalue *op0 = read_rvalue(st, item(list, 3));
  if (op0 == nullptr) {
    read_ir_error(st, nullptr, "when reading first operand of %s", op_sym->str);
    return nullptr;
  }
  // Stays null for unary operators and is handed to the node like that.
  ir_rvalue *op1 = nullptr;
  if (binary) {
    op1 = read_rvalue(st, item(list, 4));
    if (op1 == nullptr) {
      read_ir_error(st, nullptr, "when reading second operand of %s", op_sym->str);
      return nullptr;
    }
  }
  return new (st) ir_expression(op, type, op0, op1);
}

ir_rvalue *read_call(state_t *st, s_list *list) {
  s_symbol *name = SX_AS_SYMBOL(item(list, 1));
  s_list *params = SX_AS_LIST(item(list, 2));
  // The items may be fetched before the length is known, since item gives null past the end; this
  // one test then covers short lists, long lists and items of the wrong kind.
  if (list->length() != 3 || name == nullptr || params == nullptr) {
    read_ir_error(st, list, "expected (call <name> (<param> ...))");
    return nullptr;
  }
  // Arguments are read before the function is looked up, because the choice among its signatures
  // depends on them.
  exec_list arguments;
  for (s_expression *e : params->subexpressions.items<s_expression>()) {
    ir_rvalue *arg = read_rvalue(st, e);
    if (arg == nullptr) {
      read_ir_error(st, e, "when reading parameter to function call");
      return nullptr;
    }
    arguments.push_tail(arg);
  }
  ir_function *f = st->symtab->find_function(name->str);
  if (f == nullptr) {
    read_ir_error(st, list, "found call to undefined function %s", name->str);
    return nullptr;
  }
  ir_function_signature *callee = f->best_signature(&arguments);
  if (callee == nullptr) {
    read_ir_error(st, list, "couldn't find matching signature for function %s", name->str);
    return nullptr;
  }
  return new (st) ir_call(callee, &arguments);
}

// Reads the parts all operations share, then projection and shadow for all but txf, then the
// operands special to the operation. The caller has already matched the tag, so list_tag can't be
// null here.
ir_rvalue *read_texture(state_t *st, s_list *list, int op) {
  /* Items of each form, in the order of the operation numbers. */
  static const unsigned form_length[] = {6, 7, 7, 7, 5};
  const char *tag = list_tag(list)->str;
  // Once the length is right, the fixed positions used below are known to exist: index 4 is the
  // last for a txf and index 6 for the longest forms.
  if (list->length() != form_length[op]) {
    read_ir_error(st, list, "invalid list size in (%s ...)", tag);
    return nullptr;
  }
  ir_texture *tex = new (st) ir_texture(ir_texture_op_kind(op));

  ir_dereference *sampler = read_dereference(st, item(list, 1));
  if (sampler == nullptr) {
    read_ir_error(st, nullptr, "when reading sampler in (%s ...)", tag);
    return nullptr;
  }
  tex->bind_sampler(sampler);

  tex->coordinate = read_rvalue(st, item(list, 2));
  if (tex->coordinate == nullptr) {
    read_ir_error(st, nullptr, "when reading coordinate in (%s ...)", tag);
    return nullptr;
  }

  s_list *offsets = SX_AS_LIST(item(list, 3));
  // All three start as null, so a missing list, a wrong number of items and a non-integer item end
  // in the same message.
  s_int *offset[3] = {};
  if (offsets != nullptr && offsets->length() == 3) {
    for (unsigned i = 0; i < 3; i++)
      offset[i] = SX_AS_INT(item(offsets, i));
  }
  if (offset[0] == nullptr || offset[1] == nullptr || offset[2] == nullptr) {
    read_ir_error(st, item(list, 3), "expected (<int> <int> <int>)");
    return nullptr;
  }
  for (unsigned i = 0; i < 3; i++)
    tex->offsets[i] = int8_t(offset[i]->value);

  if (op != ir_txf) {
    s_expression *proj = item(list, 4);
    s_int *proj_int = SX_AS_INT(proj);
    // The integer 1 means no projection and leaves proj_divisor unset, matching what the printer
    // writes. Anything else must be a full rvalue, so a bare 2 is reported as an error.
    if (proj_int == nullptr || proj_int->value != 1) {
      tex->proj_divisor = read_rvalue(st, proj);
      if (tex->proj_divisor == nullptr) {
        read_ir_error(st, nullptr, "when reading projective divide in (%s ..)", tag);
        return nullptr;
      }
    }
    s_list *shadow = SX_AS_LIST(item(list, 5));
    if (shadow == nullptr) {
      read_ir_error(st, item(list, 5), "shadow comparitor must be a list");
      return nullptr;
    }
    // An empty list means no shadow comparison; otherwise the list is itself the rvalue to read.
    if (!shadow->subexpressions.is_empty()) {
      tex->shadow_comparitor = read_rvalue(st, shadow);
      if (tex->shadow_comparitor == nullptr) {
        read_ir_error(st, nullptr, "when reading shadow comparitor in (%s ..)", tag);
        return nullptr;
      }
    }
  }

  switch (op) {
  case ir_txb:
    tex->bias = read_rvalue(st, item(list, 6));
    if (tex->bias == nullptr) {
      read_ir_error(st, nullptr, "when reading LOD bias in (txb ...)");
      return nullptr;
    }
    break;
  case ir_txl:
  case ir_txf:
    // A txf has no projection and shadow items, so its LOD sits two places earlier than that of a
    // txl, at 4 instead of 6.
    tex->lod = read_rvalue(st, item(list, op == ir_txl ? 6 : 4));
    if (tex->lod == nullptr) {
      read_ir_error(st, nullptr, op == ir_txl ? "when reading LOD in (txl ...)" : "when reading LOD in (txf ...)");
      return nullptr;
    }
    break;
  case ir_txd: {
    // Both gradients come in one list, x first, which keeps the form at seven items.
    s_list *grads = SX_AS_LIST(item(list, 6));
    if (grads == nullptr || grads->length() != 2) {
      read_ir_error(st, item(list, 6), "expected (dPdx dPdy) in (txd ...)");
      return nullptr;
    }
    tex->dPdx = read_rvalue(st, item(grads, 0));
    if (tex->dPdx == nullptr) {
      read_ir_error(st, nullptr, "when reading dPdx in (txd ...)");
      return nullptr;
    }
    tex->dPdy = read_rvalue(st, item(grads, 1));
    if (tex->dPdy == nullptr) {
      read_ir_error(st, nullptr, "when reading dPdy in (txd ...)");
      return nullptr;
    }
    break;
  }
  default: break;
  }
  return tex;
}

// Tries the dereference forms first, then the tags of the other rvalues, and last the texture
// operations. An expression without a tag, such as a bare number, is an error here.
ir_rvalue *read_rvalue(state_t *st, s_expression *expr) {
  s_list *list = SX_AS_LIST(expr);
  s_symbol *tag = list_tag(list);
  if (tag == nullptr) {
    read_ir_error(st, expr, "expected rvalue tag");
    return nullptr;
  }

  ir_rvalue *deref = read_dereference(st, list);
  // A null with failed clear means the list is some other kind of rvalue, so the search goes on.
  // With failed set it ends here, also when the error came from earlier text.
  if (deref != nullptr || st->failed)
    return deref;

  if (strcmp(tag->str, "swiz") == 0)
    return read_swizzle(st, list);
  if (strcmp(tag->str, "expression") == 0)
    return read_expression(st, list);
  if (strcmp(tag->str, "call") == 0)
    return read_call(st, list);
  if (strcmp(tag->str, "constant") == 0)
    return read_constant(st, list);
  const int op = ir_texture::op_from_spelling(tag->str);
  if (op >= 0)
    return read_texture(st, list, op);

  if (!st->failed)
    read_ir_error(st, expr, "unrecognized rvalue tag: %s", tag->str);
  return nullptr;
}

// Has three outcomes: a node, null with an error logged for a malformed dereference, and null
// without an error when the expression isn't a dereference. Callers have to tell the last two
// apart by failed or report the null themselves.
ir_dereference *read_dereference(state_t *st, s_expression *expr) {
  s_list *list = SX_AS_LIST(expr);
  if (list == nullptr || list->subexpressions.is_empty())
    return nullptr;
  /* A list without a symbol tag is no dereference either; the caller
    * reports it in its own terms. */
  s_symbol *tag = list_tag(list);
  if (tag == nullptr)
    return nullptr;

  if (strcmp(tag->str, "var_ref") == 0) {
    s_symbol *name = SX_AS_SYMBOL(item(list, 1));
    if (list->length() != 2 || name == nullptr) {
      read_ir_error(st, list, "expected (var_ref <variable name>)");
      return nullptr;
    }
    // Finds the innermost declaration read so far; using a variable ahead of its declaration is an
    // error.
    ir_variable *var = st->symtab->find_variable(name->str);
    if (var == nullptr) {
      read_ir_error(st, list, "undeclared variable: %s", name->str);
      return nullptr;
    }
    return new (st) ir_dereference_variable(var);
  }
  if (strcmp(tag->str, "array_ref") == 0) {
    if (list->length() != 3) {
      read_ir_error(st, list, "expected (array_ref <rvalue> <index>)");
      return nullptr;
    }
    // The subject may be any rvalue, so indexing the result of another dereference, or of a call,
    // is read by recursion.
    ir_rvalue *subject = read_rvalue(st, item(list, 1));
    if (subject == nullptr) {
      read_ir_error(st, nullptr, "when reading the subject of an array_ref");
      return nullptr;
    }
    ir_rvalue *index = read_rvalue(st, item(list, 2));
    if (index == nullptr)
      return nullptr;
    return new (st) ir_dereference_array(subject, index);
  }
  if (strcmp(tag->str, "record_ref") == 0) {
    if (list->length() != 3) {
      read_ir_error(st, list, "expected (record_ref <rvalue> <field>)");
      return nullptr;
    }
    ir_rvalue *subject = read_rvalue(st, item(list, 1));
    if (subject == nullptr) {
      read_ir_error(st, nullptr, "when reading the subject of a record_ref");
      return nullptr;
    }
    s_symbol *field = SX_AS_SYMBOL(item(list, 2));
    if (field == nullptr) {
      read_ir_error(st, list, "expected (record_ref ... <field name>)");
      return nullptr;
    }
    return new (st) ir_dereference_record(subject, field->str);
  }
  return nullptr;
}

// Array constants recurse once per element, while other types take a flat row of numbers. The tag
// isn't checked here, so callers must have done so.
ir_constant *read_constant(state_t *st, s_list *list) {
  s_list *values = SX_AS_LIST(item(list, 2));
  if (list->length() != 3 || values == nullptr) {
    read_ir_error(st, list, "expected (constant <type> (...))");
    return nullptr;
  }
  const glsl_type *type = read_type(st, item(list, 1));
  if (type == nullptr)
    return nullptr;

  if (type->base_type == GLSL_TYPE_ARRAY_OF) {
    const unsigned given = values->length();
    // Arrays have no filling up: an array type of length 3 needs exactly three elements.
    if (given != type->length) {
      read_ir_error(st, values, "expected exactly %u array elements, given %u", type->length, given);
      return nullptr;
    }
    exec_list elements;
    for (s_expression *e : values->subexpressions.items<s_expression>()) {
      s_list *element = SX_AS_LIST(e);
      // Checked here because read_constant itself would accept any tag in front of a type and a
      // list.
      if (!tag_is(list_tag(element), "constant")) {
        read_ir_error(st, e, "expected (constant ...) array element");
        return nullptr;
      }
      ir_constant *c = read_constant(st, element);
      if (c == nullptr)
        return nullptr;
      elements.push_tail(c);
    }
    ir_constant *result = new (st) ir_constant(type, &elements);
    /* The array keeps its elements by pointer, not on this list. */
    for (ir_constant *c : elements.items<ir_constant>())
      c->remove();
    return result;
  }

  // Cleared first, so components the text leaves out don't hold stray values.
  ir_constant_data data = {};
  unsigned k = 0;
  for (s_expression *e : values->subexpressions.items<s_expression>()) {
    // Sixteen components are a four by four matrix, the largest type stored this way. The test
    // comes before the store, so k is at most 15 when it is used as an index.
    if (k >= 16) {
      read_ir_error(st, values, "expected at most 16 numbers");
      return nullptr;
    }
    if (type->base_type == GLSL_TYPE_FLOAT) {
      s_number *n = SX_AS_NUMBER(e);
      if (n == nullptr) {
        read_ir_error(st, values, "expected numbers");
        return nullptr;
      }
      data.f[k] = n->float_value();
    } else {
      s_int *n = SX_AS_INT(e);
      if (n == nullptr) {
        read_ir_error(st, values, "expected integers");
        return nullptr;
      }
      // Integer and bool types take integer atoms only. For a bool, any value other than 0 is
      // true, so both 1 and 7 give true.
      switch (type->base_type) {
      case GLSL_TYPE_UINT: data.u[k] = uint32_t(n->value); break;
      case GLSL_TYPE_INT: data.i[k] = n->value; break;
      case GLSL_TYPE_BOOL: data.b[k] = n->value != 0; break;
      default: read_ir_error(st, values, "unsupported constant type"); return nullptr;
      }
    }
    k++;
  }
  return new (st) ir_constant(type, &data);
}

}  // namespace

// Adds the IR read from text to instructions. The outcome is in state: failed is set and log_text
// holds the messages, and by then instructions may already have received some nodes.
void read_ir_from_text(_vorn_glsl_parse_state *state, exec_list *instructions, const char *text, bool scan_prototypes) {
  /* The tree gets a context of its own so that it can be dropped whole. */
  /* The text nests at most S_EXPRESSION_MAX_DEPTH deep, which bounds the
    * recursion of every reader below. */
  void *sx_ctx = ralloc_new_context(state);
  const char *reason = nullptr;
  s_expression *expr = s_expression::read_expression(sx_ctx, text, &reason);
  if (expr == nullptr) {
    // The parser's own reason, when it gives one, is logged ahead of the general message.
    if (reason != nullptr)
      read_ir_error(state, nullptr, "%s", reason);
    read_ir_error(state, nullptr, "couldn't parse S-Expression.");
    ralloc_release(sx_ctx);
    return;
  }
  // The sweep has to come first, because read_function_sig drops a body whose signature is not yet
  // known. Without it, the signatures must already be in the symbol table of state.
  if (scan_prototypes) {
    scan_for_prototypes(state, instructions, expr);
    // Bodies are not read against an incomplete set of prototypes.
    if (state->failed) {
      ralloc_release(sx_ctx);
      return;
    }
  }
  read_instructions(state, instructions, expr, nullptr);
  // The IR nodes were allocated from state and not from this context, so they outlive the tree.
  ralloc_release(sx_ctx);
}

/* The whole-program link, the linking of one stage's shaders into one
 * shader, call resolution and the declaration checks. The attached shaders
 * are only read: the linked shaders are built from clones. */
#include "glsl/linker.h"

#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "util/ralloc.h"
#include "main/dd.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"
#include "util/hash_table.h"

#include <stdarg.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

namespace {

/* The cross-stage messages name the output side "vertex" and the input
 * side "fragment": only those two stages are linked. */
const char *const producer_word = "vertex";
const char *const consumer_word = "fragment";

const char *mode_text(const ir_variable *var) {
  // Wording for messages; a global without a storage qualifier is told apart by read_only.
  switch (var->mode) {
  case ir_var_auto: return var->read_only ? "global constant" : "global variable";
  case ir_var_uniform: return "uniform";
  case ir_var_in: return "shader input";
  case ir_var_out: return "shader output";
  case ir_var_inout: return "shader inout";
  default: return "invalid variable";
  }
}

bool named(const ir_variable *var, const char *name) { return var != nullptr && strcmp(var->name, name) == 0; }

bool is_gl_name(const char *name) { return strncmp(name, "gl_", 3) == 0; }

hash_table *new_pointer_table() {
  // Keys are compared by address, not by name. The result can be null, and the caller destroys it.
  return hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs);
}

/* A global the linked shader lacks, copied in and declared. */
ir_variable *import_global(gl_shader *linked, const ir_variable *var) {
  // The clone belongs to the linked shader. Declaring it at the head of the list puts it before
  // all code that reads it, and entering it in the symbol table lets the next reference by name
  // find this copy instead of importing another.
  ir_variable *copy = var->clone(linked, nullptr);
  linked->symbols->add_variable(copy);
  linked->ir->push_head(copy);
  return copy;
}

/* Does anything assign (or pass as an out argument) the named variable? */
class find_assignment_visitor : public ir_hierarchical_visitor {
 public:
  explicit find_assignment_visitor(const char *name) : name(name) {}

  ir_visitor_status visit_enter(ir_assignment *ir) override {
    // Compared by name, since callers ask about built-ins such as gl_Position without holding the
    // variable itself.
    if (named(ir->lhs->referenced_variable(), name)) {
      found = true;
      return visit_stop;
    }
    return visit_continue_with_parent;
  }

  ir_visitor_status visit_enter(ir_call *ir) override {
    if (ir->callee != nullptr) {
      // Formals and actual arguments are walked in step, because the out or inout mode is recorded
      // on the formal while the variable written is named by the actual.
      exec_node *formal = ir->callee->parameters.get_head();
      for (ir_rvalue *actual : ir->arguments.items<ir_rvalue>()) {
        if (formal->is_tail_sentinel())
          break;
        const auto *param = static_cast<ir_variable *>(formal);
        if ((param->mode == ir_var_out || param->mode == ir_var_inout) && named(actual->referenced_variable(), name)) {
          found = true;
          return visit_stop;
        }
        formal = formal->next;
      }
    }
    return visit_continue_with_parent;
  }

  const char *name;
  bool found = false;
};

bool assigns(exec_list *ir, const char *name) {
  // Searches the whole list, functions included, and stops at the first hit.
  find_assignment_visitor v(name);
  v.run(ir);
  return v.found;
}

// Redirects the variables of a cloned global initialiser from the shader it came from to the
// linked shader.
class remap_visitor : public ir_hierarchical_visitor {
 public:
  remap_visitor(gl_shader *linked, hash_table *temporaries) : linked(linked), temporaries(temporaries) {}

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    // Temporaries are found by address through the table that move_global_initialisers fills, from
    // the original to its clone. Named globals go by name through the symbol table instead.
    if (ir->variable->mode == ir_var_temporary) {
      auto *var = static_cast<ir_variable *>(hash_table_lookup(temporaries, ir->variable));
      if (var != nullptr)
        ir->variable = var;
      return visit_continue;
    }
    ir_variable *existing = linked->symbols->find_variable(ir->variable->name);
    ir->variable = existing != nullptr ? existing : import_global(linked, ir->variable);
    return visit_continue;
  }

  gl_shader *linked;
  hash_table *temporaries;
};

// Walks the linked shader and gives each call a callee that lives in it. A missing body is cloned
// from the shader that defines it, then walked by the same visitor, so its own calls and globals
// are pulled in before the outer walk goes on. The walk stops at the first call it cannot resolve.
class call_link_visitor : public ir_hierarchical_visitor {
 public:
  call_link_visitor(gl_shader_program *prog, gl_shader *linked, gl_shader *const *shaders, unsigned count,
                    unsigned user_count, hash_table *locals)
      : prog(prog), linked(linked), shaders(shaders), count(count), user_count(user_count), locals(locals) {
    // Indexed here because a symbol table lookup gives one function per name, while a user
    // function and a built-in may share one.
    for (ir_instruction *ir : linked->ir->items<ir_instruction>())
      if (ir_function *f = ir->as_function())
        functions[f->name].push_back(f);
  }

  ir_visitor_status visit(ir_variable *ir) override {
    // Declarations are met before their uses, so whatever is in this table already belongs to the
    // linked shader.
    hash_table_add(locals, ir, ir);
    return visit_continue;
  }

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    // A variable not declared in the code walked so far is a global, either one imported earlier
    // or one of the shader a body came from, and is looked up by name.
    if (hash_table_lookup(locals, ir->variable) != nullptr)
      return visit_continue;
    ir_variable *var = linked->symbols->find_variable(ir->variable->name);
    if (var == nullptr) {
      var = import_global(linked, ir->variable);
    } else if (var->type->is_array()) {
      // Carries over how far the other shader indexes the array, for the sizing at the end of the
      // stage link. If main's shader reads up to a[2] and this one up to a[5], the unsized array
      // gets 6 elements.
      var->highest_array_index = std::max(var->highest_array_index, ir->variable->highest_array_index);
      if (var->type->length == 0 && ir->variable->type->length != 0)
        var->type = ir->variable->type;
    }
    ir->variable = var;
    return visit_continue;
  }

  ir_visitor_status visit_enter(ir_call *ir) override {
    ir_function_signature *callee = ir->callee;
    if (callee == nullptr || callee->function == nullptr)
      return visit_continue;
    const char *name = callee->function->name;
    /* In 1.10 a shader's own function of a built-in's name stands beside
      * the built-in: each call keeps the kind the compile chose. */
    const bool builtin = callee->builtin;

    ir_function_signature *linked_sig = linked_signature(name, &callee->parameters, builtin);
    // A body linked for an earlier call is shared, so each function is cloned once however often
    // it is called.
    if (linked_sig != nullptr && linked_sig->defined) {
      ir->retarget_callee(linked_sig);
      return visit_continue;
    }

    // The search list holds the user's shaders first and the built-in ones from user_count on;
    // each kind of call searches its own part.
    ir_function_signature *sig =
        builtin ? find_definition_in_shaders(name, &ir->arguments, shaders + user_count, count - user_count, true)
                : find_definition_in_shaders(name, &ir->arguments, shaders, user_count, false);
    if (sig == nullptr) {
      link_error(prog, "unresolved reference to function `%s'\n", name);
      success = false;
      return visit_stop;
    }

    // A prototype already in the linked shader is filled in below; a signature is made only when
    // there is none.
    if (linked_sig == nullptr) {
      ir_function *f = linked_function(name, builtin);
      linked_sig = new (linked) ir_function_signature(callee->return_type);
      linked_sig->function = f;
      linked_sig->builtin = builtin;
      f->signatures.push_tail(linked_sig);
    }

    // Maps the definition's variables to their clones. The parameters must be cloned with it
    // before the body, so that the body's references find the new parameters and not the
    // originals.
    hash_table *ht = new_pointer_table();
    if (ht == nullptr) {
      link_error(prog, "out of memory\n");
      success = false;
      return visit_stop;
    }
    exec_list formals;
    for (const ir_variable *param : sig->parameters.items<ir_variable>())
      formals.push_tail(param->clone(linked, ht));
    // The definition's parameters replace those of a prototype, because the cloned body refers to
    // them.
    linked_sig->take_parameters(&formals);
    for (const ir_instruction *inst : sig->body.items<ir_instruction>())
      linked_sig->body.push_tail(inst->clone(linked, ht));
    // Set before the body is walked: a function that calls itself then finds this signature as
    // defined and is not cloned again without end. The cycle is reported later by
    // check_static_recursion.
    linked_sig->defined = 1;
    hash_table_destroy(ht);

    /* Its own calls and globals, depth first. */
    if (linked_sig->accept(this) == visit_stop || !success)
      return visit_stop;
    ir->retarget_callee(linked_sig);
    return visit_continue;
  }

  gl_shader_program *prog;
  gl_shader *linked;
  gl_shader *const *shaders;
  unsigned count;
  // Entries of `shaders` before this index are the user's, those from it up to `count` are
  // built-in.
  unsigned user_count;
  hash_table *locals;
  bool success = true;

 private:
  /* The linked shader's signature of the kind with exactly `parameters`. */
  ir_function_signature *linked_signature(const char *name, exec_list *parameters, bool builtin) {
    auto found = functions.find(name);
    if (found == functions.end())
      return nullptr;
    // Both kinds may have a signature with the same parameters, so the kind is tested as well as
    // the match.
    for (ir_function *f : found->second) {
      ir_function_signature *sig = f->exact_signature(parameters);
      if (sig != nullptr && bool(sig->builtin) == builtin)
        return sig;
    }
    return nullptr;
  }

  /* A linked function of the name whose signatures are of the kind, made
    * when there is none. */
  ir_function *linked_function(const char *name, bool builtin) {
    // Each function here holds signatures of one kind, so its first signature tells which. An
    // empty one can take either. The reference also enters a new name into the index.
    std::vector<ir_function *> &same_name = functions[name];
    for (ir_function *f : same_name) {
      const auto *first = static_cast<const ir_function_signature *>(f->signatures.get_head());
      if (f->signatures.is_empty() || bool(first->builtin) == builtin)
        return f;
    }
    ir_function *f = new (linked) ir_function(name);
    linked->symbols->declare_function(f); /* the other kind may hold the name */
    linked->ir->push_head(f);
    same_name.push_back(f);
    return f;
  }

  std::map<std::string, std::vector<ir_function *>> functions;
};

class array_sizing_visitor : public ir_hierarchical_visitor {
 public:
  ir_visitor_status visit(ir_variable *var) override {
    // A largest index of 5 gives 6 elements. An array with largest index 0 gets one element.
    if (var->type->is_array() && var->type->length == 0)
      var->type = glsl_type::array_of(var->type->fields.array_element, var->highest_array_index + 1);
    return visit_continue;
  }
};

exec_list *ir_of(gl_shader *shader) {
  // Shared by all shaders without IR, so callers may read the result but must not add to it.
  static exec_list empty;
  return shader->ir != nullptr ? shader->ir : &empty;
}

/* The constant a shader's global starts with: a uniform's or constant's
 * value, or the constant its top-level initialiser assigns; null when it
 * has none or is not constant. */
const ir_constant *initial_value(const ir_variable *var,
                                 const std::map<const ir_variable *, ir_constant *> &initialisers) {
  // The value on the variable itself wins over an assignment. The map may also hold null, for an
  // initialiser that is not constant.
  if (var->const_value != nullptr)
    return var->const_value;
  auto found = initialisers.find(var);
  return found != initialisers.end() ? found->second : nullptr;
}

/* The top-level assignments of whole globals to constants, by variable. */
std::map<const ir_variable *, ir_constant *> global_initialisers(gl_shader *shader) {
  std::map<const ir_variable *, ir_constant *> out;
  for (ir_instruction *ir : ir_of(shader)->items<ir_instruction>()) {
    ir_assignment *a = ir->as_assignment();
    // A conditional or partial assignment does not fix the whole value, so it is passed over.
    ir_variable *var = a != nullptr && a->condition == nullptr ? a->lhs->whole_variable() : nullptr;
    // The last assignment to a variable wins, and as_constant leaves null for a value that is no
    // constant.
    if (var != nullptr && var->mode == ir_var_auto)
      out[var] = a->rhs->as_constant();
  }
  return out;
}

/* What a shader's top-level code (its initialisers) assigns: each
 * variable's assignment count and, for one assigned unconditionally and
 * whole at the top level, that value. */
class top_level_assignments : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_enter;

  explicit top_level_assignments(gl_shader *shader) {
    for (ir_instruction *ir : ir_of(shader)->items<ir_instruction>()) {
      // Function bodies are left out: what they assign at run time is not part of an initialiser.
      if (ir->as_function() != nullptr)
        continue;
      // The walk counts every write inside the statement, including out arguments of calls, before
      // the statement's own value is noted.
      ir->accept(this);
      ir_assignment *a = ir->as_assignment();
      ir_variable *var = a != nullptr && a->condition == nullptr ? a->lhs->whole_variable() : nullptr;
      // May be overwritten by a later statement; single_value then sees a count above one and
      // gives nothing.
      if (var != nullptr)
        value[var] = a->rhs;
    }
  }

  ir_visitor_status visit_enter(ir_assignment *a) override {
    // Counts by the variable referenced, not just whole ones, so writing one part after the whole
    // raises the count to 2 and rules the value out.
    if (ir_variable *var = a->lhs->referenced_variable())
      count[var]++;
    return visit_continue;
  }
  ir_visitor_status visit_enter(ir_call *call) override {
    // An out or inout argument is a write as well, and one whose value cannot be read from the
    // text.
    exec_node *formal = call->callee->parameters.get_head();
    for (ir_rvalue *arg : call->arguments.items<ir_rvalue>()) {
      if (formal->is_tail_sentinel())
        break;
      const ir_variable *param = static_cast<ir_instruction *>(formal)->as_variable();
      if (param->mode == ir_var_out || param->mode == ir_var_inout)
        if (ir_variable *var = arg->referenced_variable())
          count[var]++;
      formal = formal->get_next();
    }
    return visit_continue;
  }

  /* The value `var` holds after the top-level code, when one statement
    * alone gives it. */
  const ir_rvalue *single_value(const ir_variable *var) const {
    // Needs both a count of exactly one and a recorded value. A variable written once through an
    // out argument has the count but no value, and gives null.
    auto n = count.find(var);
    auto v = value.find(var);
    return n != count.end() && n->second == 1 && v != value.end() ? v->second : nullptr;
  }

  std::map<const ir_variable *, unsigned> count;
  std::map<const ir_variable *, const ir_rvalue *> value;
};

/* A value as the names it reads and the operations on them: alike in two
 * shaders that write the same expression. False when it reads something
 * the text cannot name (a temporary set by several statements, a lookup):
 * such initialisers are not compared. */
bool value_text(const ir_rvalue *v, const top_level_assignments &code, std::string *out, int depth = 0) {
  /* Temporaries read twice would spell their values twice: bounded. */
  if (v == nullptr || depth > 64 || out->size() > 65536)
    return false;
  *out += '(';
  *out += v->type->name;
  // Operands follow in order, each in parentheses with its type, so different nestings give
  // different texts. For `2.0 * a` with float a, the result is `(float *(float 1073741824)(float
  // a))`.
  switch (v->class_tag) {
  case ir_type_constant: {
    const auto *c = static_cast<const ir_constant *>(v);
    // Arrays and structures do not keep their value in the flat components read below.
    if (!c->type->is_scalar() && !c->type->is_vector() && !c->type->is_matrix())
      return false;
    // Writes the raw bits, so two values agree only when they are identical: 1.0 becomes
    // 1065353216, and 0.0 differs from -0.0.
    for (unsigned i = 0; i < c->type->components(); i++)
      *out += ' ' + std::to_string(c->value.u[i]);
    break;
  }
  case ir_type_dereference_variable: {
    const ir_variable *var = static_cast<const ir_dereference_variable *>(v)->variable;
    // The names of temporaries mean nothing across shaders, so the value is spelled in place. A
    // temporary without a single value yields null and ends the text.
    if (var->mode == ir_var_temporary) {
      if (!value_text(code.single_value(var), code, out, depth + 1))
        return false;
    } else {
      *out += ' ';
      *out += var->name;
    }
    break;
  }
  case ir_type_dereference_array: {
    const auto *d = static_cast<const ir_dereference_array *>(v);
    *out += " []";
    if (!value_text(d->array, code, out, depth + 1) || !value_text(d->array_index, code, out, depth + 1))
      return false;
    break;
  }
  case ir_type_dereference_record: {
    const auto *d = static_cast<const ir_dereference_record *>(v);
    *out += " .";
    *out += d->field;
    if (!value_text(d->record, code, out, depth + 1))
      return false;
    break;
  }
  case ir_type_swizzle: {
    const auto *sw = static_cast<const ir_swizzle *>(v);
    *out += " swiz " + std::to_string(sw->mask.count) + std::to_string(sw->mask.x) + std::to_string(sw->mask.y) +
            std::to_string(sw->mask.z) + std::to_string(sw->mask.w);
    if (!value_text(sw->value, code, out, depth + 1))
      return false;
    break;
  }
  case ir_type_expression: {
    const auto *e = static_cast<const ir_expression *>(v);
    *out += ' ';
    *out += e->operator_string();
    for (unsigned i = 0; i < e->get_num_operands(); i++)
      if (!value_text(e->operands[i], code, out, depth + 1))
        return false;
    break;
  }
  case ir_type_call: {
    const auto *call = static_cast<const ir_call *>(v);
    *out += " call ";
    *out += call->callee->function != nullptr ? call->callee->function->name : "";
    // The function goes in by name and the arguments by text; the leading types help to tell
    // overloads apart.
    for (const ir_rvalue *arg : call->arguments.items<ir_rvalue>())
      if (!value_text(arg, code, out, depth + 1))
        return false;
    break;
  }
  default: return false;
  }
  *out += ')';
  return true;
}

/* The texts of the initialisers of a shader's globals that are no
 * constants, by variable, where the text can name them. */
std::map<const ir_variable *, std::string> expression_initialisers(gl_shader *shader) {
  const top_level_assignments code(shader);
  std::map<const ir_variable *, std::string> out;
  for (const auto &[var, value] : code.value) {
    // Constants are left to global_initialisers. A global written more than once has no single
    // expression to compare.
    if (var->mode != ir_var_auto || value->class_tag == ir_type_constant || code.single_value(var) == nullptr)
      continue;
    std::string text;
    // On failure the partly built text is dropped and the global goes without an entry, which the
    // comparison treats as nothing to compare.
    if (value_text(value, code, &text))
      out[var] = text;
  }
  return out;
}

/* Types that two shaders declare alike: one type, or structures without a
 * name whose members agree (each declaration makes a type of its own). */
bool same_declared_type(const glsl_type *a, const glsl_type *b) {
  if (a == b)
    return true;
  if (a->is_array() && b->is_array())
    return a->length == b->length && same_declared_type(a->fields.array_element, b->fields.array_element);
  const auto anonymous = [](const glsl_type *t) { return t->is_record() && strncmp(t->name, "#anon_struct", 12) == 0; };
  // Named structures that are not the same type fail here, even when their members agree.
  if (!anonymous(a) || !anonymous(b) || a->length != b->length)
    return false;
  for (unsigned i = 0; i < a->length; i++) {
    // Members must match in order, name and type; nested unnamed structures and arrays of them are
    // compared the same way.
    if (strcmp(a->fields.members[i].name, b->fields.members[i].name) != 0 ||
        !same_declared_type(a->fields.members[i].type, b->fields.members[i].type))
      return false;
  }
  return true;
}

/* The first disagreement between a declaration and what the earlier ones of
 * its name said (`seen`, a record of its own that takes over what only
 * `var` specifies), reported. */
bool declarations_agree(gl_shader_program *prog, ir_variable *var, const ir_constant *init, const std::string *text,
                        ir_variable *seen, std::string *seen_text) {
  if (!same_declared_type(var->type, seen->type)) {
    // Sized and unsized declarations of one array can be reconciled. Two different sizes, or
    // different element types, cannot.
    const bool arrays_of_one_kind = var->type->is_array() && seen->type->is_array() &&
                                    var->type->fields.array_element == seen->type->fields.array_element;
    if (!arrays_of_one_kind || (var->type->length != 0 && seen->type->length != 0)) {
      link_error(prog, "%s `%s' declared as type `%s' and type `%s'\n", mode_text(var), var->name, var->type->name,
                 seen->type->name);
      return false;
    }
    /* An unsized declaration may not index past a size another one gives. */
    const glsl_type *sized = var->type->length != 0 ? var->type : seen->type;
    const unsigned used = std::max(var->type->length == 0 ? var->highest_array_index : 0u,
                                   seen->type->length == 0 ? seen->highest_array_index : 0u);
    // `float a[]` used up to index 3 agrees with `float a[4]`, and the record becomes float[4].
    // Used up to index 5 it is refused.
    if (used >= sized->length) {
      link_error(prog, "%s `%s' declared as type `%s' and accessed at index %u\n", mode_text(var), var->name,
                 sized->name, used);
      return false;
    }
    seen->type = sized;
  }
  // While no size is known the record keeps the largest index of all declarations so far, so a
  // size that turns up in a later shader is tested against every one of them.
  if (seen->type->is_array() && seen->type->length == 0)
    seen->highest_array_index = std::max(seen->highest_array_index, var->highest_array_index);

  // Const matters only between plain globals; for the other modes the mode itself has to match.
  if (var->mode != seen->mode || (var->mode == ir_var_auto && var->read_only != seen->read_only)) {
    link_error(prog, "declarations for %s `%s' have mismatching storage qualifiers\n", mode_text(var), var->name);
    return false;
  }

  // A declaration without a layout location agrees with any; the first explicit one is recorded
  // and binds the later ones.
  if (var->location_given) {
    if (seen->location_given && seen->location != var->location) {
      link_error(prog, "explicit locations for %s `%s' have differing values\n", mode_text(var), var->name);
      return false;
    }
    seen->location_given = 1;
    seen->location = var->location;
  }

  /* An initialiser that is no constant agrees only with one that computes
   * its value alike. */
  if ((text != nullptr && (seen->const_value != nullptr || (!seen_text->empty() && *seen_text != *text))) ||
      (init != nullptr && !seen_text->empty())) {
    link_error(prog, "initializers for %s `%s' have differing values\n", mode_text(var), var->name);
    return false;
  }
  if (text != nullptr)
    *seen_text = *text;
  // A declaration without an initialiser passes. The first constant is cloned into the record's
  // own context, so the shader it came from stays unchanged and the record can be released on its
  // own.
  if (init != nullptr) {
    if (seen->const_value == nullptr) {
      seen->const_value = init->clone(ralloc_parent(seen), nullptr);
    } else if (!init->same_value_as(seen->const_value)) {
      link_error(prog, "initializers for %s `%s' have differing values\n", mode_text(var), var->name);
      return false;
    }
  }

  /* Every shader has the built-in variables: invariance one of them
   * declares holds for the stage. */
  if (is_gl_name(var->name)) {
    seen->invariant = seen->invariant || var->invariant;
  } else if (var->invariant != seen->invariant) {
    link_error(prog, "declarations for %s `%s' have mismatching invariant qualifiers\n", mode_text(var), var->name);
    return false;
  }
  if (var->centroid != seen->centroid) {
    link_error(prog, "declarations for %s `%s' have mismatching centroid qualifiers\n", mode_text(var), var->name);
    return false;
  }
  return true;
}

/* Two declarations of one signature in different shaders of a stage: two
 * bodies, or a prototype the definition does not keep. */
bool functions_disagree(gl_shader_program *prog, gl_shader *const *shaders, unsigned count) {
  // Each pair of shaders is compared once, with i before j.
  for (unsigned i = 0; i + 1 < count; i++) {
    for (ir_instruction *ir : ir_of(shaders[i])->items<ir_instruction>()) {
      ir_function *f = ir->as_function();
      if (f == nullptr)
        continue;
      for (unsigned j = i + 1; j < count; j++) {
        ir_function *other = shaders[j]->symbols != nullptr ? shaders[j]->symbols->find_function(f->name) : nullptr;
        if (other == nullptr)
          continue;
        for (ir_function_signature *sig : f->signatures.items<ir_function_signature>()) {
          if (sig->builtin)
            continue;
          // Matched by exact parameters, so overloads of one name do not conflict. Built-in
          // signatures are skipped on both sides.
          ir_function_signature *twin = other->exact_signature(&sig->parameters);
          if (twin == nullptr || twin->builtin)
            continue;
          // Past this test at most one of the two has a body, so what remains is a comparison with
          // a prototype.
          if (sig->defined && twin->defined) {
            link_error(prog, "function `%s' is multiply defined", f->name);
            return true;
          }
          if (sig->return_type != twin->return_type) {
            link_error(prog, "function `%s' return type doesn't match prototype\n", f->name);
            return true;
          }
          if (const char *parameter = sig->first_qualifier_mismatch(&twin->parameters)) {
            link_error(prog, "function `%s' parameter `%s' qualifiers don't match prototype\n", f->name, parameter);
            return true;
          }
        }
      }
    }
  }
  return false;
}

/* What the other shaders of the stage say of the linked shader's globals:
 * a size, an explicit location, an initial value of a uniform or constant. */
void take_declarations(gl_shader *linked, gl_shader *const *shaders, unsigned count) {
  // Fills only what the linked shader's own declaration leaves open. It relies on
  // check_global_declarations having run, so whichever shader supplies a value first, no later one
  // contradicts it.
  for (unsigned i = 0; i < count; i++) {
    for (ir_instruction *ir : ir_of(shaders[i])->items<ir_instruction>()) {
      ir_variable *var = ir->as_variable();
      ir_variable *own =
          var != nullptr && var->mode != ir_var_temporary ? linked->symbols->find_variable(var->name) : nullptr;
      if (own == nullptr || own == var)
        continue;
      if (own->type->is_array() && own->type->length == 0 && var->type->is_array() && var->type->length != 0)
        own->type = var->type;
      if (var->location_given && !own->location_given) {
        own->location_given = 1;
        own->location = var->location;
      }
      // Cloned into the linked shader, because the attached shader keeps its own constant and may
      // be deleted separately.
      if (var->const_value != nullptr && own->const_value == nullptr)
        own->const_value = var->const_value->clone(linked, nullptr);
      if (var->invariant)
        own->invariant = 1;
    }
  }
}

/* Raises each array's largest used index to what the linked code reads:
 * a constant index that optimisation made (an inlined parameter's element
 * read straight from the argument) counts, and an array used whole (passed
 * to a function, copied) or indexed by a variable needs every element. */
class array_use_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit;

  ir_visitor_status visit_enter(ir_dereference_array *ir) override {
    ir_dereference_variable *whole = ir->array->as_dereference_variable();
    // Indexing a matrix, a vector or a nested expression says nothing direct about an array
    // variable; the normal walk goes on to its operands.
    if (whole == nullptr || !whole->variable->type->is_array())
      return visit_continue;
    const ir_constant *index = ir->array_index->as_constant();
    // A negative or non-constant index counts as a use of every element.
    uses(whole->variable, index != nullptr && index->value.i[0] >= 0 ? unsigned(index->value.i[0]) : UINT_MAX);
    // The index is visited by hand and the children are then skipped. Otherwise the walk would
    // reach the array's own dereference, take it for a use of the whole array and raise the index
    // to the last element.
    ir->array_index->accept(this);
    return visit_continue_with_parent;
  }

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    if (ir->variable->type->is_array())
      uses(ir->variable, UINT_MAX);
    return visit_continue;
  }

 private:
  /* `index` UINT_MAX: every element, which an unsized array does not
    * know yet. */
  static void uses(ir_variable *var, unsigned index) {
    // With the length unknown, "every element" has no number, and UINT_MAX as largest index would
    // make the later `+ 1` wrap to zero.
    if (var->type->length == 0 && index == UINT_MAX)
      return;
    // Clamps to the last element: for length 4, a use of everything records 3.
    if (var->type->length != 0)
      index = std::min(index, var->type->length - 1);
    var->highest_array_index = std::max(var->highest_array_index, index);
  }
};

/* Cross-stage array sizes: every stage's array of a name becomes one
 * longer than the largest index any stage used. */
void size_arrays_across_stages(gl_shader_program *prog) {
  // All stages are measured before any is resized, since each new size depends on the uses in
  // every stage.
  for (gl_shader *sh : prog->_LinkedShaders) {
    if (sh == nullptr)
      continue;
    array_use_visitor uses;
    uses.run(sh->ir);
  }
  for (gl_shader *sh : prog->_LinkedShaders) {
    if (sh == nullptr)
      continue;
    for_each_global(sh, [prog](ir_variable *var) {
      if (!var->type->is_array() || (var->mode != ir_var_uniform && var->mode != ir_var_in && var->mode != ir_var_out))
        return;
      // If the vertex shader reads u[2] and the fragment shader u[6], both get 7 elements, even
      // where u was declared with 10. The stages thereby agree on the size before locations are
      // handed out.
      unsigned largest = var->highest_array_index;
      for (gl_shader *other : prog->_LinkedShaders)
        if (other != nullptr)
          for_each_global(other, [&](ir_variable *o) {
            if (named(o, var->name))
              largest = std::max(largest, o->highest_array_index);
          });
      var->type = glsl_type::array_of(var->type->fields.array_element, largest + 1);
    });
  }
}

/* Steps of a whole-program link up to its clean-up. */
void link_stages(gl_context *ctx, gl_shader_program *prog, void *mem_ctx) {
  const unsigned n = prog->NumShaders;
  // Either list may have to hold all n shaders; the extra element keeps the request above zero
  // when none is attached.
  auto **vertex = static_cast<gl_shader **>(ralloc_alloc_array(mem_ctx, sizeof(gl_shader *), n + 1));
  auto **fragment = static_cast<gl_shader **>(ralloc_alloc_array(mem_ctx, sizeof(gl_shader *), n + 1));
  if (vertex == nullptr || fragment == nullptr) {
    link_error(prog, "out of memory\n");
    return;
  }
  unsigned vertex_count = 0, fragment_count = 0;
  unsigned min_version = UINT_MAX, max_version = 0;
  for (unsigned i = 0; i < n; i++) {
    gl_shader *sh = prog->Shaders[i];
    min_version = std::min(min_version, sh->Version);
    max_version = std::max(max_version, sh->Version);
    if (sh->Type == GL_VERTEX_SHADER)
      vertex[vertex_count++] = sh;
    else if (sh->Type == GL_FRAGMENT_SHADER)
      fragment[fragment_count++] = sh;
  }

  /* 1.10 and 1.20 mix; anything else must match exactly. */
  if (n > 0 && !((min_version != 100 && max_version < 130) || min_version == max_version)) {
    link_error(prog, "all shaders must use same shading language version\n");
    return;
  }
  prog->Version = max_version;

  // The shaders of the previous link are deleted before this one stores its own in the same slots.
  for (gl_shader *&old : prog->_LinkedShaders) {
    if (old != nullptr) {
      ctx->Driver.DeleteShader(ctx, old);
      old = nullptr;
    }
  }

  struct stage_list {
    gl_shader **shaders;
    unsigned count;
    unsigned slot;
    bool (*check)(gl_shader_program *, gl_shader *);
  };
  const stage_list stages[] = {
      {vertex, vertex_count, VORN_STAGE_VERTEX, check_vertex_position_written},
      {fragment, fragment_count, VORN_STAGE_FRAGMENT, check_fragment_outputs},
  };
  for (const stage_list &s : stages) {
    // A stage without shaders leaves its slot null, so every later loop over the slots tests for
    // null.
    if (s.count == 0)
      continue;
    gl_shader *sh = link_intrastage_shaders(mem_ctx, ctx, prog, s.shaders, s.count);
    // The error is already in the log, and LinkStatus is still 0 from link_program_shaders.
    if (sh == nullptr)
      return;
    // The shader is not yet stored in the program, so nobody else would delete it. The recursion
    // check has to come before the optimisation loop, which inlines calls.
    if (!s.check(prog, sh) || !check_static_recursion(prog, sh)) {
      ctx->Driver.DeleteShader(ctx, sh);
      return;
    }
    prog->_LinkedShaders[s.slot] = sh;
  }

  if (check_uniform_declarations(prog)) {
    gl_shader *producer = nullptr;
    // Each present stage is compared with the nearest present one before it, so an empty slot
    // between two stages does not break the chain.
    for (gl_shader *sh : prog->_LinkedShaders) {
      if (sh == nullptr)
        continue;
      if (producer != nullptr && !check_outputs_against_inputs(prog, producer, sh))
        return;
      producer = sh;
    }
    // From here on the link counts as good, and each later failure has to set this back to 0
    // itself.
    prog->LinkStatus = 1;
  }

  // The passes are repeated until one reports no further change. They may turn variable indices
  // into constant ones, so the arrays are sized afterwards.
  for (gl_shader *sh : prog->_LinkedShaders)
    if (sh != nullptr)
      while (run_common_optimizations(sh->ir, true, 32)) {}

  size_arrays_across_stages(prog);

  // Has to follow the sizing, because an array's length decides how many registers the uniform
  // takes.
  if (!allocate_uniform_locations(prog)) {
    prog->LinkStatus = 0;
    return;
  }
  if (prog->_LinkedShaders[VORN_STAGE_VERTEX] != nullptr && !allocate_attribute_locations(prog, 16)) {
    prog->LinkStatus = 0;
    return;
  }

  const unsigned max_varyings = ctx->Const.MaxVarying;
  gl_shader *producer = nullptr;
  for (gl_shader *sh : prog->_LinkedShaders) {
    if (sh == nullptr)
      continue;
    if (producer != nullptr)
      allocate_varying_locations(prog, producer, sh, max_varyings);
    producer = sh;
  }

  // Runs after the varyings are placed: whatever still has location -1 found no partner in the
  // neighbouring stage.
  demote_unassigned_variables(prog->_LinkedShaders[VORN_STAGE_VERTEX], ir_var_out);
  for (int mode : {ir_var_in, ir_var_inout, ir_var_out})
    demote_unassigned_variables(prog->_LinkedShaders[VORN_STAGE_GEOMETRY], mode);
  demote_unassigned_variables(prog->_LinkedShaders[VORN_STAGE_FRAGMENT], ir_var_in);

  // Under ES both stages are required; desktop programs may leave one of them out.
  if (ctx->API == API_OPENGLES2 || prog->Version == 100) {
    if (prog->_LinkedShaders[VORN_STAGE_VERTEX] == nullptr) {
      link_error(prog, "program lacks a vertex shader\n");
      prog->LinkStatus = 0;
    } else if (prog->_LinkedShaders[VORN_STAGE_FRAGMENT] == nullptr) {
      link_error(prog, "program lacks a fragment shader\n");
      prog->LinkStatus = 0;
    }
  }
}

}  // namespace

void link_error(gl_shader_program *prog, const char *fmt, ...) {
  // Adds to the log and nothing more. LinkStatus is untouched, so the caller has to report the
  // failure itself.
  ralloc_append(&prog->InfoLog, "error: ");
  va_list args;
  va_start(args, fmt);
  ralloc_vasprintf_append(&prog->InfoLog, fmt, args);
  va_end(args);
}

void link_program_shaders(gl_context *ctx, gl_shader_program *prog) {
  void *mem_ctx = ralloc_new_context(nullptr);
  // Cleared first, so that any early return from link_stages leaves the program unlinked.
  prog->LinkStatus = 0;
  prog->Validated = 0;
  ralloc_release(prog->InfoLog);
  prog->InfoLog = ralloc_copy_string(prog, "");

  if (mem_ctx == nullptr)
    link_error(prog, "out of memory\n");
  else
    link_stages(ctx, prog, mem_ctx);

  /* Everything the link cloned now lives under the shader it belongs to. */
  for (gl_shader *sh : prog->_LinkedShaders)
    if (sh != nullptr)
      move_ir_to_context(sh->ir, sh->ir);
  // Has to come after the moves above: the cloned instructions were allocated in this context and
  // would be freed with it.
  ralloc_release(mem_ctx);
}

bool check_global_declarations(gl_shader_program *prog, gl_shader *const *shaders, unsigned count, bool uniforms_only) {
  /* The first declaration of each name is copied, so that what later ones
    * add changes no shader. */
  void *mem_ctx = ralloc_new_context(nullptr);
  glsl_symbol_table *seen = mem_ctx != nullptr ? new (mem_ctx) glsl_symbol_table : nullptr;
  if (seen == nullptr) {
    link_error(prog, "out of memory\n");
    ralloc_release(mem_ctx);
    return false;
  }
  /* The texts of the first initialisers that are no constants, by name. */
  std::map<std::string, std::string> seen_texts;
  bool ok = true;
  for (unsigned i = 0; i < count && ok; i++) {
    if (shaders[i] == nullptr)
      continue;
    // Both maps are keyed by the shader's own variables, so they are built anew for each shader.
    const std::map<const ir_variable *, ir_constant *> initialisers = global_initialisers(shaders[i]);
    const std::map<const ir_variable *, std::string> expressions = expression_initialisers(shaders[i]);
    for (ir_instruction *ir : ir_of(shaders[i])->items<ir_instruction>()) {
      ir_variable *var = ir->as_variable();
      // Temporaries are private to a shader and may share names without meaning the same thing.
      if (var == nullptr || var->mode == ir_var_temporary || (uniforms_only && var->mode != ir_var_uniform))
        continue;
      const ir_constant *init = initial_value(var, initialisers);
      auto expression = expressions.find(var);
      const std::string *text = expression != expressions.end() ? &expression->second : nullptr;
      ir_variable *record = seen->find_variable(var->name);
      if (record == nullptr) {
        record = var->clone(mem_ctx, nullptr);
        // The record takes the effective initial value, which may come from a top-level assignment
        // instead of the declaration, so later shaders are compared with that.
        record->const_value = init != nullptr ? init->clone(mem_ctx, nullptr) : nullptr;
        seen->add_variable(record);
        if (text != nullptr)
          seen_texts[var->name] = *text;
      } else if (!declarations_agree(prog, var, init, text, record, &seen_texts[var->name])) {
        ok = false;
        break;
      }
    }
  }
  ralloc_release(mem_ctx);
  return ok;
}

bool check_uniform_declarations(gl_shader_program *prog) {
  // Across stages only uniforms share a name space. Slots of absent stages are null and are
  // skipped.
  return check_global_declarations(prog, prog->_LinkedShaders, VORN_STAGE_COUNT, true);
}

bool check_outputs_against_inputs(gl_shader_program *prog, gl_shader *producer, gl_shader *consumer) {
  // Created without a parent context, so it has to be deleted by hand. The loop below therefore
  // leaves with `break` on an error and not with a return.
  glsl_symbol_table *outputs = new (nullptr) glsl_symbol_table;
  for_each_global(producer, [outputs](ir_variable *var) {
    if (var->mode == ir_var_out)
      outputs->add_variable(var);
  });

  bool ok = true;
  for (ir_instruction *ir : ir_of(consumer)->items<ir_instruction>()) {
    ir_variable *input = ir->as_variable();
    if (input == nullptr || input->mode != ir_var_in)
      continue;
    ir_variable *output = outputs->find_variable(input->name);
    // An input nobody writes is no error at this point; allocate_varying_locations deals with it
    // by language version.
    if (output == nullptr)
      continue;
    /* Built-in arrays may be sized differently on the two sides. */
    if (input->type != output->type && !(output->type->is_array() && is_gl_name(output->name))) {
      link_error(prog, "%s shader output `%s' declared as type `%s', but %s shader input declared as type `%s'\n",
                 producer_word, output->name, output->type->name, consumer_word, input->type->name);
      ok = false;
      break;
    }
    const struct {
      unsigned out, in;
      const char *what;
    } qualifiers[] = {
        {output->centroid, input->centroid, "centroid"},
        {output->invariant, input->invariant, "invariant"},
    };
    for (const auto &q : qualifiers) {
      if (q.out != q.in) {
        link_error(prog, "%s shader output `%s' %s %s qualifier, but %s shader input %s %s qualifier\n", producer_word,
                   output->name, q.out ? "has" : "lacks", q.what, consumer_word, q.in ? "has" : "lacks", q.what);
        ok = false;
        break;
      }
    }
    if (!ok)
      break;
    if (input->interpolation != output->interpolation) {
      link_error(prog,
                 "%s shader output `%s' specifies %s interpolation qualifier, but %s shader input specifies %s "
                 "interpolation qualifier\n",
                 producer_word, output->name, output->interpolation_spelling(), consumer_word,
                 input->interpolation_spelling());
      ok = false;
      break;
    }
  }
  delete outputs;
  return ok;
}

namespace {

// Which function signatures each signature's body calls, and how many
// nodes each body has.
class call_graph_visitor : public ir_hierarchical_visitor {
 public:
  call_graph_visitor() {
    // The callback gets the address of current_size, not its value, so the count follows the
    // pointer from one signature to the next. Between signatures it is null and nothing is
    // counted.
    callback = [](ir_instruction *, void *data) {
      if (uint64_t *count = *static_cast<uint64_t **>(data))
        ++*count;
    };
    data = &current_size;
  }
  ir_visitor_status visit_enter(ir_function_signature *sig) override {
    current = sig;
    // Creates the entry even for a function that calls nothing.
    calls[sig];
    // A pointer into the map stays valid while other signatures are added.
    current_size = &sizes[sig];
    order.push_back(sig);
    return visit_continue;
  }
  ir_visitor_status visit_leave(ir_function_signature *) override {
    current = nullptr;
    current_size = nullptr;
    return visit_continue;
  }
  ir_visitor_status visit_enter(ir_call *call) override {
    // A callee called twice is listed twice, which the size estimate relies on. Calls in top-level
    // code belong to no signature and are left out.
    if (current != nullptr && call->callee != nullptr)
      calls[current].push_back(call->callee);
    return visit_continue;
  }

  std::map<ir_function_signature *, std::vector<ir_function_signature *>> calls;
  std::map<ir_function_signature *, uint64_t> sizes;
  std::vector<ir_function_signature *> order;  // as the IR lists them

 private:
  ir_function_signature *current = nullptr;
  uint64_t *current_size = nullptr;
};

// More IR nodes than this in a stage with its calls inlined is more than
// any real shader has; such a program is refused before inlining would
// take the time and memory it asks for.
constexpr uint64_t kMaxInlinedNodes = uint64_t(1) << 21;

}  // namespace

// Recursion is not allowed, not even statically; inlining a cycle of calls
// would also never end. The walk keeps its own stack: call chains are as
// long as the application makes them. A stage whose code grows past
// kMaxInlinedNodes once every call is inlined is refused too.
bool check_static_recursion(gl_shader_program *prog, gl_shader *shader) {
  if (shader == nullptr)
    return true;
  call_graph_visitor graph;
  graph.run(ir_of(shader));
  // `unseen` must be the first value, because state[] creates missing entries as zero.
  enum { unseen, on_path, done };
  std::map<ir_function_signature *, int> state;
  for (ir_function_signature *root : graph.order) {
    if (state[root] != unseen)
      continue;
    // Each step holds a signature and the index of the callee to look at next, which replaces the
    // saved position of a recursive call.
    std::vector<std::pair<ir_function_signature *, size_t>> path{{root, 0}};
    state[root] = on_path;
    while (!path.empty()) {
      // Both names refer into the last element of `path`, so they must not be used after a push or
      // pop.
      auto &[sig, next] = path.back();
      const std::vector<ir_function_signature *> &callees = graph.calls[sig];
      // All callees are done by now, so their sizes already include their own inlined calls.
      if (next == callees.size()) {
        state[sig] = done;
        // Each call site takes a copy of the callee, calls and all.
        uint64_t &size = graph.sizes[sig];
        // A body of 10 nodes that calls a 5-node function twice counts 20. Capping at one above
        // the limit keeps chains that double at each level from overflowing, while the result
        // still exceeds the limit.
        for (ir_function_signature *callee : callees)
          size = std::min(size + graph.sizes[callee], kMaxInlinedNodes + 1);
        // Only main is held to the limit, since everything that gets executed is inlined into it.
        if (sig->function && strcmp(sig->function->name, "main") == 0 && size > kMaxInlinedNodes) {
          link_error(prog, "the program is too large once its function calls are inlined (over %llu instructions)\n",
                     static_cast<unsigned long long>(kMaxInlinedNodes));
          return false;
        }
        path.pop_back();
        continue;
      }
      ir_function_signature *callee = callees[next++];
      // A callee still on the path closes a cycle; this also catches a function that calls itself
      // directly. One already done was merely reached by another route.
      if (state[callee] == on_path) {
        link_error(prog, "function `%s' calls itself (recursion is not allowed)\n",
                   callee->function ? callee->function->name : "");
        return false;
      }
      if (state[callee] == unseen) {
        state[callee] = on_path;
        path.push_back({callee, 0});
      }
    }
  }
  return true;
}

bool check_vertex_position_written(gl_shader_program *prog, gl_shader *shader) {
  if (shader == nullptr)
    return true;
  // A static test: an assignment anywhere in the linked stage is enough, whether or not it is
  // executed.
  if (!assigns(ir_of(shader), "gl_Position")) {
    link_error(prog, "vertex shader does not write to `gl_Position'\n");
    return false;
  }
  return true;
}

bool check_fragment_outputs(gl_shader_program *prog, gl_shader *shader) {
  if (shader == nullptr)
    return true;
  // Static as well: writes in two branches that exclude each other still count as both.
  if (assigns(ir_of(shader), "gl_FragColor") && assigns(ir_of(shader), "gl_FragData")) {
    link_error(prog, "fragment shader writes to both `gl_FragColor' and `gl_FragData'\n");
    return false;
  }
  return true;
}

ir_function_signature *find_main_signature(gl_shader *shader) {
  if (shader->symbols == nullptr)
    return nullptr;
  ir_function *f = shader->symbols->find_function("main");
  if (f == nullptr)
    return nullptr;
  exec_list no_arguments;
  // A prototype of main is not enough; the signature must have a body.
  ir_function_signature *sig = f->best_signature(&no_arguments);
  return sig != nullptr && sig->defined ? sig : nullptr;
}

void remap_variables(ir_instruction *instruction, gl_shader *linked, hash_table *temporaries) {
  remap_visitor v(linked, temporaries);
  instruction->accept(&v);
}

// With `clone` false the statements are taken out of the linked shader's own list; with it true
// the list belongs to an attached shader and is left as it was. Functions and named globals stay
// behind, while temporaries and statements move.
exec_node *move_global_initialisers(exec_list *list, exec_node *insertion_point, bool clone, gl_shader *linked) {
  hash_table *temporaries = clone ? new_pointer_table() : nullptr;
  for (ir_instruction *inst : list->items<ir_instruction>()) {
    if (inst->as_function() != nullptr)
      continue;
    ir_variable *var = inst->as_variable();
    if (var != nullptr && var->mode != ir_var_temporary)
      continue;
    if (clone) {
      ir_instruction *copy = inst->clone(linked, nullptr);
      if (var != nullptr) {
        // Stored as the clone under the original's address. A temporary is declared before the
        // statements that use it, so its entry exists when they are remapped.
        if (temporaries != nullptr)
          hash_table_add(temporaries, copy, var);
      } else {
        remap_variables(copy, linked, temporaries);
      }
      inst = copy;
    } else {
      inst->remove();
    }
    // Advancing the point after each insertion keeps the statements in source order. The returned
    // point lets the next call carry on behind them.
    insertion_point->insert_after(inst);
    insertion_point = inst;
  }
  if (temporaries != nullptr)
    hash_table_destroy(temporaries);
  return insertion_point;
}

ir_function_signature *find_definition_in_shaders(const char *name, exec_list *arguments, gl_shader *const *shaders,
                                                  unsigned count, bool builtin) {
  // The first shader in list order with a matching definition wins; one that has only a prototype
  // is passed over.
  for (unsigned i = 0; i < count; i++) {
    if (shaders[i] == nullptr || shaders[i]->symbols == nullptr)
      continue;
    ir_function *f = shaders[i]->symbols->find_function(name);
    if (f == nullptr)
      continue;
    ir_function_signature *sig = f->best_signature(arguments);
    if (sig != nullptr && sig->defined && bool(sig->builtin) == builtin)
      return sig;
  }
  return nullptr;
}

bool link_called_functions(gl_shader_program *prog, gl_shader *linked, gl_shader *const *shaders, unsigned count,
                           unsigned user_count) {
  hash_table *locals = new_pointer_table();
  if (locals == nullptr) {
    link_error(prog, "out of memory\n");
    return false;
  }
  call_link_visitor v(prog, linked, shaders, count, user_count, locals);
  // Bodies linked along the way are walked by the same visitor, so one run reaches everything the
  // stage calls.
  v.run(linked->ir);
  hash_table_destroy(locals);
  return v.success;
}

gl_shader *link_intrastage_shaders(void *mem_ctx, gl_context *ctx, gl_shader_program *prog, gl_shader *const *shaders,
                                   unsigned count) {
  // Both checks come before any shader is created, so a failure here has nothing to clean up.
  if (!check_global_declarations(prog, shaders, count, false))
    return nullptr;
  if (functions_disagree(prog, shaders, count))
    return nullptr;

  gl_shader *main_shader = nullptr;
  // There is at most one candidate, since functions_disagree has refused a second definition of
  // main.
  for (unsigned i = 0; i < count && main_shader == nullptr; i++)
    if (find_main_signature(shaders[i]) != nullptr)
      main_shader = shaders[i];
  if (main_shader == nullptr) {
    // Reads shaders[0], so the caller must pass at least one shader; link_stages skips empty
    // stages.
    link_error(prog, "%s shader lacks `main'\n", shaders[0]->Type == GL_VERTEX_SHADER ? "vertex" : "fragment");
    return nullptr;
  }

  gl_shader *linked = ctx->Driver.NewShader(ctx, 0, main_shader->Type);
  if (linked == nullptr) {
    link_error(prog, "out of memory\n");
    return nullptr;
  }
  linked->Version = main_shader->Version;
  linked->ir = new (linked) exec_list;
  clone_instruction_list(mem_ctx, linked->ir, ir_of(main_shader));

  linked->symbols = new (linked) glsl_symbol_table;
  linked->symbols->lang_version = main_shader->Version;
  // The table is rebuilt from the clones, so that a lookup by name leads into the linked shader
  // and not back to an attached one.
  for (ir_instruction *ir : linked->ir->items<ir_instruction>()) {
    if (ir_function *f = ir->as_function())
      linked->symbols->declare_function(f);
    else if (ir_variable *var = ir->as_variable())
      linked->symbols->add_variable(var);
  }
  take_declarations(linked, shaders, count);

  /* Global initialisers run at the start of main: the main shader's
    * first, then the others' in list order. */
  exec_node *insertion_point = &find_main_signature(linked)->body.head_sentinel;
  insertion_point = move_global_initialisers(linked->ir, insertion_point, false, linked);
  for (unsigned i = 0; i < count; i++)
    if (shaders[i] != main_shader && shaders[i]->ir != nullptr)
      insertion_point = move_global_initialisers(shaders[i]->ir, insertion_point, true, linked);

  // Two shaders with 3 and 1 built-in shaders give 6 entries, the user's two first. The order
  // matters, because link_called_functions takes `count` as the border between the two kinds.
  unsigned search_count = count;
  for (unsigned i = 0; i < count; i++)
    search_count += shaders[i]->num_builtins_to_link;
  auto **search = static_cast<gl_shader **>(ralloc_alloc_array(mem_ctx, sizeof(gl_shader *), search_count));
  if (search == nullptr) {
    link_error(prog, "out of memory\n");
    ctx->Driver.DeleteShader(ctx, linked);
    return nullptr;
  }
  unsigned k = 0;
  for (unsigned i = 0; i < count; i++)
    search[k++] = shaders[i];
  for (unsigned i = 0; i < count; i++)
    for (unsigned b = 0; b < shaders[i]->num_builtins_to_link; b++)
      search[k++] = shaders[i]->builtins_to_link[b];

  if (!link_called_functions(prog, linked, search, search_count, count)) {
    ctx->Driver.DeleteShader(ctx, linked);
    return nullptr;
  }

  // Comes last, since linking the called functions may still raise the largest index of an unsized
  // array.
  array_sizing_visitor sizing;
  sizing.run(linked->ir);
  return linked;
}

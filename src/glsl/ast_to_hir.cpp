/* The semantic pass of the GLSL compiler: the driver, declarations,
 * operators with their implicit conversions, statements and function
 * definitions. Nothing stops at the first error: a failed construct stands
 * as an error-typed value so that the walk goes on, and the caller decides
 * from the parse state's `failed` flag. */
#include "glsl/ast_to_hir.h"

#include "glsl/builtin_functions.h"
#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir_expression_flattening.h"
#include "glsl/ir_variable.h"
#include "util/ralloc.h"

#include <assert.h>
#include <string.h>

#include <initializer_list>
#include <vector>

// Turns the syntax tree of a shader into lists of IR instructions. Top-level nodes are converted
// in source order; a node's hir appends to the list it is given and returns the node's value, or
// null when it has none. Names are resolved during the walk, so symbol table scopes must open and
// close around the right nodes. The parse state carries what the methods share: the signature
// being filled, the innermost loop and whether a return was seen. Operators settle their operand
// types, inserting conversions, before they build IR, and stores written in the source end in
// emit_assignment. This macro needs a variable named `state` in scope.
#define error(locp, ...) _vorn_glsl_report_error(locp, state, __VA_ARGS__)

namespace {

// current_sig is set by ast_function_definition::hir while it converts a body, so this is false
// for globals and for the heading of a function at global scope.
bool in_function(const _vorn_glsl_parse_state *state) { return state->current_sig != nullptr; }

// Makes a fresh node for each use: an IR node stands in one place of the tree, so a variable read
// twice needs two dereferences.
ir_dereference_variable *deref(_vorn_glsl_parse_state *state, ir_variable *var) {
  return new (state) ir_dereference_variable(var);
}

// The declaration goes to the tail, ahead of whatever the caller appends next. Pass the list that
// takes the first store, or one that runs before it: the temporary for && is declared outside the
// if whose branches write it.
ir_variable *temporary(_vorn_glsl_parse_state *state, exec_list *instructions, const glsl_type *type, const char *name,
                       ir_variable_mode mode = ir_var_temporary) {
  ir_variable *var = new (state) ir_variable(type, name, mode);
  instructions->push_tail(var);
  return var;
}

// A bare store with no type check, conversion or message, for temporaries whose type already
// matches. Assignments written in the shader go through emit_assignment.
void assign(_vorn_glsl_parse_state *state, exec_list *instructions, ir_rvalue *lhs, ir_rvalue *rhs) {
  instructions->push_tail(new (state) ir_assignment(lhs, rhs, nullptr));
}

}  // namespace

/* ---- driver ---- */

void _vorn_ast_translation_unit_to_hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  _vorn_glsl_declare_builtin_variables(instructions, state);
  _vorn_glsl_select_builtin_profiles(instructions, state);
  state->symtab->lang_version = state->glsl_version;
  state->current_sig = nullptr;
  /* Globals live one scope inside the built-ins, so that they can
    * redeclare them; the scope stays open for the caller. */
  state->symtab->enter_scope();
  // A name is looked up when its use is converted, so a use finds what was declared above it and
  // nothing below.
  for (ast_node *node : ast_nodes(state->unit_nodes))
    node->hir(instructions, state);
}

// While a body is being converted, `instructions` is a list inside that body, which is no place
// for a function. The new item is therefore put before the enclosing function; outside a body, the
// tail of `instructions` is already the top level.
void emit_before_current_function(_vorn_glsl_parse_state *state, exec_list *instructions, ir_instruction *ir) {
  if (state->current_sig != nullptr && state->current_sig->function != nullptr)
    state->current_sig->function->insert_before(ir);
  else
    instructions->push_tail(ir);
}

// An expression without a value, such as a call of a void function, comes back from hir as null.
// This reports it and puts an error value in its place, so that callers can read `->type` without
// a test. `where` supplies the location of the message.
ir_rvalue *operand_value(ir_rvalue *value, const ast_node *where, _vorn_glsl_parse_state *state) {
  if (value != nullptr)
    return value;
  YYLTYPE loc = where->get_location();
  error(&loc, "void value used where a value is needed");
  return ir_call::make_error_call(state);
}

/* ---- types, structures, array sizes ---- */

const glsl_type *ast_type_specifier::resolve_type(const char **name, _vorn_glsl_parse_state *state) const {
  // An unknown name gives null and no message; the caller reports it with the help of `*name`,
  // which is written in both cases. Brackets that belong to the type, as in `float[3] a`, are
  // applied here, those after a variable's name by the code that handles the declaration.
  const glsl_type *type = state->symtab->find_type(spec_name);
  *name = spec_name;
  if (type != nullptr && array_flag) {
    YYLTYPE loc = get_location();
    type = resolve_array_size(loc, type, array_len_expr, state);
  }
  return type;
}

// The result is an array type even after an error, so callers need no failure path. Length 0
// stands both for an unsized array and for a size that was refused. For `float a[3]` the constant
// 3 passes the checks and gives array_of(float, 3).
const glsl_type *resolve_array_size(const YYLTYPE &given_loc, const glsl_type *element, ast_expression *size,
                                    _vorn_glsl_parse_state *state) {
  unsigned length = 0;
  if (element->is_array())
    error(&given_loc, "arrays of arrays are not allowed");
  if (size == nullptr) {
    if (state->is_es)
      error(&given_loc, "unsized array declarations are not allowed in GLSL ES 1.00.");
    return glsl_type::array_of(element, 0);
  }

  YYLTYPE loc = size->get_location();
  exec_list scratch; /* the size's side effects never reach the program */
  ir_rvalue *value = size->hir(&scratch, state);
  if (value != nullptr) {
    ir_constant *c = nullptr;
    // The checks build on one another: value.i[0] is read once the size is known to be an integer,
    // a scalar and a constant. An unsigned size is read as signed too, so 2147483648u fails the
    // test against 0.
    if (!value->type->is_integer())
      error(&loc, "array size must be integer type");
    else if (!value->type->is_scalar())
      error(&loc, "array size must be scalar type");
    else if ((c = value->evaluate_constant()) == nullptr)
      error(&loc, "array size must be a constant valued expression");
    else if (c->value.i[0] <= 0)
      error(&loc, "array size must be > 0");
    else
      length = unsigned(c->value.i[0]);
  }
  return glsl_type::array_of(element, length);
}

// Has work to do for default precision statements and structure definitions; a plain type name
// returns at once. Callers run it before resolve_type, so that a structure defined within the
// declaration is in the symbol table when its name is looked up.
ir_rvalue *ast_type_specifier::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  if (!is_prec_stmt && struct_spec == nullptr)
    return nullptr;

  YYLTYPE loc = get_location();
  if (prec != ast_precision_none) {
    // Version 100 is numerically below 130 and has to be exempted by name; 110 and 120 are what
    // this refuses.
    if (state->glsl_version != 100 && state->glsl_version < 130) {
      error(&loc, "precision qualifiers exist only in GLSL ES 1.00, and GLSL 1.30 and later");
      return nullptr;
    }
    if (struct_spec != nullptr) {
      error(&loc, "precision qualifiers do not apply to structures");
      return nullptr;
    }
  }

  if (is_prec_stmt) {
    if (array_flag)
      error(&loc, "default precision statements do not apply to arrays");
    else if (spec_kind != ast_float && spec_kind != ast_int)
      error(&loc, "default precision statements apply only to types float and int");
    /* Precision changes nothing in the IR. */
    return nullptr;
  }

  struct_spec->hir(instructions, state);
  return nullptr;
}

ir_rvalue *ast_struct_specifier::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  YYLTYPE loc = get_location();
  unsigned count = 0;
  for (ast_declarator_list *member : ast_nodes<ast_declarator_list>(member_list))
    count += member->decl_list.length();

  // Sized by the pass above, which counts declared names and not member lists: `float a, b; int
  // c;` needs three fields. The second pass must visit the same declarations, as that is what
  // keeps `i` below `count`. Asking for at least one element avoids a zero-sized request.
  auto *fields =
      static_cast<glsl_record_field *>(ralloc_alloc_array(state, sizeof(glsl_record_field), count ? count : 1));
  assert(fields != nullptr);
  unsigned i = 0;
  for (ast_declarator_list *member : ast_nodes<ast_declarator_list>(member_list)) {
    ast_type_specifier *spec = member->decl_type->spec;
    // A structure defined inside this one is declared first, so that resolve_type below can find
    // it by name.
    spec->hir(instructions, state);
    if (state->is_es && spec->struct_spec != nullptr)
      error(&loc, "Embedded structure definitions are not allowed in GLSL ES 1.00.");
    const char *type_name;
    const glsl_type *type = spec->resolve_type(&type_name, state);
    for (ast_declaration *decl : ast_nodes<ast_declaration>(member->decl_list)) {
      const glsl_type *field_type = type;
      // An unknown type becomes the error type, which keeps null out of the finished field array.
      if (field_type == nullptr) {
        field_type = glsl_type::error_type;
      } else if (decl->array_flag) {
        YYLTYPE decl_loc = decl->get_location();
        field_type = resolve_array_size(decl_loc, field_type, decl->array_len_expr, state);
      }
      fields[i].type = field_type;
      fields[i].name = decl->ident;
      i++;
    }
  }

  const glsl_type *type = glsl_type::record_of(fields, count, struct_name);
  // On a clash the earlier type stays in force and the new record is not entered in struct_types.
  if (!state->symtab->declare_type(struct_name, type)) {
    error(&loc, "struct `%s' previously defined", struct_name);
    return nullptr;
  }
  // The table grows by one entry per structure. Pointer and count change together after the resize
  // has succeeded; when it returns null, the old pair stays in use.
  auto *grown = static_cast<const glsl_type **>(
      ralloc_resize_array(state, state->struct_types, sizeof(glsl_type *), state->struct_type_count + 1));
  if (grown != nullptr) {
    grown[state->struct_type_count++] = type;
    state->struct_types = grown;
  }
  return nullptr;
}

/* ---- qualifiers ---- */

void apply_qualifiers(const ast_qualifier_set &quals, ir_variable *var, _vorn_glsl_parse_state *state,
                      const YYLTYPE &loc) {
  // Order matters below: the mode is derived from the qualifiers first, then global invariance and
  // explicit locations test that mode. If no qualifier selects a mode, the one the caller gave
  // stays, ir_var_auto for a declaration and ir_var_in for a parameter.
  const glsl_parse_target stage = state->stage;

  // `used` is set when an identifier expression is converted, so the variable must become
  // invariant ahead of its first use.
  if (quals.has(ast_qual_invariant)) {
    if (var->used)
      error(&loc, "variable `%s' may not be redeclared `invariant' after being used", var->name);
    else
      var->invariant = 1;
  }

  // `flags & (...)` is true when at least one of the bits is set, while `has` wants all the bits
  // it is given. A varying is read-only in the fragment shader, where it is an input, and stays
  // writable in the vertex shader.
  if (quals.flags & (ast_qual_const | ast_qual_attribute | ast_qual_uniform) ||
      (quals.has(ast_qual_varying) && stage == FRAGMENT_TARGET))
    var->read_only = 1;

  if (quals.has(ast_qual_centroid))
    var->centroid = 1;

  if (quals.has(ast_qual_attribute) && stage != VERTEX_TARGET) {
    var->type = glsl_type::error_type;
    error(&loc, "`attribute' variables may not be declared in the %s shader", _vorn_glsl_stage_name(stage));
  }

  // An array is judged by its element: `varying float a[4]` passes, `varying int i` does not and
  // gets the error type.
  if (quals.has(ast_qual_varying) && var->type->element_or_self()->base_type != GLSL_TYPE_FLOAT) {
    var->type = glsl_type::error_type;
    error(&loc, "varying variables must be of base type float");
  }

  // Both direction bits together mean inout, so that test precedes the single ones. `varying` has
  // no direction of its own: it becomes an output in the vertex shader and an input in the
  // fragment shader.
  if (quals.has(ast_qual_in | ast_qual_out))
    var->mode = ir_var_inout;
  else if (quals.flags & (ast_qual_attribute | ast_qual_in) ||
           (quals.has(ast_qual_varying) && stage == FRAGMENT_TARGET))
    var->mode = ir_var_in;
  else if (quals.has(ast_qual_out) || (quals.has(ast_qual_varying) && stage == VERTEX_TARGET))
    var->mode = ir_var_out;
  else if (quals.has(ast_qual_uniform))
    var->mode = ir_var_uniform;

  // With invariant_all set, vertex outputs, fragment inputs and both directions of a geometry
  // shader become invariant without a qualifier of their own. This reads var->mode and must stay
  // after the selection above.
  if (state->invariant_all && !in_function(state)) {
    if ((stage == VERTEX_TARGET && var->mode == ir_var_out) || (stage == FRAGMENT_TARGET && var->mode == ir_var_in) ||
        (stage == GEOMETRY_TARGET && (var->mode == ir_var_in || var->mode == ir_var_out)))
      var->invariant = 1;
  }

  if (quals.has(ast_qual_flat))
    var->interpolation = ir_var_flat;
  else if (quals.has(ast_qual_noperspective))
    var->interpolation = ir_var_noperspective;
  else
    var->interpolation = ir_var_smooth;

  // The two flags are written to whatever variable is declared, and a name other than gl_FragCoord
  // then gets an error. redeclare_builtin_array later copies them from this variable to the
  // built-in one.
  const bool upper_left = quals.has(ast_qual_origin_upper_left);
  const bool center_integer = quals.has(ast_qual_pixel_center_integer);
  var->origin_upper_left = upper_left;
  var->pixel_center_integer = center_integer;
  const bool is_frag_coord = var->name != nullptr && strcmp(var->name, "gl_FragCoord") == 0;
  if ((upper_left || center_integer) && !is_frag_coord)
    error(&loc, "layout qualifier `%s' can only be applied to fragment shader input `gl_FragCoord'",
          upper_left ? "origin_upper_left" : "pixel_center_integer");

  if (quals.has(ast_qual_explicit_location)) {
    bool accepted = true;
    if (stage == GEOMETRY_TARGET) {
      error(&loc, "geometry shader variables cannot be given explicit locations\n");
    } else if (stage == VERTEX_TARGET) {
      // The mode was settled above, so `attribute` and `in` both pass here, while a local variable
      // fails whatever its mode.
      accepted = !in_function(state) && var->mode == ir_var_in;
      if (!accepted)
        error(&loc, "only %s shader %s variables can be given an explicit location\n", "vertex", "input");
    } else {
      accepted = !in_function(state) && var->mode == ir_var_out;
      if (!accepted)
        error(&loc, "only %s shader %s variables can be given an explicit location\n", "fragment", "output");
    }
    if (accepted) {
      /* The first generic attribute, or the first fragment data output. */
      var->location_given = 1;
      // The shader's number counts from zero within its own group and is shifted by a base:
      // location 2 becomes 18 for a vertex input and 5 for a fragment output.
      var->location = quals.location + (stage == VERTEX_TARGET ? 16 : 3);
    }
  }

  // With coord_conventions_on this is a warning, and the layout values stored above then stay in
  // effect.
  if ((upper_left || center_integer || quals.has(ast_qual_explicit_location)) &&
      quals.flags & (ast_qual_attribute | ast_qual_varying)) {
    const char *msg = "`layout' qualifier may not be used with `attribute' or `varying'";
    if (state->coord_conventions_on)
      _vorn_glsl_report_warning(&loc, state, "%s", msg);
    else
      error(&loc, "%s", msg);
  }

  // 1.10 is the version this test leaves out. GLSL ES passes it, and emit_assignment refuses whole
  // arrays there by a check of its own.
  if (var->type->is_array() && state->glsl_version != 110)
    var->whole_array_assignable = 1;
}

/* ---- declarations ---- */

namespace {

/* The earlier variable the declaration redeclares, or null for a new name. */
ir_variable *redeclare_builtin_array(ir_variable *var, const ast_declaration *decl, _vorn_glsl_parse_state *state,
                                     const YYLTYPE &loc) {
  // At global scope a name from an outer scope counts as well, which is how globals redeclare
  // built-ins. Inside a function just the current scope counts, so that a local variable may hide
  // a global one.
  ir_variable *earlier = state->symtab->find_variable(decl->ident);
  if (earlier == nullptr || (in_function(state) && !state->symtab->declared_in_current_scope(decl->ident)))
    return nullptr;

  const glsl_type *old_type = earlier->type;
  const glsl_type *new_type = var->type;
  // An unsized array may be declared again with a size if the element type is the same. When index
  // 3 has been used, length 3 is refused (3 <= 3) and length 4 accepted. The new type is taken
  // over even after an error.
  if (old_type->is_array() && old_type->length == 0 && new_type->is_array() &&
      new_type->fields.array_element == old_type->fields.array_element) {
    if (strcmp(decl->ident, "gl_TexCoord") == 0 && new_type->length > state->max_texture_coords)
      error(&loc, "`gl_TexCoord' array size cannot be larger than gl_MaxTextureCoords (%u)\n",
            state->max_texture_coords);
    else if (new_type->length != 0 && new_type->length <= earlier->highest_array_index)
      error(&loc, "array size must be > %u due to previous access", earlier->highest_array_index);
    earlier->type = new_type;
    // The earlier variable survives, since dereferences built so far refer to it. `var` is gone
    // after this, and the caller must drop its pointer.
    ralloc_release(var);
    return earlier;
  }

  // gl_FragCoord may be repeated with the same type and mode to give it layout qualifiers, so the
  // two flags are all that is carried over.
  if (state->coord_conventions_on && strcmp(decl->ident, "gl_FragCoord") == 0 && old_type == new_type &&
      earlier->mode == var->mode) {
    earlier->origin_upper_left = var->origin_upper_left;
    earlier->pixel_center_integer = var->pixel_center_integer;
    return earlier;
  }

  // The earlier variable is returned in spite of the error, so the caller enters no second
  // variable under this name.
  error(&loc, "`%s' redeclared", decl->ident);
  return earlier;
}

// Converts the initializer into `instructions`, which the caller keeps apart from the program
// until the variable is in place. Constants and uniforms have their value folded into const_value;
// a uniform ends there, other variables go on to emit_assignment. Null means that there was no
// usable value or that the variable is a uniform.
ir_rvalue *emit_initializer(ir_variable *var, const ast_declaration *decl, const ast_fully_specified_type *type,
                            exec_list *instructions, _vorn_glsl_parse_state *state) {
  YYLTYPE loc = decl->init_expr->get_location();

  if (state->glsl_version <= 110 && var->mode == ir_var_uniform)
    error(&loc, "cannot initialize uniforms in GLSL 1.10");
  if (var->type->is_sampler())
    error(&loc, "cannot initialize samplers");
  if (var->mode == ir_var_in && !in_function(state))
    error(&loc, "cannot initialize %s shader input / %s", _vorn_glsl_stage_name(state->stage),
          state->stage == VERTEX_TARGET ? "attribute" : "varying");

  ir_dereference_variable *lhs = deref(state, var);
  ir_rvalue *rhs = decl->init_expr->hir(instructions, state);
  if (rhs == nullptr)
    error(&loc, "initializer of type %s cannot be assigned to variable of type %s", "void", var->type->name);

  const bool is_const = type->quals.has(ast_qual_const);
  const bool is_uniform = type->quals.has(ast_qual_uniform);
  if (rhs != nullptr && (is_const || is_uniform)) {
    // The value must have the variable's type before it is folded: in 1.20, `const float f = 1;`
    // puts 1.0 into const_value, not the integer 1. Passing true lets an unsized array accept a
    // sized value.
    ir_rvalue *converted = convert_for_assignment(state, var->type, rhs, true);
    // After an error a numeric variable gets zero as its constant value, so that later code asking
    // for one finds a constant of the right type.
    const bool zero_on_failure = var->type->is_numeric();
    if (converted != nullptr) {
      ir_constant *c = converted->evaluate_constant();
      if (c != nullptr) {
        var->const_value = c;
        rhs = c;
      } else {
        error(&loc, "initializer of %s variable `%s' must be a constant expression", is_const ? "const" : "uniform",
              decl->ident);
        if (zero_on_failure)
          var->const_value = ir_constant::make_zero(state, var->type);
        rhs = converted;
      }
    } else {
      error(&loc, "initializer of type %s cannot be assigned to variable of type %s", rhs->type->name, var->type->name);
      if (zero_on_failure)
        var->const_value = ir_constant::make_zero(state, var->type);
    }
  }

  // Both cases have been reported by now, here or while the expression was converted.
  if (rhs == nullptr || rhs->type->is_error())
    return nullptr;

  // No store is emitted for a uniform. Taking the type of the value gives an unsized uniform array
  // its length.
  if (var->mode == ir_var_uniform) {
    /* A uniform's initial value is its constant value. */
    var->type = rhs->type;
    return nullptr;
  }

  // The initializer is the one store a const variable accepts. read_only is lifted so that
  // emit_assignment takes the variable as an lvalue, and put back right after.
  const bool was_read_only = var->read_only;
  if (is_const)
    var->read_only = 0;
  YYLTYPE type_loc = type->get_location();
  ir_rvalue *result = emit_assignment(instructions, state, lhs, rhs, true, type_loc);
  var->read_only = was_read_only;
  // The result has the type of the stored value, which may be more exact than the declared one:
  // `float a[] = float[2](1.0, 2.0);` leaves the variable as float[2].
  var->type = result->type;
  return result;
}

// Handles `invariant x, y;`, which changes variables that exist already and declares none. The
// names are checked one by one, so a bad one does not keep the others from being marked. The mode
// tests come before the `used` test, so the wrong kind of variable is reported as such.
void mark_invariant(ast_declarator_list *list, _vorn_glsl_parse_state *state) {
  YYLTYPE loc = list->get_location();
  if (in_function(state))
    error(&loc, "All uses of `invariant' keyword must be at global scope\n");

  for (ast_declaration *decl : ast_nodes<ast_declaration>(list->decl_list)) {
    ir_variable *var = state->symtab->find_variable(decl->ident);
    if (var == nullptr)
      error(&loc, "Undeclared variable `%s' cannot be marked invariant\n", decl->ident);
    else if (state->stage == VERTEX_TARGET && var->mode != ir_var_out)
      error(&loc, "`%s' cannot be marked invariant, vertex shader outputs only\n", decl->ident);
    else if (state->stage == FRAGMENT_TARGET && var->mode != ir_var_in)
      error(&loc, "`%s' cannot be marked invariant, fragment shader inputs only\n", decl->ident);
    else if (var->used)
      error(&loc, "variable `%s' may not be redeclared `invariant' after being used", var->name);
    else
      var->invariant = 1;
  }
}

/* The attribute types a vertex shader accepts. */
void check_vertex_input_type(const ir_variable *var, _vorn_glsl_parse_state *state, const YYLTYPE &loc) {
  // The element type is checked first, then the array itself. Float types pass whatever the
  // version, integers from 1.30, arrays above 1.30: `attribute float a[2]` is an error in 1.20
  // because of the array and not because of the float.
  const glsl_type *element = var->type->element_or_self();
  const bool is_array = var->type->is_array();
  const bool allowed = element->base_type == GLSL_TYPE_FLOAT || (element->is_integer() && state->glsl_version >= 130);
  if (!allowed)
    error(&loc, "vertex shader input / attribute cannot have type %s`%s'", is_array ? "array of " : "", element->name);
  else if (is_array && state->glsl_version <= 130)
    error(&loc, "vertex shader input / attribute cannot have array type");
}

/* The types GLSL 1.30 allows for what passes between the stages and out
 * of the fragment shader: numbers, vectors and matrices (no matrices out
 * of the fragment shader) and arrays of them; no bool and no structure. */
void check_interface_type(const ir_variable *var, _vorn_glsl_parse_state *state, const YYLTYPE &loc) {
  const glsl_type *element = var->type->element_or_self();
  const bool fragment_output = state->stage == FRAGMENT_TARGET && var->mode == ir_var_out;
  if (element->is_boolean() || element->is_record() || (fragment_output && element->is_matrix()))
    error(&loc, "`%s' variable `%s' cannot have type %s", var->mode == ir_var_out ? "out" : "in", var->name,
          var->type->name);
}

void check_precision(const ast_type_specifier *spec, const ir_variable *var, _vorn_glsl_parse_state *state,
                     const YYLTYPE &loc) {
  // A declaration without a precision word passes at once. Arrays are judged by their element, so
  // `highp float a[2]` is accepted and `highp bool b` is not.
  if (spec->prec == ast_precision_none)
    return;
  if (state->glsl_version != 100 && state->glsl_version < 130)
    error(&loc, "precision qualifiers are supported only in GLSL ES 1.00, and GLSL 1.30 and later");
  const glsl_type *element = var->type->element_or_self();
  const bool allowed = element->is_numeric() || (state->is_es && var->type->is_sampler());
  if (!allowed)
    error(&loc, "precision qualifiers apply only to floating point%s types",
          state->is_es ? ", integer, and sampler" : "and integer");
}

/* The storage qualifiers that belong at global scope, in the order their
 * words are chosen. */
struct global_only_qualifier {
  uint32_t bit;
  const char *word;
  // Appended to the message for the words that are also legal on a parameter, empty for the rest.
  const char *parameter_hint;
};

// The caller stops at the first entry whose bit is set, so a local variable draws at most one such
// error; with both `in` and `out` the message speaks of `in`.
constexpr global_only_qualifier global_only_qualifiers[] = {
    {ast_qual_attribute, "attribute", ""},
    {ast_qual_uniform, "uniform", ""},
    {ast_qual_varying, "varying", ""},
    {ast_qual_in, "in", " or in function parameter list"},
    {ast_qual_out, "out", " or in function parameter list"},
};

}  // namespace

// Converts a declaration name by name: a variable is made, qualified, checked for its stage,
// matched against an earlier one of the same name, initialized and at last entered in the symbol
// table. The return value is that of the last initializer converted, which a loop can test when
// its condition is a declaration.
ir_rvalue *ast_declarator_list::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  YYLTYPE loc = get_location();
  if (decl_type == nullptr) {
    mark_invariant(this, state);
    return nullptr;
  }

  const ast_qualifier_set &quals = decl_type->quals;
  ast_type_specifier *spec = decl_type->spec;
  spec->hir(instructions, state);
  const char *type_name;
  const glsl_type *decl_t = spec->resolve_type(&type_name, state);
  // A declaration without names is complete when its type resolves, as with a structure definition
  // standing alone.
  if (decl_list.is_empty() && decl_t == nullptr)
    error(&loc, "incomplete declaration");

  ir_rvalue *result = nullptr;
  for (ast_declaration *decl : ast_nodes<ast_declaration>(decl_list)) {
    // The message is repeated for each name in the list, and the skipped name stays undeclared.
    if (decl_t == nullptr || decl_t->is_void()) {
      if (type_name != nullptr)
        error(&loc, "invalid type `%s' in declaration of `%s'", type_name, decl->ident);
      else
        error(&loc, "invalid type in declaration of `%s'", decl->ident);
      continue;
    }

    // Brackets after a name belong to that name alone: `float a[2], b;` gives float[2] and float
    // from the same decl_t.
    const glsl_type *var_type =
        decl->array_flag ? resolve_array_size(loc, decl_t, decl->array_len_expr, state) : decl_t;
    ir_variable *var = new (state) ir_variable(var_type, decl->ident, ir_var_auto);

    // Below 1.30, `in` and `out` on a variable need one of the two switches tested here;
    // parameters do not come through this code.
    if (state->glsl_version < 130 && !state->explicit_location_on && !state->coord_conventions_on) {
      if (quals.has(ast_qual_out))
        error(&loc,
              "`out' qualifier in declaration of `%s' only valid for function parameters "
              "in %s.",
              decl->ident, state->version_text);
      if (quals.has(ast_qual_in))
        error(&loc,
              "`in' qualifier in declaration of `%s' only valid for function parameters "
              "in %s.",
              decl->ident, state->version_text);
    }

    apply_qualifiers(quals, var, state, loc);

    if (quals.has(ast_qual_invariant)) {
      if (state->stage == VERTEX_TARGET && var->mode != ir_var_out && var->mode != ir_var_inout)
        error(&loc, "`%s' cannot be marked invariant, vertex shader outputs only\n", var->name);
      else if (state->stage == FRAGMENT_TARGET && var->mode != ir_var_in && var->mode != ir_var_inout)
        error(&loc, "`%s' cannot be marked invariant, fragment shader inputs only\n", var->name);
    }

    if (in_function(state)) {
      for (const global_only_qualifier &q : global_only_qualifiers) {
        if (quals.has(q.bit)) {
          error(&loc, "%s variable `%s' must be declared at global scope%s", q.word, var->name, q.parameter_hint);
          break;
        }
      }
    } else if (var->mode == ir_var_in) {
      // apply_qualifiers marks `attribute` and a fragment `varying` as read-only, but not a plain
      // `in`; this covers that spelling too.
      var->read_only = 1;
      if (state->stage == VERTEX_TARGET)
        check_vertex_input_type(var, state, loc);
      else if (quals.has(ast_qual_in) && state->glsl_version >= 130)
        check_interface_type(var, state, loc);
    } else if (var->mode == ir_var_out && quals.has(ast_qual_out) && state->glsl_version >= 130) {
      check_interface_type(var, state, loc);
    }

    check_precision(spec, var, state, loc);

    // Must run before the variable enters the symbol table, or the lookup would find the new
    // variable itself.
    ir_variable *earlier = redeclare_builtin_array(var, decl, state, loc);
    if (earlier != nullptr)
      var = nullptr; /* released, or not used */

    // The initializer is converted before the name is added, so in `int x = x;` the right-hand x
    // is the one from the outer scope. Its instructions wait in a list of their own, which can
    // still be dropped if the name turns out to be taken.
    exec_list initializer;
    if (decl->init_expr != nullptr)
      result = emit_initializer(earlier ? earlier : var, decl, decl_type, &initializer, state);

    if (quals.has(ast_qual_const) && decl->init_expr == nullptr)
      error(&loc, "const declaration of `%s' must be initialized", decl->ident);

    if (earlier == nullptr) {
      if (strncmp(decl->ident, "gl_", 3) == 0)
        error(&loc, "identifier `%s' uses reserved `gl_' prefix", decl->ident);
      if (!state->symtab->add_variable(var)) {
        /* The initializer would refer to a variable the program lacks. */
        error(&loc, "name `%s' already taken in the current scope", decl->ident);
        continue;
      }
      // Declarations go to the head of the list and initializer code to the tail. `int a = 1, b =
      // a;` leaves the declarations of b and a in front, followed by the stores to a and b in
      // source order, so a variable is declared ahead of its first store.
      instructions->push_head(var);
    }
    instructions->append_list(&initializer);
  }
  return result;
}

/* ---- conversions and assignment ---- */

bool coerce_operand(const glsl_type *to, ir_rvalue **from, _vorn_glsl_parse_state *state) {
  // Brings `*from` to the base type of `to`, replacing it with a conversion node if needed. Shape
  // is not compared: vec2 against vec3 gives true, so callers that need equal types test for that
  // afterwards. The conversion keeps the shape of the operand, turning an ivec3 into a vec3 even
  // when `to` is a plain float. On false, `*from` is unchanged.
  const glsl_type *from_type = (*from)->type;
  if (to->base_type == from_type->base_type)
    return true;
  /* GLSL ES 1.00 and 1.10 convert nothing. */
  if (state->glsl_version < 120)
    return false;
  if (to->base_type != GLSL_TYPE_FLOAT || !from_type->is_integer())
    return false;
  const glsl_type *target = glsl_type::by_shape(GLSL_TYPE_FLOAT, from_type->vector_elements, from_type->matrix_cols);
  const int op = from_type->base_type == GLSL_TYPE_INT ? ir_unop_i2f : ir_unop_u2f;
  *from = new (state) ir_expression(op, target, *from, nullptr);
  return true;
}

ir_rvalue *convert_for_assignment(_vorn_glsl_parse_state *state, const glsl_type *lhs_type, ir_rvalue *rhs,
                                  bool is_initializer) {
  // Gives back `rhs`, possibly wrapped in a conversion, if it fits the target exactly, else null
  // without a message. Error-typed values pass, so that one mistake is not reported again at each
  // store. Types are compared by pointer here and throughout, which relies on equal types being
  // one object.
  if (rhs->type->is_error() || rhs->type == lhs_type)
    return rhs;
  // Lets `float a[] = float[3](...)` through although the two types differ. A plain assignment has
  // no such exception.
  if (is_initializer && lhs_type->is_array() && lhs_type->length == 0 && rhs->type->is_array() &&
      rhs->type->fields.array_element == lhs_type->fields.array_element)
    return rhs;
  if (coerce_operand(lhs_type, &rhs, state) && rhs->type == lhs_type)
    return rhs;
  return nullptr;
}

// The common end of assignments, initializers and increments: checks the target, converts the
// value, stores it and returns what was stored. The result is a read of a temporary, so in `a = b
// = f()` the call runs once and `a` takes the saved value without reading b. After an error the
// temporary is still made, so callers get a value, but `lhs` is not written.
ir_rvalue *emit_assignment(exec_list *instructions, _vorn_glsl_parse_state *state, ir_rvalue *lhs, ir_rvalue *rhs,
                           bool is_initializer, const YYLTYPE &loc) {
  bool failed = lhs->type->is_error() || rhs->type->is_error();
  if (!failed) {
    if (!lhs->is_assignable()) {
      error(&loc, "non-lvalue in assignment");
      failed = true;
    } else if (state->is_es && lhs->type->is_array()) {
      error(&loc, "whole array assignment is not allowed in GLSL ES 1.00.");
      failed = true;
    }
  }

  ir_rvalue *new_rhs = convert_for_assignment(state, lhs->type, rhs, is_initializer);
  if (new_rhs == nullptr) {
    /* The compile fails; a store of the wrong shape is not even built. */
    error(&loc, "type mismatch");
    new_rhs = rhs;
    failed = true;
  } else if (lhs->type->is_array() && lhs->type->length == 0 && new_rhs->type->is_array()) {
    /* An unsized array takes the length of what is assigned to it. */
    const glsl_type *sized = glsl_type::array_of(lhs->type->fields.array_element, new_rhs->type->length);
    ir_variable *var = lhs->referenced_variable();
    if (var != nullptr) {
      // With index 4 used before, a value of length 4 is too short (4 >= 4) and length 5 is
      // enough. The variable and this dereference are both given the new type, since the
      // dereference carries a type of its own.
      if (var->highest_array_index >= new_rhs->type->length)
        error(&loc, "array size must be > %u due to previous access", var->highest_array_index);
      var->type = sized;
    }
    lhs->type = sized;
  }

  ir_variable *tmp = temporary(state, instructions, new_rhs->type, "assignment_tmp");
  assign(state, instructions, deref(state, tmp), new_rhs);
  if (!failed)
    assign(state, instructions, lhs, deref(state, tmp));
  return deref(state, tmp);
}

/* ---- operator types ---- */

namespace {

// Gives the result type for + - * / and for increments, or the error type after a message. It may
// replace `*a` or `*b` by a conversion node, so the caller must build its expression from the
// pointers as they are afterwards. The second operand is converted if possible, otherwise the
// first: int * vec3 turns the int into a float and yields vec3.
const glsl_type *arithmetic_operand_type(ir_rvalue **a, ir_rvalue **b, bool multiply, _vorn_glsl_parse_state *state,
                                         const YYLTYPE &loc) {
  if (!(*a)->type->is_numeric() || !(*b)->type->is_numeric()) {
    error(&loc, "Operands to arithmetic operators must be numeric");
    return glsl_type::error_type;
  }
  if (!coerce_operand((*a)->type, b, state) && !coerce_operand((*b)->type, a, state)) {
    error(&loc, "Could not implicitly convert operands to arithmetic operator");
    return glsl_type::error_type;
  }
  const glsl_type *ta = (*a)->type;
  const glsl_type *tb = (*b)->type;
  // A scalar combines with anything numeric and takes the shape of the other side; two scalars
  // give a scalar.
  if (ta->is_scalar())
    return tb;
  if (tb->is_scalar())
    return ta;
  if (ta->is_vector() && tb->is_vector()) {
    if (ta == tb)
      return ta;
    error(&loc, "vector size mismatch for arithmetic operator");
    return glsl_type::error_type;
  }
  // At least one side is a matrix from here on. Operators that work component by component need
  // two identical types, while multiplication follows the shape rules below.
  if (!multiply) {
    if (ta == tb)
      return ta;
    error(&loc, "type mismatch");
    return glsl_type::error_type;
  }
  // The columns of the first matrix must equal the rows of the second; the result has the rows of
  // the first and the columns of the second. A mat2x3 (2 columns of 3) times a mat3x2 (3 columns
  // of 2) gives vector_elements 3 and matrix_cols 3, a mat3.
  if (ta->is_matrix() && tb->is_matrix()) {
    if (glsl_type::row_vector_type(ta) == glsl_type::column_vector_type(tb))
      return glsl_type::by_shape(GLSL_TYPE_FLOAT, ta->vector_elements, tb->matrix_cols);
  } else if (ta->is_matrix() && tb->is_vector()) {
    // A vector on the right counts as a column: mat2x3 * vec2 gives vec3. On the left it counts as
    // a row: vec3 * mat2x3 gives vec2.
    if (tb->vector_elements == ta->matrix_cols)
      return glsl_type::by_shape(GLSL_TYPE_FLOAT, ta->vector_elements, 1);
  } else if (ta->is_vector() && tb->is_matrix()) {
    if (ta->vector_elements == tb->vector_elements)
      return glsl_type::by_shape(GLSL_TYPE_FLOAT, tb->matrix_cols, 1);
  }
  error(&loc, "size mismatch for matrix multiplication");
  return glsl_type::error_type;
}

// No conversion is tried, so int % uint is refused. ivec3 % int and int % ivec3 both give ivec3;
// two vectors must have the same size.
const glsl_type *modulus_operand_type(const glsl_type *a, const glsl_type *b, _vorn_glsl_parse_state *state,
                                      const YYLTYPE &loc) {
  if (state->glsl_version < 130) {
    error(&loc, "operator '%%' is reserved in %s", state->version_text);
    return glsl_type::error_type;
  }
  if (a->is_integer() && a->base_type == b->base_type) {
    if (b->is_scalar())
      return a;
    if (a->is_scalar())
      return b;
    if (a->vector_elements == b->vector_elements)
      return a;
  }
  error(&loc, "type mismatch");
  return glsl_type::error_type;
}

// The result has the type of the left operand, and signedness may differ: ivec2 << uint is an
// ivec2. A scalar cannot be shifted by a vector, since the result could not hold the components.
const glsl_type *shift_operand_type(const glsl_type *a, const glsl_type *b, const char *op,
                                    _vorn_glsl_parse_state *state, const YYLTYPE &loc) {
  if (state->glsl_version < 130) {
    error(&loc, "bit operations require GLSL 1.30");
    return glsl_type::error_type;
  }
  if (!a->is_integer()) {
    error(&loc, "LHS of operator %s must be an integer or integer vector", op);
    return glsl_type::error_type;
  }
  if (!b->is_integer()) {
    error(&loc, "RHS of operator %s must be an integer or integer vector", op);
    return glsl_type::error_type;
  }
  if (a->is_scalar() && !b->is_scalar()) {
    error(&loc, "If the first operand of %s is scalar, the second must be scalar as well", op);
    return glsl_type::error_type;
  }
  if (a->is_vector() && b->is_vector() && a->vector_elements != b->vector_elements) {
    error(&loc, "Vector operands to operator %s must have same number of elements", op);
    return glsl_type::error_type;
  }
  return a;
}

// Stricter than a shift on base types, which must be equal, and looser on shape: a scalar may
// stand on either side, and int & ivec4 gives ivec4.
const glsl_type *bitwise_operand_type(const glsl_type *a, const glsl_type *b, const char *op,
                                      _vorn_glsl_parse_state *state, const YYLTYPE &loc) {
  if (state->glsl_version < 130) {
    error(&loc, "bit operations require GLSL 1.30");
    return glsl_type::error_type;
  }
  if (!a->is_integer()) {
    error(&loc, "LHS of `%s' must be an integer", op);
    return glsl_type::error_type;
  }
  if (!b->is_integer()) {
    error(&loc, "RHS of `%s' must be an integer", op);
    return glsl_type::error_type;
  }
  if (a->base_type != b->base_type) {
    error(&loc, "operands of `%s' must have the same base type", op);
    return glsl_type::error_type;
  }
  if (a->is_vector() && b->is_vector() && a->vector_elements != b->vector_elements) {
    error(&loc, "operands of `%s' cannot be vectors of different sizes", op);
    return glsl_type::error_type;
  }
  return a->is_scalar() ? b : a;
}

/* Operand `index` of `expr` as a scalar bool; the constant true stands in
 * for anything else. */
ir_rvalue *scalar_boolean_operand(exec_list *instructions, _vorn_glsl_parse_state *state, const ast_expression *expr,
                                  unsigned index, const char *word, bool *error_emitted,
                                  ir_rvalue *converted = nullptr) {
  // `converted` is a left operand that ast_expression::hir has turned into IR already; converting
  // it again would emit its side effects twice. The shared error flag limits the caller to one
  // message when both of its operands are wrong.
  ast_expression *operand = expr->operand[index];
  ir_rvalue *value =
      operand_value(converted != nullptr ? converted : operand->hir(instructions, state), operand, state);
  if (value->type == glsl_type::bool_type)
    return value;
  if (!*error_emitted) {
    YYLTYPE loc = operand->get_location();
    error(&loc, "%s of `%s' must be scalar boolean", word, ast_expression::operator_string(expr->oper));
    *error_emitted = true;
  }
  return new (state) ir_constant(true);
}

// Builds == or != for whole values by descending into their members. Base types up to
// GLSL_TYPE_BOOL, as scalars, vectors or matrices, take a single operation, which relies on the
// order of the enum. For structures with members i and f, x == y becomes (x.i == y.i) && (x.f ==
// y.f), while x != y joins the parts with ||.
ir_rvalue *compare_aggregate(void *ctx, int operation, ir_rvalue *a, ir_rvalue *b) {
  const glsl_type *type = a->type;
  if (type->base_type <= GLSL_TYPE_BOOL)
    return new (ctx) ir_expression(operation, a, b);

  const int join = operation == ir_binop_all_equal ? ir_binop_logic_and : ir_binop_logic_or;
  ir_rvalue *result = nullptr;
  auto add = [&](ir_rvalue *part) { result = result ? new (ctx) ir_expression(join, result, part) : part; };
  if (type->is_record()) {
    for (unsigned i = 0; i < type->length; i++) {
      // The operands are cloned for each member because a node can hang in one place of the tree,
      // and here it is needed once per field.
      const char *field = type->fields.members[i].name;
      add(compare_aggregate(ctx, operation, new (ctx) ir_dereference_record(a->clone(ctx, nullptr), field),
                            new (ctx) ir_dereference_record(b->clone(ctx, nullptr), field)));
    }
  } else if (type->is_array()) {
    for (unsigned i = 0; i < type->length; i++) {
      add(compare_aggregate(ctx, operation,
                            new (ctx) ir_dereference_array(a->clone(ctx, nullptr), new (ctx) ir_constant(i)),
                            new (ctx) ir_dereference_array(b->clone(ctx, nullptr), new (ctx) ir_constant(i))));
    }
    // The comparison reads the arrays up to their last element, so that index is recorded as used,
    // for the size checks that consult it.
    for (ir_rvalue *side : {a, b}) {
      ir_variable *var = side->whole_variable();
      if (var != nullptr && type->length > 0)
        var->highest_array_index = type->length - 1;
    }
  }
  return result ? result : new (ctx) ir_constant(true);
}

/* The IR operation of each operator that has one; -1 elsewhere. */
int ir_operation_of(ast_operators op) {
  switch (op) {
  case ast_neg: return ir_unop_neg;
  case ast_add:
  case ast_add_assign:
  case ast_pre_inc:
  case ast_post_inc: return ir_binop_add;
  case ast_sub:
  case ast_sub_assign:
  case ast_pre_dec:
  case ast_post_dec: return ir_binop_sub;
  case ast_mul:
  case ast_mul_assign: return ir_binop_mul;
  case ast_div:
  case ast_div_assign: return ir_binop_div;
  case ast_mod:
  case ast_mod_assign: return ir_binop_mod;
  case ast_lshift:
  case ast_ls_assign: return ir_binop_lshift;
  case ast_rshift:
  case ast_rs_assign: return ir_binop_rshift;
  case ast_less: return ir_binop_less;
  case ast_greater: return ir_binop_greater;
  case ast_lequal: return ir_binop_lequal;
  case ast_gequal: return ir_binop_gequal;
  case ast_equal: return ir_binop_all_equal;
  case ast_nequal: return ir_binop_any_nequal;
  case ast_bit_and:
  case ast_and_assign: return ir_binop_bit_and;
  case ast_bit_xor:
  case ast_xor_assign: return ir_binop_bit_xor;
  case ast_bit_or:
  case ast_or_assign: return ir_binop_bit_or;
  case ast_bit_not: return ir_unop_bit_not;
  case ast_logic_and: return ir_binop_logic_and;
  case ast_logic_xor: return ir_binop_logic_xor;
  case ast_logic_or: return ir_binop_logic_or;
  case ast_logic_not: return ir_unop_logic_not;
  default: return -1;
  }
}

/* Checks of an index expression; sets *flag on an error. */
void check_array_index(ir_rvalue *array, ir_rvalue *index, const ast_expression *expr, _vorn_glsl_parse_state *state,
                       bool *flag) {
  // Judges the index of `array[index]` by type, then by value if it is constant, and records how
  // far an array is used. Two locations serve the messages: that of the index for type errors,
  // that of the whole expression for errors of range.
  YYLTYPE loc = expr->get_location();
  YYLTYPE index_loc = expr->operand[1]->get_location();
  const glsl_type *at = array->type;
  if (!at->is_array() && !at->is_matrix() && !at->is_vector()) {
    error(&index_loc, "cannot dereference non-array / non-matrix / non-vector");
    *flag = true;
  }
  if (!index->type->is_integer()) {
    error(&index_loc, "array index must be integer type");
    *flag = true;
  } else if (!index->type->is_scalar()) {
    error(&index_loc, "array index must be scalar");
    *flag = true;
  }

  ir_constant *c = index->evaluate_constant();
  if (c != nullptr && index->type->is_integer() && index->type->is_scalar()) {
    const int idx = c->value.i[0];
    const char *kind = nullptr;
    unsigned bound = 0;
    // Indexing a matrix picks a column, so the bound is the number of columns: for a mat2x3, index
    // 1 passes and index 2 fails.
    if (at->is_matrix()) {
      kind = "matrix";
      bound = at->matrix_cols;
    } else if (at->is_vector()) {
      kind = "vector";
      bound = at->vector_elements;
    } else if (at->is_array()) {
      kind = "array";
      bound = at->length;
    }
    if (kind != nullptr) {
      const bool unsigned_index = index->type->base_type == GLSL_TYPE_UINT;
      // Bound 0 means an unsized array, which has no upper limit to test. An unsigned index is
      // compared as unsigned: 4294967295u reads as -1 from value.i, and the cast back makes it
      // fail the upper bound instead of passing for a negative number.
      if (bound != 0 && (unsigned_index ? unsigned(idx) >= bound : idx >= int(bound))) {
        error(&loc, "%s index must be < %u", kind, bound);
        *flag = true;
      } else if (!unsigned_index && idx < 0) {
        error(&loc, "%s index must be >= 0", kind);
        *flag = true;
      }
    }
    // Keeps the largest constant index used on a named array. After a[2] and a[5] it is 5, and a
    // later sized declaration needs a length of at least 6.
    ir_variable *var = at->is_array() ? array->whole_variable() : nullptr;
    if (var != nullptr && unsigned(idx) > var->highest_array_index)
      var->highest_array_index = unsigned(idx);
  } else if (c == nullptr && at->is_array()) {
    if (at->length == 0) {
      error(&loc, "unsized array index must be constant");
    } else if (ir_variable *var = array->whole_variable()) {
      // An index unknown at compile time may reach the last element, so the array counts as used
      // in full.
      var->highest_array_index = at->length - 1;
    }
    if (at->fields.array_element->is_sampler()) {
      const char *optional = "sampler arrays indexed with non-constant expressions is optional in GLSL ES 1.00";
      const char *forbidden =
          "sampler arrays indexed with non-constant expressions is "
          "forbidden in GLSL 1.30 and later";
      // 100 is below 130 as well and must be tested first to get its own wording. Up to 1.20 this
      // is a warning, from 1.30 an error.
      if (state->glsl_version == 100) {
        _vorn_glsl_report_warning(&loc, state, "%s", optional);
      } else if (state->glsl_version < 130) {
        _vorn_glsl_report_warning(&loc, state, "%s", forbidden);
      } else {
        error(&loc, "%s", forbidden);
        *flag = true;
      }
    }
  }
}

// A one of the operand's own base type, so that ++ needs no implicit conversion, which versions
// below 1.20 would refuse. A scalar is enough for vectors and matrices, as arithmetic accepts one
// beside them. Other types get an int, and arithmetic_operand_type then rejects the operand.
ir_constant *one_like(_vorn_glsl_parse_state *state, const glsl_type *type) {
  if (type->base_type == GLSL_TYPE_FLOAT)
    return new (state) ir_constant(1.0f);
  if (type->base_type == GLSL_TYPE_UINT)
    return new (state) ir_constant(1u);
  return new (state) ir_constant(1);
}

}  // namespace

/* ---- expressions ---- */

namespace {

/* Links of a left chain converted into one tree of values before the tree
 * is stored into a temporary: below the height from which the passes after
 * this one cut trees of values anyway. */
constexpr unsigned kChainLinksPerTree = MAX_EXPRESSION_HEIGHT / 2;

/* The value of a chain's links so far, as the next link's left operand: a
 * constant when it is one, else a read of a temporary that holds it. */
ir_rvalue *cut_chain(exec_list *instructions, _vorn_glsl_parse_state *state, ir_rvalue *value) {
  // A value that is no expression node, for example a read of a variable, is a leaf and adds no
  // height. Error-typed values pass through, so no temporary is made for them.
  if (value->as_expression() == nullptr || value->type->is_error())
    return value;
  if (ir_constant *constant = value->evaluate_constant())
    return constant;
  ir_variable *tmp = temporary(state, instructions, value->type, "chain_tmp");
  assign(state, instructions, deref(state, tmp), value);
  return deref(state, tmp);
}

}  // namespace

ir_rvalue *ast_expression::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  // Tested before an operand is visited, which bounds the recursion; one error value then stands
  // for the whole subtree.
  if (depth > MAX_AST_EXPRESSION_DEPTH) {
    YYLTYPE loc = get_location();
    error(&loc, "expression nested deeper than %u levels", MAX_AST_EXPRESSION_DEPTH);
    return ir_call::make_error_call(state);
  }
  // With fewer than two links there is nothing to unroll. The null tells hir_after_left to convert
  // the left operand itself.
  if (!ast_chains_left(this) || !ast_chains_left(operand[0]))
    return hir_after_left(instructions, state, nullptr);
  /* A chain of two-operand operators down the left operands ((a + b) + c
   * ...) can be as long as the program: its links are converted in a
   * loop, lowest first, and every so many of them make one tree. */
  std::vector<ast_expression *> chain;
  // chain[0] is this node and the last entry is the lowest link, the one whose left operand is no
  // link any more.
  for (ast_expression *link = this; ast_chains_left(link); link = link->operand[0])
    chain.push_back(link);
  ir_rvalue *value = nullptr;
  for (size_t i = chain.size(); i-- > 0;) {
    // `chain.size() - 1 - i` numbers the links from the lowest, starting at 0. If four links made
    // a tree, a chain of ten would be cut before links 4 and 8, giving trees of 4, 4 and 2 links.
    // The lowest link gets a null value and converts its own left operand.
    if (value != nullptr && (chain.size() - 1 - i) % kChainLinksPerTree == 0)
      value = cut_chain(instructions, state, value);
    // The value handed on must not be null: the next link would take that as a left operand still
    // to be converted and emit the instructions below it a second time.
    value = operand_value(chain[i]->hir_after_left(instructions, state, value), chain[i], state);
  }
  return value;
}

// Converts a single operator. `left`, when not null, is the finished value of operand[0] and is
// used in its place. The cases fill in `result`, `type` and `error_emitted`; if `type` is still
// the error type after the switch, a general message follows unless the flag says that the cause
// has been reported.
ir_rvalue *ast_expression::hir_after_left(exec_list *instructions, _vorn_glsl_parse_state *state, ir_rvalue *left) {
  YYLTYPE loc = get_location();
  const glsl_type *type = glsl_type::error_type;
  bool error_emitted = false;
  ir_rvalue *result = nullptr;
  ir_rvalue *op[3] = {};

  auto value_of = [&](unsigned i, exec_list *list) {
    if (i == 0 && left != nullptr)
      return left;
    return operand_value(operand[i]->hir(list, state), operand[i], state);
  };
  // The left operand is converted before the right one. Side effects land in `instructions` in the
  // order of conversion, so this fixes left-to-right evaluation.
  auto both = [&]() {
    op[0] = value_of(0, instructions);
    op[1] = value_of(1, instructions);
  };
  auto either_error = [&]() { return op[0]->type->is_error() || op[1]->type->is_error(); };
  const int ir_op = ir_operation_of(oper);

  switch (oper) {
  case ast_assign: {
    both();
    YYLTYPE lhs_loc = operand[0]->get_location();
    result = emit_assignment(instructions, state, op[0], op[1], false, lhs_loc);
    type = result->type;
    error_emitted = type->is_error();
    break;
  }

  case ast_plus:
  case ast_neg:
    op[0] = value_of(0, instructions);
    type = op[0]->type;
    if (!type->is_numeric()) {
      error(&loc, "Operands to arithmetic operators must be numeric");
      type = glsl_type::error_type;
    }
    // Unary plus has no operation of its own and hands on the operand itself.
    result = oper == ast_plus ? op[0] : new (state) ir_expression(ir_unop_neg, type, op[0], nullptr);
    error_emitted = type->is_error();
    break;

  case ast_add:
  case ast_sub:
  case ast_mul:
  case ast_div:
  case ast_mod:
    both();
    // arithmetic_operand_type gets the addresses because it may wrap an operand in a conversion;
    // the expression below must be built after it.
    type = oper == ast_mod ? modulus_operand_type(op[0]->type, op[1]->type, state, loc)
                           : arithmetic_operand_type(&op[0], &op[1], oper == ast_mul, state, loc);
    result = new (state) ir_expression(ir_op, type, op[0], op[1]);
    error_emitted = type->is_error();
    break;

  case ast_lshift:
  case ast_rshift:
    if (state->glsl_version < 130)
      error(&loc, "operator %s requires GLSL 1.30", operator_string(oper));
    both();
    type = shift_operand_type(op[0]->type, op[1]->type, operator_string(oper), state, loc);
    result = new (state) ir_expression(ir_op, type, op[0], op[1]);
    error_emitted = either_error();
    break;

  case ast_less:
  case ast_greater:
  case ast_lequal:
  case ast_gequal:
    both();
    // Either side may be converted: `1 < 2.0` turns the 1 into a float from 1.20 on and is refused
    // before that. On failure the node is still built, with the error type, so the caller has a
    // value to go on with.
    if (!op[0]->type->is_numeric() || !op[0]->type->is_scalar() || !op[1]->type->is_numeric() ||
        !op[1]->type->is_scalar()) {
      error(&loc, "Operands to relational operators must be scalar and numeric");
    } else if (!coerce_operand(op[0]->type, &op[1], state) && !coerce_operand(op[1]->type, &op[0], state)) {
      error(&loc, "Could not implicitly convert operands to relational operator");
    } else {
      type = glsl_type::bool_type;
    }
    result = new (state) ir_expression(ir_op, type, op[0], op[1]);
    error_emitted = type->is_error();
    break;

  case ast_equal:
  case ast_nequal:
    both();
    // Conversion settles the base types alone, so vec2 == vec3 gets past it; comparing the types
    // themselves catches the difference in shape.
    if ((!coerce_operand(op[0]->type, &op[1], state) && !coerce_operand(op[1]->type, &op[0], state)) ||
        op[0]->type != op[1]->type) {
      error(&loc, "operands of `%s' must have the same type", operator_string(oper));
      error_emitted = true;
    } else if (state->glsl_version <= 110 && (op[0]->type->is_array() || op[1]->type->is_array())) {
      error(&loc, "array comparisons forbidden in GLSL 1.10");
      error_emitted = true;
    }
    if (error_emitted) {
      result = new (state) ir_constant(false);
    } else {
      result = compare_aggregate(state, ir_op, op[0], op[1]);
      type = glsl_type::bool_type;
    }
    break;

  case ast_bit_and:
  case ast_bit_xor:
  case ast_bit_or:
    both();
    type = bitwise_operand_type(op[0]->type, op[1]->type, operator_string(oper), state, loc);
    result = new (state) ir_expression(ir_op, type, op[0], op[1]);
    error_emitted = either_error();
    break;

  case ast_bit_not:
    op[0] = value_of(0, instructions);
    type = op[0]->type;
    if (state->glsl_version < 130) {
      error(&loc, "bit-wise operations require GLSL 1.30");
      error_emitted = true;
    }
    if (!type->is_integer()) {
      error(&loc, "operand of `~' must be an integer");
      error_emitted = true;
    }
    result = new (state) ir_expression(ir_unop_bit_not, type, op[0], nullptr);
    break;

  case ast_logic_and:
  case ast_logic_or: {
    const bool is_and = oper == ast_logic_and;
    op[0] = scalar_boolean_operand(instructions, state, this, 0, "LHS", &error_emitted, left);
    // The right operand's instructions are held back, because && and || must not run its side
    // effects when the left side decides. It is converted in any case, so errors in it are
    // reported even if its code is dropped.
    exec_list rhs_instructions;
    op[1] = scalar_boolean_operand(&rhs_instructions, state, this, 1, "RHS", &error_emitted);
    type = glsl_type::bool_type;
    if (ir_constant *c = op[0]->evaluate_constant()) {
      /* The left side decides: the right one runs only when it matters. */
      if (c->value.b[0] == is_and) {
        instructions->append_list(&rhs_instructions);
        result = op[1];
      } else {
        result = c;
      }
      break;
    }
    // `a && b` becomes: if (a) { instructions of b; tmp = b; } else { tmp = false; }. For || the
    // two branches change places and the constant is true.
    ir_variable *tmp = temporary(state, instructions, glsl_type::bool_type, is_and ? "and_tmp" : "or_tmp");
    ir_if *stmt = new (state) ir_if(op[0]);
    instructions->push_tail(stmt);
    exec_list *evaluates = is_and ? &stmt->then_list : &stmt->else_list;
    exec_list *decided = is_and ? &stmt->else_list : &stmt->then_list;
    evaluates->append_list(&rhs_instructions);
    assign(state, evaluates, deref(state, tmp), op[1]);
    assign(state, decided, deref(state, tmp), new (state) ir_constant(!is_and));
    result = deref(state, tmp);
    break;
  }

  case ast_logic_xor:
    op[0] = scalar_boolean_operand(instructions, state, this, 0, "LHS", &error_emitted, left);
    // Neither side can decide alone, so the right operand's instructions go straight into the main
    // list.
    op[1] = scalar_boolean_operand(instructions, state, this, 1, "RHS", &error_emitted);
    type = glsl_type::bool_type;
    result = new (state) ir_expression(ir_binop_logic_xor, type, op[0], op[1]);
    break;

  case ast_logic_not:
    op[0] = scalar_boolean_operand(instructions, state, this, 0, "operand", &error_emitted);
    type = glsl_type::bool_type;
    result = new (state) ir_expression(ir_unop_logic_not, type, op[0], nullptr);
    break;

  case ast_mul_assign:
  case ast_div_assign:
  case ast_add_assign:
  case ast_sub_assign:
  case ast_mod_assign:
  case ast_ls_assign:
  case ast_rs_assign:
  case ast_and_assign:
  case ast_xor_assign:
  case ast_or_assign: {
    both();
    const char *text = operator_string(oper);
    const glsl_type *op_type;
    // `oper >= ast_and_assign` selects the and, xor and or forms, and `oper >= ast_ls_assign`
    // below adds the shifts. Both depend on the order of ast_operators, so a reordering of the
    // enum has to be followed here.
    if (oper == ast_mod_assign)
      op_type = modulus_operand_type(op[0]->type, op[1]->type, state, loc);
    else if (oper == ast_ls_assign || oper == ast_rs_assign)
      op_type = shift_operand_type(op[0]->type, op[1]->type, text, state, loc);
    else if (oper >= ast_and_assign)
      op_type = bitwise_operand_type(op[0]->type, op[1]->type, text, state, loc);
    else
      op_type = arithmetic_operand_type(&op[0], &op[1], oper == ast_mul_assign, state, loc);
    ir_rvalue *value = new (state) ir_expression(ir_op, op_type, op[0], op[1]);
    YYLTYPE lhs_loc = operand[0]->get_location();
    // The target is a clone because op[0] already sits inside `value`. Instructions the left
    // operand needed were emitted once: in `a[i++] += 2` the increment runs a single time, and
    // both copies index with the saved old value.
    result = emit_assignment(instructions, state, op[0]->clone(state, nullptr), value, false, lhs_loc);
    type = result->type;
    if (oper == ast_mod_assign) {
      error_emitted = type->is_error();
    } else if (oper >= ast_ls_assign) {
      type = op_type;
      error_emitted = either_error();
    } else {
      error_emitted = op[0]->type->is_error();
    }
    break;
  }

  case ast_conditional: {
    op[0] = scalar_boolean_operand(instructions, state, this, 0, "condition", &error_emitted);
    exec_list then_instructions;
    exec_list else_instructions;
    // Each side has its own list, so that the side effects of the chosen one alone are run. hir is
    // called without operand_value at first, because two void sides together are legal; one void
    // side beside a value is reported below.
    ir_rvalue *then_result = operand[1]->hir(&then_instructions, state);
    ir_rvalue *else_result = operand[2]->hir(&else_instructions, state);
    if (then_result == nullptr && else_result == nullptr) {
      /* Two calls of void functions: a statement, with no value. */
      ir_if *stmt = new (state) ir_if(op[0]);
      stmt->then_list.append_list(&then_instructions);
      stmt->else_list.append_list(&else_instructions);
      instructions->push_tail(stmt);
      return nullptr;
    }
    op[1] = operand_value(then_result, operand[1], state);
    op[2] = operand_value(else_result, operand[2], state);
    if ((!coerce_operand(op[1]->type, &op[2], state) && !coerce_operand(op[2]->type, &op[1], state)) ||
        op[1]->type != op[2]->type) {
      YYLTYPE second_loc = operand[1]->get_location();
      error(&second_loc, "Second and third operands of ?: operator must have matching types.");
      error_emitted = true;
    } else {
      type = op[1]->type;
    }
    if (state->glsl_version <= 110 && type->is_array()) {
      error(&loc, "Second and third operands of ?: operator must not be arrays.");
      error_emitted = true;
    }

    ir_constant *cond = op[0]->evaluate_constant();
    ir_constant *then_value = op[1]->evaluate_constant();
    ir_constant *else_value = op[2]->evaluate_constant();
    // Constant values are not enough for folding: `(i++, 3)` has a constant value and still brings
    // instructions, which must stay under the condition.
    if (then_instructions.is_empty() && else_instructions.is_empty() && cond && then_value && else_value) {
      result = cond->value.b[0] ? then_value : else_value;
      break;
    }
    // Both branches store into one temporary, declared ahead of the if, and the value of the
    // expression is a read of it.
    ir_variable *tmp = temporary(state, instructions, type, "conditional_tmp");
    ir_if *stmt = new (state) ir_if(op[0]);
    instructions->push_tail(stmt);
    stmt->then_list.append_list(&then_instructions);
    assign(state, &stmt->then_list, deref(state, tmp), op[1]);
    stmt->else_list.append_list(&else_instructions);
    assign(state, &stmt->else_list, deref(state, tmp), op[2]);
    result = deref(state, tmp);
    break;
  }

  case ast_pre_inc:
  case ast_pre_dec:
  case ast_post_inc:
  case ast_post_dec: {
    op[0] = value_of(0, instructions);
    op[1] = one_like(state, op[0]->type);
    type = arithmetic_operand_type(&op[0], &op[1], false, state, loc);
    YYLTYPE operand_loc = operand[0]->get_location();
    ir_variable *before = nullptr;
    // For a postfix operator the old value is saved before the store. With x at 5, `x++` puts 5
    // into the temporary, stores 6 in x and yields 5; `++x` skips this and yields the 6 returned
    // by emit_assignment.
    if (oper == ast_post_inc || oper == ast_post_dec) {
      ir_rvalue *copy = op[0]->clone(state, nullptr);
      before = new (ralloc_parent(copy)) ir_variable(op[0]->type, "_post_incdec_tmp", ir_var_auto);
      instructions->push_tail(before);
      assign(state, instructions, deref(state, before), copy);
      before->read_only = 1; /* the old value is no lvalue */
    }
    ir_rvalue *value = new (state) ir_expression(ir_op, type, op[0], op[1]);
    result = emit_assignment(instructions, state, op[0]->clone(state, nullptr), value, false, operand_loc);
    if (before != nullptr)
      result = deref(state, before);
    type = result->type;
    error_emitted = op[0]->type->is_error();
    break;
  }

  case ast_field_selection:
    result = _vorn_ast_field_selection_to_hir(this, instructions, state);
    type = result->type;
    /* A failed selection has explained itself, or its operand has. */
    error_emitted = true;
    break;

  case ast_array_index: {
    op[0] = value_of(0, instructions);
    op[1] = value_of(1, instructions);
    auto *element = new (state) ir_dereference_array(op[0], op[1]);
    result = element;
    type = element->type;
    // An operand of the error type has been reported already, so the index checks are skipped and
    // no further message follows.
    if (either_error()) {
      error_emitted = true;
      break;
    }
    // When a check fails, the node's own type is changed together with `type`: callers look at the
    // value they receive, and the error type keeps them from complaining again.
    check_array_index(op[0], op[1], this, state, &error_emitted);
    if (error_emitted)
      element->type = type = glsl_type::error_type;
    break;
  }

  case ast_function_call:
    /* Calls are ast_function_expression nodes with a conversion of their own. */
    return nullptr;

  case ast_identifier: {
    ir_variable *var = state->symtab->find_variable(primary.ident);
    result = deref(state, var);
    if (var != nullptr) {
      // Consulted by apply_qualifiers and mark_invariant, which refuse to make a variable
      // invariant once it has been used.
      var->used = 1;
      type = result->type;
      if (var->extension_name != nullptr)
        _vorn_glsl_report_warning(&loc, state, "extension `%s' in use", var->extension_name);
    } else {
      error(&loc, "`%s' undeclared", primary.ident);
      error_emitted = true;
    }
    break;
  }

  case ast_int_constant:
    result = new (state) ir_constant(primary.int_val);
    type = result->type;
    break;
  case ast_uint_constant:
    result = new (state) ir_constant(primary.uint_val);
    type = result->type;
    break;
  case ast_float_constant:
    result = new (state) ir_constant(primary.float_val);
    type = result->type;
    break;
  case ast_bool_constant:
    result = new (state) ir_constant(bool(primary.bool_val));
    type = result->type;
    break;

  case ast_sequence:
    for (ast_expression *e : ast_nodes<ast_expression>(expr_list))
      result = e->hir(instructions, state);
    // The elements ran in order for their side effects, and the last one supplies the value. If
    // that is a void call, the result stays null and the type is void. Elements report their own
    // errors, so the flag below suppresses the general message.
    type = result ? result->type : glsl_type::void_type;
    error_emitted = true;
    break;

  default: return nullptr;
  }

  if (type->is_error() && !error_emitted)
    error(&loc, "type mismatch");
  return result;
}

/* ---- statements ---- */

ir_rvalue *ast_expression_statement::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  // The value is dropped; its side effects are in `instructions` by now. A lone `;` has no
  // expression.
  if (expr != nullptr)
    expr->hir(instructions, state);
  return nullptr;
}

ir_rvalue *ast_compound_statement::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  // If `scoped` is false, names declared in the block land in the scope that is already open and
  // outlive the block.
  if (scoped)
    state->symtab->enter_scope();
  for (ast_node *stmt : ast_nodes(stmt_list))
    stmt->hir(instructions, state);
  if (scoped)
    state->symtab->leave_scope();
  return nullptr;
}

namespace {

// A branch gets a scope even as a single statement, so a declaration in it is not visible after
// the if. An absent else leaves its list empty.
void scoped_hir(ast_node *stmt, exec_list *instructions, _vorn_glsl_parse_state *state) {
  if (stmt == nullptr)
    return;
  state->symtab->enter_scope();
  stmt->hir(instructions, state);
  state->symtab->leave_scope();
}

}  // namespace

ir_rvalue *ast_selection_statement::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  // Instructions of the condition go into the surrounding list, ahead of the if node, which is
  // pushed once both branches are filled.
  ir_rvalue *condition = operand_value(cond->hir(instructions, state), cond, state);
  if (condition->type != glsl_type::bool_type) {
    YYLTYPE loc = cond->get_location();
    error(&loc, "if-statement condition must be scalar boolean");
  }
  // The node is built even when the condition was refused, so that the branches are converted and
  // their errors found as well.
  ir_if *stmt = new (state) ir_if(condition);
  scoped_hir(then_stmt, &stmt->then_list, state);
  scoped_hir(else_stmt, &stmt->else_list, state);
  instructions->push_tail(stmt);
  return nullptr;
}

// Appends the equivalent of `if (!cond) break;`. The condition's own instructions go to the same
// list, so they run again on each turn of the loop. A missing condition, as in `for (;;)`, adds no
// test at all.
void ast_iteration_statement::loop_condition_to_hir(exec_list *list, _vorn_glsl_parse_state *state) {
  if (cond == nullptr)
    return;
  ir_rvalue *condition = cond->hir(list, state);
  if (condition == nullptr || condition->type != glsl_type::bool_type) {
    YYLTYPE loc = cond->get_location();
    error(&loc, "loop condition must be scalar boolean");
    return;
  }
  /* Every exit of a loop is a break. */
  ir_rvalue *done = new (state) ir_expression(ir_unop_logic_not, glsl_type::bool_type, condition, nullptr);
  ir_if *test = new (state) ir_if(done);
  test->then_list.push_tail(new (state) ir_loop_jump(ir_loop_jump_break));
  list->push_tail(test);
}

namespace {

/* A copy of what ends a turn of the loop (a for loop's step, a do-while's
 * condition test) before each continue of the loop (those of inner loops
 * stay): the loop's continue goes to the top of its body, and would skip
 * the end of it. */
void copy_before_continues(exec_list *list, const exec_list *turn_end, _vorn_glsl_parse_state *state) {
  // Descends into ifs but not into inner loops, whose continues belong to them. Each continue gets
  // a fresh clone, as an instruction can be in one list only. The copies go in before the current
  // item, behind the forward walk.
  for (ir_instruction *ir : list->items<ir_instruction>()) {
    if (ir_if *branch = ir->as_if()) {
      copy_before_continues(&branch->then_list, turn_end, state);
      copy_before_continues(&branch->else_list, turn_end, state);
    } else if (ir->class_tag == ir_type_loop_jump && static_cast<ir_loop_jump *>(ir)->mode == ir_loop_jump_continue) {
      exec_list copy;
      clone_instruction_list(state, &copy, turn_end);
      ir->insert_before(&copy);
    }
  }
}

}  // namespace

ir_rvalue *ast_iteration_statement::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  // Names declared in a for header or a while condition live in this scope and end with the loop.
  // The init statement is converted into the surrounding list and so runs once, before the loop.
  const bool scoped = loop_kind != ast_do_while;
  if (scoped)
    state->symtab->enter_scope();
  if (init_stmt != nullptr)
    init_stmt->hir(instructions, state);

  ir_loop *loop = new (state) ir_loop();
  instructions->push_tail(loop);
  // The outer loop's values are kept here and put back at the end, so a break after an inner loop
  // belongs to the outer one. Outside loops loop_ir is null, and that is what ast_jump_statement
  // tests.
  ir_loop *outer_ir = state->loop_ir;
  ast_iteration_statement *outer_ast = state->loop_ast;
  state->loop_ir = loop;
  state->loop_ast = this;

  if (loop_kind != ast_do_while)
    loop_condition_to_hir(&loop->body, state);
  /* Before 1.30 a for or while body is a scope of its own: it may declare
   * the loop's variable again. A do-while body always is, a single
   * statement as well as a block: its condition sees only the names
   * outside it. */
  const bool body_scoped = !scoped || (!state->is_es && state->glsl_version < 130);
  if (body_scoped)
    state->symtab->enter_scope();
  if (body_stmt != nullptr)
    body_stmt->hir(&loop->body, state);
  if (body_scoped)
    state->symtab->leave_scope();
  /* The step and the condition are converted once, after the body's scope
   * is gone: the names they read are the loop's, not those of the block
   * around a continue. */
  exec_list turn_end;
  if (step_expr != nullptr)
    step_expr->hir(&turn_end, state);
  if (loop_kind == ast_do_while)
    loop_condition_to_hir(&turn_end, state);
  // `do { if (a) continue; g(); } while (c);` turns into a loop over: if (a) { if (!c) break;
  // continue; } g(); if (!c) break;. The copies are made first, while turn_end is still a list
  // apart from the body being walked.
  copy_before_continues(&loop->body, &turn_end, state);
  loop->body.append_list(&turn_end);

  if (scoped)
    state->symtab->leave_scope();
  state->loop_ir = outer_ir;
  state->loop_ast = outer_ast;
  return nullptr;
}

ir_rvalue *ast_jump_statement::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  YYLTYPE loc = get_location();
  switch (jump_kind) {
  // The types must be identical and no conversion is tried, so an int expression in a function
  // returning float is an error. `return f();` with a void f is accepted in a void function, since
  // a null value counts as void.
  case ast_return: {
    ir_function_signature *sig = state->current_sig;
    const char *fn = sig && sig->function ? sig->function->name : "";
    const glsl_type *ret = sig ? sig->return_type : glsl_type::void_type;
    ir_rvalue *value = nullptr;
    if (ret_value != nullptr) {
      value = ret_value->hir(instructions, state);
      const glsl_type *type = value ? value->type : glsl_type::void_type;
      if (type != ret)
        error(&loc, "`return' with wrong type %s, in function `%s' returning %s", type->name, fn, ret->name);
    } else if (!ret->is_void()) {
      error(&loc, "`return' with no value, in function %s returning non-void", fn);
    }
    instructions->push_tail(new (state) ir_return(value));
    // One return anywhere in the body satisfies the check in ast_function_definition::hir; it is
    // not a test that all paths return.
    state->saw_return = true;
    break;
  }
  case ast_discard:
    if (state->stage != FRAGMENT_TARGET)
      error(&loc, "`discard' may only appear in a fragment shader");
    instructions->push_tail(new (state) ir_discard());
    break;
  case ast_break:
  case ast_continue: {
    const bool is_break = jump_kind == ast_break;
    // Outside a loop the statement is reported and emits nothing, as there is no loop for a jump
    // to act on.
    if (state->loop_ir == nullptr) {
      error(&loc, "`%s' may only appear in a loop", is_break ? "break" : "continue");
      break;
    }
    /* A for loop's step and a do-while's condition run before its
     * continue: the loop puts them there once they are converted. */
    instructions->push_tail(new (state) ir_loop_jump(is_break ? ir_loop_jump_break : ir_loop_jump_continue));
    break;
  }
  }
  return nullptr;
}

/* ---- functions ---- */

void ast_parameter_declarator::hir_parameter_list(exec_list *ir_parameters, exec_list *parameters, bool formal,
                                                  _vorn_glsl_parse_state *state) {
  // Converts the parameters in order into variables in ir_parameters. `f(void)` adds none and so
  // has the same empty list as `f()`. Whether `void` stands alone is known after the last
  // parameter, hence the check behind the loop.
  unsigned count = 0;
  ast_parameter_declarator *void_param = nullptr;
  for (ast_parameter_declarator *param : ast_nodes<ast_parameter_declarator>(*parameters)) {
    // Must be set before hir, which reads it to decide whether a name is required: a definition
    // needs one, a prototype does not.
    param->formal_flag = formal;
    param->hir(ir_parameters, state);
    if (param->void_flag)
      void_param = param;
    count++;
  }
  if (count > 1 && void_param != nullptr) {
    YYLTYPE loc = void_param->get_location();
    error(&loc, "`void' parameter must be only parameter");
  }
}

ir_rvalue *ast_parameter_declarator::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  YYLTYPE loc = get_location();
  const char *type_name;
  const glsl_type *type = param_type->spec->resolve_type(&type_name, state);
  if (type == nullptr) {
    if (type_name != nullptr)
      error(&loc, "invalid type `%s' in declaration of `%s'", type_name, ident ? ident : "");
    else
      error(&loc, "invalid type in declaration of `%s'", ident ? ident : "");
    // A parameter of unknown type goes on with the error type and still enters the list, so the
    // number of parameters stays as written.
    type = glsl_type::error_type;
  }

  if (type->is_void()) {
    void_flag = true;
    if (ident != nullptr)
      error(&loc, "named parameter cannot have type `void'");
    return nullptr;
  }
  if (formal_flag && ident == nullptr) {
    error(&loc, "formal parameter lacks a name");
    return nullptr;
  }
  if (array_flag) {
    type = resolve_array_size(loc, type, array_len_expr, state);
    // Length 0 covers `float a[]` as well as a size that resolve_array_size has refused.
    if (type->length == 0) {
      error(&loc, "arrays passed as parameters must have a declared size.");
      type = glsl_type::error_type;
    }
  }

  // `in` is the default; apply_qualifiers changes the mode for `out` and for both directions, and
  // so has to run before the sampler check that reads it.
  ir_variable *var = new (state) ir_variable(type, ident, ir_var_in);
  apply_qualifiers(param_type->quals, var, state, loc);
  if ((var->mode == ir_var_out || var->mode == ir_var_inout) && type->contains_sampler())
    error(&loc, "sampler parameter `%s' cannot be `out' or `inout'", ident ? ident : "");
  instructions->push_tail(var);
  return nullptr;
}

// Handles the heading of a function, prototype or definition, and leaves the signature in `sig`
// for ast_function_definition::hir. A signature with the same parameter types is looked up and
// compared, or else a new one is added. Mismatches are reported without stopping; a name that
// belongs to a non-function ends the conversion with `sig` not set here.
ir_rvalue *ast_function::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  YYLTYPE loc = get_location();
  exec_list parameters;

  if (in_function(state) && state->glsl_version != 110)
    error(&loc, "declaration of function `%s' not allowed within function body", ident);
  if (strncmp(ident, "gl_", 3) == 0)
    error(&loc, "identifier `%s' uses reserved `gl_' prefix", ident);

  ast_parameter_declarator::hir_parameter_list(&parameters, &param_list, is_defined, state);

  const char *ret_name;
  const glsl_type *ret = ret_type->spec->resolve_type(&ret_name, state);
  if (ret == nullptr) {
    error(&loc, "function `%s' has undeclared return type `%s'", ident, ret_name);
    ret = glsl_type::error_type;
  }
  if (ret_type->carries_qualifiers())
    error(&loc, "function `%s' return type has qualifiers", ident);

  ir_function_signature *signature = nullptr;
  ir_function *f = state->symtab->find_function(ident);
  // In GLSL ES a user signature joins an existing function, built-in or not. Otherwise a function
  // with nothing but built-in signatures counts as not found, and the branch below declares a new
  // one.
  if (f != nullptr && (state->is_es || f->has_non_builtin_signature())) {
    signature = f->exact_signature(&parameters);
    if (signature != nullptr) {
      if (const char *mismatch = signature->first_qualifier_mismatch(&parameters))
        error(&loc, "function `%s' parameter `%s' qualifiers don't match prototype", ident, mismatch);
      if (signature->return_type != ret)
        error(&loc, "function `%s' return type doesn't match prototype", ident);
      // `defined` is set at the end of a function definition, so repeated prototypes pass and a
      // second body is reported.
      if (is_defined && signature->defined)
        error(&loc, "function `%s' redefined", ident);
    }
  } else {
    /* In desktop GLSL a user function hides every built-in overload. */
    f = new (state) ir_function(ident);
    if (!state->symtab->declare_function(f)) {
      error(&loc, "function name `%s' conflicts with non-function", ident);
      return nullptr;
    }
    // A prototype may stand inside a body in 1.10; its function is then placed before the
    // enclosing one and not within it.
    emit_before_current_function(state, instructions, f);
  }

  if (strcmp(ident, "main") == 0) {
    if (!ret->is_void())
      error(&loc, "main() must return void");
    if (!parameters.is_empty())
      error(&loc, "main() must not take any parameters");
  }

  // A prototype creates the signature, and the definition later finds the same object by its
  // parameter types. Calls converted in between thus refer to the signature whose body is filled
  // in afterwards.
  if (signature == nullptr) {
    signature = new (state) ir_function_signature(ret);
    signature->function = f;
    f->signatures.push_tail(signature);
  }
  /* The latest declaration's names (the definition's) are the ones used;
   * a prototype after the definition must not take the body's parameters
   * away from it. */
  if (!signature->defined)
    signature->take_parameters(&parameters);
  sig = signature;
  return nullptr;
}

ir_rvalue *ast_function_definition::hir(exec_list *instructions, _vorn_glsl_parse_state *state) {
  YYLTYPE loc = get_location();
  // Must precede proto->hir, which reads the flag to demand parameter names and to report a second
  // definition.
  proto->is_defined = true;
  proto->hir(instructions, state);
  ir_function_signature *signature = proto->sig;
  // Without a signature there is nowhere to put a body, so it is not converted.
  if (signature == nullptr)
    return nullptr;

  // Set after the heading has been converted, since the heading would otherwise count as a
  // declaration inside a function. saw_return is cleared here so that a return in an earlier
  // function does not count for this one.
  state->current_sig = signature;
  state->saw_return = false;
  state->symtab->enter_scope();
  // The parameters enter a scope of their own, opened for this function; two of the same name are
  // caught here, as the second cannot be added.
  for (ir_variable *param : signature->parameters.items<ir_variable>()) {
    if (!state->symtab->add_variable(param))
      error(&loc, "parameter `%s' redeclared", param->name);
  }
  if (body_block != nullptr)
    body_block->hir(&signature->body, state);
  // From here on another body for this signature is an error, and a later prototype leaves its
  // parameters alone.
  signature->defined = 1;
  state->symtab->leave_scope();
  state->current_sig = nullptr;

  if (!signature->return_type->is_void() && !state->saw_return)
    error(&loc, "function `%s' has non-void return type %s, but no return statement", signature->function->name,
          signature->return_type->name);
  return nullptr;
}

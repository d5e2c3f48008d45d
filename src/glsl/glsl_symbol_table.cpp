/*
 * Maps GLSL names to variables, functions and types on top of a generic scoped table. Each name
 * leads to one entry with a pointer for each kind of meaning, and a lookup returns the pointer of
 * the kind asked for, or null. In language version 110 a variable and a function may share an
 * entry, so `lang_version` has to be right before names are added. The entries live in a context
 * of their own that goes with the table.
 */
#include "glsl/glsl_symbol_table.h"

#include "glsl/ir.h"
#include "util/ralloc.h"
#include "program/symbol_table.h"

#include <assert.h>

namespace {

/* Every kind of meaning lives in one name space. */
constexpr int any_space = -1;

}  // namespace

void *symbol_table_entry::operator new(size_t size, void *entry_ctx) {
  void *entry = ralloc_alloc_zeroed(entry_ctx, size);
  assert(entry != NULL);
  return entry;
}

// Releasing ralloc memory runs no C++ destructor by itself; this callback runs it when the table
// goes with its owner.
void glsl_symbol_table_ralloc_destructor(void *table) { static_cast<glsl_symbol_table *>(table)->~glsl_symbol_table(); }

void *glsl_symbol_table::operator new(size_t size, void *ctx) {
  void *table = ralloc_alloc_zeroed(ctx, size);
  assert(table != NULL);
  ralloc_attach_destructor(table, glsl_symbol_table_ralloc_destructor);
  return table;
}

void glsl_symbol_table::operator delete(void *ptr) {
  // A delete expression has already run the destructor, so the callback is taken off first;
  // otherwise the release would run it a second time.
  ralloc_attach_destructor(ptr, nullptr);
  ralloc_release(ptr);
}

void glsl_symbol_table::operator delete(void *ptr, void *) { operator delete(ptr); }

glsl_symbol_table::glsl_symbol_table()
    : lang_version(120), scoped_table(_vorn_symbol_table_create()), entry_ctx(ralloc_new_context(nullptr)) {
  assert(scoped_table != nullptr && entry_ctx != nullptr);
}

glsl_symbol_table::~glsl_symbol_table() {
  _vorn_symbol_table_destroy(scoped_table);
  ralloc_release(entry_ctx);
}

void glsl_symbol_table::enter_scope() { _vorn_symbol_table_enter_scope(scoped_table); }

void glsl_symbol_table::leave_scope() { _vorn_symbol_table_pop_scope(scoped_table); }

bool glsl_symbol_table::declared_in_current_scope(const char *name) {
  return _vorn_symbol_table_symbol_scope(scoped_table, any_space, name) == 0;
}

symbol_table_entry *glsl_symbol_table::find_entry(const char *name) {
  return static_cast<symbol_table_entry *>(_vorn_symbol_table_find_symbol(scoped_table, any_space, name));
}

ir_variable *glsl_symbol_table::find_variable(const char *name) {
  // Only the nearest entry counts. Where a local variable `f` has an entry of its own, a function
  // `f` from an outer scope is not found.
  symbol_table_entry *entry = find_entry(name);
  return entry ? entry->variable : nullptr;
}

ir_function *glsl_symbol_table::find_function(const char *name) {
  symbol_table_entry *entry = find_entry(name);
  return entry ? entry->function : nullptr;
}

const glsl_type *glsl_symbol_table::find_type(const char *name) {
  symbol_table_entry *entry = find_entry(name);
  return entry ? entry->type : nullptr;
}

bool glsl_symbol_table::insert(const char *name, symbol_table_entry *entry) {
  return _vorn_symbol_table_insert(scoped_table, any_space, name, entry) == 0;
}

bool glsl_symbol_table::add_variable(ir_variable *v) {
  // Outside 110 each declaration gets a new entry, and the table's refusal is the answer for a
  // duplicate.
  if (lang_version != 110) {
    auto *entry = new (entry_ctx) symbol_table_entry;
    entry->variable = v;
    return insert(v->name, entry);
  }

  /* GLSL 1.10: a variable may share its name with a function. */
  if (declared_in_current_scope(v->name)) {
    symbol_table_entry *existing = find_entry(v->name);
    // Only an entry that holds just a function can take the variable in.
    if (existing->variable || existing->type)
      return false;
    existing->variable = v;
    return true;
  }

  symbol_table_entry *outer = find_entry(v->name);
  auto *entry = new (entry_ctx) symbol_table_entry;
  entry->variable = v;
  // The new entry hides the outer one, so the outer function is carried over. With a global
  // function `f` and a local variable `f`, both are still found in the inner scope.
  entry->function = outer ? outer->function : nullptr;
  [[maybe_unused]] const int added = _vorn_symbol_table_insert(scoped_table, any_space, v->name, entry);
  assert(added == 0);
  return true;
}

bool glsl_symbol_table::declare_function(ir_function *f) {
  if (lang_version == 110 && declared_in_current_scope(f->name)) {
    symbol_table_entry *existing = find_entry(f->name);
    // The reverse of add_variable: the function joins a variable's entry in the same scope. In
    // other cases the insert below decides.
    if (!existing->function && !existing->type) {
      existing->function = f;
      return true;
    }
  }
  auto *entry = new (entry_ctx) symbol_table_entry;
  entry->function = f;
  return insert(f->name, entry);
}

bool glsl_symbol_table::declare_type(const char *name, const glsl_type *t) {
  auto *entry = new (entry_ctx) symbol_table_entry;
  entry->type = t;
  return insert(name, entry);
}

/* Refused (false, nothing changed) when the name already has a global
 * entry; the caller reports it. */
bool glsl_symbol_table::add_global_function(ir_function *f) {
  // Goes into the outermost scope, whatever scope is open at the time.
  auto *entry = new (entry_ctx) symbol_table_entry;
  entry->function = f;
  return _vorn_symbol_table_insert_global(scoped_table, any_space, f->name, entry) == 0;
}

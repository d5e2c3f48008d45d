/* Names of a GLSL shader and what they denote, scope by scope: variables,
 * functions and types share one name space. GLSL 1.10 alone lets a variable
 * and a function share a name in one scope. */
#ifndef VORN_GLSL_GLSL_SYMBOL_TABLE_H
#define VORN_GLSL_GLSL_SYMBOL_TABLE_H

#include <cstddef>

struct glsl_type;
struct scoped_symbol_table;
class ir_variable;
class ir_function;

/* What one name means in one scope. */
class symbol_table_entry {
 public:
  static void *operator new(size_t size, void *entry_ctx);
  /* Entries die with the table's entry context. */
  static void operator delete(void *, void *) {}

  ir_variable *variable = nullptr;
  ir_function *function = nullptr;
  const glsl_type *type = nullptr;
};

class glsl_symbol_table {
 public:
  /* Allocated under a ralloc context, which destroys the table when it is
    * released. */
  static void *operator new(size_t size, void *ctx);
  /* `delete table`: runs the destructor, then frees the block without
    * running the destructor a second time. */
  static void operator delete(void *ptr);
  static void operator delete(void *ptr, void *ctx);

  glsl_symbol_table();
  ~glsl_symbol_table();

  void enter_scope();
  void leave_scope();
  bool declared_in_current_scope(const char *name);

  symbol_table_entry *find_entry(const char *name);
  ir_variable *find_variable(const char *name);
  ir_function *find_function(const char *name);
  const glsl_type *find_type(const char *name);

  bool add_variable(ir_variable *v);
  bool declare_function(ir_function *f);
  bool declare_type(const char *name, const glsl_type *t);
  bool add_global_function(ir_function *f);

  /* Only 110 changes the naming rules. */
  unsigned lang_version;

 private:
  bool insert(const char *name, symbol_table_entry *entry);

  scoped_symbol_table *scoped_table;
  void *entry_ctx;
};

void glsl_symbol_table_ralloc_destructor(void *table);

#endif

/* A memory context and short builders for the IR tests. */
#ifndef VORN_TESTS_GLSL_IR_TEST_UTIL_H
#define VORN_TESTS_GLSL_IR_TEST_UTIL_H

#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "util/ralloc.h"

#include <gtest/gtest.h>

/* Gives a test one ralloc context, made in SetUp and released in TearDown, and builds IR nodes in
   it. Nodes, constants and the symbol table go with that context, so a test frees none of them and
   must not keep a pointer past its end. */
class IrTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = ralloc_new_context(nullptr); }
  void TearDown() override { ralloc_release(ctx); }

  ir_variable *var(const glsl_type *type, const char *name, ir_variable_mode mode = ir_var_auto) {
    return new (ctx) ir_variable(type, name, mode);
  }
  ir_dereference_variable *deref(ir_variable *v) { return new (ctx) ir_dereference_variable(v); }
  ir_constant *constant(float f) { return new (ctx) ir_constant(f); }
  ir_constant *constant(int i) { return new (ctx) ir_constant(i); }
  ir_constant *constant(bool b) { return new (ctx) ir_constant(b); }

  /* A built-in type by name, as the front end would find it. */
  const glsl_type *type_named(const char *name) {
    /* Built on the first lookup and reused by later ones, so a test that asks for no named type
       does not pay for filling the table. */
    if (symtab == nullptr) {
      symtab = new (ctx) glsl_symbol_table;
      _vorn_glsl_populate_types_for(symtab, 130, true, true);
    }
    return symtab->find_type(name);
  }

  void *ctx = nullptr;
  glsl_symbol_table *symtab = nullptr;
};

#endif

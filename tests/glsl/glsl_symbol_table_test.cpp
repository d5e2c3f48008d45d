/*
 * Checks how the symbol table resolves a name across nested scopes and language versions. Tests
 * add variables, functions and types, enter and leave scopes, and compare looked-up pointers by
 * identity, so a hit must be the very object that was added. The rule that varies is whether a
 * variable and a function may share one name: version 110 allows it, 120 does not. Tests that want
 * the 110 rule therefore set lang_version before adding names.
 */
#include "glsl/glsl_symbol_table.h"

#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "util/ralloc.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Gives each test a new ralloc context that owns the table and the IR nodes made by var and func,
// so nothing is freed one by one, even a node the table refused.
class GlslSymbolTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ralloc_new_context(nullptr);
    // The context must exist first, because the table is allocated as its child.
    table = new (ctx) glsl_symbol_table;
  }
  /* Releasing the owner destroys the table through its ralloc destructor;
    * the sanitizer build would report the scoped table otherwise. */
  void TearDown() override { ralloc_release(ctx); }

  ir_variable *var(const char *name) { return new (ctx) ir_variable(glsl_type::float_type, name, ir_var_auto); }
  ir_function *func(const char *name) { return new (ctx) ir_function(name); }

  void *ctx = nullptr;
  glsl_symbol_table *table = nullptr;
};

TEST_F(GlslSymbolTableTest, StartsAtVersion120WithOneScope) {
  // Tests that leave lang_version alone rely on this default and so run under the 1.20 rule.
  EXPECT_EQ(table->lang_version, 120u);
  EXPECT_FALSE(table->declared_in_current_scope("x"));
  EXPECT_EQ(table->find_entry("x"), nullptr);
  EXPECT_TRUE(table->declare_type("vec4", glsl_type::vec4_type));
  EXPECT_TRUE(table->declared_in_current_scope("vec4"));
  EXPECT_EQ(table->find_type("vec4"), glsl_type::vec4_type);
  // A second declaration in the same scope is refused even though the type differs; the first one
  // stays.
  EXPECT_FALSE(table->declare_type("vec4", glsl_type::vec3_type));
}

TEST_F(GlslSymbolTableTest, OneMeaningPerScopeOutside110) {
  ir_variable *v = var("f");
  EXPECT_TRUE(table->add_variable(v));
  EXPECT_FALSE(table->declare_function(func("f")));
  EXPECT_FALSE(table->add_variable(var("f")));
  // The refused calls must leave the first entry untouched and add no function beside it.
  EXPECT_EQ(table->find_variable("f"), v);
  EXPECT_EQ(table->find_function("f"), nullptr);
}

TEST_F(GlslSymbolTableTest, Version110LetsAVariableShareAFunctionsName) {
  table->lang_version = 110;
  ir_function *f = func("f");
  ir_variable *v = var("f");
  EXPECT_TRUE(table->declare_function(f));
  EXPECT_TRUE(table->add_variable(v));
  EXPECT_EQ(table->find_variable("f"), v);
  EXPECT_EQ(table->find_function("f"), f);
  /* Still one variable and one function per scope. */
  EXPECT_FALSE(table->add_variable(var("f")));
  EXPECT_FALSE(table->declare_function(func("f")));

  /* Variable first, then function. */
  ir_variable *g = var("g");
  ir_function *gf = func("g");
  EXPECT_TRUE(table->add_variable(g));
  EXPECT_TRUE(table->declare_function(gf));
  // The function joins an entry that already holds a variable, so the order of the two
  // declarations does not matter.
  EXPECT_EQ(table->find_function("g"), gf);

  /* A type name takes neither. */
  EXPECT_TRUE(table->declare_type("T", glsl_type::vec2_type));
  EXPECT_FALSE(table->add_variable(var("T")));
  EXPECT_FALSE(table->declare_function(func("T")));
}

// function_visible says whether find_function still reaches the global function while an inner
// variable of the same name is in scope.
struct ShadowCase {
  unsigned version;
  bool function_visible;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShadowCase.
void PrintTo(const ShadowCase &c, std::ostream *os) { *os << "version " << c.version; }

class InnerVariableOverGlobalFunction : public GlslSymbolTableTest, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(InnerVariableOverGlobalFunction, FunctionVisibilityDependsOnVersion) {
  table->lang_version = GetParam().version;
  ir_function *f = func("f");
  ASSERT_TRUE(table->declare_function(f));
  table->enter_scope();
  // Only the innermost scope counts here, so the global function does not block the inner
  // variable.
  EXPECT_FALSE(table->declared_in_current_scope("f"));
  ir_variable *v = var("f");
  EXPECT_TRUE(table->add_variable(v));
  EXPECT_EQ(table->find_variable("f"), v);
  // With version 110 the lookup passes the inner variable and returns f; with 120 the variable
  // hides the function and the result is null.
  EXPECT_EQ(table->find_function("f"), GetParam().function_visible ? f : nullptr);
  table->leave_scope();
  EXPECT_EQ(table->find_function("f"), f);
  EXPECT_EQ(table->find_variable("f"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(GlslSymbolTable, InnerVariableOverGlobalFunction,
                         ::testing::Values(ShadowCase{110, true}, ShadowCase{120, false}),
                         [](const ::testing::TestParamInfo<ShadowCase> &info) {
                           // Test name suffixes must be unique and alphanumeric; these become
                           // Version110 and Version120.
                           return "Version" + std::to_string(info.param.version);
                         });

TEST_F(GlslSymbolTableTest, LeavingAScopeRevealsTheOuterEntry) {
  ir_variable *outer = var("x");
  table->add_variable(outer);
  table->enter_scope();
  ir_variable *inner = var("x");
  EXPECT_TRUE(table->add_variable(inner));
  // Declared only in the inner scope, so it must vanish on leave_scope, whereas x falls back to
  // the outer variable.
  table->declare_type("S", glsl_type::vec3_type);
  EXPECT_EQ(table->find_variable("x"), inner);
  table->leave_scope();
  EXPECT_EQ(table->find_variable("x"), outer);
  EXPECT_EQ(table->find_type("S"), nullptr);
  EXPECT_FALSE(table->declared_in_current_scope("S"));
}

// Two scopes are opened so that an entry placed in the current scope, or just one level up, would
// be lost by the time both are left.
TEST_F(GlslSymbolTableTest, GlobalFunctionFromAnInnerScope) {
  table->enter_scope();
  table->enter_scope();
  ir_function *builtin = func("texture2D");
  EXPECT_TRUE(table->add_global_function(builtin));
  EXPECT_EQ(table->find_function("texture2D"), builtin);
  table->leave_scope();
  table->leave_scope();
  EXPECT_EQ(table->find_function("texture2D"), builtin);
  /* A second global entry of the name is refused, not fatal. */
  EXPECT_FALSE(table->add_global_function(func("texture2D")));
  EXPECT_EQ(table->find_function("texture2D"), builtin);
}

TEST_F(GlslSymbolTableTest, Version110GlobalVariableThenBuiltinCall) {
  /* A 1.10 shader names a global variable after a built-in and then calls
    * the built-in: the global insertion must not end the process. */
  table->lang_version = 110;
  ir_variable *v = var("sin");
  ASSERT_TRUE(table->add_variable(v));
  table->enter_scope();
  ir_function *f = func("sin");
  // The results are not checked: the test needs both calls to return and the variable to stay
  // reachable.
  table->add_global_function(f);
  table->add_global_function(func("sin"));
  EXPECT_EQ(table->find_variable("sin"), v);
  table->leave_scope();
}

TEST(GlslSymbolTable, DeleteRunsTheDestructorOnce) {
  void *ctx = ralloc_new_context(nullptr);
  glsl_symbol_table *table = new (ctx) glsl_symbol_table;
  table->declare_type("float", glsl_type::float_type);
  EXPECT_EQ(ralloc_parent(table), ctx);
  delete table;
  // A null child shows that delete unlinked the table from its parent, so releasing the context
  // finds nothing left to destroy a second time.
  EXPECT_EQ(get_header(ctx)->child, nullptr);
  ralloc_release(ctx);
}

}  // namespace

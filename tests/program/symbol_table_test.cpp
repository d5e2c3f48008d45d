/*
 * Exercises a symbol table with nested scopes and numbered name spaces through its public calls.
 * Each test gets a fresh table, enters and pops scopes around insertions, and checks which data
 * pointer a lookup returns. Lookups give the newest matching symbol, and the iterator walks from
 * there to older ones. Globals go behind all inner symbols of the same name, so they surface only
 * once those scopes are popped.
 */
#include "program/symbol_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

class SymbolTableTest : public ::testing::Test {
 protected:
  void SetUp() override { table = _vorn_symbol_table_create(); }
  void TearDown() override { _vorn_symbol_table_destroy(table); }

  // Returns 0 when the symbol was added and -1 when the current scope already holds that name in
  // that space.
  int insert(int space, const char *name, void *data) { return _vorn_symbol_table_insert(table, space, name, data); }
  void *find(int space, const char *name) { return _vorn_symbol_table_find_symbol(table, space, name); }
  int scope_of(int space, const char *name) { return _vorn_symbol_table_symbol_scope(table, space, name); }
  // Collects the data pointers newest first. A null pointer ends the walk, so the tests insert
  // real addresses only.
  std::vector<void *> all(int space, const char *name) {
    std::vector<void *> out;
    scoped_symbol_iterator *it = _vorn_symbol_table_iterator_ctor(table, space, name);
    for (void *d = _vorn_symbol_table_iterator_current(it); d;
         d = _vorn_symbol_table_iterator_next(it) ? _vorn_symbol_table_iterator_current(it) : nullptr)
      out.push_back(d);
    _vorn_symbol_table_iterator_release(it);
    return out;
  }

  scoped_symbol_table *table = nullptr;
  // Only the addresses matter: each stands for one symbol's data, and the values are not read.
  int a = 0, b = 0, c = 0, d = 0;
};

TEST_F(SymbolTableTest, RedeclarationShadowingAndPop) {
  EXPECT_EQ(insert(0, "x", &a), 0);
  EXPECT_EQ(insert(0, "x", &b), -1);
  EXPECT_EQ(find(0, "x"), &a);

  _vorn_symbol_table_enter_scope(table);
  EXPECT_EQ(scope_of(0, "x"), -1); /* declared one scope out */
  EXPECT_EQ(insert(0, "x", &b), 0);
  EXPECT_EQ(find(0, "x"), &b);
  EXPECT_EQ(scope_of(0, "x"), 0);
  EXPECT_EQ(all(0, "x"), (std::vector<void *>{&b, &a}));

  _vorn_symbol_table_pop_scope(table);
  EXPECT_EQ(find(0, "x"), &a);
  EXPECT_EQ(scope_of(0, "x"), 0);
}

TEST_F(SymbolTableTest, NameSpacesAreSeparateAndMinusOneMatchesAny) {
  EXPECT_EQ(insert(0, "v", &a), 0);
  EXPECT_EQ(insert(1, "v", &b), 0); /* another name space: no clash */
  EXPECT_EQ(find(0, "v"), &a);
  EXPECT_EQ(find(1, "v"), &b);
  // Space 1 wins because its symbol was inserted last, not because of its number.
  EXPECT_EQ(find(-1, "v"), &b);
  EXPECT_EQ(find(2, "v"), nullptr);
  EXPECT_EQ(scope_of(2, "v"), -1);
  EXPECT_EQ(all(-1, "v"), (std::vector<void *>{&b, &a}));
  EXPECT_EQ(all(0, "v"), (std::vector<void *>{&a}));
  EXPECT_TRUE(all(0, "nothing").empty());
}

TEST_F(SymbolTableTest, PoppedNameIsGone) {
  _vorn_symbol_table_enter_scope(table);
  insert(0, "tmp", &a);
  _vorn_symbol_table_pop_scope(table);
  EXPECT_EQ(find(-1, "tmp"), nullptr);
  EXPECT_EQ(scope_of(-1, "tmp"), -1);
  /* The surviving header takes a new symbol again. */
  EXPECT_EQ(insert(0, "tmp", &b), 0);
  EXPECT_EQ(find(0, "tmp"), &b);
}

TEST_F(SymbolTableTest, GlobalsStandBehindInnerSymbols) {
  _vorn_symbol_table_enter_scope(table);
  insert(0, "g", &a);
  _vorn_symbol_table_enter_scope(table);
  insert(0, "g", &b);
  // Joins the chain behind both locals, so lookups still give the innermost one.
  EXPECT_EQ(_vorn_symbol_table_insert_global(table, 0, "g", &c), 0);
  EXPECT_EQ(find(0, "g"), &b);
  EXPECT_EQ(all(0, "g"), (std::vector<void *>{&b, &a, &c}));

  /* Only the newest symbol of the space is examined, so the deeper one
    * hides the existing global. */
  EXPECT_EQ(_vorn_symbol_table_insert_global(table, 0, "g", &d), 0);
  EXPECT_EQ(all(0, "g"), (std::vector<void *>{&b, &a, &c, &d}));

  _vorn_symbol_table_pop_scope(table);
  _vorn_symbol_table_pop_scope(table);
  EXPECT_EQ(find(0, "g"), &c);
  EXPECT_EQ(scope_of(0, "g"), -1); /* depth 0 minus table depth 1 */
  // With both inner symbols popped, the newest one left is itself global, so the duplicate is now
  // noticed and refused.
  EXPECT_EQ(_vorn_symbol_table_insert_global(table, 0, "g", &d), -1);
  check_symbol_table(table);
}

TEST_F(SymbolTableTest, PoppingOutermostScopeWithGlobalBehindALocal) {
  insert(0, "f", &a);
  EXPECT_EQ(_vorn_symbol_table_insert_global(table, 0, "f", &b), 0);
  EXPECT_EQ(all(0, "f"), (std::vector<void *>{&a, &b}));
  /* The global is not at the head of its chain; popping must unlink it
    * from the middle rather than corrupt the chain. */
  _vorn_symbol_table_pop_scope(table);
  EXPECT_EQ(find(-1, "f"), nullptr);
}

TEST_F(SymbolTableTest, ManyNamesAndDeepNesting) {
  // One slot per symbol: 20 depths of 10 names. Depth 19's n3 uses slot 19 * 10 + 3 = 193.
  std::vector<int> data(200);
  for (int depth = 0; depth < 20; depth++) {
    _vorn_symbol_table_enter_scope(table);
    for (int i = 0; i < 10; i++) {
      char name[8];
      snprintf(name, sizeof(name), "n%d", i);
      ASSERT_EQ(insert(0, name, &data[depth * 10 + i]), 0);
    }
  }
  // Unwinds from the innermost scope; each pop must bring back the n3 of the scope just outside.
  for (int depth = 19; depth >= 0; depth--) {
    EXPECT_EQ(find(0, "n3"), &data[depth * 10 + 3]);
    _vorn_symbol_table_pop_scope(table);
  }
  EXPECT_EQ(find(0, "n3"), nullptr);
  check_symbol_table(table);
}

}  // namespace

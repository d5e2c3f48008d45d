/*
 * Tests an intrusive doubly linked list whose elements carry their own links. The fixture opens a
 * fresh ralloc context for each test and releases it afterwards, which frees the items made from
 * it, so no test deletes a node. Tests change a list, then read it back through spell(), which
 * also compares the backward walk, the length and the emptiness flag with the forward walk.
 */
#include "glsl/list.h"

#include "util/ralloc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct item : public exec_node {
  explicit item(char c) : c(c) {}
  char c;
};

class ExecListTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = ralloc_new_context(nullptr); }
  void TearDown() override { ralloc_release(ctx); }

  item *make(char c) { return new (ctx) item(c); }

  /* The letters of a list, walked both ways so that a broken back link
    * shows up. */
  static std::string spell(exec_list &list) {
    std::string forward;
    for (item *i : list.items<item>())
      forward += i->c;
    std::string backward;
    for (exec_node *n = list.get_tail(); !n->is_head_sentinel(); n = n->prev)
      backward.insert(backward.begin(), static_cast<item *>(n)->c);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(list.length(), forward.size());
    EXPECT_EQ(list.is_empty(), forward.empty());
    return forward;
  }

  void *ctx = nullptr;
};

TEST_F(ExecListTest, PushesAtBothEnds) {
  exec_list list;
  EXPECT_EQ(spell(list), "");
  EXPECT_TRUE(list.get_head()->is_tail_sentinel());
  list.push_tail(make('b'));
  list.push_head(make('a'));
  list.push_tail(make('c'));
  EXPECT_EQ(spell(list), "abc");
  EXPECT_EQ(static_cast<item *>(list.pop_head())->c, 'a');
  EXPECT_EQ(spell(list), "bc");
}

TEST_F(ExecListTest, InsertsAndReplacesAroundANode) {
  exec_list list;
  item *b = make('b');
  list.push_tail(b);
  b->insert_before(make('a'));
  b->insert_after(make('d'));
  EXPECT_EQ(spell(list), "abd");
  b->replace_with(make('c'));
  EXPECT_EQ(spell(list), "acd");
  // A replaced node comes out with a null next, so it no longer points into the list it left.
  EXPECT_EQ(b->next, nullptr);

  exec_list more;
  more.push_tail(make('x'));
  more.push_tail(make('y'));
  // The tail is d, so the nodes of more land between c and d in their old order. They move rather
  // than being copied, which leaves more empty.
  static_cast<item *>(list.get_tail())->insert_before(&more);
  EXPECT_EQ(spell(list), "acxyd");
  EXPECT_EQ(spell(more), "");
}

TEST_F(ExecListTest, AppendAndMoveLeaveTheSourceEmpty) {
  exec_list a, b, empty;
  a.push_tail(make('a'));
  b.push_tail(make('b'));
  b.push_tail(make('c'));
  a.append_list(&b);
  a.append_list(&empty);
  EXPECT_EQ(spell(a), "abc");
  EXPECT_EQ(spell(b), "");

  b.push_tail(make('z'));
  a.move_nodes_to(&b);
  EXPECT_EQ(spell(b), "abc");
  EXPECT_EQ(spell(a), "");
  // Moving replaces the target's content instead of adding to it: z vanished above, and an empty
  // source empties b here.
  empty.move_nodes_to(&b);
  EXPECT_EQ(spell(b), "");
}

TEST_F(ExecListTest, IterationSurvivesRemovingTheCurrentNode) {
  exec_list list;
  for (char c : std::string("abcde"))
    list.push_tail(make(c));
  std::string seen;
  // The iterator must fetch the next node before the body runs, because the body unlinks the
  // current one.
  for (item *i : list.items<item>()) {
    seen += i->c;
    if (i->c == 'b' || i->c == 'e')
      i->remove();
    if (i->c == 'c')
      i->replace_with(make('C'));
  }
  EXPECT_EQ(seen, "abcde");
  EXPECT_EQ(spell(list), "aCd");
}

TEST_F(ExecListTest, ListsLiveInAContextToo) {
  auto *list = new (ctx) exec_list;
  EXPECT_EQ(ralloc_parent(list), ctx);
  list->push_tail(make('a'));
  EXPECT_EQ(spell(*list), "a");
}

}  // namespace

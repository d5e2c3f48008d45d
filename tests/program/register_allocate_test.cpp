#include "program/register_allocate.h"

#include "glsl/ralloc.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

/* A register file of `narrow` single registers plus one wide register per
 * aligned pair of them, the shape the fragment backend builds. */
struct PairedFile {
   regalloc_set *set = nullptr;
   int narrow_class = -1;
   int wide_class = -1;
   uint32_t narrow = 0;

   explicit PairedFile(uint32_t n) : narrow(n)
   {
      set = regalloc_create_register_set(n + n / 2);
      narrow_class = regalloc_new_register_class(set);
      wide_class = regalloc_new_register_class(set);
      for (uint32_t r = 0; r < n; r++)
         regalloc_put_register_in_class(set, narrow_class, r);
      for (uint32_t w = 0; w < n / 2; w++) {
         regalloc_put_register_in_class(set, wide_class, n + w);
         regalloc_mark_registers_conflicting(set, n + w, 2 * w);
         regalloc_mark_registers_conflicting(set, n + w, 2 * w + 1);
      }
      regalloc_finalize_register_set(set);
   }
   ~PairedFile() { ralloc_release(set); }
};

/* One class of `count` registers that do not overlap. */
struct FlatFile {
   regalloc_set *set;
   explicit FlatFile(uint32_t count)
   {
      set = regalloc_create_register_set(count);
      int c = regalloc_new_register_class(set);
      for (uint32_t r = 0; r < count; r++)
         regalloc_put_register_in_class(set, c, r);
      regalloc_finalize_register_set(set);
   }
   ~FlatFile() { ralloc_release(set); }
};

/* Every node coloured, in its class, conflicting with no neighbour. */
void expect_valid_coloring(regalloc_graph *g)
{
   for (uint32_t a = 0; a < g->count; a++) {
      const int ra = regalloc_node_register(g, a);
      ASSERT_GE(ra, 0) << "node " << a;
      ASSERT_TRUE(g->regs->classes[g->nodes[a].class_index]->regs[ra]) << "node " << a;
      for (uint32_t b = 0; b < g->count; b++) {
         if (a == b || !g->nodes[a].adjacency[b])
            continue;
         ASSERT_FALSE(g->regs->conflicts[ra][regalloc_node_register(g, b)])
            << "nodes " << a << " and " << b;
      }
   }
}

TEST(RegisterSet, QValuesAtFinalisation)
{
   PairedFile file(4);
   const regalloc_class *narrow = file.set->classes[file.narrow_class];
   const regalloc_class *wide = file.set->classes[file.wide_class];
   EXPECT_EQ(narrow->p, 4u);
   EXPECT_EQ(wide->p, 2u);
   /* One wide register blocks two narrow ones; one narrow blocks one wide. */
   EXPECT_EQ(narrow->q[file.wide_class], 2u);
   EXPECT_EQ(wide->q[file.narrow_class], 1u);
   EXPECT_EQ(narrow->q[file.narrow_class], 1u);
   EXPECT_EQ(wide->q[file.wide_class], 1u);
}

TEST(RegisterSet, EmptyClassAndRepeatedMembership)
{
   regalloc_set *set = regalloc_create_register_set(3);
   int empty = regalloc_new_register_class(set);
   int twice = regalloc_new_register_class(set);
   EXPECT_EQ(empty, 0);
   EXPECT_EQ(twice, 1);
   regalloc_put_register_in_class(set, twice, 1);
   regalloc_put_register_in_class(set, twice, 1);
   ASSERT_TRUE(regalloc_finalize_register_set(set));
   EXPECT_EQ(set->classes[twice]->p, 2u);
   EXPECT_EQ(set->classes[twice]->q[empty], 0u);
   EXPECT_EQ(set->classes[empty]->q[twice], 0u);
   EXPECT_EQ(set->classes[twice]->q[twice], 1u);
   ralloc_release(set);
}

TEST(RegisterGraph, GraphIsAChildOfItsSet)
{
   FlatFile file(4);
   regalloc_graph *g = regalloc_create_graph(file.set, 3);
   EXPECT_EQ(ralloc_parent(g), file.set);
   for (uint32_t n = 0; n < 3; n++) {
      EXPECT_EQ(regalloc_node_register(g, n), -1);
      EXPECT_EQ(g->nodes[n].class_index, 0u);
      EXPECT_TRUE(g->nodes[n].adjacency[n]);
   }
   /* Freed with the set by the fixture. */
}

TEST(RegisterGraph, NoEdgesGivesEveryNodeTheFirstRegisterOfItsClass)
{
   PairedFile file(4);
   regalloc_graph *g = regalloc_create_graph(file.set, 4);
   regalloc_assign_node_class(g, 1, file.wide_class);
   regalloc_assign_node_class(g, 3, file.wide_class);
   ASSERT_TRUE(regalloc_color_graph(g));
   EXPECT_EQ(regalloc_node_register(g, 0), 0);
   EXPECT_EQ(regalloc_node_register(g, 1), 4);
   EXPECT_EQ(regalloc_node_register(g, 2), 0);
   EXPECT_EQ(regalloc_node_register(g, 3), 4);
}

TEST(RegisterGraph, TwoNeighboursOneRegisterFailsOnTheSecondPopped)
{
   FlatFile file(1);
   regalloc_graph *g = regalloc_create_graph(file.set, 2);
   regalloc_add_edge(g, 0, 1);
   EXPECT_FALSE(regalloc_simplify_pass(g));
   EXPECT_EQ(g->stack_count, 0u);
   regalloc_push_remaining_optimistically(g);
   ASSERT_EQ(g->stack_count, 2u);
   EXPECT_EQ(g->stack[0], 0u);
   EXPECT_EQ(g->stack[1], 1u);
   EXPECT_FALSE(regalloc_select_pass(g));
   EXPECT_EQ(regalloc_node_register(g, 1), 0);
   EXPECT_EQ(regalloc_node_register(g, 0), -1);
   EXPECT_EQ(g->stack_count, 1u); /* node 0 stays */
}

TEST(RegisterGraph, SimplifyVisitsHighestNodeFirst)
{
   /* A chain 0-1-2 over two registers: every node is trivially colourable
    * and the pass pushes 2, 1, 0, so 0 is selected first. */
   FlatFile file(2);
   regalloc_graph *g = regalloc_create_graph(file.set, 3);
   regalloc_add_edge(g, 0, 1);
   regalloc_add_edge(g, 1, 2);
   ASSERT_TRUE(regalloc_simplify_pass(g));
   EXPECT_EQ(g->stack[0], 2u);
   EXPECT_EQ(g->stack[2], 0u);
   ASSERT_TRUE(regalloc_select_pass(g));
   EXPECT_EQ(regalloc_node_register(g, 0), 0);
   EXPECT_EQ(regalloc_node_register(g, 1), 1);
   EXPECT_EQ(regalloc_node_register(g, 2), 0);
}

TEST(RegisterGraph, OptimisticPushColoursWhatSimplifyCannotProve)
{
   /* A 4-cycle over two registers: every node has degree 2 (not below p),
    * yet alternating registers colour it. */
   FlatFile file(2);
   regalloc_graph *g = regalloc_create_graph(file.set, 4);
   for (uint32_t n = 0; n < 4; n++)
      regalloc_add_edge(g, n, (n + 1) % 4);
   ASSERT_TRUE(regalloc_color_graph(g));
   expect_valid_coloring(g);
}

TEST(RegisterGraph, MixedWidthsRespectOverlaps)
{
   std::mt19937 rng(1234);
   for (int round = 0; round < 50; round++) {
      PairedFile file(16);
      const uint32_t count = 24;
      regalloc_graph *g = regalloc_create_graph(file.set, count);
      for (uint32_t n = 0; n < count; n++)
         regalloc_assign_node_class(g, n, rng() % 3 ? file.narrow_class : file.wide_class);
      for (uint32_t a = 0; a < count; a++)
         for (uint32_t b = a + 1; b < count; b++)
            if (rng() % 6 == 0)
               regalloc_add_edge(g, a, b);
      if (regalloc_color_graph(g))
         expect_valid_coloring(g);
   }
}

TEST(RegisterGraph, SpillUntilColourable)
{
   /* A 6-clique over four registers fails; spilling (dropping) the picked
    * node and rebuilding converges. */
   FlatFile file(4);
   std::vector<uint32_t> live = {0, 1, 2, 3, 4, 5};
   for (int attempt = 0;; attempt++) {
      ASSERT_LT(attempt, 3);
      regalloc_graph *g = regalloc_create_graph(file.set, live.size());
      for (uint32_t a = 0; a < live.size(); a++)
         for (uint32_t b = a + 1; b < live.size(); b++)
            regalloc_add_edge(g, a, b);
      if (regalloc_color_graph(g)) {
         expect_valid_coloring(g);
         EXPECT_EQ(live.size(), 4u);
         break;
      }
      for (uint32_t n = 0; n < live.size(); n++)
         regalloc_set_spill_weight(g, n, 1.0f + live[n]);
      const int spill = regalloc_pick_spill_candidate(g);
      ASSERT_GE(spill, 0);
      live.erase(live.begin() + spill);
   }
}

struct SpillCase {
   const char *name;
   std::vector<float> ratios; /* per candidate node, in node order */
   int expected;
};

class SpillChoice : public ::testing::TestWithParam<SpillCase> {};

TEST_P(SpillChoice, TruncatedBestValue)
{
   /* Benefit is q/p = 1 in a one-register class, so cost = 1/ratio. A last
    * node with cost 0 is every candidate's neighbour. */
   const SpillCase &c = GetParam();
   FlatFile file(1);
   const uint32_t hub = c.ratios.size();
   regalloc_graph *g = regalloc_create_graph(file.set, hub + 1);
   for (uint32_t n = 0; n < hub; n++) {
      regalloc_add_edge(g, n, hub);
      regalloc_set_spill_weight(g, n, 1.0f / c.ratios[n]);
   }
   EXPECT_EQ(regalloc_pick_spill_candidate(g), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
   RegisterGraph, SpillChoice,
   ::testing::Values(SpillCase{"BelowOneLastWins", {0.5f, 0.3f}, 1},
                     SpillCase{"SecondBeatsTruncatedOne", {1.5f, 1.2f}, 1},
                     SpillCase{"SecondBelowTruncatedTwo", {2.5f, 1.2f}, 0},
                     SpillCase{"HugeRatioSaturates", {1e30f, 2.0f}, 0},
                     SpillCase{"Single", {0.25f}, 0}),
   [](const ::testing::TestParamInfo<SpillCase> &info) { return info.param.name; });

TEST(RegisterGraph, SpillNeedsNeighboursAndPositiveCost)
{
   FlatFile file(2);
   regalloc_graph *g = regalloc_create_graph(file.set, 3);
   EXPECT_EQ(regalloc_pick_spill_candidate(g), -1); /* no costs */
   regalloc_add_edge(g, 1, 2);
   regalloc_set_spill_weight(g, 0, 1.0f); /* no neighbours: ratio 0 */
   regalloc_set_spill_weight(g, 2, -1.0f);
   EXPECT_EQ(regalloc_pick_spill_candidate(g), -1);
   regalloc_set_spill_weight(g, 1, 4.0f);
   EXPECT_EQ(regalloc_pick_spill_candidate(g), 1);
}

} // namespace

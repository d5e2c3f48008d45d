#include "program/register_allocate.h"

#include "util/ralloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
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

  explicit PairedFile(uint32_t n) : narrow(n) {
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
  explicit FlatFile(uint32_t count) {
    set = regalloc_create_register_set(count);
    int c = regalloc_new_register_class(set);
    for (uint32_t r = 0; r < count; r++)
      regalloc_put_register_in_class(set, c, r);
    regalloc_finalize_register_set(set);
  }
  ~FlatFile() { ralloc_release(set); }
};

/* Every node coloured, in its class, conflicting with no neighbour. */
void expect_valid_coloring(regalloc_graph *g) {
  for (uint32_t a = 0; a < g->count; a++) {
    const int ra = regalloc_node_register(g, a);
    ASSERT_GE(ra, 0) << "node " << a;
    ASSERT_TRUE(g->regs->classes[g->nodes[a].class_index]->regs[ra]) << "node " << a;
    for (uint32_t b = 0; b < g->count; b++) {
      if (a == b || !regalloc_nodes_adjacent(g, a, b))
        continue;
      ASSERT_FALSE(g->regs->conflicts[ra][regalloc_node_register(g, b)]) << "nodes " << a << " and " << b;
    }
  }
}

TEST(RegisterSet, QValuesAtFinalisation) {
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

TEST(RegisterSet, EmptyClassAndRepeatedMembership) {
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

TEST(RegisterGraph, GraphIsAChildOfItsSet) {
  FlatFile file(4);
  regalloc_graph *g = regalloc_create_graph(file.set, 3);
  EXPECT_EQ(ralloc_parent(g), file.set);
  for (uint32_t n = 0; n < 3; n++) {
    EXPECT_EQ(regalloc_node_register(g, n), -1);
    EXPECT_EQ(g->nodes[n].class_index, 0u);
    EXPECT_TRUE(regalloc_nodes_adjacent(g, n, n));
  }
  /* Freed with the set by the fixture. */
}

/* Small graphs with their exact outcome. Files: "flat N" is one class of N
 * independent registers; "paired 4" is narrow registers 0-3 (class 0) with
 * wide registers 4 (over 0,1) and 5 (over 2,3) in class 1. */
struct ColoringCase {
  const char *name;
  int flat; /* register count of a flat file, 0 for paired 4 */
  std::vector<uint32_t> classes;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  bool colours;
  std::vector<int> registers; /* per node, -1 = none */
};

void PrintTo(const ColoringCase &c, std::ostream *os) { *os << c.name; }

class Coloring : public ::testing::TestWithParam<ColoringCase> {};

TEST_P(Coloring, ExactRegisters) {
  const ColoringCase &c = GetParam();
  FlatFile flat(c.flat ? c.flat : 1);
  PairedFile paired(4);
  regalloc_set *set = c.flat ? flat.set : paired.set;
  regalloc_graph *g = regalloc_create_graph(set, c.classes.size());
  for (uint32_t n = 0; n < c.classes.size(); n++)
    regalloc_assign_node_class(g, n, c.classes[n]);
  for (auto [a, b] : c.edges)
    regalloc_add_edge(g, a, b);
  EXPECT_EQ(regalloc_color_graph(g), c.colours);
  for (uint32_t n = 0; n < c.classes.size(); n++)
    EXPECT_EQ(regalloc_node_register(g, n), c.registers[n]) << "node " << n;
  if (c.colours)
    expect_valid_coloring(g);
}

INSTANTIATE_TEST_SUITE_P(
    RegisterGraph, Coloring,
    ::testing::Values(
        /* Without edges every node takes the first register of its class. */
        ColoringCase{"NoEdges", 0, {0, 1, 0, 1}, {}, true, {0, 4, 0, 4}},
        /* Neither node can be pushed by simplify; node 1 is popped first. */
        ColoringCase{"TwoNeighboursOneRegister", 1, {0, 0}, {{0, 1}}, false, {-1, 0}},
        /* Simplify pushes 2, 1, 0, so node 0 is selected first. */
        ColoringCase{"ChainTwoRegisters", 2, {0, 0, 0}, {{0, 1}, {1, 2}}, true, {0, 1, 0}},
        /* An edge added again, either way round, still blocks once: simplify
       * pushes 1 then 0 (counted twice, neither would be pushed and the
       * optimistic order would give 1 and 0). */
        ColoringCase{"RepeatedEdgeCountsOnce", 2, {0, 0}, {{0, 1}, {1, 0}, {0, 1}}, true, {0, 1}},
        /* Degree 2 is not below p = 2, yet the optimistic push (node 3
       * popped first) colours it. */
        ColoringCase{"FourCycleTwoRegisters", 2, {0, 0, 0, 0}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, true, {1, 0, 1, 0}},
        /* The wide node is selected first; its neighbours avoid its pair. */
        ColoringCase{"NarrowBesideWide", 0, {1, 0, 0}, {{0, 1}, {0, 2}}, true, {4, 2, 2}},
        /* The narrow node takes register 0, so only one pair is left for the
       * two wide neighbours. */
        ColoringCase{"TwoWideAndANarrowOverTwoPairs", 0, {1, 1, 0}, {{0, 1}, {0, 2}, {1, 2}}, false, {-1, 5, 0}}),
    [](const ::testing::TestParamInfo<ColoringCase> &info) { return info.param.name; });

TEST(RegisterGraph, StepsOfAFailedColouring) {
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
  EXPECT_EQ(g->stack_count, 1u); /* node 0 stays */
}

TEST(RegisterGraph, MixedWidthsRespectOverlaps) {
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

/* The colouring as the allocator is defined, pass by pass over a dense
 * adjacency matrix: simplify passes from the highest node down pushing
 * every node whose remaining neighbours block less than p, the rest pushed
 * in increasing order, then each popped node takes its class's first
 * register free of its coloured neighbours' conflicts. */
std::vector<int> reference_colouring(const regalloc_set *set, const std::vector<uint32_t> &classes,
                                     const std::vector<std::vector<uint8_t>> &adjacent) {
  const uint32_t n = classes.size();
  std::vector<uint8_t> in_stack(n, 0);
  std::vector<uint32_t> stack;
  for (bool progress = true; progress;) {
    progress = false;
    for (uint32_t i = n; i-- > 0;) {
      if (in_stack[i])
        continue;
      uint64_t sum = 0;
      for (uint32_t j = 0; j < n; j++)
        if (j != i && adjacent[i][j] && !in_stack[j])
          sum += set->classes[classes[i]]->q[classes[j]];
      if (sum < set->classes[classes[i]]->p) {
        in_stack[i] = 1;
        stack.push_back(i);
        progress = true;
      }
    }
  }
  for (uint32_t i = 0; i < n; i++)
    if (!in_stack[i]) {
      in_stack[i] = 1;
      stack.push_back(i);
    }
  std::vector<int> reg(n, -1);
  while (!stack.empty()) {
    const uint32_t i = stack.back();
    uint32_t r = 0;
    for (; r < set->count; r++) {
      if (!set->classes[classes[i]]->regs[r])
        continue;
      bool blocked = false;
      for (uint32_t j = 0; j < n && !blocked; j++)
        blocked = j != i && adjacent[i][j] && !in_stack[j] && reg[j] >= 0 && set->conflicts[r][reg[j]];
      if (!blocked)
        break;
    }
    if (r == set->count)
      return reg;
    reg[i] = int(r);
    in_stack[i] = 0;
    stack.pop_back();
  }
  return reg;
}

TEST(RegisterGraph, ColouringMatchesTheDefinedOrder) {
  /* Random graphs of both widths, dense and sparse, edges added in any order
    * and some twice: every node gets the register the definition gives,
    * whether the colouring succeeds or not. */
  std::mt19937 rng(99);
  PairedFile file(12);
  for (int round = 0; round < 300; round++) {
    const uint32_t count = 8 + rng() % 40;
    const uint32_t density = 2 + rng() % 10;
    std::vector<uint32_t> classes(count);
    std::vector<std::vector<uint8_t>> adjacent(count, std::vector<uint8_t>(count, 0));
    regalloc_graph *g = regalloc_create_graph(file.set, count);
    for (uint32_t i = 0; i < count; i++) {
      classes[i] = rng() % 3 ? file.narrow_class : file.wide_class;
      regalloc_assign_node_class(g, i, classes[i]);
    }
    for (uint32_t a = 0; a < count; a++)
      for (uint32_t b = 0; b < count; b++)
        if (a != b && rng() % (density * 2) == 0) {
          ASSERT_TRUE(regalloc_add_edge(g, a, b));
          adjacent[a][b] = adjacent[b][a] = 1;
        }
    const std::vector<int> expected = reference_colouring(file.set, classes, adjacent);
    const bool complete = std::find(expected.begin(), expected.end(), -1) == expected.end();
    EXPECT_EQ(regalloc_color_graph(g), complete) << "round " << round;
    for (uint32_t i = 0; i < count; i++) {
      ASSERT_EQ(regalloc_node_register(g, i), expected[i]) << "round " << round << " node " << i;
      for (uint32_t j = 0; j < count; j++)
        ASSERT_EQ(regalloc_nodes_adjacent(g, i, j), i == j || adjacent[i][j] != 0);
    }
    ralloc_release(g);
  }
}

TEST(RegisterGraph, SpillUntilColourable) {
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

void PrintTo(const SpillCase &c, std::ostream *os) { *os << c.name; }

class SpillChoice : public ::testing::TestWithParam<SpillCase> {};

TEST_P(SpillChoice, TruncatedBestValue) {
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

INSTANTIATE_TEST_SUITE_P(RegisterGraph, SpillChoice,
                         ::testing::Values(SpillCase{"BelowOneLastWins", {0.5f, 0.3f}, 1},
                                           SpillCase{"SecondBeatsTruncatedOne", {1.5f, 1.2f}, 1},
                                           SpillCase{"SecondBelowTruncatedTwo", {2.5f, 1.2f}, 0},
                                           SpillCase{"HugeRatioSaturates", {1e30f, 2.0f}, 0},
                                           SpillCase{"Single", {0.25f}, 0}),
                         [](const ::testing::TestParamInfo<SpillCase> &info) { return info.param.name; });

TEST(RegisterGraph, SpillNeedsNeighboursAndPositiveCost) {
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

}  // namespace

// Colouring cost over interference graph size: neighbour lists, kept
// blocking sums and a bit set of colourable nodes make it grow with the
// edges, not the square of the nodes; compare the 100, 1000 and 4000 node
// rows.
#include "program/register_allocate.h"

#include "util/ralloc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr uint32_t grf_count = 128;

/* 128 single registers plus aligned pairs over them. */
regalloc_set *make_file(int *narrow, int *wide) {
  regalloc_set *set = regalloc_create_register_set(grf_count + grf_count / 2);
  *narrow = regalloc_new_register_class(set);
  *wide = regalloc_new_register_class(set);
  for (uint32_t r = 0; r < grf_count; r++)
    regalloc_put_register_in_class(set, *narrow, r);
  for (uint32_t w = 0; w < grf_count / 2; w++) {
    regalloc_put_register_in_class(set, *wide, grf_count + w);
    regalloc_mark_registers_conflicting(set, grf_count + w, 2 * w);
    regalloc_mark_registers_conflicting(set, grf_count + w, 2 * w + 1);
  }
  regalloc_finalize_register_set(set);
  return set;
}

struct Interval {
  uint32_t start, end;
  bool wide;
};

/* Live intervals of a long straight-line program: about 40 values live at
 * any point, so the graph stays colourable at every size. */
std::vector<Interval> make_intervals(uint32_t count) {
  std::mt19937 rng(count);
  std::vector<Interval> intervals(count);
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t start = i * 4;
    intervals[i] = {start, start + 4 + static_cast<uint32_t>(rng() % 300), rng() % 4 == 0};
  }
  return intervals;
}

regalloc_graph *build_graph(regalloc_set *set, int narrow, int wide, const std::vector<Interval> &iv) {
  regalloc_graph *g = regalloc_create_graph(set, iv.size());
  for (uint32_t i = 0; i < iv.size(); i++) {
    regalloc_assign_node_class(g, i, iv[i].wide ? wide : narrow);
    for (uint32_t j = 0; j < i; j++)
      if (iv[i].start < iv[j].end && iv[j].start < iv[i].end)
        regalloc_add_edge(g, i, j);
  }
  return g;
}

void BM_ColorInterferenceGraph(benchmark::State &state) {
  int narrow, wide;
  regalloc_set *set = make_file(&narrow, &wide);
  const std::vector<Interval> iv = make_intervals(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    regalloc_graph *g = build_graph(set, narrow, wide, iv);
    state.ResumeTiming();
    const bool ok = regalloc_color_graph(g);
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    if (!ok)
      state.SkipWithError("graph did not colour");
    ralloc_release(g);
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  ralloc_release(set);
}
BENCHMARK(BM_ColorInterferenceGraph)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

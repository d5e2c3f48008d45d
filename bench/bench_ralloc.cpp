// Allocation and reparenting must not depend on how many children the
// context already has: the per-operation time stays flat across the ranges.
#include "util/ralloc.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_AllocAndReleaseUnderBusyContext(benchmark::State &state) {
  void *ctx = ralloc_new_context(nullptr);
  for (int64_t i = 0; i < state.range(0); i++)
    ralloc_alloc(ctx, 32);
  for (auto _ : state) {
    /* Releasing a leaf is constant time too, so time both together. */
    void *p = ralloc_alloc(ctx, 32);
    benchmark::DoNotOptimize(p);
    ralloc_release(p);
  }
  ralloc_release(ctx);
}
BENCHMARK(BM_AllocAndReleaseUnderBusyContext)->Range(8, 1 << 16);

static void BM_ReparentBetweenBusyContexts(benchmark::State &state) {
  void *a = ralloc_new_context(nullptr);
  void *b = ralloc_new_context(nullptr);
  std::vector<void *> blocks;
  for (int64_t i = 0; i < state.range(0); i++) {
    blocks.push_back(ralloc_alloc(a, 16));
    ralloc_alloc(b, 16);
  }
  size_t i = 0;
  for (auto _ : state) {
    void *p = blocks[i++ % blocks.size()];
    ralloc_reparent(ralloc_parent(p) == a ? b : a, p);
  }
  ralloc_release(a);
  ralloc_release(b);
}
BENCHMARK(BM_ReparentBetweenBusyContexts)->Range(8, 1 << 16);

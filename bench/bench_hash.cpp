// Name look-ups are on the path of every bind and draw that names an object;
// name generation must stay constant-time while names have not wrapped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "main/hash.h"

namespace {

void BM_HashLookup(benchmark::State &state) {
  gl_name_table *table = _vorn_CreateHashTable();
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  static int object;
  for (uint32_t key = 1; key <= count; ++key)
    _vorn_HashInsert(table, key, &object);
  uint32_t key = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(_vorn_HashLookup(table, key));
    key = key % count + 1;
  }
  _vorn_HashDeleteAll(
      table, [](uint32_t, void *, void *) {}, nullptr);
  _vorn_DeleteHashTable(table);
}
BENCHMARK(BM_HashLookup)->Arg(100)->Arg(10000);

void BM_HashFindUnusedKeys(benchmark::State &state) {
  gl_name_table *table = _vorn_CreateHashTable();
  static int object;
  for (uint32_t key = 1; key <= 10000; ++key)
    _vorn_HashInsert(table, key, &object);
  for (auto _ : state)
    benchmark::DoNotOptimize(_vorn_HashFindUnusedKeys(table, 16));
  _vorn_HashDeleteAll(
      table, [](uint32_t, void *, void *) {}, nullptr);
  _vorn_DeleteHashTable(table);
}
BENCHMARK(BM_HashFindUnusedKeys);

// A run of n new names, as glGenLists and the other generators take it:
// the cost per name must not grow with n. "x_malloc" is the time per name
// over that of a plain loop making and freeing n entry-sized blocks, timed
// in the same run.
void BM_HashInsertRun(benchmark::State &state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  static int object;
  double run_seconds = 0, loop_seconds = 0;
  std::vector<void *> blocks(count);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    gl_name_table *table = _vorn_CreateHashTable();
    const uint32_t first = _vorn_HashFindUnusedKeys(table, count);
    for (uint32_t i = 0; i < count; ++i)
      _vorn_HashInsert(table, first + i, &object);
    _vorn_HashDeleteAll(
        table, [](uint32_t, void *, void *) {}, nullptr);
    _vorn_DeleteHashTable(table);
    run_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    start = std::chrono::steady_clock::now();
    for (void *&b : blocks)
      b = std::malloc(sizeof(gl_name_table_entry));
    benchmark::DoNotOptimize(blocks.data());
    for (void *b : blocks)
      std::free(b);
    loop_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["x_malloc"] = loop_seconds > 0 ? run_seconds / loop_seconds : 0;
}
BENCHMARK(BM_HashInsertRun)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

// Name look-ups are on the path of every bind and draw that names an object;
// name generation must stay constant-time while names have not wrapped.
#include <benchmark/benchmark.h>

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

}  // namespace

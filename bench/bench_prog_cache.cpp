// Generated-program cache look-ups with 44-byte keys: the unchanged-state
// case answered by the last hit (one key comparison), and look-ups that
// walk the buckets. "x_memcpy" is the speed relative to copying the key.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_context.h"
#include "bench_memcpy_ratio.h"
#include "program/prog_cache.h"
#include "program/program.h"

namespace {

constexpr uint32_t KEY_WORDS = 11;  // the vertex generator's key

struct cache_bench {
  explicit cache_bench(uint32_t items) : ctx(bench_context()), cache(_vorn_create_program_cache()) {
    for (uint32_t i = 0; i < items; ++i) {
      std::vector<uint32_t> key(KEY_WORDS, 0x11110000u);
      key[2] = ~i;
      key[5] = i * 7;
      keys.push_back(key);
      _vorn_program_cache_store(ctx, cache, key.data(), KEY_WORDS * 4,
                                ctx->Driver.NewProgram(ctx, GL_VERTEX_PROGRAM_ARB, 0));
    }
  }
  ~cache_bench() { _vorn_destroy_program_cache(ctx, cache); }
  gl_context *ctx;
  prog_state_cache *cache;
  std::vector<std::vector<uint32_t>> keys;
};

void BM_ProgramCacheLastHit(benchmark::State &state) {
  cache_bench b(static_cast<uint32_t>(state.range(0)));
  const std::vector<uint32_t> key = b.keys.back();
  _vorn_program_cache_lookup(b.cache, key.data(), KEY_WORDS * 4);
  memcpy_ratio ratio(state, KEY_WORDS * 4);
  for (auto _ : state)
    benchmark::DoNotOptimize(_vorn_program_cache_lookup(b.cache, key.data(), KEY_WORDS * 4));
}
BENCHMARK(BM_ProgramCacheLastHit)->Arg(1)->Arg(500);

void BM_ProgramCacheBucketWalk(benchmark::State &state) {
  cache_bench b(static_cast<uint32_t>(state.range(0)));
  size_t i = 0;
  memcpy_ratio ratio(state, KEY_WORDS * 4);
  for (auto _ : state) {
    // Each look-up misses the last hit, so it hashes and walks a bucket.
    const std::vector<uint32_t> &key = b.keys[i++ % b.keys.size()];
    benchmark::DoNotOptimize(_vorn_program_cache_lookup(b.cache, key.data(), KEY_WORDS * 4));
  }
}
BENCHMARK(BM_ProgramCacheBucketWalk)->Arg(2)->Arg(500);

}  // namespace

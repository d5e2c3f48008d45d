// Per-texel and per-vertex helpers of the utility layer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "util/imports.h"

namespace {

// The inputs run from -700 to about 815 in steps of 0.37, so both signs and many exponents are
// converted, all within the finite half-float range.
void BM_HalfFromFloat(benchmark::State &state) {
  std::vector<float> values(4096);
  for (size_t i = 0; i < values.size(); i++)
    values[i] = static_cast<float>(i) * 0.37f - 700.0f;
  for (auto _ : state)
    for (float v : values)
      benchmark::DoNotOptimize(_vorn_half_from_float(v));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_HalfFromFloat);

void BM_FloatFromHalf(benchmark::State &state) {
  // A step of 16 visits 0x1000 encodings, the count reported below. The exponent patterns of
  // infinity and NaN, such as 0x7C00 and 0x7C10, are among them.
  for (auto _ : state)
    for (uint32_t h = 0; h < 0x10000; h += 16)
      benchmark::DoNotOptimize(_vorn_float_from_half(static_cast<uint16_t>(h)));
  state.SetItemsProcessed(state.iterations() * 0x1000);
}
BENCHMARK(BM_FloatFromHalf);

void BM_FastInvSqrt(benchmark::State &state) {
  // Starting at 1 and never decreasing keeps the argument positive.
  float x = 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(_vorn_fast_inv_sqrt(x));
    x += 0.5f;
  }
}
BENCHMARK(BM_FastInvSqrt);

void BM_SqrtLookup(benchmark::State &state) {
  // The table is filled before the timed loop, so its construction is not counted in the look-up
  // time.
  _vorn_init_sqrt_table();
  float x = 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(_vorn_sqrt_lookup(x));
    x += 0.5f;
  }
}
BENCHMARK(BM_SqrtLookup);

}  // namespace

// Software triangles filling half of a 1024 x 1024 RGBA8 buffer, flat and
// smooth: pixels per second, and "x_memset", the speed relative to memset
// of the same bytes measured in the same run (1.0: as fast as memset).
#include <benchmark/benchmark.h>

#include "bench_swrast_target.h"

namespace {

using namespace swrast_bench;

void fill_triangle(benchmark::State &state, GLenum shade_model) {
  Target &t = target();
  t.ctx->Light.ShadeModel = shade_model;
  _swrast_invalidate(t.ctx, ~0u);
  const sw_setup_vertex v0 = vertex(0, 0, 255, 0, 0), v1 = vertex(kSize, 0, 0, 255, 0), v2 = vertex(0, kSize, 0, 0, 255);
  const double pixels = double(kSize) * kSize / 2;
  const double memset_time = memset_seconds(size_t(pixels) * 4);
  const double start = thread_seconds();
  for (auto _ : state) {
    _swrast_draw_triangle(t.ctx, &v0, &v1, &v2);
    benchmark::ClobberMemory();
  }
  const double per_iteration = (thread_seconds() - start) / double(state.iterations() ? state.iterations() : 1);
  state.counters["pixels_per_second"] = benchmark::Counter(pixels / per_iteration);
  state.counters["x_memset"] = benchmark::Counter(memset_time / per_iteration);
}

void BM_FlatTriangle(benchmark::State &state) { fill_triangle(state, GL_FLAT); }
void BM_SmoothTriangle(benchmark::State &state) { fill_triangle(state, GL_SMOOTH); }

BENCHMARK(BM_FlatTriangle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmoothTriangle)->Unit(benchmark::kMicrosecond);

}  // namespace

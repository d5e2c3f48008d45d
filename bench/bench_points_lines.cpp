// Software pixel points and lines in a 1024 x 1024 RGBA8 buffer: 16384
// scattered single-pixel points (batched into one span) and 1024 lines
// across the buffer, in fragments per second and "x_memset", the speed
// relative to memset of the same number of pixel bytes measured in the
// same run (1.0: as fast as memset).
#include <benchmark/benchmark.h>

#include "bench_swrast_target.h"

namespace {

using namespace swrast_bench;

void report(benchmark::State &state, double fragments, double start) {
  const double memset_time = memset_seconds(size_t(fragments) * 4);
  const double per_iteration = (thread_seconds() - start) / double(state.iterations() ? state.iterations() : 1);
  state.counters["fragments_per_second"] = benchmark::Counter(fragments / per_iteration);
  state.counters["x_memset"] = benchmark::Counter(memset_time / per_iteration);
}

void BM_PixelPoints(benchmark::State &state) {
  Target &t = target();
  _swrast_invalidate(t.ctx, ~0u);
  std::vector<sw_setup_vertex> points;
  for (GLuint i = 0; i < SW_MAX_SPAN; i++)
    points.push_back(vertex(float((i * 37) % kSize) + 0.5f, float((i * 101) % kSize) + 0.5f, 255, 128, 0));
  const double start = thread_seconds();
  for (auto _ : state) {
    for (const sw_setup_vertex &v : points)
      _swrast_draw_point(t.ctx, &v);
    _swrast_flush_point_span(t.ctx);
    benchmark::ClobberMemory();
  }
  report(state, double(points.size()), start);
}

void BM_SmoothLines(benchmark::State &state) {
  Target &t = target();
  t.ctx->Light.ShadeModel = GL_SMOOTH;
  _swrast_invalidate(t.ctx, ~0u);
  std::vector<sw_setup_vertex> ends;
  for (int i = 0; i < kSize; i++) {
    ends.push_back(vertex(0.5f, float(i) + 0.5f, 255, 0, 0));
    ends.push_back(vertex(float(kSize) - 0.5f, float(kSize - 1 - i) + 0.5f, 0, 0, 255));
  }
  const double start = thread_seconds();
  for (auto _ : state) {
    for (size_t i = 0; i < ends.size(); i += 2)
      _swrast_draw_line(t.ctx, &ends[i], &ends[i + 1]);
    benchmark::ClobberMemory();
  }
  report(state, double(kSize) * (kSize - 1), start);
}

BENCHMARK(BM_PixelPoints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmoothLines)->Unit(benchmark::kMicrosecond);

}  // namespace

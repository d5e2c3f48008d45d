// Immediate-mode vertices per second through the exec vertex format into a
// draw hook that does nothing: the store fills, wraps and is drawn. Each
// benchmark also reports its speed over a plain loop that writes the same
// floats into an array, timed in the same run ("x_plain_loop": 1.0 is as
// fast as the loop).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_memcpy_ratio.h"
#include "bench_vbo_context.h"

namespace {

constexpr int VERTICES_PER_BEGIN = 3000;

// The median time of a loop storing `floats_per_vertex` floats per vertex,
// the values the benchmark passes, one vertex after the other.
template <typename Fill>
double plain_loop_seconds(int floats_per_vertex, Fill fill) {
  std::vector<float> store(size_t(VERTICES_PER_BEGIN) * size_t(floats_per_vertex));
  std::vector<double> times;
  for (int rep = 0; rep < 15; ++rep) {
    const double start = thread_seconds();
    float *v = store.data();
    for (int i = 0; i < VERTICES_PER_BEGIN; i++, v += floats_per_vertex)
      fill(v, static_cast<float>(i));
    benchmark::ClobberMemory();
    if (rep > 2)
      times.push_back(thread_seconds() - start);
  }
  benchmark::DoNotOptimize(store.data());
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

// Sets the counter when the benchmark function returns.
class plain_loop_ratio {
 public:
  plain_loop_ratio(benchmark::State &state, double loop_seconds)
      : state_(state), loop_(loop_seconds), start_(thread_seconds()) {}
  ~plain_loop_ratio() {
    const double per_iteration = (thread_seconds() - start_) / double(state_.iterations() ? state_.iterations() : 1);
    state_.counters["x_plain_loop"] = benchmark::Counter(loop_ / per_iteration);
  }
  plain_loop_ratio(const plain_loop_ratio &) = delete;
  plain_loop_ratio &operator=(const plain_loop_ratio &) = delete;

 private:
  benchmark::State &state_;
  double loop_;
  double start_;
};

void BM_PositionColour(benchmark::State &state) {
  immediate_context ic;
  const gl_vertex_format_table &v = ic.vf();
  plain_loop_ratio ratio(state, plain_loop_seconds(7, [](float *out, float f) {
                           const float vertex[7] = {f, 0.5f, 0.25f, 1.0f, f, f, 0.0f};
                           std::copy(vertex, vertex + 7, out);
                         }));
  for (auto _ : state) {
    v.Begin(GL_TRIANGLES);
    for (int i = 0; i < VERTICES_PER_BEGIN; i++) {
      const float f = static_cast<float>(i);
      v.Color4f(f, 0.5f, 0.25f, 1.0f);
      v.Vertex3f(f, f, 0.0f);
    }
    v.End();
  }
  state.SetItemsProcessed(state.iterations() * VERTICES_PER_BEGIN);
}
BENCHMARK(BM_PositionColour);

void BM_PositionNormalTwoTexCoords(benchmark::State &state) {
  immediate_context ic;
  const gl_vertex_format_table &v = ic.vf();
  plain_loop_ratio ratio(state, plain_loop_seconds(10, [](float *out, float f) {
                           const float vertex[10] = {0.0f, 0.0f, 1.0f, f, 0.5f, 0.5f, f, f, f, 0.0f};
                           std::copy(vertex, vertex + 10, out);
                         }));
  for (auto _ : state) {
    v.Begin(GL_TRIANGLES);
    for (int i = 0; i < VERTICES_PER_BEGIN; i++) {
      const float f = static_cast<float>(i);
      v.Normal3f(0.0f, 0.0f, 1.0f);
      v.MultiTexCoord2f(GL_TEXTURE0, f, 0.5f);
      v.MultiTexCoord2f(GL_TEXTURE1, 0.5f, f);
      v.Vertex3f(f, f, 0.0f);
    }
    v.End();
  }
  state.SetItemsProcessed(state.iterations() * VERTICES_PER_BEGIN);
}
BENCHMARK(BM_PositionNormalTwoTexCoords);

}  // namespace

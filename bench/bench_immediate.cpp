// Immediate-mode vertices per second through the exec vertex format into a
// draw hook that does nothing: the store fills, wraps and is drawn.
#include <benchmark/benchmark.h>

#include "bench_vbo_context.h"

namespace {

constexpr int VERTICES_PER_BEGIN = 3000;

void BM_PositionColour(benchmark::State &state) {
  immediate_context ic;
  const gl_vertex_format_table &v = ic.vf();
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

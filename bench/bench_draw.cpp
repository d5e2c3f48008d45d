// The fixed cost of a draw with unchanged state: validation, the draw
// inputs and the primitive list, into a draw hook that does nothing.
#include <benchmark/benchmark.h>

#include "bench_vbo_context.h"
#include "main/enable.h"
#include "main/varray.h"

namespace {

// The immediate-mode context with a vertex array enabled.
struct draw_context : immediate_context {
  float vertices[3 * 64] = {};

  draw_context() {
    _vorn_VertexPointer(3, GL_FLOAT, 0, vertices);
    _vorn_EnableClientState(GL_VERTEX_ARRAY);
  }
};

void BM_DrawArrays(benchmark::State &state) {
  draw_context dc;
  for (auto _ : state)
    vbo_exec_DrawArrays(GL_TRIANGLES, 0, 60);
  benchmark::DoNotOptimize(dc.ctx->ErrorValue);
}
BENCHMARK(BM_DrawArrays);

void BM_DrawElements(benchmark::State &state) {
  draw_context dc;
  const GLushort indices[60] = {};
  for (auto _ : state)
    vbo_exec_DrawElements(GL_TRIANGLES, 60, GL_UNSIGNED_SHORT, indices);
  benchmark::DoNotOptimize(dc.ctx->ErrorValue);
}
BENCHMARK(BM_DrawElements);

}  // namespace

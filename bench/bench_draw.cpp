// The fixed cost of a draw with unchanged state: validation, the draw
// inputs and the primitive list, into a draw hook that does nothing.
#include <benchmark/benchmark.h>

#include "main/context.h"
#include "main/dd.h"
#include "main/enable.h"
#include "main/framebuffer.h"
#include "main/mtypes.h"
#include "main/varray.h"
#include "vbo/vbo.h"

namespace {

void noop_hook(gl_context *, const gl_client_array_state *const *, const vbo_prim *, GLuint,
               const vbo_index_buffer *, GLboolean, GLuint, GLuint) {}

// A current context with a window framebuffer, a vertex array and the
// vertex-submission module; torn down when it goes out of scope.
struct draw_context {
  gl_driver_hooks hooks{};
  gl_context *ctx = nullptr;
  gl_framebuffer_record *window = nullptr;
  float vertices[3 * 64] = {};

  draw_context() {
    _vorn_init_driver_hooks(&hooks);
    gl_visual_config vis{};
    _vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0);
    ctx = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
    window = _vorn_create_framebuffer(&vis);
    window->Width = window->Height = 64;
    vbo_context_create(ctx);
    vbo_set_draw_hook(ctx, noop_hook);
    _vorn_set_current_context(ctx, window, window);
    _vorn_VertexPointer(3, GL_FLOAT, 0, vertices);
    _vorn_EnableClientState(GL_VERTEX_ARRAY);
  }
  ~draw_context() {
    vbo_context_destroy(ctx);
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    _vorn_delete_context(ctx);
    _vorn_reference_framebuffer(&window, nullptr);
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

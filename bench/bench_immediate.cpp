// Immediate-mode vertices per second through the exec vertex format into a
// draw hook that does nothing: the store fills, wraps and is drawn.
#include <benchmark/benchmark.h>

#include "main/context.h"
#include "main/dd.h"
#include "main/framebuffer.h"
#include "main/mtypes.h"
#include "vbo/vbo.h"

namespace {

void noop_hook(gl_context *, const gl_client_array_state *const *, const vbo_prim *, GLuint,
               const vbo_index_buffer *, GLboolean, GLuint, GLuint) {}

struct immediate_context {
  gl_driver_hooks hooks{};
  gl_context *ctx = nullptr;
  gl_framebuffer_record *window = nullptr;

  immediate_context() {
    _vorn_init_driver_hooks(&hooks);
    gl_visual_config vis{};
    _vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0);
    ctx = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
    window = _vorn_create_framebuffer(&vis);
    window->Width = window->Height = 64;
    vbo_context_create(ctx);
    vbo_set_draw_hook(ctx, noop_hook);
    _vorn_set_current_context(ctx, window, window);
  }
  ~immediate_context() {
    vbo_context_destroy(ctx);
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    _vorn_delete_context(ctx);
    _vorn_reference_framebuffer(&window, nullptr);
  }
  const gl_vertex_format_table &vf() const { return vbo_context(ctx)->exec.vtxfmt; }
};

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

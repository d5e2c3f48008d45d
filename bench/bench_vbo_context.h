// A current desktop context with the vertex-submission module and a window,
// drawing into a hook that does nothing, for the vertex benchmarks.
#ifndef VORN_BENCH_BENCH_VBO_CONTEXT_H
#define VORN_BENCH_BENCH_VBO_CONTEXT_H

#include "main/context.h"
#include "driver_defaults/driver_defaults.h"
#include "main/framebuffer.h"
#include "main/mtypes.h"
#include "vbo/vbo.h"

// With nothing drawn, the time measured is that of submitting vertices. The signature must match
// what vbo_set_draw_hook takes.
inline void noop_hook(gl_context *, const gl_client_array_state *const *, const vbo_prim *, GLuint,
                      const vbo_index_buffer *, GLboolean, GLuint, GLuint) {}

// Owns the context and one reference to the window. A copy would tear both down twice, so pass it
// by reference.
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
    // The vertex module goes first, while its context still exists; the context is then made
    // non-current before it is deleted.
    vbo_context_destroy(ctx);
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    _vorn_delete_context(ctx);
    _vorn_reference_framebuffer(&window, nullptr);
  }
  // The table lives inside the context's vertex module, so the reference must not outlive this
  // object.
  const gl_vertex_format_table &vf() const { return vbo_context(ctx)->exec.vtxfmt; }
};

#endif

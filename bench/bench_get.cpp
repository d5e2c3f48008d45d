// glGet lookups and redundant glEnable calls on a current context.
#include <benchmark/benchmark.h>

#include "driver_defaults/driver_defaults.h"
#include "main/context.h"
#include "main/enable.h"
#include "main/get.h"
#include "main/state_modules.h"

namespace {

// A current desktop context outside glBegin/glEnd for the whole run.
struct current_context {
  // The context is created with a pointer to these hooks, so they live beside it and are destroyed
  // only after the destructor body has deleted it.
  gl_driver_hooks hooks{};
  gl_context *ctx = nullptr;
  current_context() {
    _vorn_init_driver_hooks(&hooks);
    gl_visual_config vis{};
    _vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0);
    ctx = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
    // The entry points timed below take no context argument and work on the current one.
    _vorn_set_current_context(ctx, nullptr, nullptr);
    ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  }
  ~current_context() {
    // Unbinds first, so the context is no longer current when it is deleted.
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    _vorn_delete_context(ctx);
  }
};

// Every row of the table once per iteration, as integers.
void BM_GetIntegervEveryRow(benchmark::State &state) {
  current_context c;
  unsigned count = 0;
  const gl_get_descriptor *rows = _vorn_get_descriptors(&count);
  // Every row writes into this one array, so it must hold the values of the widest row.
  GLint values[80];
  for (auto _ : state) {
    for (unsigned r = 0; r < count; r++) {
      _vorn_GetIntegerv(rows[r].pname, values);
      benchmark::DoNotOptimize(values[0]);
    }
    // Clears any error a row recorded, so each iteration starts from the same state.
    c.ctx->ErrorValue = GL_NO_ERROR;
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_GetIntegervEveryRow);

void BM_GetFloatvViewport(benchmark::State &state) {
  current_context c;
  GLfloat values[4];
  for (auto _ : state) {
    _vorn_GetFloatv(GL_VIEWPORT, values);
    benchmark::DoNotOptimize(values[0]);
  }
}
BENCHMARK(BM_GetFloatvViewport);

void BM_RedundantEnable(benchmark::State &state) {
  current_context c;
  // Sets the state before timing, so every timed call finds it already enabled.
  _vorn_Enable(GL_DEPTH_TEST);
  for (auto _ : state)
    _vorn_Enable(GL_DEPTH_TEST);
}
BENCHMARK(BM_RedundantEnable);

}  // namespace

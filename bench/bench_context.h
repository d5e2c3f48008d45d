// The desktop context of the benchmarks that need one: default driver hooks,
// RGBA8 with depth and stencil, created once per process and never current.
#ifndef VORN_BENCH_BENCH_CONTEXT_H
#define VORN_BENCH_BENCH_CONTEXT_H

#include "driver_defaults/driver_defaults.h"
#include "main/context.h"
#include "main/state_modules.h"

inline gl_context *bench_context() {
  static gl_context *ctx = [] {
    gl_visual_config vis{};
    _vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0);
    static gl_driver_hooks hooks;
    _vorn_init_driver_hooks(&hooks);
    return _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
  }();
  return ctx;
}

#endif

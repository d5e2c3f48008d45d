// A current context drawing into a 1024 x 1024 software RGBA8 window, for
// the software rasterizer benchmarks, and the memset time they compare
// against.
#ifndef VORN_BENCH_BENCH_SWRAST_TARGET_H
#define VORN_BENCH_BENCH_SWRAST_TARGET_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver_defaults/driver_defaults.h"
#include "bench_memcpy_ratio.h"
#include "main/context.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "main/state_modules.h"
#include "swrast/swrast.h"

namespace swrast_bench {

constexpr int kSize = 1024;

// Plain pointers with no destructor: the context and framebuffer are never released and last until
// the process ends.
struct Target {
  gl_context *ctx = nullptr;
  gl_framebuffer_record *fb = nullptr;
};

// A current context drawing into a software RGBA8 window.
inline Target &target() {
  // A static local of an inline function is one object for the whole program, so all users of this
  // header draw through the same context and see each other's state changes.
  static Target t = [] {
    Target r;
    gl_visual_config vis{};
    _vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0);
    // Static so that the table outlives this lambda, since the context is given its address.
    static gl_driver_hooks hooks;
    _vorn_init_driver_hooks(&hooks);
    r.ctx = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
    r.ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    r.fb = _vorn_create_framebuffer(&vis);
    _vorn_add_color_renderbuffers(r.ctx, r.fb, 8, 8, true, true, false, false);
    // Sizing follows the attachment of the colour buffers and precedes making the framebuffer
    // current.
    _vorn_resize_framebuffer(r.ctx, r.fb, kSize, kSize);
    _vorn_set_current_context(r.ctx, r.fb, r.fb);
    _vorn_update_framebuffer(r.ctx);
    _vorn_compute_draw_bounds(r.ctx);
    _swrast_create_context(r.ctx);
    return r;
  }();
  return t;
}

// Median thread time of one memset. Of 13 runs the first two only warm the buffer, leaving 11
// times, and index 11 / 2 = 5 picks the sixth smallest, so a few slow runs do not shift the
// result.
inline double memset_seconds(size_t bytes) {
  std::vector<unsigned char> dst(bytes, 1);
  std::vector<double> times;
  for (int rep = 0; rep < 13; ++rep) {
    const double start = thread_seconds();
    std::memset(dst.data(), rep & 0xff, bytes);
    benchmark::ClobberMemory();
    if (rep > 1)
      times.push_back(thread_seconds() - start);
  }
  benchmark::DoNotOptimize(dst.data());
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

// Builds a vertex from window coordinates; pixel centres lie at .5, so callers add 0.5 to an
// integer position. Depth stays 0 from the value initialisation, the fourth position component is
// 1, and alpha is opaque.
inline sw_setup_vertex vertex(float x, float y, GLubyte r, GLubyte g, GLubyte b) {
  sw_setup_vertex v{};
  v.attrib[0][0] = x;
  v.attrib[0][1] = y;
  v.attrib[0][3] = 1.0f;
  v.color[0] = r, v.color[1] = g, v.color[2] = b, v.color[3] = 255;
  return v;
}

}  // namespace swrast_bench

#endif

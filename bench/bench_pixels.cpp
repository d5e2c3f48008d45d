// Software glReadPixels and glDrawPixels of a 1024 x 1024 RGBA8 window:
// the direct row paths and the converting / fragment paths, each with
// "x_memcpy", its speed relative to memcpy of the same client bytes
// measured in the same run (1.0: as fast as memcpy).
#include <benchmark/benchmark.h>

#include <vector>

#include "driver_defaults/driver_defaults.h"
#include "bench_memcpy_ratio.h"
#include "main/context.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "main/state_modules.h"
#include "swrast/swrast.h"

namespace {

constexpr int kSize = 1024;

// The context is built on the first call and shared by every benchmark here, so state that one of
// them changes is still set when the next one runs.
gl_context *target() {
  static gl_context *ctx = [] {
    gl_visual_config vis{};
    _vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0);
    // Static because its address is handed to the context, which outlives this lambda.
    static gl_driver_hooks hooks;
    _vorn_init_driver_hooks(&hooks);
    gl_context *c = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
    c->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    gl_framebuffer_record *fb = _vorn_create_framebuffer(&vis);
    _vorn_add_color_renderbuffers(c, fb, 8, 8, true, true, false, false);
    // The colour buffers are attached before the resize, and the framebuffer has its final size
    // before it is made current. The updates and the rasterizer's own context come last, when
    // there is a bound window to work from.
    _vorn_resize_framebuffer(c, fb, kSize, kSize);
    _vorn_set_current_context(c, fb, fb);
    _vorn_update_framebuffer(c);
    _vorn_compute_draw_bounds(c);
    _swrast_create_context(c);
    return c;
  }();
  return ctx;
}

gl_pixel_store_state packing() {
  gl_pixel_store_state p{};
  // An RGBA8 row is 1024 * 4 = 4096 bytes, already a multiple of 4, so this adds no padding and
  // the buffers of kSize * kSize * 4 bytes fit exactly.
  p.Alignment = 4;
  return p;
}

// The buffer assumes four bytes a pixel, which holds for both formats passed in; a wider format or
// type would need a larger one.
void read_pixels(benchmark::State &state, GLenum format) {
  gl_context *ctx = target();
  std::vector<GLubyte> out(size_t(kSize) * kSize * 4);
  const gl_pixel_store_state pack = packing();
  memcpy_ratio ratio(state, out.size());
  for (auto _ : state) {
    _swrast_read_pixels(ctx, 0, 0, kSize, kSize, format, GL_UNSIGNED_BYTE, &pack, out.data());
    benchmark::ClobberMemory();
  }
}

void draw_pixels(benchmark::State &state, GLbitfield transfer_ops) {
  gl_context *ctx = target();
  ctx->ImageTransferOps = transfer_ops;  // scale 1, bias 0: the fragment path, values unchanged
  // The transfer state was written directly into the context, so the rasterizer is told, with
  // every bit set, that anything it derived earlier may be stale.
  _swrast_invalidate(ctx, ~0u);
  std::vector<GLubyte> image(size_t(kSize) * kSize * 4, 0x5A);
  const gl_pixel_store_state unpack = packing();
  memcpy_ratio ratio(state, image.size());
  for (auto _ : state) {
    _swrast_draw_pixels(ctx, 0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, &unpack, image.data());
    benchmark::ClobberMemory();
  }
  // Put back because the context is shared with the other benchmarks.
  ctx->ImageTransferOps = 0;
}

void BM_ReadPixelsRGBA(benchmark::State &state) { read_pixels(state, GL_RGBA); }
void BM_ReadPixelsBGRA(benchmark::State &state) { read_pixels(state, GL_BGRA); }
void BM_DrawPixelsDirect(benchmark::State &state) { draw_pixels(state, 0); }
// Same image and same call as the direct run; the nonzero mask is the only difference, so the gap
// between the two rows is the cost of the fragment path.
void BM_DrawPixelsFragments(benchmark::State &state) { draw_pixels(state, 0x1); }

BENCHMARK(BM_ReadPixelsRGBA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPixelsBGRA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawPixelsDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawPixelsFragments)->Unit(benchmark::kMicrosecond);

}  // namespace

// Blending one span of 16384 byte fragments, each with its ratio to memcpy
// of the colour bytes, beside a plain saturating-add loop over the same
// arrays: the integer fast paths (transparency, modulate, add) should match
// the plain loop, the float path fall well behind them.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_context.h"
#include "bench_memcpy_ratio.h"
#include "swrast/swrast.h"

namespace {

constexpr GLuint kFragments = SW_MAX_SPAN;

void BM_Blend(benchmark::State &state, sw_blend_func fn) {
  gl_context *ctx = bench_context();
  gl_colorbuffer_state &c = ctx->Color;
  // The float path blends what transparency does, with separate (equal)
  // factors named apart only by the chooser.
  c.BlendEquationRGB = c.BlendEquationA = GL_FUNC_ADD;
  c.BlendSrcRGB = c.BlendSrcA = GL_SRC_ALPHA;
  c.BlendDstRGB = c.BlendDstA = GL_ONE_MINUS_SRC_ALPHA;
  std::vector<GLubyte> src(kFragments * 4), dst(kFragments * 4), live(kFragments, 1);
  for (size_t i = 0; i < src.size(); i++) {
    src[i] = GLubyte(i * 7);
    dst[i] = GLubyte(i * 13);
  }
  std::vector<GLubyte> work(src);
  const memcpy_ratio ratio(state, src.size());
  for (auto _ : state) {
    fn(ctx, kFragments, live.data(), work.data(), dst.data(), GL_UNSIGNED_BYTE);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(work.data());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

// The baseline of a plain loop: saturating byte adds of live fragments.
void plain_add(gl_context *, GLuint n, const GLubyte *__restrict live, void *src, const void *dst, GLenum) {
  GLubyte *__restrict s = static_cast<GLubyte *>(src);
  const GLubyte *__restrict d = static_cast<const GLubyte *>(dst);
  for (GLuint i = 0; i < n * 4; i++) {
    const GLuint sum = GLuint(s[i]) + d[i];
    s[i] = live[i / 4] ? GLubyte(sum > 255 ? 255 : sum) : s[i];
  }
}

BENCHMARK_CAPTURE(BM_Blend, plain_loop_add, plain_add)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Blend, transparency, _swrast_blend_src_alpha_ubyte)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Blend, modulate, _swrast_blend_modulate)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Blend, add, _swrast_blend_add)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Blend, general_float, blend_general)->Unit(benchmark::kMicrosecond);

}  // namespace

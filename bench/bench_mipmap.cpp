// Software mipmap generation of a 1024 x 1024 RGBA8 texture (every level
// down to 1 x 1, each allocated and filtered) beside memcpy of the 4/3 of
// the base's bytes the whole chain takes. "x_memcpy" is the generation's
// time over the copy's, both measured in this run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "main/context.h"
#include "main/formats.h"
#include "main/mipmap.h"
#include "main/state_modules.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "bench_context.h"

namespace {

constexpr GLint size = 1024;
constexpr size_t base_bytes = size_t(size) * size * 4;
constexpr size_t chain_bytes = base_bytes / 3 * 4;

using clock_type = std::chrono::steady_clock;

// Seconds of one memcpy of the chain's bytes, the best of several.
double memcpy_seconds() {
  static const double seconds = [] {
    std::vector<GLubyte> src(chain_bytes, 7), dst(chain_bytes);
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
      const auto t0 = clock_type::now();
      std::memcpy(dst.data(), src.data(), chain_bytes);
      benchmark::ClobberMemory();
      best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    return best;
  }();
  return seconds;
}

void BM_MemcpyChainBytes(benchmark::State &state) {
  std::vector<GLubyte> src(chain_bytes, 7), dst(chain_bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), chain_bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chain_bytes));
}

void BM_GenerateMipmapRGBA8(benchmark::State &state) {
  gl_context *ctx = bench_context();
  gl_texture_record *tex = ctx->Driver.NewTextureObject(ctx, 1, GL_TEXTURE_2D);
  gl_tex_image_record *base = _vorn_get_or_create_tex_image(ctx, tex, GL_TEXTURE_2D, 0);
  _vorn_init_tex_image_fields(ctx, GL_TEXTURE_2D, base, size, size, 1, 0, GL_RGBA8, VORN_FORMAT_RGBA8888);
  base->Data = _vorn_allocate_texture_memory(base_bytes);
  auto *texels = static_cast<GLubyte *>(base->Data);
  for (size_t i = 0; i < base_bytes; ++i)
    texels[i] = GLubyte(i * 7 + (i >> 12));

  const double copy = memcpy_seconds();
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    _vorn_generate_mipmap(ctx, GL_TEXTURE_2D, tex);
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
  }
  state.counters["x_memcpy"] = best / copy;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chain_bytes));
  ctx->Driver.DeleteTexture(ctx, tex);
}

}  // namespace

BENCHMARK(BM_MemcpyChainBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenerateMipmapRGBA8)->Unit(benchmark::kMicrosecond);

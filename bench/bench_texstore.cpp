// Texel store of a 1024 x 1024 image beside memcpy of the same client bytes:
// four-byte pixels into ARGB8888 (straight copy, direct conversion, 8-bit
// swizzle), RGBA/ubyte into RGB565 (direct conversion, eight pixels a step)
// and RGBA/float into RGBA_FLOAT32 (straight copy).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "main/context.h"
#include "main/image.h"
#include "main/state_modules.h"
#include "main/texstore.h"
#include "bench_context.h"
#include "bench_memcpy_ratio.h"

namespace {

constexpr GLint width = 1024, height = 1024;

// Widening the width first makes the whole product size_t. RGBA/ubyte gives 1024 * 1024 * 4 =
// 4194304 bytes, RGBA/float four times that.
size_t client_bytes(GLenum format, GLenum type) {
  return size_t(width) * height * size_t(_vorn_pixel_size_in_bytes(format, type));
}

// As 7 is odd, the bytes run through all 256 values before the sequence repeats.
std::vector<GLubyte> pattern(size_t bytes) {
  std::vector<GLubyte> v(bytes);
  for (size_t i = 0; i < bytes; ++i)
    v[i] = GLubyte(i * 7);
  return v;
}

void BM_Memcpy(benchmark::State &state, GLenum format, GLenum type) {
  const size_t bytes = client_bytes(format, type);
  std::vector<GLubyte> src = pattern(bytes), dst(bytes);
  // Declared after the buffers and just before the loop, so filling them comes first and the
  // object lives until the function returns.
  const memcpy_ratio ratio(state, bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    // Makes the compiler treat the copied bytes as read, so it cannot drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Store(benchmark::State &state, GLenum format, GLenum type, gl_texel_format texel) {
  gl_context *ctx = bench_context();
  const size_t bytes = client_bytes(format, type);
  std::vector<GLubyte> src(bytes);
  // Float clients get real values from 0 to 1, since the byte pattern would form arbitrary floats,
  // NaNs among them. Element 255 holds 1.0 and element 256 starts again at 0.
  if (type == GL_FLOAT) {
    for (size_t i = 0; i < bytes / 4; ++i) {
      const float f = float(i % 256) / 255.0f;
      std::memcpy(&src[4 * i], &f, 4);
    }
  } else {
    src = pattern(bytes);
  }
  // The stride follows the destination format, not the client's: an RGB565 row takes 2048 bytes
  // where the RGBA/ubyte source row takes 4096.
  const GLint row_stride = _vorn_format_bytes_per_row(texel, width);
  std::vector<GLubyte> dst(size_t(row_stride) * height);
  const GLuint slice = 0;
  gl_pixel_store_state unpack{};
  // Alignment 1 means no padding between client rows, which matches the tightly packed size from
  // client_bytes.
  unpack.Alignment = 1;
  const memcpy_ratio ratio(state, bytes);
  for (auto _ : state) {
    const bool ok = _vorn_texstore_by_format(ctx, 2, _vorn_format_base_gl_format(texel), texel, dst.data(), 0, 0, 0,
                                             row_stride, &slice, width, height, 1, format, type, src.data(), &unpack);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  // Counts client bytes even where the stored texels are smaller, so the rate stands beside
  // BM_Memcpy of the same source.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Memcpy, rgba_ubyte, GL_RGBA, GL_UNSIGNED_BYTE)->Unit(benchmark::kMicrosecond);
// The same four bytes per pixel reach ARGB8888 by each of its fast paths.
BENCHMARK_CAPTURE(BM_Store, bgra_ubyte_to_argb8888_copy, GL_BGRA, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Store, rgba_ubyte_to_argb8888_direct, GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888)
    ->Unit(benchmark::kMicrosecond);
// On a little-endian host this type lays out RGBA in the same byte order as GL_UNSIGNED_BYTE, so
// only the type passed in differs from the direct case.
BENCHMARK_CAPTURE(BM_Store, rgba_8888_rev_to_argb8888_swizzle, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV,
                  VORN_FORMAT_ARGB8888)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Store, rgba_ubyte_to_rgb565_direct, GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB565)
    ->Unit(benchmark::kMicrosecond);
// Float pixels take 16 bytes instead of 4, so this store needs a memcpy baseline of its own size.
BENCHMARK_CAPTURE(BM_Memcpy, rgba_float, GL_RGBA, GL_FLOAT)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Store, rgba_float_to_rgba_float32_copy, GL_RGBA, GL_FLOAT, VORN_FORMAT_RGBA_FLOAT32)
    ->Unit(benchmark::kMicrosecond);

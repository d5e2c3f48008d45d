// Unpacking and packing of a 1024 x 1024 image, row by row, beside memcpy of
// the same client bytes: the straight-copy path should sit close to memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "main/context.h"
#include "main/pack.h"
#include "main/state_modules.h"
#include "bench_context.h"
#include "bench_memcpy_ratio.h"

namespace {

constexpr GLuint width = 1024, height = 1024;

// Size of the image with no padding between rows: GL_RGBA with GL_FLOAT takes 16 bytes a pixel, so
// 16,777,216 bytes in all.
size_t client_bytes(GLenum format, GLenum type) {
  return static_cast<size_t>(width) * height * _vorn_pixel_size_in_bytes(format, type);
}

std::vector<GLubyte> pattern(size_t bytes, GLenum type) {
  std::vector<GLubyte> v(bytes);
  // Float images get real values from 0 to 1, repeating every 256 floats (element 255 is 1.0,
  // element 256 is 0 again). Raw pattern bytes read as floats would include huge and denormal
  // values. They are copied in with memcpy because the storage is a byte vector.
  if (type == GL_FLOAT) {
    for (size_t i = 0; i < bytes / 4; ++i) {
      const float f = static_cast<float>(i % 256) / 255.0f;
      std::memcpy(&v[4 * i], &f, 4);
    }
  } else {
    // Since 7 is odd, the truncated product passes through all 256 byte values before it repeats.
    for (size_t i = 0; i < bytes; ++i)
      v[i] = static_cast<GLubyte>(i * 7);
  }
  return v;
}

void BM_Memcpy(benchmark::State &state, GLenum format, GLenum type) {
  const size_t bytes = client_bytes(format, type);
  // The byte pattern serves even for GL_FLOAT, as a plain copy never interprets what it moves.
  std::vector<GLubyte> src = pattern(bytes, GL_UNSIGNED_BYTE), dst(bytes);
  // Declared after the buffers so that it is destroyed before them: its destructor takes the end
  // time, and freeing the vectors stays outside the measurement.
  const memcpy_ratio ratio(state, bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Client image to 8-bit RGBA, as a texture upload does.
void BM_UnpackChan(benchmark::State &state, GLenum format, GLenum type) {
  gl_context *ctx = bench_context();
  const size_t bytes = client_bytes(format, type);
  // Exact only because client_bytes counts no padding; the Alignment of 1 below describes the same
  // layout to the unpacker.
  const size_t row = bytes / height;
  // The destination has four bytes a pixel whatever the source, so GL_RGB grows from 3 to 4 bytes
  // and GL_RGBA floats shrink from 16 to 4. The ratio and the byte rate both count the source
  // side.
  std::vector<GLubyte> src = pattern(bytes, type), dst(static_cast<size_t>(width) * height * 4);
  gl_pixel_store_state unpack{};
  unpack.Alignment = 1;
  const memcpy_ratio ratio(state, bytes);
  for (auto _ : state) {
    for (GLuint y = 0; y < height; ++y)
      _vorn_unpack_color_span_chan(ctx, width, GL_RGBA, &dst[static_cast<size_t>(y) * width * 4], format, type,
                                   &src[y * row], &unpack, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Client image to float RGBA.
void BM_UnpackFloat(benchmark::State &state, GLenum format, GLenum type) {
  gl_context *ctx = bench_context();
  const size_t bytes = client_bytes(format, type);
  const size_t row = bytes / height;
  std::vector<GLubyte> src = pattern(bytes, type);
  // One row of floats, overwritten for each y. Only the source walks through the whole image, so
  // the cost of writing a full-size float image is not part of the result.
  std::vector<GLfloat> dst(static_cast<size_t>(width) * 4);
  gl_pixel_store_state unpack{};
  unpack.Alignment = 1;
  const memcpy_ratio ratio(state, bytes);
  for (auto _ : state) {
    for (GLuint y = 0; y < height; ++y)
      _vorn_unpack_color_span_float(ctx, width, GL_RGBA, dst.data(), format, type, &src[y * row], &unpack, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Float RGBA rows to the client image, as glReadPixels does.
void BM_Pack(benchmark::State &state, GLenum format, GLenum type) {
  gl_context *ctx = bench_context();
  const size_t bytes = client_bytes(format, type);
  const size_t row = bytes / height;
  std::vector<GLubyte> dst(bytes);
  // The mirror of BM_UnpackFloat: the same row of 1024 float pixels is packed for every y, while
  // the destination advances through the full client image.
  std::vector<GLfloat> rgba(static_cast<size_t>(width) * 4);
  for (size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = static_cast<float>(i % 256) / 255.0f;
  gl_pixel_store_state pack{};
  pack.Alignment = 1;
  // The baseline copies as many bytes as the packer writes, not the float bytes it reads.
  const memcpy_ratio ratio(state, bytes);
  for (auto _ : state) {
    for (GLuint y = 0; y < height; ++y)
      _vorn_pack_rgba_span_float(ctx, width, reinterpret_cast<GLfloat(*)[4]>(rgba.data()), format, type, &dst[y * row],
                                 &pack, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Registers the four benchmarks for one format and type. Operands of ## are not macro-expanded, so
// the case names keep the spelling, as in GL_RGB_GL_UNSIGNED_BYTE, instead of numbers. The last
// line has no semicolon because the use supplies it.
#define PACK_BENCHMARKS(format, type)                                                              \
  BENCHMARK_CAPTURE(BM_Memcpy, format##_##type, format, type)->Unit(benchmark::kMicrosecond);      \
  BENCHMARK_CAPTURE(BM_UnpackChan, format##_##type, format, type)->Unit(benchmark::kMicrosecond);  \
  BENCHMARK_CAPTURE(BM_UnpackFloat, format##_##type, format, type)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(BM_Pack, format##_##type, format, type)->Unit(benchmark::kMicrosecond)

PACK_BENCHMARKS(GL_RGBA, GL_UNSIGNED_BYTE);
PACK_BENCHMARKS(GL_BGRA, GL_UNSIGNED_BYTE);
// Three bytes a pixel, so a row is 3072 bytes and the unpackers have to fill in an alpha the
// client data lacks.
PACK_BENCHMARKS(GL_RGB, GL_UNSIGNED_BYTE);
PACK_BENCHMARKS(GL_RGBA, GL_FLOAT);

}  // namespace

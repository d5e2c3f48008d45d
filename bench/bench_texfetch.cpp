// Software texturing fetches one texel per sample: per-format fetch cost,
// the 8-bit path through the float fetch, and the sRGB decode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "main/texfetch.h"
#include "main/teximage.h"

namespace {

// A 64 x 64 image of the format with varied texel bytes, fetched in 2D.
void BM_Fetch2D(benchmark::State &state) {
  const auto format = static_cast<gl_texel_format>(state.range(0));
  // The buffer below holds 64 * 64 blocks of this size, which gives exactly one texel per block
  // for formats whose block is a single texel.
  const uint32_t size = _vorn_format_bytes_per_block(format);
  std::vector<uint8_t> data(64 * 64 * size);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(i * 37 + 11);
  gl_tex_image_record image{};
  image.TexelFormat = format;
  // RowStride counts texels, not bytes: it stays 64 whatever size the format's texel has.
  image.Width = image.RowStride = 64;
  image.Height = image.Depth = 1;
  image.Data = data.data();
  // The format must be set before this call, and the loop below relies on the fetch pointer it
  // leaves in the record. The 2 asks for the two-dimensional fetchers.
  _vorn_install_texel_fetchers(&image, 2);
  float texel[4];
  for (auto _ : state) {
    for (int j = 0; j < 64; ++j)
      for (int i = 0; i < 64; ++i) {
        image.TexelFetchFloat(&image, i, j, 0, texel);
        benchmark::DoNotOptimize(texel);
      }
  }
  // One item is one texel, so the reported rate compares directly between formats of different
  // sizes.
  state.SetItemsProcessed(state.iterations() * 64 * 64);
  state.SetLabel(_vorn_format_name(format));
}
BENCHMARK(BM_Fetch2D)
    ->Arg(VORN_FORMAT_ARGB8888)
    ->Arg(VORN_FORMAT_RGB565)
    ->Arg(VORN_FORMAT_RGB565_REV)
    ->Arg(VORN_FORMAT_SRGBA8)
    ->Arg(VORN_FORMAT_YCBCR)
    ->Arg(VORN_FORMAT_RGBA_FLOAT16)
    ->Arg(VORN_FORMAT_Z24_S8);

void BM_FetchChanArgb8888(benchmark::State &state) {
  std::vector<uint32_t> data(64 * 64, 0x80FF4000u);
  gl_tex_image_record image{};
  image.TexelFormat = VORN_FORMAT_ARGB8888;
  image.Width = image.RowStride = 64;
  image.Data = data.data();
  _vorn_install_texel_fetchers(&image, 2);
  GLubyte texel[4];
  for (auto _ : state) {
    for (int i = 0; i < 64 * 64; ++i) {
      // The low six bits are the column and the rest the row: i = 130 fetches column 2 of row 2,
      // so the walk is row by row.
      image.TexelFetchChan(&image, i & 63, i >> 6, 0, texel);
      benchmark::DoNotOptimize(texel);
    }
  }
  state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_FetchChanArgb8888);

void BM_SrgbDecode(benchmark::State &state) {
  // The counter is wider than GLubyte because a byte would wrap from 255 to 0 and the loop would
  // not end.
  for (auto _ : state)
    for (unsigned b = 0; b < 256; ++b)
      benchmark::DoNotOptimize(_vorn_srgb_byte_to_linear(GLubyte(b)));
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_SrgbDecode);

}  // namespace

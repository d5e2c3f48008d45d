// Point transforms of the software pipeline per matrix kind and input size,
// beside a plain loop doing the full 4x4 product over the same points. The
// "vs_plain_4x4" counter is the kind's vertex rate over the plain loop's,
// both measured in this run: the structured kinds should beat 1, the
// general kind should not fall below it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "main/matrix_math.h"
#include "vector_math/m_xform.h"

namespace {

constexpr uint32_t kVertices = 1024;

const float *matrix_of(gl_matrix_kind kind) {
  static float m[MATRIX_KIND_COUNT][16];
  float *k = m[kind];
  std::memcpy(k, _vorn_identity_floats, sizeof m[kind]);
  switch (kind) {
  case MATRIX_GENERAL:
    for (int i = 0; i < 16; i++)
      k[i] = static_cast<float>((i * 7) % 5) - 1.5F;
    break;
  case MATRIX_IDENTITY: break;
  case MATRIX_3D_NO_ROT: k[0] = 2, k[5] = 3, k[10] = 4, k[12] = 1, k[13] = 2, k[14] = 3; break;
  case MATRIX_PERSPECTIVE: k[0] = 1.5F, k[5] = 2, k[8] = 0.1F, k[10] = -1.2F, k[11] = -1, k[14] = -2, k[15] = 0; break;
  case MATRIX_2D: k[0] = 0.8F, k[1] = 0.6F, k[4] = -0.6F, k[5] = 0.8F, k[12] = 4, k[13] = 5; break;
  case MATRIX_2D_NO_ROT: k[0] = 2, k[5] = 3, k[12] = 1, k[13] = 2; break;
  case MATRIX_3D:
    k[0] = 2, k[1] = 0.5F, k[2] = 0.25F, k[4] = 0.3F, k[5] = 3, k[6] = 0.1F;
    k[8] = 0.2F, k[9] = 0.4F, k[10] = 4, k[12] = 1, k[13] = 2, k[14] = 3;
    break;
  }
  return k;
}

struct points {
  std::vector<float> in = std::vector<float>(kVertices * 4);
  std::vector<float> out = std::vector<float>(kVertices * 4);
  points() {
    for (uint32_t i = 0; i < kVertices * 4; i++)
      in[i] = static_cast<float>(i % 97) * 0.25F - 12.0F;
  }
};

// The baseline: every output component a four-term dot product.
void plain_general(float *out, const float *m, const float *in, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    const float x = in[4 * i], y = in[4 * i + 1], z = in[4 * i + 2], w = in[4 * i + 3];
    for (unsigned r = 0; r < 4; r++)
      out[4 * i + r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r] * w;
  }
}

// Vertices per second of the plain loop, measured right beside each
// benchmark so that both see the same machine load.
double plain_rate() {
  points p;
  const float *m = matrix_of(MATRIX_GENERAL);
  constexpr int repeats = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; r++) {
    plain_general(p.out.data(), m, p.in.data(), kVertices);
    benchmark::DoNotOptimize(p.out.data());
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return repeats * static_cast<double>(kVertices) / elapsed.count();
}

void BM_PlainGeneral4x4(benchmark::State &state) {
  points p;
  const float *m = matrix_of(MATRIX_GENERAL);
  for (auto _ : state) {
    plain_general(p.out.data(), m, p.in.data(), kVertices);
    benchmark::DoNotOptimize(p.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}

void BM_PointTransform(benchmark::State &state) {
  const auto kind = static_cast<gl_matrix_kind>(state.range(0));
  const auto size = static_cast<uint32_t>(state.range(1));
  _tnl_init_transform_tables();
  points p;
  vector4f_block from{}, to{};
  _tnl_vec4_init(&from, 0, reinterpret_cast<float(*)[4]>(p.in.data()));
  from.size = size;
  from.count = kVertices;
  _tnl_vec4_init(&to, 0, reinterpret_cast<float(*)[4]>(p.out.data()));
  const tnl_xform_func fn = _tnl_point_transform_table[size][kind];
  const float *m = matrix_of(kind);
  const double baseline = plain_rate();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    fn(&to, m, &from);
    benchmark::DoNotOptimize(p.out.data());
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double rate = static_cast<double>(state.iterations()) * kVertices / elapsed.count();
  const double baseline_after = plain_rate();
  state.SetItemsProcessed(state.iterations() * kVertices);
  state.counters["vs_plain_4x4"] = rate / ((baseline + baseline_after) / 2);
  state.SetLabel(_vorn_matrix_kind_name(kind));
}

void AllKindsAndSizes(benchmark::internal::Benchmark *b) {
  for (int k = 0; k < static_cast<int>(MATRIX_KIND_COUNT); k++)
    for (int n : {3, 4})
      b->Args({k, n});
}

}  // namespace

BENCHMARK(BM_PlainGeneral4x4);
BENCHMARK(BM_PointTransform)->Apply(AllKindsAndSizes);

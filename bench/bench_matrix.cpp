// Products and inverses per matrix kind: the affine and structured kinds
// should run visibly faster than MATRIX_GENERAL.
#include <benchmark/benchmark.h>

#include <cstring>

#include "main/matrix_math.h"

namespace {

// A representative, invertible matrix of each kind, classified and with an
// inverse.
void build(gl_matrix_record *rec, gl_matrix_kind kind) {
  // The record is initialised and given room for an inverse before any floats are loaded. Each
  // build therefore needs a matching _vorn_matrix_release, which the benchmarks call after their
  // loops.
  _vorn_matrix_init(rec);
  _vorn_matrix_alloc_inverse(rec);
  float m[16];
  memcpy(m, _vorn_identity_floats, sizeof m);
  switch (kind) {
  case MATRIX_GENERAL:
    for (int i = 0; i < 16; i++)
      m[i] = static_cast<float>((i * 7) % 5) - 1.5F;
    // The diagonal indices are multiples of 5, so the loop leaves -1.5 there and this makes each
    // 4.5. The other entries lie between -0.5 and 2.5, and in no column do their magnitudes sum to
    // more than 4.5, which keeps the matrix invertible.
    m[0] += 6, m[5] += 6, m[10] += 6, m[15] += 6;
    break;
  case MATRIX_IDENTITY: break;
  case MATRIX_3D_NO_ROT: m[0] = 2, m[5] = 3, m[10] = 4, m[12] = 1, m[13] = 2, m[14] = 3; break;
  case MATRIX_PERSPECTIVE: m[0] = 1.5F, m[5] = 2, m[8] = 0.1F, m[10] = -1.2F, m[11] = -1, m[14] = -2, m[15] = 0; break;
  // A rotation with cosine 0.8 and sine 0.6 (0.64 + 0.36 = 1) plus a translation in x and y; the z
  // row and column stay those of the identity.
  case MATRIX_2D: m[0] = 0.8F, m[1] = 0.6F, m[4] = -0.6F, m[5] = 0.8F, m[12] = 4, m[13] = 5; break;
  case MATRIX_2D_NO_ROT: m[0] = 2, m[5] = 3, m[12] = 1, m[13] = 2; break;
  case MATRIX_3D:
    // All nine entries of the upper 3 x 3 are filled, while elements 3, 7, 11 and 15 keep the
    // identity's 0, 0, 0, 1, so the matrix stays affine.
    m[0] = 2, m[1] = 0.5F, m[2] = 0.25F, m[4] = 0.3F, m[5] = 3, m[6] = 0.1F;
    m[8] = 0.2F, m[9] = 0.4F, m[10] = 4, m[12] = 1, m[13] = 2, m[14] = 3;
    break;
  }
  // The requested kind is not passed on: it only chose the numbers above, so changing them can
  // change what a row measures.
  _vorn_matrix_load_floats(rec, m);
  _vorn_matrix_update_derived(rec);
}

void BM_Multiply(benchmark::State &state) {
  const auto kind = static_cast<gl_matrix_kind>(state.range(0));
  gl_matrix_record a, b, dst;
  build(&a, kind);
  build(&b, kind);
  _vorn_matrix_init(&dst);
  for (auto _ : state) {
    _vorn_matrix_multiply(&dst, &a, &b);
    benchmark::DoNotOptimize(dst.m);
    benchmark::ClobberMemory();
  }
  state.SetLabel(_vorn_matrix_kind_name(kind));
  _vorn_matrix_release(&a);
  _vorn_matrix_release(&b);
  _vorn_matrix_release(&dst);
}

void BM_Invert(benchmark::State &state) {
  const auto kind = static_cast<gl_matrix_kind>(state.range(0));
  gl_matrix_record a;
  build(&a, kind);
  for (auto _ : state) {
    benchmark::DoNotOptimize(_vorn_matrix_invert(&a));
    benchmark::ClobberMemory();
  }
  state.SetLabel(_vorn_matrix_kind_name(kind));
  _vorn_matrix_release(&a);
}

// Each argument is cast back to a kind by the benchmarks, so the kinds must be numbered from 0
// without gaps. A new kind also needs a case in build, which would otherwise leave it the
// identity.
void AllKinds(benchmark::internal::Benchmark *b) {
  for (uint32_t k = 0; k < MATRIX_KIND_COUNT; k++)
    b->Arg(k);
}

}  // namespace

BENCHMARK(BM_Multiply)->Apply(AllKinds);
BENCHMARK(BM_Invert)->Apply(AllKinds);

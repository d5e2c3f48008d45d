// Matrices of a chosen kind with random free elements, and 16-byte
// element storage for transform results.
#ifndef VORN_TESTS_VECTOR_MATH_XFORM_FIXTURE_H
#define VORN_TESTS_VECTOR_MATH_XFORM_FIXTURE_H

#include <random>
#include <vector>

#include "main/matrix_math.h"

// The elements each kind leaves free (the others are those of the identity,
// or -1 at 11 for perspective).
inline std::vector<unsigned> free_elements(gl_matrix_kind kind) {
  // Indices count down the columns, so 12, 13 and 14 are the translation and 0, 5 and 10 the
  // diagonal.
  switch (kind) {
  case MATRIX_GENERAL: return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  case MATRIX_IDENTITY: return {};
  case MATRIX_3D_NO_ROT: return {0, 5, 10, 12, 13, 14};
  case MATRIX_PERSPECTIVE: return {0, 5, 8, 9, 10, 14};
  case MATRIX_2D: return {0, 1, 4, 5, 12, 13};
  case MATRIX_2D_NO_ROT: return {0, 5, 12, 13};
  case MATRIX_3D: return {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
  }
  return {};
}

struct matrix_holder {
  // Owned by the holder and freed in its destructor, which is why copying is deleted.
  gl_matrix_record *rec;
  matrix_holder(gl_matrix_kind kind, std::mt19937 &rng) : rec(_vorn_matrix_new_record()) {
    _vorn_matrix_alloc_inverse(rec);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (kind == MATRIX_PERSPECTIVE) {
      m[11] = -1.0f;
      m[15] = 0.0f;
    }
    // Magnitudes stay between 0.5 and 3, so no free element lands on zero and makes the matrix
    // look like a simpler kind.
    std::uniform_real_distribution<float> value(0.5f, 3.0f);
    std::bernoulli_distribution negative(0.5);
    for (unsigned e : free_elements(kind))
      m[e] = negative(rng) ? -value(rng) : value(rng);
    _vorn_matrix_load_floats(rec, m);
    _vorn_matrix_update_derived(rec);
  }
  ~matrix_holder() { _vorn_matrix_free_record(rec); }
  matrix_holder(const matrix_holder &) = delete;
  matrix_holder &operator=(const matrix_holder &) = delete;
};

struct vec4_storage {
  // The -99 fill marks components that a transform did not write.
  std::vector<float> floats;
  explicit vec4_storage(size_t count) : floats(count * 4, -99.0f) {}
  // Views the flat floats as rows of four. The pointer stays valid only while this object lives.
  float (*data())[4] { return reinterpret_cast<float(*)[4]>(floats.data()); }
  float *operator[](size_t i) { return floats.data() + 4 * i; }
};

#endif

// Matrix module: every product shortcut and inverse routine against a plain
// double-precision 4x4 computation, classification, builders and the
// record's bookkeeping.
#include "main/matrix_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

using Mat = std::array<float, 16>;
using MatD = std::array<double, 16>;

MatD to_double(const float *m) {
  MatD d;
  for (int i = 0; i < 16; i++)
    d[i] = m[i];
  return d;
}

// Computes a times b with element (row r, column c) at index 4 * c + r, the layout used
// throughout. The result starts zeroed because the innermost loop accumulates into it.
MatD mul_ref(const MatD &a, const MatD &b) {
  MatD d{};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      for (int k = 0; k < 4; k++)
        d[4 * c + r] += a[4 * k + r] * b[4 * c + k];
  return d;
}

// Gauss-Jordan with full row pivoting in double precision; false when singular.
bool invert_ref(const MatD &m, MatD *out) {
  // Left half the matrix, right half the identity. Row operations that turn the left half into the
  // identity turn the right half into the inverse.
  double a[4][8];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      // The work array is indexed row first, the input column first, hence the swapped indices
      // here and again when the result is copied out.
      a[r][c] = m[4 * c + r];
      a[r][4 + c] = r == c ? 1.0 : 0.0;
    }
  for (int col = 0; col < 4; col++) {
    // The largest remaining entry of the column becomes the pivot, which avoids dividing by a zero
    // on the diagonal and keeps rounding errors small.
    int piv = col;
    for (int r = col + 1; r < 4; r++)
      if (std::fabs(a[r][col]) > std::fabs(a[piv][col]))
        piv = r;
    if (std::fabs(a[piv][col]) < 1e-12)
      return false;
    for (int j = 0; j < 8; j++)
      std::swap(a[col][j], a[piv][j]);
    // Saved before the loop, which overwrites a[col][col] with 1 on its way through the row.
    const double p = a[col][col];
    for (int j = 0; j < 8; j++)
      a[col][j] /= p;
    for (int r = 0; r < 4; r++) {
      if (r == col)
        continue;
      // Saved for the same reason: the loop clears a[r][col] itself before it reaches the columns
      // to the right.
      const double f = a[r][col];
      for (int j = 0; j < 8; j++)
        a[r][j] -= f * a[col][j];
    }
  }
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      (*out)[4 * c + r] = a[r][4 + c];
  return true;
}

::testing::AssertionResult near_matrix(const float *got, const MatD &want, double tol) {
  // The tolerance is absolute near zero and relative for large values: with tol 1e-5, a wanted 0
  // allows 1e-5 and a wanted 99 allows 1e-3. A tol of 0 asks for equality.
  for (int i = 0; i < 16; i++) {
    const double err = std::fabs(got[i] - want[i]);
    // Written as a negated <= so that a NaN, for which each comparison is false, fails instead of
    // passing.
    if (!(err <= tol * (1.0 + std::fabs(want[i]))))
      return ::testing::AssertionFailure() << "element " << i << ": got " << got[i] << ", want " << want[i];
  }
  return ::testing::AssertionSuccess();
}

// A record with an inverse, released at scope end.
struct Record {
  gl_matrix_record rec;
  // Without the inverse, rec.inv stays null, and the tests use such records for the paths that
  // must cope with that.
  explicit Record(bool with_inverse = true) {
    _vorn_matrix_init(&rec);
    if (with_inverse)
      _vorn_matrix_alloc_inverse(&rec);
  }
  ~Record() { _vorn_matrix_release(&rec); }
  // The record owns storage that the destructor releases, so a copied wrapper would release the
  // same storage twice.
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  gl_matrix_record *operator->() { return &rec; }
  gl_matrix_record *get() { return &rec; }
};

// Masks out the dirty bits, so property bits can be compared before and after the derived state is
// updated.
uint32_t props(const gl_matrix_record *r) { return r->flags & MATRIX_PROPERTY_BITS; }

class MatrixGen {
 public:
  // The seed is a fixed number in each test, so a failing iteration comes back on the next run of
  // the same build.
  explicit MatrixGen(uint32_t seed) : rng_(seed) {}
  float val(float lo = -2.0F, float hi = 2.0F) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  float nonzero() {  // magnitude in [0.5, 3]
    // Keeps scale factors at least 0.5 away from zero, so a diagonal made of them can be inverted.
    // A second draw picks the sign.
    const float v = val(0.5F, 3.0F);
    return val() < 0 ? -v : v;
  }
  // Random matrix of the structure of the given kind; well conditioned.
  Mat of_kind(gl_matrix_kind kind) {
    Mat m{};
    // Elements a case leaves alone keep their identity values, which is what makes the matrix fall
    // into that kind.
    std::memcpy(m.data(), _vorn_identity_floats, sizeof m);
    switch (kind) {
    case MATRIX_IDENTITY: break;
    case MATRIX_2D_NO_ROT:
      m[0] = nonzero();
      m[5] = nonzero();
      m[12] = val();
      m[13] = val();
      break;
    case MATRIX_3D_NO_ROT:
      m[0] = nonzero();
      m[5] = nonzero();
      m[10] = nonzero();
      m[12] = val();
      m[13] = val();
      // Not plain val(): a z translation of 0 together with a z scale of 1 would fit the simpler
      // 2D kind.
      m[14] = nonzero();
      break;
    case MATRIX_2D:
      for (int i : {0, 1, 4, 5})
        m[i] = val();
      // Moves the diagonal to 1..5 against off-diagonal values in -2..2, which makes a nearly
      // singular matrix unlikely.
      m[0] += 3.0F;
      m[5] += 3.0F;
      m[12] = val();
      m[13] = val();
      break;
    case MATRIX_3D:
      for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14})
        m[i] = val();
      m[0] += 4.0F;
      m[5] += 4.0F;
      m[10] += 4.0F;
      break;
    case MATRIX_PERSPECTIVE:
      m[0] = nonzero();
      m[5] = nonzero();
      m[8] = val();
      m[9] = val();
      m[10] = nonzero();
      // The perspective kind needs -1 here and 0 in m[15]; the classification table below shows
      // that -0.5 already gives the general kind.
      m[11] = -1.0F;
      m[14] = nonzero();
      m[15] = 0.0F;
      break;
    case MATRIX_GENERAL:
      for (float &v : m)
        v = val();
      // The diagonal ends up in 3..7 while the other elements, the bottom row included, stay in
      // -2..2.
      for (int i : {0, 5, 10, 15})
        m[i] += 5.0F;
      break;
    }
    return m;
  }

 private:
  std::mt19937 rng_;
};

constexpr gl_matrix_kind kAllKinds[] = {MATRIX_GENERAL, MATRIX_IDENTITY,  MATRIX_3D_NO_ROT, MATRIX_PERSPECTIVE,
                                        MATRIX_2D,      MATRIX_2D_NO_ROT, MATRIX_3D};

// ---- products ------------------------------------------------------------

TEST(MatrixProduct, FullAndAffineProductsMatchReference) {
  MatrixGen gen(1);
  for (int iter = 0; iter < 200; iter++) {
    const Mat a = gen.of_kind(MATRIX_GENERAL), b = gen.of_kind(MATRIX_GENERAL);
    Mat d;
    _vorn_matrix_product_4x4(d.data(), a.data(), b.data());
    EXPECT_TRUE(near_matrix(d.data(), mul_ref(to_double(a.data()), to_double(b.data())), 1e-5));
    // dst aliasing a.
    Mat a2 = a;
    // The destination is also the left operand, so the routine has to read each value before
    // overwriting it. The result is compared for equality because the arithmetic should be the
    // same as in the separate case.
    _vorn_matrix_product_4x4(a2.data(), a2.data(), b.data());
    EXPECT_EQ(a2, d);

    const Mat c = gen.of_kind(MATRIX_3D), e = gen.of_kind(MATRIX_3D);
    _vorn_matrix_product_3x4(d.data(), c.data(), e.data());
    EXPECT_TRUE(near_matrix(d.data(), mul_ref(to_double(c.data()), to_double(e.data())), 1e-5));
    // d still holds the full product from above, whose bottom row is arbitrary, so these checks
    // show that the affine routine writes the row itself.
    EXPECT_EQ(d[3], 0.0F);
    EXPECT_EQ(d[7], 0.0F);
    EXPECT_EQ(d[11], 0.0F);
    EXPECT_EQ(d[15], 1.0F);
    Mat c2 = c;
    _vorn_matrix_product_3x4(c2.data(), c2.data(), e.data());
    EXPECT_EQ(c2, d);
  }
}

// The flags of the operands choose the product; a projective operand must
// get the full product.
TEST(MatrixProduct, MultiplyChoosesProductByMergedFlags) {
  MatrixGen gen(2);
  const Mat affine = gen.of_kind(MATRIX_3D);
  const Mat persp = gen.of_kind(MATRIX_PERSPECTIVE);

  Record r;
  _vorn_matrix_translate(r.get(), 1, 2, 3);
  // The record so far carries a translation only; the perspective bit comes from the flags passed
  // along with the operand. If the merged flags were ignored and the affine product used, the
  // bottom row would be lost.
  _vorn_matrix_multiply_by_floats(r.get(), persp.data(), MATRIX_BIT_PERSPECTIVE);
  MatD t = to_double(_vorn_identity_floats);
  // The operand multiplies from the right, so the expected value is translation times perspective,
  // not the reverse.
  t[12] = 1, t[13] = 2, t[14] = 3;
  EXPECT_TRUE(near_matrix(r->m, mul_ref(t, to_double(persp.data())), 1e-6));
  // The property bits stay known because the caller supplied the operand's flags, so just the type
  // and the inverse wait for an update.
  EXPECT_EQ(r->flags & MATRIX_DIRTY_BITS, MATRIX_BIT_TYPE_DIRTY | MATRIX_BIT_INVERSE_DIRTY);
  EXPECT_EQ(props(r.get()), MATRIX_BIT_TRANSLATION | MATRIX_BIT_PERSPECTIVE);

  // Affine operands: 3x4 product, exact bottom row.
  Record s;
  _vorn_matrix_multiply_by_floats(s.get(), affine.data(), MATRIX_BIT_GENERAL_3D);
  // The record starts as the identity, so the product has to reproduce the operand exactly.
  EXPECT_TRUE(near_matrix(s->m, to_double(affine.data()), 0));

  // _vorn_matrix_multiply drops dst's own flags.
  Record a, b, dst(false);
  // Both operands are brought up to date first, so their flags describe their elements when the
  // product merges them.
  _vorn_matrix_load_floats(a.get(), affine.data());
  _vorn_matrix_update_derived(a.get());
  _vorn_matrix_load_floats(b.get(), persp.data());
  _vorn_matrix_update_derived(b.get());
  // Bits that neither operand has; if they leaked into the result, the flags comparison below
  // would fail.
  dst->flags = MATRIX_BIT_SINGULAR | MATRIX_BIT_FLAGS_DIRTY;
  _vorn_matrix_multiply(dst.get(), a.get(), b.get());
  EXPECT_EQ(dst->flags, a->flags | b->flags | 0x500u);
  EXPECT_TRUE(near_matrix(dst->m, mul_ref(to_double(affine.data()), to_double(persp.data())), 1e-5));

  // glMultMatrix: nothing known of the operand.
  Record g;
  _vorn_matrix_multiply_general_floats(g.get(), persp.data());
  // The same flags value that loading a matrix from floats leaves, as the classification test
  // checks.
  EXPECT_EQ(g->flags, 0x701u);
  EXPECT_TRUE(near_matrix(g->m, to_double(persp.data()), 0));
}

// ---- inverses ------------------------------------------------------------

// Every kind, loaded from scratch: classified as built, inverse equal to the
// double-precision inverse.
TEST(MatrixInverse, EveryKindMatchesReference) {
  MatrixGen gen(3);
  for (gl_matrix_kind kind : kAllKinds) {
    for (int iter = 0; iter < 100; iter++) {
      const Mat m = gen.of_kind(kind);
      Record r;
      _vorn_matrix_load_floats(r.get(), m.data());
      _vorn_matrix_update_derived(r.get());
      // The kind is asserted, not just expected, because comparing the inverse is meant to
      // exercise the routine for that kind. The generator therefore must not produce a matrix that
      // fits a simpler one.
      ASSERT_EQ(r->type, kind) << _vorn_matrix_kind_name(kind) << " iteration " << iter;
      EXPECT_FALSE(_vorn_matrix_needs_update(r.get()));
      EXPECT_FALSE(r->flags & MATRIX_BIT_SINGULAR);
      MatD want;
      ASSERT_TRUE(invert_ref(to_double(m.data()), &want));
      // The inverse is already there: update_derived computes it along with the kind when the
      // record has storage for it.
      EXPECT_TRUE(near_matrix(r->inv, want, 1e-4)) << _vorn_matrix_kind_name(kind);
    }
  }
}

// Each routine called directly on a matrix of its kind with the flags the
// classification leaves, including the uniform-scale and rotation shortcuts
// of the 3D routine.
TEST(MatrixInverse, ThreeDShortcutsMatchReference) {
  MatrixGen gen(4);
  for (int iter = 0; iter < 100; iter++) {
    const float angle = gen.val(-180, 180);
    const float ax = gen.val(), ay = gen.val(), az = gen.val();
    const float s = gen.val(0.3F, 3.0F);
    struct Case {
      const char *name;
      bool uniform_scale;
      bool translate;
    } cases[] = {{"rotation", false, false},
                 {"rotation+translation", false, true},
                 {"uniform scale+rotation", true, true},
                 {"uniform scale+rotation, no translation", true, false}};
    for (const Case &c : cases) {
      Record r;
      // Each builder multiplies from the right, so the matrix is translation times rotation times
      // scale. The axis components are reused, reordered, as arbitrary offsets.
      if (c.translate)
        _vorn_matrix_translate(r.get(), ax, az, ay);
      _vorn_matrix_rotate_degrees(r.get(), angle, ax, ay, az);
      if (c.uniform_scale)
        _vorn_matrix_scale(r.get(), s, s, s);
      _vorn_matrix_update_derived(r.get());
      // The 2D kind is accepted too, since the builders may recognize a rotation that stays in the
      // xy plane.
      EXPECT_TRUE(r->type == MATRIX_3D || r->type == MATRIX_2D) << c.name;
      // Rotation, translation and uniform scale all keep angles. Were one of these bits set, the
      // inverse would be computed without the shortcut and the case would prove nothing about it.
      EXPECT_EQ(props(r.get()) & MATRIX_NON_ANGLE_PRESERVING_BITS, 0u) << c.name;
      MatD want;
      ASSERT_TRUE(invert_ref(to_double(r->m), &want));
      EXPECT_TRUE(near_matrix(r->inv, want, 1e-4)) << c.name;
    }
  }

  // Translation-only branch.
  Record t;
  _vorn_matrix_translate(t.get(), 3, -4, 5);
  // A translation with z classifies as a 3D kind without rotation, so the type is set by hand and
  // the 3D routine called directly to reach this branch. The expected inverse is the negated
  // offset, exact in floats.
  t->type = MATRIX_3D;
  ASSERT_TRUE(_vorn_matrix_invert_3d(t.get()));
  MatD want = to_double(_vorn_identity_floats);
  want[12] = -3, want[13] = 4, want[14] = -5;
  EXPECT_TRUE(near_matrix(t->inv, want, 0));
}

// Matrices built through the builders classify from their property bits;
// the inverse must still be right.
TEST(MatrixInverse, BuilderSequencesMatchReference) {
  MatrixGen gen(5);
  for (int iter = 0; iter < 300; iter++) {
    Record r;
    // Sequences run from one to five builders: iteration 7 makes three. They accumulate on one
    // record, and the inverse is checked after each step, so a stale flag shows at the step that
    // caused it.
    const int steps = 1 + iter % 5;
    for (int s = 0; s < steps; s++) {
      // Truncation maps 0..6 to the cases 0 to 5; the last one, a rotation about z, is taken by
      // default, which also catches a draw that rounds up to 6.
      switch (static_cast<int>(gen.val(0, 6))) {
      // C++ leaves the order in which these arguments are evaluated open, so another compiler may
      // build different matrices from the same seed.
      case 0: _vorn_matrix_rotate_degrees(r.get(), gen.val(-180, 180), gen.val(), gen.val(), gen.val()); break;
      case 1: _vorn_matrix_scale(r.get(), gen.nonzero(), gen.nonzero(), gen.nonzero()); break;
      case 2: _vorn_matrix_translate(r.get(), gen.val(), gen.val(), gen.val()); break;
      case 3: _vorn_matrix_ortho(r.get(), -gen.nonzero() - 3, gen.nonzero() + 3, -4, 4, 1, 10); break;
      // The near plane is at most 1 and the far plane at least 5, so the depth range cannot
      // collapse.
      case 4: _vorn_matrix_frustum(r.get(), -1, 1, -1, 1, gen.val(0.5F, 1.0F), gen.val(5, 10)); break;
      default: {
        const float ang = gen.val(-180, 180);
        _vorn_matrix_rotate_degrees(r.get(), ang, 0, 0, gen.nonzero());
        break;
      }
      }
      _vorn_matrix_update_derived(r.get());
      MatD want;
      ASSERT_TRUE(invert_ref(to_double(r->m), &want));
      // Looser than in the other tests because up to five float products pile up rounding error,
      // and the matrix may be less well conditioned than a generated one.
      EXPECT_TRUE(near_matrix(r->inv, want, 2e-3))
          << "iteration " << iter << " step " << s << " kind " << _vorn_matrix_kind_name(r->type);
    }
  }
}

struct SingularCase {
  const char *name;
  gl_matrix_kind kind;
  Mat m;
};

// Starts from the identity and replaces elements by their column-major index: {12, 1} is a
// translation of 1 along x, and an empty list gives the identity. If an index is repeated, the
// last value stands.
Mat with(std::initializer_list<std::pair<int, float>> elements) {
  Mat m;
  std::memcpy(m.data(), _vorn_identity_floats, sizeof m);
  for (auto [i, v] : elements)
    m[i] = v;
  return m;
}

// Singular matrices of every invertible kind: the routine fails, the
// inverse holds the identity and SINGULAR is set; a later invertible load
// clears it.
TEST(MatrixInverse, SingularMatricesGiveIdentityAndFlag) {
  // Each matrix fits its kind and still has determinant 0. In the 2D case the columns (1, 2) and
  // (2, 4) give 1 * 4 - 2 * 2 = 0; in the 3D case the second column is twice the first. The
  // equal-rows matrix repeats row 0 as row 1, visible as equal neighbours at 0/1, 4/5, 8/9 and
  // 12/13.
  const SingularCase cases[] = {
      {"general, zero column", MATRIX_GENERAL, with({{4, 0}, {5, 0}, {6, 0}, {7, 0}, {3, 2}, {12, 1}})},
      {"general, equal rows", MATRIX_GENERAL, {1, 1, 3, 4, 2, 2, 1, 0, 3, 3, 2, 1, 4, 4, 0, 2}},
      {"perspective, zero m0", MATRIX_PERSPECTIVE, with({{0, 0}, {11, -1}, {15, 0}, {10, -2}, {14, -3}})},
      {"3D, dependent columns", MATRIX_3D,
       with({{0, 1}, {1, 2}, {2, 3}, {4, 2}, {5, 4}, {6, 6}, {8, 1}, {9, 1}, {10, 1}})},
      {"2D, dependent columns", MATRIX_2D, with({{0, 1}, {1, 2}, {4, 2}, {5, 4}, {12, 5}})},
      {"3D no rotation, zero m5", MATRIX_3D_NO_ROT, with({{5, 0}, {14, 2}})},
      {"3D no rotation, zero m10", MATRIX_3D_NO_ROT, with({{10, 0}, {0, 2}})},
      {"2D no rotation, zero m0", MATRIX_2D_NO_ROT, with({{0, 0}, {12, 1}})},
  };
  for (const SingularCase &c : cases) {
    Record r;
    _vorn_matrix_load_floats(r.get(), c.m.data());
    _vorn_matrix_update_derived(r.get());
    // The kind follows from the structure alone, so being singular must not change it.
    EXPECT_EQ(r->type, c.kind) << c.name;
    EXPECT_TRUE(r->flags & MATRIX_BIT_SINGULAR) << c.name;
    EXPECT_TRUE(near_matrix(r->inv, to_double(_vorn_identity_floats), 0)) << c.name;
    EXPECT_FALSE(_vorn_matrix_invert(r.get())) << c.name;

    // Loaded into the same record on purpose: the flag and the identity inverse of the failed
    // attempt are still there and have to be replaced. An x scale of 2 gives 0.5 in the inverse.
    const Mat ok = with({{0, 2}, {12, 1}});
    _vorn_matrix_load_floats(r.get(), ok.data());
    _vorn_matrix_update_derived(r.get());
    EXPECT_FALSE(r->flags & MATRIX_BIT_SINGULAR) << c.name;
    EXPECT_FLOAT_EQ(r->inv[0], 0.5F) << c.name;
    EXPECT_TRUE(_vorn_matrix_invert(r.get()));
  }

  // A nearly singular 3D determinant is treated as singular.
  Record tiny;
  // The determinant is 1e-5 * 1e-5 * 1e-4 = 1e-14, not zero. The tiny m[1] adds nothing to it,
  // since m[4] is 0, but it makes the matrix fit the 3D kind instead of the one without rotation.
  const Mat t = with({{0, 1e-5F}, {5, 1e-5F}, {10, 1e-4F}, {1, 1e-9F}});
  _vorn_matrix_load_floats(tiny.get(), t.data());
  _vorn_matrix_update_derived(tiny.get());
  EXPECT_EQ(tiny->type, MATRIX_3D);
  EXPECT_TRUE(tiny->flags & MATRIX_BIT_SINGULAR);
}

// ---- classification ------------------------------------------------------

TEST(MatrixAnalysis, KindsAndPropertyBitsFromScratch) {
  // Rows worth tracing: the shear's columns (1, 0) and (0.5, 1) have squared lengths 1 and 1.25
  // and dot product 0.5, so it is neither a rotation nor a uniform scale. The mirror's columns are
  // perpendicular unit vectors, but its determinant is -1, so it must not be reported as a
  // rotation.
  struct Case {
    const char *name;
    Mat m;
    gl_matrix_kind kind;
    // Compared for equality, so a bit too many fails as well as one missing.
    uint32_t bits;
  } cases[] = {
      {"identity", with({}), MATRIX_IDENTITY, 0},
      {"translate (1,2,0)", with({{12, 1}, {13, 2}}), MATRIX_2D_NO_ROT, MATRIX_BIT_TRANSLATION},
      {"translate (1,2,3)", with({{12, 1}, {13, 2}, {14, 3}}), MATRIX_3D_NO_ROT, MATRIX_BIT_TRANSLATION},
      {"diag(2,2,2,1)", with({{0, 2}, {5, 2}, {10, 2}}), MATRIX_3D_NO_ROT, MATRIX_BIT_UNIFORM_SCALE},
      {"diag(2,3,1,1)", with({{0, 2}, {5, 3}}), MATRIX_2D_NO_ROT, MATRIX_BIT_GENERAL_SCALE},
      {"diag(2,2,3,1)", with({{0, 2}, {5, 2}, {10, 3}}), MATRIX_3D_NO_ROT, MATRIX_BIT_GENERAL_SCALE},
      {"2D rotation 90", with({{0, 0}, {1, 1}, {4, -1}, {5, 0}}), MATRIX_2D, MATRIX_BIT_ROTATION},
      {"2D shear", with({{4, 0.5F}}), MATRIX_2D, MATRIX_BIT_GENERAL_SCALE | MATRIX_BIT_GENERAL_3D},
      {"3D rotation about x", with({{5, 0}, {6, 1}, {9, -1}, {10, 0}}), MATRIX_3D, MATRIX_BIT_ROTATION},
      {"3D mirror", with({{5, 0}, {6, 1}, {9, 1}, {10, 0}}), MATRIX_3D, MATRIX_BIT_GENERAL_3D},
      {"3D scaled rotation", with({{5, 0}, {6, 2}, {9, -2}, {10, 0}, {0, 2}}), MATRIX_3D,
       MATRIX_BIT_UNIFORM_SCALE | MATRIX_BIT_GENERAL_3D},
      {"frustum-like", with({{0, 1}, {8, 0.5F}, {10, -2}, {11, -1}, {14, -3}, {15, 0}}), MATRIX_PERSPECTIVE,
       MATRIX_BIT_GENERAL | MATRIX_BIT_TRANSLATION},
      {"frustum-like, m11 -0.5", with({{0, 1}, {8, 0.5F}, {10, -2}, {11, -0.5F}, {14, -3}, {15, 0}}), MATRIX_GENERAL,
       MATRIX_BIT_GENERAL | MATRIX_BIT_TRANSLATION},
      {"projective row", with({{3, 1}}), MATRIX_GENERAL, MATRIX_BIT_GENERAL},
      {"projective with translation", with({{3, 1}, {12, 2}}), MATRIX_GENERAL,
       MATRIX_BIT_GENERAL | MATRIX_BIT_TRANSLATION},
  };
  for (const Case &c : cases) {
    Record r;
    _vorn_matrix_load_floats(r.get(), c.m.data());
    // Checked before the update, which replaces the flags with what it finds in the elements.
    EXPECT_EQ(r->flags, 0x701u) << c.name;
    _vorn_matrix_update_derived(r.get());
    EXPECT_EQ(r->type, c.kind) << c.name << ": " << _vorn_matrix_kind_name(r->type);
    EXPECT_EQ(props(r.get()), c.bits) << c.name;
    // The record has storage for an inverse, so the update can clear that dirty bit along with the
    // others.
    EXPECT_EQ(r->flags & MATRIX_DIRTY_BITS, 0u) << c.name;
  }
}

TEST(MatrixAnalysis, FreshRecordIsIdentity) {
  Record r;
  EXPECT_EQ(r->type, MATRIX_IDENTITY);
  EXPECT_EQ(r->flags, 0u);
  // Both arrays have to start on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r->m) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r->inv) % 16, 0u);
  // Updating a clean record must leave it as it was.
  _vorn_matrix_update_derived(r.get());
  EXPECT_EQ(r->type, MATRIX_IDENTITY);
  EXPECT_EQ(r->flags, 0u);
}

TEST(MatrixAnalysis, KindsFromBuilderBits) {
  struct Case {
    const char *name;
    // The lambdas capture nothing, so they convert to a plain function pointer and the table needs
    // no wrapper type.
    void (*build)(gl_matrix_record *);
    gl_matrix_kind kind;
  } cases[] = {
      {"translate z=0", [](gl_matrix_record *r) { _vorn_matrix_translate(r, 1, 2, 0); }, MATRIX_2D_NO_ROT},
      {"translate z", [](gl_matrix_record *r) { _vorn_matrix_translate(r, 1, 2, 3); }, MATRIX_3D_NO_ROT},
      {"scale xy", [](gl_matrix_record *r) { _vorn_matrix_scale(r, 2, 3, 1); }, MATRIX_2D_NO_ROT},
      {"scale xyz", [](gl_matrix_record *r) { _vorn_matrix_scale(r, 2, 3, 4); }, MATRIX_3D_NO_ROT},
      {"rotate z", [](gl_matrix_record *r) { _vorn_matrix_rotate_degrees(r, 30, 0, 0, 1); }, MATRIX_2D},
      {"rotate x", [](gl_matrix_record *r) { _vorn_matrix_rotate_degrees(r, 30, 1, 0, 0); }, MATRIX_3D},
      {"ortho", [](gl_matrix_record *r) { _vorn_matrix_ortho(r, -1, 1, -1, 1, 1, 10); }, MATRIX_3D_NO_ROT},
      {"frustum", [](gl_matrix_record *r) { _vorn_matrix_frustum(r, -1, 1, -1, 1, 1, 10); }, MATRIX_PERSPECTIVE},
      {"frustum then translate",
       [](gl_matrix_record *r) {
         // The translation moves into the bottom row: m[15] becomes -1 * -5 = 5 where the
         // perspective kind needs 0, so the result must be general although both steps are simple.
         _vorn_matrix_frustum(r, -1, 1, -1, 1, 1, 10);
         _vorn_matrix_translate(r, 0, 0, -5);
       },
       MATRIX_GENERAL},
  };
  for (const Case &c : cases) {
    Record r;
    c.build(r.get());
    // Builders add to the property bits instead of invalidating them, so the update can take the
    // kind from the bits without scanning the elements.
    EXPECT_EQ(r->flags & MATRIX_BIT_FLAGS_DIRTY, 0u) << c.name;
    _vorn_matrix_update_derived(r.get());
    EXPECT_EQ(r->type, c.kind) << c.name << ": " << _vorn_matrix_kind_name(r->type);
    MatD want;
    ASSERT_TRUE(invert_ref(to_double(r->m), &want)) << c.name;
    EXPECT_TRUE(near_matrix(r->inv, want, 1e-4)) << c.name;
  }
}

// glLoadIdentity keeps stale property bits: later kinds come out more
// general, but the inverse stays correct.
TEST(MatrixAnalysis, LoadIdentityKeepsStaleBits) {
  Record r;
  _vorn_matrix_rotate_degrees(r.get(), 45, 0, 0, 1);
  _vorn_matrix_update_derived(r.get());
  _vorn_matrix_load_identity(r.get());
  // The type and the inverse are right without a call to update_derived, so loading the identity
  // sets both itself.
  EXPECT_EQ(r->type, MATRIX_IDENTITY);
  EXPECT_EQ(props(r.get()), MATRIX_BIT_ROTATION);
  EXPECT_TRUE(near_matrix(r->inv, to_double(_vorn_identity_floats), 0));
  _vorn_matrix_translate(r.get(), 1, 2, 0);
  _vorn_matrix_update_derived(r.get());
  // Going by the elements alone this would be the 2D kind without rotation; the rotation bit left
  // from before widens it.
  EXPECT_EQ(r->type, MATRIX_2D);
  MatD want = to_double(_vorn_identity_floats);
  want[12] = -1, want[13] = -2;
  EXPECT_TRUE(near_matrix(r->inv, want, 1e-6));
}

// The inverse dirty bit survives while no inverse is allocated.
TEST(MatrixAnalysis, InverseComputedAfterLateAllocation) {
  Record r(false);
  _vorn_matrix_scale(r.get(), 2, 4, 8);
  // Without storage the kind is still derived, but the inverse stays pending, which is what lets
  // the later allocation work.
  _vorn_matrix_update_derived(r.get());
  EXPECT_EQ(r->inv, nullptr);
  EXPECT_TRUE(r->flags & MATRIX_BIT_INVERSE_DIRTY);
  _vorn_matrix_alloc_inverse(r.get());
  float *inv = r->inv;
  _vorn_matrix_alloc_inverse(r.get());  // no second allocation
  EXPECT_EQ(r->inv, inv);
  _vorn_matrix_update_derived(r.get());
  EXPECT_FALSE(r->flags & MATRIX_BIT_INVERSE_DIRTY);
  // The inverse of a scale is its reciprocals: 2, 4 and 8 give 0.5, 0.25 and 0.125.
  EXPECT_FLOAT_EQ(r->inv[0], 0.5F);
  EXPECT_FLOAT_EQ(r->inv[5], 0.25F);
  EXPECT_FLOAT_EQ(r->inv[10], 0.125F);
}

TEST(MatrixAnalysis, FlagQueries) {
  // Zeroed and not initialized through the module, so the matrix pointers are null and the queries
  // have to work from the flags.
  gl_matrix_record r{};
  r.flags = MATRIX_BIT_ROTATION | MATRIX_BIT_TRANSLATION;
  EXPECT_TRUE(_vorn_matrix_preserves_length(&r));
  EXPECT_TRUE(_vorn_matrix_may_rotate(&r));
  EXPECT_FALSE(_vorn_matrix_has_general_scale(&r));
  EXPECT_FALSE(_vorn_matrix_needs_update(&r));
  // A uniform scale keeps angles but not lengths. The dirty inverse alone is enough to ask for an
  // update.
  r.flags = MATRIX_BIT_UNIFORM_SCALE | MATRIX_BIT_INVERSE_DIRTY;
  EXPECT_FALSE(_vorn_matrix_preserves_length(&r));
  EXPECT_FALSE(_vorn_matrix_may_rotate(&r));
  EXPECT_TRUE(_vorn_matrix_needs_update(&r));
  r.flags = MATRIX_BIT_GENERAL_SCALE;
  EXPECT_TRUE(_vorn_matrix_has_general_scale(&r));
}

// ---- builders ------------------------------------------------------------

TEST(MatrixBuilders, RotationAxisAlignedCases) {
  // The cosine of 90 degrees computed this way is about 6e-17, not 0. The comparison below has no
  // tolerance, so the builder must arrive at the same sine and cosine.
  const double rad = 90 * 0.017453292519943295;
  const float s = static_cast<float>(std::sin(rad)), c = static_cast<float>(std::cos(rad));
  struct Case {
    float x, y, z;
    // The two diagonal elements that take the cosine, followed by the elements that take the plus
    // and the minus sine. About +z these are 1 and 4; reversing the axis swaps them.
    int cpos[2];
    int splus, sminus;
  } cases[] = {
      {0, 0, 1, {0, 5}, 1, 4},   {0, 0, -1, {0, 5}, 4, 1}, {0, 2, 0, {0, 10}, 8, 2},
      {0, -2, 0, {0, 10}, 2, 8}, {3, 0, 0, {5, 10}, 6, 9}, {-3, 0, 0, {5, 10}, 9, 6},
  };
  // Some axes have length 2 or 3, so the builder must normalize them or take just their sign.
  for (const Case &k : cases) {
    Record r;
    _vorn_matrix_rotate_degrees(r.get(), 90, k.x, k.y, k.z);
    Mat want;
    std::memcpy(want.data(), _vorn_identity_floats, sizeof want);
    want[k.cpos[0]] = want[k.cpos[1]] = c;
    want[k.splus] = s;
    want[k.sminus] = -s;
    EXPECT_TRUE(near_matrix(r->m, to_double(want.data()), 0)) << k.x << " " << k.y << " " << k.z;
    EXPECT_EQ(props(r.get()), MATRIX_BIT_ROTATION);
  }
}

TEST(MatrixBuilders, RotationGeneralAxisMatchesRodrigues) {
  MatrixGen gen(6);
  for (int iter = 0; iter < 100; iter++) {
    const float angle = gen.val(-360, 360);
    const float x = gen.val(), y = gen.val(), z = gen.val();
    Record r;
    _vorn_matrix_rotate_degrees(r.get(), angle, x, y, z);
    // Widened to double before multiplying, so the reference does not inherit float rounding. The
    // builder is given the axis at its original length and has to normalize it.
    const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    const double ux = x / len, uy = y / len, uz = z / len;
    const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a), k = 1 - c;
    // Listed column by column: the first four values are column 0, ending in its bottom-row
    // element.
    MatD want = {ux * ux * k + c,
                 uy * ux * k + uz * s,
                 uz * ux * k - uy * s,
                 0,
                 ux * uy * k - uz * s,
                 uy * uy * k + c,
                 uz * uy * k + ux * s,
                 0,
                 ux * uz * k + uy * s,
                 uy * uz * k - ux * s,
                 uz * uz * k + c,
                 0,
                 0,
                 0,
                 0,
                 1};
    EXPECT_TRUE(near_matrix(r->m, want, 1e-5));
  }
}

TEST(MatrixBuilders, DegenerateRotationAxisChangesNothing) {
  // The second axis has a length of about 1.7e-5, which is not zero but must be treated as having
  // no direction.
  for (float axis : {0.0F, 1e-5F}) {
    Record r;
    _vorn_matrix_scale(r.get(), 2, 2, 2);
    // Clears the dirty bits, so a rotation that sets one without changing the matrix would show in
    // the flags comparison.
    _vorn_matrix_update_derived(r.get());
    const uint32_t flags = r->flags;
    Mat before;
    std::memcpy(before.data(), r->m, sizeof before);
    _vorn_matrix_rotate_degrees(r.get(), 30, axis, axis, axis);
    EXPECT_EQ(r->flags, flags);
    EXPECT_EQ(std::memcmp(before.data(), r->m, sizeof before), 0);
  }
}

TEST(MatrixBuilders, FrustumOrthoScaleTranslateMatchReference) {
  // The bounds are off center on purpose: a symmetric volume would leave elements 8 and 9 of the
  // frustum, and 12 and 13 of the ortho matrix, at 0. Here the frustum gets 1 / 5 = 0.2 and 3 / 5
  // = 0.6.
  const double l = -2, rr = 3, b = -1, t = 4, n = 0.5, f = 20;
  Record fr;
  _vorn_matrix_frustum(fr.get(), l, rr, b, t, n, f);
  // Zeroed, not the identity: m[15] has to stay 0 in a frustum matrix, while the ortho matrix
  // below sets it to 1.
  MatD fw{};
  fw[0] = 2 * n / (rr - l), fw[5] = 2 * n / (t - b), fw[8] = (rr + l) / (rr - l);
  fw[9] = (t + b) / (t - b), fw[10] = -(f + n) / (f - n), fw[11] = -1;
  fw[14] = -2 * f * n / (f - n);
  EXPECT_TRUE(near_matrix(fr->m, fw, 1e-6));
  EXPECT_EQ(props(fr.get()), MATRIX_BIT_PERSPECTIVE);

  Record o;
  _vorn_matrix_ortho(o.get(), l, rr, b, t, n, f);
  MatD ow{};
  ow[0] = 2 / (rr - l), ow[5] = 2 / (t - b), ow[10] = -2 / (f - n);
  ow[12] = -(rr + l) / (rr - l), ow[13] = -(t + b) / (t - b), ow[14] = -(f + n) / (f - n);
  ow[15] = 1;
  EXPECT_TRUE(near_matrix(o->m, ow, 1e-6));
  // An orthographic projection is an axis-aligned scale plus an offset, so it must not carry the
  // perspective bit.
  EXPECT_EQ(props(o.get()), MATRIX_BIT_GENERAL_SCALE | MATRIX_BIT_TRANSLATION);

  // Scale and translate in place on a general matrix equal the products.
  MatrixGen gen(7);
  const Mat g = gen.of_kind(MATRIX_GENERAL);
  Record sc, tr;
  _vorn_matrix_load_floats(sc.get(), g.data());
  _vorn_matrix_load_floats(tr.get(), g.data());
  _vorn_matrix_scale(sc.get(), 2, -3, 0.5F);
  _vorn_matrix_translate(tr.get(), 2, -3, 0.5F);
  MatD sm = to_double(_vorn_identity_floats), tm = to_double(_vorn_identity_floats);
  sm[0] = 2, sm[5] = -3, sm[10] = 0.5;
  tm[12] = 2, tm[13] = -3, tm[14] = 0.5;
  // The builder acts as a multiplication from the right, g times scale: it changes the columns of
  // g, not its rows.
  EXPECT_TRUE(near_matrix(sc->m, mul_ref(to_double(g.data()), sm), 1e-6));
  EXPECT_TRUE(near_matrix(tr->m, mul_ref(to_double(g.data()), tm), 1e-6));
  EXPECT_EQ(props(sc.get()), MATRIX_BIT_GENERAL | MATRIX_BIT_GENERAL_SCALE);
  EXPECT_EQ(props(tr.get()), MATRIX_BIT_GENERAL | MATRIX_BIT_TRANSLATION);
  // Loading from floats set these bits, and a builder must not clear them: the property bits are
  // still unknown until an update scans the elements.
  EXPECT_EQ(tr->flags & MATRIX_DIRTY_BITS, MATRIX_DIRTY_BITS);

  Record one;
  // The matrix does not change, yet the scale is recorded: the builder does not special-case a
  // factor of 1.
  _vorn_matrix_scale(one.get(), 1, 1, 1);
  EXPECT_EQ(one->flags, MATRIX_BIT_UNIFORM_SCALE | 0x500u);
}

TEST(MatrixBuilders, ViewportWindowMap) {
  Record r(false);
  _vorn_matrix_viewport(r.get(), 10, 20, 640, 480, 0.25F, 0.75F, 65535.0F);
  // No dirty bit is set: the builder fills in the kind itself, so the record can be used without
  // an update.
  EXPECT_EQ(r->flags, MATRIX_BIT_GENERAL_SCALE | MATRIX_BIT_TRANSLATION);
  EXPECT_EQ(r->type, MATRIX_3D_NO_ROT);
  EXPECT_EQ(r->inv, nullptr);
  // ndc (-1, -1, -1) and (1, 1, 1) land on the corners and depth range ends.
  for (float ndc : {-1.0F, 1.0F}) {
    // Traced for x: the scale is 640 / 2 = 320 and the offset 10 + 320 = 330, so -1 lands on 10
    // and 1 on 650.
    const float wx = ndc * r->m[0] + r->m[12];
    const float wy = ndc * r->m[5] + r->m[13];
    const float wz = ndc * r->m[10] + r->m[14];
    EXPECT_FLOAT_EQ(wx, ndc < 0 ? 10.0F : 650.0F);
    EXPECT_FLOAT_EQ(wy, ndc < 0 ? 20.0F : 500.0F);
    EXPECT_FLOAT_EQ(wz, (ndc < 0 ? 0.25F : 0.75F) * 65535.0F);
  }
  EXPECT_EQ(r->m[15], 1.0F);
}

// ---- bookkeeping ---------------------------------------------------------

TEST(MatrixRecord, CopyCarriesOrComputesInverse) {
  MatrixGen gen(8);
  const Mat g = gen.of_kind(MATRIX_3D);
  Record src, dst;
  _vorn_matrix_load_floats(src.get(), g.data());
  _vorn_matrix_update_derived(src.get());
  // A deliberately wrong value: had the copy recomputed the inverse, 42 would be gone.
  src->inv[0] = 42;  // a copied inverse is taken as is
  _vorn_matrix_copy(dst.get(), src.get());
  EXPECT_EQ(dst->flags, src->flags);
  EXPECT_EQ(dst->type, src->type);
  EXPECT_EQ(std::memcmp(dst->m, src->m, 64), 0);
  EXPECT_EQ(dst->inv[0], 42.0F);

  // The source has no inverse to hand over but the destination has room for one, so the copy must
  // compute it without a further update.
  Record bare(false), dst2;
  _vorn_matrix_load_floats(bare.get(), g.data());
  _vorn_matrix_update_derived(bare.get());
  _vorn_matrix_copy(dst2.get(), bare.get());
  MatD want;
  ASSERT_TRUE(invert_ref(to_double(g.data()), &want));
  EXPECT_TRUE(near_matrix(dst2->inv, want, 1e-4));

  // The reverse case: copying must not allocate an inverse for a destination that has none.
  Record nodst(false);
  _vorn_matrix_copy(nodst.get(), src.get());
  EXPECT_EQ(nodst->inv, nullptr);

  // The destructor releases this record a second time, so release has to accept one whose pointers
  // are already null.
  _vorn_matrix_release(nodst.get());
  EXPECT_EQ(nodst->m, nullptr);
  EXPECT_EQ(nodst->inv, nullptr);
}

TEST(MatrixArrays, TransposeAndTransformVector) {
  float src[16];
  double srcd[16];
  for (int i = 0; i < 16; i++) {
    // All values differ, so a misplaced element cannot go unnoticed. The halves and quarters are
    // exact in float, which allows comparing for equality.
    src[i] = static_cast<float>(i) + 0.5F;
    srcd[i] = i + 0.25;
  }
  float t[16], td[16];
  double tdd[16];
  _vorn_transpose_floats(t, src);
  _vorn_transpose_doubles_to_floats(td, srcd);
  _vorn_transpose_doubles(tdd, srcd);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      EXPECT_EQ(t[4 * i + j], src[4 * j + i]);
      EXPECT_EQ(td[4 * i + j], static_cast<float>(srcd[4 * j + i]));
      EXPECT_EQ(tdd[4 * i + j], srcd[4 * j + i]);
    }

  float v[4] = {1, -2, 3, 4}, out[4];
  _vorn_transform_vector4(out, v, _vorn_identity_floats);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(out[i], v[i]);
  // Row vector times matrix: out[i] is v dotted with column i.
  _vorn_transform_vector4(out, v, src);
  for (int i = 0; i < 4; i++) {
    // For i = 0: 1 * 0.5 - 2 * 1.5 + 3 * 2.5 + 4 * 3.5 = 19.
    const float want = v[0] * src[4 * i] + v[1] * src[4 * i + 1] + v[2] * src[4 * i + 2] + v[3] * src[4 * i + 3];
    EXPECT_FLOAT_EQ(out[i], want);
  }
  // Input and output are the same array, so the routine must read all four components before it
  // stores the first result.
  _vorn_transform_vector4(v, v, src);  // in place
  for (int i = 0; i < 4; i++)
    EXPECT_FLOAT_EQ(v[i], out[i]);
}

TEST(MatrixArrays, KindNamesAndDump) {
  EXPECT_STREQ(_vorn_matrix_kind_name(MATRIX_GENERAL), "MATRIX_GENERAL");
  EXPECT_STREQ(_vorn_matrix_kind_name(MATRIX_2D_NO_ROT), "MATRIX_2D_NO_ROT");
  EXPECT_STREQ(_vorn_matrix_kind_name(MATRIX_3D), "MATRIX_3D");
  // One record with an inverse and one without, since the dump must also accept a null inverse
  // pointer.
  Record r, bare(false);
  _vorn_matrix_dump(r.get());  // prints nothing; must not fault
  _vorn_matrix_dump(bare.get());
}

}  // namespace

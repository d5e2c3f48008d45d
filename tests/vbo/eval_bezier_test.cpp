// Bezier evaluation against a direct Bernstein sum in double precision, for
// curves and surfaces of every order combination up to the limit, plus the
// worked edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vbo/vbo_eval_bezier.h"

namespace {

// Checks the curve and surface evaluators against a slow but simple reference, the sum of
// Bernstein polynomials times control points in double precision. The helpers build that reference
// and repeatable control points, and the table of reciprocals is filled before each test because
// the evaluators depend on it. The last test uses small inputs that can be worked out by hand,
// together with orders at and past the limit.
double binomial(int n, int k) {
  double r = 1;
  // Multiplying before dividing keeps each step a whole number: for n = 4, k = 2 it goes 1, 3, 6.
  for (int i = 1; i <= k; i++)
    r = r * (n - k + i) / i;
  return r;
}
double bernstein(int n, int i, double t) { return binomial(n, i) * std::pow(t, i) * std::pow(1 - t, n - i); }
// d/dt of the Bernstein polynomial, divided by n.
double bernstein_slope(int n, int i, double t) {
  // Degree 0 is a constant, and the general formula below would ask for degree -1.
  if (n == 0)
    return 0;
  return (i > 0 ? bernstein(n - 1, i - 1, t) : 0) - (i < n ? bernstein(n - 1, i, t) : 0);
}

std::vector<float> points(int count, int dim) {
  std::vector<float> cp(size_t(count) * dim);
  // Repeatable values between -4 and 4 with no symmetry that could hide swapped indices.
  for (size_t i = 0; i < cp.size(); i++)
    cp[i] = float(std::sin(double(i) * 1.7) * 4.0);
  return cp;
}

class Eval : public testing::Test {
 protected:
  void SetUp() override { _tnl_init_eval_reciprocals(); }
};

TEST_F(Eval, CurvesMatchTheBernsteinSum) {
  for (int order = 1; order <= 12; order++)
    for (int dim : {1, 3, 4})
      for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        const std::vector<float> cp = points(order, dim);
        float out[4];
        _tnl_eval_bezier_curve_horner(cp.data(), out, t, dim, order);
        for (int k = 0; k < dim; k++) {
          double want = 0;
          // The order is the number of control points, so the degree is one less.
          for (int i = 0; i < order; i++)
            want += bernstein(order - 1, i, t) * cp[size_t(i) * dim + k];
          EXPECT_NEAR(out[k], want, 1e-3) << "order " << order << " t " << t;
        }
      }
}

TEST_F(Eval, SurfacesAndDerivativesMatchTheTensorProduct) {
  for (int uo = 1; uo <= 7; uo++)
    for (int vo = 1; vo <= 7; vo++)
      for (auto [u, v] : {std::pair{0.3f, 0.6f}, std::pair{0.0f, 1.0f}, std::pair{0.75f, 0.25f}}) {
        const int dim = 3;
        const std::vector<float> cp = points(uo * vo, dim);
        float horner[3], cast[3], du[3], dv[3];
        _tnl_eval_bezier_surface_horner(cp.data(), horner, u, v, dim, uo, vo);
        _tnl_eval_bezier_surface_casteljau(cp.data(), cast, du, dv, u, v, dim, uo, vo);
        for (int k = 0; k < dim; k++) {
          double s = 0, su = 0, sv = 0;
          for (int i = 0; i < uo; i++)
            for (int j = 0; j < vo; j++) {
              // Control points are stored with v running fastest: point (i, j) starts at (i * vo +
              // j) * dim.
              const double p = cp[(size_t(i) * vo + j) * dim + k];
              s += bernstein(uo - 1, i, u) * bernstein(vo - 1, j, v) * p;
              su += bernstein_slope(uo - 1, i, u) * bernstein(vo - 1, j, v) * p;
              sv += bernstein(uo - 1, i, u) * bernstein_slope(vo - 1, j, v) * p;
            }
          SCOPED_TRACE(testing::Message() << uo << " x " << vo << " at " << u << "," << v);
          EXPECT_NEAR(horner[k], s, 1e-3);
          EXPECT_NEAR(cast[k], s, 1e-3);
          // The evaluator leaves out the factor of the degree from its derivatives, so they are
          // compared with slopes divided by it.
          EXPECT_NEAR(du[k], su, 1e-3);
          EXPECT_NEAR(dv[k], sv, 1e-3);
        }
      }
}

TEST_F(Eval, WorkedCases) {
  float out[4], du[4], dv[4];
  const float single[3] = {7, 8, 9};
  _tnl_eval_bezier_curve_horner(single, out, 0.3f, 3, 1);
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(out[2], 9.0f);
  const float line[2] = {0, 4};
  _tnl_eval_bezier_curve_horner(line, out, 0.25f, 1, 2);
  EXPECT_EQ(out[0], 1.0f);
  const float arch[3] = {0, 1, 0};
  // The middle weight at 0.5 is 2 * 0.5 * 0.5, so the peak of 1 gives 0.5.
  _tnl_eval_bezier_curve_horner(arch, out, 0.5f, 1, 3);
  EXPECT_EQ(out[0], 0.5f);
  const float quad[4] = {0, 1, 2, 3};  // (0,0), (0,1), (1,0), (1,1)
  // The value is the mean of the corners, 1.5. Along u the means of the two rows are 0.5 and 2.5,
  // a difference of 2; along v they are 1 and 2, a difference of 1.
  _tnl_eval_bezier_surface_casteljau(quad, out, du, dv, 0.5f, 0.5f, 1, 2, 2);
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(du[0], 2.0f);
  EXPECT_EQ(dv[0], 1.0f);
  // Orders past the limit give zeros rather than reading past the tables.
  std::vector<float> big(size_t(31) * 31 * 4, 1.0f);
  _tnl_eval_bezier_surface_horner(big.data(), out, 0.5f, 0.5f, 4, 31, 2);
  EXPECT_EQ(out[0], 0.0f);
  _tnl_eval_bezier_curve_horner(big.data(), out, 0.5f, 4, 31);
  EXPECT_EQ(out[3], 0.0f);
  // Order 30 is still evaluated. With all control points equal to 1 the weights must add up to 1
  // and the slope must vanish.
  _tnl_eval_bezier_surface_casteljau(big.data(), out, du, dv, 0.5f, 0.5f, 4, 30, 30);
  EXPECT_NEAR(out[0], 1.0f, 1e-5);
  EXPECT_NEAR(du[0], 0.0f, 1e-5);
  EXPECT_FLOAT_EQ(tnl_eval_reciprocals[29], 1.0f / 29.0f);
}

}  // namespace

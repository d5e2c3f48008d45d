// Point transforms of every matrix kind and input size against a plain
// double-precision product, over random points and several input strides.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "main/matrix_math.h"
#include "vector_math/m_xform.h"
#include "xform_fixture.h"

namespace {

// The parameterised test runs every combination of matrix kind, input size and stride through the
// transform table, and compares each element with the product computed in doubles. The edge tests
// after it use transform_one, which sends a single point through one table entry and returns the
// output with its size, flags and count. The table has to be initialised before either path looks
// up a function.
struct kind_case {
  gl_matrix_kind kind;
  uint32_t sizes[5];  // result size by input size (index 1-4)
};

// The result size is the number of components that can differ from 0, 0, 0, 1. A 3D matrix makes
// three from one, since rotation and translation reach z, while a 2D matrix leaves a missing z
// missing.
const kind_case kind_cases[] = {
    {MATRIX_GENERAL, {0, 4, 4, 4, 4}},     {MATRIX_IDENTITY, {0, 1, 2, 3, 4}}, {MATRIX_3D_NO_ROT, {0, 3, 3, 3, 4}},
    {MATRIX_PERSPECTIVE, {0, 4, 4, 4, 4}}, {MATRIX_2D, {0, 2, 2, 3, 4}},       {MATRIX_2D_NO_ROT, {0, 2, 2, 3, 4}},
    {MATRIX_3D, {0, 3, 3, 3, 4}},
};

// Stride choices: 16 bytes per element, n packed floats, or 0 so that each vertex reads the first
// element.
enum class layout { own, tight, repeated };

class PointTransformTest : public ::testing::TestWithParam<std::tuple<kind_case, unsigned, layout>> {};

TEST_P(PointTransformTest, MatchesDoublePrecisionProduct) {
  const auto [kc, n, how] = GetParam();
  // n is below 16, so each pair of kind and size has its own seed, while the three layouts share
  // matrix and input.
  std::mt19937 rng(1234 + kc.kind * 16 + n);
  matrix_holder matrix(kc.kind, rng);
  // Stops here because the kind also picks the function: a matrix classified as another kind would
  // be run through the wrong routine.
  ASSERT_EQ(matrix.rec->type, kc.kind) << "the test matrix has the wrong shape";
  _tnl_init_transform_tables();

  constexpr uint32_t count = 97;
  const uint32_t stride = how == layout::own ? 16 : how == layout::tight ? n * 4 : 0;
  std::vector<float> client(count * 4 + 4);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  for (float &f : client)
    f = value(rng);
  vector4f_block from{}, to{};
  _tnl_vec4_init(&from, 0, reinterpret_cast<float(*)[4]>(client.data()));
  from.stride = stride;
  from.size = n;
  from.count = count;
  vec4_storage out(count);
  _tnl_vec4_init(&to, 0, out.data());
  to.flags = 0;

  _tnl_point_transform_table[n][kc.kind](&to, matrix.rec->m, &from);

  const uint32_t size = kc.kind == MATRIX_3D_NO_ROT && n == 2 ? 3 : kc.sizes[n];  // m[14] is non-zero here
  EXPECT_EQ(to.size, size);
  EXPECT_EQ(to.flags, vec4_size_flags(size));
  EXPECT_EQ(to.count, count);
  for (uint32_t i = 0; i < count; i++) {
    const float *p = client.data() + (stride / 4) * i;
    // Missing input components take the values 0, 0 and 1 for y, z and w.
    double in[4] = {p[0], n > 1 ? p[1] : 0.0, n > 2 ? p[2] : 0.0, n > 3 ? p[3] : 1.0};
    for (uint32_t r = 0; r < size; r++) {
      double want = 0, magnitude = 0;
      for (unsigned c = 0; c < 4; c++) {
        want += static_cast<double>(matrix.rec->m[4 * c + r]) * in[c];
        // The tolerance follows the summed sizes of the terms, not the result, because large terms
        // can cancel and leave a small sum that still carries their rounding error.
        magnitude += std::fabs(static_cast<double>(matrix.rec->m[4 * c + r]) * in[c]);
      }
      EXPECT_NEAR(out[i][r], want, 1e-6 * magnitude + 1e-6) << "element " << i << " row " << r;
    }
  }
}

std::string point_case_name(const ::testing::TestParamInfo<PointTransformTest::ParamType> &info) {
  const auto [kc, n, how] = info.param;
  // Indexed by the enumerator's value, so the order must match that of layout.
  static const char *const layouts[] = {"own", "tight", "repeated"};
  return std::string(_vorn_matrix_kind_name(kc.kind)) + "_" + std::to_string(n) + "_" + layouts[static_cast<int>(how)];
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndSize, PointTransformTest,
                         ::testing::Combine(::testing::ValuesIn(kind_cases), ::testing::Values(1u, 2u, 3u, 4u),
                                            ::testing::Values(layout::own, layout::tight, layout::repeated)),
                         point_case_name);

// One point through one table entry.
struct single_result {
  float v[4];
  uint32_t size, flags, count;
};
single_result transform_one(gl_matrix_kind kind, unsigned n, const float m[16], const float point[4]) {
  _tnl_init_transform_tables();
  float in[1][4] = {{point[0], point[1], point[2], point[3]}};
  // The -7 fill lets callers see which components the transform left unwritten.
  float out[1][4] = {{-7, -7, -7, -7}};
  vector4f_block from{}, to{};
  _tnl_vec4_init(&from, 0, in);
  from.size = n;
  from.count = 1;
  _tnl_vec4_init(&to, 0, out);
  to.flags = 0;
  _tnl_point_transform_table[n][kind](&to, m, &from);
  return {{out[0][0], out[0][1], out[0][2], out[0][3]}, to.size, to.flags, to.count};
}

TEST(PointTransformEdges, NoRotationFromTwoComponentsReportsZAsDataOnlyWhenTranslated) {
  const struct {
    // NaN expects size 2, the same as no translation at all.
    float m14;
    uint32_t size;
  } cases[] = {{0.0f, 2}, {5.0f, 3}, {NAN, 2}};
  for (const auto &c : cases) {
    float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, c.m14, 1};
    const float p[4] = {1, 1, 0, 0};
    const single_result r = transform_one(MATRIX_3D_NO_ROT, 2, m, p);
    EXPECT_EQ(r.size, c.size) << c.m14;
    // 2 * 1 + 1 = 3 for x, and 3 * 1 + 1 = 4 for y.
    EXPECT_FLOAT_EQ(r.v[0], 3.0f);
    EXPECT_FLOAT_EQ(r.v[1], 4.0f);
    if (!std::isnan(c.m14)) {
      EXPECT_EQ(r.v[2], c.m14) << "component 2 holds m[14] even at size 2";
    }
  }
}

TEST(PointTransformEdges, PerspectiveWIsMinusZOrAPositiveZero) {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 2, 0};
  const float p[4] = {1, 2, -3, 1};
  EXPECT_FLOAT_EQ(transform_one(MATRIX_PERSPECTIVE, 4, m, p).v[3], 3.0f);
  // With z missing, negating it would give -0.0, which compares equal to 0.0f. Only the signbit
  // check tells them apart, and the sign matters because 1/w would become negative infinity. The z
  // of 2 comes from m[14] alone.
  for (unsigned n : {1u, 2u}) {
    const single_result r = transform_one(MATRIX_PERSPECTIVE, n, m, p);
    EXPECT_EQ(r.v[3], 0.0f);
    EXPECT_FALSE(std::signbit(r.v[3])) << "size " << n;
    EXPECT_EQ(r.v[2], 2.0f);
  }
}

TEST(PointTransformEdges, IdentityOntoItselfChangesNothing) {
  _tnl_init_transform_tables();
  float data[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  vector4f_block vec{};
  _tnl_vec4_init(&vec, 0, data);
  vec.size = 3;
  // Does not match size 3, so flags recomputed from the size would show up as a change.
  vec.flags = 0x3;
  vec.count = 1;  // deliberately not the element count
  _tnl_point_transform_table[3][MATRIX_IDENTITY](&vec, _vorn_identity_floats, &vec);
  EXPECT_EQ(vec.size, 3u);
  EXPECT_EQ(vec.flags, 0x3u);
  EXPECT_EQ(vec.count, 1u);
  EXPECT_EQ(data[1][0], 5.0f);
}

TEST(PointTransformEdges, IdentityCopiesOnlyTheInputComponents) {
  const float p[4] = {1, 2, 3, 4};
  const single_result r = transform_one(MATRIX_IDENTITY, 2, _vorn_identity_floats, p);
  EXPECT_EQ(r.v[0], 1.0f);
  EXPECT_EQ(r.v[1], 2.0f);
  EXPECT_EQ(r.v[2], -7.0f);
  EXPECT_EQ(r.size, 2u);
  EXPECT_EQ(r.flags, 0x3u);
}

}  // namespace

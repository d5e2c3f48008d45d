// Clip tests, normal transforms, plane dot products, masked copies and the
// vector helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vector_math/m_xform.h"
#include "xform_fixture.h"

namespace {

// ---- clip tests ----

struct clip_case {
  const char *name;
  unsigned size;
  bool test_z;
  std::vector<std::array<float, 4>> points;
  // Expected byte for each point. As the cases show, 0x01 is x above w, 0x02 x below -w, 0x04 and
  // 0x08 the same for y, 0x10 z below -w and 0x20 z above w.
  std::vector<uint8_t> flags;
  // The masks are accumulated into what the caller passes, so the starting values matter: 0x40 |
  // 0x01 gives 0x41, and 0x41 & 0x01 gives 0x01.
  uint8_t or_start, and_start;
  uint8_t or_mask, and_mask;
};

// A point exactly on a plane counts as inside. The OR mask gathers each side that some point
// crossed, and the AND mask keeps only sides that all points share: flags 0x05 and 0x09 give 0x0d
// and 0x01. NaN behaves differently by size, setting both x sides with four components but only
// the low sides (0x02 | 0x08 | 0x10 = 0x1a) with three.
const clip_case clip_cases[] = {
    {"on_the_boundary", 4, true, {{1, -1, 1, 1}}, {0}, 0, 0xff, 0, 0},
    {"just_outside_right", 4, true, {{2, 0, 0, 1}}, {0x01}, 0, 0xff, 0x01, 0x01},
    {"every_side",
     4,
     true,
     {{-2, 0, 0, 1}, {0, 2, 0, 1}, {0, -2, 0, 1}, {0, 0, -2, 1}, {0, 0, 2, 1}},
     {0x02, 0x04, 0x08, 0x10, 0x20},
     0,
     0xff,
     0x3e,
     0},
    {"z_untested", 4, false, {{0, 0, -5, 1}, {0, 0, 5, 1}}, {0, 0}, 0, 0xff, 0, 0},
    {"two_of_three_flagged", 4, true, {{2, 0, 0, 1}, {3, 0, 0, 1}, {0, 0, 0, 1}}, {0x01, 0x01, 0}, 0, 0xff, 0x01, 0},
    {"all_flagged_share_a_side", 4, true, {{2, 2, 0, 1}, {2, -2, 0, 1}}, {0x05, 0x09}, 0, 0xff, 0x0d, 0x01},
    {"masks_start_from_caller", 4, true, {{2, 0, 0, 1}}, {0x01}, 0x40, 0x41, 0x41, 0x01},
    {"nan_sets_both_sides", 4, true, {{NAN, 0, 0, 1}}, {0x03}, 0, 0xff, 0x03, 0x03},
    {"three_components",
     3,
     true,
     {{1, -1, 1, 0}, {1.5f, -1.5f, 0, 0}, {0, 0, -1.5f, 0}, {0, 0, 1.5f, 0}},
     {0, 0x09, 0x10, 0x20},
     0,
     0xff,
     0x39,
     0},
    {"three_components_z_untested", 3, false, {{0, 0, 9, 0}}, {0}, 0, 0xff, 0, 0},
    {"two_components_ignore_z", 2, true, {{0, 0, 9, 0}, {2, 2, 0, 0}}, {0, 0x05}, 0, 0xff, 0x05, 0},
    {"nan_is_the_low_side_in_three", 3, true, {{NAN, NAN, NAN, 0}}, {0x1a}, 0, 0xff, 0x1a, 0x1a},
};

class ClipTest : public ::testing::TestWithParam<clip_case> {};

TEST_P(ClipTest, FlagsMasksAndProjection) {
  const clip_case &c = GetParam();
  // The function tables are filled here, so this has to come before any lookup in them.
  _tnl_init_transform_tables();
  const uint32_t n = static_cast<uint32_t>(c.points.size());
  vec4_storage clip_data(n), proj_data(n);
  for (uint32_t i = 0; i < n; i++)
    for (unsigned k = 0; k < 4; k++)
      clip_data[i][k] = c.points[i][k];
  vector4f_block clip{}, proj{};
  _tnl_vec4_init(&clip, 0, clip_data.data());
  clip.size = c.size;
  clip.count = n;
  _tnl_vec4_init(&proj, 0, proj_data.data());
  // Cleared so that the 0xf expected after projection must have been set by the clip test.
  proj.flags = 0;

  for (bool project : {true, false}) {
    // 0xee matches no expected flag, so a byte that was not written shows up. Flags and masks are
    // renewed for each pass because the function updates them in place.
    std::vector<uint8_t> flags(n, 0xee);
    uint8_t or_mask = c.or_start, and_mask = c.and_start;
    tnl_cliptest_func fn = (project ? tnl_cliptest_project_table : tnl_cliptest_plain_table)[c.size];
    vector4f_block *result = fn(&clip, &proj, flags.data(), &or_mask, &and_mask, c.test_z);
    EXPECT_EQ(flags, c.flags) << (project ? "projecting" : "plain");
    EXPECT_EQ(or_mask, c.or_mask);
    EXPECT_EQ(and_mask, c.and_mask);
    // Only the projecting functions for four components write proj. The others hand back the input
    // block, since without a w there is nothing to divide by.
    if (!project || c.size < 4) {
      EXPECT_EQ(result, &clip);
      continue;
    }
    ASSERT_EQ(result, &proj);
    EXPECT_EQ(proj.size, 4u);
    EXPECT_EQ(proj.count, n);
    EXPECT_EQ(proj.flags, 0xfu);
    for (uint32_t i = 0; i < n; i++) {
      const float *p = proj_data[i];
      // A flagged point is not divided but replaced by 0, 0, 0, 1. An unflagged one holds x/w, y/w
      // and z/w, with 1/w in the fourth component.
      if (c.flags[i]) {
        EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{0, 0, 0, 1}));
      } else {
        const float w = c.points[i][3];
        EXPECT_FLOAT_EQ(p[0], c.points[i][0] / w);
        EXPECT_FLOAT_EQ(p[3], 1.0f / w);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipTest, ::testing::ValuesIn(clip_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ClipTestEdges, UnflaggedEyePointProjectsToAFiniteValue) {
  _tnl_init_transform_tables();
  float clip_data[1][4] = {{0, 0, 3, 0}};
  float proj_data[1][4];
  vector4f_block clip{}, proj{};
  _tnl_vec4_init(&clip, 0, clip_data);
  clip.size = 4;
  clip.count = 1;
  _tnl_vec4_init(&proj, 0, proj_data);
  uint8_t flags = 0xee, or_mask = 0, and_mask = 0xff;
  // With z untested, 0, 0, 3, 0 passes as inside, because 0 is neither above w nor below -w when w
  // is 0. A plain division would then give infinity or NaN. Testing z would flag the point, since
  // 3 > 0, and the division would not be reached.
  _tnl_cliptest_points4_projecting(&clip, &proj, &flags, &or_mask, &and_mask, false);
  EXPECT_EQ(flags, 0);
  for (float v : proj_data[0])
    EXPECT_TRUE(std::isfinite(v));
}

// ---- normal transforms ----

struct normal_case {
  const char *name;
  // The NORM_ bits combine directly into the index of the function table. The booleans below
  // describe the same work for the reference calculation, so a new row must keep the two in
  // agreement.
  unsigned index;
  // The reference multiplies by the full 3x3 part of the inverse, so the NORM_TRANSFORM_NO_ROT
  // rows are paired with a matrix whose 3x3 part is diagonal.
  gl_matrix_kind kind;
  bool transform, rescale, normalize, with_lengths;
};
// Precomputed lengths only replace the normalisation.
const normal_case normal_cases[] = {
    {"rescale", NORM_RESCALE, MATRIX_GENERAL, false, true, false, false},
    {"normalize", NORM_NORMALIZE, MATRIX_GENERAL, false, false, true, false},
    {"normalize_by_lengths", NORM_NORMALIZE, MATRIX_GENERAL, false, false, true, true},
    {"transform", NORM_TRANSFORM, MATRIX_GENERAL, true, false, false, false},
    {"transform_rescale", NORM_TRANSFORM | NORM_RESCALE, MATRIX_3D, true, true, false, false},
    {"transform_normalize", NORM_TRANSFORM | NORM_NORMALIZE, MATRIX_3D, true, false, true, false},
    {"transform_by_lengths", NORM_TRANSFORM | NORM_NORMALIZE, MATRIX_3D, true, false, true, true},
    {"norot", NORM_TRANSFORM_NO_ROT, MATRIX_3D_NO_ROT, true, false, false, false},
    {"norot_rescale", NORM_TRANSFORM_NO_ROT | NORM_RESCALE, MATRIX_3D_NO_ROT, true, true, false, false},
    {"norot_normalize", NORM_TRANSFORM_NO_ROT | NORM_NORMALIZE, MATRIX_3D_NO_ROT, true, false, true, false},
    {"norot_by_lengths", NORM_TRANSFORM_NO_ROT | NORM_NORMALIZE, MATRIX_3D_NO_ROT, true, false, true, true},
};

class NormalTransformTest : public ::testing::TestWithParam<normal_case> {};

TEST_P(NormalTransformTest, MatchesDoublePrecisionReference) {
  const normal_case &c = GetParam();
  const bool with_lengths = c.with_lengths;
  _tnl_init_transform_tables();
  // Seeding by index makes failures repeatable, and gives the rows with and without lengths the
  // same matrix and normals.
  std::mt19937 rng(77 + c.index);
  matrix_holder matrix(c.kind, rng);
  constexpr uint32_t count = 50;
  // Different from 1, so a scale that is dropped or applied twice changes the result.
  constexpr float scale = 0.75f;
  vec4_storage in_data(count), out_data(count);
  std::vector<float> lengths(count);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  for (uint32_t i = 0; i < count; i++) {
    for (unsigned k = 0; k < 3; k++)
      in_data[i][k] = value(rng);
    // Runs from 0.5 to 0.99 and is unrelated to the real lengths of the normals. The output can
    // match only if the function multiplies by these values instead of computing its own.
    lengths[i] = 0.5f + i * 0.01f;
  }
  vector4f_block in{}, out{};
  _tnl_vec4_init(&in, 0, in_data.data());
  in.size = 3;
  in.count = count;
  _tnl_vec4_init(&out, 0, out_data.data());
  ASSERT_NE(tnl_normal_xform_table[c.index], nullptr);
  tnl_normal_xform_table[c.index](matrix.rec, scale, &in, with_lengths ? lengths.data() : nullptr, &out);
  EXPECT_EQ(out.count, count);

  const float *inv = matrix.rec->inv;
  for (uint32_t i = 0; i < count; i++) {
    double t[3];
    for (unsigned r = 0; r < 3; r++) {
      const double x = in_data[i][0], y = in_data[i][1], z = in_data[i][2];
      const double n[3] = {x, y, z};
      // Normals go through the transpose of the inverse. Storage is by columns, so component r
      // takes the elements of column r: component 0 uses inv[0], inv[1] and inv[2], where a point
      // would use elements 0, 4 and 8.
      t[r] = c.transform ? x * inv[4 * r] + y * inv[4 * r + 1] + z * inv[4 * r + 2] : n[r];
      if (c.rescale)
        t[r] *= scale;
    }
    if (c.normalize) {
      if (with_lengths) {
        // The scale joins the supplied length only when the normal is also transformed. For
        // element 0 the factor is 0.5 * 0.75 = 0.375 with a transform and 0.5 without.
        const double factor = lengths[i] * (c.transform ? scale : 1.0);
        for (double &v : t)
          v *= factor;
      } else {
        const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        for (double &v : t)
          v /= len;
      }
    }
    // The tolerance is absolute near zero and grows with the expected value, so small components
    // do not fail on float rounding.
    for (unsigned r = 0; r < 3; r++)
      EXPECT_NEAR(out_data[i][r], t[r], 1e-5 * (1 + std::fabs(t[r]))) << "element " << i << " row " << r;
    EXPECT_EQ(out_data[i][3], -99.0f) << "the fourth component is the caller's";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, NormalTransformTest, ::testing::ValuesIn(normal_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NormalTransformEdges, TooShortNormals) {
  _tnl_init_transform_tables();
  gl_matrix_record *m = _vorn_matrix_new_record();
  // The inverse needs storage before the derived data is updated, because the normal transforms
  // read it.
  _vorn_matrix_alloc_inverse(m);
  // A uniform scale of 1e10 has an inverse of 1e-10, which turns ordinary input normals into
  // extremely short ones.
  const float scale_m[16] = {1e10f, 0, 0, 0, 0, 1e10f, 0, 0, 0, 0, 1e10f, 0, 0, 0, 0, 1};
  _vorn_matrix_load_floats(m, scale_m);
  _vorn_matrix_update_derived(m);
  const struct {
    unsigned index;
    float normal;
    float expected;
  } cases[] = {
      {NORM_NORMALIZE, 0.0f, 0.0f},                       // left alone
      {NORM_TRANSFORM | NORM_NORMALIZE, 3.16e-1f, 0.0f},  // squared length 3e-21 after the 1e-10 inverse
      {NORM_TRANSFORM_NO_ROT | NORM_NORMALIZE, 3.16e-1f, 0.0f},
      {NORM_TRANSFORM | NORM_NORMALIZE, 10.0f, 1.0f},  // squared length 1e-18: normalised
  };
  for (const auto &c : cases) {
    float in_data[1][4] = {{c.normal, 0, 0, 0}};
    // Filled with 9 so that the expected zeros must have been written by the function.
    float out_data[1][4] = {{9, 9, 9, 9}};
    vector4f_block in{}, out{};
    _tnl_vec4_init(&in, 0, in_data);
    in.count = 1;
    _tnl_vec4_init(&out, 0, out_data);
    tnl_normal_xform_table[c.index](m, 1.0f, &in, nullptr, &out);
    EXPECT_FLOAT_EQ(out_data[0][0], c.expected) << c.index << " " << c.normal;
    EXPECT_EQ(out_data[0][1], 0.0f);
  }
  // Reached even when a check above fails, since EXPECT macros do not leave the test.
  _vorn_matrix_free_record(m);
}

// ---- plane dot products and copies ----

TEST(PlaneDot, EachSizeAgainstReference) {
  _tnl_init_transform_tables();
  const float plane[4] = {0.5f, -2.0f, 3.0f, 4.0f};
  float data[3][4] = {{1, 2, 3, 4}, {-1, 0.5f, 2, 0}, {7, 7, 7, 2}};
  for (unsigned n = 2; n <= 4; n++) {
    vector4f_block in{};
    _tnl_vec4_init(&in, 0, data);
    in.size = n;
    in.count = 3;
    float out[6] = {};
    // The 8 is the output stride in bytes, so results land in out[0], out[2] and out[4], and the
    // slots between must stay 0.
    tnl_plane_dot_table[n](out, 8, &in, plane);  // every other float
    for (unsigned i = 0; i < 3; i++) {
      const float *v = data[i];
      // A missing z counts as 0 and a missing w as 1, so plane[3] is added whole below four
      // components. For the first point this gives 0.5 - 4 + 4 = 0.5 at size 2, 9.5 at size 3 and
      // 21.5 at size 4.
      double want =
          plane[0] * v[0] + plane[1] * v[1] + (n > 2 ? plane[2] * v[2] : 0.0) + (n > 3 ? plane[3] * v[3] : plane[3]);
      EXPECT_FLOAT_EQ(out[2 * i], static_cast<float>(want)) << n << " " << i;
      EXPECT_EQ(out[2 * i + 1], 0.0f);
    }
  }
}

TEST(MaskedCopy, EveryMaskCopiesExactlyItsComponents) {
  _tnl_init_transform_tables();
  float from_data[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  // Bit c of the mask selects component c, so mask 5 turns a zeroed element into 1, 0, 3, 0.
  for (unsigned mask = 0; mask < 16; mask++) {
    float to_data[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    vector4f_block from{}, to{};
    _tnl_vec4_init(&from, 0, from_data);
    from.stride = 0;  // one element for every vertex
    _tnl_vec4_init(&to, 0, to_data);
    to.count = 2;
    // Size 3 disagrees with most masks on purpose: the copy must leave the size and count of the
    // target alone.
    to.size = 3;
    _tnl_copy_components_table[mask](&to, &from);
    for (unsigned i = 0; i < 2; i++)
      for (unsigned c = 0; c < 4; c++)
        EXPECT_EQ(to_data[i][c], (mask & (1u << c)) ? from_data[0][c] : 0.0f) << mask;
    EXPECT_EQ(to.size, 3u);
    EXPECT_EQ(to.count, 2u);
  }
}

// ---- vectors ----

TEST(Vector4f, AllocateFillReleaseAndPrint) {
  vector4f_block vec{};
  _tnl_vec4_allocate(&vec, 0x100, 3, 16);
  ASSERT_NE(vec.storage, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(vec.storage) % 16, 0u);
  // The caller's 0x100 is kept, the low four bits mark all components as holding data, and 0x10 is
  // added by the allocation.
  EXPECT_EQ(vec.flags, 0x11fu);
  EXPECT_EQ(vec.stride, 16u);
  EXPECT_EQ(vec.size, 2u);
  EXPECT_EQ(vec.storage_count, 3u);
  for (unsigned i = 0; i < 3; i++)
    for (unsigned c = 0; c < 4; c++)
      vec.base[i][c] = 5.0f;
  // Set before the fills, which have to reach the last element, as the checks on base[2] confirm.
  vec.count = 3;
  // Filling a component with its default (0 for z, 1 for w) also clears its flag bit. Clearing
  // bits 3 and 2 takes 0x11f to 0x113.
  _tnl_vec4_fill_default_component(&vec, 3, 3);
  _tnl_vec4_fill_default_component(&vec, 3, 2);
  EXPECT_EQ(vec.flags, 0x113u);
  EXPECT_EQ(vec.base[2][2], 0.0f);
  EXPECT_EQ(vec.base[2][3], 1.0f);

  // Elements with a zero entry are left out of the printout, so only 0 and 2 appear below.
  const uint8_t cull[3] = {1, 0, 1};
  ::testing::internal::CaptureStderr();
  _tnl_vec4_print(&vec, cull, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "data-start\nstart-count(3)\n0:\t5.000000, 5.000000, 0, 1\n2:\t5.000000, 5.000000, 0, 1\n"
            "checking col 2 is clean as advertised  --> ok\n"
            "checking col 3 is clean as advertised  --> ok\n");
  // Bit 3 of the flags still says that w holds its default everywhere, so this write makes the
  // claim untrue and the printer must name element 1.
  vec.base[1][3] = 2.0f;
  ::testing::internal::CaptureStderr();
  _tnl_vec4_print(&vec, nullptr, false);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("col 3 is clean as advertised  --> Failed at 1 ******"),
            std::string::npos);

  _tnl_vec4_release(&vec);
  EXPECT_EQ(vec.storage, nullptr);
  EXPECT_EQ(vec.base, nullptr);
  EXPECT_EQ(vec.flags & VEC4_OWNS_STORAGE, 0u);
  _tnl_vec4_release(&vec);  // a second release does nothing
}

}  // namespace

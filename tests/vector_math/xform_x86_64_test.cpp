// The x86-64 point transforms: the same results as the portable row of the
// transform table for every matrix kind and input stride, and installed
// only when VORN_NO_ASM is unset (3DNow! ones only on processors with it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "vector_math/m_xform.h"
#include "vector_math/m_xform_x86_64.h"
#include "xform_fixture.h"

#if defined(__x86_64__)

namespace {

// Each listed routine is called directly and compared twice, with a product computed in doubles
// and with the portable routine for the same kind. A second test checks installation, by emptying
// the four-component row of the shared transform table and running the x86-64 setup with and
// without the environment variable. The last checks the CPUID helper that the installation test
// relies on. All of it is built only for x86-64.
struct Routine {
  const char *name;
  gl_matrix_kind kind;
  tnl_xform_func fn;
};

const Routine kRoutines[] = {
    {"sse general", MATRIX_GENERAL, _tnl_sse_xform_points4_general},
    {"sse identity", MATRIX_IDENTITY, _tnl_sse_xform_points4_identity},
    {"sse 3d", MATRIX_3D, _tnl_sse_xform_points4_3d},
    {"3dnow 3d no rot", MATRIX_3D_NO_ROT, _tnl_3dnow_xform_points4_3d_no_rot},
    {"3dnow perspective", MATRIX_PERSPECTIVE, _tnl_3dnow_xform_points4_perspective},
    {"3dnow 2d no rot", MATRIX_2D_NO_ROT, _tnl_3dnow_xform_points4_2d_no_rot},
    {"3dnow 2d", MATRIX_2D, _tnl_3dnow_xform_points4_2d},
};

tnl_xform_func portable(gl_matrix_kind kind) {
  // Filled locally instead of read from the shared table, whose entries may already be the x86-64
  // routines under test.
  tnl_xform_func row[MATRIX_KIND_COUNT];
  _tnl_portable_point_transforms4(row);
  return row[kind];
}

TEST(XformX86_64, SameResultsAsThePortableRoutinesForEveryStride) {
  std::mt19937 rng(7);
  for (const Routine &r : kRoutines)
    for (uint32_t stride : {16u, 32u, 272u, 0u}) {
      SCOPED_TRACE(testing::Message() << r.name << " stride " << stride);
      matrix_holder m(r.kind, rng);
      const uint32_t count = 37;
      // Stride is in bytes, hence the division by 4. Stride 0 is sized as 16 so the buffer is
      // never too small for one element: at 272 it holds 37 * 68 + 4 = 2520 floats.
      std::vector<float> input(size_t(count) * (stride ? stride : 16) / 4 + 4);
      std::uniform_real_distribution<float> value(-4.0f, 4.0f);
      for (float &f : input)
        f = value(rng);
      vector4f_block from{};
      from.first = input.data();
      from.count = count;
      from.stride = stride;
      from.size = 4;
      from.flags = VEC4_COMPONENT_BITS;
      vec4_storage got(count), want(count);
      vector4f_block a{}, b{};
      _tnl_vec4_init(&a, 0, got.data());
      _tnl_vec4_init(&b, 0, want.data());
      r.fn(&a, m.rec->m, &from);
      ASSERT_EQ(a.count, count);
      ASSERT_EQ(a.size, 4u);
      ASSERT_EQ(a.flags & VEC4_COMPONENT_BITS, VEC4_COMPONENT_BITS);
      // The reference: a full product in double precision.
      for (uint32_t i = 0; i < count; i++) {
        const float *p = input.data() + size_t(i) * stride / 4;
        for (int c = 0; c < 4; c++) {
          double s = 0;
          for (int k = 0; k < 4; k++)
            s += double(m.rec->m[k * 4 + c]) * p[k];
          // Looser than the comparison with the portable routine below, since single-precision
          // sums are set against double-precision ones here.
          EXPECT_NEAR(got[i][c], s, 1e-4 * (1 + std::abs(s))) << i << " " << c;
        }
      }
      // And the portable routine of the kind.
      {
        portable(r.kind)(&b, m.rec->m, &from);
        for (uint32_t i = 0; i < count; i++)
          for (int c = 0; c < 4; c++)
            EXPECT_FLOAT_EQ(got[i][c], want[i][c]) << i << " " << c;
      }
      // No elements: nothing written.
      from.count = 0;
      // Puts the marker back over the earlier result. The count must still drop from 37 to 0
      // although no element is written.
      got[0][0] = -99.0f;
      r.fn(&a, m.rec->m, &from);
      EXPECT_EQ(a.count, 0u);
      EXPECT_EQ(got[0][0], -99.0f);
    }
}

TEST(XformX86_64, InstalledOnlyWithoutVornNoAsm) {
  _tnl_init_transform_tables();
  // The table is shared by the whole process, so the row is saved here and copied back at the end
  // for later tests.
  tnl_xform_func saved[MATRIX_KIND_COUNT];
  tnl_xform_func *row = _tnl_point_transform_table[4];
  std::copy_n(row, MATRIX_KIND_COUNT, saved);
  // Emptied so that an entry is non-null only if the setup call below installed it.
  std::fill_n(row, MATRIX_KIND_COUNT, nullptr);
  setenv("VORN_NO_ASM", "", 1);
  _tnl_init_x86_64_transforms();
  for (uint32_t k = 0; k < MATRIX_KIND_COUNT; k++)
    EXPECT_EQ(row[k], nullptr) << k;
  unsetenv("VORN_NO_ASM");
  _tnl_init_x86_64_transforms();
  EXPECT_EQ(row[MATRIX_GENERAL], _tnl_sse_xform_points4_general);
  EXPECT_EQ(row[MATRIX_IDENTITY], _tnl_sse_xform_points4_identity);
  EXPECT_EQ(row[MATRIX_3D], _tnl_sse_xform_points4_3d);
  // The array is both input and output: the leaf number goes in through regs[0], and the four
  // registers come back in its place. For leaf 0x80000001, bit 31 of EDX, held in regs[3], reports
  // 3DNow!.
  uint32_t regs[4] = {0x80000001u, 0, 0, 0};
  _tnl_cpuid(regs);
  const bool has_3dnow = regs[3] & 0x80000000u;
  EXPECT_EQ(row[MATRIX_2D] == _tnl_3dnow_xform_points4_2d, has_3dnow);
  // Without 3DNow! the entry must stay null, because the setup installs nothing else for this
  // kind.
  EXPECT_EQ(row[MATRIX_PERSPECTIVE] == nullptr, !has_3dnow);
  std::copy_n(saved, MATRIX_KIND_COUNT, row);
}

TEST(XformX86_64, CpuidReportsTheVendorLeaf) {
  uint32_t regs[4] = {0, 0, 0, 0};
  _tnl_cpuid(regs);
  EXPECT_GE(regs[0], 1u);  // the highest standard leaf
}

}  // namespace

#endif

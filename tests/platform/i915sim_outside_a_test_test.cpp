// Run only by the ctests platform.batch_problems_outside_a_test_fail_*,
// which require the program to exit non-zero with the problem reported:
// a batch the device refuses, submitted in a suite's set-up, in its
// tear-down or by a static object's destructor after the last test.
#include "platform/i915sim_fixture.h"

namespace i915sim_test {
namespace {

// A blit whose rows end past its object's 4096 bytes, on G4x.
void submit_refused_batch() {
  vorn_i915sim_reset();
  ASSERT_EQ(0, vorn_i915sim_set_chip_id(kG4x));
  const int fd = open("/dev/dri/renderD128", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  drm_intel_bufmgr *bufmgr = drm_intel_bufmgr_gem_init(fd, 16384);
  ASSERT_NE(bufmgr, nullptr);
  drm_intel_bo *dst = drm_intel_bo_alloc(bufmgr, "dst", 4096, 4096);
  {
    BatchWriter outside(bufmgr);
    color_blt(outside, dst, 64, 4, {0, 60, 4, 70}, 0xffffffff);
    EXPECT_EQ(0, outside.submit(I915_EXEC_RENDER));
  }
  drm_intel_bo_unreference(dst);
  drm_intel_bufmgr_destroy(bufmgr);
  close(fd);
}

struct DISABLED_RefusedInSuiteSetUp : ::testing::Test {
  static void SetUpTestSuite() { submit_refused_batch(); }
};
TEST_F(DISABLED_RefusedInSuiteSetUp, Passes) {}

struct DISABLED_RefusedInSuiteTearDown : ::testing::Test {
  static void TearDownTestSuite() { submit_refused_batch(); }
};
TEST_F(DISABLED_RefusedInSuiteTearDown, Passes) {}

TEST(DISABLED_RefusedAfterTheLastTest, Passes) {
  struct AtExit {
    ~AtExit() { submit_refused_batch(); }
  };
  static AtExit at_exit;
}

}  // namespace
}  // namespace i915sim_test

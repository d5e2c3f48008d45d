// Vertical-blank routines on the simulated device, whose display counter
// advances by one per wait (more for a relative wait of n or an absolute
// wait ahead), and whose waits can be made to fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dri/common/dri_option_descriptions.h"
#include "dri/common/dri_util.h"
#include "dri/common/xmlconfig.h"
#include "dri/common/vblank.h"
#include "vorn_platform/i915sim.h"

namespace {

class VBlank : public ::testing::Test {
 protected:
  void SetUp() override {
    vorn_i915sim_reset();
    screen.fd = open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(screen.fd, 0);
    drawable.driScreenPriv = &screen;
    drawable.swap_interval = -1;
  }
  void TearDown() override {
    close(screen.fd);
    vorn_i915sim_reset();
  }
  dri_screen_record screen{};
  dri_drawable_record drawable{};
};

TEST_F(VBlank, DefaultFlagsAndInterval) {
  EXPECT_EQ(driVBlankDefaultFlags(nullptr), VBLANK_FLAG_INTERVAL | VBLANK_FLAG_THROTTLE);  // no option: mode 2
  struct Case {
    uint32_t flags;
    int32_t swap_interval;
    unsigned expected;
  } cases[] = {
      {0, 5, 0},
      {VBLANK_FLAG_INTERVAL, 5, 5},
      {VBLANK_FLAG_INTERVAL | VBLANK_FLAG_SYNC, 0, 0},
      {VBLANK_FLAG_THROTTLE, 5, 1},
      {VBLANK_FLAG_SYNC, 5, 1},
  };
  for (const Case &c : cases) {
    drawable.vblFlags = c.flags;
    drawable.swap_interval = c.swap_interval;
    EXPECT_EQ(driVBlankInterval(&drawable), c.expected) << c.flags;
  }
}

TEST(VBlankOptions, DefaultFlagsFollowTheVblankModeOption) {
  struct Case {
    const char *env;  // null: the driver's default, mode 3
    uint32_t flags;
  } cases[] = {
      {nullptr, VBLANK_FLAG_INTERVAL | VBLANK_FLAG_SYNC},
      {"0", 0},
      {"1", VBLANK_FLAG_INTERVAL},
      {"2", VBLANK_FLAG_INTERVAL | VBLANK_FLAG_THROTTLE},
  };
  for (const Case &c : cases) {
    if (c.env)
      setenv("vblank_mode", c.env, 1);
    else
      unsetenv("vblank_mode");
    dri_option_cache info{}, cache{};
    ::testing::internal::CaptureStderr();  // the environment override is announced
    driLoadOptionInfo(&info, __driConfigOptions, DRI_CONFIG_OPTION_COUNT);
    driLoadConfigFiles(&cache, &info, 0, "hx40");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(driVBlankDefaultFlags(&cache), c.flags) << (c.env ? c.env : "default");
    driFreeOptionValues(&cache);
    driFreeOptionInfo(&info);
  }
  unsetenv("vblank_mode");
}

TEST_F(VBlank, InitDrawableReadsTheCounterOnce) {
  drawable.vblFlags = VBLANK_FLAG_THROTTLE;
  driVBlankInitDrawable(&drawable);
  EXPECT_EQ(drawable.swap_interval, 1);
  EXPECT_EQ(drawable.vblSeq, 1u);
  EXPECT_EQ(drawable.vblank_base, 1u);
  driVBlankInitDrawable(&drawable);  // the interval is set: nothing
  EXPECT_EQ(vorn_i915sim_vblank_count(), 1u);

  dri_drawable_record quiet{};
  quiet.driScreenPriv = &screen;
  quiet.swap_interval = -1;
  quiet.vblFlags = VBLANK_FLAG_NO_IRQ;
  driVBlankInitDrawable(&quiet);
  EXPECT_EQ(quiet.swap_interval, -1);
  quiet.vblFlags = 0;
  driVBlankInitDrawable(&quiet);
  EXPECT_EQ(quiet.swap_interval, 0);
  EXPECT_EQ(vorn_i915sim_vblank_count(), 2u);
}

TEST_F(VBlank, WaitThrottlesToTheInterval) {
  struct Case {
    uint32_t flags;
    int32_t interval;
    uint32_t last;  // the drawable's last sequence before the wait
    uint32_t expect_seq;
    bool expect_missed;
  } cases[] = {
      // Counter at 10: the relative wait lands on 11.
      {VBLANK_FLAG_INTERVAL | VBLANK_FLAG_THROTTLE, 3, 10, 13, false},  // waits on to 13
      {VBLANK_FLAG_INTERVAL | VBLANK_FLAG_THROTTLE, 1, 10, 11, true},   // reached exactly, throttle
      {VBLANK_FLAG_INTERVAL | VBLANK_FLAG_THROTTLE, 1, 5, 11, true},    // long past
      {VBLANK_FLAG_SYNC, 1, 10, 11, false},                             // sync, exactly on time
      {VBLANK_FLAG_SYNC, 1, 8, 11, true},
      {VBLANK_FLAG_INTERVAL, 4, 0xFFFFFFFE, 11, true},  // across the wrap: past
  };
  for (const Case &c : cases) {
    vorn_i915sim_reset();
    drmVBlank vbl{};
    vbl.request.type = DRM_VBLANK_ABSOLUTE;
    vbl.request.sequence = 10;
    ASSERT_EQ(drmWaitVBlank(screen.fd, &vbl), 0);
    drawable.vblFlags = c.flags;
    drawable.swap_interval = c.interval;
    drawable.vblSeq = c.last;
    bool missed = !c.expect_missed;
    EXPECT_EQ(driVBlankWait(&drawable, &missed), 0);
    EXPECT_EQ(drawable.vblSeq, c.expect_seq) << c.flags << " " << c.last;
    EXPECT_EQ(missed, c.expect_missed) << c.flags << " " << c.last;
  }
  // Nothing to do without a wait flag or without interrupts.
  for (uint32_t flags : {0u, VBLANK_FLAG_THROTTLE | VBLANK_FLAG_NO_IRQ}) {
    const uint32_t before = vorn_i915sim_vblank_count();
    drawable.vblFlags = flags;
    bool missed = true;
    EXPECT_EQ(driVBlankWait(&drawable, &missed), 0);
    EXPECT_FALSE(missed);
    EXPECT_EQ(vorn_i915sim_vblank_count(), before);
  }
}

TEST_F(VBlank, MediaStreamCounter) {
  drawable.vblank_base = 0;
  drawable.msc_base = 100;
  int64_t msc = 0;
  EXPECT_EQ(driMscGetCounter32(&screen, nullptr, &msc), 0);
  EXPECT_EQ(msc, 1);
  EXPECT_EQ(driMscGetCounter32(&screen, &drawable, &msc), 0);
  EXPECT_EQ(msc, 102);  // sequence 2, rebased
  EXPECT_EQ(driVBlankCurrentSequence(&drawable), 0);
  EXPECT_EQ(drawable.vblSeq, 3u);

  // Without a divisor: wait for the target (absolute) or one blank.
  EXPECT_EQ(driMscWaitFor32(&drawable, 110, 0, 0, &msc), 0);
  EXPECT_EQ(msc, 110);
  EXPECT_EQ(vorn_i915sim_vblank_count(), 10u);
  EXPECT_EQ(driMscWaitFor32(&drawable, 0, 0, 0, &msc), 0);
  EXPECT_EQ(msc, 111);
  // With a divisor: the next counter with that remainder.
  EXPECT_EQ(driMscWaitFor32(&drawable, 0, 4, 3, &msc), 0);
  EXPECT_EQ(msc, 115);  // 112 read, then 115
  EXPECT_EQ(msc % 4, 3);
  EXPECT_EQ(driMscWaitFor32(&drawable, 0, 4, 0, &msc), 0);
  EXPECT_EQ(msc, 116);
  // Remainders a divisor never leaves are refused instead of waiting for ever.
  for (auto [div, rem] : {std::pair<int64_t, int64_t>{4, 4}, {4, -1}, {-2, 0}})
    EXPECT_EQ(driMscWaitFor32(&drawable, 0, div, rem, &msc), VBLANK_WAIT_FAILED) << div << " " << rem;
}

TEST_F(VBlank, FailedWaitsReportOnce) {
  vorn_i915sim_fail_vblank(EINVAL);
  drawable.vblFlags = VBLANK_FLAG_THROTTLE;
  drawable.swap_interval = 1;
  bool missed = true;
  int64_t msc = -7;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(driVBlankWait(&drawable, &missed), -1);
  EXPECT_EQ(driVBlankCurrentSequence(&drawable), -1);
  EXPECT_EQ(driMscGetCounter32(&screen, &drawable, &msc), -1);
  EXPECT_EQ(driMscWaitFor32(&drawable, 5, 0, 0, &msc), VBLANK_WAIT_FAILED);
  EXPECT_EQ(driMscWaitFor32(&drawable, 0, 2, 1, &msc), VBLANK_WAIT_FAILED);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "do_wait: drmWaitVBlank returned -1, IRQs don't seem to be working correctly.\n"
      "Try adjusting the vblank_mode configuration parameter.\n";
  // Once per process: this test may not be the first to fail a wait.
  EXPECT_TRUE(err == line || err.empty()) << err;
  EXPECT_EQ(msc, -7);
  EXPECT_EQ(drawable.vblSeq, 0u);
  vorn_i915sim_fail_vblank(0);
  EXPECT_EQ(driVBlankCurrentSequence(&drawable), 0);
}

TEST(ClipRects, OverlapArea) {
  struct Case {
    dri_clip_rect a, b;
    unsigned area;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, 25}, {{0, 0, 10, 10}, {10, 0, 20, 10}, 0},  // touching edges
      {{0, 0, 10, 10}, {2, 3, 4, 5}, 4},    {{0, 0, 65535, 65535}, {0, 0, 65535, 65535}, 65535u * 65535u},
      {{5, 5, 1, 1}, {0, 0, 10, 10}, 0},  // empty rectangle
  };
  for (const Case &c : cases) {
    EXPECT_EQ(driClipRectOverlapArea(&c.a, &c.b), c.area);
    EXPECT_EQ(driClipRectOverlapArea(&c.b, &c.a), c.area);
  }
}

}  // namespace

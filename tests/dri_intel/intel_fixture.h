// An Intel screen and context made in this process on the simulated
// device, for tests of the Intel layer's own operations.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <intel_bufmgr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dri/common/dri_util.h"
#include "dri/common/utils.h"
#include "dri/hx40/brw_driver.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_screen.h"
#include "dri/intel/intel_context.h"
#include "main/context.h"
#include "vorn_platform/dri_loader.h"
#include "vorn_platform/i915sim.h"

namespace intel_test {

class IntelFixture : public ::testing::Test {
 protected:
  // Screen and context on the chip; call first in SetUp.
  void open_screen(uint32_t chip = 0x0102) {
    vorn_i915sim_reset();
    ASSERT_EQ(vorn_i915sim_set_chip_id(chip), 0);
    INTEL_DEBUG = 0;
    // Freed objects leave the device at once, so that tests can count them.
    setenv("bo_reuse", "0", 1);
    fd_ = ::open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    brw_register_driver();
    psp_ = driDri2CreateScreen(0, fd_, const_cast<const dri_extension_record **>(vorn_platform::loader_extensions()),
                               &configs_, nullptr);
    ASSERT_NE(psp_, nullptr);
    screen_ = static_cast<intel_screen_record *>(psp_->private_);
    config_ = find_config(true, 24, 8);
    ASSERT_NE(config_, nullptr);
    dri_ctx_ = driDri2CreateContext(psp_, config_, nullptr, nullptr);
    ASSERT_NE(dri_ctx_, nullptr);
    intel_ = static_cast<intel_context_record *>(dri_ctx_->driverPrivate);
    // A second descriptor plays the loader's part: objects shared by name.
    other_fd_ = ::open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other_fd_, 0);
    other_ = drm_intel_bufmgr_gem_init(other_fd_, 4096);
    ASSERT_NE(other_, nullptr);
  }

  void SetUp() override { open_screen(); }

  void TearDown() override {
    INTEL_DEBUG = 0;
    unsetenv("bo_reuse");
    for (drm_intel_bo *bo : other_bos_)
      drm_intel_bo_unreference(bo);
    if (other_)
      drm_intel_bufmgr_destroy(other_);
    if (other_fd_ >= 0)
      ::close(other_fd_);
    if (VORN_CURRENT_CONTEXT())
      driUnbindContext(dri_ctx_);
    if (dri_ctx_)
      driCoreDestroyContext(dri_ctx_);
    if (psp_)
      driCoreDestroyScreen(psp_);
    driDestroyConfigs(const_cast<gl_visual_config **>(configs_));
    if (fd_ >= 0)
      ::close(fd_);
  }

  const gl_visual_config *find_config(bool double_buffer, unsigned depth, unsigned alpha) const {
    for (const gl_visual_config **c = configs_; c && *c; ++c)
      if (bool((*c)->doubleBufferMode) == double_buffer && unsigned((*c)->depthBits) == depth &&
          unsigned((*c)->alphaBits) == alpha && (*c)->accumRedBits == 0)
        return *c;
    return nullptr;
  }

  // An object on the other descriptor, filled with the byte, and its name.
  uint32_t named_object(uint32_t width, uint32_t height, uint32_t cpp, uint32_t tiling, uint8_t fill,
                        uint32_t *pitch_bytes) {
    unsigned long pitch = 0;
    drm_intel_bo *bo =
        drm_intel_bo_alloc_tiled(other_, "loader buffer", int(width), int(height), int(cpp), &tiling, &pitch, 0);
    EXPECT_NE(bo, nullptr);
    if (!bo)
      return 0;
    other_bos_.push_back(bo);
    std::vector<uint8_t> bytes(bo->size, fill);
    EXPECT_EQ(drm_intel_bo_subdata(bo, 0, bytes.size(), bytes.data()), 0);
    uint32_t name = 0;
    EXPECT_EQ(drm_intel_bo_flink(bo, &name), 0);
    *pitch_bytes = uint32_t(pitch);
    return name;
  }

  // Commands waiting in the context's batch.
  void pend_commands(uint32_t bytes) {
    for (uint32_t i = 0; i < bytes / 4; ++i)
      intel_batch_emit_group(intel_->batch, {MI_NOOP}, false);
  }
  uint32_t batch_used() const { return intel_batch_used(intel_->batch); }

  // The bytes of a buffer object as a GTT map shows them: a tiled object
  // linear with its pitch, as the driver's own maps see it.
  static std::vector<uint8_t> read_bo(drm_intel_bo *bo, size_t size) {
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(drm_intel_gem_bo_map_gtt(bo), 0);
    if (bo->virt && size <= bo->size)
      std::memcpy(bytes.data(), bo->virt, size);
    drm_intel_gem_bo_unmap_gtt(bo);
    return bytes;
  }

  int fd_ = -1, other_fd_ = -1;
  const gl_visual_config **configs_ = nullptr;
  const gl_visual_config *config_ = nullptr;
  dri_screen_record *psp_ = nullptr;
  intel_screen_record *screen_ = nullptr;
  dri_context_record *dri_ctx_ = nullptr;
  intel_context_record *intel_ = nullptr;
  drm_intel_bufmgr *other_ = nullptr;
  std::vector<drm_intel_bo *> other_bos_;
};

// Captures what the calling code prints on stderr.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    ::testing::internal::CaptureStderr();
  }
  std::string text() {
    std::fflush(stderr);
    return ::testing::internal::GetCapturedStderr();
  }
};

// Logs every ioctl of the simulated device on stderr for one scope.
class ScopedTrace {
 public:
  ScopedTrace() {
    setenv("VORN_I915SIM_TRACE", "1", 1);
    vorn_i915sim_reset();
  }
  ~ScopedTrace() {
    unsetenv("VORN_I915SIM_TRACE");
    vorn_i915sim_reset();
  }
};

// printf into a string, for expected trace lines with pointers.
template <typename... Args>
std::string format(const char *fmt, Args... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

}  // namespace intel_test

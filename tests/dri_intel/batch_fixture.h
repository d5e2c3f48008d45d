// An Intel context reduced to what the batch uses, on the simulated device
// with a buffer manager of its own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <intel_bufmgr.h>

#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_decode.h"
#include "dri/intel/intel_screen.h"
#include "vorn_platform/i915sim.h"

namespace batch_test {

// Sets up a bare Intel context on the simulated device, so that tests can write commands and then
// inspect what the kernel side received. The chip id chosen here reaches the simulator, the screen
// record and, through the chip table, the context's generation. open_device() builds from the
// descriptor up to the batch, and close_device() undoes it in reverse and checks for leaked
// objects. In between, emit() and flush() drive the driver's batch, while last_batch() and
// words_of() read the simulator's record of it.
constexpr uint32_t k965 = 0x29a2;
constexpr uint32_t kG4x = 0x2a42;
constexpr uint32_t kIronlake = 0x0046;
constexpr uint32_t kSandybridge = 0x0126;

// Test names by chip family.
inline std::string chip_family(const testing::TestParamInfo<uint32_t> &info) {
  switch (info.param) {
  case k965: return "965";
  case kG4x: return "G4x";
  case kIronlake: return "Ironlake";
  default: return "Sandybridge";
  }
}
constexpr unsigned kRenderRing = 1;
constexpr unsigned kBlitRing = 3;

class BatchOnDevice {
 protected:
  // Returns void because the fatal gtest assertions in it return early; a caller has to check for
  // failure itself.
  void open_device(uint32_t chip) {
    // Clears batches and injected failures of an earlier test before the chip is chosen and the
    // device opened.
    vorn_i915sim_reset();
    ASSERT_EQ(0, vorn_i915sim_set_chip_id(chip));
    fd_ = open("/dev/dri/renderD128", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    screen_.deviceID = chip;
    screen_.bufmgr = drm_intel_bufmgr_gem_init(fd_, 16384);
    ASSERT_NE(screen_.bufmgr, nullptr);
    // Zeroed memory leaves the backend's function table and the throttle marker null until a test
    // or the driver fills them.
    intel_ = static_cast<intel_context_record *>(std::calloc(1, sizeof(intel_context_record)));
    intel_->bufmgr = screen_.bufmgr;
    intel_->intelScreen = &screen_;
    intel_->gen = intel_get_chip_info(chip)->gen;
    intel_->maxBatchSize = 16384;
    // Comes last because the batch gets nothing but the context and has to find its fields filled
    // in.
    intel_->batch = intel_batch_create(intel_);
    ASSERT_NE(intel_->batch, nullptr);
  }

  void close_device() {
    if (intel_) {
      intel_batch_free(intel_->batch);
      // The marker holds a reference of its own, which would otherwise show up as a live object
      // below.
      if (intel_->first_post_swapbuffers_batch)
        drm_intel_bo_unreference(intel_->first_post_swapbuffers_batch);
      std::free(intel_);
      intel_ = nullptr;
    }
    if (screen_.bufmgr)
      drm_intel_bufmgr_destroy(screen_.bufmgr);
    screen_.bufmgr = nullptr;
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
    // Counted only after the buffer manager and the descriptor are gone, so anything left is a
    // leak.
    EXPECT_EQ(0u, vorn_i915sim_live_objects());
    vorn_i915sim_reset();
    INTEL_DEBUG = 0;
  }

  intel_batch *batch() { return intel_->batch; }

  void emit(std::initializer_list<uint32_t> words, bool blit = false) { intel_batch_emit_group(batch(), words, blit); }
  void flush() { intel_batch_flush_at(batch(), "test", 1); }

  static std::vector<uint32_t> words_of(const vorn_i915sim_batch *b) {
    std::vector<uint32_t> words(b->length / 4);
    std::memcpy(words.data(), b->bytes, words.size() * 4);
    return words;
  }
  // Null when nothing was submitted, so callers assert on it before reading.
  const vorn_i915sim_batch *last_batch() {
    const unsigned n = vorn_i915sim_batch_count();
    return n ? vorn_i915sim_get_batch(n - 1) : nullptr;
  }
  // The driver's own decoder over a recorded batch.
  std::string decode(const vorn_i915sim_batch *b) {
    const std::vector<uint32_t> words = words_of(b);
    testing::internal::CaptureStderr();
    intel_batch_decode(words.data(), static_cast<uint32_t>(words.size()), static_cast<uint32_t>(b->gpu_address),
                       screen_.deviceID, false);
    return testing::internal::GetCapturedStderr();
  }

  int fd_ = -1;
  intel_screen_record screen_ = {};
  intel_context_record *intel_ = nullptr;
};

}  // namespace batch_test

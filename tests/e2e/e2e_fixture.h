// The built driver opened once per test program through the platform
// loader, on the simulated device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dri/intel/intel_decode.h"

#include "vorn_platform/dri_loader.h"
#include "vorn_platform/i915sim.h"

namespace e2e {

// One chip of each generation the end-to-end tests run on.
struct Chip {
  const char *family;
  uint32_t id;
};
inline constexpr Chip kChips[] = {{"i965", 0x2982}, {"g4x", 0x2a42}, {"ironlake", 0x0042}, {"sandybridge", 0x0102}};

inline vorn_platform::DriDriver &driver() {
  static std::unique_ptr<vorn_platform::DriDriver> instance = [] {
    std::string error;
    if (const char *dir = std::getenv("VORN_BUILD_DIR")) vorn_platform::set_driver_path(dir);
    auto d = vorn_platform::DriDriver::open(&error);
    if (!d) ADD_FAILURE() << error;
    return d;
  }();
  return *instance;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { vorn_i915sim_reset(); }

  std::unique_ptr<vorn_platform::DriScreen> make_screen(uint32_t chip) {
    std::string error;
    auto screen = vorn_platform::DriScreen::create(driver(), chip, &error);
    EXPECT_NE(screen, nullptr) << error;
    return screen;
  }
};

// The driver's decoder over every batch recorded since the last clear;
// `strict` also asks that it knows every command.
inline std::string decoded_batches(uint32_t chip, bool strict = true) {
  std::string text;
  for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i) {
    const vorn_i915sim_batch *b = vorn_i915sim_get_batch(i);
    EXPECT_STREQ(b->problems, "");
    std::vector<uint32_t> words(b->length / 4);
    std::memcpy(words.data(), b->bytes, b->length);
    testing::internal::CaptureStdout();
    const int failures = intel_batch_decode(words.data(), uint32_t(words.size()), uint32_t(b->gpu_address), chip, false);
    text += testing::internal::GetCapturedStdout();
    if (strict) {
      EXPECT_EQ(failures, 0) << text;
    }
  }
  return text;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char *name_;
  std::string old_;
  bool had_ = false;
};

// Loader tokens of the configuration attributes the tests read.
enum : unsigned {
  kBufferSize = 1,
  kRedSize = 3,
  kAlphaSize = 7,
  kDepthSize = 9,
  kStencilSize = 10,
  kAccumRedSize = 11,
  kDoubleBuffer = 20,
  kRenderType = 17,
};

}  // namespace e2e

// Window buffers that are X-tiled, as X servers hand them out, or linear:
// the window size, the cases and what their batches and pixels must show.
#pragma once

#include <i915_drm.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace e2e::tiled_window {

// Wide and tall enough for several X tiles across and down at either size.
inline constexpr int kWidth = 300, kHeight = 20;
inline constexpr uint32_t kTilings[] = {I915_TILING_NONE, I915_TILING_X};

using Param = std::tuple<Chip, uint32_t, Format>;

inline std::string param_name(const testing::TestParamInfo<Param> &info) {
  return std::string(std::get<0>(info.param).family) + (std::get<1>(info.param) ? "_xtiled_" : "_linear_") +
         std::get<2>(info.param).name;
}

inline uint32_t value_at(const std::vector<uint8_t> &bytes, uint32_t pitch, unsigned cpp, int x, int y) {
  uint32_t v = 0;
  std::memcpy(&v, &bytes[size_t(y) * pitch + size_t(x) * cpp], cpp);
  return v;
}

// Pixels of a window buffer read back that differ from want(x, y).
template <typename F>
int mismatches(const std::vector<uint8_t> &bytes, uint32_t pitch, unsigned cpp, F &&want) {
  if (bytes.size() < size_t(pitch) * kHeight)
    return -1;
  int bad = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      bad += value_at(bytes, pitch, cpp, x, y) != want(x, y);
  return bad;
}

// Every batch recorded since the last clearing ran without a problem, and
// X-tiled objects took part exactly when the window's buffers are tiled.
inline void expect_clean_batches(uint32_t window_tiling) {
  bool saw_tiled = false;
  for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i) {
    const vorn_i915sim_batch *b = vorn_i915sim_get_batch(i);
    EXPECT_STREQ(b->problems, "");
    for (uint32_t k = 0; k < b->object_count; ++k)
      saw_tiled |= b->objects[k].tiling == I915_TILING_X;
  }
  EXPECT_EQ(saw_tiled, window_tiling == I915_TILING_X);
}

}  // namespace e2e::tiled_window

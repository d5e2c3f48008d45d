// The comparison of the hardware path's pixels with the software path's
// (tools/compare/path_compare.h, where the rules are), as the end-to-end
// tests use it: failures added to the running test, and the cases the
// simulated device's model cannot draw yet.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tools/compare/path_compare.h"
#include "vorn_platform/i915sim.h"

namespace path_compare {

// Whether the simulated device's 3D model runs the chip's pipeline: the
// device says (vorn_i915sim_3d_model_runs), so a generation joins every
// comparison when the model gains it.
inline bool model_runs(uint32_t chip_id) { return vorn_i915sim_3d_model_runs(chip_id) != 0; }

// What the model cannot draw yet: the comparisons of these cases are left
// out, with the reason printed. `name` is "Suite.Test" of an end-to-end
// test or "scene NAME" of a renderer scene.
struct ModelGap {
  const char *name;
  const char *family;  // null: every family
  const char *why;
};
inline constexpr std::array<ModelGap, 0> kModelGaps{};

inline const char *model_gap(const std::string &name, const std::string &family) {
  for (const ModelGap &g : kModelGaps)
    if (name == g.name && (!g.family || family == g.family))
      return g.why;
  return nullptr;
}

// Adds a failure for each of the first few pixels the rules do not
// explain, and one that names the rules that explain the others; returns
// how many are unexplained.
inline int unexplained_pixels(const Image &software, const Image &hardware, const Rules &rules = {},
                              const std::string &what = "") {
  const Report report = compare(software, hardware, rules);
  if (!report.error.empty()) {
    ADD_FAILURE() << what << ": " << report.error;
    return -1;
  }
  for (size_t i = 0; i < report.unexplained.size() && i < 8; i++) {
    const Unexplained &u = report.unexplained[i];
    ADD_FAILURE() << what << ": pixel (" << u.x << ", " << u.y << "): hardware " << u.hardware << ", software "
                  << u.software << ": " << u.why;
  }
  if (!report.unexplained.empty())
    ADD_FAILURE() << what << ": " << report.summary();
  return int(report.unexplained.size());
}

}  // namespace path_compare

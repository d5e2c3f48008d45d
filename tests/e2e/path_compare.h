// The hardware path's pixels against the software path's, for the tests
// that draw the same thing on both (the end-to-end pixel tests and the
// renderer's scenes).
//
// Away from edges (a pixel whose software neighbours all share its value)
// colours agree within 2/255 per channel and integer state (stencil)
// exactly. At an edge the paths may differ by these rasterisation rules:
//   - the top-left rule: the hardware fills a pixel whose centre lies on
//     an edge only for top and left edges; the software rasterizer breaks
//     such ties its own way;
//   - vertex snapping: the hardware snaps window coordinates to 1/256
//     pixel, the software rasterizer keeps floats, so a centre that lies
//     within the snapping distance of an edge can fall on either side;
//   - attribute evaluation: the hardware evaluates plane equations from
//     the first vertex of each triangle, the software rasterizer from its
//     own span set-up, so colours at shared edges of two triangles may
//     come from either triangle;
// so an edge pixel's hardware colour lies, per channel, within 4/255 of
// the range of its software neighbours' colours and of what two software
// pixels in a line from it continue to (the value its triangle has there
// when only the hardware covers it; a silhouette pixel may take either
// side's colour); an edge pixel's integer state is one of its software
// neighbours'. Depth (D24S8 words) is converted from float by rounding on
// the hardware path and by truncating in the software path's clears, so
// depths agree within one unit of 2^-24, stencils exactly.
//
// Where the driver draws something on the hardware path that the software
// path draws otherwise by design, the test names the rule and the area,
// and the hardware's pixels there are held to what the hardware draws:
//   - smooth points are aliased (kSmoothPointsAliased): the hardware has
//     no antialiased points, and the driver draws a smooth point on it as
//     an aliased point of its size (only the strict-conformance option
//     sends them to software), the square of pixel centres within half
//     the size of the point's centre in the point's colour, where the
//     software path draws a disc with coverage at its rim;
//   - stippled strips restart the stipple at each segment
//     (kStippleRestartsPerSegment): the hardware starts the pattern anew
//     with each line it draws, and the driver draws a stippled line strip
//     or loop on it as such lines (only the strict-conformance option sends
//     them to software), where the software path runs the pattern on from
//     one segment into the next;
//   - smooth lines' coverage (kSmoothLineCoverage): the hardware ramps a
//     pixel's coverage over its centre's distance from the line's edges
//     and ends, the software path counts 16 samples of the pixel inside
//     the line's rectangle; along a line that is not axis-aligned the two
//     differ by up to an eighth of the colour (a pixel on a diagonal line
//     one pixel wide is whole on the hardware, 14/16 in software), so near
//     a smooth line colours agree within kSmoothLineTolerance.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The rules by which the two paths draw an area differently by design.
inline constexpr const char *kSmoothPointsAliased = "smooth points are aliased on the hardware path";
inline constexpr const char *kStippleRestartsPerSegment = "the hardware restarts the stipple at each segment";
inline constexpr const char *kSmoothLineCoverage =
    "smooth lines' coverage is ramped on the hardware, sampled in software";
constexpr int kSmoothLineTolerance = 36;  // an eighth, and rounding

// An area, pixels [x0, x1] x [y0, y1] of the image, where the hardware
// draws `colour` by a named rule.
struct DrawnAs {
  const char *rule;
  int x0, y0, x1, y1;
  uint8_t colour[4];
};

// The square a smooth point of `size` centred at (cx, cy) is drawn as on
// the hardware path, in an image whose rows run top first as the
// hardware's do: the pixels whose centres lie in [c - size / 2, c + size / 2)
// on both axes.
inline DrawnAs smooth_point_drawn_aliased(double cx, double cy, double size, const std::array<uint8_t, 4> &colour) {
  auto first = [&](double c) { return int(std::ceil(c - size / 2 - 0.5)); };
  auto last = [&](double c) { return int(std::ceil(c + size / 2 - 0.5)) - 1; };
  return {kSmoothPointsAliased, first(cx), first(cy), last(cx), last(cy), {colour[0], colour[1], colour[2], colour[3]}};
}

// An area, pixels [x0, x1] x [y0, y1] of the image, where a named rule lets
// the paths' colours differ by up to `tolerance` a channel.
struct Looser {
  const char *rule;
  int x0, y0, x1, y1;
  int tolerance;
};

// The pixels near a smooth line of `width` from (x0, y0) to (x1, y1) in
// image coordinates: its bounds, one pixel beyond half its width.
inline Looser smooth_line_coverage(double x0, double y0, double x1, double y1, double width) {
  const double reach = width / 2 + 1;
  return {kSmoothLineCoverage,
          int(std::floor(std::min(x0, x1) - reach)),
          int(std::floor(std::min(y0, y1) - reach)),
          int(std::ceil(std::max(x0, x1) + reach)),
          int(std::ceil(std::max(y0, y1) + reach)),
          kSmoothLineTolerance};
}

constexpr int kTolerance = 2;
// Where a saturating highlight flattens the software gradient, the
// continuation of two pixels falls short of the other facet's value.
constexpr int kEdgeTolerance = 4;

// Pixels of `channels` bytes each, rows of `width`.
struct Image {
  int width = 0, height = 0, channels = 4;
  std::vector<uint8_t> bytes;
  const uint8_t *pixel(int x, int y) const {
    return &bytes[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
  }
};

// What is compared: the first `compared` channels of each pixel, as colours
// (within the tolerances) or as integer state (exactly).
struct Rules {
  int compared = 3;
  bool integer = false;
  bool depth_stencil = false;  // D24S8 words, as the header says
  std::vector<DrawnAs> drawn_as{};
  std::vector<Looser> looser{};
};

inline bool near(const uint8_t *a, const uint8_t *b, const Rules &r) {
  if (r.depth_stencil) {
    uint32_t x = 0, y = 0;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x >> 24 == y >> 24 && std::abs(int(x & 0xffffff) - int(y & 0xffffff)) <= 1;
  }
  for (int c = 0; c < r.compared; c++)
    if (std::abs(int(a[c]) - int(b[c])) > (r.integer ? 0 : kTolerance))
      return false;
  return true;
}

// Adds a failure for each of the first few pixels the rules do not
// explain; returns how many there are.
inline int unexplained_pixels(const Image &software, const Image &hardware, const Rules &rules = {},
                              const std::string &what = "") {
  if (software.bytes.size() != hardware.bytes.size() || software.width != hardware.width ||
      software.bytes.size() != size_t(software.width) * size_t(software.height) * size_t(software.channels)) {
    ADD_FAILURE() << what << ": the two images differ in size";
    return -1;
  }
  const int w = software.width, h = software.height, n = rules.compared;
  int wrong = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t *hw = hardware.pixel(x, y), *sw = software.pixel(x, y);
      const DrawnAs *area = nullptr;
      for (const DrawnAs &a : rules.drawn_as)
        if (x >= a.x0 && x <= a.x1 && y >= a.y0 && y <= a.y1)
          area = &a;
      if (area) {
        if (!near(hw, area->colour, rules) && wrong++ < 8)
          ADD_FAILURE() << what << ": pixel (" << x << ", " << y << "), where " << area->rule << ": hardware "
                        << int(hw[0]) << "," << int(hw[1]) << "," << int(hw[2]);
        continue;
      }
      bool at_edge = false, one_of_neighbours = false;
      int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
      auto widen = [&](const uint8_t *v) {
        for (int c = 0; c < n; c++) {
          lo[c] = std::min(lo[c], int(v[c]));
          hi[c] = std::max(hi[c], int(v[c]));
        }
      };
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h)
            continue;
          const uint8_t *s = software.pixel(nx, ny);
          at_edge |= !near(s, sw, rules);
          one_of_neighbours |= near(s, hw, rules);
          widen(s);
          const int fx = nx + dx, fy = ny + dy;
          if ((dx || dy) && fx >= 0 && fy >= 0 && fx < w && fy < h) {
            // The colour two pixels in a line continue to: 2a - b, clamped.
            const uint8_t *f = software.pixel(fx, fy);
            uint8_t line[4] = {};
            for (int c = 0; c < n; c++)
              line[c] = uint8_t(std::clamp(2 * int(s[c]) - int(f[c]), 0, 255));
            widen(line);
          }
        }
      int tolerance = 0;
      for (const Looser &a : rules.looser)
        if (x >= a.x0 && x <= a.x1 && y >= a.y0 && y <= a.y1)
          tolerance = std::max(tolerance, a.tolerance);
      bool explained;
      if (!at_edge) {
        explained = near(hw, sw, rules);
      } else if (rules.integer || rules.depth_stencil) {
        explained = one_of_neighbours;
      } else {
        explained = true;
        for (int c = 0; c < n; c++)
          explained &= hw[c] + kEdgeTolerance >= lo[c] && hw[c] <= hi[c] + kEdgeTolerance;
      }
      if (!explained && tolerance) {
        explained = true;
        for (int c = 0; c < n; c++)
          explained &= std::abs(int(hw[c]) - int(sw[c])) <= tolerance;
      }
      if (explained)
        continue;
      if (wrong++ < 8) {
        std::string hv, sv;
        for (int c = 0; c < n; c++) {
          hv += (c ? "," : "") + std::to_string(hw[c]);
          sv += (c ? "," : "") + std::to_string(sw[c]);
        }
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") " << (at_edge ? "at an edge" : "away from edges")
                      << ": hardware " << hv << ", software " << sv;
      }
    }
  return wrong;
}

}  // namespace path_compare

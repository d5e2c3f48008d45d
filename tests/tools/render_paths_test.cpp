// The renderer's scenes on the hardware path (the simulated device's 3D
// model running the driver's batches) against the software path, on the
// chips whose pipeline the model runs.
//
// Away from edges (a pixel whose software neighbours all share its colour)
// the two agree within 2/255 per channel. At an edge the paths may differ
// by these rasterisation rules:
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
// side's colour).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

#include "tools/render/scenes.h"

namespace {

constexpr int kSize = 64;
constexpr int kTolerance = 2;
// Where a saturating highlight flattens the software gradient, the
// continuation of two pixels falls short of the other facet's value.
constexpr int kEdgeTolerance = 4;

// The scenes the model draws whole; "lines" has antialiased lines and
// points, which the model draws aliased.
const char *const kScenes[] = {"clear", "triangles", "depth", "blend", "lit", "mipmap", "dlist", "glsl", "arb"};

class RenderPaths : public ::testing::TestWithParam<std::tuple<const char *, const char *>> {
 protected:
  static vorn_render::Frame render(const char *family, const char *name, vorn_render::Path path) {
    if (const char *dir = std::getenv("VORN_BUILD_DIR"))
      vorn_platform::set_driver_path(dir);
    uint32_t chip = 0;
    EXPECT_TRUE(vorn_render::chip_of_family(family, &chip));
    std::string error;
    auto renderer = vorn_render::Renderer::open(chip, kSize, kSize, &error, path);
    EXPECT_NE(renderer, nullptr) << error;
    const vorn_render::Scene *scene = vorn_render::find_scene(name);
    EXPECT_NE(scene, nullptr);
    if (!renderer || !scene)
      return {};
    return renderer->render(*scene);
  }
};

bool near(const uint8_t *a, const uint8_t *b) {
  for (int c = 0; c < 3; c++)
    if (std::abs(int(a[c]) - int(b[c])) > kTolerance)
      return false;
  return true;
}

void widen(const uint8_t *v, int lo[3], int hi[3]) {
  for (int c = 0; c < 3; c++) {
    lo[c] = std::min(lo[c], int(v[c]));
    hi[c] = std::max(hi[c], int(v[c]));
  }
}

// The colour two pixels in a line continue to: 2a - b, clamped.
void extrapolate(const uint8_t *a, const uint8_t *b, uint8_t out[3]) {
  for (int c = 0; c < 3; c++)
    out[c] = uint8_t(std::clamp(2 * int(a[c]) - int(b[c]), 0, 255));
}

TEST_P(RenderPaths, HardwareAgreesWithSoftware) {
  const auto [family, name] = GetParam();
  const vorn_render::Frame sw = render(family, name, vorn_render::Path::software);
  const vorn_render::Frame hw = render(family, name, vorn_render::Path::hardware);
  EXPECT_EQ(hw.problems, "");
  ASSERT_EQ(sw.rgba.size(), size_t(kSize) * kSize * 4);
  ASSERT_EQ(hw.rgba.size(), sw.rgba.size());
  int interior = 0, edge = 0;
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const uint8_t *h = hw.pixel(x, y), *s = sw.pixel(x, y);
      bool at_edge = false;
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= kSize || ny >= kSize)
            continue;
          at_edge |= !near(sw.pixel(nx, ny), s);
          widen(sw.pixel(nx, ny), lo, hi);
          const int fx = nx + dx, fy = ny + dy;
          if ((dx || dy) && fx >= 0 && fy >= 0 && fx < kSize && fy < kSize) {
            uint8_t line[3];
            extrapolate(sw.pixel(nx, ny), sw.pixel(fx, fy), line);
            widen(line, lo, hi);
          }
        }
      bool explained = true;
      for (int c = 0; c < 3; c++)
        explained &= h[c] + kEdgeTolerance >= lo[c] && h[c] <= hi[c] + kEdgeTolerance;
      if (!at_edge && !near(h, s) && interior++ < 8)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") away from edges: hardware " << int(h[0]) << "," << int(h[1])
                      << "," << int(h[2]) << ", software " << int(s[0]) << "," << int(s[1]) << "," << int(s[2]);
      if (at_edge && !explained && edge++ < 8)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") at an edge: hardware " << int(h[0]) << "," << int(h[1])
                      << "," << int(h[2]) << " is outside its software neighbourhood's colours " << lo[0] << "-"
                      << hi[0] << " " << lo[1] << "-" << hi[1] << " " << lo[2] << "-" << hi[2];
    }
  EXPECT_EQ(interior, 0);
  EXPECT_EQ(edge, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, RenderPaths,
                         ::testing::Combine(::testing::Values("965", "G4x", "Ironlake", "Sandybridge"),
                                            ::testing::ValuesIn(kScenes)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

}  // namespace

// The renderer's scenes on the hardware path (the simulated device's 3D
// model running the driver's batches) against the software path, on every
// family whose pipeline the model runs, by the rules of e2e/path_compare.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/path_compare.h"
#include "tools/render/scenes.h"

namespace {

constexpr int kSize = 64;

// Every scene; path_compare::kModelGaps says which the model cannot draw
// yet.
const char *const kScenes[] = {"clear",  "triangles", "depth", "blend", "lit",
                               "mipmap", "lines",     "dlist", "glsl",  "arb"};

class RenderPaths : public ::testing::TestWithParam<std::tuple<const char *, const char *>> {
 protected:
  // The scene's frame on the path, and with `geometry` what it draws.
  static vorn_render::Frame render(const char *family, const char *name, vorn_render::Path path,
                                   path_compare::Geometry *geometry = nullptr) {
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
    if (geometry)
      *geometry = renderer->geometry(*scene);
    return renderer->render(*scene);
  }
};

TEST_P(RenderPaths, HardwareAgreesWithSoftware) {
  const auto [family, name] = GetParam();
  uint32_t chip = 0;
  ASSERT_TRUE(vorn_render::chip_of_family(family, &chip));
  if (!path_compare::model_runs(chip))
    GTEST_SKIP() << "the 3D model does not run " << family << "'s pipeline yet";
  if (const char *why = path_compare::model_gap(std::string("scene ") + name, family))
    GTEST_SKIP() << why;
  path_compare::Geometry geometry;
  const vorn_render::Frame sw = render(family, name, vorn_render::Path::software, &geometry);
  const vorn_render::Frame hw = render(family, name, vorn_render::Path::hardware);
  EXPECT_EQ(hw.problems, "");
  ASSERT_EQ(sw.rgba.size(), size_t(kSize) * kSize * 4);
  ASSERT_EQ(hw.rgba.size(), sw.rgba.size());
  path_compare::Image s = vorn_render::image_of(sw);
  s.geometry = {geometry};
  EXPECT_EQ(path_compare::unexplained_pixels(
                s, vorn_render::image_of(hw),
                vorn_render::comparison_rules(*vorn_render::find_scene(name), kSize, kSize), name),
            0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, RenderPaths,
                         ::testing::Combine(::testing::Values("965", "G4x", "Ironlake", "Sandybridge"),
                                            ::testing::ValuesIn(kScenes)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

}  // namespace

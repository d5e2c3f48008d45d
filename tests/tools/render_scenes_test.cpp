// The renderer's scenes on every chip family: pixels at points worked out
// from each scene's geometry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/render/scenes.h"

namespace {

class RenderScenes : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (const char *dir = std::getenv("VORN_BUILD_DIR"))
      vorn_platform::set_driver_path(dir);
    uint32_t chip = 0;
    ASSERT_TRUE(vorn_render::chip_of_family(GetParam(), &chip));
    std::string error;
    renderer_ = vorn_render::Renderer::open(chip, kSize, kSize, &error);
    ASSERT_NE(renderer_, nullptr) << error;
  }

  vorn_render::Frame render(const char *name) {
    const vorn_render::Scene *scene = vorn_render::find_scene(name);
    EXPECT_NE(scene, nullptr) << name;
    return scene ? renderer_->render(*scene) : vorn_render::Frame{};
  }

  // The pixel at window coordinates (x, y), y measured from the bottom as
  // GL measures it; the frame's rows run top first.
  static void expect_pixel(const vorn_render::Frame &f, int x, int y, int r, int g, int b, int tolerance = 1) {
    const uint8_t *p = f.pixel(x, f.height - 1 - y);
    EXPECT_NEAR(p[0], r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(p[1], g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(p[2], b, tolerance) << "at " << x << "," << y;
  }

  static constexpr int kSize = 64;
  std::unique_ptr<vorn_render::Renderer> renderer_;
};

TEST_P(RenderScenes, ClearColoursFillTheScissoredQuadrants) {
  const vorn_render::Frame f = render("clear");
  ASSERT_EQ(f.width, kSize);
  // Quadrant q spans [x + 4, x + 28) x [y + 4, y + 28) of its 32x32 corner.
  const int colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2) * 32, y = (q / 2) * 32;
    for (int px : {x + 4, x + 16, x + 27})
      for (int py : {y + 4, y + 16, y + 27})
        expect_pixel(f, px, py, colours[q][0], colours[q][1], colours[q][2]);
    // The margins keep the background.
    expect_pixel(f, x + 3, y + 16, 128, 128, 128);
    expect_pixel(f, x + 16, y + 28, 128, 128, 128);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, RenderScenes, ::testing::Values("965", "G4x", "Ironlake", "Sandybridge"));

}  // namespace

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

// The corners of the scene's triangles in window coordinates.
struct Corner {
  double x, y;
};

double edge(const Corner &a, const Corner &b, double x, double y) {
  return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// Barycentric weights of the pixel centre (x + 0.5, y + 0.5).
void weights(const Corner t[3], int x, int y, double w[3]) {
  const double area = edge(t[0], t[1], t[2].x, t[2].y), cx = x + 0.5, cy = y + 0.5;
  w[0] = edge(t[1], t[2], cx, cy) / area;
  w[1] = edge(t[2], t[0], cx, cy) / area;
  w[2] = edge(t[0], t[1], cx, cy) / area;
}

TEST_P(RenderScenes, FlatAndSmoothTrianglesColourTheirInsides) {
  const vorn_render::Frame f = render("triangles");
  const double s = kSize;
  const Corner flat[3] = {{s * 0.05, s * 0.1}, {s * 0.45, s * 0.1}, {s * 0.25, s * 0.9}};
  const Corner smooth[3] = {{s * 0.55, s * 0.1}, {s * 0.95, s * 0.1}, {s * 0.75, s * 0.9}};
  int inside_flat = 0, inside_smooth = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      double w[3];
      // Pixels clearly inside or outside: the edge pixels follow the fill
      // rule, which the rasterizer's own tests check.
      constexpr double margin = 0.05;
      weights(flat, x, y, w);
      if (w[0] > margin && w[1] > margin && w[2] > margin) {
        expect_pixel(f, x, y, 255, 0, 0);
        ++inside_flat;
        continue;
      }
      const bool outside_flat = w[0] < -margin || w[1] < -margin || w[2] < -margin;
      weights(smooth, x, y, w);
      if (w[0] > margin && w[1] > margin && w[2] > margin) {
        expect_pixel(f, x, y, int(255 * w[0] + 0.5), int(255 * w[1] + 0.5), int(255 * w[2] + 0.5), 3);
        ++inside_smooth;
      } else if (outside_flat && (w[0] < -margin || w[1] < -margin || w[2] < -margin)) {
        expect_pixel(f, x, y, 0, 0, 0);
      }
    }
  EXPECT_GT(inside_flat, 300);
  EXPECT_GT(inside_smooth, 300);
}

// Both scenes draw one quad over [0.1, 0.6) and one over [0.4, 0.9) of the
// window; the points below lie well inside the regions.
TEST_P(RenderScenes, TheDepthTestKeepsTheNearerQuad) {
  const vorn_render::Frame f = render("depth");
  expect_pixel(f, 10, 10, 255, 0, 0);  // red only
  expect_pixel(f, 32, 32, 255, 0, 0);  // both: red is nearer, though drawn first
  expect_pixel(f, 50, 50, 0, 255, 0);  // green only
  expect_pixel(f, 60, 3, 0, 0, 0);     // neither
}

TEST_P(RenderScenes, BlendingMixesTheHalfTransparentQuad) {
  const vorn_render::Frame f = render("blend");
  expect_pixel(f, 10, 10, 255, 0, 0);
  expect_pixel(f, 32, 32, 128, 0, 128, 1);  // 0.5 x red + 0.5 x blue
  expect_pixel(f, 50, 50, 0, 0, 128, 1);    // 0.5 x blue over black
  expect_pixel(f, 60, 3, 0, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, RenderScenes, ::testing::Values("965", "G4x", "Ironlake", "Sandybridge"));

}  // namespace

// The renderer's scenes on every chip family: pixels at points worked out
// from each scene's geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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

  static void expect_tinted_quads(const vorn_render::Frame &f, const float (&tints)[2][4]);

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

// Whether the pixel centre (x + 0.5, y + 0.5) lies inside the triangle at
// least margin pixels from each edge, whichever its winding.
bool clear_inside(const Corner t[3], int x, int y, double margin) {
  const double sign = edge(t[0], t[1], t[2].x, t[2].y) > 0 ? 1 : -1;
  for (int e = 0; e < 3; ++e) {
    const Corner &a = t[e], &b = t[(e + 1) % 3];
    if (sign * edge(a, b, x + 0.5, y + 0.5) < margin * std::hypot(b.x - a.x, b.y - a.y))
      return false;
  }
  return true;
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

// The lighting equation (single colour, infinite viewer, one-sided) for
// the eye-space unit normal n, in 0..255 units.
std::array<double, 3> lit_colour(const std::array<double, 3> &n) {
  using namespace vorn_render::lit_sphere;
  std::array<double, 3> c{};
  for (int ch = 0; ch < 3; ++ch)
    c[ch] = kSceneAmbient[ch] * kAmbient[ch];
  for (const Light &l : kLights) {
    const double ndotl = n[0] * l.direction[0] + n[1] * l.direction[1] + n[2] * l.direction[2];
    double h[3] = {l.direction[0], l.direction[1], l.direction[2] + 1.0};
    const double len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    const double ndoth = std::max(0.0, (n[0] * h[0] + n[1] * h[1] + n[2] * h[2]) / len);
    for (int ch = 0; ch < 3; ++ch) {
      c[ch] += l.ambient[ch] * kAmbient[ch];
      if (ndotl > 0)
        c[ch] += ndotl * l.diffuse[ch] * kDiffuse[ch] + std::pow(ndoth, kShininess) * l.specular[ch] * kSpecular[ch];
    }
  }
  for (double &v : c)
    v = 255 * std::clamp(v, 0.0, 1.0);
  return c;
}

TEST_P(RenderScenes, TheSphereIsLitByTheLightingEquation) {
  using namespace vorn_render::lit_sphere;
  const vorn_render::Frame f = render("lit");
  constexpr double kPi = 3.14159265358979323846;
  // The sphere's centre is the centre of pixel (32, 32); a projection unit
  // is 32 pixels. Vertex (latitude i, longitude j) in window coordinates,
  // with its lit colour.
  const double half = kSize / 2;
  struct Vertex {
    Corner at;
    std::array<double, 3> colour;
  };
  auto vertex = [&](int i, int j) {
    const double lat = kPi * (double(i) / kStacks - 0.5), lon = 2 * kPi * double(j) / kSlices;
    const std::array<double, 3> n = {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
    return Vertex{{half + 0.5 + half * kRadius * n[0], half + 0.5 + half * kRadius * n[1]}, lit_colour(n)};
  };
  // Smooth shading interpolates the vertex colours over each facet; a quad
  // may be split along either diagonal, so a pixel matches one split's
  // value. Only the front half shows (the back fails the depth test); the
  // facets along the rim are too thin for snapped vertices to leave a
  // pixel centre clearly inside.
  int inside = 0;
  for (int i = 0; i < kStacks; ++i)
    for (int j = 1 - kSlices / 4; j < kSlices / 4 - 1; ++j) {
      const Vertex q[4] = {vertex(i, j), vertex(i, j + 1), vertex(i + 1, j + 1), vertex(i + 1, j)};
      const int splits[2][2][3] = {{{0, 1, 2}, {0, 2, 3}}, {{0, 1, 3}, {1, 2, 3}}};
      double x0 = kSize, y0 = kSize, x1 = 0, y1 = 0;
      for (const Vertex &v : q)
        x0 = std::min(x0, v.at.x), y0 = std::min(y0, v.at.y), x1 = std::max(x1, v.at.x), y1 = std::max(y1, v.at.y);
      for (int y = int(y0); y <= int(y1) && y < kSize; ++y)
        for (int x = int(x0); x <= int(x1) && x < kSize; ++x) {
          std::array<double, 3> value[2];
          int found = 0;
          for (const auto &split : splits)
            for (const auto &t : split) {
              const Corner tri[3] = {q[t[0]].at, q[t[1]].at, q[t[2]].at};
              if (std::abs(edge(tri[0], tri[1], tri[2].x, tri[2].y)) < 1e-6)
                continue;
              double w[3];
              weights(tri, x, y, w);
              // Vertices snap to 1/16 pixel: pixel centres that close to
              // an edge may fall either way.
              if (!clear_inside(tri, x, y, 0.1))
                continue;
              for (int ch = 0; ch < 3; ++ch)
                value[found][ch] = w[0] * q[t[0]].colour[ch] + w[1] * q[t[1]].colour[ch] + w[2] * q[t[2]].colour[ch];
              ++found;
            }
          if (found != 2)
            continue;  // on a diagonal or an edge
          const uint8_t *p = f.pixel(x, f.height - 1 - y);
          auto near = [&](const std::array<double, 3> &v) {
            for (int ch = 0; ch < 3; ++ch)
              if (std::abs(p[ch] - v[ch]) > 2.5)
                return false;
            return true;
          };
          EXPECT_TRUE(near(value[0]) || near(value[1]))
              << "at " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " for "
              << value[0][0] << " " << value[0][1] << " " << value[0][2] << " or " << value[1][0] << " " << value[1][1]
              << " " << value[1][2];
          ++inside;
        }
    }
  EXPECT_GT(inside, 1000);
  // Beyond the rim the background.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double dx = x - half, dy = y - half;
      if (std::sqrt(dx * dx + dy * dy) > half * kRadius + 1.5)
        expect_pixel(f, x, y, 0, 0, 0, 0);
    }
}

TEST_P(RenderScenes, TheTexelToPixelRatioPicksTheMipmapLevel) {
  using namespace vorn_render::mipmap;
  const vorn_render::Frame f = render("mipmap");
  const int column = kSize / kColumns;
  for (int k = 0; k < kColumns; ++k) {
    SCOPED_TRACE("column " + std::to_string(k));
    const uint8_t *c = kLevelColours[k], *next = kLevelColours[k + 1];
    for (int x = k * column + 1; x < (k + 1) * column - 1; ++x) {
      // Ratio 2^k, the nearest level: level k's colour exactly.
      for (int y = kSize / 2 + 1; y < kSize - 1; ++y)
        expect_pixel(f, x, y, c[0], c[1], c[2], 0);
      // Ratio 2^(k + 1/2), linear between levels: half of k, half of k + 1.
      for (int y = 1; y < kSize / 2 - 1; ++y)
        expect_pixel(f, x, y, (c[0] + next[0] + 1) / 2, (c[1] + next[1] + 1) / 2, (c[2] + next[2] + 1) / 2, 2);
    }
  }
}

TEST_P(RenderScenes, LinesAndPointsCoverTheirPixels) {
  using namespace vorn_render::lines;
  const vorn_render::Frame f = render("lines");
  const int u = kSize / 8, v = kSize / 8;
  // Thin and wide lines: the rows they cover between their endpoints, and
  // the rows beside them untouched. The first endpoint is drawn, the last
  // not.
  const int wide = int(kWideWidth) / 2;
  for (int x = u; x < 7 * u; ++x) {
    expect_pixel(f, x, v, 255, 255, 255, 0);
    expect_pixel(f, x, v - 1, 0, 0, 0, 0);
    expect_pixel(f, x, v + 1, 0, 0, 0, 0);
    for (int dy = -wide; dy <= wide; ++dy)
      expect_pixel(f, x, 2 * v + dy, 255, 255, 0, 0);
    expect_pixel(f, x, 2 * v - wide - 1, 0, 0, 0, 0);
    expect_pixel(f, x, 2 * v + wide + 1, 0, 0, 0, 0);
    // Stippled: fragment i is drawn where bit (i / factor) mod 16 is set.
    const int i = x - u;
    const bool on = (kStipplePattern >> ((i / kStippleFactor) % 16)) & 1;
    expect_pixel(f, x, 3 * v, 0, on ? 255 : 0, on ? 255 : 0, 0);
  }
  for (int y : {v, 2 * v, 3 * v}) {
    expect_pixel(f, u - 1, y, 0, 0, 0, 0);
    expect_pixel(f, 7 * u, y, 0, 0, 0, 0);
  }
  // The smooth line, two pixels wide around its row's centre, covers its
  // row whole and the rows beside it half; two rows away nothing.
  for (int x = u + 2; x < 7 * u - 2; ++x) {
    expect_pixel(f, x, 4 * v, 0, 255, 0, 1);
    expect_pixel(f, x, 4 * v - 1, 0, 128, 0, 2);
    expect_pixel(f, x, 4 * v + 1, 0, 128, 0, 2);
    expect_pixel(f, x, 4 * v - 2, 0, 0, 0, 0);
    expect_pixel(f, x, 4 * v + 2, 0, 0, 0, 0);
  }
  // Single points: their pixel only.
  for (int x = u; x <= 6 * u; x += u) {
    expect_pixel(f, x, 5 * v, 255, 0, 0, 0);
    for (const auto &d : {std::array<int, 2>{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
      expect_pixel(f, x + d[0], 5 * v + d[1], 0, 0, 0, 0);
  }
  // Wide points: the size's square centred on the point's pixel.
  const int half = int(kWidePointSize) / 2;
  for (int cx = u; cx <= 5 * u; cx += 2 * u)
    for (int dy = -half - 1; dy <= half + 1; ++dy)
      for (int dx = -half - 1; dx <= half + 1; ++dx) {
        const bool in = std::abs(dx) <= half && std::abs(dy) <= half;
        expect_pixel(f, cx + dx, 6 * v + dy, in ? 255 : 0, 0, in ? 255 : 0, 0);
      }
  // Smooth points: a pixel wholly inside the disc is covered, one wholly
  // outside untouched (a pixel reaches 0.71 of a pixel from its centre).
  const double r = kSmoothPointSize / 2;
  for (int cx = 2 * u; cx <= 6 * u; cx += 2 * u)
    for (int dy = -u / 2; dy < u / 2; ++dy)
      for (int dx = -u / 2; dx < u / 2; ++dx) {
        const double d = std::sqrt(double(dx * dx + dy * dy));
        if (d < r - 0.75)
          expect_pixel(f, cx + dx, 7 * v + dy, 255, 255, 255, 1);
        else if (d > r + 0.75)
          expect_pixel(f, cx + dx, 7 * v + dy, 0, 0, 0, 0);
      }
}

// Every pixel of the display-list scene: the tile's squares where a call
// put them, in eighths of the window (each one eight pixels here).
TEST_P(RenderScenes, TheCalledListDrawsItsTilesWhereTheTransformsPutThem) {
  const vorn_render::Frame f = render("dlist");
  struct Rect {
    double x0, y0, x1, y1;
    bool contains(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  };
  std::vector<std::pair<Rect, Rect>> tiles;  // red square, white square
  for (double y : {1.0, 3.0})
    for (int i = 0; i < 3; ++i) {
      const double x = 1 + 2 * i;
      tiles.push_back({{x, y, x + 1, y + 1}, {x + 0.125, y + 0.125, x + 0.5, y + 0.5}});
    }
  // At (6, 5), turned a quarter (x, y) -> (-y, x), doubled: the unit square
  // becomes [4, 6] x [5, 7], the white one [5, 5.75] x [5.25, 6].
  tiles.push_back({{4, 5, 6, 7}, {6 - 2 * 0.5, 5 + 2 * 0.125, 6 - 2 * 0.125, 5 + 2 * 0.5}});
  const double unit = kSize / 8.0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double ux = (x + 0.5) / unit, uy = (y + 0.5) / unit;
      int r = 0, g = 0, b = 0;
      for (const auto &[red, white] : tiles)
        if (white.contains(ux, uy))
          r = g = b = 255;
        else if (red.contains(ux, uy))
          r = 255;
      expect_pixel(f, x, y, r, g, b, 0);
    }
}

// The shader (or program) writes tint * (s, t, 1, 1): s and t run 0..1
// across each quad.
void RenderScenes::expect_tinted_quads(const vorn_render::Frame &f, const float (&tints)[2][4]) {
  const double x0 = kSize / 8.0, x1 = kSize * 7 / 16.0, y0 = kSize / 4.0, y1 = kSize * 3 / 4.0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      int r = 0, g = 0, b = 0;
      for (int i = 0; i < 2; ++i) {
        const double left = x0 + i * kSize / 2.0, right = x1 + i * kSize / 2.0;
        if (cx < left || cx >= right || cy < y0 || cy >= y1)
          continue;
        const float *tint = tints[i];
        const double s = (cx - left) / (right - left), t = (cy - y0) / (y1 - y0);
        r = int(255 * tint[0] * s + 0.5), g = int(255 * tint[1] * t + 0.5), b = int(255 * tint[2] + 0.5);
      }
      expect_pixel(f, x, y, r, g, b, 2);
    }
}

TEST_P(RenderScenes, TheShaderColoursFromItsUniforms) {
  expect_tinted_quads(render("glsl"), vorn_render::glsl::kTints);
}

TEST_P(RenderScenes, TheArbProgramsColourFromTheirLocalParameters) {
  expect_tinted_quads(render("arb"), vorn_render::arb::kTints);
}

INSTANTIATE_TEST_SUITE_P(Families, RenderScenes, ::testing::Values("965", "G4x", "Ironlake", "Sandybridge"));

}  // namespace

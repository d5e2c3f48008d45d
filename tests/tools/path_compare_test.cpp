// The comparison of the paths on image pairs made here: a hardware image
// that differs only where the rules allow is explained, one shifted by a
// pixel, grown, with wrong edge colours, a wrong alpha, a slope off by a
// few steps or a wrong stencil is refused, and the report names the rule
// of every pixel it explains.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/compare/path_compare.h"

namespace {

using path_compare::Image;
using path_compare::Kind;
using path_compare::Primitive;
using path_compare::Rules;
using path_compare::Vertex;
using Rgba = std::array<uint8_t, 4>;

constexpr int kSize = 32;
constexpr Rgba kBlue{0, 0, 255, 255};

Vertex vertex(float x, float y, const std::array<float, 4> &c = {1, 0, 0, 1}) {
  Vertex v;
  v.x = x, v.y = y;
  std::memcpy(v.colour, c.data(), sizeof v.colour);
  return v;
}

Primitive polygon(std::vector<Vertex> v) {
  Primitive p;
  p.kind = Kind::polygon;
  p.vertices = std::move(v);
  return p;
}

// Whether the window point lies inside the triangle, centres on an edge
// counting as inside.
bool inside(const Vertex &a, const Vertex &b, const Vertex &c, double x, double y) {
  auto side = [&](const Vertex &p, const Vertex &q) {
    return (double(q.x) - p.x) * (y - p.y) - (double(q.y) - p.y) * (x - p.x);
  };
  const double d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
  return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// The colour the triangle's vertex colours give at a window point.
Rgba shade(const Vertex &a, const Vertex &b, const Vertex &c, double x, double y) {
  const double area = (double(b.x) - a.x) * (c.y - a.y) - (double(c.x) - a.x) * (b.y - a.y);
  const double wb = ((x - a.x) * (c.y - a.y) - (double(c.x) - a.x) * (y - a.y)) / area;
  const double wc = ((double(b.x) - a.x) * (y - a.y) - (x - a.x) * (double(b.y) - a.y)) / area;
  Rgba out{};
  for (int k = 0; k < 4; k++)
    out[size_t(k)] = uint8_t(std::lround(255 * ((1 - wb - wc) * a.colour[k] + wb * b.colour[k] + wc * c.colour[k])));
  return out;
}

// A window's image, rows bottom first, and the geometry drawn in it.
struct Drawing {
  Image image;
  explicit Drawing(int compared = 3) {
    image = Image{kSize, kSize, 4, std::vector<uint8_t>(size_t(kSize) * kSize * 4)};
    image.compared = compared;
    image.geometry = {path_compare::Geometry{{}, 0, kSize, false}};
    fill([](int, int) { return true; }, [](double, double) { return kBlue; });
  }
  uint8_t *at(int x, int y) { return &image.bytes[(size_t(y) * kSize + size_t(x)) * 4]; }
  void fill(const std::function<bool(double, double)> &covers, const std::function<Rgba(double, double)> &colour) {
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++)
        if (covers(x + 0.5, y + 0.5)) {
          const Rgba c = colour(x + 0.5, y + 0.5);
          std::memcpy(at(x, y), c.data(), 4);
        }
  }
  // The triangle's pixels, those whose centres it holds moved by (dx, dy)
  // and within `grow` of it; its geometry as drawn.
  void triangle(const Vertex &a, const Vertex &b, const Vertex &c, double dx = 0, double dy = 0, double grow = 0) {
    fill(
        [&](double x, double y) {
          if (grow == 0)
            return inside(a, b, c, x - dx, y - dy);
          for (int i = -4; i <= 4; i++)
            for (int j = -4; j <= 4; j++)
              if (inside(a, b, c, x + grow * i / 4, y + grow * j / 4))
                return true;
          return false;
        },
        [&](double x, double y) { return shade(a, b, c, x - dx, y - dy); });
    image.geometry[0].primitives.push_back(polygon({a, b, c}));
  }
};

path_compare::Report compare(const Drawing &software, const Drawing &hardware, const Rules &rules = {}) {
  return path_compare::compare(software.image, hardware.image, rules);
}

int explained_by(const path_compare::Report &r, const char *rule) {
  for (const auto &[name, n] : r.explained)
    if (std::string(name) == rule)
      return n;
  return 0;
}

const Vertex kA = vertex(4.3f, 3.2f), kB = vertex(27.6f, 6.1f), kC = vertex(12.4f, 28.7f);

// A triangle moved, grown or recoloured at its edge is refused; drawn the
// same, it agrees.
TEST(PathCompare, ShapesThatMoveOrGrowAreRefused) {
  struct Case {
    const char *name;
    double dx, dy, grow;
    bool agree;
  } const cases[] = {
      {"the same", 0, 0, 0, true},           {"a pixel right", 1, 0, 0, false},  {"a pixel down", 0, -1, 0, false},
      {"half a pixel up", 0, 0.5, 0, false}, {"a pixel larger", 0, 0, 1, false},
  };
  Drawing software;
  software.triangle(kA, kB, kC);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Drawing hardware;
    hardware.triangle(kA, kB, kC, c.dx, c.dy, c.grow);
    const path_compare::Report r = compare(software, hardware);
    EXPECT_EQ(r.agree(), c.agree) << r.summary();
    if (!c.agree) {
      EXPECT_GT(r.unexplained.size(), 8u) << "a whole side of the shape differs";
      EXPECT_NE(r.unexplained[0].why.find("nearest drawn edge lies"), std::string::npos) << r.unexplained[0].why;
    }
  }
}

// Pixel centres on an edge: the paths may break the tie either way, in a
// colour either side has (the triangle's or the background's), never in
// another.
TEST(PathCompare, TiesOnAnEdgeTakeEitherSidesColour) {
  // The bottom edge runs through the centres of row 4.
  const Vertex a = vertex(3.5f, 4.5f), b = vertex(28.5f, 4.5f), c = vertex(10.5f, 27.5f);
  Drawing software;
  software.triangle(a, b, c);
  struct Case {
    const char *name;
    Rgba row;  // the hardware's colour of the edge's pixels
    bool agree;
  } const cases[] = {
      {"left out", kBlue, true},
      {"magenta", {255, 0, 255, 255}, false},
      {"a darker red", {200, 0, 0, 255}, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Drawing hardware = software;
    for (int x = 4; x < 28; x++)
      std::memcpy(hardware.at(x, 4), k.row.data(), 4);
    const path_compare::Report r = compare(software, hardware);
    EXPECT_EQ(r.agree(), k.agree) << r.summary();
    if (k.agree)
      EXPECT_EQ(explained_by(r, path_compare::kSnappedEdge), r.differing);
    else
      EXPECT_NE(r.unexplained[0].why.find("no side of it has"), std::string::npos) << r.unexplained[0].why;
  }
}

// Away from edges a smooth triangle's colours agree within 2/255 and the
// allowance of its snapped vertices (its gradient over a tenth of a
// pixel): 6/255 off inside a steep ramp is refused.
TEST(PathCompare, GradientsAgreeWithinTheSnappingAllowance) {
  const Vertex a = vertex(2.2f, 2.3f, {0, 0, 0, 1}), b = vertex(29.7f, 3.1f, {1, 0.5f, 0, 1}),
               c = vertex(3.6f, 29.4f, {0, 1, 0.2f, 1});
  Drawing software;
  software.triangle(a, b, c);
  for (const int off : {2, 6}) {
    SCOPED_TRACE(off);
    Drawing hardware = software;
    hardware.at(12, 11)[0] = uint8_t(hardware.at(12, 11)[0] + off);
    const path_compare::Report r = compare(software, hardware);
    EXPECT_EQ(r.agree(), off == 2) << r.summary();
  }
}

// Alpha counts where the buffer has it.
TEST(PathCompare, AlphaIsComparedWhereTheBufferHasIt) {
  for (const int compared : {3, 4}) {
    SCOPED_TRACE(compared);
    Drawing software(compared), hardware(compared);
    software.triangle(kA, kB, kC);
    hardware.triangle(kA, kB, kC);
    hardware.at(14, 12)[3] = 128;
    EXPECT_EQ(compare(software, hardware).agree(), compared == 3);
  }
}

// A quad of four vertex colours split on the other diagonal agrees only
// where the draw allows either split.
TEST(PathCompare, QuadsSplitOnEitherDiagonalWhereAllowed) {
  const Vertex a = vertex(3.3f, 3.4f, {1, 0, 0, 1}), b = vertex(28.6f, 3.2f, {0, 1, 0, 1}),
               c = vertex(28.7f, 28.8f, {1, 1, 1, 1}), d = vertex(3.1f, 28.3f, {0, 0, 1, 1});
  Drawing software, hardware;
  software.triangle(a, b, d);  // the software path's split
  software.triangle(b, c, d);
  hardware.triangle(a, b, c);
  hardware.triangle(a, c, d);
  Rules quads;
  quads.quads_either_diagonal = true;
  const path_compare::Report allowed = compare(software, hardware, quads), not_allowed = compare(software, hardware);
  ASSERT_GT(allowed.differing, 100);
  EXPECT_TRUE(allowed.agree()) << allowed.summary();
  EXPECT_GT(explained_by(allowed, path_compare::kQuadDiagonal), 100);
  EXPECT_FALSE(not_allowed.agree());
  // The other diagonal's colours, off by 6/255 in the middle, are refused.
  hardware.at(16, 16)[1] = uint8_t(hardware.at(16, 16)[1] - 6);
  EXPECT_FALSE(compare(software, hardware, quads).agree());
}

// On a quad of one colour both diagonals give the same colour: the rule
// forgives nothing there, and an interior 3 or 4 off is refused.
TEST(PathCompare, AFlatQuadHasNoDiagonalToForgive) {
  const std::array<float, 4> grey{0.4f, 0.4f, 0.4f, 1};
  const Vertex a = vertex(3.3f, 3.4f, grey), b = vertex(28.6f, 3.2f, grey), c = vertex(28.7f, 28.8f, grey),
               d = vertex(3.1f, 28.3f, grey);
  Drawing software;
  software.triangle(a, b, d);
  software.triangle(b, c, d);
  Rules quads;
  quads.quads_either_diagonal = true;
  for (const int off : {3, 4}) {
    SCOPED_TRACE(off);
    Drawing hardware;
    hardware.triangle(a, b, c);
    hardware.triangle(a, c, d);
    for (int y = 6; y < 26; y++)
      for (int x = 6; x < 26; x++)
        hardware.at(x, y)[1] = uint8_t(hardware.at(x, y)[1] + off);
    const path_compare::Report r = compare(software, hardware, quads);
    EXPECT_FALSE(r.agree()) << r.summary();
    EXPECT_EQ(explained_by(r, path_compare::kQuadDiagonal), 0) << r.summary();
    EXPECT_EQ(r.unexplained.size(), 400u) << r.summary();
  }
}

// Near a diagonal smooth line the paths' coverage may differ by a fifth of
// the colour, on the pixels the line touches; a triangle inside the
// line's bounds but away from it, 50 off everywhere, is refused.
TEST(PathCompare, SmoothLineCoverageOnlyWhereTheLineTouches) {
  const Vertex a = vertex(18, 3), b = vertex(29, 3), c = vertex(29, 14);
  Drawing software;
  software.triangle(a, b, c);
  Rules rules;
  rules.looser.push_back(path_compare::smooth_line_coverage(2, 2, 30, 30, 1));
  Drawing along = software, away = software;
  for (int x = 3; x < 29; x++)
    for (const int dy : {-1, 0, 1}) {
      uint8_t *p = along.at(x, x + dy);
      p[0] = uint8_t(std::min(255, p[0] + 50));
    }
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++)
      if (inside(a, b, c, x + 0.5, y + 0.5))
        away.at(x, y)[0] = uint8_t(away.at(x, y)[0] - 50);
  const path_compare::Report on_line = compare(software, along, rules), off_line = compare(software, away, rules);
  EXPECT_TRUE(on_line.agree()) << on_line.summary();
  EXPECT_EQ(explained_by(on_line, path_compare::kSmoothLineCoverage), 78) << on_line.summary();
  ASSERT_GT(off_line.differing, 40);
  EXPECT_EQ(explained_by(off_line, path_compare::kSmoothLineCoverage), 0) << off_line.summary();
  EXPECT_FALSE(off_line.agree());
}

// A thin line one row up is refused; its last pixel, on the end that runs
// through a pixel centre, may be drawn or not. A point of size 3 a pixel
// to the right is refused.
TEST(PathCompare, LinesAndPointsThatMoveAreRefused) {
  Drawing software;
  Primitive line;
  line.kind = Kind::line;
  line.vertices = {vertex(3.5f, 10.5f), vertex(25.5f, 10.5f)};
  software.image.geometry[0].primitives.push_back(line);
  const Rgba red{255, 0, 0, 255};
  auto row = [](Drawing &d, int y, int x0, int x1, const Rgba &c) {
    for (int x = x0; x < x1; x++)
      std::memcpy(d.at(x, y), c.data(), 4);
  };
  row(software, 10, 3, 25, red);
  Drawing longer = software, moved = software;
  row(longer, 10, 25, 26, red);
  row(moved, 10, 3, 25, kBlue);
  row(moved, 11, 3, 25, red);
  EXPECT_TRUE(compare(software, longer).agree());
  EXPECT_FALSE(compare(software, moved).agree());

  Primitive point;
  point.kind = Kind::point;
  point.size = 3;
  point.vertices = {vertex(20.5f, 20.5f)};
  Drawing dot;
  dot.image.geometry[0].primitives.push_back(point);
  Drawing right = dot;
  for (int y = 19; y <= 21; y++)
    for (int x = 19; x <= 21; x++) {
      std::memcpy(dot.at(x, y), red.data(), 4);
      std::memcpy(right.at(x + 1, y), red.data(), 4);
    }
  EXPECT_TRUE(compare(dot, dot).agree());
  EXPECT_FALSE(compare(dot, right).agree());
}

// A smooth point's square in its colour and the rim of the software
// path's disc in the background; another colour there is refused, as is
// a pixel outside any named area.
TEST(PathCompare, AreasDrawnOtherwiseHoldTheirColour) {
  Drawing software, hardware;
  Rules rules;
  path_compare::add_smooth_point_drawn_aliased(rules.drawn_as, 16.5, 16.5, 4, {255, 255, 255, 255}, kBlue);
  for (int y = 13; y <= 19; y++)
    for (int x = 13; x <= 19; x++) {
      const double d = std::hypot(x + 0.5 - 16.5, y + 0.5 - 16.5);
      const uint8_t v = uint8_t(std::clamp(255 * (2.7 - d) / 1.4, 0.0, 255.0));
      const Rgba disc{v, v, 255, 255};
      std::memcpy(software.at(x, y), disc.data(), 4);
    }
  for (int y = 14; y <= 17; y++)
    for (int x = 14; x <= 17; x++)
      std::memset(hardware.at(x, y), 255, 4);
  EXPECT_TRUE(compare(software, hardware, rules).agree()) << compare(software, hardware, rules).summary();
  EXPECT_GT(explained_by(compare(software, hardware, rules), path_compare::kSmoothPointsAliased), 0);
  hardware.at(14, 14)[1] = 0;
  EXPECT_FALSE(compare(software, hardware, rules).agree());
  EXPECT_FALSE(compare(software, hardware).agree());
}

// Where a sloped surface passes through a flat one, the pixel at the
// crossing may show either; one a column beyond may not, nor may a
// surface drawn again over itself with its own vertices.
TEST(PathCompare, DepthTiesOnlyWhereTheSurfacesMeet) {
  auto at = [](float x, float y, float z) {
    Vertex v = vertex(x, y);
    v.z = z;
    return v;
  };
  // Window depth 0.5 + (x - 16.5) / 80: 0.5 at column 16's centre.
  auto depth = [](double x) { return 0.5 + (x - 16.5) / 80; };
  const Vertex s[4] = {at(0, 0, 0.5f), at(32, 0, 0.5f), at(32, 32, 0.5f), at(0, 32, 0.5f)};
  const Vertex t[3] = {at(0, 0, float(depth(0))), at(32, 0, float(depth(32))), at(0, 32, float(depth(0)))};
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
  // The flat square, then the slope where it is nearer (GL_LESS).
  auto draw = [&](int last_green_column) {
    Drawing d;
    d.fill([](double, double) { return true; }, [&](double, double) { return red; });
    d.fill([&](double x, double y) { return inside(t[0], t[1], t[2], x, y) && x < last_green_column + 1; },
           [&](double, double) { return green; });
    d.image.geometry[0].primitives = {polygon({s[0], s[1], s[2]}), polygon({s[0], s[2], s[3]}),
                                      polygon({t[0], t[1], t[2]})};
    return d;
  };
  const Drawing software = draw(15);
  const path_compare::Report tie = compare(software, draw(16)), beyond = compare(software, draw(17));
  EXPECT_TRUE(tie.agree()) << tie.summary();
  EXPECT_GT(explained_by(tie, path_compare::kDepthTie), tie.differing / 2);
  EXPECT_FALSE(beyond.agree());
  // The square drawn again in green over itself loses to GL_LESS: no tie.
  Drawing again = software;
  again.image.geometry[0].primitives.push_back(polygon({s[0], s[1], s[2]}));
  Drawing won = again;
  won.fill([&](double x, double y) { return inside(s[0], s[1], s[2], x, y) && x > 20; },
           [&](double, double) { return green; });
  EXPECT_FALSE(compare(again, won).agree());
}

// Stencils must be equal and depths within a unit away from edges.
TEST(PathCompare, DepthStencilWordsAgreeExactlyInside) {
  auto words = [](uint32_t inner) {
    Drawing d;
    d.image.content = path_compare::Content::depth_stencil;
    d.fill([](double, double) { return true; }, [](double, double) { return Rgba{0xff, 0xff, 0xff, 0x00}; });
    d.fill([&](double x, double y) { return inside(kA, kB, kC, x, y); },
           [&](double, double) {
             Rgba r;
             std::memcpy(r.data(), &inner, 4);
             return r;
           });
    d.image.geometry[0].primitives.push_back(polygon({kA, kB, kC}));
    return d;
  };
  const Drawing software = words(0x42400000);
  EXPECT_TRUE(compare(software, words(0x42400001)).agree());
  EXPECT_FALSE(compare(software, words(0x42400003)).agree());
  EXPECT_FALSE(compare(software, words(0x43400000)).agree());
}

// Images stacked keep each one's geometry on its own rows: a tie on the
// lower image's edge is explained there, not on the upper one's rows.
TEST(PathCompare, StackedImagesKeepTheirGeometry) {
  const Vertex a = vertex(3.5f, 4.5f), b = vertex(28.5f, 4.5f), c = vertex(10.5f, 27.5f);
  Drawing plain, drawn;
  drawn.triangle(a, b, c);
  const Image software = path_compare::stack(plain.image, drawn.image);
  Image hardware = software;
  for (int x = 4; x < 28; x++)
    std::memcpy(&hardware.bytes[(size_t(kSize + 4) * kSize + size_t(x)) * 4], kBlue.data(), 4);
  EXPECT_TRUE(path_compare::compare(software, hardware).agree());
  // The same change in the upper image, which has no primitive.
  Image upper = software;
  for (int x = 4; x < 28; x++)
    std::memcpy(&upper.bytes[(size_t(4) * kSize + size_t(x)) * 4], Rgba{255, 0, 0, 255}.data(), 4);
  const path_compare::Report r = path_compare::compare(software, upper);
  ASSERT_FALSE(r.agree());
  EXPECT_EQ(r.unexplained[0].why, "no primitive is drawn here");
  const Image lower = path_compare::rows_of(hardware, kSize, kSize);
  EXPECT_TRUE(path_compare::compare(path_compare::rows_of(software, kSize, kSize), lower).agree());
}

}  // namespace

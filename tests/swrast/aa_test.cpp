// Anti-aliased lines and triangles in a small software framebuffer: the
// alpha of every pixel against the share of its 16 sub-pixel samples
// inside the line's rectangle or the triangle, computed here from the
// geometry; stipple segments, shared edges, culling and flat colour.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "raster_fixture.h"

namespace {

using swrast_test::covered_alpha;
using swrast_test::make_vertex;
using swrast_test::rgba8;

// Samples inside a rectangle of half width hw around (x0, y0)-(x1, y1),
// on a 4 x 4 grid.
int line_samples_inside(double x0, double y0, double x1, double y1, double hw, int px, int py) {
  // The two ends must differ: a zero length would divide by zero below, so degenerate lines are
  // tested without this helper.
  const double dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
  int inside = 0;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      // The samples sit at the centres of the 4 x 4 cells, at offsets 0.125, 0.375, 0.625 and
      // 0.875, and are taken relative to the line's start.
      const double sx = px + (i + 0.5) / 4 - x0, sy = py + (j + 0.5) / 4 - y0;
      // Dot and cross product with the direction, divided by its length, give the distance along
      // the line and the signed distance from it. For direction (3, 4) and offset (3, 4), along is
      // 25 / 5 = 5 and across is (12 - 12) / 5 = 0.
      const double along = (sx * dx + sy * dy) / len, across = (sy * dx - sx * dy) / len;
      // All four borders are inclusive, so a sample exactly on an end or a long side counts.
      inside += along >= 0 && along <= len && std::fabs(across) <= hw;
    }
  return inside;
}

// Offsets from a pixel's integer corner, all odd multiples of 1/32, with no x and no y used twice.
// Only the number of samples inside is compared, so their order has no effect on
// tri_samples_inside; SamplesOnASharedEdgeAreCountedOnce does depend on the first entry's x.
const double kTriSamples[16][2] = {
    {0.15625, 0.03125}, {0.96875, 0.15625}, {0.03125, 0.84375}, {0.84375, 0.96875},
    {0.34375, 0.09375}, {0.53125, 0.21875}, {0.21875, 0.46875}, {0.40625, 0.28125},
    {0.71875, 0.40625}, {0.90625, 0.34375}, {0.09375, 0.65625}, {0.28125, 0.59375},
    {0.59375, 0.71875}, {0.78125, 0.53125}, {0.46875, 0.78125}, {0.65625, 0.90625},
};

struct pt {
  double x, y;
};

// Counts the samples lying on the inner side of all three edges, whichever way round the vertices
// are given.
int tri_samples_inside(pt a, pt b, pt c, int px, int py) {
  // Twice the signed area: its sign tells the winding. Multiplying each edge's cross product by it
  // makes "inside" positive for both windings; a triangle of zero area contains no sample.
  const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  int inside = 0;
  for (const auto &s : kTriSamples) {
    const pt p{px + s[0], py + s[1]};
    const pt v[3] = {a, b, c};
    bool in = true;
    for (int e = 0; e < 3; e++) {
      const pt s0 = v[e], s1 = v[(e + 1) % 3];
      // The comparison is strict, so a sample exactly on an edge counts as outside for both
      // neighbours. Shared edges therefore need their own test, which compares two drawn images
      // and not this count.
      const double cross = (s1.x - s0.x) * (p.y - s0.y) - (s1.y - s0.y) * (p.x - s0.x);
      in = in && cross * area > 0;
    }
    inside += in;
  }
  return inside;
}

// Samples behind an alpha the writer left.
int samples_of_alpha(int alpha) {
  // Inverts covered_alpha by trying all 17 possible shares, so the test needs no copy of its
  // rounding. The smallest matching count is returned, and -1 means that no whole number of
  // samples gives this alpha.
  for (int k = 0; k <= 16; k++)
    if (covered_alpha(float(k) / 16.0f) == alpha)
      return k;
  return -1;
}

class AntiAliasTest : public swrast_test::RasterTest {
 protected:
  // Smoothing is switched on after the base set-up, for lines and polygons alike. Tests that edit
  // ctx_ directly must call changed() before they draw, as here.
  void SetUp() override {
    RasterTest::SetUp();
    ctx_->Line.SmoothFlag = 1;
    ctx_->Polygon.SmoothFlag = 1;
    changed();
  }
};

TEST_F(AntiAliasTest, HorizontalLineCoversWholePixelsBetweenItsEnds) {
  // At width 1 the rectangle spans y 10 to 11 and x 10 to 20, which is exactly the pixels 10 to 19
  // of row 10. All their samples are inside, so no partial alpha may appear anywhere.
  line(make_vertex(10.0f, 10.5f), make_vertex(20.0f, 10.5f));
  EXPECT_EQ(sw()->draw_line_fn, _swrast_aa_line_rgba);
  for (GLint y = 0; y < H; y++)
    for (GLint x = 0; x < W; x++)
      ASSERT_EQ(pixel(x, y)[3], y == 10 && x >= 10 && x < 20 ? 255 : 0) << x << "," << y;
}

TEST_F(AntiAliasTest, LineCoverageIsTheShareOfSamplesInsideTheRectangle) {
  const struct {
    float x0, y0, x1, y1, width;
  } cases[] = {
      {3.3f, 4.1f, 27.7f, 12.9f, 1.0f},  {26.6f, 2.2f, 5.3f, 19.1f, 2.0f}, {7.7f, 21.4f, 11.3f, 1.6f, 1.5f},
      {15.2f, 3.3f, 16.9f, 20.4f, 3.0f}, {2.1f, 17.3f, 29.4f, 6.2f, 7.0f},
  };
  for (const auto &k : cases) {
    // Pixels of the previous case would otherwise be compared with this line's coverage.
    clear();
    ctx_->Line.Width = k.width;
    changed();
    line(make_vertex(k.x0, k.y0), make_vertex(k.x1, k.y1));
    // The drawn width is limited to MaxLineWidthAA, so the expected rectangle has to use the
    // limited width too; the widest case would otherwise depend on that limit.
    const double hw = 0.5 * std::min(k.width, ctx_->Const.MaxLineWidthAA);
    int partial = 0;
    for (GLint y = 0; y < H; y++)
      for (GLint x = 0; x < W; x++) {
        const int inside = line_samples_inside(k.x0, k.y0, k.x1, k.y1, hw, x, y);
        partial += inside > 0 && inside < 16;
        ASSERT_EQ(pixel(x, y)[3], covered_alpha(float(inside) / 16.0f))
            << "line " << k.x0 << "," << k.y0 << " width " << k.width << " pixel " << x << "," << y;
      }
    // A case made up of empty and full pixels alone would say little about the coverage, so more
    // than ten pixels must be partly covered.
    EXPECT_GT(partial, 10);
  }
}

TEST_F(AntiAliasTest, LineDepthAndColourComeFromTheirPlanes) {
  ctx_->Light.ShadeModel = GL_SMOOTH;
  changed();
  line(make_vertex(2.0f, 6.5f, {0, 100, 255, 255}), make_vertex(30.0f, 6.5f, {255, 100, 0, 255}));
  for (int x = 2; x < 30; x++) {
    const rgba8 got = pixel(x, 6);
    // The colour is expected at the pixel's left edge, not its centre. At x = 16, t is 14 / 28 =
    // 0.5 and red is int(127.5 + 0.5) = 128.
    const double t = (x - 2.0) / 28.0;
    EXPECT_EQ(got[0], int(255.0 * t + 0.5)) << x;
    EXPECT_EQ(got[1], 100) << x;
    // Blue falls as red rises and can land on a half, such as 127.5 at x = 16; the tolerance of
    // just over one half accepts rounding either way.
    EXPECT_NEAR(got[2], 255.0 * (1 - t), 0.51) << x;
  }
  ctx_->Light.ShadeModel = GL_FLAT;
  changed();
  // Same colours on another row, now flat: the second vertex's colour must fill the whole line.
  line(make_vertex(2.0f, 12.5f, {0, 100, 255, 255}), make_vertex(30.0f, 12.5f, {255, 100, 0, 255}));
  for (int x = 2; x < 30; x++)
    ASSERT_EQ(pixel(x, 12), (rgba8{255, 100, 0, 255})) << x;
}

// Bits 0, 2, 4, ... set: each drawn segment runs from one set unit to the
// next, covering the clear unit between them.
TEST_F(AntiAliasTest, StippledLineIsDrawnInSegmentsBetweenSetBits) {
  // The set units pair up: 0 to 2 is drawn, 2 to 4 is a gap, 4 to 6 is drawn. Pixels 0, 1, 4, 5
  // and so on are lit, which is x % 4 < 2.
  stipple(0x5555, 1);
  line(make_vertex(0.0f, 5.5f), make_vertex(30.0f, 5.5f));
  for (int x = 0; x < W; x++)
    ASSERT_EQ(pixel(x, 5)[3], (x % 4 < 2 && x < 30) ? 255 : 0) << x;
  // The counter advances by one for each unit of length, gaps included, and keeps its value after
  // the line.
  EXPECT_EQ(sw()->stipple_count, 30u);
}

// 20000 covered pixels: the span is written when full and the line goes
// on in a fresh one.
TEST_F(AntiAliasTest, LineWithMoreFragmentsThanASpanIsWrittenInSeveral) {
  constexpr GLint kWide = 2000, kHigh = 20;
  // The line state is set after open_sized, not before, so that it applies to the resized buffer.
  // Width 10 around y = 10 covers rows 5 to 14, and 10 rows of 2000 pixels make the 20000
  // fragments.
  open_sized(kWide, kHigh);
  ctx_->Line.SmoothFlag = 1;
  ctx_->Line.Width = 10.0f;
  changed();
  line(make_vertex(0.0f, 10.0f), make_vertex(float(kWide), 10.0f));
  std::vector<GLubyte> row(kWide * 4);
  for (GLint y = 0; y < kHigh; y++) {
    rb_->ReadRow(ctx(), rb_, kWide, 0, y, row.data());
    for (GLint x = 0; x < kWide; x++)
      ASSERT_EQ(row[x * 4 + 3], y >= 5 && y < 15 ? 255 : 0) << x << "," << y;
  }
}

TEST_F(AntiAliasTest, DegenerateAndNonFiniteLinesDrawNothing) {
  // Zero length, an infinite end, a NaN end, and a line with finite ends beyond the 32-bit integer
  // range. The last one passes straight through the framebuffer in row 2 and must still draw
  // nothing.
  const float bad[][4] = {
      {5.0f, 5.0f, 5.0f, 5.0f}, {1.0f, 1.0f, INFINITY, 1.0f}, {NAN, 2.0f, 3.0f, 4.0f}, {-3e9f, 2.0f, 3e9f, 2.0f}};
  for (const auto &b : bad)
    line(make_vertex(b[0], b[1]), make_vertex(b[2], b[3]));
  // The four lines share one buffer, so a single check finds a pixel left by any of them.
  for (int al : alphas())
    ASSERT_EQ(al, 0);
}

struct tri_case {
  const char *name;
  pt a, b, c;
};

// The first two entries are one triangle with b and c swapped, so both windings must give the same
// coverage. The last has negative coordinates and needs clipping at the buffer's border.
const tri_case kTriangles[] = {
    {"counter-clockwise", {2.3, 1.7}, {27.6, 5.2}, {9.1, 21.8}},
    {"clockwise", {2.3, 1.7}, {9.1, 21.8}, {27.6, 5.2}},
    {"thin", {1.2, 3.3}, {30.7, 4.6}, {15.4, 5.9}},
    {"flat bottom", {4.4, 2.2}, {24.6, 2.2}, {13.7, 19.3}},
    {"flat top", {3.1, 20.2}, {28.2, 20.2}, {17.3, 1.1}},
    {"partly outside", {-6.3, -3.7}, {40.2, 8.1}, {12.9, 30.6}},
};

TEST_F(AntiAliasTest, TriangleCoverageIsTheShareOfSamplesInside) {
  for (const tri_case &t : kTriangles) {
    for (int rot = 0; rot < 3; rot++) {
      const pt v[3] = {t.a, t.b, t.c};
      // Rotating the vertices keeps the winding and the shape, so the expected coverage is still
      // computed from the unrotated a, b, c. A result that depends on which vertex comes first
      // fails here.
      const pt p0 = v[rot], p1 = v[(rot + 1) % 3], p2 = v[(rot + 2) % 3];
      clear();
      triangle(make_vertex(float(p0.x), float(p0.y)), make_vertex(float(p1.x), float(p1.y)),
               make_vertex(float(p2.x), float(p2.y)));
      int full = 0;
      for (GLint y = 0; y < H; y++)
        for (GLint x = 0; x < W; x++) {
          const int inside = tri_samples_inside(t.a, t.b, t.c, x, y);
          full += inside == 16;
          ASSERT_EQ(pixel(x, y)[3], covered_alpha(float(inside) / 16.0f))
              << t.name << " rotation " << rot << " pixel " << x << "," << y;
        }
      EXPECT_GT(full, 0) << t.name;
    }
  }
  EXPECT_EQ(sw()->draw_triangle_fn, _swrast_aa_tri_rgba);
}

// A vertical shared edge through the first sample of its column: the
// sample belongs to exactly one of the two triangles.
TEST_F(AntiAliasTest, SamplesOnASharedEdgeAreCountedOnce) {
  // 5 + 5/32, the x of the first entry of kTriSamples in pixel column 5. In that column two
  // samples lie left of the edge, one on it and thirteen right of it.
  const float ex = 5.15625f;
  const sw_setup_vertex top = make_vertex(ex, 22.0f), bottom = make_vertex(ex, 1.0f);
  const sw_setup_vertex left = make_vertex(0.5f, 11.0f), right = make_vertex(20.0f, 11.0f);
  // Both triangles are given in the same winding, so the shared edge runs from bottom to top in
  // this one and from top to bottom in the other.
  triangle(bottom, top, left);
  const std::vector<int> first = alphas();
  clear();
  triangle(bottom, right, top);
  const std::vector<int> second = alphas();
  // In these rows the two triangles together cover the whole of column 5, so the counts must add
  // up to 16. A sample on the edge that neither takes gives 15, one that both take gives 17.
  for (GLint y = 6; y <= 16; y++) {
    const int k = samples_of_alpha(first[y * W + 5]) + samples_of_alpha(second[y * W + 5]);
    EXPECT_EQ(k, 16) << "row " << y;
  }
}

TEST_F(AntiAliasTest, CullingMatchesTheAliasedTriangles) {
  const pt a{2.3, 2.1}, b{20.6, 3.2}, c{4.1, 19.7};
  for (GLenum front : {GL_CCW, GL_CW}) {
    ctx_->Polygon.CullFlag = 1;
    ctx_->Polygon.CullFaceMode = GL_BACK;
    ctx_->Polygon.FrontFace = front;
    changed();
    for (int rot = 0; rot < 3; rot++) {
      const pt v[3] = {a, b, c};
      for (bool reversed : {false, true}) {
        // Reversing swaps the second and third vertex: for rotation 0 the order is a, c, b and not
        // a, b, c, which flips the winding and keeps the shape.
        const pt p0 = v[rot], p1 = v[(rot + (reversed ? 2 : 1)) % 3], p2 = v[(rot + (reversed ? 1 : 2)) % 3];
        const sw_setup_vertex s0 = make_vertex(float(p0.x), float(p0.y)), s1 = make_vertex(float(p1.x), float(p1.y)),
                              s2 = make_vertex(float(p2.x), float(p2.y));
        clear();
        triangle(s0, s1, s2);
        const bool culled = _swrast_triangle_is_culled(ctx(), &s0, &s1, &s2);
        // Pixel (6, 6) lies well inside the triangle, so an alpha of 0 means that it was culled.
        // This line ties the drawing to the predicate, and the next ties the predicate to the
        // geometry.
        EXPECT_EQ(pixel(6, 6)[3] == 0, culled) << "front " << front << " rotation " << rot << " reversed " << reversed;
        // a, b, c is counter-clockwise. With GL_CCW as front the reversed order is culled; with
        // GL_CW as front the unreversed one is.
        EXPECT_EQ(culled, (front == GL_CCW) == reversed);
      }
    }
  }
}

TEST_F(AntiAliasTest, FlatTriangleTakesTheProvokingColour) {
  ctx_->Light.ShadeModel = GL_FLAT;
  changed();
  // The third vertex gives the colour. Pixel (6, 6) is fully covered, so its alpha is 255.
  triangle(make_vertex(1.5f, 1.5f, {255, 0, 0, 255}), make_vertex(29.5f, 2.5f, {0, 255, 0, 255}),
           make_vertex(6.5f, 21.5f, {10, 20, 30, 255}));
  EXPECT_EQ(pixel(6, 6), (rgba8{10, 20, 30, 255}));
}

TEST_F(AntiAliasTest, ChooserPicksByState) {
  // Each row turns on one piece of state alone, so each must be enough by itself to leave the
  // plain RGBA function.
  const swrast_test::pick_case<sw_triangle_func> cases[] = {
      {"plain", [](gl_context *) {}, _swrast_aa_tri_rgba},
      {"fog", [](gl_context *c) { c->Fog.Enabled = 1; }, _swrast_aa_tri_general},
      {"texture", [](gl_context *c) { c->Texture._EnabledCoordUnits = 1; }, _swrast_aa_tri_general},
      {"colour sum", [](gl_context *c) { c->Fog.ColorSumEnabled = 1; }, _swrast_aa_tri_general},
  };
  expect_picks(cases, _swrast_pick_triangle_func, &sw_rasterizer_context::draw_triangle_fn);
}

TEST_F(AntiAliasTest, GeneralVariantsDrawTheSameCoverage) {
  // Fog is what selects the general functions here. Only alpha is compared below, because the
  // coverage must match the plain variants while fog may alter the colour.
  ctx_->Fog.Enabled = 1;
  changed();
  const tri_case &t = kTriangles[0];
  triangle(make_vertex(float(t.a.x), float(t.a.y)), make_vertex(float(t.b.x), float(t.b.y)),
           make_vertex(float(t.c.x), float(t.c.y)));
  EXPECT_EQ(sw()->draw_triangle_fn, _swrast_aa_tri_general);
  for (GLint y = 0; y < H; y++)
    for (GLint x = 0; x < W; x++)
      ASSERT_EQ(pixel(x, y)[3], covered_alpha(float(tri_samples_inside(t.a, t.b, t.c, x, y)) / 16.0f)) << x << "," << y;
  clear();
  line(make_vertex(10.0f, 10.5f), make_vertex(20.0f, 10.5f));
  EXPECT_EQ(sw()->draw_line_fn, _swrast_aa_line_general);
  for (GLint x = 0; x < W; x++)
    ASSERT_EQ(pixel(x, 10)[3], x >= 10 && x < 20 ? 255 : 0) << x;
}

}  // namespace

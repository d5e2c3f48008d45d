// Triangles rasterised into a small software framebuffer: coverage by the
// fill convention against a reference computed here from the vertices,
// flat and smooth colours, culling and the triangle chooser.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "main/queryobj.h"
#include "raster_fixture.h"

namespace {

using swrast_test::rgba8;
// A window position in pixels. The centre of pixel (x, y) lies at (x + 0.5, y + 0.5), so a vertex
// at 2.5 sits on a centre and one at 2.0 on a pixel corner.
struct xy {
  float x, y;
};

// White with alpha 255 is the default because most checks take a nonzero alpha as the sign that a
// pixel was drawn. The depth is in depth buffer units, not 0 to 1: the occlusion test passes 30000
// for a 16-bit buffer.
sw_setup_vertex vertex(xy p, rgba8 c = {255, 255, 255, 255}, float z = 0.0f) {
  return swrast_test::make_vertex(p.x, p.y, c, z);
}

// The reference is computed from the vertices alone, so a coverage check does not lean on the
// rasteriser it tests. The point to pass is a pixel centre, not a pixel index.
bool covers(xy a, xy b, xy c, float px, float py) {
  return swrast_test::fill_convention_covers({a.x, a.y}, {b.x, b.y}, {c.x, c.y}, {px, py});
}

// Draws through the public entry point and reads the colour buffer back. A test that alters
// context state calls changed() before it draws, so that the triangle function is chosen for the
// new state.
class TriangleTest : public swrast_test::RasterTest {
 protected:
  void draw(xy a, xy b, xy c, rgba8 ca = {255, 255, 255, 255}, rgba8 cb = {255, 255, 255, 255},
            rgba8 cc = {255, 255, 255, 255}) {
    const sw_setup_vertex v0 = vertex(a, ca), v1 = vertex(b, cb), v2 = vertex(c, cc);
    _swrast_draw_triangle(ctx_.get(), &v0, &v1, &v2);
  }
  // Every pixel against the reference; returns the number covered.
  int expect_coverage(xy a, xy b, xy c, const std::string &name) {
    // The count comes from the reference, not from the buffer; a disagreement between the two is
    // reported per pixel below.
    int covered = 0;
    for (GLint y = 0; y < H; y++)
      for (GLint x = 0; x < W; x++) {
        const bool want = covers(a, b, c, x + 0.5f, y + 0.5f);
        covered += want;
        // Alpha stands for coverage here. That holds only if the buffer was cleared to alpha 0 and
        // the three vertices have a nonzero alpha, as the default colour does.
        EXPECT_EQ(pixel(x, y)[3] != 0, want) << name << ": pixel " << x << "," << y;
      }
    return covered;
  }
};

struct tri_case {
  const char *name;
  xy a, b, c;
};

// Edges with slopes the fixed-point walk steps exactly, vertices on the
// 1/16 grid, centres on edges and on vertices.
const tri_case kCoverage[] = {
    {"right triangle on pixel centres", {2.5f, 2.5f}, {10.5f, 2.5f}, {2.5f, 10.5f}},
    {"same, clockwise", {2.5f, 2.5f}, {2.5f, 10.5f}, {10.5f, 2.5f}},
    {"flat top", {4.5f, 1.5f}, {12.5f, 9.5f}, {0.5f, 9.5f}},
    {"flat bottom", {3.0f, 2.0f}, {19.0f, 2.0f}, {11.0f, 10.0f}},
    {"on pixel corners", {1.0f, 1.0f}, {17.0f, 5.0f}, {5.0f, 9.0f}},
    {"slope one half", {0.5f, 0.5f}, {16.5f, 8.5f}, {0.5f, 16.5f}},
    {"slope two", {8.5f, 0.5f}, {12.5f, 8.5f}, {4.5f, 16.5f}},
    {"sixteenth-pixel vertices", {3.0625f, 2.9375f}, {20.5625f, 6.4375f}, {9.1875f, 15.8125f}},
    {"left of the buffer", {-6.5f, 2.5f}, {6.5f, 2.5f}, {-6.5f, 15.5f}},
    {"below the buffer", {3.5f, -9.5f}, {15.5f, -9.5f}, {3.5f, 6.5f}},
    {"past the right and top", {20.5f, 10.5f}, {40.5f, 10.5f}, {20.5f, 30.5f}},
    {"covers the whole buffer", {-40.0f, -40.0f}, {80.0f, -40.0f}, {-40.0f, 80.0f}},
    {"thin between centres", {2.6f, 1.0f}, {2.9f, 1.0f}, {2.75f, 20.0f}},
    {"collinear", {1.5f, 1.5f}, {5.5f, 5.5f}, {9.5f, 9.5f}},
    {"zero height", {1.5f, 4.5f}, {9.5f, 4.5f}, {20.5f, 4.5f}},
    {"one pixel", {5.0f, 5.0f}, {6.0f, 5.0f}, {5.0f, 6.0f}},
};

// The number of covered pixels is not checked, because degenerate cases in the table, such as the
// collinear one, rightly cover none.
TEST_F(TriangleTest, CoverageFollowsTheFillConvention) {
  for (const tri_case &t : kCoverage) {
    clear();
    draw(t.a, t.b, t.c);
    expect_coverage(t.a, t.b, t.c, t.name);
    // The vertex order does not change coverage.
    clear();
    // Moving c to the front is a rotation, which keeps the winding; the clockwise entry of the
    // table covers the reversed order. The reference keeps the order a, b, c, as both draws must
    // fill the same pixels.
    draw(t.c, t.a, t.b);
    expect_coverage(t.a, t.b, t.c, std::string(t.name) + ", rotated");
  }
}

TEST_F(TriangleTest, TrianglesSharingAnEdgeCoverEachPixelOnce) {
  const xy quad[4] = {{1.0f, 1.0f}, {25.0f, 5.0f}, {21.5f, 21.0f}, {3.0f, 17.0f}};
  std::vector<int> hits(W * H, 0);
  const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
  // The quad is split along the diagonal from corner 0 to corner 2. The buffer is cleared before
  // each half and the hits are added up, since a single buffer with both halves would hide a pixel
  // drawn twice.
  for (const auto &t : tris) {
    clear();
    draw(quad[t[0]], quad[t[1]], quad[t[2]]);
    for (GLint y = 0; y < H; y++)
      for (GLint x = 0; x < W; x++)
        hits[y * W + x] += pixel(x, y)[3] != 0;
  }
  int covered = 0;
  for (GLint y = 0; y < H; y++)
    for (GLint x = 0; x < W; x++) {
      // A pixel inside the quad belongs to one half or the other. On the shared diagonal a sum of
      // 2 would mean overdraw and 0 a gap, so the expected value is exactly 1.
      const bool inside = covers(quad[0], quad[1], quad[2], x + 0.5f, y + 0.5f) ||
                          covers(quad[0], quad[2], quad[3], x + 0.5f, y + 0.5f);
      covered += inside;
      EXPECT_EQ(hits[y * W + x], inside ? 1 : 0) << x << "," << y;
    }
  // The quad has an area of 343 pixels, so this bound fails if the reference finds little or
  // nothing inside and the loop above proves nothing.
  EXPECT_GT(covered, 200);
}

// The provoking vertex is the last one passed, c. Its colour differs from the other two in all
// channels, alpha included, so a blend or a wrong vertex shows up.
TEST_F(TriangleTest, FlatTrianglesTakeTheProvokingVertexColour) {
  ctx_->Light.ShadeModel = GL_FLAT;
  changed();
  const xy a{2.0f, 2.0f}, b{22.0f, 3.0f}, c{6.0f, 20.0f};
  draw(a, b, c, {255, 0, 0, 255}, {0, 255, 0, 255}, {10, 20, 30, 40});
  for (GLint y = 0; y < H; y++)
    for (GLint x = 0; x < W; x++)
      if (covers(a, b, c, x + 0.5f, y + 0.5f)) {
        // Compared exactly, without a tolerance, because a flat colour is copied and not
        // interpolated.
        ASSERT_EQ(pixel(x, y), (rgba8{10, 20, 30, 40})) << x << "," << y;
      }
}

TEST_F(TriangleTest, SmoothColoursAreInterpolatedAtPixelCentres) {
  const xy p[3] = {{1.0f, 1.0f}, {30.0f, 4.0f}, {8.0f, 23.0f}};
  const rgba8 col[3] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}};
  // Twice the signed area, here 29 * 22 - 7 * 3 = 617. The weights below are divided by it, so its
  // sign cancels and the formula works for either winding.
  const double area = (double(p[1].x) - p[0].x) * (p[2].y - p[0].y) - (double(p[2].x) - p[0].x) * (p[1].y - p[0].y);
  draw(p[0], p[1], p[2], col[0], col[1], col[2]);
  int checked = 0;
  for (GLint y = 0; y < H; y++)
    for (GLint x = 0; x < W; x++) {
      if (!covers(p[0], p[1], p[2], x + 0.5f, y + 0.5f))
        continue;
      const double px = x + 0.5, py = y + 0.5;
      // Barycentric weights of the pixel centre.
      const double w1 = ((px - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (py - p[0].y)) / area;
      // Each weight is 1 at its own vertex and 0 on the opposite edge. At p[2] this one is area /
      // area = 1, and w1 is 0 because the offset is parallel to the edge from p[0] to p[2].
      const double w2 = ((p[1].x - p[0].x) * (py - p[0].y) - (px - p[0].x) * (p[1].y - p[0].y)) / area;
      const double w0 = 1.0 - w1 - w2;
      const rgba8 got = pixel(x, y);
      for (int ch = 0; ch < 4; ch++) {
        const double want = w0 * col[0][ch] + w1 * col[1][ch] + w2 * col[2][ch];
        // One step of tolerance leaves room for the rounding of the rasteriser's interpolation.
        // Coverage comes from the reference here and not from alpha, as alpha falls to 0 towards
        // the third vertex.
        ASSERT_NEAR(got[ch], want, 1.0) << "channel " << ch << " at " << x << "," << y;
      }
      checked++;
    }
  EXPECT_GT(checked, 200);
}

TEST_F(TriangleTest, SmoothColourNeverWrapsBelowZeroAtTheRowEnd) {
  // A steep fall from 255 to 0 across a short row: the last fragment must
  // be dark, not a value wrapped round to bright.
  const xy a{0.2f, 0.0f}, b{3.7f, 0.0f}, c{0.2f, 20.0f};
  // Red depends on x alone and falls by about 73 a pixel: 233 at centre 0.5 and 15 at centre 3.5.
  // One more step would go below zero. Alpha stays 255, so it can still mark the covered pixels.
  draw(a, b, c, {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255});
  for (GLint y = 0; y < H; y++) {
    GLint last = -1;
    for (GLint x = 0; x < W; x++)
      if (pixel(x, y)[3])
        last = x;
    // A row with no fragment leaves -1, and a row with just column 0 would be compared with
    // itself, so both are skipped.
    if (last > 0) {
      EXPECT_LE(pixel(last, y)[0], pixel(0, y)[0]) << "row " << y;
    }
  }
}

TEST_F(TriangleTest, CullingByWindingAndFrontFace) {
  // The last two fields tell whether the counter-clockwise order a, b, c and the clockwise order
  // a, c, b should appear.
  struct cull_case {
    bool cull;
    GLenum mode, front;
    bool ccw_drawn, cw_drawn;
  } cases[] = {
      {false, GL_BACK, GL_CCW, true, true},  {true, GL_BACK, GL_CCW, true, false},
      {true, GL_FRONT, GL_CCW, false, true}, {true, GL_BACK, GL_CW, false, true},
      {true, GL_FRONT, GL_CW, true, false},  {true, GL_FRONT_AND_BACK, GL_CCW, false, false},
  };
  const xy a{2.0f, 2.0f}, b{20.0f, 2.0f}, c{2.0f, 20.0f};
  for (const cull_case &k : cases) {
    ctx_->Polygon.CullFlag = k.cull;
    ctx_->Polygon.CullFaceMode = k.mode;
    ctx_->Polygon.FrontFace = k.front;
    // FrontBit repeats FrontFace as a bit, 1 for GL_CW. The test writes the state fields directly,
    // so it has to keep the two in step itself.
    ctx_->Polygon.FrontBit = k.front == GL_CW;
    changed();
    clear();
    draw(a, b, c);
    EXPECT_EQ(pixel(5, 5)[3] != 0, k.ccw_drawn) << k.mode << " " << k.front;
    clear();
    draw(a, c, b);
    EXPECT_EQ(pixel(5, 5)[3] != 0, k.cw_drawn) << k.mode << " " << k.front;
    const sw_setup_vertex v0 = vertex(a), v1 = vertex(b), v2 = vertex(c);
    // Both faces are culled by the chooser, before any cull test.
    if (k.mode != GL_FRONT_AND_BACK) {
      // The vertices are in counter-clockwise order, so the answer must be the opposite of
      // ccw_drawn when culling is on, and false when it is off.
      EXPECT_EQ(_swrast_triangle_is_culled(ctx_.get(), &v0, &v1, &v2), k.cull && !k.ccw_drawn);
    }
  }
}

TEST_F(TriangleTest, HugeAndNonFiniteCoordinatesDrawNothing) {
  const float inf = INFINITY, nan = NAN;
  // Two cases hold finite coordinates that are merely too large. The one at 3e9 would cover the
  // buffer if it were drawn, so an empty buffer shows that it was rejected, not that it missed.
  const xy bad[][3] = {
      {{0.0f, 0.0f}, {inf, 0.0f}, {0.0f, 10.0f}},
      {{nan, 0.0f}, {10.0f, 0.0f}, {0.0f, 10.0f}},
      {{-3e9f, -3e9f}, {3e9f, -3e9f}, {0.0f, 3e9f}},
      {{0.0f, 0.0f}, {2e6f, 0.0f}, {0.0f, 10.0f}},
  };
  // There is no clear between the cases: each must leave alpha at 0, and the assertion ends the
  // test at the first pixel that is not.
  for (const auto &t : bad) {
    draw(t[0], t[1], t[2]);
    for (GLint y = 0; y < H; y++)
      for (GLint x = 0; x < W; x++)
        ASSERT_EQ(pixel(x, y)[3], 0) << x << "," << y;
  }
}

TEST_F(TriangleTest, ChooserPicksByState) {
  // Each setup function changes only the state its case is about. The feedback case with both
  // faces culled fixes the order of the checks: culling wins over the render mode.
  const swrast_test::pick_case<sw_triangle_func> cases[] = {
      {"smooth", [](gl_context *) {}, _swrast_tri_smooth_rgba},
      {"flat", [](gl_context *c) { c->Light.ShadeModel = GL_FLAT; }, _swrast_tri_flat_rgba},
      {"colour sum", [](gl_context *c) { c->Fog.ColorSumEnabled = 1; }, _swrast_tri_general},
      {"fog", [](gl_context *c) { c->Fog.Enabled = 1; }, _swrast_tri_general},
      {"culling both faces",
       [](gl_context *c) {
         c->Polygon.CullFlag = 1;
         c->Polygon.CullFaceMode = GL_FRONT_AND_BACK;
       },
       _swrast_tri_culled},
      {"culling both faces in feedback",
       [](gl_context *c) {
         c->Polygon.CullFlag = 1;
         c->Polygon.CullFaceMode = GL_FRONT_AND_BACK;
         c->RenderMode = GL_FEEDBACK;
       },
       _swrast_tri_culled},
      {"feedback", [](gl_context *c) { c->RenderMode = GL_FEEDBACK; }, _swrast_triangle_feedback_mode},
      {"select", [](gl_context *c) { c->RenderMode = GL_SELECT; }, _swrast_triangle_select_mode},
  };
  expect_picks(cases, _swrast_pick_triangle_func, &sw_rasterizer_context::draw_triangle_fn);
}

// The occlusion-count triangle against a 16-bit depth buffer: it counts
// exactly the fragments nearer than the stored depth and writes nothing.
TEST_F(TriangleTest, OcclusionCountCountsNearerFragmentsOnly) {
  // The test needs depth storage of 16 bits, so the buffer from the set-up is torn down and a new
  // one opened before any state is set.
  TearDown();
  open(16);
  gl_renderbuffer_record *depth = ctx_->DrawBuffer->DepthRenderbuffer;
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(depth->GetPointer, nullptr);
  clear();
  // Left half of the buffer far (60000), right half near (100).
  std::vector<GLushort> row(W);
  for (GLint x = 0; x < W; x++)
    row[x] = x < W / 2 ? 60000 : 100;
  for (GLint y = 0; y < H; y++)
    depth->WriteRow(ctx_.get(), depth, W, 0, y, row.data(), nullptr);

  gl_query_record query{};
  ctx_->Query.CurrentOcclusionObject = &query;
  ctx_->Depth.Test = 1;
  // With depth writes off and the colour mask at zero, the count is the only result left. Together
  // with the active query and GL_LESS this is the state for which the counting triangle is
  // expected.
  ctx_->Depth.Mask = 0;
  ctx_->Depth.Func = GL_LESS;
  std::memset(ctx_->Color.ColorMask[0], 0, 4);
  changed();
  // A triangle at depth 30000 over the whole buffer and beyond it.
  const sw_setup_vertex v0 = vertex({-10.0f, -10.0f}, {255, 255, 255, 255}, 30000.0f);
  const sw_setup_vertex v1 = vertex({90.0f, -10.0f}, {255, 255, 255, 255}, 30000.0f);
  const sw_setup_vertex v2 = vertex({-10.0f, 90.0f}, {255, 255, 255, 255}, 30000.0f);
  _swrast_draw_triangle(ctx_.get(), &v0, &v1, &v2);
  EXPECT_EQ(_swrast_get_context(ctx_.get())->draw_triangle_fn, _swrast_tri_occlusion_count);
  // Depth 30000 passes against 60000 in the left half and fails against 100 in the right half,
  // which leaves W / 2 fragments in each of H rows.
  EXPECT_EQ(query.Result, uint64_t(W / 2 * H));
  for (GLint y = 0; y < H; y++) {
    std::vector<GLushort> got(W);
    depth->ReadRow(ctx_.get(), depth, W, 0, y, got.data());
    EXPECT_EQ(got, row);
    for (GLint x = 0; x < W; x++)
      ASSERT_EQ(pixel(x, y), (rgba8{0, 0, 0, 0}));
  }
  // A depth slope beyond the depth range gives the whole triangle the
  // lower vertex's depth: every covered fragment is nearer than 1000.
  for (GLint x = 0; x < W; x++)
    row[x] = 1000;
  for (GLint y = 0; y < H; y++)
    depth->WriteRow(ctx_.get(), depth, W, 0, y, row.data(), nullptr);
  // The second draw must start from zero, or the count of the first one would be included in the
  // comparison.
  query.Result = 0;
  const xy a{0.0f, 0.0f}, b{30.0f, 10.0f}, c{0.0f, 20.0f};
  const sw_setup_vertex s0 = vertex(a, {255, 255, 255, 255}, 500.0f);
  // Plain interpolation from 500 to 1e9 over 30 pixels would climb by some 33 million a pixel and
  // pass 1000 almost at once, so nearly all fragments would fail. The full count is reached only
  // with the depth held at 500.
  const sw_setup_vertex s1 = vertex(b, {255, 255, 255, 255}, 1e9f);
  const sw_setup_vertex s2 = vertex(c, {255, 255, 255, 255}, 500.0f);
  _swrast_draw_triangle(ctx_.get(), &s0, &s1, &s2);
  uint64_t covered = 0;
  for (GLint y = 0; y < H; y++)
    for (GLint x = 0; x < W; x++)
      covered += covers(a, b, c, x + 0.5f, y + 0.5f);
  EXPECT_EQ(query.Result, covered);
  // The query record is a local variable, so the context must let go of it before the test
  // returns.
  ctx_->Query.CurrentOcclusionObject = nullptr;
}

}  // namespace

namespace {

// Separate specular colour without texturing is added at the vertices for
// the one call; the vertices keep their own colours.
TEST_F(TriangleTest, SpecularIsAddedAtTheVerticesForTheCallOnly) {
  ctx_->Light.Enabled = 1;
  ctx_->Light.Model.ColorControl = GL_SEPARATE_SPECULAR_COLOR;
  changed();
  sw_setup_vertex v[3] = {vertex({2.0f, 2.0f}, {100, 0, 200, 255}), vertex({20.0f, 2.0f}, {100, 0, 200, 255}),
                          vertex({2.0f, 20.0f}, {100, 0, 200, 255})};
  for (sw_setup_vertex &x : v) {
    // The secondary colour is a float from 0 to 1 while the primary one is in bytes: 0.5 adds
    // 127.5. Red becomes 227.5, stored as 228, blue reaches 327.5 and is held at 255, and green
    // stays 0.
    x.attrib[FRAG_ATTRIB_COL1][0] = 0.5f;
    x.attrib[FRAG_ATTRIB_COL1][2] = 0.5f;
  }
  _swrast_draw_triangle(ctx_.get(), &v[0], &v[1], &v[2]);
  EXPECT_EQ(_swrast_get_context(ctx_.get())->draw_triangle_fn, _swrast_tri_add_specular);
  EXPECT_EQ(pixel(5, 5), (rgba8{228, 0, 255, 255}));
  for (const sw_setup_vertex &x : v)
    EXPECT_EQ((rgba8{x.color[0], x.color[1], x.color[2], x.color[3]}), (rgba8{100, 0, 200, 255}));
}

}  // namespace

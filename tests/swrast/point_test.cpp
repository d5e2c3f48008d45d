// Points rasterised into a small software framebuffer: batched pixel
// points, square wide points of odd and even sizes with their clamps,
// anti-aliased coverage and sprites, against squares and coverage values
// computed here from the point's position and size.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "program/program.h"
#include "raster_fixture.h"

namespace {

using swrast_test::make_vertex;
using swrast_test::rgba8;

// Draws points through the rasterizer's point hook into a small window and compares the pixels
// read back with squares, coverages and colours worked out here. A test writes state straight into
// the context, calls changed() so that the point function is picked afresh, then draws with
// point(). Plain pixel points collect in sw()->point_batch and may need _swrast_render_end before
// they can be read, while wide, smooth and sprite points are read straight after the call. Tests
// that loop over state cases call reopen() for each, so neither state nor pixels carry over.
class PointTest : public swrast_test::RasterTest {
 protected:
  // Every pixel: drawn exactly inside [x0, x1] x [y0, y1].
  void expect_square(int64_t x0, int64_t x1, int64_t y0, int64_t y1, const std::string &name) {
    for (GLint y = 0; y < H; y++)
      for (GLint x = 0; x < W; x++) {
        // Nonzero alpha stands for "drawn", so a vertex checked this way needs a nonzero alpha.
        // Bounds are inclusive and may lie outside the window: a square from -3 to 2 is checked
        // only in columns 0 to 2.
        const bool want = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        ASSERT_EQ(pixel(x, y)[3] != 0, want) << name << ": pixel " << x << "," << y;
      }
  }
};

TEST_F(PointTest, PixelPointsAreBatchedUntilFlushed) {
  // Positions truncate to pixels: (3.7, 4.2) lands in (3, 4) and (20.0, 0.9) in (20, 0). The
  // second alpha of 4 is small but not zero, so the count below still sees it.
  const sw_setup_vertex a = make_vertex(3.7f, 4.2f, {10, 20, 30, 255}), b = make_vertex(20.0f, 0.9f, {1, 2, 3, 4});
  point(a);
  point(b);
  EXPECT_EQ(sw()->draw_point_fn, _swrast_point_pixel);
  // Nothing reaches the buffer before the end of rendering.
  EXPECT_EQ(pixel(3, 4), (rgba8{0, 0, 0, 0}));
  _swrast_render_end(ctx());
  EXPECT_EQ(pixel(3, 4), (rgba8{10, 20, 30, 255}));
  EXPECT_EQ(pixel(20, 0), (rgba8{1, 2, 3, 4}));
  // Counting over the whole window shows that no third pixel was touched.
  int drawn = 0;
  for (int al : alphas())
    drawn += al != 0;
  EXPECT_EQ(drawn, 2);
}

TEST_F(PointTest, BatchIsWrittenBeforeReadModifyWriteOperationsAndFacingChanges) {
  // Both points hit the same pixel, so under an operation that reads the buffer the second depends
  // on the first having been written.
  const sw_setup_vertex a = make_vertex(5.0f, 5.0f, {10, 20, 30, 255}), b = make_vertex(5.0f, 5.0f, {40, 50, 60, 255});
  struct flush_case {
    const char *name;
    void (*set)(gl_context *);
    bool second_alone;
  } cases[] = {
      {"plain", [](gl_context *) {}, false},
      {"blending", [](gl_context *c) { c->Color.BlendEnabled = 1; }, true},
      {"logic op", [](gl_context *c) { c->Color.LogicOpInEffect = 1; }, true},
      {"colour mask", [](gl_context *c) { c->Color.ColorMask[0][1] = 0; }, true},
  };
  for (const flush_case &k : cases) {
    reopen();
    k.set(ctx());
    changed();
    point(a);
    point(b);
    // The first point went out on its own when the second could read it.
    EXPECT_EQ(sw()->point_batch.end, k.second_alone ? 1u : 2u) << k.name;
    _swrast_render_end(ctx());
    // Only red is compared, because the colour mask case switches green off.
    EXPECT_EQ(pixel(5, 5)[0], 40) << k.name;
  }
  reopen();
  point(a);
  // The batch has one back_facing flag for all its points, so a change of facing has to write the
  // waiting point before the next one is added. That is why the first colour can be read below
  // without ending the rendering.
  _swrast_set_point_line_facing(ctx(), 1);
  point(b);
  EXPECT_EQ(sw()->point_batch.end, 1u);
  EXPECT_EQ(sw()->point_batch.back_facing, 1u);
  EXPECT_EQ(pixel(5, 5), (rgba8{10, 20, 30, 255}));
}

TEST_F(PointTest, FullBatchIsWrittenAndRefilled) {
  const sw_setup_vertex v = make_vertex(1.0f, 1.0f);
  // Exactly SW_MAX_SPAN points fit without a write; it is the next point, finding no room, that
  // sends the batch out and starts a new one.
  for (GLuint i = 0; i < SW_MAX_SPAN; i++)
    point(v);
  EXPECT_EQ(pixel(1, 1)[3], 0);
  const sw_setup_vertex last = make_vertex(2.0f, 1.0f);
  point(last);
  EXPECT_EQ(pixel(1, 1)[3], 255);
  EXPECT_EQ(sw()->point_batch.end, 1u);
  _swrast_render_end(ctx());
  EXPECT_EQ(pixel(2, 1)[3], 255);
}

// Wide aliased points: odd sizes centred on the pixel holding the point,
// even sizes on the nearest pixel corner, sizes rounded to integers.
TEST_F(PointTest, LargePointSquaresForOddAndEvenSizes) {
  struct size_case {
    float x, y, size;
    bool attenuated;
  } cases[] = {
      {10.6f, 8.5f, 2.0f, false}, {10.4f, 8.4f, 2.0f, false},  {10.5f, 10.5f, 3.0f, false},
      {7.2f, 9.9f, 5.0f, false},  {12.0f, 12.0f, 4.0f, false}, {3.3f, 3.3f, 1.4f, true},
      {3.3f, 3.3f, 1.6f, true},   {0.2f, 0.3f, 6.0f, false},   {31.9f, 23.9f, 7.0f, false},
  };
  for (const size_case &k : cases) {
    reopen();
    ctx_->Point.Size = k.size;
    ctx_->Point._Attenuated = k.attenuated;
    changed();
    sw_setup_vertex v = make_vertex(k.x, k.y);
    // The size goes into both the context and the vertex, so the expected square is the same
    // whichever of the two the function reads.
    v.point_size = k.size;
    point(v);
    EXPECT_EQ(sw()->draw_point_fn, large_point);
    // Rounds to the nearest integer and never below 1: 1.4 gives int(1.9) = 1 and 1.6 gives
    // int(2.1) = 2.
    const int isize = std::max(int(k.size + 0.5f), 1);
    int64_t x0, y0;
    if (isize & 1) {
      // Size 5 at (7.2, 9.9) starts at int(5.2) = 5 and int(7.9) = 7, so it covers columns 5 to 9
      // and rows 7 to 11 around pixel (7, 9). The cast truncates towards zero, which equals
      // rounding down here because no odd case starts below zero.
      x0 = int64_t(k.x - float(isize / 2));
      y0 = int64_t(k.y - float(isize / 2));
    } else {
      // The 0.501 finds the nearest pixel corner and sends a tie upwards. Size 2 at (10.6, 8.5)
      // gives int(11.101) - 1 = 10 and int(9.001) - 1 = 8, so columns 10 to 11 and rows 8 to 9.
      x0 = int64_t(double(k.x) + 0.501) - isize / 2;
      y0 = int64_t(double(k.y) + 0.501) - isize / 2;
    }
    expect_square(x0, x0 + isize - 1, y0, y0 + isize - 1,
                  "size " + std::to_string(k.size) + " at " + std::to_string(k.x) + "," + std::to_string(k.y));
  }
}

TEST_F(PointTest, LargePointSizeIsClampedToTheUserAndAliasedRanges) {
  struct clamp_case {
    float size, min, max, range_max;
    int isize;
  } cases[] = {
      {9.0f, 1.0f, 5.0f, 60.0f, 5},   // user maximum
      {0.2f, 3.0f, 60.0f, 60.0f, 3},  // user minimum
      {9.0f, 1.0f, 60.0f, 7.0f, 7},   // implementation range
      {NAN, 1.0f, 5.0f, 60.0f, 5},    // not a number: the maximum
  };
  for (const clamp_case &k : cases) {
    reopen();
    // An application's vertex program gives each vertex its size.
    _vorn_reference_program(ctx_.get(), &ctx_->VertexProgram._Current, ctx_->VertexProgram.Current);
    ctx_->VertexProgram.PointSizeEnabled = 1;
    ctx_->Point.MinSize = k.min;
    ctx_->Point.MaxSize = k.max;
    ctx_->Const.MaxPointSize = k.range_max;
    changed();
    sw_setup_vertex v = make_vertex(15.5f, 11.5f);
    v.point_size = k.size;
    point(v);
    // Each expected size is odd, so the square is symmetric about pixel (15, 11): size 7 has h = 3
    // and covers columns 12 to 18 and rows 8 to 14.
    const int h = k.isize / 2;
    expect_square(15 - h, 15 + h, 11 - h, 11 + h, "size " + std::to_string(k.size));
  }
}

TEST_F(PointTest, LargePointTakesVertexColourAndClipsAtTheEdges) {
  ctx_->Point.Size = 5.0f;
  changed();
  // Unclipped, the square spans columns -3 to 1 and rows 20 to 24; the window keeps columns 0 to 1
  // and rows 20 to 23.
  point(make_vertex(-1.0f, 22.5f, {9, 8, 7, 255}));
  expect_square(0, 1, 20, 23, "corner");
  EXPECT_EQ(pixel(0, 23), (rgba8{9, 8, 7, 255}));
  // Far outside, huge or not finite: nothing.
  clear();
  // None of these positions gives a usable 32-bit pixel coordinate (3e9 is past INT32_MAX), and a
  // wrapped or saturated conversion must not bring the point back into the window.
  const float bad[][2] = {{-1e30f, 3.0f}, {3e9f, 3e9f}, {NAN, 1.0f}, {INFINITY, 1.0f}};
  for (const auto &p : bad)
    point(make_vertex(p[0], p[1]));
  for (int al : alphas())
    ASSERT_EQ(al, 0);
}

TEST_F(PointTest, LargestAliasedPointIsWrittenInSeveralSpans) {
  // A square of 199 does not fit the default window. The rows are read directly further down
  // because alphas() covers only W by H pixels.
  open_sized(200, 200);
  // Both limits are raised, since the size is held below the user maximum as well as the
  // implementation's.
  ctx_->Const.MaxPointSize = ctx_->Point.MaxSize = 255.0f;
  ctx_->Point.Size = 199.0f;
  changed();
  point(make_vertex(100.5f, 100.5f));
  int drawn = 0;
  for (GLint y = 0; y < 200; y++) {
    std::vector<GLubyte> row(200 * 4);
    rb_->ReadRow(ctx(), rb_, 200, 0, y, row.data());
    for (GLint x = 0; x < 200; x++)
      drawn += row[x * 4 + 3] != 0;
  }
  // The square runs from int(100.5 - 99) = 1 to 199 in both directions, so it lies wholly inside
  // the window and a piece lost between two spans would lower the count.
  EXPECT_EQ(drawn, 199 * 199);
}

// Coverage of a smooth point falls linearly in the squared distance from
// full at r - 0.7071 to none at r + 0.7071.
TEST_F(PointTest, SmoothPointCoverage) {
  const struct {
    float x, y, size;
  } cases[] = {{10.5f, 10.5f, 1.0f}, {10.3f, 9.8f, 4.0f}, {16.0f, 12.0f, 7.5f}, {2.0f, 2.0f, 3.0f}};
  for (const auto &k : cases) {
    reopen();
    ctx_->Point.SmoothFlag = 1;
    ctx_->Point.Size = k.size;
    changed();
    point(make_vertex(k.x, k.y));
    EXPECT_EQ(sw()->draw_point_fn, _swrast_point_smooth);
    // For size 1, rmin is -0.2071, but only its square of about 0.043 is used, so the pixel
    // centred on the point still gets full coverage.
    const float r = k.size * 0.5f, rmin = r - 0.7071f, rmax = r + 0.7071f;
    int full = 0;
    for (GLint y = 0; y < H; y++)
      for (GLint x = 0; x < W; x++) {
        // The truncated box cuts off some pixels within reach of the radius. Size 1 at 10.5 has
        // the box 10 to 11, so column 11 is partly covered while column 9, equally far away, stays
        // empty.
        const bool in_box = x >= int(k.x - r) && x <= int(k.x + r) && y >= int(k.y - r) && y <= int(k.y + r);
        const float dx = float(x) + 0.5f - k.x, dy = float(y) + 0.5f - k.y, d2 = dx * dx + dy * dy;
        float cov = 0.0f;
        if (in_box && d2 < rmax * rmax)
          cov = d2 < rmin * rmin ? 1.0f : (rmin * rmin - d2) * (1.0f / (rmax * rmax - rmin * rmin)) + 1.0f;
        full += cov == 1.0f;
        ASSERT_EQ(pixel(x, y)[3], swrast_test::covered_alpha(cov)) << "size " << k.size << " pixel " << x << "," << y;
      }
    // Guards against a case in which no pixel is fully covered and the comparison above would
    // check only the falling edge.
    EXPECT_GE(full, 1) << "size " << k.size;
  }
}

TEST_F(PointTest, SpriteCoversTheAliasedSquare) {
  ctx_->Point.PointSprite = 1;
  ctx_->Point.Size = 4.0f;
  changed();
  // Follows the rule for even sizes: int(9.101) - 2 = 7 and int(6.701) - 2 = 4, giving columns 7
  // to 10 and rows 4 to 7.
  point(make_vertex(8.6f, 6.2f, {1, 2, 3, 255}));
  EXPECT_EQ(sw()->draw_point_fn, _swrast_point_sprite);
  expect_square(7, 10, 4, 7, "sprite");
  EXPECT_EQ(pixel(7, 4), (rgba8{1, 2, 3, 255}));
}

TEST_F(PointTest, ChooserPicksByState) {
  // Each row starts from a fresh context, so its lambda holds the whole difference from the
  // defaults. Size 3.0 under a maximum of 1.0 picks the pixel function, which shows that the
  // choice uses the clamped size.
  const swrast_test::pick_case<sw_point_func> cases[] = {
      {"pixel", [](gl_context *) {}, _swrast_point_pixel},
      {"size below the minimum", [](gl_context *c) { c->Point.Size = 0.5f; }, _swrast_point_pixel},
      {"size 1.5", [](gl_context *c) { c->Point.Size = 1.5f; }, large_point},
      {"size clamped to 1", [](gl_context *c) { c->Point.Size = 3.0f, c->Point.MaxSize = 1.0f; }, _swrast_point_pixel},
      {"attenuation", [](gl_context *c) { c->Point._Attenuated = 1; }, large_point},
      {"program point size",
       [](gl_context *c) {
         // PointSizeEnabled counts only together with a current program; the next row sets the
         // flag alone and gets the pixel function.
         _vorn_reference_program(c, &c->VertexProgram._Current, c->VertexProgram.Current);
         c->VertexProgram.PointSizeEnabled = 1;
       },
       large_point},
      // Fixed function's size is glPointSize's.
      {"program point size without a program", [](gl_context *c) { c->VertexProgram.PointSizeEnabled = 1; },
       _swrast_point_pixel},
      {"smooth", [](gl_context *c) { c->Point.SmoothFlag = 1; }, _swrast_point_smooth},
      {"sprite over smooth", [](gl_context *c) { c->Point.SmoothFlag = c->Point.PointSprite = 1; },
       _swrast_point_sprite},
      {"feedback", [](gl_context *c) { c->RenderMode = GL_FEEDBACK; }, _swrast_point_feedback_mode},
      {"select", [](gl_context *c) { c->RenderMode = GL_SELECT; }, _swrast_point_select_mode},
  };
  expect_picks(cases, _swrast_pick_point_func, &sw_rasterizer_context::draw_point_fn);
}

TEST_F(PointTest, SpecularIsAddedForTheCallOnly) {
  ctx_->Light.Enabled = 1;
  ctx_->Light.Model.ColorControl = GL_SEPARATE_SPECULAR_COLOR;
  ctx_->Point.Size = 3.0f;
  changed();
  sw_setup_vertex v = make_vertex(5.5f, 5.5f, {100, 0, 200, 255});
  v.attrib[FRAG_ATTRIB_COL1][0] = 0.5f;
  v.attrib[FRAG_ATTRIB_COL1][2] = 0.5f;
  point(v);
  EXPECT_EQ(sw()->draw_point_fn, _swrast_point_add_specular);
  // A secondary colour of 0.5 adds 127.5: red becomes 100 + 127.5, rounded to 228, and blue would
  // pass 255 and is clamped.
  EXPECT_EQ(pixel(5, 5), (rgba8{228, 0, 255, 255}));
  // The sum must not stay in the vertex, or a second primitive sharing it would have the secondary
  // colour added twice.
  EXPECT_EQ((rgba8{v.color[0], v.color[1], v.color[2], v.color[3]}), (rgba8{100, 0, 200, 255}));
}

}  // namespace

// Aliased lines rasterised into a small software framebuffer: the pixels
// of truncated endpoints walked major axis first (the first endpoint
// drawn, the last not), colours along the line, stipple patterns with the
// counter running on across lines, wide lines and the chooser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "line_reference.h"
#include "raster_fixture.h"

namespace {

using swrast_test::make_vertex;
using swrast_test::reference_line;
using swrast_test::rgba8;

class LineTest : public swrast_test::RasterTest {
 protected:
  void expect_pixels(const std::set<std::pair<int, int>> &want, const std::string &name) {
    for (GLint y = 0; y < H; y++)
      for (GLint x = 0; x < W; x++)
        ASSERT_EQ(pixel(x, y)[3] != 0, want.count({x, y}) != 0) << name << ": pixel " << x << "," << y;
  }
  void draw(float x0, float y0, float x1, float y1, rgba8 c0 = {255, 255, 255, 255}, rgba8 c1 = {255, 255, 255, 255}) {
    line(make_vertex(x0, y0, c0), make_vertex(x1, y1, c1));
  }
};

struct line_case {
  const char *name;
  float x0, y0, x1, y1;
};

const line_case kLines[] = {
    {"truncated endpoints", 0.9f, 0.9f, 3.9f, 0.9f},
    {"x-major rising", 2.5f, 3.5f, 27.5f, 12.5f},
    {"x-major falling leftwards", 29.2f, 20.7f, 1.1f, 6.3f},
    {"y-major", 4.0f, 1.0f, 11.0f, 22.0f},
    {"y-major downwards", 20.5f, 23.5f, 14.5f, 0.5f},
    {"diagonal, equal extents", 3.0f, 3.0f, 18.0f, 18.0f},
    {"diagonal the other way", 18.0f, 3.0f, 3.0f, 18.0f},
    {"vertical", 7.5f, 2.5f, 7.5f, 19.5f},
    {"one pixel long", 5.0f, 5.0f, 6.0f, 5.0f},
    {"half slope ties", 1.0f, 1.0f, 9.0f, 5.0f},
    {"past the edges", -10.5f, -4.5f, 50.5f, 30.5f},
};

TEST_F(LineTest, PixelsFollowTheMajorAxisWalk) {
  for (const line_case &k : kLines) {
    clear();
    draw(k.x0, k.y0, k.x1, k.y1);
    std::set<std::pair<int, int>> want;
    for (const auto &p : reference_line(k.x0, k.y0, k.x1, k.y1))
      want.insert(p);
    expect_pixels(want, k.name);
    // The end pixel is not drawn, the start pixel is.
    const int ex = int(k.x1), ey = int(k.y1);
    if (ex >= 0 && ex < W && ey >= 0 && ey < H) {
      EXPECT_EQ(pixel(ex, ey)[3], 0) << k.name;
    }
  }
}

TEST_F(LineTest, LinesWithinOnePixelAndNonFiniteLinesDrawNothing) {
  const float inf = INFINITY, nan = NAN;
  const float bad[][4] = {{5.1f, 5.2f, 5.9f, 5.8f},
                          {1.0f, 1.0f, inf, 1.0f},
                          {nan, 0.0f, 5.0f, 5.0f},
                          {-3e9f, 2.0f, 3e9f, 2.0f},
                          {0.0f, 0.0f, 2e6f, 1.0f}};
  for (const auto &b : bad)
    draw(b[0], b[1], b[2], b[3]);
  for (int al : alphas())
    ASSERT_EQ(al, 0);
}

// A smooth colour is the line's at the fragment's pixel centre: fragment i
// of a line from x = 1 to 31 sits at 1.5 + i, (0.5 + i) / 30 of the way.
TEST_F(LineTest, SmoothColourIsTheLinesAtPixelCentresAndFlatTakesTheSecond) {
  const rgba8 c0{0, 255, 40, 255}, c1{250, 5, 200, 255};
  for (const bool reversed : {false, true}) {
    clear();
    if (reversed)
      draw(31.0f, 4.0f, 1.0f, 4.0f, c1, c0);
    else
      draw(1.0f, 4.0f, 31.0f, 4.0f, c0, c1);
    // Drawn from 31 leftwards, the pixels are 31 down to 2; pixel 31's
    // centre lies past the line's start and takes the start's colour.
    for (int i = 0; i < 30; i++) {
      const int x = reversed ? 2 + i : 1 + i;
      const rgba8 got = pixel(x, 4);
      const double t = std::min((x + 0.5 - 1.0) / 30.0, 1.0);
      for (int ch = 0; ch < 4; ch++) {
        const double want = c0[ch] + t * (c1[ch] - c0[ch]);
        ASSERT_NEAR(got[ch], want, 1.0) << "pixel " << x << " channel " << ch << (reversed ? " reversed" : "");
      }
    }
  }
  ctx_->Light.ShadeModel = GL_FLAT;
  changed();
  draw(1.0f, 8.0f, 1.0f, 20.0f, c0, c1);
  for (int y = 8; y < 20; y++)
    ASSERT_EQ(pixel(1, y), c1) << y;
}

// A strip of two lines with pattern 0x00FF: 8 fragments on, 8 off, the
// counter carried from the first line into the second until reset.
TEST_F(LineTest, StippleCounterRunsOnAcrossLinesUntilReset) {
  struct stipple_case {
    GLushort pattern;
    int factor;
  } cases[] = {{0x00FF, 1}, {0xA5C3, 1}, {0x0F0F, 2}, {0x8001, 3}};
  for (const stipple_case &k : cases) {
    clear();
    stipple(k.pattern, k.factor);
    draw(0.0f, 2.0f, 11.0f, 2.0f);
    draw(11.0f, 2.0f, 31.0f, 2.0f);
    _swrast_reset_stipple_counter(ctx());
    draw(0.0f, 9.0f, 31.0f, 9.0f);
    for (int x = 0; x < 31; x++) {
      const bool on = (k.pattern >> ((x / k.factor) & 15)) & 1;
      ASSERT_EQ(pixel(x, 2)[3] != 0, on) << std::hex << k.pattern << std::dec << " strip fragment " << x;
      ASSERT_EQ(pixel(x, 9)[3] != 0, on) << std::hex << k.pattern << std::dec << " after reset " << x;
    }
  }
}

// Wide lines repeat the line across the minor axis, as GL draws them: the
// width rounds to w whole pixels, the line moved down (left, for a y-major
// one) by (w - 1) / 2 gives the lowest row (leftmost column) of each
// column (row) of w fragments. On pixel centres and on pixel edges, where
// even widths put the line between the middle two rows.
TEST_F(LineTest, WideLinesRepeatAcrossTheMinorAxis) {
  const struct {
    float width;
    int w;
  } widths[] = {{2.0f, 2}, {3.0f, 3}, {3.9f, 4}, {2.4f, 2}, {4.0f, 4}, {25.0f, 10}};
  for (const auto &k : widths) {
    for (const line_case &l :
         {line_case{"x-major", 3.5f, 10.5f, 28.5f, 14.5f}, line_case{"y-major", 12.5f, 2.5f, 17.5f, 21.5f},
          line_case{"x-major on edges", 3.0f, 10.0f, 28.0f, 14.0f},
          line_case{"y-major on edges", 12.0f, 2.0f, 17.0f, 21.0f},
          line_case{"x-major at the bottom", 3.5f, 1.2f, 28.5f, 1.2f},
          line_case{"y-major at the left", 1.2f, 2.5f, 1.2f, 21.5f}}) {
      clear();
      ctx_->Line.Width = k.width;
      changed();
      draw(l.x0, l.y0, l.x1, l.y1);
      EXPECT_EQ(sw()->draw_line_fn, _swrast_line_rgba);
      const bool x_major = std::string(l.name).rfind("x-major", 0) == 0;
      const float shift = float(k.w - 1) / 2;
      std::set<std::pair<int, int>> want;
      // Walked 8 pixels up (right) and brought back, so that a moved line
      // below (left of) pixel 0 takes the row (column) it lies in.
      const float up = x_major ? 8 - shift : 0, right = x_major ? 0 : 8 - shift;
      for (auto [x, y] : reference_line(l.x0 + right, l.y0 + up, l.x1 + right, l.y1 + up))
        for (int j = 0; j < k.w; j++)
          want.insert(x_major ? std::pair{x, y - 8 + j} : std::pair{x - 8 + j, y});
      expect_pixels(want, std::string(l.name) + " width " + std::to_string(k.width));
    }
  }
}

TEST_F(LineTest, WideStippledLineMasksEveryRowAlike) {
  ctx_->Line.Width = 3.0f;
  stipple(0x3333, 1);
  draw(0.0f, 10.0f, 30.0f, 10.0f);
  for (int x = 0; x < 30; x++) {
    const bool on = (0x3333 >> (x & 15)) & 1;
    for (int y = 9; y <= 11; y++)
      ASSERT_EQ(pixel(x, y)[3] != 0, on) << x << "," << y;
  }
}

// A line longer than one span: the part inside the buffer is drawn with
// the colour and stipple it has at that distance from the start.
TEST_F(LineTest, LongLineGoesOutInSeveralSpans) {
  stipple(0x7777, 1);
  const int x0 = -40000, n = 40020;
  draw(float(x0), 5.0f, 20.0f, 5.0f, {0, 0, 0, 255}, {255, 0, 0, 255});
  for (int x = 0; x < 20; x++) {
    const int i = x - x0;
    const bool on = (0x7777 >> (i & 15)) & 1;
    ASSERT_EQ(pixel(x, 5)[3] != 0, on) << x;
    if (on) {
      ASSERT_NEAR(pixel(x, 5)[0], 255.0 * (i + 0.5) / n, 1.0) << x;
    }
  }
}

TEST_F(LineTest, ChooserPicksByState) {
  const swrast_test::pick_case<sw_line_func> cases[] = {
      {"simple", [](gl_context *) {}, _swrast_line_simple},
      {"width not a number", [](gl_context *c) { c->Line.Width = NAN; }, _swrast_line_simple},
      {"depth test", [](gl_context *c) { c->Depth.Test = 1; }, _swrast_line_rgba},
      {"stipple", [](gl_context *c) { c->Line.StippleFlag = 1; }, _swrast_line_rgba},
      {"wide", [](gl_context *c) { c->Line.Width = 2.0f; }, _swrast_line_rgba},
      {"colour sum", [](gl_context *c) { c->Fog.ColorSumEnabled = 1; }, _swrast_line_general},
      {"fog", [](gl_context *c) { c->Fog.Enabled = 1; }, _swrast_line_general},
      {"texture", [](gl_context *c) { c->Texture._EnabledCoordUnits = 1; }, _swrast_line_general},
      {"smooth", [](gl_context *c) { c->Line.SmoothFlag = 1; }, _swrast_aa_line_rgba},
      {"smooth with fog", [](gl_context *c) { c->Line.SmoothFlag = c->Fog.Enabled = 1; }, _swrast_aa_line_general},
      {"feedback", [](gl_context *c) { c->RenderMode = GL_FEEDBACK; }, _swrast_line_feedback_mode},
      {"select", [](gl_context *c) { c->RenderMode = GL_SELECT; }, _swrast_line_select_mode},
  };
  expect_picks(cases, _swrast_pick_line_func, &sw_rasterizer_context::draw_line_fn);
}

TEST_F(LineTest, GeneralLineDrawsTheSamePixelsAndColours) {
  // Fog needs the general line; a fog factor of 1 at both ends (density 0
  // if fog is computed per fragment) leaves the colour as it is.
  ctx_->Fog.Enabled = 1;
  ctx_->Fog.Density = 0.0f;
  changed();
  sw_setup_vertex a = make_vertex(2.0f, 3.0f, {100, 0, 0, 255}), b = make_vertex(25.0f, 15.0f, {100, 0, 0, 255});
  a.attrib[FRAG_ATTRIB_FOGC][0] = b.attrib[FRAG_ATTRIB_FOGC][0] = 1.0f;
  line(a, b);
  EXPECT_EQ(sw()->draw_line_fn, _swrast_line_general);
  std::set<std::pair<int, int>> want;
  for (const auto &p : reference_line(2.0f, 3.0f, 25.0f, 15.0f))
    want.insert(p);
  expect_pixels(want, "general");
  EXPECT_EQ(pixel(2, 3), (rgba8{100, 0, 0, 255}));
}

TEST_F(LineTest, SpecularIsAddedAtTheVerticesForTheCallOnly) {
  ctx_->Light.Enabled = 1;
  ctx_->Light.Model.ColorControl = GL_SEPARATE_SPECULAR_COLOR;
  changed();
  sw_setup_vertex a = make_vertex(2.0f, 3.0f, {100, 0, 200, 255}), b = make_vertex(25.0f, 3.0f, {100, 0, 200, 255});
  for (sw_setup_vertex *v : {&a, &b})
    v->attrib[FRAG_ATTRIB_COL1][0] = v->attrib[FRAG_ATTRIB_COL1][2] = 0.5f;
  line(a, b);
  EXPECT_EQ(sw()->draw_line_fn, _swrast_line_add_specular);
  EXPECT_EQ(pixel(10, 3), (rgba8{228, 0, 255, 255}));
  EXPECT_EQ((rgba8{a.color[0], a.color[1], a.color[2], a.color[3]}), (rgba8{100, 0, 200, 255}));
}

}  // namespace

// The render stage through the draw entry: which primitives reach the
// render hooks, in which vertex order and with which edge flags, and what
// the line and polygon clippers hand on, against a reference clipper in
// double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "draw_fixture.h"

namespace {

using DVec4 = std::array<double, 4>;
using Plane = std::array<double, 4>;  // distance = p . (x, y, z, w)

// The view volume in the clipper's order, then the user planes.
std::vector<Plane> clip_planes(const std::vector<Plane> &user) {
  // A vertex is inside a plane when the distance is zero or more: {-1, 0, 0, 1} gives w - x, so x
  // = 1.5 with w = 1 is outside by 0.5. The order matters as well as the set, because it decides
  // which vertex a clipped polygon starts with and so how its fan is laid out.
  std::vector<Plane> planes = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}};
  planes.insert(planes.end(), user.begin(), user.end());
  return planes;
}

double dist(const Plane &p, const DVec4 &v) { return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] * v[3]; }

// Interpolates all four homogeneous components, w included, with no perspective division.
DVec4 lerp(const DVec4 &a, const DVec4 &b, double t) {
  DVec4 r;
  for (int c = 0; c < 4; c++)
    r[c] = a[c] + t * (b[c] - a[c]);
  return r;
}

// Sutherland-Hodgman over a list that starts with the provoking vertex.
std::vector<DVec4> reference_polygon(std::vector<DVec4> poly, const std::vector<Plane> &planes) {
  // Each plane cuts the polygon left by the one before. The walk starts at element 0, so the
  // provoking vertex stays first while it is inside; once it is cut away, the first surviving or
  // newly made vertex takes its place.
  for (const Plane &p : planes) {
    std::vector<DVec4> out;
    for (size_t i = 0; i < poly.size(); i++) {
      const DVec4 &prev = poly[i], &cur = poly[(i + 1) % poly.size()];
      const double dp = dist(p, prev), dc = dist(p, cur);
      if (dp >= 0)
        out.push_back(prev);
      // Exactly one end is negative here, so dp - dc cannot be zero. For an edge from x = -0.5 to
      // x = 1.5 against the right plane, dp is 1.5 and dc is -0.5, so t is 0.75 and the new x is
      // 1.
      if ((dp >= 0) != (dc >= 0))
        out.push_back(lerp(prev, cur, dp / (dp - dc)));
    }
    // Fewer than three vertices enclose no area, so the rest of the planes need not be tried.
    if (out.size() < 3)
      return {};
    poly = out;
  }
  return poly;
}

// The visible part of a line, or nothing.
std::vector<DVec4> reference_line(const DVec4 &a, const DVec4 &b, const std::vector<Plane> &planes) {
  // t0 and t1 bound the visible stretch as fractions of the way from a to b. For x from -2 to 3,
  // the left plane raises t0 to 0.2 and the right plane lowers t1 to 0.6, which puts the ends at x
  // = -1 and x = 1.
  double t0 = 0, t1 = 1;
  for (const Plane &p : planes) {
    const double da = dist(p, a), db = dist(p, b);
    if (da < 0 && db < 0)
      return {};
    if (da < 0)
      t0 = std::max(t0, da / (da - db));
    else if (db < 0)
      t1 = std::min(t1, 1 - db / (db - da));
  }
  // Catches a line that is outside different planes at its two ends and never enters the volume.
  // In the case past a corner, the left plane gives t0 = 0.4 and the top plane t1 = 0.2.
  if (t0 >= t1)
    return {};
  return {lerp(a, b, t0), lerp(a, b, t1)};
}

DVec4 to_double(const Vec4 &v) { return {v[0], v[1], v[2], v[3]}; }

// The absolute tolerance covers the gap between the pipeline's floats and the double-precision
// reference.
void expect_near(const Vec4 &got, const DVec4 &want, const std::string &what) {
  for (int c = 0; c < 4; c++)
    EXPECT_NEAR(got[c], want[c], 1e-5) << what << " component " << c;
}

// One primitive and the user planes it meets. The vertices double as clip positions, and the
// planes are stored directly as the clipper's own, so both are in the same space.
struct ClipCase {
  const char *name;
  GLenum mode;  // GL_LINES, GL_TRIANGLES or GL_QUADS
  std::vector<Vec4> verts;
  std::vector<Plane> user;
};

// The names become test names with punctuation and spaces replaced, so they must stay distinct
// after that. Among the user planes, {0, -1, 0, -0.6} keeps y <= -0.6 and so removes a whole
// triangle whose lowest y is -0.5, while the pair in the two-plane case keeps x between -0.2 and
// 0.3.
const std::vector<ClipCase> kClipCases = {
    {"triangle inside", GL_TRIANGLES, {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}}, {}},
    {"triangle across right", GL_TRIANGLES, {{-0.5f, -0.5f, 0, 1}, {1.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}}, {}},
    {"triangle across two planes", GL_TRIANGLES, {{-2, -0.5f, 0, 1}, {0.5f, 3, 0, 1}, {0.5f, -0.5f, 0.5f, 1}}, {}},
    {"provoking vertex cut away", GL_TRIANGLES, {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 3, 0, 1}}, {}},
    {"triangle across near and far", GL_TRIANGLES, {{0, 0, -2, 1}, {0.5f, 0, 2, 1}, {0, 0.5f, 0, 1}}, {}},
    {"triangle with w scaling", GL_TRIANGLES, {{-1, -1, 0, 2}, {3, -1, 0, 2}, {0, 1, 0, 0.5f}}, {}},
    {"triangle beyond far plane", GL_TRIANGLES, {{0, 0, 2, 1}, {0.5f, 0, 3, 1}, {0, 0.5f, 2, 1}}, {}},
    {"triangle across user plane",
     GL_TRIANGLES,
     {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}},
     {{1, 1, 0, 0}}},
    {"triangle outside user plane",
     GL_TRIANGLES,
     {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}},
     {{0, -1, 0, -0.6}}},
    {"triangle across two user planes",
     GL_TRIANGLES,
     {{-0.9f, -0.9f, 0, 1}, {0.9f, -0.9f, 0, 1}, {0, 0.9f, 0, 1}},
     {{1, 0, 0, 0.2}, {-1, 0, 0, 0.3}}},
    {"quad across top and left",
     GL_QUADS,
     {{-1.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.5f, 1.5f, 0, 1}, {-1.5f, 1.5f, 0, 1}},
     {}},
    {"quad inside", GL_QUADS, {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}}, {}},
    {"line inside", GL_LINES, {{-0.5f, 0, 0, 1}, {0.5f, 0.2f, 0, 1}}, {}},
    {"line across left and right", GL_LINES, {{-2, 0, 0, 1}, {3, 0.5f, 0, 1}}, {}},
    {"line from outside a corner", GL_LINES, {{-2, -2, 0, 1}, {0.5f, 0.25f, 0, 1}}, {}},
    {"line past a corner", GL_LINES, {{-2, 0.5f, 0, 1}, {0.5f, 3, 0, 1}}, {}},
    {"line both ends beyond top", GL_LINES, {{-0.5f, 2, 0, 1}, {0.5f, 3, 0, 1}}, {}},
    {"line across user plane", GL_LINES, {{-0.5f, 0, 0, 1}, {0.5f, 0.2f, 0, 1}}, {{1, 0, 0, -0.1}}},
};

class RenderClipTest : public DrawTest, public ::testing::WithParamInterface<ClipCase> {};

// Draws one primitive and compares what the hooks recorded with the reference result: nothing at
// all, the untouched primitive, or a fan of triangles.
TEST_P(RenderClipTest, HandsOnWhatTheReferenceClipperKeeps) {
  const ClipCase &c = GetParam();
  for (size_t i = 0; i < c.user.size(); i++) {
    // Bit i enables plane i, and its equation goes straight into the derived array, so no matrix
    // takes part.
    ctx->Transform.ClipPlanesEnabled |= 1u << i;
    for (int k = 0; k < 4; k++)
      ctx->Transform._ClipUserPlane[i][k] = static_cast<float>(c.user[i][k]);
  }
  // Flat shading is what makes the clipper pass the provoking vertex's colours on, which the end
  // of this test checks.
  ctx->Light.ShadeModel = GL_FLAT;
  draw_positions(c.verts, {prim(c.mode, 0, static_cast<uint32_t>(c.verts.size()))});

  const std::vector<Plane> planes = clip_planes(c.user);
  std::vector<DVec4> in;
  for (const Vec4 &v : c.verts)
    in.push_back(to_double(v));
  if (c.mode == GL_LINES) {
    const std::vector<DVec4> want = reference_line(in[0], in[1], planes);
    // A line with no visible part must not reach the line hook at all.
    if (want.empty()) {
      EXPECT_TRUE(prims.empty());
      return;
    }
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].kind, "line");
    expect_near(prims[0].pos[0], want[0], "line start");
    expect_near(prims[0].pos[1], want[1], "line end");
    return;
  }
  // The clipper starts from the provoking (last) vertex.
  std::vector<DVec4> start = {in.back()};
  // Rotates {0, 1, 2} into {2, 0, 1}. The cyclic order, and with it the winding, is unchanged.
  start.insert(start.end(), in.begin(), in.end() - 1);
  const std::vector<DVec4> want = reference_polygon(start, planes);
  if (want.empty()) {
    EXPECT_TRUE(prims.empty());
    return;
  }
  // The vertex count alone cannot tell: a triangle with two corners cut away is still a triangle,
  // but with new vertices. An empty interps shows that the clipper made none.
  const bool untouched = want.size() == in.size() && interps.empty();
  if (untouched) {
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].kind, c.mode == GL_QUADS ? "quad" : "triangle");
    for (size_t i = 0; i < in.size(); i++)
      expect_near(prims[0].pos[i], in[i], "unclipped vertex");
    return;
  }
  // A clipped polygon reaches the triangle hook as the fan (j-1, j, 0).
  ASSERT_EQ(prims.size(), want.size() - 2);
  // A polygon of n vertices gives n - 2 triangles, so triangle j - 2 of the record belongs to
  // vertex j. The first is (1, 2, 0), and all of them end on the fan centre.
  for (size_t j = 2; j < want.size(); j++) {
    const RecordedPrim &t = prims[j - 2];
    EXPECT_EQ(t.kind, "triangle");
    expect_near(t.pos[0], want[j - 1], "fan vertex j-1");
    expect_near(t.pos[1], want[j], "fan vertex j");
    expect_near(t.pos[2], want[0], "fan centre");
  }
  // Flat shading: a first vertex other than the provoking one is given
  // the provoking vertex's colours.
  const uint32_t provoking = static_cast<uint32_t>(in.size() - 1);
  // The fan centre is the third vertex of every triangle. If the original provoking vertex
  // survived clipping, its number is still the last input index; any other number means it was cut
  // away and its colours had to be copied.
  const bool first_is_new = prims[0].verts[2] != provoking;
  ASSERT_EQ(provoking_copies.size(), first_is_new ? 1u : 0u);
  if (first_is_new) {
    // The recorded pair is destination first, then source.
    EXPECT_EQ(provoking_copies[0], (std::array<uint32_t, 2>{prims[0].verts[2], provoking}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderClipTest, ::testing::ValuesIn(kClipCases),
                         [](const ::testing::TestParamInfo<ClipCase> &info) {
                           // Google Test accepts only letters, digits and underscores in a
                           // parameter name. The cast keeps isalnum defined where char is signed.
                           std::string n = info.param.name;
                           for (char &ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           return n;
                         });

// ---- decomposition of the primitive kinds ----

struct OrderCase {
  const char *name;
  GLenum mode;
  // May be more than the primitive needs: 7 vertices as triangles give two calls and vertex 6 is
  // dropped, and 9 as quads also give two.
  uint32_t count;
  GLenum convention;
  // The vertices of each hook call, in call order, as positions within the primitive; the last of
  // each call is its provoking vertex.
  std::vector<std::vector<uint32_t>> calls;
};

// Whatever the convention, winding is kept by rotating a primitive rather than reordering it.
// Strip triangle 1 is (2, 1, 3) under the last-vertex convention; under the first-vertex one
// vertex 1 provokes, and the same cycle is written (3, 2, 1). The fan's provoking vertex under the
// first-vertex convention is not the hub: its first triangle is (2, 0, 1).
const std::vector<OrderCase> kOrderCases = {
    {"points", GL_POINTS, 3, GL_LAST_VERTEX_CONVENTION, {{0}, {1}, {2}}},
    {"lines", GL_LINES, 5, GL_LAST_VERTEX_CONVENTION, {{0, 1}, {2, 3}}},
    {"lines first", GL_LINES, 4, GL_FIRST_VERTEX_CONVENTION, {{1, 0}, {3, 2}}},
    {"line strip", GL_LINE_STRIP, 4, GL_LAST_VERTEX_CONVENTION, {{0, 1}, {1, 2}, {2, 3}}},
    {"line loop", GL_LINE_LOOP, 3, GL_LAST_VERTEX_CONVENTION, {{0, 1}, {1, 2}, {2, 0}}},
    {"line loop first", GL_LINE_LOOP, 3, GL_FIRST_VERTEX_CONVENTION, {{1, 0}, {2, 1}, {0, 2}}},
    {"triangles", GL_TRIANGLES, 7, GL_LAST_VERTEX_CONVENTION, {{0, 1, 2}, {3, 4, 5}}},
    {"triangles first", GL_TRIANGLES, 3, GL_FIRST_VERTEX_CONVENTION, {{1, 2, 0}}},
    {"triangle strip", GL_TRIANGLE_STRIP, 5, GL_LAST_VERTEX_CONVENTION, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
    {"triangle strip first", GL_TRIANGLE_STRIP, 4, GL_FIRST_VERTEX_CONVENTION, {{1, 2, 0}, {3, 2, 1}}},
    {"triangle fan", GL_TRIANGLE_FAN, 4, GL_LAST_VERTEX_CONVENTION, {{0, 1, 2}, {0, 2, 3}}},
    {"triangle fan first", GL_TRIANGLE_FAN, 4, GL_FIRST_VERTEX_CONVENTION, {{2, 0, 1}, {3, 0, 2}}},
    {"quads", GL_QUADS, 9, GL_LAST_VERTEX_CONVENTION, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
    {"quads first", GL_QUADS, 4, GL_FIRST_VERTEX_CONVENTION, {{1, 2, 3, 0}}},
    {"quad strip", GL_QUAD_STRIP, 6, GL_LAST_VERTEX_CONVENTION, {{2, 0, 1, 3}, {4, 2, 3, 5}}},
    {"quad strip first", GL_QUAD_STRIP, 4, GL_FIRST_VERTEX_CONVENTION, {{1, 3, 2, 0}}},
    {"polygon", GL_POLYGON, 5, GL_FIRST_VERTEX_CONVENTION, {{1, 2, 0}, {2, 3, 0}, {3, 4, 0}}},
};

class RenderOrderTest : public DrawTest, public ::testing::WithParamInterface<OrderCase> {};

// Small positions inside the view volume, drawn by vertex and by element.
TEST_P(RenderOrderTest, ProvokingVertexGoesLast) {
  const OrderCase &c = GetParam();
  ctx->Light.ProvokingVertex = c.convention;
  std::vector<Vec4> pos;
  // The largest count is 9, so the farthest point is (0.8, -0.4) and nothing gets clipped, which
  // would split the calls. The points lie on one line, which does no harm because only vertex
  // numbers are compared.
  for (uint32_t i = 0; i < c.count; i++)
    pos.push_back({0.1f * i, -0.05f * i, 0, 1});
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "by element" : "by vertex");
    // The fixture's record grows with every draw, so the first pass has to be cleared out before
    // the second is counted.
    prims.clear();
    // Indices in reverse, so element positions and vertex numbers differ.
    std::vector<GLuint> elts;
    for (uint32_t i = 0; i < c.count; i++)
      elts.push_back(c.count - 1 - i);
    const vbo_index_buffer ib = {c.count, GL_UNSIGNED_INT, ctx->Shared->NullBufferObj, elts.data()};
    // The array is bound by pointer, so the positions are kept in the fixture member while the
    // draw reads them. The elements likewise stay alive in elts until the draw returns.
    positions_ = pos;
    set_array(TNL_ATTRIB_POS, positions_.data(), 4);
    draw({prim(c.mode, 0, c.count, 0, indexed)}, indexed ? &ib : nullptr);
    ASSERT_EQ(prims.size(), c.calls.size());
    for (size_t i = 0; i < c.calls.size(); i++) {
      // The table lists positions within the primitive, but the hooks see vertex numbers. With
      // three reversed elements, the call (0, 1, 2) is expected as (2, 1, 0).
      std::vector<uint32_t> want = c.calls[i];
      if (indexed)
        for (uint32_t &v : want)
          v = elts[v];
      EXPECT_EQ(prims[i].verts, want) << "call " << i;
    }
  }
  EXPECT_EQ(modes.back(), c.mode);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RenderOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase> &info) {
                           std::string n = info.param.name;
                           for (char &ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           return n;
                         });

// Edges (a, b) a recorded triangle shows: edge a->b shows with a's flag.
std::set<std::pair<uint32_t, uint32_t>> shown_edges(const std::vector<RecordedPrim> &prims) {
  // Storing each edge with the smaller number first merges the two directions in which
  // neighbouring triangles walk a shared edge. An inner diagonal therefore shows up if even one
  // triangle flags it.
  std::set<std::pair<uint32_t, uint32_t>> edges;
  for (const RecordedPrim &p : prims)
    for (size_t i = 0; i < p.verts.size(); i++)
      if (p.edges[i]) {
        uint32_t a = p.verts[i], b = p.verts[(i + 1) % p.verts.size()];
        edges.insert({std::min(a, b), std::max(a, b)});
      }
  return edges;
}

TEST_F(DrawTest, UnfilledPolygonShowsOnlyItsOuterEdges) {
  // Outline mode on one face is enough to bring edge flags into play.
  ctx->Polygon.FrontMode = GL_LINE;
  const std::vector<Vec4> pos = {
      {0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0.6f, 0.4f, 0, 1}, {0.2f, 0.6f, 0, 1}, {-0.2f, 0.3f, 0, 1}};
  draw_positions(pos, {prim(GL_POLYGON, 0, 5)});
  ASSERT_EQ(prims.size(), 3u);
  using E = std::set<std::pair<uint32_t, uint32_t>>;
  // The triangles are (1, 2, 0), (2, 3, 0) and (3, 4, 0). Their diagonals 0-2 and 0-3 must be
  // missing, leaving the five sides of the outline.
  EXPECT_EQ(shown_edges(prims), (E{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0, 4}}));
  // The flags are back as they were after the draw.
  EXPECT_EQ(final_edges, (std::vector<uint8_t>{1, 1, 1, 1, 1}));
}

TEST_F(DrawTest, UnfilledStripsShowEveryEdgeOfEachTriangle) {
  ctx->Polygon.BackMode = GL_POINT;
  // The application hides every edge, yet each strip triangle must show all three: the flags apply
  // to separate triangles, quads and polygons, not to strips. Afterwards the application's zeros
  // must be back in place.
  float flags[4][4] = {{0}, {0}, {0}, {0}};  // every edge flag 0
  // One float is used from each row of four, hence the stride of 16 bytes.
  set_array(TNL_ATTRIB_EDGEFLAG, flags, 1, GL_FLOAT, 16);
  draw_positions({{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}}, {prim(GL_TRIANGLE_STRIP, 0, 4)});
  ASSERT_EQ(prims.size(), 2u);
  for (const RecordedPrim &p : prims)
    EXPECT_EQ(p.edges, (std::vector<uint8_t>{1, 1, 1}));
  EXPECT_EQ(final_edges, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(DrawTest, LineLoopPartWithoutBeginSkipsItsFirstSegment) {
  vbo_prim p = prim(GL_LINE_LOOP, 0, 3);
  // Marks this as the continuation of a loop begun in an earlier part. The segment from vertex 0
  // to 1 is left out, but the closing one back to vertex 0 is still drawn.
  p.begin = 0;
  draw_positions({{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}}, {p});
  ASSERT_EQ(prims.size(), 2u);
  EXPECT_EQ(prims[0].verts, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(prims[1].verts, (std::vector<uint32_t>{2, 0}));
}

// The counter restarts, stipple on or off (feedback's reset tokens follow
// it), before each line of GL_LINES and at the start of a strip or loop.
TEST_F(DrawTest, StippleRestartsBeforeEachLineAndEachStrip) {
  const std::vector<Vec4> four = {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}};
  const struct {
    GLenum mode;
    // The index of each line that a restart comes before. Four vertices make two separate lines,
    // hence 0 and 1, while a strip or loop restarts only ahead of its first segment.
    std::vector<size_t> restarts;
  } cases[] = {{GL_LINES, {0, 1}}, {GL_LINE_STRIP, {0}}, {GL_LINE_LOOP, {0}}};
  for (const auto &c : cases)
    for (const GLboolean stipple : {GL_FALSE, GL_TRUE}) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", stipple " << int(stipple));
      ctx->Line.StippleFlag = stipple;
      // Both records are emptied because the loops reuse one fixture, and left-over lines or
      // restarts would spoil the next comparison.
      prims.clear();
      restarts.clear();
      draw_positions(four, {prim(c.mode, 0, 4)});
      EXPECT_EQ(restarts, c.restarts);
    }
}

TEST_F(DrawTest, RepeatPassRendersAgainWithoutRebuilding) {
  // Answering yes only for pass 1 asks for one extra pass and then stops. The primitives are drawn
  // twice, while the vertices are built once and the start and finish hooks run once around both
  // passes.
  tnl->render.repeat_pass = [](gl_context *, uint32_t pass) { return pass == 1; };
  draw_positions({{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}}, {prim(GL_TRIANGLES, 0, 3)});
  EXPECT_EQ(prims.size(), 2u);
  EXPECT_EQ(built.size(), 1u);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(finishes, 1);
}

// Element triangles: unclipped runs go to the element function in one
// call around the clipped one.
TEST_F(DrawTest, ClippedElementTrianglesBatchTheUnclippedRuns) {
  // Only vertex 3, at x = 2, lies outside the volume.
  const std::vector<Vec4> pos = {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {2, 0, 0, 1}, {0.5f, 0.5f, 0, 1}};
  // Of the four triangles, only the second, (1, 3, 4), uses vertex 3. That leaves elements 0 to 3
  // and 6 to 12 as the unclipped runs.
  const std::vector<GLuint> elts = {0, 1, 2, 1, 3, 4, 2, 1, 4, 0, 2, 4};
  std::vector<std::array<uint32_t, 2>> runs;
  // A function pointer in the table cannot come from a capturing lambda, so the replacement
  // reaches this test's vector through a static pointer that is set before the draw.
  static std::vector<std::array<uint32_t, 2>> *seen;
  seen = &runs;
  static tnl_render_func table[TNL_RENDER_TABLE_SIZE];
  std::memcpy(table, _tnl_render_table_by_element, sizeof table);
  table[GL_TRIANGLES] = [](gl_context *c, uint32_t s, uint32_t e, uint32_t f) {
    seen->push_back({s, e});
    // Passes the run on to the real function, so the triangles are still drawn and can be counted
    // below.
    _tnl_render_table_by_element[GL_TRIANGLES](c, s, e, f);
  };
  tnl->render.element_order_table = table;
  const vbo_index_buffer ib = {12, GL_UNSIGNED_INT, ctx->Shared->NullBufferObj, elts.data()};
  positions_ = pos;
  set_array(TNL_ATTRIB_POS, positions_.data(), 4);
  draw({prim(GL_TRIANGLES, 0, 12, 0, true)}, &ib);
  // The last two triangles arrive as one run, and the range 3 to 6 is absent because it went to
  // the clipper.
  EXPECT_EQ(runs, (std::vector<std::array<uint32_t, 2>>{{0, 3}, {6, 12}}));
  // 3 unclipped + the clipped one as a fan of 2.
  EXPECT_EQ(prims.size(), 5u);
}

// The trivial rejection ignores the user-plane bit: the clipper drops the
// triangle outside the plane while the one inside is drawn.
TEST_F(DrawTest, TriangleOutsideAUserPlaneIsDroppedByTheClipper) {
  // Bit 0 switches on plane 0, whose equation is copied in directly below.
  ctx->Transform.ClipPlanesEnabled = 1;
  const float plane[4] = {-1, 0, 0, 0};  // keeps x <= 0
  std::memcpy(ctx->Transform._ClipUserPlane[0], plane, sizeof plane);
  draw_positions(
      {{-0.5f, 0, 0, 1}, {-0.2f, 0, 0, 1}, {-0.3f, 0.5f, 0, 1}, {0.2f, 0, 0, 1}, {0.5f, 0, 0, 1}, {0.3f, 0.5f, 0, 1}},
      {prim(GL_TRIANGLES, 0, 6)});
  ASSERT_EQ(prims.size(), 1u);
  EXPECT_EQ(prims[0].verts, (std::vector<uint32_t>{0, 1, 2}));
  // Only the user bit is set, so no vertex lies outside the view volume and the second triangle
  // can have been dropped by the user plane alone.
  EXPECT_EQ(tnl->VB.ClipFlagsOr, CLIP_USER_BIT);
  EXPECT_TRUE(interps.empty());  // no edge crosses the plane
}

// All three vertices have z greater than w, so the whole draw is rejected before the start hook
// runs. With depth clamping on, the far plane no longer cuts, and the same vertices come through
// as a single unsplit triangle.
TEST_F(DrawTest, EverythingBeyondTheFarPlaneDrawsNothingUnlessDepthIsClamped) {
  const std::vector<Vec4> pos = {{0, 0, 2, 1}, {0.5f, 0, 3, 1}, {0, 0.5f, 2, 1}};
  draw_positions(pos, {prim(GL_TRIANGLES, 0, 3)});
  EXPECT_TRUE(prims.empty());
  EXPECT_EQ(starts, 0);
  ctx->Transform.DepthClamp = 1;
  draw_positions(pos, {prim(GL_TRIANGLES, 0, 3)});
  ASSERT_EQ(prims.size(), 1u);
  EXPECT_EQ(prims[0].kind, "triangle");
}

}  // namespace

// The set-up layer's triangle and quad variants, driven with vertex
// numbers into its vertex store: what reaches the rasterizer (recorded
// point, line and triangle calls with their vertices' depth, colours and
// facing), and that the store holds the pipeline's values afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "../main/core_fixture.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "raster_setup/ss_context.h"
#include "swrast/swrast.h"
#include "tnl/t_context.h"

namespace {

using rgba8 = std::array<GLubyte, 4>;

// One call that reached the rasterizer.
struct Call {
  std::string kind;  // "tri", "line", "point"
  std::vector<uint32_t> verts;
  // One entry per vertex, in the order the call passed them, as are the colours.
  std::vector<float> z;
  std::vector<rgba8> colors;
  // Facing at the moment of the call: 0 for a front face, 1 for a back face.
  GLuint facing;
};

// Kept outside the fixture because the rasterizer hooks are lambdas without captures, which cannot
// reach its members. SetUp renews all three for every test.
std::vector<Call> calls;
const uint8_t *store = nullptr;
gl_context *current = nullptr;

// Turns each vertex pointer back into its number by dividing its byte distance from the store's
// start by the vertex size. Depth and colour are copied at once, since the variants change the
// store for the call and put it back afterwards.
void record(const char *kind, std::initializer_list<const sw_setup_vertex *> vs) {
  Call c{kind, {}, {}, {}, current->swrast_context->prim_facing};
  for (const sw_setup_vertex *v : vs) {
    c.verts.push_back(uint32_t((reinterpret_cast<const uint8_t *>(v) - store) / SS_VERTEX_SIZE));
    c.z.push_back(v->attrib[0][2]);
    c.colors.push_back({v->color[0], v->color[1], v->color[2], v->color[3]});
  }
  calls.push_back(c);
}

class SetupTest : public core_test::CoreTest {
 protected:
  // Builds the layers in order of dependence: context and window, then rasterizer, pipeline and
  // set-up layer. The rasterizer's draw functions are then replaced by recorders, so nothing is
  // drawn and each call can be inspected.
  void SetUp() override {
    vis_ = core_test::make_visual(16, 0);
    ctx_ = core_test::make_context(vis_);
    ASSERT_TRUE(ctx_);
    ctx = ctx_.get();
    fb_ = core_test::make_window(vis_);
    _vorn_resize_framebuffer(ctx, fb_.get(), 16, 16);
    ASSERT_TRUE(_vorn_set_current_context(ctx, fb_.get(), fb_.get()));
    _vorn_compute_depth_max(fb_.get());
    ASSERT_TRUE(_swrast_create_context(ctx));
    ASSERT_TRUE(_tnl_setup_context_state(ctx));
    ASSERT_TRUE(_swsetup_create_context(ctx));
    _swsetup_attach_to_tnl(ctx);
    ss = swsetup_context(ctx);
    ASSERT_NE(ss->vertex_store, nullptr);
    store = ss->vertex_store;
    current = ctx;
    sw_rasterizer_context *sw = ctx->swrast_context;
    sw->draw_triangle_fn = [](gl_context *, const sw_setup_vertex *a, const sw_setup_vertex *b,
                              const sw_setup_vertex *c) {
      record("tri", {a, b, c});
    };
    sw->draw_line_fn = [](gl_context *, const sw_setup_vertex *a, const sw_setup_vertex *b) { record("line", {a, b}); };
    sw->draw_point_fn = [](gl_context *, const sw_setup_vertex *a) { record("point", {a}); };
    calls.clear();
    ctx->Polygon.FrontMode = ctx->Polygon.BackMode = GL_FILL;
    ctx->Light.ShadeModel = GL_SMOOTH;
    ss->current_prim = GL_TRIANGLES;
    ss->byte_colour = 1;
    std::memset(edges, 1, sizeof(edges));
    // The pipeline now points into this fixture's own array, so a test can change a flag directly;
    // TearDown takes the pointer away again.
    tnl_context(ctx)->VB.EdgeFlags = edges;
    // A counter-clockwise quad and its triangle (0, 1, 3).
    const float pos[4][3] = {{0, 0, 100}, {10, 0, 300}, {10, 10, 300}, {0, 10, 100}};
    for (uint32_t n = 0; n < 4; n++) {
      sw_setup_vertex *v = swsetup_vertex(ss, n);
      *v = sw_setup_vertex{};
      for (int k = 0; k < 3; k++)
        v->attrib[0][k] = pos[n][k];
      v->attrib[0][3] = 1.0f;
      // Gives every vertex a colour of its own, such as {10, 20, 0, 255} for vertex 0 and {40, 80,
      // 0, 255} for vertex 3, so a swapped or unrestored colour shows.
      const rgba8 c{GLubyte(10 * (n + 1)), GLubyte(20 * (n + 1)), 0, 255};
      std::memcpy(v->color, c.data(), 4);
    }
  }
  // Undoes SetUp in reverse, with the set-up layer first and the rasterizer last. The context and
  // framebuffer objects are released only after the base class has finished.
  void TearDown() override {
    tnl_context(ctx)->VB.EdgeFlags = nullptr;
    _swsetup_destroy_context(ctx);
    EXPECT_EQ(ctx->swsetup_context, nullptr);
    _tnl_free_context_state(ctx);
    _swrast_destroy_context(ctx);
    core_test::CoreTest::TearDown();
    ctx_.reset();
    fb_.reset();
  }
  rgba8 color_of(uint32_t n) {
    const GLubyte *c = swsetup_vertex(ss, n)->color;
    return {c[0], c[1], c[2], c[3]};
  }
  // The variant the layer chooses for the current state.
  void choose() { _swsetup_choose_render_functions(ctx); }
  // Goes through the pipeline's render table, so it runs whichever variant the last choose()
  // installed. State that affects the choice needs another choose() before drawing.
  void tri(uint32_t a, uint32_t b, uint32_t c) { tnl_context(ctx)->render.triangle(ctx, a, b, c); }
  void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { tnl_context(ctx)->render.quad(ctx, a, b, c, d); }
  std::vector<std::vector<uint32_t>> lines() const {
    std::vector<std::vector<uint32_t>> out;
    for (const Call &c : calls)
      if (c.kind == "line")
        out.push_back(c.verts);
    return out;
  }

  gl_visual_config vis_{};
  core_test::context_ptr ctx_;
  core_test::framebuffer_ptr fb_;
  gl_context *ctx = nullptr;
  sw_setup_context *ss = nullptr;
  uint8_t edges[8];
};

TEST_F(SetupTest, VariantIndexFollowsOffsetTwoSideAndUnfilledState) {
  struct index_case {
    const char *name;
    void (*set)(gl_context *);
    // The index is a sum of bits: 1 for any polygon offset, 2 for two-sided lighting in effect, 4
    // for unfilled faces or two-sided stencil. With everything on it is 1 + 2 + 4 = 7.
    unsigned index;
  } cases[] = {
      {"plain", [](gl_context *) {}, 0},
      {"point offset alone", [](gl_context *c) { c->Polygon.OffsetPoint = 1; }, 1},
      {"two-sided lighting", [](gl_context *c) { c->Light.Enabled = c->Light.Model.TwoSide = 1; }, 2},
      {"two-sided without lighting", [](gl_context *c) { c->Light.Model.TwoSide = 1; }, 0},
      {"back faces as lines", [](gl_context *c) { c->Polygon.BackMode = GL_LINE; }, 4},
      {"two-sided stencil",
       [](gl_context *c) {
         c->Stencil.Enabled = 1;
         c->Stencil.TwoSideInEffect = 1;
       },
       4},
      {"everything",
       [](gl_context *c) {
         c->Polygon.OffsetFill = 1;
         c->Light.Enabled = c->Light.Model.TwoSide = 1;
         c->Polygon.FrontMode = GL_POINT;
       },
       7},
  };
  for (const index_case &k : cases) {
    // Rebuilds the whole context for each case, so state set by one does not leak into the next
    // index.
    TearDown();
    SetUp();
    k.set(ctx);
    choose();
    EXPECT_EQ(tnl_context(ctx)->render.triangle, _swsetup_tri_tab[k.index]) << k.name;
    EXPECT_EQ(tnl_context(ctx)->render.quad, _swsetup_quad_tab[k.index]) << k.name;
  }
}

TEST_F(SetupTest, PolygonOffsetMovesDepthForTheCallOnly) {
  struct offset_case {
    const char *name;
    float factor, units;
    uint32_t a, b, c;
    // The first case works out as 3 + 20 * 2 = 43, which takes depths 100, 300, 100 to 143, 343,
    // 143.
    float za, zb, zc;  // the depths drawn
  } cases[] = {
      // dz/dx = 20 on triangle (0, 1, 3): offset = units + 20 x factor.
      {"slope and units", 2.0f, 3.0f, 0, 1, 3, 143.0f, 343.0f, 143.0f},
      {"units only", 0.0f, -50.0f, 0, 1, 3, 50.0f, 250.0f, 50.0f},
      // The plane moves as a whole; the rasterizer clamps each fragment.
      {"below zero", 0.0f, -200.0f, 0, 1, 3, -100.0f, 100.0f, -100.0f},
      {"above the depth maximum", 0.0f, 65400.0f, 0, 1, 3, 65500.0f, 65700.0f, 65500.0f},
  };
  for (const offset_case &k : cases) {
    calls.clear();
    ctx->Polygon.OffsetFill = 1;
    ctx->Polygon.OffsetFactor = k.factor;
    ctx->Polygon.OffsetUnits = k.units;
    choose();
    tri(k.a, k.b, k.c);
    ASSERT_EQ(calls.size(), 1u) << k.name;
    EXPECT_EQ(calls[0].z, (std::vector<float>{k.za, k.zb, k.zc})) << k.name;
    // The store must hold the old depth again after the call; otherwise offsets would pile up on
    // vertices shared between triangles.
    EXPECT_EQ(swsetup_vertex(ss, 0)->attrib[0][2], 100.0f) << k.name;
    EXPECT_EQ(swsetup_vertex(ss, 1)->attrib[0][2], 300.0f) << k.name;
  }
  // A degenerate triangle gets the units, no slope.
  for (int i = 0; i < 3; i++)
    swsetup_vertex(ss, 4 + i)->attrib[0][0] = swsetup_vertex(ss, 4 + i)->attrib[0][1] = float(i);
  // Vertices 4 to 6 lie on the line x = y, so the triangle has no area. The depth step of 1000 and
  // the factor of 100 would make any slope term obvious, yet each depth moves by the 5 units
  // alone.
  swsetup_vertex(ss, 6)->attrib[0][2] = 1000.0f;
  ctx->Polygon.OffsetFactor = 100.0f;
  ctx->Polygon.OffsetUnits = 5.0f;
  calls.clear();
  tri(4, 5, 6);
  EXPECT_EQ(calls[0].z, (std::vector<float>{5.0f, 5.0f, 1005.0f}));
  // Point offset alone chooses the offset variants, but filled triangles keep their depth.
  ctx->Polygon.OffsetFill = 0;
  ctx->Polygon.OffsetPoint = 1;
  choose();
  calls.clear();
  tri(0, 1, 3);
  EXPECT_EQ(calls[0].z, (std::vector<float>{100.0f, 300.0f, 100.0f}));
}

TEST_F(SetupTest, BackFacesDrawWithBackColoursAndLeaveTheStoreAlone) {
  ctx->Light.Enabled = ctx->Light.Model.TwoSide = 1;
  choose();
  // Indexed by vertex number, as floats that reach the rasterizer as bytes: vertex 3's {1, 1, 1,
  // 0} is drawn as {255, 255, 255, 0}.
  float back[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}};
  vector4f_block vec{};
  vec.base = back;
  vec.first = back[0];
  vec.count = 4;
  vec.stride = 16;
  vec.size = 4;
  tnl_context(ctx)->VB.BackfaceColorPtr = &vec;
  tri(0, 1, 3);  // front: own colours
  tri(3, 1, 0);  // back: the back colours of 3, 1, 0
  // With a stride of zero every vertex reads the first entry, so all three corners come out red.
  vec.stride = 0;
  tri(3, 1, 0);  // back, one colour for all
  // The block is a local of this test, so the pipeline must not keep pointing at it.
  tnl_context(ctx)->VB.BackfaceColorPtr = nullptr;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].colors, (std::vector<rgba8>{color_of(0), color_of(1), color_of(3)}));
  EXPECT_EQ(calls[1].colors, (std::vector<rgba8>{{255, 255, 255, 0}, {0, 255, 0, 255}, {255, 0, 0, 255}}));
  EXPECT_EQ(calls[2].colors, (std::vector<rgba8>{{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}}));
  // The store still holds the vertices' own colours, so the back colours lasted only for the
  // calls.
  EXPECT_EQ(color_of(3), (rgba8{40, 80, 0, 255}));
  EXPECT_EQ(color_of(0), (rgba8{10, 20, 0, 255}));
}

TEST_F(SetupTest, LineModeEdgesFollowThePrimitiveAndTheEdgeFlags) {
  ctx->Polygon.FrontMode = ctx->Polygon.BackMode = GL_LINE;
  choose();
  tri(0, 1, 3);
  EXPECT_EQ(lines(), (std::vector<std::vector<uint32_t>>{{0, 1}, {1, 3}, {3, 0}}));
  calls.clear();
  ss->current_prim = GL_POLYGON;
  tri(0, 1, 3);
  // The same three edges, but for a polygon the closing edge comes first.
  EXPECT_EQ(lines(), (std::vector<std::vector<uint32_t>>{{3, 0}, {0, 1}, {1, 3}}));
  calls.clear();
  // A flag belongs to the edge that starts at its vertex, so clearing vertex 1 drops the line from
  // 1 to 3 and nothing else.
  edges[1] = 0;
  ss->current_prim = GL_TRIANGLES;
  tri(0, 1, 3);
  EXPECT_EQ(lines(), (std::vector<std::vector<uint32_t>>{{0, 1}, {3, 0}}));
  // A quad in line mode never draws its diagonal, and keeps its flags.
  edges[1] = 1;
  calls.clear();
  ss->current_prim = GL_QUADS;
  quad(0, 1, 2, 3);
  // The quad is drawn as triangles (0, 1, 3) and (1, 2, 3). Each gives its two outer edges, and
  // the shared edge between 1 and 3 is missing from both.
  EXPECT_EQ(lines(), (std::vector<std::vector<uint32_t>>{{0, 1}, {3, 0}, {1, 2}, {2, 3}}));
  EXPECT_EQ(edges[1], 1);
  EXPECT_EQ(edges[3], 1);
  for (const Call &c : calls)
    EXPECT_EQ(c.facing, 0u);
}

TEST_F(SetupTest, PointModeDrawsFlaggedVertices) {
  ctx->Polygon.FrontMode = ctx->Polygon.BackMode = GL_POINT;
  choose();
  // In point mode the flag decides on the vertex itself: vertex 1 is skipped, 0 and 3 are drawn.
  edges[1] = 0;
  tri(0, 1, 3);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].verts, (std::vector<uint32_t>{0}));
  EXPECT_EQ(calls[1].verts, (std::vector<uint32_t>{3}));
}

TEST_F(SetupTest, FlatUnfilledEdgesTakeTheProvokingColour) {
  ctx->Polygon.FrontMode = ctx->Polygon.BackMode = GL_LINE;
  ctx->Light.ShadeModel = GL_FLAT;
  choose();
  tri(0, 1, 3);
  ASSERT_EQ(calls.size(), 3u);
  // Both ends of every edge carry the colour of vertex 3, the triangle's last; the checks after
  // the loop show that vertices 0 and 1 got their own colours back.
  for (const Call &c : calls)
    for (const rgba8 &col : c.colors)
      EXPECT_EQ(col, color_of(3));
  EXPECT_EQ(color_of(0), (rgba8{10, 20, 0, 255}));
  EXPECT_EQ(color_of(1), (rgba8{20, 40, 0, 255}));
}

TEST_F(SetupTest, UnfilledCullingAndFacing) {
  struct cull_case {
    bool cull;
    GLenum mode;
    // Front is triangle (0, 1, 3), counter-clockwise; back is the same triangle with its vertices
    // reversed.
    bool front_drawn, back_drawn;
  } cases[] = {
      {false, GL_BACK, true, true},
      {true, GL_BACK, true, false},
      {true, GL_FRONT, false, true},
      {true, GL_FRONT_AND_BACK, false, false},
  };
  ctx->Polygon.FrontMode = ctx->Polygon.BackMode = GL_LINE;
  // Chosen once for all cases: the culling state is read when a triangle is drawn, so changing it
  // needs no new choice.
  choose();
  for (const cull_case &k : cases) {
    ctx->Polygon.CullFlag = k.cull;
    ctx->Polygon.CullFaceMode = k.mode;
    calls.clear();
    tri(0, 1, 3);
    EXPECT_EQ(!calls.empty(), k.front_drawn) << k.mode;
    calls.clear();
    tri(3, 1, 0);
    EXPECT_EQ(!calls.empty(), k.back_drawn) << k.mode;
    // The list was cleared before the reversed triangle, so whatever is left in it must be marked
    // as back facing.
    for (const Call &c : calls)
      EXPECT_EQ(c.facing, 1u);
  }
}

TEST_F(SetupTest, ClippedPointsAreSkipped) {
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  uint8_t clip[4] = {0, 0x01, 0, 0x40};
  // Reverses the drawing order. Clip flags go by vertex number, not by position in this list: the
  // second run skips 3 and 1 and draws 2, then 0. Flags looked up by position would have drawn 3
  // and 1.
  uint32_t elts[4] = {3, 2, 1, 0};
  uint8_t *saved_clip = vb.ClipFlags;
  vb.ClipFlags = clip;
  _swsetup_draw_points(ctx, 0, 4);
  vb.ElementList = elts;
  _swsetup_draw_points(ctx, 0, 4);
  vb.ElementList = nullptr;
  // Both arrays are locals, so the pipeline gets its own clip flags back before they go out of
  // scope.
  vb.ClipFlags = saved_clip;
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].verts[0], 0u);
  EXPECT_EQ(calls[1].verts[0], 2u);
  EXPECT_EQ(calls[2].verts[0], 2u);
  EXPECT_EQ(calls[3].verts[0], 0u);
}

}  // namespace

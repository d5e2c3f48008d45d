// Immediate mode: buffered attributes, layout changes, primitives across a
// full store, flush points, current values and the entry points' errors.
#include <algorithm>
#include <functional>
#include <vector>

#include "draw_fixture.h"
#include "main/bufferobj.h"
#include "main/dd.h"

namespace {

// One vertex as a draw sees it: the inputs the tests use, read back from
// the arrays the hook receives.
struct seen_vertex {
  // The four-float fields are padded with defaults, which hides how many components the draw
  // supplied; color_size keeps that number for the colour.
  float pos[4], color[4], tex1[4];
  GLint color_size;
};

// Holds copies of the records and vertices, so a test can look at them after the hook has
// returned.
struct seen_draw {
  std::vector<vbo_prim> prims;
  std::vector<seen_vertex> verts;
};

// The hook is a plain function without a user pointer, so its results go to this static list. The
// list outlives a test, which is why SetUp clears it.
std::vector<seen_draw> &seen() {
  static std::vector<seen_draw> s;
  return s;
}

// Reads element i as floats, with components beyond the array's Size left at 0, 0, 0, 1. Stride is
// in bytes, and a stride of 0 yields the same element for each i. Size must not exceed 4, the
// length of out.
void read_input(const gl_client_array_state *a, GLuint i, float out[4]) {
  const float defaults[4] = {0, 0, 0, 1};
  std::copy(defaults, defaults + 4, out);
  const auto *p = reinterpret_cast<const float *>(a->Ptr + static_cast<size_t>(a->Stride) * i);
  std::copy(p, p + a->Size, out);
}

void capture(gl_context *, const gl_client_array_state *const *arrays, const vbo_prim *prims, GLuint n,
             const vbo_index_buffer *ib, GLboolean, GLuint min, GLuint max) {
  // A failed ASSERT returns from this function only, so the draw goes unrecorded and the test
  // itself carries on.
  ASSERT_EQ(ib, nullptr);
  ASSERT_EQ(min, 0u);
  seen_draw d;
  d.prims.assign(prims, prims + n);
  // max is inclusive, so max + 1 vertices are read. As min is 0, an index into verts is the same
  // number that a primitive's start refers to.
  for (GLuint i = 0; i <= max; i++) {
    seen_vertex v;
    read_input(arrays[0], i, v.pos);
    // Slot 3 is the primary colour and slot 9 the texture coordinate of unit 1; slot 0 is the
    // position.
    read_input(arrays[3], i, v.color);
    read_input(arrays[9], i, v.tex1);
    v.color_size = arrays[3]->Size;
    d.verts.push_back(v);
  }
  seen().push_back(d);
}

using shape = std::vector<int>;

// The pieces (points, segments, triangles, quads) a primitive record
// stands for, each as the sorted ids of its vertices. A record that does not
// begin its primitive starts a line loop after the carried first vertex; one
// that ends it closes the loop.
void decode(GLenum mode, const std::vector<int> &v, bool begin, bool end, std::vector<shape> *out) {
  // Incomplete trailing groups are left out by the loop bounds: five vertices of GL_LINES give two
  // segments, and the fifth is ignored.
  const int n = static_cast<int>(v.size());
  auto add = [&](std::initializer_list<int> idx) {
    shape s;
    for (int i : idx)
      s.push_back(v[i]);
    // Sorting drops the direction and winding of a piece, so this comparison shows which vertices
    // belong together but not their order.
    std::sort(s.begin(), s.end());
    out->push_back(s);
  };
  switch (mode) {
  case GL_POINTS:
    for (int i = 0; i < n; i++)
      add({i});
    break;
  case GL_LINES:
    for (int i = 0; i + 1 < n; i += 2)
      add({i, i + 1});
    break;
  case GL_LINE_STRIP:
    for (int i = 0; i + 1 < n; i++)
      add({i, i + 1});
    break;
  case GL_LINE_LOOP:
    // In a continued record index 0 is the loop's first vertex, kept for the closing segment, and
    // 0-1 is no real edge. Ids {0, 9, 10, 11} without begin give 9-10 and 10-11, and with end also
    // 11-0.
    for (int i = begin ? 0 : 1; i + 1 < n; i++)
      add({i, i + 1});
    if (end && n > 1)
      add({n - 1, 0});
    break;
  case GL_TRIANGLES:
    for (int i = 0; i + 2 < n; i += 3)
      add({i, i + 1, i + 2});
    break;
  case GL_TRIANGLE_STRIP:
    for (int i = 0; i + 2 < n; i++)
      add({i, i + 1, i + 2});
    break;
  case GL_TRIANGLE_FAN:
  case GL_POLYGON:
    // Index 0 is the shared centre, so a continued fan or polygon record must have that vertex at
    // its front again. Five vertices give (0,1,2), (0,2,3) and (0,3,4).
    for (int i = 1; i + 1 < n; i++)
      add({0, i, i + 1});
    break;
  case GL_QUADS:
    for (int i = 0; i + 3 < n; i += 4)
      add({i, i + 1, i + 2, i + 3});
    break;
  case GL_QUAD_STRIP:
    // Consecutive quads share two vertices, hence the step of 2; an odd last vertex forms no quad.
    for (int i = 0; i + 3 < n; i += 2)
      add({i, i + 1, i + 2, i + 3});
    break;
  }
}

class ImmediateTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // The hook needs the context that the base SetUp creates, so it is installed after that call.
    vbo_set_draw_hook(ctx, capture);
    seen().clear();
    v = &vbo_context(ctx)->exec.vtxfmt;
    exec = &vbo_context(ctx)->exec;
  }
  // Goes through the driver's function pointer, the same route by which a flush is requested for
  // stored vertices.
  void flush() { ctx->Driver.FlushPendingVertices(ctx, FLUSH_STORED_VERTICES); }

  // Position, colour, normal and two texture coordinates: 14 floats.
  void wide_vertex(int id) {
    // The id is stored in x and the other attributes are derived from it, which lets a test
    // recognise a vertex and check that its attributes stayed with it. Ids of this size are exact
    // as floats.
    const float f = static_cast<float>(id);
    v->Color4f(f, 0.25f, 0.5f, 0.75f);
    v->Normal3f(0, 0, 1);
    v->TexCoord2f(f, 1);
    v->MultiTexCoord2f(GL_TEXTURE1, f + 0.5f, 2);
    // The position comes last because this call emits the vertex with the attribute values set so
    // far.
    v->Vertex3f(f, 2 * f, 0);
  }

  gl_vertex_format_table *v = nullptr;
  vbo_exec_state *exec = nullptr;
};

// A primitive mode and the number of vertices sent between glBegin and glEnd.
struct wrap_case {
  GLenum mode;
  int count;
};

class ImmediateWrapTest : public ImmediateTest, public ::testing::WithParamInterface<wrap_case> {};

// However the store breaks the primitive up, the drawn pieces are those of
// the unbroken primitive, each once, and every vertex keeps its attributes.
TEST_P(ImmediateWrapTest, PiecesMatchTheUnbrokenPrimitive) {
  const wrap_case c = GetParam();
  v->Begin(c.mode);
  for (int i = 0; i < c.count; i++)
    wide_vertex(i);
  v->End();
  flush();
  // With fewer than two draws the primitive was never broken up and the checks below would prove
  // nothing about wrapping.
  ASSERT_GE(seen().size(), 2u) << "the store must have wrapped";

  std::vector<shape> got;
  for (size_t d = 0; d < seen().size(); d++) {
    const seen_draw &draw = seen()[d];
    for (const seen_vertex &sv : draw.verts) {
      // These relations repeat those of wide_vertex, and they are checked on carried vertices too,
      // so a vertex copied with a neighbour's colour or texture coordinate shows up here.
      EXPECT_EQ(sv.pos[1], 2 * sv.pos[0]);
      EXPECT_EQ(sv.color[0], sv.pos[0]);
      EXPECT_EQ(sv.tex1[0], sv.pos[0] + 0.5f);
    }
    ASSERT_EQ(draw.prims.size(), 1u);
    const vbo_prim &p = draw.prims[0];
    EXPECT_EQ(p.mode, c.mode);
    // The first record alone begins the primitive and the last alone ends it; decode relies on
    // both flags to place a line loop's edges.
    EXPECT_EQ(p.begin, d == 0) << d;
    EXPECT_EQ(p.end, d + 1 == seen().size()) << d;
    std::vector<int> ids;
    // The ids are read through the record's own start and count, so vertices outside that range do
    // not count as drawn.
    for (GLuint i = p.start; i < p.start + p.count; i++)
      ids.push_back(static_cast<int>(draw.verts[i].pos[0]));
    decode(c.mode, ids, p.begin, p.end, &got);
  }
  std::vector<int> all(c.count);
  for (int i = 0; i < c.count; i++)
    all[i] = i;
  std::vector<shape> want;
  // The reference runs the same decoder over ids 0 to count - 1 as one record that both begins and
  // ends.
  decode(c.mode, all, true, true, &want);
  // Sorting makes the comparison independent of the order of the pieces. Duplicates remain in the
  // lists, so a piece drawn twice still fails.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

// 1170 wide vertices fill the store; the counts leave every remainder.
INSTANTIATE_TEST_SUITE_P(Modes, ImmediateWrapTest,
                         ::testing::Values(wrap_case{GL_POINTS, 3000}, wrap_case{GL_LINES, 3001},
                                           wrap_case{GL_LINE_STRIP, 2500}, wrap_case{GL_LINE_LOOP, 2500},
                                           wrap_case{GL_TRIANGLES, 3000}, wrap_case{GL_TRIANGLES, 3001},
                                           wrap_case{GL_TRIANGLE_STRIP, 2500}, wrap_case{GL_TRIANGLE_STRIP, 2501},
                                           wrap_case{GL_TRIANGLE_FAN, 2500}, wrap_case{GL_QUADS, 3003},
                                           wrap_case{GL_QUAD_STRIP, 2500}, wrap_case{GL_QUAD_STRIP, 2501},
                                           wrap_case{GL_POLYGON, 2500}));

TEST_F(ImmediateTest, PositionOnlyTrianglesFitInOneDraw) {
  v->Begin(GL_TRIANGLES);
  // 3000 vertices of 3 floats take 9000 floats, well below the 1170 * 14 = 16380 that the wide
  // layout fits in the store.
  for (int i = 0; i < 3000; i++)
    v->Vertex3f(static_cast<float>(i), 0, 0);
  v->End();
  EXPECT_TRUE(seen().empty()) << "glEnd does not draw";
  flush();
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].verts.size(), 3000u);
  EXPECT_EQ(exec->vertex_size, 0u) << "a full flush empties the layout";
}

TEST_F(ImmediateTest, SixtyFourthGlEndDrawsTheQueue) {
  for (int i = 0; i < 100; i++) {
    v->Begin(GL_POINTS);
    v->Vertex2f(static_cast<float>(i), 0);
    v->End();
  }
  // This draw came from the 64th glEnd itself, as no flush has been requested yet; the other 36
  // points are still queued.
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].prims.size(), 64u);
  flush();
  ASSERT_EQ(seen().size(), 2u);
  ASSERT_EQ(seen()[1].prims.size(), 36u);
  // The second batch starts with point 64, and its starts count from 0 again, so its last record
  // begins at vertex 35.
  EXPECT_EQ(seen()[1].verts[0].pos[0], 64.0f);
  EXPECT_EQ(seen()[1].prims[35].start, 35u);
}

TEST_F(ImmediateTest, ColourGrowsMidPrimitiveAndCarriedVerticesGetOneForW) {
  v->Begin(GL_TRIANGLES);
  v->Color3f(0.1f, 0.2f, 0.3f);
  v->Vertex2f(0, 0);
  v->Vertex2f(1, 0);
  // Going from three to four colour components changes the layout while two vertices of the open
  // triangle are stored. They have to be rewritten in the wider layout, with 1 as their alpha.
  v->Color4f(0.4f, 0.5f, 0.6f, 0.5f);
  v->Vertex2f(2, 0);
  v->End();
  EXPECT_TRUE(seen().empty()) << "the two carried vertices are all the store held";
  flush();
  ASSERT_EQ(seen().size(), 1u);
  const seen_draw &d = seen()[0];
  ASSERT_EQ(d.verts.size(), 3u);
  EXPECT_EQ(d.verts[0].color_size, 4);
  EXPECT_EQ(d.verts[0].color[3], 1.0f);
  // The carried vertices keep the colour they were given; the new one must not spread back to
  // them.
  EXPECT_EQ(d.verts[1].color[2], 0.3f);
  EXPECT_EQ(d.verts[2].color[3], 0.5f);
  ASSERT_EQ(d.prims.size(), 1u);
  EXPECT_TRUE(d.prims[0].begin) << "nothing of the primitive had been drawn";
  EXPECT_TRUE(d.prims[0].end);
  EXPECT_EQ(d.prims[0].count, 3u);
}

TEST_F(ImmediateTest, SmallerColourKeepsTheSizeAndDefaultsW) {
  v->Begin(GL_POINTS);
  v->Color4f(0.1f, 0.2f, 0.3f, 0.4f);
  v->Vertex2f(0, 0);
  // The layout stays at four components, so the missing alpha has to be written as 1; otherwise
  // the 0.4 of the previous colour would remain in the slot.
  v->Color3f(0.5f, 0.6f, 0.7f);
  v->Vertex2f(1, 0);
  v->End();
  flush();
  ASSERT_EQ(seen().size(), 1u) << "no growth, one draw";
  EXPECT_EQ(seen()[0].verts[0].color[3], 0.4f);
  EXPECT_EQ(seen()[0].verts[1].color_size, 4);
  EXPECT_EQ(seen()[0].verts[1].color[3], 1.0f);
}

TEST_F(ImmediateTest, AttributeAfterManyVerticesEmptiesTheLayout) {
  v->Begin(GL_POINTS);
  for (int i = 0; i < 9; i++) {
    v->Normal3f(0, 1, 0);
    v->Vertex3f(static_cast<float>(i), 0, 0);
  }
  v->End();
  // The colour is new to the layout while nine finished vertices are queued. The queue is drawn,
  // the old layout is dropped, and the new one starts with just the three colour floats.
  v->Color3f(1, 0, 0);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(ctx->Current.Attrib[2][1], 1.0f) << "the normal went to the current values";
  EXPECT_EQ(exec->vertex_size, 3u);
  EXPECT_EQ(exec->attr_size[2], 0u);
  v->Vertex3f(0, 0, 0);
  // The position joined the layout after the colour, so it sits behind the colour's floats 0 to 2
  // in the template.
  EXPECT_EQ(exec->attr_ptr[0] - exec->vertex_template, 3) << "the position follows the colour";
}

TEST_F(ImmediateTest, FlushCopiesLastValuesToCurrent) {
  // Cleared so that the bits tested below can only come from the calls in this test.
  ctx->NewState = 0;
  v->Begin(GL_POINTS);
  v->Color4f(0.25f, 0.5f, 0.75f, 1.0f);
  // The temporary vector lives until the end of this full expression, so its pointer stays valid
  // during the call.
  v->Materialfv(GL_FRONT, GL_SHININESS, std::vector<float>{12.0f}.data());
  v->Vertex2f(0, 0);
  v->End();
  flush();
  EXPECT_EQ(ctx->Current.Attrib[3][1], 0.5f);
  // The component count is recorded along with the value, so a four-component colour is current
  // with size 4.
  EXPECT_EQ(vbo_context(ctx)->currval[3].Size, 4);
  // Materials are buffered like vertex attributes and reach the lighting state at the flush, with
  // front shininess in entry 8.
  EXPECT_EQ(ctx->Light.Material[8][0], 12.0f);
  EXPECT_NE(ctx->NewState & 0x10000000u, 0u);
  EXPECT_NE(ctx->NewState & _NEW_LIGHT, 0u);
  EXPECT_EQ(ctx->Driver.ExecFlushFlags, 0u);
}

TEST_F(ImmediateTest, FlushInsideBeginEndDrawsNothing) {
  v->Begin(GL_TRIANGLES);
  v->Vertex2f(0, 0);
  v->Vertex2f(1, 0);
  v->Vertex2f(1, 1);
  // The three vertices already make a whole triangle, but the primitive is still open, so the
  // flush has to leave the stored vertices and their count untouched.
  flush();
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(exec->vertex_count, 3u);
  v->End();
  flush();
  ASSERT_EQ(seen().size(), 1u);
}

TEST_F(ImmediateTest, PrimitiveRestartStartsANewRecord) {
  v->Begin(GL_LINE_STRIP);
  v->Vertex2f(0, 0);
  v->Vertex2f(1, 0);
  // Closes the current record after two vertices and opens another of the same mode at vertex 2,
  // without a glEnd in between.
  v->PrimitiveRestartNV();
  v->Vertex2f(2, 0);
  v->End();
  flush();
  ASSERT_EQ(seen().size(), 1u);
  ASSERT_EQ(seen()[0].prims.size(), 2u);
  EXPECT_EQ(seen()[0].prims[0].count, 2u);
  EXPECT_EQ(seen()[0].prims[1].start, 2u);
  // A one-vertex strip draws no segment, yet its record is kept with a count of 1.
  EXPECT_EQ(seen()[0].prims[1].count, 1u);
}

// Each attribute entry point lands in its slot with its component count.
TEST_F(ImmediateTest, EveryAttributeEntryPointIsBuffered) {
  const float fv[4] = {1, 2, 3, 4};
  const GLint iv[4] = {-1, 2, -3, 4};
  const GLuint uv[4] = {5, 6, 7, 8};
  // One row holds a call, the slot it must reach, the component count expected there and the first
  // component's value.
  struct entry {
    const char *name;
    std::function<void(gl_vertex_format_table *)> call;
    unsigned slot, size;
    float first;
  };
  // Slots below 16 are the conventional attributes, generic index n goes to 16 + n, and material
  // values start at 32. The NV calls name a slot directly, so index 40 stays 40. GL_TEXTURE9 lands
  // in slot 9, the same as GL_TEXTURE1.
  const std::vector<entry> table = {
      {"Normal3f", [](auto *t) { t->Normal3f(1, 2, 3); }, 2, 3, 1},
      {"Normal3fv", [&](auto *t) { t->Normal3fv(fv); }, 2, 3, 1},
      {"Color3f", [](auto *t) { t->Color3f(1, 2, 3); }, 3, 3, 1},
      {"Color3fv", [&](auto *t) { t->Color3fv(fv); }, 3, 3, 1},
      {"Color4f", [](auto *t) { t->Color4f(1, 2, 3, 4); }, 3, 4, 1},
      {"Color4fv", [&](auto *t) { t->Color4fv(fv); }, 3, 4, 1},
      {"SecondaryColor3f", [](auto *t) { t->SecondaryColor3f(1, 2, 3); }, 4, 3, 1},
      {"SecondaryColor3fv", [&](auto *t) { t->SecondaryColor3fv(fv); }, 4, 3, 1},
      {"FogCoordf", [](auto *t) { t->FogCoordf(1); }, 5, 1, 1},
      {"FogCoordfv", [&](auto *t) { t->FogCoordfv(fv); }, 5, 1, 1},
      {"Indexf", [](auto *t) { t->Indexf(1); }, 6, 1, 1},
      {"Indexfv", [&](auto *t) { t->Indexfv(fv); }, 6, 1, 1},
      {"EdgeFlag", [](auto *t) { t->EdgeFlag(GL_TRUE); }, 7, 1, 1},
      {"TexCoord1f", [](auto *t) { t->TexCoord1f(1); }, 8, 1, 1},
      {"TexCoord2fv", [&](auto *t) { t->TexCoord2fv(fv); }, 8, 2, 1},
      {"TexCoord3f", [](auto *t) { t->TexCoord3f(1, 2, 3); }, 8, 3, 1},
      {"TexCoord4fv", [&](auto *t) { t->TexCoord4fv(fv); }, 8, 4, 1},
      {"MultiTexCoord2f unit 9", [](auto *t) { t->MultiTexCoord2f(GL_TEXTURE9, 1, 2); }, 9, 2, 1},
      {"MultiTexCoord4fv", [&](auto *t) { t->MultiTexCoord4fv(GL_TEXTURE3, fv); }, 11, 4, 1},
      {"VertexAttrib4fNV 40", [](auto *t) { t->VertexAttrib4fNV(40, 1, 2, 3, 4); }, 40, 4, 1},
      {"VertexAttrib2fvNV", [&](auto *t) { t->VertexAttrib2fvNV(5, fv); }, 5, 2, 1},
      {"VertexAttrib3fARB", [](auto *t) { t->VertexAttrib3fARB(2, 1, 2, 3); }, 18, 3, 1},
      {"VertexAttrib1fvARB", [&](auto *t) { t->VertexAttrib1fvARB(15, fv); }, 31, 1, 1},
      {"VertexAttribI4iv", [&](auto *t) { t->VertexAttribI4ivEXT(1, iv); }, 17, 4, -1},
      {"VertexAttribI2ui", [](auto *t) { t->VertexAttribI2uiEXT(3, 5, 6); }, 19, 2, 5},
      {"VertexAttribI3uiv", [&](auto *t) { t->VertexAttribI3uivEXT(4, uv); }, 20, 3, 5},
      {"Materialfv back ambient", [&](auto *t) { t->Materialfv(GL_BACK, GL_AMBIENT, fv); }, 33, 4, 1},
      {"Materialfv colour indexes", [&](auto *t) { t->Materialfv(GL_FRONT, GL_COLOR_INDEXES, fv); }, 42, 3, 1},
  };
  for (const entry &e : table) {
    e.call(v);
    EXPECT_EQ(exec->attr_size[e.slot], e.size) << e.name;
    EXPECT_EQ(exec->attr_active_size[e.slot], e.size) << e.name;
    ASSERT_NE(exec->attr_ptr[e.slot], nullptr) << e.name;
    // The integer entry points are compared as floats as well: iv[0] = -1 must read back as -1.0f.
    EXPECT_EQ(exec->attr_ptr[e.slot][0], e.first) << e.name;
    EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR)) << e.name;
    // Empties the layout before the next row. A size that has grown does not shrink, so a leftover
    // slot could hide the size the next call asks for.
    flush();
  }
  EXPECT_TRUE(seen().empty()) << "no position, no vertex";
}

TEST_F(ImmediateTest, PositionEntryPointsWriteVertices) {
  const float fv[4] = {1, 2, 3, 4};
  v->Begin(GL_POINTS);
  v->Vertex2fv(fv);
  v->Vertex3fv(fv);
  v->Vertex4fv(fv);
  v->Vertex4f(5, 6, 7, 8);
  // Index 0 of the generic, NV and integer calls is the position here, so these three emit
  // vertices just as glVertex does.
  v->VertexAttrib4fARB(0, 9, 0, 0, 1);
  v->VertexAttrib2fNV(0, 10, 0);
  v->VertexAttribI1iEXT(0, 11);
  v->End();
  flush();
  // Each growth of the position draws what was queued.
  ASSERT_EQ(seen().size(), 3u);
  std::vector<seen_vertex> verts;
  for (const seen_draw &d : seen())
    verts.insert(verts.end(), d.verts.begin(), d.verts.end());
  ASSERT_EQ(verts.size(), 7u);
  EXPECT_EQ(verts[0].pos[2], 0.0f) << "missing components take the defaults";
  EXPECT_EQ(verts[0].pos[3], 1.0f);
  EXPECT_EQ(verts[2].pos[3], 4.0f);
  EXPECT_EQ(verts[4].pos[0], 9.0f);
  EXPECT_EQ(verts[6].pos[0], 11.0f);
}

TEST_F(ImmediateTest, MaterialFaces) {
  const float fv[4] = {1, 2, 3, 4};
  // A face that is neither GL_FRONT nor GL_BACK, such as 0x1234, is handled like GL_FRONT_AND_BACK
  // and raises no complaint here.
  for (GLenum face : {GLenum(GL_FRONT_AND_BACK), GLenum(0x1234)}) {
    v->Materialfv(face, GL_AMBIENT_AND_DIFFUSE, fv);
    // Slots 32 to 35 are ambient and diffuse, each for front and back.
    for (unsigned s = 32; s < 36; s++)
      EXPECT_EQ(exec->attr_size[s], 4u) << face << " slot " << s;
    // Without this the second face would pass on the sizes left by the first.
    flush();
  }
}

TEST_F(ImmediateTest, Errors) {
  const float fv[4] = {1, 2, 3, 4};
  expect_error(GL_INVALID_OPERATION, "glEnd", [&] { v->End(); });
  expect_error(GL_INVALID_OPERATION, "glPrimitiveRestartNV", [&] { v->PrimitiveRestartNV(); });
  // Mode 11 lies past GL_POLYGON, which is 9. The call must be refused before the primitive mode
  // changes, as the next check confirms.
  expect_error(GL_INVALID_ENUM, "glBegin(mode)", [&] { v->Begin(11); });
  EXPECT_EQ(ctx->Driver.ExecPrimitiveMode, PRIM_OUTSIDE_BEGIN_END);
  expect_error(GL_INVALID_VALUE, "vbo_VertexAttrib4fARB", [&] { v->VertexAttrib4fARB(16, 1, 2, 3, 4); });
  // The index is refused before the values are read, which is why a null pointer can be passed
  // here.
  expect_error(GL_INVALID_VALUE, "vbo_VertexAttribI2uiv", [&] { v->VertexAttribI2uivEXT(16, nullptr); });
  expect_error(GL_INVALID_ENUM, "vbo_Materialfv", [&] { v->Materialfv(GL_FRONT, GL_POSITION, fv); });
  // Slot 44 is ignored without an error, unlike an ARB index that is out of range.
  expect_error(GL_NO_ERROR, "", [&] { v->VertexAttrib4fNV(44, 1, 2, 3, 4); });
  EXPECT_EQ(exec->vertex_size, 0u) << "refused calls store nothing";

  v->Begin(GL_TRIANGLES);
  // The nested glBegin must leave the open triangle primitive as it was, so that the following
  // glEnd still matches.
  expect_error(GL_INVALID_OPERATION, "glBegin", [&] { v->Begin(GL_POINTS); });
  EXPECT_EQ(ctx->Driver.ExecPrimitiveMode, static_cast<uint32_t>(GL_TRIANGLES));
  expect_error(GL_NO_ERROR, "", [&] { v->End(); });
  flush();
  EXPECT_TRUE(seen().empty());
}

}  // namespace

namespace {

// A state change outside glBegin/glEnd draws the queue first; inside, the
// state call is refused and the open primitive is left alone.
TEST_F(ImmediateTest, StateChangesFlushTheQueueFirst) {
  v->Begin(GL_TRIANGLES);
  v->Vertex2f(0, 0);
  v->Vertex2f(1, 0);
  v->Vertex2f(1, 1);
  // The refused call must not flush either: the triangle's vertices are stored but the primitive
  // is still open.
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_Enable(GL_CULL_FACE); });
  EXPECT_TRUE(seen().empty());
  v->End();
  EXPECT_TRUE(seen().empty());
  // No explicit flush follows; the draw has to come from this state change, so that the queued
  // triangle is drawn under the old state.
  _vorn_Enable(GL_CULL_FACE);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].prims[0].count, 3u);
  EXPECT_EQ(ctx->Driver.ExecFlushFlags & FLUSH_STORED_VERTICES, 0u);
}

}  // namespace

namespace {

// The store in a buffer object: the draw reads offsets into it, the
// vertices are in its storage, and later batches go after the earlier ones.
TEST_F(ImmediateTest, BufferObjectStoreIsMappedPiecewise) {
  std::vector<GLuint> offsets;
  // Replaces the usual capture hook, which would treat Ptr as an address; here Ptr is a byte
  // offset into the buffer's storage.
  vbo_set_draw_hook(ctx, [](gl_context *, const gl_client_array_state *const *arrays, const vbo_prim *, GLuint,
                            const vbo_index_buffer *, GLboolean, GLuint, GLuint) {
    gl_buffer_record *buf = arrays[0]->Buffer;
    ASSERT_EQ(buf->Name, 0xAABBCCDDu);
    EXPECT_EQ(buf->Pointer, nullptr) << "unmapped for the draw";
    const auto off = reinterpret_cast<uintptr_t>(arrays[0]->Ptr);
    const auto *p = reinterpret_cast<const float *>(buf->Data + off);
    seen_draw d;
    seen_vertex sv{};
    sv.pos[0] = p[0];
    d.verts.push_back(sv);
    d.prims.push_back(vbo_prim{});
    // The start field is borrowed to carry the byte offset out to the test; it is not a vertex
    // number in these records.
    d.prims[0].start = static_cast<GLuint>(off);
    seen().push_back(d);
  });
  vbo_exec_store_in_buffer_object(ctx);
  for (int batch = 0; batch < 2; batch++) {
    v->Begin(GL_POINTS);
    v->Vertex2f(static_cast<float>(batch + 7), 0);
    v->Vertex2f(1, 0);
    v->End();
    // Flushing per batch gives two draws, so the second shows whether the store moved on instead
    // of overwriting the first batch.
    flush();
  }
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].verts[0].pos[0], 7.0f);
  EXPECT_EQ(seen()[1].verts[0].pos[0], 8.0f);
  EXPECT_EQ(seen()[0].prims[0].start, 0u);
  // Two vertices of two 4-byte floats are 2 * 2 * 4 = 16 bytes.
  EXPECT_EQ(seen()[1].prims[0].start, 16u) << "two 2-float vertices went before";
}

}  // namespace

namespace {

TEST_F(ImmediateTest, EsGenericAttributesTakeFourComponentsAndWriteNoVertex) {
  const float fv[4] = {1, 2, 3, 4};
  // Three components are widened to four with w = 1, and index 0 goes to slot 16 instead of the
  // position.
  VertexAttrib3fv_nopos(0, fv);
  EXPECT_EQ(exec->attr_size[16], 4u);
  EXPECT_EQ(exec->attr_ptr[16][2], 3.0f);
  EXPECT_EQ(exec->attr_ptr[16][3], 1.0f);
  EXPECT_EQ(exec->attr_size[0], 0u) << "index 0 is a generic attribute here";
  VertexAttrib1f_nopos(15, 5);
  EXPECT_EQ(exec->attr_size[31], 4u);
  // The two-component call reports its error under the name of the four-component one.
  expect_error(GL_INVALID_VALUE, "VertexAttrib4f_nopos", [] { VertexAttrib2f_nopos(16, 1, 2); });
  flush();
  EXPECT_TRUE(seen().empty());
  // The flush moves the buffered value to the current attributes even though no vertex was
  // written.
  EXPECT_EQ(ctx->Current.Attrib[16][1], 2.0f);
}

}  // namespace

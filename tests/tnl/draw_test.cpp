// The draw entry: what each run of the pipeline is handed (vertex count,
// converted inputs, indices, edge flags), rebasing and splitting of draws
// the vertex buffer cannot hold at once.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "draw_fixture.h"
#include "util/imports.h"

namespace {

// Checks what the draw entry hands to the pipeline by replacing the run_pipeline hook with one
// that copies the vertex buffer into a PipelineRun. With run_stages off a draw ends at that
// snapshot; with it on the real stages follow, and the hooks of DrawTest collect the primitives.
// Tests choose the slot to watch, set up arrays, draw, and then compare runs or prims. Positions
// mostly carry the vertex number in x, so a vertex can still be recognised after its index has
// been changed.
struct PipelineRun {
  uint32_t vertex_count;
  std::vector<uint32_t> elements;
  std::vector<Vec4> input;  // the watched slot
  std::vector<uint8_t> edge_flags;
  uint32_t prim_count;
};

class DrawEntryTest : public DrawTest {
 protected:
  void SetUp() override {
    // The base setup must come first: it fills the render hooks and input slots that this class
    // and its tests then adjust.
    DrawTest::SetUp();
    me() = this;
    // A draw can call this several times with the same vertex buffer, so everything wanted later
    // is copied out before the stages run.
    tnl->render.run_pipeline = [](gl_context *c) {
      DrawEntryTest *t = me();
      const tnl_vertex_buffer &vb = tnl_context(c)->VB;
      PipelineRun r{vb.VertexCount, {}, {}, {}, vb.PrimListCount};
      if (vb.ElementList)
        for (uint32_t i = 0; i < vb.PrimList[0].start + vb.PrimList[vb.PrimListCount - 1].count; i++)
          r.elements.push_back(vb.ElementList[i]);
      const vector4f_block *in = vb.InputPtr[t->watched];
      for (uint32_t i = 0; i < vb.VertexCount; i++) {
        const float *e = vec4_element(in, i);
        // Only the components the slot really has are overwritten, so a two-component array is
        // recorded as {x, y, 0, 1}. The expected values in kConversions rely on that.
        Vec4 v = {0, 0, 0, 1};
        for (uint32_t k = 0; k < in->size; k++)
          v[k] = e[k];
        r.input.push_back(v);
      }
      if (vb.EdgeFlags)
        r.edge_flags.assign(vb.EdgeFlags, vb.EdgeFlags + vb.VertexCount);
      t->runs.push_back(r);
      if (t->run_stages)
        _tnl_execute_pipeline(c);
    };
  }
  static DrawEntryTest *&me() {
    static DrawEntryTest *t = nullptr;
    return t;
  }
  // Has to be chosen before the draw, because the hook reads this slot while the run is in
  // progress.
  unsigned watched = TNL_ATTRIB_POS;
  // While this is false no primitive reaches the recording hooks, so prims stays empty and only
  // runs can be checked.
  bool run_stages = false;
  std::vector<PipelineRun> runs;
  std::vector<Vec4> grid;  // n distinct positions

  // x equals the element number, which lets a test name the source of a vertex: input[0][0] == 30
  // means array element 30. The slot is pointed at grid only after the last push_back, as growth
  // may move the storage.
  void positions(uint32_t n) {
    grid.clear();
    for (uint32_t i = 0; i < n; i++)
      grid.push_back({static_cast<float>(i), 0, 0, 1});
    set_array(TNL_ATTRIB_POS, grid.data(), 4);
  }
};

// ---- conversion of non-float arrays ----

struct ConversionCase {
  const char *name;
  GLenum type;
  bool normalized;
  std::vector<uint8_t> bytes;  // one element of `size` components
  GLint size;
  // Four components, including the defaults for those the source lacks: 0 for y and z, 1 for w.
  Vec4 want;
  GLenum format = GL_RGBA;
};

// Lays the values end to end in the host's byte order, as a client array would hold them: two
// GLshort values give 4 bytes.
template <typename T>
std::vector<uint8_t> bytes_of(std::initializer_list<T> values) {
  std::vector<uint8_t> b;
  for (T v : values) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof v);
    b.insert(b.end(), raw, raw + sizeof(T));
  }
  return b;
}

const float f255 = 1.0f / 255.0f, f65535 = 1.0f / 65535.0f;
// Signed normalised types follow (2v + 1) over the full range, so byte 127 is 255/255 and byte 0
// is 1/255. The BGRA case stores 1, 2, 3, 4 and expects red from 3 and blue from 1. Plain fixed
// divides by 65536, so -32768 is -0.5, but normalised fixed 32767 gives 65535/65535 = 1.
const std::vector<ConversionCase> kConversions = {
    {"short_normalized_extremes",
     GL_SHORT,
     true,
     bytes_of<GLshort>({-32768, 32767}),
     2,
     {-65535.0f * f65535, 65535.0f * f65535, 0, 1}},
    {"short_plain", GL_SHORT, false, bytes_of<GLshort>({-7, 300, 2}), 3, {-7, 300, 2, 1}},
    {"byte_normalized", GL_BYTE, true, bytes_of<GLbyte>({-128, 127, 0}), 3, {-255 * f255, 255 * f255, 1 * f255, 1}},
    {"ubyte_normalized",
     GL_UNSIGNED_BYTE,
     true,
     bytes_of<GLubyte>({0, 128, 255, 1}),
     4,
     {_vorn_ubyte_to_float_table[0], _vorn_ubyte_to_float_table[128], _vorn_ubyte_to_float_table[255],
      _vorn_ubyte_to_float_table[1]}},
    {"ubyte_bgra",
     GL_UNSIGNED_BYTE,
     true,
     bytes_of<GLubyte>({1, 2, 3, 4}),
     4,
     {_vorn_ubyte_to_float_table[3], _vorn_ubyte_to_float_table[2], _vorn_ubyte_to_float_table[1],
      _vorn_ubyte_to_float_table[4]},
     GL_BGRA},
    {"ushort_normalized", GL_UNSIGNED_SHORT, true, bytes_of<GLushort>({65535, 1}), 2, {65535 * f65535, f65535, 0, 1}},
    {"int_normalized",
     GL_INT,
     true,
     bytes_of<GLint>({INT_MIN, INT_MAX}),
     2,
     {static_cast<float>(static_cast<double>(2.0f * static_cast<float>(INT_MIN) + 1.0f) / 4294967294.0),
      static_cast<float>(static_cast<double>(2.0f * static_cast<float>(INT_MAX) + 1.0f) / 4294967294.0), 0, 1}},
    {"uint_normalized",
     GL_UNSIGNED_INT,
     true,
     bytes_of<GLuint>({0xffffffffu, 0}),
     2,
     {static_cast<float>(4294967295.0 / 4294967295.0), 0, 0, 1}},
    {"uint_plain", GL_UNSIGNED_INT, false, bytes_of<GLuint>({4000000000u}), 1, {4000000000.0f, 0, 0, 1}},
    {"double", GL_DOUBLE, false, bytes_of<GLdouble>({0.1, -2.5}), 2, {0.1f, -2.5f, 0, 1}},
    {"half", GL_HALF_FLOAT, false, bytes_of<GLhalf>({0x3c00, 0xc000, 0x3800}), 3, {1, -2, 0.5f, 1}},
    {"fixed", GL_FIXED, false, bytes_of<GLint>({65536, -32768}), 2, {1, -0.5f, 0, 1}},
    {"fixed_normalized", GL_FIXED, true, bytes_of<GLint>({32767}), 1, {65535 * f65535, 0, 0, 1}},
};

class ConversionTest : public DrawEntryTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, ArraysReachThePipelineAsFloats) {
  const ConversionCase &c = GetParam();
  // The converted array goes into the colour slot, so positions can stay plain floats and the
  // watched input shows the conversion alone.
  watched = TNL_ATTRIB_COLOR0;
  // Two elements with a padded stride: both convert alike.
  const size_t elem = c.bytes.size();
  // For a 4-byte element the stride is 8 and the buffer 16 bytes. The second copy would be misread
  // if the stride were taken for the element size.
  std::vector<uint8_t> data(2 * (elem + 4));
  std::memcpy(data.data(), c.bytes.data(), elem);
  std::memcpy(data.data() + elem + 4, c.bytes.data(), elem);
  set_array(TNL_ATTRIB_COLOR0, data.data(), c.size, c.type, static_cast<GLsizei>(elem + 4), c.normalized, c.format);
  positions(2);
  draw({prim(GL_POINTS, 0, 2)});
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].input.size(), 2u);
  for (const Vec4 &v : runs[0].input)
    for (int k = 0; k < 4; k++)
      EXPECT_FLOAT_EQ(v[k], c.want[k]) << "component " << k;
  // Converted arrays need storage for the length of the run; a zero count shows that none is held
  // once the draw has returned.
  EXPECT_EQ(tnl->temp_block_count, 0u);
}

// The name becomes part of the test name, so each case needs a distinct one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, ConversionTest, ::testing::ValuesIn(kConversions),
                         [](const ::testing::TestParamInfo<ConversionCase> &i) { return std::string(i.param.name); });

// ---- runs, rebasing and splitting ----

TEST_F(DrawEntryTest, MinimumIndexIsRebasedToZero) {
  positions(10);
  // The indices span 3 to 5, so the run needs three vertices, and subtracting 3 turns {3, 5, 4}
  // into {0, 2, 1}.
  const std::vector<GLushort> elts = {3, 5, 4};
  const vbo_index_buffer ib = {3, GL_UNSIGNED_SHORT, ctx->Shared->NullBufferObj, elts.data()};
  draw({prim(GL_TRIANGLES, 0, 3, 0, true)}, &ib);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].vertex_count, 3u);
  EXPECT_EQ(runs[0].elements, (std::vector<uint32_t>{0, 2, 1}));
  // Vertex 0 of the run is array element 3.
  EXPECT_EQ(runs[0].input[0][0], 3.0f);
}

TEST_F(DrawEntryTest, ArrayDrawsNotStartingAtZeroAreRebased) {
  positions(40);
  // Elements 30 to 32 arrive as vertices 0 to 2. No element list is needed, since the shift is
  // made in the arrays.
  draw({prim(GL_TRIANGLES, 30, 3)});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].vertex_count, 3u);
  EXPECT_TRUE(runs[0].elements.empty());
  EXPECT_EQ(runs[0].input[0][0], 30.0f);
  EXPECT_EQ(runs[0].input[2][0], 32.0f);
}

TEST_F(DrawEntryTest, BaseVerticesRunThePipelineOncePerRun) {
  positions(20);
  const std::vector<GLubyte> elts = {0, 1, 2, 2, 1, 0};
  const vbo_index_buffer ib = {6, GL_UNSIGNED_BYTE, ctx->Shared->NullBufferObj, elts.data()};
  // Base vertices 0 and 5 differ, so the primitives cannot share a run. In the second, index 2
  // becomes 7, which makes 8 vertices counted from 0, and the snapshot covers start 3 + count 3 =
  // 6 indices, each raised by 5.
  draw({prim(GL_TRIANGLES, 0, 3, 0, true), prim(GL_TRIANGLES, 3, 3, 5, true)}, &ib);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].vertex_count, 3u);
  EXPECT_EQ(runs[1].vertex_count, 8u);  // maximum index + 6
  EXPECT_EQ(runs[1].elements, (std::vector<uint32_t>{5, 6, 7, 7, 6, 5}));
}

TEST_F(DrawEntryTest, ThreeThousandAndOneVerticesDrawDirectlyAndOneMoreSplits) {
  run_stages = true;
  for (uint32_t count : {3001u, 3002u, 10000u}) {
    SCOPED_TRACE(count);
    // Both lists grow across draws, so they are emptied for each count; otherwise the size checks
    // would include the previous round.
    runs.clear();
    prims.clear();
    // Points spread inside the view volume; the largest index is count - 1.
    grid.clear();
    // x stays within -0.5 to 0.5 with w = 1, so clipping removes no point and the number of
    // primitives must equal count.
    for (uint32_t i = 0; i < count; i++)
      grid.push_back({static_cast<float>(i) / count - 0.5f, 0, 0, 1});
    set_array(TNL_ATTRIB_POS, grid.data(), 4);
    draw({prim(GL_POINTS, 0, count)});
    for (const PipelineRun &r : runs)
      EXPECT_LE(r.vertex_count, 3001u);
    EXPECT_EQ(runs.size() == 1, count <= 3001);
    // Every point arrives once, in order, where it was.
    ASSERT_EQ(prims.size(), count);
    for (size_t i = 0; i < prims.size(); i++)
      ASSERT_FLOAT_EQ(prims[i].pos[0][0], grid[i][0]) << i;
  }
}

TEST_F(DrawEntryTest, SplitStripsAndFansKeepEveryTriangle) {
  run_stages = true;
  // More than twice the 3001 vertices a run may hold, so each mode is cut at least twice and has
  // to join up across those cuts.
  const uint32_t count = 7000;
  grid.clear();
  // Alternating y keeps the strip triangles from collapsing onto a line, while x alone still
  // identifies each vertex.
  for (uint32_t i = 0; i < count; i++)
    grid.push_back({static_cast<float>(i) / count - 0.5f, static_cast<float>(i % 2) * 0.1f, 0, 1});
  set_array(TNL_ATTRIB_POS, grid.data(), 4);
  for (GLenum mode : {GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_LINE_LOOP, GL_QUAD_STRIP}) {
    SCOPED_TRACE(mode);
    prims.clear();
    draw({prim(mode, 0, count)});
    std::vector<std::vector<float>> got;
    for (const RecordedPrim &p : prims) {
      std::vector<float> xs;
      for (const Vec4 &v : p.pos)
        xs.push_back(v[0]);
      got.push_back(xs);
    }
    // What the same primitive gives when drawn whole in small pieces of
    // the source: the expected set, built here from the index rules.
    std::vector<std::vector<float>> want;
    // Vertex numbers start afresh in each piece, so the comparison uses x. Odd strip triangles
    // swap their first two vertices to keep the winding: j = 3 gives 2, 1, 3. The loop closes at j
    // = count with the last vertex and vertex 0, and quad j = 3 is 2, 0, 1, 3.
    auto x = [&](uint32_t i) { return grid[i][0]; };
    if (mode == GL_TRIANGLE_STRIP)
      for (uint32_t j = 2; j < count; j++)
        want.push_back(j % 2 ? std::vector<float>{x(j - 1), x(j - 2), x(j)}
                             : std::vector<float>{x(j - 2), x(j - 1), x(j)});
    else if (mode == GL_TRIANGLE_FAN)
      for (uint32_t j = 2; j < count; j++)
        want.push_back({x(0), x(j - 1), x(j)});
    else if (mode == GL_LINE_LOOP)
      for (uint32_t j = 1; j <= count; j++)
        want.push_back({x(j - 1), x(j % count)});
    else
      for (uint32_t j = 3; j < count; j += 2)
        want.push_back({x(j - 1), x(j - 3), x(j - 2), x(j)});
    // Vectors compare element by element, so the order of primitives and of their corners counts,
    // not just the set.
    EXPECT_EQ(got, want);
  }
}

// An index range past the vertex buffer is copied into pieces; the base
// vertex is honoured while fetching.
TEST_F(DrawEntryTest, IndexedDrawsPastTheBufferAreSplitByCopy) {
  run_stages = true;
  const uint32_t count = 4000;
  grid.clear();
  // The two extra positions serve the second primitive, whose base vertex of 2 can take index 3999
  // to element 4001.
  for (uint32_t i = 0; i < count + 2; i++)
    grid.push_back({static_cast<float>(i) / (count + 2) - 0.5f, 0, 0, 1});
  set_array(TNL_ATTRIB_POS, grid.data(), 4);
  std::vector<GLuint> elts;
  // The multiplier scatters neighbours widely: the first triangle is 0, 3919, 3838. It alone spans
  // more than 3001 vertices, so cutting the index list into shorter ranges would not be enough.
  for (uint32_t i = 0; i < 3 * 1500; i++)
    elts.push_back((i * 7919) % count);
  const vbo_index_buffer ib = {static_cast<uint32_t>(elts.size()), GL_UNSIGNED_INT, ctx->Shared->NullBufferObj,
                               elts.data()};
  draw({prim(GL_TRIANGLES, 0, 3 * 1000, 0, true), prim(GL_TRIANGLES, 3 * 1000, 3 * 500, 2, true)}, &ib);
  EXPECT_GT(runs.size(), 1u);
  for (const PipelineRun &r : runs)
    EXPECT_LE(r.vertex_count, 3001u);
  ASSERT_EQ(prims.size(), 1500u);
  for (uint32_t t = 0; t < 1500; t++)
    for (uint32_t k = 0; k < 3; k++)
      ASSERT_FLOAT_EQ(prims[t].pos[k][0], grid[elts[3 * t + k] + (t < 1000 ? 0 : 2)][0]) << t;
}

TEST_F(DrawEntryTest, IndicesOutsideTheGivenBoundsDrawNothing) {
  positions(4);
  const std::vector<GLuint> elts = {0, 1, 9};
  const vbo_index_buffer ib = {3, GL_UNSIGNED_INT, ctx->Shared->NullBufferObj, elts.data()};
  const vbo_prim p = prim(GL_TRIANGLES, 0, 3, 0, true);
  ctx->NewState = 0;
  // The caller claims 0..3 although index 9 is there.
  _tnl_draw_prims_with_bounds(ctx, arrays, &p, 1, &ib, GL_TRUE, 0, 3);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(tnl->temp_block_count, 0u);
}

TEST_F(DrawEntryTest, EmptyAndNegativeBaseVertexDrawsDoNotRun) {
  positions(4);
  draw({});
  const std::vector<GLuint> elts = {0, 1, 2};
  const vbo_index_buffer ib = {3, GL_UNSIGNED_INT, ctx->Shared->NullBufferObj, elts.data()};
  // Index 0 with base vertex -1 would name an element before the start of the array, so the draw
  // is dropped before the pipeline.
  draw({prim(GL_TRIANGLES, 0, 3, -1, true)}, &ib);
  EXPECT_TRUE(runs.empty());
}

TEST_F(DrawEntryTest, EdgeFlagsOnlyForUnfilledPolygons) {
  watched = TNL_ATTRIB_EDGEFLAG;
  // Each row is 16 bytes with the flag in its first float. The 0.5 is expected to give 0, so a
  // nonzero value is not enough to set an edge flag.
  float flags[3][4] = {{1}, {0.5f}, {0}};
  set_array(TNL_ATTRIB_EDGEFLAG, flags, 1, GL_FLOAT, 16);
  positions(3);
  draw({prim(GL_TRIANGLES, 0, 3)});
  // Changing the front mode alone is enough to have edge flags built, although back faces are
  // still filled.
  ctx->Polygon.FrontMode = GL_LINE;
  draw({prim(GL_TRIANGLES, 0, 3)});
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].edge_flags.empty());
  EXPECT_EQ(runs[1].edge_flags, (std::vector<uint8_t>{1, 0, 0}));
}

}  // namespace

namespace {

// Arrays and indices in buffer objects are mapped for the run and unmapped
// after it; a failed map is GL_OUT_OF_MEMORY and draws nothing.
class BufferDrawTest : public DrawEntryTest {
 protected:
  void SetUp() override {
    // The base setup points each slot at the null buffer object, so the position slot can be tied
    // to vertices only afterwards.
    DrawEntryTest::SetUp();
    for (gl_buffer_record *obj : {&vertices, &indices}) {
      _vorn_init_buffer_object_record(obj, obj == &vertices ? 7 : 8);
      // The records point at arrays inside the fixture, which therefore must outlive every draw
      // that maps them.
      obj->Data = obj == &vertices ? vertex_bytes : index_bytes;
      obj->Size = obj == &vertices ? sizeof vertex_bytes : sizeof index_bytes;
    }
    const float pos[3][4] = {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}};
    // The data starts at an offset to show that it is honoured: 16 + 48 bytes fill vertex_bytes
    // exactly, as 2 + 6 do index_bytes.
    std::memcpy(vertex_bytes + 16, pos, sizeof pos);
    const GLushort elts[3] = {2, 1, 0};
    std::memcpy(index_bytes + 2, elts, sizeof elts);
    // With a buffer object bound, the pointer field carries a byte offset into the buffer, not an
    // address.
    set_array(TNL_ATTRIB_POS, reinterpret_cast<const void *>(uintptr_t{16}), 4);
    current[TNL_ATTRIB_POS].Buffer = &vertices;
  }
  GLubyte vertex_bytes[64] = {};
  GLubyte index_bytes[8] = {};
  gl_buffer_record vertices{}, indices{};
};

TEST_F(BufferDrawTest, BuffersAreMappedForTheRunOnly) {
  const vbo_index_buffer ib = {3, GL_UNSIGNED_SHORT, &indices, reinterpret_cast<const void *>(uintptr_t{2})};
  draw({prim(GL_TRIANGLES, 0, 3, 0, true)}, &ib);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].elements, (std::vector<uint32_t>{2, 1, 0}));
  // Input is recorded by vertex number, not in index order, so entry 1 is the second stored
  // position although the indices run backwards.
  EXPECT_EQ(runs[0].input[1], (Vec4{0.5f, 0, 0, 1}));
  EXPECT_EQ(vertices.Pointer, nullptr);
  EXPECT_EQ(indices.Pointer, nullptr);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BufferDrawTest, AFailedMapIsOutOfMemory) {
  // The draw has no index buffer, so the failing map is that of the positions.
  ctx->Driver.MapBuffer = [](gl_context *, GLenum, GLenum, gl_buffer_record *) -> void * { return nullptr; };
  draw({prim(GL_TRIANGLES, 0, 3)});
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_OUT_OF_MEMORY));
  EXPECT_EQ(tnl->temp_block_count, 0u);
}

}  // namespace

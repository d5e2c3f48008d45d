// Index rebasing and draw splitting, each checked by a recording draw
// function: every piece must respect the limits, and the geometry of all
// pieces together (triangles with their winding, lines, points, read
// through the piece's own arrays and indices) must equal the original's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <vector>

#include "../main/state_test_context.h"
#include "main/arrayobj.h"
#include "main/shared.h"
#include "vbo/vbo.h"
#include "vbo/vbo_split.h"

namespace {

using element = std::array<float, 3>;  // one triangle, line or point, by vertex value

// Vertex values of a primitive's positions.
std::vector<float> vertex_values(const gl_client_array_state *const *arrays, const vbo_prim &p,
                                 const vbo_index_buffer *ib) {
  // Returns the first float of each vertex's position. The fixture stores the vertex number there,
  // so the value identifies a vertex even after it has been copied to another buffer.
  std::vector<float> out;
  const gl_client_array_state *pos = arrays[0];
  for (uint32_t k = 0; k < p.count; k++) {
    // Without indices start counts vertices; with them it is a position in the index list. The
    // signed 64-bit type leaves room for a negative base_vertex.
    int64_t v = p.start + k;
    if (ib) {
      const GLubyte *data = static_cast<const GLubyte *>(ib->data);
      const size_t at = p.start + k;
      if (ib->type == GL_UNSIGNED_INT) {
        // memcpy avoids assuming that the index data is aligned for its type.
        GLuint i;
        memcpy(&i, data + 4 * at, 4);
        v = i;
      } else if (ib->type == GL_UNSIGNED_SHORT) {
        GLushort i;
        memcpy(&i, data + 2 * at, 2);
        v = i;
      } else {
        v = data[at];
      }
      // The base is added to the fetched index, not to the place in the list it was read from.
      v += p.base_vertex;
    }
    float value;
    memcpy(&value, pos->Ptr + v * pos->Stride, 4);
    out.push_back(value);
  }
  return out;
}

element triangle(float a, float b, float c) {
  // Rotated so the smallest comes first; the cyclic order (winding) stays.
  element t{a, b, c};
  // (5, 2, 7) becomes (2, 7, 5), while the opposite winding (2, 5, 7) stays different, so a
  // flipped triangle fails the comparison.
  std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  return t;
}
// Direction does not matter for a line, so the ends are ordered. The -1 fills the unused place and
// cannot be mistaken for a vertex, whose values start at 0.
element line(float a, float b) { return {std::min(a, b), std::max(a, b), -1}; }

void decompose(GLenum mode, const std::vector<float> &v, bool end, std::vector<element> *out) {
  const size_t n = v.size();
  switch (mode) {
  case GL_POINTS:
    for (float x : v)
      out->push_back({x, -1, -1});
    break;
  case GL_LINES:
    for (size_t i = 0; i + 1 < n; i += 2)
      out->push_back(line(v[i], v[i + 1]));
    break;
  case GL_LINE_STRIP:
  case GL_LINE_LOOP:
    for (size_t i = 0; i + 1 < n; i++)
      out->push_back(line(v[i], v[i + 1]));
    // The closing segment is added only for a record that ends its loop. A strip never gets one,
    // so a loop drawn as strips must contain that segment as real vertices.
    if (mode == GL_LINE_LOOP && end && n >= 2)
      out->push_back(line(v[n - 1], v[0]));
    break;
  case GL_TRIANGLES:
    for (size_t i = 0; i + 2 < n; i += 3)
      out->push_back(triangle(v[i], v[i + 1], v[i + 2]));
    break;
  case GL_TRIANGLE_STRIP:
    // Every second triangle of a strip has its first two vertices swapped to keep one winding:
    // vertices 0 to 3 give (0,1,2) and (2,1,3).
    for (size_t i = 0; i + 2 < n; i++)
      out->push_back(i & 1 ? triangle(v[i + 1], v[i], v[i + 2]) : triangle(v[i], v[i + 1], v[i + 2]));
    break;
  case GL_TRIANGLE_FAN:
  case GL_POLYGON:
    for (size_t i = 1; i + 1 < n; i++)
      out->push_back(triangle(v[0], v[i], v[i + 1]));
    break;
  case GL_QUADS:
    // A quad is cut along the diagonal from its first to its third vertex, giving (0,1,2) and
    // (0,2,3), so its winding is compared as well.
    for (size_t i = 0; i + 3 < n; i += 4) {
      out->push_back(triangle(v[i], v[i + 1], v[i + 2]));
      out->push_back(triangle(v[i], v[i + 2], v[i + 3]));
    }
    break;
  case GL_QUAD_STRIP:
    // The outline of a strip's quad runs 0, 1, 3, 2, hence the triangles (0,1,3) and (0,3,2).
    for (size_t i = 0; i + 3 < n; i += 2) {
      out->push_back(triangle(v[i], v[i + 1], v[i + 3]));
      out->push_back(triangle(v[i], v[i + 3], v[i + 2]));
    }
    break;
  }
}

// What one call of the draw function received. pos_ptr tells a piece cut in place, which keeps the
// caller's position pointer, from a copied one.
struct piece {
  std::vector<vbo_prim> prims;
  bool indexed;
  uint32_t index_count;
  GLboolean bounds_valid;
  GLuint min, max;
  const GLubyte *pos_ptr;
};

// Global because the draw function takes no user pointer. It must be reset before each split, or
// the pieces and geometry of the previous one are added to the next.
struct recorder {
  vbo_split_limits limits{};
  std::vector<piece> pieces;
  std::vector<element> geometry;
  const GLubyte *original_ptr = nullptr;
} rec;

void record(gl_context *, const gl_client_array_state *const *arrays, const vbo_prim *prims, GLuint n,
            const vbo_index_buffer *ib, GLboolean valid, GLuint min, GLuint max) {
  rec.pieces.push_back(
      {std::vector<vbo_prim>(prims, prims + n), ib != nullptr, ib ? ib->count : 0, valid, min, max, arrays[0]->Ptr});
  // Every piece respects the limits.
  if (ib) {
    // The limit applies to the index buffer handed over with the piece, not to the single
    // primitives in it.
    EXPECT_LE(ib->count, rec.limits.max_indices);
  }
  // Without valid bounds min and max say nothing, so the vertex limit cannot be judged from them.
  if (valid) {
    // Equivalent to max - min + 1 <= max_vertices: with a limit of 100 the range 0 to 99 passes,
    // since 99 < 100.
    EXPECT_LT(max - min, rec.limits.max_vertices);
    // A position's second float is minus its vertex number, so a read that lands on it instead of
    // the first gives a negative value for vertices above 0.
    for (GLuint i = 0; i < n; i++)
      for (float value : vertex_values(arrays, prims[i], ib))
        EXPECT_TRUE(value >= 0) << "vertex outside the arrays";
  }
  if (arrays[0]->Ptr != rec.original_ptr) {  // the copy splitter's compact buffer
    // A copied vertex takes 8 bytes, the two position floats. A limit of 37 * 8 therefore allows
    // max to be at most 36.
    EXPECT_LE(uint64_t{max + 1} * 8, rec.limits.max_buffer_bytes);
  }
  for (GLuint i = 0; i < n; i++)
    decompose(prims[i].mode, vertex_values(arrays, prims[i], ib), prims[i].end, &rec.geometry);
}

class Split : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // rec outlives the test that filled it, so each test starts from an empty one.
    rec = recorder{};
    positions.resize(2 * kVertices);
    for (uint32_t i = 0; i < kVertices; i++) {
      // The first float is the vertex number, exact in this range, and the second its negative.
      positions[2 * i] = float(i);
      positions[2 * i + 1] = -float(i);
    }
    // All inputs start as unchanging values: a stride of 0 makes each vertex read the same four
    // floats of current.
    for (auto &a : records) {
      a = gl_client_array_state{};
      a.Size = 4;
      a.Type = GL_FLOAT;
      a.ElemSize = 16;
      a.Ptr = reinterpret_cast<const GLubyte *>(current);
      a.Buffer = ctx->Shared->NullBufferObj;
    }
    records[0].Size = 2;
    // Input 0 alone becomes a real array, of two floats and 8 bytes per vertex, in client memory.
    records[0].ElemSize = 8;
    records[0].Stride = records[0].user_stride = 8;
    records[0].Ptr = reinterpret_cast<const GLubyte *>(positions.data());
    records[0].enabled = 1;
    for (unsigned i = 0; i < VBO_DRAW_INPUTS; i++)
      inputs[i] = &records[i];
  }

  // Describes a whole primitive, with begin and end both set. The record function closes a line
  // loop according to end, so the splitter has to clear it on pieces that do not finish the
  // primitive.
  static vbo_prim prim(GLenum mode, uint32_t start, uint32_t count, int32_t base = 0, bool indexed = false) {
    vbo_prim p{};
    p.mode = mode;
    p.begin = p.end = 1;
    p.start = start;
    p.count = count;
    p.base_vertex = base;
    p.indexed = indexed;
    p.instance_count = 1;
    return p;
  }

  // Computes the expected geometry from the uncut primitives with the same decoding that record
  // uses, sorted because the splitter may draw in another order.
  std::vector<element> original(const std::vector<vbo_prim> &prims, const vbo_index_buffer *ib) {
    std::vector<element> out;
    for (const vbo_prim &p : prims)
      decompose(p.mode, vertex_values(inputs, p, ib), p.end, &out);
    std::sort(out.begin(), out.end());
    return out;
  }

  void split(const std::vector<vbo_prim> &prims, const vbo_index_buffer *ib, GLuint min, GLuint max,
             vbo_split_limits limits) {
    // The limits and the original pointer must be in place before the call, since record checks
    // each piece against them as it arrives.
    rec.limits = limits;
    rec.original_ptr = records[0].Ptr;
    vbo_split_prims(ctx, inputs, prims.data(), GLuint(prims.size()), ib, min, max, record, &limits);
    // Sorted to match what original returns; equal lists mean that no element is lost, doubled or
    // turned around.
    std::sort(rec.geometry.begin(), rec.geometry.end());
  }

  static constexpr uint32_t kVertices = 20000;
  std::vector<float> positions;
  const float current[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gl_client_array_state records[VBO_DRAW_INPUTS];
  const gl_client_array_state *inputs[VBO_DRAW_INPUTS];
};

TEST_F(Split, TrianglesAreCutInPlaceIntoPiecesOfTheLimit) {
  // 10000 vertices hold 3333 triangles, or 9999 vertices. The limit 4071 is 3 * 1357, so the
  // pieces are 4071, 4071 and 1857, and the odd last vertex is dropped.
  const std::vector<vbo_prim> prims = {prim(GL_TRIANGLES, 0, 10000)};
  split(prims, nullptr, 0, 9999, {4071, ~0u, ~0u});
  ASSERT_EQ(rec.pieces.size(), 3u);
  const uint32_t starts[3] = {0, 4071, 8142}, counts[3] = {4071, 4071, 1857};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(rec.pieces[i].prims.size(), 1u);
    EXPECT_EQ(rec.pieces[i].prims[0].start, starts[i]);
    EXPECT_EQ(rec.pieces[i].prims[0].count, counts[i]);
    // The pieces still describe one primitive, so begin stays on the first and end on the last.
    EXPECT_EQ(rec.pieces[i].prims[0].begin, i == 0);
    EXPECT_EQ(rec.pieces[i].prims[0].end, i == 2);
    EXPECT_EQ(rec.pieces[i].pos_ptr, records[0].Ptr);  // no vertex copied
  }
  EXPECT_EQ(rec.geometry, original(prims, nullptr));
}

TEST_F(Split, EveryModeKeepsItsGeometry) {
  const struct {
    GLenum mode;
    uint32_t count;
  } rows[] = {
      {GL_POINTS, 1001},     {GL_LINES, 1001},         {GL_LINE_STRIP, 1000},   {GL_LINE_LOOP, 999},
      {GL_TRIANGLES, 1000},  {GL_TRIANGLE_STRIP, 999}, {GL_TRIANGLE_FAN, 1000}, {GL_QUADS, 1003},
      {GL_QUAD_STRIP, 1001}, {GL_POLYGON, 777},
  };
  // The fields are vertices, indices and buffer bytes, with ~0u as no limit in practice. 61 is no
  // multiple of 2, 3 or 4, and 37 * 8 bytes allow fewer vertices than the 200 beside it.
  const vbo_split_limits limit_sets[] = {{100, ~0u, ~0u}, {61, ~0u, ~0u}, {50, ~0u, 50 * 8}, {200, ~0u, 37 * 8}};
  for (const auto &row : rows) {
    for (const auto &limits : limit_sets) {
      // SetUp ran once for the whole test, so the recorder is emptied for each combination here.
      rec = recorder{};
      // The counts of the table often leave incomplete groups. The second, short primitive checks
      // that splitting the first does not disturb what follows it.
      const std::vector<vbo_prim> prims = {prim(row.mode, 5, row.count), prim(row.mode, 1500, 10)};
      split(prims, nullptr, 5, 1509, limits);
      EXPECT_EQ(rec.geometry, original(prims, nullptr)) << row.mode << " limit " << limits.max_vertices;
      EXPECT_GT(rec.pieces.size(), 1u);
    }
  }
}

TEST_F(Split, StripPiecesOverlapByTwoVertices) {
  const std::vector<vbo_prim> prims = {prim(GL_TRIANGLE_STRIP, 0, 300)};
  split(prims, nullptr, 0, 299, {100, ~0u, ~0u});
  ASSERT_GE(rec.pieces.size(), 2u);
  for (size_t i = 1; i < rec.pieces.size(); i++) {
    const vbo_prim &a = rec.pieces[i - 1].prims[0], &b = rec.pieces[i].prims[0];
    // A strip's next triangle needs the last two vertices again: if a piece covers 0 to 99, the
    // following one starts at 98, which is triangle 98 and therefore even.
    EXPECT_EQ(b.start, a.start + a.count - 2);
    EXPECT_EQ(b.start % 2, 0u) << "a piece starting on an odd triangle flips its winding";
  }
  EXPECT_EQ(rec.geometry, original(prims, nullptr));
}

TEST_F(Split, AFanOverTheLimitIsCopiedAndRepeatsItsCentre) {
  const std::vector<vbo_prim> prims = {prim(GL_TRIANGLE_FAN, 10, 500)};
  // A later part of the fan needs vertex 10 next to vertices far from it, which no contiguous
  // range within 64 vertices can offer; hence the copy.
  split(prims, nullptr, 10, 509, {64, ~0u, ~0u});
  ASSERT_GT(rec.pieces.size(), 1u);
  for (const piece &p : rec.pieces) {
    EXPECT_TRUE(p.indexed);
    EXPECT_NE(p.pos_ptr, records[0].Ptr);  // copied into a compact buffer
    // The compact buffer is numbered from 0, whatever vertex range the original used.
    EXPECT_EQ(p.min, 0u);
  }
  EXPECT_EQ(rec.geometry, original(prims, nullptr));
}

TEST_F(Split, ALineLoopIsDrawnAsStripsClosedByItsFirstVertex) {
  const std::vector<vbo_prim> prims = {prim(GL_LINE_LOOP, 0, 200)};
  split(prims, nullptr, 0, 199, {40, ~0u, ~0u});
  // A piece of mode GL_LINE_LOOP would be closed onto its own first vertex, which adds an edge the
  // loop does not have.
  for (const piece &p : rec.pieces)
    for (const vbo_prim &q : p.prims)
      EXPECT_EQ(q.mode, unsigned{GL_LINE_STRIP});
  EXPECT_EQ(rec.geometry, original(prims, nullptr));
  // The last edge, from vertex 199 back to 0, joins the two ends of the range and is the one
  // easily lost in cutting.
  EXPECT_TRUE(std::count(rec.geometry.begin(), rec.geometry.end(), line(0, 199)));
}

TEST_F(Split, ShortPrimitivesAreDropped) {
  // Two vertices make no triangle and three no quad, so the points are the one primitive left to
  // draw. The range 0 to 204 exceeds the limit of 50 and forces the splitter to work.
  const std::vector<vbo_prim> prims = {prim(GL_TRIANGLES, 0, 2), prim(GL_QUADS, 100, 3), prim(GL_POINTS, 200, 5)};
  split(prims, nullptr, 0, 204, {50, ~0u, ~0u});
  EXPECT_EQ(rec.geometry, original(prims, nullptr));
  size_t drawn = 0;
  for (const piece &p : rec.pieces)
    drawn += p.prims.size();
  EXPECT_EQ(drawn, 1u);
}

TEST_F(Split, IndexedDrawsOverTheVertexRangeAreCopied) {
  std::vector<GLuint> indices;
  for (uint32_t i = 0; i < 3000; i++)
    indices.push_back((i * 7919u) % 9000u);
  for (GLenum type : {GL_UNSIGNED_INT, GL_UNSIGNED_SHORT}) {
    std::vector<GLushort> shorts(indices.begin(), indices.end());
    const vbo_index_buffer ib = {3000, type, ctx->Shared->NullBufferObj,
                                 type == GL_UNSIGNED_INT ? static_cast<const void *>(indices.data()) : shorts.data()};
    const std::vector<vbo_prim> prims = {prim(GL_TRIANGLES, 0, 1500, 0, true),
                                         prim(GL_TRIANGLE_STRIP, 1500, 700, 0, true),
                                         prim(GL_LINE_LOOP, 2200, 800, 5, true)};
    // The three sets make the vertex count, the index count and the buffer size the tightest limit
    // in turn; 64 * 8 bytes hold 64 vertices.
    for (const vbo_split_limits &limits :
         {vbo_split_limits{500, ~0u, ~0u}, vbo_split_limits{500, 120, ~0u}, vbo_split_limits{1000, ~0u, 64 * 8}}) {
      rec = recorder{};
      // The highest index is 8999 and the loop adds a base of 5, which gives the upper bound 9004.
      split(prims, &ib, 0, 9004, limits);
      EXPECT_EQ(rec.geometry, original(prims, &ib)) << type << " " << limits.max_indices;
      for (const piece &p : rec.pieces)
        for (const vbo_prim &q : p.prims)
          EXPECT_EQ(q.base_vertex, 0);
    }
  }
}

TEST_F(Split, BaseVertexGroupsAreCopiedInOrder) {
  std::vector<GLuint> indices(90);
  std::iota(indices.begin(), indices.end(), 0u);
  const vbo_index_buffer ib = {90, GL_UNSIGNED_INT, ctx->Shared->NullBufferObj, indices.data()};
  // The first two primitives share base 0 and the third uses 5000, so its indices 60 to 89 mean
  // vertices 5060 to 5089.
  const std::vector<vbo_prim> prims = {prim(GL_TRIANGLES, 0, 30, 0, true), prim(GL_TRIANGLES, 30, 30, 0, true),
                                       prim(GL_TRIANGLES, 60, 30, 5000, true)};
  split(prims, &ib, 0, 5089, {100, ~0u, ~0u});
  ASSERT_EQ(rec.pieces.size(), 2u);
  // Neighbours with the same base go out together, 60 vertices under the limit of 100; the change
  // of base starts the second piece.
  EXPECT_EQ(rec.pieces[0].prims.size(), 2u);
  EXPECT_EQ(rec.pieces[1].prims.size(), 1u);
  EXPECT_EQ(rec.geometry, original(prims, &ib));
}

TEST_F(Split, LongIndexListsAreCutInPlace) {
  std::vector<GLushort> indices(1000);
  for (uint32_t i = 0; i < 1000; i++)
    indices[i] = GLushort(999 - i);
  const vbo_index_buffer ib = {1000, GL_UNSIGNED_SHORT, ctx->Shared->NullBufferObj, indices.data()};
  const std::vector<vbo_prim> prims = {prim(GL_TRIANGLE_STRIP, 0, 600, 0, true),
                                       prim(GL_TRIANGLE_FAN, 600, 400, 0, true)};
  // The 1000 vertices are within the limit of 2000, so the limit of 150 indices alone forces the
  // cut.
  split(prims, &ib, 0, 999, {2000, 150, ~0u});
  EXPECT_EQ(rec.geometry, original(prims, &ib));
  bool in_place = false;
  for (const piece &p : rec.pieces) {
    // A piece cut in place uses part of the index list, whose own smallest and largest vertex are
    // not worked out, so its bounds must not be marked valid.
    EXPECT_FALSE(p.bounds_valid && p.pos_ptr == records[0].Ptr);
    in_place |= p.pos_ptr == records[0].Ptr;
  }
  // At least one piece must still read the original arrays; copying everything would also keep the
  // geometry and pass the comparison above.
  EXPECT_TRUE(in_place);
}

TEST_F(Split, RebasedDrawsStartAtVertexZero) {
  const std::vector<GLushort> indices = {100, 101, 102};
  const vbo_index_buffer ib = {3, GL_UNSIGNED_SHORT, ctx->Shared->NullBufferObj, indices.data()};
  const vbo_prim tri = prim(GL_TRIANGLES, 0, 3, 0, true);
  // Static because a lambda used as a plain function pointer cannot capture locals.
  static std::vector<GLushort> seen;
  static GLuint seen_min, seen_max;
  static const GLubyte *seen_ptr[2];
  static GLboolean seen_valid;
  seen.clear();
  vbo_rebase_prims(ctx, inputs, &tri, 1, &ib, 100, 102,
                   [](gl_context *c, const gl_client_array_state *const *arrays, const vbo_prim *, GLuint,
                      const vbo_index_buffer *rib, GLboolean valid, GLuint min, GLuint max) {
                     const GLushort *data = static_cast<const GLushort *>(rib->data);
                     seen.assign(data, data + rib->count);
                     // The rewritten indices are in client memory, which the shared null buffer
                     // object stands for, so data is an address and not an offset.
                     EXPECT_EQ(rib->buffer, c->Shared->NullBufferObj);
                     seen_min = min;
                     seen_max = max;
                     seen_valid = valid;
                     seen_ptr[0] = arrays[0]->Ptr;
                     seen_ptr[1] = arrays[1]->Ptr;
                   });
  EXPECT_EQ(seen, (std::vector<GLushort>{0, 1, 2}));
  EXPECT_EQ(seen_min, 0u);
  EXPECT_EQ(seen_max, 2u);
  EXPECT_TRUE(seen_valid);
  // Subtracting 100 from the indices is balanced by moving the array 100 vertices of 8 bytes
  // forward, so index 0 still reads vertex 100.
  EXPECT_EQ(seen_ptr[0], records[0].Ptr + 100 * 8);
  // With a stride of 0 there is no vertex to skip to; moving this pointer would read past the
  // single value.
  EXPECT_EQ(seen_ptr[1], records[1].Ptr);  // a current value keeps its pointer
}

}  // namespace

namespace {

TEST_F(Split, RebasedArrayDrawsShiftTheirStarts) {
  const vbo_prim tri = prim(GL_TRIANGLES, 30, 3);
  static std::vector<vbo_prim> seen;
  static const GLubyte *seen_ptr;
  static GLuint seen_max;
  seen.clear();
  // Without an index buffer there is nothing to rewrite, so the start goes from 30 to 0 and the
  // array pointer moves by 30 * 8 bytes instead.
  vbo_rebase_prims(ctx, inputs, &tri, 1, nullptr, 30, 32,
                   [](gl_context *, const gl_client_array_state *const *arrays, const vbo_prim *prims, GLuint n,
                      const vbo_index_buffer *ib, GLboolean, GLuint min, GLuint max) {
                     EXPECT_EQ(ib, nullptr);
                     EXPECT_EQ(min, 0u);
                     seen.assign(prims, prims + n);
                     seen_ptr = arrays[0]->Ptr;
                     seen_max = max;
                   });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].start, 0u);
  EXPECT_EQ(seen[0].count, 3u);
  // The bounds are shifted with the vertices: 32 - 30 = 2.
  EXPECT_EQ(seen_max, 2u);
  EXPECT_EQ(seen_ptr, records[0].Ptr + 30 * 8);
}

}  // namespace

// Draws through the software pipeline's draw entry with client arrays, and
// render hooks that record every primitive handed on with the clip-space
// positions of its vertices.
#ifndef VORN_TESTS_TNL_DRAW_FIXTURE_H
#define VORN_TESTS_TNL_DRAW_FIXTURE_H

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "main/bufferobj.h"
#include "main/matrix.h"
#include "tnl/t_stages.h"
#include "tnl_fixture.h"

using Vec4 = std::array<float, 4>;

// One primitive that reached a hook: its kind ("point", "line",
// "triangle", "quad"), vertex numbers, positions and edge flags.
struct RecordedPrim {
  std::string kind;
  std::vector<uint32_t> verts;
  // Runs parallel to verts, but stays empty when the vertex buffer has no clip coordinates at the
  // time of the call.
  std::vector<Vec4> pos;
  std::vector<uint8_t> edges;
};

// A test sets up arrays, calls draw or draw_positions, then reads the vectors that the hooks
// filled. Nothing clears those vectors between draws, so a test that draws repeatedly sees the
// results add up unless it empties them itself.
class DrawTest : public TnlTest {
 protected:
  void SetUp() override {
    TnlTest::SetUp();
    // The hooks receive only a gl_context and capture nothing, so they find the running test
    // through this pointer. It has to be set before a draw can reach them.
    self() = this;
    tnl_render_hooks &h = tnl->render;
    h.render_start = [](gl_context *) { self()->starts++; };
    h.render_finish = [](gl_context *) {
      DrawTest *t = self();
      t->finishes++;
      const tnl_vertex_buffer &vb = t->tnl->VB;
      // Copied here because the flags belong to the vertex buffer. A finish without edge flags
      // leaves final_edges as an earlier one set it.
      if (vb.EdgeFlags)
        t->final_edges.assign(vb.EdgeFlags, vb.EdgeFlags + vb.VertexCount);
    };
    h.prim_changed = [](gl_context *, GLenum mode) { self()->modes.push_back(mode); };
    // Only the request is recorded; no attribute of the new vertex is computed here.
    h.interpolate = [](gl_context *, float t, uint32_t dst, uint32_t out, uint32_t in, bool boundary) {
      self()->interps.push_back({t, dst, out, in, boundary});
    };
    h.copy_provoking = [](gl_context *, uint32_t dst, uint32_t src) { self()->provoking_copies.push_back({dst, src}); };
    h.clipped_polygon = _tnl_draw_clipped_polygon;
    h.clipped_line = _tnl_draw_clipped_line;
    h.points = [](gl_context *, uint32_t first, uint32_t last) {
      // The range first to last counts list positions when there is an element list: with elements
      // {0, 2, 1} the points recorded are vertices 0, 2 and 1.
      const uint32_t *elts = self()->tnl->VB.ElementList;
      for (uint32_t i = first; i < last; i++)
        self()->record("point", {elts ? elts[i] : i});
    };
    h.line = [](gl_context *, uint32_t a, uint32_t b) { self()->record("line", {a, b}); };
    h.triangle = [](gl_context *, uint32_t a, uint32_t b, uint32_t c) { self()->record("triangle", {a, b, c}); };
    h.quad = [](gl_context *, uint32_t a, uint32_t b, uint32_t c, uint32_t d) { self()->record("quad", {a, b, c, d}); };
    h.restart_line_stipple = [](gl_context *) { self()->restarts.push_back(self()->prims.size()); };
    h.build_vertices = [](gl_context *, uint32_t start, uint32_t end, uint32_t) {
      self()->built.push_back({start, end});
    };
    h.repeat_pass = nullptr;
    // Until a test calls set_array, each slot is a four-float array over its own row of
    // current_values, read as (0, 0, 0, 1). The edge flag slot gets 1 in x just below.
    for (unsigned i = 0; i < TNL_INPUT_SLOTS; i++) {
      current[i] = gl_client_array_state{};
      current[i].Size = 4;
      current[i].Type = GL_FLOAT;
      current[i].Format = GL_RGBA;
      current[i].Ptr = reinterpret_cast<const GLubyte *>(current_values[i]);
      current[i].Buffer = ctx->Shared->NullBufferObj;
      current_values[i][3] = 1.0f;
      // arrays points into current, so a later set_array takes effect without touching this table.
      arrays[i] = &current[i];
    }
    current_values[TNL_ATTRIB_EDGEFLAG][0] = 1.0f;
    ctx->Polygon.FrontMode = ctx->Polygon.BackMode = GL_FILL;
    ctx->Light.ShadeModel = GL_SMOOTH;
    ctx->Light.ProvokingVertex = GL_LAST_VERTEX_CONVENTION;
  }
  void TearDown() override {
    // Cleared before the base teardown, so no recording hook may fire during it: each would go
    // through a null pointer.
    self() = nullptr;
    TnlTest::TearDown();
  }

  static DrawTest *&self() {
    static DrawTest *t = nullptr;
    return t;
  }

  void record(const char *kind, std::vector<uint32_t> verts) {
    RecordedPrim p{kind, verts, {}, {}};
    const vector4f_block *clip = tnl->VB.ClipCoordPtr;
    for (uint32_t v : verts) {
      if (clip) {
        // Positions are copied by value, since a vertex number means something only within the run
        // that produced it.
        const float *c = vec4_element(clip, v);
        p.pos.push_back({c[0], c[1], c[2], c[3]});
      }
      p.edges.push_back(tnl->VB.EdgeFlags ? tnl->VB.EdgeFlags[v] : 1);
    }
    prims.push_back(p);
  }

  // Slot i reads the given float array of size components.
  void set_array(unsigned slot, const void *data, GLint size, GLenum type = GL_FLOAT, GLsizei stride = 0,
                 bool normalized = false, GLenum format = GL_RGBA) {
    gl_client_array_state &a = current[slot];
    a.Size = size;
    a.Type = type;
    a.Format = format;
    // A stride of 0 means tightly packed, so three shorts get 6. The data is not copied and must
    // outlive the draw.
    a.Stride = stride ? stride : static_cast<GLsizei>(size * _vorn_index_type_size_for_test(type));
    a.Ptr = static_cast<const GLubyte *>(data);
    a.normalized = normalized;
    a.ElemSize = static_cast<GLuint>(size * _vorn_index_type_size_for_test(type));
  }
  static unsigned _vorn_index_type_size_for_test(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT: return 2;
    case GL_DOUBLE: return 8;
    default: return 4;
    }
  }

  static vbo_prim prim(GLenum mode, uint32_t start, uint32_t count, int32_t base_vertex = 0, bool indexed = false) {
    vbo_prim p{};
    p.mode = mode;
    p.begin = 1;
    p.end = 1;
    p.indexed = indexed;
    p.start = start;
    p.count = count;
    p.base_vertex = base_vertex;
    p.instance_count = 1;
    return p;
  }

  void draw(const std::vector<vbo_prim> &list, const vbo_index_buffer *ib = nullptr) {
    ctx->NewState = 0;
    // The GL_FALSE marks the 0, 0 index range as not given by the caller, so tests that check
    // bounds must call the entry directly.
    _tnl_draw_prims_with_bounds(ctx, arrays, list.data(), static_cast<GLuint>(list.size()), ib, GL_FALSE, 0, 0);
  }
  void draw_positions(const std::vector<Vec4> &positions, const std::vector<vbo_prim> &list) {
    // The slot keeps only a pointer, so the positions are copied into a member first; the caller
    // may then pass a temporary.
    positions_ = positions;
    set_array(TNL_ATTRIB_POS, positions_.data(), 4);
    draw(list);
  }

  // The matrix of a stack top, with its derived state and the product.
  void load_matrix(gl_matrix_stack_record *stack, const float m[16]) {
    _vorn_matrix_load_floats(stack->Top, m);
    // Both flags are passed whichever stack was loaded, because the combined matrix depends on the
    // two of them.
    _vorn_update_derived_matrices(ctx, _NEW_MODELVIEW | _NEW_PROJECTION);
  }

  struct Interp {
    float t;
    uint32_t dst, out, in;
    bool boundary;
  };
  std::vector<RecordedPrim> prims;
  std::vector<size_t> restarts;  // how many primitives came before each stipple restart
  std::vector<GLenum> modes;
  std::vector<Interp> interps;
  std::vector<std::array<uint32_t, 2>> provoking_copies;
  std::vector<std::array<uint32_t, 2>> built;
  int starts = 0, finishes = 0;
  std::vector<uint8_t> final_edges;  // the edge flags at render finish
  gl_client_array_state current[TNL_INPUT_SLOTS];
  const gl_client_array_state *arrays[TNL_INPUT_SLOTS];
  float current_values[TNL_INPUT_SLOTS][4] = {};
  std::vector<Vec4> positions_;
};

#endif

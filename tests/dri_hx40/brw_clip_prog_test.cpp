// The clip programs run on the executor: the vertices they write to the
// URB for lines and triangles crossing the view volume, unfilled polygons
// and points, against clipping computed here by the same rules.
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "dri/hx40/brw_clip.h"
#include "dri/hx40/brw_thread_prog.h"
#include "dri_hx40/thread_prog_util.h"

namespace thread_prog_test {
namespace {

using vec4 = std::array<float, 4>;

constexpr uint64_t bit(unsigned slot) { return uint64_t(1) << slot; }

// The fixed planes, inside where a·x + b·y + c·z + d·w >= 0.
constexpr float kPlanes[6][4] = {{0, 0, -1, 1}, {0, 0, 1, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, 1}};

float dot(const vec4 &p, const float *plane) {
  return p[0] * plane[0] + p[1] * plane[1] + p[2] * plane[2] + p[3] * plane[3];
}

// A vertex: its attributes by slot (position first).
struct vertex {
  std::vector<vec4> attrs;
  float edge = 1.0f;
};

vec4 lerp(const vec4 &a, const vec4 &b, float t) {
  vec4 r;
  for (unsigned e = 0; e < 4; e++)
    r[e] = a[e] + t * (b[e] - a[e]);
  return r;
}

vertex lerp_vertex(const vertex &a, const vertex &b, float t, bool force_edge) {
  vertex r;
  for (size_t k = 0; k < a.attrs.size(); k++)
    r.attrs.push_back(lerp(a.attrs[k], b.attrs[k], t));
  r.edge = force_edge ? 1.0f : a.edge;
  return r;
}

uint32_t outcodes(const std::vector<vertex> &verts) {
  uint32_t bits = 0;
  for (const vertex &v : verts)
    for (unsigned i = 0; i < 6; i++)
      if (dot(v.attrs[0], kPlanes[i]) < 0)
        bits |= 1u << i;
  return bits;
}

class ClipProg : public ThreadProgTest {
 protected:
  // Builds the program of the key; attributes are the position, the
  // front colour, one texture coordinate and, for unfilled polygons, the
  // edge flag; `more` changes the key before the build.
  void build(uint8_t prim, bool unfilled = false, uint8_t fill_cw = 0, uint8_t fill_ccw = 0,
             const std::function<void(brw_clip_prog_key &)> &more = {}) {
    c = std::make_unique<brw_clip_compile>();
    c->key.vs_outputs =
        bit(VERT_RESULT_HPOS) | bit(VERT_RESULT_COL0) | bit(VERT_RESULT_TEX0) | (unfilled ? bit(VERT_RESULT_EDGE) : 0);
    c->key.prim = prim;
    c->key.has_unfilled = unfilled;
    c->key.fill_cw = fill_cw;
    c->key.fill_ccw = fill_ccw;
    c->key.hw_clip_mode = uint8_t(unfilled     ? unsigned(CLIP_MODE_CLIP_NON_REJECTED)
                                  : gen() == 5 ? unsigned(CLIP_MODE_KERNEL_CLIP)
                                               : 0u);
    if (more)
      more(c->key);
    brw_clip_build_program(brw, c.get());
    attr_base = gen() == 5 ? 96 : 32;
  }
  unsigned attr_count() const { return c->attr_count; }
  // Puts the input vertices in the payload after g0 and runs.
  // The payload's dword 2 carries the topology and the outcodes, or what
  // the caller gives.
  void run_with(const std::vector<vertex> &in, uint32_t topology, int64_t g0_2_override = -1) {
    const uint32_t g0_2 = g0_2_override >= 0 ? uint32_t(g0_2_override) : topology | outcodes(in) << 26;
    m.set_grf<uint32_t>(0, 2, g0_2);
    for (size_t v = 0; v < in.size(); v++) {
      const unsigned base = 1 + unsigned(v) * c->vert_regs;
      const vec4 &pos = in[v].attrs[0];
      const vec4 ndc = {pos[0] / pos[3], pos[1] / pos[3], pos[2] / pos[3], 1 / pos[3]};
      for (unsigned e = 0; e < 4; e++)
        m.set_grf<float>(base, 4 + e, ndc[e]);
      for (unsigned k = 0; k < attr_count(); k++) {
        vec4 value = in[v].attrs.size() > k ? in[v].attrs[k] : vec4{in[v].edge, 0, 0, 0};
        const unsigned byte = attr_base + 16 * k;
        for (unsigned e = 0; e < 4; e++)
          m.set_grf<float>(base + byte / 32, byte % 32 / 4 + e, value[e]);
      }
    }
    run(&c->func);
  }
  // One written vertex: header dword 2 and its attributes.
  struct written {
    uint32_t header;
    vertex v;
    vec4 ndc;
  };
  std::vector<written> output() const {
    std::vector<written> out;
    for (const eu_exec::urb_message *msg : writes()) {
      if (msg->data.empty())
        continue;  // the thread's end
      written w;
      w.header = msg->header[2];
      const auto &slots = msg->vertices[0];
      w.ndc = slots[1];
      const unsigned first = attr_base / 16;
      for (unsigned k = 0; k < 3; k++)
        w.v.attrs.push_back(slots[first + k]);
      if (attr_count() == 4)
        w.v.edge = slots[first + 3][0];
      out.push_back(w);
    }
    return out;
  }

  std::unique_ptr<brw_clip_compile> c;
  unsigned attr_base = 32;
};
INSTANTIATE_TEST_SUITE_P(Chips, ClipProg, ::testing::ValuesIn(kThreadChips), thread_chip_name);

void expect_vertex(const vertex &got, const vertex &want, const vec4 &ndc) {
  for (size_t k = 0; k < want.attrs.size(); k++)
    for (unsigned e = 0; e < 4; e++)
      EXPECT_NEAR(got.attrs[k][e], want.attrs[k][e], 1e-4f) << "attribute " << k << " ."
                                                            << "xyzw"[e];
  const vec4 &p = want.attrs[0];
  const vec4 projected = {p[0] / p[3], p[1] / p[3], p[2] / p[3], 1 / p[3]};
  for (unsigned e = 0; e < 4; e++)
    EXPECT_NEAR(ndc[e], projected[e], 1e-4f) << "ndc ."
                                             << "xyzw"[e];
}

vertex make_vertex(vec4 pos, float seed) {
  return {{pos, {seed, seed * 0.5f, 1 - seed, 1}, {seed * 2, -seed, 0.25f, 1}}};
}

// The line program's rule: each end is cut by the largest fraction any
// plane it lies outside of asks for.
TEST_P(ClipProg, LinesAgainstTheViewVolume) {
  struct line_case {
    const char *name;
    vec4 a, b;
  };
  const line_case cases[] = {
      {"inside", {-0.5f, 0.2f, 0.1f, 1}, {0.5f, -0.3f, 0.4f, 1}},
      {"crosses_right", {0, 0, 0, 1}, {3, 1, 0, 1}},
      {"crosses_left_and_top", {-2, 0.5f, 0, 1}, {0.5f, 3, 0.5f, 2}},
      {"both_right", {2, 0, 0, 1}, {3, 0.5f, 0, 1}},
      {"both_above", {-2, 2, 0, 1}, {2, 2.5f, 0, 1}},
      {"far_end_beyond_far_plane", {0, 0, 0.5f, 1}, {0, 0, 3, 1}},
  };
  for (const line_case &t : cases) {
    SCOPED_TRACE(t.name);
    reset();
    build(GL_LINES);
    const std::vector<vertex> in = {make_vertex(t.a, 0.2f), make_vertex(t.b, 0.9f)};
    run_with(in, 3);

    float cut_a = 0, cut_b = 0;
    for (unsigned i = 0; i < 6; i++) {
      if (!(outcodes(in) >> i & 1))
        continue;
      const float da = dot(t.a, kPlanes[i]), db = dot(t.b, kPlanes[i]);
      if (db < 0)
        cut_b = std::max(cut_b, db / (db - da));
      else if (da < 0)
        cut_a = std::max(cut_a, da / (da - db));
    }
    const auto out = output();
    if (cut_a + cut_b >= 1.0f) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].header, 14u);
    EXPECT_EQ(out[1].header, 13u);
    expect_vertex(out[0].v, lerp_vertex(in[0], in[1], cut_a, false), out[0].ndc);
    expect_vertex(out[1].v, lerp_vertex(in[1], in[0], cut_b, false), out[1].ndc);
    EXPECT_EQ(ff_syncs(), GetParam().urb_sync ? 1u : 0u);
  }
}

// Sutherland-Hodgman as the program runs it: the previous vertex starts as
// the last, the output list starts with it, and every plane i (of count)
// that `planes` names is taken in order, a vertex's distance from it being
// distance(vertex, i).
template <typename Distance>
std::vector<vertex> clip_polygon_by(std::vector<vertex> list, uint32_t planes, unsigned count, Distance distance) {
  for (unsigned i = 0; i < count && list.size() >= 3; i++) {
    if (!(planes >> i & 1))
      continue;
    std::vector<vertex> out;
    vertex prev = list.back();
    for (const vertex &cur : list) {
      const float dp = distance(prev, i), dc = distance(cur, i);
      if (dp < 0) {
        if (dc >= 0)
          out.push_back(lerp_vertex(prev, cur, dp / (dp - dc), false));
      } else {
        out.push_back(prev);
        if (dc < 0)
          out.push_back(lerp_vertex(cur, prev, dc / (dc - dp), true));
      }
      prev = cur;
    }
    list = out;
  }
  return list;
}

// The same over the fixed planes the outcodes name, by the position.
std::vector<vertex> clip_polygon(std::vector<vertex> list, uint32_t planes) {
  return clip_polygon_by(std::move(list), planes, 6,
                         [](const vertex &v, unsigned i) { return dot(v.attrs[0], kPlanes[i]); });
}

TEST_P(ClipProg, TrianglesBecomeFans) {
  struct tri_case {
    const char *name;
    vec4 p[3];
    uint32_t topology;
  };
  const tri_case cases[] = {
      {"inside", {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0.5f, 1}}, 4},
      {"one_vertex_right", {{-0.5f, -0.5f, 0, 1}, {2, 0, 0, 1}, {-0.5f, 0.5f, 0, 1}}, 4},
      {"two_vertices_below", {{-0.5f, -3, 0, 1}, {0.5f, -3, 0.2f, 1}, {0, 0.5f, 0, 1}}, 4},
      {"two_planes", {{-0.5f, -0.5f, 0, 1}, {2, 0, 0, 1}, {-0.5f, 0.5f, 2, 1}}, 4},
      {"reversed_strip", {{-0.5f, -0.5f, 0, 1}, {2, 0, 0, 1}, {-0.5f, 0.5f, 0, 1}}, 13},
      // Going out where the outline came in earlier: the vertex after the
      // one that goes out lies outside too.
      {"in_out_out", {{-0.5f, -0.5f, 0, 1}, {2, -0.25f, 0, 1}, {2.5f, 0.5f, 0, 1}}, 4},
      {"all_beyond_near", {{0, 0, -2, 1}, {0.5f, 0, -3, 1}, {0, 0.5f, -2, 1}}, 4},
  };
  for (const tri_case &t : cases) {
    SCOPED_TRACE(t.name);
    reset();
    build(GL_TRIANGLES);
    std::vector<vertex> in;
    for (unsigned v = 0; v < 3; v++)
      in.push_back(make_vertex(t.p[v], 0.1f + 0.3f * float(v)));
    run_with(in, t.topology);

    std::vector<vertex> list = {in[0], in[1], in[2]};
    if (t.topology == 13)
      std::swap(list[0], list[1]);
    const std::vector<vertex> want = clip_polygon(list, outcodes(in));
    const auto out = output();
    if (want.size() < 3) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < out.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out[i].header, i == 0 ? 26u : i + 1 == out.size() ? 25u : 24u);
      expect_vertex(out[i].v, want[i], out[i].ndc);
    }
  }
}

TEST_P(ClipProg, PointsWriteNothing) {
  build(GL_POINTS);
  run_with({make_vertex({0, 0, 0, 1}, 0.5f)}, 1);
  EXPECT_TRUE(output().empty());
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_TRUE(writes()[0]->eot);
}

// An unfilled triangle drawn as lines: the edges whose first vertex has its
// flag set, each a two-vertex line strip.
TEST_P(ClipProg, UnfilledLinesFollowEdgeFlags) {
  build(GL_TRIANGLES, true, CLIP_FILL_LINE, CLIP_FILL_LINE);
  std::vector<vertex> in;
  const vec4 pos[3] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}};
  const float flags[3] = {1, 0, 1};
  for (unsigned v = 0; v < 3; v++) {
    in.push_back(make_vertex(pos[v], 0.2f * float(v + 1)));
    in[v].edge = flags[v];
  }
  run_with(in, 4);
  const auto out = output();
  // Edges 0-1 and 2-0; 1-2 has its flag clear.
  ASSERT_EQ(out.size(), 4u);
  const unsigned ends[4] = {0, 1, 2, 0};
  for (unsigned i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].header, i % 2 ? 13u : 14u);
    expect_vertex(out[i].v, in[ends[i]], out[i].ndc);
  }
}

TEST_P(ClipProg, UnfilledPointsAndCulling) {
  struct unfilled_case {
    const char *name;
    uint8_t fill_cw, fill_ccw;
    bool ccw;  // the triangle's winding
    unsigned want_points;
  };
  const unfilled_case cases[] = {
      {"points_ccw", CLIP_FILL_POINT, CLIP_FILL_POINT, true, 3},
      {"cull_ccw_face_ccw", CLIP_FILL_POINT, CLIP_FILL_CULL, true, 0},
      {"cull_ccw_face_cw", CLIP_FILL_POINT, CLIP_FILL_CULL, false, 3},
      {"cull_cw_face_ccw", CLIP_FILL_CULL, CLIP_FILL_POINT, true, 3},
  };
  for (const unfilled_case &t : cases) {
    SCOPED_TRACE(t.name);
    reset();
    build(GL_TRIANGLES, true, t.fill_cw, t.fill_ccw);
    const vec4 ccw[3] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}};
    std::vector<vertex> in;
    for (unsigned v = 0; v < 3; v++)
      in.push_back(make_vertex(ccw[t.ccw ? v : 2 - v], 0.3f * float(v)));
    run_with(in, 4);
    const auto out = output();
    ASSERT_EQ(out.size(), t.want_points);
    for (unsigned i = 0; i < out.size(); i++) {
      EXPECT_EQ(out[i].header, 7u);
      expect_vertex(out[i].v, in[i], out[i].ndc);
    }
  }
}

// A user plane: its outcode arrives in g0.2 bit 14 and its equation after
// the six fixed planes in the constants from g1 on.
TEST_P(ClipProg, LinesAgainstAUserPlane) {
  c = std::make_unique<brw_clip_compile>();
  c->key.vs_outputs = bit(VERT_RESULT_HPOS) | bit(VERT_RESULT_COL0) | bit(VERT_RESULT_TEX0);
  c->key.prim = GL_LINES;
  c->key.user_plane_count = 1;
  brw_clip_build_program(brw, c.get());
  EXPECT_EQ(c->prog_data.const_regs, 4u);   // seven planes, two a register
  const float user[4] = {-1, 0, 0, 0.25f};  // x <= 0.25
  for (unsigned i = 0; i < 7; i++)
    for (unsigned e = 0; e < 4; e++)
      m.set_grf<float>(1 + i / 2, i % 2 * 4 + e, i < 6 ? kPlanes[i][e] : user[e]);
  const std::vector<vertex> in = {make_vertex({-0.5f, 0, 0, 1}, 0.2f), make_vertex({0.75f, 0.5f, 0, 1}, 0.8f)};
  const unsigned base = 1 + c->prog_data.const_regs;
  const unsigned attr = attr_base = gen() == 5 ? 96 : 32;
  for (unsigned v = 0; v < 2; v++)
    for (unsigned k = 0; k < 3; k++)
      for (unsigned e = 0; e < 4; e++)
        m.set_grf<float>(base + v * c->vert_regs + (attr + 16 * k) / 32, (attr + 16 * k) % 32 / 4 + e,
                         in[v].attrs[k][e]);
  m.set_grf<uint32_t>(0, 2, 3 | 1u << 14);
  run(&c->func);
  const auto out = output();
  ASSERT_EQ(out.size(), 2u);
  const float db = dot(in[1].attrs[0], user), da = dot(in[0].attrs[0], user);
  expect_vertex(out[0].v, in[0], out[0].ndc);
  expect_vertex(out[1].v, lerp_vertex(in[1], in[0], db / (db - da), false), out[1].ndc);
  EXPECT_NEAR(out[1].v.attrs[0][0], 0.25f, 1e-5f);
}

// With a clip vertex in the VUE (the last slot) the user planes, in eye
// space, cut by it and the fixed planes by the position; a new vertex
// carries the clip vertex interpolated like the other attributes, so that
// the next plane cuts by it too.
TEST_P(ClipProg, UserPlanesCutByTheClipVertex) {
  // Inside where the clip vertex's x >= 0.5, and where its y <= 1.
  const float user[2][4] = {{1, 0, 0, -0.5f}, {0, -1, 0, 1}};
  auto distance = [&](const vertex &v, unsigned plane) { return dot(v.attrs[3], user[plane]); };
  // Positions well inside the view volume; clip vertices apart from them.
  auto vert = [](vec4 pos, vec4 clip_vertex, float seed) {
    vertex v = make_vertex(pos, seed);
    v.attrs.push_back(clip_vertex);
    return v;
  };
  struct Case {
    const char *what;
    uint8_t prim;
    std::vector<vertex> in;
  };
  const Case cases[] = {
      {"line", GL_LINES, {vert({-0.5f, 0, 0, 1}, {0, 0, 0, 1}, 0.2f), vert({0.5f, 0.25f, 0, 1}, {2, 2, 0, 1}, 0.8f)}},
      {"triangle",
       GL_TRIANGLES,
       {vert({-0.5f, -0.5f, 0, 1}, {0, 0, 0, 1}, 0.1f), vert({0.5f, -0.5f, 0, 1}, {2, 0, 0, 1}, 0.4f),
        vert({0, 0.5f, 0, 1}, {2, 3, 0, 1}, 0.7f)}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    reset();
    c = std::make_unique<brw_clip_compile>();
    c->key.vs_outputs =
        bit(VERT_RESULT_HPOS) | bit(VERT_RESULT_COL0) | bit(VERT_RESULT_TEX0) | bit(VERT_RESULT_CLIP_VERTEX);
    c->key.prim = k.prim;
    c->key.user_plane_count = 2;
    c->key.hw_clip_mode = uint8_t(gen() == 5 ? unsigned(CLIP_MODE_KERNEL_CLIP) : 0u);
    brw_clip_build_program(brw, c.get());
    for (unsigned i = 0; i < 8; i++)
      for (unsigned e = 0; e < 4; e++)
        m.set_grf<float>(1 + i / 2, i % 2 * 4 + e, i < 6 ? kPlanes[i][e] : user[i - 6][e]);
    const unsigned base = 1 + c->prog_data.const_regs;
    attr_base = gen() == 5 ? 96 : 32;
    uint32_t outside = 0;
    for (size_t v = 0; v < k.in.size(); v++) {
      const vec4 &pos = k.in[v].attrs[0];
      for (unsigned e = 0; e < 4; e++)
        m.set_grf<float>(base + unsigned(v) * c->vert_regs, 4 + e, e == 3 ? 1 / pos[3] : pos[e] / pos[3]);
      for (unsigned a = 0; a < 4; a++)
        for (unsigned e = 0; e < 4; e++)
          m.set_grf<float>(base + unsigned(v) * c->vert_regs + (attr_base + 16 * a) / 32,
                           (attr_base + 16 * a) % 32 / 4 + e, k.in[v].attrs[a][e]);
      for (unsigned plane = 0; plane < 2; plane++)
        if (distance(k.in[v], plane) < 0)
          outside |= 1u << plane;
    }
    m.set_grf<uint32_t>(0, 2, (k.prim == GL_LINES ? 3u : 4u) | outside << 14);
    run(&c->func);

    // The user planes in order; a line's ends each cut towards the other.
    std::vector<vertex> want = k.in;
    if (k.prim == GL_LINES) {
      for (unsigned plane = 0; plane < 2; plane++) {
        const float d0 = distance(want[0], plane), d1 = distance(want[1], plane);
        if (outside >> plane & 1)
          want = {d0 < 0 ? lerp_vertex(want[0], want[1], d0 / (d0 - d1), false) : want[0],
                  d1 < 0 ? lerp_vertex(want[1], want[0], d1 / (d1 - d0), false) : want[1]};
      }
    } else {
      want = clip_polygon_by(want, outside, 2, distance);
    }
    std::vector<const eu_exec::urb_message *> got;
    for (const eu_exec::urb_message *msg : writes())
      if (!msg->data.empty())
        got.push_back(msg);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
      SCOPED_TRACE(i);
      const auto &slots = got[i]->vertices[0];
      vertex v;
      for (unsigned a = 0; a < 4; a++)
        v.attrs.push_back(slots[attr_base / 16 + a]);
      expect_vertex(v, want[i], slots[1]);
      EXPECT_GE(distance(v, 0), -1e-5f);
      EXPECT_GE(distance(v, 1), -1e-5f);
    }
  }
}

// Flat lines take the provoking vertex's colour at both ends.
TEST_P(ClipProg, FlatLinesCopyTheProvokingColour) {
  for (bool first : {true, false}) {
    SCOPED_TRACE(first);
    reset();
    c = std::make_unique<brw_clip_compile>();
    c->key.vs_outputs = bit(VERT_RESULT_HPOS) | bit(VERT_RESULT_COL0) | bit(VERT_RESULT_TEX0);
    c->key.prim = GL_LINES;
    c->key.flat = 1;
    c->key.first_provoking = first;
    brw_clip_build_program(brw, c.get());
    attr_base = gen() == 5 ? 96 : 32;
    std::vector<vertex> in = {make_vertex({-0.5f, 0, 0, 1}, 0.2f), make_vertex({0.5f, 0.5f, 0, 1}, 0.8f)};
    run_with(in, 3);
    const auto out = output();
    ASSERT_EQ(out.size(), 2u);
    const vec4 &colour = in[first ? 0 : 1].attrs[1];
    for (const written &w : out)
      for (unsigned e = 0; e < 4; e++)
        EXPECT_FLOAT_EQ(w.v.attrs[1][e], colour[e]);
  }
}

// Points of an unfilled face with polygon offset: z moves by the larger
// depth slope over a pixel times the factor, plus the units; a face seen
// edge-on moves by the units alone.
TEST_P(ClipProg, UnfilledPointsTakeThePolygonOffset) {
  struct offset_case {
    const char *name;
    vec4 pos[3];
    float bias;
  };
  // Slopes of the first: dz/dx 0.3, dz/dy -0.45 (device units); over
  // pixels of 1/8 and 1/2 device units, 0.0375 and 0.225.
  const offset_case cases[] = {
      {"sloped", {{-0.5f, -0.5f, 0.1f, 1}, {0.5f, -0.5f, 0.4f, 1}, {0, 0.5f, -0.2f, 1}}, 0.225f * 2.0f + 0.125f},
      {"edge_on", {{-0.5f, -0.5f, 0.1f, 1}, {0.5f, 0.5f, 0.4f, 1}, {0, 0, -0.2f, 1}}, 0.125f},
  };
  for (const offset_case &t : cases) {
    SCOPED_TRACE(t.name);
    reset();
    build(GL_TRIANGLES, true, CLIP_FILL_POINT, CLIP_FILL_POINT, [](brw_clip_prog_key &k) {
      k.bias_cw = k.bias_ccw = 1;
      k.bias_factor = 2.0f;
      k.bias_pixel_x = 0.125f;
      k.bias_pixel_y = 0.5f;
      k.bias_units = 0.125f;
    });
    std::vector<vertex> in;
    for (unsigned v = 0; v < 3; v++)
      in.push_back(make_vertex(t.pos[v], 0.1f * float(v)));
    run_with(in, 4);
    const auto out = output();
    ASSERT_EQ(out.size(), 3u);
    for (unsigned i = 0; i < 3; i++) {
      EXPECT_EQ(out[i].header, 7u);
      EXPECT_NEAR(out[i].ndc[2], t.pos[i][2] + t.bias, 1e-4f);
      EXPECT_NEAR(out[i].ndc[0], t.pos[i][0], 1e-6f);
    }
  }
}

// Back faces of an unfilled polygon take their back colours.
TEST_P(ClipProg, UnfilledBackFacesTakeBackColours) {
  for (bool ccw : {true, false}) {
    SCOPED_TRACE(ccw);
    reset();
    build(GL_TRIANGLES, true, CLIP_FILL_POINT, CLIP_FILL_POINT, [](brw_clip_prog_key &k) {
      k.vs_outputs = bit(VERT_RESULT_HPOS) | bit(VERT_RESULT_COL0) | bit(VERT_RESULT_BFC0) | bit(VERT_RESULT_EDGE);
      k.back_color_cw = 1;  // front faces are counter-clockwise
    });
    const vec4 tri[3] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}};
    std::vector<vertex> in;
    for (unsigned v = 0; v < 3; v++) {
      const float s = float(v);
      in.push_back({{tri[ccw ? v : 2 - v], {s, 0, 0, 1}, {0, s, 1, 1}}});
    }
    run_with(in, 4);
    const auto out = output();
    ASSERT_EQ(out.size(), 3u);
    for (unsigned i = 0; i < 3; i++)
      for (unsigned e = 0; e < 4; e++)
        EXPECT_EQ(out[i].v.attrs[1][e], in[i].attrs[ccw ? 1 : 2][e]);
  }
}

// On the 965 a payload flagging a negative 1/w has its fixed-plane
// outcodes recomputed from the positions; a triangle outside one plane
// entirely is discarded.
TEST_P(ClipProg, NegativeRhwOutcodesAreRecomputed) {
  if (!GetParam().rhw_workaround)
    GTEST_SKIP() << "only the 965 recomputes outcodes";
  struct rhw_case {
    const char *name;
    vec4 p[3];
  };
  const rhw_case cases[] = {
      {"one_vertex_right", {{-0.5f, -0.5f, 0, 1}, {2, 0, 0, 1}, {-0.5f, 0.5f, 0, 1}}},
      {"all_left", {{-2, -0.5f, 0, 1}, {-3, 0, 0, 1}, {-2, 0.5f, 0, 1}}},
  };
  for (const rhw_case &t : cases) {
    SCOPED_TRACE(t.name);
    reset();
    build(GL_TRIANGLES);
    std::vector<vertex> in;
    for (unsigned v = 0; v < 3; v++)
      in.push_back(make_vertex(t.p[v], 0.2f * float(v)));
    run_with(in, 4);
    const auto normal = output();
    // The same payload with the outcodes gone and the flag set.
    reset();
    build(GL_TRIANGLES);
    run_with(in, 4, 4 | 0x100000);
    const auto flagged = output();
    const std::vector<vertex> want = clip_polygon({in[0], in[1], in[2]}, outcodes(in));
    ASSERT_EQ(flagged.size(), want.size() >= 3 ? want.size() : 0u);
    ASSERT_EQ(flagged.size(), normal.size());
    for (size_t i = 0; i < flagged.size(); i++)
      expect_vertex(flagged[i].v, want[i], flagged[i].ndc);
  }
}

// The register layout: two planes a register after the fixed six, and
// vertices of whole registers whose unused half goes out as zeros.
TEST_P(ClipProg, LayoutOfPlanesAndVertices) {
  c = std::make_unique<brw_clip_compile>();
  c->key.vs_outputs = 0x1F;  // five attributes
  c->key.prim = GL_TRIANGLES;
  c->key.user_plane_count = 3;
  c->key.hw_clip_mode = CLIP_MODE_NORMAL;
  brw_clip_build_program(brw, c.get());
  EXPECT_EQ(c->prog_data.const_regs, 5u);
  EXPECT_EQ(c->vert_slot[0].nr, 6u);
  EXPECT_EQ(c->vert_regs, gen() == 5 ? 6u : 4u);
  EXPECT_EQ(c->prog_data.vert_regs_read, c->vert_regs);

  // An inside triangle with garbage in the unused half.
  const unsigned first_attr = gen() == 5 ? 96 : 32;
  for (unsigned v = 0; v < 3; v++) {
    const unsigned base = 6 + v * c->vert_regs;
    for (unsigned e = 0; e < 8; e++)
      m.set_grf<float>(base + c->vert_regs - 1, e, 99.0f);
    const float pos[3][4] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}};
    for (unsigned e = 0; e < 4; e++)
      m.set_grf<float>(base + first_attr / 32, e, pos[v][e]);
  }
  m.set_grf<uint32_t>(0, 2, 4);
  run(&c->func);
  const auto w = writes();
  ASSERT_EQ(w.size(), 3u);  // the last ends the thread
  for (unsigned i = 0; i < 3; i++) {
    const auto &slots = w[i]->vertices[0];
    ASSERT_EQ(slots.size(), 2 * c->vert_regs);
    EXPECT_EQ(slots.back(), (vec4{0, 0, 0, 0}));
    EXPECT_EQ(slots[slots.size() - 2][0], 99.0f);  // the fifth attribute as it came
  }
}

// A triangle A C D cut by the right plane across its edges A-C and C-D,
// drawn as points: the corners are D, A where its edge is drawn, the cut
// of C-D, and the cut of A-C unless that edge lies inside the polygon the
// hardware cut into triangles (as the second triangle of a quad, whose
// first edge in this triangle is the quad's hidden diagonal). As lines the
// outline along the plane is drawn either way.
TEST_P(ClipProg, UnfilledCornersOfAClippedTriangle) {
  struct corner_case {
    const char *name;
    uint32_t topology;  // with the polygon's edge bits
    float edge_a;
    std::vector<vec4> points;  // device coordinates, in output order
    unsigned lines;
  };
  const vec4 a = {-0.5f, -0.5f, 0, 1}, c_pos = {1.5f, 0.5f, 0, 1}, d = {-0.5f, 0.5f, 0, 1};
  const vec4 cut_ac = {1, 0.25f, 0, 1}, cut_cd = {1, 0.5f, 0, 1};
  const corner_case cases[] = {
      {"quad_diagonal", 14 | 0x200, 1, {d, cut_cd}, 3},
      {"hidden_edge", 4, 0, {d, cut_ac, cut_cd}, 3},
      {"shown_edge", 4, 1, {d, a, cut_ac, cut_cd}, 4},
  };
  for (const corner_case &t : cases) {
    for (const uint8_t fill : {uint8_t(CLIP_FILL_POINT), uint8_t(CLIP_FILL_LINE)}) {
      SCOPED_TRACE(std::string(t.name) + (fill == CLIP_FILL_POINT ? " points" : " lines"));
      reset();
      build(GL_TRIANGLES, true, fill, fill);
      std::vector<vertex> in = {make_vertex(a, 0.1f), make_vertex(c_pos, 0.2f), make_vertex(d, 0.3f)};
      in[0].edge = t.edge_a;
      run_with(in, 0, t.topology | outcodes(in) << 26);
      const auto out = output();
      if (fill == CLIP_FILL_LINE) {
        EXPECT_EQ(out.size(), 2 * t.lines);
        continue;
      }
      ASSERT_EQ(out.size(), t.points.size());
      for (size_t i = 0; i < out.size(); i++) {
        EXPECT_EQ(out[i].header, 7u);
        for (unsigned e = 0; e < 2; e++)
          EXPECT_NEAR(out[i].ndc[e], t.points[i][e], 1e-5f) << i << " ."
                                                            << "xy"[e];
      }
    }
  }
}

TEST_P(ClipProg, UnfilledPolygonClippedAwayWritesNothing) {
  build(GL_TRIANGLES, true, CLIP_FILL_LINE, CLIP_FILL_LINE);
  std::vector<vertex> in;
  const vec4 pos[3] = {{2, -0.5f, 0, 1}, {3, -0.5f, 0, 1}, {2.5f, 0.5f, 0, 1}};
  for (unsigned v = 0; v < 3; v++)
    in.push_back(make_vertex(pos[v], 0.1f));
  run_with(in, 4);
  EXPECT_TRUE(output().empty());
  ASSERT_FALSE(writes().empty());
  EXPECT_TRUE(writes().back()->eot);
}

}  // namespace
}  // namespace thread_prog_test

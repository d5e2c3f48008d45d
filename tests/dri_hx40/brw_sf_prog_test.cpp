// The SF set-up programs run on the executor: the plane-equation
// coefficients they write for each attribute pair, against coefficients
// computed here from the same payload.
#include <bit>
#include <cmath>
#include <memory>

#include "dri/hx40/brw_sf.h"
#include "dri/hx40/brw_thread_prog.h"
#include "dri_hx40/thread_prog_util.h"

namespace thread_prog_test {
namespace {

using vec4 = std::array<float, 4>;

// One key for the set-up program and the payload values that go with it. `outputs` is a mask of
// slots, and attribute k is its k-th set bit counted from 0. `area` divides the slopes, and its
// sign tells which way a triangle faces.
struct sf_case {
  const char *name;
  uint8_t prim;  // SF_*
  uint64_t outputs;
  bool flat = false, two_sided = false, front_ccw = false, noperspective = false;
  int32_t provoking = 0;
  float area = 8.0f;
  bool sprites = false, lower_left = false;
  uint8_t replace = 0;
  uint16_t topology = 0;  // any-primitive programs: the clipper's output topology
};

constexpr uint64_t bit(unsigned slot) { return uint64_t(1) << slot; }
constexpr uint64_t kPosCol = bit(VERT_RESULT_HPOS) | bit(VERT_RESULT_COL0);

// The two-sided cases depend on the sign of `area`: with front_ccw set, 6 selects the back colours
// and -6 keeps the front ones; with it clear, -5 selects the back.
const sf_case kCases[] = {
    {"tri_smooth", SF_TRIANGLES, kPosCol | bit(VERT_RESULT_TEX0)},
    // Eight attributes: four pairs, the fourth ends the thread.
    {"tri_eight", SF_TRIANGLES, 0xFF},
    {"tri_odd_attrs", SF_TRIANGLES,
     kPosCol | bit(VERT_RESULT_COL1) | bit((VERT_RESULT_TEX0 + 1)) | bit((VERT_RESULT_TEX0 + 2))},
    {"tri_flat_pv0", SF_TRIANGLES, kPosCol | bit(VERT_RESULT_COL1) | bit(VERT_RESULT_TEX0), true, false, false, false,
     0},
    {"tri_flat_pv1", SF_TRIANGLES, kPosCol | bit(VERT_RESULT_TEX0), true, false, false, false, 1},
    {"tri_flat_pv2", SF_TRIANGLES, kPosCol | bit(VERT_RESULT_COL1), true, false, false, false, 2},
    {"tri_noperspective", SF_TRIANGLES, kPosCol | bit((VERT_RESULT_TEX0 + 3)), false, false, false, true},
    {"tri_two_sided_back", SF_TRIANGLES, kPosCol | bit(VERT_RESULT_BFC0), false, true, true, false, 0, 6.0f},
    {"tri_two_sided_front", SF_TRIANGLES, kPosCol | bit(VERT_RESULT_BFC0), false, true, true, false, 0, -6.0f},
    {"tri_two_sided_cw", SF_TRIANGLES, kPosCol | bit(VERT_RESULT_COL1) | bit(VERT_RESULT_BFC1), false, true, false,
     false, 0, -5.0f},
    {"line_smooth", SF_LINES, kPosCol | bit(VERT_RESULT_TEX0)},
    {"line_flat_pv1", SF_LINES, kPosCol | bit(VERT_RESULT_COL1) | bit(VERT_RESULT_TEX0), true, false, false, false, 1},
    {"line_flat_pv0", SF_LINES, kPosCol | bit((VERT_RESULT_TEX0 + 5)), true, false, false, false, 0},
    {"point", SF_POINTS, kPosCol | bit(VERT_RESULT_TEX0) | bit(VERT_RESULT_FOGC)},
    {"sprite_upper_left", SF_POINTS, kPosCol | bit(VERT_RESULT_TEX0) | bit((VERT_RESULT_TEX0 + 1)), false, false, false,
     false, 0, 8.0f, true, false, 0x1},
    {"sprite_lower_left", SF_POINTS, kPosCol | bit(VERT_RESULT_TEX0) | bit((VERT_RESULT_TEX0 + 1)), false, false, false,
     false, 0, 8.0f, true, true, 0x3},
    // The point coordinate's slot, replaced whatever the units ask; set up
    // as an attribute off sprites.
    {"sprite_point_coord", SF_POINTS, kPosCol | bit(VERT_RESULT_TEX0) | bit(VERT_RESULT_POINT_COORD), false, false,
     false, false, 0, 8.0f, true, true, 0},
    {"point_coord_on_a_triangle", SF_TRIANGLES, kPosCol | bit(VERT_RESULT_CLIP_VERTEX) | bit(VERT_RESULT_POINT_COORD)},
    // Unfilled triangles: the clipper's topology picks the set-up.
    {"any_line_strip", SF_UNFILLED_TRIS, kPosCol | bit(VERT_RESULT_EDGE), false, false, false, false, 0, 8.0f, false,
     false, 0, 3},
    {"any_polygon", SF_UNFILLED_TRIS, kPosCol | bit(VERT_RESULT_TEX0) | bit(VERT_RESULT_EDGE), true, true, false, false,
     1, 8.0f, false, false, 0, 14},
    {"any_point", SF_UNFILLED_TRIS, kPosCol | bit(VERT_RESULT_EDGE), false, false, false, false, 0, 8.0f, false, false,
     0, 1},
};

// dx0 and dy0 lead from vertex 0 to vertex 1, dx2 and dy2 from vertex 0 to vertex 2. The area is
// passed on its own and is not the one these would give (2 * 3 + 1.5 * 0.75 = 7.125), so a case
// can flip its sign alone.
struct payload {
  float dx0 = 2.0f, dx2 = -1.5f, dy0 = 0.75f, dy2 = 3.0f;
  float depth[3] = {0.25f, 0.5f, 0.75f};
  float rw[3] = {0.5f, 0.25f, 2.0f};
  std::vector<std::vector<vec4>> attrs;  // [vertex][attribute]
};

// Differs by vertex, attribute and component so that a mix-up shows: vertex 1, attribute 2 gives
// {5, 0, 1.5, 1}.
vec4 attr_value(unsigned v, unsigned k) {
  return {float(v + 1) * 1.5f + float(k), float(k) - 2.0f * float(v), 0.5f * float(k + v), 3.0f - float(v * k)};
}

// What the set-up computes, by the rules of the program: z and 1/w into the
// position, colours flattened and two-sided, perspective divide, slopes.
struct coefficients {
  std::vector<vec4> x, y, c;
  std::vector<bool> has_slopes;
};

coefficients reference(const sf_case &t, const payload &in, unsigned verts, bool sprite_path) {
  const uint64_t out = t.outputs;
  std::vector<unsigned> slots;
  for (unsigned s = 0; s < BRW_VUE_SLOTS; s++)
    if (out >> s & 1)
      slots.push_back(s);
  // A copy, because the steps below overwrite attributes while the caller's payload stays as
  // loaded.
  auto attrs = in.attrs;
  for (unsigned v = 0; v < verts; v++) {
    // Attribute 0 is the position, as each case sets that slot.
    attrs[v][0][2] = in.depth[v];
    attrs[v][0][3] = in.rw[v];
  }
  auto index = [&](unsigned slot) {
    for (unsigned k = 0; k < slots.size(); k++)
      if (slots[k] == slot)
        return int(k);
    return -1;
  };
  const bool unfilled = t.prim == SF_UNFILLED_TRIS;
  // Back colours replace the front ones before flattening, so that a flat colour comes from the
  // side that was selected. Both steps are left out for unfilled triangles: any_polygon sets both
  // flags, yet its colour stays vertex 0's own and not that of provoking vertex 1.
  if (verts == 3 && t.two_sided && !unfilled && (t.front_ccw ? t.area > 0 : t.area < 0))
    for (unsigned i = 0; i < 2; i++)
      if (index(VERT_RESULT_COL0 + i) >= 0 && index(VERT_RESULT_BFC0 + i) >= 0)
        for (unsigned v = 0; v < verts; v++)
          attrs[v][index(VERT_RESULT_COL0 + i)] = attrs[v][index(VERT_RESULT_BFC0 + i)];
  if (verts > 1 && t.flat && !unfilled)
    for (unsigned slot : {VERT_RESULT_COL0, VERT_RESULT_COL1})
      if (index(slot) >= 0)
        for (unsigned v = 0; v < verts; v++)
          attrs[v][index(slot)] = attrs[t.provoking][index(slot)];

  coefficients r;
  for (unsigned k = 0; k < slots.size(); k++) {
    const unsigned s = slots[k];
    const bool colour = s == VERT_RESULT_COL0 || s == VERT_RESULT_COL1;
    // Besides the position and replaced coordinates, only colours can escape the multiply by 1/w;
    // flat colours also get no slopes, even for unfilled triangles.
    bool persp = s != VERT_RESULT_HPOS && !(colour && (t.flat || t.noperspective));
    const bool linear = !(colour && t.flat) && verts > 1;
    const bool replaced =
        sprite_path && (s == VERT_RESULT_POINT_COORD ||
                        (s >= VERT_RESULT_TEX0 && s <= VERT_RESULT_TEX7 && (t.replace >> (s - VERT_RESULT_TEX0) & 1)));
    if (replaced)
      persp = false;
    vec4 v[3];
    for (unsigned i = 0; i < verts; i++) {
      v[i] = attrs[i][k];
      if (persp)
        for (float &e : v[i])
          e *= in.rw[i];
    }
    vec4 cx{}, cy{}, cc = v[0];
    const float inv = 1.0f / t.area;
    for (unsigned e = 0; e < 4; e++) {
      // Solves the plane through the three vertices. For depth 0.25, 0.5, 0.75 and area 8: d1 =
      // 0.25, d2 = 0.5, the x slope is (0.75 - 0.375) / 8 = 0.046875 and the y slope (1 + 0.375) /
      // 8 = 0.171875.
      if (verts == 3 && linear) {
        const float d1 = v[1][e] - v[0][e], d2 = v[2][e] - v[0][e];
        cx[e] = (d1 * in.dy2 - d2 * in.dy0) * inv;
        cy[e] = (d2 * in.dx0 - d1 * in.dx2) * inv;
      } else if (verts == 2 && linear) {
        const float d1 = v[1][e] - v[0][e];
        // A line varies along its own direction, so one difference is split between x and y by dx0
        // and dy0.
        cx[e] = d1 * in.dx0 * inv;
        cy[e] = d1 * in.dy0 * inv;
      }
    }
    if (replaced) {
      // Divided by w like the perspective attributes.
      const float w = in.rw[0] / in.dx0, one = in.rw[0];
      cx = {w, 0, 0, 0};
      cy = {0, t.lower_left ? -w : w, 0, 0};
      cc = {0, t.lower_left ? one : 0.0f, 0, one};
    }
    r.x.push_back(cx);
    r.y.push_back(cy);
    r.c.push_back(cc);
    // False for flat colours of lines and triangles, whose slopes the test then leaves unchecked.
    r.has_slopes.push_back(verts == 1 || linear || replaced);
  }
  return r;
}

void expect_near4(const vec4 &got, const vec4 &want, const char *what, unsigned k) {
  // The tolerance grows with the expected value: 1e-4 at 0, 1e-3 at 9.
  for (unsigned e = 0; e < 4; e++)
    EXPECT_NEAR(got[e], want[e], 1e-4f * (1 + std::fabs(want[e]))) << what << " of attribute " << k << " ."
                                                                   << "xyzw"[e];
}

using SfProg = ThreadProgTest;
INSTANTIATE_TEST_SUITE_P(Chips, SfProg, ::testing::ValuesIn(kThreadChips), thread_chip_name);

TEST_P(SfProg, CoefficientsOfEachPair) {
  for (const sf_case &t : kCases) {
    SCOPED_TRACE(t.name);
    reset();
    auto c = std::make_unique<brw_sf_compile>();
    c->key.vs_outputs = t.outputs;
    c->key.prim = t.prim;
    c->key.flat = t.flat;
    c->key.two_sided = t.two_sided;
    c->key.front_ccw = t.front_ccw;
    c->key.noperspective_colors = t.noperspective;
    c->key.sprites = t.sprites;
    c->key.sprite_lower_left = t.lower_left;
    c->key.coord_replace_units = t.replace;
    brw_sf_build_program(brw, c.get());

    const unsigned count = unsigned(std::popcount(t.outputs));
    // Two attributes share a register, rounded up: tri_odd_attrs has 5 and takes 3.
    const unsigned regs = (count + 1) / 2;
    EXPECT_EQ(c->prog_data.vert_regs_read, regs);
    EXPECT_EQ(c->prog_data.out_entry_size, 2 * regs);

    // The topology decides how many vertices the any-primitive program uses.
    const uint32_t topology_bit = 1u << t.topology;
    // Topology 14 gives 0x4000, which is in the first mask, so any_polygon uses 3 vertices; 3
    // gives 0x8, in the second, so 2; 1 gives 0x2, in neither, so 1.
    const unsigned verts = t.prim == SF_TRIANGLES    ? 3
                           : t.prim == SF_LINES      ? 2
                           : t.prim == SF_POINTS     ? 1
                           : topology_bit & 0x20E070 ? 3
                           : topology_bit & 0x1D000C ? 2
                                                     : 1;
    payload in;
    // Three vertices are loaded whatever the primitive, though the reference reads fewer for lines
    // and points.
    for (unsigned v = 0; v < 3; v++) {
      in.attrs.emplace_back();
      for (unsigned k = 0; k < count; k++)
        in.attrs[v].push_back(attr_value(v, k));
    }
    m.set_grf<uint32_t>(1, 0, t.topology);
    m.set_grf<int32_t>(1, 1, t.provoking);
    const float g1[] = {t.area, in.dx0, in.dx2, in.dy0, in.dy2};
    for (unsigned i = 0; i < 5; i++)
      m.set_grf<float>(1, 2 + i, g1[i]);
    for (unsigned v = 0; v < 3; v++) {
      // g2 holds depth and 1/w in pairs; attributes start at g3, `regs` registers a vertex. With
      // regs = 2, attribute 3 of vertex 1 lies in g6, dwords 4-7.
      m.set_grf<float>(2, 2 * v, in.depth[v]);
      m.set_grf<float>(2, 2 * v + 1, in.rw[v]);
      for (unsigned k = 0; k < count; k++)
        for (unsigned e = 0; e < 4; e++)
          m.set_grf<float>(3 + v * regs + k / 2, k % 2 * 4 + e, in.attrs[v][k][e]);
    }
    run(&c->func);

    const coefficients want = reference(t, in, verts, t.sprites);
    const auto w = writes();
    ASSERT_EQ(w.size(), regs);
    for (unsigned r = 0; r < regs; r++) {
      const eu_exec::urb_message &msg = *w[r];
      EXPECT_EQ(msg.offset, 4 * r);
      EXPECT_EQ(msg.swizzle, unsigned(BRW_URB_SWIZZLE_TRANSPOSE));
      EXPECT_EQ(msg.eot, r + 1 == regs);
      ASSERT_EQ(msg.data.size(), 3u);
      // With an odd count the last register's second half belongs to no attribute and is not
      // compared.
      for (unsigned half = 0; half < 2 && 2 * r + half < count; half++) {
        const unsigned k = 2 * r + half;
        // The rows of a message are x slope, y slope and value; the second attribute of a pair
        // starts at dword 4.
        auto get = [&](unsigned reg) {
          vec4 v;
          std::memcpy(v.data(), &msg.data[reg][4 * half], 16);
          return v;
        };
        if (want.has_slopes[k]) {
          expect_near4(get(0), want.x[k], "x slope", k);
          expect_near4(get(1), want.y[k], "y slope", k);
        }
        expect_near4(get(2), want.c[k], "value", k);
      }
    }
  }
}

}  // namespace
}  // namespace thread_prog_test

// Rasterisation and WM dispatch. Triangles cover the pixels whose centres
// lie inside them, with vertices snapped to 1/256 pixel and the top-left
// rule for centres on an edge; coverage is clipped to the drawing
// rectangle and, when the SF unit enables it, the scissor rectangle of the
// SF viewport. Covered pixels go to the WM kernel in 2x2 subspans, four a
// SIMD16 dispatch or two a SIMD8 one, every pixel of a subspan running and
// the header's pixel mask naming the covered ones, with the payload the WM
// unit state describes; the kernel's render-target writes of covered
// pixels go to the colour calculator, at the depth the kernel computed
// when the unit state says it does.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "gpu3d_state.h"

namespace vorn_i915sim {

namespace {

constexpr int kSubpixel = 256;
// Pixel coordinates the rasteriser takes, in magnitude: past them its
// fixed-point edge products would overflow.
constexpr float kRasterRange = float(1 << 22);

// The windower's pixel-thread payload of generations 4 and 5 by the depth,
// stencil and kill state it draws with: what it adds after g0-g1 and what
// the thread's render-target writes must carry back. With none of it the
// depth test runs before the thread; otherwise after, on what the writes
// return.
enum : unsigned {
  kKill = 1,  // the kernel kills pixels (or the alpha test is on)
  kComputesDepth = 2,
  kDepthWrite = 4,
  kDepthTest = 8,
  kStencilWrite = 16,
  kStencilTest = 32,
};
enum : uint8_t {
  kSourceDepth = 1,  // interpolated depth, two registers
  kDepthToRt = 2,    // the writes carry the source depth after the colours
  kDestDepth = 4,    // the buffer's depth, two registers, returned after the source depth
  kDestStencil = 8,  // the buffer's stencil, one register, returned after the header
};
struct PayloadRule {
  unsigned state;
  uint8_t payload;
};
constexpr PayloadRule kPayloadRules[] = {
    {kKill | kDepthWrite, kSourceDepth | kDepthToRt},
    {kKill | kDepthWrite | kDepthTest, kSourceDepth | kDepthToRt},
    {kKill | kDepthWrite | kStencilWrite, kSourceDepth | kDepthToRt},
    {kKill | kDepthWrite | kDepthTest | kStencilWrite, kSourceDepth | kDepthToRt},
    {kComputesDepth | kDepthWrite, kDepthToRt},
    {kKill | kComputesDepth | kDepthWrite, kDepthToRt},
    {kComputesDepth | kDepthWrite | kStencilWrite, kDepthToRt},
    {kKill | kComputesDepth | kDepthWrite | kStencilWrite, kDepthToRt},
    {kComputesDepth | kDepthTest, kDepthToRt | kDestDepth},
    {kKill | kComputesDepth | kDepthTest, kDepthToRt | kDestDepth},
    {kComputesDepth | kDepthWrite | kDepthTest, kDepthToRt | kDestDepth},
    {kKill | kComputesDepth | kDepthWrite | kDepthTest, kDepthToRt | kDestDepth},
    {kComputesDepth | kDepthTest | kStencilWrite, kDepthToRt | kDestDepth},
    {kKill | kComputesDepth | kDepthTest | kStencilWrite, kDepthToRt | kDestDepth},
    {kComputesDepth | kDepthWrite | kDepthTest | kStencilWrite, kDepthToRt | kDestDepth},
    {kKill | kComputesDepth | kDepthWrite | kDepthTest | kStencilWrite, kDepthToRt | kDestDepth},
    {kStencilTest | kKill | kDepthWrite, kSourceDepth | kDepthToRt | kDestStencil},
    {kStencilTest | kKill | kDepthWrite | kDepthTest, kSourceDepth | kDepthToRt | kDestStencil},
    {kStencilTest | kComputesDepth | kDepthWrite, kDepthToRt | kDestStencil},
    {kStencilTest | kKill | kComputesDepth | kDepthWrite, kDepthToRt | kDestStencil},
    {kStencilTest | kComputesDepth | kDepthTest, kDepthToRt | kDestDepth | kDestStencil},
    {kStencilTest | kKill | kComputesDepth | kDepthTest, kDepthToRt | kDestDepth | kDestStencil},
    {kStencilTest | kComputesDepth | kDepthWrite | kDepthTest, kDepthToRt | kDestDepth | kDestStencil},
    {kStencilTest | kKill | kComputesDepth | kDepthWrite | kDepthTest, kDepthToRt | kDestDepth | kDestStencil},
    {kStencilTest | kStencilWrite | kComputesDepth | kDepthTest, kDepthToRt | kDestDepth | kDestStencil},
    {kStencilTest | kStencilWrite | kKill | kComputesDepth | kDepthTest, kDepthToRt | kDestDepth | kDestStencil},
    {kStencilTest | kStencilWrite | kComputesDepth | kDepthWrite | kDepthTest, kDepthToRt | kDestDepth | kDestStencil},
    {kStencilTest | kStencilWrite | kKill | kComputesDepth | kDepthWrite | kDepthTest,
     kDepthToRt | kDestDepth | kDestStencil},
    {kStencilTest | kStencilWrite | kKill, kDestStencil},
    {kStencilTest | kStencilWrite | kKill | kComputesDepth, kDepthToRt | kDestStencil},
    {kStencilTest | kStencilWrite | kComputesDepth | kDepthWrite, kDepthToRt | kDestStencil},
    {kStencilTest | kStencilWrite | kKill | kComputesDepth | kDepthWrite, kDepthToRt | kDestStencil},
    {kStencilTest | kStencilWrite | kKill | kDepthWrite, kSourceDepth | kDepthToRt | kDestStencil},
    {kStencilTest | kStencilWrite | kKill | kDepthTest, kSourceDepth | kDepthToRt | kDestDepth | kDestStencil},
    {kStencilTest | kStencilWrite | kKill | kDepthWrite | kDepthTest,
     kSourceDepth | kDepthToRt | kDestDepth | kDestStencil},
};

// The payload of a state; with statistics counted, a killing thread whose
// depth test would run first returns its source depth, so that the count
// takes the test after the kill.
uint8_t wm_payload(unsigned state, bool statistics) {
  for (const PayloadRule &r : kPayloadRules)
    if (r.state == state)
      return r.payload;
  return statistics && (state & kKill) ? uint8_t(kSourceDepth | kDepthToRt) : uint8_t(0);
}

}  // namespace

bool Gpu3d::set_up_finite(const SetupPrim &prim, bool clipped) {
  for (int i = 0; i < prim.vertices; i++)
    if (!std::isfinite(prim.x[i]) || !std::isfinite(prim.y[i]) || !std::isfinite(prim.z[i]) ||
        !std::isfinite(prim.w[i])) {
      if (!clipped)
        problem("an unclipped primitive reached set-up with a position that is not finite");
      return false;
    }
  return true;
}

bool Gpu3d::rasterisable(const SetupPrim &prim) {
  for (int i = 0; i < prim.vertices; i++) {
    const float v[4] = {prim.x[i], prim.y[i], prim.z[i], prim.w[i]};
    for (float c : v)
      if (!std::isfinite(c)) {
        problem("a primitive reached the rasteriser with a position that is not finite");
        return false;
      }
    if (std::fabs(prim.x[i]) >= kRasterRange || std::fabs(prim.y[i]) >= kRasterRange) {
      problem("a primitive reached the rasteriser with a vertex at (%g, %g), past its range", prim.x[i], prim.y[i]);
      return false;
    }
  }
  return true;
}

std::vector<Subspan> cover(const SetupPrim &prim, const RasterRules &rules, const PolyStipple &stipple_pattern) {
  for (int i = 0; i < prim.vertices; i++)
    if (!(std::fabs(prim.x[i]) < kRasterRange && std::fabs(prim.y[i]) < kRasterRange))
      return {};
  int x_min = rules.x_min, y_min = rules.y_min, x_max = rules.x_max, y_max = rules.y_max;
  // A pixel's coverage in 1/255, 0 where the primitive misses it.
  std::function<unsigned(int, int)> covered;
  int64_t bx0, bx1, by0, by1;  // bounds in subpixels
  // Fixed-point vertices in screen coordinates.
  int64_t X[3], Y[3];
  for (int i = 0; i < prim.vertices; i++) {
    X[i] = std::llround(double(prim.x[i] + float(rules.origin_x)) * kSubpixel);
    Y[i] = std::llround(double(prim.y[i] + float(rules.origin_y)) * kSubpixel);
  }
  int64_t ex[3], ey[3];
  bool top_left[3];
  if (prim.vertices == 3) {
    // Ordered so that the determinant is positive.
    const int64_t det = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (det == 0)
      return {};
    if (det < 0) {
      std::swap(X[1], X[2]);
      std::swap(Y[1], Y[2]);
    }
    // Edge i runs from vertex i to vertex i + 1; a centre on it is inside
    // when the edge is a top edge (horizontal, going right) or a left one
    // (going up).
    for (int i = 0; i < 3; i++) {
      const int j = (i + 1) % 3;
      ex[i] = X[j] - X[i];
      ey[i] = Y[j] - Y[i];
      top_left[i] = (ey[i] == 0 && ex[i] > 0) || ey[i] < 0;
    }
    covered = [&](int px, int py) -> unsigned {
      const int64_t sx = int64_t(px) * kSubpixel + kSubpixel / 2, sy = int64_t(py) * kSubpixel + kSubpixel / 2;
      for (int i = 0; i < 3; i++) {
        const int64_t e = ex[i] * (sy - Y[i]) - ey[i] * (sx - X[i]);
        if (e < 0 || (e == 0 && !top_left[i]))
          return 0;
      }
      return 255;
    };
    bx0 = std::min({X[0], X[1], X[2]}), bx1 = std::max({X[0], X[1], X[2]});
    by0 = std::min({Y[0], Y[1], Y[2]}), by1 = std::max({Y[0], Y[1], Y[2]});
  } else if (prim.vertices == 2) {
    const bool x_major = std::llabs(X[1] - X[0]) >= std::llabs(Y[1] - Y[0]);
    if (rules.aa_line) {
      // An antialiased line is the rectangle of its width from end to end.
      // Across each long edge and each end a band of the region's width,
      // centred on it, ramps the coverage linearly from 0 outside to 1
      // inside, by the pixel centre's true distance; a pixel takes the
      // product of its ramps.
      const double x0 = double(X[0]) / kSubpixel, y0 = double(Y[0]) / kSubpixel;
      const double dx = double(X[1] - X[0]) / kSubpixel, dy = double(Y[1] - Y[0]) / kSubpixel;
      const double length = std::hypot(dx, dy);
      if (length == 0)
        return {};
      const double half = std::max(double(rules.line_width), 1.0) / 2;
      const double region = rules.aa_region, cap = rules.aa_cap_region;
      covered = [=](int px, int py) -> unsigned {
        auto ramp = [](double inside, double width) { return std::clamp(inside / width + 0.5, 0.0, 1.0); };
        const double cx = double(px) + 0.5 - x0, cy = double(py) + 0.5 - y0;
        const double along = (cx * dx + cy * dy) / length, across = std::fabs(cx * dy - cy * dx) / length;
        const double c = ramp(half - across, region) * ramp(along, cap) * ramp(length - along, cap);
        return unsigned(std::lround(c * 255));
      };
      const int64_t reach = std::llround((half + std::max(region, cap) / 2) * kSubpixel);
      bx0 = std::min(X[0], X[1]) - reach, bx1 = std::max(X[0], X[1]) + reach;
      by0 = std::min(Y[0], Y[1]) - reach, by1 = std::max(Y[0], Y[1]) + reach;
    } else {
      // A line covers, in each column (row) of its major axis whose centre
      // lies from its start up to before its end (its end too with the last
      // pixel), the `width` pixels of the minor axis whose centres are
      // within half the width of the line there.
      const int64_t half = std::max<int64_t>(kSubpixel / 2, std::llround(double(rules.line_width) * kSubpixel / 2));
      const bool last = rules.last_pixel;
      covered = [&, half, last, x_major](int px, int py) -> unsigned {
        const int64_t sx = int64_t(px) * kSubpixel + kSubpixel / 2, sy = int64_t(py) * kSubpixel + kSubpixel / 2;
        const int64_t major = x_major ? sx : sy, minor = x_major ? sy : sx;
        const int64_t a = x_major ? X[0] : Y[0], b = x_major ? X[1] : Y[1];
        const int64_t am = x_major ? Y[0] : X[0], bm = x_major ? Y[1] : X[1];
        if (a == b)
          return 0;
        const bool forward = b > a;
        const bool inside = forward ? major >= a && (major < b || (last && major <= b))
                                    : major <= a && (major > b || (last && major >= b));
        if (!inside)
          return 0;
        const double at = double(am) + double(bm - am) * double(major - a) / double(b - a);
        return double(minor) >= at - double(half) && double(minor) < at + double(half) ? 255 : 0;
      };
      bx0 = std::min(X[0], X[1]) - half, bx1 = std::max(X[0], X[1]) + half;
      by0 = std::min(Y[0], Y[1]) - half, by1 = std::max(Y[0], Y[1]) + half;
    }
    if (rules.line_stipple) {
      // The pattern's bit for a pixel counts its columns (rows) from the
      // line's start, each bit held for the repeat count.
      const uint32_t pattern = rules.line_stipple_pattern, repeat = std::max(1u, rules.line_stipple_repeat);
      covered = [covered, pattern, repeat, x_major, &X, &Y](int px, int py) -> unsigned {
        const unsigned c = covered(px, py);
        if (!c)
          return 0;
        const int64_t start = x_major ? X[0] : Y[0];
        const int64_t centre = int64_t(x_major ? px : py) * kSubpixel + kSubpixel / 2;
        const uint64_t n = uint64_t(std::llabs(centre - start) / kSubpixel);
        return pattern >> (n / repeat % 16) & 1 ? c : 0;
      };
    }
  } else {
    // A point covers the pixels whose centres lie in its square.
    const int64_t half = std::llround(double(rules.point_size) * kSubpixel / 2);
    covered = [&, half](int px, int py) -> unsigned {
      const int64_t sx = int64_t(px) * kSubpixel + kSubpixel / 2, sy = int64_t(py) * kSubpixel + kSubpixel / 2;
      return sx >= X[0] - half && sx < X[0] + half && sy >= Y[0] - half && sy < Y[0] + half ? 255 : 0;
    };
    bx0 = X[0] - half, bx1 = X[0] + half, by0 = Y[0] - half, by1 = Y[0] + half;
  }
  x_min = std::max<int64_t>(x_min, bx0 / kSubpixel - 1);
  y_min = std::max<int64_t>(y_min, by0 / kSubpixel - 1);
  x_max = std::min<int64_t>(x_max, bx1 / kSubpixel + 1);
  y_max = std::min<int64_t>(y_max, by1 / kSubpixel + 1);
  if (x_min > x_max || y_min > y_max)
    return {};
  const bool stipple = prim.vertices == 3 && rules.polygon_stipple;

  std::vector<Subspan> subspans;
  for (int y = y_min & ~1; y <= y_max; y += 2)
    for (int x = x_min & ~1; x <= x_max; x += 2) {
      Subspan ss{x, y, 0};
      for (unsigned p = 0; p < 4; p++) {
        const int px = x + int(p % 2), py = y + int(p / 2);
        if (px < x_min || px > x_max || py < y_min || py > y_max)
          continue;
        const unsigned c = covered(px, py);
        if (!c)
          continue;
        if (stipple) {
          // The offsets are added to the pixel's position before it
          // indexes the pattern.
          const uint32_t row = stipple_pattern.rows[(uint32_t(py) + stipple_pattern.y) % 32];
          if (!(row >> (31 - (uint32_t(px) + stipple_pattern.x) % 32) & 1))
            continue;
        }
        ss.mask |= 1u << p;
        ss.coverage[p] = uint8_t(c);
      }
      if (ss.mask)
        subspans.push_back(ss);
    }
  return subspans;
}

bool Gpu3d::raster_rules(RasterRules &rules) {
  const State &st = *s;
  if (!st.drawing_rectangle) {
    problem("a draw without 3DSTATE_DRAWING_RECTANGLE");
    return false;
  }
  rules = RasterRules{};
  rules.x_min = st.draw_min_x, rules.y_min = st.draw_min_y, rules.x_max = st.draw_max_x, rules.y_max = st.draw_max_y;
  rules.origin_x = st.origin_x, rules.origin_y = st.origin_y;
  rules.line_stipple_pattern = st.line_stipple_pattern;
  rules.line_stipple_repeat = st.line_stipple_repeat;
  return true;
}

void Gpu3d::scissor(RasterRules &rules, int x_min, int y_min, int x_max, int y_max) const {
  rules.x_min = std::max(rules.x_min, x_min + rules.origin_x);
  rules.y_min = std::max(rules.y_min, y_min + rules.origin_y);
  rules.x_max = std::min(rules.x_max, x_max + rules.origin_x);
  rules.y_max = std::min(rules.y_max, y_max + rules.origin_y);
}

PolyStipple Gpu3d::poly_stipple() const { return {s->poly_stipple, s->poly_stipple_x, s->poly_stipple_y}; }

bool Gpu3d::raster_state_given(const RasterRules &rules, const SetupPrim &prim) {
  const State &st = *s;
  if (prim.vertices == 3 && rules.polygon_stipple &&
      (!given(st.poly_stipple_given, "the polygon stipple", "3DSTATE_POLY_STIPPLE_PATTERN") ||
       !given(st.poly_stipple_offset_given, "the polygon stipple", "3DSTATE_POLY_STIPPLE_OFFSET")))
    return false;
  if (prim.vertices == 2 && rules.line_stipple) {
    if (!given(st.line_stipple_given, "the line stipple", "3DSTATE_LINE_STIPPLE"))
      return false;
    // The pattern steps by the inverse of the repeat count, in 1/8192.
    const uint32_t repeat = std::max(1u, st.line_stipple_repeat), inverse = 8192 / repeat;
    if (st.line_stipple_inverse + 1 < inverse || st.line_stipple_inverse > inverse + 1) {
      problem("3DSTATE_LINE_STIPPLE: inverse repeat count %u for a repeat count of %u", st.line_stipple_inverse,
              repeat);
      return false;
    }
  }
  // The 965 has no antialiased-line parameters.
  return !(rules.aa_line && (g4x() || gen() >= 5)) ||
         given(st.aa_line_parameters_given, "an antialiased line", "3DSTATE_AA_LINE_PARAMETERS");
}

uint32_t Gpu3d::put_subspans(eu_exec::eu_machine &m, const std::vector<Subspan> &subspans, size_t first, size_t n,
                             uint32_t *dispatch) {
  uint32_t covered = 0;
  *dispatch = 0;
  for (size_t k = 0; k < n; k++) {
    const Subspan &ss = subspans[first + k];
    covered |= ss.mask << (4 * k);
    *dispatch |= 0xfu << (4 * k);
    m.set_grf<uint32_t>(1, 2 + unsigned(k), uint32_t(ss.x) | uint32_t(ss.y) << 16);
  }
  return covered;
}

void Gpu3d::rasterise(const SetupPrim &prim) {
  if (!rasterisable(prim))
    return;
  State &st = *s;
  using WM = PKT_WM_UNIT_STATE;
  const uint32_t *wm = state("WM_STATE", st.wm_state, WM::least);
  if (!wm)
    return;
  using SF = PKT_SF_UNIT_STATE;
  const uint32_t *sf = state("SF_STATE", st.sf_state, SF::least);
  if (!sf)
    return;

  // The area the pixels may lie in: drawing rectangle, scissor.
  RasterRules rules;
  if (!raster_rules(rules))
    return;
  if (intel_get(SF::scissor_enable, sf)) {
    using VP = PKT_SF_VIEWPORT;
    const uint32_t *vp = state("SF_VIEWPORT", sf[SF::sf_viewport.word] & intel_field_bits(SF::sf_viewport), VP::least);
    if (!vp)
      return;
    scissor(rules, intel_get(VP::scissor_min_x, vp), intel_get(VP::scissor_min_y, vp), intel_get(VP::scissor_max_x, vp),
            intel_get(VP::scissor_max_y, vp));
  }
  // Pixel centres lie half a pixel in, the bias in 1/16 pixels.
  if (intel_get(SF::dest_org_hbias, sf) != 8 || intel_get(SF::dest_org_vbias, sf) != 8) {
    problem("SF_STATE: a pixel origin bias of (%u, %u)/16 is not modelled", intel_get(SF::dest_org_hbias, sf),
            intel_get(SF::dest_org_vbias, sf));
    return;
  }
  // The SF's antialiasing is of lines only; the WM gives its regions.
  const bool aa_line = intel_get(SF::aa_enable, sf) && prim.vertices == 2;
  rules.aa_line = aa_line;
  rules.aa_region = aa_region_width(intel_get(WM::line_aa_region_width, wm));
  rules.aa_cap_region = aa_region_width(intel_get(WM::line_endcap_aa_region_width, wm));
  // The SF's line width is in half pixels, 0 the thinnest.
  rules.line_width = float(intel_get(SF::line_width, sf)) / 2.0f;
  rules.last_pixel = intel_get(SF::last_pixel_enable, sf);
  rules.point_size =
      float(intel_get(SF::use_point_size_state, sf) ? intel_get(SF::point_width, sf) : prim.point_size_bits) / 8.0f;
  rules.line_stipple = intel_get(WM::line_stipple, wm);
  rules.polygon_stipple = intel_get(WM::polygon_stipple, wm);
  if (!raster_state_given(rules, prim))
    return;
  const std::vector<Subspan> subspans = cover(prim, rules, poly_stipple());
  if (subspans.empty())
    return;

  // Planes are relative to the first vertex; a point's to the upper-left
  // corner of its square, from which a sprite's coordinates run 0 to 1.
  float x0 = prim.x[0] + float(st.origin_x), y0 = prim.y[0] + float(st.origin_y);
  if (prim.vertices == 1) {
    x0 -= rules.point_size / 2;
    y0 -= rules.point_size / 2;
  }
  const uint32_t depth_row = intel_get(WM::depth_coef_urb_read_offset, wm);
  if (depth_row >= prim.entry.size()) {
    problem("the depth plane's row %u is past the %zu-row set-up entry", depth_row, prim.entry.size());
    return;
  }
  const float *zplane = prim.entry[depth_row].data();
  float offset = 0;
  if (intel_get(WM::global_depth_offset_enable, wm)) {
    float constant = 0, scale = 0;
    std::memcpy(&constant, &wm[WM::global_depth_offset_constant.word], 4);
    std::memcpy(&scale, &wm[WM::global_depth_offset_scale.word], 4);
    given(st.depth_offset_clamp_given, "the global depth offset", "3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP");
    offset = depth_offset(constant, scale, zplane[0], zplane[1], st.depth_offset_clamp);
  }
  auto depth_at = [&](int px, int py) {
    const float dx = float(px) + 0.5f - x0, dy = float(py) + 0.5f - y0;
    return zplane[3] + zplane[0] * dx + zplane[1] * dy + offset;
  };
  if (!intel_get(WM::thread_dispatch_enable, wm)) {
    for (const Subspan &ss : subspans)
      for (unsigned p = 0; p < 4; p++) {
        const int px = ss.x + int(p % 2), py = ss.y + int(p / 2);
        if (ss.mask >> p & 1 && depth_stencil(px, py, depth_at(px, py), prim.back_facing))
          st.depth_count++;
      }
    return;
  }
  const unsigned width = intel_get(WM::enable_16_pix, wm) ? 16 : 8;
  if (!intel_get(WM::enable_16_pix, wm) && !intel_get(WM::enable_8_pix, wm)) {
    problem("WM dispatch enabled without a dispatch width");
    return;
  }
  const uint32_t grf_start = intel_get(WM::dispatch_grf_start_reg, wm);
  const uint32_t const_length = intel_get(WM::const_urb_entry_read_length, wm);
  const uint32_t const_offset = intel_get(WM::const_urb_entry_read_offset, wm);
  const uint32_t urb_length = intel_get(WM::urb_entry_read_length, wm);
  const uint32_t urb_offset = intel_get(WM::urb_entry_read_offset, wm);
  // The depth, stencil and kill state decide what else the payload holds
  // after g0-g1: source depth (two registers), destination stencil (one,
  // shared with a line's antialiasing coverage) and destination depth (two).
  using CC = PKT_CC_UNIT_STATE;
  const uint32_t *cc = state("CC_STATE", st.cc_state, CC::least);
  if (!cc)
    return;
  unsigned iz = 0;
  if (intel_get(WM::program_uses_killpixel, wm))
    iz |= kKill;
  if (intel_get(WM::program_computes_depth, wm))
    iz |= kComputesDepth;
  if (intel_get(CC::depth_test_enable, cc))
    iz |= kDepthTest | (intel_get(CC::depth_write_enable, cc) ? unsigned(kDepthWrite) : 0u);
  if (intel_get(CC::stencil_enable, cc))
    iz |= kStencilTest | (intel_get(CC::stencil_write_enable, cc) ? unsigned(kStencilWrite) : 0u);
  const uint8_t payload = wm_payload(iz, intel_get(WM::statistics_enable, wm));
  const bool source_depth = intel_get(WM::program_uses_depth, wm) || (payload & kSourceDepth);
  const bool dest_stencil = (payload & kDestStencil) != 0, dest_depth = (payload & kDestDepth) != 0;
  const unsigned aa_reg = source_depth ? 4 : 2, dest_depth_reg = aa_reg + (aa_line || dest_stencil ? 1 : 0);
  const unsigned payload_regs = dest_depth_reg + (dest_depth ? 2 : 0);
  if (grf_start < payload_regs) {
    problem("WM_STATE: constants and set-up from g%u, inside the windower's %u-register payload", grf_start,
            payload_regs);
    return;
  }
  unsigned count = 0;
  const brw_eu_insn *code = kernel("WM", wm[WM::kernel_start.word] & intel_field_bits(WM::kernel_start), &count);
  if (!code)
    return;
  const unsigned grf_registers = (intel_get(WM::grf_reg_count, wm) + 1) * 16;
  if (grf_start + const_length + urb_length > grf_registers) {
    problem("WM payload of %u registers past the thread's %u registers", grf_start + const_length + urb_length,
            grf_registers);
    return;
  }
  if (urb_offset + urb_length > prim.entry.size()) {
    problem("the WM reads %u rows from row %u of a %zu-row set-up entry", urb_length, urb_offset, prim.entry.size());
    return;
  }
  // The payload's origin is half a pixel before the first vertex so that
  // integer pixel positions give the deltas of pixel centres.
  WmThreads t;
  t.code = code;
  t.count = count;
  t.width = width;
  t.grf_registers = grf_registers;
  t.samplers = wm[WM::sampler_state.word] & intel_field_bits(WM::sampler_state);
  t.depth_to_rt = (payload & kDepthToRt) != 0;
  t.computed_depth = intel_get(WM::program_computes_depth, wm) && t.depth_to_rt;
  t.dest_depth = dest_depth;
  t.dest_stencil = dest_stencil && !aa_line;
  t.writes_carry_coverage = aa_line;
  run_wm(prim, subspans, t, [&](eu_exec::eu_machine &m, WmDispatch &d) {
    m.set_grf<uint32_t>(0, 0, d.covered);
    // An antialiased line's coverage is a byte a pixel in the register
    // after the source depth; g1.6 bit 26 tells the kernel it is there,
    // and its render-target writes carry it back after the header. With
    // destination stencil in that register the writes carry it there too.
    m.rt_write_aa_data = aa_line || dest_stencil;
    m.set_grf<float>(1, 0, x0 - 0.5f);
    m.set_grf<float>(1, 1, y0 - 0.5f);
    m.set_grf<uint32_t>(1, 6, (prim.back_facing ? 0x80000000u : 0u) | (aa_line ? 1u << 26 : 0u));
    for (unsigned p = 0; p < width; p++) {
      d.z[p] = depth_at(d.x[p], d.y[p]);
      if (source_depth)
        m.set_grf<float>(2 + p / 8, p % 8, d.z[p]);
      stored_depth_stencil(d.x[p], d.y[p], &d.dest_depth[p], &d.dest_stencil[p]);
      if (aa_line)
        m.set_grf<uint8_t>(aa_reg, p, d.coverage[p]);
      else if (dest_stencil)
        m.set_grf<uint8_t>(aa_reg, p, uint8_t(d.dest_stencil[p]));
      if (dest_depth)
        m.set_grf<uint32_t>(dest_depth_reg + p / 8, p % 8, d.dest_depth[p]);
    }
    if (!curbe_at(uint64_t(const_offset) * 64, const_length, m, grf_start))
      return false;
    for (unsigned r = 0; r < urb_length; r++)
      for (unsigned e = 0; e < 8; e++)
        m.set_grf<float>(grf_start + const_length + r, e, prim.entry[urb_offset + r][e]);
    return true;
  });
}

void Gpu3d::run_wm(const SetupPrim &prim, const std::vector<Subspan> &subspans, const WmThreads &t,
                   const WmPayload &payload) {
  const unsigned per_dispatch = t.width / 4;
  const uint32_t samplers = t.samplers;
  const bool samplers_given = t.samplers_given;
  for (size_t first = 0; first < subspans.size(); first += per_dispatch) {
    eu_exec::eu_machine &m = machine();
    // Every pixel of a subspan runs, so that the differences across it (the
    // sampler's LOD) see all four; the header's pixel mask says which are
    // covered and so written.
    uint32_t dispatch = 0;
    const size_t n = std::min<size_t>(per_dispatch, subspans.size() - first);
    WmDispatch d;
    d.covered = put_subspans(m, subspans, first, n, &dispatch);
    for (unsigned p = 0; p < t.width; p++) {
      const Subspan &ss = subspans[first + std::min<size_t>(p / 4, n - 1)];
      d.x[p] = ss.x + int(p % 2);
      d.y[p] = ss.y + int(p / 2 % 2);
      d.coverage[p] = p / 4 < n ? ss.coverage[p % 4] : 0;
    }
    m.hooks.sample = [this, samplers, samplers_given](const eu_exec::sample_request &req, eu_exec::texel_result &out) {
      return given(samplers_given, "a sampler message", "3DSTATE_SAMPLER_STATE_POINTERS") && sample(req, out, samplers);
    };
    bind_constant_reads(m, s->wm_bt);
    if (!payload(m, d))
      return;
    m.grf_registers = t.grf_registers;
    const eu_exec::eu_run_result r = m.run(t.code, t.count, t.width, dispatch);
    if (!r.ok || !r.end_of_thread) {
      problem("WM thread: %s", r.ok ? "ended without end of thread" : r.error.c_str());
      return;
    }
    // A pixel's alpha, stencil and depth tests and its depth and stencil
    // writes happen once, at its first write the alpha test passes; every
    // write of the thread then takes the verdict, each with its own
    // target's blending and write disables.
    enum Fate : uint8_t { kOpen, kPassed, kFailed };
    std::array<Fate, 16> fate{};
    std::array<float, 16> judged_depth{};
    for (const eu_exec::rt_write &wr : m.rt_writes) {
      const uint32_t header_mask = !wr.header && t.headerless_writes ? d.covered : wr.header_mask;
      const uint32_t written = wr.pixel_mask & header_mask & d.covered;
      const bool carries_depth = t.depth_to_rt || t.computed_depth;
      const unsigned per_channel = wr.width / 8;
      const unsigned length = (wr.header ? 2 : 0) + (m.rt_write_aa_data ? 1 : 0) + 4 * per_channel +
                              (carries_depth ? per_channel : 0) + (t.dest_depth ? per_channel : 0);
      if (wr.length != length) {
        problem("render target %u: a write of %u registers where the payload's state asks for %u", wr.surface,
                wr.length, length);
        return;
      }
      for (unsigned p = 0; p < wr.width && p / 4 < n; p++) {
        if (!(written >> p & 1))
          continue;
        const bool depth_lost = t.depth_to_rt && !t.computed_depth && !(wr.depth[p] == d.z[p]);
        const bool dest_depth_lost = t.dest_depth && wr.dest_depth[p] != d.dest_depth[p];
        const bool stencil_lost = t.dest_stencil && wr.aa_alpha[p] != d.dest_stencil[p];
        if (depth_lost || dest_depth_lost || stencil_lost) {
          problem("render target %u: pixel (%d, %d)'s write does not return the %s the payload delivered", wr.surface,
                  d.x[p], d.y[p],
                  depth_lost        ? "source depth"
                  : dest_depth_lost ? "destination depth"
                                    : "destination stencil");
          return;
        }
      }
      ColourTarget target;
      if (!colour_target(wr.surface, wr.render_target_index, target))
        return;
      for (unsigned p = 0; p < wr.width && p / 4 < n; p++) {
        if (!(written >> p & 1) || !alpha_test_passes(target.rules, wr.colours[p].data()))
          continue;
        const float z = carries_depth ? wr.depth[p] : d.z[p];
        if (fate[p] == kOpen) {
          fate[p] = depth_stencil(target.rules, d.x[p], d.y[p], z, prim.back_facing) ? kPassed : kFailed;
          judged_depth[p] = z;
          if (fate[p] == kPassed)
            s->depth_count++;
        } else if (!(z == judged_depth[p])) {
          problem("render target %u: pixel (%d, %d)'s writes carry depths %g and %g", wr.surface, d.x[p], d.y[p],
                  double(judged_depth[p]), double(z));
          return;
        }
        if (fate[p] == kFailed)
          continue;
        const uint8_t coverage = t.writes_carry_coverage && !wr.aa_alpha.empty() ? wr.aa_alpha[p]
                                 : t.applies_coverage                            ? d.coverage[p]
                                                                                 : 255;
        write_colour(target, d.x[p], d.y[p], wr.colours[p].data(), float(coverage) / 255.0f);
      }
    }
    // The pixels' depth and stencil are released by the write flagged the
    // last: a thread that never sends it holds them for good.
    if (!m.rt_writes.empty() && !m.rt_writes.back().last_render_target) {
      problem("WM thread: its last render-target write is not flagged as the last");
      return;
    }
  }
}
}  // namespace vorn_i915sim

// Generation 6's rasterisation rules and WM dispatch. The WM payload: g0 the header (g0.0 bit 15 set for
// back faces), g1 the subspans' upper-left pixels (g1.2-g1.5) and the
// pixel mask (g1.7); then, as 3DSTATE_WM enables them, the perspective
// barycentric coordinates of vertices 1 and 2 (one register each per eight
// pixels, SIMD16 as two SIMD8 halves), source depth and source W; the push
// constants from the dispatch start register; the SF outputs' set-up after
// them, two registers each.
#include <algorithm>
#include <cmath>

#include "gpu3d_gen6.h"

namespace vorn_i915sim {

namespace {

uint32_t get(intel_field f, const uint32_t *w) { return intel_get(f, w); }

// A pixel centre's weights of the primitive's vertices in the window
// (lambda) and perspective-correct (b), the interpolated 1/w and depth.
struct Weights {
  float b1 = 0, b2 = 0, w = 1, z = 0;
};

}  // namespace

void Gpu3d::rasterise_gen6(const SetupPrim &prim) {
  if (!rasterisable(prim))
    return;
  State &st = *s;
  Gen6 &g = *g6;
  using SF = PKT_3DSTATE_SF;
  using WM = PKT_3DSTATE_WM;
  const uint32_t *sf = g.sf.w, *wm = g.wm.w;
  RasterRules rules;
  if (!raster_rules(rules))
    return;
  if (get(SF::scissor_enable, sf)) {
    using R = PKT_SCISSOR_RECT;
    const uint32_t *r = g.scissor_set ? state("SCISSOR_RECT", g.scissor, R::least) : nullptr;
    if (!r) {
      if (!g.scissor_set)
        problem("scissor enabled without 3DSTATE_SCISSOR_STATE_POINTERS");
      return;
    }
    scissor(rules, int(get(R::min_x, r)), int(get(R::min_y, r)), int(get(R::max_x, r)), int(get(R::max_y, r)));
  }
  // The SF's antialiasing is of lines only, their coverage applied here
  // to the pixels' alpha.
  rules.aa_line = get(SF::aa_enable, sf) && prim.vertices == 2;
  if (rules.aa_line && !get(SF::line_aa_mode, sf))
    problem("antialiased lines by Manhattan distance are not modelled: drawn by true distance");
  rules.aa_region = aa_region_width(get(WM::line_aa_region_width, wm));
  rules.aa_cap_region = aa_region_width(get(SF::line_endcap_aa_region_width, sf));
  // Line widths in 1/128 pixels, point widths in 1/8.
  rules.line_width = float(get(SF::line_width, sf)) / 128.0f;
  rules.point_size = float(get(SF::use_point_width_state, sf) ? get(SF::point_width, sf) : prim.point_size_bits) / 8.0f;
  rules.line_stipple = get(WM::line_stipple, wm);
  rules.polygon_stipple = get(WM::polygon_stipple, wm);
  if (!raster_state_given(rules, prim))
    return;
  if (!(g.sample_mask & 1))
    return;  // the only sample is masked off
  const std::vector<Subspan> subspans = cover(prim, rules, poly_stipple());
  if (subspans.empty())
    return;

  const float x0 = prim.x[0], y0 = prim.y[0];
  const float dx1 = prim.x[1] - x0, dy1 = prim.y[1] - y0, dx2 = prim.x[2] - x0, dy2 = prim.y[2] - y0;
  const float det = dx1 * dy2 - dx2 * dy1, length2 = dx1 * dx1 + dy1 * dy1;
  auto weights = [&](int px, int py) {
    const float sx = float(px - rules.origin_x) + 0.5f - x0, sy = float(py - rules.origin_y) + 0.5f - y0;
    float l1 = 0, l2 = 0;
    if (prim.vertices == 3) {
      l1 = (sx * dy2 - dx2 * sy) / det;
      l2 = (dx1 * sy - sx * dy1) / det;
    } else if (prim.vertices == 2 && length2 > 0) {
      l1 = std::clamp((sx * dx1 + sy * dy1) / length2, 0.0f, 1.0f);
    } else if (prim.vertices == 1) {
      // A point's weights are its pixels' places across its square.
      Weights r;
      r.b1 = rules.point_size > 0 ? sx / rules.point_size + 0.5f : 0;
      r.b2 = rules.point_size > 0 ? sy / rules.point_size + 0.5f : 0;
      r.w = 1 / prim.w[0];
      r.z = prim.z[0];
      return r;
    }
    const float l0 = 1 - l1 - l2;
    Weights r;
    const float q0 = l0 * prim.w[0], q1 = l1 * prim.w[1], q2 = prim.vertices == 3 ? l2 * prim.w[2] : 0.0f;
    const float sum = q0 + q1 + q2;
    r.b1 = sum != 0 ? q1 / sum : 0;
    r.b2 = sum != 0 ? q2 / sum : 0;
    r.w = sum != 0 ? 1 / sum : 1;
    r.z = l0 * prim.z[0] + l1 * prim.z[1] + (prim.vertices == 3 ? l2 * prim.z[2] : 0.0f);
    return r;
  };

  if (!get(WM::thread_dispatch_enable, wm)) {
    CcRules cc;
    if (!cc_rules(0, cc))
      return;
    for (const Subspan &ss : subspans)
      for (unsigned p = 0; p < 4; p++) {
        const int px = ss.x + int(p % 2), py = ss.y + int(p / 2);
        if (ss.mask >> p & 1 && depth_stencil(cc, px, py, weights(px, py).z, prim.back_facing))
          st.depth_count++;
      }
    return;
  }
  const bool simd16 = get(WM::enable_16_pix, wm);
  if (!simd16 && !get(WM::enable_8_pix, wm)) {
    problem("WM dispatch enabled without a dispatch width");
    return;
  }
  const unsigned width = simd16 ? 16 : 8, halves = width / 8;
  const bool bary = get(WM::barycentric_perspective_pixel, wm);
  const bool source_depth = get(WM::program_uses_depth, wm), source_w = get(WM::program_uses_w, wm);
  const unsigned bary_at = 2, depth_at = bary_at + (bary ? 2 * halves : 0),
                 w_at = depth_at + (source_depth ? halves : 0);
  const unsigned payload_end = w_at + (source_w ? halves : 0);
  const unsigned outputs = get(WM::num_sf_outputs, wm);
  ThreadUnit t;
  t.kernel = wm[WM::kernel_start.word] & intel_field_bits(WM::kernel_start);
  t.grf_start = get(WM::dispatch_grf_start_reg_0, wm);
  t.push = true;
  t.push_address = g.ps_push.address;
  t.const_length = g.ps_push.valid ? g.ps_push.regs : 0;
  const unsigned setup_at = t.grf_start + t.const_length;
  if (t.grf_start < payload_end || setup_at + 2 * outputs > 128) {
    problem("3DSTATE_WM: constants from register %u over a %u-register payload, set-up to %u", t.grf_start, payload_end,
            setup_at + 2 * outputs);
    return;
  }
  if (2 * size_t(outputs) > prim.entry.size()) {
    problem("3DSTATE_WM reads %u SF outputs, the SF set up %zu", outputs, prim.entry.size() / 2);
    return;
  }
  unsigned count = 0;
  const brw_eu_insn *code = kernel("WM", t.kernel, &count);
  if (!code)
    return;
  WmThreads wt;
  wt.code = code;
  wt.count = count;
  wt.width = width;
  wt.samplers = g.ps_samplers;
  wt.samplers_given = g.ps_samplers_given;
  wt.headerless_writes = true;
  wt.computed_depth = get(WM::program_computes_depth, wm);
  wt.applies_coverage = rules.aa_line;
  run_wm(prim, subspans, wt, [&](eu_exec::eu_machine &m, WmDispatch &d) {
    m.set_grf<uint32_t>(0, 0, prim.back_facing ? 1u << 15 : 0u);
    m.set_grf<uint32_t>(1, 7, d.covered);
    for (unsigned p = 0; p < width; p++) {
      const Weights w = weights(d.x[p], d.y[p]);
      d.z[p] = w.z;
      const unsigned half = p / 8, e = p % 8;
      if (bary) {
        m.set_grf<float>(bary_at + 2 * half, e, w.b1);
        m.set_grf<float>(bary_at + 2 * half + 1, e, w.b2);
      }
      if (source_depth)
        m.set_grf<float>(depth_at + half, e, w.z);
      if (source_w)
        m.set_grf<float>(w_at + half, e, w.w);
    }
    if (!constants(t, m))
      return false;
    for (unsigned r = 0; r < 2 * outputs; r++)
      for (unsigned e = 0; e < 8; e++)
        m.set_grf<float>(setup_at + r, e, prim.entry[r][e]);
    return true;
  });
}

}  // namespace vorn_i915sim

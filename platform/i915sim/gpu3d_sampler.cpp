// The sampler: WM sampler messages answered from SAMPLER_STATE and the
// binding table's SURFACE_STATE over texture memory. 1D and 2D surfaces
// with their mipmaps in the hardware's 2D layout (level 1 below level 0,
// the later ones to the right of level 1, each aligned to 4x2 texels),
// nearest and linear filters, nearest and linear mipmap filters, the LOD
// from the differences across each 2x2 subspan plus the state's and the
// message's bias, clamped to the state's range; the wrap modes wrap,
// mirror, clamp and clamp to border.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu3d_state.h"

namespace vorn_i915sim {

namespace {

// Texel formats the sampler reads: bytes per texel and how to unpack.
enum class Unpack : uint8_t { bgra8, bgrx8, rgba8, rgb565, bgra5551, bgra4444, a8, i8, l8, l8a8, r8, rgb8 };
struct TexFormat {
  uint32_t code;
  uint8_t cpp;
  Unpack unpack;
};
constexpr TexFormat kTexFormats[] = {
    {0x0c0, 4, Unpack::bgra8},    {0x0e9, 4, Unpack::bgrx8},    {0x0c7, 4, Unpack::rgba8}, {0x100, 2, Unpack::rgb565},
    {0x102, 2, Unpack::bgra5551}, {0x104, 2, Unpack::bgra4444}, {0x144, 1, Unpack::a8},    {0x145, 1, Unpack::i8},
    {0x146, 1, Unpack::l8},       {0x114, 2, Unpack::l8a8},     {0x140, 1, Unpack::r8},    {0x193, 3, Unpack::rgb8},
};

enum : uint32_t { kWrap = 0, kMirror = 1, kClamp = 2, kClampBorder = 4 };

float bits(uint32_t v, unsigned shift, unsigned count) {
  return float(v >> shift & ((1u << count) - 1)) / float((1u << count) - 1);
}

void unpack(Unpack u, const uint8_t *p, float out[4]) {
  uint32_t v = 0;
  switch (u) {
  case Unpack::bgra8:
  case Unpack::bgrx8:
  case Unpack::rgba8: std::memcpy(&v, p, 4); break;
  case Unpack::rgb565:
  case Unpack::bgra5551:
  case Unpack::bgra4444:
  case Unpack::l8a8: std::memcpy(&v, p, 2); break;
  case Unpack::rgb8: std::memcpy(&v, p, 3); break;
  default: v = p[0]; break;
  }
  switch (u) {
  case Unpack::bgra8:
    out[0] = bits(v, 16, 8), out[1] = bits(v, 8, 8), out[2] = bits(v, 0, 8), out[3] = bits(v, 24, 8);
    break;
  case Unpack::bgrx8: out[0] = bits(v, 16, 8), out[1] = bits(v, 8, 8), out[2] = bits(v, 0, 8), out[3] = 1; break;
  case Unpack::rgba8:
    out[0] = bits(v, 0, 8), out[1] = bits(v, 8, 8), out[2] = bits(v, 16, 8), out[3] = bits(v, 24, 8);
    break;
  case Unpack::rgb8: out[0] = bits(v, 0, 8), out[1] = bits(v, 8, 8), out[2] = bits(v, 16, 8), out[3] = 1; break;
  case Unpack::rgb565: out[0] = bits(v, 11, 5), out[1] = bits(v, 5, 6), out[2] = bits(v, 0, 5), out[3] = 1; break;
  case Unpack::bgra5551:
    out[0] = bits(v, 10, 5), out[1] = bits(v, 5, 5), out[2] = bits(v, 0, 5), out[3] = bits(v, 15, 1);
    break;
  case Unpack::bgra4444:
    out[0] = bits(v, 8, 4), out[1] = bits(v, 4, 4), out[2] = bits(v, 0, 4), out[3] = bits(v, 12, 4);
    break;
  case Unpack::a8: out[0] = out[1] = out[2] = 0, out[3] = bits(v, 0, 8); break;
  case Unpack::i8: out[0] = out[1] = out[2] = out[3] = bits(v, 0, 8); break;
  case Unpack::l8: out[0] = out[1] = out[2] = bits(v, 0, 8), out[3] = 1; break;
  case Unpack::l8a8: out[0] = out[1] = out[2] = bits(v, 0, 8), out[3] = bits(v, 8, 8); break;
  case Unpack::r8: out[0] = bits(v, 0, 8), out[1] = out[2] = 0, out[3] = 1; break;
  }
}

// A texel index under a wrap mode; -1 for the border.
int wrap(int i, int size, uint32_t mode) {
  switch (mode) {
  case kWrap: return ((i % size) + size) % size;
  case kMirror: {
    const int period = 2 * size, m = ((i % period) + period) % period;
    return m < size ? m : period - 1 - m;
  }
  case kClampBorder: return i < 0 || i >= size ? -1 : i;
  default: return std::clamp(i, 0, size - 1);
  }
}

struct Level {
  int width, height;
  int64_t x, y;  // of its upper-left texel in the surface, in texels and rows
};

}  // namespace

bool Gpu3d::sample(const eu_exec::sample_request &req, eu_exec::texel_result &out, uint32_t sampler_state) {
  Surface3d surf;
  if (!binding_surface(s->wm_bt, req.surface, &surf))
    return false;
  const TexFormat *f = nullptr;
  for (const TexFormat &k : kTexFormats)
    if (k.code == surf.format)
      f = &k;
  if (!f) {
    problem("texture surface %u: format 0x%03x is not modelled", req.surface, surf.format);
    return false;
  }
  if (surf.type > 1) {
    problem("texture surface %u: surface type %u is not modelled", req.surface, surf.type);
    return false;
  }
  surf.cpp = f->cpp;
  using SS = PKT_SAMPLER_STATE;
  const uint32_t *ss = state("SAMPLER_STATE", sampler_state + 16ull * req.sampler, SS::least);
  if (!ss)
    return false;
  const uint32_t mag = intel_get(SS::mag_filter, ss), min = intel_get(SS::min_filter, ss);
  const uint32_t mip = intel_get(SS::mip_filter, ss);
  const uint32_t wrap_s = intel_get(SS::wrap_s, ss), wrap_t = intel_get(SS::wrap_t, ss);
  if (mag > 1 || min > 1 || mip == 2 || intel_get(SS::shadow_function, ss) || req.message_type > 1 ||
      (wrap_s != kWrap && wrap_s != kMirror && wrap_s != kClamp && wrap_s != kClampBorder) ||
      (wrap_t != kWrap && wrap_t != kMirror && wrap_t != kClamp && wrap_t != kClampBorder)) {
    problem("sampler %u: a filter, wrap mode, shadow compare or message type 0x%x not modelled", req.sampler,
            req.message_type);
    return false;
  }
  auto lod_field = [](uint32_t v, bool is_signed, unsigned width) {
    const int32_t sv = is_signed ? int32_t(v << (32 - width)) >> (32 - width) : int32_t(v);
    return float(sv) / 64.0f;
  };
  const float state_bias = lod_field(intel_get(SS::lod_bias, ss), true, 11);
  const float min_lod = lod_field(intel_get(SS::min_lod, ss), false, 10);
  const float max_lod = lod_field(intel_get(SS::max_lod, ss), false, 10);
  const unsigned base_level = intel_get(SS::base_level, ss);
  float border[4] = {0, 0, 0, 0};
  if (wrap_s == kClampBorder || wrap_t == kClampBorder) {
    const uint32_t at = ss[SS::border_color.word] & intel_field_bits(SS::border_color);
    using B4 = PKT_SAMPLER_DEFAULT_COLOR;
    using B5 = PKT_SAMPLER_DEFAULT_COLOR_GEN5;
    const uint32_t *b = state("SAMPLER_DEFAULT_COLOR", at, gen() >= 5 ? B5::least : B4::least);
    if (!b)
      return false;
    const intel_field c4[4] = {B4::red, B4::green, B4::blue, B4::alpha},
                      c5[4] = {B5::red, B5::green, B5::blue, B5::alpha};
    for (int c = 0; c < 4; c++)
      std::memcpy(&border[c], &b[(gen() >= 5 ? c5 : c4)[c].word], 4);
  }

  // The levels in the surface's 2D layout.
  std::vector<Level> levels;
  {
    int w = int(surf.width), h = surf.type == 0 ? 1 : int(surf.height);
    int64_t x = 0, y = 0;
    auto align = [](int64_t v, int64_t a) { return (v + a - 1) / a * a; };
    for (unsigned k = 0; k <= surf.mip_count; k++) {
      levels.push_back({w, h, x, y});
      if (k == 1)
        x += align(w, 4);
      else
        y += align(h, 2);
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
  }
  auto texel = [&](const Level &l, int i, int j, float rgba[4]) {
    const int x = wrap(i, l.width, wrap_s), y = surf.type == 0 ? 0 : wrap(j, l.height, wrap_t);
    if (x < 0 || y < 0) {
      std::memcpy(rgba, border, sizeof border);
      return;
    }
    Surface3d at = surf;
    at.width = uint32_t(l.x + l.width) + 1;
    at.height = uint32_t(l.y + l.height) + 1;
    const uint8_t *p = at.pixel(int(l.x + x), int(l.y + y));
    if (!p) {
      std::fill(rgba, rgba + 4, 0.0f);
      return;
    }
    unpack(f->unpack, p, rgba);
  };
  auto filtered = [&](const Level &l, bool linear, float u, float v, float rgba[4]) {
    const float x = u * float(l.width), y = v * float(l.height);
    if (!linear) {
      texel(l, int(std::floor(x)), int(std::floor(y)), rgba);
      return;
    }
    const float fx = x - 0.5f, fy = surf.type == 0 ? 0.0f : y - 0.5f;
    const int i0 = int(std::floor(fx)), j0 = int(std::floor(fy));
    const float a = fx - float(i0), b = fy - float(j0);
    float t[4][4];
    texel(l, i0, j0, t[0]);
    texel(l, i0 + 1, j0, t[1]);
    texel(l, i0, j0 + 1, t[2]);
    texel(l, i0 + 1, j0 + 1, t[3]);
    for (int c = 0; c < 4; c++)
      rgba[c] = (t[0][c] * (1 - a) + t[1][c] * a) * (1 - b) + (t[2][c] * (1 - a) + t[3][c] * a) * b;
  };

  const bool biased = req.message_type == 1 || (gen() == 4 && req.coord_count >= 4);
  const unsigned bias_param = req.coord_count >= 4 ? 3 : req.coord_count - 1;
  for (unsigned p = 0; p < req.width; p++) {
    const float u = req.coords[0][p], v = req.coord_count > 1 ? req.coords[1][p] : 0.0f;
    // The LOD of the pixel's subspan: its x and y neighbours' differences.
    const unsigned s0 = p & ~3u;
    const Level &l0 = levels[std::min<size_t>(base_level, levels.size() - 1)];
    const float dudx = (req.coords[0][s0 + 1] - req.coords[0][s0]) * float(l0.width);
    const float dudy = (req.coords[0][s0 + 2] - req.coords[0][s0]) * float(l0.width);
    const float dvdx = req.coord_count > 1 ? (req.coords[1][s0 + 1] - req.coords[1][s0]) * float(l0.height) : 0.0f;
    const float dvdy = req.coord_count > 1 ? (req.coords[1][s0 + 2] - req.coords[1][s0]) * float(l0.height) : 0.0f;
    const float rho = std::max(std::sqrt(dudx * dudx + dvdx * dvdx), std::sqrt(dudy * dudy + dvdy * dvdy));
    float lod = (rho > 0 ? std::log2(rho) : -100.0f) + state_bias + (biased ? req.coords[bias_param][p] : 0.0f);
    lod = std::clamp(lod, min_lod, std::max(min_lod, max_lod));
    float rgba[4];
    if (lod <= 0 || mip == 0) {
      filtered(l0, lod <= 0 ? mag == 1 : min == 1, u, v, rgba);
    } else {
      const float last = float(levels.size() - 1 - std::min<size_t>(base_level, levels.size() - 1));
      const float level = std::min(lod, last);
      if (mip == 1) {
        const size_t k = base_level + size_t(std::min(std::floor(level + 0.5f), last));
        filtered(levels[k], min == 1, u, v, rgba);
      } else {
        const size_t k = base_level + size_t(std::floor(level));
        const float t = level - std::floor(level);
        float a[4], b[4];
        filtered(levels[k], min == 1, u, v, a);
        filtered(levels[std::min(k + 1, levels.size() - 1)], min == 1, u, v, b);
        for (int c = 0; c < 4; c++)
          rgba[c] = a[c] * (1 - t) + b[c] * t;
      }
    }
    for (int c = 0; c < 4; c++)
      out[c][p] = rgba[c];
  }
  return true;
}

}  // namespace vorn_i915sim

// Surfaces of the binding tables, and the colour calculator (its rules from
// CC_UNIT_STATE, or generation 6's blend, depth-stencil and colour
// calculator states) with the render-target writes: a pixel's colour packed into the surface's format
// at its place in the surface's tiling, under the surface's channel write
// disables.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu3d_gen6.h"
#include "tiling.h"

namespace vorn_i915sim {

namespace {

constexpr uint32_t kSurfaceNull = 7;

// Render-target formats the model writes.
enum : uint32_t {
  kB8G8R8A8Unorm = 0x0c0,
  kB8G8R8X8Unorm = 0x0e9,
  kB5G6R5Unorm = 0x100,
  kB5G5R5A1Unorm = 0x102,
  kB4G4R4A4Unorm = 0x104,
};

// A channel with 0 bits is absent from the format: write_colour() reads it as 1.0 from the surface
// and writes nothing to it. Bits and shifts are indexed by channel, red first, whatever the order
// in memory.
struct RtFormat {
  uint32_t code;
  uint8_t cpp;
  uint8_t bits[4];   // red, green, blue, alpha
  uint8_t shift[4];  // of each channel in the pixel
};
// Shifts count from the pixel's least significant bit. In the 5-6-5 format, red's 5 bits start at
// bit 11 and green's 6 at bit 5, so full green alone is 0x07e0.
constexpr RtFormat kRtFormats[] = {
    {kB8G8R8A8Unorm, 4, {8, 8, 8, 8}, {16, 8, 0, 24}}, {kB8G8R8X8Unorm, 4, {8, 8, 8, 0}, {16, 8, 0, 24}},
    {kB5G6R5Unorm, 2, {5, 6, 5, 0}, {11, 5, 0, 0}},    {kB5G5R5A1Unorm, 2, {5, 5, 5, 1}, {10, 5, 0, 15}},
    {kB4G4R4A4Unorm, 2, {4, 4, 4, 4}, {8, 4, 0, 12}},
};

// Gives null for a code outside the table. colour_target() turns such a surface away, which is why
// write_colour() can use the result unchecked.
const RtFormat *rt_format(uint32_t code) {
  for (const RtFormat &f : kRtFormats)
    if (f.code == code)
      return &f;
  return nullptr;
}

// Scales to the largest value the bits can hold and rounds halves up: 0.5 in 5 bits is 15.5,
// stored as 16. NaN has to be caught first, since std::clamp would let it through and its rounding
// has no defined result.
uint32_t unorm(float v, unsigned bits) {
  const float max = float((1u << bits) - 1);
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return uint32_t(std::lround(c * max));
}

}  // namespace

// Gives null for a pixel outside the width and height, or one whose bytes would leave the memory
// object. cpp must be set before the call: binding_surface() leaves that to its callers. A linear
// surface with a pitch of 256 and cpp 4 has pixel (3, 2) at origin + 2 * 256 + 12 = origin + 524.
uint8_t *Surface3d::pixel(int x, int y) const {
  if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height)
    return nullptr;
  // 64-bit arithmetic keeps large pitches and rows from overflowing before the range check below.
  const int64_t xb = int64_t(x) * cpp;
  const int64_t at =
      int64_t(origin) + (tiled ? tiled_offset(tile_y ? kTileY : kTileX, pitch, xb, y) : y * int64_t(pitch) + xb);
  // The limit is the end of the whole object, because mem points at the object's start and origin
  // is already part of the offset.
  if (at < 0 || uint64_t(at) + cpp > size)
    return nullptr;
  return mem + at;
}

// Follows two steps: the table's entry gives an offset from the surface base, and the surface
// state there describes the surface. The result is kept under the table offset and index, so later
// pixels skip the decoding. The key leaves out the surface base, so a kept surface holds only
// while that base and the state behind it stay the same.
bool Gpu3d::binding_surface(const BindingTable &bt, unsigned index, Surface3d *out) {
  State &st = *s;
  if (!given(bt.given, "a binding-table entry", "3DSTATE_BINDING_TABLE_POINTERS for the unit"))
    return false;
  const uint32_t table = bt.offset;
  for (const auto &cached : st.surfaces)
    if (cached.first == (uint64_t(table) << 8 | index)) {
      *out = cached.second;
      // A failed lookup is kept as well, so its problem is reported once and not again for each
      // pixel.
      return out->valid;
    }
  Surface3d surf;
  GpuSpan entry = span(st.surface_base + table + 4ull * index, 4);
  uint32_t offset = 0;
  if (entry.cpu)
    std::memcpy(&offset, entry.cpu, 4);
  using P = PKT_SURFACE_STATE;
  // The packet's length is in 32-bit words, hence the factor of 4 for the span's bytes.
  GpuSpan m = entry.cpu && offset ? span(st.surface_base + offset, P::least * 4) : GpuSpan{};
  if (!m.cpu) {
    // An empty entry points at the surface base, where no surface state
    // can lie: what the unit read there would be no surface.
    problem(entry.cpu && !offset ? "binding table entry %u at 0x%08llx is empty"
                                 : "binding table entry %u at 0x%08llx: no surface state in the batch's objects",
            index, static_cast<unsigned long long>(st.surface_base + table));
  } else {
    const uint32_t *w = reinterpret_cast<const uint32_t *>(m.cpu);
    surf.type = intel_get(P::surface_type, w);
    surf.format = intel_get(P::surface_format, w);
    surf.address = w[P::base_address.word];
    // The state stores width, height, depth and pitch less one: a pitch field of 511 means 512
    // bytes.
    surf.width = intel_get(P::width, w) + 1;
    surf.height = intel_get(P::height, w) + 1;
    surf.depth = intel_get(P::depth, w) + 1;
    surf.pitch = intel_get(P::pitch, w) + 1;
    surf.mip_count = intel_get(P::mip_count, w);
    surf.tiled = intel_get(P::tiled, w);
    surf.tile_y = intel_get(P::tile_walk_y, w);
    surf.color_blend = intel_get(P::color_blend, w);
    // Bit 0 is red, 1 green, 2 blue and 3 alpha, the channel order of RtFormat, so write_colour()
    // can test the mask by channel index.
    surf.write_disable = intel_get(P::write_disable_red, w) | intel_get(P::write_disable_green, w) << 1 |
                         intel_get(P::write_disable_blue, w) << 2 | intel_get(P::write_disable_alpha, w) << 3;
    if (intel_get(P::x_offset, w) || intel_get(P::y_offset, w))
      problem("surface %u: x and y offsets are not modelled", index);
    // A cube's faces the sampler may read: all six, or the reads of the
    // others are undefined.
    if (surf.type == 3 && intel_get(P::cube_face_enables, w) != 0x3f)
      problem("surface %u: a cube with face enables 0x%02x", index, intel_get(P::cube_face_enables, w));
    // A null surface's address is not looked up, so a meaningless one there raises no problem.
    GpuSpan base = surf.type == kSurfaceNull ? GpuSpan{} : span(surf.address, 1);
    if (surf.type == kSurfaceNull) {
      surf.valid = true;  // no memory: reads give 0, writes are dropped
    } else if (!base.cpu) {
      problem("surface %u at 0x%08llx is outside the batch's objects", index,
              static_cast<unsigned long long>(surf.address));
    } else {
      // mem is moved back to the start of the object and origin holds the surface's place in it,
      // which lets pixel() check offsets against the object's full size.
      surf.mem = base.cpu - base.offset;
      surf.origin = base.offset;
      surf.size = base.object->size;
      surf.valid = true;
      const uint32_t object_tiling = base.object->tiling;
      const uint32_t tiling = !surf.tiled ? I915_TILING_NONE : surf.tile_y ? I915_TILING_Y : I915_TILING_X;
      // A disagreement is only reported. Pixels are still addressed by the tiling in the surface
      // state.
      if (object_tiling != tiling)
        problem("surface %u at 0x%08llx: its state says tiling %u, the object has %u", index,
                static_cast<unsigned long long>(surf.address), tiling, object_tiling);
    }
  }
  st.surfaces.emplace_back(uint64_t(table) << 8 | index, surf);
  *out = surf;
  return surf.valid;
}

namespace {}  // namespace

// The order of operands matters: callers pass the fragment's depth or alpha, or the stencil
// reference, as a, and the stored value or the alpha reference as b. A double holds every 32-bit
// integer exactly, so equality is reliable for them.
bool compare_function(uint32_t func, double a, double b) {
  switch (func) {
  case 0: return true;  // always
  case 1: return false;
  case 2: return a < b;
  case 3: return a == b;
  case 4: return a <= b;
  case 5: return a > b;
  case 6: return a != b;
  default: return a >= b;
  }
}

namespace {

// Codes 3 and 4 stop at 255 and 0, while 5 and 6 wrap: 255 + 1 gives 0, and 0 - 1 gives 255. The
// caller applies the write mask afterwards.
uint32_t stencil_op(uint32_t op, uint32_t value, uint32_t ref) {
  switch (op) {
  case 0: return value;  // keep
  case 1: return 0;
  case 2: return ref;
  case 3: return value == 255 ? 255 : value + 1;
  case 4: return value == 0 ? 0 : value - 1;
  case 5: return (value + 1) & 255;
  case 6: return (value - 1) & 255;
  default: return ~value & 255;
  }
}

// The blend factors the hardware defines: one, source colour and alpha,
// destination alpha and colour, saturated source alpha, constant colour
// and alpha (0x01-0x08), and with bit 4 each's inverse (0x11 zero), but
// for the saturated alpha's.
bool blend_factor_defined(uint32_t code) {
  return (code >= 0x01 && code <= 0x08) || (code >= 0x11 && code <= 0x18 && code != 0x16);
}
// Add, subtract, reverse subtract, min and max.
bool blend_function_defined(uint32_t func) { return func <= 4; }

// Blend factors (the CC unit's codes) for one channel.
float factor(uint32_t code, unsigned c, const float src[4], const float dst[4], const float constant[4]) {
  // Bit 4 turns the factor f into 1 - f, so 0x11 is the inverse of one, which is zero.
  const bool inverse = code & 0x10;
  float f = 1;
  switch (code & 0xf) {
  case 0x2: f = src[c]; break;
  case 0x3: f = src[3]; break;
  case 0x4: f = dst[3]; break;
  case 0x5: f = dst[c]; break;
  // The colour channels share one factor, limited by the room left in destination alpha: source
  // alpha 0.75 over destination alpha 0.5 gives min(0.75, 0.5) = 0.5. Alpha itself takes 1.
  case 0x6: f = c == 3 ? 1 : std::min(src[3], 1 - dst[3]); break;
  case 0x7: f = constant[c]; break;
  case 0x8: f = constant[3]; break;
  default: f = 1; break;  // 0x1
  }
  return inverse ? 1 - f : f;
}

// Min and max compare the unweighted colours and ignore both factors. The other results can leave
// the range 0 to 1; unorm() clamps them when the pixel is packed.
float blend(uint32_t func, float s, float d, float fs, float fd) {
  switch (func) {
  case 0: return s * fs + d * fd;
  case 1: return s * fs - d * fd;
  case 2: return d * fd - s * fs;
  case 3: return std::min(s, d);
  default: return std::max(s, d);  // 4
  }
}

// The fields generation 4's CC_UNIT_STATE shares by name with generation
// 6's depth-stencil (D), blend (B) and colour-calculator (C) states.
template <class D, class B, class C>
void cc_fields(const uint32_t *d, const uint32_t *b, const uint32_t *c, CcRules &r) {
  r.alpha_test = intel_get(B::alpha_test_enable, b);
  r.alpha_func = intel_get(B::alpha_test_func, b);
  r.alpha_ref = intel_get(C::alpha_ref, c);
  r.depth_test = intel_get(D::depth_test_enable, d);
  r.depth_write = intel_get(D::depth_write_enable, d);
  r.depth_func = intel_get(D::depth_func, d);
  r.stencil = intel_get(D::stencil_enable, d);
  r.stencil_write = intel_get(D::stencil_write_enable, d);
  r.two_sided = intel_get(D::two_sided_stencil_enable, d);
  // These values are matched to the members of CcRules::Face by position, so their order must
  // follow its declaration. The reference comes from the colour-calculator state, the rest from
  // the depth-stencil state.
  r.face[0] = {intel_get(D::stencil_func, d),          intel_get(D::stencil_fail_op, d),
               intel_get(D::stencil_depth_fail_op, d), intel_get(D::stencil_pass_op, d),
               intel_get(C::stencil_ref, c),           intel_get(D::stencil_test_mask, d),
               intel_get(D::stencil_write_mask, d)};
  r.face[1] = {intel_get(D::back_stencil_func, d),          intel_get(D::back_stencil_fail_op, d),
               intel_get(D::back_stencil_depth_fail_op, d), intel_get(D::back_stencil_pass_op, d),
               intel_get(C::back_stencil_ref, c),           intel_get(D::back_stencil_test_mask, d),
               intel_get(D::back_stencil_write_mask, d)};
  r.func = intel_get(B::blend_func, b);
  r.src = intel_get(B::src_blend_factor, b), r.dst = intel_get(B::dst_blend_factor, b);
  // Without independent alpha blending the colour's function and factors are copied to alpha, so
  // later code can use the alpha set without asking which case holds.
  const bool separate = intel_get(B::independent_alpha_blend_enable, b);
  r.alpha_func_blend = separate ? intel_get(B::alpha_blend_func, b) : r.func;
  r.alpha_src = separate ? intel_get(B::alpha_src_blend_factor, b) : r.src;
  r.alpha_dst = separate ? intel_get(B::alpha_dst_blend_factor, b) : r.dst;
  r.logic_op = intel_get(B::logic_op_enable, b);
  r.logic_func = intel_get(B::logic_op_func, b);
}

}  // namespace

// Gives false when the rules can't be trusted to be complete: a state block that can't be read, a
// missing blend constant that is needed, or a reserved code.
bool Gpu3d::cc_rules(unsigned surface, CcRules &r) {
  if (gen() >= 6)
    return cc_rules_gen6(surface, r);
  using CC = PKT_CC_UNIT_STATE;
  const uint32_t *cc = state("CC_STATE", s->cc_state, CC::least);
  if (!cc)
    return false;
  r = CcRules{};
  cc_fields<CC, CC, CC>(cc, cc, cc, r);
  Surface3d rt;
  // Here blending needs both the unit's enable and the surface's own. The write disables also come
  // from the surface, so it is looked up again below even when blending is off; the second lookup
  // is served from the kept surfaces.
  r.blend = intel_get(CC::blend_enable, cc) && binding_surface(s->wm_bt, surface, &rt) && rt.color_blend;
  r.write_disable = binding_surface(s->wm_bt, surface, &rt) ? rt.write_disable : 0;
  std::memcpy(r.constant, s->blend_constant, sizeof r.constant);
  // Factors 0x07 and 0x08 (and their inverses) take the constant colour.
  bool constant = false;
  for (uint32_t f : {r.src, r.dst, r.alpha_src, r.alpha_dst})
    constant |= (f & 0xf) == 0x7 || (f & 0xf) == 0x8;
  // The constant is demanded only when blending is on and some factor reads it, so a batch that
  // never sets it can still draw otherwise.
  if (r.blend && constant &&
      !given(s->blend_constant_given, "blending by the constant colour", "3DSTATE_CONSTANT_COLOR"))
    return false;
  // The viewport pointer shares its word with other bits, so they are masked off to leave the
  // offset in place.
  return cc_codes_defined("CC_STATE", r) &&
         cc_viewport(cc[CC::cc_viewport.word] & intel_field_bits(CC::cc_viewport), r);
}

// Here surface selects the blend state, not a binding-table entry, and the write disables come
// from that state. No surface is consulted.
bool Gpu3d::cc_rules_gen6(unsigned surface, CcRules &r) {
  Gen6 &g = *g6;
  if (!g.blend_valid || !g.depth_stencil_valid || !g.color_calc_valid) {
    problem("a pixel without valid blend, depth-stencil and colour-calculator pointers");
    return false;
  }
  using B = PKT_BLEND_STATE;
  using D = PKT_DEPTH_STENCIL_STATE;
  using C = PKT_COLOR_CALC_STATE;
  if (surface >= 8) {
    problem("render target %u has no blend state", surface);
    return false;
  }
  // Blend states lie 8 bytes apart, so render target 2 reads at g.blend + 16. Depth-stencil and
  // colour-calculator states are shared by all the targets.
  const uint32_t *b = state("BLEND_STATE", g.blend + 8ull * surface, B::least);
  const uint32_t *d = state("DEPTH_STENCIL_STATE", g.depth_stencil, D::least);
  const uint32_t *c = state("COLOR_CALC_STATE", g.color_calc, C::least);
  if (!b || !d || !c)
    return false;
  if (intel_get(C::alpha_test_float, c)) {
    problem("COLOR_CALC_STATE: a float alpha reference is not modelled");
    return false;
  }
  r = CcRules{};
  cc_fields<D, B, C>(d, b, c, r);
  r.blend = intel_get(B::blend_enable, b);
  r.write_disable = intel_get(B::write_disable_red, b) | intel_get(B::write_disable_green, b) << 1 |
                    intel_get(B::write_disable_blue, b) << 2 | intel_get(B::write_disable_alpha, b) << 3;
  // The four constants are stored as floats in whole words, so their bits are copied as they are;
  // an integer conversion would change the values.
  const intel_field constant[4] = {C::constant_red, C::constant_green, C::constant_blue, C::constant_alpha};
  for (int i = 0; i < 4; i++)
    std::memcpy(&r.constant[i], &c[constant[i].word], 4);
  return cc_codes_defined("BLEND_STATE", r) &&
         given(g.cc_viewport_given, "the CC viewport", "3DSTATE_VIEWPORT_STATE_POINTERS with a CC viewport") &&
         cc_viewport(g.cc_viewport, r);
}

// Checks the codes only when blending is on, since otherwise nothing reads them. Past this check,
// the default cases of factor() and blend() stand for one and max alone.
bool Gpu3d::cc_codes_defined(const char *what, const CcRules &r) {
  if (!r.blend)
    return true;
  const uint32_t factors[4] = {r.src, r.dst, r.alpha_src, r.alpha_dst};
  for (uint32_t f : factors)
    if (!blend_factor_defined(f)) {
      problem("%s: blend factor 0x%02x is reserved", what, f);
      return false;
    }
  for (uint32_t f : {r.func, r.alpha_func_blend})
    if (!blend_function_defined(f)) {
      problem("%s: blend function %u is reserved", what, f);
      return false;
    }
  return true;
}

// The depth range is stored as floats and copied bit for bit. depth_stencil() clamps each tested
// fragment to it.
bool Gpu3d::cc_viewport(uint32_t offset, CcRules &r) {
  using VP = PKT_CC_VIEWPORT;
  const uint32_t *vp = state("CC_VIEWPORT", offset, VP::least);
  if (!vp)
    return false;
  std::memcpy(&r.depth_min, &vp[VP::min_depth.word], 4);
  std::memcpy(&r.depth_max, &vp[VP::max_depth.word], 4);
  return true;
}

float Gpu3d::depth_offset(float constant, float scale, float dzdx, float dzdy, float clamp) {
  // Its constant is in steps of the depth buffer's format.
  given(s->depth_given, "the depth offset", "3DSTATE_DEPTH_BUFFER");
  // A step of a 16-bit buffer, else of a 24-bit one.
  const float unit = s->depth.valid && s->depth.format == 5 ? 1.0f / 65536.0f : 1.0f / 16777216.0f;
  // The scale multiplies the steeper of the two slopes. With constant 0, scale 2 and slopes -0.25
  // and 0.1 the offset is 0.5. A positive clamp of 0.3 then caps it at 0.3; a negative clamp is a
  // lower bound instead, and zero means no limit.
  const float offset = constant * unit + scale * std::max(std::fabs(dzdx), std::fabs(dzdy));
  if (clamp > 0)
    return std::min(offset, clamp);
  if (clamp < 0)
    return std::max(offset, clamp);
  return offset;
}

// Finds the buffer's memory on first use: a null mem marks a buffer not yet looked up. A failure
// clears valid, so later calls return null without reporting it again. The pointer given is to the
// shared state, not a copy.
Surface3d *Gpu3d::depth_buffer() {
  if (!given(s->depth_given, "the depth and stencil tests", "3DSTATE_DEPTH_BUFFER"))
    return nullptr;
  Surface3d &d = s->depth;
  if (!d.valid)
    return nullptr;
  if (!d.mem) {
    // Format 5 takes 2 bytes a pixel, the other two accepted formats 4. Only format 2 has its top
    // byte read as stencil.
    d.cpp = d.format == 5 ? 2 : 4;
    if (d.format != 5 && d.format != 2 && d.format != 3) {
      problem("depth buffer format %u is not modelled", d.format);
      d.valid = false;
      return nullptr;
    }
    GpuSpan m = span(d.address, 1);
    if (!m.cpu) {
      problem("the depth buffer at 0x%08llx is outside the batch's objects",
              static_cast<unsigned long long>(d.address));
      d.valid = false;
      return nullptr;
    }
    d.mem = m.cpu - m.offset;
    d.origin = m.offset;
    d.size = m.object->size;
  }
  return &d;
}

// Both results stay 0 when there is no usable buffer or the pixel lies outside it. Depth is given
// as the raw stored integer, not scaled to 0 to 1.
void Gpu3d::stored_depth_stencil(int x, int y, uint32_t *depth, uint32_t *stencil) {
  *depth = *stencil = 0;
  const Surface3d *d = depth_buffer();
  const uint8_t *p = d ? d->pixel(x, y) : nullptr;
  if (!p)
    return;
  uint32_t stored = 0;
  std::memcpy(&stored, p, d->cpp);
  *depth = d->cpp == 2 ? stored : stored & 0xffffff;
  *stencil = d->format == 2 ? stored >> 24 : 0;
}

bool Gpu3d::depth_stencil(int x, int y, float z, bool back_facing) {
  CcRules r;
  return cc_rules(0, r) && depth_stencil(r, x, y, z, back_facing);
}

// Tests one fragment and updates the buffer in the same step, so it must run once per fragment and
// in drawing order. A pixel outside the buffer fails, while having no buffer passes.
bool Gpu3d::depth_stencil(const CcRules &r, int x, int y, float z, bool back_facing) {
  const bool depth_test = r.depth_test, stencil = r.stencil;
  if (!depth_test && !stencil)
    return true;
  Surface3d *buffer = depth_buffer();
  if (!buffer)
    return true;  // the null depth buffer passes
  Surface3d &d = *buffer;
  uint8_t *p = d.pixel(x, y);
  if (!p)
    return false;
  // Every fragment's depth is clamped to the CC viewport's range.
  z = std::max(r.depth_min, std::min(z, r.depth_max));
  // Starting from zero matters for a 2-byte format, where the copy fills only the low half.
  uint32_t stored = 0;
  std::memcpy(&stored, p, d.cpp);
  const uint32_t depth_max = d.cpp == 2 ? 0xffff : 0xffffff;
  const uint32_t depth_bits = d.cpp == 2 ? stored : stored & 0xffffff;
  uint32_t sval = d.format == 2 ? stored >> 24 : 0;
  // The product is formed in double because 24 bits of depth times a float's 24-bit mantissa
  // doesn't fit in a float. For a 16-bit buffer, 0.5 gives 32767.5, rounded to 32768.
  const uint32_t incoming = uint32_t(std::lround(double(std::clamp(z, 0.0f, 1.0f)) * depth_max));
  const bool depth_pass = !depth_test || compare_function(r.depth_func, incoming, depth_bits);
  bool pass = depth_pass;
  uint32_t new_stencil = sval;
  if (stencil && d.format == 2) {
    // Back faces use their own rules only when two-sided stencil is on; otherwise face 0 serves
    // both.
    const CcRules::Face &f = r.face[back_facing && r.two_sided ? 1 : 0];
    const bool stencil_pass = compare_function(f.func, f.ref & f.test_mask, sval & f.test_mask);
    // A stencil failure takes precedence over the depth result. With the depth test off depth_pass
    // is true, so the depth-fail operation can't be chosen.
    const uint32_t op = !stencil_pass ? f.fail : !depth_pass ? f.depth_fail : f.pass;
    if (r.stencil_write)
      new_stencil = (sval & ~f.write_mask) | (stencil_op(op, sval, f.ref) & f.write_mask);
    pass = stencil_pass && depth_pass;
  }
  // Depth and stencil are updated separately: a fragment that fails can still change the stencil,
  // but never the depth. With 0x05800000 stored and 0x400000 incoming, a passing depth write that
  // keeps the stencil gives 0x05400000.
  uint32_t out = stored;
  if (pass && depth_test && r.depth_write)
    out = d.cpp == 2 ? incoming : (out & 0xff000000u) | incoming;
  if (d.format == 2)
    out = (out & 0xffffff) | new_stencil << 24;
  std::memcpy(p, &out, d.cpp);
  return pass;
}

// Prepares what write_colour() needs for a target, and must succeed before it is called. A null
// surface succeeds without a format check, as nothing will be packed for it.
bool Gpu3d::colour_target(unsigned surface, unsigned blend_state, ColourTarget &t) {
  t = ColourTarget{};
  if (!binding_surface(s->wm_bt, surface, &t.surface))
    return false;
  t.null = t.surface.type == kSurfaceNull;
  if (!t.null) {
    const RtFormat *f = rt_format(t.surface.format);
    if (!f) {
      problem("render target %u: format 0x%03x is not modelled", surface, t.surface.format);
      return false;
    }
    // The surface's state gives no pixel size, so it is filled in from the format here; pixel()
    // depends on it.
    t.surface.cpp = f->cpp;
  }
  // Generation 6 picks its rules by blend state index, earlier ones by the surface, whose state
  // holds part of them.
  return cc_rules(gen() >= 6 ? blend_state : surface, t.rules);
}

// Compares in 8-bit steps against the integer reference: an alpha of 0.5 becomes 127.5, rounded to
// 128. NaN counts as 0.
bool Gpu3d::alpha_test_passes(const CcRules &r, const float colour[4]) {
  if (!r.alpha_test)
    return true;
  const float a = std::isnan(colour[3]) ? 0.0f : std::clamp(colour[3], 0.0f, 1.0f);
  return compare_function(r.alpha_func, std::lround(a * 255.0f), r.alpha_ref);
}

// Works in a fixed order: read the old pixel, blend, pack, apply the logic operation, then restore
// the protected bits. It doesn't run the alpha test or the depth and stencil tests.
void Gpu3d::write_colour(const ColourTarget &t, int x, int y, const float colour[4], float coverage) {
  if (t.null)
    return;
  const RtFormat *f = rt_format(t.surface.format);
  const CcRules &r = t.rules;
  uint8_t *p = t.surface.pixel(x, y);
  if (!p)
    return;  // outside the surface: the hardware drops it
  uint32_t old = 0;
  std::memcpy(&old, p, f->cpp);
  float dst[4];
  for (unsigned c = 0; c < 4; c++) {
    const uint32_t max = (1u << f->bits[c]) - 1;
    // The shift binds before the mask, so this isolates the channel. The check for 0 bits also
    // avoids dividing by a max of zero.
    dst[c] = f->bits[c] ? float(old >> f->shift[c] & max) / float(max) : 1.0f;
  }
  float src[4], rgba[4];
  for (unsigned c = 0; c < 4; c++)
    src[c] = std::isnan(colour[c]) ? 0.0f : std::clamp(colour[c], 0.0f, 1.0f);
  // Coverage scales alpha before blending, so factors that use source alpha see it too. With
  // blending off the scaled alpha is written directly.
  src[3] *= coverage;
  std::memcpy(rgba, src, sizeof rgba);
  if (r.blend) {
    // Results go to rgba because factors may read source alpha while other channels are still
    // being worked out. With factors 0x03 and 0x13 and the add function, red 1 at alpha 0.5 over
    // red 0 gives 1 * 0.5 + 0 * 0.5 = 0.5.
    for (unsigned c = 0; c < 4; c++) {
      const bool a = c == 3;
      rgba[c] = blend(a ? r.alpha_func_blend : r.func, src[c], dst[c],
                      factor(a ? r.alpha_src : r.src, c, src, dst, r.constant),
                      factor(a ? r.alpha_dst : r.dst, c, src, dst, r.constant));
    }
  }
  // value gathers the new bits, keep the bits that must stay as stored. With green disabled in the
  // 5-6-5 format, keep is 0x07e0.
  uint32_t value = 0, keep = 0;
  for (unsigned c = 0; c < 4; c++) {
    if (!f->bits[c])
      continue;
    const uint32_t mask = ((1u << f->bits[c]) - 1) << f->shift[c];
    if (r.write_disable >> c & 1)
      keep |= mask;
    else
      value |= unorm(rgba[c], f->bits[c]) << f->shift[c];
  }
  if (r.logic_op) {
    // Bit 2s + d of the function is the result for source bit s and
    // destination bit d.
    const uint32_t op = r.logic_func;
    uint32_t r = 0;
    // Function 6 has bits 1 and 2 set, giving (~value & old) | (value & ~old), an exclusive or.
    // For 2-byte formats the inversions also set bits above the pixel, which the final copy leaves
    // out.
    for (unsigned i = 0; i < 4; i++)
      if (op >> i & 1)
        r |= ((i & 2) ? value : ~value) & ((i & 1) ? old : ~old);
    value = r;
  }
  // This format's top byte has no channel in the table, so the loop above never protects it.
  // Without this the write would replace it with zeros or logic operation results.
  if (f->code == kB8G8R8X8Unorm)
    keep |= 0xff000000u;
  // The merge comes after the logic operation, so that disabled channels keep their stored bits
  // whatever the function gives.
  value = (value & ~keep) | (old & keep);
  std::memcpy(p, &value, f->cpp);
}

}  // namespace vorn_i915sim

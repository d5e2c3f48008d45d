// Vertex fetch: each vertex element read from its buffer in its surface
// format, and its four components stored as the element's component
// controls say. Element i fills VUE input slot i.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu3d_state.h"

namespace vorn_i915sim {

namespace {

// The vertex source formats the model reads: components, their size in
// bytes and how they convert. Normalized formats map onto [0, 1] or, signed,
// c / (2^(n-1) - 1) clamped to -1; scaled ones give the integer as a float;
// 64-bit and 16-bit floats are converted to 32-bit; the integer formats pass
// their bits through.
enum class Conv : uint8_t { f32, f64, f16, unorm, snorm, uscaled, sscaled, uint, sint, bgra_unorm };
struct VertexFormat {
  uint32_t code;
  uint8_t components, size;
  Conv conv;
};
constexpr VertexFormat kVertexFormats[] = {
    {0x000, 4, 4, Conv::f32},     {0x040, 3, 4, Conv::f32},        {0x085, 2, 4, Conv::f32},
    {0x0d8, 1, 4, Conv::f32},     {0x0c0, 4, 1, Conv::bgra_unorm}, {0x0c7, 4, 1, Conv::unorm},
    {0x193, 3, 1, Conv::unorm},   {0x106, 2, 1, Conv::unorm},      {0x140, 1, 1, Conv::unorm},
    {0x0f5, 4, 1, Conv::uscaled}, {0x196, 3, 1, Conv::uscaled},    {0x11d, 2, 1, Conv::uscaled},
    {0x14a, 1, 1, Conv::uscaled}, {0x0c9, 4, 1, Conv::snorm},      {0x194, 3, 1, Conv::snorm},
    {0x107, 2, 1, Conv::snorm},   {0x141, 1, 1, Conv::snorm},      {0x0f4, 4, 1, Conv::sscaled},
    {0x195, 3, 1, Conv::sscaled}, {0x11c, 2, 1, Conv::sscaled},    {0x149, 1, 1, Conv::sscaled},
    {0x080, 4, 2, Conv::unorm},   {0x19c, 3, 2, Conv::unorm},      {0x0cc, 2, 2, Conv::unorm},
    {0x10a, 1, 2, Conv::unorm},   {0x094, 4, 2, Conv::uscaled},    {0x19f, 3, 2, Conv::uscaled},
    {0x0f7, 2, 2, Conv::uscaled}, {0x11f, 1, 2, Conv::uscaled},    {0x081, 4, 2, Conv::snorm},
    {0x19d, 3, 2, Conv::snorm},   {0x0cd, 2, 2, Conv::snorm},      {0x10b, 1, 2, Conv::snorm},
    {0x093, 4, 2, Conv::sscaled}, {0x19e, 3, 2, Conv::sscaled},    {0x0f6, 2, 2, Conv::sscaled},
    {0x11e, 1, 2, Conv::sscaled}, {0x084, 4, 2, Conv::f16},        {0x0d0, 2, 2, Conv::f16},
    {0x10e, 1, 2, Conv::f16},     {0x197, 4, 8, Conv::f64},        {0x198, 3, 8, Conv::f64},
    {0x005, 2, 8, Conv::f64},     {0x08d, 1, 8, Conv::f64},        {0x004, 4, 4, Conv::snorm},
    {0x044, 3, 4, Conv::snorm},   {0x08c, 2, 4, Conv::snorm},      {0x0f2, 1, 4, Conv::snorm},
    {0x003, 4, 4, Conv::unorm},   {0x043, 3, 4, Conv::unorm},      {0x08b, 2, 4, Conv::unorm},
    {0x0f1, 1, 4, Conv::unorm},   {0x007, 4, 4, Conv::sscaled},    {0x045, 3, 4, Conv::sscaled},
    {0x095, 2, 4, Conv::sscaled}, {0x0f8, 1, 4, Conv::sscaled},    {0x008, 4, 4, Conv::uscaled},
    {0x046, 3, 4, Conv::uscaled}, {0x096, 2, 4, Conv::uscaled},    {0x0f9, 1, 4, Conv::uscaled},
    {0x001, 4, 4, Conv::sint},    {0x041, 3, 4, Conv::sint},       {0x086, 2, 4, Conv::sint},
    {0x0d6, 1, 4, Conv::sint},    {0x002, 4, 4, Conv::uint},       {0x042, 3, 4, Conv::uint},
    {0x087, 2, 4, Conv::uint},    {0x0d7, 1, 4, Conv::uint},
};

// Component controls.
enum : uint32_t {
  kNoStore = 0,
  kStoreSrc = 1,
  kStore0 = 2,
  kStore1Flt = 3,
  kStore1Int = 4,
  kStoreVid = 5,
  kStoreIid = 6
};

uint64_t raw(const uint8_t *p, unsigned size) {
  uint64_t v = 0;
  std::memcpy(&v, p, size);
  return v;
}

float half_to_float(uint32_t h) {
  const uint32_t exponent = h >> 10 & 0x1f, mantissa = h & 0x3ff;
  const float sign = h & 0x8000 ? -1.0f : 1.0f;
  if (exponent == 0)
    return sign * std::ldexp(float(mantissa), -24);
  if (exponent == 31)
    return mantissa ? NAN : sign * INFINITY;
  return sign * std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
}

float convert(Conv conv, uint64_t wide, unsigned size) {
  const uint32_t bits = uint32_t(wide);
  const unsigned shift = size >= 4 ? 0 : 32 - 8 * size;
  const int32_t sbits = int32_t(bits << shift) >> shift;
  // Normalized and scaled elements are at most 32 bits (a double is only ever a float).
  const unsigned bits_wide = 8 * std::min(size, 4u);
  const double umax = double((uint64_t(1) << bits_wide) - 1), smax = double((uint64_t(1) << (bits_wide - 1)) - 1);
  switch (conv) {
  case Conv::f32: {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  case Conv::f64: {
    double d;
    std::memcpy(&d, &wide, 8);
    return float(d);
  }
  case Conv::f16: return half_to_float(bits);
  case Conv::unorm:
  case Conv::bgra_unorm: return float(double(bits) / umax);
  case Conv::snorm: return std::fmax(float(double(sbits) / smax), -1.0f);
  case Conv::uscaled: return float(bits);
  case Conv::sscaled: return float(sbits);
  case Conv::uint:
  case Conv::sint: {
    float f;
    std::memcpy(&f, &bits, 4);  // integers stay integers in the VUE
    return f;
  }
  }
  return 0;
}

}  // namespace

bool Gpu3d::fetch(uint32_t index, uint32_t vertex_id, uint32_t instance, Vue &inputs) {
  State &st = *s;
  inputs.assign(st.elements.size(), vec4{});
  for (size_t e = 0; e < st.elements.size(); e++) {
    const VertexElement &el = st.elements[e];
    vec4 &out = inputs[e];
    float src[4] = {0, 0, 0, 1};
    bool uses_source = false;
    for (uint32_t c : el.component)
      uses_source |= c == kStoreSrc;
    if (uses_source) {
      if (!el.valid || el.buffer >= 33 || !st.vb[el.buffer].valid) {
        problem("vertex element %zu reads a buffer never set", e);
        return false;
      }
      const VertexFormat *f = nullptr;
      for (const VertexFormat &k : kVertexFormats)
        if (k.code == el.format)
          f = &k;
      if (!f) {
        problem("vertex element %zu: source format 0x%03x is not modelled", e, el.format);
        return false;
      }
      const VertexBuffer &vb = st.vb[el.buffer];
      const uint32_t i = vb.instanced ? (vb.step_rate ? instance / vb.step_rate : 0) : index;
      // A fetch past the buffer (the 965's maximum index, Ironlake's end
      // address) reads zeros, as the hardware's bounds check makes it; a
      // buffer of pitch 0 (a constant attribute) reads its first vertex
      // for every index.
      const uint64_t addr = vb.address + uint64_t(i) * vb.pitch + el.offset;
      const uint64_t bytes = uint64_t(f->components) * f->size;
      const bool outside =
          (gen() == 4 && !vb.instanced && vb.pitch && i > vb.max_index) || (vb.end && addr + bytes > vb.end);
      GpuSpan m = outside ? GpuSpan{} : span(addr, bytes);
      if (!outside && !m.cpu) {
        problem("vertex buffer %u at 0x%08llx is outside the batch's objects", el.buffer,
                static_cast<unsigned long long>(addr));
        return false;
      }
      for (unsigned c = 0; c < f->components; c++)
        src[c] = outside ? 0.0f : convert(f->conv, raw(m.cpu + c * f->size, f->size), f->size);
      if (f->conv == Conv::bgra_unorm)
        std::swap(src[0], src[2]);
      if (f->conv == Conv::uint || f->conv == Conv::sint)
        for (unsigned c = f->components; c < 4; c++) {
          const uint32_t fill = c == 3 ? 1 : 0;  // integer (0, 0, 0, 1)
          std::memcpy(&src[c], &fill, 4);
        }
    }
    for (unsigned c = 0; c < 4; c++) {
      uint32_t bits = 0;
      switch (el.component[c]) {
      case kNoStore: continue;
      case kStoreSrc: out[c] = src[c]; continue;
      case kStore0: out[c] = 0.0f; continue;
      case kStore1Flt: out[c] = 1.0f; continue;
      case kStore1Int: bits = 1; break;
      case kStoreVid: bits = vertex_id; break;
      case kStoreIid: bits = instance; break;
      default: problem("vertex element %zu: component control %u", e, el.component[c]); return false;
      }
      std::memcpy(&out[c], &bits, 4);
    }
  }
  return true;
}

}  // namespace vorn_i915sim

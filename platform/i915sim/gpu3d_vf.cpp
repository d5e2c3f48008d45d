// Vertex fetch: each vertex element read from its buffer in its surface
// format, and its four components stored as the element's component
// controls say. Element i fills VUE input slot i.
#include <cmath>
#include <cstring>

#include "gpu3d_state.h"

namespace vorn_i915sim {

namespace {

// The vertex source formats the model reads: components, their size in
// bytes and how they convert.
enum class Conv : uint8_t { f32, unorm, snorm, uscaled, sscaled, uint, sint, bgra_unorm };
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
    {0x11e, 1, 2, Conv::sscaled}, {0x004, 4, 4, Conv::sint},       {0x044, 3, 4, Conv::sint},
    {0x08c, 2, 4, Conv::sint},    {0x0f2, 1, 4, Conv::sint},       {0x003, 4, 4, Conv::uint},
    {0x043, 3, 4, Conv::uint},    {0x08b, 2, 4, Conv::uint},       {0x0f1, 1, 4, Conv::uint},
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

uint32_t raw(const uint8_t *p, unsigned size) {
  uint32_t v = 0;
  std::memcpy(&v, p, size);
  return v;
}

float convert(Conv conv, uint32_t bits, unsigned size) {
  const unsigned shift = 32 - 8 * size;
  const int32_t sbits = int32_t(bits << shift) >> shift;
  const float umax = float((uint64_t(1) << (8 * size)) - 1), smax = float((uint64_t(1) << (8 * size - 1)) - 1);
  switch (conv) {
  case Conv::f32: {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  case Conv::unorm:
  case Conv::bgra_unorm: return float(bits) / umax;
  case Conv::snorm: return std::fmax(float(sbits) / smax, -1.0f);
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

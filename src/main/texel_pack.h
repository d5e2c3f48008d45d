// Packing of 8-bit channels into the words of the packed colour formats,
// shared by the texel stores, the per-texel writers and the drivers' span
// and clear code, so that every path writes the same bits. Each channel
// keeps its top bits; a 1-bit alpha is set for any non-zero alpha.
#ifndef VORN_MAIN_TEXEL_PACK_H
#define VORN_MAIN_TEXEL_PACK_H

#include <cstdint>
#include <cstring>

namespace vorn_texel {

// Unaligned little-endian words in texel memory.
template <typename T>
inline void put(uint8_t *dst, T value) {
  std::memcpy(dst, &value, sizeof value);
}
template <typename T>
inline T get(const uint8_t *src) {
  T value;
  std::memcpy(&value, src, sizeof value);
  return value;
}

constexpr uint16_t swap16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }

// Four bytes into a word, the first the most significant.
constexpr uint32_t word(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0) {
  return (b3 & 0xFF) << 24 | (b2 & 0xFF) << 16 | (b1 & 0xFF) << 8 | (b0 & 0xFF);
}

constexpr uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }
constexpr uint16_t argb4444(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
}
constexpr uint16_t argb1555(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return uint16_t((a ? 1u : 0u) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}
constexpr uint16_t rgba5551(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint16_t((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | (a ? 1u : 0u));
}
constexpr uint8_t rgb332(uint8_t r, uint8_t g, uint8_t b) { return uint8_t((r >> 5) << 5 | (g >> 5) << 2 | b >> 6); }

}  // namespace vorn_texel

#endif

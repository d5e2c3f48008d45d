// The FXT1 block decoder: texel t (0-31) of a 128-bit block, 8 x 4 texels,
// as RGBA bytes. Texels 0-15 are the left 4 x 4 half, 16-31 the right; the
// block's top three bits choose its mode (HI, CHROMA, ALPHA, MIXED). Header
// only, of fixed-width integers, so that the simulated device's sampler
// decodes the blocks as the texel fetch does.
#ifndef VORN_MAIN_TEXCOMPRESS_FXT1_BLOCK_H
#define VORN_MAIN_TEXCOMPRESS_FXT1_BLOCK_H

#include <array>
#include <cstdint>

namespace vorn_fxt1 {

using rgba_bytes = std::array<int32_t, 4>;

inline uint32_t block_word(const uint8_t *block, unsigned n) {
  const uint8_t *b = block + 4 * n;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// n (<= 32) bits from bit pos of the block.
inline uint32_t block_bits(const uint8_t *block, unsigned pos, unsigned n) {
  uint64_t lo = block_word(block, pos / 32);
  if (pos / 32 < 3)
    lo |= uint64_t(block_word(block, pos / 32 + 1)) << 32;
  return uint32_t((lo >> (pos % 32)) & ((uint64_t(1) << n) - 1));
}

inline int32_t expand5(uint32_t v) { return int32_t((v * 255 + 15) / 31); }
inline int32_t expand6(uint32_t v) { return int32_t((v * 255 + 31) / 63); }

// The 5-bit fields of a 15-bit colour: blue low, then green, then red.
struct colour555 {
  uint32_t r, g, b;
};
inline colour555 colour_at(const uint8_t *block, unsigned pos) {
  const uint32_t v = block_bits(block, pos, 15);
  return {v >> 10 & 31, v >> 5 & 31, v & 31};
}
inline rgba_bytes expand(colour555 c, int32_t alpha = 255) { return {expand5(c.r), expand5(c.g), expand5(c.b), alpha}; }

// The 2-bit index of texel t in the CHROMA, ALPHA and MIXED modes.
inline uint32_t index2(const uint8_t *block, int32_t t) {
  return t < 16 ? block_word(block, 0) >> (2 * t) & 3 : block_word(block, 1) >> (2 * (t - 16)) & 3;
}

// (steps - i) parts of a and i parts of b, divided by steps with rounding
// bias `bias`, for every channel.
inline rgba_bytes blend(const rgba_bytes &a, const rgba_bytes &b, int32_t i, int32_t steps, int32_t bias) {
  rgba_bytes r;
  for (int c = 0; c < 4; ++c)
    r[c] = ((steps - i) * a[c] + i * b[c] + bias) / steps;
  return r;
}

inline constexpr rgba_bytes kTransparent{0, 0, 0, 0};

inline rgba_bytes decode_hi(const uint8_t *block, int32_t t) {
  const int32_t i = int32_t(block_bits(block, unsigned(3 * t), 3));
  if (i == 7)
    return kTransparent;
  return blend(expand(colour_at(block, 96)), expand(colour_at(block, 111)), i, 6, 3);
}

inline rgba_bytes decode_chroma(const uint8_t *block, int32_t t) {
  return expand(colour_at(block, 64 + 15 * index2(block, t)));
}

inline rgba_bytes decode_alpha(const uint8_t *block, int32_t t) {
  const int32_t i = int32_t(index2(block, t));
  auto endpoint = [block](unsigned n) {
    return expand(colour_at(block, 64 + 15 * n), expand5(block_bits(block, 109 + 5 * n, 5)));
  };
  if (!block_bits(block, 124, 1))
    return i == 3 ? kTransparent : endpoint(unsigned(i));
  // Interpolated: colour 1 is the shared endpoint of both halves.
  return blend(endpoint(t < 16 ? 0 : 2), endpoint(1), i, 3, 1);
}

inline rgba_bytes decode_mixed(const uint8_t *block, int32_t t) {
  const unsigned half = t < 16 ? 0 : 1;
  const int32_t i = int32_t(index2(block, t));
  const uint32_t extra = block_bits(block, 125 + half, 1);
  const colour555 f = colour_at(block, 64 + 30 * half), s = colour_at(block, 79 + 30 * half);
  rgba_bytes second = expand(s);
  second[1] = expand6(s.g << 1 | extra);
  if (block_bits(block, 124, 1)) {
    if (i == 3)
      return kTransparent;
    const rgba_bytes first = expand(f);
    if (i == 0)
      return first;
    if (i == 2)
      return second;
    return blend(first, second, 1, 2, 0);
  }
  const uint32_t word = block_word(block, half);
  rgba_bytes first = expand(f);
  first[1] = expand6(f.g << 1 | (extra ^ (word >> 1 & 1)));
  return blend(first, second, i, 3, 1);
}

// Texel t of a block in whichever mode it has.
inline rgba_bytes decode(const uint8_t *block, int32_t t) {
  switch (block_word(block, 3) >> 29) {
  case 0:
  case 1: return decode_hi(block, t);
  case 2: return decode_chroma(block, t);
  case 3: return decode_alpha(block, t);
  default: return decode_mixed(block, t);
  }
}

// The texel number within its block of texel (i, j) of an image.
inline int32_t texel_in_block(int32_t i, int32_t j) { return (j % 4) * 4 + (i % 4) + ((i % 8) >= 4 ? 16 : 0); }

}  // namespace vorn_fxt1

#endif

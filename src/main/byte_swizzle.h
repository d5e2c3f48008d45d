// Vector kernels for the 8-bit swizzles of pixel unpacking and texel
// storing: the straight copy, and three- or four-byte pixels rearranged
// into four-byte pixels. A swizzle kernel does the whole 16-byte blocks it
// can and returns how many pixels it wrote; the caller's scalar loop
// finishes the rest, so both give the same bytes. SSSE3 is picked at run
// time; elsewhere the swizzle kernels do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define VORN_BYTE_SWIZZLE_SSSE3 1
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn_swizzle {

// The identity: n bytes copied by 16-byte loads and stores, four at a
// time. As fast as memcpy whatever the two addresses; the string move the
// C library takes for copies of a few kilobytes is ten times slower on some
// processors when the destination lies a few bytes past the source modulo
// 4 KiB, as the rows of two images often do.
inline void copy_bytes(uint8_t *dst, const uint8_t *src, size_t n) {
#if defined(__SSE2__)
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 48), d);
  }
  if (i < n)
    std::memcpy(dst + i, src + i, n - i);
#else
  if (n)
    std::memcpy(dst, src, n);
#endif
}

// from[k]: the source byte of destination byte k, or -1 for fill[k].
#if VORN_BYTE_SWIZZLE_SSSE3
__attribute__((target("ssse3"))) inline size_t to_4x8_ssse3(uint8_t *dst, const uint8_t *src, size_t n,
                                                            unsigned src_comps, const int8_t from[4],
                                                            const uint8_t fill[4]) {
  alignas(16) uint8_t ctrl[16], constant[16];
  for (unsigned p = 0; p < 4; ++p)
    for (unsigned k = 0; k < 4; ++k) {
      const bool sourced = from[k] >= 0;
      ctrl[4 * p + k] = sourced ? static_cast<uint8_t>(p * src_comps + static_cast<unsigned>(from[k])) : 0x80;
      constant[4 * p + k] = sourced ? 0 : fill[k];
    }
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i *>(ctrl));
  const __m128i fixed = _mm_load_si128(reinterpret_cast<const __m128i *>(constant));
#define VORN_PIXELS4(v) _mm_or_si128(_mm_shuffle_epi8((v), shuffle), fixed)
  auto store = [](uint8_t *d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v); };
  auto load = [](const uint8_t *s) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)); };
  size_t i = 0;
  const uint8_t *s = src;
  // The loads of a step before its stores: eight four-byte pixels (more
  // make the stores of window rows slower), or sixteen three-byte pixels,
  // whose 48 bytes the byte alignments cut into four 12-byte groups.
  if (src_comps == 4) {
    const size_t blocks = n / 8 * 8;
    for (size_t b = 0; b < blocks; b += 8) {
      const size_t at = 4 * b;
      const __m128i v0 = load(src + at), v1 = load(src + at + 16);
      store(dst + at, VORN_PIXELS4(v0));
      store(dst + at + 16, VORN_PIXELS4(v1));
    }
    i = blocks, s += 4 * blocks, dst += 4 * blocks;
  } else {
    for (; i + 16 <= n; i += 16, s += 48, dst += 64) {
      const __m128i v0 = load(s), v1 = load(s + 16), v2 = load(s + 32);
      store(dst, VORN_PIXELS4(v0));
      store(dst + 16, VORN_PIXELS4(_mm_alignr_epi8(v1, v0, 12)));
      store(dst + 32, VORN_PIXELS4(_mm_alignr_epi8(v2, v1, 8)));
      store(dst + 48, VORN_PIXELS4(_mm_srli_si128(v2, 4)));
    }
  }
  // Then four at a time; three-byte pixels stop early so the 16-byte load
  // never runs past the source.
  for (const size_t step = src_comps * 4; i + 4 <= n && (n - i) * src_comps >= 16; i += 4, s += step, dst += 16)
    store(dst, VORN_PIXELS4(load(s)));
#undef VORN_PIXELS4
  return i;
}
#endif

inline bool have_ssse3() {
#if VORN_BYTE_SWIZZLE_SSSE3
  static const bool supported = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
  return supported;
#else
  return false;
#endif
}

// Pixels of src_comps (3 or 4) bytes into four-byte pixels.
inline size_t to_4x8(uint8_t *dst, const uint8_t *src, size_t n, unsigned src_comps, const int8_t from[4],
                     const uint8_t fill[4]) {
#if VORN_BYTE_SWIZZLE_SSSE3
  if ((src_comps == 3 || src_comps == 4) && have_ssse3())
    return to_4x8_ssse3(dst, src, n, src_comps, from, fill);
#else
  (void)dst, (void)src, (void)n, (void)src_comps, (void)from, (void)fill;
#endif
  return 0;
}

}  // namespace vorn_swizzle

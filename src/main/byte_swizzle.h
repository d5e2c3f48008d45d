// Vector kernels for the 8-bit swizzles of pixel unpacking and texel
// storing: three- or four-byte pixels rearranged into four-byte pixels. Each
// kernel does the whole 16-byte blocks it can and returns how many pixels it
// wrote; the caller's scalar loop finishes the rest, so both give the same
// bytes. SSSE3 is picked at run time; elsewhere the kernels do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define VORN_BYTE_SWIZZLE_SSSE3 1
#endif

namespace vorn_swizzle {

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
  const size_t step = src_comps * 4;
  size_t i = 0;
  // A 16-byte load covers four pixels of either width; three-byte pixels
  // stop early so the load never runs past the source.
  for (const uint8_t *s = src; i + 4 <= n && (n - i) * src_comps >= 16; i += 4, s += step, dst += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_or_si128(_mm_shuffle_epi8(v, shuffle), fixed));
  }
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

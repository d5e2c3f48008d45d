// The vector kernels of the 8-bit swizzles against a plain loop, for every
// pixel count around their block sizes, unaligned: the same bytes, nothing
// read past the source (the buffers are exactly the span's size) and
// nothing written past the destination.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "main/byte_swizzle.h"

namespace {

std::vector<uint8_t> pattern(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = uint8_t(i * 131 + seed);
  return v;
}

TEST(ByteSwizzle, CopyIsTheIdentityForEverySizeAndOffset) {
  for (size_t n = 0; n <= 200; ++n)
    for (size_t offset : {0, 1, 7, 16}) {
      const std::vector<uint8_t> src = pattern(n + offset, 3);
      std::vector<uint8_t> dst(n + offset + 1, 0xEE);
      vorn_swizzle::copy_bytes(dst.data() + offset, src.data() + offset, n);
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(dst[offset + i], src[offset + i]) << n << " bytes at " << offset << ", byte " << i;
      ASSERT_EQ(dst.back(), 0xEE) << "wrote past " << n << " bytes";
    }
}

TEST(ByteSwizzle, FourBytePixelsFromThreeAndFour) {
  struct Case {
    const char *name;
    unsigned src_comps;
    int8_t from[4];
  } const cases[] = {
      {"rgb to rgba", 3, {0, 1, 2, -1}}, {"bgr to rgba", 3, {2, 1, 0, -1}},          {"bgra to rgba", 4, {2, 1, 0, 3}},
      {"abgr to rgba", 4, {3, 2, 1, 0}}, {"rgba, alpha replaced", 4, {0, 1, 2, -1}},
  };
  const uint8_t fill[4] = {0x11, 0x22, 0x33, 0xFF};
  for (const Case &c : cases)
    for (size_t n = 0; n <= 40; ++n)
      for (size_t offset : {0, 5}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << n << " pixels at offset " << offset);
        const std::vector<uint8_t> src = pattern(n * c.src_comps + offset, 9);
        std::vector<uint8_t> dst(n * 4 + offset + 1, 0xEE);
        const uint8_t *s = src.data() + offset;
        uint8_t *d = dst.data() + offset;
        const size_t done = vorn_swizzle::to_4x8(d, s, n, c.src_comps, c.from, fill);
        ASSERT_LE(done, n);
        for (size_t i = 0; i < done; ++i)
          for (int k = 0; k < 4; ++k)
            ASSERT_EQ(d[4 * i + k], c.from[k] >= 0 ? s[i * c.src_comps + unsigned(c.from[k])] : fill[k])
                << "pixel " << i << " byte " << k;
        for (size_t i = done * 4; i < dst.size() - offset; ++i)
          ASSERT_EQ(d[i], 0xEE) << "byte " << i << " beyond the pixels the kernel did";
        // Only the tail below a block is left for the caller.
        if (vorn_swizzle::have_ssse3()) {
          EXPECT_LT(n - done, c.src_comps == 4 ? 4u : 6u);
        }
      }
}

}  // namespace

// The utility layer: half floats, square roots, parsing, strings, memory,
// bit scans and the dynamic loader.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "util/imports.h"

namespace {

// Copies the bits out, because comparing floats directly cannot tell -0.0 from 0.0 and finds a NaN
// unequal even to itself.
uint32_t bits_of(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

float float_of(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}

// An exponent of all ones with a non-zero mantissa. 0x7C00 has a zero mantissa and is infinity, so
// it does not count.
bool half_is_nan(uint16_t h) { return (h & 0x7C00) == 0x7C00 && (h & 0x3FF); }

TEST(HalfFloat, EveryPatternRoundTrips) {
  // The counter is wider than the pattern: a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (uint32_t h = 0; h <= 0xFFFF; h++) {
    const uint16_t half = static_cast<uint16_t>(h);
    const float f = _vorn_float_from_half(half);
    const uint16_t back = _vorn_half_from_float(f);
    if (half_is_nan(half)) {
      ASSERT_TRUE(std::isnan(f)) << std::hex << h;
      // NaNs keep their sign but not their payload, which becomes 1 both ways: 0xFE00 turns into
      // 0xFF800001 and comes back as 0xFC01.
      ASSERT_EQ(bits_of(f) & 0x7FFFFF, 1u) << std::hex << h;
      ASSERT_EQ(back, (half & 0x8000) | 0x7C01) << std::hex << h;
    } else {
      ASSERT_EQ(back, half) << std::hex << h;
    }
  }
}

TEST(HalfFloat, FromFloatTruncatesAtTheEdges) {
  // Extra mantissa bits are dropped, not rounded. 65520 would round to infinity under
  // round-to-nearest but stays at 0x7BFF, which is 65504; infinity starts at 65536. At the low end
  // 2^-24 is the smallest half, and 2^-25 falls to zero with its sign kept.
  const struct {
    float in;
    uint16_t out;
  } cases[] = {
      {65536.0f, 0x7C00},
      {65520.0f, 0x7BFF},
      {65519.99f, 0x7BFF},
      {1.0e-8f, 0x0000},
      {-0.0f, 0x8000},
      {0.0f, 0x0000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0x1p-24f, 0x0001},
      {0x1p-25f, 0x0000},
      {0x1p-14f, 0x0400},
      {0x1.ff8p-15f, 0x03FF},
      {float_of(0x00000001), 0x0000},  // single-precision denormal
      {float_of(0x80000001), 0x8000},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {-std::numeric_limits<float>::infinity(), 0xFC00},
      {float_of(0x7FC00000), 0x7C01},
      {float_of(0xFF800001), 0xFC01},
      {1.0e30f, 0x7C00},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_half_from_float(c.in), c.out) << c.in;
}

TEST(HalfFloat, ToFloat) {
  EXPECT_EQ(_vorn_float_from_half(0x0001), 0x1p-24f);
  EXPECT_EQ(_vorn_float_from_half(0x8001), -0x1p-24f);
  EXPECT_EQ(_vorn_float_from_half(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(_vorn_float_from_half(0xFC00), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(_vorn_float_from_half(0x3C00), 1.0f);
  EXPECT_EQ(_vorn_float_from_half(0x7BFF), 65504.0f);
  // Checked as bits, since -0.0 == 0.0 would let a lost sign pass.
  EXPECT_EQ(bits_of(_vorn_float_from_half(0x8000)), 0x80000000u);
  EXPECT_EQ(bits_of(_vorn_float_from_half(0xFE00)), 0xFF800001u);
}

TEST(SquareRoot, TableLookupIsCloseToTheLibrary) {
  // Filled before the first lookup, so this test does not lean on another having run.
  _vorn_init_sqrt_table();
  EXPECT_EQ(_vorn_sqrt_lookup(0.0f), 0.0f);
  EXPECT_EQ(_vorn_sqrt_lookup(1.0f), 1.0f);
  EXPECT_EQ(_vorn_sqrt_lookup(4.0f), 2.0f);
  EXPECT_EQ(_vorn_sqrt_lookup(0.25f), 0.5f);
  for (float x : {2.0f, 3.0f, 0.1f, 0.5f, 7.9f, 123.456f, 1.0e6f, 3.3e-5f, 1.0e-30f}) {
    const float exact = std::sqrt(x);
    // The tolerance is relative: for 2.0 the result may fall short of 1.41421 by about 0.022, and
    // the next check forbids any excess.
    EXPECT_NEAR(_vorn_sqrt_lookup(x), exact, exact / 64.0f) << x;
    EXPECT_LE(_vorn_sqrt_lookup(x), exact) << "the table truncates: " << x;
  }
  EXPECT_EQ(_vorn_sqrt_double(2.0), std::sqrt(2.0));
}

TEST(SquareRoot, FastInverseIsAccurate) {
  for (float x : {1.0f, 2.0f, 0.01f, 100.0f, 12345.0f, 1.0e-6f}) {
    const float exact = 1.0f / std::sqrt(x);
    EXPECT_NEAR(_vorn_fast_inv_sqrt(x), exact, exact * 1.0e-5f) << x;
  }
}

TEST(CLocaleParsing, ParsesWithAPointUnderAnyLocale) {
  char *end = nullptr;
  EXPECT_EQ(_vorn_strtod_c_locale("2.5 rest", &end), 2.5);
  EXPECT_STREQ(end, " rest");
  EXPECT_EQ(_vorn_strtof_c_locale("1.5e2", &end), 150.0f);
  EXPECT_STREQ(end, "");

  // A locale whose decimal separator is a comma: an installed one, or one
  // compiled into a temporary directory.
  const char *comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
  bool found = false;
  // The short circuit stops calling setlocale after the first success, so that locale stays active
  // for the checks below.
  for (const char *name : comma_locales)
    found = found || setlocale(LC_NUMERIC, name) != nullptr;
  std::string dir;
  if (!found) {
    char templ[] = "/tmp/vorn_locale_XXXXXX";
    // mkdtemp writes the generated name over the X's, which is why the template is a writable
    // array.
    if (mkdtemp(templ)) {
      dir = templ;
      const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
      if (system(cmd.c_str()) == 0) {
        // glibc searches LOCPATH for compiled locales, so it must be set before the setlocale call
        // that follows.
        setenv("LOCPATH", dir.c_str(), 1);
        found = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
      }
    }
  }
  if (!found) {
    // GTEST_SKIP returns from the test, so the temporary directory has to be removed first.
    if (!dir.empty())
      system(("rm -rf " + dir).c_str());
    GTEST_SKIP() << "no locale with a decimal comma is available";
  }
  // Shows that the comma locale is really in force: strtod stops at the point and yields 2.
  // Without this the next two checks could pass while proving nothing.
  EXPECT_EQ(strtod("2.5", nullptr), 2.0) << "the application's locale uses a comma";
  EXPECT_EQ(_vorn_strtod_c_locale("2.5", nullptr), 2.5);
  EXPECT_EQ(_vorn_strtof_c_locale("2.5", nullptr), 2.5f);
  // The locale is process-wide, so leaving it set would change number parsing in later tests. The
  // checks above use EXPECT, so a mismatch still reaches this cleanup.
  setlocale(LC_NUMERIC, "C");
  if (!dir.empty()) {
    unsetenv("LOCPATH");
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
  }
}

TEST(Strings, DuplicateAndChecksum) {
  EXPECT_EQ(_vorn_duplicate_string(nullptr), nullptr);
  char *copy = _vorn_duplicate_string("vorn");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "vorn");
  _vorn_free_block(copy);

  // The sum is the length plus 2, plus each character times its position counted from 1. For "ab"
  // that is 4 + 97 + 196 = 297.
  EXPECT_EQ(_vorn_string_checksum(""), 2u);
  EXPECT_EQ(_vorn_string_checksum("a"), 3u + 97u);
  EXPECT_EQ(_vorn_string_checksum("ab"), 4u + 97u + 2u * 98u);
  EXPECT_EQ(_vorn_string_checksum("\xff"), 3u - 1u) << "characters are signed bytes";
  // Position 100 weighs 0, position 101 weighs 1 again.
  const std::string long_text = std::string(99, '\0' + 1) + "zz";
  // The length is 101, so this starts at 103. Ninety-nine characters of value 1 add 1 + 2 + ... +
  // 99 = 4950, and only the second z counts, giving 5175.
  uint32_t expected = static_cast<uint32_t>(long_text.size()) + 2;
  for (uint32_t i = 1; i <= 99; i++)
    expected += i;
  expected += 0 * 'z' + 1 * 'z';
  EXPECT_EQ(_vorn_string_checksum(long_text.c_str()), expected);
}

TEST(Strings, FormatIsBounded) {
  char buffer[8];
  // The result is the length the whole text needs, 9 for "abcdef-42", not what was stored. The
  // buffer keeps seven characters and the terminator, so a result of at least the buffer size
  // means truncation.
  EXPECT_EQ(_vorn_format_message(buffer, sizeof buffer, "%s-%d", "abcdef", 42), 9);
  EXPECT_STREQ(buffer, "abcdef-");
}

TEST(Environment, ReadsVariables) {
  setenv("VORN_TEST_VARIABLE", "value", 1);
  EXPECT_STREQ(_vorn_read_env("VORN_TEST_VARIABLE"), "value");
  unsetenv("VORN_TEST_VARIABLE");
  EXPECT_EQ(_vorn_read_env("VORN_TEST_VARIABLE"), nullptr);
}

int compare_ints(const void *a, const void *b) {
  const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  // Comparing instead of subtracting avoids signed overflow for operands far apart.
  return (x > y) - (x < y);
}

TEST(Search, BinarySearchFindsOrNot) {
  const int values[] = {1, 3, 5, 7, 9};
  const int present = 7, absent = 4;
  EXPECT_EQ(_vorn_binary_search(&present, values, 5, sizeof(int), compare_ints), &values[3]);
  EXPECT_EQ(_vorn_binary_search(&absent, values, 5, sizeof(int), compare_ints), nullptr);
  // With a count of zero even a key that is in the array must not be found.
  EXPECT_EQ(_vorn_binary_search(&present, values, 0, sizeof(int), compare_ints), nullptr);
}

TEST(Bits, CountsAndScans) {
  EXPECT_EQ(_vorn_bit_count(0), 0u);
  EXPECT_EQ(_vorn_bit_count(0xFFFFFFFF), 32u);
  EXPECT_EQ(_vorn_bit_count(0x80000001), 2u);
  // Positions count from 1, leaving 0 to mean that no bit is set. 0x00F0 has bit 4 as its lowest,
  // hence 5.
  EXPECT_EQ(_vorn_find_first_set(0), 0u);
  EXPECT_EQ(_vorn_find_first_set(1), 1u);
  EXPECT_EQ(_vorn_find_first_set(0x80000000), 32u);
  EXPECT_EQ(_vorn_find_first_set(0x00F0), 5u);
  EXPECT_EQ(_vorn_find_first_set64(0), 0u);
  EXPECT_EQ(_vorn_find_first_set64(0x100000000ull), 33u);
  EXPECT_EQ(_vorn_find_first_set64(0x8000000000000000ull), 64u);
  // Bits are set in both halves; the lowest one wins, so the high half must not be reported.
  EXPECT_EQ(_vorn_find_first_set64(0x8000000000000002ull), 2u);
}

TEST(Memory, FillU16) {
  uint16_t cells[6] = {};
  // The count is in cells, not bytes. The untouched cells at either end catch a write outside the
  // range.
  _vorn_fill_u16(cells + 1, 0xBEEF, 4);
  const uint16_t expected[6] = {0, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0};
  EXPECT_EQ(memcmp(cells, expected, sizeof cells), 0);
  _vorn_fill_u16(cells, 1, 0);
  EXPECT_EQ(cells[0], 0);
}

TEST(Memory, ResizeKeepsTheCommonPrefix) {
  // A null block of size 0 makes the resize a plain allocation.
  char *block = static_cast<char *>(_vorn_resize_block(nullptr, 0, 4));
  ASSERT_NE(block, nullptr);
  memcpy(block, "abcd", 4);
  block = static_cast<char *>(_vorn_resize_block(block, 4, 8));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memcmp(block, "abcd", 4), 0);
  // Shrinking may copy only the new size, two bytes, not the old eight.
  block = static_cast<char *>(_vorn_resize_block(block, 8, 2));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memcmp(block, "ab", 2), 0);
  _vorn_free_block(block);
}

TEST(Memory, AlignedAllocation) {
  for (size_t alignment : {1u, 2u, 8u, 16u, 64u, 4096u}) {
    void *block = _vorn_alloc_aligned(100, alignment);
    ASSERT_NE(block, nullptr) << alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
    _vorn_free_block(block);
  }
  EXPECT_EQ(_vorn_alloc_aligned(16, 24), nullptr) << "not a power of two";
  EXPECT_EQ(_vorn_alloc_aligned(16, 0), nullptr);

  auto *zeroed = static_cast<unsigned char *>(_vorn_calloc_aligned(64, 32));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed) % 32, 0u);
  for (int i = 0; i < 64; i++)
    EXPECT_EQ(zeroed[i], 0);
  memcpy(zeroed, "0123456789", 10);
  // The old size is passed in, and the alignment may rise, here from 32 to 128. The old pointer is
  // dead after this call, so only the new block is freed.
  auto *grown = static_cast<unsigned char *>(_vorn_realloc_aligned(zeroed, 64, 256, 128));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 128, 0u);
  EXPECT_EQ(memcmp(grown, "0123456789", 10), 0);
  _vorn_free_block(grown);
}

TEST(Memory, FailedResizeFreesTheOldBlock) {
  // LeakSanitizer would report the old block if it were kept.
  void *old = _vorn_alloc_aligned(32, 16);
  ASSERT_NE(old, nullptr);
  // An alignment of 24 forces the failure. Unlike the standard realloc, the old block is gone even
  // then, so a caller must not use or free it afterwards.
  EXPECT_EQ(_vorn_realloc_aligned(old, 32, 64, 24), nullptr);
}

TEST(DynamicLoader, OpensLooksUpAndCloses) {
  void *handle = _vorn_dl_open("libm.so.6");
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(_vorn_dl_symbol(handle, "cos"), nullptr);
  // A missing symbol gives null and leaves the handle open, so it still has to be closed.
  EXPECT_EQ(_vorn_dl_symbol(handle, "no_such_symbol_in_libm"), nullptr);
  _vorn_dl_close(handle);
  EXPECT_EQ(_vorn_dl_open("libvorn_no_such_library.so"), nullptr);
}

}  // namespace

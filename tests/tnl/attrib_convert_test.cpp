// Attribute converters: every destination kind from every source type and
// size, read from an odd stride after a skipped element, with the
// destination components the source lacks left as they were.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tnl/t_vb_attrib.h"

namespace {

// Runs the tnl attribute converters over tables of literal cases and compares their output
// component by component. A case goes from its table to check, which lays out the source with
// store, takes the destination shape from format_of and calls the converter through run. The
// destination starts out filled with kUntouched, so bytes that must be left alone can be told from
// bytes that were written. The fixture fills the conversion tables before each test body. The
// later tests look into those tables, at a zero count and a zero stride, and at a refill that
// overlaps conversion.
enum class dest_kind { f1, ui1, ub1, fn3, ub4, us4, f4, fn4 };

struct dest_format {
  unsigned width;  // components per destination element
  unsigned bytes;  // per component
  bool is_float;
};

dest_format format_of(dest_kind k) {
  switch (k) {
  case dest_kind::f1: return {1, 4, true};
  case dest_kind::ui1: return {1, 4, false};
  case dest_kind::ub1: return {1, 1, false};
  case dest_kind::fn3: return {3, 4, true};
  case dest_kind::ub4: return {4, 1, false};
  case dest_kind::us4: return {4, 2, false};
  case dest_kind::f4: return {4, 4, true};
  case dest_kind::fn4: return {4, 4, true};
  }
  // Reached only by a value that is no enumerator; the width of 0 then fails the size comparison
  // in check for a case that expects components.
  return {};
}

// Only the four-component converters are told the source size. Those for f1, ui1, ub1 and fn3 take
// a fixed 1 or 3 components, so a case for them must give that same number as its size, or the
// layout built in check would not match what is read.
void run(dest_kind k, void *dest, const void *src, GLuint stride, GLenum type, GLuint size, GLuint start,
         GLuint count) {
  switch (k) {
  case dest_kind::f1: return _tnl_convert_to_float1(dest, src, stride, type, start, count);
  case dest_kind::ui1: return _tnl_convert_to_uint1(dest, src, stride, type, start, count);
  case dest_kind::ub1: return _tnl_convert_to_ubyte1(dest, src, stride, type, start, count);
  case dest_kind::fn3: return _tnl_convert_to_float3_normalized(dest, src, stride, type, start, count);
  case dest_kind::ub4: return _tnl_convert_to_ubyte4(dest, src, stride, type, size, start, count);
  case dest_kind::us4: return _tnl_convert_to_ushort4(dest, src, stride, type, size, start, count);
  case dest_kind::f4: return _tnl_convert_to_float4(dest, src, stride, type, size, start, count);
  case dest_kind::fn4: return _tnl_convert_to_float4_normalized(dest, src, stride, type, size, start, count);
  }
}

unsigned type_bytes(GLenum type) {
  switch (type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE: return 1;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT: return 2;
  case GL_DOUBLE: return 8;
  // GL_INT, GL_UNSIGNED_INT and GL_FLOAT land here. A type of another width needs its own case,
  // since check derives both component offsets and stride from this result.
  default: return 4;
  }
}

// A double holds every 32-bit integer exactly, so INT_MIN and UINT_MAX come through from the case
// tables unchanged. For an integer type v must lie within its range, because the cast is undefined
// outside it.
void store(uint8_t *p, GLenum type, double v) {
  // The cast at each call fixes the type of x and so the number of bytes written, 2 for GL_SHORT.
  // Copying bytes lets p have whatever alignment the odd layout gives it.
  auto put = [p](auto x) { std::memcpy(p, &x, sizeof x); };
  switch (type) {
  case GL_BYTE: return put(static_cast<int8_t>(v));
  case GL_UNSIGNED_BYTE: return put(static_cast<uint8_t>(v));
  case GL_SHORT: return put(static_cast<int16_t>(v));
  case GL_UNSIGNED_SHORT: return put(static_cast<uint16_t>(v));
  case GL_INT: return put(static_cast<int32_t>(v));
  case GL_UNSIGNED_INT: return put(static_cast<uint32_t>(v));
  case GL_FLOAT: return put(static_cast<float>(v));
  default: return put(v);
  }
}

constexpr uint8_t kUntouched = 0xA5;
using opt = std::optional<double>;
constexpr std::nullopt_t keep = std::nullopt;

// src needs at least size values, and want exactly as many entries as format_of reports for the
// kind. Two floats into f4 expect {x, y, keep, 1}: the absent z stays as it was, while the absent
// w is written.
struct convert_case {
  dest_kind kind;
  GLenum type;
  unsigned size;  // source components
  std::vector<double> src;
  std::vector<opt> want;  // per destination component; keep = left as it was
};

constexpr float kInv255 = 1.0f / 255.0f;

// Two elements from a source whose element 0 is skipped (start 1) and
// whose stride is odd, so every read is unaligned.
void check(const convert_case &c, const std::string &label) {
  const unsigned elem = c.size * type_bytes(c.type);
  // Three shorts give elem 6 and stride 9, so with the base at byte 1, element 1 begins at byte 10
  // and element 2 at byte 19 of a 28-byte buffer.
  const GLuint stride = elem + 3;
  // Element 0 and the gaps keep the 0x7F filler, so a converter that ignored start or stride would
  // pick up filler in place of the case's values.
  std::vector<uint8_t> src(size_t(stride) * 3 + 1, 0x7F);
  for (unsigned e = 1; e < 3; ++e)
    for (unsigned i = 0; i < c.size; ++i)
      store(&src[1 + size_t(e) * stride + i * type_bytes(c.type)], c.type, c.src[i]);
  const dest_format f = format_of(c.kind);
  // A failed ASSERT returns from check alone, so a malformed case is reported and the calling loop
  // still goes on to the next one.
  ASSERT_EQ(c.want.size(), f.width) << label;
  // The 8 extra bytes catch an overrun: f4 fills 2 * 16 bytes of the 40 allocated.
  std::vector<uint8_t> dest(size_t(f.width) * f.bytes * 2 + 8, kUntouched);
  run(c.kind, dest.data(), src.data() + 1, stride, c.type, c.size, 1, 2);
  for (unsigned e = 0; e < 2; ++e)
    for (unsigned i = 0; i < f.width; ++i) {
      // Destination elements are packed without gaps: for us4, component 2 of element 1 lies at (4
      // + 2) * 2 = byte 12.
      const uint8_t *d = &dest[(size_t(e) * f.width + i) * f.bytes];
      const std::string at = label + " element " + std::to_string(e) + " component " + std::to_string(i);
      if (!c.want[i]) {
        for (unsigned b = 0; b < f.bytes; ++b)
          EXPECT_EQ(d[b], kUntouched) << at;
        continue;
      }
      const double w = *c.want[i];
      if (f.is_float) {
        float got;
        std::memcpy(&got, d, 4);
        // The expected double is rounded to float first, so 0.1 is compared as its nearest float.
        // The comparison allows 4 units in the last place, which leaves room for a scale applied
        // by multiplying or by dividing.
        EXPECT_FLOAT_EQ(got, static_cast<float>(w)) << at;
      } else {
        // Narrow kinds copy only 1 or 2 bytes, so the rest must start at zero. In little-endian
        // storage those bytes are the low ones, and a stored 0x12 reads back as 18.
        uint32_t got = 0;
        std::memcpy(&got, d, f.bytes);
        EXPECT_EQ(got, static_cast<uint32_t>(w)) << at;
      }
    }
  // Nothing past the two elements.
  for (size_t b = size_t(f.width) * f.bytes * 2; b < dest.size(); ++b)
    EXPECT_EQ(dest[b], kUntouched) << label << " past the end";
}

class AttributeConverters : public ::testing::Test {
 protected:
  // Runs before every test in the same process, so the initialiser has to tolerate being called
  // again on tables that are already filled.
  void SetUp() override { _tnl_init_attribute_converters(); }
};

// Signed sources are normalised as (2v + 1) / (2^bits - 1) or close to it: byte 0 gives 1/255, not
// 0, and short -1 gives -1/65535. For fn3 an unsigned integer takes that signed formula too, so
// UINT_MAX comes out near 2, whereas fn4 maps it to 1.
TEST_F(AttributeConverters, FloatDestinations) {
  const double imax = INT_MAX, imin = INT_MIN, umax = UINT_MAX;
  const convert_case cases[] = {
      // Raw floats: signed bytes alone are normalised.
      {dest_kind::f4, GL_BYTE, 4, {-128, 127, 0, 1}, {-1.0, 1.0, kInv255, 3 * kInv255}},
      {dest_kind::f4, GL_UNSIGNED_BYTE, 4, {255, 0, 7, 128}, {255, 0, 7, 128}},
      {dest_kind::f4, GL_SHORT, 3, {-32768, 32767, 5}, {-32768, 32767, 5, 1}},
      {dest_kind::f4, GL_UNSIGNED_SHORT, 2, {65535, 1}, {65535, 1, keep, 1}},
      {dest_kind::f4, GL_INT, 1, {-100000}, {-100000, keep, keep, 1}},
      {dest_kind::f4, GL_UNSIGNED_INT, 4, {umax, 0, 1, 4e9}, {4294967296.0, 0, 1, 4e9}},
      {dest_kind::f4, GL_FLOAT, 2, {2.5, -0.25}, {2.5, -0.25, keep, 1}},
      {dest_kind::f4, GL_FLOAT, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {dest_kind::f4, GL_DOUBLE, 3, {0.1, 1e10, -3}, {0.1, 1e10, -3, 1}},
      // Normalised to [-1, 1] or [0, 1].
      {dest_kind::fn4, GL_BYTE, 2, {-128, 127}, {-1.0, 1.0, keep, 1}},
      {dest_kind::fn4, GL_UNSIGNED_BYTE, 4, {255, 0, 51, 128}, {1.0, 0.0, 0.2, 128.0 / 255}},
      {dest_kind::fn4, GL_SHORT, 4, {-32768, 32767, 0, -1}, {-1, 1, 1.0 / 65535, -1.0 / 65535}},
      {dest_kind::fn4, GL_UNSIGNED_SHORT, 1, {65535}, {1, keep, keep, 1}},
      {dest_kind::fn4, GL_INT, 3, {imin, imax, 0}, {-1, 1, 0.5 / 2147483648.0, 1}},
      {dest_kind::fn4, GL_UNSIGNED_INT, 2, {umax, 0}, {1, 0, keep, 1}},
      {dest_kind::fn4, GL_FLOAT, 4, {2, -3, 0.5, 7}, {2, -3, 0.5, 7}},
      {dest_kind::fn4, GL_DOUBLE, 1, {-0.75}, {-0.75, keep, keep, 1}},
      {dest_kind::fn3, GL_BYTE, 3, {-128, 127, 0}, {-1, 1, kInv255}},
      {dest_kind::fn3, GL_UNSIGNED_BYTE, 3, {255, 0, 51}, {1, 0, 0.2}},
      {dest_kind::fn3, GL_SHORT, 3, {-32768, 32767, 0}, {-1, 1, 1.0 / 65535}},
      {dest_kind::fn3, GL_UNSIGNED_SHORT, 3, {65535, 0, 32768}, {1, 0, 32768.0 / 65535}},
      {dest_kind::fn3, GL_INT, 3, {imin, imax, -1}, {-1, 1, -0.5 / 2147483648.0}},
      // Normals take unsigned integers through the signed rule.
      {dest_kind::fn3, GL_UNSIGNED_INT, 3, {umax, 0, 2147483648.0}, {2, 0.5 / 2147483648.0, 1}},
      {dest_kind::fn3, GL_FLOAT, 3, {0, 0.6, -0.8}, {0, 0.6, -0.8}},
      {dest_kind::fn3, GL_DOUBLE, 3, {1, 2, 3}, {1, 2, 3}},
      {dest_kind::f1, GL_FLOAT, 1, {-7.5}, {-7.5}},
      {dest_kind::f1, GL_DOUBLE, 1, {0.1}, {0.1}},
  };
  for (const convert_case &c : cases)
    check(c, "kind " + std::to_string(int(c.kind)) + " type " + std::to_string(c.type) + " size " +
                 std::to_string(c.size));
}

// Worked values: short 16384 to a byte is 16384 >> 7 = 128, and float 0.25 is 63.75, rounded to
// 64. Going up to shorts, byte 127 becomes 127 * 257 = 32639. The real 0.99609375, or 255/256,
// already gives 255. For ui1, -2.7 truncates to -2 and is stored as 4294967294.
TEST_F(AttributeConverters, IntegerDestinations) {
  const double imax = INT_MAX, umax = UINT_MAX;
  const convert_case cases[] = {
      // Unsigned bytes: negatives give 0, wider types keep their top bits.
      {dest_kind::ub4, GL_BYTE, 4, {-5, 127, 0, 64}, {0, 127, 0, 64}},
      {dest_kind::ub4, GL_UNSIGNED_BYTE, 4, {1, 2, 254, 255}, {1, 2, 254, 255}},
      {dest_kind::ub4, GL_UNSIGNED_BYTE, 3, {9, 8, 7}, {9, 8, 7, 255}},
      {dest_kind::ub4, GL_SHORT, 4, {32767, -1, 16384, 127}, {255, 0, 128, 0}},
      {dest_kind::ub4, GL_UNSIGNED_SHORT, 3, {65535, 256, 255}, {255, 1, 0, 255}},
      {dest_kind::ub4, GL_INT, 4, {imax, -5, 1 << 23, 0}, {255, 0, 1, 0}},
      {dest_kind::ub4, GL_UNSIGNED_INT, 4, {umax, 1u << 24, 0, 0x80000000u}, {255, 1, 0, 128}},
      {dest_kind::ub4, GL_FLOAT, 4, {1.0, 0.25, -1.0, 2.0}, {255, 64, 0, 255}},
      {dest_kind::ub4, GL_DOUBLE, 3, {0.2, 0.99609375, -0.0}, {51, 255, 0, 255}},
      {dest_kind::ub1, GL_SHORT, 1, {-300}, {0}},
      {dest_kind::ub1, GL_INT, 1, {-5}, {0}},
      {dest_kind::ub1, GL_FLOAT, 1, {0.2}, {51}},
      {dest_kind::ub1, GL_UNSIGNED_SHORT, 1, {0x1234}, {0x12}},
      // Unsigned shorts.
      {dest_kind::us4, GL_BYTE, 4, {127, -1, 1, 0}, {32639, 0, 257, 0}},
      {dest_kind::us4, GL_UNSIGNED_BYTE, 3, {255, 0, 1}, {65535, 0, 257, 65535}},
      {dest_kind::us4, GL_SHORT, 4, {32767, 16384, -3, 1}, {65535, 32768, 0, 2}},
      {dest_kind::us4, GL_UNSIGNED_SHORT, 4, {65535, 0, 1, 40000}, {65535, 0, 1, 40000}},
      {dest_kind::us4, GL_INT, 4, {imax, -1, 1 << 15, 0}, {65535, 0, 1, 0}},
      {dest_kind::us4, GL_UNSIGNED_INT, 3, {umax, 1 << 16, 0}, {65535, 1, 0, 65535}},
      {dest_kind::us4, GL_FLOAT, 4, {2.0, -0.5, 0.5, NAN}, {65535, 0, 32768, 0}},
      {dest_kind::us4, GL_DOUBLE, 4, {0.25, INFINITY, -INFINITY, 1.0}, {16384, 65535, 0, 65535}},
      // Unsigned integers: signed sources clamp at 0, reals truncate.
      {dest_kind::ui1, GL_BYTE, 1, {-1}, {0}},
      {dest_kind::ui1, GL_UNSIGNED_BYTE, 1, {200}, {200}},
      {dest_kind::ui1, GL_SHORT, 1, {-5}, {0}},
      {dest_kind::ui1, GL_UNSIGNED_SHORT, 1, {65535}, {65535}},
      {dest_kind::ui1, GL_INT, 1, {imax}, {imax}},
      {dest_kind::ui1, GL_INT, 1, {-7}, {0}},
      {dest_kind::ui1, GL_UNSIGNED_INT, 1, {umax}, {umax}},
      {dest_kind::ui1, GL_FLOAT, 1, {3.9}, {3}},
      {dest_kind::ui1, GL_FLOAT, 1, {-2.7}, {4294967294.0}},
      // Out of the 32-bit range, and NaN, saturate instead of being undefined.
      {dest_kind::ui1, GL_DOUBLE, 1, {1e20}, {imax}},
      {dest_kind::ui1, GL_DOUBLE, 1, {-1e20}, {2147483648.0}},
      {dest_kind::ui1, GL_FLOAT, 1, {NAN}, {0}},
  };
  for (const convert_case &c : cases)
    check(c, "kind " + std::to_string(int(c.kind)) + " type " + std::to_string(c.type) + " size " +
                 std::to_string(c.size));
}

TEST_F(AttributeConverters, OnlyTheListedPairsHaveConverters) {
  for (unsigned t = 0; t < TNL_CONVERT_TYPES; ++t) {
    // These indices agree with the offsets from GL_BYTE of the GL type constants: 0 to 6 run from
    // GL_BYTE to GL_FLOAT, and 10 is GL_DOUBLE.
    const bool listed = t <= 6 || t == 10;
    EXPECT_EQ(tnl_convert_1f_table[t] != nullptr, t == 6 || t == 10) << t;
    EXPECT_EQ(tnl_convert_1ui_table[t] != nullptr, listed) << t;
    EXPECT_EQ(tnl_convert_1ub_table[t] != nullptr, listed) << t;
    EXPECT_EQ(tnl_convert_3fn_table[t] != nullptr, listed) << t;
    for (unsigned size = 0; size <= 4; ++size) {
      // The four-component tables are flat, with one row of TNL_CONVERT_TYPES entries per size and
      // an empty row for size 0. Byte and short destinations have no converter for sizes 1 and 2,
      // which is why their cases above use 3 or 4.
      const unsigned i = size * TNL_CONVERT_TYPES + t;
      EXPECT_EQ(tnl_convert_4ub_table[i] != nullptr, listed && size >= 3) << t << " " << size;
      EXPECT_EQ(tnl_convert_4us_table[i] != nullptr, listed && size >= 3) << t << " " << size;
      EXPECT_EQ(tnl_convert_4f_table[i] != nullptr, listed && size >= 1) << t << " " << size;
      EXPECT_EQ(tnl_convert_4fn_table[i] != nullptr, listed && size >= 1) << t << " " << size;
    }
  }
}

TEST_F(AttributeConverters, ChannelFormIsTheByteForm) {
  const uint8_t src[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  uint8_t a[8], b[8];
  _tnl_convert_to_ubyte4(a, src, 4, GL_UNSIGNED_BYTE, 4, 0, 2);
  _tnl_convert_to_chan4(b, src, 4, GL_UNSIGNED_BYTE, 4, 0, 2);
  EXPECT_EQ(0, std::memcmp(a, src, 8));
  EXPECT_EQ(0, std::memcmp(b, src, 8));
  // A zero count writes nothing; a zero stride repeats the one element.
  uint8_t c[8];
  std::memset(c, kUntouched, sizeof c);
  _tnl_convert_to_ubyte4(c, src, 4, GL_UNSIGNED_BYTE, 4, 0, 0);
  EXPECT_EQ(c[0], kUntouched);
  // With stride 0 the start of 5 moves nothing: 5 * 0 leaves the read at src + 4 for both
  // elements.
  _tnl_convert_to_ubyte4(c, src + 4, 0, GL_UNSIGNED_BYTE, 4, 5, 2);
  const uint8_t want[8] = {50, 60, 70, 80, 50, 60, 70, 80};
  EXPECT_EQ(0, std::memcmp(c, want, 8));
}

// Contexts created in other threads refill nothing under a converting one.
TEST_F(AttributeConverters, RefillWhileConvertingInAnotherThread) {
  std::vector<float> out(4 * 1000);
  std::vector<int16_t> in(3 * 1000, 16384);
  std::thread filler([] {
    for (int i = 0; i < 200; ++i)
      _tnl_init_attribute_converters();
  });
  for (int i = 0; i < 200; ++i)
    _tnl_convert_to_float4_normalized(out.data(), in.data(), 6, GL_SHORT, 3, 0, 1000);
  // The join must come before the test returns, since destroying a joinable std::thread ends the
  // process.
  filler.join();
  // The last of the 1000 elements stands for the pass: 32769 / 65535 is about 0.50002, and the w
  // that the three-component source lacks is 1.
  EXPECT_FLOAT_EQ(out[4 * 999], (2.0f * 16384 + 1) * 1.5259022e-05f);
  EXPECT_EQ(out[4 * 999 + 3], 1.0f);
}

}  // namespace

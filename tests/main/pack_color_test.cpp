// Colour span unpacking and packing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "main/enums.h"
#include "util/imports.h"
#include "main/pixeltransfer.h"
#include "pack_fixture.h"

namespace {

using pack_test::PackTest;

// Checks conversion between client pixel memory and float, 8-bit and unsigned integer spans, in
// both directions. A table of format and type pairs drives the parameterised tests, which pack a
// span, unpack it, and compare the 8-bit reader with the float one. The other tests pin
// hand-worked values for rounding, clamping, byte swapping, transfer operations and refused input.
// They share the fixture's context and its pack and unpack stores, so a test that changes scale,
// maps or SwapBytes changes the later calls in its own body too. Output buffers are mostly
// prefilled with values that no correct result would give, to expose missing or excess writes.
struct ColorPair {
  GLenum format;
  GLenum type;
  bool exact;       // raw data survives unpack and pack unchanged
  float tolerance;  // largest float error of unpack(pack(x)) for x in [0, 1]
};

// One step of an 8-bit and of a 16-bit unsigned channel. The 8-bit tolerance is a whole step, not
// half, because packing to unsigned bytes truncates: 0.5 becomes 127, which reads back as about
// 0.498.
constexpr float u8 = 1.0f / 255, u16 = 1.0f / 65535;

// For the packed types the tolerance is one step of the narrowest field: 3_3_2 has a 2-bit blue,
// so 1/3, and 5_5_5_1 has a 1-bit field, so 1. A pair may appear once, since format and type
// together form the test name and gtest wants those names unique. Luminance and intensity cannot
// be rows: packing luminance sums the colours, and packing intensity is refused.
const ColorPair color_pairs[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE, true, u8},
    {GL_RGB, GL_UNSIGNED_BYTE, true, u8},
    {GL_BGRA, GL_UNSIGNED_BYTE, true, u8},
    {GL_BGR, GL_UNSIGNED_BYTE, true, u8},
    {GL_ABGR_EXT, GL_UNSIGNED_BYTE, true, u8},
    {GL_RED, GL_UNSIGNED_BYTE, true, u8},
    {GL_GREEN, GL_UNSIGNED_BYTE, true, u8},
    {GL_BLUE, GL_UNSIGNED_BYTE, true, u8},
    {GL_ALPHA, GL_UNSIGNED_BYTE, true, u8},
    {GL_RG, GL_UNSIGNED_BYTE, true, u8},
    {GL_RGBA, GL_BYTE, true, 3 * u8},
    {GL_BGR, GL_BYTE, true, 3 * u8},
    {GL_RGBA, GL_UNSIGNED_SHORT, true, u16},
    {GL_ABGR_EXT, GL_UNSIGNED_SHORT, true, u16},
    {GL_RGBA, GL_SHORT, false, 2 * u16},
    {GL_RGB, GL_UNSIGNED_INT, false, 1e-6f},
    {GL_RGBA, GL_INT, false, 1e-6f},
    {GL_RGBA, GL_FLOAT, true, 0},
    {GL_BGRA, GL_FLOAT, true, 0},
    {GL_RG, GL_FLOAT, true, 0},
    {GL_RGBA, GL_HALF_FLOAT, true, 1.0f / 1024},
    {GL_RGB, GL_UNSIGNED_BYTE_3_3_2, true, 1.0f / 3},
    {GL_RGB, GL_UNSIGNED_BYTE_2_3_3_REV, true, 1.0f / 3},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true, 1.0f / 31},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV, true, 1.0f / 31},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, true, 1.0f / 15},
    {GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, 1.0f / 15},
    {GL_ABGR_EXT, GL_UNSIGNED_SHORT_5_5_5_1, true, 1.0f},
    {GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, 1.0f},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, true, u8},
    {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, true, u8},
    {GL_RGBA, GL_UNSIGNED_INT_10_10_10_2, true, 1.0f / 3},
    {GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, true, 1.0f / 3},
};

// The channels a format carries, and what unpacking gives for the others.
void expected_unpacked(GLenum format, const float in[4], float out[4]) {
  // Only the sign of e[c] matters here: a negative entry means the format lacks that channel. The
  // value is taken from in[c], not in[e[c]], because both float arrays are in RGBA order whatever
  // the order in client memory.
  GLint e[4], s[4];
  // ASSERT_TRUE can only be used in a function returning void, which is why the result goes out
  // through a parameter.
  ASSERT_TRUE(get_component_mapping(format, &e[0], &e[1], &e[2], &e[3], &s[0], &s[1], &s[2], &s[3]));
  for (int c = 0; c < 4; ++c)
    out[c] = e[c] >= 0 ? in[c] : (c == 3 ? 1.0f : 0.0f);
}

// Adds 16 guard bytes after the n pixels and fills the whole buffer with 0xCD. For 64 pixels of
// RGBA unsigned bytes that is 64 * 4 + 16 = 272 bytes, and a span that stays within its size
// leaves bytes 256 to 271 at 0xCD.
std::vector<GLubyte> client_buffer(GLuint n, GLenum format, GLenum type) {
  return std::vector<GLubyte>(static_cast<size_t>(n) * _vorn_pixel_size_in_bytes(format, type) + 16, 0xCD);
}

// Joins the fixture's context and pixel stores with one row of color_pairs per test instance.
class ColorRoundTrip : public PackTest, public testing::WithParamInterface<ColorPair> {};

// Goes float to raw to float and then to raw again. The first half bounds the conversion error by
// the pair's tolerance; the second asks that a value which came from raw data packs back to the
// same bytes.
TEST_P(ColorRoundTrip, PackThenUnpack) {
  const ColorPair pair = GetParam();
  constexpr GLuint n = 64;
  // 101 is prime, so the 256 entries run through all the hundredths from 0 to 1 at least twice, in
  // scattered order. The first pixel is 0, 0.37, 0.74, 0.10, so channels that change places show
  // up as wrong values.
  std::vector<float> input(4 * n);
  for (GLuint i = 0; i < 4 * n; ++i)
    input[i] = static_cast<float>((i * 37) % 101) / 100.0f;  // 0 .. 1, both ends included

  // The same flag goes to both directions, so the two swaps must cancel. A swap done on one side
  // alone would break the comparison for types wider than a byte.
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped" : "host order");
    pack.SwapBytes = unpack.SwapBytes = swap;
    // The packer takes writable rows, so it gets a copy and input stays intact as the reference
    // for the comparison below.
    std::vector<float> work(input);
    std::vector<GLubyte> raw = client_buffer(n, pair.format, pair.type);
    _vorn_pack_rgba_span_float(ctx.get(), n, reinterpret_cast<GLfloat(*)[4]>(work.data()), pair.format, pair.type,
                               raw.data(), &pack, 0);
    // -7 lies further from the 0 to 1 range than the largest tolerance, 1, so a channel the
    // unpacker skips fails the check.
    std::vector<float> back(4 * n, -7.0f);
    _vorn_unpack_color_span_float(ctx.get(), n, GL_RGBA, back.data(), pair.format, pair.type, raw.data(), &unpack, 0);
    for (GLuint i = 0; i < n; ++i) {
      float want[4];
      expected_unpacked(pair.format, &input[4 * i], want);
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(back[4 * i + c], want[c], pair.tolerance) << "pixel " << i << " channel " << c;
    }
    // And the raw data once more: unchanged where the conversion is exact.
    std::vector<GLubyte> again = client_buffer(n, pair.format, pair.type);
    std::vector<float> copy(back);
    _vorn_pack_rgba_span_float(ctx.get(), n, reinterpret_cast<GLfloat(*)[4]>(copy.data()), pair.format, pair.type,
                               again.data(), &pack, 0);
    // Types marked inexact are left out: a 32-bit integer, for instance, does not fit the 24-bit
    // significand of a float. The comparison covers the guard bytes as well as the pixels.
    if (pair.exact) {
      EXPECT_EQ(again, raw);
    }
    EXPECT_EQ(raw.back(), 0xCD) << "wrote past the span";
  }
}

// The 8-bit unpacker, shortcuts included, agrees with the float unpacker
// followed by the clamp and the 8-bit rounding.
void expect_chan_matches_float(gl_context *ctx, GLenum format, GLenum type) {
  // With 256 pixels even a one-byte format meets every byte value, because the multiplier 131 in
  // the fill below is odd and so visits all 256 residues. The bytes start 7, 138, 13.
  constexpr GLuint n = 256;
  gl_pixel_store_state unpack = pack_test::store();
  std::vector<GLubyte> raw = client_buffer(n, format, type);
  for (size_t i = 0; i < raw.size(); ++i)
    raw[i] = static_cast<GLubyte>(i * 131 + 7);
  for (GLenum dst : {GL_RGBA, GL_RGB, GL_BGRA, GL_LUMINANCE_ALPHA, GL_ALPHA, GL_LUMINANCE, GL_INTENSITY}) {
    // Both outputs are sized by the destination's component count, so the loop at the end compares
    // n * comps values whatever the source format.
    const GLint comps = _vorn_pixel_format_component_count(dst);
    std::vector<float> f(static_cast<size_t>(n) * comps);
    // The clamp is requested for the float call alone. An 8-bit result has no room for negatives,
    // so a signed source byte 0x80, which reads as -1, has to be brought to 0 before the two can
    // agree.
    _vorn_unpack_color_span_float(ctx, n, dst, f.data(), format, type, raw.data(), &unpack, TRANSFER_CLAMP_BIT);
    std::vector<GLubyte> chan(f.size());
    _vorn_unpack_color_span_chan(ctx, n, dst, chan.data(), format, type, raw.data(), &unpack, 0);
    for (size_t i = 0; i < f.size(); ++i)
      ASSERT_EQ(chan[i], static_cast<GLubyte>(std::lround(f[i] * 255.0f))) << _vorn_enum_to_string(dst) << " " << i;
  }
}

// Runs the 8-bit comparison over the same table as the round trip, which brings in the packed and
// signed sources.
TEST_P(ColorRoundTrip, EightBitUnpackMatchesFloatPath) {
  const ColorPair pair = GetParam();
  if (pair.type == GL_FLOAT || pair.type == GL_HALF_FLOAT)
    return;  // raw patterns are not values there; covered by the round trip
  expect_chan_matches_float(ctx.get(), pair.format, pair.type);
}

// Covers the source formats that have no row in color_pairs, at one and two bytes per channel.
TEST_F(PackTest, EightBitUnpackOfLuminanceAndIntensity) {
  for (GLenum format : {GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY}) {
    SCOPED_TRACE(_vorn_enum_to_string(format));
    expect_chan_matches_float(ctx.get(), format, GL_UNSIGNED_BYTE);
    expect_chan_matches_float(ctx.get(), format, GL_UNSIGNED_SHORT);
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, ColorRoundTrip, testing::ValuesIn(color_pairs),
                         [](const testing::TestParamInfo<ColorPair> &info) {
                           // Adding 3 skips the GL_ prefix, giving names such as
                           // RGBA_UNSIGNED_BYTE. The underscore keeps the joined name within the
                           // characters gtest accepts.
                           return std::string(_vorn_enum_to_string(info.param.format) + 3) + "_" +
                                  (_vorn_enum_to_string(info.param.type) + 3);
                         });

// Integer formats carry values, not fractions, in both directions.
TEST_F(PackTest, IntegerFormatsRoundTrip) {
  struct Case {
    GLenum format, type;
  } cases[] = {{GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},  {GL_BGRA_INTEGER, GL_BYTE},  {GL_RGB_INTEGER, GL_SHORT},
               {GL_RED_INTEGER, GL_UNSIGNED_SHORT},  {GL_RGBA_INTEGER, GL_INT},   {GL_BGR_INTEGER, GL_UNSIGNED_INT},
               {GL_ALPHA_INTEGER, GL_UNSIGNED_BYTE}, {GL_GREEN_INTEGER, GL_SHORT}};
  // Whole numbers from 0 to 127 fit the narrowest type listed, GL_BYTE, so neither clamping nor
  // truncation can alter them and exact comparison is justified.
  const float values[4][4] = {{0, 1, 2, 3}, {100, 27, 0, 5}, {127, 126, 64, 8}, {9, 10, 11, 12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(_vorn_enum_to_string(c.format));
    float work[4][4];
    std::memcpy(work, values, sizeof work);
    std::vector<GLubyte> raw = client_buffer(4, c.format, c.type);
    _vorn_pack_rgba_span_float(ctx.get(), 4, work, c.format, c.type, raw.data(), &pack, 0);
    float back[4][4];
    _vorn_unpack_color_span_float(ctx.get(), 4, GL_RGBA_INTEGER, &back[0][0], c.format, c.type, raw.data(), &unpack, 0);
    GLuint ints[4][4];
    // Reads the same raw data through the unsigned reader, so both readers are held to one set of
    // expected values.
    _vorn_unpack_color_span_uint(ctx.get(), 4, GL_RGBA_INTEGER, &ints[0][0], c.format, c.type, raw.data(), &unpack);
    float want[4];
    for (int i = 0; i < 4; ++i) {
      expected_unpacked(c.format, values[i], want);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(back[i][k], want[k]);
        EXPECT_EQ(ints[i][k], static_cast<GLuint>(want[k]));
      }
      // The two readers differ on a missing alpha: the unsigned reader gives 1, while the float
      // reader gives the type's largest value, such as 255 for unsigned bytes. Hence formats
      // without alpha are checked against ints, and those with alpha against back.
      if (want[3] == 1.0f && c.format != GL_RGBA_INTEGER && c.format != GL_BGRA_INTEGER && c.format != GL_ALPHA_INTEGER)
        EXPECT_EQ(ints[i][3], 1u);  // missing alpha: 1 in the integer reader
      else
        EXPECT_EQ(back[i][3], want[3]);
    }
  }
}

// ---- unpacking ----

TEST_F(PackTest, UnsignedReaderValues) {
  // One input per rule: 2.6 rounds to 3, a negative becomes 0, NaN becomes 0, and a value beyond
  // 32 bits stops at the largest unsigned integer.
  const float floats[4] = {2.6f, -3.0f, NAN, 1e20f};
  GLuint out[4];
  _vorn_unpack_color_span_uint(ctx.get(), 1, GL_RGBA, out, GL_RGBA, GL_FLOAT, floats, &unpack);
  EXPECT_EQ(std::vector<GLuint>(out, out + 4), (std::vector<GLuint>{3, 0, 0, 0xFFFFFFFF}));  // large values saturate
  // Source order is red, green, blue and the destination is blue, green, red, so 7 comes first and
  // the negative red ends up last as 0.
  const GLshort shorts[3] = {-4, 300, 7};
  GLuint bgr[3];
  _vorn_unpack_color_span_uint(ctx.get(), 1, GL_BGR_INTEGER, bgr, GL_RGB_INTEGER, GL_SHORT, shorts, &unpack);
  EXPECT_EQ(std::vector<GLuint>(bgr, bgr + 3), (std::vector<GLuint>{7, 300, 0}));
  // The integer destination receives the raw field value, 31, not a fraction of 1. Luminance is
  // taken from red, and alpha, which the source lacks, becomes 1.
  const GLushort packed = 0xF81F;  // 5_6_5: red 31, green 0, blue 31
  GLuint la[2];
  _vorn_unpack_color_span_uint(ctx.get(), 1, GL_LUMINANCE_ALPHA_INTEGER_EXT, la, GL_RGB_INTEGER,
                               GL_UNSIGNED_SHORT_5_6_5, &packed, &unpack);
  EXPECT_EQ(la[0], 31u);
  EXPECT_EQ(la[1], 1u);
  EXPECT_EQ(_vorn_half_to_uint_rounded(0x3E00), 2u);  // 1.5 rounds up
  EXPECT_EQ(_vorn_half_to_uint_rounded(0xBC00), 0u);  // negative
}

TEST_F(PackTest, UnpackReaderValues) {
  struct Case {
    const char *what;
    GLenum format, type;
    std::vector<GLubyte> bytes;
    float rgba[4];
    bool swap;
  };
  // The bytes stand in memory order, so multi-byte entries assume a little-endian host: {0x00,
  // 0xF8} reads as 0xF800, a full red field. In the swapped 4444 case {0x0F, 0x00} reads as
  // 0x000F, becomes 0x0F00 after the swap, and so sets green. The integer cases show a missing
  // alpha filled with the type's maximum, 255 or 32767.
  const std::vector<Case> cases = {
      {"565 red", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {0x00, 0xF8}, {1, 0, 0, 1}, false},
      {"565 as BGR is blue", GL_BGR, GL_UNSIGNED_SHORT_5_6_5, {0x00, 0xF8}, {0, 0, 1, 1}, false},
      {"4444 swapped", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, {0x0F, 0x00}, {0, 1, 0, 0}, true},
      {"8888 ABGR", GL_ABGR_EXT, GL_UNSIGNED_INT_8_8_8_8, {0x00, 0x00, 0x00, 0xFF}, {0, 0, 0, 1}, false},
      {"luminance", GL_LUMINANCE, GL_UNSIGNED_BYTE, {51}, {0.2f, 0.2f, 0.2f, 1}, false},
      {"intensity", GL_INTENSITY, GL_UNSIGNED_BYTE, {51}, {0.2f, 0.2f, 0.2f, 0.2f}, false},
      {"byte extremes", GL_RGB, GL_BYTE, {0, 0x80, 0x7F}, {0, -1, 1, 1}, false},
      {"integer byte alpha", GL_RGB_INTEGER, GL_UNSIGNED_BYTE, {1, 2, 3}, {1, 2, 3, 255}, false},
      {"integer short alpha", GL_RED_INTEGER, GL_SHORT, {5, 0}, {5, 0, 0, 32767}, false},
      {"ushort swapped", GL_RED, GL_UNSIGNED_SHORT, {0xFF, 0xFF}, {1, 0, 0, 1}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    float out[4] = {-9, -9, -9, -9};
    unpack.SwapBytes = c.swap;
    _vorn_unpack_color_span_float(ctx.get(), 1, GL_RGBA, out, c.format, c.type, c.bytes.data(), &unpack, 0);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(out[k], c.rgba[k], 1e-6f) << k;
  }
  // A zero GL_INT is not zero: (2v + 1) / (2^32 - 2).
  const GLint zero = 0;
  // SwapBytes is still set from the last case, which does no harm because zero has the same bytes
  // in either order. The bounds below enclose 1 / (2^32 - 2), about 2.33e-10.
  float out[1];
  _vorn_unpack_color_span_float(ctx.get(), 1, GL_RED, out, GL_RED, GL_INT, &zero, &unpack, 0);
  EXPECT_GT(out[0], 2.0e-10f);
  EXPECT_LT(out[0], 2.5e-10f);
}

TEST_F(PackTest, PackedFieldMaximaAreExactlyOne) {
  for (const ColorPair &p : color_pairs) {
    if (!_vorn_type_is_packed(p.type))
      continue;
    SCOPED_TRACE(_vorn_enum_to_string(p.type));
    // Four bytes of ones cover the widest packed type in the table, and any byte order reads them
    // alike. For formats without alpha the fourth value is the default, which is also 1.
    const GLuint all_ones = 0xFFFFFFFF;
    float out[4];
    _vorn_unpack_color_span_float(ctx.get(), 1, GL_RGBA, out, p.format, p.type, &all_ones, &unpack, 0);
    for (float v : out)
      EXPECT_EQ(v, 1.0f);
  }
}

TEST_F(PackTest, LuminanceDestinationTakesRedNotASum) {
  // Red is 51 / 255 = 0.2; a sum of the three would give 1.2. Packing to luminance does sum, so
  // the two directions are deliberately not inverses of each other.
  const GLubyte rgb[3] = {51, 102, 153};
  float lum[1];
  _vorn_unpack_color_span_float(ctx.get(), 1, GL_LUMINANCE, lum, GL_RGB, GL_UNSIGNED_BYTE, rgb, &unpack, 0);
  EXPECT_FLOAT_EQ(lum[0], 0.2f);
  const GLubyte l = 51;
  float la[2];
  _vorn_unpack_color_span_float(ctx.get(), 1, GL_LUMINANCE_ALPHA, la, GL_LUMINANCE, GL_UNSIGNED_BYTE, &l, &unpack, 0);
  EXPECT_FLOAT_EQ(la[0], 0.2f);
  EXPECT_EQ(la[1], 1.0f);
}

TEST_F(PackTest, EightBitShortcutsAndTransferOps) {
  // Without transfer operations the bytes are carried over as they are and the missing alpha
  // becomes 255.
  const GLubyte rgb[6] = {10, 20, 30, 200, 100, 0};
  GLubyte out[8];
  _vorn_unpack_color_span_chan(ctx.get(), 2, GL_RGBA, out, GL_RGB, GL_UNSIGNED_BYTE, rgb, &unpack, 0);
  EXPECT_EQ(std::vector<GLubyte>(out, out + 8), (std::vector<GLubyte>{10, 20, 30, 255, 200, 100, 0, 255}));

  // Scale and bias send it through floats, clamped at the end.
  ctx->Pixel.RedScale = 0.5f;
  // Red is halved, 10 to 5 and 200 to 100. A green bias of 1 pushes both pixels past the top, so
  // they clamp to 255, and blue keeps its value.
  ctx->Pixel.GreenBias = 1.0f;
  _vorn_unpack_color_span_chan(ctx.get(), 2, GL_RGBA, out, GL_RGB, GL_UNSIGNED_BYTE, rgb, &unpack,
                               TRANSFER_SCALE_BIAS_BIT);
  EXPECT_EQ(std::vector<GLubyte>(out, out + 8), (std::vector<GLubyte>{5, 255, 30, 255, 100, 255, 0, 255}));

  // 0.5 * 255 = 127.5 rounds up to 128 here, whereas packing the same value to an unsigned byte
  // truncates to 127.
  const float half = 0.5f;
  _vorn_unpack_color_span_chan(ctx.get(), 1, GL_RED, out, GL_RED, GL_FLOAT, &half, &unpack, 0);
  EXPECT_EQ(out[0], 128);
}

// Scale and bias, then the colour maps, then the clamp.
TEST_F(PackTest, TransferOperationsApplyInOrder) {
  ctx->Pixel.RedScale = 2.0f;
  // Two entries in falling order make the order of steps visible: mapping first would turn 0.3
  // into entry 0, which is 1, instead of the 0 expected after scaling to 0.6.
  set_map(ctx->PixelMaps.RtoR, {1.0f, 0.0f});
  ctx->Pixel.AlphaBias = 0.75f;
  const float in[4] = {0.3f, 0.2f, 0.1f, 0.5f};
  float out[4];
  _vorn_unpack_color_span_float(ctx.get(), 1, GL_RGBA, out, GL_RGBA, GL_FLOAT, in, &unpack,
                                TRANSFER_SCALE_BIAS_BIT | TRANSFER_MAP_COLOR_BIT);
  // red 0.6 maps to entry round(0.6) = 1; the other maps have one entry, 0.
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[3], 0.0f);
  // The same input without the maps: alpha becomes 0.5 + 0.75 = 1.25 and the clamp brings it to 1.
  // The call after this one drops the clamp and keeps 1.25, so the limit comes from the flag and
  // not from the bias step.
  _vorn_unpack_color_span_float(ctx.get(), 1, GL_RGBA, out, GL_RGBA, GL_FLOAT, in, &unpack,
                                TRANSFER_SCALE_BIAS_BIT | TRANSFER_CLAMP_BIT);
  EXPECT_FLOAT_EQ(out[0], 0.6f);
  EXPECT_EQ(out[3], 1.0f);
  _vorn_unpack_color_span_float(ctx.get(), 1, GL_RGBA, out, GL_RGBA, GL_FLOAT, in, &unpack, TRANSFER_SCALE_BIAS_BIT);
  EXPECT_FLOAT_EQ(out[3], 1.25f);
}

TEST_F(PackTest, ColorIndexSources) {
  // 300 does not fit in 8 bits. With an index destination it comes out as 300 - 256 = 44, even
  // though the output is float, while 5 passes unchanged.
  const GLushort idx[2] = {300, 5};
  float f[2];
  _vorn_unpack_color_span_float(ctx.get(), 2, GL_COLOR_INDEX, f, GL_COLOR_INDEX, GL_UNSIGNED_SHORT, idx, &unpack, 0);
  EXPECT_EQ(f[0], 44.0f);
  EXPECT_EQ(f[1], 5.0f);

  // Through the index-to-RGBA maps, after shift and offset; the scale and
  // the colour maps no longer apply to the result.
  set_map(ctx->PixelMaps.ItoR, {0.0f, 0.25f, 0.5f, 1.0f});
  // The map sizes are powers of two, and an index is reduced by masking with size - 1: 3 for the
  // four red entries, 1 for the two alpha entries.
  set_map(ctx->PixelMaps.ItoA, {1.0f, 0.0f});
  ctx->Pixel.IndexOffset = 2;
  // Would show if it were applied: the first red would no longer be the 0.5 stored in the map.
  ctx->Pixel.RedScale = 4.0f;
  float rgba[2][4];
  _vorn_unpack_color_span_float(ctx.get(), 2, GL_RGBA, &rgba[0][0], GL_COLOR_INDEX, GL_UNSIGNED_SHORT, idx, &unpack,
                                TRANSFER_SHIFT_OFFSET_BIT | TRANSFER_SCALE_BIAS_BIT | TRANSFER_MAP_COLOR_BIT);
  EXPECT_EQ(rgba[0][0], 0.5f);  // 302 AND 3 = 2
  EXPECT_EQ(rgba[1][0], 1.0f);  // 7 AND 3 = 3
  EXPECT_EQ(rgba[0][3], 1.0f);  // 302 AND 1 = 0
}

TEST_F(PackTest, DudvBytesComeBackUnchanged) {
  // 256 pairs put every signed byte value in both components. The second is -1 - v, so -128 is
  // paired with 127 and 5 with -6, and exchanged components would be noticed.
  std::vector<GLbyte> src(512);
  for (int v = -128; v < 128; ++v) {
    src[2 * (v + 128)] = static_cast<GLbyte>(v);
    src[2 * (v + 128) + 1] = static_cast<GLbyte>(-1 - v);
  }
  std::vector<GLbyte> out(512);
  _vorn_unpack_dudv_span_byte(ctx.get(), 256, GL_DUDV_ATI, out.data(), GL_DUDV_ATI, GL_BYTE, src.data(), &unpack, 0);
  EXPECT_EQ(out, src);
}

TEST_F(PackTest, UnpackReportsBadInputAndWritesNothing) {
  float out[4] = {-9, -9, -9, -9};
  // Far smaller than a pixel of some of the types passed, such as four doubles, so these calls
  // rely on the type being refused before any data is read.
  const GLuint word = 0x12345678;
  std::string err = stderr_of([&] {
    _vorn_unpack_color_span_float(ctx.get(), 1, GL_RGBA, out, GL_DEPTH_COMPONENT, GL_FLOAT, &word, &unpack, 0);
  });
  EXPECT_NE(err.find("bad srcFormat GL_DEPTH_COMPONENT in get_component_mapping"), std::string::npos) << err;
  // The format is valid this time, so the mapping succeeds and the refusal comes from the type
  // check in the float extraction.
  err = stderr_of([&] {
    _vorn_unpack_color_span_float(ctx.get(), 1, GL_RGBA, out, GL_RGBA, GL_UNSIGNED_INT_24_8, &word, &unpack, 0);
  });
  EXPECT_NE(err.find("bad srcType in extract float data"), std::string::npos) << err;
  GLuint ints[4] = {7, 7, 7, 7};
  err =
      stderr_of([&] { _vorn_unpack_color_span_uint(ctx.get(), 1, GL_RGBA, ints, GL_RGBA, GL_DOUBLE, &word, &unpack); });
  EXPECT_NE(err.find("bad srcType in extract uint data"), std::string::npos) << err;
  for (float v : out)
    EXPECT_EQ(v, -9.0f);
  for (GLuint v : ints)
    EXPECT_EQ(v, 7u);
}

TEST(PackDeathTest, DestinationFormatOutsideTheTable) {
  GLint r, g, b, a, l, i;
  // A colour index destination has no component layout, and the lookup ends the process instead of
  // returning. The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(get_component_indexes(GL_COLOR_INDEX, &r, &g, &b, &a, &l, &i),
               "bad format in get_component_indexes\\(\\)");
}

// ---- packing ----

struct PackCase {
  const char *what;
  GLenum format, type;
  float rgba[4];
  std::vector<uint32_t> elements;  // as the type's element values
};

// Reads the k-th element at the type's width and widens it to 32 bits, so one expected list serves
// types of different sizes. A packed type counts as one element per pixel. memcpy avoids any
// alignment demand on the byte buffer.
uint32_t element(const std::vector<GLubyte> &raw, GLenum type, size_t k) {
  switch (_vorn_bytes_per_element(type)) {
  case 1: return raw[k];
  case 2: {
    GLushort v;
    std::memcpy(&v, &raw[2 * k], 2);
    return v;
  }
  default: {
    GLuint v;
    std::memcpy(&v, &raw[4 * k], 4);
    return v;
  }
  }
}

TEST_F(PackTest, PackValues) {
  // Unsigned bytes truncate (0.5 * 255 = 127.5 gives 127), unsigned shorts round (32767.5 gives
  // 32768), but DUDV shorts truncate to 32767. Luminance is the sum of the colours: three times
  // 0.1 is 0.3, and 0.3 * 65535 = 19660.5 gives 19661. Integer formats limit the value to the type
  // and drop the fraction, so 300 becomes 255 and 7.9 becomes 7. A signed -9 appears as its byte
  // pattern, 0xF7.
  const std::vector<PackCase> cases = {
      {"ubyte truncates", GL_RGBA, GL_UNSIGNED_BYTE, {1, 0.5f, 0, 1}, {255, 127, 0, 255}},
      {"ushort rounds", GL_RGBA, GL_UNSIGNED_SHORT, {0.5f, 0, 1, 0}, {32768, 0, 65535, 0}},
      {"dudv ushort truncates", GL_DUDV_ATI, GL_UNSIGNED_SHORT, {0.5f, 1, 0, 0}, {32767, 65535}},
      {"byte", GL_RGB, GL_BYTE, {1, 0, -0.5f, 0}, {127, 0, 0}},
      {"short", GL_RED, GL_SHORT, {1, 0, 0, 0}, {32767}},
      {"luminance sums and clamps", GL_LUMINANCE, GL_UNSIGNED_BYTE, {0.5f, 0.5f, 0.5f, 0}, {255}},
      {"luminance alpha", GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, {0.1f, 0.1f, 0.1f, 1}, {19661, 65535}},
      {"integer clamps to the type", GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, {300, -5, 7.9f, 255}, {255, 0, 7, 255}},
      {"integer luminance", GL_LUMINANCE_INTEGER_EXT, GL_UNSIGNED_SHORT, {1, 2, 3.5f, 9}, {6}},
      {"integer luminance alpha", GL_LUMINANCE_ALPHA_INTEGER_EXT, GL_BYTE, {1, 2, 3, -9}, {6, 0xF7}},
      {"565", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {1, 1, 1, 0}, {0xFFFF}},
      {"565 red", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {1, 0, 0, 0}, {0xF800}},
      {"565 rev red", GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV, {1, 0, 0, 0}, {0x001F}},
      {"8888 abgr", GL_ABGR_EXT, GL_UNSIGNED_INT_8_8_8_8, {0, 0, 0, 1}, {0xFF000000}},
      {"8888 rev bgra", GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {1, 0, 0, 0}, {0x00FF0000}},
      {"2_10_10_10 rev", GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {0, 0, 0, 1}, {0xC0000000}},
      {"half", GL_RG, GL_HALF_FLOAT, {1, 0.5f, 0, 0}, {0x3C00, 0x3800}},
      {"uint", GL_RED, GL_UNSIGNED_INT, {1, 0, 0, 0}, {0xFFFFFFFF}},
      {"int", GL_ALPHA, GL_INT, {0, 0, 0, 1}, {0x7FFFFFFF}},
  };
  for (const PackCase &c : cases) {
    SCOPED_TRACE(c.what);
    float rgba[1][4];
    std::memcpy(rgba, c.rgba, sizeof rgba);
    // 32 bytes leave room behind the largest case, four 2-byte or 1-byte elements, for the filler
    // check after the loop.
    std::vector<GLubyte> raw(32, 0xCD);
    _vorn_pack_rgba_span_float(ctx.get(), 1, rgba, c.format, c.type, raw.data(), &pack, 0);
    const size_t count = c.elements.size();
    for (size_t k = 0; k < count; ++k)
      EXPECT_EQ(element(raw, c.type, k), c.elements[k] & (0xFFFFFFFFu >> (32 - 8 * _vorn_bytes_per_element(c.type))))
          << k;
    // The first byte after the expected elements must still be filler, so a format that writes too
    // many components per pixel fails even when its leading values are right.
    EXPECT_EQ(raw[count * _vorn_bytes_per_element(c.type)], 0xCD) << "element past the layout";
  }
}

TEST_F(PackTest, FloatDestinationClampsOnlyUnderReadClamp) {
  float rgba[1][4] = {{2.5f, -1, 0.5f, 1}};
  float out[4];
  _vorn_pack_rgba_span_float(ctx.get(), 1, rgba, GL_RGBA, GL_FLOAT, out, &pack, 0);
  EXPECT_EQ(out[0], 2.5f);
  EXPECT_EQ(out[1], -1.0f);
  // The sum 1.5 is stored as it is, unlike the unsigned byte luminance case, where the same
  // colours end at 255.
  float lum[1][4] = {{0.5f, 0.5f, 0.5f, 1}};
  _vorn_pack_rgba_span_float(ctx.get(), 1, lum, GL_LUMINANCE, GL_FLOAT, out, &pack, 0);
  EXPECT_EQ(out[0], 1.5f);
  ctx->Color.ClampReadColor = GL_TRUE;
  // A fresh array, since the packer may change the rows it is given.
  float again[1][4] = {{2.5f, -1, 0.5f, 1}};
  _vorn_pack_rgba_span_float(ctx.get(), 1, again, GL_RGBA, GL_FLOAT, out, &pack, 0);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 0.0f);
}

TEST_F(PackTest, PackSwapsTheElementsWritten) {
  float rgba[2][4] = {{1, 0, 0, 0}, {0, 0, 0, 1}};
  GLushort out[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  pack.SwapBytes = 1;
  _vorn_pack_rgba_span_float(ctx.get(), 2, rgba, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, out, &pack, 0);
  // Red alone packs to 0xF000 and alpha alone to 0x000F; swapping the two bytes gives 0x00F0 and
  // 0x0F00.
  EXPECT_EQ(out[0], 0x00F0);
  EXPECT_EQ(out[1], 0x0F00);
  EXPECT_EQ(out[2], 0xAAAA);  // n words, not 4n
}

TEST_F(PackTest, PackRefusals) {
  float rgba[1][4] = {{1, 1, 1, 1}};
  // Shared by all the calls below and checked once at the end, so a write from any of them shows
  // up there.
  GLubyte out[8] = {0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD};
  // A packed type with a format it does not take writes nothing, silently.
  EXPECT_EQ(stderr_of([&] {
              _vorn_pack_rgba_span_float(ctx.get(), 1, rgba, GL_BGR, GL_UNSIGNED_SHORT_5_6_5, out, &pack, 0);
            }),
            "");
  std::string err =
      stderr_of([&] { _vorn_pack_rgba_span_float(ctx.get(), 1, rgba, GL_INTENSITY, GL_UNSIGNED_BYTE, out, &pack, 0); });
  EXPECT_NE(err.find("bad format in _vorn_pack_rgba_span\n"), std::string::npos) << err;
  // An integer format with a float type is reported as a bad format, not as a bad type.
  err = stderr_of([&] { _vorn_pack_rgba_span_float(ctx.get(), 1, rgba, GL_RGBA_INTEGER, GL_FLOAT, out, &pack, 0); });
  EXPECT_NE(err.find("bad format in _vorn_pack_rgba_span"), std::string::npos) << err;
  err = stderr_of([&] { _vorn_pack_rgba_span_float(ctx.get(), 1, rgba, GL_RGBA, GL_DOUBLE, out, &pack, 0); });
  EXPECT_NE(err.find("bad type in _vorn_pack_rgba_span_float"), std::string::npos) << err;
  for (GLubyte b : out)
    EXPECT_EQ(b, 0xCD);
}

}  // namespace

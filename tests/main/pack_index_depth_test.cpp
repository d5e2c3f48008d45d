// Index, stencil, depth, bitmap, stipple and whole-image conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "main/enums.h"
#include "pack_fixture.h"

namespace {

using pack_test::PackTest;

// Copies n bytes into a vector that owns them, so two buffers can be compared by content with
// EXPECT_EQ and the copy outlives a later free of the source. p must have at least n readable
// bytes.
std::vector<GLubyte> bytes_of(const void *p, size_t n) {
  const auto *b = static_cast<const GLubyte *>(p);
  return std::vector<GLubyte>(b, b + n);
}

// ---- indices and stencil ----

TEST_F(PackTest, ExtractIndexesByType) {
  // One source element given as raw bytes in memory order, so the wanted values assume a
  // little-endian host: {0x00, 0x80} read as GL_SHORT is 0x8000, or -32768, and sign extension
  // makes it 0xFFFF8000.
  struct Case {
    GLenum type;
    std::vector<GLubyte> bytes;
    GLuint want;
    bool swap;
  };
  // The two floats check the conversion to an index: -1.0 goes through a signed integer and wraps
  // to 0xFFFFFFFF, while 7.9 loses its fraction and gives 7 instead of being rounded to 8.
  const float minus_one = -1.0f, seven_nine = 7.9f;
  GLubyte f1[4], f2[4];
  std::memcpy(f1, &minus_one, 4);
  std::memcpy(f2, &seven_nine, 4);
  // In the swapped rows {0x12, 0x34} is 0x3412 as it lies in memory and becomes 0x1234 once its
  // bytes are exchanged. The GL_UNSIGNED_INT_24_8 word is 0x1122335A, of which only the low byte,
  // 0x5A, counts as the index.
  const std::vector<Case> cases = {
      {GL_BYTE, {0xFF}, 0xFFFFFFFF, false},
      {GL_UNSIGNED_BYTE, {0xFF}, 255, false},
      {GL_SHORT, {0x00, 0x80}, 0xFFFF8000, false},
      {GL_UNSIGNED_SHORT, {0x12, 0x34}, 0x1234, true},
      {GL_INT, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, false},
      {GL_UNSIGNED_INT, {0x01, 0x02, 0x03, 0x04}, 0x01020304, true},
      {GL_FLOAT, {f1[0], f1[1], f1[2], f1[3]}, 0xFFFFFFFF, false},
      {GL_FLOAT, {f2[0], f2[1], f2[2], f2[3]}, 7, false},
      {GL_HALF_FLOAT, {0x00, 0x45}, 5, false},  // 0x4500 is 5.0
      {GL_UNSIGNED_INT_24_8, {0x5A, 0x33, 0x22, 0x11}, 0x5A, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(_vorn_enum_to_string(c.type));
    // The store belongs to the fixture and is shared by the rows, so the flag is set on each pass;
    // otherwise a swapped row would also swap the ones after it.
    unpack.SwapBytes = c.swap;
    GLuint out = 0;
    extract_uint_indexes(1, &out, GL_COLOR_INDEX, c.type, c.bytes.data(), &unpack);
    EXPECT_EQ(out, c.want);
  }
}

// Each bitmap bit becomes one index of 0 or 1, and SkipPixels counts bits, so reading may begin
// inside a byte. Ten pixels force each case to cross from the first byte into the second.
TEST_F(PackTest, ExtractBitmapIndexes) {
  const GLubyte bits[2] = {0xA8, 0x01};  // 1010 1000, 0000 0001
  struct Case {
    bool lsb_first;
    GLint skip;
    std::vector<GLuint> want;
  } cases[] = {
      {false, 0, {1, 0, 1, 0, 1, 0, 0, 0, 0, 0}},
      {false, 2, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {true, 3, {1, 0, 1, 0, 1, 1, 0, 0, 0, 0}},  // bits 3, 4 .. 7, then byte 1 from bit 0
  };
  // With the high bit first and two pixels skipped, reading starts at bit 5 of 0xA8 and stops at
  // bit 4 of the second byte, so the set bit 0 there is never reached. With the low bit first that
  // bit is the sixth pixel.
  for (const Case &c : cases) {
    unpack.LsbFirst = c.lsb_first;
    unpack.SkipPixels = c.skip;
    std::vector<GLuint> out(c.want.size());
    extract_uint_indexes(static_cast<GLuint>(out.size()), out.data(), GL_COLOR_INDEX, GL_BITMAP, bits, &unpack);
    EXPECT_EQ(out, c.want) << c.lsb_first << " " << c.skip;
  }
}

TEST_F(PackTest, IndexSpanUnpacking) {
  const GLbyte minus_one = -1;
  GLubyte b = 0;
  // The signed -1 is widened to 0xFFFFFFFF and the byte destination keeps its low 8 bits, 255.
  // With no transfer bits passed, the pixel state plays no part.
  _vorn_unpack_index_span(ctx.get(), 1, GL_UNSIGNED_BYTE, &b, GL_BYTE, &minus_one, &unpack, 0);
  EXPECT_EQ(b, 255);

  // Shift, offset and the I_TO_I map (rounded); the scale bit is ignored.
  const GLushort src[3] = {1, 2, 3};
  // Shift comes before offset: 1, 2 and 3 become (1 << 1) + 1 = 3, then 5 and 7. The map is
  // already filled for the first call, but it is used only when the map bit is passed.
  ctx->Pixel.IndexShift = 1;
  ctx->Pixel.IndexOffset = 1;
  set_map(ctx->PixelMaps.ItoI, {10.4f, 20.5f, 30.0f, 40.0f, 50.0f, 60.0f, 70.0f, 80.0f});
  GLuint out[3];
  _vorn_unpack_index_span(ctx.get(), 3, GL_UNSIGNED_INT, out, GL_UNSIGNED_SHORT, src, &unpack,
                          TRANSFER_SHIFT_OFFSET_BIT | TRANSFER_SCALE_BIAS_BIT);
  EXPECT_EQ(std::vector<GLuint>(out, out + 3), (std::vector<GLuint>{3, 5, 7}));
  // The shifted values now serve as positions in the map: 3, 5 and 7 pick the entries 40, 60 and
  // 80. Looking up the source values before the shift would give other results.
  _vorn_unpack_index_span(ctx.get(), 3, GL_UNSIGNED_INT, out, GL_UNSIGNED_SHORT, src, &unpack,
                          TRANSFER_SHIFT_OFFSET_BIT | TRANSFER_MAP_COLOR_BIT);
  EXPECT_EQ(std::vector<GLuint>(out, out + 3), (std::vector<GLuint>{40, 60, 80}));

  // A negative shift moves to the right and brings in zeros: 0xFFFFFFFF >> 2 is 0x3FFFFFFF, and
  // adding 1 gives 0x40000000. A sign-extending shift would stay at all ones and wrap to 0.
  ctx->Pixel.IndexShift = -2;
  ctx->Pixel.IndexOffset = 1;
  const GLuint all = 0xFFFFFFFF;
  _vorn_unpack_index_span(ctx.get(), 1, GL_UNSIGNED_INT, out, GL_UNSIGNED_INT, &all, &unpack,
                          TRANSFER_SHIFT_OFFSET_BIT);
  EXPECT_EQ(out[0], 0x40000000u);

  // GL_FLOAT is not accepted as a destination for indices. The refusal raises no value to test,
  // only a report on standard error, which is why the call runs under stderr_of.
  const std::string err =
      stderr_of([&] { _vorn_unpack_index_span(ctx.get(), 1, GL_FLOAT, out, GL_UNSIGNED_BYTE, &b, &unpack, 0); });
  EXPECT_NE(err.find("bad dstType in _vorn_unpack_index_span"), std::string::npos) << err;
}

TEST_F(PackTest, StencilSpanUnpacking) {
  // Both words carry depth bits above the stencil byte; only the low 8 bits, 0xA5 and 0x01, may
  // reach the output.
  const GLuint words[2] = {0x123456A5, 0xFFFFFF01};
  GLubyte s[2];
  _vorn_unpack_stencil_span(ctx.get(), 2, GL_UNSIGNED_BYTE, s, GL_UNSIGNED_INT_24_8, words, &unpack, 0);
  EXPECT_EQ(s[0], 0xA5);
  EXPECT_EQ(s[1], 0x01);

  // The map applies whenever GL_MAP_STENCIL is on, whatever the bits say;
  // of the bits only shift and offset count.
  const GLubyte src[3] = {0, 1, 5};
  // The map has four entries, so a position past the end wraps: 5 & 3 is 1 and gives 3. The entry
  // 7.9 comes out as 7, truncated.
  set_map(ctx->PixelMaps.StoS, {7.9f, 3.0f, 4.0f, 2.0f});
  ctx->Pixel.MapStencilFlag = 1;
  // The offset is set for both calls but takes effect only in the second, which passes the shift
  // and offset bit. There 0, 1 and 5 become 1, 2 and 6, and 6 & 3 is 2, so the results are 3, 4
  // and 4.
  ctx->Pixel.IndexOffset = 1;
  GLushort out[3];
  _vorn_unpack_stencil_span(ctx.get(), 3, GL_UNSIGNED_SHORT, out, GL_UNSIGNED_BYTE, src, &unpack,
                            TRANSFER_MAP_COLOR_BIT);
  EXPECT_EQ(std::vector<GLushort>(out, out + 3), (std::vector<GLushort>{7, 3, 3}));
  _vorn_unpack_stencil_span(ctx.get(), 3, GL_UNSIGNED_SHORT, out, GL_UNSIGNED_BYTE, src, &unpack,
                            TRANSFER_SHIFT_OFFSET_BIT);
  EXPECT_EQ(std::vector<GLushort>(out, out + 3), (std::vector<GLushort>{3, 4, 4}));
}

// Index and stencil values survive packing and unpacking for every type.
TEST_F(PackTest, IndexAndStencilRoundTrip) {
  // Indexes run up to 255 * 3 = 765, too large for a byte but exact in a half float and within a
  // signed short. The stencil values cover the whole byte range.
  constexpr GLuint n = 256;
  std::vector<GLuint> indexes(n);
  std::vector<GLubyte> stencil(n);
  for (GLuint i = 0; i < n; ++i) {
    indexes[i] = i * 3;
    stencil[i] = static_cast<GLubyte>(i);
  }
  const GLenum types[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_SHORT,     GL_UNSIGNED_INT,
                          GL_INT,           GL_FLOAT,          GL_HALF_FLOAT};
  for (GLenum type : types) {
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(_vorn_enum_to_string(type)) + (swap ? " swapped" : ""));
      // Packing and unpacking must agree on the byte order: the swap done by one is undone by the
      // other. Setting only one of them would break the multi-byte types.
      pack.SwapBytes = unpack.SwapBytes = swap;
      // Four bytes an element is enough for the widest type in the list; narrower types use just
      // the front of the buffer.
      std::vector<GLubyte> raw(4 * n);
      _vorn_pack_index_span(ctx.get(), n, type, raw.data(), indexes.data(), &pack, 0);
      std::vector<GLuint> back(n);
      _vorn_unpack_index_span(ctx.get(), n, GL_UNSIGNED_INT, back.data(), type, raw.data(), &unpack, 0);
      // Only the byte type drops high bits, so index 100, whose value is 300, is expected back as
      // 300 & 0xFF = 44. The other types must return the full value.
      const GLuint mask = type == GL_UNSIGNED_BYTE ? 0xFF : 0xFFFFFFFF;
      for (GLuint i = 0; i < n; ++i)
        ASSERT_EQ(back[i], type == GL_SHORT ? indexes[i] : indexes[i] & mask) << i;

      // raw is reused, since packing overwrites the part that is read back. Stencil values never
      // exceed 255 and fit each of these types, so no mask is needed.
      _vorn_pack_stencil_row(ctx.get(), n, type, raw.data(), stencil.data(), &pack);
      std::vector<GLubyte> sback(n);
      _vorn_unpack_stencil_span(ctx.get(), n, GL_UNSIGNED_BYTE, sback.data(), type, raw.data(), &unpack, 0);
      EXPECT_EQ(sback, stencil);
    }
  }
}

TEST_F(PackTest, IndexAndStencilPacking) {
  // Values too large for the destination are cut, not clamped: 300 - 256 = 44.
  const GLuint idx = 300;
  GLubyte b = 0;
  _vorn_pack_index_span(ctx.get(), 1, GL_UNSIGNED_BYTE, &b, &idx, &pack, 0);
  EXPECT_EQ(b, 44);

  // A signed byte has 7 bits for the value, so 200 & 0x7F = 72 is stored; clamping would have
  // given 127.
  const GLubyte s = 200;
  GLbyte sb = 0;
  _vorn_pack_stencil_row(ctx.get(), 1, GL_BYTE, &sb, &s, &pack);
  EXPECT_EQ(sb, 72);

  // Transfer operations work on a copy.
  const GLuint src[2] = {1, 2};
  // The shift turns 1 and 2 into 16 and 32 in the output, while src must still hold 2 afterwards,
  // because the caller's array is const and may be used again.
  ctx->Pixel.IndexShift = 4;
  GLushort out[2];
  _vorn_pack_index_span(ctx.get(), 2, GL_UNSIGNED_SHORT, out, src, &pack, TRANSFER_SHIFT_OFFSET_BIT);
  EXPECT_EQ(out[0], 16);
  EXPECT_EQ(out[1], 32);
  EXPECT_EQ(src[1], 2u);
  const GLubyte stencil200[1] = {200};
  // The stencil packer takes no transfer bits as an argument; a shift set in the context is
  // enough. 200 << 1 is 400, and the low 8 bits of that are 144.
  ctx->Pixel.IndexShift = 1;
  GLubyte sout = 0;
  _vorn_pack_stencil_row(ctx.get(), 1, GL_UNSIGNED_BYTE, &sout, stencil200, &pack);
  EXPECT_EQ(sout, 144);
  EXPECT_EQ(stencil200[0], 200);

  // GL_BITMAP is refused here although the stencil packer accepts it, as the next test shows.
  std::string err = stderr_of([&] { _vorn_pack_index_span(ctx.get(), 2, GL_BITMAP, out, src, &pack, 0); });
  EXPECT_NE(err.find("bad type in _vorn_pack_index_span"), std::string::npos) << err;
}

// Any nonzero stencil value sets its pixel's bit, so 1, 3 and 9 count alike. Pixels 0, 2 and 8 are
// set: high bit first that is 0xA0, 0x80, and low bit first 0x05, 0x01.
TEST_F(PackTest, StencilAsBitmap) {
  const GLubyte values[10] = {1, 0, 3, 0, 0, 0, 0, 0, 9, 0};
  struct Case {
    bool lsb_first;
    GLuint n;
    std::vector<GLubyte> want;
  } cases[] = {
      {false, 3, {0xA0, 0xEE}},  // the second byte is never touched
      {false, 10, {0xA0, 0x80, 0xEE}},
      {true, 10, {0x05, 0x01, 0xEE}},
  };
  for (const Case &c : cases) {
    pack.LsbFirst = c.lsb_first;
    // The 0xEE filling is a guard that shows which bytes were written. With three pixels the first
    // byte still comes out as 0xA0, so the five unused bits of a started byte are cleared and not
    // kept.
    std::vector<GLubyte> out(c.want.size(), 0xEE);
    _vorn_pack_stencil_row(ctx.get(), c.n, GL_BITMAP, out.data(), values, &pack);
    EXPECT_EQ(out, c.want) << c.lsb_first << " " << c.n;
  }
}

// ---- depth ----

TEST_F(PackTest, DepthUnpacking) {
  // One depth value converted from src_type to dst_type. depth_max is the largest integer depth of
  // the destination; the rows with a GL_FLOAT destination pass 0 for it.
  struct Case {
    const char *what;
    GLenum src_type;
    std::vector<GLubyte> bytes;
    GLenum dst_type;
    GLuint depth_max;
    GLuint want;  // integer destinations; float ones as bits
  };
  auto float_bytes = [](float f) {
    GLubyte b[4];
    std::memcpy(b, &f, 4);
    return std::vector<GLubyte>(b, b + 4);
  };
  // Float results are compared by their bit pattern, which lets them share the want column with
  // the integers and makes the comparison exact.
  auto bits = [](float f) {
    GLuint u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  // Widening 16 bits repeats them, 0x1234 * 0x10001 = 0x12341234, so that 0xFFFF maps to
  // 0xFFFFFFFF; narrowing keeps the upper half. The full-range rows guard against float rounding:
  // 0xFFFFFFFF as a float is 2^32, which no longer fits a GLuint. Values outside 0 to 1, such as
  // 1.5 or the byte -128, are clamped.
  const std::vector<Case> cases = {
      {"16 into 32 bits", GL_UNSIGNED_SHORT, {0x34, 0x12}, GL_UNSIGNED_INT, 0xFFFFFFFF, 0x12341234},
      {"32 into 16 bits", GL_UNSIGNED_INT, {0x78, 0x56, 0x34, 0x12}, GL_UNSIGNED_SHORT, 0xFFFF, 0x1234},
      {"24_8 into 24 bits", GL_UNSIGNED_INT_24_8, {0x5A, 0x33, 0x22, 0x11}, GL_UNSIGNED_INT, 0xFFFFFF, 0x112233},
      {"24_8 kept", GL_UNSIGNED_INT_24_8, {0x5A, 0x33, 0x22, 0x11}, GL_UNSIGNED_INT_24_8, 0xFFFFFF, 0x11223300},
      {"float clamped", GL_FLOAT, float_bytes(1.5f), GL_UNSIGNED_INT, 0xFFFFFF, 0xFFFFFF},
      {"1.0 at full range", GL_FLOAT, float_bytes(1.0f), GL_UNSIGNED_INT, 0xFFFFFFFF, 0xFFFFFFFF},
      {"uint at full range", GL_UNSIGNED_INT, {0xFF, 0xFF, 0xFF, 0xFF}, GL_UNSIGNED_INT, 0xFFFFFFFF, 0xFFFFFFFF},
      {"ubyte into 16 bits", GL_UNSIGNED_BYTE, {0xFF}, GL_UNSIGNED_SHORT, 0xFFFF, 0xFFFF},
      {"negative byte", GL_BYTE, {0x80}, GL_FLOAT, 0, bits(0.0f)},
      {"half", GL_HALF_FLOAT, {0x00, 0x38}, GL_FLOAT, 0, bits(0.5f)},
      {"24_8 as float", GL_UNSIGNED_INT_24_8, {0x00, 0xFF, 0xFF, 0xFF}, GL_FLOAT, 0, bits(1.0f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A 16-bit destination fills only the low half of this word on a little-endian host and leaves
    // 0xDEAD above it, hence the mask before the comparison.
    GLuint out = 0xDEADBEEF;
    _vorn_unpack_depth_span(ctx.get(), 1, c.dst_type, &out, c.depth_max, c.src_type, c.bytes.data(), &unpack);
    if (c.dst_type == GL_UNSIGNED_SHORT)
      out &= 0xFFFF;
    EXPECT_EQ(out, c.want);
  }
}

TEST_F(PackTest, DepthScaleAndBias) {
  // The sources are about 0.5 and 0.125. Doubled, the first lands just above 1.0 and must be
  // clamped, and the second becomes about 0.25.
  const GLuint src[2] = {0x80000000, 0x20000000};
  ctx->Pixel.DepthScale = 2.0f;
  float out[2];
  _vorn_unpack_depth_span(ctx.get(), 2, GL_FLOAT, out, 0, GL_UNSIGNED_INT, src, &unpack);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_NEAR(out[1], 0.25f, 1e-6f);
  // The shortcuts are not taken under scale and bias.
  GLushort shorts[2];
  // A quarter of 65535 is 16383.75, truncated to 0x3FFF. The direct integer path would ignore the
  // scale and give 0x8000 and 0x2000.
  _vorn_unpack_depth_span(ctx.get(), 2, GL_UNSIGNED_SHORT, shorts, 0xFFFF, GL_UNSIGNED_INT, src, &unpack);
  EXPECT_EQ(shorts[0], 0xFFFF);
  EXPECT_EQ(shorts[1], 0x3FFF);

  // Packing scales too: 0.75 * 2 is 1.5, clamped to 1.0 and stored as 65535. The caller's z must
  // stay 0.75, so the scaling has to happen on a copy.
  const float z = 0.75f;
  GLushort packed = 0;
  _vorn_pack_depth_span(ctx.get(), 1, &packed, GL_UNSIGNED_SHORT, &z, &pack);
  EXPECT_EQ(packed, 65535);
  EXPECT_EQ(z, 0.75f);
}

// Signed types use only their positive half, so 1.0 gives 127 or 32767. Packing 0.5 to 16 bits
// rounds 32767.5 up to 32768, unlike the truncation seen when unpacking.
TEST_F(PackTest, DepthPacking) {
  struct Case {
    GLenum type;
    float z;
    GLuint want;
  } cases[] = {
      {GL_UNSIGNED_INT, 1.0f, 0xFFFFFFFF},
      {GL_UNSIGNED_SHORT, 1.0f, 65535},
      {GL_UNSIGNED_BYTE, 1.0f, 255},
      {GL_BYTE, 1.0f, 127},
      {GL_UNSIGNED_SHORT, 0.5f, 32768},
      {GL_SHORT, 1.0f, 32767},
      {GL_INT, 1.0f, 0x7FFFFFFF},
      {GL_HALF_FLOAT, 0.5f, 0x3800},
      {GL_BYTE, 0.0f, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(_vorn_enum_to_string(c.type));
    GLuint out = 0;
    _vorn_pack_depth_span(ctx.get(), 1, &out, c.type, &c.z, &pack);
    const int bytes = _vorn_bytes_per_element(c.type);
    // Only the bytes the type occupies are compared, for example (1u << 16) - 1 = 0xFFFF for two
    // bytes. Four bytes need their own branch because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(out & (bytes == 4 ? 0xFFFFFFFF : (1u << (8 * bytes)) - 1), c.want);
  }
  const float z = 1.0f;
  GLuint out = 0;
  // A type the packer cannot write must be reported and leave the destination alone, so out is
  // still 0 afterwards.
  const std::string err = stderr_of([&] { _vorn_pack_depth_span(ctx.get(), 1, &out, GL_BITMAP, &z, &pack); });
  EXPECT_NE(err.find("bad type in _vorn_pack_depth_span"), std::string::npos) << err;
  EXPECT_EQ(out, 0u);
}

// The 16- and 32-bit depth paths are exact in both directions.
TEST_F(PackTest, DepthRoundTripsExactly) {
  // The table holds each possible 16-bit depth once, so the round trips are checked exhaustively
  // and not by samples.
  std::vector<GLushort> shorts(65536);
  for (GLuint i = 0; i < shorts.size(); ++i)
    shorts[i] = static_cast<GLushort>(i);
  const GLuint n = static_cast<GLuint>(shorts.size());
  std::vector<GLuint> words(n);
  _vorn_unpack_depth_span(ctx.get(), n, GL_UNSIGNED_INT, words.data(), 0xFFFFFFFF, GL_UNSIGNED_SHORT, shorts.data(),
                          &unpack);
  std::vector<GLushort> back(n);
  _vorn_unpack_depth_span(ctx.get(), n, GL_UNSIGNED_SHORT, back.data(), 0xFFFF, GL_UNSIGNED_INT, words.data(), &unpack);
  EXPECT_EQ(back, shorts);

  // Through floats: 16-bit depth read back as GL_UNSIGNED_SHORT.
  std::vector<float> z(n);
  // Each depth s becomes the float s / 65535, which is not exact; the packer's rounding to nearest
  // is what brings back s. Truncation there could lose one step.
  _vorn_unpack_depth_span(ctx.get(), n, GL_FLOAT, z.data(), 0, GL_UNSIGNED_SHORT, shorts.data(), &unpack);
  for (bool swap : {false, true}) {
    pack.SwapBytes = swap;
    std::vector<GLushort> packed(n);
    _vorn_pack_depth_span(ctx.get(), n, packed.data(), GL_UNSIGNED_SHORT, z.data(), &pack);
    for (GLuint i = 0; i < n; ++i)
      ASSERT_EQ(packed[i], swap ? __builtin_bswap16(shorts[i]) : shorts[i]) << i;
  }
}

// Depth fills the upper 24 bits and stencil the low byte: 1.0 with 0x5A is 0xFFFFFF5A. SwapBytes
// reverses the finished word, giving 0x5AFFFFFF.
TEST_F(PackTest, DepthStencilPacking) {
  const float z[2] = {1.0f, 0.0f};
  const GLubyte s[2] = {0x5A, 0x01};
  GLuint out[2];
  _vorn_pack_depth_stencil_row(ctx.get(), 2, out, z, s, &pack);
  EXPECT_EQ(out[0], 0xFFFFFF5Au);
  EXPECT_EQ(out[1], 0x00000001u);
  pack.SwapBytes = 1;
  _vorn_pack_depth_stencil_row(ctx.get(), 2, out, z, s, &pack);
  EXPECT_EQ(out[0], 0x5AFFFFFFu);

  // And back: depth from the upper 24 bits, stencil from the low byte.
  unpack.SwapBytes = 1;
  // out still holds the swapped words, so unpacking needs its own SwapBytes to find both parts in
  // place. Depth and stencil are read from the same words by separate calls.
  GLuint depth[2];
  GLubyte stencil[2];
  _vorn_unpack_depth_span(ctx.get(), 2, GL_UNSIGNED_INT, depth, 0xFFFFFF, GL_UNSIGNED_INT_24_8, out, &unpack);
  _vorn_unpack_stencil_span(ctx.get(), 2, GL_UNSIGNED_BYTE, stencil, GL_UNSIGNED_INT_24_8, out, &unpack, 0);
  EXPECT_EQ(depth[0], 0xFFFFFFu);
  EXPECT_EQ(depth[1], 0u);
  EXPECT_EQ(stencil[0], 0x5A);
  EXPECT_EQ(stencil[1], 0x01);
}

// ---- bitmaps, stipples, images ----

TEST_F(PackTest, BitmapUnpackRealigns) {
  // 9 pixels from SkipPixels 4: bits 3 .. 0 of byte 0, all of byte 1, bit 7 of byte 2.
  const GLubyte src[3] = {0x0F, 0x00, 0x80};
  unpack.SkipPixels = 4;
  // The result is a newly allocated block of tight rows, (9 + 7) / 8 = 2 bytes here, that the
  // caller must release with free. The four set pixels move from the low half of byte 0 to the top
  // of the first output byte.
  GLubyte *rows = _vorn_unpack_bitmap_rows(9, 1, src, &unpack);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(bytes_of(rows, 2), (std::vector<GLubyte>{0xF0, 0x00}));
  std::free(rows);
  // Nine pixels starting at bit position 4 end at position 12, which is bit 3 of byte 1, or 0x08.
  // Realigned, that pixel is the high bit of the second output byte.
  const GLubyte last[3] = {0x00, 0x08, 0x00};  // the ninth pixel only
  rows = _vorn_unpack_bitmap_rows(9, 1, last, &unpack);
  EXPECT_EQ(bytes_of(rows, 2), (std::vector<GLubyte>{0x00, 0x80}));
  std::free(rows);
  EXPECT_EQ(_vorn_unpack_bitmap_rows(9, 1, nullptr, &unpack), nullptr);
}

// Pixels start three bits into the first byte and end after bit 4 of the second. Out is prefilled
// with different bytes to show what packing does to bits it skips and to the byte behind the span.
TEST_F(PackTest, BitmapPackWithSkip) {
  const GLubyte src[2] = {0xFF, 0x80};  // 9 pixels set
  GLubyte out[3] = {0xFF, 0x00, 0xEE};
  pack.SkipPixels = 3;
  _vorn_pack_bitmap_rows(9, 1, src, out, &pack);
  EXPECT_EQ(out[0], 0x1F);  // bits 7 .. 5 cleared, 4 .. 0 set
  EXPECT_EQ(out[1], 0xF0);  // bits 7 .. 4
  EXPECT_EQ(out[2], 0xEE);  // never touched
}

// Bitmaps survive unpack and pack under every store setting.
TEST_F(PackTest, BitmapRoundTrip) {
  // The skips cover none, part of a byte, exactly one byte, and a byte plus five bits, combined
  // with both bit orders and several row alignments.
  struct Case {
    GLint skip_pixels, skip_rows, alignment;
    bool lsb_first;
  } cases[] = {{0, 0, 1, false}, {0, 1, 4, true},  {3, 0, 1, false},
               {5, 2, 2, true},  {8, 0, 8, false}, {13, 1, 4, true}};
  // A width of 21 takes three bytes with 5 bits used in the last, hence the 0xF8 masks. Every row
  // then has a partial byte at its end.
  constexpr GLsizei width = 21, height = 5;
  const size_t row_bytes = (width + 7) / 8;
  std::vector<GLubyte> tight(row_bytes * height);
  for (size_t i = 0; i < tight.size(); ++i)
    tight[i] = static_cast<GLubyte>(i * 97 + 13);
  for (size_t r = 0; r < height; ++r)
    tight[r * row_bytes + row_bytes - 1] &= 0xF8;  // bits past the width are 0
  for (const Case &c : cases) {
    SCOPED_TRACE(c.skip_pixels);
    gl_pixel_store_state p = pack_test::store(c.alignment);
    p.SkipPixels = c.skip_pixels;
    p.SkipRows = c.skip_rows;
    p.LsbFirst = c.lsb_first;
    std::vector<GLubyte> client(256, 0);
    _vorn_pack_bitmap_rows(width, height, tight.data(), client.data(), &p);
    GLubyte *back = _vorn_unpack_bitmap_rows(width, height, client.data(), &p);
    ASSERT_NE(back, nullptr);
    for (size_t r = 0; r < height; ++r) {
      std::vector<GLubyte> row = bytes_of(back + r * row_bytes, row_bytes);
      // Bits past the width are not part of the result's contract, so they are cleared before the
      // comparison with the source, where they are 0.
      row.back() &= 0xF8;
      EXPECT_EQ(row, bytes_of(&tight[r * row_bytes], row_bytes)) << "row " << r;
    }
    std::free(back);
    // The general image path must give the same tight rows, high bit first, whatever bit order the
    // client memory used. This block also belongs to the caller.
    GLubyte *image =
        static_cast<GLubyte *>(_vorn_unpack_image(2, width, height, 1, GL_COLOR_INDEX, GL_BITMAP, client.data(), &p));
    ASSERT_NE(image, nullptr);
    for (size_t r = 0; r < height; ++r) {
      std::vector<GLubyte> row = bytes_of(image + r * row_bytes, row_bytes);
      row.back() &= 0xF8;
      EXPECT_EQ(row, bytes_of(&tight[r * row_bytes], row_bytes)) << "image row " << r;
    }
    std::free(image);
  }
}

// Each of the 32 rows is one GLuint whose highest bit is the leftmost pixel, so 0x80000001 is
// stored as 80 00 00 01 regardless of the host's byte order. Filling the first and last rows
// checks that the full 128 bytes are covered.
TEST_F(PackTest, PolygonStipple) {
  GLuint pattern[32] = {};
  pattern[0] = 0x80000001;
  pattern[31] = 0x12345678;
  GLubyte bytes[128];
  pack.Alignment = 4;
  _vorn_pack_polygon_stipple_image(pattern, bytes, &pack);
  EXPECT_EQ(bytes_of(bytes, 4), (std::vector<GLubyte>{0x80, 0x00, 0x00, 0x01}));
  GLuint back[32] = {};
  _vorn_unpack_polygon_stipple_image(bytes, back, &pack);
  EXPECT_EQ(std::vector<GLuint>(back, back + 32), std::vector<GLuint>(pattern, pattern + 32));

  // With a null source the destination must keep its contents; the 0xAB filling makes any write to
  // the first word visible.
  GLuint untouched[32];
  std::memset(untouched, 0xAB, sizeof untouched);
  _vorn_unpack_polygon_stipple_image(nullptr, untouched, &pack);
  EXPECT_EQ(untouched[0], 0xABABABABu);
}

TEST_F(PackTest, UnpackImageTightensAndSwaps) {
  // 2 x 2 pixels of RGBA/GL_UNSIGNED_SHORT_4_4_4_4 in rows padded to 8 bytes.
  const GLushort packed[8] = {0x1234, 0x5678, 0, 0, 0x9ABC, 0xDEF0, 0, 0};
  // Two 2-byte pixels take 4 bytes, which alignment 8 rounds up to 8. The two zeros after each
  // pair are that padding, and they must not appear in the result.
  unpack = pack_test::store(8);
  unpack.SwapBytes = 1;
  auto *img =
      static_cast<GLushort *>(_vorn_unpack_image(2, 2, 2, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, packed, &unpack));
  ASSERT_NE(img, nullptr);
  // A packed pixel is swapped as one 16-bit unit, 0x1234 to 0x3412, not component by component.
  EXPECT_EQ(std::vector<GLushort>(img, img + 4), (std::vector<GLushort>{0x3412, 0x7856, 0xBC9A, 0xF0DE}));
  std::free(img);

  // GL_UNSIGNED_SHORT swaps each of the four components; 3D uses SkipImages.
  const GLushort plain[12] = {9, 9, 9, 9, 0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10};
  unpack = pack_test::store(1);
  unpack.SwapBytes = 1;
  // One 1 x 1 RGBA image of GLushort is four values, so skipping one image passes over the four
  // nines and leaves two images, eight values, to copy.
  unpack.SkipImages = 1;
  img = static_cast<GLushort *>(_vorn_unpack_image(3, 1, 1, 2, GL_RGBA, GL_UNSIGNED_SHORT, plain + 0, &unpack));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(std::vector<GLushort>(img, img + 8),
            (std::vector<GLushort>{0x0201, 0x0403, 0x0605, 0x0807, 0x0A09, 0x0C0B, 0x0E0D, 0x100F}));
  std::free(img);

  // Null is returned for an empty image, for a format that does not match its packed type (three
  // components against four fields) and for a null source, so callers must check before use.
  EXPECT_EQ(_vorn_unpack_image(2, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, plain, &unpack), nullptr);
  EXPECT_EQ(_vorn_unpack_image(2, 1, 1, 1, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, plain, &unpack), nullptr);
  EXPECT_EQ(_vorn_unpack_image(2, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, &unpack), nullptr);
}

}  // namespace

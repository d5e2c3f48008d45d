// glReadPixels through the software path: every colour format and a table
// of types with and without transfer operations, depth and stencil reads,
// clipping at the framebuffer's edges.
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "main/formats.h"
#include "main/state.h"
#include "swrast_fixture.h"

namespace swrast_test {
namespace {

// Reads rectangles back through _swrast_read_pixels and compares the client memory with values
// worked out from known buffer contents. A test first calls build() for a window, fills the
// colour, depth or stencil buffer, then calls read(), which packs rows without padding by default.
// Pixel transfer, clamp and visual settings are changed directly on ctx_ between reads. Where
// stray writes matter, the destination is filled with 0xEE beforehand, so untouched bytes can be
// recognised.
class ReadPixelsTest : public SpanFixture {
 protected:
  // Pixel (x, y) holds (4x, 8y, x + y, 255 - x).
  static rgba8 pattern(GLint x, GLint y) { return {GLubyte(4 * x), GLubyte(8 * y), GLubyte(x + y), GLubyte(255 - x)}; }
  // The window is 64 by 8, so no channel of the pattern wraps: the largest values are 252, 56 and
  // 70, and alpha goes down to 192.
  void fill_pattern() {
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++)
        set_pixel(x, y, pattern(x, y));
  }
  // A zeroed record would have an alignment of 0. Alignment 1 puts rows directly after each other,
  // which the index arithmetic in the tests relies on.
  gl_pixel_store_state pack() const {
    gl_pixel_store_state p{};
    p.Alignment = 1;
    return p;
  }
  void read(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void *dst,
            const gl_pixel_store_state *p = nullptr) {
    const gl_pixel_store_state def = pack();
    _swrast_read_pixels(ctx(), x, y, w, h, format, type, p ? p : &def, dst);
  }
};

// The entries of source past channels are fillers and are not looked at.
struct FormatCase {
  GLenum format;
  int channels;
  std::array<int, 4> source;  // channel of RGBA each client component takes; 4: luminance (R + G + B)
};

TEST_F(ReadPixelsTest, EveryColourFormatAsBytesAndFloats) {
  const FormatCase cases[] = {
      {GL_RGBA, 4, {0, 1, 2, 3}},      {GL_RGB, 3, {0, 1, 2, 0}},
      {GL_BGRA, 4, {2, 1, 0, 3}},      {GL_BGR, 3, {2, 1, 0, 0}},
      {GL_RED, 1, {0, 0, 0, 0}},       {GL_GREEN, 1, {1, 0, 0, 0}},
      {GL_BLUE, 1, {2, 0, 0, 0}},      {GL_ALPHA, 1, {3, 0, 0, 0}},
      {GL_LUMINANCE, 1, {4, 0, 0, 0}}, {GL_LUMINANCE_ALPHA, 2, {4, 3, 0, 0}},
  };
  build();
  fill_pattern();
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(c.format);
    // All three types can be compared exactly with the byte pattern: a byte n widens to n * 257 in
    // 16 bits, and n * 257 / 65535 equals n / 255.
    for (GLenum type : {GLenum(GL_UNSIGNED_BYTE), GLenum(GL_FLOAT), GLenum(GL_UNSIGNED_SHORT)}) {
      SCOPED_TRACE(type);
      const size_t size = type == GL_UNSIGNED_BYTE ? 1 : type == GL_FLOAT ? 4 : 2;
      std::vector<GLubyte> out(size_t(W) * H * c.channels * size, 0xEE);
      read(0, 0, W, H, c.format, type, out.data());
      for (GLint y = 0; y < GLint(H); y++)
        for (GLint x = 0; x < GLint(W); x++)
          for (int k = 0; k < c.channels; k++) {
            const size_t i = (size_t(y) * W + x) * c.channels + k;
            const rgba8 p = pattern(x, y);
            // Luminance is a plain sum held at 1: pixel (10, 3) gives 40 + 24 + 13 = 77, while
            // pixel (63, 7) gives 378 and reads as full.
            const double want = c.source[k] == 4 ? std::min(1.0, (p[0] + p[1] + p[2]) / 255.0) : p[c.source[k]] / 255.0;
            double got;
            if (type == GL_UNSIGNED_BYTE)
              got = out[i] / 255.0;
            else if (type == GL_FLOAT) {
              // The output is a byte vector, so floats and shorts are copied out instead of being
              // read through a cast pointer.
              float f;
              memcpy(&f, &out[i * 4], 4);
              got = f;
            } else {
              GLushort s;
              memcpy(&s, &out[i * 2], 2);
              got = s / 65535.0;
            }
            ASSERT_NEAR(got, want, 1e-6) << x << "," << y << " component " << k;
          }
    }
  }
}

TEST_F(ReadPixelsTest, PackedTypesAndTransferOperations) {
  build();
  fill_pattern();
  // 5-6-5 of pixel (10, 3) = (40, 24, 13, 245).
  GLushort packed = 0;
  read(10, 3, 1, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, &packed);
  // The fields round to 5, 6 and 2 (from 4.86, 5.93 and 1.58), with red in the top five bits: 5 <<
  // 11 | 6 << 5 | 2 = 10434.
  EXPECT_EQ(packed, GLushort((std::lround(40 * 31 / 255.0) << 11) | (std::lround(24 * 63 / 255.0) << 5) |
                             std::lround(13 * 31 / 255.0)));
  // Scale and bias apply on the way out, then the clamp of integer types.
  ctx_->Pixel.RedScale = 2.0f;
  ctx_->Pixel.BlueBias = 0.25f;
  ctx_->ImageTransferOps = 0x1;
  GLubyte rgba[4];
  read(10, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // Blue is set to 0 on both sides because it has its own check below: 13 + 63.75 = 76.75 is not a
  // whole byte, so either neighbour is accepted.
  EXPECT_EQ((rgba8{rgba[0], rgba[1], 0, rgba[3]}), (rgba8{80, 24, 0, 245}));
  EXPECT_NEAR(rgba[2], 13 + 0.25 * 255, 1.0);
  float f[4];
  ctx_->Pixel.RedScale = 8.0f;
  // With the clamp off, a scaled red of 8 * 40 = 320 must come out above 1, at about 1.255.
  ctx_->Color.ClampReadColor = GL_FALSE;
  read(10, 3, 1, 1, GL_RGBA, GL_FLOAT, f);
  EXPECT_FLOAT_EQ(f[0], 320.0f / 255.0f);
  // GL_FIXED_ONLY clamps float reads of a byte buffer.
  ctx_->Color.ClampReadColor = GL_FIXED_ONLY;
  read(10, 3, 1, 1, GL_RGBA, GL_FLOAT, f);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  // The bias is still applied under the clamp; blue stays at about 0.301 because it is inside the
  // range.
  EXPECT_FLOAT_EQ(f[2], 13.0f / 255.0f + 0.25f);
}

TEST_F(ReadPixelsTest, FixedOnlyClampLeavesFloatBuffersAlone) {
  build();
  FakeColorBuffer fake(GL_FLOAT, W, H);
  // Values below 0 and above 1 make a clamp visible at both ends.
  fake.set<float>(2, 2, {1.5f, -0.5f, 0.25f, 2.0f});
  _vorn_validate_derived_state(ctx());  // so the read buffer is not looked up again
  ctx_->ReadBuffer->ReadRenderbuffer = fake.rb();
  float f[4];
  for (GLenum clamp : {GLenum(GL_FIXED_ONLY), GLenum(GL_FALSE), GLenum(GL_TRUE)}) {
    ctx_->Color.ClampReadColor = clamp;
    read(2, 2, 1, 1, GL_RGBA, GL_FLOAT, f);
    const bool clamped = clamp == GL_TRUE;
    EXPECT_EQ(f[0], clamped ? 1.0f : 1.5f) << clamp;
    EXPECT_EQ(f[1], clamped ? 0.0f : -0.5f) << clamp;
  }
  // The fake buffer is local to this test and is destroyed before the fixture is taken down, so
  // the framebuffer must not keep pointing at it.
  ctx_->ReadBuffer->ReadRenderbuffer = rb_;
}

TEST_F(ReadPixelsTest, LowPrecisionBuffersReadExactSteps) {
  build();
  fill_pattern();
  // Only the advertised depths change; the storage still holds eight bits per channel. The read
  // must therefore drop the low bits and scale by the advertised maximum.
  ctx_->ReadBuffer->Visual.redBits = 5;
  ctx_->ReadBuffer->Visual.greenBits = 6;
  ctx_->ReadBuffer->Visual.blueBits = 5;
  std::vector<float> out(size_t(W) * 4);
  read(0, 2, W, 1, GL_RGBA, GL_FLOAT, out.data());
  for (GLint x = 0; x < GLint(W); x++) {
    const rgba8 p = pattern(x, 2);
    // In column 10 red is 40, and 40 >> 3 = 5 reads as 5/31, about 0.161, instead of 40/255, about
    // 0.157. Alpha keeps its eight bits and reads unchanged.
    EXPECT_FLOAT_EQ(out[x * 4 + 0], float(p[0] >> 3) * (1.0f / 31.0f)) << x;
    EXPECT_FLOAT_EQ(out[x * 4 + 1], float(p[1] >> 2) * (1.0f / 63.0f)) << x;
    EXPECT_FLOAT_EQ(out[x * 4 + 3], p[3] / 255.0f) << x;
  }
}

TEST_F(ReadPixelsTest, ClippedRectanglesLeaveTheRestOfTheImage) {
  build();
  fill_pattern();
  std::vector<GLubyte> out(10 * 4 * 4, 0xEE);
  read(W - 6, H - 2, 10, 4, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  for (GLint j = 0; j < 4; j++)
    for (GLint i = 0; i < 10; i++) {
      // Clipping leaves 6 by 2 pixels, but these keep their places in the 10 by 4 image: the row
      // stride stays 10 pixels, and the skipped entries keep 0xEE.
      const GLint x = GLint(W) - 6 + i, y = GLint(H) - 2 + j;
      const bool inside = x < GLint(W) && y < GLint(H);
      for (int k = 0; k < 4; k++)
        ASSERT_EQ(out[(size_t(j) * 10 + i) * 4 + k], inside ? pattern(x, y)[k] : 0xEE) << i << "," << j;
    }
  // Entirely outside, or at extreme positions: no client byte is touched.
  std::vector<GLubyte> none(16, 0xEE);
  read(INT32_MAX, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, none.data());
  // The rectangle ends at INT32_MIN + INT32_MAX = -1, left of the window, so the null destination
  // must never be written.
  read(INT32_MIN, INT32_MIN, INT32_MAX, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  read(-5, -5, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, none.data());
  EXPECT_EQ(none, std::vector<GLubyte>(16, 0xEE));
}

TEST_F(ReadPixelsTest, DepthAndStencil) {
  for (int bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    build(bits, 8);
    // Shifting a 32-bit one by 32 places is undefined, so the 32-bit maximum is spelled out.
    const GLuint max = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++) {
        // Column x carries x in the top eight bits of the depth, whatever its width: column 5 is
        // 0x0500 in 16 bits and 0x050000 in 24. Column 0 takes the maximum instead of zero, to
        // test the end of the range.
        const GLuint z = x == 0 ? max : GLuint(x) << (bits - 8);
        // WriteRow takes values in the buffer's own layout: shorts for 16 bits, 32-bit words for
        // the other two.
        if (bits == 16) {
          const GLushort z16 = GLushort(z);
          depth_rb()->WriteRow(ctx(), depth_rb(), 1, x, y, &z16, nullptr);
        } else {
          depth_rb()->WriteRow(ctx(), depth_rb(), 1, x, y, &z, nullptr);
        }
        const GLubyte s = GLubyte(x * 3 + y);
        stencil_rb()->WriteRow(ctx(), stencil_rb(), 1, x, y, &s, nullptr);
      }
    std::vector<GLuint> zi(W);
    read(0, 1, W, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, zi.data());
    EXPECT_EQ(zi[0], 0xFFFFFFFFu);  // the maximum reads as the full range
    // Only the top byte is compared, since the bits below it depend on how a narrower depth is
    // widened.
    EXPECT_EQ(zi[5] >> 24, 5u);
    std::vector<float> zf(W);
    read(0, 1, W, 1, GL_DEPTH_COMPONENT, GL_FLOAT, zf.data());
    EXPECT_FLOAT_EQ(zf[0], 1.0f);
    EXPECT_NEAR(zf[5], 5.0 / 256.0, 1e-5);
    ctx_->Pixel.DepthScale = 0.5f;
    read(0, 1, W, 1, GL_DEPTH_COMPONENT, GL_FLOAT, zf.data());
    EXPECT_FLOAT_EQ(zf[0], 0.5f);
    // The scale is put back because the depth-stencil reads below expect unscaled depth.
    ctx_->Pixel.DepthScale = 1.0f;
    std::vector<GLubyte> st(W);
    read(0, 2, W, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
    for (GLint x = 0; x < GLint(W); x++)
      ASSERT_EQ(st[x], GLubyte(x * 3 + 2)) << x;
    ctx_->Pixel.IndexOffset = 1;
    read(0, 2, W, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
    // Column 4 of row 2 holds 4 * 3 + 2 = 14, and the offset adds one.
    EXPECT_EQ(st[4], GLubyte(15));
    std::vector<GLuint> ds(W);
    read(0, 2, W, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, ds.data());
    // The packed word has depth in the upper 24 bits and stencil in the lower eight; the index
    // offset applies here too, turning 2 into 3.
    EXPECT_EQ(ds[0], 0xFFFFFF00u | 3u);
    EXPECT_EQ(ds[4] & 0xFF, 15u);
    ctx_->Pixel.IndexOffset = 0;
    read(0, 2, W, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, ds.data());
    EXPECT_EQ(ds[0], 0xFFFFFF00u | 2u);
    // The tolerance covers widening: 0x0400 out of 16 bits becomes about 0x040004 in 24 bits, four
    // above the exact shift.
    EXPECT_NEAR(double(ds[4] >> 8), double(4u << 16), 8.0);
    EXPECT_EQ(ds[4] & 0xFF, 14u);
  }
}

}  // namespace
}  // namespace swrast_test

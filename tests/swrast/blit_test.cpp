// glBlitFramebuffer through the software path: row copies, mirroring,
// nearest and bilinear resampling, depth and stencil, clipping.
#include <array>
#include <cstring>
#include <vector>

#include "swrast_fixture.h"

namespace swrast_test {
namespace {

class BlitTest : public SpanFixture {
 protected:
  // A step in x changes red and blue, a step in y changes green and blue, so a copy that is off by
  // one row or column shows up.
  static rgba8 pattern(GLint x, GLint y) { return {GLubyte(x * 4), GLubyte(y * 30), GLubyte(x + y), 255}; }
  // Also called between two blits of one test, so that the second starts from the untouched
  // pattern and expect_image can compare the whole buffer again.
  void build_blit(int depth_bits = 0, int stencil_bits = 0) {
    build(depth_bits, stencil_bits);
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++)
        set_pixel(x, y, pattern(x, y));
  }
  void blit(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,
            GLbitfield mask = GL_COLOR_BUFFER_BIT, GLenum filter = GL_NEAREST) {
    _swrast_blit_framebuffer(ctx(), sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
  }
  // Every pixel: inside the destination `source` maps it to a source pixel.
  template <typename Fn>
  void expect_image(GLint dx0, GLint dy0, GLint dx1, GLint dy1, Fn source) {
    // Pixels outside the destination must still hold the pattern, so stray writes fail too. The
    // corners have to be in ascending order, even for mirrored blits; an empty rectangle checks
    // that nothing changed and never calls source.
    int wrong = 0;
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++) {
        rgba8 want = pattern(x, y);
        if (x >= dx0 && x < dx1 && y >= dy0 && y < dy1) {
          GLint sx, sy;
          source(x, y, &sx, &sy);
          want = pattern(sx, sy);
        }
        // Every mismatch is counted, but only the first four are printed.
        if (pixel(x, y) != want && ++wrong < 5)
          ADD_FAILURE() << x << "," << y << ": " << testing::PrintToString(pixel(x, y)) << " want "
                        << testing::PrintToString(want);
      }
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(BlitTest, EqualRectanglesCopyRowsInASafeOrder) {
  build_blit();
  // Row 0 goes to row 2, which is itself still to be read for row 4. The rows have to be copied
  // from the highest down.
  blit(0, 0, 4, 4, 0, 2, 4, 6);  // up by two rows, overlapping
  expect_image(0, 2, 4, 6, [](GLint x, GLint y, GLint *sx, GLint *sy) { *sx = x, *sy = y - 2; });
  build_blit();
  // Here the destination lies below the source, so the order has to be the opposite one: row 3
  // goes to row 0 first.
  blit(10, 3, 30, 8, 12, 0, 32, 5);  // down and right, overlapping
  expect_image(12, 0, 32, 5, [](GLint x, GLint y, GLint *sx, GLint *sy) { *sx = x - 2, *sy = y + 3; });
}

TEST_F(BlitTest, NearestMirrorsAndScales) {
  build_blit();
  // Only the destination's x is reversed: pixel 20 reads source column 3 and pixel 23 reads column
  // 0.
  blit(0, 0, 4, 1, 24, 2, 20, 3);  // mirrored, equal sizes
  expect_image(20, 2, 24, 3, [](GLint x, GLint, GLint *sx, GLint *sy) { *sx = 23 - x, *sy = 0; });
  build_blit();
  // Columns 30 and 31 read source column 0, columns 32 and 33 read column 1, and both rows read
  // row 0.
  blit(0, 0, 2, 1, 30, 4, 34, 6);  // 2x magnification
  expect_image(30, 4, 34, 6, [](GLint x, GLint, GLint *sx, GLint *sy) { *sx = (x - 30) / 2, *sy = 0; });
  build_blit();
  // Every second column and row is read. Column 41 reads source column 2; row 5 reads source row 3
  // and row 6 reads row 1.
  blit(0, 0, 8, 4, 40, 7, 44, 5);  // minified, mirrored in y
  expect_image(40, 5, 44, 7, [](GLint x, GLint y, GLint *sx, GLint *sy) { *sx = (x - 40) * 2, *sy = 3 - (y - 5) * 2; });
}

TEST_F(BlitTest, BilinearFiltersBytes) {
  build_blit();
  set_pixel(0, 0, {0, 0, 0, 0});
  set_pixel(1, 0, {255, 255, 255, 255});
  blit(0, 0, 2, 1, 10, 5, 14, 6, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // The four pixels sample the source at 0, 0.5, 1 and 1.5. Halfway gives 127.5, cut to 127; the
  // last is held at the source rectangle's edge and does not blend in column 2.
  const rgba8 want[4] = {{0, 0, 0, 0}, {127, 127, 127, 127}, {255, 255, 255, 255}, {255, 255, 255, 255}};
  for (GLint k = 0; k < 4; k++)
    EXPECT_EQ(pixel(10 + k, 5), want[k]) << k;
  EXPECT_EQ(pixel(14, 5), pattern(14, 5));
  // Depth and stencil bits are ignored by the linear filter.
  build_blit(16, 8);
  blit(0, 0, 2, 1, 10, 5, 14, 6, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_LINEAR);
  EXPECT_EQ(pixel(11, 5), pattern(11, 5));
}

TEST_F(BlitTest, DepthAndStencilAndNoColourBuffer) {
  build_blit(16, 8);
  for (GLint x = 0; x < 4; x++) {
    // Depth and stencil get different values per column, 1000 to 4000 and 10 to 40, so a wrong
    // column or a mix-up of the two buffers is seen.
    const GLushort z = GLushort(1000 * (x + 1));
    const GLubyte s = GLubyte(10 * (x + 1));
    depth_rb()->WriteRow(ctx(), depth_rb(), 1, x, 0, &z, nullptr);
    stencil_rb()->WriteRow(ctx(), stencil_rb(), 1, x, 0, &s, nullptr);
  }
  blit(0, 0, 4, 1, 16, 3, 8, 5, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);  // 2x, mirrored
  for (GLint x = 8; x < 16; x++)
    for (GLint y = 3; y < 5; y++) {
      GLushort z;
      GLubyte s;
      depth_rb()->ReadRow(ctx(), depth_rb(), 1, x, y, &z);
      stencil_rb()->ReadRow(ctx(), stencil_rb(), 1, x, y, &s);
      // Undoes the doubling and the mirroring: x = 8 and 9 read column 3, x = 14 and 15 read
      // column 0.
      const GLint src = 3 - (x - 8) / 2;
      EXPECT_EQ(z, 1000 * (src + 1)) << x << "," << y;
      EXPECT_EQ(s, 10 * (src + 1)) << x << "," << y;
    }
  // With an empty destination this checks that the depth and stencil blit left all colours as they
  // were.
  expect_image(0, 0, 0, 0, [](GLint, GLint, GLint *, GLint *) {});
  // Without a colour draw buffer nothing is blitted, not even depth.
  ctx_->DrawBuffer->DrawBufferCount = 0;
  blit(0, 0, 4, 1, 30, 0, 34, 1, GL_DEPTH_BUFFER_BIT);
  ctx_->DrawBuffer->DrawBufferCount = 1;
  GLushort z;
  depth_rb()->ReadRow(ctx(), depth_rb(), 1, 30, 0, &z);
  // The source depth at (0, 0) is 1000, so a 0 here shows that nothing was copied.
  EXPECT_EQ(z, 0);
}

TEST_F(BlitTest, ClippedAndExtremeRectangles) {
  build_blit();
  // Destination columns 20 to 23 would read source columns -4 to -1, so they keep their old
  // pixels; column 24 reads source column 0.
  blit(-4, 0, 4, 2, 20, 0, 28, 2);  // the left half of the source is outside
  expect_image(24, 0, 28, 2, [](GLint x, GLint y, GLint *sx, GLint *sy) { *sx = x - 24, *sy = y; });
  build_blit();
  // These widths do not fit in a signed 32-bit integer, and the last call has an empty source for
  // a non-empty destination. No pixels are compared: the test is that all three calls return.
  blit(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 1, 1);
  blit(0, 0, 1, 1, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  blit(0, 0, 0, 0, 0, 0, 4, 4);
  SUCCEED();
}

}  // namespace
}  // namespace swrast_test

// glCopyPixels through the software path: overlapping copies inside one
// framebuffer (direct rows and fragments), zoom, depth and stencil.
#include <array>
#include <cstring>
#include <vector>

#include "swrast_fixture.h"

namespace swrast_test {
namespace {

// Checks pixel copies within one framebuffer, where source and destination may share pixels. A
// table first tests the overlap predicate on its own. The fixture then paints a position-dependent
// pattern, runs a copy, and compares the window with colours computed from the pattern instead of
// read back, so a copy that reads pixels it has already overwritten fails. The depth and stencil
// test fills those buffers directly and reads them back the same way. State set on the context
// must come after the build and before the copy.
struct OverlapCase {
  GLint sx, sy, dx, dy, w, h;
  float zx, zy;
  bool overlap;
};

TEST(CopyRectsOverlap, Table) {
  // True does not simply mean that the rectangles intersect: 0,0 to 5,5 at size 10 shares columns
  // and rows 5 to 9, yet false is expected.
  const OverlapCase cases[] = {
      {0, 5, 0, 0, 10, 10, 1, 1, true},   {0, 0, 5, 5, 10, 10, 1, 1, false}, {0, 0, 20, 0, 10, 10, 1, 1, false},
      {20, 0, 0, 0, 10, 10, 1, 1, false}, {0, 5, 0, 0, 10, 4, 1, 1, false},  {0, 20, 0, 0, 10, 10, 1, 1, false},
      {0, 0, 5, 0, 10, 10, 2, 2, true},   {0, 5, 0, 0, 10, 10, 2, 2, true},  {0, 0, 0, 5, 10, 10, 2, 2, false},
      {0, 0, 30, 0, 10, 10, 2, 2, false}, {0, 0, 0, 0, 10, 10, -1, 1, true},
  };
  for (const OverlapCase &c : cases)
    EXPECT_EQ(_swrast_copy_rects_overlap(c.sx, c.sy, c.dx, c.dy, c.w, c.h, c.zx, c.zy), c.overlap)
        << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy << " zoom " << c.zx << "," << c.zy;
  // The source's right edge, INT32_MAX + INT32_MAX, does not fit in 32 bits. A wrapped sum could
  // make these far-apart columns look adjacent or shared.
  EXPECT_FALSE(_swrast_copy_rects_overlap(INT32_MAX, 0, INT32_MIN, 0, INT32_MAX, INT32_MAX, 1, 1));
}

class CopyPixelsTest : public SpanFixture {
 protected:
  // Red differs between columns up to x = 85 and green between rows up to y = 12, so a pixel taken
  // from the wrong place shows.
  static rgba8 pattern(GLint x, GLint y) { return {GLubyte(x * 3), GLubyte(y * 20), GLubyte(x ^ y), 200}; }
  void build_copy(int depth_bits = 0, int stencil_bits = 0) {
    build(depth_bits, stencil_bits);
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++)
        set_pixel(x, y, pattern(x, y));
    _swrast_invalidate(ctx(), ~0u);
  }
  // After copying, every window pixel against the image a copy of the
  // original would give.
  void expect_copy(GLint sx, GLint sy, GLint dx, GLint dy, GLint w, GLint h, GLint zoom = 1) {
    int wrong = 0;
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++) {
        rgba8 want = pattern(x, y);
        // x - dx is never negative here, so the division rounds down: with dx = 10 and zoom 2,
        // columns 10 and 11 take source column 0, and 12 and 13 take column 1.
        if (x >= dx && x < dx + w * zoom && y >= dy && y < dy + h * zoom)
          want = pattern(sx + (x - dx) / zoom, sy + (y - dy) / zoom);
        if (pixel(x, y) != want && ++wrong < 5)
          ADD_FAILURE() << x << "," << y << ": " << testing::PrintToString(pixel(x, y)) << " want "
                        << testing::PrintToString(want);
      }
    EXPECT_EQ(wrong, 0);
  }
};

struct CopyCase {
  const char *name;
  GLint sx, sy, dx, dy, w, h;
};

TEST_F(CopyPixelsTest, OverlappingColourCopiesDirectAndAsFragments) {
  // The downward copy needs rows 3 and 4 read before they are written, the upward copy needs the
  // reverse row order, and the sideways copy overlaps within a row.
  const CopyCase cases[] = {
      {"down, overlapping", 0, 3, 0, 0, 20, 5}, {"up, rows from the top", 0, 0, 3, 2, 20, 5},
      {"sideways", 10, 0, 5, 0, 30, 8},         {"to the right", 2, 1, 40, 1, 20, 6},
      {"same place", 4, 4, 4, 4, 10, 3},
  };
  for (bool fragments : {false, true})
    for (const CopyCase &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (fragments ? ", fragments" : ", direct"));
      build_copy();
      // A nonzero transfer flag selects the fragment path.
      if (fragments)
        ctx_->ImageTransferOps = 0x1;  // scale 1, bias 0: values unchanged
      _swrast_CopyPixels(ctx(), c.sx, c.sy, c.w, c.h, c.dx, c.dy, GL_COLOR);
      expect_copy(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
    }
}

TEST_F(CopyPixelsTest, ZoomedAndTransferredCopies) {
  build_copy();
  ctx_->Pixel.ZoomX = ctx_->Pixel.ZoomY = 2.0f;
  _swrast_CopyPixels(ctx(), 0, 0, 3, 2, 10, 3, GL_COLOR);
  expect_copy(0, 0, 10, 3, 3, 2, 2);

  // Rebuilding also has to undo the zoom, because the colours expected below advance one source
  // column per pixel.
  build_copy();
  ctx_->Pixel.RedScale = 0.0f;
  ctx_->Pixel.GreenBias = 1.0f;
  ctx_->ImageTransferOps = 0x1;
  _swrast_CopyPixels(ctx(), 0, 0, 4, 1, 20, 5, GL_COLOR);
  for (GLint x = 20; x < 24; x++) {
    const rgba8 p = pattern(x - 20, 0);
    EXPECT_EQ(pixel(x, 5), (rgba8{0, 255, p[2], p[3]})) << x;
  }
}

TEST_F(CopyPixelsTest, DepthAndStencil) {
  build_copy(16, 8);
  for (GLint y = 0; y < GLint(H); y++)
    for (GLint x = 0; x < GLint(W); x++) {
      // Steps of 1000 fit 16 bits up to column 65, so neighbouring columns stay far outside the
      // tolerance of 1 used below.
      const GLushort z = GLushort(x * 1000 + y);
      const GLubyte s = GLubyte(x + 16 * y);
      depth_rb()->WriteRow(ctx(), depth_rb(), 1, x, y, &z, nullptr);
      stencil_rb()->WriteRow(ctx(), stencil_rb(), 1, x, y, &s, nullptr);
    }
  auto depth = [&](GLint x, GLint y) {
    GLushort v;
    depth_rb()->ReadRow(ctx(), depth_rb(), 1, x, y, &v);
    return v;
  };
  auto stencil = [&](GLint x, GLint y) {
    GLubyte v;
    stencil_rb()->ReadRow(ctx(), stencil_rb(), 1, x, y, &v);
    return v;
  };
  // Stencil through the write mask, overlapping, with no fragment operation
  // on (the direct row copy would lose the mask).
  ctx_->Stencil.WriteMask[0] = 0xF0;
  _swrast_CopyPixels(ctx(), 0, 1, 8, 4, 2, 0, GL_STENCIL);
  for (GLint y = 0; y < 4; y++)
    for (GLint x = 2; x < 10; x++) {
      // At (2, 0) the old value is 0x02 and the source, from (0, 1), is 0x10, so mask 0xF0 gives
      // 0x12.
      const GLubyte before = GLubyte(x + 16 * y), src = GLubyte((x - 2) + 16 * (y + 1));
      ASSERT_EQ(stencil(x, y), GLubyte((before & 0x0F) | (src & 0xF0))) << x << "," << y;
    }
  // Depth as fragments (depth test GL_ALWAYS) and straight (depth-stencil).
  ctx_->Depth.Test = 1;
  ctx_->Depth.Func = GL_ALWAYS;
  ctx_->Depth.Mask = 1;
  _swrast_invalidate(ctx(), ~0u);
  _swrast_CopyPixels(ctx(), 0, 0, 4, 2, 30, 4, GL_DEPTH);
  for (GLint y = 0; y < 2; y++)
    for (GLint x = 0; x < 4; x++)
      EXPECT_NEAR(depth(30 + x, 4 + y), x * 1000 + y, 1) << x << "," << y;
  ctx_->Depth.Test = 0;
  // A zero stencil mask lets the packed copy change depth alone.
  ctx_->Stencil.WriteMask[0] = 0;
  _swrast_invalidate(ctx(), ~0u);
  _swrast_CopyPixels(ctx(), 1, 0, 2, 1, 50, 6, GL_DEPTH_STENCIL);
  EXPECT_NEAR(depth(50, 6), 1000, 1);
  EXPECT_NEAR(depth(51, 6), 2000, 1);
  EXPECT_EQ(stencil(50, 6), GLubyte(50 + 96));  // write mask 0: unchanged
}

TEST_F(CopyPixelsTest, HugeAndExtremeRectangles) {
  build_copy();
  ctx_->ImageTransferOps = 0x1;
  EXPECT_EQ(ctx_->ErrorValue, GLenum(GL_NO_ERROR));
  // Only the part inside the read framebuffer is copied.
  _swrast_CopyPixels(ctx(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1, 1, GL_COLOR);
  // The destination's far edge exceeds INT32_MAX; the next two calls have no width and a source
  // starting just past the right edge.
  _swrast_CopyPixels(ctx(), 0, 0, 4, 4, INT32_MAX - 1, INT32_MAX - 1, GL_COLOR);
  _swrast_CopyPixels(ctx(), 0, 0, 0, 4, 1, 1, GL_COLOR);
  _swrast_CopyPixels(ctx(), W, 0, 4, 4, 1, 1, GL_COLOR);
  // An empty rectangle makes the helper expect the untouched pattern everywhere.
  expect_copy(0, 0, 0, 0, 0, 0);
  _swrast_CopyPixels(ctx(), 0, 0, INT32_MAX, INT32_MAX, 1, 1, GL_COLOR);
  expect_copy(0, 0, 1, 1, W, H);
}

}  // namespace
}  // namespace swrast_test

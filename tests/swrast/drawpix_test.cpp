// glDrawPixels through the software path: the direct colour rows, the
// fragment path with transfer operations, pixel zoom (replication, mirrored
// and downward rows), depth, stencil and packed depth-stencil images.
#include <array>
#include <cstring>
#include <vector>

#include "swrast_fixture.h"

namespace swrast_test {
namespace {

// Draws small client-memory images and compares the window with what the image should produce. The
// fixture supplies a framebuffer with a white raster colour, a draw call with tightly packed rows,
// and a whole-window comparison. Colour cases come from a table in which a function maps window
// pixels back to image pixels, so one check serves zoomed, mirrored and clipped drawing on both
// the direct and fragment paths. Depth and stencil images are read back from their buffers. Tests
// set context state after building and before drawing.
class DrawPixelsTest : public SpanFixture {
 protected:
  void build_draw(int depth_bits = 0, int stencil_bits = 0) {
    build(depth_bits, stencil_bits);
    const float white[4] = {1, 1, 1, 1};
    // Depth images carry no colour of their own, so the raster colour is what the depth test later
    // expects in the window.
    memcpy(ctx_->Current.RasterColor, white, sizeof(white));
    state_changed();
  }
  void state_changed() { _swrast_invalidate(ctx(), ~0u); }
  void draw(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, const void *pixels) {
    gl_pixel_store_state unpack{};
    // Rows follow one another without padding; an alignment of 4 would pad, for example, RGB rows
    // whose byte length is not a multiple of 4.
    unpack.Alignment = 1;
    _swrast_draw_pixels(ctx(), x, y, w, h, format, type, &unpack, pixels);
  }
  // Every pixel: `inside` gives the expected colour, or false for untouched.
  template <typename Fn>
  void expect_image(Fn inside) {
    int wrong = 0;
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++) {
        // Starts as the blank background; the callable writes through the pointer for drawn pixels
        // and leaves the value alone elsewhere.
        rgba8 want{0, 0, 0, 0};
        inside(x, y, &want);
        // Counts the mismatches in the window but prints just the first four, to keep a badly
        // wrong image readable.
        if (pixel(x, y) != want && ++wrong < 5)
          ADD_FAILURE() << x << "," << y << ": " << testing::PrintToString(pixel(x, y)) << " want "
                        << testing::PrintToString(want);
      }
    EXPECT_EQ(wrong, 0);
  }
};

// Image pixel (i, j) = (10 + i, 20 + j, 30, 255).
std::vector<GLubyte> image(GLsizei w, GLsizei h) {
  std::vector<GLubyte> v;
  for (GLsizei j = 0; j < h; j++)
    for (GLsizei i = 0; i < w; i++)
      v.insert(v.end(), {GLubyte(10 + i), GLubyte(20 + j), 30, 255});
  return v;
}

struct ZoomCase {
  const char *name;
  float zoom_x, zoom_y;
  bool transfer;  // a red scale of 0.5 sends the image through the fragment path
  GLint x, y;
  GLsizei w, h;
  // Window (x, y) -> image (i, j), or false outside the drawn area.
  bool (*source)(GLint x, GLint y, GLint *i, GLint *j);
};

const ZoomCase kZoomCases[] = {
    {"unzoomed", 1, 1, false, 10, 2, 3, 2,
     [](GLint x, GLint y, GLint *i, GLint *j) {
       *i = x - 10, *j = y - 2;
       return x >= 10 && x < 13 && y >= 2 && y < 4;
     }},
    {"unzoomed, fragment path", 1, 1, true, 10, 2, 3, 2,
     [](GLint x, GLint y, GLint *i, GLint *j) {
       *i = x - 10, *j = y - 2;
       return x >= 10 && x < 13 && y >= 2 && y < 4;
     }},
    {"clipped at the left and top", 1, 1, false, -1, 6, 3, 4,
     [](GLint x, GLint y, GLint *i, GLint *j) {
       *i = x + 1, *j = y - 6;
       // Image column 0 falls at x = -1 and is lost, so window column 0 shows image column 1. The
       // rows also run past the top edge, hence no upper limit for y.
       return x < 2 && y >= 6;
     }},
    {"2 x 2", 2, 2, false, 10, 3, 3, 1,
     [](GLint x, GLint y, GLint *i, GLint *j) {
       *i = (x - 10) / 2, *j = 0;
       return x >= 10 && x < 16 && y >= 3 && y < 5;
     }},
    {"2 x 2, fragment path", 2, 2, true, 10, 3, 3, 1,
     [](GLint x, GLint y, GLint *i, GLint *j) {
       *i = (x - 10) / 2, *j = 0;
       return x >= 10 && x < 16 && y >= 3 && y < 5;
     }},
    {"x mirrored", -1, 1, false, 10, 1, 2, 1,
     [](GLint x, GLint y, GLint *i, GLint *j) {
       *i = 9 - x, *j = 0;
       // A negative zoom extends left from the raster position, not including it: image column 0
       // lands on x = 9 and column 1 on x = 8.
       return x >= 8 && x < 10 && y == 1;
     }},
    {"rows downward", 1, -1, false, 20, 5, 2, 3,
     [](GLint x, GLint y, GLint *i, GLint *j) {
       *i = x - 20, *j = 4 - y;
       // Likewise, image row 0 lands on y = 4, just below the raster position 5, and row 2 on y =
       // 2.
       return x >= 20 && x < 22 && y >= 2 && y < 5;
     }},
    {"rows downward, fragment path", 1, -1, true, 20, 5, 2, 3,
     [](GLint x, GLint y, GLint *i, GLint *j) {
       *i = x - 20, *j = 4 - y;
       return x >= 20 && x < 22 && y >= 2 && y < 5;
     }},
    {"3 x 0.5", 3, 0.5f, false, 0, 0, 2, 4,
     [](GLint x, GLint y, GLint *i, GLint *j) {
       *i = x / 3, *j = 2 * y + 1;
       // Two image rows fall on one window row and the later one stays visible: window row 0 shows
       // image row 1 and row 1 shows row 3.
       return x < 6 && y < 2;
     }},
    {"entirely outside", 2, 2, false, 200, 200, 2, 2, [](GLint, GLint, GLint *, GLint *) { return false; }},
};

TEST_F(DrawPixelsTest, ZoomAndPathTable) {
  for (const ZoomCase &c : kZoomCases) {
    SCOPED_TRACE(c.name);
    // Each case needs a blank window, as pixels outside the drawn area are expected to be zero.
    build_draw();
    ctx_->Pixel.ZoomX = c.zoom_x;
    ctx_->Pixel.ZoomY = c.zoom_y;
    if (c.transfer) {
      ctx_->Pixel.RedScale = 0.5f;
      ctx_->ImageTransferOps = 0x1;
    }
    const std::vector<GLubyte> img = image(c.w, c.h);
    draw(c.x, c.y, c.w, c.h, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
    expect_image([&](GLint x, GLint y, rgba8 *want) {
      GLint i, j;
      if (!c.source(x, y, &i, &j))
        return;
      *want = {GLubyte(10 + i), GLubyte(20 + j), 30, 255};
      // Adding 1 before halving rounds up: red 11 scales to 5.5 and is expected as 6, while 10
      // gives 5.
      if (c.transfer)
        (*want)[0] = GLubyte((10 + i + 1) / 2);  // half, rounded
    });
  }
}

TEST_F(DrawPixelsTest, WideImagesAreDrawnInSpanChunks) {
  build_draw();
  // 20000 columns of (column & 0xFF, column >> 8, 0, 255) RGB, placed so the
  // window shows columns 16380 to 16443, across the chunk boundary.
  const GLsizei w = 20000;
  // Red and green together hold the image column number, so an offset error at a chunk edge shows.
  // Column 16380 is 0x3FFC, giving red 0xFC and green 0x3F; four pixels later column 16384 gives
  // 0x00 and 0x40.
  std::vector<GLubyte> row;
  for (GLsizei i = 0; i < w; i++)
    row.insert(row.end(), {GLubyte(i & 0xFF), GLubyte(i >> 8), 0});
  for (bool fragments : {false, true}) {
    SCOPED_TRACE(fragments);
    ctx_->Pixel.RedScale = 1.0f;
    ctx_->ImageTransferOps = fragments ? 0x1 : 0;
    draw(-16380, 1, w, 1, GL_RGB, GL_UNSIGNED_BYTE, row.data());
    expect_image([&](GLint x, GLint y, rgba8 *want) {
      if (y == 1)
        *want = {GLubyte((x + 16380) & 0xFF), GLubyte((x + 16380) >> 8), 0, 255};
    });
  }
}

TEST_F(DrawPixelsTest, ExtremePositionsAndSizesDrawNothingOutside) {
  build_draw();
  const std::vector<GLubyte> img = image(4, 4);
  // Adding the width or height to this position overflows 32 bits.
  draw(INT32_MAX - 1, INT32_MAX - 1, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
  draw(INT32_MIN, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
  // The null image is acceptable because an empty or negative size must end the call before any
  // pixel is read.
  draw(0, 0, 0, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  draw(0, 0, -3, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Size times this zoom is far beyond the integer range, so edges have to be limited before they
  // are converted to integers.
  ctx_->Pixel.ZoomX = 1e30f;
  ctx_->Pixel.ZoomY = -1e30f;
  draw(5, 5, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
  // Back to 1 so that the last draw tests the extreme position on the fragment path without zoom.
  ctx_->Pixel.ZoomX = 1.0f;
  ctx_->Pixel.ZoomY = 1.0f;
  ctx_->ImageTransferOps = 0x1;
  ctx_->Pixel.RedScale = 1.0f;
  draw(INT32_MAX - 1, INT32_MAX - 1, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
  // Only the huge zoom can reach the window: it covers from (5, 5) up and
  // to the right with the first image pixel's column, rows downward.
  for (GLint y = 0; y < GLint(H); y++)
    for (GLint x = 0; x < GLint(W); x++)
      if (x < 5 || y > 5) {
        ASSERT_EQ(pixel(x, y), (rgba8{0, 0, 0, 0})) << x << "," << y;
      }
}

TEST_F(DrawPixelsTest, DepthImages) {
  for (float bias : {0.0f, 0.5f}) {
    SCOPED_TRACE(bias);
    build_draw(16);
    ctx_->Depth.Test = 1;
    // With GL_ALWAYS the stored depth cannot reject a fragment, so what is read back comes from
    // the image.
    ctx_->Depth.Func = GL_ALWAYS;
    ctx_->Depth.Mask = 1;
    ctx_->Pixel.DepthBias = bias;
    state_changed();
    const GLushort z[3] = {0, 0x1000, 0xFFFF};
    draw(4, 2, 3, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, z);
    for (GLint i = 0; i < 3; i++) {
      // With bias 0.5, depth 0x1000 becomes about 36863.5 in buffer units, and 0xFFFF would exceed
      // 1 and is held at the maximum. The tolerance of 1 covers rounding.
      const double want = std::min(1.0, z[i] / 65535.0 + bias) * 65535.0;
      EXPECT_NEAR(double(depth_at(4 + i, 2)), want, 1.0) << i;
      // Depth images take their colour from the raster position.
      EXPECT_EQ(pixel(4 + i, 2), (rgba8{255, 255, 255, 255}));
    }
    EXPECT_EQ(depth_at(3, 2), 0u);
    EXPECT_EQ(depth_at(7, 2), 0u);
    // Zoomed 2 x 2: every depth twice in each direction.
    ctx_->Pixel.ZoomX = ctx_->Pixel.ZoomY = 2.0f;
    // With the bias back at 0, the zoomed depths can be compared exactly.
    ctx_->Pixel.DepthBias = 0.0f;
    draw(20, 4, 3, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, z);
    for (GLint x = 20; x < 26; x++)
      for (GLint y = 4; y < 6; y++)
        EXPECT_EQ(depth_at(x, y), z[(x - 20) / 2]) << x << "," << y;
    EXPECT_EQ(depth_at(26, 4), 0u);
    EXPECT_EQ(depth_at(20, 6), 0u);
  }
}

TEST_F(DrawPixelsTest, StencilAndDepthStencilImages) {
  build_draw(24, 8);
  // The buffer starts at 0, so mask 0x0F stores the low nibbles: 0x11 arrives as 0x01 and 0x44 as
  // 0x04.
  ctx_->Stencil.WriteMask[0] = 0x0F;
  const GLubyte s[4] = {0x11, 0x22, 0x33, 0x44};
  draw(2, 1, 4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s);
  for (GLint i = 0; i < 4; i++)
    EXPECT_EQ(stencil_at(2 + i, 1), s[i] & 0x0F) << i;
  EXPECT_EQ(stencil_at(6, 1), 0);
  // Zoom applies in x alone here: columns 10 and 11 take the first value, 12 and 13 the second,
  // and so on, in a single row.
  ctx_->Pixel.ZoomX = 2.0f;
  ctx_->Stencil.WriteMask[0] = 0xFF;
  draw(10, 2, 4, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s);
  for (GLint x = 10; x < 18; x++)
    EXPECT_EQ(stencil_at(x, 2), s[(x - 10) / 2]) << x;
  ctx_->Pixel.ZoomX = 1.0f;

  // Depth fills the upper 24 bits and stencil the low 8: the first value holds depth 0x800000 and
  // stencil 0x5A, the second 0xFFFFFF and 0xA5.
  const GLuint ds[2] = {0x80000000u | 0x5A, 0xFFFFFF00u | 0xA5};
  struct Case {
    bool depth_writes;
    GLuint stencil_mask;
  };
  // Turning off one half at a time shows that the depth and stencil masks act independently on a
  // packed image; the half that is off must still read 0.
  for (const Case c : {Case{false, 0xFF}, Case{true, 0}, Case{true, 0xFF}}) {
    SCOPED_TRACE(testing::Message() << c.depth_writes << " " << c.stencil_mask);
    build_draw(24, 8);
    ctx_->Depth.Mask = c.depth_writes;
    ctx_->Stencil.WriteMask[0] = c.stencil_mask;
    draw(30, 3, 2, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, ds);
    for (GLint i = 0; i < 2; i++) {
      // The mask limits the comparison to the 24 depth bits.
      EXPECT_EQ(depth_at(30 + i, 3) & 0xFFFFFF, c.depth_writes ? ds[i] >> 8 : 0u) << i;
      EXPECT_EQ(stencil_at(30 + i, 3), c.stencil_mask ? GLubyte(ds[i]) : 0) << i;
    }
    // Colour is never touched.
    EXPECT_EQ(pixel(30, 3), (rgba8{0, 0, 0, 0}));
  }
}

}  // namespace
}  // namespace swrast_test

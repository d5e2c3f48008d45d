// Software clears (colour masks, scissor, every buffer kind), bitmaps and
// the accumulation buffer, checked pixel by pixel.
#include <array>
#include <cstring>
#include <vector>

#include "swrast_fixture.h"

namespace swrast_test {
namespace {

using accum4 = std::array<GLshort, 4>;

// The driver's clear mask: one bit per attachment slot.
constexpr GLbitfield kColorBits = 1u << BUFFER_BACK_LEFT;
constexpr GLbitfield kDepthBit = 1u << BUFFER_DEPTH;
constexpr GLbitfield kStencilBit = 1u << BUFFER_STENCIL;
constexpr GLbitfield kAccumBit = 1u << BUFFER_ACCUM;

// Shared base for the clear tests and, through AccumTest, for the accumulation tests. Expected
// values are worked out per pixel over the whole window, so a write that strays outside the
// cleared region fails as surely as a missing one.
class ClearTest : public SpanFixture {
 protected:
  void fill_color(rgba8 c) {
    for (GLuint y = 0; y < H; y++)
      for (GLuint x = 0; x < W; x++)
        set_pixel(GLint(x), GLint(y), c);
  }
  // Reads the bounds held in the context, not the rectangle a test asked for. The upper edges are
  // exclusive: with XMin 5 and XMax 8, columns 5, 6 and 7 are inside and 8 is not.
  bool in_scissor(GLint x, GLint y) const {
    const gl_draw_bounds &b = ctx_->DrawBounds;
    return x >= b.XMin && x < b.XMax && y >= b.YMin && y < b.YMax;
  }
};

// One colour clear over a known fill. A masked channel keeps its fill value in `want`, so each row
// shows conversion and masking together.
struct ColorClearCase {
  const char *name;
  std::array<float, 4> clear;
  std::array<uint8_t, 4> mask;  // 0xFF: written
  bool scissor;
  rgba8 want;  // inside the cleared region, on a buffer holding (10, 20, 30, 40)
};

const ColorClearCase kColorClears[] = {
    {"clamped and rounded", {1.2f, -0.1f, 0.5f, 1.0f}, {0xFF, 0xFF, 0xFF, 0xFF}, false, {255, 0, 128, 255}},
    {"0.99609375 is full", {0.99609375f, 0.99f, 0.0f, 0.2f}, {0xFF, 0xFF, 0xFF, 0xFF}, false, {255, 252, 0, 51}},
    {"alpha masked", {1, 1, 1, 1}, {0xFF, 0xFF, 0xFF, 0}, false, {255, 255, 255, 40}},
    {"red and alpha only, scissored", {0.5f, 0.5f, 0.5f, 0.5f}, {0xFF, 0, 0, 0xFF}, true, {128, 20, 30, 128}},
    {"scissored, unmasked", {0, 0, 1, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, true, {0, 0, 255, 0}},
    {"all masked", {1, 1, 1, 1}, {0, 0, 0, 0}, true, {10, 20, 30, 40}},
};

TEST_F(ClearTest, ColorMaskAndScissorTable) {
  for (const ColorClearCase &c : kColorClears) {
    SCOPED_TRACE(c.name);
    build();
    fill_color({10, 20, 30, 40});
    set_scissor(c.scissor, 5, 2, 50, 3);
    memcpy(ctx_->Color.ClearColor, c.clear.data(), sizeof(c.clear));
    // Only the mask of draw buffer 0 is set, the one buffer that pixel() is compared on here.
    memcpy(ctx_->Color.ColorMask[0], c.mask.data(), 4);
    _swrast_clear_buffers(ctx(), kColorBits);
    int wrong = 0;
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++) {
        // Outside the box the fill colour must survive even when every channel is writable.
        const rgba8 want = in_scissor(x, y) ? c.want : rgba8{10, 20, 30, 40};
        // The comparison comes first, so each mismatch raises the count but only the first three
        // are printed. A clear that misses the whole window therefore doesn't flood the log.
        if (pixel(x, y) != want && ++wrong < 4)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << testing::PrintToString(pixel(x, y));
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ClearTest, SixteenBitAndFloatBuffers) {
  build();
  const float clear[4] = {1.2f, -0.1f, 0.5f, 1.0f};
  memcpy(ctx_->Color.ClearColor, clear, sizeof(clear));
  for (GLenum type : {GLenum(GL_UNSIGNED_SHORT), GLenum(GL_FLOAT)}) {
    SCOPED_TRACE(type);
    FakeColorBuffer fake(type, W, H);
    ctx_->DrawBuffer->DrawRenderbuffers[0] = fake.rb();
    for (bool masked : {false, true}) {
      // Green alone is switched. Writing 0xFF in the unmasked pass also matters for the second
      // type, since the first type ended with green masked.
      ctx_->Color.ColorMask[0][1] = masked ? 0 : 0xFF;
      // The refill is needed before each pass: the unmasked clear has just overwritten green, and
      // the masked one is judged by whether the old 7 or 0.25 is still there.
      for (GLint y = 0; y < GLint(H); y++)
        for (GLint x = 0; x < GLint(W); x++)
          type == GL_FLOAT ? fake.set<float>(x, y, {0.25f, 0.25f, 0.25f, 0.25f})
                           : fake.set<GLushort>(x, y, {7, 7, 7, 7});
      _swrast_clear_buffers(ctx(), kColorBits);
      for (GLint y = 0; y < GLint(H); y++)
        for (GLint x = 0; x < GLint(W); x++) {
          if (type == GL_FLOAT) {
            const std::array<float, 4> want{1.2f, masked ? 0.25f : -0.1f, 0.5f, 1.0f};
            ASSERT_EQ(fake.get<float>(x, y), want) << x << "," << y;
          } else {
            const std::array<GLushort, 4> want{65535, GLushort(masked ? 7 : 0), 32768, 65535};
            ASSERT_EQ(fake.get<GLushort>(x, y), want) << x << "," << y;
          }
        }
    }
  }
  // The fake buffers live only inside the loop body, so slot 0 goes back to the window's own
  // buffer before the fixture uses the context again.
  ctx_->DrawBuffer->DrawRenderbuffers[0] = rb_;
}

// Three clears in a row on one window, each checked against what the earlier ones left. The colour
// fill is there to show that neither a stencil nor a depth clear touches it.
TEST_F(ClearTest, DepthAndStencilWithWriteMasksAndScissor) {
  build(16, 8);
  fill_color({1, 2, 3, 4});
  for (GLint y = 0; y < GLint(H); y++) {
    const std::vector<GLushort> z(W, 0x1234);
    const std::vector<GLubyte> s(W, 0x30);
    depth_rb()->WriteRow(ctx(), depth_rb(), W, 0, y, z.data(), nullptr);
    stencil_rb()->WriteRow(ctx(), stencil_rb(), W, 0, y, s.data(), nullptr);
  }
  set_scissor(true, 3, 1, 20, 5);
  ctx_->Depth.Clear = 1.0;
  ctx_->Stencil.Clear = 0xFF;
  // Only the low four bits may change: the old 0x30 keeps its high nibble and takes the low nibble
  // of 0xFF, which gives 0x3F.
  ctx_->Stencil.WriteMask[0] = 0x0F;
  // Stencil only: no colour or depth changes.
  _swrast_clear_buffers(ctx(), kStencilBit);
  for (GLint y = 0; y < GLint(H); y++)
    for (GLint x = 0; x < GLint(W); x++) {
      ASSERT_EQ(pixel(x, y), (rgba8{1, 2, 3, 4}));
      ASSERT_EQ(depth_at(x, y), 0x1234u);
      ASSERT_EQ(stencil_at(x, y), in_scissor(x, y) ? 0x3F : 0x30) << x << "," << y;
    }
  // Depth with writes off changes nothing; with writes on, the scissor box.
  ctx_->Depth.Mask = 0;
  // Depth.Clear is already 1.0 and (5, 3) lies inside the scissor box, so a clear that ignored the
  // write mask would show up here as 0xFFFF.
  _swrast_clear_buffers(ctx(), kDepthBit);
  EXPECT_EQ(depth_at(5, 3), 0x1234u);
  ctx_->Depth.Mask = 1;
  _swrast_clear_buffers(ctx(), kDepthBit);
  for (GLint y = 0; y < GLint(H); y++)
    for (GLint x = 0; x < GLint(W); x++)
      ASSERT_EQ(depth_at(x, y), in_scissor(x, y) ? 0xFFFFu : 0x1234u);
  EXPECT_EQ(pixel(5, 3), (rgba8{1, 2, 3, 4}));
}

// One bitmap row and the columns it should draw, counted from the raster position and after the
// skipped bits.
struct BitmapCase {
  const char *name;
  bool lsb_first;
  GLint skip_pixels;
  GLubyte bits[2];
  GLsizei width;
  std::vector<GLint> columns;  // set fragments of the row
};

TEST_F(ClearTest, BitmapBitOrdersAndSkips) {
  // MSB first, column 0 is bit 0x80; LSB first, it is bit 0x01. With LSB order and a skip of 3,
  // the bit 0x08 is source pixel 3 and so column 0, while 0x03 in the second byte holds pixels 8
  // and 9, columns 5 and 6. The last row is 9 wide, so its final column comes from the second
  // byte.
  const BitmapCase cases[] = {
      {"0x81 MSB first", false, 0, {0x81, 0}, 8, {0, 7}},
      {"0x81 LSB first", true, 0, {0x81, 0}, 8, {0, 7}},
      {"MSB first skip 1 starts at 0x40", false, 1, {0x40, 0x80}, 8, {0, 7}},
      {"LSB first skip 3 crosses a byte", true, 3, {0x08, 0x03}, 7, {0, 5, 6}},
      {"0x01 MSB first", false, 0, {0x01, 0x80}, 9, {7, 8}},
  };
  for (const BitmapCase &c : cases) {
    SCOPED_TRACE(c.name);
    build();
    const float red[4] = {1, 0, 0, 1};
    memcpy(ctx_->Current.RasterColor, red, sizeof(red));
    gl_pixel_store_state unpack{};
    // Byte alignment together with RowLength 16 keeps rows exactly two bytes apart, as `image` is
    // laid out. An alignment of 4 would pad each row and move the second one.
    unpack.Alignment = 1;
    unpack.LsbFirst = c.lsb_first;
    unpack.SkipPixels = c.skip_pixels;
    unpack.RowLength = 16;  // two bytes per row
    // Two identical rows at window rows 3 and 4, starting at x = 10.
    const GLubyte image[4] = {c.bits[0], c.bits[1], c.bits[0], c.bits[1]};
    _swrast_rasterize_bitmap(ctx(), 10, 3, c.width, 2, &unpack, image);
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++) {
        bool set = false;
        for (GLint col : c.columns)
          set |= (y == 3 || y == 4) && x == 10 + col;
        ASSERT_EQ(pixel(x, y), (set ? rgba8{255, 0, 0, 255} : rgba8{0, 0, 0, 0})) << x << "," << y;
      }
  }
}

// Positions whose right edge, x + width, does not fit in 32 bits must draw nothing, and so must a
// bitmap of zero width, which is passed a null image. Only the last call reaches the window.
TEST_F(ClearTest, BitmapClippedAndAtExtremePositions) {
  build();
  const float green[4] = {0, 1, 0, 0};
  memcpy(ctx_->Current.RasterColor, green, sizeof(green));
  gl_pixel_store_state unpack{};
  unpack.Alignment = 1;
  std::vector<GLubyte> ones(64, 0xFF);
  _swrast_rasterize_bitmap(ctx(), INT32_MAX - 3, 0, 64, 8, &unpack, ones.data());
  _swrast_rasterize_bitmap(ctx(), INT32_MIN, INT32_MIN, 64, 8, &unpack, ones.data());
  _swrast_rasterize_bitmap(ctx(), 0, 0, 0, 8, &unpack, nullptr);
  // Covers x from -60 to 3 and y from 6 to 13, so just columns 0 to 3 are visible. The check below
  // expects every row from 6 up to be drawn, which holds while H is at most 14.
  _swrast_rasterize_bitmap(ctx(), -60, 6, 64, 8, &unpack, ones.data());
  for (GLint y = 0; y < GLint(H); y++)
    for (GLint x = 0; x < GLint(W); x++)
      ASSERT_EQ(pixel(x, y)[1], (y >= 6 && x < 4) ? 255 : 0) << x << "," << y;
}

// A window with an accumulation buffer.
class AccumTest : public ClearTest {
 protected:
  // Builds what build() does not offer, a window with an accumulation buffer. The order counts:
  // buffers are attached before the resize gives them storage, the framebuffer is made current
  // before its state and bounds are derived, and rb_ and acc_ are fetched last because release()
  // ended the objects they pointed to before.
  void build_accum() {
    release();
    vis_ = core_test::make_visual(0, 0, 16);
    ctx_ = core_test::make_context(vis_);
    ASSERT_TRUE(ctx_);
    gl_context *c = ctx_.get();
    fb_ = core_test::make_window(vis_);
    ASSERT_TRUE(_vorn_add_color_renderbuffers(c, fb_.get(), 8, 8, true, true, false, false));
    ASSERT_TRUE(_vorn_add_accum_renderbuffer(c, fb_.get(), 16, 16, 16, 16));
    _vorn_resize_framebuffer(c, fb_.get(), W, H);
    ASSERT_TRUE(_vorn_set_current_context(c, fb_.get(), fb_.get()));
    _vorn_update_framebuffer(c);
    _vorn_compute_draw_bounds(c);
    ASSERT_TRUE(_swrast_create_context(c));
    sw_ = _swrast_get_context(c);
    rb_ = c->DrawBuffer->DrawRenderbuffers[0];
    acc_ = c->DrawBuffer->Attachment[BUFFER_ACCUM].Renderbuffer;
    ASSERT_NE(acc_, nullptr);
  }
  // Channels are signed 16-bit values. In scaled mode 32767 stands for 1.0, in integer mode they
  // hold plain sums of colour bytes.
  accum4 acc(GLint x, GLint y) {
    accum4 v{};
    acc_->ReadRow(ctx(), acc_, 1, x, y, v.data());
    return v;
  }
  // Goes through the ordinary clear with the accumulation bit alone, so a colour fill made earlier
  // survives. Clearing to all zeros also lets the next accumulate store plain byte sums; a nonzero
  // clear value keeps the buffer scaled, as OperationTable shows.
  void clear_accum(std::array<float, 4> c) {
    memcpy(ctx_->Accum.ClearColor, c.data(), sizeof(c));
    _swrast_clear_buffers(ctx(), kAccumBit);
  }
  // Every pixel of the accumulation buffer and the colour buffer.
  void expect_everywhere(accum4 a, rgba8 color) {
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++) {
        ASSERT_EQ(acc(x, y), a) << x << "," << y;
        ASSERT_EQ(pixel(x, y), color) << x << "," << y;
      }
  }
  // Borrowed from the current draw framebuffer, not owned. It is null until build_accum() has run.
  gl_renderbuffer_record *acc_ = nullptr;
};

TEST_F(AccumTest, IntegerModeSumsAndReturnsExactly) {
  build_accum();
  fill_color({200, 100, 4, 255});
  clear_accum({0, 0, 0, 0});
  for (int i = 0; i < 4; i++)
    _swrast_Accum(ctx(), GL_ACCUM, 0.25f);
  // Wiping the colours first means the expected pixels can only have come from the return.
  fill_color({0, 0, 0, 0});
  _swrast_Accum(ctx(), GL_RETURN, 1.0f);
  // 4 x 255 x 0.25 is 255 exactly; the sums are plain byte sums.
  expect_everywhere({800, 400, 16, 1020}, {200, 100, 4, 255});
}

TEST_F(AccumTest, ChangedWeightRescalesFirst) {
  build_accum();
  fill_color({200, 0, 0, 0});
  clear_accum({0, 0, 0, 0});
  _swrast_Accum(ctx(), GL_ACCUM, 0.25f);
  _swrast_Accum(ctx(), GL_ACCUM, 0.5f);
  // 200 x 0.25 x 128.49803 = 6424.9, plus 200 x 0.5 x 128.498047 = 12849.8.
  EXPECT_EQ(acc(3, 3), (accum4{6424 + 12849, 0, 0, 0}));
  // The sum is 19273, and 19273 x 255 / 32767 is 149.99, which rounds to 150.
  _swrast_Accum(ctx(), GL_RETURN, 1.0f);
  EXPECT_EQ(pixel(3, 3), (rgba8{150, 0, 0, 0}));
}

TEST_F(AccumTest, OperationTable) {
  struct Step {
    GLenum op;
    float value;
  };
  struct Case {
    const char *name;
    std::array<float, 4> clear;
    rgba8 color;
    std::vector<Step> steps;
    accum4 want_accum;
    rgba8 want_color;  // after the steps (the colour buffer starts as `color`)
  };
  // Scaled results drop their fraction: 0.5 x 32767 is stored as 16383, and halving -16383 gives
  // -8191. Saturation happens at each step: 200 loaded at 1.0 is 25699, adding 12849 stops at
  // 32767, and the final halving gives 16383. In the 200-step case 200 x 255 is 51000, which reads
  // back through GLshort as -14536.
  const Case cases[] = {
      {"add 0.5", {0, 0, 0, 0}, {9, 9, 9, 9}, {{GL_ADD, 0.5f}}, {16383, 16383, 16383, 16383}, {9, 9, 9, 9}},
      {"mult 1 and add 0 do nothing",
       {0.5f, 0, 0, 0},
       {9, 9, 9, 9},
       {{GL_MULT, 1.0f}, {GL_ADD, 0.0f}},
       {16383, 0, 0, 0},
       {9, 9, 9, 9}},
      {"mult 0.5", {0.5f, 1.0f, -0.5f, 0}, {9, 9, 9, 9}, {{GL_MULT, 0.5f}}, {8191, 16383, -8191, 0}, {9, 9, 9, 9}},
      {"return 1 and 2 of full, -100",
       {1.0f, 1.0f, 0, 0},
       {9, 9, 9, 9},
       {{GL_ADD, -100.0f / 32767.0f}, {GL_RETURN, 1.0f}},
       {32667, 32667, -100, -100},
       {254, 254, 0, 0}},
      {"return 2 clamps",
       {1.0f, 0.25f, 0, 0},
       {9, 9, 9, 9},
       {{GL_RETURN, 2.0f}},
       {32767, 8191, 0, 0},
       {255, 127, 0, 0}},
      {"clear alpha 0.5 leaves integer mode off",
       {0, 0, 0, 0.5f},
       {200, 0, 0, 0},
       {{GL_ACCUM, 0.5f}},
       {12849, 0, 0, 16383},
       {200, 0, 0, 0}},
      // 255 x 1.5 is beyond 1.0: it saturates.
      {"load 1.5 scales",
       {0, 0, 0, 0},
       {100, 10, 0, 255},
       {{GL_LOAD, 1.5f}},
       {19274, 1927, 0, 32767},
       {100, 10, 0, 255}},
      {"accumulating past 1.0 saturates",
       {0, 0, 0, 0},
       {200, 100, 0, 255},
       {{GL_LOAD, 1.0f}, {GL_ACCUM, 0.5f}, {GL_MULT, 0.5f}},
       {16383, 9636, 0, 16383},
       {200, 100, 0, 255}},
      {"adding past -1.0 saturates",
       {-0.5f, 0, 0, 0},
       {9, 9, 9, 9},
       {{GL_ADD, -0.75f}},
       {-32767, -24575, -24575, -24575},
       {9, 9, 9, 9}},
      // 200 sums of 255 pass 32767 and stay sums: the return gives 255.
      {"integer sums past 32767",
       {0, 0, 0, 0},
       {255, 128, 0, 255},
       std::vector<Step>(200, {GL_ACCUM, 1.0f / 200}),
       {GLshort(51000 - 65536), 25600, 0, GLshort(51000 - 65536)},
       {255, 128, 0, 255}},
      {"load 1 then return 1",
       {0, 0, 0, 0},
       {100, 10, 0, 255},
       {{GL_LOAD, 1.0f}, {GL_RETURN, 1.0f}},
       {100, 10, 0, 255},
       {100, 10, 0, 255}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window per case keeps the accumulation mode and weight of one case out of the next.
    build_accum();
    fill_color(c.color);
    clear_accum(c.clear);
    for (const Step &s : c.steps)
      _swrast_Accum(ctx(), s.op, s.value);
    expect_everywhere(c.want_accum, c.want_color);
  }
}

TEST_F(AccumTest, ReturnHonoursScissorAndColorMask) {
  build_accum();
  fill_color({1, 2, 3, 4});
  clear_accum({1, 1, 1, 1});
  set_scissor(true, 10, 2, 8, 4);
  // Index 2 is blue, so inside the box the returned 255 replaces every channel except the old 3.
  ctx_->Color.ColorMask[0][2] = 0;
  _swrast_Accum(ctx(), GL_RETURN, 1.0f);
  for (GLint y = 0; y < GLint(H); y++)
    for (GLint x = 0; x < GLint(W); x++)
      ASSERT_EQ(pixel(x, y), (in_scissor(x, y) ? rgba8{255, 255, 3, 255} : rgba8{1, 2, 3, 4})) << x << "," << y;
}

TEST_F(AccumTest, WithoutAnAccumulationBufferWarnsAndDoesNothing) {
  // build() rather than build_accum(), so both calls below name a buffer the window does not have.
  // They must return with the colours unchanged.
  build();
  fill_color({5, 5, 5, 5});
  _swrast_Accum(ctx(), GL_RETURN, 1.0f);
  _swrast_clear_buffers(ctx(), kAccumBit);
  EXPECT_EQ(pixel(0, 0), (rgba8{5, 5, 5, 5}));
}

}  // namespace
}  // namespace swrast_test

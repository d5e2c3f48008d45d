// glBitmap, glCopyPixels and glReadPixels into a pack buffer on the
// blitter, through the loaded driver on the simulated device (which runs
// the blits): which state admits the blit (with its INTEL_DEBUG "pix" and
// "fall" lines), the pixels each blit path leaves, and the decoded blits.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kWidth = 64, kHeight = 48;
// The alpha byte is 0xff because the fixtures clear with alpha 1.
constexpr uint32_t kClear = 0xff000000u;  // opaque black, ARGB8888

// The search resumes one character after each hit, so overlapping matches are counted too.
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// A bitmap of width x height whose bit (col, row) is pattern(col, row),
// rows one byte aligned, MSB first.
std::vector<GLubyte> make_bitmap(int width, int height, const std::function<bool(int, int)> &pattern) {
  // Rounds up to whole bytes: 12 columns need 2. Column 10 then lies in byte 1 under the mask 0x80
  // >> 2 = 0x20. Row 0 is the bottom row, as glBitmap takes it.
  const int stride = (width + 7) / 8;
  std::vector<GLubyte> bits(size_t(stride) * height, 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      if (pattern(c, r))
        bits[size_t(r) * stride + c / 8] |= GLubyte(0x80 >> (c % 8));
  return bits;
}

// Shared fixture, run once for each chip in kChips. Tests draw through GL, build the expected
// image in software with draw_expected, and compare the two with expect_image; the recorded
// batches tell whether the blitter did the work.
class BlitPixels : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    open_window(GetParam().id, {{kDoubleBuffer, 1}, {kAlphaSize, 8}, {kDepthSize, 24}, {kStencilSize, 8}}, kWidth,
                kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // bitmap rows are byte aligned here
    // The clear has to be submitted before the recorded batches are dropped; otherwise its
    // commands would turn up among those a test counts.
    glFinish();
    vorn_i915sim_clear_batches();
  }

  // The back buffer's pixels in GL order: [y * kWidth + x], y up.
  std::vector<uint32_t> pixels() {
    // Submits pending drawing first, so that the buffer read below holds the results.
    glFinish();
    uint32_t pitch = 0;
    const std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    // A short read gives an empty vector, which fails expect_image's size check instead of copying
    // past the end of the bytes.
    if (bytes.size() < size_t(pitch) * kHeight)
      return {};
    // The window's buffer is stored top row first, so GL row 0 is taken from buffer row 47. Rows
    // are copied singly because the pitch may exceed 64 * 4 bytes.
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(&out[size_t(y) * kWidth], &bytes[size_t(kHeight - 1 - y) * pitch], size_t(kWidth) * 4);
    return out;
  }

  // Stops after eight wrong pixels to keep the output readable. The size assertion leaves only
  // this function, so the calling test goes on after a failure.
  void expect_image(const std::vector<uint32_t> &want) {
    const std::vector<uint32_t> got = pixels();
    ASSERT_EQ(got.size(), want.size());
    int bad = 0;
    for (size_t i = 0; i < got.size() && bad < 8; ++i)
      if (got[i] != want[i]) {
        ++bad;
        ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": " << std::hex << got[i] << " want "
                      << want[i];
      }
  }

  // Draws `bits` (width x height) at window position (x, y) in `color`, into
  // an image of what the screen then shows.
  static void draw_expected(std::vector<uint32_t> *image, const std::vector<GLubyte> &bits, int width, int height,
                            int x, int y, uint32_t color) {
    // Must use the same layout as make_bitmap: byte-aligned rows, most significant bit first. It
    // does not handle a skip or LSB-first data.
    const int stride = (width + 7) / 8;
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c)
        if (bits[size_t(r) * stride + c / 8] & (0x80 >> (c % 8))) {
          // Pixels outside the window are dropped one by one, so callers can pass partly or wholly
          // clipped positions.
          const int px = x + c, py = y + r;
          if (px >= 0 && px < kWidth && py >= 0 && py < kHeight)
            (*image)[size_t(py) * kWidth + px] = color;
        }
  }

  // As a member it is constructed before SetUp runs, so the variable is set by the time the window
  // is opened. The log checks depend on these two debug flags.
  ScopedEnv debug_{"INTEL_DEBUG", "pix,fall"};
};

INSTANTIATE_TEST_SUITE_P(Families, BlitPixels, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

// Each state a blit must respect, and whether glBitmap is still drawn by
// the blitter under it.
struct Condition {
  const char *name;
  // Applied inside a pushed attribute group, so a setter need not undo its state.
  std::function<void()> set;
  bool blit;
  const char *message;  // the "pix" line of a refusal, or null
};

// Each case draws the same 8 x 8 bitmap under one extra piece of state and looks at the decoded
// batch for the immediate text blit. The pixels are not compared here, only the path taken.
TEST_P(BlitPixels, BitmapConditionsChooseThePath) {
  const Condition cases[] = {
      {"plain", [] {}, true, nullptr},
      {"opaque alpha blend",
       [] {
         // With alpha 1 this blend is source * 1 + destination * 0, the same as a plain write, so
         // the blitter may still be used.
         glEnable(GL_BLEND);
         glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
       },
       true, nullptr},
      {"translucent alpha blend",
       [] {
         // At alpha 0.5 the result depends on the destination, which rules the blit out. This
         // replaces the opaque white set just before the setter runs.
         glColor4f(1, 1, 1, 0.5f);
         glEnable(GL_BLEND);
         glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
       },
       false, "fallback due to blend"},
      {"additive blend",
       [] {
         glEnable(GL_BLEND);
         glBlendFunc(GL_ONE, GL_ONE);
       },
       false, "fallback due to blend"},
      {"texturing",
       [] {
         // A 1 x 1 texture is complete, so enabling the target really turns texturing on; an
         // incomplete one would act as if it were disabled.
         const GLubyte texel[4] = {255, 255, 255, 255};
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
         glEnable(GL_TEXTURE_2D);
       },
       false, "fallback due to texturing"},
      {"colour mask", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); }, false, "fallback due to color masking"},
      {"alpha test", [] { glEnable(GL_ALPHA_TEST); }, false, "fallback due to alpha"},
      {"fog", [] { glEnable(GL_FOG); }, false, "fallback due to fog"},
      {"pixel transfer", [] { glPixelTransferf(GL_RED_SCALE, 0.5f); }, false, "fallback due to image transfer"},
      {"stencil test", [] { glEnable(GL_STENCIL_TEST); }, false, "fallback due to image stencil"},
      {"depth test", [] { glEnable(GL_DEPTH_TEST); }, false, nullptr},
      {"logic op",
       [] {
         // Unlike blending, a logic op does not force the fallback: the blit is still expected
         // under XOR.
         glEnable(GL_COLOR_LOGIC_OP);
         glLogicOp(GL_XOR);
       },
       true, nullptr},
  };
  const std::vector<GLubyte> bits = make_bitmap(8, 8, [](int c, int r) { return (c + r) % 2 == 0; });
  for (const Condition &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same state, because the pop below takes back the enables, the
    // colour and the pixel transfer settings.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glColor4f(1, 1, 1, 1);
    c.set();
    // glWindowPos latches the current colour as the raster colour that glBitmap draws with. It
    // therefore has to follow the setter, or the translucent case would draw opaque white.
    glWindowPos2i(2, 2);
    vorn_i915sim_clear_batches();
    testing::internal::CaptureStderr();
    glBitmap(8, 8, 0, 0, 0, 0, bits.data());
    // Flushes within the capture, so that both the log and the batches are complete before they
    // are examined.
    glFinish();
    const std::string log = testing::internal::GetCapturedStderr();
    glPopAttrib();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::string batch = decoded_batches(GetParam().id, false);
    // Checks both directions: a blit where one is allowed, and none where the state forbids it.
    EXPECT_EQ(count(batch, ": XY_TEXT_IMMEDIATE_BLT") > 0, c.blit) << batch;
    // The depth test case refuses the blit but has a null message, so only the lack of a blit is
    // checked for it.
    if (c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
    if (c.blit) {
      EXPECT_NE(log.find("get_bitmap_rect 0,0 8x8 bitmap 8x8 skip 0 src_offset 0 mask 7"), std::string::npos) << log;
    }
  }
}

TEST_P(BlitPixels, BitmapDrawsIn32By32ChunksAndSkipsEmptyOnes) {
  // 40 x 40 from (3, 5): four chunks; the 8-pixel-wide column on the right
  // is empty in its upper part, so one chunk is skipped.
  auto pattern = [](int c, int r) { return c < 32 ? (c * 7 + r * 3) % 5 == 0 : r < 8 && (c + r) % 3 == 0; };
  const std::vector<GLubyte> bits = make_bitmap(40, 40, pattern);
  glColor4f(1.0f, 0.5f, 0.25f, 1.0f);
  // The bitmap covers x 3 to 42 and y 5 to 44 and so lies inside the 64 x 48 window: a missing
  // chunk is due to empty bits and not to clipping.
  glWindowPos2i(3, 5);
  glBitmap(40, 40, 0, 0, 0, 0, bits.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<uint32_t> want(size_t(kWidth) * kHeight, kClear);
  draw_expected(&want, bits, 40, 40, 3, 5, 0xffff8040u);
  expect_image(want);
  // Of the chunks 32 x 32, 8 x 32, 32 x 8 and 8 x 8, the last has no set bit, as columns from 32
  // on are set only below row 8. expect_image has already flushed, so the batches are complete.
  EXPECT_EQ(count(decoded_batches(GetParam().id, false), ": XY_TEXT_IMMEDIATE_BLT"), 3u);
}

TEST_P(BlitPixels, BitmapColourAddsTheSecondaryColourUnderColourSum) {
  const std::vector<GLubyte> bits = make_bitmap(4, 4, [](int, int) { return true; });
  glEnable(GL_COLOR_SUM);
  glColor4f(0.5f, 0.0f, 1.0f, 1.0f);
  glSecondaryColor3f(0.0f, 0.25f, 0.5f);
  // Comes after both colours are set, since the raster colours are latched here.
  glWindowPos2i(1, 1);
  glBitmap(4, 4, 0, 0, 0, 0, bits.data());
  glDisable(GL_COLOR_SUM);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<uint32_t> want(size_t(kWidth) * kHeight, kClear);
  // 0.5 -> 128, 0.25 -> 64, and blue past one saturates.
  draw_expected(&want, bits, 4, 4, 1, 1, 0xff8040ffu);
  expect_image(want);
}

TEST_P(BlitPixels, BitmapClipsToTheWindowAndHonoursSkipAndLsbFirst) {
  // Half off the left and top edges; a skip of 3 pixels and LSB-first bytes.
  const int width = 20, height = 20, skip = 3;
  // Three bytes a row: a skip of 3 plus 20 columns makes 23 bits.
  std::vector<GLubyte> bits(size_t(3) * height);
  // The bytes wrap modulo 256 into an irregular pattern, so a wrong skip or bit order cannot match
  // by accident of symmetry.
  for (size_t i = 0; i < bits.size(); ++i)
    bits[i] = GLubyte(i * 37 + 11);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
  glColor4f(0, 1, 0, 1);
  // glWindowPos keeps the raster position valid even outside the window. Columns 0 to 5 fall off
  // the left edge and rows 9 to 19 off the top, which leaves 14 x 9 pixels.
  glWindowPos2i(-6, kHeight - 9);
  glBitmap(width, height, 0, 0, 0, 0, bits.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  std::vector<uint32_t> want(size_t(kWidth) * kHeight, kClear);
  // Written out because draw_expected reads MSB first without a skip. Here column 5 is bit 8, the
  // lowest bit of byte 1.
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const int bit = c + skip;
      const int px = -6 + c, py = kHeight - 9 + r;
      // Only the left and top edges are tested: the rectangle ends at x 13 and starts at y 39, so
      // it cannot cross the other two.
      if (((bits[size_t(r) * 3 + bit / 8] >> (bit % 8)) & 1) && px >= 0 && py < kHeight)
        want[size_t(py) * kWidth + px] = 0xff00ff00u;
    }
  expect_image(want);
}

TEST_P(BlitPixels, BitmapFromAnUnpackBuffer) {
  const std::vector<GLubyte> bits = make_bitmap(16, 4, [](int c, int r) { return c == r || c == 15 - r; });
  // The bitmap takes 2 bytes * 4 rows = 8 bytes and sits at offset 8. The zeros around it would
  // show up if the offset were ignored.
  std::vector<GLubyte> data(64, 0);
  std::memcpy(&data[8], bits.data(), bits.size());
  GLuint buf = 0;
  glGenBuffersARB(1, &buf);
  glBindBufferARB(GL_PIXEL_UNPACK_BUFFER, buf);
  glBufferDataARB(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(data.size()), data.data(), GL_STATIC_DRAW);
  glColor4f(0, 0, 1, 1);
  glWindowPos2i(10, 10);
  // With an unpack buffer bound, the pointer argument is a byte offset into that buffer.
  glBitmap(16, 4, 0, 0, 0, 0, reinterpret_cast<const GLubyte *>(8));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Past the end of the buffer: an error, nothing drawn.
  glBitmap(16, 4, 0, 0, 0, 0, reinterpret_cast<const GLubyte *>(60));
  // Bytes 60 to 67 would be needed but the buffer ends at 64. The image comparison below also
  // proves that this call drew nothing.
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  glBindBufferARB(GL_PIXEL_UNPACK_BUFFER, 0);
  glDeleteBuffersARB(1, &buf);
  std::vector<uint32_t> want(size_t(kWidth) * kHeight, kClear);
  draw_expected(&want, bits, 16, 4, 10, 10, 0xff0000ffu);
  expect_image(want);
}

TEST_P(BlitPixels, CopyPixelsIsOneRegionCopy) {
  const std::vector<GLubyte> bits = make_bitmap(12, 10, [](int c, int r) { return (c * r) % 3 == 1; });
  glColor4f(1, 1, 0, 1);
  glWindowPos2i(4, 6);
  glBitmap(12, 10, 0, 0, 0, 0, bits.data());
  // Submits the bitmap's blits and then drops them, so that the count below covers the copies
  // alone.
  glFinish();
  vorn_i915sim_clear_batches();
  testing::internal::CaptureStderr();
  glWindowPos2i(40, 30);
  glCopyPixels(4, 6, 12, 10, GL_COLOR);
  // Clipped by the window's right and top edges.
  glWindowPos2i(58, 44);
  // From (58, 44) only 6 columns and 4 rows are inside the window. The copy must shrink
  // accordingly, yet still be a single blit.
  glCopyPixels(4, 6, 12, 10, GL_COLOR);
  glFinish();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(count(log, "do_blit_copypixels: success"), 2u) << log;
  EXPECT_EQ(count(decoded_batches(GetParam().id, false), "XY_SRC_COPY_BLT"), 2u);
  std::vector<uint32_t> want(size_t(kWidth) * kHeight, kClear);
  // The source stays in place, so the pattern is expected three times; draw_expected cuts the last
  // one at the window's edges.
  for (const int *at : {(const int[]){4, 6}, (const int[]){40, 30}, (const int[]){58, 44}})
    draw_expected(&want, bits, 12, 10, at[0], at[1], 0xffffff00u);
  expect_image(want);
}

// Tells the paths apart by the log alone: the entry line must appear in each case, the success
// line only where the blit is allowed.
TEST_P(BlitPixels, CopyPixelsRefusals) {
  const Condition cases[] = {
      {"zoom", [] { glPixelZoom(2.0f, 1.0f); }, false, nullptr},
      {"blend", [] { glEnable(GL_BLEND); }, false, nullptr},
      {"pixel transfer", [] { glPixelTransferf(GL_GREEN_BIAS, 0.25f); }, false, nullptr},
      {"logic op",
       [] {
         glEnable(GL_COLOR_LOGIC_OP);
         glLogicOp(GL_INVERT);
       },
       true, nullptr},
  };
  for (const Condition &c : cases) {
    SCOPED_TRACE(c.name);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    c.set();
    // Placed after the setter, so the raster position is taken under the state being tested.
    glWindowPos2i(20, 20);
    // The meta fallback may blit too (into its texture): the log tells.
    testing::internal::CaptureStderr();
    glCopyPixels(0, 0, 8, 8, GL_COLOR);
    glFinish();
    const std::string log = testing::internal::GetCapturedStderr();
    glPopAttrib();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_NE(log.find("intelCopyPixels"), std::string::npos) << log;
    EXPECT_EQ(log.find("do_blit_copypixels: success") != std::string::npos, c.blit) << log;
  }
  testing::internal::CaptureStderr();
  glWindowPos2i(20, 20);
  // Only colour copies reach the blit, so a depth copy has to log its own fallback line.
  glCopyPixels(0, 0, 8, 8, GL_DEPTH);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("glCopyPixels() fallback: GL_DEPTH || GL_STENCIL"), std::string::npos) << log;
}

class ReadIntoBuffer : public BlitPixels {
 protected:
  // A pattern drawn with the blitter: yellow dots and a red bar.
  std::vector<uint32_t> draw_scene() {
    const std::vector<GLubyte> dots = make_bitmap(kWidth, kHeight, [](int c, int r) { return (c + 2 * r) % 7 == 0; });
    glColor4f(1, 1, 0, 1);
    glWindowPos2i(0, 0);
    glBitmap(kWidth, kHeight, 0, 0, 0, 0, dots.data());
    std::vector<uint32_t> want(size_t(kWidth) * kHeight, kClear);
    draw_expected(&want, dots, kWidth, kHeight, 0, 0, 0xffffff00u);
    // Leaves no recorded blits behind, so tests can count the ones their read makes. The returned
    // image is computed and not read back, which keeps it independent of the path under test.
    glFinish();
    vorn_i915sim_clear_batches();
    return want;
  }
  // Reads into a fresh pack buffer of `size` bytes (filled with 0xee) and
  // returns its content.
  std::vector<uint32_t> read_into_buffer(size_t size, int x, int y, int w, int h, GLintptr offset, std::string *log) {
    GLuint buf = 0;
    glGenBuffersARB(1, &buf);
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, buf);
    // Bytes that the read does not touch keep 0xee, so a test can see writes outside the requested
    // rectangle.
    std::vector<uint8_t> fill(size, 0xee);
    glBufferDataARB(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size), fill.data(), GL_STREAM_READ);
    testing::internal::CaptureStderr();
    // With a pack buffer bound, the last argument is an offset. GL_BGRA bytes form 0xAARRGGBB
    // words on a little-endian machine, the format draw_expected writes.
    glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, reinterpret_cast<GLvoid *>(offset));
    *log = testing::internal::GetCapturedStderr();
    // size must be a multiple of 4, because the call below copies size bytes into size / 4 words.
    std::vector<uint32_t> out(size / 4);
    glGetBufferSubDataARB(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(size), out.data());
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffersARB(1, &buf);
    return out;
  }
};

// GoogleTest does not pass instantiations on to derived fixtures, so each one needs its own; the
// tests of BlitPixels are not repeated under it.
INSTANTIATE_TEST_SUITE_P(Families, ReadIntoBuffer, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(ReadIntoBuffer, WholeWindowLandsInGlOrder) {
  const std::vector<uint32_t> want = draw_scene();
  // The default pack alignment of 4 is refused by the blit path, as RefusalsFallBackToSoftware
  // checks.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::string log;
  const std::vector<uint32_t> got = read_into_buffer(want.size() * 4, 0, 0, kWidth, kHeight, 0, &log);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_NE(log.find("do_blit_readpixels - DONE"), std::string::npos) << log;
  EXPECT_EQ(count(decoded_batches(GetParam().id, false), "XY_SRC_COPY_BLT"), 1u);
  // The expected image has row 0 at the bottom, so equality proves that the single blit also
  // turned the window's rows over.
  EXPECT_EQ(got, want);
}

TEST_P(ReadIntoBuffer, SubRectangleHalfOutsideIsShiftedAndTheRestKept) {
  const std::vector<uint32_t> scene = draw_scene();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Rows in the buffer are 24 pixels (96 bytes) apart while only 16 are read, so 8 words at the
  // end of each row must stay as they were.
  glPixelStorei(GL_PACK_ROW_LENGTH, 24);
  // 16 x 10 from (-6, 40): 6 columns left of the window and 2 rows above
  // it; at an offset of 8 bytes.
  const int w = 16, h = 10, x = -6, y = 40;
  // 8 + 24 * 10 * 4 = 968 bytes, or 242 words: the offset plus ten full rows.
  const size_t size = 8 + size_t(24) * h * 4;
  std::string log;
  const std::vector<uint32_t> got = read_into_buffer(size, x, y, w, h, 8, &log);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_NE(log.find("do_blit_readpixels - DONE"), std::string::npos) << log;
  // Starts as the fill value; only pixels inside the window are overwritten below.
  std::vector<uint32_t> want(size / 4, 0xeeeeeeeeu);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const int sx = x + c, sy = y + r;
      // The 2 is the 8-byte offset in words. The first pixel to land is c 6, r 0: word 8 receives
      // window pixel (0, 40). Rows 8 and 9 lie above the window and keep the fill.
      if (sx >= 0 && sy < kHeight)
        want[2 + size_t(r) * 24 + c] = scene[size_t(sy) * kWidth + sx];
    }
  EXPECT_EQ(got, want);
}

TEST_P(ReadIntoBuffer, RefusalsFallBackToSoftware) {
  draw_scene();
  struct Case {
    const char *name;
    std::function<void()> set;
    const char *message;
  } cases[] = {
      {"alignment 4", [] { glPixelStorei(GL_PACK_ALIGNMENT, 4); }, "do_blit_readpixels: bad packing params"},
      {"swap bytes", [] { glPixelStorei(GL_PACK_SWAP_BYTES, GL_TRUE); }, "do_blit_readpixels: bad packing params"},
      {"pixel transfer", [] { glPixelTransferf(GL_RED_SCALE, 2.0f); }, "do_blit_readpixels - bad format for blit"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Pack settings are client state, which glPushAttrib does not save, so both kinds are pushed.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // Starts from the packing that the blit accepts, so that the setter's change is the only
    // reason for a refusal.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    c.set();
    std::string log;
    read_into_buffer(size_t(kWidth) * kHeight * 4, 0, 0, kWidth, kHeight, 0, &log);
    glPopClientAttrib();
    glPopAttrib();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_NE(log.find("intelReadPixels: fallback to swrast"), std::string::npos) << log;
    // The batches are not cleared between cases, so this count covers the cases run so far and
    // must stay at zero throughout.
    EXPECT_EQ(count(decoded_batches(GetParam().id, false), "XY_SRC_COPY_BLT"), 0u);
  }
}

TEST_P(BlitPixels, OverlappingCopyPixelsActsThroughACopy) {
  const std::vector<GLubyte> bits = make_bitmap(20, 16, [](int c, int r) { return (3 * c + r) % 4 == 0; });
  glColor4f(0, 1, 1, 1);
  glWindowPos2i(10, 10);
  glBitmap(20, 16, 0, 0, 0, 0, bits.data());
  // Moves up and right, then down and left, so neither a fixed row order nor a fixed column order
  // would survive the overlap.
  for (const int *move : {(const int[]){3, 2}, (const int[]){-2, -3}}) {
    // Taken afresh for each move: the second one starts from the result of the first.
    std::vector<uint32_t> before = pixels(), want = before;
    // The 24 x 20 source goes from (8, 8) to (11, 10) or (6, 5), inside the window each time, so
    // clipping plays no part.
    const int sx = 8, sy = 8, w = 24, h = 20, dx = sx + move[0], dy = sy + move[1];
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        want[size_t(dy + r) * kWidth + dx + c] = before[size_t(sy + r) * kWidth + sx + c];
    glWindowPos2i(dx, dy);
    glCopyPixels(sx, sy, w, h, GL_COLOR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expect_image(want);
  }
}

// An ARGB8888 framebuffer object: bitmaps and reads without flipping, and
// copies between it and the window with one side flipped.
class FboPixels : public BlitPixels {
 protected:
  // The base class opens the window first, as the object calls need a context. The framebuffer
  // object stays bound, so the tests draw into it unless they rebind.
  void SetUp() override {
    BlitPixels::SetUp();
    glGenRenderbuffersEXT(1, &rb_);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb_);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, kWidth, kHeight);
    glGenFramebuffersEXT(1, &fb_);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb_);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rb_);
    ASSERT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  void TearDown() override {
    // Returns to the window before the objects are deleted, and deletes them while the context
    // from the base class still exists.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &fb_);
    glDeleteRenderbuffersEXT(1, &rb_);
    BlitPixels::TearDown();
  }
  // The bound read framebuffer's pixels through a pack buffer, GL order.
  std::vector<uint32_t> read_back(std::string *log) {
    GLuint buf = 0;
    glGenBuffersARB(1, &buf);
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, buf);
    // The contents start undefined, which is fine because the read covers the whole buffer, 64 *
    // 48 pixels of 4 bytes.
    glBufferDataARB(GL_PIXEL_PACK_BUFFER, GLsizeiptr(kWidth) * kHeight * 4, nullptr, GL_STREAM_READ);
    testing::internal::CaptureStderr();
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    *log = testing::internal::GetCapturedStderr();
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    glGetBufferSubDataARB(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(out.size() * 4), out.data());
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffersARB(1, &buf);
    return out;
  }
  GLuint rb_ = 0, fb_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Families, FboPixels, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(FboPixels, BitmapAndReadWithoutFlipping) {
  const std::vector<GLubyte> bits = make_bitmap(40, 36, [](int c, int r) { return (c ^ r) % 5 == 1; });
  glColor4f(1, 0, 1, 1);
  // The bitmap ends at x 59 and y 39, so it is not clipped, and at 40 x 36 it spans more than one
  // 32 x 32 chunk.
  glWindowPos2i(20, 4);
  glBitmap(40, 36, 0, 0, 0, 0, bits.data());
  std::vector<uint32_t> want(size_t(kWidth) * kHeight, kClear);
  draw_expected(&want, bits, 40, 36, 20, 4, 0xffff00ffu);
  std::string log;
  // A framebuffer object is stored bottom row first, so a flip meant for the window would turn
  // this image upside down.
  EXPECT_EQ(read_back(&log), want);
  EXPECT_NE(log.find("do_blit_readpixels - DONE"), std::string::npos) << log;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(FboPixels, CopyBetweenWindowAndFramebufferObject) {
  // A pattern in the window, copied into the object and read back there.
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  const std::vector<GLubyte> bits = make_bitmap(16, 12, [](int c, int r) { return c + r < 12 && c % 2 == 0; });
  glColor4f(1, 1, 1, 1);
  glWindowPos2i(5, 7);
  glBitmap(16, 12, 0, 0, 0, 0, bits.data());
  // Binds only the draw side; the window stays bound for reading, which makes it the source of the
  // copy.
  glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, fb_);
  glWindowPos2i(30, 20);
  testing::internal::CaptureStderr();
  glCopyPixels(5, 7, 16, 12, GL_COLOR);
  const std::string copy_log = testing::internal::GetCapturedStderr();
  EXPECT_NE(copy_log.find("do_blit_copypixels: success"), std::string::npos) << copy_log;
  // Binds both sides again, because read_back reads from the bound read framebuffer, still the
  // window at this point.
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb_);
  std::vector<uint32_t> want(size_t(kWidth) * kHeight, kClear);
  draw_expected(&want, bits, 16, 12, 30, 20, 0xffffffffu);
  std::string log;
  EXPECT_EQ(read_back(&log), want);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(BlitPixels, ExtremeRectanglesAreClippedAway) {
  const std::vector<GLubyte> bits = make_bitmap(8, 8, [](int, int) { return true; });
  glColor4f(1, 1, 1, 1);
  glWindowPos2i(4, 4);
  glBitmap(8, 8, 0, 0, 0, 0, bits.data());
  const std::vector<uint32_t> before = pixels();
  // The smallest int is written as a subtraction because 0x80000000 does not fit a signed int
  // literal.
  const GLint big = 0x7fffffff, small = -0x7fffffff - 1;
  // Each row is source x, y, width, height, then destination x, y. Sums such as big - 4 + 8 do not
  // fit 32 bits, so clipping that added them as ints would go wrong.
  const GLint copies[][6] = {
      {big - 4, 0, 8, 8, 0, 0},   {small, small, 8, 8, 0, 0},     {0, 0, big, big, big - 2, 0},
      {4, 4, big, big, -40, -40}, {small + 1, 4, big, 8, 30, 30}, {4, 4, 8, 8, small + 4, 30},
  };
  for (const GLint *c : copies) {
    glWindowPos2i(c[4], c[5]);
    glCopyPixels(c[0], c[1], c[2], c[3], GL_COLOR);
  }
  GLuint buf = 0;
  glGenBuffersARB(1, &buf);
  glBindBufferARB(GL_PIXEL_PACK_BUFFER, buf);
  // Exactly 16 * 16 * 4 bytes, so the small reads fit the buffer and must raise no error although
  // they lie wholly outside the window.
  glBufferDataARB(GL_PIXEL_PACK_BUFFER, 1024, nullptr, GL_STREAM_READ);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (const GLint *r : {(const GLint[]){small, small}, (const GLint[]){big - 3, 0}, (const GLint[]){0, big}})
    glReadPixels(r[0], r[1], 16, 16, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glReadPixels(0, 0, big, big, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // Here the size itself is at fault: the buffer cannot hold such a rectangle, so the read is
  // rejected and not merely clipped.
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  glBindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffersARB(1, &buf);
  std::vector<uint32_t> after = pixels();
  // Only the copy to (-40, -40) of a source starting at (4, 4) can land:
  // the source's pixels (44.., 44..) are black, as is everything it covers.
  EXPECT_EQ(after, before);
}

// With INTEL_NO_BLIT the drawing hooks stay the software rasterizer's; the
// read into a pack buffer still blits.
class NoBlit : public BlitPixels {
 protected:
  void SetUp() override {
    // Set before the base SetUp opens the window, so that the driver starts with it. TearDown
    // removes it only after the base class has finished.
    no_blit_ = std::make_unique<ScopedEnv>("INTEL_NO_BLIT", "1");
    BlitPixels::SetUp();
  }
  void TearDown() override {
    BlitPixels::TearDown();
    no_blit_.reset();
  }
  std::unique_ptr<ScopedEnv> no_blit_;
};

INSTANTIATE_TEST_SUITE_P(Families, NoBlit, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(NoBlit, OnlyReadPixelsUsesTheBlitter) {
  const std::vector<GLubyte> bits = make_bitmap(8, 8, [](int, int) { return true; });
  glWindowPos2i(0, 0);
  testing::internal::CaptureStderr();
  glBitmap(8, 8, 0, 0, 0, 0, bits.data());
  glCopyPixels(0, 0, 8, 8, GL_COLOR);
  glFinish();
  const std::string log = testing::internal::GetCapturedStderr();
  // Neither blit routine may leave a trace in the log: the calls must not reach them at all, which
  // is more than a refusal after a check.
  EXPECT_EQ(log.find("get_bitmap_rect"), std::string::npos) << log;
  EXPECT_EQ(log.find("intelCopyPixels"), std::string::npos) << log;
  EXPECT_EQ(count(decoded_batches(GetParam().id, false), "XY_TEXT_IMMEDIATE_BLT"), 0u);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  GLuint buf = 0;
  glGenBuffersARB(1, &buf);
  glBindBufferARB(GL_PIXEL_PACK_BUFFER, buf);
  // Holds the 8 x 8 read exactly: 8 * 8 * 4 = 256 bytes.
  glBufferDataARB(GL_PIXEL_PACK_BUFFER, 256, nullptr, GL_STREAM_READ);
  // Drops what the two drawing calls recorded, so that the one copy blit counted below can only
  // come from glReadPixels.
  vorn_i915sim_clear_batches();
  glReadPixels(0, 0, 8, 8, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(count(decoded_batches(GetParam().id, false), "XY_SRC_COPY_BLT"), 1u);
  glBindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffersARB(1, &buf);
}

}  // namespace
}  // namespace e2e

// The vector fast paths of pixel unpacking, packing and texel storing give
// the general path's bytes: random pixels, odd widths, misaligned source and
// destination pointers, row lengths, skips and alignments. The general path
// is reached with the same data by an identity scale-and-bias, which leaves
// every value as it is but turns the fast paths off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "main/formats.h"
#include "main/image.h"
#include "main/pack.h"
#include "main/state_test_context.h"
#include "main/texstore.h"

namespace {

// Each width leaves pixels over after blocks of 4, 8 or 16, so a vector loop also needs its tail
// handled: 17 is one block of 16 and 1 more, 1023 is 63 blocks and 15 more. Widths 1 and 3 never
// fill even a block of four.
constexpr GLuint widths[] = {1, 3, 17, 1023};
// Byte offsets added to the start of a buffer. Offset 0 keeps the vector's own alignment, while 1
// and 3 break the alignment of any wider load or store.
constexpr size_t misalignments[] = {0, 1, 3};

// The same n and seed give the same bytes on every run, so a failing width and offset can be
// reproduced from the trace alone.
std::vector<GLubyte> random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<GLubyte> v(n);
  for (GLubyte &b : v)
    b = GLubyte(gen());
  return v;
}

// Adds nothing to the base fixture. It gives these tests their context and a common suite name.
class FastPaths : public StateTestContext {};

// Each case runs the same span twice, differing only in the transfer-ops argument, and compares
// the two outputs byte for byte.
TEST_F(FastPaths, UnpackedByteSwizzlesMatchTheGeneralPath) {
  struct Case {
    GLenum src_format, dst_format;
  } cases[] = {
      {GL_RGB, GL_RGBA},  {GL_BGR, GL_RGBA},  {GL_BGRA, GL_RGBA}, {GL_ABGR_EXT, GL_RGBA},
      {GL_RGBA, GL_BGRA}, {GL_RGBA, GL_RGBA}, {GL_RGBA, GL_RGB},  {GL_LUMINANCE_ALPHA, GL_RGBA},
  };
  gl_pixel_store_state unpack{};
  unpack.Alignment = 1;
  for (const Case &c : cases)
    for (GLuint w : widths)
      for (size_t off : misalignments) {
        SCOPED_TRACE(testing::Message() << std::hex << c.src_format << "->" << c.dst_format << std::dec << " width "
                                        << w << " offset " << off);
        const size_t src_bytes = size_t(w) * size_t(_vorn_pixel_size_in_bytes(c.src_format, GL_UNSIGNED_BYTE));
        // The component count serves as the byte count, since each destination channel here is one
        // byte.
        const size_t dst_bytes = size_t(w) * size_t(_vorn_pixel_format_component_count(c.dst_format));
        // The width and offset go into the seed, so the cases do not all use the same bytes.
        const std::vector<GLubyte> src = random_bytes(src_bytes + off, w + unsigned(off));
        // Both buffers start as 0xEE, with off bytes ahead of the span and one byte after it. For
        // width 17, GL_RGBA and offset 3 that is 68 + 3 + 1 = 72 bytes.
        std::vector<GLubyte> fast(dst_bytes + off + 1, 0xEE), general(dst_bytes + off + 1, 0xEE);
        _vorn_unpack_color_span_chan(ctx, w, c.dst_format, fast.data() + off, c.src_format, GL_UNSIGNED_BYTE,
                                     src.data() + off, &unpack, 0);
        _vorn_unpack_color_span_chan(ctx, w, c.dst_format, general.data() + off, c.src_format, GL_UNSIGNED_BYTE,
                                     src.data() + off, &unpack, TRANSFER_SCALE_BIAS_BIT);
        // Comparing whole vectors takes in the filler bytes too, so a stray write by one path on
        // either side of the span fails the case.
        EXPECT_EQ(fast, general);
      }
}

// Only the source is misaligned here. The float destination starts at the vector's own data and
// carries a single guard element.
TEST_F(FastPaths, BytesUnpackedToFloatsMatchTheGeneralPath) {
  struct Case {
    GLenum src_format, dst_format;
  } cases[] = {
      {GL_RGBA, GL_RGBA},  {GL_BGRA, GL_RGBA},      {GL_RGB, GL_RGBA},       {GL_BGR, GL_RGB},
      {GL_RGBA, GL_RGB},   {GL_ABGR_EXT, GL_RGBA},  {GL_LUMINANCE, GL_RGBA}, {GL_RGBA, GL_LUMINANCE_ALPHA},
      {GL_ALPHA, GL_RGBA}, {GL_RGBA, GL_INTENSITY}, {GL_RG, GL_RGB},
  };
  gl_pixel_store_state unpack{};
  unpack.Alignment = 1;
  for (const Case &c : cases)
    for (GLuint w : widths)
      for (size_t off : misalignments)
        for (GLbitfield clamp : {GLbitfield(0), TRANSFER_CLAMP_BIT}) {
          SCOPED_TRACE(testing::Message() << std::hex << c.src_format << "->" << c.dst_format << std::dec << " width "
                                          << w << " offset " << off << " clamp " << clamp);
          const size_t src_bytes = size_t(w) * size_t(_vorn_pixel_size_in_bytes(c.src_format, GL_UNSIGNED_BYTE));
          const size_t dst_floats = size_t(w) * size_t(_vorn_pixel_format_component_count(c.dst_format));
          std::vector<GLubyte> src = random_bytes(src_bytes + off, w * 7 + unsigned(off));
          if (!src.empty())
            src[off] = 255;  // the value whose float must be exactly 1
          // Bytes turn into values from 0 to 1, so a -1 left in the span or changed in the guard
          // element stands out.
          std::vector<GLfloat> fast(dst_floats + 1, -1.0f), general(dst_floats + 1, -1.0f);
          _vorn_unpack_color_span_float(ctx, w, c.dst_format, fast.data(), c.src_format, GL_UNSIGNED_BYTE,
                                        src.data() + off, &unpack, clamp);
          // The clamp bit is passed to both calls, which leaves the scale-and-bias bit as the only
          // difference between them.
          _vorn_unpack_color_span_float(ctx, w, c.dst_format, general.data(), c.src_format, GL_UNSIGNED_BYTE,
                                        src.data() + off, &unpack, clamp | TRANSFER_SCALE_BIAS_BIT);
          // A bitwise comparison is stricter than float equality: it tells -0 from 0 and accepts
          // no rounding difference. The size includes the guard float.
          EXPECT_EQ(std::memcmp(fast.data(), general.data(), fast.size() * sizeof(GLfloat)), 0);
        }
}

// Stored bytes of a clamped channel: truncation of v x 255, NaN as 0.
GLubyte packed_byte(float v) {
  // The order of the comparisons matters. NaN fails v > 0 and so becomes 0, where a test for v < 0
  // would let it through to the integer cast below, which is undefined for NaN.
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  // The cast drops the fraction: 0.5 gives 127.5 and is stored as 127, while 2.0 is first clamped
  // to 1 and is stored as 255.
  return GLubyte(int(c * 255.0f));
}

// Unlike the other tests, this one does not run the general path. The expected bytes come from
// packed_byte, so the rounding rule itself is pinned down.
TEST_F(FastPaths, PackedFloatSpansTruncateClampedChannels) {
  struct Case {
    GLenum format;
    // order[e] is the index of the RGBA channel that supplies output byte e, so GL_BGRA takes its
    // first byte from channel 2. Entries from count onwards are padding and are not read.
    int order[4];
    int count;
  } cases[] = {
      {GL_RGBA, {0, 1, 2, 3}, 4},
      {GL_BGRA, {2, 1, 0, 3}, 4},
      {GL_RGB, {0, 1, 2, 0}, 3},
      {GL_BGR, {2, 1, 0, 0}, 3},
  };
  // Values that a clamp or a truncation can easily get wrong: NaN, both infinities, both zeros,
  // the exact ends of the range, and two values that sit at a step between stored bytes.
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            -0.0f,
                            -1.0f,
                            2.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            1.0f,
                            0.0f,
                            128.0f / 255.0f,
                            std::nextafter(1.0f / 255.0f, 0.0f)};
  gl_pixel_store_state pack{};
  pack.Alignment = 1;
  for (const Case &c : cases)
    for (GLuint w : widths)
      for (size_t off : misalignments) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " width " << w << " offset " << off);
        std::mt19937 gen(w * 7 + unsigned(off));
        // The range reaches 0.25 past both ends, so some of the draws need clamping.
        std::uniform_real_distribution<float> dist(-0.25f, 1.25f);
        std::vector<GLfloat> rgba(size_t(w) * 4);
        // About one value in five is a special. The rest are split between uniform draws and exact
        // n/255 steps, whose products with 255 lie at the edge of truncation.
        for (size_t i = 0; i < rgba.size(); ++i)
          rgba[i] = (gen() % 5 == 0) ? specials[gen() % std::size(specials)]
                                     : (gen() % 2 ? dist(gen) : float(gen() % 256) / 255.0f);
        // The copy must be made before packing, because the call clamps the span in place and the
        // expected bytes are worked out from the unclamped values.
        const std::vector<GLfloat> original = rgba;
        std::vector<GLubyte> out(size_t(w) * size_t(c.count) + off + 1, 0xEE);
        _vorn_pack_rgba_span_float(ctx, w, reinterpret_cast<GLfloat(*)[4]>(rgba.data()), c.format, GL_UNSIGNED_BYTE,
                                   out.data() + off, &pack, 0);
        std::vector<GLubyte> expected(out.size(), 0xEE);
        // For GL_BGR at offset 1, the first byte of pixel 2 is expected[1 + 2 * 3 + 0], byte 7,
        // and comes from original[4 * 2 + 2], the blue of that pixel.
        for (GLuint i = 0; i < w; ++i)
          for (int e = 0; e < c.count; ++e)
            expected[off + size_t(i) * size_t(c.count) + size_t(e)] = packed_byte(original[4 * i + c.order[e]]);
        EXPECT_EQ(out, expected);
        // The span is left clamped, as the general path leaves it.
        for (size_t i = 0; i < rgba.size(); ++i) {
          const float v = original[i];
          // A NaN left in the span fails here, since NaN equals nothing. Float equality treats -0
          // and 0 as the same, so the sign of a zero is not checked.
          EXPECT_EQ(rgba[i], v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) << i;
        }
      }
}

TEST_F(FastPaths, TexelSwizzlesAndDirectStoresMatchTheGeneralPath) {
  struct Case {
    GLenum format, type;
    gl_texel_format texel;
    GLenum base;
    // Copied to SwapBytes, which reverses the bytes within each packed 32-bit pixel of the rows
    // that set it.
    bool swap;
  } cases[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA8888_REV, GL_RGBA, false},
      {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA8888, GL_RGBA, false},
      {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888, GL_RGBA, false},
      {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888, GL_RGB, false},
      {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_XRGB8888, GL_RGB, false},
      {GL_BGR, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888, GL_RGBA, false},
      {GL_BGRA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA8888_REV, GL_RGBA, false},
      {GL_ABGR_EXT, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888, GL_RGBA, false},
      {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_RGBA8888_REV, GL_RGB, false},
      {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, VORN_FORMAT_RGBA8888_REV, GL_RGBA, false},
      {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, VORN_FORMAT_ARGB8888, GL_RGBA, true},
      {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, VORN_FORMAT_ARGB8888_REV, GL_RGBA, true},
      {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB565, GL_RGB, false},
      {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB565_REV, GL_RGB, false},
      {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB565, GL_RGB, false},
  };
  struct Layout {
    // row_extra is the number of pixels by which a source row is longer than the image. In both
    // layouts that skip pixels it exceeds skip_pixels, so the pixels read stay within their row.
    GLint alignment, row_extra, skip_pixels, skip_rows;
  } layouts[] = {{1, 0, 0, 0}, {4, 3, 1, 1}, {8, 5, 2, 0}};
  constexpr GLint height = 3;
  for (const Case &c : cases)
    for (GLuint uw : widths)
      for (const Layout &l : layouts)
        for (size_t off : misalignments) {
          const GLint w = GLint(uw);
          SCOPED_TRACE(testing::Message()
                       << std::hex << c.format << "/" << c.type << std::dec << " texel " << int(c.texel) << " width "
                       << w << " alignment " << l.alignment << " offset " << off);
          gl_pixel_store_state unpack{};
          unpack.Alignment = l.alignment;
          // A RowLength of 0 means the row is as long as the image. With width 17 and row_extra 3
          // it becomes 20 pixels.
          unpack.RowLength = l.row_extra ? w + l.row_extra : 0;
          unpack.SkipPixels = l.skip_pixels;
          unpack.SkipRows = l.skip_rows;
          unpack.SwapBytes = c.swap;
          const GLintptr row = _vorn_client_image_row_stride(&unpack, w, c.format, c.type);
          // Skipped rows lie ahead of the image and need room as well. The 16 bytes are spare
          // space after the last row.
          const size_t src_bytes = size_t(row) * size_t(height + l.skip_rows) + 16;
          const std::vector<GLubyte> src = random_bytes(src_bytes + off, uw * 3 + unsigned(off));
          // Storing starts one texel into each row, so the destination offset is exercised and the
          // first texel must keep its filler.
          const GLint dst_x = 1;
          // Four bytes is the largest texel in the table. Width 3 gives a stride of 16, and the
          // 16-bit formats leave the rest of each row as filler.
          const GLint stride = (w + dst_x) * 4;
          const GLuint slice = 0;
          // Each call stores the same source into a fresh buffer, so nothing carries over from one
          // run to the other. The transfer ops reach the store through the context here, not
          // through an argument.
          auto stored = [&](GLbitfield transfer_ops) {
            std::vector<GLubyte> texels(size_t(stride) * height + off, 0xEE);
            ctx->ImageTransferOps = transfer_ops;
            EXPECT_TRUE(_vorn_texstore_by_format(ctx, 2, c.base, c.texel, texels.data() + off, dst_x, 0, 0, stride,
                                                 &slice, w, height, 1, c.format, c.type, src.data() + off, &unpack));
            // Cleared again so that the setting does not leak into the next call.
            ctx->ImageTransferOps = 0;
            return texels;
          };
          EXPECT_EQ(stored(0), stored(TRANSFER_SCALE_BIAS_BIT));
        }
}

}  // namespace

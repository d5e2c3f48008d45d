// S3TC through the codec plug-in: binding with the library absent, partial
// and present (the extensions it switches are tested with the Intel
// context) (the build's own copies, named by VORN_DXTN_LIBRARY_DIR), the
// DXT texel fetches on hand-built blocks, the stores, and the sRGB table.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "main/context.h"
#include "main/fbobject.h"
#include "driver_defaults/driver_defaults.h"
#include "main/formats.h"
#include "main/image.h"
#include "main/mtypes.h"
#include "main/texcompress_s3tc.h"
#include "main/texfetch.h"
#include "main/texgetimage.h"
#include "main/teximage_api.h"
#include "main/texstore.h"

namespace {

using Texel = std::array<int, 4>;

// When VORN_BUILD_DIR is unset the path is relative to the working directory, so "dxtn" gives
// ./platform/dxtn.
std::string codec_dir(const char *variant) {
  const char *build = getenv("VORN_BUILD_DIR");
  return std::string(build ? build : ".") + "/platform/" + variant;
}

// Contexts made while VORN_DXTN_LIBRARY_DIR names one of the build's
// directories: "dxtn" (the codec), "dxtn_partial" (no compressor) or
// "dxtn_none".
class S3tcTest : public ::testing::Test {
 protected:
  // The visual and the hooks must be ready before create() runs, since it hands both to each
  // context it makes. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    setenv("VORN_DEBUG", "1", 1);
    _vorn_init_driver_hooks(&hooks_);
    ASSERT_TRUE(_vorn_initialize_visual(&vis_, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
  }
  // No context may be current while the list is deleted, or the thread would be left pointing at a
  // freed one.
  void TearDown() override {
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    for (gl_context *c : contexts_)
      _vorn_delete_context(c);
  }
  void absent_then_partial_then_present();
  // A new current context; its creation's stderr goes to *messages.
  gl_context *create(const char *variant, std::string *messages = nullptr) {
    // The variable keeps this value after create() returns, so a later binding attempt in the same
    // test looks in the directory named last.
    setenv(VORN_DXTN_LIBRARY_DIR_ENV, codec_dir(variant).c_str(), 1);
    // Only the creation is captured, which lets a test match *messages against this one context.
    // gtest allows a single stderr capture at a time, so a caller must not have one open.
    testing::internal::CaptureStderr();
    gl_context *c = _vorn_create_desktop_context(&vis_, nullptr, &hooks_, nullptr);
    const std::string out = testing::internal::GetCapturedStderr();
    if (messages)
      *messages = out;
    EXPECT_NE(c, nullptr);
    if (c) {
      // The fixture owns the context from here on and deletes it in TearDown. A null result is
      // neither kept nor made current, but it is still returned to the caller.
      contexts_.push_back(c);
      _vorn_set_current_context(c, nullptr, nullptr);
    }
    return c;
  }

 private:
  gl_driver_hooks hooks_{};
  gl_visual_config vis_{};
  std::vector<gl_context *> contexts_;
};

// The codec, once bound, stays bound for the process: a check that needs it
// unbound runs in a process of its own (started afresh for this test alone),
// whatever tests ran before it in this one.
template <typename Fn>
void in_own_process(Fn check) {
  // The threadsafe style runs the test binary again for the child. A plain fork would inherit a
  // codec already bound in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations in the child are not seen by the parent, so they are turned into exit
  // status 1, which the check for status 0 then reports. The child leaves through std::exit and
  // never reaches the fixture's TearDown.
  EXPECT_EXIT(
      {
        check();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// Decodes one texel with the 2D fetch function of the format and gives RGBA on a 0 to 255 scale.
// The stride counts texels, not bytes or blocks: 4 for a single block, 12 for an image three
// blocks wide. No context is passed, so the result depends on the codec bound for the process.
Texel fetch(gl_texel_format format, const GLubyte *data, GLint stride, GLint i, GLint j) {
  gl_tex_image_record img{};
  img.TexelFormat = format;
  img.Data = const_cast<GLubyte *>(data);
  img.RowStride = stride;
  // A component the fetch function leaves unwritten stays at -1 and comes out as -254, which no
  // expected texel contains.
  GLfloat t[4] = {-1, -1, -1, -1};
  _vorn_get_texel_fetch_func(format, 2)(&img, i, j, 0, t);
  Texel out;
  // Adding a half rounds to the nearest step, so a float slightly below 170/255 still gives 170.
  for (int c = 0; c < 4; ++c)
    out[c] = int(t[c] * 255.0f + 0.5f);
  return out;
}

// A 4-colour DXT1 block: red, blue, then 2:1 and 1:2 mixes, texels 0-3 of
// the first row using indices 0-3.
constexpr std::array<GLubyte, 8> kFourColour = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
// The same colours in the other order: the 3-colour form with black.
constexpr std::array<GLubyte, 8> kThreeColour = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};

// Used to put an 8-byte alpha block in front of an 8-byte colour block, the order in which DXT3
// and DXT5 lay out their 16 bytes.
template <size_t N, size_t M>
std::array<GLubyte, N + M> join(const std::array<GLubyte, N> &a, const std::array<GLubyte, M> &b) {
  std::array<GLubyte, N + M> r{};
  memcpy(r.data(), a.data(), N);
  memcpy(r.data() + N, b.data(), M);
  return r;
}

// The child process goes through SetUp again before it reaches the lambda, so the captured fixture
// has its visual and hooks there too.
TEST_F(S3tcTest, LibraryAbsentThenPartialThenPresent) {
  in_own_process([this] { absent_then_partial_then_present(); });
}

// The order of the four contexts matters: both failing directories must be tried before the full
// codec, because nothing can show a failure once it is bound.
void S3tcTest::absent_then_partial_then_present() {
  std::string out;
  gl_context *none = create("dxtn_none", &out);
  EXPECT_FALSE(none->DxtnLibraryLoaded);
  EXPECT_NE(out.find("Vorn warning: couldn't open libtxc_dxtn.so, software DXTn compression/decompression "
                     "unavailable\n"),
            std::string::npos)
      << out;
  // Without decoders a fetch gives a defined texel.
  EXPECT_EQ(fetch(VORN_FORMAT_RGBA_DXT1, kFourColour.data(), 4, 0, 0), (Texel{0, 0, 0, 0}));

  // The next context tries again; a library without the compressor is
  // refused whole, its decoders included.
  gl_context *partial = create("dxtn_partial", &out);
  // A failed attempt is not remembered for the process, which is why this context gets its own
  // warning, and a different one from the first.
  EXPECT_FALSE(partial->DxtnLibraryLoaded);
  EXPECT_NE(out.find("Vorn warning: couldn't reference all symbols in libtxc_dxtn.so, software DXTn "
                     "compression/decompression unavailable\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(fetch(VORN_FORMAT_RGBA_DXT1, kFourColour.data(), 4, 0, 0), (Texel{0, 0, 0, 0}));

  // Success is silent: the captured text must not mention the library at all.
  gl_context *full = create("dxtn", &out);
  EXPECT_TRUE(full->DxtnLibraryLoaded);
  EXPECT_EQ(out.find("libtxc_dxtn"), std::string::npos) << out;
  // The flag belongs to each context and is not updated when another one succeeds, whereas the
  // decoders are shared. The older context therefore still reads false while the fetch below
  // already decodes red.
  EXPECT_FALSE(none->DxtnLibraryLoaded);
  EXPECT_EQ(fetch(VORN_FORMAT_RGBA_DXT1, kFourColour.data(), 4, 0, 0), (Texel{255, 0, 0, 255}));

  // Once bound it stays bound for the process.
  gl_context *later = create("dxtn_none", &out);
  // The directory now names the variant without a library, so a true flag and no warning show that
  // the existing binding was reused.
  EXPECT_TRUE(later->DxtnLibraryLoaded);
  EXPECT_EQ(out.find("libtxc_dxtn"), std::string::npos) << out;
}

// If an earlier test in this process has already bound the codec, both contexts start out loaded.
// The expectations hold in that case as well, so this test needs no process of its own.
TEST_F(S3tcTest, ContextsBindingAtOnceShareOneBinding) {
  gl_context *a = create("dxtn_none");
  gl_context *b = create("dxtn_none");
  // The environment is changed before either thread starts, because setenv must not run while
  // another thread may be reading a variable.
  setenv(VORN_DXTN_LIBRARY_DIR_ENV, codec_dir("dxtn").c_str(), 1);
  std::thread first([a] { _vorn_init_dxtn_library(a); });
  std::thread second([b] { _vorn_init_dxtn_library(b); });
  first.join();
  second.join();
  // Both threads have been joined, so the flags can be read without further synchronisation.
  EXPECT_TRUE(a->DxtnLibraryLoaded);
  EXPECT_TRUE(b->DxtnLibraryLoaded);
  EXPECT_EQ(fetch(VORN_FORMAT_RGB_DXT1, kFourColour.data(), 4, 1, 0), (Texel{0, 0, 255, 255}));
}

// One texel to decode: stride is the image width in texels, i and j are the column and row within
// the whole image, and expected is RGBA from 0 to 255.
struct FetchCase {
  const char *what;
  gl_texel_format format;
  std::vector<GLubyte> blocks;
  GLint stride, i, j;
  Texel expected;
};

// Copies a constant block into a vector, so that single blocks and the four-block image fit the
// same field of FetchCase.
std::vector<GLubyte> v(const auto &a) { return {a.begin(), a.end()}; }

// DXT3 alphas of texels 0-3: 15, 8, 0, 1 (x 17).
constexpr std::array<GLubyte, 8> kDxt3Alpha = {0x8F, 0x10, 0, 0, 0, 0, 0, 0};
// DXT5 with 200 > 100 (six steps between), indices 0, 1, 2, 7.
constexpr std::array<GLubyte, 8> kDxt5Eight = {200, 100, 0x88, 0x0E, 0, 0, 0, 0};
// DXT5 with 100 <= 200 (four steps, then 0 and 255), indices 2, 5, 6, 7.
constexpr std::array<GLubyte, 8> kDxt5Six = {100, 200, 0xAA, 0x0F, 0, 0, 0, 0};

TEST_F(S3tcTest, DecodersOnHandBuiltBlocks) {
  ASSERT_TRUE(create("dxtn")->DxtnLibraryLoaded);
  // Every index is zero, so each texel of a block shows its colour 0, and a fetch from the wrong
  // block is visible as a different red.
  std::vector<GLubyte> four_blocks;  // 8 x 8 DXT1: block n has colour 0 red n + 1
  for (GLubyte n = 0; n < 4; ++n)
    four_blocks.insert(four_blocks.end(), {0, GLubyte((n + 1) << 3), 0, 0, 0, 0, 0, 0});
  // Mixes are cut down to whole numbers, not rounded. The three-colour midpoint is (0 + 255) / 2 =
  // 127; the DXT5 steps are (6 x 200 + 100) / 7 = 185 and (200 + 6 x 100) / 7 = 114, or (4 x 100 +
  // 200) / 5 = 120 with four steps. In the 8 x 8 image texel (5, 6) lies in block 3, whose red is
  // 4 of 31; widening to 8 bits repeats the top bits, 32 + 1 = 33.
  const FetchCase cases[] = {
      {"dxt1 index 0", VORN_FORMAT_RGB_DXT1, v(kFourColour), 4, 0, 0, {255, 0, 0, 255}},
      {"dxt1 index 1", VORN_FORMAT_RGB_DXT1, v(kFourColour), 4, 1, 0, {0, 0, 255, 255}},
      {"dxt1 index 2", VORN_FORMAT_RGB_DXT1, v(kFourColour), 4, 2, 0, {170, 0, 85, 255}},
      {"dxt1 index 3", VORN_FORMAT_RGB_DXT1, v(kFourColour), 4, 3, 0, {85, 0, 170, 255}},
      {"dxt1 three-colour midpoint", VORN_FORMAT_RGB_DXT1, v(kThreeColour), 4, 2, 0, {127, 0, 127, 255}},
      {"rgb dxt1 black is opaque", VORN_FORMAT_RGB_DXT1, v(kThreeColour), 4, 3, 0, {0, 0, 0, 255}},
      {"rgba dxt1 black is transparent", VORN_FORMAT_RGBA_DXT1, v(kThreeColour), 4, 3, 0, {0, 0, 0, 0}},
      {"rgba dxt1 four-colour", VORN_FORMAT_RGBA_DXT1, v(kFourColour), 4, 3, 0, {85, 0, 170, 255}},
      {"dxt1 block rows", VORN_FORMAT_RGB_DXT1, four_blocks, 8, 5, 6, {33, 0, 0, 255}},
      {"dxt1 second block", VORN_FORMAT_RGB_DXT1, four_blocks, 8, 4, 0, {16, 0, 0, 255}},
      {"dxt3 alpha 15", VORN_FORMAT_RGBA_DXT3, v(join(kDxt3Alpha, kThreeColour)), 4, 0, 0, {0, 0, 255, 255}},
      {"dxt3 alpha 8", VORN_FORMAT_RGBA_DXT3, v(join(kDxt3Alpha, kThreeColour)), 4, 1, 0, {255, 0, 0, 136}},
      {"dxt3 is always four-colour",
       VORN_FORMAT_RGBA_DXT3,
       v(join(kDxt3Alpha, kThreeColour)),
       4,
       2,
       0,
       {85, 0, 170, 0}},
      {"dxt3 alpha 1", VORN_FORMAT_RGBA_DXT3, v(join(kDxt3Alpha, kThreeColour)), 4, 3, 0, {170, 0, 85, 17}},
      {"dxt5 a0", VORN_FORMAT_RGBA_DXT5, v(join(kDxt5Eight, kFourColour)), 4, 0, 0, {255, 0, 0, 200}},
      {"dxt5 a1", VORN_FORMAT_RGBA_DXT5, v(join(kDxt5Eight, kFourColour)), 4, 1, 0, {0, 0, 255, 100}},
      {"dxt5 6:1", VORN_FORMAT_RGBA_DXT5, v(join(kDxt5Eight, kFourColour)), 4, 2, 0, {170, 0, 85, 185}},
      {"dxt5 1:6", VORN_FORMAT_RGBA_DXT5, v(join(kDxt5Eight, kFourColour)), 4, 3, 0, {85, 0, 170, 114}},
      {"dxt5 4:1 of six", VORN_FORMAT_RGBA_DXT5, v(join(kDxt5Six, kFourColour)), 4, 0, 0, {255, 0, 0, 120}},
      {"dxt5 1:4 of six", VORN_FORMAT_RGBA_DXT5, v(join(kDxt5Six, kFourColour)), 4, 1, 0, {0, 0, 255, 180}},
      {"dxt5 zero", VORN_FORMAT_RGBA_DXT5, v(join(kDxt5Six, kFourColour)), 4, 2, 0, {170, 0, 85, 0}},
      {"dxt5 full", VORN_FORMAT_RGBA_DXT5, v(join(kDxt5Six, kFourColour)), 4, 3, 0, {85, 0, 170, 255}},
  };
  for (const FetchCase &c : cases)
    EXPECT_EQ(fetch(c.format, c.blocks.data(), c.stride, c.i, c.j), c.expected) << c.what;
}

TEST_F(S3tcTest, SrgbFetchesLineariseColourNotAlpha) {
  ASSERT_TRUE(create("dxtn")->DxtnLibraryLoaded);
  // The joined blocks are named locals because the table below keeps only pointers to their bytes.
  const auto dxt3 = join(kDxt3Alpha, kFourColour);
  const auto dxt5 = join(kDxt5Eight, kFourColour);
  const std::pair<gl_texel_format, const GLubyte *> formats[] = {
      {VORN_FORMAT_SRGB_DXT1, kFourColour.data()},
      {VORN_FORMAT_SRGBA_DXT1, kFourColour.data()},
      {VORN_FORMAT_SRGBA_DXT3, dxt3.data()},
      {VORN_FORMAT_SRGBA_DXT5, dxt5.data()},
  };
  // The floats are compared directly here, since fetch() would round the linear values to 8 bits
  // and hide small errors.
  for (auto [format, data] : formats) {
    gl_tex_image_record img{};
    img.TexelFormat = format;
    img.Data = const_cast<GLubyte *>(data);
    img.RowStride = 4;
    GLfloat t[4];
    _vorn_get_texel_fetch_func(format, 2)(&img, 2, 0, 0, t);  // (170, 0, 85)
    // This shows only that the fetch goes through the table; the table's own values are checked in
    // TableEnds.
    EXPECT_FLOAT_EQ(t[0], _vorn_dxt_srgb_to_linear(170)) << format;
    EXPECT_FLOAT_EQ(t[1], 0.0f);
    EXPECT_FLOAT_EQ(t[2], _vorn_dxt_srgb_to_linear(85));
    // Alpha of texel 2 is 0 in the DXT3 block and the 6:1 step, 185, in the DXT5 block. DXT1 has
    // no alpha block, and its four-colour form is opaque.
    const float alpha = format == VORN_FORMAT_SRGBA_DXT3   ? 0.0f
                        : format == VORN_FORMAT_SRGBA_DXT5 ? 185 / 255.0f
                                                           : 1.0f;
    EXPECT_FLOAT_EQ(t[3], alpha) << format;
  }
}

TEST(S3tcSrgb, TableEnds) {
  EXPECT_EQ(_vorn_dxt_srgb_to_linear(255), 1.0f);
  EXPECT_EQ(_vorn_dxt_srgb_to_linear(0), 0.0f);
  // 10 / 255 is about 0.039, below the sRGB threshold of about 0.04, so this entry is on the
  // straight part of the curve. The entry for 128 further down is on the power part.
  EXPECT_FLOAT_EQ(_vorn_dxt_srgb_to_linear(10), 10.0f / 255.0f / 12.92f);
  EXPECT_EQ(_vorn_dxt_srgb_to_linear(0x100 + 255), 1.0f) << "only the low 8 bits count";
  EXPECT_NEAR(_vorn_dxt_srgb_to_linear(128), 0.2158605f, 1e-6f);
}

// ---- stores ----

struct StoreCase {
  gl_texel_format format;
  // Bytes per source texel: 3 is uploaded as GL_RGB, 4 as GL_RGBA.
  GLint comps;
  // Bytes per 4 x 4 block, from which the destination stride is worked out.
  GLint block_bytes;
};

// 8 x 4 texels of two exactly representable colours and alphas the format
// keeps exactly; transparent texels are black.
std::vector<GLubyte> two_colour_image(gl_texel_format format, GLint comps) {
  std::vector<GLubyte> img;
  for (int n = 0; n < 32; ++n) {
    // Adding the row number shifts the pattern by one texel per row, giving a checkerboard: texel
    // 0 is blue, texel 1 red, and texel 8, which starts the second row, is red again.
    const bool red = (n + n / 8) % 2;
    GLubyte a = 255;
    if (format == VORN_FORMAT_RGBA_DXT1)
      a = n % 3 ? 255 : 0;
    else if (format == VORN_FORMAT_RGBA_DXT3)
      a = GLubyte(17 * (n % 16));
    else if (format == VORN_FORMAT_RGBA_DXT5)
      a = red ? 200 : 50;
    // DXT1 can only encode a transparent texel as black, so the colour is cleared below to let the
    // round trip compare equal.
    GLubyte t[4] = {GLubyte(red ? 255 : 0), 0, GLubyte(red ? 0 : 255), a};
    if (format == VORN_FORMAT_RGBA_DXT1 && a == 0)
      t[0] = t[2] = 0;
    img.insert(img.end(), t, t + comps);
  }
  return img;
}

class S3tcStore : public S3tcTest {
 protected:
  bool store(gl_context *ctx, gl_texel_format format, GLint block_bytes, std::vector<GLubyte> &dst, GLint x, GLint y,
             GLint w, GLint h, GLenum src_format, const void *src) {
    // The destination is a single 2D image, so its only slice starts at offset 0.
    const GLuint slice = 0;
    // Source rows are read with the context's default unpack state, which aligns each row to 4
    // bytes. The x and y offsets count texels, while the destination stride counts bytes per row
    // of blocks.
    return _vorn_texstore_by_format(ctx, 2, _vorn_format_base_gl_format(format), format, dst.data(), x, y, 0,
                                    dst_stride(block_bytes), &slice, w, h, 1, src_format, GL_UNSIGNED_BYTE, src,
                                    &ctx->Unpack);
  }
  // Images 12 texels wide: three blocks per row of blocks.
  static GLint dst_stride(GLint block_bytes) { return 3 * block_bytes; }
  void stores_without_compressor();
};

TEST_F(S3tcStore, StoresRoundTripThroughTheCodec) {
  gl_context *ctx = create("dxtn");
  ASSERT_TRUE(ctx->DxtnLibraryLoaded);
  const StoreCase cases[] = {{VORN_FORMAT_RGB_DXT1, 3, 8},
                             {VORN_FORMAT_RGBA_DXT1, 4, 8},
                             {VORN_FORMAT_RGBA_DXT3, 4, 16},
                             {VORN_FORMAT_RGBA_DXT5, 4, 16},
                             {VORN_FORMAT_SRGBA_DXT5, 4, 16}};
  for (const StoreCase &c : cases) {
    // The sRGB fetch would linearise the colours, so that image is decoded as its plain sibling,
    // whose block layout is the same.
    const gl_texel_format plain = c.format == VORN_FORMAT_SRGBA_DXT5 ? VORN_FORMAT_RGBA_DXT5 : c.format;
    const std::vector<GLubyte> src = two_colour_image(plain, c.comps);
    std::vector<GLubyte> dst(size_t(dst_stride(c.block_bytes)) * 2, 0xAB);
    // Into blocks (1, 1) and (2, 1) of a 12 x 8 image.
    ASSERT_TRUE(store(ctx, c.format, c.block_bytes, dst, 4, 4, 8, 4, c.comps == 3 ? GL_RGB : GL_RGBA, src.data()));
    // The bytes ahead of block (1, 1) are one whole row of blocks plus one block. For DXT1 that is
    // 24 + 8 = 32 of 48 bytes, and the store must leave them at the fill value.
    for (size_t n = 0; n < size_t(dst_stride(c.block_bytes)) + size_t(c.block_bytes); ++n)
      ASSERT_EQ(dst[n], 0xAB) << c.format << " byte " << n;
    // Source texel n went to column 4 + n % 8 and row 4 + n / 8. Three-component sources must
    // decode as opaque.
    for (int n = 0; n < 32; ++n) {
      Texel expected{src[size_t(n) * c.comps], src[size_t(n) * c.comps + 1], src[size_t(n) * c.comps + 2],
                     c.comps == 4 ? src[size_t(n) * 4 + 3] : 255};
      EXPECT_EQ(fetch(plain, dst.data(), 12, 4 + n % 8, 4 + n / 8), expected) << c.format << " texel " << n;
    }
  }
}

TEST_F(S3tcStore, PixelTransferGoesThroughTheConvertedImage) {
  gl_context *ctx = create("dxtn");
  const std::vector<GLubyte> src = two_colour_image(VORN_FORMAT_RGBA_DXT5, 4);
  std::vector<GLubyte> dst(size_t(dst_stride(16)) * 2, 0);
  // A red scale of zero turns red texels black, while texel (1, 0) must keep its alpha of 200.
  ctx->Pixel.RedScale = 0.0f;
  ctx->ImageTransferOps = TRANSFER_SCALE_BIAS_BIT;
  ASSERT_TRUE(store(ctx, VORN_FORMAT_RGBA_DXT5, 16, dst, 0, 0, 8, 4, GL_RGBA, src.data()));
  EXPECT_EQ(fetch(VORN_FORMAT_RGBA_DXT5, dst.data(), 12, 1, 0), (Texel{0, 0, 0, 200}));
  ctx->Pixel.RedScale = 1.0f;
  ctx->ImageTransferOps = 0;
  // Storing the same source over the first result, now without the transfer, brings red back, so
  // the black above came from the scale.
  ASSERT_TRUE(store(ctx, VORN_FORMAT_RGBA_DXT5, 16, dst, 0, 0, 8, 4, GL_RGBA, src.data()));
  EXPECT_EQ(fetch(VORN_FORMAT_RGBA_DXT5, dst.data(), 12, 1, 0), (Texel{255, 0, 0, 200}));
}

TEST_F(S3tcStore, PaddedClientRowsAreRepackedForTheCodec) {
  // RGB rows of 5 texels are 16 bytes apart at the default alignment.
  gl_context *ctx = create("dxtn");
  // Each row holds 15 bytes of texels and one byte of padding. Reading the rows as 15 bytes apart
  // would start row 1 on the padding, and the colours would no longer be blue.
  std::vector<GLubyte> src(16 * 4, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c)
      src[size_t(r) * 16 + size_t(c) * 3 + 2] = 255;  // blue
  // Five texels reach into a second block that the source only partly covers; only the columns
  // that were supplied are compared.
  std::vector<GLubyte> dst(size_t(dst_stride(8)), 0);
  ASSERT_TRUE(store(ctx, VORN_FORMAT_RGB_DXT1, 8, dst, 0, 0, 5, 4, GL_RGB, src.data()));
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(fetch(VORN_FORMAT_RGB_DXT1, dst.data(), 12, i, j), (Texel{0, 0, 255, 255})) << i << "," << j;
}

TEST_F(S3tcStore, WithoutTheCompressorStoresLeaveTheImageAndWarn) {
  in_own_process([this] { stores_without_compressor(); });
}

void S3tcStore::stores_without_compressor() {
  gl_context *ctx = create("dxtn_partial");
  ASSERT_FALSE(ctx->DxtnLibraryLoaded);
  // The sRGB format is reported under the name of the plain RGBA DXT1 store.
  const std::pair<gl_texel_format, const char *> rows[] = {{VORN_FORMAT_RGB_DXT1, "texstore_rgb_dxt1"},
                                                           {VORN_FORMAT_SRGBA_DXT1, "texstore_rgba_dxt1"},
                                                           {VORN_FORMAT_RGBA_DXT3, "texstore_rgba_dxt3"},
                                                           {VORN_FORMAT_RGBA_DXT5, "texstore_rgba_dxt5"}};
  const std::vector<GLubyte> src = two_colour_image(VORN_FORMAT_RGBA_DXT5, 4);
  for (auto [format, name] : rows) {
    // The buffer is sized for 16-byte blocks for every format, which is more than the DXT1 rows
    // need.
    std::vector<GLubyte> dst(size_t(dst_stride(16)) * 2, 0x5A);
    testing::internal::CaptureStderr();
    // The store returns true although it writes nothing; the warning is the only sign that the
    // compressor is absent.
    EXPECT_TRUE(store(ctx, format, 16, dst, 0, 0, 8, 4, GL_RGBA, src.data()));
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(std::string("Vorn warning: external dxt library not available: ") + name + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(dst, std::vector<GLubyte>(dst.size(), 0x5A)) << name;
  }
}

// ---- through the API: upload, generated levels, read back ----

// An image whose left half is red and right half blue, opaque, reads back
// so at every level down to 2 x 1: each half of every block is one colour,
// which both codecs keep exactly.
TEST_F(S3tcTest, CompressedUploadsMipmapAndReadBack) {
  gl_context *ctx = create("dxtn");
  ASSERT_TRUE(ctx->DxtnLibraryLoaded);
  // The entry points below are called directly, so the context is marked by hand as being outside
  // glBegin/glEnd, and both compression extensions are switched on.
  ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  ctx->Extensions.EXT_texture_compression_s3tc = 1;
  ctx->Extensions.TDFX_texture_compression_FXT1 = 1;
  const GLenum formats[] = {GL_COMPRESSED_RGB_FXT1_3DFX, GL_COMPRESSED_RGBA_FXT1_3DFX, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                            GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
  constexpr GLint kSize = 16;
  std::vector<GLubyte> pixels;
  for (GLint n = 0; n < kSize * kSize; ++n)
    pixels.insert(pixels.end(),
                  {GLubyte(n % kSize < kSize / 2 ? 255 : 0), 0, GLubyte(n % kSize < kSize / 2 ? 0 : 255), 255});
  for (GLenum format : formats) {
    _vorn_TexImage2D(GL_TEXTURE_2D, 0, GLint(format), kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR)) << format;
    // Whatever mipmap generation prints is captured and dropped; only the GL error state is
    // checked.
    testing::internal::CaptureStderr();
    _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR)) << format;
    // Sizes run 16, 8, 4, 2 for levels 0 to 3. The loop stops before 1 x 1, where the red and blue
    // halves would merge into one texel.
    for (GLint level = 0, size = kSize; size >= 2; ++level, size /= 2) {
      // The fill value is neither 0 nor 255, so a byte the read-back does not write fails the
      // comparison.
      std::vector<GLubyte> back(size_t(size) * size_t(size) * 4, 0xEE);
      _vorn_GetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
      ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR)) << format << " level " << level;
      for (GLint n = 0; n < size * size; ++n) {
        const bool left = n % size < size / 2;
        const Texel want{left ? 255 : 0, 0, left ? 0 : 255, 255};
        const Texel got{back[4 * n], back[4 * n + 1], back[4 * n + 2], back[4 * n + 3]};
        ASSERT_EQ(got, want) << format << " level " << level << " texel " << n;
      }
    }
  }
}

}  // namespace

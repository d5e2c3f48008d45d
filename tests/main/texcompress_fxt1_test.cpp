// FXT1: hand-built blocks of every mode decoded texel by texel, the
// encoder's mode and endpoint choices read back through the decoder, and
// the texel stores seen through the texel fetch table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "main/formats.h"
#include "main/state_test_context.h"
#include "main/texcompress_fxt1.h"
#include "main/texfetch.h"
#include "main/texstore.h"

namespace {

using Texel = std::array<int, 4>;
using Block = std::array<uint32_t, 4>;

std::array<GLubyte, 16> bytes_of(const Block &w) {
  std::array<GLubyte, 16> b{};
  for (int n = 0; n < 4; ++n)
    for (int k = 0; k < 4; ++k)
      b[4 * n + k] = GLubyte(w[n] >> (8 * k));
  return b;
}

Block words_of(const GLubyte *b) {
  Block w{};
  for (int n = 0; n < 4; ++n)
    for (int k = 0; k < 4; ++k)
      w[n] |= uint32_t(b[4 * n + k]) << (8 * k);
  return w;
}

Texel decode(const GLubyte *data, GLint stride, GLint i, GLint j) {
  GLubyte out[4];
  _vorn_fxt1_decode_texel(data, stride, i, j, out);
  return {out[0], out[1], out[2], out[3]};
}

struct DecodeCase {
  const char *what;
  Block words;
  GLint i, j;
  Texel expected;
};

// Colours are 15-bit (red 10-14, green 5-9, blue 0-4); a 5-bit v expands to
// round(v x 255 / 31), a 6-bit one to round(v x 255 / 63).
const DecodeCase kDecodeCases[] = {
    // HI: c0 pure red, c1 pure blue; indices t0 0, t1 3, t2 6, t3 7, t5 1,
    // t10 5 (straddling words 0 and 1), t16 6.
    {"hi index 0", {0x40008F98u, 0x00060001u, 0, 0x000FFC00u}, 0, 0, {255, 0, 0, 255}},
    {"hi index 3", {0x40008F98u, 0x00060001u, 0, 0x000FFC00u}, 1, 0, {128, 0, 128, 255}},
    {"hi index 6", {0x40008F98u, 0x00060001u, 0, 0x000FFC00u}, 2, 0, {0, 0, 255, 255}},
    {"hi index 7", {0x40008F98u, 0x00060001u, 0, 0x000FFC00u}, 3, 0, {0, 0, 0, 0}},
    {"hi index 1", {0x40008F98u, 0x00060001u, 0, 0x000FFC00u}, 1, 1, {213, 0, 43, 255}},
    {"hi index 5 across words", {0x40008F98u, 0x00060001u, 0, 0x000FFC00u}, 2, 2, {43, 0, 213, 255}},
    {"hi (4, 0) is texel 16", {0x40008F98u, 0x00060001u, 0, 0x000FFC00u}, 4, 0, {0, 0, 255, 255}},
    // Mode 1 is HI too: c1 pure red sets bit 125.
    {"hi mode 1", {6, 0, 0, 0x3E000000u}, 0, 0, {255, 0, 0, 255}},
    // CHROMA: colours (8,0,0), (0,25,0), (255,0,255), (132,132,132).
    {"chroma 0", {0xE4u, 0xBu, 0xC0300400u, 0x48421F07u}, 0, 0, {8, 0, 0, 255}},
    {"chroma 1", {0xE4u, 0xBu, 0xC0300400u, 0x48421F07u}, 1, 0, {0, 25, 0, 255}},
    {"chroma 2", {0xE4u, 0xBu, 0xC0300400u, 0x48421F07u}, 2, 0, {255, 0, 255, 255}},
    {"chroma 3 is opaque", {0xE4u, 0xBu, 0xC0300400u, 0x48421F07u}, 3, 0, {132, 132, 132, 255}},
    {"chroma right half", {0xE4u, 0xBu, 0xC0300400u, 0x48421F07u}, 4, 0, {132, 132, 132, 255}},
    {"chroma right half 2", {0xE4u, 0xBu, 0xC0300400u, 0x48421F07u}, 5, 0, {255, 0, 255, 255}},
    // A five-bit 11 is 255 x 11 / 31 = 90.48 rounded.
    {"chroma red 11", {0xE4u, 0xBu, 0xC0302C00u, 0x48421F07u}, 0, 0, {90, 0, 0, 255}},
    // ALPHA without interpolation: red/31, green/16, blue 1/0.
    {"alpha 0", {0xE4u, 0, 0x41F07C00u, 0x6043E000u}, 0, 0, {255, 0, 0, 255}},
    {"alpha 1", {0xE4u, 0, 0x41F07C00u, 0x6043E000u}, 1, 0, {0, 255, 0, 132}},
    {"alpha 2", {0xE4u, 0, 0x41F07C00u, 0x6043E000u}, 2, 0, {0, 0, 8, 0}},
    {"alpha 3 transparent", {0xE4u, 0, 0x41F07C00u, 0x6043E000u}, 3, 0, {0, 0, 0, 0}},
    // ALPHA interpolated: left from colour 0 to the shared colour 1, right
    // from colour 2 to colour 1.
    {"alpha lerp 0", {0xE4u, 1, 0x41F07C00u, 0x7043E000u}, 0, 0, {255, 0, 0, 255}},
    {"alpha lerp 1", {0xE4u, 1, 0x41F07C00u, 0x7043E000u}, 1, 0, {170, 85, 0, 214}},
    {"alpha lerp 2", {0xE4u, 1, 0x41F07C00u, 0x7043E000u}, 2, 0, {85, 170, 0, 173}},
    {"alpha lerp 3", {0xE4u, 1, 0x41F07C00u, 0x7043E000u}, 3, 0, {0, 255, 0, 132}},
    {"alpha lerp right", {0xE4u, 1, 0x41F07C00u, 0x7043E000u}, 4, 0, {0, 85, 5, 44}},
    // MIXED with alpha: colour 0 red, colour 1 (0, green 10 + extra 1, 31);
    // the right half transparent.
    {"mixed alpha 0", {0xE4u, 0xFFFFFFFFu, 0x00AFFC00u, 0xB0000000u}, 0, 0, {255, 0, 0, 255}},
    {"mixed alpha 1 averages", {0xE4u, 0xFFFFFFFFu, 0x00AFFC00u, 0xB0000000u}, 1, 0, {127, 42, 127, 255}},
    {"mixed alpha 2 has 6-bit green", {0xE4u, 0xFFFFFFFFu, 0x00AFFC00u, 0xB0000000u}, 2, 0, {0, 85, 255, 255}},
    {"mixed alpha 3 transparent", {0xE4u, 0xFFFFFFFFu, 0x00AFFC00u, 0xB0000000u}, 3, 0, {0, 0, 0, 0}},
    {"mixed alpha right", {0xE4u, 0xFFFFFFFFu, 0x00AFFC00u, 0xB0000000u}, 4, 0, {0, 0, 0, 0}},
    // MIXED opaque: the first colour's low green bit is the half's extra bit
    // XOR bit 1 of its index word (1 ^ 1 on the left, 0 ^ 0 on the right).
    {"mixed 2", {0x32u, 0x1Cu, 0x000FFC00u, 0xA80000F8u}, 0, 0, {85, 3, 170, 255}},
    {"mixed 0", {0x32u, 0x1Cu, 0x000FFC00u, 0xA80000F8u}, 1, 0, {255, 0, 0, 255}},
    {"mixed 3", {0x32u, 0x1Cu, 0x000FFC00u, 0xA80000F8u}, 2, 0, {0, 4, 255, 255}},
    {"mixed right 0", {0x32u, 0x1Cu, 0x000FFC00u, 0xA80000F8u}, 4, 0, {0, 251, 0, 255}},
    {"mixed right 3", {0x32u, 0x1Cu, 0x000FFC00u, 0xA80000F8u}, 5, 0, {132, 0, 0, 255}},
    {"mixed right 1", {0x32u, 0x1Cu, 0x000FFC00u, 0xA80000F8u}, 6, 0, {44, 167, 0, 255}},
    // Modes 6 and 7 are MIXED too (bit 125 set).
    {"mixed mode 7", {0x32u, 0x1Cu, 0x000FFC00u, 0xE80000F8u}, 2, 0, {0, 4, 255, 255}},
};

TEST(Fxt1Decode, HandBuiltBlocksOfEveryMode) {
  for (const DecodeCase &c : kDecodeCases) {
    const auto block = bytes_of(c.words);
    EXPECT_EQ(decode(block.data(), 8, c.i, c.j), c.expected) << c.what;
  }
}

TEST(Fxt1Decode, BlocksAreRowMajorAndNarrowRowsTakeWholeBlocks) {
  // 16 x 8 texels: four CHROMA blocks whose colour 0 tells them apart.
  std::vector<GLubyte> image(4 * 16);
  for (uint32_t n = 0; n < 4; ++n) {
    const auto b = bytes_of({0, 0, (n + 1) << 10, 0x40000000u});
    memcpy(&image[16 * n], b.data(), 16);
  }
  EXPECT_EQ(decode(image.data(), 16, 12, 1)[0], 16);  // block 1: red 2
  EXPECT_EQ(decode(image.data(), 16, 3, 5)[0], 25);   // block 2: red 3
  EXPECT_EQ(decode(image.data(), 16, 15, 7)[0], 33);  // block 3: red 4
  // A 4-texel-wide image still has one block per row of blocks.
  EXPECT_EQ(decode(image.data(), 4, 0, 4)[0], 16);
}

TEST(Fxt1Decode, FetchFunctionsOfTheTexelFetchTable) {
  const auto block = bytes_of({0xE4u, 1, 0x41F07C00u, 0x7043E000u});
  gl_tex_image_record img{};
  img.Data = const_cast<GLubyte *>(block.data());
  img.RowStride = 8;
  img.Width = 8;
  img.Height = 4;
  GLfloat t[4];
  _vorn_get_texel_fetch_func(VORN_FORMAT_RGBA_FXT1, 2)(&img, 1, 0, 0, t);
  EXPECT_FLOAT_EQ(t[0], 170 / 255.0f);
  EXPECT_FLOAT_EQ(t[1], 85 / 255.0f);
  EXPECT_FLOAT_EQ(t[2], 0.0f);
  EXPECT_FLOAT_EQ(t[3], 214 / 255.0f);
  _vorn_get_texel_fetch_func(VORN_FORMAT_RGB_FXT1, 2)(&img, 1, 0, 0, t);
  EXPECT_FLOAT_EQ(t[0], 170 / 255.0f);
  EXPECT_FLOAT_EQ(t[3], 1.0f);
}

// ---- encoder ----

// One 8 x 4 block from 32 texels given in image order (row by row).
std::array<GLubyte, 16> encode_block(const std::vector<GLubyte> &texels, GLint comps) {
  std::array<GLubyte, 16> out{};
  const GLubyte *rows[4];
  for (int r = 0; r < 4; ++r)
    rows[r] = texels.data() + size_t(r) * 8 * size_t(comps);
  _vorn_fxt1_encode_block(out.data(), rows, comps);
  EXPECT_EQ(rows[0], texels.data() + 8 * size_t(comps)) << "row pointers move on by 8 texels";
  return out;
}

std::vector<GLubyte> uniform(GLint comps, std::initializer_list<GLubyte> texel, int count = 32) {
  std::vector<GLubyte> v;
  for (int n = 0; n < count; ++n)
    v.insert(v.end(), texel.begin(), texel.begin() + comps);
  return v;
}

unsigned mode_of(const std::array<GLubyte, 16> &b) { return words_of(b.data())[3] >> 29; }

TEST(Fxt1Encode, TransparentBlackIsAllSevensInHiMode) {
  const auto b = encode_block(uniform(4, {0, 0, 0, 0}), 4);
  EXPECT_EQ(words_of(b.data()), (Block{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(decode(b.data(), 8, i, i % 4), (Texel{0, 0, 0, 0}));
  // Without alpha the same texels are an opaque MIXED block.
  const auto rgb = encode_block(uniform(3, {0, 0, 0}), 3);
  EXPECT_GE(mode_of(rgb), 4u);
  EXPECT_EQ(words_of(rgb.data())[3] >> 28 & 1, 0u);
  EXPECT_EQ(decode(rgb.data(), 8, 6, 2), (Texel{0, 0, 0, 255}));
}

TEST(Fxt1Encode, OneOpaqueColourKeepsSixGreenBits) {
  const auto b = encode_block(uniform(4, {200, 100, 50, 255}), 4);
  const Block w = words_of(b.data());
  EXPECT_GE(w[3] >> 29, 4u);
  EXPECT_EQ(w[3] >> 28 & 1, 0u);
  EXPECT_EQ(w[0], 0u);
  EXPECT_EQ(w[1], 0u);
  // 200 >> 3 = 25, 100 >> 2 = 25, 50 >> 3 = 6.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(decode(b.data(), 8, i, 3), (Texel{206, 101, 49, 255})) << i;
}

TEST(Fxt1Encode, OneVisibleTexelFillsItsHalfInMixedAlphaMode) {
  std::vector<GLubyte> t = uniform(4, {0, 0, 0, 0});
  const GLubyte visible[4] = {200, 100, 50, 255};
  memcpy(&t[(1 * 8 + 2) * 4], visible, 4);  // row 1, column 2
  const auto b = encode_block(t, 4);
  const Block w = words_of(b.data());
  EXPECT_GE(w[3] >> 29, 4u);
  EXPECT_EQ(w[3] >> 28 & 1, 1u);
  EXPECT_EQ(w[0], 0u);
  EXPECT_EQ(w[1], 0xFFFFFFFFu);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(decode(b.data(), 8, i, j), (Texel{206, 99, 49, 255})) << i << "," << j;
    EXPECT_EQ(decode(b.data(), 8, 4 + j, j), (Texel{0, 0, 0, 0}));
  }
}

TEST(Fxt1Encode, TwoColoursComeBackExactlyAfterTheGreenBitSwap) {
  // A checkerboard of black and (248, 252, 248): green spreads most; the
  // first orientation puts the wrong low green bit on the first colour, so
  // the colours swap and the indices invert.
  std::vector<GLubyte> t;
  for (int n = 0; n < 32; ++n) {
    const bool light = (n + n / 8) % 2;
    t.insert(t.end(), {GLubyte(light ? 248 : 0), GLubyte(light ? 252 : 0), GLubyte(light ? 248 : 0)});
  }
  const auto b = encode_block(t, 3);
  const Block w = words_of(b.data());
  EXPECT_EQ(w[0] & 3, 3u) << "texel 0 (black) has index 3 after the swap";
  EXPECT_EQ(w[0], 0xCC33CC33u);
  EXPECT_EQ(w[1], 0xCC33CC33u);
  for (int n = 0; n < 32; ++n) {
    const bool light = (n + n / 8) % 2;
    const int v = light ? 255 : 0;
    EXPECT_EQ(decode(b.data(), 8, n % 8, n / 8), (Texel{v, v, v, 255})) << n;
  }
}

TEST(Fxt1Encode, TranslucentUniformBlockIsAlphaModeWithInterpolation) {
  const auto b = encode_block(uniform(4, {80, 160, 240, 128}), 4);
  // Colours 0-2 all (10, 20, 30), alphas all 16, bits 124-126 set.
  EXPECT_EQ(words_of(b.data()), (Block{0, 0, 0x954F2A9Eu, 0x78420AA7u}));
  EXPECT_EQ(decode(b.data(), 8, 5, 2), (Texel{82, 165, 247, 132}));
}

TEST(Fxt1Encode, TranslucentGradientStaysClose) {
  std::vector<GLubyte> t;
  for (int n = 0; n < 32; ++n)
    t.insert(t.end(), {GLubyte(8 * (n % 8)), 128, GLubyte(255 - 8 * (n % 8)), GLubyte(60 + 6 * (n % 8))});
  const auto b = encode_block(t, 4);
  EXPECT_EQ(mode_of(b), 3u);
  for (int n = 0; n < 32; ++n) {
    const Texel d = decode(b.data(), 8, n % 8, n / 8);
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(d[c], t[4 * n + c], 24) << n << " channel " << c;
  }
}

TEST(Fxt1Encode, BestChannelIsTheWidestSpreadAndTheEarlierOnTies) {
  GLubyte texels[16][4] = {};
  for (int t = 0; t < 16; ++t) {
    texels[t][0] = GLubyte(t * 2);
    texels[t][1] = GLubyte(t * 2);
    texels[t][2] = GLubyte(t);
  }
  EXPECT_EQ(_vorn_fxt1_best_channel(texels), 0);
  for (auto &texel : texels)
    texel[2] = GLubyte(texel[2] * 5);
  EXPECT_EQ(_vorn_fxt1_best_channel(texels), 2);
}

TEST(Fxt1Encode, PartialBlocksRepeatTheImage) {
  // 4 x 2 RGB, every texel distinct and far from the others.
  std::vector<GLubyte> src;
  for (int n = 0; n < 8; ++n)
    src.insert(src.end(), {GLubyte(n * 32), GLubyte(255 - n * 32), GLubyte(n & 1 ? 255 : 0)});
  std::array<GLubyte, 16> block{};
  fxt1_encode(4, 2, 3, src.data(), 12, block.data(), 16);
  EXPECT_EQ(decode(block.data(), 8, 5, 3), decode(block.data(), 8, 1, 1));
  EXPECT_EQ(decode(block.data(), 8, 6, 2), decode(block.data(), 8, 2, 0));
}

// ---- stores ----

class Fxt1Store : public StateTestContext {
 protected:
  // A w x h texel image of blocks; row stride in bytes per row of blocks.
  void make_image(gl_texel_format format, GLint w, GLint h) {
    row_stride = (w + 7) / 8 * 16;
    data.assign(size_t(row_stride) * size_t((h + 3) / 4), 0xAB);
    img = {};
    img.TexelFormat = format;
    img.Width = w;
    img.Height = h;
    img.Depth = 1;
    img.RowStride = w;
    img.Data = data.data();
  }
  bool store(GLint x, GLint y, GLint w, GLint h, GLenum format, const void *src) {
    return _vorn_texstore_by_format(ctx, 2, _vorn_format_base_gl_format(img.TexelFormat), img.TexelFormat, data.data(),
                                    x, y, 0, row_stride, &slice, w, h, 1, format, GL_UNSIGNED_BYTE, src, &ctx->Unpack);
  }
  std::array<float, 4> fetch(GLint i, GLint j) {
    std::array<float, 4> t{};
    _vorn_get_texel_fetch_func(img.TexelFormat, 2)(&img, i, j, 0, t.data());
    return t;
  }
  std::vector<GLubyte> data;
  GLint row_stride = 0;
  GLuint slice = 0;
  gl_tex_image_record img{};
};

TEST_F(Fxt1Store, RgbaStoreEncodesEveryBlockAtTheOffset) {
  make_image(VORN_FORMAT_RGBA_FXT1, 24, 8);
  const std::vector<GLubyte> red = uniform(4, {248, 0, 0, 255}, 16 * 4);
  ASSERT_TRUE(store(8, 4, 16, 4, GL_RGBA, red.data()));
  // Blocks (1, 1) and (2, 1) hold red; the others are untouched.
  for (GLint i : {8, 15, 16, 23})
    EXPECT_EQ(fetch(i, 5), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f})) << i;
  for (size_t n = 0; n < 16 * 4; ++n)
    EXPECT_EQ(data[n], 0xAB) << n;
}

TEST_F(Fxt1Store, ConvertedSourceMatchesTheDirectOne) {
  make_image(VORN_FORMAT_RGB_FXT1, 8, 4);
  std::vector<GLubyte> rgb, bgra;
  for (int n = 0; n < 32; ++n) {
    const GLubyte r = GLubyte(n * 8), g = GLubyte(255 - n * 4), b = GLubyte(n * 3);
    rgb.insert(rgb.end(), {r, g, b});
    bgra.insert(bgra.end(), {b, g, r, 255});
  }
  ASSERT_TRUE(store(0, 0, 8, 4, GL_RGB, rgb.data()));
  const std::vector<GLubyte> direct = data;
  std::fill(data.begin(), data.end(), 0);
  ASSERT_TRUE(store(0, 0, 8, 4, GL_BGRA, bgra.data()));
  EXPECT_EQ(data, direct);
  EXPECT_EQ(fetch(0, 0)[3], 1.0f);
}

TEST_F(Fxt1Store, DirectSourceHonoursRowPadding) {
  // RGB rows of 6 texels are padded to 20 bytes at the default alignment.
  make_image(VORN_FORMAT_RGB_FXT1, 8, 4);
  std::vector<GLubyte> padded(20 * 4, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c)
      padded[size_t(r) * 20 + size_t(c) * 3 + 1] = 252;  // green
  ASSERT_TRUE(store(0, 0, 6, 4, GL_RGB, padded.data()));
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(fetch(i, j), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f})) << i << "," << j;
}

}  // namespace

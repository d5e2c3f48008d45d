// Framebuffer configurations and the loader's attribute queries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dri/common/utils.h"

namespace {

// Owns a list and hands it to driDestroyConfigs at scope end, null included, so a test that stops
// at a failed ASSERT still releases it. The tests never copy one: a copy would share the pointer
// and destroy the same list twice.
struct ConfigList {
  gl_visual_config **list = nullptr;
  ~ConfigList() { driDestroyConfigs(list); }
  size_t size() const {
    size_t n = 0;
    // The list ends at a null entry, and a null list counts as zero too, so a size of 0 alone does
    // not tell an empty list from a refused one.
    while (list && list[n])
      n++;
    return n;
  }
  const gl_visual_config &operator[](size_t i) const { return *list[i]; }
};

const uint8_t kNoDepth[] = {0};
const uint8_t kNoStencil[] = {0};
const uint8_t kNoSamples[] = {0};
const GLenum kSingle[] = {static_cast<GLenum>(GLX_NONE)};
// The first two entries also serve as a shorter array where a test passes a mode count of 2.
const GLenum kThreeModes[] = {static_cast<GLenum>(GLX_NONE), GLX_SWAP_UNDEFINED_OML, GLX_SWAP_COPY_OML};

// One depth/stencil pair, one mode and one sample count leave accum to decide the length: one
// configuration without it, two with it. The caller owns the result, which is null when the format
// or type is refused.
gl_visual_config **one_config(GLenum format, GLenum type, bool accum) {
  return driCreateConfigs(format, type, kNoDepth, kNoStencil, 1, kSingle, 1, kNoSamples, 1, accum);
}

// The expected channels, in the order red, green, blue, alpha. colour_bits is the sum of all four
// sizes, alpha included: 8+8+8 gives 24, and 8+8+8+8 gives 32.
struct ColourCase {
  GLenum format, type;
  int bits[4];
  uint32_t masks[4];
  int colour_bits;
};

// A BGR or BGRA format exchanges the red and blue masks of its RGB counterpart: with 5_6_5, red is
// 0xf800 for GL_RGB and 0x001f for GL_BGRA. Alpha needs both a format and a type that carry it, so
// GL_RGBA with 2_3_3_REV and GL_RGB with 8_8_8_8 both expect none.
const ColourCase kColourCases[] = {
    {GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {3, 3, 2, 0}, {0xe0, 0x1c, 0x03, 0}, 8},
    {GL_BGR, GL_UNSIGNED_BYTE_3_3_2, {3, 3, 2, 0}, {0x07, 0x38, 0xc0, 0}, 8},
    {GL_RGBA, GL_UNSIGNED_BYTE_2_3_3_REV, {3, 3, 2, 0}, {0x07, 0x38, 0xc0, 0}, 8},
    {GL_BGRA, GL_UNSIGNED_BYTE_2_3_3_REV, {3, 3, 2, 0}, {0xe0, 0x1c, 0x03, 0}, 8},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {5, 6, 5, 0}, {0xf800, 0x07e0, 0x001f, 0}, 16},
    {GL_BGRA, GL_UNSIGNED_SHORT_5_6_5, {5, 6, 5, 0}, {0x001f, 0x07e0, 0xf800, 0}, 16},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV, {5, 6, 5, 0}, {0x001f, 0x07e0, 0xf800, 0}, 16},
    {GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, {5, 6, 5, 0}, {0xf800, 0x07e0, 0x001f, 0}, 16},
    {GL_RGB, GL_UNSIGNED_INT_8_8_8_8, {8, 8, 8, 0}, {0xff000000, 0x00ff0000, 0x0000ff00, 0}, 24},
    {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, {8, 8, 8, 8}, {0xff000000, 0x00ff0000, 0x0000ff00, 0x000000ff}, 32},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, {8, 8, 8, 8}, {0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff}, 32},
    {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, {8, 8, 8, 8}, {0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000}, 32},
    {GL_BGR, GL_UNSIGNED_INT_8_8_8_8_REV, {8, 8, 8, 0}, {0x00ff0000, 0x0000ff00, 0x000000ff, 0}, 24},
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {8, 8, 8, 8}, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}, 32},
};

TEST(DriCreateConfigs, ChannelSizesAndMasksPerFormatAndType) {
  for (const ColourCase &c : kColourCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << c.format << " type 0x" << c.type);
    ConfigList configs{one_config(c.format, c.type, true)};
    // Stops here on a short or null list, since the indexing below dereferences entries without a
    // check.
    ASSERT_EQ(configs.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
      const gl_visual_config &v = configs[i];
      EXPECT_EQ(v.rgbMode, 1);
      EXPECT_EQ(v.redBits, c.bits[0]);
      EXPECT_EQ(v.greenBits, c.bits[1]);
      EXPECT_EQ(v.blueBits, c.bits[2]);
      EXPECT_EQ(v.alphaBits, c.bits[3]);
      EXPECT_EQ(v.redMask, c.masks[0]);
      EXPECT_EQ(v.greenMask, c.masks[1]);
      EXPECT_EQ(v.blueMask, c.masks[2]);
      EXPECT_EQ(v.alphaMask, c.masks[3]);
      EXPECT_EQ(v.rgbBits, c.colour_bits);
    }
    // Accumulation alpha only where the format has an alpha mask.
    EXPECT_EQ(configs[0].accumRedBits, 0);
    EXPECT_EQ(configs[1].accumRedBits, 16);
    EXPECT_EQ(configs[1].accumGreenBits, 16);
    EXPECT_EQ(configs[1].accumBlueBits, 16);
    EXPECT_EQ(configs[1].accumAlphaBits, c.masks[3] ? 16 : 0);
    EXPECT_FALSE(configs[0].haveAccumBuffer);
    EXPECT_TRUE(configs[1].haveAccumBuffer);
    // The two configurations differ in rating as well: the one with an accumulation buffer is
    // marked slow.
    EXPECT_EQ(configs[0].visualRating, GLX_NONE);
    EXPECT_EQ(configs[1].visualRating, GLX_SLOW_CONFIG);
  }
}

// Depth and stencil are parallel arrays, read as the pairs (0, 0) and (24, 8) and not as four
// combinations. The loops repeat the expected nesting, accumulation varying fastest, so i is ((ds
// * 3 + mode) * 2 + ms) * 2 + accum: the second pair, third mode, no samples and accumulation land
// at ((3 + 2) * 2 + 0) * 2 + 1 = 21.
TEST(DriCreateConfigs, OrderIsPairThenModeThenSamplesThenAccumulation) {
  const uint8_t depth[] = {0, 24};
  const uint8_t stencil[] = {0, 8};
  const uint8_t samples[] = {0, 4};
  ConfigList configs{
      driCreateConfigs(GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, depth, stencil, 2, kThreeModes, 3, samples, 2, true)};
  ASSERT_EQ(configs.size(), 2u * 3 * 2 * 2);
  size_t i = 0;
  for (int ds = 0; ds < 2; ds++)
    for (GLenum mode : kThreeModes)
      for (int ms = 0; ms < 2; ms++)
        for (int accum = 0; accum < 2; accum++, i++) {
          SCOPED_TRACE(i);
          const gl_visual_config &v = configs[i];
          EXPECT_EQ(v.depthBits, depth[ds]);
          EXPECT_EQ(v.stencilBits, stencil[ds]);
          EXPECT_EQ(v.haveDepthBuffer, depth[ds] > 0);
          EXPECT_EQ(v.haveStencilBuffer, stencil[ds] > 0);
          const bool single = mode == static_cast<GLenum>(GLX_NONE);
          EXPECT_EQ(v.doubleBufferMode, single ? 0u : 1u);
          // A single-buffered configuration holds 0 here, not the GLX_NONE that was passed as its
          // mode.
          EXPECT_EQ(v.swapMethod, single ? 0 : static_cast<int32_t>(mode));
          EXPECT_EQ(v.samples, samples[ms]);
          EXPECT_EQ(v.sampleBuffers, samples[ms] ? 1 : 0);
          EXPECT_EQ(v.haveAccumBuffer, accum == 1);
        }
}

TEST(DriCreateConfigs, FixedWordsAndZeroedRest) {
  ConfigList configs{one_config(GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false)};
  ASSERT_EQ(configs.size(), 1u);
  gl_visual_config expected{};
  expected.rgbMode = 1;
  expected.redBits = 5, expected.greenBits = 6, expected.blueBits = 5;
  expected.redMask = 0xf800, expected.greenMask = 0x07e0, expected.blueMask = 0x001f;
  expected.rgbBits = 16;
  expected.visualRating = GLX_NONE;
  expected.transparentPixel = GLX_NONE;
  expected.transparentRed = expected.transparentGreen = expected.transparentBlue = GLX_DONT_CARE;
  expected.transparentAlpha = expected.transparentIndex = GLX_DONT_CARE;
  expected.bindToTextureRgb = expected.bindToTextureRgba = 1;
  expected.bindToTextureTargets = 7;
  // Comparing whole structures also demands zero in the members not set above, so a member that
  // driCreateConfigs starts to fill must be added to expected.
  EXPECT_EQ(std::memcmp(&configs[0], &expected, sizeof expected), 0);
}

// The messages are compared verbatim, bracketed number included: 534 goes with a refused type, 564
// with a refused format.
TEST(DriCreateConfigs, UnknownTypeOrFormatIsRefused) {
  struct Case {
    GLenum format, type;
    const char *message;
  };
  const Case cases[] = {
      {GL_RGB, GL_UNSIGNED_BYTE, "[driCreateConfigs:534] Unknown framebuffer type 0x1401.\n"},
      {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, "[driCreateConfigs:534] Unknown framebuffer type 0x8033.\n"},
      {GL_LUMINANCE, GL_UNSIGNED_INT_8_8_8_8, "[driCreateConfigs:564] Unknown framebuffer format 0x1909.\n"},
      // The type is looked at first.
      {GL_LUMINANCE, GL_FLOAT, "[driCreateConfigs:534] Unknown framebuffer type 0x1406.\n"},
  };
  for (const Case &c : cases) {
    // Googletest allows one stderr capture at a time, so each pass ends its own by fetching the
    // text before the next begins.
    testing::internal::CaptureStderr();
    EXPECT_EQ(one_config(c.format, c.type, false), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(DriCreateConfigs, NoPairsGiveAnEmptyList) {
  ConfigList configs{
      driCreateConfigs(GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kNoDepth, kNoStencil, 0, kSingle, 1, kNoSamples, 1, true)};
  // size() would be 0 for null as well, so this check is what separates an empty list from a
  // refusal.
  ASSERT_NE(configs.list, nullptr);
  EXPECT_EQ(configs.size(), 0u);
}

// Compares addresses, not contents, to show that the configurations themselves move into the
// joined list. a and b stay raw pointers because the join takes them over; a ConfigList around
// either would destroy them a second time.
TEST(DriConcatConfigList, KeepsOrderAndTakesOverTheConfigurations) {
  gl_visual_config **a =
      driCreateConfigs(GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kNoDepth, kNoStencil, 1, kThreeModes, 2, kNoSamples, 1, false);
  gl_visual_config **b = one_config(GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true);
  const std::vector<gl_visual_config *> expected = {a[0], a[1], b[0], b[1]};
  ConfigList all{driConcatConfigList(a, b)};
  ASSERT_EQ(all.size(), 4u);
  for (size_t i = 0; i < 4; i++)
    EXPECT_EQ(all.list[i], expected[i]);

  // An absent list counts as empty.
  gl_visual_config *first = all.list[0];
  // The result replaces the pointer passed in, so the destructor releases whichever list came back
  // last.
  all.list = driConcatConfigList(nullptr, all.list);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all.list[0], first);
  all.list = driConcatConfigList(all.list, nullptr);
  EXPECT_EQ(all.size(), 4u);
}

// Every visual word holds 1000 + its index, so an answer names its word.
gl_visual_config numbered_visual() {
  gl_visual_config v;
  uint32_t words[42];
  for (uint32_t i = 0; i < 42; i++)
    words[i] = 1000 + i;
  // Copies sizeof v bytes out of 42 * 4 = 168, so the structure must not outgrow the array. A
  // word's index is therefore its byte offset divided by four.
  std::memcpy(&v, words, sizeof v);
  return v;
}

// Token 2, for instance, is paired with word 21 and must answer 1021. Tokens 17, 18 and 29 are
// left to SpecialAnswers.
TEST(DriConfigAttrib, EveryTokenAnswersItsWord) {
  const gl_visual_config v = numbered_visual();
  // {token, visual word}
  const std::pair<unsigned, unsigned> rows[] = {
      {1, 12},  {2, 21},  {3, 4},   {4, 5},   {5, 6},   {7, 7},   {9, 18},  {10, 19}, {11, 14}, {12, 15},
      {13, 16}, {14, 17}, {15, 29}, {16, 30}, {20, 1},  {21, 2},  {22, 20}, {23, 23}, {24, 28}, {25, 24},
      {26, 25}, {27, 26}, {28, 27}, {30, 8},  {31, 9},  {32, 10}, {33, 11}, {34, 31}, {35, 32}, {36, 33},
      {37, 34}, {38, 35}, {40, 36}, {43, 37}, {44, 38}, {45, 39}, {46, 40}, {47, 41},
  };
  for (auto [token, word] : rows) {
    unsigned value = 0;
    EXPECT_TRUE(driGetConfigAttrib(&v, token, &value)) << token;
    EXPECT_EQ(value, 1000 + word) << "token " << token;
  }
}

TEST(DriConfigAttrib, SpecialAnswers) {
  gl_visual_config v = numbered_visual();
  v.floatMode = 1;
  unsigned value = 0;
  ASSERT_TRUE(driGetConfigAttrib(&v, 29, &value));
  EXPECT_EQ(value, 1u);
  ASSERT_TRUE(driGetConfigAttrib(&v, 17, &value));
  EXPECT_EQ(value, 1u);  // RGBA
  // Token 18 translates the rating into a small code instead of returning the stored word. A
  // rating of 0, which is none of the GLX values, answers 0 just as GLX_NONE does.
  const std::pair<int32_t, unsigned> caveats[] = {
      {GLX_NONE, 0}, {GLX_SLOW_CONFIG, 1}, {GLX_NON_CONFORMANT_CONFIG, 2}, {0, 0}};
  for (auto [rating, answer] : caveats) {
    v.visualRating = rating;
    ASSERT_TRUE(driGetConfigAttrib(&v, 18, &value));
    EXPECT_EQ(value, answer) << std::hex << rating;
  }
}

TEST(DriConfigAttrib, TransparentIndexOfABuiltConfiguration) {
  ConfigList configs{one_config(GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false)};
  unsigned type = 0, index = 0;
  ASSERT_TRUE(driGetConfigAttrib(&configs[0], 23, &type));
  ASSERT_TRUE(driGetConfigAttrib(&configs[0], 24, &index));
  EXPECT_EQ(type, static_cast<unsigned>(GLX_NONE));
  // The cast compares the signed "don't care" value by its 32 bits, as the query returns it
  // through an unsigned.
  EXPECT_EQ(index, static_cast<unsigned>(GLX_DONT_CARE));
}

// Takes the gaps in the token numbering and the values just outside it, 0 and 48. The marker is
// set afresh for each token, to show that a failed query leaves the output untouched.
TEST(DriConfigAttrib, UnknownTokensFail) {
  const gl_visual_config v = numbered_visual();
  for (unsigned token : {0u, 6u, 8u, 19u, 39u, 41u, 42u, 48u, 0x8000u}) {
    unsigned value = 0xdead;
    EXPECT_FALSE(driGetConfigAttrib(&v, token, &value)) << token;
    EXPECT_EQ(value, 0xdeadu);
  }
}

// Each row must agree with the lookup by token, which ties the two queries to the same answers.
TEST(DriConfigAttrib, IndexWalksTheTable) {
  const gl_visual_config v = numbered_visual();
  std::vector<unsigned> tokens;
  for (unsigned i = 0; i < DRI_CONFIG_ATTRIB_COUNT; i++) {
    unsigned token = 0, value = 0, by_token = 0;
    ASSERT_TRUE(driIndexConfigAttrib(&v, i, &token, &value)) << i;
    ASSERT_TRUE(driGetConfigAttrib(&v, token, &by_token));
    EXPECT_EQ(value, by_token) << "row " << i;
    tokens.push_back(token);
  }
  // Row order is not quite token order: 17 and 18 come after 47, and 40 appears a second time at
  // the end, making 42 rows for 41 distinct tokens.
  const std::vector<unsigned> expected = {1,  2,  3,  4,  5,  7,  9,  10, 11, 12, 13, 14, 15, 16,
                                          20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                          34, 35, 36, 37, 38, 40, 43, 44, 45, 46, 47, 17, 18, 40};
  EXPECT_EQ(tokens, expected);

  unsigned token = 7, value = 7;
  // Index 42 is the first past the table, and -1 becomes the largest unsigned value. Both must
  // fail and leave the two outputs at 7.
  EXPECT_FALSE(driIndexConfigAttrib(&v, 42, &token, &value));
  EXPECT_FALSE(driIndexConfigAttrib(&v, static_cast<unsigned>(-1), &token, &value));
  EXPECT_EQ(token, 7u);
  EXPECT_EQ(value, 7u);
}

}  // namespace

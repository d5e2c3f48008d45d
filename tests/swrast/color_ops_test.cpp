// Alpha test, blending, logic op and colour masks: spans written over
// known destination pixels in byte, 16-bit and float colour buffers and
// read back.
#include <gtest/gtest.h>

#include <cstring>

#include "swrast/swrast.h"
#include "swrast_fixture.h"

namespace {

using swrast_test::FakeColorBuffer;
using swrast_test::rgba8;
using rgba16 = std::array<GLushort, 4>;
using rgbaf = std::array<float, 4>;

// Drives the span pipeline one fragment at a time: a test sets state, writes a known destination,
// runs a span over it and reads the result back. Every test starts from a freshly built context,
// so state it sets need not be undone.
class ColorOps : public swrast_test::SpanFixture {
 protected:
  void SetUp() override { build(); }

  // One fragment of colour src over a destination pixel dst at (x, 0).
  rgba8 write_over(GLint x, rgba8 src, rgba8 dst) {
    // The destination has to be in place before the span runs, because blending, logic ops and
    // masks all read it.
    set_pixel(x, 0, dst);
    sw_span s = run(x, 0, 1, src);
    _swrast_run_span_pipeline(ctx(), &s);
    return pixel(x, 0);
  }

  void set_blend(GLenum eq_rgb, GLenum eq_a, GLenum src_rgb, GLenum dst_rgb, GLenum src_a, GLenum dst_a) {
    gl_colorbuffer_state &c = ctx()->Color;
    // Enables blending for draw buffer 0 only, as the value is a bit per buffer.
    // SecondBufferGetsTheUnblendedColours depends on this.
    c.BlendEnabled = 1;
    c.BlendEquationRGB = eq_rgb;
    c.BlendEquationA = eq_a;
    c.BlendSrcRGB = src_rgb;
    c.BlendDstRGB = dst_rgb;
    c.BlendSrcA = src_a;
    c.BlendDstA = dst_a;
    // The fields above were written straight into the context, so the rasterizer must be told.
    // Otherwise it could keep using the blend function picked for the previous factors.
    _swrast_invalidate(ctx(), 0x20);
  }

  // A span of float or 16-bit colours in the span's own array, written into
  // a fake buffer of the same type standing in for draw buffer 0.
  template <typename T>
  std::array<T, 4> write_typed_over(GLenum type, std::array<T, 4> src, std::array<T, 4> dst) {
    FakeColorBuffer fake(type, W, H);
    fake.set<T>(0, 0, dst);
    gl_renderbuffer_record *const saved = ctx()->DrawBuffer->DrawRenderbuffers[0];
    ctx()->DrawBuffer->DrawRenderbuffers[0] = fake.rb();
    // The zero colour passed to run() is a placeholder. Setting SW_RGBA below makes the pipeline
    // take colours from the span's array instead of interpolating them.
    sw_span s = run(0, 0, 1, {0, 0, 0, 0});
    s.array_flags = SW_RGBA;
    sw_span_arrays *a = s.arrays;
    a->color_type = type;
    // The colour pointer must agree with color_type. Float colours live in the COL0 attribute
    // array, which also has to be flagged as filled, while 16-bit colours have an array of their
    // own.
    if (type == GL_FLOAT) {
      a->color = a->attribs[FRAG_ATTRIB_COL0];
      s.array_attribs = 1u << FRAG_ATTRIB_COL0;
      memcpy(a->attribs[FRAG_ATTRIB_COL0][0], src.data(), sizeof(src));
    } else {
      a->color = a->color16;
      memcpy(a->color16[0], src.data(), sizeof(src));
    }
    _swrast_run_span_pipeline(ctx(), &s);
    // The real buffer goes back before `fake` is destroyed at the end of this function.
    ctx()->DrawBuffer->DrawRenderbuffers[0] = saved;
    // The colour type was changed in the span arrays, which outlast this span, so it is reset
    // before a later byte span uses them.
    reset_color_type();
    return fake.get<T>(0, 0);
  }
};

// Factors and equations are given separately for RGB and alpha; a row where the two halves differ
// checks that they are not mixed up.
struct blend_case {
  const char *name;
  GLenum eq_rgb, eq_a, src_rgb, dst_rgb, src_a, dst_a;
  rgba8 src, dst, want;
};

// Expected bytes are exact, not within a tolerance. For the first row, red moves by (100 x 128 x
// 257 + 256) >> 16 = 50, from 100 to 150, and alpha by 14, from 100 to 114. Reverse subtract with
// a zero source factor leaves destination times source, so it must match plain modulate. In the
// alpha saturate row the RGB factor is min(51, 255 - 0) while the alpha factor is 1, hence 51
// throughout.
const blend_case kByteBlends[] = {
    {"transparency",
     GL_FUNC_ADD,
     GL_FUNC_ADD,
     GL_SRC_ALPHA,
     GL_ONE_MINUS_SRC_ALPHA,
     GL_SRC_ALPHA,
     GL_ONE_MINUS_SRC_ALPHA,
     {200, 200, 200, 128},
     {100, 100, 100, 100},
     {150, 150, 150, 114}},
    {"transparency alpha 0",
     GL_FUNC_ADD,
     GL_FUNC_ADD,
     GL_SRC_ALPHA,
     GL_ONE_MINUS_SRC_ALPHA,
     GL_SRC_ALPHA,
     GL_ONE_MINUS_SRC_ALPHA,
     {200, 10, 20, 0},
     {1, 2, 3, 4},
     {1, 2, 3, 4}},
    {"transparency alpha 255",
     GL_FUNC_ADD,
     GL_FUNC_ADD,
     GL_SRC_ALPHA,
     GL_ONE_MINUS_SRC_ALPHA,
     GL_SRC_ALPHA,
     GL_ONE_MINUS_SRC_ALPHA,
     {200, 10, 20, 255},
     {1, 2, 3, 4},
     {200, 10, 20, 255}},
    {"add saturates",
     GL_FUNC_ADD,
     GL_FUNC_ADD,
     GL_ONE,
     GL_ONE,
     GL_ONE,
     GL_ONE,
     {200, 100, 0, 255},
     {100, 100, 5, 10},
     {255, 200, 5, 255}},
    {"modulate by destination",
     GL_FUNC_ADD,
     GL_FUNC_ADD,
     GL_DST_COLOR,
     GL_ZERO,
     GL_DST_COLOR,
     GL_ZERO,
     {255, 128, 64, 255},
     {255, 255, 128, 0},
     {255, 128, 32, 0}},
    {"modulate reverse subtract",
     GL_FUNC_REVERSE_SUBTRACT,
     GL_FUNC_REVERSE_SUBTRACT,
     GL_ZERO,
     GL_SRC_COLOR,
     GL_ZERO,
     GL_SRC_COLOR,
     {255, 128, 64, 255},
     {255, 255, 128, 0},
     {255, 128, 32, 0}},
    {"min ignores factors",
     GL_MIN,
     GL_MIN,
     GL_ZERO,
     GL_ZERO,
     GL_ZERO,
     GL_ZERO,
     {10, 200, 30, 40},
     {20, 100, 30, 50},
     {10, 100, 30, 40}},
    {"max ignores factors",
     GL_MAX,
     GL_MAX,
     GL_ZERO,
     GL_ZERO,
     GL_ZERO,
     GL_ZERO,
     {10, 200, 30, 40},
     {20, 100, 30, 50},
     {20, 200, 30, 50}},
    {"noop", GL_FUNC_ADD, GL_FUNC_ADD, GL_ZERO, GL_ONE, GL_ZERO, GL_ONE, {9, 9, 9, 9}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"replace", GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, {9, 8, 7, 6}, {1, 2, 3, 4}, {9, 8, 7, 6}},
    {"one minus destination colour",
     GL_FUNC_ADD,
     GL_FUNC_ADD,
     GL_ONE_MINUS_DST_COLOR,
     GL_ZERO,
     GL_ONE_MINUS_DST_COLOR,
     GL_ZERO,
     {255, 255, 255, 255},
     {0, 255, 51, 255},
     {255, 0, 204, 0}},
    {"subtract clamps at zero",
     GL_FUNC_SUBTRACT,
     GL_FUNC_SUBTRACT,
     GL_ONE,
     GL_ONE,
     GL_ONE,
     GL_ONE,
     {200, 50, 100, 255},
     {100, 100, 100, 55},
     {100, 0, 0, 200}},
    {"alpha saturate",
     GL_FUNC_ADD,
     GL_FUNC_ADD,
     GL_SRC_ALPHA_SATURATE,
     GL_ONE,
     GL_SRC_ALPHA_SATURATE,
     GL_ONE,
     {255, 255, 255, 51},
     {0, 0, 0, 0},
     {51, 51, 51, 51}},
    {"separate factors take the general path",
     GL_FUNC_ADD,
     GL_FUNC_ADD,
     GL_ONE,
     GL_ONE,
     GL_ZERO,
     GL_ONE,
     {200, 100, 0, 50},
     {100, 100, 5, 10},
     {255, 200, 5, 10}},
    {"separate equations",
     GL_FUNC_ADD,
     GL_MAX,
     GL_ONE,
     GL_ONE,
     GL_ONE,
     GL_ONE,
     {10, 20, 30, 40},
     {1, 2, 3, 50},
     {11, 22, 33, 50}},
};

TEST_F(ColorOps, ByteBlendingIsExact) {
  for (const blend_case &c : kByteBlends) {
    set_blend(c.eq_rgb, c.eq_a, c.src_rgb, c.dst_rgb, c.src_a, c.dst_a);
    EXPECT_EQ(write_over(0, c.src, c.dst), c.want) << c.name;
  }
  // Byte transparency rounds as (s - d) x t x 257 + 256 >> 16 over the
  // whole range of one channel.
  set_blend(GL_FUNC_ADD, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Since d is 255 - s, the difference runs from -255 to 255 and both signs are covered. The added
  // 256 matters at full alpha: a difference of 199 with t = 255 would otherwise shift down to 198.
  for (int s = 0; s < 256; s += 17) {
    const int d = 255 - s, t = 77;
    const rgba8 got = write_over(1, {GLubyte(s), 0, 0, GLubyte(t)}, {GLubyte(d), 0, 0, 0});
    // For negative differences the shift rounds down: s = 0 and d = 255 give -5045939 >> 16 = -77,
    // so the result is 178.
    EXPECT_EQ(got[0], d + (((s - d) * t * 257 + 256) >> 16)) << s;
  }
}

// Each channel of the constant colour has its own value, so a swapped channel shows: 200 times
// 0.5, 0, 1 and 0.25 gives 100, 0, 200 and 50. The alpha form applies 0.25 to all channels: 200 x
// 0.75 + 100 x 0.25 = 175.
TEST_F(ColorOps, ConstantColourFactors) {
  ctx()->Color.BlendColor[0] = 0.5f;
  ctx()->Color.BlendColor[1] = 0.0f;
  ctx()->Color.BlendColor[2] = 1.0f;
  ctx()->Color.BlendColor[3] = 0.25f;
  set_blend(GL_FUNC_ADD, GL_FUNC_ADD, GL_CONSTANT_COLOR, GL_ZERO, GL_CONSTANT_COLOR, GL_ZERO);
  EXPECT_EQ(write_over(0, {200, 200, 200, 200}, {0, 0, 0, 0}), (rgba8{100, 0, 200, 50}));
  set_blend(GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE_MINUS_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA,
            GL_CONSTANT_ALPHA);
  EXPECT_EQ(write_over(0, {200, 0, 0, 0}, {100, 0, 0, 0}), (rgba8{175, 0, 0, 0}));
}

TEST_F(ColorOps, SixteenBitAndFloatBlending) {
  struct typed_case {
    const char *name;
    GLenum eq, src_rgb, dst_rgb, src_a, dst_a;
    rgba16 src, dst, want;
  };
  // 16-bit blending works against 65535: 40000 + 40000 saturates there, and 60000 x 32768 / 65535
  // is 30000.46, stored as 30000. The last row differs from the first only in its alpha factors,
  // which is enough to need the general path.
  const typed_case shorts[] = {
      {"add saturates",
       GL_FUNC_ADD,
       GL_ONE,
       GL_ONE,
       GL_ONE,
       GL_ONE,
       {40000, 100, 0, 65535},
       {40000, 200, 5, 1},
       {65535, 300, 5, 65535}},
      {"transparency",
       GL_FUNC_ADD,
       GL_SRC_ALPHA,
       GL_ONE_MINUS_SRC_ALPHA,
       GL_SRC_ALPHA,
       GL_ONE_MINUS_SRC_ALPHA,
       {60000, 0, 0, 32768},
       {0, 0, 0, 0},
       {30000, 0, 0, 16384}},
      {"transparency alpha 0",
       GL_FUNC_ADD,
       GL_SRC_ALPHA,
       GL_ONE_MINUS_SRC_ALPHA,
       GL_SRC_ALPHA,
       GL_ONE_MINUS_SRC_ALPHA,
       {60000, 1, 1, 0},
       {5, 6, 7, 8},
       {5, 6, 7, 8}},
      {"modulate",
       GL_FUNC_ADD,
       GL_DST_COLOR,
       GL_ZERO,
       GL_DST_COLOR,
       GL_ZERO,
       {65535, 32768, 0, 65535},
       {65535, 32768, 9, 0},
       {65535, 16384, 0, 0}},
      {"general",
       GL_FUNC_ADD,
       GL_ONE,
       GL_ONE,
       GL_ZERO,
       GL_ONE,
       {40000, 100, 0, 7},
       {40000, 200, 5, 9},
       {65535, 300, 5, 9}},
  };
  for (const typed_case &c : shorts) {
    set_blend(c.eq, c.eq, c.src_rgb, c.dst_rgb, c.src_a, c.dst_a);
    EXPECT_EQ(write_typed_over<GLushort>(GL_UNSIGNED_SHORT, c.src, c.dst), c.want) << c.name;
  }
  // Limits clamping to fixed-point buffers, so the float cases below can expect 1.5, 2 and -1 to
  // come through.
  ctx()->Color.ClampFragmentColor = GL_FIXED_ONLY;
  struct float_case {
    const char *name;
    GLenum eq, src_rgb, dst_rgb, src_a, dst_a;
    rgbaf src, dst, want;
  };
  // The inputs are sums of powers of two and so are the results, such as 0.25 x 0.25 + 1 x 0.75 =
  // 0.8125. That is why comparing floats for equality works here.
  const float_case floats[] = {
      {"transparency",
       GL_FUNC_ADD,
       GL_SRC_ALPHA,
       GL_ONE_MINUS_SRC_ALPHA,
       GL_SRC_ALPHA,
       GL_ONE_MINUS_SRC_ALPHA,
       {1.0f, 0.5f, 0.0f, 0.25f},
       {0.0f, 0.0f, 0.0f, 1.0f},
       {0.25f, 0.125f, 0.0f, 0.8125f}},
      {"add is not clamped",
       GL_FUNC_ADD,
       GL_ONE,
       GL_ONE,
       GL_ONE,
       GL_ONE,
       {0.75f, 0, 0, 1},
       {0.75f, 0, 0, 1},
       {1.5f, 0, 0, 2}},
      {"general subtract goes negative",
       GL_FUNC_SUBTRACT,
       GL_ONE,
       GL_ONE,
       GL_ZERO,
       GL_ONE,
       {0.25f, 1, 0, 1},
       {0.5f, 0.5f, 0, 1},
       {-0.25f, 0.5f, 0, -1}},
      {"min", GL_MIN, GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO, {0.25f, 1, 0, 1}, {0.5f, 0.5f, 0, 2}, {0.25f, 0.5f, 0, 1}},
  };
  for (const float_case &c : floats) {
    set_blend(c.eq, c.eq, c.src_rgb, c.dst_rgb, c.src_a, c.dst_a);
    EXPECT_EQ(write_typed_over<float>(GL_FLOAT, c.src, c.dst), c.want) << c.name;
  }
}

// The blend function is picked once from the state and kept, while the colour type can change from
// span to span. Nothing is invalidated between the three writes, so the function picked for bytes
// must cope with the other types by itself.
TEST_F(ColorOps, TransparencyChosenForBytesServesOtherTypesToo) {
  set_blend(GL_FUNC_ADD, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(write_over(0, {200, 200, 200, 128}, {100, 100, 100, 100}), (rgba8{150, 150, 150, 114}));
  // Confirms that the byte version is the one in place; without this the two writes below would
  // not prove anything.
  EXPECT_EQ(sw_->blend_fn, _swrast_blend_src_alpha_ubyte);
  EXPECT_EQ(write_typed_over<GLushort>(GL_UNSIGNED_SHORT, {60000, 0, 0, 32768}, {0, 0, 0, 0}),
            (rgba16{30000, 0, 0, 16384}));
  EXPECT_EQ(write_typed_over<float>(GL_FLOAT, {1.0f, 0.5f, 0.0f, 0.25f}, {0, 0, 0, 1}),
            (rgbaf{0.25f, 0.125f, 0.0f, 0.8125f}));
}

struct alpha_case {
  GLenum func;
  bool pass[3];  // alpha one below, at and one above the reference
};

const alpha_case kAlphaCases[] = {
    {GL_NEVER, {false, false, false}}, {GL_LESS, {true, false, false}},    {GL_EQUAL, {false, true, false}},
    {GL_LEQUAL, {true, true, false}},  {GL_GREATER, {false, false, true}}, {GL_NOTEQUAL, {true, false, true}},
    {GL_GEQUAL, {false, true, true}},  {GL_ALWAYS, {true, true, true}},
};

// Three neighbouring alphas straddle the reference, which is enough to tell all eight functions
// apart. Bytes go through the whole pipeline, first interpolated and then from the array; 16-bit
// and float values are handed to the alpha test directly.
TEST_F(ColorOps, AlphaTestInEveryColourType) {
  ctx()->Color.AlphaEnabled = 1;
  ctx()->Color.AlphaRef = 0.5f;  // 128 in bytes, 32768 in 16 bits
  for (const alpha_case &c : kAlphaCases) {
    ctx()->Color.AlphaFunc = c.func;
    for (bool filled : {false, true}) {
      // Alphas 127, 128, 129: stepped in fixed point, or in the byte array.
      for (GLint x = 0; x < 3; x++)
        set_pixel(x, 1, {0, 0, 0, 0});
      sw_span s = run(0, 1, 3, {90, 0, 0, 127});
      // One whole unit per pixel in fixed point, so alpha runs 127, 128, 129 from the start value
      // given to run().
      s.fx_alpha_step = 1 << SW_FIXED_SHIFT;
      if (filled) {
        // With the flag set the colours come from color8, and the interpolated start and step no
        // longer count.
        s.array_flags = SW_RGBA;
        for (GLubyte i = 0; i < 3; i++) {
          const GLubyte px[4] = {90, 0, 0, GLubyte(127 + i)};
          memcpy(s.arrays->color8[i], px, 4);
        }
      }
      _swrast_run_span_pipeline(ctx(), &s);
      // Row 1 was zeroed beforehand, so a red of 90 means the fragment passed and 0 means it was
      // dropped.
      for (GLint x = 0; x < 3; x++)
        EXPECT_EQ(pixel(x, 1)[0], c.pass[x] ? 90 : 0) << "func 0x" << std::hex << c.func << " x " << x;
    }
    // 16-bit and float alphas straight through the test.
    sw_span s = run(0, 1, 3, {0, 0, 0, 0});
    s.array_flags = SW_RGBA;
    sw_span_arrays *a = s.arrays;
    for (GLenum type : {GL_UNSIGNED_SHORT, GL_FLOAT}) {
      a->color_type = type;
      for (GLuint i = 0; i < 3; i++) {
        // The test clears the flags of fragments that fail, so they are set again for each type.
        a->live[i] = 1;
        // Both arrays are filled each time; color_type alone decides which one is tested. The
        // 16-bit values are 32767, 32768 and 32769, the floats 0.49, 0.5 and 0.51, with the middle
        // one exactly on the reference.
        a->color16[i][3] = GLushort(32767 + i);
        a->attribs[FRAG_ATTRIB_COL0][i][3] = 0.5f + (float(i) - 1.0f) * 0.01f;
      }
      const bool more = _swrast_alpha_test(ctx(), &s);
      // False means that no fragment is left. Among these functions only GL_NEVER rejects all
      // three, and its flags are not examined.
      EXPECT_EQ(more, c.func != GL_NEVER);
      if (c.func == GL_NEVER)
        continue;
      for (GLuint i = 0; i < 3; i++)
        EXPECT_EQ(a->live[i] != 0, c.pass[i]) << "type 0x" << std::hex << type << " " << i;
    }
    reset_color_type();
  }
}

TEST_F(ColorOps, AllSixteenLogicOpsOnWholePixels) {
  struct logic_case {
    GLenum op;
    GLubyte result;  // of source 0xCC over destination 0xAA
  };
  // 0xCC and 0xAA hold all four pairings of a source bit with a destination bit in every nibble,
  // so the result byte spells out the operation's truth table and no two operations share one.
  const logic_case cases[] = {
      {GL_CLEAR, 0x00},         {GL_AND, 0x88},         {GL_AND_REVERSE, 0x44}, {GL_COPY, 0xCC},
      {GL_AND_INVERTED, 0x22},  {GL_NOOP, 0xAA},        {GL_XOR, 0x66},         {GL_OR, 0xEE},
      {GL_NOR, 0x11},           {GL_EQUIV, 0x99},       {GL_INVERT, 0x55},      {GL_OR_REVERSE, 0xDD},
      {GL_COPY_INVERTED, 0x33}, {GL_OR_INVERTED, 0xBB}, {GL_NAND, 0x77},        {GL_SET, 0xFF},
  };
  // Both the enable and the derived in-effect flag are set by hand, because the test writes
  // context fields directly.
  ctx()->Color.ColorLogicOpEnabled = ctx()->Color.LogicOpInEffect = 1;
  ctx()->Color.BlendEnabled = 1;  // the logic op wins over blending
  for (const logic_case &c : cases) {
    ctx()->Color.LogicOp = c.op;
    const GLubyte r = c.result;
    EXPECT_EQ(write_over(0, {0xCC, 0xCC, 0xCC, 0xCC}, {0xAA, 0xAA, 0xAA, 0xAA}), (rgba8{r, r, r, r}))
        << "op 0x" << std::hex << c.op;
  }
  // XOR flips exactly the destination bits set in the source, channel by channel.
  ctx()->Color.LogicOp = GL_XOR;
  EXPECT_EQ(write_over(0, {0x0F, 0xF0, 0x00, 0x81}, {0xFF, 0xFF, 0x12, 0x80}), (rgba8{0xF0, 0x0F, 0x12, 0x01}));
  // Floats combine their bit patterns.
  const float one = 1.0f, two = 2.0f;
  // 1.0f is 0x3F800000 and 2.0f is 0x40000000, so their XOR is 0x7F800000, which is infinity as a
  // float. The memcmp checks that exact bit pattern.
  uint32_t a, b;
  memcpy(&a, &one, 4);
  memcpy(&b, &two, 4);
  const uint32_t x = a ^ b;
  float want;
  memcpy(&want, &x, 4);
  ctx()->Color.ClampFragmentColor = GL_FIXED_ONLY;
  const rgbaf got = write_typed_over<float>(GL_FLOAT, {one, 0, 0, 0}, {two, 0, 0, 0});
  EXPECT_EQ(std::memcmp(&got[0], &want, 4), 0);
  // Channel by channel: 0x00FF ^ 0x0F0F = 0x0FF0, 0xF0F0 ^ 0xFFFF = 0x0F0F, 1 ^ 1 = 0 and 2 ^ 0 =
  // 2.
  EXPECT_EQ(write_typed_over<GLushort>(GL_UNSIGNED_SHORT, {0x00FF, 0xF0F0, 1, 2}, {0x0F0F, 0xFFFF, 1, 0}),
            (rgba16{0x0FF0, 0x0F0F, 0, 2}));
}

TEST_F(ColorOps, ColourMasksKeepTheDestinationOfMaskedChannels) {
  uint8_t *m = ctx()->Color.ColorMask[0];
  // Red and blue are writable, green and alpha are not. The mask stays in force for the rest of
  // the test, including the blended write at the end.
  const uint8_t mask[4] = {0xFF, 0, 0xFF, 0};
  memcpy(m, mask, 4);
  EXPECT_EQ(write_over(0, {1, 2, 3, 4}, {9, 8, 7, 6}), (rgba8{1, 8, 3, 6}));
  EXPECT_EQ(write_typed_over<GLushort>(GL_UNSIGNED_SHORT, {1, 2, 3, 4}, {9, 8, 7, 6}), (rgba16{1, 8, 3, 6}));
  EXPECT_EQ(write_typed_over<float>(GL_FLOAT, {0.1f, 0.2f, 0.3f, 0.4f}, {0.9f, 0.8f, 0.7f, 0.6f}),
            (rgbaf{0.1f, 0.8f, 0.3f, 0.6f}));
  // Blending happens first, then the mask.
  set_blend(GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
  // Red is 1 + 9 and blue 3 + 7, while green and alpha keep 8 and 6. Masking before blending would
  // add the old values to themselves and give 16 and 12 there.
  EXPECT_EQ(write_over(0, {1, 2, 3, 4}, {9, 8, 7, 6}), (rgba8{10, 8, 10, 6}));
}

// Two buffers receive the same span. Blending for the first must work on a copy or be undone,
// because the second has to get the original source colours.
TEST_F(ColorOps, SecondBufferGetsTheUnblendedColours) {
  gl_framebuffer_record *fb = ctx()->DrawBuffer;
  gl_renderbuffer_record *front = fb->Attachment[BUFFER_FRONT_LEFT].Renderbuffer;
  ASSERT_NE(front, rb_);
  fb->DrawRenderbuffers[1] = front;
  fb->DrawBufferCount = 2;
  const rgba8 dst{100, 100, 100, 100};
  // write_over() sets the destination only in the first buffer, so the front buffer gets the same
  // pixel here. Blended output would then be 110, 120, 130, 140 in both.
  front->WriteRow(ctx(), front, 1, 0, 0, dst.data(), nullptr);
  set_blend(GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_ONE, GL_ONE);  // buffer 0 only
  EXPECT_EQ(write_over(0, {10, 20, 30, 40}, dst), (rgba8{110, 120, 130, 140}));
  rgba8 p{};
  front->ReadRow(ctx(), front, 1, 0, 0, p.data());
  EXPECT_EQ(p, (rgba8{10, 20, 30, 40}));
  // Returns the framebuffer to a single draw buffer, with no leftover pointer in slot 1.
  fb->DrawBufferCount = 1;
  fb->DrawRenderbuffers[1] = nullptr;
}

}  // namespace

namespace {

// State values that name no function, operation or mode: the problem is
// reported with its place, and the span ends as the step leaves it.
TEST_F(ColorOps, UnknownStateValuesAreReportedByName) {
  // Each setter puts exactly one bad value among valid ones, so the reported message can be tied
  // to it. `drawn` tells whether the fragment still reaches the buffer.
  struct bad_case {
    const char *message;
    void (*set)(gl_context *);
    bool drawn;
  };
  const bad_case cases[] = {
      {"Invalid alpha test in _swrast_alpha_test",
       [](gl_context *c) {
         c->Color.AlphaEnabled = 1;
         // GL_ZERO names no comparison. The span is dropped here, unlike in the blend and logic op
         // cases, where it is written without the operation.
         c->Color.AlphaFunc = GL_ZERO;
       },
       false},
      {"Bad blend source RGB factor in blend_general_float",
       [](gl_context *c) {
         c->Color.BlendEnabled = 1;
         c->Color.BlendEquationRGB = c->Color.BlendEquationA = GL_FUNC_ADD;
         c->Color.BlendSrcRGB = GL_NEVER;
         c->Color.BlendDstRGB = c->Color.BlendSrcA = c->Color.BlendDstA = GL_ONE;
       },
       true},
      {"Bad blend dest RGB factor in blend_general_float",
       [](gl_context *c) {
         c->Color.BlendEnabled = 1;
         c->Color.BlendEquationRGB = c->Color.BlendEquationA = GL_FUNC_ADD;
         c->Color.BlendDstRGB = GL_SRC_ALPHA_SATURATE;  // a source factor only
         c->Color.BlendSrcRGB = c->Color.BlendSrcA = c->Color.BlendDstA = GL_ONE;
       },
       true},
      {"unexpected BlendEquation in blend_general()",
       [](gl_context *c) {
         c->Color.BlendEnabled = 1;
         c->Color.BlendEquationRGB = GL_FUNC_ADD;
         c->Color.BlendEquationA = GL_NEVER;
         c->Color.BlendSrcRGB = c->Color.BlendDstRGB = c->Color.BlendSrcA = c->Color.BlendDstA = GL_ONE;
       },
       true},
      {"bad logicop mode",
       [](gl_context *c) {
         c->Color.LogicOpInEffect = 1;
         c->Color.LogicOp = GL_NEVER;
       },
       true},
  };
  for (const bad_case &c : cases) {
    // Rebuilding clears the bad value of the previous case, which would otherwise add its own
    // message or change the pixel.
    build();
    c.set(ctx());
    // The setters bypass the normal state calls, so everything derived is marked stale and
    // recomputed. This is done before the capture starts, so the captured text comes from the
    // write itself.
    _swrast_invalidate(ctx(), ~0u);
    _swrast_refresh_derived_state(ctx());
    testing::internal::CaptureStderr();
    // The source is left as it was: the destination 50 stays under it.
    const rgba8 got = write_over(0, {200, 0, 0, 255}, {50, 0, 0, 0});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << c.message << ": " << err;
    // Red tells the outcomes apart: 50 means the fragment was dropped, 200 that the source was
    // written as it was. A blend of ONE and ONE that had gone ahead would give 250.
    EXPECT_EQ(got[0], c.drawn ? 200 : 50) << c.message;
  }
}

}  // namespace

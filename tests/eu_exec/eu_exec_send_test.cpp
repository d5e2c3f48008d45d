// Messages: math (the generation-6 instruction and the generation 4/5
// message) against libm, sampling a bound texture image, URB and
// render-target writes, constant reads and scratch.
#include <cmath>
#include <cstring>
#include <string>

#include "eu_exec/eu_exec_fixture.h"
#include "main/texfetch.h"

namespace eu_exec_test {
namespace {

using eu_test::D;
using eu_test::F;
using eu_test::UD;

using SendTest = ExecTest;

brw_reg mrf(unsigned nr, unsigned type = F) { return brw_retype(brw_message_reg(nr), type); }

// Full-precision results within a few units in the last place of libm's.
testing::AssertionResult near_libm(float got, double want) {
  // Exact equality comes first, after rounding libm's double to float: it settles infinities of
  // either sign, and a NaN answer is accepted just where libm gives NaN.
  if (std::isnan(want) ? std::isnan(got) : got == float(want))
    return testing::AssertionSuccess();
  if (std::isinf(want) || !std::isfinite(got))
    return testing::AssertionFailure() << got << " against " << want;
  // One unit in the last place of want: 3 has exponent 1, so the unit is 2^-22. The absolute 1e-7
  // is for results close to zero: sin(3.14159) is about 2.5e-6, where two units are under 5e-13.
  const double ulp = std::ldexp(1.0, std::ilogb(float(want)) - 23);
  if (std::fabs(got - want) <= 2 * ulp || std::fabs(got - want) < 1e-7)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << got << " against " << want;
}

struct math_case {
  const char *name;
  unsigned function;
  double (*ref)(double x, double y);
  float x[8];
  float y[8];
};
// Besides ordinary values the rows hold special cases: 1/0 and 1/-0 give infinities of opposite
// sign, log2(0) is minus infinity, log2(-1) and sqrt(-1) are NaN. Functions of x alone leave y
// zero.
const math_case kMath[] = {
    {"inv", BRW_MATH_FUNCTION_INV, [](double x, double) { return 1 / x; }, {1, 2, -4, 3, 0.1f, 1e-3f, 0, -0.0f}, {}},
    {"log",
     BRW_MATH_FUNCTION_LOG,
     [](double x, double) { return std::log2(x); },
     {1, 2, 8, 0.5f, 10, 1e-5f, 0, -1},
     {}},
    {"exp",
     BRW_MATH_FUNCTION_EXP,
     [](double x, double) { return std::exp2(x); },
     {0, 1, -1, 10, 0.5f, -20, 3.3f, 100},
     {}},
    {"sqrt",
     BRW_MATH_FUNCTION_SQRT,
     [](double x, double) { return std::sqrt(x); },
     {0, 1, 2, 9, 0.25f, 1e10f, 3, -1},
     {}},
    {"rsq",
     BRW_MATH_FUNCTION_RSQ,
     [](double x, double) { return 1 / std::sqrt(x); },
     {1, 4, 2, 0.25f, 100, 3, 1e-6f, 0},
     {}},
    {"sin",
     BRW_MATH_FUNCTION_SIN,
     [](double x, double) { return std::sin(x); },
     {0, 0.5f, 1, -1, 3.14159f, 10, -100, 1.57f},
     {}},
    {"cos",
     BRW_MATH_FUNCTION_COS,
     [](double x, double) { return std::cos(x); },
     {0, 0.5f, 1, -1, 3.14159f, 10, -100, 1.57f},
     {}},
    {"pow",
     BRW_MATH_FUNCTION_POW,
     [](double x, double y) { return std::pow(x, y); },
     {2, 2, 9, 0.5f, 10, 1, 3, 0},
     {3, -1, 0.5f, 2, 0, 100, 2.5f, 2}},
};

TEST_P(SendTest, MathFunctionsAgainstLibm) {
  for (const math_case &c : kMath) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Each function runs on a new machine, so a result left in g4 by the previous one cannot pass
    // for this one's.
    m = eu_exec::eu_machine(gen(), GetParam().g4x);
    for (unsigned i = 0; i < 8; i++) {
      m.set_grf<float>(2, i, c.x[i]);
      m.set_grf<float>(3, i, c.y[i]);
    }
    brw_eu_program *q = p.get();
    if (gen() == 6) {
      brw_eu_emit_math_gen6(q, brw_vec8_grf(4, 0), c.function, brw_vec8_grf(2, 0),
                            c.function == BRW_MATH_FUNCTION_POW ? brw_vec8_grf(3, 0) : brw_null_reg());
    } else {
      // The message: x moved into m2 on the way, y (pow) in m3.
      brw_eu_emit_mov(q, mrf(3), brw_vec8_grf(3, 0));
      brw_eu_emit_math(q, brw_vec8_grf(4, 0), c.function, BRW_MATH_SATURATE_NONE, 2, brw_vec8_grf(2, 0),
                       BRW_MATH_DATA_VECTOR, BRW_MATH_PRECISION_FULL);
    }
    run();
    for (unsigned i = 0; i < 8; i++)
      EXPECT_TRUE(near_libm(m.grf<float>(4, i), c.ref(c.x[i], c.y[i]))) << "x " << c.x[i];
  }
}

// sincos answers in two registers; saturation clamps the results; the
// 16-wide form sends two messages below generation 6.
TEST_P(SendTest, MathSincosSaturateAndSimd16) {
  for (unsigned i = 0; i < 16; i++)
    m.set_grf<float>(2 + i / 8, i % 8, float(i) * 0.5f - 2.0f);
  brw_eu_program *q = p.get();
  brw_eu_set_compression(q, BRW_COMPRESSION_COMPRESSED);
  brw_eu_emit_mov(q, mrf(4), brw_vec8_grf(2, 0));  // m4 and m5
  brw_eu_set_compression(q, BRW_COMPRESSION_NONE);
  // Below generation 6 one SINCOS message fills g6 and g7, and EXP takes its operand from m4 and
  // m5, which is why its source is null. Generation 6 runs SIN and COS separately into the same
  // two registers and reads g2 directly, so one set of checks serves both.
  if (gen() < 6) {
    brw_eu_emit_math(q, brw_vec8_grf(6, 0), BRW_MATH_FUNCTION_SINCOS, BRW_MATH_SATURATE_NONE, 2, brw_vec8_grf(2, 0),
                     BRW_MATH_DATA_VECTOR, BRW_MATH_PRECISION_FULL);
    brw_eu_set_compression(q, BRW_COMPRESSION_COMPRESSED);
    brw_eu_emit_math16(q, brw_vec8_grf(10, 0), BRW_MATH_FUNCTION_EXP, BRW_MATH_SATURATE_SATURATE, 4, brw_null_reg(),
                       BRW_MATH_PRECISION_FULL);
  } else {
    brw_eu_emit_math(q, brw_vec8_grf(6, 0), BRW_MATH_FUNCTION_SIN, BRW_MATH_SATURATE_NONE, 0, brw_vec8_grf(2, 0),
                     BRW_MATH_DATA_VECTOR, BRW_MATH_PRECISION_FULL);
    brw_eu_emit_math(q, brw_vec8_grf(7, 0), BRW_MATH_FUNCTION_COS, BRW_MATH_SATURATE_NONE, 0, brw_vec8_grf(2, 0),
                     BRW_MATH_DATA_VECTOR, BRW_MATH_PRECISION_FULL);
    brw_eu_set_compression(q, BRW_COMPRESSION_COMPRESSED);
    brw_eu_emit_math16(q, brw_vec8_grf(10, 0), BRW_MATH_FUNCTION_EXP, BRW_MATH_SATURATE_SATURATE, 4, brw_vec8_grf(2, 0),
                       BRW_MATH_PRECISION_FULL);
  }
  run(16);
  for (unsigned i = 0; i < 16; i++) {
    SCOPED_TRACE(i);
    const float x = float(i) * 0.5f - 2.0f;
    if (i < 8) {
      EXPECT_TRUE(near_libm(m.grf<float>(6, i), std::sin(double(x))));
      EXPECT_TRUE(near_libm(m.grf<float>(7, i), std::cos(double(x))));
    }
    // exp2 exceeds 1 from x = 0.5 up, so channels 5 to 15 must come back clamped to 1; channel 0,
    // with x = -2, gives 0.25.
    EXPECT_TRUE(near_libm(m.grf<float>(10 + i / 8, i % 8), std::min(1.0, std::exp2(double(x)))));
  }
}

TEST_P(SendTest, IntegerDivisionOnGeneration6) {
  if (gen() != 6)
    GTEST_SKIP() << "integer division is a generation-6 MATH function";
  // The quotient truncates toward zero, as in C++: -7 / 2 leaves -3 in g4 and -1 in g5, the
  // register after the destination. 100 / -7 gives -14 and 2.
  fill<int32_t>(2, {7, -7, 100, 0, 5, INT32_MIN, 9, 1});
  fill<int32_t>(3, {2, 2, -7, 3, 0, -1, 9, 10});
  brw_eu_emit_math_gen6(p.get(), grf8(4, D), BRW_MATH_FUNCTION_INT_DIV_QUOTIENT_AND_REMAINDER, grf8(2, D), grf8(3, D));
  run();
  const int32_t a[8] = {7, -7, 100, 0, 5, INT32_MIN, 9, 1}, b[8] = {2, 2, -7, 3, 0, -1, 9, 10};
  for (unsigned i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    // C++ leaves both divisions undefined, so there is no reference value. The program still
    // performs them, and run() requires that they raise no fault.
    if (b[i] == 0 || (a[i] == INT32_MIN && b[i] == -1))
      continue;
    EXPECT_EQ(m.grf<int32_t>(4, i), a[i] / b[i]);
    EXPECT_EQ(m.grf<int32_t>(5, i), a[i] % b[i]);
  }
}

// What generation-6 MATH cannot do stops the run instead of computing
// something the hardware would not.
TEST_P(SendTest, Generation6MathRestrictions) {
  if (gen() != 6)
    GTEST_SKIP() << "generation-6 MATH";
  // Each source is paired by index with the message it must cause: the first carries a negation,
  // the second is a one-element region.
  const brw_reg sources[] = {brw_negate(brw_vec8_grf(2, 0)), brw_vec1(brw_vec8_grf(2, 0))};
  const char *faults[] = {"source modifier on MATH", "without horizontal stride 1"};
  for (unsigned k = 0; k < 2; k++) {
    SetUp();
    brw_eu_emit_math(p.get(), brw_vec8_grf(4, 0), BRW_MATH_FUNCTION_SQRT, 0, 0, sources[k], 0, 0);
    const std::string error = run_fault();
    EXPECT_NE(error.find(faults[k]), std::string::npos) << error;
  }
}

// A 4 x 2 float image sampled at each texel's centre and past its edges.
class SampleTest : public SendTest {
 protected:
  void SetUp() override {
    SendTest::SetUp();
    // Each component encodes its place: t is y * 4 + x, so blue of the texel at x = 1, y = 1 is
    // 5.2, and a wrong row, column or component shows in the value.
    for (unsigned t = 0; t < 8; t++)
      for (unsigned c = 0; c < 4; c++)
        texels_[t * 4 + c] = float(t) + 0.1f * float(c);
    image_.TexelFormat = VORN_FORMAT_RGBA_FLOAT32;
    image_.Width = image_.InnerWidth = 4;
    image_.Height = image_.InnerHeight = 2;
    image_.Depth = image_.InnerDepth = 1;
    image_.RowStride = 4;
    image_.SliceOffsets = &slice_;
    image_.Data = texels_;
    // Comes after the format is set and provides the TexelFetchFloat that bind_texture's hook
    // calls.
    _vorn_install_texel_fetchers(&image_, 2);
  }
  // Answers the sampler messages to `surface` from the image with nearest
  // filtering and clamp to edge.
  void bind_texture(unsigned surface) {
    // The hook belongs to the machine, so it must be installed again if m is replaced. It returns
    // false for another surface or message type, and the executor turns that into the fault
    // SamplerWithoutATextureStops expects.
    m.hooks.sample = [this, surface](const eu_exec::sample_request &req, eu_exec::texel_result &out) {
      if (req.surface != surface || req.message_type != 0)
        return false;
      auto texel = [](float coord, int32_t size) {
        const float scaled = std::floor(coord * float(size));
        // Tested before the conversion to integer, since converting a NaN or an out-of-range float
        // is undefined. With size 4, 0.875 scales to 3.5 and gives 3, 2.0 scales to 8 and clamps
        // to 3, and -1 clamps to 0.
        if (!(scaled >= 0))  // also NaN
          return 0;
        return scaled >= float(size) ? size - 1 : int32_t(scaled);
      };
      for (unsigned p = 0; p < req.width; p++) {
        float rgba[4];
        image_.TexelFetchFloat(&image_, texel(req.coords[0][p], image_.Width), texel(req.coords[1][p], image_.Height),
                               0, rgba);
        for (unsigned k = 0; k < 4; k++)
          out[k][p] = rgba[k];
      }
      return true;
    };
  }
  float texels_[32];
  uint32_t slice_ = 0;
  gl_tex_image_record image_{};
};

TEST_P(SampleTest, SamplerMessageFetchesTheBoundImage) {
  // Pixels 4 and 5 lie outside the image: s = -1 clamps to column 0 and t = 0.5 starts row 1, so
  // pixel 4 reads texel 4; s = 2 and t = -3 give texel 3. Pixel 6 is inside and reads texel 5.
  const float s[8] = {0.125f, 0.375f, 0.625f, 0.875f, -1.0f, 2.0f, 0.3f, 0.9f};
  const float t[8] = {0.25f, 0.25f, 0.75f, 0.75f, 0.5f, -3.0f, 0.8f, 0.1f};
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<float>(2, i, s[i]);
    m.set_grf<float>(3, i, t[i]);
    m.set_grf<uint32_t>(0, i, 0);
  }
  bind_texture(5);
  brw_eu_program *q = p.get();
  // The message starts at m1 with the header taken from g0, so the coordinates go to m2 and m3:
  // three registers sent, four returned, one for each component.
  brw_eu_emit_mov(q, mrf(2), brw_vec8_grf(2, 0));
  brw_eu_emit_mov(q, mrf(3), brw_vec8_grf(3, 0));
  brw_eu_emit_sample(q, brw_vec8_grf(10, 0), 1, brw_retype(brw_vec8_grf(0, 0), UD), 5, 0, BRW_WRITEMASK_XYZW, 0, 4, 3,
                     false, true, 1);
  run();
  for (unsigned i = 0; i < 8; i++) {
    const int x = std::clamp(int(std::floor(s[i] * 4)), 0, 3);
    const int y = std::clamp(int(std::floor(t[i] * 2)), 0, 1);
    for (unsigned c = 0; c < 4; c++)
      EXPECT_FLOAT_EQ(m.grf<float>(10 + c, i), float(y * 4 + x) + 0.1f * float(c)) << "pixel " << i << " channel " << c;
  }
}

// SIMD16 with a partial write mask: the header disables red and alpha, and
// green and blue come back in two registers each.
TEST_P(SampleTest, Simd16SampleOfSomeChannels) {
  for (unsigned i = 0; i < 16; i++) {
    // Columns run 0 to 3 twice per register, and the two halves sit in rows 0 and 1: 0.35 * 4 =
    // 1.4 is column 1, and 0.7 * 2 = 1.4 is row 1.
    m.set_grf<float>(2 + i / 8, i % 8, float(i % 4) * 0.25f + 0.1f);
    m.set_grf<float>(4 + i / 8, i % 8, i < 8 ? 0.2f : 0.7f);
    // A marker in red's place, which must survive because the mask leaves red out.
    m.set_grf<float>(10 + i / 8, i % 8, -5.0f);
  }
  bind_texture(5);
  brw_eu_program *q = p.get();
  brw_eu_set_compression(q, BRW_COMPRESSION_COMPRESSED);
  brw_eu_emit_mov(q, mrf(2), brw_vec8_grf(2, 0));
  brw_eu_emit_mov(q, mrf(4), brw_vec8_grf(4, 0));
  // The length is five, the header and two registers for each coordinate. Green and blue land in
  // g12 and g14, the places they would have in a reply of all four components, so g10 and g11 are
  // not touched.
  brw_eu_emit_sample(q, brw_vec8_grf(10, 0), 1, brw_retype(brw_vec8_grf(0, 0), UD), 5, 0,
                     BRW_WRITEMASK_Y | BRW_WRITEMASK_Z, 0, 8, 5, false, true, 2);
  run(16);
  for (unsigned i = 0; i < 16; i++) {
    SCOPED_TRACE(i);
    const float texel = float((i < 8 ? 0 : 4) + i % 4);
    EXPECT_EQ(m.grf<float>(10 + i / 8, i % 8), -5.0f);
    EXPECT_FLOAT_EQ(m.grf<float>(12 + i / 8, i % 8), texel + 0.1f);
    EXPECT_FLOAT_EQ(m.grf<float>(14 + i / 8, i % 8), texel + 0.2f);
  }
}

TEST_P(SampleTest, SamplerWithoutATextureStops) {
  bind_texture(5);
  // Surface 3 is asked for while the hook answers for surface 5. The second check looks for the
  // instruction's own disassembly in the message.
  brw_eu_emit_sample(p.get(), brw_vec8_grf(10, 0), 1, brw_retype(brw_vec8_grf(0, 0), UD), 3, 0, BRW_WRITEMASK_XYZW, 0,
                     4, 3, false, true, 1);
  const std::string error = run_fault();
  EXPECT_NE(error.find("sampler request to surface 3 not answered"), std::string::npos) << error;
  EXPECT_NE(error.find("send"), std::string::npos) << error;
}

// A vertex shader's interleaved URB write of two vertices, ending the thread.
TEST_P(SendTest, UrbWriteCapturesTheVue) {
  // Interleaving gives the low four floats of a register to the first vertex and the high four to
  // the second, so element 6 of g5, which is 16, becomes component 2 of the second vertex's second
  // slot.
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<uint32_t>(0, i, 0x100 + i);
    m.set_grf<float>(4, i, float(i));
    m.set_grf<float>(5, i, float(i) + 10);
  }
  brw_eu_program *q = p.get();
  brw_eu_emit_mov(q, mrf(2), brw_vec8_grf(4, 0));
  brw_eu_emit_mov(q, mrf(3), brw_vec8_grf(5, 0));
  brw_eu_emit_urb_write(q, brw_null_reg(), 1, brw_retype(brw_vec8_grf(0, 0), UD), false, true, 3, 0, true, true, 2,
                        BRW_URB_SWIZZLE_INTERLEAVE);
  brw_eu_emit_mov(q, brw_vec8_grf(6, 0), brw_eu_imm_f(1.0f));  // after the end: never runs
  const eu_exec::eu_run_result r = run();
  EXPECT_TRUE(r.end_of_thread);
  EXPECT_EQ(m.grf<float>(6, 0), 0.0f);
  ASSERT_EQ(m.urb_messages.size(), 1u);
  const eu_exec::urb_message &u = m.urb_messages[0];
  EXPECT_EQ(u.offset, 2u);
  EXPECT_TRUE(u.complete && u.used && u.eot && !u.allocate);
  EXPECT_EQ(u.header[3], 0x103u);
  ASSERT_EQ(u.vertices.size(), 2u);
  for (unsigned v = 0; v < 2; v++) {
    ASSERT_EQ(u.vertices[v].size(), 2u);
    for (unsigned c = 0; c < 4; c++) {
      EXPECT_EQ(u.vertices[v][0][c], float(v * 4 + c));
      EXPECT_EQ(u.vertices[v][1][c], float(v * 4 + c) + 10);
    }
  }
}

// A fragment program's colour write: the header, then R, G, B and A in
// one register per 8 pixels (below generation 6 at 16 pixels, the four
// channels of pixels 0-7, then those of pixels 8-15). When the dispatch
// carries antialiasing data, a register of coverage bytes, one a pixel,
// comes between the header and the colours.
TEST_P(SendTest, RenderTargetWriteGivesColoursPerPixel) {
  for (unsigned width : {8u, 16u})
    for (bool aa : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + (aa ? " with antialiasing data" : ""));
      SetUp();
      m = eu_exec::eu_machine(gen(), GetParam().g4x);
      m.rt_write_aa_data = aa;
      // per is the number of registers a component needs. Colours begin at m2, after the two
      // header registers m0 and m1, or at m3 when m2 holds the coverage bytes.
      const unsigned per = width / 8, first = aa ? 3 : 2;
      for (unsigned px = 0; px < width; px++) {
        for (unsigned c = 0; c < 4; c++)
          m.set_grf<float>(4 + c * per + px / 8, px % 8, float(px) + 0.25f * float(c));
        m.set_grf<uint8_t>(3, px, uint8_t(16 * px + 5));
      }
      brw_eu_program *q = p.get();
      brw_eu_emit_mov(q, mrf(1, UD), brw_retype(brw_vec8_grf(1, 0), UD));
      // From here the copies ignore the dispatch mask, so the payload is whole even for the pixel
      // that is switched off.
      brw_eu_set_mask_control(q, BRW_MASK_DISABLE);
      if (aa)
        brw_eu_emit_mov(q, mrf(2), brw_vec8_grf(3, 0));
      for (unsigned c = 0; c < 4; c++)
        for (unsigned half = 0; half < per; half++) {
          // At 16 pixels the second half of green is register 1 * 2 + 1 = 3 on generation 6 and 1
          // * 4 + 1 = 5 below it; at 8 pixels both forms give c.
          const unsigned reg = gen() == 6 ? c * per + half : half * 4 + c;
          brw_eu_emit_mov(q, mrf(first + reg), brw_vec8_grf(4 + c * per + half, 0));
        }
      brw_eu_set_mask_control(q, BRW_MASK_ENABLE);
      brw_eu_emit_send(q, width, brw_retype(brw_null_reg(), eu_test::UW), 0, brw_retype(brw_vec8_grf(0, 0), UD), 0,
                       first + 4 * per, 0, true, true);
      // Pixel 6 or pixel 11 is off. Its colours are not compared, but its coverage byte is, as
      // that is checked before the skip.
      const uint32_t pixels = width == 8 ? 0xBF : 0xF7FF;
      const eu_exec::eu_run_result r = run(width, pixels);
      EXPECT_TRUE(r.end_of_thread);
      ASSERT_EQ(m.rt_writes.size(), 1u);
      const eu_exec::rt_write &w = m.rt_writes[0];
      EXPECT_EQ(w.width, width);
      EXPECT_TRUE(w.eot && w.last_render_target);
      EXPECT_EQ(w.pixel_mask, pixels);
      ASSERT_EQ(w.aa_alpha.size(), aa ? width : 0u);
      for (unsigned px = 0; px < width; px++) {
        if (aa) {
          EXPECT_EQ(w.aa_alpha[px], 16 * px + 5) << "pixel " << px;
        }
        if (!(pixels >> px & 1))
          continue;
        for (unsigned c = 0; c < 4; c++)
          EXPECT_EQ(w.colours[px][c], float(px) + 0.25f * float(c)) << "pixel " << px;
      }
    }
}

// Two writes of one vertex at different offsets make up its VUE; the
// offset counts rows of two slots.
TEST_P(SendTest, UrbWritesMergeIntoTheVue) {
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<float>(4, i, float(i));
    m.set_grf<float>(5, i, float(i) + 10);
  }
  brw_eu_program *q = p.get();
  const brw_reg g0 = brw_retype(brw_vec8_grf(0, 0), UD);
  brw_eu_emit_mov(q, mrf(2), brw_vec8_grf(4, 0));
  // Without interleaving one data register is two slots of a single vertex. This write fills slots
  // 0 and 1 and is marked neither complete nor end of thread, so the program goes on.
  brw_eu_emit_urb_write(q, brw_null_reg(), 1, g0, false, true, 2, 0, false, false, 0, BRW_URB_SWIZZLE_NONE);
  brw_eu_emit_mov(q, mrf(2), brw_vec8_grf(5, 0));
  // Offset 2 is slot 4, so slots 2 and 3 are a gap that vue() returns as zeros, and the size is 6.
  brw_eu_emit_urb_write(q, brw_null_reg(), 1, g0, false, true, 2, 0, true, true, 2, BRW_URB_SWIZZLE_NONE);
  run();
  const std::vector<std::array<float, 4>> vue = m.vue(0);
  ASSERT_EQ(vue.size(), 6u);
  for (unsigned c = 0; c < 4; c++) {
    EXPECT_EQ(vue[0][c], float(c));
    EXPECT_EQ(vue[1][c], float(4 + c));
    EXPECT_EQ(vue[2][c], 0.0f);
    EXPECT_EQ(vue[3][c], 0.0f);
    EXPECT_EQ(vue[4][c], float(c) + 10);
    EXPECT_EQ(vue[5][c], float(4 + c) + 10);
  }
  EXPECT_TRUE(m.vue(1).empty());
}

// The relative constant read: one oword for each of the two vertices at
// the addresses in dwords 0 and 4.
TEST_P(SendTest, RelativeAddressedConstantRead) {
  std::vector<uint8_t> constants(256);
  for (unsigned i = 0; i < 64; i++) {
    const float v = float(i);
    std::memcpy(&constants[i * 4], &v, 4);
  }
  m.bind_constants(2, constants);
  // Bytes below generation 6, owords on it; plus the offset 1 oword.
  const int unit = gen() == 6 ? 1 : 16;
  // With the one oword of offset added, the addresses come to owords 2 and 4, that is floats 8 and
  // 16; in bytes the first is 16 + 16 = 32.
  fill<int32_t>(2, {1 * unit, 0, 0, 0, 3 * unit, 0, 0, 0});
  brw_eu_emit_reladdr_const_read(p.get(), brw_vec8_grf(10, 0), grf8(2, D), unit, 2);
  run();
  for (unsigned i = 0; i < 4; i++) {
    EXPECT_EQ(m.grf<float>(10, i), float(8 + i));
    EXPECT_EQ(m.grf<float>(10, 4 + i), float(16 + i));
  }
}

// A constant read by offset and a scratch write read back.
TEST_P(SendTest, ConstantReadAndScratchRoundTrip) {
  std::vector<uint8_t> constants(256);
  for (unsigned i = 0; i < 64; i++) {
    const float v = float(i) * 1.5f;
    std::memcpy(&constants[i * 4], &v, 4);
  }
  m.bind_constants(3, constants);
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<uint32_t>(0, i, 0);
    m.set_grf<float>(4, i, 100.0f + float(i));
  }
  // Offsets in bytes below generation 6, in owords on it.
  const uint32_t scratch_offset = gen() == 6 ? 4 : 64;
  brw_eu_program *q = p.get();
  // Byte 32 is float 8, so the first value is 8 * 1.5 = 12; unlike the scratch offset, this one is
  // the same on each generation.
  brw_eu_emit_const_read(q, brw_vec8_grf(10, 0), 32, 3);
  brw_eu_emit_mov(q, mrf(2), brw_vec8_grf(4, 0));
  brw_eu_emit_scratch_write(q, brw_message_reg(1), 1, scratch_offset);
  brw_eu_emit_scratch_read(q, brw_vec8_grf(12, 0), brw_message_reg(1), 1, scratch_offset);
  run();
  for (unsigned i = 0; i < 4; i++)
    EXPECT_EQ(m.grf<float>(10, i), float(8 + i) * 1.5f) << i;
  for (unsigned i = 0; i < 8; i++) {
    EXPECT_EQ(m.grf<float>(12, i), 100.0f + float(i)) << i;
    // Looking into the scratch memory as well catches a write and a read that agree on a wrong
    // offset: 4 owords and 64 bytes must both land at byte 64.
    float stored;
    std::memcpy(&stored, &m.scratch[64 + i * 4], 4);
    EXPECT_EQ(stored, 100.0f + float(i));
  }
}

TEST_P(SendTest, ConstantReadPastTheBufferStops) {
  // The buffer holds bytes 0 to 31, so a read at 32 starts just past its end.
  m.bind_constants(3, std::vector<uint8_t>(32));
  brw_eu_emit_const_read(p.get(), brw_vec8_grf(10, 0), 32, 3);
  const std::string error = run_fault();
  EXPECT_NE(error.find("past the 32 of surface 3"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Chips, SendTest, testing::ValuesIn(eu_test::kChips), eu_test::chip_name);
INSTANTIATE_TEST_SUITE_P(Chips, SampleTest, testing::ValuesIn(eu_test::kChips), eu_test::chip_name);

}  // namespace
}  // namespace eu_exec_test

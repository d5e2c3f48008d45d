// ATI fragment shaders over spans: shaders recorded through the entry
// points, run over a span, and the pixels compared with the shader's
// arithmetic done by hand.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "main/state_modules.h"
#include "program/atifragshader.h"
#include "swrast/swrast.h"
#include "swrast_fixture.h"

namespace {

using swrast_test::rgba8;

// Register 0 holds the shader's result, so each shader recorded here leaves its final colour
// there; R1 serves for values in between.
constexpr GLuint R0 = GL_REG_0_ATI, R1 = GL_REG_1_ATI, C0 = GL_CON_0_ATI, C1 = GL_CON_1_ATI, C2 = GL_CON_2_ATI;

class AtiShaderSpans : public swrast_test::SpanFixture {
 protected:
  void SetUp() override { build(); }

  // Records a shader with the given calls, makes it current and enabled.
  void use_shader(const std::function<void()> &record) {
    // Recording goes into the bound shader, so the bind comes before Begin and the instructions
    // between Begin and End.
    _vorn_BindFragmentShaderATI(_vorn_GenFragmentShadersATI(1));
    _vorn_BeginFragmentShaderATI();
    record();
    _vorn_EndFragmentShaderATI();
    ctx()->ATIFragmentShader.Enabled = 1;
    // The derived flag is set by hand, and only after End, when the current shader has its
    // instructions. Invalidating all state and refreshing it then lets the rasterizer pick up the
    // new shader.
    ctx()->ATIFragmentShader._Enabled = _vorn_ati_fragment_shader_has_instructions(ctx()->ATIFragmentShader.Current);
    _swrast_invalidate(ctx(), ~0u);
    _swrast_refresh_derived_state(ctx());
  }

  // One fragment at (x, 0) with the given primary colour and texture
  // coordinate set 0; returns its pixel.
  rgba8 shade(GLint x, const std::array<float, 4> &primary, const std::array<float, 4> &coord = {}) {
    // The span is one fragment long, so the start values alone fix its attributes and no steps are
    // set. The black passed to run() is replaced by the primary colour.
    sw_span s = run(x, 0, 1, {0, 0, 0, 0});
    for (int i = 0; i < 4; i++) {
      s.attr_start[FRAG_ATTRIB_COL0][i] = primary[i];
      s.attr_start[FRAG_ATTRIB_TEX0][i] = coord[i];
    }
    _swrast_run_span_pipeline(ctx(), &s);
    return pixel(x, 0);
  }
};

// Called outside Begin and End, this sets the constant for the context; the same call while
// recording sets a constant that belongs to that shader.
void set_global(GLuint con, std::array<float, 4> v) { _vorn_SetFragmentShaderConstantATI(con, v.data()); }

// Colour and alpha are separate operations in these shaders, so rows that test only the colour use
// this to get an alpha of 255.
void alpha_one() { _vorn_AlphaFragmentOp1ATI(GL_MOV_ATI, R0, 0, GL_ONE, GL_NONE, GL_NONE); }

TEST_F(AtiShaderSpans, ArithmeticOverOneFragment) {
  // In bytes these are 102, 204, 51 and 153, the numbers to start from when reading the expected
  // pixels.
  const std::array<float, 4> primary = {0.4f, 0.8f, 0.2f, 0.6f};
  struct row {
    const char *name;
    std::function<void()> record;
    std::array<float, 4> coord;
    rgba8 expected;
  } const rows[] = {
      {"pass through",
       [] {
         _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, R0, 0, 0, GL_PRIMARY_COLOR_ARB, GL_NONE, 0);
         _vorn_AlphaFragmentOp1ATI(GL_MOV_ATI, R0, 0, GL_PRIMARY_COLOR_ARB, GL_NONE, 0);
       },
       {},
       {102, 204, 51, 153}},
      // (0.4, 0.8, 0.2) * (1, 0.5, 0) with the shader's own constant.
      {"mul by constant",
       [] {
         // Recorded between Begin and End, so the constant is the shader's own. Its fourth part is
         // 0, yet the expected alpha is 255, because alpha_one writes alpha separately.
         _vorn_SetFragmentShaderConstantATI(C0, std::array<float, 4>{1.0f, 0.5f, 0.0f, 0.0f}.data());
         _vorn_ColorFragmentOp2ATI(GL_MUL_ATI, R0, 0, 0, GL_PRIMARY_COLOR_ARB, GL_NONE, 0, C0, GL_NONE, 0);
         alpha_one();
       },
       {},
       {102, 102, 0, 255}},
      // (1 - c) * 2 * g-replicated c + ..., per component: comp(0.4)=0.6,
      // times green 0.8 -> 0.48; plus (0.4-0.5)*2 = -0.2 -> 0.28.
      {"mad with modifiers",
       [] {
         // Scaled to bytes, 0.28 is 71.4, 0.76 is 193.8 and 0.04 is 10.2, which round to 71, 194
         // and 10.
         _vorn_ColorFragmentOp3ATI(GL_MAD_ATI, R0, 0, 0, GL_PRIMARY_COLOR_ARB, GL_NONE, GL_COMP_BIT_ATI,
                                   GL_PRIMARY_COLOR_ARB, GL_GREEN, 0, GL_PRIMARY_COLOR_ARB, GL_NONE,
                                   GL_BIAS_BIT_ATI | GL_2X_BIT_ATI);
         alpha_one();
       },
       // r: 0.6*0.8 - 0.2 = 0.28; g: 0.2*0.8 + 0.6 = 0.76; b: 0.8*0.8 - 0.6 = 0.04
       {},
       {71, 194, 10, 255}},
      // DOT3 (0.4, 0.8, 0.2).(1, 1, 1) = 1.4, quartered: 0.35 in every part;
      // the alpha takes it with the colour's modifier.
      {"dot3 to colour and alpha",
       [] {
         _vorn_ColorFragmentOp2ATI(GL_DOT3_ATI, R0, 0, GL_QUARTER_BIT_ATI, GL_PRIMARY_COLOR_ARB, GL_NONE, 0, GL_ONE,
                                   GL_NONE, 0);
         // Both arguments are zero on purpose: an alpha of 89 can then only come from the colour
         // operation's dot product.
         _vorn_AlphaFragmentOp2ATI(GL_DOT3_ATI, R0, 0, GL_ZERO, GL_NONE, 0, GL_ZERO, GL_NONE, 0);
       },
       {},
       {89, 89, 89, 89}},
      // 12 clamps to 8 without saturation; 8 * 0.1 = 0.8, where 12 * 0.1 would saturate.
      {"clamp to eight",
       [] {
         _vorn_SetFragmentShaderConstantATI(C1, std::array<float, 4>{1.5f, 1.5f, 1.5f, 1.5f}.data());
         _vorn_SetFragmentShaderConstantATI(C2, std::array<float, 4>{0.1f, 0.1f, 0.1f, 0.1f}.data());
         // The product is stored in R1 first, since the clamp acts on the value written to a
         // register: 1.5 * 8 = 12 is kept as 8. The next operation brings it back into range, so
         // the pixel shows 204 and not 255.
         _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, R1, 0, GL_8X_BIT_ATI, C1, GL_NONE, 0);
         _vorn_ColorFragmentOp2ATI(GL_MUL_ATI, R0, 0, 0, R1, GL_NONE, 0, C2, GL_NONE, 0);
         alpha_one();
       },
       {},
       {204, 204, 204, 255}},
      // Write mask red and green; blue stays 0. LERP(b-replicated 0.2, 1, 0).
      {"masked lerp",
       [] {
         // Each part would be 0.2 * 1 + 0.8 * 0 = 0.2, or 51. Blue would get the same value if the
         // mask were ignored, so its 0 shows that it was not written.
         _vorn_ColorFragmentOp3ATI(GL_LERP_ATI, R0, GL_RED_BIT_ATI | GL_GREEN_BIT_ATI, 0, GL_PRIMARY_COLOR_ARB, GL_BLUE,
                                   0, GL_ONE, GL_NONE, 0, GL_ZERO, GL_NONE, 0);
         alpha_one();
       },
       {},
       {51, 51, 0, 255}},
      // CND picks a0 where a2 > 0.5 (green only); saturation keeps 0..1.
      {"cnd",
       [] {
         // Of 0.4, 0.8 and 0.2 only green is above 0.5 and takes the first argument, 1; red and
         // blue take the second, 0.
         _vorn_ColorFragmentOp3ATI(GL_CND_ATI, R0, 0, GL_SATURATE_BIT_ATI, GL_ONE, GL_NONE, 0, GL_ZERO, GL_NONE, 0,
                                   GL_PRIMARY_COLOR_ARB, GL_NONE, 0);
         alpha_one();
       },
       {},
       {0, 255, 0, 255}},
      // STQ_DQ: (3, 1, 4) / 4.
      {"projected coordinates",
       [] {
         // The third part becomes 1/q, not r / q: r is 0 here, yet blue is 1 / 4, or 64. Red is
         // 0.75, or 191.25, and is rounded to 191.
         _vorn_PassTexCoordATI(R1, GL_TEXTURE0_ARB, GL_SWIZZLE_STQ_DQ_ATI);
         _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, R0, 0, 0, R1, GL_NONE, 0);
         alpha_one();
       },
       {3.0f, 1.0f, 0.0f, 4.0f},
       {191, 64, 64, 255}},
      // q = 0 divides by 1e-9: s = 4e-10 gives 0.4 and 1/q clamps to 8.
      {"zero q",
       [] {
         // The division must neither trap nor leave an infinity. Blue holds the clamped 8, which
         // saturates to 255 in the pixel.
         _vorn_PassTexCoordATI(R1, GL_TEXTURE0_ARB, GL_SWIZZLE_STQ_DQ_ATI);
         _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, R0, 0, 0, R1, GL_NONE, 0);
         alpha_one();
       },
       {4e-10f, 0.0f, 0.0f, 0.0f},
       {102, 0, 255, 255}},
      // A unit without a texture samples (0, 0, 0, 1).
      {"unbound unit",
       [] {
         _vorn_SampleMapATI(R0, GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI);
         // No alpha operation follows, so the expected 255 is the alpha of the sample itself, left
         // in register 0.
         _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, R0, 0, 0, R0, GL_NONE, 0);
       },
       {0.5f, 0.5f, 0.0f, 1.0f},
       {0, 0, 0, 255}},
      // The second pass reads the first pass's register 0 through its set-up,
      // and the global constant 3 (not set inside the shader).
      {"two passes",
       [] {
         _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, R0, 0, 0, GL_CON_3_ATI, GL_NONE, 0);
         // A set-up operation after an arithmetic one starts the second pass. It copies the
         // constant's colour, saved in register 0 by the first pass, to R1 before register 0 is
         // written again.
         _vorn_PassTexCoordATI(R1, GL_REG_0_ATI, GL_SWIZZLE_STR_ATI);
         // Blue is 0.2 * 0.25 = 0.05, or 12.75 in bytes, which rounds to 13.
         _vorn_ColorFragmentOp2ATI(GL_MUL_ATI, R0, 0, 0, GL_PRIMARY_COLOR_ARB, GL_NONE, 0, R1, GL_NONE, 0);
         alpha_one();
       },
       // (0.4, 0.8, 0.2) * (0.5, 0.5, 0.25)
       {},
       {51, 102, 13, 255}},
  };
  // Set once before the loop and outside any recording, so it must survive the shaders recorded
  // for the earlier rows.
  set_global(GL_CON_3_ATI, {0.5f, 0.5f, 0.25f, 0.5f});
  GLint x = 0;
  for (const row &r : rows) {
    // Reset for each row, so that an error raised while recording is reported under the name of
    // the row that caused it.
    ctx()->ErrorValue = GL_NO_ERROR;
    use_shader(r.record);
    EXPECT_EQ(ctx()->ErrorValue, GLenum(GL_NO_ERROR)) << r.name;
    // Each row shades its own x, so a pixel left by an earlier row cannot pass for this row's
    // result.
    EXPECT_EQ(shade(x, primary, r.coord), r.expected) << r.name;
    x++;
  }
}

TEST_F(AtiShaderSpans, DeadFragmentsAreLeftAlone) {
  use_shader([] {
    _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, R0, 0, 0, GL_ONE, GL_NONE, 0);
    alpha_one();
  });
  sw_span s = run(0, 1, 3, {0, 0, 0, 0});
  s.arrays->live[0] = s.arrays->live[2] = 1;
  s.arrays->live[1] = 0;
  // The shading step is called directly, not through the pipeline, so that the colour array and
  // the flags can be examined right after it.
  _swrast_shade_span(ctx(), &s);
  // The shader writes 1 to all four parts. Fragment 1 is not live and must keep the zeros it had
  // before.
  for (GLuint j = 0; j < 3; j++)
    for (int c = 0; c < 4; c++)
      EXPECT_EQ(s.arrays->attribs[FRAG_ATTRIB_COL0][j][c], j == 1 ? 0.0f : 1.0f) << j;
  // After shading, the colour is held per fragment in the array and is no longer marked for
  // interpolation, so the flag has to move from one set to the other.
  EXPECT_TRUE(s.array_flags & SW_RGBA);
  EXPECT_FALSE(s.interp_flags & SW_RGBA);
}

TEST_F(AtiShaderSpans, SwizzleAndDestinationHelpers) {
  const float coord[4] = {1.0f, 2.0f, 4.0f, 0.0f};
  float out[4];
  // Divides by the third coordinate: 1/4, 2/4 and then 1/4 as the reciprocal. The fourth part is
  // 0.
  _swrast_ati_apply_swizzle(coord, GL_SWIZZLE_STR_DR_ATI, out);
  EXPECT_EQ((std::array<float, 4>{out[0], out[1], out[2], out[3]}), (std::array<float, 4>{0.25f, 0.5f, 0.25f, 0.0f}));
  // The third part is taken from q, which is 0 here, and not from r, which is 4.
  _swrast_ati_apply_swizzle(coord, GL_SWIZZLE_STQ_ATI, out);
  EXPECT_EQ((std::array<float, 4>{out[0], out[1], out[2], out[3]}), (std::array<float, 4>{1.0f, 2.0f, 0.0f, 0.0f}));

  // 9 lies outside the clamp range of -8 to 8, so no write can produce it and a part that still
  // holds 9 was left alone.
  float reg[4] = {9, 9, 9, 9};
  const float value[4] = {-20.0f, 0.5f, 3.0f, 0.75f};
  // Only blue is in the mask: 3 * 4 = 12 is clamped to 8.
  _swrast_ati_apply_dst_mod(false, GL_4X_BIT_ATI, GL_BLUE_BIT_ATI, value, reg);
  EXPECT_EQ((std::array<float, 4>{reg[0], reg[1], reg[2], reg[3]}), (std::array<float, 4>{9, 9, 8, 9}));
  // A mask of 0 means all three colour parts. -20 / 8 = -2.5 saturates to 0, 0.5 / 8 is 0.0625 and
  // 3 / 8 is 0.375; alpha is not part of a colour write and stays 9.
  _swrast_ati_apply_dst_mod(false, GL_EIGHTH_BIT_ATI | GL_SATURATE_BIT_ATI, 0, value, reg);
  EXPECT_EQ((std::array<float, 4>{reg[0], reg[1], reg[2], reg[3]}), (std::array<float, 4>{0, 0.0625f, 0.375f, 9}));
  // With true the call writes alpha alone: 0.75 * 2 = 1.5, above 1 because saturation was not
  // asked for. Red keeps the 0 of the call before.
  _swrast_ati_apply_dst_mod(true, GL_2X_BIT_ATI, 0, value, reg);
  EXPECT_EQ(reg[3], 1.5f);
  EXPECT_EQ(reg[0], 0.0f);
}

}  // namespace

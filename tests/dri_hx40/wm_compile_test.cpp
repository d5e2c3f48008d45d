// The fragment-program compiler end to end: programs compiled at dispatch
// width 16 run on the EU executor for one dispatch of 16 pixels, and every
// pixel's colour is compared with what the program interpreter computes
// from the same interpolated inputs.
#include <gtest/gtest.h>

#include "wm_test_util.h"

#include "main/texenvprogram.h"

namespace {

using namespace wm_test;

// Adds nothing to the fixture; the separate name lets this file instantiate its tests over the
// chips on their own.
class WmCompileTest : public WmTest {};

// clang-format off
const prog_src_register kCol = src(IN, FRAG_ATTRIB_COL0);
const prog_src_register kTex0 = src(IN, FRAG_ATTRIB_TEX0);
const prog_src_register kTex1 = src(IN, FRAG_ATTRIB_TEX0 + 1);
// Reads local parameter 0, so a program using it needs set_locals() before it runs.
const prog_src_register kL0 = src(LOC, 0);
const prog_dest_register kOut = dst(OUT, FRAG_RESULT_COLOR);
// clang-format on

struct program_case {
  const char *name;
  std::vector<prog_insn> body;
  // Allowed error against the interpreter. It is 0 for set_on_compare, whose values are sums of
  // ones and zeros and therefore exact: SGT and SLE of the same operands add up to 1, which leaves
  // 1 or 2 in each channel.
  float tolerance;
};

// Local parameter 0 and 1 of every case.
void set_locals(gl_program *fp) {
  // The values mix signs and magnitudes, and some cases depend on them. The kill case subtracts
  // l0's 0.25 from texture coordinate 0, so a pixel dies when any channel of that coordinate is
  // below 0.25.
  const float l0[4] = {0.25f, -1.5f, 2.0f, 0.75f}, l1[4] = {3.0f, 0.5f, -0.125f, 4.0f};
  std::memcpy(fp->LocalParams[0], l0, sizeof l0);
  std::memcpy(fp->LocalParams[1], l1, sizeof l1);
}

std::vector<program_case> arithmetic_cases() {
  // t names a temporary as a destination and ts the same temporary as a source, so a case can pass
  // values along: a write to t(0) is read back by ts(0).
  const auto t = [](unsigned i, unsigned m = WRITEMASK_XYZW) { return dst(T, i, m); };
  const auto ts = [](unsigned i, uint32_t swz = SWIZZLE_NOOP, unsigned neg = 0) { return src(T, int(i), swz, neg); };
  // Several opcodes appear alone, where a failure under the case's name points straight at them,
  // and again in a longer chain such as math, where partly masked results have to survive in
  // temporaries until the last instruction combines them.
  return {
      {"copy", {op(OPCODE_MOV, kOut, kCol)}, 2e-5f},
      {"saturated_copy", {op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_TEX0), {}, {}, 1)}, 2e-5f},
      {"add_mul_mad_sub",
       {op(OPCODE_ADD, t(0), kCol, kTex0), op(OPCODE_MUL, t(1), ts(0), kL0),
        op(OPCODE_MAD, t(2), ts(1), kTex1, src(LOC, 1)), op(OPCODE_SUB, kOut, ts(2), kCol)},
       2e-5f},
      {"swizzle_negate_abs",
       {op(OPCODE_ABS, t(0), src(IN, FRAG_ATTRIB_TEX0, MAKE_SWIZZLE4(3, 2, 1, 0), 0xF)),
        op(OPCODE_SWZ, t(1), ts(0, MAKE_SWIZZLE4(SWIZZLE_ONE, 0, SWIZZLE_ZERO, 2), 0x2)),
        op(OPCODE_ADD, kOut, ts(1), src(IN, FRAG_ATTRIB_COL0, SWIZZLE_YYYY, 0xF))},
       2e-5f},
      {"min_max_cmp_lrp",
       {op(OPCODE_MIN, t(0), kCol, kTex0), op(OPCODE_MAX, t(1), kCol, kTex1),
        op(OPCODE_CMP, t(2), src(IN, FRAG_ATTRIB_TEX0 + 1), ts(0), ts(1)), op(OPCODE_LRP, kOut, kCol, ts(2), kTex0, 1)},
       2e-5f},
      {"set_on_compare",
       {op(OPCODE_SLT, t(0, WRITEMASK_X), kCol, kTex0), op(OPCODE_SGE, t(0, WRITEMASK_Y), kCol, kTex0),
        op(OPCODE_SEQ, t(0, WRITEMASK_Z), kCol, kCol), op(OPCODE_SNE, t(0, WRITEMASK_W), kTex0, kTex1),
        op(OPCODE_SGT, t(1), kTex1, kL0), op(OPCODE_SLE, t(2), kTex1, kL0), op(OPCODE_ADD, t(3), ts(0), ts(1)),
        op(OPCODE_ADD, kOut, ts(3), ts(2))},
       0},
      {"floor_fraction_sign_trunc",
       {op(OPCODE_MUL, t(0), kTex0, src(LOC, 1)), op(OPCODE_FLR, t(1), ts(0)), op(OPCODE_FRC, t(2), ts(0)),
        op(OPCODE_SSG, t(3), ts(0)), op(OPCODE_TRUNC, t(4), ts(0)), op(OPCODE_MAD, t(5), ts(1), ts(3), ts(2)),
        op(OPCODE_ADD, kOut, ts(5), ts(4))},
       2e-5f},
      {"dot_products",
       {op(OPCODE_DP3, t(0, WRITEMASK_X), kCol, kTex0), op(OPCODE_DP4, t(0, WRITEMASK_Y), kCol, kTex1),
        op(OPCODE_DPH, t(0, WRITEMASK_Z), kTex0, kL0), op(OPCODE_DP2, t(0, WRITEMASK_W), kTex1, kL0),
        op(OPCODE_DP3, t(1), kTex1, kTex1, {}, 1), op(OPCODE_ADD, kOut, ts(0), ts(1))},
       2e-5f},
      {"cross_product",
       {op(OPCODE_XPD, t(0), kCol, kTex0), op(OPCODE_MOV, kOut, ts(0, MAKE_SWIZZLE4(0, 1, 2, 0)))},
       2e-5f},
      {"rcp", {op(OPCODE_RCP, kOut, kTex0)}, 2e-4f},
      {"rsq", {op(OPCODE_RSQ, kOut, kCol)}, 2e-4f},
      {"lg2", {op(OPCODE_LG2, kOut, src(IN, FRAG_ATTRIB_WPOS, SWIZZLE_WWWW))}, 2e-4f},
      {"ex2", {op(OPCODE_EX2, kOut, kCol)}, 2e-4f},
      {"pow", {op(OPCODE_POW, kOut, src(IN, FRAG_ATTRIB_WPOS, SWIZZLE_WWWW), kTex1)}, 2e-4f},
      {"sin", {op(OPCODE_SIN, kOut, kCol)}, 2e-4f},
      {"cos", {op(OPCODE_COS, kOut, kTex0)}, 2e-4f},
      {"math",
       {op(OPCODE_ADD, t(0), kTex0, src(LOC, 1, SWIZZLE_WWWW)), op(OPCODE_RCP, t(1, WRITEMASK_X), ts(0)),
        op(OPCODE_RSQ, t(1, WRITEMASK_YZ), ts(0, SWIZZLE_YYYY)), op(OPCODE_LG2, t(1, WRITEMASK_W), ts(0, SWIZZLE_ZZZZ)),
        op(OPCODE_EX2, t(2), kCol), op(OPCODE_POW, t(3), ts(0, SWIZZLE_XXXX), kTex1),
        op(OPCODE_SIN, t(4, WRITEMASK_XY), kCol), op(OPCODE_COS, t(4, WRITEMASK_ZW), kTex0),
        op(OPCODE_ADD, t(5), ts(1), ts(2)), op(OPCODE_MAD, kOut, ts(3), ts(4), ts(5))},
       2e-4f},
      {"sin_cos_lit_dst",
       {op(OPCODE_SCS, t(0, WRITEMASK_XY), kTex0), op(OPCODE_MUL, t(1), kCol, src(LOC, 1)),
        op(OPCODE_ADD, t(1, WRITEMASK_Y), ts(1), src(LOC, 1, SWIZZLE_YYYY)), op(OPCODE_LIT, t(2), ts(1)),
        op(OPCODE_DST, t(3), kTex0, kTex1), op(OPCODE_ADD, t(4), ts(2), ts(3)),
        op(OPCODE_ADD, kOut, ts(4), ts(0, MAKE_SWIZZLE4(0, 1, 0, 1)))},
       2e-4f},
      {"kill",
       {op(OPCODE_SUB, t(0), kTex0, src(LOC, 0, SWIZZLE_XXXX)), op(OPCODE_KIL, dst(PROGRAM_UNDEFINED, 0, 0), ts(0)),
        op(OPCODE_MOV, kOut, kCol)},
       2e-5f},
      {"tex", {tex(OPCODE_TEX, kOut, kTex0, 0)}, 5e-5f},
      {"txp", {tex(OPCODE_TXP, kOut, kTex1, 1)}, 5e-5f},
      {"txb", {tex(OPCODE_TXB, kOut, src(IN, FRAG_ATTRIB_TEX0, MAKE_SWIZZLE4(1, 0, 2, 3)), 2)}, 5e-5f},
      {"wpos", {op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_WPOS))}, 5e-5f},
      {"fog", {op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_FOGC))}, 5e-5f},
      {"facing", {op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_FACE, SWIZZLE_XXXX))}, 5e-5f},
      // A sprite's coordinate: s and t interpolated like the other
      // attributes, then 0 and 1.
      {"point_coordinate", {op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_PNTC))}, 5e-5f},
      {"point_coordinate_and_varyings",
       {op(OPCODE_MUL, t(0), src(IN, FRAG_ATTRIB_PNTC, MAKE_SWIZZLE4(1, 0, 3, 2)), src(IN, FRAG_ATTRIB_VAR0 + 1)),
        op(OPCODE_ADD, kOut, ts(0), src(IN, FRAG_ATTRIB_VAR0 + 15))},
       5e-5f},
      {"textures",
       {tex(OPCODE_TEX, t(0), kTex0, 0), tex(OPCODE_TXP, t(1), kTex1, 1),
        tex(OPCODE_TXB, t(2), src(IN, FRAG_ATTRIB_TEX0, MAKE_SWIZZLE4(1, 0, 2, 3)), 2),
        op(OPCODE_ADD, t(3), ts(0), ts(1)), op(OPCODE_ADD, kOut, ts(3), ts(2))},
       5e-5f},
      {"window_position_fog_facing",
       {op(OPCODE_MUL, t(0), src(IN, FRAG_ATTRIB_WPOS), src(LOC, 0, SWIZZLE_XXXX)),
        op(OPCODE_ADD, t(1), ts(0), src(IN, FRAG_ATTRIB_FOGC)),
        op(OPCODE_ADD, kOut, ts(1), src(IN, FRAG_ATTRIB_FACE, SWIZZLE_XXXX))},
       5e-5f},
      {"generic_varying_and_data_output",
       {op(OPCODE_MUL, dst(OUT, FRAG_RESULT_DATA0), src(IN, FRAG_ATTRIB_VAR0 + 2), src(IN, FRAG_ATTRIB_COL1))},
       5e-5f},
  };
}

// Every case gets its own program and key, so nothing compiled for one case carries over to the
// next. The trace puts the case's name into each failure.
TEST_P(WmCompileTest, ProgramsComputeWhatTheInterpreterComputes) {
  for (const program_case &pc : arithmetic_cases()) {
    SCOPED_TRACE(pc.name);
    gl_program *fp = program(pc.body);
    // The locals go in before the run, since the compiled code and the interpreter must see the
    // same values.
    set_locals(fp);
    brw_wm_program_key key = key_for(fp);
    key.draw_height = 480;
    run_and_compare(fp, key, pc.tolerance);
  }
}

// Flat and unperspective colours, and a back-facing primitive.
TEST_P(WmCompileTest, ColourInterpolationFollowsTheKey) {
  // Adding the facing value to every channel makes a wrong facing show up in the colour even when
  // the interpolation is right.
  gl_program *fp = program({op(OPCODE_ADD, kOut, kCol, src(IN, FRAG_ATTRIB_FACE, SWIZZLE_XXXX))});
  // Mode 0 leaves both key flags off as the baseline, 1 shades flat, and 2 interpolates the
  // colours without perspective. The last argument is true only in mode 2, so the first two modes
  // run with it off.
  for (int mode = 0; mode < 3; mode++) {
    SCOPED_TRACE(mode);
    brw_wm_program_key key = key_for(fp);
    key.flat_shading = mode == 1;
    key.colors_linear = mode == 2;
    run_and_compare(fp, key, 2e-5f, mode == 2);
  }
}

// A saturated lookup clamps what the sampler returns (here a texel below 0
// in red and above 1 in alpha), the sampler's writeback does not.
TEST_P(WmCompileTest, ASaturatedLookupClampsTheTexel) {
  // This lookup writes the output directly, while the cube lookup below goes through a temporary
  // and a MOV, so the clamp is checked on both kinds of destination.
  prog_insn lookup = tex(OPCODE_TEX, kOut, kTex0, 1);
  lookup.Saturate = 1;
  prog_insn projected = tex(OPCODE_TXP, dst(T, 0), kTex1, 2, TEXTURE_CUBE_INDEX);
  projected.Saturate = 1;
  gl_program *fp = program({lookup});
  run_and_compare(fp, key_for(fp), 1e-4f);
  gl_program *cube = program({projected, op(OPCODE_MOV, kOut, src(T, 0))});
  // The bit has to match the unit the lookup names, here 2. The mask is a fixture member and stays
  // set until cleared, which is why it returns to 0 after the run.
  cube_units_ = 1u << 2;
  run_and_compare(cube, key_for(cube), 1e-4f);
  cube_units_ = 0;
}

// The key's texture rewrites: unit swizzles, shadow compares, YCbCr
// conversion; and the window-position conventions of the program.
TEST_P(WmCompileTest, TextureAndPositionVariants) {
  const prog_dest_register rgb = dst(OUT, FRAG_RESULT_COLOR, WRITEMASK_XYZ);
  // Alpha comes from unit 0 alone and the other channels are the sum of both units, so a rewrite
  // applied to the wrong unit changes the result.
  gl_program *fp = program({tex(OPCODE_TEX, dst(T, 0), kTex0, 0), tex(OPCODE_TEX, dst(T, 1), kTex1, 1),
                            op(OPCODE_MOV, dst(OUT, FRAG_RESULT_COLOR, WRITEMASK_W), src(T, 0)),
                            op(OPCODE_ADD, rgb, src(T, 0), src(T, 1))});
  // Variant 3 matches none of the branches and runs the key unchanged, as the baseline for the
  // other three.
  for (int variant = 0; variant < 4; variant++) {
    SCOPED_TRACE(variant);
    brw_wm_program_key key = key_for(fp);
    if (variant == 0) {
      // With these swizzles the output's red is texel 0's alpha plus texel 1's red, green is texel
      // 0's blue plus 1, blue is texel 0's green plus 0, and alpha is texel 0's red.
      key.unit_swizzle[0] = uint16_t(MAKE_SWIZZLE4(3, 2, 1, 0));
      key.unit_swizzle[1] = uint16_t(MAKE_SWIZZLE4(0, SWIZZLE_ONE, SWIZZLE_ZERO, 1));
    }
    // Variant 1 sets the swap bit along with the conversion bit and variant 2 only the conversion,
    // so both component orders are covered, on unit 1 alone.
    if (variant == 1)
      key.ycbcr_unit_mask = key.ycbcr_swap_mask = 1u << 1;
    if (variant == 2)
      key.ycbcr_unit_mask = 1u << 1;
    run_and_compare(fp, key, 1e-4f);
  }

  // A rectangle's coordinate is scaled by the unit's size, a state value.
  gl_program *rect = program({tex(OPCODE_TEX, kOut, kTex0, 1, TEXTURE_RECT_INDEX)});
  // The third token is the texture unit and has to agree with the unit of the lookup and the bit
  // in rect_units_, all of them 1 here.
  const int32_t tokens[STATE_LENGTH] = {STATE_INTERNAL, STATE_TEXRECT_SCALE, 1, 0, 0};
  const int32_t scale = _vorn_add_state_parameter(rect->Parameters, tokens);
  ASSERT_GE(scale, 0);
  // The test fills in the parameter's value itself, so the factors must be the reciprocals of the
  // size: a coordinate equal to kRectWidth scales to 1.
  const float size[4] = {1.0f / kRectWidth, 1.0f / kRectHeight, 1, 1};
  std::memcpy(rect->Parameters->ParameterValues[scale], size, sizeof size);
  rect_units_ = 1u << 1;
  run_and_compare(rect, key_for(rect), 1e-4f);
  rect_units_ = 0;

  // A cube map normalises its coordinate by the largest magnitude.
  gl_program *cube = program({tex(OPCODE_TXP, kOut, kTex1, 3, TEXTURE_CUBE_INDEX)});
  cube_units_ = 1u << 3;
  run_and_compare(cube, key_for(cube), 1e-4f);
  cube_units_ = 0;

  gl_program *shadow = program({tex(OPCODE_TEX, kOut, src(IN, FRAG_ATTRIB_TEX0 + 2), 2)});
  // The compare is marked in three places that have to agree on unit 2: the instruction, the
  // program's sampler mask and, further down, the key.
  shadow->Instructions[0].TexShadow = 1;
  shadow->ShadowSamplers = 1u << 2;
  brw_wm_program_key key = key_for(shadow);
  key.shadow_sampler_mask = 1u << 2;
  run_and_compare(shadow, key, 1e-4f);

  gl_program *wpos = program({op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_WPOS))});
  // The cast relies on the gl_program being the first thing in the fragment program record.
  auto *flags = reinterpret_cast<fragment_program_record *>(wpos);
  // The two low bits of the counter are the two flags, so all four combinations run: 2, for
  // instance, is a lower-left origin with integer pixel centres.
  for (int convention = 0; convention < 4; convention++) {
    SCOPED_TRACE(convention);
    flags->OriginUpperLeft = convention & 1;
    flags->PixelCenterInteger = (convention >> 1) & 1;
    // The key is derived again after the flags change, and the height has to be set again because
    // the new key replaces the old one.
    key = key_for(wpos);
    key.draw_height = 480;
    run_and_compare(wpos, key);
  }
}

// Two colour regions: one write per data output, to its own surface, the
// last ending the thread.
TEST_P(WmCompileTest, EachColourRegionGetsItsWrite) {
  // The outputs differ by a factor of texture coordinate 0, so writes sent to each other's surface
  // would be noticed.
  gl_program *fp = program({op(OPCODE_MOV, dst(OUT, FRAG_RESULT_DATA0), kCol),
                            op(OPCODE_MUL, dst(OUT, FRAG_RESULT_DATA0 + 1), kCol, kTex0)});
  brw_wm_program_key key = key_for(fp);
  key.color_region_count = 2;
  // Compiled and run by hand instead of through run_and_compare, because the test looks at the
  // individual render target writes the machine recorded.
  brw_wm_compile_state *c = compile(fp, key);
  uint32_t size = 0;
  const brw_eu_insn *code = brw_eu_finish_program(&c->func, &size);
  eu_exec::eu_machine m(gen(), std::string(GetParam().name) == "G4x");
  load_payload(m, c, fp, false);
  // The size in bytes becomes an instruction count at 16 bytes each, and the mask 0xFFFF starts
  // the thread with all 16 pixels live.
  const eu_exec::eu_run_result r = m.run(code, size / 16, 16, 0xFFFF);
  ASSERT_TRUE(r.ok) << r.error;
  // Fatal, because the loop below indexes both writes.
  ASSERT_EQ(m.rt_writes.size(), 2u);
  for (unsigned k = 0; k < 2; k++) {
    const eu_exec::rt_write &w = m.rt_writes[k];
    EXPECT_EQ(w.surface, k);
    // Only the second write may end the thread; if the first did, the second region would never be
    // written.
    EXPECT_EQ(w.eot, k == 1);
    for (unsigned p = 0; p < kPixels; p++)
      for (unsigned ch = 0; ch < 4; ch++) {
        // The expected colour is worked out from the inputs without the interpreter: region 0
        // holds the colour itself and region 1 its product with the texture coordinate.
        const float col = input_value(fp, key, FRAG_ATTRIB_COL0, ch, p, false);
        const float want = k == 0 ? col : col * input_value(fp, key, FRAG_ATTRIB_TEX0, ch, p, false);
        EXPECT_NEAR(w.colours[p][ch], want, 1e-5f) << "region " << k << " pixel " << p;
      }
  }
}

// Antialiased lines decided per primitive: without coverage data the write
// skips its slot (generations 4 and 5).
TEST_P(WmCompileTest, AntialiasRuntimeTestSkipsTheMissingSlot) {
  if (gen() >= 6)
    GTEST_SKIP() << "generation 6 has no such payload";
  gl_program *fp = program({op(OPCODE_MUL, kOut, kCol, kTex0)});
  brw_wm_program_key key = key_for(fp);
  key.line_smooth_mode = 1;
  // Depth test and depth write are enabled as well, so the antialiasing slot is skipped in a
  // message that has other optional data to place.
  key.depth_stencil_bits = BRW_WM_IZ_DEPTH_TEST_ENABLE | BRW_WM_IZ_DEPTH_WRITE_ENABLE;
  run_and_compare(fp, key);
  // The compile happens inside run_and_compare, so its state can only be read from brw->wm_compile
  // afterwards.
  const brw_wm_compile_state *c = static_cast<const brw_wm_compile_state *>(brw->wm_compile);
  EXPECT_EQ(c->aa_stencil_grf, 2u);
  EXPECT_TRUE(c->aa_runtime_test);
}

// More values live at once than there are register pairs: they go to
// scratch and come back.
TEST_P(WmCompileTest, ManyLiveValuesSpillAndReload) {
  std::vector<prog_insn> body;
  // At width 16 one channel takes two registers, so 80 values of four channels would need 640, far
  // more than the 128 there are.
  const unsigned n = 80;
  // All products are written before the first is summed, which makes the whole set live at once.
  // Products i and i + 4 have the same operands, so the pressure lasts only as long as the
  // compiler does not merge equal values.
  for (unsigned i = 0; i < n; i++)
    body.push_back(op(OPCODE_MUL, dst(T, i), i % 2 ? kCol : kTex0,
                      src(LOC, int(i % 2), MAKE_SWIZZLE4(i % 4, (i + 1) % 4, (i + 2) % 4, (i + 3) % 4))));
  // Each sum reads one more product, so the last one has to survive from its MUL to the end of the
  // chain, and any value reloaded wrongly changes the final colour.
  for (unsigned i = 1; i < n; i++)
    body.push_back(op(OPCODE_ADD, dst(T, 0), src(T, 0), src(T, int(i))));
  body.push_back(op(OPCODE_MOV, kOut, src(T, 0)));
  gl_program *fp = program(body);
  set_locals(fp);
  run_and_compare(fp, key_for(fp), 1e-4f);
  const brw_wm_compile_state *c = static_cast<const brw_wm_compile_state *>(brw->wm_compile);
  // The run alone would also pass if nothing had spilled, so the test asks for scratch use
  // explicitly. The size reported to the hardware has to follow from that use, and the register
  // count must stay within the 128 available.
  EXPECT_GT(c->spill_space, 0u);
  EXPECT_EQ(c->prog_data.scratch_size, brw_wm_scratch_size(c->spill_space));
  EXPECT_LE(c->prog_data.grf_count, 128u);
}

// The texture-environment program of fixed-function state: modulate of
// texture 0 with the primary colour, then fog.
TEST_P(WmCompileTest, FixedFunctionProgramsCompile) {
  texenv_state_key tk;
  // Everything not assigned below has to be zero, since the generator reads the whole key.
  std::memset(&tk, 0, sizeof tk);
  tk.unit_count = 1;
  tk.enabled_units = 1;
  tk.inputs_available = 0xFFF;
  tk.draw_buffers = 1;
  tk.unit[0].enabled = 1;
  tk.unit[0].target_index = TEXTURE_2D_INDEX;
  tk.unit[0].mode_rgb = tk.unit[0].mode_a = TEXENV_MODE_MODULATE;
  tk.unit[0].num_args_rgb = tk.unit[0].num_args_a = 2;
  // The chained assignment gives colour and alpha the same argument, colour operand included; the
  // alpha operands are corrected once both arguments are in place.
  tk.unit[0].rgb[0] = tk.unit[0].alpha[0] = {
      TEXENV_SRC_TEXTURE,
      TEXENV_OPR_SRC_COLOR,
  };
  tk.unit[0].rgb[1] = tk.unit[0].alpha[1] = {
      TEXENV_SRC_PREVIOUS,
      TEXENV_OPR_SRC_COLOR,
  };
  tk.unit[0].alpha[0].operand = tk.unit[0].alpha[1].operand = TEXENV_OPR_SRC_ALPHA;
  // The program starts empty and the generator fills it in, so the key has to be derived after
  // that call and not here.
  gl_program *fp = program({});
  _vorn_generate_texenv_fragment_program(ctx(), &tk, fp);
  // Stops before the comparison if the generator produced no more than a single instruction.
  ASSERT_GT(fp->NumInstructions, 1u);
  run_and_compare(fp, key_for(fp), 5e-5f);
}

// Runs every test of this file once for each chip in kBrwChips, with the chip's name in the test
// name.
INSTANTIATE_TEST_SUITE_P(Chips, WmCompileTest, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace

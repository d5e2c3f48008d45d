// Generation 6 state: the unit commands, pointer commands and state blocks a
// draw writes, decoded and read back field by field.
#include <bit>
#include <algorithm>
#include <cmath>

#include "dri/hx40/brw_vs.h"
#include "dri/hx40/brw_wm.h"
#include "dri/hx40/gen6_state.h"
#include "dri/intel/intel_state.h"
#include "main/matrix_math.h"
#include "program/prog_parameter.h"
#include "unit_state_fixture.h"

namespace brw_test {
namespace {

class Gen6State : public UnitStateDraw {
 protected:
  void SetUp() override {
    UnitStateDraw::SetUp();
    // Skipping in SetUp keeps the test bodies from running, so they may rely on generation 6
    // without asking again.
    if (gen() != 6)
      GTEST_SKIP() << "generations 4 and 5 use unit-state blocks";
  }
  // True when the batch refers to the buffer through its relocations, directly or by way of
  // another buffer. A null buffer counts as not referenced.
  bool batch_points_at(drm_intel_bo *bo) const { return bo && drm_intel_bo_references(brw->intel.batch->bo, bo); }
  // Lets floats be compared as batch words, bit for bit, so that 0.0 and -0.0 differ.
  static uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }
};
INSTANTIATE_TEST_SUITE_P(Chips, Gen6State, ::testing::ValuesIn(kBrwChips), brw_chip_name);

// With no program bound, one draw has to write each unit's command. The sizes are asserted before
// the fields are read, since the checks index straight into the words.
TEST_P(Gen6State, FixedFunctionDrawWritesEveryUnit) {
  const std::vector<uint32_t> batch = draw();
  EXPECT_EQ(decode(batch), 0);
  // Asserted rather than expected, because the checks below dereference both program records.
  ASSERT_NE(brw->vs_program_data, nullptr);
  ASSERT_NE(brw->wm_prog_data, nullptr);

  using VS = PKT_3DSTATE_VS;
  const std::vector<uint32_t> vs = command(batch, OP_CMD_3DSTATE_VS_STATE);
  ASSERT_EQ(vs.size(), 6u);
  EXPECT_EQ(vs[0], intel_header<VS>());
  // The command carries the low 32 bits of the buffer's presumed address; the reference check at
  // the end of this block shows that the batch also knows the buffer.
  EXPECT_EQ(vs[1], uint32_t(brw->vs_program_bo->offset64));
  EXPECT_EQ(get(vs, VS::binding_table_entry_count), brw->vs_surface_count);
  EXPECT_EQ(get(vs, VS::floating_point_mode), 1u);
  EXPECT_EQ(vs[3], 0u);
  EXPECT_EQ(get(vs, VS::urb_entry_read_length), brw->vs_program_data->vue_read_regs);
  EXPECT_EQ(get(vs, VS::urb_entry_read_offset), 0u);
  EXPECT_EQ(get(vs, VS::dispatch_grf_start_reg), 1u);
  // The field holds the thread count less one, so a limit of 60 would be written as 59.
  EXPECT_EQ(get(vs, VS::max_threads), brw->vs_thread_limit - 1);
  EXPECT_EQ(get(vs, VS::statistics_enable), 1u);
  EXPECT_EQ(get(vs, VS::vs_enable), 1u);
  EXPECT_TRUE(batch_points_at(brw->vs_program_bo));

  using GS = PKT_3DSTATE_GS;
  const std::vector<uint32_t> gs = command(batch, OP_CMD_3DSTATE_GS_STATE);
  // No geometry program runs, so the whole command is compared: apart from the header, the start
  // register and the two flags, each word has to be zero.
  EXPECT_EQ(gs, (std::vector<uint32_t>{intel_header<GS>(), 0, 0, 0, intel_pack(GS::dispatch_grf_start_reg, 1),
                                       intel_flag(GS::statistics_enable) | intel_flag(GS::rendering_enable), 0}));
  EXPECT_EQ(command(batch, OP_CMD_3DSTATE_CONSTANT_GS_STATE),
            (std::vector<uint32_t>{intel_header<PKT_3DSTATE_CONSTANT_GS>(), 0, 0, 0, 0}));

  using CLIP = PKT_3DSTATE_CLIP;
  const std::vector<uint32_t> clip = command(batch, OP_CMD_3DSTATE_CLIP_STATE);
  ASSERT_EQ(clip.size(), 4u);
  EXPECT_EQ(get(clip, CLIP::statistics_enable), 1u);
  EXPECT_EQ(get(clip, CLIP::clip_enable), 1u);
  EXPECT_EQ(get(clip, CLIP::viewport_xy_clip_enable), 1u);
  EXPECT_EQ(get(clip, CLIP::viewport_z_clip_enable), 1u);
  EXPECT_EQ(get(clip, CLIP::userclip_enable_flags), 0u);
  // The numbers are vertex positions within the primitive counted from 0: 2 is the last corner of
  // a triangle, 1 the end of a line.
  EXPECT_EQ(get(clip, CLIP::tristrip_provoking_vertex), 2u) << "last vertex";
  EXPECT_EQ(get(clip, CLIP::linestrip_provoking_vertex), 1u);
  EXPECT_EQ(get(clip, CLIP::trifan_provoking_vertex), 2u);
  EXPECT_EQ(get(clip, CLIP::min_point_width), 1u);
  EXPECT_EQ(get(clip, CLIP::max_point_width), 0x7ffu);
  EXPECT_EQ(get(clip, CLIP::force_zero_rta_index), 1u);

  using URB = PKT_3DSTATE_URB;
  const std::vector<uint32_t> urb = command(batch, OP_CMD_3DSTATE_URB);
  ASSERT_EQ(urb.size(), 3u);
  // An entry size of 0 is treated as 1, which also keeps the division below from dividing by zero.
  const uint32_t size = std::max(brw->vs_program_data->vue_entry_size, 1u);
  // Sizes count 128-byte units and the capacity counts kilobytes. With a capacity of 32 and a size
  // of 3 that is 32768 / 384 = 85 entries, rounded down to the multiple of four, 84, unless the
  // chip's maximum is lower.
  const uint32_t entries = std::min(brw->vs_max_urb_entries, brw->urb_capacity * 1024 / (size * 128)) & ~3u;
  // Stored less one, unlike the entry count in the next check.
  EXPECT_EQ(get(urb, URB::vs_entry_size), size - 1);
  EXPECT_EQ(get(urb, URB::vs_entries), entries);
  EXPECT_EQ(get(urb, URB::gs_entries), 0u);
  EXPECT_EQ(get(urb, URB::gs_entry_size), 0u);

  using WM = PKT_3DSTATE_WM;
  const std::vector<uint32_t> wm = command(batch, OP_CMD_3DSTATE_WM_STATE);
  ASSERT_EQ(wm.size(), 9u);
  const brw_wm_program_data &data = *brw->wm_prog_data;
  EXPECT_EQ(wm[1], uint32_t(brw->wm_program_bo->offset64));
  EXPECT_TRUE(batch_points_at(brw->wm_program_bo));
  EXPECT_EQ(get(wm, WM::binding_table_entry_count), brw->wm_surface_count);
  EXPECT_EQ(get(wm, WM::sampler_count), 0u);
  EXPECT_EQ(get(wm, WM::floating_point_mode), 1u);
  EXPECT_EQ(get(wm, WM::dispatch_grf_start_reg_0), data.first_const_grf);
  EXPECT_EQ(get(wm, WM::statistics_enable), 1u);
  EXPECT_EQ(get(wm, WM::max_threads), brw->wm_thread_limit - 1);
  EXPECT_EQ(get(wm, WM::line_aa_region_width), 1u);
  // The program was built for one dispatch width, and exactly that width may be enabled.
  EXPECT_EQ(get(wm, WM::enable_16_pix), data.simd_width == 16 ? 1u : 0u);
  EXPECT_EQ(get(wm, WM::enable_8_pix), data.simd_width == 8 ? 1u : 0u);
  EXPECT_EQ(get(wm, WM::thread_dispatch_enable), 1u) << "the colour is written";
  EXPECT_EQ(get(wm, WM::program_uses_killpixel), 0u);
  // The SF unit delivers one output for each input the fragment program reads, hence the count of
  // set bits.
  EXPECT_EQ(get(wm, WM::num_sf_outputs), uint32_t(__builtin_popcount(ctx->FragmentProgram._Current->InputsRead)));
  EXPECT_EQ(get(wm, WM::barycentric_perspective_pixel), 1u);

  // The pointer commands point at the blocks.
  using CC = PKT_3DSTATE_CC_STATE_POINTERS;
  const std::vector<uint32_t> cc = command(batch, OP_CMD_3DSTATE_CC_STATE_POINTERS);
  ASSERT_EQ(cc.size(), 4u);
  // Each field is a single bit, so the AND is 1 only when all three pointers are marked valid.
  EXPECT_EQ(
      get(cc, CC::blend_state_valid) & get(cc, CC::depth_stencil_state_valid) & get(cc, CC::color_calc_state_valid),
      1u);
  // A block that exists but is not referenced by the batch would leave its pointer command without
  // a buffer behind it, so both are checked.
  for (drm_intel_bo *bo : {brw->blend_state_bo, brw->depth_stencil_state_bo, brw->color_calc_state_bo,
                           brw->clip_viewport_bo, brw->sf_viewport_bo, brw->cc_viewport_bo, brw->scissor_bo}) {
    ASSERT_NE(bo, nullptr);
    EXPECT_TRUE(batch_points_at(bo));
  }
  using VP = PKT_3DSTATE_VIEWPORT_STATE_POINTERS;
  const std::vector<uint32_t> vp = command(batch, OP_CMD_3DSTATE_VIEWPORT_STATE_POINTERS);
  ASSERT_EQ(vp.size(), 4u);
  EXPECT_EQ(get(vp, VP::clip_changed) & get(vp, VP::sf_changed) & get(vp, VP::cc_changed), 1u);
  using SP = PKT_3DSTATE_SAMPLER_STATE_POINTERS;
  const std::vector<uint32_t> sp = command(batch, OP_CMD_3DSTATE_SAMPLER_STATE_POINTERS);
  // The changed bits share the header word and are set although there are no samplers; the three
  // pointers after it stay zero.
  EXPECT_EQ(sp, (std::vector<uint32_t>{intel_header<SP>() | intel_flag(SP::vs_changed) | intel_flag(SP::gs_changed) |
                                           intel_flag(SP::ps_changed),
                                       0, 0, 0}))
      << "no samplers";
  EXPECT_EQ(command(batch, OP_CMD_3DSTATE_SCISSOR_STATE_POINTERS).size(), 2u);

  // The viewports.
  const std::vector<uint32_t> clip_vp = bo_words(brw->clip_viewport_bo, 4);
  // The clip rectangle spans -1 to 1 on both axes, which is the normalised device range itself.
  EXPECT_EQ(clip_vp, (std::vector<uint32_t>{float_bits(-1), float_bits(1), float_bits(-1), float_bits(1)}));
  using SFVP = PKT_SF_VIEWPORT_GEN6;
  const std::vector<uint32_t> sf_vp = bo_words(brw->sf_viewport_bo, 8);
  // The matrix is stored by columns: elements 0, 5 and 10 scale, and 12, 13 and 14 translate.
  const float *m = ctx->Viewport.WindowMap->m;
  EXPECT_EQ(get_float(sf_vp, SFVP::scale_x), m[0]);
  // GL counts rows from the bottom and the window from the top, so y becomes 200 - y: the scale
  // changes its sign, and the translation below is negated and moved by 200.
  EXPECT_EQ(get_float(sf_vp, SFVP::scale_y), -m[5]) << "window system: y down";
  // The window map carries depth up to 65535, the largest 16-bit value; the division brings it
  // back to the range 0 to 1.
  EXPECT_EQ(get_float(sf_vp, SFVP::scale_z), m[10] / 65535.0f);
  EXPECT_EQ(get_float(sf_vp, SFVP::translate_y), -m[13] + 200.0f);
  EXPECT_EQ(get_float(sf_vp, SFVP::translate_z), m[14] / 65535.0f);
  // The six scale and translate floats fill words 0 to 5, and the rest of the block has to be
  // zero.
  EXPECT_EQ(sf_vp[6] | sf_vp[7], 0u);
}

// Clip planes and program parameters share one constant buffer, planes first, so the test checks
// both the lengths and where each float lands.
TEST_P(Gen6State, VertexProgramConstantsAndClipPlanes) {
  gl_program *vp = use_program(GL_VERTEX_PROGRAM_ARB, kVertexProgram);
  const float scale[4] = {2.0f, 3.0f, 4.0f, 5.0f};
  std::memcpy(vp->LocalParams[0], scale, sizeof scale);
  // Plane i holds 10 * i + 1 to 10 * i + 4, so plane 1 is 11, 12, 13, 14. No two floats are equal,
  // and a misplaced one shows.
  for (unsigned i = 0; i < 3; i++)
    for (unsigned c = 0; c < 4; c++)
      ctx->Transform.EyeUserPlane[i][c] = ctx->Transform._ClipUserPlane[i][c] = float(10 * i + c + 1);
  ctx->Transform.ClipPlanesEnabled = 0x7;
  const std::vector<uint32_t> batch = draw();
  EXPECT_EQ(decode(batch), 0);
  ASSERT_EQ(ctx->VertexProgram._Current, vp);

  using CLIP = PKT_3DSTATE_CLIP;
  const std::vector<uint32_t> clip = command(batch, OP_CMD_3DSTATE_CLIP_STATE);
  ASSERT_EQ(clip.size(), 4u);
  EXPECT_EQ(get(clip, CLIP::userclip_enable_flags), 0x7u);
  // The same three flags read from the raw word: plane 0 is bit 16 of word 2, and the mask shows
  // that no other plane is on.
  EXPECT_EQ(clip[2] & 0xff0000u, 0x70000u);
  using SF = PKT_3DSTATE_SF;
  // Without clip planes the offset is 1, as the fragment program test below expects.
  EXPECT_EQ(get(command(batch, OP_CMD_3DSTATE_SF_STATE), SF::urb_entry_read_offset), 2u) << "past the clip planes";

  // Three planes, one empty vec4, then the parameters at their slots.
  using CONST = PKT_3DSTATE_CONSTANT_VS;
  const std::vector<uint32_t> constants = command(batch, OP_CMD_3DSTATE_CONSTANT_VS_STATE);
  ASSERT_EQ(constants.size(), 5u);
  EXPECT_EQ(get(constants, CONST::buffer0_valid), 1u);
  drm_intel_bo *bo = brw->vs_push_constant_bo;
  ASSERT_NE(bo, nullptr);
  EXPECT_TRUE(batch_points_at(bo));
  const prog_param_list *params = vp->Parameters;
  ASSERT_NE(params, nullptr);
  // A negative map entry means the parameter is not pushed. The local parameter is recognised by
  // its value, since its index in the list is not known here.
  uint32_t mapped = 0;
  int scale_slot = -1;
  for (uint32_t i = 0; i < params->NumParameters; i++)
    if (brw->vs_constant_map[i] >= 0) {
      mapped++;
      if (std::memcmp(params->ParameterValues[i], scale, sizeof scale) == 0)
        scale_slot = brw->vs_constant_map[i];
    }
  ASSERT_GE(scale_slot, 0) << "the local parameter is pushed";
  const uint32_t n = 4 + mapped;
  // The length counts pairs of vec4s, rounded up and less one. With one mapped parameter n is 5,
  // which takes three pairs and is written as 2.
  EXPECT_EQ(get(constants, CONST::buffer0_read_length), (n + 1) / 2 - 1);
  // Sized to reach just past the parameter being looked for: four vec4s of planes and padding,
  // then the slots up to and including its own.
  std::vector<float> floats(16 + 4 * (unsigned(scale_slot) + 1));
  ASSERT_EQ(drm_intel_bo_get_subdata(bo, brw->vs_push_constant_offset, floats.size() * 4, floats.data()), 0);
  // Four floats to a plane: float 6 is component 2 of plane 1.
  for (unsigned i = 0; i < 12; i++)
    EXPECT_EQ(floats[i], ctx->Transform._ClipUserPlane[i / 4][i % 4]) << "plane float " << i;
  for (unsigned i = 12; i < 16; i++)
    EXPECT_EQ(floats[i], 0.0f) << "the padding vec4";
  for (unsigned c = 0; c < 4; c++)
    EXPECT_EQ(floats[16 + 4 * unsigned(scale_slot) + c], scale[c]);
  ctx->Transform.ClipPlanesEnabled = 0;
}

TEST_P(Gen6State, StateBlocksFollowTheGlState) {
  gl_colorbuffer_state &col = ctx->Color;
  // One bit per draw buffer, so only buffer 0 blends; buffer 1 is checked against this further
  // down.
  col.BlendEnabled = 0x1;
  col.BlendSrcRGB = GL_SRC_ALPHA;
  col.BlendDstRGB = GL_ONE_MINUS_SRC_ALPHA;
  col.BlendSrcA = GL_SRC_ALPHA;
  col.BlendDstA = GL_ONE_MINUS_SRC_ALPHA;
  col.BlendEquationRGB = GL_FUNC_ADD;
  // Differs from the RGB equation on purpose, which forces the separate alpha blend path.
  col.BlendEquationA = GL_MIN;
  col.ColorMask[0][1] = 0;
  col.AlphaEnabled = 1;
  col.AlphaFunc = GL_GREATER;
  col.AlphaRef = 0.5f;
  col.DitherFlag = 1;
  const float blend_color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::memcpy(col.BlendColor, blend_color, sizeof blend_color);
  gl_stencil_state &st = ctx->Stencil;
  brw->intel.hw_stencil = true;
  fb.Visual.stencilBits = 8;
  st.Enabled = st.TestTwoSide = 1;
  // The test writes the GL state directly, so the in-effect flags are set by hand next to the
  // plain ones.
  st.EnabledInEffect = st.TwoSideInEffect = 1;
  // Back-face stencil values are taken from index 2, which is why the arrays below are filled at 0
  // and 2.
  st.BackFace = 2;
  st.Function[0] = GL_EQUAL;
  st.Function[2] = GL_NOTEQUAL;
  st.FailFunc[0] = GL_KEEP;
  st.FailFunc[2] = GL_ZERO;
  st.ZFailFunc[0] = GL_INCR;
  st.ZFailFunc[2] = GL_DECR;
  st.ZPassFunc[0] = GL_REPLACE;
  st.ZPassFunc[2] = GL_INVERT;
  st.Ref[0] = 0x12;
  st.Ref[2] = 0x34;
  st.ValueMask[0] = 0xf0;
  st.ValueMask[2] = 0x0f;
  // The front face writes nothing and the back face does, so the single write enable has to
  // consider both masks.
  st.WriteMask[0] = 0;
  st.WriteMask[2] = 0x55;
  ctx->Depth.Test = 1;
  ctx->Depth.Func = GL_LEQUAL;
  ctx->Depth.Mask = 0;
  draw();

  using BLEND = PKT_BLEND_STATE;
  const std::vector<uint32_t> blend = bo_words(brw->blend_state_bo, 16);
  // Each render target takes two words of the block: target 0 has words 0 and 1, target 1 has
  // words 2 and 3.
  const std::vector<uint32_t> rt0(blend.begin(), blend.begin() + 2), rt1(blend.begin() + 2, blend.begin() + 4);
  EXPECT_EQ(get(rt0, BLEND::blend_enable), 1u);
  EXPECT_EQ(get(rt0, BLEND::src_blend_factor), brw_translate_blend_factor(GL_SRC_ALPHA));
  EXPECT_EQ(get(rt0, BLEND::dst_blend_factor), brw_translate_blend_factor(GL_ONE_MINUS_SRC_ALPHA));
  EXPECT_EQ(get(rt0, BLEND::blend_func), brw_translate_blend_equation(GL_FUNC_ADD));
  EXPECT_EQ(get(rt0, BLEND::alpha_blend_func), brw_translate_blend_equation(GL_MIN));
  EXPECT_EQ(get(rt0, BLEND::alpha_src_blend_factor), brw_translate_blend_factor(GL_ONE)) << "min ignores factors";
  // GL's MIN and MAX take the source and destination unweighted, so the factors become ONE
  // although the state says GL_SRC_ALPHA and its complement.
  EXPECT_EQ(get(rt0, BLEND::alpha_dst_blend_factor), brw_translate_blend_factor(GL_ONE));
  EXPECT_EQ(get(rt0, BLEND::independent_alpha_blend_enable), 1u);
  EXPECT_EQ(get(rt0, BLEND::write_disable_green), 1u);
  EXPECT_EQ(
      get(rt0, BLEND::write_disable_red) | get(rt0, BLEND::write_disable_blue) | get(rt0, BLEND::write_disable_alpha),
      0u);
  EXPECT_EQ(get(rt0, BLEND::alpha_test_enable), 1u);
  EXPECT_EQ(get(rt0, BLEND::alpha_test_func), uint32_t(intel_translate_compare_func(GL_GREATER)));
  EXPECT_EQ(get(rt0, BLEND::dither_enable), 1u);
  EXPECT_EQ(get(rt1, BLEND::blend_enable), 0u) << "draw buffer 1 does not blend";
  // GL has one alpha test for all draw buffers, so it shows up on target 1 as well, even though
  // blending is off there.
  EXPECT_EQ(get(rt1, BLEND::alpha_test_enable), 1u);

  using CCS = PKT_COLOR_CALC_STATE;
  const std::vector<uint32_t> cc = bo_words(brw->color_calc_state_bo, 6);
  EXPECT_EQ(get(cc, CCS::stencil_ref), 0x12u);
  EXPECT_EQ(get(cc, CCS::back_stencil_ref), 0x34u);
  EXPECT_EQ(get(cc, CCS::alpha_test_float), 0u);
  // The reference is compared as a byte, in line with the float selector being 0 just above.
  EXPECT_EQ(get(cc, CCS::alpha_ref), brw_float_to_ubyte(0.5f));
  EXPECT_EQ(get_float(cc, CCS::constant_red), 0.25f);
  EXPECT_EQ(get_float(cc, CCS::constant_alpha), 1.0f);

  using DS = PKT_DEPTH_STENCIL_STATE;
  const std::vector<uint32_t> ds = bo_words(brw->depth_stencil_state_bo, 3);
  EXPECT_EQ(get(ds, DS::stencil_enable), 1u);
  EXPECT_EQ(get(ds, DS::stencil_func), uint32_t(intel_translate_compare_func(GL_EQUAL)));
  EXPECT_EQ(get(ds, DS::stencil_depth_fail_op), uint32_t(intel_stencil_op_to_hw(GL_INCR)));
  EXPECT_EQ(get(ds, DS::stencil_pass_op), uint32_t(intel_stencil_op_to_hw(GL_REPLACE)));
  EXPECT_EQ(get(ds, DS::two_sided_stencil_enable), 1u);
  EXPECT_EQ(get(ds, DS::back_stencil_func), uint32_t(intel_translate_compare_func(GL_NOTEQUAL)));
  EXPECT_EQ(get(ds, DS::back_stencil_fail_op), uint32_t(intel_stencil_op_to_hw(GL_ZERO)));
  EXPECT_EQ(get(ds, DS::back_stencil_pass_op), uint32_t(intel_stencil_op_to_hw(GL_INVERT)));
  EXPECT_EQ(get(ds, DS::stencil_write_enable), 1u) << "the back face writes";
  EXPECT_EQ(get(ds, DS::stencil_test_mask), 0xf0u);
  EXPECT_EQ(get(ds, DS::back_stencil_test_mask), 0x0fu);
  EXPECT_EQ(get(ds, DS::back_stencil_write_mask), 0x55u);
  EXPECT_EQ(get(ds, DS::depth_test_enable), 1u);
  EXPECT_EQ(get(ds, DS::depth_func), uint32_t(intel_translate_compare_func(GL_LEQUAL)));
  EXPECT_EQ(get(ds, DS::depth_write_enable), 0u);

  // A logic op replaces blending on every target.
  col.ColorLogicOpEnabled = col.LogicOpInEffect = 1;
  col.LogicOp = GL_XOR;
  draw();
  const std::vector<uint32_t> logic = bo_words(brw->blend_state_bo, 2);
  EXPECT_EQ(get(logic, BLEND::logic_op_enable), 1u);
  EXPECT_EQ(get(logic, BLEND::logic_op_func), uint32_t(intel_logic_op_to_hw(GL_XOR)));
  EXPECT_EQ(get(logic, BLEND::blend_enable), 0u);

  // Back to the first state: the cached blocks come back.
  drm_intel_bo *blocks[2] = {brw->depth_stencil_state_bo, brw->color_calc_state_bo};
  col.ColorLogicOpEnabled = col.LogicOpInEffect = 0;
  draw();
  // Equal state has to give the same buffer and different state another one, so comparing pointers
  // is enough to show that blocks are reused by content.
  drm_intel_bo *first_blend = brw->blend_state_bo;
  col.BlendEnabled = 0;
  draw();
  EXPECT_NE(brw->blend_state_bo, first_blend);
  col.BlendEnabled = 1;
  draw();
  EXPECT_EQ(brw->blend_state_bo, first_blend);
  EXPECT_EQ(brw->depth_stencil_state_bo, blocks[0]);
  EXPECT_EQ(brw->color_calc_state_bo, blocks[1]);
  st.Enabled = st.TestTwoSide = st.EnabledInEffect = st.TwoSideInEffect = 0;
}

TEST_P(Gen6State, ScissorRectangle) {
  // From the framebuffer's bounds (maxima exclusive), as the core clipped
  // them to the scissor box.
  struct Case {
    const char *name;
    uint32_t fb_name, height;
    // Bounds as the core gives them: window coordinates from the bottom, with maxima one past the
    // last pixel.
    int32_t xmin, xmax, ymin, ymax;
    // The expected rectangle has inclusive maxima. For the window case with y 10 to 20 of 480
    // rows, min_y is 480 - 20 = 460 and max_y is 480 - 10 - 1 = 469; a user framebuffer keeps 10
    // and 19. Empty bounds give a minimum of 1 beyond a maximum of 0, since an inclusive rectangle
    // cannot be empty otherwise.
    uint32_t min_x, min_y, max_x, max_y;
  } cases[] = {
      {"window, whole", 0, 480, 0, 640, 0, 480, 0, 0, 639, 479},
      {"window, y from the top", 0, 480, 5, 15, 10, 20, 5, 460, 14, 469},
      {"user framebuffer", 1, 480, 5, 15, 10, 20, 5, 10, 14, 19},
      {"empty x", 0, 480, 7, 7, 0, 480, 1, 1, 0, 0},
      {"empty y", 1, 480, 0, 640, 9, 9, 1, 1, 0, 0},
  };
  using RECT = PKT_SCISSOR_RECT;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fb.Name = c.fb_name;
    fb.Height = c.height;
    ctx->DrawBounds = {c.xmin, c.xmax, c.ymin, c.ymax};
    // Called directly, so that the bounds are the ones set here. The second half goes through
    // draw() instead, with the box coming from ctx->Scissor.
    gen6_upload_scissor_state(brw);
    const std::vector<uint32_t> rect = bo_words(brw->scissor_bo, 2);
    EXPECT_EQ(get(rect, RECT::min_x), c.min_x);
    EXPECT_EQ(get(rect, RECT::min_y), c.min_y);
    EXPECT_EQ(get(rect, RECT::max_x), c.max_x);
    EXPECT_EQ(get(rect, RECT::max_y), c.max_y);
  }
  fb.Name = 0;

  // A draw writes the rectangle whether or not the test is on; only the SF
  // command's enable follows it.
  using SF = PKT_3DSTATE_SF;
  fb.Width = 640;
  fb.Height = 480;
  ctx->Scissor.X = 5;
  ctx->Scissor.Y = 10;
  // The same box as in the second case above, so 5 and 469 are expected again when the test is on.
  ctx->Scissor.Width = ctx->Scissor.Height = 10;
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    ctx->Scissor.Enabled = on;
    const std::vector<uint32_t> sf = command(draw(), OP_CMD_3DSTATE_SF_STATE);
    EXPECT_EQ(get(sf, SF::scissor_enable), on ? 1u : 0u);
    EXPECT_TRUE(batch_points_at(brw->scissor_bo));
    const std::vector<uint32_t> rect = bo_words(brw->scissor_bo, 2);
    // With the test off the rectangle covers the whole window, which ends at row 479.
    EXPECT_EQ(get(rect, RECT::min_x), on ? 5u : 0u);
    EXPECT_EQ(get(rect, RECT::max_y), on ? 469u : 479u);
  }
  ctx->Scissor.Enabled = 0;
}

TEST_P(Gen6State, SfRasterisationRules) {
  using SF = PKT_3DSTATE_SF;
  struct Case {
    const char *name;
    // A plain function pointer: the lambdas capture nothing and change only the context they are
    // given.
    void (*set)(gl_context *);
    intel_field field;
    // Point widths count eighths of a pixel and line widths 128ths. A size of 2.5 rounds to 3
    // pixels, which is 24 for a point and 384 for a line. A point size of 300 is held at 255
    // pixels, or 2040, and a line width of 10 at 1022, just under 8 pixels.
    uint32_t value;
  } cases[] = {
      // Aliased points are whole pixels (halves up), at least one; the
      // size range clamps them; sprites keep eighths.
      {"point size 300", [](gl_context *c) { c->Point.Size = 300.0f; }, SF::point_width, 2040},
      {"point size 0", [](gl_context *c) { c->Point.Size = 0.0f; }, SF::point_width, 8},
      {"point size NaN", [](gl_context *c) { c->Point.Size = std::nanf(""); }, SF::point_width, 8},
      {"point size 2.5", [](gl_context *c) { c->Point.Size = 2.5f; }, SF::point_width, 24},
      {"point size 2.6", [](gl_context *c) { c->Point.Size = 2.6f; }, SF::point_width, 24},
      {"point size 9 over a maximum of 5",
       [](gl_context *c) {
         // The maximum wins over the size: 5 * 8 = 40.
         c->Point.Size = 9.0f;
         c->Point.MaxSize = 5.0f;
       },
       SF::point_width, 40},
      {"point size 1 under a minimum of 4",
       [](gl_context *c) {
         // The minimum lifts the size: 4 * 8 = 32.
         c->Point.Size = 1.0f;
         c->Point.MinSize = 4.0f;
       },
       SF::point_width, 32},
      {"sprite of size 2.6",
       [](gl_context *c) {
         // As a sprite the size keeps its fraction: 2.6 * 8 = 20.8, cut to 20, where an aliased
         // point of this size is rounded to 3 pixels and gives 24.
         c->Point.Size = 2.6f;
         c->Point.PointSprite = 1;
       },
       SF::point_width, 20},
      {"sprite of size 200.3",
       [](gl_context *c) {
         // 200.3 * 8 = 1602.4, again cut to the whole eighth.
         c->Point.Size = 200.3f;
         c->Point.PointSprite = 1;
       },
       SF::point_width, 1602},
      {"attenuated points", [](gl_context *c) { c->Point._Attenuated = 1; }, SF::use_point_width_state, 0},
      // Fixed function's size is the state's: only a program's comes with
      // its vertices.
      {"program point size without a program", [](gl_context *c) { c->VertexProgram.PointSizeEnabled = 1; },
       SF::use_point_width_state, 1},
      {"line width 10", [](gl_context *c) { c->Line.Width = 10.0f; }, SF::line_width, 1022},
      // Aliased lines are whole pixels (halves up), at least one;
      // smooth ones keep their width.
      {"line width 1.5", [](gl_context *c) { c->Line.Width = 1.5f; }, SF::line_width, 256},
      {"line width 2.5", [](gl_context *c) { c->Line.Width = 2.5f; }, SF::line_width, 384},
      {"line width 2.6", [](gl_context *c) { c->Line.Width = 2.6f; }, SF::line_width, 384},
      {"negative line width", [](gl_context *c) { c->Line.Width = -1.0f; }, SF::line_width, 128},
      {"smooth line width 1.5",
       [](gl_context *c) {
         // A smooth line keeps its width: 1.5 * 128 = 192, where the aliased line above was
         // rounded to 2 pixels and gave 256.
         c->Line.Width = 1.5f;
         c->Line.SmoothFlag = 1;
       },
       SF::line_width, 192},
      {"smooth lines", [](gl_context *c) { c->Line.SmoothFlag = 1; }, SF::aa_enable, 1},
      {"no culling", [](gl_context *c) { c->Polygon.CullFlag = 0; }, SF::cull_mode, 1},
      {"cull front", [](gl_context *c) { c->Polygon.CullFlag = 1, c->Polygon.CullFaceMode = GL_FRONT; }, SF::cull_mode,
       2},
      {"cull back", [](gl_context *c) { c->Polygon.CullFlag = 1, c->Polygon.CullFaceMode = GL_BACK; }, SF::cull_mode,
       3},
      {"cull both", [](gl_context *c) { c->Polygon.CullFlag = 1, c->Polygon.CullFaceMode = GL_FRONT_AND_BACK; },
       SF::cull_mode, 0},
      {"front points", [](gl_context *c) { c->Polygon.FrontMode = GL_POINT; }, SF::front_fill_mode, 2},
      {"back lines", [](gl_context *c) { c->Polygon.BackMode = GL_LINE; }, SF::back_fill_mode, 1},
      {"clockwise front, window", [](gl_context *c) { c->Polygon.FrontFace = GL_CW; }, SF::front_winding_ccw, 0},
      {"counter-clockwise front, window", [](gl_context *c) { c->Polygon.FrontFace = GL_CCW; }, SF::front_winding_ccw,
       1},
      {"offset lines", [](gl_context *c) { c->Polygon.OffsetLine = 1; }, SF::depth_offset_wireframe, 1},
      {"first vertex", [](gl_context *c) { c->Light.ProvokingVertex = GL_FIRST_VERTEX_CONVENTION; },
       SF::trifan_provoking_vertex, 1},
      {"lower-left sprites", [](gl_context *c) { c->Point.SpriteOrigin = GL_LOWER_LEFT; },
       SF::point_sprite_origin_lower_left, 1},
  };
  // Copies of each state group the setters touch. They are put back after each case so that one
  // setting cannot leak into the next expectation.
  const gl_point_state point = ctx->Point;
  const gl_line_state line = ctx->Line;
  const gl_polygon_state polygon = ctx->Polygon;
  const gl_light_state light = ctx->Light;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.set(ctx);
    const std::vector<uint32_t> sf = command(draw(), OP_CMD_3DSTATE_SF_STATE);
    ASSERT_EQ(sf.size(), 20u);
    EXPECT_EQ(get(sf, c.field), c.value);
    // The smooth cases whose field lies in the line width's word also need bits 31, 16 and 14 of
    // word 3 to be set together.
    if (c.field.word == SF::line_width.word && ctx->Line.SmoothFlag) {
      EXPECT_EQ(sf[3] & 0x80014000u, 0x80014000u);
    }
    ctx->Point = point;
    ctx->Line = line;
    ctx->Polygon = polygon;
    ctx->Light = light;
    // This flag belongs to the vertex program state, which is not among the saved copies, so it is
    // cleared by hand.
    ctx->VertexProgram.PointSizeEnabled = 0;
  }
  // A user framebuffer flips the winding and the sprite origin (its rows
  // run up).
  fb.Name = 1;
  ctx->Polygon.FrontFace = GL_CCW;
  // The window cases above expect 1 for the same GL setting.
  EXPECT_EQ(get(command(draw(), OP_CMD_3DSTATE_SF_STATE), SF::front_winding_ccw), 0u);
  EXPECT_EQ(get(command(draw(), OP_CMD_3DSTATE_SF_STATE), SF::point_sprite_origin_lower_left), 1u);
  ctx->Point.SpriteOrigin = GL_LOWER_LEFT;
  // The flip works both ways: a lower-left origin gives 0 here and 1 for the window.
  EXPECT_EQ(get(command(draw(), OP_CMD_3DSTATE_SF_STATE), SF::point_sprite_origin_lower_left), 0u);
  ctx->Point = point;
  fb.Name = 0;
  ctx->Polygon = polygon;

  // Offsets are written as given, the units doubled.
  ctx->Polygon.OffsetUnits = 1.5f;
  ctx->Polygon.OffsetFactor = 4.0f;
  const std::vector<uint32_t> sf = command(draw(), OP_CMD_3DSTATE_SF_STATE);
  EXPECT_EQ(get_float(sf, SF::depth_offset_constant), 3.0f);
  EXPECT_EQ(get_float(sf, SF::depth_offset_scale), 4.0f);
  ctx->Polygon = polygon;
}

// The program reads position and colour, and the test follows them from the SF outputs to the WM
// flags, then its local parameter into the push constant buffer.
TEST_P(Gen6State, FragmentProgramInputsAndPushConstants) {
  gl_program *fp = use_program(GL_FRAGMENT_PROGRAM_ARB, kFragmentProgram);
  const float bias[4] = {0.5f, 0.25f, 0.125f, 2.0f};
  std::memcpy(fp->LocalParams[0], bias, sizeof bias);
  ctx->Light.ShadeModel = GL_FLAT;
  const std::vector<uint32_t> batch = draw();
  EXPECT_EQ(decode(batch), 0);
  ASSERT_EQ(ctx->FragmentProgram._Current, fp);
  const uint32_t inputs = fp->InputsRead;
  // Bits 0 and 1 of the inputs. With both read, position is output 0 and colour 0 is output 1,
  // which is why the flat shading mask below is 0x2.
  ASSERT_EQ(inputs & 0x3u, 0x3u) << "position and colour 0";

  using SF = PKT_3DSTATE_SF;
  const std::vector<uint32_t> sf = command(batch, OP_CMD_3DSTATE_SF_STATE);
  ASSERT_EQ(sf.size(), 20u);
  EXPECT_EQ(get(sf, SF::num_outputs), uint32_t(__builtin_popcount(inputs)));
  EXPECT_EQ(get(sf, SF::swizzle_enable), 1u);
  EXPECT_EQ(get(sf, SF::constant_interpolation_enables), 0x2u) << "colour 0 under flat shading";
  // The length counts pairs of vertex outputs, rounded up: five written outputs need a length of
  // 3.
  EXPECT_EQ(get(sf, SF::urb_entry_read_length), (brw_popcount_bits(brw->vs_program_data->outputs_written) + 1) / 2);
  EXPECT_EQ(get(sf, SF::urb_entry_read_offset), 1u);
  // Both sources go through the helper that SfAttributeIndices checks on its own, so only its use
  // in the command is tested here.
  EXPECT_EQ(get(sf, SF::attr0_source), gen6_sf_attribute_index(brw, 0, false));
  EXPECT_EQ(get(sf, SF::attr1_source), gen6_sf_attribute_index(brw, 1, false));

  using WM = PKT_3DSTATE_WM;
  const std::vector<uint32_t> wm = command(batch, OP_CMD_3DSTATE_WM_STATE);
  ASSERT_EQ(wm.size(), 9u);
  // The fixed-function draw expects 0 here; the flag follows from what this program does.
  EXPECT_EQ(get(wm, WM::program_uses_killpixel), 1u);
  EXPECT_EQ(get(wm, WM::program_computes_depth), 1u);
  EXPECT_EQ(get(wm, WM::program_uses_depth), 1u);
  EXPECT_EQ(get(wm, WM::program_uses_w), 1u);
  EXPECT_EQ(get(wm, WM::thread_dispatch_enable), 1u);
  EXPECT_EQ(get(wm, WM::num_sf_outputs), uint32_t(__builtin_popcount(inputs)));

  // The parameter is pushed: the buffer holds its value.
  const brw_wm_program_data &data = *brw->wm_prog_data;
  using CONST = PKT_3DSTATE_CONSTANT_PS;
  const std::vector<uint32_t> constants = command(batch, OP_CMD_3DSTATE_CONSTANT_PS_STATE);
  ASSERT_EQ(constants.size(), 5u);
  ASSERT_GT(data.push_param_count, 0u);
  EXPECT_EQ(get(constants, CONST::buffer0_valid), 1u);
  const uint32_t width = data.simd_width;
  // The count is rounded up to whole groups of the dispatch width, then given in units of eight
  // floats, less one. Four parameters give 16 / 8 - 1 = 1 at width 16 and 8 / 8 - 1 = 0 at width
  // 8.
  EXPECT_EQ(get(constants, CONST::buffer0_read_length), (data.push_param_count + width - 1) / width * width / 8 - 1);
  ASSERT_NE(brw->wm_push_constant_bo, nullptr);
  EXPECT_TRUE(batch_points_at(brw->wm_push_constant_bo));
  std::vector<float> values(data.push_param_count);
  ASSERT_EQ(drm_intel_bo_get_subdata(brw->wm_push_constant_bo, brw->wm_push_constant_offset, values.size() * 4,
                                     values.data()),
            0);
  for (uint32_t i = 0; i < data.push_param_count; i++) {
    // Kind 0 is pushed as the float it is. The other kinds are converted, so their bits would not
    // compare as floats, and a null pointer has no value to compare with.
    if (data.push_param_kinds[i] == 0 && data.push_params[i]) {
      EXPECT_EQ(values[i], *data.push_params[i]) << i;
    }
  }
}

// Flat shading holds the SF outputs that carry colours constant; the mask
// names them by output index (the fragment inputs in increasing order).
TEST_P(Gen6State, FlatShadingMarksTheColourOutputs) {
  struct Case {
    const char *name;
    const char *body;
    GLenum shade;
    // Bit n stands for output n, not for a fixed attribute. The secondary colour is output 0 when
    // read alone (0x1), but output 1 when position comes before it (0x2).
    long mask;
  } const cases[] = {
      {"secondary colour alone", "MOV result.color, fragment.color.secondary;\n", GL_FLAT, 0x1},
      {"both colours", "ADD result.color, fragment.color, fragment.color.secondary;\n", GL_FLAT, 0x3},
      {"position and colour 0", "MUL result.color, fragment.color, fragment.position;\n", GL_FLAT, 0x2},
      {"texture coordinate after the secondary colour",
       "ADD result.color, fragment.texcoord[0], fragment.color.secondary;\n", GL_FLAT, 0x1},
      {"position, secondary colour, texture coordinate",
       "ADD result.color, fragment.texcoord[0], fragment.color.secondary;\n"
       "ADD result.color.x, fragment.position, fragment.color.secondary;\n",
       GL_FLAT, 0x2},
      {"smooth", "ADD result.color, fragment.color, fragment.color.secondary;\n", GL_SMOOTH, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    use_program(GL_FRAGMENT_PROGRAM_ARB, (std::string("!!ARBfp1.0\n") + c.body + "END\n").c_str());
    ctx->Light.ShadeModel = c.shade;
    // Looked up by field name in the decoded listing, so the check also covers the decoder's view
    // of the command.
    EXPECT_EQ(decoded_field(listing(draw()), "constant_interpolation_enables"), c.mask);
  }
  // Back to smooth shading, because the last case is what would otherwise decide the state left
  // behind.
  ctx->Light.ShadeModel = GL_SMOOTH;
}

// Point sprites replace the SF outputs that carry the texture coordinates
// of the units asking for it, named by output index as well: a unit the
// program does not read, or sprites off, replace nothing.
TEST_P(Gen6State, PointSpritesMarkTheTextureCoordinateOutputs) {
  struct Case {
    const char *name;
    const char *body;
    bool sprites;
    // In the third case the inputs in order are the secondary colour and textures 0, 3 and 5, at
    // outputs 0 to 3. Units 0 and 3 ask for replacement, which sets bits 1 and 2, so the mask is
    // 0x6.
    long mask;
  } const cases[] = {
      {"colour 0 then texture 3", "MUL result.color, fragment.color, fragment.texcoord[3];\n", true, 0x2},
      {"texture 3 alone", "MOV result.color, fragment.texcoord[3];\n", true, 0x1},
      {"textures 0 and 3 after the secondary colour",
       "ADD result.color, fragment.texcoord[0], fragment.color.secondary;\n"
       "ADD result.color.x, fragment.texcoord[3], fragment.texcoord[5];\n",
       true, 0x6},
      {"sprites off", "MUL result.color, fragment.color, fragment.texcoord[3];\n", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    use_program(GL_FRAGMENT_PROGRAM_ARB, (std::string("!!ARBfp1.0\n") + c.body + "END\n").c_str());
    ctx->Point.PointSprite = c.sprites;
    // Both units ask in each case, also where the program does not read unit 0, which then must
    // not add a bit.
    ctx->Point.CoordReplace[0] = ctx->Point.CoordReplace[3] = 1;
    EXPECT_EQ(decoded_field(listing(draw()), "point_sprite_enables"), c.mask);
  }
  ctx->Point.PointSprite = 0;
  ctx->Point.CoordReplace[0] = ctx->Point.CoordReplace[3] = 0;
}

TEST_P(Gen6State, SfAttributeIndices) {
  // A zeroed record stands in for the compiled program, as only the mask of written outputs varies
  // between the cases. It lives on the stack, so the saved pointer has to go back before the test
  // returns.
  brw_vs_program_data data{};
  const brw_vs_program_data *saved = brw->vs_program_data;
  brw->vs_program_data = &data;
  auto slots = [](std::initializer_list<unsigned> list) {
    uint64_t mask = 0;
    // The one is widened before the shift, so that slots from 32 upwards would work too.
    for (unsigned s : list)
      mask |= uint64_t(1) << s;
    return mask;
  };
  struct Case {
    const char *name;
    uint64_t outputs;
    unsigned attribute;
    bool two_side;
    // The index is the number of written outputs ahead of the wanted one, leaving out position
    // (slot 0) and point size (slot 12). With two sides each back colour, slots 13 and 14, counts
    // right after its front colour: colour 1 is then at 2, and a texture after both pairs at 4.
    // The two-sided colour cases also expect 0x40.
    uint32_t index;
  } cases[] = {
      {"position", slots({0, 1}), 0, false, 0},
      {"colour 0 first", slots({0, 1, 4}), 1, false, 0},
      {"texture 0 after colour 0", slots({0, 1, 4}), 4, false, 1},
      {"point size is not counted", slots({0, 1, 12, 16}), 14, false, 1},
      {"varying 0 after back colours", slots({0, 1, 13, 16}), 14, false, 2},
      {"face reads nothing", slots({0, 1, 4}), 12, false, 0},
      {"two-sided colour 0", slots({0, 1, 13}), 1, true, 0x40},
      {"two-sided colour 1 with both pairs", slots({0, 1, 2, 13, 14}), 2, true, 2 | 0x40},
      {"two-sided texture after colours", slots({0, 1, 2, 4, 13, 14}), 4, true, 2 + 2},
      {"one-sided back colours ignored", slots({0, 1, 2, 4, 13, 14}), 1, false, 0},
      {"no back colour: plain index", slots({0, 1, 4}), 4, true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    data.outputs_written = c.outputs;
    EXPECT_EQ(gen6_sf_attribute_index(brw, c.attribute, c.two_side), c.index);
  }
  brw->vs_program_data = saved;
}

TEST_P(Gen6State, UrbEntriesFromTheVertexSize) {
  // A draw is needed first, to have a vertex program record to copy.
  draw();
  // The size is varied in a copy, which leaves the program's own record as it was.
  brw_vs_program_data data = *brw->vs_program_data;
  const brw_vs_program_data *saved = brw->vs_program_data;
  brw->vs_program_data = &data;
  // 0 has to behave like 1, and 9 gives the fewest entries of the four.
  for (uint32_t size : {0u, 1u, 3u, 9u}) {
    SCOPED_TRACE(size);
    data.vue_entry_size = size;
    brw->brw_dirty = 0;
    gen6_prepare_urb(brw);
    const uint32_t units = std::max(size, 1u);
    EXPECT_EQ(brw->urb.vs_entry_size, units);
    EXPECT_EQ(brw->urb.nr_vs_entries,
              std::min(brw->vs_max_urb_entries, brw->urb_capacity * 1024 / (units * 128)) & ~3u);
    // Even the largest size tried here has to leave at least 24 entries.
    EXPECT_GE(brw->urb.nr_vs_entries, 24u);
    EXPECT_EQ(brw->urb.nr_gs_entries, 0u);
  }
  brw->brw_dirty = 0;
  // Called again with the size of the last round: as nothing changes, the flag that announces a
  // new layout must stay clear.
  gen6_prepare_urb(brw);
  EXPECT_EQ(brw->brw_dirty & BRW_NEW_URB_FENCE, 0u) << "unchanged";
  // data goes out of scope here, so the context must not keep pointing at it.
  brw->vs_program_data = saved;
}

TEST_P(Gen6State, PushParameterKinds) {
  struct Case {
    float value;
    // Expected bits by kind. Kind 0 keeps the float's own bits. Kind 1 cuts towards zero (-2.75 to
    // -2), stops at 0x7fffffff and turns NaN into 0. Kind 2 wraps -1 to all ones and holds 1e30 at
    // 0xfffffc00. Kind 3 gives 1 for a value other than zero, so also for -0.5.
    uint32_t kind, bits;
  } cases[] = {
      {2.75f, 0, 0x40300000u}, {-2.75f, 1, uint32_t(-2)}, {3e9f, 1, 0x7fffffffu},
      {3e9f, 2, 3000000000u},  {-1.0f, 2, 0xffffffffu},   {0.0f, 3, 0},
      {-0.5f, 3, 1},           {std::nanf(""), 1, 0},     {1e30f, 2, 0xfffffc00u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(gen6_convert_push_param(c.value, c.kind), c.bits) << "kind " << c.kind;
  }
}

}  // namespace
}  // namespace brw_test

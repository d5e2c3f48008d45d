// The WM unit state of generations 4 and 5, read back from its buffer after
// a draw, against the compiled program's data and the GL state; and the WM
// scratch space.
#include "dri/hx40/brw_wm.h"
#include "main/shaderobj.h"
#include "unit_state_fixture.h"

namespace brw_test {
namespace {

using WM = PKT_WM_UNIT_STATE;

// Checks the WM unit state of generations 4 and 5 by drawing or uploading, then reading eleven
// dwords back from the unit's buffer. A test changes the GL context or the driver record, calls
// draw() or brw_upload_wm_unit(), and looks at single fields through unit(). Tests that call the
// upload directly start from the state an earlier draw left in brw, so that draw has to come
// first. Pointers swapped into brw or the context are put back before the objects they name go
// away.
class WmUnitState : public UnitStateDraw {
 protected:
  void SetUp() override {
    UnitStateDraw::SetUp();
    // A skip raised in SetUp keeps the test body from running, while TearDown still runs.
    if (gen() >= 6)
      GTEST_SKIP() << "generation 6 programs the WM with a command";
  }
  std::vector<uint32_t> unit() { return bo_words(brw->wm_unit_bo, 11); }
  // The unit state for program data of our own.
  std::vector<uint32_t> unit_for(const brw_wm_program_data &data) {
    const brw_wm_program_data *saved = brw->wm_prog_data;
    // Only the pointer is swapped, so data has to live just until the upload returns. The words
    // are read after the pointer is restored, which is fine because the unit is in its buffer by
    // then.
    brw->wm_prog_data = &data;
    brw_upload_wm_unit(brw);
    brw->wm_prog_data = saved;
    return unit();
  }
};
INSTANTIATE_TEST_SUITE_P(Chips, WmUnitState, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(WmUnitState, FieldsFollowTheProgramData) {
  struct Case {
    const char *name;
    const char *program;  // null: fixed function
    bool kill, depth, position;
  } cases[] = {
      {"fixed function", nullptr, false, false, false},
      {"fragment program", kFragmentProgram, true, false, true},  // depth needs a depth region
  };
  // Fixed function has to come first: a program bound by use_program stays current for the cases
  // after it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.program)
      use_program(GL_FRAGMENT_PROGRAM_ARB, c.program);
    EXPECT_EQ(decode(draw()), 0);
    if (c.program) {
      EXPECT_EQ(ctx->FragmentProgram._Current, programs.back());
    }
    ASSERT_NE(brw->wm_prog_data, nullptr);
    ASSERT_NE(brw->wm_program_bo, nullptr);
    const brw_wm_program_data &data = *brw->wm_prog_data;
    const std::vector<uint32_t> wm = unit();
    // The register count is stored in blocks of 16, less one: 16 registers give 0, 17 give 1 and
    // 40 give 2.
    EXPECT_EQ(get(wm, WM::grf_reg_count), (data.grf_count + 15) / 16 - 1);
    // The field is masked but not shifted, so equality also demands that the program's address has
    // no bits outside the field.
    EXPECT_EQ(wm[0] & intel_field_bits(WM::kernel_start), uint32_t(brw->wm_program_bo->offset64));
    // Generation 5 must leave the count at zero even when surfaces are bound.
    EXPECT_EQ(get(wm, WM::binding_table_entry_count), gen() == 5 ? 0u : brw->wm_surface_count);
    EXPECT_EQ(get(wm, WM::floating_point_mode), 1u);
    EXPECT_EQ(get(wm, WM::depth_coef_urb_read_offset), 1u);
    EXPECT_EQ(wm[2], 0u) << "no scratch";
    EXPECT_EQ(get(wm, WM::const_urb_entry_read_length), data.const_read_regs);
    EXPECT_EQ(get(wm, WM::const_urb_entry_read_offset), brw->curbe.fp_base);
    EXPECT_EQ(get(wm, WM::urb_entry_read_length), data.attr_read_regs);
    EXPECT_EQ(get(wm, WM::urb_entry_read_offset), 0u);
    EXPECT_EQ(get(wm, WM::dispatch_grf_start_reg), data.first_const_grf);
    EXPECT_EQ(wm[4], 0u) << "no samplers, no statistics";
    // The field holds the thread limit less one.
    EXPECT_EQ(get(wm, WM::max_threads), brw->wm_thread_limit - 1);
    EXPECT_EQ(get(wm, WM::program_uses_killpixel), c.kill ? 1u : 0u);
    EXPECT_EQ(get(wm, WM::program_computes_depth), c.depth ? 1u : 0u);
    EXPECT_EQ(get(wm, WM::program_uses_depth), c.position ? 1u : 0u);
    EXPECT_EQ(get(wm, WM::thread_dispatch_enable), 1u);
    EXPECT_EQ(get(wm, WM::early_depth_test), 1u);
    EXPECT_EQ(get(wm, WM::line_endcap_aa_region_width), 1u);
    EXPECT_EQ(get(wm, WM::enable_16_pix), 1u) << "not GLSL";
    EXPECT_EQ(get(wm, WM::enable_8_pix), 0u);
    // Dwords 6 and 7 carry the depth offset constant and scale, zero here because polygon offset
    // is off.
    for (unsigned i = 6; i < 11; i++)
      EXPECT_EQ(wm[i], 0u) << "dword " << i;
    // The address alone is not enough: the unit's buffer must also refer to the program's buffer,
    // so the kernel keeps the two together and can patch the address.
    EXPECT_TRUE(drm_intel_bo_references(brw->wm_unit_bo, brw->wm_program_bo));
  }
}

TEST_P(WmUnitState, ThreadDispatchNeedsColourDepthOrKill) {
  // Clears the masks of every draw buffer, not just the first, so no colour output is left to
  // justify a thread.
  std::memset(ctx->Color.ColorMask, 0, sizeof ctx->Color.ColorMask);
  draw();
  EXPECT_EQ(get(unit(), WM::thread_dispatch_enable), 0u) << "every channel masked";
  EXPECT_FALSE(brw_any_color_output_written(brw));
  ctx->Color.AlphaEnabled = 1;
  ctx->Color.AlphaFunc = GL_GREATER;
  draw();
  EXPECT_EQ(get(unit(), WM::thread_dispatch_enable), 1u) << "the alpha test kills";
  EXPECT_EQ(get(unit(), WM::program_uses_killpixel), 1u);
  // The alpha test goes off before blue is enabled, so the dispatch seen next can only come from
  // the colour write.
  ctx->Color.AlphaEnabled = 0;
  ctx->Color.ColorMask[0][2] = 1;
  draw();
  EXPECT_EQ(get(unit(), WM::thread_dispatch_enable), 1u) << "blue written";
  EXPECT_TRUE(brw_any_color_output_written(brw));
  // No draw follows: the helper is asked directly and must look at the current framebuffer as well
  // as at the mask.
  fb.DrawRenderbuffers[0] = nullptr;
  EXPECT_FALSE(brw_any_color_output_written(brw)) << "no renderbuffer";
}

TEST_P(WmUnitState, RasterStateAndPolygonOffset) {
  ctx->Polygon.StippleFlag = 1;
  ctx->Line.StippleFlag = 1;
  // Units and factor are set while the offset is still disabled, to show that the enable gates the
  // values and not only the enable bit.
  ctx->Polygon.OffsetUnits = 1.5f;
  ctx->Polygon.OffsetFactor = -2.0f;
  draw();
  std::vector<uint32_t> wm = unit();
  EXPECT_EQ(get(wm, WM::polygon_stipple), 1u);
  EXPECT_EQ(get(wm, WM::line_stipple), 1u);
  EXPECT_EQ(get(wm, WM::global_depth_offset_enable), 0u);
  EXPECT_EQ(wm[6], 0u) << "no offset without GL_POLYGON_OFFSET_FILL";
  EXPECT_EQ(wm[7], 0u);
  ctx->Polygon.OffsetFill = 1;
  draw();
  wm = unit();
  EXPECT_EQ(get(wm, WM::global_depth_offset_enable), 1u);
  // The constant is twice the GL units, 1.5 giving 3.0, while the factor goes through unchanged.
  // Both are exact in binary, so plain equality works.
  EXPECT_EQ(get_float(wm, WM::global_depth_offset_constant), 3.0f);
  EXPECT_EQ(get_float(wm, WM::global_depth_offset_scale), -2.0f);
  ctx->Polygon.OffsetFill = 0;
  ctx->Polygon.StippleFlag = ctx->Line.StippleFlag = 0;
}

TEST_P(WmUnitState, SamplersAndStatistics) {
  draw();
  drm_intel_bo *samplers = drm_intel_bo_alloc(bufmgr(), "samplers", 4096, 64);
  ASSERT_NE(samplers, nullptr);
  drm_intel_bo *saved = brw->sampler_bo;
  brw->sampler_bo = samplers;
  struct Case {
    // The generation 4 values fit (count + 1) / 4 in whole numbers: 1 gives 0, 3 gives 1, 7 gives
    // 2 and 16 gives 4.
    uint32_t count, gen4_field;
  } cases[] = {{1, 0}, {3, 1}, {7, 2}, {16, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    brw->sampler_count = c.count;
    // Uploads without a draw, so the unit is built from the count and buffer set by hand here.
    brw_upload_wm_unit(brw);
    const std::vector<uint32_t> wm = unit();
    EXPECT_EQ(get(wm, WM::sampler_count), gen() == 5 ? 0u : c.gen4_field);
    EXPECT_EQ(wm[4] & intel_field_bits(WM::sampler_state), uint32_t(samplers->offset64));
    EXPECT_TRUE(drm_intel_bo_references(brw->wm_unit_bo, samplers));
  }
  brw->sampler_count = 0;
  brw->sampler_bo = saved;
  brw_upload_wm_unit(brw);
  EXPECT_FALSE(drm_intel_bo_references(brw->wm_unit_bo, samplers));
  // The test's own reference goes last, after brw has its old buffer back and a unit that does not
  // refer to this one.
  drm_intel_bo_unreference(samplers);

  // An occlusion query or "stats" turns the statistics on.
  brw->intel.active_occlusion_queries = 1;
  brw_upload_wm_unit(brw);
  EXPECT_EQ(get(unit(), WM::statistics_enable), 1u);
  brw->intel.active_occlusion_queries = 0;
  brw_upload_wm_unit(brw);
  EXPECT_EQ(get(unit(), WM::statistics_enable), 0u);
  // The surface count changes along with the debug flag so that the upload meets a key it has not
  // seen and cannot answer with the earlier unit, whose statistics were off.
  INTEL_DEBUG = DEBUG_STATS;
  brw->wm_surface_count = 3;  // a new key
  brw_upload_wm_unit(brw);
  EXPECT_EQ(get(unit(), WM::statistics_enable), 1u);
  EXPECT_EQ(get(unit(), WM::binding_table_entry_count), gen() == 5 ? 0u : 3u);
  // INTEL_DEBUG is global and would otherwise leak into the tests that follow.
  INTEL_DEBUG = 0;
  brw->wm_surface_count = 0;
}

// Inputs of the key the draw cannot set up here: a depth region and a
// linked GLSL fragment shader (only their presence is read).
TEST_P(WmUnitState, DepthOutputAndGlslDispatch) {
  use_program(GL_FRAGMENT_PROGRAM_ARB, kFragmentProgram);
  draw();
  EXPECT_EQ(get(unit(), WM::program_computes_depth), 0u) << "no depth region";
  // Any non-null pointer serves as the region. It must be gone again before anything treats it as
  // a real one.
  brw->depth_region = reinterpret_cast<intel_region_record *>(&fb);
  brw_upload_wm_unit(brw);
  EXPECT_EQ(get(unit(), WM::program_computes_depth), 1u);
  brw->depth_region = nullptr;

  gl_shader_program glsl{};
  glsl._LinkedShaders[VORN_STAGE_FRAGMENT] = reinterpret_cast<gl_shader *>(&fb);
  gl_shader_program *saved = ctx->Shader.CurrentFragmentProgram;
  // The program record lives on this stack frame, so the saved pointer has to return before the
  // test ends.
  ctx->Shader.CurrentFragmentProgram = &glsl;
  brw_upload_wm_unit(brw);
  EXPECT_EQ(get(unit(), WM::enable_8_pix), 1u);
  EXPECT_EQ(get(unit(), WM::enable_16_pix), 0u);
  ctx->Shader.CurrentFragmentProgram = saved;
  brw_upload_wm_unit(brw);
  EXPECT_EQ(get(unit(), WM::enable_16_pix), 1u);
}

TEST_P(WmUnitState, ScratchSpace) {
  draw();
  // A copy, because the loop changes the scratch size and the compiled program's own data must
  // stay as it is.
  brw_wm_program_data data = *brw->wm_prog_data;
  struct Case {
    uint32_t per_thread, code;
    // The code is the power of two above 1024 bytes: 1024 gives 0, 2048 gives 1, 8192 gives 3. The
    // buffer is replaced only when it is too small, so 1024 after 2048 and 2048 after 8192 keep
    // the one they find.
    bool new_bo;
  } cases[] = {{2048, 1, true}, {1024, 0, false}, {8192, 3, true}, {2048, 1, false}};
  drm_intel_bo *last = nullptr;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.per_thread);
    data.scratch_size = c.per_thread;
    const std::vector<uint32_t> wm = unit_for(data);
    ASSERT_NE(brw->wm_scratch_bo, nullptr);
    EXPECT_EQ(brw->wm_scratch_bo != last, c.new_bo);
    last = brw->wm_scratch_bo;
    // Every thread's space (the buffer manager may round it up).
    EXPECT_GE(brw->wm_scratch_bo->size, uint64_t(c.per_thread) * brw->wm_thread_limit);
    // The code follows the current program's need, not the size of the buffer: the last case
    // writes 1 although the space was made for 8192 bytes a thread.
    EXPECT_EQ(get(wm, WM::per_thread_scratch_space), c.code);
    EXPECT_EQ(wm[2] & intel_field_bits(WM::scratch_space_base), uint32_t(last->offset64));
    EXPECT_TRUE(drm_intel_bo_references(brw->wm_unit_bo, last));
  }
  // Without scratch the bo stays for later programs, unreferenced by the
  // unit.
  data.scratch_size = 0;
  EXPECT_EQ(unit_for(data)[2], 0u);
  EXPECT_EQ(brw->wm_scratch_bo, last);
  EXPECT_FALSE(drm_intel_bo_references(brw->wm_unit_bo, last));
}

}  // namespace
}  // namespace brw_test

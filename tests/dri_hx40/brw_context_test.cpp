// The backend context: per-chip commands, flags and limits, GL limits, the
// context operations and the refusal of other chips.
#include <gtest/gtest.h>

#include "brw_fixture.h"
#include "dri/hx40/brw_driver.h"
#include "dri/hx40/brw_wm.h"
#include "dri/intel/intel_regions.h"
#include "main/context.h"
#include "main/errors.h"
#include "main/get.h"

namespace {

using namespace brw_test;

// The rows below fill this struct by position, so a field added or moved here has to be added or
// moved in every row. The five bools stand next to each other, and swapping two of them would
// still compile.
struct chip_expect {
  uint32_t id;
  uint16_t vf_statistics_cmd;
  uint32_t pipeline_select_cmd;
  bool tile_offset, compr4, negative_rhw, aa_line, plane;
  // The last value, vs_max_urb_entries, is nonzero only in the rows from 0x0102 to 0x0126 and is
  // expected to be 0 for the other chips.
  uint32_t urb, vs_threads, wm_threads, vs_max_urb_entries;
};

// Every chip id contexts are made for, but the two B43 ids, which the
// installed libdrm_intel cannot make a buffer manager for.
const chip_expect kChipExpect[] = {
    {0x2972, 0x780b, 0x6104, false, false, true, false, false, 256, 16, 32, 0},
    {0x2982, 0x780b, 0x6104, false, false, true, false, false, 256, 16, 32, 0},
    {0x29a2, 0x780b, 0x6104, false, false, true, false, false, 256, 16, 32, 0},
    {0x2992, 0x780b, 0x6104, false, false, true, false, false, 256, 16, 32, 0},
    {0x2a02, 0x780b, 0x6104, false, false, true, false, false, 256, 16, 32, 0},
    {0x2a12, 0x780b, 0x6104, false, false, true, false, false, 256, 16, 32, 0},
    {0x2a42, 0x680b, 0x6904, true, true, false, true, true, 384, 32, 50, 0},
    {0x2e02, 0x680b, 0x6904, true, true, false, true, true, 384, 32, 50, 0},
    {0x2e12, 0x680b, 0x6904, true, true, false, true, true, 384, 32, 50, 0},
    {0x2e22, 0x680b, 0x6904, true, true, false, true, true, 384, 32, 50, 0},
    {0x2e32, 0x680b, 0x6904, true, true, false, true, true, 384, 32, 50, 0},
    {0x0042, 0x680b, 0x6904, true, true, false, true, true, 1024, 72, 72, 0},
    {0x0046, 0x680b, 0x6904, true, true, false, true, true, 1024, 72, 72, 0},
    {0x0102, 0x680b, 0x6904, true, false, false, true, true, 32, 24, 40, 256},
    {0x0106, 0x680b, 0x6904, true, false, false, true, true, 32, 24, 40, 256},
    {0x010a, 0x680b, 0x6904, true, false, false, true, true, 32, 24, 40, 256},
    {0x0112, 0x680b, 0x6904, true, false, false, true, true, 64, 60, 40, 128},
    {0x0116, 0x680b, 0x6904, true, false, false, true, true, 64, 60, 40, 128},
    {0x0122, 0x680b, 0x6904, true, false, false, true, true, 64, 60, 40, 128},
    {0x0126, 0x680b, 0x6904, true, false, false, true, true, 64, 60, 40, 128},
};

// The whole expectation row is the test parameter, so the id that opens the screen and the values
// checked afterwards cannot drift apart.
class BrwChipLimits : public intel_test::IntelFixture, public ::testing::WithParamInterface<chip_expect> {
 protected:
  void SetUp() override { open_screen(GetParam().id); }
};

TEST_P(BrwChipLimits, CommandsFlagsUrbAndThreads) {
  const chip_expect &e = GetParam();
  // The cast holds only while the intel part sits at the very start of brw_context_record.
  auto *brw = reinterpret_cast<brw_context_record *>(intel_);
  EXPECT_EQ(brw->vf_statistics_cmd, e.vf_statistics_cmd);
  EXPECT_EQ(brw->pipeline_select_cmd, e.pipeline_select_cmd);
  // The flags are compared with a bool, which counts as 0 or 1, so a flag stored as some other
  // nonzero value would fail.
  EXPECT_EQ(brw->tile_offset_surfaces, e.tile_offset);
  EXPECT_EQ(brw->compr4_fb_writes, e.compr4);
  EXPECT_EQ(brw->negative_rhw_workaround, e.negative_rhw);
  EXPECT_EQ(brw->aa_line_params_cmd, e.aa_line);
  EXPECT_EQ(brw->plane_insn, e.plane);
  EXPECT_EQ(brw->urb_capacity, e.urb);
  EXPECT_EQ(brw->vs_thread_limit, e.vs_threads);
  EXPECT_EQ(brw->wm_thread_limit, e.wm_threads);
  EXPECT_EQ(brw->vs_max_urb_entries, e.vs_max_urb_entries);

  // One thread per unit under INTEL_DEBUG "sing"/"thre".
  INTEL_DEBUG = DEBUG_SINGLE_THREAD;
  // The limits are computed a second time on the same context, now with the debug flag set. For
  // 0x2a42 the thread limits go from 32 and 50 to 1 and 1, while the URB capacity stays at 384.
  brw_set_chip_limits(brw);
  EXPECT_EQ(brw->vs_thread_limit, 1u);
  EXPECT_EQ(brw->wm_thread_limit, 1u);
  EXPECT_EQ(brw->urb_capacity, e.urb);
}

// INTEL_DEBUG is read again by every context creation.
TEST_P(BrwChipLimits, SingleThreadFromTheEnvironment) {
  for (const char *flag : {"sing", "thre"}) {
    SCOPED_TRACE(flag);
    ::setenv("INTEL_DEBUG", flag, 1);
    // This is a second context on the fixture's screen, since the fixture's own was made before
    // the variable was set. The variable is removed straight after creation, ahead of the first
    // assertion, so that a failure cannot leave it set for later tests.
    dri_context_record *other = driDri2CreateContext(psp_, config_, nullptr, nullptr);
    ::unsetenv("INTEL_DEBUG");
    ASSERT_NE(other, nullptr);
    auto *brw = static_cast<brw_context_record *>(other->driverPrivate);
    EXPECT_EQ(brw->vs_thread_limit, 1u);
    EXPECT_EQ(brw->wm_thread_limit, 1u);
    driCoreDestroyContext(other);
  }
}

// Test names have to be unique and free of punctuation, hence the bare hex id: 0x0042 becomes
// "id0042". The 16 bytes hold "id", up to eight hex digits and the terminator.
INSTANTIATE_TEST_SUITE_P(Chips, BrwChipLimits, ::testing::ValuesIn(kChipExpect),
                         [](const ::testing::TestParamInfo<chip_expect> &info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "id%04x", unsigned(info.param.id));
                           return std::string(name);
                         });

// Adds nothing to the base. A class of its own gives these tests their own suite name, which the
// instantiation over kBrwChips below refers to.
class BrwContext : public BrwTest {};

TEST_P(BrwContext, GlAndProgramLimits) {
  const gl_constants &c = brw->intel.ctx.Const;
  EXPECT_EQ(c.MaxDrawBuffers, 8u);
  EXPECT_EQ(c.MaxTextureImageUnits, 16u);
  EXPECT_EQ(c.MaxTextureCoordUnits, 8u);
  EXPECT_EQ(c.MaxTextureUnits, 8u);
  EXPECT_EQ(c.MaxVertexTextureImageUnits, 0u);
  EXPECT_EQ(c.MaxCombinedTextureImageUnits, 16u);
  // A mipmap chain of n levels starts at a size of 2^(n-1), so 4096 stands for 13 levels, 256 for
  // 9 and 2048 for 12.
  EXPECT_EQ(1u << (c.MaxTextureLevels - 1), 4096u);
  EXPECT_EQ(1u << (c.Max3DTextureLevels - 1), 256u);
  EXPECT_EQ(1u << (c.MaxCubeTextureLevels - 1), 2048u);
  EXPECT_EQ(c.MaxTextureRectSize, 4096u);
  EXPECT_EQ(c.MaxTextureMaxAnisotropy, 16.0f);
  EXPECT_EQ(c.MaxPointSizeAA, 255.0f);
  EXPECT_EQ(c.QuadsFollowProvokingVertexConvention, gen() == 6 ? 0 : 1);

  const gl_program_limits &vp = c.VertexProgram, &fp = c.FragmentProgram;
  // One sum checks three limits at once: a single nonzero term is enough to make it differ from 0.
  EXPECT_EQ(vp.MaxAluInstructions + vp.MaxTexInstructions + vp.MaxTexIndirections, 0u);
  EXPECT_EQ(vp.MaxNativeInstructions, 16384u);
  EXPECT_EQ(vp.MaxNativeAluInstructions + vp.MaxNativeTexInstructions + vp.MaxNativeTexIndirections, 0u);
  EXPECT_EQ(vp.MaxNativeAttribs, 16u);
  EXPECT_EQ(vp.MaxNativeTemps, 256u);
  EXPECT_EQ(vp.MaxNativeAddressRegs, 1u);
  EXPECT_EQ(vp.MaxNativeParameters, 1024u);
  // Only an upper bound is checked here: the environment parameters may be fewer than the 1024
  // native parameters, but not more.
  EXPECT_LE(vp.MaxEnvParams, 1024u);
  for (uint32_t v : {fp.MaxNativeInstructions, fp.MaxNativeAluInstructions, fp.MaxNativeTexInstructions,
                     fp.MaxNativeTexIndirections})
    EXPECT_EQ(v, 16384u);
  EXPECT_EQ(fp.MaxNativeAttribs, 12u);
  EXPECT_EQ(fp.MaxNativeTemps, 256u);
  EXPECT_EQ(fp.MaxNativeAddressRegs, 0u);
  EXPECT_EQ(fp.MaxNativeParameters, 1024u);
  EXPECT_LE(fp.MaxEnvParams, 1024u);
  // Ranges are given as powers of two. A 32-bit signed integer reaches from -2^31 to just below
  // 2^31, which gives 31 and 30, and integers have a precision of 0.
  for (const gl_precision &p : {fp.LowInt, fp.MediumInt, fp.HighInt}) {
    EXPECT_EQ(p.RangeMin, 31);
    EXPECT_EQ(p.RangeMax, 30);
    EXPECT_EQ(p.Precision, 0);
  }
}

// What an application reads back through glGet.
TEST_P(BrwContext, LimitsThroughGlGet) {
  // The glGet entry points take no context argument and work on the current one, so the context is
  // made current first, without framebuffers. It is unbound again at the end, before the fixture
  // tears it down.
  ASSERT_TRUE(_vorn_set_current_context(&brw->intel.ctx, nullptr, nullptr));
  struct row {
    GLenum pname;
    GLint value;
  } rows[] = {{GL_MAX_TEXTURE_SIZE, 4096}, {GL_MAX_3D_TEXTURE_SIZE, 256},    {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 2048},
              {GL_MAX_TEXTURE_UNITS, 8},   {GL_MAX_TEXTURE_IMAGE_UNITS, 16}, {GL_MAX_DRAW_BUFFERS, 8}};
  for (const row &r : rows) {
    // No row expects -1, so a query that leaves the variable untouched fails.
    GLint v = -1;
    _vorn_GetIntegerv(r.pname, &v);
    EXPECT_EQ(v, r.value) << std::hex << r.pname;
  }
  GLfloat range[2] = {};
  _vorn_GetFloatv(GL_SMOOTH_POINT_SIZE_RANGE, range);
  EXPECT_EQ(range[1], 255.0f);
  // GL answers an unknown name with GL_INVALID_ENUM, which the error check below would pick up, so
  // the query is made only where the extension is on. The start value 2 is neither GL_FALSE nor
  // GL_TRUE and shows whether anything was written.
  if (brw->intel.ctx.Extensions.ARB_provoking_vertex) {
    GLboolean quads = 2;
    _vorn_GetBooleanv(GL_QUADS_FOLLOW_PROVOKING_VERTEX_CONVENTION, &quads);
    EXPECT_EQ(quads, gen() == 6 ? GL_FALSE : GL_TRUE);
  }
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  _vorn_set_current_context(nullptr, nullptr, nullptr);
}

TEST_P(BrwContext, CreationState) {
  gl_context *ctx = &brw->intel.ctx;
  EXPECT_EQ(brw_context(ctx), brw);
  // With every dirty bit set, a new context treats all its state as changed, so nothing is assumed
  // to be in the hardware already.
  EXPECT_EQ(brw->core_dirty, ~0u);
  EXPECT_EQ(brw->brw_dirty, ~0u);
  // The tables are compared by address: generation 6 has its own list, and the other chips tested
  // here share gen4_atoms.
  EXPECT_EQ(brw->atoms, gen() == 6 ? gen6_atoms : gen4_atoms);
  EXPECT_EQ(brw->state_cache.size, 7u);
  EXPECT_EQ(brw->state_cache.owner, brw);
  ASSERT_NE(brw->constant_staging, nullptr);
  ASSERT_NE(brw->constant_last, nullptr);
  // ORing the two bytes gives 0 only if both are 0, so one assertion covers both arrays. ASSERT
  // stops at the first bad byte instead of reporting thousands.
  for (unsigned i = 0; i < BRW_CONSTANT_STAGING_SIZE; i++)
    ASSERT_EQ(brw->constant_staging[i] | brw->constant_last[i], 0);
  EXPECT_TRUE(ctx->VertexProgram._MaintainTnlProgram);
  EXPECT_TRUE(ctx->FragmentProgram._MaintainTexEnvProgram);
  EXPECT_EQ(ctx->Driver.Enable, brw_depth_clamp_enable_hook);
  EXPECT_EQ(ctx->Driver.DepthRange, brw_depth_range_hook);
}

TEST_P(BrwContext, OperationTable) {
  const intel_context_ops &ops = brw->intel.vtbl;
  EXPECT_NE(ops.destroy, nullptr);
  EXPECT_NE(ops.finish_batch, nullptr);
  EXPECT_NE(ops.new_batch, nullptr);
  EXPECT_NE(ops.set_draw_region, nullptr);
  EXPECT_NE(ops.invalidate_state, nullptr);
  EXPECT_NE(ops.debug_batch, nullptr);
  // The unused slots are expected to be null, so giving one of them a function means taking it out
  // of this list.
  for (void (*unused)() :
       {ops.unused1, ops.unused4, ops.unused5, ops.unused6, ops.unused7, ops.unused9, ops.unused10, ops.unused12})
    EXPECT_EQ(unused, nullptr);
}

// A depth region that stays the same raises nothing; colour and depth
// regions are held with a reference each.
TEST_P(BrwContext, DrawRegions) {
  // Each region starts with the one reference this test owns. The counts checked in the loop are
  // therefore 1 when the context does not hold the region and 2 when it does.
  intel_region_record *a = intel_region_create(screen_, INTEL_TILING_NONE, 4, 16, 16, true);
  intel_region_record *b = intel_region_create(screen_, INTEL_TILING_NONE, 4, 16, 16, true);
  intel_region_record *depth = intel_region_create(screen_, INTEL_TILING_NONE, 4, 16, 16, true);
  ASSERT_TRUE(a && b && depth);
  intel_region_record *colors[] = {a, b};

  // Only a change of depth region raises the flag. Going from two colour regions to one with the
  // same depth raises nothing but takes b back to one reference, and going from no colours to two
  // while depth stays null raises nothing either.
  struct step {
    intel_region_record *depth;
    unsigned count;
    bool raises;
  } steps[] = {{depth, 2, true}, {depth, 1, false}, {nullptr, 0, true}, {nullptr, 2, false}, {depth, 2, true}};
  for (const step &s : steps) {
    // Cleared before each step so that the bit tested below can only come from this one call.
    brw->brw_dirty = 0;
    brw->intel.vtbl.set_draw_region(&brw->intel, colors, s.count, s.depth, nullptr);
    EXPECT_EQ((brw->brw_dirty & BRW_NEW_DEPTH_BUFFER) != 0, s.raises);
    EXPECT_EQ(brw->color_region_count, s.count);
    EXPECT_EQ(brw->depth_region, s.depth);
    EXPECT_EQ(a->refcount, s.count >= 1 ? 2 : 1);
    EXPECT_EQ(b->refcount, s.count >= 2 ? 2 : 1);
    EXPECT_EQ(depth->refcount, s.depth ? 2 : 1);
  }
  // The last step leaves the context holding all three regions, so these calls take each count
  // from 2 to 1 and free nothing yet.
  intel_region_release(&a);
  intel_region_release(&b);
  intel_region_release(&depth);
  // The context's references go with the context.
}

TEST_P(BrwContext, NewBatchRaisesEverythingAndDropsTheUploadBo) {
  // A new context starts with its dirty bits set, so they are cleared first; otherwise the checks
  // below would pass without the flush doing anything.
  brw->core_dirty = brw->brw_dirty = brw->cache_dirty = 0;
  // The buffer is handed to the context: the test keeps no reference and does not release it, as
  // the new batch has to drop it.
  brw->vertex_upload_bo = drm_intel_bo_alloc(bufmgr(), "temporary VBO", 4096, 64);
  brw->vertex_upload_offset = 128;
  uint32_t word = 0;
  // Puts one word into the batch so that the flush has something to submit.
  intel_batch_copy_data(brw->intel.batch, &word, 4, false);
  intel_batch_flush_at(brw->intel.batch, __FILE__, __LINE__);
  EXPECT_EQ(brw->core_dirty, ~0u);
  EXPECT_EQ(brw->brw_dirty, ~0u);
  EXPECT_EQ(brw->cache_dirty, ~0u);
  EXPECT_EQ(brw->vertex_upload_bo, nullptr);
  EXPECT_EQ(brw->vertex_upload_offset, 0u);
}

TEST_P(BrwContext, FinishingBatchDropsTheCurbeBo) {
  brw->curbe_bo = drm_intel_bo_alloc(bufmgr(), "CURBE", 4096, 64);
  // The buffer is really mapped before the flag is set, because curbe_bo_mapped tells the context
  // that there is a mapping to undo.
  ASSERT_EQ(drm_intel_gem_bo_map_gtt(brw->curbe_bo), 0);
  brw->curbe_bo_mapped = 1;
  brw->intel.vtbl.finish_batch(&brw->intel);
  EXPECT_EQ(brw->curbe_bo, nullptr);
  EXPECT_FALSE(brw->curbe_bo_mapped);
  brw->intel.vtbl.finish_batch(&brw->intel);  // nothing to drop
}

// Everything the context holds goes with it (LeakSanitizer watches).
TEST_P(BrwContext, DestroyReleasesHeldBuffers) {
  // The buffers are stored straight into the context without keeping another reference, which
  // makes the context their only owner.
  brw->wm_program_bo = drm_intel_bo_alloc(bufmgr(), "WM_PROG", 64, 64);
  brw->surface_bos[24] = drm_intel_bo_alloc(bufmgr(), "surface", 64, 64);
  ASSERT_NE(brw_wm_get_compile(brw), nullptr);
  const uint32_t key = 1;
  drm_intel_bo *bo = brw_state_cache_upload_struct(&brw->state_cache, BRW_CC_VP, &key, 4);
  // The upload gives the caller a reference of its own. Once it is dropped, what the cache holds
  // is left for the context's destruction to release.
  drm_intel_bo_unreference(bo);
  const uint32_t cmd = 0x79000000;
  brw_emit_if_changed(brw, &cmd, 4);
  brw_add_validated_bo(brw, brw->intel.batch->bo);
  driCoreDestroyContext(dri_ctx_);
  // The context is already gone, so the pointer is cleared to keep the fixture's teardown from
  // destroying it again.
  dri_ctx_ = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Chips, BrwContext, ::testing::ValuesIn(kBrwChips), brw_chip_name);

// Chips of other generations get a screen but no context.
class BrwRefusal : public ::testing::TestWithParam<uint32_t> {};

// The screen is built by hand here because the point is that no context comes out of it. The chip
// id has to be set after the simulator's reset and before the device is opened.
TEST_P(BrwRefusal, OtherChipsAreRefused) {
  vorn_i915sim_reset();
  ASSERT_EQ(vorn_i915sim_set_chip_id(GetParam()), 0);
  const int fd = ::open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const gl_visual_config **configs = nullptr;
  brw_register_driver();
  dri_screen_record *psp = driDri2CreateScreen(
      0, fd, const_cast<const dri_extension_record **>(vorn_platform::loader_extensions()), &configs, nullptr);
  ASSERT_NE(psp, nullptr);
  ASSERT_TRUE(configs && configs[0]);
  ::testing::internal::CaptureStderr();
  dri_context_record *ctx = driDri2CreateContext(psp, configs[0], nullptr, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx, nullptr);
  char want[64];
  // For 0x2772 the text is "Unrecognized deviceID 0x2772". It is searched for within the captured
  // output, so other messages around it do no harm.
  std::snprintf(want, sizeof want, "Unrecognized deviceID 0x%x\n", unsigned(GetParam()));
  EXPECT_NE(err.find(want), std::string::npos) << err;
  // EXPECT does not stop the test, so a context that was made against expectation is still
  // destroyed before its screen.
  if (ctx)
    driCoreDestroyContext(ctx);
  // The descriptor is closed last, since the screen was created on it.
  driCoreDestroyScreen(psp);
  driDestroyConfigs(const_cast<gl_visual_config **>(configs));
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Ids, BrwRefusal, ::testing::Values(0x2772u, 0x2562u));

}  // namespace

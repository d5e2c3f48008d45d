// intelInitContext in this process, on a screen record made by hand: the
// INTEL_DEBUG table, the viewport hook of loaders without invalidation,
// the refusals and the release of everything at destruction.
#include "dri/common/dri_option_descriptions.h"
#include "dri/common/dri_util.h"
#include "dri_intel/batch_fixture.h"
#include "main/context.h"
#include "main/dd.h"
#include "main/mtypes.h"
#include "main/state_modules.h"
#include "main/core_fixture.h"

namespace batch_test {
namespace {

TEST(IntelDebug, TableNamesEveryFlag) {
  struct parse_case {
    const char *text;
    uint32_t mask;
  };
  const parse_case cases[] = {
      {"all", 0x0bffffff},  // every named bit; 0x4000000 has no name
      {"bat", DEBUG_BATCH},
      {"bat,sync", DEBUG_BATCH | DEBUG_SYNC},
      {"sing", 0x400000},
      {"thre", 0x400000},
      {"clip", 0x8000000},
      {"tex mip fbo", DEBUG_TEXTURE | DEBUG_MIPTREE | DEBUG_FBO},
      {"", 0},
  };
  for (const parse_case &c : cases)
    EXPECT_EQ(driParseDebugFlags(c.text, intel_debug_control), c.mask) << c.text;
  unsigned names = 0;
  for (const dri_debug_control *d = intel_debug_control; d->name; ++d)
    ++names;
  EXPECT_EQ(names, 28u);
}

class InitContext : public BatchOnDevice, public testing::Test {
 protected:
  void SetUp() override {
    open_device(kIronlake);
    // The batch of the fixture's context is not used here.
    intel_batch_free(intel_->batch);
    std::free(intel_);
    intel_ = nullptr;
    driLoadOptionInfo(&screen_.optionCache, __driConfigOptions, DRI_CONFIG_OPTION_COUNT);
    psp_.private_ = &screen_;
    psp_.fd = fd_;
    screen_.driScrnPriv = &psp_;
    dri_ctx_.driScreenPriv = &psp_;
  }
  void TearDown() override {
    if (dri_ctx_.driverPrivate)
      intelDestroyContext(&dri_ctx_);
    driFreeOptionInfo(&screen_.optionCache);
    close_device();
  }

  intel_context_record *create(int api = 0) {
    auto *intel = static_cast<intel_context_record *>(std::calloc(1, sizeof(intel_context_record)));
    gl_driver_hooks hooks;
    intel_install_driver_hooks(&hooks);
    gl_visual_config visual = core_test::make_visual(24, 8);
    if (!intelInitContext(intel, api, &visual, &dri_ctx_, nullptr, &hooks)) {
      std::free(intel);
      return nullptr;
    }
    return intel;
  }

  dri_screen_record psp_ = {};
  dri_context_record dri_ctx_ = {};
};

TEST_F(InitContext, BuildsTheContextAndReleasesEverything) {
  const unsigned objects = vorn_i915sim_live_objects();
  intel_context_record *intel = create();
  ASSERT_NE(intel, nullptr);
  EXPECT_EQ(dri_ctx_.driverPrivate, intel);
  EXPECT_EQ(intel->ctx.DriverCtx, intel);
  EXPECT_EQ(intel->gen, 5u);
  EXPECT_EQ(intel->driFd, fd_);
  EXPECT_NE(intel->batch, nullptr);
  EXPECT_NE(intel->ctx.Driver.Flush, nullptr);
  EXPECT_GT(vorn_i915sim_live_objects(), objects);  // the batch object
  intelDestroyContext(&dri_ctx_);
  EXPECT_EQ(dri_ctx_.driverPrivate, nullptr);
  // "bo_reuse" keeps the freed batch object in the buffer manager's cache;
  // the fixture checks that nothing outlives the buffer manager.
}

TEST_F(InitContext, LoadersWithoutInvalidationGetTheViewportHook) {
  static int saved_calls;
  saved_calls = 0;
  gl_driver_hooks hooks;
  intel_install_driver_hooks(&hooks);
  hooks.Viewport = [](gl_context *, GLint, GLint, GLsizei, GLsizei) { ++saved_calls; };
  auto *intel = static_cast<intel_context_record *>(std::calloc(1, sizeof(intel_context_record)));
  gl_visual_config visual = core_test::make_visual(24, 8);
  ASSERT_TRUE(intelInitContext(intel, 0, &visual, &dri_ctx_, nullptr, &hooks));
  ASSERT_NE(intel->saved_viewport, nullptr);

  dri_drawable_record draw = {};
  dri_ctx_.driDrawablePriv = dri_ctx_.driReadablePriv = &draw;
  gl_framebuffer_record window = {};  // name 0: the window system's
  intel->ctx.DrawBuffer = &window;
  intel->ctx.Driver.Viewport(&intel->ctx, 0, 0, 10, 10);
  EXPECT_EQ(saved_calls, 1);
  EXPECT_EQ(draw.dri2_stamp, 2u);  // draw and read drawables, one each

  intel->meta.internal_viewport_call = 1;  // the meta routines' own change
  intel->ctx.Driver.Viewport(&intel->ctx, 0, 0, 10, 10);
  EXPECT_EQ(draw.dri2_stamp, 2u);
  intel->ctx.DrawBuffer = nullptr;
  dri_ctx_.driDrawablePriv = dri_ctx_.driReadablePriv = nullptr;
}

TEST_F(InitContext, InvalidatingLoadersKeepTheCoreViewportHook) {
  static const dri_extension_record kUseInvalidate = {"DRI_UseInvalidate", 1};
  psp_.use_invalidate = &kUseInvalidate;
  intel_context_record *intel = create();
  ASSERT_NE(intel, nullptr);
  EXPECT_EQ(intel->saved_viewport, nullptr);
}

TEST_F(InitContext, RefusalsReportAndFail) {
  // An API the core does not create.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(create(1), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("intelInitContext: failed to init vorn context\n"),
            std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(dri_ctx_.driverPrivate, nullptr);

  // A screen without a buffer manager.
  drm_intel_bufmgr *bufmgr = screen_.bufmgr;
  screen_.bufmgr = nullptr;
  EXPECT_EQ(create(), nullptr);
  screen_.bufmgr = bufmgr;
}

TEST_F(InitContext, StateChangesReachTheBackend) {
  static GLbitfield seen;
  seen = 0;
  intel_context_record *intel = create();
  ASSERT_NE(intel, nullptr);
  intel->vtbl.invalidate_state = [](intel_context_record *, GLbitfield bits) { seen |= bits; };
  intel->ctx.Driver.StateChangedNotify(&intel->ctx, _NEW_LINE);
  intel->ctx.Driver.StateChangedNotify(&intel->ctx, _NEW_FOG);
  EXPECT_EQ(seen, _NEW_LINE | _NEW_FOG);
  EXPECT_EQ(intel->NewGLState & (_NEW_LINE | _NEW_FOG), _NEW_LINE | _NEW_FOG);
}

}  // namespace
}  // namespace batch_test

// The Intel context through the platform loader, checked in its record:
// creation with its option cache and environment switches, DRI2 buffers
// fetched at the first bind, glFlush submitting the batch (decoded with the
// driver's decoder and run on the simulated device), throttling and
// make-current flushes.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_decode.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_regions.h"
#include "dri_intel/loaded_fixture.h"
#include "main/extensions.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using vorn_platform::DriContext;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

// Keeps the screen and config that the tests build on. A test calls open() first, because
// context() and window() dereference the screen, and then binds a window to a context before it
// looks at buffers.
class IntelContext : public DriverTest {
 protected:
  void s3tc_cases();
  // Environment switches that the screen reads must be set before this call. The config asks for a
  // back buffer and for 24 depth bits with 8 stencil bits, which is why the binds below request a
  // back and a depth-stencil buffer.
  void open(uint32_t chip) {
    screen_ = make_screen(chip);
    ASSERT_NE(screen_, nullptr);
    config_ = screen_->find_config({{kDoubleBuffer, 1}, {kDepthSize, 24}, {kStencilSize, 8}, {kAlphaSize, 8}});
    ASSERT_NE(config_, nullptr);
  }
  // ASSERT_NE cannot be used in a function that returns a value, so a failure is recorded and null
  // is returned; callers check for it before going on.
  std::unique_ptr<DriContext> context() {
    std::string error;
    auto c = DriContext::create(*screen_, config_, &error);
    EXPECT_NE(c, nullptr) << error;
    return c;
  }
  // The default size is the 32 by 16 rectangle that the fill in the flush test covers.
  std::unique_ptr<DriWindow> window(int w = 32, int h = 16) {
    std::string error;
    auto win = DriWindow::create(*screen_, config_, w, h, &error);
    EXPECT_NE(win, nullptr) << error;
    return win;
  }
  // The pointer is borrowed from the context and must not be used after the context is reset.
  static intel_context_record *intel_of(DriContext &c) {
    return static_cast<intel_context_record *>(c.handle()->driverPrivate);
  }
  // The drawable's private data is its GL framebuffer. The region inside the result comes from the
  // loader's buffers, so a test binds the window before reading it.
  static intel_renderbuffer_record *back_of(DriWindow &w) {
    auto *fb = static_cast<gl_framebuffer_record *>(w.handle()->driverPrivate);
    return intel_renderbuffer(fb->Attachment[BUFFER_BACK_LEFT].Renderbuffer);
  }

  std::unique_ptr<DriScreen> screen_;
  const gl_visual_config *config_ = nullptr;
};

class IntelContextChip : public IntelContext, public testing::WithParamInterface<Chip> {
 protected:
  // The screen is open before the test body runs, so a body can only set variables that are read
  // at context creation, such as INTEL_DEBUG.
  void SetUp() override {
    IntelContext::SetUp();
    open(GetParam().id);
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, IntelContextChip, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(IntelContextChip, RecordFollowsTheChipAndTheDefaults) {
  auto c = context();
  ASSERT_NE(c, nullptr);
  intel_context_record *intel = intel_of(*c);
  // 0x0102 gives 6, 0x0042 gives 5 and the rest 4. Both 0x2a42 and 0x2982 land on 4, and the next
  // two checks tell them apart.
  const unsigned gen = GetParam().id == 0x0102 ? 6 : GetParam().id == 0x0042 ? 5 : 4;
  EXPECT_EQ(intel->gen, gen);
  EXPECT_EQ(intel->is_g4x, GetParam().id == 0x2a42);
  EXPECT_EQ(intel->has_luminance_srgb, GetParam().id != 0x2982);
  EXPECT_EQ(intel->maxBatchSize, 16384u);
  ASSERT_NE(intel->batch, nullptr);
  // Creating a context queues no commands, so byte counts in the later tests start from zero.
  EXPECT_EQ(intel_batch_used(intel->batch), 0u);
  EXPECT_EQ(intel->ctx.Const.GLSLVersion, 120u);
  EXPECT_EQ(intel->ctx.Const.MaxLineWidth, 5.0f);
  EXPECT_EQ(intel->ctx.Const.LineWidthGranularity, 0.5f);
  EXPECT_EQ(intel->ctx.Const.MaxPointSize, 255.0f);
  EXPECT_EQ(intel->ctx.Const.MaxRenderbufferSize, 8192u);
  EXPECT_EQ(intel->conformance_mode, 0);
  EXPECT_TRUE(intel->hw_stencil);
  EXPECT_FLOAT_EQ(intel->polygon_offset_scale, 2.0f / 65535.0f);
  // The context's own option cache, built for "hx40".
  EXPECT_EQ(driQueryOptioni(&intel->optionCache, "bo_reuse"), 1);
  EXPECT_FALSE(driQueryOptionb(&intel->optionCache, "no_rast"));
  gl_context *ctx = &intel->ctx;
  EXPECT_TRUE(_vorn_extension_is_enabled(ctx, "GL_ARB_vertex_program"));
  EXPECT_TRUE(_vorn_extension_is_enabled(ctx, "GL_ARB_depth_clamp"));
  // The lookup result is turned into a bool first, so any nonzero value matches a true comparison
  // on the right.
  EXPECT_EQ(_vorn_extension_is_enabled(ctx, "GL_EXT_timer_query") != 0, gen >= 5);
  // By default the extension follows the codec (which an earlier test of
  // the process may have bound).
  EXPECT_EQ(bool(_vorn_extension_is_enabled(ctx, "GL_EXT_texture_compression_s3tc")), bool(ctx->DxtnLibraryLoaded));
  EXPECT_STREQ(reinterpret_cast<const char *>(ctx->Driver.GetString(ctx, GL_VENDOR)), "Quenby Graphics, Inc");
  EXPECT_NE(ctx->Driver.GetString(ctx, GL_RENDERER), nullptr);
  EXPECT_EQ(ctx->Driver.GetString(ctx, GL_VERSION), nullptr);
}

// The end-to-end path: the first bind fetches the window's buffers, a fill
// of the back buffer goes into the batch, glFlush submits it, and the
// recorded batch reads back through the driver's decoder.
TEST_P(IntelContextChip, FlushSubmitsTheBatchOnTheWindowsBuffers) {
  auto c = context();
  auto win = window();
  ASSERT_TRUE(c && win);
  ASSERT_TRUE(c->make_current(win.get()));
  // Exactly one request shows that the bind fetched the buffers and that nothing asked for them
  // twice.
  EXPECT_EQ(win->get_buffers_calls(), 1u);
  EXPECT_EQ(win->last_request(), (std::vector<unsigned>{DRI_BUFFER_BACK_LEFT, DRI_BUFFER_DEPTH_STENCIL}));
  intel_renderbuffer_record *back = back_of(*win);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->region, nullptr);
  // Equal names mean that the driver draws into the window's own storage, so the pixels can be
  // read back through the window.
  EXPECT_EQ(back->region->name, win->buffer(DRI_BUFFER_BACK_LEFT)->name);

  intel_context_record *intel = intel_of(*c);
  intel_batch *batch = intel->batch;
  // On generation 6 blits go to a ring of their own, so the batch is begun for that ring and the
  // ring check after the flush expects a different number.
  const bool blit_ring = intel->gen == 6;
  const uint32_t pitch = win->buffer(DRI_BUFFER_BACK_LEFT)->pitch;
  // The 6 announces the number of words up to intel_batch_advance: five plain words and one
  // relocation. Adding or dropping an emit means changing it here and in the command header.
  intel_batch_begin(batch, 6, blit_ring);
  intel_batch_emit(batch, blt_cmd(OP_XY_COLOR_BLT, 6) | XY_BLT_WRITE_RGB | XY_BLT_WRITE_ALPHA);
  // The shift binds tighter than the ors: 0xf0 goes to bits 16 to 23 and the pitch fills the bits
  // below, so the pitch has to fit in 16 bits.
  intel_batch_emit(batch, BR13_8888 | 0xf0u << 16 | pitch);
  intel_batch_emit(batch, blt_point(0, 0));
  intel_batch_emit(batch, blt_point(32, 16));
  // The destination address is emitted as a relocation, so it can be corrected at submission if
  // the buffer has moved. It takes one word and must come between the corners and the colour.
  intel_batch_emit_reloc(batch, back->region->bo, 0x2, 0x2, 0);
  intel_batch_emit(batch, 0xff336699);
  intel_batch_advance(batch);

  // Forgets batches recorded earlier, so index 0 below is the one this glFlush sends.
  vorn_i915sim_clear_batches();
  glFlush();
  ASSERT_EQ(vorn_i915sim_batch_count(), 1u);
  const vorn_i915sim_batch *b = vorn_i915sim_get_batch(0);
  EXPECT_EQ(b->ring, blit_ring ? 3u : 1u);
  // Six blit words make 24 bytes; the end command and one MI_NOOP of padding add 4 each, giving
  // 32.
  EXPECT_EQ(b->length, 32u);
  EXPECT_STREQ(b->problems, "");

  std::vector<uint32_t> words(b->length / 4);
  // The recorded bytes are copied into real 32-bit words for the decoder, which avoids reading
  // them through a cast pointer.
  std::memcpy(words.data(), b->bytes, b->length);
  // The decoder prints to standard error, so its text has to be captured around the call.
  testing::internal::CaptureStderr();
  const int failures = intel_batch_decode(words.data(), static_cast<uint32_t>(words.size()),
                                          static_cast<uint32_t>(b->gpu_address), GetParam().id, false);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failures, 0) << text;
  EXPECT_NE(text.find(": XY_COLOR_BLT (rgb enabled, alpha enabled, dst tile 0)\n"), std::string::npos) << text;
  EXPECT_NE(text.find(": MI_NOOP\n"), std::string::npos) << text;
  EXPECT_NE(text.find(": MI_BATCH_BUFFER_END\n"), std::string::npos) << text;

  const std::vector<uint8_t> pixels = win->read_buffer(DRI_BUFFER_BACK_LEFT);
  ASSERT_GE(pixels.size(), 4u);
  uint32_t first;
  std::memcpy(&first, pixels.data(), 4);
  // This is the colour word of the blit, so the relocation, the pitch and the submission all
  // worked.
  EXPECT_EQ(first, 0xff336699u);

  // Nothing left to submit: a second flush sends nothing.
  glFlush();
  EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
  EXPECT_TRUE(c->release());
}

TEST_P(IntelContextChip, BatDebuggingDumpsEveryFlush) {
  // Must be set before the context is created, which is when the debug flags are picked up.
  ScopedEnv debug("INTEL_DEBUG", "bat");
  auto c = context();
  auto win = window();
  ASSERT_TRUE(c && win && c->make_current(win.get()));
  // Three one-word commands make the 12 bytes that the flush line reports; the end command is not
  // part of that number.
  intel_batch_emit_group(intel_of(*c)->batch, {MI_NOOP, MI_NOOP, MI_NOOP}, false);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  glFlush();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The flush line, the decoded batch and the backend's state dump, on stderr only.
  EXPECT_EQ(err.rfind("intel_context:554: Batchbuffer flush with 12b used\n", 0), 0u) << err;
  EXPECT_NE(err.find("   CC VP: "), std::string::npos) << err;
  EXPECT_NE(err.find("MI_BATCH_BUFFER_END\n"), std::string::npos) << err;
  EXPECT_EQ(out, "");
  EXPECT_TRUE(c->release());
}

TEST_F(IntelContext, DebugAllSetsEveryFlag) {
  open(0x0102);
  ScopedEnv debug("INTEL_DEBUG", "all");
  // Capture starts before the context exists because the buffer messages come from the bind, well
  // ahead of the flush.
  testing::internal::CaptureStderr();
  auto c = context();
  auto win = window();
  ASSERT_TRUE(c && win && c->make_current(win.get()));
  intel_batch_emit_group(intel_of(*c)->batch, {MI_NOOP}, false);
  testing::internal::CaptureStdout();
  glFlush();
  // Standard output is captured only to keep the test log quiet, and its text is dropped.
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("enter intel_update_renderbuffers, drawable "), std::string::npos) << err;  // dri
  EXPECT_NE(err.find("attaching buffer "), std::string::npos) << err;                            // dri
  EXPECT_NE(err.find("Batchbuffer flush with 4b used"), std::string::npos) << err;               // bat
  EXPECT_NE(err.find("waiting for idle\n"), std::string::npos) << err;                           // sync
  EXPECT_TRUE(c->release());
}

// One environment switch for the loop over switches that hold batches back.
struct EnvCase {
  const char *name, *value;
};

TEST_F(IntelContext, StrictConformanceZeroStillMeansLevelOne) {
  open(0x2a42);
  // Being set is what counts here: even "0" selects level 1, unlike an unset variable, which
  // leaves the mode at 0.
  ScopedEnv strict("INTEL_STRICT_CONFORMANCE", "0");
  ScopedEnv glsl("INTEL_GLSL_VERSION", "110");
  auto c = context();
  ASSERT_NE(c, nullptr);
  intel_context_record *intel = intel_of(*c);
  EXPECT_EQ(intel->conformance_mode, 1);
  // Level 1 lowers the line width limit from the default 5.0 to 1.0 and coarsens the step from 0.5
  // to 1.0.
  EXPECT_EQ(intel->ctx.Const.MaxLineWidth, 1.0f);
  EXPECT_EQ(intel->ctx.Const.LineWidthGranularity, 1.0f);
  EXPECT_EQ(intel->ctx.Const.GLSLVersion, 110u);
}

// driconf options with their lines on standard error: set by environment
// variables and by a drirc section for this driver's name.
// With the build's codec both S3TC extensions; without it the option may
// still turn on GL_EXT_texture_compression_s3tc alone. The codec, once
// bound, stays for the process, so it comes last, and the cases run in a
// process of their own (started afresh for this test alone).
TEST_F(IntelContext, S3tcExtensionsFollowTheCodecAndTheOption) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failures recorded in the child process do not reach the parent's results, so the child reports
  // them through its exit status: 1 if any check failed, 0 otherwise.
  EXPECT_EXIT(
      {
        s3tc_cases();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// A member, so that it can use the fixture's helpers from inside the child process. Each pass
// opens a fresh screen and context under its own pair of variables.
void IntelContext::s3tc_cases() {
  const std::string build = std::getenv("VORN_BUILD_DIR") ? std::getenv("VORN_BUILD_DIR") : ".";
  // ext_s3tc needs the codec or the option, s3_s3tc the codec alone. The partial codec with "true"
  // therefore gives true and false, exactly like no codec at all.
  struct Case {
    const char *codec, *force;
    bool ext_s3tc, s3_s3tc;
  } cases[] = {{"dxtn_none", "false", false, false},
               {"dxtn_none", "true", true, false},
               {"dxtn_partial", "true", true, false},
               {"dxtn", "false", true, true}};
  for (const Case &c : cases) {
    ScopedEnv codec("VORN_DXTN_LIBRARY_DIR", (build + "/platform/" + c.codec).c_str());
    ScopedEnv force("force_s3tc_enable", c.force);
    // Captured only to keep the log quiet; the text is not checked.
    testing::internal::CaptureStderr();
    open(0x2a42);
    auto ctx = context();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(ctx, nullptr);
    gl_context *gl = &intel_of(*ctx)->ctx;
    // The s3_s3tc column also serves as the expected codec state, since that extension appears
    // only with a bound codec.
    EXPECT_EQ(bool(gl->DxtnLibraryLoaded), c.s3_s3tc) << c.codec;
    EXPECT_EQ(bool(_vorn_extension_is_enabled(gl, "GL_EXT_texture_compression_s3tc")), c.ext_s3tc) << c.codec;
    EXPECT_EQ(bool(_vorn_extension_is_enabled(gl, "GL_S3_s3tc")), c.s3_s3tc) << c.codec;
    // The context is destroyed before the screen it was made on, and both are gone before the next
    // pass changes the variables.
    ctx.reset();
    screen_.reset();
  }
}

TEST_F(IntelContext, DriconfFlagsAnnounceThemselves) {
  // Option variables replace the defaults when the screen reads the
  // option descriptions.
  ScopedEnv no_rast("no_rast", "true");
  // The notice is printed while the screen opens, so the capture has to surround open() rather
  // than the context creation.
  testing::internal::CaptureStderr();
  open(0x0042);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "ATTENTION: default value of option no_rast overridden by environment.\n"),
            std::string::npos);
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/vorn_drirc_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/.drirc";
  {
    // The inner scope closes the stream, so the whole file is on disk before the context reads it.
    std::ofstream rc(path);
    // Both sections match this executable, but only the first names this driver. The second sets
    // always_flush_batch for another driver name, and the checks below make sure it has no effect.
    rc << "<driconf><device driver=\"hx40\"><application name=\"all\" executable=\"" << program_invocation_short_name
       << "\"><option name=\"always_flush_cache\" value=\"true\"/></application></device>"
          "<device driver=\"dri2\"><application name=\"x\" executable=\""
       << program_invocation_short_name << "\"><option name=\"always_flush_batch\" value=\"true\"/>"
       << "</application></device></driconf>\n";
  }
  // HOME changes only after the screen is open, so the file can act on the context's own option
  // cache alone.
  ScopedEnv home("HOME", dir);
  testing::internal::CaptureStderr();
  auto c = context();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(err.find("disabling 3D rasterization\n"), std::string::npos) << err;
  EXPECT_NE(err.find("flushing GPU caches before/after each draw call\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("flushing batchbuffer before/after each draw call\n"), std::string::npos) << err;
  intel_context_record *intel = intel_of(*c);
  EXPECT_TRUE(intel->no_rast);
  EXPECT_TRUE(intel->always_flush_cache);
  // Flushing caches around draws needs room for the flush commands, so the batch sets aside
  // BATCH_CACHE_FLUSH_MAX on top of its usual reserve.
  EXPECT_EQ(intel->batch->reserved_space, BATCH_RESERVED + BATCH_CACHE_FLUSH_MAX);
  EXPECT_FALSE(intel->always_flush_batch);
  c.reset();
  // The file goes first because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

TEST_F(IntelContext, FinishSubmitsAndWaits) {
  open(0x0102);
  auto c = context();
  auto win = window();
  ASSERT_TRUE(c && win && c->make_current(win.get()));
  intel_batch_emit_group(intel_of(*c)->batch, {MI_NOOP, MI_NOOP, MI_NOOP}, false);
  // Cleared after queueing, so the one batch counted below was sent by glFinish.
  vorn_i915sim_clear_batches();
  glFinish();
  EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
  EXPECT_EQ(intel_batch_used(intel_of(*c)->batch), 0u);
  EXPECT_TRUE(c->release());
}

// Rendering to the front buffer asks the loader for it, and flushing hands
// it back and asks for throttling.
TEST_F(IntelContext, FrontBufferRenderingFetchesAndFlushesTheFront) {
  open(0x2a42);
  auto c = context();
  auto win = window();
  ASSERT_TRUE(c && win && c->make_current(win.get()));
  EXPECT_EQ(win->last_request(), (std::vector<unsigned>{DRI_BUFFER_BACK_LEFT, DRI_BUFFER_DEPTH_STENCIL}));
  intel_context_record *intel = intel_of(*c);
  // Set by hand in place of a GL draw buffer call. The stamp bump on the next line then marks the
  // buffers as out of date; without it the update would have no reason to ask the loader again.
  intel->is_front_buffer_rendering = 1;
  win->handle()->dri2_stamp++;
  intel_update_drawables_before_render(intel);
  EXPECT_EQ(win->last_request(),
            (std::vector<unsigned>{DRI_BUFFER_FRONT_LEFT, DRI_BUFFER_BACK_LEFT, DRI_BUFFER_DEPTH_STENCIL}));
  EXPECT_EQ(intel->front_buffer_dirty, 1);
  auto *fb = static_cast<gl_framebuffer_record *>(win->handle()->driverPrivate);
  intel_renderbuffer_record *front = intel_renderbuffer(fb->Attachment[BUFFER_FRONT_LEFT].Renderbuffer);
  ASSERT_NE(front, nullptr);
  ASSERT_NE(front->region, nullptr);
  EXPECT_EQ(front->region->name, win->buffer(DRI_BUFFER_FRONT_LEFT)->name);
  // Depth and stencil share the depth-stencil buffer's region.
  intel_renderbuffer_record *depth = intel_renderbuffer(fb->Attachment[BUFFER_DEPTH].Renderbuffer);
  intel_renderbuffer_record *stencil = intel_renderbuffer(fb->Attachment[BUFFER_STENCIL].Renderbuffer);
  ASSERT_TRUE(depth && stencil);
  EXPECT_NE(depth->region, nullptr);
  // One depth-stencil buffer was requested, so both attachments must point at the same region.
  EXPECT_EQ(depth->region, stencil->region);

  // Compared as a difference, so front flushes from the earlier steps do not matter.
  const unsigned before = win->flush_front_calls();
  glFlush();
  EXPECT_EQ(win->flush_front_calls(), before + 1);
  EXPECT_EQ(intel->front_buffer_dirty, 0);
  EXPECT_EQ(intel->need_throttle, 1);
  // Back to the starting state, so the release does not deal with a context that is still drawing
  // to the front.
  intel->is_front_buffer_rendering = 0;
  EXPECT_TRUE(c->release());
}

// Both switches keep batches from the kernel and nothing else: the batch is
// built, dumped with "bat", and dropped.
TEST_F(IntelContext, NoHardwareAndChipOverrideSkipOnlyTheSubmission) {
  // The override names the very chip that open() uses, so the batch is held back because the
  // variable is set and not because the chip changed.
  for (const EnvCase env : {EnvCase{"INTEL_NO_HW", "1"}, EnvCase{"INTEL_DEVID_OVERRIDE", "0x0102"}}) {
    SCOPED_TRACE(env.name);
    ScopedEnv switch_off(env.name, env.value);
    ScopedEnv debug("INTEL_DEBUG", "bat");
    open(0x0102);
    auto c = context();
    auto win = window();
    ASSERT_TRUE(c && win && c->make_current(win.get()));
    intel_batch_emit_group(intel_of(*c)->batch, {MI_NOOP, MI_NOOP}, false);
    vorn_i915sim_clear_batches();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    glFlush();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Nothing reached the simulated kernel, yet the dump still reports the two words as 8 bytes
    // and the batch is empty afterwards.
    EXPECT_EQ(vorn_i915sim_batch_count(), 0u);
    EXPECT_NE(err.find("Batchbuffer flush with 8b used"), std::string::npos) << err;
    EXPECT_NE(err.find("MI_BATCH_BUFFER_END"), std::string::npos) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(intel_batch_used(intel_of(*c)->batch), 0u);
    EXPECT_TRUE(c->release());
    // Context, window and screen are torn down in that order before the next switch is tried on a
    // fresh screen.
    c.reset();
    win.reset();
    screen_.reset();
  }
}

TEST_F(IntelContext, BindingAnotherContextFlushesTheCurrentOne) {
  open(0x2a42);
  auto a = context();
  auto b = context();
  auto win = window();
  ASSERT_TRUE(a && b && win && a->make_current(win.get()));
  intel_batch_emit_group(intel_of(*a)->batch, {MI_NOOP, MI_NOOP}, false);
  vorn_i915sim_clear_batches();
  ASSERT_TRUE(b->make_current(win.get()));
  // Nothing was queued in b, so the single batch is the work left in a, sent before b took over.
  EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
  EXPECT_TRUE(b->release());
}

TEST_F(IntelContext, DriFlushThrottlesTheNextRender) {
  open(0x0046);
  auto c = context();
  auto win = window();
  ASSERT_TRUE(c && win && c->make_current(win.get()));
  intel_context_record *intel = intel_of(*c);
  intel_batch_emit_group(intel->batch, {MI_NOOP, MI_NOOP}, false);
  auto flush = reinterpret_cast<const dri2_flush_record *>(screen_->find_extension("DRI2_Flush"));
  ASSERT_NE(flush, nullptr);
  // The loader's flush submits the queued words, which become the batch to throttle on, and asks
  // for throttling at the next render.
  flush->flush(win->handle());
  EXPECT_EQ(intel->need_throttle, 1);
  ASSERT_NE(intel->first_post_swapbuffers_batch, nullptr);
  // Getting ready to render uses up both the request and the marker, so one flush throttles once.
  intel_update_drawables_before_render(intel);
  EXPECT_EQ(intel->need_throttle, 0);
  EXPECT_EQ(intel->first_post_swapbuffers_batch, nullptr);
  // The next submission becomes the marker again.
  intel_batch_emit_group(intel->batch, {MI_NOOP}, false);
  glFlush();
  EXPECT_NE(intel->first_post_swapbuffers_batch, nullptr);
  EXPECT_TRUE(c->release());
}

TEST_F(IntelContext, NewBuffersAfterAResizeAreFetchedBeforeRendering) {
  open(0x2982);
  auto c = context();
  auto win = window(16, 16);
  ASSERT_TRUE(c && win && c->make_current(win.get()));
  // The name is saved as a value because the region it comes from is replaced by the refetch.
  const uint32_t old_name = back_of(*win)->region->name;
  // Resizing bumps the drawable's stamp, so the update before rendering makes a second request
  // after the one from the bind.
  win->resize(24, 8);
  intel_update_drawables_before_render(intel_of(*c));
  EXPECT_EQ(win->get_buffers_calls(), 2u);
  ASSERT_NE(back_of(*win)->region, nullptr);
  EXPECT_NE(back_of(*win)->region->name, old_name);
  EXPECT_EQ(back_of(*win)->region->width, 24u);
  auto *fb = static_cast<gl_framebuffer_record *>(win->handle()->driverPrivate);
  // The framebuffer must take on the new 24 by 8 size as well as the region, or later drawing
  // would use the old 16 by 16 bounds.
  EXPECT_EQ(fb->Width, 24u);
  EXPECT_EQ(fb->Height, 8u);
  EXPECT_TRUE(c->release());
}

}  // namespace
}  // namespace e2e

// Framebuffer records: initialisation, depth maximum, drawing bounds,
// resize, derived renderbuffers and the pixel-operation buffer checks.
#include "main/framebuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "core_fixture.h"
#include "main/formats.h"
#include "main/renderbuffer.h"

namespace {

using core_test::make_visual;
using core_test::make_window;

// The initial draw and read buffer come from the visual: the hand-built one gives GL_FRONT, the
// make_visual one GL_BACK. The record keeps the GL enum and the resolved slot separately, so both
// are checked.
TEST(Framebuffer, WindowDrawsToFrontOrBack) {
  gl_visual_config single{};
  _vorn_initialize_visual(&single, false, false, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0);
  auto fb = make_window(single);
  EXPECT_EQ(fb->DrawBufferEnums[0], static_cast<GLenum>(GL_FRONT));
  EXPECT_EQ(fb->ReadBufferEnum, static_cast<GLenum>(GL_FRONT));
  EXPECT_EQ(fb->DrawBufferSlots[0], BUFFER_FRONT_LEFT);
  EXPECT_EQ(fb->ReadBufferSlot, BUFFER_FRONT_LEFT);
  auto db = make_window(make_visual(24, 8));
  EXPECT_EQ(db->DrawBufferEnums[0], static_cast<GLenum>(GL_BACK));
  EXPECT_EQ(db->DrawBufferSlots[0], BUFFER_BACK_LEFT);
  EXPECT_EQ(db->CompletenessStatus, static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
  EXPECT_EQ(db->RefCount, 1);
}

// The maximum is 2^bits - 1, with two cases that formula cannot serve: 0 bits would give 0 and an
// infinite reciprocal, so the 16-bit value stands in, and 32 bits would need an undefined 32-bit
// shift.
TEST(Framebuffer, DepthMaxByDepthBits) {
  const struct {
    int bits;
    uint32_t max;
  } cases[] = {{0, 0xFFFF}, {16, 0xFFFF}, {24, 0xFFFFFF}, {32, 0xFFFFFFFF}};
  for (const auto &c : cases) {
    auto fb = make_window(make_visual(c.bits, 0));
    EXPECT_EQ(fb->DepthMaxValue, c.max) << c.bits;
    // 0xFFFFFFFF has no exact float and rounds to 2^32, so the expectation goes through the same
    // cast.
    EXPECT_FLOAT_EQ(fb->DepthMaxFloat, static_cast<float>(c.max));
    EXPECT_FLOAT_EQ(fb->DepthMaxRecip, 1.0f / static_cast<float>(c.max));
  }
}

TEST(Framebuffer, UserFramebufferDefaults) {
  gl_framebuffer_record *fb = _vorn_new_framebuffer(nullptr, 7);
  EXPECT_EQ(fb->Name, 7u);
  EXPECT_EQ(fb->DrawBufferEnums[0], static_cast<GLenum>(GL_COLOR_ATTACHMENT0_EXT));
  EXPECT_EQ(fb->DrawBufferSlots[0], BUFFER_COLOR0);
  EXPECT_EQ(fb->ReadBufferSlot, BUFFER_COLOR0);
  // Pointing a reference at null drops the count taken at creation. ref shares that count instead
  // of adding one, so fb must not be used afterwards.
  gl_framebuffer_record *ref = fb;
  _vorn_reference_framebuffer(&ref, nullptr);
}

// Binds one window framebuffer with software renderbuffers to a context as both draw and read
// buffer. It starts at 0 by 0, so each test sets the size it needs, directly or through the driver
// hooks.
class FramebufferContext : public core_test::CoreTest {
 protected:
  void SetUp() override {
    vis = make_visual(24, 8);
    ctx = core_test::make_context(vis);
    ASSERT_TRUE(ctx);
    fb = make_window(vis, 0, 0);
    ASSERT_TRUE(_vorn_add_soft_renderbuffers(fb.get(), true, true, true, false, false, false));
    ASSERT_TRUE(_vorn_set_current_context(ctx.get(), fb.get(), fb.get()));
  }
  void TearDown() override {
    // The base teardown runs while the context and framebuffer still exist; then the context goes
    // before the framebuffer that was bound to it.
    core_test::CoreTest::TearDown();
    ctx.reset();
    fb.reset();
  }
  gl_visual_config vis;
  core_test::context_ptr ctx;
  core_test::framebuffer_ptr fb;
};

TEST_F(FramebufferContext, ResizeAllocatesEveryRenderbuffer) {
  // Cleared so that the flag tested at the end can only come from the resize.
  ctx->NewState = 0;
  _vorn_resize_framebuffer(ctx.get(), fb.get(), 32, 16);
  EXPECT_EQ(fb->Width, 32u);
  EXPECT_EQ(fb->Height, 16u);
  for (uint32_t slot : {BUFFER_FRONT_LEFT, BUFFER_BACK_LEFT, BUFFER_DEPTH, BUFFER_STENCIL}) {
    const gl_renderbuffer_record *rb = fb->Attachment[slot].Renderbuffer;
    ASSERT_NE(rb, nullptr) << slot;
    EXPECT_EQ(rb->Width, 32u) << slot;
    EXPECT_NE(rb->Data, nullptr) << slot;
  }
  // No update call is made here: resizing the bound framebuffer must by itself flag the buffer
  // state and bring the drawing bounds up to the new width.
  EXPECT_TRUE(ctx->NewState & _NEW_BUFFERS);
  EXPECT_EQ(ctx->DrawBounds.XMax, 32);
}

// The update turns the buffer slots into renderbuffer pointers, so it has to run again after a
// change to the framebuffer before those pointers can be relied on.
TEST_F(FramebufferContext, UpdateDerivesDrawReadAndDepthRenderbuffers) {
  _vorn_resize_framebuffer(ctx.get(), fb.get(), 8, 8);
  _vorn_update_framebuffer(ctx.get());
  EXPECT_EQ(fb->DrawRenderbuffers[0], fb->Attachment[BUFFER_BACK_LEFT].Renderbuffer);
  EXPECT_EQ(fb->ReadRenderbuffer, fb->Attachment[BUFFER_BACK_LEFT].Renderbuffer);
  EXPECT_EQ(fb->DepthRenderbuffer, fb->Attachment[BUFFER_DEPTH].Renderbuffer);
  EXPECT_EQ(fb->StencilRenderbuffer, fb->Attachment[BUFFER_STENCIL].Renderbuffer);

  // A zero-width read framebuffer has no colour read renderbuffer.
  fb->Width = 0;
  _vorn_update_framebuffer(ctx.get());
  EXPECT_EQ(fb->ReadRenderbuffer, nullptr);
  // Only the colour query depends on the read renderbuffer; the depth/stencil query still succeeds
  // at width 0.
  EXPECT_FALSE(_vorn_source_buffer_exists(ctx.get(), GL_RGBA));
  EXPECT_TRUE(_vorn_source_buffer_exists(ctx.get(), GL_DEPTH_STENCIL_EXT));
}

TEST_F(FramebufferContext, DrawBoundsFollowTheScissor) {
  _vorn_resize_framebuffer(ctx.get(), fb.get(), 100, 50);
  ctx->Scissor.Enabled = 1;
  // X runs from 10 to 10 + 20 = 30. Y starts at -5, clamped to 0, and ends at -5 + 100 = 95,
  // clamped to the height 50.
  ctx->Scissor.X = 10;
  ctx->Scissor.Y = -5;
  ctx->Scissor.Width = 20;
  ctx->Scissor.Height = 100;
  _vorn_compute_draw_bounds(ctx.get());
  EXPECT_EQ(ctx->DrawBounds.XMin, 10);
  EXPECT_EQ(ctx->DrawBounds.XMax, 30);
  EXPECT_EQ(ctx->DrawBounds.YMin, 0);
  EXPECT_EQ(ctx->DrawBounds.YMax, 50);
  // Entirely right of the framebuffer: an empty span, never an inverted one.
  ctx->Scissor.X = 200;
  _vorn_compute_draw_bounds(ctx.get());
  // The span 200 to 220 has both ends clamped to the width 100, so XMax - XMin is 0 rather than
  // negative.
  EXPECT_EQ(ctx->DrawBounds.XMin, ctx->DrawBounds.XMax);
  EXPECT_EQ(ctx->DrawBounds.XMax, 100);
}

TEST_F(FramebufferContext, PixelOperationBufferChecks) {
  _vorn_resize_framebuffer(ctx.get(), fb.get(), 4, 4);
  _vorn_update_framebuffer(ctx.get());
  EXPECT_TRUE(_vorn_dest_buffer_exists(ctx.get(), GL_BGRA));
  EXPECT_TRUE(_vorn_dest_buffer_exists(ctx.get(), GL_RED_INTEGER_EXT));
  EXPECT_TRUE(_vorn_dest_buffer_exists(ctx.get(), GL_DEPTH_STENCIL_EXT));
  EXPECT_TRUE(_vorn_source_buffer_exists(ctx.get(), GL_RG));
  // GL_RG (0x8227) is valid to read from but not to write to. A refused format gives false and a
  // message on stderr naming the function that refused it.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_vorn_dest_buffer_exists(ctx.get(), GL_RG));
  EXPECT_FALSE(_vorn_source_buffer_exists(ctx.get(), GL_TEXTURE_2D));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unexpected format 0x8227 in _vorn_dest_buffer_exists"), std::string::npos);
  EXPECT_NE(err.find("Unexpected format 0xde1 in _vorn_source_buffer_exists"), std::string::npos);
  EXPECT_EQ(_vorn_impl_color_read_format(ctx.get()), static_cast<GLenum>(GL_RGBA));
  EXPECT_EQ(_vorn_impl_color_read_type(ctx.get()), static_cast<GLenum>(GL_UNSIGNED_BYTE));
}

TEST_F(FramebufferContext, ResizeBuffersAsksTheWindowSize) {
  // Static because the driver hooks below are lambdas without captures and can reach only static
  // state.
  static GLuint query_w = 5, query_h = 6;
  static int resizes = 0;
  ctx->Driver.QueryWindowSize = [](gl_framebuffer_record *, GLuint *w, GLuint *h) {
    *w = query_w;
    *h = query_h;
  };
  ctx->Driver.ResizeBuffers = [](gl_context *c, gl_framebuffer_record *f, GLuint w, GLuint h) {
    ++resizes;
    _vorn_resize_framebuffer(c, f, w, h);
  };
  _vorn_resizebuffers(ctx.get());
  // The window reports 5 by 6 against the current 0 by 0, and being bound for both drawing and
  // reading still costs one resize.
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(fb->Width, 5u);
  ctx->NewState = 0;
  _vorn_resizebuffers(ctx.get());  // unchanged size: no resize, still new state
  EXPECT_EQ(resizes, 1);
  EXPECT_TRUE(ctx->NewState & _NEW_BUFFERS);
}

TEST(Framebuffer, UserFramebufferVisualAndBoundsFromAttachments) {
  gl_framebuffer_record *fb = _vorn_new_framebuffer(nullptr, 3);
  gl_renderbuffer_record *color = _vorn_default_new_renderbuffer(nullptr, 11);
  gl_renderbuffer_record *depth = _vorn_default_new_renderbuffer(nullptr, 12);
  ASSERT_TRUE(color->AllocStorage(nullptr, color, GL_RGBA8, 40, 30));
  ASSERT_TRUE(depth->AllocStorage(nullptr, depth, GL_DEPTH_COMPONENT24, 20, 60));
  _vorn_add_renderbuffer(fb, BUFFER_COLOR0, color);
  _vorn_add_renderbuffer(fb, BUFFER_DEPTH, depth);
  // Derivation reads the attachments, so both must be in place first. GL_RGBA8 yields 8 bits per
  // channel and rgbBits 8 + 8 + 8 = 24 without alpha; the 24 depth bits also set DepthMaxValue to
  // 2^24 - 1.
  _vorn_derive_framebuffer_visual(fb);
  EXPECT_EQ(fb->Visual.redBits, 8);
  EXPECT_EQ(fb->Visual.alphaBits, 8);
  EXPECT_EQ(fb->Visual.rgbBits, 24);
  EXPECT_EQ(fb->Visual.depthBits, 24);
  EXPECT_EQ(fb->Visual.haveDepthBuffer, 1);
  EXPECT_EQ(fb->Visual.haveStencilBuffer, 0);
  EXPECT_EQ(fb->DepthMaxValue, 0xFFFFFFu);
  gl_framebuffer_record *ref = fb;
  _vorn_reference_framebuffer(&ref, nullptr);
}

}  // namespace

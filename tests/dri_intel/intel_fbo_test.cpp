// Intel renderbuffers: the class tag, window-system and framebuffer-object
// renderbuffers, storage per internal format, regions, resize and the
// framebuffer support check.
#include "dri/intel/intel_fbo.h"

#include <functional>

#include "dri/intel/intel_regions.h"
#include "dri_intel/intel_fixture.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "main/state_modules.h"

namespace intel_test {
namespace {

// Runs the Intel renderbuffer and framebuffer hooks against a context made by IntelFixture on the
// simulated device. FboTest installs the hooks in the context's driver table; the tests then go
// through that table, through the function pointers in a renderbuffer, or straight to the
// functions. Renderbuffers made by new_rb stay referenced in rbs_ until TearDown, which has to
// come before the context and buffer manager go. FramebufferSupportTest adds a framebuffer on top
// and asks whether a set of attachments is drawable. Where trace text is compared, INTEL_DEBUG is
// set after the set-up work, so that the set-up prints nothing.
class FboTest : public IntelFixture {
 protected:
  // The base class has to run first, because it creates intel_, and ctx_ points into that record.
  void SetUp() override {
    IntelFixture::SetUp();
    ctx_ = &intel_->ctx;
    intel_install_fbo_hooks(&ctx_->Driver);
  }
  // The references go before the base class destroys the context, the screen and the buffer
  // manager: dropping the last one frees a region whose buffer object belongs to that manager.
  void TearDown() override {
    for (gl_renderbuffer_record *&rb : rbs_)
      _vorn_reference_renderbuffer(&rb, nullptr);
    IntelFixture::TearDown();
  }
  // A framebuffer-object renderbuffer, held until the test ends.
  gl_renderbuffer_record *new_rb(GLuint name = 1) {
    // The slot starts as null because the reference helper first lets go of whatever the pointer
    // held. The address of rbs_.back() is used at once, since a later push_back may move the
    // elements.
    rbs_.push_back(nullptr);
    _vorn_reference_renderbuffer(&rbs_.back(), ctx_->Driver.NewRenderbuffer(ctx_, name));
    return rbs_.back();
  }
  // These renderbuffers get new_rb's default name 1, which is the second number in the attachment
  // trace. The failure check is EXPECT, since gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  gl_renderbuffer_record *storage_rb(GLenum internal_format, GLuint width = 8, GLuint height = 8) {
    gl_renderbuffer_record *rb = new_rb();
    EXPECT_TRUE(rb->AllocStorage(ctx_, rb, internal_format, width, height));
    return rb;
  }

  gl_context *ctx_ = nullptr;
  // Each entry that is not null owns one reference. TearDown sets the entries to null but leaves
  // the vector's length alone.
  std::vector<gl_renderbuffer_record *> rbs_;
};

TEST_F(FboTest, HooksInstalled) {
  const gl_driver_hooks &d = ctx_->Driver;
  EXPECT_EQ(d.NewFramebuffer, intel_alloc_framebuffer);
  EXPECT_EQ(d.NewRenderbuffer, intel_alloc_renderbuffer);
  EXPECT_EQ(d.BindFramebuffer, intel_bind_framebuffer_hook);
  EXPECT_EQ(d.FramebufferRenderbuffer, intel_attach_renderbuffer_hook);
  EXPECT_EQ(d.ResizeBuffers, intel_resize_window_buffers);
  EXPECT_EQ(d.CheckFramebufferSupport, intel_check_framebuffer_support);
  EXPECT_EQ(d.EGLImageTargetRenderbufferStorage, intel_renderbuffer_from_image);
}

// The downcast goes by ClassTag. The Intel record begins with the core one, so a successful cast
// keeps the address; a renderbuffer without the tag, or a null pointer, gives null instead of a
// misread record.
TEST_F(FboTest, OnlyTaggedRenderbuffersAreIntelOnes) {
  gl_renderbuffer_record *rb = new_rb(3);
  EXPECT_EQ(rb->ClassTag, INTEL_RB_CLASS);
  EXPECT_EQ(rb->Name, 3u);
  EXPECT_EQ(intel_renderbuffer(rb), reinterpret_cast<intel_renderbuffer_record *>(rb));
  EXPECT_EQ(rb->GetPointer(ctx_, rb, 0, 0), nullptr);
  EXPECT_EQ(rb->Delete, intel_renderbuffer_delete);

  // The core's own constructor makes a renderbuffer without the Intel tag. It is not in rbs_, so
  // the test drops the reference itself at the end.
  gl_renderbuffer_record *core = nullptr;
  _vorn_reference_renderbuffer(&core, _vorn_default_new_renderbuffer(ctx_, 4));
  EXPECT_EQ(intel_renderbuffer(core), nullptr);
  EXPECT_EQ(intel_renderbuffer(nullptr), nullptr);
  // Hooks that receive one treat it as absent.
  EXPECT_FALSE(intel_alloc_renderbuffer_storage(ctx_, core, GL_RGBA8, 4, 4));
  dri_image_record *image = intel_image_new(psp_, 4, 4, DRI_IMAGE_FORMAT_ARGB8888, 0, nullptr);
  intel_renderbuffer_from_image(ctx_, core, image);
  // The image is 4 x 4, so a width still at 0 shows that the hook returned before it changed the
  // renderbuffer.
  EXPECT_EQ(core->Width, 0u);
  intel_image_release(image);
  _vorn_reference_renderbuffer(&core, nullptr);
}

// Window-system renderbuffers carry name 0 and get their format at creation, so base format and
// data type are already settled before AllocStorage is called.
TEST_F(FboTest, WindowRenderbuffersPerFormat) {
  struct Case {
    gl_texel_format format;
    GLenum base, data_type;
  } cases[] = {
      {VORN_FORMAT_ARGB8888, GL_RGBA, GL_UNSIGNED_BYTE},
      {VORN_FORMAT_XRGB8888, GL_RGB, GL_UNSIGNED_BYTE},
      {VORN_FORMAT_RGB565, GL_RGB, GL_UNSIGNED_BYTE},
      {VORN_FORMAT_A8, GL_ALPHA, GL_UNSIGNED_BYTE},
      {VORN_FORMAT_R8, GL_RED, GL_UNSIGNED_BYTE},
      {VORN_FORMAT_RG88, GL_RG, GL_UNSIGNED_BYTE},
      {VORN_FORMAT_S8_Z24, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT},
      {VORN_FORMAT_Z16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
      {VORN_FORMAT_X8_Z24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(_vorn_format_name(c.format));
    gl_renderbuffer_record *rb = nullptr;
    _vorn_reference_renderbuffer(&rb, intel_create_renderbuffer(c.format));
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->ClassTag, INTEL_RB_CLASS);
    EXPECT_EQ(rb->Name, 0u);
    EXPECT_EQ(rb->Format, uint32_t(c.format));
    EXPECT_EQ(rb->InternalFormat, c.base);
    EXPECT_EQ(rb->_BaseFormat, c.base);
    EXPECT_EQ(rb->DataType, c.data_type);
    // The size is recorded; the storage comes from the loader.
    EXPECT_TRUE(rb->AllocStorage(ctx_, rb, rb->InternalFormat, 30, 20));
    EXPECT_EQ(rb->Width, 30u);
    EXPECT_EQ(rb->Height, 20u);
    // AllocStorage succeeds here without making a region, in contrast to the framebuffer-object
    // renderbuffers, which allocate theirs in StoragePerInternalFormat.
    EXPECT_EQ(intel_renderbuffer(rb)->region, nullptr);
    _vorn_reference_renderbuffer(&rb, nullptr);
  }
  ::testing::internal::CaptureStderr();
  // L8 is not a format for window renderbuffers: the constructor returns null and prints its
  // message, and there is nothing to release.
  EXPECT_EQ(intel_create_renderbuffer(VORN_FORMAT_L8), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Unexpected intFormat in intel_create_renderbuffer"),
            std::string::npos);
}

// The data type describes a channel, not the whole pixel: ARGB4444 and AL88 both take 16 bits per
// pixel and still report unsigned byte, while R16 and RG1616 report unsigned short.
TEST_F(FboTest, DataTypesOfRenderbufferFormats) {
  struct Case {
    gl_texel_format format;
    GLenum data_type;
  } cases[] = {
      {VORN_FORMAT_ARGB4444, GL_UNSIGNED_BYTE}, {VORN_FORMAT_ARGB1555, GL_UNSIGNED_BYTE},
      {VORN_FORMAT_AL88, GL_UNSIGNED_BYTE},     {VORN_FORMAT_SARGB8, GL_UNSIGNED_BYTE},
      {VORN_FORMAT_R16, GL_UNSIGNED_SHORT},     {VORN_FORMAT_RG1616, GL_UNSIGNED_SHORT},
  };
  for (const Case &c : cases)
    EXPECT_EQ(intel_rb_datatype_for_format(c.format), c.data_type) << c.format;
  ::testing::internal::CaptureStderr();
  // An unexpected format still gets an answer, unsigned byte, along with the message, so callers
  // cannot detect the case from the return value.
  EXPECT_EQ(intel_rb_datatype_for_format(VORN_FORMAT_RGBA_FLOAT32), GLenum(GL_UNSIGNED_BYTE));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("unexpected VORN_FORMAT for renderbuffer"),
            std::string::npos);
}

// What one internal format must turn into: the chosen texel format, its bytes per pixel, and the
// tiling of the region.
struct StorageCase {
  GLenum internal_format;
  gl_texel_format format;
  uint32_t cpp, tiling;
};
// Depth and stencil formats are Y-tiled, colour formats X-tiled. Stencil alone and 24-bit depth
// alone both land in the combined S8_Z24. Several requests change precision: GL_RGB10_A2 and
// GL_RGB16 are stored with 8 bits per channel, GL_R3_G3_B2 as RGB565.
const StorageCase kStorageCases[] = {
    {GL_STENCIL_INDEX8_EXT, VORN_FORMAT_S8_Z24, 4, INTEL_TILING_Y},
    {GL_STENCIL_INDEX1_EXT, VORN_FORMAT_S8_Z24, 4, INTEL_TILING_Y},
    {GL_DEPTH_COMPONENT24, VORN_FORMAT_S8_Z24, 4, INTEL_TILING_Y},
    {GL_DEPTH24_STENCIL8_EXT, VORN_FORMAT_S8_Z24, 4, INTEL_TILING_Y},
    {GL_DEPTH_COMPONENT16, VORN_FORMAT_Z16, 2, INTEL_TILING_Y},
    {GL_RGBA, VORN_FORMAT_ARGB8888, 4, INTEL_TILING_X},
    {GL_RGB5_A1, VORN_FORMAT_ARGB8888, 4, INTEL_TILING_X},
    {GL_RGB10_A2, VORN_FORMAT_ARGB8888, 4, INTEL_TILING_X},
    {GL_RGB8, VORN_FORMAT_XRGB8888, 4, INTEL_TILING_X},
    {GL_RGB16, VORN_FORMAT_XRGB8888, 4, INTEL_TILING_X},
    {GL_RGB5, VORN_FORMAT_RGB565, 2, INTEL_TILING_X},
    {GL_R3_G3_B2, VORN_FORMAT_RGB565, 2, INTEL_TILING_X},
    {GL_ALPHA8, VORN_FORMAT_A8, 1, INTEL_TILING_X},
    {GL_R8, VORN_FORMAT_R8, 1, INTEL_TILING_X},
    {GL_RG, VORN_FORMAT_RG88, 2, INTEL_TILING_X},
    {GL_R16, VORN_FORMAT_R16, 2, INTEL_TILING_X},
    {GL_RG16, VORN_FORMAT_RG1616, 4, INTEL_TILING_X},
};

TEST_F(FboTest, StoragePerInternalFormat) {
  for (const StorageCase &c : kStorageCases) {
    SCOPED_TRACE(format("internal format 0x%x", c.internal_format));
    gl_renderbuffer_record *rb = storage_rb(c.internal_format, 24, 10);
    intel_region_record *region = intel_renderbuffer(rb)->region;
    // An ASSERT, because the checks below read through the region pointer.
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(rb->Format, uint32_t(c.format));
    EXPECT_EQ(rb->DataType, intel_rb_datatype_for_format(c.format));
    // The base format comes from the core's renderbuffer table.
    EXPECT_EQ(rb->_BaseFormat, _vorn_renderbuffer_base_format(ctx_, c.internal_format));
    EXPECT_EQ(rb->Width, 24u);
    EXPECT_EQ(rb->Height, 10u);
    EXPECT_EQ(region->cpp, c.cpp);
    EXPECT_EQ(region->width, 24u);
    EXPECT_EQ(region->height, 10u);
    EXPECT_EQ(region->tiling, c.tiling);
  }
}

// Fixture set-up runs twice here. The first screen was made with the default option value, so it
// is torn down and a second one is made with texture_tiling off. Depth formats become linear too,
// not just the colour ones.
TEST_F(FboTest, WithoutTextureTilingEveryRenderbufferIsLinear) {
  // The screen reads the environment's option values when it is made.
  TearDown();
  rbs_.clear();
  ::testing::internal::CaptureStderr();  // the option's override notice
  setenv("texture_tiling", "false", 1);
  SetUp();
  for (const StorageCase &c : kStorageCases)
    EXPECT_EQ(intel_renderbuffer(storage_rb(c.internal_format))->region->tiling, uint32_t(INTEL_TILING_NONE))
        << std::hex << c.internal_format;
  // The variable belongs to the process, so leaving it set would turn tiling off for the tests
  // that run later.
  unsetenv("texture_tiling");
  ::testing::internal::GetCapturedStderr();
}

// Luminance has no renderbuffer format here. A refusal returns false and leaves a renderbuffer
// that had no region still without one.
TEST_F(FboTest, UnexpectedInternalFormatIsRefused) {
  gl_renderbuffer_record *rb = new_rb();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(rb->AllocStorage(ctx_, rb, GL_LUMINANCE8, 4, 4));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Unexpected format in intel_alloc_renderbuffer_storage"),
            std::string::npos);
  EXPECT_EQ(intel_renderbuffer(rb)->region, nullptr);
}

TEST_F(FboTest, NewStorageReplacesTheRegion) {
  gl_renderbuffer_record *rb = storage_rb(GL_RGBA8, 8, 8);
  // The first submission keeps its batch object as the throttle marker.
  pend_commands(4);
  intel_flush_batch_here(intel_);
  // Counted after the first flush, because that flush leaves one more object alive than before.
  // From here on the new region's object must exactly take the place of the old one.
  const unsigned objects = vorn_i915sim_live_objects();
  INTEL_DEBUG = DEBUG_FBO;
  StderrCapture out;
  // 32 bytes are eight MI_NOOP commands. With them pending, an empty batch after AllocStorage
  // proves that the batch was submitted.
  pend_commands(32);
  ASSERT_TRUE(rb->AllocStorage(ctx_, rb, GL_DEPTH_COMPONENT16, 40, 2));
  EXPECT_EQ(out.text(), "Allocating 40 x 2 Intel RBO\n");
  EXPECT_EQ(batch_used(), 0u);  // flushed before the old storage goes
  EXPECT_EQ(vorn_i915sim_live_objects(), objects);
  EXPECT_EQ(intel_renderbuffer(rb)->region->width, 40u);
  EXPECT_EQ(rb->Format, uint32_t(VORN_FORMAT_Z16));
}

// Deleting needs no current context, and leaves no buffer object behind.
TEST_F(FboTest, DeleteReleasesTheRegion) {
  ASSERT_EQ(VORN_CURRENT_CONTEXT(), nullptr);
  const unsigned objects = vorn_i915sim_live_objects();
  gl_renderbuffer_record *rb = nullptr;
  // Made without new_rb, because the last reference has to be dropped inside the test and not in
  // TearDown.
  _vorn_reference_renderbuffer(&rb, intel_alloc_renderbuffer(ctx_, 9));
  ASSERT_TRUE(rb->AllocStorage(ctx_, rb, GL_RGBA8, 8, 8));
  // A second reference keeps the region readable after the renderbuffer is gone. A count of 1
  // afterwards means that deletion gave back exactly the renderbuffer's own reference.
  intel_region_record *shared = nullptr;
  intel_region_reference(&shared, intel_renderbuffer(rb)->region);
  _vorn_reference_renderbuffer(&rb, nullptr);
  EXPECT_EQ(shared->refcount, 1);
  intel_region_release(&shared);
  EXPECT_EQ(vorn_i915sim_live_objects(), objects);
}

// The count of region a goes 1, 2 on attach, 2 again when the same region is attached once more,
// and 1 when b takes its place. After the test releases its own two references, the renderbuffer
// alone keeps b alive.
TEST_F(FboTest, AttachRegionMovesTheReference) {
  gl_renderbuffer_record *rb = intel_create_renderbuffer(VORN_FORMAT_ARGB8888);
  rbs_.push_back(nullptr);
  _vorn_reference_renderbuffer(&rbs_.back(), rb);
  intel_renderbuffer_record *irb = intel_renderbuffer(rb);
  intel_region_record *a = intel_region_create(screen_, INTEL_TILING_NONE, 4, 8, 8, true);
  intel_region_record *b = intel_region_create(screen_, INTEL_TILING_NONE, 4, 8, 8, true);
  intel_renderbuffer_attach_region(intel_, irb, a);
  EXPECT_EQ(irb->region, a);
  EXPECT_EQ(a->refcount, 2);
  intel_renderbuffer_attach_region(intel_, irb, a);
  EXPECT_EQ(a->refcount, 2);
  intel_renderbuffer_attach_region(intel_, irb, b);
  EXPECT_EQ(irb->region, b);
  EXPECT_EQ(a->refcount, 1);
  EXPECT_EQ(b->refcount, 2);
  intel_region_release(&a);
  intel_region_release(&b);
  EXPECT_EQ(irb->region->refcount, 1);
}

// config_ is a double-buffered configuration, so the framebuffer has a back buffer next to the
// front one. Initialized stays 0 until the first resize has given the buffers a size.
TEST_F(FboTest, WindowFramebufferResize) {
  dri_drawable_record drawable = {};
  ASSERT_TRUE(intelCreateBuffer(psp_, &drawable, config_, false));
  auto *fb = static_cast<gl_framebuffer_record *>(drawable.driverPrivate);
  EXPECT_EQ(fb->Initialized, 0);
  intel_resize_window_buffers(ctx_, fb, 30, 20);
  EXPECT_EQ(fb->Width, 30u);
  EXPECT_EQ(fb->Height, 20u);
  EXPECT_EQ(fb->Initialized, 1);
  for (uint32_t slot : {BUFFER_FRONT_LEFT, BUFFER_BACK_LEFT, BUFFER_DEPTH, BUFFER_STENCIL}) {
    intel_renderbuffer_record *irb = intel_get_renderbuffer(fb, slot);
    ASSERT_NE(irb, nullptr) << slot;
    EXPECT_EQ(irb->Base.Width, 30u);
    EXPECT_EQ(irb->Base.Height, 20u);
  }
  // One combined renderbuffer fills both slots, so a resize that walks the slots meets it twice.
  EXPECT_EQ(intel_get_renderbuffer(fb, BUFFER_DEPTH), intel_get_renderbuffer(fb, BUFFER_STENCIL));
  intel_resize_window_buffers(ctx_, fb, 2, 3);
  EXPECT_EQ(intel_get_renderbuffer(fb, BUFFER_BACK_LEFT)->Base.Width, 2u);
  EXPECT_EQ(intel_get_renderbuffer(fb, BUFFER_DEPTH)->Base.Height, 3u);
  intel_destroy_buffer(&drawable);
}

TEST_F(FboTest, ImageAsRenderbufferStorage) {
  gl_renderbuffer_record *rb = new_rb();
  dri_image_record *image = intel_image_new(psp_, 12, 6, DRI_IMAGE_FORMAT_XRGB8888, 0, nullptr);
  ASSERT_NE(image, nullptr);
  // The platform loader's image look-up hands back the record itself.
  ctx_->Driver.EGLImageTargetRenderbufferStorage(ctx_, rb, image);
  intel_renderbuffer_record *irb = intel_renderbuffer(rb);
  EXPECT_EQ(irb->region, image->region);
  // The image and the renderbuffer each hold a reference, which is why the region outlives
  // intel_image_release below.
  EXPECT_EQ(image->region->refcount, 2);
  EXPECT_EQ(rb->Width, 12u);
  EXPECT_EQ(rb->Height, 6u);
  EXPECT_EQ(rb->InternalFormat, GLenum(GL_RGB));
  EXPECT_EQ(rb->_BaseFormat, GLenum(GL_RGB));
  EXPECT_EQ(rb->Format, uint32_t(VORN_FORMAT_XRGB8888));
  EXPECT_EQ(rb->DataType, GLenum(GL_UNSIGNED_BYTE));
  intel_image_release(image);
  EXPECT_EQ(irb->region->refcount, 1);
  // A null look-up answer changes nothing.
  ctx_->Driver.EGLImageTargetRenderbufferStorage(ctx_, rb, nullptr);
  EXPECT_NE(irb->region, nullptr);
}

class FramebufferSupportTest : public FboTest {
 protected:
  void SetUp() override {
    FboTest::SetUp();
    fb_ = ctx_->Driver.NewFramebuffer(ctx_, 7);
    ASSERT_NE(fb_, nullptr);
    EXPECT_EQ(fb_->Name, 7u);
  }
  // The framebuffer goes first, giving back its references to the attached renderbuffers; the base
  // class then drops those in rbs_.
  void TearDown() override {
    _vorn_reference_framebuffer(&fb_, nullptr);
    FboTest::TearDown();
  }
  // Fills the slot directly and does not call the driver's FramebufferRenderbuffer hook, so the
  // hook's flush and trace line stay out of the support tests.
  void attach(uint32_t slot, gl_renderbuffer_record *rb) { _vorn_add_renderbuffer(fb_, slot, rb); }
  // The status is preset to complete because an accepted framebuffer is recognised by the hook
  // leaving that value alone. Without the preset, a refusal from an earlier call would remain.
  GLenum check() {
    fb_->CompletenessStatus = GL_FRAMEBUFFER_COMPLETE_EXT;
    ctx_->Driver.CheckFramebufferSupport(ctx_, fb_);
    return fb_->CompletenessStatus;
  }
  gl_framebuffer_record *fb_ = nullptr;
};

// Depth and stencil pass when both slots hold the same renderbuffer. Z16 next to a separate S8_Z24
// is refused, although each of them could be allocated on its own.
TEST_F(FramebufferSupportTest, CombinedDepthStencilOnly) {
  attach(BUFFER_COLOR0, storage_rb(GL_RGBA8));
  EXPECT_EQ(check(), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
  gl_renderbuffer_record *ds = storage_rb(GL_DEPTH24_STENCIL8_EXT);
  attach(BUFFER_DEPTH, ds);
  attach(BUFFER_STENCIL, ds);
  EXPECT_EQ(check(), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));

  attach(BUFFER_DEPTH, storage_rb(GL_DEPTH_COMPONENT16));
  attach(BUFFER_STENCIL, storage_rb(GL_STENCIL_INDEX8_EXT));
  INTEL_DEBUG = DEBUG_FBO;
  StderrCapture out;
  EXPECT_EQ(check(), GLenum(GL_FRAMEBUFFER_UNSUPPORTED_EXT));
  EXPECT_EQ(out.text(), format("Only supports combined depth/stencil (found %s, %s)\n",
                               _vorn_format_name(VORN_FORMAT_Z16), _vorn_format_name(VORN_FORMAT_S8_Z24)));
}

// The trace prints the framebuffer's name and then the renderbuffer's, with 0 when a null
// renderbuffer detaches.
TEST_F(FramebufferSupportTest, AttachingFlushesAndTraces) {
  gl_renderbuffer_record *rb = storage_rb(GL_RGBA8);
  INTEL_DEBUG = DEBUG_FBO;
  pend_commands(8);
  StderrCapture out;
  ctx_->Driver.FramebufferRenderbuffer(ctx_, fb_, GL_COLOR_ATTACHMENT0_EXT, rb);
  ctx_->Driver.FramebufferRenderbuffer(ctx_, fb_, GL_DEPTH_ATTACHMENT_EXT, nullptr);
  EXPECT_EQ(out.text(), "Intel FramebufferRenderbuffer 7 1\nIntel FramebufferRenderbuffer 7 0\n");
  EXPECT_EQ(batch_used(), 0u);
}

TEST_F(FramebufferSupportTest, AttachmentsTheHardwareCannotDrawTo) {
  gl_renderbuffer_record *core = nullptr;
  _vorn_reference_renderbuffer(&core, _vorn_default_new_renderbuffer(ctx_, 2));
  gl_renderbuffer_record *luminance = storage_rb(GL_RGBA8);
  // The format is overwritten after a normal allocation, because AllocStorage itself refuses
  // luminance. The region stays valid, so the format is what gets this attachment refused.
  luminance->Format = VORN_FORMAT_L8;
  struct Case {
    const char *what;
    // Run inside the loop, after the slots have been emptied. The lambdas capture by reference, so
    // they use the test's current renderbuffers and framebuffer.
    std::function<void()> setup;
    std::string trace;
  } cases[] = {
      {"software renderbuffer", [&] { attach(BUFFER_COLOR0 + 1, core); }, "software rendering renderbuffer"},
      {"no renderbuffer", [&] { fb_->Attachment[BUFFER_COLOR0 + 2].Type = GL_TEXTURE; },
       "attachment without renderbuffer"},
      {"format without spans", [&] { attach(BUFFER_COLOR0 + 3, luminance); },
       format("Unsupported texture/renderbuffer format attached: %s\n", _vorn_format_name(VORN_FORMAT_L8))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the slots keeps one case's bad attachment from adding its trace line to the next.
    for (gl_fb_attachment_slot &att : fb_->Attachment) {
      _vorn_reference_renderbuffer(&att.Renderbuffer, nullptr);
      att.Type = GL_NONE;
    }
    // A drawable first attachment makes sure that the check goes on past slot 0 to reach the bad
    // one.
    attach(BUFFER_COLOR0, storage_rb(GL_RGBA8));
    c.setup();
    INTEL_DEBUG = DEBUG_FBO;
    StderrCapture out;
    EXPECT_EQ(check(), GLenum(GL_FRAMEBUFFER_UNSUPPORTED_EXT));
    EXPECT_EQ(out.text(), c.trace);
    // Switched off again so that the next round's storage_rb does not print its allocation line.
    INTEL_DEBUG = 0;
  }
  for (gl_fb_attachment_slot &att : fb_->Attachment)
    _vorn_reference_renderbuffer(&att.Renderbuffer, nullptr);
  _vorn_reference_renderbuffer(&core, nullptr);
}

}  // namespace
}  // namespace intel_test

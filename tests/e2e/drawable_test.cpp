// Windows, their buffers, "DRI2_Flush" and "DRI_IMAGE" through the loader.
#include <fcntl.h>
#include <intel_bufmgr.h>
#include <unistd.h>

#include <cstring>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_standins.h"
#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using vorn_platform::DriContext;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

class WindowTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    screen_ = make_screen(0x0102);
    ASSERT_NE(screen_, nullptr);
    config_ = screen_->find_config({{kDoubleBuffer, 1}, {kDepthSize, 24}, {kAlphaSize, 8}});
    ASSERT_NE(config_, nullptr);
    std::string error;
    window_ = DriWindow::create(*screen_, config_, 40, 30, &error);
    ASSERT_NE(window_, nullptr) << error;
  }

  const dri_loader_dri2_record *loader() {
    for (const dri_extension_record *const *e = vorn_platform::loader_extensions(); *e; ++e)
      if (!std::strcmp((*e)->name, "DRI_DRI2Loader"))
        return reinterpret_cast<const dri_loader_dri2_record *>(*e);
    return nullptr;
  }

  // Asks for buffers the way the driver does, with formats.
  std::vector<dri2_buffer_record> fetch(std::vector<unsigned> pairs, int *w, int *h) {
    int count = 0;
    dri2_buffer_record *b = loader()->getBuffersWithFormat(window_->handle(), w, h, pairs.data(),
                                                           static_cast<int>(pairs.size() / 2), &count, window_.get());
    return std::vector<dri2_buffer_record>(b, b + count);
  }

  std::unique_ptr<DriScreen> screen_;
  const gl_visual_config *config_ = nullptr;
  std::unique_ptr<DriWindow> window_;
};

TEST_F(WindowTest, LoaderOffersItsRecords) {
  std::vector<std::pair<std::string, int>> names;
  for (const dri_extension_record *const *e = vorn_platform::loader_extensions(); *e; ++e)
    names.emplace_back((*e)->name, (*e)->version);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], std::make_pair(std::string("DRI_DRI2Loader"), 3));
  EXPECT_EQ(names[1].first, "DRI_IMAGE_LOOKUP");
  EXPECT_EQ(names[2].first, "DRI_UseInvalidate");
  // The screen found each of them by name.
  dri_screen_record *psp = screen_->handle();
  EXPECT_EQ(psp->dri2_loader, loader());
  EXPECT_NE(psp->image_lookup, nullptr);
  EXPECT_NE(psp->use_invalidate, nullptr);
  EXPECT_EQ(psp->damage, nullptr);
}

TEST_F(WindowTest, BuffersAreNamedDeviceObjects) {
  static_assert(sizeof(dri2_buffer_record) == 20, "five 32-bit words");
  int w = 0, h = 0;
  auto buffers = fetch({DRI_BUFFER_BACK_LEFT, 32, DRI_BUFFER_DEPTH_STENCIL, 32}, &w, &h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0].attachment, unsigned(DRI_BUFFER_BACK_LEFT));
  EXPECT_EQ(buffers[1].attachment, unsigned(DRI_BUFFER_DEPTH_STENCIL));
  for (const auto &b : buffers) {
    EXPECT_NE(b.name, 0u);
    EXPECT_EQ(b.cpp, 4u);
    EXPECT_GE(b.pitch, 40u * 4);
  }
  EXPECT_NE(buffers[0].name, buffers[1].name);
  EXPECT_EQ(window_->read_buffer(DRI_BUFFER_BACK_LEFT).size(), size_t(buffers[0].pitch) * 30);

  // The same request gives the same names; a resize gives new ones.
  auto again = fetch({DRI_BUFFER_BACK_LEFT, 32}, &w, &h);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].name, buffers[0].name);
  window_->resize(64, 8);
  auto resized = fetch({DRI_BUFFER_BACK_LEFT, 32}, &w, &h);
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 8);
  EXPECT_NE(resized[0].name, buffers[0].name);
}

TEST_F(WindowTest, DriverOpensLoaderBuffersByName) {
  int w = 0, h = 0;
  auto buffers = fetch({DRI_BUFFER_BACK_LEFT, 32}, &w, &h);
  ASSERT_EQ(buffers.size(), 1u);
  auto image_ext = reinterpret_cast<const dri_image_ops_record *>(screen_->find_extension("DRI_IMAGE"));
  ASSERT_NE(image_ext, nullptr);
  dri_image_record *image = image_ext->createImageFromName(screen_->handle(), w, h, DRI_IMAGE_FORMAT_ARGB8888,
                                                           static_cast<int>(buffers[0].name),
                                                           static_cast<int>(buffers[0].pitch / 4), nullptr);
  ASSERT_NE(image, nullptr);
  int value = 0;
  EXPECT_TRUE(image_ext->queryImage(image, DRI_IMAGE_ATTRIB_STRIDE, &value));
  EXPECT_EQ(value, static_cast<int>(buffers[0].pitch));
  EXPECT_TRUE(image_ext->queryImage(image, DRI_IMAGE_ATTRIB_NAME, &value));
  EXPECT_EQ(static_cast<uint32_t>(value), buffers[0].name);
  image_ext->destroyImage(image);
}

// One kernel name maps to one region while it lives.
TEST_F(WindowTest, OneRegionPerKernelName) {
  int w = 0, h = 0;
  auto buffers = fetch({DRI_BUFFER_BACK_LEFT, 32}, &w, &h);
  ASSERT_EQ(buffers.size(), 1u);
  auto image_ext = reinterpret_cast<const dri_image_ops_record *>(screen_->find_extension("DRI_IMAGE"));
  const int name = static_cast<int>(buffers[0].name), pitch = static_cast<int>(buffers[0].pitch / 4);
  dri_image_record *a =
      image_ext->createImageFromName(screen_->handle(), w, h, DRI_IMAGE_FORMAT_ARGB8888, name, pitch, nullptr);
  dri_image_record *b =
      image_ext->createImageFromName(screen_->handle(), w, h, DRI_IMAGE_FORMAT_XRGB8888, name, pitch, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(*reinterpret_cast<void **>(a), *reinterpret_cast<void **>(b));  // the same region
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(
      image_ext->createImageFromName(screen_->handle(), w, h + 1, DRI_IMAGE_FORMAT_ARGB8888, name, pitch, nullptr),
      nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Region for name " + std::to_string(name) + " already exists but is not compatible\n");
  image_ext->destroyImage(a);
  image_ext->destroyImage(b);
  // Released: the name can be opened again with another size.
  dri_image_record *c =
      image_ext->createImageFromName(screen_->handle(), w, h + 1, DRI_IMAGE_FORMAT_ARGB8888, name, pitch, nullptr);
  EXPECT_NE(c, nullptr);
  image_ext->destroyImage(c);
}

TEST_F(WindowTest, ImagesOfTheScreen) {
  auto image_ext = reinterpret_cast<const dri_image_ops_record *>(screen_->find_extension("DRI_IMAGE"));
  ASSERT_NE(image_ext, nullptr);
  EXPECT_EQ(image_ext->createImage(screen_->handle(), 16, 16, 0x1004, 0, nullptr), nullptr);
  dri_image_record *image = image_ext->createImage(screen_->handle(), 16, 16, DRI_IMAGE_FORMAT_RGB565, 0, nullptr);
  ASSERT_NE(image, nullptr);
  int stride = 0, handle = 0, name = 0, other = 0;
  EXPECT_TRUE(image_ext->queryImage(image, DRI_IMAGE_ATTRIB_STRIDE, &stride));
  EXPECT_GE(stride, 32);
  EXPECT_EQ(stride % 2, 0);
  EXPECT_TRUE(image_ext->queryImage(image, DRI_IMAGE_ATTRIB_HANDLE, &handle));
  EXPECT_NE(handle, 0);
  EXPECT_TRUE(image_ext->queryImage(image, DRI_IMAGE_ATTRIB_NAME, &name));
  EXPECT_NE(name, 0);
  EXPECT_FALSE(image_ext->queryImage(image, 0x2003, &other));
  image_ext->destroyImage(image);
}

TEST_F(WindowTest, PlainRequestsGetTheConfigurationsSizes) {
  unsigned attachments[] = {DRI_BUFFER_FRONT_LEFT, DRI_BUFFER_BACK_LEFT, DRI_BUFFER_DEPTH};
  int w = 0, h = 0, count = 0;
  dri2_buffer_record *b = loader()->getBuffers(window_->handle(), &w, &h, attachments, 3, &count, window_.get());
  ASSERT_EQ(count, 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(b[i].attachment, attachments[i]);
    EXPECT_EQ(b[i].cpp, 4u);
  }
  EXPECT_EQ(window_->last_request(), std::vector<unsigned>(attachments, attachments + 3));
  EXPECT_EQ(window_->get_buffers_calls(), 1u);
}

TEST_F(WindowTest, ImageFromAnUnknownRenderbufferIsAnError) {
  std::string error;
  auto context = DriContext::create(*screen_, config_, &error);
  ASSERT_NE(context, nullptr) << error;
  auto image_ext = reinterpret_cast<const dri_image_ops_record *>(screen_->find_extension("DRI_IMAGE"));
  EXPECT_EQ(image_ext->createImageFromRenderbuffer(context->handle(), 5, nullptr), nullptr);
  auto *intel = static_cast<intel_context_record *>(context->handle()->driverPrivate);
  EXPECT_EQ(intel->ctx.ErrorValue, GLenum(GL_INVALID_OPERATION));
}

TEST_F(WindowTest, InvalidateBumpsTheStamp) {
  auto flush = reinterpret_cast<const dri2_flush_record *>(screen_->find_extension("DRI2_Flush"));
  ASSERT_NE(flush, nullptr);
  dri_drawable_record *pdp = window_->handle();
  EXPECT_NE(pdp->dri2_stamp, pdp->lastStamp);  // a new drawable asks for buffers first
  const uint32_t stamp = pdp->dri2_stamp;
  flush->invalidate(pdp);
  EXPECT_EQ(pdp->dri2_stamp, stamp + 1);
  window_->resize(41, 30);
  EXPECT_EQ(pdp->dri2_stamp, stamp + 2);
  // Flushing a drawable no context drew to does nothing.
  flush->flush(pdp);
}

TEST_F(WindowTest, FlushOfABoundDrawableAsksForThrottling) {
  std::string error;
  auto context = DriContext::create(*screen_, config_, &error);
  ASSERT_NE(context, nullptr) << error;
  ASSERT_TRUE(context->make_current(window_.get()));
  auto *intel = static_cast<intel_context_record *>(context->handle()->driverPrivate);
  EXPECT_EQ(intel->need_throttle, 0);
  auto flush = reinterpret_cast<const dri2_flush_record *>(screen_->find_extension("DRI2_Flush"));
  flush->flush(window_->handle());
  EXPECT_EQ(intel->need_throttle, 1);
  EXPECT_TRUE(context->release());
}

TEST_F(WindowTest, BindingCountsDrawableReferences) {
  std::string error;
  auto context = DriContext::create(*screen_, config_, &error);
  ASSERT_NE(context, nullptr) << error;
  auto other = DriWindow::create(*screen_, config_, 8, 8, &error);
  ASSERT_NE(other, nullptr);
  dri_drawable_record *draw = window_->handle(), *read = other->handle();
  ASSERT_EQ(draw->refcount, 1);

  // One drawable as draw and read: one reference.
  ASSERT_TRUE(context->make_current(window_.get()));
  EXPECT_EQ(draw->refcount, 2);
  EXPECT_EQ(draw->driContextPriv, context->handle());
  EXPECT_TRUE(context->release());
  EXPECT_EQ(draw->refcount, 1);
  EXPECT_EQ(context->handle()->driDrawablePriv, nullptr);

  ASSERT_TRUE(context->make_current(window_.get(), other.get()));
  EXPECT_EQ(draw->refcount, 2);
  EXPECT_EQ(read->refcount, 2);
  // The bind fetched the buffers: the context has seen the current stamp.
  EXPECT_EQ(context->handle()->dri2_draw_stamp, draw->dri2_stamp);
  EXPECT_TRUE(context->release());
  EXPECT_EQ(draw->refcount, 1);
  EXPECT_EQ(read->refcount, 1);
  // Unbinding an unbound context succeeds without the driver.
  EXPECT_EQ(driver().core()->unbindContext(context->handle()), 1);
  EXPECT_EQ(driver().core()->bindContext(nullptr, draw, draw), 0);
  EXPECT_EQ(driver().core()->unbindContext(nullptr), 0);
}

TEST_F(WindowTest, SwapCopiesBackToFront) {
  int w = 0, h = 0;
  auto buffers = fetch({DRI_BUFFER_FRONT_LEFT, 32, DRI_BUFFER_BACK_LEFT, 32}, &w, &h);
  ASSERT_EQ(buffers.size(), 2u);
  // Fill the back buffer from a third descriptor, by its name.
  const int fd = open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  drm_intel_bufmgr *bufmgr = drm_intel_bufmgr_gem_init(fd, 4096);
  ASSERT_NE(bufmgr, nullptr);
  drm_intel_bo *back = drm_intel_bo_gem_create_from_name(bufmgr, "back", buffers[1].name);
  ASSERT_NE(back, nullptr);
  std::vector<uint8_t> pixels(size_t(buffers[1].pitch) * h, 0x5a);
  EXPECT_EQ(drm_intel_bo_subdata(back, 0, pixels.size(), pixels.data()), 0);
  drm_intel_bo_unreference(back);
  drm_intel_bufmgr_destroy(bufmgr);
  close(fd);

  const uint32_t stamp = window_->handle()->dri2_stamp;
  window_->swap_buffers();
  EXPECT_EQ(window_->read_buffer(DRI_BUFFER_FRONT_LEFT), pixels);
  EXPECT_EQ(window_->handle()->dri2_stamp, stamp + 1);
}

}  // namespace
}  // namespace e2e

// Drawables through the loader, checked in the driver's own records: the
// screen's loader records, the drawable's stamp and references, the
// context's throttling, the region images of one name share.
#include <string>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_screen.h"
#include "dri_intel/loaded_fixture.h"
#include "e2e/drawable_fixture.h"

namespace e2e {
namespace {

using drawable_fixture::WindowTest;
using vorn_platform::DriContext;
using vorn_platform::DriWindow;

// The screen found each of the loader's records by name.
TEST_F(WindowTest, ScreenFindsTheLoaderRecords) {
  dri_screen_record *psp = screen_->handle();
  EXPECT_EQ(psp->dri2_loader, loader());
  EXPECT_NE(psp->image_lookup, nullptr);
  EXPECT_NE(psp->use_invalidate, nullptr);
  EXPECT_EQ(psp->damage, nullptr);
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

// Two images of one kernel name share one region.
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
  EXPECT_EQ(a->region, b->region);
  image_ext->destroyImage(a);
  image_ext->destroyImage(b);
}

// A swap invalidates the drawable.
TEST_F(WindowTest, SwapBumpsTheStamp) {
  const uint32_t stamp = window_->handle()->dri2_stamp;
  window_->swap_buffers();
  EXPECT_EQ(window_->handle()->dri2_stamp, stamp + 1);
}

}  // namespace
}  // namespace e2e

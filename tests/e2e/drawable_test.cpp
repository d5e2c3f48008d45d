// Windows, their buffers, "DRI2_Flush" and "DRI_IMAGE" through the loader.
#include <fcntl.h>
#include <intel_bufmgr.h>
#include <unistd.h>

#include <cstring>

#include "e2e/drawable_fixture.h"

namespace e2e {
namespace {

using drawable_fixture::WindowTest;
using vorn_platform::DriContext;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

// Walks the loader's list up to its null end and pins the order of the names. A version is pinned
// for the first record only, so a version change in the other two passes here.
TEST_F(WindowTest, LoaderOffersItsRecords) {
  std::vector<std::pair<std::string, int>> names;
  for (const dri_extension_record *const *e = vorn_platform::loader_extensions(); *e; ++e)
    names.emplace_back((*e)->name, (*e)->version);
  // Stops the test on a wrong count, because the lines below index three entries.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], std::make_pair(std::string("DRI_DRI2Loader"), 3));
  EXPECT_EQ(names[1].first, "DRI_IMAGE_LOOKUP");
  EXPECT_EQ(names[2].first, "DRI_UseInvalidate");
}

TEST_F(WindowTest, BuffersAreNamedDeviceObjects) {
  static_assert(sizeof(dri2_buffer_record) == 20, "five 32-bit words");
  int w = 0, h = 0;
  // The list holds pairs of an attachment and its bits per pixel. fetch passes half its length as
  // the count, so these four values ask for two buffers.
  auto buffers = fetch({DRI_BUFFER_BACK_LEFT, 32, DRI_BUFFER_DEPTH_STENCIL, 32}, &w, &h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0].attachment, unsigned(DRI_BUFFER_BACK_LEFT));
  EXPECT_EQ(buffers[1].attachment, unsigned(DRI_BUFFER_DEPTH_STENCIL));
  for (const auto &b : buffers) {
    EXPECT_NE(b.name, 0u);
    EXPECT_EQ(b.cpp, 4u);
    // A row needs at least 40 pixels of 4 bytes, 160 in all; the pitch may be larger, so only the
    // lower bound is checked.
    EXPECT_GE(b.pitch, 40u * 4);
  }
  EXPECT_NE(buffers[0].name, buffers[1].name);
  // The bytes read back include any padding at the end of each row, so the size follows from the
  // pitch and not from the width.
  EXPECT_EQ(window_->read_buffer(DRI_BUFFER_BACK_LEFT).size(), size_t(buffers[0].pitch) * 30);

  // The same request gives the same names; a resize gives new ones.
  auto again = fetch({DRI_BUFFER_BACK_LEFT, 32}, &w, &h);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].name, buffers[0].name);
  // fetch returned copies of the records, so buffers[0] still holds the name from before the
  // resize for the comparison below.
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
  // The pitch goes in as pixels, while the stride query answers in bytes. With a pitch of 256
  // bytes, 64 is passed and 256 must come back.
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
  // The two images differ in format only; size and pitch match, so both can share the region that
  // the name already has.
  dri_image_record *a =
      image_ext->createImageFromName(screen_->handle(), w, h, DRI_IMAGE_FORMAT_ARGB8888, name, pitch, nullptr);
  dri_image_record *b =
      image_ext->createImageFromName(screen_->handle(), w, h, DRI_IMAGE_FORMAT_XRGB8888, name, pitch, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  int handle_a = 0, handle_b = 0;  // one object on the driver's descriptor
  EXPECT_TRUE(image_ext->queryImage(a, DRI_IMAGE_ATTRIB_HANDLE, &handle_a));
  EXPECT_TRUE(image_ext->queryImage(b, DRI_IMAGE_ATTRIB_HANDLE, &handle_b));
  EXPECT_EQ(handle_a, handle_b);
  ::testing::internal::CaptureStderr();
  // One row more than the live region has, 31 instead of 30, must be refused with a message. This
  // has to run while a and b still hold the region.
  EXPECT_EQ(
      image_ext->createImageFromName(screen_->handle(), w, h + 1, DRI_IMAGE_FORMAT_ARGB8888, name, pitch, nullptr),
      nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Region for name " + std::to_string(name) + " already exists but is not compatible\n");
  // Both images have to go before the name is opened with another height, since either one would
  // keep the old region alive.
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
  // A format value that the driver must turn down with a null image.
  EXPECT_EQ(image_ext->createImage(screen_->handle(), 16, 16, 0x1004, 0, nullptr), nullptr);
  dri_image_record *image = image_ext->createImage(screen_->handle(), 16, 16, DRI_IMAGE_FORMAT_RGB565, 0, nullptr);
  ASSERT_NE(image, nullptr);
  int stride = 0, handle = 0, name = 0, other = 0;
  EXPECT_TRUE(image_ext->queryImage(image, DRI_IMAGE_ATTRIB_STRIDE, &stride));
  // RGB565 takes 2 bytes a pixel, so 16 pixels need at least 32 bytes, and the stride must be a
  // whole number of pixels.
  EXPECT_GE(stride, 32);
  EXPECT_EQ(stride % 2, 0);
  EXPECT_TRUE(image_ext->queryImage(image, DRI_IMAGE_ATTRIB_HANDLE, &handle));
  EXPECT_NE(handle, 0);
  EXPECT_TRUE(image_ext->queryImage(image, DRI_IMAGE_ATTRIB_NAME, &name));
  EXPECT_NE(name, 0);
  // An attribute that the query must refuse by returning false.
  EXPECT_FALSE(image_ext->queryImage(image, 0x2003, &other));
  image_ext->destroyImage(image);
}

TEST_F(WindowTest, PlainRequestsGetTheConfigurationsSizes) {
  unsigned attachments[] = {DRI_BUFFER_FRONT_LEFT, DRI_BUFFER_BACK_LEFT, DRI_BUFFER_DEPTH};
  int w = 0, h = 0, count = 0;
  // This entry point takes bare attachments, so 3 counts single values and not pairs. With no bits
  // per pixel given, the sizes come from the window's configuration, and all three buffers have 4
  // bytes a pixel.
  dri2_buffer_record *b = loader()->getBuffers(window_->handle(), &w, &h, attachments, 3, &count, window_.get());
  ASSERT_EQ(count, 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(b[i].attachment, attachments[i]);
    EXPECT_EQ(b[i].cpp, 4u);
  }
  EXPECT_EQ(window_->last_request(), std::vector<unsigned>(attachments, attachments + 3));
  // Exactly one call also shows that creating the window in SetUp asked for no buffers through
  // this count.
  EXPECT_EQ(window_->get_buffers_calls(), 1u);
}

TEST_F(WindowTest, ImageFromAnUnknownRenderbufferIsAnError) {
  std::string error;
  auto context = DriContext::create(*screen_, config_, &error);
  ASSERT_NE(context, nullptr) << error;
  // The GL error is recorded in the current context, so one must be current before the image call
  // and stay so until glGetError has read it.
  ASSERT_TRUE(context->make_current(window_.get()));
  auto image_ext = reinterpret_cast<const dri_image_ops_record *>(screen_->find_extension("DRI_IMAGE"));
  // No renderbuffer was generated in this new context, so the name 5 refers to nothing.
  EXPECT_EQ(image_ext->createImageFromRenderbuffer(context->handle(), 5, nullptr), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(context->release());
}

TEST_F(WindowTest, SwapCopiesBackToFront) {
  int w = 0, h = 0;
  // The front buffer is asked for first, which makes buffers[1] the back buffer that is filled
  // below.
  auto buffers = fetch({DRI_BUFFER_FRONT_LEFT, 32, DRI_BUFFER_BACK_LEFT, 32}, &w, &h);
  ASSERT_EQ(buffers.size(), 2u);
  // Fill the back buffer from a third descriptor, by its name.
  const int fd = open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  drm_intel_bufmgr *bufmgr = drm_intel_bufmgr_gem_init(fd, 4096);
  ASSERT_NE(bufmgr, nullptr);
  drm_intel_bo *back = drm_intel_bo_gem_create_from_name(bufmgr, "back", buffers[1].name);
  ASSERT_NE(back, nullptr);
  // Covers whole rows, padding included, because read_buffer returns them that way. With a pitch
  // of 160 this is 160 * 30 = 4800 bytes.
  std::vector<uint8_t> pixels(size_t(buffers[1].pitch) * h, 0x5a);
  EXPECT_EQ(drm_intel_bo_subdata(back, 0, pixels.size(), pixels.data()), 0);
  // The object is released before its manager, and the manager before the descriptor it works on.
  // The window's own hold on the buffer keeps the written bytes for the swap.
  drm_intel_bo_unreference(back);
  drm_intel_bufmgr_destroy(bufmgr);
  close(fd);

  window_->swap_buffers();
  // Compares sizes as well as bytes, so the front buffer must have the back buffer's pitch and the
  // copy must reach the row padding too.
  EXPECT_EQ(window_->read_buffer(DRI_BUFFER_FRONT_LEFT), pixels);
}

}  // namespace
}  // namespace e2e

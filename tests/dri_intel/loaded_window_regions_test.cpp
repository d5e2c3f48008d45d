// Window-system buffers of the platform loader as the storage of the Intel
// window framebuffer's renderbuffers: one memory for the loader and the
// driver, new regions after a resize, the front showing the back after a
// swap. The Intel layer runs in this process on the loader's records and
// wraps the loader's answers the way buffer fetching at make-current does.
#include <intel_bufmgr.h>

#include <cstring>

#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_regions.h"
#include "dri_intel/intel_fixture.h"
#include "dri_intel/loaded_fixture.h"
#include "main/hash.h"

namespace e2e {
namespace {

using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

// One chip and visual. A red_bits of 5 selects 16-bit colour without alpha, other values 32-bit
// colour with 8 alpha bits; a depth_bits of 24 selects depth packed with stencil, other values a
// 16-bit depth buffer.
struct WindowCase {
  uint32_t chip;
  unsigned red_bits, depth_bits;
};

// Overwrites a device object, found by its kernel name, from a descriptor
// of its own.
void write_by_name(uint32_t name, const std::vector<uint8_t> &bytes) {
  // A separate descriptor and buffer manager mean the object can be reached just through its
  // global name, as another process would reach it.
  const int fd = ::open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  drm_intel_bufmgr *bufmgr = drm_intel_bufmgr_gem_init(fd, 4096);
  ASSERT_NE(bufmgr, nullptr);
  drm_intel_bo *bo = drm_intel_bo_gem_create_from_name(bufmgr, "writer", name);
  ASSERT_NE(bo, nullptr);
  // Writes from the start of the object, so bytes must not be longer than the object itself.
  EXPECT_EQ(drm_intel_bo_subdata(bo, 0, bytes.size(), bytes.data()), 0);
  // Teardown runs inwards out: the object belongs to the manager, and the manager uses the
  // descriptor.
  drm_intel_bo_unreference(bo);
  drm_intel_bufmgr_destroy(bufmgr);
  ::close(fd);
}

// Holds two screens for the same chip: the fixture's, whose framebuffer and regions are under
// test, and the loader's, whose window owns the buffers. Tests join them by calling
// attach_window_buffers, and call it again to pick up a changed window.
class WindowRegionsTest : public intel_test::IntelFixture, public ::testing::WithParamInterface<WindowCase> {
 protected:
  void SetUp() override {
    open_screen(GetParam().chip);
    if (HasFatalFailure())
      return;
    std::string error;
    loader_screen_ = DriScreen::create(driver(), GetParam().chip, &error);
    ASSERT_NE(loader_screen_, nullptr) << error;
    // Both screens list the same configurations in the same order.
    const unsigned alpha = GetParam().red_bits == 5 ? 0 : 8;
    window_config_ = find_config(true, GetParam().depth_bits, alpha);
    ASSERT_NE(window_config_, nullptr);
    // The loader's screen has configuration objects of its own, so the pointer found here can't be
    // passed to it; its position can. The loop has no end check and relies on the configuration
    // coming from configs_.
    size_t index = 0;
    while (configs_[index] != window_config_)
      index++;
    window_ = DriWindow::create(*loader_screen_, loader_screen_->configs()[index], 40, 30, &error);
    ASSERT_NE(window_, nullptr) << error;
    ASSERT_TRUE(intelCreateBuffer(psp_, &drawable_, window_config_, false));
    fb_ = static_cast<gl_framebuffer_record *>(drawable_.driverPrivate);
  }

  void TearDown() override {
    // fb_ is still null if SetUp stopped before the framebuffer was made. Otherwise the
    // framebuffer goes first, while the screen behind its regions still exists.
    if (fb_)
      intel_destroy_buffer(&drawable_);
    IntelFixture::TearDown();
    window_.reset();
    loader_screen_.reset();
  }

  const dri_loader_dri2_record *loader() const { return psp_->dri2_loader; }
  unsigned color_bpp() const { return GetParam().red_bits == 5 ? 16 : 32; }
  bool packed_depth() const { return GetParam().depth_bits == 24; }

  // What buffer fetching does with the loader's answer: each buffer's kernel
  // name becomes the region of its renderbuffer, and the framebuffer takes
  // the drawable's size.
  std::vector<dri2_buffer_record> attach_window_buffers() {
    // The tests index the answer in this order: front, back, then depth.
    std::vector<unsigned> pairs = {DRI_BUFFER_FRONT_LEFT, color_bpp(), DRI_BUFFER_BACK_LEFT, color_bpp()};
    if (packed_depth())
      pairs.insert(pairs.end(), {DRI_BUFFER_DEPTH_STENCIL, 32});
    else
      pairs.insert(pairs.end(), {DRI_BUFFER_DEPTH, 16});
    int w = 0, h = 0, count = 0;
    dri2_buffer_record *answer = loader()->getBuffersWithFormat(window_->handle(), &w, &h, pairs.data(),
                                                                int(pairs.size() / 2), &count, window_.get());
    // A copy, because the array belongs to the loader and the resize test compares one answer with
    // a later one.
    std::vector<dri2_buffer_record> buffers(answer, answer + count);
    for (const dri2_buffer_record &b : buffers) {
      // Whatever is neither front nor back lands in the depth slot, which covers both the plain
      // depth and the packed depth-stencil attachment.
      const uint32_t slot = b.attachment == DRI_BUFFER_FRONT_LEFT  ? BUFFER_FRONT_LEFT
                            : b.attachment == DRI_BUFFER_BACK_LEFT ? BUFFER_BACK_LEFT
                                                                   : BUFFER_DEPTH;
      intel_renderbuffer_record *irb = intel_get_renderbuffer(fb_, slot);
      EXPECT_NE(irb, nullptr);
      // A renderbuffer that already has this name keeps its region, so fetching an unchanged
      // window leaves pointers and reference counts alone.
      if (!irb || (irb->region && irb->region->name == b.name))
        continue;
      // The region's pitch is in pixels, the loader's in bytes.
      intel_region_record *region =
          intel_region_from_name(screen_, b.cpp, uint32_t(w), uint32_t(h), b.pitch / b.cpp, b.name, "dri2 buffer");
      EXPECT_NE(region, nullptr);
      intel_renderbuffer_attach_region(intel_, irb, region);
      // Attaching gives the renderbuffer its own reference, so the local one is dropped here. That
      // leaves a count of 1, which the tests check, and lets a later replacement free the region.
      intel_region_release(&region);
    }
    // Runs when either dimension differs, such as 40x30 becoming 64x8, and after the new regions
    // are in place.
    if (fb_->Width != uint32_t(w) || fb_->Height != uint32_t(h))
      intel_resize_window_buffers(&intel_->ctx, fb_, uint32_t(w), uint32_t(h));
    return buffers;
  }

  // The pointer is borrowed: it takes no reference and may dangle once a later fetch replaces the
  // region.
  intel_region_record *region_of(uint32_t slot) { return intel_get_renderbuffer(fb_, slot)->region; }

  std::unique_ptr<DriScreen> loader_screen_;
  std::unique_ptr<DriWindow> window_;
  const gl_visual_config *window_config_ = nullptr;
  dri_drawable_record drawable_ = {};
  gl_framebuffer_record *fb_ = nullptr;
};

TEST_P(WindowRegionsTest, LoaderBuffersBackTheRenderbuffers) {
  const std::vector<dri2_buffer_record> buffers = attach_window_buffers();
  ASSERT_EQ(buffers.size(), 3u);
  EXPECT_EQ(fb_->Width, 40u);
  EXPECT_EQ(fb_->Height, 30u);
  // Parallel to the order in which attach_window_buffers asks for the buffers.
  const uint32_t slots[] = {BUFFER_FRONT_LEFT, BUFFER_BACK_LEFT, BUFFER_DEPTH};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(buffers[i].attachment);
    intel_renderbuffer_record *irb = intel_get_renderbuffer(fb_, slots[i]);
    intel_region_record *region = irb->region;
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->name, buffers[i].name);
    EXPECT_EQ(region->cpp, _vorn_format_bytes_per_block(static_cast<gl_texel_format>(irb->Base.Format)));
    // Pixels times bytes per pixel must give back the loader's byte pitch without a remainder
    // lost.
    EXPECT_EQ(region->pitch * region->cpp, buffers[i].pitch);
    EXPECT_EQ(irb->Base.Width, 40u);
    EXPECT_EQ(irb->Base.Height, 30u);

    // A byte the loader writes is read through the region, and back.
    std::vector<uint8_t> bytes(size_t(buffers[i].pitch) * 30, uint8_t(0x10 + i));
    // Byte 7 of the last of the 30 rows, so the check reaches the far end of the buffer. The fill
    // differs per buffer, 0x10, 0x11 and 0x12, so swapped buffers would show.
    bytes[buffers[i].pitch * 29 + 7] = 0xe7;
    write_by_name(buffers[i].name, bytes);
    GLubyte *map = intel_region_map(intel_, region);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[0], 0x10 + i);
    EXPECT_EQ(map[buffers[i].pitch * 29 + 7], 0xe7);
    // The opposite direction: byte 1 of the second row, written through the map and then read by
    // the loader at the same offset.
    map[buffers[i].pitch + 1] = 0x3c;
    intel_region_unmap(intel_, region);
    EXPECT_EQ(window_->read_buffer(buffers[i].attachment)[buffers[i].pitch + 1], 0x3c);
  }
  if (packed_depth()) {
    // Packed depth and stencil share one renderbuffer, found under both slots.
    EXPECT_EQ(intel_get_renderbuffer(fb_, BUFFER_STENCIL), intel_get_renderbuffer(fb_, BUFFER_DEPTH));
  }

  // The same answer again changes nothing.
  intel_region_record *back = region_of(BUFFER_BACK_LEFT);
  attach_window_buffers();
  EXPECT_EQ(region_of(BUFFER_BACK_LEFT), back);
  // One reference, the renderbuffer's: the second fetch neither added nor leaked any.
  EXPECT_EQ(back->refcount, 1);
}

TEST_P(WindowRegionsTest, SwapShowsTheBackRegionInTheFront) {
  attach_window_buffers();
  intel_region_record *back = region_of(BUFFER_BACK_LEFT);
  GLubyte *map = intel_region_map(intel_, back);
  ASSERT_NE(map, nullptr);
  // Pitch times cpp times height covers the padding at the end of each row as well as the visible
  // pixels.
  std::memset(map, 0x6b, size_t(back->pitch) * back->cpp * back->height);
  intel_region_unmap(intel_, back);
  // No fetch follows, so the swap must bring the bytes into the memory the front region already
  // has. Merely exchanging the two buffers' names would leave this region with its old contents.
  window_->swap_buffers();
  intel_region_record *front = region_of(BUFFER_FRONT_LEFT);
  map = intel_region_map(intel_, front);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map[0], 0x6b);
  // The last byte of the region, to show that the swap carried everything and not just the first
  // rows.
  EXPECT_EQ(map[size_t(front->pitch) * front->cpp * front->height - 1], 0x6b);
  intel_region_unmap(intel_, front);
}

TEST_P(WindowRegionsTest, ResizeBringsNewRegions) {
  const std::vector<dri2_buffer_record> before = attach_window_buffers();
  // Wider but shorter than the initial 40x30, so width and height change in opposite directions.
  window_->resize(64, 8);
  const std::vector<dri2_buffer_record> after = attach_window_buffers();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(fb_->Width, 64u);
  EXPECT_EQ(fb_->Height, 8u);
  for (size_t i = 0; i < after.size(); i++) {
    // Comparing by index works because both answers list the attachments in the same order.
    EXPECT_NE(after[i].name, before[i].name);
    // The old names' regions went with their last reference.
    EXPECT_EQ(_vorn_HashLookup(screen_->named_regions, before[i].name), nullptr);
    EXPECT_NE(_vorn_HashLookup(screen_->named_regions, after[i].name), nullptr);
  }
  for (uint32_t slot : {BUFFER_FRONT_LEFT, BUFFER_BACK_LEFT, BUFFER_DEPTH}) {
    intel_renderbuffer_record *irb = intel_get_renderbuffer(fb_, slot);
    EXPECT_EQ(irb->Base.Width, 64u);
    EXPECT_EQ(irb->Base.Height, 8u);
    EXPECT_EQ(irb->region->width, 64u);
    EXPECT_EQ(irb->region->height, 8u);
    // The renderbuffer holds the sole reference, so the next resize can free this region too.
    EXPECT_EQ(irb->region->refcount, 1);
  }
}

// Colour and depth go together: 8 red bits with 24-bit depth, 5 with 16. Chip 0x0102 appears with
// both.
INSTANTIATE_TEST_SUITE_P(Windows, WindowRegionsTest,
                         ::testing::Values(WindowCase{0x2a02, 8, 24}, WindowCase{0x2a42, 8, 24},
                                           WindowCase{0x0042, 5, 16}, WindowCase{0x0102, 8, 24},
                                           WindowCase{0x0102, 5, 16}),
                         [](const auto &info) {
                           // Names must be unique within the suite, so the format suffix is needed
                           // to tell the two 0x0102 cases apart: chip_0102_rgba8888 and
                           // chip_0102_rgb565.
                           char name[32];
                           std::snprintf(name, sizeof name, "chip_%04x_%s", info.param.chip,
                                         info.param.red_bits == 5 ? "rgb565" : "rgba8888");
                           return std::string(name);
                         });

// Through the loaded driver alone: the region of an image made from a
// window buffer's name is that buffer's memory.
TEST_F(DriverTest, ImageRegionIsTheWindowBuffer) {
  auto screen = make_screen(0x0102);
  ASSERT_NE(screen, nullptr);
  const gl_visual_config *config = screen->find_config({{kDoubleBuffer, 1}, {kAlphaSize, 8}});
  std::string error;
  auto window = DriWindow::create(*screen, config, 16, 4, &error);
  ASSERT_NE(window, nullptr) << error;
  unsigned pairs[] = {DRI_BUFFER_BACK_LEFT, 32};
  int w = 0, h = 0, count = 0;
  // The call allocates the back buffer looked up below and fills in w and h, which size the image
  // later.
  screen->handle()->dri2_loader->getBuffersWithFormat(window->handle(), &w, &h, pairs, 1, &count, window.get());
  const dri2_buffer_record *back = window->buffer(DRI_BUFFER_BACK_LEFT);
  ASSERT_NE(back, nullptr);
  std::vector<uint8_t> bytes(size_t(back->pitch) * 4, 0x21);
  write_by_name(back->name, bytes);

  auto images = reinterpret_cast<const dri_image_ops_record *>(screen->find_extension("DRI_IMAGE"));
  // The image takes its pitch in pixels, here 4 bytes each.
  dri_image_record *image = images->createImageFromName(screen->handle(), w, h, DRI_IMAGE_FORMAT_ARGB8888,
                                                        int(back->name), int(back->pitch / 4), nullptr);
  ASSERT_NE(image, nullptr);
  intel_region_record *region = image->region;
  EXPECT_EQ(region->name, back->name);
  // The image alone holds the region, so the borrowed pointer is good until destroyImage and must
  // not be used after it.
  EXPECT_EQ(region->refcount, 1);
  // No tiling was set on this window, so its buffer is expected to be linear.
  EXPECT_EQ(region->tiling, uint32_t(INTEL_TILING_NONE));
  std::vector<uint8_t> seen(bytes.size());
  // Reads through the region's own buffer object, so equal bytes prove shared memory rather than a
  // matching name.
  ASSERT_EQ(drm_intel_bo_get_subdata(region->bo, 0, seen.size(), seen.data()), 0);
  EXPECT_EQ(seen, bytes);
  images->destroyImage(image);
}

}  // namespace
}  // namespace e2e

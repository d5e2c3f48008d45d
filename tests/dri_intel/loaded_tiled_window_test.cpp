// Window buffers that are X-tiled, as X servers hand them out, or linear, on
// each chip family: the Intel layer's copies between the loader's buffers
// read back exactly through a GTT map, and the blitter finds nothing to
// complain about in the batches.
#include <intel_bufmgr.h>

#include <cstring>
#include <string>
#include <vector>

#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_regions.h"
#include "dri_intel/intel_fixture.h"
#include "dri_intel/loaded_fixture.h"
#include "e2e/tiled_window.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using vorn_platform::DriScreen;
using vorn_platform::DriWindow;
using namespace tiled_window;

// The Intel layer in this process on the loader's window buffers, wrapped
// as buffer fetching wraps them.
class TiledWindowCopy : public intel_test::IntelFixture, public testing::WithParamInterface<Param> {
 protected:
  void SetUp() override {
    const uint32_t chip = std::get<0>(GetParam()).id;
    // open_screen can fail inside a helper, where a fatal assertion leaves just that helper, so
    // the failure is checked by hand before anything uses the screen.
    open_screen(chip);
    if (HasFatalFailure())
      return;
    std::string error;
    loader_screen_ = DriScreen::create(driver(), chip, &error);
    ASSERT_NE(loader_screen_, nullptr) << error;
    const Format &f = format();
    const gl_visual_config *config =
        loader_screen_->find_config({{kDoubleBuffer, 1}, {kRedSize, f.red}, {kAlphaSize, f.alpha}});
    ASSERT_NE(config, nullptr);
    window_ = DriWindow::create(*loader_screen_, config, kWidth, kHeight, &error);
    ASSERT_NE(window_, nullptr) << error;
    window_->set_buffer_tiling(std::get<1>(GetParam()));
    // Requests go in as pairs of attachment and bits per pixel, so these four values are the two
    // buffers that the count argument below states.
    unsigned pairs[] = {DRI_BUFFER_FRONT_LEFT, f.cpp * 8, DRI_BUFFER_BACK_LEFT, f.cpp * 8};
    int w = 0, h = 0, count = 0;
    psp_->dri2_loader->getBuffersWithFormat(window_->handle(), &w, &h, pairs, 2, &count, window_.get());
    ASSERT_EQ(count, 2);
    // The order fixes the indices the test relies on: regions_[0] is the front, regions_[1] the
    // back.
    for (unsigned attachment : {DRI_BUFFER_FRONT_LEFT, DRI_BUFFER_BACK_LEFT}) {
      const dri2_buffer_record *b = window_->buffer(attachment);
      ASSERT_NE(b, nullptr);
      // The loader gives the pitch in bytes while a region takes it in pixels, hence the division
      // by cpp.
      intel_region_record *r =
          intel_region_from_name(screen_, b->cpp, kWidth, kHeight, b->pitch / b->cpp, b->name, "dri2 buffer");
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->tiling, std::get<1>(GetParam()));  // as the kernel reports it
      regions_.push_back(r);
    }
  }
  void TearDown() override {
    // Also runs after a SetUp that stopped early, when the list may be short or empty. The regions
    // go before the fixture takes down the screen they were made on, and the window goes before
    // its own loader screen.
    for (intel_region_record *&r : regions_)
      intel_region_release(&r);
    IntelFixture::TearDown();
    window_.reset();
    loader_screen_.reset();
  }
  const Format &format() const { return std::get<2>(GetParam()); }
  // Copies a w by h rectangle between two regions, both starting at offset 0 of their buffer
  // object. Pitches and coordinates are narrowed to 16 bits, so callers must stay within int16_t.
  bool copy(intel_region_record *src, int sx, int sy, intel_region_record *dst, int dx, int dy, int w, int h) {
    return intelEmitCopyBlit(intel_, format().cpp, int16_t(src->pitch), src->bo, 0, src->tiling, int16_t(dst->pitch),
                             dst->bo, 0, dst->tiling, int16_t(sx), int16_t(sy), int16_t(dx), int16_t(dy), int16_t(w),
                             int16_t(h), GL_COPY);
  }

  std::unique_ptr<DriScreen> loader_screen_;
  std::unique_ptr<DriWindow> window_;
  std::vector<intel_region_record *> regions_;
};

INSTANTIATE_TEST_SUITE_P(Windows, TiledWindowCopy,
                         testing::Combine(testing::ValuesIn(kChips), testing::ValuesIn(kTilings),
                                          testing::ValuesIn(kFormats)),
                         param_name);

// Back to front and within the back, across tile columns and rows.
TEST_P(TiledWindowCopy, CopiesReadBackExactly) {
  const unsigned cpp = format().cpp;
  const uint32_t mask = cpp == 4 ? ~0u : 0xffffu;
  // The pixel number is repeated in both 16-bit halves, so either depth can hold it: (10, 1) gives
  // 1011, or 0x03f303f3 at 32 bits and 0x03f3 at 16. Adding 1 keeps (0, 0) apart from the zero
  // expected in untouched front pixels.
  const auto numbered = [&](int x, int y) { return uint32_t(y * 1000 + x + 1) * 0x00010001u & mask; };
  const dri2_buffer_record *back = window_->buffer(DRI_BUFFER_BACK_LEFT);
  const dri2_buffer_record *front = window_->buffer(DRI_BUFFER_FRONT_LEFT);
  std::vector<uint8_t> pixels(size_t(back->pitch) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t v = numbered(x, y);
      std::memcpy(&pixels[size_t(y) * back->pitch + size_t(x) * cpp], &v, cpp);
    }
  ASSERT_TRUE(window_->write_buffer(DRI_BUFFER_BACK_LEFT, pixels));

  intel_region_record *front_region = regions_[0], *back_region = regions_[1];
  vorn_i915sim_clear_batches();
  // An X tile is 512 bytes by 8 rows, so the target, x 130 to 279 and y 5 to 16, crosses a tile
  // column at x 256 in both formats and tile rows at y 8 and 16.
  ASSERT_TRUE(copy(back_region, 10, 1, front_region, 130, 5, 150, 12));
  // The target starts at x 190, right of this copy's source and of the first copy's, so neither
  // copy can alter what the other reads.
  ASSERT_TRUE(copy(back_region, 0, 0, back_region, 190, 11, 100, 8));
  // The copies may still sit in the batch; they must be submitted before the batches are counted
  // and the buffers read.
  intel_flush_batch_here(intel_);
  ASSERT_GT(vorn_i915sim_batch_count(), 0u);
  expect_clean_batches(std::get<1>(GetParam()));

  EXPECT_EQ(mismatches(window_->read_buffer(DRI_BUFFER_FRONT_LEFT), front->pitch, cpp,
                       [&](int x, int y) {
                         // Bounds are half open: 130 + 150 = 280 and 5 + 12 = 17. The first target
                         // pixel (130, 5) maps back to source (10, 1).
                         const bool in = x >= 130 && x < 280 && y >= 5 && y < 17;
                         return in ? numbered(x - 120, y - 4) : 0u;
                       }),
            0);
  EXPECT_EQ(mismatches(window_->read_buffer(DRI_BUFFER_BACK_LEFT), back->pitch, cpp,
                       [&](int x, int y) {
                         // Outside the copied rectangle the back must still hold its own pattern,
                         // which catches a blit that spills over.
                         const bool in = x >= 190 && x < 290 && y >= 11 && y < 19;
                         return in ? numbered(x - 190, y - 11) : numbered(x, y);
                       }),
            0);
}

}  // namespace
}  // namespace e2e

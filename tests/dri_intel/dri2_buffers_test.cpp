// DRI2 buffer fetching against a hand-made loader of version 1 (plain
// getBuffers): what is asked for, depth and stencil sharing one region, and
// an unknown attachment ending the walk.
#include <vector>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_regions.h"
#include "dri_intel/batch_fixture.h"
#include "main/hash.h"
#include "vorn_dri/dri_interface.h"

namespace batch_test {
namespace {

// Records the attachments the driver asked for and holds the reply. The reply is handed out by
// pointer, so answer must not change during a fetch.
struct fake_loader {
  dri_loader_dri2_record record;
  std::vector<unsigned> request;
  std::vector<dri2_buffer_record> answer;
  int width = 20, height = 10;
};
// get_buffers ignores its loader argument and finds the current test's loader through this
// pointer, which SetUp sets for each test.
fake_loader *g_loader;

dri2_buffer_record *get_buffers(dri_drawable_record *, int *width, int *height, unsigned *attachments, int count,
                                int *out_count, void *) {
  // The list is copied, so the test can compare it after the call has returned.
  g_loader->request.assign(attachments, attachments + count);
  *width = g_loader->width;
  *height = g_loader->height;
  *out_count = static_cast<int>(g_loader->answer.size());
  return g_loader->answer.data();
}

class Dri2Buffers : public BatchOnDevice, public testing::Test {
 protected:
  void SetUp() override {
    // The device comes first because intel_ and its buffer manager are used by the rest of the
    // setup and by buffer().
    open_device(kG4x);
    loader_.record.base = {DRI_DRI2_LOADER, 1};
    loader_.record.getBuffers = get_buffers;
    g_loader = &loader_;
    psp_.dri2_loader = &loader_.record;
    screen_.named_regions = _vorn_CreateHashTable();
    // These links are the driver's path from its two arguments: the context leads to the screen
    // and its loader, the drawable to the framebuffer whose renderbuffers are filled.
    dri_ctx_.driScreenPriv = &psp_;
    dri_ctx_.driverPrivate = intel_;
    intel_->driContext = &dri_ctx_;
    drawable_.driverPrivate = &fb_;
    // Depth and stencil get the same packed format, which lets both use one region.
    for (unsigned slot : {BUFFER_FRONT_LEFT, BUFFER_BACK_LEFT, BUFFER_DEPTH, BUFFER_STENCIL})
      fb_.Attachment[slot].Renderbuffer = intel_create_renderbuffer(
          slot == BUFFER_DEPTH || slot == BUFFER_STENCIL ? VORN_FORMAT_S8_Z24 : VORN_FORMAT_ARGB8888);
  }
  // The order matters: the renderbuffers go first, then the test's own references to the objects,
  // and the device they were allocated from is closed last.
  void TearDown() override {
    for (gl_fb_attachment_slot &att : fb_.Attachment)
      if (att.Renderbuffer)
        att.Renderbuffer->Delete(att.Renderbuffer);
    for (drm_intel_bo *bo : bos_)
      drm_intel_bo_unreference(bo);
    _vorn_DeleteHashTable(screen_.named_regions);
    close_device();
  }

  // A loader buffer: a new object named by flink.
  dri2_buffer_record buffer(unsigned attachment) {
    // 80 bytes a row, which is 20 pixels of 4 bytes, times 10 rows, matching the size the loader
    // reports.
    drm_intel_bo *bo = drm_intel_bo_alloc(intel_->bufmgr, "window", 80 * 10, 4096);
    // The reference is kept until TearDown, so the object behind the name still exists when the
    // driver opens it.
    bos_.push_back(bo);
    uint32_t name = 0;
    EXPECT_EQ(drm_intel_bo_flink(bo, &name), 0);
    return {attachment, name, 80, 4, 0};
  }
  intel_renderbuffer_record *rb(unsigned slot) { return intel_renderbuffer(fb_.Attachment[slot].Renderbuffer); }

  fake_loader loader_;
  dri_screen_record psp_ = {};
  dri_context_record dri_ctx_ = {};
  dri_drawable_record drawable_ = {};
  gl_framebuffer_record fb_ = {};
  std::vector<drm_intel_bo *> bos_;
};

TEST_F(Dri2Buffers, PlainRequestAndDepthSharedWithStencil) {
  // Each call makes a new object, so depth and stencil come with different names. That they share
  // a region below is therefore the driver's doing. The front buffer is requested but not answered
  // and stays without a region.
  loader_.answer = {buffer(DRI_BUFFER_BACK_LEFT), buffer(DRI_BUFFER_DEPTH), buffer(DRI_BUFFER_STENCIL)};
  intel_update_renderbuffers(&dri_ctx_, &drawable_);
  EXPECT_EQ(loader_.request,
            (std::vector<unsigned>{DRI_BUFFER_FRONT_LEFT, DRI_BUFFER_BACK_LEFT, DRI_BUFFER_DEPTH, DRI_BUFFER_STENCIL}));
  ASSERT_NE(rb(BUFFER_BACK_LEFT)->region, nullptr);
  EXPECT_EQ(rb(BUFFER_BACK_LEFT)->region->name, loader_.answer[0].name);
  EXPECT_EQ(rb(BUFFER_BACK_LEFT)->region->width, 20u);
  EXPECT_EQ(rb(BUFFER_BACK_LEFT)->region->pitch, 20u);  // 80 bytes of 4-byte pixels
  ASSERT_NE(rb(BUFFER_DEPTH)->region, nullptr);
  EXPECT_EQ(rb(BUFFER_STENCIL)->region, rb(BUFFER_DEPTH)->region);
  EXPECT_EQ(rb(BUFFER_DEPTH)->region->refcount, 2);  // the two renderbuffers
  EXPECT_EQ(rb(BUFFER_FRONT_LEFT)->region, nullptr);
  // The clip list is the whole drawable.
  EXPECT_EQ(drawable_.numClipRects, 1);
  EXPECT_EQ(drawable_.pClipRects->x2, 20);
  EXPECT_EQ(drawable_.lastStamp, drawable_.dri2_stamp);

  // The same answer again changes nothing.
  intel_region_record *back = rb(BUFFER_BACK_LEFT)->region;
  intel_update_renderbuffers(&dri_ctx_, &drawable_);
  // The same pointer and a count still at 1 show that the second fetch neither replaced the region
  // nor kept an extra reference.
  EXPECT_EQ(rb(BUFFER_BACK_LEFT)->region, back);
  EXPECT_EQ(back->refcount, 1);
}

TEST_F(Dri2Buffers, UnknownAttachmentEndsTheWalk) {
  // The unknown buffer stands in the middle: the one before it must be taken, the one after it
  // must not.
  loader_.answer = {buffer(DRI_BUFFER_BACK_LEFT), buffer(DRI_BUFFER_ACCUM), buffer(DRI_BUFFER_DEPTH)};
  testing::internal::CaptureStderr();
  intel_update_renderbuffers(&dri_ctx_, &drawable_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "unhandled buffer attach event, attachment type 6\n");
  EXPECT_NE(rb(BUFFER_BACK_LEFT)->region, nullptr);
  EXPECT_EQ(rb(BUFFER_DEPTH)->region, nullptr);
}

TEST_F(Dri2Buffers, NoAnswerLeavesTheRenderbuffers) {
  loader_.answer.clear();
  // A lambda without captures converts to the plain function pointer of the record. It leaves
  // width and height unwritten.
  loader_.record.getBuffers = [](dri_drawable_record *, int *, int *, unsigned *, int, int *out,
                                 void *) -> dri2_buffer_record * {
    *out = 0;
    return nullptr;
  };
  intel_update_renderbuffers(&dri_ctx_, &drawable_);
  // The drawable started out zeroed, so 0 shows that no clip list was set up.
  EXPECT_EQ(drawable_.numClipRects, 0);
  EXPECT_EQ(rb(BUFFER_BACK_LEFT)->region, nullptr);
}

}  // namespace
}  // namespace batch_test

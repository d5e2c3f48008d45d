// Regions: creation and pitch per tiling, reference counting, the one region
// of a kernel name, mapping, uploads, copies and pixel-buffer borrowing.
#include "dri/intel/intel_regions.h"

#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "dri/intel/intel_buffer_objects.h"
#include "dri_intel/intel_fixture.h"
#include "main/hash.h"

namespace intel_test {
namespace {

// Exercises regions, the counted wrappers around buffer objects, on the simulated device.
// RegionTest::make allocates on the fixture's screen and hands one reference to the test, which
// has to release it. Results are judged by reference counts, by the screen's table of named
// regions, by the number of live kernel objects, or by reading the pixels back with read_bo. Work
// done by the blitter waits in the batch, so a test flushes before it reads such a result.
// RegionPboTest adds buffer objects that a region can borrow from.
class RegionTest : public IntelFixture {
 protected:
  // A failure is recorded without stopping the test, so null can be returned; a caller that needs
  // the region checks again.
  intel_region_record *make(uint32_t tiling, uint32_t cpp, uint32_t width, uint32_t height) {
    intel_region_record *region = intel_region_create(screen_, tiling, cpp, width, height, true);
    EXPECT_NE(region, nullptr);
    return region;
  }
};

// The buffer manager rounds the pitch up to the tile width (512 bytes for X,
// 128 for Y on these generations; 64 bytes untiled), and the region keeps
// it in pixels.
class RegionPitchTest : public RegionTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // Replaces the base SetUp instead of extending it, since that one would open the screen on the
  // default chip.
  void SetUp() override { open_screen(GetParam()); }
};

// Example: tiling X, 4 bytes per pixel, width 33 is 132 bytes, rounded up to 512, so the pitch is
// 128 pixels. Untiled, the same row takes 192 bytes, or 48 pixels. For Y with 1 byte per pixel,
// 129 bytes become 256.
TEST_P(RegionPitchTest, PitchFollowsTheTiling) {
  struct Case {
    uint32_t tiling, cpp, width, height, row_alignment;
  } cases[] = {
      {INTEL_TILING_NONE, 4, 33, 7, 64}, {INTEL_TILING_NONE, 2, 1, 1, 64}, {INTEL_TILING_X, 4, 33, 7, 512},
      {INTEL_TILING_X, 2, 300, 20, 512}, {INTEL_TILING_Y, 4, 33, 7, 128},  {INTEL_TILING_Y, 1, 129, 3, 128},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(format("tiling %u cpp %u width %u", c.tiling, c.cpp, c.width));
    intel_region_record *region = make(c.tiling, c.cpp, c.width, c.height);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->tiling, c.tiling);
    EXPECT_EQ(region->cpp, c.cpp);
    EXPECT_EQ(region->width, c.width);
    EXPECT_EQ(region->height, c.height);
    EXPECT_EQ(region->refcount, 1);
    // Name 0 means that the region has not been exported or opened by a kernel name.
    EXPECT_EQ(region->name, 0u);
    EXPECT_GE(region->pitch, c.width);
    EXPECT_EQ(region->pitch * c.cpp % c.row_alignment, 0u);
    // Together with the alignment check this allows just the smallest fitting multiple: for 132
    // bytes and a 512-byte tile the limit is 644, so 512 passes and 1024 fails.
    EXPECT_LT(region->pitch * c.cpp, c.width * c.cpp + c.row_alignment);
    EXPECT_GE(region->bo->size, size_t(region->pitch) * c.cpp * c.height);
    uint32_t tiling = 0, swizzle = 0;
    // Asks the kernel as well, because a region whose tiling field differs from the object's real
    // tiling would be addressed with the wrong layout.
    EXPECT_EQ(drm_intel_bo_get_tiling(region->bo, &tiling, &swizzle), 0);
    EXPECT_EQ(tiling, c.tiling);
    intel_region_release(&region);
  }
}

// One run per chip id. The suffixes are chosen by hand because gtest accepts only letters, digits
// and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(Generations, RegionPitchTest, ::testing::Values(0x2a02u, 0x2a42u, 0x0042u, 0x0102u),
                         [](const auto &info) {
                           return std::string(info.param == 0x2a02u   ? "965"
                                              : info.param == 0x2a42u ? "G4x"
                                              : info.param == 0x0042u ? "Ironlake"
                                                                      : "Sandybridge");
                         });

// The count goes 1, 2, 1 and then the region is freed. Release also sets the caller's pointer to
// null, which is why the repeated release at the end meets a null pointer. The object count can be
// compared directly because the fixture turns buffer reuse off.
TEST_F(RegionTest, ReferencesShareOneRegionUntilTheLastRelease) {
  const unsigned before = vorn_i915sim_live_objects();
  intel_region_record *region = make(INTEL_TILING_NONE, 4, 16, 16);
  EXPECT_EQ(vorn_i915sim_live_objects(), before + 1);
  intel_region_record *second = nullptr;
  intel_region_reference(&second, region);
  EXPECT_EQ(second, region);
  EXPECT_EQ(region->refcount, 2);
  intel_region_record *none = nullptr;
  intel_region_reference(&none, nullptr);
  EXPECT_EQ(none, nullptr);

  intel_region_release(&second);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(region->refcount, 1);
  intel_region_release(&region);
  EXPECT_EQ(region, nullptr);
  EXPECT_EQ(vorn_i915sim_live_objects(), before);
  intel_region_release(&region);  // a null region is left alone
}

TEST_F(RegionTest, OneRegionPerKernelName) {
  uint32_t pitch = 0;
  // The object is created through the second descriptor, as a loader would do it. named_object
  // reports the pitch in bytes while intel_region_from_name takes pixels, hence the division by 4
  // bytes per pixel.
  const uint32_t name = named_object(20, 10, 4, INTEL_TILING_X, 0x11, &pitch);
  intel_region_record *a = intel_region_from_name(screen_, 4, 20, 10, pitch / 4, name, "dri2 back buffer");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, name);
  EXPECT_EQ(a->tiling, uint32_t(INTEL_TILING_X));  // as the kernel reports it
  EXPECT_EQ(a->pitch, pitch / 4);
  // The screen's table is what lets a second open find the region; the last release has to remove
  // the entry, or a later open would find freed memory.
  EXPECT_EQ(_vorn_HashLookup(screen_->named_regions, name), a);

  intel_region_record *b = intel_region_from_name(screen_, 4, 20, 10, pitch / 4, name, "dri2 back buffer");
  EXPECT_EQ(b, a);
  EXPECT_EQ(a->refcount, 2);

  // Any other geometry is refused with the message.
  struct Other {
    // Each entry differs from the open region in a single value: pitch, width, height, then bytes
    // per pixel.
    uint32_t cpp, width, height, pitch;
  } others[] = {{4, 20, 10, pitch / 4 + 16}, {4, 21, 10, pitch / 4}, {4, 20, 11, pitch / 4}, {2, 20, 10, pitch / 4}};
  for (const Other &o : others) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(intel_region_from_name(screen_, o.cpp, o.width, o.height, o.pitch, name, "x"), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              format("Region for name %d already exists but is not compatible\n", name));
  }
  // A refused open must not keep a reference, or the two releases below would leave the region in
  // the table.
  EXPECT_EQ(a->refcount, 2);

  intel_region_release(&b);
  intel_region_release(&a);
  EXPECT_EQ(_vorn_HashLookup(screen_->named_regions, name), nullptr);
  // Opened again, now with another geometry.
  intel_region_record *c = intel_region_from_name(screen_, 4, 10, 10, pitch / 4, name, "again");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->width, 10u);
  intel_region_release(&c);
}

// Regions are reached from renderbuffers and textures of contexts in many
// threads: while one holds a named region every thread opening the name gets
// that region, and opening and releasing it at once never frees a region
// another thread has just found, nor makes two for one name.
TEST_F(RegionTest, ThreadsOpeningOneNameShareOneRegion) {
  uint32_t pitch = 0;
  const uint32_t name = named_object(16, 16, 4, INTEL_TILING_NONE, 0x22, &pitch);
  constexpr int kThreads = 8, kIterations = 2000;
  // Problems are counted in an atomic and judged after the threads have joined. With no expected
  // region, a thread accepts whichever one it gets, as long as the name matches.
  auto open_and_release = [&](intel_region_record *expected, std::atomic<int> *faults) {
    for (int i = 0; i < kIterations; ++i) {
      intel_region_record *r = intel_region_from_name(screen_, 4, 16, 16, pitch / 4, name, "shared");
      intel_region_record *copy = nullptr;
      // The extra reference makes the threads change the count through intel_region_reference too,
      // not just through opening and releasing. It also accepts a null r, so a failed open reaches
      // the check below.
      intel_region_reference(&copy, r);
      if (!r || r->name != name || (expected && r != expected))
        faults->fetch_add(1);
      intel_region_release(&copy);
      intel_region_release(&r);
    }
  };
  // With a region held, the count cannot reach 0 and the threads must all see that one pointer.
  // Without it, the last release in one thread can coincide with an open in another, which is
  // where lookup and removal have to exclude each other.
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "one region held throughout" : "regions come and go");
    intel_region_record *kept = keep ? intel_region_from_name(screen_, 4, 16, 16, pitch / 4, name, "kept") : nullptr;
    std::atomic<int> faults{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
      pool.emplace_back(open_and_release, kept, &faults);
    for (std::thread &th : pool)
      th.join();
    EXPECT_EQ(faults.load(), 0);
    if (kept) {
      // Back to the main thread's single reference: a lost update of the count would show here as
      // another number.
      EXPECT_EQ(kept->refcount, 1);
      intel_region_release(&kept);
    }
    EXPECT_EQ(_vorn_HashLookup(screen_->named_regions, name), nullptr);
  }
}

// An open that fails must leave no entry behind, since a later lookup of the name would return it.
TEST_F(RegionTest, UnknownKernelNameGivesNoRegion) {
  EXPECT_EQ(intel_region_from_name(screen_, 4, 8, 8, 64, 0x7fff0000, "none"), nullptr);
  EXPECT_EQ(_vorn_HashLookup(screen_->named_regions, 0x7fff0000), nullptr);
}

// The first export stores the kernel name in the region and enters it in the table; a second
// export returns the same name. Opening that name in this process then shares the region instead
// of wrapping the object a second time.
TEST_F(RegionTest, ExportedNameFindsTheSameRegion) {
  intel_region_record *region = make(INTEL_TILING_NONE, 4, 8, 8);
  uint32_t name = 0, again = 0;
  ASSERT_TRUE(intel_region_export_name(region, &name));
  EXPECT_NE(name, 0u);
  EXPECT_EQ(region->name, name);
  ASSERT_TRUE(intel_region_export_name(region, &again));
  EXPECT_EQ(again, name);
  intel_region_record *found = intel_region_from_name(screen_, 4, 8, 8, region->pitch, name, "image");
  EXPECT_EQ(found, region);
  EXPECT_EQ(region->refcount, 2);
  intel_region_release(&found);
  intel_region_release(&region);
  EXPECT_EQ(_vorn_HashLookup(screen_->named_regions, name), nullptr);
}

// The same pages as the loader's object: what one side writes the other
// reads, through the CPU mapping or, for tiled regions, the GTT.
TEST_F(RegionTest, MappingSharesTheLoadersPages) {
  for (uint32_t tiling : {INTEL_TILING_NONE, INTEL_TILING_X, INTEL_TILING_Y}) {
    SCOPED_TRACE(format("tiling %u", tiling));
    uint32_t pitch = 0;
    const uint32_t name = named_object(16, 4, 4, tiling, 0x5a, &pitch);
    intel_region_record *region = intel_region_from_name(screen_, 4, 16, 4, pitch / 4, name, "front");
    ASSERT_NE(region, nullptr);
    GLubyte *map = intel_region_map(intel_, region);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[0], 0x5a);
    // pitch is in bytes here, so with 4 rows this is the last byte of the image.
    EXPECT_EQ(map[pitch * 4 - 1], 0x5a);
    EXPECT_EQ(intel_region_map(intel_, region), map);  // nested
    EXPECT_EQ(region->map_refcount, 2u);
    // Row 1, byte 3. The loader's object is read at the same offset below, through its own GTT
    // map.
    map[pitch + 3] = 0xc3;
    intel_region_unmap(intel_, region);
    // Maps nest: the first unmap lowers the count from 2 to 1 and must leave the pointer usable,
    // and the second one really unmaps.
    EXPECT_EQ(region->map, map);
    intel_region_unmap(intel_, region);
    EXPECT_EQ(region->map, nullptr);
    EXPECT_EQ(region->map_refcount, 0u);
    EXPECT_EQ(read_bo(other_bos_.back(), pitch * 4)[pitch + 3], 0xc3);
    intel_region_release(&region);
  }
}

// A tiled region maps through the GTT (I915_GEM_MMAP_GTT, ioctl number
// 0x64), an untiled one through a CPU mapping (I915_GEM_MMAP, 0x5e).
TEST_F(RegionTest, TiledRegionsMapThroughTheGtt) {
  for (uint32_t tiling : {INTEL_TILING_NONE, INTEL_TILING_X, INTEL_TILING_Y}) {
    intel_region_record *region = make(tiling, 4, 16, 16);
    // Tracing starts after the region is made, and just the map call is captured for the
    // comparison. The second capture swallows what unmapping and releasing print.
    ScopedTrace trace;
    ::testing::internal::CaptureStderr();
    intel_region_map(intel_, region);
    const std::string ioctls = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    intel_region_unmap(intel_, region);
    intel_region_release(&region);
    ::testing::internal::GetCapturedStderr();
    // Compares two truth values, so the test also fails when a tiled region uses the CPU mapping
    // or an untiled one the GTT.
    EXPECT_EQ(ioctls.find("nr 0x64") != std::string::npos, tiling != INTEL_TILING_NONE) << ioctls;
    EXPECT_EQ(ioctls.find("nr 0x5e") != std::string::npos, tiling == INTEL_TILING_NONE) << ioctls;
  }
}

// Pending commands may still draw to the region, so the CPU must not see it before they have been
// submitted.
TEST_F(RegionTest, MappingSubmitsThePendingBatch) {
  intel_region_record *region = make(INTEL_TILING_NONE, 4, 4, 4);
  pend_commands(64);
  intel_region_map(intel_, region);
  EXPECT_EQ(batch_used(), 0u);
  intel_region_unmap(intel_, region);
  intel_region_release(&region);
}

// Works on plain memory and needs no device. The expected image is built row by row, so the
// single-block path for whole rows has to match it byte for byte.
TEST(RegionCopyRect, RowsOrOneBlockGiveTheSameImage) {
  struct Case {
    uint32_t cpp, dst_pitch, src_pitch, dst_x, dst_y, src_x, src_y, width, height;
  } cases[] = {
      {4, 8, 8, 0, 0, 0, 0, 8, 3},  // whole rows: one copy
      {4, 8, 5, 2, 1, 1, 2, 3, 2},
      {2, 6, 6, 1, 0, 0, 1, 4, 4},
      {1, 3, 9, 0, 2, 8, 0, 1, 1},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> src(size_t(c.src_pitch) * c.cpp * (c.src_y + c.height));
    // Counting up from 1 gives at most 96 bytes in these cases, so the source bytes are all
    // different and none equals the 0xee fill.
    std::iota(src.begin(), src.end(), uint8_t(1));
    // One row more than the rectangle needs, so that a copy running past the last row changes the
    // fill and is noticed.
    std::vector<uint8_t> dst(size_t(c.dst_pitch) * c.cpp * (c.dst_y + c.height + 1), 0xee), want = dst;
    for (uint32_t y = 0; y < c.height; y++)
      std::memcpy(&want[((c.dst_y + y) * c.dst_pitch + c.dst_x) * c.cpp],
                  &src[((c.src_y + y) * c.src_pitch + c.src_x) * c.cpp], size_t(c.width) * c.cpp);
    intel_copy_rect_cpu(dst.data(), c.cpp, c.dst_pitch, c.dst_x, c.dst_y, c.width, c.height, src.data(), c.src_pitch,
                        c.src_x, c.src_y);
    EXPECT_EQ(dst, want) << c.cpp << " " << c.dst_pitch << " " << c.src_pitch;
  }
}

// The byte offset of one row and y = 1 add up, so the first source row lands in row 2. Pixels 1 to
// 3 go to x = 2 to 4 there, and 4 to 6 go to row 3.
TEST_F(RegionTest, DataLandsAtTheRectangle) {
  intel_region_record *region = make(INTEL_TILING_X, 4, 16, 8);
  const uint32_t stride = region->pitch * 4;
  const std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6};  // 3 x 2, pitch 3
  // At offset one row, (2, 1): rows 2 and 3 of the region.
  intel_region_data(intel_, region, stride, 2, 1, pixels.data(), 3, 0, 0, 3, 2);
  const std::vector<uint8_t> bytes = read_bo(region->bo, stride * 8);
  auto pixel = [&](uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, &bytes[y * stride + x * 4], 4);
    return v;
  };
  EXPECT_EQ(pixel(2, 2), 1u);
  EXPECT_EQ(pixel(4, 2), 3u);
  EXPECT_EQ(pixel(2, 3), 4u);
  EXPECT_EQ(pixel(4, 3), 6u);
  // The neighbours to the left, to the right and above must still hold the zeros of a new object.
  EXPECT_EQ(pixel(1, 2), 0u);
  EXPECT_EQ(pixel(5, 3), 0u);
  EXPECT_EQ(pixel(2, 1), 0u);
  // Without a context nothing is written.
  intel_region_data(nullptr, region, 0, 0, 0, pixels.data(), 3, 0, 0, 3, 2);
  EXPECT_EQ(read_bo(region->bo, 4)[0], 0);
  EXPECT_EQ(region->map_refcount, 0u);
  intel_region_release(&region);
}

TEST_F(RegionTest, CopyBetweenRegions) {
  intel_region_record *src = make(INTEL_TILING_NONE, 4, 8, 8), *dst = make(INTEL_TILING_X, 4, 8, 8);
  const std::vector<uint32_t> pixels(64, 0x01020304);
  intel_region_data(intel_, src, 0, 0, 0, pixels.data(), 8, 0, 0, 8, 8);
  // Without a context there is no batch to put the blit in, so the copy reports failure.
  EXPECT_FALSE(intel_region_copy(nullptr, dst, 0, 0, 0, src, 0, 0, 0, 2, 2, false, GL_COPY));
  ASSERT_TRUE(intel_region_copy(intel_, dst, 0, 1, 1, src, 0, 0, 0, 2, 2, false, GL_COPY));
  intel_flush_batch_here(intel_);  // the blit runs when the batch is submitted
  const std::vector<uint8_t> bytes = read_bo(dst->bo, dst->pitch * 4 * 3);
  const uint32_t stride = dst->pitch * 4;
  // Pixel (1, 1) is the first one copied. 0x01020304 lies in memory as 04 03 02 01, so its first
  // byte is 0x04; the next check reads the last byte, 0x01, of pixel (2, 2). Pixels (0, 0) and (3,
  // 2) lie outside the 2 x 2 rectangle.
  EXPECT_EQ(bytes[stride + 4], 0x04);
  EXPECT_EQ(bytes[2 * stride + 8 + 3], 0x01);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[2 * stride + 12], 0);
  intel_region_release(&src);
  intel_region_release(&dst);
}

// Zero-copy uploads: a region that borrows a pixel-buffer object's buffer
// copies it out before a partial write, and drops it for a whole write.
class RegionPboTest : public RegionTest {
 protected:
  // The region comes first because make_pbo takes its size from the region's pitch.
  void SetUp() override {
    RegionTest::SetUp();
    region_ = make(INTEL_TILING_X, 4, 4, 4);
    pbo_ = make_pbo(0x77);
  }
  // Releasing a region that still borrows writes to the buffer object's record, so the records
  // must outlive it. The buffers then go before the base class destroys their manager.
  void TearDown() override {
    intel_region_release(&region_);
    for (auto &p : pbos_)
      drm_intel_bo_unreference(p->buffer);
    pbos_.clear();
    RegionTest::TearDown();
  }
  // Builds the record by hand with nothing but a buffer, filled with one byte value. The
  // unique_ptr keeps the record's address fixed when pbos_ grows, because regions store that
  // address.
  intel_buffer_object_record *make_pbo(uint8_t fill) {
    pbos_.push_back(std::make_unique<intel_buffer_object_record>());
    intel_buffer_object_record *pbo = pbos_.back().get();
    pbo->buffer = drm_intel_bo_alloc(screen_->bufmgr, "pbo", region_->pitch * 4 * 4, 64);
    std::vector<uint8_t> bytes(pbo->buffer->size, fill);
    drm_intel_bo_subdata(pbo->buffer, 0, bytes.size(), bytes.data());
    return pbo;
  }
  std::vector<uint8_t> pbo_bytes(intel_buffer_object_record *pbo) { return read_bo(pbo->buffer, size()); }
  // Pitch times 4 bytes per pixel times 4 rows. It reads region_, so it cannot be called after
  // that region has been released.
  size_t size() const { return size_t(region_->pitch) * 4 * 4; }

  intel_region_record *region_ = nullptr;
  intel_buffer_object_record *pbo_ = nullptr;
  std::vector<std::unique_ptr<intel_buffer_object_record>> pbos_;
};

// Borrowing links both records to each other and replaces the region's own buffer. The region was
// made X-tiled but becomes untiled, because the borrowed buffer holds linear data.
TEST_F(RegionPboTest, AttachBorrowsTheBuffer) {
  intel_region_attach_pbo(intel_, region_, pbo_);
  EXPECT_EQ(region_->bo, pbo_->buffer);
  EXPECT_EQ(region_->pbo, pbo_);
  EXPECT_EQ(pbo_->region, region_);
  EXPECT_EQ(region_->tiling, uint32_t(INTEL_TILING_NONE));
  intel_region_attach_pbo(intel_, region_, pbo_);  // already attached
  EXPECT_EQ(region_->pbo, pbo_);
  // Reads keep sharing.
  EXPECT_EQ(intel_region_bo_for_access(intel_, region_, INTEL_READ), pbo_->buffer);
  EXPECT_EQ(region_->pbo, pbo_);
  // Releasing the region unlinks the buffer object.
  intel_region_release(&region_);
  EXPECT_EQ(pbo_->region, nullptr);
}

// One pixel at (1, 1) is written. The other bytes must come from the borrowed buffer, so the
// region needs its own copy before the write. The test does not flush: the content has to be
// complete when intel_region_data returns.
TEST_F(RegionPboTest, PartialWriteCopiesTheWholeContentFirst) {
  intel_region_attach_pbo(intel_, region_, pbo_);
  const uint32_t pixel = 0x01010101;
  intel_region_data(intel_, region_, 0, 1, 1, &pixel, 1, 0, 0, 1, 1);
  EXPECT_EQ(region_->pbo, nullptr);
  EXPECT_EQ(pbo_->region, nullptr);
  ASSERT_NE(region_->bo, pbo_->buffer);
  std::vector<uint8_t> want(size(), 0x77);
  std::memcpy(&want[region_->pitch * 4 + 4], &pixel, 4);
  EXPECT_EQ(read_bo(region_->bo, size()), want);
  EXPECT_EQ(pbo_bytes(pbo_), std::vector<uint8_t>(size(), 0x77));  // the buffer keeps its content
}

TEST_F(RegionPboTest, WholeWriteDropsTheShareWithoutCopying) {
  intel_region_attach_pbo(intel_, region_, pbo_);
  const std::vector<uint32_t> pixels(region_->pitch * 4, 0x02020202);
  // The width is the pitch and not the 4 visible pixels, so the write covers the padding too and
  // no old byte has to survive.
  intel_region_data(intel_, region_, 0, 0, 0, pixels.data(), region_->pitch, 0, 0, region_->pitch, 4);
  EXPECT_EQ(region_->pbo, nullptr);
  EXPECT_EQ(read_bo(region_->bo, size()), std::vector<uint8_t>(size(), 0x02));
  EXPECT_EQ(pbo_bytes(pbo_), std::vector<uint8_t>(size(), 0x77));

  intel_region_attach_pbo(intel_, region_, pbo_);
  // A full write promises to replace the content, so the new buffer's bytes are not checked. The
  // partial access below must bring the old bytes along.
  drm_intel_bo *fresh = intel_region_bo_for_access(intel_, region_, INTEL_WRITE_FULL);
  EXPECT_NE(fresh, pbo_->buffer);
  EXPECT_EQ(region_->pbo, nullptr);
  intel_region_attach_pbo(intel_, region_, pbo_);
  drm_intel_bo *copied = intel_region_bo_for_access(intel_, region_, INTEL_WRITE_PART);
  EXPECT_NE(copied, pbo_->buffer);
  intel_flush_batch_here(intel_);  // the copy is a blit in the batch
  EXPECT_EQ(read_bo(copied, size()), std::vector<uint8_t>(size(), 0x77));
}

TEST_F(RegionPboTest, SecondBorrowerLeavesTheFirstItsContent) {
  // As wide as region_'s pitch: 4 pixels are 16 bytes, rounded up to 512, which gives 128 pixels.
  // Untiled, 128 pixels again take 512 bytes, so both regions read the shared buffer with the same
  // row length.
  intel_region_record *other = make(INTEL_TILING_NONE, 4, region_->pitch, 4);
  intel_region_attach_pbo(intel_, other, pbo_);
  // A buffer object remembers one borrower. When region_ takes over, the earlier region must first
  // receive its own copy; that copy is a blit, hence the flush before reading.
  intel_region_attach_pbo(intel_, region_, pbo_);
  EXPECT_EQ(pbo_->region, region_);
  EXPECT_EQ(other->pbo, nullptr);
  EXPECT_NE(other->bo, pbo_->buffer);
  intel_flush_batch_here(intel_);
  EXPECT_EQ(read_bo(other->bo, size()), std::vector<uint8_t>(size(), 0x77));
  EXPECT_EQ(region_->bo, pbo_->buffer);
  // Moving to another buffer object lets go of the first.
  intel_buffer_object_record *second = make_pbo(0x33);
  intel_region_attach_pbo(intel_, region_, second);
  EXPECT_EQ(pbo_->region, nullptr);
  EXPECT_EQ(read_bo(region_->bo, size()), std::vector<uint8_t>(size(), 0x33));
  intel_region_release(&other);
}

// Reference prints the count before raising it, release the count after lowering it: with one
// reference held, both lines show 1, and the final release shows 0.
TEST_F(RegionTest, TraceUnderTheRegFlag) {
  INTEL_DEBUG = DEBUG_REGION;
  StderrCapture out;
  intel_region_record *region = make(INTEL_TILING_NONE, 4, 4, 4);
  intel_region_record *second = nullptr;
  intel_region_reference(&second, region);
  intel_region_release(&second);
  intel_region_release(&second);
  intel_region_data(intel_, region, 0, 0, 0, "abcd", 1, 0, 0, 1, 1);
  // Release sets region to null, so the address is saved for the expected text. It is printed and
  // never followed.
  const void *p = region;
  intel_region_release(&region);
  EXPECT_EQ(out.text(), format("intel_region_alloc_internal <-- %p\n", p) + format("intel_region_reference %p 1\n", p) +
                            format("intel_region_release %p 1\n", p) + "intel_region_release NULL\n" +
                            "intel_region_data\n" + format("intel_region_release %p 0\n", p));

  INTEL_DEBUG = 0;
  StderrCapture quiet;
  region = make(INTEL_TILING_NONE, 4, 4, 4);
  intel_region_release(&region);
  EXPECT_EQ(quiet.text(), "");
}

// A null buffer object is what a failed allocation hands on. The result is null with its own trace
// line, and no half-built region is returned.
TEST_F(RegionTest, FailedAllocationGivesNull) {
  INTEL_DEBUG = DEBUG_REGION;
  StderrCapture out;
  EXPECT_EQ(intel_region_alloc_internal(screen_, 4, 1, 1, 1, 0, nullptr), nullptr);
  EXPECT_EQ(out.text(), "intel_region_alloc_internal <-- NULL\n");
}

}  // namespace
}  // namespace intel_test

// Tiled objects on the simulated device: object memory in the hardware's X
// and Y layouts, GTT maps that show it linear through a fence and stay
// coherent with CPU maps, pread/pwrite, other descriptors and the blitter,
// tiling changes under a mapping, and blits whose tiled bit disagrees with
// the object.
#include <sys/mman.h>

#include <algorithm>
#include <functional>

#include "platform/i915sim_fixture.h"

namespace i915sim_test {
namespace {

constexpr uint32_t kNone = I915_TILING_NONE, kX = I915_TILING_X, kY = I915_TILING_Y;

// Where the hardware keeps byte `xb` of row `y` of a surface on generations
// 4-6 without bit-6 swizzling: 4 KiB tiles in row-major order across the
// pitch.
size_t layout_offset(uint32_t tiling, size_t pitch, size_t xb, size_t y) {
  if (tiling == kX) {  // 512 bytes x 8 rows
    const size_t tile = y / 8 * (pitch / 512) + xb / 512;
    return tile * 4096 + y % 8 * 512 + xb % 512;
  }
  if (tiling == kY) {  // 128 bytes x 32 rows, in columns 16 bytes wide
    const size_t tile = y / 32 * (pitch / 128) + xb / 128;
    return tile * 4096 + xb % 128 / 16 * 512 + y % 32 * 16 + xb % 16;
  }
  return y * pitch + xb;
}

size_t tile_rows(uint32_t tiling) { return tiling == kY ? 32 : tiling == kX ? 8 : 1; }

uint32_t dword_at(const std::vector<uint8_t> &bytes, size_t at) {
  uint32_t v = 0;
  memcpy(&v, &bytes[at], 4);
  return v;
}

class Tiling : public SimDevice, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override { open_device(GetParam()); }
  void TearDown() override {
    for (drm_intel_bo *bo : bos_)
      drm_intel_bo_unreference(bo);
    SimDevice::TearDown();
  }
  bool gen6() const { return GetParam() == kSandybridge; }
  int blit_ring() const { return gen6() ? I915_EXEC_BLT : I915_EXEC_RENDER; }

  // An object of `size` bytes with the tiling and pitch set.
  drm_intel_bo *object(uint32_t tiling, uint32_t pitch, size_t size) {
    drm_intel_bo *bo = drm_intel_bo_alloc(bufmgr_, "surface", size, 4096);
    EXPECT_NE(bo, nullptr);
    if (!bo)
      return nullptr;
    bos_.push_back(bo);
    uint32_t t = tiling;
    EXPECT_EQ(0, drm_intel_bo_set_tiling(bo, &t, pitch));
    EXPECT_EQ(tiling, t);
    return bo;
  }
  // At least `rows` rows, in whole rows of tiles and pages.
  drm_intel_bo *surface(uint32_t tiling, uint32_t pitch, size_t rows) {
    const size_t tr = tile_rows(tiling);
    return object(tiling, pitch, (pitch * ((rows + tr - 1) / tr * tr) + 4095) / 4096 * 4096);
  }

  // What pread gives: the object's memory.
  static std::vector<uint8_t> raw(drm_intel_bo *bo) {
    std::vector<uint8_t> bytes(bo->size);
    EXPECT_EQ(0, drm_intel_bo_get_subdata(bo, 0, bytes.size(), bytes.data()));
    return bytes;
  }
  // What a GTT map shows.
  static std::vector<uint8_t> through_gtt(drm_intel_bo *bo) {
    std::vector<uint8_t> bytes(bo->size);
    EXPECT_EQ(0, drm_intel_gem_bo_map_gtt(bo));
    memcpy(bytes.data(), bo->virt, bytes.size());
    drm_intel_gem_bo_unmap_gtt(bo);
    return bytes;
  }

  std::vector<drm_intel_bo *> bos_;
};

INSTANTIATE_TEST_SUITE_P(Chips, Tiling, ::testing::Values(kG4x, kSandybridge));

// One byte written through the GTT at (xb, y) is the only one set in
// memory, at the address the layout gives.
TEST_P(Tiling, AByteLandsWhereTheLayoutPutsIt) {
  struct Case {
    uint32_t tiling, pitch, xb, y;
    size_t offset;
  };
  const Case cases[] = {
      {kX, 1024, 0, 1, 512},     {kX, 1024, 511, 7, 4095}, {kX, 1024, 512, 0, 4096}, {kX, 1024, 0, 8, 8192},
      {kX, 1024, 515, 9, 12803}, {kY, 256, 1, 1, 17},      {kY, 256, 16, 0, 512},    {kY, 256, 127, 31, 4095},
      {kY, 256, 128, 0, 4096},   {kY, 256, 0, 32, 8192},   {kY, 256, 37, 5, 1109},   {kNone, 1024, 515, 9, 9731},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "tiling " << c.tiling << " pitch " << c.pitch << " (" << c.xb << ", " << c.y
                                    << ")");
    drm_intel_bo *bo = surface(c.tiling, c.pitch, 40);
    ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(bo));
    static_cast<uint8_t *>(bo->virt)[size_t{c.y} * c.pitch + c.xb] = 0xa5;
    drm_intel_gem_bo_unmap_gtt(bo);
    const std::vector<uint8_t> bytes = raw(bo);
    EXPECT_EQ(0xa5, bytes[c.offset]);
    EXPECT_EQ(1, std::count(bytes.begin(), bytes.end(), 0xa5));
  }
}

// A pattern written through a GTT map into a rectangle is found by a CPU
// map (and pread) at the layout's addresses, nothing else changes; a
// pattern written through the CPU map reads back through the GTT detiled.
TEST_P(Tiling, RectanglesThroughTheGttAndTheCpuMap) {
  struct Case {
    uint32_t tiling, pitch, cpp;
    Rect r;
  };
  const Case cases[] = {
      {kX, 512, 4, {0, 0, 128, 8}},    {kX, 2048, 2, {13, 5, 700, 19}}, {kX, 1536, 1, {500, 3, 1100, 17}},
      {kX, 4096, 4, {120, 0, 900, 9}}, {kY, 128, 4, {0, 0, 32, 32}},    {kY, 384, 1, {7, 30, 300, 65}},
      {kY, 512, 2, {60, 1, 200, 40}},  {kNone, 640, 4, {3, 2, 150, 7}},
  };
  const auto pattern = [](int x, int y, int k) { return uint8_t(x * 7 + y * 13 + k * 101 + 1); };
  const auto fill = [](size_t at) { return uint8_t(at * 31 + at / 4096 + 5); };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "tiling " << c.tiling << " pitch " << c.pitch << " cpp " << c.cpp);
    drm_intel_bo *bo = surface(c.tiling, c.pitch, size_t(c.r.y2));
    std::vector<uint8_t> want(bo->size, 0);
    ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(bo));
    auto *gtt = static_cast<uint8_t *>(bo->virt);
    for (int y = c.r.y1; y < c.r.y2; y++)
      for (int x = c.r.x1; x < c.r.x2; x++)
        for (int k = 0; k < int(c.cpp); k++) {
          const size_t xb = size_t(x) * c.cpp + size_t(k);
          gtt[size_t(y) * c.pitch + xb] = pattern(x, y, k);
          want[layout_offset(c.tiling, c.pitch, xb, size_t(y))] = pattern(x, y, k);
        }
    drm_intel_gem_bo_unmap_gtt(bo);

    ASSERT_EQ(0, drm_intel_bo_map(bo, 1));
    auto *cpu = static_cast<uint8_t *>(bo->virt);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), cpu));
    for (size_t at = 0; at < bo->size; at++)
      cpu[at] = fill(at);
    drm_intel_bo_unmap(bo);
    EXPECT_EQ(std::vector<uint8_t>(cpu, cpu + bo->size), raw(bo));

    // libdrm rounds sizes up to its buckets: past the last whole row of
    // tiles the view has no memory behind it.
    const std::vector<uint8_t> seen = through_gtt(bo);
    size_t wrong = 0;
    for (size_t at = 0; at < bo->size; at++) {
      const size_t t = layout_offset(c.tiling, c.pitch, at % c.pitch, at / c.pitch);
      wrong += seen[at] != (t < bo->size ? fill(t) : 0);
    }
    EXPECT_EQ(0u, wrong);
  }
}

// Writes through a GTT map and a CPU map of one object between two
// synchronisations both reach memory; pwrite reaches the GTT map.
TEST_P(Tiling, GttAndCpuMapsStayCoherentAtEachSynchronisation) {
  constexpr uint32_t kPitch = 1024;
  drm_intel_bo *bo = surface(kX, kPitch, 16);
  ASSERT_EQ(0, drm_intel_bo_map(bo, 1));
  auto *cpu = static_cast<uint8_t *>(bo->virt);
  ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(bo));
  auto *gtt = static_cast<uint8_t *>(bo->virt);
  gtt[3 * kPitch + 600] = 0x11;
  cpu[layout_offset(kX, kPitch, 8, 2)] = 0x22;

  const std::vector<uint8_t> bytes = raw(bo);  // pread synchronises
  EXPECT_EQ(0x11, bytes[layout_offset(kX, kPitch, 600, 3)]);
  EXPECT_EQ(0x22, bytes[layout_offset(kX, kPitch, 8, 2)]);
  EXPECT_EQ(0x11, cpu[layout_offset(kX, kPitch, 600, 3)]);
  EXPECT_EQ(0x22, gtt[2 * kPitch + 8]);

  const uint8_t word[4] = {1, 2, 3, 4};
  ASSERT_EQ(0, drm_intel_bo_subdata(bo, layout_offset(kX, kPitch, 700, 12), 4, word));
  ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(bo));  // nested: a set-domain again
  EXPECT_EQ(0, memcmp(&gtt[12 * kPitch + 700], word, 4));
  drm_intel_gem_bo_unmap_gtt(bo);
  drm_intel_gem_bo_unmap_gtt(bo);
  drm_intel_bo_unmap(bo);
}

// The blitter reads what was written through a GTT map, and a GTT map held
// across the submission shows what it wrote.
TEST_P(Tiling, BlitterAndGttMapSeeEachOther) {
  constexpr int kPitch = 2048;
  drm_intel_bo *tiled = surface(kX, kPitch, 16);
  drm_intel_bo *lin = object(kNone, 0, kPitch * 16);
  ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(tiled));
  auto *gtt = static_cast<uint32_t *>(tiled->virt);
  for (uint32_t i = 0; i < kPitch * 16 / 4; i++)
    gtt[i] = i + 1;
  BatchWriter b(bufmgr_);
  copy_blt(b, tiled, kPitch, true, 100, 2, lin, kPitch, false, {100, 2, 400, 12}, 4);
  color_blt(b, tiled, kPitch, 4, {300, 4, 450, 9}, 0xc0ffee01, 0xf0, true);
  ASSERT_EQ(0, b.submit(blit_ring()));
  EXPECT_STREQ("", last_batch()->problems);

  const std::vector<uint8_t> copied = raw(lin);
  size_t wrong = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < kPitch / 4; x++) {
      const bool in = x >= 100 && x < 400 && y >= 2 && y < 12;
      wrong += dword_at(copied, size_t(y) * kPitch + size_t(x) * 4) != (in ? uint32_t(y * kPitch / 4 + x + 1) : 0u);
    }
  EXPECT_EQ(0u, wrong);
  ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(tiled));
  wrong = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < kPitch / 4; x++) {
      const bool in = x >= 300 && x < 450 && y >= 4 && y < 9;
      const uint32_t i = uint32_t(y * kPitch / 4 + x);
      wrong += gtt[i] != (in ? 0xc0ffee01u : i + 1);
    }
  EXPECT_EQ(0u, wrong);
  drm_intel_gem_bo_unmap_gtt(tiled);
  drm_intel_gem_bo_unmap_gtt(tiled);
}

// A GTT mapping's writes outlive the mapping, and another descriptor's GTT
// map of the object (opened by name) sees the same linear view.
TEST_P(Tiling, UnmappedAndSharedViewsKeepTheirWrites) {
  constexpr uint32_t kPitch = 1024;
  drm_intel_bo *bo = surface(kX, kPitch, 16);
  drm_i915_gem_mmap_gtt gtt{};
  gtt.handle = bo->handle;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_MMAP_GTT, &gtt));
  void *p = mmap(nullptr, bo->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(gtt.offset));
  ASSERT_NE(MAP_FAILED, p);
  static_cast<uint8_t *>(p)[3 * kPitch + 600] = 0x5c;
  ASSERT_EQ(0, munmap(p, bo->size));
  EXPECT_EQ(0x5c, raw(bo)[layout_offset(kX, kPitch, 600, 3)]);

  uint32_t name = 0;
  ASSERT_EQ(0, drm_intel_bo_flink(bo, &name));
  const int fd2 = open("/dev/dri/card0", O_RDWR);
  ASSERT_GE(fd2, 0);
  drm_intel_bufmgr *bufmgr2 = drm_intel_bufmgr_gem_init(fd2, 16384);
  ASSERT_NE(bufmgr2, nullptr);
  drm_intel_bo *other = drm_intel_bo_gem_create_from_name(bufmgr2, "other", name);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(other));
  EXPECT_EQ(0x5c, static_cast<uint8_t *>(other->virt)[3 * kPitch + 600]);
  static_cast<uint8_t *>(other->virt)[9 * kPitch + 513] = 0x6d;
  drm_intel_gem_bo_unmap_gtt(other);
  EXPECT_EQ(0x6d, through_gtt(bo)[9 * kPitch + 513]);
  EXPECT_EQ(0x6d, raw(bo)[layout_offset(kX, kPitch, 513, 9)]);
  drm_intel_bo_unreference(other);
  drm_intel_bufmgr_destroy(bufmgr2);
  close(fd2);
}

// Changing the tiling keeps the bytes where they are: a mapping made
// before shows them through the new fence.
TEST_P(Tiling, TilingChangesUnderAMapping) {
  constexpr size_t kSize = 8192;
  const auto fill = [](size_t at) { return uint8_t(at * 29 + at / 512 + 3); };
  drm_intel_bo *bo = object(kNone, 0, kSize);
  std::vector<uint8_t> bytes(kSize);
  for (size_t at = 0; at < kSize; at++)
    bytes[at] = fill(at);
  ASSERT_EQ(0, drm_intel_bo_subdata(bo, 0, kSize, bytes.data()));
  drm_i915_gem_mmap_gtt gtt{};
  gtt.handle = bo->handle;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_MMAP_GTT, &gtt));
  auto *p = static_cast<uint8_t *>(
      mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(gtt.offset)));
  ASSERT_NE(MAP_FAILED, p);
  struct Step {
    uint32_t tiling, pitch;
  };
  for (const Step s : {Step{kNone, 0}, Step{kX, 1024}, Step{kY, 256}, Step{kX, 2048}, Step{kNone, 0}}) {
    SCOPED_TRACE(testing::Message() << "tiling " << s.tiling << " pitch " << s.pitch);
    drm_i915_gem_set_tiling st{};
    st.handle = bo->handle;
    st.tiling_mode = s.tiling;
    st.stride = s.pitch;
    ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_SET_TILING, &st));
    const size_t pitch = s.pitch ? s.pitch : 1024;
    size_t wrong = 0;
    for (size_t at = 0; at < kSize; at++) {
      const size_t t = layout_offset(s.tiling, pitch, at % pitch, at / pitch);
      wrong += p[at] != (t < kSize ? fill(t) : 0);  // a pitch of 2048 has half a row of tiles
    }
    EXPECT_EQ(0u, wrong);
  }
  // A write under one fence lands in memory at that fence's place.
  drm_i915_gem_set_tiling y{};
  y.handle = bo->handle;
  y.tiling_mode = kY;
  y.stride = 256;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_SET_TILING, &y));
  p[5 * 256 + 37] = 0xee;
  drm_i915_gem_set_tiling none{};
  none.handle = bo->handle;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_SET_TILING, &none));
  EXPECT_EQ(0xee, p[layout_offset(kY, 256, 37, 5)]);
  EXPECT_EQ(0xee, raw(bo)[layout_offset(kY, 256, 37, 5)]);
  ASSERT_EQ(0, munmap(p, kSize));
}

// Three X tiles across and four tiles of memory: the view's rows 8-10 past
// the first tile have no memory behind them.
TEST_P(Tiling, ALastPartialRowOfTilesHasNoMemoryBehindIt) {
  constexpr uint32_t kPitch = 1536;
  constexpr size_t kSize = 16384;
  drm_intel_bo *bo = object(kX, kPitch, kSize);
  ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(bo));
  memset(bo->virt, 0xee, kSize);
  drm_intel_gem_bo_unmap_gtt(bo);
  std::vector<uint8_t> want_raw(kSize, 0), want_view(kSize, 0);
  for (size_t at = 0; at < kSize; at++) {
    const size_t t = layout_offset(kX, kPitch, at % kPitch, at / kPitch);
    if (t < kSize)
      want_raw[t] = want_view[at] = 0xee;
  }
  EXPECT_EQ(want_raw, raw(bo));
  EXPECT_EQ(want_view, through_gtt(bo));
  EXPECT_EQ(0, want_view[8 * kPitch + 512]);
  EXPECT_EQ(0xee, want_view[8 * kPitch + 511]);
}

// A fill and a copy back to a linear object, with the tiled bit set or
// not, on objects of each tiling: the pixels land where the command's
// addressing puts them (X tiles when the bit is set), and a bit that
// disagrees with the object, or a Y-tiled object, is listed.
TEST_P(Tiling, BlitsAddressByTheirTiledBitAndListDisagreements) {
  struct Case {
    uint32_t tiling;
    bool tiled_bit;
    const char *problem;  // null: none
  };
  const Case cases[] = {
      {kNone, false, nullptr},
      {kX, true, nullptr},
      {kNone, true, "the command addresses it X-tiled, the object is linear"},
      {kX, false, "the command addresses it linear, the object is X-tiled"},
      {kY, true, "the command addresses it X-tiled, the object is Y-tiled"},
      {kY, false, "the command addresses it linear, the object is Y-tiled"},
  };
  constexpr int kPitch = 1024;
  constexpr uint32_t kColor = 0xc0ffee01;
  const Rect r = {100, 3, 200, 13};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "tiling " << c.tiling << " tiled bit " << c.tiled_bit);
    drm_intel_bo *obj = surface(c.tiling, kPitch, 32);
    drm_intel_bo *lin = object(kNone, 0, kPitch * 32);
    BatchWriter b(bufmgr_);
    color_blt(b, obj, kPitch, 4, r, kColor, 0xf0, c.tiled_bit);
    copy_blt(b, obj, kPitch, c.tiled_bit, r.x1, r.y1, lin, kPitch, false, r, 4);
    ASSERT_EQ(0, b.submit(blit_ring()));
    const std::string problems = batch_problems::take();
    if (!c.problem) {
      EXPECT_EQ("", problems);
    } else {
      EXPECT_NE(std::string::npos, problems.find(std::string("destination at 0x")));
      EXPECT_NE(std::string::npos, problems.find(std::string("source at 0x")));
      EXPECT_EQ(2, std::count(problems.begin(), problems.end(), '\n')) << problems;
      EXPECT_NE(std::string::npos, problems.find(c.problem)) << problems;
    }

    const std::vector<uint8_t> memory = raw(obj), copied = raw(lin);
    const uint32_t addressing = c.tiled_bit ? kX : kNone;
    size_t wrong = 0;
    for (int y = r.y1; y < r.y2; y++)
      for (int x = r.x1; x < r.x2; x++) {
        wrong += dword_at(memory, layout_offset(addressing, kPitch, size_t(x) * 4, size_t(y))) != kColor;
        wrong += dword_at(copied, size_t(y) * kPitch + size_t(x) * 4) != kColor;
      }
    EXPECT_EQ(0u, wrong);
    const size_t area = size_t(r.x2 - r.x1) * size_t(r.y2 - r.y1);
    for (const std::vector<uint8_t> *m : {&memory, &copied}) {
      size_t set = 0;
      for (size_t at = 0; at < m->size(); at += 4)
        set += dword_at(*m, at) == kColor;
      EXPECT_EQ(area, set);
    }
  }

  // A tiled surface must start on a tile.
  drm_intel_bo *obj = surface(kX, kPitch, 8);
  BatchWriter b(bufmgr_);
  color_blt(b, obj, kPitch, 4, {0, 0, 4, 1}, kColor, 0xf0, true, 3 << 20, 64);
  ASSERT_EQ(0, b.submit(blit_ring()));
  EXPECT_NE(batch_problems::take().find("a tiled surface starts off a tile"), std::string::npos);
}

// A monochrome bitmap expanded across the boundary between two X tiles.
TEST_P(Tiling, BitmapOnAnXTiledSurfaceCrossesTiles) {
  constexpr int kPitch = 1024;
  drm_intel_bo *dst = surface(kX, kPitch, 16);
  BatchWriter b(bufmgr_);
  b.emit(0x40700006 | 1 << 11);  // XY_SETUP_BLT, destination tiled
  b.emit(0x03000000 | 0xcc << 16 | 1u << 29 | kPitch / 4);
  b.emit(xy(0, 0));
  b.emit(xy(256, 16));
  b.reloc(dst, 0, kDomainRender, kDomainRender);
  b.emit(0);           // background
  b.emit(0xff0000ff);  // foreground
  b.emit(0);
  b.emit(0x4c410000 | 1 << 11 | (1 + 1));  // XY_TEXT_IMMEDIATE_BLT, 16x2 bits
  b.emit(xy(120, 7));
  b.emit(xy(136, 9));
  b.emit(0x0ff0ffffu);  // rows 0xffff and 0xf00f
  ASSERT_EQ(0, b.submit(blit_ring()));
  EXPECT_STREQ("", last_batch()->problems);
  const std::vector<uint8_t> view = through_gtt(dst), memory = raw(dst);
  for (int y = 6; y < 10; y++)
    for (int x = 118; x < 138; x++) {
      bool set = false;
      if (x >= 120 && x < 136 && y == 7)
        set = true;
      if (y == 8)
        set = (x >= 120 && x < 124) || (x >= 132 && x < 136);
      const uint32_t want = set ? 0xff0000ffu : 0u;
      EXPECT_EQ(want, dword_at(view, size_t(y) * kPitch + size_t(x) * 4)) << x << "," << y;
      EXPECT_EQ(want, dword_at(memory, layout_offset(kX, kPitch, size_t(x) * 4, size_t(y)))) << x << "," << y;
    }
}

}  // namespace
}  // namespace i915sim_test
